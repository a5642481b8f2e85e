// tracemill's page player on a cairo image: the records it makes pictures
// of itself (gradients, single pixels), region fills and bitmaps of run
// lengths, each checked by the colour of pixels the test places.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "converter/kit/emf_cairo.h"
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

void ExpectNear(uint32_t got, uint32_t want, int tolerance, const std::string& what) {
  for (int k = 0; k < 3; ++k)
    EXPECT_NEAR(int(got >> (8 * k) & 0xFF), int(want >> (8 * k) & 0xFF), tolerance)
        << what << ": 0x" << std::hex << got << " for 0x" << want;
}

TEST(EmfPlayer, GradientsPixelsRegionsAndRunLengthsDrawWhereTheRecordsSay) {
  const std::vector<uint8_t> emf = Metafile([](kvtest::TEmfBuilder& b) {
    // Red to blue from left to right over (0, 0)-(200, 100).
    std::vector<uint32_t> rect = {0, 0, 200, 100, 2, 1, 0};
    Vertex(rect, 0, 0, 0xFF0000);
    Vertex(rect, 200, 100, 0x0000FF);
    rect.insert(rect.end(), {0, 1});
    b.Rec(kv::emrGradientFill, rect);
    // A green triangle over a black square: the other half of its box
    // leaves the square black.
    b.Rec(kv::emrSelectObject, {kv::kStockObject | 4});  // BLACK_BRUSH
    b.Rec(kv::emrSelectObject, {kv::kStockObject | 8});  // NULL_PEN
    b.Rec(kv::emrRectangle, {200, 100, 401, 201});
    std::vector<uint32_t> tri = {200, 100, 400, 200, 3, 1, 2};
    Vertex(tri, 200, 100, 0x00FF00);
    Vertex(tri, 400, 100, 0x00FF00);
    Vertex(tri, 200, 200, 0x00FF00);
    tri.insert(tri.end(), {0, 1, 2});
    b.Rec(kv::emrGradientFill, tri);
    // One pixel.
    b.Rec(kv::emrSetPixelV, {300, 50, 0x0000FF});  // COLORREF red
    // FILLRGN of two rectangles with the stock grey brush; PAINTRGN with
    // the selected (black) one.
    auto region = [](std::vector<uint32_t> head, std::initializer_list<uint32_t> rects) {
      const uint32_t n = uint32_t(rects.size() / 4);
      head.insert(head.end(), {32, 1, n, 16 * n, 0, 0, 0, 0});
      head[4] = 32 + 16 * n;
      head.insert(head.end(), rects);
      return head;
    };
    b.Rec(kv::emrFillRgn,
          region({0, 0, 0, 0, 0, kv::kStockObject | 2}, {0, 120, 40, 200, 60, 120, 100, 200}));
    b.Rec(kv::emrPaintRgn, region({0, 0, 0, 0, 0}, {0, 100, 100, 110}));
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

}  // namespace
