#include "platform/rop3.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace kv {

namespace {

// 0x00BBGGRR <-> 0x00RRGGBB
uint32_t SwapRb(uint32_t c) { return (c & 0x00FF00) | (c & 0xFF) << 16 | (c >> 16 & 0xFF); }

uint32_t RawPixel(const uint8_t* row, int32_t x, int bpp) {
  switch (bpp) {
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 4: return (x & 1) ? row[x >> 1] & 0x0F : row[x >> 1] >> 4;
    case 8: return row[x];
    case 16: return uint32_t(row[2 * x]) | uint32_t(row[2 * x + 1]) << 8;
    case 24: return uint32_t(row[3 * x]) | uint32_t(row[3 * x + 1]) << 8 | uint32_t(row[3 * x + 2]) << 16;
    default: {
      uint32_t v;
      std::memcpy(&v, row + 4 * std::size_t(x), 4);
      return v & 0xFFFFFF;
    }
  }
}

// Colour table of an indexed source in destination order (0x00RRGGBB).
void SourceTable(const TBlitSource& src, const TBlitState& st, uint32_t table[256]) {
  for (int i = 0; i < 256; ++i) table[i] = 0;
  if (src.bitsPerPixel > 8) return;
  if (src.monochrome && src.bitsPerPixel == 1) {
    table[0] = SwapRb(st.textColor);
    table[1] = SwapRb(st.bkColor);
    return;
  }
  const int n = std::min(src.paletteSize, 1 << src.bitsPerPixel);
  for (int i = 0; i < n; ++i) table[i] = SwapRb(src.palette[i] & 0xFFFFFF);
}

// A 16-bit (5-5-5, blue in the low bits) or 24/32-bit pixel as 0x00RRGGBB.
inline uint32_t DirectColour(uint32_t v, int bpp) {
  if (bpp != 16) return v;  // blue, green, red bytes read as 0xRRGGBB
  const uint32_t r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
  return (r << 3 | r >> 2) << 16 | (g << 3 | g >> 2) << 8 | (b << 3 | b >> 2);
}

// Source row sy; a negative stride reads the rows bottom-up.
inline const uint8_t* SourceRow(const TBlitSource& src, int32_t sy) {
  return src.pixels + std::ptrdiff_t(sy) * src.stride;
}

// Columns [from, to) of one source row as destination-order colours;
// column x goes to out[x - from].
void DecodeRow(const TBlitSource& src, const uint32_t table[256], int32_t sy, int32_t from, int32_t to,
               uint32_t* out) {
  const uint8_t* row = SourceRow(src, sy);
  const int bpp = src.bitsPerPixel;
  if (bpp == 1) {
    for (int32_t x = from; x < to; ++x) out[x - from] = table[(row[x >> 3] >> (7 - (x & 7))) & 1];
  } else if (bpp == 8) {
    for (int32_t x = from; x < to; ++x) out[x - from] = table[row[x]];
  } else {
    for (int32_t x = from; x < to; ++x) {
      const uint32_t v = RawPixel(row, x, bpp);
      out[x - from] = bpp <= 8 ? table[v] : DirectColour(v, bpp);
    }
  }
}

// Source index range [lo, hi) of destination cell i of n over s source cells.
inline void CellRange(int64_t i, int64_t n, int64_t s, int32_t& lo, int32_t& hi) {
  lo = int32_t(i * s / n);
  hi = int32_t(std::max<int64_t>((i + 1) * s / n, lo + 1));
  hi = int32_t(std::min<int64_t>(hi, s));
}

// Source cells of the destination cells [first, end) of an axis whose
// rectangle starts at origin and is extent cells long over size source
// cells: the cell under each centre, or with AND reductions every cell that
// maps to it.
void MapAxis(int64_t first, int64_t end, int64_t origin, int64_t extent, bool mirror, int32_t size,
             bool andMode, std::vector<int32_t>& lo, std::vector<int32_t>& hi) {
  for (int64_t p = first; p < end; ++p) {
    int64_t i = p - origin;
    if (mirror) i = extent - 1 - i;
    int32_t a, b;
    if (andMode && extent < size) {
      CellRange(i, extent, size, a, b);
    } else {
      a = int32_t(std::min<int64_t>((2 * i + 1) * size / (2 * extent), size - 1));
      b = a + 1;
    }
    lo[std::size_t(p - first)] = a;
    hi[std::size_t(p - first)] = b;
  }
}

template <typename Op>
void BlitRows(const TBlitTarget& dst, int32_t x0, int32_t x1, int32_t y0, int32_t y1,
              const std::vector<int32_t>& colLo, const std::vector<int32_t>& colHi,
              const std::vector<int32_t>& rowLo, const std::vector<int32_t>& rowHi, int32_t left, int32_t top,
              bool andMode, const TBlitSource& src, const uint32_t table[256], const TBlitState& st, Op op) {
  int32_t decodedLo = -1, decodedHi = -1;
  // Only the source columns the visible cells map to are decoded and held.
  const int32_t from = *std::min_element(colLo.begin(), colLo.end());
  const int32_t to = *std::max_element(colHi.begin(), colHi.end());
  std::vector<uint32_t> line(std::size_t(to - from));
  std::vector<uint32_t> combined(line.size());
  const uint32_t solid = SwapRb(st.brushColor), fg = SwapRb(st.textColor), bg = SwapRb(st.bkColor);
  for (int32_t y = y0; y < y1; ++y) {
    const int32_t r = y - top;
    const int32_t lo = rowLo[std::size_t(r)], hi = andMode ? rowHi[std::size_t(r)] : lo + 1;
    if (lo != decodedLo || hi != decodedHi) {
      DecodeRow(src, table, lo, from, to, combined.data());
      for (int32_t sy = lo + 1; sy < hi; ++sy) {
        DecodeRow(src, table, sy, from, to, line.data());
        for (std::size_t i = 0; i < line.size(); ++i) combined[i] &= line[i];
      }
      decodedLo = lo;
      decodedHi = hi;
    }
    uint32_t* out = dst.pixels + std::size_t(y) * std::size_t(dst.strideWords);
    const uint8_t patRow = st.brushPattern[std::size_t(y & 7)];
    for (int32_t x = x0; x < x1; ++x) {
      const int32_t c = x - left;
      uint32_t s = combined[std::size_t(colLo[std::size_t(c)] - from)];
      if (andMode)
        for (int32_t k = colLo[std::size_t(c)] + 1; k < colHi[std::size_t(c)]; ++k)
          s &= combined[std::size_t(k - from)];
      const uint32_t p = st.brushIsPattern ? ((patRow >> (7 - (x & 7))) & 1 ? bg : fg) : solid;
      out[x] = 0xFF000000u | (op(p, s, out[x] & 0xFFFFFF) & 0xFFFFFF);
    }
  }
}

}  // namespace

uint32_t ApplyRop3(uint32_t rop, uint32_t p, uint32_t s, uint32_t d) {
  const uint8_t index = Rop3Index(rop);
  uint32_t r = 0;
  for (int i = 0; i < 8; ++i)
    if (index >> i & 1) r |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
  return r & 0xFFFFFF;
}

void DecodeBlitRowRgb(const TBlitSource& src, const TBlitState& state, int32_t sy, uint8_t* rgb) {
  if (src.width <= 0 || sy < 0 || sy >= src.height) return;
  uint32_t table[256];
  SourceTable(src, state, table);
  const uint8_t* row = SourceRow(src, sy);
  const int bpp = src.bitsPerPixel;
  for (int32_t x = 0; x < src.width; ++x) {
    const uint32_t v = RawPixel(row, x, bpp);
    const uint32_t c = bpp <= 8 ? table[v] : DirectColour(v, bpp);
    rgb[3 * x] = uint8_t(c >> 16);
    rgb[3 * x + 1] = uint8_t(c >> 8);
    rgb[3 * x + 2] = uint8_t(c);
  }
}

void StretchBlitPixels(const TBlitTarget& dst, int32_t x, int32_t y, int32_t cx, int32_t cy,
                       const TBlitSource& src, uint32_t rop, TStretchMode mode, const TBlitState& st) {
  if (!dst.pixels || !src.pixels || cx == 0 || cy == 0 || src.width <= 0 || src.height <= 0) return;
  if (src.bitsPerPixel != 1 && src.bitsPerPixel != 4 && src.bitsPerPixel != 8 && src.bitsPerPixel != 16 &&
      src.bitsPerPixel != 24 && src.bitsPerPixel != 32)
    return;
  if (std::abs(int64_t(src.stride)) * 8 < int64_t(src.width) * src.bitsPerPixel) return;
  // The destination rectangle [left, left + w) x [top, top + h).
  const bool mirrorX = cx < 0, mirrorY = cy < 0;
  const int64_t w = mirrorX ? -int64_t(cx) : cx, h = mirrorY ? -int64_t(cy) : cy;
  const int64_t left = mirrorX ? int64_t(x) + cx + 1 : x, top = mirrorY ? int64_t(y) + cy + 1 : y;
  const int64_t x0 = std::max<int64_t>({left, 0, st.clipLeft});
  const int64_t x1 = std::min<int64_t>({left + w, dst.width, st.clipRight});
  const int64_t y0 = std::max<int64_t>({top, 0, st.clipTop});
  const int64_t y1 = std::min<int64_t>({top + h, dst.height, st.clipBottom});
  if (x0 >= x1 || y0 >= y1) return;
  // Only the visible cells are mapped, so a huge rectangle costs what shows.
  const bool andMode = mode == TStretchMode::And;
  std::vector<int32_t> colLo(std::size_t(x1 - x0)), colHi(colLo.size()), rowLo(std::size_t(y1 - y0)),
      rowHi(rowLo.size());
  MapAxis(x0, x1, left, w, mirrorX, src.width, andMode, colLo, colHi);
  MapAxis(y0, y1, top, h, mirrorY, src.height, andMode, rowLo, rowHi);
  uint32_t table[256];
  SourceTable(src, st, table);
  const int32_t L = int32_t(x0), T = int32_t(y0);
  const int32_t X0 = int32_t(x0), X1 = int32_t(x1), Y0 = int32_t(y0), Y1 = int32_t(y1);
  const uint8_t index = Rop3Index(rop);
  auto run = [&](auto op) {
    BlitRows(dst, X0, X1, Y0, Y1, colLo, colHi, rowLo, rowHi, L, T, andMode, src, table, st, op);
  };
  switch (index) {
    case 0xCC: run([](uint32_t, uint32_t s, uint32_t) { return s; }); break;
    case 0x88: run([](uint32_t, uint32_t s, uint32_t d) { return s & d; }); break;
    case 0xEE: run([](uint32_t, uint32_t s, uint32_t d) { return s | d; }); break;
    case 0xE2: run([](uint32_t p, uint32_t s, uint32_t d) { return ((d ^ p) & s) ^ d; }); break;
    default: run([rop](uint32_t p, uint32_t s, uint32_t d) { return ApplyRop3(rop, p, s, d); }); break;
  }
}

}  // namespace kv
