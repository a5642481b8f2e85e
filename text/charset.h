// Character set and full-width text helpers. Texts are bytes in their own
// double-byte character set: Shift-JIS (font character set 128), Hangeul
// (129), GB2312 (134) or Big5 (136); 0 and 1 are single-byte sets. A
// double-byte code is a 16-bit value with the first byte in the high half.
// Everything here is a pure function over bytes except FontDbcsCharset and
// FontCharsets, which ask fontconfig.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

constexpr uint8_t kCharsetShiftJis = 128;
constexpr uint8_t kCharsetHangeul = 129;
constexpr uint8_t kCharsetGb2312 = 134;
constexpr uint8_t kCharsetBig5 = 136;

// Whether a font character set is one of the four double-byte sets.
inline bool IsDoubleByteCharset(uint8_t charset) {
  return charset == kCharsetShiftJis || charset == kCharsetHangeul || charset == kCharsetGb2312 ||
         charset == kCharsetBig5;
}

// The double-byte character set of an installed font face: the last of 128,
// 129, 134 and 136 whose language (ja, ko, zh-cn, zh-tw) a font of that
// face covers; 1 when none does or the face is not installed.
uint8_t FontDbcsCharset(std::string_view faceName);

// One character set a font face offers: its number and the script name the
// font choosers show ("Western", "Japanese", "CHINESE_BIG5", ...).
struct TFontCharset {
  uint8_t Charset;
  std::string Name;
};
// The character sets of an installed face, from the languages its fonts
// cover (en 0, ja 128, ko 129, zh-cn 134, zh-tw 136, and one language for
// each other script: el, tr, vi, he, ar, lt, ru, th, cs), each once, sorted
// by name ignoring case. Empty when the face is not installed.
std::vector<TFontCharset> FontCharsets(std::string_view faceName);

// Whether b starts a two-byte character in the character set.
bool IsDbcsLeadByte(uint8_t charset, uint8_t b);
// Shift-JIS half-width katakana (161..223).
inline bool IsHalfWidthKana(uint8_t b) { return b >= 161 && b <= 223; }

// Full-width code of a printable ASCII character in charsets 129, 134 and
// 136; any other charset gives the character itself.
uint16_t FullWidthCharCode(uint8_t c, uint8_t charset);
// Printable ASCII becomes full-width; CR, LF and other bytes are copied, a
// lead byte (above 128) together with the byte after it. In a charset
// without full-width forms the printable bytes are copied unchanged.
std::string ToFullWidthText(std::string_view text, uint8_t charset);
// True for charsets 0 and 1; otherwise true when the text has no lead byte
// of the charset and at least one single-byte character (ASCII, or for
// Shift-JIS a half-width katakana). An empty text gives false.
bool IsSingleByteOnly(std::string_view text, uint8_t charset);
// Whether a Shift-JIS text (charset 128, at least 2 bytes) consists of
// double-byte characters and CR/LF only; a single last byte is not looked
// at.
bool IsFullWidthSjisText(std::string_view text, uint8_t charset);
// Prepares a label given in JIS codes: blanks become "!!" (the JIS
// ideographic space), control bytes other than CR and LF are dropped. When
// the text changed, charsPerLine is raised to the new length if larger.
void PrepareJisLabelText(std::string& text, int32_t& charsPerLine);

// JIS X 0208 code to Shift-JIS and back (the standard arithmetic).
uint16_t JisToSjisCode(uint16_t jis);
uint16_t SjisCharToJis(uint8_t lead, uint8_t trail);
uint16_t SjisPairToJisCode(uint16_t sjis);
// In place: every pair whose first byte is above 32 is converted from JIS
// to Shift-JIS; other bytes are stepped over singly.
void JisTextToSjis(std::string& text);
// In place: every byte above 128 that has a following byte starts a pair
// converted from Shift-JIS to JIS; other bytes are stepped over.
void SjisToJisText(std::string& text);

// JIS X 0208 code of a printable ASCII character (letters and digits in row
// 3, punctuation from the symbol rows); other bytes give their own code.
uint16_t AsciiToJisCode(uint8_t c);
// Every byte becomes the two bytes of AsciiToJisCode.
std::string AsciiToJisFullWidth(std::string_view text);
// AsciiToJisFullWidth followed by JisTextToSjis.
std::string AsciiToSjisFullWidth(std::string_view text);

// Converts the half-width katakana at text[pos] to its JIS X 0208 code,
// taking a following voiced (222) or semi-voiced (223) mark with it where
// one applies; pos advances past what was used. A byte that is not a
// half-width katakana gives its own code.
uint16_t HalfKanaToJis(std::string_view text, std::size_t& pos);
// Shift-JIS text to full-width JIS: CR, LF, other control bytes and DEL are
// copied; every other character becomes two bytes of JIS X 0208.
std::string SjisToJisFullWidth(std::string_view text);

}  // namespace kv
