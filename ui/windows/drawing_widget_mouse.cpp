// The mouse handlers of the drawing window and the view operations of the
// mouse: pan, zoom drag, the zoom and copy area, the clicks, the zoom-icon
// cursors and the coordinates in the status bar.
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "model/numeric.h"
#include "ui/comments/comment_edit_commands.h"
#include "ui/comments/drawing_tools.h"
#include "ui/measuring_tools.h"
#include "ui/windows/drawing_widget.h"
#include "ui/windows/main_window.h"
#include "ui/windows/xor_marks.h"

namespace kv {

namespace {

// 0 left, 1 right, 2 middle; -1 for other buttons.
int ButtonIndex(Qt::MouseButton b) {
  switch (b) {
    case Qt::LeftButton: return 0;
    case Qt::RightButton: return 1;
    case Qt::MiddleButton: return 2;
    default: return -1;
  }
}

TViewRect RectOf(const TExtents& e) { return {e.xmin, e.ymin, e.xmax, e.ymax}; }

int32_t RoundPixel(double v) { return RoundClamp(v, INT32_MIN, INT32_MAX); }

uint8_t ShiftOf(Qt::KeyboardModifiers m) {
  return uint8_t((m & Qt::ShiftModifier ? ssShift : 0) | (m & Qt::ControlModifier ? ssCtrl : 0) |
                 (m & Qt::AltModifier ? ssAlt : 0));
}

}  // namespace

// ---- dispatch ------------------------------------------------------------------------

bool TKorvane2Widget::MeasuringPickPending() const { return main_.Measuring().PickPending(); }
bool TKorvane2Widget::MeasuringPickMove(QPoint p) { return main_.Measuring().PickMove(*this, p); }
bool TKorvane2Widget::MeasuringPickUp(int button, QPoint p) {
  return main_.Measuring().PickUp(*this, button, p);
}

// A measuring pick does its work on the release, so a press is dropped while one is pending. A
// press the tools take returns before ViewMouseDown sets mouseDrag_, the flag by which FormMouseUp
// tells a tool's click from a view drag.
void TKorvane2Widget::FormMouseDown(int button, QPoint p, uint8_t shift) {
  if (ViewBusy || MeasuringPickPending()) return;
  if (main_.Tools().MouseDown(*this, button, p, shift)) return;
  program_.Input.MouseButtonDown = uint8_t(button);
  ViewMouseDown(button, p);
}

// Moves over a window that is not the active one are ignored. A middle-button drag is tested
// before the tools, so the view can be panned while a tool runs; a drag with another button gets
// its steps only when no tool takes the move.
void TKorvane2Widget::FormMouseMove(Qt::MouseButtons held, QPoint p) {
  if (main_.ActiveDrawing() != this) return;
  const TInputState& in = program_.Input;
  if (MeasuringPickMove(p)) {
  } else if (in.MouseButtonDown == 2 && mouseDrag_) {
    TrackViewDrag(held, p);
  } else if (main_.Tools().MouseMove(*this, p)) {
  } else if (in.ToolMode == tmNone) {
    TrackViewDrag(held, p);
  }
  ShowPointerCoordinates(p);
  program_.PointerWindowIndex = windowNumber_;
}

// A release during a view drag goes to ViewMouseUp without asking the tools, since its press was
// not theirs. The suspended tool comes back last, so the release that ends the lent operation is
// still handled under the lent mode.
void TKorvane2Widget::FormMouseUp(int button, QPoint p, uint8_t shift) {
  TInputState& in = program_.Input;
  if (MeasuringPickUp(button, p)) {
  } else if (!mouseDrag_ && main_.Tools().MouseUp(*this, button, p, shift)) {
  } else if (mouseDrag_) {
    ViewMouseUp(button, p);
  }
  if (toolSuspended_) {
    // "ZoomWindow etc." lent the mouse to one view operation.
    toolSuspended_ = false;
    in.ToolMode = suspendedTool_;
  }
}

void TKorvane2Widget::ShowPointerCoordinates(QPoint p) {
  double x = p.x(), y = p.y();
  form_->ClientToWorld(x, y);
  main_.SetPointerText(QString::fromStdString(
      PointerCoordinateText(program_.settings.LengthUnitIndex, x, y, program_.ShowPlotterUnits)));
}

// ---- view operations -------------------------------------------------------------------

void TKorvane2Widget::ViewMouseDown(int button, QPoint p) {
  const TSettings& s = program_.settings;
  // TrackViewDrag returns at once while this flag is set, so one left over would freeze the new
  // drag.
  program_.BufferedRenderRunning = false;
  mouseDrag_ = true;
  dragZooms_ = false;
  if (button == 2) {
    dragOperation_ = doPan;
    main_.SetStatusGuide("DispShift");
  } else if (program_.DragModeOn) {
    const uint8_t action = button == 1 ? s.RightDisplayDragAction : s.LeftDisplayDragAction;
    dragOperation_ = action == 1 ? doZoom : doPan;
    main_.SetStatusGuide(action == 1 ? "DispZoomUp/Down" : "DispShift");
  } else {
    dragOperation_ = doArea;
    if (button == 0)
      dragZooms_ = s.LeftDragAction == 1 || program_.CursorMode == 3 || program_.CursorMode == 4;
    else
      dragZooms_ = s.RightDragAction == 1;
    main_.SetStatusGuide("Set Area of ZoomDisplay,Clipboard,PlotOut");
  }
  TInputState& in = program_.Input;
  // AnchorPoint keeps the press for the whole drag while CurrentPoint moves on; starting them
  // equal makes a release without movement a click.
  in.AnchorPoint = in.CurrentPoint = {double(p.x()), double(p.y())};
}

// With the XOR pen a second call with the same points takes the rectangle off again. TrackViewDrag
// relies on this: one call erases at the old CurrentPoint, the next draws at the new, so
// CurrentPoint must change between the two.
void TKorvane2Widget::DrawAreaRectangle() {
  const TInputState& in = program_.Input;
  TClientPoint a, c;
  Point_diConv(in.AnchorPoint, in.CurrentPoint, a, c);
  SetPltMarkPen(*form_);
  DrawClientMark(*form_, 0, a, TRop2::XorPen, c);
}

void TKorvane2Widget::TrackViewDrag(Qt::MouseButtons held, QPoint p) {
  // Moves that arrive while a step renders are dropped without touching CurrentPoint, so no
  // distance is lost: with the last step at x = 100, a dropped move to 110 and then one to 115,
  // the next pan step covers 15 pixels.
  if (!mouseDrag_ || program_.BufferedRenderRunning) return;
  TInputState& in = program_.Input;
  if (!(held & (Qt::LeftButton | Qt::RightButton | Qt::MiddleButton))) {
    // The button went up outside the window.
    FormMouseUp(in.MouseButtonDown, p);
    return;
  }
  if (dragOperation_ == doArea) {
    DrawAreaRectangle();
    in.CurrentPoint = {double(p.x()), double(p.y())};
    DrawAreaRectangle();
    update();
    return;
  }
  TViewRect r;
  if (dragOperation_ == doPan) {
    // dx counts pixels moved left and dy pixels moved down, so a move from (100, 100) to (110, 90)
    // gives -10 for both. On a false return CurrentPoint stays, and small moves add up until a
    // step is made.
    const int dx = RoundPixel(in.CurrentPoint.x) - p.x(), dy = p.y() - RoundPixel(in.CurrentPoint.y);
    if (!PanStepRect(CurrentView(), dx, dy, form_->clientWidth(), form_->clientHeight(), r)) return;
  } else {
    if (!ZoomDragStepRect(CurrentView(), RoundPixel(in.CurrentPoint.y) - p.y(), r)) return;
  }
  // Raised for the length of the render, this flag also carries word of a release: ViewMouseUp
  // clears it instead of finishing the drag, and the test after the render then finds it cleared.
  program_.BufferedRenderRunning = true;
  RenderDragFrame(r);
  in.CurrentPoint = {double(p.x()), double(p.y())};
  if (program_.BufferedRenderRunning) {
    program_.BufferedRenderRunning = false;
    return;
  }
  // A mouse-up arrived while the step rendered: the step finishes the drag.
  FinishDragRender();
}

// Drag steps are drawn without the grid, so it is added at the end, and ZoomArea is set to the
// view the drag arrived at. ViewMouseUp calls this, or TrackViewDrag when the release came during
// a render.
void TKorvane2Widget::FinishDragRender() {
  if (program_.settings.GridAfterDraw) DrawGrid();
  program_.ZoomArea = CurrentView();
  update();
}

void TKorvane2Widget::RenderDragFrame(const TViewRect& r) {
  if (ViewBusy) return;
  ViewBusy = true;
  form_->ZoomPnt(r.x0, r.y0, r.x1, r.y1);
  form_->RenderDoubleBuffered();
  ViewBusy = false;
  update();
}

void TKorvane2Widget::ShiftViewToClick() {
  const TInputState& in = program_.Input;
  const TViewRect r = ShiftViewToClickRect(CurrentView(), in.CurrentPoint.x, in.CurrentPoint.y, ClientWidth(),
                                           ClientHeight());
  DispScrollBar(r);
  SyncClientSize();
  form_->ZoomPnt(r.x0, r.y0, r.x1, r.y1);
  program_.ZoomArea = CurrentView();
}

void TKorvane2Widget::ViewMouseUp(int button, QPoint p) {
  const TSettings& s = program_.settings;
  TInputState& in = program_.Input;
  mouseDrag_ = false;
  main_.UpdateStatusText();
  // A click ends less than 6 pixels from the press on both axes: 5 across and 5 down is a click, 6
  // across is a drag. The last tracked CurrentPoint is measured, so a drag brought back to its
  // start counts as a click too.
  const bool click = std::fabs(in.AnchorPoint.x - in.CurrentPoint.x) < 6 &&
                     std::fabs(in.AnchorPoint.y - in.CurrentPoint.y) < 6 && !program_.BufferedRenderRunning;
  const uint8_t dragMode = program_.DragModeOn ? doPan : doArea;
  if (click) {
    // Reset before the busy test, so a click dropped there leaves no button marked as down.
    in.MouseButtonDown = 0;
    dragOperation_ = dragMode;
    if (ViewBusy) return;
    // Action 1 shows the whole drawing and 2 centres the clicked point; other values do nothing.
    // ApplyView draws by itself, while ShiftViewToClick only sets the view and needs the Redraw.
    auto clickAction = [&](uint8_t action) {
      if (action == 1) {
        ApplyView(RectOf(program_.drawing->dl.DrawingExtents));
      } else if (action == 2) {
        ShiftViewToClick();
        Redraw();
      }
    };
    // The middle button shares the right button's setting, yet with action 0 the popup opens for
    // the right button alone.
    if (button == 1 || button == 2) {
      if (s.RightClickAction == 0) {
        if (button == 1) ShowPopupMenu1(mapToGlobal(p));
      } else {
        clickAction(s.RightClickAction);
      }
    } else if (program_.CursorMode == 3 || program_.CursorMode == 4) {
      ZoomAtClick(QPoint(RoundPixel(in.CurrentPoint.x), RoundPixel(in.CurrentPoint.y)));
    } else {
      clickAction(s.LeftClickAction);
    }
    return;
  }
  if (dragOperation_ != doArea) {
    // TrackViewDrag is still rendering further down the call stack; clearing the flag leaves the
    // finishing to it.
    if (program_.BufferedRenderRunning) {
      program_.BufferedRenderRunning = false;
    } else {
      FinishDragRender();
    }
    if (s.ScrollBarsShown) ApplyView(CurrentView());
    if (button == 2) dragOperation_ = dragMode;
    in.MouseButtonDown = 0;
    return;
  }
  // The area rectangle: its corners in world units, sorted.
  int32_t ax = RoundPixel(std::min(in.AnchorPoint.x, in.CurrentPoint.x));
  int32_t ay = RoundPixel(std::min(in.AnchorPoint.y, in.CurrentPoint.y));
  int32_t bx = RoundPixel(std::max(in.AnchorPoint.x, in.CurrentPoint.x));
  int32_t by = RoundPixel(std::max(in.AnchorPoint.y, in.CurrentPoint.y));
  form_->ClientToWorldInt(ax, ay);
  form_->ClientToWorldInt(bx, by);
  // The conversion can reverse an axis, so corners sorted in client pixels are sorted again in
  // world units.
  const TViewRect area{std::min(ax, bx), std::min(ay, by), std::max(ax, bx), std::max(ay, by)};
  in.MouseButtonDown = 0;
  // ZomWinClick takes no arguments and works from ZoomArea, so the area must be stored first. With
  // cursor mode 4 it is derived from the current view and the dragged area; otherwise the dragged
  // area itself is used.
  if (dragZooms_ && program_.CursorMode == 4) {
    program_.ZoomArea = ZoomDownDragRect(CurrentView(), area);
    ZomWinClick();
  } else if (dragZooms_) {
    program_.ZoomArea = area;
    ZomWinClick();
  } else {
    // "SetArea": the rectangle stays on the picture as the area's mark.
    program_.ZoomArea = area;
    update();
  }
}

void TKorvane2Widget::ZoomAtClick(QPoint p) {
  if (ViewBusy) return;
  int32_t cx = p.x(), cy = p.y();
  form_->ClientToWorldInt(cx, cy);
  program_.ZoomArea = program_.CursorMode == 3 ? ZoomUpClickArea(CurrentView(), cx, cy)
                                               : ZoomDownClickArea(CurrentView(), cx, cy);
  ZomWinClick();
}

void TKorvane2Widget::ShowPopupMenu1(QPoint globalPoint) {
  if (!popup_) {
    popup_ = new QMenu(this);
    QAction* select =
        popup_->addAction(tr("Select comment(&E)"), this, [this] { main_.Tools().SelectCommentClick(); });
    select->setObjectName(QStringLiteral("pComSelect"));
    select->setCheckable(true);
    select->setChecked(program_.Input.ToolMode == tmSelect);
    select->setProperty("helpContext", 5303);
    popup_->addSeparator();
    popup_->addAction(tr("ZoomWindow etc.(&Z)"), this, [this] { pDisZoomClick(); });
    popup_->addAction(tr("DisplayAgain(&F)"), this, [this] { DisAgnClick(); });
    popup_->addAction(tr("DisplayAll(&H)"), this, [this] { DisAllClick(); });
    if (auto* edit = main_.findChild<TComEditCommands*>()) edit->AddPopupItems(popup_, *this);
    main_.Tools().AddPopupItems(popup_, *this);
  }
  const bool noTool = program_.Input.ToolMode == tmNone;
  // Unnamed entries are greyed while a tool runs; entries with an object name are left as they
  // are. An entry that must stay usable during a tool therefore needs a name.
  for (QAction* a : popup_->actions())
    if (a->objectName().isEmpty() && !a->isSeparator()) a->setEnabled(noTool);
  popup_->popup(globalPoint);
}

// ---- events ----------------------------------------------------------------------------

void TKorvane2Widget::mousePressEvent(QMouseEvent* e) {
  const int b = ButtonIndex(e->button());
  if (b < 0) return QWidget::mousePressEvent(e);
  FormMouseDown(b, e->position().toPoint(), ShiftOf(e->modifiers()));
}

void TKorvane2Widget::mouseDoubleClickEvent(QMouseEvent* e) {
  if (e->button() == Qt::MiddleButton) {
    // This event stands in for the second press; with the drag flag off, the release that follows
    // is not taken for the end of a view drag.
    mouseDrag_ = false;
    TInputState& in = program_.Input;
    if (in.ToolMode == tmSelect && in.ToolStep == 0) in.ClickConsumed = true;
    MiddleDoubleClick();
    return;
  }
  // The second press of a double click is a press; the left button's
  // double click runs first.
  const int b = ButtonIndex(e->button());
  if (b < 0) return QWidget::mouseDoubleClickEvent(e);
  TDrawingTools& tools = main_.Tools();
  if (b == 0 && tools.DoubleClick) tools.DoubleClick(*this, e->position().toPoint());
  FormMouseDown(b, e->position().toPoint(), ShiftOf(e->modifiers()));
}

// The set of held buttons is passed on, since button() is none for a move; TrackViewDrag needs the
// set to notice a release the window did not get.
void TKorvane2Widget::mouseMoveEvent(QMouseEvent* e) { FormMouseMove(e->buttons(), e->position().toPoint()); }

void TKorvane2Widget::mouseReleaseEvent(QMouseEvent* e) {
  const int b = ButtonIndex(e->button());
  if (b < 0) return QWidget::mouseReleaseEvent(e);
  FormMouseUp(b, e->position().toPoint(), ShiftOf(e->modifiers()));
}

void TKorvane2Widget::FormKeyDown(int key, uint8_t shift) { main_.Tools().KeyDown(*this, key, shift); }

void TKorvane2Widget::keyPressEvent(QKeyEvent* e) {
  int key = e->key();
  // Keypad keys give no letter command; keypad Enter and arrows still act.
  if ((e->modifiers() & Qt::KeypadModifier) && key >= Qt::Key_A && key <= Qt::Key_Z) key = Qt::Key_unknown;
  FormKeyDown(key, ShiftOf(e->modifiers()));
}

}  // namespace kv
