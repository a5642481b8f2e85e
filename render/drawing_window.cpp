#include "render/drawing_window.h"

#include <cmath>

#include "model/numeric.h"
#include "render/view_transform.h"

namespace kv {

TKorvane2Form::TKorvane2Form(TDrawing& drawing, const TSettings& settings, TPenTables& pens, int w, int h)
    : TRenderView(drawing, settings, pens, w, h), clientWidth_(w), clientHeight_(h) {}

void TKorvane2Form::Resize(int w, int h) {
  clientWidth_ = w;
  clientHeight_ = h;
  SetSurfaceSize(w, h);
}

void TKorvane2Form::ZoomPnt(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  const int w = fitViewInsideClient && clientWidth_ % 2 == 0 ? clientWidth_ - 1 : clientWidth_;
  const int h = fitViewInsideClient && clientHeight_ % 2 == 0 ? clientHeight_ - 1 : clientHeight_;
  ZoomView(view, x0, y0, x1, y1, w, h, drawing().dl.DrawingExtents);
}

void TKorvane2Form::ClientToWorldInt(int32_t& px, int32_t& py) const {
  const double x = (px - view.HalfWidth + view.OffsetX) / view.Scale;
  const double y = (view.HalfHeight - py + view.OffsetY) / view.Scale;
  px = std::fabs(x) > 2147483647.0 ? (x > 0 ? 400000000 : -400000000) : RoundClamp(x, INT32_MIN, INT32_MAX);
  py = std::fabs(y) > 2147483647.0 ? (y > 0 ? 400000000 : -400000000) : RoundClamp(y, INT32_MIN, INT32_MAX);
}

void TKorvane2Form::ClientToWorld(double& x, double& y) const {
  const double px = x, py = y;
  x = ViewMirrored() ? (view.HalfWidth - px + view.MirrorOffsetX) / view.Scale
                     : (px - view.HalfWidth + view.PlainOffsetX) / view.Scale;
  y = (view.HalfHeight - py + view.OffsetY) / view.Scale;
}

void TKorvane2Form::ClientToCommentInt(int32_t& px, int32_t& py) const {
  double x = px, y = py;
  ClientToWorld(x, y);
  x *= 25;
  y *= 25;
  px = std::fabs(x) > 2147483647.0 ? (x > 0 ? 400000000 : -400000000) : RoundClamp(x, INT32_MIN, INT32_MAX);
  py = std::fabs(y) > 2147483647.0 ? (y > 0 ? 400000000 : -400000000) : RoundClamp(y, INT32_MIN, INT32_MAX);
}

void TKorvane2Form::RenderDoubleBuffered() {
  // The window picture: a bitmap job on the backing image with the current
  // output's values.
  TOutputJob bitmap(odBitmap);
  static_cast<TOutputParams&>(bitmap) = job();
  bitmap.PenColors = job().PenColors;
  bitmap.DeviceOffsetX = bitmap.DeviceOffsetY = 0;
  bitmap.BitmapIsWindowPicture = true;
  bitmap.DeviceUnitsPerMm = 2.0 * view.HalfWidth / ((double(view.X1) - view.X0) * kMmPerPlotterUnit);
  bitmap.Surface = &BackBuffer();
  TOutputJob& window = job();
  TUseJob use(*this, bitmap);
  TDcBrush white;
  white.color = kWhite;
  BackBuffer().SetBrush(white);
  BackBuffer().ResetClip();
  const TRop2 old = BackBuffer().SetRop2(TRop2::CopyPen);
  BackBuffer().FillRect(0, 0, BackBuffer().Width(), BackBuffer().Height());
  BackBuffer().SetRop2(old);
  RenderPage();
  // The search results stay over the page through every redraw.
  DrawQueryOverlay(*this);
  // What is drawn on the window after the page takes the page's colours.
  window.PenColors = bitmap.PenColors;
}

void TKorvane2Form::Redraw() {
  if (RedrawBusy) return;
  RedrawBusy = true;
  RenderDoubleBuffered();
  RedrawBusy = false;
}

}  // namespace kv
