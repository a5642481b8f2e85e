/*
 * Turns a gradient record into small 24-bit pictures and hands each to a callback. Rectangles
 * become strips one pixel thick that carry their destination box; triangles are rasterised
 * together into one picture of their common box. The pictures of one call are built in the same
 * object, so a callback must use or copy the bits before it returns.
 */
#include "platform/emf/emf_gradient.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace kv {

namespace {

uint8_t Byte(double v) { return uint8_t(std::clamp(std::lround(v), 0L, 255L)); }

// Channel k (0 red) of a colour with red in the low byte.
double Channel(uint32_t c, int k) { return double(c >> (8 * k) & 0xFF); }

// A rectangle: a strip one pixel across (or down) with the colours from
// the first corner to the second, from the first corner on.
void Rectangles(const TEmfGradientView& g, TEmfGradientPicture& p,
                const std::function<void(const TEmfGradientPicture&)>& out) {
  // Mode 0 varies the colour along x; the other modes that reach here vary it along y.
  const bool across = g.mode == 0;
  TEmfGradientVertex v[2];
  for (uint32_t i = 0; i < g.ObjectCount(); ++i) {
    if (!g.Object(i, v)) continue;
    const int64_t w = int64_t(v[1].x) - v[0].x, h = int64_t(v[1].y) - v[0].y;
    // Two 32-bit corners can lie further apart than 32 bits hold, so the differences are taken in
    // 64 bits and checked before the casts below. Negative sizes pass.
    if (w == 0 || h == 0 || w != int32_t(w) || h != int32_t(h)) continue;
    const int32_t n = v[0].color == v[1].color ? 1 : kEmfGradientSteps;
    p.x = v[0].x, p.y = v[0].y, p.cx = int32_t(w), p.cy = int32_t(h);
    p.width = across ? n : 1;
    p.height = across ? 1 : n;
    p.covered = true;
    p.bits.assign(p.Stride() * std::size_t(p.height), 0);
    for (int32_t k = 0; k < n; ++k) {
      uint8_t* px = across ? p.bits.data() + 3 * std::size_t(k) : p.bits.data() + p.Stride() * std::size_t(k);
      // Colours are sampled at the middle of each step. A channel running from 0 to 255 over 256
      // steps gets 0.498 first and 254.502 last, which round to 0 and 255.
      const double t = n == 1 ? 0.0 : (k + 0.5) / n;
      for (int c = 0; c < 3; ++c)
        px[2 - c] = Byte(Channel(v[0].color, c) + (Channel(v[1].color, c) - Channel(v[0].color, c)) * t);
    }
    out(p);
  }
}

// Triangles: one picture over the box of them all; each pixel of a
// triangle takes the colour its corners give its centre (their weights
// there), pixels of none stay white.
void Triangles(const TEmfGradientView& g, TEmfGradientPicture& p,
               const std::function<void(const TEmfGradientPicture&)>& out) {
  TEmfGradientVertex v[3];
  double left = 0, top = 0, right = 0, bottom = 0;
  bool any = false;
  for (uint32_t i = 0; i < g.ObjectCount(); ++i) {
    if (!g.Object(i, v)) continue;
    for (const TEmfGradientVertex& q : v) {
      left = any ? std::min(left, double(q.x)) : q.x, right = any ? std::max(right, double(q.x)) : q.x;
      top = any ? std::min(top, double(q.y)) : q.y, bottom = any ? std::max(bottom, double(q.y)) : q.y;
      any = true;
    }
  }
  const double bw = right - left, bh = bottom - top;
  if (!any || bw <= 0 || bh <= 0 || bw > INT32_MAX || bh > INT32_MAX) return;
  // A pixel a logical unit, at most kEmfGradientSide along the longer side.
  const double unit = std::max(1.0, std::max(bw, bh) / kEmfGradientSide);
  p.x = int32_t(left), p.y = int32_t(top), p.cx = int32_t(bw), p.cy = int32_t(bh);
  // A box of 1000 by 300 has a unit of 1000 / 512 = 1.953 and gives 512 by 154 pixels.
  p.width = int32_t(std::max(1.0, std::ceil(bw / unit)));
  p.height = int32_t(std::max(1.0, std::ceil(bh / unit)));
  const std::size_t stride = p.Stride();
  p.bits.assign(stride * std::size_t(p.height), 0xFF);
  std::vector<uint8_t> covered(std::size_t(p.width) * std::size_t(p.height), 0);
  // Pixel sizes come from the rounded-up counts so that the picture spans the box exactly: 300
  // units over 154 rows make 1.948 a row.
  const double sx = bw / p.width, sy = bh / p.height, slack = 1e-9;
  auto first = [](double lo, double s, int32_t n) {
    return std::clamp(int32_t(std::floor(lo / s - 0.5)), int32_t(0), n - 1);
  };
  auto last = [](double hi, double s, int32_t n) {
    return std::clamp(int32_t(std::ceil(hi / s - 0.5)), int32_t(0), n - 1);
  };
  for (uint32_t i = 0; i < g.ObjectCount(); ++i) {
    if (!g.Object(i, v)) continue;
    const double x0 = v[0].x, y0 = v[0].y, x1 = v[1].x, y1 = v[1].y, x2 = v[2].x, y2 = v[2].y;
    // Twice the signed area. Dividing by it makes the weights positive inside for either corner
    // order; zero means corners on one line.
    const double area = (x1 - x0) * (y2 - y0) - (x2 - x0) * (y1 - y0);
    if (area == 0) continue;
    const int32_t px0 = first(std::min({x0, x1, x2}) - left, sx, p.width);
    const int32_t px1 = last(std::max({x0, x1, x2}) - left, sx, p.width);
    const int32_t py0 = first(std::min({y0, y1, y2}) - top, sy, p.height);
    const int32_t py1 = last(std::max({y0, y1, y2}) - top, sy, p.height);
    for (int32_t y = py0; y <= py1; ++y) {
      const double cy = top + (y + 0.5) * sy;
      for (int32_t x = px0; x <= px1; ++x) {
        const double cx = left + (x + 0.5) * sx;
        // For corners (0,0), (4,0), (0,4) and centre (1,1) the area is 16, a1 and a2 are 4 / 16 =
        // 0.25 and a0 is 0.5.
        const double a1 = ((cx - x0) * (y2 - y0) - (x2 - x0) * (cy - y0)) / area;
        const double a2 = ((x1 - x0) * (cy - y0) - (cx - x0) * (y1 - y0)) / area;
        const double a0 = 1 - a1 - a2;
        // The slack keeps a centre on an edge shared by two triangles from being lost to rounding
        // in both; the later triangle then overwrites the earlier.
        if (a0 < -slack || a1 < -slack || a2 < -slack) continue;
        uint8_t* px = p.bits.data() + stride * std::size_t(y) + 3 * std::size_t(x);
        for (int c = 0; c < 3; ++c)
          px[2 - c] =
              Byte(a0 * Channel(v[0].color, c) + a1 * Channel(v[1].color, c) + a2 * Channel(v[2].color, c));
        covered[std::size_t(y) * std::size_t(p.width) + std::size_t(x)] = 1;
      }
    }
  }
  p.covered = std::find(covered.begin(), covered.end(), 0) == covered.end();
  out(p);
}

}  // namespace

void EmfGradientPictures(const TEmfGradientView& g,
                         const std::function<void(const TEmfGradientPicture&)>& out) {
  TEmfGradientPicture p;
  if (g.mode == 2)
    Triangles(g, p, out);
  else
    Rectangles(g, p, out);
}

}  // namespace kv
