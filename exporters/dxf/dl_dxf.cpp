/*
 * Writes the parts of a DXF drawing as group codes and values, one method for each kind of entity,
 * table record or object. The Emit methods keep no state of their own: what they share is the
 * DL_WriterA passed in, with its position in the file and its handle counter, so the caller's
 * order of calls is the order in the file. Fixed handles tie the tables, blocks, layouts and
 * dictionaries together, and a handle changed in one place must be changed wherever it is referred
 * to. Images span two sections: EmitImage reserves a handle that EmitObjects later gives to the
 * image's definition.
 */
#include "exporters/dxf/dl_dxf.h"

#include <cmath>

namespace kv {

namespace {

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The fixed handle of a name, 0 (the next handle) for any other.
struct TNamedHandle {
  std::string_view name;
  int32_t handle;
};

// The lookup ignores ASCII case: in kLineTypeHandles "Continuous" finds 0x16, while a name of the
// drawing's own gives 0 and takes its handle from the writer's counter.
template <std::size_t N>
int32_t HandleOf(std::string_view name, const TNamedHandle (&table)[N]) {
  for (const TNamedHandle& h : table)
    if (SameNameIgnoringCase(name, h.name)) return h.handle;
  return 0;
}

constexpr TNamedHandle kLineTypeHandles[] = {{"BYBLOCK", 0x14}, {"BYLAYER", 0x15}, {"CONTINUOUS", 0x16}};
// Each of the three spaces owns four handles in a row: block record, block start, block end,
// layout. Model space has 0x1F, 0x20, 0x21 and 0x22. The records are in EmitBlockRecords and the
// layouts in kLayouts, so a space added or moved has to change in all four tables.
constexpr TNamedHandle kBlockHandles[] = {
    {"*paper_space", 0x1C}, {"*model_space", 0x20}, {"*paper_space0", 0x24}};
constexpr TNamedHandle kBlockEndHandles[] = {
    {"*paper_space", 0x1D}, {"*model_space", 0x21}, {"*paper_space0", 0x25}};

// The named dictionary, the root of every object's chain of owners.
constexpr int32_t kRootDictionary = 0xC;

// An object's start: its type, handle and owner (readers check the owner
// of every object).
void ObjectStart(DL_WriterA& w, std::string_view type, int32_t handle, int32_t owner) {
  w.WriteString(0, type);
  w.WriteHex(5, uint32_t(handle));
  if (owner == 0)
    w.WriteString(330, "0");  // the root has no owner
  else
    w.WriteHex(330, uint32_t(owner));
}

void Dictionary(DL_WriterA& w, int32_t handle, int32_t owner = kRootDictionary) {
  ObjectStart(w, "DICTIONARY", handle, owner);
  w.WriteString(100, "AcDbDictionary");
}

void Entry(DL_WriterA& w, std::string_view name, int32_t handle) {
  w.WriteString(3, name);
  w.WriteHex(350, uint32_t(handle));
}

// A table without records.
void EmptyTable(DL_WriterA& w, std::string_view name, int32_t handle) {
  w.WriteTable(name, 0, handle);
  w.WriteTableEnd();
}

struct TLayoutRow {
  int32_t handle;
  std::string_view name;
  int32_t plotFlags, plotType, scaleType, tabOrder;
  double limitX, limitY;
  double minExtent, maxExtent;
  int32_t blockRecord;
};

// Only the values in which the layouts differ stand here; Layout writes the rest. The handle must
// match the ACAD_LAYOUT dictionary and the block record that points back. Layout1 has a minimum of
// 1e20 above its maximum of -1e20, the usual form of an extent that holds nothing yet.
constexpr TLayoutRow kLayouts[] = {
    {0x1E, "Layout1", 688, 5, 16, 1, 420.0, 297.0, 1e20, -1e20, 0x1B},
    {0x22, "Model", 1712, 0, 0, 0, 12.0, 9.0, 0.0, 0.0, 0x1F},
    {0x26, "Layout2", 688, 5, 16, 2, 12.0, 9.0, 0.0, 0.0, 0x23},
};

// Group codes such as 1 and 70 occur twice with different meanings. The 100 marker before them
// tells a reader which part they belong to, so lines must not move across "AcDbLayout".
void Layout(DL_WriterA& w, const TLayoutRow& l) {
  ObjectStart(w, "LAYOUT", l.handle, 0x1A);
  w.WriteString(100, "AcDbPlotSettings");
  w.WriteString(1, "");
  w.WriteString(2, "C:\\Program Files\\AutoCAD 2002\\plotters\\DWF ePlot (optimized for plotting).pc3");
  w.WriteString(4, "");
  w.WriteString(6, "");
  for (int code = 40; code <= 49; ++code) w.WriteReal(code, 0.0);
  w.WriteReal(140, 0.0);
  w.WriteReal(141, 0.0);
  w.WriteReal(142, 1.0);
  w.WriteReal(143, 1.0);
  w.WriteInt(70, l.plotFlags);
  w.WriteInt(72, 0);
  w.WriteInt(73, 0);
  w.WriteInt(74, l.plotType);
  w.WriteString(7, "");
  w.WriteInt(75, l.scaleType);
  w.WriteReal(147, 1.0);
  w.WriteReal(148, 0.0);
  w.WriteReal(149, 0.0);
  w.WriteString(100, "AcDbLayout");
  w.WriteString(1, l.name);
  w.WriteInt(70, 1);
  w.WriteInt(71, l.tabOrder);
  w.WriteReal(10, 0.0);
  w.WriteReal(20, 0.0);
  w.WriteReal(11, l.limitX);
  w.WriteReal(21, l.limitY);
  w.WriteCoord(12, 0.0, 0.0, 0.0);
  w.WriteCoord(14, l.minExtent, l.minExtent, l.minExtent);
  w.WriteCoord(15, l.maxExtent, l.maxExtent, l.maxExtent);
  w.WriteReal(146, 0.0);
  w.WriteCoord(13, 0.0, 0.0, 0.0);
  w.WriteCoord(16, 1.0, 0.0, 0.0);
  w.WriteCoord(17, 0.0, 1.0, 0.0);
  w.WriteInt(76, 0);
  w.WriteHex(330, uint32_t(l.blockRecord));
}

void DictionaryVariable(DL_WriterA& w, std::string_view value, int32_t owner) {
  w.WriteString(0, "DICTIONARYVAR");
  w.WriteHandle(5);
  w.WriteHex(330, uint32_t(owner));
  w.WriteString(100, "DictionaryVariables");
  w.WriteInt(280, 0);
  w.WriteString(1, value);
}

}  // namespace

// The caller owns the writer. On failure the result is null, and error, when given, holds the
// reason; it is filled on success too. The version is remembered in both cases.
std::unique_ptr<DL_WriterA> DL_Dxf::OpenWriter(const std::string& path, uint8_t version, int* error) {
  version_ = version;
  auto w = std::make_unique<DL_WriterA>();
  w->Create(path, version);
  if (error) *error = w->OpenError();
  if (w->OpenFailed()) return nullptr;
  return w;
}

// No section end is written here, so the header section stays open for the caller to add variables
// or close it.
void DL_Dxf::EmitHeader(DL_WriterA& w, int language) const {
  w.WriteComment("Tamberlyn corporation");
  w.WriteSectionHeader();
  w.WriteString(9, "$ACADVER");
  w.WriteString(1, "AC1015");
  w.WriteString(9, "$DWGCODEPAGE");
  const bool known = language >= 0 && language < int(std::size(kDxfCodePages));
  w.WriteString(3, kDxfCodePages[known ? language : 0]);
  w.WriteString(9, "$HANDSEED");
  // The seed is the next free handle of the drawing. The header comes before the entities have
  // taken theirs, so a fixed high value is written; handles in the file must stay below it.
  w.WriteHex(5, 0xFFFFFF);
}

// ---- entities --------------------------------------------------------------------------

void DL_Dxf::EmitLine(DL_WriterA& w, double x1, double y1, double z1, double x2, double y2, double z2,
                      const DL_Attributes& a) const {
  w.WriteEntity("LINE");
  w.WriteString(100, "AcDbEntity");
  w.WriteString(100, "AcDbLine");
  w.WriteEntityAttributes(a);
  w.WriteCoord(10, x1, y1, z1);
  w.WriteCoord(11, x2, y2, z2);
}

// The count goes out before the points, so the caller must know it in advance and follow with
// exactly that many EmitVertex calls. A width of 0 writes no group 43.
void DL_Dxf::EmitPolyline(DL_WriterA& w, int32_t count, double width, int32_t flags,
                          const DL_Attributes& a) const {
  w.WriteEntity("LWPOLYLINE");
  w.WriteEntityAttributes(a);
  w.WriteString(100, "AcDbEntity");
  w.WriteString(100, "AcDbPolyline");
  w.WriteInt(90, count);
  if (width != 0) w.WriteReal(43, width);
  w.WriteInt(70, flags);
}

void DL_Dxf::EmitVertex(DL_WriterA& w, double x, double y, double z, double bulge) const {
  w.WriteCoord(10, x, y, z);
  // The bulge is the tangent of a quarter of the arc's angle: 1 is a half circle, 0 a straight
  // segment. Rounding noise up to 1e-10 counts as straight and writes nothing.
  if (std::fabs(bulge) > 1e-10) w.WriteReal(42, bulge);
}

void DL_Dxf::EmitCircle(DL_WriterA& w, double cx, double cy, double cz, double radius,
                        const DL_Attributes& a) const {
  w.WriteEntity("CIRCLE");
  w.WriteString(100, "AcDbEntity");
  w.WriteString(100, "AcDbCircle");
  w.WriteEntityAttributes(a);
  w.WriteCoord(10, cx, cy, cz);
  w.WriteReal(40, radius);
}

void DL_Dxf::EmitText(DL_WriterA& w, const DL_TextData& t, const DL_Attributes& a) const {
  w.WriteEntity("TEXT");
  w.WriteString(100, "AcDbEntity");
  w.WriteString(100, "AcDbText");
  w.WriteEntityAttributes(a);
  w.WriteCoord(10, t.ipx, t.ipy, 0.0);
  w.WriteReal(40, t.height);
  w.WriteString(1, t.text);
  if (t.obliqueAngle != 0) w.WriteReal(51, t.obliqueAngle);
  w.WriteReal(50, t.angle);
  // An unset width factor (the record's default) is the plain 1.
  if (t.xScaleFactor != 1 && !IsDxfUnset(t.xScaleFactor)) w.WriteReal(41, t.xScaleFactor);
  w.WriteString(7, t.style);
  if (t.textGenerationFlags != 0) w.WriteInt(71, t.textGenerationFlags);
  if (t.hJustification != 0) w.WriteInt(72, t.hJustification);
  // The second point matters only for text that is justified in some direction. With both values 0
  // the insertion point alone places the text.
  if (t.hJustification != 0 || t.vJustification != 0) w.WriteCoord(11, t.apx, t.apy, 0.0);
  if (t.vJustification != 0) w.WriteInt(73, t.vJustification);
  w.WriteString(100, "AcDbText");
}

// Starts a hatch that later calls complete, in this order: for each loop EmitHatchLoop, its edges
// and EmitHatchLoopEnd, then EmitHatchPattern once. numLoops must equal the loops that follow, and
// the same h must go to EmitHatchPattern, since both test solid.
void DL_Dxf::EmitHatch(DL_WriterA& w, const DL_HatchData& h, const DL_Attributes& a) const {
  w.WriteEntity("HATCH");
  w.WriteEntityAttributes(a);
  w.WriteString(100, "AcDbEntity");
  w.WriteString(100, "AcDbHatch");
  w.WriteCoord(10, 0.0, 0.0, 0.0);
  w.WriteCoord(210, 0.0, 0.0, 1.0);
  w.WriteString(2, h.solid ? std::string_view("SOLID") : std::string_view(h.pattern));
  w.WriteInt(70, h.solid ? 1 : 0);
  w.WriteInt(71, 0);
  w.WriteInt(91, h.numLoops);
}

// edgeCount must equal the EmitHatchEdge calls made before EmitHatchLoopEnd.
void DL_Dxf::EmitHatchLoop(DL_WriterA& w, int32_t pathType, int32_t edgeCount) const {
  w.WriteInt(92, pathType);
  w.WriteInt(93, edgeCount);
}

// Type 1 is a line from point to point, type 2 a circular arc. Data is written for these two
// alone, so a caller has to turn other curves into them first.
void DL_Dxf::EmitHatchEdge(DL_WriterA& w, const DL_HatchEdgeData& e) const {
  w.WriteInt(72, e.type);
  if (e.type == 1) {
    w.WriteReal(10, e.x1);
    w.WriteReal(20, e.y1);
    w.WriteReal(11, e.x2);
    w.WriteReal(21, e.y2);
  } else if (e.type == 2) {
    w.WriteReal(10, e.cx);
    w.WriteReal(20, e.cy);
    w.WriteReal(40, e.radius);
    w.WriteReal(50, e.angle1);
    w.WriteReal(51, e.angle2);
    w.WriteInt(73, e.ccw ? 1 : 0);
  }
}

void DL_Dxf::EmitHatchLoopEnd(DL_WriterA& w) const { w.WriteInt(97, 0); }

void DL_Dxf::EmitHatchPattern(DL_WriterA& w, const DL_HatchData& h) const {
  w.WriteInt(75, 0);
  w.WriteInt(76, 1);
  if (!h.solid) {
    w.WriteReal(52, h.angle);
    w.WriteReal(41, h.scale);
    w.WriteInt(77, h.doubleFlag ? 1 : 0);
    // The number of line definitions announced here must match the calls of line below.
    w.WriteInt(78, h.doubleFlag ? 2 : 1);
    // Writes one family of parallel lines; the 0 in group 79 means no dashes. With lineAngle 0 and
    // an offset of (0, 5), a double hatch writes angle 0 with (0, 5) and then angle 90 with (-5,
    // 0).
    const auto line = [&](double angle, double offsetX, double offsetY) {
      w.WriteReal(53, angle);
      w.WriteReal(43, h.baseX);
      w.WriteReal(44, h.baseY);
      w.WriteReal(45, offsetX);
      w.WriteReal(46, offsetY);
      w.WriteInt(79, 0);
    };
    line(h.lineAngle, h.offsetX, h.offsetY);
    // The crossing lines: the offset turned by a quarter turn.
    if (h.doubleFlag) line(h.lineAngle + 90, -h.offsetY, h.offsetX);
  }
  w.WriteInt(98, 0);
}

int32_t DL_Dxf::EmitImage(DL_WriterA& w, const DL_ImageData& image, const DL_Attributes& a) const {
  w.WriteEntity("IMAGE");
  w.WriteEntityAttributes(a);
  w.WriteString(100, "AcDbEntity");
  w.WriteString(100, "AcDbRasterImage");
  w.WriteInt(90, 0);
  w.WriteCoord(10, image.ipx, image.ipy, 0.0);
  w.WriteCoord(11, image.ux, image.uy, 0.0);
  w.WriteCoord(12, image.vx, image.vy, 0.0);
  w.WriteReal(13, image.width);
  w.WriteReal(23, image.height);
  // The counter is read and then stepped by hand, which reserves this handle for the image's
  // definition. If the next handle is 0x50, group 340 refers to 0x50 and the next entity gets
  // 0x51. The returned value has to reach the image's defHandle, or the definition written by
  // EmitObjects will not match.
  const int32_t def = w.GetNextHandle();
  w.WriteHex(340, uint32_t(def));
  w.IncHandle();
  w.WriteInt(70, 15);
  w.WriteInt(280, 0);
  w.WriteInt(281, image.brightness);
  w.WriteInt(282, image.contrast);
  w.WriteInt(283, image.fade);
  w.WriteInt(71, 1);
  w.WriteInt(91, 2);
  // Two opposite corners of the clipping rectangle in pixels, one beyond the picture on each side:
  // for 640 by 480 they are (-1, -1) and (641, 481). Each 14 must be followed by its 24.
  w.WriteReal(14, -1.0);
  w.WriteReal(24, -1.0);
  w.WriteReal(14, double(image.width) + 1);
  w.WriteReal(24, double(image.height) + 1);
  return def;
}

void DL_Dxf::EmitImageDef(DL_WriterA& w, int32_t handle, const DL_ImageData& image) const {
  w.WriteString(0, "IMAGEDEF");
  w.WriteHex(5, uint32_t(handle));
  w.WriteString(100, "AcDbRasterImageDef");
  w.WriteInt(90, 0);
  w.WriteString(1, image.file);
  w.WriteReal(10, image.width);
  w.WriteReal(20, image.height);
  w.WriteReal(11, image.ux);
  w.WriteReal(21, image.vy);
  w.WriteInt(280, 1);
  w.WriteInt(281, 0);
}

// ---- table records and blocks ----------------------------------------------------------

void DL_Dxf::EmitLayer(DL_WriterA& w, const DL_LayerData& layer, const DL_Attributes& a) const {
  if (layer.name.empty()) return;
  // Layer "0" has the fixed handle 0x10; 0 makes the writer take the next one.
  w.WriteTableRecord(dxfLayerRecord, layer.name == "0" ? 0x10 : 0);
  w.WriteString(2, layer.name);
  w.WriteInt(70, layer.flags);
  // A layer cannot take its colour from a layer, so index 256 (by layer) and anything above
  // becomes 7. Lower values go out unchanged.
  w.WriteInt(62, a.Colour() >= 256 ? 7 : a.Colour());
  if (a.TrueColour() != DL_Attributes::kNoTrueColour) w.WriteInt(420, a.TrueColour());
  w.WriteString(6, a.LineType());
  if (SameNameIgnoringCase(layer.name, "defpoints")) w.WriteInt(290, 0);
  // For a layer, "no line weight" is -1. The entity's mark, -999, is not tested here, so
  // attributes meant for a layer must be set accordingly.
  if (a.LineWeight() != DL_Attributes::kLayerNoLineWeight) w.WriteInt(370, a.LineWeight());
  // 0xF is the "Normal" plot style placeholder that EmitObjects writes.
  w.WriteHex(390, 0xF);
}

void DL_Dxf::EmitLineType(DL_WriterA& w, const DL_LineTypeData& type,
                          std::span<const DL_LineTypeRow> table) const {
  if (type.name.empty()) return;
  w.WriteTableRecord(dxfLineTypeRecord, HandleOf(type.name, kLineTypeHandles));
  w.WriteString(2, type.name);
  w.WriteInt(70, type.flags);
  // The dash pattern comes from the first row of the same name, case ignored; later duplicates are
  // not reached. Without a row the record ends after name and flags. Group 73 must equal the
  // number of 49 entries that follow.
  for (const DL_LineTypeRow& row : table) {
    if (!SameNameIgnoringCase(row.name, type.name)) continue;
    w.WriteString(3, row.description);
    w.WriteInt(72, 65);
    w.WriteInt(73, int32_t(row.elements.size()));
    w.WriteReal(40, row.length);
    for (double e : row.elements) {
      w.WriteReal(49, e);
      w.WriteInt(74, 0);
    }
    return;
  }
}

void DL_Dxf::EmitBlock(DL_WriterA& w, const DL_BlockData& block) const {
  if (block.name.empty()) return;
  w.WriteBlockStart(HandleOf(block.name, kBlockHandles));
  w.WriteString(2, block.name);
  w.WriteInt(70, 0);
  w.WriteCoord(10, block.bx, block.by, block.bz);
  w.WriteString(3, block.name);
  w.WriteString(1, "");
}

// Takes the same name as EmitBlock, so that start and end get their paired handles. An empty name
// is not skipped here as it is there, so a caller must then leave out both calls.
void DL_Dxf::EmitBlockEnd(DL_WriterA& w, std::string_view name) const {
  w.WriteBlockEnd(HandleOf(name, kBlockEndHandles));
}

// ---- fixed tables and objects ----------------------------------------------------------

void DL_Dxf::EmitViewportTable(DL_WriterA& w) const {
  w.WriteTable("VPORT", 1, 8);
  w.WriteString(0, "VPORT");
  w.WriteHandle(5);
  w.WriteString(100, "AcDbSymbolTableRecord");
  w.WriteString(100, "AcDbViewportTableRecord");
  w.WriteString(2, "*Active");
  w.WriteInt(70, 0);
  w.WriteReal(10, 0.0);
  w.WriteReal(20, 0.0);
  w.WriteReal(11, 1.0);
  w.WriteReal(21, 1.0);
  // The view's centre follows from its height and aspect ratio below: 297 / 2 is 148.5, and 297 *
  // 1.92798353909465 / 2 is about 286.3056. The lower left corner of the view is then the origin;
  // change these four values together.
  w.WriteReal(12, 286.3055555555555);
  w.WriteReal(22, 148.5);
  w.WriteReal(13, 0.0);
  w.WriteReal(23, 0.0);
  w.WriteReal(14, 10.0);
  w.WriteReal(24, 10.0);
  w.WriteReal(15, 10.0);
  w.WriteReal(25, 10.0);
  w.WriteCoord(16, 0.0, 0.0, 1.0);
  w.WriteCoord(17, 0.0, 0.0, 0.0);
  w.WriteReal(40, 297.0);
  w.WriteReal(41, 1.92798353909465);
  w.WriteReal(42, 50.0);
  w.WriteReal(43, 0.0);
  w.WriteReal(44, 0.0);
  w.WriteReal(50, 0.0);
  w.WriteReal(51, 0.0);
  w.WriteInt(71, 0);
  w.WriteInt(72, 100);
  w.WriteInt(73, 1);
  w.WriteInt(74, 3);
  w.WriteInt(75, 1);
  w.WriteInt(76, 1);
  w.WriteInt(77, 0);
  w.WriteInt(78, 0);
  w.WriteInt(281, 0);
  w.WriteInt(65, 1);
  w.WriteCoord(110, 0.0, 0.0, 0.0);
  w.WriteCoord(111, 1.0, 0.0, 0.0);
  w.WriteCoord(112, 0.0, 1.0, 0.0);
  w.WriteInt(79, 0);
  w.WriteReal(146, 0.0);
  w.WriteTableEnd();
}

void DL_Dxf::EmitStyleTable(DL_WriterA& w) const {
  struct TStyleRow {
    std::string_view name;
    int32_t handle;  // 0: the next
    std::string_view font, bigFont;
    std::string_view xdataFont;  // empty: no extended data
    int32_t xdataFlags;
  };
  // The row count is repeated in WriteTable below. "Standard" keeps handle 0x11 because the
  // dimension style refers to it. Rows without font files name their font in extended data
  // instead.
  static constexpr TStyleRow kStyles[] = {
      {"Standard", 0x11, "TXT", "", "", 0},           {"KANJI", 0, "TXT", "BIGFONT", "", 0},
      {"KANJI2", 0, "MS Gothic", "MS Gothic", "", 0}, {"ChineseBig5", 0, "", "", "mingliu", 34865},
      {"ChineseGB2312", 0, "", "", "SimSun", 32817},  {"HANGEUL", 0, "", "", "batang", 33073},
  };
  w.WriteTable("STYLE", 6, 3);
  for (const TStyleRow& s : kStyles) {
    w.WriteString(0, "STYLE");
    w.WriteFixedHandle(5, s.handle);
    w.WriteString(100, "AcDbSymbolTableRecord");
    w.WriteString(100, "AcDbTextStyleTableRecord");
    w.WriteString(2, s.name);
    w.WriteInt(70, 0);
    w.WriteReal(40, 0.0);
    w.WriteReal(41, 1.0);
    w.WriteReal(50, 0.0);
    w.WriteInt(71, 0);
    w.WriteReal(42, 2.5);
    w.WriteString(3, s.font);
    w.WriteString(4, s.bigFont);
    if (!s.xdataFont.empty()) {
      w.WriteString(1001, "ACAD");
      w.WriteString(1000, s.xdataFont);
      w.WriteInt(1071, s.xdataFlags);
    }
  }
  w.WriteTableEnd();
}

void DL_Dxf::EmitViewTable(DL_WriterA& w) const { EmptyTable(w, "VIEW", 6); }

void DL_Dxf::EmitUcsTable(DL_WriterA& w) const { EmptyTable(w, "UCS", 7); }

void DL_Dxf::EmitDimStyleTable(DL_WriterA& w, double arrowSize, double extensionOffset,
                               double extensionExtension, double textHeight, double textGap) const {
  w.WriteTable("DIMSTYLE", 1, 0xA);
  w.WriteString(100, "AcDbDimStyleTable");
  w.WriteInt(71, 0);
  w.WriteString(0, "DIMSTYLE");
  // A dimension style carries its handle in group 105, not 5; 0x27 is the first one after the
  // layouts.
  w.WriteHex(105, 0x27);
  w.WriteString(100, "AcDbSymbolTableRecord");
  w.WriteString(100, "AcDbDimStyleTableRecord");
  w.WriteString(2, "Standard");
  w.WriteReal(41, arrowSize);
  w.WriteReal(42, extensionOffset);
  w.WriteReal(43, 3.75);
  w.WriteReal(44, extensionExtension);
  w.WriteInt(70, 0);
  w.WriteInt(73, 0);
  w.WriteInt(74, 0);
  w.WriteInt(77, 1);
  w.WriteInt(78, 8);
  w.WriteReal(140, textHeight);
  w.WriteReal(141, 2.5);
  w.WriteReal(143, 0.03937007874016);
  w.WriteReal(147, textGap);
  w.WriteInt(171, 3);
  w.WriteInt(172, 1);
  w.WriteInt(271, 2);
  w.WriteInt(272, 2);
  w.WriteInt(274, 3);
  w.WriteInt(278, 44);
  w.WriteInt(283, 0);
  w.WriteInt(284, 8);
  w.WriteHex(340, 0x11);
  w.WriteTableEnd();
}

// Links each block record to its layout with group 340; kLayouts holds the link back. No table end
// is written, so the caller can add records for its own blocks and must close the table.
void DL_Dxf::EmitBlockRecords(DL_WriterA& w) const {
  struct TBlockRecordRow {
    std::string_view name;
    int32_t handle, layout;
  };
  static constexpr TBlockRecordRow kRecords[] = {
      {"*Model_Space", 0x1F, 0x22}, {"*Paper_Space", 0x1B, 0x1E}, {"*Paper_Space0", 0x23, 0x26}};
  w.WriteTable("BLOCK_RECORD", 1, 1);
  for (const TBlockRecordRow& r : kRecords) {
    w.WriteString(0, "BLOCK_RECORD");
    w.WriteHex(5, uint32_t(r.handle));
    w.WriteString(100, "AcDbSymbolTableRecord");
    w.WriteString(100, "AcDbBlockTableRecord");
    w.WriteString(2, r.name);
    w.WriteHex(340, uint32_t(r.layout));
  }
}

void DL_Dxf::EmitObjects(DL_WriterA& w, const DL_ImageData* images) const {
  // The variable dictionary and its two variables take handles h + 1,
  // h + 4 and h + 5; h, h + 2 and h + 3 stay unused.
  const int32_t h = w.GetNextHandle();
  w.WriteSection("OBJECTS");

  Dictionary(w, kRootDictionary, 0);
  w.WriteInt(280, 0);
  w.WriteInt(281, 1);
  Entry(w, "ACAD_GROUP", 0xD);
  Entry(w, "ACAD_LAYOUT", 0x1A);
  Entry(w, "ACAD_MLINESTYLE", 0x17);
  Entry(w, "ACAD_PLOTSETTINGS", 0x19);
  Entry(w, "ACAD_PLOTSTYLENAME", 0xE);
  Entry(w, "AcDbVariableDictionary", h + 1);
  // Steps over h, so that the next handle taken is the h + 1 just promised to the root. The
  // objects up to that dictionary have fixed handles; one that used WriteHandle in between would
  // shift the number and break the reference.
  w.IncHandle();

  Dictionary(w, 0xD);
  w.WriteInt(280, 0);
  w.WriteInt(281, 1);

  ObjectStart(w, "ACDBDICTIONARYWDFLT", 0xE, kRootDictionary);
  w.WriteString(100, "AcDbDictionary");
  w.WriteInt(281, 1);
  Entry(w, "Normal", 0xF);
  w.WriteString(100, "AcDbDictionaryWithDefault");
  w.WriteHex(340, 0xF);

  ObjectStart(w, "ACDBPLACEHOLDER", 0xF, 0xE);

  Dictionary(w, 0x17);
  w.WriteInt(280, 0);
  w.WriteInt(281, 1);
  Entry(w, "Standard", 0x18);

  ObjectStart(w, "MLINESTYLE", 0x18, 0x17);
  w.WriteString(100, "AcDbMlineStyle");
  w.WriteString(2, "STANDARD");
  w.WriteInt(70, 0);
  w.WriteString(3, "");
  w.WriteInt(62, 256);
  w.WriteReal(51, 90.0);
  w.WriteReal(52, 90.0);
  // Two elements are announced, so the loop below must run twice.
  w.WriteInt(71, 2);
  for (double offset : {0.5, -0.5}) {
    w.WriteReal(49, offset);
    w.WriteInt(62, 256);
    w.WriteString(6, "BYLAYER");
  }

  Dictionary(w, 0x19);
  w.WriteInt(280, 0);
  w.WriteInt(281, 1);

  Dictionary(w, 0x1A);
  w.WriteInt(281, 1);
  Entry(w, "Layout1", 0x1E);
  Entry(w, "Layout2", 0x26);
  Entry(w, "Model", 0x22);

  for (const TLayoutRow& l : kLayouts) Layout(w, l);

  // Written out instead of calling Dictionary, because this handle comes from the writer's
  // counter.
  w.WriteString(0, "DICTIONARY");
  w.WriteHandle(5);  // h + 1
  w.WriteHex(330, uint32_t(kRootDictionary));
  w.WriteString(100, "AcDbDictionary");
  w.WriteInt(281, 1);
  Entry(w, "DIMASSOC", h + 4);
  Entry(w, "HIDETEXT", h + 5);
  // The counter stands at h + 2 and moves to h + 4, the handle already given for DIMASSOC. With h
  // = 0x100 the dictionary is 0x101 and its variables are 0x104 and 0x105.
  w.IncHandle();
  w.IncHandle();
  DictionaryVariable(w, "2", h + 1);  // h + 4
  DictionaryVariable(w, "1", h + 1);  // h + 5

  // Each definition uses the handle its IMAGE entity refers to. A null list writes none.
  for (const DL_ImageData* image = images; image; image = image->next)
    EmitImageDef(w, image->defHandle, *image);
}

// Separate from EmitObjects, which leaves the section open, so further objects can be written
// between the two calls.
void DL_Dxf::EmitObjectsEnd(DL_WriterA& w) const { w.WriteSectionEnd(); }

}  // namespace kv
