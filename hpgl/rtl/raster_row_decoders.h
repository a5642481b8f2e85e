// The row decoders of the raster transfer (raster_row_decoders.cpp), one
// per compression method, and the steps of raster_rows.cpp they share: the
// plane being decoded, the data bytes of one transfer and the rows of the
// image buffer.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "hpgl/hpgl_reader.h"
#include "hpgl/rtl/hprtl.h"
#include "model/drawing.h"

namespace kv::rtl_rows {

// The bytes of the current plane as they are decoded: a scratch row that
// grows with the bytes written, up to the plane's limit (bytes beyond the
// plane's row are dropped).
struct TPlaneOut {
  std::vector<uint8_t>& buf;  // never longer than limit
  int64_t limit;
  uint8_t mask = 0;     // 0xFF in an inverted image
  int64_t written = 0;  // bytes given by the data (the row's width)
  void Grow(int64_t last) {
    buf.resize(std::size_t(std::min<int64_t>(limit, std::max<int64_t>(last + 1, 2 * int64_t(buf.size())))),
               0);
  }
  void Put(int64_t col, uint8_t b) {
    if (uint64_t(col) >= buf.size()) {
      if (col < 0 || col >= limit) return;
      Grow(col);
    }
    buf[std::size_t(col)] = uint8_t(b ^ mask);
    written = std::max(written, col + 1);
  }
  // n copies of b from col.
  void Run(int64_t col, int64_t n, uint8_t b) {
    const int64_t end = std::min(col + n, limit);
    if (col < 0 || end <= col) return;
    if (uint64_t(end) > buf.size()) Grow(end - 1);
    std::memset(buf.data() + col, b ^ mask, std::size_t(end - col));
    written = std::max(written, end);
  }
};

// Reads the data bytes of one transfer, never past its count.
struct TDataIn {
  TDrawing& d;
  int64_t left;
  bool Get(uint8_t& b) {
    if (left <= 0) return false;
    --left;
    const uint8_t v = ReadRtlByte(d);
    if (d.reader->endOfInput) return false;
    b = v;
    return true;
  }
  void SkipRest() {
    if (left > 0 && int64_t(d.reader->SkipRaw(std::size_t(left))) < left) d.reader->endOfInput = true;
    left = 0;
  }
};

// The plane being decoded, or false when its bytes are dropped (no image,
// or a plane past the row).
bool PlaneOpen(TRtlState& s);
// A cleared scratch row for the current plane.
TPlaneOut StartPlane(TRtlState& s);
// Stores the decoded plane into the seed row and, unless blank, into the
// image row; the rows widen when the plane is wider than they are.
void CommitPlane(TDrawing& d, const TPlaneOut& out, bool toImage = true);
// The bytes of a raster row (stride bytes), or nullptr when the image
// cannot hold it (a row past the capacity is skipped; an image that cannot
// grow is dropped).
uint8_t* RowPtr(TDrawing& d, int32_t row);
// Stride of a row whose planes take planeBytes each.
int64_t StrideFor(const TRtlState& s, int64_t planeBytes);
// Lays the image out for the current sizes (unknown sizes take the bound);
// rows are allocated as they are reached.
void BeginRasterImage(TDrawing& d);

// The rows of one transfer by compression method: 0 unencoded, 1 run
// length, 2 TIFF, 3 delta row, 4 width-prefixed block, 5 adaptive block,
// 10 replacement delta row; the CCITT methods are kept for the finish.
void CopyUnencodedRow(TRtlState& s, TDataIn& in);
void DecodeRunLengthRow(TRtlState& s, TDataIn& in);
void DecodeTiffRow(TRtlState& s, TDataIn& in);
void DecodeDeltaRow(TRtlState& s, TDataIn& in);
void DecodeReplacementDeltaRow(TRtlState& s, TDataIn& in);
void DecodeWidthPrefixedBlock(TDrawing& d, TDataIn& in);
void DecodeAdaptiveBlock(TRtlState& s, TDataIn& in);
void SaveCcittBlock(TRtlState& s, TDataIn& in);
// The next row, counted as seen.
void AdvanceRow(TRtlState& s);

}  // namespace kv::rtl_rows
