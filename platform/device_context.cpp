#include "platform/device_context.h"

#include <algorithm>
#include <vector>

namespace kv {

uint32_t ApplyRop2(TRop2 rop, uint32_t p, uint32_t d) {
  uint32_t r;
  switch (rop) {
    case TRop2::Black: r = 0; break;
    case TRop2::NotMergePen: r = ~(p | d); break;
    case TRop2::MaskNotPen: r = ~p & d; break;
    case TRop2::NotCopyPen: r = ~p; break;
    case TRop2::MaskPenNot: r = p & ~d; break;
    case TRop2::Not: r = ~d; break;
    case TRop2::XorPen: r = p ^ d; break;
    case TRop2::NotMaskPen: r = ~(p & d); break;
    case TRop2::MaskPen: r = p & d; break;
    case TRop2::NotXorPen: r = ~(p ^ d); break;
    case TRop2::Nop: r = d; break;
    case TRop2::MergeNotPen: r = ~p | d; break;
    case TRop2::CopyPen: r = p; break;
    case TRop2::MergePenNot: r = p | ~d; break;
    case TRop2::MergePen: r = p | d; break;
    case TRop2::White: r = 0xFFFFFF; break;
    default: r = p; break;
  }
  return r & 0xFFFFFF;
}

uint32_t ApplyRop3(uint32_t rop, uint32_t p, uint32_t s, uint32_t d) {
  const uint32_t code = (rop >> 16) & 0xFF;
  uint32_t r = 0;
  for (int i = 0; i < 8; ++i) {
    if (!((code >> i) & 1)) continue;
    r |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
  }
  return r & 0xFFFFFF;
}

namespace {

// The colour of one image pixel.
uint32_t ImagePixel(const TDcImage& img, const uint8_t* row, int32_t x) {
  auto pal = [&](uint32_t i) { return i < uint32_t(img.paletteSize) ? img.palette[i] & 0xFFFFFF : 0u; };
  switch (img.bitsPerPixel) {
    case 1: return pal((row[x >> 3] >> (7 - (x & 7))) & 1);
    case 4: return pal((row[x >> 1] >> ((x & 1) ? 0 : 4)) & 15);
    case 8: return pal(row[x]);
    case 24: {
      const uint8_t* q = row + std::size_t(x) * 3;
      return uint32_t(q[2]) | uint32_t(q[1]) << 8 | uint32_t(q[0]) << 16;
    }
    case 32: {
      const uint8_t* q = row + std::size_t(x) * 4;
      return uint32_t(q[2]) | uint32_t(q[1]) << 8 | uint32_t(q[0]) << 16;
    }
    default: return 0;
  }
}

uint32_t Blend(uint32_t a, uint32_t b, double f) {
  uint32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    const double ca = (a >> shift) & 0xFF, cb = (b >> shift) & 0xFF;
    out |= uint32_t(std::clamp(ca + (cb - ca) * f + 0.5, 0.0, 255.0)) << shift;
  }
  return out;
}

}  // namespace

void TDeviceContext::StretchBlt(int32_t left, int32_t top, int32_t right, int32_t bottom, bool mirrorX,
                                bool mirrorY, const TDcImage& img, uint32_t rop, uint32_t pattern,
                                bool smooth) {
  const int64_t dw = int64_t(right) - left, dh = int64_t(bottom) - top;
  if (dw <= 0 || dh <= 0 || img.width <= 0 || img.height <= 0 || !img.rows) return;
  const int32_t x0 = std::max<int32_t>(left, 0), x1 = int32_t(std::min<int64_t>(right, Width()));
  const int32_t y0 = std::max<int32_t>(top, 0), y1 = int32_t(std::min<int64_t>(bottom, Height()));
  if (x0 >= x1 || y0 >= y1) return;
  smooth = smooth && img.bitsPerPixel == 1 && (dw < img.width || dh < img.height);
  // Source column range of every destination column (the first and one
  // past the last; a single column unless smoothing).
  std::vector<int32_t> sx0(std::size_t(x1 - x0)), sx1(std::size_t(x1 - x0));
  for (int32_t x = x0; x < x1; ++x) {
    const int64_t i = mirrorX ? right - 1 - x : x - left;
    int64_t a = i * img.width / dw, b = (i + 1) * img.width / dw;
    if (!smooth || b <= a) b = a + 1;
    sx0[std::size_t(x - x0)] = int32_t(a);
    sx1[std::size_t(x - x0)] = int32_t(std::min<int64_t>(b, img.width));
  }
  const uint32_t c0 = img.paletteSize > 0 ? img.palette[0] & 0xFFFFFF : 0;
  const uint32_t c1 = img.paletteSize > 1 ? img.palette[1] & 0xFFFFFF : 0xFFFFFF;
  std::vector<uint32_t> row(std::size_t(x1 - x0));
  for (int32_t y = y0; y < y1; ++y) {
    const int64_t j = mirrorY ? bottom - 1 - y : y - top;
    int64_t ra = j * img.height / dh, rb = (j + 1) * img.height / dh;
    if (!smooth || rb <= ra) rb = ra + 1;
    rb = std::min<int64_t>(rb, img.height);
    const uint8_t* first = img.rows + std::size_t(ra) * std::size_t(img.stride);
    for (int32_t x = x0; x < x1; ++x) {
      const std::size_t k = std::size_t(x - x0);
      if (!smooth) {
        row[k] = ImagePixel(img, first, sx0[k]);
        continue;
      }
      int64_t set = 0, all = 0;
      for (int64_t r = ra; r < rb; ++r) {
        const uint8_t* q = img.rows + std::size_t(r) * std::size_t(img.stride);
        for (int32_t c = sx0[k]; c < sx1[k]; ++c) set += (q[c >> 3] >> (7 - (c & 7))) & 1;
        all += sx1[k] - sx0[k];
      }
      row[k] = Blend(c0, c1, all ? double(set) / double(all) : 0);
    }
    BlendRow(y, x0, x1, row.data(), rop, pattern);
  }
}

void TDeviceContext::BlendRow(int32_t y, int32_t x0, int32_t x1, const uint32_t* source, uint32_t rop,
                              uint32_t pattern) {
  for (int32_t x = x0; x < x1; ++x) SetPixel(x, y, ApplyRop3(rop, pattern, source[x - x0], GetPixel(x, y)));
}

}  // namespace kv
