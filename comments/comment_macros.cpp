#include "comments/comment_macros.h"

#include <sys/stat.h>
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

bool IsDrawingName(const TComLayerServices& services, const std::string& name) {
  const uint8_t type = TypeOf(services, name);
  return type != kTypeNotRegistered && type != kTypeCommentFile;
}

ComFileDataTyp* ConvertMacroDrawing(TCommentStore& store, ComFileDataTyp* reuse, const std::string& name) {
  TComLayerServices& services = store.Services;
  // No child for a drawing that is not there, nor again for one that failed.
  if (name.empty() || services.FailedConversions.contains(name)) return nullptr;
  struct stat st;
  if (::stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  if (!services.ConvertDrawing) {
    services.FailedConversions.insert(name);
    Report(services, name + " : converting a drawing into comments is not available in this build.");
    return nullptr;
  }
  ComFileDataTyp* f = nullptr;
  const bool made = services.ConvertDrawing(name, [&](const std::string& path) {
    f = reuse ? reuse : store.NewCommentFileRecord();
    // Named before the read, so that a macro naming the drawing again
    // finds this record; the reader names the block after its path.
    f->name = name;
    ReadCommentFile(store, f, path, services.ReadOptions);
    f->name = name;
  });
  if (!made || !f) {
    services.FailedConversions.insert(name);
    return nullptr;
  }
  return f;
}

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
    ComFileDataTyp* f = ConvertMacroDrawing(store, reuse, m.fileName);
    if (!f) return 1;
    m.subFile = f;
    ComputeMacroBox(m);
    return 0;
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
