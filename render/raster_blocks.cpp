// Raster blocks on the window and the bitmap device: a node of the raster image list is
// stretched into its world rectangle, mirrored with the view, greyed for
// black-and-white display or output, and combined with the picture by its
// ternary raster operation (the brush of the operations that use one is
// the image's colour, or the ink in black and white).
#include <algorithm>

#include "interpreter/numeric.h"
#include "interpreter/raster_images.h"
#include "render/devices.h"
#include "render/drawing_window.h"

namespace kv {

namespace {

constexpr uint32_t kRopSrcPaint = 0x00EE0086;

uint32_t Grey(uint32_t c) {
  const uint32_t r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
  const uint32_t v = (r * 30 + g * 59 + b * 11 + 50) / 100;
  return v | v << 8 | v << 16;
}

// Grey levels in place of colours: through the palette, or per pixel.
void GreyBitmap(TBitmap& b) {
  for (uint32_t& c : b.palette) c = Grey(c);
  if (b.bitsPerPixel != 24 && b.bitsPerPixel != 32) return;
  const int n = b.bitsPerPixel / 8;
  for (int32_t y = 0; y < b.height; ++y) {
    uint8_t* row = b.Row(y);
    for (int32_t x = 0; x < b.width; ++x) {
      uint8_t* q = row + std::size_t(x) * n;
      const uint32_t v = Grey(uint32_t(q[2]) | uint32_t(q[1]) << 8 | uint32_t(q[0]) << 16) & 0xFF;
      q[0] = q[1] = q[2] = uint8_t(v);
    }
  }
}

}  // namespace

void TKorvane2Form::DrawRasterBlock(uint32_t handle) {
  const TRasterImage* node = drawing_.rasters.Find(handle);
  if (!node) return;
  const int32_t x0 = std::min(node->left, node->right), x1 = std::max(node->left, node->right);
  const int32_t y0 = std::min(node->bottom, node->top), y1 = std::max(node->bottom, node->top);
  if (x1 < view.X0 || x0 > view.X1 || y1 < view.Y0 || y0 > view.Y1) return;
  // The window and the bitmap; the metafiles, printers, plotters and the
  // writers draw raster blocks with their own records and output.
  const TOutputDevice d = OutputState().Device;
  if (d != odScreen && d != odBitmap) return;
  TDeviceContext* dc = Canvas();
  if (!dc) return;
  const bool window = d == odScreen || (d == odBitmap && OutputState().BitmapIsWindowPicture);
  // Black and white: the display setting on the window, the monochrome
  // devices, and the output setting elsewhere.
  bool mono, grey;
  if (window) {
    mono = grey = settings_.BlackPenDisplay;
  } else {
    mono = RenderOptions().BitmapColorDepth == 1;
    grey = mono || settings_.BlackPenOutput;
  }
  int32_t ax, ay, bx, by;
  WorldToDevice(node->left, node->bottom, ax, ay);
  WorldToDevice(node->right, node->top, bx, by);
  if (ax == bx || ay == by) return;
  uint32_t rop = node->rop;
  // A black-on-white image keeps showing on black paper: its ink is added.
  if (mono && paperColor == kBlack && node->bitsPerPixel == 1 && rop == kRopSrcAnd) rop = kRopSrcPaint;
  // The brush of the operations that use one: the foreground colour of a
  // two-colour image; images of more colours meet the plotter's default
  // texture, solid black (their `colour` is a palette entry, often white,
  // which would turn "texture or source" into a white block).
  uint32_t brush = 0;
  if (rop != kRopSrcCopy)
    brush = mono ? inkColor : node->bitsPerPixel == 1 ? node->colour & 0xFFFFFF : kBlack;

  TBlackPenColours bp;
  bp.on = mono;
  bp.ink = inkColor;
  bp.paper = paperColor;
  TBitmap bmp;
  if (!RasterImageToBitmap(*node, bp, bmp)) return;  // an image that cannot be read is skipped
  if (grey && bmp.bitsPerPixel > 1) GreyBitmap(bmp);
  TDcImage img;
  img.width = bmp.width;
  img.height = bmp.height;
  img.bitsPerPixel = bmp.bitsPerPixel;
  img.stride = bmp.Stride();
  img.rows = bmp.pixels.data();
  img.palette = bmp.palette.data();
  img.paletteSize = int32_t(bmp.palette.size());
  // The rectangle sorted; a corner order against the device's axes
  // mirrors the image (a mirrored view, a rotated drawing).
  const bool mirrorX = ax > bx, mirrorY = ay < by;
  int32_t left = std::min(ax, bx), right = std::max(ax, bx);
  int32_t top = std::min(ay, by), bottom = std::max(ay, by);
  if (window) {
    // The window's copy covers the last column and row of the rectangle.
    ++right;
    ++bottom;
  }
  const int32_t w = right - left, h = bottom - top;
  const bool smooth =
      window && (bmp.bitsPerPixel == 1 || grey) && (w > 50 || h > 50) && (w < bmp.width || h < bmp.height);
  dc->StretchBlt(left, top, right, bottom, mirrorX, mirrorY, img, rop, brush, smooth);
}

void TKorvane2Form::DrawRasterLayer() {
  const TOutputDevice d = OutputState().Device;
  if (IsPlotter(d) && RenderOptions().HpglLevel < 3) return;
  const TRasterStore& list = drawing_.rasters;
  const int32_t page = std::max(drawing_.dl.CurrentPage, 1);
  for (uint32_t h = 1; h <= list.Mark(); ++h) {
    const TRasterImage* node = list.Find(h);
    if (node && node->page == page) DrawRasterBlock(h);
  }
}

}  // namespace kv
