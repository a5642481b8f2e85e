// A batch run writes only files it owns: for every letter, a name the run
// makes that is its own input (or a page name made from it) is refused
// with both names and the input keeps its bytes; the plot file of "/h" and
// the print file of the PDF printer the same; an archive's one file is
// converted and an archive of several is refused with the reason; and a
// comment conversion of a file that is not there writes nothing and ends
// with status 1.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/export_formats.h"
#include "program/program_context.h"
#include "program/start_up.h"
#include "tests/archive_builders.h"
#include "tests/image_tools.h"
#include "tests/test_support.h"
#include "tests/ui/ui_support.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

constexpr char kPlan[] = "IN;SP1;PU0,0;PD8000,0,8000,6000,0,6000,0,0;SP2;PU1000,1000;CI800;";

class BatchOwnFiles : public ::testing::Test {
 protected:
  kvtest::TTempHome home;
  std::string work, dir;

  void SetUp() override {
    if (!fs::exists(KORVANE_PROGRAM)) GTEST_SKIP() << "the program is not built";
    dir = home.root() + "/drawings";
    fs::create_directories(dir);
  }
  void Configure(const std::function<void(TSettings&)>& change) {
    work = kvtest::ConfigureWorkFolder(change);
  }
  struct TRun {
    int status = -1;
    std::string err;
  };
  TRun Run(const std::vector<std::string>& args) {
    std::vector<std::string> argv{KORVANE_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    const std::string err = home.root() + "/stderr.txt";
    TRun r;
    r.status = kvtest::RunTool(argv, "/dev/null", err);
    r.err = kvtest::ReadText(err);
    return r;
  }
};

// Every letter that makes its output's name, run on a plot whose name is
// that output's: nothing is written, both names are given, status 1.
TEST_F(BatchOwnFiles, AMadeNameThatIsTheInputIsRefusedForEveryLetter) {
  // Every extension a letter makes is read as a plot.
  std::string extensions = "hgl";
  for (const TExportFormat& f : ExportFormats())
    if (f.extension) extensions += std::string(";") + (f.extension + 1);
  extensions += ";sfc;p21";
  Configure([&](TSettings& s) {
    for (std::string& list : s.ExtensionLists) list.clear();
    s.ExtensionLists[0] = extensions;
  });
  int letters = 0;
  for (const TExportFormat& f : ExportFormats()) {
    if (!f.extension || f.letter == 'h') continue;
    ++letters;
    const std::string ext = f.letter == 'y' ? ".sfc" : f.extension;
    const std::string input = dir + "/plan" + ext;
    kvtest::WriteText(input, kPlan);
    const TRun r = Run({std::string("/") + f.letter, input});
    EXPECT_EQ(r.status, 1) << f.letter << ": " << r.err;
    EXPECT_EQ(kvtest::ReadText(input), kPlan) << f.letter;
    EXPECT_NE(r.err.find("would be written over the input"), std::string::npos) << f.letter << ": " << r.err;
    // Spelled another way: through a link to the folder.
    const std::string link = home.root() + "/link";
    fs::remove(link);
    fs::create_directory_symlink(dir, link);
    const TRun viaLink = Run({std::string("/") + f.letter, link + "/plan" + ext});
    EXPECT_EQ(viaLink.status, 1) << f.letter << ": " << viaLink.err;
    EXPECT_EQ(kvtest::ReadText(input), kPlan) << f.letter;
    fs::remove(input);
  }
  EXPECT_GE(letters, 18);
}

// "/h" with a plotter writing its plot file into the drawing's folder: the
// plot file of plan.hgl is plan.hgl.
TEST_F(BatchOwnFiles, ThePlotFileOfTheDrawingsOwnNameIsRefused) {
  Configure([](TSettings& s) {
    s.SavedPlotDevice = 5;  // plotter 1
    s.PlotInterface = 1;    // a file
  });
  const std::string par = work + "/PLOTTER1.PAR";
  std::string text = kvtest::ReadText(par);
  const std::size_t at = text.find("\r\n#9 ");
  ASSERT_NE(at, std::string::npos);
  const std::size_t line = text.find("\r\n", at + 2) + 2;
  text.replace(line, text.find("\r\n", line) - line, dir + "/");
  kvtest::WriteText(par, text);
  const std::string input = dir + "/plan.hgl";
  kvtest::WriteText(input, kPlan);
  const TRun r = Run({"/h", input});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(kvtest::ReadText(input), kPlan);
  EXPECT_NE(r.err.find("would be written over the input"), std::string::npos) << r.err;
  // Another drawing of that folder plots beside it.
  kvtest::WriteText(dir + "/other.plt", kPlan);
  Configure([](TSettings& s) { s.ExtensionLists[0] = "hgl;plt"; });
  const TRun other = Run({"/h", dir + "/other.plt"});
  EXPECT_EQ(other.status, 0) << other.err;
  EXPECT_TRUE(fs::exists(dir + "/other.hgl"));
}

// An archive given to a letter: its one file is converted under the
// archive's name; an archive of several files is refused with the reason,
// since an unattended run shows no choice.
TEST_F(BatchOwnFiles, AnArchiveIsConvertedByItsOneFile) {
  Configure([](TSettings& s) { s.ExtensionLists[0] = "hgl;zip"; });
  const std::string inner = dir + "/src";
  fs::create_directories(inner);
  kvtest::WriteText(inner + "/inner.hgl", kPlan);
  ASSERT_TRUE(kvtest::WriteZipWithPython(dir + "/one.zip", {std::string("inner.hgl=") + kPlan}));
  ASSERT_TRUE(kvtest::WriteZipWithPython(
      dir + "/two.zip", {std::string("inner.hgl=") + kPlan, std::string("second.hgl=") + kPlan}));
  // Several files: every letter refuses before it writes anything.
  for (const TExportFormat& f : ExportFormats()) {
    if (f.letter == 'f') continue;  // a PDF input only
    const std::string letter = std::string("/") + f.letter;
    const TRun two = Run({letter, dir + "/two.zip", dir + "/two.out"});
    EXPECT_EQ(two.status, 1) << letter;
    EXPECT_NE(two.err.find("holds several files"), std::string::npos) << letter << ": " << two.err;
    EXPECT_FALSE(fs::exists(dir + "/two.out")) << letter;
  }
  for (const char* letter : {"/m", "/d"}) {
    const TRun one = Run({letter, dir + "/one.zip"});
    EXPECT_EQ(one.status, 0) << letter << ": " << one.err;
  }
  // The PNG of the member is the drawing's picture, not the archive's bytes
  // read as a plot.
  kvtest::TPnm viaZip, direct;
  ASSERT_EQ(Run({"/m", inner + "/inner.hgl", dir + "/direct.png"}).status, 0);
  ASSERT_EQ(kvtest::RunTool({"pngtopnm", dir + "/one.png"}, dir + "/one.pnm"), 0);
  ASSERT_EQ(kvtest::RunTool({"pngtopnm", dir + "/direct.png"}, dir + "/direct.pnm"), 0);
  ASSERT_TRUE(kvtest::ReadPnm(dir + "/one.pnm", viaZip));
  ASSERT_TRUE(kvtest::ReadPnm(dir + "/direct.pnm", direct));
  EXPECT_EQ(viaZip.rgb, direct.rgb);
  // A member that cannot be read is named in the archive, not by its copy
  // in the work folder, which is gone after the run; damaged compressed data
  // is named with the archive library's reason.
  ASSERT_TRUE(kvtest::WriteZipWithPython(dir + "/bad.zip", {"bad.tif=not a TIFF at all"}));
  const TRun bad = Run({"/m", dir + "/bad.zip", dir + "/bad.png"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find(dir + "/bad.zip:bad.tif"), std::string::npos) << bad.err;
  EXPECT_EQ(bad.err.find("/Temp/"), std::string::npos) << bad.err;
  ASSERT_TRUE(kvtest::WriteZipWithPython(dir + "/crc.zip", {"plan.hgl=" + std::string(400, 'P')}));
  std::string crc = kvtest::ReadText(dir + "/crc.zip");
  crc[40] = char(crc[40] ^ 0x55);
  kvtest::WriteText(dir + "/crc.zip", crc);
  const TRun damaged = Run({"/m", dir + "/crc.zip", dir + "/crc.png"});
  EXPECT_EQ(damaged.status, 1);
  EXPECT_NE(damaged.err.find(dir + "/crc.zip : Archive File is Abnormal！ ("), std::string::npos)
      << damaged.err;
  EXPECT_FALSE(fs::exists(dir + "/crc.png"));
  // Nothing extracted is left in the work folder.
  for (const auto& e : fs::directory_iterator(work + "/Temp"))
    EXPECT_EQ(e.path().filename().string().find("inner"), std::string::npos) << e.path();
}

TEST_F(BatchOwnFiles, ACommentConversionOfAMissingFileEndsWithOne) {
  Configure([](TSettings&) {});
  const TRun r = Run({"/!", dir + "/missing.hgl", dir + "/out.cmt"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_FALSE(fs::exists(dir + "/out.cmt"));
  EXPECT_NE(r.err.find("missing.hgl"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace kv
