// The state of the HP RTL reader, kept with the drawing it reads into:
// raster sizes and position, the image being decoded, the colour palette
// with its stack, and the user patterns. hpgl/rtl/ reads and writes it.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace kv {

class TMemoryBudget;

// Largest image buffer one raster may take.
constexpr uint64_t kMaxRasterImageBytes = uint64_t(2) << 30;
// Largest row one raster may declare (ESC*r#S): a row is allocated when the
// first row arrives, whatever the data that follows.
constexpr uint64_t kMaxRasterRowBytes = uint64_t(256) << 20;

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
  // Rows of the replacement delta method (10) start white rather than
  // zero: such an image is held with its bytes inverted, so that the rows
  // and columns no data reached are white.
  bool layoutInverted = false;
  // The image holds the rows received so far (raster order, first row
  // first) and grows with them up to rowsCapacity rows: the declared height,
  // or the bound of an unknown one.
  std::vector<uint8_t> image;
  std::vector<uint8_t> seed;
  std::vector<uint8_t> rowBuf;  // the plane being decoded
  // One-bit rows at orientation 90 decoded into the node's bits: the node's
  // rows (nodeStride bytes each), the group of eight raster rows held, and
  // which groups were stored.
  bool direct = false;
  int32_t nodeStride = 0;
  std::vector<uint8_t> nodeBits;
  std::vector<uint8_t> group;
  int32_t groupIndex = -1;
  std::vector<uint8_t> groupStored;
  // What the image and the node's bits hold of the drawing's raster budget.
  TMemoryBudget* heldFrom = nullptr;
  uint64_t held = 0;
  // The raster being read asked for more than the raster budget left.
  bool overBudget = false;
  int64_t planeLimit = 0;   // plane bytes of the declared (or bound) width
  int32_t seedWritten = 0;  // bytes of the seed row given by data
  int32_t rowsCapacity = 0;
  int32_t rowsSeen = 0;      // rows reached by transfers and skips
  int32_t widestPixels = 0;  // widest decoded row (for unknown widths)
  int32_t boundWidth = 0, boundHeight = 0;
  // A raster of declared height split at a long skip (ESC*b#Y): the rows of
  // the raster before the part being decoded, and the cursor's y at the
  // raster's start. srcHeight is then the height left for this part.
  int32_t pieceStart = 0;
  int32_t pieceOriginY = 0;
  // Set when the raster's image had to be dropped (too large, no memory)
  // or its rows are in a form that is not read: its later rows are skipped.
  bool dropped = false;
  bool methodCounted = false;  // a compression method not decoded, counted
  // Set by ESC*g#W: the rows that follow are configured in a way this
  // reader does not know, so rasters are skipped until the data is
  // configured again (ESC*v#W, ESC*r#U) or the state is reset.
  bool foreignFormat = false;
  std::vector<uint8_t> ccitt;  // the last CCITT block (methods 6 to 8)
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
