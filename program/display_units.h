// The display units of lengths and areas and the number text in them.
// Numbers are formatted with "." for decimals and "," for grouping whatever
// the process locale.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kv {

struct LengUnitType {
  double factor;  // mm (or mm2) per unit
  uint8_t decimals;
  const char* name;  // two characters for lengths, three for areas
};
constexpr int kLengthUnitCount = 6;
extern const std::array<LengUnitType, kLengthUnitCount> LengthUnits;  // mm cm m in ft yd
extern const std::array<LengUnitType, kLengthUnitCount> AreaUnits;

// unit is the display unit index 0..5 (other values count as 0). The
// precision is the unit's decimals plus extraDigits; the text is padded on
// the left to precision + 2 characters.
std::string FormatFixed(uint8_t unit, int extraDigits, double mm);
// As FormatFixed with thousands grouped by ",".
std::string FormatLength(uint8_t unit, int extraDigits, double mm);
std::string FormatArea(uint8_t unit, int extraDigits, double mm2);
// round(value x length factor x 100), saturating.
int32_t UnitToHundredthMm(uint8_t unit, double value);
// Replaces the last three characters of a caption written for "mm" ("mm)")
// by the unit's name and ")".
std::string SetCaptionUnit(std::string_view caption, uint8_t unit);

}  // namespace kv
