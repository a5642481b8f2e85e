// Writers of raster image files: TIFF (one file, a page per directory),
// JPEG, BMP, PCX, GIF and PNG. They read a rendered 32-bit picture row by
// row and reduce it to the requested colour depth without dithering:
//
//   1 bit   black and white (a pixel darker than mid-grey is black)
//   4 bits  the 16 colours of kPalette16
//   8 bits  the 256 colours of kPalette256 (kPalette16, a 6x6x6 colour cube
//           and 24 greys)
//   24 bits the picture's own colours
//
// Index 9 of both palettes is pure red, which the surface measurement uses
// to mark what its flood fill reached. Every writer writes to a temporary
// name beside the target and renames it when the file is complete.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace kv {

// Rows of a picture made on demand, a few at a time (a renderer of
// horizontal bands), so that a whole page never needs to be in memory.
class TRowSource {
 public:
  virtual ~TRowSource() = default;
  // Row y (0 <= y < height), valid until the next call.
  virtual const uint32_t* Row(int y) = 0;
  // False once a row could not be made; the file written is then refused.
  virtual bool ok() const = 0;
  // True when row y, just given by Row, is known to be white paper
  // (0xFFFFFF) outside columns [x0, x1) (x0 >= x1: from end to end), so
  // that a writer may start from what it made of a white row and make only
  // those columns anew.
  virtual bool Span(int /*y*/, int& /*x0*/, int& /*x1*/) const { return false; }
  // Row y for a writer that reads only the columns Span gives, widened to
  // whole groups of 8 pixels (x0 rounded down, x1 up, at most the width):
  // the other pixels may be anything. Valid until the next call.
  virtual const uint32_t* SpanRow(int y) { return Row(y); }
};

// A 32-bit picture: each pixel a uint32_t 0xXXRRGGBB (the top byte is
// ignored), top row first. Its rows are in memory (`bits`, `stride` bytes
// apart) or come from `source`. Writers ask for each row once, in the order
// of their file (top down; BMP bottom up).
struct TRasterView {
  const uint8_t* bits = nullptr;
  int width = 0, height = 0;
  ptrdiff_t stride = 0;
  TRowSource* source = nullptr;
  const uint32_t* Row(int y) const {
    return source ? source->Row(y) : reinterpret_cast<const uint32_t*>(bits + stride * y);
  }
  const uint32_t* SpanRow(int y) const { return source ? source->SpanRow(y) : Row(y); }
  bool ok() const { return !source || source->ok(); }
  bool Span(int y, int& x0, int& x1) const { return source && source->Span(y, x0, x1); }
  bool Blank(int y) const {
    int x0 = 0, x1 = 0;
    return Span(y, x0, x1) && x0 >= x1;
  }
};

struct TRgb {
  uint8_t r, g, b;
};
extern const std::array<TRgb, 16> kPalette16;
const std::array<TRgb, 256>& Palette256();

// Largest side and pixel count of a raster export; larger bitmaps are
// refused before anything is allocated. The page is drawn in bands and
// written row by row, so the bound is the formats': a side JPEG takes, and
// a 24-bit BMP or uncompressed TIFF within the 4 GiB their offsets reach
// (A0 at 600 dpi, 558 million pixels, is made; at 1200 dpi it is not).
constexpr int kMaxRasterSide = 65500;
constexpr int64_t kMaxRasterPixels = 1'000'000'000;
bool RasterSizeAllowed(int64_t width, int64_t height);

// Colour reduction of one row to palette indices (depth 1, 4 or 8), one
// byte per pixel. Keeps a small cache of recent colours, so reducing a
// drawing costs about one table look-up per pixel.
class TColorReducer {
 public:
  explicit TColorReducer(int depth);
  void ReduceRow(const uint32_t* src, int width, uint8_t* out);
  uint8_t Index(uint32_t rgb);
  int depth() const { return depth_; }

 private:
  uint8_t Nearest(uint32_t rgb) const;
  int depth_;
  struct Slot {
    uint32_t key = 0xFFFFFFFFu;
    uint8_t index = 0;
  };
  std::array<Slot, 4096> cache_{};
};

enum TRasterWriteResult : int {
  rwOk = 0,
  rwCannotCreate = 1,  // the file could not be created, written or renamed
  rwEncodeError = 2,   // the library refused the picture (or its output)
  rwTooLarge = 3,      // larger than the format or the cap allows
};

// The system's error number behind the last rwCannotCreate or rwEncodeError
// of this thread (ENOSPC for a full disk); 0 when the library failed
// without one.
int LastWriteError();
// Records the cause of a failure for LastWriteError and passes `rc` on (for
// the writers kept in files of their own).
int RecordWriteFailure(int rc, int err);

// The TIFF compressions of the export settings.
enum TTiffCompression : uint8_t {
  tcNone = 0,
  tcCcittRle = 1,
  tcGroup3_1D = 2,
  tcGroup3_2D = 3,
  tcGroup4 = 4,
  tcPackBits = 5,
  tcLzw = 6,
};

// One TIFF file written page by page. The CCITT compressions write one bit
// per pixel whatever the depth asked.
class TTiffWriter {
 public:
  TTiffWriter();
  ~TTiffWriter();
  TTiffWriter(const TTiffWriter&) = delete;
  TTiffWriter& operator=(const TTiffWriter&) = delete;
  int Open(const std::string& path);
  int AddPage(const TRasterView& image, int depth, uint8_t compression, int dpi);
  // Finishes the file and renames it over the target; without a page the
  // temporary file is removed and rwEncodeError returned.
  int Close();
  int pages() const { return pages_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  int pages_ = 0;
};

int WritePng(const std::string& path, const TRasterView& image, int depth, int dpi);
int WriteJpeg(const std::string& path, const TRasterView& image, int depth, int quality, int dpi);
int WriteBmp(const std::string& path, const TRasterView& image, int depth, int dpi);
int WritePcx(const std::string& path, const TRasterView& image, int depth, int dpi);
// GIF holds at most 8 bits per pixel: depth 24 is written with the 256
// colours.
int WriteGif(const std::string& path, const TRasterView& image, int depth);

}  // namespace kv
