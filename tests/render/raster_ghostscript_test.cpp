// Raster plot files written by Ghostscript's plotter and printer drivers,
// rendered on the bitmap device at the resolution they were made with, look
// like Ghostscript's own render of the same page, turned as the plot's
// raster orientation turns it.
#include <gtest/gtest.h>

#include "tests/hpgl/ghostscript_pages.h"
#include "tests/render/render_support.h"

namespace kv::test {
namespace {

// The device picture as it is.
TGrid DeviceGrid(const TDeviceContext& dc) {
  TGrid g{dc.Width(), dc.Height(), {}};
  for (int y = 0; y < g.height; ++y)
    for (int x = 0; x < g.width; ++x) g.px.push_back(dc.GetPixel(x, y));
  return g;
}

// Both pictures' ink, aligned at the ink boxes, differs in few pixels: the
// stretch from plotter units may drop or repeat a row or column.
::testing::AssertionResult LooksLikePage(const TGrid& ours, const TGrid& page) {
  const TBox r = InkBox(ours), p = InkBox(page);
  if (r.x1 < 0 || p.x1 < 0) return ::testing::AssertionFailure() << "no ink";
  const int w = r.x1 - r.x0 + 1, h = r.y1 - r.y0 + 1;
  if (std::abs(w - (p.x1 - p.x0 + 1)) > 2 || std::abs(h - (p.y1 - p.y0 + 1)) > 2)
    return ::testing::AssertionFailure()
           << "ink box " << w << " x " << h << ", page " << p.x1 - p.x0 + 1 << " x " << p.y1 - p.y0 + 1;
  int bad = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int px = p.x0 + x, py = p.y0 + y;
      const uint32_t b = px <= p.x1 && py <= p.y1 ? page.At(px, py) : 0xFFFFFF;
      bad += ours.At(r.x0 + x, r.y0 + y) != b;
    }
  if (bad * 50 > w * h) return ::testing::AssertionFailure() << bad << " of " << w * h << " pixels differ";
  return ::testing::AssertionSuccess();
}

TEST(RasterGhostscript, DriverPagesRenderLikeTheReference) {
  if (access(kGs, X_OK) != 0) GTEST_SKIP() << "Ghostscript is not installed (scripts/install-deps)";
  struct TCase {
    const char* device;
    const char* page;
    int res;
    bool mono;
    int orientation;
  };
  const TCase cases[] = {
      {"dnj650c", kColourPage, 144, false, 180},
      {"dnj650c", kBlackPage, 144, true, 90},
      {"pjxl300", kColourPage, 144, false, 90},
  };
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.device) + (c.mono ? " black" : " colour"));
    std::string plot;
    ASSERT_TRUE(GsRender(dir.path(), c.page, c.res, c.device, {"-dBitsPerPixel=3"}, plot));
    const TGrid page = ReferencePage(dir.path(), c.page, c.res, c.mono);
    ASSERT_GT(NonWhite(page), 0);
    // A view of the node's rectangle on a picture of the node's size.
    TRenderFixture f;
    f.Load(plot, 1, 1, {0, 0, 1, 1});
    const TRasterImage* n = f.drawing->rasters.Find(1);
    ASSERT_NE(n, nullptr);
    f.Load(plot, n->header.h.biWidth, std::abs(n->header.h.biHeight), {n->left, n->bottom, n->right, n->top});
    f.Render();
    SaveImageDeviceContext(*f.dc, std::string(KORVANE_BINARY_DIR) + "/raster_gs_" + c.device +
                                      (c.mono ? "_black" : "_colour") + ".png");
    EXPECT_TRUE(LooksLikePage(DeviceGrid(*f.dc), Turned(page, c.orientation)));
  }
}

}  // namespace
}  // namespace kv::test
