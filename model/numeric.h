// Numeric and geometry primitives shared by the interpreter, the renderer,
// the tools and the importers: exact quarter-angle sine and cosine, vector
// directions, distances, quarter-turn rotations, and the rounding and number
// parsing rules of the HPGL/2 reader. Plain functions without state.
#pragma once

#include <cmath>
#include <cstdint>
#include <string_view>

#include "model/plotter_units.h"

namespace kv {

void SwapInt(int32_t& a, int32_t& b);
void SwapFloat(double& a, double& b);
void SwapSingle(float& a, float& b);

// Sine and cosine of an angle in degrees; exact at 0, +-90 and 180.
double SinDeg(double a);
double CosDeg(double a);

// The chords that draw an arc of `radius` turning `sweepRadians` at its
// drawn size: at least `floor` (a format's own count), and as many more as
// keep every chord within `tolerance` of the curve (the plotter unit,
// 0.025 mm, in the radius's units), at most `cap`.
int ChordsForSag(double radius, double sweepRadians, double tolerance, int floor, int cap = 100000);
// The plotter unit in millimetres: the finest step an arc's chords need.
inline constexpr double kChordToleranceMm = 0.025;

// The chords an import's large curves may take beyond their formats' own
// counts, all curves of the import together: in proportion to the input's
// size (16 a byte, at least 2^20, at most 2^26), so that a few bytes of
// huge arcs cannot ask for gigabytes of output. Past it a curve keeps its
// format's count: nothing is lost, the curve is drawn as coarsely as the
// format's count draws it.
class TChordBudget {
 public:
  static constexpr uint64_t kPerInputByte = 16, kFloor = uint64_t(1) << 20, kCap = uint64_t(1) << 26;
  TChordBudget() = default;  // unbounded
  explicit TChordBudget(uint64_t inputBytes);
  // A budget of exactly `chords` extra chords.
  static TChordBudget Of(uint64_t chords);
  // ChordsForSag's count, charged: the extra chords are taken from the
  // budget, or `floor` when they are more than it has left.
  int Chords(double radius, double sweepRadians, double tolerance, int floor, int cap = 100000);
  // Takes `n` extra points of a curve drawn otherwise; false (nothing
  // taken) when fewer are left.
  bool Take(uint64_t n);
  uint64_t Left() const { return left_; }

 private:
  uint64_t left_ = UINT64_MAX;
};

// Direction of the vector (dx, dy) in degrees, in (-180, 180]. Note the
// argument order: dy first.
double AngleOfVector(double dy, double dx);

// The arc from P1 through P2 to P3 about (cx, cy), the same at every
// orientation: counter-clockwise when the three points turn left (the sign
// of their cross product), its ends at the exact directions of P1 and P3
// seen from the centre, in (-180, 180]. The rounded directions of
// AngleOfVector snap a vector within 1e-5 of an axis onto it, which can
// turn the short chords of a short arc the wrong way round. False when the
// three points lie exactly on a line (no way round).
struct TExactArc {
  double start = 0, sweep = 0;
};
bool ExactArcAbout(double cx, double cy, double x1, double y1, double x2, double y2, double x3, double y3,
                   TExactArc& arc);
// Whether a sweep from rounded directions is the exact one: the same way
// round and within a degree (the rounding moves an end by far less; a
// sweep turned the wrong way is off by nearly a full turn).
bool SweepMatches(double sweep, const TExactArc& arc);
// The least turn, in degrees, that an importer writes as an arc: an arc of
// less turn is written as its chord, which is what it looks like at any
// scale, and every sweep is written with five decimals, so that an arc of
// a large radius ends where its entity ends.
constexpr double kLeastArcSweep = 0.01;
constexpr int kSweepDecimals = 5;

// Distance of two integer points, rounded to the nearest integer (ties to
// even); saturates at INT32_MAX.
int32_t IntDistance(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
double Distance(double x1, double y1, double x2, double y2);

// Quarter turns: code 2 is +90 degrees, 3 is 180, 4 is -90. RotateQuarter
// leaves every other code alone; RotateQuarterInt leaves only code 1 alone
// and turns by -90 degrees for every other code.
void RotateQuarter(uint8_t kind, double& x, double& y);
void RotateQuarterInt(uint8_t kind, int32_t& x, int32_t& y);
void RotateRectQuarter(uint8_t kind, int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2);

// Rounding. RoundEven rounds to the nearest integer with ties to even.
// RoundTo01 rounds half away from zero (used as RoundTo01(v * 100) / 100).
double RoundEven(double v);
double RoundTo01(double v);

// The one checked real-to-integer conversion: rounds with ties to even and
// fails (returns false, leaves out untouched) for NaN and values outside
// the int32 range.
bool RoundToInt32(double v, int32_t& out);
// Rounds with ties to even and clamps into [lo, hi]; NaN gives lo. Inline:
// every device point is rounded by it.
inline int32_t RoundClamp(double v, int32_t lo, int32_t hi) {
  if (std::isnan(v)) return lo;
  // Ties to even as nearbyint in the default rounding mode, without the
  // library call: below 2^52, adding and taking away 2^52 (with v's sign)
  // drops the fraction, and from there on v has none.
  constexpr double kNoFraction = 4503599627370496.0;
  double r = v;
  if (std::fabs(v) < kNoFraction) {
    const double m = v < 0 ? -kNoFraction : kNoFraction;
    r = (v + m) - m;
  }
  if (r <= double(lo)) return lo;
  if (r >= double(hi)) return hi;
  return static_cast<int32_t>(r);
}
// Rounds with ties to even and saturates at the int32 range; NaN gives 0.
int32_t RoundSaturate(double v);
// Clamps to +-2147483640 (the coordinate range of the polygon store).
double ClampCoordinate(double v);

// Strict HPGL number parsers: an optional sign, decimal digits and (for
// reals) one decimal point. Nothing else is accepted: no exponent, no
// blanks, no inf, nan or hex, no locale. An empty text or a lone sign or
// point is rejected.
bool ParseHpglReal(std::string_view s, double& out);
bool ParseHpglInteger(std::string_view s, int32_t& out);

}  // namespace kv
