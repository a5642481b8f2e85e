// Raster images (STRETCHDIBITS, BITBLT, STRETCHBLT) as HP RTL blocks and
// pattern brushes (CREATEMONOBRUSH, CREATEDIBPATTERNBRUSHPT) as raster
// fills. The RTL block is the one the HPGL/2 writers send
// (AppendRtlBlock), turned so that the interpreter reads the picture back
// upright at its size: a half turn on portrait pages, a quarter turn on
// landscape ones.
#include "importers/emf/emf_raster.h"

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "hpgl/rtl/hprtl.h"
#include "hpgl/rtl/rtl_writer.h"
#include "importers/emf/emf_drawing.h"
#include "platform/emf/emf_dib.h"
#include "platform/file_util.h"
#include "platform/image_files.h"
#include "program/text_file.h"

namespace kv {

namespace {

constexpr uint32_t kBiRgb = 0, kBiRle8 = 1, kBiRle4 = 2, kBiBitFields = 3, kBiJpeg = 4, kBiPng = 5;

// RGBQUAD (blue in the low byte) to a colour with red in the low byte.
uint32_t ColourOfQuad(uint32_t q) { return (q >> 16 & 0xFF) | (q & 0xFF00) | (q & 0xFF) << 16; }

uint32_t LoadU32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// A channel of a bit-field pixel widened to 8 bits.
struct TChannel {
  uint32_t mask = 0;
  int shift = 0;
  uint32_t top = 0;  // the largest value of the channel
  explicit TChannel(uint32_t m = 0) : mask(m) {
    if (m == 0) return;
    shift = std::countr_zero(m);
    top = m >> shift;
  }
  uint8_t operator()(uint32_t v) const {
    if (top == 0) return 0;
    return uint8_t((uint64_t((v & mask) >> shift) * 255 + top / 2) / top);
  }
};

uint8_t Widen5(uint32_t c) { return uint8_t(c << 3 | c >> 2); }

// "MC1,<v>;" of a raster operation or SETROP2 value (the table of the
// drawing records, MergeControlOf).
std::string MergeControlText(uint32_t value) {
  std::string s = "MC1,";
  AppendInt(s, MergeControlOf(value));
  s += ';';
  return s;
}

// Mirrors a bitmap in place: left to right and/or top to bottom.
void Mirror(TBitmap& b, bool leftRight, bool topBottom) {
  const std::size_t stride = std::size_t(b.Stride());
  if (topBottom) {
    for (int32_t y = 0; y < b.height / 2; ++y)
      std::swap_ranges(b.Row(y), b.Row(y) + stride, b.Row(b.height - 1 - y));
  }
  if (leftRight) {
    for (int32_t y = 0; y < b.height; ++y) {
      uint8_t* row = b.Row(y);
      for (int32_t x = 0; x < b.width / 2; ++x) {
        const int32_t o = b.width - 1 - x;
        const uint32_t a = GetPackedPixel(row, x, b.bitsPerPixel);
        SetPackedPixel(row, x, b.bitsPerPixel, GetPackedPixel(row, o, b.bitsPerPixel));
        SetPackedPixel(row, o, b.bitsPerPixel, a);
      }
    }
  }
}

// A blank picture up to this size is written at its source size; a larger
// one as one pixel stretched over the destination.
constexpr uint64_t kMaxBlankBytes = 64 * 1024;

// A blank 1-bit bitmap of the source size (a STRETCHDIBITS of 80 bytes
// carries no bitmap); black then white, as a new monochrome bitmap. A
// large one is the same picture stretched from one pixel, which spares a
// row of plot data for every source row.
bool BlankBitmap(int32_t w, int32_t h, TBitmap& out) {
  if (w <= 0 || h <= 0) return false;
  const uint64_t bytes = uint64_t(WordAligned(w)) * uint64_t(h);
  if (bytes > kMaxUnbackedRasterBytes) return false;
  if (bytes > kMaxBlankBytes) w = h = 1;
  if (!out.Allocate(w, h, 1)) return false;
  out.palette = {0x000000, 0xFFFFFF};
  return true;
}

// The state a raster record puts back when it is done.
struct TSavedState {
  TEmfPointL point;
  uint32_t mergeControl;
  bool measuring;
};

// Raster records draw at once, also inside a path bracket.
TSavedState Enter(TEmfConverter& c) {
  TSavedState s{c.CurrentPoint, uint32_t(c.MergeControl), c.Measuring};
  c.Measuring = false;
  return s;
}

void Leave(TEmfConverter& c, const TSavedState& s, bool wrote) {
  if (wrote) {
    // A merge control in force before the record is written again (the
    // RTL block's logical operation replaces it in a device); one the
    // record set where none was in force is switched off again, so that
    // the drawing after it is not merged by the blit's operation.
    if (s.mergeControl != 0) {
      c.EmitHpgl(MergeControlText(s.mergeControl));
    } else if (c.MergeControl != 0) {
      c.EmitHpgl("MC0;");
    }
    c.MergeControl = int32_t(s.mergeControl);
    std::string& t = c.Line;
    t = "PUPA";
    c.AppendHpglPoint(t, s.point.x, s.point.y);
    t += ';';
    c.EmitHpgl(t);
  }
  c.Measuring = s.measuring;
}

TEmfRectL DestinationBox(int32_t x, int32_t y, int32_t w, int32_t h) {
  const int64_t x2 = int64_t(x) + w, y2 = int64_t(y) + h;
  auto clamp = [](int64_t v) {
    return int32_t(
        std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
  };
  return {clamp(std::min<int64_t>(x, x2)), clamp(std::min<int64_t>(y, y2)), clamp(std::max<int64_t>(x, x2)),
          clamp(std::max<int64_t>(y, y2))};
}

// A DIB of run lengths, JPEG or PNG bits: read by the image file readers
// from a file of its own (a bitmap file around the run lengths), then
// taken over as rows top first. False when it cannot be read.
bool DecodeCompressedDib(const TEmfDib& dib, TBitmap& out) {
  const TEmfBitmapInfoHeader& h = dib.header;
  if (dib.bits.empty() || dib.bits.size() > kMaxRasterImageBytes) return false;
  std::string file;
  const char* suffix = ".bmp";
  if (h.compression == kBiJpeg || h.compression == kBiPng) {
    suffix = h.compression == kBiJpeg ? ".jpg" : ".png";
    file.assign(reinterpret_cast<const char*>(dib.bits.data()), dib.bits.size());
  } else {
    const uint32_t offBits = uint32_t(14 + dib.info.size());
    const uint32_t total = uint32_t(offBits + dib.bits.size());
    file = "BM";
    for (uint32_t v : {total, 0u, offBits})
      for (int k = 0; k < 4; ++k) file += char(v >> (8 * k));
    file.append(reinterpret_cast<const char*>(dib.info.data()), dib.info.size());
    // The size of the run lengths, when the header gives none.
    if (h.sizeImage == 0) {
      const uint32_t n = uint32_t(dib.bits.size());
      for (int k = 0; k < 4; ++k) file[14 + 20 + std::size_t(k)] = char(n >> (8 * k));
    }
    file.append(reinterpret_cast<const char*>(dib.bits.data()), dib.bits.size());
  }
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(file.data()), file.size());
  return LoadFirstImagePage(bytes, suffix, kDrawingRasterBudget, [&](TImagePage& page) {
    const int bpp = page.bitsPerPixel;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24) return false;
    if (!out.Allocate(page.width, page.height, bpp)) return false;
    const std::size_t stride = std::size_t(WordAligned(int64_t(page.width) * bpp));
    if (page.bits.size() < stride * std::size_t(page.height)) return false;
    for (int32_t y = 0; y < page.height; ++y)
      std::memcpy(out.Row(y), page.bits.data() + stride * std::size_t(page.height - 1 - y),
                  std::min<std::size_t>(stride, std::size_t(out.Stride())));
    out.palette.clear();
    for (uint32_t q : page.palette) out.palette.push_back(ColourOfQuad(q));
    return true;
  });
}

}  // namespace

// ---- bitmaps ------------------------------------------------------------------------

bool DecodeEmfDib(const TEmfDib& dib, TBitmap& out, bool oneBit) {
  out = TBitmap{};
  if (!dib.valid) return false;
  const TEmfBitmapInfoHeader& h = dib.header;
  if (!oneBit && (h.compression == kBiRle8 || h.compression == kBiRle4 || h.compression == kBiJpeg ||
                  h.compression == kBiPng))
    return DecodeCompressedDib(dib, out);
  if (h.compression != kBiRgb && h.compression != kBiBitFields) return false;
  if (h.width <= 0 || h.height == 0 || h.height == std::numeric_limits<int32_t>::min()) return false;
  int bpp = h.bitCount;
  const bool fields = h.compression == kBiBitFields && !oneBit;
  if (fields && bpp != 16 && bpp != 32) return false;
  if (oneBit || (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 15 && bpp != 16 && bpp != 24 && bpp != 32))
    bpp = 1;
  const int32_t w = h.width;
  const int32_t rows = h.height < 0 ? -h.height : h.height;
  const int outBpp = bpp <= 8 ? bpp : 24;

  // Sizes, before anything is allocated (a width of 2^31 pixels of 32
  // bits is 2^33 bytes a row, so the products are checked).
  const uint64_t srcStride = uint64_t(WordAligned(int64_t(w) * (bpp == 15 ? 16 : bpp)));
  const uint64_t outStride = uint64_t(WordAligned(int64_t(w) * outBpp));
  uint64_t srcBytes = 0, outBytes = 0;
  if (__builtin_mul_overflow(srcStride, uint64_t(rows), &srcBytes) ||
      __builtin_mul_overflow(outStride, uint64_t(rows), &outBytes))
    return false;
  if (srcBytes > kMaxRasterImageBytes || outBytes > kMaxRasterImageBytes) return false;
  // The bits copied: the header's image size (the whole image when it
  // gives none), never more than the record holds or the image takes.
  uint64_t copied = h.sizeImage != 0 ? h.sizeImage : srcBytes;
  copied = std::min({copied, uint64_t(dib.bits.size()), srcBytes});
  if (outBytes > copied + kMaxUnbackedRasterBytes) return false;
  // Rows missing at the end read as 0, but a picture made mostly of them is
  // a forged size: the part missing may be as large as the bits present,
  // or as a small blank picture.
  if (srcBytes - copied > std::max(copied, kMaxBlankBytes)) return false;

  TChannel red, green, blue;
  if (fields) {
    // The masks follow a 40-byte header; longer headers hold them.
    std::span<const uint8_t> masks = h.size >= 52              ? dib.info.subspan(40, 12)
                                     : dib.colors.size() >= 12 ? dib.colors.first(12)
                                                               : std::span<const uint8_t>{};
    if (masks.size() < 12) return false;
    red = TChannel(LoadU32(masks.data()));
    green = TChannel(LoadU32(masks.data() + 4));
    blue = TChannel(LoadU32(masks.data() + 8));
  }
  if (!out.Allocate(w, rows, outBpp)) return false;
  if (bpp <= 8 && !oneBit) {
    uint64_t entries = uint64_t(1) << bpp;
    if (h.clrUsed != 0) entries = std::min<uint64_t>(entries, h.clrUsed);
    entries = std::min<uint64_t>(entries, dib.ColorCount());
    out.palette.resize(std::size_t(entries));
    for (std::size_t i = 0; i < out.palette.size(); ++i) out.palette[i] = ColourOfQuad(dib.ColorQuad(i));
  } else if (oneBit) {
    out.palette = {0x000000, 0xFFFFFF};
  }

  std::vector<uint8_t> scratch;  // a row that the bits hold only in part
  for (int32_t y = 0; y < rows; ++y) {
    const uint64_t m = h.height > 0 ? uint64_t(rows - 1 - y) : uint64_t(y);
    const uint64_t at = m * srcStride;
    if (at >= copied) continue;  // rows past the bits stay 0
    const uint8_t* src = dib.bits.data() + at;
    if (copied - at < srcStride) {
      scratch.assign(std::size_t(srcStride), 0);
      std::memcpy(scratch.data(), src, std::size_t(copied - at));
      src = scratch.data();
    }
    uint8_t* dst = out.Row(y);
    if (bpp <= 8 || bpp == 24) {
      std::memcpy(dst, src, std::size_t(std::min(srcStride, outStride)));
      continue;
    }
    for (int32_t x = 0; x < w; ++x) {
      uint8_t r, g, b;
      if (bpp == 32) {
        const uint32_t v = LoadU32(src + 4 * std::size_t(x));
        if (fields) {
          r = red(v), g = green(v), b = blue(v);
        } else {
          b = uint8_t(v), g = uint8_t(v >> 8), r = uint8_t(v >> 16);
        }
      } else {
        const uint32_t v = uint32_t(src[2 * std::size_t(x)]) | uint32_t(src[2 * std::size_t(x) + 1]) << 8;
        if (fields) {
          r = red(v), g = green(v), b = blue(v);
        } else {
          r = Widen5(v >> 10 & 31), g = Widen5(v >> 5 & 31), b = Widen5(v & 31);
        }
      }
      dst[3 * std::size_t(x)] = b;
      dst[3 * std::size_t(x) + 1] = g;
      dst[3 * std::size_t(x) + 2] = r;
    }
  }
  return true;
}

int32_t RtlOperationIndex(uint32_t rop) {
  switch (rop) {
    case 0x00000042:
    case 0x001100A6:
    case 0x00330008:
    case 0x00440328:
    case 0x00550009:
    case 0x005A0049:
    case 0x00660046:
    case 0x008800C6:
    case 0x00A803A9:
    case 0x00BB0226:
    case 0x00C000CA:
    case 0x00E20746:
    case 0x00EE0086:
    case 0x00F00021:
    case 0x00FB0A09:
    case 0x00FC008A:
    case 0x00FF0062: return int32_t(rop >> 16 & 0xFF);
    default: return 204;
  }
}

// ---- the RTL block ------------------------------------------------------------------

bool WriteRtlImage(TEmfConverter& c, int32_t x, int32_t y, int32_t width, int32_t height, const TBitmap& b,
                   uint32_t rop) {
  // Plotter units per page unit along each axis, with their signs (the
  // directions of the last "IP"/"SC").
  const double ux = double(c.P2x - c.P1x) / (c.x2 - c.x1);
  const double uy = double(c.P2y - c.P1y) / (c.y2 - c.y1);
  if (!std::isfinite(ux) || !std::isfinite(uy) || ux == 0 || uy == 0) return false;
  // The corners pass the world transform; the picture is placed on the box
  // of the mapped corners (it is not turned or skewed with the transform).
  const double x2 = double(x) + width, y2 = double(y) + height;
  const TEmfPointD p0 = c.MapPoint(x, y), pw = c.MapPoint(x2, y), ph = c.MapPoint(x, y2),
                   p1 = c.MapPoint(x2, y2);
  const double minX = std::min({p0.x, pw.x, ph.x, p1.x}), maxX = std::max({p0.x, pw.x, ph.x, p1.x});
  const double minY = std::min({p0.y, pw.y, ph.y, p1.y}), maxY = std::max({p0.y, pw.y, ph.y, p1.y});
  // The first pixel lies at the destination point and the picture runs
  // towards the opposite corner: reversed on paper, it is mirrored.
  const bool leftRight = (pw.x - p0.x) * ux < 0;
  const bool topBottom = (ph.y - p0.y) * uy > 0;

  TRtlBlock block;
  block.wd = int32_t(RndInt((maxX - minX) * std::fabs(ux) * kDecipointsPerPlu));
  block.hd = int32_t(RndInt((maxY - minY) * std::fabs(uy) * kDecipointsPerPlu));
  block.oneToOne = block.wd == b.width && block.hd == b.height;
  const int32_t index = RtlOperationIndex(rop);
  block.logicalOperation = index == 204 ? 168 : index;
  block.sourceAnd = index == 136;
  block.plainCopy = index == 204;
  block.packBits = false;

  // Anchors: the lower right corner on paper for portrait pages (a half
  // turn), the lower left one for landscape pages (a quarter turn, the
  // destination size exchanged).
  const bool portrait = c.PageWidth < c.PageHeight;
  const double bottom = uy > 0 ? minY : maxY;
  const double anchorX = (ux > 0) == portrait ? maxX : minX;
  TBitmap turned;
  if (leftRight || topBottom) {
    TBitmap mirrored = b;
    Mirror(mirrored, leftRight, topBottom);
    turned = RotateBitmap(mirrored, portrait ? 1 : 0);
  } else {
    turned = RotateBitmap(b, portrait ? 1 : 0);
  }
  if (turned.pixels.empty()) return false;
  if (!portrait) std::swap(block.wd, block.hd);

  std::string text = "PU;PA";
  AppendInt(text, RndInt(anchorX));
  text += ',';
  AppendInt(text, RndInt(bottom));
  text += ';';
  const int result = AppendRtlBlock(turned, block, text);
  if (result == 1) return false;  // no memory for a row: nothing is written
  if (result == kRtlNoPaletteEntries) {
    text += "PU;PA";
    c.AppendHpglPoint(text, x, y);
    text += ';';
  }
  c.EmitHpgl(text);
  return true;
}

// ---- records ------------------------------------------------------------------------

void HandleStretchDiBits(TEmfConverter& c, const TEmfRecordView& r) {
  TEmrStretchDiBits s;
  if (!r.Fixed(s)) return;
  if (!c.IsRectVisible(DestinationBox(s.xDest, s.yDest, s.cxDest, s.cyDest))) return;
  TBitmap b;
  if (r.size == sizeof(TEmrStretchDiBits)) {
    if (!BlankBitmap(s.cxSrc, s.cySrc, b)) return;
  } else {
    TEmfDib dib;
    const bool read = TEmfReader::Dib(r, dib) && DecodeEmfDib(dib, b);
    c.Options().cutPictures += dib.cut;
    if (!read) return;
  }
  const TSavedState saved = Enter(c);
  Leave(c, saved, WriteRtlImage(c, s.xDest, s.yDest, s.cxDest, s.cyDest, b, s.rop));
}

void HandleBitBlt(TEmfConverter& c, const TEmfRecordView& r) {
  TEmrBitBlt s;
  if (!r.Fixed(s)) return;
  if (!c.IsRectVisible(DestinationBox(s.xDest, s.yDest, s.cxDest, s.cyDest))) return;
  if (s.cbBmiSrc != 0) {
    TBitmap b;
    TEmfDib dib;
    const bool read = TEmfReader::Dib(r, dib) && DecodeEmfDib(dib, b);
    c.Options().cutPictures += dib.cut;
    if (!read) return;
    const TSavedState saved = Enter(c);
    Leave(c, saved, WriteRtlImage(c, s.xDest, s.yDest, s.cxDest, s.cyDest, b, s.rop));
    return;
  }
  // A pattern or colour blit: the destination filled with the fill pen
  // under the operation's merge control.
  const TSavedState saved = Enter(c);
  c.SelectHpglPen(c.FillPen);
  if (uint32_t(c.MergeControl) != s.rop) {
    c.EmitHpgl(MergeControlText(s.rop));
    c.MergeControl = int32_t(s.rop);
  }
  std::string& t = c.Line;
  t = "PUPA";
  c.AppendHpglPoint(t, s.xDest, s.yDest);
  t += "RA";
  c.AppendHpglPoint(t, int32_t(std::clamp<int64_t>(int64_t(s.xDest) + s.cxDest, INT32_MIN, INT32_MAX)),
                    int32_t(std::clamp<int64_t>(int64_t(s.yDest) + s.cyDest, INT32_MIN, INT32_MAX)));
  t += ';';
  c.EmitHpgl(t);
  Leave(c, saved, true);
}

void HandleCreatePatternBrush(TEmfConverter& c, const TEmfRecordView& r) {
  TEmrCreateDibBrush s;
  TEmfDib dib;
  if (!r.Fixed(s) || !TEmfReader::Dib(r, dib)) return;
  const TEmfBitmapInfoHeader& h = dib.header;
  // Every pixel becomes a number in the text: patterns beyond the cap are
  // not written (their size is checked before the bitmap is made).
  if (h.width > 0 &&
      uint64_t(h.width) * uint64_t(h.height < 0 ? -int64_t(h.height) : int64_t(h.height)) > kMaxPatternPixels)
    return;
  TBitmap b;
  if (!DecodeEmfDib(dib, b, s.usage >= 2)) return;
  c.FillPen = c.EmfCurrentPen;
  ++c.PatternNumber;
  const int bpp = b.bitsPerPixel;
  // The set bits of a monochrome brush paint in the text colour (the pen
  // selected last may be a white brush's, which would hide the pattern).
  if (bpp == 1 && (s.usage >= 2 || b.palette == std::vector<uint32_t>{0x000000, 0xFFFFFF}) &&
      c.PlaybackPtr()) {
    const uint32_t ink = c.Playback().State().textColor;
    c.AllocatePen(ink == 0xFFFFFFFFu ? 0 : ink, -1);
    c.FillPen = c.EmfCurrentPen;
  }
  if (bpp != 1 && bpp != 4 && bpp != 8) return;

  std::string text = "RF";
  AppendInt(text, c.PatternNumber);
  text += ',';
  AppendInt(text, b.width);
  text += ',';
  AppendInt(text, b.height);
  text.reserve(text.size() + std::size_t(b.width) * std::size_t(b.height) * (bpp == 1 ? 2 : 4) + 16);
  for (int32_t y = 0; y < b.height; ++y) {
    const uint8_t* row = b.Row(y);
    for (int32_t x = 0; x < b.width; ++x) {
      const uint32_t v = GetPackedPixel(row, x, bpp);
      text += ',';
      AppendInt(text, bpp == 1 ? int64_t(v == 0) : int64_t(v));
    }
  }
  text += ';';
  // A one-colour DIB brush of palette colours: its first colour fills.
  if (s.usage == 1 && (h.clrUsed != 0 ? h.clrUsed : h.bitCount) == 1 && dib.ColorCount() >= 1) {
    c.AllocatePen(ColourOfQuad(dib.ColorQuad(0)), -1);
    c.FillPen = c.EmfCurrentPen;
  }
  text += "FT11,";
  AppendInt(text, c.PatternNumber);
  text += ",1;";
  c.EmitHpgl(text);
  c.FillType = 11;
}

}  // namespace kv
