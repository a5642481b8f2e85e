// The "%" parameter blocks: aperture definitions, format, image and layer
// parameters, the messages that end a read, and include files.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "gerber_test_support.h"

namespace {

namespace fs = std::filesystem;
using kvtest::HasLine;
using kvtest::LinesStartingWith;
using kvtest::ReadGerber;

using kvtest::GerberDump;
using kvtest::TDumpCase;

INSTANTIATE_TEST_SUITE_P(
    Blocks, GerberDump,
    ::testing::Values(
        TDumpCase{"CircleWithHole",
                  "%ADD10C,0.0100X0.0050*%",
                  {"aperture D10 CIRCLE in 0.01,0.005", "dcodes D10=0"}},
        TDumpCase{"HighestApertureNumber", "%ADD999C,0.01*%", {"aperture D999 CIRCLE in 0.01"}},
        // Polygon vertices and rotation are not lengths.
        TDumpCase{"PolygonInMillimetres",
                  "%MOMM*%%ADD11P,0.5X6X30*%",
                  {"aperture D11 POLYGON mm 0.01968503937,6,30"}},
        // A letter other than C, R, O and P names a macro (here undefined).
        TDumpCase{"OtherTypeLetter",
                  "%ADD12Q,1X2*%%ADD13R,1X2XX3*%",
                  {"aperture D12 MACRO in 1,2 no macro", "aperture D13 RECTANGLE in 1,2,3"}},
        TDumpCase{"ParametersEndAtOtherCharacters",
                  "%ADD14O,+1.5e3X-.25X7.5.5*%",
                  {"aperture D14 OVAL in 1.5,-0.25,7.5"}},
        TDumpCase{"SecondFormatReplacesTheFirst", "%FSLAX26Y26*%%FSTIX25Y25*%", {"format T inc X2.5 Y2.5"}},
        TDumpCase{"DigitCountsAboveSixCountAsSix", "%FSLAX78Y78*%", {"format L abs X6.6 Y6.6"}},
        TDumpCase{"PolarityLayers", "%LPC*%%LPD*%", {"layer 1 clear repeat 1x1", "layer 2 dark repeat 1x1"}},
        TDumpCase{"LayerName",
                  "%LNTOP COPPER*%",
                  {"layer 1 dark repeat 1x1 step 0,0 rotation 0 name \"TOP COPPER\""}},
        TDumpCase{"StepRepeatZeroCountsAreOne", "%SRX0Y0*%", {"layer 1 dark repeat 1x1 step 0,0"}},
        TDumpCase{"StepRepeatInMillimetres",
                  "%MOMM*%%SRX2Y3I25.4J50.8*%%SR*%",
                  {"layer 1 dark repeat 2x3 step 1,2", "layer 2 dark repeat 1x1 step 0,0"}},
        TDumpCase{"MirrorBothAxes",
                  "%MIA1*%%MIB1*%",
                  {"netstate 1 in axis 0 mirror 1", "netstate 2 in axis 0 mirror 3"}},
        TDumpCase{"MirrorB", "%MIA0B1*%", {"netstate 1 in axis 0 mirror 2"}},
        TDumpCase{"AxisSelect", "%ASAYBX*%%ASAXBY*%", {"netstate 1 in axis 1", "netstate 2 in axis 0"}},
        TDumpCase{"NegativePolarity", "%IPNEG*%", {"image gerber polarity neg"}},
        TDumpCase{"NegativePolarityLowerCase", "%IPneg*%", {"image gerber polarity neg"}},
        TDumpCase{"PositivePolarityAgain", "%IPNEG*%%IPPOS*%", {"image gerber polarity pos"}},
        TDumpCase{"ImageNameAndFilm", "%INBOARD*%%PFFILM 1*%", {"name \"BOARD\"", "film \"FILM 1\""}},
        TDumpCase{
            "ImageOffsetInMillimetres", "%MOMM*%%IOA25.4B-12.7*%", {"placement offset 1,-0.5 rotation 0"}},
        TDumpCase{"NetStateOffset", "%MOIN*%%OFA0.5B-1*%", {"netstate 1 in axis 0 mirror 0 offset 0.5,-1"}},
        TDumpCase{"ScaleFactors",
                  "%SFA2B0.5*%%SFB3*%",
                  {"netstate 1 in axis 0 mirror 0 offset 0,0 scale 2,0.5",
                   "netstate 2 in axis 0 mirror 0 offset 0,0 scale 1,3"}},
        TDumpCase{"LayerRotation", "%RO90*%", {"layer 1 dark repeat 1x1 step 0,0 rotation 1.570796327"}},
        TDumpCase{"Encoding", "%ICEB*%", {"encoding 2"}},
        TDumpCase{"FixedKnockout",
                  "%KOCX0.1Y0.2I1J2*%",
                  {"layer 1 dark repeat 1x1 step 0,0 rotation 0 knockout 1 clear 0.1,0.2 1x2 border 0"}},
        // A border knockout measures what is drawn until the next KO.
        TDumpCase{"BorderKnockoutMeasures",
                  "%FSLAX24Y24*%%ADD10C,0.2*%%KODK0.05*%D10*X10000Y10000D03*X20000Y30000D03*%KO*%",
                  {"layer 1 dark repeat 1x1 step 0,0 rotation 0 knockout 2 dark 0.9,0.9 1.2x2.2 border 0.05",
                   "layer 2 dark repeat 1x1 step 0,0 rotation 0$"}},
        // X2 attributes and unknown blocks pass without a trace.
        TDumpCase{"AttributesPass",
                  "%TF.FileFunction,Copper,L1,Top*%%TA.AperFunction,SMDPad*%%XYZ*%G04 x*",
                  {"stats G04=1$"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GerberBlocks, ImageRotation) {
  struct Case {
    const char* input;
    double rotation;
  };
  const Case cases[] = {
      {"%IR90*%", std::numbers::pi / 2},
      {"%IR180*%", std::numbers::pi},
      {"%IR270*%", 3 * std::numbers::pi / 2},
      {"%IR90*%%IR45*%", std::numbers::pi / 2},  // 45 leaves it unchanged
      {"%IR450*%", std::numbers::pi / 2},        // modulo 360
      {"%IR90*%%IR*%", 0},                       // no digits read as 0
      {"%IR90*%%IR-90*%", std::numbers::pi / 2},
  };
  for (const Case& c : cases) {
    const auto r = ReadGerber(c.input);
    ASSERT_TRUE(r.image) << c.input;
    EXPECT_DOUBLE_EQ(r.image->info.rotation, c.rotation) << c.input;
  }
}

TEST(GerberBlocks, MessagesThatEndTheRead) {
  struct Case {
    std::string input;
    std::string message;
  };
  const std::string eof = "Unexpected nEOF found in file board.gbr";
  const Case cases[] = {
      {"%ADD05C,0.01*%",
       "GERB_FATAL_ERROR:malloc D_list failed(D<10): D5 is below D10, the first aperture number"},
      {"%ADD1000C,0.01*%", "error at AD: the aperture number D1000 is outside D10 to D999"},
      {"%ADD-1C,0.01*%", "error at AD: the aperture number D-1 is outside D10 to D999"},
      {"%ADX10C,0.01*%", "error at AD: the aperture number does not start with D"},
      {"%ADD10*%", "error at AD: D10 names no aperture type"},     // no type
      {"%ADD10,,,*%", "error at AD: D10 names no aperture type"},  // only delimiters
      {"%FSLAX24Y24*%%M", eof},
      {"%MOM", eof},
      {"%ASAY", eof},
      {"%ICA", eof},
      {"%IPNE", eof},
      {"%IFmissing.gbr*%", "LoadFromFile error"},
  };
  for (const Case& c : cases) {
    const auto r = ReadGerber(c.input, {}, "board.gbr");
    EXPECT_FALSE(r.image) << c.input;
    EXPECT_EQ(r.message, c.message) << c.input;
  }
}

TEST(GerberBlocks, RedefinedApertureKeepsItsFirstListEntry) {
  const auto r = ReadGerber("%ADD10C,0.01*%%ADD10R,0.02X0.03*%");
  ASSERT_TRUE(r.image);
  EXPECT_TRUE(HasLine(r.dump, "aperture D10 RECTANGLE in 0.02,0.03")) << r.dump;
  ASSERT_EQ(r.image->stats.apertureList.size(), 1u);
  EXPECT_EQ(r.image->stats.apertureList[0].type, kv::gatCircle);
  EXPECT_EQ(r.image->stats.dCodeList.size(), 1u);
}

class GerberInclude : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "kvgerber-XXXXXX").string();
    ASSERT_TRUE(::mkdtemp(tmpl.data()));
    root_ = tmpl;
    dir_ = root_ / "board";
    fs::create_directories(dir_ / "sub");
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  void Write(const fs::path& p, const std::string& text) {
    std::ofstream f(p, std::ios::binary);
    f << text;
  }
  kvtest::TGerberRead Read(const std::string& text) { return ReadGerber(text, dir_.string()); }

  fs::path root_, dir_;
};

// The included file draws, and so does what follows the include.
TEST_F(GerberInclude, IncludedAndFollowingContentBothDraw) {
  Write(dir_ / "apertures.gbr", "%ADD10C,0.01*%D10*X10000Y0D03*");
  const auto r = Read("%FSLAX24Y24*%%IFapertures.gbr*%X20000Y0D03*");
  ASSERT_TRUE(r.image) << r.message;
  EXPECT_TRUE(HasLine(r.dump, "net 1 linear flash D10 L0 S0 0,0 1,0")) << r.dump;
  EXPECT_TRUE(HasLine(r.dump, "net 2 linear flash D10 L0 S0 1,0 2,0")) << r.dump;
}

TEST_F(GerberInclude, BackslashesNameSubfolders) {
  Write(dir_ / "sub" / "part.gbr", "%ADD10C,0.01*%D10*X10000Y0D03*");
  const auto r = Read("%FSLAX24Y24*%%IFsub\\part.gbr*%");
  ASSERT_TRUE(r.image) << r.message;
  EXPECT_TRUE(HasLine(r.dump, "net 1 linear flash D10")) << r.dump;
}

// Names that leave the input's folder are refused.
TEST_F(GerberInclude, NamesOutsideTheFolderAreRefused) {
  Write(root_ / "secret.gbr", "%ADD10C,0.01*%D10*X1D03*");
  fs::create_symlink(root_ / "secret.gbr", dir_ / "link.gbr");
  fs::create_directory_symlink(root_, dir_ / "up");
  const std::string names[] = {"../secret.gbr", "sub/../../secret.gbr", (root_ / "secret.gbr").string(),
                               "link.gbr",      "up/secret.gbr",        "..\\secret.gbr",
                               "sub",           "missing.gbr"};
  for (const std::string& name : names) {
    const auto r = Read("%IF" + name + "*%");
    EXPECT_FALSE(r.image) << name;
    EXPECT_EQ(r.message, "LoadFromFile error") << name;
  }
  // Without a folder (a read from memory) nothing can be included.
  const auto r = ReadGerber("%IFsecret.gbr*%");
  EXPECT_EQ(r.message, "LoadFromFile error");
}

// A file that includes itself stops at the tenth level: levels 2 to 10
// flash once each.
TEST_F(GerberInclude, SelfIncludeStopsAtTheDepthLimit) {
  Write(dir_ / "self.gbr", "%IFself.gbr*%X10000Y0D03*");
  const auto r = Read("%FSLAX24Y24*%%ADD10C,0.01*%D10*%IFself.gbr*%");
  ASSERT_TRUE(r.image) << r.message;
  EXPECT_EQ(r.image->nets.size(), 1u + 9u);  // levels 2 to 10 each flash once
  EXPECT_EQ(r.image->stats.d03, 9);
}

// Files that include each other several times are bounded by the number of
// loads, not only by the depth.
TEST_F(GerberInclude, IncludeLoadsAreBounded) {
  Write(dir_ / "wide.gbr", "%IFwide.gbr*%%IFwide.gbr*%%IFwide.gbr*%X1D03*");
  const auto r = Read("%ADD10C,0.01*%D10*%IFwide.gbr*%");
  EXPECT_FALSE(r.image);
  EXPECT_EQ(r.message, "LoadFromFile error");
}

TEST_F(GerberInclude, AMessageInsideTheIncludeNamesNoPath) {
  Write(dir_ / "cut.gbr", "%MO");
  const auto r = Read("%IFcut.gbr*%");
  EXPECT_FALSE(r.image);
  EXPECT_EQ(r.message, "Unexpected nEOF found in file ");
}

}  // namespace
