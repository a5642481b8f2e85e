// DXF text for tests: group code and value lines from pairs written
// "code value", one pair a line (blank lines skipped).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <sstream>
#include <string>
#include <string_view>

#include "importers/dxf/dxf_import.h"
#include "importers/dxf/dxf_output.h"
#include "program/settings.h"

namespace kvtest {

inline std::string Pairs(std::string_view text) {
  std::string out;
  std::istringstream in{std::string(text)};
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t start = line.find_first_not_of(' ');
    if (start == std::string::npos) continue;
    const std::size_t space = line.find(' ', start);
    out += line.substr(start, space - start) + "\n" +
           (space == std::string::npos ? "" : line.substr(space + 1)) + "\n";
  }
  return out;
}

// The HPGL/2 text that the reader writes for this DXF text (default
// settings, integer coordinates), after its header.
inline std::string DxfHpglAfterHeader(const std::string& text) {
  kv::TSettings s;
  std::string hpgl, info;
  kv::ReadDxfMemory(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()), s,
                    false, 128, hpgl, info);
  kv::TDxfOutput o(s, -1);
  o.WriteDxfHpglHeader();
  EXPECT_TRUE(hpgl.starts_with(o.Text()));
  return hpgl.substr(std::min(hpgl.size(), o.Text().size()));
}

}  // namespace kvtest
