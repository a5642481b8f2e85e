// Batch letter "h": the stored plot settings applied without the dialog,
// plotted to a file that hp2xx draws like the input; the plot file name of
// the command line, the plotter's folder, and a printer choice that this
// build cannot serve.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "app/batch_conversion.h"
#include "hpgl/rtl/raster_images.h"
#include "platform/qt/printer_qt.h"
#include "program/settings.h"
#include "program/start_up.h"
#include "render/printer_setup.h"
#include "tests/hpgl/rtl_test_util.h"
#include "tests/image_tools.h"
#include "tests/render/peer_support.h"
#include "tests/test_support.h"
#include "tests/ui/ui_support.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

// One page with lines, a line type, arcs, a circle and labels.
constexpr char kPlan[] =
    "IN;SP1;PW0.5;PU400,400;PD16400,400,16400,11480,400,11480,400,400;"
    "SP2;PU1400,3400;PD10400,3400,10400,10400,1400,10400,1400,3400;"
    "SP3;PU3000,7400;PD3800,7400;AA3000,7400,90;PU6000,6000;CI1500;"
    "SP4;LT2,5,1;PU1400,2600;PD10400,2600;LT;"
    "SP1;DI1,0;SI0.4,0.5;PU11700,1700;LBPLAN 1:100\x03PU11700,800;LBKORVANE SAMPLE\x03PU0,0;";

class BatchPlot : public ::testing::Test {
 protected:
  kvtest::TTempHome home;
  std::string work, dir;

  void SetUp() override {
    kvtest::App();
    dir = home.root() + "/drawings";
    fs::create_directories(dir);
    kvtest::WriteText(dir + "/plan.hgl", kPlan);
    Configure([](TSettings& s) {
      s.SavedPlotDevice = 5;  // plotter 1
      s.PlotInterface = 1;    // a file
      s.PlotScaleSetting = 1;
      s.PlotDivideIndex = 0;
      s.PlotAngle = 1;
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
  // Sets the value line after key #n of the work folder's PLOTTER1.PAR.
  void SetKey(int n, const std::string& value) {
    const std::string path = work + "/PLOTTER1.PAR";
    std::string text = kvtest::ReadText(path);
    const std::string key = "\r\n#" + std::to_string(n) + " ";
    const size_t at = text.find(key);
    ASSERT_NE(at, std::string::npos);
    const size_t line = text.find("\r\n", at + 2) + 2;
    const size_t end = text.find("\r\n", line);
    text.replace(line, end - line, value);
    kvtest::WriteText(path, text);
  }
  int Run(const std::string& in, const std::string& out) {
    TBatchRequest r;
    r.letter = 'h';
    r.input = in;
    r.output = out;
    return RunBatchConversion(r);
  }
  std::string Errors() { return kvtest::ReadText(work + "/Error.txt"); }
};

test::TBitImage Ink(const kvtest::TPnm& p) {
  test::TBitImage b;
  b.w = p.width;
  b.h = p.height;
  b.ink.resize(p.rgb.size());
  for (size_t i = 0; i < p.rgb.size(); ++i) b.ink[i] = p.rgb[i] != 0xFFFFFF;
  return b;
}

TEST_F(BatchPlot, Hp2xxDrawsThePlotLikeTheInput) {
  if (!kvtest::ToolExists("hp2xx")) GTEST_SKIP() << "hp2xx is not installed";
  SetKey(11, "2");  // the drawing's own coordinates
  const std::string out = dir + "/out.hgl";
  ASSERT_EQ(Run(dir + "/plan.hgl", out), 0) << Errors();
  EXPECT_EQ(Errors(), "");
  kvtest::TPnm in, plotted;
  for (auto& [file, img] : {std::pair{dir + "/plan.hgl", &in}, std::pair{out, &plotted}}) {
    const std::string pnm = file + ".pnm";
    ASSERT_EQ(test::RunProgram({"hp2xx", "-q", "-m", "pbm", "-d", "75", "-f", pnm, file}), 0) << file;
    ASSERT_TRUE(kvtest::ReadPnm(pnm, *img)) << pnm;
  }
  // A one-bit picture's rows are padded to whole bytes.
  ASSERT_LE(std::abs(plotted.width - in.width), 7);
  ASSERT_EQ(plotted.height, in.height);
  const test::TBitImage a = Ink(in), b = Ink(plotted);
  EXPECT_GT(test::Covered(a, b, 2), 0.995);
  EXPECT_GT(test::Covered(b, a, 2), 0.995);
}

TEST_F(BatchPlot, TheFileIsNamedAfterTheDrawingInThePlottersFolder) {
  const std::string folder = home.root() + "/plots/";
  fs::create_directories(folder);
  SetKey(9, folder);
  ASSERT_EQ(Run(dir + "/plan.hgl", ""), 0) << Errors();
  const std::string plot = kvtest::ReadText(folder + "plan.hgl");
  EXPECT_EQ(plot.substr(0, 5), "IN;\r\n");
  EXPECT_NE(plot.find("LBPLAN 1:100\x03"), std::string::npos);
  EXPECT_TRUE(plot.ends_with("PU;SP0;PG;\r\n"));
}

TEST_F(BatchPlot, WithoutAPrintQueueAPrinterChoiceWritesAPdf) {
  if (!kvtest::ToolExists("pdfinfo")) GTEST_SKIP() << "poppler-utils are not installed";
  // No print server: Qt's PDF output is the one printer.
  setenv("CUPS_SERVER", (home.root() + "/no-cups-here").c_str(), 1);
  Configure([](TSettings& s) { s.SavedPlotDevice = 4; });
  const int status = Run(dir + "/plan.hgl", dir + "/out.pdf");
  unsetenv("CUPS_SERVER");
  ASSERT_EQ(status, 0) << Errors();
  EXPECT_EQ(Errors(), "");
  EXPECT_EQ(kvtest::RunTool({"pdfinfo", dir + "/out.pdf"}, home.root() + "/info.txt"), 0);
  EXPECT_NE(kvtest::ReadText(home.root() + "/info.txt").find("Pages:           1"), std::string::npos);
  // The printer setup was stored on the way.
  EXPECT_EQ(kvtest::ReadText(work + "/PrinterSet.par").substr(0, 4), "TPF0");
}

// A plot folder typed without its closing slash is the folder: the plot
// file goes into it, never beside it with the folder's name before its own.
TEST_F(BatchPlot, APlotFolderWithoutItsSlashIsTheFolder) {
  const std::string folder = home.root() + "/plots";
  fs::create_directories(folder);
  SetKey(9, folder);
  ASSERT_EQ(Run(dir + "/plan.hgl", ""), 0) << Errors();
  EXPECT_TRUE(fs::exists(folder + "/plan.hgl"));
  EXPECT_FALSE(fs::exists(home.root() + "/plotsplan.hgl"));
}

// Without a print queue the PDF of each page is its own file; a user's
// file at a page's name is replaced only whole and named, and with no name
// typed the PDF made in the program's folder is named.
TEST_F(BatchPlot, ThePdfPrinterNamesEveryFileItWrites) {
  if (!kvtest::ToolExists("pdfinfo")) GTEST_SKIP() << "poppler-utils are not installed";
  setenv("CUPS_SERVER", (home.root() + "/no-cups-here").c_str(), 1);
  Configure([](TSettings& s) {
    s.SavedPlotDevice = 4;
    s.MultiPageSetting = true;
    s.PageRangeMode = 0;
  });
  kvtest::WriteText(dir + "/three.hgl", std::string(kPlan) + "PG;" + kPlan + "PG;" + kPlan);
  kvtest::WriteText(dir + "/out2.pdf", "the user's");
  const int status = Run(dir + "/three.hgl", dir + "/out.pdf");
  ASSERT_EQ(status, 0) << Errors();
  for (const char* name : {"out.pdf", "out2.pdf", "out3.pdf"}) {
    EXPECT_EQ(kvtest::ReadText(dir + "/" + name).substr(0, 5), "%PDF-") << name;
  }
  EXPECT_NE(Errors().find("This run also wrote: " + dir + "/out2.pdf, " + dir + "/out3.pdf"),
            std::string::npos)
      << Errors();
  fs::remove(work + "/Error.txt");
  const int unnamed = Run(dir + "/plan.hgl", "");
  unsetenv("CUPS_SERVER");
  ASSERT_EQ(unnamed, 0) << Errors();
  EXPECT_NE(Errors().find("This run wrote: " + work + "/plan.pdf"), std::string::npos) << Errors();
}

// The rows of a plot's first raster block (1 bit a pixel, PackBits), as
// strings of '1' (set) and '0'.
std::vector<std::string> BlockRows(const std::string& plot, int width) {
  std::vector<std::string> rows;
  const std::size_t end = plot.find("\x1b*rC");
  for (std::size_t at = plot.find("\x1b*b"); at < end; at = plot.find("\x1b*b", at + 1)) {
    std::size_t w = at + 3;
    while (w < plot.size() && std::isdigit(static_cast<unsigned char>(plot[w]))) ++w;
    if (w >= plot.size() || plot[w] != 'W') continue;  // the mode, ESC*b2M
    const int n = std::atoi(plot.c_str() + at + 3);
    std::string bytes;
    for (std::size_t i = w + 1; i < w + 1 + std::size_t(n);) {
      const int c = int(int8_t(plot[i++]));
      if (c >= 0) {
        bytes.append(plot, i, std::size_t(c) + 1);
        i += std::size_t(c) + 1;
      } else if (c != -128) {
        bytes.append(std::size_t(1 - c), plot[i++]);
      }
    }
    std::string row;
    for (int x = 0; x < width; ++x)
      row += (uint8_t(bytes[std::size_t(x / 8)]) >> (7 - x % 8) & 1) ? '1' : '0';
    rows.push_back(row);
  }
  return rows;
}

// A plot's raster block takes the picture as the drawing shows it,
// unturned on a plot whose length is below its width, else turned a
// quarter (kind 2) with its sizes exchanged.
TEST_F(BatchPlot, ARasterPlotTurnsItsPictureByThePlotsOrientation) {
  SetKey(10, "3");  // HP RTL in the plot
  SetKey(11, "2");  // the drawing's own coordinates
  Configure([](TSettings& s) { s.SavedPlotDevice = 5; });
  // 16 x 8 pixels, ink in the top-left quarter and along the bottom row,
  // 100 x 50 mm at (2000, 2000), in a frame.
  std::string raster = "\x1b%1A\x1b*r16S\x1b*r8T\x1b*t2835h1417V\x1b*r3A\x1b*b0M";
  for (int row = 0; row < 8; ++row) {
    const char* bytes = row < 4 ? "\xff\x00" : row == 7 ? "\xff\xff" : "\x00\x00";
    raster += "\x1b*b2W";
    raster.append(bytes, 2);
  }
  raster += "\x1b*rC\x1b%0B";
  for (const bool lengthBelowWidth : {true, false}) {
    const std::string size = lengthBelowWidth ? "PS11000,16000;" : "PS16000,11000;";
    SCOPED_TRACE(size);
    const std::string frame = "SP1;PU1000,1000;PD7000,1000,7000,5000,1000,5000,1000,1000;PU2000,4000;";
    const std::string input = "IN;" + size + frame + raster + "PU0,0;";
    kvtest::WriteText(dir + "/raster.hgl", input);
    fs::remove(dir + "/plot.hgl");
    ASSERT_EQ(Run(dir + "/raster.hgl", dir + "/plot.hgl"), 0) << Errors();
    EXPECT_EQ(Errors(), "");
    // The picture as the drawing shows it, and as the block must carry it.
    const auto drawing = test::Interpret(input);
    const auto nodes = test::Nodes(*drawing);
    ASSERT_EQ(nodes.size(), 1u);
    TBitmap shown;
    ASSERT_TRUE(RasterImageToBitmap(nodes[0], TBlackPenColours{}, shown));
    const TBitmap want = lengthBelowWidth ? shown : RotateBitmap(shown, 2);
    const std::string plot = kvtest::ReadText(dir + "/plot.hgl");
    const std::string head =
        "\x1b%1A\x1b*r" + std::to_string(want.width) + "s" + std::to_string(want.height) + "T";
    ASSERT_NE(plot.find(head), std::string::npos) << "no block of " << want.width << " x " << want.height;
    const std::vector<std::string> rows = BlockRows(plot.substr(plot.find(head)), want.width);
    ASSERT_EQ(rows.size(), std::size_t(want.height));
    // Ink as set bits, or every bit inverted with the palette exchanged.
    std::string ink, got;
    for (int32_t y = 0; y < want.height; ++y) {
      got += rows[std::size_t(y)];
      for (int32_t x = 0; x < want.width; ++x)
        ink += (test::BitmapColour(want, x, y) & 0xFFFFFF) == 0 ? '1' : '0';
    }
    std::string inverted = ink;
    for (char& c : inverted) c = c == '1' ? '0' : '1';
    EXPECT_TRUE(got == ink || got == inverted) << got << "\n" << ink;
  }
}

// scripts/cups-print-test starts a private print scheduler whose one queue
// (the default destination) saves each job into a folder, and names both
// here: the print command of a batch run sends the page to it, and the
// page holds the frame where the margins and the plot position put it.
class CupsQueue : public BatchPlot {};

TEST_F(CupsQueue, ThePrintCommandsPageReachesTheQueueWhereTheFormulaPutsIt) {
  const char* queue = std::getenv("KV_CUPS_QUEUE");
  const char* spool = std::getenv("KV_CUPS_SPOOL");
  if (!queue || !spool) GTEST_SKIP() << "no private print scheduler (scripts/cups-print-test)";
  if (!kvtest::ToolExists("pdftoppm")) GTEST_SKIP() << "poppler-utils are not installed";
  // A 100 x 50 mm frame, left and bottom 10 mm from the printable area.
  kvtest::WriteText(dir + "/frame.hgl", "IN;SP1;PU0,0;PD4000,0,4000,2000,0,2000,0,0;");
  Configure([](TSettings& s) {
    s.SavedPlotDevice = 4;  // the printer in 0.1 mm units
    s.PlotScale = s.PlotScaleSetting = 1;
    s.PaperMarginLeft = s.PaperMarginBottom = s.PaperMarginRight = s.PaperMarginTop = 10;
    s.PlotPositionX = 0;
    s.PlotPositionY = 2;
    s.AutoScaleSetting = 0;
    s.AutoSelectPaperSetting = 0;
  });
  const auto jobs = [&] {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(spool))
      if (e.path().extension() == ".pdf") out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
  };
  const size_t before = jobs().size();
  ASSERT_EQ(Run(dir + "/frame.hgl", ""), 0) << Errors();
  EXPECT_EQ(Errors(), "");
  ASSERT_TRUE(kvtest::WaitFor([&] { return jobs().size() > before; }, 30000))
      << "the job did not reach the queue";
  const std::string job = jobs().back().string();
  // The printer as the batch run saw it: the queue with its page.
  std::unique_ptr<TPrinterSystem> printers = CreateSystemPrinters();
  TplSetPrinter printer(*printers);
  printer.SetPrinterName(queue);
  printer.GetPrinterInfo(false);
  ASSERT_EQ(printer.PrinterName().substr(0, std::string(queue).size()), queue);
  const TPrinterGeometry& g = printer.Page;
  ASSERT_GT(g.LogPixelsX, 0);
  kvtest::TPnm page;
  ASSERT_EQ(
      kvtest::RunTool({"pdftoppm", "-r", "72", "-gray", "-singlefile", job, dir + "/page"}, "/dev/null"), 0);
  ASSERT_TRUE(kvtest::ReadPnm(dir + "/page.pgm", page));
  int box[4] = {1 << 30, 1 << 30, -1, -1};
  for (int y = 0; y < page.height; ++y)
    for (int x = 0; x < page.width; ++x)
      if ((page.At(x, y) & 0xFF) < 128) {
        box[0] = std::min(box[0], x), box[1] = std::min(box[1], y);
        box[2] = std::max(box[2], x), box[3] = std::max(box[3], y);
      }
  ASSERT_GE(box[2], 0) << "an empty page";
  // The printable area in points; the frame lies 0.5 mm inside the view.
  const double k = 72.0 / g.LogPixelsX, mm = 72 / 25.4;
  const double left = g.PhysicalOffsetX * k, bottom = (g.PhysicalOffsetY + g.VertRes) * k;
  EXPECT_NEAR(box[0], left + 10.5 * mm, 1.5);
  EXPECT_NEAR(box[3], bottom - 10.5 * mm, 1.5);
  EXPECT_NEAR(box[2] - box[0], 100 * mm, 1.5);
  EXPECT_NEAR(box[3] - box[1], 50 * mm, 1.5);
}

}  // namespace
}  // namespace kv
