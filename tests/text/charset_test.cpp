#include "text/charset.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <map>
#include <string>

#include "tests/locale_helper.h"

namespace kv {
namespace {

// Converts bytes with iconv; false when iconv rejects them.
bool Iconv(const char* to, const char* from, const std::string& in, std::string& out) {
  iconv_t cd = iconv_open(to, from);
  if (cd == iconv_t(-1)) {
    ADD_FAILURE() << "iconv cannot convert " << from << " to " << to;
    return false;
  }
  std::string src = in;
  char* ip = src.data();
  size_t il = src.size();
  char buf[64];
  char* op = buf;
  size_t ol = sizeof buf;
  const size_t r = iconv(cd, &ip, &il, &op, &ol);
  iconv_close(cd);
  if (r == size_t(-1) || il != 0) return false;
  out.assign(buf, op);
  return true;
}

std::string Pair(uint16_t code) { return {char(code >> 8), char(code & 0xFF)}; }

// The one Unicode character that a two-byte code stands for, 0 when iconv
// rejects it.
uint32_t Decode(const char* charset, uint16_t code) {
  std::string u;
  if (!Iconv("UTF-32LE", charset, Pair(code), u) || u.size() != 4) return 0;
  return uint8_t(u[0]) | uint8_t(u[1]) << 8 | uint8_t(u[2]) << 16 | uint32_t(uint8_t(u[3])) << 24;
}

TEST(Charset, JisAndShiftJisAgreeWithIconvOverEveryRow) {
  int assigned = 0;
  for (unsigned j1 = 0x21; j1 <= 0x74; ++j1) {
    for (unsigned j2 = 0x21; j2 <= 0x7E; ++j2) {
      const uint16_t jis = uint16_t(j1 << 8 | j2);
      const uint16_t sjis = JisToSjisCode(jis);
      // The arithmetic is a bijection on the whole grid, assigned or not.
      ASSERT_EQ(SjisPairToJisCode(sjis), jis) << std::hex << jis;
      ASSERT_EQ(SjisCharToJis(uint8_t(sjis >> 8), uint8_t(sjis)), jis);
      std::string euc;
      if (!Iconv("EUC-JP", "SHIFT_JIS", Pair(sjis), euc)) continue;
      ++assigned;
      ASSERT_EQ(euc.size(), 2u) << std::hex << sjis;
      EXPECT_EQ((uint8_t(euc[0]) << 8 | uint8_t(euc[1])) - 0x8080, jis) << std::hex << sjis;
      std::string back;
      ASSERT_TRUE(Iconv("SHIFT_JIS", "EUC-JP", Pair(uint16_t(jis + 0x8080)), back));
      EXPECT_EQ(back, Pair(sjis)) << std::hex << jis;
    }
  }
  EXPECT_GE(assigned, 6879);  // the characters of JIS X 0208
}

TEST(Charset, TextConversionsBetweenJisAndShiftJis) {
  std::string text = "\x24\x22\x24\x24\x0D\x0A\x25";  // JIS "あい", CR LF and a lone last byte
  JisTextToSjis(text);
  EXPECT_EQ(text, "\x82\xA0\x82\xA2\x0D\x0A\x25");
  SjisToJisText(text);
  EXPECT_EQ(text, "\x24\x22\x24\x24\x0D\x0A\x25");
  EXPECT_EQ(SjisCharToJis(0x81, 0x40), 0x2121);
  EXPECT_EQ(JisToSjisCode(0x2121), 0x8140);
}

// The full-width forms of the printable ASCII characters, as Unicode. Most
// are the Unicode full-width forms; the rest are the forms each character
// set has in their place.
uint32_t ExpectedFullWidth(uint8_t charset, uint8_t c) {
  static const std::map<uint8_t, std::map<uint8_t, uint32_t>> kOwnForms = {
      {kCharsetShiftJis, {{0x22, 0x2033}, {0x27, 0x2032}, {0x2D, 0x2212}, {0x5C, 0xFFE5}, {0x7E, 0x301C}}},
      {kCharsetHangeul, {{0x5C, 0xFFE6}, {0x7E, 0xFFE3}}},
      {kCharsetGb2312, {{0x24, 0xFFE5}, {0x7E, 0xFFE3}}},
      {kCharsetBig5,
       {{0x22, 0x201D},
        {0x27, 0x2032},
        {0x3C, 0xFE64},
        {0x3D, 0xFE66},
        {0x3E, 0xFE65},
        {0x5B, 0x3014},
        {0x5C, 0xFE68},
        {0x5D, 0x3015},
        {0x5E, 0x00AF},
        {0x60, 0x2035}}},
  };
  const auto& own = kOwnForms.at(charset);
  if (auto it = own.find(c); it != own.end()) return it->second;
  return c == 0x20 ? 0x3000 : 0xFF00 + (c - 0x20);
}

TEST(Charset, FullWidthTablesAgreeWithIconv) {
  for (unsigned c = 0x20; c <= 0x7E; ++c) {
    const uint8_t ch = uint8_t(c);
    EXPECT_EQ(Decode("EUC-JP", uint16_t(AsciiToJisCode(ch) + 0x8080)),
              ExpectedFullWidth(kCharsetShiftJis, ch))
        << "JIS " << char(c);
    EXPECT_EQ(Decode("SHIFT_JIS", JisToSjisCode(AsciiToJisCode(ch))), ExpectedFullWidth(kCharsetShiftJis, ch))
        << "Shift-JIS " << char(c);
    EXPECT_EQ(Decode("EUC-KR", FullWidthCharCode(ch, kCharsetHangeul)),
              ExpectedFullWidth(kCharsetHangeul, ch))
        << "Hangeul " << char(c);
    EXPECT_EQ(Decode("GB2312", FullWidthCharCode(ch, kCharsetGb2312)), ExpectedFullWidth(kCharsetGb2312, ch))
        << "GB2312 " << char(c);
    EXPECT_EQ(Decode("BIG5", FullWidthCharCode(ch, kCharsetBig5)), ExpectedFullWidth(kCharsetBig5, ch))
        << "Big5 " << char(c);
  }
  EXPECT_EQ(FullWidthCharCode(0x41, kCharsetHangeul), 0xA3C1);
  EXPECT_EQ(FullWidthCharCode(0x41, kCharsetBig5), 0xA2CF);
  EXPECT_EQ(FullWidthCharCode(0x30, kCharsetBig5), 0xA2AF);
  EXPECT_EQ(FullWidthCharCode(0x41, 0), 0x41);
  EXPECT_EQ(AsciiToJisCode(0x5C), 0x216F);  // the yen sign of JIS X 0208
  EXPECT_EQ(AsciiToJisCode(0x7F), 0x2121);
  EXPECT_EQ(AsciiToJisCode(0x0D), 0x0D);
}

TEST(Charset, FullWidthTexts) {
  EXPECT_EQ(ToFullWidthText("A 1\r\n", kCharsetHangeul), "\xA3\xC1\xA1\xA1\xA3\xB1\r\n");
  // A double-byte character is copied whole, even when its trail byte is ASCII.
  EXPECT_EQ(ToFullWidthText("\xB0\x41"
                            "A",
                            kCharsetBig5),
            "\xB0\x41\xA2\xCF");
  EXPECT_EQ(ToFullWidthText("A\x80", kCharsetBig5), "\xA2\xCF\x80");
  // Without full-width forms the text stays as it is.
  EXPECT_EQ(ToFullWidthText("Ab 1", 0), "Ab 1");
  EXPECT_EQ(AsciiToJisFullWidth("A-"), "\x23\x41\x21\x5D");
  EXPECT_EQ(AsciiToSjisFullWidth("A-"), "\x82\x60\x81\x7C");
}

TEST(Charset, LeadBytesAndSingleByteTests) {
  struct Case {
    uint8_t charset;
    uint8_t lo, hi;  // a lead-byte range
  } ranges[] = {{128, 129, 159}, {128, 224, 239}, {129, 161, 253}, {134, 129, 254}, {136, 129, 249}};
  for (const Case& r : ranges) {
    EXPECT_TRUE(IsDbcsLeadByte(r.charset, r.lo));
    EXPECT_TRUE(IsDbcsLeadByte(r.charset, r.hi));
    EXPECT_FALSE(IsDbcsLeadByte(r.charset, uint8_t(r.lo - 1)) && r.charset != 128 && r.lo != 224);
  }
  EXPECT_FALSE(IsDbcsLeadByte(128, 160));
  EXPECT_FALSE(IsDbcsLeadByte(128, 240));
  EXPECT_FALSE(IsDbcsLeadByte(128, 128));
  EXPECT_FALSE(IsDbcsLeadByte(129, 160));
  EXPECT_FALSE(IsDbcsLeadByte(129, 254));
  EXPECT_FALSE(IsDbcsLeadByte(134, 255));
  EXPECT_FALSE(IsDbcsLeadByte(136, 250));
  EXPECT_FALSE(IsDbcsLeadByte(0, 200));

  struct Single {
    const char* text;
    uint8_t charset;
    bool single;
  } singles[] = {
      {"", 128, false},          {"", 0, true},        {"ABC", 128, true},
      {"\xB1\xB2", 128, true},   // half-width katakana
      {"\xB1\xB2", 129, false},  // lead bytes in Hangeul
      {"A\x82\xA0", 128, false}, {"A\xFE", 136, true}, {"\xFE", 136, false},
  };
  for (const Single& s : singles)
    EXPECT_EQ(IsSingleByteOnly(s.text, s.charset), s.single) << s.text << " " << int(s.charset);

  struct FullWidth {
    std::string text;
    uint8_t charset;
    bool full;
  } fulls[] = {
      {"\x82\xA0\x82\xA2", 128, true},
      {"\x82\xA0\r\n\x82\xA2", 128, true},
      {"\x82\xA0"
       "A",
       128, true},  // a single last byte is not examined
      {"A\x82\xA0", 128, false},
      {"\x82\x3F", 128, false},  // bad trail byte
      {"\x82\x7F\x82\xA0", 128, false},
      {"\x82", 128, false},
      {"\x82\xA0", 129, false},
  };
  for (const FullWidth& f : fulls) EXPECT_EQ(IsFullWidthSjisText(f.text, f.charset), f.full);
}

TEST(Charset, PrepareJisLabelText) {
  std::string text = "$\"$$ $&\x01\r\n";
  int32_t perLine = 4;
  PrepareJisLabelText(text, perLine);
  EXPECT_EQ(text, "$\"$$!!$&\r\n");
  EXPECT_EQ(perLine, 10);
  text = "$\"";  // nothing to change: the count stays
  perLine = 1;
  PrepareJisLabelText(text, perLine);
  EXPECT_EQ(perLine, 1);
}

// Unicode (by NFKC) of the half-width katakana 0xA1..0xDF and of each with a
// voiced or semi-voiced mark where JIS X 0208 has the composed character.
constexpr uint32_t kKanaBase[63] =
    {
        0x3002, 0x300C, 0x300D, 0x3001, 0x30FB, 0x30F2, 0x30A1, 0x30A3, 0x30A5, 0x30A7, 0x30A9,
        0x30E3, 0x30E5, 0x30E7, 0x30C3, 0x30FC, 0x30A2, 0x30A4, 0x30A6, 0x30A8, 0x30AA, 0x30AB,
        0x30AD, 0x30AF, 0x30B1, 0x30B3, 0x30B5, 0x30B7, 0x30B9, 0x30BB, 0x30BD, 0x30BF, 0x30C1,
        0x30C4, 0x30C6, 0x30C8, 0x30CA, 0x30CB, 0x30CC, 0x30CD, 0x30CE, 0x30CF, 0x30D2, 0x30D5,
        0x30D8, 0x30DB, 0x30DE, 0x30DF, 0x30E0, 0x30E1, 0x30E2, 0x30E4, 0x30E6, 0x30E8, 0x30E9,
        0x30EA, 0x30EB, 0x30EC, 0x30ED, 0x30EF, 0x30F3, 0x309B, 0x309C,  // the marks alone: the spacing forms
                                                                         // of JIS X 0208
};

TEST(Charset, HalfWidthKanaAgreeWithIconv) {
  for (unsigned b = 0xA1; b <= 0xDF; ++b) {
    const std::string one(1, char(b));
    size_t pos = 0;
    const uint16_t jis = HalfKanaToJis(one, pos);
    EXPECT_EQ(pos, 1u);
    EXPECT_EQ(Decode("EUC-JP", uint16_t(jis + 0x8080)), kKanaBase[b - 0xA1]) << std::hex << b;
    // Voiced and semi-voiced marks are taken exactly where a composed
    // character exists.
    for (const uint8_t mark : {uint8_t(0xDE), uint8_t(0xDF)}) {
      const std::string two{char(b), char(mark)};
      pos = 0;
      const uint16_t code = HalfKanaToJis(two, pos);
      const uint32_t composed = Decode("EUC-JP", uint16_t(code + 0x8080));
      if (pos == 2) {
        EXPECT_NE(composed, kKanaBase[b - 0xA1]) << std::hex << b << " " << int(mark);
      } else {
        EXPECT_EQ(composed, kKanaBase[b - 0xA1]) << std::hex << b << " " << int(mark);
      }
    }
  }
  std::string ga = "\xB6\xDE";
  size_t pos = 0;
  EXPECT_EQ(HalfKanaToJis(ga, pos), 0x252C);  // GA, both bytes used
  EXPECT_EQ(pos, 2u);
  pos = 0;
  EXPECT_EQ(HalfKanaToJis("\xB3\xDE", pos), 0x2574);  // VU
  pos = 0;
  EXPECT_EQ(HalfKanaToJis("\xCA\xDF", pos), 0x2551);  // PA
  pos = 0;
  EXPECT_EQ(HalfKanaToJis("\xB1\xDE", pos), 0x2522);  // A takes no mark
  EXPECT_EQ(pos, 1u);
}

TEST(Charset, ShiftJisToFullWidthJis) {
  // "A", half-width KA with its mark, CR LF, a tab, DEL, a double-byte A
  // and a lone lead byte at the end.
  const std::string in = "A\xB6\xDE\r\n\t\x7F\x82\x60\x82";
  EXPECT_EQ(SjisToJisFullWidth(in), "\x23\x41\x25\x2C\r\n\t\x7F\x23\x41\x82");
}

TEST(Charset, FontDbcsCharsetFromLanguageCoverage) {
  struct Case {
    const char* face;
    uint8_t charset;
  } cases[] = {
      {"IPAGothic", 128},         // fonts-ipafont-gothic: Japanese
      {"UnBatang", 129},          // fonts-unfonts-core: Korean
      {"AR PL SungtiL GB", 134},  // fonts-arphic-gbsn00lp: simplified Chinese
      {"AR PL UMing TW", 136},    // fonts-arphic-uming: simplified and traditional
      {"DejaVu Sans", 1},         // no double-byte language
      {"No Such Font Face", 1},  {"", 1},
  };
  test::UnderEachLocale([&] {
    for (const Case& c : cases) EXPECT_EQ(FontDbcsCharset(c.face), c.charset) << c.face;
  });
}

}  // namespace
}  // namespace kv
