#include "ui/measuring_tools.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QMenu>
#include <QToolBar>
#include <cmath>

#include "program/error_report.h"
#include "render/line_connection_search.h"
#include "ui/comments/drawing_tools.h"
#include "ui/dialogs/measuring_dialogs.h"
#include "ui/dialogs/pen_info_dialog.h"
#include "ui/windows/drawing_widget.h"
#include "ui/windows/main_window.h"
#include "ui/windows/xor_marks.h"

namespace kv {

namespace {

// Drops mouse moves while the line connection search lets other events
// run, so that no rubber band or mark follows the mouse meanwhile.
class TDropMouseMoves : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* e) override { return e->type() == QEvent::MouseMove; }
};

void ShowToolWindow(QWidget& w) {
  w.show();
  w.raise();
}

TClientPoint ClientOf(TKorvane2Form& f, double x, double y) {
  int32_t X = 0, Y = 0;
  f.Context().WorldToDevice(x, y, X, Y);
  return {X, Y};
}

}  // namespace

TMeasuringTools::TMeasuringTools(TKorvaneMForm& main, TProgramState& program)
    : QObject(&main), main_(main), program_(program) {}

TMeasuringTools::~TMeasuringTools() = default;

TKorvane2Widget* TMeasuringTools::Active() const { return main_.ActiveDrawing(); }

TKorvane2Widget* TMeasuringTools::Window(int slot) const {
  return slot >= 1 && slot <= kMaxDrawingWindows ? main_.DrawingWindow(slot) : nullptr;
}

void TMeasuringTools::FocusActiveDrawing() {
  if (TKorvane2Widget* w = Active()) w->setFocus();
}

void TMeasuringTools::SetCursorAll(int mode) { main_.SetChildCursorMode(mode); }

void TMeasuringTools::Report(const char* message) { ReportError(program_.run, message); }

TReqLinForm& TMeasuringTools::LinForm() {
  if (!lin_) lin_ = std::make_unique<TReqLinForm>(*this);
  return *lin_;
}
TReqDim1Form& TMeasuringTools::Dim1Form() {
  if (!dim1_) dim1_ = std::make_unique<TReqDim1Form>(*this);
  return *dim1_;
}
TReqDim2Form& TMeasuringTools::Dim2Form() {
  if (!dim2_) dim2_ = std::make_unique<TReqDim2Form>(*this);
  return *dim2_;
}
TReqSrfForm& TMeasuringTools::SrfForm() {
  if (!srf_) srf_ = std::make_unique<TReqSrfForm>(*this);
  return *srf_;
}
TReqTextForm& TMeasuringTools::TextForm() {
  if (!text_) text_ = std::make_unique<TReqTextForm>(*this);
  return *text_;
}
bool TMeasuringTools::SurfaceWindowShown() const { return srf_ && srf_->isVisible(); }

// ---- openers ------------------------------------------------------------------------------

void TMeasuringTools::EndTool() { main_.Tools().FinishTool(); }

void TMeasuringTools::ReqPenClick() {
  EndTool();
  TKorvane2Widget* w = Active();
  TReqColorForm form(program_, *program_.drawing, w ? &w->form().player : nullptr, &main_);
  form.Show();
  form.exec();
  if (w) w->DisAgnClick();
}

void TMeasuringTools::ReqTextClick() {
  EndTool();
  TKorvane2Widget* w = Active();
  if (!w) return;
  state.TextSearchWindow = w->WindowNumber();
  TextForm().exec();
}

void TMeasuringTools::ReqDim1Click() {
  EndTool();
  ShowToolWindow(Dim1Form());
}

void TMeasuringTools::ReqDim2Click() {
  EndTool();
  ShowToolWindow(Dim2Form());
}

void TMeasuringTools::ReqLinClick() {
  EndTool();
  ShowToolWindow(LinForm());
}

void TMeasuringTools::ReqSrfClick() {
  EndTool();
  ShowToolWindow(SrfForm());
}

void TMeasuringTools::ReqInFileAttClick() {
  EndTool();
  TReqInFileAttForm form(program_.open.FileInformationText, &main_);
  form.exec();
}

// ---- marks ----------------------------------------------------------------------------------

void CenterViewAt(TKorvane2Widget& w, double x, double y) {
  const TViewRect v = w.CurrentView();
  const TExtents& e = w.form().drawing().dl.DrawingExtents;
  double cx = x;
  if (w.form().ViewMirrored()) cx = double(e.xmin) + e.xmax - x;
  const int32_t hw = (v.x1 - v.x0) / 2, hh = (v.y1 - v.y0) / 2;
  const int32_t px = int32_t(std::nearbyint(cx)), py = int32_t(std::nearbyint(y));
  w.ApplyView({px - hw, py - hh, px - hw + (v.x1 - v.x0), py - hh + (v.y1 - v.y0)});
}

void DrawFoundMark(TKorvane2Form& f, double x, double y, uint32_t colour) {
  TDeviceContext* dc = f.Canvas();
  if (!dc) return;
  TMirrorScope mirror(f);
  const double d = std::nearbyint(4 / f.view.Scale);
  TDcPen pen;
  pen.color = colour;
  pen.width = 1;
  dc->SetPen(pen);
  dc->SetRop2(TRop2::CopyPen);
  const TClientPoint a = ClientOf(f, x - d, y - d), b = ClientOf(f, x + d, y + d);
  const TClientPoint c = ClientOf(f, x - d, y + d), g = ClientOf(f, x + d, y - d);
  dc->MoveTo(a.x, a.y);
  dc->LineTo(b.x, b.y);
  dc->MoveTo(c.x, c.y);
  dc->LineTo(g.x, g.y);
}

void TMeasuringTools::DrawPointsRubberBand() {
  TKorvane2Widget* w = Window(state.MeasureWindow);
  if (!w) return;
  TKorvane2Form& f = w->form();
  const TInputState& in = program_.Input;
  TMirrorScope mirror(f);
  DrawClientMark(f, 1, ClientOf(f, in.AnchorPoint.x, in.AnchorPoint.y), TRop2::XorPen,
                 ClientOf(f, in.CurrentPoint.x, in.CurrentPoint.y));
  w->update();
}

void TMeasuringTools::EraseSnapMark(TKorvane2Widget& w, bool withComments, bool inputPointOnly) {
  TKorvane2Widget* last = Window(program_.PointerWindowIndex);
  if (!last) last = &w;
  double x = 0, y = 0;
  ShowSnapItem(last->form(), last->Search(), withComments, false, x, y, inputPointOnly);
  last->update();
}

// ---- picks ------------------------------------------------------------------------------------

bool TMeasuringTools::PickPending() const {
  return state.PointPickState != 0 || state.MeasureLineStep != 0 || state.LineSearchActive;
}

bool TMeasuringTools::PointsMove(TKorvane2Widget& w, double x, double y) {
  TInputState& in = program_.Input;
  const bool inputPoint = state.MeasurePointMode == 1;
  if (state.PointPickState == 1) {
    EraseSnapMark(w, true, inputPoint);
    in.CurrentPoint = {x, y};
    ShowSnapItem(w.form(), w.Search(), true, true, x, y, inputPoint);
    w.update();
    return true;
  }
  if (state.PointPickState != 2) return true;
  if (state.Point2X < 399999999) {
    DrawPointsRubberBand();
    EraseSnapMark(w, true, inputPoint);
  }
  state.MeasureWindow = w.WindowNumber();
  state.Point2X = x, state.Point2Y = y;
  in.CurrentPoint = {x, y};
  DrawPointsRubberBand();
  ShowSnapItem(w.form(), w.Search(), true, true, x, y, inputPoint);
  w.update();
  state.PointPickState = 9;
  Dim1Form().ShowMeasurement();
  state.PointPickState = 2;
  return true;
}

bool TMeasuringTools::PickMove(TKorvane2Widget& w, QPoint p) {
  if (!PickPending()) return false;
  double x = p.x(), y = p.y();
  w.form().ClientToWorld(x, y);
  if (SurfaceWindowShown() && state.PointPickState != 0) return true;
  if (state.PointPickState != 0) return PointsMove(w, x, y);
  const bool lines = state.MeasureLineStep != 0;
  EraseSnapMark(w, lines, false);
  program_.Input.CurrentPoint = {x, y};
  ShowSnapItem(w.form(), w.Search(), lines, true, x, y);
  w.update();
  return true;
}

bool TMeasuringTools::PointsUp(TKorvane2Widget& w, double x, double y) {
  TInputState& in = program_.Input;
  const uint8_t step = state.PointPickState;
  if (state.MeasurePointMode != 1) {
    TSearchRequest q;
    q.mode = smLine;
    q.pickX = x, q.pickY = y;
    uint8_t stage = 0;
    w.Search().SearchDrawingAndComments(q, stage);
    if (q.found == 0) {
      Report(kDataNotFound);
      return true;
    }
    x = q.x1, y = q.y1;
    if (step == 1) {
      double sx = 0, sy = 0;
      ShowSnapItem(w.form(), w.Search(), true, false, sx, sy);
    } else if (state.MeasureWindow == w.WindowNumber()) {
      DrawPointsRubberBand();
    }
    w.Search().FoundItem.kind = 1;
  } else if (step == 2 && state.MeasureWindow == w.WindowNumber()) {
    DrawPointsRubberBand();
  }
  state.MeasureWindow = w.WindowNumber();
  if (step == 1) {
    state.Point1X = x, state.Point1Y = y;
    state.Point2X = 4e8;
    in.AnchorPoint = {x, y};
    in.CurrentPoint = in.AnchorPoint;
  } else {
    state.Point2X = x, state.Point2Y = y;
    in.CurrentPoint = {x, y};
    // The measured line stays as the measurement's mark.
    DrawPointsRubberBand();
  }
  Dim1Form().ShowMeasurement();
  return true;
}

bool TMeasuringTools::LinesUp(TKorvane2Widget& w, double x, double y) {
  {
    double sx = 0, sy = 0;
    ShowSnapItem(w.form(), w.Search(), true, false, sx, sy);
  }
  TSearchRequest q;
  q.mode = smLine;
  q.pickX = x, q.pickY = y;
  uint8_t stage = 0;
  w.Search().SearchDrawingAndComments(q, stage);
  if (q.found == 0) {
    Report(kDataNotFound);
    w.update();
    return true;
  }
  const int slot = state.MeasureLineStep == 2 ? 1 : 0;
  state.MeasuredLines[size_t(slot)] = w.Search().FoundItem;
  state.MeasureWindow = w.WindowNumber();
  // The picked line keeps its mark.
  DrawFoundItemMark(w.form(), w.Search().FoundItem);
  w.Search().FoundItem.kind = 1;
  w.update();
  Dim2Form().ShowResult(true);
  return true;
}

void TMeasuringTools::RunLineSearch(TKorvane2Widget& w) {
  TKorvane2Form& f = w.form();
  TSettings& s = program_.settings;
  TLineConnectionOptions o;
  o.rules = {s.ReqLinEndOnLine, s.ReqLinCrossing, s.ReqLinAnyPen};
  o.maxSegments = s.ReqLinMaxSegments;
  o.chainCount = uint8_t(std::clamp<int32_t>(s.ChainCount, 1, kMaxChains));
  o.color = s.ReqLinColor;
  TLineConnectionHooks h;
  h.drawItem = [&](const TChainSegment& seg, bool mirror) {
    if (TDeviceContext* dc = f.Canvas()) {
      TDcPen pen;
      pen.color = program_.pens.PenTableColors[s.ReqLinColor];
      pen.width = 1;
      dc->SetPen(pen);
      dc->SetRop2(TRop2::CopyPen);
    }
    f.Lines().SetLineType(255, 0);
    DrawQueryItem(f, mirror, seg);
  };
  h.pump = [&](bool& stop) {
    w.update();
    TDropMouseMoves drop;
    qApp->installEventFilter(&drop);
    QApplication::processEvents();
    qApp->removeEventFilter(&drop);
    stop = state.LineSearchStop;
  };
  TReqLinForm& form = LinForm();
  state.LineSearchStop = false;
  form.SetSearchRunning(true);
  w.SetCursorMode(0);
  const TFoundItem picked = w.Search().FoundItem;
  RunLineConnectionSearch(w.Search(), program_.drawing->chains, PickedChainSegment(picked), o, h);
  form.DispLinLeng();
  form.DispArea();
  form.SetSearchRunning(false);
  w.SetCursorMode(state.LineSearchActive ? 1 : 2);
  w.Search().FoundItem.kind = 1;
  w.update();
}

bool TMeasuringTools::LineSearchUp(TKorvane2Widget& w, double x, double y) {
  {
    double sx = 0, sy = 0;
    ShowSnapItem(w.form(), w.Search(), false, false, sx, sy);
  }
  TSearchRequest q;
  q.mode = smLine;
  q.lineConnectionPick = true;
  q.pickX = x, q.pickY = y;
  w.Search().SearchDisplayList(q);
  if (q.found == 0) {
    Report(kDataNotFound);
    w.update();
    return true;
  }
  RunLineSearch(w);
  return true;
}

bool TMeasuringTools::PickUp(TKorvane2Widget& w, int button, QPoint p) {
  if (!PickPending() && !(SurfaceWindowShown() && state.PointPickState == 1)) return false;
  if (button != 0) return true;
  double x = p.x(), y = p.y();
  w.form().ClientToWorld(x, y);
  if (SurfaceWindowShown() && state.PointPickState == 1) {
    SrfForm().ShowSurfaceArea(w, x, y);
    return true;
  }
  if (state.PointPickState == 1 || state.PointPickState == 2) return PointsUp(w, x, y);
  if (state.MeasureLineStep != 0) return LinesUp(w, x, y);
  if (state.LineSearchActive) return LineSearchUp(w, x, y);
  return true;
}

// ---- menu ----------------------------------------------------------------------------------------

void AddRequestMenu(TMeasuringTools& tools, QMenu* menu, QToolBar* toolbar) {
  auto item = [&](const QString& text, void (TMeasuringTools::*handler)()) {
    QAction* a = menu->addAction(text, &tools, [&tools, handler] { (tools.*handler)(); });
    return a;
  };
  item(QObject::tr("Request Pen(&P)..."), &TMeasuringTools::ReqPenClick);
  item(QObject::tr("Search Text(&T)..."), &TMeasuringTools::ReqTextClick);
  QAction* dim1 =
      item(QObject::tr("Length measurement between points(&D)..."), &TMeasuringTools::ReqDim1Click);
  QAction* dim2 =
      item(QObject::tr("Length measurement between lines(&L)..."), &TMeasuringTools::ReqDim2Click);
  QAction* lin = item(QObject::tr("Search Line Connection(&C)..."), &TMeasuringTools::ReqLinClick);
  item(QObject::tr("Search Surface(&S)..."), &TMeasuringTools::ReqSrfClick);
  item(QObject::tr("Input file attribute(&A)..."), &TMeasuringTools::ReqInFileAttClick);
  if (!toolbar) return;
  // Short captions keep the dock as narrow as the other buttons do; the
  // hints say what they measure.
  struct TButton {
    const char* name;
    QString caption, hint;
    QAction* item;
  };
  const TButton buttons[] = {
      {"ReqDimPntBtn", QObject::tr("Points"), QObject::tr("Dimension measurement between points"), dim1},
      {"ReqDimLinBtn", QObject::tr("Lines"), QObject::tr("Dimension measurement between lines"), dim2},
      {"ReqLinBtn", QObject::tr("Connection"), QObject::tr("Line connection search"), lin},
  };
  for (const TButton& b : buttons) {
    QAction* a = toolbar->addAction(b.caption, b.item, &QAction::trigger);
    a->setObjectName(b.name);
    a->setToolTip(b.hint);
  }
}

}  // namespace kv
