// libquillet.so: the array bridge. No exception leaves an export.
#include "bridge/quillet.h"

#include <cstring>
#include <new>

#include "bridge/sxf_records.h"

#define QUILLET_EXPORT __attribute__((visibility("default")))

namespace {

using namespace sxf;

// The library's only state, per process: the values the GetAt exports hand
// out by address, valid until the next call. The C interface passes no
// handle to keep them in, and its callers read them through the pointers.
double resultX = 0, resultY = 0;
int32_t resultValue = 0;

enum class Kind {
  None,
  Polyline,
  Spline,
  Label,
  Balloon,
  ExternalHatch,
  FillColour,
  FillHatching,
  FillTiles
};

// Names in the order they are compared: exact, case-sensitive.
constexpr struct {
  const char* name;
  Kind kind;
} kNames[] = {
    {"POLYLINE", Kind::Polyline},
    {"SPLINE", Kind::Spline},
    {"LABEL", Kind::Label},
    {"BALLOON", Kind::Balloon},
    {"EXTERNALLY_DEFINED_HATCH", Kind::ExternalHatch},
    {"FILL_AREA_STYLE_COLOUR", Kind::FillColour},
    {"FILL_AREA_STYLE_HATCHING", Kind::FillHatching},
    {"FILL_AREA_STYLE_TILES", Kind::FillTiles},
};

Kind KindOf(const char* const* typeName) {
  if (!typeName || !*typeName) return Kind::None;
  for (const auto& n : kNames)
    if (std::strcmp(*typeName, n.name) == 0) return n.kind;
  return Kind::None;
}

// The X and Y arrays of a two-array record; null for other kinds.
struct XYArrays {
  std::vector<double>* x = nullptr;
  std::vector<double>* y = nullptr;
};

template <class R>
XYArrays ArraysOf(void* record) {
  auto* r = static_cast<R*>(record);
  return {&r->x, &r->y};
}

XYArrays XYOf(void* record, Kind kind) {
  switch (kind) {
    case Kind::Polyline: return ArraysOf<PolylineRecord>(record);
    case Kind::Spline: return ArraysOf<SplineRecord>(record);
    case Kind::Label: return ArraysOf<LabelRecord>(record);
    case Kind::Balloon: return ArraysOf<BalloonRecord>(record);
    default: return {};
  }
}

std::vector<int32_t>* IntsOf(void* record, Kind kind) {
  switch (kind) {
    case Kind::ExternalHatch: return &static_cast<ExternallyDefinedHatchRecord*>(record)->inner;
    case Kind::FillColour: return &static_cast<FillAreaStyleColourRecord*>(record)->inner;
    case Kind::FillHatching: return &static_cast<FillAreaStyleHatchingRecord*>(record)->inner;
    case Kind::FillTiles: return &static_cast<FillAreaStyleTilesRecord*>(record)->inner;
    default: return nullptr;
  }
}

template <class R>
void* Make() {
  return new (std::nothrow) R{};
}

template <class R>
void Free(void* record) {
  auto* r = static_cast<R*>(record);
  delete r;
}

}  // namespace

extern "C" {

QUILLET_EXPORT int FeaturNew(void** record, const char* const* typeName) {
  if (!record) return 0;
  switch (KindOf(typeName)) {
    case Kind::Polyline: *record = Make<PolylineRecord>(); break;
    case Kind::Spline: *record = Make<SplineRecord>(); break;
    case Kind::Label: *record = Make<LabelRecord>(); break;
    case Kind::Balloon: *record = Make<BalloonRecord>(); break;
    case Kind::ExternalHatch: *record = Make<ExternallyDefinedHatchRecord>(); break;
    case Kind::FillColour: *record = Make<FillAreaStyleColourRecord>(); break;
    case Kind::FillHatching: *record = Make<FillAreaStyleHatchingRecord>(); break;
    case Kind::FillTiles: *record = Make<FillAreaStyleTilesRecord>(); break;
    case Kind::None: break;
  }
  return 0;
}

QUILLET_EXPORT int XYArrayAdd(void** record, double x, double y, const char* const* typeName) {
  if (!record || !*record) return 0;
  XYArrays a = XYOf(*record, KindOf(typeName));
  if (!a.x) return 0;
  try {
    a.x->push_back(x);
    try {
      a.y->push_back(y);
    } catch (...) {
      a.x->pop_back();  // the two arrays keep one length
    }
  } catch (...) {
  }
  return 0;
}

QUILLET_EXPORT int XYArrayGetAt(void** record, int32_t index, double** x, double** y,
                                const char* const* typeName) {
  if (!record || !*record || !x || !y || index < 0) return 0;
  XYArrays a = XYOf(*record, KindOf(typeName));
  if (!a.x || size_t(index) >= a.x->size() || size_t(index) >= a.y->size()) return 0;
  resultX = (*a.x)[size_t(index)];
  resultY = (*a.y)[size_t(index)];
  *x = &resultX;
  *y = &resultY;
  return 0;
}

QUILLET_EXPORT int IArrayAdd(void** record, int32_t value, const char* const* typeName) {
  if (!record || !*record) return 0;
  std::vector<int32_t>* a = IntsOf(*record, KindOf(typeName));
  if (!a) return 0;
  try {
    a->push_back(value);
  } catch (...) {
  }
  return 0;
}

QUILLET_EXPORT int IArrayGetAt(void** record, int32_t index, int32_t** value, const char* const* typeName) {
  if (!record || !*record || !value || index < 0) return 0;
  std::vector<int32_t>* a = IntsOf(*record, KindOf(typeName));
  if (!a || size_t(index) >= a->size()) return 0;
  resultValue = (*a)[size_t(index)];
  *value = &resultValue;
  return 0;
}

QUILLET_EXPORT int FeaturDispose(void** record, const char* const* typeName) {
  if (!record || !*record) return 0;
  void* r = *record;
  switch (KindOf(typeName)) {
    case Kind::Polyline: Free<PolylineRecord>(r); break;
    case Kind::Spline: Free<SplineRecord>(r); break;
    case Kind::Label: Free<LabelRecord>(r); break;
    case Kind::Balloon: Free<BalloonRecord>(r); break;
    case Kind::ExternalHatch: Free<ExternallyDefinedHatchRecord>(r); break;
    case Kind::FillColour: Free<FillAreaStyleColourRecord>(r); break;
    case Kind::FillHatching: Free<FillAreaStyleHatchingRecord>(r); break;
    case Kind::FillTiles: Free<FillAreaStyleTilesRecord>(r); break;
    case Kind::None: break;
  }
  return 0;
}

}  // extern "C"
