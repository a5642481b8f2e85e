// Pens of a drawing: colours and widths of the current pen table, the pen
// remap table and the pen number rule. Their files in the work folder are
// read and written by program/pen_tables.h.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace kv {

// Colours are packed as 0x00BBGGRR.
constexpr uint32_t PackRgb(uint8_t r, uint8_t g, uint8_t b) {
  return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16;
}

// The default colour of a pen: sixteen colours repeated.
uint32_t DefaultPenColor(int pen);

struct TPenTables {
  std::array<uint32_t, 256> PenTableColors{};  // colours of the chosen table
  std::array<uint32_t, 256> PenColors{};       // current colours (PC changes them)
  std::array<uint16_t, 256> PenWidths{};       // hundredths of a millimetre
  std::string PenTableName;
  bool PenRemapOn = false;  // the remap table number is not 0
  std::array<uint8_t, 256> PenRemap{};
  std::string PenRemapName;
  // Per-pen display flags (not stored; every run starts with all shown).
  std::array<uint8_t, 256> PenDisplayFlags{};

  TPenTables() {
    for (int i = 0; i < 256; ++i) {
      PenRemap[i] = uint8_t(i);
      PenWidths[i] = 35;
      PenTableColors[i] = DefaultPenColor(i);
    }
    PenColors = PenTableColors;
    PenDisplayFlags.fill(1);
  }
};

// The pen number rule of SP and the encoded polylines: below 0 becomes 1,
// above 255 wraps to (n - 1) mod 255 + 1 (never 0), then the remap table
// applies when it is on.
int SelectPenNumber(int32_t n, const TPenTables& pens);

}  // namespace kv
