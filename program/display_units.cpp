#include "program/display_units.h"

#include <algorithm>

#include "model/numeric.h"
#include "program/number_text.h"

namespace kv {

const std::array<LengUnitType, kLengthUnitCount> LengthUnits = {{
    {1, 0, "mm"},
    {10, 1, "cm"},
    {1000, 3, "m "},
    {25.4, 2, "in"},
    {304.8, 3, "ft"},
    {914.4, 3, "yd"},
}};

const std::array<LengUnitType, kLengthUnitCount> AreaUnits = {{
    {1, 0, "mm2"},
    {100, 2, "cm2"},
    {1000000, 6, "m2 "},
    {645.16, 4, "in2"},
    {92903.04, 6, "ft2"},
    {836127.36, 6, "yd2"},
}};

namespace {

const LengUnitType& Unit(const std::array<LengUnitType, kLengthUnitCount>& table, uint8_t unit) {
  return table[unit < kLengthUnitCount ? unit : 0];
}

std::string PadLeft(std::string s, int width) {
  if (int(s.size()) < width) s.insert(0, size_t(width) - s.size(), ' ');
  return s;
}

// Inserts "," between groups of three digits of the integer part.
std::string GroupThousands(const std::string& s) {
  const size_t start = (!s.empty() && (s[0] == '-' || s[0] == '+')) ? 1 : 0;
  size_t end = s.find('.');
  if (end == std::string::npos) end = s.size();
  for (size_t i = start; i < end; ++i)
    if (s[i] < '0' || s[i] > '9') return s;  // inf, nan
  std::string out(s, 0, start);
  out.reserve(s.size() + (end - start) / 3);
  for (size_t i = start; i < end; ++i) {
    out += s[i];
    const size_t left = end - i - 1;
    if (left > 0 && left % 3 == 0) out += ',';
  }
  out.append(s, end, std::string::npos);
  return out;
}

std::string FormatWith(const LengUnitType& u, int extraDigits, double value, bool grouped) {
  const int precision = std::clamp(int(u.decimals) + extraDigits, 0, 30);
  std::string s = FixedText(value / u.factor, precision);
  if (grouped) s = GroupThousands(s);
  return PadLeft(std::move(s), precision + 2);
}

}  // namespace

std::string FormatFixed(uint8_t unit, int extraDigits, double mm) {
  return FormatWith(Unit(LengthUnits, unit), extraDigits, mm, false);
}

std::string FormatLength(uint8_t unit, int extraDigits, double mm) {
  return FormatWith(Unit(LengthUnits, unit), extraDigits, mm, true);
}

std::string FormatArea(uint8_t unit, int extraDigits, double mm2) {
  return FormatWith(Unit(AreaUnits, unit), extraDigits, mm2, true);
}

int32_t UnitToHundredthMm(uint8_t unit, double value) {
  return RoundSaturate(value * Unit(LengthUnits, unit).factor * 100);
}

std::string SetCaptionUnit(std::string_view caption, uint8_t unit) {
  std::string s(caption.substr(0, caption.size() >= 3 ? caption.size() - 3 : 0));
  s += Unit(LengthUnits, unit).name;
  s += ')';
  return s;
}

}  // namespace kv
