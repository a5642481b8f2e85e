// Checks the stroke font files that the build generates: each loads with
// its loader, stays within the point limits, and every code of its set has
// strokes.
#include <gtest/gtest.h>
#include <iconv.h>

#include <memory>
#include <string>
#include <vector>

#include "text/stroke_fonts.h"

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
  // Capitals stand on the base line (y = 50) and reach the top of the grid.
  TSingleByteRange h = SingleByteGlyph(*f, 'H');
  int low = 127, high = 0;
  for (int i = h.First; i < h.End; ++i) {
    low = std::min(low, f->Single.Y[i] & 127);
    high = std::max(high, f->Single.Y[i] & 127);
  }
  EXPECT_EQ(low, 50);
  EXPECT_EQ(high, 127);
}

// One double-byte code of a Windows code page as a Unicode character,
// through iconv; 0 when the code page does not make it exactly one
// character. The test's own, not the generator's, so that a wrong table
// in the generator shows here.
class TIconvCodePage {
 public:
  explicit TIconvCodePage(const char* name) : cd_(iconv_open("UTF-32LE", name)) {}
  ~TIconvCodePage() {
    if (ok()) iconv_close(cd_);
  }
  TIconvCodePage(const TIconvCodePage&) = delete;
  TIconvCodePage& operator=(const TIconvCodePage&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  char32_t Map(uint8_t lead, uint8_t trail) {
    char in[2] = {char(lead), char(trail)};
    unsigned char out[16];
    char* ip = in;
    char* op = reinterpret_cast<char*>(out);
    size_t il = 2, ol = sizeof out;
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd_, &ip, &il, &op, &ol) == size_t(-1) || il != 0 || sizeof out - ol != 4) return 0;
    return char32_t(out[0]) | char32_t(out[1]) << 8 | char32_t(out[2]) << 16 | char32_t(out[3]) << 24;
  }

 private:
  iconv_t cd_;
};

TEST(StrokeFontFiles, DoubleByteSetsCoverTheirCodePages) {
  // The Windows code page of each label character set; the Japanese set
  // has a file for the level-1 kanji (with the non-kanji rows, Shift-JIS
  // codes below 989F) and one that adds the rest of the code page.
  const struct {
    uint8_t charset;
    const char* codePage;
    int kanjiLevel;
    uint16_t below;  // codes from here on are not in the file
  } sets[] = {
      {128, "CP932", 0, 0x989F}, {128, "CP932", 1, 0xFFFF}, {129, "CP949", 0, 0xFFFF},
      {134, "CP936", 0, 0xFFFF}, {136, "CP950", 0, 0xFFFF},
  };
  // Characters that are blank by design (spaces and the Hangul fillers).
  auto blank = [](char32_t u) {
    return u == 0x20 || u == 0xA0 || u == 0x3000 || u == 0x3164 || u == 0xFFA0 ||
           (u >= 0x2000 && u <= 0x200B);
  };
  for (const auto& set : sets) {
    SCOPED_TRACE(std::string(set.codePage) + " level " + std::to_string(set.kanjiLevel));
    auto f = BuiltFonts();
    f->KanjiFontLevel = set.kanjiLevel;
    ASSERT_TRUE(SelectStrokeFont(*f, set.charset));
    const std::vector<uint8_t>& file = f->Slots[f->Current].Data;
    TIconvCodePage cp(set.codePage);
    ASSERT_TRUE(cp.ok());
    int covered = 0, failures = 0;
    for (int l = 0x81; l <= 0xFE; ++l)
      for (int t = 0x40; t <= 0xFE; ++t) {
        // Codes outside the font's table (GB2312's rows of code page 936,
        // Big5's of 950) are not drawn by it.
        const int32_t g = DoubleByteGlyphIndex(set.charset, uint8_t(l), uint8_t(t));
        if (g < 0) continue;
        const char32_t u = cp.Map(uint8_t(l), uint8_t(t));
        // User-defined (private use) characters have no standard glyph.
        const bool expected =
            u != 0 && !(u >= 0xE000 && u <= 0xF8FF) && u < 0xF0000 && (l << 8 | t) < set.below;
        const TStrokeGlyph glyph = DoubleByteGlyph(file, g);
        for (uint32_t i = 0; i < glyph.Count; ++i) ASSERT_LE(glyph.Points[2 * i], 127);
        if (!expected) {
          EXPECT_EQ(glyph.Count, 0u) << std::hex << "code " << (l << 8 | t) << " is not in the set";
          continue;
        }
        ++covered;
        if (blank(u)) continue;
        if (!HasDrawnPoint(glyph.Points, glyph.Count) && ++failures <= 10)
          ADD_FAILURE() << std::hex << "code " << (l << 8 | t) << " (U+" << uint32_t(u) << ") has no strokes";
      }
    EXPECT_EQ(failures, 0);
    EXPECT_GT(covered, 3000);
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
