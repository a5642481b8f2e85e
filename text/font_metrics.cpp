#include "text/font_metrics.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <iconv.h>

#include <cmath>

#include "text/text_fonts.h"

namespace kv {

namespace {

constexpr int32_t kCellPixels = 24;

const char* LanguageOf(uint8_t charset) {
  switch (charset) {
    case 128: return "ja";
    case 129: return "ko";
    case 134: return "zh-cn";
    case 136: return "zh-tw";
    default: return nullptr;
  }
}

// The font file and face index fontconfig draws for a family.
bool MatchFace(const std::string& family, uint8_t charset, std::string& file, int& index) {
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return false;
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  if (const char* lang = LanguageOf(charset)) {
    FcLangSet* langs = FcLangSetCreate();
    if (langs) {
      FcLangSetAdd(langs, reinterpret_cast<const FcChar8*>(lang));
      FcPatternAddLangSet(pattern, FC_LANG, langs);
      FcLangSetDestroy(langs);
    }
  }
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (!match) return false;
  FcChar8* path = nullptr;
  bool ok = FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path;
  if (ok) {
    file = reinterpret_cast<const char*>(path);
    if (FcPatternGetInteger(match, FC_INDEX, 0, &index) != FcResultMatch) index = 0;
  }
  FcPatternDestroy(match);
  return ok;
}

int32_t RoundPixels(double v) { return int32_t(std::nearbyint(v)); }

bool MeasureFace(FT_Library library, const std::string& file, int index, uint8_t charset, TFontMeasure& out) {
  FT_Face face = nullptr;
  if (FT_New_Face(library, file.c_str(), index, &face) != 0) return false;
  bool ok = false;
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  double ascentUnits = 0, descentUnits = 0;
  if (os2 && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
    ascentUnits = os2->usWinAscent;
    descentUnits = os2->usWinDescent;
  } else {
    ascentUnits = face->ascender;
    descentUnits = -face->descender;
  }
  if (ascentUnits + descentUnits > 0 && face->units_per_EM > 0) {
    const double scale = kCellPixels / (ascentUnits + descentUnits);
    out.ascent = RoundPixels(ascentUnits * scale);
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
      if (cd != iconv_t(-1)) iconv(cd, nullptr, nullptr, nullptr, nullptr);
      if (cd != iconv_t(-1) && iconv(cd, &ip, &il, &op, &ol) != std::size_t(-1) && ol == sizeof out32 - 4) {
        const uint32_t cp = uint32_t(out32[0]) | uint32_t(out32[1]) << 8 | uint32_t(out32[2]) << 16 |
                            uint32_t(out32[3]) << 24;
        glyph = FT_Get_Char_Index(face, cp);
      }
      const bool loaded = FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE) == 0;
      out.advance[std::size_t(code)] = loaded ? RoundPixels(face->glyph->metrics.horiAdvance * scale) : 0;
      out.aWidth[std::size_t(code)] = loaded ? RoundPixels(face->glyph->metrics.horiBearingX * scale) : 0;
    }
    if (cd != iconv_t(-1)) iconv_close(cd);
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

TSystemFontMetrics::~TSystemFontMetrics() {
  if (library_) FT_Done_FreeType(static_cast<FT_Library>(library_));
}

bool TSystemFontMetrics::Measure(std::string_view faceName, uint8_t charset, TFontMeasure& out) {
  auto key = std::make_tuple(std::string(faceName), charset);
  auto found = cache_.find(key);
  if (found == cache_.end()) {
    TEntry entry;
    std::string utf8(faceName);
    std::string converted;
    if (!IsUtf8Text(faceName) &&
        ConvertTextEncoding(CharsetCodePageName(charset), "UTF-8", faceName, converted)) {
      utf8 = converted;
    }
    const std::string family = SystemFaceName(utf8);
    if (!library_) {
      FT_Library library = nullptr;
      if (FT_Init_FreeType(&library) == 0) library_ = library;
    }
    std::string file;
    int index = 0;
    if (library_ && !family.empty() && MatchFace(family, charset, file, index)) {
      entry.ok = MeasureFace(static_cast<FT_Library>(library_), file, index, charset, entry.measure);
    }
    found = cache_.emplace(std::move(key), entry).first;
  }
  if (found->second.ok) out = found->second.measure;
  return found->second.ok;
}

}  // namespace kv
