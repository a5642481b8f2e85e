// Font metrics measured from the installed faces: the 24-pixel cell, the
// code page of the character set, face names in code-page bytes.
#include "text/font_metrics.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/process.h"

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

  TFontMeasure mono;
  ASSERT_TRUE(metrics.Measure("Courier New", 0, mono));
  EXPECT_FALSE(mono.variablePitch);
  EXPECT_EQ(mono.advance['W'], mono.advance['i']);
}

TEST(FontMetrics, TheFallbackNeverMeasures) {
  TFallbackFontMetrics metrics;
  TFontMeasure m;
  EXPECT_FALSE(metrics.Measure("Arial", 0, m));
}

// The text metrics of logical fonts on Debian faces, against fontTools'
// reading of the same tables (tests/text/font_tables.py), at two heights
// of each sign.
TEST(FontMetrics, LogicalFontsMeasureAsTheTablesSay) {
  struct Face {
    std::u16string name;
    uint8_t charset;
    const char* file;  // the file fontconfig should pick
  };
  const Face faces[] = {
      {u"Arial", 0, "NimbusSans-Regular"},
      {u"Times New Roman", 0, "NimbusRoman-Regular"},
      {u"ＭＳ ゴシック", 128, "fonts-japanese-gothic"},
      {u"Noto Sans CJK JP", 128, "NotoSansCJK-Regular"},
  };
  const int32_t heights[] = {-20, -37, 20, 37};
  TSystemFontMetrics metrics;
  for (const Face& face : faces) {
    std::vector<std::vector<int>> ours;
    TRealizedFont font;
    for (const int32_t h : heights) {
      TLogicalFont logical;
      logical.height = h;
      logical.charset = face.charset;
      logical.face = face.name;
      ASSERT_TRUE(metrics.Realize(logical, font)) << face.file;
      const TTextMetrics& m = font.metrics;
      std::vector<int> v{m.height,          m.ascent,       m.descent,      m.internalLeading,
                         m.externalLeading, m.aveCharWidth, m.maxCharWidth, m.weight};
      for (const char ch : {'A', 'W', 'i', '0'}) {
        ASSERT_TRUE(font.hasAbc[uint8_t(ch)]);
        const TAbcWidth& w = font.abc[uint8_t(ch)];
        v.insert(v.end(), {w.a, w.b, w.c});
      }
      EXPECT_EQ(font.face, face.name);
      EXPECT_EQ(m.charset, face.charset);
      ours.push_back(v);
    }
    EXPECT_NE(font.file.find(face.file), std::string::npos) << font.file;
    const std::string out = testing::TempDir() + "/font_tables." + std::to_string(getpid()) + ".txt";
    std::vector<std::string> argv{"/usr/bin/python3",
                                  std::string(KORVANE_SOURCE_DIR) + "/tests/text/font_tables.py", font.file,
                                  std::to_string(font.index), out};
    for (const int32_t h : heights) argv.push_back(std::to_string(h));
    ASSERT_EQ(RunProgramAndWait(argv), 0) << font.file;
    std::ifstream in(out);
    for (std::size_t k = 0; k < ours.size(); ++k) {
      std::string line;
      ASSERT_TRUE(std::getline(in, line));
      std::istringstream fields(line);
      std::vector<int> theirs;
      for (int x; fields >> x;) theirs.push_back(x);
      EXPECT_EQ(ours[k], theirs) << face.file << " at height " << heights[k];
    }
    std::remove(out.c_str());
  }
}

TEST(FontMetrics, LogicalFontsTakeWidthWeightAndTheDefaultCharset) {
  TSystemFontMetrics metrics;
  TLogicalFont f;
  f.height = -40;
  f.face = u"Arial";
  f.charset = 1;  // the default set: realised as the ANSI one
  TRealizedFont plain, wide, bold;
  ASSERT_TRUE(metrics.Realize(f, plain));
  EXPECT_EQ(plain.metrics.charset, 0);
  EXPECT_EQ(plain.metrics.weight, 400);
  EXPECT_EQ(plain.metrics.pitchAndFamily & 0x0F, 0x07);  // variable pitch, vector, TrueType-like
  f.width = 2 * plain.metrics.aveCharWidth;
  ASSERT_TRUE(metrics.Realize(f, wide));
  EXPECT_EQ(wide.metrics.aveCharWidth, f.width);
  EXPECT_EQ(wide.metrics.height, plain.metrics.height);
  EXPECT_NEAR(wide.abc['W'].b, 2 * plain.abc['W'].b, 2);
  f.width = 0;
  f.weight = 700;
  ASSERT_TRUE(metrics.Realize(f, bold));
  EXPECT_EQ(bold.metrics.weight, 700);
  // Lead bytes of a double-byte set have no width of their own.
  f.face = u"ＭＳ ゴシック";
  f.charset = 128;
  f.weight = 0;
  TRealizedFont japanese;
  ASSERT_TRUE(metrics.Realize(f, japanese));
  EXPECT_FALSE(japanese.hasAbc[0x82]);
  EXPECT_TRUE(japanese.hasAbc[0xB1]);
  // IPAGothic is monospaced by its PANOSE: fixed pitch, the modern family.
  EXPECT_EQ(japanese.metrics.pitchAndFamily & 0xF1, 0x30);
}

}  // namespace
}  // namespace kv
