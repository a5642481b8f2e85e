// Plot files with raster data written by Ghostscript's plotter and printer
// drivers decode to the pixels Ghostscript renders for the same page.
#include <gtest/gtest.h>

#include "tests/hpgl/ghostscript_pages.h"

namespace kv::test {
namespace {

// The raster lies somewhere on the page (drivers leave out margins): the
// ink of both must be the same picture, pixel for pixel.
::testing::AssertionResult MatchesPage(const TGrid& raster, const TGrid& page) {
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
      if (a != b && ++bad <= 8)
        f << " (" << x << "," << y << ": " << std::hex << a << " vs " << b << std::dec << ")";
    }
  if (bad) return f << " " << bad << " pixels differ";
  return ::testing::AssertionSuccess();
}

struct TCase {
  const char* device;
  const char* page;
  int res;
  bool mono;
  int orientation;  // of the raster as the file sets it up
};

TEST(RtlGhostscript, DriverOutputDecodesToTheReferenceRender) {
  if (access(kGs, X_OK) != 0) GTEST_SKIP() << "Ghostscript is not installed (scripts/install-deps)";
  const TCase cases[] = {
      // dnj650c sets the plot size of the page: landscape turns the raster
      {"dnj650c", kColourPage, 72, false, 180},
      {"dnj650c", kColourPage, 144, false, 180},
      {"dnj650c", kBlackPage, 144, true, 90},
      // pjxl300 is plain PCL within the default plot size
      {"pjxl300", kColourPage, 72, false, 90},
      {"pjxl300", kBlackPage, 144, true, 90},
      {"pjxl300", kColourPage, 144, false, 90},
  };
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.device) + " at " + std::to_string(c.res));
    std::string plot;
    // Three bits a pixel: the colour drivers print the page's colours as
    // they are rather than through their own error diffusion.
    ASSERT_TRUE(GsRender(dir.path(), c.page, c.res, c.device, {"-dBitsPerPixel=3"}, plot));
    const TGrid page = ReferencePage(dir.path(), c.page, c.res, c.mono);
    ASSERT_GT(NonWhite(page), 0);
    auto d = Interpret(plot);
    const auto nodes = Nodes(*d);
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_TRUE(MatchesPage(RasterGrid(nodes[0], c.orientation), page));
  }
}

}  // namespace
}  // namespace kv::test
