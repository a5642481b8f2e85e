// TEXT, ATTRIB and MTEXT as HPGL/2 labels: the character-set preparation of
// a text, its font, size, angle and place, and the label state commands.
#include "importers/dxf/dxf_text.h"

#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <numbers>
#include <string>

#include "importers/dxf/dxf_blocks.h"
#include "importers/dxf/dxf_handlers.h"
#include "importers/dxf/dxf_reader.h"
#include "importers/dxf/dxf_tables.h"
#include "importers/label_text.h"
#include "model/geometry.h"
#include "model/numeric.h"
#include "program/number_text.h"
#include "text/charset.h"
#include "text/font_metrics.h"

namespace kv {

bool dxf_text::IsSjisRules(uint8_t charset) {
  return charset != kCharsetHangeul && charset != kCharsetGb2312 && charset != kCharsetBig5;
}

namespace {

using dxf_text::IsSjisRules;

// Whether t can follow lead byte of the set.
bool IsTrailByte(uint8_t charset, uint8_t t) {
  if (IsSjisRules(charset)) return (t >= 0x40 && t <= 0x7E) || (t >= 0x80 && t <= 0xFC);
  return t >= 0x40 && t != 0x7F && t != 0xFF;
}

std::size_t Utf8Length(uint8_t lead) {
  if (lead < 0xC0) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return lead < 0xF8 ? 4 : 1;
}

void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | cp >> 6);
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xE0 | cp >> 12);
    out += char(0x80 | (cp >> 6 & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

void AppendCode(std::string& out, uint16_t code) {
  out += char(code >> 8);
  out += char(code & 0xFF);
}

}  // namespace

// ---- code pages --------------------------------------------------------------------------

TDxfTextConverter::~TDxfTextConverter() {
  if (cd_ && cd_ != reinterpret_cast<void*>(-1)) iconv_close(static_cast<iconv_t>(cd_));
}

std::string TDxfTextConverter::FromUtf8(std::string_view text, uint8_t charset) {
  if (charset_ != int(charset)) {
    if (cd_ && cd_ != reinterpret_cast<void*>(-1)) iconv_close(static_cast<iconv_t>(cd_));
    cd_ = iconv_open(CharsetCodePageName(charset), "UTF-8");
    charset_ = charset;
  }
  std::string out;
  out.reserve(text.size());
  const auto cd = static_cast<iconv_t>(cd_);
  if (cd == iconv_t(-1)) {
    // No converter: ASCII stays, everything else is unknown.
    for (std::size_t i = 0; i < text.size();) {
      const auto b = uint8_t(text[i]);
      out += b < 0x80 ? char(b) : '?';
      i += std::min(Utf8Length(b), text.size() - i);
    }
    return out;
  }
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  std::string input(text);
  char* ip = input.data();
  std::size_t il = input.size();
  char buffer[512];
  while (il > 0) {
    char* op = buffer;
    std::size_t ol = sizeof buffer;
    const std::size_t r = iconv(cd, &ip, &il, &op, &ol);
    out.append(buffer, std::size_t(op - buffer));
    if (r != std::size_t(-1) || errno == E2BIG) continue;
    // A character the code page lacks, or bytes that are not UTF-8: one
    // "?" for the lead byte and the continuation bytes that follow it.
    out += '?';
    const std::size_t length = std::min(Utf8Length(uint8_t(*ip)), il);
    std::size_t skip = 1;
    while (skip < length && (uint8_t(ip[skip]) & 0xC0) == 0x80) ++skip;
    ip += skip;
    il -= skip;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  return out;
}

std::string TDxfTextConverter::FromCodePoint(uint32_t code, uint8_t charset) {
  if (code < 0x20 || code == 0x7F) return std::string();
  if (code >= 0xD800 && code <= 0xDFFF) return "?";
  std::string utf8;
  AppendUtf8(utf8, code);
  return FromUtf8(utf8, charset);
}

// ---- symbols ---------------------------------------------------------------------------------

std::string DxfSymbolBytes(TDxfSymbol symbol, uint8_t charset) {
  const auto s = std::size_t(symbol);
  switch (charset) {
    case 0: {
      static constexpr const char* kAnsi[] = {"\xB0", "\xD8", "\xB1", "%"};
      return kAnsi[s];
    }
    case kCharsetHangeul: {
      static constexpr const char* k[] = {"\xA1\xC6", "\xA5\xD5", "\xA1\xBE", "\xA3\xA5"};
      return k[s];
    }
    case kCharsetGb2312: {
      static constexpr const char* k[] = {"\xA1\xE3", "\xA6\xB5", "\xA1\xC0", "\xA3\xA5"};
      return k[s];
    }
    case kCharsetBig5: {
      static constexpr const char* k[] = {"\xA2\x58", "\xA3\x58", "\xA1\xD3", "\xA2\x48"};
      return k[s];
    }
    default: {
      static constexpr const char* k[] = {"\x81\x8B", "\x83\xB3", "\x81\x7D", "\x81\x93"};
      return k[s];
    }
  }
}

std::string DxfSymbolForCharset(TDxfSymbol symbol, uint8_t charset) {
  std::string s = DxfSymbolBytes(symbol, IsSjisRules(charset) ? kCharsetShiftJis : charset);
  if (IsSjisRules(charset)) {
    const uint16_t jis = SjisCharToJis(uint8_t(s[0]), uint8_t(s[1]));
    s.clear();
    AppendCode(s, jis);
  }
  return s;
}

// ---- preparing a text --------------------------------------------------------------------------

namespace {

// What the single-byte stroke font draws for a code page 1252 character it
// has no glyph of (it holds half-width katakana at A1..DF and nothing at a
// few codes of 80..FF): the base letter of an accented capital, the letters
// of a ligature, an ASCII look-alike of a sign, "?" where none exists.
// nullptr: the font draws the byte itself. Degree, plus-minus and the
// slashed O (the diameter sign of these drawings) are the caller's.
const char* Ansi1252StandIn(uint8_t b) {
  static constexpr const char* kHigh[128] = {
      // 80..9F: the font holds these but for the codes 1252 leaves free and OE, oe.
      nullptr, "?", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,  //
      nullptr, nullptr, nullptr, nullptr, "OE", "?", nullptr, "?",         //
      "?", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,  //
      nullptr, nullptr, nullptr, nullptr, "oe", "?", nullptr, nullptr,     //
      // A0..BF: signs.
      " ", "!", "c", "L", "?", "Y", "|", "?", "\"", "(C)", "a", "<<", "-", "-", "(R)", "-",  //
      nullptr, nullptr, "2", "3", "'", "u", "?", ".", ",", "1", "o", ">>", "1/4", "1/2", "3/4", "?",
      // C0..DF: capitals.
      "A", "A", "A", "A", "A", "A", "AE", "C", "E", "E", "E", "E", "I", "I", "I", "I",  //
      "D", "N", "O", "O", "O", "O", "O", "x", nullptr, "U", "U", "U", "U", "Y", "TH", "ss",
      // E0..FF: the small letters, but for eth and thorn.
      nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,  //
      nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,  //
      "d", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,      //
      nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "th", nullptr,     //
  };
  return b >= 0x80 ? kHigh[b - 0x80] : nullptr;
}

// The mark of an accented capital (C0..DD), drawn over its base letter in
// a TEXT; 0 for the others.
char AccentMarkOf(uint8_t b) {
  static constexpr char kMarks[] = "`'^~\"\0\0,`'^\"`'^\"\0~`'^~\"\0\0`'^\"'";
  return b >= 0xC0 && b <= 0xDD ? kMarks[b - 0xC0] : 0;
}

// A code page 1252 character as the single-byte stroke font can draw it.
// In a TEXT the degree, plus-minus and diameter signs become their "%%"
// codes, which draw them from the JIS font; an MTEXT is one label, so they
// take the font's raised small circle (its semi-voiced mark), "+-" and the
// small slashed o.
void AppendAnsi1252(std::string& out, uint8_t b, bool codesRead) {
  switch (b) {
    case 0xB0: out += codesRead ? "\xDF" : std::string{kSymbolMarker, 'd'}; return;
    case 0xB1: out += codesRead ? "+-" : std::string{kSymbolMarker, 'p'}; return;
    case 0xD8: out += codesRead ? "\xF8" : std::string{kSymbolMarker, 'c'}; return;
    default: break;
  }
  const char* s = Ansi1252StandIn(b);
  if (!s) {
    out += char(b);
  } else if (const char mark = AccentMarkOf(b); mark && !codesRead) {
    out += kAccentMarker;
    out += s;
    out += mark;
  } else {
    out += s;
  }
}

// Takes the character at text[i] (a byte of 128 or more) by the set's
// rules; returns the bytes used.
std::size_t TakeHighCharacter(std::string_view text, std::size_t i, uint8_t charset, std::string& out,
                              bool& wide, bool codesRead) {
  const auto b = uint8_t(text[i]);
  const bool hasTrail = i + 1 < text.size() && IsTrailByte(charset, uint8_t(text[i + 1]));
  if (charset == 0) {
    AppendAnsi1252(out, b, codesRead);
    return 1;
  }
  if (IsSjisRules(charset)) {
    if (IsHalfWidthKana(b)) {
      out += char(b);
      wide = true;
      return 1;
    }
    if (IsTextLeadByte(charset, b) && hasTrail) {
      out.append(text.substr(i, 2));
      wide = true;
      return 2;
    }
    out += '?';
    return 1;
  }
  // A lead byte without its trail byte would take the label's end with it.
  if (!hasTrail) {
    out += '?';
    return 1;
  }
  out.append(text.substr(i, 2));
  if (IsTextLeadByte(charset, b)) wide = true;
  return 2;
}

}  // namespace

std::string ScanDxfTextBytes(std::string_view text, uint8_t charset, TDxfTextConverter& conv, bool& wide,
                             bool codesRead) {
  wide = false;
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = uint8_t(text[i]);
    if (b >= 128) {
      i += TakeHighCharacter(text, i, charset, out, wide, codesRead);
      continue;
    }
    if (b == '\\' && !codesRead && text.size() - i > 6) {
      TDxfSymbol symbol;
      if (SymbolCodeAt(text, i, symbol)) {
        if (charset == 0)
          AppendAnsi1252(out, uint8_t(DxfSymbolBytes(symbol, 0)[0]), codesRead);
        else
          out += DxfSymbolBytes(symbol, charset);
        if (charset != 0) wide = true;
        i += 7;
        continue;
      }
      if (const int32_t cp = UnicodeCodeAt(text, i); cp >= 0) {
        const std::string c = conv.FromCodePoint(uint32_t(cp), charset);
        for (std::size_t k = 0; k < c.size();) {
          if (uint8_t(c[k]) >= 128)
            k += TakeHighCharacter(c, k, charset, out, wide, codesRead);
          else
            out += c[k++];
        }
        i += 7;
        continue;
      }
      ++i;  // the backslash of another code is dropped
      continue;
    }
    out += char(b);
    ++i;
  }
  return out;
}

int32_t PrepareDxfTextKind(std::string& text, uint8_t charset, TDxfTextConverter& conv, bool codesRead) {
  bool wide = false;
  text = ScanDxfTextBytes(text, charset, conv, wide, codesRead);
  if (!wide) return kTextKindSingle;
  if (charset == kCharsetShiftJis) {
    text = SjisToJisFullWidth(text);
    return kTextKindJis;
  }
  text = ToFullWidthText(text, charset);
  return kTextKindWide;
}

// ---- TEXT codes ------------------------------------------------------------------------------

namespace {

bool SymbolOfLetter(char c, TDxfSymbol& symbol) {
  switch (std::tolower(uint8_t(c))) {
    case 'c': symbol = TDxfSymbol::Diameter; return true;
    case 'd': symbol = TDxfSymbol::Degree; return true;
    case 'p': symbol = TDxfSymbol::PlusMinus; return true;
    default: return false;
  }
}

}  // namespace

TTextSegment NextTextSegment(std::string_view t, std::size_t& pos) {
  TTextSegment seg;
  while (pos < t.size()) {
    if (t[pos] == kAccentMarker && pos + 2 < t.size()) {
      seg.accentBase = t[pos + 1];
      seg.accentMark = t[pos + 2];
      pos += 3;
      return seg;
    }
    if (t[pos] == kSymbolMarker && pos + 1 < t.size() && SymbolOfLetter(t[pos + 1], seg.symbol)) {
      seg.hasSymbol = true;
      pos += 2;
      return seg;
    }
    if (t[pos] == '%' && pos + 2 < t.size() && t[pos + 1] == '%') {
      const char c = t[pos + 2];
      if (const int v = PercentCodeValue(t.substr(pos + 2, 3)); v > 0) {
        seg.plain += char(v);
        pos += 5;
        continue;
      }
      if (c == '%') {
        seg.plain += '%';
        pos += 3;
        continue;
      }
      if (c == 'o' || c == 'O' || c == 'u' || c == 'U') {
        pos += 3;
        continue;
      }
      if (TDxfSymbol symbol; SymbolOfLetter(c, symbol)) {
        pos += 3;
        // Every set draws these signs from the double-byte font, code page
        // 1252 too: the single-byte stroke font holds half-width katakana
        // at that code page's degree, plus-minus and diameter codes.
        seg.hasSymbol = true;
        seg.symbol = symbol;
        return seg;
      }
    }
    seg.plain += t[pos++];
  }
  return seg;
}

std::string ExpandFullWidthPercentCodes(std::string_view t, uint8_t charset) {
  const bool jis = charset == kCharsetShiftJis;
  auto fullWidth = [&](uint8_t c) { return jis ? AsciiToJisCode(c) : FullWidthCharCode(c, charset); };
  auto codeAt = [&](std::size_t i) -> int32_t {
    return i + 1 < t.size() ? int32_t(uint8_t(t[i]) << 8 | uint8_t(t[i + 1])) : -1;
  };
  auto is = [&](std::size_t i, char c) {
    const int32_t code = codeAt(i);
    return code == fullWidth(uint8_t(std::tolower(uint8_t(c)))) ||
           code == fullWidth(uint8_t(std::toupper(uint8_t(c))));
  };
  auto digit = [&](std::size_t i) {
    for (int d = 0; d <= 9; ++d)
      if (codeAt(i) == fullWidth(uint8_t('0' + d))) return d;
    return -1;
  };
  std::string out;
  out.reserve(t.size());
  std::size_t i = 0;
  while (i < t.size()) {
    if (uint8_t(t[i]) < 32) {
      out += t[i++];
      continue;
    }
    if (is(i, '%') && is(i + 2, '%')) {
      const int d1 = digit(i + 4), d2 = digit(i + 6), d3 = digit(i + 8);
      const int v = d1 < 0 || d2 < 0 || d3 < 0 ? -1 : d1 * 100 + d2 * 10 + d3;
      if (v >= 32 && v <= 255) {
        AppendCode(out, fullWidth(v <= 126 ? uint8_t(v) : uint8_t('?')));
        i += 10;
        continue;
      }
      TDxfSymbol symbol;
      if (is(i + 4, '%')) {
        out += DxfSymbolForCharset(TDxfSymbol::Percent, charset);
        i += 6;
        continue;
      }
      if (is(i + 4, 'o') || is(i + 4, 'u')) {
        i += 6;
        continue;
      }
      if ((is(i + 4, 'c') && SymbolOfLetter('c', symbol)) ||
          (is(i + 4, 'd') && SymbolOfLetter('d', symbol)) ||
          (is(i + 4, 'p') && SymbolOfLetter('p', symbol))) {
        out += DxfSymbolForCharset(symbol, charset);
        i += 6;
        continue;
      }
    }
    out.append(t.substr(i, 2));
    i += 2;
  }
  return out;
}

int32_t CountDxfTextCharacters(std::string_view text, int32_t kind, uint8_t charset) {
  int64_t n = 0;
  if (kind == kTextKindSingle) {
    std::size_t pos = 0;
    while (pos < text.size()) {
      const TTextSegment seg = NextTextSegment(text, pos);
      n += int64_t(seg.plain.size()) + (seg.hasSymbol || seg.accentBase ? 1 : 0);
    }
  } else {
    const std::string expanded = ExpandFullWidthPercentCodes(text, charset);
    for (std::size_t i = 0; i < expanded.size(); ++n) i += uint8_t(expanded[i]) < 32 ? 1 : 2;
  }
  return int32_t(std::min<int64_t>(n, INT32_MAX));
}

// ---- fonts -------------------------------------------------------------------------------------

namespace {

// "ＭＳ ゴシック" in code page 932, as labels carry it.
constexpr std::string_view kMsGothic = "\x82\x6C\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4E";

}  // namespace

std::string dxf_text::DefaultFamily(uint8_t charset) {
  switch (charset) {
    case kCharsetHangeul: return "Gulim";
    case kCharsetGb2312: return "SimHei";
    case kCharsetBig5: return "MingLiU";
    default: return std::string(kMsGothic);
  }
}

int dxf_text::TypefaceNumber(uint8_t charset) {
  switch (charset) {
    case kCharsetHangeul: return 156;
    case kCharsetGb2312: return 154;
    case kCharsetBig5: return 155;
    default: return 80;
  }
}

namespace {

using dxf_text::DefaultFamily;

std::string LowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

}  // namespace

void RemoveFontNameControls(std::string& name) {
  std::erase_if(name, [](char ch) {
    const auto b = uint8_t(ch);
    return b < 32 || b == 127 || ch == '"';
  });
}

std::string MapDxfFontName(std::string_view file, uint8_t charset) {
  // The last folder separator that is not the trail byte of a character.
  std::size_t start = 0;
  for (std::size_t i = 0; i < file.size(); ++i) {
    const auto b = uint8_t(file[i]);
    if (b == '\\' || b == '/')
      start = i + 1;
    else if (IsTextLeadByte(charset, b))
      ++i;
  }
  const std::string_view base = file.substr(start);
  const std::size_t dot = base.rfind('.');
  const std::string_view stem = dot == std::string_view::npos ? base : base.substr(0, dot);
  const std::string lower = LowerAscii(stem);
  static const struct {
    const char* name;
    const char* family;
  } kMap[] = {
      {"txt", ""},
      {"monotxt", ""},
      {"romans", ""},
      {"simplex", ""},
      {"exthalf2", ""},
      {"bigfont", nullptr},
      {"extfont", nullptr},
      {"extfont2", nullptr},
      {"ms gothic", nullptr},
      {"ms mincho", nullptr},
      {"ms pmincho", nullptr},
      {"ms ui gothic", nullptr},
      {"gbcbig", "SimHei"},
      {"fssim", "SimHei"},
      {"chineset", "MingLiU"},
      {"visiotc", "MingLiU"},
      {"big_font", "MingLiU"},
      {"whgdtxt", "Gulim"},
      {"whgtxt", "Gulim"},
      {"whtgtxt", "Gulim"},
      {"whtmtxt", "Gulim"},
  };
  for (const auto& m : kMap)
    if (lower == m.name) return m.family ? std::string(m.family) : std::string(kMsGothic);
  if (dot != std::string_view::npos && LowerAscii(base.substr(dot)) == ".shx") return std::string();
  return std::string(stem);
}

}  // namespace kv
