#include "ui/windows/drawing_widget.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>

#include "comments/comment_drawing_search.h"
#include "comments/comment_layer.h"
#include "model/numeric.h"
#include "platform/qt/image_access.h"
#include "program/error_report.h"
#include "program/system_helpers.h"
#include "render/output_device.h"
#include "render/page_meter.h"
#include "ui/comments/drawing_tools.h"
#include "ui/windows/main_window.h"
#include "ui/windows/xor_marks.h"

namespace kv {

namespace {

TViewRect RectOf(const TExtents& e) { return {e.xmin, e.ymin, e.xmax, e.ymax}; }

QColor ColorOf(uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

}  // namespace

TBusyScreen::TBusyScreen(const TMessagePumpHooks& pumps) {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  ProcessPaintMessages(pumps);
}

TBusyScreen::~TBusyScreen() { QApplication::restoreOverrideCursor(); }

TKorvane2Widget::TKorvane2Widget(TKorvaneMForm& main, TProgramState& program, int windowNumber,
                                 QWidget* parent)
    : QWidget(parent),
      ViewBusy(program.ViewBusy),
      main_(main),
      program_(program),
      windowNumber_(windowNumber) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMouseTracking(true);
  setContextMenuPolicy(Qt::PreventContextMenu);
  setFocusPolicy(Qt::StrongFocus);
  setMinimumSize(64, 48);
  hBar_ = new QScrollBar(Qt::Horizontal, this);
  vBar_ = new QScrollBar(Qt::Vertical, this);
  hBar_->hide();
  vBar_->hide();
  connect(hBar_, &QScrollBar::valueChanged, this, [this] { OnScrollBarMoved(); });
  connect(vBar_, &QScrollBar::valueChanged, this, [this] { OnScrollBarMoved(); });
  const int w = std::max(1, width()), h = std::max(1, height());
  form_ = std::make_unique<TKorvane2Form>(*program.drawing, program.settings, program.pens, w, h);
  form_->fitViewInsideClient = true;
  form_->SetCommentStore(CommentStoreOf(program));
  search_ = std::make_unique<TDisplayListSearch>(*form_);
  search_->CommentStage = [this, comments = std::make_shared<TComDrawingSearch>()](const TComSnapQuery& q,
                                                                                   TComSnap& r) {
    const TCommentStore* store = CommentStoreOf(program_);
    return store && comments->Next(*store, q, r);
  };
  const TExtents& e = program.drawing->dl.DrawingExtents;
  form_->ZoomPnt(e.xmin, e.ymin, e.xmax, e.ymax);
  program_.ZoomArea = RectOf(e);
  SetCursorMode(program_.CursorMode);
}

TKorvane2Widget::~TKorvane2Widget() { main_.DrawingWindowClosed(windowNumber_); }

const QImage& TKorvane2Widget::BackImage() const {
  static const QImage empty;
  const QImage* img = DeviceContextImage(const_cast<TKorvane2Form&>(*form_).BackBuffer());
  return img ? *img : empty;
}

int TKorvane2Widget::ClientWidth() const {
  return std::max(1, width() - (vBar_->isVisible() ? kScrollBarThickness : 0));
}
int TKorvane2Widget::ClientHeight() const {
  return std::max(1, height() - (hBar_->isVisible() ? kScrollBarThickness : 0));
}

TViewRect TKorvane2Widget::CurrentView() const {
  const TViewTransform& v = form_->view;
  return {v.PlainX0, v.Y0, v.PlainX1, v.Y1};
}

void TKorvane2Widget::SyncClientSize() {
  const int w = ClientWidth(), h = ClientHeight();
  if (w != form_->clientWidth() || h != form_->clientHeight()) form_->Resize(w, h);
}

// ---- scroll bars ---------------------------------------------------------------

void TKorvane2Widget::DispScrollBar(const TViewRect& v) {
  scrollUpdating_ = true;
  if (!program_.settings.ScrollBarsShown) {
    hBar_->hide();
    vBar_->hide();
    bars_ = {};
    scrollUpdating_ = false;
    return;
  }
  bars_ = ComputeScrollBars(v, program_.drawing->dl.DrawingExtents, width(), height());
  const bool tracking = program_.DragModeOn;
  hBar_->setVisible(bars_.hVisible);
  vBar_->setVisible(bars_.vVisible);
  const int right = bars_.vVisible ? kScrollBarThickness : 0;
  const int bottom = bars_.hVisible ? kScrollBarThickness : 0;
  hBar_->setGeometry(0, height() - kScrollBarThickness, width() - right, kScrollBarThickness);
  vBar_->setGeometry(width() - kScrollBarThickness, 0, kScrollBarThickness, height() - bottom);
  if (bars_.hVisible) {
    hBar_->setTracking(tracking);
    hBar_->setRange(0, bars_.hRange);
    hBar_->setPageStep(std::max(1, ClientWidth()));
    hBar_->setValue(bars_.hPosition);
  }
  if (bars_.vVisible) {
    vBar_->setTracking(tracking);
    vBar_->setRange(0, bars_.vRange);
    vBar_->setPageStep(std::max(1, ClientHeight()));
    vBar_->setValue(bars_.vPosition);
  }
  scrollUpdating_ = false;
}

void TKorvane2Widget::OnScrollBarMoved() {
  if (scrollUpdating_ || ViewBusy) return;
  TScrollBars moved = bars_;
  moved.hPosition = hBar_->value();
  moved.vPosition = vBar_->value();
  if (moved.hPosition == bars_.hPosition && moved.vPosition == bars_.vPosition) return;
  bars_ = moved;
  const TViewRect v = ViewFromScrollPositions(CurrentView(), program_.drawing->dl.DrawingExtents, bars_);
  ViewBusy = true;
  SyncClientSize();
  form_->ZoomPnt(v.x0, v.y0, v.x1, v.y1);
  program_.ZoomArea = CurrentView();
  RedrawForViewChange();
  ViewBusy = false;
}

// ---- redraw ----------------------------------------------------------------------

bool TKorvane2Widget::PictureStale() const {
  return drawnSize_.isValid() && drawnSize_ != QSize(ClientWidth(), ClientHeight());
}

void TKorvane2Widget::RedrawForViewChange() {
  form_->RenderDoubleBuffered();
  drawnSize_ = QSize(form_->clientWidth(), form_->clientHeight());
  if (program_.settings.GridAfterDraw) DrawGrid();
  main_.Tools().RedrawToolMarks(*this);
  update();
}

void TKorvane2Widget::ShowCommentChanges() {
  if (form_->RedrawBusy || ViewBusy) {
    update();
    return;
  }
  RedrawForViewChange();
}

void TKorvane2Widget::Redraw() {
  if (form_->RedrawBusy) return;
  SyncClientSize();
  const int oldCursor = program_.CursorMode;
  form_->RedrawBusy = true;
  SetCursorMode(0);
  {
    const TBusyScreen hourglass(program_.pumps);
    form_->RenderDoubleBuffered();
    // A page cut at its work bound says so, once for each page of a file.
    for (const auto& [page, leftOut] : form_->Context().meter().CutPages)
      if (cutPagesNamed_.insert({program_.CurrentFileName, page}).second)
        ReportError(program_.run, PageCutMessage(page, program_.CurrentFileName, leftOut));
    form_->Context().meter().CutPages.clear();
    drawnSize_ = QSize(form_->clientWidth(), form_->clientHeight());
    if (program_.settings.GridAfterDraw) DrawGrid();
    main_.Tools().RedrawToolMarks(*this);
    form_->RedrawBusy = false;
    ZoomAreaAdd();
  }
  SetCursorMode(oldCursor == 0 ? 2 : oldCursor);
  update();
}

void TKorvane2Widget::ZoomAreaAdd() {
  history.Add(CurrentView(), form_->RedrawBusy);
  emit HistoryChanged();
}

void TKorvane2Widget::ApplyView(const TViewRect& v) {
  main_.Tools().SuspendToolForView();
  DispScrollBar(v);
  SyncClientSize();
  form_->ZoomPnt(v.x0, v.y0, v.x1, v.y1);
  Redraw();
}

void TKorvane2Widget::DrawGrid() {
  const TSettings& s = program_.settings;
  TDeviceContext& dc = form_->BackBuffer();
  const TViewTransform& v = form_->view;
  const TViewRect view = CurrentView();
  const int rotation = s.RequestedRotation;
  double px = s.GridPitchX, py = s.GridPitchY;
  if (rotation == 2 || rotation == 4) std::swap(px, py);
  double ox = s.GridOriginX, oy = s.GridOriginY;
  switch (rotation) {
    case 2: std::tie(ox, oy) = std::pair(-oy, ox); break;
    case 3: std::tie(ox, oy) = std::pair(-ox, -oy); break;
    case 4: std::tie(ox, oy) = std::pair(oy, -ox); break;
    default: break;
  }
  const TExtents& e = program_.drawing->dl.DrawingExtents;
  if (form_->ViewMirrored()) ox = double(e.xmin) + e.xmax - ox;
  const TRop2 oldRop = dc.SetRop2(TRop2::CopyPen);
  auto pass = [&](double pitchX, double pitchY, uint32_t color) {
    const TGridPass g = ComputeGridPass(view, pitchX, pitchY, ox, oy);
    const double stepX = pitchX * v.Scale, stepY = pitchY * v.Scale;
    double cy = v.HalfHeight - (g.gy0 * v.Scale - v.OffsetY);
    for (int j = 0; j < g.rows; ++j, cy -= stepY) {
      double cx = v.HalfWidth + g.gx0 * v.Scale - v.PlainOffsetX;
      for (int i = 0; i < g.columns; ++i, cx += stepX)
        dc.SetPixel(int32_t(std::lround(cx)), int32_t(std::lround(cy)), color);
    }
  };
  pass(px, py, uint32_t(s.FineGridColor));
  if (s.RoughGridMultiple > 1)
    pass(px * s.RoughGridMultiple, py * s.RoughGridMultiple, uint32_t(s.RoughGridColor));
  // The origin cross, about 5 pixels each way.
  const double b = std::round(5 / v.Scale) * v.Scale;
  const double cx = v.HalfWidth + ox * v.Scale - v.PlainOffsetX,
               cy = v.HalfHeight - (oy * v.Scale - v.OffsetY);
  if (std::fabs(cx) < 32767 && std::fabs(cy) < 32767) {
    TDcPen pen;
    pen.color = uint32_t(s.RoughGridColor);
    dc.SetPen(pen);
    dc.MoveTo(int32_t(std::lround(cx - b)), int32_t(std::lround(cy)));
    dc.LineTo(int32_t(std::lround(cx + b)), int32_t(std::lround(cy)));
    dc.MoveTo(int32_t(std::lround(cx)), int32_t(std::lround(cy - b)));
    dc.LineTo(int32_t(std::lround(cx)), int32_t(std::lround(cy + b)));
  }
  dc.SetRop2(oldRop);
}

// ---- commands ----------------------------------------------------------------------

void TKorvane2Widget::DisAllClick() { ApplyView(RectOf(program_.drawing->dl.DrawingExtents)); }

void TKorvane2Widget::ZomWinClick() {
  setFocus();
  ApplyView(program_.ZoomArea);
  program_.ZoomAreaFromOtherWindow = false;
}

void TKorvane2Widget::ZomUpClick() { ApplyView(ZoomUpRect(CurrentView())); }

void TKorvane2Widget::ZomDwnClick() { ApplyView(ZoomDownRect(CurrentView())); }

void TKorvane2Widget::DisAgnClick() {
  main_.Tools().SuspendToolForView();
  DispScrollBar(CurrentView());
  Redraw();
}

void TKorvane2Widget::DisZoomAreaClick() {
  // Drawn on the plain view (the area is in display coordinates), in the
  // mark colour with XOR, into the backing image that the window shows.
  main_.Tools().FinishTool();
  const TViewRect& a = program_.ZoomArea;
  SetPltMarkPen(*form_);
  DrawWorldRect(*form_, a.x0, a.y0, a.x1, a.y1);
  // The outline is the rubber band of the mouse handlers when both corners
  // lie in the client's reach.
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  const TRenderContext& ctx = form_->Context();
  ctx.WorldToDeviceD(a.x0, a.y0, x0, y0);
  ctx.WorldToDeviceD(a.x1, a.y1, x1, y1);
  constexpr double kReach = 32000;
  if (std::fabs(x0) < kReach && std::fabs(y0) < kReach && std::fabs(x1) < kReach && std::fabs(y1) < kReach) {
    TInputState& in = program_.Input;
    in.AnchorPoint = {std::round(x0), std::round(y0)};
    in.CurrentPoint = {std::round(x1), std::round(y1)};
  }
  update();
}

void TKorvane2Widget::pDisZoomClick() {
  // One view operation in the middle of a tool.
  suspendedTool_ = program_.Input.ToolMode;
  program_.Input.ToolMode = tmNone;
  toolSuspended_ = true;
}

void TKorvane2Widget::Shift(int dx, int dy) { ApplyView(ShiftRect(CurrentView(), dx, dy)); }

void TKorvane2Widget::DisplayUndoClick() { StepHistory(false); }

void TKorvane2Widget::DisplayRedoClick() { StepHistory(true); }

void TKorvane2Widget::StepHistory(bool forward) {
  main_.Tools().SuspendToolForView();
  TViewRect v;
  if (!(forward ? history.Redo(v) : history.Undo(v))) {
    ReportError(program_.run, "Can not execute Display Undo/Redo !");
    return;
  }
  program_.ZoomArea = v;
  DispScrollBar(v);
  SyncClientSize();
  form_->ZoomPnt(v.x0, v.y0, v.x1, v.y1);
  // A view taken from the history does not enter it again.
  history.recording = false;
  Redraw();
  history.recording = true;
  emit HistoryChanged();
}

void TKorvane2Widget::DisMirrClick() {
  program_.settings.MirroredView = program_.settings.MirroredView != 0 ? 0 : 1;
  main_.ClearViewHistories();
  main_.UpdateViewChecks();
  DisAllClick();
}

void TKorvane2Widget::DisRotClick(int n) {
  if (n < 1 || n > 4) return;
  main_.DisRotnCheck(false);
  program_.settings.RequestedRotation = n;
  main_.DisRotnCheck(true);
  main_.ClearViewHistories();
  DisAllClick();
}

void TKorvane2Widget::DisGrdClick() {
  DrawGrid();
  update();
}

void TKorvane2Widget::WheelNotch(int notch, QPoint p) {
  if (ViewBusy || notch == 0) return;
  main_.Tools().SuspendToolForView();
  ViewBusy = true;
  SyncClientSize();
  const TViewRect v = CurrentView();
  const int cw = form_->clientWidth(), ch = form_->clientHeight();
  const int32_t px = v.x0 + RoundClamp(double(p.x()) / cw * (double(v.x1) - v.x0), INT32_MIN, INT32_MAX);
  const int32_t py = v.y0 + RoundClamp(double(ch - p.y()) / ch * (double(v.y1) - v.y0), INT32_MIN, INT32_MAX);
  const TViewRect r = WheelZoomRect(v, px, py, WheelZoomsIn(notch, program_.settings.WheelDirection));
  DispScrollBar(r);
  SyncClientSize();
  form_->ZoomPnt(r.x0, r.y0, r.x1, r.y1);
  RedrawForViewChange();
  program_.ZoomArea = CurrentView();
  ViewBusy = false;
}

void TKorvane2Widget::MiddleDoubleClick() {
  const TExtents& e = program_.drawing->dl.DrawingExtents;
  DispScrollBar(RectOf(e));
  SyncClientSize();
  form_->ZoomPnt(e.xmin, e.ymin, e.xmax, e.ymax);
  Redraw();
}

namespace {

// The zoom-up and zoom-down cursors: a magnifying glass with a plus or a
// minus in its lens, the lens' centre the hot spot.
QCursor ZoomCursor(bool up) {
  QPixmap pm(32, 32);
  pm.fill(Qt::transparent);
  {
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(18, 18), QPointF(28, 28));
    p.setPen(QPen(Qt::black, 2));
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(12, 12), 8, 8);
    p.setPen(QPen(Qt::black, 2, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(QPointF(8, 12), QPointF(16, 12));
    if (up) p.drawLine(QPointF(12, 8), QPointF(12, 16));
  }
  return QCursor(pm, 12, 12);
}

}  // namespace

void TKorvane2Widget::SetCursorMode(int mode) {
  switch (mode) {
    case 0: setCursor(Qt::WaitCursor); break;
    case 1: setCursor(Qt::CrossCursor); break;
    case 2: setCursor(Qt::ArrowCursor); break;
    case 3:
    case 4: {
      static const QCursor up = ZoomCursor(true), down = ZoomCursor(false);
      setCursor(mode == 3 ? up : down);
      break;
    }
    default: return;
  }
}

// ---- events ----------------------------------------------------------------------------

// A paint draws the picture that is there and nothing else: a picture made
// stale by a resize, or a window that has shown nothing yet, is drawn again
// after the event (PostFormResize), never inside it, where the redraw's
// busy screen would paint the same backing store from within this paint.
void TKorvane2Widget::paintEvent(QPaintEvent*) {
  const TPumpHold hold(program_.pumps);
  if (PaintPending) {
    PaintPending = false;
    if (program_.CurrentFileName.empty() && program_.drawing->dl.PageCount <= 1) {
      emptyViewWanted_ = true;
      PostFormResize();
    }
  } else if (PictureStale() || resizeWanted_) {
    PostFormResize();
  }
  QPainter p(this);
  const QImage& img = BackImage();
  p.fillRect(rect(), ColorOf(program_.pens.PenTableColors[program_.settings.BackgroundColor]));
  p.drawImage(0, 0, img);
}

void TKorvane2Widget::resizeEvent(QResizeEvent*) {
  const TPumpHold hold(program_.pumps);
  if (ViewBusy || form_->RedrawBusy) return;
  // A maximized or restored child window is resized while hidden: it is
  // drawn again once it shows (the paint posts the redraw once more).
  resizeWanted_ = true;
  PostFormResize();
}

void TKorvane2Widget::PostFormResize() {
  if (resizePosted_) return;
  resizePosted_ = true;
  QTimer::singleShot(0, this, [this] {
    resizePosted_ = false;
    // A redraw under way (its busy screen dispatches this) ends with a
    // paint, which posts again if the picture is still stale; so does the
    // first paint of a window that is hidden now.
    if (ViewBusy || form_->RedrawBusy || !isVisible()) return;
    if (emptyViewWanted_) {
      emptyViewWanted_ = false;
      if (program_.CurrentFileName.empty() && program_.drawing->dl.PageCount <= 1) {
        // Nothing opened: an empty view of a large area.
        SyncClientSize();
        form_->ZoomPnt(0, 0, 1000000, 1000000);
        update();
        return;
      }
    }
    const bool resized = resizeWanted_;
    resizeWanted_ = false;
    if (resized || PictureStale()) FormResize();
  });
}

void TKorvane2Widget::FormResize() {
  const TViewRect v = CurrentView();
  DispScrollBar(v);
  SyncClientSize();
  form_->ZoomPnt(v.x0, v.y0, v.x1, v.y1);
  Redraw();
}

void TKorvane2Widget::closeEvent(QCloseEvent* e) {
  if (program_.Input.ToolMode != tmNone && main_.ActiveDrawing() == this) main_.Tools().FinishTool();
  QWidget::closeEvent(e);
}

void TKorvane2Widget::wheelEvent(QWheelEvent* e) {
  e->accept();
  const int notch = wheel_.Add(e->angleDelta().y());
  if (notch != 0) WheelNotch(notch, e->position().toPoint());
}

std::array<uintptr_t, 4> TKorvane2Widget::UndoStampNow() const {
  const TCommentStore* store = CommentStoreOf(program_);
  if (!store || store->UndoRingCount() <= 0) return {};
  const TComUndoEntry& e = store->UndoEntry(store->UndoRingCount());
  return {reinterpret_cast<uintptr_t>(e.oldEntity), reinterpret_cast<uintptr_t>(e.newEntity),
          uintptr_t(uint32_t(store->UndoRingCount())), uintptr_t(uint32_t(store->RedoCursor()))};
}

void TKorvane2Widget::FormActivate() {
  if (PaintPending || UndoStampNow() != undoStamp_) ShowCommentChanges();
}

void TKorvane2Widget::FormDeactivate() { undoStamp_ = UndoStampNow(); }

void TKorvane2Widget::focusInEvent(QFocusEvent* e) {
  main_.DrawingWindowActivated(windowNumber_);
  QWidget::focusInEvent(e);
}

}  // namespace kv
