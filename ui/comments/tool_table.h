// The comment tools as one table: a row per tool mode 0 to 21 with the
// step it starts at, when it snaps to the grid, whether it acts on the
// mouse-up only, its menu check, when it takes typed coordinates, how it
// keeps its input across a view change, and its handlers. SetTool,
// FinishTool, SuspendToolForView, RedrawToolMarks and the mouse dispatch
// read this table (ui/comments/drawing_tools.h).
#pragma once

#include <array>
#include <cstdint>

namespace kv {

class TDrawingTools;
class TKorvane2Widget;

// Grid snap of the rubber-band point: never, always, the Select tool's rule
// (steps 3 to 6 or the delete-in-area flag), the polyline's (not in the
// tangent sub-mode), the dimension's (steps above 4 or points designated).
enum class TToolSnap : uint8_t { Never, Always, Select, Polyline, Dimension };
// Whether a press waits for the release: never, always, in click input
// mode, the Select tool's rule (right button with a remembered point).
enum class TToolUpOnly : uint8_t { Never, Always, ClickInput, SelectRight };
// When "Com:Insert Coordinates at Key" is enabled.
enum class TToolKeyIn : uint8_t { Never, Always, ClickInput, DimensionByPoints };
// SuspendToolForView: nothing; CurrentPoint := AnchorPoint; step := 2;
// step := 1 unless 0; the arc rule; an even step lowered by one; the tool
// finishes.
enum class TToolSuspend : uint8_t { Nothing, CurrentToAnchor, StepTwo, StepOne, Arc, EvenDown, Finish };

struct TToolRow {
  uint8_t mode = 0;
  const char* name = "";
  uint8_t startStep = 0;
  uint8_t clickInputStartStep = 0;
  TToolSnap snap = TToolSnap::Never;
  // The press point snaps to the grid (modes 2 to 10; tmSelect with the
  // delete-in-area flag).
  bool pressSnap = false;
  TToolUpOnly upOnly = TToolUpOnly::Never;
  const char* menuCheck = nullptr;  // the menu item checked while it runs
  TToolKeyIn keyIn = TToolKeyIn::Never;
  bool insertArcItems = false;  // "Com:Insert Arc", "Com:Insert Arc Tangent"
  TToolSuspend suspend = TToolSuspend::Nothing;
  // SetTool's end of the running input (the erase of its rubber band).
  void (TDrawingTools::*endInput)(TKorvane2Widget& w, uint8_t newMode) = nullptr;
  // The marks drawn again after a redraw.
  void (TDrawingTools::*redrawMarks)(TKorvane2Widget& w) = nullptr;
  // The mouse-move step (cursor in comment units) and the commit of the
  // mouse-up (step S, release point in comment units).
  void (TDrawingTools::*move)(TKorvane2Widget& w, int32_t x, int32_t y) = nullptr;
  void (TDrawingTools::*commit)(TKorvane2Widget& w, uint8_t step, int32_t x, int32_t y) = nullptr;
  // A tool whose operation this build lacks: started, it says "<notBuilt>
  // is not available in this build." and no tool runs.
  const char* notBuilt = nullptr;
};

// The rows 0 to 21 in mode order.
const std::array<TToolRow, 22>& ToolTable();
const TToolRow& ToolRow(uint8_t mode);

}  // namespace kv
