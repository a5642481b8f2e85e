/*
 * Fits a rectangle of plotter units to a client area and keeps two sets of X fields for it, plain
 * and mirrored. ZoomView fills both sets and leaves the plain one current, so a mirrored view has
 * to be selected again with UseMirrorView after each zoom. Switching only copies stored values;
 * Scale and the Y fields serve both sets.
 */
#include "render/view_transform.h"

#include <cmath>
#include <utility>

#include "model/numeric.h"

namespace kv {

void TViewTransform::UseMirrorView(bool mirrored) {
  if (!mirrored) {
    UsePlainView();
    return;
  }
  X0 = MirrorX0;
  X1 = MirrorX1;
  X0d = MirrorX0d;
  X1d = MirrorX1d;
  OffsetX = MirrorOffsetX;
}

void TViewTransform::UsePlainView() {
  X0 = PlainX0;
  X1 = PlainX1;
  X0d = PlainX0d;
  X1d = PlainX1d;
  OffsetX = PlainOffsetX;
}

void ZoomView(TViewTransform& v, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int clientWidth,
              int clientHeight, const TExtents& e) {
  if (x0 == x1) x1 = x1 == INT32_MAX ? x1 : x1 + 1;
  if (y0 == y1) y1 = y1 == INT32_MAX ? y1 : y1 + 1;
  if (x0 > x1) std::swap(x0, x1);
  if (y0 > y1) std::swap(y0, y1);
  // A window of 0 or 1 pixel keeps a half width of 1, so the scale stays
  // finite.
  v.HalfWidth = clientWidth / 2 > 0 ? clientWidth / 2 : 1;
  v.HalfHeight = clientHeight / 2 > 0 ? clientHeight / 2 : 1;
  v.VisibleHalfWidth = v.HalfWidth + 0.5;
  v.VisibleHalfHeight = v.HalfHeight + 0.5;
  double aspect = double(v.HalfHeight) / double(v.HalfWidth);
  if (!(aspect > 0)) aspect = 1.0;
  const double w = double(x1) - x0, h = double(y1) - y0;
  // The side that is too short for the client grows. With an 800 x 600 client the aspect is 0.75,
  // so a 100 x 100 rectangle at the origin gets x1 near 133.
  if (h > w * aspect) {
    x1 = RoundClamp(h / aspect + x0, INT32_MIN, INT32_MAX);
  } else {
    y1 = RoundClamp(w * aspect + y0, INT32_MIN, INT32_MAX);
  }
  if (x1 == x0) x1 = x0 + 1;
  v.X0 = v.PlainX0 = x0;
  v.Y0 = y0;
  v.X1 = v.PlainX1 = x1;
  v.Y1 = y1;
  v.X0d = v.PlainX0d = x0;
  v.Y0d = y0;
  v.X1d = v.PlainX1d = x1;
  v.Y1d = y1;
  const double span = double(x1) - x0;
  v.Scale = v.HalfWidth * 2.0 / span;
  // This is the rectangle's centre times Scale, which puts the centre at view pixel 0.
  v.OffsetX = v.PlainOffsetX = (double(x0) + x1) * v.HalfWidth / span;
  v.OffsetY = (double(y0) + y1) * v.HalfWidth / span;
  v.FivePixelTolerance = 5 / v.Scale;
  const double axis = double(e.xmin) + e.xmax;
  // Reflection swaps the edges: with extents 0 to 100, a view of 10 to 30 becomes 70 to 90.
  v.MirrorX0d = axis - x1;
  v.MirrorX1d = axis - x0;
  v.MirrorX0 = RoundClamp(v.MirrorX0d, INT32_MIN, INT32_MAX);
  v.MirrorX1 = RoundClamp(v.MirrorX1d, INT32_MIN, INT32_MAX);
  v.MirrorOffsetX = (v.MirrorX0d + v.MirrorX1d) * v.HalfWidth / (v.MirrorX1d - v.MirrorX0d);
  v.SnapTolerance = (512.0 / 75.0) / v.Scale;
}

}  // namespace kv
