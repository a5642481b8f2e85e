// Test helpers: a temporary home (HOME and the XDG folders point into a
// fresh temporary folder for the life of the object, so that no test touches
// the real home folder), file helpers and a message sink that records.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "program/error_report.h"

namespace kvtest {

class TTempHome {
 public:
  TTempHome() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "kvtest-XXXXXX").string();
    char* p = ::mkdtemp(tmpl.data());
    root_ = p ? p : "";
    for (const char* name : kVars) {
      const char* v = std::getenv(name);
      saved_.emplace_back(v != nullptr, v ? v : "");
    }
    std::filesystem::create_directories(root_ + "/home");
    ::setenv("HOME", (root_ + "/home").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root_ + "/data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root_ + "/config").c_str(), 1);
    ::unsetenv("XDG_DATA_DIRS");
  }
  ~TTempHome() {
    for (std::size_t i = 0; i < std::size(kVars); ++i) {
      if (saved_[i].first)
        ::setenv(kVars[i], saved_[i].second.c_str(), 1);
      else
        ::unsetenv(kVars[i]);
    }
    std::error_code ec;
    if (!root_.empty()) std::filesystem::remove_all(root_, ec);
  }
  const std::string& root() const { return root_; }
  std::string data() const { return root_ + "/data"; }

 private:
  static constexpr const char* kVars[] = {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_DATA_DIRS"};
  std::string root_;
  std::vector<std::pair<bool, std::string>> saved_;
};

inline std::string ReadText(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// The lines of a text file, without their line ends.
inline std::vector<std::string> ReadLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

inline void WriteText(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary);
  f << text;
}

// Records the messages that interactive reports would show.
class TRecordingSink : public kv::TMessageSink {
 public:
  std::vector<std::string> messages;
  void ShowWarning(std::string_view m) override { messages.emplace_back(m); }
};

// A readable name for a case of a table of cases: its number, then the
// letters and digits of its text with a "_" for each run of other bytes,
// cut to 40 characters (GoogleTest names take only letters, digits and "_").
inline std::string CaseName(std::size_t index, std::string_view text) {
  // Appended piece by piece: g++ 12 warns wrongly (-Wrestrict) on a
  // literal added to a temporary string.
  std::string name;
  if (index < 10) name += '0';
  name += std::to_string(index);
  name += '_';
  for (const char c : text.substr(0, 60)) {
    const bool word = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (word)
      name += c;
    else if (name.back() != '_')
      name += '_';
    if (name.size() >= 40) break;
  }
  while (name.back() == '_') name.pop_back();
  return name;
}

// What runs left in a work folder's Temp: every entry but this process's
// own scratch folder ("conv-<pid>-XXXXXX"), which lives as long as the
// process, and every file inside that one. Empty when nothing was left.
inline std::vector<std::string> ScratchLeft(const std::string& temp) {
  std::vector<std::string> left;
  std::error_code ec;
  const std::string own = "conv-" + std::to_string(::getpid()) + "-";
  for (const auto& e : std::filesystem::directory_iterator(temp, ec)) {
    const std::string name = e.path().filename().string();
    if (!name.starts_with(own) || !e.is_directory()) {
      left.push_back(name);
      continue;
    }
    for (const auto& inside : std::filesystem::recursive_directory_iterator(e.path(), ec))
      left.push_back(name + "/" + std::filesystem::relative(inside.path(), e.path()).string());
  }
  return left;
}

}  // namespace kvtest
