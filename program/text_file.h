// Line-oriented text files of the work folder (settings, pen tables): a
// bounded reader that splits a buffer into lines and the strict number
// parsers and locale-independent formatters that their values use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

// Reads at most maxBytes of a regular file; false when it cannot be opened
// or read, or is no regular file (a FIFO or a device: never waited for).
// A larger file is cut at maxBytes (its tail reads as missing lines).
bool ReadFileBounded(const std::string& path, std::size_t maxBytes, std::vector<uint8_t>& out);

// Splits text into lines ended by LF or CR LF; the last line may lack its end.
class TTextLines {
 public:
  explicit TTextLines(std::string_view text) : text_(text) {}
  // The next line without its line end; false at the end of the text.
  bool Next(std::string_view& line);
  bool AtEnd() const { return pos_ >= text_.size(); }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// Whole-line parsers: blanks around the number are allowed, anything else
// fails. Integers must fit int32; reals must be finite.
bool ParseIntText(std::string_view s, int32_t& out);
bool ParseRealText(std::string_view s, double& out);

// Decimal integer, no padding.
void AppendInt(std::string& out, int64_t v);
// A real with `decimals` decimals, right-aligned with blanks in `width`
// characters (a longer number is written whole).
void AppendFixed(std::string& out, double v, int width, int decimals);
// The shortest text that reads back to the same double.
void AppendShortest(std::string& out, double v);

}  // namespace kv
