// The HP RTL writers, read back by the program's own RTL reader.
#include "hpgl/rtl/rtl_writer.h"

#include <gtest/gtest.h>

#include "tests/hpgl/rtl_test_util.h"

namespace kv::test {
namespace {

// The colours a 15- or 16-bit pixel is written as.
uint32_t Widened(const TBitmap& b, int x, int y) {
  const uint8_t* row = b.Row(y);
  const uint32_t v = row[2 * x] | row[2 * x + 1] << 8;
  auto w5 = [](uint32_t c) { return uint8_t(c << 3 | c >> 2); };
  if (b.bitsPerPixel == 15) return PackRgb(w5(v >> 10 & 31), w5(v >> 5 & 31), w5(v & 31));
  const uint32_t g = v >> 5 & 63;
  return PackRgb(w5(v >> 11 & 31), uint8_t(g << 2 | g >> 4), w5(v & 31));
}

TGrid Want(const TBitmap& b) {
  if (b.bitsPerPixel != 15 && b.bitsPerPixel != 16) return BitmapGrid(b);
  TGrid g{b.width, b.height, {}};
  for (int y = 0; y < b.height; ++y)
    for (int x = 0; x < b.width; ++x) g.px.push_back(Widened(b, x, y));
  return g;
}

TEST(RtlWriter, ReadsBackAsWritten) {
  struct TPlot {
    const char* ps;
    TRtlPlotSize size;
  } plots[] = {{"", {15120, 10760}}, {"PS1000,2000;", {1000, 2000}}};
  std::vector<TBitmap> bitmaps;
  for (int bpp : {1, 4, 8, 15, 16, 24, 32}) bitmaps.push_back(RandomBitmap(37, 23, bpp, unsigned(bpp)));
  // Two-colour pictures with black first, black second, and no black.
  for (std::vector<uint32_t> pal :
       {std::vector<uint32_t>{0x000000, 0xFFFFFF}, {0xFFFFFF, 0x000000}, {0x0000FF, 0xFF8000}}) {
    bitmaps.push_back(RandomBitmap(45, 9, 1, 99));
    bitmaps.back().palette = pal;
  }
  for (const TPlot& p : plots) {
    for (const TBitmap& b : bitmaps) {
      SCOPED_TRACE(std::to_string(b.bitsPerPixel) + " bits, plot " + p.ps);
      std::string text = std::string("IN;") + p.ps;
      // 300 plotter units a pixel: an image 37 x 23 pixels placed with its
      // top-left corner at (1000, 9000).
      ASSERT_EQ(WriteBitmapAsRtl(1000, 9000, b.width * 300, b.height * 300, b, kRopSrcCopy, p.size, text), 0);
      auto d = Interpret(text);
      const auto nodes = Nodes(*d);
      ASSERT_EQ(nodes.size(), 1u);
      TBitmap back;
      ASSERT_TRUE(RasterImageToBitmap(nodes[0], TBlackPenColours{}, back));
      EXPECT_EQ(BitmapGrid(back), Want(b));
      EXPECT_NEAR(nodes[0].left, 1000, 2);
      EXPECT_NEAR(nodes[0].top, 9000, 2);
      EXPECT_NEAR(nodes[0].right, 1000 + b.width * 300, 2);
      EXPECT_NEAR(nodes[0].bottom, 9000 - b.height * 300, 2);
    }
  }
}

TEST(RtlWriter, EmptyPaletteClosesTheBlock) {
  TBitmap b = RandomBitmap(8, 8, 8, 1);
  b.palette.clear();
  std::string text;
  ASSERT_EQ(WriteBitmapAsRtl(0, 100, 80, 80, b, kRopSrcCopy, {15120, 10760}, text), 0);
  EXPECT_NE(text.find("\x1b%0BPU;PA0,100;"), std::string::npos);
  EXPECT_EQ(text.find("\x1b*b"), text.find("\x1b*b2M"));  // no rows
}

TEST(RtlWriter, PlotOutputBlock) {
  TBitmap b = RandomBitmap(16, 4, 1, 3);
  b.palette = {0xFFFFFF, 0x000000};
  std::string text;
  ASSERT_EQ(PlotBitmapAsRtl(160, 40, b, kRopSrcCopy, {1000, 2000}, text), 0);
  EXPECT_EQ(text.rfind("\x1b%1A\x1b*r16s4T", 0), 0u);
  EXPECT_NE(text.find("\x1b*l204O"), std::string::npos);
  EXPECT_NE(text.find("\x1b*b2M"), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 8), "\x1b*rC\x1b%0B");
}

}  // namespace
}  // namespace kv::test
