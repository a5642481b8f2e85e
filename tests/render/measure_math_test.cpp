// The figures of the measuring windows: lengths between two picked lines,
// between two points, a surface count, and the shared scale field.
#include "render/measure_math.h"

#include <gtest/gtest.h>

namespace {

using kv::TFoundItem;

// Checks the measuring functions against worked figures, mostly from tables of cases. Line and Arc
// build the picked items that MeasureBetweenLines turns into two point pairs, existence and
// extension; PairFigures then turns a pair, a width and a scale into lengths and an angle.
// Coordinates count 40 units to the millimetre, while widths and measured lengths are in
// millimetres.
TFoundItem Line(double x1, double y1, double x2, double y2, double widthMm = 0) {
  TFoundItem f;
  f.kind = 2;
  f.x1 = x1, f.y1 = y1, f.x2 = x2, f.y2 = y2;
  f.widthMm = widthMm;
  return f;
}

TFoundItem Arc(double cx, double cy, double r) {
  TFoundItem f;
  f.kind = 0;
  f.cx = cx, f.cy = cy, f.radius = r;
  f.startAngle = 0, f.endAngle = 180;
  f.direction = 1;
  return f;
}

TEST(MeasureBetweenLines, ExistenceAndExtensionResults) {
  struct TCase {
    const char* what;
    TFoundItem first, second;
    bool existence;
    // existenceMm is compared just where existence is true, so the 0 in the arc rows is a filler.
    // The two differ for collinear lines: the ends are 200 units apart, 5 mm, but the extended
    // lines coincide, giving 0.
    double existenceMm, extensionMm;
  };
  // With an arc the extension runs to the circle: the centre is 500 units from the line, less the
  // radius 200 leaves 300, or 7.5 mm. For two arcs, 1000 - 100 - 300 = 600 units, or 15 mm.
  const TCase cases[] = {
      {"parallel, 40 apart", Line(0, 0, 1000, 0), Line(200, 40, 800, 40), true, 1, 1},
      {"parallel, the second reversed", Line(0, 0, 1000, 0), Line(800, -40, 200, -40), true, 1, 1},
      {"collinear with a gap", Line(0, 0, 1000, 0), Line(1200, 0, 2000, 0), true, 5, 0},
      {"crossing", Line(0, 0, 1000, 0), Line(500, -500, 500, 500), true, 0, 0},
      {"touching at an end", Line(0, 0, 1000, 0), Line(1000, 0, 1000, 500), true, 0, 0},
      {"a line and an arc", Line(0, 0, 1000, 0), Arc(500, 500, 200), false, 0, 7.5},
      {"an arc and a line", Arc(500, 500, 200), Line(0, 0, 1000, 0), false, 0, 7.5},
      {"two arcs", Arc(0, 0, 100), Arc(1000, 0, 300), false, 0, 15},
      {"concentric arcs", Arc(0, 0, 100), Arc(0, 0, 300), false, 0, 0},
  };
  for (const TCase& c : cases) {
    const kv::TLineMeasurement m = kv::MeasureBetweenLines(c.first, c.second);
    EXPECT_EQ(m.existence.valid, c.existence) << c.what;
    if (m.existence.valid) {
      EXPECT_NEAR(kv::PairFigures(m.existence, 0, 1).length, c.existenceMm, 1e-9) << c.what;
    }
    // The extension must be valid in each row, so a failure ends the test before figures are taken
    // from an invalid pair.
    ASSERT_TRUE(m.extension.valid) << c.what;
    EXPECT_NEAR(kv::PairFigures(m.extension, 0, 1).length, c.extensionMm, 1e-9) << c.what;
  }
  // The angle of parallel lines is a right angle either way.
  const kv::TLineMeasurement up = kv::MeasureBetweenLines(Line(0, 0, 1000, 0), Line(200, 40, 800, 40));
  const kv::TLineMeasurement down = kv::MeasureBetweenLines(Line(0, 0, 1000, 0), Line(200, -40, 800, -40));
  EXPECT_NEAR(kv::PairFigures(up.existence, 0, 1).angle, 90, 1e-9);
  EXPECT_NEAR(kv::PairFigures(down.existence, 0, 1).angle, -90, 1e-9);
}

TEST(MeasureBetweenLines, EdgeModeTakesOffTheHalfWidths) {
  const TFoundItem a = Line(0, 0, 1000, 0, 0.5), b = Line(0, 300, 400, 300, 0.3);
  EXPECT_DOUBLE_EQ(kv::MeasuredWidth(a, b, 0), 0);
  // Mode 1 adds half of each width, 0.25 + 0.15 = 0.4 mm; mode 0 takes nothing off.
  const double w = kv::MeasuredWidth(a, b, 1);
  EXPECT_DOUBLE_EQ(w, 0.4);
  // A pair of 500 units at 36.87 degrees: 12.5 mm less 0.4, the X and Y
  // lengths less 0.8 x 0.4 and 0.6 x 0.4; then at scale 2.
  const kv::TLinePair p{true, 0, 0, 400, 300};
  kv::TPairFigures f = kv::PairFigures(p, w, 1);
  EXPECT_NEAR(f.length, 12.1, 1e-9);
  EXPECT_NEAR(f.xLength, 10 - 0.32, 1e-9);
  EXPECT_NEAR(f.yLength, 7.5 - 0.24, 1e-9);
  EXPECT_EQ(kv::FormatAngle(f.angle), "  36.87");
  // The width comes off before scaling: (12.5 - 0.4) x 2 = 24.2, not 25 - 0.4.
  f = kv::PairFigures(p, w, 2);
  EXPECT_NEAR(f.length, 24.2, 1e-9);
  // Widths beyond the distance give a negative length, shown as it is.
  EXPECT_LT(kv::PairFigures({true, 0, 0, 0, 8}, 0.4, 1).length, 0);
}

TEST(PointMeasurement, Figures) {
  struct TCase {
    double x2, y2, scale;
    double dx, dy, length, angle;
  };
  const TCase cases[] = {
      {4000, 3000, 1, 100, 75, 125, 36.87},
      {-4000, 3000, 1, -100, 75, 125, 143.13},
      {4000, 3000, 2, 200, 150, 250, 36.87},
      {0, -4000, 1, 0, -100, 100, -90},
  };
  for (const TCase& c : cases) {
    const kv::TPointFigures f = kv::PointFigures(0, 0, c.x2, c.y2, c.scale);
    EXPECT_NEAR(f.dx, c.dx, 1e-9);
    EXPECT_NEAR(f.dy, c.dy, 1e-9);
    EXPECT_NEAR(f.length, c.length, 1e-9);
    // The expected angles are rounded to two decimals, hence the wider tolerance. Scale changes
    // the lengths but leaves the angle alone.
    EXPECT_NEAR(f.angle, c.angle, 0.005);
  }
}

TEST(SurfaceMeasurement, PixelsToSquareMillimetres) {
  // One pixel at 200 per inch is 25.4 / 200 = 0.127 mm wide, so 10000 of them cover 10000 x
  // 0.016129 = 161.29.
  EXPECT_NEAR(kv::SurfaceAreaMm2(10000, 200, 1), 161.29, 1e-9);
  // Scale applies to both sides, so doubling it gives four times the area.
  EXPECT_NEAR(kv::SurfaceAreaMm2(10000, 200, 2), 4 * 161.29, 1e-9);
  EXPECT_NEAR(kv::SurfaceAreaMm2(1, 100, 1), 0.254 * 0.254, 1e-12);
}

TEST(MeasureScale, FieldTextAndUpDown) {
  struct TCase {
    const char* text;
    bool ok;
    double value;
  };
  const TCase cases[] = {{"1", true, 1},  {" 2.5 ", true, 2.5}, {"0.001", true, 0.001}, {"1000", true, 1000},
                         {"0", false, 0}, {"0.0005", false, 0}, {"1000.5", false, 0},   {"abc", false, 0},
                         {"", false, 0},  {"2x", false, 0},     {"-1", false, 0},       {"nan", false, 0}};
  for (const TCase& c : cases) {
    // A value no row expects, to show that a refused text leaves the caller's variable untouched.
    double v = -7;
    EXPECT_EQ(kv::ParseMeasureScale(c.text, v), c.ok) << c.text;
    EXPECT_DOUBLE_EQ(v, c.ok ? c.value : -7) << c.text;
  }
  EXPECT_EQ(kv::FormatMeasureScale(1), "  1.0");
  EXPECT_EQ(kv::FormatMeasureScale(0.1), "  0.1");
  // The position counts tenths of scale, so 1 is at 10 and 0.25, at 2.5, rounds to 2.
  EXPECT_EQ(kv::MeasureScalePosition(1), 10);
  EXPECT_EQ(kv::MeasureScalePosition(0.25), 2);  // ties to even
}

}  // namespace
