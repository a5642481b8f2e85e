// Clip regions: bands and spans checked against a pixel model on random
// rectangles and polygons, for every combine mode and both fill rules.
#include "platform/emf/emf_region.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

using namespace kv;

namespace {

constexpr int kSize = 40;  // the model's pixels: -4 .. kSize + 4 both ways
// Shapes are drawn from 0 to kSize; the 4 pixels around them should stay empty and show a region
// that spills over. A pixel's index is its coordinate less kLo, so -4 goes to 0.
constexpr int kLo = -4, kHi = kSize + 4;

using TPixels = std::array<std::array<bool, kHi - kLo>, kHi - kLo>;

TPixels PixelsOf(const TEmfRegion& g) {
  TPixels p{};
  for (int y = kLo; y < kHi; ++y)
    for (int x = kLo; x < kHi; ++x) p[y - kLo][x - kLo] = g.Contains(x, y);
  return p;
}

// Bands run downwards without overlap, spans are sorted and apart, and no
// two touching bands have equal spans.
void ExpectBanded(const TEmfRegion& g) {
  std::vector<TEmfRectL> rects;
  g.Rects(rects);
  const auto& bands = g.Bands();
  // Runs on through rects across the bands, as the spans are listed band after band. An ASSERT
  // that fails in here leaves this helper alone; the calling test carries on.
  std::size_t at = 0;
  for (std::size_t k = 0; k < bands.size(); ++k) {
    const TEmfRegionBand& b = bands[k];
    ASSERT_LT(b.top, b.bottom);
    ASSERT_GT(b.count, 0u);
    if (k > 0) {
      ASSERT_LE(bands[k - 1].bottom, b.top);
    }
    for (uint32_t i = 0; i < b.count; ++i, ++at) {
      ASSERT_LT(rects[at].left, rects[at].right);
      if (i > 0) {
        // Strictly less: the spans [0,5) and [5,9) touch and must have been joined to [0,9).
        ASSERT_LT(rects[at - 1].right, rects[at].left);
      }
    }
    if (k > 0 && bands[k - 1].bottom == b.top && bands[k - 1].count == b.count) {
      bool same = true;
      // at has already passed this band. As both bands have the same count, its spans start at at
      // - count and those of the band above at at - 2 * count: with two spans each and at = 4,
      // rects 2 and 3 are compared with 0 and 1.
      for (uint32_t i = 0; i < b.count; ++i)
        same = same && rects[at - b.count + i].left == rects[at - b.count - b.count + i].left &&
               rects[at - b.count + i].right == rects[at - b.count - b.count + i].right;
      ASSERT_FALSE(same) << "bands " << k - 1 << " and " << k << " should be one";
    }
  }
}

// The winding number of the pixel centre (x + 0.5, y + 0.5).
int Winding(const std::vector<TEmfPointD>& pts, const std::vector<uint32_t>& figures, double x, double y) {
  int w = 0;
  std::size_t at = 0;
  for (uint32_t n : figures) {
    for (uint32_t i = 0; i < n; ++i) {
      // The modulo joins the last point back to the first, so figures are closed without repeating
      // a point.
      const TEmfPointD a = pts[at + i], b = pts[at + (i + 1) % n];
      // The upper end belongs to the edge and the lower end does not, so a ray through a corner
      // counts it once and level edges drop out. The product's sign picks edges to the right: for
      // (10,0) to (10,20) and the point (5,5) it is 0 - (-5 * 20) = 100, so w goes up by one.
      if (a.y <= y && b.y > y) {
        if ((b.x - a.x) * (y - a.y) - (x - a.x) * (b.y - a.y) > 0) ++w;
      } else if (b.y <= y && a.y > y) {
        if ((b.x - a.x) * (y - a.y) - (x - a.x) * (b.y - a.y) < 0) --w;
      }
    }
    at += n;
  }
  return w;
}

// Equal draws give a rectangle without width or height. These are wanted: FromRects and
// IntersectsRect have to treat them as holding no pixel.
TEmfRectL RandomRect(std::mt19937& rng) {
  std::uniform_int_distribution<int> d(0, kSize);
  const int a = d(rng), b = d(rng), c = d(rng), e = d(rng);
  return {std::min(a, b), std::min(c, e), std::max(a, b), std::max(c, e)};
}

// One shape worked out twice, by the region code and by plain pixel loops. Both must come from the
// same input, or the comparison means nothing.
struct TModel {
  TEmfRegion region;
  TPixels pixels{};
};

TModel RandomRects(std::mt19937& rng) {
  // Zero rectangles is a possible draw, so the empty region is tested too.
  std::vector<TEmfRectL> rects(std::uniform_int_distribution<int>(0, 6)(rng));
  TModel m;
  for (TEmfRectL& r : rects) {
    r = RandomRect(rng);
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) m.pixels[y - kLo][x - kLo] = true;
  }
  m.region = TEmfRegion::FromRects(rects);
  return m;
}

TModel RandomPolygon(std::mt19937& rng, bool alternate) {
  std::vector<TEmfPointD> pts;
  std::vector<uint32_t> figures;
  std::uniform_int_distribution<int> coord(0, 2 * kSize);  // half units
  const int nf = std::uniform_int_distribution<int>(1, 2)(rng);
  for (int f = 0; f < nf; ++f) {
    const uint32_t n = std::uniform_int_distribution<uint32_t>(3, 7)(rng);
    figures.push_back(n);
    // Coordinates fall on half units plus a small shift, such as 15.51, and so no corner lies
    // level with a pixel centre at 15.5, where the two methods could differ just by rounding.
    for (uint32_t i = 0; i < n; ++i) pts.push_back({coord(rng) / 2.0 + 0.01, coord(rng) / 2.0 + 0.013});
  }
  TModel m;
  m.region = TEmfRegion::FromPolygons(pts, figures, alternate);
  for (int y = kLo; y < kHi; ++y)
    for (int x = kLo; x < kHi; ++x) {
      const int w = Winding(pts, figures, x + 0.5, y + 0.5);
      // The lowest bit tells odd from even for negative winding numbers as well, as -1 & 1 is 1.
      m.pixels[y - kLo][x - kLo] = alternate ? (w & 1) != 0 : w != 0;
    }
  return m;
}

// The truth tables of the modes, by (a, b) = 00, 01, 10, 11.
bool Keep(bool a, bool b, uint32_t mode) {
  // The row for 0 is a filler, so that a mode can be used as the index directly.
  static constexpr bool kTable[6][4] = {{},
                                        {false, false, false, true},  // and
                                        {false, true, true, true},    // or
                                        {false, true, true, false},   // xor
                                        {false, false, true, false},  // diff
                                        {false, true, false, true}};  // copy
  return kTable[mode][int(a) * 2 + int(b)];
}

}  // namespace

TEST(EmfRegion, RectanglesAndPolygonsMatchThePixelModel) {
  std::mt19937 rng(7);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    // Rounds take turns: rectangles, a polygon by the alternate rule, a polygon by the winding
    // rule, 100 of each.
    const TModel m = round % 3 == 0 ? RandomRects(rng) : RandomPolygon(rng, round % 3 == 1);
    ExpectBanded(m.region);
    ASSERT_EQ(PixelsOf(m.region), m.pixels);
  }
}

TEST(EmfRegion, EveryCombineModeMatchesThePixelModel) {
  std::mt19937 rng(11);
  for (int round = 0; round < 200; ++round) {
    // The different divisors mix the kinds of operand. Round 0 combines two sets of rectangles,
    // round 1 an alternate polygon with a winding one, round 2 rectangles with an alternate
    // polygon.
    const TModel a = round % 2 ? RandomPolygon(rng, round % 4 == 1) : RandomRects(rng);
    const TModel b = round % 3 ? RandomPolygon(rng, round % 4 != 1) : RandomRects(rng);
    for (uint32_t mode : {kRgnAnd, kRgnOr, kRgnXor, kRgnDiff, kRgnCopy}) {
      SCOPED_TRACE(testing::Message() << "round " << round << " mode " << mode);
      const TEmfRegion g = TEmfRegion::Combine(a.region, b.region, mode);
      ExpectBanded(g);
      TPixels want{};
      for (int y = 0; y < kHi - kLo; ++y)
        for (int x = 0; x < kHi - kLo; ++x) want[y][x] = Keep(a.pixels[y][x], b.pixels[y][x], mode);
      ASSERT_EQ(PixelsOf(g), want);
    }
  }
}

TEST(EmfRegion, RectangleTestsAndBoxMatchThePixelModel) {
  std::mt19937 rng(3);
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    const TModel m = round % 2 ? RandomPolygon(rng, true) : RandomRects(rng);
    for (int k = 0; k < 20; ++k) {
      const TEmfRectL r = RandomRect(rng);
      bool any = false;
      for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) any = any || m.pixels[y - kLo][x - kLo];
      ASSERT_EQ(m.region.IntersectsRect(r), any)
          << r.left << "," << r.top << "," << r.right << "," << r.bottom;
    }
    // Starts inside out, so that the first filled pixel sets all four sides. Right and bottom take
    // the pixel plus one, as they lie just outside the box.
    TEmfRectL box{kHi, kHi, kLo, kLo};
    for (int y = kLo; y < kHi; ++y)
      for (int x = kLo; x < kHi; ++x)
        if (m.pixels[y - kLo][x - kLo])
          box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1),
                 std::max(box.bottom, y + 1)};
    const TEmfRectL got = m.region.Box();
    // Without a filled pixel the box is still inside out and cannot be compared.
    if (m.region.Empty()) continue;
    EXPECT_EQ(got.left, box.left);
    EXPECT_EQ(got.top, box.top);
    EXPECT_EQ(got.right, box.right);
    EXPECT_EQ(got.bottom, box.bottom);
  }
}

TEST(EmfRegion, AxisAlignedRectanglePathIsOneRectangle) {
  // Both directions round, both rules, and far out (long runs of rows).
  struct TCase {
    double l, t, r, b;
  };
  for (const TCase c : {TCase{100, 50, 900, 700}, TCase{-5, -7, 3, 2}, TCase{0, 0, 1, 1},
                        TCase{-1000000, -2000000, 3000000, 4000000}}) {
    for (bool reversed : {false, true}) {
      std::vector<TEmfPointD> pts{{c.l, c.t}, {c.r, c.t}, {c.r, c.b}, {c.l, c.b}};
      // Swapping the second and fourth corner turns the direction round and keeps the starting
      // point.
      if (reversed) std::swap(pts[1], pts[3]);
      const uint32_t four = 4;
      for (bool alternate : {true, false}) {
        const TEmfRegion g = TEmfRegion::FromPolygons(pts, {&four, 1}, alternate);
        // Rows with equal spans must have been joined, even across the 6 million rows of the last
        // case.
        ASSERT_EQ(g.RectCount(), 1u);
        const TEmfRectL box = g.Box();
        EXPECT_EQ(box.left, c.l);
        EXPECT_EQ(box.top, c.t);
        EXPECT_EQ(box.right, c.r);
        EXPECT_EQ(box.bottom, c.b);
        EXPECT_EQ(g.Bands().size(), 1u);
      }
    }
  }
}

TEST(EmfRegion, WindingAndAlternateDifferOnOverlappingFigures) {
  // Two squares drawn the same way round: the overlap is a hole by the
  // alternate rule and filled by the winding rule.
  const std::vector<TEmfPointD> pts{{0, 0},   {20, 0},  {20, 20}, {0, 20},
                                    {10, 10}, {30, 10}, {30, 30}, {10, 30}};
  const std::vector<uint32_t> figures{4, 4};
  const TEmfRegion alt = TEmfRegion::FromPolygons(pts, figures, true);
  const TEmfRegion wind = TEmfRegion::FromPolygons(pts, figures, false);
  // Both squares wind the same way, so the winding number at (15, 15) is 2: even, hence outside by
  // the alternate rule, but not zero, hence inside by the other.
  EXPECT_FALSE(alt.Contains(15, 15));
  EXPECT_TRUE(wind.Contains(15, 15));
  EXPECT_EQ(wind.RectCount(), 3u);  // rows 0-9, 10-19, 20-29
  // The middle rows are split in two, 0 to 10 and 20 to 30, by the hole between them.
  EXPECT_EQ(alt.RectCount(), 1u + 2u + 1u);
}

TEST(EmfRegion, APolygonOfMillionsOfRowsIsScannedInBoundedBands) {
  // A diamond 8 million rows tall (a damaged clip path): scanned every few
  // rows, not row by row; a small one keeps a band a row.
  const uint32_t four = 4;
  const std::vector<TEmfPointD> big{{0, -4000000}, {4000000, 0}, {0, 4000000}, {-4000000, 0}};
  const TEmfRegion g = TEmfRegion::FromPolygons(big, {&four, 1}, true);
  // 8 million rows in at most 70000 bands means more than 100 rows a band on average.
  EXPECT_LE(g.Bands().size(), 70000u);
  EXPECT_TRUE(g.Contains(0, 0));
  // Inside means |x| + |y| below 4 million. The points have sums of 2 and 6 million, far enough
  // from the edge for the coarse bands not to matter.
  EXPECT_TRUE(g.Contains(1000000, 1000000));
  EXPECT_FALSE(g.Contains(3000000, 3000000));
  ExpectBanded(g);
  const std::vector<TEmfPointD> small{{0, -40}, {40, 0}, {0, 40}, {-40, 0}};
  EXPECT_GT(TEmfRegion::FromPolygons(small, {&four, 1}, true).Bands().size(), 70u);
}

TEST(EmfRegion, OffsetMovesAndClampsAtTheDeviceLimit) {
  TEmfRegion g = TEmfRegion::FromRects(std::vector<TEmfRectL>{{0, 0, 10, 10}, {20, 5, 30, 15}});
  g.Offset(5, -5);
  EXPECT_TRUE(g.Contains(5, -5));
  EXPECT_FALSE(g.Contains(4, -5));
  // The second rectangle now spans 25 to 35 and 0 to 10, so (34, 9) is its last pixel.
  EXPECT_TRUE(g.Contains(34, 9));
  EXPECT_FALSE(g.Contains(35, 9));
  ExpectBanded(g);
  // The left sides are at 5 and 25, so left and right both pass the limit and are clamped to the
  // same value. Spans without width must be dropped and not kept as empty bands.
  g.Offset(kEmfDeviceLimit, 0);  // everything squeezed onto the limit: nothing left
  EXPECT_TRUE(g.Empty());
}
