// The content stream's operators: one table of operation sequences and the
// operator text each writes (the automatic stroke, numbers, colours in both
// modes, clips, images, text matrices, strings and lines), the text widths,
// and the limits that come back as results.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "exporters/pdf/pdf_maker.h"
#include "tests/exporters/pdf_support.h"

namespace kv {
namespace {

using kvtest::TTempFolder;

struct TPage {
  TTempFolder folder;
  TFallbackFontMetrics metrics;
  TPDFMaker maker{folder.path(), metrics, kvtest::FixedTime};
  std::string output = folder / "out.pdf";
  explicit TPage(bool cmyk) {
    maker.CMYK = cmyk;
    EXPECT_TRUE(maker.BeginDoc(output).ok());
  }
  TPDFContents& c() { return *maker.GetContents(); }
  // The first page's operators once the document is written.
  std::string Operators() {
    const TPdfStatus s = maker.EndDoc();
    EXPECT_TRUE(s.ok()) << s.error;
    return kvtest::InflatedStream(maker.Objects().Items(4)->GetObjectText());
  }
};

TEST(PdfContents, NumbersRoundToHundredthsAndThousandthsInTheShortestForm) {
  struct {
    double v;
    const char* n2;
    const char* n3;
  } const cases[] = {
      {2, "2", "2"},
      {0.125, "0.13", "0.125"},
      {-1, "-1", "-1"},
      {595.2756, "595.28", "595.276"},
      {100, "100", "100"},
      {-0.001, "0", "-0.001"},
      {-0.0004, "0", "0"},
      {0.5, "0.5", "0.5"},
      {-0.125, "-0.13", "-0.125"},
      {1.005, "1", "1.005"},
      {128 / 255.0, "0.5", "0.502"},
      {0, "0", "0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PdfNumber2(c.v), c.n2) << c.v;
    EXPECT_EQ(PdfNumber3(c.v), c.n3) << c.v;
  }
}

TEST(PdfContents, OperationsWriteTheirOperatorTexts) {
  using TOps = std::function<void(TPDFContents&)>;
  struct TCase {
    const char* name;
    bool cmyk;
    TOps ops;
    std::string expected;
  };
  const std::vector<TCase> cases = {
      {"a line is stroked before the width changes", false,
       [](TPDFContents& c) {
         c.MoveTo(10, 20);
         c.LineTo(30.5, 40);
         c.SetLineWidth(0.5);
       },
       "10 20 m\r30.5 40 l\rS\r0.5 w\r"},
      {"a stroke before the width writes no second S", false,
       [](TPDFContents& c) {
         c.MoveTo(10, 20);
         c.LineTo(30.5, 40);
         c.Stroke();
         c.SetLineWidth(0.5);
       },
       "10 20 m\r30.5 40 l\rS\r0.5 w\r"},
      {"move after line strokes, line after line and q do not", false,
       [](TPDFContents& c) {
         c.MoveTo(0, 0);
         c.LineTo(1, 1);
         c.LineTo(2, 2);
         c.MoveTo(3, 3);
         c.LineTo(4, 4);
         c.ClipRect(true, 0, 0, 5, 5);
       },
       "0 0 m\r1 1 l\r2 2 l\rS\r3 3 m\r4 4 l\rq\r0 0 m\r0 5 l\r5 5 l\r5 0 l\rW\rn\rQ\r"},
      {"a curve and a closed filled path", false,
       [](TPDFContents& c) {
         c.MoveTo(0, 0);
         c.CurveTo(1, 2, 3, 4, 5, 6.004);
         c.Stroke();
         c.MoveTo(0, 0);
         c.LastOperator = ' ';
         c.LineTo(1, 0);
         c.LastOperator = ' ';
         c.ClosePath();
         c.EoFillStroke();
         c.FillStroke();
       },
       "0 0 m\r1 2 3 4 5 6 c\rS\r0 0 m\r1 0 l\rh\rB*\rB\r"},
      {"caps, joins and overprint", false,
       [](TPDFContents& c) {
         c.SetLineCap(1);
         c.SetLineJoin(1);
         c.SetOverprint(true);
         c.SetOverprint(false);
       },
       "1 J\r1 j\r/GS1 gs \r/GS0 gs \r"},
      {"RGB colours, 128 as 0.5, black", false,
       [](TPDFContents& c) {
         c.SetFillColor(0x0000FF);
         c.SetStrokeColor(0x800080);
         c.SetFillColor(0);
       },
       "1 0 0 rg \r0.5 0 0.5 RG \r0 0 0 rg \r"},
      {"CMYK colours: red, white, black, grey", true,
       [](TPDFContents& c) {
         c.SetFillColor(0x0000FF);
         c.SetFillColor(0xFFFFFF);
         c.SetStrokeColor(0);
         c.SetStrokeColor(0x808080);
         c.SetFillColor(0x00FF80);
       },
       "0 1 1 0 k \r0 0 0 0 k \r0 0 0 1 K \r0 0 0 0.498 K \r0.498 0 1 0 k \r"},
      {"hatch kinds are patterns in RGB even in CMYK mode; kind 100 is the fill colour", true,
       [](TPDFContents& c) {
         c.SetPatternFill(5, 0x0000FF);
         c.SetPatternFill(100, 0x0000FF);
       },
       "/Cs1 cs \r1 0 0 /P5 scn \r0 1 1 0 k \r"},
      {"ResetClip alone writes nothing; nested clips share one q", false,
       [](TPDFContents& c) {
         c.ResetClip();
         c.ClipRect(true, 1, 2, 3, 4);
         c.ClipRect(true, 1, 2, 3, 4);
         c.ResetClip();
         c.ResetClip();
       },
       "q\r1 2 m\r1 4 l\r3 4 l\r3 2 l\rW\rn\r1 2 m\r1 4 l\r3 4 l\r3 2 l\rW\rn\rQ\r"},
      {"a rectangle without clip is stroked; FillRect closes and fills", false,
       [](TPDFContents& c) {
         c.ClipRect(false, 0, 0, 1, 1);
         c.FillRect(false, 0, 0, 2, 2);
       },
       "0 0 m\r0 1 l\r1 1 l\r1 0 l\rs\r0 0 m\r0 2 l\r2 2 l\r2 0 l\rh\rf\r"},
      {"a clip still active at the page end is restored", false,
       [](TPDFContents& c) {
         c.ClipRect(true, 0, 0, 1, 1);
         c.MoveTo(0, 0);
         c.LineTo(1, 1);
       },
       "q\r0 0 m\r0 1 l\r1 1 l\r1 0 l\rW\rn\r0 0 m\r1 1 l\rS\rQ\r"},
      {"text: font, colour, 0.7 Tc, Tz, matrix and escapes", false,
       [](TPDFContents& c) {
         c.FontName = "Arial";
         c.FontSize = 12;
         c.CharSpacing = 1;
         c.HorzScale = 80;
         c.TextColor = 0xFF0000;
         c.TextOut("A(B)\\", 10, 20);
       },
       "BT\r/F0 12 Tf\r0 0 1 rg \r0.7 Tc\r80 Tz\r1 0 0 1 10 20 Tm\r(A\\(B\\)\\\\) Tj\rET\r"},
      {"text at 90 degrees, mirrored, slanted", false,
       [](TPDFContents& c) {
         c.SetTextAngle(90);
         c.TextOut("a", 1, 2);
         c.SetTextAngle(0);
         c.SetTextMirror(true);
         c.TextOut("b", 3, 4);
         c.SetTextSlant(45);
         c.TextOut("c", 5, 6);
         c.SetTextMirror(false);
         c.TextOut("d", 7, 8);
         c.SetTextSlant(90);  // the tangent (past pi / 2 in double) is clamped
         c.TextOut("e", 0, 0);
       },
       "BT\r/F0 10 Tf\r0 0 0 rg \r0 Tc\r100 Tz\r0 1 -1 0 1 2 Tm\r(a) Tj\rET\r"
       "BT\r/F0 10 Tf\r0 0 0 rg \r0 Tc\r100 Tz\r-1 0 0 1 3 4 Tm\r(b) Tj\rET\r"
       "BT\r/F0 10 Tf\r0 0 0 rg \r0 Tc\r100 Tz\r-1 0 -1 1 5 6 Tm\r(c) Tj\rET\r"
       "BT\r/F0 10 Tf\r0 0 0 rg \r0 Tc\r100 Tz\r1 0 1 1 7 8 Tm\r(d) Tj\rET\r"
       "BT\r/F0 10 Tf\r0 0 0 rg \r0 Tc\r100 Tz\r1 0 -21474836 1 0 0 Tm\r(e) Tj\rET\r"},
      {"Shift-JIS lines in hexadecimal; CR LF lines with a leading; a last CR", false,
       [](TPDFContents& c) {
         c.FontCharset = 128;
         c.FontName = "MS Gothic";
         c.TextOut("\x82\xA0\rAB\r\nCD\r", 0, 0);
       },
       "BT\r/F0 10 Tf\r0 0 0 rg \r0 Tc\r100 Tz\r1 0 0 1 0 0 Tm\r<82A0> Tj\r10 TL\rT*\r(AB) Tj\rT*\r(CD) "
       "Tj\rET\r"},
      {"a lone LF is an ordinary byte; an empty line is shown", false,
       [](TPDFContents& c) { c.TextOut("a\nb\r\rc", 0, 0); },
       "BT\r/F0 10 Tf\r0 0 0 rg \r0 Tc\r100 Tz\r1 0 0 1 0 0 Tm\r(a\nb) Tj\r10 TL\rT*\r() Tj\rT*\r(c) "
       "Tj\rET\r"},
  };
  for (const TCase& k : cases) {
    TPage page(k.cmyk);
    k.ops(page.c());
    EXPECT_EQ(page.Operators(), k.expected) << k.name;
  }
}

TEST(PdfContents, ImagesAreDrawnByNumberAndBadNumbersWriteNothing) {
  TPage page(false);
  kvtest::TOwnedBitmap b(4, 2, 24);
  ASSERT_EQ(page.maker.AddImage(b.view, 0xCC0020, 0), 0);
  TPDFContents& c = page.c();
  c.MoveTo(0, 0);
  c.LineTo(1, 1);
  for (const int32_t bad : {-1, 1}) {
    const TPdfStatus s = c.DrawImage(bad, 0, 0, 1, 1);
    EXPECT_EQ(s.error, kPdfInvalidXObject) << bad;
  }
  EXPECT_TRUE(c.DrawImage(0, 10, 20, 30.25, 40).ok());
  EXPECT_EQ(page.Operators(), "0 0 m\r1 1 l\rS\rq\r30.25 0 0 40 10 20 cm\r/Im0 Do\rQ\r");
}

TEST(PdfContents, TextWidthsSumSingleAndDoubleBytes) {
  TPage page(false);
  TPDFContents& c = page.c();
  c.FontName = "Arial";
  c.FontSize = 10;
  TPDFFont* font = page.maker.FindOrCreateFont(0, "Arial", false);
  ASSERT_NE(font, nullptr);
  const double wA = font->CharWidth('A'), wB = font->CharWidth('B');
  EXPECT_FLOAT_EQ(c.TextWidth("AB"), float((wA + wB) * 10 / 1000));
  c.HorzScale = 50;
  c.CharSpacing = 2;
  // The spacing counts between characters, scaled with them.
  EXPECT_FLOAT_EQ(c.TextWidth("AB"), float((wA + wB) * 10 / 1000 * 0.5 + 50 * 2 / 100.0));
  // Double-byte characters measure the full advance at any scaling; the
  // spacing goes before every trail byte after the first character.
  c.FontCharset = 128;
  c.FontName = "MS Gothic";
  EXPECT_FLOAT_EQ(c.TextWidth("\x82\xA0\x82\xA0"), float(2 * 1000 * 10 / 1000.0 + 2));
  EXPECT_FLOAT_EQ(c.TextWidth("\x82"), float(1000 * 10 / 1000.0 / 2));
}

TEST(PdfContents, AThirtyThirdFontIsAResultAndWritesNoText) {
  TPage page(false);
  TPDFContents& c = page.c();
  for (int i = 0; i < kPdfMaxFonts; ++i) {
    c.FontName = "Face" + std::to_string(i);
    ASSERT_TRUE(c.TextOut("x", 0, 0).ok()) << i;
  }
  c.FontName = "OneTooMany";
  EXPECT_EQ(c.TextOut("x", 0, 0).error, kPdfTooManyFonts);
  TPdfStatus s;
  EXPECT_EQ(c.TextWidth("x", &s), 0);
  EXPECT_EQ(s.error, kPdfTooManyFonts);
}

}  // namespace
}  // namespace kv
