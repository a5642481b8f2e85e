// The raster image list: images delivered by HP RTL data and image files.
// Display-list record 33 holds the 32-bit handle of a TRasterImage node.
#pragma once

#include <cstdint>
#include <vector>

#include "model/handle_store.h"
#include "platform/memory_budget.h"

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

// The bytes a node holds, as its drawing's raster budget counts them.
inline uint64_t RasterNodeBytes(const TRasterImage& n) {
  return sizeof(TRasterImage) + n.bits.capacity() + 4 * uint64_t(n.header.colors.capacity());
}

// The raster image list: a handle store that charges every node it keeps
// to the drawing's raster budget (see platform/memory_budget.h) and gives
// the bytes back when nodes are freed. Whoever makes a node takes its
// memory from Budget() before allocating it, and gives that hold back once
// the node is added.
class TRasterStore : private THandleStore<TRasterImage> {
  using Base = THandleStore<TRasterImage>;

 public:
  using Base::Count;
  using Base::Find;
  using Base::Mark;
  using Base::operator[];
  using Base::Reserve;
  using Base::Valid;

  uint32_t Add(TRasterImage node) {
    const uint64_t n = RasterNodeBytes(node);
    budget_.Charge(n);
    nodeBytes_ += n;
    return Base::Add(std::move(node));
  }
  void Free(uint32_t h) {
    if (const TRasterImage* n = Find(h)) Uncharge(RasterNodeBytes(*n));
    Base::Free(h);
  }
  void FreeAll() {
    Uncharge(nodeBytes_);
    Base::FreeAll();
  }
  TMemoryBudget& Budget() { return budget_; }
  const TMemoryBudget& Budget() const { return budget_; }
  // The bytes of the images held.
  uint64_t NodeBytes() const { return nodeBytes_; }

 private:
  void Uncharge(uint64_t n) {
    budget_.Give(n);
    nodeBytes_ -= n < nodeBytes_ ? n : nodeBytes_;
  }

  TMemoryBudget budget_;
  uint64_t nodeBytes_ = 0;
};

}  // namespace kv
