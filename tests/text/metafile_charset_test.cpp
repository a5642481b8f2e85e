// The character-set helpers of metafile text: lead bytes against the label
// reader's, code-page conversion against Python's codecs, full-width
// Shift-JIS against the table as given and against NFKC, and the face
// cache.
#include "text/metafile_charset.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/process.h"
#include "tests/test_support.h"
#include "text/charset.h"
#include "text/font_metrics.h"
#include "text/text_fonts.h"

namespace kv {
namespace {

using namespace metafile;

std::string Script() { return std::string(KORVANE_SOURCE_DIR) + "/tests/text/charset_tables.py"; }

// Runs the reference script and reads its lines.
std::vector<std::string> ReferenceLines(const char* table) {
  const std::string out = testing::TempDir() + "/charset_" + table + "." + std::to_string(getpid()) + ".txt";
  EXPECT_EQ(RunProgramAndWait({"/usr/bin/python3", Script(), table, out}), 0);
  std::ifstream in(out);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::remove(out.c_str());
  return lines;
}

std::string Hex(std::string_view s) {
  static const char* digits = "0123456789abcdef";
  std::string h;
  for (const char c : s) {
    h += digits[uint8_t(c) >> 4];
    h += digits[uint8_t(c) & 15];
  }
  return h;
}

// Shift-JIS read by the JIS X 0208 standard mapping (code page 932 reads a
// few symbols, such as 0x2141 and 0x215D, as other characters).
std::string FromSjis(std::string_view s) {
  std::string utf8;
  EXPECT_TRUE(ConvertTextEncoding("SHIFT_JIS", "UTF-8", s, utf8)) << Hex(s);
  return utf8;
}

TEST(MetafileCharset, LeadBytesDifferFromTheLabelReadersWhereTheyShould) {
  // Each range as this helper has it, and whether the label reader's
  // kv::IsDbcsLeadByte agrees on it.
  struct Range {
    uint8_t charset, lo, hi;
    bool labelReaderToo;
  };
  const Range leads[] = {
      {128, 0x81, 0x9F, true}, {128, 0xE0, 0xEF, true}, {129, 0x81, 0xA0, false}, {129, 0xA1, 0xFD, true},
      {134, 0x81, 0xFE, true}, {136, 0xA1, 0xC6, true}, {136, 0xC9, 0xF9, true},
  };
  for (const uint8_t charset : {0, 1, 77, 128, 129, 134, 136, 204}) {
    for (int b = 0; b < 256; ++b) {
      bool lead = false, reader = false;
      for (const Range& r : leads) {
        if (r.charset == charset && b >= r.lo && b <= r.hi) {
          lead = true;
          reader = r.labelReaderToo;
        }
      }
      EXPECT_EQ(metafile::IsDbcsLeadByte(charset, uint8_t(b)), lead) << int(charset) << " " << b;
      if (lead) {
        EXPECT_EQ(kv::IsDbcsLeadByte(charset, uint8_t(b)), reader) << int(charset) << " " << b;
      }
    }
  }
  // Big5's 0x81..0xA0 and 0xC7, 0xC8, 0xFA..0xFE: leads for the label
  // reader only.
  for (const uint8_t b : {0x81, 0xA0, 0xC7, 0xC8, 0xF9 + 1}) {
    EXPECT_FALSE(metafile::IsDbcsLeadByte(136, b)) << int(b);
    EXPECT_EQ(kv::IsDbcsLeadByte(136, b), b != 0xFA) << int(b);
  }
}

TEST(MetafileCharset, CodePagesOfTheCharacterSets) {
  const std::map<int, uint32_t> pages = {{0, 1252},   {204, 1251}, {238, 1250}, {161, 1253},
                                         {162, 1254}, {186, 1257}, {177, 1255}, {178, 1256},
                                         {128, 932},  {129, 949},  {134, 936},  {136, 950}};
  for (int cs = 0; cs < 256; ++cs) {
    const auto found = pages.find(cs);
    EXPECT_EQ(CharsetToCodePage(uint8_t(cs)), found == pages.end() ? 0u : found->second) << cs;
  }
}

TEST(MetafileCharset, SingleByteTestsAndByteCounts) {
  struct Case {
    uint8_t charset;
    std::string text;
    std::size_t length;
    bool single;
    std::size_t chars, bytes;
  };
  const Case cases[] = {
      {128, "AB\x82\xA0", 2, true, 3, 4},   // only the first two bytes are looked at
      {128, "AB\x82\xA0", 4, false, 2, 2},  // a lead byte within them
      {128, "\xB6\xDE", 2, true, 2, 2},     // half-width katakana are single bytes
      {136, "\xA4\xA4", 9, false, 1, 2},    // the length may pass the text
      {136, "\xC7\xC8", 2, true, 2, 2},     // not lead bytes in these ranges
      {129, "\x81\x41Z", 3, false, 5, 3},   // never more than the text holds
      {0, "\x82\xA0", 2, true, 1, 1},      {134, "\x82", 1, false, 1, 1},  // a lead byte without its trail
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsSingleByteText(c.charset, c.text, c.length), c.single) << Hex(c.text) << " " << c.length;
    EXPECT_EQ(DbcsByteCount(c.charset, c.text, c.chars), c.bytes) << Hex(c.text) << " " << c.chars;
  }
}

// What the code page's iconv table reads bytes as (empty when it cannot).
std::u16string Decoded(uint32_t codePage, const std::string& bytes) {
  std::string utf8;
  if (!ConvertTextEncoding(("CP" + std::to_string(codePage)).c_str(), "UTF-8", bytes, utf8)) return {};
  return Utf8ToUtf16(utf8);
}

TEST(MetafileCharset, WideTextConvertsAsPythonsCodecs) {
  const std::vector<std::string> lines = ReferenceLines("codepages");
  ASSERT_GT(lines.size(), 12u * 60000u);
  auto unhex = [](const std::string& h) {
    std::string s;
    for (std::size_t i = 0; i + 1 < h.size(); i += 2) s += char(std::stoi(h.substr(i, 2), nullptr, 16));
    return s;
  };
  // The characters on which the two disagree, by kind:
  // - twice in the code page (code page 932's NEC and IBM rows): both
  //   write the character, in rows that read back the same;
  // - one-way: Python writes a look-alike (932's "¢" as "￠") that reads
  //   back as another character; we write "?", as for the platform's
  //   best-fit mappings, which are not reproduced;
  // - the tables differ: a code Python writes that iconv does not read
  //   (950's ETen rows, 932's single bytes 0x80 and 0xA0), or a code iconv
  //   writes that Python lacks (950's user-defined rows, 936's euro sign,
  //   1255's composed presentation forms).
  struct Kinds {
    int twice = 0, oneWay = 0, tables = 0;
  };
  std::map<uint32_t, Kinds> kinds;
  uint32_t codePage = 0;
  for (const std::string& line : lines) {
    if (line.starts_with("cp")) {
      codePage = uint32_t(std::stoul(line.substr(2)));
      continue;
    }
    const std::size_t blank = line.find(' ');
    const std::u16string c(1, char16_t(std::stoul(line.substr(0, blank), nullptr, 16)));
    const std::string want = unhex(line.substr(blank + 1));
    const std::string got = WideToCodePage(codePage, c);
    if (got == want) continue;
    Kinds& k = kinds[codePage];
    const std::u16string theirs = Decoded(codePage, want);
    if (got != "?" && Decoded(codePage, got) == c && theirs == c) {
      ++k.twice;
    } else if (got == "?" && !theirs.empty() && theirs != c) {
      ++k.oneWay;
    } else if ((got == "?" && theirs.empty()) || want == "?") {
      ++k.tables;
    } else {
      ADD_FAILURE() << "cp" << codePage << " U+" << std::hex << int(c[0]) << ": " << Hex(got) << " not "
                    << Hex(want);
    }
  }
  // Counts of Debian 12's glibc and Python 3.11.
  const std::map<uint32_t, std::tuple<int, int, int>> expected = {
      {932, {373, 6, 5}}, {936, {0, 0, 1}}, {950, {0, 258, 409}}, {1255, {0, 0, 34}}};
  for (const auto& [cp, k] : kinds) {
    const auto found = expected.find(cp);
    const auto want = found == expected.end() ? std::tuple{0, 0, 0} : found->second;
    EXPECT_EQ(std::tuple(k.twice, k.oneWay, k.tables), want) << "cp" << cp;
  }
}

TEST(MetafileCharset, WideTextEndsAtItsFirstZeroAndMarksWhatIsLacking) {
  struct Case {
    uint32_t codePage;
    std::u16string text;
    std::string bytes;
  };
  const Case cases[] = {
      {1252, u"A\u00E9\u20AC", "A\xE9\x80"},
      {0, u"A\u00E9", "A\xE9"},  // the platform's ANSI page reads as 1252
      {77, u"\u00E9", "\xE9"},   // so does a page we do not know
      {1252, std::u16string(u"AB\0CD", 5), "AB"},
      {1252, u"\u3042\u00E9\u3044", "?\xE9?"},  // one "?" per character lacking
      {932, u"\U0001F600x", "?x"},              // a surrogate pair is one character
      {932,
       u"a\xD800"
       u"b",
       "a?b"},  // a lone surrogate
      {932, u"\u3042\uFF76", "\x82\xA0\xB6"},
      {950, u"\u4E2D", "\xA4\xA4"},
      {1251, u"\u0416", "\xC6"},
      {1252, u"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Hex(WideToCodePage(c.codePage, c.text)), Hex(c.bytes)) << c.codePage;
}

TEST(MetafileCharset, FullWidthAsciiIsTheTableAsGiven) {
  // The full-width character of every printable ASCII byte; letters and
  // digits are the full-width forms U+FF10 ... U+FF5A.
  const std::map<char, const char*> table = {
      {' ', "　"}, {'!', "！"}, {'"', "″"},  {'#', "＃"},  {'$', "＄"}, {'%', "％"}, {'&', "＆"},
      {'\'', "′"}, {'(', "（"}, {')', "）"}, {'*', "＊"},  {'+', "＋"}, {',', "，"}, {'-', "−"},
      {'.', "．"}, {'/', "／"}, {':', "："}, {';', "；"},  {'<', "＜"}, {'=', "＝"}, {'>', "＞"},
      {'?', "？"}, {'@', "＠"}, {'[', "［"}, {'\\', "￥"}, {']', "］"}, {'^', "＾"}, {'_', "＿"},
      {'`', "｀"}, {'{', "｛"}, {'|', "｜"}, {'}', "｝"},  {'~', "〜"},
  };
  for (int c = 32; c <= 126; ++c) {
    const std::string sjis = ToFullWidthSjis(std::string(1, char(c)));
    ASSERT_EQ(sjis.size(), 2u) << c;
    std::string want;
    if (const auto found = table.find(char(c)); found != table.end()) {
      want = found->second;
    } else {
      const char32_t u = 0xFF00 + char32_t(c - 0x20);  // full-width forms
      want = {char(0xEF), char(0xBC + ((u >> 6) & 0x3F) - 0x3C), char(0x80 | (u & 0x3F))};
    }
    EXPECT_EQ(FromSjis(sjis), want) << char(c);
  }
}

TEST(MetafileCharset, HalfWidthKanaBecomeTheirNfkcForms) {
  const std::vector<std::string> lines = ReferenceLines("kana");
  ASSERT_EQ(lines.size(), 63u * 3u);
  auto unhex = [](const std::string& h) {
    std::string s;
    for (std::size_t i = 0; i + 1 < h.size(); i += 2) s += char(std::stoi(h.substr(i, 2), nullptr, 16));
    return s;
  };
  std::map<std::string, std::string> nfkc;
  for (const std::string& line : lines) {
    const std::size_t blank = line.find(' ');
    nfkc[unhex(line.substr(0, blank))] = unhex(line.substr(blank + 1));
  }
  // NFKC makes the lone marks combining; the conversion writes the
  // spacing marks ゛ and ゜, and merges a mark only into ｶ...ﾄ, ﾊ...ﾎ and ｳ.
  auto expected = [&](uint8_t b, uint8_t mark) {
    const std::string single(1, char(b));
    if (mark == 0) return b == 0xDE ? std::string("゛") : b == 0xDF ? std::string("゜") : nfkc[single];
    const bool voiced = (b >= 0xB6 && b <= 0xC4) || (b >= 0xCA && b <= 0xCE) || b == 0xB3;
    const bool semi = b >= 0xCA && b <= 0xCE;
    if ((mark == 0xDE && voiced) || (mark == 0xDF && semi)) return nfkc[single + char(mark)];
    const std::string first = b == 0xDE ? "゛" : b == 0xDF ? "゜" : nfkc[single];
    return first + (mark == 0xDE ? "゛" : "゜");
  };
  for (int b = 0xA1; b <= 0xDF; ++b) {
    for (const uint8_t mark : {0, 0xDE, 0xDF}) {
      std::string text(1, char(b));
      if (mark) text += char(mark);
      const std::string sjis = ToFullWidthSjis(text);
      EXPECT_EQ(FromSjis(sjis), expected(uint8_t(b), mark)) << Hex(text);
    }
  }
  // Double-byte characters are copied, and so is any other byte with the
  // byte after it.
  EXPECT_EQ(ToFullWidthSjis("\x82\xA0"
                            "A"),
            "\x82\xA0\x82\x60");
  EXPECT_EQ(ToFullWidthSjis("\r\nA"), "\r\n\x82\x60");
  EXPECT_EQ(ToFullWidthSjis("\x82"), "\x82");
}

// Lists fixed sets per face and counts the listings.
class TListingFonts final : public TFontMetricsProvider {
 public:
  bool Measure(std::string_view, uint8_t, TFontMeasure&) override { return false; }
  void FaceCharsets(std::u16string_view face, std::vector<uint8_t>& out) override {
    ++listings;
    out.clear();
    if (face == u"All") out = {129, 136, 134, 128, 0, 77};
    if (face == u"Chinese") out = {136, 134, 0};
    if (face == u"Big5") out = {136, 129};
    if (face == u"Korean") out = {129};
    if (face == u"Mac") out = {77, 0};
  }
  int listings = 0;
};

TEST(MetafileCharset, TheFaceCacheAnswersInTheOrderOfTheSets) {
  TListingFonts fonts;
  TFaceCharsetCache cache;
  const std::pair<std::u16string, uint8_t> faces[] = {{u"All", 128},    {u"Chinese", 134}, {u"Big5", 136},
                                                      {u"Korean", 129}, {u"Mac", 0},       {u"Missing", 0}};
  for (const auto& [face, cs] : faces) EXPECT_EQ(cache.DbcsCharsetOfFace(face, fonts), cs) << int(cs);
  EXPECT_EQ(fonts.listings, 6);
  // The first five are remembered; the sixth is listed each time.
  for (const auto& [face, cs] : faces) EXPECT_EQ(cache.DbcsCharsetOfFace(face, fonts), cs);
  EXPECT_EQ(fonts.listings, 7);
}

TEST(MetafileCharset, InstalledFacesListTheirDoubleByteSets) {
  TSystemFontMetrics fonts;
  TFaceCharsetCache cache;
  EXPECT_EQ(cache.DbcsCharsetOfFace(u"ＭＳ ゴシック", fonts), 128);
  EXPECT_EQ(cache.DbcsCharsetOfFace(u"@ＭＳ ゴシック", fonts), 128);
  EXPECT_EQ(cache.DbcsCharsetOfFace(u"Times New Roman", fonts), 0);
  EXPECT_EQ(cache.DbcsCharsetOfFace(u"No Such Face Here", fonts), 0);
}

TEST(MetafileCharset, Utf16AndUtf8RoundTrip) {
  const std::u16string s = u"A\u00E9\u3042\U0001F600";
  EXPECT_EQ(Utf16ToUtf8(s), "A\xC3\xA9\xE3\x81\x82\xF0\x9F\x98\x80");
  EXPECT_EQ(Utf8ToUtf16(Utf16ToUtf8(s)), s);
  EXPECT_EQ(Utf16ToUtf8(u"\xDC00"), "\xEF\xBF\xBD");
  EXPECT_EQ(Utf8ToUtf16("\xC3"), u"\uFFFD");
}

}  // namespace
}  // namespace kv
