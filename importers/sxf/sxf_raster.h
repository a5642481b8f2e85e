// SXF raster placements: image files placed by compound figures, written
// as HP RTL raster blocks into the walker's HPGL/2.
#pragma once

#include <cstdint>
#include <string>

#include "hpgl/rtl/raster_images.h"

namespace kv {

// The image file a raster figure names: the base name after the
// "$$RASTER$$" prefix, in folder; "" when there is none or it is not a
// regular file.
std::string SxfRasterFile(const std::string& folder, const char* figureName);

// Places the image file with its corner at (x0, y0) mm, turned by angle
// degrees, width by height mm; nothing when the file cannot be read.
void DrawSxfRaster(const std::string& file, double x0, double y0, double angle, double width, double height,
                   std::string& out);

// One RTL raster block of the bitmap; positions and sizes in plotter units.
void WriteSxfRasterRtl(int32_t x, int32_t y2, int32_t destWidth, const TBitmap& bitmap, uint32_t rop,
                       int32_t pixelHeight, int32_t pixelWidth, int32_t destHeight, std::string& out);

// The bitmap at another size: nearest pixels for 1 bit, else bilinear in
// 24 bits. False when the size cannot be had.
bool ResizeSxfBitmap(const TBitmap& in, int32_t width, int32_t height, TBitmap& out);

// The bitmap turned counter-clockwise by any angle onto white, in the
// smallest upright box; a palette without white turns in 24 bits.
bool TurnSxfBitmap(const TBitmap& in, double degrees, TBitmap& out);

}  // namespace kv
