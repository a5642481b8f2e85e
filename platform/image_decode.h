// What the image file readers share: page allocation within the bounds of
// what a file's data can expand to, the refusal of a page, rows, palettes
// and resolutions; and the readers of their own files (BMP, PCX) and of
// JPEG 2000, which the dispatch of platform/image_files.cpp calls.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "platform/image_files.h"
#include "platform/work_budget.h"

namespace kv::image_decode {

inline constexpr uint32_t kWhite = 0xFFFFFF, kBlack = 0;

inline uint64_t StrideOf(int64_t width, int bpp) { return uint64_t((width * bpp + 31) / 32) * 4; }
// A colour channel of a pixel of alpha `a` laid over the white paper, in
// the file's own values (as the peers compose it): c * a + 255 * (1 - a).
inline uint8_t OverPaper(uint32_t c, uint32_t a) { return uint8_t((c * a + 255 * (255 - a) + 127) / 255); }

// Marks why the page is not made; false.
inline bool Refuse(TImagePage& p, TPageRefusal why) {
  p.refusal = why;
  return false;
}

// Notes the size a page's header declares.
inline void Declare(TImagePage& p, int64_t w, int64_t h) {
  p.declaredWidth = int32_t(std::clamp<int64_t>(w, 0, INT32_MAX));
  p.declaredHeight = int32_t(std::clamp<int64_t>(h, 0, INT32_MAX));
}

// Hands a page to the sink, or nullptr and the page's refusal to `refused`.
struct TPageOut {
  const TImagePageSink& sink;
  const TImageRefusalSink& refused;
  void operator()(int32_t index, bool ok, TImagePage& p) const {
    p.made = ok;
    sink(index, ok ? &p : nullptr);
    if ((!ok || !p.damage.empty()) && refused) refused(index, p);
  }
};

// Sizes the page's rows; false when the size is out of range.
inline bool AllocatePage(TImagePage& p, int64_t w, int64_t h, int bpp) {
  Declare(p, w, h);
  if (w <= 0 || h <= 0 || w > 0x7FFFFFFF || h > 0x7FFFFFFF) return false;
  const uint64_t stride = StrideOf(w, bpp);
  if (stride > kMaxImagePageBytes / uint64_t(h)) return Refuse(p, TPageRefusal::TooLarge);
  try {
    p.bits.assign(stride * uint64_t(h), 0);
  } catch (const std::bad_alloc&) {
    return Refuse(p, TPageRefusal::OutOfMemory);
  }
  p.width = int32_t(w);
  p.height = int32_t(h);
  p.bitsPerPixel = bpp;
  return true;
}

// Slack added to every bound of what data can expand to, so that tiny
// files with their fixed overheads are never refused.
inline constexpr uint64_t kExpansionMargin = 65536;

// Whether rows of w x h at bpp fit what a file of fileBytes can give when
// its data expands at most `ratio` times (with a margin for tiny files).
inline bool WithinExpansion(int64_t w, int64_t h, int bpp, std::size_t fileBytes, uint64_t ratio) {
  if (w <= 0 || h <= 0 || w > 0x7FFFFFFF || h > 0x7FFFFFFF) return false;
  const uint64_t stride = StrideOf(w, bpp);
  uint64_t limit = 0;
  if (!CheckedMultiply(fileBytes, ratio, limit)) return true;
  return stride <= (limit + kExpansionMargin) / uint64_t(h);
}

// The most bytes LZW data of `bytes` bytes can decode to when its codes
// take at least `codeBits` bits: the k-th code gives at most k bytes, and
// no code more than the 4,096 entries of the table.
inline uint64_t LzwBound(uint64_t bytes, unsigned codeBits) {
  const uint64_t codes = bytes * 8 / codeBits + 1;
  return std::min(codes * (codes + 1) / 2, codes * 4096);
}

// The file's size in bytes, 0 when it cannot be read (out of line: the
// JPEG reader calls it between setjmp and longjmp).
uint64_t FileSizeOf(const std::string& path);

inline uint8_t* Row(TImagePage& p, int32_t bottomUpRow) {
  return p.bits.data() + StrideOf(p.width, p.bitsPerPixel) * uint64_t(bottomUpRow);
}

// Rows [from, to) (bottom-up) as paper: white, or the palette's lightest
// entry, never the zero bytes that index its first colour.
void BlankRows(TImagePage& p, int32_t from, int32_t to);

// Whether a page whose data cannot fill it (a file cut short) holds enough
// of its rows to be made: at least one, and a 64th of them.
inline bool HoldsEnoughRows(int64_t held, int64_t height) { return held > 0 && held * 64 >= height; }

// The damage of a page whose data ends after `rows` of its `height` rows.
inline std::string RowsCutText(int64_t rows, int64_t height) {
  return "its data ends after row " + std::to_string(rows) + " of " + std::to_string(height) +
         "; the rest is left blank";
}

inline std::vector<uint32_t> GreyPalette() {
  std::vector<uint32_t> pal(256);
  for (uint32_t i = 0; i < 256; ++i) pal[i] = i * 0x010101;
  return pal;
}

inline int32_t DpiFromPerMetre(double perMetre) {
  if (!(perMetre > 0) || perMetre > 1e7) return 0;
  return int32_t(std::lround(perMetre * 0.0254));
}

inline bool ReadHead(const std::string& path, uint8_t* buf, std::size_t cap, std::size_t& n) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  n = std::fread(buf, 1, cap, f);
  std::fclose(f);
  return true;
}

// ---- BMP and PCX (our own readers, platform/image_bmp_pcx.cpp) --------------------

struct BmpHeader {
  uint32_t offBits = 0, headerSize = 0, compression = 0, colours = 0;
  int32_t width = 0, height = 0;
  int bpp = 0;
  int32_t xDpi = 0, yDpi = 0;
  uint32_t masks[3] = {0, 0, 0};
  // The alpha field of a header of 56 bytes or more with bit-field masks
  // (0: none).
  uint32_t alphaMask = 0;
};
bool ParseBmp(const std::vector<uint8_t>& f, BmpHeader& b);
// The image kind of a parsed header (plain, RLE4 or RLE8).
int BmpKind(const BmpHeader& b);
bool BmpPage(const std::vector<uint8_t>& f, TMemoryBudget& budget, TImagePage& p);

struct PcxHeader {
  int bpp = 0, planes = 0;
  int32_t width = 0, height = 0, bytesPerLine = 0, xDpi = 0, yDpi = 0;
};
bool ParsePcx(const std::vector<uint8_t>& f, PcxHeader& h);
bool PcxPage(const std::vector<uint8_t>& f, TMemoryBudget& budget, TImagePage& p);

// ---- JPEG 2000 (platform/image_jpeg2000.cpp) ----------------------------------------

bool Jp2Info(const std::string& path, int kind, TImageFileInfo& info);
bool Jp2Page(const std::string& path, int kind, TMemoryBudget& budget, TImagePage& p);

}  // namespace kv::image_decode
