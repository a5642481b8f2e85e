// Band surfaces: a band of an image surface holds exactly the pixels of
// its rows of the whole surface, whatever crosses the band's edges or
// passes just beside them (thin and wide lines, fills with pattern brushes
// and raster operations, text, raster blocks, clipping, shapes drawn again
// elsewhere), so an export made band by band is the page.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/device_context.h"
#include "platform/qt/image_access.h"
#include "platform/rop3.h"

namespace kv {
namespace {

constexpr int kW = 157, kH = 211;

using TScript = std::function<void(TDeviceContext&)>;

void Pen(TDeviceContext& dc, uint32_t color, int width) {
  TDcPen p;
  p.color = color;
  p.width = width;
  dc.SetPen(p);
}

void ThinAndWideLines(TDeviceContext& dc) {
  Pen(dc, 0x000000, 1);
  for (int i = 0; i < 12; ++i) {
    dc.MoveTo(-20 + 7 * i, -30);
    dc.LineTo(kW + 40 - 13 * i, kH + 25 - 3 * i);
  }
  Pen(dc, 0x2040C0, 5);
  const TDcPoint zig[] = {{3, 2}, {150, 37}, {11, 101}, {140, 139}, {20, 207}, {155, 190}};
  dc.Polyline(zig, 6);
  Pen(dc, 0x00A000, 9);
  dc.MoveTo(80, -50);
  dc.LineTo(81, 260);
  // Wide pens whose points lie just above or below a band still reach it.
  for (int y = -4; y < kH + 4; y += 11) {
    Pen(dc, 0x804000, 3 + y % 7);
    dc.MoveTo(5, y);
    dc.LineTo(150, y + 1);
    const TDcPoint tick[] = {{120, y}, {130, y}, {140, y - 1}};
    dc.Polyline(tick, 3);
  }
}

void PatternFillsUnderRasterOperations(TDeviceContext& dc) {
  TDcBrush hatch;
  hatch.style = TDcBrush::Pattern;
  hatch.pattern = {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81};
  dc.SetTextColor(0x000000);
  dc.SetBkColor(0xFFFFFF);
  dc.SetBrush(hatch);
  Pen(dc, 0xC00000, 3);
  const TDcPoint star[] = {{78, 0}, {120, 200}, {5, 70}, {152, 70}, {36, 200}};
  dc.Polygon(star, 5, TFillRule::Alternate);
  TDcBrush solid;
  solid.color = 0x00FFFF;
  dc.SetBrush(solid);
  dc.SetRop2(TRop2::XorPen);
  const TDcPoint rings[] = {{10, 10}, {140, 10}, {140, 190}, {10, 190},
                            {40, 40}, {110, 40}, {110, 160}, {40, 160}};
  const int counts[] = {4, 4};
  dc.PolyPolygon(rings, counts, 2, TFillRule::Winding);
  dc.SetRop2(TRop2::MaskPen);
  dc.FillRect(30, 17, 131, 183);
  dc.SetRop2(TRop2::CopyPen);
}

void TurnedText(TDeviceContext& dc) {
  TDcFont f;
  f.face = "DejaVu Sans";
  f.height = 37;
  f.angle = 63;
  dc.SetFont(f);
  dc.SetTextColor(0x000000);
  dc.TextOut(20, 190, U"Band edges", nullptr, false);
  f.angle = -20;
  f.height = 23;
  dc.SetFont(f);
  dc.SetBkOpaque(true);
  dc.SetBkColor(0xE0E0E0);
  dc.TextOut(5, 60, U"Quarter", nullptr, true);
}

void BlocksPixelsAndClips(TDeviceContext& dc) {
  // A 1-bit checkerboard stretched over most of the surface.
  std::vector<uint8_t> bits(4 * 9);
  for (int y = 0; y < 9; ++y) bits[size_t(y) * 4] = y % 2 ? 0xAA : 0x55;
  TBlitSource src;
  src.width = 8;
  src.height = 9;
  src.bitsPerPixel = 1;
  src.stride = 4;
  src.pixels = bits.data();
  src.monochrome = true;
  dc.SetTextColor(0x000000);
  dc.SetBkColor(0xFFFFFF);
  dc.StretchBlt(12, 7, 131, 190, src, kRop3SrcCopy, TStretchMode::Delete);
  dc.SetClipRect(25, 50, 120, 170);
  Pen(dc, 0xFF00FF, 4);
  dc.MoveTo(0, 0);
  dc.LineTo(kW, kH);
  dc.StretchBlt(-40, 100, 200, -90, src, kRop3SrcInvert, TStretchMode::And);
  dc.ResetClip();
  for (int y = -3; y < kH + 3; y += 5) dc.SetPixel(y % kW, y, 0x0000FF);
}

// The same shapes again and again at other places, as a board's pads,
// holes and track pieces are: every pen (none, thin, wide; a colour of its
// own), both fill rules, outlines without a brush, shapes that cross the
// surface's or the clip's edge, and the same shapes under a raster
// operation and a pattern brush, which are drawn each time.
void RepeatedShapes(TDeviceContext& dc) {
  const std::vector<std::vector<TDcPoint>> shapes = {
      {{6, 0},
       {5, 3},
       {3, 5},
       {0, 6},
       {-3, 5},
       {-5, 3},
       {-6, 0},
       {-5, -3},
       {-3, -5},
       {0, -6},
       {3, -5},
       {5, -3}},
      {{0, 0}, {9, 1}, {4, 4}, {8, 10}, {-1, 7}},
      {{0, 0}, {12, 9}, {0, 9}, {12, 0}},  // crosses itself
      {{0, 0}, {14, 0}, {14, 14}, {0, 14}, {0, 3}, {10, 3}, {10, 10}, {3, 10}, {3, 0}},
      {{0, 0}, {1, 0}, {1, 1}},
      {{0, 0}, {0, 0}, {0, 0}},
      {{-2, 0}, {30, 1}, {31, 4}},
  };
  const std::vector<TDcPoint> steps = {{0, 0}, {7, 0}, {0, 7}, {-5, 5}, {11, 3}, {3, -12}, {1, 1}, {40, 0}};
  const struct {
    int penWidth;  // -1: no pen
    uint32_t penColor, brushColor;
    bool brush;
    TRop2 rop;
    bool pattern;
  } looks[] = {
      {0, 0x102030, 0x102030, true, TRop2::CopyPen, false},
      {1, 0x0000FF, 0x00FF00, true, TRop2::CopyPen, false},
      {-1, 0, 0xFF0000, true, TRop2::CopyPen, false},
      {4, 0x808000, 0x000080, true, TRop2::CopyPen, false},
      {3, 0x008080, 0, false, TRop2::CopyPen, false},
      {0, 0x00FFFF, 0xFF00FF, true, TRop2::XorPen, false},
      {2, 0x400040, 0x004000, true, TRop2::CopyPen, true},
  };
  int k = 0;
  for (const auto& look : looks) {
    TDcPen pen;
    pen.null = look.penWidth < 0;
    pen.width = std::max(look.penWidth, 0);
    pen.color = look.penColor;
    dc.SetPen(pen);
    TDcBrush brush;
    brush.style = !look.brush ? TDcBrush::Null : look.pattern ? TDcBrush::Pattern : TDcBrush::Solid;
    brush.color = look.brushColor;
    brush.pattern = {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81};
    dc.SetBrush(brush);
    dc.SetRop2(look.rop);
    for (int copy = 0; copy < 6; ++copy) {
      for (std::size_t s = 0; s < shapes.size(); ++s) {
        // Places all over the surface and past its edges.
        const int x = (k * 37 + 11) % (kW + 30) - 15, y = (k * 53 + 7) % (kH + 30) - 15;
        ++k;
        if (copy == 3) dc.SetClipRect(20, 30, 130, 170);
        if (copy == 5) dc.ResetClip();
        std::vector<TDcPoint> pts = shapes[s];
        for (TDcPoint& p : pts) p = {p.x + x, p.y + y};
        dc.Polygon(pts.data(), int(pts.size()), s % 2 ? TFillRule::Winding : TFillRule::Alternate);
        const TDcPoint step = steps[(s + std::size_t(copy)) % steps.size()];
        dc.MoveTo(x, y);
        dc.LineTo(x + step.x, y + step.y);
      }
    }
  }
  dc.ResetClip();
  dc.SetRop2(TRop2::CopyPen);
}

TEST(BandSurface, EveryBandHoldsTheRowsOfTheWholeSurface) {
  const struct {
    const char* name;
    TScript draw;
  } scripts[] = {
      {"lines", ThinAndWideLines},      {"fills", PatternFillsUnderRasterOperations}, {"text", TurnedText},
      {"blocks", BlocksPixelsAndClips}, {"repeated shapes", RepeatedShapes},
  };
  for (const auto& s : scripts) {
    auto whole = CreateImageDeviceContext(kW, kH);
    s.draw(*whole);
    for (int rows : {1, 7, 8, 64, kH}) {
      std::vector<uint32_t> memory(size_t(kW) * rows);
      for (int top = 0; top < kH; top += rows) {
        const int n = std::min(rows, kH - top);
        // Every other band draws on memory of its own.
        auto band = CreateImageBandDeviceContext(kW, kH, top, n, top / rows % 2 ? memory.data() : nullptr);
        ASSERT_NE(band, nullptr);
        EXPECT_EQ(band->Width(), kW);
        EXPECT_EQ(band->Height(), kH);
        s.draw(*band);
        int wrong = 0;
        for (int y = top; y < top + n; ++y)
          for (int x = 0; x < kW; ++x) wrong += band->GetPixel(x, y) != whole->GetPixel(x, y);
        EXPECT_EQ(wrong, 0) << s.name << ", bands of " << rows << " rows, band at " << top;
        // Outside its rows a band has nothing to give.
        if (top > 0) {
          EXPECT_EQ(band->GetPixel(3, top - 1), 0u);
        }
      }
    }
  }
}

TEST(BandSurface, ABandClearsOnlyWhatDrawingReachesAndRefusesImpossibleRows) {
  std::vector<uint32_t> memory(size_t(kW) * 5, 0x123456);
  auto band = CreateImageBandDeviceContext(kW, kH, 100, 5, memory.data());
  ASSERT_NE(band, nullptr);
  int top = -1, end = -1;
  ASSERT_TRUE(ImageBandInkRows(*band, top, end));
  EXPECT_EQ(top, end) << "nothing drawn yet";
  for (uint32_t px : memory) ASSERT_EQ(px, 0x123456u);
  EXPECT_EQ(band->GetPixel(7, 101), 0xFFFFFFu) << "rows not drawn on are white paper";
  // Drawings wholly above or below the band neither clear nor draw.
  Pen(*band, 0x000000, 3);
  band->MoveTo(0, 90);
  band->LineTo(kW, 94);
  TDcBrush solid;
  solid.color = 0x0000FF;
  band->SetBrush(solid);
  band->FillRect(0, 106, kW, 120);
  band->SetPixel(4, 99, 0x000000);
  ASSERT_TRUE(ImageBandInkRows(*band, top, end));
  EXPECT_EQ(top, end);
  for (uint32_t px : memory) ASSERT_EQ(px, 0x123456u);
  // A pixel clears its own group of 8 columns only; a fill reaching the
  // band's last row widens the ink rectangle to it: the rows cleared so far
  // widen to its columns and the row between comes in at that width.
  band->SetPixel(12, 102, 0x000000);
  int left = -1, right = -1;
  ASSERT_TRUE(ImageBandInkRows(*band, top, end));
  ASSERT_TRUE(ImageBandInkColumns(*band, left, right));
  EXPECT_EQ(top, 102);
  EXPECT_EQ(end, 103);
  EXPECT_EQ(left, 8);
  EXPECT_EQ(right, 16);
  EXPECT_EQ(memory[size_t(2) * kW + 12] & 0xFFFFFF, 0u);
  EXPECT_EQ(memory[size_t(2) * kW + 8], 0xFFFFFFFFu);
  EXPECT_EQ(memory[size_t(2) * kW + 16], 0x123456u);
  EXPECT_EQ(band->GetPixel(16, 102), 0xFFFFFFu);
  EXPECT_EQ(memory[size_t(3) * kW + 12], 0x123456u);
  band->FillRect(20, 104, 30, 130);
  ASSERT_TRUE(ImageBandInkRows(*band, top, end));
  ASSERT_TRUE(ImageBandInkColumns(*band, left, right));
  EXPECT_EQ(top, 102);
  EXPECT_EQ(end, 105);
  EXPECT_EQ(left, 8);
  EXPECT_EQ(right, 32);
  EXPECT_EQ(memory[size_t(2) * kW + 12] & 0xFFFFFF, 0u) << "kept while widening";
  EXPECT_EQ(memory[size_t(2) * kW + 25], 0xFFFFFFFFu);
  EXPECT_EQ(memory[size_t(3) * kW + 9], 0xFFFFFFFFu);
  EXPECT_EQ(memory[size_t(3) * kW + 7], 0x123456u);
  EXPECT_EQ(memory[size_t(3) * kW + 32], 0x123456u);
  EXPECT_EQ(band->GetPixel(22, 104), 0x0000FFu);
  EXPECT_EQ(band->GetPixel(40, 104), 0xFFFFFFu);
  // The last group of a row ends at the row's end.
  band->SetPixel(kW - 1, 103, 0x000000);
  ASSERT_TRUE(ImageBandInkColumns(*band, left, right));
  EXPECT_EQ(right, kW);
  EXPECT_EQ(memory[0], 0x123456u);
  EXPECT_EQ(band->GetPixel(0, 100), 0xFFFFFFu);
  EXPECT_EQ(CreateImageBandDeviceContext(kW, kH, 200, 12), nullptr);
  EXPECT_EQ(CreateImageBandDeviceContext(kW, kH, -1, 5), nullptr);
  EXPECT_EQ(CreateImageBandDeviceContext(0, kH, 0, 5), nullptr);
}

// A surface that only measures draws nothing and reaches exactly the rows
// and columns that the bands of the page clear between them, so that bands
// outside its rows may be left blank without being drawn.
TEST(BandSurface, AMeasuringSurfaceReachesWhatTheBandsClear) {
  const TScript empty = [](TDeviceContext&) {};
  const TScript stripe = [](TDeviceContext& dc) {
    Pen(dc, 0x000000, 1);
    dc.MoveTo(30, 120);
    dc.LineTo(60, 121);
  };
  const TScript outside = [](TDeviceContext& dc) {
    Pen(dc, 0x000000, 3);
    dc.MoveTo(-50, -40);
    dc.LineTo(kW + 60, -30);
    dc.SetPixel(kW + 2, 5, 0);
  };
  const struct {
    const char* name;
    TScript draw;
  } scripts[] = {
      {"lines", ThinAndWideLines},
      {"fills", PatternFillsUnderRasterOperations},
      {"text", TurnedText},
      {"blocks", BlocksPixelsAndClips},
      {"repeated shapes", RepeatedShapes},
      {"nothing", empty},
      {"one stripe", stripe},
      {"beside the surface", outside},
  };
  for (const auto& s : scripts) {
    auto measure = CreateImageMeasureDeviceContext(kW, kH);
    ASSERT_NE(measure, nullptr);
    EXPECT_EQ(measure->Width(), kW);
    EXPECT_EQ(measure->Height(), kH);
    s.draw(*measure);
    int top = -1, end = -1, left = -1, right = -1;
    ASSERT_TRUE(ImageBandInkRows(*measure, top, end));
    ASSERT_TRUE(ImageBandInkColumns(*measure, left, right));
    // The union of the ink rectangles of bands of 7 rows.
    int bandTop = 0, bandEnd = 0, bandLeft = 0, bandRight = 0;
    for (int y = 0; y < kH; y += 7) {
      auto band = CreateImageBandDeviceContext(kW, kH, y, std::min(7, kH - y));
      ASSERT_NE(band, nullptr);
      s.draw(*band);
      int t = 0, e = 0, l = 0, r = 0;
      ASSERT_TRUE(ImageBandInkRows(*band, t, e));
      ASSERT_TRUE(ImageBandInkColumns(*band, l, r));
      if (t == e) continue;
      if (bandTop == bandEnd) {
        bandTop = t;
        bandLeft = l;
        bandRight = r;
      }
      bandEnd = e;
      bandLeft = std::min(bandLeft, l);
      bandRight = std::max(bandRight, r);
    }
    EXPECT_EQ(top == end, bandTop == bandEnd) << s.name;
    if (top == end || bandTop == bandEnd) continue;
    EXPECT_EQ(top, bandTop) << s.name;
    EXPECT_EQ(end, bandEnd) << s.name;
    EXPECT_EQ(left, bandLeft) << s.name;
    EXPECT_EQ(right, bandRight) << s.name;
  }
  auto stripeOnly = CreateImageMeasureDeviceContext(kW, kH);
  stripe(*stripeOnly);
  int top = 0, end = 0, left = 0, right = 0;
  ASSERT_TRUE(ImageBandInkRows(*stripeOnly, top, end));
  ASSERT_TRUE(ImageBandInkColumns(*stripeOnly, left, right));
  EXPECT_LT(end - top, 10) << "a thin line reaches a few rows";
  EXPECT_LE(top, 120);
  EXPECT_GE(end, 122);
  EXPECT_EQ(left, 24);
  EXPECT_GE(right, 61);
  EXPECT_EQ(CreateImageMeasureDeviceContext(0, kH), nullptr);
}

}  // namespace
}  // namespace kv
