// The settings logic of "Set IGES": the proposed name and folder rule, the
// colour combos, the scale rules and what OKExec stores.
#include "exporters/iges_dialog.h"

#include <gtest/gtest.h>

#include "program/error_report.h"
#include "tests/test_support.h"

namespace kv {
namespace {

class IgesDialog : public ::testing::Test {
 protected:
  TProgramContext program;
  TSettings& s = program.settings;
  kvtest::TRecordingSink sink;
  TExportSession session;
  TExportContext ctx;
  void SetUp() override {
    program.run.MessageSink = &sink;
    ctx.CurrentFileName = "/in/drawings/plan.hgl";
  }
};

TEST_F(IgesDialog, NameFolderRuleColoursAndOkValues) {
  const struct {
    uint8_t choice;
    const char* last;
    const char* expected;
  } cases[] = {
      {0, "", "plan.igs"},
      {0, "/out/iges", "/out/iges/plan.igs"},
      {1, "/out/iges", "/in/drawings/plan.igs"},
  };
  for (const auto& c : cases) {
    s.ExportFolderChoice = c.choice;
    s.ExportFolders[kFolderIges] = c.last;
    TIgesExportForm f(s, session);
    f.InitSet(ctx);
    EXPECT_EQ(f.EditFileName, c.expected) << int(c.choice) << " " << c.last;
  }

  s.IgesPenColors = {1, 2, 3, 4, 5, 6, 7, 8};
  s.IgesPenColors[2] = 7;
  s.ExportScales[kScaleIges] = 2.5;
  ctx.PageCount = 3;
  TIgesExportForm f(s, session);
  f.InitSet(ctx);
  EXPECT_EQ(f.ColorItems[0], 0);
  EXPECT_EQ(f.ColorItems[2], 6);
  EXPECT_EQ(f.ScaleUpDown, 250);
  EXPECT_EQ(f.ScaleText, "2.5000");
  EXPECT_TRUE(f.PageControlsEnabled);
  f.ColorItems[7] = 0;  // pen 8 black
  f.EditFileName = "/out/x/plan.igs";
  f.OKExec();
  EXPECT_EQ(s.IgesPenColors[7], 1);
  EXPECT_EQ(s.IgesPenColors[2], 7);
  EXPECT_EQ(session.OutputFileName, "/out/x/plan.igs");
  EXPECT_EQ(s.ExportFolders[kFolderIges], "/out/x");
  EXPECT_EQ(s.PlotScale, 2.5);
}

TEST_F(IgesDialog, ScaleTextAndUpDown) {
  TIgesExportForm f(s, session);
  f.InitSet(ctx);
  const struct {
    const char* text;
    double scale;  // the scale afterwards
    int upDown;
  } cases[] = {
      {"3.25", 3.25, 325},          {"abc", 3.25, 325},           {"0", 3.25, 325},   {"0.00001", 0.00001, 0},
      {"100000", 100000, 10000000}, {"100001", 100000, 10000000}, {" 1.5", 1.5, 150}, {"1.5x", 1.5, 150},
  };
  for (const auto& c : cases) {
    f.ScaleTxtChange(c.text);
    EXPECT_EQ(f.Scale(), c.scale) << c.text;
    EXPECT_EQ(f.ScaleUpDown, c.upDown) << c.text;
    EXPECT_EQ(f.ScaleText, c.text);
  }
  f.ScaleUpDownClick(1250);
  EXPECT_EQ(s.ExportScales[kScaleIges], 12.5);
  EXPECT_EQ(f.ScaleText, "12.5000");
}

}  // namespace
}  // namespace kv
