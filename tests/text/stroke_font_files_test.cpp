// Checks the stroke font files that the build generates: each loads with
// its loader, stays within the point limits, and every code of its set has
// strokes.
#include <gtest/gtest.h>

#include <memory>

#include "text/stroke_fonts.h"
#include "tools/fontgen/font_sets.h"

using namespace kv;

namespace {

std::unique_ptr<TStrokeFonts> BuiltFonts() {
  auto f = std::make_unique<TStrokeFonts>();
  f->Folder = KORVANE_FONT_BUILD_DIR;
  return f;
}

bool HasDrawnPoint(const uint8_t* p, uint32_t count) {
  for (uint32_t i = 1; i < count; ++i)
    if (!(p[2 * i + 1] & 128)) return true;
  return false;
}

}  // namespace

TEST(StrokeFontFiles, Font0) {
  auto f = BuiltFonts();
  ASSERT_EQ(LoadStrokeFont(*f), kStrokeFontOk);
  EXPECT_LE(f->Single.Start[224] - 1, kStrokeFontMaxPoints);
  auto drawn = [&](int c) {
    TSingleByteRange r = SingleByteGlyph(*f, uint8_t(c));
    for (int i = r.First; i < r.End; ++i)
      if (!(f->Single.Y[i] & 128)) return r.Advance > 0;
    return false;
  };
  for (int c = 33; c <= 126; ++c) EXPECT_TRUE(drawn(c)) << c;
  for (int c = 161; c <= 223; ++c) EXPECT_TRUE(drawn(c)) << c;
  EXPECT_GT(SingleByteGlyph(*f, ' ').Advance, 0);
  // Capitals stand on the base line (y = 50) and stay on the grid.
  TSingleByteRange h = SingleByteGlyph(*f, 'H');
  int low = 127, high = 0;
  for (int i = h.First; i < h.End; ++i) {
    low = std::min(low, f->Single.Y[i] & 127);
    high = std::max(high, f->Single.Y[i] & 127);
  }
  EXPECT_EQ(low, 50);
  EXPECT_GT(high, 100);
}

TEST(StrokeFontFiles, DoubleByteSetsCoverTheirCodePages) {
  for (const kvfont::TFontSet& set : kvfont::kFontSets) {
    SCOPED_TRACE(set.file);
    auto f = BuiltFonts();
    f->KanjiFontLevel = std::string_view(set.file) == "fontJIS2" ? 1 : 0;
    ASSERT_TRUE(SelectStrokeFont(*f, set.charset));
    const std::vector<uint8_t>& file = f->Slots[f->Current].Data;
    kvfont::TCodePage cp(set.codePage);
    ASSERT_TRUE(cp.ok());
    int mapped = 0, failures = 0;
    for (int l = 128; l < 256; ++l)
      for (int t = 64; t < 256; ++t) {
        int32_t g = DoubleByteGlyphIndex(set.charset, uint8_t(l), uint8_t(t));
        if (g < 0) continue;
        TStrokeGlyph glyph = DoubleByteGlyph(file, g);
        for (uint32_t i = 0; i < glyph.Count; ++i) ASSERT_LE(glyph.Points[2 * i], 127);
        char32_t u = cp.Map(uint8_t(l), uint8_t(t));
        if (!kvfont::InSet(set, uint8_t(l), uint8_t(t), u)) {
          EXPECT_EQ(glyph.Count, 0u);
          continue;
        }
        ++mapped;
        if (kvfont::IsBlankCharacter(u)) continue;
        if (!HasDrawnPoint(glyph.Points, glyph.Count) && ++failures <= 10)
          ADD_FAILURE() << std::hex << "code " << (l << 8 | t) << " has no strokes";
      }
    EXPECT_EQ(failures, 0);
    EXPECT_GT(mapped, 3000);
  }
}

TEST(StrokeFontFiles, KanjiLevelChoosesTheFile) {
  // 0x989F is the first level-2 kanji: only in "fontJIS2".
  for (int level : {0, 1}) {
    auto f = BuiltFonts();
    f->KanjiFontLevel = level;
    ASSERT_TRUE(SelectStrokeFont(*f, kCharsetShiftJis));
    EXPECT_EQ(CurrentDoubleByteGlyph(*f, 0x98, 0x9F, kCharsetShiftJis).Count > 0, level == 1);
    EXPECT_GT(CurrentDoubleByteGlyph(*f, 0x88, 0x9F, kCharsetShiftJis).Count, 0u);
  }
}
