// A drawing turned into a comment file by a second run of this program
// ("<program> /n /! <drawing> <output>"), for macros that name a drawing.
// The output goes into a folder made for this one run inside the work
// folder's "Temp", so no earlier run and no other instance can hand over
// its file, and the folder is removed whatever happens.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace kv {

// How long a conversion may run before the child is ended.
inline constexpr int64_t kDrawingConversionTimeLimitMs = 5 * 60 * 1000;

struct TDrawingConverter {
  std::string Program;     // the program to start (this one, or a stand-in)
  std::string TempFolder;  // the work folder's "Temp"
  int64_t TimeLimitMs = kDrawingConversionTimeLimitMs;
  // Writes the settings first, so that the child runs with the same ones.
  std::function<void()> SaveSettings;
};

// Converts `drawing`; when the child left its comment file, `read` gets
// its path (the file is deleted afterwards) and the result is true. False
// without a child for a drawing that is not a regular file, and when the
// child could not start, failed, ran past the limit or wrote nothing.
bool ConvertDrawingToComments(const TDrawingConverter& c, const std::string& drawing,
                              const std::function<void(const std::string& commentFile)>& read);

}  // namespace kv
