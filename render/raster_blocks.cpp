// Raster blocks on the devices: every raster image node is stretched into
// its world rectangle, mirrored with the view, cropped to the window, made
// grey for black-and-white output and combined with the destination by its
// ternary raster operation (the device context's StretchBlt). The
// context's raster blitter (render/raster_blitter.h) strings the steps of
// render/raster_blocks.h together per device.
#include "render/raster_blocks.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "model/numeric.h"
#include "render/devices.h"
#include "render/raster_blitter.h"
#include "render/render_context.h"

namespace kv {

namespace {

int BytesPerPixelOf(int bpp) { return bpp == 15 ? 2 : bpp / 8; }

uint8_t Luminance(uint32_t r, uint32_t g, uint32_t b) {
  return uint8_t((299 * r + 587 * g + 114 * b + 500) / 1000);
}

// Colour 0x00BBGGRR to its grey value.
uint8_t GreyOf(uint32_t c) { return Luminance(c & 0xFF, c >> 8 & 0xFF, c >> 16 & 0xFF); }

// Each colour of a palette as its grey.
void GreyPalette(std::vector<uint32_t>& palette) {
  for (uint32_t& c : palette) {
    const uint32_t g = GreyOf(c);
    c = g | g << 8 | g << 16;
  }
}

bool Readable(const TBitmap& b) {
  return b.width > 0 && b.height > 0 && b.pixels.size() >= std::size_t(b.Stride()) * std::size_t(b.height);
}

std::vector<uint32_t> GreyRamp() {
  std::vector<uint32_t> p(256);
  for (uint32_t i = 0; i < 256; ++i) p[i] = i | i << 8 | i << 16;
  return p;
}

}  // namespace

TBlitSource BlitSourceOf(const TBitmap& b, bool monochrome) {
  TBlitSource s;
  s.width = b.width;
  s.height = b.height;
  s.bitsPerPixel = b.bitsPerPixel == 15 ? 16 : b.bitsPerPixel;
  s.stride = b.Stride();
  s.pixels = b.pixels.empty() ? nullptr : b.pixels.data();
  s.palette = b.palette.empty() ? nullptr : b.palette.data();
  s.paletteSize = int32_t(b.palette.size());
  s.monochrome = monochrome;
  return s;
}

TBlitSource BlitSourceOf(const TRasterRows& rows) {
  TBlitSource s;
  s.width = rows.width;
  s.height = rows.height;
  s.bitsPerPixel = rows.bitsPerPixel == 15 ? 16 : rows.bitsPerPixel;
  s.stride = rows.step;
  s.pixels = rows.top;
  s.palette = rows.palette.empty() ? nullptr : rows.palette.data();
  s.paletteSize = int32_t(rows.palette.size());
  return s;
}

TRasterRows RowsOf(const TBitmap& b) {
  TRasterRows rows;
  if (!Readable(b)) return rows;
  rows.width = b.width;
  rows.height = b.height;
  rows.bitsPerPixel = b.bitsPerPixel;
  rows.top = b.pixels.data();
  rows.step = b.Stride();
  rows.palette = b.palette;
  return rows;
}

const TBitmap* TRasterGreyCache::GreyOf(const TRasterRows& rows) {
  for (const TEntry& e : entries)
    if (e.top == rows.top && e.step == rows.step && e.width == rows.width && e.height == rows.height &&
        e.bitsPerPixel == rows.bitsPerPixel)
      return &e.grey;
  TEntry e;
  if (!rows.Copy(0, 0, rows.width, rows.height, e.grey) || !GrayImage(e.grey)) return nullptr;
  e.top = rows.top;
  e.step = rows.step;
  e.width = rows.width;
  e.height = rows.height;
  e.bitsPerPixel = rows.bitsPerPixel;
  entries.push_back(std::move(e));
  return &entries.back().grey;
}

bool GrayImage(TBitmap& b) {
  if (!Readable(b)) return false;
  if (b.bitsPerPixel == 1) {
    GreyPalette(b.palette);
    return true;
  }
  TBitmap out;
  if (!out.Allocate(b.width, b.height, 8)) return false;
  if (b.bitsPerPixel == 4 || b.bitsPerPixel == 8) {
    // An indexed picture: the grey of each palette entry once, then one
    // look-up a pixel (entries past the palette are black).
    std::array<uint8_t, 256> grey{};
    const std::size_t n = std::min<std::size_t>(b.palette.size(), std::size_t(1) << b.bitsPerPixel);
    for (std::size_t i = 0; i < n; ++i) grey[i] = GreyOf(b.palette[i]);
    for (int32_t y = 0; y < b.height; ++y) {
      const uint8_t* r = b.Row(y);
      uint8_t* o = out.Row(y);
      if (b.bitsPerPixel == 8) {
        for (int32_t x = 0; x < b.width; ++x) o[x] = grey[r[x]];
      } else {
        for (int32_t x = 0; x < b.width; ++x) o[x] = grey[(x & 1) ? r[x >> 1] & 0x0F : r[x >> 1] >> 4];
      }
    }
    out.palette = GreyRamp();
    b = std::move(out);
    return true;
  }
  const TBlitSource src = BlitSourceOf(b);
  std::vector<uint8_t> rgb(std::size_t(b.width) * 3);
  for (int32_t y = 0; y < b.height; ++y) {
    DecodeBlitRowRgb(src, TBlitState{}, y, rgb.data());
    uint8_t* o = out.Row(y);
    for (int32_t x = 0; x < b.width; ++x) o[x] = Luminance(rgb[3 * x], rgb[3 * x + 1], rgb[3 * x + 2]);
  }
  out.palette = GreyRamp();
  b = std::move(out);
  return true;
}

void SwapRedBlue(TBitmap& b) {
  if (b.bitsPerPixel != 24 || !Readable(b)) return;
  for (int32_t y = 0; y < b.height; ++y) {
    uint8_t* r = b.Row(y);
    for (int32_t x = 0; x < b.width; ++x) std::swap(r[3 * x], r[3 * x + 2]);
  }
}

bool MirrorBitmap(TBitmap& b, bool horizontal, bool vertical) {
  if (!Readable(b)) return false;
  const std::size_t stride = std::size_t(b.Stride());
  if (vertical)
    for (int32_t a = 0, z = b.height - 1; a < z; ++a, --z)
      std::swap_ranges(b.Row(a), b.Row(a) + stride, b.Row(z));
  if (horizontal && b.bitsPerPixel == 1) {
    // Whole bytes reversed bit by bit, then shifted left over the padding.
    static const auto kReversed = [] {
      std::array<uint8_t, 256> t{};
      for (int i = 0; i < 256; ++i)
        for (int k = 0; k < 8; ++k)
          if (i >> k & 1) t[std::size_t(i)] = uint8_t(t[std::size_t(i)] | (0x80 >> k));
      return t;
    }();
    const int pad = int(stride * 8 - std::size_t(b.width));
    const int bytePad = pad / 8, bitPad = pad % 8;
    std::vector<uint8_t> tmp(stride + 1, 0);
    for (int32_t y = 0; y < b.height; ++y) {
      uint8_t* r = b.Row(y);
      for (std::size_t i = 0; i < stride; ++i) tmp[i] = kReversed[r[stride - 1 - i]];
      tmp[stride] = 0;
      for (std::size_t i = 0; i < stride; ++i) {
        const std::size_t j = i + std::size_t(bytePad);
        const uint32_t hi = j < stride ? tmp[j] : 0, lo = j + 1 <= stride ? tmp[j + 1] : 0;
        r[i] = uint8_t((hi << bitPad | lo >> (8 - bitPad)) & 0xFF);
      }
    }
  } else if (horizontal) {
    const int bpp = b.bitsPerPixel;
    for (int32_t y = 0; y < b.height; ++y) {
      uint8_t* r = b.Row(y);
      for (int32_t a = 0, z = b.width - 1; a < z; ++a, --z) {
        const uint32_t va = GetPackedPixel(r, a, bpp), vz = GetPackedPixel(r, z, bpp);
        SetPackedPixel(r, a, bpp, vz);
        SetPackedPixel(r, z, bpp, va);
      }
    }
  }
  return true;
}

bool UprightRasterBitmap(const TRasterImage& node, const TBlackPenColours& bp, TBitmap& out) {
  if (!RasterImageToBitmap(node, bp, out)) return false;
  const bool columns = node.right < node.left, rows = node.top < node.bottom;
  return !(columns || rows) || MirrorBitmap(out, columns, rows);
}

bool CutRectImage(TBitmap& b, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  if (!Readable(b)) return false;
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  x1 = std::min(x1, b.width);
  y1 = std::min(y1, b.height);
  if (x0 >= x1 || y0 >= y1) return false;
  TBitmap out;
  if (!out.Allocate(x1 - x0, y1 - y0, b.bitsPerPixel)) return false;
  const int bpp = b.bitsPerPixel;
  for (int32_t y = y0; y < y1; ++y) {
    const uint8_t* s = b.Row(y);
    uint8_t* d = out.Row(y - y0);
    if (bpp >= 8)
      std::memcpy(d, s + std::size_t(x0) * BytesPerPixelOf(bpp), std::size_t(x1 - x0) * BytesPerPixelOf(bpp));
    else
      for (int32_t x = x0; x < x1; ++x) SetPackedPixel(d, x - x0, bpp, GetPackedPixel(s, x, bpp));
  }
  out.palette = b.palette;
  b = std::move(out);
  return true;
}

bool ReduceToGreyLevels(const TBitmap& b, int32_t width, int32_t height, TBitmap& out) {
  return Readable(b) && ReduceToGreyLevels(RowsOf(b), width, height, out);
}

bool ReduceToGreyLevels(const TRasterRows& b, int32_t width, int32_t height, TBitmap& out) {
  if (!b.top || b.width <= 0 || b.height <= 0 || (b.bitsPerPixel != 1 && b.bitsPerPixel != 8) || width <= 0 ||
      height <= 0)
    return false;
  auto Row = [&b](int32_t y) { return b.top + std::ptrdiff_t(y) * b.step; };
  width = std::min(width, b.width);
  height = std::min(height, b.height);
  if (!out.Allocate(width, height, 8)) return false;
  // Box sums per destination column, one destination row at a time: every
  // source pixel is read once.
  std::vector<uint32_t> sums(static_cast<std::size_t>(width));
  std::vector<int32_t> colOf(static_cast<std::size_t>(b.width));
  std::vector<uint32_t> colCount(static_cast<std::size_t>(width), 0);
  for (int32_t x = 0; x < b.width; ++x) {
    colOf[std::size_t(x)] = int32_t(int64_t(x) * width / b.width);
    ++colCount[std::size_t(colOf[std::size_t(x)])];
  }
  const bool oneBit = b.bitsPerPixel == 1;
  int32_t sy = 0;
  for (int32_t y = 0; y < height; ++y) {
    const int32_t syEnd = int32_t(int64_t(y + 1) * b.height / height);
    std::fill(sums.begin(), sums.end(), 0);
    const int32_t rows = syEnd - sy;
    for (; sy < syEnd; ++sy) {
      const uint8_t* r = Row(sy);
      if (oneBit) {
        // A byte whose eight pixels fall on one column adds its bit count.
        for (int32_t x = 0; x < b.width; x += 8) {
          const uint8_t v = r[x >> 3];
          if (v == 0) continue;
          const int32_t last = std::min(x + 7, b.width - 1);
          if (last == x + 7 && colOf[std::size_t(x)] == colOf[std::size_t(last)]) {
            sums[std::size_t(colOf[std::size_t(x)])] += uint32_t(std::popcount(v)) * 255u;
          } else {
            for (int32_t k = x; k <= last; ++k)
              sums[std::size_t(colOf[std::size_t(k)])] += ((v >> (7 - (k & 7))) & 1) * 255u;
          }
        }
      } else
        for (int32_t x = 0; x < b.width; ++x) sums[std::size_t(colOf[std::size_t(x)])] += r[x];
    }
    uint8_t* o = out.Row(y);
    for (int32_t x = 0; x < width; ++x) {
      const uint32_t n = colCount[std::size_t(x)] * uint32_t(std::max(rows, 1));
      o[x] = uint8_t((sums[std::size_t(x)] + n / 2) / std::max(n, 1u));
    }
  }
  // Level 0 is the first colour, level 255 the last one.
  const std::size_t last = oneBit ? 1 : 255;
  const uint32_t e0 = b.palette.size() > 0 ? b.palette[0] : 0x000000;
  const uint32_t e1 = b.palette.size() > last ? b.palette[last] : 0xFFFFFF;
  out.palette.resize(256);
  for (int i = 0; i < 256; ++i) {
    uint32_t c = 0;
    for (int k = 0; k < 3; ++k) {
      const int a = int(e0 >> (8 * k) & 0xFF), z = int(e1 >> (8 * k) & 0xFF);
      c |= uint32_t(a - int(std::lround(i * double(a - z) / 255.0))) << (8 * k);
    }
    out.palette[std::size_t(i)] = c;
  }
  return true;
}

bool VisibleRectPart(const TDevRect& r, int32_t winRight, int32_t winBottom, TDevRect& v) {
  if (r.right < 0 || r.bottom < 0 || r.left > winRight || r.top > winBottom) return false;
  if (r.left >= 0 && r.top >= 0 && r.right <= winRight && r.bottom <= winBottom) return false;
  v.left = std::max(r.left, 0);
  v.top = std::max(r.top, 0);
  v.right = std::min(r.right, winRight);
  v.bottom = std::min(r.bottom, winBottom);
  return true;
}

bool CropSpan(const TDevRect& r, int32_t width, int32_t height, int32_t winRight, int32_t winBottom,
              TCropSpan& span) {
  TDevRect v;
  if (width <= 0 || height <= 0 || !VisibleRectPart(r, winRight, winBottom, v)) return false;
  if (v.right - v.left < 2 || v.bottom - v.top < 2) return false;
  span.fx = double(width) / std::max<int64_t>(int64_t(r.right) - r.left, 1);
  span.fy = double(height) / std::max<int64_t>(int64_t(r.bottom) - r.top, 1);
  // Whole source pixels that cover the visible part; the rectangle becomes
  // their span, so the cut picture stays where the whole one would be
  // (the device clips what passes the window's edge).
  span.x0 = int32_t(std::floor((double(v.left) - r.left) * span.fx));
  span.y0 = int32_t(std::floor((double(v.top) - r.top) * span.fy));
  span.x1 = std::max(int32_t(std::ceil((double(v.right) - r.left) * span.fx)), span.x0 + 1);
  span.y1 = std::max(int32_t(std::ceil((double(v.bottom) - r.top) * span.fy)), span.y0 + 1);
  return true;
}

void CropRectTo(TDevRect& r, const TCropSpan& span, int32_t keptWidth, int32_t keptHeight) {
  const TDevRect whole = r;
  r.left = whole.left + int32_t(std::lround(span.x0 / span.fx));
  r.right = whole.left + int32_t(std::lround(std::min(span.x1, span.x0 + keptWidth) / span.fx));
  r.top = whole.top + int32_t(std::lround(span.y0 / span.fy));
  r.bottom = whole.top + int32_t(std::lround(std::min(span.y1, span.y0 + keptHeight) / span.fy));
}

void CropImageToWindow(TDevRect& r, TBitmap& b, int32_t winRight, int32_t winBottom) {
  if (!Readable(b)) return;
  TCropSpan span;
  if (!CropSpan(r, b.width, b.height, winRight, winBottom, span)) return;
  if (!CutRectImage(b, span.x0, span.y0, span.x1, span.y1)) return;
  CropRectTo(r, span, b.width, b.height);
}

// ---- devices ----------------------------------------------------------------------------

namespace {

// The state one raster block is drawn with.
struct TBlockDraw {
  TDeviceContext* dc = nullptr;
  uint32_t rop = kRop3SrcCopy;
  bool grey = false;
  bool crop = false;           // the window and the metafiles cut to the window
  bool windowPicture = false;  // the screen and the double-buffered bitmap
  int32_t winRight = 0, winBottom = 0;
};

// Sorts the rectangle; corners given in the wrong order mirror the picture.
void SortWithMirror(TDevRect& r, bool& mirrorX, bool& mirrorY) {
  mirrorX = r.left > r.right;
  if (mirrorX) std::swap(r.left, r.right);
  mirrorY = r.top > r.bottom;
  if (mirrorY) std::swap(r.top, r.bottom);
}

// The world rectangle's corners on the device: (left, bottom) gives left and
// bottom, (right, top) gives right and top.
TDevRect CornersOnDevice(const TRenderContext& f, const TRasterImage& n, bool client) {
  TDevRect r;
  if (client) {
    int32_t x0 = n.left, y0 = n.bottom, x1 = n.right, y1 = n.top;
    f.WorldToClient(x0, y0);
    f.WorldToClient(x1, y1);
    r = {x0, y1, x1, y0};
  } else {
    int32_t x0, y0, x1, y1;
    f.WorldToDevice(n.left, n.bottom, x0, y0);
    f.WorldToDevice(n.right, n.top, x1, y1);
    r = {x0, y1, x1, y0};
  }
  return r;
}

// Picture drawn with StretchDraw: the whole picture into the rectangle.
void StretchDraw(const TBlockDraw& s, const TDevRect& r, const TBlitSource& b) {
  s.dc->StretchBlt(r.left, r.top, r.right - r.left, r.bottom - r.top, b, s.rop, TStretchMode::And);
}

// A picture made from a node (metafiles and printers).
void StretchImageToDevice(const TBlockDraw& s, TDevRect r, TBitmap& b) {
  bool mx, my;
  SortWithMirror(r, mx, my);
  if (s.grey) GrayImage(b);
  if (mx || my) MirrorBitmap(b, mx, my);
  if (s.crop) CropImageToWindow(r, b, s.winRight, s.winBottom);
  StretchDraw(s, r, BlitSourceOf(b));
}

// A picture made from the node's DIB copy (window and bitmap). The node's
// rows are read where they lie; a copy is made only of what must change
// (the part the window shows, a grey picture, a picture mirrored left to
// right), so a page far larger than the output costs what the output shows.
void StretchDibToCanvas(const TBlockDraw& s, TDevRect r, TRasterRows rows, TRasterGreyCache* greys) {
  bool mx, my;
  SortWithMirror(r, mx, my);
  if (my) {
    rows.top += std::ptrdiff_t(rows.height - 1) * rows.step;
    rows.step = -rows.step;
  }
  const bool grey = s.grey;
  TBitmap b;  // the copy, once one is made
  bool copied = false;
  if (mx) {
    if (!rows.Copy(0, 0, rows.width, rows.height, b)) return;
    copied = true;
    MirrorBitmap(b, true, false);
  }
  if (s.crop && copied) {
    CropImageToWindow(r, b, s.winRight, s.winBottom);
  } else if (TCropSpan span; s.crop && CropSpan(r, rows.width, rows.height, s.winRight, s.winBottom, span) &&
                             rows.Copy(span.x0, span.y0, span.x1, span.y1, b)) {
    copied = true;
    CropRectTo(r, span, b.width, b.height);
  }
  if (grey && rows.bitsPerPixel > 1) {
    if (!copied && !s.windowPicture && rows.bitsPerPixel <= 8) {
      // Indexed rows are read where they lie, through a grey palette: an
      // output drawn in bands does not copy the whole picture for each.
      GreyPalette(rows.palette);
    } else if (!copied && greys) {
      // A page drawn in bands greys its colour picture once.
      const TBitmap* grey = greys->GreyOf(rows);
      if (!grey) return;
      rows = RowsOf(*grey);
    } else {
      if (!copied && !rows.Copy(0, 0, rows.width, rows.height, b)) return;
      copied = true;
      GrayImage(b);
    }
  }
  TRasterRows src = copied ? RowsOf(b) : std::move(rows);
  if (!s.windowPicture) {
    StretchDraw(s, r, BlitSourceOf(src));
    return;
  }
  const int32_t w = r.right - r.left + 1, h = r.bottom - r.top + 1;
  const bool greyOr1Bit = grey || src.bitsPerPixel == 1;
  TBitmap reduced;
  if (greyOr1Bit && (w > 50 || h > 50) && (w < src.width || h < src.height)) {
    // A reduction on the window: thin lines become grey levels instead of
    // vanishing between the sampled pixels.
    if (ReduceToGreyLevels(src, w, h, reduced)) {
      src = RowsOf(reduced);
    } else if (grey && src.palette.size() >= 2) {
      src.palette.front() = 0x000000;
      src.palette.back() = 0xFFFFFF;
    }
  }
  s.dc->StretchBlt(r.left, r.top, w, h, BlitSourceOf(src), s.rop,
                   greyOr1Bit ? TStretchMode::Delete : TStretchMode::And);
}

}  // namespace

void TRasterBlitter::DrawRasterBlock(uint32_t image) {
  if (const TRasterImage* node = ctx_.drawing().rasters.Find(image)) DrawRasterBlock(*node);
}

void TRasterBlitter::DrawRasterBlock(const TRasterImage& node) {
  // Nothing when the rectangle does not meet the view.
  const int32_t x0 = std::min(node.left, node.right), x1 = std::max(node.left, node.right);
  const int32_t y0 = std::min(node.bottom, node.top), y1 = std::max(node.bottom, node.top);
  const TViewTransform& view = ctx_.view;
  if (x1 < std::min(view.X0, view.X1) || x0 > std::max(view.X0, view.X1) || y1 < view.Y0 || y0 > view.Y1)
    return;

  ctx_.Device().DrawRasterBlock(ctx_, node);
}

void TRasterBlitter::DrawRasterOnCanvas(const TRasterImage& image, const TRasterStyle& style) {
  const TRasterImage* node = &image;
  TBlockDraw s;
  s.dc = ctx_.Canvas();
  if (!s.dc) return;
  const bool windowPicture = style.windowPicture;
  const bool blackWhite = style.blackWhite;
  TBlackPenColours bp;
  bp.on = blackWhite;
  bp.ink = ctx_.inkColor;
  bp.paper = ctx_.paperColor;

  TDevRect r = CornersOnDevice(ctx_, *node, style.clientCorners);
  if (r.left == r.right || r.top == r.bottom) return;
  // The page pays for the image's rows and the pixels it covers there.
  uint64_t units = TPageMeter::kCall + uint64_t(std::max(node->yExtent, 0));
  if (ctx_.meter().ChargesPixels()) units += ctx_.meter().SurfacePixels(r.left, r.top, r.right, r.bottom);
  if (!ctx_.meter().Paint(units)) return;

  // A black-on-white image (paper where the bits are clear, AND) shows
  // light on black paper: it is merged with OR there.
  s.rop = node->rop;
  if (blackWhite && ctx_.paperColor == kBlack && node->bitsPerPixel == 1 && node->rop == kRop3SrcAnd)
    s.rop = kRop3SrcPaint;
  s.grey = blackWhite;
  s.windowPicture = windowPicture;
  s.crop = style.crop;
  s.winRight = 2 * ctx_.view.HalfWidth + 1;
  s.winBottom = 2 * ctx_.view.HalfHeight + 1;

  TBitmap b;
  TRasterRows rows;
  if (style.fromDib) {
    // The DIB copy keeps the colour table of a black-pen image made with
    // the RTL operation 136.
    TBlackPenColours dibBp = bp;
    if (node->rtlRop == 136) dibBp.on = false;
    if (!RasterImageRows(*node, dibBp, rows)) return;
  } else {
    if (!RasterImageToBitmap(*node, bp, b)) return;
    if (style.turnWithPage) {
      b = RotateBitmap(b, 0);
      std::swap(r.left, r.right);
    }
  }
  const TDcBrush oldBrush = s.dc->Brush();
  if (s.rop != kRop3SrcCopy) {
    TDcBrush brush;
    // The brush is the image's texture: the raster foreground colour when
    // one was set; else a two-colour image's colour, unless that is white
    // (the palette's background, which would turn the default "source or
    // texture" into a white block); else solid black, the plotter's
    // default texture.
    uint32_t texture = kBlack;
    if (node->foreground >= 0 && node->rop != kRop3SrcAnd)
      texture = uint32_t(node->foreground);
    else if (node->bitsPerPixel == 1 && node->colour <= 0xFFFFFF &&
             (node->colour != kWhite || node->rop == kRop3SrcAnd))
      texture = node->colour;
    brush.color = blackWhite ? ctx_.inkColor : texture & 0xFFFFFF;
    s.dc->SetBrush(brush);
  }
  if (style.fromDib) {
    const TBandRows& band = ctx_.fills().BandRows();
    StretchDibToCanvas(s, r, std::move(rows), band.surface == s.dc ? band.greys : nullptr);
  } else {
    StretchImageToDevice(s, r, b);
  }
  s.dc->SetBrush(oldBrush);
}

void TRasterBlitter::DrawRasterLayer() {
  TDevice& device = ctx_.Device();
  if (!device.TakesRasterBlocks(ctx_)) return;
  bool first = true;
  const int32_t page = std::max(ctx_.drawing().dl.CurrentPage, 1);
  for (uint32_t h = 1; h <= ctx_.drawing().rasters.Mark(); ++h) {
    const TRasterImage* n = ctx_.drawing().rasters.Find(h);
    if (!n) continue;
    if (first) device.StartRasterLayer(ctx_);
    first = false;
    if (n->page == page) DrawRasterBlock(h);
  }
}

}  // namespace kv
