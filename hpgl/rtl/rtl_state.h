// The state of the HP RTL reader: raster sizes and position, the image
// being decoded, the colour palette with its stack, and the user patterns.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace kv {

// Largest image buffer one raster may take.
constexpr uint64_t kMaxRasterImageBytes = uint64_t(2) << 30;

struct TRtlPaletteEntry {
  std::array<uint32_t, 256> palette;
  std::array<uint8_t, 18> config;
};

struct TRtlState {
  bool pclMode = false;
  int32_t cursorX = 0, cursorY = 0;  // decipoints
  int32_t resolution = 300;
  int32_t srcWidth = 0, srcHeight = 0, dstWidth = 0, dstHeight = 0;
  int32_t lastSrcWidth = 0, lastSrcHeight = 0, lastDstWidth = 0, lastDstHeight = 0;
  bool widthUnknown = true, heightUnknown = true;
  int32_t compression = 0;
  bool active = false;
  bool allocated = false;
  int32_t row = 0, plane = 1, deltaColumn = 0;
  int32_t planeRowBytes = 1;
  int32_t stride = 0;
  // Pixel depth and packing of the image being decoded, fixed when its
  // buffer is laid out (a later ESC*r#U does not change them).
  int32_t layoutBits = 1;
  bool layoutPacked = false;
  uint64_t imageSize = 0;
  // The image grows by rows while its height is unknown; rowsCapacity is
  // the number of rows the buffer may grow to.
  std::vector<uint8_t> image;
  std::vector<uint8_t> seed;
  int32_t rowsCapacity = 0;
  int32_t rowsSeen = 0;      // rows transferred (for unknown heights)
  int32_t widestPixels = 0;  // widest decoded row (for unknown widths)
  int32_t boundWidth = 0, boundHeight = 0;
  // One-bit rasters of known size are decoded straight into the bits of
  // their image node (turned by the raster orientation), eight rows at a
  // time, so that the image is held only once.
  bool direct = false;
  int32_t directKind = 0;  // 0 quarter turn, 1 half turn
  int32_t nodeStride = 0;
  std::vector<uint8_t> nodeBits;
  std::vector<uint8_t> group;  // rows 8 * groupIndex to 8 * groupIndex + 7
  int32_t groupIndex = -1;
  std::vector<uint8_t> groupStored;  // per group: written to nodeBits before
  std::vector<uint8_t> ccitt;        // the last CCITT block (methods 6 to 8)
  std::array<uint8_t, 18> config{0, 0, 1};
  bool simpleColor = false;
  std::array<int32_t, 3> components{};
  int32_t foreground = -1;
  int32_t logicalOp = 252;
  bool sourceTransparent = false;
  int16_t patternId = 0;
  std::array<uint32_t, 256> palette{};
  std::vector<TRtlPaletteEntry> stack;  // newest last
  // Brush bytes of the eight user pattern slots (their IDs are kept with
  // the graphics state).
  std::array<std::array<uint8_t, 16>, 8> patternBrushes{};
  std::vector<uint8_t> text;  // the escape text being read
};

}  // namespace kv
