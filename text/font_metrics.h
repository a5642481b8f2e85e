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

#include "platform/font_metrics_provider.h"

namespace kv {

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
