// Ternary raster operations and the per-pixel stretching blitter behind the
// device contexts' StretchBlt.
//
// A ternary raster operation combines, bit by bit, the brush (P), the source
// (S) and the destination (D). Its code is a 32-bit value whose bits 16..23
// are the truth table: the result bit for inputs (p, s, d) is bit
// (p << 2 | s << 1 | d) of that byte (0xCC0020 copies the source, 0x8800C6
// is S & D, 0xF00021 copies the brush). On colour pixels the operation works
// on every bit of the packed colour.
#pragma once

#include <array>
#include <cstdint>

namespace kv {

constexpr uint32_t kRop3SrcCopy = 0x00CC0020;      // S
constexpr uint32_t kRop3SrcPaint = 0x00EE0086;     // S | D
constexpr uint32_t kRop3SrcAnd = 0x008800C6;       // S & D
constexpr uint32_t kRop3SrcInvert = 0x00660046;    // S ^ D
constexpr uint32_t kRop3SrcErase = 0x00440328;     // S & ~D
constexpr uint32_t kRop3NotSrcCopy = 0x00330008;   // ~S
constexpr uint32_t kRop3NotSrcErase = 0x001100A6;  // ~(S | D)
constexpr uint32_t kRop3MergeCopy = 0x00C000CA;    // P & S
constexpr uint32_t kRop3MergePaint = 0x00BB0226;   // ~S | D
constexpr uint32_t kRop3PatCopy = 0x00F00021;      // P
constexpr uint32_t kRop3PatPaint = 0x00FB0A09;     // P | ~S | D
constexpr uint32_t kRop3PatInvert = 0x005A0049;    // P ^ D
constexpr uint32_t kRop3DstInvert = 0x00550009;    // ~D
constexpr uint32_t kRop3Blackness = 0x00000042;    // 0
constexpr uint32_t kRop3Whiteness = 0x00FF0062;    // 1
// Where the source is set the brush is drawn, elsewhere the destination
// stays: ((D ^ P) & S) ^ D.
constexpr uint32_t kRop3BrushWhereSource = 0x00E20746;

// The truth-table byte of a raster operation code.
constexpr uint8_t Rop3Index(uint32_t rop) { return uint8_t(rop >> 16); }

// Applies a ternary raster operation to three 24-bit pixel values.
uint32_t ApplyRop3(uint32_t rop, uint32_t pattern, uint32_t source, uint32_t dest);

// A source picture: rows top-down of `stride` bytes (a negative stride:
// `pixels` is the top row and the rows lie bottom-up), 1, 4, 8, 16 (5-5-5),
// 24 (blue, green, red bytes) or 32 bits per pixel. Palette entries and all
// colours below are packed 0x00BBGGRR.
struct TBlitSource {
  int32_t width = 0, height = 0;
  int32_t bitsPerPixel = 24;
  int32_t stride = 0;
  const uint8_t* pixels = nullptr;
  const uint32_t* palette = nullptr;
  int32_t paletteSize = 0;
  // A monochrome bitmap of the device: clear bits take the destination's
  // text colour and set bits its background colour, whatever the palette.
  bool monochrome = false;
};

// How a reduction combines the source pixels that fall on one destination
// pixel: Delete keeps one of them, And keeps black over white (the bitwise
// AND of all of them).
enum class TStretchMode : uint8_t { Delete, And };

// Everything a blit takes from the destination context.
struct TBlitState {
  uint32_t textColor = 0x000000;
  uint32_t bkColor = 0xFFFFFF;
  // The brush: solid colour, or an 8x8 pattern (leftmost pixel in the most
  // significant bit; clear bits take the text colour, set bits the
  // background colour), aligned to the destination's origin.
  bool brushIsPattern = false;
  uint32_t brushColor = 0x000000;
  std::array<uint8_t, 8> brushPattern{};
  // Pixels outside [clipLeft, clipRight) x [clipTop, clipBottom) stay.
  int32_t clipLeft = INT32_MIN, clipTop = INT32_MIN, clipRight = INT32_MAX, clipBottom = INT32_MAX;
};

// A destination of 32-bit pixels packed 0x00RRGGBB (the high byte is
// written as 0xFF and ignored when read).
struct TBlitTarget {
  uint32_t* pixels = nullptr;
  int32_t width = 0, height = 0;
  int32_t strideWords = 0;
};

// Stretches the whole source onto the destination rectangle at (x, y) of
// size cx x cy under the raster operation. A negative cx or cy mirrors the
// picture (the rectangle then runs from x + cx + 1 to x, as with GDI's
// signed extents). A pixel takes the source pixel under its centre; with
// TStretchMode::And a reduction ANDs every source pixel that maps to it.
void StretchBlitPixels(const TBlitTarget& dst, int32_t x, int32_t y, int32_t cx, int32_t cy,
                       const TBlitSource& src, uint32_t rop, TStretchMode mode, const TBlitState& state);

// Source row sy as red, green, blue bytes (3 x width), by the palette or
// the monochrome rule with the state's text and background colours.
void DecodeBlitRowRgb(const TBlitSource& src, const TBlitState& state, int32_t sy, uint8_t* rgb);

}  // namespace kv
