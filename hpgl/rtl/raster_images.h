// Raster image nodes and the bitmap helpers around them: making a node from
// a decoded raster, DIB blocks, bitmaps for devices, quarter turns, the
// CCITT TIFF wrapper and the writers that turn a bitmap back into HP RTL.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/drawing.h"

namespace kv {

constexpr uint32_t kRopSrcCopy = 0x00CC0020;
constexpr uint32_t kRopSrcAnd = 0x008800C6;

// A bitmap for a device: rows top-down, each padded to 32 bits; palette of
// TColor values (red in the low byte) for 1, 4 and 8 bits per pixel.
struct TBitmap {
  int32_t width = 0, height = 0;
  int32_t bitsPerPixel = 1;  // 1, 4, 8, 15, 16, 24 or 32
  std::vector<uint32_t> palette;
  std::vector<uint8_t> pixels;
  // 15-bit pixels take 16 bits.
  int32_t Stride() const {
    return int32_t(((int64_t(bitsPerPixel == 15 ? 16 : bitsPerPixel) * width + 31) / 32) * 4);
  }
  uint8_t* Row(int32_t y) { return pixels.data() + std::size_t(y) * Stride(); }
  const uint8_t* Row(int32_t y) const { return pixels.data() + std::size_t(y) * Stride(); }
  // Allocates zeroed pixels; false when the size is out of range (or the
  // system refuses the memory, which RasterAllocationFailures counts).
  bool Allocate(int32_t w, int32_t h, int32_t bpp);
};

// How many bitmaps the system refused memory for in this process: a play
// that met one drew without the picture it was for.
uint64_t RasterAllocationFailures();

// One pixel of a packed row of 1, 4, 8, 15 or 16, 24 or 32 bits per pixel
// (the leftmost pixel in the high bits of a byte).
uint32_t GetPackedPixel(const uint8_t* row, int32_t x, int bpp);
void SetPackedPixel(uint8_t* row, int32_t x, int bpp, uint32_t v);

// Ink and paper of the current page for devices in black-pen mode.
struct TBlackPenColours {
  bool on = false;
  uint32_t ink = 0x000000, paper = 0xFFFFFF;
};

// A decoded raster handed to AddRasterImage: the image in raster order
// (first row first), rows of `stride` bytes of packed pixels.
struct TRasterDescriptor {
  int32_t width = 0, height = 0;
  int32_t xExtent = 0, yExtent = 0;
  int32_t resolution = 300;
  int32_t left = 0, bottom = 0;
  int32_t bitsPerPixel = 1;  // of the rows (1, 4, 8 or 24)
  int32_t stride = 0;
  const uint8_t* rows = nullptr;
  bool monochrome = false;  // a CCITT image: 1 is black, 0 white
  // When set: the node's bits already laid out (turned by the raster
  // orientation); they are moved into the node and rows is not read.
  std::vector<uint8_t>* nodeBits = nullptr;
};

// Bytes of a row of `bits` bits, padded to whole 32-bit words.
inline int64_t WordAligned(int64_t bits) { return ((bits + 31) / 32) * 4; }

// Transposes an 8 x 8 bit block held in 8 bytes (first byte highest):
// byte i bit (7 - k) becomes byte k bit (7 - i).
uint64_t Transpose8(uint64_t x);

// PCL logical operation to raster operation and back.
uint32_t RopFromLogicalOperation(int32_t pcl);
int32_t LogicalOperationFromRop(uint32_t rop);

// Makes a node and writes its raster record; returns the node's handle or
// 0 when no node was made. A node larger than kMaxRasterImageBytes, or one
// that does not fit the drawing's raster budget (d.rasters.Budget()), is
// not made and sets CommandError. Scratch memory held by the caller for
// `nodeBits` is given back before the call: the node is charged instead.
uint32_t AddRasterImage(TDrawing& d, const TRasterDescriptor& r);
// Walks the list in creation order: cursor 0 gives the first node. Returns
// false at the end.
bool NextRasterImage(const TDrawing& d, uint32_t& cursor, TRasterImage& copy);
void FreeRasterImages(TDrawing& d);

// Quarter turns: kind 0 a quarter turn, 1 a half turn, 2 the quarter turn
// the other way. Points outside the source take the fill value.
TBitmap RotateBitmap(const TBitmap& b, int kind, uint32_t fill = 0);

// A packed DIB: header, colour table and bits in one block.
std::vector<uint8_t> PackDib(const TDibHeaderBlock& header, const std::vector<uint8_t>& bits);
// Splits a packed DIB; false (both outputs cleared) when it is malformed.
bool SplitPackedDib(const std::vector<uint8_t>& packed, TDibHeaderBlock& header, std::vector<uint8_t>& bits);
// A packed DIB copy of a node for drawing, with the black-pen colour table.
bool BuildRasterDibHeader(TRasterImage& node, const TBlackPenColours& bp, std::vector<uint8_t>& packed);
// The node as a bitmap; false on failure.
bool RasterImageToBitmap(const TRasterImage& node, const TBlackPenColours& bp, TBitmap& out);
// The node's rows where they lie, in the order RasterImageToBitmap lays
// them out: row y (0 the top one) starts at top + y * step, so a bottom-up
// DIB has a negative step. The palette is RasterImageToBitmap's. A device
// reads a large page through this instead of copying all of it.
struct TRasterRows {
  int32_t width = 0, height = 0;
  int32_t bitsPerPixel = 1;
  const uint8_t* top = nullptr;
  int32_t step = 0;
  std::vector<uint32_t> palette;
  // Rows [y0, y1) and columns [x0, x1) as a bitmap of their own.
  bool Copy(int32_t x0, int32_t y0, int32_t x1, int32_t y1, TBitmap& out) const;
};
// False where RasterImageToBitmap would fail.
bool RasterImageRows(const TRasterImage& node, const TBlackPenColours& bp, TRasterRows& out);
// A bitmap as a header block and DIB bits; false on failure.
bool BitmapToDib(const TBitmap& b, TDibHeaderBlock& header, std::vector<uint8_t>& bits);
// A bitmap from a header block and DIB bits; false on failure.
bool BitmapFromDib(const TDibHeaderBlock& header, const std::vector<uint8_t>& bits, TBitmap& out);

// A one-strip CCITT TIFF image in memory: method 6 (T.4 1-D), 7 (T.4 2-D)
// or 8 (T.6).
std::vector<uint8_t> BuildCcittTiff(const uint8_t* data, std::size_t n, int method, int32_t width,
                                    int32_t height, int32_t resolution);
// Decodes a CCITT TIFF made by BuildCcittTiff into 1-bit rows (1 = black,
// rows of `stride` bytes). Decoding stops at the first bad row; returns the
// number of rows decoded.
int32_t DecodeCcittTiff(const std::vector<uint8_t>& tiff, int32_t width, int32_t height,
                        std::vector<uint8_t>& rows, int32_t stride);

}  // namespace kv
