// The HP RTL writers, read back by the program's own RTL reader.
#include "hpgl/rtl/rtl_writer.h"

#include <gtest/gtest.h>

#include "hpgl/rtl/raster_rows.h"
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

// The plot output's block: the rows as they are on a plot whose length is
// below its width, else turned a quarter (kind 2) with the sizes exchanged.
TEST(RtlWriter, PlotOutputBlock) {
  TBitmap b = RandomBitmap(16, 4, 1, 3);
  b.palette = {0xFFFFFF, 0x000000};
  struct TCase {
    TRtlPlotSize plot;
    TBitmap rows;
    const char* head;
    const char* size;
  };
  const TCase cases[] = {
      {{1000, 2000}, b, "\x1b%1A\x1b*r16s4T", "\x1b*t113h28V"},
      {{2000, 1000}, RotateBitmap(b, 2), "\x1b%1A\x1b*r4s16T", "\x1b*t28h113V"},
      {{1500, 1500}, RotateBitmap(b, 2), "\x1b%1A\x1b*r4s16T", "\x1b*t28h113V"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.head);
    std::string text;
    ASSERT_EQ(PlotBitmapAsRtl(160, 40, b, kRopSrcCopy, c.plot, text), 0);
    EXPECT_EQ(text.rfind(c.head, 0), 0u);
    EXPECT_NE(text.find(c.size), std::string::npos);
    EXPECT_NE(text.find("\x1b*l204O"), std::string::npos);
    EXPECT_NE(text.find("\x1b*b2M"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 8), "\x1b*rC\x1b%0B");
    // The rows are the expected bitmap's, PackBits-coded, inverted with the
    // exchanged palette (white first, black second).
    std::string rows;
    for (int32_t y = 0; y < c.rows.height; ++y) {
      std::vector<uint8_t> row(c.rows.Row(y), c.rows.Row(y) + (c.rows.width + 7) / 8);
      for (uint8_t& v : row) v = uint8_t(~v);
      std::vector<uint8_t> packed;
      PackBitsEncodeRow(row.data(), row.size(), packed);
      rows += "\x1b*b" + std::to_string(packed.size()) + "W" + std::string(packed.begin(), packed.end());
    }
    EXPECT_NE(text.find(rows), std::string::npos);
  }
}

}  // namespace
}  // namespace kv::test
