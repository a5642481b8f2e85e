/*
 * Converts text between UTF-8, UTF-16 and the code pages of the font character sets, and measures
 * and widens double-byte text. The two Unicode converters are self-contained loops, while
 * WideToCodePage and CodePageToWide borrow iconv descriptors that Converters keeps per thread.
 * Input that does not convert is replaced by a mark, so callers get no error. IsSingleByteText and
 * DbcsByteCount build on IsDbcsLeadByte and expect text that starts on a character boundary.
 * TFaceCharsetCache stands apart and remembers which double-byte set a face offers.
 */
#include "text/metafile_charset.h"

#include <iconv.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>

#include "text/charset.h"
#include "text/font_metrics.h"

namespace kv {

static_assert(std::endian::native == std::endian::little, "wide text is read as UTF-16LE");

namespace {

// Surrogate values are not checked here; Utf16ToUtf8 replaces lone ones first. U+20AC takes the
// three-byte branch and gives E2 82 AC.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

// Expects c up to 0x10FFFF, which Utf8ToUtf16 checks. U+1F600 less 0x10000 is 0xF600, which splits
// into D83D and DE00.
void AppendUtf16(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out += char16_t(c);
  } else {
    c -= 0x10000;
    out += char16_t(0xD800 + (c >> 10));
    out += char16_t(0xDC00 + (c & 0x3FF));
  }
}

// The code pages WideToCodePage knows, with an iconv descriptor each per
// thread (opened on first use, kept: a descriptor per call would cost an
// allocation per text record).
struct TCodePageSlot {
  uint32_t codePage;
  const char* name;
};
// The first entry is also the fallback of Converters, so 1252 must stay in front.
constexpr TCodePageSlot kCodePages[] = {
    {1252, "CP1252"}, {1250, "CP1250"}, {1251, "CP1251"}, {1253, "CP1253"},
    {1254, "CP1254"}, {1255, "CP1255"}, {1256, "CP1256"}, {1257, "CP1257"},
    {932, "CP932"},   {936, "CP936"},   {949, "CP949"},   {950, "CP950"},
};
constexpr std::size_t kCodePageCount = sizeof kCodePages / sizeof kCodePages[0];

// Both arrays run parallel to kCodePages. The value -1, which iconv_open returns on failure, also
// marks a descriptor not opened yet, so the destructor skips it. Copying is deleted because two
// sets would close the same descriptors.
struct TIconvSet {
  std::array<iconv_t, kCodePageCount> to, from;
  TIconvSet() {
    to.fill(iconv_t(-1));
    from.fill(iconv_t(-1));
  }
  ~TIconvSet() {
    for (const auto* set : {&to, &from})
      for (iconv_t c : *set)
        if (c != iconv_t(-1)) iconv_close(c);
  }
  TIconvSet(const TIconvSet&) = delete;
  TIconvSet& operator=(const TIconvSet&) = delete;
};

struct TConverterPair {
  iconv_t to, from;
};

// The descriptors stay owned by the thread's set, so callers must not close them. An unknown page
// leaves k at 0 and gets the 1252 pair. A failed open leaves -1 in the slot and is tried again on
// the next call.
TConverterPair Converters(uint32_t codePage) {
  thread_local TIconvSet set;
  std::size_t k = 0;
  for (std::size_t i = 0; i < kCodePageCount; ++i)
    if (kCodePages[i].codePage == codePage) k = i;
  if (set.to[k] == iconv_t(-1)) set.to[k] = iconv_open(kCodePages[k].name, "UTF-16LE");
  if (set.from[k] == iconv_t(-1)) set.from[k] = iconv_open("UTF-16LE", kCodePages[k].name);
  return {set.to[k], set.from[k]};
}

// One conversion of a whole piece; the bytes written, or -1 when the piece
// does not convert completely.
std::size_t Convert(iconv_t cd, const void* in, std::size_t inBytes, char* out, std::size_t outBytes) {
  if (cd == iconv_t(-1)) return std::size_t(-1);
  // The descriptor is shared between calls, so state left by an earlier, perhaps failed,
  // conversion is dropped first.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* ip = const_cast<char*>(static_cast<const char*>(in));
  char* op = out;
  std::size_t il = inBytes, ol = outBytes;
  if (iconv(cd, &ip, &il, &op, &ol) == std::size_t(-1) || il != 0) return std::size_t(-1);
  // Flushes what the converter still holds back, such as a character waiting for a combining mark;
  // without this it would be missing from the output.
  if (iconv(cd, nullptr, nullptr, &op, &ol) == std::size_t(-1)) return std::size_t(-1);
  return std::size_t(op - out);
}

}  // namespace

std::string Utf16ToUtf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      // Each half carries 10 bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    AppendUtf8(out, c);
  }
  return out;
}

std::u16string Utf8ToUtf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const uint8_t b = uint8_t(s[i]);
    // The high bits of the first byte tell how many continuation bytes follow; -1 marks a byte
    // that cannot start a sequence.
    int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
    char32_t c = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
    bool ok = extra >= 0 && i + std::size_t(extra) < s.size();
    for (int k = 1; ok && k <= extra; ++k) {
      const uint8_t t = uint8_t(s[i + std::size_t(k)]);
      if ((t & 0xC0) != 0x80) ok = false;
      c = (c << 6) | (t & 0x3F);
    }
    if (!ok || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      out += char16_t(0xFFFD);
      // Only one byte is skipped, so the bytes after it are read afresh: E2 41 gives U+FFFD and
      // then "A".
      ++i;
      continue;
    }
    AppendUtf16(out, c);
    i += std::size_t(extra) + 1;
  }
  return out;
}

namespace metafile {

uint32_t CharsetToCodePage(uint8_t charset) {
  switch (charset) {
    case 0: return 1252;
    case 204: return 1251;
    case 238: return 1250;
    case 161: return 1253;
    case 162: return 1254;
    case 186: return 1257;
    case 177: return 1255;
    case 178: return 1256;
    case 128: return 932;
    case 129: return 949;
    case 134: return 936;
    case 136: return 950;
    default: return 0;
  }
}

bool IsDbcsLeadByte(uint8_t charset, uint8_t b) {
  switch (charset) {
    case 128: return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xEF);
    case 129: return b >= 0x81 && b <= 0xFD;
    case 134: return b >= 0x81 && b <= 0xFE;
    case 136: return (b >= 0xA1 && b <= 0xC6) || (b >= 0xC9 && b <= 0xF9);
    default: return false;
  }
}

// Testing byte by byte is enough, because the first lead byte ends the scan before its trail byte
// could be misread.
bool IsSingleByteText(uint8_t charset, std::string_view text, std::size_t length) {
  const std::size_t n = std::min(length, text.size());
  for (std::size_t i = 0; i < n; ++i)
    if (IsDbcsLeadByte(charset, uint8_t(text[i]))) return false;
  return true;
}

std::size_t DbcsByteCount(uint8_t charset, std::string_view text, std::size_t count) {
  std::size_t bytes = 0;
  for (std::size_t k = 0; k < count && bytes < text.size(); ++k)
    bytes += IsDbcsLeadByte(charset, uint8_t(text[bytes])) ? 2 : 1;
  // A lead byte at the very end counts 2 though only one byte is left, hence the limit.
  return std::min(bytes, text.size());
}

std::string WideToCodePage(uint32_t codePage, std::u16string_view wide) {
  std::string out;
  WideToCodePage(codePage, wide, out);
  return out;
}

void WideToCodePage(uint32_t codePage, std::u16string_view wide, std::string& out) {
  if (const std::size_t zero = wide.find(u'\0'); zero != std::u16string_view::npos)
    wide = wide.substr(0, zero);
  out.clear();
  out.reserve(wide.size() * 2);
  const TConverterPair cd = Converters(codePage);
  std::size_t i = 0;
  while (i < wide.size()) {
    const char16_t c = wide[i];
    // ASCII is copied without iconv and so needs no round trip.
    if (c < 0x80) {
      out += char(c);
      ++i;
      continue;
    }
    std::size_t units = 1;
    // A surrogate pair is converted as one character, so a pair the page lacks gives one "?" and
    // not two.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF)
      units = 2;
    const std::u16string_view ch = wide.substr(i, units);
    i += units;
    // A character is written only when it reads back as itself: one-way
    // mappings (a decomposition, a look-alike) count as lacking.
    char bytes[16];
    char16_t back[8];
    const std::size_t n = Convert(cd.to, ch.data(), ch.size() * 2, bytes, sizeof bytes);
    // The order matters: n must be a real length before it is used as input, and the size read
    // back must match before back is compared. In 1252, U+20AC becomes byte 80 and reads back as
    // U+20AC, so it is kept.
    if (n == 0 || n == std::size_t(-1) ||
        Convert(cd.from, bytes, n, reinterpret_cast<char*>(back), sizeof back) != ch.size() * 2 ||
        std::u16string_view(back, ch.size()) != ch) {
      out += '?';
      continue;
    }
    out.append(bytes, n);
  }
}

std::u16string CodePageToWide(uint32_t codePage, std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  const iconv_t cd = Converters(codePage).from;
  if (cd == iconv_t(-1)) {
    for (const char c : text) out += uint8_t(c) < 0x80 ? char16_t(c) : u'\uFFFD';
    return out;
  }
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  // Four bytes per input byte leave room for two UTF-16 units each; a full buffer would be
  // mistaken below for a bad sequence.
  std::string buffer(text.size() * 4 + 8, '\0');
  char* ip = const_cast<char*>(text.data());
  std::size_t il = text.size();
  while (il > 0) {
    char* op = buffer.data();
    std::size_t ol = buffer.size();
    // iconv moves ip and il past what it converted, so the good text before a bad byte is still in
    // the buffer and is appended first.
    const std::size_t r = iconv(cd, &ip, &il, &op, &ol);
    const std::size_t written = std::size_t(op - buffer.data());
    for (std::size_t k = 0; k + 1 < written; k += 2)
      out += char16_t(uint8_t(buffer[k]) | uint8_t(buffer[k + 1]) << 8);
    if (r == std::size_t(-1) && il > 0) {
      // An undefined or cut-off sequence: one byte is replaced, the rest read on.
      out += u'\uFFFD';
      ++ip;
      --il;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  return out;
}

std::string ToFullWidthSjis(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  auto appendSjis = [&out](uint16_t jis) {
    const uint16_t s = JisToSjisCode(jis);
    out += char(s >> 8);
    out += char(s & 0xFF);
  };
  std::size_t i = 0;
  while (i < text.size()) {
    const uint8_t b = uint8_t(text[i]);
    if (b >= 32 && b <= 126) {
      appendSjis(AsciiToJisCode(b));
      ++i;
    } else if (IsHalfWidthKana(b)) {
      // This branch does not step i itself; it relies on HalfKanaToJis to move i past what it
      // used.
      appendSjis(HalfKanaToJis(text, i));
    } else {
      out += char(b);
      // The next byte is copied unexamined, since a trail byte can look like ASCII: the 41 in 83
      // 41 must not be widened as "A".
      if (++i < text.size()) out += text[i++];
    }
  }
  return out;
}

// Answers are keyed by the exact face name alone, not by the provider, so Clear is needed before
// asking a different one. An answer of 0 is remembered too.
uint8_t TFaceCharsetCache::DbcsCharsetOfFace(std::u16string_view face, TFontMetricsProvider& fonts) {
  for (std::size_t k = 0; k < used_; ++k)
    if (faces_[k] == face) return charsets_[k];
  fonts.FaceCharsets(face, list_);
  auto offers = [&](uint8_t cs) { return std::find(list_.begin(), list_.end(), cs) != list_.end(); };
  uint8_t result = 0;
  for (const uint8_t cs : {uint8_t(128), uint8_t(134), uint8_t(136), uint8_t(129)}) {
    if (offers(cs)) {
      result = cs;
      break;
    }
  }
  // Once the slots are full nothing is replaced; further faces are looked up anew on each call
  // until Clear.
  if (used_ < kSlots) {
    faces_[used_].assign(face);
    charsets_[used_] = result;
    ++used_;
  }
  return result;
}

}  // namespace metafile
}  // namespace kv
