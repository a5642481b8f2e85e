/*
 * Reads a feature comment file into memory and hands out its records, or writes records one by one
 * into a new file. mode_ decides which calls work: opening needs Closed, and Close leads back to
 * it. When reading, the file is parsed at once; cursors then step through tables and assemblies,
 * and ReadAssembly selects the assembly whose features ReadNextFeature returns. When writing, the
 * calls check a record against its field map, build its text in a shared line and pass it to a
 * buffer. One refused record marks the whole output as failed, and Close then discards it.
 */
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

#include "importers/sxf_common/sfc_library_support.h"
#include "platform/file_util.h"

#pragma GCC diagnostic ignored "-Winvalid-offsetof"

namespace sxf::sfc {

namespace {

// Goes into the file header together with the SXF version, joined by "$$" in OpenWrite.
constexpr const char* kLibraryVersion = "kvsxf 1.0";
// "a/b.sfc" gives "b.sfc"; a path without a slash comes back whole.
std::string BaseName(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

}  // namespace

// size includes the terminating zero and has to be at least 1, or size - 1 wraps round. The rest
// of the field is cleared, so no earlier bytes stay behind the text.
void detail::CopyText(char* out, size_t size, std::string_view text) {
  const size_t n = SjisCut(text.data(), text.size(), size - 1);
  std::memcpy(out, text.data(), n);
  std::memset(out + n, 0, size - n);
}

// A fixed set, so the result does not depend on the locale and bytes above 0x7F need no cast.
bool detail::IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

bool KnownVersion(std::string_view v) { return v == "2.0" || v == "3.0" || v == "3.1"; }

// ---------------------------------------------------------------- writing

class SfcLibrary::Writer {
 public:
  explicit Writer(std::string path) : file(std::move(path)) {}
  kv::TReplacingFile file;
  // line holds the record being built and buf the finished text waiting for output. A refused
  // record therefore never reaches buf.
  std::string buf, line, version;
  // failed is never reset during a write: after one refusal Close gives up the file, even if later
  // calls succeed.
  bool failed = false, assemblyOpen = false;
  // One counter for tables, assemblies and features: after two tables (#1, #2) and a sheet (#3),
  // the first feature is #4.
  int32_t nextId = 1;
  // The errno of the first failed write. It is not reported until Close, so the write calls still
  // return codes after it.
  int error = 0;
  TableCoder coder;

  void Put(std::string_view s) {
    buf += s;
    if (buf.size() >= 65536) Flush();
  }
  // write may take only part of the data, so the loop goes on from done. A return of 0 is turned
  // into EIO to keep the loop from spinning. The buffer is cleared after an error too, so it does
  // not grow while the remaining records are dropped.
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
  // Doubles apostrophes, so it's becomes 'it''s'. Going byte by byte does not break Shift-JIS
  // pairs, whose second bytes start at 0x40, above the apostrophe.
  void Text(std::string_view s) {
    line += '\'';
    for (char c : s) {
      line += c;
      if (c == '\'') line += '\'';
    }
    line += '\'';
  }
  // The longest int32, -2147483648, has 11 characters, so 16 are enough and the error result needs
  // no test.
  void Integer(int32_t v) {
    char b[16];
    line.append(b, std::to_chars(b, b + sizeof b, v).ptr);
  }
  // to_chars gives the shortest text that reads back as the same double, but the format wants a
  // decimal point and a capital E. So 5 becomes "5.", 1e+30 becomes "1.E+30" and 1.5e-07 becomes
  // "1.5E-07". The value has to be finite; Arguments tests that before calling.
  void Real(double v) {
    char b[40];
    char* e = std::to_chars(b, b + sizeof b, v).ptr;
    std::string_view s(b, size_t(e - b));
    const size_t exp = s.find('e');
    // Without a point, one goes in before the exponent. When there is no exponent, exp is npos and
    // substr takes the whole number.
    if (s.find('.') == std::string_view::npos) {
      line.append(s.substr(0, exp));
      line += '.';
      if (exp != std::string_view::npos) line.append(s.substr(exp));
    } else {
      line.append(s);
    }
    // Counts back from the end of line, since line already holds earlier text. For "1e+30" the
    // tail from the e is 4 characters long, which lands on the e of "1.e+30".
    if (exp != std::string_view::npos) line[line.size() - (s.size() - exp)] = 'E';
  }
  // The arguments of a record; false with why when a field is refused.
  bool Arguments(const RecordType& t, const void* record, std::string& why);
};

// Appends to line as it goes and leaves it half built on a refusal; the callers then do not put it
// out, and the next record assigns line afresh. The field number in why is the position of the
// argument in the file, counted from 1.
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
        // lo greater than hi means unlimited, so the order of the two limits is tested first.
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
        // Tested after the conversion, because infinity and NaN have no form in the file.
        if (!std::isfinite(v)) return why = at + " is not a finite number", false;
        Real(v);
        break;
      }
      case FieldType::Text: {
        const char* s = &At<char>(record, f.offset);
        // strnlen stops at the field's end if the terminating zero is absent. Text over 256 bytes
        // is shortened without an error.
        const size_t n = strnlen(s, f.size);
        Text(std::string_view(s, SjisCut(s, n, kMaxTextBytes)));
        break;
      }
      case FieldType::Ints:
      case FieldType::Reals:
        line += '(';
        // Writes f.size values whatever count another field gives, because the file form has lists
        // of fixed length.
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
        // The vector's length is written, not the int32 in the record, so the two cannot disagree
        // in the file. The type of the next entry tells which kind of vector to read; a Count as
        // the last entry would read past the map.
        const size_t n = next.type == FieldType::IntArray
                             ? At<std::vector<int32_t>>(record, next.offset).size()
                             : At<std::vector<double>>(record, next.offset).size();
        // This limit also keeps the cast to int32_t below from overflowing.
        if (n > size_t(f.hi)) return why = at + ": more than " + std::to_string(f.hi) + " values", false;
        Integer(int32_t(n));
        break;
      }
      case FieldType::XArray:
      case FieldType::YArray: {
        const auto& v = At<std::vector<double>>(record, f.offset);
        // Remembers the X vector so that the Y vector, which follows it in the map, can be
        // compared with it. A point list of unequal lengths is refused.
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
// Frees the records handed out by the read calls as well, so their pointers must not outlive the
// library object.
SfcLibrary::~SfcLibrary() { FreeModel(); }

// Keeps only the latest message. Callers use it as return Fail(...), -1, which sets the message
// and gives the result in one statement.
void SfcLibrary::Fail(int code, std::string message) {
  messageCode_ = code;
  message_ = std::move(message);
}

// Copies the texts into members of their own, so the returned pointers stay good until the next
// PopMsg even if another call fails in between. They belong to the library. The message is not
// cleared, so a second call gives it again.
int SfcLibrary::PopMsg(char** message, int* code, char** secondMessage) {
  handedMessage_ = message_;
  handedSecond_ = secondMessage_;
  if (message) *message = handedMessage_.data();
  if (code) *code = messageCode_;
  if (secondMessage) *secondMessage = handedSecond_.data();
  return 0;
}

// A null record is one the caller has already deleted, hence the tests. current_ points into the
// assembly lists and has to be reset with them. The mode and the messages are left alone, so the
// reason for a failed parse survives.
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

// The buffers have to hold 258 bytes each, since CopyText fills them to the end. A null pointer
// skips that text.
void SfcLibrary::CopyHeader(char* creator, char* affiliation, char* translator, char* libraryVersion) const {
  char* out[4] = {creator, affiliation, translator, libraryVersion};
  for (int i = 0; i < 4; ++i)
    if (out[i]) CopyText(out[i], kMaxHeaderBytes + 1, header_[i]);
}

// On failure the half-built model is freed and the mode goes back to Closed, so another file can
// be opened at once. The index is built only after parsing, when the positions in the lists are
// final.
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
  // The upper 32 bits hold the assembly kind, 0 for features, and the lower ones the position. The
  // third assembly of kind 2 gets (2 << 32) | 2.
  for (int k = 0; k < 3; ++k)
    for (size_t i = 0; i < assemblies_[k].size(); ++i)
      index_.push_back({assemblies_[k][i].item.record, (uint64_t(k + 1) << 32) | i});
  std::sort(index_.begin(), index_.end());
  return true;
}

// Binary search in the list that ParseFile sorted by address; the tag 0 in the key sorts before
// other tags of the same address. Entries of deleted records stay in the index, so callers have to
// check that the record is still there.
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

// The size is tested before the file is loaded, so a huge one costs no memory. OpenText tests the
// bytes actually read once more.
int SfcLibrary::OpenRead(const char* path, char* creator, char* affiliation, char* translator,
                         char* libraryVersion) {
  if (mode_ != Mode::Closed) return Fail(-1, "a file is already open"), -1;
  if (!path) return Fail(-1, "no file name"), -1;
  struct stat st;
  if (::stat(path, &st) != 0 || !S_ISREG(st.st_mode))
    return Fail(-1, std::string(path) + ": " + kv::ErrorText(errno ? errno : EINVAL)), -1;
  if (size_t(st.st_size) > kMaxFileBytes) return Fail(-1, std::string(path) + ": larger than 1 GiB"), -1;
  std::vector<uint8_t> bytes;
  if (!kv::ReadWholeFile(path, bytes)) return Fail(-1, std::string(path) + ": cannot be read"), -1;
  const int r = OpenText(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), creator,
                         affiliation, translator, libraryVersion);
  // OpenText does not know the file, so its message gets the name in front here.
  if (r < 0) message_ = BaseName(path) + ": " + message_;
  return r;
}

int SfcLibrary::GetVersion(char* version) {
  if (mode_ != Mode::Read || !version) return Fail(-1, "no file is open for reading"), -1;
  CopyText(version, kMaxHeaderBytes + 1, version_);
  return 0;
}

// Returns the entry's code, 0 when nothing is left and -1 for a bad call. *end turns 1 together
// with the last entry, so a loop has to use the record before testing it. With two layers the
// calls give end 0, then 1, then 1 with result 0. The caller's buffer has to hold t->size bytes.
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

// Call this before ReadNextFeature, as it selects the assembly and restarts its features. Reading
// any kind replaces the selection, and a call that finds none leaves nothing selected. At the end
// the result is -1, where ReadTable gives 0. The record stays with the library until it is deleted
// or the file is closed.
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
  // Looks ahead past deleted entries, so *end is also 1 when only deleted assemblies remain.
  size_t rest = c;
  while (rest < list.size() && !list[rest].item.record) ++rest;
  *end = rest >= list.size() ? 1 : 0;
  *record = current_->item.record;
  return current_->number;
}

// Returns 1 with a feature, 0 when the assembly has no more and -1 for a bad call. typeName has to
// hold 64 bytes.
int SfcLibrary::ReadNextFeature(char* typeName, void** record, int* end) {
  if (mode_ != Mode::Read || !typeName || !record || !end) {
    if (end) *end = 1;
    return -1;
  }
  const uint32_t n = current_ ? current_->featureCount : 0;
  // Uses current_ without a test; with no assembly selected n is 0, so the loops never call it.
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

// The type name is ignored; the index decides what the pointer is. A null pointer counts as done.
// The emptied item keeps its place in features_, because assemblies address their features by
// position.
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

// The kind passed in is ignored in favour of the one in the index. Only the assembly's own record
// is freed: its features remain and, if it is the selected one, can still be read.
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

// Has to come before OpenWrite, which copies the version into the writer. The setting stays for
// later files.
int SfcLibrary::SetVersion(const char* version) {
  if (!version || !KnownVersion(version))
    return Fail(-1, std::string("SXF version '") + (version ? version : "") + "' is not supported"), -1;
  if (mode_ != Mode::Closed) return Fail(-1, "the version is set before the file is opened"), -1;
  writeVersion_ = version;
  return 0;
}

// writer_ and mode_ are set last, so a failed open leaves the library closed and ready for another
// try.
int SfcLibrary::OpenWrite(const char* path, const char* creator, const char* affiliation,
                          const char* translator) {
  if (mode_ != Mode::Closed) return Fail(-1, "a file is already open"), -1;
  if (!path || !*path) return Fail(-1, "no file name"), -1;
  auto w = std::make_unique<Writer>(path);
  if (const int err = w->file.Open())
    return Fail(-1, std::string(path) + ": cannot be created: " + kv::ErrorText(err)), -1;
  w->version = writeVersion_;
  std::time_t now = std::time(nullptr);
  // SOURCE_DATE_EPOCH gives the time in seconds since 1970, so repeated runs can produce the same
  // header. The stamp is in UTC: 0 gives 1970-01-01T00:00:00.
  if (const char* fixed = std::getenv("SOURCE_DATE_EPOCH"))
    now = std::time_t(std::strtoll(fixed, nullptr, 10));
  std::tm tm{};
  gmtime_r(&now, &tm);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  // Null becomes an empty text. strnlen looks at 258 bytes though the limit is 257: if byte 257
  // opens a pair, SjisCut then sees its second half and drops both.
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

// The result is the code from the coder, which later records use, and not the # number in the
// file. The coder is asked only once the fields have passed. The number advances on success alone,
// so it has no gaps.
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

// Returns the # number. assemblyOpen stays set until the file is closed, so only features before
// the first assembly are refused. Arguments replaces the preset reason when it refuses a field.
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

// Needs an assembly written before it. Kind 23 is ATTRIBUTE, which is refused when the version is
// 2.0.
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

// The writer is taken out and the mode reset first, so the library can open another file whatever
// happens next. With nothing open the result is 0.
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
  // Put flushes only from 65536 bytes on, so the rest has to go out here, before error is read;
  // Commit is reached only without a write error.
  w->Flush();
  int err = w->error;
  if (!err)
    err = w->file.Commit();
  else
    w->file.Abort();
  if (err) return Fail(-1, w->file.target() + ": cannot be written: " + kv::ErrorText(err)), -1;
  return 0;
}

}  // namespace sxf::sfc
