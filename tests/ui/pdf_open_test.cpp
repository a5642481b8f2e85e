// PDF files opened through the real converter program tracemill (found
// along PATH, as an installed program finds it beside itself): a document
// of groff opens as one page per PDF page, the batch letter "f" writes
// HPGL/2 that another reader takes, the "ConvHPGL" cache converts once, an
// unreadable PDF keeps the drawing, and the scale calibration measures
// frames that Ghostscript draws.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "program/pdf_calibration.h"
#include "program/settings.h"
#include "program/start_up.h"
#include "tests/image_tools.h"
#include "tests/test_support.h"
#include "tests/ui/ui_support.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

using kvtest::PathWithTracemill;
using kvtest::TEnvVar;

class PdfOpen : public ::testing::Test {
 protected:
  kvtest::TUiHome home;
  std::string dir = home.root() + "/drawings";
  TEnvVar path{"PATH", PathWithTracemill()};

  void SetUp() override {
    kvtest::App();
    fs::create_directories(dir);
    TProgramContext program;
    TWindowPlacement window;
    program.work.InitFolder = std::string(KORVANE_BINARY_DIR) + "/ui/Init";
    ASSERT_EQ(StartWorkFolderAndSettings(program, window), 0);
    program.settings.MultiPageSetting = program.settings.MultiPageMode = true;
    ASSERT_EQ(SaveSettings(program.run, program.settings, SettingsPath(program.work), window), 0);
  }
  std::string Errors() { return kvtest::ReadText(home.work() + "/Error.txt"); }
  bool TempIsEmpty() { return kvtest::ScratchLeft(home.work() + "/Temp").empty(); }
  // A document of twelve pages, made with groff and ps2pdf.
  std::string TwelvePages() {
    std::string roff;
    for (int i = 1; i <= 12; ++i)
      roff += (i > 1 ? ".bp\n" : "") + std::string("Page ") + std::to_string(i) + "\n";
    kvtest::WriteText(dir + "/doc.roff", roff);
    if (kvtest::RunTool({"groff", "-Tps", dir + "/doc.roff"}, dir + "/doc.ps") != 0) return {};
    if (kvtest::RunTool({"ps2pdf", dir + "/doc.ps", dir + "/doc.pdf"}, "/dev/null") != 0) return {};
    return dir + "/doc.pdf";
  }
  // The page count pdfinfo gives.
  int PdfInfoPages(const std::string& pdf) {
    if (kvtest::RunTool({"pdfinfo", pdf}, dir + "/info.txt") != 0) return -1;
    const std::string info = kvtest::ReadText(dir + "/info.txt");
    const std::size_t at = info.find("Pages:");
    return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + 6);
  }
};

TEST_F(PdfOpen, ATwelvePageDocumentOpensAsTwelvePages) {
  if (!kvtest::ToolExists("groff") || !kvtest::ToolExists("ps2pdf") || !kvtest::ToolExists("pdfinfo"))
    GTEST_SKIP() << "groff, ps2pdf or pdfinfo is not installed";
  const std::string pdf = TwelvePages();
  ASSERT_FALSE(pdf.empty());
  ASSERT_EQ(PdfInfoPages(pdf), 12);
  kvtest::TStartedWindow w;
  kvtest::TRecordingSink sink;
  w.program->run.MessageSink = &sink;
  w.window->DoOpen(pdf);
  EXPECT_EQ(w.program->drawing->dl.PageCount, 12);
  EXPECT_TRUE(w.program->open.FileInformationText.starts_with("<<PDF information>>\r\n  PDF Version = 1."))
      << w.program->open.FileInformationText;
  // Records the page converter cannot draw yet are said, never hidden.
  for (const std::string& m : sink.messages)
    EXPECT_NE(m.find("EMF records are not drawn"), std::string::npos) << m;
  EXPECT_TRUE(TempIsEmpty());

  // A PDF tracemill cannot read keeps the drawing and leaves nothing.
  kvtest::WriteText(dir + "/bad.pdf", "%PDF-1.4\nnot a document\n");
  sink.messages.clear();
  w.window->DoOpen(dir + "/bad.pdf");
  ASSERT_EQ(sink.messages.size(), 1u);
  EXPECT_EQ(sink.messages[0].rfind(
                "File=" + dir + "/bad.pdf : Can not open file ! code=10000\r\ntracemill wrote no page", 0),
            0u)
      << sink.messages[0];
  EXPECT_EQ(w.program->drawing->dl.PageCount, 12);
  EXPECT_TRUE(TempIsEmpty());
  w.program->run.MessageSink = nullptr;
}

TEST_F(PdfOpen, TheCacheConvertsOnce) {
  if (!kvtest::ToolExists("groff") || !kvtest::ToolExists("ps2pdf"))
    GTEST_SKIP() << "groff or ps2pdf is missing";
  const std::string pdf = TwelvePages();
  ASSERT_FALSE(pdf.empty());
  kvtest::TStartedWindow w;
  kvtest::TRecordingSink sink;
  w.program->run.MessageSink = &sink;
  w.program->settings.PdfHpglCache = true;
  w.window->DoOpen(pdf);
  ASSERT_EQ(w.program->drawing->dl.PageCount, 12);
  const std::string cached = dir + "/ConvHPGL/doc.hgl";
  ASSERT_TRUE(fs::exists(cached));
  // Without the converter the second open can only come from the cache.
  {
    TEnvVar noConverter("PATH", "/nonexistent");
    w.window->DoOpen(pdf);
  }
  EXPECT_EQ(w.program->drawing->dl.PageCount, 12);
  EXPECT_TRUE(fs::exists(cached));
  EXPECT_TRUE(TempIsEmpty());
  w.program->run.MessageSink = nullptr;
}

TEST_F(PdfOpen, BatchLetterFWritesHpglAnotherReaderTakes) {
  if (!kvtest::ToolExists("groff") || !kvtest::ToolExists("ps2pdf"))
    GTEST_SKIP() << "groff or ps2pdf is missing";
  const std::string pdf = TwelvePages();
  ASSERT_FALSE(pdf.empty());
  TEnvVar asan("ASAN_OPTIONS", "detect_leaks=0");
  const std::string out = dir + "/out.hgl";
  ASSERT_EQ(kvtest::RunTool({KORVANE_PROGRAM, "/f", pdf, out}, "/dev/null"), 0) << Errors();
  const std::string hpgl = kvtest::ReadText(out);
  std::size_t pages = 0;
  for (std::size_t at = hpgl.find("IN;"); at != std::string::npos; at = hpgl.find("IN;", at + 1)) ++pages;
  EXPECT_EQ(pages, 12u);
  EXPECT_TRUE(TempIsEmpty());
  if (kvtest::ToolExists("hp2xx")) {
    EXPECT_EQ(kvtest::RunTool({"hp2xx", "-q", "-m", "eps", "-f", dir + "/out.eps", out}, "/dev/null",
                              dir + "/hp2xx.err"),
              0);
    // The labels' standard set (Roman-8, 277) is one hp2xx replaces by its
    // own; it reports nothing else.
    EXPECT_EQ(kvtest::ReadText(dir + "/hp2xx.err"), "Charset 277 not supported -- replaced by charset 0!\n");
  }
}

TEST_F(PdfOpen, BatchLetterFThroughTheConverter) {
  if (!kvtest::ToolExists("groff") || !kvtest::ToolExists("ps2pdf"))
    GTEST_SKIP() << "groff or ps2pdf is missing";
  const std::string pdf = TwelvePages();
  ASSERT_FALSE(pdf.empty());
  TEnvVar asan("ASAN_OPTIONS", "detect_leaks=0");
  const struct {
    const char* output;
    const char* first;  // the file that shows success
    int files;          // files of the output's kind written
  } cases[] = {
      {"doc.WMF", "doc001.WMF", 12},
      {"doc.emf", "doc001.emf", 12},
      {"doc.svg", "doc001.svg", 12},
      {"doc.ps", "doc.ps", 1},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(kvtest::RunTool({KORVANE_PROGRAM, "/f", pdf, dir + "/" + c.output}, "/dev/null"), 0)
        << c.output << "\n"
        << Errors();
    EXPECT_TRUE(fs::exists(dir + "/" + c.first)) << c.first;
    int files = 0;
    for (const auto& e : fs::directory_iterator(dir))
      files += e.path().extension() == fs::path(c.output).extension();
    EXPECT_EQ(files, c.files) << c.output;
  }
  EXPECT_NE(kvtest::ReadText(dir + "/doc.ps").find("%%Pages: 12\n"), std::string::npos);
  // A relative output name is the caller's folder's, not the converter's.
  const fs::path cwd = fs::current_path();
  fs::current_path(dir);
  EXPECT_EQ(kvtest::RunTool({KORVANE_PROGRAM, "/f", pdf, "rel.eps"}, "/dev/null"), 0) << Errors();
  fs::current_path(cwd);
  EXPECT_TRUE(fs::exists(dir + "/rel.eps"));
  EXPECT_EQ(Errors(), "");
}

// A frame of w by h millimetres on a page of its size.
bool FramePdf(const std::string& path, double wMm, double hMm) {
  const std::string ps = path + ".ps";
  kvtest::WriteText(
      ps, "%!PS\n/W " + std::to_string(wMm * 72 / 25.4) + " def /H " + std::to_string(hMm * 72 / 25.4) +
              " def\n<< /PageSize [W H] >> setpagedevice\n0.1 setlinewidth\n"
              "newpath 0 0 moveto W 0 lineto W H lineto 0 H lineto closepath stroke\nshowpage\n");
  return kvtest::RunTool(
             {"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfwrite", "-sOutputFile=" + path, ps},
             "/dev/null") == 0;
}

TEST_F(PdfOpen, CalibrationMeasuresTheTestFrame) {
  if (!kvtest::ToolExists("gs")) GTEST_SKIP() << "Ghostscript is not installed";
  const std::string test = home.work() + "/PltOut/PdfAccCor.pdf";
  fs::create_directories(home.work() + "/PltOut");
  kvtest::TStartedWindow w;
  kvtest::TRecordingSink sink;
  w.program->run.MessageSink = &sink;
  TSettings& s = w.program->settings;
  auto calibrate = [&] {
    return CalibrateScaleFromTestPlot(*w.program, test, true, [&](const std::string& p) {
      w.window->DoOpen(p);
      return w.program->drawing->dl.DrawingExtents;
    });
  };
  // Missing: said with the path.
  EXPECT_FALSE(calibrate());
  ASSERT_EQ(sink.messages.size(), 1u);
  EXPECT_NE(sink.messages[0].find(" File Not Exits\xEF\xBC\x81"), std::string::npos);
  EXPECT_NE(sink.messages[0].find(test), std::string::npos);

  // 1,020 mm wide is out of range: said, and the factors stay.
  ASSERT_TRUE(FramePdf(test, 1020, 1000));
  s.PdfScaleX = 1.1;
  s.PdfScaleY = 0.9;
  sink.messages.clear();
  EXPECT_FALSE(calibrate());
  ASSERT_FALSE(sink.messages.empty());
  EXPECT_EQ(sink.messages.back(), "Out of range error !");
  EXPECT_EQ(s.PdfScaleX, 1.1);
  EXPECT_EQ(s.PdfScaleY, 0.9);
  EXPECT_TRUE(TempIsEmpty());

  ASSERT_TRUE(FramePdf(test, 1005, 998));
  sink.messages.clear();
  const bool measured = calibrate();
  w.program->run.MessageSink = nullptr;
  ASSERT_TRUE(measured) << (sink.messages.empty() ? "" : sink.messages.back());
  EXPECT_NEAR(s.PdfScaleX, 0.995, 0.001);
  EXPECT_NEAR(s.PdfScaleY, 1.002, 0.001);
}

}  // namespace
}  // namespace kv
