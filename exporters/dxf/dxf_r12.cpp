/*
 * Writes a drawing as R12 DXF text. Header, tables and blocks go straight to `out_`, while
 * entities collect in the nameless `ents_`, because BLOCKS must stand before ENTITIES although
 * both arise during the same run; EndDxfFile then appends the entities to the output. `target_` is
 * 0 inside a block and 2 for entities, and an open polyline must be ended before it changes. The
 * settings, the last point and the arc geometry come from `s_`. The first write error stays in
 * `OutputErrorCode` until the next BeginDxfFile and stops the output from being committed.
 */
#include "exporters/dxf/dxf_r12.h"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include "model/numeric.h"
#include "platform/file_util.h"
#include "program/color_index.h"

namespace kv {

namespace {

// Plotter coordinates become whole numbers here, so the comparisons with LastX and LastY can be
// exact.
int32_t Nearest(double v) { return RoundClamp(RoundEven(v), INT32_MIN, INT32_MAX); }

// One group: the code right-aligned in three characters, then the value;
// every line ends with CR LF.
void Group(FILE* f, int code, const char* value) { std::fprintf(f, "%3d\r\n%s\r\n", code, value); }
void Group(FILE* f, int code, const std::string& value) { Group(f, code, value.c_str()); }
// Pads the value to six columns; longer values are written in full.
void Int(FILE* f, int code, int64_t v) {
  std::fprintf(f, "%3d\r\n%6lld\r\n", code, static_cast<long long>(v));
}
// No padding, because layer names are text: pen 5 must read "5" both in the LAYER table and in
// group 8 of its entities.
void Plain(FILE* f, int code, int64_t v) {
  std::fprintf(f, "%3d\r\n%lld\r\n", code, static_cast<long long>(v));
}
void Real(FILE* f, int code, double v) { std::fprintf(f, "%3d\r\n%.4f\r\n", code, v); }
void Width(FILE* f, int code, double v) { std::fprintf(f, "%3d\r\n%6.2f\r\n", code, v); }
// Group 42 belongs to the vertex written just before it and bends the segment to the next vertex,
// so call this between two Vertex calls. Small bulges get 16 decimals, since they carry the arc's
// precision.
void Bulge(FILE* f, double b) {
  if (std::fabs(b) < 1)
    std::fprintf(f, "%3d\r\n%18.16f\r\n", 42, b);
  else
    std::fprintf(f, "%3d\r\n%18.13f\r\n", 42, b);
}

const char* const kCodePages[] = {"ANSI_932", "ANSI_1252", "ANSI_949", "ANSI_936", "ANSI_950"};

// `elements` is written as group 73, while the group 49 rows come from ComputeDashPattern; the two
// counts must agree.
struct TR12LineType {
  const char* name;
  const char* description;
  int elements;
};
// Indexed by line type 0..8, in step with UserPatternLengths and ComputeDashPattern; entry 0 is
// the solid line.
const TR12LineType kLineTypes[] = {
    {"CONTINUOUS", "Solid line", 0},      {"DOT", "Dot line", 2},
    {"DASHED", "Dashed line", 2},         {"DASHED2", "Dashed line 2", 2},
    {"DASHDOT", "Dashed Dot line", 4},    {"CENTER", "Center line", 4},
    {"PHANTOM2", "Phantom line 2", 6},    {"DIVIDE", "Divide line", 6},
    {"ACAD_ISO14W100", "Divide line", 8},
};

// Indexed by the absolute line type of a polyline. Types 0 and 1 both give DOT, and each name must
// also stand in kLineTypes, or the entity would refer to a missing LTYPE row.
const char* const kPolylineTypes[] = {"DOT",    "DOT",      "DASHED", "DASHED2",       "DASHDOT",
                                      "CENTER", "PHANTOM2", "DIVIDE", "ACAD_ISO14W100"};

struct TR12Style {
  const char* name;
  const char* height;
  const char* font;
  const char* bigFont;
};
// WriteDxfText and $TEXTSTYLE refer to these names, and Tables writes their number as a literal 5.
const TR12Style kStyles[] = {
    {"STANDARD", "0.2", "txt", ""},
    {"KANJI", "1.0", "", "BIGFONT"},
    {"ChineseBig5", "1.0", "", "CHINESET.SHX"},
    {"ChineseGB2312", "1.0", "", "gbcbig.shx"},
    {"HANGEUL", "1.0", "", "whtgtxt.shx"},
};

}  // namespace

// An export destroyed before EndDxfFile is thrown away, not committed.
TDxfR12Export::~TDxfR12Export() { CloseAll(false); }

// Keeps only the first error. A stream's error flag stays set, so one call after a run of groups
// is enough; EIO stands in when errno is zero.
void TDxfR12Export::Result(FILE* f) {
  if (f && std::ferror(f) && OutputErrorCode == 0) OutputErrorCode = errno ? errno : EIO;
}

void TDxfR12Export::CloseAll(bool keepOutput) {
  if (ents_) std::fclose(ents_);
  ents_ = nullptr;
  if (out_) std::fclose(out_);
  out_ = nullptr;
  if (file_ && !keepOutput) file_->Abort();
  file_.reset();
  path_.clear();
}

bool TDxfR12Export::BeginDxfFile(const std::string& path, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                                 int language) {
  CloseAll(true);
  OutputErrorCode = 0;
  const TDxfEnv& e = s_.env;
  file_ = std::make_unique<TReplacingFile>(path);
  int error = file_->Open();
  if (error == 0) {
    // `out_` gets its own descriptor, so closing the stream leaves the one in `file_` alone for
    // Commit or Abort.
    const int fd = file_->DuplicateFd();
    out_ = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
    if (!out_) {
      // errno is taken before close, which may change it. A failed fdopen leaves the descriptor to
      // be closed here.
      error = errno ? errno : EIO;
      if (fd >= 0) ::close(fd);
    }
  }
  if (!out_) {
    OutputErrorCode = error ? error : EIO;
    file_->Abort();
    file_.reset();
    if (Report) Report(path + " : Can not create file ! (" + ErrorText(OutputErrorCode) + ")");
    return false;
  }
  path_ = path;
  imagesLeftOut_ = 0;
  // The default pattern length is 4 % of the P1-P2 distance, kept in whole plotter units and in
  // millimetres. With P1 at 0,0 and P2 at 3000,4000 the distance is 5000, so l0_ is 200 and l0mm_
  // is 5.0.
  const double distance = std::hypot(double(e.P2x) - e.P1x, double(e.P2y) - e.P1y);
  l0_ = Nearest(Nearest(distance) * 0.04);
  l0mm_ = distance * 0.04 * kMmPerPlotterUnit;
  Header(x0, y0, x1, y1, language);
  if (OutputErrorCode == 0) Tables();
  if (OutputErrorCode == 0) {
    fillBlocks_ = lineBlocks_ = 0;
    // Without a TempFolder the output's own folder is used: "out/plot.dxf" gives "out", a bare
    // "plot.dxf" gives ".".
    std::string dir = TempFolder;
    if (dir.empty()) {
      const size_t slash = path.find_last_of('/');
      dir = slash == std::string::npos ? "." : path.substr(0, slash);
    }
    // The entities are read back through the open file: a file without a
    // name, which a run killed while it writes leaves nowhere.
    const int fd = OpenUnnamedFile(dir);
    ents_ = fd >= 0 ? ::fdopen(fd, "w+b") : nullptr;
    if (!ents_) {
      OutputErrorCode = errno ? errno : EIO;
      if (fd >= 0) ::close(fd);
      if (Report) Report(dir + " : Can not create file ! (" + ErrorText(OutputErrorCode) + ")");
      CloseAll(false);
      return false;
    }
    Group(ents_, 0, "SECTION");
    Group(ents_, 2, "ENTITIES");
    Result(ents_);
  }
  // Device points are measured from the middle of the window; the sum is made in 64 bits because
  // two large coordinates could overflow 32.
  s_.DeviceOriginX = int32_t((int64_t(x0) + x1) / 2);
  s_.DeviceOriginY = int32_t((int64_t(y0) + y1) / 2);
  target_ = 2;
  polylineState_ = 0;
  return true;
}

void TDxfR12Export::Header(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int language) {
  FILE* f = out_;
  Group(f, 0, "SECTION");
  Group(f, 2, "HEADER");
  Group(f, 9, "$DWGCODEPAGE");
  // A language outside 0..4 falls back to the first code page.
  Group(f, 3, kCodePages[language >= 0 && language <= 4 ? language : 0]);
  Group(f, 9, "$LIMMIN");
  Real(f, 10, x0 * kMmPerPlotterUnit);
  Real(f, 20, y0 * kMmPerPlotterUnit);
  Group(f, 9, "$LIMMAX");
  Real(f, 10, x1 * kMmPerPlotterUnit);
  Real(f, 20, y1 * kMmPerPlotterUnit);
  Group(f, 9, "$TEXTSTYLE");
  Group(f, 7, "KANJI");
  Group(f, 0, "ENDSEC");
  Result(f);
}

void TDxfR12Export::Tables() {
  FILE* f = out_;
  const TDxfEnv& e = s_.env;
  Group(f, 0, "SECTION");
  Group(f, 2, "TABLES");
  Group(f, 0, "TABLE");
  Group(f, 2, "LTYPE");
  Int(f, 70, 9);
  for (int t = 0; t < 9; ++t) {
    const TR12LineType& r = kLineTypes[t];
    Group(f, 0, "LTYPE");
    Group(f, 2, r.name);
    Int(f, 70, 64);
    Group(f, 3, r.description);
    Int(f, 72, 65);
    Int(f, 73, r.elements);
    // The solid row has no dash elements, so it skips ComputeDashPattern and writes no group 49.
    if (t == 0) {
      Group(f, 40, "0.0");
      continue;
    }
    const double length = e.UseUserLineTypeLengths ? e.UserPatternLengths[size_t(t)] : l0_;
    const DL_LineTypeRow row = s_.ComputeDashPattern(r.name, r.description, t, length);
    Real(f, 40, row.length);
    for (double v : row.elements) Real(f, 49, v);
  }
  Group(f, 0, "ENDTAB");
  Result(f);
  if (OutputErrorCode) return;

  // One test serves both the count and the rows below, which keeps group 70 equal to the pen
  // layers really written.
  const auto counted = [&](int p) {
    return (e.PenUsed && e.PenUsed[p]) || (e.CommentsVisible && e.CommentPenUsed && e.CommentPenUsed[p] == 1);
  };
  // Starts at 2 for the fixed layers "0" and DEFPOINTS; with pens 1 and 3 in use the total is 4.
  int32_t count = 2;
  for (int p = 1; p <= 255; ++p) count += counted(p) ? 1 : 0;
  Group(f, 0, "TABLE");
  Group(f, 2, "LAYER");
  Int(f, 70, count);
  const bool pen0 = e.PenUsed && e.PenUsed[0];
  Group(f, 0, "LAYER");
  Group(f, 2, "0");
  Int(f, 70, 64);
  Int(f, 62, pen0 ? NearestColorIndex(e.PenTableColors[0]) : 7);
  Group(f, 6, "CONTINUOUS");
  Group(f, 0, "LAYER");
  Group(f, 2, "DEFPOINTS");
  Int(f, 70, 64);
  // In DXF a negative colour means that the layer is switched off.
  Int(f, 62, -7);
  Group(f, 6, "CONTINUOUS");
  Result(f);
  if (OutputErrorCode) return;
  for (int p = 1; p <= 255; ++p) {
    if (!counted(p)) continue;
    Group(f, 0, "LAYER");
    Plain(f, 2, p);
    Int(f, 70, 64);
    // The layer takes the pen table's colour, not the page's current one; Colour relies on this
    // when it leaves group 62 out.
    Int(f, 62, NearestColorIndex(e.PenTableColors[p]));
    Group(f, 6, "CONTINUOUS");
    Result(f);
    if (OutputErrorCode) return;
  }
  Group(f, 0, "ENDTAB");

  Group(f, 0, "TABLE");
  Group(f, 2, "STYLE");
  Int(f, 70, 5);
  for (const TR12Style& st : kStyles) {
    Group(f, 0, "STYLE");
    Group(f, 2, st.name);
    Int(f, 70, 64);
    Group(f, 40, "0.0");
    Group(f, 41, "1.0");
    Group(f, 50, "0.0");
    Int(f, 71, 0);
    Group(f, 42, st.height);
    Group(f, 3, st.font);
    Group(f, 4, st.bigFont);
  }
  Group(f, 0, "ENDTAB");
  Group(f, 0, "ENDSEC");
  Result(f);
}

// Group 62 by the pen's colour; monochrome output by the background.
void TDxfR12Export::Colour(FILE* f, int pen, bool text) {
  const TDxfEnv& e = s_.env;
  // Keeps the index within the 256 entries of the pen tables.
  const size_t p = size_t(pen & 0xFF);
  // On a black background pen 0 gets 8 and the other pens 7; on any other background the two are
  // exchanged.
  if (e.BlackPenOutput) {
    const bool black = e.PenTableColors[e.BackgroundPen] == 0;
    Plain(f, 62, p == 0 ? (black ? 8 : 7) : (black ? 7 : 8));
    return;
  }
  // An entity without group 62 takes its layer's colour, so equal colours need no group. Pen 0 is
  // excepted because layer "0" may carry 7 instead of the pen's colour.
  if (!text && p != 0 && e.PenColors[p] == e.PenTableColors[p]) return;
  Int(f, 62, NearestColorIndex(e.PenColors[p]));
}

// Opens a POLYLINE in the target file. Only vertices and bulges may follow until EndPolyline
// writes SEQEND.
void TDxfR12Export::PolylineHeader(FILE* f) {
  const TDxfEnv& e = s_.env;
  Group(f, 0, "POLYLINE");
  Plain(f, 8, e.CurrentPen);
  // Solid is 255, so it gets no group 6 and falls back to the layer's CONTINUOUS. A negative type
  // uses the same name as its positive one.
  const int type = std::abs(e.CurrentLineType);
  if (type <= 8) {
    Group(f, 6, kPolylineTypes[type]);
    const double p = e.CurrentPatternLength * kMmPerPlotterUnit * e.RenderExportScale;
    // Scales the table's pattern to the current length: 400 units at export scale 1 are 10 mm,
    // which over an l0mm_ of 5 gives 2.0. Differences up to 0.1 mm are ignored, user lengths are
    // already in the table, and a zero l0mm_ must not divide.
    if (!e.UseUserLineTypeLengths && std::fabs(l0mm_ - p) > 0.1 && l0mm_ != 0) Real(f, 48, p / l0mm_);
  }
  Colour(f, e.CurrentPen, false);
  Int(f, 66, 1);
  Group(f, 10, "0.0");
  Group(f, 20, "0.0");
  // The by-layer marker -999.9 truncates to -999 and gives width 0; a pen of 14 units at output
  // scale 1 gives 0.35 mm.
  const double w =
      std::trunc(e.CurrentPenWidth) == -999 ? 0 : e.CurrentPenWidth * kMmPerPlotterUnit * e.OutputScale;
  Width(f, 40, w);
  Width(f, 41, w);
  // Flag 128 lets the dash pattern run on across vertices instead of restarting at each one;
  // negative line types do not get it.
  if (e.LineTypeActive && e.CurrentLineType > 0) Int(f, 70, 128);
}

void TDxfR12Export::Vertex(FILE* f, double x, double y) {
  Group(f, 0, "VERTEX");
  Plain(f, 8, s_.env.CurrentPen);
  Real(f, 10, x);
  Real(f, 20, y);
}

// State 0 is no polyline, 1 a move whose header is still unwritten, 2 a header already written.
// Only state 2 needs a SEQEND, and it must go to the file that holds the header.
void TDxfR12Export::EndPolyline() {
  if (polylineState_ == 2 && out_) {
    Group(Target(), 0, "SEQEND");
    Result(Target());
  }
  polylineState_ = 0;
}

void TDxfR12Export::PlotDxfLine(int state, double x, double y) {
  if (!out_) return;
  // Millimetres about the middle become plotter units: at 40 units per millimetre and an origin of
  // 8000, x = 10 gives 8400.
  int32_t X = Nearest(x * s_.env.DeviceUnitsPerMm + s_.DeviceOriginX);
  int32_t Y = Nearest(y * s_.env.DeviceUnitsPerMm + s_.DeviceOriginY);
  // Points that round to the last one are dropped, so no LINE of zero length is written.
  if (X == s_.LastX && Y == s_.LastY) return;
  if (state == 2 && s_.LastX != INT32_MAX) {
    // An arc of the block's edges leaves its polyline open: a LINE may
    // not come between its vertices.
    EndPolyline();
    const double k = kMmPerPlotterUnit * s_.env.RenderExportScale;
    FILE* f = Target();
    Group(f, 0, "LINE");
    Plain(f, 8, s_.env.CurrentPen);
    Colour(f, s_.env.CurrentPen, false);
    Real(f, 10, s_.LastX * k);
    Real(f, 20, s_.LastY * k);
    Real(f, 11, X * k);
    Real(f, 21, Y * k);
    Result(f);
  }
  s_.LastX = X;
  s_.LastY = Y;
}

void TDxfR12Export::PlotDxfPolyline(int state, double x, double y) {
  if (!out_) return;
  const int32_t X = Nearest(x * s_.env.DeviceUnitsPerMm + s_.DeviceOriginX);
  const int32_t Y = Nearest(y * s_.env.DeviceUnitsPerMm + s_.DeviceOriginY);
  // Only a repeated draw is dropped; a move to the same point must still end the polyline.
  if (X == s_.LastX && Y == s_.LastY && state == 2) return;
  if (state != 2) {
    EndPolyline();
    polylineState_ = 1;
  } else {
    const double k = kMmPerPlotterUnit * s_.env.RenderExportScale;
    FILE* f = Target();
    // The header waits for the first draw, so a move with nothing drawn after it leaves no empty
    // POLYLINE. The last point becomes the first vertex.
    if (polylineState_ < 2) {
      PolylineHeader(f);
      if (s_.LastX != INT32_MAX) Vertex(f, s_.LastX * k, s_.LastY * k);
    }
    Vertex(f, X * k, Y * k);
    Result(f);
    polylineState_ = 2;
  }
  s_.LastX = X;
  s_.LastY = Y;
}

// Two half circles, from the right end to the left and back. A bulge is the tangent of a quarter
// of the swept angle, so 180 degrees gives 1. The last point is left as it was.
void TDxfR12Export::WriteDxfCircle(double cx, double cy, double r, double scale, double offX, double offY) {
  if (!out_) return;
  EndPolyline();
  double ax, ay, bx, by;
  s_.MapToDxfOutput(cx - r, cy, scale, offX, offY, ax, ay);
  s_.MapToDxfOutput(cx + r, cy, scale, offX, offY, bx, by);
  FILE* f = Target();
  PolylineHeader(f);
  Vertex(f, bx, by);
  Bulge(f, 1.0);
  Vertex(f, ax, ay);
  Bulge(f, 1.0);
  Vertex(f, bx, by);
  // Marks the polyline as open so that EndPolyline writes its SEQEND.
  polylineState_ = 2;
  EndPolyline();
  Result(f);
}

// Adds the arc to an open polyline or starts one, and leaves it open so that later edges can join.
// A following move, or any entity that calls EndPolyline, closes it.
void TDxfR12Export::WriteDxfArc(bool scaled, double fx, double fy, double cx, double cy, double r, double a1,
                                double a2, double scale, double offX, double offY) {
  if (!out_) return;
  const TDxfArcSteps a = s_.ArcSteps(scaled, fx, fy, cx, cy, r, a1, a2, scale, offX, offY);
  FILE* f = Target();
  const bool wasOpen = polylineState_ == 2;
  if (!wasOpen) PolylineHeader(f);
  const double k = kMmPerPlotterUnit * s_.env.RenderExportScale;
  // A start within 0.001 mm of the last point reuses that vertex. Otherwise the arc's start is
  // added, which in an open polyline draws a straight segment up to it.
  const bool continues = wasOpen && s_.LastX != INT32_MAX && std::fabs(s_.LastX * k - a.p1x) <= 0.001 &&
                         std::fabs(s_.LastY * k - a.p1y) <= 0.001;
  if (!continues) Vertex(f, a.p1x, a.p1y);
  // An arc drawn in two parts gets an extra vertex at its middle, with b1 bending the first part
  // and b the last.
  if (a.big) {
    Bulge(f, a.b1);
    Vertex(f, a.mx, a.my);
  }
  Bulge(f, a.b);
  Vertex(f, a.p2x, a.p2y);
  polylineState_ = 2;
  // Back to plotter units, undoing the export scale, so that the next edge continues from the
  // arc's end.
  s_.LastX = Nearest(a.p2x / kMmPerPlotterUnit / s_.env.RenderExportScale);
  s_.LastY = Nearest(a.p2y / kMmPerPlotterUnit / s_.env.RenderExportScale);
  Result(f);
}

void TDxfR12Export::WriteDxfText(int pen, const txtdatatyp& label, uint8_t charset, int method) {
  if (!out_) return;
  const TDxfEnv& e = s_.env;
  const bool backwards = e.ViewMirrored ? label.width > 0 : label.width < 0;
  EndPolyline();
  FILE* f = ents_;
  Group(f, 0, "TEXT");
  Plain(f, 8, pen);
  Colour(f, pen, true);
  Real(f, 10, label.x);
  Real(f, 20, label.y);
  Real(f, 40, label.height * kMmPerPlotterUnit * e.RenderExportScale);
  Group(f, 1, label.text);
  // Brings the direction to 0..360 and reverses it in a mirrored view: -30 becomes 330, and a
  // mirrored 30 also becomes 330. A direction of 0 writes no group.
  if (label.direction != 0) {
    double angle = label.direction;
    if (angle < 0) angle += 360;
    if (e.ViewMirrored) {
      angle = -angle;
      if (angle < 0) angle += 360;
    }
    Real(f, 50, angle);
  }
  // Group 41 is the width factor, left out when advance and height are equal. An advance of 120 at
  // height 200 gives 0.6 for method 1 and 0.492 for the others.
  const double advance = std::fabs(label.width + label.extraSpace);
  if (advance != label.height && label.height != 0)
    Real(f, 41, advance / label.height * (method == 1 ? 1.0 : 0.82));
  if (label.slant != 0) Real(f, 51, label.slant);
  if (method != 1)
    Group(f, 7,
          charset == 134   ? "ChineseGB2312"
          : charset == 136 ? "ChineseBig5"
          : charset == 129 ? "HANGEUL"
                           : "KANJI");
  // Value 2 in group 71 makes the text run backwards, mirrored in X.
  if (backwards) std::fputs("  71\r\n     2\r\n", f);
  Result(f);
}

void TDxfR12Export::StartBlocks() {
  EndPolyline();
  // The section opens with the first block, so this must run before either counter is raised.
  if (fillBlocks_ == 0 && lineBlocks_ == 0) {
    Group(out_, 0, "SECTION");
    Group(out_, 2, "BLOCKS");
    Result(out_);
  }
}

void TDxfR12Export::EndBlocks() {
  EndPolyline();
  // Without blocks no section was opened, so there is none to close.
  if (fillBlocks_ > 0 || lineBlocks_ > 0) {
    Group(out_, 0, "ENDSEC");
    Result(out_);
  }
}

void TDxfR12Export::BeginDxfR12Block(int pen, bool fill) {
  if (!out_) return;
  // Ends the polyline while the old target is still set; its SEQEND would otherwise land in the
  // block.
  EndPolyline();
  target_ = 0;
  StartBlocks();
  Group(out_, 0, "BLOCK");
  Plain(out_, 8, pen);
  // Fills and lines are numbered separately, giving "*X1", "*X2" and "LINE1", "LINE2".
  if (fill) {
    ++fillBlocks_;
    Group(out_, 2, "*X" + std::to_string(fillBlocks_));
    Int(out_, 70, 65);
  } else {
    ++lineBlocks_;
    Group(out_, 2, "LINE" + std::to_string(lineBlocks_));
    Int(out_, 70, 64);
  }
  Group(out_, 10, "0.0");
  Group(out_, 20, "0.0");
  Result(out_);
}

void TDxfR12Export::EndDxfR12Block() {
  if (!out_) return;
  EndPolyline();
  if (OutputErrorCode == 0) {
    Group(out_, 0, "ENDBLK");
    Group(out_, 8, "0");
    Result(out_);
    target_ = 2;
  }
}

// Refers to the latest block of its kind, so call it before the next block of that kind begins.
// Base and insertion point are both 0,0, which leaves the block's coordinates unchanged.
void TDxfR12Export::WriteDxfR12BlockInsert(int pen, bool fill) {
  if (!out_) return;
  EndPolyline();
  FILE* f = ents_;
  Group(f, 0, "INSERT");
  Plain(f, 8, pen);
  Colour(f, pen, false);
  Group(f, 2, fill ? "*X" + std::to_string(fillBlocks_) : "LINE" + std::to_string(lineBlocks_));
  Group(f, 10, "0");
  Group(f, 20, "0");
  Result(f);
}

int TDxfR12Export::EndDxfFile() {
  if (!out_) return 0;
  if (OutputErrorCode == 0) {
    EndPolyline();
    target_ = 2;
    // BLOCKS has to be closed before the copied entities, which bring their own SECTION line.
    EndBlocks();
    if (std::fflush(ents_) != 0 || std::fseek(ents_, 0, SEEK_SET) != 0) OutputErrorCode = errno ? errno : EIO;
    char buffer[1 << 16];
    while (OutputErrorCode == 0) {
      const size_t n = std::fread(buffer, 1, sizeof buffer, ents_);
      if (n == 0) break;
      if (std::fwrite(buffer, 1, n, out_) != n) OutputErrorCode = errno ? errno : EIO;
    }
    // fread returns 0 at the end and on failure alike; the error flag tells them apart.
    if (OutputErrorCode == 0 && std::ferror(ents_)) OutputErrorCode = errno ? errno : EIO;
    Group(out_, 0, "ENDSEC");
    Group(out_, 0, "EOF");
    Result(out_);
  }
  // Buffered data may fail only when flushed or closed, so both results are checked before Commit.
  if (OutputErrorCode == 0 && std::fflush(out_) != 0) OutputErrorCode = errno ? errno : EIO;
  FILE* out = out_;
  // Cleared first so that CloseAll does not close the stream a second time.
  out_ = nullptr;
  const int closed = std::fclose(out);
  if (OutputErrorCode == 0 && closed != 0) OutputErrorCode = errno ? errno : EIO;
  if (OutputErrorCode == 0) OutputErrorCode = file_->Commit();
  const int rc = OutputErrorCode;
  if (rc != 0 && Report) Report(path_ + " : Can not create file ! (" + ErrorText(rc) + ")");
  if (rc == 0 && imagesLeftOut_ > 0 && Report)
    Report(path_ + " : " + std::to_string(imagesLeftOut_) +
           " raster image(s) left out: the R12 DXF file holds no raster images (the DXF export's \"2002\" "
           "setting writes DXF AC1015, the AutoCAD 2000 format, with the images beside it).");
  // Comes after the reports because it clears path_; on failure it also aborts the output.
  CloseAll(rc == 0);
  return rc;
}

}  // namespace kv
