// The reader of the library: a file parsed into its header and its
// instances, each record's fields filled from its arguments, the records of
// an unknown or bad instance skipped with a message.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>

#include "importers/sxf_common/sfc_library.h"
#include "importers/sxf_common/sfc_library_support.h"

#pragma GCC diagnostic ignored "-Winvalid-offsetof"

namespace sxf::sfc {

// Moves to the next byte that matters while keeping line_ right, since messages and their codes
// are built from it. With comments true, ordinary comments are passed as well, and the loop goes
// round again because more space or another comment may follow. Run and Block pass false: there a
// comment can hold features, so its opening must stay visible to the caller.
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
    // The scan has run to the end of the file by now, so line_ goes back to where the comment
    // opened and the message points there.
    line_ = start;
    return Error("a comment is not closed");
  }
  p_ += 2;
  return true;
}

// Skips space and comments, then takes w by plain comparison of its bytes. Nothing is checked
// about the byte after w, and on failure p_ stays in front of the text that did not match.
bool SfcLibrary::Parser::Expect(std::string_view w) {
  if (!Space(true)) return false;
  if (!Sees(w)) {
    if (p_ >= end_) return Error("the file ends where \"" + std::string(w) + "\" belongs");
    std::string what(1, '"');
    what.append(w).append("\" expected");
    return Error(std::move(what));
  }
  p_ += w.size();
  return true;
}

// The caller must have skipped space already. The result is a view into the file's text, so it
// stays usable while later arguments are parsed. Digits and '-' are accepted only after the first
// character.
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

// Reads one value and sorts it by its first byte, without converting it. The view in s points into
// the file's text; numbers are checked later by Fill, quotes are resolved later by Unquote.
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
        // Two quotes in a row are one quote inside the text, so both are passed and the scan goes
        // on. They stay doubled in raw: 'O''Neil' gives O''Neil here and O'Neil after Unquote.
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
  // Letters and signs are taken after the first byte so that exponents such as 1.5E-3 stay in one
  // token. This also lets through tokens like 12-5, which Fill refuses because the conversion does
  // not reach the end.
  if (std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.' || c == '$' ||
      c == '*' || c == '#') {
    ++p_;
    while (p_ < end_ && (std::isalnum(static_cast<unsigned char>(*p_)) || *p_ == '.' || *p_ == '+' ||
                         *p_ == '-' || *p_ == '_'))
      ++p_;
    // A token that both starts and ends with a dot, such as .T., is an enumeration and becomes
    // 'o', while .5 and 5. remain numbers. The length test keeps a lone dot from counting as its
    // own closing dot.
    const bool number = c != '$' && c != '*' && c != '#' && !(c == '.' && p_ - b > 1 && p_[-1] == '.');
    s = {number ? 'n' : 'o', std::string_view(b, size_t(p_ - b))};
    if (size_t(p_ - b) > 400) return Error("a number longer than 400 characters");
    return true;
  }
  return Error(std::string("unexpected character '") + c + "' in an argument list");
}

// Fills args_ and items_ for one instance, replacing those of the instance before. List values lie
// flat in items_, and an Arg names its share by index: (1,(2,3),'a') gives three args, the second
// with first 0 and count 2. Indexes stay right when items_ grows, where pointers would not.
bool SfcLibrary::Parser::Args() {
  args_.clear();
  items_.clear();
  if (!Space(false)) return false;
  if (p_ >= end_ || *p_ != '(') return Error(p_ >= end_ ? "the file ends where '(' belongs" : "'(' expected");
  ++p_;
  if (!Space(false)) return false;
  // An empty list is recognised only here, before the loop. After a comma a value must follow, so
  // (1,) fails in ScalarValue at the closing parenthesis.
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

// The result is either raw itself or a view of text_, which the next call that meets a quote
// overwrites. Callers must copy the text before they unquote another.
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
  // A list stands for its first value, so ('A','B') reads as A, and an empty list as an empty
  // text. The header's author and organisation come as lists, the other texts as plain values.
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
    // Other header entities are ignored, but their arguments have already gone through Args, so a
    // malformed one still refuses the file. If FILE_NAME comes more than once, the last one sets
    // the header and the version.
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
    // Argument 4 joins the library's name and the SXF version: "LIB$$3.1" splits into LIB and 3.1.
    // The search runs from the end, so a "$$" within the name does no harm.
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
    // A semicolon inside a text does not end the instance, so texts are read whole by ScalarValue,
    // which also counts their line breaks.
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
    // An instance may run over several lines; Handle gets the line it starts on for its messages.
    const int line = line_;
    if (*p_ != '#') return Error("'#' expected in a feature comment");
    ++p_;
    const char* d = p_;
    while (p_ < end_ && std::isdigit(static_cast<unsigned char>(*p_))) ++p_;
    int32_t id = 0;
    const auto r = std::from_chars(d, p_, id);
    // from_chars reports both a missing number and one too large for 32 bits, such as 2147483648.
    // Zero is refused too, and a sign never gets this far because only digits were collected.
    if (r.ec != std::errc() || r.ptr != p_ || id <= 0) return Error("a bad instance number");
    if (!Space(false)) return false;
    if (p_ >= end_ || *p_ != '=') return Error("'=' expected");
    ++p_;
    if (!Space(false)) return false;
    std::string_view kw;
    if (!Keyword(kw) || !Args() || !Space(false)) return false;
    // The semicolon is optional after an instance in a feature comment, unlike in the header,
    // where Expect demands it.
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

// Converts the arguments of the last Args call into the record, one per field in the same order.
// On failure why is set and the record may be partly filled, so the caller has to destroy it.
bool SfcLibrary::Parser::Fill(const RecordType& t, void* record, std::string& why) {
  if (args_.size() != t.fields.size())
    return why = std::to_string(args_.size()) + " arguments where " + std::to_string(t.fields.size()) +
                 " belong",
           false;
  // Holds the value of the Count field read last, which sets the exact length of the arrays after
  // it. A record type must therefore list its Count field before its arrays; until then only an
  // empty list fits.
  int32_t count = 0;
  auto integer = [&](const Scalar& s, int32_t& v) {
    if (s.kind != 'n') return false;
    std::string_view r = s.raw;
    // from_chars takes a leading minus but no plus, so the plus is removed first. The conversion
    // must also use up the token, which is why 3.0 is no integer.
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
    // A token such as -inf passes the scanner and from_chars, so the finite test is what keeps it
    // out of the record.
    return res.ec == std::errc() && res.ptr == r.data() + r.size() && std::isfinite(v);
  };
  for (size_t i = 0; i < t.fields.size(); ++i) {
    const Field& f = t.fields[i];
    const Arg& a = args_[i];
    const std::string at = "argument " + std::to_string(i + 1);
    const bool wantList = f.type == FieldType::Ints || f.type == FieldType::Reals ||
                          f.type == FieldType::XArray || f.type == FieldType::YArray ||
                          f.type == FieldType::IntArray;
    // Settled before the switch, so the cases can use a.s or the list range without asking which
    // of the two the argument holds.
    if (a.list != wantList) return why = at + (wantList ? " is not a list" : " is a list"), false;
    switch (f.type) {
      case FieldType::Int:
      case FieldType::Count: {
        int32_t v;
        if (!integer(a.s, v)) return why = at + " is not an integer", false;
        // A field whose lo is above its hi has no range limit.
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
        // Slants are given in degrees and kept in radians: 45 is stored as about 0.7854.
        At<double>(record, f.offset) = f.type == FieldType::Slant ? v * kDegree : v;
        break;
      }
      case FieldType::Text:
        if (a.s.kind != 's') return why = at + " is not a text", false;
        // Text too long for the field is cut without a message. CopyText copies at once, so the
        // view from Unquote may be overwritten afterwards.
        CopyText(&At<char>(record, f.offset), f.size > kMaxTextBytes + 1 ? kMaxTextBytes + 1 : f.size,
                 Unquote(a.s.raw));
        break;
      case FieldType::Ints:
      case FieldType::Reals:
        // For these two types f.size counts values, not bytes, and the numbers lie in the record
        // itself. The array types below fill a vector held by the record instead.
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

// Puts one parsed instance into the model. Skipped leaves a message and returns true, so reading
// goes on with the next instance; false refuses the file. From make onwards the record belongs to
// this method until an assembly or feature list takes it, so each earlier way out must destroy it.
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
      // A full table refuses the whole file, whereas code 0 below drops just this entry.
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
      // The bytes are copied and the record is then destroyed, so a table record must not own
      // memory. The entry keeps an offset because tableBytes_ may move when it grows.
      std::memcpy(bytes.data() + offset, record, t->size);
      lib_.tables_[t->kind - 1].push_back({code, uint32_t(offset)});
      t->destroy(record);
      return true;
    }
    case RecordClass::Assembly:
      // The assembly's features will be the run of features_ that starts at its present size. With
      // 5 features stored, firstFeature is 5, and two more features make featureCount 2 for slots
      // 5 and 6.
      lib_.assemblies_[t->kind - 1].push_back({{t, record}, id, uint32_t(lib_.features_.size()), 0});
      lastKind_ = t->kind;
      return true;
    case RecordClass::Feature:
      lib_.features_.push_back({t, record});
      // lastKind_ picks the list whose last element is the assembly read last. It is not 0 here,
      // because a feature before the first assembly was skipped above.
      ++lib_.assemblies_[lastKind_ - 1].back().featureCount;
      return true;
  }
  return true;
}

}  // namespace sxf::sfc
