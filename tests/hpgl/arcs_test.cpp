// Arcs, circles, wedges and rectangles: the records each command writes, the
// polygons it builds, and the arc helpers shared with other subsystems.
#include "hpgl/arcs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/hpgl/command_records.h"

namespace {

using kvtest::TRec;

// One row of a command table. RunCases interprets setup, then the mark, then command, and compares
// just the records written after the mark, so the moves in setup need no expected entries.
struct TCase {
  const char* name;
  std::string setup;    // before the mark
  std::string command;  // after the mark
  std::vector<TRec> expected;
  // RunCases looks at penX alone to decide whether to check, so a row gives both or neither: penY
  // without penX cannot be given here, and penX without penY fails against NaN.
  double penX = NAN, penY = NAN;  // checked when given
};

// Compares opcodes first, then operand counts, so that the indexing below stays inside both lists.
// A failed ASSERT leaves this function only; the caller goes on with its next case.
void ExpectRecords(const std::vector<TRec>& got, const std::vector<TRec>& want, const char* name) {
  ASSERT_EQ(kvtest::Ops(got), kvtest::Ops(want)) << name;
  for (std::size_t i = 0; i < want.size(); ++i) {
    ASSERT_EQ(got[i].v.size(), want[i].v.size()) << name << " record " << i;
    for (std::size_t k = 0; k < want[i].v.size(); ++k) {
      // The tolerance is relative above 1 and absolute below it: an operand of 1000 may differ by
      // 0.001, one of 0.5 by 0.000001.
      EXPECT_NEAR(got[i].v[k], want[i].v[k], 1e-6 * std::max(1.0, std::fabs(want[i].v[k])))
          << name << " record " << i << " operand " << k;
    }
  }
}

// Gives each case a fresh drawing, so a chord tolerance or CT mode set by one row cannot reach the
// next.
void RunCases(const std::vector<TCase>& cases) {
  for (const TCase& c : cases) {
    kv::TDrawing d;
    const auto recs = kvtest::RecordsAfterMark(d, "IN;" + c.setup + std::string(kvtest::kMark) + c.command);
    ExpectRecords(recs, c.expected, c.name);
    // Holds for the rows that write nothing too: a missing sweep or a zero radius drops the
    // command without counting an error.
    EXPECT_EQ(d.HpglErrorCount, 0) << c.name;
    if (!std::isnan(c.penX)) {
      EXPECT_NEAR(d.coord.penX, c.penX, 1e-6) << c.name;
      EXPECT_NEAR(d.coord.penY, c.penY, 1e-6) << c.name;
    }
  }
}

// With P1-P2 of 2000 by 1000 and a 100 by 100 user window, sx = 20 and
// sy = 10: L = 20, fx = 1, fy = 0.5.
const std::string kAniso = "IP0,0,2000,1000;SC0,100,0,100;";

// The last operand of an arc record is its chord count, the sweep over the chord angle: 90 / 5 =
// 18 by default, and 90 / 10 = 9 when the command gives 10. Under kAniso the centre (50, 50)
// becomes (1000, 500), and the record starts with fx and fy.
TEST(ArcCommands, CentredArcs) {
  RunCases({
      {"AA quarter", "PA100,0;PD;", "AA0,0,90;", {{7, {0, 0, 90, 18}}}, 0, 100},
      {"AA sweep 0 writes nothing", "PA100,0;PD;", "AA0,0,0;", {}, 100, 0},
      {"AA missing sweep", "PA100,0;PD;", "AA0,0;", {}, 100, 0},
      {"AA chord tolerance", "PA100,0;PD;", "AA0,0,90,10;", {{7, {0, 0, 90, 9}}}},
      {"AA clockwise", "PA100,0;PD;", "AA0,0,-90;", {{7, {0, 0, -90, 18}}}, 0, -100},
      {"AR rounds the centre", "PA0,0;PD;", "AR10.125,0,45;", {{7, {10.13, 0, 45, 9}}}},
      {"AA keeps the centre", "PA0,0;PD;", "AA10.125,0,45;", {{7, {10.125, 0, 45, 9}}}},
      {"AR relative to the pen", "PA100,100;PD;", "AR-100,0,180;", {{7, {0, 100, 180, 36}}}, -100, 100},
      // The end lies on the ellipse of the user circle: user (50, 100).
      {"AA anisotropic",
       kAniso + "PA100,50;PD;",
       "AA50,50,90;",
       {{32, {1, 0.5, 1000, 500, 90, 18}}},
       1000,
       1000},
  });
}

// A circle record holds radius and chord count: 360 / 5 = 72, or 360 / 10 = 36 with a given angle.
// Under kAniso the radius is multiplied by L, 10 * 20 = 200, and the y factor of 0.5 flattens the
// circle. The pen stays at the centre.
TEST(ArcCommands, Circles) {
  RunCases({
      {"CI", "PA10,20;", "CI5;", {{6, {5, 72}}}, 10, 20},
      {"CI radius 0", "PA10,20;", "CI0;", {}},
      {"CI negative radius", "PA10,20;", "CI-5;", {}},
      {"CI tolerance", "PA10,20;", "CI5,10;", {{6, {5, 36}}}},
      {"CI scaled by the larger factor", kAniso + "PA50,50;", "CI10;", {{31, {1, 0.5, 200, 72}}}},
      // Mode 1: a deviation larger than the radius gives 90-degree chords.
      {"CT1 deviation", "PA0,0;", "CT1;CI100,200;", {{6, {100, 4}}}},
      {"CT without parameter is mode 0", "PA0,0;", "CT1;CT;CI100,20;", {{6, {100, 18}}}},
      {"CT ignores other modes", "PA0,0;", "CT2;CI100,20;", {{6, {100, 18}}}},
  });
}

// The rows cover the degenerate cases before the true arcs. An end equal to the start gives a
// circle whose diameter runs from the start to the middle point. Collinear points give one line,
// which goes to the middle point when that lies beyond the end. The tolerance is shared between
// commands: after CI1,10 a 180-degree AT has 180 / 10 = 18 chords.
TEST(ArcCommands, ThreePointArcs) {
  RunCases({
      {"dot when the points coincide",
       "PU0,0;",
       "AT0.05,0,0.05,0.05;",
       {{3, {}}, {4, {-1, 0}}, {4, {0, 0}}},
       0,
       0},
      {"full circle on the diameter", "PA0,0;PD;", "AT100,0,0,0;", {{7, {50, 0, 360, 72}}}},
      {"collinear, middle between", "PA0,0;PD;", "AT50,0,100,0;", {{4, {100, 0}}}, 100, 0},
      {"collinear, middle outside", "PA0,0;PD;", "AT150,0,100,0;", {{4, {150, 0}}}, 150, 0},
      {"collinear puts the pen down", "PU0,0;", "AT0,50,0,100;", {{3, {}}, {4, {0, 100}}}},
      {"clockwise arc", "PA0,0;PD;", "AT100,100,200,0;", {{7, {100, 0, -180, 36}}}, 200, 0},
      {"counter-clockwise arc", "PA0,0;PD;", "AT100,-100,200,0;", {{7, {100, 0, 180, 36}}}, 200, 0},
      {"RT is relative to the pen", "PA100,0;PD;", "RT100,100,200,0;", {{7, {200, 0, -180, 36}}}, 300, 0},
      {"AT keeps the tolerance", "PA0,0;PD;CI1,10;", "AT100,100,200,0;", {{7, {100, 0, -180, 18}}}},
      {"AT reads a given tolerance", "PA0,0;PD;", "AT100,100,200,0,20;", {{7, {100, 0, -180, 9}}}},
      {"AT missing end", "PA0,0;PD;", "AT100,100,200;", {}},
  });
}

// A short three-point arc whose first chord lies within the rounding of a
// direction onto an axis (under a scale of 1,000 plotter units a user
// unit) turns the way its points turn at every quarter turn: a short
// counter-clockwise arc, never a circle the other way round.
TEST(ArcCommands, ShortThreePointArcsTurnTheirWayAtEveryQuarterTurn) {
  constexpr double k = 3.14159265358979323846 / 180;
  struct TArc {
    const char* what;
    // The angles rise from a1 to a3, so each arc runs counter-clockwise. In the first row the
    // radius is about 253 plotter units and the first chord spans about 0.248 degrees, which is
    // only some 1.1 plotter units.
    double radius, a1, a2, a3;  // user units, degrees
  };
  const TArc arcs[] = {
      {"about 0 degrees", 0.2529838120180261, -0.27271520588493636, -0.024493097426057833,
       0.2008029439035225},
      {"about 180 degrees", 0.23049944255391575, 179.55290466319966, 180.03955753946414, 180.2904565898361},
      {"about 270 degrees", 0.8425356396352255, 269.9295870623098, 270.01471561653193, 270.12895735219934},
  };
  for (const TArc& a : arcs) {
    for (int q = 0; q < 4; ++q) {
      // One buffer serves both commands: setup copies the PA text out of it before the AT text
      // overwrites it.
      char at[300];
      // The centre (50, 50) keeps the points inside the user window and their values near 50,
      // where %.17g prints plain decimals without an exponent and with enough digits to restore
      // the same double.
      auto x = [&](double t) { return 50 + a.radius * std::cos((t + 90 * q) * k); };
      auto y = [&](double t) { return 50 + a.radius * std::sin((t + 90 * q) * k); };
      std::snprintf(at, sizeof at, "PA%.17g,%.17g;PD;", x(a.a1), y(a.a1));
      std::string setup = "IP0,0,100000,100000;SC0,100,0,100;" + std::string(at);
      std::snprintf(at, sizeof at, "AT%.17g,%.17g,%.17g,%.17g;", x(a.a2), y(a.a2), x(a.a3), y(a.a3));
      kv::TDrawing d;
      const auto recs = kvtest::RecordsAfterMark(d, "IN;" + setup + std::string(kvtest::kMark) + at);
      const std::string what = std::string(a.what) + ", turned " + std::to_string(90 * q);
      std::string ops;
      for (const auto& r : recs) ops += std::to_string(r.op) + " ";
      ASSERT_EQ(recs.size(), 1u) << what << ": " << ops;
      // Under a scale the arc is written with the two scale factors first.
      ASSERT_EQ(int(recs[0].op), int(kv::opArcAniso)) << what << ": " << ops;
      // Operand 4 is the sweep, after the two factors and the centre. The first row expects about
      // 0.47 degrees; the same points joined the other way round would give about -359.53.
      EXPECT_NEAR(recs[0].v[4], a.a3 - a.a1, 0.01) << what;
    }
  }
}

// EA110,220 from (10, 20): the outline, then the pen back at the first
// corner, up.
const std::vector<TRec> kEdgedRectangle = {{2, {}},        {4, {10, 20}},   {3, {}},
                                           {4, {110, 20}}, {4, {110, 220}}, {4, {10, 220}},
                                           {4, {10, 20}},  {2, {}},         {4, {10, 20}}};

// Takes its first list by value, so appending to it leaves the shared kEdgedRectangle unchanged.
std::vector<TRec> Join(std::vector<TRec> a, const std::vector<TRec>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// RA and RR end with the pen up at the starting point even after PD, whereas WG adds a pen-down
// record to restore the state. EA writes its outline as plain lines, yet FP and EP after it still
// find the rectangle as a polygon.
TEST(ArcCommands, AreaRecords) {
  RunCases({
      {"RA", "PA10,20;PD;", "RA110,220;", {{21, {0, 1, 1, 1}}, {2, {}}, {4, {10, 20}}}, 10, 20},
      {"RR", "PA10,20;", "RR100,200;", {{21, {0, 1, 1, 1}}, {2, {}}, {4, {10, 20}}}, 10, 20},
      {"RA missing y", "PA10,20;", "RA110;", {}},
      {"EA", "PA10,20;", "EA110,220;", kEdgedRectangle},
      {"FP after EA fills the rectangle", "PA10,20;", "EA110,220;FP;EP;",
       Join(kEdgedRectangle, {{21, {0, 1, 1, 1}}, {22, {1, 1, 1}}})},
      {"RA with anisotropic factors",
       kAniso + "PA0,0;",
       "RA10,10;",
       {{21, {0, 1, 1, 0.5}}, {2, {}}, {4, {0, 0}}}},
      {"WG keeps the pen down",
       "PA0,0;PD;",
       "WG100,0,90;",
       {{21, {0, 1, 1, 1}}, {2, {}}, {4, {0, 0}}, {3, {}}}},
      {"EW keeps the pen up", "PA0,0;", "EW100,0,90;", {{22, {1, 1, 1}}, {2, {}}, {4, {0, 0}}}},
      {"WG missing sweep", "PA0,0;", "WG100,0;", {}},
  });
}

// Vertices of a polygon as (x, y, phase, kind, direction, parameter).
struct TV {
  double x, y;
  // In the lists below, phase is 0 on the first vertex, 1 on those between and 2 on the closing
  // one. Kind 2 marks a plain corner; a wedge's arc takes one vertex of kind 0 and one of kind 1.
  int phase, kind, direction;
  // The radius on a vertex of kind 0, the chord count on one of kind 1 (18 for 90 degrees in steps
  // of 5), and 0 on a corner.
  double parameter;
};

void ExpectVertices(const kv::TDrawing& d, uint32_t polygon, const std::vector<TV>& want) {
  std::vector<kv::TPolygonVertex> got;
  kv::TPolygonVertex v;
  // Cursor 0 asks for the first vertex and a returned 0 ends the walk, so v is stored only after a
  // successful step.
  for (uint32_t c = d.polygons.NextPolygonVertex(polygon, 0, v); c;
       c = d.polygons.NextPolygonVertex(polygon, c, v))
    got.push_back(v);
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_NEAR(got[i].X, want[i].x, 1e-9) << i;
    EXPECT_NEAR(got[i].Y, want[i].y, 1e-9) << i;
    EXPECT_EQ(got[i].Phase, want[i].phase) << i;
    EXPECT_EQ(got[i].Kind, want[i].kind) << i;
    EXPECT_EQ(got[i].Direction, want[i].direction) << i;
    EXPECT_NEAR(got[i].Parameter, want[i].parameter, 1e-9) << i;
  }
}

TEST(ArcCommands, RectanglePolygon) {
  kv::TDrawing d;
  kvtest::RecordsAfterMark(d, "IN;PA10,20;RA110,220;");
  const uint32_t h = d.polygons.PolygonListTail;
  // Handle 0 means that no polygon was built, so the test stops before it reads a header.
  ASSERT_NE(h, 0u);
  const kv::TPolygonHeader& H = d.polygons.headers[h];
  EXPECT_EQ(H.Fillable, 1);
  EXPECT_EQ(H.FillFlag, 1);
  EXPECT_EQ((std::array{H.XMin, H.YMin, H.XMax, H.YMax}), (std::array{10, 20, 110, 220}));
  // The polygon goes up the left side first, while the outline EA draws goes along the bottom
  // first. The first corner is repeated to close it, which makes five vertices.
  ExpectVertices(d, h,
                 {{10, 20, 0, 2, 0, 0},
                  {10, 220, 1, 2, 0, 0},
                  {110, 220, 1, 2, 0, 0},
                  {110, 20, 1, 2, 0, 0},
                  {10, 20, 2, 2, 0, 0}});
  EXPECT_EQ(d.dl.PenUpFlag, 1);
  // The page covers the rectangle (20 units of margin).
  EXPECT_EQ(d.dl.PageExtents(1), (kv::TExtents{-10, 0, 130, 240}));
}

TEST(ArcCommands, WedgePolygon) {
  kv::TDrawing d;
  // Cross-hatch fill: the polygon's fill flag is 0. A negative radius puts
  // the arc on the opposite side.
  kvtest::RecordsAfterMark(d, "IN;FT4,10,0;PA0,0;EW-100,0,90;");
  const uint32_t h = d.polygons.PolygonListTail;
  ASSERT_NE(h, 0u);
  const kv::TPolygonHeader& H = d.polygons.headers[h];
  EXPECT_EQ(H.FillFlag, 0);
  // The box is that of the whole circle of radius 100, not of the quarter drawn, and the page
  // extents below follow from it.
  EXPECT_EQ((std::array{H.XMin, H.YMin, H.XMax, H.YMax}), (std::array{-100, -100, 100, 100}));
  // The negative radius starts the arc at (-100, 0), and 90 degrees counter-clockwise from there
  // ends it at (0, -100). The second (0, 0) is the arc's centre and not a corner of the outline.
  ExpectVertices(d, h,
                 {{0, 0, 0, 2, 0, 0},
                  {-100, 0, 1, 0, 1, 100},
                  {0, 0, 1, 1, 0, 18},
                  {0, -100, 1, 2, 0, 0},
                  {0, 0, 2, 2, 0, 0}});
  EXPECT_EQ(d.dl.PageExtents(1), (kv::TExtents{-120, -120, 120, 120}));
}

TEST(ArcCommands, ArcExtentsOfAnArcRecord) {
  kv::TDrawing d;
  // A half circle from (100, 0) over the top to (-100, 0): the box reaches
  // y = 100, widened by 1 and by the page margin.
  kvtest::RecordsAfterMark(d, "IN;PA100,0;PD;AA0,0,180;");
  // The bottom edge shows both allowances: 0 - 1 - 20 = -21.
  EXPECT_EQ(d.dl.PageExtents(1), (kv::TExtents{-121, -21, 121, 121}));
}

TEST(ArcHelpers, ArcFromThreePoints) {
  struct TRow {
    // Start, middle and end point as x, y pairs. The circle row ends at (5, 0), near the start but
    // not on it, and is still closed to a full turn about (50, 0).
    double p[6];
    int kind;
    double cx, cy, start, end, sweep;
  };
  const TRow rows[] = {
      {{0, 0, 0.05, 0, 0, 0.05}, kv::akPoint, 0, 0, 0, 0, 0},
      {{0, 0, 50, 0, 100, 0}, kv::akStraight, 50, 0, 0, 0, 0},
      {{0, 0, 100, 0, 5, 0}, kv::akCircle, 50, 0, 180, 540, 360},
      {{0, 0, 100, 100, 200, 0}, kv::akArc, 100, 0, 180, 0, -180},
      {{200, 0, 100, 100, 0, 0}, kv::akArc, 100, 0, 0, 180, 180},
  };
  for (const TRow& r : rows) {
    const kv::TArcFromPoints a = kv::ArcFromThreePoints(r.p[0], r.p[1], r.p[2], r.p[3], r.p[4], r.p[5]);
    EXPECT_EQ(a.kind, r.kind) << r.p[2] << ',' << r.p[3];
    EXPECT_NEAR(a.cx, r.cx, 1e-9);
    EXPECT_NEAR(a.cy, r.cy, 1e-9);
    // Points and straight lines have no angles to compare, so the zeros in their rows are not
    // checked.
    if (r.kind == kv::akArc || r.kind == kv::akCircle) {
      EXPECT_NEAR(a.startAngle, r.start, 1e-9);
      EXPECT_NEAR(a.endAngle, r.end, 1e-9);
      EXPECT_NEAR(a.sweep, r.sweep, 1e-9);
    }
  }
}

TEST(ArcHelpers, ArcExtents) {
  const double s = std::sqrt(50.0);
  struct TRow {
    uint8_t direction;
    double start, end, sx, sy, ex, ey;
    kv::TArcBox box;
  };
  // A side of the box comes from an axis extreme if the arc passes it, otherwise from an end
  // point. From 45 to 225 counter-clockwise the arc passes 90 and 180, giving ymax 10 and xmin
  // -10, while xmax and ymin stay at s and -s.
  const TRow rows[] = {
      {1, 0, 90, 10, 0, 0, 10, {0, 10, 0, 10}},
      {1, 45, 225, s, s, -s, -s, {-10, s, -s, 10}},
      {0, 90, -90, 0, 10, 0, -10, {0, 10, -10, 10}},
      // Angles beyond 540 are shifted back a turn before the extremes are
      // found: 600..630 is 240..270.
      {1, 600, 630, -5, -5 * std::sqrt(3.0), 0, -10, {-5, 0, -10, -5 * std::sqrt(3.0)}},
  };
  for (const TRow& r : rows) {
    // The function takes the end angle before the start angle, the reverse of the row's order;
    // swapping them would describe the rest of the circle.
    const kv::TArcBox b = kv::ArcExtents(r.direction, r.end, r.start, 10, 0, 0, r.sx, r.sy, r.ex, r.ey);
    EXPECT_NEAR(b.xmin, r.box.xmin, 1e-9) << r.start;
    EXPECT_NEAR(b.xmax, r.box.xmax, 1e-9) << r.start;
    EXPECT_NEAR(b.ymin, r.box.ymin, 1e-9) << r.start;
    EXPECT_NEAR(b.ymax, r.box.ymax, 1e-9) << r.start;
  }
}

TEST(ArcHelpers, MidPoints) {
  int32_t x, y;
  // The middle lies at 45 degrees: 10 * cos 45 = 7.07, stored as 7. Clockwise, the same angles
  // span 270 degrees and the middle falls at -135, giving (-7, -7).
  kv::ArcMidPoint(1, 0, 90, 10, 0, 0, x, y);
  EXPECT_EQ(std::pair(x, y), std::pair(7, 7));
  kv::ArcMidPoint(0, 0, 90, 10, 0, 0, x, y);  // clockwise the long way round
  EXPECT_EQ(std::pair(x, y), std::pair(-7, -7));
  kv::ArcMidPoint(1, 0, -1e15, 10, 100, 100, x, y);  // far-out angle: no stall
  // Only the distance is checked: the point must stay within the radius of 10 of the centre (100,
  // 100) on each axis.
  EXPECT_LE(std::abs(x - 100), 10);
  EXPECT_LE(std::abs(y - 100), 10);
  // The integer form must agree with the two calls by angle above, and its direction argument
  // again chooses between the short and the long way round.
  kv::ArcMidPointInt(10, 0, 0, 0, 0, 10, 1, x, y);
  EXPECT_EQ(std::pair(x, y), std::pair(7, 7));
  kv::ArcMidPointInt(10, 0, 0, 0, 0, 10, 0, x, y);
  EXPECT_EQ(std::pair(x, y), std::pair(-7, -7));
}

}  // namespace
