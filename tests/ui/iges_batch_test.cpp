// The IGES export end to end through the batch letter "i": hp2xx's test
// plots read back through our IGES importer, one file per page in
// multi-page mode, and an output that cannot be created. And IGES input:
// its line weights are widths on the paper, whatever the fit.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "app/batch_conversion.h"
#include "exporters/export_dialogs.h"
#include "importers/iges/iges_import.h"
#include "program/settings.h"
#include "program/start_up.h"
#include "tests/image_tools.h"
#include "tests/importers/iges_test_file.h"
#include "tests/test_support.h"
#include "tests/ui/ui_support.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

const fs::path kPlots = "/usr/share/doc/hp2xx/hp-tests";

// How often each HP-GL command starts in `hpgl`.
int Count(const std::string& hpgl, const std::string& command) {
  int n = 0;
  for (size_t at = hpgl.find(command); at != std::string::npos; at = hpgl.find(command, at + 1)) ++n;
  return n;
}

// The entities of a file by type, checking the 80 columns and the
// Terminate line's counts on the way.
std::map<int, int> EntityTypes(const std::string& text) {
  std::map<int, int> types;
  std::map<char, int> last;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find("\r\n", at);
    EXPECT_EQ(end - at, 80u);
    if (end == std::string::npos || end - at != 80) break;
    const std::string line = text.substr(at, 80);
    at = end + 2;
    const char section = line[72];
    if (section == 'T') {
      for (char s : {'S', 'G', 'D', 'P'}) {
        const size_t p = line.find(s);
        EXPECT_EQ(std::stoi(line.substr(p + 1, 7)), last[s]) << s;
      }
      continue;
    }
    last[section] = std::stoi(line.substr(73));
    if (section == 'D' && last[section] % 2 == 1) ++types[std::stoi(line.substr(0, 8))];
  }
  return types;
}

class IgesBatch : public ::testing::Test {
 protected:
  kvtest::TTempHome home;
  std::string work, dir;

  void SetUp() override {
    kvtest::App();
    dir = home.root() + "/drawings";
    fs::create_directories(dir);
    Configure([](TSettings&) {});
  }
  void Configure(const std::function<void(TSettings&)>& change) {
    TProgramContext program;
    TWindowPlacement window;
    program.work.InitFolder = std::string(KORVANE_BINARY_DIR) + "/ui/Init";
    ASSERT_EQ(StartWorkFolderAndSettings(program, window), 0);
    work = program.work.Folder;
    change(program.settings);
    ASSERT_EQ(SaveSettings(program.run, program.settings, SettingsPath(program.work), window), 0);
  }
  int Run(const std::string& in, const std::string& out = "", char letter = 'i') {
    TBatchRequest r;
    r.letter = letter;
    r.input = in;
    r.output = out;
    return RunBatchConversion(r);
  }
  std::string Errors() { return kvtest::ReadText(work + "/Error.txt"); }
  // Reads the file back; the importer's lines, arcs and circles must be
  // the entities written.
  void ReadBack(const std::string& file) {
    const std::string text = kvtest::ReadText(file);
    const std::map<int, int> types = EntityTypes(text);
    std::string hpgl, info, message;
    ASSERT_EQ(ReadIgesMemory(text, true, hpgl, info, message), 0) << message;
    EXPECT_EQ(message, "");
    const auto of = [&types](int type) { return types.count(type) ? types.at(type) : 0; };
    // Every entity is one pen-down run; arcs and circles end in AA or CI.
    const int curves = Count(hpgl, "CI") + Count(hpgl, "AA");
    EXPECT_EQ(curves, of(100)) << hpgl;
    EXPECT_EQ(Count(hpgl, "PD") - curves, of(110) + of(106)) << hpgl;
    EXPECT_GT(types.size(), 0u);
  }
};

TEST_F(IgesBatch, HpTestPlotsReadBackThroughTheImporter) {
  if (!fs::exists(kPlots / "arcs.hp")) GTEST_SKIP() << "hp2xx's test plots are not installed";
  const struct {
    const char* plot;
    int arcs;  // circular arc entities
  } cases[] = {{"arcs.hp", 0}, {"ci.hp", 4}, {"lt.hp", 0}, {"la.hp", 0}, {"pw.hpg", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plot);
    const std::string in = dir + "/" + c.plot + ".hgl";
    fs::copy_file(kPlots / c.plot, in, fs::copy_options::overwrite_existing);
    const std::string out = dir + "/" + c.plot + ".igs";
    ASSERT_EQ(Run(in, out), 0) << Errors();
    ReadBack(out);
    const auto types = EntityTypes(kvtest::ReadText(out));
    EXPECT_EQ(types.count(100) ? types.at(100) : 0, c.arcs);
  }
  EXPECT_EQ(Errors(), "");
}

TEST_F(IgesBatch, MultiPageModeWritesAFilePerPage) {
  Configure([](TSettings& s) { s.MultiPageSetting = true; });
  kvtest::WriteText(dir + "/plan.hgl",
                    "IN;SP1;PU0,0;PD1000,0,1000,1000;PG;SP2;PU0,0;PD2000,500;PG;SP3;PU400,400;CI300;");
  ASSERT_EQ(Run(dir + "/plan.hgl"), 0) << Errors();
  const struct {
    const char* file;
    std::map<int, int> types;
  } pages[] = {{"plan.igs", {{106, 1}}}, {"plan2.igs", {{110, 1}}}, {"plan3.igs", {{100, 1}}}};
  for (const auto& p : pages) {
    SCOPED_TRACE(p.file);
    EXPECT_EQ(EntityTypes(kvtest::ReadText(dir + "/" + p.file)), p.types);
    ReadBack(dir + "/" + p.file);
  }
  EXPECT_FALSE(fs::exists(dir + "/plan4.igs"));
}

TEST_F(IgesBatch, SystemFontLabelsBecomeNotes) {
  // System-font labels are written as texts; a label of the Japanese set
  // 101 (its bytes JIS X 0208 codes, here "日本語") is written as the same
  // codes in hexadecimal.
  Configure([](TSettings& s) { s.TextFontKind = 1; });
  kvtest::WriteText(
      dir + "/jp.hgl",
      "IN;SP1;PU0,0;PD1000,0;PU100,100;LBPlan A\x03;CS101;PU100,400;LB\x46\x7c\x4b\x5c\x38\x6c\x03;");
  ASSERT_EQ(Run(dir + "/jp.hgl", dir + "/jp.igs"), 0) << Errors();
  const std::string text = kvtest::ReadText(dir + "/jp.igs");
  EXPECT_EQ(EntityTypes(text), (std::map<int, int>{{110, 1}, {212, 2}}));
  EXPECT_NE(text.find("   6HPlan A;"), std::string::npos);
  // Three double-byte characters: twelve hexadecimal digits in font 2001.
  EXPECT_NE(text.find("212,1, 12,"), std::string::npos);
  EXPECT_NE(text.find(",2001,"), std::string::npos);
  const size_t at = text.find("  12H");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(text.substr(at + 5 + 12, 1), ";");
  EXPECT_EQ(text.substr(at + 5, 12), "467C4B5C386C");
  std::string hpgl, info, message;
  ASSERT_EQ(ReadIgesMemory(text, true, hpgl, info, message), 0) << message;
  EXPECT_NE(hpgl.find("Plan A"), std::string::npos) << hpgl;
}

TEST_F(IgesBatch, AnOutputThatCannotBeCreatedIsReportedWithExitOne) {
  kvtest::WriteText(dir + "/plan.hgl", "IN;SP1;PU0,0;PD1000,1000;");
  const std::string out = dir + "/missing/plan.igs";
  EXPECT_EQ(Run(dir + "/plan.hgl", out), 1);
  EXPECT_NE(Errors().find(out + " : Can not create file !"), std::string::npos) << Errors();
  EXPECT_FALSE(fs::exists(dir + "/missing"));
}

// The stroke of a circle fitted to the paper, in pixels: the dark pixels
// met on the diagonal from its centre up and to the right. At the paper's
// edges, where the fit puts the circle, the stroke is cut; at 45 degrees it
// is whole (the count is its width over the square root of 2).
int StrokeOnTheDiagonal(const kvtest::TPnm& img) {
  auto dark = [&](int x, int y) {
    const uint32_t p = img.At(x, y);
    return (p >> 16 & 255) + (p >> 8 & 255) + (p & 255) < 3 * 128;
  };
  int x0 = img.width, x1 = -1, y0 = img.height, y1 = -1;
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x)
      if (dark(x, y)) x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
  if (x1 < 0) return 0;
  int x = (x0 + x1) / 2, y = (y0 + y1) / 2;
  while (x < img.width && y >= 0 && !dark(x, y)) ++x, --y;
  int run = 0;
  while (x < img.width && y >= 0 && dark(x, y)) ++x, --y, ++run;
  return run;
}

// A 5 mm and a 500 mm circle of line weight 1 (of 1 gradation; the largest
// weight 0.5 mm), each fitted to A4 at 200 dpi (a scale of about 19 and
// 0.19): the same 0.5 mm stroke, about 4 pixels, on the PNG and the PDF.
TEST_F(IgesBatch, LineWeightsKeepTheirWidthWhateverTheFit) {
  if (!kvtest::ToolExists("pngtopnm") || !kvtest::ToolExists("pdftoppm"))
    GTEST_SKIP() << "netpbm or poppler-utils is not installed";
  Configure([](TSettings& s) {
    s.SurfaceResolution = 200;
    s.ExportPaperSizeIndex = 4;
    s.ExportPaperStandard = 0;
    s.ExportAutoScales[kScaleBitmap] = true;
    s.ExportAutoScales[kScalePdf] = true;
  });
  for (const char letter : {'m', 'p'}) {
    SCOPED_TRACE(letter);
    int strokes[2] = {};
    int i = 0;
    for (const char* radius : {"5.", "500."}) {
      kvtest::TIgesFile f;
      kvtest::TIgesEntity e;
      e.type = 100;
      e.weight = 1;
      e.params = std::string("100,0.,0.,0.,") + radius + ",0.," + radius + ",0.;";
      f.Add(e);
      const std::string base = dir + "/circle" + std::to_string(i);
      kvtest::WriteText(base + ".igs", f.Text());
      ASSERT_EQ(Run(base + ".igs", "", letter), 0) << Errors();
      kvtest::TPnm img;
      if (letter == 'm') {
        ASSERT_TRUE(kvtest::ReadImageWithNetpbm(base + ".png", home.root() + "/x.pnm", img));
      } else {
        ASSERT_EQ(
            kvtest::RunTool({"pdftoppm", "-r", "200", "-singlefile", base + ".pdf"}, home.root() + "/x.pnm"),
            0);
        ASSERT_TRUE(kvtest::ReadPnm(home.root() + "/x.pnm", img));
      }
      strokes[i++] = StrokeOnTheDiagonal(img);
    }
    EXPECT_GE(strokes[0], 2);
    EXPECT_LE(strokes[0], 5);
    EXPECT_NEAR(strokes[0], strokes[1], 1);
  }
  EXPECT_EQ(Errors(), "");
}

// A raster image has no entity in the file: the page is written with the
// lines, and the log names what was left out.
TEST_F(IgesBatch, ARasterImageLeftOutIsNamed) {
  const std::string raster =
      "\x1b%1A\x1b*t300R\x1b*r8S\x1b*r2T\x1b*r1A\x1b*b1W\xff\x1b*b1W\x81\x1b*rC\x1b%1B";
  kvtest::WriteText(dir + "/raster.hgl", "IN;SP1;PU0,0;PD1000,1000;" + raster + "PU;");
  const std::string out = dir + "/raster.igs";
  ASSERT_EQ(Run(dir + "/raster.hgl", out), 0) << Errors();
  EXPECT_NE(
      Errors().find(out + " : 1 raster image(s) left out: raster images in IGES files are not available in "
                          "this build."),
      std::string::npos)
      << Errors();
  ReadBack(out);
  // A page without raster images says nothing.
  fs::remove(work + "/Error.txt");
  kvtest::WriteText(dir + "/plain.hgl", "IN;SP1;PU0,0;PD1000,1000;");
  ASSERT_EQ(Run(dir + "/plain.hgl", dir + "/plain.igs"), 0);
  EXPECT_EQ(Errors(), "");
}

// A pen wider than the largest line weight is written with that weight
// and named; a pen of 5 mm says nothing.
TEST_F(IgesBatch, LinesWiderThanTheLargestWeightAreNamed) {
  const std::string in = dir + "/wide.hgl", out = dir + "/wide.igs";
  kvtest::WriteText(in, "IN;SP1;PW5;PU0,0;PD1000,0;SP2;PW6;PU0,500;PD1000,500;PU;CI200;");
  ASSERT_EQ(Run(in, out), 0) << Errors();
  EXPECT_NE(
      Errors().find(out + " : 2 line(s) wider than 5 mm written 5 mm wide: the largest IGES line weight."),
      std::string::npos)
      << Errors();
  ReadBack(out);
  fs::remove(work + "/Error.txt");
  kvtest::WriteText(in, "IN;SP1;PW5;PU0,0;PD1000,0;");
  ASSERT_EQ(Run(in, out), 0) << Errors();
  EXPECT_EQ(Errors(), "");
}

}  // namespace
}  // namespace kv
