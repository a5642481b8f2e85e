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
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <tuple>

namespace kv {

struct TFontMeasure {
  int32_t ascent = 0;           // pixels above the base line
  int32_t descent = 0;          // pixels below it
  int32_t internalLeading = 0;  // cell height minus the em, pixels
  // The Windows pitch bit as the text metrics give it: set for a face
  // whose glyphs have different advances (variable pitch).
  bool variablePitch = false;
  std::array<int32_t, 256> advance{};  // pixels, by character code
  // The A width (the blank before the glyph's ink; negative when the ink
  // starts left of the origin), pixels, by character code.
  std::array<int32_t, 256> aWidth{};
};

// Measures a face name (UTF-8, or bytes in the character set's code page,
// with an optional leading "@" for vertical writing) for a character set.
class TFontMetricsProvider {
 public:
  virtual ~TFontMetricsProvider() = default;
  // False when the face cannot be measured; out is then unspecified.
  virtual bool Measure(std::string_view faceName, uint8_t charset, TFontMeasure& out) = 0;
};

// Never measures: callers use their fixed fallback values (golden tests, and
// builds that must not depend on the installed fonts).
class TFallbackFontMetrics final : public TFontMetricsProvider {
 public:
  bool Measure(std::string_view, uint8_t, TFontMeasure&) override { return false; }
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

 private:
  struct TEntry {
    bool ok = false;
    TFontMeasure measure;
  };
  void* library_ = nullptr;  // FT_Library, made on first use
  std::map<std::tuple<std::string, uint8_t>, TEntry> cache_;
};

// The iconv name of the Windows code page of a character set: 128 CP932,
// 129 CP949, 134 CP936, 136 CP950, the single-byte sets their ANSI code
// pages (0 and unknown sets CP1252).
const char* CharsetCodePageName(uint8_t charset);

}  // namespace kv
