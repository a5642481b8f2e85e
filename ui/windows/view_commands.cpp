/*
 * Computes the views that the zoom, shift, wheel and scroll commands lead to, and keeps the list
 * of views to step back through. Only the wheel sum and the history hold state; the rest depends
 * on the arguments alone. The wheel parts fit together: the accumulator yields the notch that
 * WheelZoomsIn takes, whose answer is the zoomIn of WheelZoomRect. ComputeScrollBars and
 * ViewFromScrollPositions have to keep the same scale and directions, since one undoes the other
 * up to rounding.
 */
#include "ui/windows/view_commands.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "model/numeric.h"
#include "program/plane_numbers.h"

namespace kv {

namespace {

// Bounds the lower side only and casts the rest, so it belongs on edges that move down; ClampHigh
// is its counterpart for edges that move up.
int32_t ClampLow(int64_t v) { return v < -kViewLimit ? -kViewLimit : int32_t(v); }
int32_t ClampHigh(int64_t v) { return v > kViewLimit ? kViewLimit : int32_t(v); }
int32_t RoundNearestEven(double v) { return RoundClamp(v, INT32_MIN, INT32_MAX); }

// Shift along one axis by half the span; the step is shortened so that the
// moved edge stops at the view limit.
void ShiftAxis(int32_t& lo, int32_t& hi, int dir) {
  double d = (double(hi) - lo) * 0.5;
  if (dir > 0) {
    // Both edges then move by the same shortened step, so the view keeps its size at the limit.
    if (hi + d > kViewLimit) d = kViewLimit - double(hi);
    lo = RoundNearestEven(lo + d);
    hi = RoundNearestEven(hi + d);
  } else if (dir < 0) {
    if (lo - d < -kViewLimit) d = double(lo) + kViewLimit;
    lo = RoundNearestEven(lo - d);
    hi = RoundNearestEven(hi - d);
  }
}

}  // namespace

TViewRect ZoomUpRect(const TViewRect& v) {
  const int32_t e = int32_t((int64_t(v.x1) - v.x0) / 4), f = int32_t((int64_t(v.y1) - v.y0) / 4);
  return {v.x0 + e, v.y0 + f, v.x1 - e, v.y1 - f};
}

TViewRect ZoomDownRect(const TViewRect& v) {
  const int64_t c = (int64_t(v.x1) - v.x0) / 2, d = (int64_t(v.y1) - v.y0) / 2;
  return {ClampLow(v.x0 - c), ClampLow(v.y0 - d), ClampHigh(v.x1 + c), ClampHigh(v.y1 + d)};
}

TViewRect ShiftRect(const TViewRect& v, int dx, int dy) {
  TViewRect r = v;
  ShiftAxis(r.x0, r.x1, dx);
  ShiftAxis(r.y0, r.y1, dy);
  return r;
}

bool WheelZoomsIn(int notch, uint8_t wheelDirection) { return (notch > 0) != (wheelDirection == 1); }

TViewRect WheelZoomRect(const TViewRect& v, int32_t px, int32_t py, bool zoomIn) {
  // The point keeps its relative place: for 0..1000 and px = 200 the sides move by 50 and 200,
  // giving 50..800, and 200 is still a fifth of the way across.
  const int64_t l = (int64_t(px) - v.x0) / 4, r = (int64_t(v.x1) - px) / 4;
  const int64_t b = (int64_t(py) - v.y0) / 4, t = (int64_t(v.y1) - py) / 4;
  if (zoomIn) return {int32_t(v.x0 + l), int32_t(v.y0 + b), int32_t(v.x1 - r), int32_t(v.y1 - t)};
  return {ClampLow(v.x0 - l), ClampLow(v.y0 - b), ClampHigh(v.x1 + r), ClampHigh(v.y1 + t)};
}

int TWheelAccumulator::Add(int delta) {
  if (delta == 0) return 0;
  const int abs = delta < 0 ? -delta : delta;
  if (abs >= 120) {
    sum_ = 0;
    return abs == 120 ? (delta > 0 ? 1 : -1) : 0;
  }
  // A turn of the other way starts a new notch.
  if ((sum_ > 0 && delta < 0) || (sum_ < 0 && delta > 0)) sum_ = 0;
  sum_ += delta;
  // Deltas of 50, 50 and 50 reach 150 and give one notch; the 30 left over are dropped.
  if (sum_ >= 120 || sum_ <= -120) {
    const int notch = sum_ > 0 ? 1 : -1;
    sum_ = 0;
    return notch;
  }
  return 0;
}

void TViewHistory::Add(const TViewRect& v, bool redrawBusy) {
  if (!recording || redrawBusy) return;
  // Compared with the last entry, not the one shown: after an Undo, adding the last entry again
  // leaves position where it was.
  if (count > 0 && entries[count - 1] == v) return;
  if (count == 10) {
    std::move(entries.begin() + 1, entries.end(), entries.begin());
  } else {
    ++count;
  }
  entries[count - 1] = v;
  position = count;
}

bool TViewHistory::Undo(TViewRect& v) {
  if (position <= 1) return false;
  --position;
  v = entries[position - 1];
  return true;
}

bool TViewHistory::Redo(TViewRect& v) {
  if (position >= count) return false;
  ++position;
  v = entries[position - 1];
  return true;
}

TScrollBars ComputeScrollBars(const TViewRect& view, const TExtents& e, int clientWidth, int clientHeight) {
  TScrollBars s;
  int32_t x0 = view.x0, y0 = view.y0, x1 = view.x1, y1 = view.y1;
  if (x0 == x1) ++x1;
  if (y0 == y1) ++y1;
  if (x0 > x1) std::swap(x0, x1);
  if (y0 > y1) std::swap(y0, y1);
  const double ew = double(e.xmax) - e.xmin, eh = double(e.ymax) - e.ymin;
  const bool hNeeded = ew >= double(x1) - x0;
  const bool vNeeded = eh >= double(y1) - y0;
  // Each bar takes its thickness from the other direction's client size. Both needs are settled
  // from world sizes beforehand, so neither bar depends on the other.
  if (hNeeded) clientHeight = std::max(1, clientHeight - kScrollBarThickness);
  if (vNeeded) clientWidth = std::max(1, clientWidth - kScrollBarThickness);
  if (hNeeded && ew > 0) {
    // The range is the extents' width in pixels at the view's scale: extents of 10,000, a view of
    // 2,000 and 800 pixels give 4,000. A view starting 1,000 past xmin then stands at position
    // 400.
    const double range = ew / (double(x1) - x0) * clientWidth;
    if (range <= 32700) {
      s.hVisible = true;
      s.hRange = RoundNearestEven(range);
      s.hPosition = RoundNearestEven(s.hRange * (double(x0) - e.xmin) / ew);
    }
  }
  if (vNeeded && eh > 0) {
    const double range = eh / (double(y1) - y0) * clientHeight;
    if (range <= 32700) {
      s.vVisible = true;
      s.vRange = RoundNearestEven(range);
      // Scroll positions count from the top down, so the distance is taken from ymax to the view's
      // upper edge.
      s.vPosition = RoundNearestEven(s.vRange * (double(e.ymax) - y1) / eh);
    }
  }
  return s;
}

TViewRect ViewFromScrollPositions(const TViewRect& view, const TExtents& e, const TScrollBars& bars) {
  const int64_t w = int64_t(view.x1) - view.x0, h = int64_t(view.y1) - view.y0;
  int32_t x0 = view.x0, y1 = view.y1;
  if (bars.hVisible && bars.hRange > 0)
    x0 = RoundNearestEven(e.xmin + (double(e.xmax) - e.xmin) / bars.hRange * bars.hPosition);
  if (bars.vVisible && bars.vRange > 0)
    y1 = RoundNearestEven(e.ymax - (double(e.ymax) - e.ymin) / bars.vRange * bars.vPosition);
  return {x0, ClampLow(int64_t(y1) - h), ClampHigh(int64_t(x0) + w), y1};
}

TGridPass ComputeGridPass(const TViewRect& v, double px, double py, double ox, double oy) {
  TGridPass g;
  if (!(px > 0) || !(py > 0)) return g;
  double gx0 = SnapToGrid(ox, px, v.x0), gx1 = SnapToGrid(ox, px, v.x1);
  double gy0 = SnapToGrid(oy, py, v.y0), gy1 = SnapToGrid(oy, py, v.y1);
  // A snapped line outside the view moves in by one pitch; the tolerance keeps a line that lies on
  // the edge itself.
  if (v.x0 > gx0 + 0.001) gx0 += px;
  if (v.x1 < gx1 - 0.001) gx1 -= px;
  if (v.y0 > gy0 + 0.001) gy0 += py;
  if (v.y1 < gy1 - 0.001) gy1 -= py;
  if (gx0 > gx1 || gy0 > gy1) return g;
  // The small addend keeps a quotient such as 2.99999 from losing a line. The counts stay doubles
  // until the density check has passed, so a huge count is not cast to int.
  const double cols = std::trunc((gx1 - gx0 + 0.001) / px) + 1;
  const double rows = std::trunc((gy1 - gy0 + 0.001) / py) + 1;
  // A grid too dense for the view is not shown.
  if (cols >= 100 || rows >= 80) return g;
  g.gx0 = gx0;
  g.gy0 = gy0;
  g.columns = int(cols);
  g.rows = int(rows);
  return g;
}

}  // namespace kv
