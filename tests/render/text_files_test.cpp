// Real plot files with labels: each renders into a PNG in the build folder
// (look at them) and, where hp2xx draws the same picture, is compared with
// hp2xx's render. hp2xx has its own stroke font, so the comparison is loose:
// most of each picture's ink must lie near ink of the other.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <iterator>

#include "model/numeric.h"
#include "peer_support.h"
#include "render/text_renderer.h"
#include "render_support.h"

namespace kv {
namespace {

using test::TBitImage;
using test::TRenderFixture;

struct TPeerCase {
  const char* file;
  double radius;    // pixels within which ink must meet ink
  double minShare;  // of either picture; 0: not compared (picture only)
  int dpi = 75;
};

struct TInkBox {
  bool valid = false;
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  void Add(int x, int y) {
    if (!valid) {
      valid = true;
      x0 = x1 = x;
      y0 = y1 = y;
    }
    x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
  }
};
TInkBox InkBoxOf(const TRenderFixture& f) {
  TInkBox b;
  for (int y = 0; y < f.dc->Height(); ++y)
    for (int x = 0; x < f.dc->Width(); ++x)
      if (f.Ink(x, y)) b.Add(x, y);
  return b;
}
TInkBox InkBoxOf(const TBitImage& img) {
  TInkBox b;
  for (int y = 0; y < img.h; ++y)
    for (int x = 0; x < img.w; ++x)
      if (img.at(x, y)) b.Add(x, y);
  return b;
}

std::string ReadPlot(const std::string& src, const std::string& dir) {
  std::string path = src;
  if (src.size() > 3 && src.compare(src.size() - 3, 3, ".gz") == 0) {
    path = dir + "/plot.hp";
    if (!test::Gunzip(src, path)) return {};
  }
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(TextFiles, LabelPlotsRenderBesideHp2xx) {
  const std::string base = "/usr/share/doc/hp2xx/hp-tests/";
  ASSERT_EQ(access((base + "lo.hp").c_str(), R_OK), 0)
      << "hp2xx's test plots are missing: run scripts/install-deps";
  // hp2xx sizes characters from its own defaults in some plots (lo.hp,
  // cp.hp: a smaller cell; ascii.hp, charsets.hp: another P1/P2 for SR), so
  // only the plots whose sizes both programs take from the file are
  // compared.
  const TPeerCase cases[] = {
      {"di.hp", 4, 0.9},    {"charsize.hp", 4, 0.8, 600},
      {"ascii.hp", 4, 0},   {"charsets.hp", 4, 0},
      {"char7.hp", 4, 0},   {"dv.hpg", 4, 0},
      {"lo.hp", 4, 0},      {"cp.hp", 4, 0},
      {"symbols.hp", 4, 0},
  };
  char dir[] = "/tmp/kv-text-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  for (const TPeerCase& c : cases) {
    const std::string src = base + c.file;
    if (access(src.c_str(), R_OK) != 0 && access((src + ".gz").c_str(), R_OK) == 0) continue;
    const std::string text = ReadPlot(src, dir);
    ASSERT_FALSE(text.empty()) << c.file;
    const std::string plot = std::string(dir) + "/plot.hp", pbm = std::string(dir) + "/peer.pbm";
    {
      std::ofstream out(plot, std::ios::binary);
      out << text;
    }
    ASSERT_EQ(
        test::RunProgram({"hp2xx", "-q", "-m", "pbm", "-t", "-d", std::to_string(c.dpi), "-f", pbm, plot}), 0)
        << c.file;
    TBitImage peer;
    ASSERT_TRUE(test::ReadPbm(pbm, peer)) << c.file;

    TRenderFixture f;
    f.pens.PenWidths.fill(0);
    f.Load("", peer.w, peer.h, {0, 0, 1, 1});
    TMemorySource s(text);
    InterpretDrawing(*f.drawing, s);
    const TExtents e = f.drawing->dl.DrawingExtents;
    f.form->ZoomPnt(e.xmin + 20, e.ymin + 20, e.xmax - 20, e.ymax - 20);
    f.Render();
    // The two programs measure a label's box differently, so the pictures
    // are lined up by their ink: our ink box is zoomed onto hp2xx's.
    const TInkBox mine = InkBoxOf(f), theirs = InkBoxOf(peer);
    ASSERT_TRUE(mine.valid && theirs.valid) << c.file;
    double wx0 = mine.x0, wy0 = mine.y1 + 1, wx1 = mine.x1 + 1, wy1 = mine.y0;
    f.form->ClientToWorld(wx0, wy0);
    f.form->ClientToWorld(wx1, wy1);
    const double scale = (theirs.x1 + 1 - theirs.x0) / (wx1 - wx0);  // pixels a unit
    const double vx0 = wx0 - theirs.x0 / scale, vy1 = wy1 + theirs.y0 / scale;
    f.form->ZoomPnt(
        RoundClamp(vx0, INT32_MIN, INT32_MAX), RoundClamp(vy1 - peer.h / scale, INT32_MIN, INT32_MAX),
        RoundClamp(vx0 + peer.w / scale, INT32_MIN, INT32_MAX), RoundClamp(vy1, INT32_MIN, INT32_MAX));
    f.dc = CreateImageDeviceContext(peer.w, peer.h);
    f.Render();
    TBitImage ours;
    ours.w = peer.w;
    ours.h = peer.h;
    ours.ink.resize(std::size_t(ours.w) * ours.h);
    int ink = 0;
    for (int y = 0; y < ours.h; ++y)
      for (int x = 0; x < ours.w; ++x) ink += ours.ink[y * ours.w + x] = f.Ink(x, y);
    SaveImageDeviceContext(*f.dc, std::string(KORVANE_BINARY_DIR) + "/text_" + c.file + ".png");
    EXPECT_GT(ink, 0) << c.file;
    const double a = test::Covered(ours, peer, int(c.radius)), b = test::Covered(peer, ours, int(c.radius));
    std::printf("%s: ours near peer %.3f, peer near ours %.3f\n", c.file, a, b);
    if (c.minShare > 0) {
      EXPECT_GT(a, c.minShare) << c.file;
      EXPECT_GT(b, c.minShare) << c.file;
    }
    std::remove(plot.c_str());
    std::remove(pbm.c_str());
  }
  rmdir(dir);
}

}  // namespace
}  // namespace kv
