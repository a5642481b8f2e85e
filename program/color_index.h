// The CAD colour index palette and the conversions between its indices
// and colours.
#pragma once

#include <array>
#include <cstdint>

namespace kv {

// Colours are red + green x 256 + blue x 65536. Entry 0 is unused (black).
using TColorIndexPalette = std::array<uint32_t, 256>;
extern const TColorIndexPalette ColorIndexPalette;

// The index 1..255 of the nearest palette colour (least sum of squared
// differences; the lowest index on ties, so an exact match wins).
uint8_t NearestColorIndex(uint32_t colour);
uint32_t ColorIndexToRgb(uint8_t index);
// 0 for black, else NearestColorIndex.
uint8_t RgbToColorIndex(uint32_t colour);
// Moves a colour towards black (or white) by percent 0..100.
uint32_t ShadeColor(bool towardsBlack, uint32_t colour, double percent);

}  // namespace kv
