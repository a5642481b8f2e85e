// The plotter device's writer: HP-GL/2 text for the plot output. The
// player's page start, pens, line types and input windows and the line
// layer's points arrive here and go out as commands; a point is written
// absolute ("PA") the first time after the output is opened, relative
// ("PR") afterwards, with "PU;" and "PD;" only where the pen changes.
#include <cmath>

#include "hpgl/rtl/rtl_writer.h"
#include "model/numeric.h"
#include "model/plotter_units.h"
#include "platform/file_util.h"
#include "platform/plot_output.h"
#include "program/number_text.h"
#include "program/text_file.h"
#include "render/devices.h"
#include "render/output_sequence.h"
#include "render/pen_rules.h"
#include "render/raster_blocks.h"
#include "render/text_frame.h"

namespace kv {

namespace {

// Plot output is flushed in pieces of this size.
constexpr std::size_t kPlotBufferBytes = 64 * 1024;

int32_t Nearest(double v) { return RoundClamp(RoundEven(v), INT32_MIN, INT32_MAX); }

// A start or end string as it goes out: each CR followed by LF.
std::string WithLineFeeds(std::string_view s) {
  std::string out;
  out.reserve(s.size() * 2);
  for (char c : s) {
    out.push_back(c);
    if (c == '\r') out.push_back('\n');
  }
  return out;
}

std::string FixedTwo(double v) {
  std::string s;
  AppendFixed(s, v, 4, 2);
  const std::size_t first = s.find_first_not_of(' ');
  return first == std::string::npos ? s : s.substr(first);
}

}  // namespace

TPlotterDevice::TPlotterDevice(TOutputDevice kind)
    : TDevice(kind, [] {
        TDeviceCaps c;
        c.solidLabels = true;
        c.drawsLinePatterns = true;
        c.zeroLengthDots = true;
        c.fullTurnArcs = true;
        c.clips = true;
        c.chords = TChordRule::ByPlotterStep;
        return c;
      }()) {}

TPlotterDevice::~TPlotterDevice() = default;

bool TPlotterDevice::OutputOpen() const { return out_ && out_->IsOpen(); }

int TPlotterDevice::OpenOutput(const std::string& name, std::string_view startString,
                               std::string_view endString) {
  out_ = std::make_unique<TPlotOutput>();
  buffer_.clear();
  writeError_ = finishError_ = 0;
  lastLineType_.clear();
  if (const int err = out_->Open(name)) {
    out_.reset();
    return err;
  }
  endString_ = std::string(endString);
  Write(WithLineFeeds(startString));
  Flush();
  FirstPlotterPoint = true;
  LastPenState = 0;
  LastDeviceX = LastDeviceY = 2147483647;
  return writeError_;
}

void TPlotterDevice::Write(std::string_view text) {
  if (!out_) return;
  buffer_.append(text);
  if (buffer_.size() >= kPlotBufferBytes) Flush();
}

void TPlotterDevice::Flush() {
  if (!out_ || buffer_.empty()) return;
  if (const int err = WritePlotText(*out_, buffer_); err && !writeError_) writeError_ = err;
  buffer_.clear();
}

void TPlotterDevice::FinishOutput(TRenderContext&) {
  if (!out_) return;
  Write(WithLineFeeds(endString_));
  Flush();
  finishError_ = out_->Commit();
  out_.reset();
}

// ---- coordinates --------------------------------------------------------------------

void TPlotterDevice::CentredToDevice(const TRenderContext& rc, double cx, double cy, double& X,
                                     double& Y) const {
  const TOutputJob& o = rc.job();
  const double e = cx * o.MmPerDeviceUnit * o.OutputScale + o.PlotOriginX;
  const double d = cy * o.MmPerDeviceUnit * o.OutputScale + o.PlotOriginY;
  if (o.PlotAngle == 2) {
    X = (2 * o.PlotOriginY - d) * o.DeviceUnitsPerMm;
    Y = e * o.DeviceUnitsPerMm;
  } else {
    X = e * o.DeviceUnitsPerMm;
    Y = d * o.DeviceUnitsPerMm;
  }
}

void TPlotterDevice::MoveTo(TRenderContext& rc, int32_t cx, int32_t cy) {
  const double k = rc.job().MmPerDeviceUnit;
  PlotPoint(rc, 3, cx * k, cy * k);
}

void TPlotterDevice::LineTo(TRenderContext& rc, int32_t cx, int32_t cy) {
  const double k = rc.job().MmPerDeviceUnit;
  PlotPoint(rc, 2, cx * k, cy * k);
}

void TPlotterDevice::EmitPoint(TRenderContext& rc, int code, double x, double y) {
  if (code != LastPenState) {
    Write(code == 2 ? "PD;" : "PU;");
    LastPenState = uint8_t(code);
  }
  const TOutputJob& o = rc.job();
  const double px = x * o.OutputScale + o.PlotOriginX;
  const double py = y * o.OutputScale + o.PlotOriginY;
  int32_t X, Y;
  if (o.PlotAngle == 2) {
    X = Nearest((2 * o.PlotOriginY - py) * o.DeviceUnitsPerMm);
    Y = Nearest(px * o.DeviceUnitsPerMm);
  } else {
    X = Nearest(px * o.DeviceUnitsPerMm);
    Y = Nearest(py * o.DeviceUnitsPerMm);
  }
  // The point's text reuses one buffer: no allocation per point.
  std::string& t = pointText_;
  t.clear();
  if (FirstPlotterPoint) {
    t += "PA";
    AppendInt(t, X);
    t += ',';
    AppendInt(t, Y);
    t += ';';
    FirstPlotterPoint = false;
  } else if (X != LastDeviceX || Y != LastDeviceY) {
    t += "PR";
    AppendInt(t, int64_t(X) - LastDeviceX);
    t += ',';
    AppendInt(t, int64_t(Y) - LastDeviceY);
    t += ';';
  }
  Write(t);
  LastDeviceX = X;
  LastDeviceY = Y;
}

// ---- pens, line types, windows ---------------------------------------------------------

void TPlotterDevice::SelectPen(TRenderContext& rc, int n, double w) {
  const TOutputJob& o = rc.job();
  if (o.HpglLevel >= 2) {
    if (rc.settings().PenWidth16OnOutput) w = rc.pens().PenWidths[16] * 0.01;
    std::string s = "PW" + FixedTwo(w * o.PlotScale);
    if (n != 0) {
      s += ',';
      AppendInt(s, n);
    }
    Write(s + ";");
    PenWidthUnits = w;
  }
  std::string s = "SP";
  AppendInt(s, n);
  Write(s + ";");
}

void TPlotterDevice::ResetPen(TRenderContext& rc) {
  const uint8_t level = rc.job().HpglLevel;
  if (level < 2) return;
  Write("PC;PW;");
  const int mode = rc.settings().PenMergeMode & 3;
  Write(mode == 1 ? "MC1,250;" : mode == 2 ? "MC1,102;" : "MC0;");
}

void TPlotterDevice::LineTypeChanged(TRenderContext& rc, int32_t n, int32_t length) {
  std::string text = PlotterLineTypeText(n == INT32_MIN ? 255 : n, length, rc.job().PlotScale);
  if (text == lastLineType_) return;
  Write(text);
  lastLineType_ = std::move(text);
}

namespace {
std::string WindowText(const std::array<int32_t, 4>& w) {
  std::string s = "IW";
  for (int i = 0; i < 4; ++i) {
    if (i) s += ',';
    AppendInt(s, w[size_t(i)]);
  }
  return s + ";";
}
}  // namespace

void TPlotterDevice::ResetClipWindow(TRenderContext& rc, const std::array<int32_t, 4>& window) {
  Write(rc.settings().PlotAreaMode == 1 ? WindowText(window) : "IW;");
}

void TPlotterDevice::ClipToWindow(TRenderContext& rc, const std::array<int32_t, 4>& w) {
  const std::array<int32_t, 4>& d = rc.deviceWindow;
  const std::array<int32_t, 4> c{std::max(w[0], d[0]), std::max(w[1], d[1]), std::min(w[2], d[2]),
                                 std::min(w[3], d[3])};
  Write(c[0] < c[2] && c[1] < c[3] ? WindowText(c) : "IW;");
}

// ---- page start ------------------------------------------------------------------------

int TPlotterDevice::BeginOutput(TRenderContext& rc, const TRunState& run, const TPlotTarget& target) {
  const std::string name = PlotOutputName(target);
  const bool file = target.PlotInterface < 2 || target.PlotInterface > 8;
  const int err = OpenOutput(name, target.StartString, target.EndString);
  if (err && !OutputOpen()) {
    const std::string why = " (" + ErrorText(err) + ")";
    if (file)
      ReportError(run, "Output file " + name + " open error !" + why);
    else if (target.PlotInterface <= 5)
      ReportError(run, "RS-232C interface " + name + " open error !" + why);
    else
      ReportError(run, "Printer port interface " + name + " open error !" + why);
    return err;
  }
  if (err) {
    // The start string could not be written: closed at once, no message.
    FinishOutput(rc);
    return err;
  }
  return 0;
}

void TPlotterDevice::StartPage(TRenderContext& rc) {
  lastLineType_.clear();
  lastFillType_.clear();
  lastPolygon_ = 0;
  labelWritten = TLabelWritten{};
  const TCoordinateState& c = rc.drawing().coord;
  const TSettings& s = rc.settings();
  if ((c.PlotLength != s.DefaultPlotAreaWidth || c.PlotWidth != s.DefaultPlotAreaHeight) &&
      !rc.player.plotSizeWritten) {
    std::string t = "PS";
    AppendInt(t, c.PlotLength);
    t += ',';
    AppendInt(t, c.PlotWidth);
    Write(t + ";");
    rc.player.plotSizeWritten = true;
  }
}

void TPlotterDevice::StartPageScaling(TRenderContext& rc) {
  const double k = rc.job().DeviceUnitsPerMm;
  if (rc.player.plotScalingWritten || RoundEven(k) == kPlotterUnitsPerMm) return;
  const TCoordinateState& c = rc.drawing().coord;
  std::string t = "IP0,0,";
  AppendInt(t, c.PlotLength);
  t += ',';
  AppendInt(t, c.PlotWidth);
  t += ";SC0,";
  AppendInt(t, Nearest(c.PlotLength * k / kPlotterUnitsPerMm));
  t += ",0,";
  AppendInt(t, Nearest(c.PlotWidth * k / kPlotterUnitsPerMm));
  Write(t + ";");
  rc.player.plotScalingWritten = true;
}

void TPlotterDevice::StartRecords(TRenderContext& rc) {
  if (rc.job().HpglLevel < 2) return;
  Write(UsedPenTableText(rc.drawing().dl.UsedPens.data(), rc.pens().PenTableColors.data(),
                         rc.pens().PenWidths.data()));
}

// ---- arcs and circles ------------------------------------------------------------

namespace {
double Into180(double a) {
  a = std::fmod(a, 360.0);
  if (a <= -180) a += 360;
  if (a > 180) a -= 360;
  return a;
}
}  // namespace

// An arc that lies wholly in the view goes out as "AR" from its start
// point (plotter file key #6 not "Y"; a scaled arc only with equal
// factors); any other is drawn as chords.
void TPlotterDevice::DrawArc(TRenderContext& rc, bool scaled, bool ccw, double xf, double yf, double cx,
                             double cy, double r, double a0, double a1) {
  const TOutputJob& o = rc.job();
  const double sx = scaled ? xf : 1.0, sy = scaled ? yf : 1.0;
  const bool uniform = sy != 0 && std::fabs(std::fabs(sx / sy) - 1) < 0.00001;
  const TViewTransform& v = rc.view;
  const double ex = std::fabs(sx * r), ey = std::fabs(sy * r);
  const bool inView = cx - ex >= v.X0d && cx + ex <= v.X1d && cy - ey >= v.Y0d && cy + ey <= v.Y1d;
  if (o.PlotArcsAsChords || !uniform || !inView || a0 == a1 || r * v.Scale < 1) {
    TDevice::DrawArc(rc, scaled, ccw, xf, yf, cx, cy, r, a0, a1);
    return;
  }
  const bool full = std::fabs(std::fabs(a1 - a0) - 360) < 0.05;
  const double s = Into180(a0), e = Into180(a1);
  const double end = ccw ? ((!full && s <= e) ? e : e + 360) : ((!full && s >= e) ? e : e - 360);
  const double startX = cx + sx * r * CosDeg(a0), startY = cy + sy * r * SinDeg(a0);
  rc.lines().MoveToWorld(startX, startY);
  if (LastPenState == 3) {
    Write("PD;");
    LastPenState = 2;
  }
  double start = s, stop = end;
  if (scaled && (sx < 0) != (sy < 0)) {
    if (sx > 0) {
      start = -start, stop = -stop;
    } else {
      start = 180 - start, stop = 180 - stop;
    }
  }
  double sweep = rc.ViewMirrored() ? (180 - stop) - (180 - start) : stop - start;
  if (sweep > 360) sweep -= 360;
  if (sweep < -360) sweep += 360;
  if (std::fabs(sweep) <= rc.settings().ArcJudgeAngle) sweep = 360;
  int32_t X, Y;
  rc.WorldToDevice(cx, cy, X, Y);
  if (X != LastDeviceX || Y != LastDeviceY) {
    std::string t = "AR";
    AppendInt(t, int64_t(X) - LastDeviceX);
    t += ',';
    AppendInt(t, int64_t(Y) - LastDeviceY);
    t += ',';
    t += FixedTwo(sweep);
    t += ',';
    t += FixedTwo(rc.lines().ChordStep(r, sweep));
    t += ';';
    Write(t);
  }
  const double endX = cx + sx * r * CosDeg(end), endY = cy + sy * r * SinDeg(end);
  rc.WorldToDevice(endX, endY, LastDeviceX, LastDeviceY);
  FirstPlotterPoint = true;
  rc.lines().MoveToWorld(endX, endY);
}

// A circle wholly in the view goes out as "CI" about its centre.
void TPlotterDevice::DrawCircle(TRenderContext& rc, bool scaled, double xf, double yf, double cx, double cy,
                                double r) {
  const TOutputJob& o = rc.job();
  const double rx = scaled ? r * xf : r, ry = scaled ? r * yf : r;
  const bool uniform = ry != 0 && std::fabs(std::fabs(rx / ry) - 1) < 0.00001;
  const TViewTransform& v = rc.view;
  const double ax = std::fabs(rx), ay = std::fabs(ry);
  const bool inView = cx - ax > v.X0d && cx + ax < v.X1d && cy - ay > v.Y0d && cy + ay < v.Y1d;
  if (o.PlotArcsAsChords || !uniform || !inView || r * v.Scale < 2) {
    TDevice::DrawCircle(rc, scaled, xf, yf, cx, cy, r);
    return;
  }
  rc.lines().MoveToWorld(cx, cy);
  std::string t = "CI";
  AppendInt(t, rc.WorldLengthToDevice(ax));
  t += ',';
  t += FixedTwo(rc.lines().ChordStep(r, 360));
  t += ';';
  Write(t);
}

// ---- polygon mode --------------------------------------------------------------------

void TPlotterDevice::WritePolygon(TRenderContext& rc, uint32_t polygon) {
  if (polygon == lastPolygon_) return;
  rc.fills().EmitPolygonHpgl(polygon, [this](const char* t) {
    if (std::string_view(t) == "PM2;") {
      Write(t);
      // The plotter's pen is back at the polygon's first point.
      FirstPlotterPoint = true;
      return;
    }
    Write(t);
  });
  lastPolygon_ = polygon;
}

void TPlotterDevice::WriteWithLineType(TRenderContext& rc, const char* command) {
  const int32_t n = rc.currentLineType;
  if (n == 255 || n == INT32_MIN) {
    Write(command);
    return;
  }
  std::string t = "LT";
  AppendInt(t, n);
  t += ',';
  // Millimetres with two decimals, as the line-type records go out.
  t += FloatToHpglStr(5, 2, rc.patternLength * rc.job().OutputScale / rc.job().DeviceUnitsPerMm);
  t += ",1;";
  // The line type in force already: the command alone. Else the line type
  // in force before goes out again, so that the lines after the fill keep
  // their pattern.
  if (t == lastLineType_)
    Write(command);
  else
    Write(t + command + (lastLineType_.empty() ? std::string("LT;") : lastLineType_));
}

// Fills go out in polygon mode with their fill type, unless the plotter
// file says no polygon mode or the hatch would be distorted by an
// anisotropic scale.
bool TPlotterDevice::WriteFill(TRenderContext& rc, uint32_t polygon, uint8_t fillRule) {
  const TOutputJob& o = rc.job();
  const TPlayerState& p = rc.player;
  uint8_t ft = p.fillType;
  const bool anisotropic = p.scaled && p.xFactor != p.yFactor;
  if (o.PlotNoPolygonMode || ((ft == 3 || ft == 4) && anisotropic)) return false;
  if (o.HpglLevel < 2 && ft > 9) ft = 2;
  std::string t = "FT";
  AppendInt(t, ft);
  if (ft == 3 || ft == 4) {
    t += ',';
    AppendInt(t, std::abs(Nearest(p.hatchSpacing * o.OutputScale)));
    t += ',';
    t += FixedTwo(p.hatchAngle + (o.PlotAngle == 2 ? 90 : 0));
  } else if (ft == 10) {
    t += ',';
    AppendInt(t, p.shadeLevel);
  } else if (ft == 11) {
    t += ',';
    AppendInt(t, p.patternIndex);
    t += ',';
    AppendInt(t, p.patternColorFlag);
  } else if (ft == 21 || ft == 22) {
    t += ',';
    AppendInt(t, p.pclPattern);
  }
  t += ';';
  if (t != lastFillType_) {
    Write(t);
    lastFillType_ = t;
  }
  WritePolygon(rc, polygon);
  WriteWithLineType(rc, fillRule == 1 ? "FP1;" : "FP;");
  return true;
}

bool TPlotterDevice::WriteEdge(TRenderContext& rc, uint32_t polygon, bool edgeOnly) {
  if (rc.job().PlotNoPolygonMode) return false;
  // An EP after the fill of the same polygon: the plotter holds it still.
  if (edgeOnly && (polygon != lastPolygon_ || polygon == 0)) return false;
  WritePolygon(rc, polygon);
  WriteWithLineType(rc, "EP;");
  return true;
}

// ---- labels and raster blocks ------------------------------------------------------------

// Plotter file key #5: the program draws the labels, else they go out as
// HPGL label commands.
bool TPlotterDevice::StrokeTextOnly(const TRenderContext& rc, const txtdatatyp&) const {
  return rc.job().LabelsByProgram;  // the preview's condition is part of this one
}
bool TPlotterDevice::WritesLabels(const TRenderContext& rc) const { return !rc.job().LabelsByProgram; }
void TPlotterDevice::WriteLabelLine(TTextFrame& t) { t.EmitHpglLabel(*this); }
// HP RTL draws at the pen: the pen goes to the corner where the raster
// starts (by the plot's orientation and the drawing's rotation), then the
// picture follows as an HP RTL block at its size on the plot.
void TPlotterDevice::PlotRasterBlock(TRenderContext& rc, const TRasterImage& node) {
  TBlackPenColours bp;
  bp.on = rc.settings().BlackPenOutput;
  bp.ink = rc.inkColor;
  bp.paper = rc.paperColor;
  TBitmap b;
  if (!UprightRasterBitmap(node, bp, b)) return;
  const TCoordinateState& c = rc.drawing().coord;
  const bool lengthBelowWidth = c.PlotLength < c.PlotWidth;
  const bool quarter = rc.settings().RequestedRotation == 2 || rc.settings().RequestedRotation == 4;
  const bool mirrored = rc.ViewMirrored();
  const int32_t left = std::min(node.left, node.right), right = std::max(node.left, node.right);
  const int32_t bottom = std::min(node.bottom, node.top), top = std::max(node.bottom, node.top);
  int32_t x, y;
  if (lengthBelowWidth) {
    x = quarter ? (mirrored ? right : left) : (mirrored ? left : right);
    y = quarter ? top : bottom;
  } else {
    x = quarter ? (mirrored ? left : right) : (mirrored ? right : left);
    y = quarter ? top : bottom;
  }
  if (rc.job().PlotAngle == 2) b = RotateBitmap(b, 2);
  rc.lines().MoveToWorld(x, y);
  // The picture's size on the plot in plotter units.
  const double k = rc.job().OutputScale;
  const int32_t w = RoundClamp(RoundEven((right - left) * k), 0, INT32_MAX);
  const int32_t h = RoundClamp(RoundEven((top - bottom) * k), 0, INT32_MAX);
  if (w == 0 || h == 0) return;
  std::string out;
  if (rc.job().PlotAngle == 2)
    PlotBitmapAsRtl(h, w, b, node.rop, TRtlPlotSize{c.PlotLength, c.PlotWidth}, out);
  else
    PlotBitmapAsRtl(w, h, b, node.rop, TRtlPlotSize{c.PlotLength, c.PlotWidth}, out);
  Write(out);
}

}  // namespace kv
