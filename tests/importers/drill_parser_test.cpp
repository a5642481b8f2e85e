// The Excellon drill reader: units and zero handling, tools, coordinates,
// repeats, rout modes and the end codes, each checked on the image dump.
#include "importers/gerber/drill_parser.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "gerber_test_support.h"

namespace {

using kvtest::HasLine;
using kvtest::LinesStartingWith;
using kvtest::TDumpCase;

// Everything one read leaves behind. When image is null, dump stays empty, so a test must assert
// image before it trusts the dump.
struct TDrillRead {
  std::unique_ptr<kv::TGerberImage> image;
  kv::TGerberReadContext ctx;
  std::string message;
  std::string dump;
};

TDrillRead ReadDrill(std::string_view text) {
  TDrillRead r;
  // The span is a view of the caller's bytes without a copy, so text has to stay alive until the
  // parse is done. The callers pass literals or case data that outlive the call.
  kv::TGerberBuffer buffer(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()), "mem.drl");
  r.image = kv::ParseDrillFile(buffer, r.ctx, r.message);
  if (r.image) r.dump = kv::DumpGerberImage(*r.image);
  return r;
}

// One fixture serves three suites below. A case gives its name, the drill text, the dump lines
// that must appear and, where listed, those that must not.
class DrillDump : public ::testing::TestWithParam<TDumpCase> {};

TEST_P(DrillDump, HoldsTheExpectedLines) {
  const TDumpCase& c = GetParam();
  const auto r = ReadDrill(c.input);
  // This has to stop the test. With no image the dump is empty, and the checks for absent lines
  // would then pass without proving anything.
  ASSERT_TRUE(r.image);
  // The texts are often just the start of a dump line: "net 1 linear flash D12" leaves out the
  // layer, state and coordinates that follow it.
  for (const std::string& line : c.lines)
    EXPECT_TRUE(HasLine(r.dump, line)) << line << "\n--- dump:\n" << r.dump;
  for (const std::string& line : c.absent)
    EXPECT_FALSE(HasLine(r.dump, line)) << line << "\n--- dump:\n" << r.dump;
}

// With LZ the whole digits are counted from the left, so X015 is 01.5 inch; with TZ the decimals
// are counted from the right, so X1500 is 0.1500. Metric values are then divided by 25.4: 1500 is
// 1.5 mm or 0.0590551 inch under TZ with three decimals, but 150 mm or 5.9055 inch under LZ. The
// box is the hole's centre plus and minus half the tool: 1.5 - 0.0175 = 1.4825.
INSTANTIATE_TEST_SUITE_P(
    UnitsAndZeros, DrillDump,
    ::testing::Values(
        TDumpCase{"InchTrailingZerosOmitted",
                  "M48\nINCH,LZ\nT1C0.035\n%\nT1\nX015Y025\nM30\n",
                  {"image drill", "aperture D1 CIRCLE in 0.035",
                   "net 1 linear flash D1 L0 S0 1.5,2.5 1.5,2.5 box 1.4825,2.4825 1.5175,2.5175",
                   "tool T1 0.035 inch used 1", "drill M30=1 M48=1"}},
        TDumpCase{"InchLeadingZerosOmitted",
                  "M48\nINCH,TZ\nT1C0.035\n%\nT1\nX1500Y2500\nM30\n",
                  {"net 1 linear flash D1 L0 S0 0.15,0.25"}},
        // Millimetres are stored in inches; the drill list keeps mm.
        TDumpCase{"MetricLeadingZerosOmitted",
                  "M48\nMETRIC,TZ,000.000\nT1C0.8\n%\nT1\nX1500Y2500\nM30\n",
                  {"net 1 linear flash D1 L0 S0 0.05905511811,0.09842519685", "tool T1 0.8 mm used 1",
                   "aperture D1 CIRCLE in 0.0314960629"}},
        TDumpCase{"MetricTrailingZerosOmitted",
                  "M48\nMETRIC,LZ\nT1C0.8\n%\nT1\nX1500Y2500\nM30\n",
                  {"net 1 linear flash D1 L0 S0 5.905511811,9.842519685"}},
        TDumpCase{"MetricFourTwoFormat",
                  "M48\nMETRIC,000.00\nT1C0.8\n%\nT1\nX12345\nM30\n",
                  {"net 1 linear flash D1 L0 S0 4.86023622,0"}},
        // M95 with unspecified zeros reads leading zeros omitted.
        TDumpCase{"NoHeaderUnitsAtAll", "T1C0.02\nM95\nX10000Y20000\n", {"net 1 linear flash D1 L0 S0 1,2"}},
        TDumpCase{"CommaReadAsPoint",
                  "T1C0,02\nX1,5Y-0,25\n",
                  {"aperture D1 CIRCLE in 0.02", "net 1 linear flash D1 L0 S0 1.5,-0.25"}},
        // Incremental coordinates from ICI,ON add to the position.
        TDumpCase{"IncrementalCoordinates",
                  "M48\nICI,ON\nT1C0.01\n%\nT1\nX1.0Y1.0\nX1.0\nY0.5\n",
                  {"net 2 linear flash D1 L0 S0 2,1", "net 3 linear flash D1 L0 S0 2,1.5"}}));

// Tool numbers are cut to two digits, so T0101 is tool 1 and T123 is tool 12, while 99 is out of
// range and falls back to 1. A diameter of 5 taken as mils gives 5 / 1000 = 0.005 inch. The
// default of 0.03149606 inch is 0.8 mm. M71 divides both the 0.5 diameter and the later
// coordinates by 25.4. In the parameter case, C is still found behind F, S, H, B and Z.
INSTANTIATE_TEST_SUITE_P(
    Tools, DrillDump,
    ::testing::Values(
        TDumpCase{"MoreThanTwoDigitsAreScaled",
                  "T0101C0.5\nT123C0.25\nX1.0Y1.0\n",
                  {"aperture D1 CIRCLE in 0.5", "aperture D12 CIRCLE in 0.25", "net 1 linear flash D12"}},
        TDumpCase{"OutOfRangeBecomesToolOne",
                  "T99C1.0\nX1.0Y1.0\n",
                  {"aperture D1 CIRCLE in 1$", "tool T1 1 inch used 1"}},
        // 4 or more without METRIC is read as mils.
        TDumpCase{"LargeDiameterIsMils", "M48\nT1C5\n%\nT1\nX1.0Y1.0\n", {"aperture D1 CIRCLE in 0.005"}},
        // A second definition of a defined tool changes nothing.
        TDumpCase{"RedefinitionKeepsTheFirst",
                  "T1C0.5\nT1C0.7\nX1.0Y1.0\n",
                  {"aperture D1 CIRCLE in 0.5$", "tool T1 0.5 inch used 1"}},
        TDumpCase{"DefaultDiameter",
                  "T3\nX1.0Y1.0\n",
                  {"aperture D3 CIRCLE in 0.03149606299", "tool T3 0.03149606299 inch used 1"}},
        TDumpCase{"SkippedParametersAndStopSwitch",
                  "TCST ON\nT2F200S65H1000B3Z-2C0.04\nTX junk\nX1.0Y1.0\n",
                  {"aperture D2 CIRCLE in 0.04", "net 1 linear flash D2"},
                  {"aperture D1 "}},
        // M71 with no unit takes every defined tool as millimetres.
        TDumpCase{"M71ConvertsTools",
                  "T1C0.5\nM71\nX1.0Y1.0\n",
                  {"aperture D1 CIRCLE in 0.01968503937", "tool T1 0.5 MM used 1",
                   "net 1 linear flash D1 L0 S0 0.03937007874,0.03937007874"}}));

INSTANTIATE_TEST_SUITE_P(
    Motion, DrillDump,
    ::testing::Values(
        TDumpCase{"DrillsWithoutGCodesAndAfterG90",
                  "T1C0.01\nX1.0Y1.0\nG05\nG90\nX2.0Y2.0\n",
                  {"net 1 linear flash D1", "net 2 linear flash D1 L0 S0 2,2", "drill G05=1 G90=1"}},
        TDumpCase{"RepeatSteps",
                  "T1C0.01\nX1.0Y1.0\nR03X0.1\n",
                  {"net 2 linear flash D1 L0 S0 1.1,1", "net 3 linear flash D1 L0 S0 1.2,1",
                   "net 4 linear flash D1 L0 S0 1.3,1", "drill R=1", "tool T1 0.01 inch used 4"},
                  {"net 5 "}},
        // G00 cuts nothing but moves the tool: the next rout line starts
        // there.
        TDumpCase{"RoutLinesAndMoves",
                  "T1C0.01\nX1.0Y1.0\nG01\nX2.0Y1.0\nG00\nX3.0Y3.0\n",
                  {"net 2 linear line D1 L0 S0 2,1", "net 3 linear move D1 L0 S0 3,3 3,3"},
                  {"net 3 linear line"}},
        TDumpCase{"G01AfterT0Moves", "T1C0.01\nT0\nG01X1.0Y1.0\n", {"net 1 linear move D1 L0 S0 1,1"}},
        TDumpCase{"ArcWithCentreOffsets",
                  "T1C0.01\nX1.0Y0.0\nG03\nX0.0Y1.0I-1.0J0.0\n",
                  {"net 2 linear ccw-arc D1 L0 S0 -1,0 0,1",
                   "image drill polarity pos bounds -1.005,-1.005 1.005,1.005"}},
        TDumpCase{"G93SetsTheOrigin",
                  "T1C0.01\nG93X1.0Y1.0\nX3.0Y3.0\n",
                  {"net 1 linear flash D1 L0 S0 3,3 2,2", "drill G93=1"}},
        TDumpCase{"M00GoesOnM30Ends",
                  "T1C0.01\nX1.0Y1.0\nM00 stop\nX2.0Y2.0\nM30\nX3.0Y3.0\n",
                  {"net 2 linear flash D1 L0 S0 2,2", "drill M00=1 M30=1"},
                  {"net 3 "}},
        TDumpCase{"G85CutsASlotFromTheHoleBefore",
                  "T1C0.01\nX1.0Y1.0G85X2.0Y1.0\nX3.0Y3.0\n",
                  {"net 1 linear flash D1 L0 S0 1,1", "net 2 linear line D1 L0 S0 2,1",
                   "net 3 linear flash D1 L0 S0 3,3"}},
        TDumpCase{"UnknownCodesAreCounted",
                  "G87X1.0\nM99\nT1C0.01\nX1.0Y1.0\n",
                  {"drill G?=1 M?=1", "net 1 linear flash D1 L0 S0 1,1"},
                  {"net 2 "}}));

TEST(DrillParser, ToolWithoutDiameterIsCounted) {
  const auto r = ReadDrill("T03\nX1.0Y1.0\nT3\nX2.0Y2.0\n");
  ASSERT_TRUE(r.image);
  // T03 and T3 name the same tool. The first use gives it the default diameter, so the second
  // finds it defined and is not counted again.
  EXPECT_EQ(r.ctx.undefinedTools, 1);
  // The bit's index is the tool number. The count below it makes sure that no other tool was
  // marked.
  EXPECT_TRUE(r.ctx.undefinedCodeBits.test(3));
  EXPECT_EQ(r.ctx.undefinedCodeBits.count(), 1u);
  EXPECT_TRUE(HasLine(r.dump, "tool T3 0.03149606299 inch used 2")) << r.dump;
}

// A repeat count from the file is bounded; the holes left out are counted.
TEST(DrillParser, RepeatCountIsBounded) {
  const auto r = ReadDrill("T1C0.01\nX0.0Y0.0\nR999999999999X0.001\n");
  ASSERT_TRUE(r.image);
  // The net list has one entry ahead of the holes, which is why the dumps start at net 1. That
  // entry and the first hole make the 2; the copies made up to the limit are the rest.
  EXPECT_EQ(r.image->nets.size(), std::size_t(2 + kv::kDrillRepeatLimit));
  EXPECT_EQ(r.image->drill.repeatsNotMade, 999999999999 - kv::kDrillRepeatLimit);
}

// A code letter at the very end of the input ends the reading.
TEST(DrillParser, CodeLetterAtTheEnd) {
  // The texts break off right after M, G and T, where the number of the code would follow. The
  // third also selects a tool without a diameter, which still drills.
  for (const char* text : {"T1C0.01\nX1.0Y1.0\nM", "T1C0.01\nX1.0Y1.0\nG", "T1\nX1.0Y1.0\nT"}) {
    const auto r = ReadDrill(text);
    ASSERT_TRUE(r.image) << text;
    // The leading entry and the one hole: the letter cut off at the end adds no net.
    EXPECT_EQ(r.image->nets.size(), 2u) << text;
  }
}

// Holes left out of many huge repeats saturate their count.
TEST(DrillParser, LostRepeatCountSaturates) {
  // Both repeats ask for INT64_MAX holes and leave nearly that many unmade, so a plain sum of the
  // two would overflow a signed 64-bit count.
  const auto r = ReadDrill("T1C0.01\nX0Y0\nR9223372036854775807\nR9223372036854775807\n");
  ASSERT_TRUE(r.image);
  EXPECT_EQ(r.image->drill.repeatsNotMade, INT64_MAX);
}

// Calls the number reader directly, so that a wrong digit split shows up apart from tools, units
// and motion.
TEST(DrillNumber, FormatsAndZeroHandling) {
  struct TCase {
    const char* text;
    int32_t format, zero, decimals;
    double value;
    int next;  // the character left unread
  };
  // With zero 1 the format fixes w, the count of whole digits: 12345 is 123.45 for three, 1234.5
  // for four and, with dfUser, 1.2345 where decimals is 1. With zero 0 or 3 the decimals are cut
  // off from the right instead: 12345 is 1.2345 with four and 12.345 with three. A comma in the
  // text is the decimal point and overrides both splits. An unknown format or too large a w gives
  // 0, yet the digits are still consumed.
  const TCase cases[] = {
      {"015Y", kv::dfTwoFour, 1, 4, 1.5, 'Y'},
      {"-015Y", kv::dfTwoFour, 1, 4, -1.5, 'Y'},      // the sign widens w
      {"1", kv::dfTwoFour, 1, 4, 1, kv::kGerberEnd},  // shorter than w
      {"12345", kv::dfThreeThree, 1, 3, 123.45, kv::kGerberEnd},
      {"12345", kv::dfFourTwo, 1, 2, 1234.5, kv::kGerberEnd},
      {"12345", kv::dfUser, 1, 1, 1.2345, kv::kGerberEnd},
      {"12345", kv::dfTwoFour, 0, 4, 1.2345, kv::kGerberEnd},
      {"12345", kv::dfThreeThree, 3, 3, 12.345, kv::kGerberEnd},
      {"12345", kv::dfThreeTwo, 0, 2, 123.45, kv::kGerberEnd},
      {"12345", kv::dfUser, 0, 5, 0.12345, kv::kGerberEnd},
      {"1,25X", kv::dfTwoFour, 0, 4, 1.25, 'X'},
      {"12345", 7, 0, 4, 0, kv::kGerberEnd},            // unknown format
      {"12345", kv::dfUser, 1, 31, 0, kv::kGerberEnd},  // w above 30
  };
  for (const TCase& c : cases) {
    const std::string_view t(c.text);
    kv::TGerberBuffer b(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(t.data()), t.size()), "n");
    EXPECT_NEAR(kv::ReadDrillNumber(b, c.format, c.zero, c.decimals), c.value, 1e-12)
        << c.text << " format " << c.format << " zero " << c.zero;
    // Must come after the number is read, since it takes the next character from the same buffer.
    // kGerberEnd shows that the text was used up.
    EXPECT_EQ(b.Read(), c.next) << c.text;
  }
}

// At most 31 characters form the number; the rest is left unread.
TEST(DrillNumber, LongTextStopsAt31Characters) {
  const std::string t = std::string(40, '1');
  kv::TGerberBuffer b(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(t.data()), t.size()), "n");
  const double v = kv::ReadDrillNumber(b, kv::dfTwoFour, 0, 4);
  // 31 ones are about 1.11e30, and four decimals make that 1.11e26. With 30 digits the value would
  // be ten times smaller and fail here.
  EXPECT_GT(v, 1e26);
  EXPECT_EQ(b.position(), 31u);
}

}  // namespace
