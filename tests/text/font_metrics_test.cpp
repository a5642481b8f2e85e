// Font metrics measured from the installed faces: the 24-pixel cell, the
// code page of the character set, face names in code-page bytes.
#include "text/font_metrics.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

TEST(FontMetrics, TheCellIsTwentyFourPixelsAndCodesDecodeThroughTheCodePage) {
  TSystemFontMetrics metrics;
  TFontMeasure utf8, sjis;
  ASSERT_TRUE(metrics.Measure("ＭＳ ゴシック", 128, utf8));
  EXPECT_EQ(utf8.ascent + utf8.descent, 24);
  EXPECT_GE(utf8.internalLeading, 0);
  EXPECT_LT(utf8.internalLeading, utf8.ascent);
  // Half-width katakana of code page 932 are glyphs of their own, as wide
  // as the ASCII letters of a Japanese face.
  EXPECT_GT(utf8.advance[0xB1], 0);
  EXPECT_EQ(utf8.advance[0xB1], utf8.advance['A']);
  // The same name in code page 932 bytes measures the same face.
  ASSERT_TRUE(metrics.Measure("\x82\x6C\x82\x72 \x83\x53\x83\x56\x83\x62\x83\x4E", 128, sjis));
  EXPECT_EQ(sjis.advance, utf8.advance);
  // A vertical-writing name measures its face.
  TFontMeasure vertical;
  ASSERT_TRUE(metrics.Measure("@ＭＳ ゴシック", 128, vertical));
  EXPECT_EQ(vertical.advance, utf8.advance);

  TFontMeasure latin;
  ASSERT_TRUE(metrics.Measure("Times New Roman", 0, latin));
  EXPECT_TRUE(latin.variablePitch);
  EXPECT_GT(latin.advance['W'], latin.advance['i']);
  // Code 0x80 of code page 1252 is the euro sign.
  EXPECT_GT(latin.advance[0x80], 0);
  // A widths: the blank before the ink, negative where the ink reaches
  // left of the origin (the descender of a serif j), less than the advance.
  for (int code : {'A', 'j', 'l', 'W'}) EXPECT_LT(latin.aWidth[code], latin.advance[code]) << char(code);
  EXPECT_LT(latin.aWidth['j'], 0);

  TFontMeasure mono;
  ASSERT_TRUE(metrics.Measure("Courier New", 0, mono));
  EXPECT_FALSE(mono.variablePitch);
  EXPECT_EQ(mono.advance['W'], mono.advance['i']);
  EXPECT_GT(mono.aWidth['l'], 0);  // a narrow glyph centred in its cell
}

TEST(FontMetrics, TheFallbackNeverMeasures) {
  TFallbackFontMetrics metrics;
  TFontMeasure m;
  EXPECT_FALSE(metrics.Measure("Arial", 0, m));
}

}  // namespace
}  // namespace kv
