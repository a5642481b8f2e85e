// Coordinates, scaling and pens: SP, PA/PR/PU/PD, PW, PS, IP/IR, SC and IW,
// and the plot rotation applied to points.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "record_text.h"
#include "tests/test_support.h"

namespace kv {
namespace {

using kvtest::AllRecords;
using kvtest::Interpret;
using kvtest::PageRecords;
using kvtest::TRun;

struct CoordCase {
  std::string hpgl;
  std::string records;
};

// Failure messages and test lists show the case's HPGL text.
void PrintTo(const CoordCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.hpgl); }

// Test names from the case's number and text.
std::string NameOf(const ::testing::TestParamInfo<CoordCase>& info) {
  return kvtest::CaseName(info.index, info.param.hpgl);
}

class CoordTable : public ::testing::TestWithParam<CoordCase> {};

TEST_P(CoordTable, Records) { EXPECT_EQ(Interpret(GetParam().hpgl), GetParam().records) << GetParam().hpgl; }

const std::string k255Nines(255, '9');

INSTANTIATE_TEST_SUITE_P(Pens, CoordTable,
                         ::testing::Values(
                             // SP numbers wrap and clamp.
                             CoordCase{"SP256;", "1(1)"}, CoordCase{"SP-3;", "1(1)"},
                             CoordCase{"SP510;", "1(255)"}, CoordCase{"SP255;", "1(255)"},
                             CoordCase{"SP511;", "1(1)"}, CoordCase{"SP;", "1(1)"}, CoordCase{"SP0;", "1(0)"},
                             CoordCase{"SP" + k255Nines + ";", "1(1) E1"},
                             // SP while the pen is down lifts it around the change, except for
                             // pen 0 right after a pen-up move.
                             CoordCase{"PD;PA10,10;SP0;", "3 4(10,10) 2 4(10,10) 1(0) 3"},
                             CoordCase{"PU10,10;PD;SP0;", "2 4(10,10) 3 1(0)"},
                             CoordCase{"PU10,10;PD;SP2;", "2 4(10,10) 3 2 4(10,10) 1(2) 3"},
                             // Relative moves without scaling land on hundredths.
                             CoordCase{"PR10,10;PR10,10;PR10,10;", "4(10,10) 4(20,20) 4(30,30)"},
                             CoordCase{"PR0.1,0.1;PR0.1,0.1;PR0.1,0.1;", "4(0.1,0.1) 4(0.2,0.2) 4(0.3,0.3)"},
                             CoordCase{"PR0.004,0;PR0.004,0;", "4(0,0) 4(0,0)"},
                             // PW
                             CoordCase{"PW0.5,3;", "9(500,3)"}, CoordCase{"PW0.5;", "9(500,-1)"},
                             CoordCase{"PW;", "9(-1,-1)"}, CoordCase{"PW-1;", ""},
                             CoordCase{"PW0.5,256;", ""}, CoordCase{"PW0.5,-1;", ""},
                             CoordCase{"PW0.5,2.5;", " E1"}, CoordCase{"PW" + k255Nines + ";", " E1"},
                             CoordCase{"PW0.0005;", "9(0,-1)"}, CoordCase{"PW0.0025;", "9(2,-1)"}),
                         NameOf);

INSTANTIATE_TEST_SUITE_P(
    Scaling, CoordTable,
    ::testing::Values(
        CoordCase{"IP0,0,1000,1000;SC0,100,0,100;PA50,50;", "4(500,500)"},
        // A later IP with two values moves P2 with P1; the scaling follows.
        CoordCase{"IP0,0,1000,1000;SC0,100,0,100;IP100,100;PA50,50;PA0,0;", "4(600,600) 4(100,100)"},
        // Three values change nothing.
        CoordCase{"IP0,0,1000,1000;SC0,100,0,100;IP5,5,5;PA50,50;", "4(500,500)"},
        // IR in percent of the plotting area.
        CoordCase{"IR0,0,50,50;SC0,2,0,2;PA2,2;", "4(7560,5380)"},
        // Isotropic scaling centres the user window.
        CoordCase{"IP0,0,1000,1000;SC0,100,0,50,1;PA0,-25;PA100,75;", "4(0,0) 4(1000,1000)"},
        CoordCase{"IP0,0,1000,1000;SC0,100,0,50,1,0,0;PA0,0;", "4(0,0)"},
        CoordCase{"IP0,0,1000,1000;SC0,50,0,100,1,100,0;PA0,0;", "4(500,0)"},
        // Point factor.
        CoordCase{"IP0,0,1000,1000;SC10,2,20,4,2;PA10,20;PA20,30;", "4(0,0) 4(20,40)"},
        // Refused SC commands leave scaling off.
        CoordCase{"IP0,0,1000,1000;SC0,0,0,100;PA5,5;", "4(5,5)"},
        CoordCase{"IP0,0,1000,1000;SC0,100,0,100,3;PA5,5;", "4(5,5)"},
        CoordCase{"IP0,0,1000,1000;SC0,100,0,100,1,101,50;PA5,5;", "4(5,5)"},
        CoordCase{"IP0,0,1000,1000;SC0,100,0,100,1,50;PA5,5;", "4(5,5)"},
        CoordCase{"IP0,0,1000,1000;SC0,100,0;PA5,5;", "4(5,5)"},
        CoordCase{"IP0,0,1000,1000;SC0,0,0,0,2;PA5,5;", "4(5,5)"},
        CoordCase{"IP0,0,0,1000;SC0,100,0,100;PA5,5;", "4(5,5)"},
        CoordCase{"IP0,0,1000,1000;SC0,100,0,100;SC;PA5,5;", "4(5,5)"},
        // Relative moves with scaling accumulate in the exact position.
        CoordCase{"IP0,0,1,1;SC0,1000,0,1000;PR1,0;PR1,0;PR1,0;", "4(0.001,0) 4(0.002,0) 4(0.003,0)"},
        // IW: record 28 with the converted corners as given.
        CoordCase{"IW100,100,0,0;", "28(100,100,0,0)"},
        CoordCase{"IW;", "28(2147483647,2147483647,2147483647,2147483647)"}, CoordCase{"IW1,2,3;", ""},
        CoordCase{"IP0,0,1000,1000;SC0,100,0,100;IW0,0,10,10;", "28(0,0,100,100)"},
        CoordCase{"IW0,0," + k255Nines + ",1;", " E1"},
        CoordCase{"IP0,0," + k255Nines + ",1;PA1,1;", "4(1,1) E1"},
        CoordCase{"SC0," + k255Nines + ",0," + k255Nines + ";PA1,1;",
                  "4(1.512e-251,1.0760000000000001e-251)"},
        CoordCase{"PS" + k255Nines + ";PA1,1;", "4(1,1) E1"}),
    NameOf);

TEST(Coordinates, RelativeMovesWithScalingKeepFullPrecision) {
  TRun run("IP0,0,3,3;SC0,10,0,10;PR1,1;PR1,1;PR1,1;");
  const double step = 3.0 / 10;
  EXPECT_EQ(run->coord.exactX, step + step + step);
  EXPECT_EQ(run->coord.penX, run->coord.exactX);
}

TEST(Coordinates, UsedPens) {
  // Pens written by record 1 are marked; the byte of record 14 is no pen.
  TRun run("PA1,1;IN;SP5;PD;PA2,2;SP7;");
  const auto& used = run->dl.UsedPens;
  EXPECT_EQ(used[5], 1);
  EXPECT_EQ(used[7], 1);
  EXPECT_EQ(used[1], 0);
  EXPECT_EQ(std::count(used.begin(), used.end(), 1), 2);
}

struct PlotSizeCase {
  const char* hpgl;
  int32_t length, width, clipW, clipH, raster;
  uint8_t given;
};

TEST(Coordinates, PlotSizeTable) {
  const PlotSizeCase cases[] = {
      {"PS5;", 11880, 8400, 11880, 8400, 90, 1},       {"PS2;", 16800, 11880, 16800, 11880, 90, 1},
      {"PS0;", 16800, 11880, 16800, 11880, 90, 1},     {"PS127;", 11880, 8400, 11880, 8400, 90, 1},
      {"PS20000;", 20000, 10760, 20000, 10760, 90, 1}, {"PS8400,11880;", 8400, 11880, 11880, 8400, 180, 1},
      {"PS100.6,200.4;", 101, 200, 200, 101, 180, 1},  {"PS-5;", 15120, 10760, 15120, 10760, 90, 0},
      {"PS100,0;", 15120, 10760, 15120, 10760, 90, 0}, {"PS5;PS;", 15120, 10760, 15120, 10760, 90, 1},
  };
  for (const PlotSizeCase& c : cases) {
    TRun run(c.hpgl);
    const TCoordinateState& s = run->coord;
    EXPECT_EQ(s.PlotLength, c.length) << c.hpgl;
    EXPECT_EQ(s.PlotWidth, c.width) << c.hpgl;
    EXPECT_EQ(s.hardClipWidth, c.clipW) << c.hpgl;
    EXPECT_EQ(s.hardClipHeight, c.clipH) << c.hpgl;
    EXPECT_EQ(s.P2x, c.clipW) << c.hpgl;
    EXPECT_EQ(s.P2y, c.clipH) << c.hpgl;
    EXPECT_EQ(s.rasterOrientation, c.raster) << c.hpgl;
    EXPECT_EQ(s.PlotSizeGiven, c.given) << c.hpgl;
  }
}

TEST(Coordinates, PlotSizeReplacesThePageMaximaWhenAsked) {
  TInterpretOptions options;
  options.DrawSizeMode = 1;
  TDrawing d(options);
  TMemorySource src(std::string_view("PS4000,3000;PD;PA10,10;PA20,20;"));
  ASSERT_EQ(InterpretDrawing(d, src), 0);
  EXPECT_EQ(d.dl.PageExtents(1), (TExtents{-10, -10, 4030, 3030}));
  // Not for a drawing converted from PDF or EMF.
  TDrawing e(options);
  e.ConvertedFromPdfOrEmf = true;
  TMemorySource src2(std::string_view("PS4000,3000;PD;PA10,10;PA20,20;"));
  ASSERT_EQ(InterpretDrawing(e, src2), 0);
  EXPECT_EQ(e.dl.PageExtents(1), (TExtents{-10, -10, 40, 40}));
}

TEST(Coordinates, InputWindowClampsTheExtents) {
  TRun run("IW0,0,100,100;PD;PA50,50;PA500,500;");
  EXPECT_EQ(run.Records(), "28(0,0,100,100) 3 4(50,50) 4(500,500)");
  EXPECT_EQ(run->dl.PageExtents(1), (TExtents{30, 30, 120, 120}));
  // Given in any corner order, the window is sorted.
  TRun turned("IW100,100,0,0;PD;PA50,50;PA-500,500;");
  EXPECT_EQ(turned->coord.iw, (std::array<int32_t, 4>{0, 0, 100, 100}));
  EXPECT_EQ(turned->dl.PageExtents(1), (TExtents{-20, 30, 70, 120}));
}

TEST(Coordinates, PenWidthsRepeatOnEveryPage) {
  TRun run("PW0.5,3;PD;PA1,1;PG;PD;PA2,2;", true);
  const std::string page2 = PageRecords(run->dl, 2);
  std::size_t widths = 0;
  for (std::size_t p = 0; (p = page2.find(" 9(", p)) != std::string::npos; ++p) ++widths;
  EXPECT_EQ(widths, 256u);
  EXPECT_NE(page2.find("9(500,3)"), std::string::npos);
  EXPECT_NE(page2.find("9(350,0)"), std::string::npos);
  // PW without parameters turns the per-pen widths off again.
  TRun off("PW0.5,3;PW;PD;PA1,1;PG;PD;PA2,2;", true);
  EXPECT_EQ(PageRecords(off->dl, 2).find(" 9("), std::string::npos);
}

// Runs one handler on parameters from memory, on the start state with a
// plot rotation that RO would have set.
std::string RunRotated(int32_t ro, std::string_view params, void (*handler)(TDrawing&), TDrawing& d) {
  SetStartState(d);
  d.coord.RO = ro;
  TMemorySource src(params);
  HpglReaderOf(d).Start(&src);
  handler(d);
  d.dl.EmitOpcode(opEnd);
  return AllRecords(d.dl);
}

struct RotationCase {
  int32_t ro;
  double x, y;
};

TEST(Coordinates, PlotRotationTurnsPoints) {
  const RotationCase cases[] = {{0, 100, 20}, {90, -20, 100}, {180, -100, -20}, {270, 20, -100}};
  for (const RotationCase& c : cases) {
    TDrawing d;
    RunRotated(c.ro, "100,20;", CmdPA, d);
    EXPECT_EQ(d.coord.penX, c.x) << c.ro;
    EXPECT_EQ(d.coord.penY, c.y) << c.ro;
  }
  TDrawing d;
  RunRotated(90, "100,0;", CmdPA, d);
  EXPECT_EQ(d.coord.penX, 0);
  EXPECT_EQ(d.coord.penY, 100);
  // Relative moves turn too.
  TDrawing r;
  RunRotated(90, "10,0,10,0;", CmdPR, r);
  EXPECT_EQ(r.coord.penX, 0);
  EXPECT_EQ(r.coord.penY, 20);
  // The input window is turned with the plot.
  TDrawing w;
  EXPECT_EQ(RunRotated(90, "0,0,100,50;", CmdIW, w), "28(0,0,-50,100)");
  EXPECT_EQ(w.coord.iw, (std::array<int32_t, 4>{-50, 0, 0, 100}));
  // IR uses the height for x values while the plot is turned by 90.
  TDrawing ir;
  RunRotated(90, "0,0,100,100;", CmdIR, ir);
  EXPECT_EQ(ir.coord.P2x, 10760);
  EXPECT_EQ(ir.coord.P2y, 15120);
}

TEST(Coordinates, RotateAngleByPlotRotation) {
  struct Case {
    int32_t ro;
    double in, out;
  };
  const Case cases[] = {{0, 400, 400}, {90, 0, 90},     {90, 80, 170},    {90, 100, -170}, {90, 120, -150},
                        {270, 0, -90}, {180, -170, 10}, {270, -100, 170}, {180, 0, 180},   {90, 630, 0}};
  for (const Case& c : cases) {
    TDrawing d;
    d.coord.RO = c.ro;
    double a = c.in;
    RotateAngleByPlotRotation(d, a);
    EXPECT_DOUBLE_EQ(a, c.out) << c.ro << " " << c.in;
  }
}

TEST(Coordinates, ScaleFactorsAndAnisotropy) {
  TRun run("IP0,0,1000,500;SC0,100,0,100;");
  const TCoordinateState& c = run->coord;
  EXPECT_EQ(c.sx, 10);
  EXPECT_EQ(c.sy, 5);
  EXPECT_EQ(c.L, 10);
  EXPECT_EQ(c.fx, 1.0f);
  EXPECT_EQ(c.fy, 0.5f);
  // A later PS recomputes from the stored window with the type-0 rules.
  TRun iso("IP0,0,1000,1000;SC0,100,0,50,1;PS2000,1000;PA0,0;");
  // (The isotropic window kept y -25..25 for the user range 0..50.)
  EXPECT_EQ(iso->coord.sx, 20);
  EXPECT_EQ(iso->coord.sy, 20);
}

TEST(Coordinates, ExtremeScalingStaysFinite) {
  // Factors whose ratio leaves the single range must not break the
  // anisotropy factors (written as singles into circle and arc records).
  for (const std::string& hpgl :
       std::vector<std::string>{"SC1,0," + k255Nines + ",0;PA1,1;", "SC" + k255Nines + ",0,1,0;PA1,1;",
                                "SC0,1,0," + k255Nines + ";PA1,1;", "SC0,1e,0,1;PA1,1;"}) {
    TRun run(hpgl);
    EXPECT_TRUE(std::isfinite(run->coord.fx)) << hpgl;
    EXPECT_TRUE(std::isfinite(run->coord.fy)) << hpgl;
    EXPECT_EQ(run.Records().back(), ')') << hpgl;
  }
}

}  // namespace
}  // namespace kv
