// TKorvane2Form: the drawing window's view. A render view with a client
// area: it zooms views to the client's size, maps client pixels to the
// drawing, and keeps the backing image the window shows, the last complete
// picture of the page. It needs no window on screen: tests make one with a
// fixed client size; the drawing window widget shows its backing image.
#pragma once

#include <cstdint>

#include "render/render_view.h"

namespace kv {

class TKorvane2Form final : public TRenderView {
 public:
  // A view of the whole drawing with a client area of the given size.
  TKorvane2Form(TDrawing& drawing, const TSettings& settings, TPenTables& pens, int clientWidth,
                int clientHeight);

  int clientWidth() const { return clientWidth_; }
  int clientHeight() const { return clientHeight_; }
  // Resizes the client area and the backing image (the view is kept).
  void Resize(int clientWidth, int clientHeight);
  void ZoomPnt(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
  // A view spans 2 x HalfWidth + 1 pixels. A window client of even size
  // would leave the view's right and bottom edges one pixel beyond its
  // last pixel, so the window fits its views to the largest odd size it
  // holds. Off-screen pictures map the view onto their whole size.
  bool fitViewInsideClient = false;
  // Client pixel to display coordinates (rounded, no mirror).
  void ClientToWorldInt(int32_t& px, int32_t& py) const;
  // Client pixel to world coordinates (mirror-aware).
  void ClientToWorld(double& x, double& y) const;
  void ClientToCommentInt(int32_t& px, int32_t& py) const;

  // Renders into the backing image (the bitmap device, screen pen rules).
  void RenderDoubleBuffered();
  // Full redraw of the window: the backing image gets the page.
  void Redraw();
  bool RedrawBusy = false;

 private:
  int clientWidth_, clientHeight_;
};

}  // namespace kv
