// The circle and arc tool (centre, then the start, end and radius points
// that the arc settings leave to the mouse) and the move tool entered by
// "Move" with input by mouse (base point, then destination).
#include <QAction>
#include <cmath>

#include "comments/comment_store.h"
#include "model/numeric.h"
#include "render/comment_painters.h"
#include "ui/comment_edit_commands.h"
#include "ui/drawing_tools.h"
#include "ui/drawing_widget.h"
#include "ui/main_window.h"

namespace kv {

namespace {

int32_t Round(double v) { return RoundSaturate(v); }

void CommentLine(TKorvane2Form& f, double x1, double y1, double x2, double y2) {
  f.MoveToWorld(x1 * 0.04, y1 * 0.04);
  f.LineToWorld(x2 * 0.04, y2 * 0.04);
}

}  // namespace

// ---- circles and arcs ----------------------------------------------------------------------------

bool TDrawingTools::ArcAllNumeric() const {
  const TArcInputParams& a = program_.commentDialogs.ArcInputParams;
  return a.RadiusMethod == 1 && (a.Kind == 0 || (a.StartMethod == 1 && a.EndMethod == 1));
}

void TDrawingTools::DrawArcBand(TKorvane2Widget& w) {
  SetPltMarkPen(w.form());
  w.form().DrawArcInput(program_.commentDialogs.ArcInputParams.Kind == 0);
}

void TDrawingTools::DrawArcRadiusLine(TKorvane2Widget& w) {
  const TCommentArc& a = Store()->CommentArc;
  SetPltMarkPen(w.form());
  CommentLine(w.form(), a.cx, a.cy, program_.Input.AnchorPoint.x, program_.Input.AnchorPoint.y);
}

void TDrawingTools::EndArc(TKorvane2Widget& w, uint8_t) {
  TInputState& in = program_.Input;
  if (!Store()) return;
  const TArcInputParams& p = program_.commentDialogs.ArcInputParams;
  const uint8_t step = in.ToolStep;
  if ((step == 2 && ArcAllNumeric()) || step == 6 || step == 8) DrawArcBand(w);
  if (step == 4) {
    DrawArcRadiusLine(w);
    if (p.EndMethod == 1 && p.Kind != 0) DrawArcBand(w);
  }
  in.ToolStep = 0;
}

void TDrawingTools::MoveArc(TKorvane2Widget& w, int32_t x, int32_t y) {
  TInputState& in = program_.Input;
  TCommentStore* store = Store();
  if (!store) return;
  const TArcInputParams& p = program_.commentDialogs.ArcInputParams;
  TCommentArc& a = store->CommentArc;
  if (in.SamePointSnap != 0)
    SnapToSamePoint(w, x, y);
  else
    in.CurrentPoint = {double(x), double(y)};
  const TInputPoint c = in.CurrentPoint;
  const bool endNumeric = p.EndMethod == 1 || p.Kind == 0;
  switch (in.ToolStep) {
    case 1:
    case 2:
      if (in.ToolStep == 2 && ArcAllNumeric()) DrawArcBand(w);
      // The numeric values as the dialog left them.
      a.direction = p.Kind == 0 ? 1 : p.Direction;
      if (p.RadiusMethod == 1) a.radius = p.Radius;
      if (p.Kind == 0) {
        a.startAngle = 0;
        a.endAngle = 360;
      } else {
        if (p.StartMethod == 1) a.startAngle = p.StartAngle;
        if (p.EndMethod == 1) a.endAngle = p.EndAngle;
      }
      in.AnchorPoint = c;
      if (ArcAllNumeric()) {
        a.cx = Round(c.x);
        a.cy = Round(c.y);
        DrawArcBand(w);
      }
      in.ToolStep = 2;
      break;
    case 3:
    case 4:
      if (in.ToolStep == 4) {
        DrawArcRadiusLine(w);
        if (endNumeric) DrawArcBand(w);
      }
      in.AnchorPoint = c;
      a.startAngle = float(ArcTan2Deg(c.y - a.cy, c.x - a.cx));
      if (p.RadiusMethod == 0) a.radius = IntDistance(Round(c.x), Round(c.y), a.cx, a.cy);
      DrawArcRadiusLine(w);
      if (endNumeric) DrawArcBand(w);
      in.ToolStep = 4;
      break;
    case 5:
    case 6:
      if (in.ToolStep == 6) DrawArcBand(w);
      a.endAngle = float(ArcTan2Deg(c.y - a.cy, c.x - a.cx));
      if (p.RadiusMethod == 0) a.radius = IntDistance(Round(c.x), Round(c.y), a.cx, a.cy);
      DrawArcBand(w);
      in.ToolStep = 6;
      break;
    case 7:
    case 8:
      if (in.ToolStep == 8) DrawArcBand(w);
      a.radius = IntDistance(Round(c.x), Round(c.y), a.cx, a.cy);
      DrawArcBand(w);
      in.ToolStep = 8;
      break;
    default: break;
  }
}

void TDrawingTools::CommitArc(TKorvane2Widget& w, uint8_t step, int32_t x, int32_t y) {
  TInputState& in = program_.Input;
  TCommentStore* store = Store();
  if (!store) return;
  const TArcInputParams& p = program_.commentDialogs.ArcInputParams;
  TCommentArc& a = store->CommentArc;
  in.ToolStep = step;
  if (!TakePoint(w, step, x, y)) return;
  in.SamePointSnap = 0;
  in.CurrentPoint = {double(x), double(y)};
  const bool circle = p.Kind == 0;
  const bool endNumeric = p.EndMethod == 1 || circle;
  const bool startByMouse = !circle && p.StartMethod == 0, endByMouse = !circle && p.EndMethod == 0;
  bool commit = false;
  switch (step) {
    case 2:
      if (ArcAllNumeric()) DrawArcBand(w);
      a.cx = x;
      a.cy = y;
      if (startByMouse)
        in.ToolStep = 3;
      else if (endByMouse)
        in.ToolStep = 5;
      else if (p.RadiusMethod == 0)
        in.ToolStep = 7;
      else
        commit = true;
      break;
    case 4:
      DrawArcRadiusLine(w);
      if (endNumeric) DrawArcBand(w);
      a.startAngle = float(ArcTan2Deg(y - a.cy, x - a.cx));
      if (p.RadiusMethod == 0) a.radius = IntDistance(x, y, a.cx, a.cy);
      if (endByMouse)
        in.ToolStep = 5;
      else
        commit = true;
      break;
    case 6:
      DrawArcBand(w);
      a.endAngle = float(ArcTan2Deg(y - a.cy, x - a.cx));
      if (p.RadiusMethod == 0) a.radius = IntDistance(x, y, a.cx, a.cy);
      commit = true;
      break;
    case 8:
      DrawArcBand(w);
      a.radius = IntDistance(x, y, a.cx, a.cy);
      commit = true;
      break;
    default: break;
  }
  if (!commit) return;
  if (ComFLinDataTyp* made = w.form().CommitArcInput()) {
    state.LastCreatedComment = made;
    state.LastCreatedKind = ckPolyline;
  }
  in.ToolStep = 1;
}

// ---- move by mouse -------------------------------------------------------------------------------

void TDrawingTools::StartMoveByMouse() {
  TInputState& in = program_.Input;
  in.ToolMode = tmMove;
  in.ToolStep = 1;
  in.SamePointSnap = 0;
  state.SamePoint = {};
  SetMenuState(tmMove);
  main_.SetChildCursorMode(1);
}

// Far enough from the base point: farther than a quarter of the view's
// diagonal, the plotter-unit diagonal compared with comment units.
bool TDrawingTools::FarFromBase(TKorvane2Widget& w, int32_t x, int32_t y) const {
  const TViewRect v = w.CurrentView();
  const int32_t diagonal = IntDistance(Round(v.x0), Round(v.y0), Round(v.x1), Round(v.y1));
  return IntDistance(x, y, edit.BaseX, edit.BaseY) > diagonal / 4.0;
}

void TDrawingTools::DrawBaseLine(TKorvane2Widget& w) {
  SetPltMarkPen(w.form());
  CommentLine(w.form(), edit.BaseX, edit.BaseY, program_.Input.AnchorPoint.x, program_.Input.AnchorPoint.y);
}

void TDrawingTools::EndMove(TKorvane2Widget& w, uint8_t) {
  if (program_.Input.ToolStep == 3) DrawBaseLine(w);
  program_.Input.ToolStep = 0;
}

void TDrawingTools::MoveMove(TKorvane2Widget& w, int32_t x, int32_t y) {
  TInputState& in = program_.Input;
  if (in.ToolStep == 1) {
    if (in.SamePointSnap != 0)
      SnapToSamePoint(w, x, y);
    else
      in.CurrentPoint = {double(x), double(y)};
    return;
  }
  if (!FarFromBase(w, x, y)) return;
  if (in.ToolStep == 3) {
    if (in.SamePointSnap != 0) SnapToSamePoint(w, x, y);
    DrawBaseLine(w);
  }
  in.AnchorPoint = {double(x), double(y)};
  DrawBaseLine(w);
  in.ToolStep = 3;
}

void TDrawingTools::CommitMove(TKorvane2Widget& w, uint8_t step, int32_t x, int32_t y) {
  TInputState& in = program_.Input;
  in.ToolStep = step;
  if (step == 1) {
    if (!TakePoint(w, step, x, y)) return;
    in.SamePointSnap = 0;
    in.CurrentPoint = {double(x), double(y)};
    edit.BaseX = x;
    edit.BaseY = y;
    in.ToolStep = 2;
    return;
  }
  if (step != 3) return;
  // A release at the base point does nothing.
  if (x == edit.BaseX && y == edit.BaseY) return;
  if (!TakePoint(w, step, x, y)) return;
  in.SamePointSnap = 0;
  DrawBaseLine(w);
  // The offset runs to the last rubber-band point.
  TMoveCopyParams& m = program_.commentDialogs.MoveCopyParams;
  m.X = Round(in.AnchorPoint.x) - edit.BaseX;
  m.Y = Round(in.AnchorPoint.y) - edit.BaseY;
  in.ToolStep = 0;
  if (auto* commands = main_.findChild<TComEditCommands*>()) commands->ComMoveExec(w);
  SetTool(tmNone);
}

}  // namespace kv
