/*
 * Maps world points, pen numbers and merge settings to what the current device draws with. A point
 * goes through WorldToCentred, which scales, shifts and mirrors it, and then through the device's
 * own centred map. The device is looked up through the job on each call, so the same context
 * serves the screen and any other job put in its place. Pen selection remembers the last number
 * and skips repeats until PenReselect is set, which ResetDevicePen does.
 */
#include "render/render_context.h"

#include <algorithm>
#include <cmath>

#include "model/drawing.h"
#include "model/numeric.h"
#include "model/pen_tables.h"
#include "program/settings.h"
#include "render/devices.h"

namespace kv {

namespace {
// The clamp keeps even the difference of two mapped coordinates (at most 800,000,000) inside
// int32_t.
int32_t RoundI(double v) { return RoundClamp(v, -400000000, 400000000); }
}  // namespace

// The job comes as a reference to the owner's pointer, so pointing that at another job switches
// the device here too. The line layer, fills and blitter receive *this while the context is still
// being built.
TRenderContext::TRenderContext(TViewTransform& view, TOutputJob* const& job, const TSettings& settings,
                               TPenTables& pens, TDrawing& drawing, TPlayerState& player, int surfaceWidth,
                               int surfaceHeight)
    : view(view),
      player(player),
      job_(job),
      settings_(settings),
      pens_(pens),
      drawing_(drawing),
      surfaceWidth_(surfaceWidth),
      surfaceHeight_(surfaceHeight),
      lines_(*this),
      fills_(*this),
      raster_(*this) {}

TRenderContext::~TRenderContext() = default;

bool TRenderContext::ViewMirrored() const { return settings_.MirroredView != 0 && !mirrorSuspended; }

bool TRenderContext::LabelFontsFirst() const { return settings_.PreferFileFonts || labelFontsFirst; }

TDeviceContext* TRenderContext::Canvas() { return Device().Canvas(*this); }

void TRenderContext::StartPagePlay() {
  const TDrawing& d = drawing_;
  // Saturating arithmetic keeps a huge drawing from wrapping round to a small bound.
  const uint64_t stored =
      SaturatedSum(SaturatedSum(SaturatedProduct(uint64_t(d.dl.blocks.Count()), uint64_t(kBlockSize)),
                                SaturatedProduct(uint64_t(d.polygons.VertexCount()), sizeof(TPolygonVertex))),
                   d.rasters.NodeBytes());
  const TDeviceContext* canvas = Device().Caps().keepsToSurface ? Canvas() : nullptr;
  const int32_t width = canvas ? canvas->Width() : 0, height = canvas ? canvas->Height() : 0;
  const uint64_t pixels =
      canvas ? SaturatedProduct(uint64_t(std::max(width, 1)), uint64_t(std::max(height, 1))) : 0;
  meter_.StartPlay(TPageMeter::BoundFor(pixels, stored), canvas != nullptr, width, height);
}

// The mirror is applied after the offset, so it flips about the view centre: x * Scale = 150 with
// OffsetX = 100 gives 50, mirrored -50.
void TRenderContext::WorldToCentred(double x, double y, double& cx, double& cy) const {
  cx = x * view.Scale - view.OffsetX;
  if (ViewMirrored()) cx = -cx;
  cy = y * view.Scale - view.OffsetY;
}

void TRenderContext::WorldToDeviceD(double x, double y, double& X, double& Y) const {
  double cx, cy;
  WorldToCentred(x, y, cx, cy);
  Device().CentredToDevice(*this, cx, cy, X, Y);
}

void TRenderContext::WorldToDevice(double x, double y, int32_t& X, int32_t& Y) const {
  double dx, dy;
  WorldToDeviceD(x, y, dx, dy);
  X = RoundI(dx);
  Y = RoundI(dy);
}

// Takes a snapshot: when the device offers a plain shift, a later change of view or mirror does
// not reach Map, so make a new one for each shape.
TRenderContext::TDevicePoints::TDevicePoints(const TRenderContext& form) : ctx_(form) {
  TDevice::TCentredShift s;
  shifted_ = form.Device().CentredShift(form, s);
  mirrored_ = form.ViewMirrored();
  scale_ = form.view.Scale;
  offsetX_ = form.view.OffsetX;
  offsetY_ = form.view.OffsetY;
  shiftX_ = s.shiftX;
  shiftY_ = s.shiftY;
  deviceX_ = s.offsetX;
  deviceY_ = s.offsetY;
}

// Converts in place: x and y enter as world values and leave as client pixels, with y turned to
// grow downwards.
void TRenderContext::WorldToClient(int32_t& x, int32_t& y) const {
  double cx, cy;
  WorldToCentred(x, y, cx, cy);
  x = RoundClamp(view.HalfWidth + cx, INT32_MIN, INT32_MAX);
  y = RoundClamp(view.HalfHeight - cy, INT32_MIN, INT32_MAX);
}

TColorRules TRenderContext::ColorRules() const {
  TColorRules r;
  r.backPenColor = pens_.PenTableColors[settings_.BackgroundColor];
  r.outputBack = settings_.BackgroundForOutput ? r.backPenColor : kWhite;
  r.ink = inkColor;
  r.paper = paperColor;
  r.changeSameAsBack = settings_.ChangePenLikeBackground != 0 && !colorSwapOff;
  return r;
}

uint32_t TRenderContext::DevicePenColor(int n) const {
  return Device().PenColor(*this, job_->PenColors[n & 255]);
}

uint8_t TRenderContext::LineMergeSetting() const {
  return mergeSettingOverride >= 0 ? uint8_t(mergeSettingOverride) : settings_.PenMergeMode & 3;
}

uint8_t TRenderContext::FillMergeSetting() const {
  return mergeSettingOverride >= 0 ? uint8_t(mergeSettingOverride) : (settings_.PenMergeMode >> 2) & 3;
}

TPenMode TRenderContext::MergePenMode() const {
  return kv::MergePenMode(LineMergeSetting(), paperColor, player.mergeCode);
}

TRop2 TRenderContext::SelectFillRop(TDeviceContext& dc) const {
  return dc.SetRop2(FillRop(FillMergeSetting(), paperColor, player.mergeCode));
}

void TRenderContext::ApplyCanvasPen() {
  if (TDeviceContext* dc = Canvas()) dc->SetPen(Device().canvasPen);
}

void TRenderContext::SelectPen(int n) {
  // Numbers above 255 fold back into 1..255 and never onto pen 0: 256 becomes 1, 300 becomes 45,
  // 510 becomes 255.
  if (n > 255) n = (n - 1) % 255 + 1;
  if (n < 0) n = 0;
  if (n == CurrentPen && !PenReselect) return;
  if (LineMergeSetting() == 3) {
    if (TDeviceContext* dc = Canvas()) dc->SetRop2(PenModeRop2(MergePenMode()));
  }
  // Widths given by the page are used as they are; table widths are hundredths, so 35 becomes
  // 0.35.
  const double w = (player.penWidthGivenFlag && !settings_.IgnorePenWidth) ? player.penWidthGiven[n]
                                                                           : pens_.PenWidths[n] * 0.01;
  Device().SelectPen(*this, n, w);
  CurrentPen = uint16_t(n);
  PenReselect = false;
}

void TRenderContext::ResetDevicePen() {
  PenReselect = true;
  Device().PenWidthUnits = pens_.PenWidths[16] * 0.4;
  if (TDeviceContext* dc = Canvas()) dc->SetRop2(PenModeRop2(MergePenMode()));
  Device().ResetPen(*this);
}

void TRenderContext::SelectBrush(int n) {
  if (TDeviceContext* dc = Canvas()) {
    TDcBrush b;
    b.style = TDcBrush::Solid;
    b.color = DevicePenColor(n);
    dc->SetBrush(b);
  }
}

// Measures the device distance between centred points (0, 0) and (1, 0), so an offset or rotation
// in the device's map does not affect the length.
int32_t TRenderContext::WorldLengthToDevice(double length) const {
  // The device's own factor: how far one centred view unit reaches.
  double x0, y0, x1, y1;
  Device().CentredToDevice(*this, 0, 0, x0, y0);
  Device().CentredToDevice(*this, 1, 0, x1, y1);
  const double v = length * view.Scale * std::hypot(x1 - x0, y1 - y0);
  // Written as a negated test so that NaN also ends here instead of reaching the integer cast.
  if (!(v < 2147483647.0)) return INT32_MAX;
  if (v < -2147483647.0) return -INT32_MAX;
  return int32_t(RoundEven(v));
}

void TRenderContext::DrawArc(bool scaled, bool ccw, double xf, double yf, double cx, double cy, double r,
                             double a0, double a1) {
  Device().DrawArc(*this, scaled, ccw, xf, yf, cx, cy, r, a0, a1);
}

void TRenderContext::DrawCircle(bool scaled, double xf, double yf, double cx, double cy, double r) {
  Device().DrawCircle(*this, scaled, xf, yf, cx, cy, r);
}

}  // namespace kv
