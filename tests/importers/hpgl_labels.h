// Reads the labels back out of converted HPGL/2 for the metafile text
// tests: each label's text (in UTF-8, decoded by the character set of the
// font comment before it) and its start in millimetres.
#pragma once

#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include "text/charset.h"
#include "text/text_fonts.h"

namespace kvtest {

struct THpglLabel {
  std::string text;  // UTF-8
  double x = 0, y = 0;
  int charset = 0;
};

// The text between "LB" and ETX, placed at the last "PUPA" point before
// it, taken through the "IP"/"SC" in force to millimetres. Labels of
// character set 128 written with the alternate font ("SA") are JIS codes.
inline std::vector<THpglLabel> HpglLabels(const std::string& hpgl) {
  std::vector<THpglLabel> labels;
  double ip[4] = {0, 0, 1, 1}, sc[4] = {0, 1, 0, 1};
  double px = 0, py = 0;
  int charset = 0;
  bool alternate = false;  // "SA" in force: double-byte labels
  auto numbers = [&](std::size_t at, double* out, int n) {
    for (int k = 0; k < n; ++k) {
      char* end = nullptr;
      out[k] = std::strtod(hpgl.c_str() + at, &end);
      at = std::size_t(end - hpgl.c_str()) + 1;
    }
  };
  for (std::size_t i = 0; i + 2 < hpgl.size(); ++i) {
    if (hpgl.compare(i, 2, "IP") == 0 && (std::isdigit(uint8_t(hpgl[i + 2])) || hpgl[i + 2] == '-')) {
      numbers(i + 2, ip, 4);
    } else if (hpgl.compare(i, 2, "SC") == 0) {
      numbers(i + 2, sc, 4);
    } else if (hpgl.compare(i, 10, "CO\"FntNam=") == 0) {
      charset = std::atoi(hpgl.c_str() + i + 10);
      i = hpgl.find('"', i + 3);
      if (i == std::string::npos) break;
    } else if (hpgl.compare(i, 3, "SA;") == 0 || hpgl.compare(i, 3, "SS;") == 0) {
      alternate = hpgl[i + 1] == 'A';
    } else if (hpgl.compare(i, 4, "PUPA") == 0) {
      double p[2];
      numbers(i + 4, p, 2);
      px = ip[0] + (p[0] - sc[0]) * (ip[2] - ip[0]) / (sc[1] - sc[0]);
      py = ip[1] + (p[1] - sc[2]) * (ip[3] - ip[1]) / (sc[3] - sc[2]);
    } else if (hpgl.compare(i, 2, "LB") == 0) {
      const std::size_t end = hpgl.find('\x03', i);
      if (end == std::string::npos) break;
      std::string bytes = hpgl.substr(i + 2, end - i - 2);
      const char* encoding = "CP1252";
      switch (charset) {
        case 128:
          encoding = "CP932";
          if (alternate) kv::JisTextToSjis(bytes);
          break;
        case 129: encoding = "CP949"; break;
        case 134: encoding = "GBK"; break;
        case 136: encoding = "BIG5"; break;
        default: break;
      }
      std::string utf8;
      kv::ConvertTextEncoding(encoding, "UTF-8", bytes, utf8);
      labels.push_back({utf8, px * 0.025, py * 0.025, charset});
      i = end;
    }
  }
  return labels;
}

}  // namespace kvtest
