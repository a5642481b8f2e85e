// Font metrics for the writers that name fonts without embedding them (the
// PDF writer, the SVG writer): a face measured the way the Windows font
// engine measures a logical font with a 24-pixel character cell.
//
// The measuring face is the Debian face the screen draws for the name
// (SystemFaceName), matched by fontconfig with the language of the
// character set as a hint (128 ja, 129 ko, 134 zh-cn, 136 zh-tw). Its
// OS/2 Windows metrics give the cell: usWinAscent + usWinDescent make the
// 24 pixels; ascent, descent and internal leading (cell minus the em) are
// whole pixels. Advances are whole pixels of the glyphs of the codes
// decoded through the character set's code page; a code the code page does
// not map (a lead byte, an unassigned byte) measures the face's missing
// glyph.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace kv {

struct TFontMeasure {
  int32_t ascent = 0;           // pixels above the base line
  int32_t descent = 0;          // pixels below it
  int32_t internalLeading = 0;  // cell height minus the em, pixels
  // The Windows pitch bit as the text metrics give it: set for a face
  // whose glyphs have different advances (variable pitch).
  bool variablePitch = false;
  std::array<int32_t, 256> advance{};  // pixels, by character code
};

// A logical font as a metafile's font record gives it: a negative height
// is the character (em) height, a positive one the cell height, 0 the
// default size; sizes are logical units.
struct TLogicalFont {
  int32_t height = 0, width = 0, weight = 0;
  uint8_t italic = 0, charset = 0, pitchAndFamily = 0;
  std::u16string face;  // "@" first for vertical writing
  bool operator==(const TLogicalFont&) const = default;
};

// The text metrics of a realised logical font, in the font's logical units.
struct TTextMetrics {
  int32_t height = 0, ascent = 0, descent = 0, internalLeading = 0, externalLeading = 0;
  int32_t aveCharWidth = 0, maxCharWidth = 0, weight = 0, overhang = 0;
  uint8_t italic = 0;
  // Bit 0 set for variable pitch, bit 1 vector, bit 2 TrueType; the
  // family in the high nibble (0x10 roman, 0x20 swiss, 0x30 modern,
  // 0x40 script, 0x50 decorative).
  uint8_t pitchAndFamily = 0;
  uint8_t charset = 0;
};

struct TAbcWidth {
  int32_t a = 0, b = 0, c = 0;
};

// A logical font realised on a face: its metrics, its face name as the
// context reports it (the logical font's own name), and the ABC widths of
// the single bytes of its character set's code page (a byte the code page
// does not map alone, such as a lead byte, has none).
struct TRealizedFont {
  TTextMetrics metrics;
  std::u16string face;
  std::array<TAbcWidth, 256> abc{};
  std::bitset<256> hasAbc;
  // The font file and face index measured (empty for fixed tables).
  std::string file;
  int index = 0;
};

// Measures a face name (UTF-8, or bytes in the character set's code page,
// with an optional leading "@" for vertical writing) for a character set.
class TFontMetricsProvider {
 public:
  virtual ~TFontMetricsProvider() = default;
  // False when the face cannot be measured; out is then unspecified.
  virtual bool Measure(std::string_view faceName, uint8_t charset, TFontMeasure& out) = 0;
  // Realises a logical font; false when no face draws it.
  virtual bool Realize(const TLogicalFont&, TRealizedFont&) { return false; }
  // The character sets the platform's font enumeration lists for a face
  // (empty when the face is not installed).
  virtual void FaceCharsets(std::u16string_view, std::vector<uint8_t>& out) { out.clear(); }
};

// Never measures: callers use their fixed fallback values (golden tests, and
// builds that must not depend on the installed fonts).
class TFallbackFontMetrics final : public TFontMetricsProvider {
 public:
  bool Measure(std::string_view, uint8_t, TFontMeasure&) override { return false; }
};

// Realises every face alike, in proportion to its size (an em of the
// height: ascent 0.95, descent 0.25, average width 0.5, maximum width 1;
// every single byte as wide as the average), and lists no character sets:
// output that does not depend on the installed faces (fuzzing, benches).
class TUniformFontMetrics final : public TFontMetricsProvider {
 public:
  bool Measure(std::string_view, uint8_t, TFontMeasure&) override { return false; }
  bool Realize(const TLogicalFont& font, TRealizedFont& out) override;
};

// Measures the installed faces with fontconfig and FreeType. Results are
// kept per face name and character set for the life of the object.
class TSystemFontMetrics final : public TFontMetricsProvider {
 public:
  TSystemFontMetrics() = default;
  ~TSystemFontMetrics() override;
  TSystemFontMetrics(const TSystemFontMetrics&) = delete;
  TSystemFontMetrics& operator=(const TSystemFontMetrics&) = delete;
  bool Measure(std::string_view faceName, uint8_t charset, TFontMeasure& out) override;
  // The face is matched as Measure matches it. Sizes follow the face's
  // OS/2 Windows metrics: a negative height scales the em to -height, a
  // positive one usWinAscent + usWinDescent to height, 0 asks for a 16
  // unit cell; a width other than 0 stretches the average width to it.
  // Ascent and descent are rounded, the height is their sum, the internal
  // leading the height less the em; the external leading is hhea's line
  // gap less what the Windows metrics already hold; average and maximum
  // widths are OS/2's xAvgCharWidth and hhea's advanceWidthMax; a weight
  // of 0 takes usWeightClass. Character set 1 (default) is realised as 0.
  bool Realize(const TLogicalFont& font, TRealizedFont& out) override;
  // From the languages the face's fonts cover (FontCharsets), kept per
  // face: a page of more faces than the converter's five remembered ones
  // would otherwise ask fontconfig at every text.
  void FaceCharsets(std::u16string_view face, std::vector<uint8_t>& out) override;

 private:
  struct TEntry {
    bool ok = false;
    TFontMeasure measure;
  };
  struct TRealized {
    TLogicalFont font;
    bool ok = false;
    TRealizedFont result;
  };
  void* Library();
  void* library_ = nullptr;  // FT_Library, made on first use
  std::map<std::tuple<std::string, uint8_t>, TEntry> cache_;
  std::vector<TRealized> realized_;  // the fonts realised last, newest first
  std::map<std::u16string, std::vector<uint8_t>, std::less<>> faceCharsets_;
};

// The iconv name of the Windows code page of a character set: 128 CP932,
// 129 CP949, 134 CP936, 136 CP950, the single-byte sets their ANSI code
// pages (0 and unknown sets CP1252).
const char* CharsetCodePageName(uint8_t charset);

}  // namespace kv
