#include "comments/comment_macros.h"

#include <unistd.h>

#include <cerrno>

#include "comments/comment_file.h"
#include "comments/comment_objects.h"
#include "comments/comment_store.h"

namespace kv {

namespace {

constexpr uint8_t kTypeNotRegistered = 0, kTypeCommentFile = 10;

uint8_t TypeOf(const TComLayerServices& s, const std::string& name) {
  if (s.FileTypeOf) return s.FileTypeOf(name);
  const std::size_t dot = name.find_last_of('.'), slash = name.find_last_of('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return kTypeNotRegistered;
  std::string ext = name.substr(dot + 1);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return ext == "cmt" ? kTypeCommentFile : kTypeNotRegistered;
}

void Report(const TComLayerServices& s, const std::string& text) {
  if (s.Report) s.Report(text);
}

}  // namespace

int LoadMacroFile(TCommentStore& store, ComFileDataTyp* reuse, ComMacDatatyp& m) {
  TComLayerServices& services = store.Services;
  // An empty name would find the root or any record not named yet.
  if (ComFileDataTyp* f = m.fileName.empty() ? nullptr : store.FindCommentFile(m.fileName)) {
    m.subFile = f;
    ComputeMacroBox(m);
    return 0;
  }
  const uint8_t type = TypeOf(services, m.fileName);
  if (type == kTypeNotRegistered) {
    Report(services, m.fileName + kNotRegisteredType);
    return 1;
  }
  if (type != kTypeCommentFile) {
    // Drawings become comments through a run of the program as a converter,
    // which this build does not have; its result would go into `reuse`.
    (void)reuse;
    if (services.NotConvertedReported.insert(m.fileName).second)
      Report(services, m.fileName + " : converting a drawing into comments is not available in this build.");
    return 1;
  }
  if (::access(m.fileName.c_str(), R_OK) != 0) return errno == ENOENT ? kComFileMissing : kComFileRefused;
  ComFileDataTyp* f = store.NewCommentFileRecord();
  // Named before the read, so that files naming each other stop here.
  f->name = m.fileName;
  const int r = ReadCommentFile(store, f, m.fileName, services.ReadOptions);
  f->name = m.fileName;
  m.subFile = f;
  if (r != 0) return r;
  ComputeMacroBox(m);
  return 0;
}

}  // namespace kv
