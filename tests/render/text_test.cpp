// Label rendering: method choice, placement, size correction, slant,
// vertical text, downloaded and double-byte characters, the stroke-font
// fallback and system fonts. Pixel positions are computed here from the
// view: (0,0)-(2000,2000) on a 401 x 401 image is 5 plotter units a pixel,
// plotter (x, y) at pixel (x / 5, 400 - y / 5).
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "render/text_renderer.h"
#include "render_support.h"

namespace kv {
namespace {

using test::TRenderFixture;

struct TBox {
  int x0 = INT_MAX, y0 = INT_MAX, x1 = INT_MIN, y1 = INT_MIN;
  bool empty() const { return x0 > x1; }
  int width() const { return x1 - x0 + 1; }
  int height() const { return y1 - y0 + 1; }
};

TBox InkBox(const TRenderFixture& f) {
  TBox b;
  for (int y = 0; y < f.dc->Height(); ++y)
    for (int x = 0; x < f.dc->Width(); ++x)
      if (f.Ink(x, y)) {
        b.x0 = std::min(b.x0, x), b.x1 = std::max(b.x1, x);
        b.y0 = std::min(b.y0, y), b.y1 = std::max(b.y1, y);
      }
  return b;
}

// Every test starts with fresh stroke fonts read from the build's folder.
class TextTest : public ::testing::Test {
 protected:
  // The font folder of the forms made from here on.
  void ResetFonts(const std::string& folder) { fontFolder_ = folder; }
  // Fresh fonts from a folder for a form made already.
  static void ResetFonts(TKorvane2Form& form, const std::string& folder) {
    FreeStrokeFonts(form.textState().Fonts);
    form.textState() = TTextRenderState{};
    form.textState().Fonts.Folder = folder;
  }
  // Renders hpgl (pen 1, hairline widths) on the standard view.
  void Draw(TRenderFixture& f, const std::string& hpgl, int size = 401) {
    f.fontFolder = fontFolder_;
    f.pens.PenWidths.fill(0);
    f.Load(hpgl, size, size, {0, 0, 2000, 2000});
    f.Render();
  }
  TBox DrawBox(const std::string& hpgl, TSettings settings = {}) {
    TRenderFixture f;
    f.settings = settings;
    Draw(f, hpgl);
    return InkBox(f);
  }
  std::string fontFolder_ = KORVANE_FONT_BUILD_DIR;
};

// ---- helpers ---------------------------------------------------------------

TEST(TextHelpers, NormalizeAngleSum) {
  const struct {
    double a, b, r;
  } cases[] = {{0, 0, 0}, {170, 20, -170}, {-170, -20, 170}, {90, 360, 90}, {720, -45, -45}, {180, 0, 180}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(NormalizeAngleSum(c.a, c.b), c.r) << c.a << "+" << c.b;
}

TEST(TextHelpers, SplinePointsEndOnTheLastControlPoint) {
  const auto q = QuadSplinePoints({0, 0}, {100, 200}, {200, 0});
  EXPECT_EQ(q[4].x, 100);  // t = 0.5: (p0 + 2 p1 + p2) / 4
  EXPECT_EQ(q[4].y, 100);
  EXPECT_EQ(q[0].x, 20);  // t = 0.1: 0.18 x 100 + 0.01 x 200
  EXPECT_EQ(q[0].y, 36);
  EXPECT_EQ(q[9].x, 200);
  EXPECT_EQ(q[9].y, 0);
  // A quadratic raised to a cubic gives the same points.
  const auto c = CubicSplinePoints({0, 0}, {200 / 3, 400 / 3}, {400 / 3, 400 / 3}, {200, 0});
  for (int i = 0; i < 10; ++i) {
    EXPECT_NEAR(c[i].x, q[i].x, 1) << i;
    EXPECT_NEAR(c[i].y, q[i].y, 1) << i;
  }
}

TEST(TextHelpers, JustifySpreadsTheRemainder) {
  const struct {
    std::vector<int> natural;
    int total, extra;
    std::vector<int> steps;
  } cases[] = {
      {{10, 10, 10, 10}, 43, 0, {10, 11, 11, 11}},  // three extra units on three characters
      {{10, 10, 10, 10}, 37, 0, {10, 9, 9, 9}},     // and three missing ones
      {{10, 10}, 30, 4, {17, 17}},                  // the extra between characters counts
      {{8}, 8, 0, {8}},
  };
  for (const auto& c : cases) {
    std::vector<int> a = c.natural;
    JustifyTextAdvances(a.data(), int(a.size()), c.total, c.extra);
    EXPECT_EQ(a, c.steps) << c.total;
  }
}

TEST_F(TextTest, DrawingMethodChoice) {
  TSettings vector, windows;
  windows.TextFontKind = 1;
  txtdatatyp L;
  TRenderFixture f;
  f.Load("", 11, 11, {0, 0, 1000, 1000});
  const auto method = [&](uint8_t set, const TSettings& s, uint8_t fontNumber = 0) {
    L.charSet = set;
    L.fontNumber = fontNumber;
    f.settings.TextFontKind = s.TextFontKind;
    return TextDrawMethod(*f.form, L);
  };
  EXPECT_EQ(method(48, vector), tmStroke);
  EXPECT_EQ(method(48, windows), tmSystemFont);
  EXPECT_EQ(method(231, windows), tmDownload);
  EXPECT_EQ(method(80, vector), tmDoubleByteStroke);
  EXPECT_EQ(method(156, windows), tmSystemFontDouble);
  EXPECT_EQ(method(255, vector), tmDoubleByteStroke);
  EXPECT_EQ(method(255, windows), tmSystemFontDouble);

  // Plot output with labels drawn by the program forces the stroke fonts.
  {
    TOutputJob plot(odPlotter1);
    plot.LabelsByProgram = true;
    TKorvane2Form::TUseJob use(*f.form, plot);
    EXPECT_EQ(method(48, windows), tmStroke);
    EXPECT_EQ(method(153, windows), tmDoubleByteStroke);
    plot.LabelsByProgram = false;
    EXPECT_EQ(method(48, windows), tmSystemFont);
  }
  // IGES and SXF in a mirrored view, or with a negative size, too.
  {
    TOutputJob iges(odIges);
    TKorvane2Form::TUseJob use(*f.form, iges);
    f.settings.MirroredView = 1;
    EXPECT_EQ(method(48, windows), tmStroke);
    f.settings.MirroredView = 0;
  }
  {
    TOutputJob sxf(odSxf);
    TKorvane2Form::TUseJob use(*f.form, sxf);
    L.height = -150;
    EXPECT_EQ(method(48, windows), tmStroke);
    L.height = 150;
  }
  EXPECT_EQ(method(48, windows), tmSystemFont) << "the window's own job";

  // Without the double-byte stroke fonts.
  ResetFonts(*f.form, "/nonexistent-korvane-fonts");
  EXPECT_EQ(method(255, vector), tmSystemFontDouble);
  EXPECT_EQ(method(48, vector, 129), tmSystemFont);
  EXPECT_EQ(method(48, vector), tmStroke);
  // Shift-JIS labels fall back to the system font like the other sets.
  EXPECT_EQ(method(80, vector), tmSystemFontDouble);
  EXPECT_EQ(method(152, vector, 128), tmSystemFontDouble);
}

// ---- placement -------------------------------------------------------------

// Character cell 100 x 150 units (20 x 30 px); "HH" is L = 50 + 200 = 250
// units long (50 px); the origin offsets of LO 11..19 are 25 and 37.5 units.
TEST_F(TextTest, LabelOriginsMoveTheTextByItsBox) {
  const std::string head = "IN;SP1;SI0.25,0.375;PA1000,1000;";
  const TBox base = DrawBox(head + "LO1;LBHH\x03");
  ASSERT_FALSE(base.empty());
  const struct {
    int origin;
    double along, across;  // offset of the start from the reference point, units
  } cases[] = {
      {2, 0, 75},    {3, 0, 150},      {4, 125, 0},      {5, 125, 75},     {6, 125, 150},
      {7, 250, 0},   {8, 250, 75},     {9, 250, 150},    {11, -25, -37.5}, {13, -25, 187.5},
      {15, 125, 75}, {17, 275, -37.5}, {19, 275, 187.5},
  };
  for (const auto& c : cases) {
    const TBox b = DrawBox(head + "LO" + std::to_string(c.origin) + ";LBHH\x03");
    ASSERT_FALSE(b.empty()) << c.origin;
    EXPECT_NEAR(b.x0 - base.x0, -c.along / 5, 1.01) << "LO" << c.origin;
    EXPECT_NEAR(b.y0 - base.y0, c.across / 5, 1.01) << "LO" << c.origin;
    EXPECT_NEAR(b.width(), base.width(), 1) << "LO" << c.origin;
    EXPECT_NEAR(b.height(), base.height(), 1) << "LO" << c.origin;
  }
}

// The stroke font's capitals fill the across-scale: 0.9 of the label's
// height above the base line (y = 1000, pixel row 200; height 300 units,
// 5 units a pixel). Nothing stands taller than the capitals; brackets and
// descenders reach the same depth below the base line.
TEST_F(TextTest, StrokeCapitalsStandAtNineTenthsOfTheHeight) {
  const struct {
    const char* text;
    double top, bottom;  // units above the base line
  } cases[] = {
      {"HEIGHT", 270, 0}, {"([{|}])", 270, -90}, {"#$/\\", 270, -90},
      {"i!?", 270, 0},    {"gjpqy", 270, -90},   {"acemnorsuvwxz", 180, 0},
  };
  for (const auto& c : cases) {
    const TBox b = DrawBox(std::string("IN;SP1;SI0.2,0.75;PA100,1000;LB") + c.text + "\x03");
    ASSERT_FALSE(b.empty()) << c.text;
    EXPECT_NEAR(b.y0, 200 - c.top / 5, 1.01) << c.text;
    EXPECT_NEAR(b.y1, 200 - c.bottom / 5, 1.01) << c.text;
  }
}

TEST_F(TextTest, LineBreakStartsOneLineFeedBelowTheLineStart) {
  // Line feed = round(150 x 1.8) = 270 units.
  TRenderFixture both, first, second;
  Draw(both, "IN;SP1;SI0.25,0.375;PA500,1000;LBAB\r\nCD\x03");
  Draw(first, "IN;SP1;SI0.25,0.375;PA500,1000;LBAB\x03");
  Draw(second, "IN;SP1;SI0.25,0.375;PA500,730;LBCD\x03");
  int differ = 0;
  for (int y = 0; y < 401; ++y)
    for (int x = 0; x < 401; ++x) differ += both.Ink(x, y) != (first.Ink(x, y) || second.Ink(x, y));
  EXPECT_EQ(differ, 0);
  EXPECT_GT(second.InkCount(), 0);
}

TEST_F(TextTest, NegativeHeightTurnsTheLabelUpsideDown) {
  TRenderFixture up, down;
  Draw(up, "IN;SP1;SI0.25,0.375;PA1000,1000;LBHF\x03");
  Draw(down, "IN;SP1;SI0.25,-0.375;PA1000,1000;LBHF\x03");
  const TBox a = InkBox(up), b = InkBox(down);
  ASSERT_FALSE(a.empty());
  ASSERT_FALSE(b.empty());
  // The reference row is y = 200: the upright text stands on it, the turned
  // one hangs from it, mirrored about it with the same glyphs.
  EXPECT_LE(a.y1, 201);
  EXPECT_GE(b.y0, 199);
  int missing = 0, total = 0;
  for (int y = 0; y < 401; ++y)
    for (int x = 0; x < 401; ++x) {
      if (!up.Ink(x, y)) continue;
      ++total;
      const int my = 400 - y;
      bool found = false;
      for (int d = -1; d <= 1 && !found; ++d)
        found = down.Ink(x, my + d) || down.Ink(x - 1, my + d) || down.Ink(x + 1, my + d);
      missing += !found;
    }
  EXPECT_GT(total, 20);
  EXPECT_EQ(missing, 0);
}

TEST_F(TextTest, SizeCorrectionScalesTheCell) {
  const std::string hpgl = "IN;SP1;SI0.25,0.375;PA200,1000;LBHHHH\x03";
  TSettings wide;
  wide.TextCorrectionRates = {200, 100, 100, 100, 100, 100};
  TSettings tall;
  tall.TextCorrectionRates = {100, 200, 100, 100, 100, 100};
  TSettings windowsRates;  // the system-font rates leave stroke text alone
  windowsRates.TextCorrectionRates = {100, 100, 100, 200, 200, 200};
  const TBox base = DrawBox(hpgl), w = DrawBox(hpgl, wide), h = DrawBox(hpgl, tall),
             o = DrawBox(hpgl, windowsRates);
  const TBox one = DrawBox("IN;SP1;SI0.25,0.375;PA200,1000;LBH\x03");
  // Four characters: the three steps grow by a width (100 units) each and
  // the last glyph doubles.
  EXPECT_NEAR(w.x0, base.x0, 4);
  EXPECT_NEAR(w.width() - base.width(), 3 * 100 / 5 + one.width(), 2);
  EXPECT_EQ(w.height(), base.height());
  EXPECT_NEAR(h.height(), 2 * base.height(), 2);
  EXPECT_EQ(h.width(), base.width());
  EXPECT_EQ(o.width(), base.width());
  EXPECT_EQ(o.height(), base.height());
}

TEST_F(TextTest, SlantLeansTheCharacters) {
  TRenderFixture upright, slanted;
  Draw(upright, "IN;SP1;SI0.25,0.375;PA1000,1000;LBI\x03");
  Draw(slanted, "IN;SP1;SI0.25,0.375;SL1;PA1000,1000;LBI\x03");  // 45 degrees
  const TBox a = InkBox(upright), b = InkBox(slanted);
  ASSERT_FALSE(b.empty());
  EXPECT_NEAR(a.height(), b.height(), 1);
  // At 45 degrees the stem leans by its own height.
  EXPECT_NEAR(b.width() - a.width(), a.height() - 1, 2);
  auto firstInk = [](const TRenderFixture& f, int y) {
    for (int x = 0; x < 401; ++x)
      if (f.Ink(x, y)) return x;
    return -1;
  };
  EXPECT_GT(firstInk(slanted, b.y0), firstInk(slanted, b.y1) + b.height() / 2);
}

TEST_F(TextTest, VerticalTextRunsDownwards) {
  const TBox h = DrawBox("IN;SP1;SI0.25,0.375;PA1000,1000;LBABC\x03");
  const TBox v = DrawBox("IN;SP1;SI0.25,0.375;DV1;PA1000,1000;LBABC\x03");
  ASSERT_FALSE(v.empty());
  EXPECT_GT(v.height(), 2 * v.width());
  EXPECT_GT(h.width(), 2 * h.height());
  // Each character steps by its height and the spacing: 3 x 150 + 2 x 50
  // units, the upright glyphs keep their own size.
  EXPECT_NEAR(v.height(), (3 * 150 + 2 * 50) / 5, 8);
}

// ---- downloaded and double-byte characters ---------------------------------

TEST_F(TextTest, DownloadedCharactersDrawTheirStrokes) {
  // A square of 32 x 32 download units fills the 100 x 150 unit cell.
  const std::string dl = "DL65,0,0,32,0,32,32,0,32,0,0;";
  TRenderFixture f;
  Draw(f, "IN;SP1;SI0.25,0.375;SD1,531;" + dl + "PA1000,1000;LBAA\x03");
  const TBox b = InkBox(f);
  ASSERT_FALSE(b.empty());
  // Two squares, 100 units wide, 150 apart (width + spacing).
  EXPECT_NEAR(b.x0, 200, 1);
  EXPECT_NEAR(b.x1, 200 + (150 + 100) / 5, 1);
  EXPECT_NEAR(b.y1, 200, 1);
  EXPECT_NEAR(b.y0, 200 - 150 / 5, 1);
  EXPECT_TRUE(f.Ink(210, b.y1));   // the first square's base
  EXPECT_FALSE(f.Ink(225, b.y1));  // the gap between the squares
  // Nothing is drawn for characters that were not defined.
  ResetFonts(KORVANE_FONT_BUILD_DIR);
  EXPECT_TRUE(DrawBox("IN;SP1;SD1,531;PA1000,1000;LBAA\x03").empty());
}

TEST_F(TextTest, DoubleByteStrokeTextAndItsFallback) {
  // Shift-JIS text with a Shift-JIS font for single-byte text: set 80.
  TSettings s;
  s.TextFontNames[0].Name = "IPAGothic";
  const std::string hpgl = "IN;SP1;SI0.5,0.5;PA400,1000;LB\x88\x9F\x88\xA0\x03";  // two kanji
  const TBox stroke = DrawBox(hpgl, s);
  ASSERT_FALSE(stroke.empty());
  // Two cells of 200 units with 100 units between them.
  EXPECT_LE(stroke.width(), (2 * 200 + 100) / 5 + 2);
  EXPECT_GT(stroke.width(), 200 / 5);
  // Without the stroke font files the system font draws the same text.
  ResetFonts("/nonexistent-korvane-fonts");
  const TBox fallback = DrawBox(hpgl, s);
  ASSERT_FALSE(fallback.empty());
  EXPECT_NEAR(fallback.x0, stroke.x0, 8);
  EXPECT_NEAR(fallback.y1, stroke.y1, 8);
  // A missing "font0" only skips single-byte stroke text.
  EXPECT_TRUE(DrawBox("IN;SP1;PA400,1000;LBAB\x03").empty());
}

TEST_F(TextTest, BoldStrokeTextWidensThePen) {
  TRenderFixture normal, bold;
  Draw(normal, "IN;SP1;SI0.5,0.75;PA400,1000;LBHELLO\x03");
  Draw(bold, "IN;SP1;SI0.5,0.75;SD6,3;PA400,1000;LBHELLO\x03");
  EXPECT_GT(bold.InkCount(), normal.InkCount() * 3 / 2);
  // The pen is back to its width after the label.
  TRenderFixture after;
  Draw(after, "IN;SP1;SD6,3;PA400,1000;LBH\x03PU0,1800;PD2000,1800;");
  int column = 0;
  for (int y = 0; y < 401; ++y) column += after.Ink(50, y);
  EXPECT_EQ(column, 1);
}

// ---- system fonts ----------------------------------------------------------

TEST_F(TextTest, SystemFontTextFillsItsLine) {
  TSettings s;
  s.TextFontKind = 1;
  s.TextFontNames[0].Name = "DejaVu Sans";
  const TBox b = DrawBox("IN;SP1;SI0.25,0.375;PA400,1000;LBHHHH\x03", s);
  ASSERT_FALSE(b.empty());
  // L = 4 x 100 + 3 x 50 units = 110 px; the glyphs' side bearings take a
  // few pixels at each end.
  EXPECT_NEAR(b.x0, 80, 4);
  EXPECT_NEAR(b.x1, 80 + 110, 6);
  // The cell hangs from its top, one height above the base line: the
  // capitals end a little above the reference row and below the top.
  EXPECT_LE(b.y1, 200);
  EXPECT_GE(b.y1, 200 - 5);
  EXPECT_GT(b.y0, 200 - 150 / 5 - 2);
}

TEST_F(TextTest, SystemFontLettersAreAsWideAsTheLabelWidthSays) {
  // A label whose width is its own letters' average advance and whose
  // pitch is that width (a metafile's or PDF page's capitals) is drawn at
  // the letters' natural size: as wide as the same text set by the face
  // itself. Capitals stretched to the face's lowercase average would run
  // past the line's end and over each other.
  TSettings s;
  s.TextFontKind = 1;
  s.TextFontNames[0].Name = "DejaVu Sans";
  for (const std::u32string text : {U"MMMM", U"NAME"}) {
    // The same text at 40 pixels (0.5 cm, 200 units) as the face sets it.
    auto dc = CreateImageDeviceContext(401, 120);
    TDcFont font;
    font.face = "DejaVu Sans";
    font.height = 40;
    dc->SetFont(font);
    dc->SetTextColor(0);
    std::vector<int> advances(text.size());
    dc->CharAdvances(text, advances.data());
    int sum = 0;
    for (const int a : advances) sum += a;
    dc->TextOut(10, 40, text, nullptr, false);
    int left = INT_MAX, right = INT_MIN;
    for (int y = 0; y < dc->Height(); ++y)
      for (int x = 0; x < dc->Width(); ++x)
        if ((dc->GetPixel(x, y) & 0xFFFFFF) != 0xFFFFFF) left = std::min(left, x), right = std::max(right, x);
    ASSERT_LT(left, right);
    const int natural = right - left + 1;

    // Width: the mean advance, in centimetres (80 pixels a centimetre);
    // extra space 1 / 1.5 - 1 makes the pitch the width.
    char label[160];
    std::string chars;
    for (const char32_t c : text) chars += char(c);
    std::snprintf(label, sizeof label, "IN;SP1;SI%.4f,0.5;ES%.4f;PA400,1000;LB%s\x03",
                  double(sum) / text.size() / 80, 1 / 1.5 - 1, chars.c_str());
    const TBox b = DrawBox(label, s);
    ASSERT_FALSE(b.empty());
    EXPECT_NEAR(b.width(), natural, 3) << chars;
  }
}

TEST_F(TextTest, OutlineTextDrawsTheGlyphEdges) {
  // A TrueType face (quadratic outlines) and a CFF face (cubic outlines:
  // "Arial" is drawn by Nimbus Sans).
  for (const char* face : {"DejaVu Sans", "Arial"}) {
    TSettings filled, outline;
    filled.TextFontKind = 1;
    outline.TextFontKind = 2;
    filled.TextFontNames[0].Name = outline.TextFontNames[0].Name = face;
    const std::string hpgl = "IN;SP1;SI0.5,0.75;PA400,1000;LBO\x03";
    TRenderFixture a, b;
    a.settings = filled;
    Draw(a, hpgl);
    b.settings = outline;
    Draw(b, hpgl);
    const TBox fb = InkBox(a), ob = InkBox(b);
    ASSERT_FALSE(ob.empty()) << face;
    EXPECT_NEAR(ob.x0, fb.x0, 4) << face;
    EXPECT_NEAR(ob.width(), fb.width(), 6) << face;
    // Single-byte outlines scale the face's cell (ascent and descent) to
    // 1.1 heights, a little less than the em of the system font.
    EXPECT_LE(ob.height(), fb.height() + 2) << face;
    EXPECT_GE(ob.height(), fb.height() * 4 / 5) << face;
    // The outline stands on the base line itself.
    EXPECT_NEAR(ob.y1, 200, 2) << face;
    // The outline is hollow: the middle of the "O" stays white.
    EXPECT_FALSE(b.Ink((ob.x0 + ob.x1) / 2, (ob.y0 + ob.y1) / 2)) << face;
    EXPECT_LT(b.InkCount(), a.InkCount()) << face;
  }
}

TEST_F(TextTest, VerticalJapaneseBarStandsUpright) {
  // "―" (0x815C) in vertical writing is drawn as "｜": a tall narrow mark.
  TSettings s;
  s.TextFontKind = 1;
  s.TextFontNames[0].Name = "IPAGothic";
  s.TextFontNames[1].Name = "IPAGothic";
  const TBox b = DrawBox("IN;SP1;SI0.5,0.5;DV1;PA1000,1500;LB\x81\x5C\x03", s);
  ASSERT_FALSE(b.empty());
  EXPECT_GT(b.height(), 3 * b.width());
}

TEST_F(TextTest, HiddenPenDrawsNoTextButMovesOn) {
  TRenderFixture f;
  f.pens.PenWidths.fill(0);
  f.pens.PenDisplayFlags[2] = 0;
  f.Load("IN;SP2;SI0.25,0.375;PA400,1000;LBHHHH\x03SP1;PD;PR0,200;", 401, 401, {0, 0, 2000, 2000});
  f.Render();
  const TBox b = InkBox(f);
  ASSERT_FALSE(b.empty());
  // Only the line drawn from the label's end: x = 400 + 4 x 150 units.
  EXPECT_EQ(b.x0, b.x1);
  EXPECT_NEAR(b.x0, 200, 1);
}

}  // namespace
}  // namespace kv

namespace kv {
namespace {

// ---- the writers' hooks ----------------------------------------------------

struct TCadCall {
  char kind;
  std::string text;
  double x, y, angle, spacing;
  uint8_t charset;
};

// The CAD devices with their text methods recording into one list.
class TFakeDxf final : public TDxfDevice {
 public:
  explicit TFakeDxf(std::vector<TCadCall>& calls) : calls_(calls) {}
  void WriteDxfText(int, const txtdatatyp& r, uint8_t charset) override {
    calls_.push_back({'D', r.text, r.x, r.y, r.direction, r.extraSpace, charset});
  }

 private:
  std::vector<TCadCall>& calls_;
};

class TFakeIges final : public TIgesDevice {
 public:
  explicit TFakeIges(std::vector<TCadCall>& calls) : calls_(calls) {}
  void WriteIgesText(int, const txtdatatyp& r, uint8_t charset, double, double, double, double) override {
    calls_.push_back({'I', r.text, r.x, r.y, r.direction, r.extraSpace, charset});
  }

 private:
  std::vector<TCadCall>& calls_;
};

class TFakeSxf final : public TSxfDevice {
 public:
  explicit TFakeSxf(std::vector<TCadCall>& calls) : calls_(calls) {}
  void WriteSxfText(const txtdatatyp& r, double, double, double, double) override {
    calls_.push_back({'S', r.text, r.x, r.y, r.direction, r.extraSpace, 0});
  }

 private:
  std::vector<TCadCall>& calls_;
};

struct TPdfRecord {
  std::vector<std::string> texts;
  int scale = 0;
  double charSpacing = 0, angle = 0;
};

class TFakePdf final : public TPdfDevice {
 public:
  explicit TFakePdf(TPdfRecord& r) : r_(r) {}
  void SetHorizontalScale(int percent) override { r_.scale = percent; }
  void SetCharSpacing(double pt) override { r_.charSpacing = pt; }
  void SetTextAngle(double degrees) override { r_.angle = degrees; }
  double TextWidth(std::string_view text) override { return 5.0 * text.size(); }
  void TextOut(int32_t, int32_t, std::string_view text) override { r_.texts.emplace_back(text); }

 private:
  TPdfRecord& r_;
};

class TextWriterTest : public ::testing::Test {
 protected:
  // Plays hpgl on a device with system-font labels.
  void Play(const std::string& hpgl, std::unique_ptr<TDevice> device, double unitsPerMm = 40) {
    f.settings.TextFontKind = 1;
    f.settings.TextFontNames[0].Name = "DejaVu Sans";
    f.Load(hpgl, 101, 101, {0, 0, 2000, 2000});
    TOutputJob job(std::move(device));
    job.DeviceUnitsPerMm = unitsPerMm;
    TKorvane2Form::TUseJob use(*f.form, job);
    f.form->RenderPage();
  }
  TRenderFixture f;
};

TEST_F(TextWriterTest, CadWritersGetEachLineWithItsPlacement) {
  struct {
    std::vector<TCadCall> calls;
  } cad;
  // Cell 100 x 150 units, spacing 50.
  Play("IN;SP1;SI0.25,0.375;PA1000,1000;LBAB\r\nCD\x03", std::make_unique<TFakeDxf>(cad.calls));
  ASSERT_EQ(cad.calls.size(), 2u);
  EXPECT_EQ(cad.calls[0].text, "AB");
  EXPECT_DOUBLE_EQ(cad.calls[0].x, 25.0);  // millimetres
  EXPECT_DOUBLE_EQ(cad.calls[0].y, 25.0);
  EXPECT_DOUBLE_EQ(cad.calls[0].spacing, 50);
  EXPECT_EQ(cad.calls[1].text, "CD");
  EXPECT_DOUBLE_EQ(cad.calls[1].y, (1000 - 270) * 0.025);

  // Reversed text path: the characters turn round, the start moves to the
  // line's far end, the angle turns by 180 degrees.
  cad.calls.clear();
  Play("IN;SP1;SI0.25,0.375;DI-1,0;PA1000,1000;LBAB\x03", std::make_unique<TFakeIges>(cad.calls));
  ASSERT_EQ(cad.calls.size(), 1u);
  EXPECT_EQ(cad.calls[0].kind, 'I');
  EXPECT_EQ(cad.calls[0].text, "AB");
  EXPECT_DOUBLE_EQ(std::fabs(cad.calls[0].angle), 180);

  // Vertical text goes character by character, one height and the spacing
  // apart.
  cad.calls.clear();
  Play("IN;SP1;SI0.25,0.375;DV1;PA1000,1000;LBABC\x03", std::make_unique<TFakeSxf>(cad.calls));
  ASSERT_EQ(cad.calls.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(cad.calls[i].text, std::string(1, char('A' + i)));
  EXPECT_NEAR(std::hypot(cad.calls[1].x - cad.calls[0].x, cad.calls[1].y - cad.calls[0].y), 150 + 50, 1);
}

TEST_F(TextWriterTest, PdfTextIsFittedToItsLine) {
  TPdfRecord pdf;
  // Device units of thousandths of a point.
  Play("IN;SP1;SI0.25,0.375;PA1000,1000;LBHHHH\x03", std::make_unique<TFakePdf>(pdf), 2834.6);
  ASSERT_EQ(pdf.texts.size(), 1u);
  EXPECT_EQ(pdf.texts[0], "HHHH");
  EXPECT_GT(pdf.scale, 0);
  EXPECT_DOUBLE_EQ(pdf.angle, 0);
  // The PDF device of the registration is the class the writer overrides.
  const std::unique_ptr<TDevice> registered = MakeDevice(odPdf);
  EXPECT_NE(dynamic_cast<TPdfDevice*>(registered.get()), nullptr);
}

}  // namespace
}  // namespace kv

namespace kv {
namespace {

// The centre and the direction of a picture's ink: the mean of the ink
// pixels, and the angle (degrees, counter-clockwise, 0..180) of the
// principal axis of their spread.
struct TInkAxis {
  double cx = 0, cy = 0, angle = 0;
  int count = 0;
};
TInkAxis InkAxis(const TRenderFixture& f) {
  TInkAxis a;
  double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
  for (int y = 0; y < f.dc->Height(); ++y)
    for (int x = 0; x < f.dc->Width(); ++x)
      if (f.Ink(x, y)) {
        // Device rows run down: y is turned up here.
        const double u = x, v = -y;
        sx += u, sy += v, sxx += u * u, syy += v * v, sxy += u * v;
        ++a.count;
      }
  if (a.count == 0) return a;
  const double n = a.count, mx = sx / n, my = sy / n;
  const double cxx = sxx / n - mx * mx, cyy = syy / n - my * my, cxy = sxy / n - mx * my;
  a.cx = mx;
  a.cy = -my;
  a.angle = std::fmod(0.5 * std::atan2(2 * cxy, cxx - cyy) * 180 / M_PI + 180, 180);
  return a;
}

// Each drawing method (stroke fonts, system fonts, outlines) places a
// centred label on its reference point and runs it along its direction:
// a row of "H"s centred (LO5) on (1000, 1000), pixel (200, 200) of the
// standard view, turned by DI or stood up by DV. Pictures of every method
// with Latin and Japanese text, turned, vertical and slanted, are written
// into the build folder for a reviewer.
TEST(TextPictures, EveryMethodCentresAndTurnsTheLabel) {
  const std::string picture =
      "IN;SP1;SI0.2,0.3;PA100,1800;LBKorvane 0123\x03"
      "PA100,1550;LB\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x95\xb6\x8e\x9a\x03"  // Japanese in Shift-JIS
      "PA100,1300;SL0.3;LBSlanted\x03SL0;"
      "DI1,1;PA100,100;LBTurned 45\x03"
      "DI1,0;"
      "DV1;PA1650,700;LB\x93\xfa\x96\x7b\x81\x5c\x8c\xea\x03"
      "PA1900,700;LBVert\x03"
      "DV0;"
      "LO5;PA1000,1000;LBCentred\r\nLines\x03";
  const struct {
    const char* hpgl;
    double angle;
  } labels[] = {
      {"IN;SP1;SI0.2,0.3;LO5;PA1000,1000;LBHHHHHHHH\x03", 0},
      {"IN;SP1;SI0.2,0.3;DI1,1;LO5;PA1000,1000;LBHHHHHHHH\x03", 45},
      {"IN;SP1;SI0.2,0.3;DI-1,2;LO5;PA1000,1000;LBHHHHHHHH\x03", std::atan2(2, -1) * 180 / M_PI},
      {"IN;SP1;SI0.2,0.3;DV1;LO5;PA1000,1000;LBHHHHHH\x03", 90},
  };
  for (int kind = 0; kind <= 2; ++kind) {
    SCOPED_TRACE(kind);
    TRenderFixture f;
    f.settings.TextFontKind = uint8_t(kind);
    f.settings.TextFontNames[0].Name = "IPAGothic";
    f.settings.TextFontNames[1].Name = "IPAGothic";
    f.pens.PenWidths.fill(0);
    f.Load(picture, 600, 600, {0, 0, 2000, 2000});
    f.Render();
    SaveImageDeviceContext(
        *f.dc, std::string(KORVANE_BINARY_DIR) + "/text_methods_" + std::to_string(kind) + ".png");
    for (const auto& l : labels) {
      SCOPED_TRACE(l.hpgl);
      f.Load(l.hpgl, 401, 401, {0, 0, 2000, 2000});
      f.Render();
      const TInkAxis a = InkAxis(f);
      ASSERT_GT(a.count, 100);
      // Within a third of a character (the glyphs' own side bearings).
      EXPECT_NEAR(a.cx, 200, 6);
      EXPECT_NEAR(a.cy, 200, 6);
      double d = std::fabs(a.angle - l.angle);
      d = std::min(d, 180 - d);
      EXPECT_LT(d, 4) << "ink runs at " << a.angle << " degrees";
    }
  }
}

}  // namespace
}  // namespace kv
