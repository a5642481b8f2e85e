// The SVG writer on small metafiles made by the EMF writer (or, for the
// records it does not write, by the test's record builder): the lines of
// paths, clip paths, texts and images, base64, and damaged metafiles.
#include "converter/svg/emf_svg.h"

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <bit>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "converter/svg/base64.h"
#include "converter/tracemill.h"
#include "platform/emf/emf_writer.h"
#include "tests/converter/compressed_dib.h"
#include "tests/converter/converter_support.h"
#include "tests/image_tools.h"
#include "tests/platform/emf_test_support.h"
#include "tests/test_support.h"
#include "text/font_metrics.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using kvtest::TEmfBuilder;

const std::string kOpening =
    "<?xml version=\"1.0\" standalone=\"no\"?>\n"
    "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\">\n"
    "<title></title>\n"
    "<g xml:space='preserve' transform=\"scale(0.05)\" >\n";
const std::string kClosing = "</g >\n</svg>\n";
const std::string kIdentity = "transform=\"matrix(1.000000,0.000000,0.000000,1.000000,0.000000,0.000000) \" ";

// The words of a record after its type and size, then the tail's bytes.
template <class T>
std::vector<uint32_t> Words(const T& record, const std::vector<uint8_t>& tail = {}) {
  std::vector<uint8_t> bytes(sizeof(T) - 8);
  std::memcpy(bytes.data(), reinterpret_cast<const uint8_t*>(&record) + 8, bytes.size());
  bytes.insert(bytes.end(), tail.begin(), tail.end());
  bytes.resize((bytes.size() + 3) / 4 * 4);
  std::vector<uint32_t> words(bytes.size() / 4);
  std::memcpy(words.data(), bytes.data(), bytes.size());
  return words;
}

// Realises every font with an A width of 20 units for code 0.
class TFixedMetrics final : public TFontMetricsProvider {
 public:
  bool Measure(std::string_view, uint8_t, TFontMeasure&) override { return false; }
  bool Realize(const TLogicalFont& font, TRealizedFont& out) override {
    out = TRealizedFont{};
    out.face = font.face;
    out.abc[0] = {20, 100, 0};
    out.hasAbc.set(0);
    return true;
  }
};

class EmfSvg : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("emf-svg-" + std::to_string(::getpid()) + "-" +
                                        testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  // The SVG of a metafile ("" when none was written; result_ holds the code).
  std::string Svg(const std::vector<uint8_t>& emf, TFontMetricsProvider* metrics = nullptr) {
    kvtest::WriteBytes(Path("in.emf"), std::string(emf.begin(), emf.end()));
    fs::remove(Path("out.svg"));
    result_ = WriteSvgFromEmf(Path("in.emf"), Path("out.svg"), metrics);
    return kvtest::Exists(Path("out.svg")) ? kvtest::WithoutRootSize(kvtest::ReadBytes(Path("out.svg")))
                                           : std::string();
  }
  std::string Svg(TEmfWriter& w, TFontMetricsProvider* metrics = nullptr) { return Svg(w.Finish(), metrics); }
  // What lies between the opening and the closing lines.
  std::string Body(const std::string& svg) {
    EXPECT_EQ(svg.compare(0, kOpening.size(), kOpening), 0) << svg;
    EXPECT_GE(svg.size(), kOpening.size() + kClosing.size());
    EXPECT_EQ(svg.substr(svg.size() - kClosing.size()), kClosing);
    return svg.substr(kOpening.size(), svg.size() - kOpening.size() - kClosing.size());
  }

  fs::path dir_;
  int result_ = 99;
};

TEST(Base64, EncodesGroupsOfThreeAndPadsTheLast) {
  const struct {
    std::string in, out;
  } cases[] = {{"", ""},        {"a", "YQ=="},        {"ab", "YWI="},
               {"abc", "YWJj"}, {"abcd", "YWJjZA=="}, {"\xFF\xFE\xFD", "//79"}};
  for (const auto& c : cases) {
    std::string out(Base64EncodedLength(c.in.size()), '?');
    const std::size_t n =
        EncodeBase64(out.data(), reinterpret_cast<const uint8_t*>(c.in.data()), c.in.size());
    EXPECT_EQ(n, c.out.size()) << c.in;
    EXPECT_EQ(out, c.out) << c.in;
  }
  EXPECT_EQ(Base64EncodedLength(4), 8u);
  char buf[8];
  const uint8_t byte = 1;
  EXPECT_THROW(EncodeBase64(nullptr, &byte, 1), std::invalid_argument);
  EXPECT_THROW(EncodeBase64(buf, nullptr, 1), std::invalid_argument);
}

TEST_F(EmfSvg, DrawingRecordsAloneGiveTheOpeningAndClosingLines) {
  TEmfBuilder b;
  b.Rec(emrPolyline16, {0, 0, 10, 10, 2, 0u, 10u | 10u << 16});
  b.Rec(emrRectangle, {10, 10, 200, 100});
  EXPECT_EQ(Svg(b.Done()), kOpening + kClosing);
  EXPECT_EQ(result_, kSvgWritten);
}

TEST_F(EmfSvg, PathsGiveMoveLineCurveAndCloseLinesWithTheBrushAndTheFillRule) {
  TEmfWriter w(1000, 1000);
  TDcBrush brush;
  brush.color = 0x00332211;  // red 11, green 22, blue 33
  w.SetBrush(brush);
  w.SetPathFillRule(TFillRule::Winding);
  w.BeginPath();
  w.MoveTo(10, 20);
  // Lines to the point where the last one ended are left out, but for a
  // figure's first line and its closing one.
  const TDcPoint line[] = {{30, 20}, {30, 20}, {30, 20}, {30, 40}, {30, 40}};
  w.PolylineTo(line, 5);
  w.CloseFigure();
  w.MoveTo(100, 100);
  const TDcPoint curve[] = {{110, 90}, {130, 90}, {140, 100}};
  w.PolyBezierTo(curve, 3);
  w.MoveTo(50, 50);
  const TDcPoint dot[] = {{50, 50}, {50, 50}};
  w.PolylineTo(dot, 2);
  w.EndPath();
  w.FillPath();
  EXPECT_EQ(Body(Svg(w)), "<g " + kIdentity +
                              "fill=\"#112233\" fill-rule=\"nonzero\" stroke-width=\"0\" >\n<path d=\"\n"
                              "M 10 20\nL 30 20\nL 30 40\nL 30 40\nZ\nM 100 100\nC 110 90 130 90 140 100\n"
                              "M 50 50\nL 50 50\n\"/>\n</g>\n");
}

// The stroke attributes of the pen; a null pen gives neither a fill nor a
// stroke colour on a stroked path. A pen of one pixel is one unit of the
// picture's root (the page before its scale of 0.05): its path is written
// in the root's units, in a group that undoes the scale, with width 1, so
// that a reader without the non-scaling stroke and one with it draw the
// same line; the path itself carries that stroke: the property is not
// inherited, and on the group alone readers drew the path one logical unit
// wide (invisible).
TEST_F(EmfSvg, StrokesTakeThePensAttributes) {
  const struct {
    const char* name;
    bool null;
    bool geometric;
    uint32_t width, cap, join;
    std::string want;
    bool hairline = false;  // the path itself keeps the stroke at one pixel
  } cases[] = {
      {"null pen", true, false, 0, 0, 0, ""},
      {"plain pen", false, false, 3, 0, 0, "stroke=\"#102030\" stroke-width=\"3\" "},
      {"plain pen of width 0", false, false, 0, 0, 0, "stroke=\"#102030\" stroke-width=\"1\" ", true},
      {"round", false, true, 8, kPsEndCapRound, kPsJoinRound,
       "stroke=\"#102030\" stroke-width=\"8\" stroke-linejoin=\"round\" stroke-linecap=\"round\" "},
      {"miter and flat", false, true, 8, kPsEndCapFlat, kPsJoinMiter,
       "stroke=\"#102030\" stroke-width=\"8\" stroke-linejoin=\"miter\" stroke-miterlimit=\"4\" "
       "stroke-linecap=\"butt\" "},
      {"bevel and square", false, true, 8, kPsEndCapSquare, kPsJoinBevel,
       "stroke=\"#102030\" stroke-width=\"8\" stroke-linejoin=\"bevel\" stroke-linecap=\"square\" "},
  };
  for (const auto& c : cases) {
    TEmfWriter w(1000, 1000);
    if (c.geometric) {
      TEmfGeometricPen pen;
      pen.color = 0x302010;
      pen.width = c.width;
      pen.cap = c.cap;
      pen.join = c.join;
      w.SetGeometricPen(pen);
    } else {
      TDcPen pen;
      pen.color = 0x302010;
      pen.width = int(c.width);
      pen.null = c.null;
      w.SetPen(pen);
    }
    w.BeginPath();
    w.MoveTo(1, 2);
    w.LineTo(3, 4);
    w.EndPath();
    w.StrokePath();
    const std::string group = c.hairline ? "transform=\"scale(20)\" " : kIdentity;
    EXPECT_EQ(Body(Svg(w)),
              "<g " + group + "fill=\"none\" " + c.want + ">\n<path " +
                  (c.hairline ? "vector-effect=\"non-scaling-stroke\" d=\"\nM 0.05 0.1\nL 0.15 0.2\n"
                              : "d=\"\nM 1 2\nL 3 4\n") +
                  "\"/>\n</g>\n")
        << c.name;
  }
  // A cosmetic extended pen is one pixel whatever its width.
  TEmfBuilder b;
  TEmrExtCreatePen pen;
  pen.handle = 1;
  pen.style = kPsCosmetic | kPsSolid;
  pen.width = 7;
  pen.color = 0x0000FF;
  b.Rec(emrExtCreatePen, Words(pen)).Rec(emrSelectObject, {1});
  b.Rec(emrBeginPath).Rec(emrMoveToEx, {5, 6}).Rec(emrLineTo, {7, 8}).Rec(emrEndPath);
  b.Rec(emrStrokeAndFillPath, {0, 0, 10, 10});
  const std::string svg = Svg(b.Done());
  EXPECT_NE(svg.find("<g transform=\"scale(20)\" fill=\"#ffffff\" fill-rule=\"evenodd\" stroke=\"#ff0000\" "
                     "stroke-width=\"1\" >\n<path vector-effect=\"non-scaling-stroke\" d=\"\nM 0.25 0.3\n"),
            std::string::npos)
      << svg;
  // Under a world transform that draws four times larger, the points are
  // written transformed and the width stays one unit of the root.
  const uint32_t four = std::bit_cast<uint32_t>(4.0f), zero = 0;
  TEmfBuilder scaled;
  scaled.Rec(emrExtCreatePen, Words(pen)).Rec(emrSelectObject, {1});
  scaled.Rec(emrSetWorldTransform, {four, zero, zero, four, zero, zero});
  scaled.Rec(emrBeginPath).Rec(emrMoveToEx, {5, 6}).Rec(emrLineTo, {7, 8}).Rec(emrEndPath);
  scaled.Rec(emrStrokePath, {0, 0, 10, 10});
  const std::string turned = Svg(scaled.Done());
  EXPECT_NE(turned.find("stroke=\"#ff0000\" stroke-width=\"1\" >\n<path vector-effect=\"non-scaling-stroke\" "
                        "d=\"\nM 1 1.2\nL 1.4 1.6\n"),
            std::string::npos)
      << turned;
}

// Each clip path closes the group of the one before; a clip intersected
// with the one in force keeps it, and a restored state brings back the
// clip it had.
TEST_F(EmfSvg, ClipPathsOpenOneGroupAtATime) {
  TEmfWriter w(1000, 1000);
  w.SetPathFillRule(TFillRule::Winding);
  auto box = [&](int x) {
    w.BeginPath();
    w.MoveTo(x, 0);
    w.LineTo(x + 10, 0);
    w.LineTo(x + 10, 10);
    w.CloseFigure();
    w.EndPath();
  };
  box(0);
  w.SelectClipPath(kRgnCopy);
  box(100);
  w.FillPath();
  box(200);
  w.SelectClipPath(kRgnCopy);
  const std::string two = Body(Svg(w));
  const size_t clip0 = two.find("<clipPath id=\"clippath0\" " + kIdentity + " >\n<path d=\"\nM 0 0\n");
  const size_t group0 = two.find("<g style=\"clip-path:url(#clippath0)\">\n");
  const size_t fill = two.find("M 100 0");
  const size_t clip1 = two.find("<clipPath id=\"clippath1\"");
  ASSERT_NE(clip0, std::string::npos) << two;
  EXPECT_NE(two.find("L 10 10\nZ\nZ\n\" style=\"clip-rule:nonzero\"/>\n</clipPath>\n"), std::string::npos)
      << two;
  ASSERT_NE(group0, std::string::npos);
  EXPECT_LT(clip0, group0);
  EXPECT_LT(group0, fill);
  EXPECT_EQ(two.substr(clip1 - 6, 6), "</g >\n") << two;
  EXPECT_TRUE(two.ends_with("</clipPath>\n<g style=\"clip-path:url(#clippath1)\">\n</g >\n")) << two;

  TEmfWriter nested(1000, 1000);
  auto boxIn = [&](int x) {
    nested.BeginPath();
    nested.MoveTo(x, 0);
    nested.LineTo(x + 10, 10);
    nested.CloseFigure();
    nested.EndPath();
  };
  boxIn(0);
  nested.SelectClipPath(kRgnCopy);
  nested.SaveDc();
  boxIn(50);
  nested.SelectClipPath(kRgnAnd);
  nested.RestoreDc();
  boxIn(300);
  nested.FillPath();
  const std::string body = Body(Svg(nested));
  const size_t inner =
      body.find("<clipPath id=\"clippath1\" " + kIdentity + " clip-path=\"url(#clippath0)\" >");
  ASSERT_NE(inner, std::string::npos) << body;
  const size_t back = body.find("</g >\n<g style=\"clip-path:url(#clippath0)\">\n", inner);
  ASSERT_NE(back, std::string::npos) << body;
  EXPECT_LT(back, body.find("M 300 0"));
  EXPECT_TRUE(body.ends_with("</g>\n</g >\n")) << body;
}

struct TTextCase {
  int32_t weight;
  bool italic;
  int32_t orientation;
  std::u16string text;
  std::string style, transform, chars;
  std::string x;  // the characters' places from the spacing values, 10 units a unit
};

TEST_F(EmfSvg, TextsGiveStyleTransformAndCharacterReferences) {
  const TTextCase cases[] = {
      {600, false, 0, u"AB", "", "", "&#x0041;&#x0042;", "0 10"},
      {700, false, 0, u"AB", "font-weight:bold; ", "", "&#x0041;&#x0042;", "0 10"},
      {800, true, 0, u"AB", "font-style:italic; ", "", "&#x0041;&#x0042;", "0 10"},
      {400, false, 900, u"x", "", "rotate(-90,0,0) ", "&#x0078;", "0"},
      // a surrogate pair is one reference; what XML refuses is the
      // replacement character
      {400, false, 0, u"\U0001F600\x01\xD800<&\xFFFE", "", "",
       "&#x1f600;&#xfffd;&#xfffd;&#x003c;&#x0026;&#xfffd;", "0 20 30 40 50 60"},
  };
  for (const TTextCase& c : cases) {
    TEmfWriter w(1000, 1000);
    TEmfFont font;
    font.height = -200;
    font.weight = c.weight;
    font.italic = c.italic;
    font.escapement = font.orientation = c.orientation;
    font.face = u"Serif & \"Co\"";
    w.SelectFont(font);
    w.SetTextColor(0x0000FF);
    const std::vector<int32_t> dx(c.text.size(), 10);
    w.ExtTextOutW(100, 200, c.text, dx.data());
    EXPECT_EQ(Body(Svg(w)),
              "<text x=\"" + c.x +
                  "\" y=\"0\" dx=\"0\" transform=\"matrix(1.000000,0.000000,0.000000,1.000000,100.000000,"
                  "200.000000) " +
                  c.transform +
                  "\" style=\"fill:#ff0000; font-family:Serif &#x0026; &#x0022;Co&#x0022;; "
                  "font-size:200; " +
                  c.style + "\">" + c.chars + "</text>\n")
        << c.weight;
  }
}

// dx is minus the A width of code 0 of the realised font.
TEST_F(EmfSvg, TextsMoveByTheAWidthOfCodeZero) {
  TEmfWriter w(1000, 1000);
  TEmfFont font;
  font.height = -200;
  font.face = u"Any";
  w.SelectFont(font);
  w.ExtTextOutW(0, 0, u"a");
  TFixedMetrics metrics;
  EXPECT_NE(Svg(w, &metrics).find("dx=\"-20\""), std::string::npos);
  TFallbackFontMetrics none;
  EXPECT_NE(Svg(w.Finish(), &none).find("dx=\"0\""), std::string::npos);
}

// EXTTEXTOUTA bytes are read in the font's character set.
TEST_F(EmfSvg, AnsiTextsAreDecodedFromTheFontsCharacterSet) {
  TEmfBuilder b;
  TEmrExtCreateFontIndirectW font;
  font.handle = 1;
  font.font.height = -100;
  font.font.weight = 400;
  font.font.charSet = 204;  // Cyrillic, code page 1251
  std::memcpy(font.font.faceName, u"Mono", 10);
  b.Rec(emrExtCreateFontIndirectW, Words(font)).Rec(emrSelectObject, {1});
  TEmrExtTextOut text;
  text.graphicsMode = kGmCompatible;
  text.text.reference = {5, 6};
  text.text.chars = 4;
  text.text.offString = sizeof(TEmrExtTextOut);
  text.text.options = kEtoNoRect;
  b.Rec(emrExtTextOutA, Words(text, {'A', 0xC0, '>', '"'}));
  // Glyph indexes (ETO_GLYPH_INDEX) are no characters: no text element.
  text.text.options = kEtoNoRect | 0x10;
  text.text.chars = 2;
  b.Rec(emrExtTextOutW, Words(text, {36, 0, 37, 0}));
  const std::string svg = Svg(b.Done());
  EXPECT_NE(svg.find("\">&#x0041;&#x0410;&#x003e;&#x0022;</text>\n"), std::string::npos);
  EXPECT_EQ(svg.find("<text", svg.find("</text>")), std::string::npos) << svg;
}

// ---- images -----------------------------------------------------------------

std::vector<uint8_t> DecodeBase64(const std::string& s) {
  std::vector<uint8_t> out;
  uint32_t acc = 0;
  int bits = 0;
  for (char c : s) {
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const char* at = std::strchr(alphabet, c);
    if (!at || c == '\0') continue;
    acc = acc << 6 | uint32_t(at - alphabet);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(uint8_t(acc >> bits));
    }
  }
  return out;
}

// The pixels (RGBA, top row first) of the first image of an SVG.
bool FirstImage(const std::string& svg, int& width, int& height, std::vector<uint8_t>& rgba) {
  const size_t start = svg.find("base64,\n");
  if (start == std::string::npos) return false;
  const size_t end = svg.find('\n', start + 8);
  const std::vector<uint8_t> png = DecodeBase64(svg.substr(start + 8, end - start - 8));
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return false;
  image.format = PNG_FORMAT_RGBA;
  rgba.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) return false;
  width = int(image.width);
  height = int(image.height);
  return true;
}

// A STRETCHDIBITS of a 2 x 2 bitmap into (10, 20, 30, 40).
std::vector<uint32_t> StretchDiBits(uint16_t bitCount, int32_t height, uint32_t compression,
                                    const std::vector<uint8_t>& colors, const std::vector<uint8_t>& bits) {
  TEmrStretchDiBits r;
  TEmfBitmapInfoHeader h;
  h.width = 2;
  h.height = height;
  h.bitCount = bitCount;
  h.compression = compression;
  h.clrUsed = bitCount <= 8 ? uint32_t(colors.size() / 4) : 0;
  r.xDest = 10;
  r.yDest = 20;
  r.cxDest = 30;
  r.cyDest = 40;
  r.cxSrc = r.cySrc = 2;
  r.rop = 0x00CC0020;
  r.offBmiSrc = sizeof r;
  r.cbBmiSrc = uint32_t(sizeof h + colors.size());
  r.offBitsSrc = r.offBmiSrc + r.cbBmiSrc;
  r.cbBitsSrc = uint32_t(bits.size());
  std::vector<uint8_t> tail(sizeof h);
  std::memcpy(tail.data(), &h, sizeof h);
  tail.insert(tail.end(), colors.begin(), colors.end());
  tail.insert(tail.end(), bits.begin(), bits.end());
  return Words(r, tail);
}

TEST_F(EmfSvg, BitmapsOfEveryDepthBecomePngImages) {
  // Colours of the picture from the top left, row by row.
  const uint32_t red = 0xFF0000, green = 0x00FF00, blue = 0x0000FF, white = 0xFFFFFF, grey = 0x0A141E;
  const struct {
    const char* name;
    uint16_t bits;
    int32_t height;  // negative: top-down
    uint32_t compression;
    std::vector<uint8_t> colors, rows;
    uint32_t want[4];
  } cases[] = {
      {"1 bit with its colour table",
       1,
       2,
       0,
       {0, 0, 255, 0, 255, 0, 0, 0},
       {0x80, 0, 0, 0, 0x40, 0, 0, 0},
       {red, blue, blue, red}},
      {"4 bits top-down",
       4,
       -2,
       0,
       {0, 0, 0, 0, 0, 255, 0, 0, 30, 20, 10, 0},
       {0x12, 0, 0, 0, 0x21, 0, 0, 0},
       {green, grey, grey, green}},
      {"8 bits",
       8,
       2,
       0,
       {255, 255, 255, 0, 255, 0, 0, 0, 0, 0, 255, 0},
       {0, 1, 0, 0, 2, 0, 0, 0},
       {red, white, white, blue}},
      {"16 bits 5-5-5",
       16,
       2,
       0,
       {},
       {0xFF, 0x7F, 0x1F, 0x00, 0x00, 0x7C, 0xE0, 0x03},
       {red, green, white, blue}},
      {"16 bits 5-6-5 fields",
       16,
       2,
       3,
       {0x00, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0},
       {0x1F, 0x00, 0xE0, 0x07, 0x00, 0xF8, 0xFF, 0xFF},
       {red, white, blue, green}},
      {"24 bits top-down",
       24,
       -2,
       0,
       {},
       {0, 0, 255, 0, 255, 0, 0, 0, 255, 0, 0, 255, 255, 255, 0, 0},
       {red, green, blue, white}},
      {"8 bits of run lengths",
       8,
       2,
       1,
       {0, 0, 255, 0, 255, 0, 0, 0},
       {2, 1, 0, 0, 1, 0, 1, 1, 0, 1},
       {red, blue, blue, blue}},
      {"32 bits",
       32,
       2,
       0,
       {},
       {255, 0, 0, 0, 30, 20, 10, 0, 0, 0, 255, 0, 0, 255, 0, 0},
       {red, green, blue, grey}},
  };
  for (const auto& c : cases) {
    TEmfBuilder b;
    b.Rec(emrStretchDiBits, StretchDiBits(c.bits, c.height, c.compression, c.colors, c.rows));
    const std::string svg = Svg(b.Done());
    EXPECT_NE(
        svg.find("<image x=\"10\" y=\"20\" width=\"30px\" height=\"40px\" preserveAspectRatio=\"none\" " +
                 kIdentity + "\nxlink:href=\"data:image/png;base64,\n"),
        std::string::npos)
        << c.name << "\n"
        << svg;
    int w = 0, h = 0;
    std::vector<uint8_t> rgba;
    ASSERT_TRUE(FirstImage(svg, w, h, rgba)) << c.name;
    ASSERT_EQ(w, 2);
    ASSERT_EQ(h, 2);
    for (int i = 0; i < 4; ++i) {
      const uint32_t got = uint32_t(rgba[4 * i]) << 16 | uint32_t(rgba[4 * i + 1]) << 8 | rgba[4 * i + 2];
      EXPECT_EQ(got, c.want[i]) << c.name << " pixel " << i;
      EXPECT_EQ(rgba[4 * i + 3], 255);
    }
  }
}

// Bitmaps whose bits are a whole JPEG or PNG file become the PNG image of
// that picture, upright.
TEST_F(EmfSvg, JpegAndPngBitmapsBecomeTheirPicture) {
  for (const auto& c : kvtest::CompressedCases()) {
    SCOPED_TRACE(c.name);
    TEmfBuilder b;
    b.Rec(emrStretchDiBits, kvtest::StretchCompressed(c.compression, c.file, 10, 20, 30, 40));
    const std::string svg = Svg(b.Done());
    EXPECT_NE(svg.find("<image x=\"10\" y=\"20\" width=\"30px\" height=\"40px\""), std::string::npos) << svg;
    int w = 0, h = 0;
    std::vector<uint8_t> rgba;
    ASSERT_TRUE(FirstImage(svg, w, h, rgba));
    ASSERT_EQ(w, kvtest::kQuarterSide);
    ASSERT_EQ(h, kvtest::kQuarterSide);
    for (int q = 0; q < 4; ++q) {
      const int x = q % 2 ? 12 : 4, y = q / 2 ? 12 : 4;
      const uint8_t* px = rgba.data() + 4 * (y * w + x);
      const uint32_t want = kvtest::kQuarterColours[q];
      for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(int(px[k]), int(want >> (16 - 8 * k) & 0xFF), c.tolerance) << "quarter " << q;
    }
  }
}

// A destination running left or up shows the picture turned over, on the
// same box: the quarters of the rendered picture (red, green above, blue,
// white below) trade places.
TEST_F(EmfSvg, DestinationsRunningLeftOrUpShowThePictureTurnedOver) {
  const std::vector<uint8_t> topDown = {0, 0, 255, 0, 255, 0, 0, 0, 255, 0, 0, 255, 255, 255, 0, 0};
  const uint32_t quarters[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
  const struct {
    const char* name;
    bool left, up;
    const char* element;
  } cases[] = {
      {"as stored", false, false, "<image x=\"10\" y=\"20\" width=\"30px\" height=\"40px\""},
      {"running left", true, false, "<image x=\"-40\" y=\"20\" width=\"30px\" height=\"40px\""},
      {"running up", false, true, "<image x=\"10\" y=\"-60\" width=\"30px\" height=\"40px\""},
      {"both", true, true, "<image x=\"-40\" y=\"-60\" width=\"30px\" height=\"40px\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The box (10, 20) to (40, 60) in every case, from its other corner
    // where the destination runs back.
    std::vector<uint32_t> rec = StretchDiBits(24, -2, 0, {}, topDown);
    rec[4] = uint32_t(c.left ? 40 : 10), rec[5] = uint32_t(c.up ? 60 : 20);
    rec[16] = uint32_t(c.left ? -30 : 30), rec[17] = uint32_t(c.up ? -40 : 40);
    TEmfBuilder b;
    b.Rec(emrSetWindowExtEx, {100, 100});
    b.Rec(emrStretchDiBits, rec);
    kvtest::WriteBytes(Path("in.emf"), [&] {
      const std::vector<uint8_t> emf = b.Done();
      return std::string(emf.begin(), emf.end());
    }());
    ASSERT_EQ(WriteSvgFromEmf(Path("in.emf"), Path("out.svg"), nullptr), kSvgWritten);
    EXPECT_NE(kvtest::ReadBytes(Path("out.svg")).find(c.element), std::string::npos)
        << kvtest::ReadBytes(Path("out.svg"));
    kvtest::TChild render = kvtest::Start(
        {"/usr/bin/rsvg-convert", "-b", "white", Path("out.svg"), "-o", Path("out.png")}, Path("rsvg"));
    ASSERT_EQ(render.Wait(), 0) << render.Stderr();
    kvtest::TPnm img;
    ASSERT_TRUE(kvtest::ReadImageWithNetpbm(Path("out.png"), Path("out.ppm"), img));
    // The box of what is not white, and its quarters' middles.
    int x0 = img.width, y0 = img.height, x1 = -1, y1 = -1;
    for (int y = 0; y < img.height; ++y)
      for (int x = 0; x < img.width; ++x)
        if (img.At(x, y) != 0xFFFFFF)
          x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    ASSERT_GT(x1 - x0, 8);
    ASSERT_GT(y1 - y0, 8);
    for (int q = 0; q < 4; ++q) {
      const int col = q % 2, row = q / 2;
      const int x = x0 + (x1 - x0) * (col ? 3 : 1) / 4, y = y0 + (y1 - y0) * (row ? 3 : 1) / 4;
      const int from = (c.up ? 1 - row : row) * 2 + (c.left ? 1 - col : col);
      for (int k = 0; k < 3; ++k)  // (the picture is smoothed as it is enlarged)
        EXPECT_NEAR(int(img.At(x, y) >> (8 * k) & 0xFF), int(quarters[from] >> (8 * k) & 0xFF), 8)
            << "quarter " << q;
    }
  }
}

// A stencil mask paints the brush where it is black and nothing elsewhere;
// a BITBLT without a source bitmap writes nothing; so does a bitmap of
// JPEG bits that are no picture.
TEST_F(EmfSvg, StencilMasksAndBlitsWithoutBitmaps) {
  TEmfWriter w(1000, 1000);
  TDcBrush brush;
  brush.color = 0x00FF8000;
  w.SetBrush(brush);
  const uint8_t rgb[] = {0, 0, 0, 255, 255, 255};
  w.StretchDiBits(0, 0, 20, 10, rgb, 2, 1, 0x00B8074A);
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
  ASSERT_TRUE(FirstImage(Svg(w), width, height, rgba));
  ASSERT_EQ(width * height, 2);
  EXPECT_EQ(std::vector<uint8_t>(rgba.begin(), rgba.begin() + 4),
            (std::vector<uint8_t>{0x00, 0x80, 0xFF, 255}));
  EXPECT_EQ(rgba[7], 0);

  TEmfBuilder b;
  TEmrBitBlt blt;
  blt.cxDest = blt.cyDest = 10;
  blt.rop = 0x00F00021;  // PATCOPY
  b.Rec(emrBitBlt, Words(blt));
  b.Rec(emrStretchDiBits, StretchDiBits(0, 2, 4 /* JPEG */, {}, {0xFF, 0xD8, 0xFF, 0xD9}));
  EXPECT_EQ(Svg(b.Done()), kOpening + kClosing);
}

// A picture ANDed onto the page (SRCAND: a masked picture laid over white)
// is clear where it is white and elsewhere as clear as it can be: over
// white it gives its own colours, over anything else it darkens it.
TEST_F(EmfSvg, PicturesAndedOntoThePageAreClearWhereWhite) {
  TEmfWriter w(1000, 1000);
  const uint8_t rgb[] = {255, 255, 255, 0, 0, 0, 128, 128, 128, 255, 128, 64, 200, 230, 255};
  w.StretchDiBits(0, 0, 50, 10, rgb, 5, 1, 0x008800C6);
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
  ASSERT_TRUE(FirstImage(Svg(w), width, height, rgba));
  ASSERT_EQ(width * height, 5);
  EXPECT_EQ(rgba[3], 0);    // white
  EXPECT_EQ(rgba[7], 255);  // black
  EXPECT_EQ(rgba[11], 127);
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    const int a = rgba[4 * size_t(i) + 3];
    for (int k = 0; k < 3; ++k)
      EXPECT_NEAR(rgba[4 * size_t(i) + size_t(k)] * a / 255.0 + 255 - a, rgb[3 * i + k], 1);
  }
}

// Metafiles of other writers (pstoedit, Inkscape, libUEMF programs) give
// files that xmllint and rsvg-convert read, with the elements their records
// make (the pattern fixture only blits brushes, which give none).
TEST_F(EmfSvg, MetafilesOfOtherWritersGiveWellFormedSvg) {
  const std::map<std::string, std::string> elements = {
      {"inkscape-tiger", "<path"},         {"inkscape-markers", "<path"},
      {"pstoedit-true", "<text"},          {"uemf-records", "<image"},
      {"uemf-raster-landscape", "<image"}, {"uemf-raster-portrait", "<image"},
      {"uemf-rotated-text", "<text"},      {"uemf-patterns", ""}};
  int files = 0;
  for (const auto& e : fs::directory_iterator(std::string(KORVANE_SOURCE_DIR) + "/tests/fixtures/emf")) {
    if (e.path().extension() != ".emf") continue;
    ++files;
    const std::string name = e.path().stem().string(), svg = Path(name + ".svg");
    ASSERT_EQ(WriteSvgFromEmf(e.path().string(), svg, nullptr), kSvgWritten) << name;
    const std::string doc = kvtest::WithoutRootSize(kvtest::ReadBytes(svg));
    if (const auto want = elements.find(name); want != elements.end()) {
      if (want->second.empty())
        EXPECT_EQ(doc, kOpening + kClosing) << name;
      else
        EXPECT_NE(doc.find(want->second), std::string::npos) << name;
    }
    kvtest::TChild lint = kvtest::Start({"/usr/bin/xmllint", "--noout", svg}, Path("xmllint"));
    EXPECT_EQ(lint.Wait(), 0) << name << "\n" << lint.Stderr();
    // The root has its size: the reader takes the file as it is.
    kvtest::TChild render =
        kvtest::Start({"/usr/bin/rsvg-convert", svg, "-o", Path(name + ".png")}, Path("rsvg"));
    EXPECT_EQ(render.Wait(), 0) << name << "\n" << render.Stderr();
  }
  EXPECT_GE(files, 8);
}

// ---- refused metafiles --------------------------------------------------------

TEST_F(EmfSvg, DamagedMetafilesAreRefusedAndLeaveNoSvg) {
  TEmfWriter w(1000, 1000);
  w.MoveTo(0, 0);
  w.LineTo(10, 10);
  const std::vector<uint8_t> good = w.Finish();
  std::vector<uint8_t> shorter(good.begin(), good.end() - 20);  // shorter than its header says
  std::vector<uint8_t> overrun = good;
  // The record after the header runs past the end.
  uint32_t headerSize = 0;
  std::memcpy(&headerSize, good.data() + 4, 4);
  const uint32_t huge = 1u << 20;
  std::memcpy(overrun.data() + headerSize + 4, &huge, 4);
  std::vector<uint8_t> noRecords = good;
  const uint32_t zero = 0;
  std::memcpy(noRecords.data() + offsetof(TEmrHeader, records), &zero, 4);
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    int want;
  } cases[] = {
      {"not a metafile", {'%', 'P', 'D', 'F'}, kSvgEmfNotOpened},
      {"shorter than its header says", shorter, kSvgEmfNotOpened},
      {"a record past the end", overrun, kSvgEmfNotOpened},
      {"a header without records", noRecords, kSvgHeaderNotRead},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Svg(c.bytes), "") << c.name;
    EXPECT_EQ(result_, c.want) << c.name;
    for (const auto& e : fs::directory_iterator(dir_))
      EXPECT_EQ(e.path().filename().string(), "in.emf") << c.name;  // no temporary file left either
  }
  EXPECT_EQ(WriteSvgFromEmf(Path("missing.emf"), Path("out.svg"), nullptr), kSvgEmfNotOpened);
  kvtest::WriteBytes(Path("in.emf"), std::string(good.begin(), good.end()));
  EXPECT_EQ(WriteSvgFromEmf(Path("in.emf"), Path("no/such/folder/out.svg"), nullptr), kSvgNotCreated);
  EXPECT_EQ(WriteSvgFromEmf(Path("in.emf"), Path("out.svg"), nullptr), kSvgWritten);
}

// The route keeps a page metafile that cannot be converted, deletes the
// others, and leaves an SVG of an earlier run as it was: a failed page
// never costs the old output.
TEST_F(EmfSvg, ADamagedPageKeepsItsMetafileAndGetsNoSvg) {
  TEmfWriter w(1000, 1000);
  w.MoveTo(0, 0);
  w.LineTo(10, 10);
  const std::vector<uint8_t> good = w.Finish();
  kvtest::WriteBytes(Path("p001.emf"), std::string(good.begin(), good.end()));
  kvtest::WriteBytes(Path("p002.emf"), std::string(good.begin(), good.end() - 12));
  kvtest::WriteBytes(Path("p002.svg"), "an earlier run");
  SvgPagesFromMetafiles({Path("p001.emf"), Path("p002.emf")}, ".svg", nullptr);
  EXPECT_TRUE(kvtest::Exists(Path("p001.svg")));
  EXPECT_FALSE(kvtest::Exists(Path("p001.emf")));
  EXPECT_TRUE(kvtest::Exists(Path("p002.emf")));
  EXPECT_EQ(kvtest::ReadText(Path("p002.svg")), "an earlier run");
}

}  // namespace
}  // namespace kv
