/*
 * Turns IGES text held in memory into HPGL/2 commands in Out and a readable summary in Info. Run
 * takes the sections in file order: the Global section gives the delimiters and the unit scale,
 * the directory becomes a table, and of the parameter lines only the offsets are kept, to be read
 * on demand through cursors. A walk over the directory, made once for each view when there is a
 * drawing entity, then hands visible independent entities to their handlers from the dispatch
 * table. The steps share IgesStatus, and a section that leaves it other than 0 prevents the
 * drawing.
 */
#include "importers/iges/iges_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

#include "importers/iges/iges_draw.h"
#include "model/plotter_units.h"

namespace kv {

namespace {

constexpr std::size_t kGlobalColumns = 72;
constexpr int kParameterColumns = 64;
constexpr std::size_t kRecordLength = 80;
constexpr std::size_t kSectionColumn = 72;  // column 73, 0-based
// With a file to write to, the buffer is emptied once it holds 1 MiB, so a large drawing does not
// stay in memory whole.
constexpr std::size_t kFlushSize = std::size_t(1) << 20;

std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

std::string_view Trim(std::string_view s) {
  s = TrimRight(s);
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  return s;
}

// Error positions count from 1, so a failure at the first character is not mistaken for 0, which
// means success.
int32_t Position(std::size_t index) {
  return int32_t(std::min<std::size_t>(index + 1, std::size_t(std::numeric_limits<int32_t>::max())));
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The index after the leading blanks and the sign of a number.
std::size_t SkipBlanksAndSign(std::string_view text, bool& negative) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  return i;
}

// The text of directory field n (1 to 10) of an 80-character record.
std::string_view IgesDirectoryField(int n, std::string_view record) {
  // The last field gives its first column, 73, to the section letter and keeps 7 digits. The
  // record has to be 80 characters long, as substr throws when it starts past the end.
  if (n == 10) return record.substr(73, 7);
  return record.substr(std::size_t(n - 1) * 8, 8);
}

int32_t FieldOr(std::string_view record, int n, int32_t fallback) {
  int32_t v;
  return ParseIgesInteger(IgesDirectoryField(n, record), v) == 0 ? v : fallback;
}

// The result is an HPGL/2 line type for IgesSelectLineType, with 255 for a solid line. A negative
// number passes through: it points to a line font definition, which is looked up when the line
// type is selected.
int32_t LineFontOf(std::string_view record) {
  int32_t v;
  if (ParseIgesInteger(IgesDirectoryField(4, record), v) != 0) return 255;
  switch (v) {
    case 2: return 2;
    case 3: return 6;
    case 4: return 4;
    case 5: return 1;
    default: return v < 0 ? v : 255;
  }
}

// Digits 2k+1 and 2k+2 of the status number; 0 when unreadable.
uint8_t StatusDigits(std::string_view record, int k) {
  // A status number "00010300" gives 0, 1, 3 and 0 for k = 0 to 3.
  int32_t v;
  if (ParseIgesInteger(IgesDirectoryField(9, record).substr(std::size_t(k) * 2, 2), v) != 0) return 0;
  return uint8_t(v);
}

// The text of a Hollerith token after its first "H"; false without one.
bool HollerithText(std::string_view token, std::string_view& text) {
  const std::size_t h = token.find('H');
  if (h == std::string_view::npos) return false;
  text = token.substr(h + 1);
  return true;
}

const char* VersionName(int32_t v) {
  static const char* const kNames[] = {"1.0", "ANSI Y14.26M-1981", "2.0", "3.0", "ASME/ANSI Y14.26M-1987",
                                       "4.0", "ASME Y14.26-1989",  "5.0", "5.1", "USPRO/IPO100 IGES5.2",
                                       "5.3"};
  return v >= 1 && v <= 11 ? kNames[v - 1] : "?";
}

const char* DraftingStandardName(int32_t v) {
  static const char* const kNames[] = {
      "No standard specified", "ISO", "AFNOR", "ANSI", "BSI", "CSA", "DIN", "JIS"};
  return v >= 0 && v <= 7 ? kNames[v] : "?";
}

bool EqualsUpper(std::string_view s, std::string_view upper) {
  if (s.size() != upper.size()) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    if (c != upper[i]) return false;
  }
  return true;
}

}  // namespace

// ---- numbers -------------------------------------------------------------------------

int32_t ParseIgesInteger(std::string_view text, int32_t& value) {
  // The result is 0 or the position of the offending character: "12A" gives 3 and an empty text
  // gives 1. After a failure value is 0.
  value = 0;
  text = TrimRight(text);
  const std::size_t n = text.size();
  bool negative;
  std::size_t i = SkipBlanksAndSign(text, negative);
  const bool hex = i < n && text[i] == '$';
  if (hex) ++i;
  if (i >= n) return Position(n);
  // The decimal limit is one above the largest int32_t so that -2147483648 can be read; the same
  // number without the minus is refused after the loop. Testing at each digit also keeps v from
  // overflowing.
  const int64_t limit = hex ? int64_t(0xFFFFFFFF) : int64_t(1) << 31;
  int64_t v = 0;
  for (; i < n; ++i) {
    const int d = hex ? HexDigit(text[i]) : (IsDigit(text[i]) ? text[i] - '0' : -1);
    if (d < 0) return Position(i);
    v = v * (hex ? 16 : 10) + d;
    if (v > limit) return Position(i);
  }
  if (hex) {
    // Hexadecimal digits are taken as a bit pattern, so $FFFFFFFF gives -1. The negation is done
    // in unsigned arithmetic, where it cannot overflow.
    const int32_t bits = int32_t(uint32_t(v));
    value = negative ? int32_t(0u - uint32_t(bits)) : bits;
    return 0;
  }
  if (!negative && v > std::numeric_limits<int32_t>::max()) return Position(n - 1);
  value = int32_t(negative ? -v : v);
  return 0;
}

// Checks the syntax by hand and leaves the conversion to from_chars. The hand check finds the
// position to report and accepts the exponent mark D, which from_chars does not know.
int32_t ParseIgesReal(std::string_view text, double& value) {
  value = 0;
  text = TrimRight(text);
  const std::size_t n = text.size();
  bool negative;
  std::size_t i = SkipBlanksAndSign(text, negative);
  const std::size_t mantissa = i;
  // Digits on both sides of the point are counted together, so "5." and ".5" are numbers and "."
  // alone is not.
  std::size_t digits = 0;
  while (i < n && IsDigit(text[i])) ++i, ++digits;
  if (i < n && text[i] == '.') {
    ++i;
    while (i < n && IsDigit(text[i])) ++i, ++digits;
  }
  if (digits == 0) return Position(i < n ? i : n);
  std::size_t exponent = n;
  bool negativeExponent = false;
  if (i < n) {
    // The first "D" reads as "E".
    if (text[i] != 'E' && text[i] != 'e' && text[i] != 'D') return Position(i);
    exponent = i++;
    // The sign is kept to tell the two range errors apart further down: 1D-400 becomes 0, while
    // 1D400 is refused.
    if (i < n && (text[i] == '+' || text[i] == '-')) negativeExponent = text[i++] == '-';
    if (i >= n) return Position(n);
    for (; i < n; ++i)
      if (!IsDigit(text[i])) return Position(i);
  }
  // A copy without the sign and with "E" for the exponent mark.
  char small[64];
  std::string large;
  const std::size_t len = n - mantissa;
  char* buf = small;
  if (len > sizeof small) {
    large.resize(len);
    buf = large.data();
  }
  std::memcpy(buf, text.data() + mantissa, len);
  if (exponent != n) buf[exponent - mantissa] = 'E';
  double v = 0;
  const auto r = std::from_chars(buf, buf + len, v, std::chars_format::general);
  if (r.ec == std::errc::result_out_of_range) {
    if (!negativeExponent || exponent == n) return Position(n - 1);
    v = 0;  // too small: zero
  } else if (r.ec != std::errc() || r.ptr != buf + len) {
    return Position(std::size_t(r.ptr - buf) + mantissa);
  }
  if (!std::isfinite(v)) return Position(n - 1);
  value = negative ? -v : v;
  return 0;
}

// Gives plotter units per model unit, at 40 to the millimetre: an inch is 25.4 * 40 = 1016. An
// unknown flag or name is taken as millimetres. The name counts only for flag 3 and must match
// whole, in upper or lower case, after its outer blanks are trimmed.
double IgesUnitFactor(int32_t flag, std::string_view name) {
  switch (flag) {
    case 1: return 1016.0;
    case 2: return 40.0;
    case 3: {
      name = Trim(name);
      struct TUnit {
        const char* name;
        double factor;
      };
      static constexpr TUnit kUnits[] = {
          {"INCH", 1016.0}, {"IN", 1016.0}, {"MM", 40.0}, {"FT", 12192.0}, {"MI", 64373760.0}, {"M", 40000.0},
          {"KM", 4.0e7},    {"MIL", 1.016}, {"UM", 0.04}, {"CM", 400.0},   {"UIN", 0.001016}};
      for (const TUnit& u : kUnits)
        if (EqualsUpper(name, u.name)) return u.factor;
      return 40.0;
    }
    case 4: return 12192.0;
    case 5: return 64373760.0;
    case 6: return 40000.0;
    case 7: return 4.0e7;
    case 8: return 1.016;
    case 9: return 0.04;
    case 10: return 400.0;
    case 11: return 0.001016;
    default: return 40.0;
  }
}

// ---- the dispatch table -----------------------------------------------------------------

TIgesEntityHandler TIgesHooks::Of(int32_t type) const {
  // A type's place in kDrawnTypes is also its place in handlers, so the two must stay in step, and
  // the binary search needs the types in ascending order.
  const auto it = std::lower_bound(kDrawnTypes.begin(), kDrawnTypes.end(), type);
  if (it == kDrawnTypes.end() || *it != type) return nullptr;
  return handlers[std::size_t(it - kDrawnTypes.begin())];
}

bool TIgesHooks::Set(int32_t type, TIgesEntityHandler h) {
  const auto it = std::lower_bound(kDrawnTypes.begin(), kDrawnTypes.end(), type);
  if (it == kDrawnTypes.end() || *it != type) return false;
  handlers[std::size_t(it - kDrawnTypes.begin())] = h;
  return true;
}

const TIgesHooks& IgesHandlers() {
  // The table is filled on the first call and shared from then on.
  static const TIgesHooks table = [] {
    TIgesHooks h;
    AddIgesDrawHandlers(h);
    return h;
  }();
  return table;
}

// ---- the reader ----------------------------------------------------------------------------

TIgesReader::TIgesReader(std::string_view input, const TIgesHooks& hooks)
    : Info("<<IGES information>>\r\n"),
      Work(input.size(), kIgesWorkPerInputByte, kIgesWorkFloor, kIgesWorkCap),
      Chords(input.size()),
      input_(input),
      hooks_(hooks) {}

// Without a file descriptor the whole text stays in Out. A write error becomes the status only
// when no earlier failure is recorded.
void TIgesReader::Write(std::string_view text) {
  Out.append(text);
  if (OutFd >= 0 && Out.size() >= kFlushSize) {
    const int e = Flush();
    if (e != 0 && IgesStatus == 0) IgesStatus = e;
  }
}

int TIgesReader::Flush() {
  if (OutFd < 0) return 0;
  std::size_t done = 0;
  // write may take only part of the buffer, so the loop goes on from done, and an interrupted call
  // is tried again. The first error stays in writeError_: later calls write nothing, drop the text
  // and return it again. Run does not flush at its end, so the caller has to, or the last part of
  // the text is lost.
  while (writeError_ == 0 && done < Out.size()) {
    const ssize_t w = ::write(OutFd, Out.data() + done, Out.size() - done);
    if (w < 0) {
      if (errno != EINTR) writeError_ = errno ? errno : EIO;
      continue;
    }
    done += std::size_t(w);
  }
  Out.clear();
  return writeError_;
}

// section_ is set before each step so that FailureWhere can name it, and cleared before drawing.
// The order is fixed: line widths in the directory need the Global section's unit scale, and
// entities need the delimiters and both tables.
int32_t TIgesReader::Run() {
  section_ = "Start";
  ReadStartSection();
  if (IgesStatus == 0) {
    section_ = "Global";
    ReadGlobalSection();
  }
  if (IgesStatus == 0) {
    section_ = "Directory";
    ReadIgesDirectorySection();
  }
  if (IgesStatus == 0) {
    section_ = "Parameter";
    ReadIgesParameterSection();
  }
  // A file whose sections failed is not drawn: the read fails anyway.
  if (IgesStatus == 0) {
    section_ = {};
    if (DrawingEntry < 0)
      WalkIgesEntities(TIgesPlacement{});
    else
      DrawIgesDrawing(DrawingEntry);
  }
  return IgesStatus;
}

// record_ is a view into input_, not a copy; ReadIgesParameterSection and FailureWhere work out
// offsets from its pointer. At the end of the input it becomes empty, which ends the section
// loops.
bool TIgesReader::ReadIgesRecord() {
  if (pos_ >= input_.size()) {
    record_ = {};
    return false;
  }
  const char* begin = input_.data() + pos_;
  const char* end = input_.data() + input_.size();
  const char* p = begin;
  if (fixedRecords_) {
    // The next 81 characters, or fewer up to a carriage return; 80 kept.
    const std::size_t n = std::min<std::size_t>(kRecordLength + 1, std::size_t(end - begin));
    while (p < begin + n && *p != '\r') ++p;
    record_ = std::string_view(begin, std::min<std::size_t>(std::size_t(p - begin), kRecordLength));
    pos_ = std::size_t(p - input_.data());
    // The 81st character may be the carriage return after a full record; it and a line feed behind
    // it are taken here, so that the next record does not begin with them.
    if (p < end && *p == '\r') {
      ++pos_;
      if (pos_ < input_.size() && input_[pos_] == '\n') ++pos_;
    }
    return true;
  }
  while (p < end && *p != '\r' && *p != '\n') ++p;
  record_ = std::string_view(begin, std::size_t(p - begin));
  pos_ = std::size_t(p - input_.data());
  if (p < end) {
    ++pos_;
    if (*p == '\r' && pos_ < input_.size() && input_[pos_] == '\n') ++pos_;
  }
  return true;
}

// ---- Start and Global sections ---------------------------------------------------------------

void TIgesReader::ReadStartSection() {
  Info += "  Start Section information = \r\n";
  // A first line longer than a record with the Start letter in its place:
  // the records follow each other in fixed units without line ends.
  fixedRecords_ = false;
  {
    const std::string_view rest = input_.substr(pos_);
    const std::string_view first = rest.substr(0, std::min(rest.find_first_of("\r\n"), rest.size()));
    fixedRecords_ = first.size() > kRecordLength && first[kSectionColumn] == 'S';
  }
  ReadIgesRecord();
  // The loop stops at the first record that is not an S record and leaves it in record_. The later
  // sections rely on this: each begins with the record its predecessor read ahead.
  while (IgesStatus == 0 && record_.size() >= kRecordLength && record_[kSectionColumn] == 'S') {
    Info += "   ";
    Info += TrimRight(record_.substr(0, kGlobalColumns));
    Info += "\r\n";
    ReadIgesRecord();
  }
}

char TIgesReader::GlobalChar() const {
  const std::size_t i = std::size_t(globalColumn_ - 1);
  // Past the end of a short record (the end of the input): the end of the
  // parameters.
  return i < record_.size() ? record_[i] : IgesRecordDelimiter;
}

void TIgesReader::GlobalStep() {
  if (++globalColumn_ > int(kGlobalColumns)) {
    ReadIgesRecord();
    globalColumn_ = 1;
  }
}

bool TIgesReader::NextGlobalParameter(std::string& token) {
  token.clear();
  // The step leaves the previous delimiter, or column 0 at the start. A first parameter "1H,"
  // stops at the comma as "1H"; the count then takes that comma as text, and the cursor comes to
  // rest on the delimiter behind it.
  GlobalStep();
  for (;;) {
    const char c = GlobalChar();
    if (c == IgesParameterDelimiter || c == IgesRecordDelimiter) break;
    if (!token.empty() || c != ' ') token += c;
    GlobalStep();
  }
  // A Hollerith string takes its characters whatever they are.
  const std::size_t h = token.size() > 1 ? token.find('H', 1) : std::string::npos;
  if (h != std::string::npos) {
    int32_t count;
    if (ParseIgesInteger(std::string_view(token).substr(0, std::min<std::size_t>(h, 5)), count) != 0)
      count = 0;
    for (int64_t have = int64_t(token.size() - h - 1); have < count; ++have) {
      // Past the end of the input GlobalChar keeps giving a delimiter, so without this test a huge
      // count would go on filling the token.
      if (std::size_t(globalColumn_ - 1) >= record_.size() && pos_ >= input_.size()) break;
      token += GlobalChar();
      GlobalStep();
    }
  }
  return GlobalChar() == IgesRecordDelimiter;
}

void TIgesReader::ApplyGlobalParameter(int n, std::string_view token) {
  std::string_view text;
  int32_t i;
  double r;
  auto line = [this](const char* title, std::string_view value) {
    Info += title;
    Info += value;
    Info += "\r\n";
  };
  switch (n) {
    case 2:
      // In "1H#" the delimiter is at index 2. It takes effect on return, for the end test of the
      // next parameter.
      if (token.size() > 2) IgesRecordDelimiter = token[2];
      break;
    case 13: modelScale_ = ParseIgesReal(token, r) == 0 ? r : 1.0; break;
    case 14:
      unitsFlag_ = ParseIgesInteger(token, i) == 0 ? i : 0;
      // Records that the units parameter was reached; otherwise ReadGlobalSection leaves
      // IgesUnitScale as it was.
      unitsRead_ = true;
      break;
    case 15: {
      // "4HINCH"; a name written without its count is taken as it stands.
      std::size_t h = 0;
      while (h < token.size() && IsDigit(token[h])) ++h;
      unitsName_ = h > 0 && h < token.size() && token[h] == 'H' ? token.substr(h + 1) : token;
      break;
    }
    case 16: IgesLineWeightGradations = ParseIgesReal(token, r) == 0 ? r : 1.0; break;
    case 17: IgesMaxLineWeight = ParseIgesReal(token, r) == 0 ? r : 0.0; break;
    case 18:
      if (HollerithText(token, text)) line("  Creation date of model = ", text);
      break;
    case 21:
      if (HollerithText(token, text)) line("  Name of author = ", text);
      break;
    case 22:
      if (HollerithText(token, text)) line("  Author\u2019s organization = ", text);
      break;
    case 23:
      if (ParseIgesInteger(token, i) == 0) line("  Version of IGES specification = ", VersionName(i));
      break;
    case 24:
      if (ParseIgesInteger(token, i) == 0) line("  Drafting standard = ", DraftingStandardName(i));
      break;
    case 25:
      if (HollerithText(token, text)) line("  Updated date of model = ", text);
      break;
    default: break;
  }
}

void TIgesReader::ReadGlobalSection() {
  if (record_.size() != kRecordLength) return Fail("GLOVAL section length <>80");
  if (record_[kSectionColumn] != 'G') return Fail("GLOVAL section identification character<>\"G\"");
  // A leading comma means that the parameter was left out and the comma holds; otherwise a form
  // such as "1H/" has the delimiter at index 2. The semicolon stands until parameter 2 replaces
  // it.
  IgesParameterDelimiter = record_[0] == ',' ? ',' : record_[2];
  IgesRecordDelimiter = ';';
  globalColumn_ = 0;
  std::string token;
  bool end = false;
  for (int n = 1; n <= 25 && !end; ++n) {
    end = NextGlobalParameter(token);
    ApplyGlobalParameter(n, token);
  }
  while (!end) end = NextGlobalParameter(token);
  // Scale, flag and name are parameters 13 to 15, so the product waits until they are read: a
  // scale of 0.5 in inches gives 0.5 * 1016 = 508 plotter units per model unit.
  if (unitsRead_) IgesUnitScale = modelScale_ * IgesUnitFactor(unitsFlag_, unitsName_);
  ReadIgesRecord();
}

// ---- Directory and Parameter sections ---------------------------------------------------------

void TIgesReader::Fail(std::string message) {
  IgesMessage = std::move(message);
  IgesStatus = -1;
}

bool TIgesReader::ReadNumber(std::string_view text, int32_t& value) {
  // The position of the bad character becomes the status, and Run returns it as the result of the
  // read.
  IgesStatus = ParseIgesInteger(text, value);
  return IgesStatus == 0;
}

void TIgesReader::ReadIgesDirectorySection() {
  if (record_.size() != kRecordLength) return Fail("Error ! Directory length <> 80");
  // An entry takes two records and e counts records. The numbers have to run 1, 2, 3 without a
  // gap, because ReadIgesDirectoryEntry finds an entry from its number by arithmetic alone.
  int32_t e = 1;
  int32_t seq;
  while (record_.size() > kSectionColumn && record_[kSectionColumn] == 'D') {
    if (record_.size() != kRecordLength) return Fail("Error ! Directory length <> 80");
    if (!ReadNumber(IgesDirectoryField(10, record_), seq)) return;
    if (seq != e) return Fail("Directory sequence abnormal :" + std::to_string(seq));

    TIgesDirectoryRecord d;
    int32_t pd;
    if (!ReadNumber(IgesDirectoryField(1, record_), d.entityType)) return;
    if (!ReadNumber(IgesDirectoryField(2, record_), pd)) return;
    // Line numbers in the file count from 1, parameterLines_ from 0. The test keeps the
    // subtraction from overflowing at the least int32_t.
    d.parameterIndex = pd > std::numeric_limits<int32_t>::min() ? pd - 1 : -1;
    d.lineFont = LineFontOf(record_);
    const int32_t level = FieldOr(record_, 5, 1);
    d.level = level > 0 ? level : 1;
    d.view = FieldOr(record_, 6, 0);
    d.matrix = FieldOr(record_, 7, 0);
    d.blankStatus = StatusDigits(record_, 0);
    d.subordinate = StatusDigits(record_, 1);
    d.entityUse = StatusDigits(record_, 2);
    d.hierarchy = StatusDigits(record_, 3);

    ReadIgesRecord();
    ++e;
    if (record_.size() != kRecordLength || record_[kSectionColumn] != 'D')
      return Fail("Directory sequence abnormal :" + std::to_string(e));
    if (!ReadNumber(IgesDirectoryField(10, record_), seq)) return;
    if (seq != e) return Fail("Directory sequence abnormal :" + std::to_string(seq));

    const int32_t weight = FieldOr(record_, 2, 0);
    // In a millimetre file at scale 1, weight 2 of 8 gradations with a maximum of 1 gives 2 * 1 /
    // 8 = 0.25 mm. Zero gradations would divide by zero and give width 0 instead.
    d.lineWidth = IgesLineWeightGradations == 0 ? 0.0
                                                : weight * IgesMaxLineWeight / IgesLineWeightGradations *
                                                      IgesUnitScale * kMmPerPlotterUnit;
    const int32_t colour = FieldOr(record_, 3, 0);
    // A negative colour or one above 8 is stored as 0, which IgesSelectPen draws with pen 1.
    d.colour = colour >= 0 && colour <= 8 ? uint8_t(colour) : 0;
    d.parameterLineCount = FieldOr(record_, 4, 0);
    d.form = FieldOr(record_, 5, 0);
    d.label = IgesDirectoryField(8, record_);
    // With several drawing entities the last one wins, and Run draws that one only.
    if (d.entityType == 404) DrawingEntry = int32_t(Directory.size());
    Directory.push_back(d);

    ReadIgesRecord();
    ++e;
  }
}

void TIgesReader::ReadIgesParameterSection() {
  if (record_.size() != kRecordLength) return Fail("Error ! Parameter length <> 80");
  int32_t p = 1;
  int32_t seq, owner;
  while (record_.size() > kSectionColumn && record_[kSectionColumn] == 'P') {
    if (record_.size() != kRecordLength) return Fail("Error ! Parameter length <> 80");
    if (!ReadNumber(IgesDirectoryField(10, record_), seq)) return;
    if (seq != p) return Fail("Parameter sequence abnormal :" + std::to_string(seq));
    // The owning entry must be readable, though nothing uses it.
    if (!ReadNumber(record_.substr(64, 8), owner)) return;
    // Only the line's offset is stored; its text is cut from input_ when a cursor asks for it. The
    // sequence check above makes the index in this list equal to the line number less 1.
    parameterLines_.push_back(std::size_t(record_.data() - input_.data()));
    ReadIgesRecord();
    ++p;
  }
}

// ---- records and parameters ---------------------------------------------------------------------

const TIgesDirectoryRecord* TIgesReader::ReadIgesDirectoryEntry(int32_t dePointer) {
  // An entry is addressed by the number of its first record: 1 gives index 0 and 3 gives index 1,
  // as does 4. Pointer 0 gives -1 and is refused. The sum is made in 64 bits, so the largest
  // pointer cannot overflow it.
  const int64_t index = (int64_t(dePointer) + 1) / 2 - 1;
  if (index < 0 || index >= int64_t(Directory.size())) {
    IgesStatus = kIgesRecordMissing;
    lastMiss_ = "directory entry " + std::to_string(dePointer) + " is not in the file (it holds " +
                std::to_string(Directory.size()) + " entries)";
    return nullptr;
  }
  return &Directory[std::size_t(index)];
}

bool TIgesReader::ReadIgesParameterRecord(int32_t index, std::string_view& text) {
  if (index < 0 || std::size_t(index) >= parameterLines_.size()) {
    IgesStatus = kIgesRecordMissing;
    lastMiss_ = "parameter line " + std::to_string(int64_t(index) + 1) + " is not in the file (it holds " +
                std::to_string(parameterLines_.size()) + ")";
    return false;
  }
  text = input_.substr(parameterLines_[std::size_t(index)], kParameterColumns);
  return true;
}

bool TIgesReader::LoadParameterLine(TIgesParameterCursor& c) {
  if (ReadIgesParameterRecord(c.record, c.line)) return true;
  c.line = {};
  c.ended = true;
  return false;
}

// Crosses line ends, so a parameter may run on into the next line. It does not know where an
// entity's lines end; the readers have to stop at the record delimiter.
bool TIgesReader::StepParameter(TIgesParameterCursor& c) {
  if (++c.column > kParameterColumns) {
    if (c.record == std::numeric_limits<int32_t>::max()) {
      IgesStatus = kIgesRecordMissing;
      c.ended = true;
      return false;
    }
    ++c.record;
    if (!LoadParameterLine(c)) return false;
    c.column = 1;
  }
  return true;
}

// "5HA,B;C" arrives as "5HA" because the scan stopped at the comma; four more characters are then
// taken whatever they are. A token that is not digits followed directly by an H is left alone.
void TIgesReader::TakeHollerith(TIgesParameterCursor& c) {
  const std::string& t = c.token;
  std::size_t h = 0;
  while (h < t.size() && IsDigit(t[h])) ++h;
  if (h == 0 || h >= t.size() || t[h] != 'H') return;
  int32_t count;
  if (ParseIgesInteger(std::string_view(t).substr(0, h), count) != 0) return;
  for (int64_t have = int64_t(t.size() - h - 1); have < count; ++have) {
    c.token += c.line[std::size_t(c.column - 1)];
    if (!StepParameter(c)) return;
  }
}

// Column 0 marks a fresh cursor; otherwise the cursor rests on the delimiter it stopped at and
// first steps past it. Once ended is set, further calls give an empty token, which the number
// parsers refuse, so IgesRealOr and IgesIntOr return their fallback.
void TIgesReader::NextIgesParameter(TIgesParameterCursor& c) {
  c.token.clear();
  if (c.ended) return;
  if (c.column == 0) {
    if (!LoadParameterLine(c)) return;
    c.column = 1;
  } else if (!StepParameter(c)) {
    return;
  }
  for (;;) {
    const char ch = c.line[std::size_t(c.column - 1)];
    if (ch == IgesParameterDelimiter || ch == IgesRecordDelimiter) break;
    if (!c.token.empty() || ch != ' ') c.token += ch;
    if (!StepParameter(c)) return;
  }
  TakeHollerith(c);
  if (!c.ended) c.ended = c.line[std::size_t(c.column - 1)] == IgesRecordDelimiter;
}

// Unlike NextIgesParameter this keeps leading blanks, does not gather a counted string and goes on
// past a record delimiter even when ended is set. TakeNoteText needs that for text that contains
// one.
void TIgesReader::NextRawIgesParameter(TIgesParameterCursor& c) {
  c.token.clear();
  if (c.column == 0) {
    if (!LoadParameterLine(c)) return;
    c.column = 1;
  } else if (c.line.empty() || !StepParameter(c)) {
    return;
  }
  for (;;) {
    const char ch = c.line[std::size_t(c.column - 1)];
    if (ch == IgesParameterDelimiter || ch == IgesRecordDelimiter) {
      c.ended = ch == IgesRecordDelimiter;
      return;
    }
    c.token += ch;
    if (!StepParameter(c)) return;
  }
}

// The status is cleared first so that a failure is known to be this read's own. Success brings the
// earlier status back; a failure leaves the new one.
template <typename T>
bool TIgesReader::ReadIgesNumber(TIgesParameterCursor& c, T& value, int32_t (*parse)(std::string_view, T&)) {
  const int32_t before = IgesStatus;
  IgesStatus = 0;
  NextIgesParameter(c);
  if (IgesStatus == 0) {
    IgesStatus = parse(c.token, value);
    if (IgesStatus != 0)
      lastMiss_ = "the number \"" + c.token + "\" of parameter line " +
                  std::to_string(int64_t(c.record) + 1) + " cannot be read";
  }
  if (IgesStatus != 0) return false;
  IgesStatus = before;
  return true;
}

bool TIgesReader::ReadIgesInt(TIgesParameterCursor& c, int32_t& value) {
  return ReadIgesNumber(c, value, &ParseIgesInteger);
}

bool TIgesReader::ReadIgesReal(TIgesParameterCursor& c, double& value) {
  return ReadIgesNumber(c, value, &ParseIgesReal);
}

// A matrix that is absent, incomplete or unreadable counts as none: flag stays false, matrix the
// identity, and the status is put back.
void TIgesReader::ReadIgesTransform(int32_t dePointer, bool& flag, TAffine3& matrix, double& angle) {
  flag = false;
  matrix = TAffine3::Identity();
  angle = 0;
  if (dePointer == 0) return;
  const int32_t before = IgesStatus;
  const TIgesDirectoryRecord* d = ReadIgesDirectoryEntry(dePointer);
  if (d == nullptr) {
    IgesStatus = before;
    return;
  }
  TIgesParameterCursor c;
  c.record = d->parameterIndex;
  NextIgesParameter(c);  // the type number
  double v[12];
  for (double& x : v) {
    if (!ReadIgesReal(c, x)) {
      IgesStatus = before;
      return;
    }
  }
  TAffine3 m;
  for (int row = 0; row < 3; ++row) {
    // The twelve values come row by row, three factors and then a shift. Only the shifts, v[3],
    // v[7] and v[11], are lengths and take the unit scale.
    for (int col = 0; col < 3; ++col) m.m[row][col] = v[row * 4 + col];
    m.t[row] = v[row * 4 + 3] * IgesUnitScale;
    // A translation beyond the range of doubles counts as unreadable.
    if (!std::isfinite(m.t[row])) {
      IgesStatus = before;
      return;
    }
  }
  // For a turn by t in the plane the second row begins with sin t and cos t, so 0.5 and 0.866 give
  // 30 degrees. Zeros are handled apart, so quarter and half turns come out exact.
  const double r21 = v[4], r22 = v[5];
  if (r22 == 0)
    angle = r21 >= 0 ? 90.0 : -90.0;
  else if (r21 == 0)
    angle = r22 >= 0 ? 0.0 : 180.0;
  else
    angle = std::atan2(r21, r22) * 180.0 / std::numbers::pi;
  matrix = m;
  flag = true;
}

// ---- drawing ---------------------------------------------------------------------------------------

void TIgesReader::DrawIgesEntity(int32_t dePointer, int32_t entityType, const TIgesPlacement& placement,
                                 bool polygonMode) {
  // The budget is asked before the dispatch, so entities that handlers draw through this method
  // are bounded by it as well.
  if (!Work.Take()) return;
  if (const TIgesEntityHandler h = hooks_.Of(entityType)) {
    const int32_t before = IgesStatus;
    h(*this, dePointer, placement, polygonMode);
    // The innermost entity that failed is the one to name.
    if (IgesStatus != 0 && before == 0)
      NoteFailedEntity(dePointer, IgesStatus > 0 ? lastMiss_ : std::string());
  } else if (std::binary_search(TIgesHooks::kDrawnTypes.begin(), TIgesHooks::kDrawnTypes.end(), entityType))
    ++UndrawnEntities;
}

void TIgesReader::WalkIgesEntities(const TIgesPlacement& placement) {
  TIgesParameterCursor c;
  for (std::size_t k = 0; k < Directory.size(); ++k) {
    if (!Work.Take()) {
      Work.CountCut(Directory.size() - k - 1);
      return;
    }
    const TIgesDirectoryRecord& d = Directory[k];
    // Blanked entities stay hidden, and subordinate ones are left to the entity that holds them.
    if (d.blankStatus != 0 || d.subordinate != 0) continue;
    c.Start(d.parameterIndex);
    NextIgesParameter(c);
    if (IgesStatus != 0) return NoteFailedEntity(int32_t(2 * k + 1), std::string());
    int32_t type;
    if (ParseIgesInteger(c.token, type) != 0 || type != d.entityType) {
      NoteFailedEntity(int32_t(2 * k + 1), "its parameters begin with \"" + c.token + "\"");
      return Fail("directory <-> parameter entity type unmatch Error !");
    }
    // 2k + 1 is the reverse of the arithmetic in ReadIgesDirectoryEntry: index 2 is pointer 5.
    DrawIgesEntity(int32_t(2 * k + 1), d.entityType, placement);
    if (IgesStatus != 0) return;
  }
}

// Walks the directory once for each view, with that view's placement, then draws the annotations
// with none. Forms other than 0 and 1 draw nothing; form 1 adds an angle to each view's values, so
// reading it by the wrong form would shift the values that follow.
void TIgesReader::DrawIgesDrawing(int32_t entry) {
  const TIgesDirectoryRecord& d = Directory[std::size_t(entry)];
  if (d.form != 0 && d.form != 1) return;
  TIgesParameterCursor c;
  c.record = d.parameterIndex;
  // Values that cannot be read are 0; a parameter line that the file does
  // not hold ends the drawing with its status.
  auto integer = [&](int32_t& v) {
    NextIgesParameter(c);
    if (ParseIgesInteger(c.token, v) != 0) v = 0;
    return IgesStatus == 0;
  };
  auto real = [&](double& v) {
    NextIgesParameter(c);
    if (ParseIgesReal(c.token, v) != 0) v = 0;
    return IgesStatus == 0;
  };
  int32_t type, views;
  if (!integer(type) || !integer(views)) return;
  for (int32_t i = 0; i < views && !c.ended; ++i) {
    int32_t view;
    double x, y, angle = 0;
    if (!integer(view) || !real(x) || !real(y) || (d.form == 1 && !real(angle))) return;
    // Model point → the view's matrix → turned by the view's angle → moved
    // to the view's origin.
    TIgesPlacement p;
    x *= IgesUnitScale;
    y *= IgesUnitScale;
    if (!std::isfinite(x) || !std::isfinite(y)) x = y = 0;  // beyond the range of doubles: unreadable
    if (x != 0 || y != 0) {
      p.transform = TAffine3::Translation(x, y);
      p.applied = true;
    }
    if (d.form == 1 && angle != 0) {
      // Compose applies its second argument first, so the turn comes before the shift. The file's
      // angle is in radians, p.angle in degrees.
      p.transform = Compose(p.transform, TAffine3::RotationZ(angle));
      p.angle = angle * 180.0 / std::numbers::pi;
      p.applied = true;
    }
    if (view != 0) {
      const TIgesDirectoryRecord* v = ReadIgesDirectoryEntry(view);
      if (v == nullptr) return;
      if (v->entityType == 410) {
        bool has;
        TAffine3 m;
        double matrixAngle;
        ReadIgesTransform(v->matrix, has, m, matrixAngle);
        if (has) {
          p.transform = Compose(p.transform, m);
          p.angle += matrixAngle;
          p.applied = true;
        }
        TIgesParameterCursor vc;
        vc.record = v->parameterIndex;
        NextIgesParameter(vc);  // the type number
        NextIgesParameter(vc);  // the view number
        NextIgesParameter(vc);
        // A missing or unreadable scale is 1. TIgesEntityFrame::Place applies the scale after the
        // entity's own matrix and before this transform.
        if (IgesStatus != 0 || ParseIgesReal(vc.token, p.scale) != 0) p.scale = 1.0;
      }
    }
    // Values of the view that could not be read have their defaults by now; the walk would stop at
    // its first entity if their status remained.
    IgesStatus = 0;
    WalkIgesEntities(p);
    // A failure ends this view's walk only.
    IgesStatus = 0;
    failedEntity_ = -1;
  }
  int32_t annotations;
  if (!integer(annotations)) return;
  for (int32_t i = 0; i < annotations && !c.ended; ++i) {
    NextIgesParameter(c);
    if (IgesStatus != 0) return;
    int32_t de;
    // An unreadable or zero pointer is passed over, while one outside the directory ends the list
    // with its status set.
    if (ParseIgesInteger(c.token, de) != 0 || de == 0) continue;
    const TIgesDirectoryRecord* a = ReadIgesDirectoryEntry(de);
    if (a == nullptr) return;
    if (a->blankStatus != 0) continue;
    DrawIgesEntity(de, a->entityType, TIgesPlacement{});
    IgesStatus = 0;
    failedEntity_ = -1;
  }
  IgesStatus = 0;
}

void TIgesReader::NoteFailedEntity(int32_t dePointer, std::string detail) {
  // The first note wins. DrawIgesEntity makes its note after the handler returns, so a nested
  // entity is recorded before the one that holds it.
  if (failedEntity_ >= 0) return;
  failedEntity_ = dePointer;
  failedDetail_ = std::move(detail);
}

int64_t TIgesReader::LineOfOffset(std::size_t offset) const {
  offset = std::min(offset, input_.size());
  int64_t line = 1;
  for (std::size_t i = 0; i < offset; ++i) {
    const char c = input_[i];
    // A carriage return with a line feed counts once, at the line feed; a lone carriage return
    // counts as a line end too.
    if (c == '\n' || (c == '\r' && (i + 1 >= input_.size() || input_[i + 1] != '\n'))) ++line;
  }
  return line;
}

std::string TIgesReader::FailureWhere() const {
  if (IgesStatus == 0) return {};
  if (!section_.empty()) {
    // The current record is the one that failed; past the end of the
    // input the section ends with the file.
    const std::size_t at = record_.data() != nullptr && record_.data() >= input_.data() &&
                                   record_.data() <= input_.data() + input_.size()
                               ? std::size_t(record_.data() - input_.data())
                               : input_.size();
    std::string t = std::string(section_) + " section, line " + std::to_string(LineOfOffset(at));
    if (at >= input_.size() && record_.empty()) t += " (the end of the file)";
    return t + ".";
  }
  std::string t = "Drawing the entities";
  // failedEntity_ is -1 when no entity was noted; the last lookup that failed is then the only
  // detail to give.
  if (failedEntity_ > 0) {
    const int64_t index = (int64_t(failedEntity_) + 1) / 2 - 1;
    if (index >= 0 && index < int64_t(Directory.size())) {
      const TIgesDirectoryRecord& d = Directory[std::size_t(index)];
      t += ": entity " + std::to_string(d.entityType) + " (form " + std::to_string(d.form) +
           ") of directory entry " + std::to_string(failedEntity_);
      if (d.parameterIndex >= 0 && std::size_t(d.parameterIndex) < parameterLines_.size())
        t += ", its parameters at line " +
             std::to_string(LineOfOffset(parameterLines_[std::size_t(d.parameterIndex)]));
      else
        t +=
            ", whose parameter line " + std::to_string(int64_t(d.parameterIndex) + 1) + " is not in the file";
    }
    if (!failedDetail_.empty()) t += ": " + failedDetail_;
  } else if (!lastMiss_.empty()) {
    t += ": " + lastMiss_;
  }
  t += ".";
  // A file cut short ends without its Terminate record.
  std::string_view body = input_;
  while (!body.empty() && (body.back() == '\n' || body.back() == '\r')) body.remove_suffix(1);
  // Its last 80 characters are the Terminate record, "T" in column 73.
  if (body.size() < kRecordLength || body[body.size() - kRecordLength + kSectionColumn] != 'T')
    t += " The file ends at line " + std::to_string(LineOfOffset(body.size())) +
         " without its Terminate section: it is cut short.";
  return t;
}

}  // namespace kv
