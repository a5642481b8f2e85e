// The drawing of a Gerber image as HPGL/2: the exact texts of flashes,
// draws, arcs, regions, polarities, step and repeat, the stop at an
// aperture that cannot be flashed, and the bounds on counts from the file.
#include "importers/gerber/gerber_draw.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "gerber_test_support.h"

namespace {

struct TDrawn {
  int result = -1;
  bool reported = false;
  std::string text;
  int64_t notDrawn = 0;
};

TDrawn DrawText(const std::string& gerber) {
  TDrawn d;
  kvtest::TGerberRead r = kvtest::ReadGerber(gerber);
  EXPECT_TRUE(r.image) << r.message;
  if (!r.image) return d;
  kv::TGerberOutput out;
  d.result = kv::DrawGerberImage(*r.image, 1, out,
                                 [&](const kv::TGerberImage&, kv::TGerberOutput&) { d.reported = true; });
  d.text = out.Text();
  d.notDrawn = out.NotDrawn();
  return d;
}

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

const std::string kHead = "%FSLAX24Y24*%%MOIN*%";

struct TDrawCase {
  const char* name;
  std::string input;
  std::vector<std::string> parts;  // each must occur, in this order
  std::vector<std::string> absent = {};
};

class GerberDraw : public ::testing::TestWithParam<TDrawCase> {};

TEST_P(GerberDraw, WritesTheseTexts) {
  const TDrawCase& c = GetParam();
  const TDrawn d = DrawText(c.input);
  EXPECT_EQ(d.result, 1);
  EXPECT_TRUE(d.reported);
  std::size_t at = 0;
  for (const std::string& part : c.parts) {
    const std::size_t found = d.text.find(part, at);
    ASSERT_NE(found, std::string::npos) << part << "\nin " << d.text;
    at = found + part.size();
  }
  for (const std::string& part : c.absent) EXPECT_EQ(d.text.find(part), std::string::npos) << part;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GerberDraw,
    ::testing::Values(
        TDrawCase{"CircleFlash",
                  kHead + "%ADD10C,0.01*%D10*X10000Y10000D03*M02*",
                  {"SP0;PA1010.92,1021.08PD;RA1021.08,1010.92PU;SP1;",
                   "PA1021.08,1016PM0;PD;AA1016,1016,360;PM2FP;PU;"}},
        TDrawCase{"FirstDrawWithACircle",
                  kHead + "%ADD10C,0.01*%D10*X0Y0D02*X10000Y0D01*M02*",
                  {"SP1;PW0.25,1;LA1,4,2,4;PA0,0PD;PA1016,0"}},
        TDrawCase{"DiagonalRectangleIsASixCornerPolygon",
                  kHead + "%ADD10R,0.02X0.04*%D10*X0Y0D02*X10000Y10000D01*M02*",
                  {"PW0.51,1;LA1,4,2,4;PA-10.16,-20.32PM0PD;PA-10.16,20.32PA1005.84,1036.32PA1026.16,1036.32"
                   "PA1026.16,995.68PA10.16,-20.32PM2FP;"}},
        TDrawCase{"RectangleDrawnBackwardsTurnsItsCorners",
                  kHead + "%ADD10R,0.02X0.04*%D10*X10000Y10000D02*X0Y0D01*M02*",
                  {"PA1026.16,1036.32PM0PD;PA1026.16,995.68PA10.16,-20.32"}},
        TDrawCase{"FullCircleClockwise",
                  kHead + "%ADD10C,0.01*%D10*G75*X10000Y0D02*G02X10000Y0I-10000J0D01*M02*",
                  {"LA1,4,2,4;PA1016,0PD;AA0,0,-360;"}},
        TDrawCase{"FullCircleCounterClockwise",
                  kHead + "%ADD10C,0.01*%D10*G75*X10000Y0D02*G03X10000Y0I-10000J0D01*M02*",
                  {"PA1016,0PD;AA0,0,360;"}},
        TDrawCase{"QuarterArcCounterClockwise",
                  kHead + "%ADD10C,0.01*%D10*G75*X10000Y0D02*G03X0Y10000I-10000J0D01*M02*",
                  {"PA1016,0PD;AA0,0,90;"}},
        TDrawCase{"NegativeImage",
                  kHead + "%IPNEG*%%ADD10C,0.01*%D10*X10000Y10000D03*M02*",
                  {"SP1;PA1010.92,1021.08PD;RA1021.08,1010.92PU;SP0;PA1021.08,1016PM0;"},
                  {"SP1;PA1021.08"}},
        // A clear layer draws in pen 0; the macro's clear circle is a hole
        // in the same polygon, not a circle painted in pen 1 (which would
        // clear what lies under the flash). A donut is two circles, as a
        // circle aperture with a hole.
        TDrawCase{"ClearLayerAndItsClearPrimitive",
                  kHead + "%AMDONUT*1,1,0.04,0,0*1,0,0.02,0,0*%%ADD10DONUT*%%LPC*%D10*X10000Y10000D03*M02*",
                  {"PU;SP1;SP0;PA1036.32,1016PM0;PD;AA1016,1016,360;",
                   "PU;PM1;PA1026.16,1016PD;AA1016,1016,360;PU;PM2FP;"},
                  {"SP1;PA1026"}},
        TDrawCase{
            "StepAndRepeatThreeTimesHalfAnInchApart",
            kHead + "%SRX3Y1I0.5J0*%%ADD10C,0.01*%D10*X0Y0D03*M02*",
            {"PA5.08,0PM0;PD;AA0,0,360;", "PA513.08,0PM0;PD;AA508,0,360;", "PA1021.08,0PM0;PD;AA1016,0,360;"},
            {"AA1524,0"}},
        TDrawCase{
            "PolygonFlashWithARoundHole",
            kHead + "%ADD10P,0.04X4X0X0.01*%D10*X0Y0D03*M02*",
            {"PA20.32,0PM0;PD;PA0,20.32PA-20.32,0PA0,-20.32PA20.32,0PU;PM1;PA5.08,0PD;AA0,0,360;PU;PM2FP;"}},
        // A mirror moves a flash with the lines, not only its shape.
        TDrawCase{"MirroredFlashLandsWhereTheMirroredLineEnds",
                  kHead + "%MIA1*%%ADD10C,0.01*%D10*X0Y0D02*X10000Y0D01*X10000Y0D03*M02*",
                  {"PA0,0PD;PA-1016,0", "PA-1021.08,0PM0;PD;AA-1016,0,360;"}},
        // An offset of the net state moves an arc as it moves its ends.
        TDrawCase{"OffsetArc",
                  kHead + "%OFA1B0*%%ADD10C,0.01*%D10*G75*X10000Y0D02*G03X0Y10000I-10000J0D01*M02*",
                  {"PA2032,0PD;AA1016,0,90;"}},
        TDrawCase{"OvalFlashWiderThanHigh",
                  kHead + "%ADD10O,0.04X0.02*%D10*X0Y0D03*M02*",
                  {"PA-10.16,10.16PM0;PD;AA-10.16,0,180;PA10.16,-10.16AA10.16,0,180;PM2FP;PU;"}}),
    [](const ::testing::TestParamInfo<TDrawCase>& i) { return std::string(i.param.name); });

TEST(GerberDrawCounts, SameWidthWritesOnePw) {
  const TDrawn d = DrawText(kHead + "%ADD10C,0.01*%D10*X0Y0D02*X10000Y0D01*X20000Y0D01*M02*");
  EXPECT_EQ(Count(d.text, "PW"), 1u) << d.text;
}

TEST(GerberDrawCounts, RegionInsideTwoByThreeStepAndRepeatIsDrawnSixTimes) {
  const TDrawn d = DrawText(kHead +
                            "%SRX2Y3I1J1*%%ADD10C,0.01*%D10*G36*X0Y0D02*G01X10000Y0D01*X10000Y10000D01*"
                            "X0Y0D01*G37*M02*");
  EXPECT_EQ(d.result, 1);
  EXPECT_EQ(Count(d.text, "PM0PD;"), 6u) << d.text;
  EXPECT_EQ(Count(d.text, "PM2FP;"), 6u);
  // The last copy starts at (1, 2) inches.
  EXPECT_NE(d.text.find("PA1016,2032PM0PD;PA2032,2032PA2032,3048PA1016,2032PM2FP;"), std::string::npos);
}

// An aperture of a one-letter name no macro has is an undefined macro, as
// a longer name is: its flash draws nothing and the drawing goes on (the
// import names the macro).
TEST(GerberDrawStops, AFlashOfAnUndefinedOneLetterMacroDrawsNothingAndTheRestIsDrawn) {
  const TDrawn d =
      DrawText(kHead + "%ADD10C,0.01*%%ADD11Z,0.01*%D10*X0Y0D03*D11*X10000Y0D03*D10*X20000Y0D03*M02*");
  EXPECT_EQ(d.result, 1);
  EXPECT_NE(d.text.find("PA5.08,0PM0;PD;AA0,0,360;PM2FP;PU;"), std::string::npos) << d.text;
  EXPECT_EQ(d.text.find("AA1016,0"), std::string::npos);
  EXPECT_NE(d.text.find("AA2032,0"), std::string::npos);
}

// Counts and numbers from the file cannot make the drawing run for days or
// write numbers the plot cannot hold: such elements are counted instead.
TEST(GerberDrawBounds, HugeCountsAndNumbersAreCountedNotDrawn) {
  struct Case {
    const char* name;
    std::string input;
    int64_t notDrawn;
    const char* drawn;  // still written
  };
  const std::vector<Case> cases = {
      {"StepAndRepeat", kHead + "%SRX100000Y100000I0.1J0.1*%%ADD10C,0.01*%D10*X0Y0D03*M02*",
       int64_t(100000) * 100000 - kv::kGerberCopyLimit, "AA0,0,360;"},
      {"PolygonVertices", kHead + "%ADD10P,0.1X1000000000*%%ADD11C,0.01*%D10*X0Y0D03*D11*X10000Y0D03*M02*", 1,
       "AA1016,0,360;"},
      {"MoireRings",
       kHead + "%AMMOIRE*6,0,0,1,0.01,0.01,1000000000,0.01,1,0*%%ADD10MOIRE*%%ADD11C,0.01*%D10*X0Y0D03*D11*"
               "X10000Y0D03*M02*",
       1, "AA1016,0,360;"},
      // The far flash and the background that its bounds reach.
      {"FarCoordinate", kHead + "%ADD10C,0.01*%D10*X999999999999Y0D03*X10000Y0D03*M02*", 2,
       "SP1;PA1021.08,0PM0;PD;AA1016,0,360;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TDrawn d = DrawText(c.input);
    EXPECT_EQ(d.result, 1);
    EXPECT_EQ(d.notDrawn, c.notDrawn);
    EXPECT_NE(d.text.find(c.drawn), std::string::npos) << d.text.substr(0, 400);
    EXPECT_EQ(d.text.find("nan"), std::string::npos);
    EXPECT_EQ(d.text.find("inf"), std::string::npos);
    EXPECT_LT(d.text.size(), std::size_t(1) << 20);
  }
}

TEST(GerberDrawOutput, FileGetsTheSameBytesAsMemory) {
  kvtest::TGerberRead r =
      kvtest::ReadGerber(kHead + "%SRX100Y100I0.1J0.1*%%ADD10R,0.01X0.02*%D10*X0Y0D03*M02*");
  ASSERT_TRUE(r.image);
  kv::TGerberOutput memory;
  ASSERT_EQ(kv::DrawGerberImage(*r.image, 1, memory, {}), 1);
  FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  kv::TGerberOutput file(fileno(f));
  ASSERT_EQ(kv::DrawGerberImage(*r.image, 1, file, {}), 1);
  EXPECT_EQ(file.Flush(), 0);
  std::rewind(f);
  std::string back;
  char chunk[65536];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) back.append(chunk, n);
  std::fclose(f);
  EXPECT_GT(back.size(), std::size_t(1) << 18);  // more than one buffer
  EXPECT_EQ(back, memory.Text());
}

TEST(GerberDrawOutput, IntegerModeRoundsCoordinates) {
  kvtest::TGerberRead r = kvtest::ReadGerber(kHead + "%ADD10C,0.01*%D10*X10000Y10000D03*M02*");
  ASSERT_TRUE(r.image);
  kv::TGerberOutput out;
  out.decimal = false;
  ASSERT_EQ(kv::DrawGerberImage(*r.image, 1, out, {}), 1);
  EXPECT_NE(out.Text().find("SP1;PA1021,1016PM0;PD;AA1016,1016,360;PM2FP;PU;"), std::string::npos)
      << out.Text();
}

TEST(GerberTransformStack, PopRestoresAndAnEmptyStackKeepsTheTransform) {
  kv::TGerberOutput out;
  out.transform.Translate(1, 2);
  out.Push();
  out.transform.Scale(3, 3);
  out.Pop();
  out.Pop();  // empty: nothing happens
  double x, y;
  out.transform.Map(0, 0, x, y);
  EXPECT_EQ(x, 1);
  EXPECT_EQ(y, 2);
  EXPECT_TRUE(out.StackEmpty());
}

}  // namespace

namespace {

// A drill image of rout nets (states 9 to 12) after a first hit at the
// origin, built by hand as the drill reader makes it.
std::string DrawRout(std::initializer_list<kv::TGerberNet> nets, int* result = nullptr) {
  auto image = kv::NewGerberImage("Excellon Drill File");
  image->kind = 1;
  auto tool = std::make_unique<kv::TGerberAperture>();
  tool->type = kv::gatCircle;
  tool->p[0] = 0.01;
  image->apertures[1] = std::move(tool);
  for (kv::TGerberNet n : nets) {
    n.aperture = 1;
    image->nets.push_back(n);
  }
  kv::TGerberOutput out;
  const int r = kv::DrawGerberImage(*image, 1, out, {});
  if (result) *result = r;
  return out.Text();
}

kv::TGerberNet Rout(int32_t state, double x, double y, double i = 0, double j = 0) {
  kv::TGerberNet n;
  n.state = state;
  n.stopX = x;
  n.stopY = y;
  n.startX = i;
  n.startY = j;
  return n;
}

TEST(GerberDrawDrill, RoutMovesLinesAndArcsFromThePreviousPoint) {
  struct Case {
    const char* name;
    std::initializer_list<kv::TGerberNet> nets;
    const char* text;
  };
  const Case cases[] = {
      // Rout lines and arcs are as wide as the tool (0.01 in), round-ended.
      {"MoveThenLine", {Rout(9, 1, 0), Rout(10, 1, 1)}, "PA1016,0PW0.25,1;LA1,4,2,4;PA1016,0PD;PA1016,1016"},
      // A line after a hole starts at the hole's centre.
      {"HoleThenLine", {Rout(2, 1, 0), Rout(10, 2, 0)}, "PA1016,0PD;PA2032,0"},
      // From (1, 0) around the origin to (0, 1): a quarter one way, three
      // quarters the other.
      {"CounterClockwise",
       {Rout(9, 1, 0), Rout(12, 0, 1, -1, 0)},
       "PA1016,0PW0.25,1;LA1,4,2,4;PA1016,0PD;AA0,0,90;"},
      {"Clockwise",
       {Rout(9, 1, 0), Rout(11, 0, 1, -1, 0)},
       "PA1016,0PW0.25,1;LA1,4,2,4;PA1016,0PD;AA0,0,-270;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int result = -1;
    const std::string text = DrawRout(c.nets, &result);
    EXPECT_EQ(result, 1);
    EXPECT_NE(text.find(c.text), std::string::npos) << text;
  }
  int result = -1;
  const std::string text = DrawRout({Rout(9, 1, 0), Rout(13, 2, 0), Rout(10, 3, 0)}, &result);
  EXPECT_EQ(result, 0);  // a state the drawing does not know stops it
  EXPECT_NE(text.find("PA1016,0"), std::string::npos);
  EXPECT_EQ(text.find("PA3048,0"), std::string::npos);
}

}  // namespace

// Macros whose primitives are all dark areas fill as one polygon. A
// rounded rectangle (an outline, a circle on each corner and a line of the
// circles' width along each edge) is the outline grown by the radius: four
// edges and four arcs written as arcs; other such macros are one polygon of
// their united pieces. A hairline keeps the pieces.
const std::string kRoundRect =
    "%AMRR*4,1,4,$2,$3,$4,$5,$6,$7,$8,$9,$2,$3,0*1,1,$1+$1,$2,$3*1,1,$1+$1,$4,$5*1,1,$1+$1,$6,$7*"
    "1,1,$1+$1,$8,$9*20,1,$1+$1,$2,$3,$4,$5,0*20,1,$1+$1,$4,$5,$6,$7,0*20,1,$1+$1,$6,$7,$8,$9,0*"
    "20,1,$1+$1,$8,$9,$2,$3,0*%";

TEST(GerberDrawMacroShapes, RoundedRectangleIsOneOutlineWithArcs) {
  const TDrawn d = DrawText(kHead + kRoundRect +
                            "%ADD10RR,0.01X-0.02X-0.01X0.02X-0.01X0.02X0.01X-0.02X0.01*%D10*X0Y0D03*M02*");
  EXPECT_NE(d.text.find("PA-30.48,-10.16PM0;PD;AA-20.32,-10.16,90;PA20.32,-20.32AA20.32,-10.16,90;"
                        "PA30.48,10.16AA20.32,10.16,90;PA-20.32,20.32AA-20.32,10.16,90;PM2FP;PU;"),
            std::string::npos)
      << d.text;
  EXPECT_EQ(Count(d.text, "PM0"), 1u);
  EXPECT_EQ(Count(d.text, "PW"), 0u);

  // Mirrored, the corners turn the other way on the plot: the arcs too.
  const TDrawn m = DrawText(kHead + "%MIA1*%" + kRoundRect +
                            "%ADD10RR,0.01X-0.02X-0.01X0.02X-0.01X0.02X0.01X-0.02X0.01*%D10*X0Y0D03*M02*");
  EXPECT_NE(m.text.find("PA30.48,-10.16PM0;PD;AA20.32,-10.16,-90;PA-20.32,-20.32AA-20.32,-10.16,-90;"),
            std::string::npos)
      << m.text;
}

TEST(GerberDrawMacroShapes, DarkAreasFillAsOnePolygon) {
  struct Case {
    const char* name;
    std::string macro;  // the macro MM, flashed once at the origin
    std::size_t arcs;   // "AA" written
    std::size_t polygons;
    bool pen;  // a line drawn with a pen width
  };
  const std::string corners = "-0.02,-0.01,0.02,-0.01,0.02,0.01,-0.02,0.01,-0.02,-0.01,0*";
  const std::string circles =
      "1,1,0.02,-0.02,-0.01*1,1,0.02,0.02,-0.01*1,1,0.02,0.02,0.01*1,1,0.02,-0.02,0.01*";
  const std::string lines =
      "20,1,0.02,-0.02,-0.01,0.02,-0.01,0*20,1,0.02,0.02,0.01,0.02,-0.01,0*"
      "20,1,0.02,0.02,0.01,-0.02,0.01,0*20,1,0.02,-0.02,0.01,-0.02,-0.01,0*";
  const std::vector<Case> cases = {
      {"PiecesInAnyOrder", "%AMMM*" + lines + circles + "4,1,4," + corners + "%", 4, 1, false},
      {"CircleOffItsCorner",
       "%AMMM*4,1,4," + corners +
           "1,1,0.02,-0.02,-0.01*1,1,0.02,0.02,-0.01*1,1,0.02,0.02,0.01*"
           "1,1,0.02,-0.01,0.01*" +
           lines + "%",
       0, 1, false},
      {"LinesNarrowerThanTheCircles",
       "%AMMM*4,1,4," + corners + circles +
           "20,1,0.01,-0.02,-0.01,0.02,-0.01,0*20,1,0.02,0.02,0.01,0.02,-0.01,0*"
           "20,1,0.02,0.02,0.01,-0.02,0.01,0*20,1,0.02,-0.02,0.01,-0.02,-0.01,0*%",
       0, 1, false},
      // Two circles and the rectangle between them (an oval pad).
      {"OvalOfCirclesAndARectangle", "%AMMM*1,1,0.02,-0.01,0*1,1,0.02,0.01,0*21,1,0.02,0.02,0,0,0*%", 0, 1,
       false},
      {"HairlineKeepsThePieces", "%AMMM*4,1,4," + corners + "20,1,0,-0.02,0,0.02,0,0*%", 0, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TDrawn d = DrawText(kHead + c.macro + "%ADD10MM*%D10*X0Y0D03*M02*");
    EXPECT_EQ(d.result, 1);
    EXPECT_EQ(Count(d.text, "AA"), c.arcs) << d.text;
    EXPECT_EQ(Count(d.text, "PM0"), c.polygons) << d.text;
    EXPECT_EQ(Count(d.text, "PM2FP;"), c.polygons);
    EXPECT_EQ(Count(d.text, "PW") > 0, c.pen);
  }
}

namespace {

// A macro of n small circles on a diagonal, each apart from the others.
std::string DiagonalMacro(const char* name, int n) {
  std::string m = std::string("%AM") + name + "*";
  for (int i = 0; i < n; ++i) m += "1,1,0.0002," + std::to_string(i) + "," + std::to_string(i) + "*\n";
  return m + "%";
}

}  // namespace

// A macro of thousands of primitives is joined in one pass: every primitive
// keeps its ring, and a clear primitive after them still cuts only what
// came before it.
TEST(GerberDrawMacroShapes, ManyPrimitivesAreJoinedWhole) {
  const int n = 20000;
  const TDrawn d = DrawText(kHead + DiagonalMacro("HUGE", n) + "%ADD10HUGE*%D10*X0Y0D03*M02*");
  EXPECT_EQ(d.result, 1);
  EXPECT_EQ(d.notDrawn, 0);
  EXPECT_EQ(Count(d.text, "PM0;"), 1u);
  EXPECT_EQ(Count(d.text, "PM1;"), std::size_t(n - 1));
  // Dark, clear, dark: the clear disc cuts the first square, the last
  // square is whole over it.
  const TDrawn cut = DrawText(kHead +
                              "%AMCUT*21,1,0.1,0.1,0,0,0*1,0,0.05,0,0*21,1,0.02,0.02,0,0,0*"
                              "21,1,0.1,0.1,0.3,0,0*%%ADD10CUT*%D10*X0Y0D03*M02*");
  EXPECT_EQ(Count(cut.text, "PM0;"), 1u) << cut.text;
  // The outer square, its hole and the small square in it, the far square.
  EXPECT_EQ(Count(cut.text, "PM1;"), 3u) << cut.text;
}

// The flashes of macros are charged by their primitives: past the bound a
// flash is counted as not drawn, before any of its work.
TEST(GerberDrawBounds, MacroFlashesAreChargedByTheirPrimitives) {
  std::string flashes;
  for (int i = 0; i < 50; ++i) flashes += "X" + std::to_string(i * 10000) + "Y0D03*";
  kvtest::TGerberRead r =
      kvtest::ReadGerber(kHead + DiagonalMacro("M", 100) + "%ADD10M*%D10*" + flashes + "M02*");
  ASSERT_TRUE(r.image);
  kv::TGerberOutput out;
  out.macroWorkLimit = 1000;  // ten flashes of 100 primitives
  EXPECT_EQ(kv::DrawGerberImage(*r.image, 1, out, {}), 1);
  EXPECT_EQ(out.NotDrawn(), 40);
  EXPECT_EQ(Count(out.Text(), "PM0;"), 10u);
  EXPECT_GT(kv::GerberMacroWorkLimit(400000), uint64_t(20000) * 100);
}

// A macro may have a one-letter name other than C, R, O and P: the
// aperture flashes it, as it flashes the same macro by a longer name.
TEST(GerberDrawMacroShapes, OneLetterMacroNamesSelectTheirMacro) {
  const std::string body = "*1,1,1,0,0*%";
  const TDrawn x = DrawText(kHead + "%AMX" + body + "%ADD10X,1*%D10*X0Y0D03*M02*");
  const TDrawn box = DrawText(kHead + "%AMBOX" + body + "%ADD10BOX,1*%D10*X0Y0D03*M02*");
  EXPECT_EQ(x.result, 1);
  EXPECT_EQ(x.text, box.text);
  EXPECT_NE(x.text.find("PM2FP;"), std::string::npos) << x.text;
  // The standard letters keep their meaning even when a macro has the name.
  const TDrawn c = DrawText(kHead + "%AMC*1,1,5,0,0*%%ADD10C,0.01*%D10*X0Y0D03*M02*");
  EXPECT_NE(c.text.find("PA5.08,0PM0;PD;AA0,0,360;PM2FP;PU;"), std::string::npos) << c.text;
  // A letter no macro has is an undefined macro: its flash draws nothing.
  const TDrawn none = DrawText(kHead + "%ADD10Z,1*%D10*X0Y0D03*M02*");
  EXPECT_EQ(none.result, 1);
  EXPECT_EQ(none.text.find("PM2FP;"), std::string::npos) << none.text;
}

namespace {

// The sweep of the first "AA" about (cx, cy) in the text, or NAN.
double SweepAbout(const std::string& text, const std::string& centre) {
  const std::size_t at = text.find("AA" + centre + ",");
  if (at == std::string::npos) return NAN;
  return std::atof(text.c_str() + at + 3 + centre.size());
}

}  // namespace

// Single-quadrant arcs (G74) of every sweep up to a quarter turn, astride
// each axis and within a quadrant, both senses: the centre is the one that
// lies as far from both ends and turns at most 90 degrees the commanded
// way, so each is drawn about its own centre with its own sweep, never a
// full circle. The same arcs in multi-quadrant mode (G75) with signed
// offsets agree.
TEST(GerberDrawArcs, SingleQuadrantArcsTakeTheirOwnCentre) {
  constexpr double kCx = 2, kCy = 2, kR = 1;  // inches
  auto coord = [](double v) { return std::to_string(std::lround(v * 10000)); };
  for (const double sweep : {5.0, 30.0, 45.0, 60.0, 89.0, 90.0}) {
    for (const double from : {-sweep / 2, 90 - sweep / 2, 180 - sweep / 2, 270 - sweep / 2, 10.0, 100.0}) {
      for (const bool clockwise : {false, true}) {
        for (const bool single : {true, false}) {
          const double a1 = from * M_PI / 180, a2 = (clockwise ? from - sweep : from + sweep) * M_PI / 180;
          const double sx = kCx + kR * std::cos(a1), sy = kCy + kR * std::sin(a1);
          const double ex = kCx + kR * std::cos(a2), ey = kCy + kR * std::sin(a2);
          const double i = single ? std::fabs(kCx - sx) : kCx - sx,
                       j = single ? std::fabs(kCy - sy) : kCy - sy;
          const std::string gerber = kHead + "%ADD10C,0.01*%D10*" + (single ? "G74*" : "G75*") + "X" +
                                     coord(sx) + "Y" + coord(sy) + "D02*" + (clockwise ? "G02" : "G03") +
                                     "X" + coord(ex) + "Y" + coord(ey) + "I" + coord(i) + "J" + coord(j) +
                                     "D01*M02*";
          SCOPED_TRACE(gerber);
          const TDrawn d = DrawText(gerber);
          const double drawn = SweepAbout(d.text, "2032,2032");
          ASSERT_FALSE(std::isnan(drawn)) << d.text;
          EXPECT_NEAR(drawn, clockwise ? -sweep : sweep, 0.02) << d.text;
        }
      }
    }
  }
}

// In multi-quadrant mode only ends that are one point make a full circle:
// ends 0.000175 mm apart on a 1 mm radius are an arc of 0.01 degree.
TEST(GerberDrawArcs, EndsAHairApartAreAShortArcNotACircle) {
  const std::string head = "%FSLAX36Y36*%%MOMM*%%ADD10C,0.1*%D10*G75*";
  for (const bool clockwise : {false, true}) {
    const std::string end = clockwise ? "Y-175" : "Y175";
    const TDrawn d = DrawText(head + "X1000000Y0D02*" + (clockwise ? "G02" : "G03") + "X1000000" + end +
                              "I-1000000J0D01*M02*");
    const double drawn = SweepAbout(d.text, "0,0");
    ASSERT_FALSE(std::isnan(drawn)) << d.text;
    EXPECT_NEAR(drawn, clockwise ? -0.01003 : 0.01003, 0.0005) << d.text;
  }
  // The same ends given as one point: the full turn.
  const TDrawn full = DrawText(head + "X1000000Y0D02*G03X1000000Y0I-1000000J0D01*M02*");
  EXPECT_NEAR(SweepAbout(full.text, "0,0"), 360, 1e-9) << full.text;
}
