// Renders small plots on the bitmap device and checks the pixels against
// positions computed here from the view: a view of (0,0)-(1000,1000) on a
// 101 x 101 image maps plotter unit x to pixel x / 10 and y to 100 - y / 10.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "peer_support.h"
#include "render_support.h"

namespace kv {
namespace {

using test::Covered;
using test::Gunzip;
using test::ReadPbm;
using test::RunProgram;
using test::TBitImage;
using test::TRenderFixture;

bool InkNear(const TRenderFixture& f, int x, int y, int r = 1) {
  for (int dy = -r; dy <= r; ++dy)
    for (int dx = -r; dx <= r; ++dx)
      if (f.Ink(x + dx, y + dy)) return true;
  return false;
}

TEST(Player, SquareOutlineLandsOnItsPixels) {
  TRenderFixture f;
  f.Load("IN;SP1;PU0,0;PD1000,0,1000,1000,0,1000,0,0;", 101, 101, {0, 0, 1000, 1000});
  f.Render();
  for (int i = 5; i <= 95; i += 10) {
    EXPECT_TRUE(InkNear(f, i, 100)) << "bottom " << i;
    EXPECT_TRUE(InkNear(f, i, 0)) << "top " << i;
    EXPECT_TRUE(InkNear(f, 0, i)) << "left " << i;
    EXPECT_TRUE(InkNear(f, 100, i)) << "right " << i;
  }
  for (int y = 5; y <= 95; ++y)
    for (int x = 5; x <= 95; ++x) ASSERT_FALSE(f.Ink(x, y)) << x << "," << y;
}

TEST(Player, PenColourFromThePenTable) {
  TRenderFixture f;
  f.pens.PenTableColors[3] = PackRgb(0, 0, 255);
  f.Load("IN;SP3;PU0,500;PD1000,500;", 101, 101, {0, 0, 1000, 1000});
  f.Render();
  EXPECT_EQ(f.dc->GetPixel(50, 50), PackRgb(0, 0, 255));
}

TEST(Player, HiddenPenDrawsNothing) {
  TRenderFixture f;
  f.Load("IN;SP4;PU0,500;PD1000,500;", 101, 101, {0, 0, 1000, 1000});
  f.pens.PenDisplayFlags[4] = 0;
  f.Render();
  EXPECT_EQ(f.InkCount(), 0);
}

TEST(Player, PenWidthRecordWidensTheLine) {
  auto widthAt = [](const char* hpgl) {
    TRenderFixture f;
    f.Load(hpgl, 101, 101, {0, 0, 1000, 1000});
    f.Render();
    int n = 0;
    for (int y = 0; y <= 100; ++y) n += f.Ink(50, y);
    return n;
  };
  const int thin = widthAt("IN;SP1;PW0.1;PU0,500;PD1000,500;");
  const int wide = widthAt("IN;SP1;PW2;PU0,500;PD1000,500;");  // 2 mm = 8 px here
  EXPECT_LE(thin, 2);
  EXPECT_GE(wide, 7);
  EXPECT_LE(wide, 10);
}

// Ink pixels along the row of a horizontal segment drawn with a line type.
int RowInk(TRenderFixture& f, int row) {
  int n = 0;
  for (int x = 0; x < f.dc->Width(); ++x) n += f.Ink(x, row);
  return n;
}

TEST(LineTypes, DashesAndDots) {
  TRenderFixture f;
  f.pens.PenWidths.fill(0);
  f.Load("IN;", 401, 401, {0, 0, 4000, 4000});
  test::TDirectDraw draw(f);
  // Type 2 (50 % dash) with a 400-unit pattern (40 px): about half inked.
  f.form->Lines().SetLineType(2, 400);
  f.form->Lines().MoveToWorld(0, 2000);
  f.form->Lines().LineToWorld(4000, 2000);
  const int dashed = RowInk(f, 200);
  EXPECT_GT(dashed, 170);
  EXPECT_LT(dashed, 230);
  // Type 0 puts one dot per segment.
  f.form->Lines().SetLineType(0, 400);
  f.form->Lines().patternPhase = 0;
  f.form->Lines().MoveToWorld(0, 1000);
  f.form->Lines().LineToWorld(4000, 1000);
  EXPECT_LE(RowInk(f, 300), 2);
  EXPECT_GE(RowInk(f, 300), 1);
  // A whole pattern below a pixel is drawn solid.
  f.form->Lines().SetLineType(2, 5);
  EXPECT_EQ(f.form->Context().lineTypeKind, 0);
  // A zero-length pattern is solid too.
  f.form->Lines().SetLineType(2, 0);
  EXPECT_EQ(f.form->Context().lineTypeKind, 0);
}

TEST(LineTypes, PatternContinuesAcrossTheWindowEdge) {
  // A dashed line that starts far outside the view: its dashes inside lie
  // where an unclipped walk would put them.
  auto render = [](int x0) {
    TRenderFixture f;
    f.pens.PenWidths.fill(0);
    f.Load("IN;", 401, 41, {0, 0, 4000, 400});
    test::TDirectDraw draw(f);
    f.form->Lines().SetLineType(2, 400);
    f.form->Lines().patternPhase = 0;
    f.form->Lines().MoveToWorld(x0, 200);
    f.form->Lines().LineToWorld(4000, 200);
    std::vector<bool> row;
    for (int x = 0; x < 401; ++x) row.push_back(f.Ink(x, 20));
    return row;
  };
  const auto inside = render(0), outside = render(-4000);  // 10 whole patterns before the edge
  int same = 0;
  for (int x = 0; x < 401; ++x) same += inside[x] == outside[x];
  EXPECT_GE(same, 380);
}

TEST(Player, RectangleFillAndIgnoreFills) {
  TRenderFixture f;
  f.Load("IN;SP1;PU200,200;RA800,800;", 101, 101, {0, 0, 1000, 1000});
  f.Render();
  EXPECT_TRUE(f.Ink(50, 50));
  TRenderFixture g;
  g.settings.IgnoreFills = 1;
  g.Load("IN;SP1;PU200,200;RA800,800;", 101, 101, {0, 0, 1000, 1000});
  g.Render();
  EXPECT_FALSE(g.Ink(50, 50));
  EXPECT_TRUE(InkNear(g, 20, 50));
}

TEST(Player, ExtentFrameOnTheWindowPicture) {
  TRenderFixture f;
  f.pens.PenTableColors[f.settings.MarkColor] = PackRgb(0, 255, 0);
  f.Load("IN;SP1;PU100,100;PD200,200;", 101, 101, {0, 0, 1000, 1000});
  f.form->ZoomPnt(f.drawing->dl.DrawingExtents.xmin - 10, f.drawing->dl.DrawingExtents.ymin - 10,
                  f.drawing->dl.DrawingExtents.xmax + 10, f.drawing->dl.DrawingExtents.ymax + 10);
  f.form->Redraw();
  int green = 0;
  for (int y = 0; y < 101; ++y)
    for (int x = 0; x < 101; ++x) green += f.form->BackBuffer().GetPixel(x, y) == PackRgb(0, 255, 0);
  EXPECT_GT(green, 200);
}

// A page is drawn again (every band of an export, every repaint of the
// window) from the same start: an edged polygon's arc before the page's
// first arc record takes the default chords, not those of the page's last
// arc (one chord of 90 degrees here) left from the play before.
TEST(Player, APageDrawsAlikeEveryTime) {
  TRenderFixture f;
  f.Load("IN;SP1;PA200,500;PM0;PD;AA500,500,-180,5;PD200,500;PM2;EP;PU;PA900,900;AA900,700,90,90;", 201, 201,
         {0, 0, 1000, 1000});
  std::vector<uint32_t> plays[2];
  for (std::vector<uint32_t>& pixels : plays) {
    f.dc = CreateImageDeviceContext(201, 201);
    f.Render();
    for (int y = 0; y < 201; ++y)
      for (int x = 0; x < 201; ++x) pixels.push_back(f.dc->GetPixel(x, y));
  }
  EXPECT_GT(f.InkCount(), 100);
  EXPECT_TRUE(plays[0] == plays[1]);
}

TEST(Player, EmptyFirstPageDrawsNothing) {
  TRenderFixture f;
  f.Load("", 51, 51, {0, 0, 1000, 1000});
  f.Render();
  EXPECT_EQ(f.InkCount(), 0);
}

// ---- against a peer render -------------------------------------------------

TEST(PeerRender, LinePlotMatchesHp2xx) {
  const std::string src = "/usr/share/doc/hp2xx/hp-tests/acad.hp.gz";
  ASSERT_EQ(access(src.c_str(), R_OK), 0) << "hp2xx's test plots are missing: run scripts/install-deps";
  char dir[] = "/tmp/kv-peer-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string plot = std::string(dir) + "/acad.hp", pbm = std::string(dir) + "/acad.pbm";
  ASSERT_TRUE(Gunzip(src, plot));
  ASSERT_EQ(RunProgram({"hp2xx", "-q", "-m", "pbm", "-t", "-d", "75", "-f", pbm, plot}), 0);
  TBitImage peer;
  ASSERT_TRUE(ReadPbm(pbm, peer));

  // Our render of the same picture box at 75 dpi, pen widths of one pixel.
  std::ifstream in(plot, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  TRenderFixture f;
  f.pens.PenWidths.fill(0);
  f.Load("", peer.w, peer.h, {0, 0, 1, 1});
  TMemorySource s(text);
  InterpretDrawing(*f.drawing, s);
  const TExtents e = f.drawing->dl.DrawingExtents;  // 20 units wider than the picture
  f.form->ZoomPnt(e.xmin + 20, e.ymin + 20, e.xmax - 20, e.ymax - 20);
  f.Render();
  TBitImage ours;
  ours.w = peer.w;
  ours.h = peer.h;
  ours.ink.resize(std::size_t(ours.w) * ours.h);
  for (int y = 0; y < ours.h; ++y)
    for (int x = 0; x < ours.w; ++x) ours.ink[y * ours.w + x] = f.Ink(x, y);
  SaveImageDeviceContext(*f.dc, std::string(KORVANE_BINARY_DIR) + "/peer_acad_ours.png");
  // Allow for the two renderers' rounding and the picture-box fit: two
  // pixels either way.
  EXPECT_GT(Covered(ours, peer, 2), 0.95);
  EXPECT_GT(Covered(peer, ours, 2), 0.95);
  std::remove(plot.c_str());
  std::remove(pbm.c_str());
  rmdir(dir);
}

}  // namespace
}  // namespace kv
