// A test library standing in for the .sfc SXF library that records every
// call, one line each with its decoded record, to the file named by
// KV_SXF_RECORD. A call whose line contains the text of KV_SXF_REFUSE is
// refused (-1; SXFPopMsg then tells which). Table writes hand out codes
// 1, 2, ... per table kind (user colours from 17), assemblies and features
// running numbers.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bridge/sxf_library.h"
#include "bridge/sxf_records.h"

#define STUB_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

int tableCodes[8] = {};
int nextId = 1;
std::string lastMessage = "no message";

std::string Num(double v) {
  char b[64];
  std::snprintf(b, sizeof b, "%.6g", v);
  return b;
}

// Logs a line; false when the line is to be refused.
bool Record(const std::string& line) {
  if (const char* path = std::getenv("KV_SXF_RECORD")) {
    if (FILE* f = std::fopen(path, "a")) {
      std::fprintf(f, "%s\n", line.c_str());
      std::fclose(f);
    }
  }
  const char* refuse = std::getenv("KV_SXF_REFUSE");
  if (refuse && *refuse && line.find(refuse) != std::string::npos) {
    lastMessage = "the recorder refused: " + line;
    return false;
  }
  return true;
}

std::string Head(const sxf::FeatureHead& h) {
  return std::to_string(h.layer) + " " + std::to_string(h.colour) + " " + std::to_string(h.lineKind) + " " +
         std::to_string(h.lineWidth);
}

template <class V>
std::string List(const V& v) {
  std::string s = "[";
  for (size_t i = 0; i < v.size(); ++i) s += (i ? " " : "") + Num(double(v[i]));
  return s + "]";
}

std::string Feature(const std::string& type, const void* r) {
  using namespace sxf;
  std::string s = type;
  if (type == "LINE") {
    auto* l = static_cast<const LineRecord*>(r);
    s += " " + Head(l->head) + " " + Num(l->startX) + " " + Num(l->startY) + " " + Num(l->endX) + " " +
         Num(l->endY);
  } else if (type == "POLYLINE") {
    auto* p = static_cast<const PolylineRecord*>(r);
    s += " " + Head(p->head) + " " + std::to_string(p->count) + " " + List(p->x) + " " + List(p->y);
  } else if (type == "CIRCLE") {
    auto* c = static_cast<const CircleRecord*>(r);
    s += " " + Head(c->head) + " " + Num(c->centreX) + " " + Num(c->centreY) + " " + Num(c->radius);
  } else if (type == "ARC") {
    auto* a = static_cast<const ArcRecord*>(r);
    s += " " + Head(a->head) + " " + Num(a->centreX) + " " + Num(a->centreY) + " " + Num(a->radius) +
         " dir " + std::to_string(a->direction) + " " + Num(a->startAngle) + " " + Num(a->endAngle);
  } else if (type == "TEXT") {
    auto* t = static_cast<const TextRecord*>(r);
    s += " " + std::to_string(t->layer) + " " + std::to_string(t->colour) + " font " +
         std::to_string(t->font) + " '" + t->text + "' " + Num(t->x) + " " + Num(t->y) + " h " +
         Num(t->height) + " w " + Num(t->width) + " sp " + Num(t->spacing) + " a " + Num(t->angle) + " sl " +
         Num(t->slant);
  } else if (type == "FILL_AREA_STYLE_COLOUR") {
    auto* c = static_cast<const FillAreaStyleColourRecord*>(r);
    s += " " + std::to_string(c->layer) + " " + std::to_string(c->colour) + " outer " +
         std::to_string(c->outerBoundary) + " holes " + std::to_string(c->innerCount) + " " + List(c->inner);
  } else if (type == "FILL_AREA_STYLE_HATCHING") {
    auto* h = static_cast<const FillAreaStyleHatchingRecord*>(r);
    s += " " + std::to_string(h->layer) + " lines " + std::to_string(h->lineCount);
    for (int i = 0; i < h->lineCount && i < 4; ++i)
      s += " (" + std::to_string(h->colour[i]) + " " + std::to_string(h->lineKind[i]) + " " +
           std::to_string(h->lineWidth[i]) + " " + Num(h->anchorX[i]) + " " + Num(h->anchorY[i]) + " " +
           Num(h->spacing[i]) + " " + Num(h->angle[i]) + ")";
    s += " outer " + std::to_string(h->outerBoundary) + " holes " + std::to_string(h->innerCount) + " " +
         List(h->inner);
  } else if (type == "SFIG_LOCATE") {
    auto* l = static_cast<const SfigLocateRecord*>(r);
    s += " " + std::to_string(l->layer) + " " + l->name + " " + Num(l->x) + " " + Num(l->y) + " " +
         Num(l->angle) + " " + Num(l->scaleX) + " " + Num(l->scaleY);
  } else if (type == "ATTRIBUTE") {
    auto* a = static_cast<const AttributeRecord*>(r);
    s += std::string(" ") + a->project + "|" + a->drawingName + "|" + a->scale + "|" +
         std::to_string(a->year) + "|" + a->entrepreneur;
  }
  return s;
}

std::string Table(int kind, const void* r) {
  using namespace sxf;
  std::string s = "table " + std::to_string(kind);
  switch (kind) {
    case 1:
      return s + " " + static_cast<const LayerRecord*>(r)->name + " " +
             std::to_string(static_cast<const LayerRecord*>(r)->visible);
    case 2: return s + " " + static_cast<const PredefinedColourRecord*>(r)->name;
    case 3: {
      auto* c = static_cast<const UserColourRecord*>(r);
      return s + " " + std::to_string(c->red) + " " + std::to_string(c->green) + " " +
             std::to_string(c->blue);
    }
    case 4: return s + " " + static_cast<const PredefinedLineKindRecord*>(r)->name;
    case 5: {
      auto* u = static_cast<const UserLineKindRecord*>(r);
      s += std::string(" ") + u->name + " " + std::to_string(u->segmentCount);
      for (int i = 0; i < u->segmentCount && i < 8; ++i) s += " " + Num(u->pitch[i]);
      return s;
    }
    case 6: return s + " " + Num(static_cast<const LineWidthRecord*>(r)->width);
    case 7: return s + " " + static_cast<const TextFontRecord*>(r)->name;
    default: return s;
  }
}

}  // namespace

STUB_EXPORT int SXFdelete_assembly(int, void**) { return 0; }
STUB_EXPORT int SXFdelete_feature(char*, void**) { return 0; }

STUB_EXPORT int SXFopen_part21(const char* name, int mode, double, double, double, int, int, char* creator,
                               char* affiliation, char* translator, char*) {
  std::memset(tableCodes, 0, sizeof tableCodes);
  tableCodes[3] = 16;
  nextId = 1;
  const char* slash = std::strrchr(name, '/');
  return Record(std::string("open ") + (slash ? slash + 1 : name) + " " + std::to_string(mode) + " " +
                creator + "|" + affiliation + "|" + translator)
             ? 0
             : -1;
}

STUB_EXPORT int SXFset_file_version_part21(char* version) {
  return Record(std::string("version ") + version) ? 0 : -1;
}
STUB_EXPORT int SXFget_file_version_part21(char* version) {
  std::snprintf(version, 258, "recorder");
  return 0;
}
STUB_EXPORT int SXFclose_part21() { return Record("close") ? 0 : -1; }

STUB_EXPORT int SXFwrite_next_feature(char* typeName, void* record) {
  return Record(Feature(typeName, record)) ? nextId++ : -1;
}

STUB_EXPORT int SXFread_assembly_name(int, void**, int* end) {
  *end = 1;
  return -1;
}
STUB_EXPORT int SXFread_next_feature(char*, void**, int* end) {
  *end = 1;
  return -1;
}

STUB_EXPORT int SXFwrite_assembly_name(int kind, void* record) {
  using namespace sxf;
  std::string s = "assembly " + std::to_string(kind);
  if (kind == 1) {
    auto* r = static_cast<const SheetRecord*>(record);
    s += std::string(" ") + r->name + " " + std::to_string(r->paper) + " " + std::to_string(r->orientation) +
         " " + std::to_string(r->width) + " " + std::to_string(r->height);
  } else if (kind == 2) {
    auto* r = static_cast<const CompoundFigureRecord*>(record);
    s += std::string(" ") + r->name + " " + std::to_string(r->figureKind);
  } else if (kind == 3) {
    auto* r = static_cast<const CompositeCurveRecord*>(record);
    s += " " + std::to_string(r->colour) + " " + std::to_string(r->lineKind) + " " +
         std::to_string(r->lineWidth) + " " + std::to_string(r->visible);
  }
  return Record(s) ? nextId++ : -1;
}

STUB_EXPORT int SXFwrite_table(int kind, void* record) {
  if (!Record(Table(kind, record))) return -1;
  return kind >= 1 && kind <= 7 ? ++tableCodes[kind] : 1;
}

STUB_EXPORT int SXFread_table(int, void*, int* end) {
  *end = 1;
  return 0;
}

STUB_EXPORT int SXFPopMsg(char** message, int* code, char** second) {
  static std::string held;
  held = lastMessage;
  *message = held.data();
  *second = held.data();
  *code = -1;
  return 0;
}
