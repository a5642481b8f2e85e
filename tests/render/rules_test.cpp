/*
 * Checks the render layer's rules for pens, fills, colours, line patterns, views, clipping and pen
 * selection against values worked out by hand. The rule, pattern and clipping tests call functions
 * directly, several of them looping over a table of cases and printing the input of a case that
 * fails. Tests that need a form build their own TRenderFixture and call Load before they touch the
 * form, its context or its device. No state passes between tests, but within one the view,
 * settings or colour rules are changed step by step, so the order of the checks matters.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "render/line_types.h"
#include "render/pen_rules.h"
#include "render/view_transform.h"
#include "render_support.h"

namespace kv {
namespace {

TEST(PenRules, MergePenModeByCode) {
  struct Case {
    uint8_t code;
    // Expected pen mode for the same code on a white and on a black background. The two differ
    // just for 86, 90 and 102, where white needs pmNotXor: white XOR pen would give the inverted
    // pen colour, while NOT (white XOR pen) gives the pen colour itself.
    TPenMode white, black;
  } cases[] = {
      {0, pmBlack, pmBlack},
      {5, pmNotMerge, pmNotMerge},
      {10, pmMaskNotPen, pmMaskNotPen},
      {34, pmMaskNotPen, pmMaskNotPen},
      {15, pmNotCopy, pmNotCopy},
      {80, pmMaskPenNot, pmMaskPenNot},
      {85, pmNot, pmNot},
      {86, pmNotXor, pmXor},
      {90, pmNotXor, pmXor},
      {102, pmNotXor, pmXor},
      {95, pmNotMask, pmNotMask},
      {160, pmMask, pmMask},
      {165, pmNotXor, pmNotXor},
      {170, pmNop, pmNop},
      {175, pmMergeNotPen, pmMergeNotPen},
      {245, pmMergePenNot, pmMergePenNot},
      {250, pmMerge, pmMerge},
      {255, pmWhite, pmWhite},
      {252, pmCopy, pmCopy},
      {1, pmCopy, pmCopy},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MergePenMode(3, kWhite, c.code), c.white) << int(c.code);
    EXPECT_EQ(MergePenMode(3, kBlack, c.code), c.black) << int(c.code);
  }
  // The other line draw modes ignore the code.
  EXPECT_EQ(MergePenMode(0, kWhite, 0), pmCopy);
  // Masking onto white and merging onto black both leave the pen's own colour on bare background,
  // so the mode has to follow the background.
  EXPECT_EQ(MergePenMode(1, kWhite, 0), pmMask);
  EXPECT_EQ(MergePenMode(1, kBlack, 0), pmMerge);
  EXPECT_EQ(MergePenMode(2, kWhite, 0), pmNotXor);  // lines stay visible on white
  EXPECT_EQ(MergePenMode(2, kBlack, 0), pmXor);
}

TEST(PenRules, FillRopByCode) {
  struct Case {
    uint8_t code;
    TRop2 rop;
  } cases[] = {
      {0, TRop2::Black},       {5, TRop2::NotMergePen}, {10, TRop2::MaskNotPen},   {34, TRop2::MaskNotPen},
      {15, TRop2::NotCopyPen}, {80, TRop2::MaskPenNot}, {85, TRop2::Not},          {86, TRop2::XorPen},
      {90, TRop2::XorPen},     {102, TRop2::XorPen},    {95, TRop2::NotMaskPen},   {160, TRop2::MaskPen},
      {165, TRop2::NotXorPen}, {170, TRop2::Nop},       {175, TRop2::MergeNotPen}, {245, TRop2::MergePenNot},
      {250, TRop2::MergePen},  {255, TRop2::White},     {252, TRop2::CopyPen}};
  // Unlike pens, fills keep plain XorPen on white for codes 86, 90 and 102, so the two tables
  // can't be shared.
  for (const Case& c : cases) EXPECT_EQ(FillRop(3, kWhite, c.code), c.rop) << int(c.code);
  EXPECT_EQ(FillRop(1, kWhite, 0), TRop2::MaskPen);
  EXPECT_EQ(FillRop(1, kBlack, 0), TRop2::MergePen);
  EXPECT_EQ(FillRop(2, kWhite, 0), TRop2::XorPen);
}

TEST(PenRules, PenModesMatchTheirRasterOperations) {
  // Every pen mode's operation, applied to pen and destination bits.
  const uint32_t P = 0x00F0F0, D = 0x00FF00;
  // P and D together hold all four pairs of pen and destination bits, so each operation gives a
  // different result here. For pmXor it is 0x000FF0. The inverted results are cut to 24 bits
  // because the top byte must come back clear.
  struct Case {
    TPenMode mode;
    uint32_t result;
  } cases[] = {{pmBlack, 0},
               {pmWhite, 0xFFFFFF},
               {pmNop, D},
               {pmNot, ~D & 0xFFFFFF},
               {pmCopy, P},
               {pmNotCopy, ~P & 0xFFFFFF},
               {pmMask, P & D},
               {pmMerge, P | D},
               {pmXor, P ^ D},
               {pmNotXor, ~(P ^ D) & 0xFFFFFF},
               {pmMaskNotPen, ~P & D & 0xFFFFFF},
               {pmMaskPenNot, P & ~D & 0xFFFFFF},
               {pmMergeNotPen, (~P | D) & 0xFFFFFF},
               {pmMergePenNot, (P | ~D) & 0xFFFFFF},
               {pmNotMerge, ~(P | D) & 0xFFFFFF},
               {pmNotMask, ~(P & D) & 0xFFFFFF}};
  for (const Case& c : cases) EXPECT_EQ(ApplyRop2(PenModeRop2(c.mode), P, D), c.result) << int(c.mode);
}

TEST(PenRules, ColourRules) {
  TColorRules r{/*backPenColor*/ kWhite, /*outputBack*/ kWhite, /*ink*/ kBlack, /*paper*/ kWhite, false};
  const uint32_t red = 0x0000FF;
  // Rule B: a pen of the background colour stays invisible unless the
  // change setting is on.
  EXPECT_EQ(r.B(red), kBlack);
  // White equals backPenColor here and changeSameAsBack is still false, so B leaves it alone,
  // whereas red becomes the ink.
  EXPECT_EQ(r.B(kWhite), kWhite);
  r.changeSameAsBack = true;
  EXPECT_EQ(r.B(kWhite), kBlack);
  // Rules S and O swap a pen of the background colour.
  EXPECT_EQ(r.S(kWhite), kBlack);
  EXPECT_EQ(r.S(red), red);
  EXPECT_EQ(r.O(kWhite), kBlack);
  // Both background fields change together, while ink stays black and paper white. The swap
  // therefore has to follow the background: black now turns white.
  r.backPenColor = r.outputBack = kBlack;
  EXPECT_EQ(r.S(kBlack), kWhite);
  EXPECT_EQ(r.O(kBlack), kWhite);
}

TEST(PenRules, ColourRangeScaling) {
  struct Case {
    int v, black, white, expected;
  } cases[] = {{128, 0, 255, 128}, {300, 0, 255, 255}, {-5, 0, 255, 0},
               {50, 0, 100, 128},  {75, 50, 100, 128}, {40, 50, 100, 0},
               {200, 7, 7, 200},   {300, 7, 7, 255},   {-3, 7, 7, 0}};
  // A value is stretched from black..white to 0..255, rounded and clamped: 75 in 50..100 gives 25
  // x 255 / 50 = 127.5, so 128. When black equals white there is no range to divide by, and the
  // value is just clamped.
  for (const Case& c : cases) EXPECT_EQ(ApplyColorRange(c.v, c.black, c.white), c.expected) << c.v;
}

TEST(PenRules, UsedPenTableText) {
  uint8_t used[256] = {};
  uint32_t colors[256] = {};
  uint16_t widths[256] = {};
  used[0] = used[3] = 1;
  colors[3] = PackRgb(255, 128, 0);
  widths[0] = 35;
  widths[3] = 100;
  // Pens not marked as used are left out, and all colours come before all widths. Widths are
  // divided by 100 without trailing zeros, so 35 becomes 0.35 and 100 becomes 1.
  EXPECT_EQ(UsedPenTableText(used, colors, widths), "PC0,0,0,0;PC3,255,128,0;PW0.35,0;PW1,3;");
  EXPECT_EQ(PlotterLineTypeText(255, 400, 1), "LT;");
  // The pattern length is scaled first: 400 x 0.5 = 200 plotter units, which is 5 mm at 40 units a
  // millimetre.
  EXPECT_EQ(PlotterLineTypeText(-2, 400, 0.5), "LT-2,5,1;");
}

TEST(LineTypes, BuiltInTable) {
  TSettings s;
  TLineTypePatterns t{};
  InitLineTypePatterns(t, s);
  EXPECT_EQ(t[0][0], 100);
  EXPECT_EQ(t[0][1], 1);
  EXPECT_EQ(t[0][2], 99);
  EXPECT_EQ(t[8][1], 48);
  EXPECT_EQ(t[8][8], 10);
  EXPECT_EQ(t[8][9], 0);
  // Percentages stay within 1..99, so neither part of a pattern shrinks to nothing: 0.1 is raised
  // to 1 and 99.9 is held at 99.
  EXPECT_EQ(LineTypePercent(0.001), 1);
  EXPECT_EQ(LineTypePercent(0.999), 99);
}

TEST(LineTypes, UserLengths) {
  TSettings s;
  s.UserLineTypes = true;
  // LT1 up 30 down 10; LT4 up 10, down1 60, down2 20.
  s.LineKindPatternLengths = {30, 10, 0, 0, 0, 0, 10, 60, 20, 0, 0, 0, 0, 0, 0};
  TLineTypePatterns t{};
  InitLineTypePatterns(t, s);
  EXPECT_EQ(UserPatternLength(1, s), 40);
  // Settings give the up length first, but the table starts with the pen down: 10 of 40 is 25
  // percent, then 30 of 40 is 75.
  EXPECT_EQ(t[1][1], 25);
  EXPECT_EQ(t[1][2], 75);
  // The single up length follows both dashes, so it counts twice: 60 + 10 + 20 + 10 = 100.
  EXPECT_EQ(UserPatternLength(4, s), 100);
  EXPECT_EQ(t[4][1], 60);
  EXPECT_EQ(t[4][2], 10);
  EXPECT_EQ(t[4][3], 20);
  EXPECT_EQ(t[4][4], 10);
  EXPECT_EQ(t[4][0], 100);
}

TEST(ViewTransform, ZoomPntCases) {
  const TExtents ext{0, 0, 1000, 800};
  TViewTransform v;
  // A box without size is widened to one unit each way, which keeps the scale finite.
  ZoomView(v, 100, 100, 100, 100, 200, 200, ext);
  EXPECT_EQ(v.PlainX0, 100);
  EXPECT_EQ(v.PlainX1, 101);
  EXPECT_EQ(v.Y1, 101);
  // The corners arrive in swapped order and are sorted. The 500 x 300 box is then widened to the
  // client's 2:1 shape, 300 x 2 = 600, with its lower left corner kept.
  ZoomView(v, 500, 0, 0, 300, 400, 200, ext);
  EXPECT_EQ(v.PlainX0, 0);
  EXPECT_EQ(v.PlainX1, 600);
  EXPECT_EQ(v.Y1, 300);
  EXPECT_DOUBLE_EQ(v.Scale, 400.0 / 600.0);
  ZoomView(v, 500, 0, 0, 300, 400, 400, ext);
  EXPECT_EQ(v.PlainX1, 500);
  EXPECT_EQ(v.Y1, 500);
  // A client of zero size keeps a finite scale.
  ZoomView(v, 0, 0, 100, 100, 0, 0, ext);
  EXPECT_TRUE(std::isfinite(v.Scale));
  EXPECT_GT(v.Scale, 0);
}

TEST(ViewTransform, MirroredViewShowsTheReflection) {
  // Extents (0, 0, 1000, 800), square client, view (100, 0, 300, 200): the
  // mirrored view shows world X 900 at the left edge and 700 at the right.
  test::TRenderFixture f;
  f.Load("", 201, 201, {0, 0, 1000, 800});
  f.drawing->dl.DrawingExtents = {0, 0, 1000, 800};
  f.form->ZoomPnt(100, 0, 300, 200);
  f.settings.MirroredView = 1;
  f.form->UseMirrorView();
  int32_t x = 900, y = 0;
  f.form->Context().WorldToClient(x, y);
  EXPECT_EQ(x, 0);
  x = 700;
  y = 0;
  f.form->Context().WorldToClient(x, y);
  EXPECT_EQ(x, 200);
  f.form->UsePlainView();
  int32_t px = 100, py = 100;
  // The plain view is selected again, yet the result is still reflected because MirroredView is
  // set: pixel 100 is world X 200, mirrored to 1000 - 200 = 800, at 25 comment units each.
  f.form->ClientToCommentInt(px, py);
  EXPECT_EQ(px, 800 * 25);
  f.settings.MirroredView = 0;
  px = 100;
  py = 100;
  f.form->ClientToCommentInt(px, py);
  EXPECT_EQ(px, 200 * 25);
}

TEST(Clipper, Crossings) {
  int32_t c[4];
  // A sloped line through the window from outside to outside.
  ASSERT_EQ(ClipSegmentToWindow(2, -200, -100, 200, 100, 100, 50, c), 2);
  EXPECT_EQ(c[0], -100);
  EXPECT_EQ(c[1], -50);
  EXPECT_EQ(c[2], 100);
  EXPECT_EQ(c[3], 50);
  // Ordered along the segment from its first end.
  ASSERT_EQ(ClipSegmentToWindow(2, 200, 100, -200, -100, 100, 50, c), 2);
  EXPECT_EQ(c[0], 100);
  // Horizontal and vertical segments.
  ASSERT_EQ(ClipSegmentToWindow(2, -300, 10, 300, 10, 100, 50, c), 2);
  EXPECT_EQ(c[0], -100);
  EXPECT_EQ(c[1], 10);
  EXPECT_EQ(ClipSegmentToWindow(2, -300, 60, 300, 60, 100, 50, c), 0);
  // Starting inside the window, the segment crosses its border once, so just the first pair in c
  // is filled in.
  ASSERT_EQ(ClipSegmentToWindow(1, 0, 0, 0, 300, 100, 50, c), 1);
  EXPECT_EQ(c[1], 50);
  // A segment that passes the window by.
  EXPECT_EQ(ClipSegmentToWindow(2, 150, -300, 300, 300, 100, 50, c), 0);
}

TEST(DeviceLayer, PenNumbersWrap) {
  test::TRenderFixture f;
  f.Load("", 100, 100, {0, 0, 1000, 1000});
  struct Case {
    int in, out;
  } cases[] = {{256, 1}, {511, 1}, {510, 255}, {3, 3}};
  // Numbers above 255 wrap to 1..255 and skip 0, as (n - 1) mod 255 + 1 does: 510 gives 255 and
  // 511 gives 1.
  for (const Case& c : cases) {
    f.form->Context().PenReselect = true;
    f.form->Context().SelectPen(c.in);
    EXPECT_EQ(f.form->Context().CurrentPen, c.out) << c.in;
  }
}

TEST(DeviceLayer, ZeroWidthPenStillDrawsOnePixel) {
  test::TRenderFixture f;
  f.pens.PenWidths[2] = 0;
  f.Load("", 100, 100, {0, 0, 1000, 1000});
  f.form->Context().PenReselect = true;
  f.form->Context().SelectPen(2);
  // The canvas pen is raised to one pixel, while DevicePenWidth keeps the true zero.
  EXPECT_EQ(f.form->Device().canvasPen.width, 1);
  EXPECT_EQ(f.form->Device().DevicePenWidth, 0);
}

}  // namespace
}  // namespace kv
