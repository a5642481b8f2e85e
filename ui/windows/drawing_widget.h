// TKorvane2Widget: the drawing window on screen. It wraps the drawing
// window's view and renderer (TKorvane2Form), shows its backing image, and
// runs the view commands: display all, zoom window, zoom up and down,
// display again, the shifts, the view history, mirror, rotation, grid,
// pages, the wheel zoom, the middle-button double click and the view
// operations of the mouse (drags, clicks, the zoom-icon cursors).
#pragma once

#include <QImage>
#include <QWidget>
#include <array>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "render/display_list_search.h"
#include "render/drawing_window.h"
#include "ui/program_state.h"
#include "ui/windows/view_commands.h"

class QMenu;
class QScrollBar;

namespace kv {

class TKorvaneMForm;
struct TMessagePumpHooks;

// The hourglass over every window for the life of the object (a redraw, a
// file being read). The windows are painted first (paint messages only),
// so that long work does not leave them blank.
class TBusyScreen {
 public:
  explicit TBusyScreen(const TMessagePumpHooks& pumps);
  ~TBusyScreen();
  TBusyScreen(const TBusyScreen&) = delete;
  TBusyScreen& operator=(const TBusyScreen&) = delete;
};

class TKorvane2Widget : public QWidget {
  Q_OBJECT
 public:
  TKorvane2Widget(TKorvaneMForm& main, TProgramState& program, int windowNumber, QWidget* parent = nullptr);
  ~TKorvane2Widget() override;

  TKorvane2Form& form() { return *form_; }
  const TKorvane2Form& form() const { return *form_; }
  int WindowNumber() const { return windowNumber_; }
  // The last complete picture of the window.
  const QImage& BackImage() const;

  TViewHistory history;
  // Set while a wheel zoom, a scroll-bar view change or a drag step is
  // drawn in any window (the program's flag).
  bool& ViewBusy;
  bool PaintPending = true;
  // Activation: the picture is made again when the comments changed since
  // the window was last deactivated (in another window, say); deactivation
  // takes the stamp of the comment undo ring.
  void FormActivate();
  void FormDeactivate();

  // ---- view ------------------------------------------------------------------
  // The current (plain) view rectangle.
  TViewRect CurrentView() const;
  // Scroll bars, view and full redraw.
  void ApplyView(const TViewRect& v);
  // Full redraw into the backing image, then the view enters the history.
  void Redraw();
  // The picture made again after the comments changed: page, overlay,
  // grid and the running tool's marks, without a view-history entry.
  void ShowCommentChanges();
  void ZoomAreaAdd();
  void DispScrollBar(const TViewRect& v);
  void DrawGrid();

  // ---- commands -----------------------------------------------------------------
  void DisAllClick();
  void ZomWinClick();
  void ZomUpClick();
  void ZomDwnClick();
  void DisAgnClick();
  // The last zoom or copy area outlined on the picture (it stays until the
  // next redraw) and made the area the mouse's rubber band holds.
  void DisZoomAreaClick();
  // "ZoomWindow etc.": the next mouse operation is a view operation.
  void pDisZoomClick();
  void SftRgtClick() { Shift(1, 0); }
  void SftLftClick() { Shift(-1, 0); }
  void SftUpClick() { Shift(0, 1); }
  void SftDwnClick() { Shift(0, -1); }
  void SftRgtUpClick() { Shift(1, 1); }
  void SftRgtDwnClick() { Shift(1, -1); }
  void SftLftUpClick() { Shift(-1, 1); }
  void SftLgtDwnClick() { Shift(-1, -1); }
  void DisplayUndoClick();
  void DisplayRedoClick();
  void DisMirrClick();
  // n = 1..4: 0, 90, 180, 270 degrees.
  void DisRotClick(int n);
  void DisGrdClick();
  // One wheel notch (+1 or -1) at a client point.
  void WheelNotch(int notch, QPoint clientPoint);
  void MiddleDoubleClick();
  // A left click with the zoom-up (cursor mode 3) or zoom-down (4) cursor:
  // the view halves (or doubles) about the clicked point.
  void ZoomAtClick(QPoint clientPoint);

  // ---- mouse (ui/windows/drawing_widget_mouse.cpp) ------------------------------------------
  // The three mouse handlers: buttons 0 left, 1 right, 2 middle; client
  // pixels. The measuring picks and the comment tools come first, then the
  // view operations.
  // shift: the TShiftState bits of ui/comments/drawing_tools.h.
  void FormMouseDown(int button, QPoint p, uint8_t shift = 0);
  void FormMouseMove(Qt::MouseButtons held, QPoint p);
  void FormMouseUp(int button, QPoint p, uint8_t shift = 0);
  // A key: Qt's key code (keypad keys carry the keypad bit in shift's
  // place: they give no letter command) and the shift state.
  void FormKeyDown(int key, uint8_t shift);
  // The view operations of the mouse: a drag pans, zooms or sets the zoom
  // area; a click shows everything, shifts or zooms by the settings.
  void ViewMouseDown(int button, QPoint p);
  void TrackViewDrag(Qt::MouseButtons held, QPoint p);
  void ViewMouseUp(int button, QPoint p);
  // A drag step's picture of the view r: no grid, no history entry.
  void RenderDragFrame(const TViewRect& r);
  // The view moves so that CurrentPoint becomes its centre.
  void ShiftViewToClick();
  // The window's popup menu ("PopupMenu1") at a global point.
  void ShowPopupMenu1(QPoint globalPoint);
  QMenu* PopupMenu1() const { return popup_; }
  bool MouseDragActive() const { return mouseDrag_; }
  uint8_t DragOperation() const { return dragOperation_; }
  // The searches of this window's drawing.
  TDisplayListSearch& Search() { return *search_; }
  void SetCursorMode(int mode);
  // Brings the client size of the view in step with the widget.
  void SyncClientSize();

 signals:
  void HistoryChanged();

 protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  // Closing the window that the running tool draws in finishes the tool
  // first, as Enter does: what is being drawn is kept.
  void closeEvent(QCloseEvent* e) override;

 private:
  void Shift(int dx, int dy);
  void StepHistory(bool forward);
  void RedrawForViewChange();
  // Refits the current view to the client area and draws it again.
  void FormResize();
  // FormResize after the event under way, once however often asked.
  void PostFormResize();
  // True when the client area is no longer the size the picture was drawn at.
  bool PictureStale() const;
  void OnScrollBarMoved();
  int ClientWidth() const;
  int ClientHeight() const;

  TKorvaneMForm& main_;
  TProgramState& program_;
  int windowNumber_;
  std::unique_ptr<TKorvane2Form> form_;
  QSize drawnSize_;
  bool resizePosted_ = false;     // a FormResize is posted
  bool resizeWanted_ = false;     // the window was resized since
  bool emptyViewWanted_ = false;  // the first paint of a window with nothing opened
  TWheelAccumulator wheel_;
  QScrollBar* hBar_ = nullptr;
  QScrollBar* vBar_ = nullptr;
  TScrollBars bars_;
  bool scrollUpdating_ = false;
  // The measuring picks (ui/measuring_tools.h).
  bool MeasuringPickPending() const;
  bool MeasuringPickMove(QPoint p);
  bool MeasuringPickUp(int button, QPoint p);
  void ShowPointerCoordinates(QPoint p);
  void DrawAreaRectangle();
  void FinishDragRender();

  // The running view drag.
  bool mouseDrag_ = false;
  bool dragZooms_ = false;
  uint8_t dragOperation_ = doArea;
  // "ZoomWindow etc.": the tool put aside for one view operation.
  bool toolSuspended_ = false;
  // The pages, by file, whose cut at the work bound was named.
  std::set<std::pair<std::string, int32_t>> cutPagesNamed_;
  uint8_t suspendedTool_ = tmNone;
  QMenu* popup_ = nullptr;
  std::unique_ptr<TDisplayListSearch> search_;
  // The newest comment undo entry (its two entities) and the ring's
  // cursors when the window was deactivated: an undo or redo in another
  // window moves the cursors without a new entry.
  std::array<uintptr_t, 4> undoStamp_{};
  std::array<uintptr_t, 4> UndoStampNow() const;
};

}  // namespace kv
