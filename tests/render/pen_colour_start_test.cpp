// Pen colours that a file changes (PC, an HP RTL palette handed back to
// HPGL/2) stay with that file: the next file, even without IN, starts from
// the pen table and draws the same picture as when it is opened alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "render_support.h"

namespace kv {
namespace {

using test::TRenderFixture;

// Pens 1 and 2 get other colours, and an RTL palette entry becomes pen 1's
// colour when the file goes back to HPGL/2 with the palette (ESC%2B).
constexpr char kColouring[] =
    "IN;PC1,255,0,0;PC2,0,0,255;PC0,0,255,0;"
    "\x1b%0A\x1b*v0a255b0c1I\x1b%2B"
    "SP1;PU0,0;PD1000,1000;";

// No IN: lines in pens 1 and 2, a filled polygon in pen 2, and a one-bit
// raster whose palette is taken from the pen colours (ESC%3A).
constexpr char kPlain[] =
    "SP1;PW1;PU100,100;PD900,100;SP2;PU100,300;PD900,300;"
    "PU200,500;PM0;PD800,500,800,700,200,700;PM2;FP;"
    "PU100,900;\x1b%3A\x1b*r8S\x1b*r2T\x1b*t200h40V\x1b*r3A\x1b*b0M\x1b*b1W\xf0\x1b*b1W\x0f\x1b*rC\x1b%0B";

std::vector<uint32_t> Pixels(const TRenderFixture& f) {
  std::vector<uint32_t> out;
  for (int y = 0; y < f.dc->Height(); ++y)
    for (int x = 0; x < f.dc->Width(); ++x) out.push_back(f.dc->GetPixel(x, y));
  return out;
}

TEST(PenColourStart, AFileWithoutInStartsFromThePenTableAfterAnotherFile) {
  const TExtents view{0, 0, 1000, 1000};
  TRenderFixture alone;
  alone.Load(kPlain, 101, 101, view);
  alone.Render();
  const std::vector<uint32_t> want = Pixels(alone);

  TRenderFixture inRow;
  inRow.Load(kColouring, 101, 101, view);
  inRow.Render();
  // The first file did change the colours while it was read.
  EXPECT_NE(Pixels(inRow), want);
  inRow.Load(kPlain, 101, 101, view);
  EXPECT_EQ(inRow.pens.PenColors, inRow.pens.PenTableColors);
  inRow.Render();
  const std::vector<uint32_t> got = Pixels(inRow);
  ASSERT_EQ(got.size(), want.size());
  int differ = 0;
  for (size_t i = 0; i < got.size(); ++i) differ += got[i] != want[i];
  EXPECT_EQ(differ, 0);
  // The picture holds pen 1's and pen 2's table colours.
  EXPECT_NE(std::find(got.begin(), got.end(), inRow.pens.PenTableColors[2]), got.end());
}

}  // namespace
}  // namespace kv
