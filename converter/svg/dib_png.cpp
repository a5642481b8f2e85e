/*
 * Turns a device-independent bitmap into a PNG in memory. TDibRows hides the bitmap's depth, row
 * order and colour layout, and Encode writes its rows through libpng in one of four forms: palette
 * rows as they are, a two-colour stencil, RGB, or RGBA with white made clear. EncodeDibPng checks
 * the bitmap before a row is read and owns all that needs freeing, because libpng reports errors
 * by longjmp, which runs no destructors. A failed encoding leaves the result empty.
 */
#include "converter/svg/dib_png.h"

#include <png.h>

#include <algorithm>
#include <array>
#include <bit>
#include <csetjmp>
#include <cstring>

namespace kv {

namespace {

struct TRgb {
  uint8_t r, g, b;
};

// One channel of a bit-field pixel scaled to 8 bits.
struct TField {
  uint32_t mask = 0;
  int shift = 0;
  uint32_t max = 0;
  // For the mask 0x7C00 shift is 10 and max is 31. A zero mask keeps max at 0, and the channel
  // then reads as 0.
  explicit TField(uint32_t m) : mask(m) {
    if (m == 0) return;
    shift = std::countr_zero(m);
    max = m >> shift;
  }
  // A five-bit 16 becomes 16 * 255 / 31 = 131. The product is taken in 64 bits because a wide mask
  // would overflow 32.
  uint8_t Of(uint32_t px) const { return max ? uint8_t(uint64_t((px & mask) >> shift) * 255u / max) : 0; }
};

// Reads the rows of a DIB as colours or palette indexes.
class TDibRows {
 public:
  explicit TDibRows(const TEmfDib& dib) : dib_(dib) {
    const TEmfBitmapInfoHeader& h = dib.header;
    bits_ = h.bitCount;
    // Widened before the sign is turned, since the lowest 32-bit value has no positive
    // counterpart.
    width_ = uint32_t(h.width < 0 ? -int64_t(h.width) : h.width);
    height_ = uint32_t(h.height < 0 ? -int64_t(h.height) : h.height);
    topDown_ = h.height < 0;
    rowBytes_ = std::size_t(dib.RowBytes());
    if (bits_ == 1 || bits_ == 4 || bits_ == 8) {
      // The colour table (blue, green, red, reserved); absent entries are
      // a grey ramp when there is no table at all, else black.
      const std::size_t entries = std::size_t(1) << bits_;
      const std::size_t present = std::min(entries, dib.ColorCount());
      for (std::size_t i = 0; i < entries; ++i) {
        if (i < present) {
          const uint32_t q = dib.ColorQuad(i);
          palette_[i] = {uint8_t(q >> 16), uint8_t(q >> 8), uint8_t(q)};
        } else if (present == 0) {
          // Sixteen entries give steps of 17, from 0 to 255; two entries give black and white.
          const uint8_t v = uint8_t(i * 255 / (entries - 1));
          palette_[i] = {v, v, v};
        } else {
          palette_[i] = {0, 0, 0};
        }
      }
      paletteSize_ = entries;
    } else if (bits_ == 16 || bits_ == 32) {
      // The masks used when the bitmap brings none: five bits a channel at 16 bits, eight at 32.
      uint32_t m[3] = {bits_ == 16 ? 0x7C00u : 0xFF0000u, bits_ == 16 ? 0x03E0u : 0x00FF00u,
                       bits_ == 16 ? 0x001Fu : 0x0000FFu};
      // Bit-field masks follow a 40-byte header (and are the next fields of
      // the larger headers).
      if (h.compression == 3 && dib.info.size() >= 52) std::memcpy(m, dib.info.data() + 40, 12);
      red_ = TField(m[0]);
      green_ = TField(m[1]);
      blue_ = TField(m[2]);
    }
  }
  // Must hold before Row, Index or Color is called, as they check no bounds themselves.
  bool Usable() const {
    const bool depth = bits_ == 1 || bits_ == 4 || bits_ == 8 || bits_ == 16 || bits_ == 24 || bits_ == 32;
    return depth && width_ > 0 && height_ > 0 && dib_.HoldsAllRows();
  }
  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  uint32_t bits() const { return bits_; }
  const std::array<TRgb, 256>& palette() const { return palette_; }
  std::size_t paletteSize() const { return paletteSize_; }
  // The bytes of picture row y, counted from the top.
  const uint8_t* Row(uint32_t y) const {
    // A positive height means rows stored from the bottom up: of 10 rows, picture row 0 is stored
    // as number 9.
    const uint32_t stored = topDown_ ? y : height_ - 1 - y;
    return dib_.bits.data() + std::size_t(stored) * rowBytes_;
  }
  uint32_t Index(const uint8_t* row, uint32_t x) const {
    switch (bits_) {
      // The leftmost pixel is in the highest bit, and at 4 bits in the upper half of the byte.
      case 1: return row[x >> 3] >> (7 - (x & 7)) & 1;
      case 4: return row[x >> 1] >> ((x & 1) ? 0 : 4) & 15;
      default: return row[x];
    }
  }
  TRgb Color(const uint8_t* row, uint32_t x) const {
    switch (bits_) {
      case 16: {
        const uint32_t px = uint32_t(row[2 * x]) | uint32_t(row[2 * x + 1]) << 8;
        return {red_.Of(px), green_.Of(px), blue_.Of(px)};
      }
      // Stored blue, green, red.
      case 24: return {row[3 * x + 2], row[3 * x + 1], row[3 * x]};
      case 32: {
        uint32_t px;
        std::memcpy(&px, row + 4 * x, 4);
        return {red_.Of(px), green_.Of(px), blue_.Of(px)};
      }
      default: return palette_[Index(row, x)];
    }
  }

 private:
  // Only a reference, so the bitmap must outlive this reader.
  const TEmfDib& dib_;
  uint32_t bits_ = 0, width_ = 0, height_ = 0;
  bool topDown_ = false;
  std::size_t rowBytes_ = 0;
  std::array<TRgb, 256> palette_{};
  std::size_t paletteSize_ = 0;
  TField red_{0}, green_{0}, blue_{0};
};

void WriteToVector(png_structp png, png_bytep data, png_size_t n) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}
// Given to libpng because its default flush would take the vector for a stdio file.
void FlushNothing(png_structp) {}

// The encoding proper; libpng's errors return here through longjmp, so
// nothing with a destructor lives in this frame.
bool Encode(png_structp png, png_infop info, const TDibRows& rows, const uint32_t* stencil, bool whiteClear,
            std::vector<uint8_t>* line) {
  // An error in any libpng call below lands here a second time and makes the function return
  // false.
  if (setjmp(png_jmpbuf(png))) return false;
  const uint32_t w = rows.width(), h = rows.height();
  // Up to 8 bits the rows need no conversion: PNG packs palette indexes in the same order as the
  // bitmap.
  const bool indexed = !stencil && !whiteClear && rows.bits() <= 8;
  if (stencil || indexed) {
    png_set_IHDR(png, info, w, h, stencil ? 8 : int(rows.bits()), PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color colors[256];
    int n = 0;
    if (stencil) {
      colors[0] = {png_byte(*stencil & 0xFF), png_byte(*stencil >> 8 & 0xFF),
                   png_byte(*stencil >> 16 & 0xFF)};
      colors[1] = {255, 255, 255};
      n = 2;
      // Index 0 is painted opaque in the stencil's colour; index 1 is fully clear, so its white
      // does not show.
      png_byte alpha[2] = {255, 0};
      png_set_tRNS(png, info, alpha, 2, nullptr);
    } else {
      for (std::size_t i = 0; i < rows.paletteSize(); ++i)
        colors[i] = {rows.palette()[i].r, rows.palette()[i].g, rows.palette()[i].b};
      n = int(rows.paletteSize());
    }
    png_set_PLTE(png, info, colors, n);
  } else {
    png_set_IHDR(png, info, w, h, 8, whiteClear ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  }
  png_write_info(png, info);
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t* row = rows.Row(y);
    if (indexed) {
      // The row may end in padding; libpng reads only the bytes that the width and depth call for.
      png_write_row(png, const_cast<png_bytep>(row));
      continue;
    }
    uint8_t* out = line->data();
    for (uint32_t x = 0; x < w; ++x) {
      const TRgb c = rows.Color(row, x);
      if (stencil) {
        // Only pure black pixels are painted; every other colour becomes the clear index.
        out[x] = c.r == 0 && c.g == 0 && c.b == 0 ? 0 : 1;
      } else if (whiteClear) {
        // The least opacity that, over white, gives the pixel's colour,
        // and the colour laid at it.
        const unsigned a = 255u - std::min({c.r, c.g, c.b});
        uint8_t* px = out + 4 * std::size_t(x);
        px[3] = uint8_t(a);
        const uint8_t v[3] = {c.r, c.g, c.b};
        // The pixel (255, 128, 128) has a = 127 and becomes (255, 0, 0) at that opacity. No
        // channel's distance from white exceeds a, so the quotient stays within 255. White has a =
        // 0 and skips the division.
        for (int k = 0; k < 3; ++k) px[k] = a ? uint8_t(255u - ((255u - v[k]) * 255u + a / 2) / a) : 0;
      } else {
        out[3 * x] = c.r;
        out[3 * x + 1] = c.g;
        out[3 * x + 2] = c.b;
      }
    }
    png_write_row(png, out);
  }
  png_write_end(png, info);
  return true;
}

}  // namespace

bool EncodeDibPng(const TEmfDib& dib, std::vector<uint8_t>& png, const uint32_t* stencilColor,
                  bool whiteClear) {
  png.clear();
  const TDibRows rows(dib);
  // A quarter of PNG's limit for the width keeps the four bytes a pixel of a row within 31 bits.
  if (!rows.Usable() || rows.width() > PNG_UINT_31_MAX / 4 || rows.height() > PNG_UINT_31_MAX) return false;
  // Four bytes a pixel suit the widest form, RGBA. It is allocated here, outside the frame that
  // longjmp returns to.
  std::vector<uint8_t> line(std::size_t(rows.width()) * 4);
  png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!p) return false;
  png_infop info = png_create_info_struct(p);
  if (!info) {
    png_destroy_write_struct(&p, nullptr);
    return false;
  }
  // Lifts libpng's own default limits on width and height, which are lower than the format's.
  png_set_user_limits(p, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
  png_set_write_fn(p, &png, WriteToVector, FlushNothing);
  const bool ok = Encode(p, info, rows, stencilColor, whiteClear, &line);
  png_destroy_write_struct(&p, &info);
  // Drops the part of the PNG written before the error.
  if (!ok) png.clear();
  return ok && !png.empty();
}

}  // namespace kv
