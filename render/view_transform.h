// The view of a drawing window: a rectangle of plotter units fitted to the
// client area. World point (X, Y) maps to centred view pixels
// x = X * Scale - OffsetX (negated when mirrored), y = Y * Scale - OffsetY,
// and to client pixels (HalfWidth + x, HalfHeight - y).
#pragma once

#include <cstdint>

#include "model/display_list.h"

namespace kv {

struct TViewTransform {
  int32_t X0 = 0, MirrorX0 = 0, PlainX0 = 0, Y0 = 0;
  int32_t X1 = 1, MirrorX1 = 1, PlainX1 = 1, Y1 = 1;
  double X0d = 0, MirrorX0d = 0, PlainX0d = 0, Y0d = 0;
  double X1d = 1, MirrorX1d = 1, PlainX1d = 1, Y1d = 1;
  double Scale = 1;
  double OffsetX = 0, MirrorOffsetX = 0, PlainOffsetX = 0, OffsetY = 0;
  double FivePixelTolerance = 5;
  int32_t HalfWidth = 1, HalfHeight = 1;
  double VisibleHalfWidth = 1.5, VisibleHalfHeight = 1.5;
  double SnapTolerance = 512.0 / 75.0;

  // Copies the mirrored (when mirrored) or the plain X fields into the
  // current ones.
  void UseMirrorView(bool mirrored);
  void UsePlainView();
};

// Makes (x0, y0, x1, y1) (display coordinates) the view of a client area of
// the given size; the extents give the mirror axis. The rectangle is sorted,
// widened by one unit when empty, and grows to the client's aspect keeping
// its lower-left corner.
void ZoomView(TViewTransform& v, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int clientWidth,
              int clientHeight, const TExtents& extents);

}  // namespace kv
