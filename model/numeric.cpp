/*
 * Does the number work under drawing code: turns angles into exact or library sines, arcs into
 * chord counts and sweeps, reals into int32 values, and text into numbers. The functions keep no
 * state except the chord budget, whose balance only falls as curves draw on it, so the order of
 * curves decides which ones get extra chords. Conversions that report failure through a bool leave
 * their output untouched. Real parsing tries a quick exact path first and falls back to a checked
 * general one.
 */
#include "model/numeric.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <numbers>
#include <utility>

#include "platform/work_budget.h"

namespace kv {

namespace {
constexpr double kDegToRad = 0.0174532925199433;
constexpr double kRadToDeg = 57.2957795130823;
}  // namespace

void SwapInt(int32_t& a, int32_t& b) { std::swap(a, b); }
void SwapFloat(double& a, double& b) { std::swap(a, b); }
void SwapSingle(float& a, float& b) { std::swap(a, b); }

double SinDeg(double a) {
  // The compare is exact and the angle is not folded first, so 270 or 360 takes the library path.
  // Without these cases 180 would give a tiny nonzero sine, since the factor is a rounded pi /
  // 180.
  if (a == 0 || a == 180) return 0;
  if (a == 90) return 1;
  if (a == -90) return -1;
  return std::sin(a * kDegToRad);
}

double CosDeg(double a) {
  if (a == 90 || a == -90) return 0;
  if (a == 0) return 1;
  if (a == 180) return -1;
  return std::cos(a * kDegToRad);
}

int ChordsForSag(double radius, double sweepRadians, double tolerance, int floor, int cap) {
  const double r = std::fabs(radius), sweep = std::fabs(sweepRadians);
  // Past this test tolerance / r lies between 0 and 1, which keeps acos in its domain. Written as
  // negations, the tests also send NaN to floor.
  if (!(r > tolerance) || !std::isfinite(r) || !std::isfinite(sweep) || !(tolerance > 0)) return floor;
  // A chord of angle t lies r (1 - cos(t / 2)) from the arc at its middle.
  const double most = 2 * std::acos(1 - tolerance / r);
  // Radius 10, a full turn and tolerance 0.025 allow about 0.1415 radians a chord, so 44.4 rounds
  // up to 45.
  const double n = std::ceil(sweep / most);
  // Compared as a double before narrowing, so a huge count never reaches the int conversion. A
  // floor above cap wins.
  return n >= double(cap) ? std::max(cap, floor) : std::max(floor, int(n));
}

TChordBudget::TChordBudget(uint64_t inputBytes)
    : left_(TWorkBudget::LimitFor(inputBytes, kPerInputByte, kFloor, kCap)) {}

TChordBudget TChordBudget::Of(uint64_t chords) {
  TChordBudget b;
  b.left_ = chords;
  return b;
}

bool TChordBudget::Take(uint64_t n) {
  if (n > left_) return false;
  left_ -= n;
  return true;
}

int TChordBudget::Chords(double radius, double sweepRadians, double tolerance, int floor, int cap) {
  const int n = ChordsForSag(radius, sweepRadians, tolerance, floor, cap);
  // All or nothing: with floor 32 and n 45 it takes 13, but with only 12 left it returns 32 and
  // leaves the 12 for smaller requests. A count at the floor costs nothing.
  return n <= floor || Take(uint64_t(n - floor)) ? n : floor;
}

double AngleOfVector(double dy, double dx) {
  // Tested before dy, so a zero vector points to 90.
  if (std::fabs(dx) <= 1e-5) return dy >= 0 ? 90.0 : -90.0;
  if (std::fabs(dy) <= 1e-5) return dx >= 0 ? 0.0 : 180.0;
  const double e = std::atan(std::fabs(dy / dx)) * kRadToDeg;
  // e is the acute angle to the x axis, moved into its quadrant by the signs: (-1, -1) has e = 45
  // and gives -135.
  if (dy > 0) return dx > 0 ? e : 180.0 - e;
  return dx > 0 ? -e : e - 180.0;
}

bool ExactArcAbout(double cx, double cy, double x1, double y1, double x2, double y2, double x3, double y3,
                   TExactArc& arc) {
  const double cross = (x2 - x1) * (y3 - y1) - (y2 - y1) * (x3 - x1);
  if (!(cross != 0)) return false;
  constexpr double kDegrees = 180.0 / std::numbers::pi;
  const double a1 = std::atan2(y1 - cy, x1 - cx) * kDegrees, a3 = std::atan2(y3 - cy, x3 - cx) * kDegrees;
  if (!std::isfinite(a1) || !std::isfinite(a3)) return false;
  // The difference of two directions may go round the wrong way, so it is shifted by full turns
  // until its sign fits the turn. From 170 to -170 it is -340: a left turn makes that 20, a right
  // turn keeps it. Equal directions become a full turn, not zero.
  double sweep = a3 - a1;
  if (cross > 0) {
    while (sweep <= 0) sweep += 360;
    while (sweep > 360) sweep -= 360;
  } else {
    while (sweep >= 0) sweep -= 360;
    while (sweep < -360) sweep += 360;
  }
  arc.start = a1;
  arc.sweep = sweep;
  return true;
}

bool SweepMatches(double sweep, const TExactArc& arc) {
  return (sweep > 0) == (arc.sweep > 0) && std::fabs(sweep - arc.sweep) < 1.0;
}

int32_t IntDistance(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  // Widened to 64 bits first, because two int32 values can lie almost 2^32 apart.
  const double dx = double(int64_t(x1) - x2);
  const double dy = double(int64_t(y1) - y2);
  return RoundClamp(std::sqrt(dx * dx + dy * dy), 0, std::numeric_limits<int32_t>::max());
}

double Distance(double x1, double y1, double x2, double y2) {
  const double dx = x2 - x1, dy = y2 - y1;
  return std::sqrt(dx * dx + dy * dy);
}

void RotateQuarter(uint8_t kind, double& x, double& y) {
  const double ox = x, oy = y;
  switch (kind) {
    case 2:
      x = -oy;
      y = ox;
      break;
    case 3:
      x = -ox;
      y = -oy;
      break;
    case 4:
      x = oy;
      y = -ox;
      break;
    default: break;
  }
}

namespace {
// Negation that saturates instead of overflowing at INT32_MIN.
int32_t Neg(int32_t v) {
  return v == std::numeric_limits<int32_t>::min() ? std::numeric_limits<int32_t>::max() : -v;
}
}  // namespace

void RotateQuarterInt(uint8_t kind, int32_t& x, int32_t& y) {
  const int32_t ox = x, oy = y;
  switch (kind) {
    case 1: break;
    case 2:
      x = Neg(oy);
      y = ox;
      break;
    case 3:
      x = Neg(ox);
      y = Neg(oy);
      break;
    default:
      x = oy;
      y = Neg(ox);
      break;
  }
}

void RotateRectQuarter(uint8_t kind, int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2) {
  // Turning opposite corners can swap their order, so they are sorted again: (0, 0)-(10, 5) under
  // code 2 becomes (0, 0)-(-5, 10), then (-5, 0)-(0, 10).
  RotateQuarterInt(kind, x1, y1);
  RotateQuarterInt(kind, x2, y2);
  if (x2 < x1) std::swap(x1, x2);
  if (y2 < y1) std::swap(y1, y2);
}

double RoundEven(double v) { return std::nearbyint(v); }

double RoundTo01(double v) { return std::round(v); }

bool RoundToInt32(double v, int32_t& out) {
  if (!std::isfinite(v)) return false;
  const double r = std::nearbyint(v);
  // Checked after rounding: 2147483647.4 passes, while 2147483647.5 rounds to 2147483648 and
  // fails.
  if (r < -2147483648.0 || r > 2147483647.0) return false;
  out = static_cast<int32_t>(r);
  return true;
}

int32_t RoundSaturate(double v) {
  // RoundClamp alone would turn NaN into its lower limit, here INT32_MIN.
  if (std::isnan(v)) return 0;
  return RoundClamp(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
}

double ClampCoordinate(double v) {
  if (std::isnan(v)) return 0;
  if (v < -2147483640.0) return -2147483640.0;
  if (v > 2147483640.0) return 2147483640.0;
  return v;
}

namespace {
// Validates sign, digits and at most one point; returns the text without a
// leading '+' for from_chars, or an empty view when invalid.
std::string_view CheckNumber(std::string_view s, bool allowPoint) {
  if (s.empty()) return {};
  std::size_t i = 0;
  if (s[0] == '+' || s[0] == '-') i = 1;
  bool digits = false, point = false;
  for (std::size_t k = i; k < s.size(); ++k) {
    const char c = s[k];
    if (c >= '0' && c <= '9') {
      digits = true;
    } else if (c == '.' && allowPoint && !point) {
      point = true;
    } else {
      return {};
    }
  }
  if (!digits) return {};
  // from_chars takes a leading minus but no plus. A valid text holds a digit, so an empty view can
  // only mean invalid.
  return s[0] == '+' ? s.substr(1) : s;
}
}  // namespace

namespace {
constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The common short forms (sign, at most 15 digits, at most one point) in
// one pass: the digits make an exact integer below 2^53 and the power of
// ten is exact, so one division rounds correctly, as from_chars does.
// Returns false when the text needs the general path (or is invalid).
bool ParseShortReal(std::string_view s, double& out) {
  const char* p = s.data();
  const char* const end = p + s.size();
  bool neg = false;
  if (p != end && (*p == '+' || *p == '-')) {
    neg = *p == '-';
    ++p;
  }
  // The digits before and after the point in two tight runs; past 19
  // digits the mantissa wraps, but more than 15 take the general path.
  uint64_t mantissa = 0;
  const char* const first = p;
  while (p != end && unsigned(*p - '0') <= 9) mantissa = mantissa * 10 + unsigned(*p++ - '0');
  std::ptrdiff_t digits = p - first, fraction = 0;
  if (p != end && *p == '.') {
    const char* const point = ++p;
    while (p != end && unsigned(*p - '0') <= 9) mantissa = mantissa * 10 + unsigned(*p++ - '0');
    fraction = p - point;
    digits += fraction;
  }
  // Leading zeros count as digits too. The limit also keeps fraction within the power table.
  if (p != end || digits == 0 || digits > 15) return false;
  double v = double(mantissa);
  // "-12.50" arrives as mantissa 1250 with fraction 2, giving 12.5 before the sign.
  if (fraction > 0) v /= kPowersOfTen[fraction];
  out = neg ? -v : v;
  return true;
}
}  // namespace

bool ParseHpglReal(std::string_view s, double& out) {
  // False here may mean too long or malformed, so the text is checked afresh below.
  if (ParseShortReal(s, out)) return true;
  const std::string_view t = CheckNumber(s, true);
  if (t.empty()) return false;
  double v = 0;
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v, std::chars_format::fixed);
  if (p != t.data() + t.size()) return false;
  if (ec == std::errc::result_out_of_range) return false;
  if (ec != std::errc() || !std::isfinite(v)) return false;
  out = v;
  return true;
}

bool ParseHpglInteger(std::string_view s, int32_t& out) {
  const std::string_view t = CheckNumber(s, false);
  if (t.empty()) return false;
  int32_t v = 0;
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v, 10);
  // Digits beyond the int32 range, such as 2147483648, are refused rather than clamped.
  if (ec != std::errc() || p != t.data() + t.size()) return false;
  out = v;
  return true;
}

}  // namespace kv
