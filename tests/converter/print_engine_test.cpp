// The print engine run in-process on a test printer whose back end keeps
// the job PDF; the kept pages are rendered back to check rotation, fit and
// watermarks on pixels.
#if KORVANE_PRINT_ENGINE

#include "converter/print/print_engine.h"

#include <cairo.h>
#include <cups/cups.h>
#include <gtest/gtest.h>
#include <poppler.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>

#include "converter/print/printers.h"
#include "converter_support.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

struct TKeptJob {
  std::string pdf;  // a copy of the job file
  TJobFile file;
};

// Everything the engine writes to stdout during a call.
class TStdoutCapture {
 public:
  TStdoutCapture() {
    std::fflush(stdout);
    saved_ = dup(1);
    file_ = std::tmpfile();
    dup2(fileno(file_), 1);
  }
  std::string Finish() {
    std::fflush(stdout);
    dup2(saved_, 1);
    close(saved_);
    std::string out;
    std::rewind(file_);
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, file_)) > 0;) out.append(buf, n);
    std::fclose(file_);
    return out;
  }

 private:
  int saved_ = -1;
  std::FILE* file_ = nullptr;
};

struct TRun {
  int code = 0;
  std::string out;
};

TRun RunEngine(std::vector<std::string> args) {
  args.insert(args.begin(), "tracemill");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  TStdoutCapture capture;
  TRun r;
  r.code = PrintEngineMain(static_cast<int>(args.size()), argv.data());
  r.out = capture.Finish();
  return r;
}

// A grey page with a black mark in its top-left corner, a fifth of the
// width square.
kvtest::TPdfPage MarkedPage(double w, double h) {
  kvtest::TPdfPage p;
  p.width = w;
  p.height = h;
  const double s = w / 5;
  char text[200];
  std::snprintf(text, sizeof text, "0.5 g 0 0 %g %g re f 0 g 0 %g %g %g re f", w, h, h - s, s, s);
  p.content = text;
  return p;
}

// A grey rendering of one page of a PDF at dpi.
struct TGreyImage {
  int width = 0, height = 0;
  std::vector<unsigned char> pixels;
  int At(double fx, double fy) const {  // fractions of the page
    const int x = std::clamp(static_cast<int>(fx * width), 0, width - 1);
    const int y = std::clamp(static_cast<int>(fy * height), 0, height - 1);
    return pixels[static_cast<size_t>(y) * width + x];
  }
};

TGreyImage Render(const std::string& pdf, int page, double dpi) {
  TGreyImage img;
  gchar* uri = g_filename_to_uri(fs::absolute(pdf).c_str(), nullptr, nullptr);
  PopplerDocument* doc = poppler_document_new_from_file(uri, nullptr, nullptr);
  g_free(uri);
  if (!doc) return img;
  PopplerPage* p = poppler_document_get_page(doc, page - 1);
  if (p) {
    double w = 0, h = 0;
    poppler_page_get_size(p, &w, &h);
    img.width = static_cast<int>(w * dpi / 72);
    img.height = static_cast<int>(h * dpi / 72);
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, img.width, img.height);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_scale(cr, dpi / 72, dpi / 72);
    poppler_page_render_for_printing(p, cr);
    cairo_destroy(cr);
    cairo_surface_flush(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < img.height; ++y)
      for (int x = 0; x < img.width; ++x) {
        const uint32_t px = reinterpret_cast<const uint32_t*>(data + y * stride)[x];
        img.pixels.push_back(
            static_cast<unsigned char>(((px >> 16 & 255) + (px >> 8 & 255) + (px & 255)) / 3));
      }
    cairo_surface_destroy(s);
    g_object_unref(p);
  }
  g_object_unref(doc);
  return img;
}

int PageCountOf(const std::string& pdf) {
  gchar* uri = g_filename_to_uri(fs::absolute(pdf).c_str(), nullptr, nullptr);
  PopplerDocument* doc = poppler_document_new_from_file(uri, nullptr, nullptr);
  g_free(uri);
  if (!doc) return -1;
  const int n = poppler_document_get_n_pages(doc);
  g_object_unref(doc);
  return n;
}

class PrintEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("print-engine-" + std::to_string(getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "kept");
    AddPrinter(kPrinter, 2100, 2970);
  }
  void TearDown() override {
    ClearTestPrinters();
    fs::remove_all(dir_);
  }
  void AddPrinter(const std::string& name, int width, int length, std::vector<TPrinterBin> bins = {}) {
    TPrinterInfo p;
    p.name = name;
    p.bins = std::move(bins);
    p.dpiX = p.dpiY = 150;
    p.paperWidth = width;
    p.paperLength = length;
    p.backEnd = [this](const TJobFile& file) {
      TKeptJob job;
      job.file = file;
      job.pdf = (dir_ / "kept" / ("job" + std::to_string(kept_++) + ".pdf")).string();
      std::error_code ec;
      fs::copy_file(file.pdfPath, job.pdf, ec);
      jobs_.push_back(job);
      return 0;
    };
    RegisterTestPrinter(p);
  }
  std::string Pdf(const std::string& name, const std::vector<kvtest::TPdfPage>& pages) {
    const std::string path = (dir_ / name).string();
    kvtest::WriteBytes(path, kvtest::MakePdf(pages));
    return path;
  }

  static constexpr const char* kPrinter = "Test Printer";
  fs::path dir_;
  std::vector<TKeptJob> jobs_;
  int kept_ = 0;
};

// -- Options -------------------------------------------------------------

TEST(PrintOptions, DefaultsAndConversions) {
  struct TCase {
    std::vector<std::string> args;
    int ok;
    std::function<void(const TPrintEngineOptions&)> check;
  };
  const TCase cases[] = {
      {{"in.pdf"},
       1,
       [](const TPrintEngineOptions& o) {
         EXPECT_EQ(o.InputPath, "in.pdf");
         EXPECT_EQ(o.Copies, 1);
         EXPECT_EQ(o.ScaleX, 100);
         EXPECT_EQ(o.ScaleY, 100);
         EXPECT_EQ(o.Collate, -1);
         EXPECT_EQ(o.Watermark.opacity, -1);
         EXPECT_EQ(o.Watermark.angle, -1);
         EXPECT_EQ(o.Watermark.color, -1);
       }},
      // RRGGBB becomes 0x00BBGGRR.
      {{"-wc", "FF8010", "in.pdf"},
       1,
       [](const TPrintEngineOptions& o) { EXPECT_EQ(o.Watermark.color, 0x1080FF); }},
      // Each font flag sets its own field only.
      {{"-wb", "-wu", "in.pdf", "ignored.pdf"},
       1,
       [](const TPrintEngineOptions& o) {
         EXPECT_EQ(o.Watermark.font.weight, 1);
         EXPECT_EQ(o.Watermark.font.underline, 1);
         EXPECT_EQ(o.Watermark.font.italic, 0);
         EXPECT_EQ(o.Watermark.font.strikeOut, 0);
         EXPECT_EQ(o.InputPath, "in.pdf");
       }},
      {{"-printer", "P", "-pdforient", "4", "-scalex", "-1", "-scaley", "-1", "-printtofile", "o.pcl",
        "-firstpage", "2", "in.pdf"},
       1,
       [](const TPrintEngineOptions& o) {
         EXPECT_STREQ(o.PrinterName, "P");
         EXPECT_EQ(o.PageOrientation, 4);
         EXPECT_EQ(o.ScaleX, -1);
         EXPECT_STREQ(o.PrintToFile, "o.pcl");
         EXPECT_EQ(o.FirstPage, 2);
       }},
      {{}, 0, nullptr},
      {{"a.pdf", "b.pdf", "c.pdf"}, 0, nullptr},
      {{"-copies", "x", "in.pdf"}, 0, nullptr},
  };
  for (const TCase& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "tracemill");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int argc = static_cast<int>(args.size());
    TPrintEngineOptions o;
    TStdoutCapture capture;
    testing::internal::CaptureStderr();
    const int ok = ParsePrintOptions(o, &argc, argv.data());
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string out = capture.Finish();
    SCOPED_TRACE(testing::PrintToString(c.args));
    EXPECT_EQ(ok, c.ok);
    if (c.check) c.check(o);
    if (!c.ok) {
      EXPECT_NE(out.find("Mirtoly Pellarin v2.0\n"), std::string::npos);
      EXPECT_NE(err.find("-printtofile"), std::string::npos);
    }
  }
}

// -- Job settings --------------------------------------------------------

TEST(PrintSettings, PaperText) {
  struct TCase {
    const char* text;
    uint32_t fields;
    int size, width, length;
  };
  const TCase cases[] = {
      {"9", kDmPaperSize, 9, 0, 0},
      {"210x297mm", kDmPaperWidth | kDmPaperLength, 0, 2100, 2970},
      {"210X297MM", kDmPaperWidth | kDmPaperLength, 0, 2100, 2970},
      {"8.5x11", kDmPaperWidth | kDmPaperLength, 0, 2159, 2794},
      {"8.5x11in", kDmPaperWidth | kDmPaperLength, 0, 2159, 2794},
      {"100x200pt", kDmPaperWidth | kDmPaperLength, 0, 352, 705},
  };
  TPrintEngineOptions o;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.text);
    TJobSettings r;
    ParsePaperText(o, c.text, r);
    EXPECT_EQ(r.fields, c.fields);
    EXPECT_EQ(r.paperSize, c.size);
    EXPECT_EQ(r.paperWidth, c.width);
    EXPECT_EQ(r.paperLength, c.length);
  }
  // A paper number clears a width and length given before, and the reverse.
  TJobSettings r;
  r.fields = kDmOrientation;
  ParsePaperText(o, "8x10", r);
  ParsePaperText(o, "9", r);
  EXPECT_EQ(r.fields, kDmOrientation | kDmPaperSize);
  EXPECT_EQ(r.paperWidth, 0);
  ParsePaperText(o, "100x200mm", r);
  EXPECT_EQ(r.fields, kDmOrientation | kDmPaperWidth | kDmPaperLength);
  EXPECT_EQ(r.paperSize, 0);
}

TEST(PrintSettings, FromOptions) {
  struct TCase {
    std::function<void(TPrintEngineOptions&)> set;
    uint32_t bit;
    int32_t TJobSettings::*field;
    int32_t value;
  };
  const TCase cases[] = {
      {[](TPrintEngineOptions& o) { o.PaperOrientation = 2; }, kDmOrientation, &TJobSettings::orientation, 2},
      {[](TPrintEngineOptions& o) { o.Duplex = 3; }, kDmDuplex, &TJobSettings::duplex, 3},
      {[](TPrintEngineOptions& o) { o.ColorMode = 1; }, kDmColor, &TJobSettings::color, 1},
      {[](TPrintEngineOptions& o) { o.XResolution = 600; }, kDmPrintQuality, &TJobSettings::printQuality,
       600},
      {[](TPrintEngineOptions& o) { o.YResolution = 300; }, kDmYResolution, &TJobSettings::yResolution, 300},
      {[](TPrintEngineOptions& o) { o.Collate = 0; }, kDmCollate, &TJobSettings::collate, 0},
      {[](TPrintEngineOptions& o) { o.PrinterScale = 50; }, kDmScale, &TJobSettings::scale, 50},
  };
  for (const TCase& c : cases) {
    TPrintEngineOptions o;
    o.Collate = -1;
    o.Copies = 1;
    c.set(o);
    TJobSettings r;
    DevModeFromOptions(o, r);
    EXPECT_EQ(r.fields, c.bit);
    EXPECT_EQ(r.*c.field, c.value);
  }
  // Nothing given: nothing set; an orientation of 3 is not one.
  TPrintEngineOptions o;
  o.Collate = -1;
  o.PaperOrientation = 3;
  TJobSettings r;
  DevModeFromOptions(o, r);
  EXPECT_EQ(r.fields, 0u);
  // The copies go to the printer and the file is printed once.
  o.SetCopiesOnPrinter = 1;
  o.Copies = 3;
  DevModeFromOptions(o, r);
  EXPECT_EQ(r.fields, kDmCopies);
  EXPECT_EQ(r.copies, 3);
  EXPECT_EQ(o.Copies, 1);
}

TEST_F(PrintEngine, PaperAndOrientationFromThePdf) {
  const std::string landscape = Pdf("l.pdf", {MarkedPage(792, 612), MarkedPage(612, 792)});
  const std::string portrait = Pdf("p.pdf", {MarkedPage(612, 792)});
  TPrintEngineOptions o;
  TJobSettings r;
  r.fields = kDmPaperSize;
  r.paperSize = 9;
  PaperFromPdf(o, landscape, r);
  EXPECT_EQ(r.fields, kDmPaperWidth | kDmPaperLength | kDmOrientation);
  EXPECT_EQ(r.paperWidth, 2794);
  EXPECT_EQ(r.paperLength, 2159);
  EXPECT_EQ(r.orientation, 2);
  TJobSettings q;
  OrientationFromPdf(o, portrait, q);
  EXPECT_EQ(q.fields, kDmOrientation);
  EXPECT_EQ(q.orientation, 1);
  TJobSettings none;
  OrientationFromPdf(o, (dir_ / "missing.pdf").string(), none);
  EXPECT_EQ(none.fields, 0u);
}

// -- Printing ------------------------------------------------------------

// The converter's own vector: pages turned to the paper and fitted keeping
// their ratio.
TEST_F(PrintEngine, TurnsAndFitsPagesToThePaper) {
  // Page 2 is landscape, 600 x 500: turned it is 500 wide, so it fills the
  // width of A4 and 600 x 595/500 = 714 of its 842 points.
  const std::string pdf = Pdf("two.pdf", {MarkedPage(200, 400), MarkedPage(600, 500)});
  const std::string out = (dir_ / "out.prn").string();
  TRun r = RunEngine(
      {"-printer", kPrinter, "-pdforient", "4", "-scalex", "-1", "-scaley", "-1", "-printtofile", out, pdf});
  EXPECT_EQ(r.code, 0) << r.out;
  ASSERT_EQ(jobs_.size(), 1u);
  EXPECT_EQ(jobs_[0].file.printToFile, out);
  EXPECT_NE(r.out.find("Processing 1 page...\nProcessing 2 page...\n"), std::string::npos) << r.out;
  ASSERT_EQ(PageCountOf(jobs_[0].pdf), 2);
  // The portrait first page sets the paper portrait.
  EXPECT_EQ(jobs_[0].file.settings.orientation, 1);

  // Page 1: upright, 2.1 times, so 420 of 595 points wide: mark top left.
  const TGreyImage p1 = Render(jobs_[0].pdf, 1, 36);
  EXPECT_LT(p1.At(0.02, 0.02), 40);
  EXPECT_NEAR(p1.At(0.6, 0.5), 128, 20);
  EXPECT_GT(p1.At(0.8, 0.5), 240);

  // Page 2 with rotation 2 (left side down): the top-left mark goes to the
  // bottom left of the drawn area; the drawing fills the width.
  const TGreyImage p2 = Render(jobs_[0].pdf, 2, 36);
  const double drawnBottom = 714.0 / 842;
  EXPECT_LT(p2.At(0.02, drawnBottom - 0.02), 40);
  EXPECT_NEAR(p2.At(0.02, 0.02), 128, 20);
  EXPECT_NEAR(p2.At(0.98, drawnBottom - 0.02), 128, 20);
  EXPECT_NEAR(p2.At(0.98, 0.02), 128, 20);
  EXPECT_GT(p2.At(0.5, drawnBottom + 0.05), 240);
  EXPECT_NE(r.out.find("Time of printing is: "), std::string::npos);

  // A landscape first page makes the job's paper landscape.
  jobs_.clear();
  const std::string landscapeFirst = Pdf("lf.pdf", {MarkedPage(600, 500), MarkedPage(200, 400)});
  r = RunEngine({"-printer", kPrinter, "-pdforient", "4", "-scalex", "-1", "-scaley", "-1", landscapeFirst});
  ASSERT_EQ(jobs_.size(), 1u);
  EXPECT_EQ(jobs_[0].file.settings.orientation, 2);
  const TGreyImage l1 = Render(jobs_[0].pdf, 1, 36);
  EXPECT_GT(l1.width, l1.height);
  EXPECT_LT(l1.At(0.02, 0.02), 40);  // upright on landscape paper
}

TEST_F(PrintEngine, TurnsPortraitPagesRightSideDownOnLandscapePaper) {
  const std::string pdf = Pdf("p.pdf", {MarkedPage(200, 400)});
  TRun r = RunEngine(
      {"-printer", kPrinter, "-pdforient", "4", "-scalex", "-1", "-scaley", "-1", "-orient", "2", pdf});
  EXPECT_EQ(r.code, 0) << r.out;
  ASSERT_EQ(jobs_.size(), 1u);
  // The paper is A4 turned to landscape; the page turned with
  // rotation 3 is 400 x 200, 2.1 times: the full width, 420 of 595 high,
  // and its top-left mark at the top right.
  const TGreyImage img = Render(jobs_[0].pdf, 1, 36);
  ASSERT_GT(img.width, img.height);
  const double drawnBottom = 420.0 / 595;
  EXPECT_LT(img.At(0.98, 0.02), 40);
  EXPECT_NEAR(img.At(0.02, 0.02), 128, 20);
  EXPECT_NEAR(img.At(0.02, drawnBottom - 0.03), 128, 20);
  EXPECT_GT(img.At(0.5, drawnBottom + 0.05), 240);
}

TEST_F(PrintEngine, PageRanges) {
  const std::string pdf =
      Pdf("three.pdf", {MarkedPage(200, 400), MarkedPage(200, 400), MarkedPage(200, 400)});
  struct TCase {
    const char* first;
    const char* last;
    int code;
    int pages;
    const char* processing;
  };
  const TCase cases[] = {
      {"2", "1", 0, 3, "Processing 1 page...\nProcessing 2 page...\nProcessing 3 page...\n"},
      {"0", "2", 0, 3, "Processing 1 page...\nProcessing 2 page...\nProcessing 3 page...\n"},
      {"2", "3", 0, 2, "Processing 2 page...\nProcessing 3 page...\n"},
      // Past the end: the pages that exist are printed, the job ends, and
      // the page error comes back.
      {"2", "99", kPrintPageError, 2, "Processing 2 page...\nProcessing 3 page...\nTime"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.first) + "-" + c.last);
    jobs_.clear();
    TRun r = RunEngine({"-printer", kPrinter, "-firstpage", c.first, "-lastpage", c.last, pdf});
    EXPECT_EQ(r.code, c.code);
    ASSERT_EQ(jobs_.size(), 1u);
    EXPECT_EQ(PageCountOf(jobs_[0].pdf), c.pages);
    EXPECT_NE(r.out.find(c.processing), std::string::npos) << r.out;
  }
}

TEST_F(PrintEngine, CopiesAndJobSettings) {
  const std::string pdf = Pdf("one.pdf", {MarkedPage(200, 400)});
  TRun r = RunEngine({"-printer", kPrinter, "-copies", "2", pdf});
  EXPECT_EQ(r.code, 0);
  ASSERT_EQ(jobs_.size(), 2u);
  EXPECT_FALSE(jobs_[0].file.settings.fields & kDmCopies);

  jobs_.clear();
  r = RunEngine({"-printer", kPrinter, "-copies", "2", "-setcopyto", "-paper", "210x297mm", pdf});
  EXPECT_EQ(r.code, 0);
  ASSERT_EQ(jobs_.size(), 1u);
  EXPECT_EQ(jobs_[0].file.settings.copies, 2);
  EXPECT_TRUE(jobs_[0].file.settings.fields & kDmCopies);
  EXPECT_EQ(jobs_[0].file.settings.paperWidth, 2100);
  EXPECT_EQ(jobs_[0].file.settings.paperLength, 2970);

  // A paper number sizes the job's page (Letter: 8.5 x 11 in); with
  // -mergeprintjobs the copies share one job.
  jobs_.clear();
  r = RunEngine({"-printer", kPrinter, "-paper", "1", "-copies", "3", "-mergeprintjobs", pdf});
  EXPECT_EQ(r.code, 0);
  ASSERT_EQ(jobs_.size(), 1u);
  EXPECT_EQ(jobs_[0].file.settings.paperSize, 1);
  EXPECT_EQ(PageCountOf(jobs_[0].pdf), 3);
  const TGreyImage img = Render(jobs_[0].pdf, 1, 72);
  EXPECT_EQ(img.width, 612);
  EXPECT_EQ(img.height, 792);
}

// -raster draws each page as an image; colour mode 1 makes it grey. The
// offsets move the first job only.
TEST_F(PrintEngine, RasterPagesAndOffsets) {
  kvtest::TPdfPage red;
  red.width = 595;
  red.height = 842;
  red.content = "1 0 0 rg 0 0 595 842 re f";
  const std::string pdf = Pdf("red.pdf", {red});
  TRun r = RunEngine({"-printer", kPrinter, "-raster", "-color", "1", pdf});
  EXPECT_EQ(r.code, 0) << r.out;
  ASSERT_EQ(jobs_.size(), 1u);
  EXPECT_NE(kvtest::ReadBytes(jobs_[0].pdf).find("/Subtype /Image"), std::string::npos);
  const TGreyImage grey = Render(jobs_[0].pdf, 1, 36);
  EXPECT_NEAR(grey.At(0.5, 0.5), 76, 12);  // the luma of pure red

  // 150 device units at 150 dpi: an inch to the right and down.
  jobs_.clear();
  const std::string marked = Pdf("marked.pdf", {MarkedPage(595, 842)});
  r = RunEngine({"-printer", kPrinter, "-copies", "2", "-xoffset", "150", "-yoffset", "150", marked});
  EXPECT_EQ(r.code, 0) << r.out;
  ASSERT_EQ(jobs_.size(), 2u);
  const TGreyImage first = Render(jobs_[0].pdf, 1, 36), second = Render(jobs_[1].pdf, 1, 36);
  EXPECT_GT(first.At(0.05, 0.05), 240);
  EXPECT_LT(first.At(72.0 / 595 + 0.05, 72.0 / 842 + 0.05), 40);
  EXPECT_LT(second.At(0.05, 0.05), 40);

  // -scale 50 draws the page at half its size.
  jobs_.clear();
  r = RunEngine({"-printer", kPrinter, "-scale", "50", marked});
  ASSERT_EQ(jobs_.size(), 1u);
  const TGreyImage half = Render(jobs_[0].pdf, 1, 36);
  EXPECT_LT(half.At(0.05, 0.05), 40);
  EXPECT_NEAR(half.At(0.15, 0.05), 128, 20);
  EXPECT_GT(half.At(0.6, 0.6), 240);

  // A page image too large to hold fails the page; nothing is drawn.
  jobs_.clear();
  r = RunEngine({"-printer", kPrinter, "-raster", "-scale", "1", marked});
  EXPECT_EQ(r.code, kPrintPageError);
  ASSERT_EQ(jobs_.size(), 1u);
  EXPECT_EQ(jobs_[0].file.pages, 0);
}

// The job attributes a CUPS queue would get, from a job's settings.
TEST_F(PrintEngine, CupsJobAttributes) {
  const std::string pdf = Pdf("one.pdf", {MarkedPage(200, 400)});
  using TOptions = std::vector<std::pair<std::string, std::string>>;
  struct TCase {
    std::vector<std::string> args;
    TOptions options;
  };
  const TCase cases[] = {
      {{}, {}},
      // A paper number names portrait paper whatever the orientation.
      {{"-paper", "9", "-orient", "2", "-copies", "2", "-setcopyto", "-duplex", "2", "-color", "1",
        "-collate", "1"},
       {{"copies", "2"},
        {"sides", "two-sided-long-edge"},
        {"print-color-mode", "monochrome"},
        {"multiple-document-handling", "separate-documents-collated-copies"},
        {"media", "Custom.210x297mm"}}},
      {{"-paper", "8.5x11"}, {{"media", "Custom.215.9x279.4mm"}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    jobs_.clear();
    std::vector<std::string> args = {"-printer", kPrinter};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(pdf);
    EXPECT_EQ(RunEngine(args).code, 0);
    ASSERT_EQ(jobs_.size(), 1u);
    EXPECT_EQ(CupsJobOptions(jobs_[0].file), c.options);
  }
}

TEST_F(PrintEngine, ExitCodesAndMessages) {
  const std::string pdf = Pdf("one.pdf", {MarkedPage(200, 400)});
  const std::string bad = (dir_ / "bad.pdf").string();
  kvtest::WriteBytes(bad, "not a pdf");
  struct TCase {
    std::vector<std::string> args;
    int code;
    std::string message;
    bool timing;
  };
  const std::vector<TCase> cases = {
      {{"-printer", "No Such Printer", pdf},
       kPrintNoSuchPrinter,
       "Can't locate the \"No Such Printer\" printer in this computer, please double check the printer name "
       "and to "
       "try again.\n",
       false},
      {{"-copies", "0", pdf},
       kPrintBadCommandLine,
       "Please set correct value to '-copies' parameter.\n",
       false},
      {{"-printer", kPrinter, (dir_ / "missing.pdf").string()}, kPrintNothingToPrint, "", false},
      {{"-printer", kPrinter, bad}, 0, "Open '", true},
      {{"-printer", kPrinter, "-prompt", pdf}, kPrintNoPrinterPage, "", true},
      {{"-printer", kPrinter, "-debug", pdf}, 0, "MyPrint, Page Range (1 ==> 1)...\n", true},
      // No PDF viewer offers a print action: nothing printed is a failure.
      {{"-printer", kPrinter, "-shell", pdf},
       -1,
       "There is no application associated with the \".pdf\" file name extension!\n",
       true},
      {{"-printer", kPrinter, "-shell2", "-debug", pdf},
       -1,
       "Shell2 print '" + pdf +
           "' file.\nThere is no application associated with the \".pdf\" file name "
           "extension!\n",
       true},
      {{"-printer", "Mirtoly PCL Writer", "-printtofile", (dir_ / "o.pcl").string(), pdf}, 0, "", true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    testing::internal::CaptureStderr();
    const TRun r = RunEngine(c.args);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(r.code, c.code);
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Time of printing is: ") != std::string::npos, c.timing) << r.out;
    // The debug lines come with -debug only.
    const bool debug = std::find(c.args.begin(), c.args.end(), "-debug") != c.args.end();
    EXPECT_EQ(r.out.find("Exit Code = ") != std::string::npos, debug) << r.out;
  }
  ASSERT_EQ(jobs_.size(), 1u);  // the first -debug run's

  // As a process exit status -4 is 252.
  const pid_t pid = fork();
  if (pid == 0) {
    std::freopen("/dev/null", "w", stdout);
    std::string a0 = "tracemill", a1 = "-printer", a2 = "No Such Printer", a3 = pdf;
    char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), nullptr};
    _exit(PrintEngineMain(4, argv));
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 252);
}

TEST_F(PrintEngine, ListFilesAndWildcards) {
  const std::string a = Pdf("a.pdf", {MarkedPage(200, 400)});
  const std::string b = Pdf("b.pdf", {MarkedPage(200, 400), MarkedPage(200, 400)});
  const std::string c = Pdf("c.pdf", {MarkedPage(200, 400)});
  fs::create_directories(dir_ / "folder.pdf");
  // The list stops at the first empty line.
  const std::string list = (dir_ / "list.TXT").string();
  kvtest::WriteBytes(list, a + "\r\n" + b + "\n\n" + c + "\n");
  TRun r = RunEngine({"-printer", kPrinter, list});
  EXPECT_EQ(r.code, 0);
  ASSERT_EQ(jobs_.size(), 2u);
  EXPECT_EQ(jobs_[1].file.title, "b.pdf");
  jobs_.clear();
  // A folder that matches the pattern is skipped.
  r = RunEngine({"-printer", kPrinter, (dir_ / "*.pdf").string()});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(jobs_.size(), 3u);
}

// -- Bins, shell printing and the rewrite before printing ---------------

TEST_F(PrintEngine, ListsThePaperBins) {
  AddPrinter("Tray Printer", 2100, 2970,
             {{1, "Upper Tray"}, {4, "Manual Feed"}, {260, "Large Capacity Feeder Number Two"}});
  struct TCase {
    std::vector<std::string> args;
    std::string out;
  };
  const TCase cases[] = {
      {{"-listbins", "-printer", "Tray Printer"},
       "Available bins/trays in \"Tray Printer\" printer:\n1: Upper Tray\n4: Manual Feed\n"
       "260: Large Capacity Feeder Nu\n"},
      // The listing comes before everything else, -listprinter included.
      {{"-listprinter", "-listbins", "-printer", "Mirtoly PCL Writer", "-debug", "in.pdf"},
       "List bins for 'Mirtoly PCL Writer' printer.\n"
       "Available bins/trays in \"Mirtoly PCL Writer\" printer:\n7: Automatically Select\n"},
      {{"-listbins", "-printer", "No Such Printer"},
       "Can't locate the \"No Such Printer\" printer in this computer, please double check the printer name "
       "and to try again.\n"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const TRun r = RunEngine(c.args);
    EXPECT_EQ(r.code, kPrintBadCommandLine);
    EXPECT_EQ(r.out, c.out);
  }
  if (!CupsSchedulerAnswers()) {
    EXPECT_EQ(RunEngine({"-listbins"}).out, "Can't get default printer name.\n");
  }
  EXPECT_TRUE(jobs_.empty());
}

// -chgbin takes the paper of this run's jobs from one of the printer's
// bins; any other number changes nothing, and nothing outlives the run.
TEST_F(PrintEngine, ChangesTheBinForThisRunOnly) {
  AddPrinter("Tray Printer", 2100, 2970, {{1, "Upper Tray"}, {4, "Manual Feed"}});
  const std::string pdf = Pdf("one.pdf", {MarkedPage(200, 400)});
  struct TCase {
    std::vector<std::string> args;
    bool changed;
  };
  const TCase cases[] = {
      {{"-printer", "Tray Printer", "-chgbin", "4", pdf}, true},
      {{"-printer", "Tray Printer", pdf}, false},
      {{"-printer", "Tray Printer", "-chgbin", "5", pdf}, false},
      {{"-printer", "Tray Printer", "-chgbin", "7", pdf}, false},
      {{"-printer", kPrinter, "-chgbin", "7", "-paper", "9", pdf}, true},  // the one automatic bin
      {{"-printer", kPrinter, "-chgbin", "4", "-paper", "9", pdf}, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    jobs_.clear();
    const TRun r = RunEngine(c.args);
    EXPECT_EQ(r.code, 0) << r.out;
    ASSERT_EQ(jobs_.size(), 1u);
    const TJobSettings& s = jobs_[0].file.settings;
    EXPECT_EQ((s.fields & kDmDefaultSource) != 0, c.changed);
    if (c.changed) {
      EXPECT_EQ(s.defaultSource, std::stoi(c.args[3]));
    }
    // The other settings stay as they were asked.
    EXPECT_EQ(s.paperSize, c.args.size() > 5 ? 9 : 0);
  }
}

// -preproc prints the file Ghostscript rewrote; when the rewrite fails the
// input itself is printed. The rewritten file never outlives the run.
class PrintPreprocess : public PrintEngine {
 protected:
  void SetUp() override {
    PrintEngine::SetUp();
    fs::create_directories(dir_ / "tmp");
    fs::create_directories(dir_ / "bin");
    const char* tmp = std::getenv("TMPDIR");
    savedTmp_ = tmp ? std::optional<std::string>(tmp) : std::nullopt;
    savedPath_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("TMPDIR", (dir_ / "tmp").c_str(), 1);
    // The test printer keeps a copy of every rewritten file it sees.
    TPrinterInfo p;
    p.name = kPrinter;
    p.dpiX = p.dpiY = 150;
    p.backEnd = [this](const TJobFile& file) {
      TKeptJob job;
      job.file = file;
      job.pdf = (dir_ / "kept" / ("job" + std::to_string(kept_++) + ".pdf")).string();
      fs::copy_file(file.pdfPath, job.pdf);
      for (const auto& e : fs::recursive_directory_iterator(dir_ / "tmp"))
        if (e.path().extension() == ".pdf")
          fs::copy_file(e.path(), dir_ / "kept" / ("rewritten" + std::to_string(kept_) + ".pdf"));
      jobs_.push_back(job);
      return 0;
    };
    RegisterTestPrinter(p);
  }
  void TearDown() override {
    if (savedTmp_)
      setenv("TMPDIR", savedTmp_->c_str(), 1);
    else
      unsetenv("TMPDIR");
    setenv("PATH", savedPath_.c_str(), 1);
    PrintEngine::TearDown();
  }
  bool TmpIsEmpty() const { return fs::is_empty(dir_ / "tmp"); }
  // A program's exit status and standard output.
  std::pair<int, std::string> Command(const std::vector<std::string>& args) {
    kvtest::TChild c = kvtest::Start(args, (dir_ / "command").string());
    const int status = c.Wait();
    return {status, c.Stdout()};
  }

  std::optional<std::string> savedTmp_;
  std::string savedPath_;
};

TEST_F(PrintPreprocess, PrintsTheFileGhostscriptRewrote) {
  setenv("PATH", "/usr/bin:/bin", 1);
  const std::string pdf = Pdf("two.pdf", {MarkedPage(200, 400), MarkedPage(600, 500)});
  const TRun r = RunEngine({"-printer", kPrinter, "-preproc", "-debug", pdf});
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find("PreProcess PDF file...\n"), std::string::npos) << r.out;
  ASSERT_EQ(jobs_.size(), 1u);
  EXPECT_EQ(PageCountOf(jobs_[0].pdf), 2);
  EXPECT_EQ(jobs_[0].file.title, "two.pdf");
  const std::string rewritten = (dir_ / "kept" / "rewritten1.pdf").string();
  ASSERT_TRUE(fs::exists(rewritten));
  EXPECT_NE(kvtest::ReadBytes(rewritten), kvtest::ReadBytes(pdf));
  EXPECT_EQ(kvtest::ReadBytes(rewritten).rfind("%PDF-1.3", 0), 0u);
  EXPECT_EQ(Command({"/usr/bin/qpdf", "--check", rewritten}).first, 0);
  const auto [status, info] = Command({"/usr/bin/pdfinfo", rewritten});
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(std::regex_search(info, std::regex("PDF version: +1\\.3\n"))) << info;
  EXPECT_TRUE(TmpIsEmpty());

  // Ghostscript reads a name "%pipe%..." as a command to run; a file may be
  // called that, and it is printed like any other.
  const std::string odd = "%pipe%touch made-by-a-name.pdf";
  fs::copy_file(pdf, dir_ / odd);
  const fs::path before = fs::current_path();
  fs::current_path(dir_);
  jobs_.clear();
  const TRun oddRun = RunEngine({"-printer", kPrinter, "-preproc", odd});
  fs::current_path(before);
  EXPECT_EQ(oddRun.code, 0) << oddRun.out;
  EXPECT_FALSE(fs::exists(dir_ / "made-by-a-name.pdf"));
  ASSERT_EQ(jobs_.size(), 1u);
  EXPECT_EQ(PageCountOf(jobs_[0].pdf), 2);
  EXPECT_TRUE(fs::exists(dir_ / "kept" / "rewritten2.pdf"));
  EXPECT_TRUE(TmpIsEmpty());
}

TEST_F(PrintPreprocess, FailedRewritesPrintTheInput) {
  // A stand-in Ghostscript writes a three-page file as its output, then
  // says what the case asks of it.
  const std::string three =
      Pdf("three.pdf", {MarkedPage(200, 400), MarkedPage(200, 400), MarkedPage(200, 400)});
  const std::string pdf = Pdf("one.pdf", {MarkedPage(200, 400)});
  struct TCase {
    const char* tail;
    int pages;
  };
  const TCase cases[] = {
      {"exit 0", 3},
      {"echo 'Error: /undefined in --showpage--'; exit 0", 1},
      {"echo 'Error: something' >&2; exit 0", 1},
      {"exit 1", 1},
      {": > \"$out\"; exit 0", 1},  // an empty file
  };
  setenv("PATH", ("relative:" + (dir_ / "bin").string()).c_str(), 1);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.tail);
    kvtest::WriteBytes(
        (dir_ / "bin" / "gs").string(),
        "#!/bin/sh\nfor a; do case \"$a\" in -sOutputFile=*) out=\"${a#-sOutputFile=}\";; esac; "
        "done\n/bin/cat '" +
            three + "' > \"$out\"\n" + c.tail + "\n");
    fs::permissions(dir_ / "bin" / "gs", fs::perms::owner_all);
    jobs_.clear();
    const TRun r = RunEngine({"-printer", kPrinter, "-preproc", pdf});
    EXPECT_EQ(r.code, 0) << r.out;
    ASSERT_EQ(jobs_.size(), 1u);
    EXPECT_EQ(PageCountOf(jobs_[0].pdf), c.pages);
    EXPECT_EQ(jobs_[0].file.title, "one.pdf");  // the rewritten file keeps the name
    EXPECT_TRUE(TmpIsEmpty());
  }
  // A list file is printed as a list, never handed to Ghostscript.
  const std::string ran = (dir_ / "gs-ran").string();
  kvtest::WriteBytes((dir_ / "bin" / "gs").string(), "#!/bin/sh\n: > '" + ran + "'\nexit 1\n");
  const std::string list = (dir_ / "list.txt").string();
  kvtest::WriteBytes(list, pdf + "\n" + three + "\n");
  jobs_.clear();
  EXPECT_EQ(RunEngine({"-printer", kPrinter, "-preproc", list}).code, 0);
  EXPECT_EQ(jobs_.size(), 2u);
  EXPECT_FALSE(fs::exists(ran));

  // No Ghostscript along the absolute folders of PATH: a program of that
  // name in a relative folder is never run.
  fs::create_directories(dir_ / "relative");
  fs::rename(dir_ / "bin" / "gs", dir_ / "relative" / "gs");
  const fs::path before = fs::current_path();
  fs::current_path(dir_);
  jobs_.clear();
  const TRun r = RunEngine({"-printer", kPrinter, "-preproc", pdf});
  fs::current_path(before);
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find("Can't locate the Ghostscript in this computer.\n"), std::string::npos) << r.out;
  ASSERT_EQ(jobs_.size(), 1u);
  EXPECT_EQ(PageCountOf(jobs_[0].pdf), 1);
  EXPECT_TRUE(TmpIsEmpty());
}

TEST(PrintPrinters, RoutePrintersAreAlwaysListed) {
  std::string defaultName = "x";
  const std::vector<TPrinterInfo> all = ListPrinterTable(&defaultName);
  const char* const routes[] = {"Microsoft XPS Document Writer", "Mirtoly PCL Writer",
                                "Mirtoly HP-GL/2 Writer", "Mirtoly Postscript Writer"};
  ASSERT_GE(all.size(), 4u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(all[i].name, routes[i]);
  if (!CupsSchedulerAnswers()) {
    EXPECT_EQ(all.size(), 4u);
    EXPECT_EQ(defaultName, "");
    TStdoutCapture capture;
    std::string a0 = "tracemill", a1 = "-listprinter";
    char* argv[] = {a0.data(), a1.data(), nullptr};
    EXPECT_EQ(PrintEngineMain(2, argv), kPrintBadCommandLine);
    EXPECT_EQ(capture.Finish(),
              "Microsoft XPS Document Writer\nMirtoly HP-GL/2 Writer\nMirtoly PCL Writer\nMirtoly Postscript "
              "Writer\n");
    // A job for the default printer goes to a CUPS queue: no scheduler, no job.
    const TRun r = RunEngine({"in.pdf"});
    EXPECT_EQ(r.code, kPrintNoScheduler);
    EXPECT_EQ(r.out.find("\nService not started. \n  Current State: "), 0u) << r.out;
  }
}

// -- Watermarks ----------------------------------------------------------

// The bounding box of the pixels darker than limit, in fractions of the page.
struct TBox {
  double x0 = 1, y0 = 1, x1 = 0, y1 = 0;
  int darkest = 255;
};
TBox DarkBox(const TGreyImage& img, int limit) {
  TBox b;
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) {
      const int v = img.pixels[static_cast<size_t>(y) * img.width + x];
      if (v >= limit) continue;
      b.darkest = std::min(b.darkest, v);
      b.x0 = std::min(b.x0, double(x) / img.width);
      b.x1 = std::max(b.x1, double(x + 1) / img.width);
      b.y0 = std::min(b.y0, double(y) / img.height);
      b.y1 = std::max(b.y1, double(y + 1) / img.height);
    }
  return b;
}

TEST_F(PrintEngine, Watermarks) {
  kvtest::TPdfPage blank;
  blank.content = "1 g 0 0 10 10 re f";
  const std::string pdf = Pdf("blank.pdf", {blank});

  // Header without an angle: one horizontal line at the top left, opaque.
  TRun r = RunEngine({"-printer", kPrinter, "-wtext", "HEADER TEXT", "-wtype", "1", "-wh", "20", pdf});
  ASSERT_EQ(r.code, 0) << r.out;
  ASSERT_EQ(jobs_.size(), 1u);
  TBox b = DarkBox(Render(jobs_[0].pdf, 1, 72), 160);
  EXPECT_LT(b.x0, 0.02);
  EXPECT_LT(b.y0, 0.02);
  EXPECT_LT(b.y1, 0.04);  // 20 points of 842
  EXPECT_GT(b.x1 - b.x0, 0.2);
  EXPECT_LT(b.x1, 0.6);
  EXPECT_LT(b.darkest, 60);

  // Underlined: the same line with a rule below the letters.
  jobs_.clear();
  r = RunEngine({"-printer", kPrinter, "-wtext", "HEADER TEXT", "-wtype", "1", "-wh", "20", "-wu", pdf});
  ASSERT_EQ(jobs_.size(), 1u);
  const TBox underlined = DarkBox(Render(jobs_[0].pdf, 1, 72), 160);
  EXPECT_GT(underlined.y1, b.y1);
  EXPECT_NEAR(underlined.x1, b.x1, 0.01);

  // Footer: at the bottom.
  jobs_.clear();
  r = RunEngine({"-printer", kPrinter, "-wtext", "FOOTER", "-wtype", "2", "-wh", "20", pdf});
  ASSERT_EQ(jobs_.size(), 1u);
  b = DarkBox(Render(jobs_[0].pdf, 1, 72), 160);
  EXPECT_LT(b.x0, 0.02);
  EXPECT_GT(b.y0, 0.95);

  // Normal: centred, sized to the page, at 45 degrees and half opacity.
  jobs_.clear();
  r = RunEngine({"-printer", kPrinter, "-wtext", "WATERMARK", pdf});
  ASSERT_EQ(jobs_.size(), 1u);
  const TGreyImage img = Render(jobs_[0].pdf, 1, 72);
  b = DarkBox(img, 200);
  EXPECT_NEAR((b.x0 + b.x1) / 2, 0.5, 0.03);
  EXPECT_NEAR((b.y0 + b.y1) / 2, 0.5, 0.03);
  // 45 degrees: as tall as wide in points, rising to the right.
  EXPECT_NEAR((b.x1 - b.x0) * 595, (b.y1 - b.y0) * 842, 60);
  EXPECT_GT(b.x1 - b.x0, 0.6);
  EXPECT_NEAR(b.darkest, 128, 12);
  const TBox lowerLeft = DarkBox(
      [&] {
        TGreyImage q = img;
        for (int y = 0; y < q.height; ++y)
          for (int x = 0; x < q.width; ++x)
            if (x > q.width / 3 || y < q.height * 2 / 3) q.pixels[static_cast<size_t>(y) * q.width + x] = 255;
        return q;
      }(),
      200);
  EXPECT_LT(lowerLeft.darkest, 200);  // the text starts at the lower left
}

// -- A real print scheduler ----------------------------------------------
// scripts/cups-print-test starts a private scheduler with one queue whose
// back end saves each job into a folder, and names both here.

// The job files that the queue's back end wrote, waiting until there are
// more than `known`.
std::vector<fs::path> QueueJobs(const fs::path& spool, size_t known) {
  std::vector<fs::path> out;
  for (int i = 0; i < 300; ++i) {
    out.clear();
    for (const auto& e : fs::directory_iterator(spool))
      if (e.path().extension() == ".pdf") out.push_back(e.path());
    if (out.size() > known) break;
    usleep(100 * 1000);
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::string DefaultDestination() {
  cups_dest_t* dests = nullptr;
  const int n = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
  std::string name;
  for (int i = 0; i < n; ++i)
    if (dests[i].is_default) name = dests[i].name;
  cupsFreeDests(n, dests);
  return name;
}

TEST(CupsQueue, ThePrintEnginesJobReachesTheQueueWithItsPage) {
  const char* queue = std::getenv("KV_CUPS_QUEUE");
  const char* spool = std::getenv("KV_CUPS_SPOOL");
  if (!queue || !spool) GTEST_SKIP() << "no private print scheduler (scripts/cups-print-test)";
  const fs::path dir = fs::temp_directory_path() / ("cups-queue-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string pdf = (dir / "marked.pdf").string();
  kvtest::WriteBytes(pdf, kvtest::MakePdf({MarkedPage(595, 842)}));
  const size_t before = QueueJobs(spool, 0).size();
  const std::string defaultBefore = DefaultDestination();
  // The options without effect here are accepted and leave the user's
  // default destination alone.
  const TRun r =
      RunEngine({"-printer", queue, "-nochgprinter", "-restoreprinter", "-winfont", "-ww", "20", pdf});
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(DefaultDestination(), defaultBefore);
  const std::vector<fs::path> jobs = QueueJobs(spool, before);
  ASSERT_EQ(jobs.size(), before + 1) << "the job did not reach the queue";
  const std::string job = jobs.back().string();
  EXPECT_EQ(PageCountOf(job), 1);
  // The page fitted onto the queue's paper: the mark in the top-left
  // corner, grey elsewhere.
  const TGreyImage img = Render(job, 1, 36);
  ASSERT_GT(img.width, 0);
  EXPECT_LT(img.At(0.08, 0.05), 60);
  EXPECT_NEAR(img.At(0.6, 0.6), 128, 30);
  EXPECT_NEAR(img.At(0.08, 0.5), 128, 30);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace kv

#endif
