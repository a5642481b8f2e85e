// The installed face that draws a face name on the screen: the name's
// Debian stand-in when it has one (SystemFaceName), the family itself when
// it is installed, else the family fontconfig matches for it with the
// language of the character set as a hint (128 ja, 129 ko, 134 zh-cn, 136
// zh-tw), the way the platform's font mapper picks a face for a logical
// font. Settings and comments keep the name they were given.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

std::string DrawnFamily(std::string_view faceName, uint8_t charset);

// The family fontconfig draws for a family name with the language hint of
// the charset, and, when asked, its font file and face index; empty when
// fontconfig matches nothing.
std::string MatchFamily(const std::string& family, uint8_t charset, std::string* file = nullptr,
                        int* index = nullptr);

// The installed families, sorted, each once; with latinOnly those that
// cover the Latin letters.
std::vector<std::string> InstalledFamilies(bool latinOnly);

// Makes an empty configuration fontconfig's current one, releasing the one
// in use (if any was loaded). For the end of a run only: Qt's font database
// releases the current configuration when its application ends and loads
// it first when nothing did (some sixty files and the font caches), which
// a run that drew no text would pay for on its way out.
void ReleaseFontConfiguration();

}  // namespace kv
