// The row decoders of the raster transfer: unencoded, run-length, TIFF
// (PackBits), delta-row, replacement-delta, width-prefixed and adaptive
// blocks decoded into the current plane against the seed row; the CCITT
// blocks kept whole for the finish of the image.
#include "hpgl/rtl/raster_row_decoders.h"

#include <algorithm>
#include <cstring>

#include "hpgl/rtl/raster_images.h"

namespace kv::rtl_rows {

void CopyUnencodedRow(TRtlState& s, TDataIn& in) {
  if (!PlaneOpen(s)) return in.SkipRest();
  TPlaneOut out = StartPlane(s);
  const int64_t keep = std::min<int64_t>(in.left, out.limit);
  uint8_t b;
  // A row cut by the end of the input keeps the bytes it got.
  for (int64_t i = 0; i < keep && in.Get(b); ++i) out.Put(i, b);
  in.SkipRest();
  CommitPlane(in.d, out);
}

void DecodeRunLengthRow(TRtlState& s, TDataIn& in) {
  if (!PlaneOpen(s)) return in.SkipRest();
  if (in.left == 0) {
    // Clears the seed row's plane.
    const std::size_t off = std::size_t(s.plane - 1) * std::size_t(s.planeRowBytes);
    std::memset(s.seed.data() + off, 0, std::size_t(s.planeRowBytes));
    s.seedWritten = 0;
    return;
  }
  if (in.left & 1) return in.SkipRest();
  TPlaneOut out = StartPlane(s);
  int64_t col = 0;
  uint8_t count, value;
  while (in.Get(count) && in.Get(value)) {
    out.Run(col, count + 1, value);
    col += count + 1;
  }
  CommitPlane(in.d, out);
}

void DecodeTiffRow(TRtlState& s, TDataIn& in) {
  if (!PlaneOpen(s)) return in.SkipRest();
  TPlaneOut out = StartPlane(s);
  int64_t col = 0;
  uint8_t c, b;
  while (in.Get(c)) {
    if (c < 128) {
      for (int i = 0; i <= c; ++i) {
        if (!in.Get(b)) break;
        out.Put(col++, b);
      }
    } else if (c > 128) {
      if (!in.Get(b)) break;
      out.Run(col, 257 - c, b);
      col += 257 - c;
    }
  }
  CommitPlane(in.d, out);
}

// Works on the seed row: the replaced bytes go into it, and it becomes the
// image row.
void DecodeDeltaRow(TRtlState& s, TDataIn& in) {
  if (!PlaneOpen(s)) return in.SkipRest();
  TPlaneOut out = StartPlane(s);
  const std::size_t off = std::size_t(s.plane - 1) * std::size_t(s.planeRowBytes);
  const uint8_t* seed = s.seed.data() + off;
  // The seed's plane as it stands; its width is the widest seed row so far.
  if (out.buf.size() < std::size_t(s.planeRowBytes)) out.buf.resize(std::size_t(s.planeRowBytes), 0);
  std::memcpy(out.buf.data(), seed, std::size_t(s.planeRowBytes));
  out.written = std::min<int64_t>(s.seedWritten, out.limit);
  // The stride the declared width would give: an offset beyond it is bad.
  const int64_t rowLimit = StrideFor(s, s.planeLimit);
  int64_t col = s.deltaColumn;
  uint8_t cmd, b;
  bool blank = false;
  while (in.Get(cmd)) {
    const int count = (cmd >> 5) + 1;
    int64_t offset = cmd & 31;
    if (offset == 31) {
      do {
        if (!in.Get(b)) break;
        offset += b;
      } while (b == 255);
    }
    if (offset > rowLimit) {
      in.SkipRest();
      blank = true;
      break;
    }
    col += offset;
    for (int i = 0; i < count; ++i, ++col) {
      if (!in.Get(b)) break;
      out.Put(col, b);
    }
  }
  s.deltaColumn = int32_t(std::min<int64_t>(col, rowLimit));
  CommitPlane(in.d, out, !blank);
}

// Replacement delta rows of 24-bit pixels (method 10). The row starts as
// the seed row; each command replaces a stretch of it:
//   bit 7      a run of one pixel (1) or literal pixels (0)
//   bits 6-5   the first pixel: new (from the data), the west pixel (just
//              decoded), the north-east pixel (seed row, one to the right)
//              or the cached pixel (the last new one)
//   bits 4-3   pixels kept from the seed row before the stretch; 3 is
//              followed by extension bytes, added while they are 255
//   bits 2-0   the count (runs: count + 2 pixels, literals: count + 1);
//              7 is followed by extension bytes after the first pixel
// A new pixel is 3 bytes, 0 and red 8, green 8, blue 7 bits, or 2 bytes,
// 1 and the 5-bit signed differences of red, green and blue (7-bit) from
// the seed row's pixel. Further literal pixels are all new. Pixels are
// handled as red 8, green 8, blue 7 bits; blue widens to 8 bits by
// repeating its top bit. A row whose data ends inside a command is
// damaged: it is not stored, the seed row is kept and the command counts
// as an error.
void DecodeReplacementDeltaRow(TRtlState& s, TDataIn& in) {
  if (!PlaneOpen(s) || s.layoutBits != 24) return in.SkipRest();
  TPlaneOut out = StartPlane(s);
  const uint8_t* seed = s.seed.data();
  const int64_t seedBytes = s.planeRowBytes;
  if (out.buf.size() < std::size_t(seedBytes)) out.buf.resize(std::size_t(seedBytes), 0);
  std::memcpy(out.buf.data(), seed, std::size_t(seedBytes));
  out.written = std::min<int64_t>(s.seedWritten, out.limit);
  const int64_t width = out.limit / 3;
  constexpr uint32_t kWhite23 = 0x7FFFFF;
  // A pixel of the row or the seed as red 8, green 8, blue 7 bits; bytes
  // beyond the row held are what a blank row holds.
  auto stored = [&](const uint8_t* row, int64_t size, int64_t x) -> uint32_t {
    uint8_t c[3];
    for (int k = 0; k < 3; ++k) {
      const int64_t at = 3 * x + k;
      c[k] = uint8_t((at < size ? row[at] : 0) ^ out.mask);
    }
    return uint32_t(c[0]) << 15 | uint32_t(c[1]) << 7 | uint32_t(c[2] >> 1);
  };
  auto seedAt = [&](int64_t x) { return x < 0 || x >= width ? kWhite23 : stored(seed, seedBytes, x); };
  auto put = [&](int64_t x, uint32_t v) {
    if (x >= width) return;
    const uint8_t b7 = uint8_t(v & 0x7F);
    out.Put(3 * x, uint8_t(v >> 15));
    out.Put(3 * x + 1, uint8_t(v >> 7));
    out.Put(3 * x + 2, uint8_t(b7 << 1 | b7 >> 6));
  };
  bool damaged = false;
  auto extension = [&](int64_t& n) {
    uint8_t b;
    do {
      if (!in.Get(b)) return false;
      n += b;
    } while (b == 255);
    return true;
  };
  uint32_t cache = kWhite23;
  auto newPixel = [&](int64_t x, uint32_t& v) {
    uint8_t b0, b1, b2;
    if (!in.Get(b0) || !in.Get(b1)) return false;
    if (b0 & 0x80) {
      auto diff = [](int f) { return f >= 16 ? f - 32 : f; };
      const uint32_t up = seedAt(x);
      const int r = int(up >> 15) + diff(b0 >> 2 & 31),
                g = int(up >> 7 & 0xFF) + diff((b0 & 3) << 3 | b1 >> 5), b = int(up & 0x7F) + diff(b1 & 31);
      v = uint32_t(r & 0xFF) << 15 | uint32_t(g & 0xFF) << 7 | uint32_t(b & 0x7F);
    } else {
      if (!in.Get(b2)) return false;
      v = uint32_t(b0) << 16 | uint32_t(b1) << 8 | b2;
    }
    cache = v;
    return true;
  };
  int64_t x = 0;
  uint8_t cmd;
  while (!damaged && in.Get(cmd)) {
    int64_t offset = cmd >> 3 & 3, count = cmd & 7;
    if (offset == 3 && !extension(offset)) {
      damaged = true;
      break;
    }
    x = std::min(x + offset, width);
    uint32_t first = kWhite23;
    switch (cmd >> 5 & 3) {
      case 0: damaged = !newPixel(x, first); break;
      case 1: first = x > 0 ? stored(out.buf.data(), int64_t(out.buf.size()), x - 1) : kWhite23; break;
      case 2: first = seedAt(x + 1); break;
      default: first = cache; break;
    }
    if (damaged || (count == 7 && !extension(count))) {
      damaged = true;
      break;
    }
    if (cmd & 0x80) {
      const int64_t end = std::min(x + count + 2, width);
      for (; x < end; ++x) put(x, first);
      continue;
    }
    put(x, first);
    x = std::min(x + 1, width);
    for (int64_t i = 0; i < count; ++i, x = std::min(x + 1, width)) {
      uint32_t v;
      if (!newPixel(x, v)) {
        damaged = true;
        break;
      }
      put(x, v);
    }
  }
  if (damaged) {
    in.d.CommandError = 1;
    return in.SkipRest();
  }
  CommitPlane(in.d, out);
}

void DecodeWidthPrefixedBlock(TDrawing& d, TDataIn& in) {
  TRtlState& s = d.rtl;
  uint32_t width = 0;
  for (int i = 0; i < 4; ++i) {
    uint8_t b;
    if (!in.Get(b)) return;
    width = width << 8 | b;
  }
  if (width == 0 || width > 0x7FFFFFFF) return in.SkipRest();
  const int64_t rowBytes = (int64_t(width) + 7) / 8;
  const int64_t rows = in.left / rowBytes;
  if (rows <= 0 || rows > 0x7FFFFFFF) return in.SkipRest();
  s.srcWidth = int32_t(width);
  s.srcHeight = int32_t(rows);
  BeginRasterImage(d);
  if (!s.allocated) return in.SkipRest();
  const int32_t plane = s.plane;
  s.plane = 1;
  for (int64_t r = 0; r < rows && in.left > 0 && s.allocated; ++r) {
    s.row = int32_t(r);
    TPlaneOut out = StartPlane(s);
    uint8_t b;
    for (int64_t i = 0; i < rowBytes && in.Get(b); ++i) out.Put(i, b);
    CommitPlane(d, out);
    s.rowsSeen = std::max(s.rowsSeen, s.row + 1);
  }
  s.row = 0;
  s.plane = plane;
}

void AdvanceRow(TRtlState& s) {
  ++s.row;
  s.rowsSeen = std::max(s.rowsSeen, s.row);
}

void DecodeAdaptiveBlock(TRtlState& s, TDataIn& in) {
  s.plane = 1;
  uint8_t cmd, hi, lo;
  while (in.left > 0 && s.row < s.srcHeight) {
    if (!in.Get(cmd) || !in.Get(hi) || !in.Get(lo)) break;
    const int64_t count = int64_t(hi) << 8 | lo;
    // Commands 0 to 3 carry count data bytes; 4 and 5 count rows.
    TDataIn sub{in.d, cmd <= 3 ? std::min(count, in.left) : 0};
    in.left -= sub.left;
    s.deltaColumn = 0;
    switch (cmd) {
      case 0: CopyUnencodedRow(s, sub); break;
      case 1: DecodeRunLengthRow(s, sub); break;
      case 2: DecodeTiffRow(s, sub); break;
      case 3: DecodeDeltaRow(s, sub); break;
      case 4:
      case 5:
        // count rows: blank (4) or copies of the seed row (5).
        if (count == 0) {
          std::fill(s.seed.begin(), s.seed.end(), 0);
          continue;
        }
        for (int64_t i = 0; i < count && s.row < s.srcHeight; ++i) {
          if (cmd == 5 && s.allocated)
            if (uint8_t* row = RowPtr(in.d, s.row)) std::memcpy(row, s.seed.data(), std::size_t(s.stride));
          if (cmd == 4) {
            std::fill(s.seed.begin(), s.seed.end(), 0);
            s.seedWritten = 0;
          }
          if (i + 1 < count) AdvanceRow(s);
        }
        break;
      default:
        in.SkipRest();
        std::fill(s.seed.begin(), s.seed.end(), 0);
        break;
    }
    sub.SkipRest();
    AdvanceRow(s);
  }
  in.SkipRest();
}

// A CCITT block: the first four bytes are dropped; the rest is kept, with
// four zero bytes after it, until the raster ends. Each block replaces the
// previous one.
void SaveCcittBlock(TRtlState& s, TDataIn& in) {
  for (int i = 0; i < 4; ++i) {
    uint8_t b;
    if (!in.Get(b)) return;
  }
  if (uint64_t(in.left) > kMaxRasterImageBytes) return in.SkipRest();
  s.ccitt.clear();
  // Grows with the bytes that arrive rather than with the count given.
  uint8_t b;
  while (in.Get(b)) s.ccitt.push_back(b);
  s.ccitt.insert(s.ccitt.end(), 4, 0);
}

}  // namespace kv::rtl_rows
