// Real plot files with arcs, wedges, wide lines, line attributes, fills and
// hatches (hp2xx's test plots). Each is rendered at 75 dpi (small ones at 300) and written as a
// PNG under <build>/plots for a reviewer; the plots without HP-GL/2 fills
// are compared with hp2xx's render, both fitted to their ink. hp2xx is not
// a trustworthy peer for HP-GL/2 fills, nor for ci.hp, whose PW changes
// between circles it applies differently.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "peer_support.h"
#include "render_support.h"

namespace kv {
namespace {

using namespace test;

const std::string kPlots = "/usr/share/doc/hp2xx/hp-tests/";

struct TPlotCase {
  const char* file;
  bool peer;        // compare with hp2xx
  double coverage;  // least share of ink of each render near ink of the other
  const char* dpi = "75";
  const char* init = nullptr;  // in place of the file's first "IN;" (for both renderers)
};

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

// Box of the pixels that `ink` marks: x0, y0, x1, y1 (x1 < x0 when none).
template <class Ink>
std::array<int, 4> InkBox(int w, int h, Ink ink) {
  std::array<int, 4> b{w, h, -1, -1};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (ink(x, y)) b = {std::min(b[0], x), std::min(b[1], y), std::max(b[2], x), std::max(b[3], y)};
  return b;
}

class RealPlots : public ::testing::TestWithParam<TPlotCase> {};

TEST_P(RealPlots, RenderAndCompare) {
  const TPlotCase& c = GetParam();
  const std::string src = kPlots + c.file;
  ASSERT_EQ(access(src.c_str(), R_OK), 0) << "hp2xx's test plots are missing: run scripts/install-deps";
  const std::string outDir = std::string(KORVANE_BINARY_DIR) + "/plots";
  std::filesystem::create_directories(outDir);
  char dir[] = "/tmp/kv-plots-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string pbm = std::string(dir) + "/peer.pbm";
  std::string text = ReadAll(src);
  std::string input = src;
  if (c.init) {
    const std::size_t at = text.find("IN;");
    if (at != std::string::npos) text.replace(at, 3, c.init);
    input = std::string(dir) + "/plot.hp";
    std::ofstream(input, std::ios::binary) << text;
  }
  ASSERT_EQ(RunProgram({"hp2xx", "-q", "-m", "pbm", "-t", "-d", c.dpi, "-f", pbm, input}), 0);
  if (c.init) std::remove(input.c_str());
  TBitImage peer;
  ASSERT_TRUE(ReadPbm(pbm, peer));
  std::remove(pbm.c_str());
  rmdir(dir);

  // The two renderers choose their picture boxes differently: our drawing
  // extents are mapped onto the box of hp2xx's ink.
  const auto [bx0, by0, bx1, by1] = InkBox(peer.w, peer.h, [&](int x, int y) { return peer.at(x, y); });
  ASSERT_GT(bx1, bx0);
  TRenderFixture f;
  f.settings.LineEndShape = 1;  // line attributes as the file gives them
  f.Load("", peer.w, peer.h, {0, 0, 1, 1});
  TMemorySource s(text);
  InterpretDrawing(*f.drawing, s);
  // Our ink box (the extents hold pen moves and arc boxes that carry no
  // ink, and leave out the pens' widths) is fitted onto hp2xx's.
  const TExtents e = f.drawing->dl.DrawingExtents;
  double xmin = e.xmin + 20, xmax = e.xmax - 20, ymin = e.ymin + 20, ymax = e.ymax - 20;
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 0) {
      // Room around the extents for wide pens, so that no ink is cut off.
      const double mx = (xmax - xmin) / 2, my = (ymax - ymin) / 2;
      f.form->ZoomPnt(int32_t(std::lround(xmin - mx)), int32_t(std::lround(ymin - my)),
                      int32_t(std::lround(xmax + mx)), int32_t(std::lround(ymax + my)));
    } else {
      const double kx = (bx1 - bx0) / (xmax - xmin), ky = (by1 - by0) / (ymax - ymin);
      const double k = (kx + ky) / 2;
      const double left = xmin - (bx0 + 0.5) / k, bottom = ymin - (peer.h - 1 - by1 + 0.5) / k;
      f.form->ZoomPnt(int32_t(std::lround(left)), int32_t(std::lround(bottom)),
                      int32_t(std::lround(left + (peer.w - 1) / k)),
                      int32_t(std::lround(bottom + (peer.h - 1) / k)));
    }
    f.dc = CreateImageDeviceContext(peer.w, peer.h);
    f.Render();
    if (pass == 1) break;
    const auto [ox0, oy0, ox1, oy1] = InkBox(peer.w, peer.h, [&](int x, int y) { return f.Ink(x, y); });
    ASSERT_GT(ox1, ox0);
    double ax = ox0, ay = oy1, cx = ox1, cy = oy0;
    f.form->ClientToWorld(ax, ay);
    f.form->ClientToWorld(cx, cy);
    xmin = ax, ymin = ay, xmax = cx, ymax = cy;
  }
  TBitImage ours;
  ours.w = peer.w;
  ours.h = peer.h;
  ours.ink.resize(std::size_t(ours.w) * ours.h);
  for (int y = 0; y < ours.h; ++y)
    for (int x = 0; x < ours.w; ++x) ours.ink[std::size_t(y) * ours.w + x] = f.Ink(x, y);
  const std::string stem = outDir + "/" + std::filesystem::path(c.file).stem().string();
  SaveImageDeviceContext(*f.dc, stem + "_ours.png");
  SaveBits(peer, stem + "_hp2xx.png");
  EXPECT_GT(f.InkCount(), 0);
  if (!c.peer) return;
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
                                           TPlotCase{"thick.hp", true, 0.95}, TPlotCase{"pw.hpg", true, 0.95},
                                           TPlotCase{"fill.plt", false, 0},
                                           TPlotCase{"fwedges.plt", false, 0}),
                         [](const auto& info) {
                           std::string n = info.param.file;
                           for (char& ch : n)
                             if (ch == '.') ch = '_';
                           return n;
                         });

}  // namespace
}  // namespace kv
