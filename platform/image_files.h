// Reading raster image files: which kind a file is (from its header bytes,
// never its name), its size, resolution and page count, and each page as
// device-independent bitmap rows. TIFF, PNG, JPEG, GIF and JPEG 2000 are read
// with their C libraries; BMP and PCX by small readers of our own.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/memory_budget.h"

namespace kv {

// Kind codes of image files. The numbers are those the information texts
// and the open rules use.
enum TImageKind : int {
  ikUnknown = 0,
  ikBmp = 1,
  ikBmpRle4 = 2,
  ikBmpRle8 = 3,
  ikJpegBaseline = 4,
  ikJpegProgressive = 5,
  ikGif87a = 6,
  ikGif89a = 7,
  ikTiffNone = 8,
  ikTiffCcittRle = 9,
  ikTiffGroup3_1D = 10,
  ikTiffGroup3_2D = 11,
  ikTiffGroup4 = 12,
  ikTiffPackBits = 13,
  ikTiffLzw = 14,
  ikPng = 15,
  ikFpxNone = 16,
  ikFpxSingleColor = 17,
  ikFpxJpeg = 18,
  ikPcx = 19,
  ikWmf = 20,
  ikEmf = 21,
  ikDxf = 22,
  ikExifJpeg = 23,
  ikSvg = 24,
  ikJpeg2000 = 25,
  ikJpeg2000CodeStream = 26,
  ikTiffOther = 100,  // a TIFF compressed some other way (loadable, no kind text)
};

// The kind text shown in the image information ("" for kinds without one).
const char* ImageKindText(int kind);

struct TImageFileInfo {
  int32_t bitsPerPixel = 0;       // of the file's first page
  int32_t xDpi = 0, yDpi = 0;     // 0 when the file gives none
  int32_t width = 0, height = 0;  // dots
  int32_t kind = ikUnknown;
  int32_t pages = 0;
};

// One page as a bitmap: rows bottom-up, each padded to 32 bits, 1, 4, 8 or
// 24 bits per pixel (24: blue, green, red). The palette holds RGBQUAD values
// (blue in the low byte) for 1, 4 and 8 bits.
// Why a page was not made.
enum class TPageRefusal : uint8_t {
  Damaged,      // the data could not be decoded
  DataShort,    // the declared size is more than the page's data can decode to
  TooLarge,     // the page would pass kMaxImagePageBytes
  OverBudget,   // with the decoder's scratch memory it does not fit the budget left
  ManyTiles,    // more tiles than the data holds or the decoder may set up (JPEG 2000)
  OutOfMemory,  // within the budget, the system refused the page's memory
};

struct TImagePage {
  int32_t width = 0, height = 0;
  // Of a page that was not made: the size its header declares (0 when not
  // read that far) and why it was refused.
  int32_t declaredWidth = 0, declaredHeight = 0;
  TPageRefusal refusal = TPageRefusal::Damaged;
  int32_t bitsPerPixel = 0;      // of the rows
  int32_t fileBitsPerPixel = 0;  // of the page in the file
  int32_t xDpi = 0, yDpi = 0;
  std::vector<uint32_t> palette;
  std::vector<uint8_t> bits;
  // Of a page that was made from damaged data: what went wrong (the
  // library's words where it gave any). The page holds what was read before
  // the damage; the rest is blank. Of a page that was not made: what in its
  // data made it unreadable, where that is known.
  std::string damage;
  bool made = false;  // handed to the sink
};

// The largest bitmap a page may become; bigger pages are not loaded.
constexpr uint64_t kMaxImagePageBytes = uint64_t(1) << 31;

// The kind of a file by its first bytes (ikUnknown when none fits). Kinds
// without a reader here (FPX, WMF, EMF, DXF, SVG) are still recognised.
int SniffImageKind(const uint8_t* head, std::size_t n);

// Reads the file's kind, size, resolution and page count. False when the
// file cannot be read, is of no known kind, or is an FPX file (no reader on
// this platform). WMF, EMF, DXF and SVG files give true with their kind and
// no size: they are recognised but not loaded as images.
// False when the file is no image of a kind read here, or its header
// cannot be read; `reason`, when given, then holds the library's or the
// system's text where there is one.
bool ReadImageFileInfo(const std::string& path, TImageFileInfo& info, std::string* reason = nullptr);

// Decodes every page of the file in order, each once, and hands it to the
// sink (page index from 0; nullptr for a page that could not be decoded or
// is too large). The sink may take the page's vectors. Returns the number
// of pages handed over.
//
// A page whose declared size is more than the bytes that follow it can
// decode to (at the largest expansion of its compression) is not decoded.
// Each page, with the decoder's scratch memory, is taken from the budget
// while it is made and given back before the sink gets it; a page that
// does not fit is not made (nullptr). The first form uses a budget of its
// own.
//
// `refused`, when given, gets each page that was not made (after the sink's
// nullptr) with its declared size and the reason; ImageRefusalText words it.
// It also gets each page made from damaged data (after the sink had it),
// with `made` and its `damage` set.
using TImagePageSink = std::function<void(int32_t index, TImagePage* page)>;
using TImageRefusalSink = std::function<void(int32_t index, const TImagePage& page)>;
int32_t LoadImageFilePages(const std::string& path, const TImagePageSink& sink);
int32_t LoadImageFilePages(const std::string& path, const TImagePageSink& sink, TMemoryBudget& budget,
                           const TImageRefusalSink& refused = {});

// Why a page was not made, for the open message: "declares 17664 x 65298
// pixels, more than its 35 bytes of data can hold", with the budget's
// limit and what was left of it for an over-budget page.
std::string ImageRefusalText(const TImagePage& page, const TMemoryBudget& budget);

}  // namespace kv
