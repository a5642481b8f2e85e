// The character-set helpers of metafile text and of the comment layer.
// They follow the platform's code pages of the font character sets: the
// double-byte sets 128 (Shift-JIS), 129 (Hangeul), 134 (GB2312) and 136
// (Big5), and the single-byte ANSI pages. Their lead-byte ranges differ
// from the label reader's (kv::IsDbcsLeadByte in text/charset.h), so they
// live in a namespace of their own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

class TFontMetricsProvider;

// UTF-16 to UTF-8 (an unpaired surrogate becomes U+FFFD).
std::string Utf16ToUtf8(std::u16string_view s);
// UTF-8 to UTF-16 (a malformed byte becomes U+FFFD).
std::u16string Utf8ToUtf16(std::string_view s);

namespace metafile {

// 0 → 1252, 204 → 1251, 238 → 1250, 161 → 1253, 162 → 1254, 186 → 1257,
// 177 → 1255, 178 → 1256, 128 → 932, 129 → 949, 134 → 936, 136 → 950; any
// other character set 0.
uint32_t CharsetToCodePage(uint8_t charset);
// 128: 0x81-0x9F, 0xE0-0xEF; 129: 0x81-0xFD; 134: 0x81-0xFE; 136:
// 0xA1-0xC6, 0xC9-0xF9; other sets none.
bool IsDbcsLeadByte(uint8_t charset, uint8_t b);
// Whether none of the first length bytes (of those present) is a lead byte.
bool IsSingleByteText(uint8_t charset, std::string_view text, std::size_t length);
// The bytes the first count characters take (2 for a lead byte, else 1),
// never more than the text holds.
std::size_t DbcsByteCount(uint8_t charset, std::string_view text, std::size_t count);
// Wide text up to its first zero character in a code page (932, 936, 949,
// 950, 1250 to 1257; 0, the platform's ANSI page, converts as 1252); a
// character the code page lacks becomes "?". Another code page converts
// as 1252.
std::string WideToCodePage(uint32_t codePage, std::u16string_view wide);
// The same into out (its storage reused).
void WideToCodePage(uint32_t codePage, std::u16string_view wide, std::string& out);
// Text in a code page (the pages WideToCodePage knows) as wide text; a
// byte the code page does not define becomes U+FFFD.
std::u16string CodePageToWide(uint32_t codePage, std::string_view text);
// Shift-JIS text with its half-width characters made full-width: printable
// ASCII by the JIS X 0208 table of AsciiToJisCode, half-width katakana
// with a following voiced or semi-voiced mark merged where one applies;
// double-byte characters and other bytes are copied.
std::string ToFullWidthSjis(std::string_view text);

// The double-byte character set of a face: 128, 134, 136 or 129, the first
// of them in that order that the platform's enumeration lists for the
// face, else 0. Five faces are remembered with their answer.
class TFaceCharsetCache {
 public:
  uint8_t DbcsCharsetOfFace(std::u16string_view face, TFontMetricsProvider& fonts);
  void Clear() { used_ = 0; }

 private:
  static constexpr std::size_t kSlots = 5;
  std::array<std::u16string, kSlots> faces_;
  std::array<uint8_t, kSlots> charsets_{};
  std::size_t used_ = 0;
  std::vector<uint8_t> list_;
};

}  // namespace metafile
}  // namespace kv
