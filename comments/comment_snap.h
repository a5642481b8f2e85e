// What the drawing searches take from the comments: a query at a pick
// point and the element found there, in micrometres. Plain data, so that
// the display-list search can hold a comment stage without the store.
#pragma once

#include <cstdint>

namespace kv {

struct TComSnapQuery {
  uint8_t mode = 1;             // 1 point, 2 line
  bool arcOnly = false;         // the arc search: an arc or rounded corner only
  bool resume = false;          // go on after the previous comment hit
  double pickX = 0, pickY = 0;  // micrometres
  int32_t pickTolerance = 0;    // plotter units
};

struct TComSnap {
  // 0 nothing; 1 when the first point is the element's first end (or a
  // point hit), 2 when it is the second end.
  uint8_t found = 0;
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // first and second result points
  // The element: 0 an arc, 1 none (a point hit), 2 a straight section.
  uint8_t item = 1;
  double sx = 0, sy = 0, ex = 0, ey = 0;  // section ends as they run
  double cx = 0, cy = 0, radius = 0, startAngle = 0, endAngle = 0;
  uint8_t direction = 1;  // arcs: 1 counter-clockwise
  int32_t lineWidth = 0;  // 0.01 mm, times the macro's scale; 0 for bitmaps
  uint8_t colorIndex = 0;
  // The comment entity and kind of the hit (a TComEntityHeader; nil for a
  // hit inside a macro's sub-file): lets a tool pass over its own comment.
  const void* entity = nullptr;
  uint8_t kind = 0;
};

}  // namespace kv
