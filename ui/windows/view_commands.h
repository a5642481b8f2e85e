// The rectangles of the view commands of a drawing window: zoom up and
// down, the shifts, the wheel zoom about a point, the view history and the
// scroll-bar ranges. Plain arithmetic on plotter units, apart from any
// widget, so that the window and the tests use the same rules.
#pragma once

#include <array>
#include <cstdint>

#include "model/display_list.h"

namespace kv {

// View edges are limited to +-400,000,000 plotter units.
inline constexpr int32_t kViewLimit = 400000000;

struct TViewRect {
  int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool operator==(const TViewRect&) const = default;
};

// Each side moves in by a quarter of the view size (integer division).
TViewRect ZoomUpRect(const TViewRect& v);
// Each side moves out by half the view size, clamped to the view limit.
TViewRect ZoomDownRect(const TViewRect& v);
// Moves the view by half its size: dx and dy are -1, 0 or +1 (right, up
// positive). A move that would pass the view limit stops there.
TViewRect ShiftRect(const TViewRect& v, int dx, int dy);

// The wheel: (delta = +120) zooms in unless the wheel direction setting is
// 1, which turns the rule round.
bool WheelZoomsIn(int notch, uint8_t wheelDirection);
// Zoom about the world point (px, py): each side moves a quarter of its
// distance from the point in (or out, clamped to the view limit).
TViewRect WheelZoomRect(const TViewRect& v, int32_t px, int32_t py, bool zoomIn);

// Angle deltas of a wheel: 120 is one notch of an ordinary wheel. Smaller
// deltas (high-resolution wheels, touchpads) add up until they reach a
// notch; a delta of a whole notch or more is taken only when it is exactly
// one notch, as with the classic wheel message.
class TWheelAccumulator {
 public:
  // Returns +1 or -1 when a notch is complete, else 0.
  int Add(int delta);

 private:
  int sum_ = 0;
};

// The view history of a drawing window: up to ten views.
struct TViewHistory {
  std::array<TViewRect, 10> entries{};
  uint8_t count = 0;     // 0..10
  uint8_t position = 0;  // 1-based index of the view shown, 0 when empty
  bool recording = true;

  // Appends the view (not when equal to the last entry, not while a redraw
  // runs or recording is off). A full history drops its oldest entry. The
  // new view goes to the end even when position points to an earlier one.
  void Add(const TViewRect& v, bool redrawBusy);
  bool CanUndo() const { return position > 1; }
  bool CanRedo() const { return position < count; }
  // Steps back or forward; false (nothing changes) at either end.
  bool Undo(TViewRect& v);
  bool Redo(TViewRect& v);
  void Clear() { count = position = 0; }
};

// The scroll bars of a view (thickness 16 pixels; a range above 32,700
// hides a bar). clientWidth and clientHeight are the client size as if no
// bar were shown.
struct TScrollBars {
  bool hVisible = false, vVisible = false;
  int32_t hRange = 0, hPosition = 0, vRange = 0, vPosition = 0;
};
inline constexpr int kScrollBarThickness = 16;
TScrollBars ComputeScrollBars(const TViewRect& view, const TExtents& extents, int clientWidth,
                              int clientHeight);
// The view's left and top edges for scroll positions (the inverse of
// ComputeScrollBars); the view keeps its size.
TViewRect ViewFromScrollPositions(const TViewRect& view, const TExtents& extents, const TScrollBars& bars);

// The dot grid: one pass of a pitch over a view (display coordinates).
struct TGridPass {
  double gx0 = 0, gy0 = 0;
  int columns = 0, rows = 0;  // 0 when the pass draws nothing
};
TGridPass ComputeGridPass(const TViewRect& view, double pitchX, double pitchY, double originX,
                          double originY);

}  // namespace kv
