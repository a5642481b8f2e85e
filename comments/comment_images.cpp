#include "comments/comment_images.h"

#include <zlib.h>

#include <algorithm>
#include <array>

#include "comments/comment_codec.h"
#include "model/raster_store.h"

namespace kv {

bool CompressStream(std::span<const uint8_t> in, std::vector<uint8_t>& out) {
  uLongf size = compressBound(uLong(in.size()));
  std::vector<uint8_t> buf(size);
  if (compress2(buf.data(), &size, in.data(), uLong(in.size()), Z_DEFAULT_COMPRESSION) != Z_OK) return false;
  buf.resize(size);
  out = std::move(buf);
  return true;
}

namespace {

constexpr std::size_t kFileHeader = 14, kInfoHeader = 40;
constexpr uint32_t kBitFields = 3;

// A masked field scaled to 8 bits.
uint8_t MaskedChannel(uint32_t v, uint32_t mask) {
  if (!mask) return 0;
  int shift = 0;
  while (!((mask >> shift) & 1)) ++shift;
  const uint32_t max = mask >> shift;
  return uint8_t(uint64_t((v & mask) >> shift) * 255 / max);
}

uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Inflates into out until it holds `want` bytes; false on a damaged or
// short stream.
bool InflateTo(z_stream& z, std::vector<uint8_t>& out, std::size_t want) {
  const std::size_t had = out.size();
  out.resize(want);
  z.next_out = out.data() + had;
  z.avail_out = uInt(want - had);
  while (z.avail_out > 0) {
    const int r = inflate(&z, Z_NO_FLUSH);
    if (r == Z_STREAM_END) break;
    if (r != Z_OK) return false;
    if (z.avail_in == 0) return false;
  }
  return z.avail_out == 0;
}

}  // namespace

bool InflateBmpStream(std::span<const uint8_t> packed, std::vector<uint8_t>& bmp, uint64_t cap) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  z.next_in = const_cast<Bytef*>(packed.data());
  z.avail_in = uInt(packed.size());
  std::vector<uint8_t> out;
  bool ok = InflateTo(z, out, kFileHeader) && out[0] == 'B' && out[1] == 'M';
  if (ok) {
    const uint64_t declared = Le32(out.data() + 2);
    ok = declared >= kFileHeader + kInfoHeader && declared <= cap;
    // The declared size, in pieces, so a stream that ends early costs no
    // more than it holds.
    for (std::size_t want = out.size(); ok && want < declared;) {
      want = std::size_t(std::min<uint64_t>(declared, uint64_t(want) * 2 + 4096));
      ok = InflateTo(z, out, want);
    }
  }
  inflateEnd(&z);
  if (ok) bmp = std::move(out);
  return ok;
}

std::shared_ptr<TRasterImage> BmpToRasterImage(std::span<const uint8_t> bmp, int32_t width, int32_t height) {
  TByteReader in(bmp);
  if (in.U8() != 'B' || in.U8() != 'M') return nullptr;
  in.Skip(8);
  const uint32_t offBits = in.Le32();
  auto img = std::make_shared<TRasterImage>();
  TDibHeader& h = img->header.h;
  h.biSize = in.Le32();
  h.biWidth = in.LeI32();
  h.biHeight = in.LeI32();
  h.biPlanes = in.Le16();
  h.biBitCount = in.Le16();
  h.biCompression = in.Le32();
  h.biSizeImage = in.Le32();
  h.biXPelsPerMeter = in.LeI32();
  h.biYPelsPerMeter = in.LeI32();
  h.biClrUsed = in.Le32();
  h.biClrImportant = in.Le32();
  const bool fields = h.biCompression == kBitFields && (h.biBitCount == 16 || h.biBitCount == 32);
  if (!in.Ok() || h.biSize < kInfoHeader || h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN ||
      (h.biCompression != 0 && !fields))
    return nullptr;
  const int bpp = h.biBitCount;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return nullptr;
  uint64_t colours = bpp <= 8 ? (h.biClrUsed ? h.biClrUsed : uint64_t(1) << bpp) : h.biClrUsed;
  if (colours > 256 && bpp <= 8) return nullptr;
  // The three masks follow a 40-byte header or lie inside a longer one.
  std::array<uint32_t, 3> masks{};
  if (fields) {
    TByteReader m = in.At(kFileHeader + kInfoHeader, 12);
    for (uint32_t& v : masks) v = m.Le32();
    if (!m.Ok()) return nullptr;
  }
  if (!in.Seek(kFileHeader + h.biSize + (fields && h.biSize == kInfoHeader ? 12 : 0))) return nullptr;
  const auto table = in.Bytes(colours, 4);
  if (!in.Ok()) return nullptr;
  const uint64_t stride = (uint64_t(h.biWidth) * uint64_t(bpp) + 31) / 32 * 4;
  const uint64_t rows = uint64_t(h.biHeight < 0 ? -int64_t(h.biHeight) : h.biHeight);
  if (offBits > bmp.size() || !DeclaredFits(stride, rows, bmp.size() - offBits)) return nullptr;
  const uint64_t size = stride * rows;
  img->header.colors.resize(std::size_t(colours));
  for (std::size_t i = 0; i < colours; ++i) img->header.colors[i] = Le32(table.data() + 4 * i);
  h.biSize = kInfoHeader;
  h.biClrUsed = uint32_t(colours);
  const uint8_t* bits = bmp.data() + offBits;
  uint64_t outStride = stride;
  if (fields) {
    // Masked pixels become 24-bit rows, as images loaded from files are.
    outStride = (uint64_t(h.biWidth) * 24 + 31) / 32 * 4;
    img->header.colors.clear();
    h.biBitCount = 24;
    h.biCompression = 0;
    h.biClrUsed = 0;
    img->bits.assign(std::size_t(outStride * rows), 0);
    for (uint64_t r = 0; r < rows; ++r) {
      TByteReader px(std::span<const uint8_t>(bits + r * stride, std::size_t(stride)));
      uint8_t* d = img->bits.data() + r * outStride;
      for (int32_t x = 0; x < h.biWidth; ++x, d += 3) {
        const uint32_t v = bpp == 16 ? px.Le16() : px.Le32();
        d[0] = MaskedChannel(v, masks[2]);
        d[1] = MaskedChannel(v, masks[1]);
        d[2] = MaskedChannel(v, masks[0]);
      }
    }
  } else {
    img->bits.assign(bits, bits + size);
  }
  if (h.biHeight < 0) {
    // Top-down rows turned bottom-up.
    for (uint64_t r = 0; r < rows / 2; ++r)
      std::swap_ranges(img->bits.begin() + std::ptrdiff_t(r * outStride),
                       img->bits.begin() + std::ptrdiff_t((r + 1) * outStride),
                       img->bits.begin() + std::ptrdiff_t((rows - 1 - r) * outStride));
    h.biHeight = int32_t(rows);
  }
  img->bitsPerPixel = int16_t(h.biBitCount);
  img->rop = 0x00CC0020;
  img->left = 0, img->bottom = height, img->right = width, img->top = 0;
  img->xExtent = width, img->yExtent = -height;
  img->page = 1;
  return img;
}

std::vector<uint8_t> RasterImageToBmp(const TRasterImage& image) {
  const TDibHeader& h = image.header.h;
  const uint32_t colours = uint32_t(image.header.colors.size());
  const uint32_t offBits = uint32_t(kFileHeader + kInfoHeader + 4 * colours);
  std::vector<uint8_t> out;
  out.reserve(offBits + image.bits.size());
  TComByteWriter w(out);
  w.U8('B');
  w.U8('M');
  w.I32(int32_t(offBits + image.bits.size()));
  w.I32(0);
  w.I32(int32_t(offBits));
  w.I32(int32_t(kInfoHeader));
  w.I32(h.biWidth);
  w.I32(h.biHeight);
  w.U8(1);
  w.U8(0);
  w.U8(uint8_t(h.biBitCount));
  w.U8(uint8_t(h.biBitCount >> 8));
  w.I32(0);
  w.I32(int32_t(image.bits.size()));
  w.I32(h.biXPelsPerMeter);
  w.I32(h.biYPelsPerMeter);
  w.I32(int32_t(colours));
  w.I32(0);
  for (uint32_t c : image.header.colors) w.I32(int32_t(c));
  w.Bytes(image.bits);
  return out;
}

bool PackRasterImage(const TRasterImage& image, std::vector<uint8_t>& packed) {
  return CompressStream(RasterImageToBmp(image), packed);
}

}  // namespace kv
