// A test library standing in for the .sfc SXF library that records every
// call, one line each with its decoded record, to the file named by
// KV_SXF_RECORD. A call whose line contains the text of KV_SXF_REFUSE is
// refused (-1; SXFPopMsg then tells which). Table writes hand out codes
// 1, 2, ... per table kind (user colours from 17), assemblies and features
// running numbers.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include "bridge/sxf_library.h"
#include "bridge/sxf_records.h"

#define STUB_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

int tableCodes[8] = {};
int nextId = 1;
std::string lastMessage = "no message";

// Lines are built in a stream: numbers as %g with six digits.
using Out = std::ostringstream;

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
    lastMessage = "the recorder refused: ";
    lastMessage += line;
    return false;
  }
  return true;
}

void Head(Out& o, const sxf::FeatureHead& h) {
  o << ' ' << h.layer << ' ' << h.colour << ' ' << h.lineKind << ' ' << h.lineWidth;
}

template <class V>
void List(Out& o, const V& v) {
  o << " [";
  for (size_t i = 0; i < v.size(); ++i) o << (i ? " " : "") << double(v[i]);
  o << ']';
}

std::string Feature(const std::string& type, const void* r) {
  using namespace sxf;
  Out o;
  o << type;
  if (type == "LINE") {
    auto* l = static_cast<const LineRecord*>(r);
    Head(o, l->head);
    o << ' ' << l->startX << ' ' << l->startY << ' ' << l->endX << ' ' << l->endY;
  } else if (type == "POLYLINE") {
    auto* p = static_cast<const PolylineRecord*>(r);
    Head(o, p->head);
    o << ' ' << p->count;
    List(o, p->x);
    List(o, p->y);
  } else if (type == "CIRCLE") {
    auto* c = static_cast<const CircleRecord*>(r);
    Head(o, c->head);
    o << ' ' << c->centreX << ' ' << c->centreY << ' ' << c->radius;
  } else if (type == "ARC") {
    auto* a = static_cast<const ArcRecord*>(r);
    Head(o, a->head);
    o << ' ' << a->centreX << ' ' << a->centreY << ' ' << a->radius << " dir " << a->direction << ' '
      << a->startAngle << ' ' << a->endAngle;
  } else if (type == "TEXT") {
    auto* t = static_cast<const TextRecord*>(r);
    o << ' ' << t->layer << ' ' << t->colour << " font " << t->font << " '" << t->text << "' " << t->x << ' '
      << t->y << " h " << t->height << " w " << t->width << " sp " << t->spacing << " a " << t->angle
      << " sl " << t->slant;
  } else if (type == "FILL_AREA_STYLE_COLOUR") {
    auto* c = static_cast<const FillAreaStyleColourRecord*>(r);
    o << ' ' << c->layer << ' ' << c->colour << " outer " << c->outerBoundary << " holes " << c->innerCount;
    List(o, c->inner);
  } else if (type == "FILL_AREA_STYLE_HATCHING") {
    auto* h = static_cast<const FillAreaStyleHatchingRecord*>(r);
    o << ' ' << h->layer << " lines " << h->lineCount;
    for (int i = 0; i < h->lineCount && i < 4; ++i)
      o << " (" << h->colour[i] << ' ' << h->lineKind[i] << ' ' << h->lineWidth[i] << ' ' << h->anchorX[i]
        << ' ' << h->anchorY[i] << ' ' << h->spacing[i] << ' ' << h->angle[i] << ')';
    o << " outer " << h->outerBoundary << " holes " << h->innerCount;
    List(o, h->inner);
  } else if (type == "SFIG_LOCATE") {
    auto* l = static_cast<const SfigLocateRecord*>(r);
    o << ' ' << l->layer << ' ' << l->name << ' ' << l->x << ' ' << l->y << ' ' << l->angle << ' '
      << l->scaleX << ' ' << l->scaleY;
  } else if (type == "ATTRIBUTE") {
    auto* a = static_cast<const AttributeRecord*>(r);
    o << ' ' << a->project << '|' << a->drawingName << '|' << a->scale << '|' << a->year << '|'
      << a->entrepreneur;
  }
  return o.str();
}

std::string Table(int kind, const void* r) {
  using namespace sxf;
  Out o;
  o << "table " << kind;
  switch (kind) {
    case 1:
      o << ' ' << static_cast<const LayerRecord*>(r)->name << ' '
        << static_cast<const LayerRecord*>(r)->visible;
      break;
    case 2: o << ' ' << static_cast<const PredefinedColourRecord*>(r)->name; break;
    case 3: {
      auto* c = static_cast<const UserColourRecord*>(r);
      o << ' ' << c->red << ' ' << c->green << ' ' << c->blue;
      break;
    }
    case 4: o << ' ' << static_cast<const PredefinedLineKindRecord*>(r)->name; break;
    case 5: {
      auto* u = static_cast<const UserLineKindRecord*>(r);
      o << ' ' << u->name << ' ' << u->segmentCount;
      for (int i = 0; i < u->segmentCount && i < 8; ++i) o << ' ' << u->pitch[i];
      break;
    }
    case 6: o << ' ' << static_cast<const LineWidthRecord*>(r)->width; break;
    case 7: o << ' ' << static_cast<const TextFontRecord*>(r)->name; break;
    default: break;
  }
  return o.str();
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
  Out o;
  o << "open " << (slash ? slash + 1 : name) << ' ' << mode << ' ' << creator << '|' << affiliation << '|'
    << translator;
  return Record(o.str()) ? 0 : -1;
}

STUB_EXPORT int SXFset_file_version_part21(char* version) {
  Out o;
  o << "version " << version;
  return Record(o.str()) ? 0 : -1;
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
  Out o;
  o << "assembly " << kind;
  if (kind == 1) {
    auto* r = static_cast<const SheetRecord*>(record);
    o << ' ' << r->name << ' ' << r->paper << ' ' << r->orientation << ' ' << r->width << ' ' << r->height;
  } else if (kind == 2) {
    auto* r = static_cast<const CompoundFigureRecord*>(record);
    o << ' ' << r->name << ' ' << r->figureKind;
  } else if (kind == 3) {
    auto* r = static_cast<const CompositeCurveRecord*>(record);
    o << ' ' << r->colour << ' ' << r->lineKind << ' ' << r->lineWidth << ' ' << r->visible;
  }
  return Record(o.str()) ? nextId++ : -1;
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
