// Raster blocks: the ternary raster operations, and nodes of the raster
// image list stretched into their rectangles on the bitmap device. The view
// (0,0)-(1000,1000) on 101 x 101 pixels maps 10 plotter units to a pixel.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>

#include "hpgl/rtl/raster_images.h"
#include "render_support.h"

namespace kv {
namespace {

using test::TRenderFixture;

TEST(Rop3, EveryNamedCode) {
  const uint32_t P = 0x0F33AA, S = 0x5555CC, D = 0x3C3C0F, M = 0xFFFFFF;
  struct Case {
    const char* name;
    uint32_t rop;
    std::function<uint32_t()> expected;
  };
  const Case cases[] = {
      {"BLACKNESS", 0x00000042, [&] { return 0u; }},
      {"NOTSRCERASE", 0x001100A6, [&] { return ~(S | D); }},
      {"NOTSRCCOPY", 0x00330008, [&] { return ~S; }},
      {"SRCERASE", 0x00440328, [&] { return S & ~D; }},
      {"DSTINVERT", 0x00550009, [&] { return ~D; }},
      {"PATINVERT", 0x005A0049, [&] { return P ^ D; }},
      {"SRCINVERT", 0x00660046, [&] { return S ^ D; }},
      {"SRCAND", 0x008800C6, [&] { return S & D; }},
      {"MERGEPAINT", 0x00BB0226, [&] { return ~S | D; }},
      {"MERGECOPY", 0x00C000CA, [&] { return P & S; }},
      {"SRCCOPY", 0x00CC0020, [&] { return S; }},
      {"SRCPAINT", 0x00EE0086, [&] { return S | D; }},
      {"PATCOPY", 0x00F00021, [&] { return P; }},
      {"PATPAINT", 0x00FB0A09, [&] { return P | ~S | D; }},
      {"WHITENESS", 0x00FF0062, [&] { return M; }},
      // The pattern where the source is set, else the destination.
      {"DSPDxax", 0x00E20746, [&] { return ((D ^ P) & S) ^ D; }},
      // The source's clear bits take the pattern (opaque source, RTL).
      {"PSDPxax", 0x00B8074A, [&] { return ((P ^ D) & S) ^ P; }},
      {"DPSnoa", 0x00A20329, [&] { return D & (P | ~S); }},
  };
  for (const Case& c : cases) EXPECT_EQ(ApplyRop3(c.rop, P, S, D), c.expected() & M) << c.name;
}

// An 8 x 8 one-bit node, black where (x + y) is even (x from the left, y
// from the top), on the rectangle (0, 0)-(800, 800).
TRasterImage Checker(int32_t size = 8) {
  TRasterImage n;
  n.header.h.biWidth = size;
  n.header.h.biHeight = size;
  n.header.h.biBitCount = 1;
  n.header.colors = {0x000000, 0xFFFFFF};  // index 0 black, 1 white
  n.header.h.biClrUsed = 2;
  n.bitsPerPixel = 1;
  const int stride = ((size + 31) / 32) * 4;
  n.bits.assign(std::size_t(stride) * size, 0);
  for (int y = 0; y < size; ++y)      // y from the top
    for (int x = 0; x < size; ++x) {  // bottom-up rows
      const bool white = (x + y) % 2 == 1;
      if (white) n.bits[std::size_t(size - 1 - y) * stride + x / 8] |= uint8_t(0x80 >> (x % 8));
    }
  n.left = 0, n.bottom = 0, n.right = 800, n.top = 800;
  n.xExtent = n.yExtent = 800;
  return n;
}

struct TRasterScene {
  TRenderFixture f;
  TOutputJob job{odBitmap};
  std::optional<TKorvane2Form::TUseJob> use;
  explicit TRasterScene(bool window = false) {
    f.Load("IN;", 101, 101, {0, 0, 1000, 1000});
    job.BitmapIsWindowPicture = window;
    job.DeviceUnitsPerMm = 4;
    job.Surface = f.dc.get();
    use.emplace(*f.form, job);
  }
  uint32_t Draw(const TRasterImage& n) {
    const uint32_t h = f.drawing->rasters.Add(n);
    f.form->Context().raster().DrawRasterBlock(h);
    return h;
  }
};

TEST(RasterBlocks, StretchedIntoTheirRectangle) {
  TRasterScene s;
  s.Draw(Checker());
  // Source pixel (i, j) from the top-left covers device pixels
  // (10 i .. 10 i + 9, 20 + 10 j ..).
  for (int j = 0; j < 8; ++j)
    for (int i = 0; i < 8; ++i) {
      const uint32_t want = (i + j) % 2 == 0 ? kBlack : kWhite;
      EXPECT_EQ(s.f.dc->GetPixel(10 * i + 5, 20 + 10 * j + 5), want) << i << "," << j;
    }
  EXPECT_EQ(s.f.dc->GetPixel(90, 50), kWhite);  // outside the rectangle
}

TEST(RasterBlocks, MirroredViewMirrorsTheImage) {
  TRenderFixture f;
  f.Load("IN;", 101, 101, {0, 0, 1000, 1000});
  TRasterImage n = Checker();
  n.bits.assign(n.bits.size(), 0xFF);
  n.bits[std::size_t(7) * 4] = 0x7F;  // only the top-left source pixel black
  const uint32_t h = f.drawing->rasters.Add(n);
  f.settings.MirroredView = 1;
  f.form->ZoomPnt(0, 0, 1000, 1000);
  TOutputJob job(odBitmap);
  job.Surface = f.dc.get();
  TKorvane2Form::TUseJob use(*f.form, job);
  f.form->UseMirrorView();
  f.form->Context().raster().DrawRasterBlock(h);
  f.form->UsePlainView();
  int black = 0, x = -1;
  for (int px = 0; px < 101; ++px)
    if (f.dc->GetPixel(px, 25) == kBlack) ++black, x = px;
  EXPECT_EQ(black, 10);
  EXPECT_GT(x, 50);  // the left of the image now shows on the right
}

TEST(RasterBlocks, RasterOperationsMeetThePicture) {
  struct Case {
    uint32_t rop;
    uint32_t onBlack, onWhite;  // results over a red picture
  };
  const uint32_t red = PackRgb(255, 0, 0), blue = PackRgb(0, 0, 255);
  const Case cases[] = {
      {kRopSrcCopy, kBlack, kWhite}, {kRopSrcAnd, kBlack, red},  // white source keeps the picture
      {0x00EE0086, red, kWhite},                                 // SRCPAINT: black source keeps it
      {0x00E20746, red, blue},                                   // the brush (the node's colour) where set
      {0x00F00021, blue, blue},                                  // PATCOPY
  };
  for (const Case& c : cases) {
    TRasterScene s;
    TDcBrush b;
    b.color = red;
    s.f.dc->SetBrush(b);
    s.f.dc->FillRect(0, 0, 101, 101);
    TRasterImage n = Checker();
    n.rop = c.rop;
    n.colour = blue;
    s.Draw(n);
    EXPECT_EQ(s.f.dc->GetPixel(5, 25), c.onBlack) << std::hex << c.rop;
    EXPECT_EQ(s.f.dc->GetPixel(15, 25), c.onWhite) << std::hex << c.rop;
  }
}

TEST(RasterBlocks, NothingForOtherPagesOrDegenerateRectangles) {
  TRasterScene s;
  TRasterImage other = Checker();
  other.page = 2;
  s.f.drawing->rasters.Add(other);
  s.f.form->Context().raster().DrawRasterLayer();
  EXPECT_EQ(s.f.InkCount(), 0);
  TRasterImage thin = Checker();
  thin.right = 2;  // one device column
  s.Draw(thin);
  EXPECT_EQ(s.f.InkCount(), 0);
  s.f.drawing->rasters.Add(Checker());
  s.f.form->Context().raster().DrawRasterLayer();  // the whole page-1 node of the list is drawn
  EXPECT_GT(s.f.InkCount(), 0);
}

TEST(RasterBlocks, ReducedOneBitImageShowsGreyLevelsOnTheWindow) {
  // 200 x 200 source pixels into 81 x 81 window pixels: each shows the
  // share of white in its box.
  auto render = [](bool window) {
    TRasterScene s(window);
    s.Draw(Checker(200));
    int grey = 0;
    for (int y = 25; y < 95; ++y)
      for (int x = 5; x < 75; ++x) {
        const uint32_t c = s.f.dc->GetPixel(x, y);
        grey += c != kBlack && c != kWhite;
      }
    return grey;
  };
  EXPECT_GT(render(true), 4000);
  EXPECT_EQ(render(false), 0);  // exported bitmaps take whole source pixels
}

}  // namespace
}  // namespace kv
