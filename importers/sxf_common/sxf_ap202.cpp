// libkvsxf_ap202.so: the SXF library for the AP202 instance form (.p21).
// This build reads and writes only the feature-comment form: the version
// calls accept the known versions, every open is refused with the message
// below, and the other calls find nothing open. docs/sxf-ap202-form.md says
// what was searched for the form's mapping and not found.
#include <cstring>
#include <string>

#include "bridge/sxf_library.h"

#define SXF_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr const char* kNotSupported =
    "SXF files in the AP202 instance form (.p21) are not supported by this build.";

// The library's per-process state: its C interface passes no handle, so the
// last message and the texts SXFPopMsg_AP202 hands out (valid until its
// next call) belong to the process that loaded it.
struct TMessages {
  std::string message, handed, handedSecond;
};
TMessages& Messages() {
  static TMessages messages;
  return messages;
}

bool Known(const char* v) {
  return v && (std::strcmp(v, "2.0") == 0 || std::strcmp(v, "3.0") == 0 || std::strcmp(v, "3.1") == 0);
}

}  // namespace

SXF_EXPORT int SXFdelete_assembly_AP202(int, void**) { return -1; }
SXF_EXPORT int SXFdelete_feature_AP202(char*, void**) { return -1; }
SXF_EXPORT int SXFopen_AP202(const char*, int, double, double, double, int, int, char*, char*, char*, char*) {
  Messages().message = kNotSupported;
  return -1;
}
SXF_EXPORT int SXFset_file_version_AP202(char* version) {
  if (Known(version)) return 0;
  Messages().message = std::string("SXF version '") + (version ? version : "") + "' is not supported";
  return -1;
}
SXF_EXPORT int SXFget_file_version_AP202(char*) { return -1; }
SXF_EXPORT int SXFclose_AP202() { return 0; }
SXF_EXPORT int SXFwrite_next_feature_AP202(char*, void*) { return -1; }
SXF_EXPORT int SXFread_assembly_name_AP202(int, void**, int* end) {
  if (end) *end = 1;
  return -1;
}
SXF_EXPORT int SXFread_next_feature_AP202(char*, void**, int* end) {
  if (end) *end = 1;
  return -1;
}
SXF_EXPORT int SXFwrite_assembly_name_AP202(int, void*) { return -1; }
SXF_EXPORT int SXFwrite_table_AP202(int, void*) { return -1; }
SXF_EXPORT int SXFread_table_AP202(int, void*, int* end) {
  if (end) *end = 1;
  return -1;
}
SXF_EXPORT int SXFPopMsg_AP202(char** text, int* code, char** second) {
  TMessages& m = Messages();
  m.handed = m.message;
  m.handedSecond.clear();
  if (text) *text = m.handed.data();
  if (code) *code = m.message.empty() ? 0 : -1;
  if (second) *second = m.handedSecond.data();
  return 0;
}
