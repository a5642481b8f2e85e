#include "text/stroke_fonts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace kv;

namespace {

// A temporary folder for synthetic font files, removed at the end.
class TempFolder {
 public:
  TempFolder() {
    std::string tmpl = (fs::temp_directory_path() / "kv_fonts_XXXXXX").string();
    path_ = mkdtemp(tmpl.data());
  }
  ~TempFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }
  void Write(const std::string& name, const std::vector<uint8_t>& data) const {
    std::ofstream o(fs::path(path_) / name, std::ios::binary);
    o.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
  }

 private:
  std::string path_;
};

// A "font0" where code c has counts[c - 32] points, all lines to (c, 60).
std::vector<uint8_t> MakeFont0(const std::vector<int>& counts) {
  std::vector<uint8_t> out;
  for (int c = 32; c <= 255; ++c) {
    int n = counts[c - 32];
    out.push_back(uint8_t(n));
    out.push_back(uint8_t(c % 77));
    for (int i = 0; i < n; ++i) {
      out.push_back(uint8_t(c));
      out.push_back(uint8_t(i == 0 ? 60 | 128 : 60));
    }
  }
  return out;
}

// Counts summing to total, spread over the 224 codes (at most 255 each).
std::vector<int> SpreadCounts(int total) {
  std::vector<int> counts(224, total / 224);
  for (int i = 0; i < total % 224; ++i) ++counts[i];
  return counts;
}

// A double-byte font file: int32 table of glyphs.size() + 1 entries, then
// the points of every glyph.
std::vector<uint8_t> MakeDoubleByteFont(const std::vector<std::vector<uint8_t>>& glyphs) {
  std::vector<uint32_t> table;
  uint32_t index = uint32_t(glyphs.size() + 1) * 2;  // points start after the table
  for (const auto& g : glyphs) {
    table.push_back(index);
    index += uint32_t(g.size() / 2);
  }
  table.push_back(index);
  std::vector<uint8_t> out;
  for (uint32_t v : table)
    for (int k = 0; k < 4; ++k) out.push_back(uint8_t(v >> (8 * k)));
  for (const auto& g : glyphs) out.insert(out.end(), g.begin(), g.end());
  return out;
}

void PutLe32(std::vector<uint8_t>& f, std::size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) f[at + k] = uint8_t(v >> (8 * k));
}

}  // namespace

TEST(StrokeFont0, PointBudgetOfTenThousand) {
  TempFolder dir;
  auto fonts = std::make_unique<TStrokeFonts>();
  fonts->Folder = dir.path();

  dir.Write("font0", MakeFont0(SpreadCounts(10000)));
  EXPECT_EQ(LoadStrokeFont(*fonts), kStrokeFontOk);
  EXPECT_EQ(fonts->Single.Start[224], 10001);
  TSingleByteRange last = SingleByteGlyph(*fonts, 255);
  EXPECT_EQ(last.End, 10000);
  EXPECT_EQ(last.End - last.First, SpreadCounts(10000)[223]);
  EXPECT_EQ(fonts->Single.X[last.First], 255);
  EXPECT_EQ(fonts->Single.Y[last.First], 60 | 128);
  EXPECT_EQ(SingleByteGlyph(*fonts, 'A').Advance, 'A' % 77);

  dir.Write("font0", MakeFont0(SpreadCounts(10001)));
  EXPECT_EQ(LoadStrokeFont(*fonts), kStrokeFontTooManyPoints);
  EXPECT_FALSE(fonts->SingleLoaded);
}

TEST(StrokeFont0, MissingOrTruncatedFile) {
  TempFolder dir;
  auto fonts = std::make_unique<TStrokeFonts>();
  fonts->Folder = dir.path();
  EXPECT_EQ(LoadStrokeFont(*fonts), kStrokeFontOpenError);

  std::vector<uint8_t> full = MakeFont0(std::vector<int>(224, 3));
  // Cut inside every part of a character: count, advance, points.
  for (std::size_t cut : {std::size_t(0), std::size_t(1), std::size_t(9), full.size() - 1}) {
    dir.Write("font0", std::vector<uint8_t>(full.begin(), full.begin() + cut));
    EXPECT_EQ(LoadStrokeFont(*fonts), kStrokeFontReadError) << cut;
    EXPECT_LE(fonts->Single.Start[224], 1 + 224 * 3);
    for (int i = 0; i < 224; ++i) EXPECT_LE(fonts->Single.Start[i], fonts->Single.Start[i + 1]);
  }
}

TEST(StrokeFontGlyphIndex, FormulasOfEachCharacterSet) {
  struct TCase {
    uint8_t cs, lead, trail;
    int32_t glyph;
  };
  const TCase cases[] = {
      {128, 129, 64, 0},      {128, 224, 64, 5859}, {128, 159, 252, 5858}, {128, 252, 252, 11339},
      {128, 160, 64, -1},     {128, 129, 63, -1},   {128, 129, 253, -1},   {129, 129, 65, 0},
      {129, 253, 254, 23749}, {129, 254, 65, -1},   {129, 129, 64, -1},    {134, 161, 161, 0},
      {134, 254, 254, 8835},  {134, 160, 200, -1},  {136, 161, 64, 0},     {136, 161, 161, 63},
      {136, 198, 254, 5965},  {136, 199, 64, -1},   {136, 200, 161, -1},   {136, 201, 64, 5966},
      {136, 249, 254, 13658}, {136, 161, 127, -1},  {136, 161, 160, -1},   {0, 161, 161, -1},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(DoubleByteGlyphIndex(c.cs, c.lead, c.trail), c.glyph)
        << int(c.cs) << " " << int(c.lead) << " " << int(c.trail);

  // Every valid pair of a set has its own glyph number.
  for (uint8_t cs : {kCharsetShiftJis, kCharsetHangeul, kCharsetGb2312, kCharsetBig5}) {
    std::set<int32_t> seen;
    int valid = 0;
    for (int l = 0; l < 256; ++l)
      for (int t = 0; t < 256; ++t) {
        int32_t g = DoubleByteGlyphIndex(cs, uint8_t(l), uint8_t(t));
        if (g < 0) continue;
        ++valid;
        seen.insert(g);
      }
    EXPECT_EQ(int(seen.size()), valid) << int(cs);
    EXPECT_EQ(*seen.begin(), 0) << int(cs);
  }
}

TEST(StrokeFontDoubleByte, SelectLoadsPerSetAndLevel) {
  TempFolder dir;
  auto fonts = std::make_unique<TStrokeFonts>();
  fonts->Folder = dir.path();
  const std::vector<uint8_t> a = {10, 20 | 128, 30, 40};
  dir.Write("fontJIS2", MakeDoubleByteFont({a, {}, {5, 6 | 128}}));

  EXPECT_FALSE(SelectStrokeFont(*fonts, kCharsetShiftJis));  // no fontJIS1
  EXPECT_EQ(fonts->Current, -1);
  fonts->KanjiFontLevel = 1;
  ASSERT_TRUE(SelectStrokeFont(*fonts, kCharsetShiftJis));
  TStrokeGlyph g = CurrentDoubleByteGlyph(*fonts, 129, 64, kCharsetShiftJis);
  ASSERT_EQ(g.Count, 2u);
  EXPECT_EQ(g.Points[0], 10);
  EXPECT_EQ(g.Points[3], 40);
  EXPECT_EQ(CurrentDoubleByteGlyph(*fonts, 129, 65, kCharsetShiftJis).Count, 0u);
  EXPECT_EQ(CurrentDoubleByteGlyph(*fonts, 129, 66, kCharsetShiftJis).Count, 1u);
  EXPECT_EQ(CurrentDoubleByteGlyph(*fonts, 129, 67, kCharsetShiftJis).Count, 0u);  // past table

  // Other character sets leave the selection alone; a missing file fails.
  EXPECT_TRUE(SelectStrokeFont(*fonts, 0));
  EXPECT_EQ(fonts->Current, 0);
  EXPECT_FALSE(SelectStrokeFont(*fonts, kCharsetBig5));
  EXPECT_EQ(fonts->Current, 0);

  FreeStrokeFonts(*fonts);
  EXPECT_EQ(fonts->Current, -1);
  EXPECT_FALSE(fonts->Slots[0].Loaded);
  fonts->KanjiFontLevel = 0;
  EXPECT_FALSE(SelectStrokeFont(*fonts, kCharsetShiftJis));
}

TEST(StrokeFontDoubleByte, HostileTablesAreSkipped) {
  const std::vector<uint8_t> good = MakeDoubleByteFont({{1, 2, 3, 4}, {5, 6}});
  // Table: T[0]=6, T[1]=8, T[2]=9; points at bytes 12..17.
  struct TCase {
    const char* what;
    std::size_t at;
    uint32_t value;
    int32_t glyph;
  };
  const TCase cases[] = {
      {"backwards", 4, 5, 0},
      {"end past file", 8, 1000, 1},
      {"end overflows 32-bit doubling", 8, 0xFFFFFFFFu, 1},
      {"table claims more entries than the file", 0, 0x7FFFFFFFu, 5},
      {"first entry far out", 0, 0xFFFFFFF0u, 0},
  };
  for (const TCase& c : cases) {
    std::vector<uint8_t> f = good;
    PutLe32(f, c.at, c.value);
    EXPECT_EQ(DoubleByteGlyph(f, c.glyph).Count, 0u) << c.what;
  }
  // A glyph number beyond the table has no points even when the bytes that
  // follow the table would read as entries.
  EXPECT_EQ(DoubleByteGlyph(good, 2).Count, 0u);
  EXPECT_EQ(DoubleByteGlyph(good, -1).Count, 0u);

  // Every truncation of the file reads only inside it (checked by ASan).
  for (std::size_t n = 0; n <= good.size(); ++n) {
    std::vector<uint8_t> cut(good.begin(), good.begin() + n);
    for (int32_t gl = 0; gl < 4; ++gl) {
      TStrokeGlyph g = DoubleByteGlyph(cut, gl);
      if (g.Count == 0) continue;
      EXPECT_LE(std::size_t(g.Points - cut.data()) + g.Count * 2, cut.size());
    }
  }
  EXPECT_EQ(DoubleByteGlyph(good, 0).Count, 2u);
  EXPECT_EQ(DoubleByteGlyph(std::vector<uint8_t>(good.begin(), good.end() - 1), 1).Count, 0u);
}

TEST(StrokeFontDownload, StrokesBlanksAndRebuilds) {
  auto fonts = std::make_unique<TStrokeFonts>();
  EXPECT_EQ(DownloadGlyph(*fonts, 'A').End, 0);

  ASSERT_EQ(DefineDownloadCharacter(*fonts, 'A', "0,0,10,10,-128,20,0,20,10"), 0);
  ASSERT_TRUE(fonts->DownloadExists);
  TDownloadRange r = DownloadGlyph(*fonts, 'A');
  ASSERT_EQ(r.End - r.First, 4);
  const TDownloadFont& dl = fonts->Download;
  const uint16_t expected[4] = {256 + 128, 10 + 128, 256 + 128, 10 + 128};
  const uint8_t expectedX[4] = {128, 138, 148, 148};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(dl.Item[r.First + i], expected[i]) << i;
    EXPECT_EQ(dl.X[r.First + i], expectedX[i]) << i;
  }

  // A code defined before and after keeps its points when 'A' changes.
  ASSERT_EQ(DefineDownloadCharacter(*fonts, '!', "1,1,2,2"), 0);
  ASSERT_EQ(DefineDownloadCharacter(*fonts, 'z', "-5,200,7,-300"), 0);  // clamped
  ASSERT_EQ(DefineDownloadCharacter(*fonts, 'A', "3,3,4,4,5,5"), 0);
  EXPECT_EQ(fonts->Download.Start[224], 1 + 2 + 3 + 2);
  r = DownloadGlyph(*fonts, 'z');
  ASSERT_EQ(r.End - r.First, 2);
  EXPECT_EQ(dl.X[r.First], 123);
  EXPECT_EQ(dl.Item[r.First], 256 + 255);
  EXPECT_EQ(dl.Item[r.First + 1], 0);
  r = DownloadGlyph(*fonts, '!');
  EXPECT_EQ(dl.X[r.First + 1], 130);

  // A code only: same point count, every point a move to (-128, -128).
  ASSERT_EQ(DefineDownloadCharacter(*fonts, 'A', ""), 0);
  r = DownloadGlyph(*fonts, 'A');
  ASSERT_EQ(r.End - r.First, 3);
  for (int i = r.First; i < r.End; ++i) {
    EXPECT_EQ(dl.X[i], 0);
    EXPECT_EQ(dl.Item[i], 256);
  }

  // A value that is not a number ends the definition with the error flag.
  EXPECT_EQ(DefineDownloadCharacter(*fonts, 'B', "1,2,x,4"), 1);
  EXPECT_EQ(DownloadGlyph(*fonts, 'B').End - DownloadGlyph(*fonts, 'B').First, 1);

  // Nothing readable: the error flag and no change.
  EXPECT_EQ(DefineDownloadCharacter(*fonts, '!', "x"), 1);
  EXPECT_EQ(DownloadGlyph(*fonts, '!').End - DownloadGlyph(*fonts, '!').First, 2);

  // Code 0 empties every character; the font still exists.
  EXPECT_EQ(DefineDownloadCharacter(*fonts, 0, ""), 0);
  EXPECT_TRUE(fonts->DownloadExists);
  EXPECT_EQ(fonts->Download.Start[224], 1);
}

TEST(StrokeFontDownload, TenThousandPointBudget) {
  auto fonts = std::make_unique<TStrokeFonts>();
  auto pairs = [](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "1,2,";
    s.pop_back();
    return s;
  };
  // 40 codes of 250 points: exactly 10000.
  for (int c = 0; c < 40; ++c)
    ASSERT_EQ(DefineDownloadCharacter(*fonts, uint8_t(33 + c), pairs(250)), 0) << c;
  EXPECT_EQ(fonts->Download.Start[224], 10001);
  // Replacing a character by one of the same size still fits.
  EXPECT_EQ(DefineDownloadCharacter(*fonts, 33, pairs(250)), 0);
  // One more point discards the download font.
  EXPECT_EQ(DefineDownloadCharacter(*fonts, 200, pairs(1)), 2);
  EXPECT_FALSE(fonts->DownloadExists);
  EXPECT_EQ(DownloadGlyph(*fonts, 33).End, 0);
  // The next definition starts a new font.
  EXPECT_EQ(DefineDownloadCharacter(*fonts, 65, pairs(3)), 0);
  EXPECT_EQ(fonts->Download.Start[224], 4);
}
