// The converters of the EMF pages: Windows metafiles (our own record
// writer, read back record by record and by libwmf's wmf2svg) and the PDF
// merged from the pages (checked with qpdf, pdfinfo and pdftoppm).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "converter/kit/emf_wmf.h"
#include "converter/kit/merge_pdf.h"
#include "converter/page_routes.h"
#include "platform/emf/emf_writer.h"
#include "tests/converter/converter_support.h"
#include "tests/image_tools.h"

namespace {

namespace fs = std::filesystem;

// A WMF read back: its header words and its records (function, parameter
// words).
struct TWmfFile {
  std::vector<uint16_t> header;
  std::vector<std::pair<uint16_t, std::vector<uint16_t>>> records;
  bool ok = false;
  int Count(uint16_t function) const {
    int n = 0;
    for (const auto& r : records) n += r.first == function;
    return n;
  }
  const std::vector<uint16_t>* First(uint16_t function) const {
    for (const auto& r : records)
      if (r.first == function) return &r.second;
    return nullptr;
  }
};

TWmfFile ReadWmf(const std::string& path) {
  const std::string bytes = kvtest::ReadBytes(path);
  TWmfFile f;
  if (bytes.size() < 18 || bytes.size() % 2) return f;
  std::vector<uint16_t> w(bytes.size() / 2);
  std::memcpy(w.data(), bytes.data(), bytes.size());
  f.header.assign(w.begin(), w.begin() + 9);
  size_t at = 9;
  while (at + 3 <= w.size()) {
    const uint32_t size = w[at] | uint32_t(w[at + 1]) << 16;
    if (size < 3 || at + size > w.size()) return f;
    f.records.push_back(
        {w[at + 2], std::vector<uint16_t>(w.begin() + long(at) + 3, w.begin() + long(at + size))});
    at += size;
    if (f.records.back().first == 0) break;
  }
  f.ok = at == w.size() && !f.records.empty() && f.records.back().first == 0;
  return f;
}

constexpr uint16_t kEscape = 0x0626, kWindowExt = 0x020C, kPolyPolygon = 0x0538, kPolyline = 0x0325,
                   kCreatePen = 0x02FA, kExtTextOut = 0x0A32, kStretchDib = 0x0F43, kIntersectClip = 0x0416;

// Darkness (0 white .. 1 black) of a picture's inked part sampled on a
// grid of kGrid x kGrid cells: renders at other scales, crops and aspect
// ratios compare.
constexpr int kGrid = 24;
std::vector<double> InkGrid(const kvtest::TPnm& img) {
  auto dark = [&](int x, int y) {
    const uint32_t c = img.At(x, y);
    return 1.0 - ((c >> 16 & 255) * 0.3 + (c >> 8 & 255) * 0.59 + (c & 255) * 0.11) / 255.0;
  };
  int x0 = img.width, y0 = img.height, x1 = -1, y1 = -1;
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x)
      if (dark(x, y) > 0.1) {
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
      }
  std::vector<double> grid(kGrid * kGrid, 0.0), count(kGrid * kGrid, 0.0);
  if (x1 < 0) return grid;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) {
      const int gx = (x - x0) * kGrid / (x1 - x0 + 1), gy = (y - y0) * kGrid / (y1 - y0 + 1);
      grid[gy * kGrid + gx] += dark(x, y);
      count[gy * kGrid + gx] += 1;
    }
  for (int i = 0; i < kGrid * kGrid; ++i) grid[i] /= std::max(count[i], 1.0);
  return grid;
}
double InkDifference(const kvtest::TPnm& a, const kvtest::TPnm& b) {
  const std::vector<double> ga = InkGrid(a), gb = InkGrid(b);
  double sum = 0;
  for (int i = 0; i < kGrid * kGrid; ++i) sum += std::fabs(ga[i] - gb[i]);
  return sum / (kGrid * kGrid);
}

class PagesOfMetafiles : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("tracemill-wmfpdf-" + std::to_string(::getpid()) + "-" +
                                        testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "run");
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  int Run(const std::vector<std::string>& args, const std::string& name) {
    kvtest::TChild c = kvtest::Start(args, Path(name), {"XDG_RUNTIME_DIR=" + Path("run")});
    return c.Wait();
  }
  std::vector<std::string> Files(const std::string& ext) const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_))
      if (e.path().extension() == ext) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  // A picture of width x height reference pixels (MM_TEXT): a blue
  // rectangle filling it, a red line and a word, optionally clipped to a
  // triangle and with a 2 x 2 image.
  std::string Emf(const std::string& name, int width, int height, bool extras = false) {
    kv::TEmfWriter w(int32_t(width * 2540.0 / 96), int32_t(height * 2540.0 / 96));
    if (extras) {
      const kv::TDcPoint tri[3] = {{width, 0}, {width, height}, {0, height}};
      w.BeginPath();
      w.MoveTo(0, height);
      w.PolylineTo(tri, 3);
      w.CloseFigure();
      w.EndPath();
      w.SelectClipPath(kv::kRgnAnd);
    }
    w.SetPen(kv::TDcPen{0, 0, true});
    w.SetBrush(kv::TDcBrush{kv::TDcBrush::Solid, 0xFF0000});
    w.FillRect(0, 0, width, height);
    kv::TEmfGeometricPen pen;
    pen.color = 0x0000FF;
    pen.width = 4;
    w.SetGeometricPen(pen);
    const kv::TDcPoint line[2] = {{width / 4, height / 4}, {width / 2, height / 2}};
    w.Polyline(line, 2);
    kv::TEmfFont font;
    font.height = -20;
    font.face = u"DejaVu Sans";
    w.SelectFont(font);
    const int32_t dx[2] = {11, 12};
    w.ExtTextOutW(width / 8, height / 2, u"H\u00e9", dx);
    if (extras) {
      const uint8_t rgb[12] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
      w.StretchDiBits(0, 0, width / 2, height / 2, rgb, 2, 2);
    }
    const std::string path = Path(name);
    EXPECT_EQ(w.Save(path), 0);
    return path;
  }

  // One EMF merged into a PDF and its page rendered at 72 dpi; false when
  // either step fails or pdftoppm complains.
  bool MergedPage(const std::string& emf, kvtest::TPnm& img) {
    testing::internal::CaptureStdout();
    const int merged = kv::MergeEmfToPdf({emf}, Path("m.pdf"));
    testing::internal::GetCapturedStdout();
    return merged == 0 && Run({"/usr/bin/pdftoppm", "-r", "72", Path("m.pdf"), Path("m")}, "pdftoppm") == 0 &&
           kvtest::ReadBytes(Path("pdftoppm.err")).empty() && kvtest::ReadPnm(Path("m-1.ppm"), img);
  }

  // The words after a label of pdfinfo's output, single-spaced.
  static std::string Field(const std::string& text, const std::string& label) {
    const size_t at = text.find(label);
    if (at == std::string::npos) return {};
    std::istringstream line(text.substr(at + label.size(), text.find('\n', at) - at - label.size()));
    std::string word, out;
    while (line >> word) out += (out.empty() ? "" : " ") + word;
    return out;
  }

  fs::path dir_;
};

TEST_F(PagesOfMetafiles, HeadersThatAreNoEnhancedMetafileGiveZero) {
  const std::string good = kvtest::ReadBytes(Emf("good.emf", 200, 100));
  auto patched = [&](size_t at, uint32_t value) {
    std::string b = good;
    std::memcpy(b.data() + at, &value, 4);
    return b;
  };
  struct TCase {
    const char* name;
    std::string bytes;  // empty: the file is not made
  };
  const std::vector<TCase> cases = {
      {"type", patched(0, 2)},
      {"signature", patched(40, 0x464D4521)},
      {"short", good.substr(0, 100)},
      {"missing", ""},
  };
  for (const TCase& c : cases) {
    const std::string emf = Path(std::string(c.name) + ".emf"), wmf = Path(std::string(c.name) + ".wmf");
    if (!c.bytes.empty()) kvtest::WriteBytes(emf, c.bytes);
    EXPECT_EQ(kv::ConvertEmfToWmf(emf, wmf), 0) << c.name;
    EXPECT_EQ(kv::ConvertEmfToWmfFallback(emf, wmf), 0) << c.name;
    EXPECT_FALSE(kvtest::Exists(wmf)) << c.name;
  }
  for (auto [emf, wmf] :
       {std::pair{std::string(), Path("x.wmf")}, std::pair{Path("good.emf"), std::string()}}) {
    EXPECT_EQ(kv::ConvertEmfToWmf(emf, wmf), 0);
    EXPECT_EQ(kv::ConvertEmfToWmfFallback(emf, wmf), 0);
  }
  EXPECT_EQ(kv::ConvertEmfToWmf(Path("good.emf"), Path("good.wmf")), 1);
  EXPECT_TRUE(ReadWmf(Path("good.wmf")).ok);
}

// The records of a page: shapes, pen, text in the font's code page with
// its advances, the clip as its bounding rectangle, the image; the EMF
// itself in the comment records; the window holding the page.
TEST_F(PagesOfMetafiles, TheWmfHoldsThePageAndTheEmfRidesAlong) {
  const std::string emf = Emf("page.emf", 200, 100, true);
  ASSERT_EQ(kv::ConvertEmfToWmf(emf, Path("page.wmf")), 1);
  const TWmfFile f = ReadWmf(Path("page.wmf"));
  ASSERT_TRUE(f.ok);
  EXPECT_EQ(f.header[0], 1);
  EXPECT_EQ(f.header[1], 9);
  EXPECT_EQ(f.header[2], 0x0300);
  EXPECT_EQ(f.header[3] | uint32_t(f.header[4]) << 16, fs::file_size(Path("page.wmf")) / 2);

  // The embedded EMF, piece by piece, is the EMF's bytes.
  std::string embedded;
  for (const auto& [function, p] : f.records) {
    if (function != kEscape || p[0] != 0x000F) continue;
    const auto* b = reinterpret_cast<const char*>(p.data());
    uint32_t id, current;
    std::memcpy(&id, b + 4, 4);
    std::memcpy(&current, b + 4 + 22, 4);
    EXPECT_EQ(id, 0x43464D57u);
    embedded.append(b + 4 + 34, current);
  }
  EXPECT_EQ(embedded, kvtest::ReadBytes(emf));

  // 200 x 100 pixels are 1250 x 625 device units of 600 dpi.
  const auto* ext = f.First(kWindowExt);
  ASSERT_NE(ext, nullptr);
  EXPECT_EQ((*ext)[0], 625);
  EXPECT_EQ((*ext)[1], 1250);
  EXPECT_EQ(f.Count(kPolyPolygon), 1);
  EXPECT_EQ(f.Count(kPolyline), 1);
  EXPECT_EQ(f.Count(kStretchDib), 1);
  std::vector<uint16_t> penWidths;  // of the pens that draw
  for (const auto& [function, p] : f.records)
    if (function == kCreatePen && p[0] != 5) penWidths.push_back(p[1]);
  EXPECT_EQ(penWidths, std::vector<uint16_t>{25});  // 4 pixels
  const auto* clip = f.First(kIntersectClip);
  ASSERT_NE(clip, nullptr);  // bottom, right, top, left
  EXPECT_NEAR((*clip)[0], 625, 1);
  EXPECT_NEAR((*clip)[1], 1250, 1);
  EXPECT_EQ((*clip)[2], 0);
  EXPECT_EQ((*clip)[3], 0);
  const auto* text = f.First(kExtTextOut);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ((*text)[2], 2);  // two bytes of code page 1252
  EXPECT_EQ((*text)[4], 0xE948);
  EXPECT_EQ((*text)[5], 69);  // 11 pixels
  EXPECT_EQ((*text)[6], 75);
}

TEST_F(PagesOfMetafiles, TheFallbackUsesReferencePixelsWithoutTheEmf) {
  ASSERT_EQ(kv::ConvertEmfToWmfFallback(Emf("page.emf", 200, 100), Path("page.wmf")), 1);
  const TWmfFile f = ReadWmf(Path("page.wmf"));
  ASSERT_TRUE(f.ok);
  EXPECT_EQ(f.Count(kEscape), 0);
  const auto* ext = f.First(kWindowExt);
  ASSERT_NE(ext, nullptr);
  EXPECT_EQ((*ext)[0], 100);
  EXPECT_EQ((*ext)[1], 200);
}

// A page whose metafile cannot be converted (no size anywhere) keeps its
// EMF; one that converts loses it.
TEST_F(PagesOfMetafiles, APageWithoutWmfKeepsItsEmf) {
  std::string bytes = kvtest::ReadBytes(Emf("bad001.emf", 200, 100));
  const kv::TEmfRectL none{0, 0, -1, -1};
  std::memcpy(bytes.data() + 8, &none, 16);   // bounds
  std::memcpy(bytes.data() + 24, &none, 16);  // frame
  kvtest::WriteBytes(Path("bad001.emf"), bytes);
  EXPECT_FALSE(kv::WmfPageFromEmf(Path("bad001.emf")));
  EXPECT_TRUE(kvtest::Exists(Path("bad001.emf")));
  EXPECT_FALSE(kvtest::Exists(Path("bad001.wmf")));
  Emf("good001.emf", 200, 100);
  EXPECT_TRUE(kv::WmfPageFromEmf(Path("good001.emf")));
  EXPECT_FALSE(kvtest::Exists(Path("good001.emf")));
  EXPECT_TRUE(kvtest::Exists(Path("good001.wmf")));
}

TEST(FitRectKeepRatio, CentresThePictureInIntegerArithmetic) {
  struct TCase {
    int W, H, w, h;
    kv::TPageRect want;
  };
  const TCase cases[] = {
      {842, 595, 1000, 500, {0, 87, 842, 421}},  // wider: full width, centred vertically
      {595, 842, 100, 400, {192, 0, 210, 842}},  // higher: full height, centred horizontally
      {595, 842, 100, 100, {0, 123, 595, 595}},  // a square on a portrait page
      {842, 595, 1684, 1190, {0, 0, 842, 595}},  // the page's own ratio
  };
  for (const TCase& c : cases) {
    const kv::TPageRect r = kv::FitRectKeepRatio(c.W, c.H, c.w, c.h);
    EXPECT_EQ(std::vector<int>({r.left, r.top, r.width, r.height}),
              std::vector<int>({c.want.left, c.want.top, c.want.width, c.want.height}))
        << c.w << " x " << c.h;
  }
}

TEST_F(PagesOfMetafiles, LayoutTurnsThePageToThePicture) {
  kv::TPageRect page, fitted;
  ASSERT_TRUE(kv::LayoutEmfPage(Emf("wide.emf", 400, 200), page, fitted));
  EXPECT_EQ(page.width, 842);
  EXPECT_EQ(page.height, 595);
  EXPECT_EQ(fitted.top, (595 - fitted.height) / 2);
  ASSERT_TRUE(kv::LayoutEmfPage(Emf("square.emf", 300, 300), page, fitted));
  EXPECT_EQ(page.width, 595);
  EXPECT_EQ(page.height, 842);
  // Without a frame the bounds (reference pixels) give the size.
  std::string bytes = kvtest::ReadBytes(Path("wide.emf"));
  const kv::TEmfRectL none{0, 0, -1, -1};
  std::memcpy(bytes.data() + 24, &none, 16);
  kvtest::WriteBytes(Path("bounds.emf"), bytes);
  ASSERT_TRUE(kv::LayoutEmfPage(Path("bounds.emf"), page, fitted));
  EXPECT_EQ(page.width, 842);
  EXPECT_FALSE(kv::LayoutEmfPage(Path("missing.emf"), page, fitted));
}

TEST_F(PagesOfMetafiles, MergeSkipsPagesWithoutSizeAndFailsWithoutPages) {
  std::string bytes = kvtest::ReadBytes(Emf("wide.emf", 400, 200));
  const kv::TEmfRectL none{0, 0, -1, -1};
  std::memcpy(bytes.data() + 8, &none, 16);
  std::memcpy(bytes.data() + 24, &none, 16);
  kvtest::WriteBytes(Path("nosize.emf"), bytes);
  Emf("square.emf", 300, 300);

  EXPECT_EQ(kv::MergeEmfToPdf({}, Path("empty.pdf")), -1);
  testing::internal::CaptureStdout();
  EXPECT_EQ(kv::MergeEmfToPdf({Path("wide.emf"), Path("nosize.emf"), Path("square.emf")}, Path("m.pdf")), 0);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out,
            "Merging 1 page...\n"
            "Can't open the EMF/WMF file or can't read the paper size from EMF/WMF file properly.\n"
            "Merging 3 page...\n");
  ASSERT_EQ(Run({"/usr/bin/qpdf", "--check", Path("m.pdf")}, "qpdf"), 0);
  ASSERT_EQ(Run({"/usr/bin/pdfinfo", "-box", "-f", "1", "-l", "2", Path("m.pdf")}, "pdfinfo"), 0);
  const std::string info = kvtest::ReadBytes(Path("pdfinfo.out"));
  EXPECT_EQ(Field(info, "Pages:"), "2");
  EXPECT_EQ(Field(info, "Page    1 MediaBox:"), "0.00 0.00 842.00 595.00");
  EXPECT_EQ(Field(info, "Page    2 MediaBox:"), "0.00 0.00 595.00 842.00");

  // Every page failing: -1 and no file; a folder that does not exist: 1.
  testing::internal::CaptureStdout();
  EXPECT_EQ(kv::MergeEmfToPdf({Path("nosize.emf"), Path("missing.emf")}, Path("none.pdf")), -1);
  testing::internal::GetCapturedStdout();
  EXPECT_FALSE(kvtest::Exists(Path("none.pdf")));
  EXPECT_EQ(kv::MergeEmfToPdf({Path("wide.emf")}, Path("no/such/folder.pdf")), 1);
  EXPECT_TRUE(Files(".pdf").size() == 1 && Files(".part").empty());
}

// A landscape page drawn: the picture (blue) centred vertically, white
// bands above and below.
TEST_F(PagesOfMetafiles, TheMergedLandscapePageHasWhiteBands) {
  kvtest::TPnm img;
  ASSERT_TRUE(MergedPage(Emf("wide.emf", 400, 100), img));
  ASSERT_EQ(img.width, 842);
  ASSERT_EQ(img.height, 595);
  // 400 x 100 fitted into 842 x 595: 842 x 210 from row 192.
  for (int x : {5, 421, 836}) {
    EXPECT_EQ(img.At(x, 185), 0xFFFFFFu) << x;
    EXPECT_EQ(img.At(x, 195), 0x0000FFu) << x;
    EXPECT_EQ(img.At(x, 398), 0x0000FFu) << x;
    EXPECT_EQ(img.At(x, 408), 0xFFFFFFu) << x;
  }
}

// Real documents through tracemill: cups-filters' sample pages and a man
// page set by groff. Every WMF page is read by wmf2svg; its drawing looks
// like the PDF page's drawing and its texts hold the page's words; the page
// EMFs are gone. (wmf2svg sizes the glyphs of a WMF without placeable
// header by a measure of its own, so texts are compared as words and the
// drawings without them.)
TEST_F(PagesOfMetafiles, WmfPagesOfRealDocumentsReadLikeThePdf) {
  if (!kvtest::ToolExists("wmf2svg") || !kvtest::ToolExists("rsvg-convert"))
    GTEST_SKIP() << "libwmf-bin or librsvg2-bin is not installed";
  std::string man = ".TH DEMO 1\n.SH NAME\ndemo \\- a page to convert\n.SH DESCRIPTION\n";
  for (int i = 0; i < 60; ++i)
    man += ".TP\n.B \\-\\-option" + std::to_string(i) + "\nexplains option " + std::to_string(i) + ".\n";
  kvtest::WriteBytes(Path("demo.1"), man);
  ASSERT_EQ(Run({"/usr/bin/groff", "-man", "-Tps", Path("demo.1")}, "groff"), 0);
  ASSERT_EQ(Run({"/usr/bin/ps2pdf", Path("groff.out"), Path("demo.pdf")}, "ps2pdf"), 0);
  std::vector<std::string> inputs = {Path("demo.pdf")};
  const fs::path cups = "/usr/share/cups/data";
  if (fs::is_directory(cups))
    for (const auto& e : fs::directory_iterator(cups))
      if (e.path().extension() == ".pdf") inputs.push_back(e.path().string());
  int n = 0;
  for (const std::string& input : inputs) {
    const std::string name = "d" + std::to_string(n++);
    const int pages = Run({KORVANE_TRACEMILL, input, Path(name + ".wmf")}, "tracemill");
    ASSERT_GE(pages, 1) << input;
    EXPECT_TRUE(Files(".emf").empty()) << input;
    for (int p = 1; p <= pages; ++p) {
      char page[64];
      std::snprintf(page, sizeof page, "%s%03d", name.c_str(), p);
      const std::string wmf = Path(std::string(page) + ".wmf"), where = input + " page " + std::to_string(p);
      ASSERT_TRUE(kvtest::Exists(wmf)) << where;
      // The PDF page's drawing without its texts, and its words.
      const std::string first = "-dFirstPage=" + std::to_string(p), last = "-dLastPage=" + std::to_string(p);
      ASSERT_EQ(Run({"/usr/bin/gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dFILTERTEXT",
                     "-sDEVICE=ppmraw", "-r150", first, last, "-sOutputFile=" + Path("ref.ppm"), input},
                    "gs"),
                0);
      kvtest::TPnm want;
      ASSERT_TRUE(kvtest::ReadPnm(Path("ref.ppm"), want));
      ASSERT_EQ(Run({"/usr/bin/pdftotext", "-f", std::to_string(p), "-l", std::to_string(p), input,
                     Path("words.txt")},
                    "pdftotext"),
                0);
      std::istringstream words(kvtest::ReadBytes(Path("words.txt")));

      if (Run({"/usr/bin/wmf2svg", "-o", Path("page.svg"), wmf}, "wmf2svg") != 0) {
        // wmf2svg refuses a picture without anything drawn.
        EXPECT_EQ(InkGrid(want), std::vector<double>(kGrid * kGrid, 0.0)) << where;
        continue;
      }
      // The texts as one string; the SVG without them, and with
      // "fill:none" for its polylines (wmf2svg leaves it out).
      const std::string svg = kvtest::ReadBytes(Path("page.svg"));
      std::string drawing, text;
      for (size_t at = 0;;) {
        const size_t open = svg.find("<text", at);
        drawing += svg.substr(at, open == std::string::npos ? std::string::npos : open - at);
        if (open == std::string::npos) break;
        const size_t end = svg.find("</text>", open);
        ASSERT_NE(end, std::string::npos);
        const size_t body = svg.rfind('>', end) + 1;
        for (char c : svg.substr(body, end - body))
          if (!std::isspace(static_cast<unsigned char>(c))) text += c;
        at = end + 7;
      }
      for (const auto& [entity, c] :
           {std::pair{"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}})
        for (size_t at; (at = text.find(entity)) != std::string::npos;)
          text.replace(at, std::strlen(entity), c);
      for (size_t at = 0; (at = drawing.find("<polyline ", at)) != std::string::npos; at += 10)
        drawing.insert(at + 10, "fill=\"none\" ");
      kvtest::WriteBytes(Path("drawing.svg"), drawing);
      std::string word;
      while (words >> word) {
        bool ascii = true;
        for (char c : word) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
        if (ascii) {
          EXPECT_NE(text.find(word), std::string::npos) << where << ": " << word;
        }
      }
      ASSERT_EQ(Run({"/usr/bin/rsvg-convert", "-b", "white", "-w", "1000", "-o", Path("wmf.png"),
                     Path("drawing.svg")},
                    "rsvg"),
                0);
      kvtest::TPnm got;
      ASSERT_TRUE(kvtest::ReadImageWithNetpbm(Path("wmf.png"), Path("wmf.pnm"), got));
      EXPECT_LT(InkDifference(got, want), 0.05) << where;
    }
  }
}

// "tracemill in.pdf out.pdf": a valid PDF of A4 pages turned to the
// pictures, drawn like the input; the page EMFs are gone. An input without
// pages gives -1 and no file.
TEST_F(PagesOfMetafiles, TracemillMergesThePagesIntoAPdf) {
  std::vector<kvtest::TPdfPage> pages = kvtest::Pages(2);
  pages[0].width = 800;
  pages[0].height = 400;
  pages[1].width = 500;
  pages[1].height = 500;
  kvtest::WriteBytes(Path("in.pdf"), kvtest::MakePdf(pages));
  ASSERT_EQ(Run({KORVANE_TRACEMILL, Path("in.pdf"), Path("out.pdf")}, "tracemill"), 0);
  EXPECT_EQ(kvtest::ReadBytes(Path("tracemill.out")),
            "Processing 1 page...\nProcessing 2 page...\nMerging 1 page...\nMerging 2 page...\n");
  EXPECT_TRUE(Files(".emf").empty());
  ASSERT_EQ(Run({"/usr/bin/qpdf", "--check", Path("out.pdf")}, "qpdf"), 0);
  ASSERT_EQ(Run({"/usr/bin/pdfinfo", "-box", "-f", "1", "-l", "2", Path("out.pdf")}, "pdfinfo"), 0);
  const std::string info = kvtest::ReadBytes(Path("pdfinfo.out"));
  EXPECT_EQ(Field(info, "Page    1 MediaBox:"), "0.00 0.00 842.00 595.00");
  EXPECT_EQ(Field(info, "Page    2 MediaBox:"), "0.00 0.00 595.00 842.00");

  // A stencil mask paints the fill colour where it marks, nothing elsewhere.
  std::vector<kvtest::TPdfPage> stencil = kvtest::Pages(1);
  stencil[0].content =
      "0 0 1 rg 50 50 300 300 re f q 200 0 0 200 100 100 cm 1 0 0 rg "
      "BI /IM true /W 8 /H 8 /BPC 1 /F /AHx ID 0F0F0F0F0F0F0F0F> EI Q";
  kvtest::WriteBytes(Path("stencil.pdf"), kvtest::MakePdf(stencil));
  std::vector<std::string> inputs = {Path("in.pdf"), Path("stencil.pdf")};
  if (fs::exists("/usr/share/cups/data/default-testpage.pdf"))
    inputs.push_back("/usr/share/cups/data/default-testpage.pdf");
  for (const std::string& input : inputs) {
    ASSERT_EQ(Run({KORVANE_TRACEMILL, input, Path("merged.pdf")}, "tracemill"), 0) << input;
    ASSERT_EQ(Run({"/usr/bin/qpdf", "--check", Path("merged.pdf")}, "qpdf"), 0) << input;
    ASSERT_EQ(
        Run({"/usr/bin/pdftoppm", "-r", "100", "-singlefile", "-f", "1", Path("merged.pdf"), Path("got")},
            "pdftoppm"),
        0);
    EXPECT_EQ(kvtest::ReadBytes(Path("pdftoppm.err")), "") << input;
    ASSERT_EQ(Run({"/usr/bin/pdftoppm", "-r", "100", "-singlefile", "-f", "1", input, Path("want")}, "ref"),
              0);
    kvtest::TPnm got, want;
    ASSERT_TRUE(kvtest::ReadPnm(Path("got.ppm"), got));
    ASSERT_TRUE(kvtest::ReadPnm(Path("want.ppm"), want));
    EXPECT_LT(InkDifference(got, want), 0.03) << input;
  }

  kvtest::WriteBytes(Path("none.pdf"), "%PDF-1.4 this is no document");
  EXPECT_EQ(Run({KORVANE_TRACEMILL, Path("none.pdf"), Path("none-out.pdf")}, "tracemill"), 255);
  EXPECT_FALSE(kvtest::Exists(Path("none-out.pdf")));
}

// A BITBLT without source that copies the brush (PATCOPY) fills its
// rectangle on both routes.
TEST_F(PagesOfMetafiles, ABrushBlitFillsItsRectangle) {
  std::string emf;
  auto put = [&](const auto& v) { emf.append(reinterpret_cast<const char*>(&v), sizeof v); };
  kv::TEmrHeader h;
  h.emr = {kv::emrHeader, kv::kEmfHeaderExt2Size};
  h.bounds = {0, 0, 399, 99};
  h.frame = {0, 0, 10583, 2646};  // 400 x 100 pixels at 96 dpi
  h.handles = 2;
  h.device = {1920, 1080};
  h.millimeters = {508, 286};
  put(h);
  put(kv::TEmrHeaderExt1{});
  put(kv::TEmrHeaderExt2{{508000, 285750}});
  kv::TEmrCreateBrushIndirect brush;
  brush.emr = {kv::emrCreateBrushIndirect, sizeof brush};
  brush.handle = 1;
  brush.brush.color = 0x00FF00;
  put(brush);
  put(kv::TEmr1{{kv::emrSelectObject, sizeof(kv::TEmr1)}, 1});
  kv::TEmrBitBlt blt;
  blt.emr = {kv::emrBitBlt, sizeof blt};
  blt.xDest = 0, blt.yDest = 0, blt.cxDest = 400, blt.cyDest = 100;
  blt.rop = 0x00F00021;  // PATCOPY
  put(blt);
  put(kv::TEmrEof{{kv::emrEof, 20}});
  const uint32_t last = 20;
  put(last);
  kv::TEmrHeader& head = *reinterpret_cast<kv::TEmrHeader*>(emf.data());
  head.bytes = uint32_t(emf.size());
  head.records = 5;
  kvtest::WriteBytes(Path("blt.emf"), emf);

  ASSERT_EQ(kv::ConvertEmfToWmf(Path("blt.emf"), Path("blt.wmf")), 1);
  EXPECT_EQ(ReadWmf(Path("blt.wmf")).Count(kPolyPolygon), 1);
  kvtest::TPnm img;
  ASSERT_TRUE(MergedPage(Path("blt.emf"), img));
  EXPECT_EQ(img.At(421, 297), 0x00FF00u);
}

// Texts go into the font's code page; a font of the default character set
// takes the first one that holds the whole text, with an advance on the
// first byte of each character.
TEST_F(PagesOfMetafiles, TextsTakeACodePageThatHoldsThem) {
  struct TCase {
    std::u16string text;
    uint8_t charset;
    std::string bytes;
    std::vector<int16_t> dx;  // 6.25 device units per pixel
  };
  const std::vector<TCase> cases = {
      {u"H\u00e9", 1, "H\xE9", {63, 63}},
      {u"\u041C\u0438\u0440", 204, "\xCC\xE8\xF0", {63, 63, 63}},
      {u"\u65E5\u672C", 128, "\x93\xFA\x96\x7B", {63, 0, 63, 0}},
      {u"\u263A", 1, "?", {63}},  // no code page of a character set has it
  };
  for (const TCase& c : cases) {
    kv::TEmfWriter w(5292, 2646);
    kv::TEmfFont font;
    font.height = -20;
    font.face = u"DejaVu Sans";
    w.SelectFont(font);
    const std::vector<int32_t> dx(c.text.size(), 10);
    w.ExtTextOutW(10, 50, c.text, dx.data());
    ASSERT_EQ(w.Save(Path("t.emf")), 0);
    ASSERT_EQ(kv::ConvertEmfToWmf(Path("t.emf"), Path("t.wmf")), 1);
    const TWmfFile f = ReadWmf(Path("t.wmf"));
    const auto* createFont = f.First(0x02FB);
    const auto* text = f.First(kExtTextOut);
    ASSERT_TRUE(createFont && text);
    EXPECT_EQ((*createFont)[6] >> 8, c.charset) << c.bytes;
    const size_t n = (*text)[2];
    ASSERT_EQ(n, c.bytes.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(text->data() + 4), n), c.bytes);
    const size_t dxAt = 4 + (n + 1) / 2;
    std::vector<int16_t> gotDx;
    for (size_t i = 0; i < n; ++i) gotDx.push_back(int16_t((*text)[dxAt + i]));
    EXPECT_EQ(gotDx, c.dx) << c.bytes;
  }
}

// Brushes with a pattern fill with it on the merged PDF: a monochrome
// checkerboard in the text and background colours averages to their mix,
// not to a plain colour.
TEST_F(PagesOfMetafiles, PatternBrushesFillWithTheirPattern) {
  kv::TEmfWriter w(10583, 10583);  // 400 x 400 pixels
  w.SetTextColor(0x0000FF);        // red
  w.SetBkColor(0xFFFFFF);
  kv::TDcBrush brush;
  brush.style = kv::TDcBrush::Pattern;
  brush.pattern = {0xF0, 0xF0, 0xF0, 0xF0, 0x0F, 0x0F, 0x0F, 0x0F};
  w.SetBrush(brush);
  w.FillRect(0, 0, 400, 400);
  ASSERT_EQ(w.Save(Path("pattern.emf")), 0);
  kvtest::TPnm img;
  ASSERT_TRUE(MergedPage(Path("pattern.emf"), img));
  int red = 0, white = 0;
  for (int y = 200; y < 300; ++y)
    for (int x = 200; x < 300; ++x) {
      red += img.At(x, y) == 0xFF0000u;
      white += img.At(x, y) == 0xFFFFFFu;
    }
  EXPECT_GT(red, 2000);
  EXPECT_GT(white, 2000);
}

}  // namespace
