// The raster image list: images delivered by HP RTL data and image files.
// Display-list record 33 holds the 32-bit handle of a TRasterImage node.
#pragma once

#include <cstdint>
#include <vector>

#include "model/handle_store.h"

namespace kv {

// The 40-byte header of a device-independent bitmap, little-endian on disk
// and in packed blocks.
struct TDibHeader {
  uint32_t biSize = 40;
  int32_t biWidth = 0;
  int32_t biHeight = 0;  // positive: the first row in memory is the bottom one
  uint16_t biPlanes = 1;
  uint16_t biBitCount = 1;
  uint32_t biCompression = 0;
  uint32_t biSizeImage = 0;
  int32_t biXPelsPerMeter = 0;
  int32_t biYPelsPerMeter = 0;
  uint32_t biClrUsed = 0;
  uint32_t biClrImportant = 0;
};

// A header block: the header and its colour table. Table entries are
// RGBQUAD values (blue in the low byte).
struct TDibHeaderBlock {
  TDibHeader h;
  std::vector<uint32_t> colors;
};

struct TRasterImage {
  int32_t left = 0, bottom = 0, right = 0, top = 0;  // plotter units
  int32_t xExtent = 0, yExtent = 0;
  TDibHeaderBlock header;
  uint32_t rop = 0x00CC0020;  // raster operation used to draw the image
  uint8_t rtlRop = 252;       // the PCL logical operation when it was made
  int16_t bitsPerPixel = 1;   // 1, 4, 8 or 24
  std::vector<uint8_t> bits;  // DIB rows, bottom-up, padded to 32 bits
  int16_t page = 1;
  uint32_t colour = 0;  // TColor of the set pixels of a two-colour image
  // The raster foreground colour (TColor) the image was made with, -1 when
  // none was set: the texture that brush-using raster operations draw.
  int32_t foreground = -1;
};

using TRasterStore = THandleStore<TRasterImage>;

}  // namespace kv
