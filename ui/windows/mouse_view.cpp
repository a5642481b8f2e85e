/*
 * Turns a mouse gesture on the current view into the next view rectangle, and a world position
 * into status-bar text. No state is kept here: the functions work from the view and pixels they
 * are given. Moves go through Shifted, which shortens the offset at the limit so that the view
 * keeps its size. The zooms bound each edge by itself, so near the limit a zoomed view can lose
 * its proportions.
 */
#include "ui/windows/mouse_view.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "model/numeric.h"
#include "program/display_units.h"

namespace kv {

namespace {

int32_t Clamp(int64_t v) { return int32_t(std::clamp<int64_t>(v, -kViewLimit, kViewLimit)); }

// The offset along one axis, shortened so that neither edge passes the
// view limit.
double LimitOffset(double o, int32_t lo, int32_t hi) {
  // With hi = 399,999,900 an offset of 250 is cut to 100. Shifted adds the cut offset to both
  // edges, so the width stays the same.
  if (hi + o > kViewLimit) o = double(kViewLimit) - hi;
  if (lo + o < -kViewLimit) o = -double(lo) - kViewLimit;
  return o;
}

TViewRect Shifted(const TViewRect& v, double ox, double oy) {
  ox = LimitOffset(ox, v.x0, v.x1);
  oy = LimitOffset(oy, v.y0, v.y1);
  auto r = [](double a) { return RoundClamp(a, -kViewLimit, kViewLimit); };
  return {r(v.x0 + ox), r(v.y0 + oy), r(v.x1 + ox), r(v.y1 + oy)};
}

}  // namespace

bool PanStepRect(const TViewRect& v, int dx, int dy, int clientWidth, int clientHeight, TViewRect& out) {
  if (std::abs(dx) <= 5 && std::abs(dy) <= 5) return false;
  const double ox = double(dx) / std::max(1, clientWidth) * (double(v.x1) - v.x0);
  const double oy = double(dy) / std::max(1, clientHeight) * (double(v.y1) - v.y0);
  out = Shifted(v, ox, oy);
  return true;
}

bool ZoomDragStepRect(const TViewRect& v, int dy, TViewRect& out) {
  if (std::abs(dy) < 6) return false;
  // For a view of 0..1600 the step is 100: dy = -6 gives -100..1700 and dy = 6 gives 100..1500. A
  // side under 16 units gives 0 and stays as it is, though the function still returns true.
  const int64_t w = (int64_t(v.x1) - v.x0) / 16, h = (int64_t(v.y1) - v.y0) / 16;
  if (dy < 1)
    out = {Clamp(v.x0 - w), Clamp(v.y0 - h), Clamp(v.x1 + w), Clamp(v.y1 + h)};
  else
    out = {Clamp(v.x0 + w), Clamp(v.y0 + h), Clamp(v.x1 - w), Clamp(v.y1 - h)};
  return true;
}

TViewRect ZoomUpClickArea(const TViewRect& v, int32_t cx, int32_t cy) {
  const int64_t w = int64_t(v.x1) - v.x0, h = int64_t(v.y1) - v.y0;
  TViewRect z;
  z.x0 = Clamp(cx - w / 4);
  z.y0 = Clamp(cy - h / 4);
  // Measured from the clamped left edge, so a view pushed against the lower limit keeps its full
  // new width.
  z.x1 = Clamp(z.x0 + w / 2);
  z.y1 = Clamp(z.y0 + h / 2);
  return z;
}

TViewRect ZoomDownClickArea(const TViewRect& v, int32_t cx, int32_t cy) {
  const int64_t w = int64_t(v.x1) - v.x0, h = int64_t(v.y1) - v.y0;
  TViewRect z;
  z.x0 = Clamp(cx - w);
  z.y0 = Clamp(cy - h);
  z.x1 = Clamp(z.x0 + 2 * w);
  z.y1 = Clamp(z.y0 + 2 * h);
  return z;
}

TViewRect ZoomDownDragRect(const TViewRect& v, const TViewRect& area) {
  const double vw = double(v.x1) - v.x0, vh = double(v.y1) - v.y0;
  const double aw = double(area.x1) - area.x0, ah = double(area.y1) - area.y0;
  // A 1000 x 500 view and a 200 x 50 area give the ratios 5 and 10; the smaller one makes the new
  // view 5000 x 2500 about the area's centre. A zero side gets a ratio so large that the other
  // side decides.
  const double rx = aw != 0 ? vw / aw : double(kViewLimit);
  const double ry = ah != 0 ? vh / ah : double(kViewLimit);
  const double r = std::min(rx, ry);
  const int64_t cx = (int64_t(area.x0) + area.x1) / 2, cy = (int64_t(area.y0) + area.y1) / 2;
  const double hw = vw * r / 2, hh = vh * r / 2;
  auto c = [](double a) { return RoundClamp(a, -kViewLimit, kViewLimit); };
  return {c(cx - hw), c(cy - hh), c(cx + hw), c(cy + hh)};
}

TViewRect ShiftViewToClickRect(const TViewRect& v, double px, double py, int clientWidth, int clientHeight) {
  const int w = std::max(1, clientWidth), h = std::max(1, clientHeight);
  const double ox = (px - w / 2) / w * (double(v.x1) - v.x0);
  // Client y grows downwards and world y upwards, so the operands are swapped against the line for
  // x.
  const double oy = (h / 2 - py) / h * (double(v.y1) - v.y0);
  return Shifted(v, ox, oy);
}

std::string PointerCoordinateText(uint8_t unit, double worldX, double worldY, bool plotterUnits) {
  const uint8_t u = unit < kLengthUnitCount ? unit : 0;
  const std::string name = LengthUnits[u].name;
  std::string s = " X:" + FormatLength(u, 3, worldX * kMmPerPlotterUnit) + name +
                  ", Y:" + FormatLength(u, 3, worldY * kMmPerPlotterUnit) + name;
  if (plotterUnits) {
    // Whole plotter units, grouped: the millimetre unit has no decimals.
    s += "    X:" + FormatLength(0, 0, worldX) + "hgl, Y:" + FormatLength(0, 0, worldY) + "hgl";
  }
  return s;
}

}  // namespace kv
