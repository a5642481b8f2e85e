// The ternary raster operations and the stretching blitter: every code
// against its truth table, the brush and monochrome colour rules, stretching,
// mirroring and clipping on the image context, and the metafile record.
#include "platform/rop3.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "platform/device_context.h"
#include "platform/emf/emf_writer.h"

namespace kv::test {
namespace {

// The result of a code worked out bit by bit from its truth table.
uint32_t ByTruthTable(uint8_t index, uint32_t p, uint32_t s, uint32_t d) {
  uint32_t r = 0;
  for (int bit = 0; bit < 24; ++bit) {
    const int i = int((p >> bit & 1) << 2 | (s >> bit & 1) << 1 | (d >> bit & 1));
    r |= uint32_t(index >> i & 1) << bit;
  }
  return r;
}

// A 24-bit source of given colours (0x00BBGGRR), w x h.
struct TPicture {
  int32_t w, h;
  std::vector<uint8_t> pixels;
  std::vector<uint32_t> palette;
  int bpp = 24;
  TBlitSource Source(bool mono = false) const {
    TBlitSource s;
    s.width = w;
    s.height = h;
    s.bitsPerPixel = bpp;
    s.stride = int32_t(((int64_t(bpp) * w + 31) / 32) * 4);
    s.pixels = pixels.data();
    s.palette = palette.empty() ? nullptr : palette.data();
    s.paletteSize = int32_t(palette.size());
    s.monochrome = mono;
    return s;
  }
};

TPicture Colours(int32_t w, int32_t h, const std::vector<uint32_t>& c) {
  TPicture p{w, h, {}, {}};
  const int32_t stride = ((24 * w + 31) / 32) * 4;
  p.pixels.assign(std::size_t(stride) * h, 0);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const uint32_t v = c[std::size_t(y * w + x)];
      uint8_t* px = p.pixels.data() + std::size_t(y) * stride + 3 * x;
      px[0] = uint8_t(v >> 16), px[1] = uint8_t(v >> 8), px[2] = uint8_t(v);  // blue, green, red
    }
  return p;
}

// One-bit rows given as strings of '0' and '1'.
TPicture Bits(const std::vector<const char*>& rows, std::vector<uint32_t> palette) {
  const int32_t w = int32_t(std::strlen(rows[0])), h = int32_t(rows.size());
  TPicture p{w, h, {}, std::move(palette)};
  p.bpp = 1;
  const int32_t stride = ((w + 31) / 32) * 4;
  p.pixels.assign(std::size_t(stride) * h, 0);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      if (rows[std::size_t(y)][x] == '1')
        p.pixels[std::size_t(y) * stride + x / 8] |= uint8_t(0x80 >> (x % 8));
  return p;
}

TEST(Rop3, EveryCodeFollowsItsTruthTable) {
  std::mt19937 rng(12);
  const uint32_t edges[] = {0x000000, 0xFFFFFF, 0xF0F0F0, 0x0F0F0F, 0xCCCCCC, 0xAAAAAA};
  for (int code = 0; code < 256; ++code) {
    for (uint32_t p : edges)
      for (uint32_t s : edges)
        for (uint32_t d : edges)
          ASSERT_EQ(ApplyRop3(uint32_t(code) << 16, p, s, d), ByTruthTable(uint8_t(code), p, s, d))
              << "code " << code;
    for (int k = 0; k < 64; ++k) {
      const uint32_t p = rng() & 0xFFFFFF, s = rng() & 0xFFFFFF, d = rng() & 0xFFFFFF;
      ASSERT_EQ(ApplyRop3(uint32_t(code) << 16, p, s, d), ByTruthTable(uint8_t(code), p, s, d))
          << "code " << code;
    }
  }
}

// The named codes against their formulas, written out independently.
TEST(Rop3, NamedCodesMatchTheirFormulas) {
  struct TCase {
    const char* name;
    uint32_t rop;
    uint32_t (*f)(uint32_t p, uint32_t s, uint32_t d);
  };
  const TCase cases[] = {
      {"SRCCOPY", kRop3SrcCopy, [](uint32_t, uint32_t s, uint32_t) { return s; }},
      {"SRCPAINT", kRop3SrcPaint, [](uint32_t, uint32_t s, uint32_t d) { return s | d; }},
      {"SRCAND", kRop3SrcAnd, [](uint32_t, uint32_t s, uint32_t d) { return s & d; }},
      {"SRCINVERT", kRop3SrcInvert, [](uint32_t, uint32_t s, uint32_t d) { return s ^ d; }},
      {"SRCERASE", kRop3SrcErase, [](uint32_t, uint32_t s, uint32_t d) { return s & ~d; }},
      {"NOTSRCCOPY", kRop3NotSrcCopy, [](uint32_t, uint32_t s, uint32_t) { return ~s; }},
      {"NOTSRCERASE", kRop3NotSrcErase, [](uint32_t, uint32_t s, uint32_t d) { return ~(s | d); }},
      {"MERGECOPY", kRop3MergeCopy, [](uint32_t p, uint32_t s, uint32_t) { return p & s; }},
      {"MERGEPAINT", kRop3MergePaint, [](uint32_t, uint32_t s, uint32_t d) { return ~s | d; }},
      {"PATCOPY", kRop3PatCopy, [](uint32_t p, uint32_t, uint32_t) { return p; }},
      {"PATPAINT", kRop3PatPaint, [](uint32_t p, uint32_t s, uint32_t d) { return p | ~s | d; }},
      {"PATINVERT", kRop3PatInvert, [](uint32_t p, uint32_t, uint32_t d) { return p ^ d; }},
      {"DSTINVERT", kRop3DstInvert, [](uint32_t, uint32_t, uint32_t d) { return ~d; }},
      {"BLACKNESS", kRop3Blackness, [](uint32_t, uint32_t, uint32_t) { return 0u; }},
      {"WHITENESS", kRop3Whiteness, [](uint32_t, uint32_t, uint32_t) { return 0xFFFFFFu; }},
      {"brush where source", kRop3BrushWhereSource,
       [](uint32_t p, uint32_t s, uint32_t d) { return (s & p) | (~s & d); }},
      // codes the RTL logical operations bring
      {"DPSoo", 0x00FE02A9, [](uint32_t p, uint32_t s, uint32_t d) { return d | p | s; }},
      {"PSo", 0x00FC008A, [](uint32_t p, uint32_t s, uint32_t) { return p | s; }},
      {"DPSoa", 0x00A803A9, [](uint32_t p, uint32_t s, uint32_t d) { return d & (p | s); }},
      {"DPSao", 0x00EA02E9, [](uint32_t p, uint32_t s, uint32_t d) { return d | (p & s); }},
      {"PSDPxax", 0x00B8074A, [](uint32_t p, uint32_t s, uint32_t d) { return ((d ^ p) & s) ^ p; }},
  };
  std::mt19937 rng(3);
  for (const TCase& c : cases)
    for (int k = 0; k < 200; ++k) {
      const uint32_t p = rng() & 0xFFFFFF, s = rng() & 0xFFFFFF, d = rng() & 0xFFFFFF;
      ASSERT_EQ(ApplyRop3(c.rop, p, s, d), c.f(p, s, d) & 0xFFFFFF) << c.name;
    }
}

// Every code through the image context: a source of eight colours over a
// destination of eight other colours with a solid brush, pixel for pixel.
TEST(Rop3, EveryCodeOnTheImageContext) {
  const std::vector<uint32_t> src = {0x000000, 0xFFFFFF, 0x0000FF, 0x00FF00,
                                     0xFF0000, 0x123456, 0xA5A5A5, 0x5A0FF0};
  const std::vector<uint32_t> dst = {0xFFFFFF, 0x000000, 0x808080, 0xFF00FF,
                                     0x00FFFF, 0x654321, 0x0F0F0F, 0xC3C3C3};
  const TPicture pic = Colours(4, 2, src);
  const uint32_t brush = 0x3C96E1;
  auto dc = CreateImageDeviceContext(4, 2);
  for (int code = 0; code < 256; ++code) {
    for (int i = 0; i < 8; ++i) dc->SetPixel(i % 4, i / 4, dst[std::size_t(i)]);
    TDcBrush b;
    b.color = brush;
    dc->SetBrush(b);
    dc->StretchBlt(0, 0, 4, 2, pic.Source(), uint32_t(code) << 16, TStretchMode::Delete);
    for (int i = 0; i < 8; ++i)
      ASSERT_EQ(dc->GetPixel(i % 4, i / 4),
                ByTruthTable(uint8_t(code), brush, src[std::size_t(i)], dst[std::size_t(i)]))
          << "code " << code << " pixel " << i;
  }
}

// A monochrome source takes the text colour for clear bits and the
// background colour for set bits; a palette source keeps its palette. The
// pattern brush takes the same two colours.
TEST(Rop3, MonochromeAndPatternColours) {
  const TPicture pic = Bits({"0110"}, {0x0000FF, 0x00FF00});
  auto dc = CreateImageDeviceContext(4, 1);
  dc->SetTextColor(0x112233);
  dc->SetBkColor(0x445566);
  dc->StretchBlt(0, 0, 4, 1, pic.Source(true), kRop3SrcCopy, TStretchMode::Delete);
  EXPECT_EQ(dc->GetPixel(0, 0), 0x112233u);
  EXPECT_EQ(dc->GetPixel(1, 0), 0x445566u);
  EXPECT_EQ(dc->GetPixel(3, 0), 0x112233u);
  dc->StretchBlt(0, 0, 4, 1, pic.Source(false), kRop3SrcCopy, TStretchMode::Delete);
  EXPECT_EQ(dc->GetPixel(0, 0), 0x0000FFu);
  EXPECT_EQ(dc->GetPixel(1, 0), 0x00FF00u);

  // MERGECOPY with a pattern brush 0101...: P & S.
  TDcBrush b;
  b.style = TDcBrush::Pattern;
  b.pattern.fill(0x55);
  dc->SetBrush(b);
  const TPicture white = Colours(4, 1, {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF});
  dc->StretchBlt(0, 0, 4, 1, white.Source(), kRop3MergeCopy, TStretchMode::Delete);
  EXPECT_EQ(dc->GetPixel(0, 0), 0x112233u);  // clear bit: text colour
  EXPECT_EQ(dc->GetPixel(1, 0), 0x445566u);  // set bit: background colour
  // The brush is aligned to the surface, not to the rectangle.
  dc->StretchBlt(1, 0, 3, 1, white.Source(), kRop3PatCopy, TStretchMode::Delete);
  EXPECT_EQ(dc->GetPixel(1, 0), 0x445566u);
  EXPECT_EQ(dc->GetPixel(2, 0), 0x112233u);
}

std::vector<uint32_t> Row(const TDeviceContext& dc, int y) {
  std::vector<uint32_t> r;
  for (int x = 0; x < dc.Width(); ++x) r.push_back(dc.GetPixel(x, y));
  return r;
}

TEST(Rop3, StretchMirrorAndClip) {
  constexpr uint32_t R = 0x0000FF, G = 0x00FF00, B = 0xFF0000, K = 0x000000, W = 0xFFFFFF;
  const TPicture pic = Colours(3, 1, {R, G, B});
  auto dc = CreateImageDeviceContext(6, 1);
  struct TCase {
    const char* name;
    int32_t x, cx;
    std::vector<uint32_t> want;
  };
  const TCase cases[] = {
      {"doubled", 0, 6, {R, R, G, G, B, B}},
      {"mirrored by a negative width", 5, -6, {B, B, G, G, R, R}},
      {"one to one, shifted", 2, 3, {W, W, R, G, B, W}},
      {"partly outside", -1, 3, {G, B, W, W, W, W}},
      {"reduced", 0, 1, {G, W, W, W, W, W}},
  };
  for (const TCase& c : cases) {
    TDcBrush white;
    white.color = W;
    dc->SetBrush(white);
    dc->FillRect(0, 0, 6, 1);
    dc->StretchBlt(c.x, 0, c.cx, 1, pic.Source(), kRop3SrcCopy, TStretchMode::Delete);
    EXPECT_EQ(Row(*dc, 0), c.want) << c.name;
  }
  // The clip rectangle keeps what lies outside it.
  dc->FillRect(0, 0, 6, 1);
  dc->SetClipRect(1, 0, 3, 1);
  dc->StretchBlt(0, 0, 6, 1, pic.Source(), kRop3SrcCopy, TStretchMode::Delete);
  dc->ResetClip();
  EXPECT_EQ(Row(*dc, 0), (std::vector<uint32_t>{W, R, G, W, W, W}));

  // A reduction keeps a one-pixel black line with the AND mode; the Delete
  // mode samples past it.
  const TPicture line = Colours(8, 1, {W, K, W, W, W, W, W, W});
  auto small = CreateImageDeviceContext(2, 1);
  small->StretchBlt(0, 0, 2, 1, line.Source(), kRop3SrcCopy, TStretchMode::Delete);
  EXPECT_EQ(Row(*small, 0), (std::vector<uint32_t>{W, W}));
  small->StretchBlt(0, 0, 2, 1, line.Source(), kRop3SrcCopy, TStretchMode::And);
  EXPECT_EQ(Row(*small, 0), (std::vector<uint32_t>{K, W}));
}

TEST(Rop3, MetafileRecordCarriesTheOperationAndThePicture) {
  TEmfWriter emf(1000, 1000);
  emf.SetTextColor(0x0000FF);
  emf.SetBkColor(0x00FF00);
  const TPicture pic = Bits({"01"}, {0, 0xFFFFFF});
  emf.StretchBlt(10, 20, -30, 40, pic.Source(true), kRop3SrcAnd, TStretchMode::And);
  const std::vector<uint8_t>& bytes = emf.Finish();
  auto u32 = [&](std::size_t at) {
    uint32_t v;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
  };
  std::size_t at = 0;
  bool found = false;
  while (at + 8 <= bytes.size()) {
    const uint32_t type = u32(at), size = u32(at + 4);
    if (type == emrStretchDiBits) {
      found = true;
      EXPECT_EQ(int32_t(u32(at + 24)), -19);       // destination x: the mirrored rectangle's left
      EXPECT_EQ(u32(at + 68), kRop3SrcAnd);        // dwRop
      EXPECT_EQ(int32_t(u32(at + 72)), 30);        // cxDest
      const std::size_t bits = at + u32(at + 56);  // offBitsSrc
      // Two colours: one bit a pixel through a table of two (blue, green,
      // red, 0). Mirrored: the set bit (background, green) comes first,
      // then the clear bit, text colour red.
      const std::size_t info = at + u32(at + 48);  // offBmiSrc
      EXPECT_EQ(u32(info + 14) & 0xFFFF, 1u);      // biBitCount
      auto colourOf = [&](int x) { return u32(info + 40 + 4 * ((bytes[bits] >> (7 - x)) & 1)); };
      EXPECT_EQ(colourOf(0), 0x00FF00u);
      EXPECT_EQ(colourOf(1), 0xFF0000u);
    }
    if (size == 0) break;
    at += size;
  }
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace kv::test
