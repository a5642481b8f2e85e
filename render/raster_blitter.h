// The raster blitter of a render context: every raster image node of the
// page stretched into its world rectangle on the current device, mirrored
// with the view, cropped to the window, made grey for black-and-white
// output and combined with the destination by its ternary raster operation
// (render/raster_blocks.cpp).
#pragma once

#include <cstdint>

namespace kv {

class TDevice;
class TRenderContext;
struct TRasterImage;
struct TRasterStyle;

class TRasterBlitter {
 public:
  explicit TRasterBlitter(TRenderContext& ctx) : ctx_(ctx) {}
  TRasterBlitter(const TRasterBlitter&) = delete;
  TRasterBlitter& operator=(const TRasterBlitter&) = delete;

  // Stretches one raster node of the drawing into its world rectangle on
  // the current device.
  void DrawRasterBlock(uint32_t image);
  // The same for an image outside the drawing's raster list.
  void DrawRasterBlock(const TRasterImage& node);
  // A raster node on the current device's canvas, in the device's style.
  void DrawRasterOnCanvas(const TRasterImage& node, const TRasterStyle& style);
  // Draws the raster nodes of the current page (before the vectors, when
  // images are turned down).
  void DrawRasterLayer();

 private:
  TRenderContext& ctx_;
};

}  // namespace kv
