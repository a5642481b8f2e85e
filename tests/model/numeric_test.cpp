// Numeric and geometry primitives: exact quarter angles, vector directions,
// distances, quarter turns, rounding and the strict HPGL number parsers.
#include "model/numeric.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "model/drawing.h"
#include "model/geometry.h"

namespace kv {
namespace {

TEST(Numeric, SinCosExactOnlyAtTheListedAngles) {
  EXPECT_EQ(SinDeg(0), 0.0);
  EXPECT_EQ(SinDeg(180), 0.0);
  EXPECT_EQ(SinDeg(90), 1.0);
  EXPECT_EQ(SinDeg(-90), -1.0);
  EXPECT_EQ(SinDeg(360), std::sin(360 * 0.0174532925199433));
  EXPECT_NE(SinDeg(360), 0.0);
  EXPECT_EQ(SinDeg(30), std::sin(30 * 0.0174532925199433));
  EXPECT_EQ(CosDeg(90), 0.0);
  EXPECT_EQ(CosDeg(-90), 0.0);
  EXPECT_EQ(CosDeg(0), 1.0);
  EXPECT_EQ(CosDeg(180), -1.0);
  EXPECT_EQ(CosDeg(270), std::cos(270 * 0.0174532925199433));
}

struct AngleCase {
  double dy, dx, want;
};

TEST(Numeric, AngleOfVectorTable) {
  const AngleCase cases[] = {
      {0, -1, 180},      {-1, -1, -135},       {0.000001, 5, 0}, {0, 0, 90},   {-3, 0, -90},
      {5, 0.000001, 90}, {-0.000001, -2, 180}, {1, 1, 45},       {1, -1, 135}, {-1, 1, -45},
  };
  for (const AngleCase& c : cases) {
    EXPECT_NEAR(AngleOfVector(c.dy, c.dx), c.want, 1e-9) << c.dy << "," << c.dx;
  }
  EXPECT_EQ(AngleOfVector(0, -1), 180.0);
}

TEST(Numeric, IntDistanceRoundsAndSaturates) {
  EXPECT_EQ(IntDistance(0, 0, 3, 4), 5);
  EXPECT_EQ(IntDistance(0, 0, 1, 1), 1);  // 1.414
  EXPECT_EQ(IntDistance(0, 0, 15120, 10760), 18558);
  EXPECT_EQ(IntDistance(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX), INT32_MAX);
  EXPECT_DOUBLE_EQ(Distance(1, 1, 4, 5), 5.0);
}

struct QuarterCase {
  uint8_t kind;
  double x, y;     // in
  double rx, ry;   // RotateQuarter
  int32_t ix, iy;  // RotateQuarterInt
};

TEST(Numeric, QuarterTurnsTable) {
  const QuarterCase cases[] = {
      {0, 1, 0, 1, 0, 0, -1},  {1, 1, 0, 1, 0, 1, 0},  {2, 1, 0, 0, 1, 0, 1},   {3, 1, 0, -1, 0, -1, 0},
      {4, 1, 0, 0, -1, 0, -1}, {5, 1, 0, 1, 0, 0, -1}, {2, 3, 7, -7, 3, -7, 3}, {4, 3, 7, 7, -3, 7, -3},
  };
  for (const QuarterCase& c : cases) {
    double x = c.x, y = c.y;
    RotateQuarter(c.kind, x, y);
    EXPECT_EQ(x, c.rx) << int(c.kind);
    EXPECT_EQ(y, c.ry) << int(c.kind);
    int32_t ix = int32_t(c.x), iy = int32_t(c.y);
    RotateQuarterInt(c.kind, ix, iy);
    EXPECT_EQ(ix, c.ix) << int(c.kind);
    EXPECT_EQ(iy, c.iy) << int(c.kind);
  }
  int32_t x1 = 0, y1 = 0, x2 = 10, y2 = 5;
  RotateRectQuarter(3, x1, y1, x2, y2);
  EXPECT_EQ((std::array{x1, y1, x2, y2}), (std::array{-10, -5, 0, 0}));
  x1 = 0, y1 = 0, x2 = 10, y2 = 5;
  RotateRectQuarter(2, x1, y1, x2, y2);
  EXPECT_EQ((std::array{x1, y1, x2, y2}), (std::array{-5, 0, 0, 10}));
  // INT32_MIN does not overflow when negated.
  int32_t a = INT32_MIN, b = 0;
  RotateQuarterInt(3, a, b);
  EXPECT_EQ(a, INT32_MAX);
}

TEST(Numeric, RoundingRules) {
  EXPECT_EQ(RoundEven(2.5), 2.0);
  EXPECT_EQ(RoundEven(3.5), 4.0);
  EXPECT_EQ(RoundEven(-2.5), -2.0);
  EXPECT_EQ(RoundTo01(2.5), 3.0);
  EXPECT_EQ(RoundTo01(-2.5), -3.0);
}

struct RoundCase {
  double v;
  bool ok;
  int32_t want;
};

TEST(Numeric, RoundToInt32Edges) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const RoundCase cases[] = {
      {0.5, true, 0},
      {1.5, true, 2},
      {-0.5, true, 0},
      {2147483647.0, true, INT32_MAX},
      {2147483647.4, true, INT32_MAX},
      {2147483647.5, false, 0},  // rounds to 2^31
      {2147483648.0, false, 0},
      {-2147483648.0, true, INT32_MIN},
      {-2147483648.5, true, INT32_MIN},  // ties to even: -2^31
      {-2147483649.0, false, 0},
      {1e300, false, 0},
      {-1e300, false, 0},
      {nan, false, 0},
      {inf, false, 0},
      {-inf, false, 0},
  };
  for (const RoundCase& c : cases) {
    int32_t out = 12345;
    EXPECT_EQ(RoundToInt32(c.v, out), c.ok) << c.v;
    EXPECT_EQ(out, c.ok ? c.want : 12345) << c.v;
  }
  EXPECT_EQ(RoundClamp(nan, -5, 5), -5);
  EXPECT_EQ(RoundClamp(inf, -5, 5), 5);
  EXPECT_EQ(RoundClamp(-1e300, -5, 5), -5);
  // Ties to even on both sides of zero, and values with no fraction left.
  const std::pair<double, int32_t> ties[] = {{2.5, 2},
                                             {3.5, 4},
                                             {-2.5, -2},
                                             {-3.5, -4},
                                             {0.5, 0},
                                             {-0.5, 0},
                                             {0.49999999999999994, 0},
                                             {1.5, 2},
                                             {-1.5, -2},
                                             {4503599627370495.5, 5}};
  for (const auto& [v, want] : ties) EXPECT_EQ(RoundClamp(v, -5, 5), want) << v;
  EXPECT_EQ(RoundClamp(-2147483648.5, INT32_MIN, INT32_MAX), INT32_MIN);
  EXPECT_EQ(RoundClamp(2147483646.5, INT32_MIN, INT32_MAX), 2147483646);
  EXPECT_EQ(ClampCoordinate(1e300), 2147483640.0);
  EXPECT_EQ(ClampCoordinate(-inf), -2147483640.0);
  EXPECT_EQ(ClampCoordinate(nan), 0.0);
}

struct ParseCase {
  const char* text;
  bool realOk;
  double real;
  bool intOk;
  int32_t integer;
};

TEST(Numeric, ParseHpglNumbersTable) {
  const ParseCase cases[] = {
      {"0", true, 0, true, 0},
      {"12", true, 12, true, 12},
      {"+7", true, 7, true, 7},
      {"-7", true, -7, true, -7},
      {"007", true, 7, true, 7},
      {"1.", true, 1, false, 0},
      {".5", true, 0.5, false, 0},
      {"-.5", true, -0.5, false, 0},
      {"2.5", true, 2.5, false, 0},
      {"+", false, 0, false, 0},
      {"-", false, 0, false, 0},
      {".", false, 0, false, 0},
      {"", false, 0, false, 0},
      {"+-1", false, 0, false, 0},
      {"1.2.3", false, 0, false, 0},
      {"1e3", false, 0, false, 0},
      {"1E3", false, 0, false, 0},
      {"inf", false, 0, false, 0},
      {"nan", false, 0, false, 0},
      {"0x10", false, 0, false, 0},
      {" 1", false, 0, false, 0},
      {"1 ", false, 0, false, 0},
      {"1,5", false, 0, false, 0},
      {"2147483647", true, 2147483647.0, true, INT32_MAX},
      {"2147483648", true, 2147483648.0, false, 0},
      {"-2147483648", true, -2147483648.0, true, INT32_MIN},
      {"-2147483649", true, -2147483649.0, false, 0},
  };
  for (const ParseCase& c : cases) {
    double r = -99;
    int32_t i = -99;
    EXPECT_EQ(ParseHpglReal(c.text, r), c.realOk) << '"' << c.text << '"';
    if (c.realOk)
      EXPECT_EQ(r, c.real) << c.text;
    else
      EXPECT_EQ(r, -99) << c.text;
    EXPECT_EQ(ParseHpglInteger(c.text, i), c.intOk) << '"' << c.text << '"';
    if (c.intOk)
      EXPECT_EQ(i, c.integer) << c.text;
    else
      EXPECT_EQ(i, -99) << c.text;
  }
}

TEST(Numeric, ParseHpglRealLongDigitRuns) {
  // The reader keeps at most 255 characters of a parameter: the largest
  // such numbers are finite.
  double v = 0;
  ASSERT_TRUE(ParseHpglReal(std::string(255, '9'), v));
  EXPECT_TRUE(std::isfinite(v));
  EXPECT_GT(v, 9e254);
  ASSERT_TRUE(ParseHpglReal("0." + std::string(252, '0') + "1", v));
  EXPECT_GE(v, 0.0);
  EXPECT_LT(v, 1e-250);
  int32_t i = 0;
  EXPECT_FALSE(ParseHpglInteger(std::string(255, '9'), i));
  // Beyond the double range: rejected, not infinite.
  EXPECT_FALSE(ParseHpglReal(std::string(400, '9'), v));
}

struct ChordCase {
  int mode;
  double tolerance;
  double sweep, radius;
  int32_t want;
};

TEST(Numeric, ArcChordCountEdges) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const ChordCase cases[] = {
      {0, -3, 360, 100, 72},  // t <= 0 counts as 5 degrees
      {1, 0, 360, 100, 72},   // also in mode 1
      {0, 500, 360, 100, 3},  // an angle above 180 becomes 180
      {0, 10, -90, 100, 9},   // the magnitude of the sweep
      {0, 0, 1e300, 100, 36000}, {0, 0, nan, 100, 36000},
      {1, 1, 360, 0, 4},  // a zero radius: 90-degree chords
      {1, 1, 360, inf, 36000},   {0, nan, 360, 100, 72},
  };
  for (const ChordCase& c : cases) {
    TDrawing d;
    d.gfx.chordToleranceMode = c.mode;
    d.gfx.chordTolerance = c.tolerance;
    EXPECT_EQ(ArcChordCount(d, c.sweep, c.radius), c.want)
        << "mode " << c.mode << " t " << c.tolerance << " sweep " << c.sweep << " r " << c.radius;
  }
}

}  // namespace
}  // namespace kv

// Chords by the drawn size: every chord within the tolerance of its arc
// for radii from a micron to a kilometre, never fewer than the floor, and
// no more than the cap.
TEST(ChordsForSag, EveryChordKeepsWithinTheTolerance) {
  for (const double r : {1e-3, 1.0, 100.0, 1e5, 1e6}) {
    for (const double degrees : {0.01, 1.0, 90.0, 360.0}) {
      const double sweep = degrees * M_PI / 180;
      const int n = kv::ChordsForSag(r, sweep, 0.025, 4);
      EXPECT_GE(n, 4) << r << " " << degrees;
      if (n < 100000) {
        EXPECT_LE(r * (1 - std::cos(sweep / n / 2)), 0.025 * (1 + 1e-9)) << r << " " << degrees;
      }
      // Not more than needed: one chord fewer would leave the curve.
      if (n > 4) {
        EXPECT_GT(r * (1 - std::cos(sweep / (n - 1) / 2)), 0.025) << r << " " << degrees;
      }
    }
  }
  EXPECT_EQ(kv::ChordsForSag(1e9, 2 * M_PI, 0.025, 4, 1000), 1000);
  EXPECT_EQ(kv::ChordsForSag(NAN, 1, 0.025, 7), 7);
}

// The chords an import's curves take beyond their formats' counts come
// from one budget in proportion to the input: charged as taken, and past it
// a curve keeps its format's count.
TEST(ChordBudget, ExtraChordsAreChargedAndEndAtTheBudget) {
  kv::TChordBudget b = kv::TChordBudget::Of(1000);
  const int first = b.Chords(1e6, 2 * M_PI, 0.025, 72);  // 14,050 wanted: past the budget
  EXPECT_EQ(first, 72);
  EXPECT_EQ(b.Left(), 1000u);
  const int small = b.Chords(1e4, 2 * M_PI, 0.025, 72);  // 1,405: 1,333 extra, past it too
  EXPECT_EQ(small, 72);
  const int fits = b.Chords(1e3, 2 * M_PI, 0.025, 72);  // 445: 373 extra
  EXPECT_EQ(fits, kv::ChordsForSag(1e3, 2 * M_PI, 0.025, 72));
  EXPECT_EQ(b.Left(), 1000u - uint64_t(fits - 72));
  EXPECT_EQ(b.Chords(1.0, 2 * M_PI, 0.025, 72), 72);  // a small curve needs none
  // In proportion to the input, within a floor and a cap.
  EXPECT_EQ(kv::TChordBudget(10).Left(), kv::TChordBudget::kFloor);
  EXPECT_EQ(kv::TChordBudget(uint64_t(1) << 21).Left(), uint64_t(1) << 25);
  EXPECT_EQ(kv::TChordBudget(uint64_t(1) << 40).Left(), kv::TChordBudget::kCap);
  EXPECT_EQ(kv::TChordBudget().Left(), UINT64_MAX);
}
