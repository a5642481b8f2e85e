// Helpers of the raster tests: interpreting bytes, walking the raster
// image list and reading nodes back in raster order.
#pragma once

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "hpgl/interpret.h"
#include "hpgl/rtl/hprtl.h"
#include "hpgl/rtl/raster_images.h"
#include "hpgl/rtl/raster_rows.h"
#include "model/drawing.h"

namespace kv::test {

inline std::unique_ptr<TDrawing> Interpret(const std::string& bytes) {
  auto d = std::make_unique<TDrawing>();
  TMemorySource src(std::string_view{bytes});
  InterpretDrawing(*d, src);
  return d;
}

inline std::vector<TRasterImage> Nodes(const TDrawing& d) {
  std::vector<TRasterImage> out;
  uint32_t cursor = 0;
  TRasterImage n;
  while (NextRasterImage(d, cursor, n)) out.push_back(n);
  return out;
}

// Records of one opcode in the whole stream.
inline int CountRecords(const TDrawing& d, uint8_t wanted) {
  TDisplayListReader r = TDisplayListReader::AtPage(d.dl, 1);
  int n = 0;
  for (uint8_t op = r.NextOpcode(); op != opEnd && !r.Failed(); op = r.NextOpcode()) {
    if (op == opEndOfPage) continue;
    n += op == wanted;
    if (!SkipRecord(r, op)) break;
  }
  return n;
}

// A picture as colours (TColor), row by row.
struct TGrid {
  int32_t width = 0, height = 0;
  std::vector<uint32_t> px;
  uint32_t At(int32_t x, int32_t y) const { return px[std::size_t(y) * width + x]; }
  bool operator==(const TGrid&) const = default;
};

inline uint32_t BitmapColour(const TBitmap& b, int32_t x, int32_t y) {
  const uint8_t* row = b.Row(y);
  switch (b.bitsPerPixel) {
    case 1: return b.palette[(row[x >> 3] >> (7 - (x & 7))) & 1];
    case 4: return b.palette[(x & 1) ? row[x >> 1] & 15 : row[x >> 1] >> 4];
    case 8: return b.palette[row[x]];
    case 24: return PackRgb(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
    case 32: return PackRgb(row[4 * x + 2], row[4 * x + 1], row[4 * x]);
    default: return 0xDEADBEEF;
  }
}

inline TGrid BitmapGrid(const TBitmap& b) {
  TGrid g{b.width, b.height, {}};
  for (int32_t y = 0; y < b.height; ++y)
    for (int32_t x = 0; x < b.width; ++x) g.px.push_back(BitmapColour(b, x, y));
  return g;
}

inline std::string Esc(std::string_view s) { return std::string(1, '\x1b').append(s); }

// One-bit rows (1 is black) as a picture.
inline TGrid Expected(const std::vector<std::vector<uint8_t>>& rows, int w) {
  TGrid g{w, int32_t(rows.size()), {}};
  for (const auto& r : rows)
    for (int x = 0; x < w; ++x)
      g.px.push_back((r[std::size_t(x / 8)] >> (7 - x % 8)) & 1 ? 0x000000 : 0xFFFFFF);
  return g;
}

// The node's picture in raster order (row 0 is the first row sent), undoing
// the turn the raster orientation gave it: at 90 the page is turned a
// quarter to the left (its first row on the left, its first column at the
// bottom), at 180 a half turn (first row at the bottom, first column on the
// right). Either is a turn, so no mirror image reads back as the page.
inline TGrid RasterGrid(const TRasterImage& node, int orientation) {
  TBitmap b;
  if (!RasterImageToBitmap(node, TBlackPenColours{}, b)) return {};
  TGrid g;
  if (orientation == 180) {
    g.width = b.width;
    g.height = b.height;
    for (int32_t r = 0; r < g.height; ++r)
      for (int32_t c = 0; c < g.width; ++c)
        g.px.push_back(BitmapColour(b, g.width - 1 - c, g.height - 1 - r));
  } else {
    g.width = b.height;
    g.height = b.width;
    for (int32_t r = 0; r < g.height; ++r)
      for (int32_t c = 0; c < g.width; ++c) g.px.push_back(BitmapColour(b, r, g.width - 1 - c));
  }
  return g;
}

// A bitmap of random pixels (and a random palette at 8 bits and less).
inline TBitmap RandomBitmap(int w, int h, int bpp, unsigned seed) {
  std::mt19937 rng(seed);
  TBitmap b;
  b.Allocate(w, h, bpp);
  for (uint8_t& p : b.pixels) p = uint8_t(rng());
  if (bpp == 32)  // the fourth byte is not colour
    for (std::size_t i = 3; i < b.pixels.size(); i += 4) b.pixels[i] = 0;
  if (bpp <= 8)
    for (int i = 0; i < (1 << bpp); ++i) b.palette.push_back(rng() & 0xFFFFFF);
  return b;
}

}  // namespace kv::test
