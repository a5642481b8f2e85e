// The exports of libkvsxf.so, the SXF library for .sfc files. Each export
// forwards to the one library object and lets no exception out.
//
// That object is the library's per-process state: the C interface passes
// no handle (a caller opens one file, reads or writes it call by call and
// closes it), so the open file, its model and the last message belong to
// the process that loaded the library, as its callers expect.
#include "bridge/sxf_library.h"
#include "importers/sxf_common/sfc_library.h"

#define SXF_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

sxf::sfc::SfcLibrary& Library() {
  static sxf::sfc::SfcLibrary library;
  return library;
}

template <class F>
int Guard(F&& f) {
  try {
    return f();
  } catch (...) {
    Library().Fail(-1, "out of memory");
    return -1;
  }
}

}  // namespace

SXF_EXPORT int SXFdelete_assembly(int kind, void** record) {
  return Guard([&] { return Library().DeleteAssembly(kind, record); });
}
SXF_EXPORT int SXFdelete_feature(char* typeName, void** record) {
  return Guard([&] { return Library().DeleteFeature(typeName, record); });
}
SXF_EXPORT int SXFopen_part21(const char* fileName, int mode, double, double, double, int, int, char* creator,
                              char* affiliation, char* translator, char* libraryVersion) {
  // The five numbers after the mode are accepted and not used.
  return Guard([&] {
    if (mode == 0) return Library().OpenRead(fileName, creator, affiliation, translator, libraryVersion);
    if (mode == 1) return Library().OpenWrite(fileName, creator, affiliation, translator);
    Library().Fail(-1, "open mode " + std::to_string(mode) + " is neither 0 (read) nor 1 (write)");
    return -1;
  });
}
SXF_EXPORT int SXFset_file_version_part21(char* version) {
  return Guard([&] { return Library().SetVersion(version); });
}
SXF_EXPORT int SXFget_file_version_part21(char* version) {
  return Guard([&] { return Library().GetVersion(version); });
}
SXF_EXPORT int SXFclose_part21() {
  return Guard([&] { return Library().Close(); });
}
SXF_EXPORT int SXFwrite_next_feature(char* typeName, void* record) {
  return Guard([&] { return Library().WriteFeature(typeName, record); });
}
SXF_EXPORT int SXFread_assembly_name(int kind, void** record, int* end) {
  return Guard([&] { return Library().ReadAssembly(kind, record, end); });
}
SXF_EXPORT int SXFread_next_feature(char* typeName, void** record, int* end) {
  return Guard([&] { return Library().ReadNextFeature(typeName, record, end); });
}
SXF_EXPORT int SXFwrite_assembly_name(int kind, void* record) {
  return Guard([&] { return Library().WriteAssembly(kind, record); });
}
SXF_EXPORT int SXFwrite_table(int kind, void* record) {
  return Guard([&] { return Library().WriteTable(kind, record); });
}
SXF_EXPORT int SXFread_table(int kind, void* record, int* end) {
  return Guard([&] { return Library().ReadTable(kind, record, end); });
}
SXF_EXPORT int SXFPopMsg(char** message, int* code, char** secondMessage) {
  return Library().PopMsg(message, code, secondMessage);
}
