// Pen colours and widths of the current pen table and its remap table.
#pragma once

#include <array>
#include <cstdint>

namespace kv {

// Colours are packed as 0x00BBGGRR.
constexpr uint32_t PackRgb(uint8_t r, uint8_t g, uint8_t b) { return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16; }

struct TPenTables {
  std::array<uint32_t, 256> PenTableColors{};  // colours of the chosen table
  std::array<uint32_t, 256> PenColors{};       // current colours (PC changes them)
  std::array<uint16_t, 256> PenWidths{};       // hundredths of a millimetre
  bool PenRemapOn = false;
  std::array<uint8_t, 256> PenRemap{};

  TPenTables() {
    for (int i = 0; i < 256; ++i) {
      PenRemap[i] = uint8_t(i);
      PenWidths[i] = 35;
    }
    PenColors = PenTableColors;
  }
};

}  // namespace kv
