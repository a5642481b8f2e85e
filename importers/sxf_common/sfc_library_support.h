// What the reader and the writer of the library share (sfc_library.cpp and
// sfc_parser.cpp): the codes of table entries, field access by offset,
// text copied into a fixed field, and the reader's parser.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "importers/sxf_common/sfc_library.h"

namespace sxf::sfc::detail {

inline constexpr double kDegree = 3.14159265358979323846 / 180.0;

// The predefined colours, in the order of their codes 1 to 16.
inline constexpr const char* kColourNames[16] = {
    "black",    "red",   "green",  "blue",       "yellow",    "magenta",  "cyan",      "white",
    "deeppink", "brown", "orange", "lightgreen", "lightblue", "lavender", "lightgray", "darkgray"};
// The predefined line kinds, codes 1 to 15.
inline constexpr const char* kLineKindNames[15] = {"continuous",
                                                   "dashed",
                                                   "dashed spaced",
                                                   "long dashed dotted",
                                                   "long dashed double-dotted",
                                                   "long dashed triplicate-dotted",
                                                   "dotted",
                                                   "chain",
                                                   "chain double dash",
                                                   "dashed dotted",
                                                   "double-dashed dotted",
                                                   "dashed double-dotted",
                                                   "double-dashed double-dotted",
                                                   "dashed triplicate-dotted",
                                                   "double-dashed triplicate-dotted"};
// The predefined widths (mm), codes 1 to 9.
inline constexpr double kWidths[9] = {0.13, 0.18, 0.25, 0.35, 0.5, 0.7, 1.0, 1.4, 2.0};

inline int NameCode(const char* const* names, int count, const char* name) {
  for (int i = 0; i < count; ++i)
    if (strcasecmp(names[i], name) == 0) return i + 1;
  return 0;
}

// The codes that table entries get, in the order they come: the same rules
// for the reader and the writer.
struct TableCoder {
  // The next code after first, or -1 when max entries are taken.
  static int Next(int& taken, int max, int first, const char* what, std::string& why) {
    if (taken >= max) return why = "more than " + std::to_string(max) + " " + what, -1;
    return first + ++taken;
  }
  static int Named(const char* const* names, int count, const char* name, const char* what,
                   std::string& why) {
    const int c = NameCode(names, count, name);
    if (c == 0) why = std::string("unknown predefined ") + what + " '" + name + "'";
    return c;
  }

  int layers = 0, userColours = 0, userKinds = 0, userWidths = 0, fonts = 0;

  // The entry's code; 0 when the entry is refused (why says so), -1 when
  // the table is full (why says so).
  int Code(int kind, const void* record, std::string& why) {
    const char* name = static_cast<const char*>(record);
    switch (kind) {
      case 1: return Next(layers, 256, 0, "layers", why);
      case 2: return Named(kColourNames, 16, name, "colour", why);
      case 3: return Next(userColours, 240, 16, "user-defined colours", why);
      case 4: return Named(kLineKindNames, 15, name, "line kind", why);
      case 5: return Next(userKinds, 17, 15, "user-defined line kinds", why);
      case 6: {
        double w;
        std::memcpy(&w, record, sizeof w);
        if (!(w > 0) || !std::isfinite(w)) return why = "a line width that is not above 0", 0;
        for (int i = 0; i < 9; ++i)
          if (w == kWidths[i]) return i + 1;
        return Next(userWidths, 7, 9, "user-defined line widths", why);
      }
      case 7: return Next(fonts, 1024, 0, "text fonts", why);
    }
    why = "no such table";
    return 0;
  }
};

template <class T>
T& At(void* record, size_t offset) {
  return *reinterpret_cast<T*>(static_cast<char*>(record) + offset);
}
template <class T>
const T& At(const void* record, size_t offset) {
  return *reinterpret_cast<const T*>(static_cast<const char*>(record) + offset);
}

// Text copied into a field of `size` bytes, cut at a whole Shift-JIS
// character and padded with zero bytes.
void CopyText(char* out, size_t size, std::string_view text);
bool IsSpace(char c);

}  // namespace sxf::sfc::detail

namespace sxf::sfc {

using namespace detail;

// The reader's parser (sfc_parser.cpp).
class SfcLibrary::Parser {
 public:
  Parser(SfcLibrary& lib, std::string_view text)
      : lib_(lib), p_(text.data()), end_(text.data() + text.size()) {}

  bool Run();

 private:
  struct Scalar {
    char kind;  // 's' string, 'n' number, 'o' anything else
    std::string_view raw;
  };
  struct Arg {
    bool list;
    Scalar s;
    uint32_t first, count;
  };

  bool Error(std::string what) {
    lib_.Fail(-line_, "line " + std::to_string(line_) + ": " + what);
    return false;
  }
  bool Skipped(int line, std::string_view keyword, const std::string& why) {
    lib_.Fail(line, "line " + std::to_string(line) + ": " + std::string(keyword) + " skipped: " + why);
    return true;
  }
  bool Space(bool comments);
  bool SkipComment();
  bool Sees(std::string_view w) const {
    return size_t(end_ - p_) >= w.size() && std::string_view(p_, w.size()) == w;
  }
  bool Expect(std::string_view w);
  bool Keyword(std::string_view& kw);
  bool ScalarValue(Scalar& s);
  bool Args();
  // After a value: ',' (1), ')' (2) or neither (0); a separator is taken.
  int Separator() {
    if (p_ >= end_ || (*p_ != ',' && *p_ != ')')) return 0;
    return *p_++ == ',' ? 1 : 2;
  }
  bool Header();
  bool Block();
  bool SkipInstance();
  bool Handle(int32_t id, std::string_view keyword, int line);  // false: the file is refused
  bool Fill(const RecordType& t, void* record, std::string& why);
  std::string_view Unquote(std::string_view raw);
  // A point or boundary list of exactly count values.
  template <class T, class Parse>
  bool List(std::vector<T>& v, const Arg& a, int32_t count, Parse parse) {
    if (a.count != uint32_t(count)) return false;
    v.resize(a.count);
    for (uint32_t k = 0; k < a.count; ++k)
      if (!parse(items_[a.first + k], v[k])) return false;
    return true;
  }
  static std::string Bad(const Arg& a, int32_t count) {
    return a.count != uint32_t(count)
               ? " holds " + std::to_string(a.count) + " values, not " + std::to_string(count)
               : " holds a bad number";
  }
  bool ArgText(size_t i, std::string_view& out);

  SfcLibrary& lib_;
  const char* p_;
  const char* end_;
  int line_ = 1;
  std::vector<Arg> args_;
  std::vector<Scalar> items_;
  std::string text_;
  TableCoder coder_;
  int lastKind_ = 0;  // kind of the assembly read last (0: none yet)
};

}  // namespace sxf::sfc
