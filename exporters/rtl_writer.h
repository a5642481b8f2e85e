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

// Appends an HPGL/2 text block with the bitmap as HP RTL raster. Returns 0,
// or 1 when a row buffer could not be allocated.
int WriteBitmapAsRtl(int32_t x, int32_t y, int32_t width, int32_t height, const TBitmap& b, uint32_t rop,
                     const TRtlPlotSize& plot, std::string& out);
// The same block for the plot output.
int PlotBitmapAsRtl(int32_t width, int32_t height, const TBitmap& b, uint32_t rop, const TRtlPlotSize& plot,
                    std::string& out);

}  // namespace kv
