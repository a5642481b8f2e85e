#include "importers/sxf_common/sfc_library.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "platform/file_util.h"

#pragma GCC diagnostic ignored "-Winvalid-offsetof"

namespace sxf::sfc {

namespace {

constexpr const char* kLibraryVersion = "kvsxf 1.0";
constexpr double kDegree = 3.14159265358979323846 / 180.0;

// The predefined colours, in the order of their codes 1 to 16.
constexpr const char* kColourNames[16] = {
    "black",    "red",   "green",  "blue",       "yellow",    "magenta",  "cyan",      "white",
    "deeppink", "brown", "orange", "lightgreen", "lightblue", "lavender", "lightgray", "darkgray"};
// The predefined line kinds, codes 1 to 15.
constexpr const char* kLineKindNames[15] = {"continuous",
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
constexpr double kWidths[9] = {0.13, 0.18, 0.25, 0.35, 0.5, 0.7, 1.0, 1.4, 2.0};

int NameCode(const char* const* names, int count, const char* name) {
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

void CopyText(char* out, size_t size, std::string_view text) {
  const size_t n = SjisCut(text.data(), text.size(), size - 1);
  std::memcpy(out, text.data(), n);
  std::memset(out + n, 0, size - n);
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

std::string BaseName(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

}  // namespace

bool KnownVersion(std::string_view v) { return v == "2.0" || v == "3.0" || v == "3.1"; }

// ---------------------------------------------------------------- reading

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

bool SfcLibrary::Parser::Space(bool comments) {
  for (;;) {
    while (p_ < end_ && IsSpace(*p_)) {
      if (*p_ == '\n') ++line_;
      ++p_;
    }
    if (!comments || !Sees("/*")) return true;
    if (!SkipComment()) return false;
  }
}

bool SfcLibrary::Parser::SkipComment() {
  const int start = line_;
  p_ += 2;
  while (p_ < end_ && !Sees("*/")) {
    if (*p_ == '\n') ++line_;
    ++p_;
  }
  if (p_ >= end_) {
    line_ = start;
    return Error("a comment is not closed");
  }
  p_ += 2;
  return true;
}

bool SfcLibrary::Parser::Expect(std::string_view w) {
  if (!Space(true)) return false;
  if (!Sees(w)) {
    if (p_ >= end_) return Error("the file ends where \"" + std::string(w) + "\" belongs");
    return Error("\"" + std::string(w) + "\" expected");
  }
  p_ += w.size();
  return true;
}

bool SfcLibrary::Parser::Keyword(std::string_view& kw) {
  const char* s = p_;
  if (p_ < end_ && (std::isalpha(static_cast<unsigned char>(*p_)) || *p_ == '_')) {
    while (p_ < end_ && (std::isalnum(static_cast<unsigned char>(*p_)) || *p_ == '_' || *p_ == '-')) ++p_;
  }
  kw = std::string_view(s, size_t(p_ - s));
  if (kw.empty()) return Error(p_ >= end_ ? "the file ends where a keyword belongs" : "a keyword expected");
  if (kw.size() > 64) return Error("a keyword longer than 64 characters");
  return true;
}

bool SfcLibrary::Parser::ScalarValue(Scalar& s) {
  if (p_ >= end_) return Error("the file ends inside an argument list");
  const char c = *p_;
  const char* b = p_;
  if (c == '\'') {
    const int start = line_;
    ++p_;
    for (;;) {
      if (p_ >= end_) {
        line_ = start;
        return Error("a text is not closed");
      }
      if (*p_ == '\'') {
        if (p_ + 1 < end_ && p_[1] == '\'') {
          p_ += 2;
          continue;
        }
        break;
      }
      if (*p_ == '\n') ++line_;
      ++p_;
      if (size_t(p_ - b) > kMaxStringBytes) {
        line_ = start;
        return Error("a text longer than " + std::to_string(kMaxStringBytes) + " bytes");
      }
    }
    s = {'s', std::string_view(b + 1, size_t(p_ - b - 1))};
    ++p_;
    return true;
  }
  if (std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.' || c == '$' ||
      c == '*' || c == '#') {
    ++p_;
    while (p_ < end_ && (std::isalnum(static_cast<unsigned char>(*p_)) || *p_ == '.' || *p_ == '+' ||
                         *p_ == '-' || *p_ == '_'))
      ++p_;
    const bool number = c != '$' && c != '*' && c != '#' && !(c == '.' && p_ - b > 1 && p_[-1] == '.');
    s = {number ? 'n' : 'o', std::string_view(b, size_t(p_ - b))};
    if (size_t(p_ - b) > 400) return Error("a number longer than 400 characters");
    return true;
  }
  return Error(std::string("unexpected character '") + c + "' in an argument list");
}

bool SfcLibrary::Parser::Args() {
  args_.clear();
  items_.clear();
  if (!Space(false)) return false;
  if (p_ >= end_ || *p_ != '(') return Error(p_ >= end_ ? "the file ends where '(' belongs" : "'(' expected");
  ++p_;
  if (!Space(false)) return false;
  if (p_ < end_ && *p_ == ')') {
    ++p_;
    return true;
  }
  for (;;) {
    if (!Space(false)) return false;
    Arg a{};
    if (p_ < end_ && *p_ == '(') {
      ++p_;
      a.list = true;
      a.first = uint32_t(items_.size());
      if (!Space(false)) return false;
      if (p_ < end_ && *p_ == ')') {
        ++p_;
      } else {
        for (;;) {
          if (!Space(false)) return false;
          if (p_ < end_ && *p_ == '(') return Error("a list inside a list");
          Scalar s;
          if (!ScalarValue(s)) return false;
          items_.push_back(s);
          if (!Space(false)) return false;
          const int next = Separator();
          if (next == 1) continue;
          if (next == 2) break;
          return Error(p_ >= end_ ? "the file ends inside a list" : "',' or ')' expected in a list");
        }
      }
      a.count = uint32_t(items_.size()) - a.first;
    } else {
      if (p_ < end_ && std::isalpha(static_cast<unsigned char>(*p_))) return Error("a typed argument");
      if (!ScalarValue(a.s)) return false;
    }
    args_.push_back(a);
    if (!Space(false)) return false;
    const int next = Separator();
    if (next == 1) continue;
    if (next == 2) return true;
    return Error(p_ >= end_ ? "the file ends inside an argument list" : "',' or ')' expected");
  }
}

std::string_view SfcLibrary::Parser::Unquote(std::string_view raw) {
  if (raw.find('\'') == std::string_view::npos) return raw;
  text_.clear();
  for (size_t i = 0; i < raw.size(); ++i) {
    text_ += raw[i];
    if (raw[i] == '\'') ++i;  // '' stands for one quote
  }
  return text_;
}

bool SfcLibrary::Parser::ArgText(size_t i, std::string_view& out) {
  if (i >= args_.size()) return false;
  const Arg& a = args_[i];
  if (a.list) {
    if (a.count == 0) {
      out = {};
      return true;
    }
    if (items_[a.first].kind != 's') return false;
    out = Unquote(items_[a.first].raw);
    return true;
  }
  if (a.s.kind != 's') return false;
  out = Unquote(a.s.raw);
  return true;
}

bool SfcLibrary::Parser::Header() {
  if (!Expect("ISO-10303-21") || !Expect(";") || !Expect("HEADER") || !Expect(";")) return false;
  bool named = false;
  for (;;) {
    if (!Space(true)) return false;
    if (Sees("ENDSEC")) break;
    const int line = line_;
    std::string_view kw;
    if (!Keyword(kw) || !Args() || !Expect(";")) return false;
    if (kw != "FILE_NAME") continue;
    std::string_view t;
    for (int i = 0; i < 4; ++i) lib_.header_[i].clear();
    static constexpr int kWhich[3] = {2, 3, 5};  // author, organisation, originating system
    for (int i = 0; i < 3; ++i) {
      if (!ArgText(size_t(kWhich[i]), t)) {
        line_ = line;
        return Error("FILE_NAME does not hold its texts");
      }
      lib_.header_[i].assign(t.data(), SjisCut(t.data(), t.size(), kMaxHeaderBytes));
    }
    if (!ArgText(4, t)) {
      line_ = line;
      return Error("FILE_NAME does not hold its texts");
    }
    const size_t split = t.rfind("$$");
    const std::string_view version =
        split == std::string_view::npos ? std::string_view() : t.substr(split + 2);
    if (!KnownVersion(version)) {
      line_ = line;
      return Error("no SXF version 2.0, 3.0 or 3.1 in FILE_NAME");
    }
    const std::string_view library = t.substr(0, split);
    lib_.header_[3].assign(library.data(), SjisCut(library.data(), library.size(), kMaxHeaderBytes));
    lib_.version_ = std::string(version);
    named = true;
  }
  if (!named) return Error("the header has no FILE_NAME");
  return Expect("ENDSEC") && Expect(";");
}

bool SfcLibrary::Parser::SkipInstance() {
  // An instance outside the feature comments: kept by nobody.
  while (p_ < end_ && *p_ != ';') {
    if (*p_ == '\'') {
      Scalar s;
      if (!ScalarValue(s)) return false;
      continue;
    }
    if (*p_ == '\n') ++line_;
    ++p_;
  }
  if (p_ >= end_) return Error("the file ends inside an instance");
  ++p_;
  return true;
}

bool SfcLibrary::Parser::Block() {
  const int start = line_;
  p_ += 5;  // "/*SXF"
  for (;;) {
    if (!Space(false)) return false;
    if (Sees("SXF*/")) {
      p_ += 5;
      return true;
    }
    if (p_ >= end_) {
      line_ = start;
      return Error("a feature comment is not closed");
    }
    const int line = line_;
    if (*p_ != '#') return Error("'#' expected in a feature comment");
    ++p_;
    const char* d = p_;
    while (p_ < end_ && std::isdigit(static_cast<unsigned char>(*p_))) ++p_;
    int32_t id = 0;
    const auto r = std::from_chars(d, p_, id);
    if (r.ec != std::errc() || r.ptr != p_ || id <= 0) return Error("a bad instance number");
    if (!Space(false)) return false;
    if (p_ >= end_ || *p_ != '=') return Error("'=' expected");
    ++p_;
    if (!Space(false)) return false;
    std::string_view kw;
    if (!Keyword(kw) || !Args() || !Space(false)) return false;
    if (p_ < end_ && *p_ == ';') ++p_;
    if (!Handle(id, kw, line)) return false;
  }
}

bool SfcLibrary::Parser::Run() {
  if (!Header() || !Expect("DATA") || !Expect(";")) return false;
  for (;;) {
    if (!Space(false)) return false;
    if (Sees("/*SXF") && p_ + 5 < end_ && IsSpace(p_[5])) {
      if (!Block()) return false;
    } else if (Sees("/*")) {
      if (!SkipComment()) return false;
    } else if (Sees("ENDSEC")) {
      break;
    } else if (p_ < end_ && *p_ == '#') {
      if (!SkipInstance()) return false;
    } else if (p_ >= end_) {
      return Error("the file ends inside DATA");
    } else {
      return Error("unexpected text in DATA");
    }
  }
  return Expect("ENDSEC") && Expect(";") && Expect("END-ISO-10303-21") && Expect(";");
}

bool SfcLibrary::Parser::Fill(const RecordType& t, void* record, std::string& why) {
  if (args_.size() != t.fields.size())
    return why = std::to_string(args_.size()) + " arguments where " + std::to_string(t.fields.size()) +
                 " belong",
           false;
  int32_t count = 0;
  auto integer = [&](const Scalar& s, int32_t& v) {
    if (s.kind != 'n') return false;
    std::string_view r = s.raw;
    if (!r.empty() && r[0] == '+') r.remove_prefix(1);
    const auto res = std::from_chars(r.data(), r.data() + r.size(), v);
    return res.ec == std::errc() && res.ptr == r.data() + r.size();
  };
  auto real = [&](const Scalar& s, double& v) {
    if (s.kind != 'n') return false;
    std::string_view r = s.raw;
    if (!r.empty() && r[0] == '+') r.remove_prefix(1);
    if (!r.empty() && r[0] == '+') return false;
    const auto res = std::from_chars(r.data(), r.data() + r.size(), v);
    return res.ec == std::errc() && res.ptr == r.data() + r.size() && std::isfinite(v);
  };
  for (size_t i = 0; i < t.fields.size(); ++i) {
    const Field& f = t.fields[i];
    const Arg& a = args_[i];
    const std::string at = "argument " + std::to_string(i + 1);
    const bool wantList = f.type == FieldType::Ints || f.type == FieldType::Reals ||
                          f.type == FieldType::XArray || f.type == FieldType::YArray ||
                          f.type == FieldType::IntArray;
    if (a.list != wantList) return why = at + (wantList ? " is not a list" : " is a list"), false;
    switch (f.type) {
      case FieldType::Int:
      case FieldType::Count: {
        int32_t v;
        if (!integer(a.s, v)) return why = at + " is not an integer", false;
        if (f.lo <= f.hi && (v < f.lo || v > f.hi))
          return why = at + " (" + std::to_string(v) + ") is outside " + std::to_string(f.lo) + " to " +
                       std::to_string(f.hi),
                 false;
        At<int32_t>(record, f.offset) = v;
        if (f.type == FieldType::Count) count = v;
        break;
      }
      case FieldType::Real:
      case FieldType::Slant: {
        double v;
        if (!real(a.s, v)) return why = at + " is not a number", false;
        At<double>(record, f.offset) = f.type == FieldType::Slant ? v * kDegree : v;
        break;
      }
      case FieldType::Text:
        if (a.s.kind != 's') return why = at + " is not a text", false;
        CopyText(&At<char>(record, f.offset), f.size > kMaxTextBytes + 1 ? kMaxTextBytes + 1 : f.size,
                 Unquote(a.s.raw));
        break;
      case FieldType::Ints:
      case FieldType::Reals:
        if (a.count != f.size)
          return why = at + " does not hold " + std::to_string(f.size) + " values", false;
        for (uint32_t k = 0; k < a.count; ++k) {
          const bool ok = f.type == FieldType::Ints
                              ? integer(items_[a.first + k], (&At<int32_t>(record, f.offset))[k])
                              : real(items_[a.first + k], (&At<double>(record, f.offset))[k]);
          if (!ok) return why = at + " holds a bad number", false;
        }
        break;
      case FieldType::XArray:
      case FieldType::YArray:
        if (!List(At<std::vector<double>>(record, f.offset), a, count, real))
          return why = at + Bad(a, count), false;
        break;
      case FieldType::IntArray:
        if (!List(At<std::vector<int32_t>>(record, f.offset), a, count, integer))
          return why = at + Bad(a, count), false;
        break;
    }
  }
  return true;
}

bool SfcLibrary::Parser::Handle(int32_t id, std::string_view keyword, int line) {
  const RecordType* t = FindKeyword(keyword);
  std::string why;
  if (!t) return Skipped(line, keyword, "unknown keyword");
  if (t->cls == RecordClass::Feature && lastKind_ == 0) return Skipped(line, keyword, "outside any assembly");
  if (t->kind == 23 && t->cls == RecordClass::Feature && lib_.version_ == "2.0")
    return Skipped(line, keyword, "not part of SXF version 2.0");
  void* record = t->make();
  if (!record) return Skipped(line, keyword, "out of memory");
  if (!Fill(*t, record, why)) {
    t->destroy(record);
    return Skipped(line, keyword, why);
  }
  switch (t->cls) {
    case RecordClass::Table: {
      const int code = coder_.Code(t->kind, record, why);
      if (code < 0) {
        t->destroy(record);
        line_ = line;
        return Error(std::string(keyword) + ": " + why);
      }
      if (code == 0) {
        t->destroy(record);
        return Skipped(line, keyword, why);
      }
      auto& bytes = lib_.tableBytes_[t->kind - 1];
      const size_t offset = bytes.size();
      bytes.resize(offset + t->size);
      std::memcpy(bytes.data() + offset, record, t->size);
      lib_.tables_[t->kind - 1].push_back({code, uint32_t(offset)});
      t->destroy(record);
      return true;
    }
    case RecordClass::Assembly:
      lib_.assemblies_[t->kind - 1].push_back({{t, record}, id, uint32_t(lib_.features_.size()), 0});
      lastKind_ = t->kind;
      return true;
    case RecordClass::Feature:
      lib_.features_.push_back({t, record});
      ++lib_.assemblies_[lastKind_ - 1].back().featureCount;
      return true;
  }
  return true;
}

// ---------------------------------------------------------------- writing

class SfcLibrary::Writer {
 public:
  explicit Writer(std::string path) : file(std::move(path)) {}
  kv::TReplacingFile file;
  std::string buf, line, version;
  bool failed = false, assemblyOpen = false;
  int32_t nextId = 1;
  int error = 0;
  TableCoder coder;

  void Put(std::string_view s) {
    buf += s;
    if (buf.size() >= 65536) Flush();
  }
  void Flush() {
    size_t done = 0;
    while (done < buf.size() && error == 0) {
      const ssize_t n = ::write(file.fd(), buf.data() + done, buf.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0)
        error = n < 0 ? errno : EIO;
      else
        done += size_t(n);
    }
    buf.clear();
  }
  void Text(std::string_view s) {
    line += '\'';
    for (char c : s) {
      line += c;
      if (c == '\'') line += '\'';
    }
    line += '\'';
  }
  void Integer(int32_t v) {
    char b[16];
    line.append(b, std::to_chars(b, b + sizeof b, v).ptr);
  }
  void Real(double v) {
    char b[40];
    char* e = std::to_chars(b, b + sizeof b, v).ptr;
    std::string_view s(b, size_t(e - b));
    const size_t exp = s.find('e');
    if (s.find('.') == std::string_view::npos) {
      line.append(s.substr(0, exp));
      line += '.';
      if (exp != std::string_view::npos) line.append(s.substr(exp));
    } else {
      line.append(s);
    }
    if (exp != std::string_view::npos) line[line.size() - (s.size() - exp)] = 'E';
  }
  // The arguments of a record; false with why when a field is refused.
  bool Arguments(const RecordType& t, const void* record, std::string& why);
};

bool SfcLibrary::Writer::Arguments(const RecordType& t, const void* record, std::string& why) {
  line += '(';
  const std::vector<double>* xs = nullptr;
  for (size_t i = 0; i < t.fields.size(); ++i) {
    const Field& f = t.fields[i];
    const std::string at = "field " + std::to_string(i + 1);
    if (i) line += ',';
    switch (f.type) {
      case FieldType::Int: {
        const int32_t v = At<int32_t>(record, f.offset);
        if (f.lo <= f.hi && (v < f.lo || v > f.hi))
          return why = at + " (" + std::to_string(v) + ") is outside " + std::to_string(f.lo) + " to " +
                       std::to_string(f.hi),
                 false;
        Integer(v);
        break;
      }
      case FieldType::Real:
      case FieldType::Slant: {
        double v = At<double>(record, f.offset);
        if (f.type == FieldType::Slant) v /= kDegree;
        if (!std::isfinite(v)) return why = at + " is not a finite number", false;
        Real(v);
        break;
      }
      case FieldType::Text: {
        const char* s = &At<char>(record, f.offset);
        const size_t n = strnlen(s, f.size);
        Text(std::string_view(s, SjisCut(s, n, kMaxTextBytes)));
        break;
      }
      case FieldType::Ints:
      case FieldType::Reals:
        line += '(';
        for (int k = 0; k < f.size; ++k) {
          if (k) line += ',';
          if (f.type == FieldType::Ints) {
            Integer((&At<int32_t>(record, f.offset))[k]);
          } else {
            const double v = (&At<double>(record, f.offset))[k];
            if (!std::isfinite(v)) return why = at + " holds a number that is not finite", false;
            Real(v);
          }
        }
        line += ')';
        break;
      case FieldType::Count: {
        // The length of the array that follows.
        const Field& next = t.fields[i + 1];
        const size_t n = next.type == FieldType::IntArray
                             ? At<std::vector<int32_t>>(record, next.offset).size()
                             : At<std::vector<double>>(record, next.offset).size();
        if (n > size_t(f.hi)) return why = at + ": more than " + std::to_string(f.hi) + " values", false;
        Integer(int32_t(n));
        break;
      }
      case FieldType::XArray:
      case FieldType::YArray: {
        const auto& v = At<std::vector<double>>(record, f.offset);
        if (f.type == FieldType::XArray)
          xs = &v;
        else if (xs && xs->size() != v.size())
          return why = "the X and Y arrays differ in length", false;
        line += '(';
        for (size_t k = 0; k < v.size(); ++k) {
          if (k) line += ',';
          if (!std::isfinite(v[k])) return why = at + " holds a number that is not finite", false;
          Real(v[k]);
        }
        line += ')';
        break;
      }
      case FieldType::IntArray: {
        const auto& v = At<std::vector<int32_t>>(record, f.offset);
        line += '(';
        for (size_t k = 0; k < v.size(); ++k) {
          if (k) line += ',';
          Integer(v[k]);
        }
        line += ')';
        break;
      }
    }
  }
  line += ')';
  return true;
}

// ---------------------------------------------------------------- library

SfcLibrary::SfcLibrary() = default;
SfcLibrary::~SfcLibrary() { FreeModel(); }

void SfcLibrary::Fail(int code, std::string message) {
  messageCode_ = code;
  message_ = std::move(message);
}

int SfcLibrary::PopMsg(char** message, int* code, char** secondMessage) {
  handedMessage_ = message_;
  handedSecond_ = secondMessage_;
  if (message) *message = handedMessage_.data();
  if (code) *code = messageCode_;
  if (secondMessage) *secondMessage = handedSecond_.data();
  return 0;
}

void SfcLibrary::FreeModel() {
  for (auto& f : features_)
    if (f.record) f.type->destroy(f.record);
  features_.clear();
  for (auto& list : assemblies_) {
    for (auto& a : list)
      if (a.item.record) a.item.type->destroy(a.item.record);
    list.clear();
  }
  for (int k = 0; k < 7; ++k) {
    tables_[k].clear();
    tableBytes_[k].clear();
    tableCursor_[k] = 0;
  }
  for (auto& c : assemblyCursor_) c = 0;
  index_.clear();
  current_ = nullptr;
  featureCursor_ = 0;
  for (auto& h : header_) h.clear();
  version_.clear();
}

void SfcLibrary::CopyHeader(char* creator, char* affiliation, char* translator, char* libraryVersion) const {
  char* out[4] = {creator, affiliation, translator, libraryVersion};
  for (int i = 0; i < 4; ++i)
    if (out[i]) CopyText(out[i], kMaxHeaderBytes + 1, header_[i]);
}

bool SfcLibrary::ParseFile(std::string_view text) {
  FreeModel();
  mode_ = Mode::Read;
  Parser parser(*this, text);
  if (!parser.Run()) {
    FreeModel();
    mode_ = Mode::Closed;
    return false;
  }
  size_t n = features_.size();
  for (const auto& list : assemblies_) n += list.size();
  index_.reserve(n);
  for (size_t i = 0; i < features_.size(); ++i) index_.push_back({features_[i].record, i});
  for (int k = 0; k < 3; ++k)
    for (size_t i = 0; i < assemblies_[k].size(); ++i)
      index_.push_back({assemblies_[k][i].item.record, (uint64_t(k + 1) << 32) | i});
  std::sort(index_.begin(), index_.end());
  return true;
}

uint64_t* SfcLibrary::Find(const void* record) {
  auto it = std::lower_bound(index_.begin(), index_.end(), std::pair<const void*, uint64_t>(record, 0));
  return it != index_.end() && it->first == record ? &it->second : nullptr;
}

int SfcLibrary::OpenText(std::string_view text, char* creator, char* affiliation, char* translator,
                         char* libraryVersion) {
  if (mode_ != Mode::Closed) return Fail(-1, "a file is already open"), -1;
  if (text.size() > kMaxFileBytes) return Fail(-1, "the file is larger than 1 GiB"), -1;
  if (!ParseFile(text)) return -1;
  CopyHeader(creator, affiliation, translator, libraryVersion);
  return 0;
}

int SfcLibrary::OpenRead(const char* path, char* creator, char* affiliation, char* translator,
                         char* libraryVersion) {
  if (mode_ != Mode::Closed) return Fail(-1, "a file is already open"), -1;
  if (!path) return Fail(-1, "no file name"), -1;
  struct stat st;
  if (::stat(path, &st) != 0 || !S_ISREG(st.st_mode))
    return Fail(-1, std::string(path) + ": " + std::strerror(errno ? errno : EINVAL)), -1;
  if (size_t(st.st_size) > kMaxFileBytes) return Fail(-1, std::string(path) + ": larger than 1 GiB"), -1;
  std::vector<uint8_t> bytes;
  if (!kv::ReadWholeFile(path, bytes)) return Fail(-1, std::string(path) + ": cannot be read"), -1;
  const int r = OpenText(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), creator,
                         affiliation, translator, libraryVersion);
  if (r < 0) message_ = BaseName(path) + ": " + message_;
  return r;
}

int SfcLibrary::GetVersion(char* version) {
  if (mode_ != Mode::Read || !version) return Fail(-1, "no file is open for reading"), -1;
  CopyText(version, kMaxHeaderBytes + 1, version_);
  return 0;
}

int SfcLibrary::ReadTable(int kind, void* record, int* end) {
  const RecordType* t = TableType(kind);
  if (mode_ != Mode::Read || !t || !record || !end) {
    if (end) *end = 1;
    return -1;
  }
  auto& list = tables_[kind - 1];
  size_t& c = tableCursor_[kind - 1];
  if (c >= list.size()) {
    *end = 1;
    return 0;
  }
  const TableEntry& e = list[c++];
  std::memcpy(record, tableBytes_[kind - 1].data() + e.offset, t->size);
  *end = c >= list.size() ? 1 : 0;
  return e.code;
}

int SfcLibrary::ReadAssembly(int kind, void** record, int* end) {
  if (mode_ != Mode::Read || kind < 1 || kind > 3 || !record || !end) {
    if (end) *end = 1;
    return -1;
  }
  auto& list = assemblies_[kind - 1];
  size_t& c = assemblyCursor_[kind - 1];
  current_ = nullptr;
  featureCursor_ = 0;
  // Assemblies deleted before they were read are passed over.
  while (c < list.size() && !list[c].item.record) ++c;
  if (c >= list.size()) {
    *end = 1;
    return -1;
  }
  current_ = &list[c++];
  size_t rest = c;
  while (rest < list.size() && !list[rest].item.record) ++rest;
  *end = rest >= list.size() ? 1 : 0;
  *record = current_->item.record;
  return current_->number;
}

int SfcLibrary::ReadNextFeature(char* typeName, void** record, int* end) {
  if (mode_ != Mode::Read || !typeName || !record || !end) {
    if (end) *end = 1;
    return -1;
  }
  const uint32_t n = current_ ? current_->featureCount : 0;
  auto live = [&](uint32_t i) { return features_[current_->firstFeature + i].record != nullptr; };
  while (featureCursor_ < n && !live(featureCursor_)) ++featureCursor_;
  if (featureCursor_ >= n) {
    *end = 1;
    return 0;
  }
  const Item& f = features_[current_->firstFeature + featureCursor_++];
  uint32_t rest = featureCursor_;
  while (rest < n && !live(rest)) ++rest;
  *end = rest >= n ? 1 : 0;
  std::snprintf(typeName, 64, "%s", f.type->keyword);
  *record = f.record;
  return 1;
}

int SfcLibrary::DeleteFeature(const char*, void** record) {
  if (!record || !*record) return 0;
  uint64_t* where = mode_ == Mode::Read ? Find(*record) : nullptr;
  if (!where || (*where >> 32) != 0 || !features_[*where].record)
    return Fail(-1, "a feature that the library did not hand out"), -1;
  Item& f = features_[*where];
  f.type->destroy(f.record);
  f.record = nullptr;
  *record = nullptr;
  return 0;
}

int SfcLibrary::DeleteAssembly(int, void** record) {
  if (!record || !*record) return 0;
  uint64_t* where = mode_ == Mode::Read ? Find(*record) : nullptr;
  const uint64_t kind = where ? *where >> 32 : 0;
  if (kind < 1 || kind > 3) return Fail(-1, "an assembly that the library did not hand out"), -1;
  Assembly& a = assemblies_[kind - 1][*where & 0xffffffffu];
  if (!a.item.record) return Fail(-1, "an assembly that was deleted before"), -1;
  a.item.type->destroy(a.item.record);
  a.item.record = nullptr;
  *record = nullptr;
  return 0;
}

int SfcLibrary::SetVersion(const char* version) {
  if (!version || !KnownVersion(version))
    return Fail(-1, std::string("SXF version '") + (version ? version : "") + "' is not supported"), -1;
  if (mode_ != Mode::Closed) return Fail(-1, "the version is set before the file is opened"), -1;
  writeVersion_ = version;
  return 0;
}

int SfcLibrary::OpenWrite(const char* path, const char* creator, const char* affiliation,
                          const char* translator) {
  if (mode_ != Mode::Closed) return Fail(-1, "a file is already open"), -1;
  if (!path || !*path) return Fail(-1, "no file name"), -1;
  auto w = std::make_unique<Writer>(path);
  if (const int err = w->file.Open())
    return Fail(-1, std::string(path) + ": cannot be created: " + std::strerror(err)), -1;
  w->version = writeVersion_;
  std::time_t now = std::time(nullptr);
  if (const char* fixed = std::getenv("SOURCE_DATE_EPOCH"))
    now = std::time_t(std::strtoll(fixed, nullptr, 10));
  std::tm tm{};
  gmtime_r(&now, &tm);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  auto header = [](const char* s) {
    s = s ? s : "";
    return std::string_view(s, SjisCut(s, strnlen(s, kMaxHeaderBytes + 1), kMaxHeaderBytes));
  };
  std::string& l = w->line;
  l = "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(('SXF feature comment file'),'2;1');\nFILE_NAME(";
  w->Text(BaseName(path));
  l += ',';
  w->Text(stamp);
  l += ",(";
  w->Text(header(creator));
  l += "),(";
  w->Text(header(affiliation));
  l += "),";
  w->Text(std::string(kLibraryVersion) + "$$" + w->version);
  l += ',';
  w->Text(header(translator));
  l += ",'');\nFILE_SCHEMA(('ASSOCIATIVE_DRAUGHTING'));\nENDSEC;\nDATA;\n";
  w->Put(l);
  writer_ = std::move(w);
  mode_ = Mode::Write;
  return 0;
}

int SfcLibrary::WriteTable(int kind, const void* record) {
  const RecordType* t = TableType(kind);
  if (mode_ != Mode::Write) return Fail(-1, "no file is open for writing"), -1;
  Writer& w = *writer_;
  std::string why;
  int code = -1;
  if (!t || !record) {
    why = "no such table";
  } else {
    w.line = "/*SXF\n#" + std::to_string(w.nextId) + " = " + t->keyword;
    if (w.Arguments(*t, record, why)) code = w.coder.Code(kind, record, why);
  }
  if (code <= 0) {
    w.failed = true;
    return Fail(-1, std::string(t ? t->keyword : "table") + " refused: " + why), -1;
  }
  ++w.nextId;
  w.line += "\nSXF*/\n";
  w.Put(w.line);
  return code;
}

int SfcLibrary::WriteAssembly(int kind, const void* record) {
  const RecordType* t = AssemblyType(kind);
  if (mode_ != Mode::Write) return Fail(-1, "no file is open for writing"), -1;
  Writer& w = *writer_;
  std::string why = "no such assembly";
  const int32_t id = w.nextId;
  if (t && record) {
    w.line = "/*SXF\n#" + std::to_string(id) + " = " + t->keyword;
    if (w.Arguments(*t, record, why)) {
      ++w.nextId;
      w.assemblyOpen = true;
      w.line += "\nSXF*/\n";
      w.Put(w.line);
      return id;
    }
  }
  w.failed = true;
  return Fail(-1, std::string(t ? t->keyword : "assembly") + " refused: " + why), -1;
}

int SfcLibrary::WriteFeature(const char* typeName, const void* record) {
  if (mode_ != Mode::Write) return Fail(-1, "no file is open for writing"), -1;
  Writer& w = *writer_;
  const RecordType* t = typeName ? FeatureType(typeName) : nullptr;
  std::string why;
  if (!t || !record) {
    why = "no such feature type";
  } else if (!w.assemblyOpen) {
    why = "no assembly is open";
  } else if (t->kind == 23 && w.version == "2.0") {
    why = "not part of SXF version 2.0";
  } else {
    const int32_t id = w.nextId;
    w.line = "/*SXF\n#" + std::to_string(id) + " = " + t->keyword;
    if (w.Arguments(*t, record, why)) {
      ++w.nextId;
      w.line += "\nSXF*/\n";
      w.Put(w.line);
      return id;
    }
  }
  w.failed = true;
  return Fail(-1, std::string(typeName ? typeName : "feature") + " refused: " + why), -1;
}

int SfcLibrary::Close() {
  if (mode_ == Mode::Read) {
    FreeModel();
    mode_ = Mode::Closed;
    return 0;
  }
  if (mode_ != Mode::Write) return 0;
  std::unique_ptr<Writer> w = std::move(writer_);
  mode_ = Mode::Closed;
  if (w->failed) {
    w->file.Abort();
    return -1;  // the message of the refused call stays
  }
  w->Put("ENDSEC;\nEND-ISO-10303-21;\n");
  w->Flush();
  int err = w->error;
  if (!err)
    err = w->file.Commit();
  else
    w->file.Abort();
  if (err) return Fail(-1, w->file.target() + ": cannot be written: " + std::strerror(err)), -1;
  return 0;
}

}  // namespace sxf::sfc
