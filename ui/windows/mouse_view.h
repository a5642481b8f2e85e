// The input state of a drawing window and the arithmetic of the mouse view
// operations: the pan and zoom drag steps, the zoom-icon clicks, the
// zoom-down drag, the shift to a clicked point and the coordinate text of
// the status bar. Plain functions on plotter units and pixels, apart from
// any widget, so that the window and the tests share the rules.
#pragma once

#include <cstdint>
#include <string>

#include "ui/windows/view_commands.h"

namespace kv {

// The current drawing-window tool; 0 is no tool (the mouse changes the
// view), 1 to 21 the comment tools (10 is not assigned).
enum TToolMode : uint8_t {
  tmNone = 0,
  tmSelect = 1,
  tmLine = 2,
  tmFreeLine = 3,
  tmRect = 4,
  tmLongCir = 5,
  tmText = 6,
  tmPLine = 7,
  tmBmp = 8,
  tmMac = 9,
  tmUnassigned = 10,
  tmEditFLin2 = 11,
  tmRotScl = 12,
  tmChgLinR = 13,
  tmArc = 14,
  tmDim = 15,
  tmLongLine = 16,
  tmTrim = 17,
  tmConnect = 18,
  tmRPolygon = 19,
  tmOffsetLine = 20,
  tmMove = 21,
};
inline constexpr int kToolModeCount = 22;

struct TInputPoint {
  double x = 0, y = 0;
};

// What a drawing window's mouse input has reached. AnchorPoint is where the
// current input started (client pixels while a view drag runs),
// CurrentPoint the last point followed; MouseButtonDown the button of the
// last mouse-down: 0 left, 1 right, 2 middle.
// A comment tool keeps its points in comment units (1/25 plotter unit).
// SamePointSnap: 0 off, 1 armed (key S) with no point found yet, 2 a point
// found and marked. ClickConsumed: a double click took the press that
// follows it.
struct TInputState {
  uint8_t ToolMode = tmNone;
  uint8_t ToolStep = 0;
  TInputPoint AnchorPoint, CurrentPoint;
  uint8_t MouseButtonDown = 0;
  uint8_t SamePointSnap = 0;
  bool ClickConsumed = false;
};

// The kind of the running view drag: 0 the area rectangle, 1 pan, 2 zoom
// drag.
enum TDragOperation : uint8_t { doArea = 0, doPan = 1, doZoom = 2 };

// A pan step: dx = CurrentPoint.x - cursor.x, dy = cursor.y -
// CurrentPoint.y (pixels). Steps of at most 5 pixels both ways move
// nothing (false). Otherwise the view moves by the steps' share of the
// client size, stopping at the view limit.
bool PanStepRect(const TViewRect& v, int dx, int dy, int clientWidth, int clientHeight, TViewRect& out);
// A zoom drag step: dy = CurrentPoint.y - cursor.y. Below 6 pixels either
// way nothing happens (false); a downward move (dy below 1) moves each side
// out by a sixteenth of the view, an upward one moves them in.
bool ZoomDragStepRect(const TViewRect& v, int dy, TViewRect& out);
// The area that a click with the zoom-up cursor (3) zooms to: half the view
// about the world point; with the zoom-down cursor (4) twice the view.
TViewRect ZoomUpClickArea(const TViewRect& v, int32_t cx, int32_t cy);
TViewRect ZoomDownClickArea(const TViewRect& v, int32_t cx, int32_t cy);
// A drag with the zoom-down cursor: the current view shrinks into the
// dragged area (sorted world rectangle). An area without width or height
// takes the ratio of the other side.
TViewRect ZoomDownDragRect(const TViewRect& v, const TViewRect& area);
// The view moved so that the client point becomes its centre.
TViewRect ShiftViewToClickRect(const TViewRect& v, double px, double py, int clientWidth, int clientHeight);

// The status bar's coordinates: " X:<x><unit>, Y:<y><unit>" in the length
// unit (index 0..5) with its decimals plus 3, "," grouping and "."
// decimals whatever the locale; with plotterUnits the plotter units follow
// ("    X:<x>hgl, Y:<y>hgl").
std::string PointerCoordinateText(uint8_t unit, double worldX, double worldY, bool plotterUnits);

}  // namespace kv
