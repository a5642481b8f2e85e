// The plotter parameter files: key lines and their values, the start and
// end strings, the format errors, and the replacement of a malformed file by
// the Init folder's copy (read again once).
#include "render/plotter_params.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "tests/test_support.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

TEST(PlotterParams, KeysAndValues) {
  const std::string big(1200, 'x');
  const struct {
    const char* what;
    std::string text;
    bool ok;
    std::function<void(const TPlotterParams&)> check;
  } cases[] = {
      {"every key, LF lines",
       "comment\n#1 model\nPen "
       "plotter\n#2\n80\n#5\nY\n#6\nY\n#7\n2.5\n#8\nY\n#9\n/plots/\n#10\n3\n#11\n2\nend\n",
       true,
       [](const TPlotterParams& p) {
         EXPECT_EQ(p.Model[1], "Pen plotter");
         EXPECT_EQ(p.DeviceUnitsPerMm, 80);
         EXPECT_TRUE(p.LabelsByProgram && p.ArcsAsChords && p.NoPolygonMode && p.KeepDrawingOrigin);
         EXPECT_EQ(p.ChordAngle, 2.5);
         EXPECT_EQ(p.OutputFolder, "/plots/");
         EXPECT_EQ(p.HpglLevel, 3);
       }},
      {"values compare exactly; other values take the defaults",
       "#5\ny\r\n#10\n2 \r\n#11\n1\r\n#7\nfive\r\nend\r\n", true,
       [](const TPlotterParams& p) {
         EXPECT_FALSE(p.LabelsByProgram);
         EXPECT_EQ(p.HpglLevel, 1);
         EXPECT_FALSE(p.KeepDrawingOrigin);
         EXPECT_EQ(p.ChordAngle, 0);
       }},
      {"#3 two lines, ended by #4 key line", "#3\r\nIN;\r\nSP1;\r\n#4\r\nPG;\r\n\r\nend\r\n", true,
       [](const TPlotterParams& p) {
         EXPECT_EQ(p.StartString, "IN;\rSP1;\r");
         EXPECT_EQ(p.EndString, "PG;\r");
       }},
      {"a start string keeps its first 1,000 bytes", "#3\n" + big + "\n\nend\n", true,
       [](const TPlotterParams& p) { EXPECT_EQ(p.StartString, std::string(1000, 'x')); }},
      {"key 12 is ignored with its value; keys keep earlier values", "#12\n99\n#1\nM\nend\n", true,
       [](const TPlotterParams& p) {
         EXPECT_EQ(p.DeviceUnitsPerMm, 40);
         EXPECT_EQ(p.Model[1], "M");
       }},
      {"#2 0.5 is out of range", "#2\n0.5\nend\n", false, nullptr},
      {"#2 20000 is out of range", "#2\n20000\nend\n", false, nullptr},
      {"#2 not a number", "#2\nforty\nend\n", false, nullptr},
      {"a hash and a letter", "#A\nx\n", false, nullptr},
      {"the file ends within #4", "#4\nPG;\n", false, nullptr},
      {"the empty line that ends #3 is the last line", "#3\nIN;\n\n", false, nullptr},
      {"a key's value is missing", "#1\n", false, nullptr},
      {"an empty file", "", false, nullptr},
      {"no key at all: cut short before the first, or other bytes", "Plotter parameters: a key\r\n\x01\xfe\n",
       false, nullptr},
      {"only keys the format does not use", "#0\nx\n#12\ny\nend\n", false, nullptr},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(kvtest::CaseName(i, cases[i].what));
    TPlotterParams p;
    EXPECT_EQ(ParsePlotterParameters(cases[i].text, 1, p), cases[i].ok);
    if (cases[i].check) cases[i].check(p);
  }
}

class PlotterFile : public ::testing::Test {
 protected:
  kvtest::TTempHome home;
  std::string work = home.root() + "/work", init = home.root() + "/Init";
  kvtest::TRecordingSink sink;
  TRunState run;
  TPlotterParams p;
  void SetUp() override {
    fs::create_directories(work);
    fs::create_directories(init);
    run.MessageSink = &sink;
  }
};

constexpr char kFormatError[] =
    "Plotter Parameter file format error !\r\nInitialize Plotter Parameter File !";

TEST_F(PlotterFile, AMalformedFileIsReplacedFromInitAndReadAgain) {
  kvtest::WriteText(work + "/PLOTTER2.PAR", "#2\n20000\nend\n");
  kvtest::WriteText(init + "/PLOTTER2.PAR", "#1\r\nInit model\r\n#2\r\n20\r\nend\r\n");
  EXPECT_EQ(ReadPlotterParameterFile(run, work, init, 2, p), 0);
  EXPECT_EQ(p.Model[2], "Init model");
  EXPECT_EQ(p.DeviceUnitsPerMm, 20);
  EXPECT_EQ(kvtest::ReadText(work + "/PLOTTER2.PAR"), kvtest::ReadText(init + "/PLOTTER2.PAR"));
  EXPECT_EQ(sink.messages, std::vector<std::string>{kFormatError});
}

TEST_F(PlotterFile, AnEmptyOrForeignFileIsReportedAndReplaced) {
  kvtest::WriteText(init + "/PLOTTER1.PAR", "#1\r\nInit model\r\n#2\r\n20\r\nend\r\n");
  for (const std::string& damaged : {std::string(), std::string("\x89PNG\r\n\x1a\n\0\0binary", 16)}) {
    sink.messages.clear();
    kvtest::WriteText(work + "/PLOTTER1.PAR", damaged);
    EXPECT_EQ(ReadPlotterParameterFile(run, work, init, 1, p), 0);
    EXPECT_EQ(p.Model[1], "Init model");
    EXPECT_EQ(sink.messages, std::vector<std::string>{kFormatError});
  }
}

TEST_F(PlotterFile, AMalformedInitCopyStopsAfterOneRetry) {
  kvtest::WriteText(work + "/PLOTTER1.PAR", "#x\n");
  kvtest::WriteText(init + "/PLOTTER1.PAR", "#2\n0\nend\n");
  EXPECT_NE(ReadPlotterParameterFile(run, work, init, 1, p), 0);
  EXPECT_EQ(sink.messages, (std::vector<std::string>{kFormatError, kFormatError}));
}

TEST_F(PlotterFile, MissingFilesAreReportedAndTheValuesStay) {
  p.DeviceUnitsPerMm = 25;
  EXPECT_NE(ReadPlotterParameterFile(run, work, init, 1, p), 0);
  EXPECT_EQ(p.DeviceUnitsPerMm, 25);
  ASSERT_EQ(sink.messages.size(), 1u);
  EXPECT_EQ(sink.messages[0], "Can not open Plotter Parameter File=" + work + "/PLOTTER1.PAR");

  sink.messages.clear();
  kvtest::WriteText(work + "/PLOTTER1.PAR", "#A\n");
  EXPECT_NE(ReadPlotterParameterFile(run, work, init, 1, p), 0);
  EXPECT_EQ(sink.messages,
            (std::vector<std::string>{kFormatError, init + "/PLOTTER1.PAR" + " File Not Exits！"}));
}

TEST_F(PlotterFile, TheInitFilesReadWhole) {
  const std::string shipped = std::string(KORVANE_SOURCE_DIR) + "/data/Init";
  for (int n : {1, 2}) {
    TPlotterParams q;
    EXPECT_EQ(ReadPlotterParameterFile(run, shipped, shipped, n, q), 0) << n;
    EXPECT_EQ(q.StartString, "IN;\r") << n;
  }
  EXPECT_TRUE(sink.messages.empty());
}

}  // namespace
}  // namespace kv
