// The PDF device through the PDF export: the operators each kind of
// drawing gives (Bezier arcs and circles, chords under a line type, one
// path per polyline, wide lines and fills as filled paths, overprinted
// merged lines, weighted labels, the clip window), page sizes in both
// orientations, and the failures of the writer reported at the finish
// with no file left.
#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>

#include "exporters/pdf/pdf_maker.h"
#include "render/devices.h"
#include "render/pdf_export.h"
#include "tests/exporters/pdf_support.h"
#include "tests/render/render_support.h"

namespace kv::test {
namespace {

namespace fs = std::filesystem;

struct TRecordingSink : TMessageSink {
  std::vector<std::string> messages;
  void ShowWarning(std::string_view m) override { messages.emplace_back(m); }
};

struct TPdfFixture : TRenderFixture {
  kvtest::TTempFolder folder;
  TRecordingSink sink;
  std::string output = folder / "out.pdf";
  TPdfFixture() {
    program.run.WorkFolder = folder.path();
    program.run.MessageSink = &sink;
    settings.ExportPaperSizeIndex = 4;  // A4 landscape
    settings.ExportPaperWidth = 2970;
    settings.ExportPaperHeight = 2100;
  }
  // Exports the drawing; the file's text with its streams inflated.
  std::string Export(std::string_view hpgl, int expectedPages = 1) {
    Load(hpgl, 400, 300, {0, 0, 10000, 7500});
    TExportSession session;
    session.OutputFileName = output;
    session.Pages.FromPage = 1;
    session.Pages.ToPage = 1;
    TExportJob job{program, session, ExportContextOf(*form, "plan.hgl")};
    EXPECT_EQ(ExportPdf(*form, job), expectedPages) << (sink.messages.empty() ? "" : sink.messages[0]);
    return kvtest::NormalForm(kvtest::ReadText(output));
  }
};

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

// The operators of the drawing, without the clip rectangles' (one move and
// three lines each).
int Drawn(const std::string& text, const std::string& what) {
  const int clips = Count(text, "W\rn\r");
  return Count(text, what) - clips * (what == " m\r" ? 1 : what == " l\r" ? 3 : 0);
}

TEST(PdfDevice, ArcsAreCutIntoPiecesOfAtMost120Degrees) {
  EXPECT_EQ(TPdfDevice::ArcPieceCount(0, 270), 3);
  EXPECT_EQ(TPdfDevice::ArcPieceCount(0, 360), 3);
  EXPECT_EQ(TPdfDevice::ArcPieceCount(90, -30), 1);
  EXPECT_EQ(TPdfDevice::ArcPieceCount(0, 120.2), 2);
  EXPECT_EQ(TPdfDevice::ArcPieceCount(10, 10.005), 0);
}

TEST(PdfDevice, DrawingsGiveTheirOperators) {
  const struct {
    const char* name;
    const char* hpgl;
    const char* op;
    int count;
    bool plotEnds = false;  // the plot's line ends and joins, not round ones
    uint8_t penMerge = 0;   // "Line DrawMode:"
  } cases[] = {
      {"an arc of 270 degrees is three Bezier pieces", "IN;SP1;PA3000,2000;PD;AA2000,2000,270;", " c\r", 3},
      {"a circle is three pieces", "IN;SP1;PA3000,2000;CI500;", " c\r", 3},
      {"a line type draws chords", "IN;SP1;LT2;PA3000,2000;CI500;", " c\r", 0},
      {"a polyline is one path", "IN;SP1;PA100,100;PD1000,100,1000,1000,100,1000;", " m\r", 1},
      {"its segments", "IN;SP1;PA100,100;PD1000,100,1000,1000,100,1000;", " l\r", 3},
      {"a wide line with square ends is filled shapes: body and caps",
       "IN;SP1;PW2;LA1,2;PA100,100;PD3000,100;", "B*\r", 3, true},
      {"with the thinnest outline", "IN;SP1;PW2;LA1,2;PA100,100;PD3000,100;", "\r0 w\r", 1, true},
      {"a wide line with round ends is a stroke", "IN;SP1;PW2;PA100,100;PD3000,100;", "B*\r", 0},
      {"a solid polygon is filled nonzero", "IN;SP1;PA100,100;PM0;PD1000,100,1000,1000;PM2;FP1;", "B\r", 1},
      {"a bold stroke label widens the pen by half", "IN;SP1;SD1,21,2,1,4,12,5,0,6,3;SS;PA100,100;LBBold\x03",
       "\r1.49 w\r", 1},
      {"merged lines overprint", "IN;SP1;MC1,160;PA100,100;PD1000,1000;", "/GS1 gs \r", 1, false, 3},
      {"copied lines do not", "IN;SP1;MC0;PA100,100;PD1000,1000;", "/GS1 gs \r", 0, false, 3},
      {"a rectangle record fills", "IN;SP1;PA100,100;RA900,900;", "h\rB*\r", 1},
      {"the view clips the page at its start and again at its end", "IN;SP1;PA100,100;PD200,200;", "W\rn\r",
       2},
  };
  for (const auto& c : cases) {
    TPdfFixture f;
    f.settings.LineEndShape = c.plotEnds ? 1 : 0;
    f.settings.PenMergeMode = c.penMerge;
    const std::string pdf = f.Export(c.hpgl);
    EXPECT_EQ(Drawn(pdf, c.op), c.count) << c.name << "\n" << pdf;
    EXPECT_EQ(Count(pdf, "q\r"), Count(pdf, "Q\r")) << c.name;
  }
}

// The fill colours ("r g b rg") a page writes, in 0..255.
std::vector<std::array<int, 3>> FillColours(const std::string& pdf) {
  std::vector<std::array<int, 3>> colours;
  const std::regex rg("([0-9.]+) ([0-9.]+) ([0-9.]+) rg");
  for (auto it = std::sregex_iterator(pdf.begin(), pdf.end(), rg); it != std::sregex_iterator(); ++it)
    colours.push_back({int(std::lround(std::stod((*it)[1]) * 255)),
                       int(std::lround(std::stod((*it)[2]) * 255)),
                       int(std::lround(std::stod((*it)[3]) * 255))});
  return colours;
}

// A shaded fill on PDF is solid, in the pen colour lightened to its level;
// with "Shade level FT ... always made 100%" it keeps the pen colour.
TEST(PdfDevice, ShadedFillsAreThePenColourLightenedToTheirLevel) {
  const struct {
    int level;
    std::array<int, 3> fill;
  } cases[] = {{25, {223, 191, 191}}, {50, {191, 128, 128}}, {90, {140, 26, 26}}, {100, {127, 0, 0}}};
  for (const bool full : {false, true}) {
    for (const auto& c : cases) {
      TPdfFixture f;
      f.settings.FullShading = full;
      const std::string pdf = f.Export("IN;PC1,127,0,0;SP1;FT10," + std::to_string(c.level) +
                                       ";PA100,100;PM0;PD3000,100,3000,3000,100,3000;PM2;FP;");
      const std::array<int, 3> expected = full ? std::array<int, 3>{127, 0, 0} : c.fill;
      bool found = false, fullColour = false;
      for (const auto& rgb : FillColours(pdf)) {
        // Two decimals in the file: within half a hundredth.
        found = found || (std::abs(rgb[0] - expected[0]) <= 1 && std::abs(rgb[1] - expected[1]) <= 1 &&
                          std::abs(rgb[2] - expected[2]) <= 1);
        fullColour = fullColour || (std::abs(rgb[0] - 127) <= 1 && rgb[1] == 0 && rgb[2] == 0);
      }
      EXPECT_TRUE(found) << "FT10," << c.level << (full ? " at 100%" : "") << "\n" << pdf;
      if (!full && c.level < 100) {
        EXPECT_FALSE(fullColour) << "FT10," << c.level << "\n" << pdf;
      }
    }
  }
}

TEST(PdfDevice, PagesTakeThePaperSizeInPoints) {
  const struct {
    int32_t w, h;
    const char* box;
  } cases[] = {
      {2970, 2100, "[ 0 0 842 596 ]"}, {2100, 2970, "[ 0 0 596 842 ]"}, {8410, 5940, "[ 0 0 2384 1684 ]"}};
  for (const auto& c : cases) {
    TPdfFixture f;
    f.settings.ExportPaperSizeIndex = 12;  // the paper of the stored size
    f.settings.ExportPaperWidth = c.w;
    f.settings.ExportPaperHeight = c.h;
    const std::string pdf = f.Export("IN;SP1;PA100,100;PD1000,1000;");
    EXPECT_NE(pdf.find(c.box), std::string::npos) << c.box << "\n" << pdf.substr(0, 600);
  }
}

TEST(PdfDevice, AThirtyThirdFontIsReportedAndLeavesNoFile) {
  TPdfFixture f;
  f.Load("IN;SP1;PA0,0;PD100,100;", 400, 300, {0, 0, 10000, 7500});
  TOutputJob job(odPdf);
  job.DeviceUnitsPerMm = 72 / 25.4;
  TKorvane2Form::TUseJob use(*f.form, job);
  auto& device = static_cast<TPdfDevice&>(job.device());
  ASSERT_TRUE(device.BeginDocument(f.form->Context(), f.program.run, f.output, false, "plan.hgl"));
  for (int i = 0; i <= kPdfMaxFonts; ++i) {
    device.SetFont("Face" + std::to_string(i), 0, 10, false);
    device.TextOut(1000, 1000, "x");
  }
  EXPECT_TRUE(device.Failed());
  device.FinishOutput(f.form->Context());
  EXPECT_FALSE(device.Written());
  EXPECT_EQ(f.sink.messages, std::vector<std::string>{kPdfTooManyFonts});
  EXPECT_FALSE(fs::exists(f.output));
  EXPECT_EQ(f.folder.Names(), std::vector<std::string>{"Temp"});
}

TEST(PdfDevice, AnUncreatableOutputIsReportedAndBeginsNoDocument) {
  TPdfFixture f;
  f.output = f.folder / "missing/out.pdf";
  f.Load("IN;SP1;PA0,0;PD100,100;", 400, 300, {0, 0, 10000, 7500});
  TExportSession session;
  session.OutputFileName = f.output;
  TExportJob job{f.program, session, ExportContextOf(*f.form, "plan.hgl")};
  EXPECT_EQ(ExportPdf(*f.form, job), 0);
  EXPECT_EQ(f.sink.messages,
            std::vector<std::string>{f.output + ": Can not create file ! (" + std::strerror(ENOENT) + ")"});
  EXPECT_FALSE(fs::exists(f.output));
}

}  // namespace
}  // namespace kv::test
