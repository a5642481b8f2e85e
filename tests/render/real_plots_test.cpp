// Real plot files with arcs, wedges, wide lines and line attributes
// (hp2xx's test plots). Each is rendered at 75 dpi (small ones at 300) and
// written as a PNG under <build>/plots for a reviewer, and compared with
// hp2xx's render, both fitted to their ink, except ci.hp, whose PW changes
// between circles hp2xx applies differently. hp2xx is not a trustworthy
// peer for HP-GL/2 fills: the fill and wedge plots are authored tests of
// their own (FilledAreas in arcs_fill_test.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "peer_fit.h"

namespace kv {
namespace {

using namespace test;

// Renders plot files with the program's own form and compares the pictures with those of hp2xx or
// Ghostscript. The hp2xx cases fit the render to the peer's bitmap and measure, in both
// directions, how much ink has ink of the other near it. The Ghostscript cases print one
// PostScript page both as a raster plot and as a reference picture, then look for the best of
// eight placements. Both exchange files with the external programs through a temporary directory,
// whose files are removed before the directory itself, and leave PNGs in the build tree's plots
// folder.
const std::string kPlots = "/usr/share/doc/hp2xx/hp-tests/";

// The defaulted members come last, so a case may stop after coverage, but one that gives init must
// spell out dpi too, as arcs.hp does. Coverage is not read when peer is false.
struct TPlotCase {
  const char* file;
  bool peer;        // compare with hp2xx
  double coverage;  // least share of ink of each render near ink of the other
  const char* dpi = "75";
  const char* init = nullptr;  // in place of the file's first "IN;" (for both renderers)
};

// Binary mode matters because raster plots pass through here too. A file that can't be opened
// gives an empty string, not an error.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void SaveBits(const TBitImage& img, const std::string& path) {
  auto dc = CreateImageDeviceContext(img.w, img.h);
  for (int y = 0; y < img.h; ++y)
    for (int x = 0; x < img.w; ++x)
      if (img.at(x, y)) dc->SetPixel(x, y, 0);
  SaveImageDeviceContext(*dc, path);
}

// Failure messages name the plot file.
void PrintTo(const TPlotCase& c, std::ostream* os) { *os << c.file; }

class RealPlots : public ::testing::TestWithParam<TPlotCase> {};

TEST_P(RealPlots, RenderAndCompare) {
  const TPlotCase& c = GetParam();
  const std::string src = kPlots + c.file;
  ASSERT_EQ(access(src.c_str(), R_OK), 0) << "hp2xx's test plots are missing: run scripts/install-deps";
  const std::string outDir = std::string(KORVANE_BINARY_DIR) + "/plots";
  std::filesystem::create_directories(outDir);
  // mkdtemp writes the unique name over the X's, so this must be a writable array, not a pointer
  // to a literal.
  char dir[] = "/tmp/kv-plots-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string pbm = std::string(dir) + "/peer.pbm";
  std::string text = ReadAll(src);
  std::string input = src;
  if (c.init) {
    // Only the first match is replaced; for arcs.hp it becomes "IN;IP0,0,10000,10000;". The edited
    // text feeds our interpreter directly and hp2xx through a copy on disk, so both see the same
    // commands.
    const std::size_t at = text.find("IN;");
    if (at != std::string::npos) text.replace(at, 3, c.init);
    input = std::string(dir) + "/plot.hp";
    // The unnamed stream closes at the end of this statement, so the file is complete before hp2xx
    // opens it.
    std::ofstream(input, std::ios::binary) << text;
  }
  ASSERT_EQ(RunProgram({"hp2xx", "-q", "-m", "pbm", "-t", "-d", c.dpi, "-f", pbm, input}), 0);
  // Without init, input names the installed plot itself, which must stay.
  if (c.init) std::remove(input.c_str());
  TBitImage peer;
  ASSERT_TRUE(ReadPbm(pbm, peer));
  std::remove(pbm.c_str());
  rmdir(dir);

  TRenderFixture f;
  f.settings.LineEndShape = 1;  // line attributes as the file gives them
  f.Load("", peer.w, peer.h, {0, 0, 1, 1});
  TMemorySource s(text);
  InterpretDrawing(*f.drawing, s);
  ASSERT_TRUE(RenderFittedToPeer(f, peer));
  const TBitImage ours = InkBits(f);
  const std::string stem = outDir + "/" + std::filesystem::path(c.file).stem().string();
  SaveImageDeviceContext(*f.dc, stem + "_ours.png");
  SaveBits(peer, stem + "_hp2xx.png");
  // Stands before the early return, so a plot without a peer comparison must still draw something.
  EXPECT_GT(f.InkCount(), 0);
  if (!c.peer) return;
  // Both directions are needed: a render missing half the plot could still lie wholly on the
  // peer's ink, and only the other share would drop.
  const double a = Covered(ours, peer, 2), b = Covered(peer, ours, 2);
  RecordProperty("ours_covered", std::to_string(a));
  RecordProperty("peer_covered", std::to_string(b));
  EXPECT_GT(a, c.coverage) << c.file;
  EXPECT_GT(b, c.coverage) << c.file;
}

INSTANTIATE_TEST_SUITE_P(Hp2xx, RealPlots,
                         ::testing::Values(TPlotCase{"arcs.hp", true, 0.95, "75", "IN;IP0,0,10000,10000;"},
                                           TPlotCase{"ci.hp", false, 0, "300"},
                                           TPlotCase{"ew.hpg", true, 0.95}, TPlotCase{"la.hp", true, 0.95},
                                           TPlotCase{"miter.hp", true, 0.95, "300"},
                                           TPlotCase{"thick.hp", true, 0.95},
                                           TPlotCase{"pw.hpg", true, 0.95}),
                         [](const auto& info) {
                           // GoogleTest allows only letters, digits and underscores in these
                           // names, so "arcs.hp" becomes "arcs_hp".
                           std::string n = info.param.file;
                           for (char& ch : n)
                             if (ch == '.') ch = '_';
                           return n;
                         });

// ---- raster plots beside Ghostscript ---------------------------------------------

// A colour page and a black one for Ghostscript's plotter and printer
// drivers: solid rectangles on whole pixels, an inch clear of the edges.
constexpr const char* kRasterColourPage = R"(%!PS
<< /PageSize [288 216] >> setpagedevice
0 0 .setfilladjust2 72 72 translate
0 0 1 setrgbcolor 0 0 60 40 rectfill
1 0 0 setrgbcolor 70 10 40 60 rectfill
0 0.5 0 setrgbcolor 20 50 30 20 rectfill
0 0 0 setrgbcolor 120 0 20 70 rectfill
showpage
)";
// Twelve bars 3 points wide, growing from 2 to 68 points in height, under a checkerboard of
// 8-point squares. The rising bars make the page lopsided, so a mirrored or turned placement
// doesn't match by symmetry.
constexpr const char* kRasterBlackPage = R"(%!PS
<< /PageSize [216 288] >> setpagedevice
0 0 .setfilladjust2 72 72 translate
0 setgray
0 6 66 { /i exch def i 0 3 i 2 add rectfill } for
0 8 64 { /x exch def 100 8 140 { /y exch def x 8 idiv y 8 idiv add 2 mod 0 eq { x y 8 8 rectfill } if } for } for
showpage
)";

struct TColourImage {
  int w = 0, h = 0;
  std::vector<uint32_t> px;  // 0x00BBGGRR
  uint32_t at(int x, int y) const { return px[std::size_t(y) * w + x]; }
};

bool ReadPpm(const std::string& path, TColourImage& img) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int maxval = 0;
  in >> magic;
  // Comment lines may follow the magic number.
  while (in >> std::ws && in.peek() == '#') in.ignore(1 << 20, '\n');
  in >> img.w >> img.h >> maxval;
  // Exactly one whitespace byte ends the header. Skipping more could swallow samples, since a
  // value such as 0x20 looks like a space.
  in.get();
  // A header that fails to parse leaves a size or maxval of 0 and is refused here, before anything
  // is allocated from the sizes.
  if (magic != "P6" || maxval != 255 || img.w <= 0 || img.h <= 0 || img.w > 10000 || img.h > 10000)
    return false;
  std::vector<uint8_t> rgb(std::size_t(img.w) * img.h * 3);
  if (!in.read(reinterpret_cast<char*>(rgb.data()), std::streamsize(rgb.size()))) return false;
  img.px.resize(std::size_t(img.w) * img.h);
  for (std::size_t i = 0; i < img.px.size(); ++i)
    img.px[i] = uint32_t(rgb[3 * i]) | uint32_t(rgb[3 * i + 1]) << 8 | uint32_t(rgb[3 * i + 2]) << 16;
  return true;
}

// The image turned by quarters (counter-clockwise), mirrored first when
// asked.
TColourImage Turn(const TColourImage& a, int quarters, bool mirror = false) {
  TColourImage b = a;
  if (mirror)
    for (int y = 0; y < b.h; ++y)
      std::reverse(b.px.begin() + std::size_t(y) * b.w, b.px.begin() + std::size_t(y + 1) * b.w);
  // Each pass moves pixel (x, y) to column y, row w - 1 - x, and swaps the sides: in a 4 x 3 image
  // the top-right pixel (3, 0) lands at (0, 0).
  for (int q = 0; q < quarters; ++q) {
    TColourImage t;
    t.w = b.h, t.h = b.w;
    t.px.resize(b.px.size());
    for (int y = 0; y < b.h; ++y)
      for (int x = 0; x < b.w; ++x) t.px[std::size_t(b.w - 1 - x) * t.w + y] = b.at(x, y);
    b = t;
  }
  return b;
}

TEST(RasterPlots, GhostscriptDriverPlotsRenderLikeThePage) {
  if (access("/usr/bin/gs", X_OK) != 0) GTEST_SKIP() << "Ghostscript is missing: run scripts/install-deps";
  struct TCase {
    const char* device;
    const char* page;
    int res;
  };
  // At 72 dpi a point is one pixel, at 144 dpi two, so the rectangles' edges stay on whole pixels.
  const TCase cases[] = {{"pjxl300", kRasterColourPage, 72}, {"dnj650c", kRasterBlackPage, 144}};
  const std::string outDir = std::string(KORVANE_BINARY_DIR) + "/plots";
  std::filesystem::create_directories(outDir);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.device);
    char dir[] = "/tmp/kv-raster-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string ps = std::string(dir) + "/page.ps", plot = std::string(dir) + "/plot.rtl",
                      ppm = std::string(dir) + "/page.ppm";
    std::ofstream(ps) << c.page;
    const std::string r = "-r" + std::to_string(c.res);
    ASSERT_EQ(
        RunProgram({"gs", "-q", "-dSAFER", "-dNOPAUSE", "-dBATCH", r, "-sDEVICE=" + std::string(c.device),
                    "-dBitsPerPixel=3", "-sOutputFile=" + plot, ps}),
        0);
    // The reference uses the same resolution as the plot, so its pixels correspond to the plot's.
    ASSERT_EQ(RunProgram({"gs", "-q", "-dSAFER", "-dNOPAUSE", "-dBATCH", r, "-sDEVICE=ppmraw",
                          "-sOutputFile=" + ppm, ps}),
              0);
    TColourImage page;
    ASSERT_TRUE(ReadPpm(ppm, page));
    const std::string text = ReadAll(plot);
    for (const std::string& f : {ps, plot, ppm}) std::remove(f.c_str());
    rmdir(dir);

    // The plot holds the page turned (and, as the raster list places the
    // driver's rows, mirrored): the best of the eight placements is
    // compared.
    double best = 0, bestColour = 0;
    for (int q = 0; q < 8; ++q) {
      // q % 4 gives the quarter turns and q >= 4 the mirroring; q = 5 is mirrored, then turned
      // once.
      const TColourImage ref = Turn(page, q % 4, q >= 4);
      const auto [bx0, by0, bx1, by1] =
          InkBox(ref.w, ref.h, [&](int x, int y) { return ref.at(x, y) != 0xFFFFFF; });
      if (bx1 <= bx0) continue;
      TRenderFixture f;
      f.Load("", ref.w, ref.h, {0, 0, 1, 1});
      TMemorySource s(text);
      InterpretDrawing(*f.drawing, s);
      const TExtents e = f.drawing->dl.DrawingExtents;
      // This first pass only shows where the ink falls; the view that is compared is worked out
      // from it below.
      f.form->ZoomPnt(e.xmin, e.ymin, e.xmax, e.ymax);
      f.Render();
      const auto [ox0, oy0, ox1, oy1] = InkBox(ref.w, ref.h, [&](int x, int y) { return f.Ink(x, y); });
      if (ox1 <= ox0) continue;
      // The ink box is inclusive, so 1 is added to reach the outer edge: columns 10 to 19 span 10
      // to 20. Client rows grow downwards, hence the lower-left corner comes from oy1.
      double ax = ox0, ay = oy1 + 1, cx = ox1 + 1, cy = oy0;
      f.form->ClientToWorld(ax, ay);
      f.form->ClientToWorld(cx, cy);
      // Pixels per plotter unit, averaged over both axes: 80 reference pixels across 4000 units
      // give 0.02.
      const double k = ((bx1 + 1 - bx0) / (cx - ax) + (by1 + 1 - by0) / (cy - ay)) / 2;
      // Steps back from the ink's corner to the picture's: with bx0 = 40 and k = 0.02 the view
      // starts 2000 units left of the ink. The bottom counts the blank rows below by1 likewise.
      const double left = ax - bx0 / k, bottom = ay - (ref.h - 1 - by1) / k;
      f.form->ZoomPnt(int32_t(std::lround(left)), int32_t(std::lround(bottom)),
                      int32_t(std::lround(left + ref.w / k)), int32_t(std::lround(bottom + ref.h / k)));
      f.dc = CreateImageDeviceContext(ref.w, ref.h);
      f.Render();
      TBitImage ours, peer;
      ours.w = peer.w = ref.w;
      ours.h = peer.h = ref.h;
      ours.ink.resize(std::size_t(ref.w) * ref.h);
      peer.ink.resize(ours.ink.size());
      int both = 0, same = 0;
      for (int y = 0; y < ref.h; ++y)
        for (int x = 0; x < ref.w; ++x) {
          const uint32_t o = f.dc->GetPixel(x, y), p = ref.at(x, y);
          ours.ink[std::size_t(y) * ref.w + x] = o != 0xFFFFFF;
          peer.ink[std::size_t(y) * ref.w + x] = p != 0xFFFFFF;
          // Colour is judged only where both pictures have ink; shifted edges already count
          // against the coverage.
          if (o != 0xFFFFFF && p != 0xFFFFFF) {
            ++both;
            same += o == p;
          }
        }
      const double cover = std::min(Covered(ours, peer, 1), Covered(peer, ours, 1));
      // bestColour belongs to the placement with the best coverage, not to the best colour match.
      // Each better placement overwrites the PNGs, so the winner's remain.
      if (cover > best) {
        best = cover;
        bestColour = both ? double(same) / both : 0;
        SaveImageDeviceContext(*f.dc, outDir + "/raster_" + c.device + "_ours.png");
        auto page = CreateImageDeviceContext(ref.w, ref.h);
        for (int y = 0; y < ref.h; ++y)
          for (int x = 0; x < ref.w; ++x) page->SetPixel(x, y, ref.at(x, y));
        SaveImageDeviceContext(*page, outDir + "/raster_" + c.device + "_ghostscript.png");
      }
    }
    // If every placement was skipped for lack of ink, best is still 0 and this fails.
    EXPECT_GT(best, 0.97);
    EXPECT_GT(bestColour, 0.9);
  }
}

}  // namespace
}  // namespace kv
