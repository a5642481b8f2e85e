// What the raster writers share (exporters/raster_writers.cpp defines it;
// the PNG writer is exporters/png_writer.cpp): rows packed at a depth, the
// palette of a depth, the rows of blank paper made once, the temporary
// output file and the cause of the last failure.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "exporters/raster_writers.h"
#include "platform/file_util.h"

namespace kv::raster_write {

// One row of 0x00RRGGBB pixels as RGB bytes.
void RgbRow(const uint32_t* src, int width, uint8_t* out);
// The depth a writer writes for a requested one (1, 4, 8, else 24).
int NormalDepth(int depth);
// The palette of a depth of 1, 4 or 8 bits.
const TRgb* PaletteOf(int depth);

// What a writer makes of row y, `size` bytes: `encode(src, x0, n, out)`
// writes the bytes of pixels [x0, x0 + n) of the row `src` at their place
// in `out`. A row the source knows to be blank is given from `blank`, the
// white row made once (rows of blank paper are most of a page); a row the
// source knows to be white outside some columns starts as a copy of it and
// only the bytes of those columns are made, from a pixel that starts a
// byte (`unit` pixels a byte, at most 8; 0 for a writer that makes whole
// rows, from whole rows).
struct TBlankRow {
  std::vector<uint8_t> bytes;
  std::vector<uint32_t> white;
  bool made = false;
};
template <class Encode>
const uint8_t* EncodedRow(const TRasterView& img, int y, uint8_t* row, size_t size, TBlankRow& blank,
                          int unit, Encode&& encode) {
  const uint32_t* src = unit ? img.SpanRow(y) : img.Row(y);
  int x0 = 0, x1 = img.width;
  if (!img.Span(y, x0, x1) || (unit == 0 && x0 < x1)) {
    encode(src, 0, img.width, row);
    return row;
  }
  if (!blank.made) {
    blank.white.assign(size_t(img.width), 0xFFFFFFFFu);
    blank.bytes.assign(size, 0);
    encode(blank.white.data(), 0, img.width, blank.bytes.data());
    blank.made = true;
  }
  if (x0 >= x1) return blank.bytes.data();
  x0 = std::max(x0, 0) / unit * unit;
  x1 = std::min(img.width, (std::min(x1, img.width) + unit - 1) / unit * unit);
  std::memcpy(row, blank.bytes.data(), size);
  if (x0 < x1) encode(src, x0, x1 - x0, row);
  return row;
}

// Pixels per byte of a packed row at a depth (a 24-bit row: 1).
int PixelsPerByte(int depth);
// The bytes of pixels [x0, x0 + n) of a row packed at `depth` (24: RGB),
// written at their place in `out`; x0 starts a byte.
void PackSpan(TColorReducer& reducer, const uint32_t* src, int x0, int n, int depth, uint8_t* idx,
              uint8_t* out);
// The bytes of a row packed at `depth` (24: RGB).
size_t PackedRowBytes(int width, int depth);

// Records the system's error number of a failure (0 when a library failed
// without one) and passes the result code on.
int Failed(int rc, int err);

// A writer's output: a temporary sibling renamed over the target on Commit
// and removed when not committed (TReplacingFile). Each writer starts with
// errno cleared, so that the errno seen at a failure is that failure's.
class TTempFile {
 public:
  explicit TTempFile(const std::string& target);
  // A descriptor for a library that closes it; -1 when the file could not
  // be made.
  int Release() { return file_.fd() >= 0 ? file_.DuplicateFd() : -1; }
  FILE* Stream();
  int Commit();

 private:
  TReplacingFile file_;
};

// Closes a stream of a TTempFile; false (with the cause kept) when data
// could not be written.
bool CloseStream(FILE* f, bool ok);

}  // namespace kv::raster_write
