/*
 * Drives the conversion of an enhanced metafile to HPGL/2 and holds its output, pen and mapping
 * layers. Run resets the state, writes the page setup, then gives each record to RecordProc, which
 * plays it into the playback context and calls the handler for its type. Handlers write through
 * EmitHpgl, which delays pen selections and diverts text while a path is measured. The mapping
 * methods share P1, P2 and the window limits, and EmitScaling writes them. Line is a common
 * scratch buffer, so a command built in it must be emitted before a call that builds another.
 */
#include "importers/emf/emf_converter.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <utility>

#include "importers/emf/emf_drawing.h"
#include "model/plotter_units.h"
#include "platform/file_util.h"
#include "program/display_units.h"
#include "program/text_file.h"
#include "text/font_metrics.h"

namespace kv {

namespace {

// "a,b"
void AppendPair(std::string& out, int64_t a, int64_t b) {
  AppendInt(out, a);
  out += ',';
  AppendInt(out, b);
}

// -1 for v <= 0, +1 otherwise.
double SignOf(int64_t v) { return v <= 0 ? -1.0 : 1.0; }

// The installed faces, measured once per thread (the measurements are
// kept for the next page and metafile).
TFontMetricsProvider& InstalledFontMetrics() {
  thread_local TSystemFontMetrics fonts;
  return fonts;
}

}  // namespace

// Rounds to the nearest integer, with halves going to the even neighbour in the default rounding
// mode (2.5 gives 2). NaN gives 0, and values beyond the int32 range, infinities included, become
// its limits, so the cast at the end is always defined.
int64_t RndInt(double v) {
  if (std::isnan(v)) return 0;
  constexpr double kMax = std::numeric_limits<int32_t>::max();
  constexpr double kMin = std::numeric_limits<int32_t>::min();
  const double r = std::nearbyint(v);
  if (r >= kMax) return std::numeric_limits<int32_t>::max();
  if (r <= kMin) return std::numeric_limits<int32_t>::min();
  return static_cast<int64_t>(r);
}

// ---- the sink ----------------------------------------------------------------------

int TEmfHpglSink::Flush() {
  // Without a descriptor the text stays in the buffer. With one, the first error is kept: later
  // flushes write nothing more but still empty the buffer, and return that error.
  if (fd_ < 0) return error_;
  if (error_ == 0) error_ = WriteAll(fd_, buf_.data(), buf_.size());
  buf_.clear();
  return error_;
}

// ---- the driver --------------------------------------------------------------------

void TEmfConverter::Reset() {
  PathBuffer.clear();
  Measuring = false;
  PendingSelect.clear();
  LastSelect.clear();
  LastSelect.push_back('a');  // never equal to a pen selection
  P1x = P1y = P2x = P2y = 0;
  x1 = x2 = y1 = y2 = 0;
  windowOrgX = windowOrgY = windowExtX = windowExtY = 0;
  viewportOrgX = viewportOrgY = viewportExtX = viewportExtY = 0;
  px = py = 1;
  UnitMm = kMmPerPlotterUnit;
  XSameDirection = YSameDirection = true;
  MapMode = kMmText;
  MapModeSet = false;
  PageWidth = PageHeight = 0;
  EmfPenTable.fill(TEmfPen{});
  EmfCurrentPen = kEmfPenCount;
  StrokePen = 0;
  FillPen = 1;
  TextPen = 0;
  PathSavedPen = 0;
  LineType = 0;
  UserLineType.clear();
  UserPattern.clear();
  // Zero is no cap or join value that ApplyPen produces, so the first geometric pen always writes
  // its LA command.
  LineCap = LineJoin = 0;
  MiterLimit = 10.0;
  FillType = 0;
  PolyFillMode = 1;
  TransparencyMode = 0;
  MergeControl = 0;
  PatternNumber = 0;
  CurrentPoint = {};
  FigureStart = {std::numeric_limits<int32_t>::max(), 0};
  // An inside-out box: the first point measured becomes all four of its sides.
  PathBox = {std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max(),
             std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::min()};
  HasClippedParts = ComplexClip = false;
  LastWindow = "IW;";
  ArcCounterClockwise = true;
  Text = TEmfTextState{};
  LabelPending = false;
  OsVersionCode = options_.osVersionCode;
  TransformActive = false;
  TransformScale = 1.0;
  TransformAngle = TransformSkew = 0;
  PaletteMade = false;
  BrushHollow = false;
  PlotterAway = false;
  // Until EmitScaling has written a mapping there is none to go back to.
  haveLast_ = false;
}

int TEmfConverter::Run(TEmfReader& reader) {
  Reset();
  reader_ = &reader;
  EmitHpgl("IN;");

  const TEmrHeader& h = reader.Header();
  // Every exit after the header is read goes through here. The waiting label is written first,
  // then playback_ is cleared because it points to a local of Run, then the sink is flushed. A
  // conversion error takes precedence over a write error.
  auto finish = [&](int result) {
    FlushPendingLabel();
    playback_ = nullptr;
    const int error = out_.Flush();
    return result != 0 ? result : error;
  };
  // A reference device of no size has no pixels per millimetre.
  if (h.device.cx == 0 || h.device.cy == 0 || h.millimeters.cx == 0 || h.millimeters.cy == 0)
    return finish(kEmfEmptyOrFailed);
  // The reference device's size in micrometres, where the header has it
  // and it agrees with the whole millimetres, is the finer of the two
  // (285.75 mm is 286 in millimetres).
  const TEmfSizeL& um = reader.HeaderExt2().micrometers;
  // A header without micrometres has 0 here and keeps the whole millimetres. With 286 mm and
  // 285750 micrometres the difference is 0.25, below 1, so 285.75 is used.
  const auto finer = [](int32_t mm, int32_t micro) {
    return micro > 0 && std::fabs(micro / 1000.0 - mm) < 1.0 ? micro / 1000.0 : double(mm);
  };
  px = double(h.device.cx) / finer(h.millimeters.cx, um.cx);
  py = double(h.device.cy) / finer(h.millimeters.cy, um.cy);
  // The bounds are in device pixels: 400 pixels at 4 per millimetre are 100 mm, or 4000 plotter
  // units. Bounds of no width or height end the run, as x2 - x1 is a divisor further down.
  const double wp = (double(h.bounds.right) - double(h.bounds.left)) * kPlotterUnitsPerMm / px;
  const double hp = (double(h.bounds.bottom) - double(h.bounds.top)) * kPlotterUnitsPerMm / py;
  if (wp == 0 || hp == 0) return finish(kEmfEmptyOrFailed);

  // The first mapping: the bounds in device pixels, y running downwards.
  const TEmfConvertOptions& o = options_;
  MapMode = kMmText;
  P1x = P1y = 0;
  P2x = RndInt(wp * o.scaleX);
  P2y = RndInt(hp * o.scaleY);
  viewportExtX = P2x;
  viewportExtY = P2y;
  x1 = 0;
  // Turns the width in plotter units back into pixels, without the scale option, which goes into
  // P2 alone. The example gives 400 again.
  x2 = wp * px / kPlotterUnitsPerMm;
  y1 = hp * py / kPlotterUnitsPerMm;
  y2 = 0;
  windowExtX = RndInt(x2);
  windowExtY = RndInt(y1);
  // Millimetres on paper for one logical unit: 4000 plotter units over 400 pixels, at 0.025 mm
  // each, are 0.25 mm.
  UnitMm = std::fabs(double(P2x - P1x) / (x2 - x1)) * kMmPerPlotterUnit;

  // The page and its frame marks in plotter units.
  const TEmfRectL& f = h.frame;
  // The frame is in hundredths of a millimetre, each 0.4 plotter units: a width of 21000, 210 mm,
  // becomes 8400.
  PageWidth = RndInt((double(f.right) - double(f.left)) * 0.4);
  PageHeight = RndInt((double(f.bottom) - double(f.top)) * 0.4);
  Line = "PS";
  AppendPair(Line, PageWidth, PageHeight);
  Line += ';';
  EmitHpgl(Line);
  const int64_t l = RndInt(f.left * 0.4), t = RndInt(f.top * 0.4);
  const int64_t r = RndInt(f.right * 0.4), b = RndInt(f.bottom * 0.4);
  if (!o.NoFrameMarks) {
    Line.clear();
    // Dots at the lower left and upper right corners of the frame. Top and bottom are negated
    // because y runs down in the metafile and up on the plotter. The next command's letters end
    // the one before, so a semicolon is needed only after the last.
    for (const auto& [x, y] : {std::pair{l, -b}, std::pair{r, -t}}) {
      Line += "PUPA";
      AppendPair(Line, x, y);
      Line += "PDPA";
      AppendPair(Line, x, y);
    }
    Line += ";PU;";
    EmitHpgl(Line);
  }
  // An index outside the unit table falls back to the first unit.
  const uint8_t unit = o.lengthUnitIndex < kLengthUnitCount ? o.lengthUnitIndex : 0;
  const std::string name = LengthUnits[unit].name;
  auto infoLine = [&](const char* label, double a, double c) {
    std::string& info = options_.EmfInfoText;
    info += label;
    info += FormatLength(unit, 2, a);
    info += name;
    info += ',';
    info += FormatLength(unit, 2, c);
    info += name;
    info += "\r\n";
  };
  infoLine("  Drawing lower left coordinates = ", double(l) * kMmPerPlotterUnit,
           double(-b) * kMmPerPlotterUnit);
  infoLine("  Drawing upper right coordinates = ", double(r) * kMmPerPlotterUnit,
           double(-t) * kMmPerPlotterUnit);
  infoLine("  Paper size(width, height) = ", double(r - l) * kMmPerPlotterUnit,
           double(b - t) * kMmPerPlotterUnit);

  // Written directly and not through DefinePen, so EmfPenTable holds no entry for this white pen.
  EmitHpgl("PC1,255,255,255;");
  // Replaces the first mapping, which was not written, and emits the IP and SC commands. It also
  // settles UnitMm, which the pen widths and hatch spacings below depend on.
  MapDevicePixels();

  // The records, played into the playback context and converted. The
  // context starts with the black pen and the white brush selected: they
  // draw until the metafile selects others.
  TEmfPlayback playback(reader);
  // The caller's font metrics take precedence over the installed fonts. They are set before any
  // record is played.
  playback.SetFontMetrics(options_.fontMetrics ? options_.fontMetrics : &InstalledFontMetrics());
  playback_ = &playback;
  ApplyPen(*this, TEmfPlayback::StockObject(kStockObject | kBlackPen));
  ApplyBrush(*this, TEmfPlayback::StockObject(kStockObject | kWhiteBrush));
  reader.Rewind();
  TEmfRecordView rec;
  while (reader.Next(rec)) RecordProc(rec);
  // When the reader fails midway, what was converted up to there is still flushed, but the result
  // reports the failure.
  return finish(reader.Failed() ? kEmfEmptyOrFailed : 0);
}

void TEmfConverter::RecordProc(const TEmfRecordView& r) {
  // A record that cannot be played is still converted.
  if (playback_) playback_->Play(r);
  // The handler runs after the record was played, so it sees the state the record has set. Types
  // beyond the table, or with an empty slot, are played but write nothing.
  const auto& table = EmfHandlerTable();
  if (r.type < table.size() && table[r.type]) table[r.type](*this, r);
}

// ---- output layer ------------------------------------------------------------------

void TEmfConverter::WriteOut(std::string_view text) { out_.Write(text); }

void TEmfConverter::EmitHpgl(std::string_view text) {
  // A waiting label belongs before this text, so it is written first to keep the order of drawing.
  if (LabelPending) FlushPendingLabel();
  // While measuring, all text goes to PathBuffer, pen selections included; the delaying of
  // selections below applies to direct output.
  if (Measuring) {
    PathBuffer.append(text);
    return;
  }
  // Matches a lone pen selection from SP0; to SP999;. It is held until other text follows, so of
  // several selections in a row only the last can reach the output.
  if (text.size() >= 4 && text.size() <= 6 && text.starts_with("SP")) {
    // Going back to the pen already written cancels the waiting one: after SP2; is out, SP3;
    // followed by SP2; writes neither.
    if (text == LastSelect)
      PendingSelect.clear();
    else
      PendingSelect.assign(text);
    return;
  }
  if (!PendingSelect.empty()) {
    WriteOut(PendingSelect);
    // LastSelect changes only when a selection is really written, so it tells which pen the output
    // has in force.
    LastSelect.swap(PendingSelect);
    PendingSelect.clear();
  }
  WriteOut(text);
}

void TEmfConverter::EmitHpglUnmeasured(std::string_view text) {
  // Text sent this way goes to the output even inside a measured path. The earlier value is
  // restored, so the measurement goes on afterwards.
  const bool measuring = std::exchange(Measuring, false);
  EmitHpgl(text);
  Measuring = measuring;
}

TEmfPointD TEmfConverter::MapPoint(double x, double y) const {
  if (!playback_) return {x, y};
  return playback_->WorldTransform().Apply(x, y);
}

double TEmfConverter::MeanScale() const {
  if (!playback_) return 1.0;
  // The square root of the area factor, that is the geometric mean of the two axis scales: 2 and 8
  // give 4. AllocatePen applies it to pen widths.
  return std::sqrt(std::fabs(playback_->WorldTransform().Determinant()));
}

double TEmfConverter::LargestScale() const {
  if (!playback_) return 1.0;
  const TEmfMatrix& m = playback_->WorldTransform();
  const double sum = m.m11 * m.m11 + m.m12 * m.m12 + m.m21 * m.m21 + m.m22 * m.m22, det = m.Determinant();
  // The larger singular value of the matrix. For scales 2 and 8, sum is 68 and det 16; the inner
  // root is 60, and the root of (68 + 60) / 2 is 8. The max with 0 catches a slightly negative
  // difference from rounding.
  return std::sqrt((sum + std::sqrt(std::max(0.0, sum * sum - 4 * det * det))) / 2);
}

void TEmfConverter::AppendHpglPoint(std::string& out, int32_t x, int32_t y) {
  // The path box and CurrentPoint take the logical coordinates, before the world transform; the
  // text gets the transformed and rounded ones. FormatHpglPoint comes through here too, so
  // formatting a point also moves CurrentPoint.
  if (Measuring) {
    PathBox.left = std::min(PathBox.left, x);
    PathBox.top = std::min(PathBox.top, y);
    PathBox.right = std::max(PathBox.right, x);
    PathBox.bottom = std::max(PathBox.bottom, y);
  }
  CurrentPoint = {x, y};
  const TEmfPointD p = MapPoint(x, y);
  AppendPair(out, RndInt(p.x), RndInt(p.y));
}

std::string TEmfConverter::FormatHpglPoint(int32_t x, int32_t y) {
  std::string s;
  AppendHpglPoint(s, x, y);
  return s;
}

// Keeps fractions in the output and, unlike AppendHpglPoint, leaves CurrentPoint and the path box
// alone.
void TEmfConverter::AppendHpglDecimalPoint(std::string& out, double x, double y) const {
  const TEmfPointD p = MapPoint(x, y);
  AppendFixed(out, p.x, 4, 2);
  out += ',';
  AppendFixed(out, p.y, 4, 2);
}

bool TEmfConverter::IsRectVisible(const TEmfRectL& r) const {
  // The playback context is asked only under a complex clip; otherwise each rectangle counts as
  // visible.
  return !ComplexClip || !playback_ || playback_->RectVisible(r);
}

// ---- pens --------------------------------------------------------------------------

void TEmfConverter::DefinePen(int n, uint32_t color, double width) {
  Line = "PC";
  AppendInt(Line, n);
  // A COLORREF has red in its low byte, so shifts of 0, 8 and 16 give the red, green, blue order
  // of PC: 0x0000FF becomes 255,0,0.
  for (int shift : {0, 8, 16}) {
    Line += ',';
    AppendInt(Line, (color >> shift) & 0xFF);
  }
  Line += ';';
  EmitHpgl(Line);
  const double mm = width * UnitMm;
  // AllocatePen fills the slots from 1 upwards, so a last slot in use means that the whole table
  // is.
  if (n == 1 && EmfPenTable[kEmfPenCount].color != kEmfPenFree) {
    // pen 1 redefined because the table is full
    if (std::fabs(width) <= 1000) {
      Line = "PW";
      AppendFixed(Line, mm, 4, 2);
      Line += ",1;";
    } else {
      Line = "PW0,1;";
    }
  } else if (mm > 100) {
    Line = "PW0,";
    AppendInt(Line, n);
    Line += ';';
  } else {
    Line = "PW";
    AppendFixed(Line, mm, 4, 2);
    Line += ',';
    AppendInt(Line, n);
    Line += ';';
  }
  EmitHpgl(Line);
  // Written here and not through SelectHpglPen, which returns early when n is already current, as
  // may happen when pen 1 is redefined. EmitHpgl drops the selection if the output has that pen
  // already.
  Line = "SP";
  AppendInt(Line, n);
  Line += ';';
  EmitHpgl(Line);
  // The width is stored in the units AllocatePen compares, after the world scale but before the
  // conversion to millimetres.
  EmfPenTable[std::size_t(n)] = {color, width};
  EmfCurrentPen = n;
}

void TEmfConverter::AllocatePen(uint32_t color, double width) {
  color &= 0xFFFFFF;
  const bool colourOnly = width < 0;
  // A negative width means that any pen of the colour will do. If none exists, one of width 0 is
  // defined.
  const double w = colourOnly ? 0.0 : width * MeanScale();
  auto matches = [&](const TEmfPen& p) { return p.color == color && (colourOnly || p.width == w); };
  // The current pen is tried first, so a colour-only request does not switch to a lower-numbered
  // pen of the same colour.
  if (EmfCurrentPen >= 1 && EmfCurrentPen <= kEmfPenCount && matches(EmfPenTable[std::size_t(EmfCurrentPen)]))
    return;
  for (int n = 1; n <= kEmfPenCount; ++n) {
    const TEmfPen& p = EmfPenTable[std::size_t(n)];
    // Slots are taken in order, so the first free one ends the search: no pen lies behind it.
    if (p.color == kEmfPenFree) {
      DefinePen(n, color, w);
      return;
    }
    if (matches(p)) {
      SelectHpglPen(n);
      EmfCurrentPen = n;
      return;
    }
  }
  // With all slots taken and no match, pen 1 gets the new colour and width; the other pens keep
  // theirs.
  DefinePen(1, color, w);
}

void TEmfConverter::SelectHpglPen(int n) {
  if (n == EmfCurrentPen) return;
  Line = "SP";
  AppendInt(Line, n);
  Line += ';';
  EmitHpgl(Line);
  EmfCurrentPen = n;
}

// ---- mapping -----------------------------------------------------------------------

void TEmfConverter::EmitScaling() {
  // A window of no width or height keeps the mapping last written.
  if (x2 == x1 || y2 == y1 || !std::isfinite(x1) || !std::isfinite(x2) || !std::isfinite(y1) ||
      !std::isfinite(y2)) {
    if (haveLast_) {
      // All eight values go back together, so that later calculations start from the mapping the
      // plotter really has.
      P1x = lastP1x_, P1y = lastP1y_, P2x = lastP2x_, P2y = lastP2y_;
      x1 = lastX1_, x2 = lastX2_, y1 = lastY1_, y2 = lastY2_;
    }
    return;
  }
  // IP places the two corners in plotter units and SC gives them their logical coordinates, so the
  // pair together defines the mapping.
  Line = "IP";
  AppendPair(Line, P1x, P1y);
  Line += ',';
  AppendPair(Line, P2x, P2y);
  Line += ';';
  EmitHpgl(Line);
  Line = "SC";
  AppendFixed(Line, x1, 5, 3);
  Line += ',';
  AppendFixed(Line, x2, 5, 3);
  Line += ',';
  AppendFixed(Line, y1, 5, 3);
  Line += ',';
  AppendFixed(Line, y2, 5, 3);
  Line += ';';
  EmitHpgl(Line);
  UnitMm = std::fabs(double(P2x - P1x) / (x2 - x1)) * kMmPerPlotterUnit;
  // True where logical and plotter coordinates grow the same way. After MapDevicePixels with a
  // positive extent, y runs from 0 down to a negative P2y while y1 < y2, so YSameDirection is
  // false.
  XSameDirection = (P1x < P2x) == (x2 > x1);
  YSameDirection = (P1y < P2y) == (y1 < y2);
  lastP1x_ = P1x, lastP1y_ = P1y, lastP2x_ = P2x, lastP2y_ = P2y;
  lastX1_ = x1, lastX2_ = x2, lastY1_ = y1, lastY2_ = y2;
  haveLast_ = true;
}

void TEmfConverter::SetMappingUnit(double u) {
  // u is millimetres per logical unit: a window 400 wide at 0.25 mm is 100 mm, so P2x lies 4000
  // units beyond P1x at scale 1. The absolute values leave the direction of the axes to the order
  // of the window limits.
  P2x = RndInt(std::fabs(x2 - x1) * u * kPlotterUnitsPerMm * options_.scaleX) + P1x;
  P2y = RndInt(std::fabs(y2 - y1) * u * kPlotterUnitsPerMm * options_.scaleY) + P1y;
  EmitScaling();
}

void TEmfConverter::MapDevicePixels() {
  // With the limits ascending and P2y below P1y, y runs down the page. For 300 pixels at 4 per
  // millimetre and an origin of 0, y 0 is at plotter 0 and y 300 at -3000.
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  P1x = viewportOrgX;
  P1y = viewportOrgY;
  P2x = P1x + RndInt((x2 - x1) * kPlotterUnitsPerMm / px * options_.scaleX);
  P2y = P1y - RndInt((y2 - y1) * kPlotterUnitsPerMm / py * options_.scaleY);
  EmitScaling();
}

void TEmfConverter::OrientScaling(double sx, double sy) {
  // Afterwards both the window limits and the plotter corners ascend for a positive sign and
  // descend for a negative one. Nothing is written here; the new order takes effect with the next
  // EmitScaling.
  if ((sx > 0) == (x1 > x2)) std::swap(x1, x2);
  if ((sx > 0) == (P1x > P2x)) std::swap(P1x, P2x);
  if ((sy > 0) == (y1 > y2)) std::swap(y1, y2);
  if ((sy > 0) == (P1y > P2y)) std::swap(P1y, P2y);
}

void TEmfConverter::PlaceP2FromExtents() {
  // Moves P2 alone, by the viewport extent from P1 and with the sign of the window extent. The y
  // extent is subtracted because plotter y runs up: a window extent of 100 and a viewport extent
  // of 300 put P2y 300 below P1y. A window extent of 0 counts as negative.
  P2x = RndInt(SignOf(windowExtX) * double(viewportExtX) + double(P1x));
  P2y = RndInt(double(P1y) - SignOf(windowExtY) * double(viewportExtY));
}

}  // namespace kv
