/*
 * Turns strokes, circles, arcs, texts, hatches and bitmaps into one AC1015 DXF file. BeginDxfFile
 * writes everything up to the open ENTITIES section, the drawing calls add entities, and
 * EndDxfFile closes the section and adds the objects; without an open file the drawing calls do
 * nothing. SetDxfAttributes fills attr_ from the current pen settings before an entity is written.
 * Polyline vertices are collected first, because their count precedes them in the record, and
 * circles, texts, hatches and images flush them. Lines, polylines and arcs share LastX and LastY,
 * the last point in plotter units.
 */
#include "exporters/dxf/dxf_export.h"

#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "model/numeric.h"
#include "model/plotter_units.h"
#include "platform/file_util.h"
#include "program/color_index.h"
#include "text/charset.h"

namespace kv {

namespace {

constexpr double kPi = 3.14159265358979323846;

double Sin(double degrees) { return std::sin(degrees * kPi / 180); }
double Cos(double degrees) { return std::cos(degrees * kPi / 180); }

// The result is limited to the int32 range, so a coordinate far outside the plot does not
// overflow.
int32_t Nearest(double v) { return RoundClamp(RoundEven(v), INT32_MIN, INT32_MAX); }

// Hundredths of a millimetre, the values group 370 accepts. They must stay in ascending order for
// the search in DxfLineWeight.
constexpr int32_t kLineWeights[] = {0,  5,  9,  13, 15, 18,  20,  25,  30,  35,  40,  50,
                                    53, 60, 70, 80, 90, 100, 106, 120, 140, 158, 200, 211};

// A row of the LTYPE table: fixed elements, or (type >= 0) the elements of
// a pen line type.
struct TLineTypeRow {
  const char* name;
  const char* description;
  // When this is 0 or more, length and elements below are ignored and ComputeDashPattern supplies
  // both.
  int type;
  // Millimetres, the sum of the element magnitudes: {12, -3} gives 15.
  double length;
  std::initializer_list<double> elements;
};

// The type of a computed row is the index under which DxfLineTypeName returns the row's name. An
// entity refers to its line type by that name, so the two tables must be changed together.
const TLineTypeRow kLineTypeRows[] = {
    {"BYBLOCK", "", -1, 0.0, {}},
    {"BYLAYER", "", -1, 0.0, {}},
    {"CONTINUOUS", "Solid line", -1, 0.0, {}},
    {"ACAD_ISO02W100", "ISO Dashed __ __ __ __ __ __ __ __ __ __ _", -1, 15.0, {12, -3}},
    {"ACAD_ISO03W100", "ISO Dashed with Distance __    __    __    _", -1, 30.0, {12, -18}},
    {"ACAD_ISO04W100", "ISO Long Dashed Dotted ____ . ____ . __", -1, 30.0, {24, -3, 0, -3}},
    {"ACAD_ISO05W100", "ISO Long Dashed Double Dotted ____ .. __", -1, 33.0, {24, -3, 0, -3, 0, -3}},
    {"ACAD_ISO14W100", "ISO Long Dashed Double Dotted ____ . . . __", 8, 0, {}},
    {"BORDER",
     "Border __ __ . __ __ . __ __ . __ __ . __ __ .",
     -1,
     44.45,
     {12.7, -6.35, 12.7, -6.35, 0, -6.35}},
    {"BORDER2",
     "Border (.5x) __.__.__.__.__.__.__.__.__.__.__.",
     -1,
     22.225,
     {6.35, -3.175, 6.35, -3.175, 0, -3.175}},
    {"BORDERX2",
     "Border (2x) ____  ____  .  ____  ____  .  ___",
     -1,
     88.9,
     {25.4, -12.7, 25.4, -12.7, 0, -12.7}},
    {"CENTER", "Center ____ _ ____ _ ____ _ ____ _ ____ _ ____", 5, 0, {}},
    {"CENTER2", "Center (.5x) ___ _ ___ _ ___ _ ___ _ ___ _ ___", -1, 28.575, {19.05, -3.175, 3.175, -3.175}},
    {"CENTERX2", "Center (2x) ________  __  ________  __  _____", -1, 101.6, {63.5, -12.7, 12.7, -12.7}},
    {"PHANTOM2", "Phantom line 2", 6, 0, {}},
    {"DASHDOT", "Dash dot __ . __ . __ . __ . __ . __ . __ . __", 4, 0, {}},
    {"DASHDOT2", "Dash dot (.5x) _._._._._._._._._._._._._._._.", -1, 12.7, {6.35, -3.175, 0, -3.175}},
    {"DASHDOTX2", "Dash dot (2x) ____  .  ____  .  ____  .  ___", -1, 50.8, {25.4, -12.7, 0, -12.7}},
    {"DASHED", "Dashed __ __ __ __ __ __ __ __ __ __ __ __ __ _", 2, 0, {}},
    {"DASHED2", "Dashed (.5x) _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _", 3, 0, {}},
    {"DASHEDX2", "Dashed (2x) ____  ____  ____  ____  ____  ___", -1, 38.1, {25.4, -12.7}},
    {"DIVIDE", "Divide ____ . . ____ . . ____ . . ____ . . ____", 7, 0, {}},
    {"DIVIDE2",
     "Divide (.5x) __..__..__..__..__..__..__..__.._",
     -1,
     15.875,
     {6.35, -3.175, 0, -3.175, 0, -3.175}},
    {"DIVIDEX2",
     "Divide (2x) ________  .  .  ________  .  .  _",
     -1,
     63.5,
     {25.4, -12.7, 0, -12.7, 0, -12.7}},
    {"DOT", "Dot . . . . . . . . . . . . . . . . . . . . . .", 1, 0, {}},
    {"DOT2", "Dot (.5x) .....................................", -1, 3.175, {0, -3.175}},
    {"DOTX2", "Dot (2x) .  .  .  .  .  .  .  .  .  .  .  .  .", -1, 12.7, {0, -12.7}},
};

// The element counts of the pattern rows by type.
constexpr int kPatternElements[9] = {2, 2, 2, 2, 4, 4, 6, 6, 8};

// The export's palette: the colour index palette with entry 7 black.
const std::array<uint32_t, 256>& DxfPalette() {
  // Built at the first call from a copy, so ColorIndexPalette itself keeps its entry 7.
  static const std::array<uint32_t, 256> palette = [] {
    std::array<uint32_t, 256> p = ColorIndexPalette;
    p[7] = 0;
    return p;
  }();
  return palette;
}

// The part of a path after its last '/'.
size_t NameStart(const std::string& path) {
  // "out/a.dxf" gives 4; a path without a slash gives 0.
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? 0 : slash + 1;
}

// Releases what SavePng has acquired on each of its return paths, including the one reached by
// longjmp. The PNG structures go before the stream they write to.
struct TPngFile {
  FILE* f = nullptr;
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~TPngFile() {
    if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
    if (f) std::fclose(f);
  }
};

// 0, or 1 when a row could not be made, 2 when the file failed. The file
// replaces an old one of its name only when it is complete.
int SavePng(const std::string& path, const TDxfBitmap& b, uint32_t ppmX, uint32_t ppmY) {
  // Three bytes per pixel. WriteDxfImage has already turned away sizes of zero or less.
  std::vector<uint8_t> row(size_t(b.width) * 3);
  TReplacingFile file(path);
  if (file.Open() != 0) return 2;
  TPngFile p;
  // The stream gets a descriptor of its own, so that fclose leaves the one held by TReplacingFile
  // open for Commit.
  const int fd = file.DuplicateFd();
  p.f = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
  if (!p.f) {
    // A failed fdopen does not take over the descriptor, so it is closed here.
    if (fd >= 0) ::close(fd);
    return 2;
  }
  // A failure is reported by the caller with the file's name, not on the
  // terminal by the library.
  p.png = png_create_write_struct(
      PNG_LIBPNG_VER_STRING, nullptr, [](png_structp png, png_const_charp) { png_longjmp(png, 1); },
      [](png_structp, png_const_charp) {});
  p.info = p.png ? png_create_info_struct(p.png) : nullptr;
  if (!p.info) return 2;
  // Changed after setjmp and read after longjmp; without volatile its value would be indeterminate
  // there.
  volatile int result = 0;
  // Errors inside libpng land here through the error handler above. Objects with destructors must
  // be created before this line, since a longjmp past them is undefined. A result still 0 means
  // that the library or the stream failed, which gives 2.
  if (setjmp(png_jmpbuf(p.png))) return result ? int(result) : 2;
  png_init_io(p.png, p.f);
  png_set_IHDR(p.png, p.info, png_uint_32(b.width), png_uint_32(b.height), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // A density of 0 means unknown, and the file then carries none.
  if (ppmX > 0 && ppmY > 0) png_set_pHYs(p.png, p.info, ppmX, ppmY, PNG_RESOLUTION_METER);
  png_write_info(p.png, p.info);
  for (int32_t y = 0; y < b.height; ++y) {
    if (!b.Row || !b.Row(y, row.data())) {
      // Set before png_error, which does not return: its handler jumps back to the setjmp, where
      // this 1 tells a missing row from a file error.
      result = 1;
      png_error(p.png, "row");
    }
    png_write_row(p.png, row.data());
  }
  png_write_end(p.png, nullptr);
  // Buffered data may fail only when it is flushed or closed, for instance on a full disk, so both
  // results count before Commit puts the file in place.
  const bool flushed = std::fflush(p.f) == 0 && !std::ferror(p.f);
  const bool closed = std::fclose(p.f) == 0;
  // Keeps the destructor from closing the stream a second time.
  p.f = nullptr;
  return flushed && closed && file.Commit() == 0 ? 0 : 2;
}

}  // namespace

// Compares by the sum of the squared channel differences, red being the low byte. Equal distances
// keep the lower index. Index 0 is left out because colour 0 means BYBLOCK in DXF. An exact match
// ends the search, so black stops at 7 at the latest.
int32_t NearestDxfColor(uint32_t rgb) {
  const auto& pal = DxfPalette();
  const int r = int(rgb & 0xFF), g = int((rgb >> 8) & 0xFF), b = int((rgb >> 16) & 0xFF);
  int32_t best = 1;
  int64_t bestDistance = INT64_MAX;
  for (int32_t i = 1; i <= 255; ++i) {
    const uint32_t c = pal[size_t(i)];
    const int dr = r - int(c & 0xFF), dg = g - int((c >> 8) & 0xFF), db = b - int((c >> 16) & 0xFF);
    const int64_t d = int64_t(dr) * dr + int64_t(dg) * dg + int64_t(db) * db;
    if (d == 0) return i;
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  return best;
}

// Rounds down to a listed weight: 27 gives 25, 300 gives 211 and a negative value gives 0.
int32_t DxfLineWeight(int32_t v) {
  if (v < kLineWeights[0]) return kLineWeights[0];
  for (size_t i = 1; i < std::size(kLineWeights); ++i)
    if (kLineWeights[i] > v) return kLineWeights[i - 1];
  return kLineWeights[std::size(kLineWeights) - 1];
}

std::string_view DxfLineTypeName(int lineType) {
  static constexpr std::string_view kNames[] = {"DOT",    "DOT",      "DASHED", "DASHED2",       "DASHDOT",
                                                "CENTER", "PHANTOM2", "DIVIDE", "ACAD_ISO14W100"};
  // The sign is ignored. INT32_MIN has no positive counterpart, so it is sent past the table by
  // hand and becomes BYLAYER like other numbers above 8.
  const int t = lineType == INT32_MIN ? 255 : std::abs(lineType);
  return t <= 8 ? kNames[t] : std::string_view("BYLAYER");
}

TDxfExport::TDxfExport() = default;
TDxfExport::~TDxfExport() = default;

std::string TDxfExport::ImageFileName(const std::string& output, int n) {
  const size_t start = NameStart(output);
  const size_t dot = output.find_last_of('.');
  // A dot in a directory name is no extension: "out.v1/plan" with 2 gives "out.v1/plan2.png", and
  // "out/a.dxf" gives "out/a2.png".
  const std::string stem = dot == std::string::npos || dot < start ? output : output.substr(0, dot);
  return stem + std::to_string(n) + ".png";
}

// In plotter units. The fallback l0_ is set by BeginDxfFile, which therefore computes it before it
// calls Tables.
double TDxfExport::PatternLength(int type) const {
  type = std::abs(type);
  if (!env.UseUserLineTypeLengths || type > 8) return l0_;
  return env.UserPatternLengths[size_t(type)];
}

// Scales a pen pattern to the given length. The first number of an entry is the pattern's total,
// the following 20 are its parts. With a total of 100 and a length of 400 units, a part of 50
// becomes 200 units, or 5 mm.
DL_LineTypeRow TDxfExport::ComputeDashPattern(std::string_view name, std::string_view description, int type,
                                              double length) const {
  DL_LineTypeRow row{std::string(name), std::string(description), 0, {}};
  type = std::min(std::abs(type), 8);
  const auto& entry = env.Patterns[size_t(type)];
  const double total = entry[0];
  double e[20] = {};
  double sum = 0;
  for (int i = 0; i < 20; ++i) {
    // An entry without a positive total gives zero elements instead of a division by zero.
    e[i] = total > 0 ? entry[size_t(i) + 1] * length / total : 0;
    sum += e[i];
  }
  row.length = sum * kMmPerPlotterUnit;
  // Parts alternate between dash and gap, starting with a dash; the odd ones are negated because
  // group 49 marks gaps by sign.
  for (int i = 0; i < kPatternElements[type]; ++i)
    row.elements.push_back(i % 2 == 0 ? e[i] * kMmPerPlotterUnit : -e[i] * kMmPerPlotterUnit);
  return row;
}

void TDxfExport::Tables(int language) {
  DL_WriterA& w = *w_;
  w.WriteSectionTables();
  dxf_.EmitViewportTable(w);
  // All rows are made before the first is written: the table starts with their count, and
  // EmitLineType finds the data of a record by name in this list.
  std::vector<DL_LineTypeRow> rows;
  rows.reserve(std::size(kLineTypeRows));
  for (const TLineTypeRow& r : kLineTypeRows) {
    if (r.type >= 0)
      rows.push_back(ComputeDashPattern(r.name, r.description, r.type, PatternLength(r.type)));
    else
      rows.push_back(DL_LineTypeRow{r.name, r.description, r.length, std::vector<double>(r.elements)});
  }
  w.WriteTableLineType(int32_t(rows.size()));
  for (const DL_LineTypeRow& r : rows) dxf_.EmitLineType(w, DL_LineTypeData{r.name, 0}, rows);
  w.WriteTableEnd();

  // Decides both the count and the records below, which must agree. A pen used only by comments
  // counts when comments are visible and its mark is exactly 1.
  const auto counted = [&](int p) {
    return (env.PenUsed && env.PenUsed[p]) ||
           (env.CommentsVisible && env.CommentPenUsed && env.CommentPenUsed[p] == 1);
  };
  // Layers "0" and "DEFPOINTS" are written in any case.
  int32_t count = 2;
  for (int p = 1; p <= 255; ++p) count += counted(p) ? 1 : 0;
  w.WriteTableLayer(count);
  // Without a used pen 0, layer "0" falls back to colour 7 and weight 0.
  const bool pen0 = env.PenUsed && env.PenUsed[0];
  dxf_.EmitLayer(w, DL_LayerData{"0", 0},
                 DL_Attributes("", pen0 ? OutputColour(env.PenTableColors[0]) : 7,
                               pen0 ? DxfLineWeight(env.PenWidths[0]) : 0, "CONTINUOUS"));
  // The negative colour is colour 7 on a layer that is switched off.
  dxf_.EmitLayer(w, DL_LayerData{"DEFPOINTS", 0}, DL_Attributes("", -7, 0, "CONTINUOUS"));
  for (int p = 1; p <= 255; ++p) {
    if (!counted(p)) continue;
    // The layer is named by the pen number, the name SetDxfAttributes gives to the entities of
    // that pen.
    dxf_.EmitLayer(w, DL_LayerData{std::to_string(p), 0},
                   DL_Attributes("", OutputColour(env.PenTableColors[p]), DxfLineWeight(env.PenWidths[p]),
                                 "CONTINUOUS"));
  }
  w.WriteTableEnd();
  dxf_.EmitStyleTable(w);
  dxf_.EmitViewTable(w);
  dxf_.EmitUcsTable(w);
  w.WriteTableAppId(1);
  w.WriteTableRecord(dxfAppIdRecord, 0x12);
  w.WriteString(2, "ACAD");
  w.WriteInt(70, 0);
  w.WriteTableEnd();
  dxf_.EmitDimStyleTable(w, 1.0, 1.0, 1.0, 1.0, 1.0);
  dxf_.EmitBlockRecords(w);
  w.WriteTableEnd();
  w.WriteSectionEnd();
  (void)language;
}

bool TDxfExport::BeginDxfFile(const std::string& path, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                              int language) {
  // A file still open from an earlier call is dropped here without being committed, so it does not
  // appear under its name.
  w_.reset();
  imageCount_ = 0;
  images_.clear();
  polylineState_ = 0;
  vertices_.clear();
  path_ = path;
  int error = 0;
  w_ = dxf_.OpenWriter(path, DL_Writer::kVersionAC1015, &error);
  if (!w_) {
    if (Report) Report(path + " : Can not create file ! (" + ErrorText(error ? error : EIO) + ")");
    return false;
  }
  // Converted to double first, so the differences cannot overflow int32.
  const double distance = std::hypot(double(env.P2x) - env.P1x, double(env.P2y) - env.P1y);
  // Four percent of the P1-P2 distance: 10000 units give 400. The rounded value sizes the
  // line-type rows, and the unrounded millimetres below (10) are the base of the line-type scale.
  l0_ = Nearest(Nearest(distance) * 0.04);
  l0mm_ = distance * 0.04 * kMmPerPlotterUnit;

  DL_WriterA& w = *w_;
  dxf_.EmitHeader(w, language);
  // EmitHeader has left its section open, so these variables still belong to the header. 4 stands
  // for millimetres.
  w.WriteString(9, "$INSUNITS");
  w.WriteInt(70, 4);
  w.WriteString(9, "$LIMMIN");
  w.WriteReal(10, x0 * kMmPerPlotterUnit);
  w.WriteReal(20, y0 * kMmPerPlotterUnit);
  w.WriteString(9, "$LIMMAX");
  w.WriteReal(10, x1 * kMmPerPlotterUnit);
  w.WriteReal(20, y1 * kMmPerPlotterUnit);
  w.WriteString(9, "$TEXTSTYLE");
  w.WriteString(7, "KANJI");
  w.WriteSectionEnd();

  w.WriteSection("CLASSES");
  w.WriteString(0, "CLASS");
  w.WriteString(1, "RASTERVARIABLES");
  w.WriteString(2, "AcDbRasterVariables");
  w.WriteString(3, "ISM");
  w.WriteInt(90, 0);
  w.WriteInt(280, 0);
  w.WriteInt(281, 0);
  w.WriteSectionEnd();

  Tables(language);

  w.WriteSectionBlocks();
  for (const char* name : {"*Model_Space", "*Paper_Space", "*Paper_Space0"}) {
    dxf_.EmitBlock(w, DL_BlockData{name, 0, 0, 0, 0});
    dxf_.EmitBlockEnd(w, name);
  }
  w.WriteSectionEnd();
  w.WriteSectionEntities();
  // The middle of the plot area becomes the origin of the coordinate mapping. The sum is taken in
  // 64 bits, as two int32 values could overflow.
  DeviceOriginX = int32_t((int64_t(x0) + x1) / 2);
  DeviceOriginY = int32_t((int64_t(y0) + y1) / 2);
  return true;
}

int TDxfExport::EndDxfFile() {
  if (!w_) return 0;
  // The last polyline is still pending and must be written while the ENTITIES section is open.
  FlushDxfPolyline();
  DL_WriterA& w = *w_;
  w.WriteSectionEnd();
  // Chains the images for EmitObjects, which takes a linked list. The records are owned by
  // images_, so they are cleared only after the file is finished. Writing i + 1 < size also copes
  // with an empty list.
  for (size_t i = 0; i + 1 < images_.size(); ++i) images_[i]->next = images_[i + 1].get();
  dxf_.EmitObjects(w, images_.empty() ? nullptr : images_.front().get());
  dxf_.EmitObjectsEnd(w);
  w.WriteEof();
  const int rc = w.Close();
  // From here on drawing calls are ignored, and a second EndDxfFile returns 0.
  w_.reset();
  images_.clear();
  vertices_.clear();
  if (rc != 0 && Report) Report(path_ + " : Can not create file ! (" + ErrorText(rc) + ")");
  return rc;
}

// The palette has no white (entry 7 is black): a white pen would become
// the light grey 255, which readers draw on white paper as nothing, where
// the output swaps it to black.
int32_t TDxfExport::OutputColour(uint32_t rgb) const {
  if (env.SwapSameAsBack && (rgb == env.BackColours[0] || rgb == env.BackColours[1])) return 7;
  return NearestDxfColor(rgb);
}

// Fills attr_ for one entity. Images go on layer "0", other entities on the layer of their pen. A
// colour equal to the pen table's is mostly left to the layer, whose record was written with that
// table colour; text is given its colour explicitly.
void TDxfExport::SetDxfAttributes(TEntityKind kind, int pen) {
  pen = std::clamp(pen, 0, 255);
  attr_ = DL_Attributes();
  attr_.SetLayer(kind == ekImage ? "0" : std::to_string(pen));
  const uint32_t current = env.PenColors ? env.PenColors[pen] : 0;
  const uint32_t table = env.PenTableColors ? env.PenTableColors[pen] : 0;
  int32_t colour = DL_Attributes::kByLayerColour;
  if (kind == ekImage) {
    colour = DL_Attributes::kByLayerColour;
  } else if (env.BlackPenOutput) {
    // Black output uses just colours 7 and 8. If the background pen's table colour is not 0, pen 0
    // gets 7 and the others 8; otherwise the two change places. A hatch is judged by its current
    // colour being 0 instead of by its pen number.
    const bool bg = env.PenTableColors && env.PenTableColors[env.BackgroundPen] != 0;
    const bool first = kind == ekHatch ? current == 0 : pen == 0;
    colour = first ? (bg ? 7 : 8) : (bg ? 8 : 7);
  } else if (kind == ekText) {
    colour = OutputColour(current);
  } else if (kind == ekHatch) {
    colour = current == table ? DL_Attributes::kByLayerColour : OutputColour(current);
  } else {
    // Pen 0 keeps an explicit colour even when it matches the table, since layer "0" has that
    // colour only if pen 0 was marked as used.
    colour = current == table && pen != 0 ? DL_Attributes::kByLayerColour : OutputColour(current);
  }
  attr_.SetColour(colour);
  // A width of -999 means that none is set. Otherwise 14 units at scale 1 are 0.35 mm, or 35.
  // Rounding comes before DxfLineWeight, which rounds down and would turn 34.999 into 30.
  // Polylines carry their width in their own record.
  if (kind == ekLine && std::trunc(env.CurrentPenWidth) != -999)
    attr_.SetLineWeight(
        DxfLineWeight(Nearest(env.CurrentPenWidth * kMmPerPlotterUnit * env.OutputScale * 100)));
  if (kind == ekLine || kind == ekPolyline) {
    const std::string_view type = DxfLineTypeName(env.CurrentLineType);
    attr_.SetLineType(std::string(type));
    // Solid lines and lines without a pattern length keep the scale 1: a
    // scale of 0 is no scale.
    double scale = 1.0;
    // The rows were computed for a pattern of l0mm_, so another length is expressed as a ratio: 5
    // mm against 10 mm gives 0.5. Differences up to 0.1 mm are ignored. With user lengths the rows
    // already have those lengths.
    if (!env.UseUserLineTypeLengths && l0mm_ > 0.1 && type != "BYLAYER" && env.CurrentPatternLength > 0) {
      const double p = env.CurrentPatternLength * kMmPerPlotterUnit * env.RenderExportScale;
      if (std::fabs(l0mm_ - p) > 0.1) scale = p / l0mm_;
    }
    attr_.SetLineTypeScale(scale);
  }
}

// Rounds to whole plotter units, so that the callers can compare points exactly and drop strokes
// of no length.
void TDxfExport::DevicePoint(double x, double y, int32_t& X, int32_t& Y) const {
  X = Nearest(x * env.DeviceUnitsPerMm + DeviceOriginX);
  Y = Nearest(y * env.DeviceUnitsPerMm + DeviceOriginY);
}

// Scale and offset come first, then the mirroring about zero, then the fit to the device and the
// origin. Nothing is rounded, unlike DevicePoint. Example: 100 at scale 1 with offset 20 is 80,
// mirrored -80; with fit 1, 40 units per millimetre and an origin of 4000 it is 800 units, or 20
// mm.
void TDxfExport::MapToDxfOutput(double x, double y, double scale, double offX, double offY, double& X,
                                double& Y) const {
  double u = x * scale - offX;
  if (env.ViewMirrored) u = -u;
  const double v = y * scale - offY;
  const double k = env.OutputFitFactor * env.DeviceUnitsPerMm;
  X = (u * k + DeviceOriginX) * kMmPerPlotterUnit * env.RenderExportScale;
  Y = (v * k + DeviceOriginY) * kMmPerPlotterUnit * env.RenderExportScale;
}

void TDxfExport::PlotDxfLine(int state, double x, double y) {
  if (!w_) return;
  SetDxfAttributes(ekLine, env.CurrentPen);
  int32_t X, Y;
  DevicePoint(x, y, X, Y);
  if (X == LastX && Y == LastY) return;
  // State 2 draws from the last point, other states only move there. INT32_MAX marks that no last
  // point is known.
  if (state == 2 && LastX != INT32_MAX) {
    const double k = kMmPerPlotterUnit * env.RenderExportScale;
    dxf_.EmitLine(*w_, LastX * k, LastY * k, 0, X * k, Y * k, 0, attr_);
  }
  LastX = X;
  LastY = Y;
}

double TDxfExport::PolylineWidth() const {
  // Divided by the units per millimetre: 14 units give 0.35, not 0.35000000000000003.
  return std::trunc(env.CurrentPenWidth) == -999 ? 0
                                                 : env.CurrentPenWidth / kPlotterUnitsPerMm * env.OutputScale;
}

// Fixes the attributes and the width for the whole polyline; EndPolylineOnChange compares later
// strokes with them. State 2 means that vertices are being collected.
void TDxfExport::StartDxfPolyline() {
  SetDxfAttributes(ekPolyline, env.CurrentPen);
  polylineWidth_ = PolylineWidth();
  vertices_.clear();
  polylineState_ = 2;
}

// A bulge describes the segment that starts at its vertex; 0 is a straight one.
void TDxfExport::AppendDxfVertex(double x, double y, double bulge) { vertices_.push_back({x, y, bulge}); }

void TDxfExport::FlushDxfPolyline() {
  if (w_ && polylineState_ == 2 && !vertices_.empty()) {
    // Flag 128 lets the line-type pattern run on across the vertices instead of starting anew at
    // each.
    dxf_.EmitPolyline(*w_, int32_t(vertices_.size()), polylineWidth_, 128, attr_);
    for (const auto& v : vertices_) dxf_.EmitVertex(*w_, v[0], v[1], 0, v[2]);
    dxf_.EmitPolylineEnd(*w_);
  }
  vertices_.clear();
  polylineState_ = 0;
}

namespace {
// The attributes an open polyline was started with differ from those of a
// new stroke.
bool SameStroke(const DL_Attributes& a, const DL_Attributes& b) {
  // The line weight is not compared, because SetDxfAttributes does not set it for polylines; the
  // caller compares their width.
  return a.Layer() == b.Layer() && a.Colour() == b.Colour() && a.LineTypeName() == b.LineTypeName() &&
         a.LineTypeScale() == b.LineTypeScale();
}
}  // namespace

// A pen, colour, width or line-type change ends the collected strokes
// under their own attributes.
void TDxfExport::EndPolylineOnChange() {
  if (polylineState_ != 2) return;
  const DL_Attributes open = attr_;
  // SetDxfAttributes can only write to attr_, so the attributes of the open polyline were saved
  // first.
  SetDxfAttributes(ekPolyline, env.CurrentPen);
  if (!SameStroke(open, attr_) || polylineWidth_ != PolylineWidth()) {
    const DL_Attributes next = attr_;
    // The flush writes with attr_, so the old attributes must be back in place before it.
    attr_ = open;
    FlushDxfPolyline();
    attr_ = next;
  } else {
    attr_ = open;
  }
}

void TDxfExport::PlotDxfPolyline(int state, double x, double y) {
  if (!w_) return;
  int32_t X, Y;
  DevicePoint(x, y, X, Y);
  // Only a drawn stroke to the same point is dropped; a move there still has to end the polyline.
  if (X == LastX && Y == LastY && state == 2) return;
  if (state != 2) {
    FlushDxfPolyline();
    polylineState_ = 1;
  } else {
    const double k = kMmPerPlotterUnit * env.RenderExportScale;
    EndPolylineOnChange();
    if (polylineState_ < 2) {
      StartDxfPolyline();
      // The new polyline starts at the last point and stays joined to what came before. Drawing A,
      // B, C with a pen change before C gives A-B and then B-C.
      if (LastX != INT32_MAX) AppendDxfVertex(LastX * k, LastY * k, 0);
    }
    AppendDxfVertex(X * k, Y * k, 0);
    polylineState_ = 2;
  }
  LastX = X;
  LastY = Y;
}

void TDxfExport::WriteDxfCircle(double cx, double cy, double r, double scale, double offX, double offY) {
  if (!w_) return;
  FlushDxfPolyline();
  SetDxfAttributes(ekLine, env.CurrentPen);
  double Cx, Cy, Ex, Ey;
  MapToDxfOutput(cx, cy, scale, offX, offY, Cx, Cy);
  // The radius is measured between two mapped points, so it takes up the same scale and fit as the
  // centre, and mirroring cannot make it negative.
  MapToDxfOutput(cx + r, cy, scale, offX, offY, Ex, Ey);
  dxf_.EmitCircle(*w_, Cx, Cy, 0, std::hypot(Ex - Cx, Ey - Cy), attr_);
}

// Computes the vertices and bulges of an arc. A bulge is the tangent of a quarter of the swept
// angle, positive for counterclockwise, so it grows without limit towards a full circle; a wide
// arc is therefore split in two.
TDxfArcSteps TDxfExport::ArcSteps(bool scaled, double fx, double fy, double cx, double cy, double r,
                                  double a1, double a2, double scale, double offX, double offY) const {
  TDxfArcSteps a;
  // Factors of opposite sign mirror the arc: a negative fy negates the angles, a negative fx takes
  // them from 180.
  if (scaled && fx != 0 && fy / fx < 0) {
    if (fx > 0) {
      a1 = -a1;
      a2 = -a2;
    } else {
      a1 = 180 - a1;
      a2 = 180 - a2;
    }
  }
  const double w1 = a1;  // the start angle in the world
  MapToDxfOutput(cx + r * Cos(a1), cy + r * Sin(a1), scale, offX, offY, a.p1x, a.p1y);
  MapToDxfOutput(cx + r * Cos(a2), cy + r * Sin(a2), scale, offX, offY, a.p2x, a.p2y);
  // The end points above used the angles before this step, since MapToDxfOutput mirrors by itself.
  // From here the angles only give the sweep and its direction.
  if (env.ViewMirrored) {
    a1 = 180 - a1;
    a2 = 180 - a2;
  }
  double d = std::fabs(a2 - a1);
  if (d > 360) d -= 360;
  a.big = d > 270;
  // For a full circle this is 89.975 instead of 90; less the 45 taken off below, 44.975 remains
  // for the second part.
  double q = std::min(d / 4, 89.975);
  if (!(a2 > a1) && q != 0) q = -q;
  a.mx = a.p1x, a.my = a.p1y;
  if (a.big) {
    // The first part is a half circle with bulge 1, the rest goes to the second. From 0 to 300
    // degrees the quarter is 75: the middle lies at 180, and the remaining 30 gives a bulge of
    // 0.577 for 120 degrees.
    const double h = q >= 0 ? 45 : -45;
    q -= h;
    // The middle point in the world: a mirrored view turns the other way.
    const double wm = w1 + (env.ViewMirrored ? -4 * h : 4 * h);
    MapToDxfOutput(cx + r * Cos(wm), cy + r * Sin(wm), scale, offX, offY, a.mx, a.my);
    a.b1 = std::tan(h * kPi / 180);
  }
  a.b = Sin(q) / Cos(q);
  // A single segment: 0 to 90 degrees gives a bulge of about 0.414.
  if (!a.big) a.b1 = a.b;
  return a;
}

void TDxfExport::WriteDxfArc(bool scaled, double fx, double fy, double cx, double cy, double r, double a1,
                             double a2, double scale, double offX, double offY) {
  if (!w_) return;
  const TDxfArcSteps a = ArcSteps(scaled, fx, fy, cx, cy, r, a1, a2, scale, offX, offY);
  const double p1x = a.p1x, p1y = a.p1y, p2x = a.p2x, p2y = a.p2y, mx = a.mx, my = a.my, b1 = a.b1, b = a.b;
  const bool big = a.big;
  EndPolylineOnChange();
  // Read after EndPolylineOnChange, which may have ended the polyline, and before StartDxfPolyline
  // sets the state to 2.
  const bool wasOpen = polylineState_ == 2;
  if (polylineState_ < 2) StartDxfPolyline();
  const double k = kMmPerPlotterUnit * env.RenderExportScale;
  // An arc that begins within 0.001 of the last point in both axes takes over the last vertex and
  // gives it the bulge, so no double vertex arises.
  if (wasOpen && !vertices_.empty() && LastX != INT32_MAX && std::fabs(LastX * k - p1x) <= 0.001 &&
      std::fabs(LastY * k - p1y) <= 0.001)
    vertices_.back() = {p1x, p1y, b1};
  else
    AppendDxfVertex(p1x, p1y, b1);
  if (big) AppendDxfVertex(mx, my, b);
  AppendDxfVertex(p2x, p2y, 0);
  polylineState_ = 2;
  // Converted back to plotter units, so that a following stroke continues from the end of the arc.
  LastX = Nearest(p2x / kMmPerPlotterUnit / env.RenderExportScale);
  LastY = Nearest(p2y / kMmPerPlotterUnit / env.RenderExportScale);
}

void TDxfExport::WriteDxfText(int pen, const txtdatatyp& label, uint8_t charset, int method) {
  if (!w_) return;
  FlushDxfPolyline();
  if (label.text.empty()) return;
  // A negative width means text running backwards, and a mirrored view reverses that.
  const bool backwards = env.ViewMirrored ? label.width > 0 : label.width < 0;
  SetDxfAttributes(ekText, pen);
  DL_TextData t;
  t.text = label.text;
  // In DXF a caret introduces a control character, and a caret with a space stands for the caret
  // itself.
  if (method == 1 && t.text == "^") t.text = "^ ";
  int64_t n = int64_t(t.text.size());
  // The byte count becomes a character count: other methods than 1 take two bytes per character,
  // so 6 bytes are 3 characters. Text that proves to be single-byte is moved from method 4 to 1.
  // At least one character is assumed.
  if (method == 4 && label.fontNumber != 255 && IsSingleByteOnly(label.text, charset)) method = 1;
  if (method != 1) n /= 2;
  if (n == 0) n = 1;
  const double spacing = label.extraSpace;
  // The spacing after the last character is taken off again: 3 characters of width 80 with spacing
  // 20 give 280 units, or 7 mm.
  double length =
      (std::fabs(label.width + spacing) * double(n) - spacing) * kMmPerPlotterUnit * env.RenderExportScale;
  if (backwards) length = -length;
  double rotation = label.direction;
  if (rotation < 0) rotation += 360;
  // Mirroring turns 30 degrees into 330.
  if (env.ViewMirrored) {
    rotation = -rotation;
    if (rotation < 0) rotation += 360;
  }
  t.ipx = label.x;
  t.ipy = label.y;
  t.apx = label.x + length * Cos(rotation);
  t.apy = label.y + length * Sin(rotation);
  t.height = label.height * kMmPerPlotterUnit * env.RenderExportScale;
  t.xScaleFactor = 1;
  // 2 is backwards and 4 upside down, as in group 71.
  t.textGenerationFlags = (backwards ? 2 : 0) + (label.height < 0 ? 4 : 0);
  // Fit alignment: the text is stretched between the insertion point and the alignment point
  // computed above.
  t.hJustification = 5;
  t.vJustification = 0;
  t.style = charset == 134   ? "ChineseGB2312"
            : charset == 136 ? "ChineseBig5"
            : charset == 129 ? "HANGEUL"
                             : "KANJI2";
  t.angle = rotation;
  t.obliqueAngle = label.slant;
  dxf_.EmitText(*w_, t, attr_);
}

void TDxfExport::BeginDxfHatch(int pen, int fillKind, int loops) {
  if (!w_) return;
  FlushDxfPolyline();
  SetDxfAttributes(ekHatch, pen);
  hatch_ = DL_HatchData();
  // Kinds 3 and 4 are line hatches, the rest solid fills. hatch_ keeps this choice until
  // EndDxfHatch writes the pattern. The number of loops is written now, so exactly that many must
  // follow.
  hatch_.solid = fillKind != 3 && fillKind != 4;
  hatch_.pattern = hatch_.solid ? "SOLID" : "ANSI31";
  hatch_.numLoops = loops;
  dxf_.EmitHatch(*w_, hatch_, attr_);
}

void TDxfExport::BeginDxfHatchLoop(bool outer, int edges) {
  if (w_) dxf_.EmitHatchLoop(*w_, outer ? 16 : 1, edges);
}

void TDxfExport::WriteDxfHatchLineEdge(double x1, double y1, double x2, double y2, double scale, double offX,
                                       double offY) {
  if (!w_) return;
  DL_HatchEdgeData e;
  e.type = 1;
  MapToDxfOutput(x1, y1, scale, offX, offY, e.x1, e.y1);
  MapToDxfOutput(x2, y2, scale, offX, offY, e.x2, e.y2);
  dxf_.EmitHatchEdge(*w_, e);
}

void TDxfExport::WriteDxfHatchArcEdge(bool ccw, double cx, double cy, double r, double a1, double a2,
                                      double scale, double offX, double offY) {
  if (!w_) return;
  DL_HatchEdgeData e;
  e.type = 2;
  MapToDxfOutput(cx, cy, scale, offX, offY, e.cx, e.cy);
  e.radius = r * kMmPerPlotterUnit * env.RenderExportScale;
  e.angle1 = a1;
  e.angle2 = a2;
  e.ccw = ccw;
  dxf_.EmitHatchEdge(*w_, e);
}

void TDxfExport::EndDxfHatchLoop() {
  if (w_) dxf_.EmitHatchLoopEnd(*w_);
}

void TDxfExport::EndDxfHatch(int32_t spacing, int fillKind, double angle) {
  if (!w_) return;
  hatch_.angle = 0;
  hatch_.scale = 1.0;
  hatch_.doubleFlag = fillKind == 4;
  hatch_.lineAngle = angle;
  hatch_.baseX = hatch_.baseY = 0;
  // The step from one hatch line to the next is perpendicular to the lines: 80 units at 45 degrees
  // are 2 mm, giving about (-1.414, 1.414).
  hatch_.offsetX = -Sin(angle) * spacing * kMmPerPlotterUnit;
  hatch_.offsetY = Cos(angle) * spacing * kMmPerPlotterUnit;
  dxf_.EmitHatchPattern(*w_, hatch_);
}

void TDxfExport::WriteDxfImage(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const TDxfBitmap& bitmap) {
  if (!w_) return;
  FlushDxfPolyline();
  SetDxfAttributes(ekImage, 0);
  // Numbered from 1 within the file, and counted even when the bitmap is not saved afterwards.
  const std::string file = ImageFileName(path_, ++imageCount_);
  const double w = std::fabs(double(x2) - x1) * kMmPerPlotterUnit,
               h = std::fabs(double(y1) - y2) * kMmPerPlotterUnit;
  auto image = std::make_unique<DL_ImageData>();
  // Stored without its directory, so the drawing and its pictures can be moved together.
  image->file = file.substr(NameStart(file));
  image->ipx = x1 * kMmPerPlotterUnit;
  image->ipy = y1 * kMmPerPlotterUnit;
  // The size of one pixel in millimetres: 200 mm over 1000 pixels is 0.2.
  image->ux = bitmap.width > 0 ? w / bitmap.width : 0;
  image->uy = 0;
  image->vx = 0;
  image->vy = bitmap.height > 0 ? h / bitmap.height : 0;
  image->width = bitmap.width;
  image->height = bitmap.height;
  // The handle links the entity to its IMAGEDEF, which EndDxfFile writes later from this same
  // record.
  image->defHandle = dxf_.EmitImage(*w_, *image, attr_);
  images_.push_back(std::move(image));
  // The product is formed in 64 bits, as it could overflow int32. The IMAGE entity has already
  // been written at this point, so only the picture file is left out.
  if (bitmap.width <= 0 || bitmap.height <= 0 || int64_t(bitmap.width) * bitmap.height > 300'000'000) {
    if (Report) Report("Out of resources. Get down Resolution !");
    return;
  }
  // 1000 pixels on 200 mm are 127 dots per inch, which below become 5000 per metre.
  const double dpiX = w > 0 ? RoundEven(bitmap.width / (w / 25.4)) : 0;
  const double dpiY = h > 0 ? RoundEven(bitmap.height / (h / 25.4)) : 0;
  uint32_t ppmX = 0, ppmY = 0;
  // An unusable density is reported, but the picture is still saved, without a density.
  if (dpiX <= 0 || dpiY <= 0 || dpiX > 1e7 || dpiY > 1e7) {
    if (Report) Report("SetDpi Error !");
  } else {
    ppmX = uint32_t(std::lround(dpiX / 0.0254));
    ppmY = uint32_t(std::lround(dpiY / 0.0254));
  }
  const int rc = SavePng(file, bitmap, ppmX, ppmY);
  if (rc != 0) {
    if (Report)
      Report(rc == 1 ? "Out of resources. Get down Resolution !" : "Png File Save Error ! (" + file + ")");
  }
}

}  // namespace kv
