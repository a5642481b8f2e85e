/*
 * Turns installed font files into cell metrics and per-byte widths. Measure scales a face to a
 * fixed cell, while Realize follows the size, width and weight of a logical font. Both map the
 * name through SystemFaceName, let fontconfig choose file and index, and read the face with
 * FreeType in unscaled design units, so all scaling and rounding happens here. Bytes reach their
 * glyphs through iconv and the code page of the character set. TSystemFontMetrics remembers
 * results, failures included, in unguarded members, so one object serves one thread at a time.
 */
#include "text/font_metrics.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_IDS_H

#include <iconv.h>

#include <algorithm>
#include <cmath>

#include "text/charset.h"
#include "text/face_match.h"
#include "text/metafile_charset.h"
#include "text/text_fonts.h"

namespace kv {

namespace {

constexpr int32_t kCellPixels = 24;

// The font file and face index fontconfig draws for a family.
bool MatchFace(const std::string& family, uint8_t charset, std::string& file, int& index) {
  // MatchFamily leaves the file untouched when it finds nothing, so clearing it first makes a
  // non-empty file the sign of success.
  file.clear();
  index = 0;
  MatchFamily(family, charset, &file, &index);
  return !file.empty();
}

// Rounded halves to even, clamped to a range whose sums stay in 32 bits.
int32_t RoundPixels(double v) {
  constexpr double kLimit = 1 << 29;
  // The comparisons are negated so that a NaN, which fails every comparison, ends here instead of
  // reaching the integer conversion.
  if (!(v > -kLimit)) return -int32_t(kLimit);
  if (!(v < kLimit)) return int32_t(kLimit);
  return int32_t(std::nearbyint(v));
}

bool MeasureFace(FT_Library library, const std::string& file, int index, uint8_t charset, TFontMeasure& out) {
  FT_Face face = nullptr;
  if (FT_New_Face(library, file.c_str(), index, &face) != 0) return false;
  bool ok = false;
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  double ascentUnits = 0, descentUnits = 0;
  // FreeType marks a missing OS/2 table with version 0xFFFF. Such a face, or one whose Windows
  // metrics are both zero, uses the general ascender and descender, the latter negated because it
  // is negative below the baseline.
  if (os2 && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
    ascentUnits = os2->usWinAscent;
    descentUnits = os2->usWinDescent;
  } else {
    ascentUnits = face->ascender;
    descentUnits = -face->descender;
  }
  if (ascentUnits + descentUnits > 0 && face->units_per_EM > 0) {
    // For example, Windows metrics 1854 and 434 with an em of 2048 give a scale of 24 / 2288.
    // Ascent 19.4 becomes 19, descent is the remaining 5, and the em of 21.5 rounds to 21, leaving
    // 3 for internal leading.
    const double scale = kCellPixels / (ascentUnits + descentUnits);
    out.ascent = RoundPixels(ascentUnits * scale);
    // Taken as the remainder rather than rounded by itself, so ascent and descent add up to the
    // cell exactly.
    out.descent = kCellPixels - out.ascent;
    out.internalLeading = kCellPixels - RoundPixels(face->units_per_EM * scale);
    out.variablePitch = !FT_IS_FIXED_WIDTH(face);
    const iconv_t cd = iconv_open("UTF-32LE", CharsetCodePageName(charset));
    for (int code = 0; code < 256; ++code) {
      FT_UInt glyph = 0;
      char in = char(code);
      uint8_t out32[8];
      char* ip = &in;
      char* op = reinterpret_cast<char*>(out32);
      std::size_t il = 1, ol = sizeof out32;
      // Resets the converter, so that nothing left from the previous byte affects this one.
      if (cd != iconv_t(-1)) iconv(cd, nullptr, nullptr, nullptr, nullptr);
      // Success means exactly one UTF-32 unit was written, 4 of the 8 bytes. A lone lead byte is
      // an incomplete sequence and fails, which leaves glyph 0, the missing glyph.
      if (cd != iconv_t(-1) && iconv(cd, &ip, &il, &op, &ol) != std::size_t(-1) && ol == sizeof out32 - 4) {
        const uint32_t cp = uint32_t(out32[0]) | uint32_t(out32[1]) << 8 | uint32_t(out32[2]) << 16 |
                            uint32_t(out32[3]) << 24;
        glyph = FT_Get_Char_Index(face, cp);
      }
      out.advance[std::size_t(code)] = FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE) == 0
                                           ? RoundPixels(face->glyph->metrics.horiAdvance * scale)
                                           : 0;
    }
    if (cd != iconv_t(-1)) iconv_close(cd);
    ok = true;
  }
  FT_Done_Face(face);
  return ok;
}

// The code point of a single byte in a character set's code page (0 when
// the byte alone maps to nothing).
uint32_t ByteCodePoint(iconv_t cd, uint8_t byte) {
  // Without a converter every byte counts as unmapped, and RealizeFace then records no width
  // except possibly for byte 0.
  if (cd == iconv_t(-1)) return 0;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char in = char(byte);
  uint8_t out32[8];
  char* ip = &in;
  char* op = reinterpret_cast<char*>(out32);
  std::size_t il = 1, ol = sizeof out32;
  if (iconv(cd, &ip, &il, &op, &ol) == std::size_t(-1) || ol != sizeof out32 - 4) return 0;
  return uint32_t(out32[0]) | uint32_t(out32[1]) << 8 | uint32_t(out32[2]) << 16 | uint32_t(out32[3]) << 24;
}

// The family nibble of the text metrics from the face's PANOSE, else its
// IBM font class (0: unknown, as for faces that carry neither).
uint8_t FamilyOf(const TT_OS2* os2, bool fixedPitch) {
  // Fixed pitch is decided first and overrides whatever the PANOSE or the font class says.
  if (fixedPitch) return 0x30;  // modern
  if (!os2 || os2->version == 0xFFFF) return 0;
  switch (os2->panose[0]) {
    case 2: return os2->panose[1] >= 11 && os2->panose[1] <= 13 ? 0x20 : 0x10;  // sans serif : roman
    case 3: return 0x40;                                                        // script
    case 4: return 0x50;                                                        // decorative
    default: break;
  }
  // The class is the high byte and the subclass the low one: 0x0805 gives 8, sans serif.
  switch (os2->sFamilyClass >> 8) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 7: return 0x10;
    case 8: return 0x20;
    case 9: return 0x50;
    case 10: return 0x40;
    default: return 0;
  }
}

// Fills the metrics and byte widths for one logical font from an opened file. When the file does
// not open, or the face has no usable vertical metrics or em, it returns false before writing to
// out.
bool RealizeFace(FT_Library library, const std::string& file, int index, const TLogicalFont& font,
                 uint8_t charset, TRealizedFont& out) {
  FT_Face face = nullptr;
  if (FT_New_Face(library, file.c_str(), index, &face) != 0) return false;
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
  double ascentUnits = 0, descentUnits = 0;
  if (os2 && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
    ascentUnits = os2->usWinAscent;
    descentUnits = os2->usWinDescent;
  } else {
    ascentUnits = face->ascender;
    descentUnits = -face->descender;
  }
  const double em = face->units_per_EM;
  bool ok = false;
  if (ascentUnits + descentUnits > 0 && em > 0) {
    // Units per design unit. With metrics 1854 and 434 and an em of 2048, height -20 gives 20 /
    // 2048: ascent 18, descent 4, height 22 and internal leading 2. Height 20 gives 20 / 2288, so
    // the whole cell is 20.
    double scale;
    if (font.height < 0)
      scale = -double(font.height) / em;
    else
      scale = (font.height == 0 ? 16.0 : double(font.height)) / (ascentUnits + descentUnits);
    TTextMetrics& m = out.metrics;
    m.ascent = RoundPixels(ascentUnits * scale);
    m.descent = RoundPixels(descentUnits * scale);
    m.height = m.ascent + m.descent;
    m.internalLeading = std::max(0, m.height - RoundPixels(em * scale));
    if (hhea) {
      // The hhea descender is negative, so subtracting it adds its size. If the Windows metrics
      // exceed ascender plus descender by more than the line gap, the result is negative and
      // becomes 0.
      const double gap = double(hhea->Line_Gap) -
                         ((ascentUnits + descentUnits) - (double(hhea->Ascender) - double(hhea->Descender)));
      m.externalLeading = std::max(0, RoundPixels(gap * scale));
    }
    const double avgUnits =
        os2 && os2->version != 0xFFFF && os2->xAvgCharWidth > 0 ? os2->xAvgCharWidth : em / 2;
    double xscale = scale;
    // Only horizontal values use this scale. Width 12 with an average of 904 units gives 12 / 904;
    // a negative width counts by its size.
    if (font.width != 0 && avgUnits > 0) xscale = std::fabs(double(font.width)) / avgUnits;
    m.aveCharWidth = RoundPixels(avgUnits * xscale);
    m.maxCharWidth = RoundPixels((hhea ? double(hhea->advance_Width_Max) : em) * xscale);
    m.weight = font.weight != 0 ? font.weight : (os2 && os2->version != 0xFFFF ? os2->usWeightClass : 400);
    m.italic = font.italic != 0 || (face->style_flags & FT_STYLE_FLAG_ITALIC) ? 1 : 0;
    m.overhang = 0;
    // Fixed pitch by the face's flag or its PANOSE proportion (monospaced).
    const bool fixed = FT_IS_FIXED_WIDTH(face) || (os2 && os2->version != 0xFFFF && os2->panose[3] == 9);
    // Bit 1 is set for variable pitch, despite its Windows name; 2 means vector and 4 TrueType. A
    // fixed-pitch sfnt face gives 2 + 4 + 0x30 = 0x36.
    m.pitchAndFamily = uint8_t((fixed ? 0 : 1) | 2 | (FT_IS_SFNT(face) ? 4 : 0) | FamilyOf(os2, fixed));
    m.charset = charset;
    out.hasAbc.reset();
    const iconv_t cd = iconv_open("UTF-32LE", CharsetCodePageName(charset));
    for (int code = 0; code < 256; ++code) {
      // A lead byte has no width of its own. Its bit in hasAbc stays clear, as for unmapped bytes,
      // so the bit must be checked before the width is used.
      if (metafile::IsDbcsLeadByte(charset, uint8_t(code))) continue;
      const uint32_t cp = ByteCodePoint(cd, uint8_t(code));
      // Code point 0 stands for "unmapped" except for byte 0, which really maps to it.
      if (cp == 0 && code != 0) continue;
      const FT_UInt glyph = FT_Get_Char_Index(face, cp);
      if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE) != 0) continue;
      const FT_Glyph_Metrics& g = face->glyph->metrics;
      TAbcWidth& w = out.abc[std::size_t(code)];
      w.a = RoundPixels(double(g.horiBearingX) * xscale);
      w.b = RoundPixels(double(g.width) * xscale);
      // The right side takes the rounding remainder, so a + b + c equals the rounded advance.
      // Scaled values 1.4, 8.4 and 11.2 give 1, 8 and 2; a glyph reaching past its advance makes c
      // negative.
      w.c = RoundPixels(double(g.horiAdvance) * xscale) - w.a - w.b;
      out.hasAbc.set(std::size_t(code));
    }
    if (cd != iconv_t(-1)) iconv_close(cd);
    out.file = file;
    out.index = index;
    ok = true;
  }
  FT_Done_Face(face);
  return ok;
}

}  // namespace

const char* CharsetCodePageName(uint8_t charset) {
  switch (charset) {
    case 128: return "CP932";
    case 129: return "CP949";
    case 134: return "CP936";
    case 136: return "CP950";
    case 161: return "CP1253";
    case 162: return "CP1254";
    case 163: return "CP1258";
    case 177: return "CP1255";
    case 178: return "CP1256";
    case 186: return "CP1257";
    case 204: return "CP1251";
    case 222: return "CP874";
    case 238: return "CP1250";
    default: return "CP1252";
  }
}

bool TUniformFontMetrics::Realize(const TLogicalFont& font, TRealizedFont& out) {
  const double h = std::min(std::fabs(double(font.height)), 1e8);
  // The cell is 1.2 em (0.95 + 0.25), so a positive height is divided by 1.2. Height 24 gives em
  // 20, ascent 19, descent 5 and internal leading 4.
  const double em = font.height < 0 ? h : font.height > 0 ? h / 1.2 : 16.0 / 1.2;
  TTextMetrics& m = out.metrics;
  m = TTextMetrics{};
  m.ascent = RoundPixels(em * 0.95);
  m.descent = RoundPixels(em * 0.25);
  m.height = m.ascent + m.descent;
  m.internalLeading = std::max(0, m.height - RoundPixels(em));
  m.aveCharWidth =
      font.width != 0 ? RoundPixels(std::min(std::fabs(double(font.width)), 1e8)) : RoundPixels(em * 0.5);
  m.maxCharWidth = 2 * m.aveCharWidth;
  m.weight = font.weight != 0 ? font.weight : 400;
  m.italic = font.italic;
  // The same bits RealizeFace composes: variable pitch, vector and TrueType (7) with the sans
  // serif family 0x20.
  m.pitchAndFamily = 0x27;
  m.charset = font.charset == 1 ? 0 : font.charset;
  out.face = font.face;
  out.hasAbc.reset();
  for (int b = 0; b < 256; ++b) {
    if (metafile::IsDbcsLeadByte(m.charset, uint8_t(b))) continue;
    out.abc[std::size_t(b)] = {0, m.aveCharWidth, 0};
    out.hasAbc.set(std::size_t(b));
  }
  // The caller may reuse out, so a file left from an earlier realisation is cleared.
  out.file.clear();
  out.index = 0;
  return true;
}

TSystemFontMetrics::~TSystemFontMetrics() {
  if (library_) FT_Done_FreeType(static_cast<FT_Library>(library_));
}

void* TSystemFontMetrics::Library() {
  // A failed initialisation leaves the pointer null, so the next call tries again.
  if (!library_) {
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) == 0) library_ = library;
  }
  return library_;
}

// Searches the fonts kept from earlier calls before opening a file. On failure out is left as it
// was.
bool TSystemFontMetrics::Realize(const TLogicalFont& font, TRealizedFont& out) {
  for (std::size_t k = 0; k < realized_.size(); ++k) {
    if (realized_[k].font == font) {
      // A hit changes places with the front entry; the others do not shift, so the order is only
      // roughly by recent use.
      if (k > 0) std::swap(realized_[k], realized_[0]);
      if (realized_[0].ok) out = realized_[0].result;
      return realized_[0].ok;
    }
  }
  constexpr std::size_t kKept = 8;
  if (realized_.size() < kKept) realized_.emplace_back();
  // Moves the last slot to the front and shifts the rest back by one. That slot is the new one
  // while fewer than eight are kept, afterwards the one at the end, which is overwritten below.
  std::rotate(realized_.rbegin(), realized_.rbegin() + 1, realized_.rend());
  TRealized& r = realized_[0];
  r.font = font;
  // Set before the attempt, so a font that cannot be realised is remembered as failed and not
  // tried again while its entry lasts.
  r.ok = false;
  r.result = TRealizedFont{};
  r.result.face = font.face;
  const uint8_t charset = font.charset == 1 ? 0 : font.charset;
  // A logical font without a face takes the default one.
  std::string family = SystemFaceName(Utf16ToUtf8(font.face));
  if (family.empty()) family = "sans-serif";
  std::string file;
  int index = 0;
  if (Library() && MatchFace(family, charset, file, index))
    r.ok = RealizeFace(static_cast<FT_Library>(library_), file, index, font, charset, r.result);
  if (r.ok) out = r.result;
  return r.ok;
}

void TSystemFontMetrics::FaceCharsets(std::u16string_view face, std::vector<uint8_t>& out) {
  auto found = faceCharsets_.find(face);
  // An empty list is stored as well, so a face that is not installed costs one query.
  if (found == faceCharsets_.end()) {
    std::vector<uint8_t> sets;
    for (const TFontCharset& c : FontCharsets(SystemFaceName(Utf16ToUtf8(face)))) sets.push_back(c.Charset);
    found = faceCharsets_.emplace(std::u16string(face), std::move(sets)).first;
  }
  out = found->second;
}

bool TSystemFontMetrics::Measure(std::string_view faceName, uint8_t charset, TFontMeasure& out) {
  auto key = std::make_tuple(std::string(faceName), charset);
  // Keyed by the raw bytes with the character set, because the same bytes can name different faces
  // in different code pages.
  auto found = cache_.find(key);
  if (found == cache_.end()) {
    TEntry entry;
    std::string utf8(faceName);
    std::string converted;
    // Names that are not UTF-8 are decoded from the character set's code page; if that fails, the
    // bytes are used as they came.
    if (!IsUtf8Text(faceName) &&
        ConvertTextEncoding(CharsetCodePageName(charset), "UTF-8", faceName, converted)) {
      utf8 = converted;
    }
    const std::string family = SystemFaceName(utf8);
    Library();
    std::string file;
    int index = 0;
    // Unlike Realize, an empty family gets no default face here; it is stored as a failure and the
    // caller's measure stays untouched.
    if (library_ && !family.empty() && MatchFace(family, charset, file, index)) {
      entry.ok = MeasureFace(static_cast<FT_Library>(library_), file, index, charset, entry.measure);
    }
    found = cache_.emplace(std::move(key), entry).first;
  }
  if (found->second.ok) out = found->second.measure;
  return found->second.ok;
}

}  // namespace kv
