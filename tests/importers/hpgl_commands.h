// Walks HPGL/2 text as the importer tests read it: each two-letter command
// with the numbers after it.
#pragma once

#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

namespace kvtest {

// Calls f(command, numbers) for each command of the text in order; the
// numbers are those written after it, separated by commas or blanks.
template <class F>
void ForEachHpglCommand(const std::string& s, F f) {
  std::size_t i = 0;
  while (i + 1 < s.size()) {
    if (!std::isalpha((unsigned char)s[i]) || !std::isalpha((unsigned char)s[i + 1])) {
      ++i;
      continue;
    }
    const std::string cmd = s.substr(i, 2);
    i += 2;
    std::vector<double> v;
    while (i < s.size() &&
           (std::isdigit((unsigned char)s[i]) || s[i] == '-' || s[i] == '.' || s[i] == ',' || s[i] == ' ')) {
      if (s[i] == ',' || s[i] == ' ') {
        ++i;
        continue;
      }
      char* end;
      v.push_back(std::strtod(s.c_str() + i, &end));
      i = std::size_t(end - s.c_str());
    }
    f(cmd, v);
  }
}

}  // namespace kvtest
