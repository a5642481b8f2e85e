// The colour of a pixel of a decoded image page, for the image readers'
// tests.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/image_files.h"

namespace kvtest {

// The colour of pixel (x, y from the top) as 0xRRGGBB: the page's rows
// are stored bottom up, 1, 4 and 8 bits through the palette, 24 bits as
// blue, green, red.
inline uint32_t PageColour(const kv::TImagePage& p, int x, int yTop) {
  const std::size_t stride = std::size_t((p.width * p.bitsPerPixel + 31) / 32) * 4;
  const uint8_t* row = p.bits.data() + stride * std::size_t(p.height - 1 - yTop);
  if (p.bitsPerPixel == 24)
    return uint32_t(row[x * 3 + 2]) << 16 | uint32_t(row[x * 3 + 1]) << 8 | row[x * 3];
  uint32_t index = 0;
  if (p.bitsPerPixel == 8) index = row[x];
  if (p.bitsPerPixel == 4) index = x & 1 ? row[x / 2] & 15 : row[x / 2] >> 4;
  if (p.bitsPerPixel == 1) index = (row[x / 8] >> (7 - x % 8)) & 1;
  return p.palette.at(index) & 0xFFFFFF;
}

}  // namespace kvtest
