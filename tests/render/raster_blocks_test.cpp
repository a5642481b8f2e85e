// Raster blocks: the imaging steps (grey, mirror, cut, reduction to grey
// levels, crop to the window) and raster nodes drawn by the player on the
// bitmap device and the window picture.
#include "render/raster_blocks.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <set>

#include "hpgl/rtl/raster_images.h"
#include "platform/emf/emf_writer.h"
#include "tests/render/render_support.h"

namespace kv::test {
namespace {

std::string Esc(std::string_view s) {
  // Appended, not prefixed: GCC 12 at -O3 misreads the prefixing copy as overlapping.
  std::string r(1, '\x1b');
  r += s;
  return r;
}

// An HP RTL raster of w x h dots at 300 dpi (dot(x, y) true is ink) at the
// pen position, with the escape sequences `setup` before it.
std::string Raster(int w, int h, const std::function<bool(int, int)>& dot, const std::string& setup) {
  std::string s = Esc("%1A") + Esc("*t300R") + setup +
                  Esc("*r" + std::to_string(w) + "s" + std::to_string(h) + "T") + Esc("*r1A");
  const int n = (w + 7) / 8;
  for (int y = 0; y < h; ++y) {
    std::string row(std::size_t(n), '\0');
    for (int x = 0; x < w; ++x)
      if (dot(x, y)) row[std::size_t(x / 8)] = char(row[std::size_t(x / 8)] | (0x80 >> (x % 8)));
    s += Esc("*b" + std::to_string(n) + "W") + row;
  }
  return s + Esc("*rC") + Esc("%0B");
}

const std::string kSrcAnd = Esc("*l136O");

TBitmap Bitmap1(const std::vector<const char*>& rows, std::vector<uint32_t> palette) {
  TBitmap b;
  b.Allocate(int32_t(std::strlen(rows[0])), int32_t(rows.size()), 1);
  for (int32_t y = 0; y < b.height; ++y)
    for (int32_t x = 0; x < b.width; ++x)
      if (rows[std::size_t(y)][x] == '1') b.Row(y)[x / 8] |= uint8_t(0x80 >> (x % 8));
  b.palette = std::move(palette);
  return b;
}

uint32_t Colour(const TBitmap& b, int32_t x, int32_t y) {
  const uint8_t* r = b.Row(y);
  switch (b.bitsPerPixel) {
    case 1: return b.palette[(r[x / 8] >> (7 - x % 8)) & 1];
    case 8: return b.palette[r[x]];
    default: return uint32_t(r[3 * x + 2]) | uint32_t(r[3 * x + 1]) << 8 | uint32_t(r[3 * x]) << 16;
  }
}

// ---- imaging steps ---------------------------------------------------------------------

TEST(RasterImaging, GreyMirrorCutAndSwap) {
  TBitmap c;
  c.Allocate(2, 1, 24);
  c.Row(0)[0] = 0, c.Row(0)[1] = 0, c.Row(0)[2] = 255;  // red (blue, green, red bytes)
  c.Row(0)[3] = 255, c.Row(0)[4] = 255, c.Row(0)[5] = 255;
  TBitmap g = c;
  ASSERT_TRUE(GrayImage(g));
  EXPECT_EQ(g.bitsPerPixel, 8);
  EXPECT_EQ(Colour(g, 0, 0), 0x4C4C4Cu);  // 0.299 x 255
  EXPECT_EQ(Colour(g, 1, 0), 0xFFFFFFu);
  SwapRedBlue(c);
  EXPECT_EQ(Colour(c, 0, 0), 0xFF0000u);

  // Indexed pictures take the grey of their palette entry; an index past
  // the palette is black.
  for (const int bpp : {4, 8}) {
    SCOPED_TRACE(bpp);
    TBitmap p;
    p.Allocate(3, 1, bpp);
    p.palette = {0x0000FF, 0x00FF00};  // red, green (0x00BBGGRR)
    if (bpp == 8) {
      p.Row(0)[0] = 1, p.Row(0)[1] = 0, p.Row(0)[2] = 200;
    } else {
      p.Row(0)[0] = 0x10, p.Row(0)[1] = 0x90;  // 1, 0, then 9
    }
    ASSERT_TRUE(GrayImage(p));
    EXPECT_EQ(p.bitsPerPixel, 8);
    EXPECT_EQ(Colour(p, 0, 0), 0x969696u);  // 0.587 x 255
    EXPECT_EQ(Colour(p, 1, 0), 0x4C4C4Cu);
    EXPECT_EQ(Colour(p, 2, 0), 0u);
  }

  TBitmap one = Bitmap1({"100", "000"}, {0x0000FF, 0xFFFFFF});
  ASSERT_TRUE(GrayImage(one));
  EXPECT_EQ(one.bitsPerPixel, 1);
  EXPECT_EQ(one.palette[0], 0x4C4C4Cu);

  TBitmap m = Bitmap1({"1100", "0001"}, {0, 0xFFFFFF});
  ASSERT_TRUE(MirrorBitmap(m, true, true));
  EXPECT_EQ(Colour(m, 0, 0), 0xFFFFFFu);
  EXPECT_EQ(Colour(m, 2, 1), 0xFFFFFFu);
  EXPECT_EQ(Colour(m, 3, 1), 0xFFFFFFu);
  EXPECT_EQ(Colour(m, 1, 1), 0u);
  ASSERT_TRUE(CutRectImage(m, 2, 1, 4, 2));
  EXPECT_EQ(m.width, 2);
  EXPECT_EQ(m.height, 1);
  EXPECT_EQ(Colour(m, 0, 0), 0xFFFFFFu);
  EXPECT_FALSE(CutRectImage(m, 5, 0, 9, 1));
}

// One-bit rows of any width mirror bit for bit (the rows are padded).
TEST(RasterImaging, OneBitRowsOfAnyWidthMirror) {
  for (int w : {1, 7, 8, 9, 31, 32, 33, 70}) {
    TBitmap b;
    ASSERT_TRUE(b.Allocate(w, 2, 1));
    for (int x = 0; x < w; ++x)
      if ((x * 7) % 3 == 0 || x == w - 1) b.Row(1)[x / 8] |= uint8_t(0x80 >> (x % 8));
    const TBitmap before = b;
    ASSERT_TRUE(MirrorBitmap(b, true, false));
    for (int x = 0; x < w; ++x)
      ASSERT_EQ((b.Row(1)[x / 8] >> (7 - x % 8)) & 1,
                (before.Row(1)[(w - 1 - x) / 8] >> (7 - (w - 1 - x) % 8)) & 1)
          << "width " << w << " x " << x;
  }
}

// A node's rows read in place give the pixels of its bitmap copy: any
// part of them, at any bit offset and depth, from bottom-up and top-down
// DIBs, and blitted through a negative stride as the copy is blitted.
TEST(RasterImaging, RowsReadInPlaceMatchTheBitmapCopy) {
  for (int bpp : {1, 4, 8, 24}) {
    for (bool bottomUp : {true, false}) {
      SCOPED_TRACE("bpp " + std::to_string(bpp) + (bottomUp ? " bottom-up" : " top-down"));
      TRasterImage node;
      const int32_t w = 37, h = 11;
      node.bitsPerPixel = int16_t(bpp);
      node.header.h.biWidth = w;
      node.header.h.biHeight = bottomUp ? h : -h;
      node.header.h.biBitCount = uint16_t(bpp);
      if (bpp <= 8)
        for (uint32_t i = 0; i < (1u << bpp); ++i) node.header.colors.push_back(i * 0x010203u);
      const std::size_t stride = std::size_t(WordAligned(int64_t(w) * bpp));
      node.bits.resize(stride * h);
      for (std::size_t i = 0; i < node.bits.size(); ++i) node.bits[i] = uint8_t(i * 37 + i / 7);
      TBitmap copy;
      TRasterRows rows;
      ASSERT_TRUE(RasterImageToBitmap(node, TBlackPenColours{}, copy));
      ASSERT_TRUE(RasterImageRows(node, TBlackPenColours{}, rows));
      EXPECT_EQ(rows.palette, copy.palette);
      for (auto [x0, y0, x1, y1] : {std::array{0, 0, w, h}, std::array{3, 2, 30, 9}, std::array{9, 0, 10, 1},
                                    std::array{17, 5, 37, 11}, std::array{-4, -2, 50, 20}}) {
        TBitmap part, cut = copy;
        ASSERT_TRUE(rows.Copy(x0, y0, x1, y1, part));
        ASSERT_TRUE(CutRectImage(cut, x0, y0, x1, y1));
        ASSERT_EQ(part.width, cut.width);
        ASSERT_EQ(part.height, cut.height);
        for (int32_t y = 0; y < cut.height; ++y)
          for (int32_t x = 0; x < cut.width; ++x)
            ASSERT_EQ(GetPackedPixel(part.Row(y), x, bpp), GetPackedPixel(cut.Row(y), x, bpp))
                << "part " << x0 << "," << y0 << " pixel " << x << "," << y;
      }
      // Stretched over a surface of another size, in place and from the copy.
      for (auto [cx, cy] : {std::array{37, 11}, std::array{90, 25}, std::array{13, 4}}) {
        std::vector<uint32_t> a(std::size_t(cx * cy), 0xFF123456u), b = a;
        const TBlitTarget ta{a.data(), cx, cy, cx}, tb{b.data(), cx, cy, cx};
        StretchBlitPixels(ta, 0, 0, cx, cy, BlitSourceOf(rows), kRop3SrcCopy, TStretchMode::And, {});
        StretchBlitPixels(tb, 0, 0, cx, cy, BlitSourceOf(copy), kRop3SrcCopy, TStretchMode::And, {});
        EXPECT_EQ(a, b) << cx << " x " << cy;
      }
    }
  }
}

// A page drawn in bands greys a colour picture once: the copy made for the
// first band serves the others, and it is the picture GrayImage makes.
TEST(RasterImaging, GreyCopyIsMadeOncePerPicture) {
  TRasterImage node;
  const int32_t w = 23, h = 9;
  node.bitsPerPixel = 24;
  node.header.h.biWidth = w;
  node.header.h.biHeight = h;
  node.header.h.biBitCount = 24;
  node.bits.resize(std::size_t(WordAligned(int64_t(w) * 24)) * h);
  for (std::size_t i = 0; i < node.bits.size(); ++i) node.bits[i] = uint8_t(i * 53 + i / 5);
  TRasterRows rows;
  TBitmap copy;
  ASSERT_TRUE(RasterImageRows(node, TBlackPenColours{}, rows));
  ASSERT_TRUE(RasterImageToBitmap(node, TBlackPenColours{}, copy));
  ASSERT_TRUE(GrayImage(copy));
  TRasterGreyCache cache;
  const TBitmap* first = cache.GreyOf(rows);
  ASSERT_NE(first, nullptr);
  for (int band = 0; band < 5; ++band) EXPECT_EQ(cache.GreyOf(rows), first);
  EXPECT_EQ(cache.entries.size(), 1u);
  EXPECT_EQ(first->pixels, copy.pixels);
  EXPECT_EQ(first->palette, copy.palette);
  // The same rows read the other way up are another picture.
  TRasterRows flipped = rows;
  flipped.top += std::ptrdiff_t(h - 1) * rows.step;
  flipped.step = -rows.step;
  EXPECT_NE(cache.GreyOf(flipped), first);
  EXPECT_EQ(cache.entries.size(), 2u);
}

// A one-bit picture reduced to a quarter of its size shows the share of its
// set bits as levels between its two colours.
TEST(RasterImaging, ReductionGivesGreyLevelsBetweenTheTwoColours) {
  // Columns: every second set, then every fourth, then none, then all.
  std::vector<std::string> rows(8);
  for (auto& r : rows)
    for (int x = 0; x < 32; ++x) {
      const int band = x / 8;
      const bool on = band == 0 ? x % 2 == 0 : band == 1 ? x % 4 == 0 : band == 3;
      r += on ? '1' : '0';
    }
  std::vector<const char*> p;
  for (auto& r : rows) p.push_back(r.c_str());
  struct TCase {
    uint32_t c0, c1;
    std::array<uint32_t, 4> want;
  };
  const TCase cases[] = {
      {0x000000, 0xFFFFFF, {0x808080, 0x404040, 0x000000, 0xFFFFFF}},
      {0xFFFFFF, 0x000000, {0x7F7F7F, 0xBFBFBF, 0xFFFFFF, 0x000000}},
      // red ink on white paper: levels run from white to red
      {0xFFFFFF, 0x0000FF, {0x7F7FFF, 0xBFBFFF, 0xFFFFFF, 0x0000FF}},
  };
  for (const TCase& c : cases) {
    const TBitmap b = Bitmap1(p, {c.c0, c.c1});
    TBitmap out;
    ASSERT_TRUE(ReduceToGreyLevels(b, 8, 2, out));
    ASSERT_EQ(out.bitsPerPixel, 8);
    for (int band = 0; band < 4; ++band)
      for (int k = 0; k < 2; ++k) EXPECT_EQ(Colour(out, band * 2 + k, 1), c.want[std::size_t(band)]) << band;
  }
}

TEST(RasterImaging, CropToWindow) {
  struct TCase {
    const char* name;
    TDevRect r;
    TDevRect want;
    int32_t w, h;  // the picture left
  };
  // Window 0..100 x 0..50; pictures of 20 x 10 pixels.
  const TCase cases[] = {
      {"wholly inside", {10, 10, 30, 20}, {10, 10, 30, 20}, 20, 10},
      {"outside", {200, 10, 220, 20}, {200, 10, 220, 20}, 20, 10},
      {"half out on the left", {-10, 0, 10, 10}, {0, 0, 10, 10}, 10, 10},
      {"scaled, out at the bottom right", {60, 30, 140, 70}, {60, 30, 100, 50}, 10, 5},
      {"less than 2 pixels visible", {99, 0, 139, 10}, {99, 0, 139, 10}, 20, 10},
      // two device pixels a picture pixel: the cut keeps whole pixels and
      // the rectangle stays registered with the uncut picture
      {"between picture pixels", {-3, 0, 37, 20}, {-1, 0, 37, 20}, 19, 10},
  };
  for (const TCase& c : cases) {
    TBitmap b;
    b.Allocate(20, 10, 8);
    TDevRect r = c.r;
    CropImageToWindow(r, b, 100, 50);
    EXPECT_EQ(r.left, c.want.left) << c.name;
    EXPECT_EQ(r.top, c.want.top) << c.name;
    EXPECT_EQ(r.right, c.want.right) << c.name;
    EXPECT_EQ(r.bottom, c.want.bottom) << c.name;
    EXPECT_EQ(b.width, c.w) << c.name;
    EXPECT_EQ(b.height, c.h) << c.name;
  }
}

// ---- raster nodes on the devices -------------------------------------------------------

struct TBox {
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
};

TBox InkBox(const TDeviceContext& dc, uint32_t paper = 0xFFFFFF) {
  TBox b;
  for (int y = 0; y < dc.Height(); ++y)
    for (int x = 0; x < dc.Width(); ++x)
      if (dc.GetPixel(x, y) != paper) {
        b.x0 = std::min(b.x0, x), b.y0 = std::min(b.y0, y);
        b.x1 = std::max(b.x1, x), b.y1 = std::max(b.y1, y);
      }
  return b;
}

// Left half of the raster inked: 64 x 32 dots, a node of 32 x 64 pixels
// (rows run up the page) at (1000, 1000).
bool LeftHalf(int x, int) { return x < 32; }

class RasterNodes : public ::testing::Test {};

TEST_F(RasterNodes, DrawnIntoTheirRectangleAndMirroredWithTheView) {
  // The first 8 rows and the first 32 dots of each: a corner of the node.
  const auto corner = [](int x, int y) { return x < 32 && y < 8; };
  int side[2] = {0, 0};
  for (bool mirrored : {false, true}) {
    SCOPED_TRACE(mirrored ? "mirrored" : "plain");
    TRenderFixture f;
    f.Load("IN;PA1000,1000;" + Raster(64, 32, corner, kSrcAnd), 400, 400, {900, 900, 1300, 1300});
    f.settings.MirroredView = mirrored;
    f.Render();
    const TRasterImage* n = f.drawing->rasters.Find(1);
    ASSERT_NE(n, nullptr);
    f.form->UseMirrorView();
    int32_t x0, y0, x1, y1;
    f.form->Context().WorldToDevice(n->left, n->bottom, x0, y0);
    f.form->Context().WorldToDevice(n->right, n->top, x1, y1);
    f.form->UsePlainView();
    const TBox b = InkBox(*f.dc);
    ASSERT_GE(b.x1, 0);
    // At raster orientation 90 the dots of a row run up the plot's y axis
    // (as the PCL cursor's x does): the first dots of every row fill the
    // lower half, the first rows one quarter of the width.
    EXPECT_NEAR(b.y1, std::max(y0, y1) - 1, 1);
    EXPECT_NEAR(b.y0, (y0 + y1) / 2, 2);
    EXPECT_NEAR(b.x1 - b.x0 + 1, std::abs(x1 - x0) / 4, 2);
    side[mirrored] = std::abs(b.x0 - std::min(x0, x1)) <= 1       ? -1
                     : std::abs(b.x1 - std::max(x0, x1) + 1) <= 1 ? 1
                                                                  : 0;
    SaveImageDeviceContext(
        *f.dc, std::string(KORVANE_BINARY_DIR) + "/raster_corner" + (mirrored ? "_m" : "") + ".png");
  }
  EXPECT_NE(side[0], 0);
  EXPECT_EQ(side[1], -side[0]);
}

// A rectangle thinner than one device column is not drawn.
TEST_F(RasterNodes, DegenerateRectangleDrawsNothing) {
  TRenderFixture f;
  f.Load("IN;PA1000,1000;" + Raster(
                                 8, 8, [](int, int) { return true; }, kSrcAnd),
         100, 100, {0, 0, 400000, 400000});
  f.Render();
  EXPECT_EQ(f.InkCount(), 0);
  f.Load("IN;PA1000,1000;" + Raster(
                                 8, 8, [](int, int) { return true; }, kSrcAnd),
         100, 100, {900, 900, 1100, 1100});
  f.Render();
  EXPECT_GT(f.InkCount(), 0);
}

// With "Turn down image" the images are drawn once, before the vectors.
TEST_F(RasterNodes, TurnDownImageDrawsOnceBeforeTheVectors) {
  // A line of pen 2 crosses where the raster is; the raster ANDs black.
  const std::string line = "SP2;PA900,1100;PD1300,1100;PU;";
  const std::string and_ = "IN;" + line + "PA1000,1000;" +
                           Raster(
                               64, 32, [](int, int) { return true; }, kSrcAnd);
  // An XOR raster drawn twice would cancel itself.
  const std::string xor_ = "IN;PA1000,1000;" + Raster(64, 32, LeftHalf, Esc("*l102O"));
  for (uint8_t turnDown : {0, 1}) {
    SCOPED_TRACE(int(turnDown));
    TRenderFixture f;
    f.pens.PenWidths[2] = 100;  // 1 mm
    f.settings.TurnDownImage = turnDown;
    f.Load(and_, 400, 400, {900, 900, 1300, 1300});
    f.Render();
    int32_t x, y;
    f.form->Context().WorldToDevice(1050, 1100, x, y);
    // On top of the image the line shows; under it the image covers it.
    if (turnDown)
      EXPECT_NE(f.dc->GetPixel(x, y), 0u);
    else
      EXPECT_EQ(f.dc->GetPixel(x, y), 0u);
    f.Load(xor_, 400, 400, {900, 900, 1300, 1300});
    f.Render();
    EXPECT_GT(f.InkCount(), 1000);
  }
}

TEST_F(RasterNodes, LayerDrawsOnlyTheCurrentPage) {
  TRenderFixture f;
  f.settings.TurnDownImage = 1;
  f.settings.MultiPageMode = true;
  const auto all = [](int, int) { return true; };
  f.Load("IN;PA1000,1000;" + Raster(16, 16, all, kSrcAnd) + "PA5000,5000;PD5001,5000;PU;PG;PA1200,1200;" +
             Raster(16, 16, all, kSrcAnd),
         400, 400, {900, 900, 1300, 1300});
  ASSERT_EQ(f.drawing->rasters.Find(2)->page, 2);
  SelectPage(*f.drawing, 1);
  f.Render();
  const TBox b = InkBox(*f.dc);
  int32_t x, y;
  f.form->Context().WorldToDevice(1000, 1000, x, y);
  EXPECT_NEAR(b.x0, x, 1);
  EXPECT_NEAR(b.y1, y, 1);
  f.form->Context().WorldToDevice(1200, 1200, x, y);
  EXPECT_LT(b.x1, x);
}

// In black-and-white display the dots of a one-bit AND image take the ink
// colour and the rest stays paper; on black paper the image is merged with
// OR, so it shows light instead of vanishing.
TEST_F(RasterNodes, BlackAndWhiteDisplayOnEitherPaper) {
  for (uint32_t paper : {kWhite, kBlack}) {
    SCOPED_TRACE(paper);
    TRenderFixture f;
    f.settings.BlackPenDisplay = true;
    f.Load("IN;PA1000,1000;" + Raster(64, 32, LeftHalf, Esc("*l252O") + Esc("*v0N")), 400, 400,
           {900, 900, 1300, 1300});
    ASSERT_EQ(f.drawing->rasters.Find(1)->rop, kRopSrcAnd);
    TDcBrush back;
    back.color = paper;
    f.form->BackBuffer().SetBrush(back);
    f.form->BackBuffer().FillRect(0, 0, 400, 400);
    f.form->Context().paperColor = paper;
    f.form->Context().inkColor = paper == kBlack ? kWhite : kBlack;
    f.form->UseMirrorView();
    f.form->Context().raster().DrawRasterBlock(1);
    const TRasterImage* n = f.drawing->rasters.Find(1);
    int32_t x0, y0, x1, y1;
    f.form->Context().WorldToDevice(n->left, n->bottom, x0, y0);
    f.form->Context().WorldToDevice(n->right, n->top, x1, y1);
    // The dots (the first half of every row) fill the lower half.
    const TBox b = InkBox(f.form->BackBuffer(), paper);
    ASSERT_GE(b.x1, 0);
    EXPECT_NEAR(b.y1, std::max(y0, y1) - 1, 1);
    EXPECT_NEAR(b.y0, (y0 + y1) / 2, 2);
    EXPECT_EQ(f.form->BackBuffer().GetPixel((b.x0 + b.x1) / 2, (b.y0 + b.y1) / 2),
              f.form->Context().inkColor);
    SaveImageDeviceContext(f.form->BackBuffer(), std::string(KORVANE_BINARY_DIR) + "/raster_bw_paper_" +
                                                     (paper == kBlack ? "black" : "white") + ".png");
  }
}

// A fine one-bit picture reduced on the window shows grey levels; the
// exported bitmap keeps two colours.
TEST_F(RasterNodes, ReducedOnTheWindowWithGreyLevels) {
  const auto fine = [](int x, int y) { return (x + y) % 3 == 0; };
  TRenderFixture f;
  f.Load("IN;PA0,0;" + Raster(900, 600, fine, kSrcAnd), 300, 300, {0, 0, 3100, 3100});
  f.form->RenderDoubleBuffered();
  std::set<uint32_t> window, exported;
  for (int y = 0; y < 300; ++y)
    for (int x = 0; x < 300; ++x) window.insert(f.form->BackBuffer().GetPixel(x, y));
  f.Render();
  for (int y = 0; y < 300; ++y)
    for (int x = 0; x < 300; ++x) exported.insert(f.dc->GetPixel(x, y));
  SaveImageDeviceContext(f.form->BackBuffer(),
                         std::string(KORVANE_BINARY_DIR) + "/raster_reduced_window.png");
  int greys = 0;
  for (uint32_t c : window) greys += c != 0 && c != 0xFFFFFF && (c & 0xFF) == (c >> 8 & 0xFF);
  EXPECT_GE(greys, 1);
  EXPECT_LE(exported.size(), 2u);
}

// Zoomed in, the window cuts the picture to what it shows: the window and
// the exported bitmap of the same view show the same pixels, give or take
// one pixel at the edges (the window's rectangle is one pixel larger). The
// view starts between two raster dots (a dot is 10 pixels here), where a
// cut rounded to whole dots would shift the picture by several pixels.
TEST_F(RasterNodes, WindowCutMatchesTheUncutPicture) {
  const auto diagonal = [](int x, int y) { return std::abs(x - 2 * y) < 6 || x % 50 < 3; };
  TRenderFixture f;
  f.Load("IN;PA0,0;" + Raster(400, 200, diagonal, kSrcAnd), 300, 200, {150, 300, 250, 367});
  f.form->RenderDoubleBuffered();
  f.Render();
  const TDeviceContext &win = f.form->BackBuffer(), &exp = *f.dc;
  auto near = [](const TDeviceContext& dc, int x, int y, uint32_t c) {
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx)
        if (x + dx >= 0 && y + dy >= 0 && x + dx < dc.Width() && y + dy < dc.Height() &&
            dc.GetPixel(x + dx, y + dy) == c)
          return true;
    return false;
  };
  int differ = 0, ink = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 300; ++x) {
      ink += exp.GetPixel(x, y) == 0;
      differ += !near(exp, x, y, win.GetPixel(x, y)) || !near(win, x, y, exp.GetPixel(x, y));
    }
  SaveImageDeviceContext(win, std::string(KORVANE_BINARY_DIR) + "/raster_window_cut.png");
  EXPECT_GT(ink, 1000);
  EXPECT_EQ(differ, 0);
}

// The metafiles get one StretchDIBits record with the image's operation;
// the devices whose writers take raster blocks elsewhere get nothing here.
TEST_F(RasterNodes, MetafileRecordAndTheOtherDevices) {
  TRenderFixture f;
  f.Load("IN;PA1000,1000;" + Raster(64, 32, LeftHalf, kSrcAnd), 400, 400, {900, 900, 1300, 1300});
  for (TOutputDevice d :
       {odColorMetafile, odMonoMetafile, odPdf, odDxf, odComment, odIges, odSxf, odPlotter1}) {
    SCOPED_TRACE(int(d));
    TEmfWriter emf(10000, 10000);
    emf.SetWindowExt(400, 400);
    TOutputJob job(d);
    job.Surface = &emf;
    {
      TKorvane2Form::TUseJob use(*f.form, job);
      f.form->UseMirrorView();
      f.form->Context().raster().DrawRasterBlock(1);
    }
    const std::vector<uint8_t>& bytes = emf.Finish();
    int records = 0;
    uint32_t rop = 0;
    for (std::size_t at = 0; at + 8 <= bytes.size();) {
      uint32_t type, size;
      std::memcpy(&type, &bytes[at], 4);
      std::memcpy(&size, &bytes[at + 4], 4);
      if (type == emrStretchDiBits) {
        ++records;
        std::memcpy(&rop, &bytes[at + 68], 4);
      }
      if (size == 0) break;
      at += size;
    }
    const bool metafile = d == odColorMetafile || d == odMonoMetafile;
    EXPECT_EQ(records, metafile ? 1 : 0);
    if (metafile) {
      EXPECT_EQ(rop, kRopSrcAnd);
    }
  }
}

}  // namespace
}  // namespace kv::test
