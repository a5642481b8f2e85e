/*
 * Finds the installed font family that stands in for a requested name, and lists the families
 * present. DrawnFamily maps the name through SystemFaceName, keeps the result if it is installed,
 * and otherwise falls back to MatchFamily with a language hint. Its answers stay in a process-wide
 * map behind a mutex. Queries run against fontconfig's current configuration, so
 * ReleaseFontConfiguration belongs after the last of them: later queries would see a configuration
 * without fonts.
 */
#include "text/face_match.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <utility>

#include "text/text_fonts.h"

namespace kv {

namespace {

const char* LanguageHint(uint8_t charset) {
  switch (charset) {
    case 128: return "ja";
    case 129: return "ko";
    case 134: return "zh-cn";
    case 136: return "zh-tw";
    default: return nullptr;
  }
}

// FcFontList only filters the installed fonts and substitutes nothing, so an empty set means the
// family is absent. A failed allocation also counts as absent.
bool IsInstalledFamily(const std::string& family) {
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return false;
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
  FcFontSet* set = objects ? FcFontList(nullptr, pattern, objects) : nullptr;
  const bool found = set && set->nfont > 0;
  if (set) FcFontSetDestroy(set);
  if (objects) FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  return found;
}

}  // namespace

std::string MatchFamily(const std::string& family, uint8_t charset, std::string* file, int* index) {
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return {};
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  if (const char* lang = LanguageHint(charset)) {
    if (FcLangSet* langs = FcLangSetCreate()) {
      FcLangSetAdd(langs, reinterpret_cast<const FcChar8*>(lang));
      // The pattern takes its own copy of the language set, so the local one is destroyed right
      // away.
      FcPatternAddLangSet(pattern, FC_LANG, langs);
      FcLangSetDestroy(langs);
    }
  }
  // FcFontMatch expects both substitutions to have been applied first, the configuration's rules
  // before the defaults.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (!match) return {};
  std::string out;
  // The strings fetched here belong to the match pattern and must be copied before it is
  // destroyed.
  FcChar8* name = nullptr;
  if (FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch && name)
    out = reinterpret_cast<const char*>(name);
  FcChar8* path = nullptr;
  if (file && FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path) {
    *file = reinterpret_cast<const char*>(path);
    // The index is written only together with a file; a pattern without one means the first face.
    if (index && FcPatternGetInteger(match, FC_INDEX, 0, index) != FcResultMatch) *index = 0;
  }
  FcPatternDestroy(match);
  return out;
}

std::string DrawnFamily(std::string_view faceName, uint8_t charset) {
  const std::string family = SystemFaceName(faceName);
  if (family.empty()) return family;
  // Texts ask for the same few faces over and over; fontconfig is asked
  // once for each.
  static std::mutex lock;
  static std::map<std::pair<std::string, uint8_t>, std::string> known;
  const std::lock_guard<std::mutex> guard(lock);
  const auto key = std::make_pair(family, charset);
  if (const auto it = known.find(key); it != known.end()) return it->second;
  std::string drawn = family;
  if (!IsInstalledFamily(family)) {
    drawn = MatchFamily(family, charset);
    // With no match the family's own name is remembered, so a non-empty family never yields an
    // empty result.
    if (drawn.empty()) drawn = family;
  }
  known.emplace(key, drawn);
  return drawn;
}

std::vector<std::string> InstalledFamilies(bool latinOnly) {
  // The set both sorts the names and drops the repeats that come from several styles of one
  // family.
  std::set<std::string> names;
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return {};
  if (latinOnly) {
    if (FcLangSet* langs = FcLangSetCreate()) {
      FcLangSetAdd(langs, reinterpret_cast<const FcChar8*>("en"));
      FcPatternAddLangSet(pattern, FC_LANG, langs);
      FcLangSetDestroy(langs);
    }
  }
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
  if (FcFontSet* set = objects ? FcFontList(nullptr, pattern, objects) : nullptr) {
    for (int i = 0; i < set->nfont; ++i) {
      FcChar8* name = nullptr;
      // Only the first family name of a font is taken; further names, such as localized ones, are
      // not listed.
      if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &name) == FcResultMatch && name)
        names.insert(reinterpret_cast<const char*>(name));
    }
    FcFontSetDestroy(set);
  }
  if (objects) FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  return {names.begin(), names.end()};
}

void ReleaseFontConfiguration() {
  FcConfig* empty = FcConfigCreate();
  if (!empty) return;
  // The library keeps a reference of its own to its current configuration.
  FcConfigSetCurrent(empty);
  FcConfigDestroy(empty);
}

}  // namespace kv
