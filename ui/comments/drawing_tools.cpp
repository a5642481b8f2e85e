/*
 * Runs the comment tools on a drawing: a table gives each tool mode its start step, snapping, menu
 * state and handlers, and the general code here drives them. SetTool ends the old tool through its
 * endInput handler, clears the shared input state and sets the menus; StartTool then sets the
 * first step. A press records the anchor or is left to the release, a move calls the row's move
 * handler, and a release goes through CommitAt to its commit handler. The step, mode and
 * same-point request live in the program's Input record, which the handlers read and change too.
 * Marks such as the same-point cross are erased by drawing them again, so the flags that say what
 * is on the picture must stay exact.
 */
#include "ui/comments/drawing_tools.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QMessageBox>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "comments/comment_dimension_record.h"
#include "comments/comment_layer.h"
#include "comments/comment_store.h"
#include "model/numeric.h"
#include "program/error_report.h"
#include "program/settings.h"
#include "render/comment_painters.h"
#include "render/display_list_search.h"
#include "ui/comments/comment_commands.h"
#include "ui/comments/comment_text_dialog.h"
#include "ui/dialogs/radio_group.h"
#include "ui/measuring_tools.h"
#include "ui/message_parent.h"
#include "ui/windows/drawing_widget.h"
#include "ui/windows/main_window.h"

namespace kv {

// ---- templates --------------------------------------------------------------------------

ComFLinDataTyp PolylineTemplateOf(const TSettings& s) { return LineInputTemplateOf(s); }

// A line takes its look from the polyline template, so both tools follow the same settings. The
// end points keep the record's own initial values.
ComLinDataTyp LineTemplateOf(const TSettings& s) {
  const ComFLinDataTyp p = PolylineTemplateOf(s);
  ComLinDataTyp t;
  t.layer = p.layer;
  t.lineWidth = p.lineWidth;
  t.lineColor = p.lineColor;
  t.startArrow = p.startArrow;
  t.endArrow = p.endArrow;
  t.cloud = p.cloud;
  t.pitch = p.pitch;
  t.lineKind = p.lineKind;
  t.gaps = p.gaps;
  return t;
}

ComRecDataTyp RectTemplateOf(const TSettings& s) {
  ComRecDataTyp t;
  t.layer = s.RectCommentLayerInForce;
  // The setting is stored in hundredths as a whole number: a width of 0.35 becomes 35.
  t.lineWidth = RoundSaturate(s.RectCommentWidth * 100);
  t.lineColor = s.RectCommentPen;
  t.paintOn = s.RectCommentOption;
  t.paintColor = s.RectCommentFillPen;
  return t;
}

// ---- the table ----------------------------------------------------------------------------

namespace {

using D = TDrawingTools;
using S = TToolSnap;
using U = TToolUpOnly;
using K = TToolKeyIn;
using P = TToolSuspend;

// Both start steps get the same value; a row whose click input starts elsewhere changes the second
// one afterwards. Handlers are assigned by the caller, and those left unset are skipped where the
// tools are driven.
TToolRow Row(uint8_t mode, const char* name, uint8_t start, S snap, bool pressSnap, U upOnly,
             const char* check, K keyIn, P suspend) {
  TToolRow r;
  r.mode = mode;
  r.name = name;
  r.startStep = r.clickInputStartStep = start;
  r.snap = snap;
  r.pressSnap = pressSnap;
  r.upOnly = upOnly;
  r.menuCheck = check;
  r.keyIn = keyIn;
  r.suspend = suspend;
  return r;
}

// The array index must equal the row's mode, because ToolRow looks rows up by index without
// comparing the mode field.
std::array<TToolRow, 22> MakeTable() {
  std::array<TToolRow, 22> t{};
  t[0] = Row(0, "tmNone", 0, S::Never, false, U::Never, nullptr, K::Never, P::Nothing);
  t[1] = Row(1, "tmSelect", 0, S::Select, false, U::SelectRight, "ComSelect", K::Never, P::Nothing);
  t[1].redrawMarks = &D::RedrawSelectMarks;
  t[1].move = &D::MoveSelect;
  t[1].commit = &D::CommitSelect;
  t[2] = Row(2, "tmLine", 0, S::Always, true, U::Never, "ComLine", K::Never, P::Nothing);
  t[2].move = &D::MoveLine;
  t[2].commit = &D::CommitLine;
  t[3] = Row(3, "tmFreeLine", 0, S::Always, true, U::Never, "ComFreeLine", K::Never, P::Nothing);
  t[3].move = &D::MoveFreeLine;
  t[3].commit = &D::CommitFreeLine;
  for (uint8_t m : {uint8_t(4), uint8_t(5)}) {
    t[m] = Row(m, m == 4 ? "tmRect" : "tmLongCir", 0, S::Always, true, U::ClickInput,
               m == 4 ? "ComRect" : "ComLongCir", K::ClickInput, P::CurrentToAnchor);
    // With click input there is no press to raise the step, so the tool starts at 1 and MouseMove
    // calls its move handler at once. With dragging it starts at 0 and MouseDown sets 1.
    t[m].clickInputStartStep = 1;
    t[m].endInput = &D::EndRect;
    t[m].move = &D::MoveRect;
    t[m].commit = &D::CommitRect;
  }
  t[6] = Row(6, "tmText", 2, S::Always, true, U::Never, "ComText", K::Always, P::StepTwo);
  t[6].endInput = &D::EndText;
  t[7] = Row(7, "tmPLine", 0, S::Polyline, true, U::Always, "ComPLine", K::Always, P::StepOne);
  t[7].insertArcItems = true;
  t[7].endInput = &D::EndPolyline;
  t[7].move = &D::MovePolyline;
  t[7].commit = &D::CommitPolyline;
  t[8] = Row(8, "tmBmp", 2, S::Always, true, U::Always, "ComBmp", K::Always, P::StepTwo);
  t[9] = Row(9, "tmMac", 2, S::Always, true, U::Always, "ComMac", K::Always, P::StepTwo);
  // Text, bitmap and macro are all placed at one point, so they share the move and commit
  // handlers; only text has its own endInput.
  for (uint8_t m : {uint8_t(6), uint8_t(8), uint8_t(9)}) {
    if (m != 6) t[m].endInput = &D::EndPlaced;
    t[m].move = &D::MoveText;
    t[m].commit = &D::CommitText;
  }
  // This row also serves every mode outside the table. It has no handlers, and a view change
  // finishes the tool.
  t[10] = Row(10, "", 0, S::Never, true, U::Never, nullptr, K::Never, P::Finish);
  // The edit tools.
  t[11] = Row(11, "tmEditFLin2", 0, S::Never, false, U::Always, "ComEditFLin2", K::Never, P::Nothing);
  t[11].endInput = &D::EndSection;
  t[11].redrawMarks = &D::RedrawSectionMarks;
  t[11].move = &D::MoveSection;
  t[11].commit = &D::CommitSection;
  // Rotate and move have no menu item of their own, so while they run SetMenuState leaves the tool
  // items unchecked.
  t[12] = Row(12, "tmRotScl", 1, S::Always, false, U::Always, nullptr, K::Never, P::Finish);
  t[12].endInput = &D::EndRotate;
  t[12].move = &D::MoveRotate;
  t[12].commit = &D::CommitRotate;
  t[13] = Row(13, "tmChgLinR", 0, S::Never, false, U::Always, "ComChgLinR", K::Never, P::Nothing);
  t[13].endInput = &D::EndVertexShape;
  t[13].redrawMarks = &D::RedrawVertexShapeMarks;
  t[13].move = &D::MoveVertexShape;
  t[13].commit = &D::CommitVertexShape;
  t[14] = Row(14, "tmArc", 1, S::Always, false, U::Always, "ComArc", K::Always, P::Arc);
  t[14].endInput = &D::EndArc;
  t[14].move = &D::MoveArc;
  t[14].commit = &D::CommitArc;
  t[15] = Row(15, "tmDim", 1, S::Dimension, false, U::Always, "ComDim", K::DimensionByPoints, P::EvenDown);
  t[15].endInput = &D::EndDimension;
  t[15].redrawMarks = &D::RedrawDimensionMarks;
  t[15].move = &D::MoveDimension;
  t[15].commit = &D::CommitDimension;
  t[16] = Row(16, "tmLongLine", 1, S::Always, false, U::Always, "ComLongLine", K::Always, P::StepOne);
  t[16].endInput = &D::EndLongLine;
  t[16].move = &D::MoveLongLine;
  t[16].commit = &D::CommitLongLine;
  // Starting at step 1 makes MouseMove call the move handler from the first movement. Edit tools
  // that start at 0 get their hover marks through the idleMarks list there, so a new one must be
  // added to it.
  t[17] = Row(17, "tmTrim", 1, S::Never, false, U::Always, "ComTrim", K::Never, P::Nothing);
  t[17].endInput = &D::EndTrim;
  t[17].redrawMarks = &D::RedrawTrimMarks;
  t[17].move = &D::MoveTrim;
  t[17].commit = &D::CommitTrim;
  t[18] = Row(18, "tmConnect", 1, S::Never, false, U::Always, "ComConnect", K::Never, P::Nothing);
  t[18].endInput = &D::EndConnect;
  t[18].redrawMarks = &D::RedrawConnectMarks;
  t[18].move = &D::MoveConnect;
  t[18].commit = &D::CommitConnect;
  t[19] = Row(19, "tmRPolygon", 1, S::Always, false, U::Always, "ComRPolygon", K::Always, P::StepOne);
  t[19].endInput = &D::EndPolygon;
  t[19].move = &D::MovePolygon;
  t[19].commit = &D::CommitPolygon;
  t[20] = Row(20, "tmOffsetLine", 0, S::Never, false, U::Always, "ComOffsetLine", K::Never, P::Nothing);
  t[20].endInput = &D::EndOffset;
  t[20].redrawMarks = &D::RedrawOffsetMarks;
  t[20].move = &D::MoveOffset;
  t[20].commit = &D::CommitOffset;
  t[21] = Row(21, "tmMove", 1, S::Always, false, U::Always, nullptr, K::Never, P::Finish);
  t[21].endInput = &D::EndMove;
  t[21].move = &D::MoveMove;
  t[21].commit = &D::CommitMove;
  return t;
}

// The menu items SetTool checks, one per tool, and the delete-in-area
// variant of the Select tool.
constexpr const char* kDeleteInAreaCheck = "ComDelWinLinM1";

QString Q(const char* s) { return QString::fromUtf8(s); }

}  // namespace

// Built at the first call and kept for the run, so references to its rows stay valid.
const std::array<TToolRow, 22>& ToolTable() {
  static const std::array<TToolRow, 22> table = MakeTable();
  return table;
}

// Modes of 22 and above get row 10, which avoids reading past the array.
const TToolRow& ToolRow(uint8_t mode) { return ToolTable()[mode < 22 ? mode : 10]; }

// Any answer other than Retry, or other than Ok in the second question, counts as a refusal.
TToolQuestions DesktopToolQuestions() {
  TToolQuestions q;
  q.RetryCancel = [](QWidget* parent, const QString& text) {
    return ShowMessageBox(parent, QMessageBox::Warning, text, QMessageBox::Retry | QMessageBox::Cancel) ==
           QMessageBox::Retry;
  };
  q.OkCancel = [](QWidget* parent, const QString& text) {
    return ShowMessageBox(parent, QMessageBox::Information, text, QMessageBox::Ok | QMessageBox::Cancel) ==
           QMessageBox::Ok;
  };
  return q;
}

// ---- helpers ------------------------------------------------------------------------------------

TDrawingTools::TDrawingTools(TKorvaneMForm& main, TProgramState& program)
    : state(program.Tool), main_(main), program_(program) {
  // The string mode is kept outside the template, so it is loaded into the dialog and stored back
  // only on OK. The clamp keeps it within 0 to 2: an index of -1 would become 0.
  TextDialog = [this](ComTxtDatatyp& tmpl) {
    TComTxtInputForm dialog(tmpl, Active());
    dialog.StrMode->SetItemIndex(state.TextStringMode);
    const int result = dialog.Execute();
    if (result == 1) state.TextStringMode = uint8_t(std::clamp(dialog.StrMode->ItemIndex(), 0, 2));
    return result;
  };
}

TCommentStore* TDrawingTools::Store() const { return CommentStoreOf(program_); }

TKorvane2Widget* TDrawingTools::Active() const { return main_.ActiveDrawing(); }

void TDrawingTools::ReportError(const char* text) const { kv::ReportError(program_.run, text); }

void TDrawingTools::Beep() {
  ++BeepCount;
  QApplication::beep();
}

// A blank RunMode is the attended state; every other character suppresses questions.
bool TDrawingTools::Unattended() const { return program_.run.RunMode != ' '; }

int32_t TDrawingTools::PickTolerance(TKorvane2Widget& w) const {
  return RoundSaturate(w.form().view.SnapTolerance);
}

// Comment coordinates are 25 times world coordinates, so a world x of 2.0 becomes 50.
// SnapToSamePoint divides by the same 25 before it searches.
void TDrawingTools::ClientToComment(TKorvane2Widget& w, QPoint p, double& x, double& y) const {
  x = p.x();
  y = p.y();
  w.form().ClientToWorld(x, y);
  x *= 25;
  y *= 25;
}

void TDrawingTools::ClientToCommentInt(TKorvane2Widget& w, QPoint p, int32_t& x, int32_t& y) const {
  x = p.x();
  y = p.y();
  w.form().ClientToCommentInt(x, y);
}

// Tells MouseMove whether the pointer snaps at the current step. For a dimension with designation
// 0, step 4 does not snap and step 5 does; with designation 1 every step snaps.
bool TDrawingTools::SnapsNow(const TToolRow& row) const {
  const TInputState& in = program_.Input;
  switch (row.snap) {
    case S::Never: return false;
    case S::Always: return true;
    case S::Select: return (in.ToolStep >= 3 && in.ToolStep <= 6) || state.DeleteInArea;
    case S::Polyline: return state.PolylineSubMode != psTangent && state.TangentBase == 0;
    case S::Dimension: {
      const TCommentStore* store = Store();
      return in.ToolStep > 4 || (store && store->DimensionTemplate.designation == 1);
    }
  }
  return false;
}

// ---- SetTool --------------------------------------------------------------------------------------

void TDrawingTools::SetMenuState(uint8_t mode) {
  // Both flags are cleared first so that tmNone leaves them off. KeyDown tests the same flags for
  // J, X and S, which keeps the keys in agreement with the enabled menu items.
  const TToolRow& row = ToolRow(mode);
  insertArcEnabled_ = false;
  keyInEnabled_ = false;
  if (mode != tmNone) {
    insertArcEnabled_ = row.insertArcItems;
    switch (row.keyIn) {
      case K::Never: break;
      case K::Always: keyInEnabled_ = true; break;
      // The state is read when the menus are set, so a change of click input reaches the key-in
      // items only when this code runs again.
      case K::ClickInput: keyInEnabled_ = state.RectClickInput; break;
      case K::DimensionByPoints: {
        const TCommentStore* store = Store();
        const uint8_t kind = store ? store->DimensionTemplate.kind : 0;
        keyInEnabled_ = store && store->DimensionTemplate.designation == 1 &&
                        (kind == dkHorizontal || kind == dkVertical || kind == dkParallel || kind == dkAngle);
        break;
      }
    }
  }
  const char* checked = mode == tmSelect && state.DeleteInArea ? kDeleteInAreaCheck : row.menuCheck;
  // Each name is looked up among all descendants of the main window, since several menus may hold
  // an action of the same name. setChecked emits toggled on a change but not triggered, so no menu
  // command is run by this.
  for (const TToolRow& r : ToolTable()) {
    for (const char* name : {r.menuCheck, r.mode == tmSelect ? kDeleteInAreaCheck : nullptr}) {
      if (!name) continue;
      for (QAction* a : main_.findChildren<QAction*>(Q(name)))
        a->setChecked(checked && qstrcmp(name, checked) == 0);
    }
  }
  for (QAction* a : main_.findChildren<QAction*>(Q("pComSelect"))) a->setChecked(mode == tmSelect);
  // The three view items are available only while no tool is active.
  for (const char* name : {"pDisZoom", "pDisAgn", "pDisAll"}) {
    for (QAction* a : main_.findChildren<QAction*>(Q(name))) a->setEnabled(mode == tmNone);
  }
  for (const char* name : {"pComInsLinArc", "pComInsTanArc"}) {
    for (QAction* a : main_.findChildren<QAction*>(Q(name))) a->setEnabled(insertArcEnabled_);
  }
  for (const char* name : {"pComXYKeyIn", "pComSameXYIn"}) {
    for (QAction* a : main_.findChildren<QAction*>(Q(name))) a->setEnabled(keyInEnabled_);
  }
  for (QAction* a : main_.findChildren<QAction*>(Q("pComBrkMacro"))) a->setEnabled(false);
  EnableNextSamePoint(false);
}

// Needs a drawing to be present, because its extents are read first. The requested mode may be
// replaced by tmNone, so callers must read Input.ToolMode to learn which tool is in force. The
// step is reset only for tmNone; otherwise the caller sets it.
void TDrawingTools::SetTool(uint8_t mode) {
  TInputState& in = program_.Input;
  const TExtents& e = program_.drawing->dl.DrawingExtents;
  constexpr int64_t kLimit = 214748364;
  // One side beyond the limit in either direction is enough to refuse every tool.
  if (std::llabs(e.xmin) > kLimit || std::llabs(e.ymin) > kLimit || std::llabs(e.xmax) > kLimit ||
      std::llabs(e.ymax) > kLimit)
    mode = tmNone;
  if (mode >= kToolModeCount) mode = tmNone;
  if (const char* what = ToolRow(mode).notBuilt) {
    ReportError((std::string(what) + " is not available in this build.").c_str());
    mode = tmNone;
  }
  // ToolMode keeps the old value until the marks are gone, so endInput runs with its own tool
  // still in force and receives the new mode as an argument.
  const uint8_t old = in.ToolMode;
  TKorvane2Widget* w = Active();
  TCommentStore* store = Store();
  if (w) {
    TMirrorScope mirror(w->form());
    const TToolRow& row = ToolRow(old);
    if (row.endInput) (this->*row.endInput)(*w, mode);
    // The marks the tool shows without a step: the hover grips of the
    // Select tool and a same-point cross.
    if (old == tmSelect) EraseHover(*w);
    // Value 2 means that a cross is on the picture. It must go before SamePointSnap is set to 0
    // below, or nothing would remember to erase it.
    if (in.SamePointSnap == 2) EraseSameCross(*w);
    // The grips are drawn over while the selection still exists; clearing it first would lose the
    // positions and leave them on the picture.
    if (store && store->SelectedCount() != 0) {
      if (state.DeleteInArea && state.Area.count > 0) DrawAreaPolygon(*w);
      DrawSelectionGrips(*w);
    }
    w->update();
  }
  if (store && store->SelectedCount() != 0) store->ClearSelection();
  state.SamePoint = {};
  state.LastCreatedComment = nullptr;
  in.SamePointSnap = 0;
  // A double click's consumed press is for the release that follows it;
  // when a dialog swallowed that release, the next tool starts afresh.
  in.ClickConsumed = false;
  in.ToolMode = mode;
  SetMenuState(mode);
  if (mode != tmNone) {
    main_.SetChildCursorMode(1);
  } else {
    // No comment tool button stays down.
    if (auto* buttons = main_.findChild<QActionGroup*>(QStringLiteral("ComToolButtons")))
      for (QAction* b : buttons->actions()) b->setChecked(false);
    // These flags are cleared only when no tool follows; a direct change from one tool to another
    // leaves them to the tools' own code.
    state.DeleteInArea = false;
    state.PolylineFromLineButton = false;
    state.Area.count = 0;
    if (store) store->ClearSelection();
    in.ToolStep = 0;
    main_.SetChildCursorMode(2);
  }
  main_.UpdateStatusText();
  if (w) w->setFocus();
}

// The row is that of the mode SetTool really set, so a refused tool gets row 0 and step 0. A
// rectangle starts at step 1 with click input and at 0 without, and text starts at 2.
void TDrawingTools::StartTool(uint8_t mode) {
  SetTool(mode);
  const TToolRow& row = ToolRow(program_.Input.ToolMode);
  const bool clickInput = (mode == tmRect || mode == tmLongCir) && state.RectClickInput;
  program_.Input.ToolStep = clickInput ? row.clickInputStartStep : row.startStep;
  bandShown_ = placedShown_ = false;
}

// Ends the input as the user would, with Return, and then drops the tool. A polyline gets a second
// Return, but only if the first left it active. Without an active drawing the keys are skipped and
// the tool still ends.
void TDrawingTools::FinishTool() {
  TInputState& in = program_.Input;
  if (in.ToolMode == tmNone) return;
  if (TKorvane2Widget* w = Active()) {
    KeyDown(*w, Qt::Key_Return, 0);
    if (in.ToolMode == tmPLine) KeyDown(*w, Qt::Key_Return, 0);
  }
  SetTool(tmNone);
}

// Moves the tool back to a step that can go on after the view has changed. The marks are forgotten
// first, since the redraw removes them.
void TDrawingTools::SuspendToolForView() {
  TInputState& in = program_.Input;
  ForgetPictureMarks();
  switch (ToolRow(in.ToolMode).suspend) {
    case P::Nothing: break;
    case P::CurrentToAnchor: in.CurrentPoint = in.AnchorPoint; break;
    case P::StepTwo: in.ToolStep = 2; break;
    case P::StepOne:
      // Step 0 stays 0, because input that has not begun must not be advanced.
      if (in.ToolStep != 0) in.ToolStep = 1;
      break;
    case P::Arc:
    case P::EvenDown:
      // Even steps go back to the odd step before them: 4 becomes 3 and 2 becomes 1, while 0 and
      // odd steps stay.
      if (in.ToolStep % 2 == 0 && in.ToolStep != 0) --in.ToolStep;
      break;
    case P::Finish: FinishTool(); break;
  }
  if (in.ToolMode >= kToolModeCount) FinishTool();
}

void TDrawingTools::ForgetPictureMarks() {
  // A redraw removes the hover grips, the bands and the same-point cross:
  // they are searched and drawn again at the next move, never erased.
  TInputState& in = program_.Input;
  state.HoverShown = false;
  state.TangentMarked = false;
  bandShown_ = placedShown_ = false;
  edit.LongLineItemShown = false;
  edit.DimItemShown = false;
  // The request survives but its cross does not: with 2 left in place, the next erase would draw a
  // cross on the fresh picture.
  if (in.SamePointSnap == 2) in.SamePointSnap = 1;
}

// Called for a picture that has been drawn anew, so the flags of the old marks are dropped before
// the tool's own handler draws its marks again.
void TDrawingTools::RedrawToolMarks(TKorvane2Widget& w) {
  TInputState& in = program_.Input;
  ForgetPictureMarks();
  const TToolRow& row = ToolRow(in.ToolMode);
  if (row.suspend == P::StepOne && in.ToolStep > 1) in.ToolStep = 1;
  if (!row.redrawMarks) return;
  TMirrorScope mirror(w.form());
  (this->*row.redrawMarks)(w);
}

void TDrawingTools::ComPLineClick() {
  // Saved because SetTool clears this flag when it falls back to tmNone. The polyline state is
  // reset after SetTool, so the old tool's endInput still finds its own input.
  const bool fromLine = state.PolylineFromLineButton;
  SetTool(tmPLine);
  state.PolylineFromLineButton = fromLine;
  state.PolylineSubMode = psStraight;
  state.TangentBase = 0;
  state.PolylineTemplate = PolylineTemplateOf(program_.settings);
  state.Polyline = nullptr;
  program_.Input.ToolStep = 0;
}

// Drops the kept references to comments without drawing and without changing the tool mode. A new
// field that refers to a comment must be added here, or it could outlive its record.
void TDrawingTools::ForgetComments() {
  state.Hover = {};
  state.HoverShown = false;
  state.Press = {};
  state.Polyline = nullptr;
  state.SamePoint = {};
  state.LastCreatedComment = nullptr;
  DropLineTools();
  edit.SectionPicks = 0;
  edit.Picks[0] = edit.Picks[1] = {};
  edit.SectionHover = {};
  edit.Route = nullptr;
  edit.ShapePick = {};
  edit.ShapeVertex = nullptr;
  edit.OffsetPick = {};
}

// ---- same point ------------------------------------------------------------------------------------

void TDrawingTools::EraseSameCross(TKorvane2Widget& w) {
  // Drawing the same mark a second time removes it, so SnapX and SnapY must not change between the
  // drawing and this call.
  SetPltMarkPen(w.form());
  DrawPointMark(w.form(), false, state.SnapX, state.SnapY);
}

// SamePointSnap is 0 without a request, 1 while no point is marked and 2 with a cross shown. A
// comment x of 1000 is searched at 40; a point found at 40.2 returns 1005. With nothing found, x
// and y stay as they came in and the state is 1.
void TDrawingTools::SnapToSamePoint(TKorvane2Widget& w, int32_t& x, int32_t& y, bool drawCross) {
  TInputState& in = program_.Input;
  // The old cross goes first, because a hit overwrites the position needed to erase it.
  if (in.SamePointSnap == 2 && drawCross) EraseSameCross(w);
  TSearchRequest q;
  q.mode = smPoint;
  q.pickX = x / 25.0;
  q.pickY = y / 25.0;
  uint8_t stage = 0;
  w.Search().SearchDrawingAndComments(q, stage);
  if (q.found != 0) {
    x = RoundSaturate(q.x1 * 25);
    y = RoundSaturate(q.y1 * 25);
    state.SamePoint = {true, double(x), double(y), 0, nullptr};
    EnableNextSamePoint(true);
    state.SnapX = x;
    state.SnapY = y;
    if (drawCross) {
      SetPltMarkPen(w.form());
      DrawPointMark(w.form(), false, x, y);
    }
    in.SamePointSnap = drawCross ? 2 : in.SamePointSnap;
  } else {
    in.SamePointSnap = 1;
  }
  in.CurrentPoint = {double(x), double(y)};
}

// Settles the point of a click. False means the click gives no point: a same-point request found
// nothing, and the step is restored because CommitAt had set it to 0. Retry keeps the request for
// another click; Cancel or an unattended run drops it, so the next click counts as an ordinary
// point. With a cross shown, its position replaces x and y.
bool TDrawingTools::TakePoint(TKorvane2Widget& w, uint8_t step, int32_t& x, int32_t& y) {
  TInputState& in = program_.Input;
  if (in.SamePointSnap == 1) {
    in.ToolStep = step;
    const bool retry = !Unattended() && Questions.RetryCancel && Questions.RetryCancel(&w, Q(kDataNotFound));
    if (!retry) in.SamePointSnap = 0;
    return false;
  }
  if (in.SamePointSnap == 2) {
    EraseSameCross(w);
    x = RoundSaturate(state.SnapX);
    y = RoundSaturate(state.SnapY);
    state.SamePoint = {true, double(x), double(y), 0, nullptr};
    EnableNextSamePoint(true);
    in.SamePointSnap = 0;
  }
  return true;
}

// ---- events -------------------------------------------------------------------------------------------

bool TDrawingTools::MouseDown(TKorvane2Widget& w, int button, QPoint p, uint8_t shift) {
  TInputState& in = program_.Input;
  const uint8_t mode = in.ToolMode;
  const TToolRow& row = ToolRow(mode);
  // Tools that act on release ignore the press, apart from the popup menu on button 1. They return
  // before the anchor, the step or MouseButtonDown is changed.
  bool upOnly = false;
  switch (row.upOnly) {
    case U::Never: break;
    case U::Always: upOnly = true; break;
    case U::ClickInput: upOnly = state.RectClickInput; break;
    case U::SelectRight: upOnly = state.SamePoint.set && button == 1; break;
  }
  if (mode != tmNone && upOnly) {
    if (button == 1) w.ShowPopupMenu1(w.mapToGlobal(p));
    return true;
  }
  if (mode == tmSelect && (in.ToolStep == 7 || in.ToolStep == 8)) return true;
  // Recorded even when the press is then declined with false, as for button 2 or without a tool.
  in.MouseButtonDown = uint8_t(button);
  if (button == 2 || mode == tmNone) return false;
  if (button == 1) {
    w.ShowPopupMenu1(w.mapToGlobal(p));
    return true;
  }
  if (button != 0) return true;
  TCommentStore* store = Store();
  double x, y;
  ClientToComment(w, p, x, y);
  if (store && (row.pressSnap || (mode == tmSelect && state.DeleteInArea))) store->SnapCommentPointF(x, y);
  // Anchor and current point start equal, so the band begins with no size.
  in.AnchorPoint = in.CurrentPoint = {x, y};
  // After a consumed double click the step is left alone, which lets MouseUp recognise the
  // matching release and swallow it.
  if (!in.ClickConsumed) in.ToolStep = 1;
  StartBand();
  if (mode == tmSelect) {
    TMirrorScope mirror(w.form());
    SelectMouseDown(w, shift);
    w.update();
  }
  return true;
}

bool TDrawingTools::MouseMove(TKorvane2Widget& w, QPoint p) {
  TInputState& in = program_.Input;
  const uint8_t mode = in.ToolMode;
  if (mode == tmNone) return false;
  const TToolRow& row = ToolRow(mode);
  // A pending same-point request needs the move handler even at step 0, to search and mark the
  // point under the pointer.
  const bool band = in.ToolStep != 0 || in.SamePointSnap != 0;
  const bool idleMarks =
      in.ToolStep == 0 && (mode == tmSelect || mode == tmEditFLin2 || mode == tmRotScl || mode == tmChgLinR ||
                           mode == tmOffsetLine || (mode == tmPLine && state.PolylineSubMode == psTangent));
  if ((band || idleMarks) && row.move) {
    int32_t x, y;
    ClientToCommentInt(w, p, x, y);
    TCommentStore* store = Store();
    // A same-point search needs the real pointer position, so ordinary snapping is left out while
    // a request is active.
    if (in.SamePointSnap == 0 && store && SnapsNow(row)) store->SnapCommentPoint(x, y);
    TMirrorScope mirror(w.form());
    w.form().Lines().SetLineType(255, 0);
    (this->*row.move)(w, x, y);
    w.update();
  }
  return true;
}

bool TDrawingTools::MouseUp(TKorvane2Widget& w, int button, QPoint p, uint8_t shift) {
  TInputState& in = program_.Input;
  const uint8_t mode = in.ToolMode;
  if (mode == tmNone) return false;
  if (mode == tmSelect && in.ClickConsumed && in.ToolStep == 0) {
    in.ClickConsumed = false;
    return true;
  }
  // At step 0 there is normally no input to commit. The polyline is the exception: it starts at
  // step 0 and ignores the press, so its release must pass.
  if (in.ToolStep == 0 && mode != tmPLine) return mode != tmNone;
  main_.UpdateStatusText();
  if (button == 1) return true;
  const TToolRow& row = ToolRow(mode);
  pressShift_ = shift;
  TCommentStore* store = Store();
  int32_t x, y;
  ClientToCommentInt(w, p, x, y);
  // The release point is kept before snapping, next to the snapped one passed on to the commit
  // handler.
  releaseX_ = x;
  releaseY_ = y;
  if (store) store->SnapCommentPoint(x, y);
  CommitAt(w, x, y);
  (void)row;
  w.update();
  return true;
}

void TDrawingTools::CommitAt(TKorvane2Widget& w, int32_t x, int32_t y) {
  TInputState& in = program_.Input;
  TMirrorScope mirror(w.form());
  // A line whose two ends are equal, such as (100, 50) and (100, 50), was clicked and not dragged,
  // so the tool changes to a polyline.
  if (in.ToolMode == tmLine && state.LineTemplate.x1 == state.LineTemplate.x2 &&
      state.LineTemplate.y1 == state.LineTemplate.y2)
    LineToPolyline();
  // Looked up after the possible change to a polyline, so the same release is committed by the
  // polyline's handler.
  const TToolRow& now = ToolRow(in.ToolMode);
  const uint8_t step = in.ToolStep;
  // The step is handed over as an argument and set to 0 first. A commit handler that expects more
  // input must set the next step itself.
  in.ToolStep = 0;
  w.form().Lines().SetLineType(255, 0);
  // Cleared before the commit, so that a same point recorded by the handler, for example through
  // TakePoint, remains.
  state.SamePoint = {};
  state.LastCreatedComment = nullptr;
  EnableNextSamePoint(false);
  if (now.commit) (this->*now.commit)(w, step, x, y);
}

// The line's mode is dropped first, so SetTool finds no old tool to end. The flag is set before
// ComPLineClick, which carries it over the tool change.
void TDrawingTools::LineToPolyline() {
  TInputState& in = program_.Input;
  in.ToolMode = tmNone;
  in.ToolStep = 0;
  state.PolylineFromLineButton = true;
  ComPLineClick();
}

// ---- keys ----------------------------------------------------------------------------------------------

void TDrawingTools::Paste(TKorvane2Widget& w) {
  // A replacement does the whole job, including any refresh of the view, since the default steps
  // below are then skipped.
  if (PasteComments) {
    PasteComments(w);
    return;
  }
  PasteCommentsFromClipboard(program_);
  w.DisAgnClick();
}

// Modifiers are tested in the order Shift, Ctrl, Alt and each branch returns. Ctrl+Shift+C is
// therefore handled as a Shift key, and the plain keys below are reached only without these
// modifiers.
void TDrawingTools::KeyDown(TKorvane2Widget& w, int key, uint8_t shift) {
  TInputState& in = program_.Input;
  const uint8_t mode = in.ToolMode;
  TCommentStore* store = Store();
  if (shift & ssShift) {
    if (key == Qt::Key_Insert && ClipboardHasComments()) {
      Paste(w);
    } else if (mode == tmNone) {
      program_.DragModeOn = true;
      main_.UpdateViewChecks();
      main_.UpdateStatusText();
    }
    return;
  }
  if (shift & ssCtrl) {
    if (mode == tmNone) {
      // Without a tool, Ctrl switches between cursor modes 3 and 4 and returns before the
      // selection and clipboard keys.
      if (program_.CursorMode == 3) {
        main_.SetChildCursorMode(4);
        return;
      }
      if (program_.CursorMode == 4) {
        main_.SetChildCursorMode(3);
        return;
      }
      program_.DragModeOn = false;
      main_.UpdateViewChecks();
      main_.UpdateStatusText();
    }
    if (!store) return;
    if (key == Qt::Key_A) {
      PressSelectComment();
      TMirrorScope mirror(w.form());
      // Drawing the grips of the present selection again removes them. The call after the loop
      // then draws the grips of the whole selection once; without this pair the old ones would be
      // toggled off.
      DrawSelectionGrips(w);
      for (uint8_t kind = 0; kind < kComKindCount; ++kind) {
        TComEntityHeader* e = nullptr;
        while (store->NextComment(kind, e)) {
          // Adds only comments that pass the filter and lie on a shown layer; macros skip the
          // layer test. The IsSelected test keeps a comment from being added twice.
          if (e->deleted || !FilterAllows(state.Filter, kind, e)) continue;
          if (kind != ckMacro && !store->IsLayerShown(LayerOf(kind, e))) continue;
          if (!store->IsSelected(kind, e)) store->AddToSelection(false, kind, e);
        }
      }
      DrawSelectionGrips(w);
      w.update();
    } else if (key == Qt::Key_C && store->SelectedCount() != 0) {
      CopyCommentsToClipboard(*store);
    } else if (key == Qt::Key_V && ClipboardHasComments()) {
      Paste(w);
    } else if (key == Qt::Key_X && store->SelectedCount() != 0) {
      // The copy comes before the deletion, while the selected comments are still there to be
      // copied.
      CopyCommentsToClipboard(*store);
      if (DeleteSelected) DeleteSelected(w);
    }
    return;
  }
  if (shift & ssAlt) return;
  switch (key) {
    case Qt::Key_Backspace:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape: {
      if (mode == tmSelect) {
        KeySelect(w, key);
      } else if (mode == tmPLine) {
        KeyPolyline(w, key);
      } else if (!KeyEdit(w, key) && key != Qt::Key_Backspace) {
        SetTool(tmNone);
      }
      w.update();
      return;
    }
    case Qt::Key_PageUp: w.ZomUpClick(); return;
    case Qt::Key_PageDown: w.ZomDwnClick(); return;
    case Qt::Key_Home: w.DisAllClick(); return;
    case Qt::Key_Left: w.SftLftClick(); return;
    case Qt::Key_Up: w.SftUpClick(); return;
    case Qt::Key_Right: w.SftRgtClick(); return;
    case Qt::Key_Down: w.SftDwnClick(); return;
    case Qt::Key_Delete:
      if (store && store->SelectedCount() != 0) {
        if (DeleteSelected)
          DeleteSelected(w);
        else
          ReportError("Com:Delete is not available in this build.");
      }
      return;
    default: break;
  }
  if (key < Qt::Key_A || key > Qt::Key_Z) return;
  // Qt's letter codes are consecutive and independent of case, so Key_C gives 'A' + 2 = 'C' for
  // both c and C.
  const char letter = char('A' + (key - Qt::Key_A));
  // A case that returns has used up the key. One that breaks offers it to LetterCommand below, and
  // the error appears only if that declines too.
  switch (letter) {
    case 'A':
      if (mode == tmPLine || (mode == tmEditFLin2 && (in.ToolStep == 2 || in.ToolStep == 3)))
        state.PolylineSubMode = psArc;
      return;
    case 'Q':
      // The long line turns by 90 degrees.
      if (mode == tmLongLine) {
        double& a = edit.LongLineAngle;
        // Repeated presses alternate between two directions: 30 becomes -60 and then 30 again, and
        // 0 becomes 90 and then 0.
        a = a > 0 ? a - 90 : a + 90;
        return;
      }
      break;
    case 'J':
      if (insertArcEnabled_) {
        state.PolylineSubMode = psTangent;
        return;
      }
      break;
    case 'E': SelectCommentClick(); return;
    case 'G': InsertGridClick(); return;
    case 'N':
      if (nextSameEnabled_) {
        NextSamePointClick(w);
        return;
      }
      break;
    case 'X':
      if (keyInEnabled_) {
        XYKeyInClick(w);
        return;
      }
      break;
    // These letters are swallowed without a message.
    case 'O':
    case 'Y': return;
    case 'S':
      // As the popup item: a cross already marked stays in force (setting
      // the request back to 1 would leave that cross on the picture).
      if (keyInEnabled_)
        SameXYInClick();
      else
        ReportError(kCommandCannotRun);
      return;
    case 'F':
      // The view letters F, Z and H act only without a tool; during one they fall through to
      // LetterCommand.
      if (mode == tmNone) {
        w.DisAgnClick();
        return;
      }
      break;
    case 'Z':
      if (mode == tmNone) {
        w.pDisZoomClick();
        return;
      }
      break;
    case 'H':
      if (mode == tmNone) {
        w.DisAllClick();
        return;
      }
      break;
    default: break;
  }
  if (LetterCommand && LetterCommand(w, letter)) return;
  ReportError(kCommandCannotRun);
}

}  // namespace kv
