// The printer-driver routes: the engine's argument vector and the
// converter's colour and scale on a test printer that keeps its job, then
// tracemill end to end with its outputs read by other programs (a small
// PCL XL parser, xpstopng, Ghostscript's bbox device, hp2xx) and compared
// with pdftoppm's renders of the input.
#if KORVANE_PRINT_ENGINE

#include "converter/driver_routes.h"

#include <archive.h>
#include <archive_entry.h>
#include <cairo.h>
#include <gtest/gtest.h>
#include <poppler.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "converter/kit/kit.h"
#include "converter/print/driver_print.h"
#include "converter/print/print_engine.h"
#include "converter/print/printers.h"
#include "converter/print/route_printers.h"
#include "converter/print/xps_strokes.h"
#include "tests/converter/converter_support.h"
#include "tests/image_tools.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

class TempFolder : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("tracemill-driver-" + std::to_string(::getpid()) + "-" +
                                        testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "tmp");
    fs::create_directories(dir_ / "run");
    fs::permissions(dir_ / "run", fs::perms::owner_all);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  std::string Pdf(const std::string& name, const std::vector<kvtest::TPdfPage>& pages) const {
    kvtest::WriteBytes(Path(name), kvtest::MakePdf(pages));
    return Path(name);
  }
  fs::path dir_;
};

// ---------------------------------------------------------------------------
// In-process, on a test printer.

TEST(DriverArguments, PageBoundsAreGivenOnlyAboveZero) {
  const std::vector<std::string> tail = {"-printer", "P",  "-pdforient",   "4",       "-scalex", "-1",
                                         "-scaley",  "-1", "-printtofile", "o%d.pcl", "in.pdf"};
  struct TCase {
    int first, last;
    std::vector<std::string> bounds;
  };
  const TCase cases[] = {
      {0, 0, {}},
      {-3, -1, {}},
      {2, 0, {"-firstpage", "2"}},
      {0, 7, {"-lastpage", "7"}},
      {2, 7, {"-firstpage", "2", "-lastpage", "7"}},
  };
  for (const TCase& c : cases) {
    std::vector<std::string> want = {"tracemill"};
    want.insert(want.end(), c.bounds.begin(), c.bounds.end());
    want.insert(want.end(), tail.begin(), tail.end());
    EXPECT_EQ(DriverArguments("P", "in.pdf", "o%d.pcl", c.first, c.last), want) << c.first << " " << c.last;
  }
}

constexpr char kPrinter[] = "Driver Test Printer";

struct TKeptJob {
  std::string pdf;
  TJobFile file;
};

class DriverPrint : public TempFolder {
 protected:
  void SetUp() override {
    TempFolder::SetUp();
    TPrinterInfo p;
    p.name = kPrinter;
    p.dpiX = p.dpiY = 150;
    p.backEnd = [this](const TJobFile& job) {
      TKeptJob kept{Path("job" + std::to_string(jobs_.size()) + ".pdf"), job};
      fs::copy_file(job.pdfPath, kept.pdf, fs::copy_options::overwrite_existing);
      jobs_.push_back(kept);
      return 0;
    };
    RegisterTestPrinter(p);
  }
  void TearDown() override {
    ClearTestPrinters();
    TempFolder::TearDown();
  }
  int Print(const std::string& pdf, int first, int last, const TRunPrinterSettings& run = {}) {
    testing::internal::CaptureStdout();
    const int code = PrintThroughDriver(run, kPrinter, pdf, Path("out.pcl"), first, last);
    testing::internal::GetCapturedStdout();
    return code;
  }
  std::vector<TKeptJob> jobs_;
};

// A grey page with a black square a fifth of the width in its top-left corner.
kvtest::TPdfPage MarkedPage() {
  kvtest::TPdfPage p;
  p.width = 595;
  p.height = 842;
  p.content = "0.5 g 0 0 595 842 re f 0 g 0 723 119 119 re f";
  return p;
}

// The grey value of a kept job page at a point given as fractions of the page.
int GreyAt(const std::string& pdf, double fx, double fy) {
  gchar* uri = g_filename_to_uri(fs::absolute(pdf).c_str(), nullptr, nullptr);
  PopplerDocument* doc = poppler_document_new_from_file(uri, nullptr, nullptr);
  g_free(uri);
  if (!doc) return -1;
  PopplerPage* page = poppler_document_get_page(doc, 0);
  double w = 0, h = 0;
  poppler_page_get_size(page, &w, &h);
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_translate(cr, -fx * w, -fy * h);
  poppler_page_render_for_printing(page, cr);
  cairo_destroy(cr);
  cairo_surface_flush(s);
  const int grey = cairo_image_surface_get_data(s)[1];  // green of BGRX
  cairo_surface_destroy(s);
  g_object_unref(page);
  g_object_unref(doc);
  return grey;
}

TEST_F(DriverPrint, BoundsOfZeroPrintTheWholeDocument) {
  const std::string pdf = Pdf("three.pdf", kvtest::Pages(3));
  struct TCase {
    int first, last, pages;
  };
  // The engine prints the whole document unless both bounds are given.
  for (const TCase& c : {TCase{0, 0, 3}, TCase{2, 0, 3}, TCase{0, 2, 3}, TCase{2, 3, 2}, TCase{2, 2, 1}}) {
    jobs_.clear();
    EXPECT_EQ(Print(pdf, c.first, c.last), 0);
    ASSERT_EQ(jobs_.size(), 1u);
    EXPECT_EQ(jobs_[0].file.pages, c.pages) << c.first << "-" << c.last;
    EXPECT_EQ(jobs_[0].file.printToFile, Path("out.pcl"));
  }
}

TEST_F(DriverPrint, ColourAndScaleGoIntoTheJobOfThisRun) {
  const std::string pdf = Pdf("marked.pdf", {MarkedPage()});
  // Nothing given: the printer's own settings, the page fitted to the paper.
  TRunPrinterSettings plain;
  ApplyConverterDevMode(plain, kPrinter, 0, 0);
  EXPECT_TRUE(plain.entries.empty());
  ASSERT_EQ(Print(pdf, 0, 0, plain), 0);
  ASSERT_EQ(jobs_.size(), 1u);
  EXPECT_EQ(jobs_[0].file.settings.color, 2);
  EXPECT_EQ(jobs_[0].file.settings.scale, 100);
  EXPECT_LT(GreyAt(jobs_[0].pdf, 0.05, 0.05), 40);
  EXPECT_NEAR(GreyAt(jobs_[0].pdf, 0.8, 0.8), 128, 20);

  // Monochrome at half size: the page shrinks towards the top-left corner.
  TRunPrinterSettings halfSize;
  ApplyConverterDevMode(halfSize, kPrinter, 1, 50);
  ASSERT_EQ(Print(pdf, 0, 0, halfSize), 0);
  ASSERT_EQ(jobs_.size(), 2u);
  const TJobFile& half = jobs_[1].file;
  EXPECT_EQ(half.settings.color, 1);
  EXPECT_EQ(half.settings.scale, 50);
  EXPECT_EQ(half.paperWidth, 2100);  // the paper itself stays
  EXPECT_LT(GreyAt(jobs_[1].pdf, 0.05, 0.05), 40);
  EXPECT_NEAR(GreyAt(jobs_[1].pdf, 0.15, 0.05), 128, 20);
  EXPECT_NEAR(GreyAt(jobs_[1].pdf, 0.45, 0.45), 128, 20);
  EXPECT_GT(GreyAt(jobs_[1].pdf, 0.55, 0.55), 240);
  EXPECT_GT(GreyAt(jobs_[1].pdf, 0.8, 0.2), 240);
}

// The converter's colour and scale hold for one route run: the next run in
// the same process starts from the route printer's own settings.
TEST_F(DriverPrint, ARouteRunLeavesNoSettingsBehind) {
  if (FindProgramOnPath("gs").empty()) GTEST_SKIP() << "Ghostscript is not installed";
  TConverterOptions o;
  o.InputPath = Pdf("marked.pdf", {MarkedPage()});
  o.OutputPath = Path("grey.pcl");
  o.Color = 1;
  o.Scale = 50;
  testing::internal::CaptureStdout();
  EXPECT_EQ(ConvertToPcl(o), 0);
  o.OutputPath = Path("colour.pcl");
  o.Color = o.Scale = 0;
  EXPECT_EQ(ConvertToPcl(o), 0);
  testing::internal::GetCapturedStdout();
  EXPECT_NE(kvtest::ReadBytes(Path("grey.pcl")).find("RENDERMODE=GRAYSCALE"), std::string::npos);
  EXPECT_NE(kvtest::ReadBytes(Path("colour.pcl")).find("RENDERMODE=COLOR"), std::string::npos);
}

// ---------------------------------------------------------------------------
// tracemill end to end.

class DriverRoutes : public TempFolder {
 protected:
  // Runs a program with TMPDIR in the test's folder; its exit status, its
  // output kept in Path(name + ".out") and Path(name + ".err").
  int Run(const std::vector<std::string>& args, const std::string& name, std::vector<std::string> env = {}) {
    env.push_back("TMPDIR=" + Path("tmp"));
    env.push_back("XDG_RUNTIME_DIR=" + Path("run"));
    kvtest::TChild c = kvtest::Start(args, Path(name), env);
    return c.Wait();
  }
  int Tracemill(const std::vector<std::string>& args, std::vector<std::string> env = {}) {
    std::vector<std::string> all = {KORVANE_TRACEMILL};
    all.insert(all.end(), args.begin(), args.end());
    return Run(all, "tracemill", std::move(env));
  }
  int PdfPages(const std::string& pdf) {
    if (Run({"/usr/bin/pdfinfo", pdf}, "pdfinfo") != 0) return -1;
    const std::string info = kvtest::ReadBytes(Path("pdfinfo.out"));
    const size_t at = info.find("Pages:");
    return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + 6);
  }
  // A manual page set by groff and turned into PDF by Ghostscript.
  std::string ManualPage() {
    std::string man =
        ".TH DEMO 1 \"December 2026\"\n.SH NAME\ndemo \\- a manual page to print\n.SH DESCRIPTION\n";
    for (int i = 0; i < 400; ++i)
      man += ".TP\n.B \\-\\-option" + std::to_string(i) + "\nexplains the option number " +
             std::to_string(i) + " in plain words.\n";
    kvtest::WriteBytes(Path("demo.1"), man);
    if (Run({"/usr/bin/groff", "-man", "-Tps", Path("demo.1")}, "groff") != 0) return {};
    if (Run({"/usr/bin/ps2pdf", Path("groff.out"), Path("demo.pdf")}, "ps2pdf") != 0) return {};
    return Path("demo.pdf");
  }
  // A stroked frame along the page edges, a circle, a line and a triangle
  // on an upright page, then a frame and a circle on a page lying on its side.
  std::string StrokedPages() {
    kvtest::TPdfPage upright, lying;
    upright.width = 595;
    upright.height = 842;
    upright.content =
        "4 w 0 0 1 RG 36 36 523 770 re S 3 w 1 0 0 RG 230 600 m 230 644 194 680 150 680 c 106 680 70 644 70 "
        "600 c "
        "70 556 106 520 150 520 c 194 520 230 556 230 600 c S 2 w 0 G 100 100 m 500 700 l S "
        "0 0.6 0 RG 300 150 m 500 150 l 400 300 l h S";
    lying.width = 842;
    lying.height = 595;
    lying.content =
        "4 w 0 0 1 RG 36 36 770 523 re S 3 w 1 0 0 RG 700 300 m 700 355 655 400 600 400 c 545 400 500 355 "
        "500 300 c "
        "500 245 545 200 600 200 c 655 200 700 245 700 300 c S";
    return Pdf("stroked.pdf", {upright, lying});
  }
  bool TempIsEmpty() const { return fs::is_empty(dir_ / "tmp"); }
};

// The operators of a PCL XL stream that the tests look at.
struct TPclXl {
  bool parsed = false;
  int endPages = 0;
  std::set<int> colorSpaces;  // values of SetColorSpace's ColorSpace attribute
};

// Reads the binary stream after the PJL header: data types, attribute ids,
// embedded data and operators, up to the closing universal exit.
TPclXl ParsePclXl(const std::string& file) {
  TPclXl r;
  const size_t header = file.find(") HP-PCL XL;");
  if (header == std::string::npos) return r;
  size_t i = file.find('\n', header);
  if (i == std::string::npos) return r;
  ++i;
  const auto* d = reinterpret_cast<const uint8_t*>(file.data());
  const size_t n = file.size();
  auto le = [&](size_t at, int bytes) {
    uint32_t v = 0;
    for (int k = bytes - 1; k >= 0; --k) v = v << 8 | d[at + k];
    return v;
  };
  static const int kSizes[] = {1, 2, 4, 2, 4, 4};  // ubyte uint16 uint32 sint16 sint32 real32
  int lastUbyte = -1, lastAttribute = -1;
  while (i < n) {
    const uint8_t b = d[i];
    if (b == 0x1b) {  // the universal exit that ends the job
      r.parsed = file.compare(i, 9, "\x1b%-12345X") == 0;
      return r;
    }
    if (b == 0 || (b >= 0x09 && b <= 0x0d) || b == 0x20) {
      ++i;
    } else if (b >= 0xc0 && b <= 0xc5) {
      const int size = kSizes[b - 0xc0];
      if (i + 1 + size > n) return r;
      lastUbyte = b == 0xc0 ? d[i + 1] : -1;
      i += 1 + size;
    } else if (b >= 0xc8 && b <= 0xcd) {
      if (i + 2 > n) return r;
      const int lengthSize = d[i + 1] == 0xc0 ? 1 : d[i + 1] == 0xc1 ? 2 : 0;
      if (lengthSize == 0 || i + 2 + lengthSize > n) return r;
      i += 2 + lengthSize + size_t(le(i + 2, lengthSize)) * kSizes[b - 0xc8];
    } else if (b >= 0xd0 && b <= 0xd5) {
      i += 1 + 2 * kSizes[b - 0xd0];
    } else if (b >= 0xe0 && b <= 0xe5) {
      i += 1 + 4 * kSizes[b - 0xe0];
    } else if (b == 0xf8) {
      if (i + 2 > n) return r;
      lastAttribute = d[i + 1];
      i += 2;
    } else if (b == 0xf9) {
      i += 3;
      lastAttribute = -1;
    } else if (b == 0xfa) {
      if (i + 5 > n) return r;
      i += 5 + le(i + 1, 4);
    } else if (b == 0xfb) {
      if (i + 2 > n) return r;
      i += 2 + d[i + 1];
    } else if (b >= 0x41 && b <= 0xbf) {
      if (b == 0x44) ++r.endPages;
      if (b == 0x6a && lastAttribute == 3) r.colorSpaces.insert(lastUbyte);
      ++i;
    } else {
      return r;  // not a token of the stream
    }
  }
  return r;
}

constexpr int kGrey = 1, kRgb = 2;

TEST_F(DriverRoutes, PclOfCupsFiltersPagesAndAManualPage) {
  std::vector<std::string> inputs;
  const fs::path cups = "/usr/share/cups/data";
  for (const char* name : {"default-testpage.pdf", "form_english.pdf", "classified.pdf", "standard.pdf"})
    if (fs::exists(cups / name)) inputs.push_back((cups / name).string());
  const std::string manual = ManualPage();
  ASSERT_FALSE(manual.empty());
  inputs.push_back(manual);
  ASSERT_GE(PdfPages(manual), 15);
  for (const std::string& pdf : inputs) {
    SCOPED_TRACE(pdf);
    const std::string out = Path("out.pcl");
    ASSERT_EQ(Tracemill({pdf, out}), 0) << kvtest::ReadBytes(Path("tracemill.out"));
    const std::string pcl = kvtest::ReadBytes(out);
    EXPECT_EQ(pcl.rfind("\x1b%-12345X@PJL", 0), 0u);
    EXPECT_NE(pcl.find("ENTER LANGUAGE = PCLXL"), std::string::npos);
    const TPclXl xl = ParsePclXl(pcl);
    EXPECT_TRUE(xl.parsed);
    EXPECT_EQ(xl.endPages, PdfPages(pdf));
    EXPECT_EQ(xl.colorSpaces.count(kGrey) + xl.colorSpaces.count(kRgb), xl.colorSpaces.size());
  }
  EXPECT_TRUE(TempIsEmpty());

  // Coloured strokes use the RGB colour space; monochrome the grey one only.
  const std::string coloured = StrokedPages();
  ASSERT_EQ(Tracemill({coloured, Path("colour.pcl")}), 0);
  const TPclXl colour = ParsePclXl(kvtest::ReadBytes(Path("colour.pcl")));
  EXPECT_TRUE(colour.parsed);
  EXPECT_EQ(colour.endPages, 2);
  EXPECT_TRUE(colour.colorSpaces.count(kRgb));
  ASSERT_EQ(Tracemill({"-color", "1", coloured, Path("grey.pcl")}), 0);
  const TPclXl grey = ParsePclXl(kvtest::ReadBytes(Path("grey.pcl")));
  EXPECT_TRUE(grey.parsed);
  EXPECT_EQ(grey.endPages, 2);
  EXPECT_EQ(grey.colorSpaces, std::set<int>{kGrey});
  // A page range prints only its pages.
  ASSERT_EQ(Tracemill({"-firstpage", "2", "-lastpage", "4", manual, Path("range.pcl")}), 0);
  EXPECT_EQ(ParsePclXl(kvtest::ReadBytes(Path("range.pcl"))).endPages, 3);
}

// Where the ink of one grey picture has no ink of another within reach,
// each picture taken inside the bounding box of its own ink (the two are
// drawn at different scales and offsets). A fraction of a's ink.
double InkApartInBoxes(const kvtest::TPnm& a, const kvtest::TPnm& b, int reach) {
  struct TBox {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
  };
  auto ink = [](const kvtest::TPnm& p, int x, int y) {
    const uint32_t c = p.At(x, y);
    return (c >> 16 & 0xFF) < 160 || (c >> 8 & 0xFF) < 160 || (c & 0xFF) < 160;
  };
  auto box = [&](const kvtest::TPnm& p) {
    TBox r;
    for (int y = 0; y < p.height; ++y)
      for (int x = 0; x < p.width; ++x)
        if (ink(p, x, y)) r = {std::min(r.x0, x), std::min(r.y0, y), std::max(r.x1, x), std::max(r.y1, y)};
    return r;
  };
  const TBox ba = box(a), bb = box(b);
  if (ba.x1 < 0 || bb.x1 < 0) return 1.0;
  const double kx = double(bb.x1 - bb.x0) / std::max(1, ba.x1 - ba.x0);
  const double ky = double(bb.y1 - bb.y0) / std::max(1, ba.y1 - ba.y0);
  int inked = 0, apart = 0;
  for (int y = ba.y0; y <= ba.y1; ++y)
    for (int x = ba.x0; x <= ba.x1; ++x) {
      if (!ink(a, x, y)) continue;
      ++inked;
      const int cx = bb.x0 + int((x - ba.x0) * kx + 0.5), cy = bb.y0 + int((y - ba.y0) * ky + 0.5);
      bool near = false;
      for (int v = std::max(0, cy - reach); v <= std::min(b.height - 1, cy + reach) && !near; ++v)
        for (int u = std::max(0, cx - reach); u <= std::min(b.width - 1, cx + reach) && !near; ++u)
          near = ink(b, u, v);
      apart += !near;
    }
  return inked ? double(apart) / inked : 1.0;
}

// Both ways: the ink of each picture lies where the other has ink.
void ExpectSameInk(const kvtest::TPnm& ours, const kvtest::TPnm& reference, int reach, double tolerance) {
  EXPECT_LT(InkApartInBoxes(ours, reference, reach), tolerance);
  EXPECT_LT(InkApartInBoxes(reference, ours, reach), tolerance);
}

// A picture turned a quarter counter-clockwise, its left side down, as
// the engine turns a page lying on its side onto upright paper.
kvtest::TPnm LeftSideDown(const kvtest::TPnm& p) {
  kvtest::TPnm turned;
  turned.width = p.height;
  turned.height = p.width;
  turned.rgb.resize(p.rgb.size());
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) turned.rgb[size_t(p.width - 1 - x) * turned.width + y] = p.At(x, y);
  return turned;
}

bool RenderWithPdftoppm(const std::string& pdf, int page, int dpi, const std::string& base,
                        kvtest::TPnm& out) {
  const std::string n = std::to_string(page);
  if (kvtest::RunTool({"pdftoppm", "-r", std::to_string(dpi), "-f", n, "-l", n, "-singlefile", pdf, base},
                      "/dev/null") != 0)
    return false;
  return kvtest::ReadPnm(base + ".ppm", out);
}

// The members of an XPS archive and their compression methods (0 stored,
// 8 deflated), from its local zip headers.
std::map<std::string, int> XpsMembers(const std::string& xps) {
  std::map<std::string, int> members;
  for (size_t at = xps.find("PK\x03\x04"); at != std::string::npos && at + 30 <= xps.size();
       at = xps.find("PK\x03\x04", at + 4)) {
    const auto* d = reinterpret_cast<const uint8_t*>(xps.data() + at);
    const size_t length = d[26] | d[27] << 8;
    if (at + 30 + length <= xps.size()) members[xps.substr(at + 30, length)] = d[8] | d[9] << 8;
  }
  return members;
}

TEST_F(DriverRoutes, XpsPagesRenderAsPdftoppmDoes) {
  if (!kvtest::ToolExists("xpstopng")) GTEST_SKIP() << "libgxps-utils is not installed";
  std::vector<std::string> inputs = {StrokedPages()};
  const fs::path cups = "/usr/share/cups/data";
  for (const char* name : {"default-testpage.pdf", "classified.pdf"})
    if (fs::exists(cups / name)) inputs.push_back((cups / name).string());
  for (const std::string& pdf : inputs) {
    SCOPED_TRACE(pdf);
    const std::string out = Path("out.xps");
    ASSERT_EQ(Tracemill({pdf, out}), 0) << kvtest::ReadBytes(Path("tracemill.out"));
    const std::map<std::string, int> members = XpsMembers(kvtest::ReadBytes(out));
    const int pages = PdfPages(pdf);
    EXPECT_TRUE(members.count("Documents/1/FixedDocument.fdoc")) << testing::PrintToString(members);
    for (int p = 1; p <= pages; ++p) {
      SCOPED_TRACE(p);
      const auto page = members.find("Documents/1/Pages/" + std::to_string(p) + ".fpage");
      ASSERT_NE(page, members.end());
      EXPECT_EQ(page->second, 8);  // deflated
      ASSERT_EQ(kvtest::RunTool({"xpstopng", "-r", "40", "-f", std::to_string(p), "-l", std::to_string(p),
                                 out, Path("xps")},
                                "/dev/null"),
                0);
      kvtest::TPnm xps, reference;
      ASSERT_TRUE(
          kvtest::ReadImageWithNetpbm(Path("xps-" + std::to_string(p) + ".png"), Path("xps.ppm"), xps));
      ASSERT_TRUE(RenderWithPdftoppm(pdf, p, 40, Path("ref"), reference));
      if (reference.width > reference.height) reference = LeftSideDown(reference);
      ExpectSameInk(xps, reference, 2, 0.05);
    }
    EXPECT_FALSE(members.count("Documents/1/Pages/" + std::to_string(pages + 1) + ".fpage"));
  }
  EXPECT_TRUE(TempIsEmpty());
}

// One member of a zip archive, inflated; empty when it is not there.
std::string ZipMember(const std::string& zip, const std::string& name) {
  archive* a = archive_read_new();
  archive_read_support_format_zip(a);
  std::string bytes;
  if (archive_read_open_filename(a, zip.c_str(), 1 << 16) == ARCHIVE_OK) {
    archive_entry* entry = nullptr;
    while (archive_read_next_header(a, &entry) == ARCHIVE_OK) {
      if (name != archive_entry_pathname(entry)) continue;
      char block[1 << 14];
      la_ssize_t n = 0;
      while ((n = archive_read_data(a, block, sizeof block)) > 0) bytes.append(block, size_t(n));
      break;
    }
  }
  archive_read_free(a);
  return bytes;
}

// The start tags of the stroked Path elements of a FixedPage.
std::vector<std::string> StrokedPathTags(const std::string& page) {
  std::vector<std::string> tags;
  for (size_t at = page.find("<Path "); at != std::string::npos; at = page.find("<Path ", at + 1)) {
    const std::string tag = page.substr(at, page.find('>', at) - at);
    if (tag.find(" Stroke=") != std::string::npos) tags.push_back(tag);
  }
  return tags;
}

TEST(XpsStrokes, CapsAndJoinsGoOnTheStrokedPaths) {
  const TKitStrokeStyle flat{0, 0}, round{1, 1}, square{2, 2};
  const std::string rnd =
      " StrokeLineJoin=\"Round\" StrokeStartLineCap=\"Round\" StrokeEndLineCap=\"Round\""
      " StrokeDashCap=\"Round\"";
  const std::string sq =
      " StrokeLineJoin=\"Bevel\" StrokeStartLineCap=\"Square\" StrokeEndLineCap=\"Square\""
      " StrokeDashCap=\"Square\"";
  const std::string a = "<Path Stroke=\"#000000\" Data=\"M 0,0 L 9,9\" StrokeThickness=\"2\" />\n";
  const std::string b = "<Path Stroke=\"#FF0000\" Data=\"M 1,1 L 5,5\">\n<Path.Fill/></Path>\n";
  const std::string fill = "<Path Fill=\"#404040\" Data=\"M 0,0 L 9,0 L 9,9 Z\" />\n";
  const std::string own = "<Path Stroke=\"#000000\" StrokeLineJoin=\"Miter\" Data=\"M 0,0 L 1,1\" />\n";
  const auto with = [](std::string path, const std::string& attributes) {
    const size_t end = path.find('>');
    return path.insert(path[end - 1] == '/' ? end - 1 : end, attributes);
  };
  const struct {
    const char* what;
    std::string page;
    std::vector<TKitStrokeStyle> strokes;
    std::string expected;
  } cases[] = {
      {"one by one, fills passed over", a + fill + b, {round, square}, with(a, rnd) + fill + with(b, sq)},
      {"a style with no attributes of its own", a + b, {flat, round}, a + with(b, rnd)},
      {"more strokes than paths, all alike", a + b, {round, round, round}, with(a, rnd) + with(b, rnd)},
      {"more strokes than paths, unlike: unchanged", a + b, {round, square, round}, a + b},
      {"a path with a join of its own keeps it", own + a, {round, round}, own + with(a, rnd)},
      {"no strokes: unchanged", a + fill, {}, a + fill},
      {"Paths and PathGeometry told apart",
       "<PathGeometry Stroke=\"x\"/>" + a,
       {square},
       "<PathGeometry Stroke=\"x\"/>" + with(a, sq)},
  };
  for (const auto& c : cases) EXPECT_EQ(XpsPageWithStrokeStyles(c.page, c.strokes), c.expected) << c.what;

  for (const auto& [member, page] :
       std::vector<std::pair<std::string, int>>{{"Documents/1/Pages/1.fpage", 1},
                                                {"Documents/1/Pages/12.fpage", 12},
                                                {"Documents/1/Pages/.fpage", 0},
                                                {"Documents/1/Pages/1.fpage.rels", 0},
                                                {"Documents/1/Pages/_rels/1.fpage.rels", 0},
                                                {"Documents/2/Pages/1.fpage", 0},
                                                {"Documents/1/Pages/99999999999999.fpage", 0}})
    EXPECT_EQ(XpsPageNumber(member), page) << member;
}

// Ghostscript's XPS writer leaves the caps and joins out; the route puts
// those of the PDF's strokes back on its paths, each on its own stroke.
TEST_F(DriverRoutes, XpsStrokesKeepTheirCapsAndJoins) {
  kvtest::TPdfPage page;
  page.width = 595;
  page.height = 842;
  page.content =
      "12 w 1 J 1 j 0 0 1 RG 100 100 m 300 400 l 500 100 l S "
      "2 J 2 j 1 0 0 RG 100 600 m 300 700 l 500 600 l S "
      "0 J 0 j 0 G 100 500 m 500 500 l S";
  const std::string out = Path("joins.xps");
  ASSERT_EQ(Tracemill({Pdf("joins.pdf", {page}), out}), 0) << kvtest::ReadBytes(Path("tracemill.out"));
  const std::vector<std::string> tags = StrokedPathTags(ZipMember(out, "Documents/1/Pages/1.fpage"));
  ASSERT_EQ(tags.size(), 3u);
  EXPECT_NE(tags[0].find("StrokeLineJoin=\"Round\" StrokeStartLineCap=\"Round\" StrokeEndLineCap=\"Round\""),
            std::string::npos)
      << tags[0];
  EXPECT_NE(
      tags[1].find("StrokeLineJoin=\"Bevel\" StrokeStartLineCap=\"Square\" StrokeEndLineCap=\"Square\""),
      std::string::npos)
      << tags[1];
  EXPECT_EQ(tags[2].find("StrokeLineJoin"), std::string::npos) << tags[2];
  EXPECT_EQ(tags[2].find("LineCap"), std::string::npos) << tags[2];
  EXPECT_TRUE(TempIsEmpty());
}

// The styles of a page's strokes are read within the kit's element budget
// for the file: a page past it gets no list (its XPS page is left as the
// writer made it) rather than memory without bound.
TEST_F(DriverRoutes, StrokeStylesStayWithinTheElementBudget) {
  kvtest::TPdfPage page;
  page.content = "1 J 1 j 0 0 m 10 10 l S 2 J 20 20 m 30 30 l S 0 J 0 j 40 40 m 50 50 l S";
  const std::string pdf = Pdf("three.pdf", {page, page});
  TKitLimits& limits = KitLimits();
  const TKitLimits saved = limits;
  for (const long long budget : {3ll, 2ll}) {
    SCOPED_TRACE(budget);
    limits.elementsPerInputByte = 0;
    limits.elementFloor = limits.elementCap = budget;
    TKitDocument* doc = KitOpenDocument(pdf);
    ASSERT_NE(doc, nullptr);
    std::vector<std::optional<std::vector<TKitStrokeStyle>>> pages;
    EXPECT_TRUE(KitStrokeStyles(doc, pages));
    KitCloseDocument(doc);
    ASSERT_EQ(pages.size(), 2u);
    for (const auto& strokes : pages) {
      if (budget < 3) {
        EXPECT_FALSE(strokes);
        continue;
      }
      ASSERT_TRUE(strokes);
      EXPECT_EQ(*strokes, (std::vector<TKitStrokeStyle>{{1, 1}, {2, 1}, {0, 0}}));
    }
  }
  limits = saved;
}

TEST_F(DriverRoutes, DriverPostScriptHasThePagesGhostscriptCounts) {
  const std::string manual = ManualPage();
  ASSERT_FALSE(manual.empty());
  const std::string stroked = StrokedPages();
  for (const auto& [pdf, out] :
       {std::pair{manual, Path("demo.ps")}, std::pair{stroked, Path("stroked.eps")}}) {
    SCOPED_TRACE(out);
    ASSERT_EQ(Tracemill({"-psmode", "0", pdf, out}), 0) << kvtest::ReadBytes(Path("tracemill.out"));
    EXPECT_EQ(kvtest::ReadBytes(out).compare(0, 4, "%!PS"), 0);
    ASSERT_EQ(Run({"/usr/bin/gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=bbox",
                   "-sOutputFile=/dev/null", out},
                  "gs"),
              0);
    const std::string bbox = kvtest::ReadBytes(Path("gs.err"));  // the bbox device reports on stderr
    int boxes = 0;
    for (size_t at = bbox.find("%%BoundingBox"); at != std::string::npos;
         at = bbox.find("%%BoundingBox", at + 1))
      ++boxes;
    EXPECT_EQ(boxes, PdfPages(pdf));
  }
  EXPECT_TRUE(TempIsEmpty());
}

TEST_F(DriverRoutes, HpglPagesRenderBesideHp2xx) {
  if (!kvtest::ToolExists("hp2xx")) GTEST_SKIP() << "hp2xx is not installed";
  const std::string pdf = StrokedPages();
  ASSERT_EQ(Tracemill({pdf, Path("out.hpgl")}), 0) << kvtest::ReadBytes(Path("tracemill.out"));
  ASSERT_EQ(Tracemill({pdf, Path("out.plt")}), 0);
  const std::string hpgl = kvtest::ReadBytes(Path("out.hpgl"));
  EXPECT_EQ(hpgl, kvtest::ReadBytes(Path("out.plt")));
  EXPECT_EQ(hpgl.compare(0, 3, "IN;"), 0);
  int advances = 0;
  for (size_t at = hpgl.find("PG;"); at != std::string::npos; at = hpgl.find("PG;", at + 1)) ++advances;
  EXPECT_EQ(advances, 2);
  // hp2xx writes the second page beside the first as "name.1.pbm".
  ASSERT_EQ(kvtest::RunTool({"hp2xx", "-q", "-m", "pbm", "-d", "40", "-f", Path("hp.pbm"), Path("out.hpgl")},
                            "/dev/null"),
            0);
  for (int p = 1; p <= 2; ++p) {
    SCOPED_TRACE(p);
    kvtest::TPnm hp, reference;
    ASSERT_TRUE(kvtest::ReadPnm(Path(p == 1 ? "hp.pbm" : "hp.1.pbm"), hp));
    ASSERT_TRUE(RenderWithPdftoppm(pdf, p, 40, Path("ref"), reference));
    // The page lying on its side is turned onto the upright paper.
    if (p == 2) {
      ASSERT_GT(hp.height, hp.width);
      reference = LeftSideDown(reference);
    }
    ExpectSameInk(hp, reference, 3, 0.05);
  }
  EXPECT_TRUE(TempIsEmpty());
}

TEST_F(DriverRoutes, WithoutGhostscriptAndWithOddOutputNames) {
  const std::string pdf = Pdf("two.pdf", kvtest::Pages(2));
  // A PATH without Ghostscript: the Ghostscript routes cannot print.
  struct TCase {
    const char* out;
    const char* message;
  };
  const TCase cases[] = {
      {"o.pcl",
       "Can't install \"Mirtoly PCL Writer\" printer properly, please use Administrator right to run this "
       "application again.\n"},
      {"o.ps",
       "Can't install \"Mirtoly Postscript Writer\" printer properly, please use Administrator right to run "
       "this "
       "application again.\n"},
      {"o.xps", "You haven't installed \"Microsoft XPS Document Writer\" in this system.\n"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.out);
    EXPECT_EQ(Tracemill({pdf, Path(c.out)}, {"PATH=" + Path("run")}), 255);
    EXPECT_EQ(kvtest::ReadBytes(Path("tracemill.out")), c.message);
    EXPECT_FALSE(fs::exists(Path(c.out)));
  }
  // HP-GL/2 needs no Ghostscript, except for its grey copy.
  EXPECT_EQ(Tracemill({pdf, Path("o.plt")}, {"PATH=" + Path("run")}), 0);
  EXPECT_TRUE(fs::exists(Path("o.plt")));
  EXPECT_EQ(Tracemill({"-color", "1", pdf, Path("grey.plt")}, {"PATH=" + Path("run")}), 255);
  EXPECT_NE(kvtest::ReadBytes(Path("tracemill.out")).find("Monochrome output needs Ghostscript"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(Path("grey.plt")));

  // Names that Ghostscript would read as a page template, a pipe to a
  // command or an I/O device, given relative to the working folder: each
  // is written under exactly that name, and nothing else runs or appears.
  fs::create_directories(dir_ / "odd");
  const std::set<std::string> names = {"page%d.pcl", "%03d%s.xps", "-dash.ps", "|touch piped.pcl",
                                       "%pipe%touch piped.xps"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    ASSERT_EQ(Run({"/usr/bin/env", "-C", Path("odd"), KORVANE_TRACEMILL, pdf, name}, "tracemill"), 0)
        << kvtest::ReadBytes(Path("tracemill.out"));
    EXPECT_GT(fs::file_size(dir_ / "odd" / name), 0u);
  }
  std::set<std::string> written;
  for (const auto& e : fs::directory_iterator(dir_ / "odd")) written.insert(e.path().filename().string());
  EXPECT_EQ(written, names);
  EXPECT_TRUE(TempIsEmpty());

  // A path longer than the classic 260 characters is written whole.
  const fs::path deep = dir_ / std::string(200, 'd');
  fs::create_directories(deep);
  const std::string longName = (deep / (std::string(100, 'n') + ".pcl")).string();
  ASSERT_GT(longName.size(), 300u);
  EXPECT_EQ(Tracemill({pdf, longName}), 0);
  EXPECT_TRUE(fs::exists(longName));
  EXPECT_EQ(std::distance(fs::directory_iterator(deep), fs::directory_iterator()), 1);

  // A file the engine cannot open prints nothing and writes no output: a
  // failure (254), as on the page routes.
  kvtest::WriteBytes(Path("bad.pdf"), "not a PDF");
  EXPECT_EQ(Tracemill({Path("bad.pdf"), Path("bad.pcl")}), 254);
  EXPECT_NE(kvtest::ReadBytes(Path("tracemill.out")).find("Open '"), std::string::npos);
  EXPECT_FALSE(fs::exists(Path("bad.pcl")));

  // An output that cannot be written is a failure with its reason.
  for (const char* name : {"missing/o.pcl", "missing/o.hpgl"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Tracemill({pdf, Path(name)}), 255);
    EXPECT_NE(kvtest::ReadBytes(Path("tracemill.out")).find("Can't open \"" + Path(name) + "\" file.\n"),
              std::string::npos);
  }
  EXPECT_TRUE(TempIsEmpty());
}

}  // namespace
}  // namespace kv

#endif  // KORVANE_PRINT_ENGINE
