/*
 * Turns 24-bit rows, run-length data and embedded JPEG or PNG images into uncompressed DIBs laid
 * out in one vector of the caller: header, colour table, then rows bottom up. PlayableDib tries
 * the run-length expansion first, then the image decoding, and falls back to its input. A
 * converted TEmfDib holds spans into that vector, which must outlive it unchanged.
 */
#include "platform/emf/emf_dib.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/file_util.h"

namespace kv {

namespace {

constexpr uint32_t kBiRle8 = 1, kBiRle4 = 2, kBiJpeg = 4, kBiPng = 5;
constexpr uint64_t kMaxExpandedBytes = uint64_t(1) << 28;

// Cuts reused storage down to the header, so that a caller's later resize zero-fills all that
// follows.
void PutHeader(std::vector<uint8_t>& s, const TEmfBitmapInfoHeader& h) {
  s.resize(sizeof h);
  std::memcpy(s.data(), &h, sizeof h);
}

// Called once the vector is complete: growing it afterwards could move the bytes and leave the
// spans dangling.
TEmfDib ViewOf(const std::vector<uint8_t>& s, const TEmfBitmapInfoHeader& h, std::size_t colorBytes) {
  TEmfDib d;
  d.header = h;
  d.valid = true;
  const std::span<const uint8_t> all(s);
  d.info = all.first(sizeof h + colorBytes);
  d.colors = all.subspan(sizeof h, colorBytes);
  d.bits = all.subspan(sizeof h + colorBytes);
  return d;
}

}  // namespace

TEmfDib MakeDib24(int32_t width, int32_t height, const uint8_t* rows, std::size_t stride,
                  std::vector<uint8_t>& storage) {
  TEmfBitmapInfoHeader h;
  h.width = width;
  h.height = height;
  h.bitCount = 24;
  // Rows are padded to 4 bytes: a width of 5 needs 15 bytes and is stored as 16.
  const std::size_t out = (std::size_t(width) * 3 + 3) / 4 * 4;
  h.sizeImage = uint32_t(out * std::size_t(height));
  PutHeader(storage, h);
  storage.resize(sizeof h + h.sizeImage, 0);
  // The first source row is stored last, because a positive height means bottom-up rows.
  for (int32_t y = 0; y < height; ++y)
    std::memcpy(storage.data() + sizeof h + out * std::size_t(height - 1 - y), rows + stride * std::size_t(y),
                std::size_t(width) * 3);
  return ViewOf(storage, h, 0);
}

// dib must not view storage, which is overwritten before the colours are copied.
bool ExpandRleDib(const TEmfDib& dib, std::vector<uint8_t>& storage, TEmfDib& out) {
  const TEmfBitmapInfoHeader& in = dib.header;
  const bool four = in.compression == kBiRle4;
  if (!dib.valid || (in.compression != kBiRle8 && !four) || in.bitCount != (four ? 4 : 8)) return false;
  if (in.width <= 0 || in.height <= 0 || dib.colorBytes != 4) return false;
  TEmfBitmapInfoHeader h = in;
  // The source header may declare another size, but ViewOf expects the colours right after sizeof
  // h bytes.
  h.size = sizeof h;
  h.compression = 0;
  const uint64_t stride = (uint64_t(in.width) * h.bitCount + 31) / 32 * 4;
  const uint64_t bytes = stride * uint64_t(in.height);
  // Checked before the size is narrowed to 32 bits and allocated.
  if (bytes > kMaxExpandedBytes) return false;
  h.sizeImage = uint32_t(bytes);
  const std::size_t colors = dib.colors.size();
  PutHeader(storage, h);
  storage.insert(storage.end(), dib.colors.begin(), dib.colors.end());
  const std::size_t base = storage.size();
  // Pixels that the stream skips or does not reach keep index 0.
  storage.resize(base + std::size_t(bytes), 0);
  uint8_t* bits = storage.data() + base;
  // Rows bottom up, as stored.
  int64_t x = 0, y = 0;
  // Pixels past the row's end are dropped while x still advances, so an overlong run cannot spill
  // into the next row. With 4 bits, an even x takes the high half of its byte.
  auto put = [&](uint32_t v) {
    if (x < in.width && y < in.height) {
      uint8_t* row = bits + std::size_t(stride) * std::size_t(y);
      if (four)
        row[x / 2] =
            uint8_t(x % 2 ? (row[x / 2] & 0xF0) | (v & 0x0F) : (row[x / 2] & 0x0F) | (v & 0x0F) << 4);
      else
        row[x] = uint8_t(v);
    }
    ++x;
  };
  const std::span<const uint8_t> s = dib.bits;
  std::size_t i = 0;
  while (i + 1 < s.size() && y < in.height) {
    const uint8_t n = s[i], v = s[i + 1];
    i += 2;
    if (n > 0) {
      // With 4 bits the halves of v alternate: n = 3 and v = 0x12 give 1, 2, 1.
      for (uint32_t k = 0; k < n; ++k) put(four ? (k % 2 ? v & 0x0F : v >> 4) : v);
    } else if (v == 0) {
      x = 0, ++y;
    } else if (v == 1) {
      break;
    } else if (v == 2) {
      if (i + 1 >= s.size()) break;
      // The two bytes are unsigned distances from the current position, so x is not reset.
      x += s[i], y += s[i + 1];
      i += 2;
    } else {
      // v pixels as they stand, padded to a 16-bit boundary.
      const std::size_t take = four ? (v + 1) / 2 : v;
      // A truncated run ends the decoding, but the pixels so far are kept and the call succeeds.
      if (i + take > s.size()) break;
      for (uint32_t k = 0; k < v; ++k)
        put(four ? (k % 2 ? s[i + k / 2] & 0x0F : s[i + k / 2] >> 4) : s[i + k]);
      // Five 4-bit pixels take 3 bytes and move i by 4.
      i += (take + 1) / 2 * 2;
    }
  }
  out = ViewOf(storage, h, colors);
  return true;
}

bool LoadFirstImagePage(std::span<const uint8_t> file, const char* suffix, uint64_t budget,
                        const std::function<bool(TImagePage& page)>& sink) {
  // The image readers take a name: a file without one, read through the
  // descriptor's name while it is open, which nothing outlives.
  (void)suffix;  // the readers know a file by its bytes
  const int fd = OpenUnnamedFile(SystemTemporaryFolder());
  if (fd < 0) return false;
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  const bool written = WriteAll(fd, file.data(), file.size()) == 0;
  bool ok = false;
  TMemoryBudget limit(budget);
  if (written)
    LoadImageFilePages(
        path,
        [&](int32_t index, TImagePage* page) {
          if (index == 0 && page && page->width > 0 && page->height > 0) ok = sink(*page);
        },
        limit);
  ::close(fd);
  return ok;
}

bool DecodeImageDib(const TEmfDib& dib, std::vector<uint8_t>& storage, TEmfDib& out) {
  const uint32_t kind = dib.header.compression;
  if (!dib.valid || (kind != kBiJpeg && kind != kBiPng) || dib.bits.empty() ||
      dib.bits.size() > kMaxExpandedBytes)
    return false;
  // The page and the decoder's rows beside it.
  return LoadFirstImagePage(
      dib.bits, kind == kBiJpeg ? ".jpg" : ".png", 2 * kMaxExpandedBytes, [&](TImagePage& page) {
        const int bpp = page.bitsPerPixel;
        if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24) return false;
        const uint64_t stride = (uint64_t(page.width) * uint64_t(bpp) + 31) / 32 * 4;
        const uint64_t bytes = stride * uint64_t(page.height);
        if (bytes > kMaxExpandedBytes || page.bits.size() < bytes) return false;
        TEmfBitmapInfoHeader h;
        h.width = page.width;
        h.height = page.height;  // the page's rows are bottom up, as a DIB's
        h.bitCount = uint16_t(bpp);
        h.sizeImage = uint32_t(bytes);
        h.clrUsed = bpp <= 8 ? uint32_t(page.palette.size()) : 0;
        PutHeader(storage, h);
        // Entries are stored lowest byte first with a zero fourth byte: 0x112233 becomes 33 22 11
        // 00.
        for (uint32_t q : page.palette)
          for (int k = 0; k < 4; ++k) storage.push_back(uint8_t(k < 3 ? q >> (8 * k) : 0));
        const std::size_t colors = storage.size() - sizeof h;
        storage.insert(storage.end(), page.bits.begin(), page.bits.begin() + std::ptrdiff_t(bytes));
        out = ViewOf(storage, h, colors);
        return true;
      });
}

// When neither conversion succeeds the result still views dib's own bytes, possibly compressed, so
// those must outlive it too.
TEmfDib PlayableDib(const TEmfDib& dib, std::vector<uint8_t>& storage) {
  TEmfDib out;
  if (ExpandRleDib(dib, storage, out) || DecodeImageDib(dib, storage, out)) return out;
  return dib;
}

}  // namespace kv
