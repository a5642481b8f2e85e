// What a device context asks of the fonts: the measures of a face for a
// character set, a logical font realised on a face, the character sets of
// a face. The answers come from text/font_metrics.h (fontconfig and
// FreeType) or from fixed tables.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>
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

}  // namespace kv
