// The program-wide state of the comment tools beside the input state of
// ui/windows/mouse_view.h: the remembered same point, the hover and press picks of
// the Select tool, the area being entered, the polyline sub-mode and the
// input templates of lines, polylines, rectangles and long circles. All
// points are comment units (micrometres, 1/25 plotter unit).
#pragma once

#include <cstdint>

#include "comments/comment_records.h"
#include "comments/comment_search.h"
#include "render/display_list_search.h"
#include "ui/windows/xor_marks.h"

namespace kv {

struct TSettings;

// A comment element picked by FindCommentPoint: its entity, kind, pick
// code (0 nothing) and the point found.
struct TToolPick {
  TComEntityHeader* entity = nullptr;
  uint8_t kind = 0;
  int32_t code = 0;
  ComPntDataTyp point;
  const ComPntDataTyp* vertex = nullptr;  // a polyline's vertex or segment end
  int32_t vertexIndex = 0;

  // The pick that FindCommentPoint left in its search state.
  static TToolPick Of(const TComSearchState& st) {
    TToolPick p;
    p.entity = st.entity;
    p.kind = st.kind;
    p.code = st.code;
    p.point.x = st.x;
    p.point.y = st.y;
    p.vertex = st.cursor.point;
    p.vertexIndex = st.cursor.index;
    return p;
  }
};

// "Com:Next Same Point(&N)" continues from here.
struct TRememberedPoint {
  bool set = false;
  double x = 0, y = 0;
  uint8_t kind = 0;
  TComEntityHeader* entity = nullptr;
  // How many candidates at the point the walk has passed.
  int32_t passed = 0;
};

// Polyline sub-modes: straight vertices, the next vertex starts an arc
// through points (key A), a tangent arc (key J).
enum TPolylineSubMode : uint8_t { psStraight = 0, psArc = 3, psTangent = 4 };

struct TToolState {
  TRememberedPoint SamePoint;
  // The point the same-point search marked (SamePointSnap 2), comment units.
  double SnapX = 0, SnapY = 0;
  // The entity whose grips follow the cursor while tmSelect waits.
  TToolPick Hover;
  bool HoverShown = false;
  // The comment pressed on at step 3 or 5.
  TToolPick Press;
  TAreaInput Area;
  // Settings of the Select tool: "Delete line on area boundary" and the
  // selection switches of its picks.
  bool DeleteInArea = false;
  TSelectionFilter Filter;
  uint8_t PolylineSubMode = psStraight;
  uint8_t TangentBase = 0;  // 4 once the tangent base circle was taken
  // The tangent input: the base circle and the cursor when it was taken,
  // and the circle marked under the cursor.
  TComCircle TangentCircle;
  TComPointF TangentHint;
  TFoundItem TangentMark;
  bool TangentMarked = false;
  // Templates of the drawing tools and the polyline being entered (counted
  // as deleted until Enter or a closing click finishes it).
  ComLinDataTyp LineTemplate;
  ComFLinDataTyp PolylineTemplate;
  ComFLinDataTyp* Polyline = nullptr;
  ComRecDataTyp RectTemplate, LongCircleTemplate;
  // The rectangle and long-circle tools: "Click input mode", "Convert to
  // line".
  bool RectClickInput = false, RectToLines = false;
  // The text tool's "String designation method": 0 asked each time, 1 the
  // same text each time, 2 its serial part carried up.
  uint8_t TextStringMode = 0;
  // The polyline tool was started from the line tool's button.
  bool PolylineFromLineButton = false;
  TComEntityHeader* LastCreatedComment = nullptr;
  uint8_t LastCreatedKind = 0;
};

// The line property set as the polyline and line templates take it: layer,
// width in hundredths of a millimetre, colour, arrows, pitch, surface,
// line kind, gaps and hatch pitch.
ComFLinDataTyp PolylineTemplateOf(const TSettings& s);
ComLinDataTyp LineTemplateOf(const TSettings& s);
// The rectangle properties as the rectangle and long-circle templates.
ComRecDataTyp RectTemplateOf(const TSettings& s);

}  // namespace kv
