// The Gerber and drill importer: detection, parameter files, the output file,
// the reports and the messages.
#include "importers/gerber_import.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "../test_support.h"
#include "program/work_folder.h"

namespace {

namespace fs = std::filesystem;

constexpr const char kGerber[] =
    "%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,0.010*%\nD10*\nX0Y0D02*\nX10000Y0D01*\nM02*\n";

class GerberImport : public ::testing::Test {
 protected:
  void SetUp() override {
    work_ = home_.root() + "/work";
    fs::create_directories(work_);
  }
  std::string Input(const std::string& name, const std::string& text) {
    const std::string path = home_.root() + "/" + name;
    kvtest::WriteText(path, text);
    return path;
  }
  std::vector<std::string> TempFiles() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(kv::TemporaryFolder(work_), ec))
      names.push_back(e.path().filename());
    return names;
  }
  struct TRun {
    int code;
    std::string output, info, message;
  };
  TRun Read(const std::string& input, kv::TGerberImportOptions options = {}) {
    TRun r;
    r.code = kv::ReadGerberFile(input, options, work_, r.output, r.info, r.message);
    return r;
  }

  kvtest::TTempHome home_;
  std::string work_;
};

TEST_F(GerberImport, MissingInputMakesNoOutput) {
  const std::string path = home_.root() + "/none.gbr";
  const auto r = Read(path);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.message, "File not found:" + path);
  EXPECT_TRUE(r.output.empty());
  EXPECT_TRUE(r.info.empty());
  EXPECT_TRUE(TempFiles().empty());
}

TEST_F(GerberImport, BoardGoesToAUniqueFileInTemp) {
  const std::string input = Input("board.gbr", kGerber);
  const auto a = Read(input);
  const auto b = Read(input);
  ASSERT_EQ(a.code, 0) << a.message;
  ASSERT_EQ(b.code, 0) << b.message;
  EXPECT_NE(a.output, b.output);
  for (const std::string& p : {a.output, b.output}) {
    EXPECT_TRUE(p.starts_with(kv::TemporaryFolder(work_) + "/board-")) << p;
    EXPECT_TRUE(p.ends_with(".hgl")) << p;
    const std::string hpgl = kvtest::ReadText(p);
    EXPECT_TRUE(hpgl.starts_with("IN;PW;PU;")) << hpgl;
    EXPECT_GT(hpgl.size(), 9u);
  }
  EXPECT_TRUE(a.message.empty()) << a.message;
  EXPECT_TRUE(a.info.starts_with("<<Gerber information>>\r\n<<G code usage number>>\r\n")) << a.info;
  EXPECT_NE(a.info.find("  D10         CIRCLE     0.010      0.000      0.000        1\r\n"),
            std::string::npos)
      << a.info;
  EXPECT_NE(a.info.find("  Total :                                                   1\r\n"),
            std::string::npos)
      << a.info;
  EXPECT_NE(a.info.find("<<M code usage number>>\r\n  M2 =      1\r\n"), std::string::npos) << a.info;
}

// A named output gets integer coordinates.
TEST_F(GerberImport, NamedOutputIsWrittenThere) {
  std::string out = home_.root() + "/named.hgl";
  std::string info, message;
  ASSERT_EQ(kv::ReadGerberFile(Input("b.gbr", kGerber), {}, work_, out, info, message), 0) << message;
  EXPECT_EQ(out, home_.root() + "/named.hgl");
  const std::string hpgl = kvtest::ReadText(out);
  EXPECT_TRUE(hpgl.starts_with("IN;PW;PU;"));
  EXPECT_NE(hpgl.find("PA-5,5PD;"), std::string::npos) << hpgl;
  EXPECT_TRUE(TempFiles().empty());
}

// A million pads and a million holes: every one drawn, each flash the
// same shape moved (the work grows with the count alone).
TEST_F(GerberImport, AMillionFlashesAndAMillionHolesAreAllDrawn) {
  constexpr int kCount = 1000000;
  std::string gerber =
      "%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,0.0100*%\n"
      "%AMTHERMAL*1,1,0.018,0,0*1,0,0.010,0,0*%\n%ADD11THERMAL*%\nD10*\n";
  std::string drill = "M48\nINCH,TZ\nT01C0.0350\n%\nG05\nT01\n";
  for (int i = 0; i < kCount; ++i) {
    char at[32];
    const int n = std::snprintf(at, sizeof at, "X%dY%d", i % 1000 * 200, i / 1000 * 200);
    if (i == kCount / 2) gerber += "D11*\n";
    gerber.append(at, std::size_t(n)) += "D03*\n";
    drill.append(at, std::size_t(n)) += '\n';
  }
  gerber += "M02*\n";
  drill += "M30\n";
  for (const auto& [name, text] : {std::pair<const char*, const std::string&>{"pads.gbr", gerber},
                                   std::pair<const char*, const std::string&>{"holes.drl", drill}}) {
    std::string out = home_.root() + "/" + name + ".hgl";
    std::string info, message;
    ASSERT_EQ(kv::ReadGerberFile(Input(name, text), {}, work_, out, info, message), 0) << message;
    EXPECT_TRUE(message.empty()) << name << ": " << message;
    std::string hpgl(std::size_t(std::filesystem::file_size(out)), '\0');
    std::ifstream(out, std::ios::binary).read(hpgl.data(), std::streamsize(hpgl.size()));
    std::size_t circles = 0, rings = 0;
    for (std::size_t at = hpgl.find("AA"); at != std::string::npos; at = hpgl.find("AA", at + 2)) ++circles;
    for (std::size_t at = hpgl.find("PM1;"); at != std::string::npos; at = hpgl.find("PM1;", at + 4)) ++rings;
    if (text.starts_with("%")) {
      // Half round pads, half donuts, each a circle round its hole, as a
      // circle aperture with a hole draws it: one circle, two.
      EXPECT_EQ(circles, std::size_t(kCount / 2 + 2 * (kCount / 2))) << name;
      EXPECT_EQ(rings, std::size_t(kCount / 2)) << name;
    } else {
      EXPECT_EQ(circles, std::size_t(kCount)) << name;
    }
    std::filesystem::remove(out);
  }
}

TEST_F(GerberImport, MissingParameterFileIsNoError) {
  kv::TGerberImportOptions options;
  options.gerberParamFile = 3;
  const auto r = Read(Input("board.gbr", kGerber), options);
  EXPECT_EQ(r.code, 0);
  EXPECT_TRUE(r.message.empty()) << r.message;
}

TEST_F(GerberImport, UndefinedDCodeIsReported) {
  const auto r = Read(Input("d11.gbr", "%FSLAX24Y24*%\n%MOIN*%\nD11*\nX10000Y10000D03*\nM02*\n"));
  ASSERT_EQ(r.code, 0) << r.message;
  EXPECT_EQ(r.message, "1 undefined D code is used.");
  EXPECT_TRUE(r.info.starts_with("<<Gerber information>>\r\n<<Undefined D code>>\r\n  D11\r\n")) << r.info;
}

TEST_F(GerberImport, DrillWithoutHeaderOrPercent) {
  const auto r = Read(Input("holes.txt", "T01C0.02\nX10000Y10000\nX20000Y10000\n"));
  ASSERT_EQ(r.code, 0) << r.message;
  EXPECT_TRUE(r.info.starts_with("<<NC-Drill information>>\r\n")) << r.info;
  EXPECT_NE(r.info.find("     1    0.020     inch         2\r\n"), std::string::npos) << r.info;
  EXPECT_NE(r.info.find("  Total :                        2\r\n"), std::string::npos) << r.info;
}

TEST_F(GerberImport, ToolWithoutDiameterIsReported) {
  const auto r = Read(Input("t3.drl", "M48\nINCH,TZ\n%\nT03\nX10000Y10000\nM30\n"));
  ASSERT_EQ(r.code, 0) << r.message;
  EXPECT_EQ(r.message, "1 T code with undefined tool diameter is used.");
  EXPECT_TRUE(r.info.starts_with("<<NC-Drill information>>\r\n<<Undefine T code>>\r\n  T3\r\n")) << r.info;
  EXPECT_NE(r.info.find("     3    0.031     inch         1\r\n"), std::string::npos) << r.info;
  EXPECT_NE(r.info.find("  M30 =      1\r\n  M48 =      1\r\n"), std::string::npos) << r.info;
}

TEST_F(GerberImport, BothUndefinedCountsShareTheMessage) {
  // A drill file cannot flash an undefined D code, so the two lines and
  // the undrawn count are checked through repeats past the limit.
  const auto r = Read(Input("r.drl", "T3\nX0Y0\nR20000X1\nM30\n"));
  ASSERT_EQ(r.code, 0) << r.message;
  EXPECT_EQ(r.message,
            "1 T code with undefined tool diameter is used.\r\n10000 elements over the size "
            "limits are not drawn.");
}

// A file that was read with damage is drawn as far as it goes, and the
// message names each kind of damage once, after the counts of undefined
// codes.
TEST_F(GerberImport, DamageIsNamedOnceInTheMessage) {
  struct Case {
    const char* name;
    const char* text;
    std::string message;
  };
  const std::string cutGerber = kv::kGerberCutShortText, cutDrill = kv::kDrillCutShortText;
  const std::string noMacro = kv::kUndefinedMacroText;
  // An outline of 49 points after the first needs 103 values, one more
  // than a primitive holds.
  std::string outline = "%AMBIG*1,1,0.1,0,0*4,1,49";
  for (int i = 0; i <= 49; ++i) {
    outline += ',';
    outline += std::to_string(i % 2);
    outline += ',';
    outline += std::to_string(i / 50.0);
  }
  outline += ",0*%%ADD10BIG*%%ADD11BIG*%";
  std::string longOutline = "%FSLAX24Y24*%%MOIN*%";
  longOutline += outline;
  longOutline += "D10*X0Y0D03*D11*X100D03*M02*";
  std::string all = "1 undefined D code is used.\r\n";
  all += cutGerber;
  all += "\r\n";
  all += noMacro;
  all += "THERM";
  const Case cases[] = {
      {"cut.gbr", "%FSLAX24Y24*%%MOIN*%%ADD10C,0.01*%D10*X0Y0D03*X10000Y0D03*", cutGerber},
      {"cut.drl", "M48\nINCH,TZ\nT1C0.02\n%\nT1\nX10000Y20000\n", cutDrill},
      {"macro.gbr",
       "%FSLAX24Y24*%%MOIN*%%ADD10THERM*%%ADD11THERM,0.5*%%ADD12DONUT*%%ADD13C,0.01*%"
       "D10*X0Y0D03*D11*X100D03*D12*X200D03*D13*X300D03*M02*",
       noMacro + "THERM, DONUT"},
      {"all.gbr", "%FSLAX24Y24*%%MOIN*%%ADD10THERM*%%ADD13C,0.01*%D10*X0Y0D03*D13*X300D03*D14*X400D03*", all},
      {"long.gbr", longOutline.c_str(), std::string(kv::kLongOutlineText) + "BIG"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = Read(Input(c.name, c.text));
    ASSERT_EQ(r.code, 0) << r.message;
    EXPECT_EQ(r.message, c.message);
    // What was read is drawn: the last flash or hole of each file.
    EXPECT_NE(kvtest::ReadText(r.output).find("PM2FP;"), std::string::npos);
  }
}

TEST_F(GerberImport, PlainTextIsAnUnknownType) {
  const std::string input = Input("notes.txt", "Hello, this is just some text.\nNothing here.\n");
  const auto r = Read(input);
  EXPECT_EQ(r.code, -1);
  EXPECT_EQ(r.message, "GERB_COMPILE_ERROR:" + input + ": Unknown file type.");
  EXPECT_TRUE(r.info.empty());
}

TEST_F(GerberImport, GerberParameterFileSuppliesFormatAndApertures) {
  kvtest::WriteText(work_ + "/GERBER2.par", "%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,0.010*%\n");
  const std::string input = Input("plain.gbr", "G54D10*\nX0Y0D02*\nX10000Y0D01*\nM02*\n");
  kv::TGerberImportOptions options;
  options.gerberParamFile = 2;
  const auto r = Read(input, options);
  ASSERT_EQ(r.code, 0) << r.message;
  EXPECT_TRUE(r.message.empty()) << r.message;
  EXPECT_NE(r.info.find("  D10         CIRCLE     0.010"), std::string::npos) << r.info;
  // Without the parameter file D10 is undefined.
  const auto bare = Read(input);
  ASSERT_EQ(bare.code, 0) << bare.message;
  EXPECT_EQ(bare.message, "1 undefined D code is used.");
}

TEST_F(GerberImport, DrillParameterFileSuppliesTheHeader) {
  kvtest::WriteText(work_ + "/DRILL1.par", "M48\nINCH,TZ\nT1C0.02\n%\n");
  const std::string input = Input("data.drl", "T1\nX10000Y20000\nM30\n");
  kv::TGerberImportOptions options;
  options.drillParamFile = 1;
  std::string hpgl, info, message;
  ASSERT_EQ(kv::ReadGerberMemory(kvtest::ReadText(input), input, work_, options, hpgl, info, message), 0)
      << message;
  EXPECT_TRUE(message.empty()) << message;
  EXPECT_NE(info.find("     1    0.020     inch         1\r\n"), std::string::npos) << info;
  EXPECT_NE(info.find("  M48 =      1\r\n"), std::string::npos) << info;
}

// Include files come from the input's folder, and from nowhere when the
// import is told so (input from memory).
TEST_F(GerberImport, IncludeFilesOnlyWhenAllowed) {
  kvtest::WriteText(home_.root() + "/apertures.inc", "%ADD10C,0.010*%\n");
  const std::string input =
      Input("inc.gbr", "%FSLAX24Y24*%\n%MOIN*%\n%IFapertures.inc*%\nD10*\nX0Y0D02*\nX10000Y0D01*\nM02*\n");
  const auto r = Read(input);
  ASSERT_EQ(r.code, 0) << r.message;
  EXPECT_TRUE(r.message.empty()) << r.message;
  kv::TGerberImportOptions options;
  options.includeFiles = false;
  std::string hpgl, info, message;
  EXPECT_EQ(kv::ReadGerberMemory(kvtest::ReadText(input), input, work_, options, hpgl, info, message), -1);
  EXPECT_EQ(message, "LoadFromFile error");
  EXPECT_TRUE(info.empty());
}

struct TDetectCase {
  const char* name;
  std::string text;
  bool gerber, drill;
};

TEST(GerberDetection, Table) {
  const std::string comments(250, ';');
  // The first lines of a KiCad drill file: M48, then comments that fill
  // the first chunk.
  const std::string kKicadHeader =
      "M48\n; DRILL file {KiCad 6.0.11} date Sun Dec 13 00:05:57 2026\n"
      "; FORMAT={-:-/ absolute / metric / decimal}\n; #@! TF.CreationDate,2026-12-13T00:05:57+00:00\n"
      "; #@! TF.GenerationSoftware,Kicad,Pcbnew,6.0.11\n; #@! TF.FileFunction,Plated,1,2,PTH\n"
      "FMAT,2\nMETRIC\n";
  const TDetectCase cases[] = {
      {"Gerber", "%FSLAX24Y24*%\nX100Y100D02*\n", true, false},
      {"GerberNeedsStar", "X100Y100D02\n", false, false},
      {"DrillWithHeader", "M48\nT1C0.1\n%\nT1\nX100Y100\nM30\n", false, true},
      {"DrillLikeOnly", "T1\nX100Y100\n", false, true},
      {"PlainText", "Text and more Text\n", false, false},
      // A T after the first coordinate of a chunk does not count.
      {"CoordinateBeforeTool", "X100Y100\n" + std::string(200 - 9, ' ') + "T1\n", false, false},
      // Leading comment lines are passed over, even across chunks.
      {"LeadingComments", comments + "\nT1X100\n", false, true},
      // The comments end at the first line that is none: the header after
      // them is tested, also when a coordinate line follows later in the
      // chunk (the tools would otherwise be passed over with the comments).
      {"CommentLinesBeforeM48", ";made by a CAM\n;on a date\nM48\nT1C0.8\n%\nT1\nX100Y100\nM30\n", false,
       true},
      {"HeaderAfterACommentChunk", kKicadHeader + "T1C0.8\n%\nG90\nG05\nT1\nX1.0Y1.0\nT0\nM30\n", false,
       true},
      // Without a hole the same file is no drill data.
      {"NoHoles", kKicadHeader + "%\nG90\nG05\nT0\nM30\n", false, false},
      // A pattern split across two chunks is not seen.
      {"SplitPattern", std::string(199, ' ') + "T1\nX100\n", false, false},
      // The scan ends at a chunk that starts with a zero byte.
      {"ZeroChunk", std::string(200, ' ') + std::string(1, '\0') + "T1\nX100\n", false, false},
  };
  for (const TDetectCase& c : cases) {
    kv::TGerberBuffer b(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(c.text.data()), c.text.size()), "t");
    EXPECT_EQ(kv::IsGerberData(b), c.gerber) << c.name;
    EXPECT_EQ(b.position(), 0u);
    EXPECT_EQ(kv::IsDrillData(b), c.drill) << c.name;
  }
}

}  // namespace
