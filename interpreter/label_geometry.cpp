/*
 * Builds the box of a label around its rounded reference point. GetLabelCorners sizes an upright
 * box from the character cell, the row length and the line feeds, shifts it by the label origin,
 * then turns it about the reference point by the label direction. GetLabelBounds reduces those
 * corners to a rectangle.
 */
#include "interpreter/label_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "interpreter/numeric.h"

namespace kv {

namespace {

int32_t ClampToInt32(int64_t v) { return int32_t(std::clamp<int64_t>(v, -2147483647, 2147483647)); }

// Integer rotation about a centre; quarter turns are exact.
void RotateAboutInt(int32_t cx, int32_t cy, int32_t& x, int32_t& y, double angle) {
  if (angle == 0) return;
  // Both offsets are taken before x is overwritten, since y needs the old x as well; doubles keep
  // the difference of two far-apart coordinates from overflowing.
  const double dx = double(x) - cx, dy = double(y) - cy;
  const double c = CosDeg(angle), s = SinDeg(angle);
  x = RoundClamp(cx + RoundEven(dx * c - dy * s), -2147483647, 2147483647);
  y = RoundClamp(cy + RoundEven(dy * c + dx * s), -2147483647, 2147483647);
}

int64_t Sign(int32_t v) { return v < 0 ? -1 : 1; }

}  // namespace

void GetLabelCorners(const txtdatatyp& L, int32_t extra, double px, double py,
                     std::array<int32_t, 8>& corners) {
  const int32_t x = RoundClamp(px, -2147483647, 2147483647);
  const int32_t y = RoundClamp(py, -2147483647, 2147483647);
  const bool sideways = L.rotation == 90 || L.rotation == -90;
  int64_t w = L.width, h = L.height;
  if (sideways) {
    // A quarter-turned character swaps its cell sides, but each sign stays with its own axis, so
    // mirrored text still grows the same way.
    w = Sign(L.width) * std::llabs(int64_t(L.height));
    h = Sign(L.height) * std::llabs(int64_t(L.width));
  }
  // n characters have n - 1 advances after the first: width 100, extra 20 and 5 characters give
  // 100 + 120 * 4 = 580.
  int64_t W = w + (w + extra) * (int64_t(L.charsPerLine) - 1);
  if (sideways) W += extra;
  // V is the drop below the first line: height 100, two line feeds and extraLines 0 give 360.
  const int64_t V = RoundClamp((L.extraLines + 1) * double(h) * 1.8 * L.lineFeeds, -2147483647, 2147483647);
  const int64_t lw4 = L.width / 4;
  int64_t x0 = x;
  switch (L.labelOrigin) {
    case 4:
    case 5:
    case 6:
    case 14:
    case 15:
    case 16: x0 = x - W / 2; break;
    case 7:
    case 8:
    case 9: x0 = x - W; break;
    case 11:
    case 12:
    case 13: x0 = x + lw4; break;
    case 17:
    case 18:
    case 19: x0 = x - W - lw4; break;
    default: break;
  }
  // Origins align the first line, not the whole block, so V is taken off in each case; this
  // default centres that line on the point.
  int64_t y0 = int64_t(y) - V - h / 2;
  switch (L.labelOrigin) {
    case 1:
    case 4:
    case 7: y0 = y - V; break;
    case 3:
    case 6:
    case 9: y0 = y - V - h; break;
    case 11:
    case 14:
    case 17: y0 = y + h / 4 - V; break;
    case 13:
    case 16:
    case 19: y0 = y - V - h - h / 4; break;
    default: break;
  }
  const int64_t x1 = x0 + W, y1 = y0 + V + h;
  const int64_t pts[8] = {x0, y0, x1, y0, x1, y1, x0, y1};
  double a = L.direction;
  if (L.rotation == 90 && L.width < 0) a -= 90;
  if (L.rotation == -90 && L.width < 0) a -= 180;
  for (int i = 0; i < 4; ++i) {
    int32_t cx = ClampToInt32(pts[2 * i]), cy = ClampToInt32(pts[2 * i + 1]);
    RotateAboutInt(x, y, cx, cy, a);
    corners[2 * i] = cx;
    corners[2 * i + 1] = cy;
  }
}

void GetLabelBounds(const txtdatatyp& L, int32_t extra, double px, double py, int32_t& xmin, int32_t& ymin,
                    int32_t& xmax, int32_t& ymax) {
  std::array<int32_t, 8> c;
  GetLabelCorners(L, extra, px, py, c);
  // After a turn or with a negative size any corner can be the extreme one, so all four are
  // compared.
  xmin = std::min({c[0], c[2], c[4], c[6]});
  xmax = std::max({c[0], c[2], c[4], c[6]});
  ymin = std::min({c[1], c[3], c[5], c[7]});
  ymax = std::max({c[1], c[3], c[5], c[7]});
}

}  // namespace kv
