// MTEXT: the inline formatting codes, the wrapping of paragraphs to the
// reference width and the attachment point.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <numbers>
#include <string>

#include "importers/dxf/dxf_reader.h"
#include "importers/dxf/dxf_text.h"
#include "text/charset.h"

namespace kv {

namespace {

// A formatting value counts as given once it differs from the unset mark; the parser uses this to
// let the first value win.
bool Set(double v) { return !IsDxfUnset(v); }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The text with every "^ " pair replaced by `with`.
std::string ReplaceCaretSpace(std::string_view text, std::string_view with) {
  std::string out;
  out.reserve(text.size());
  // A caret without a following space, or at the very end, is kept as text.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '^' && i + 1 < text.size() && text[i + 1] == ' ') {
      out += with;
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

// The value of the three digits after "%%", or -1: "065" gives 65, while "031" and "256" are
// refused. The caller's substr may be shorter than three near the end of the text, hence the size
// test.
int PercentCodeValue(std::string_view three) {
  if (three.size() != 3) return -1;
  for (const char c : three)
    if (c < '0' || c > '9') return -1;
  const int v = (three[0] - '0') * 100 + (three[1] - '0') * 10 + (three[2] - '0');
  return v >= 32 && v <= 255 ? v : -1;
}

// The code point of a "\U+XXXX" code whose backslash is at text[i]; -1
// when the code is not whole there.
int32_t UnicodeCodeAt(std::string_view text, std::size_t i) {
  // Seven bytes are needed: backslash, U, plus and four hex digits. Testing i first keeps the
  // unsigned subtraction from wrapping.
  if (i >= text.size() || text.size() - i < 7) return -1;
  if ((text[i + 1] != 'U' && text[i + 1] != 'u') || text[i + 2] != '+') return -1;
  int32_t v = 0;
  for (std::size_t k = 3; k < 7; ++k) {
    const int d = HexDigit(text[i + k]);
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

// The symbol of the exact codes \U+00B0, \U+2205 and \U+00B1 at text[i].
bool SymbolCodeAt(std::string_view text, std::size_t i, TDxfSymbol& symbol) {
  if (i >= text.size() || text.size() - i < 7) return false;
  if ((text[i + 1] != 'U' && text[i + 1] != 'u') || text[i + 2] != '+') return false;
  // Compared as text, so "00b0" in lower case is no symbol here and goes through the code point
  // conversion instead.
  const std::string_view code = text.substr(i + 3, 4);
  if (code == "00B0") {
    symbol = TDxfSymbol::Degree;
  } else if (code == "2205") {
    symbol = TDxfSymbol::Diameter;
  } else if (code == "00B1") {
    symbol = TDxfSymbol::PlusMinus;
  } else {
    return false;
  }
  return true;
}

bool IsTextLeadByte(uint8_t charset, uint8_t b) {
  if (charset == 0) return false;
  // Hangeul, GB2312 and Big5 use their own lead byte ranges; every other charset except 0 is read
  // by the Shift-JIS rules.
  const bool sjisRules = charset != kCharsetHangeul && charset != kCharsetGb2312 && charset != kCharsetBig5;
  return IsDbcsLeadByte(sjisRules ? kCharsetShiftJis : charset, b);
}

// Strips the codes in one pass and returns the plain text. Formatting lands in f for the text as a
// whole: for colour, width, tracking, oblique, alignment and font the first accepted value stays,
// and later ones are removed from the text without effect. Lines end in CR LF, and byte 1 marks a
// "\~" space for WrapMTextLines.
std::string ParseMTextFormatting(std::string_view t, uint8_t charset, TDxfTextConverter& conv,
                                 MTextFormatting& f) {
  std::string out;
  out.reserve(t.size());
  const std::size_t n = t.size();
  bool stackSeen = false;
  std::size_t i = 0;
  // The argument of the two-byte code at i: up to the next ";", which is
  // consumed with it, or to the end of the text. i moves past it.
  auto argument = [&]() {
    // start is at most n, because the loop has checked that a byte follows the backslash; substr
    // therefore stays in range even for a code that ends the text.
    const std::size_t start = i + 2, semi = t.find(';', start);
    const std::string_view a = t.substr(start, semi == std::string_view::npos ? n - start : semi - start);
    i = semi == std::string_view::npos ? n : semi + 1;
    return a;
  };
  auto number = [](std::string_view a) { return ParseFloatValue(a, kDxfUnset); };
  while (i < n) {
    const auto b = uint8_t(t[i]);
    if (b == '\\' && i + 1 < n) {
      const char raw = t[i + 1];
      // Case matters for p alone: "\P" ends a line, "\p" carries paragraph settings up to a
      // semicolon. f keeps its case too, but both forms lead to the same branch.
      const char code = raw == 'f' || raw == 'p' ? raw : char(std::toupper(uint8_t(raw)));
      switch (code) {
        case 'O':
        case 'L': i += 2; break;
        case '~':
          // Kept apart from an ordinary space so that wrapping cannot break the line here.
          out += '\x01';
          i += 2;
          break;
        case '\\':
        case '{':
        case '}':
          out += raw;
          i += 2;
          break;
        case 'C': {
          const std::string_view a = argument();
          if (f.colour < 0) {
            const int32_t v = ParseIntValue(a, -1);
            if (v >= 1 && v <= 255) f.colour = v;
          }
          break;
        }
        case 'H': {
          std::string_view a = argument();
          // A trailing x makes the value a factor, otherwise it is a height. The first of each
          // kind goes to the main text and the next to the stacked text: "\H2x;" then "\H0.5x;"
          // gives mainFactor 2 and stackedFactor 0.5.
          if (Set(f.mainHeight) && Set(f.stackedHeight) && Set(f.mainFactor) && Set(f.stackedFactor)) break;
          if (!a.empty() && (a.back() == 'x' || a.back() == 'X')) {
            a.remove_suffix(1);
            double v = number(a);
            if (!(v >= 0.01 && v <= 100)) v = kDxfUnset;
            (Set(f.mainFactor) ? f.stackedFactor : f.mainFactor) = v;
          } else {
            double v = number(a);
            if (!(v >= 0.001 && v <= 1000)) v = kDxfUnset;
            (Set(f.mainHeight) ? f.stackedHeight : f.mainHeight) = v;
          }
          break;
        }
        case 'W': {
          const double v = number(argument());
          if (!Set(f.widthFactor) && v > 0.01 && v < 100) f.widthFactor = v;
          break;
        }
        case 'T': {
          const double v = number(argument());
          if (!Set(f.tracking) && v >= 0.75 && v <= 4) f.tracking = v;
          break;
        }
        case 'Q': {
          double v = number(argument());
          if (Set(f.oblique) || !Set(v)) break;
          // Angles just below a full turn are backward slants: 345 becomes -15 degrees, stored as
          // about -0.26 radians. Angles between 85 and 275 are ignored.
          if (v >= 275 && v <= 360) v -= 360;
          if (std::fabs(v) <= 85) f.oblique = v * std::numbers::pi / 180.0;
          break;
        }
        case 'A': {
          const int32_t v = ParseIntValue(argument(), -1);
          if (f.alignment < 0 && v >= 0 && v <= 2) f.alignment = v;
          break;
        }
        case 'S': {
          const std::string_view a = argument();
          if (stackSeen) {
            out += ReplaceCaretSpace(a, "");
            break;
          }
          stackSeen = true;
          // Stacked text at the end of the text is drawn as a label of its
          // own; elsewhere it joins the main text.
          if (i + 1 >= n) {
            f.hasStacked = true;
            f.stacked = ReplaceCaretSpace(a, "\r\n");
            return out;
          }
          out += ReplaceCaretSpace(a, "");
          break;
        }
        case 'P':
          out += "\r\n";
          i += 2;
          break;
        case 'U': {
          const int32_t cp = UnicodeCodeAt(t, i);
          // An incomplete code loses its backslash and U; what follows is read as ordinary text.
          if (cp < 0) {
            i += 2;
            break;
          }
          TDxfSymbol symbol;
          if (SymbolCodeAt(t, i, symbol))
            out += DxfSymbolBytes(symbol, charset);
          else
            out += conv.FromCodePoint(uint32_t(cp), charset);
          i += 7;
          break;
        }
        case 'f':
        case 'F': {
          const std::string_view a = argument();
          // The name ends at the first bar; the style fields after it are dropped.
          if (f.font.empty()) f.font.assign(a.substr(0, a.find('|')));
          break;
        }
        case 'p': argument(); break;
        default: i += 2; break;  // unknown codes lose their two bytes only
      }
      continue;
    }
    // Braces vanish without opening a scope, so a value set inside a group also holds after it.
    if (b == '{' || b == '}') {
      ++i;
      continue;
    }
    if (b == '%' && i + 2 < n && t[i + 1] == '%') {
      const char c = char(std::tolower(uint8_t(t[i + 2])));
      if (c == '%') {
        out += '%';
        i += 3;
        continue;
      }
      // Tested before the letter codes; a short or non-numeric run gives -1 and falls through to
      // them.
      if (const int v = PercentCodeValue(t.substr(i + 2, 3)); v > 0) {
        out += char(v);
        i += 5;
        continue;
      }
      if (c == 'o' || c == 'u') {
        i += 3;
        continue;
      }
      if (c == 'c' || c == 'd' || c == 'p') {
        out += DxfSymbolBytes(c == 'c'   ? TDxfSymbol::Diameter
                              : c == 'd' ? TDxfSymbol::Degree
                                         : TDxfSymbol::PlusMinus,
                              charset);
        i += 3;
        continue;
      }
    }
    out += char(b);
    ++i;
    // A trail byte is never read as a code.
    if (IsTextLeadByte(charset, b) && i < n) out += t[i++];
  }
  return out;
}

namespace {

// The full-width space of a kind 80 or 255 text.
std::string_view FullWidthSpace(int32_t kind, uint8_t charset) {
  if (kind == kTextKindJis) return "\x21\x21";
  switch (charset) {
    case kCharsetBig5: return "\xA1\x40";
    default: return "\xA1\xA1";  // Hangeul and GB2312
  }
}

}  // namespace

// Fills lines greedily, counting one pitch for each character. A line breaks at an ordinary space,
// never at a "\~" marker, which becomes a space only in the output. Line lengths are in
// characters, without the CR LF.
TWrappedText WrapMTextLines(std::string_view t, int32_t kind, uint8_t charset, double refWidth,
                            double pitch) {
  TWrappedText w;
  const bool single = kind == kTextKindSingle;
  const std::string_view space = single ? std::string_view(" ") : FullWidthSpace(kind, charset);
  const std::size_t n = t.size();
  w.text.reserve(n + n / 8);
  // A zero reference width turns wrapping off. The length is then taken from the bytes, halved for
  // two-byte text; five single-byte characters at pitch 10 give a width of 5 * 10 * 0.8 = 40.
  if (refWidth == 0) {
    for (const char c : t) {
      if (c == '\x01')
        w.text += space;
      else
        w.text += c;
    }
    const int32_t length = int32_t(std::min<std::size_t>(single ? n : n / 2, INT32_MAX));
    w.firstLength = w.longest = length;
    w.lineLengths.assign(1, length);
    w.width = pitch * length * (single ? 0.8 : 1.0);
    return w;
  }
  const double step = std::fabs(pitch);
  double width = 0;
  int32_t chars = 0, charsAtBreak = 0;
  // Both positions belong to the last space of the current line: outBreak lies before it in the
  // output, inBreak after it in the input. npos means no space yet, and a word longer than the
  // width then runs on unbroken.
  std::size_t outBreak = std::string::npos, inBreak = 0;
  bool firstDone = false;
  auto endLine = [&](int32_t count) {
    if (!firstDone) w.firstLength = count;
    firstDone = true;
    w.longest = std::max(w.longest, count);
    w.lineLengths.push_back(count);
  };
  std::size_t i = 0;
  while (i < n) {
    if (t[i] == '\r' && i + 1 < n && t[i + 1] == '\n') {
      w.text += "\r\n";
      endLine(chars);
      ++w.lines;
      chars = 0;
      width = 0;
      // Forgotten at each line end, or a later overflow would cut back into a finished line.
      outBreak = std::string::npos;
      i += 2;
      continue;
    }
    const bool marker = t[i] == '\x01';
    // In two-byte text, control bytes and the marker still take one byte, and an odd last byte is
    // taken alone.
    const std::size_t len = single || uint8_t(t[i]) < 32 ? 1 : std::min<std::size_t>(2, n - i);
    width += step;
    // With pitch 10 and width 50, "ab cd ef" reaches 60 at its second space. The output is cut
    // back to "ab" and reading resumes at "c"; "cd ef" then fits exactly. Since inBreak lies past
    // the space, each retry makes progress.
    if (width > refWidth && outBreak != std::string::npos) {
      // Back to the last space that fit: the line ends there and the
      // characters after it start the next one.
      w.text.resize(outBreak);
      w.text += "\r\n";
      endLine(charsAtBreak);
      ++w.lines;
      i = inBreak;
      chars = 0;
      width = 0;
      outBreak = std::string::npos;
      continue;
    }
    if (marker) {
      w.text += space;
    } else {
      const std::string_view ch = t.substr(i, len);
      if (ch == space) {
        outBreak = w.text.size();
        inBreak = i + len;
        charsAtBreak = chars;
      }
      w.text += ch;
    }
    ++chars;
    i += len;
  }
  // The last line has no CR LF of its own; even an empty text records one line of length 0.
  endLine(chars);
  return w;
}

void OffsetForAttachment(int32_t attachment, double refWidth, double firstLineWidth, double blockHeight,
                         double height, double& dx, double& dy) {
  const int32_t a = attachment >= 1 && attachment <= 9 ? attachment - 1 : 0;
  switch (a % 3) {
    case 1: dx = -std::min(refWidth, firstLineWidth) / 2; break;
    case 2: dx = -refWidth; break;
    default: dx = 0; break;
  }
  switch (a / 3) {
    case 1: dy = blockHeight / 2 - height; break;
    case 2: dy = blockHeight - height; break;
    default: dy = -height; break;
  }
}

}  // namespace kv
