// tracemill's page player on a cairo image: the records it makes pictures
// of itself (gradients, single pixels), region fills and inversions, and
// bitmaps of run lengths, JPEG and PNG files, each checked by the colour of
// pixels the test places.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "converter/kit/emf_cairo.h"
#include "converter/kit/emf_wmf.h"
#include "tests/converter/compressed_dib.h"
#include "tests/platform/emf_test_support.h"

namespace {

constexpr int kWidth = 400, kHeight = 200;

// The metafile played onto a white picture of kWidth x kHeight pixels, one
// a logical unit (MM_TEXT on a device of that many pixels).
class TPlayed {
 public:
  explicit TPlayed(const std::vector<uint8_t>& emf) {
    surface_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
    cairo_t* cr = cairo_create(surface_);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    ok_ = kv::PlayEmfOnCairo(emf, cr, 0, 0, kWidth, kHeight);
    cairo_destroy(cr);
    cairo_surface_flush(surface_);
  }
  ~TPlayed() { cairo_surface_destroy(surface_); }
  TPlayed(const TPlayed&) = delete;
  TPlayed& operator=(const TPlayed&) = delete;
  bool ok() const { return ok_; }
  // 0xRRGGBB
  uint32_t At(int x, int y) const {
    const uint8_t* row =
        cairo_image_surface_get_data(surface_) + cairo_image_surface_get_stride(surface_) * y;
    return reinterpret_cast<const uint32_t*>(row)[x] & 0xFFFFFF;
  }

 private:
  cairo_surface_t* surface_ = nullptr;
  bool ok_ = false;
};

std::vector<uint8_t> Metafile(const std::function<void(kvtest::TEmfBuilder&)>& more) {
  kvtest::TEmfBuilder b({kWidth, kHeight}, {100, 50});
  more(b);
  return b.Done();
}

// A vertex of GRADIENTFILL: colour 0xRRGGBB in 16-bit channels.
void Vertex(std::vector<uint32_t>& w, int32_t x, int32_t y, uint32_t rgb) {
  w.insert(w.end(),
           {uint32_t(x), uint32_t(y), (rgb >> 16 & 0xFF) << 8 | (rgb >> 8 & 0xFF) << 24, (rgb & 0xFF) << 8});
}

// GRADIENTFILL of red to blue from left to right over (0, 0)-(200, 100).
std::vector<uint32_t> RedToBlue() {
  std::vector<uint32_t> rect = {0, 0, 200, 100, 2, 1, 0};
  Vertex(rect, 0, 0, 0xFF0000);
  Vertex(rect, 200, 100, 0x0000FF);
  rect.insert(rect.end(), {0, 1});
  return rect;
}

// GRADIENTFILL of a green triangle, the upper left half of (200, 100)-(400, 200).
std::vector<uint32_t> GreenTriangle() {
  std::vector<uint32_t> tri = {200, 100, 400, 200, 3, 1, 2};
  Vertex(tri, 200, 100, 0x00FF00);
  Vertex(tri, 400, 100, 0x00FF00);
  Vertex(tri, 200, 200, 0x00FF00);
  tri.insert(tri.end(), {0, 1, 2});
  return tri;
}

// A region record's words: the head (bounds, data size at [4], then the
// record's own words) and the region data of the rectangles.
std::vector<uint32_t> Region(std::vector<uint32_t> head, std::initializer_list<uint32_t> rects) {
  const uint32_t n = uint32_t(rects.size() / 4);
  head.insert(head.end(), {32, 1, n, 16 * n, 0, 0, 0, 0});
  head[4] = 32 + 16 * n;
  head.insert(head.end(), rects);
  return head;
}

void ExpectNear(uint32_t got, uint32_t want, int tolerance, const std::string& what) {
  for (int k = 0; k < 3; ++k)
    EXPECT_NEAR(int(got >> (8 * k) & 0xFF), int(want >> (8 * k) & 0xFF), tolerance)
        << what << ": 0x" << std::hex << got << " for 0x" << want;
}

TEST(EmfPlayer, GradientsPixelsRegionsAndRunLengthsDrawWhereTheRecordsSay) {
  const std::vector<uint8_t> emf = Metafile([](kvtest::TEmfBuilder& b) {
    b.Rec(kv::emrGradientFill, RedToBlue());
    // A green triangle over a black square: the other half of its box
    // leaves the square black.
    b.Rec(kv::emrSelectObject, {kv::kStockObject | 4});  // BLACK_BRUSH
    b.Rec(kv::emrSelectObject, {kv::kStockObject | 8});  // NULL_PEN
    b.Rec(kv::emrRectangle, {200, 100, 401, 201});
    b.Rec(kv::emrGradientFill, GreenTriangle());
    // One pixel.
    b.Rec(kv::emrSetPixelV, {300, 50, 0x0000FF});  // COLORREF red
    // FILLRGN of two rectangles with the stock grey brush; PAINTRGN with
    // the selected (black) one.
    b.Rec(kv::emrFillRgn,
          Region({0, 0, 0, 0, 0, kv::kStockObject | 2}, {0, 120, 40, 200, 60, 120, 100, 200}));
    b.Rec(kv::emrPaintRgn, Region({0, 0, 0, 0, 0}, {0, 100, 100, 110}));
    // STRETCHDIBITS of run lengths: 4 x 2 pixels, the lower row red, the
    // upper one blue, over (120, 120)-(200, 200).
    std::vector<uint32_t> dib = {120, 120, 200, 200, 120, 120, 0,        0,  4,
                                 2,   80,  48,  128, 12,  0,   0xCC0020, 80, 80};
    dib.insert(dib.end(), {40, 4, 2, 1 | 8 << 16, 1, 12, 0, 0, 2, 0});
    dib.insert(dib.end(), {0x00FF0000, 0x000000FF});  // red, blue as RGBQUADs
    const uint8_t runs[12] = {4, 0, 0, 0, 4, 1, 0, 0, 0, 1, 0, 0};
    uint32_t words[3];
    std::memcpy(words, runs, 12);
    dib.insert(dib.end(), words, words + 3);
    b.Rec(kv::emrStretchDiBits, dib);
  });
  const TPlayed p(emf);
  ASSERT_TRUE(p.ok());
  ExpectNear(p.At(3, 50), 0xFF0000, 12, "gradient's left end");
  ExpectNear(p.At(100, 50), 0x800080, 12, "gradient's middle");
  ExpectNear(p.At(196, 50), 0x0000FF, 12, "gradient's right end");
  EXPECT_EQ(p.At(210, 150), 0x00FF00u) << "inside the triangle";
  EXPECT_EQ(p.At(390, 190), 0x000000u) << "outside the triangle, in its box";
  EXPECT_EQ(p.At(300, 50), 0xFF0000u) << "the pixel";
  EXPECT_EQ(p.At(303, 50), 0xFFFFFFu) << "beside the pixel";
  EXPECT_EQ(p.At(20, 160), 0x808080u) << "first region rectangle";
  EXPECT_EQ(p.At(80, 160), 0x808080u) << "second region rectangle";
  EXPECT_EQ(p.At(50, 160), 0xFFFFFFu) << "between the region's rectangles";
  EXPECT_EQ(p.At(50, 105), 0x000000u) << "painted region";
  // (at the rows' middles: the picture is smoothed as it is enlarged)
  ExpectNear(p.At(160, 140), 0x0000FF, 4, "run lengths, upper row");
  ExpectNear(p.At(160, 180), 0xFF0000, 4, "run lengths, lower row");
}

// INVERTRGN turns over the colours below each of its rectangles: black
// becomes white, red cyan, the white page black.
TEST(EmfPlayer, InvertedRegionsTurnTheColoursBelowOver) {
  const std::vector<uint8_t> emf = Metafile([](kvtest::TEmfBuilder& b) {
    b.Rec(kv::emrSelectObject, {kv::kStockObject | 8});  // NULL_PEN
    b.Rec(kv::emrSelectObject, {kv::kStockObject | 4});  // BLACK_BRUSH
    b.Rec(kv::emrRectangle, {0, 0, 101, 201});
    b.Rec(kv::emrCreateBrushIndirect, {1, 0, 0x0000FF, 0});  // red
    b.Rec(kv::emrSelectObject, {1});
    b.Rec(kv::emrRectangle, {100, 0, 201, 201});
    // Two rectangles: (50, 50)-(350, 100) and (50, 100)-(150, 150).
    b.Rec(kv::emrInvertRgn, Region({0, 0, 0, 0, 0}, {50, 50, 350, 100, 50, 100, 150, 150}));
  });
  const TPlayed p(emf);
  ASSERT_TRUE(p.ok());
  const struct {
    int x, y;
    uint32_t want;
    const char* what;
  } points[] = {
      {75, 75, 0xFFFFFF, "black inverted"},          {150, 75, 0x00FFFF, "red inverted"},
      {300, 75, 0x000000, "page inverted"},          {75, 125, 0xFFFFFF, "second rectangle"},
      {175, 125, 0xFF0000, "beside the second"},     {75, 25, 0x000000, "above the region"},
      {300, 125, 0xFFFFFF, "page below the region"},
  };
  for (const auto& q : points) EXPECT_EQ(p.At(q.x, q.y), q.want) << q.what;
}

// Bitmaps whose bits are a whole JPEG or PNG file show that picture on
// their destination.
TEST(EmfPlayer, JpegAndPngBitmapsShowTheirPicture) {
  for (const auto& c : kvtest::CompressedCases()) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.file.empty());
    const TPlayed p(Metafile([&](kvtest::TEmfBuilder& b) {
      b.Rec(kv::emrStretchDiBits, kvtest::StretchCompressed(c.compression, c.file, 100, 50, 160, 120));
    }));
    ASSERT_TRUE(p.ok());
    ExpectNear(p.At(140, 80), kvtest::kQuarterColours[0], c.tolerance, "upper left");
    ExpectNear(p.At(220, 80), kvtest::kQuarterColours[1], c.tolerance, "upper right");
    ExpectNear(p.At(140, 140), kvtest::kQuarterColours[2], c.tolerance, "lower left");
    ExpectNear(p.At(220, 140), kvtest::kQuarterColours[3], c.tolerance, "lower right");
    EXPECT_EQ(p.At(90, 140), 0xFFFFFFu) << "left of the destination";
    EXPECT_EQ(p.At(140, 175), 0xFFFFFFu) << "below the destination";
  }
  // Bits that are no picture of their kind draw nothing.
  const TPlayed p(Metafile([&](kvtest::TEmfBuilder& b) {
    b.Rec(kv::emrStretchDiBits, kvtest::StretchCompressed(5, {0x89, 'P', 'N', 'G', 0, 0}, 100, 50, 160, 120));
  }));
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p.At(140, 80), 0xFFFFFFu);
}

// A blit record's words after type and size: the fixed part of size bytes
// (the words given at their record offsets), then a 2 x 2 DIB of bpp bits
// whose offsets and sizes go at offBmiAt: red and green above, blue and
// white below.
std::vector<uint32_t> Blit(std::size_t size, std::vector<std::pair<std::size_t, uint32_t>> at,
                           std::size_t offBmiAt, int bpp) {
  const std::vector<uint32_t> info = {40, 2, 2, 1u | uint32_t(bpp) << 16, 0, 0, 0, 0, 0, 0};
  // Bottom-up rows of blue, green, red (and alpha) bytes.
  std::vector<uint8_t> bytes;
  for (uint32_t rgb : {0x0000FFu, 0xFFFFFFu, 0xFF0000u, 0x00FF00u}) {
    bytes.insert(bytes.end(), {uint8_t(rgb), uint8_t(rgb >> 8), uint8_t(rgb >> 16)});
    if (bpp == 32) bytes.push_back(255);
    if (bpp == 24 && bytes.size() % 8 == 6) bytes.insert(bytes.end(), {0, 0});
  }
  std::vector<uint32_t> bits(bytes.size() / 4);
  std::memcpy(bits.data(), bytes.data(), bytes.size());
  at.insert(at.end(), {{offBmiAt, uint32_t(size)},
                       {offBmiAt + 4, 40},
                       {offBmiAt + 8, uint32_t(size + 40)},
                       {offBmiAt + 12, uint32_t(bytes.size())}});
  std::vector<uint32_t> w((size - 8) / 4, 0);
  for (const auto& [offset, v] : at) w[(offset - 8) / 4] = v;
  w.insert(w.end(), info.begin(), info.end());
  w.insert(w.end(), bits.begin(), bits.end());
  return w;
}

TEST(EmfPlayer, OtherBlitsLayTheirSourceOnTheDestination) {
  // Destination (0, 0) to (100, 100) in each layout, source 2 x 2 pixels;
  // the four quarters' colours, top left first.
  const std::vector<std::pair<std::size_t, uint32_t>> dest = {{24, 0}, {28, 0}, {32, 100}, {36, 100}};
  const std::vector<std::pair<std::size_t, uint32_t>> source = {{100, 2}, {104, 2}};
  auto with = [](std::vector<std::pair<std::size_t, uint32_t>> a,
                 const std::vector<std::pair<std::size_t, uint32_t>>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  struct Case {
    const char* name;
    uint32_t type;
    std::vector<uint32_t> words;
    uint32_t quarters[4];
  } const cases[] = {
      {"ALPHABLEND, opaque",
       kv::emrAlphaBlend,
       Blit(108, with(with(dest, source), {{40, 0x00FF0000}}), 84, 32),
       {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF}},
      // Half the source over the white page.
      {"ALPHABLEND, half",
       kv::emrAlphaBlend,
       Blit(108, with(with(dest, source), {{40, 0x00800000}}), 84, 32),
       {0xFF7F7F, 0x7FFF7F, 0x7F7FFF, 0xFFFFFF}},
      // Green (COLORREF 0x00FF00) lets the page show.
      {"TRANSPARENTBLT",
       kv::emrTransparentBlt,
       Blit(108, with(with(dest, source), {{40, 0x00FF00}}), 84, 24),
       {0xFF0000, 0xFFFFFF, 0x0000FF, 0xFFFFFF}},
      // The parallelogram's first corner at the upper right, its sides
      // running left and down: the picture turned over left to right.
      {"PLGBLT",
       kv::emrPlgBlt,
       Blit(140, {{24, 100}, {28, 0}, {32, 0}, {36, 0}, {40, 100}, {44, 100}, {56, 2}, {60, 2}}, 96, 24),
       {0x00FF00, 0xFF0000, 0xFFFFFF, 0x0000FF}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const TPlayed p(Metafile([&](kvtest::TEmfBuilder& b) { b.Rec(k.type, k.words); }));
    ASSERT_TRUE(p.ok());
    ExpectNear(p.At(25, 25), k.quarters[0], 8, "upper left");
    ExpectNear(p.At(75, 25), k.quarters[1], 8, "upper right");
    ExpectNear(p.At(25, 75), k.quarters[2], 8, "lower left");
    ExpectNear(p.At(75, 75), k.quarters[3], 8, "lower right");
    EXPECT_EQ(p.At(150, 50), 0xFFFFFFu) << "beside the destination";
  }
  // SETDIBITSTODEVICE and MASKBLT (its mask left out): the source at its
  // own size, at (10, 20).
  const std::pair<uint32_t, std::vector<uint32_t>> own[] = {
      {kv::emrSetDiBitsToDevice, Blit(76, {{24, 10}, {28, 20}, {40, 2}, {44, 2}, {72, 2}}, 48, 24)},
      {kv::emrMaskBlt, Blit(128, {{24, 10}, {28, 20}, {32, 2}, {36, 2}, {40, 0xCC0020}}, 84, 24)},
  };
  for (const auto& [type, words] : own) {
    SCOPED_TRACE(type);
    const TPlayed p(Metafile([&](kvtest::TEmfBuilder& b) { b.Rec(type, words); }));
    EXPECT_EQ(p.At(10, 20), 0xFF0000u);
    EXPECT_EQ(p.At(11, 21), 0xFFFFFFu);
    EXPECT_EQ(p.At(10, 21), 0x0000FFu);
    EXPECT_EQ(p.At(13, 20), 0xFFFFFFu);
  }
}

// The Windows metafile of a page clips to rectangles only: gradient
// triangles that leave part of their box are laid so that white leaves
// what lies below; rectangles and pixels are copied. An inverted region is
// filled with the NOT mix, which is set back to copying after it.
TEST(EmfPlayer, WmfPicturesOfGradientsAndPixelsTakeTheirOperation) {
  const std::vector<uint8_t> emf = Metafile([](kvtest::TEmfBuilder& b) {
    b.Rec(kv::emrGradientFill, RedToBlue());
    b.Rec(kv::emrGradientFill, GreenTriangle());
    b.Rec(kv::emrSetPixelV, {300, 50, 0x0000FF});
    b.Rec(kv::emrInvertRgn, Region({0, 0, 0, 0, 0}, {50, 50, 350, 100}));
  });
  std::vector<uint8_t> wmf;
  ASSERT_TRUE(kv::EmfToWmfBytes(emf, {false, false}, wmf));
  // STRETCHDIB records (0x0F43): the operation in their first two words;
  // SETROP2 (0x0104) with its mix and POLYPOLYGON (0x0538) in order.
  std::vector<uint32_t> rops;
  std::string mixes;
  for (std::size_t at = 18; at + 6 <= wmf.size();) {
    uint32_t words = 0;
    uint16_t function = 0;
    std::memcpy(&words, wmf.data() + at, 4);
    std::memcpy(&function, wmf.data() + at + 4, 2);
    if (words < 3 || at + 2 * std::size_t(words) > wmf.size()) break;
    if (function == 0x0F43) {
      uint16_t op[2];
      std::memcpy(op, wmf.data() + at + 6, 4);
      rops.push_back(uint32_t(op[1]) << 16 | op[0]);
    } else if (function == 0x0104) {
      uint16_t mix = 0;
      std::memcpy(&mix, wmf.data() + at + 6, 2);
      mixes += "mix " + std::to_string(mix) + "; ";
    } else if (function == 0x0538) {
      mixes += "polypolygon; ";
    }
    at += 2 * std::size_t(words);
  }
  EXPECT_EQ(rops, (std::vector<uint32_t>{0x00CC0020, 0x008800C6, 0x00CC0020}));
  EXPECT_EQ(mixes, "mix 6; polypolygon; mix 13; ");
}

}  // namespace
