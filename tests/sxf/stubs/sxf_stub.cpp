// A test library standing in for the SXF library (declared as in
// sxf_library.h, so the two cannot drift apart): its exports carry the
// part21 names, or the _AP202 names with SXF_STUB_AP202, and one of them is
// left out with SXF_STUB_LACK_POPMSG. Reading hands out POLYLINE records
// with three points, made here and freed here. With SXF_STUB_CODES it opens
// and hands out table entries whose codes our own SXF library never gives
// (a user colour 300, user line kinds 3 and 33) and one sheet holding one
// LINE drawn with them.
#include <cstdio>
#include <cstring>

#include "bridge/sxf_library.h"
#include "bridge/sxf_records.h"

#define STUB_EXPORT extern "C" __attribute__((visibility("default")))

#ifdef SXF_STUB_AP202
#define NAME(plain, twin) twin
#define KIND "ap202"
#else
#define NAME(plain, twin) plain
#define KIND "sfc"
#endif

namespace {
int live = 0;  // records handed out and not deleted
#ifdef SXF_STUB_CODES
int tableCalls[8] = {};
bool lineGiven = false;
#endif
}  // namespace

STUB_EXPORT int NAME(SXFdelete_assembly, SXFdelete_assembly_AP202)(int, void** record) {
  if (record && *record) {
    delete static_cast<sxf::SheetRecord*>(*record);
    *record = nullptr;
    --live;
  }
  return 0;
}

STUB_EXPORT int NAME(SXFdelete_feature, SXFdelete_feature_AP202)(char* typeName, void** record) {
  if (record && *record && std::strcmp(typeName, "LINE") == 0) {
    delete static_cast<sxf::LineRecord*>(*record);
    *record = nullptr;
    --live;
  }
  if (record && *record && std::strcmp(typeName, "POLYLINE") == 0) {
    delete static_cast<sxf::PolylineRecord*>(*record);
    *record = nullptr;
    --live;
  }
  return 0;
}

STUB_EXPORT int NAME(SXFopen_part21, SXFopen_AP202)(const char*, int, double, double, double, int, int, char*,
                                                    char*, char*, char*) {
#ifdef SXF_STUB_CODES
  std::memset(tableCalls, 0, sizeof tableCalls);
  lineGiven = false;
  return 0;
#else
  return -1;
#endif
}

STUB_EXPORT int NAME(SXFset_file_version_part21, SXFset_file_version_AP202)(char*) { return 0; }

// The version names the library that answers.
STUB_EXPORT int NAME(SXFget_file_version_part21, SXFget_file_version_AP202)(char* version) {
  std::snprintf(version, 258, "%s", KIND);
  return 0;
}

STUB_EXPORT int NAME(SXFclose_part21, SXFclose_AP202)() { return 0; }
STUB_EXPORT int NAME(SXFwrite_next_feature, SXFwrite_next_feature_AP202)(char*, void*) { return 1; }

STUB_EXPORT int NAME(SXFread_assembly_name, SXFread_assembly_name_AP202)(int kind, void** record, int* end) {
#ifdef SXF_STUB_CODES
  if (kind != 1) {
    *end = 1;
    return -1;
  }
#else
  (void)kind;
#endif
  *record = new sxf::SheetRecord{};
  ++live;
  *end = 1;
  return 1;
}

STUB_EXPORT int NAME(SXFread_next_feature, SXFread_next_feature_AP202)(char* typeName, void** record,
                                                                       int* end) {
#ifdef SXF_STUB_CODES
  if (lineGiven) {
    *end = 1;
    return 0;
  }
  lineGiven = true;
  *record = new sxf::LineRecord{{1, 5, 3, 1}, 0, 0, 10, 0};
  ++live;
  std::snprintf(typeName, 64, "LINE");
  *end = 1;
  return 1;
#endif
  auto* r = new sxf::PolylineRecord{};
  r->count = 3;
  for (int i = 0; i < 3; ++i) {
    r->x.push_back(1.5 + i);
    r->y.push_back(-2.5 * i);
  }
  ++live;
  *record = r;
  std::snprintf(typeName, 64, "POLYLINE");
  *end = 0;
  return 1;
}

STUB_EXPORT int NAME(SXFwrite_assembly_name, SXFwrite_assembly_name_AP202)(int, void*) { return 1; }
STUB_EXPORT int NAME(SXFwrite_table, SXFwrite_table_AP202)(int, void*) { return 1; }
STUB_EXPORT int NAME(SXFread_table, SXFread_table_AP202)(int kind, void* record, int* end) {
  *end = 1;
#ifdef SXF_STUB_CODES
  const int call = kind >= 1 && kind <= 7 ? tableCalls[kind]++ : 9;
  if (kind == 1 && call == 0) {
    auto* r = static_cast<sxf::LayerRecord*>(record);
    std::snprintf(r->name, sizeof r->name, "l");
    r->visible = 1;
    return 1;
  }
  if (kind == 3 && call < 2) {
    auto* r = static_cast<sxf::UserColourRecord*>(record);
    *r = call == 0 ? sxf::UserColourRecord{1, 2, 3} : sxf::UserColourRecord{10, 20, 30};
    *end = call == 1;
    return call == 0 ? 300 : 5;
  }
  if (kind == 5 && call < 2) {
    auto* r = static_cast<sxf::UserLineKindRecord*>(record);
    std::snprintf(r->name, sizeof r->name, "k%d", call);
    r->segmentCount = 2;
    r->pitch[0] = call == 0 ? 1 : 7;
    r->pitch[1] = 2;
    *end = call == 1;
    return call == 0 ? 3 : 33;
  }
#else
  (void)kind;
  (void)record;
#endif
  return 0;
}

#ifndef SXF_STUB_LACK_POPMSG
// The code tells how many records are still out.
STUB_EXPORT int NAME(SXFPopMsg, SXFPopMsg_AP202)(char** message, int* code, char** second) {
  static char text[] = "stub";
  *message = text;
  *second = text;
  *code = live;
  return 0;
}
#endif
