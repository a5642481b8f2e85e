// Pages drawn as enhanced metafiles: what the records carry.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "converter/kit/emf_cairo.h"
#include "converter/kit/kit_internal.h"
#include "converter/render_pages.h"
#include "platform/emf/emf_reader.h"
#include "platform/rop3.h"
#include "tests/converter/converter_support.h"

namespace {

using kvtest::MakePdf;
using kvtest::TPdfPage;

struct TDocCloser {
  void operator()(kv::TKitDocument* d) const { kv::KitCloseDocument(d); }
};
using TDoc = std::unique_ptr<kv::TKitDocument, TDocCloser>;

TDoc Open(const std::string& bytes) {
  return TDoc(kv::KitOpenMemory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

struct TPageRecords {
  std::map<std::string, int> counts;  // records by name
  std::vector<std::u16string> texts;
  std::vector<std::vector<int32_t>> advances;
  std::vector<kv::TEmfPointL> starts;
  std::vector<kv::TEmfLogFontW> fonts;
  kv::TEmrHeader header;
  bool ok = false;
};

TPageRecords Records(const kv::TByteBuffer& emf) {
  TPageRecords out;
  kv::TEmfReader reader{std::span<const uint8_t>(emf.data(), emf.size())};
  if (!reader.IsEmf()) return out;
  out.header = reader.Header();
  kv::TEmfRecordView r;
  while (reader.Next(r)) {
    ++out.counts[std::string(kv::EmfRecordName(r.type))];
    kv::TEmrExtCreateFontIndirectW font;
    if (r.type == kv::emrExtCreateFontIndirectW && r.Fixed(font)) out.fonts.push_back(font.font);
    kv::TEmfTextView t;
    if (r.type == kv::emrExtTextOutW && kv::TEmfReader::Text(r, t)) {
      std::u16string s(t.chars, u'\0');
      std::memcpy(s.data(), t.string.data(), std::min<size_t>(t.string.size(), 2 * size_t(t.chars)));
      out.texts.push_back(s);
      std::vector<int32_t> dx;
      for (uint32_t i = 0; i < t.dx.size(); ++i) dx.push_back(int32_t(t.dx[i]));
      out.advances.push_back(dx);
      out.starts.push_back(t.text.reference);
    }
  }
  out.ok = reader.SawEof() && !reader.Failed();
  return out;
}

TPageRecords Page(const std::string& pdf, int page, int w, int h) {
  TDoc doc = Open(pdf);
  EXPECT_TRUE(doc);
  if (!doc) return {};
  kv::TByteBuffer emf;
  EXPECT_EQ(kv::KitPageToEmfBytes(doc.get(), page, w, h, emf), 0);
  return Records(emf);
}

TEST(EmfPages, APageCarriesItsPathsAndWords) {
  const TPageRecords p = Page(MakePdf(kvtest::Pages(2)), 2, 612, 792);
  ASSERT_TRUE(p.ok);
  // One run a word, each starting where the one before ends.
  ASSERT_EQ(p.texts, (std::vector<std::u16string>{u"Page ", u"2 ", u"Hello"}));
  ASSERT_EQ(p.starts.size(), 3u);
  // Advances of Helvetica at 24 points, 20 units a point: "P" is 0.667 em.
  EXPECT_EQ(p.advances[0][0], 320);
  int sum = 0;
  for (size_t run = 0; run < 3; ++run) {
    EXPECT_NEAR(p.starts[run].x, 72 * 20 + sum, 1);
    EXPECT_EQ(p.starts[run].y, (792 - 700) * 20);
    for (int a : p.advances[run]) sum += a;
  }
  EXPECT_NEAR(sum, 24 * 20 * 5.725, 2);  // the string's width in the font's metrics
  EXPECT_EQ(p.counts.at("FILLPATH"), 1);
  EXPECT_EQ(p.counts.at("STROKEPATH"), 1);
  EXPECT_EQ(p.counts.at("POLYBEZIERTO"), 1);
  EXPECT_EQ(p.counts.at("EXTCREATEPEN"), 1);
  EXPECT_EQ(p.counts.at("SETMAPMODE"), 1);
  // The frame is the page in hundredths of a millimetre.
  EXPECT_EQ(p.header.frame.right, 21590 - 1);
  EXPECT_EQ(p.header.frame.bottom, 27940 - 1);
}

TEST(EmfPages, FontsAreNamedByFamilyWithTheirStyle) {
  const struct {
    const char* baseFont;
    std::u16string face;
    int weight;
    bool italic;
  } cases[] = {
      {"Helvetica", u"Helvetica", 400, false},    {"ABCDEF+Times-BoldItalic", u"Times", 700, true},
      {"Courier-Oblique", u"Courier", 400, true}, {"XYZABC+Arial,Bold", u"Arial", 700, false},
      {"abcdef+Odd", u"abcdef+Odd", 400, false},  // not a subset prefix
  };
  for (const auto& c : cases) {
    const TPageRecords p = Page(MakePdf(kvtest::Pages(1), c.baseFont), 1, 612, 792);
    ASSERT_EQ(p.fonts.size(), 1u) << c.baseFont;
    EXPECT_EQ(std::u16string(p.fonts[0].faceName), c.face) << c.baseFont;
    EXPECT_EQ(p.fonts[0].weight, c.weight) << c.baseFont;
    EXPECT_EQ(p.fonts[0].italic != 0, c.italic) << c.baseFont;
    EXPECT_EQ(p.fonts[0].height, -24 * 20);
  }
}

TEST(EmfPages, StrokesShareAPenUntilItChanges) {
  TPdfPage page;
  page.content =
      "2 w 0 0 m 100 100 l S 10 0 m 110 100 l S 20 0 m 120 100 l S "  // one pen
      "[4 2] 0 d 30 0 m 130 100 l S "                                 // dashed
      "0 0 1 rg 0 0 10 10 re f 40 0 m 140 100 l S";                   // after a fill
  const TPageRecords p = Page(MakePdf({page}), 1, 612, 792);
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.counts.at("STROKEPATH"), 5);
  EXPECT_EQ(p.counts.at("EXTCREATEPEN"), 3);
}

TEST(EmfPages, ClipsLieWithinSavedStates) {
  TPdfPage page;
  page.content = "q 100 100 200 200 re W n 0 1 0 rg 0 0 612 792 re f Q 1 0 0 rg 10 10 20 20 re f*";
  const TPageRecords p = Page(MakePdf({page}), 1, 612, 792);
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.counts.at("SELECTCLIPPATH"), 1);
  EXPECT_EQ(p.counts.at("SAVEDC"), p.counts.at("RESTOREDC"));
  EXPECT_EQ(p.counts.at("FILLPATH"), 2);
}

TEST(EmfPages, ImagesAndStencilsBecomeStretchedBitmaps) {
  TPdfPage page;
  static const char kContent[] =
      "q 100 0 0 50 72 72 cm BI /W 2 /H 2 /CS /RGB /BPC 8 ID "
      "\xff\x00\x00\x00\xff\x00\x00\x00\xff\xff\xff\xff EI Q "
      "q 0 0 1 rg 40 0 0 40 300 300 cm BI /W 8 /H 2 /IM true ID \xf0\x0f EI Q "
      "q 0 50 -50 0 400 400 cm BI /W 1 /H 1 /CS /G /BPC 8 ID \x80 EI Q";
  page.content.assign(kContent, sizeof kContent - 1);
  const TPageRecords p = Page(MakePdf({page}), 1, 612, 792);
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.counts.at("STRETCHDIBITS"), 3);
  EXPECT_EQ(p.counts.at("MODIFYWORLDTRANSFORM"), 1);  // the turned image
}

TEST(EmfPages, PageBoxesOfTurnedPagesExchangeWidthAndHeight) {
  std::vector<TPdfPage> pages(3);
  pages[0] = {400, 300, 0, ""};
  pages[1] = {400, 300, 90, ""};
  pages[2] = {400, 300, 270, ""};
  TDoc doc = Open(MakePdf(pages));
  ASSERT_TRUE(doc);
  EXPECT_EQ(kv::KitPageCount(doc.get()), 3);
  const double want[3][2] = {{400, 300}, {300, 400}, {300, 400}};
  for (int i = 0; i < 3; ++i) {
    double box[4];
    ASSERT_TRUE(kv::GetPageSizePoints(doc.get(), i + 1, box));
    EXPECT_EQ(box[2], want[i][0]);
    EXPECT_EQ(box[3], want[i][1]);
  }
  double box[4];
  EXPECT_FALSE(kv::KitPageBox(doc.get(), 4, box));
}

TEST(EmfPages, HostileDocumentsOpenAsNothingOrDrawWithoutHarm) {
  const std::string good = MakePdf(kvtest::Pages(1));
  std::string random(4096, '\0');
  uint32_t s = 12345;
  for (char& c : random) c = char((s = s * 1103515245 + 12345) >> 16);
  const std::string loop =
      "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
      "2 0 obj << /Type /Pages /Kids [2 0 R] /Count 1 >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n";
  const std::string cases[] = {"", random, good.substr(0, good.size() / 2), loop, "%PDF-1.4\n"};
  testing::internal::CaptureStderr();
  for (const std::string& bytes : cases) {
    TDoc doc = Open(bytes);
    if (!doc) continue;
    for (int page = 1; page <= std::min(kv::KitPageCount(doc.get()), 3); ++page) {
      kv::TByteBuffer emf;
      if (kv::KitPageToEmfBytes(doc.get(), page, 595, 842, emf) == 0) {
        EXPECT_TRUE(Records(emf).ok);
      }
    }
  }
  testing::internal::GetCapturedStderr();
}

TEST(EmfPages, APageOverItsTimeLimitFails) {
  kv::TKitLimits& limits = kv::KitLimits();
  const kv::TKitLimits saved = limits;
  TPdfPage page;
  for (int i = 0; i < 200; ++i) page.content += "0 0 1 rg 10 10 20 20 re f ";
  TDoc doc = Open(MakePdf({page}));
  ASSERT_TRUE(doc);
  kv::TByteBuffer emf;
  limits.pageSeconds = 0;
  testing::internal::CaptureStderr();
  EXPECT_NE(kv::KitPageToEmfBytes(doc.get(), 1, 612, 792, emf), 0);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("took longer than"), std::string::npos);
  EXPECT_TRUE(emf.empty());
  limits = saved;
  EXPECT_EQ(kv::KitPageToEmfBytes(doc.get(), 1, 612, 792, emf), 0);
}

TEST(EmfPages, PageNamesInsertTheNumberBeforeTheExtension) {
  EXPECT_EQ(kv::PageFileName("/tmp/a.emf", 1), "/tmp/a001.emf");
  EXPECT_EQ(kv::PageFileName("/tmp/x.y/a.b.emf", 1000), "/tmp/x.y/a.b1000.emf");
  EXPECT_EQ(kv::PageFileName("/tmp/x.y/noext", 12), "/tmp/x.y/noext012");
}

}  // namespace

// A page beyond the largest side keeps its proportions, and its drawing is
// made smaller with it: a square near its far corner stays on the page,
// where it lies on the original.
TEST(EmfPages, PagesBeyondTheLargestSideAreDrawnSmaller) {
  // 990,000 x 400,000 points; the square at (900,000, 100,000) from the
  // lower left, 50,000 points a side.
  std::vector<TPdfPage> pages(1);
  pages[0] = {990000, 400000, 0, "0 0 1 rg 900000 100000 50000 50000 re f"};
  const std::string pdf = MakePdf(pages);
  TDoc doc = Open(pdf);
  ASSERT_TRUE(doc);
  double box[4];
  ASSERT_TRUE(kv::GetPageSizePoints(doc.get(), 1, box));
  ASSERT_EQ(box[2], kv::kMaxPagePoints);
  ASSERT_NEAR(box[3], 400000 * kv::kMaxPagePoints / 990000, 1e-6);
  kv::TByteBuffer emf;
  ASSERT_EQ(kv::KitPageToEmfBytes(doc.get(), 1, int(box[2]), int(box[3]), emf), 0);
  // The square: the bounds of the lines of the filled path (1/20 point,
  // y down).
  kv::TEmfReader reader{std::span<const uint8_t>(emf.data(), emf.size())};
  ASSERT_TRUE(reader.IsEmf());
  kv::TEmfRectL ink{};
  kv::TEmfRecordView r;
  int fills = 0;
  while (reader.Next(r)) {
    if (r.type != kv::emrPolylineTo && r.type != kv::emrPolylineTo16) continue;
    ++fills;
    ink = {r.I32(8), r.I32(12), r.I32(16), r.I32(20)};
  }
  ASSERT_GT(fills, 0);
  const double scale = 20 * kv::kMaxPagePoints / 990000;  // units per point of the original
  EXPECT_NEAR(ink.left, 900000 * scale, 20);
  EXPECT_NEAR(ink.right, 950000 * scale, 20);
  EXPECT_NEAR(ink.top, (400000 - 150000) * scale, 20);
  EXPECT_NEAR(ink.bottom, (400000 - 100000) * scale, 20);
}

namespace {

std::string PdfStream(const std::string& dict, const std::string& data) {
  return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// The pixels of the page's one picture, left to right, as 0xRRGGBB, and
// its raster operation.
struct TPicture {
  std::vector<uint32_t> pixels;
  uint32_t rop = 0;
  int count = 0;
};

TPicture PictureOf(const kv::TByteBuffer& emf) {
  TPicture p;
  kv::TEmfReader reader{std::span<const uint8_t>(emf.data(), emf.size())};
  kv::TEmfRecordView r;
  while (reader.Next(r)) {
    kv::TEmrStretchDiBits rec;
    if (r.type != kv::emrStretchDiBits || !r.Fixed(rec)) continue;
    ++p.count;
    p.rop = rec.rop;
    const kv::TEmfDib dib =
        kv::TEmfReader::DibAt(r, rec.offBmiSrc, rec.cbBmiSrc, rec.offBitsSrc, rec.cbBitsSrc);
    if (!dib.HoldsAllRows()) continue;
    // The first row, of 1, 8 (through the colour table) or 24 bits a pixel.
    const int bits = dib.header.bitCount;
    for (int x = 0; x < dib.header.width; ++x) {
      uint32_t quad;  // blue in the low byte: red, green, blue from the top
      if (bits == 24) {
        const uint8_t* q = dib.bits.data() + 3 * x;
        quad = uint32_t(q[0]) | uint32_t(q[1]) << 8 | uint32_t(q[2]) << 16;
      } else {
        const std::size_t index =
            bits == 8 ? dib.bits[std::size_t(x)] : (dib.bits[std::size_t(x / 8)] >> (7 - x % 8)) & 1;
        quad = dib.ColorQuad(index);
      }
      p.pixels.push_back(quad);  // 0xRRGGBB
    }
  }
  return p;
}

TEST(EmfPages, MaskedPicturesAreLaidOverWhiteAndDrawnWithSrcAnd) {
  // A 4 x 1 picture of red, green, blue and black under a soft mask of
  // opacities 255, 128, 0, 255, and under a stencil whose third and fourth
  // samples are clear (1) or, decoded the other way, the first two.
  const std::string picture("\xFF\x00\x00\x00\xFF\x00\x00\x00\xFF\x00\x00\x00", 12);
  const std::string image =
      "/Type /XObject /Subtype /Image /Width 4 /Height 1 /ColorSpace /DeviceRGB "
      "/BitsPerComponent 8 ";
  struct TCase {
    const char* name;
    std::string mask;     // the mask object
    std::string maskKey;  // how the image names it
    std::vector<uint32_t> expected;
  };
  const auto mix = [](unsigned c, unsigned a) { return 255 - (a * (255 - c) + 127) / 255; };
  const uint32_t half = mix(0, 128);  // 0 at half opacity over white
  const TCase cases[] = {
      {"soft mask",
       PdfStream(
           "/Type /XObject /Subtype /Image /Width 4 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8",
           std::string("\xFF\x80\x00\xFF", 4)),
       "/SMask",
       {0xFF0000, half << 16 | 0xFF00 | half, 0xFFFFFF, 0x000000}},
      {"stencil",
       PdfStream("/Type /XObject /Subtype /Image /Width 4 /Height 1 /ImageMask true /BitsPerComponent 1",
                 std::string("\x30", 1)),
       "/Mask",
       {0xFF0000, 0x00FF00, 0xFFFFFF, 0xFFFFFF}},
      {"stencil decoded the other way",
       PdfStream("/Type /XObject /Subtype /Image /Width 4 /Height 1 /ImageMask true /BitsPerComponent 1 "
                 "/Decode [1 0]",
                 std::string("\x30", 1)),
       "/Mask",
       {0xFFFFFF, 0xFFFFFF, 0x0000FF, 0x000000}},
  };
  for (const TCase& k : cases) {
    SCOPED_TRACE(k.name);
    const std::string pdf = kvtest::PdfOfObjects(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R "
         "/Resources << /XObject << /I 5 0 R >> >> >>",
         PdfStream("", "q 160 0 0 40 20 30 cm /I Do Q"), PdfStream(image + k.maskKey + " 6 0 R", picture),
         k.mask});
    TDoc doc = Open(pdf);
    ASSERT_TRUE(doc);
    kv::TByteBuffer emf;
    ASSERT_EQ(kv::KitPageToEmfBytes(doc.get(), 1, 200, 100, emf), 0);
    const TPicture p = PictureOf(emf);
    EXPECT_EQ(p.count, 1);
    EXPECT_EQ(p.rop, kv::kRop3SrcAnd);
    EXPECT_EQ(p.pixels, k.expected);
  }
}

TEST(EmfPages, ASoftMaskedPictureShowsWhatLiesBelowByItsMask) {
  // A black picture of four columns at opacities 0, 85, 170 and 255 over
  // the lower half of the page; a grey square under its left half. Played
  // as tracemill plays its pages, each column darkens what lies below by
  // its opacity: white and the grey alike.
  const std::string pdf = kvtest::PdfOfObjects(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R "
       "/Resources << /XObject << /I 5 0 R >> >> >>",
       PdfStream("", "0.5 g 0 0 100 100 re f q 200 0 0 50 0 0 cm /I Do Q"),
       PdfStream("/Type /XObject /Subtype /Image /Width 4 /Height 1 /ColorSpace /DeviceGray "
                 "/BitsPerComponent 8 /SMask 6 0 R",
                 std::string(4, '\0')),
       PdfStream(
           "/Type /XObject /Subtype /Image /Width 4 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8",
           std::string("\x00\x55\xAA\xFF", 4))});
  TDoc doc = Open(pdf);
  ASSERT_TRUE(doc);
  kv::TByteBuffer emf;
  ASSERT_EQ(kv::KitPageToEmfBytes(doc.get(), 1, 200, 100, emf), 0);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 200, 100);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  ASSERT_TRUE(kv::PlayEmfOnCairo(emf, cr, 0, 0, 200, 100));
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  const auto grey = [&](int x, int y) {
    const uint8_t* row = cairo_image_surface_get_data(surface) + cairo_image_surface_get_stride(surface) * y;
    return int(reinterpret_cast<const uint32_t*>(row)[x] & 0xFF);
  };
  const int square = grey(50, 25);  // above the picture
  EXPECT_NEAR(square, 128, 1);
  const int opacity[4] = {0, 0x55, 0xAA, 0xFF};
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    const int below = k < 2 ? square : 255;
    EXPECT_NEAR(grey(25 + 50 * k, 75), below * (255 - opacity[k]) / 255, 2);
  }
  cairo_surface_destroy(surface);
}

}  // namespace

namespace {

// The figures of every filled path of a page, in points (y down), with
// whether any of them was written with curves.
struct TFills {
  std::vector<std::vector<kv::TEmfPointL>> figures;
  bool curves = false;
  std::vector<uint32_t> colors;  // the brush of each fill, as a COLORREF
};

TFills FillsOf(const kv::TByteBuffer& emf) {
  TFills out, path;
  kv::TEmfReader reader{std::span<const uint8_t>(emf.data(), emf.size())};
  kv::TEmfRecordView r;
  uint32_t brush = 0;
  while (reader.Next(r)) {
    kv::TEmrCreateBrushIndirect created;
    if (r.type == kv::emrCreateBrushIndirect && r.Fixed(created)) brush = created.brush.color;
    if (r.type == kv::emrBeginPath) path = {};
    kv::TEmr2 move;
    if (r.type == kv::emrMoveToEx && r.Fixed(move)) path.figures.push_back({{move.x, move.y}});
    kv::TEmfPolyView poly;
    if ((r.type == kv::emrPolylineTo || r.type == kv::emrPolylineTo16 || r.type == kv::emrPolyBezierTo) &&
        kv::TEmfReader::Poly(r, poly) && !path.figures.empty()) {
      for (uint32_t i = 0; i < poly.points.count; ++i) path.figures.back().push_back(poly.points[i]);
      path.curves |= r.type == kv::emrPolyBezierTo;
    }
    if (r.type == kv::emrFillPath) {
      out.figures.insert(out.figures.end(), path.figures.begin(), path.figures.end());
      out.curves |= path.curves;
      out.colors.push_back(brush);
    }
  }
  return out;
}

// Area in square points of figures given in units of 1/20 point, filled
// by the even-odd rule (a ring's hole left out): the lengths inside along
// rows 1/20 point apart.
double AreaOf(const std::vector<std::vector<kv::TEmfPointL>>& figures) {
  int32_t top = INT32_MAX, bottom = INT32_MIN;
  for (const auto& f : figures)
    for (const kv::TEmfPointL& p : f) top = std::min(top, p.y), bottom = std::max(bottom, p.y);
  double sum = 0;
  std::vector<double> xs;
  for (int32_t row = top; row < bottom; ++row) {
    const double y = row + 0.5;
    xs.clear();
    for (const auto& f : figures)
      for (size_t i = 0, j = f.size() - 1; i < f.size(); j = i++)
        if ((f[i].y > y) != (f[j].y > y))
          xs.push_back(f[j].x + (y - f[j].y) * double(f[i].x - f[j].x) / double(f[i].y - f[j].y));
    std::sort(xs.begin(), xs.end());
    for (size_t k = 0; k + 1 < xs.size(); k += 2) sum += xs[k + 1] - xs[k];
  }
  return sum / 400;
}

TEST(EmfPages, FillsAreCutToTheirClip) {
  // Readers of the page clip its lines, not its fills: a fill crossing
  // the clip is cut to it on the page, one within it is written as drawn.
  // The page is 200 x 100 points; a circle of radius 40 about (100, 50),
  // and an L of a 100-point square less its upper right quarter.
  const std::string circle =
      "140 50 m 140 72.09 122.09 90 100 90 c 77.91 90 60 72.09 60 50 c 60 27.91 77.91 10 100 10 c "
      "122.09 10 140 27.91 140 50 c h W n ";
  const std::string shading =
      "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 200 0] /Extend [true true] /Function "
      "<< /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >>";
  struct TCase {
    const char* name;
    std::string content;
    double area;  // square points
    // whether a point (points, y down) may be filled
    std::function<bool(double x, double y)> inside;
  };
  const auto inCircle = [](double x, double y) { return std::hypot(x - 100, y - 50) <= 40.5; };
  const auto inL = [](double x, double y) {
    const bool box = x >= -0.5 && x <= 100.5 && y >= -0.5 && y <= 100.5;
    return box && !(x > 50.5 && y < 49.5);
  };
  // A ring about (50, 50), radii 40 and 20, the way a radial shading
  // fills each of its steps: the outer circle one way and the inner the
  // other (nonzero rule), or both the same way (even-odd rule). The L
  // leaves out one quarter of it.
  const auto polygon = [](double r, bool reversed) {
    std::string out;
    for (int k = 0; k <= 64; ++k) {
      const double a = (reversed ? -k : k) * 2 * 3.14159265358979 / 64;
      out += std::to_string(50 + r * std::cos(a)) + " " + std::to_string(50 + r * std::sin(a)) +
             (k == 0 ? " m " : " l ");
    }
    return out + "h ";
  };
  const std::string lClip = "0 0 m 100 0 l 100 50 l 50 50 l 50 100 l 0 100 l h W n ";
  const double ring = 0.75 * 3.14159 * (40 * 40 - 20 * 20);
  // The same ring as an even-odd clip, over a disc of radius 45 drawn as a
  // radial shading's first step draws it: a circle of radius nil (one
  // point repeated) and the disc.
  const std::string ringClip = polygon(40, false) + polygon(20, false) + "W* n ";
  std::string nil;
  for (int k = 0; k < 8; ++k) nil += k == 0 ? "50 50 m " : "50 50 l ";
  const auto inRing = [](double x, double y) {
    const double r = std::hypot(x - 50, y - 50);
    return r >= 19.5 && r <= 40.5;
  };
  const TCase cases[] = {
      {"a rectangle under a circle", "q " + circle + "1 0 0 rg 0 0 200 100 re f Q", 3.14159 * 1600, inCircle},
      {"a ring under an L", "q " + lClip + polygon(40, false) + polygon(20, true) + "f Q", ring, inL},
      {"an even-odd ring under an L", "q " + lClip + polygon(40, false) + polygon(20, false) + "f* Q", ring,
       inL},
      {"a rectangle across the page's corner", "0 1 0 rg -50 -50 100 100 re f", 2500,
       [](double x, double y) { return x >= -0.5 && x <= 200.5 && y >= -0.5 && y <= 100.5; }},
      {"a shading under an L", "q 0 0 m 100 0 l 100 50 l 50 50 l 50 100 l 0 100 l h W n /S sh Q", 7500, inL},
      {"a rectangle within the circle", "q " + circle + "0 0 1 rg 90 40 20 20 re f Q", 400, inCircle},
      {"a disc with a figure of no area under an even-odd ring",
       "q " + ringClip + "0.4 0.2 0.1 rg " + nil + "h " + polygon(45, false) + "f Q", ring / 0.75, inRing},
  };
  for (const TCase& k : cases) {
    SCOPED_TRACE(k.name);
    const std::string pdf = kvtest::PdfOfObjects(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R "
         "/Resources << /Shading << /S 5 0 R >> >> >>",
         PdfStream("", k.content), shading});
    TDoc doc = Open(pdf);
    ASSERT_TRUE(doc);
    kv::TByteBuffer emf;
    ASSERT_EQ(kv::KitPageToEmfBytes(doc.get(), 1, 200, 100, emf), 0);
    const TFills fills = FillsOf(emf);
    ASSERT_FALSE(fills.figures.empty());
    EXPECT_FALSE(fills.curves);
    for (const auto& f : fills.figures)
      for (const kv::TEmfPointL& p : f) EXPECT_TRUE(k.inside(p.x / 20.0, p.y / 20.0)) << p.x << "," << p.y;
    EXPECT_NEAR(AreaOf(fills.figures), k.area, k.area * 0.02);
  }
}

}  // namespace

namespace {

TEST(EmfPages, SoftMasksGiveOpacityAndOpacityShowsAsOnWhitePaper) {
  // A soft mask's group is no ink: its grey (or, for an alpha mask, its
  // coverage) is the opacity of what is drawn under it. Luminosity mask
  // /M paints the left half of the page white and the right half grey
  // 0.5; /B paints it black (nothing shows); alpha mask /A covers the
  // left half at 0.25 (and nothing elsewhere). Then a blue square and a
  // green line at half opacity, and a group laid at half opacity on the
  // right half of /M (its square, drawn at full strength within the group,
  // shows at a quarter). Colours are laid over white.
  const std::string content =
      "q /M gs 1 0 0 rg 10 10 50 50 re f 120 10 50 50 re f Q "
      "q /B gs 1 0 0 rg 10 10 30 30 re f Q "
      "q /A gs 1 0 0 rg 65 10 20 20 re f 175 10 20 20 re f Q "
      "q /H gs 0 0 1 rg 10 62 30 30 re f 0 1 0 RG 10 80 m 190 80 l S Q "
      "q /M gs /H gs /F Do Q";
  const std::string group = "/Type /XObject /Subtype /Form /BBox [0 0 200 100] /Group << /S /Transparency >>";
  const std::string pdf = kvtest::PdfOfObjects(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R "
       "/Resources << /ExtGState << /M 5 0 R /H 7 0 R /B 8 0 R /A 10 0 R >> /XObject << /F 12 0 R >> >> >>",
       PdfStream("", content), "<< /Type /ExtGState /SMask << /Type /Mask /S /Luminosity /G 6 0 R >> >>",
       PdfStream(group, "1 g 0 0 100 100 re f 0.5 g 100 0 100 100 re f"),
       "<< /Type /ExtGState /ca 0.5 /CA 0.5 >>",
       "<< /Type /ExtGState /SMask << /Type /Mask /S /Luminosity /G 9 0 R >> >>",
       PdfStream(group, "0 g 0 0 200 100 re f"),
       "<< /Type /ExtGState /SMask << /Type /Mask /S /Alpha /G 11 0 R >> >>",
       PdfStream(group + " /Resources << /ExtGState << /Q << /ca 0.25 >> >> >>", "/Q gs 0 0 100 100 re f"),
       PdfStream(group, "1 0 0 rg 150 62 30 30 re f")});
  TDoc doc = Open(pdf);
  ASSERT_TRUE(doc);
  kv::TByteBuffer emf;
  ASSERT_EQ(kv::KitPageToEmfBytes(doc.get(), 1, 200, 100, emf), 0);
  const auto over = [](double a, uint32_t r, uint32_t g, uint32_t b) {
    const auto mix = [a](uint32_t c) { return uint32_t(std::lround(255 - a * (255 - double(c)))); };
    return mix(r) | mix(g) << 8 | mix(b) << 16;
  };
  const TFills fills = FillsOf(emf);
  EXPECT_EQ(fills.colors, (std::vector<uint32_t>{0x0000FF, over(0.5, 255, 0, 0), over(0.25, 255, 0, 0),
                                                 over(0.5, 0, 0, 255), over(0.25, 255, 0, 0)}));
  EXPECT_NEAR(AreaOf(fills.figures), 2 * 2500 + 400 + 2 * 900, 1);
  std::vector<uint32_t> pens;
  kv::TEmfReader reader{std::span<const uint8_t>(emf.data(), emf.size())};
  kv::TEmfRecordView r;
  while (reader.Next(r)) {
    kv::TEmrExtCreatePen pen;
    if (r.type == kv::emrExtCreatePen && r.Fixed(pen)) pens.push_back(pen.color);
  }
  EXPECT_EQ(pens, (std::vector<uint32_t>{over(0.5, 0, 255, 0)}));
}

}  // namespace

namespace {

TEST(EmfPages, StrokesAreCutToTheirClip) {
  // A line across a circle of radius 40 about (100, 50), and one across
  // the page's left edge: each is written as the part inside.
  const std::string pdf = kvtest::PdfOfObjects(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R >>",
       PdfStream(
           "",
           "q 140 50 m 140 72.09 122.09 90 100 90 c 77.91 90 60 72.09 60 50 c 60 27.91 77.91 10 100 10 c "
           "122.09 10 140 27.91 140 50 c h W n 2 w 0 50 m 200 50 l S Q -50 20 m 50 20 l S")});
  TDoc doc = Open(pdf);
  ASSERT_TRUE(doc);
  kv::TByteBuffer emf;
  ASSERT_EQ(kv::KitPageToEmfBytes(doc.get(), 1, 200, 100, emf), 0);
  std::vector<std::vector<kv::TEmfPointL>> lines, path;
  kv::TEmfReader reader{std::span<const uint8_t>(emf.data(), emf.size())};
  kv::TEmfRecordView r;
  while (reader.Next(r)) {
    if (r.type == kv::emrBeginPath) path.clear();
    kv::TEmr2 move;
    if (r.type == kv::emrMoveToEx && r.Fixed(move)) path.push_back({{move.x, move.y}});
    kv::TEmfPolyView poly;
    if (r.type == kv::emrPolylineTo && kv::TEmfReader::Poly(r, poly) && !path.empty())
      for (uint32_t i = 0; i < poly.points.count; ++i) path.back().push_back(poly.points[i]);
    if (r.type == kv::emrStrokePath) lines.insert(lines.end(), path.begin(), path.end());
  }
  // Each line's ends, in points (y down), left to right.
  ASSERT_EQ(lines.size(), 2u);
  const struct { double x0, x1, y; } expected[] = {{60, 140, 50}, {0, 50, 80}};
  for (size_t k = 0; k < 2; ++k) {
    ASSERT_GE(lines[k].size(), 2u);
    const kv::TEmfPointL a = lines[k].front(), b = lines[k].back();
    EXPECT_NEAR(std::min(a.x, b.x) / 20.0, expected[k].x0, 0.5) << k;
    EXPECT_NEAR(std::max(a.x, b.x) / 20.0, expected[k].x1, 0.5) << k;
    EXPECT_NEAR(a.y / 20.0, expected[k].y, 0.1) << k;
  }
}

}  // namespace
