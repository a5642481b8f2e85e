// Text records of the EMF to HPGL/2 converter: font records set the
// direction, text records become labels. Single-byte text is written with
// the standard font ("SD", "SS"), double-byte text with the alternate font
// ("AD", "SA"); Japanese double-byte text goes out as full-width JIS codes.
// The face and character set reach the interpreter in the comment
// "CO\"FntNam=<charset>,<face>\";".
//
// Texts of one font that continue each other on one line are joined into
// one pending label, written by FlushPendingLabel before any other output
// (EmitHpgl), at BEGINPATH and at the end of the page. The set-up commands
// of a text that repeat the interpreter's state are not written again, so
// that a text in the same font does not flush the label it may continue.
//
// Label points are world units like every other point: the offsets of the
// alignment, computed in page space along the text's direction, are carried
// back through the inverse of the world transform's linear part.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string_view>
#include <utility>

#include "importers/emf/emf_converter.h"
#include "importers/emf/emf_drawing.h"
#include "model/plotter_units.h"
#include "program/text_file.h"
#include "text/charset.h"

namespace kv {

namespace {

using metafile::CharsetToCodePage;
using metafile::DbcsByteCount;
using metafile::IsSingleByteText;
using metafile::ToFullWidthSjis;
using metafile::WideToCodePage;

// The interpreter refuses longer labels.
constexpr std::size_t kMaxLabelBytes = 8186;
constexpr char kEtx = '\x03';

// Cosine and sine of tenths of a degree, exact at the quarter turns.
void CosSin(int64_t tenths, double& cs, double& sn) {
  int64_t a = tenths % 3600;
  if (a < 0) a += 3600;
  switch (a) {
    case 0: cs = 1, sn = 0; return;
    case 900: cs = 0, sn = 1; return;
    case 1800: cs = -1, sn = 0; return;
    case 2700: cs = 0, sn = -1; return;
    default: {
      const double r = double(tenths) * std::numbers::pi / 1800.0;
      cs = std::cos(r);
      sn = std::sin(r);
    }
  }
}

// "DI<cos>,<sin>;" of an angle in tenths.
void AppendDirection(std::string& out, int64_t tenths) {
  double cs, sn;
  CosSin(tenths, cs, sn);
  out += "DI";
  AppendFixed(out, cs, 5, 3);
  out += ',';
  AppendFixed(out, sn, 5, 3);
  out += ';';
}

// "SI<w>,<h>;" in centimetres.
void AppendSize(std::string& out, double width, double height, double unitMm) {
  out += "SI";
  AppendFixed(out, width * unitMm * 0.1, 5, 3);
  out += ',';
  AppendFixed(out, height * unitMm * 0.1, 5, 3);
  out += ';';
}

int64_t Abs(int64_t v) { return v < 0 ? -v : v; }

// Rotates (a, b) by tenths of a degree; the quarter turns exactly, other
// angles with each product rounded.
void Rotate(int64_t a, int64_t b, int64_t tenths, int64_t& ra, int64_t& rb) {
  switch (tenths) {
    case 0: ra = a, rb = b; return;
    case 900:
    case -2700: ra = -b, rb = a; return;
    case 1800:
    case -1800: ra = -a, rb = -b; return;
    case -900:
    case 2700: ra = b, rb = -a; return;
    default: {
      const double r = double(tenths) * std::numbers::pi / 1800.0;
      const double cs = std::cos(r), sn = std::sin(r);
      ra = RndInt(double(a) * cs) - RndInt(double(b) * sn);
      rb = RndInt(double(a) * sn) + RndInt(double(b) * cs);
    }
  }
}

int32_t Clamp32(double v) { return int32_t(RndInt(v)); }

// Characters that the single-byte code pages lack but whose look one of
// their characters gives (PDF pages set the minus sign, ligatures and
// typographic spaces as characters of their own); a ligature becomes its
// letters. The unknown character (U+FFFD) becomes "?".
void FoldForSingleByte(std::u16string& wide) {
  const auto special = [](char16_t ch) {
    return (ch >= 0x2000 && ch <= 0x2044) || (ch >= 0x2212 && ch <= 0x2236) ||
           (ch >= 0xFB00 && ch <= 0xFB04) || ch == 0xFFFD;
  };
  if (std::none_of(wide.begin(), wide.end(), special)) return;
  std::u16string out;
  out.reserve(wide.size() + 4);
  for (const char16_t ch : wide) {
    switch (ch) {
      case 0x2000:
      case 0x2001:
      case 0x2002:
      case 0x2003:
      case 0x2004:
      case 0x2005:
      case 0x2006:
      case 0x2007:
      case 0x2008:
      case 0x2009:
      case 0x200A: out += u' '; break;
      case 0x200B:
      case 0x200C:
      case 0x200D: break;  // zero-width
      case 0x2010:
      case 0x2011:
      case 0x2012:
      case 0x2043:
      case 0x2212: out += u'-'; break;
      case 0x2032: out += u'\''; break;
      case 0x2033: out += u'"'; break;
      case 0x2044:
      case 0x2215: out += u'/'; break;
      case 0x2216: out += u'\\'; break;
      case 0x2217: out += u'*'; break;
      case 0x2219: out += u'\u00B7'; break;
      case 0x2223: out += u'|'; break;
      case 0x2236: out += u':'; break;
      case 0xFB00: out += u"ff"; break;
      case 0xFB01: out += u"fi"; break;
      case 0xFB02: out += u"fl"; break;
      case 0xFB03: out += u"ffi"; break;
      case 0xFB04: out += u"ffl"; break;
      default: out += ch;
    }
  }
  wide.swap(out);
}

// The set-up commands of a text are held until it is known whether the
// text continues the pending label. A size or spacing command may be
// dropped then (the label keeps its own); any other command (direction,
// font) means the text starts a label of its own.
void Hold(TEmfTextState& t, std::string_view text, bool breaks) {
  t.Held += text;
  if (breaks) t.HeldBreaks = true;
}

bool IsFace(std::u16string_view face, std::u16string_view name) { return face == name; }

// The face as the "CO" comment carries it: code page 932, without the
// characters that would end the comment or the label.
void AppendCoFace(std::string& out, std::u16string_view face) {
  for (const char ch : WideToCodePage(932, face))
    if (ch != '"' && ch != kEtx) out += ch;
}

int TypefaceNumber(std::u16string_view face, bool single, uint8_t charset) {
  if (face.size() > 1 && face.front() == u'@') face.remove_prefix(1);
  if (single) {
    if (IsFace(face, u"Courier New") || IsFace(face, u"Courier")) return 3;
    if (IsFace(face, u"Times New Roman")) return 4;
    if (IsFace(face, u"Century")) return 75;
    return 48;
  }
  if (IsFace(face, u"ＭＳ 明朝") || IsFace(face, u"ＭＳ Ｐ明朝")) return 80;
  if (IsFace(face, u"HG丸ｺﾞｼｯｸM-PRO")) return 152;
  switch (charset) {
    case 129: return 156;
    case 134: return 154;
    case 136: return 155;
    default: return 153;
  }
}

// The text-size rules of the character height and width.
struct TTextSetUp {
  const TTextMetrics& tm;
  std::u16string_view face;
  uint8_t charset;
  bool single;
  const TRealizedFont& font;
};

void SetUpLabelFont(TEmfConverter& c, const TTextSetUp& u, const TTransformSummary& summary) {
  TEmfTextState& t = c.Text;
  const TTextMetrics& tm = u.tm;
  std::string& line = c.Line;
  // 1. stroke weight -7 ... 7
  const int weight = int(std::min<int64_t>(RndInt(double(tm.weight) / 800.0 * 14.0), 14)) - 7;
  t.StrokeWeight = weight;
  bool writeSize = true;
  if (u.single) {
    // 2.
    if (t.FontHeight == 0)
      t.EmfCharHeight = int64_t(tm.height) - tm.descent - tm.internalLeading;
    else if (t.FontHeight > 0)
      t.EmfCharHeight = RndInt(t.FontHeight * 0.63);
    else
      t.EmfCharHeight =
          c.OsVersionCode >= 9 ? RndInt(-double(t.FontHeight)) : RndInt(-double(t.FontHeight) * 0.75);
    if (u.charset == 134 || u.charset == 136) {
      int64_t w;
      if (t.FontWidth != 0) {
        w = RndInt(t.FontWidth * 1.2 * 0.8);
      } else {
        const TAbcWidth& a = u.font.abc['A'];
        const double widthOfA = u.font.hasAbc['A'] ? double(a.a) + a.b + a.c : 0.0;
        w = (tm.pitchAndFamily & 4) ? RndInt((widthOfA + tm.overhang) * 0.9) : RndInt(widthOfA * 0.9);
      }
      w = RndInt(double(w) * 0.7);
      if (summary.scale < 0) w = -w;
      t.EmfCharWidth = w;
    }
  } else {
    // 3.
    const int64_t before = t.EmfCharHeight;
    int64_t b;
    if (t.FontHeight == 0)
      b = tm.height;
    else if (t.FontHeight < 0)
      b = -int64_t(t.FontHeight);
    else
      b = RndInt(t.FontHeight * 0.79);
    t.EmfCharHeight = b;
    const double d = tm.height != 0 ? double(tm.height) : double(b);
    const double h = double(b);
    int64_t w = 0;
    if (d != 0) {
      if (tm.pitchAndFamily & 1)
        w = c.OsVersionCode >= 9 ? RndInt(tm.aveCharWidth * 3 * h / d * 0.5)
                                 : RndInt(tm.aveCharWidth * 2.37 * h / d * 0.5);
      else
        w = c.OsVersionCode >= 9 ? RndInt(tm.maxCharWidth * 0.85 * h / d) : RndInt(tm.maxCharWidth * h / d);
    }
    std::u16string_view face = u.face;
    if (c.OsVersionCode >= 11 && (IsFace(face, u"ＭＳ ゴシック") || IsFace(face, u"ＭＳ Ｐゴシック") ||
                                  IsFace(face, u"ＭＳ 明朝") || IsFace(face, u"メイリオ")))
      w = RndInt(double(w) * 0.6);
    if (IsFace(face, u"HG丸ｺﾞｼｯｸM-PRO")) w = RndInt(double(w) * 1.2);
    if (u.charset == 129)
      w = RndInt(double(w) * 2);
    else if (u.charset == 134 || u.charset == 136)
      w = RndInt(double(w) * 1.8);
    if (summary.scale < 0) w = -w;
    if (Abs(t.EmfCharWidth - w) < 3) {
      writeSize = t.EmfCharHeight != before;
    } else {
      t.EmfCharWidth = w;
    }
  }
  // 4. the size, not repeated while the interpreter holds it
  if (writeSize) {
    line.clear();
    AppendSize(line, double(t.EmfCharWidth), double(t.EmfCharHeight), c.UnitMm);
    if (line != t.LastSi) {
      t.LastSi = line;
      Hold(t, line, false);
    }
    t.SiHeight = t.EmfCharHeight;
    t.SiWidth = t.EmfCharWidth;
  }
  // 5.
  if (t.EmfCharHeight != 0)
    t.EsLines = double(int64_t(tm.externalLeading) + tm.internalLeading + tm.descent + t.EmfCharHeight) /
                    (2.0 * double(t.EmfCharHeight)) -
                1.0;
  // 6. the font identity
  const int mode = u.single ? 1 : 2;
  const int posture = tm.italic != 0 || (summary.active && summary.skew != 0) ? 1 : 0;
  const bool changed = weight != t.Weight || u.charset != t.Charset || posture != t.Posture ||
                       u.face != t.Face || mode != t.FontMode;
  if (changed) {
    t.Weight = weight;
    t.Charset = u.charset;
    t.Posture = posture;
    t.Face.assign(u.face);
    t.FontMode = mode;
    line = "CO\"FntNam=";
    AppendInt(line, u.charset);
    line += ',';
    AppendCoFace(line, u.face);
    line += "\";";
    if (line != t.LastCo) {
      t.LastCo = line;
      Hold(t, line, true);
    }
    line = u.single ? "SD1,277,5," : "AD1,1643,5,";
    AppendInt(line, posture);
    line += ",6,";
    AppendInt(line, weight);
    line += ",7,";
    AppendInt(line, TypefaceNumber(u.face, u.single, u.charset));
    line += ';';
    Hold(t, line, true);
  }
  // 8.
  if (u.single) {
    if (changed || t.SsSaState != 0) Hold(t, "SS;", true);
    t.SsSaState = 0;
  } else {
    if (changed || t.SsSaState != 1) Hold(t, "SA;", true);
    t.SsSaState = 1;
  }
}

// Whether a text starting at s continues the pending label that ends at p
// (logical units).
bool Continues(const TEmfConverter& c, TEmfPointL s, TEmfPointL p) {
  const TEmfTextState& t = c.Text;
  const double w = double(t.EmfCharWidth) * kPlotterUnitsPerMm * c.UnitMm;
  const double dx = double(p.x) - double(s.x), dy = double(p.y) - double(s.y);
  const double f = std::hypot(dx, dy);
  if (w == 0) return true;
  switch (t.EmfTextAngle) {
    case 0:
      if (std::fabs(dy) < 2 && s.x <= p.x && dx < 0.8 * f) return true;
      break;
    case 900:
      if (std::fabs(dx) < 2 && s.y <= p.y && dy < 0.8 * f) return true;
      break;
    case 1800:
      if (std::fabs(dy) < 2 && s.x >= p.x && -dx < 0.8 * f) return true;
      break;
    case 2700:
      if (std::fabs(dx) < 2 && s.y >= p.y && -dy < 0.8 * f) return true;
      break;
    default: break;
  }
  // The distance in plotter units, as the width.
  const double fp = f * kPlotterUnitsPerMm * c.UnitMm;
  if (!(fp / w < 0.5)) return false;
  if (fp < 4) return true;
  const double vy = c.YSameDirection ? dy : -dy;
  int64_t dir = RndInt(std::atan2(vy, dx) * 1800.0 / std::numbers::pi);
  dir = ((dir % 3600) + 3600) % 3600;
  int64_t angle =
      t.EmfTextAngle == TEmfTextState::kNone ? 0 : ((int64_t(t.EmfTextAngle) % 3600) + 3600) % 3600;
  const int64_t diff = Abs(dir - angle);
  return diff < 50 || diff > 3550 || (diff > 1750 && diff < 1850);
}

// A page-space offset (x, y) carried back into world units by the inverse of
// the world transform's linear part.
void WorldOffset(const TEmfConverter& c, int64_t x, int64_t y, double& wx, double& wy) {
  wx = double(x);
  wy = double(y);
  if (!c.PlaybackPtr()) return;
  TEmfMatrix m = c.Playback().WorldTransform();
  m.dx = m.dy = 0;
  if (m.m11 == 1 && m.m12 == 0 && m.m21 == 0 && m.m22 == 1) return;
  TEmfMatrix inv;
  if (!m.Invert(inv)) return;
  const TEmfPointD p = inv.Apply(wx, wy);
  wx = p.x;
  wy = p.y;
}

// The character set the label is written in: the font's, or the
// double-byte set its face stands for.
uint8_t TextCharset(TEmfTextState& t, TEmfPlayback& playback, const TRealizedFont& font) {
  const std::u16string_view face = font.face;
  t.IsFangsong = face == u"Adobe Fangsong Std R";
  uint8_t charset = font.metrics.charset == 1 ? 0 : font.metrics.charset;
  if (TFontMetricsProvider* fonts = playback.FontMetrics()) {
    if (const uint8_t dbcs = t.FaceCache.DbcsCharsetOfFace(face, *fonts); dbcs != 0) charset = dbcs;
  }
  return charset;
}

// The label direction the transform asks for, held before the text.
void HoldDirection(TEmfConverter& c, const TTransformSummary& summary) {
  TEmfTextState& t = c.Text;
  bool changed = false;
  int64_t a = t.EmfTextAngle;
  if (summary.scale < 0) {
    // The font's own angle turned over (turning the last angle written
    // over would flip every second text of the font back).
    a = -int64_t(t.FontAngle);
    changed = true;
  } else if (t.TextDirectionState == 0 && summary.active && summary.angle != t.EmfTextAngle) {
    a = summary.angle;
    changed = true;
  }
  if (!changed || a == t.EmfTextAngle) return;
  if (a == 0) {
    Hold(t, "DI;", true);
  } else {
    c.Line.clear();
    AppendDirection(c.Line, c.YSameDirection ? -a : a);
    Hold(t, c.Line, true);
  }
  t.EmfTextAngle = int32_t(a);
}

// The record's characters in the label's character set (t.Bytes), cut by
// its kind: Shift-JIS (half-width katakana go out full-width, as JIS),
// the other double-byte sets, or single bytes. True when the text is
// single-byte.
bool TextBytes(TEmfConverter& c, const TEmfTextView& v, uint8_t charset) {
  TEmfTextState& t = c.Text;
  const std::size_t n = v.chars;
  std::string& text = t.Bytes;
  text.clear();
  if (v.wide) {
    t.Wide.clear();
    for (uint32_t i = 0; i < n; ++i) {
      char16_t ch;
      std::memcpy(&ch, v.string.data() + std::size_t(i) * 2, 2);
      if (ch == 0) break;
      t.Wide += ch;
    }
    const bool dbcs = IsDoubleByteCharset(charset);
    if (!dbcs) FoldForSingleByte(t.Wide);
    WideToCodePage(CharsetToCodePage(charset), t.Wide, text);
    // The characters the code page does not hold came out as "?".
    const auto asked = std::count(t.Wide.begin(), t.Wide.end(), u'?');
    const auto got = std::count(text.begin(), text.end(), '?');
    if (got > asked) c.Options().unconvertedChars += std::size_t(got - asked);
  } else {
    for (std::size_t i = 0; i < n && v.string[i] != 0; ++i) text += char(v.string[i]);
  }
  auto cut = [&text](std::size_t k) {
    if (text.size() > k) text.resize(k);
  };
  bool single = true;
  if (charset == 128) {
    cut(v.wide ? 2 * n : n);
    // Half-width katakana go out full-width with the alternate font, like
    // the double-byte characters.
    single = IsSingleByteText(128, text, n) &&
             std::none_of(text.begin(), text.begin() + std::ptrdiff_t(std::min(n, text.size())),
                          [](char ch) { return IsHalfWidthKana(uint8_t(ch)); });
    if (single) {
      cut(n);
    } else {
      t.Converted = ToFullWidthSjis(text);
      SjisToJisText(t.Converted);
      text.swap(t.Converted);
    }
  } else if (charset == 129 || charset == 134 || charset == 136) {
    cut(v.wide ? 2 * n : n);
    single = IsSingleByteText(charset, text, n);
    cut(single ? n : DbcsByteCount(charset, text, n));
  } else if (!v.wide) {
    cut(n);
  }
  // An end-of-label byte would end the label early and run the rest as
  // commands.
  std::erase(text, kEtx);
  return single;
}

// The average width of single-byte text from the font's character widths
// (0 for double-byte text).
int64_t AverageCharWidth(const TRealizedFont& font, const std::string& text, bool single) {
  if (!single) return 0;
  int64_t sum = 0, read = 0;
  for (const char ch : text) {
    const uint8_t b = uint8_t(ch);
    if (!font.hasAbc[b]) break;
    const TAbcWidth& w = font.abc[b];
    sum += int64_t(w.a) + w.b + w.c;
    ++read;
  }
  return read > 0 ? RndInt(double(sum) / double(read)) : 0;
}

// The text's advance: the record's spacing, else the average width.
int64_t TextAdvance(const TEmfTextView& v, int64_t width) {
  const std::size_t n = v.chars;
  if (v.dx.size() == 0) return width * int64_t(n);
  int64_t advance = 0;
  const uint32_t step = (v.text.options & 0x2000) ? 2 : 1;
  for (uint32_t i = 0; i < n && i * step < v.dx.size(); ++i) advance += int32_t(v.dx[i * step]);
  return advance;
}

// A PDF page may move a letter back to its neighbour with a blank that it
// gives (nearly) no width ("PA G" with a narrowed blank for "PAG"): the
// label spaces its characters evenly, where such a blank would open a full
// word gap inside the word. It is left out; the advance stays.
void DropNarrowBlanks(const TEmfTextView& v, int64_t width, std::string& text) {
  if (text.find_first_not_of(' ') == std::string::npos) return;
  const uint32_t step = (v.text.options & 0x2000) ? 2 : 1;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool narrow =
        text[i] == ' ' && i * step < v.dx.size() && 4 * int64_t(int32_t(v.dx[i * step])) < width;
    if (!narrow) text[kept++] = text[i];
  }
  text.resize(kept);
}

// The extra space between characters ("ES") the advance asks for, held
// before the text when it changed.
void HoldSpacing(TEmfConverter& c, int64_t advance, std::size_t n, int64_t width) {
  TEmfTextState& t = c.Text;
  const double m = double(advance) / double(n) - double(width);
  const double es = (double(width) + m) / (double(width) * 1.5) - 1.0;
  if (std::fabs(es - t.LastEs) < 0.001) return;
  t.LastEs = es;
  c.Line = "ES";
  AppendFixed(c.Line, es, 5, 3);
  c.Line += ',';
  AppendFixed(c.Line, t.EsLines, 5, 3);
  c.Line += ';';
  Hold(t, c.Line, false);
}

// Where the label starts and ends: the reference point moved by the
// alignment along and across the text, turned by the direction, carried
// back through the world transform.
void TextEnds(TEmfConverter& c, const TEmfTextView& v, const TTextMetrics& tm, int64_t advance,
              TEmfPointL& start, TEmfPointL& end) {
  TEmfTextState& t = c.Text;
  const uint32_t align = c.Playback().State().textAlign;
  t.UpdateCp = (align & 1) != 0;
  t.VAlign = int(align & 24);
  t.HAlign = int(align & 6);
  // Offsets along and across the text.
  const bool vertical = t.TextDirectionState == 1;
  int64_t s;
  if (vertical)
    s = t.HAlign == 2 ? 0 : t.HAlign == 6 ? -advance / 2 : -advance;
  else
    s = t.HAlign == 2 ? advance : t.HAlign == 6 ? advance / 2 : 0;
  const int64_t e = -advance;
  int64_t h = 0;
  if (t.VAlign == 0)
    h = (tm.internalLeading >= 1 ? RndInt(0.35 * tm.internalLeading) : 0) + t.EmfCharHeight;
  else if (t.VAlign == 8)
    h = -int64_t(tm.descent);
  if (!vertical && t.SsSaState != 1) h = RndInt(double(h) * 1.2);
  // Turned by the direction.
  int64_t angle = t.EmfTextAngle == TEmfTextState::kNone ? 0 : t.EmfTextAngle;
  if (vertical && t.EmfCharWidth < 0) {
    angle += 1800;
    h = -h;
  }
  int64_t s1, h1, e1, t1;
  Rotate(s, h, angle, s1, h1);
  Rotate(e, 0, angle, e1, t1);
  if (!c.YSameDirection) {
    h1 = -h1;
    t1 = -t1;
  }
  double sx, sy, ex, ey;
  WorldOffset(c, s1, h1, sx, sy);
  WorldOffset(c, e1, t1, ex, ey);
  start = {Clamp32(double(v.text.reference.x) - sx), Clamp32(double(v.text.reference.y) - sy)};
  end = {Clamp32(double(v.text.reference.x) - ex), Clamp32(double(v.text.reference.y) - ey)};
}

// What the interpreter held before this text's set-up, to be put back when
// the text joins the pending label.
struct TTextBefore {
  double es;
  int64_t siHeight, siWidth;
};

// The text joins the pending label, or the pending label is written and
// this text starts the next one.
void JoinOrStartLabel(TEmfConverter& c, const TTextBefore& before, std::size_t n, uint8_t charset,
                      bool single, int64_t added, TEmfPointL start, TEmfPointL end) {
  TEmfTextState& t = c.Text;
  const std::string& text = t.Bytes;
  // Joining: only a text whose set-up changes no more than the size and
  // spacing, drawn with the same pen.
  const bool blank = text.size() == 1 && text[0] == ' ';
  bool joined = false;
  if (!t.Pending.empty() && single && !blank && !t.HeldBreaks && c.TextPen == c.EmfCurrentPen &&
      t.Pending.size() + text.size() <= kMaxLabelBytes)
    joined = Continues(c, start, t.LabelEnd);
  if (joined) {
    t.Held.clear();
    t.LastSi = t.PrevSi;
    t.LastEs = before.es;
    t.SiHeight = before.siHeight;
    t.SiWidth = before.siWidth;
    // A word gap between the two (a blank the page set as space, not as a
    // character) stays a blank in the label.
    if (c.Options().IsPdfSource && !t.Pending.empty() && t.Pending.back() != ' ' && text.front() != ' ' &&
        t.EmfCharWidth != 0 &&
        std::hypot(double(start.x) - t.LabelEnd.x, double(start.y) - t.LabelEnd.y) >
            0.25 * double(Abs(t.EmfCharWidth)))
      t.Pending += ' ';
    t.Pending += text;
    t.AdvanceSum += added;
  } else {
    c.FlushPendingLabel();
    if (!t.Held.empty()) c.EmitHpglUnmeasured(t.Held);
    t.Held.clear();
    c.SelectHpglPen(c.TextPen);
    t.LabelSiWidth = t.SiWidth;
    t.LabelSiHeight = t.SiHeight;
    t.LabelWeight = t.StrokeWeight;
    // A lone blank before the label began no label: its advance is not
    // this label's.
    t.LabelCp = c.CurrentPoint;
    t.LabelStart = start;
    if (n > 0) {
      if (blank)
        t.Pending.clear();
      else
        t.Pending = text;
      t.AdvanceSum = added;
      t.LabelCharset = charset;
      if (!single || charset == 134 || charset == 136 || charset == 129) {
        t.LabelMode = t.FontMode;
        t.LabelEnd = end;
        c.LabelPending = !t.Pending.empty();
        c.FlushPendingLabel();
      }
    }
  }
  t.LabelMode = t.FontMode;
  t.LabelEnd = end;
  c.LabelPending = !t.Pending.empty();
}

void WriteText(TEmfConverter& c, const TEmfTextView& v, const TTransformSummary& summary) {
  TEmfTextState& t = c.Text;
  TEmfPlayback* playback = const_cast<TEmfPlayback*>(c.PlaybackPtr());
  if (!playback) return;
  const TRealizedFont* font = playback->SelectedFont();
  if (!font) return;
  TTextMetrics tm = font->metrics;
  const uint8_t charset = TextCharset(t, *playback, *font);
  tm.charset = charset;
  // What the interpreter holds before this text's set-up.
  t.Held.clear();
  t.HeldBreaks = false;
  t.PrevSi = t.LastSi;
  const TTextBefore before{t.LastEs, t.SiHeight, t.SiWidth};
  HoldDirection(c, summary);
  const bool single = TextBytes(c, v, charset);
  t.EmfCharWidth = AverageCharWidth(*font, t.Bytes, single);
  SetUpLabelFont(c, TTextSetUp{tm, font->face, charset, single, *font}, summary);
  const std::size_t n = v.chars;
  const int64_t width = Abs(t.EmfCharWidth);
  const int64_t advance = TextAdvance(v, width);
  if (c.Options().IsPdfSource && single && v.dx.size() > 0 && t.Bytes.size() == n && width > 0)
    DropNarrowBlanks(v, width, t.Bytes);
  if (!(c.Options().IsPdfSource && single) && n > 0 && width != 0) HoldSpacing(c, advance, n, width);
  TEmfPointL start, end;
  TextEnds(c, v, tm, advance, start, end);
  const int64_t added = (t.IsFangsong && single) ? RndInt(double(advance) * 1.1) : RndInt(double(advance));
  JoinOrStartLabel(c, before, n, charset, single, added, start, end);
}

void TextRecord(TEmfConverter& c, const TEmfRecordView& r, const TEmfRectL& bounds, uint32_t count,
                bool poly) {
  if (!c.IsRectVisible(bounds)) return;
  if (c.Text.Pending.empty()) c.Text.LabelCp = c.CurrentPoint;
  const TTransformSummary summary = WorldTransformSummary(c);
  TEmfTextView v;
  for (uint32_t i = 0; i < count; ++i) {
    const bool ok = poly ? TEmfReader::PolyTextEntry(r, i, v) : TEmfReader::Text(r, v);
    if (ok) WriteText(c, v, summary);
  }
}

}  // namespace

void TEmfConverter::FlushPendingLabel() {
  TEmfTextState& t = Text;
  LabelPending = false;
  if (t.Pending.empty()) return;
  std::string& label = t.Flushing;
  label.clear();
  label.swap(t.Pending);
  const bool measuring = std::exchange(Measuring, false);
  // 2.
  std::string& line = t.FlushLine;
  line = "PUPA";
  AppendHpglPoint(line, t.LabelStart.x, t.LabelStart.y);
  line += ';';
  EmitHpgl(line);
  // 3.
  std::size_t chars = label.size();
  if (t.LabelMode == 2) chars /= 2;
  // 4. spacing of labels from PDF pages
  std::string restoreSi;
  if (options_.IsPdfSource && chars > 0 && t.LabelMode == 1 && t.LabelCharset != 134 &&
      t.LabelCharset != 136) {
    // The label's length on the page and the sum of its advances, both in
    // plotter units: the spacing spreads their difference over the gaps
    // between the characters.
    const double dist =
        std::hypot(double(t.LabelEnd.x) - t.LabelStart.x, double(t.LabelEnd.y) - t.LabelStart.y);
    const double tt = dist * UnitMm * kPlotterUnitsPerMm;
    const double r = double(t.AdvanceSum) * UnitMm * kPlotterUnitsPerMm;
    double a, diff;
    if (t.LabelWeight > 2) {
      a = r * 1.3;
      diff = tt - a;
    } else {
      a = r;
      diff = tt - r;
    }
    double g;
    bool rewrite = false;
    int64_t labelWidth = t.LabelSiWidth;
    if (chars > 1) {
      g = diff / double(chars - 1);
    } else {
      g = diff;
      if (a != 0 && g / a < 0.3) {
        labelWidth = RndInt(tt / (UnitMm * kPlotterUnitsPerMm));
        rewrite = true;
        g = 0;
        a = tt;
      }
    }
    const double m = a / double(chars);
    // The pitch is measured against the width the label is drawn with: a
    // label that joined texts keeps the first one's size, and a width far
    // from the label's mean advance is replaced by that advance (a label
    // starting with narrow letters would be squeezed, one starting with
    // wide letters overdrawn).
    const double unitPlotter = UnitMm * kPlotterUnitsPerMm;
    double width = double(labelWidth) * unitPlotter;
    const double mean = r / double(chars);
    if (!rewrite && chars > 1 && mean > 0 && std::fabs(std::fabs(width) - mean) > 0.2 * mean) {
      labelWidth = RndInt(std::copysign(mean, width == 0 ? 1.0 : width) / unitPlotter);
      width = double(labelWidth) * unitPlotter;
      rewrite = labelWidth != 0;
    }
    width = std::fabs(width);
    double es = width != 0 ? (m + g) / (width * 1.5) - 1.0 : 0.0;
    es = std::min(es, 0.66);
    if (rewrite) {
      // The size of the text that comes next (set up already) is written
      // again after the label unless its own set-up is still to come.
      line.clear();
      AppendSize(line, double(labelWidth), double(t.LabelSiHeight), UnitMm);
      if (line != t.LastSi && !t.LastSi.empty() && t.Held.find("SI") == std::string::npos)
        restoreSi = t.LastSi;
      if (restoreSi.empty()) t.LastSi = line;
      EmitHpgl(line);
    }
    if (std::fabs(es - t.LastEs) >= 0.01) {
      t.LastEs = es;
      line = "ES";
      AppendFixed(line, es, 5, 3);
      line += ',';
      AppendFixed(line, t.EsLines, 5, 3);
      line += ';';
      EmitHpgl(line);
    }
  }
  // 5. The pen's style does not reach the text: a label drawn under a
  // dashed pen or the null pen (whose line type draws only the ends of
  // each stroke) would come out dashed or as dots, so it is written solid
  // and the pen's line type is set again after it.
  const std::string penLineType(CurrentLineTypeCommand(*this));
  const bool solidLabel = penLineType != "LT;";
  if (solidLabel) EmitHpgl("LT;");
  line = "LB";
  line += label;
  line += kEtx;
  EmitHpgl(line);
  if (solidLabel) EmitHpgl(penLineType);
  if (!restoreSi.empty()) EmitHpgl(restoreSi);
  // 6.
  line = "PUPA";
  const TEmfPointL to = t.UpdateCp ? t.LabelEnd : t.LabelCp;
  AppendHpglPoint(line, to.x, to.y);
  line += ';';
  EmitHpgl(line);
  // 7.
  t.AdvanceSum = 0;
  Measuring = measuring;
  // The label's bytes are kept for the next one.
  label.clear();
  t.Pending.swap(label);
}

void HandleExtCreateFontIndirectW(TEmfConverter& c, const TEmfRecordView& r) {
  TEmrExtCreateFontIndirectW rec;
  if (!r.Fixed(rec)) return;
  TEmfTextState& t = c.Text;
  t.FontHeight = rec.font.height;
  t.FontWidth = rec.font.width;
  const TTransformSummary summary = WorldTransformSummary(c);
  int64_t a = rec.font.escapement;
  if (summary.active) a += summary.angle;
  a = std::clamp<int64_t>(a, -36000000, 36000000);
  t.FontAngle = int32_t(a);
  if (rec.font.faceName[0] == u'@') {
    t.EmfTextAngle = int32_t(a);
    t.TextDirectionState = 1;
    const int64_t b = a + 900 > 3600 ? a - 2700 : a + 900;
    c.Line.clear();
    AppendDirection(c.Line, c.YSameDirection ? -b : b);
    c.Line += "DV1;";
    c.EmitHpglUnmeasured(c.Line);
    return;
  }
  if (t.TextDirectionState != 0 || a != t.EmfTextAngle) {
    t.EmfTextAngle = int32_t(a);
    if (a == 0) {
      c.EmitHpglUnmeasured("DI;");
    } else {
      c.Line.clear();
      AppendDirection(c.Line, c.YSameDirection ? -a : a);
      c.EmitHpglUnmeasured(c.Line);
    }
    if (t.TextDirectionState != 0) {
      c.EmitHpglUnmeasured("DV;");
      t.TextDirectionState = 0;
    }
  }
}

void HandleSetTextColor(TEmfConverter& c, const TEmfRecordView&) {
  if (!c.PlaybackPtr()) return;
  const uint32_t color = c.Playback().State().textColor;
  if (color == 0xFFFFFFFFu) return;
  c.AllocatePen(color, -1);
  c.TextPen = c.EmfCurrentPen;
}

void HandleExtTextOut(TEmfConverter& c, const TEmfRecordView& r) {
  // Only the bounds are read here: a text without a rectangle
  // (ETO_NO_RECT) is shorter than the record's full fixed part.
  if (r.bytes.size() < 24) return;
  const TEmfRectL bounds{r.I32(8), r.I32(12), r.I32(16), r.I32(20)};
  TextRecord(c, r, bounds, 1, false);
}

void HandlePolyTextOut(TEmfConverter& c, const TEmfRecordView& r) {
  TEmrPolyTextOut rec;
  if (!r.Fixed(rec)) return;
  TextRecord(c, r, rec.bounds, TEmfReader::PolyTextCount(r), true);
}

}  // namespace kv
