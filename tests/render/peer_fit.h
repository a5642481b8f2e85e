// Our render of a plot fitted onto hp2xx's render of it: the drawing's ink
// box is mapped onto the box of hp2xx's ink, since the two renderers choose
// their picture boxes differently.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>

#include "peer_support.h"
#include "render_support.h"

namespace kv::test {

// Box of the pixels that `ink` marks: x0, y0, x1, y1 (x1 < x0 when none).
template <class Ink>
std::array<int, 4> InkBox(int w, int h, Ink ink) {
  std::array<int, 4> b{w, h, -1, -1};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (ink(x, y)) b = {std::min(b[0], x), std::min(b[1], y), std::max(b[2], x), std::max(b[3], y)};
  return b;
}

// The fixture's ink as bits.
inline TBitImage InkBits(const TRenderFixture& f) {
  TBitImage img;
  img.w = f.dc->Width();
  img.h = f.dc->Height();
  img.ink.resize(std::size_t(img.w) * img.h);
  for (int y = 0; y < img.h; ++y)
    for (int x = 0; x < img.w; ++x) img.ink[std::size_t(y) * img.w + x] = f.Ink(x, y);
  return img;
}

// Zooms the fixture's form (a drawing already interpreted, an image of the
// peer's size) so that its ink box lands on the peer's, and renders. False
// when either render has no ink.
inline bool RenderFittedToPeer(TRenderFixture& f, const TBitImage& peer) {
  const auto [bx0, by0, bx1, by1] = InkBox(peer.w, peer.h, [&](int x, int y) { return peer.at(x, y); });
  if (bx1 <= bx0) return false;
  // Our ink box (the extents hold pen moves and arc boxes that carry no
  // ink, and leave out the pens' widths) is fitted onto hp2xx's.
  const TExtents e = f.drawing->dl.DrawingExtents;
  double xmin = e.xmin + 20, xmax = e.xmax - 20, ymin = e.ymin + 20, ymax = e.ymax - 20;
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 0) {
      // Room around the extents for wide pens, so that no ink is cut off.
      const double mx = (xmax - xmin) / 2, my = (ymax - ymin) / 2;
      f.form->ZoomPnt(int32_t(std::lround(xmin - mx)), int32_t(std::lround(ymin - my)),
                      int32_t(std::lround(xmax + mx)), int32_t(std::lround(ymax + my)));
    } else {
      const double kx = (bx1 - bx0) / (xmax - xmin), ky = (by1 - by0) / (ymax - ymin);
      const double k = (kx + ky) / 2;
      const double left = xmin - (bx0 + 0.5) / k, bottom = ymin - (peer.h - 1 - by1 + 0.5) / k;
      f.form->ZoomPnt(int32_t(std::lround(left)), int32_t(std::lround(bottom)),
                      int32_t(std::lround(left + (peer.w - 1) / k)),
                      int32_t(std::lround(bottom + (peer.h - 1) / k)));
    }
    f.dc = CreateImageDeviceContext(peer.w, peer.h);
    f.Render();
    if (pass == 1) break;
    const auto [ox0, oy0, ox1, oy1] = InkBox(peer.w, peer.h, [&](int x, int y) { return f.Ink(x, y); });
    if (ox1 <= ox0) return false;
    double ax = ox0, ay = oy1, cx = ox1, cy = oy0;
    f.form->ClientToWorld(ax, ay);
    f.form->ClientToWorld(cx, cy);
    xmin = ax, ymin = ay, xmax = cx, ymax = cy;
  }
  return true;
}

}  // namespace kv::test
