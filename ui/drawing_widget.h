// TKorvane2Widget: the drawing window on screen. It wraps the drawing
// window's view and renderer (TKorvane2Form), shows its backing image, and
// runs the view commands: display all, zoom window, zoom up and down,
// display again, the shifts, the view history, mirror, rotation, grid,
// pages, the wheel zoom and the middle-button double click.
#pragma once

#include <QImage>
#include <QWidget>
#include <memory>

#include "render/drawing_window.h"
#include "ui/program_state.h"
#include "ui/view_commands.h"

class QScrollBar;

namespace kv {

class TKorvaneMForm;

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
  // Set while a wheel zoom or a scroll-bar view change is drawn.
  bool ViewBusy = false;
  bool PaintPending = true;

  // ---- view ------------------------------------------------------------------
  // The current (plain) view rectangle.
  TViewRect CurrentView() const;
  // Scroll bars, view and full redraw.
  void ApplyView(const TViewRect& v);
  // Full redraw into the backing image, then the view enters the history.
  void Redraw();
  void ZoomAreaAdd();
  void DispScrollBar(const TViewRect& v);
  void DrawGrid();

  // ---- commands -----------------------------------------------------------------
  void DisAllClick();
  void ZomWinClick();
  void ZomUpClick();
  void ZomDwnClick();
  void DisAgnClick();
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
  void contextMenuEvent(QContextMenuEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;

 private:
  void Shift(int dx, int dy);
  void StepHistory(bool forward);
  void RedrawForViewChange();
  void OnScrollBarMoved();
  int ClientWidth() const;
  int ClientHeight() const;

  TKorvaneMForm& main_;
  TProgramState& program_;
  int windowNumber_;
  std::unique_ptr<TKorvane2Form> form_;
  TWheelAccumulator wheel_;
  QScrollBar* hBar_ = nullptr;
  QScrollBar* vBar_ = nullptr;
  TScrollBars bars_;
  bool scrollUpdating_ = false;
  // Middle-button pan.
  bool panning_ = false;
  QPoint panStart_;
  QPoint clickStart_;
  TViewRect panView_;
};

}  // namespace kv
