#include "program/number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

namespace kv {

std::string FixedText(double v, int decimals) {
  decimals = std::clamp(decimals, 0, 30);
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  if (r.ec != std::errc()) return "0";
  return std::string(buf, r.ptr);
}

namespace {

constexpr double kPowersOfTen[] = {1e0, 1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,
                                   1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17};

// The value in units of 10^-digits when one rounding of value * 10^digits
// gives what rounding to the significant digits and then to the decimals
// gives: the significant digits must reach below the last decimal, and the
// scaled value must lie clear of a half unit by more than the first
// rounding and the product's error can move it. False otherwise.
bool ScaledHpglUnits(int precision, int digits, double value, int64_t& units) {
  if (precision < 3 || precision > 15 || digits > 9) return false;
  const double y = value * kPowersOfTen[digits];
  const double size = std::fabs(y);
  if (!(size < kPowersOfTen[precision - 2])) return false;
  // floor(y) without the library call: |y| is far below 2^63 here.
  const double whole = double(int64_t(y));
  const double below = whole > y ? whole - 1 : whole;
  const double fraction = y - below;
  const double margin = (1.0 / kPowersOfTen[precision - 1] + 1e-15) * (size + 1);
  if (std::fabs(fraction - 0.5) <= margin) return false;
  units = int64_t(below) + (fraction > 0.5 ? 1 : 0);
  return true;
}

// Two decimal digits at a time.
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The digits of u, last first, ending at p; at least `count` of them
// (leading zeros); gives the first written. In the width of U: 32-bit
// division by a constant is much cheaper than 64-bit.
template <typename U>
char* PutDigitsOf(char* p, U u, int count) {
  while (u >= 100 || count > 2) {
    const unsigned pair = unsigned(u % 100);
    u /= 100;
    p -= 2;
    p[0] = kDigitPairs[2 * pair];
    p[1] = kDigitPairs[2 * pair + 1];
    count -= 2;
  }
  if (u >= 10 || count == 2) {
    p -= 2;
    p[0] = kDigitPairs[2 * u];
    p[1] = kDigitPairs[2 * u + 1];
  } else {
    *--p = char('0' + u);
  }
  return p;
}

char* PutDigits(char* p, uint64_t u, int count) {
  return u <= UINT32_MAX ? PutDigitsOf(p, uint32_t(u), count) : PutDigitsOf(p, u, count);
}

void AppendHpglUnits(std::string& out, int digits, int64_t units) {
  if (units == 0) {
    out += '0';
    return;
  }
  uint64_t u = units < 0 ? 0 - uint64_t(units) : uint64_t(units);
  char buf[32];
  char* const end = buf + sizeof buf;
  char* p = end;
  if (digits == 2) {
    // Plotter units with two decimals, the most common case: the decimals
    // as a pair, one digit or nothing.
    const unsigned pair = u <= UINT32_MAX ? unsigned(uint32_t(u) % 100) : unsigned(u % 100);
    u /= 100;
    if (pair % 10 != 0) {
      p -= 3;
      p[0] = '.';
      p[1] = kDigitPairs[2 * pair];
      p[2] = kDigitPairs[2 * pair + 1];
    } else if (pair != 0) {
      p -= 2;
      p[0] = '.';
      p[1] = char('0' + pair / 10);
    }
  } else {
    // The decimals without their trailing zeros.
    int decimals = digits;
    while (decimals > 0 && u % 10 == 0) {
      u /= 10;
      --decimals;
    }
    if (decimals > 0) {
      uint64_t scale = 1;
      for (int i = 0; i < decimals; ++i) scale *= 10;
      p = PutDigits(p, u % scale, decimals);
      *--p = '.';
      u /= scale;
    }
  }
  // The whole part.
  p = PutDigits(p, u, 1);
  if (units < 0) *--p = '-';
  out.append(p, std::size_t(end - p));
}

}  // namespace

void AppendHpglNumber(std::string& out, int precision, int digits, double value) {
  if (!std::isfinite(value)) {
    out += '0';
    return;
  }
  precision = std::clamp(precision, 1, 17);
  digits = std::clamp(digits, 0, 30);
  if (int64_t units; ScaledHpglUnits(precision, digits, value, units)) {
    AppendHpglUnits(out, digits, units);
    return;
  }
  // Round to the significant digits first, then lay the value out with the
  // decimals asked for.
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, precision - 1);
  double rounded = value;
  if (r.ec == std::errc()) std::from_chars(buf, r.ptr, rounded);
  std::string s = FixedText(rounded, digits);
  if (s.find('.') != std::string::npos) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  if (s == "-0") s = "0";
  out += s;
}

std::string FloatToHpglStr(int precision, int digits, double value) {
  std::string s;
  AppendHpglNumber(s, precision, digits, value);
  return s;
}

}  // namespace kv
