// The settings logic of "Set SXF" and its parameter file "SXF.par": the
// copy from the Init folder, the reading rules of each line, the date
// checks of OK, the scale and file-kind rules, and the file rewritten on
// OK in the form it was read.
#include "exporters/sxf_dialog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "program/error_report.h"
#include "tests/test_support.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

// "SXF.par" from its 20 lines, CR LF after each.
std::string Par(std::initializer_list<std::string> lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\r\n";
  return text;
}

// The file as OK writes it: these texts in the title block and header.
const std::string kWritten = Par({"0",
                                  "2.0",
                                  "p21",
                                  "/out/sxf",
                                  "2.5000",
                                  "2",
                                  "国道１号線改良工事",
                                  "第２工区",
                                  "請負",
                                  "平面図",
                                  "A-101",
                                  "一般図",
                                  "1:500",
                                  "2026",
                                  "12",
                                  "13",
                                  "東西建設株式会社",
                                  "山田 太郎",
                                  "設計部",
                                  "東西建設"});

class SxfDialog : public ::testing::Test {
 protected:
  kvtest::TTempHome home;
  TProgramContext program;
  kvtest::TRecordingSink sink;
  TExportSession session;
  TExportContext ctx;
  std::string par;
  void SetUp() override {
    program.run.MessageSink = &sink;
    program.work.Folder = home.root() + "/work";
    program.work.InitFolder = KORVANE_SOURCE_DIR "/data/Init";
    fs::create_directories(program.work.Folder);
    par = program.work.Folder + "/SXF.par";
    ctx.CurrentFileName = "/in/drawings/plan.hgl";
    ctx.PageCount = 3;
    ctx.CurrentPage = 2;
  }
};

TEST_F(SxfDialog, AMissingFileIsCopiedFromInitAndAPresentOneIsKept) {
  TSxfExportForm f(program, session);
  ASSERT_TRUE(f.InitSet(ctx));
  ASSERT_TRUE(fs::exists(par));
  EXPECT_EQ(kvtest::ReadText(par), kvtest::ReadText(KORVANE_SOURCE_DIR "/data/Init/SXF.par"));
  EXPECT_EQ(f.VersionItem, 2);
  EXPECT_EQ(f.FileTypeItem, 1);
  EXPECT_EQ(f.ScaleText, "1.0000");
  EXPECT_EQ(f.EditFileName, "plan.sfc");

  kvtest::WriteText(par, kWritten);
  ASSERT_TRUE(f.InitSet(ctx));
  EXPECT_EQ(kvtest::ReadText(par), kWritten) << "the copy never replaces the user's file";
  EXPECT_EQ(f.OutFolderItem, 0);
  EXPECT_EQ(f.VersionItem, 0);
  EXPECT_EQ(f.FileTypeItem, 0);
  EXPECT_EQ(f.LastFolder(), "/out/sxf");
  EXPECT_EQ(f.SxfScale, 2.5);
  EXPECT_EQ(f.ScaleUpDown, 250);
  EXPECT_EQ(f.PageItem, 2);
  EXPECT_EQ(f.Edits[0], "国道１号線改良工事");
  EXPECT_EQ(f.Edits[13], "東西建設");
  // In the last folder, with the kind's extension.
  EXPECT_EQ(f.EditFileName, "/out/sxf/plan.p21");
  EXPECT_TRUE(sink.messages.empty());
}

TEST_F(SxfDialog, EachLineFallsBackToItsDefault) {
  const struct {
    std::string text;
    int folder, version, type;
    double scale;
    int page;
  } cases[] = {
      {Par({"0", "3.1 ", "sfc", "", "1.0000", "0"}), 0, 2, 1, 1.0, 0},
      {Par({"x", "x", "P21", "", "abc", "3"}), 0, 2, 1, 1.0, 0},
      {Par({"7", "3.0", "p21", "", "0.5", "-1"}), 1, 1, 0, 0.5, 0},
      {Par({"", "2.0 ", "p21 ", "", "0", "1"}), 0, 2, 1, 1.0, 1},
      {Par({"1", "2.0", "p21", "", "1e9", "2"}), 1, 0, 0, 1.0, 2},
      {"", 0, 2, 1, 1.0, 0},          // an empty file
      {"1\n3.0\n", 1, 1, 1, 1.0, 0},  // LF ends, the rest missing
  };
  for (const auto& c : cases) {
    kvtest::WriteText(par, c.text);
    TSxfExportForm f(program, session);
    ASSERT_TRUE(f.InitSet(ctx));
    EXPECT_EQ(f.OutFolderItem, c.folder) << c.text;
    EXPECT_EQ(f.VersionItem, c.version) << c.text;
    EXPECT_EQ(f.FileTypeItem, c.type) << c.text;
    EXPECT_EQ(f.SxfScale, c.scale) << c.text;
    EXPECT_EQ(f.PageItem, c.page) << c.text;
  }
  // A line in code page 932 reads as its characters.
  kvtest::WriteText(par, Par({"0", "3.1", "sfc", "", "1.0000", "0", "\x95\xbd\x96\xca\x90\x7d"}));
  TSxfExportForm f(program, session);
  ASSERT_TRUE(f.InitSet(ctx));
  EXPECT_EQ(f.Edits[0], "平面図");
  EXPECT_TRUE(sink.messages.empty());
}

TEST_F(SxfDialog, AFileThatCannotBeOpenedIsReportedAndTheValuesStay) {
  kvtest::WriteText(par, kWritten);
  TSxfExportForm f(program, session);
  ASSERT_TRUE(f.InitSet(ctx));
  fs::remove(par);
  fs::create_directory(par);  // neither there nor copyable
  EXPECT_FALSE(f.InitSet(ctx));
  EXPECT_EQ(sink.messages, std::vector<std::string>{par + " : Can not open file !"});
  EXPECT_EQ(f.VersionItem, 0);
  EXPECT_EQ(f.Edits[3], "平面図");
  EXPECT_EQ(f.EditFileName, "/out/sxf/plan.p21");
}

TEST_F(SxfDialog, OkWithoutChangesRewritesTheFileByteForByte) {
  kvtest::WriteText(par, kWritten);
  TSxfExportForm f(program, session);
  ASSERT_TRUE(f.InitSet(ctx));
  ASSERT_TRUE(f.ButtonOKClick());
  EXPECT_EQ(kvtest::ReadText(par), kWritten);
  // What the writer reads.
  const TSxfExportSettings& v = session.Sxf;
  EXPECT_EQ(v.Version, "2.0");
  EXPECT_EQ(v.SxfFileIsSfc, 0);
  EXPECT_EQ(v.OutputFileName, "/out/sxf/plan.p21");
  EXPECT_EQ(v.LastFolder, "/out/sxf");
  EXPECT_EQ(v.SxfScale, 2.5);
  EXPECT_EQ(v.TitleBlock[6], "1:500");
  EXPECT_EQ(v.FileCreator, "設計部");
  EXPECT_EQ(program.settings.PlotScale, 2.5);
  EXPECT_EQ(session.OutputFileName, "/out/sxf/plan.p21");
  EXPECT_EQ(session.Pages.FromPage, 1);
  EXPECT_EQ(session.Pages.ToPage, 3);
  // Another folder chosen: the next dialog proposes it.
  f.EditFileName = "/other/x.p21";
  ASSERT_TRUE(f.ButtonOKClick());
  TSxfExportForm again(program, session);
  again.InitSet(ctx);
  EXPECT_EQ(again.LastFolder(), "/other");
  EXPECT_EQ(again.EditFileName, "/other/plan.p21");
  EXPECT_TRUE(sink.messages.empty());
}

TEST_F(SxfDialog, OkChecksTheDateFieldsInOrder) {
  kvtest::WriteText(par, kWritten);
  const struct {
    const char *year, *month, *day;
    const char* message;  // empty: accepted
    int reset;            // the edit reset
    const char* to;
  } cases[] = {
      {"-1", "12", "13", "Drawing preparation year is abnormal value !", 7, "0"},
      {"2026", "13", "13", "Drawing preparation moon is abnormal value !", 8, "1"},
      {"2026", "0", "13", "Drawing preparation moon is abnormal value !", 8, "1"},
      {"2026", "12", "32", "Drawing preparation day is abnormal value !", 9, "1"},
      {"", "", "", "Drawing preparation year is abnormal value !", 7, "0"},
      {"x", "13", "32", "Drawing preparation year is abnormal value !", 7, "0"},
      {"0", "1", "31", "", -1, ""},
      {" 2026 ", "2", "1", "", -1, ""},
  };
  for (const auto& c : cases) {
    TSxfExportForm f(program, session);
    ASSERT_TRUE(f.InitSet(ctx));
    f.Edits[7] = c.year;
    f.Edits[8] = c.month;
    f.Edits[9] = c.day;
    sink.messages.clear();
    const bool ok = f.ButtonOKClick();
    EXPECT_EQ(ok, c.reset < 0) << c.year << "/" << c.month << "/" << c.day;
    if (c.reset < 0) {
      EXPECT_TRUE(sink.messages.empty());
      continue;
    }
    EXPECT_EQ(sink.messages, std::vector<std::string>{c.message});
    EXPECT_EQ(f.Edits[size_t(c.reset)], c.to);
    // Only the first bad field is touched.
    if (c.reset == 7) {
      EXPECT_EQ(f.Edits[8], c.month);
    }
  }
  // The silent check of OKExec (a batch run) corrects every bad field.
  TSxfExportForm f(program, session);
  f.InitSet(ctx);
  f.Edits[7] = "-1";
  f.Edits[8] = "13";
  f.Edits[9] = "32";
  sink.messages.clear();
  f.OKExec();
  EXPECT_TRUE(sink.messages.empty());
  EXPECT_EQ(session.Sxf.TitleBlock[7], "0");
  EXPECT_EQ(session.Sxf.TitleBlock[8], "1");
  EXPECT_EQ(session.Sxf.TitleBlock[9], "1");
}

TEST_F(SxfDialog, ScaleFileKindAndPages) {
  kvtest::WriteText(par, kWritten);
  TSxfExportForm f(program, session);
  f.InitSet(ctx);
  EXPECT_TRUE(f.PageControlsEnabled);
  EXPECT_EQ(f.EndPageMax, 3);
  for (const char* ignored : {"0.000001", "abc", "100001"}) {
    f.ScaleTxtChange(ignored);
    EXPECT_EQ(f.SxfScale, 2.5) << ignored;
    EXPECT_EQ(f.ScaleUpDown, 250) << ignored;
  }
  f.ScaleTxtChange("250");  // above the up-down's 100.00, still taken
  EXPECT_EQ(f.SxfScale, 250);
  f.ScaleUpDownClick(1234);
  EXPECT_EQ(f.SxfScale, 12.34);
  EXPECT_EQ(f.ScaleText, "12.3400");

  f.RadioGroupFileTypeClick(1);
  EXPECT_EQ(f.EditFileName, "/out/sxf/plan.sfc");
  EXPECT_STREQ(f.SaveDefaultExtension(), "sfc");
  EXPECT_EQ(f.SaveFilterIndex(), 2);
  f.FileNameChosen("/chosen/other.p21");
  EXPECT_EQ(f.EditFileName, "/chosen/other.sfc");
  f.RadioGroupFileTypeClick(0);
  EXPECT_EQ(f.EditFileName, "/chosen/other.p21");
  f.EditFileName.clear();
  f.RadioGroupFileTypeClick(1);
  EXPECT_EQ(f.EditFileName, "") << "an empty name stays empty";
  // The folder choice keeps the bare name in the chosen folder.
  f.EditFileName = "/chosen/other.sfc";
  f.OutFolderRadioGroupClick(1);
  EXPECT_EQ(f.EditFileName, "/in/drawings/other.sfc");
  f.OutFolderRadioGroupClick(0);
  EXPECT_EQ(f.EditFileName, "/out/sxf/other.sfc");
  f.OutFolderRadioGroupClick(1);
  EXPECT_EQ(program.settings.ExportFolderChoice, 0) << "the other dialogs' choice is not SXF's";

  f.RadioGroupPageClick(1);
  f.ButtonOKClick();
  EXPECT_EQ(session.Pages.FromPage, 2);
  EXPECT_EQ(session.Pages.ToPage, 2);
  EXPECT_EQ(session.Sxf.SxfFileIsSfc, 1);
  const std::string text = kvtest::ReadText(par);
  EXPECT_EQ(text.substr(0, 39), "1\r\n2.0\r\nsfc\r\n/in/drawings\r\n12.3400\r\n1\r\n");

  // One page: no page controls.
  ctx.PageCount = 1;
  f.InitSet(ctx);
  EXPECT_FALSE(f.PageControlsEnabled);
}

TEST(SxfPar, ATextWithALineEndIsWrittenEmptySoTheLinesKeepTheirPlaces) {
  TSxfExportSettings v;
  v.TitleBlock[0] = "two\r\nlines";
  v.TitleBlock[1] = "kept";
  v.CreatorAffiliation = "last";
  const std::string text = SxfParText(v);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 20);
  const TSxfExportSettings back = ParseSxfPar(text);
  EXPECT_EQ(back.TitleBlock[0], "");
  EXPECT_EQ(back.TitleBlock[1], "kept");
  EXPECT_EQ(back.CreatorAffiliation, "last");
}

TEST(SxfWriterText, CodePage932CutAt256BytesOnACharacterBoundary) {
  EXPECT_EQ(SxfWriterText("平面図 A"), "\x95\xbd\x96\xca\x90\x7d A");
  EXPECT_EQ(SxfWriterText(std::string(300, 'a')), std::string(256, 'a'));
  // 255 single bytes and then a double-byte character: the character goes.
  EXPECT_EQ(SxfWriterText(std::string(255, 'a') + "図"), std::string(255, 'a'));
  EXPECT_EQ(SxfWriterText(std::string(254, 'a') + "図"), std::string(254, 'a') + "\x90\x7d");
  // A character the code page lacks costs only itself.
  EXPECT_EQ(SxfWriterText("a\xF0\x9F\x98\x80"
                          "b"),
            "a?b");
}

}  // namespace
}  // namespace kv
