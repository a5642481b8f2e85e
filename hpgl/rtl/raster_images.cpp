// Raster image nodes and bitmap helpers.
#include "hpgl/rtl/raster_images.h"

#include <tiffio.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <new>

#include "hpgl/rtl/hprtl.h"
#include "hpgl/rtl/raster_rows.h"
#include "model/numeric.h"
#include "platform/byte_reader.h"

namespace kv {

namespace {

// Turns received PCL raster rows into bottom-up DIB nodes of a drawing and converts those nodes to
// packed DIBs, top-down bitmaps or borrowed row views; CCITT data is wrapped in an in-memory TIFF
// that libtiff decodes. AddRasterImage settles the colour table, turns the rows, picks the raster
// operation, then stores the node and emits its handle. DibRows checks sizes for the bitmaps and
// row views, and BlackPenTable recolours a copy of the table, so a node keeps its own colours. RTL
// and bitmap palettes hold red in the low byte, DIB tables blue, so SwapRedBlue is applied at each
// crossing.
constexpr uint32_t kBlackColour = 0x000000, kWhiteColour = 0xFFFFFF;

// TColor (red low) and RGBQUAD (blue low) differ in the order of red and
// blue.
uint32_t SwapRedBlue(uint32_t c) { return (c & 0x00FF00) | (c & 0xFF) << 16 | (c >> 16 & 0xFF); }

// Reads pixel x with the leftmost pixel in the highest bits of its byte. The depth is a template
// argument, which keeps the choice of format out of the inner loop of TurnRows. At 4 bits, x = 5
// is the low half of byte 2.
template <int Bpp>
inline uint32_t Get(const uint8_t* row, int32_t x) {
  if constexpr (Bpp == 1)
    return (row[x >> 3] >> (7 - (x & 7))) & 1;
  else if constexpr (Bpp == 4)
    return (x & 1) ? row[x >> 1] & 0x0F : row[x >> 1] >> 4;
  else if constexpr (Bpp == 8)
    return row[x];
  else
    return uint32_t(row[3 * x]) << 16 | uint32_t(row[3 * x + 1]) << 8 | row[3 * x + 2];  // R, G, B as BGR
}

// At 1 and 4 bits the value is ORed in, so the row must start zeroed and each pixel be written
// once. SetPackedPixel is the one that can overwrite.
template <int Bpp>
inline void Put(uint8_t* row, int32_t x, uint32_t v) {
  if constexpr (Bpp == 1) {
    if (v) row[x >> 3] |= uint8_t(0x80 >> (x & 7));
  } else if constexpr (Bpp == 4) {
    row[x >> 1] |= uint8_t((x & 1) ? v : v << 4);
  } else if constexpr (Bpp == 8) {
    row[x] = uint8_t(v);
  } else {
    // Get<24> leaves blue in the low byte, so the bytes land in the DIB order blue, green, red: R,
    // G, B = 1, 2, 3 gives v = 0x010203 and is stored as 3, 2, 1.
    row[3 * x] = uint8_t(v);
    row[3 * x + 1] = uint8_t(v >> 8);
    row[3 * x + 2] = uint8_t(v >> 16);
  }
}

// Turns raster rows into zeroed node rows, in tiles of 32 rows so that the
// scattered writes of a quarter turn stay in the cache.
template <int Bpp>
void TurnRows(const TRasterDescriptor& r, int kind, int32_t nodeStride, uint8_t* out) {
  const int32_t w = r.width, h = r.height;
  constexpr int32_t kTile = 32;
  for (int32_t r0 = 0; r0 < h; r0 += kTile) {
    const int32_t r1 = std::min(h, r0 + kTile);
    for (int32_t c0 = 0; c0 < w; c0 += kTile) {
      const int32_t c1 = std::min(w, c0 + kTile);
      for (int32_t row = r0; row < r1; ++row) {
        const uint8_t* src = r.rows + std::size_t(row) * r.stride;
        for (int32_t c = c0; c < c1; ++c) {
          const uint32_t v = Get<Bpp>(src, c);
          // With w = 10, the pixel at row 2, column 5 goes to node row 5, x = 2 for kind 0, and to
          // node row 2, x = 4 for kind 1.
          if (kind == 0)
            Put<Bpp>(out + std::size_t(c) * nodeStride, row, v);
          else
            Put<Bpp>(out + std::size_t(row) * nodeStride, w - 1 - c, v);
        }
      }
    }
  }
}

// Raster rows (first row first) into the node's bottom-up DIB rows, placed
// where the PCL cursor puts them on the plot (see CapToPen): at raster
// orientation 90 (kind 0) the rows advance along the plot's x axis and the
// columns along y, so node row m holds column m and bit x row x; at 180
// (kind 1) the rows advance along y and the columns against x, so node row
// m holds raster row m, running the other way. Both are turns of the page,
// never mirror images.
void RasterToNodeBits(const TRasterDescriptor& r, int kind, int32_t nodeStride, uint8_t* out) {
  const int bpp = r.bitsPerPixel;
  const int32_t w = r.width, h = r.height;
  // One-bit quarter turns take a faster path that moves blocks of 8 by 8 pixels through Transpose8
  // instead of single bits.
  if (kind == 0 && bpp == 1) {
    const int32_t colBytes = (w + 7) / 8;
    for (int32_t r0 = 0; r0 < h; r0 += 8) {
      for (int32_t j = 0; j < colBytes; ++j) {
        uint64_t x = 0;
        // Row r0 ends up in the top byte of x, the layout Transpose8 needs. Rows past the end
        // still shift in a zero byte, or the last block would be misplaced.
        for (int i = 0; i < 8; ++i) {
          const int32_t row = r0 + i;
          x = x << 8 | (row < h ? r.rows[std::size_t(row) * r.stride + j] : 0);
        }
        // The output is already zero, so a blank block needs no writes.
        if (x == 0) continue;
        x = Transpose8(x);
        for (int k = 0; k < 8; ++k) {
          const int32_t c = j * 8 + k;
          // The last byte of a row can hold padding bits; writing them as columns would run past
          // the node's last row.
          if (c >= w) break;
          // Byte k of the transposed block, counted from the top, is column c over eight rows. For
          // rows 8 to 15, j = 1 and k = 2, it is shifted down by 40 and stored in byte 1 of node
          // row 10.
          out[std::size_t(c) * nodeStride + (r0 >> 3)] = uint8_t(x >> (56 - 8 * k));
        }
      }
    }
    // Bits of rows past the raster's last row stay clear.
    return;
  }
  switch (bpp) {
    case 4: TurnRows<4>(r, kind, nodeStride, out); break;
    case 8: TurnRows<8>(r, kind, nodeStride, out); break;
    case 24: TurnRows<24>(r, kind, nodeStride, out); break;
    // One-bit rasters come here for the half turn only, since kind 0 has returned above.
    default: TurnRows<1>(r, kind, nodeStride, out); break;
  }
}

// Pairs PCL logical operation numbers with Windows ternary raster operation codes; the number
// reappears as bits 16 to 23 of the code, as 90 = 0x5A in 0x005A0049. 204 is not listed because
// both lookups below fall back to it.
constexpr struct {
  int32_t pcl;
  uint32_t rop;
} kRops[] = {
    {0, 0x00000042},   {17, 0x001100A6},  {51, 0x00330008},  {68, 0x00440328},  {85, 0x00550009},
    {90, 0x005A0049},  {102, 0x00660046}, {136, 0x008800C6}, {153, 0x00990066}, {168, 0x00A803A9},
    {187, 0x00BB0226}, {192, 0x00C000CA}, {226, 0x00E20746}, {238, 0x00EE0086}, {240, 0x00F00021},
    {251, 0x00FB0A09}, {252, 0x00FC008A}, {255, 0x00FF0062},
};

}  // namespace

// Returns the stored value without converting colours: multi-byte pixels are read low byte first,
// so a 24-bit pixel of a DIB comes back with blue lowest. x is not checked against the row's
// width.
uint32_t GetPackedPixel(const uint8_t* row, int32_t x, int bpp) {
  switch (bpp) {
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 4: return (x & 1) ? row[x >> 1] & 0x0F : row[x >> 1] >> 4;
    case 8: return row[x];
    case 15:
    case 16: return uint32_t(row[2 * x]) | uint32_t(row[2 * x + 1]) << 8;
    case 24: return uint32_t(row[3 * x]) | uint32_t(row[3 * x + 1]) << 8 | uint32_t(row[3 * x + 2]) << 16;
    default: {
      uint32_t v;
      // Copied rather than read through a pointer cast, so the row needs no particular alignment.
      std::memcpy(&v, row + 4 * std::size_t(x), 4);
      return v;
    }
  }
}

// Counterpart of GetPackedPixel. Below 8 bits it clears the pixel's bits before setting them and
// leaves the neighbours in the byte alone, so it works on rows that already hold data.
void SetPackedPixel(uint8_t* row, int32_t x, int bpp, uint32_t v) {
  switch (bpp) {
    case 1: {
      const uint8_t m = uint8_t(0x80 >> (x & 7));
      row[x >> 3] = uint8_t((v & 1) ? row[x >> 3] | m : row[x >> 3] & ~m);
      break;
    }
    case 4:
      if (x & 1)
        row[x >> 1] = uint8_t((row[x >> 1] & 0xF0) | (v & 0x0F));
      else
        row[x >> 1] = uint8_t((row[x >> 1] & 0x0F) | (v & 0x0F) << 4);
      break;
    case 8: row[x] = uint8_t(v); break;
    case 15:
    case 16:
      row[2 * x] = uint8_t(v);
      row[2 * x + 1] = uint8_t(v >> 8);
      break;
    case 24:
      row[3 * x] = uint8_t(v);
      row[3 * x + 1] = uint8_t(v >> 8);
      row[3 * x + 2] = uint8_t(v >> 16);
      break;
    default: std::memcpy(row + 4 * std::size_t(x), &v, 4); break;
  }
}

// Transposes an 8 by 8 bit matrix whose first row is the top byte and first column the top bit of
// each byte. Three rounds exchange single bits, 2 by 2 blocks and 4 by 4 blocks across the
// diagonal by XOR. Bit 62 (row 0, column 1) moves to bit 55 (row 1, column 0).
uint64_t Transpose8(uint64_t x) {
  uint64_t t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAULL;
  x = x ^ t ^ (t << 7);
  t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCULL;
  x = x ^ t ^ (t << 14);
  t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ULL;
  return x ^ t ^ (t << 28);
}

// A number outside the table, 204 included, becomes a plain source copy.
uint32_t RopFromLogicalOperation(int32_t pcl) {
  for (const auto& e : kRops)
    if (e.pcl == pcl) return e.rop;
  return kRopSrcCopy;
}

// The reverse lookup; a code outside the table gives 204, so unlisted operations do not survive a
// round trip.
int32_t LogicalOperationFromRop(uint32_t rop) {
  for (const auto& e : kRops)
    if (e.rop == rop) return e.pcl;
  return 204;
}

namespace {
// Counts the bitmaps TBitmap::Allocate could not get memory for. Refusals for a bad or excessive
// size are not counted. It is atomic, so threads may allocate at the same time.
std::atomic<uint64_t> rasterAllocationFailures{0};
}  // namespace

uint64_t RasterAllocationFailures() { return rasterAllocationFailures.load(); }

// Gives a zeroed bitmap, or false. The old pixels are dropped first, so after a failure pixels is
// empty while width, height and depth still hold their former values. The palette is left as it
// was.
bool TBitmap::Allocate(int32_t w, int32_t h, int32_t bpp) {
  pixels.clear();
  if (w <= 0 || h <= 0) return false;
  // Computed in 64 bits and tested against the limit before any memory is asked for. A 15-bit
  // pixel occupies 16 bits.
  const uint64_t size = uint64_t(WordAligned(int64_t(w) * (bpp == 15 ? 16 : bpp))) * uint64_t(h);
  if (size > kMaxRasterImageBytes) return false;
  try {
    pixels.assign(std::size_t(size), 0);
  } catch (const std::bad_alloc&) {
    ++rasterAllocationFailures;
    return false;
  }
  width = w;
  height = h;
  bitsPerPixel = bpp;
  return true;
}

// ---- nodes ---------------------------------------------------------------------

uint32_t AddRasterImage(TDrawing& d, const TRasterDescriptor& r) {
  const TRtlState& s = d.rtl;
  const int bpp = r.bitsPerPixel;
  // Handle 0 means that no image was added. The pixels come either as raster rows or as nodeBits
  // already laid out for the node.
  if (r.width <= 0 || r.height <= 0 || (!r.rows && !r.nodeBits)) return 0;
  TRasterImage node;
  std::vector<uint32_t> table;
  if (bpp <= 8) {
    const int n = 1 << bpp;
    if (r.monochrome) {
      // A set bit of a monochrome raster is black, whatever the current palette holds.
      table = {kWhiteColour, kBlackColour};
    } else {
      table.resize(std::size_t(n));
      for (int i = 0; i < n; ++i) {
        uint32_t c = s.palette[std::size_t(i)];
        // Black palette entries take the foreground colour when one is set; -1 means none is.
        if (c == 0 && s.foreground != -1) c = uint32_t(s.foreground);
        table[std::size_t(i)] = c;
      }
      // Operation 226 with two colours ignores the palette. Black is already first here, so the
      // exchange below does not apply.
      if (s.logicalOp == 226 && n == 2) table = {kBlackColour, kWhiteColour};
    }
  }
  // A two-colour image keeps black as its first entry (0 bits draw black),
  // so the bits are inverted along with the exchange.
  const bool invert = bpp == 1 && table[1] == kBlackColour;
  // A monochrome raster starts as {white, black}. It becomes {black, white} and its set bits turn
  // to 0, so they still draw black.
  if (invert) std::swap(table[0], table[1]);

  const int kind = d.coord.rasterOrientation == 180 ? 1 : 0;
  // A quarter turn exchanges the sides: a raster 100 wide and 40 high becomes a node 40 wide and
  // 100 high. Orientations other than 180 are treated as the quarter turn.
  const int32_t W = kind == 0 ? r.height : r.width, H = kind == 0 ? r.width : r.height;
  const int64_t stride = WordAligned(int64_t(W) * bpp);
  const uint64_t bytes = uint64_t(stride) * uint64_t(H);
  // A raster dropped for its size, or because the drawing's raster budget
  // has no room for it, is an error of its command.
  if (bytes > kMaxRasterImageBytes || !d.rasters.Budget().Fits(bytes)) {
    d.CommandError = 1;
    return 0;
  }
  if (r.nodeBits) {
    // Rows handed over ready must have exactly the size computed from the turned width and height,
    // because the header below describes them by those figures.
    if (r.nodeBits->size() != std::size_t(stride) * std::size_t(H)) return 0;
    // Takes the caller's buffer instead of copying it, so the vector behind r.nodeBits must not be
    // relied on afterwards.
    node.bits = std::move(*r.nodeBits);
  } else {
    // The zero fill is required: the turning code ORs pixels in and skips blank blocks.
    node.bits.assign(std::size_t(stride) * std::size_t(H), 0);
    RasterToNodeBits(r, kind, int32_t(stride), node.bits.data());
  }
  // Runs for both sources of bits, since both follow the original table order. Padding bits flip
  // too, but biWidth keeps them out of the picture.
  if (invert)
    for (uint8_t& b : node.bits) b = uint8_t(~b);

  TDibHeader& h = node.header.h;
  h.biWidth = W;
  h.biHeight = H;
  h.biBitCount = uint16_t(bpp);
  h.biSizeImage = uint32_t(node.bits.size());
  h.biClrUsed = uint32_t(table.size());
  for (uint32_t c : table) node.header.colors.push_back(SwapRedBlue(c));

  uint32_t rop = RopFromLogicalOperation(s.logicalOp);
  // With a transparent source, copy and operations 252 and 168 become an AND, under which white
  // pixels leave the page unchanged.
  if ((rop == kRopSrcCopy || rop == 0x00FC008A || rop == 0x00A803A9) && s.sourceTransparent) rop = kRopSrcAnd;
  node.rop = rop;
  // Keeps the requested operation even when rop was replaced by the AND; BlackPenTable uses it to
  // tell these cases apart.
  node.rtlRop = uint8_t(s.logicalOp);
  node.bitsPerPixel = int16_t(bpp);
  // The page field has 16 bits, so later pages are all recorded as 32767.
  node.page = int16_t(std::min<int32_t>(d.dl.PageCount, 32767));
  node.left = r.left;
  node.bottom = r.bottom;
  node.xExtent = r.xExtent;
  node.yExtent = r.yExtent;
  // Summed in 64 bits and clamped, since a position near the limit plus its extent would overflow
  // 32 bits.
  node.right = int32_t(std::clamp<int64_t>(int64_t(r.left) + r.xExtent, -2147483647, 2147483647));
  node.top = int32_t(std::clamp<int64_t>(int64_t(r.bottom) + r.yExtent, -2147483647, 2147483647));
  const uint32_t fg = uint32_t(s.foreground);
  node.foreground = s.foreground;
  // An AND image is represented by its second palette entry, others by the first; an entry of 0
  // gives way to the foreground, as in the table above.
  if (rop == kRopSrcAnd)
    node.colour = s.foreground == -1 || s.palette[1] != 0 ? s.palette[1] : fg;
  else
    node.colour = s.palette[0] != 0 ? s.palette[0] : fg;
  // Copied out because the node is moved into the store before the extents are extended.
  const int32_t left = node.left, bottom = node.bottom, right = node.right, top = node.top;
  const uint32_t handle = d.rasters.Add(std::move(node));
  ExtendDrawingExtents(d, left, bottom);
  ExtendDrawingExtents(d, right, top);
  // The handle follows its opcode directly as the operand, so nothing may be emitted between the
  // two.
  d.dl.EmitOpcode(opRasterImage);
  d.dl.EmitInt32(int32_t(handle));
  return handle;
}

// Steps through the images in handle order, passing over handles with no node. Start with cursor
// 0; each success stores the found handle for the next call. At the end it returns false and
// leaves cursor and copy unchanged.
bool NextRasterImage(const TDrawing& d, uint32_t& cursor, TRasterImage& copy) {
  for (uint32_t h = cursor + 1; h <= d.rasters.Mark(); ++h) {
    if (const TRasterImage* n = d.rasters.Find(h)) {
      cursor = h;
      copy = *n;
      return true;
    }
  }
  return false;
}

void FreeRasterImages(TDrawing& d) { d.rasters.FreeAll(); }

// ---- bitmaps -----------------------------------------------------------------------

TBitmap RotateBitmap(const TBitmap& b, int kind, uint32_t fill) {
  TBitmap out;
  const int32_t w = b.width, h = b.height;
  const bool quarter = kind != 1;
  // Kinds other than 1 are quarter turns and exchange width and height. If the allocation fails,
  // the result is an empty bitmap.
  if (!out.Allocate(quarter ? h : w, quarter ? w : h, b.bitsPerPixel)) return TBitmap{};
  out.palette = b.palette;
  const int bpp = b.bitsPerPixel;
  for (int32_t y = 0; y < out.height; ++y) {
    uint8_t* row = out.Row(y);
    for (int32_t x = 0; x < out.width; ++x) {
      int32_t sx, sy;
      // Works backwards from each target pixel to its source. Kind 0 turns clockwise: for a source
      // 3 wide and 2 high, target (0, 0) reads (0, 1), the bottom left pixel. Kind 1 is the half
      // turn, and the rest turn anticlockwise.
      if (kind == 0)
        sx = y, sy = h - 1 - x;
      else if (kind == 1)
        sx = w - 1 - x, sy = h - 1 - y;
      else
        sx = w - 1 - y, sy = x;
      const bool inside = sx >= 0 && sx < w && sy >= 0 && sy < h;
      SetPackedPixel(row, x, bpp, inside ? GetPackedPixel(b.Row(sy), sx, bpp) : fill);
    }
  }
  return out;
}

// Writes header, colour table and bits as one block, low byte first on any machine. biClrUsed is
// written as given and not taken from the table, so the caller must keep the two in step or a
// reader will look for the bits at the wrong offset.
std::vector<uint8_t> PackDib(const TDibHeaderBlock& header, const std::vector<uint8_t>& bits) {
  std::vector<uint8_t> p(40 + 4 * header.colors.size() + bits.size());
  const TDibHeader& h = header.h;
  uint8_t* q = p.data();
  auto put32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) *q++ = uint8_t(v >> (8 * i));
  };
  auto put16 = [&](uint16_t v) {
    *q++ = uint8_t(v);
    *q++ = uint8_t(v >> 8);
  };
  put32(h.biSize);
  put32(uint32_t(h.biWidth));
  put32(uint32_t(h.biHeight));
  put16(h.biPlanes);
  put16(h.biBitCount);
  put32(h.biCompression);
  put32(h.biSizeImage);
  put32(uint32_t(h.biXPelsPerMeter));
  put32(uint32_t(h.biYPelsPerMeter));
  put32(h.biClrUsed);
  put32(h.biClrImportant);
  for (uint32_t c : header.colors) put32(c);
  if (!bits.empty()) std::memcpy(q, bits.data(), bits.size());
  return p;
}

// Inverse of PackDib. Both outputs are emptied first and filled only after all checks pass, so
// they stay empty on false.
bool SplitPackedDib(const std::vector<uint8_t>& packed, TDibHeaderBlock& header, std::vector<uint8_t>& bits) {
  header = TDibHeaderBlock{};
  bits.clear();
  TByteReader in(packed.data(), packed.size());
  TDibHeader h;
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
  // A negative height is accepted as a top-down DIB. INT32_MIN is refused, as it has no positive
  // counterpart in 32 bits.
  if (!in.Ok() || h.biSize != 40 || h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN)
    return false;
  // Zero stands for a full table at 8 bits or less: a 1-bit image then has 2 colours and its bits
  // start at 40 + 8 = 48.
  if (h.biClrUsed == 0 && h.biBitCount <= 8) h.biClrUsed = 1u << h.biBitCount;
  if (h.biClrUsed > 256) return false;
  const uint64_t bitsSize =
      uint64_t(WordAligned(int64_t(h.biBitCount) * h.biWidth)) * uint64_t(std::abs(int64_t(h.biHeight)));
  if (bitsSize > kMaxRasterImageBytes) return false;
  TByteReader table = in.At(40, 4 * std::size_t(h.biClrUsed));
  const std::span<const uint8_t> data = in.At(40 + table.Size()).Bytes(std::size_t(bitsSize));
  if (!table.Ok() || data.size() != bitsSize) return false;
  header.h = h;
  for (uint32_t i = 0; i < h.biClrUsed; ++i) header.colors.push_back(table.Le32());
  bits.assign(data.begin(), data.end());
  return true;
}

namespace {

// The table a node is drawn with on a device in black-pen mode.
void BlackPenTable(const TRasterImage& node, const TBlackPenColours& bp, bool anyRtlRop,
                   std::vector<uint32_t>& colors) {
  // Only two-colour images drawn with AND are recoloured; others keep the table they came with.
  if (!bp.on || node.bitsPerPixel != 1 || node.rop != kRopSrcAnd) return;
  // BuildRasterDibHeader passes false and so leaves images asked for with operation 136 alone; the
  // bitmap and row view callers pass true and recolour them as well.
  if (!anyRtlRop && node.rtlRop == 136) return;
  // The lighter of the image's two colours is its paper, whichever entry
  // holds it (a black-on-white image keeps black first).
  bool paperFirst = node.rtlRop == 168 || node.rtlRop == 252;
  if (colors.size() >= 2) {
    auto light = [](uint32_t c) { return (c & 0xFF) + (c >> 8 & 0xFF) + (c >> 16 & 0xFF); };
    // The sum of the channels is the same in either byte order. A table {black, white} gives 0
    // against 765, so paper is second; on a tie the choice by operation stands.
    if (light(colors[0]) != light(colors[1])) paperFirst = light(colors[0]) > light(colors[1]);
  }
  colors.resize(2);
  colors[0] = SwapRedBlue(paperFirst ? bp.paper : bp.ink);
  colors[1] = SwapRedBlue(paperFirst ? bp.ink : bp.paper);
}

}  // namespace

// Fills in a missing colour count and table in the node itself, but the black-pen colours go only
// into the local copy that is packed. Returns false with packed empty when memory runs out.
bool BuildRasterDibHeader(TRasterImage& node, const TBlackPenColours& bp, std::vector<uint8_t>& packed) {
  packed.clear();
  TDibHeader& h = node.header.h;
  if (h.biClrUsed == 0 && h.biBitCount <= 8) {
    h.biClrUsed = 1u << h.biBitCount;
    node.header.colors.resize(h.biClrUsed, 0);
  }
  TDibHeaderBlock header = node.header;
  BlackPenTable(node, bp, false, header.colors);
  try {
    packed = PackDib(header, node.bits);
  } catch (const std::bad_alloc&) {
    packed.clear();
    return false;
  }
  return true;
}

namespace {

// The rows of DIB bits as the header lays them out, top row first (see
// TRasterRows); the palette is left to the caller. False when the header
// has no depth of a bitmap, no size or more rows than the bits hold.
bool DibRows(const TDibHeader& h, const std::vector<uint8_t>& bits, TRasterRows& out) {
  const int bpp = h.biBitCount;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return false;
  // The magnitude of INT32_MIN does not fit in 32 bits, hence the cap.
  const int64_t height = std::min<int64_t>(std::abs(int64_t(h.biHeight)), 0x7FFFFFFF);
  if (h.biWidth <= 0 || height <= 0) return false;
  const int64_t stride = WordAligned(int64_t(h.biWidth) * bpp);
  // Proves that the bits cover every row and that the stride fits the signed 32-bit step before a
  // pointer is formed.
  if (uint64_t(stride) * uint64_t(height) > kMaxRasterImageBytes || uint64_t(stride) > INT32_MAX ||
      bits.size() < uint64_t(stride) * uint64_t(height))
    return false;
  out.width = h.biWidth;
  out.height = int32_t(height);
  out.bitsPerPixel = bpp;
  const bool bottomUp = h.biHeight > 0;
  // The picture's top row is stored last in a bottom-up DIB, so reading starts there and steps
  // backwards. With 3 rows of 4 bytes, top is at offset 8 and step is -4. The pointer borrows from
  // bits, which must outlive the view.
  out.top = bits.data() + (bottomUp ? std::size_t(height - 1) * std::size_t(stride) : 0);
  out.step = int32_t(bottomUp ? -stride : stride);
  return true;
}

void PaletteOf(const std::vector<uint32_t>& colors, std::vector<uint32_t>& palette) {
  palette.clear();
  for (uint32_t c : colors) palette.push_back(SwapRedBlue(c));
}

}  // namespace

bool BitmapFromDib(const TDibHeaderBlock& header, const std::vector<uint8_t>& bits, TBitmap& out) {
  TRasterRows rows;
  if (!DibRows(header.h, bits, rows) || !out.Allocate(rows.width, rows.height, rows.bitsPerPixel))
    return false;
  const std::size_t stride = std::size_t(out.Stride());
  // Steps through the view from the top, so the bitmap is top-down whichever way the DIB was
  // stored.
  for (int32_t y = 0; y < rows.height; ++y)
    std::memcpy(out.Row(y), rows.top + std::ptrdiff_t(y) * rows.step, stride);
  PaletteOf(header.colors, out.palette);
  return true;
}

bool RasterImageToBitmap(const TRasterImage& node, const TBlackPenColours& bp, TBitmap& out) {
  TDibHeaderBlock header = node.header;
  BlackPenTable(node, bp, true, header.colors);
  return BitmapFromDib(header, node.bits, out);
}

// Copies no pixels: out points into node.bits and is valid only while the node exists and its bits
// are unchanged. The palette is the view's own copy.
bool RasterImageRows(const TRasterImage& node, const TBlackPenColours& bp, TRasterRows& out) {
  if (!DibRows(node.header.h, node.bits, out)) return false;
  std::vector<uint32_t> colors = node.header.colors;
  BlackPenTable(node, bp, true, colors);
  PaletteOf(colors, out.palette);
  return true;
}

// Copies the rectangle from (x0, y0) up to but not including (x1, y1), after clipping it to the
// image. Returns false when nothing is left or the allocation fails.
bool TRasterRows::Copy(int32_t x0, int32_t y0, int32_t x1, int32_t y1, TBitmap& out) const {
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  x1 = std::min(x1, width);
  y1 = std::min(y1, height);
  if (x0 >= x1 || y0 >= y1 || !top || !out.Allocate(x1 - x0, y1 - y0, bitsPerPixel)) return false;
  const int bpp = bitsPerPixel;
  for (int32_t y = y0; y < y1; ++y) {
    const uint8_t* s = top + std::ptrdiff_t(y) * step;
    uint8_t* d = out.Row(y - y0);
    if (bpp >= 8) {
      const std::size_t bytes = std::size_t(bpp / 8);
      std::memcpy(d, s + std::size_t(x0) * bytes, std::size_t(x1 - x0) * bytes);
    } else {
      // Packed pixels: bytes shifted left by the bit offset of x0.
      const int64_t bits = int64_t(x1 - x0) * bpp, first = int64_t(x0) * bpp / 8;
      // At 1 bit, x0 = 11 gives first = 1 and shift = 3, so target byte 0 joins the low five bits
      // of byte 1 with the top three of byte 2.
      const int shift = int(int64_t(x0) * bpp % 8);
      const int64_t n = (bits + 7) / 8, rowBytes = WordAligned(int64_t(width) * bpp);
      for (int64_t i = 0; i < n; ++i) {
        // The last byte of a row has no successor; reading one would take pixels of another row or
        // run past the buffer.
        const uint32_t hi = s[first + i], lo = first + i + 1 < rowBytes ? s[first + i + 1] : 0;
        d[i] = uint8_t(shift ? (hi << shift | lo >> (8 - shift)) : hi);
      }
      if (bits % 8) d[bits / 8] &= uint8_t(0xFF00 >> (bits % 8));  // nothing past x1, as a fresh row
    }
  }
  out.palette = palette;
  return true;
}

// Produces a bottom-up DIB by storing the rows in reverse. False means an empty bitmap, too few
// pixels for its size or no memory; bits is empty then.
bool BitmapToDib(const TBitmap& b, TDibHeaderBlock& header, std::vector<uint8_t>& bits) {
  header = TDibHeaderBlock{};
  bits.clear();
  if (b.width <= 0 || b.height <= 0 || b.pixels.size() < std::size_t(b.Stride()) * std::size_t(b.height))
    return false;
  try {
    bits.resize(b.pixels.size());
  } catch (const std::bad_alloc&) {
    return false;
  }
  const std::size_t stride = std::size_t(b.Stride());
  for (int32_t y = 0; y < b.height; ++y)
    std::memcpy(bits.data() + std::size_t(b.height - 1 - y) * stride, b.Row(y), stride);
  header.h.biWidth = b.width;
  header.h.biHeight = b.height;
  // A DIB has no depth of 15; such pixels already take 16 bits each.
  header.h.biBitCount = uint16_t(b.bitsPerPixel == 15 ? 16 : b.bitsPerPixel);
  header.h.biSizeImage = uint32_t(bits.size());
  for (uint32_t c : b.palette) header.colors.push_back(SwapRedBlue(c));
  header.h.biClrUsed = uint32_t(header.colors.size());
  return true;
}

// ---- CCITT TIFF in memory -------------------------------------------------------------

std::vector<uint8_t> BuildCcittTiff(const uint8_t* data, std::size_t n, int method, int32_t width,
                                    int32_t height, int32_t resolution) {
  // Entries in ascending tag order; sizes as LONG so that any width fits.
  constexpr uint16_t kShort = 3, kLong = 4, kRational = 5;
  // Must equal the number of entry calls made below, since the fixed offsets of the resolutions
  // and the data depend on it: 15 entries give kXRes = 194, kYRes = 202 and kData = 210.
  constexpr int kEntries = 15;
  constexpr uint32_t kIfd = 8, kXRes = kIfd + 2 + kEntries * 12 + 4, kYRes = kXRes + 8, kData = kYRes + 8;
  std::vector<uint8_t> t;
  t.reserve(kData + n);
  auto put16 = [&](uint16_t v) {
    t.push_back(uint8_t(v));
    t.push_back(uint8_t(v >> 8));
  };
  auto put32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) t.push_back(uint8_t(v >> (8 * i)));
  };
  auto entry = [&](uint16_t tag, uint16_t type, uint32_t value) {
    put16(tag);
    put16(type);
    put32(1);
    // A SHORT occupies the first two bytes of the four-byte value field, and the rest is zero.
    if (type == kShort) {
      put16(uint16_t(value));
      put16(0);
    } else {
      put32(value);
    }
  };
  t.push_back('I');
  t.push_back('I');
  put16(42);
  put32(kIfd);
  put16(kEntries);
  entry(256, kLong, uint32_t(width));
  entry(257, kLong, uint32_t(height));
  entry(258, kShort, 1);
  // Method 8 is written as Group 4, the others as Group 3; the options tag further down has to
  // match this choice.
  entry(259, kShort, method == 8 ? 4 : 3);
  entry(262, kShort, 0);
  entry(266, kShort, 1);
  entry(273, kLong, kData);
  entry(274, kShort, 1);
  entry(277, kShort, 1);
  // One strip holds all the rows, so a single offset and byte count suffice.
  entry(278, kLong, uint32_t(height));
  entry(279, kLong, uint32_t(n));
  // A rational takes eight bytes and does not fit in the entry, which holds the offset of the pair
  // written after the directory.
  entry(282, kRational, kXRes);
  entry(283, kRational, kYRes);
  if (method == 8)
    entry(293, kLong, 0);
  else
    entry(292, kLong, method == 7 ? 5 : 4);
  entry(296, kShort, 2);
  // No further directory follows.
  put32(0);
  const uint32_t res = uint32_t(std::max(1, resolution));
  put32(res);
  put32(1);
  put32(res);
  put32(1);
  t.insert(t.end(), data, data + n);
  return t;
}

namespace {

// The file handle given to libtiff: a borrowed buffer and a read position. Both must live until
// TIFFClose.
struct TTiffMemory {
  const std::vector<uint8_t>* data;
  uint64_t pos;
};

tmsize_t MemRead(thandle_t h, void* buf, tmsize_t n) {
  auto* m = static_cast<TTiffMemory*>(h);
  const uint64_t size = m->data->size();
  // Seeking may leave the position past the end, and the subtraction below would wrap without this
  // test.
  if (n <= 0 || m->pos >= size) return 0;
  const uint64_t k = std::min<uint64_t>(uint64_t(n), size - m->pos);
  std::memcpy(buf, m->data->data() + m->pos, std::size_t(k));
  m->pos += k;
  return tmsize_t(k);
}
tmsize_t MemWrite(thandle_t, void*, tmsize_t) { return 0; }
toff_t MemSeek(thandle_t h, toff_t off, int whence) {
  auto* m = static_cast<TTiffMemory*>(h);
  const uint64_t size = m->data->size();
  uint64_t base = whence == SEEK_CUR ? m->pos : whence == SEEK_END ? size : 0;
  // The offset is unsigned; a negative one arrives wrapped and the modular addition still moves
  // backwards. The result is not limited to the size, since MemRead copes with that.
  m->pos = base + off;
  return m->pos;
}
int MemClose(thandle_t) { return 0; }
toff_t MemSize(thandle_t h) { return static_cast<TTiffMemory*>(h)->data->size(); }
// Zero reports that no mapping is available, so libtiff reads through MemRead.
int MemMap(thandle_t, void**, toff_t*) { return 0; }
void MemUnmap(thandle_t, void*, toff_t) {}
// Returning 1 marks the message as handled, which keeps libtiff's global handler from printing it.
int Quiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

}  // namespace

// Decodes up to height rows, each padded with zeros to stride bytes, and returns how many were
// read. Damaged data ends the loop early and keeps the rows before it; a TIFF that cannot be
// opened gives 0.
int32_t DecodeCcittTiff(const std::vector<uint8_t>& tiff, int32_t width, int32_t height,
                        std::vector<uint8_t>& rows, int32_t stride) {
  rows.clear();
  TTiffMemory mem{&tiff, 0};
  TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
  if (!opts) return 0;
  // Set for this one open, so handlers installed elsewhere in the process are not disturbed.
  TIFFOpenOptionsSetErrorHandlerExtR(opts, Quiet, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(opts, Quiet, nullptr);
  TIFF* tif = TIFFClientOpenExt("ccitt", "rm", &mem, MemRead, MemWrite, MemSeek, MemClose, MemSize, MemMap,
                                MemUnmap, opts);
  TIFFOpenOptionsFree(opts);
  if (!tif) return 0;
  int32_t got = 0;
  const tmsize_t line = TIFFScanlineSize(tif);
  // libtiff writes a whole scanline into a buffer of stride bytes, so a longer line must be
  // refused.
  if (line > 0 && line <= stride) {
    std::vector<uint8_t> buf(std::size_t(stride), 0);
    try {
      for (; got < height; ++got) {
        if (TIFFReadScanline(tif, buf.data(), uint32_t(got), 0) < 0) break;
        rows.insert(rows.end(), buf.begin(), buf.end());
      }
    } catch (const std::bad_alloc&) {
      // No memory for the rows is no damage of the data: the open ends
      // with "out of memory".
      TIFFClose(tif);
      // Thrown on only after the TIFF is closed, as nothing else would release the handle.
      throw;
    }
  }
  TIFFClose(tif);
  (void)width;
  return got;
}

}  // namespace kv
