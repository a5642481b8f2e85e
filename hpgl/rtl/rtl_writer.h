// HP RTL writers: a bitmap as an HP RTL raster block inside HPGL/2 text,
// for drawings written as HPGL/2 and for the plot output.
#pragma once

#include <cstdint>
#include <string>

#include "hpgl/rtl/raster_images.h"

namespace kv {

// Plot size used by the writers: the bitmap is turned when the length is
// not smaller than the width.
struct TRtlPlotSize {
  int32_t length = 0, width = 0;
};

// One raster block as the writers send it.
struct TRtlBlock {
  int32_t wd = 0, hd = 0;          // destination size in decipoints (ESC*t, always written)
  bool oneToOne = false;           // ESC*r1A, else ESC*r3A (scaled)
  int32_t logicalOperation = 168;  // ESC*l<n>O
  // The black-and-white rule: a two-colour 1-bit picture whose entry 1 is
  // black (unless the operation is source AND), or whose entry 0 is black
  // under plain source copy, is sent inverted with its entries swapped.
  bool sourceAnd = false, plainCopy = true;
  bool packBits = true;  // ESC*b2M with PackBits rows, else ESC*b0M and rows as they are
};
constexpr int kRtlNoPaletteEntries = 2;
// Appends ESC%1A ... ESC*rC ESC%0B of the bitmap as it is sent (already
// turned). Returns 0; 1 when a row buffer could not be allocated; or
// kRtlNoPaletteEntries when a palette picture has no entries: then the
// block is closed with ESC%0B before any row, and the caller places the pen.
int AppendRtlBlock(const TBitmap& sent, const TRtlBlock& block, std::string& out);

// Appends an HPGL/2 text block with the bitmap as HP RTL raster. Returns 0,
// or 1 when a row buffer could not be allocated.
int WriteBitmapAsRtl(int32_t x, int32_t y, int32_t width, int32_t height, const TBitmap& b, uint32_t rop,
                     const TRtlPlotSize& plot, std::string& out);
// The same block for the plot output.
int PlotBitmapAsRtl(int32_t width, int32_t height, const TBitmap& b, uint32_t rop, const TRtlPlotSize& plot,
                    std::string& out);

}  // namespace kv
