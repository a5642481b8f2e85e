// Plot files with raster data written by Ghostscript's plotter and printer
// drivers and by netpbm show the pixels Ghostscript renders for the same
// page, turned as the plot's raster orientation turns it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "tests/hpgl/ghostscript_pages.h"

namespace kv::test {
namespace {

// The raster lies somewhere on the page (drivers leave out margins): the
// ink of both must be the same picture, pixel for pixel (blue within
// blueSteps).
::testing::AssertionResult MatchesPage(const TGrid& raster, const TGrid& page, int blueSteps = 0) {
  const TBox r = InkBox(raster), p = InkBox(page);
  if (r.x1 < 0 || p.x1 < 0) return ::testing::AssertionFailure() << "no ink";
  if (r.x1 - r.x0 != p.x1 - p.x0 || r.y1 - r.y0 != p.y1 - p.y0)
    return ::testing::AssertionFailure() << "ink box " << r.x1 - r.x0 + 1 << " x " << r.y1 - r.y0 + 1
                                         << ", page " << p.x1 - p.x0 + 1 << " x " << p.y1 - p.y0 + 1;
  int bad = 0;
  auto f = ::testing::AssertionFailure();
  for (int y = 0; y <= r.y1 - r.y0; ++y)
    for (int x = 0; x <= r.x1 - r.x0; ++x) {
      const uint32_t a = raster.At(r.x0 + x, r.y0 + y), b = page.At(p.x0 + x, p.y0 + y);
      const bool near = (a & 0xFFFF) == (b & 0xFFFF) && std::abs(int(a >> 16) - int(b >> 16)) <= blueSteps;
      if (!near && ++bad <= 8)
        f << " (" << x << "," << y << ": " << std::hex << a << " vs " << b << std::dec << ")";
    }
  if (bad) return f << " " << bad << " pixels differ";
  return ::testing::AssertionSuccess();
}

// The node as it is drawn: its bitmap, top row first.
TGrid Shown(const TRasterImage& node) {
  TBitmap b;
  if (!RasterImageToBitmap(node, TBlackPenColours{}, b)) return {};
  return BitmapGrid(b);
}

struct TCase {
  const char* device;
  const char* page;
  int res;
  bool mono;
  int orientation;  // of the raster as the file sets it up
  std::vector<std::string> options;
};

TEST(RtlGhostscript, DriverPagesShowAsTheReferencePageTurned) {
  if (access(kGs, X_OK) != 0) GTEST_SKIP() << "Ghostscript is not installed (scripts/install-deps)";
  // Three bits a pixel: the colour drivers print the page's colours as
  // they are rather than through their own error diffusion.
  const std::vector<std::string> three = {"-dBitsPerPixel=3"};
  const TCase cases[] = {
      // dnj650c sets the plot size of the page: landscape turns the raster
      {"dnj650c", kColourPage, 72, false, 180, three},
      {"dnj650c", kColourPage, 144, false, 180, three},
      {"dnj650c", kBlackPage, 144, true, 90, three},
      // pjxl300 and ljet4 are plain PCL within the default plot size
      {"pjxl300", kColourPage, 72, false, 90, three},
      {"pjxl300", kBlackPage, 144, true, 90, three},
      {"pjxl300", kColourPage, 144, false, 90, three},
      {"ljet4", kBlackPage, 300, true, 90, {}},
  };
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.device) + " at " + std::to_string(c.res));
    std::string plot;
    ASSERT_TRUE(GsRender(dir.path(), c.page, c.res, c.device, c.options, plot));
    const TGrid page = ReferencePage(dir.path(), c.page, c.res, c.mono);
    ASSERT_GT(NonWhite(page), 0);
    auto d = Interpret(plot);
    EXPECT_EQ(d->HpglErrorCount, 0);
    const auto nodes = Nodes(*d);
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_TRUE(MatchesPage(Shown(nodes[0]), Turned(page, c.orientation)));
  }
}

// PCL pages of other programs (no plot size: orientation 90) show as their
// own pictures turned a quarter: netpbm's ppmtolj (24-bit rows) against the
// picture it was given, hp2xx's PCL output against its PBM output of the
// same plot.
TEST(RtlGhostscript, OtherProgramsPclShowsAsThePictureTurned) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  if (access(kGs, X_OK) == 0 && access("/usr/bin/ppmtolj", X_OK) == 0) {
    SCOPED_TRACE("ppmtolj");
    std::string ppm;
    ASSERT_TRUE(GsRender(dir.path(), kColourPage, 75, "ppmraw", {}, ppm));
    const TGrid picture = PpmGrid(ppm);
    ASSERT_GT(NonWhite(picture), 0);
    const fs::path out = dir.path() / "page.pcl";
    ASSERT_TRUE(RunProgram("/usr/bin/ppmtolj",
                           {"ppmtolj", "-resolution", "75", (dir.path() / "ppmraw.out").string()}, out));
    auto d = Interpret(ReadAll(out));
    EXPECT_EQ(d->HpglErrorCount, 0);
    const auto nodes = Nodes(*d);
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0].bitsPerPixel, 24);
    EXPECT_TRUE(MatchesPage(Shown(nodes[0]), Turned(picture, 90)));
  }
  if (access("/usr/bin/hp2xx", X_OK) == 0) {
    SCOPED_TRACE("hp2xx");
    // A frame with a flag on a mast: no symmetry that a mirror keeps.
    const fs::path plot = dir.path() / "flag.hgl", pcl = dir.path() / "flag.pcl",
                   pbm = dir.path() / "flag.pbm";
    std::ofstream(plot)
        << "IN;SP1;PU0,0;PD4000,0,4000,1000,0,1000,0,0;PU2000,1000;PD2000,2500,3000,2500;PU;\n";
    ASSERT_TRUE(RunProgram("/usr/bin/hp2xx",
                           {"hp2xx", "-q", "-m", "pcl", "-d", "75", "-f", pcl.string(), plot.string()}));
    ASSERT_TRUE(RunProgram("/usr/bin/hp2xx",
                           {"hp2xx", "-q", "-m", "pbm", "-d", "75", "-f", pbm.string(), plot.string()}));
    const TGrid picture = PbmGrid(ReadAll(pbm));
    ASSERT_GT(NonWhite(picture), 0);
    auto d = Interpret(ReadAll(pcl));
    EXPECT_EQ(d->HpglErrorCount, 0);
    const auto nodes = Nodes(*d);
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_TRUE(MatchesPage(Shown(nodes[0]), Turned(picture, 90)));
  }
}

// cdnj500 jobs: a PJL header, rows of 24-bit pixels configured by ESC*g#W
// in method 10, the page in bands. The bands, one after the other as their
// rows come, show Ghostscript's own render of the page: solid colours
// exactly, shades within the step of blue that the rows' 7-bit blue
// loses. The HPGL/2 after the job is read as it stands.
TEST(RtlGhostscript, PclGuiBandsShowTheReferencePage) {
  if (access(kGs, X_OK) != 0) GTEST_SKIP() << "Ghostscript is not installed (scripts/install-deps)";
  // Shades in both directions (rows repeated, rows of differences) and a
  // slanted stroke across them.
  const char* shades = R"(%!PS
<< /PageSize [288 216] >> setpagedevice
72 72 translate
0 1 71 { /i exch def i 72 div 0.5 1 i 72 div sub setrgbcolor i 0 1 27 rectfill } for
0 1 53 { /j exch def 0.3 j 54 div 0.9 setrgbcolor 100 j 30 1 rectfill } for
0 setgray 2 setlinewidth 5 5 moveto 130 60 lineto stroke
showpage
)";
  struct TCase {
    const char* name;
    const char* page;
    int blueSteps;
  } cases[] = {{"solid colours", kColourPage, 0}, {"shades", shades, 1}};
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string plot;
    ASSERT_TRUE(GsRender(dir.path(), c.page, 600, "cdnj500", {}, plot));
    const TGrid page = ReferencePage(dir.path(), c.page, 600, false);
    ASSERT_GT(NonWhite(page), 0);
    auto d = Interpret(plot + "IN;PA10,10;PD20,20;");
    EXPECT_EQ(d->HpglErrorCount, 0);
    EXPECT_EQ(CountRecords(*d, opPenDown), 1);
    const auto nodes = Nodes(*d);
    ASSERT_GE(nodes.size(), 2u);
    // The bands in raster order, each below the one before it, as their
    // nodes follow one another along the plot.
    TGrid rows;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      EXPECT_EQ(nodes[i].bitsPerPixel, 24);
      if (i > 0) {
        EXPECT_NEAR(nodes[i].left, nodes[i - 1].left + nodes[i - 1].xExtent, 1);
      }
      const TGrid band = RasterGrid(nodes[i], d->coord.rasterOrientation);
      TGrid both{std::max(rows.width, band.width), rows.height + band.height, {}};
      for (const TGrid* g : {static_cast<const TGrid*>(&rows), &band})
        for (int32_t y = 0; y < g->height; ++y)
          for (int32_t x = 0; x < both.width; ++x) both.px.push_back(x < g->width ? g->At(x, y) : 0xFFFFFF);
      rows = std::move(both);
    }
    EXPECT_TRUE(MatchesPage(rows, page, c.blueSteps));
  }
}

}  // namespace
}  // namespace kv::test
