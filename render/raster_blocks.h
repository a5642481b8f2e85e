// The imaging steps of the raster blocks: grey conversion, red and blue
// exchange, mirroring, cutting, the reduction of one-bit and grey pictures
// to grey levels, and the crop of a picture to the visible part of the
// window. The raster blitter (render/raster_blitter.h) strings them
// together per device (render/raster_blocks.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "hpgl/rtl/raster_images.h"
#include "platform/rop3.h"

namespace kv {

// A device rectangle; sorted ones have left <= right and top <= bottom.
struct TDevRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// The picture as 8-bit grey levels with a grey palette (entry i = i, i, i),
// by the luminance 0.299 R + 0.587 G + 0.114 B. A 1-bit picture stays 1 bit
// with its two colours made grey. False when the picture cannot be read.
bool GrayImage(TBitmap& b);
// Exchanges red and blue in every pixel of a 24-bit picture.
void SwapRedBlue(TBitmap& b);
// Mirrors the picture left to right and/or top to bottom.
bool MirrorBitmap(TBitmap& b, bool horizontal, bool vertical);
// The node as a picture that stands upright on the drawing (its y axis
// up): row 0 its upper edge, column 0 its left one. A node's own bitmap
// (RasterImageToBitmap) has row 0 at its `top` edge and column 0 at its
// `left` one, wherever those lie: an image page runs from `bottom`, its
// upper edge, down to `top`. Every device that places a node's picture by
// its lower-left corner and size takes it from here. False on failure.
bool UprightRasterBitmap(const TRasterImage& node, const TBlackPenColours& bp, TBitmap& out);
// Keeps the pixels [x0, x1) x [y0, y1); false when that is empty or outside.
bool CutRectImage(TBitmap& b, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
// Reduces a 1-bit or 8-bit picture to width x height pixels of 8-bit grey
// levels: each pixel is the mean of the source pixels under it (a 1-bit
// source counts its set bits as 255). The palette runs from the source's
// first colour (level 0) to its last (level 255), so a black-on-white
// picture turns grey where lines thin out. False when it cannot be made.
bool ReduceToGreyLevels(const TBitmap& b, int32_t width, int32_t height, TBitmap& out);
bool ReduceToGreyLevels(const TRasterRows& b, int32_t width, int32_t height, TBitmap& out);

// The part of r inside the window [0, winRight] x [0, winBottom]. Returns
// false when r lies outside the window or wholly inside it (nothing to cut).
bool VisibleRectPart(const TDevRect& r, int32_t winRight, int32_t winBottom, TDevRect& visible);
// Cuts the picture to the whole pixels that cover the part of r the window
// shows, and makes r their span (which may pass the window's edge by less
// than a pixel of the picture). Nothing changes when nothing needs cutting
// or the visible part is less than 2 pixels wide or high.
void CropImageToWindow(TDevRect& r, TBitmap& b, int32_t winRight, int32_t winBottom);
// The same cut in two steps, for a picture read in place: the source
// pixels [x0, x1) x [y0, y1) to keep of a width x height picture (false
// when nothing is to be cut), then r for the kept pixels.
struct TCropSpan {
  int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  double fx = 1, fy = 1;  // source pixels per device pixel
};
bool CropSpan(const TDevRect& r, int32_t width, int32_t height, int32_t winRight, int32_t winBottom,
              TCropSpan& span);
void CropRectTo(TDevRect& r, const TCropSpan& span, int32_t keptWidth, int32_t keptHeight);

// The grey copies of the colour pictures (rows over 8 bits) of a page
// drawn in bands: each is greyed on the first play that draws it (the play
// that measures the page) and kept for its bands, instead of once for every
// play. Keyed by the rows read in place, which stay put while the page is
// drawn.
struct TRasterGreyCache {
  struct TEntry {
    const uint8_t* top = nullptr;
    std::ptrdiff_t step = 0;
    int32_t width = 0, height = 0, bitsPerPixel = 0;
    TBitmap grey;
  };
  std::deque<TEntry> entries;  // stays put as it grows
  // The grey copy of these rows, made on first use; nullptr when it cannot
  // be made.
  const TBitmap* GreyOf(const TRasterRows& rows);
};

// The blitter's view of a bitmap, and of rows read in place.
TBlitSource BlitSourceOf(const TBitmap& b, bool monochrome = false);
TBlitSource BlitSourceOf(const TRasterRows& rows);
// A bitmap's rows (its palette copied).
TRasterRows RowsOf(const TBitmap& b);

}  // namespace kv
