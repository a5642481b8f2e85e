// The raster image list: images delivered by HP RTL data and image files.
// Display-list record 33 holds the handle of a TRasterImage node.
#pragma once

#include <cstdint>
#include <vector>

#include "interpreter/handle_store.h"

namespace kv {

struct TRasterImage {
  uint32_t rop = 0x00CC0020;
  uint8_t rtlRop = 204;
  int32_t bitsPerPixel = 1;
  int32_t width = 0, height = 0;  // pixels
  int32_t left = 0, bottom = 0, right = 0, top = 0;
  int32_t page = 1;
  std::vector<uint8_t> header;
  std::vector<uint8_t> bits;
};

using TRasterStore = THandleStore<TRasterImage>;

}  // namespace kv
