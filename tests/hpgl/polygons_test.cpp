// Polygon mode, fills and encoded polylines: the records each command writes
// and the polygons it builds.
#include "hpgl/polygons.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/hpgl/command_records.h"

namespace {

using kvtest::TRec;

// The setup runs before the mark, so its records are left out of the comparison and only what the
// command writes counts.
struct TCase {
  const char* name;
  std::string setup;
  std::string command;
  // Ops are given as numbers: 1 selects a pen, 2 lifts it, 3 lowers it, 4 is a point, 18 a fill
  // type, 19 a rectangle, 34 a fill pattern, and 40 the anchor set by AC. An empty operand list
  // means that the record must have none; it does not skip the check.
  std::vector<TRec> expected;
  int errors = 0;
};

// Each case gets a new drawing and starts with IN. A failed ASSERT leaves this function, so the
// cases after it are not run.
void RunCases(const std::vector<TCase>& cases) {
  for (const TCase& c : cases) {
    kv::TDrawing d;
    const auto got = kvtest::RecordsAfterMark(d, "IN;" + c.setup + std::string(kvtest::kMark) + c.command);
    EXPECT_EQ(d.HpglErrorCount, c.errors) << c.name;
    // Must hold before the loop, which uses the index of a record read to reach into the expected
    // list; equal op lists also mean equal lengths.
    ASSERT_EQ(kvtest::Ops(got), kvtest::Ops(c.expected)) << c.name;
    for (std::size_t i = 0; i < got.size(); ++i) {
      ASSERT_EQ(got[i].v.size(), c.expected[i].v.size()) << c.name << " record " << i;
      for (std::size_t k = 0; k < got[i].v.size(); ++k)
        EXPECT_NEAR(got[i].v[k], c.expected[i].v[k], 1e-9) << c.name << " record " << i << " operand " << k;
    }
  }
}

// Encoded numbers for PE: 8-bit mode, one terminator byte 191 + 2|v|
// (+1 when negative) for small values.
std::string E8(int v) { return std::string(1, char(191 + 2 * std::abs(v) + (v < 0 ? 1 : 0))); }
// 7-bit mode: terminator bytes 95..126.
std::string E7(int v) { return std::string(1, char(95 + 2 * std::abs(v) + (v < 0 ? 1 : 0))); }

// A pattern record is the index followed by 16 bytes. Bytes not given are filled with 255, since a
// set bit leaves its pixel blank and a drawn pixel clears it.
std::vector<double> Pattern(int index, std::initializer_list<int> bytes) {
  std::vector<double> v{double(index)};
  for (int b : bytes) v.push_back(b);
  while (v.size() < 17) v.push_back(255);
  return v;
}

TEST(FillCommands, FillType) {
  const std::string scaled = "IP0,0,1000,1000;SC0,100,0,100;";  // L = 10
  // The operands of op 18 are type, spacing and angle in hundredths of a degree, so 45 becomes
  // 4500. Under SC, a spacing given in user units is written negative and in tenths: 2 units
  // become -20 and 0.5 becomes -5. The default spacing stays positive, 1 % of the 1414-unit
  // diagonal being 14. A spacing of zero or less turns types 3 and 4 into solid 1 and 2.
  RunCases({
      {"FT default", "", "FT;", {{18, {1, 12, 0}}}},
      {"FT1 uses the pen thickness", "", "FT1;", {{18, {1, 12, 0}}}},
      {"FT2 after PT", "PT1;", "FT2;", {{18, {2, 40, 0}}}},
      {"FT3 spacing 0 is solid", "", "FT3,0;", {{18, {1, 0, 0}}}},
      {"FT4 negative spacing is solid", "", "FT4,-5,45;", {{18, {2, 0, 0}}}},
      {"FT3 spacing and angle", "", "FT3,50,45;", {{18, {3, 50, 4500}}}},
      // 1 % of the P1-P2 distance (18558.4 plotter units).
      {"FT3 default spacing", "", "FT3;", {{18, {3, 186, 0}}}},
      {"FT3 scaled spacing is negative", scaled, "FT3,2,30;", {{18, {3, -20, 3000}}}},
      {"FT3 small user spacing stays a hatch", scaled, "FT3,0.5;", {{18, {3, -5, 0}}}},
      {"FT3 default spacing under scaling", scaled, "FT3;", {{18, {3, 14, 0}}}},
      {"FT10 level", "", "FT10,50;", {{18, {10, 50, 0}}}},
      {"FT10 default level", "", "FT10;", {{18, {10, 100, 0}}}},
      {"FT10 level above 100", "", "FT10,150;", {{18, {10, 100, 0}}}},
      {"FT11 index wraps", "", "FT11,9;", {{18, {11, 1, 0}}}},
      {"FT11 index 0 and colour flag", "", "FT11,0,1;", {{18, {11, 1, 1}}}},
      {"FT11 without index", "", "FT11;", {{18, {10, 100, 0}}}},
      {"FT22", "", "FT22,7;", {{18, {22, 7, 0}}}},
      {"FT22 without identifier", "", "FT22;", {}},
      {"FT other types ignored", "", "FT5;", {}},
      {"FT letter ends the list", "", "FT3,x;", {{18, {3, 186, 0}}}},
      {"FT conversion error", "", "FT3,1.2.3;", {}, 1},
      {"PT", "", "PT1;", {{18, {1, 40, 0}}}},
      {"PT default", "", "PT;", {{18, {1, 12, 0}}}},
      {"PT out of range", "", "PT9;", {}},
      {"AC", "", "AC10,20;", {{40, {10, 20}}}},
      {"AC default", "", "AC;", {{40, {1e9, 1e9}}}},
      {"AC lone x", "", "AC10;", {}},
  });
}

// Reads the state in the drawing instead of the records. The angle is kept there in degrees, 45,
// not in the hundredths that the record carries.
TEST(FillCommands, FillTypeState) {
  kv::TDrawing d;
  kvtest::RecordsAfterMark(d, "IN;FT3,50,45;FT10,30;");
  // Shading leaves the hatch state in force.
  EXPECT_EQ(d.gfx.fillType, 3);
  EXPECT_EQ(d.gfx.hatchSpacing, 50);
  EXPECT_EQ(d.gfx.fillAngle, 45);
}

TEST(FillCommands, RasterFill) {
  // An index without pattern data is written as 65 with 16 zero bytes, whether it came from 9 or
  // 0. Incomplete or zero-sized patterns write nothing and count no error.
  RunCases({
      {"RF index only (9 wraps to 1)",
       "",
       "RF9;",
       {{34, Pattern(65, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})}}},
      {"RF index 0 selects 1",
       "",
       "RF0;",
       {{34, Pattern(65, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})}}},
      // Values are placed 8 per bitmap row: 1,0,0,1 clear bits 7 and 4 of row 0.
      {"RF monochrome", "", "RF2,2,2,1,0,0,1;", {{34, Pattern(2, {0x6F})}}},
      // Values above 1 are pen numbers: a pen that is not white is drawn.
      {"RF pen colours", "", "RF1,1,2,2,0;FT11,1;", {{34, Pattern(1, {0x3F})}, {18, {11, 1, 1}}}},
      {"RF missing value", "", "RF1,2,2,1,1,1;", {}},
      {"RF zero width", "", "RF1,0,2;", {}},
      // A huge size does not stall: the values end with the list.
      {"RF huge size", "", "RF1,2000000000,2000000000,1,1;", {}},
      {"RF clear all", "RF2,1,1,1;", "RF;", {}},
  });
}

TEST(PolygonMode, FillAndEdge) {
  kv::TDrawing d;
  const auto recs = kvtest::RecordsAfterMark(
      d, "IN;PA0,0;" + std::string(kvtest::kMark) + "PM0;PD100,0,100,100;PM2;FP;EP;FP1;");
  // PD's pen-down record stays; PM2 gives the pen state of PM0 back.
  EXPECT_EQ(kvtest::Ops(recs), (std::vector<int>{3, 2, 21, 22, 21}));
  // The tail is the polygon added last. Handles are indexes into headers, with 0 standing for no
  // polygon.
  const uint32_t h = d.polygons.PolygonListTail;
  // FP's operands start with the fill rule, 0 here and 1 for FP1, followed by the polygon's
  // handle.
  EXPECT_EQ(recs[2].v, (std::vector<double>{0, double(h), 1, 1}));
  EXPECT_EQ(recs[4].v[0], 1);  // fill rule
  const kv::TPolygonHeader& H = d.polygons.headers[h];
  EXPECT_EQ(H.Fillable, 1);
  EXPECT_EQ((std::array{H.XMin, H.YMin, H.XMax, H.YMax}), (std::array{0, 0, 100, 100}));
  std::vector<std::array<double, 3>> v;
  kv::TPolygonVertex x;
  // The walk starts by passing 0 and ends when 0 comes back; each call fills x with the vertex
  // whose handle it returns.
  for (uint32_t c = d.polygons.NextPolygonVertex(h, 0, x); c; c = d.polygons.NextPolygonVertex(h, c, x))
    v.push_back({x.X, x.Y, double(x.Phase)});
  // Phase 0 starts a sub-polygon, 1 continues it and 2 closes it. PD gave two points; the first
  // vertex is the pen position at PM0, and the last is a copy of it added by PM2.
  EXPECT_EQ(v, (std::vector<std::array<double, 3>>{{0, 0, 0}, {100, 0, 1}, {100, 100, 1}, {0, 0, 2}}));
  EXPECT_EQ(d.dl.PenUpFlag, 1);
  EXPECT_EQ(d.polygons.PolygonModeState, 2);
  // The fill reaches from 0 to 100 both ways, and the extents add 20 units on each side.
  EXPECT_EQ(d.dl.PageExtents(1), (kv::TExtents{-20, -20, 120, 120}));
}

TEST(PolygonMode, SubPolygonsArcsAndCircles) {
  struct TRow {
    const char* hpgl;
    int fillable;
    std::vector<std::array<double, 4>> vertices;  // x, y, phase, sub-polygon
  };
  // PM1 closes the current sub-polygon with a phase 2 vertex, and the next point starts another at
  // phase 0. With nothing between PM0 and PM2 the single vertex takes phase 2 and the polygon
  // can't be filled.
  const TRow rows[] = {
      {"PA0,0;PM0;PM2;", 0, {{0, 0, 2, 0}}},
      {"PA0,0;PM0;PD100,0,100,100;PM1;PU200,200;PD300,200,300,300;PM2;",
       1,
       {{0, 0, 0, 0},
        {100, 0, 1, 0},
        {100, 100, 1, 0},
        {0, 0, 2, 0},
        {200, 200, 0, 1},
        {300, 200, 1, 1},
        {300, 300, 1, 1},
        {200, 200, 2, 1}}},
      // A circle right after PM0 takes over the first vertex.
      {"PA0,0;PM0;CI10;PM2;", 1, {{10, 0, 0, 0}, {0, 0, 1, 0}, {10, 0, 2, 0}}},
      // An arc is its start, its centre and its end.
      {"PA100,0;PM0;PD;AA0,0,90;PM2;",
       1,
       {{100, 0, 0, 0}, {100, 0, 1, 0}, {0, 0, 1, 0}, {0, 100, 1, 0}, {100, 0, 2, 0}}},
      // Two points and the closing vertex make three.
      {"PA0,0;PM0;PD100,0;PM2;", 1, {{0, 0, 0, 0}, {100, 0, 1, 0}, {0, 0, 2, 0}}},
  };
  for (const TRow& r : rows) {
    kv::TDrawing d;
    kvtest::RecordsAfterMark(d, std::string("IN;") + r.hpgl);
    const uint32_t h = d.polygons.PolygonListTail;
    // Handle 0 means that no polygon was stored, so the header lookup below would have nothing to
    // read.
    ASSERT_NE(h, 0u) << r.hpgl;
    EXPECT_EQ(d.polygons.headers[h].Fillable, r.fillable) << r.hpgl;
    std::vector<std::array<double, 4>> v;
    kv::TPolygonVertex x;
    for (uint32_t c = d.polygons.NextPolygonVertex(h, 0, x); c; c = d.polygons.NextPolygonVertex(h, c, x))
      v.push_back({x.X, x.Y, double(x.Phase), double(x.SubPolygon)});
    ASSERT_EQ(v.size(), r.vertices.size()) << r.hpgl;
    for (std::size_t i = 0; i < v.size(); ++i)
      for (int k = 0; k < 4; ++k) EXPECT_NEAR(v[i][k], r.vertices[i][k], 1e-9) << r.hpgl << " vertex " << i;
  }
}

TEST(PolygonMode, PenFollowsTheFirstVertex) {
  kv::TDrawing d;
  // PM1 right after PM0: the move rewrites the first vertex, so PM2 brings
  // the pen to (50, 50), and the player is moved there too.
  const auto recs = kvtest::RecordsAfterMark(
      d, "IN;PA0,0;" + std::string(kvtest::kMark) + "PM0;PM1;PU50,50;PD100,50,100,100;PM2;");
  // PU and PD give the first two records; PM2 then lifts the pen again and writes the move. In
  // FillAndEdge, where the first vertex is the place the pen already had, no such move is
  // expected.
  EXPECT_EQ(kvtest::Ops(recs), (std::vector<int>{2, 3, 2, 4}));
  EXPECT_EQ(recs.back().v, (std::vector<double>{50, 50}));
  EXPECT_EQ(d.coord.penX, 50);
  EXPECT_EQ(d.dl.PenUpFlag, 1);
}

// RA is used while PM0 is still collecting, so its rectangle has to be stored without mixing its
// corners into the open polygon or ending it.
TEST(PolygonMode, RectangleInsidePolygonModeIsAPolygonOfItsOwn) {
  kv::TDrawing d;
  kvtest::RecordsAfterMark(d, "IN;PA0,0;PM0;PD100,0;RA50,50;PD100,100;PM2;");
  const kv::TPolygonStore& P = d.polygons;
  ASSERT_EQ(P.headers.Count(), 2u);
  auto count = [&](uint32_t h) {
    int n = 0;
    kv::TPolygonVertex v;
    for (uint32_t c = P.NextPolygonVertex(h, 0, v); c; c = P.NextPolygonVertex(h, c, v)) ++n;
    return n;
  };
  // The collected polygon: its points, RA's pen-up return to the corner and
  // the closing vertex; the rectangle keeps its own five.
  EXPECT_EQ(count(P.PolygonListHead), 5);
  EXPECT_EQ(count(P.PolygonListTail), 5);
  // The list is linked both ways in order of creation. The polygon opened by PM0 comes first, so
  // here the tail is RA's rectangle and not the polygon closed last.
  EXPECT_EQ(P.headers[P.PolygonListHead].Next, P.PolygonListTail);
  EXPECT_EQ(P.headers[P.PolygonListTail].Prev, P.PolygonListHead);
  EXPECT_EQ(P.headers[P.PolygonListHead].Fillable, 1);
}

// Steps past the first vertex to the two that describe the arc. The arc's start carries the
// direction and 100, equal to the radius; the centre has kind 1 and carries 18, which is 90
// degrees in steps of 5.
TEST(PolygonMode, ArcVertexKinds) {
  kv::TDrawing d;
  const auto recs = kvtest::RecordsAfterMark(
      d, std::string("IN;PA100,0;") + std::string(kvtest::kMark) + "PM0;PD;AA0,0,90;PM2;");
  // The arc went to the polygon, not to the display list.
  for (const TRec& r : recs) EXPECT_NE(r.op, kv::opArc);
  kv::TPolygonVertex v;
  const uint32_t h = d.polygons.PolygonListTail;
  uint32_t c = d.polygons.NextPolygonVertex(h, 0, v);
  c = d.polygons.NextPolygonVertex(h, c, v);
  EXPECT_EQ(v.Kind, 0);
  EXPECT_EQ(v.Direction, 1);
  EXPECT_EQ(v.Parameter, 100);
  c = d.polygons.NextPolygonVertex(h, c, v);
  EXPECT_EQ(v.Kind, 1);
  EXPECT_EQ(v.Parameter, 18);
  // PM2 brings the pen back to the first vertex.
  EXPECT_EQ(d.coord.penX, 100);
  EXPECT_EQ(d.coord.penY, 0);
}

TEST(PolygonMode, FillWithoutPolygonWritesNothing) {
  // The second case has a polygon from RA in its setup, so the method 3 alone is what keeps FP
  // from writing.
  RunCases({{"FP", "", "FP;EP;", {}}, {"FP bad method", "PA0,0;RA10,10;", "FP3;", {}}});
}

// In a PE list '<' lifts the pen for the next pair alone, '=' makes that pair absolute, ':'
// selects a pen, '>' sets the fraction bits, '7' switches to 7-bit digits and '9' to rectangles. A
// pair without flags is relative and drawn, so 20,0 after 10,10 ends at 30,10.
TEST(EncodedPolyline, Records) {
  // A value is sent as twice its size, plus 1 when negative, lowest digit first. In 8-bit mode
  // digits are base 64: 0x47 is 63 + 8 and 0xC2 is 191 + 3, giving 8 + 3 x 64 = 200 and so 100.
  // One fraction bit halves 10 to 5. The pen number 300 is out of range and selects pen 1.
  // Rectangles are filled solid, and a different fill type set before is written again at the end.
  RunCases({
      {"terminator first", "", "PE;", {}},
      {"pen up, absolute, relative",
       "PA0,0;",
       "PE<=" + E8(10) + E8(10) + E8(20) + E8(0) + ";",
       {{2, {}}, {4, {10, 10}}, {3, {}}, {4, {30, 10}}}},
      {"pen put down first", "PA0,0;", "PE" + E8(10) + E8(0) + ";", {{3, {}}, {4, {10, 0}}}},
      {"odd sum is negative", "PA0,0;PD;", "PE=" + E8(-10) + E8(0) + ";", {{4, {-10, 0}}}},
      {"zero", "PA5,5;PD;", "PE=" + E8(0) + E8(0) + ";", {{4, {0, 0}}}},
      // 100: sum 200 = 8 + 3 x 64, a continuation digit then a terminator.
      {"two digits", "PA0,0;PD;", "PE=" + std::string("\x47\xC2") + E8(0) + ";", {{4, {100, 0}}}},
      {"7-bit mode", "PA0,0;PD;", "PE7=" + E7(10) + E7(15) + ";", {{4, {10, 15}}}},
      {"fraction bits",
       "PA0,0;PD;",
       "PE>" + std::string(1, char(191 + 2)) + "=" + E8(10) + E8(10) + ";",
       {{4, {5, 5}}}},
      {"fraction bits out of range",
       "PA0,0;PD;",
       "PE>" + std::string(1, char(191 + 62)) + "=" + E8(1) + ";",
       {},
       1},
      {"pen select", "PA0,0;PD;", "PE:" + E8(3) + ";", {{1, {3}}}},
      {"pen select out of range", "PA0,0;PD;", "PE:" + std::string("\x57\xC8") + ";", {{1, {1}}}},
      {"rectangle mode",
       "PA0,0;",
       "PE9=" + E8(10) + E8(10) + "=" + E8(20) + E8(20) + ";",
       {{3, {}}, {18, {1, 12, 0}}, {2, {}}, {4, {10, 10}}, {3, {}}, {19, {20, 20}}}},
      {"rectangle mode restores the fill",
       "FT3,50,0;PA0,0;",
       "PE9=" + E8(10) + E8(10) + "=" + E8(20) + E8(20) + ";",
       {{3, {}}, {18, {1, 50, 0}}, {2, {}}, {4, {10, 10}}, {3, {}}, {19, {20, 20}}, {18, {3, 50, 0}}}},
      {"terminator inside a pair", "PA0,0;PD;", "PE=" + E8(10) + ";", {}},
      {"flag byte inside a number", "PA0,0;PD;", "PE=\x47:" + E8(0) + ";PA7,7;", {{4, {7, 7}}}, 1},
      {"other byte skips to the terminator", "PA0,0;PD;", "PE!" + E8(10) + E8(10) + ";PA7,7;", {{4, {7, 7}}}},
      {"commands after PE are read",
       "PA0,0;PD;",
       "PE=" + E8(10) + E8(10) + ";PA50,50;",
       {{4, {10, 10}}, {4, {50, 50}}}},
      {"8-bit bytes and spaces", "PA0,0;PD;", "PE= \r\n" + E8(10) + " " + E8(10) + ";", {{4, {10, 10}}}},
  });
}

// The input stops after the x of a pair, without a terminator. The half pair is dropped and does
// not count as an error.
TEST(EncodedPolyline, EndOfInputInside) {
  kv::TDrawing d;
  const auto recs = kvtest::RecordsAfterMark(d, "IN;PA0,0;PD;" + std::string(kvtest::kMark) + "PE=" + E8(10));
  EXPECT_TRUE(recs.empty());
  EXPECT_EQ(d.HpglErrorCount, 0);
}

TEST(Bezier, Records) {
  kv::TDrawing d;
  auto recs = kvtest::RecordsAfterMark(d, "IN;PA0,0;PD;" + std::string(kvtest::kMark) + "BZ0,30,30,30,30,0;");
  // A curve is written as 11 points, from t = 0 to t = 1 in steps of 0.1, so record 5 is its
  // middle: x = (3 x 30 + 30) / 8 = 15 and y = (3 x 30 + 3 x 30) / 8 = 22.5.
  ASSERT_EQ(recs.size(), 11u);
  EXPECT_EQ(recs[0].v, (std::vector<double>{0, 0}));
  EXPECT_NEAR(recs[5].v[0], 15, 1e-9);
  EXPECT_NEAR(recs[5].v[1], 22.5, 1e-9);
  EXPECT_EQ(recs[10].v, (std::vector<double>{30, 0}));
  EXPECT_EQ(d.HpglErrorCount, 0);

  // BR takes the same numbers as offsets from the pen at (10, 10), so each point is the one of the
  // BZ curve moved by 10 both ways.
  recs = kvtest::RecordsAfterMark(d, "IN;PA10,10;PD;" + std::string(kvtest::kMark) + "BR0,30,30,30,30,0;");
  ASSERT_EQ(recs.size(), 11u);
  EXPECT_NEAR(recs[5].v[0], 25, 1e-9);
  EXPECT_NEAR(recs[5].v[1], 32.5, 1e-9);
  EXPECT_EQ(recs[10].v, (std::vector<double>{40, 10}));
  EXPECT_EQ(d.coord.penX, 40);

  // Two groups; the second starts where the first ended.
  recs = kvtest::RecordsAfterMark(
      d, "IN;PA0,0;PD;" + std::string(kvtest::kMark) + "BZ0,30,30,30,30,0,30,-30,0,-30,0,0;");
  // Each group writes its own 11 points, so the shared point (30, 0) appears twice.
  EXPECT_EQ(recs.size(), 22u);
  EXPECT_EQ(recs.back().v, (std::vector<double>{0, 0}));
}

TEST(Bezier, IncompleteGroups) {
  struct TRow {
    const char* command;
    std::size_t points;
    int errors;
  };
  // A group needs six numbers. Two left over count one error but don't undo the group before them,
  // and a command without a whole group draws nothing. With the pen already down, each record is a
  // point.
  const TRow rows[] = {
      {"BZ0,30,30,30,30,0,1,1;", 11, 1},  // the complete group is drawn
      {"BZ0,30,30;", 0, 1},
      {"BZ;", 0, 1},
      {"BR1,1,2,2,3,x;", 0, 1},  // the list ends at the letter
  };
  for (const TRow& r : rows) {
    kv::TDrawing d;
    const auto recs = kvtest::RecordsAfterMark(d, "IN;PA0,0;PD;" + std::string(kvtest::kMark) + r.command);
    EXPECT_EQ(recs.size(), r.points) << r.command;
    EXPECT_EQ(d.HpglErrorCount, r.errors) << r.command;
  }
}

TEST(UserCharacter, Records) {
  // Character cell 114 by 150: grid units 28.5 across and 18.75 up.
  RunCases({
      {"UC without parameters", "PA0,0;", "UC;", {}},
      {"UC 99 first writes the start point",
       "PA0,0;",
       "UC99,4,0;",
       {{4, {0, 0}}, {3, {}}, {4, {114, 0}}, {2, {}}, {4, {171, 0}}}},
      {"UC pen up and down",
       "PA0,0;",
       "UC99,0,8,-99,4,0,99,0,-8;",
       {{4, {0, 0}},
        {3, {}},
        {4, {0, 150}},
        {2, {}},
        {4, {114, 150}},
        {3, {}},
        {4, {114, 0}},
        {2, {}},
        {4, {171, 0}}}},
      {"UC pen down draws from the pen", "PA0,0;PD;", "UC4,8;", {{2, {}}, {4, {114, 150}}, {4, {171, 0}}}},
  });
}

// The semicolon inside the quoted name must not end BP, or the rest of the name would be read as
// commands. With no parameters, the letter P ends BP at once and PA is read as usual.
TEST(BeginPlot, SkipsItsParameters) {
  RunCases({
      {"BP with a quoted name", "", "BP1,\"My Plot; Rev A\",2,1;PA10,10;", {{4, {10, 10}}}},
      {"BP without parameters", "", "BPPA10,10;", {{4, {10, 10}}}},
  });
}

}  // namespace
