// The circle and arc tool (centre, then the start, end and radius points
// that the arc settings leave to the mouse), the move tool entered by
// "Move" with input by mouse (base point, then destination) and the rotate
// tool entered by "Rotate/Scale" with input by mouse (base point, then the
// angle point).
#include <QAction>
#include <QActionGroup>
#include <cmath>

#include "comments/comment_store.h"
#include "model/numeric.h"
#include "render/comment_painters.h"
#include "ui/comments/comment_edit_commands.h"
#include "ui/comments/drawing_tools.h"
#include "ui/windows/drawing_widget.h"
#include "ui/windows/main_window.h"
#include "ui/windows/xor_marks.h"

namespace kv {

namespace {

int32_t Round(double v) { return RoundSaturate(v); }

void CommentLine(TKorvane2Form& f, double x1, double y1, double x2, double y2) {
  f.Lines().MoveToWorld(x1 * 0.04, y1 * 0.04);
  f.Lines().LineToWorld(x2 * 0.04, y2 * 0.04);
}

}  // namespace

// ---- circles and arcs ----------------------------------------------------------------------------

bool TDrawingTools::ArcAllNumeric() const {
  const TArcInputParams& a = program_.commentDialogs.ArcInputParams;
  return a.RadiusMethod == 1 && (a.Kind == 0 || (a.StartMethod == 1 && a.EndMethod == 1));
}

void TDrawingTools::DrawArcBand(TKorvane2Widget& w) {
  SetPltMarkPen(w.form());
  DrawArcInput(w.form(), program_.commentDialogs.ArcInputParams.Kind == 0);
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
  if (ComFLinDataTyp* made = CommitArcInput(w.form())) {
    state.LastCreatedComment = made;
    state.LastCreatedKind = ckPolyline;
  }
  in.ToolStep = 1;
}

// ---- move by mouse -------------------------------------------------------------------------------

void TDrawingTools::StartByMouse(uint8_t mode, uint8_t step) {
  TInputState& in = program_.Input;
  // The tool enters straight at its step with the selection kept: what the
  // tool before showed of itself goes (the hover grips of Select, a
  // same-point cross) and no tool button stays down.
  if (TKorvane2Widget* w = Active()) {
    TMirrorScope mirror(w->form());
    if (in.ToolMode == tmSelect) EraseHover(*w);
    if (in.SamePointSnap == 2) EraseSameCross(*w);
    w->update();
  }
  if (auto* buttons = main_.findChild<QActionGroup*>(QStringLiteral("ComToolButtons")))
    for (QAction* b : buttons->actions()) b->setChecked(false);
  in.ToolMode = mode;
  in.ToolStep = step;
  in.SamePointSnap = 0;
  state.SamePoint = {};
  SetMenuState(mode);
  main_.SetChildCursorMode(1);
  main_.UpdateStatusText();
}

void TDrawingTools::StartMoveByMouse() { StartByMouse(tmMove, 1); }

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

// The cursor of the move and rotate tools: followed at step 1; at step 2
// or 3 true when it is far enough from the base to move the rubber band
// (snapped to the same point at step 3 when that is set).
bool TDrawingTools::FollowFromBase(TKorvane2Widget& w, int32_t& x, int32_t& y) {
  TInputState& in = program_.Input;
  if (in.ToolStep == 1) {
    if (in.SamePointSnap != 0)
      SnapToSamePoint(w, x, y);
    else
      in.CurrentPoint = {double(x), double(y)};
    return false;
  }
  if (in.ToolStep != 2 && in.ToolStep != 3) return false;
  if (!FarFromBase(w, x, y)) return false;
  if (in.ToolStep == 3 && in.SamePointSnap != 0) SnapToSamePoint(w, x, y);
  return true;
}

// The click of step 1: the base point, then step 2.
bool TDrawingTools::TakeBasePoint(TKorvane2Widget& w, int32_t x, int32_t y) {
  TInputState& in = program_.Input;
  if (!TakePoint(w, 1, x, y)) return false;
  in.SamePointSnap = 0;
  in.CurrentPoint = {double(x), double(y)};
  edit.BaseX = x;
  edit.BaseY = y;
  in.ToolStep = 2;
  return true;
}

// The click of step 3; a release at the base point does nothing.
bool TDrawingTools::TakeEndPoint(TKorvane2Widget& w, int32_t x, int32_t y) {
  if (x == edit.BaseX && y == edit.BaseY) return false;
  if (!TakePoint(w, 3, x, y)) return false;
  program_.Input.SamePointSnap = 0;
  return true;
}

void TDrawingTools::MoveMove(TKorvane2Widget& w, int32_t x, int32_t y) {
  TInputState& in = program_.Input;
  if (!FollowFromBase(w, x, y)) return;
  if (in.ToolStep == 3) DrawBaseLine(w);
  in.AnchorPoint = {double(x), double(y)};
  DrawBaseLine(w);
  in.ToolStep = 3;
}

void TDrawingTools::CommitMove(TKorvane2Widget& w, uint8_t step, int32_t x, int32_t y) {
  TInputState& in = program_.Input;
  in.ToolStep = step;
  if (step == 1) {
    TakeBasePoint(w, x, y);
    return;
  }
  if (step != 3 || !TakeEndPoint(w, x, y)) return;
  DrawBaseLine(w);
  // The offset runs to the last rubber-band point.
  TMoveCopyParams& m = program_.commentDialogs.MoveCopyParams;
  m.X = Round(in.AnchorPoint.x) - edit.BaseX;
  m.Y = Round(in.AnchorPoint.y) - edit.BaseY;
  in.ToolStep = 0;
  if (auto* commands = main_.findChild<TComEditCommands*>()) commands->ComMoveExec(w);
  SetTool(tmNone);
}

// ---- rotate and scale by mouse -------------------------------------------------------------------

void TDrawingTools::StartRotateByMouse(bool baseEntered) {
  if (baseEntered) {
    const TMoveCopyParams& m = program_.commentDialogs.MoveCopyParams;
    edit.BaseX = m.X;
    edit.BaseY = m.Y;
  }
  StartByMouse(tmRotScl, baseEntered ? 2 : 1);
}

// The base-to-cursor line and the selection turned by the rubber band's
// angle and scaled, both in XOR.
void TDrawingTools::DrawRotateBand(TKorvane2Widget& w) {
  DrawBaseLine(w);
  if (auto* commands = main_.findChild<TComEditCommands*>())
    commands->ComPltRotSclNounArea(w, cpmXor, edit.BaseX, edit.BaseY, edit.RotAngle,
                                   program_.commentDialogs.MoveCopyParams.Scale);
}

void TDrawingTools::EndRotate(TKorvane2Widget& w, uint8_t) {
  if (program_.Input.ToolStep == 3) DrawRotateBand(w);
  program_.Input.ToolStep = 0;
}

void TDrawingTools::MoveRotate(TKorvane2Widget& w, int32_t x, int32_t y) {
  TInputState& in = program_.Input;
  if (!FollowFromBase(w, x, y)) return;
  if (in.ToolStep == 3) DrawRotateBand(w);
  in.AnchorPoint = {double(x), double(y)};
  // A mirrored view shows the angle point on the other side of the base.
  edit.RotAngle = ArcTan2Deg(double(y) - edit.BaseY, double(x) - edit.BaseX);
  if (program_.settings.MirroredView != 0) edit.RotAngle += 180;
  DrawRotateBand(w);
  in.ToolStep = 3;
}

void TDrawingTools::CommitRotate(TKorvane2Widget& w, uint8_t step, int32_t x, int32_t y) {
  TInputState& in = program_.Input;
  const TMoveCopyParams& m = program_.commentDialogs.MoveCopyParams;
  auto* commands = main_.findChild<TComEditCommands*>();
  in.ToolStep = step;
  double angle;
  if (step == 1) {
    // Angle and scale entered in the dialog apply at this first click.
    if (!TakeBasePoint(w, x, y) || m.AngleMethod != 1) return;
    angle = m.RotAngle;
  } else {
    if (step != 3 || !TakeEndPoint(w, x, y)) return;
    DrawRotateBand(w);
    angle = edit.RotAngle;
  }
  in.ToolStep = 0;
  if (commands) commands->ComRotSclExec(w, m.CopyCount, edit.BaseX, edit.BaseY, angle, m.Scale);
  SetTool(tmNone);
}

}  // namespace kv
