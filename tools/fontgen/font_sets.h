// Which codes each generated double-byte stroke font covers, shared by the
// generator and the test that checks its output. Header only; needs iconv
// (glibc).
#pragma once

#include <iconv.h>

#include <cstdint>
#include <cstring>
#include <string_view>

namespace kvfont {

struct TFontSet {
  const char* file;      // font file name
  uint8_t charset;       // character set of the labels
  const char* codePage;  // iconv name of the code page
  const char* face;      // family name in the Noto CJK collection
};

inline constexpr TFontSet kFontSets[] = {
    {"fontJIS1", 128, "CP932", "Noto Sans CJK JP"},    {"fontJIS2", 128, "CP932", "Noto Sans CJK JP"},
    {"fontHangeul", 129, "CP949", "Noto Sans CJK KR"}, {"fontGB2312", 134, "CP936", "Noto Sans CJK SC"},
    {"fontBig5", 136, "CP950", "Noto Sans CJK TC"},
};

// Converts one double-byte code to a Unicode code point; 0 when the code
// page does not map it to exactly one character.
class TCodePage {
 public:
  explicit TCodePage(const char* name) : cd_(iconv_open("UTF-32LE", name)) {}
  ~TCodePage() {
    if (ok()) iconv_close(cd_);
  }
  TCodePage(const TCodePage&) = delete;
  TCodePage& operator=(const TCodePage&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  char32_t Map(uint8_t lead, uint8_t trail) {
    char in[2] = {char(lead), char(trail)};
    unsigned char out[16];
    char* ip = in;
    char* op = reinterpret_cast<char*>(out);
    size_t il = 2, ol = sizeof out;
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    size_t r = iconv(cd_, &ip, &il, &op, &ol);
    if (r == size_t(-1) || il != 0 || sizeof out - ol != 4) return 0;
    return char32_t(out[0]) | char32_t(out[1]) << 8 | char32_t(out[2]) << 16 | char32_t(out[3]) << 24;
  }

 private:
  iconv_t cd_;
};

// User-defined (private use) characters have no standard glyph and are not
// part of any set.
inline bool IsPrivateUse(char32_t u) { return (u >= 0xE000 && u <= 0xF8FF) || u >= 0xF0000; }

// Characters that are blank by design: they keep an empty glyph.
inline bool IsBlankCharacter(char32_t u) {
  return u == 0x20 || u == 0xA0 || u == 0x3000 || u == 0x3164 || u == 0xFFA0 || (u >= 0x2000 && u <= 0x200B);
}

// Whether a mapped code belongs to the font file's set. "fontJIS1" holds
// the non-kanji rows and the level-1 kanji (Shift-JIS codes below 989F);
// "fontJIS2" adds the level-2 kanji and the extension rows of the code page.
inline bool InSet(const TFontSet& s, uint8_t lead, uint8_t trail, char32_t u) {
  if (u == 0 || IsPrivateUse(u)) return false;
  if (std::string_view(s.file) == "fontJIS1") return (lead << 8 | trail) < 0x989F;
  return true;
}

}  // namespace kvfont
