// The PDF export end to end through the batch letter "p": hp2xx's test
// plots and a raster plot of Ghostscript's, in RGB and CMYK, give files
// that qpdf accepts, that poppler renders without a complaint at the page
// sizes the paper gives, and whose render lies on Korvane's own PNG export
// of the same page; Japanese labels come back as text in a CID font; the
// failures leave no file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>

#include "app/batch_conversion.h"
#include "program/settings.h"
#include "program/start_up.h"
#include "tests/hpgl/ghostscript_pages.h"
#include "tests/image_tools.h"
#include "tests/test_support.h"
#include "tests/ui/ui_support.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

constexpr char kHpTests[] = "/usr/share/doc/hp2xx/hp-tests";

class PdfExport : public ::testing::Test {
  // Fixture state and helpers, open to the checks below.
 public:
  kvtest::TTempHome home;
  std::string work, dir;

  void SetUp() override {
    kvtest::App();
    dir = home.root() + "/drawings";
    fs::create_directories(dir);
    // A4 landscape; the PNG export at poppler's 100 dpi.
    Configure([](TSettings& s) {
      s.SurfaceResolution = 100;
      s.ExportPaperSizeIndex = 4;
      s.ExportPaperStandard = 0;
      s.RasterColorMode = 6;
    });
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
  int Run(char letter, const std::string& in, const std::string& out) {
    TBatchRequest r;
    r.letter = letter;
    r.input = in;
    r.output = out;
    return RunBatchConversion(r);
  }
  std::string Errors() { return kvtest::ReadText(work + "/Error.txt"); }
  // A tool's standard output.
  std::string Output(const std::vector<std::string>& argv, int* status = nullptr) {
    const std::string out = home.root() + "/tool.out";
    const int rc = kvtest::RunTool(argv, out);
    if (status) *status = rc;
    return kvtest::ReadText(out);
  }
};

bool Ink(uint32_t c) { return ((c >> 16) & 255) < 200 || ((c >> 8) & 255) < 200 || (c & 255) < 200; }

// The ink pixels of a that have no ink pixel of b within r pixels.
int64_t InkWithoutPartner(const kvtest::TPnm& a, const kvtest::TPnm& b, int r) {
  int64_t lonely = 0;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) {
      if (!Ink(a.At(x, y))) continue;
      bool found = false;
      for (int dy = -r; dy <= r && !found; ++dy)
        for (int dx = -r; dx <= r && !found; ++dx) {
          const int u = x + dx, v = y + dy;
          found = u >= 0 && v >= 0 && u < b.width && v < b.height && Ink(b.At(u, v));
        }
      lonely += !found;
    }
  return lonely;
}

int64_t InkCount(const kvtest::TPnm& a) {
  int64_t n = 0;
  for (uint32_t c : a.rgb) n += Ink(c);
  return n;
}

// Checks one PDF against the PNG pages of the same drawing: each picture's
// ink lies within r pixels of the other's, but for 2 % (the view of the
// PDF is the drawing's extents less 12 units a side, which crops a wide
// pen at the edge a pixel sooner).
void CheckAgainstPng(PdfExport& t, const std::string& pdf, const std::vector<std::string>& pngs,
                     const std::string& scratch, int r = 2, bool compare = true) {
  SCOPED_TRACE(pdf);
  int status = -1;
  t.Output({"qpdf", "--check", pdf}, &status);
  EXPECT_EQ(status, 0);
  const std::string info = t.Output({"pdfinfo", "-f", "1", "-l", "99", pdf});
  EXPECT_NE(info.find("Pages:           " + std::to_string(pngs.size()) + "\n"), std::string::npos) << info;
  for (std::size_t i = 0; i < pngs.size(); ++i) {
    const std::string page = std::to_string(i + 1);
    SCOPED_TRACE("page " + page);
    const std::string sizeLine =
        "Page" + std::string(i + 1 < 10 ? "    " : "   ") + page + " size:  842 x 596 pts";
    EXPECT_NE(info.find(sizeLine), std::string::npos) << info;
    const std::string ppm = scratch + "/page.ppm", err = scratch + "/pdftoppm.err";
    ASSERT_EQ(kvtest::RunTool({"pdftoppm", "-r", "100", "-aa", "no", "-aaVector", "no", "-f", page, "-l",
                               page, "-singlefile", pdf},
                              ppm, err),
              0);
    EXPECT_EQ(kvtest::ReadText(err), "");
    kvtest::TPnm ours, theirs;
    ASSERT_TRUE(kvtest::ReadPnm(ppm, theirs));
    ASSERT_TRUE(kvtest::ReadImageWithNetpbm(pngs[i], scratch + "/png.pnm", ours));
    // Poppler rounds the page's points up to pixels, the PNG export the
    // paper's millimetres to the nearest.
    EXPECT_LE(std::abs(theirs.width - ours.width), 1);
    EXPECT_LE(std::abs(theirs.height - ours.height), 1);
    const int64_t inkOurs = InkCount(ours), inkTheirs = InkCount(theirs);
    if (!compare) continue;
    ASSERT_GT(inkTheirs, 0);
    ASSERT_GT(inkOurs, 0);
    // Each picture's ink lies near the other's.
    const int64_t a = InkWithoutPartner(theirs, ours, r), b = InkWithoutPartner(ours, theirs, r);
    EXPECT_LE(a * 50, inkTheirs) << a << " of " << inkTheirs << " PDF ink pixels are far from the PNG's";
    EXPECT_LE(b * 50, inkOurs) << b << " of " << inkOurs << " PNG ink pixels are far from the PDF's";
    if (a * 50 > inkTheirs || b * 50 > inkOurs) {
      // Both pictures beside the build for a look.
      const std::string keep =
          std::string(KORVANE_BINARY_DIR) + "/pdf_export_" + fs::path(pdf).stem().string() + page;
      fs::copy_file(ppm, keep + "_pdf.ppm", fs::copy_options::overwrite_existing);
      fs::copy_file(scratch + "/png.pnm", keep + "_png.pnm", fs::copy_options::overwrite_existing);
    }
  }
}

TEST_F(PdfExport, Hp2xxPlotsInRgbAndCmykLieOnThePngExport) {
  for (const char* tool : {"qpdf", "pdfinfo", "pdftoppm", "pngtopnm"})
    if (!kvtest::ToolExists(tool)) GTEST_SKIP() << tool << " is not installed";
  if (!fs::exists(kHpTests)) GTEST_SKIP() << "hp2xx's test plots are not installed";
  const char* plots[] = {"arcs.hp", "ci.hp",       "fill.plt", "fwedges.plt", "lt.hp",
                         "la.hp",   "charsets.hp", "thick.hp", "pages.hp"};
  for (const bool cmyk : {false, true}) {
    Configure([cmyk](TSettings& s) {
      s.ExportColorOperator = cmyk ? 1 : 0;
      s.MultiPageSetting = true;
    });
    for (const char* plot : plots) {
      const std::string name = std::string(plot).substr(0, std::string(plot).find('.'));
      const std::string in = dir + "/" + name + ".hgl";
      fs::copy_file(std::string(kHpTests) + "/" + plot, in, fs::copy_options::overwrite_existing);
      SCOPED_TRACE(std::string(plot) + (cmyk ? " CMYK" : " RGB"));
      ASSERT_EQ(Run('p', in, dir + "/" + name + ".pdf"), 0) << Errors();
      ASSERT_EQ(Run('m', in, dir + "/" + name + ".png"), 0) << Errors();
      std::vector<std::string> pngs = {dir + "/" + name + ".png"};
      for (int p = 2; fs::exists(dir + "/" + name + std::to_string(p) + ".png"); ++p)
        pngs.push_back(dir + "/" + name + std::to_string(p) + ".png");
      if (name == "pages") {
        EXPECT_GT(pngs.size(), 1u);
      }
      // arcs.hp draws circles of 30-degree chords, which the PDF draws as
      // true circles: up to 8 pixels apart on this page.
      // Neither export shows charsets.hp's labels on this paper: its PDF is
      // only checked for being sound.
      CheckAgainstPng(*this, dir + "/" + name + ".pdf", pngs, home.root(), name == "arcs" ? 8 : 2,
                      name != "charsets");
    }
  }
  // The lines of the runs: the PNG of charsets.hp is white, and says so;
  // a drawing of several pages names the page files beside its PNG.
  const std::string empty = dir + "/charsets.hgl is empty: none of its 13 elements reaches the paper.";
  const std::string pages = "pages.hgl This run also wrote: " + dir + "/pages2.png, " + dir + "/pages3.png";
  std::istringstream lines(Errors());
  std::string line, other;
  while (std::getline(lines, line))
    if (line.find(empty) == std::string::npos && line.find(pages) == std::string::npos) other += line + "\n";
  EXPECT_EQ(other, "");
  EXPECT_TRUE(kvtest::ScratchLeft(work + "/Temp").empty());
}

TEST_F(PdfExport, AGhostscriptRasterPlotLiesOnThePngExport) {
  for (const char* tool : {"qpdf", "pdfinfo", "pdftoppm", "pngtopnm"})
    if (!kvtest::ToolExists(tool)) GTEST_SKIP() << tool << " is not installed";
  if (access(kv::test::kGs, X_OK) != 0) GTEST_SKIP() << "Ghostscript is not installed";
  std::string plot;
  ASSERT_TRUE(
      kv::test::GsRender(home.root(), kv::test::kColourPage, 72, "dnj650c", {"-dBitsPerPixel=3"}, plot));
  kvtest::WriteText(dir + "/raster.hgl", plot);
  for (const bool cmyk : {false, true}) {
    Configure([cmyk](TSettings& s) { s.ExportColorOperator = cmyk ? 1 : 0; });
    ASSERT_EQ(Run('p', dir + "/raster.hgl", dir + "/raster.pdf"), 0) << Errors();
    ASSERT_EQ(Run('m', dir + "/raster.hgl", dir + "/raster.png"), 0) << Errors();
    CheckAgainstPng(*this, dir + "/raster.pdf", {dir + "/raster.png"}, home.root());
  }
}

TEST_F(PdfExport, JapaneseLabelsComeBackAsTextInACidFont) {
  for (const char* tool : {"pdftotext", "pdffonts"})
    if (!kvtest::ToolExists(tool)) GTEST_SKIP() << tool << " is not installed";
  // Labels in system fonts, a Japanese face for both kinds of text (with
  // it full-width Shift-JIS labels are read as double-byte text).
  Configure([](TSettings& s) {
    s.TextFontKind = 1;
    s.TextFontNames[0] = {"ＭＳ ゴシック", 128};
    s.TextFontNames[1] = {"ＭＳ ゴシック", 128};
  });
  // "日本語の文字" in Shift-JIS, and a Latin label.
  kvtest::WriteText(dir + "/jp.hgl",
                    "IN;SP1;SI0.5,0.5;PA1000,1000;LB\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x95\xb6\x8e\x9a\x03"
                    "PA1000,3000;LBPlan 12\x03PA0,0;PD8000,0,8000,5000;");
  ASSERT_EQ(Run('p', dir + "/jp.hgl", dir + "/jp.pdf"), 0) << Errors();
  const std::string text = Output({"pdftotext", "-enc", "UTF-8", dir + "/jp.pdf", "-"});
  EXPECT_NE(text.find("日本語の文字"), std::string::npos) << text;
  const std::string fonts = Output({"pdffonts", dir + "/jp.pdf"});
  EXPECT_NE(fonts.find("CID"), std::string::npos) << fonts;
  EXPECT_NE(fonts.find("90msp-RKSJ-H"), std::string::npos) << fonts;
}

// A DXF label of each double-byte character set, with labels as text
// (line 244 = 1): whatever the file-font preference (line 75) and the
// double-byte font's character set (line 238) say, the PDF carries it in a
// composite font of its set and gives the text back.
TEST_F(PdfExport, DoubleByteLabelsComeBackAsTextWhateverTheFontSettings) {
  for (const char* tool : {"pdftotext", "pdffonts"})
    if (!kvtest::ToolExists(tool)) GTEST_SKIP() << tool << " is not installed";
  const struct {
    const char* codePage;
    const char* bytes;  // the label in the code page
    const char* utf8;
  } sets[] = {
      {"ANSI_932", "\x93\xfa\x96\x7b\x8c\xea", "日本語"},
      {"ANSI_949", "\xc7\xd1\xb1\xb9", "한국"},
      {"ANSI_936", "\xd6\xd0\xce\xc4", "中文"},
      {"ANSI_950", "\xa4\xa4\xa4\xe5", "中文"},
  };
  auto pairs = [](std::string_view text) {
    std::string out;
    std::istringstream in{std::string(text)};
    std::string line;
    while (std::getline(in, line)) {
      const std::size_t space = line.find(' ');
      out += line.substr(0, space) + "\n" + line.substr(space + 1) + "\n";
    }
    return out;
  };
  for (const auto& set : sets)
    for (const int preferFileFonts : {0, 1})
      for (const int doubleCharset : {0, 128}) {
        SCOPED_TRACE(std::string(set.codePage) + " line 75 = " + std::to_string(preferFileFonts) +
                     " line 238 = " + std::to_string(doubleCharset));
        Configure([&](TSettings& s) {
          s.TextFontKind = 1;
          s.PreferFileFonts = preferFileFonts != 0;
          s.TextFontNames[1].Charset = uint8_t(doubleCharset);
        });
        const std::string dxf = pairs(std::string("0 SECTION\n2 HEADER\n9 $DWGCODEPAGE\n3 ") + set.codePage +
                                      "\n0 ENDSEC\n0 SECTION\n2 ENTITIES\n"
                                      "0 TEXT\n8 0\n10 10\n20 10\n40 10\n1 " +
                                      set.bytes + "\n0 MTEXT\n8 0\n10 10\n20 40\n40 10\n1 " + set.bytes +
                                      "\n0 LINE\n8 0\n10 0\n20 0\n11 100\n21 60\n0 ENDSEC\n0 EOF\n");
        kvtest::WriteText(dir + "/set.dxf", dxf);
        ASSERT_EQ(Run('p', dir + "/set.dxf", dir + "/set.pdf"), 0) << Errors();
        const std::string text = Output({"pdftotext", "-enc", "UTF-8", dir + "/set.pdf", "-"});
        std::size_t found = 0;
        for (std::size_t at = text.find(set.utf8); at != std::string::npos; at = text.find(set.utf8, at + 1))
          ++found;
        EXPECT_EQ(found, 2u) << text;
        const std::string fonts = Output({"pdffonts", dir + "/set.pdf"});
        EXPECT_NE(fonts.find("CID"), std::string::npos) << fonts;
      }
}

TEST_F(PdfExport, AnUnwritableFolderIsReportedAndLeavesNoFile) {
  kvtest::WriteText(dir + "/plan.hgl", "IN;SP1;PA0,0;PD4000,0,4000,3000;");
  const std::string out = dir + "/no/such/plan.pdf";
  EXPECT_EQ(Run('p', dir + "/plan.hgl", out), 1);
  EXPECT_FALSE(fs::exists(out));
  EXPECT_NE(Errors().find(out + ": Can not create file !"), std::string::npos) << Errors();
  EXPECT_TRUE(kvtest::ScratchLeft(work + "/Temp").empty());
}

}  // namespace
}  // namespace kv
