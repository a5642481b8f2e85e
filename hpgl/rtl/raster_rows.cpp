// Raster row decoding. The image buffer is planar while rows arrive: row r,
// plane p starts at r * stride + (p - 1) * planeRowBytes. Pixel-packed data
// (encoding modes 1 and 3) has one plane as wide as the row. A finished
// raster is packed into pixels and handed to AddRasterImage.
#include "hpgl/rtl/raster_rows.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "hpgl/rtl/hprtl.h"
#include "hpgl/rtl/raster_images.h"

namespace kv {

namespace {

int32_t RoundClampExtent(double v) { return int32_t(std::clamp(std::nearbyint(v), 0.0, 2147483647.0)); }

int PixelBits(const TRtlState& s) {
  const int bpi = s.config[2];
  if (bpi == 24) return 24;
  if (bpi <= 1) return 1;
  if (bpi <= 4) return 4;
  return 8;
}

bool PixelPacked(const TRtlState& s) { return s.config[1] == 1 || s.config[1] == 3; }

int64_t WordAligned(int64_t bits) { return ((bits + 31) / 32) * 4; }

// Sets the plane row and the row stride for a width; false when they do
// not fit the image limit.
bool Layout(TRtlState& s, int64_t width) {
  const int64_t planeRow = std::max<int64_t>(1, (width + 7) / 8);
  const int p = PixelBits(s);
  int64_t stride;
  if (p == 24 || PixelPacked(s))
    stride = WordAligned(width * p);
  else
    stride = WordAligned(planeRow * 8 * p);
  if (stride <= 0 || uint64_t(stride) > kMaxRasterImageBytes) return false;
  s.stride = int32_t(stride);
  s.layoutBits = p;
  s.layoutPacked = PixelPacked(s);
  // Pixel-packed rows are one plane as wide as the whole row.
  s.planeRowBytes = s.layoutPacked ? s.stride : int32_t(planeRow);
  return true;
}

// Upper bound of an unknown raster size, in pixels, from the plot area (or
// the part of the input window inside it).
void DefaultRasterSize(const TDrawing& d, int32_t& bx, int32_t& by) {
  const TCoordinateState& c = d.coord;
  int64_t x = std::max(c.PlotLength, c.PlotWidth), y = std::min(c.PlotLength, c.PlotWidth);
  if (c.iwSet) {
    x = std::max<int64_t>(0, std::min<int64_t>(c.iw[2], x) - std::max<int64_t>(c.iw[0], 0));
    y = std::max<int64_t>(0, std::min<int64_t>(c.iw[3], y) - std::max<int64_t>(c.iw[1], 0));
  }
  const double dx = double(x) * kDecipointsPerPlu, dy = double(y) * kDecipointsPerPlu;
  // The bound in decipoints, or in dots when the resolution is finer.
  const double f = std::max(1.0, d.rtl.resolution / 720.0);
  bx = int32_t(std::clamp(dx * f, 0.0, 2147483647.0));
  by = int32_t(std::clamp(dy * f, 0.0, 2147483647.0));
}

bool BeginDirect(TDrawing& d);
bool EnsureRow(TRtlState& s, int32_t row);

void Fail(TRtlState& s) {
  FreeRasterBuffers(s);
  s.active = false;
}

// Allocates the image for the current sizes. Unknown sizes take the bound.
void BeginRasterImage(TDrawing& d) {
  TRtlState& s = d.rtl;
  s.active = false;
  FreeRasterBuffers(s);
  s.widthUnknown = s.srcWidth == 0;
  s.heightUnknown = s.srcHeight == 0;
  if (s.widthUnknown || s.heightUnknown) {
    int32_t bx, by;
    DefaultRasterSize(d, bx, by);
    if (s.widthUnknown) s.srcWidth = bx;
    if (s.heightUnknown) s.srcHeight = by;
    if (s.srcWidth == 0 || s.srcHeight == 0) {
      if (s.widthUnknown) s.srcWidth = 0;
      return;
    }
  }
  s.boundWidth = s.srcWidth;
  s.boundHeight = s.srcHeight;
  if (!Layout(s, s.srcWidth)) return Fail(s);
  s.imageSize = uint64_t(s.stride) * uint64_t(s.srcHeight);
  if (s.imageSize == 0) return;
  if (s.imageSize > kMaxRasterImageBytes) return Fail(s);
  if (!s.widthUnknown && !s.heightUnknown && s.layoutBits == 1) {
    if (!BeginDirect(d)) return Fail(s);
  } else {
    try {
      // A raster of unknown height grows with its rows.
      const int64_t rows = s.heightUnknown ? std::min<int64_t>(s.srcHeight, 64) : s.srcHeight;
      s.image.assign(std::size_t(rows) * s.stride, 0);
      s.seed.assign(std::size_t(s.stride), 0);
    } catch (const std::bad_alloc&) {
      return Fail(s);
    }
  }
  s.rowsCapacity = s.srcHeight;
  s.rowsSeen = 0;
  s.widestPixels = 0;
  s.active = true;
  s.allocated = true;
  if (s.widthUnknown) s.srcWidth = 0;
}

// Makes room for the current row of a raster that grows; false when it
// cannot.
bool EnsureRow(TRtlState& s, int32_t row) {
  const std::size_t need = (std::size_t(row) + 1) * std::size_t(s.stride);
  if (need <= s.image.size()) return true;
  if (row >= s.rowsCapacity) return false;
  const std::size_t cap = std::size_t(s.rowsCapacity) * std::size_t(s.stride);
  try {
    s.image.resize(std::min(cap, std::max(need, s.image.size() * 2)), 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// ---- one-bit rasters decoded into the node's bits ---------------------------

int32_t GroupCount(const TRtlState& s) { return (s.srcHeight + 7) / 8; }

bool BeginDirect(TDrawing& d) {
  TRtlState& s = d.rtl;
  const int kind = d.coord.rasterOrientation == 180 ? 1 : 0;
  const int64_t W = kind == 0 ? s.srcHeight : s.srcWidth, H = kind == 0 ? s.srcWidth : s.srcHeight;
  const int64_t ns = WordAligned(W);
  if (uint64_t(ns) * uint64_t(H) > kMaxRasterImageBytes) return false;
  try {
    s.nodeBits.assign(std::size_t(ns) * std::size_t(H), 0);
    s.group.assign(std::size_t(s.stride) * 8, 0);
    s.seed.assign(std::size_t(s.stride), 0);
    s.groupStored.assign(std::size_t(GroupCount(s)), 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  s.direct = true;
  s.directKind = kind;
  s.nodeStride = int32_t(ns);
  s.groupIndex = -1;
  return true;
}

// Node row and bit of raster row r, column c (the turn AddRasterImage
// gives a raster: see RasterToNodeBits).
inline uint8_t* HalfTurnRow(TRtlState& s, int32_t r) {
  return s.nodeBits.data() + std::size_t(s.srcHeight - 1 - r) * s.nodeStride;
}

void FlushGroup(TRtlState& s) {
  const int32_t g = s.groupIndex;
  if (g < 0) return;
  const int32_t w = s.srcWidth, h = s.srcHeight, r0 = g * 8;
  const bool stored = s.groupStored[std::size_t(g)] != 0;
  if (s.directKind == 0) {
    const int32_t colBytes = (w + 7) / 8;
    for (int32_t j = 0; j < colBytes; ++j) {
      uint64_t x = 0;
      for (int i = 0; i < 8; ++i) x = x << 8 | (r0 + i < h ? s.group[std::size_t(i) * s.stride + j] : 0);
      if (x == 0 && !stored) continue;
      x = Transpose8(x);
      for (int k = 0; k < 8 && j * 8 + k < w; ++k)
        s.nodeBits[std::size_t(w - 1 - (j * 8 + k)) * s.nodeStride + g] = uint8_t(x >> (56 - 8 * k));
    }
  } else {
    for (int i = 0; i < 8 && r0 + i < h; ++i) {
      const uint8_t* src = s.group.data() + std::size_t(i) * s.stride;
      uint8_t* dst = HalfTurnRow(s, r0 + i);
      if (stored) std::memset(dst, 0, std::size_t(s.nodeStride));
      for (int32_t c = 0; c < w; ++c)
        if ((src[c >> 3] >> (7 - (c & 7))) & 1) {
          const int32_t x = w - 1 - c;
          dst[x >> 3] |= uint8_t(0x80 >> (x & 7));
        }
    }
  }
  s.groupStored[std::size_t(g)] = 1;
}

void LoadGroup(TRtlState& s, int32_t g) {
  s.groupIndex = g;
  std::fill(s.group.begin(), s.group.end(), 0);
  if (!s.groupStored[std::size_t(g)]) return;
  const int32_t w = s.srcWidth, h = s.srcHeight, r0 = g * 8;
  if (s.directKind == 0) {
    const int32_t colBytes = (w + 7) / 8;
    for (int32_t j = 0; j < colBytes; ++j) {
      uint64_t x = 0;
      for (int k = 0; k < 8; ++k)
        x = x << 8 | (j * 8 + k < w ? s.nodeBits[std::size_t(w - 1 - (j * 8 + k)) * s.nodeStride + g] : 0);
      x = Transpose8(x);
      for (int i = 0; i < 8; ++i) s.group[std::size_t(i) * s.stride + j] = uint8_t(x >> (56 - 8 * i));
    }
  } else {
    for (int i = 0; i < 8 && r0 + i < h; ++i) {
      uint8_t* dst = s.group.data() + std::size_t(i) * s.stride;
      const uint8_t* src = HalfTurnRow(s, r0 + i);
      for (int32_t c = 0; c < w; ++c) {
        const int32_t x = w - 1 - c;
        if ((src[x >> 3] >> (7 - (x & 7))) & 1) dst[c >> 3] |= uint8_t(0x80 >> (c & 7));
      }
    }
  }
}

// The rows of a raster held as node bits, back in raster order.
bool DirectToRows(TRtlState& s) {
  FlushGroup(s);
  try {
    s.image.assign(std::size_t(s.srcHeight) * s.stride, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (int32_t g = 0; g < GroupCount(s); ++g) {
    LoadGroup(s, g);
    for (int i = 0; i < 8 && g * 8 + i < s.srcHeight; ++i)
      std::memcpy(s.image.data() + std::size_t(g * 8 + i) * s.stride,
                  s.group.data() + std::size_t(i) * s.stride, std::size_t(s.stride));
  }
  s.direct = false;
  std::vector<uint8_t>().swap(s.nodeBits);
  return true;
}

// The bytes of a raster row (stride bytes), or nullptr.
uint8_t* RowPtr(TRtlState& s, int32_t row) {
  if (s.direct) {
    if (row < 0 || row >= s.srcHeight) return nullptr;
    if ((row >> 3) != s.groupIndex) {
      FlushGroup(s);
      LoadGroup(s, row >> 3);
    }
    return s.group.data() + std::size_t(row & 7) * s.stride;
  }
  if (!EnsureRow(s, row)) return nullptr;
  return s.image.data() + std::size_t(row) * s.stride;
}

// The current plane of the current row in the image and in the seed row.
struct TPlaneRow {
  uint8_t* dst = nullptr;
  uint8_t* seed = nullptr;
  int32_t len = 0;
};

TPlaneRow CurrentPlane(TRtlState& s) {
  TPlaneRow t;
  if (!s.allocated || s.stride == 0) return t;
  const int64_t off = int64_t(s.plane - 1) * s.planeRowBytes;
  if (off >= s.stride) return t;
  uint8_t* row = RowPtr(s, s.row);
  if (!row) return t;
  t.len = int32_t(std::min<int64_t>(s.planeRowBytes, s.stride - off));
  t.dst = row + off;
  t.seed = s.seed.data() + off;
  return t;
}

// Reads the data bytes of one transfer, never past its count.
struct TDataIn {
  TDrawing& d;
  int64_t left;
  bool Get(uint8_t& b) {
    if (left <= 0) return false;
    --left;
    b = ReadRtlByte(d);
    return !d.reader.endOfInput;
  }
  void SkipRest() {
    if (left > 0 && int64_t(d.reader.SkipRaw(std::size_t(left))) < left) d.reader.endOfInput = true;
    left = 0;
  }
};

void NoteRowWidth(TRtlState& s, int32_t bytes) {
  if (!s.widthUnknown || bytes <= 0) return;
  const int bits = s.layoutPacked ? s.layoutBits : 1;
  const int32_t px = int32_t(std::min<int64_t>(int64_t(bytes) * 8 / bits, s.boundWidth));
  s.widestPixels = std::max(s.widestPixels, px);
}

void FinishRow(TRtlState& s, const TPlaneRow& t, int32_t written) {
  if (!t.dst) return;
  std::memcpy(t.seed, t.dst, std::size_t(t.len));
  NoteRowWidth(s, written);
}

void CopyUnencodedRow(TRtlState& s, TDataIn& in) {
  TPlaneRow t = CurrentPlane(s);
  if (!t.dst) return in.SkipRest();
  const int64_t n = in.left;
  const int64_t keep = std::min<int64_t>(n, t.len);
  for (int64_t i = 0; i < keep; ++i)
    if (!in.Get(t.dst[i])) return;
  in.SkipRest();
  FinishRow(s, t, int32_t(keep));
}

void DecodeRunLengthRow(TRtlState& s, TDataIn& in) {
  TPlaneRow t = CurrentPlane(s);
  if (!t.dst) return in.SkipRest();
  if (in.left == 0) return (void)std::memset(t.seed, 0, std::size_t(t.len));
  if (in.left & 1) return in.SkipRest();
  int64_t col = 0;
  uint8_t count, value;
  while (in.Get(count) && in.Get(value)) {
    for (int i = 0; i <= count; ++i, ++col)
      if (col < t.len) t.dst[col] = value;
  }
  FinishRow(s, t, int32_t(std::min<int64_t>(col, t.len)));
}

// TIFF PackBits into a row of len bytes; returns the bytes the row took.
int64_t UnpackBits(TDataIn& in, uint8_t* dst, int32_t len) {
  int64_t col = 0;
  uint8_t c, b;
  while (in.Get(c)) {
    if (c < 128) {
      for (int i = 0; i <= c; ++i, ++col) {
        if (!in.Get(b)) return col;
        if (col < len) dst[col] = b;
      }
    } else if (c > 128) {
      if (!in.Get(b)) break;
      for (int i = 0; i < 257 - c; ++i, ++col)
        if (col < len) dst[col] = b;
    }
  }
  return col;
}

void DecodeTiffRow(TRtlState& s, TDataIn& in) {
  TPlaneRow t = CurrentPlane(s);
  if (!t.dst) return in.SkipRest();
  const int64_t col = UnpackBits(in, t.dst, t.len);
  FinishRow(s, t, int32_t(std::min<int64_t>(col, t.len)));
}

void DecodeDeltaRow(TRtlState& s, TDataIn& in) {
  TPlaneRow t = CurrentPlane(s);
  if (!t.dst) return in.SkipRest();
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
    if (offset > s.stride) {
      in.SkipRest();
      blank = true;
      break;
    }
    col += offset;
    for (int i = 0; i < count; ++i, ++col) {
      if (!in.Get(b)) break;
      if (col < t.len) t.seed[col] = b;
    }
  }
  s.deltaColumn = int32_t(std::min<int64_t>(col, s.stride));
  if (!blank) std::memcpy(t.dst, t.seed, std::size_t(t.len));
  NoteRowWidth(s, int32_t(std::min<int64_t>(col, t.len)));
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
  for (int64_t r = 0; r < rows && in.left > 0; ++r) {
    s.row = int32_t(r);
    TPlaneRow t = CurrentPlane(s);
    for (int64_t i = 0; i < rowBytes; ++i) {
      uint8_t b;
      if (!in.Get(b)) return;
      if (i < t.len) t.dst[i] = b;
    }
    FinishRow(s, t, int32_t(std::min<int64_t>(rowBytes, t.len)));
  }
  s.row = 0;
  s.rowsSeen = int32_t(rows);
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
            if (uint8_t* row = RowPtr(s, s.row)) std::memcpy(row, s.seed.data(), std::size_t(s.stride));
          if (cmd == 4) std::fill(s.seed.begin(), s.seed.end(), 0);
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
  try {
    // Grows with the bytes that arrive rather than with the count given.
    uint8_t b;
    while (in.Get(b)) s.ccitt.push_back(b);
    s.ccitt.insert(s.ccitt.end(), 4, 0);
  } catch (const std::bad_alloc&) {
    s.ccitt.clear();
    in.SkipRest();
  }
}

// Packs the planar image into pixel rows of the final width and height.
void PlanesToPixels(TRtlState& s, int32_t width, int32_t height, int32_t& newStride) {
  const int p = s.layoutBits;
  const bool packed = s.layoutPacked || p == 1 || p == 24;
  const int32_t oldStride = s.stride, oldPlane = s.planeRowBytes;
  newStride = int32_t(WordAligned(int64_t(width) * p));
  if (packed) newStride = std::min(newStride, oldStride);
  uint8_t* img = s.image.data();
  if (packed) {
    if (newStride != oldStride)
      for (int32_t r = 1; r < height; ++r)
        std::memmove(img + std::size_t(r) * newStride, img + std::size_t(r) * oldStride,
                     std::size_t(newStride));
  } else {
    std::vector<uint8_t> row(static_cast<std::size_t>(newStride));
    const int32_t written = std::min(height, std::max(s.rowsSeen, s.row));
    const int32_t colBytes = (width + 7) / 8;
    for (int32_t r = 0; r < height; ++r) {
      std::fill(row.begin(), row.end(), 0);
      const uint8_t* src = img + std::size_t(r) * oldStride;
      // Rows no transfer reached are blank.
      for (int32_t j = 0; j < colBytes && r < written; ++j) {
        // Byte j of planes p - 1 .. 0, transposed: byte i of the result is
        // the index of pixel 8 j + i, bit k from plane k.
        uint64_t x = 0;
        for (int k = p - 1; k >= 0; --k) {
          const int64_t at = int64_t(k) * oldPlane + j;
          x = x << 8 | (at < oldStride ? src[at] : 0);
        }
        if (x == 0) continue;
        x = Transpose8(x);
        for (int i = 0; i < 8 && j * 8 + i < width; ++i) {
          const uint8_t v = uint8_t(x >> (56 - 8 * i));
          const int32_t px = j * 8 + i;
          if (p == 8)
            row[std::size_t(px)] = v;
          else
            row[std::size_t(px >> 1)] |= uint8_t((px & 1) ? v : v << 4);
        }
      }
      std::memcpy(img + std::size_t(r) * newStride, row.data(), row.size());
    }
  }
  s.image.resize(std::size_t(height) * newStride);
}

void Descriptor(TDrawing& d, int32_t width, int32_t height, TRasterDescriptor& r) {
  const TRtlState& s = d.rtl;
  const double res = s.resolution;
  const int32_t xw =
      s.dstWidth ? RoundClampExtent(s.dstWidth * kPlusPerDecipoint) : RoundClampExtent(width / res * 1016.0);
  const int32_t yh = s.dstHeight ? RoundClampExtent(s.dstHeight * kPlusPerDecipoint)
                                 : RoundClampExtent(height / res * 1016.0);
  const bool turned = d.coord.rasterOrientation == 180;
  r.width = width;
  r.height = height;
  r.xExtent = turned ? xw : yh;
  r.yExtent = turned ? yh : xw;
  r.resolution = s.resolution;
  CapToPen(d, s.cursorX, s.cursorY, r.left, r.bottom);
  if (turned) r.left = int32_t(std::max<int64_t>(-2147483647, int64_t(r.left) - r.xExtent));
}

}  // namespace

void FreeRasterBuffers(TRtlState& s) {
  std::vector<uint8_t>().swap(s.image);
  std::vector<uint8_t>().swap(s.seed);
  std::vector<uint8_t>().swap(s.ccitt);
  std::vector<uint8_t>().swap(s.nodeBits);
  std::vector<uint8_t>().swap(s.group);
  std::vector<uint8_t>().swap(s.groupStored);
  s.direct = false;
  s.groupIndex = -1;
  s.allocated = false;
  s.imageSize = 0;
}

void TransferRasterRow(TDrawing& d, int64_t n, bool plane) {
  TRtlState& s = d.rtl;
  const int32_t method = s.compression;
  if (n < 0) n = 0;
  if (!s.active) {
    FreeRasterBuffers(s);
    if ((method >= 0 && method <= 3) || method == 5) {
      BeginRasterImage(d);
    } else {
      s.active = true;
      s.widthUnknown = s.srcWidth == 0;
      s.heightUnknown = s.srcHeight == 0;
    }
    s.row = 0;
    s.plane = 1;
    s.rowsSeen = 0;
  }
  TDataIn in{d, n};
  // Rasters of unknown height run until their buffer bound.
  const bool room = s.row < s.srcHeight || (s.heightUnknown && !s.allocated && method >= 4);
  if (!s.active || !room || method < 0 || method > 8) return in.SkipRest();
  switch (method) {
    case 0: CopyUnencodedRow(s, in); break;
    case 1: DecodeRunLengthRow(s, in); break;
    case 2: DecodeTiffRow(s, in); break;
    case 3: DecodeDeltaRow(s, in); break;
    case 4: DecodeWidthPrefixedBlock(d, in); break;
    case 5: DecodeAdaptiveBlock(s, in); break;
    default: SaveCcittBlock(s, in); break;
  }
  in.SkipRest();
  if (plane) {
    if (s.plane < 0x7FFF) ++s.plane;
    s.deltaColumn = 0;
  } else {
    s.deltaColumn = 0;
    if (method != 5) AdvanceRow(s);
    s.plane = 1;
  }
}

namespace {

void FinishCcittImage(TDrawing& d) {
  TRtlState& s = d.rtl;
  const int32_t width = s.srcWidth;
  int32_t height = s.srcHeight;
  if (width <= 0 || s.ccitt.empty()) return;
  if (height <= 0) {
    int32_t bx, by;
    DefaultRasterSize(d, bx, by);
    height = by;
  }
  const int64_t stride = WordAligned(width);
  if (height <= 0 || uint64_t(stride) * uint64_t(height) > kMaxRasterImageBytes) return;
  const std::vector<uint8_t> tiff =
      BuildCcittTiff(s.ccitt.data(), s.ccitt.size(), s.compression, width, height, s.resolution);
  std::vector<uint8_t>().swap(s.ccitt);
  std::vector<uint8_t> rows;
  const int32_t got = DecodeCcittTiff(tiff, width, height, rows, int32_t(stride));
  if (got <= 0) return;
  if (s.srcHeight <= 0) height = got;
  rows.resize(std::size_t(height) * std::size_t(stride), 0);
  s.srcHeight = height;
  TRasterDescriptor r;
  Descriptor(d, width, height, r);
  r.bitsPerPixel = 1;
  r.stride = int32_t(stride);
  r.rows = rows.data();
  r.monochrome = true;
  AddRasterImage(d, r);
}

}  // namespace

void FinishRasterImage(TDrawing& d) {
  TRtlState& s = d.rtl;
  const int mode = s.config[1];
  if (mode >= 5) return FreeRasterBuffers(s);
  if (s.compression >= 6 && s.compression <= 8) {
    FinishCcittImage(d);
    return FreeRasterBuffers(s);
  }
  if (!s.allocated) return;
  if (s.direct) {
    const int kind = d.coord.rasterOrientation == 180 ? 1 : 0;
    if (kind == s.directKind) {
      FlushGroup(s);
      TRasterDescriptor r;
      Descriptor(d, s.srcWidth, s.srcHeight, r);
      r.bitsPerPixel = 1;
      r.nodeBits = &s.nodeBits;
      std::vector<uint8_t>().swap(s.seed);
      std::vector<uint8_t>().swap(s.group);
      AddRasterImage(d, r);
      return FreeRasterBuffers(s);
    }
    // The orientation changed while the rows came: back to raster rows.
    if (!DirectToRows(s)) return FreeRasterBuffers(s);
  }
  int32_t width = s.srcWidth, height = s.srcHeight;
  if (s.heightUnknown) {
    height = std::min(std::max(s.rowsSeen, s.row), s.boundHeight);
    if (height == 0) height = s.boundHeight;
  }
  if (s.widthUnknown) {
    width = std::min(s.widestPixels, s.boundWidth);
    if (width == 0) width = s.boundWidth;
  }
  try {
    if (s.image.size() < std::size_t(height) * s.stride) s.image.resize(std::size_t(height) * s.stride, 0);
  } catch (const std::bad_alloc&) {
    return FreeRasterBuffers(s);
  }
  s.srcWidth = width;
  s.srcHeight = height;
  int32_t stride;
  PlanesToPixels(s, width, height, stride);
  std::vector<uint8_t>().swap(s.seed);
  TRasterDescriptor r;
  Descriptor(d, width, height, r);
  r.bitsPerPixel = s.layoutBits;
  r.stride = stride;
  r.rows = s.image.data();
  AddRasterImage(d, r);
  FreeRasterBuffers(s);
}

void PackBitsEncodeRow(const uint8_t* src, std::size_t n, std::vector<uint8_t>& out) {
  std::size_t i = 0;
  while (i < n) {
    std::size_t run = 1;
    while (i + run < n && run < 127 && src[i + run] == src[i]) ++run;
    if (run >= 2) {
      out.push_back(uint8_t(1 - int(run)));
      out.push_back(src[i]);
      i += run;
      continue;
    }
    // A literal stretch ends where two equal bytes begin.
    std::size_t len = 1;
    while (i + len < n && len < 127 && !(i + len + 1 < n && src[i + len] == src[i + len + 1])) ++len;
    out.push_back(uint8_t(len - 1));
    out.insert(out.end(), src + i, src + i + len);
    i += len;
  }
}

}  // namespace kv
