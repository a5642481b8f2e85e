// Raster row decoding. The image buffer is planar while rows arrive: row r,
// plane p starts at r * stride + (p - 1) * planeRowBytes. Pixel-packed data
// (encoding modes 1 and 3) has one plane as wide as the row. A finished
// raster is packed into pixels and handed to AddRasterImage.
#include "hpgl/rtl/raster_rows.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "hpgl/hpgl_reader.h"
#include "hpgl/rtl/hprtl.h"
#include "hpgl/rtl/raster_images.h"
#include "hpgl/rtl/raster_row_decoders.h"
#include "platform/memory_budget.h"

namespace kv {

// The steps of row decoding; raster_row_decoders.cpp decodes the rows of
// each compression method with them.
namespace rtl_rows {

int32_t RoundClampExtent(double v) { return int32_t(std::clamp(std::nearbyint(v), 0.0, 2147483647.0)); }

int PixelBits(const TRtlState& s) {
  const int bpi = s.config[2];
  if (bpi == 24) return 24;
  if (bpi <= 1) return 1;
  if (bpi <= 4) return 4;
  return 8;
}

bool PixelPacked(const TRtlState& s) { return s.config[1] == 1 || s.config[1] == 3; }

// Method 10 is read for rows of 24-bit pixels.
bool ReplacementDeltaRows(const TRtlState& s) { return s.compression == 10 && PixelBits(s) == 24; }

// The raster being decoded holds its image (or its node's bits) as scratch
// memory of the drawing's raster budget: Hold sets what it holds before a
// buffer grows, false (nothing changed) when that does not fit.
bool Hold(TDrawing& d, uint64_t bytes) {
  TRtlState& s = d.rtl;
  TMemoryBudget& b = d.rasters.Budget();
  if (s.heldFrom && s.heldFrom != &b) {
    s.heldFrom->Give(s.held);
    s.held = 0;
  }
  s.heldFrom = &b;
  if (bytes > s.held && !b.Take(bytes - s.held)) {
    s.overBudget = true;
    return false;
  }
  if (bytes < s.held) b.Give(s.held - bytes);
  s.held = bytes;
  return true;
}

void ReleaseHold(TRtlState& s) {
  if (s.heldFrom) s.heldFrom->Give(s.held);
  s.held = 0;
}

// Planes of one image row: pixel-packed rows (encoding modes 1 and 3, and
// 24 bits) are one plane as wide as the row.
int32_t PlaneCount(const TRtlState& s) { return s.layoutPacked ? 1 : s.layoutBits; }

// Plane bytes that hold a row of the given width.
int64_t PlaneBytesFor(const TRtlState& s, int64_t width) {
  if (s.layoutPacked) return WordAligned(width * s.layoutBits);
  return std::max<int64_t>(1, (width + 7) / 8);
}

// Stride of a row whose planes take planeBytes each.
int64_t StrideFor(const TRtlState& s, int64_t planeBytes) {
  return s.layoutPacked ? ((planeBytes + 3) / 4) * 4 : WordAligned(planeBytes * 8 * s.layoutBits);
}

// Fixes the pixel depth and packing of the image and lays its rows out for
// planes of planeBytes; false when a row would be over the row limit.
bool Layout(TRtlState& s, int64_t planeBytes) {
  const int64_t stride = StrideFor(s, planeBytes);
  if (stride <= 0 || uint64_t(stride) > kMaxRasterRowBytes) return false;
  s.stride = int32_t(stride);
  s.planeRowBytes = s.layoutPacked ? s.stride : int32_t(planeBytes);
  return true;
}

// Upper bound of an unknown raster size, in pixels, from the plot area (or
// the part of the input window inside it): along the plot's x axis the
// larger plot-size value, along y the smaller. Rows advance along x at
// raster orientation 90 and along y at 180, so the bound of the height is
// the x bound at 90 and the y bound at 180.
void DefaultRasterSize(const TDrawing& d, int32_t& bw, int32_t& bh) {
  const TCoordinateState& c = d.coord;
  int64_t x = std::max(c.PlotLength, c.PlotWidth), y = std::min(c.PlotLength, c.PlotWidth);
  if (c.iwSet) {
    x = std::max<int64_t>(0, std::min<int64_t>(c.iw[2], x) - std::max<int64_t>(c.iw[0], 0));
    y = std::max<int64_t>(0, std::min<int64_t>(c.iw[3], y) - std::max<int64_t>(c.iw[1], 0));
  }
  const double dx = double(x) * kDecipointsPerPlu, dy = double(y) * kDecipointsPerPlu;
  // The bound in decipoints, or in dots when the resolution is finer.
  const double f = std::max(1.0, d.rtl.resolution / 720.0);
  const int32_t bx = int32_t(std::clamp(dx * f, 0.0, 2147483647.0));
  const int32_t by = int32_t(std::clamp(dy * f, 0.0, 2147483647.0));
  const bool rowsAlongY = d.coord.rasterOrientation == 180;
  bw = rowsAlongY ? bx : by;
  bh = rowsAlongY ? by : bx;
}

// The raster's image is dropped: its later rows are skipped, no image is
// made at its end, and the drop counts as an error of the command.
void Drop(TDrawing& d) {
  TRtlState& s = d.rtl;
  if (s.overBudget && !s.dropped) ++d.RastersOverBudget;
  s.overBudget = false;
  FreeRasterBuffers(s);
  s.active = true;
  s.dropped = true;
  d.CommandError = 1;
}

bool BeginDirect(TDrawing& d);

// Lays the image out for the current sizes (unknown sizes take the bound).
// Rows are allocated as they are reached, never for the declared height up
// front, so that a declared size costs nothing until data fills it.
void BeginRasterImage(TDrawing& d) {
  TRtlState& s = d.rtl;
  s.active = false;
  FreeRasterBuffers(s);
  s.dropped = false;
  s.overBudget = false;
  s.widthUnknown = s.srcWidth == 0;
  s.heightUnknown = s.srcHeight == 0;
  if (s.widthUnknown || s.heightUnknown) {
    int32_t bw, bh;
    DefaultRasterSize(d, bw, bh);
    if (s.widthUnknown) s.srcWidth = bw;
    if (s.heightUnknown) s.srcHeight = bh;
    if (s.srcWidth == 0 || s.srcHeight == 0) {
      if (s.widthUnknown) s.srcWidth = 0;
      return;
    }
  }
  s.boundWidth = s.srcWidth;
  s.boundHeight = s.srcHeight;
  s.rowsCapacity = s.srcHeight;
  s.rowsSeen = 0;
  s.widestPixels = 0;
  s.seedWritten = 0;
  if (s.widthUnknown) s.srcWidth = 0;
  // Rows start narrow and widen with the widest row decoded (up to the
  // declared width, or the bound), so that a declared width costs nothing
  // until data fills it.
  s.layoutBits = PixelBits(s);
  s.layoutPacked = s.layoutBits == 24 || PixelPacked(s);
  s.layoutInverted = ReplacementDeltaRows(s);
  s.planeLimit = PlaneBytesFor(s, s.boundWidth);
  // One-bit rows of a declared width at orientation 90 go straight into the
  // node's turned bits (see BeginDirect), at their full width.
  const bool direct = s.layoutBits == 1 && !s.widthUnknown && d.coord.rasterOrientation != 180 &&
                      s.boundWidth <= kMaxDirectWidth;
  if (!Layout(s, direct ? s.planeLimit : std::min<int64_t>(s.planeLimit, 4))) return Drop(d);
  s.seed.assign(std::size_t(s.stride), 0);
  if (direct && !BeginDirect(d)) return Drop(d);
  s.active = true;
  s.allocated = true;
}

// ---- one-bit rasters decoded into the node's bits -----------------------------
//
// At orientation 90 node row m holds column m and bit x raster row x, so a
// group of eight raster rows is one byte of every node row: rows are kept
// eight at a time and turned into the node's bits when the next group
// starts, so that the image is held once. The node's rows widen (doubling)
// with the groups reached; a declared node of up to kMaxDirectStart bytes
// is laid out whole at once.

int32_t NodeRows(const TRtlState& s) { return s.boundWidth; }

bool BeginDirect(TDrawing& d) {
  TRtlState& s = d.rtl;
  const int64_t full = WordAligned(s.rowsCapacity);
  // A declared height is laid out whole when that is small enough; an
  // unknown one grows from a few rows.
  const int64_t ns = !s.heightUnknown && uint64_t(full) * uint64_t(NodeRows(s)) <= kMaxDirectStart
                         ? full
                         : std::min<int64_t>(full, 4);
  if (!Hold(d, uint64_t(ns) * uint64_t(NodeRows(s)))) return false;
  s.nodeBits.assign(std::size_t(ns) * std::size_t(NodeRows(s)), 0);
  s.group.assign(std::size_t(s.stride) * 8, 0);
  s.groupStored.clear();
  s.nodeStride = int32_t(ns);
  s.groupIndex = -1;
  s.direct = true;
  return true;
}

// Widens the node's rows to hold group g; false when they cannot.
bool GrowNodeRows(TDrawing& d, int32_t g) {
  TRtlState& s = d.rtl;
  const int64_t full = WordAligned(s.rowsCapacity);
  const int64_t ns = std::min<int64_t>(full, std::max<int64_t>(2 * int64_t(s.nodeStride), ((g + 4) / 4) * 4));
  if (ns <= g || uint64_t(ns) * uint64_t(NodeRows(s)) > kMaxRasterImageBytes) return false;
  // The old rows and the new are held while the rows are copied.
  if (!Hold(d, uint64_t(ns + s.nodeStride) * uint64_t(NodeRows(s)))) return false;
  {
    std::vector<uint8_t> bits(std::size_t(ns) * std::size_t(NodeRows(s)), 0);
    for (int32_t m = 0; m < NodeRows(s); ++m)
      std::memcpy(bits.data() + std::size_t(m) * ns, s.nodeBits.data() + std::size_t(m) * s.nodeStride,
                  std::size_t(s.nodeStride));
    s.nodeBits.swap(bits);
  }
  s.nodeStride = int32_t(ns);
  Hold(d, uint64_t(ns) * uint64_t(NodeRows(s)));
  return true;
}

// Turns the group of rows held into the node's bits; false when the node
// cannot hold it.
bool FlushGroup(TDrawing& d) {
  TRtlState& s = d.rtl;
  const int32_t g = s.groupIndex;
  if (g < 0) return true;
  if (g >= s.nodeStride && !GrowNodeRows(d, g)) return false;
  const bool stored = std::size_t(g) < s.groupStored.size() && s.groupStored[std::size_t(g)];
  const int32_t w = NodeRows(s), colBytes = (w + 7) / 8;
  for (int32_t j = 0; j < colBytes; ++j) {
    uint64_t x = 0;
    for (int i = 0; i < 8; ++i) x = x << 8 | s.group[std::size_t(i) * s.stride + j];
    if (x == 0 && !stored) continue;
    x = Transpose8(x);
    for (int k = 0; k < 8 && j * 8 + k < w; ++k)
      s.nodeBits[std::size_t(j * 8 + k) * s.nodeStride + g] = uint8_t(x >> (56 - 8 * k));
  }
  if (std::size_t(g) >= s.groupStored.size()) s.groupStored.resize(std::size_t(g) + 1, 0);
  s.groupStored[std::size_t(g)] = 1;
  return true;
}

// Makes group g the one held, with the rows it already has.
void LoadGroup(TRtlState& s, int32_t g) {
  s.groupIndex = g;
  std::fill(s.group.begin(), s.group.end(), 0);
  if (std::size_t(g) >= s.groupStored.size() || !s.groupStored[std::size_t(g)]) return;
  const int32_t w = NodeRows(s), colBytes = (w + 7) / 8;
  for (int32_t j = 0; j < colBytes; ++j) {
    uint64_t x = 0;
    for (int k = 0; k < 8; ++k)
      x = x << 8 | (j * 8 + k < w ? s.nodeBits[std::size_t(j * 8 + k) * s.nodeStride + g] : 0);
    x = Transpose8(x);
    for (int i = 0; i < 8; ++i) s.group[std::size_t(i) * s.stride + j] = uint8_t(x >> (56 - 8 * i));
  }
}

// The rows held as node bits back in raster order (when the orientation
// changed while they came): height rows of the image.
bool DirectToRows(TDrawing& d, int32_t height) {
  TRtlState& s = d.rtl;
  if (!FlushGroup(d)) return false;
  if (!Hold(d, s.held + uint64_t(height) * uint64_t(s.stride))) return false;
  s.image.assign(std::size_t(height) * s.stride, 0);
  for (int32_t g = 0; g * 8 < height; ++g) {
    LoadGroup(s, g);
    for (int i = 0; i < 8 && g * 8 + i < height; ++i)
      std::memcpy(s.image.data() + std::size_t(g * 8 + i) * s.stride,
                  s.group.data() + std::size_t(i) * s.stride, std::size_t(s.stride));
  }
  s.direct = false;
  std::vector<uint8_t>().swap(s.nodeBits);
  Hold(d, s.image.capacity());
  return true;
}

// Makes room for a row; false when the image cannot grow that far.
bool EnsureRow(TDrawing& d, int32_t row) {
  TRtlState& s = d.rtl;
  const uint64_t need = (uint64_t(row) + 1) * uint64_t(s.stride);
  if (need <= s.image.size()) return true;
  if (row >= s.rowsCapacity || need > kMaxRasterImageBytes) return false;
  // Geometric growth, within the capacity of the raster.
  if (need > s.image.capacity()) {
    const uint64_t cap =
        std::min<uint64_t>(uint64_t(s.rowsCapacity) * uint64_t(s.stride), kMaxRasterImageBytes);
    uint64_t want = std::max<uint64_t>(need, uint64_t(s.image.capacity()) * 2);
    // A declared height of modest size is reserved whole (untouched until
    // rows come), so that growing never copies the image.
    if (!s.heightUnknown && cap <= kMaxDirectStart) want = cap;
    want = std::min(cap, want);
    // While the image moves, the old and the new are both held.
    if (!Hold(d, want + s.image.capacity())) return false;
    s.image.reserve(std::size_t(want));
    Hold(d, s.image.capacity());
  }
  s.image.resize(std::size_t(need), 0);
  return true;
}

// A raster whose rows passed the drawing's memory keeps the rows it has
// made before `row`, as far as they and their node fit; its later rows are
// skipped. False when nothing can be kept (the caller drops the raster).
bool KeepRowsBefore(TDrawing& d, int32_t row) {
  TRtlState& s = d.rtl;
  if (!s.overBudget || s.rowsSeen > row + 1) return false;
  TMemoryBudget& budget = d.rasters.Budget();
  int32_t kept = 0;
  if (s.direct) {
    // The groups turned into node bits before the one that does not fit,
    // in whole words of the node's rows.
    kept = std::min(row / 8, s.nodeStride) / 4 * 32;
    s.groupIndex = -1;
  } else if (d.coord.rasterOrientation == 180) {
    kept = row;  // the node is the rows themselves
  } else {
    // The node is a turned copy: the rows kept and the copy both fit.
    ReleaseHold(s);
    kept = int32_t(std::min<uint64_t>(uint64_t(row), budget.Left() / 2 / std::max<uint64_t>(s.stride, 1)));
    if (kept > 0 && !Hold(d, uint64_t(kept) * uint64_t(s.stride))) kept = 0;
  }
  if (kept <= 0) return false;
  s.overBudget = false;
  s.row = kept;
  s.rowsSeen = kept;
  FinishRasterImage(d);
  ++d.RastersOverBudget;
  s.active = true;
  s.dropped = true;
  d.CommandError = 1;
  return true;
}

// The bytes of a raster row (stride bytes), or nullptr when the image
// cannot hold it (a row past the capacity is skipped; an image that cannot
// grow keeps its rows so far when the drawing's memory stopped it, else it
// is dropped).
uint8_t* RowPtr(TDrawing& d, int32_t row) {
  TRtlState& s = d.rtl;
  if (row < 0 || row >= s.rowsCapacity) return nullptr;
  if (s.direct) {
    if ((row >> 3) != s.groupIndex) {
      if (!FlushGroup(d)) {
        if (!KeepRowsBefore(d, row)) Drop(d);
        return nullptr;
      }
      LoadGroup(s, row >> 3);
    }
    return s.group.data() + std::size_t(row & 7) * s.stride;
  }
  if (!EnsureRow(d, row)) {
    if (!KeepRowsBefore(d, row)) Drop(d);
    return nullptr;
  }
  return s.image.data() + std::size_t(row) * s.stride;
}

// Lays the rows allocated so far and the seed row out again for planes of
// at least need bytes; false when they cannot grow (the raster is then
// dropped by the caller).
bool Widen(TDrawing& d, int64_t need) {
  TRtlState& s = d.rtl;
  const int64_t oldPlane = s.planeRowBytes, oldStride = s.stride;
  const int64_t newPlaneBytes = std::min<int64_t>(s.planeLimit, std::max<int64_t>(need, 2 * oldPlane));
  const int64_t newStride = StrideFor(s, newPlaneBytes);
  if (uint64_t(newStride) > kMaxRasterRowBytes) return false;
  const int64_t newPlane = s.layoutPacked ? newStride : newPlaneBytes;
  const int64_t copy = s.layoutPacked ? oldStride : oldPlane;
  const int32_t planes = PlaneCount(s);
  auto relay = [&](std::vector<uint8_t>& v, int64_t rows) {
    v.resize(std::size_t(rows * newStride), 0);
    uint8_t* p = v.data();
    // From the last plane of the last row down: every block moves up, so
    // no block overwrites one not yet moved; the bytes between the moved
    // blocks are cleared.
    int64_t nextStart = rows * newStride;
    for (int64_t r = rows - 1; r >= 0; --r)
      for (int32_t k = planes - 1; k >= 0; --k) {
        const int64_t from = r * oldStride + k * oldPlane, to = r * newStride + k * newPlane;
        std::memmove(p + to, p + from, std::size_t(copy));
        std::memset(p + to + copy, 0, std::size_t(nextStart - to - copy));
        nextStart = to;
      }
  };
  const int64_t rows = int64_t(s.image.size()) / oldStride;
  if (uint64_t(rows) * uint64_t(newStride) > kMaxRasterImageBytes) return false;
  if (uint64_t(rows) * uint64_t(newStride) > s.image.capacity() &&
      !Hold(d, s.image.capacity() + uint64_t(rows) * uint64_t(newStride)))
    return false;
  relay(s.image, rows);
  relay(s.seed, 1);
  s.stride = int32_t(newStride);
  s.planeRowBytes = int32_t(newPlane);
  Hold(d, s.image.capacity());
  return true;
}

// The plane being decoded, or false when its bytes are dropped (no image,
// or a plane past the row).
bool PlaneOpen(TRtlState& s) {
  return s.allocated && s.stride > 0 && s.plane >= 1 && s.plane <= PlaneCount(s);
}

TPlaneOut StartPlane(TRtlState& s) {
  if (s.rowBuf.size() < std::size_t(s.planeRowBytes)) s.rowBuf.resize(std::size_t(s.planeRowBytes));
  std::fill(s.rowBuf.begin(), s.rowBuf.end(), 0);
  return TPlaneOut{s.rowBuf, s.planeLimit, uint8_t(s.layoutInverted ? 0xFF : 0)};
}

// Stores the decoded plane into the seed row and, unless blank, into the
// image row; the rows widen when the plane is wider than they are.
void CommitPlane(TDrawing& d, const TPlaneOut& out, bool toImage) {
  TRtlState& s = d.rtl;
  if (out.written > s.planeRowBytes && !Widen(d, out.written)) return Drop(d);
  uint8_t* row = toImage ? RowPtr(d, s.row) : nullptr;
  if (toImage && !row) return;
  const std::size_t off = std::size_t(s.plane - 1) * std::size_t(s.planeRowBytes);
  const std::size_t len = std::size_t(s.planeRowBytes), have = std::min(len, out.buf.size());
  uint8_t* seed = s.seed.data() + off;
  if (have) std::memcpy(seed, out.buf.data(), have);
  std::memset(seed + have, 0, len - have);
  if (row) std::memcpy(row + off, seed, len);
  s.seedWritten = std::max(s.seedWritten, int32_t(std::min<int64_t>(out.written, 2147483647)));
  const int bits = s.layoutPacked ? s.layoutBits : 1;
  const int64_t px = std::min<int64_t>(out.written * 8 / bits, s.boundWidth);
  s.widestPixels = std::max(s.widestPixels, int32_t(px));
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

// The declared height of the whole raster (0 when unknown), parts before
// a split included.
int32_t DeclaredHeight(const TRtlState& s) {
  return s.heightUnknown ? 0 : int32_t(std::min<int64_t>(int64_t(s.srcHeight) + s.pieceStart, 2147483647));
}

// The cursor's y (decipoints) of raster row `rows` of a raster that
// started at y0: rows advance as they do for ESC*rC.
int32_t RowOffsetY(const TRtlState& s, int32_t y0, int64_t rows, int32_t declared) {
  const double dy = s.dstHeight && declared > 0 ? double(s.dstHeight) * double(rows) / declared
                                                : double(rows) / s.resolution * 720.0;
  return int32_t(std::clamp(std::nearbyint(double(y0) + dy), -2147483647.0, 2147483647.0));
}

// The descriptor of a finished raster of width x height pixels. A raster
// smaller than its declared size (ESC*r#S, ESC*r#T) is as large as its
// rows, and a destination size given for the declared size shrinks in
// proportion.
void Descriptor(TDrawing& d, int32_t width, int32_t height, int32_t declaredWidth, int32_t declaredHeight,
                TRasterDescriptor& r) {
  const TRtlState& s = d.rtl;
  const double res = s.resolution;
  const double dstWidth =
      declaredWidth > 0 && width < declaredWidth ? double(s.dstWidth) * width / declaredWidth : s.dstWidth;
  const double dstHeight = declaredHeight > 0 && height < declaredHeight
                               ? double(s.dstHeight) * height / declaredHeight
                               : s.dstHeight;
  const int32_t xw =
      s.dstWidth ? RoundClampExtent(dstWidth * kPlusPerDecipoint) : RoundClampExtent(width / res * 1016.0);
  const int32_t yh =
      s.dstHeight ? RoundClampExtent(dstHeight * kPlusPerDecipoint) : RoundClampExtent(height / res * 1016.0);
  const bool turned = d.coord.rasterOrientation == 180;
  r.width = width;
  r.height = height;
  r.xExtent = turned ? xw : yh;
  r.yExtent = turned ? yh : xw;
  r.resolution = s.resolution;
  CapToPen(d, s.cursorX, s.cursorY, r.left, r.bottom);
  if (turned) r.left = int32_t(std::max<int64_t>(-2147483647, int64_t(r.left) - r.xExtent));
}

uint8_t ReversedBits(uint8_t b) {
  b = uint8_t((b & 0xF0) >> 4 | (b & 0x0F) << 4);
  b = uint8_t((b & 0xCC) >> 2 | (b & 0x33) << 2);
  return uint8_t((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

// Packed raster rows made, in place, into the bits of a node at raster
// orientation 180: the first row stays the bottom scan line and every row
// runs the other way (the cursor's x runs against the plot's x there), with
// 24-bit pixels in blue, green, red order.
void HalfTurnRowsInPlace(std::vector<uint8_t>& img, int32_t width, int32_t height, int bpp, int32_t stride) {
  std::vector<uint8_t> tmp(std::size_t(stride) + 1);
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = img.data() + std::size_t(y) * stride;
    std::fill(tmp.begin(), tmp.end(), 0);
    if (bpp == 1) {
      const int32_t nb = (width + 7) / 8, pad = nb * 8 - width;
      for (int32_t i = 0; i < nb; ++i) tmp[std::size_t(i)] = ReversedBits(row[nb - 1 - i]);
      if (pad)
        for (int32_t i = 0; i < nb; ++i)
          tmp[std::size_t(i)] = uint8_t(tmp[std::size_t(i)] << pad | tmp[std::size_t(i) + 1] >> (8 - pad));
      tmp[std::size_t(nb)] = 0;
    } else if (bpp == 4) {
      const int32_t nb = (width + 1) / 2;
      for (int32_t i = 0; i < nb; ++i) {
        const uint8_t b = row[nb - 1 - i];
        tmp[std::size_t(i)] = uint8_t(b << 4 | b >> 4);
      }
      if (width & 1)
        for (int32_t i = 0; i < nb; ++i)
          tmp[std::size_t(i)] = uint8_t(tmp[std::size_t(i)] << 4 | tmp[std::size_t(i) + 1] >> 4);
      tmp[std::size_t(nb)] = 0;
    } else if (bpp == 8) {
      for (int32_t x = 0; x < width; ++x) tmp[std::size_t(width - 1 - x)] = row[x];
    } else {
      for (int32_t x = 0; x < width; ++x) {
        uint8_t* t = tmp.data() + 3 * std::size_t(width - 1 - x);
        t[0] = row[3 * x + 2];
        t[1] = row[3 * x + 1];
        t[2] = row[3 * x];
      }
    }
    std::memcpy(row, tmp.data(), std::size_t(stride));
  }
}

}  // namespace rtl_rows

using namespace rtl_rows;

void FreeRasterBuffers(TRtlState& s) {
  ReleaseHold(s);
  std::vector<uint8_t>().swap(s.image);
  std::vector<uint8_t>().swap(s.seed);
  std::vector<uint8_t>().swap(s.ccitt);
  std::vector<uint8_t>().swap(s.rowBuf);
  std::vector<uint8_t>().swap(s.nodeBits);
  std::vector<uint8_t>().swap(s.group);
  std::vector<uint8_t>().swap(s.groupStored);
  s.direct = false;
  s.groupIndex = -1;
  s.allocated = false;
}

void TransferRasterRow(TDrawing& d, int64_t n, bool plane) {
  TRtlState& s = d.rtl;
  const int32_t method = s.compression;
  if (n < 0) n = 0;
  if (!s.active) {
    FreeRasterBuffers(s);
    s.dropped = false;
    s.methodCounted = false;
    if (s.foreignFormat) {
      // Rows configured by a sequence this reader does not know: the
      // raster is skipped (the configuring sequence was counted).
      s.active = true;
      s.dropped = true;
    } else if ((method >= 0 && method <= 3) || method == 5 || ReplacementDeltaRows(s)) {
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
  const bool known = (method >= 0 && method <= 8) || (method == 10 && ReplacementDeltaRows(s));
  if (!known && s.active && !s.dropped && !s.methodCounted) {
    // A compression method this reader does not decode: its rows are
    // skipped, once counted for the raster.
    s.methodCounted = true;
    d.CommandError = 1;
  }
  // Rasters of unknown height run until their buffer bound.
  const bool room = s.row < s.srcHeight || (s.heightUnknown && !s.allocated && method >= 4);
  if (!s.active || s.dropped || !room || !known) return in.SkipRest();
  switch (method) {
    case 0: CopyUnencodedRow(s, in); break;
    case 1: DecodeRunLengthRow(s, in); break;
    case 2: DecodeTiffRow(s, in); break;
    case 3: DecodeDeltaRow(s, in); break;
    case 4: DecodeWidthPrefixedBlock(d, in); break;
    case 5: DecodeAdaptiveBlock(s, in); break;
    case 10: DecodeReplacementDeltaRow(s, in); break;
    default: SaveCcittBlock(s, in); break;
  }
  in.SkipRest();
  s.deltaColumn = 0;
  if (plane) {
    if (s.plane < 0x7FFF) ++s.plane;
  } else {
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
    int32_t bw, bh;
    DefaultRasterSize(d, bw, bh);
    height = bh;
  }
  // Every coded row takes at least one bit of the block: a declared height
  // beyond that cannot be filled and is not decoded.
  height = int32_t(std::min<uint64_t>(uint64_t(std::max(height, 0)), uint64_t(s.ccitt.size()) * 8));
  const int64_t stride = WordAligned(width);
  // CCITT codes a blank row in a bit or two whatever its width, so the
  // image a block may make is bounded by the block as well: 128 bytes of
  // image a byte of data, or 128 MiB when that is more.
  const uint64_t budget = std::min<uint64_t>(
      kMaxRasterImageBytes, std::max<uint64_t>(uint64_t(128) << 20, uint64_t(s.ccitt.size()) * 128));
  if (height <= 0 || uint64_t(stride) > budget) {
    if (height > 0) d.CommandError = 1;
    return;
  }
  const int32_t declared = s.srcHeight > 0 ? s.srcHeight : 0;
  const int32_t maxRows = int32_t(std::min<uint64_t>(uint64_t(height), budget / uint64_t(stride)));
  // A declared image cut by the budget is counted.
  if (maxRows < height && declared > 0) d.CommandError = 1;
  const std::vector<uint8_t> tiff =
      BuildCcittTiff(s.ccitt.data(), s.ccitt.size(), s.compression, width, maxRows, s.resolution);
  std::vector<uint8_t>().swap(s.ccitt);
  std::vector<uint8_t> rows;
  // The rows grow as they are decoded.
  const int32_t got = DecodeCcittTiff(tiff, width, maxRows, rows, int32_t(stride));
  if (got <= 0) return;
  TRasterDescriptor r;
  Descriptor(d, width, got, width, declared, r);
  r.bitsPerPixel = 1;
  r.stride = int32_t(stride);
  r.rows = rows.data();
  r.monochrome = true;
  AddRasterImage(d, r);
}

// A raster held as node bits: the node's rows are cut to the rows reached
// and the widest row, and handed on as they are.
void FinishDirect(TDrawing& d, int32_t width, int32_t height) {
  TRtlState& s = d.rtl;
  const int32_t ns = int32_t(WordAligned(height));
  // Rows skipped at the end may lie past the node's rows so far.
  if (!FlushGroup(d) || (ns > s.nodeStride && !GrowNodeRows(d, (height - 1) / 8))) {
    Drop(d);
    return FreeRasterBuffers(s);
  }
  for (int32_t m = 1; m < width; ++m)
    std::memmove(s.nodeBits.data() + std::size_t(m) * ns, s.nodeBits.data() + std::size_t(m) * s.nodeStride,
                 std::size_t(ns));
  const std::size_t size = std::size_t(ns) * std::size_t(width);
  if (size < s.nodeBits.size() / 2)
    std::vector<uint8_t>(s.nodeBits.begin(), s.nodeBits.begin() + std::ptrdiff_t(size)).swap(s.nodeBits);
  else
    s.nodeBits.resize(size);
  std::vector<uint8_t>().swap(s.group);
  std::vector<uint8_t>().swap(s.seed);
  TRasterDescriptor r;
  Descriptor(d, width, height, s.widthUnknown ? 0 : s.srcWidth, DeclaredHeight(s), r);
  r.bitsPerPixel = 1;
  r.nodeBits = &s.nodeBits;
  // The node is charged to the budget in place of the bits held.
  ReleaseHold(s);
  if (s.heightUnknown) s.srcHeight = height;
  if (AddRasterImage(d, r) == 0) d.CommandError = 1;
  FreeRasterBuffers(s);
}

}  // namespace

void FinishRasterImage(TDrawing& d) {
  TRtlState& s = d.rtl;
  const int mode = s.config[1];
  if (mode >= 5) return FreeRasterBuffers(s);
  if (s.compression >= 6 && s.compression <= 8 && !s.dropped) {
    FinishCcittImage(d);
    return FreeRasterBuffers(s);
  }
  if (!s.allocated || s.dropped) return FreeRasterBuffers(s);
  // The image is as tall as the rows reached and as wide as its widest row
  // (never beyond the declared sizes, or the bounds of unknown ones).
  const int32_t height = std::min(std::max(s.rowsSeen, s.row), s.boundHeight);
  const int32_t width = std::min(s.widestPixels, s.boundWidth);
  if (width <= 0 || height <= 0) return FreeRasterBuffers(s);
  if (s.direct) {
    if (d.coord.rasterOrientation != 180) return FinishDirect(d, width, height);
    // The orientation changed while the rows came: back to raster rows.
    if (!DirectToRows(d, height)) {
      Drop(d);
      return FreeRasterBuffers(s);
    }
  }
  // Rows that no transfer reached are blank.
  if (!EnsureRow(d, height - 1)) {
    Drop(d);
    return FreeRasterBuffers(s);
  }
  const int32_t declared = DeclaredHeight(s);
  const int32_t declaredWidth = s.widthUnknown ? 0 : s.srcWidth;
  if (s.widthUnknown) s.srcWidth = width;
  if (s.heightUnknown) s.srcHeight = height;
  int32_t stride;
  PlanesToPixels(s, width, height, stride);
  if (s.layoutInverted)
    for (int32_t y = 0; y < height; ++y) {
      uint8_t* row = s.image.data() + std::size_t(y) * stride;
      for (int32_t i = 0; i < 3 * width; ++i) row[i] = uint8_t(~row[i]);
    }
  std::vector<uint8_t>().swap(s.seed);
  TRasterDescriptor r;
  Descriptor(d, width, height, declaredWidth, declared, r);
  r.bitsPerPixel = s.layoutBits;
  r.stride = stride;
  if (d.coord.rasterOrientation == 180) {
    // The node's rows are the raster's rows turned in place: one copy.
    HalfTurnRowsInPlace(s.image, width, height, s.layoutBits, stride);
    r.nodeBits = &s.image;
    ReleaseHold(s);
  } else {
    r.rows = s.image.data();
  }
  if (AddRasterImage(d, r) == 0) d.CommandError = 1;
  FreeRasterBuffers(s);
}

bool SplitAtSkip(TDrawing& d, int32_t n) {
  TRtlState& s = d.rtl;
  const int32_t method = s.compression;
  const bool rows = (method >= 0 && method <= 3) || method == 5 || ReplacementDeltaRows(s);
  if (n <= 0 || !s.active || !s.allocated || s.dropped || s.heightUnknown || !rows || s.config[1] >= 5 ||
      s.rowsSeen > s.row)
    return false;
  n = std::min(n, s.srcHeight - s.row);
  if (n <= 0) return false;
  // What the skipped rows would take laid out: bits of the node's rows, or
  // rows of the image.
  const uint64_t perRow = s.direct ? uint64_t(NodeRows(s) + 7) / 8 : uint64_t(s.stride);
  if (d.rasters.Budget().Used() + uint64_t(n) * perRow <= kMaxDirectStart) return false;

  const int32_t declared = DeclaredHeight(s), declaredWidth = s.widthUnknown ? 0 : s.srcWidth;
  if (s.pieceStart == 0) s.pieceOriginY = s.cursorY;
  const int32_t start = s.pieceStart, before = s.row, width = std::min(s.widestPixels, s.boundWidth);
  const int32_t bits = s.layoutBits, srcWidth = declaredWidth;
  const bool inverted = s.layoutInverted;
  // The rows so far, as ESC*rC would make them (a part with no rows makes
  // nothing).
  if (before > 0) FinishRasterImage(d);
  FreeRasterBuffers(s);
  // The skipped rows: one blank row of the same pixels stretched over them
  // paints what they would.
  s.cursorY = RowOffsetY(s, s.pieceOriginY, int64_t(start) + before, declared);
  if (width > 0) {
    const int32_t stride = int32_t(WordAligned(int64_t(width) * bits));
    std::vector<uint8_t> blank(std::size_t(stride), inverted ? 0xFF : 0);
    TRasterDescriptor r;
    Descriptor(d, width, n, declaredWidth, declared, r);
    r.height = 1;
    r.bitsPerPixel = bits;
    r.stride = stride;
    r.rows = blank.data();
    if (AddRasterImage(d, r) == 0) d.CommandError = 1;
  }
  // The rows after the skip: a new part at their place.
  s.pieceStart = start + before + n;
  s.srcHeight -= before + n;
  s.cursorY = RowOffsetY(s, s.pieceOriginY, s.pieceStart, declared);
  s.row = 0;
  s.plane = 1;
  s.deltaColumn = 0;
  // An unknown width stays unknown in the new part.
  s.srcWidth = srcWidth;
  if (s.srcHeight <= 0) {
    // Nothing can follow: the raster's rows are done.
    s.dropped = true;
    s.srcHeight = 0;
    return true;
  }
  BeginRasterImage(d);
  if (!s.active) Drop(d);
  s.row = 0;
  s.rowsSeen = 0;
  return true;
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
