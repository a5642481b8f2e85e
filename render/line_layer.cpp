// The line layer: the pen's position, the clip of each segment against the
// view window and the walk of dash patterns; arcs and circles as chords;
// wide lines drawn as filled shapes: a body per segment, caps at the ends
// (butt, square, triangular, round) and joins between segments (mitered
// with a miter limit, beveled, triangular, round, none). The shapes are
// built in plotter units and filled on the canvas with a solid brush of
// the pen colour.
#include "render/line_layer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "hpgl/labels.h"
#include "model/geometry.h"
#include "model/numeric.h"
#include "render/devices.h"
#include "render/render_context.h"

namespace kv {

TLineLayer::TLineLayer(TRenderContext& ctx) : ctx_(ctx), view(ctx.view), player(ctx.player) {}

TDevice& TLineLayer::Device() const { return ctx_.Device(); }

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegToRad = kPi / 180.0;

int32_t RoundI(double v) { return RoundClamp(v, -400000000, 400000000); }

// Brings an angle into (-180, 180].
double Into180(double a) { return NormalizeDirection(a); }

// While alive: round line ends and joins (the device pen draws the chords)
// and the absolute line type number (an adaptive type becomes the fixed one).
class TChordShapes {
 public:
  explicit TChordShapes(TRenderContext& f)
      : f_(f), ends_(f.player.lineEnds), joins_(f.player.lineJoins), type_(f.currentLineType) {
    f.player.lineEnds = f.player.lineJoins = 4;
    if (type_ != INT32_MIN) f.currentLineType = std::abs(type_);
  }
  ~TChordShapes() {
    f_.player.lineEnds = ends_;
    f_.player.lineJoins = joins_;
    f_.currentLineType = type_;
  }

 private:
  TRenderContext& f_;
  uint8_t ends_, joins_;
  int32_t type_;
};

}  // namespace

// ---- lines ---------------------------------------------------------------------

namespace {

constexpr int32_t kThinPenPixels = 4;

}  // namespace

bool TLineLayer::DrawsWideShapes() const {
  // Wide lines with square, triangular or butt ends, or joins other than
  // round, are drawn as filled shapes; the device pen draws the round ones.
  const TDevice& device = Device();
  const bool shaped = (player.lineJoins != 4 && player.lineJoins != 6) || player.lineEnds != 4;
  return shaped && device.DevicePenWidth > 3 && device.PenWidthUnits > 14 && device.Caps().shapesWideLines;
}

int32_t TLineLayer::PenReach() const {
  // A wide pen that the device draws itself (round ends and joins) reaches
  // half its width beyond its line: the line is cut that much beyond the
  // window, so that its ends lie off the page and the device keeps to the
  // page's pixels. A line drawn as filled shapes keeps the window's own cut.
  // Pens of a few pixels keep the window's cut: their ends at its edge do
  // not show.
  const TDevice& device = Device();
  if (!device.Caps().keepsToSurface || device.DevicePenWidth <= kThinPenPixels || DrawsWideShapes()) return 0;
  return device.DevicePenWidth / 2 + 2;
}

bool TLineLayer::Inside(double cx, double cy, int32_t reach) const {
  return std::fabs(cx) <= view.VisibleHalfWidth + reach && std::fabs(cy) <= view.VisibleHalfHeight + reach;
}

void TLineLayer::MoveToWorld(double x, double y) {
  if (!ctx_.meter().Charge(TPageMeter::kWalk)) return;
  lastWorldX_ = x;
  lastWorldY_ = y;
  ctx_.WorldToCentred(x, y, lastCx_, lastCy_);
  if (!Inside(lastCx_, lastCy_, PenReach())) {
    curDevX_ = INT32_MAX;
  } else {
    curDevX_ = RoundI(lastCx_);
    curDevY_ = RoundI(lastCy_);
    DeviceMoveTo(curDevX_, curDevY_);
  }
  movePending = true;
}

void TLineLayer::LineToWorld(double x, double y) {
  if (ctx_.lineTypeKind == 0) {
    SolidLineTo(x, y, false);
    return;
  }
  // Pattern line.
  double d = Distance(lastWorldX_, lastWorldY_, x, y);
  if (d == 0) return;
  if (ctx_.currentLineType < 0) {
    patternPhase = 0;
    adaptiveLength = d * view.Scale;
  } else {
    d += patternPhase;
  }
  SolidLineTo(x, y, true);
  if (ctx_.currentLineType >= 0) patternPhase = d;
}

void TLineLayer::SolidLineTo(double x, double y, bool patterned) {
  if (!ctx_.meter().Charge(TPageMeter::kWalk)) return;
  newWorldX_ = x;
  newWorldY_ = y;
  prevDevX_ = curDevX_;
  prevDevY_ = curDevY_;
  double cx, cy;
  ctx_.WorldToCentred(x, y, cx, cy);
  const int32_t reach = PenReach();
  const bool newInside = Inside(cx, cy, reach);
  if (newInside) {
    curDevX_ = RoundI(cx);
    curDevY_ = RoundI(cy);
  } else {
    curDevX_ = INT32_MAX;
  }
  const bool prevInside = prevDevX_ != INT32_MAX;
  int32_t cross[4];
  const int32_t hw = view.HalfWidth + reach, hh = view.HalfHeight + reach;
  if (prevInside && !newInside) {
    if (ClipSegmentToWindow(1, lastCx_, lastCy_, cx, cy, hw, hh, cross) == 1)
      DeviceLineTo(cross[0], cross[1]);
  } else if (prevInside && newInside) {
    if (patterned && std::abs(curDevX_ - prevDevX_) <= 1 && std::abs(curDevY_ - prevDevY_) <= 1) {
      // Too short for a pattern: drawn solid.
      const uint8_t kind = ctx_.lineTypeKind;
      ctx_.lineTypeKind = 0;
      if (curDevX_ == prevDevX_ && curDevY_ == prevDevY_) curDevX_ += 1;
      DeviceLineTo(curDevX_, curDevY_);
      ctx_.lineTypeKind = kind;
    } else {
      if (curDevX_ == prevDevX_ && curDevY_ == prevDevY_) curDevX_ += 1;
      DeviceLineTo(curDevX_, curDevY_);
    }
  } else if (!prevInside && !newInside) {
    if (ClipSegmentToWindow(2, lastCx_, lastCy_, cx, cy, hw, hh, cross) == 2) {
      if (patterned && ctx_.currentLineType >= 0)
        patternPhase += Distance(lastCx_, lastCy_, cross[0], cross[1]) / view.Scale;
      prevDevX_ = cross[0];
      prevDevY_ = cross[1];
      DeviceMoveTo(cross[0], cross[1]);
      DeviceLineTo(cross[2], cross[3]);
    }
  } else {
    if (ClipSegmentToWindow(1, lastCx_, lastCy_, cx, cy, hw, hh, cross) == 1) {
      if (patterned && ctx_.currentLineType >= 0)
        patternPhase += Distance(lastCx_, lastCy_, cross[0], cross[1]) / view.Scale;
      prevDevX_ = cross[0];
      prevDevY_ = cross[1];
      DeviceMoveTo(cross[0], cross[1]);
      DeviceLineTo(curDevX_, curDevY_);
    } else {
      DeviceMoveTo(curDevX_, curDevY_);
    }
  }
  lastCx_ = cx;
  lastCy_ = cy;
  lastWorldX_ = newWorldX_;
  lastWorldY_ = newWorldY_;
  movePending = false;
}

namespace {

// Lines shorter than this (device units) are charged whole; longer ones
// by their part on the surface.
constexpr int64_t kShortLine = 1024;

// The pixels a line from (x0, y0) to (x1, y1) (device pixels) paints on a
// surface of width x height with a pen `pen` pixels wide: its length on the
// surface (grown by the pen) times the pen's width.
uint64_t LinePixels(double x0, double y0, double x1, double y1, int32_t width, int32_t height, int32_t pen) {
  const double grow = pen / 2.0 + 1;
  const double l = -grow, t = -grow, r = width + grow, b = height + grow;
  double lo = 0, hi = 1;
  // Most lines lie on the surface: only the others are clipped.
  const bool inside = x0 >= l && x0 <= r && x1 >= l && x1 <= r && y0 >= t && y0 <= b && y1 >= t && y1 <= b;
  if (!inside && !ClipSegmentToBox(x0, y0, x1, y1, l, t, r, b, lo, hi)) return 0;
  const double dx = x1 - x0, dy = y1 - y0;
  const double length = std::max(std::fabs(dx), std::fabs(dy)) * (hi - lo) + 1;
  return uint64_t(std::min(length, 1e12)) * uint64_t(std::max(pen, 1));
}

}  // namespace

void TLineLayer::PlainDeviceLineTo(int32_t cx, int32_t cy) {
  // A line paints its length on the surface times the pen's width.
  TPageMeter& meter = ctx_.meter();
  uint64_t units = TPageMeter::kCall;
  const int64_t span = std::max(std::llabs(int64_t(cx) - meterX_), std::llabs(int64_t(cy) - meterY_));
  TDevice& device = Device();
  if (meter.ChargesPixels() && span < kShortLine) {
    // A short line is charged whole, on the surface or not.
    units += uint64_t(span + 1) * uint64_t(std::max(device.DevicePenWidth, 1));
  } else if (meter.ChargesPixels()) {
    // The device's shift, read once a play.
    if (shiftPlay_ != meter.Play()) {
      TDevice::TCentredShift shift;
      shiftKnown_ = device.CentredShift(ctx_, shift);
      shiftX_ = shift.shiftX + shift.offsetX;
      shiftY_ = shift.shiftY + shift.offsetY;
      shiftPlay_ = meter.Play();
    }
    double x0, y0, x1, y1;
    if (shiftKnown_) {
      x0 = double(meterX_) + shiftX_;
      y0 = shiftY_ - double(meterY_);
      x1 = double(cx) + shiftX_;
      y1 = shiftY_ - double(cy);
    } else {
      device.CentredToDevice(ctx_, double(meterX_), double(meterY_), x0, y0);
      device.CentredToDevice(ctx_, double(cx), double(cy), x1, y1);
    }
    units += LinePixels(x0, y0, x1, y1, meter.SurfaceWidth, meter.SurfaceHeight, device.DevicePenWidth);
  }
  meterX_ = cx;
  meterY_ = cy;
  if (meter.Paint(units)) device.LineTo(ctx_, cx, cy);
}

void TLineLayer::DeviceMoveTo(int32_t cx, int32_t cy) {
  meterX_ = cx;
  meterY_ = cy;
  if (ctx_.meter().Charge(TPageMeter::kCall)) Device().MoveTo(ctx_, cx, cy);
}

void TLineLayer::DeviceLineTo(int32_t cx, int32_t cy) {
  if (ctx_.lineTypeKind != 0 && !Device().Caps().lineTypesAsAttributes) {
    WalkLinePattern(cx, cy);
    return;
  }
  if (DrawsWideShapes()) {
    DrawThickSegment(RoundI(lastWorldX_), RoundI(lastWorldY_), RoundI(newWorldX_), RoundI(newWorldY_));
    DeviceMoveTo(cx, cy);
    return;
  }
  PlainDeviceLineTo(cx, cy);
}

void TLineLayer::WalkLinePattern(int32_t cx, int32_t cy) {
  const double x0 = prevDevX_, y0 = prevDevY_;
  double len = std::hypot(cx - x0, cy - y0);
  if (len < 1.0) len = 1.0;
  const double ux = (cx - x0) / len, uy = (cy - y0) / len;
  double f = 1;
  if (ctx_.currentLineType < 0) {
    double n = std::nearbyint(adaptiveLength / scaledPattern[0]);
    if (n < 1) n = 1;
    f = adaptiveLength / n / scaledPattern[0];
  }
  std::array<double, 21> S;
  for (int i = 0; i <= 20; ++i) S[i] = scaledPattern[i] * f;
  if (!(S[0] > 0) || !std::isfinite(S[0])) {
    PlainDeviceLineTo(cx, cy);
    return;
  }
  const bool halfFirst = ctx_.currentLineType <= -2;
  const double d = patternPhase * view.Scale;
  const double k = std::trunc(d / S[0]);
  double e = k * S[0] - d;
  int index = 1;
  bool first = true;
  {
    int keepIndex = index;
    double keepE = e;
    int guard = 0;
    while (e < 0 && guard++ < 1000) {
      keepIndex = index;
      keepE = e;
      e += (halfFirst && index == 1 && first) ? S[index] / 2 : S[index];
      ++index;
      if (index > 20 || S[index] == 0) {
        index = 1;
        first = false;
      }
    }
    if (guard > 0) {
      index = keepIndex;
      e = keepE;
    }
  }
  // Step: draw or move along the segment; returns true when the walk ended.
  auto step = [&](bool draw, double length) {
    const double e2 = e + length;
    if (e2 > len) {
      if (draw)
        PlainDeviceLineTo(cx, cy);
      else
        DeviceMoveTo(cx, cy);
      e -= len;
      return true;
    }
    const int32_t px = RoundI(x0 + std::nearbyint(e2 * ux)), py = RoundI(y0 + std::nearbyint(e2 * uy));
    if (draw)
      PlainDeviceLineTo(px, py);
    else
      DeviceMoveTo(px, py);
    e = e2;
    return false;
  };
  bool dash = index % 2 == 1;
  // Each element advances by at least a small length, so the walk ends.
  for (int guard = 0; guard < 1000000; ++guard) {
    if (ctx_.meter().Stopped()) return;
    if (index > 20 || S[index] == 0) {
      index = 1;
      if (!dash) dash = true;
    }
    if (dash) {
      double length = S[index];
      if (halfFirst && first) {
        length /= 2;
        first = false;
      }
      if (step(true, length)) return;
      if (ctx_.lineTypeKind == 1 && index == 1) {
        DeviceMoveTo(cx, cy);
        return;
      }
      ++index;
      dash = false;
    } else {
      if (step(false, S[index])) return;
      ++index;
      dash = true;
    }
  }
  DeviceMoveTo(cx, cy);
}

namespace {

// Crossings of a sloped segment with the two edges at +-h of the x axis
// (swap the axes for the y edges).
int IntersectWindowEdges(double x1, double y1, double x2, double y2, int32_t h, int32_t other,
                         double out[4]) {
  int n = 0;
  const double lo = std::min(x1, x2), hi = std::max(x1, x2);
  for (int s = -1; s <= 1; s += 2) {
    const double x = double(s) * h;
    if (x < lo || x > hi) continue;
    const double y = (y1 * x2 - y2 * x1) / (x2 - x1) + (y2 - y1) * x / (x2 - x1);
    if (y < -other || y > other) continue;
    if (y < std::min(y1, y2) - 1e-9 || y > std::max(y1, y2) + 1e-9) continue;
    out[2 * n] = x;
    out[2 * n + 1] = y;
    ++n;
  }
  return n;
}

}  // namespace

int ClipSegmentToWindow(int want, double x1, double y1, double x2, double y2, int32_t hw, int32_t hh,
                        int32_t out[4]) {
  double pts[8];
  int n = 0;
  auto add = [&](double x, double y) {
    for (int i = 0; i < n; ++i)
      if (std::fabs(pts[2 * i] - x) < 0.5 && std::fabs(pts[2 * i + 1] - y) < 0.5) return;
    pts[2 * n] = x;
    pts[2 * n + 1] = y;
    ++n;
  };
  if (std::fabs(y2 - y1) < 0.1) {
    if (std::fabs(y1) > hh || std::fabs(x2 - x1) < 0.1) return 0;
    const double lo = std::min(x1, x2), hi = std::max(x1, x2);
    for (int s = -1; s <= 1 && n < want; s += 2)
      if (s * hw >= lo && s * hw <= hi) add(s * double(hw), std::nearbyint(y1));
  } else if (std::fabs(x2 - x1) < 0.1) {
    if (std::fabs(x1) > hw) return 0;
    const double lo = std::min(y1, y2), hi = std::max(y1, y2);
    for (int s = -1; s <= 1 && n < want; s += 2)
      if (s * hh >= lo && s * hh <= hi) add(std::nearbyint(x1), s * double(hh));
  } else {
    double c[4];
    int k = IntersectWindowEdges(x1, y1, x2, y2, hw, hh, c);
    for (int i = 0; i < k && n < want; ++i) add(c[2 * i], c[2 * i + 1]);
    if (n < want) {
      k = IntersectWindowEdges(y1, x1, y2, x2, hh, hw, c);
      for (int i = 0; i < k && n < want; ++i) add(c[2 * i + 1], c[2 * i]);
    }
  }
  if (n == 2) {
    const double d0 = std::hypot(pts[0] - x1, pts[1] - y1), d1 = std::hypot(pts[2] - x1, pts[3] - y1);
    if (d1 < d0) {
      std::swap(pts[0], pts[2]);
      std::swap(pts[1], pts[3]);
    }
  }
  for (int i = 0; i < n && i < 2; ++i) {
    out[2 * i] = RoundI(pts[2 * i]);
    out[2 * i + 1] = RoundI(pts[2 * i + 1]);
  }
  return std::min(n, want);
}

void TLineLayer::SetLineType(int32_t n, int32_t length) {
  ctx_.currentLineType = n;
  ctx_.patternLength = length;
  const int a = n == INT32_MIN ? 255 : std::abs(n);
  if (ctx_.settings().UserLineTypes && !ctx_.userLengthsOff && a <= 8)
    ctx_.patternLength = UserPatternLength(a, ctx_.settings());
  const TDeviceCaps& caps = Device().Caps();
  if (caps.drawsLinePatterns) {
    ctx_.lineTypeKind = 0;
    Device().LineTypeChanged(ctx_, n, ctx_.patternLength);
    return;
  }
  if (a > 8) {
    ctx_.lineTypeKind = 0;
    return;
  }
  static constexpr uint8_t kKinds[9] = {1, 2, 2, 2, 4, 4, 5, 5, 6};
  ctx_.lineTypeKind = kKinds[a];
  const TLineTypeEntry& e = ctx_.LineTypePatterns[a];
  int m = 0;
  for (int i = 1; i <= 20 && e[i] != 0; i += 2) m = m == 0 ? e[i] : std::min<int>(m, e[i]);
  const int t = e[0];
  if (t == 0 || m == 0 || ctx_.patternLength == 0) {
    ctx_.lineTypeKind = 0;  // a zero-length pattern is drawn solid
    return;
  }
  const double x = double(m) / t;
  double p = ctx_.patternLength * view.Scale;
  if (caps.displayMinDot) {
    if (ctx_.settings().DisplayMinDot > x * p) p = ctx_.settings().DisplayMinDot / x;
  } else {
    const double ps = ctx_.job().PlotScale;
    if (ctx_.settings().PlotMinDot > ctx_.patternLength * ps * x)
      p = view.Scale * (ctx_.settings().PlotMinDot / x) / ps;
  }
  scaledPattern.fill(0);
  double sum = 0;
  for (int i = 1; i <= 20; ++i) {
    scaledPattern[i] = e[i] * std::fabs(p) / t;
    sum += scaledPattern[i];
  }
  scaledPattern[0] = sum;
  // A whole pattern that shrinks below a pixel is drawn solid: walking it
  // would cost a step per pixel and show nothing but a solid line.
  if (!(sum >= 1.0) || !std::isfinite(sum)) ctx_.lineTypeKind = 0;
}

void TLineLayer::SetClipWindow(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  TDevice& device = Device();
  const TDeviceCaps& caps = device.Caps();
  if (!caps.clips) return;
  auto viewRect = [&](std::array<int32_t, 4>& r) {
    int32_t ax, ay, bx, by;
    ctx_.WorldToDevice(view.X0d, view.Y0d, ax, ay);
    ctx_.WorldToDevice(view.X1d, view.Y1d, bx, by);
    r = {std::min(ax, bx), std::min(ay, by), std::max(ax, bx), std::max(ay, by)};
  };
  if (x1 == INT32_MAX && y2 == INT32_MAX) {
    if (caps.clipsToClient)
      ctx_.deviceWindow = {0, 0, 2 * view.HalfWidth + 1, 2 * view.HalfHeight + 1};
    else
      viewRect(ctx_.deviceWindow);
    device.ResetClipWindow(ctx_, ctx_.deviceWindow);
    return;
  }
  int32_t ax, ay, bx, by;
  ctx_.WorldToDevice(x1, y1, ax, ay);
  ctx_.WorldToDevice(x2, y2, bx, by);
  device.ClipToWindow(
      ctx_, {std::min(ax, bx) - 1, std::min(ay, by) - 1, std::max(ax, bx) + 1, std::max(ay, by) + 1});
}

// ---- arcs and circles ---------------------------------------------------------

double TLineLayer::ChordStep(double r, double sweep) const {
  // The plotter parameter file's chord value; none means the step that
  // gives the record's chord count.
  const double c = ctx_.job().PlotChordAngle;
  const double s = std::fabs(sweep);
  if (std::fabs(c) < 0.01) {
    const double step = ctx_.arcResolution != 0 ? std::fabs(sweep / ctx_.arcResolution) : 0;
    return step == 0 ? 5.0 : step;
  }
  if (c > 0) {
    const double n = std::nearbyint(s * r * 2 * kPi / 360 / ctx_.job().DeviceUnitsPerMm / c);
    double step = n == 0 ? s / 4 : s / n;
    return step < 0.1 ? 0.1 : step;
  }
  return std::fabs(c);
}

namespace {

// The most chords an arc of `sweep` radians needs at a radius of
// `deviceRadius` device units: eight to a device unit of its length. A
// chord shorter than an eighth of a unit shows nothing a longer one would
// not, so the pixels of a file's own chords stay as they are, while a
// chord angle of a millionth of a degree no longer asks for millions of
// chords that no output can show.
long ChordCeiling(double deviceRadius, double sweep) {
  const double n = std::ceil(8 * std::fabs(sweep) * deviceRadius);
  return n < 3 ? 3 : n > 1e9 ? 1000000000L : long(n);
}

}  // namespace

void TLineLayer::DrawArcChords(bool scaled, bool ccw, double xf, double yf, double cx, double cy, double r,
                               double a0, double a1) {
  const double sx = scaled ? xf : 1.0, sy = scaled ? yf : 1.0;
  auto pointAt = [&](double deg, double& x, double& y) {
    x = cx + sx * r * CosDeg(deg);
    y = cy + sy * r * SinDeg(deg);
  };
  if (r * view.Scale < 1) {
    MoveToWorld(cx, cy);
    LineToWorld(cx, cy);
    return;
  }
  TChordShapes shapes(ctx_);
  const bool full = std::fabs(std::fabs(a1 - a0) - 360) < 0.05;
  double x, y;
  pointAt(a0, x, y);
  MoveToWorld(x, y);
  const double ex = std::fabs(sx * r), ey = std::fabs(sy * r);
  if (cx + ex <= view.X0d || cx - ex >= view.X1d || cy + ey <= view.Y0d || cy - ey >= view.Y1d) {
    double x1, y1;
    pointAt(a1, x1, y1);
    MoveToWorld(x1, y1);
    return;
  }
  if (a0 == a1) {
    LineToWorld(x, y);
    return;
  }
  const double s = Into180(a0), e = Into180(a1);
  double end;
  if (ccw) {
    end = (!full && s <= e) ? e : e + 360;
  } else {
    end = (!full && s >= e) ? e : e - 360;
  }
  const double sweep = full ? 2 * kPi : std::fabs(end - s) * kDegToRad;
  const TChordRule rule = Device().Caps().chords;
  long n;
  if (rule == TChordRule::ByZoom) {
    const double step = std::clamp(5.0 / view.Scale / r, 0.0314159, 1.57);
    n = std::lround(sweep / step);
    n = std::max<long>(n, scaled ? 3 : 2);
    n = std::min<long>(n, ctx_.arcResolution);
  } else if (rule == TChordRule::ByPlotterStep) {
    const double k = std::max(ChordStep(r, sweep / kDegToRad), 0.5);
    n = std::lround(sweep / kDegToRad / k);
  } else {
    n = std::max<int32_t>(ctx_.arcResolution, 3);
  }
  n = std::min(n, ChordCeiling(std::max(ex, ey) * view.Scale, sweep));
  // A record with no chords still reaches its end point.
  if (n < 1) n = 1;
  const double delta = (ccw ? sweep : -sweep) / double(n);
  const double cd = std::cos(delta), sd = std::sin(delta);
  double ux = CosDeg(s), uy = SinDeg(s);
  for (long i = 1; i < n && !ctx_.meter().Stopped(); ++i) {
    const double nx = ux * cd - uy * sd;
    uy = ux * sd + uy * cd;
    ux = nx;
    LineToWorld(cx + sx * r * ux, cy + sy * r * uy);
  }
  pointAt(full ? (ccw ? s + 360 : s - 360) : end, x, y);
  LineToWorld(x, y);
}

void TLineLayer::DrawCircleChords(bool scaled, double xf, double yf, double cx, double cy, double r) {
  const double rx = scaled ? r * xf : r, ry = scaled ? r * yf : r;
  const double ax = std::fabs(rx), ay = std::fabs(ry);
  if (cx + ax < view.X0d || cx - ax > view.X1d || cy + ay < view.Y0d || cy - ay > view.Y1d) return;
  if (r * view.Scale < 2) {
    MoveToWorld(cx, cy);
    LineToWorld(cx, cy);
    return;
  }
  TChordShapes shapes(ctx_);
  const TChordRule rule = Device().Caps().chords;
  long n;
  if (rule == TChordRule::ByZoom) {
    const double v = 2 * kPi * r / (5.0 / view.Scale);
    n = v > 180 ? 180 : std::lround(v);
    n = std::max<long>(n, 3);
    n = std::min<long>(n, ctx_.arcResolution);
  } else if (rule == TChordRule::ByPlotterStep) {
    const double k = std::max(ChordStep(r, 360), 0.5);
    n = std::lround(360 / k);
  } else {
    n = std::max<int32_t>(ctx_.arcResolution, 3);
  }
  n = std::min(n, ChordCeiling(std::max(ax, ay) * view.Scale, 2 * kPi));
  if (n < 1) n = 1;
  const double delta = 2 * kPi / double(n);
  const double cd = std::cos(delta), sd = std::sin(delta);
  // (s, c) = (sin, cos) of the angle from the top, turning clockwise.
  double s = 0, c = 1;
  MoveToWorld(cx, cy + ry);
  for (long k = 1; k < n && !ctx_.meter().Stopped(); ++k) {
    const double ns = s * cd + c * sd;
    c = c * cd - s * sd;
    s = ns;
    LineToWorld(cx + rx * s, cy + ry * c);
  }
  LineToWorld(cx, cy + ry);
}

// ---- thick lines --------------------------------------------------------------

int32_t TLineLayer::ThickHalfWidth() const { return RoundI(Device().PenWidthUnits / 2 + 0.5); }

TLineLayer::TThickBrush TLineLayer::PrepareThickLine() {
  TThickBrush b;
  b.dc = ctx_.Canvas();
  if (!b.dc) return b;
  TDcPen outline = Device().canvasPen;
  outline.width = 1;
  b.dc->SetPen(outline);
  ctx_.fills().CreateFillBrush(*b.dc, ctx_.CurrentPen, 0, nullptr);
  b.oldRop = b.dc->SetRop2(FillRop(ctx_.LineMergeSetting(), ctx_.paperColor, player.mergeCode));
  return b;
}

void TLineLayer::FinishThickLine(const TThickBrush& b) {
  if (!b.dc) return;
  b.dc->SetRop2(b.oldRop);
  b.dc->SetPen(Device().canvasPen);
}

void TLineLayer::FillThickShape(const TThickBrush& b, const int32_t* xy, int n) {
  if (n >= 3 && Device().FillWorldShape(ctx_, xy, n)) return;
  if (!b.dc || n < 3) return;
  ctx_.fills().FillWorldShape(*b.dc, xy, n);
}

int TLineLayer::ArcPolygonPoints(int32_t* xy, int count, bool ccw, double from, double to, double radius,
                                 int32_t cx, int32_t cy) const {
  if (std::fabs(to - from) < 0.01) return count;
  const double f = Into180(from);
  double t = Into180(to);
  if (ccw) {
    while (t <= f) t += 360;
  } else {
    while (t >= f) t -= 360;
  }
  const double sweep = std::fabs(t - f) * kDegToRad;
  const double step = radius > 0 ? std::min(5.0 / view.Scale / radius, 1.57) : 1.57;
  double q = step > 0 ? sweep / step : 10;
  int n = q > 10 ? 10 : int(q);
  n = std::clamp(n, 2, 10);
  for (int i = 0; i <= n; ++i) {
    const double a = f + (t - f) * i / n;
    xy[2 * count] = RoundI(cx + radius * CosDeg(a));
    xy[2 * count + 1] = RoundI(cy + radius * SinDeg(a));
    ++count;
  }
  return count;
}

void TLineLayer::ThickBody(const TThickBrush& b, int32_t w, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  const int32_t L = IntDistance(x0, y0, x1, y1);
  const double g = ArcTan2Deg(double(y1) - y0, double(x1) - x0);
  int32_t xy[8] = {x0, y0 - w, x0 + L, y0 - w, x0 + L, y0 + w, x0, y0 + w};
  for (int i = 0; i < 4; ++i) RotatePointInt(x0, y0, xy[2 * i], xy[2 * i + 1], g);
  FillThickShape(b, xy, 4);
}

void TLineLayer::ThickCap(const TThickBrush& b, int kind, int32_t a, int32_t px, int32_t py, int32_t qx,
                          int32_t qy, int32_t w) {
  const double g = ArcTan2Deg(double(qy) - py, double(qx) - px);
  int32_t xy[32];
  int n = 0;
  switch (kind) {
    case 2: {
      const int32_t c[8] = {px, py - w, px, py + w, px - a, py + w, px - a, py - w};
      std::copy(c, c + 8, xy);
      n = 4;
      break;
    }
    case 3: {
      const int32_t c[6] = {px, py - w, px, py + w, px - w, py};
      std::copy(c, c + 6, xy);
      n = 3;
      break;
    }
    case 4:
      n = ArcPolygonPoints(xy, 0, true, g + 90, g + 270, w, px, py);
      FillThickShape(b, xy, n);
      return;
    default: return;  // butt ends and unknown kinds add nothing
  }
  for (int i = 0; i < n; ++i) RotatePointInt(px, py, xy[2 * i], xy[2 * i + 1], g);
  FillThickShape(b, xy, n);
}

void TLineLayer::ThickJoin(const TThickBrush& b, int32_t w, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                           int32_t x2, int32_t y2) {
  const uint8_t join = player.lineJoins;
  if (join == 6) {
    ThickCap(b, player.lineEnds, w, x1, y1, x0, y0, w);
    return;
  }
  const double h = ArcTan2Deg(double(y1) - y0, double(x1) - x0) + 90;
  double l = ArcTan2Deg(double(y2) - y1, double(x2) - x1) + 90;
  const double diff = l - h, u = std::fabs(diff);
  if (u < 0.01 || u > 359.99) return;
  const int32_t limit = RoundI(2.0 * w * player.miterLimit);
  if (std::fabs(u - 180) < 0.01) {
    // The line turns back on itself: a cap at the turn.
    if (join == 1)
      ThickCap(b, 2, limit, x1, y1, x2, y2, w);
    else if (join == 3)
      ThickCap(b, 3, w, x1, y1, x2, y2, w);
    else if (join == 4)
      ThickCap(b, 4, w, x1, y1, x2, y2, w);
    return;
  }
  if (u > 180) l = h >= 0 ? l + 360 : l - 360;
  double o;
  int s;
  if ((diff > 0 && diff < 180) || diff < -180) {
    l += 180;
    o = h + 180;
    s = -1;
  } else {
    o = h;
    s = 1;
  }
  const double B = (o + l) / 2, C = std::fabs(o - B);
  const double D = w / CosDeg(C);
  int32_t xy[40];
  xy[0] = RoundI(x1 + w * CosDeg(o));
  xy[1] = RoundI(y1 + w * SinDeg(o));
  xy[2] = x1;
  xy[3] = y1;
  xy[4] = RoundI(x1 + w * CosDeg(l));
  xy[5] = RoundI(y1 + w * SinDeg(l));
  int n = 3;
  if (join == 1 || join == 2) {
    const int32_t mx = RoundI(x1 + D * CosDeg(B)), my = RoundI(y1 + D * SinDeg(B));
    const int32_t qx = RoundI(x1 - D * CosDeg(B)), qy = RoundI(y1 - D * SinDeg(B));
    const int32_t L = IntDistance(mx, my, qx, qy);
    if (limit >= L) {
      xy[6] = mx;
      xy[7] = my;
      n = 4;
    } else if (join == 1) {
      const int32_t kx = (xy[0] + xy[4]) / 2, ky = (xy[1] + xy[5]) / 2;
      if (int64_t(IntDistance(qx, qy, kx, ky)) + 1 < limit) {
        const double sinC = SinDeg(C);
        const double P = sinC != 0 ? (L - limit) / sinC : 0;
        xy[6] = mx - s * RoundI(P * CosDeg(l + 90));
        xy[7] = my - s * RoundI(P * SinDeg(l + 90));
        xy[8] = mx - s * RoundI(P * CosDeg(o - 90));
        xy[9] = my - s * RoundI(P * SinDeg(o - 90));
        n = 5;
      }
    }
  } else if (join == 3) {
    xy[6] = RoundI(x1 + w * CosDeg(B));
    xy[7] = RoundI(y1 + w * SinDeg(B));
    n = 4;
  } else if (join == 4) {
    // A pie from the joint over the outer side: the round between the two
    // bodies' outer corners.
    xy[0] = x1;
    xy[1] = y1;
    n = ArcPolygonPoints(xy, 1, l > o, o, l, w, x1, y1);
  }
  FillThickShape(b, xy, n);
}

void TLineLayer::DrawThickSegment(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  if (x0 == x1 && y0 == y1) return;
  const int32_t px = prevSegStartX_, py = prevSegStartY_;
  prevSegStartX_ = x0;
  prevSegStartY_ = y0;
  const int32_t w = ThickHalfWidth();
  const TThickBrush b = PrepareThickLine();
  if (movePending)
    ThickCap(b, player.lineEnds, w, x0, y0, x1, y1, w);
  else
    ThickJoin(b, w, px, py, x0, y0, x1, y1);
  ThickBody(b, w, x0, y0, x1, y1);
  if (endCapPending) ThickCap(b, player.lineEnds, w, x1, y1, x0, y0, w);
  FinishThickLine(b);
}

void TLineLayer::DrawThickPolyline(TDisplayListReader& r) {
  TPlayerState& p = player;
  const TThickBrush b = PrepareThickLine();
  const int32_t w = ThickHalfWidth();
  auto meets = [&](int32_t ax, int32_t ay, int32_t bx, int32_t by) {
    return !(std::max(ax, bx) < view.X0 || std::min(ax, bx) > view.X1 || std::max(ay, by) < view.Y0 ||
             std::min(ay, by) > view.Y1);
  };
  int32_t px = RoundI(p.prevX), py = RoundI(p.prevY), lx = RoundI(p.curX), ly = RoundI(p.curY);
  bool lastDrawn = false;
  if (meets(px, py, lx, ly)) {
    ThickCap(b, p.lineEnds, w, px, py, lx, ly, w);
    ThickBody(b, w, px, py, lx, ly);
    lastDrawn = true;
  }
  for (;;) {
    const uint32_t block = r.Block();
    const int32_t offset = r.Offset();
    const uint8_t op = r.NextOpcode();
    if (op == opPenDown && !r.Failed()) continue;
    if (op != opPoint || r.Failed()) {
      r.Seek(block, offset);
      break;
    }
    const double x = r.Double(), y = r.Double();
    if (r.Failed()) break;
    p.prevX = p.curX;
    p.prevY = p.curY;
    p.curX = x;
    p.curY = y;
    const int32_t nx = RoundI(x), ny = RoundI(y);
    if (nx == lx && ny == ly) continue;
    lastDrawn = meets(lx, ly, nx, ny);
    if (lastDrawn) {
      ThickJoin(b, w, px, py, lx, ly, nx, ny);
      ThickBody(b, w, lx, ly, nx, ny);
    }
    px = lx;
    py = ly;
    lx = nx;
    ly = ny;
  }
  if (lastDrawn) ThickCap(b, p.lineEnds, w, lx, ly, px, py, w);
  FinishThickLine(b);
}

}  // namespace kv
