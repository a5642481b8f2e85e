#include "render/render_view.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "model/numeric.h"
#include "render/comment_painters.h"
#include "render/devices.h"

namespace kv {

bool HatchAnchorMoved(const TPlayerState& p, const TExtents& drawing) {
  return (p.fillType == 3 || p.fillType == 4) && (std::fabs(p.anchorX - (drawing.xmin + 20.0)) > 1 ||
                                                  std::fabs(p.anchorY - (drawing.ymin + 20.0)) > 1);
}

namespace {
int32_t RoundI(double v) { return RoundClamp(v, -400000000, 400000000); }
constexpr double kDegToRad = 0.0174532925199433;
}  // namespace

double ArcTan2Deg(double dy, double dx) { return AngleOfVector(dy, dx); }

// The view's render context: its view, job slot, settings, pens, drawing
// and page state, and its line layer and canvas fills for the devices.
class TViewRenderContext final : public TRenderContext {
 public:
  explicit TViewRenderContext(TRenderView& f)
      : TRenderContext(TLineState{f.CurrentPen, f.inkColor, f.paperColor, f.currentLineType, f.patternLength,
                                  f.lineTypeKind, f.LineTypePatterns, f.deviceWindow, f.arcResolution},
                       f.view, f.job_, f.settings_, f.pens_, f.drawing_, f.player),
        f_(f) {}
  ~TViewRenderContext() = default;

  TDevice& Device() const override { return f_.Device(); }
  bool ViewMirrored() const override { return f_.ViewMirrored(); }
  bool LabelFontsFirst() const override { return f_.LabelFontsFirst(); }
  TColorRules ColorRules() const override { return f_.ColorRules(); }
  uint32_t DevicePenColor(int n) const override { return f_.DevicePenColor(n); }
  void WorldToCentred(double x, double y, double& cx, double& cy) const override {
    f_.WorldToCentred(x, y, cx, cy);
  }
  void WorldToDeviceD(double x, double y, double& X, double& Y) const override {
    f_.WorldToDeviceD(x, y, X, Y);
  }
  void WorldToDevice(double x, double y, int32_t& X, int32_t& Y) const override {
    f_.WorldToDevice(x, y, X, Y);
  }
  void WorldToClient(int32_t& x, int32_t& y) const override { f_.WorldToClient(x, y); }
  int32_t WorldLengthToDevice(double length) const override { return f_.WorldLengthToDevice(length); }
  double ChordStep(double r, double sweep) const override { return f_.ChordStep(r, sweep); }
  void MoveToWorld(double x, double y) override { f_.MoveToWorld(x, y); }
  void ResetDevicePen() override { f_.ResetDevicePen(); }
  void DrawArcChords(bool scaled, bool ccw, double xf, double yf, double cx, double cy, double r, double a0,
                     double a1) override {
    f_.DrawArcChords(scaled, ccw, xf, yf, cx, cy, r, a0, a1);
  }
  void DrawCircleChords(bool scaled, double xf, double yf, double cx, double cy, double r) override {
    f_.DrawCircleChords(scaled, xf, yf, cx, cy, r);
  }
  void EmitPolygonHpgl(uint32_t polygon, const std::function<void(const char*)>& write) override {
    f_.EmitPolygonHpgl(polygon, write);
  }
  void FillPolygonOnDevice(uint32_t polygon, bool nonzero) override {
    f_.FillPolygonOnDevice(polygon, nonzero);
  }
  void FillRectangleOnDevice(double left, double bottom, double right, double top) override {
    f_.FillRectangleOnDevice(left, bottom, right, top);
  }
  void DrawRasterOnCanvas(const TRasterImage& node, const TRasterStyle& style) override {
    f_.DrawRasterOnCanvas(node, style);
  }
  TDeviceContext& BackBuffer() override { return f_.BackBuffer(); }
  TDeviceContext* Canvas() override { return f_.Canvas(); }
  TCommentPainters* CommentPainters() override { return f_.CommentPainters(); }

 private:
  TRenderView& f_;
};

TRenderView::TRenderView(TDrawing& drawing, const TSettings& settings, TPenTables& pens, int surfaceWidth,
                         int surfaceHeight)
    : drawing_(drawing),
      settings_(settings),
      pens_(pens),
      surfaceWidth_(surfaceWidth),
      surfaceHeight_(surfaceHeight),
      ownContext_(std::make_unique<TViewRenderContext>(*this)),
      context_(ownContext_.get()) {
  screenJob_.PenColors = pens_.PenTableColors;
  InitLineTypePatterns(LineTypePatterns, settings_);
  const TExtents& e = drawing.dl.DrawingExtents;
  ZoomView(view, e.xmin, e.ymin, e.xmax, e.ymax, surfaceWidth, surfaceHeight, e);
}

TRenderView::~TRenderView() = default;

void TRenderView::SetCommentStore(TCommentStore* store) {
  commentPainters_ = store ? std::make_unique<TCommentPainters>(*this, *store) : nullptr;
}

// ---- device layer -----------------------------------------------------------

TDevice& TRenderView::Device() const { return job_->device(); }

TDeviceContext* TRenderView::Canvas() { return Device().Canvas(*context_); }

void TRenderView::WorldToCentred(double x, double y, double& cx, double& cy) const {
  cx = x * view.Scale - view.OffsetX;
  if (ViewMirrored()) cx = -cx;
  cy = y * view.Scale - view.OffsetY;
}

void TRenderView::WorldToDeviceD(double x, double y, double& X, double& Y) const {
  double cx, cy;
  WorldToCentred(x, y, cx, cy);
  Device().CentredToDevice(*context_, cx, cy, X, Y);
}

void TRenderView::WorldToDevice(double x, double y, int32_t& X, int32_t& Y) const {
  double dx, dy;
  WorldToDeviceD(x, y, dx, dy);
  X = RoundI(dx);
  Y = RoundI(dy);
}

TRenderView::TDevicePoints::TDevicePoints(const TRenderView& form) : form_(form) {
  TDevice::TCentredShift s;
  shifted_ = form.Device().CentredShift(*form.context_, s);
  mirrored_ = form.ViewMirrored();
  scale_ = form.view.Scale;
  offsetX_ = form.view.OffsetX;
  offsetY_ = form.view.OffsetY;
  shiftX_ = s.shiftX;
  shiftY_ = s.shiftY;
  deviceX_ = s.offsetX;
  deviceY_ = s.offsetY;
}

void TRenderView::WorldToClient(int32_t& x, int32_t& y) const {
  double cx, cy;
  WorldToCentred(x, y, cx, cy);
  x = RoundClamp(view.HalfWidth + cx, INT32_MIN, INT32_MAX);
  y = RoundClamp(view.HalfHeight - cy, INT32_MIN, INT32_MAX);
}

TColorRules TRenderView::ColorRules() const {
  TColorRules r;
  r.backPenColor = pens_.PenTableColors[settings_.BackgroundColor];
  r.outputBack = settings_.BackgroundForOutput ? r.backPenColor : kWhite;
  r.ink = inkColor;
  r.paper = paperColor;
  r.changeSameAsBack = settings_.ChangePenLikeBackground != 0 && !colorSwapOff;
  return r;
}

uint32_t TRenderView::DevicePenColor(int n) const {
  return Device().PenColor(*context_, job_->PenColors[n & 255]);
}

uint8_t TRenderView::LineMergeSetting() const {
  return mergeSettingOverride >= 0 ? uint8_t(mergeSettingOverride) : settings_.PenMergeMode & 3;
}

uint8_t TRenderView::FillMergeSetting() const {
  return mergeSettingOverride >= 0 ? uint8_t(mergeSettingOverride) : (settings_.PenMergeMode >> 2) & 3;
}

TPenMode TRenderView::MergePenMode() const {
  return kv::MergePenMode(LineMergeSetting(), paperColor, player.mergeCode);
}

TRop2 TRenderView::SelectFillRop(TDeviceContext& dc) const {
  return dc.SetRop2(FillRop(FillMergeSetting(), paperColor, player.mergeCode));
}

void TRenderView::ApplyCanvasPen() {
  if (TDeviceContext* dc = Canvas()) dc->SetPen(Device().canvasPen);
}

void TRenderView::SelectPen(int n) {
  if (n > 255) n = (n - 1) % 255 + 1;
  if (n < 0) n = 0;
  if (n == CurrentPen && !PenReselect) return;
  if (LineMergeSetting() == 3) {
    if (TDeviceContext* dc = Canvas()) dc->SetRop2(PenModeRop2(MergePenMode()));
  }
  const double w = (player.penWidthGivenFlag && !settings_.IgnorePenWidth) ? player.penWidthGiven[n]
                                                                           : pens_.PenWidths[n] * 0.01;
  Device().SelectPen(*context_, n, w);
  CurrentPen = uint16_t(n);
  PenReselect = false;
}

void TRenderView::ResetDevicePen() {
  PenReselect = true;
  Device().PenWidthUnits = pens_.PenWidths[16] * 0.4;
  if (TDeviceContext* dc = Canvas()) dc->SetRop2(PenModeRop2(MergePenMode()));
  Device().ResetPen(*context_);
}

void TRenderView::SelectBrush(int n) {
  if (TDeviceContext* dc = Canvas()) {
    TDcBrush b;
    b.style = TDcBrush::Solid;
    b.color = DevicePenColor(n);
    dc->SetBrush(b);
  }
}

// ---- lines ---------------------------------------------------------------------

bool TRenderView::Inside(double cx, double cy) const {
  return std::fabs(cx) <= view.VisibleHalfWidth && std::fabs(cy) <= view.VisibleHalfHeight;
}

void TRenderView::MoveToWorld(double x, double y) {
  lastWorldX_ = x;
  lastWorldY_ = y;
  WorldToCentred(x, y, lastCx_, lastCy_);
  if (!Inside(lastCx_, lastCy_)) {
    curDevX_ = INT32_MAX;
  } else {
    curDevX_ = RoundI(lastCx_);
    curDevY_ = RoundI(lastCy_);
    DeviceMoveTo(curDevX_, curDevY_);
  }
  movePending = true;
}

void TRenderView::LineToWorld(double x, double y) {
  if (lineTypeKind == 0) {
    SolidLineTo(x, y, false);
    return;
  }
  // Pattern line.
  double d = Distance(lastWorldX_, lastWorldY_, x, y);
  if (d == 0) return;
  if (currentLineType < 0) {
    patternPhase = 0;
    adaptiveLength = d * view.Scale;
  } else {
    d += patternPhase;
  }
  SolidLineTo(x, y, true);
  if (currentLineType >= 0) patternPhase = d;
}

void TRenderView::SolidLineTo(double x, double y, bool patterned) {
  newWorldX_ = x;
  newWorldY_ = y;
  prevDevX_ = curDevX_;
  prevDevY_ = curDevY_;
  double cx, cy;
  WorldToCentred(x, y, cx, cy);
  const bool newInside = Inside(cx, cy);
  if (newInside) {
    curDevX_ = RoundI(cx);
    curDevY_ = RoundI(cy);
  } else {
    curDevX_ = INT32_MAX;
  }
  const bool prevInside = prevDevX_ != INT32_MAX;
  int32_t cross[4];
  const int32_t hw = view.HalfWidth, hh = view.HalfHeight;
  if (prevInside && !newInside) {
    if (ClipSegmentToWindow(1, lastCx_, lastCy_, cx, cy, hw, hh, cross) == 1)
      DeviceLineTo(cross[0], cross[1]);
  } else if (prevInside && newInside) {
    if (patterned && std::abs(curDevX_ - prevDevX_) <= 1 && std::abs(curDevY_ - prevDevY_) <= 1) {
      // Too short for a pattern: drawn solid.
      const uint8_t kind = lineTypeKind;
      lineTypeKind = 0;
      if (curDevX_ == prevDevX_ && curDevY_ == prevDevY_) curDevX_ += 1;
      DeviceLineTo(curDevX_, curDevY_);
      lineTypeKind = kind;
    } else {
      if (curDevX_ == prevDevX_ && curDevY_ == prevDevY_) curDevX_ += 1;
      DeviceLineTo(curDevX_, curDevY_);
    }
  } else if (!prevInside && !newInside) {
    if (ClipSegmentToWindow(2, lastCx_, lastCy_, cx, cy, hw, hh, cross) == 2) {
      if (patterned && currentLineType >= 0)
        patternPhase += Distance(lastCx_, lastCy_, cross[0], cross[1]) / view.Scale;
      prevDevX_ = cross[0];
      prevDevY_ = cross[1];
      DeviceMoveTo(cross[0], cross[1]);
      DeviceLineTo(cross[2], cross[3]);
    }
  } else {
    if (ClipSegmentToWindow(1, lastCx_, lastCy_, cx, cy, hw, hh, cross) == 1) {
      if (patterned && currentLineType >= 0)
        patternPhase += Distance(lastCx_, lastCy_, cross[0], cross[1]) / view.Scale;
      prevDevX_ = cross[0];
      prevDevY_ = cross[1];
      DeviceMoveTo(cross[0], cross[1]);
      DeviceLineTo(curDevX_, curDevY_);
    } else {
      DeviceMoveTo(curDevX_, curDevY_);
    }
  }
  lastCx_ = cx;
  lastCy_ = cy;
  lastWorldX_ = newWorldX_;
  lastWorldY_ = newWorldY_;
  movePending = false;
}

void TRenderView::PlainDeviceLineTo(int32_t cx, int32_t cy) { Device().LineTo(*context_, cx, cy); }
void TRenderView::PlainDeviceMoveTo(int32_t cx, int32_t cy) { Device().MoveTo(*context_, cx, cy); }

void TRenderView::DeviceMoveTo(int32_t cx, int32_t cy) { PlainDeviceMoveTo(cx, cy); }

void TRenderView::DeviceLineTo(int32_t cx, int32_t cy) {
  const TDevice& device = Device();
  const TDeviceCaps& caps = device.Caps();
  if (lineTypeKind != 0 && !caps.lineTypesAsAttributes) {
    WalkLinePattern(cx, cy);
    return;
  }
  // Wide lines with square, triangular or butt ends, or joins other than
  // round, are drawn as filled shapes; the device pen draws the round ones.
  const bool shaped = (player.lineJoins != 4 && player.lineJoins != 6) || player.lineEnds != 4;
  if (shaped && device.DevicePenWidth > 3 && device.PenWidthUnits > 14 && caps.shapesWideLines) {
    DrawThickSegment(RoundI(lastWorldX_), RoundI(lastWorldY_), RoundI(newWorldX_), RoundI(newWorldY_));
    DeviceMoveTo(cx, cy);
    return;
  }
  PlainDeviceLineTo(cx, cy);
}

void TRenderView::WalkLinePattern(int32_t cx, int32_t cy) {
  const double x0 = prevDevX_, y0 = prevDevY_;
  double len = std::hypot(cx - x0, cy - y0);
  if (len < 1.0) len = 1.0;
  const double ux = (cx - x0) / len, uy = (cy - y0) / len;
  double f = 1;
  if (currentLineType < 0) {
    double n = std::nearbyint(adaptiveLength / scaledPattern[0]);
    if (n < 1) n = 1;
    f = adaptiveLength / n / scaledPattern[0];
  }
  std::array<double, 21> S;
  for (int i = 0; i <= 20; ++i) S[i] = scaledPattern[i] * f;
  if (!(S[0] > 0) || !std::isfinite(S[0])) {
    PlainDeviceLineTo(cx, cy);
    return;
  }
  const bool halfFirst = currentLineType <= -2;
  const double d = patternPhase * view.Scale;
  const double k = std::trunc(d / S[0]);
  double e = k * S[0] - d;
  int index = 1;
  bool first = true;
  {
    int keepIndex = index;
    double keepE = e;
    int guard = 0;
    while (e < 0 && guard++ < 1000) {
      keepIndex = index;
      keepE = e;
      e += (halfFirst && index == 1 && first) ? S[index] / 2 : S[index];
      ++index;
      if (index > 20 || S[index] == 0) {
        index = 1;
        first = false;
      }
    }
    if (guard > 0) {
      index = keepIndex;
      e = keepE;
    }
  }
  // Step: draw or move along the segment; returns true when the walk ended.
  auto step = [&](bool draw, double length) {
    const double e2 = e + length;
    if (e2 > len) {
      if (draw)
        PlainDeviceLineTo(cx, cy);
      else
        PlainDeviceMoveTo(cx, cy);
      e -= len;
      return true;
    }
    const int32_t px = RoundI(x0 + std::nearbyint(e2 * ux)), py = RoundI(y0 + std::nearbyint(e2 * uy));
    if (draw)
      PlainDeviceLineTo(px, py);
    else
      PlainDeviceMoveTo(px, py);
    e = e2;
    return false;
  };
  bool dash = index % 2 == 1;
  // Each element advances by at least a small length, so the walk ends.
  for (int guard = 0; guard < 1000000; ++guard) {
    if (index > 20 || S[index] == 0) {
      index = 1;
      if (!dash) dash = true;
    }
    if (dash) {
      double length = S[index];
      if (halfFirst && first) {
        length /= 2;
        first = false;
      }
      if (step(true, length)) return;
      if (lineTypeKind == 1 && index == 1) {
        PlainDeviceMoveTo(cx, cy);
        return;
      }
      ++index;
      dash = false;
    } else {
      if (step(false, S[index])) return;
      ++index;
      dash = true;
    }
  }
  PlainDeviceMoveTo(cx, cy);
}

namespace {

// Crossings of a sloped segment with the two edges at +-h of the x axis
// (swap the axes for the y edges).
int IntersectWindowEdges(double x1, double y1, double x2, double y2, int32_t h, int32_t other,
                         double out[4]) {
  int n = 0;
  const double lo = std::min(x1, x2), hi = std::max(x1, x2);
  for (int s = -1; s <= 1; s += 2) {
    const double x = double(s) * h;
    if (x < lo || x > hi) continue;
    const double y = (y1 * x2 - y2 * x1) / (x2 - x1) + (y2 - y1) * x / (x2 - x1);
    if (y < -other || y > other) continue;
    if (y < std::min(y1, y2) - 1e-9 || y > std::max(y1, y2) + 1e-9) continue;
    out[2 * n] = x;
    out[2 * n + 1] = y;
    ++n;
  }
  return n;
}

}  // namespace

int ClipSegmentToWindow(int want, double x1, double y1, double x2, double y2, int32_t hw, int32_t hh,
                        int32_t out[4]) {
  double pts[8];
  int n = 0;
  auto add = [&](double x, double y) {
    for (int i = 0; i < n; ++i)
      if (std::fabs(pts[2 * i] - x) < 0.5 && std::fabs(pts[2 * i + 1] - y) < 0.5) return;
    pts[2 * n] = x;
    pts[2 * n + 1] = y;
    ++n;
  };
  if (std::fabs(y2 - y1) < 0.1) {
    if (std::fabs(y1) > hh || std::fabs(x2 - x1) < 0.1) return 0;
    const double lo = std::min(x1, x2), hi = std::max(x1, x2);
    for (int s = -1; s <= 1 && n < want; s += 2)
      if (s * hw >= lo && s * hw <= hi) add(s * double(hw), std::nearbyint(y1));
  } else if (std::fabs(x2 - x1) < 0.1) {
    if (std::fabs(x1) > hw) return 0;
    const double lo = std::min(y1, y2), hi = std::max(y1, y2);
    for (int s = -1; s <= 1 && n < want; s += 2)
      if (s * hh >= lo && s * hh <= hi) add(std::nearbyint(x1), s * double(hh));
  } else {
    double c[4];
    int k = IntersectWindowEdges(x1, y1, x2, y2, hw, hh, c);
    for (int i = 0; i < k && n < want; ++i) add(c[2 * i], c[2 * i + 1]);
    if (n < want) {
      k = IntersectWindowEdges(y1, x1, y2, x2, hh, hw, c);
      for (int i = 0; i < k && n < want; ++i) add(c[2 * i + 1], c[2 * i]);
    }
  }
  if (n == 2) {
    const double d0 = std::hypot(pts[0] - x1, pts[1] - y1), d1 = std::hypot(pts[2] - x1, pts[3] - y1);
    if (d1 < d0) {
      std::swap(pts[0], pts[2]);
      std::swap(pts[1], pts[3]);
    }
  }
  for (int i = 0; i < n && i < 2; ++i) {
    out[2 * i] = RoundI(pts[2 * i]);
    out[2 * i + 1] = RoundI(pts[2 * i + 1]);
  }
  return std::min(n, want);
}

void TRenderView::SetLineType(int32_t n, int32_t length) {
  currentLineType = n;
  patternLength = length;
  const int a = n == INT32_MIN ? 255 : std::abs(n);
  if (settings_.UserLineTypes && !userLengthsOff && a <= 8) patternLength = UserPatternLength(a, settings_);
  const TDeviceCaps& caps = Device().Caps();
  if (caps.drawsLinePatterns) {
    lineTypeKind = 0;
    Device().LineTypeChanged(*context_, n, patternLength);
    return;
  }
  if (a > 8) {
    lineTypeKind = 0;
    return;
  }
  static constexpr uint8_t kKinds[9] = {1, 2, 2, 2, 4, 4, 5, 5, 6};
  lineTypeKind = kKinds[a];
  const TLineTypeEntry& e = LineTypePatterns[a];
  int m = 0;
  for (int i = 1; i <= 20 && e[i] != 0; i += 2) m = m == 0 ? e[i] : std::min<int>(m, e[i]);
  const int t = e[0];
  if (t == 0 || m == 0 || patternLength == 0) {
    lineTypeKind = 0;  // a zero-length pattern is drawn solid
    return;
  }
  const double x = double(m) / t;
  double p = patternLength * view.Scale;
  if (caps.displayMinDot) {
    if (settings_.DisplayMinDot > x * p) p = settings_.DisplayMinDot / x;
  } else {
    const double ps = job_->PlotScale;
    if (settings_.PlotMinDot > patternLength * ps * x) p = view.Scale * (settings_.PlotMinDot / x) / ps;
  }
  scaledPattern.fill(0);
  double sum = 0;
  for (int i = 1; i <= 20; ++i) {
    scaledPattern[i] = e[i] * std::fabs(p) / t;
    sum += scaledPattern[i];
  }
  scaledPattern[0] = sum;
  // A whole pattern that shrinks below a pixel is drawn solid: walking it
  // would cost a step per pixel and show nothing but a solid line.
  if (!(sum >= 1.0) || !std::isfinite(sum)) lineTypeKind = 0;
}

void TRenderView::SetClipWindow(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  TDevice& device = Device();
  const TDeviceCaps& caps = device.Caps();
  if (!caps.clips) return;
  auto viewRect = [&](std::array<int32_t, 4>& r) {
    int32_t ax, ay, bx, by;
    WorldToDevice(view.X0d, view.Y0d, ax, ay);
    WorldToDevice(view.X1d, view.Y1d, bx, by);
    r = {std::min(ax, bx), std::min(ay, by), std::max(ax, bx), std::max(ay, by)};
  };
  if (x1 == INT32_MAX && y2 == INT32_MAX) {
    if (caps.clipsToClient)
      deviceWindow = {0, 0, 2 * view.HalfWidth + 1, 2 * view.HalfHeight + 1};
    else
      viewRect(deviceWindow);
    device.ResetClipWindow(*context_, deviceWindow);
    inputWindowActive = false;
    return;
  }
  int32_t ax, ay, bx, by;
  WorldToDevice(x1, y1, ax, ay);
  WorldToDevice(x2, y2, bx, by);
  device.ClipToWindow(
      *context_, {std::min(ax, bx) - 1, std::min(ay, by) - 1, std::max(ax, bx) + 1, std::max(ay, by) + 1});
  inputWindowActive = true;
}

// ---- the later layers ---------------------------------------------------------

}  // namespace kv
