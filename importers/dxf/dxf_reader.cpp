/*
 * Turns the bytes of an ASCII DXF file into lines, the lines into code and value pairs, and the
 * pairs into calls of the item handlers. RunDxfParser loops over ReadDxfPair, which repairs a lost
 * pairing, lets TrackPair keep the damage counts and passes the pair to DispatchDxfGroup. There a
 * pair is either taken by the open item's pair reader or stored in the value table, until a group
 * 0 or 9 makes EndItem run the handler, empty the table and open the next item. The two text
 * builders at the end read the state this leaves behind, so they belong after the loop.
 */
#include "importers/dxf/dxf_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "importers/dxf/dxf_entities.h"
#include "importers/dxf/dxf_handlers.h"
#include "model/plotter_units.h"
#include "program/display_units.h"
#include "program/number_text.h"
#include "program/settings.h"

namespace kv {

// ---- lines -----------------------------------------------------------------------------

namespace {
// Size of one read from the descriptor, and also the capacity above which ClearValues gives a
// value's memory back.
constexpr std::size_t kReadChunk = std::size_t(1) << 16;
}

TDxfLineSource::TDxfLineSource(std::span<const uint8_t> memory)
    : pos_(memory.data()), end_(memory.data() + memory.size()), eof_(true) {}

// Equal pointers mean an empty buffer, so the first line or peek goes to Fill.
TDxfLineSource::TDxfLineSource(int fd) : fd_(fd), storage_(kReadChunk) { pos_ = end_ = storage_.data(); }

// Replaces the whole buffer, so it may be called only once pos_ has reached end_; pointers into
// the old contents are stale afterwards. A memory source starts with eof_ set and stops at the
// first test, without touching fd_.
bool TDxfLineSource::Fill() {
  if (eof_) return false;
  for (;;) {
    const ssize_t n = ::read(fd_, storage_.data(), storage_.size());
    if (n > 0) {
      pos_ = storage_.data();
      end_ = pos_ + n;
      return true;
    }
    // A signal may interrupt a read before any byte arrives; that is neither an error nor the end.
    if (n < 0 && errno == EINTR) continue;
    // EIO stands in when errno is 0, because callers take a ReadError of 0 as success.
    if (n < 0) error_ = errno ? errno : EIO;
    eof_ = true;
    return false;
  }
}

// Gives the next byte without consuming it, or -1 at the end of the input. It may refill the
// buffer.
int TDxfLineSource::Peek() {
  if (pos_ == end_ && !Fill()) return -1;
  return *pos_;
}

// Gathers a line that may span several buffers. A last line without a line end still counts as a
// line, while a line end at the very end of the input adds no empty line after it.
bool TDxfLineSource::ReadTextLine(std::string& line) {
  line.clear();
  if (pos_ == end_ && !Fill()) return false;
  for (;;) {
    const uint8_t* p = pos_;
    while (p < end_ && *p != '\r' && *p != '\n') ++p;
    // Cannot wrap below zero, since no append goes beyond the room left. Once it is 0 the scan
    // goes on to the line end but stores nothing, so an overlong line still counts as one line and
    // the pairing holds.
    const std::size_t room = kMaxDxfLine - line.size();
    line.append(reinterpret_cast<const char*>(pos_), std::min(std::size_t(p - pos_), room));
    if (p < end_) {
      const uint8_t c = *p;
      // The byte is copied and pos_ moved on before Peek, because a CR may be the last byte of the
      // buffer: Peek then refills it, and p no longer points at the line end.
      pos_ = p + 1;
      // Only an LF is taken as the second half of a line end: a CR-only
      // file keeps the first byte of every line.
      if (c == '\r' && Peek() == '\n') ++pos_;
      ++lines_;
      return true;
    }
    pos_ = end_;
    // A failed read ends here too and returns true with the partial line, so a caller has to look
    // at ReadError before using it.
    if (!Fill()) {
      ++lines_;
      return true;
    }
  }
}

// ---- values ------------------------------------------------------------------------------

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimLeft(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  return s;
}

}  // namespace

// Trailing blanks stay part of the name: " wall " becomes "WALL ". The case change is limited to
// a..z and does not depend on the locale.
void AssignUpperTrimmed(std::string& out, std::string_view s) {
  s = TrimLeft(s);
  out.assign(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
}

// The number must fill the whole text before the comma: " 12.5 ,7" gives 12.5, but "12.5mm" gives
// def, as does a value too large for a double.
double ParseFloatValue(std::string_view text, double def) {
  text = text.substr(0, text.find(','));
  text = TrimLeft(text);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  // from_chars accepts no plus sign, so one is removed here. Without the second test "+-5" would
  // then pass as -5.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return def;
  }
  if (text.empty() || text.front() == '+') return def;
  double v = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::general);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size() || !std::isfinite(v)) return def;
  return v;
}

// Differs from ParseFloatValue in that trailing blanks are not removed: " 12" gives 12, while "12
// " and "12.0" give def.
int32_t ParseIntValue(std::string_view text, int32_t def) {
  text = TrimLeft(text);
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return def;
  }
  if (text.empty() || text.front() == '+') return def;
  int32_t v = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return def;
  return v;
}

int32_t ParseDxflibVersion(std::string_view text) {
  if (std::count(text.begin(), text.end(), '.') != 3) return 0;
  uint32_t v = 0;
  std::size_t start = 0;
  for (int i = 0; i < 4; ++i) {
    const std::size_t dot = text.find('.', start);
    const std::string_view part = text.substr(start, dot == std::string_view::npos ? text.npos : dot - start);
    v = (v << 8) + uint32_t(ParseIntValue(part, 0));
    // After the last part dot is npos and this wraps to 0, which does no harm because the loop
    // ends there.
    start = dot + 1;
  }
  return int32_t(v);
}

// ---- item names ----------------------------------------------------------------------------

namespace {

struct TItemName {
  std::string_view name;
  int32_t state;
};

// Sorted by name (byte order).
constexpr TItemName kItemNames[] = {
    {"3DFACE", ds3dFace},     {"ARC", dsArc},         {"ATTRIB", dsAttrib},
    {"BLOCK", dsBlock},       {"CIRCLE", dsCircle},   {"DIMENSION", dsDimension},
    {"DIMSTYLE", dsDimStyle}, {"ELLIPSE", dsEllipse}, {"ENDBLK", dsEndBlock},
    {"HATCH", dsHatch},       {"IMAGE", dsImage},     {"IMAGEDEF", dsImageDef},
    {"INSERT", dsInsert},     {"LAYER", dsLayer},     {"LEADER", dsLeader},
    {"LINE", dsLine},         {"LTYPE", dsLineType},  {"LWPOLYLINE", dsLwPolyline},
    {"MTEXT", dsMText},       {"POINT", dsPoint},     {"POLYLINE", dsPolyline},
    {"SEQEND", dsSeqEnd},     {"SOLID", dsSolid},     {"SPLINE", dsSpline},
    {"STYLE", dsStyle},       {"TEXT", dsText},       {"TRACE", dsTrace},
    {"VERTEX", dsVertex},
};

// The binary search in DxfStateOfName relies on this order; an entry added in the wrong place
// stops the build instead of hiding names.
static_assert(std::is_sorted(std::begin(kItemNames), std::end(kItemNames),
                             [](const TItemName& a, const TItemName& b) { return a.name < b.name; }));

}  // namespace

// lower_bound gives the first entry not less than the name, so equality has to be tested again:
// "LINES" lands on "LTYPE" and gives dsNone. Section words such as "ENDSEC" are not in the table
// and give dsNone as well.
int32_t DxfStateOfName(std::string_view name) {
  if (!name.empty() && name.front() == '$') return dsHeaderVariable;
  const auto it = std::lower_bound(std::begin(kItemNames), std::end(kItemNames), name,
                                   [](const TItemName& a, std::string_view n) { return a.name < n; });
  return it != std::end(kItemNames) && it->name == name ? it->state : dsNone;
}

// ---- the reader ------------------------------------------------------------------------------

TDxfReader::TDxfReader(const TSettings& s, TDxfOutput& o, const TDxfHooks& h)
    : settings(s), out(o), hooks(h) {
  used_.reserve(64);
}

// The view points into the table and holds until that code is set again or the table is cleared.
// An absent code and an empty value look alike here; Has tells them apart.
std::string_view TDxfReader::Value(int32_t code) const {
  return code >= 0 && code < kDxfValueCodes ? std::string_view(values_[std::size_t(code)])
                                            : std::string_view();
}

bool TDxfReader::Has(int32_t code) const {
  return code >= 0 && code < kDxfValueCodes && present_[std::size_t(code)] != 0;
}

// A repeated code overwrites its earlier value. The present_ mark keeps a code from entering used_
// twice, and codes below kDxfValueCodes fit its 16 bits.
void TDxfReader::SetValue(int32_t code, std::string_view value) {
  if (code < 0 || code >= kDxfValueCodes) return;
  const std::size_t c = std::size_t(code);
  if (!present_[c]) {
    present_[c] = 1;
    used_.push_back(uint16_t(code));
  }
  values_[c].assign(value);
}

// Walks the codes in used_ rather than the whole table, which keeps the cost of an item in step
// with its size.
void TDxfReader::ClearValues() {
  for (const uint16_t c : used_) {
    present_[c] = 0;
    std::string& v = values_[c];
    v.clear();
    // A long value does not keep its memory for the rest of the read.
    if (v.capacity() > kReadChunk) v.shrink_to_fit();
  }
  used_.clear();
}

namespace {

// These items repeat codes, for example one 10 and 20 per vertex, and a table with one slot per
// code would keep just the last of them.
TDxfPairReader PairReaderOf(const TDxfHooks& h, int32_t state) {
  switch (state) {
    case dsLwPolyline: return h.lwPolylinePair;
    case dsSpline: return h.splinePair;
    case dsMText: return h.mtextPair;
    case dsLeader: return h.leaderPair;
    case dsHatch: return h.hatchPair;
    default: return nullptr;
  }
}

// Relies on the table-entry states being consecutive in TDxfState. LAYER lies outside the range
// and goes through its own end handler.
bool IsTableEntryState(int32_t state) { return state >= dsLineType && state <= dsDimStyle; }

// Sets each attribute again for the item that is ending, so that a missing code gives its default
// and not the previous item's value. Group 370 wins over 39 by being present: an unreadable 370
// gives -1 and does not fall back to 39.
void RefillAttributes(TDxfReader& r) {
  TDL_Attributes& a = r.Attributes;
  AssignUpperTrimmed(a.layer, r.Has(8) ? r.Value(8) : std::string_view("0"));
  if (r.Has(370))
    a.lineWeight = r.Int(370, -1);
  else if (r.Has(39))
    a.lineWeight = r.Int(39, -1);
  else
    a.lineWeight = -1;
  // Colour number 256 means "by layer" in DXF.
  a.colour = r.Int(62, 256);
  a.trueColour = r.Int(420, -1);
  AssignUpperTrimmed(a.lineType, r.Has(6) ? r.Value(6) : std::string_view("BYLAYER"));

  TDL_Extrusion& e = r.Extrusion;
  e.direction = {r.Float(210, 0), r.Float(220, 0), r.Float(230, 1)};
  e.elevation = r.Float(30, 0);
}

// Paper space suppresses the entities from POINT up to, but not including, SEQEND; blocks, layers
// and header variables are handled regardless. The entity handlers are indexed from dsPoint, so
// LINE (101) uses slot 1 and a new state needs a matching slot.
TDxfItemHandler EndHandlerOf(const TDxfHooks& h, int32_t state, bool paperSpace) {
  switch (state) {
    case dsHeaderVariable: return h.headerVariable;
    case dsLayer: return h.layer;
    case dsBlock: return h.block;
    case dsEndBlock: return h.endBlock;
    case dsSeqEnd: return h.entities[dsSeqEnd - dsPoint];
    default:
      if (state >= dsPoint && state < dsSeqEnd && !paperSpace) return h.entities[state - dsPoint];
      return nullptr;
  }
}

// The value names the item that begins, but the first half works on the one that ends. The handler
// has to run before ClearValues, since it reads the table, and before DxfState changes.
void EndItem(TDxfReader& r, std::string_view value) {
  RefillAttributes(r);
  // A VERTEX leaves the flag as the item before it set it, so the vertices of a polyline follow
  // its POLYLINE.
  if (r.DxfState != dsVertex) r.PaperSpace = r.Int(67, 0) != 0;
  if (const TDxfItemHandler end = EndHandlerOf(r.hooks, r.DxfState, r.PaperSpace)) {
    // An entity drawn whole by its own item is dropped when it lies beyond
    // the plotter's range; an insert's entities are judged one by one, and
    // a polyline at its SEQEND.
    const bool drawnWhole = r.DxfState >= dsPoint && r.DxfState <= dsSeqEnd && r.DxfState != dsInsert &&
                            r.DxfState != dsPolyline && r.DxfState != dsVertex;
    if (drawnWhole) r.out.BeginEntity();
    end(r);
    if (drawnWhole) r.out.EndEntity();
  }
  r.ClearValues();
  r.HeaderVariable.clear();

  const int32_t state = DxfStateOfName(value);
  r.DxfState = state;
  // The start hooks below run last, when the table is empty and the new state is set.
  if (state == dsHeaderVariable) r.HeaderVariable.assign(value);
  if (state == dsMText && r.hooks.mtextStart) r.hooks.mtextStart(r);
  if (IsTableEntryState(state) && r.hooks.tableEntryStart) r.hooks.tableEntryStart(r);
}

}  // namespace

// The open item is still the old one while its last pair is here; DxfState changes inside EndItem
// alone.
int DispatchDxfGroup(TDxfReader& r, int32_t code, std::string_view value) {
  // Drops values set in the reader before this read, so they cannot leak into its first item.
  if (r.ClearOnFirstPair) {
    r.ClearValues();
    r.ClearOnFirstPair = false;
  }
  // A comment neither ends the open item nor enters its table. The 6 skips "dxflib"; the blank
  // usually following it is removed when the first version part is parsed.
  if (code == 999) {
    if (value.starts_with("dxflib")) r.WriterVersion = ParseDxflibVersion(value.substr(6, 20));
    return 0;
  }
  if (code == 0 || code == 9) {
    EndItem(r, value);
    return 1;
  }
  if (code < 0 || code >= kDxfValueCodes) return 0;
  // The pair reader chooses first: a nonzero result means it took the pair, and zero sends the
  // pair on to the value table.
  if (const TDxfPairReader pairs = PairReaderOf(r.hooks, r.DxfState))
    if (pairs(r, code, value)) return 0;
  r.SetValue(code, value);
  return 0;
}

namespace {

// Two strokes one plotter unit long, with pen 0, at the drawing limits.
void WriteLimitMarks(TDxfReader& r) {
  // Moves with the pen up travel, moves with it down draw. The second stroke runs back to the
  // left, so both stay inside the limits: for x from 0 to 210 they go from 0 to 1 and from 8400 to
  // 8399, before the output scale.
  TDxfOutput& o = r.out;
  o.SelectPen(0);
  o.SetPenWidth(0);
  o.PenUp();
  o.MoveAbs(kPlotterUnitsPerMm * r.LimMin.x, kPlotterUnitsPerMm * r.LimMin.y);
  o.PenDown();
  o.MoveAbs(kPlotterUnitsPerMm * r.LimMin.x + 1, kPlotterUnitsPerMm * r.LimMin.y);
  o.PenUp();
  o.MoveAbs(kPlotterUnitsPerMm * r.LimMax.x, kPlotterUnitsPerMm * r.LimMax.y);
  o.PenDown();
  o.MoveAbs(kPlotterUnitsPerMm * r.LimMax.x - 1, kPlotterUnitsPerMm * r.LimMax.y);
}

}  // namespace

namespace {

// An empty line counts as blank too. 0x1A is the end-of-file character (Ctrl-Z) of old DOS text
// files.
bool IsBlankLine(std::string_view line) {
  for (const char c : line)
    if (c != ' ' && c != '\t' && c != '\x1a') return false;
  return true;
}

// The code of a code line: a whole number with blanks around it. False
// when the line holds anything else.
bool ReadableCode(std::string_view line, int32_t& code) {
  // Blanks are removed at both ends, since codes are often padded. On failure code is left as it
  // was, and ReadDxfPair relies on that for its 0.
  line = TrimLeft(line);
  while (!line.empty() && IsBlank(line.back())) line.remove_suffix(1);
  if (line.size() > 1 && line.front() == '+' && line[1] != '-') line.remove_prefix(1);
  int32_t v = 0;
  const auto r = std::from_chars(line.data(), line.data() + line.size(), v);
  if (line.empty() || r.ec != std::errc() || r.ptr != line.data() + line.size()) return false;
  code = v;
  return true;
}

// Notes where the pair stands in the file: sections, EOF, damage.
// A code line that is no number (a text's second line, a stray comment) is
// read as code 0 and counted; a NUL byte in either line makes the pair
// unreadable.
void TrackPair(TDxfReader& r, const TDxfLineSource& src, bool numberCode, bool readable, int32_t code,
               std::string_view value) {
  // Both lines of the pair have been read by now, so LineNumber is that of the value line and one
  // less is that of the code line. The counters are tested before they grow, which records the
  // first place only.
  TDxfReader::TDamage& d = r.Damage;
  ++d.pairs;
  d.afterEndOfFile = false;
  if (!readable) {
    if (d.unreadablePairs++ == 0) d.firstUnreadableLine = src.LineNumber() - 1;
    return;
  }
  if (!numberCode && d.strayCodeLines++ == 0) d.firstStrayCodeLine = src.LineNumber() - 1;
  // A stray line handed on as a value with code 0 takes part in the tests below, so an ENDSEC that
  // slipped into a code's place still closes its section. The words are compared exactly, blanks
  // included.
  if (code != 0) return;
  if (value == "SECTION") {
    ++d.sections;
    d.openSection = src.LineNumber() - 1;
  } else if (value == "ENDSEC") {
    d.openSection = 0;
  } else if (value == "EOF") {
    ++d.endOfFiles;
    d.openSection = 0;
    d.afterEndOfFile = true;
  }
}

// One pair, noted where it stands and handed to the table-entry reader and
// the open item.
void HandPairOn(TDxfReader& r, const TDxfLineSource& src, bool numberCode, bool readable, int32_t code,
                std::string_view value) {
  // Code is set before the hooks run, so they can read it. The table-entry hook comes before the
  // dispatch and therefore also sees the group 0 pair that ends its entry, while DxfState still
  // names it.
  r.Code = code;
  TrackPair(r, src, numberCode, readable, code, value);
  if (IsTableEntryState(r.DxfState) && r.hooks.tableEntryPair) r.hooks.tableEntryPair(r, code, value);
  DispatchDxfGroup(r, code, value);
}

}  // namespace

bool ReadDxfPair(TDxfLineSource& src, TDxfReader& r, int32_t& errors) {
  bool haveCode = src.ReadTextLine(r.CodeLine);
  // Blank lines (or an end-of-file mark) after an EOF are no pairs.
  while (haveCode && r.Damage.afterEndOfFile && IsBlankLine(r.CodeLine))
    haveCode = src.ReadTextLine(r.CodeLine);
  const bool haveValue = haveCode && src.ReadTextLine(r.ValueLine);
  // Tested ahead of haveValue, because a line cut off by a failed read is reported as read.
  if (src.ReadError() != 0) {
    // The input ends at a failed read: the pair is counted and dropped.
    ++errors;
    return false;
  }
  if (!haveValue) {
    // A file whose only line has no partner holds no pair at all: it is
    // no DXF file. (A lone last code after whole pairs loses nothing; one
    // inside a section is counted as the section cut short.)
    if (haveCode && !IsBlankLine(r.CodeLine) && r.Damage.pairs == 0) r.Damage.loneLastLine = src.LineNumber();
    return false;
  }
  // A code that is not a whole number counts as 0 (it ends the open item)
  // and is counted; a pair with a NUL byte in either line is counted as
  // unreadable.
  int32_t code = 0, next = 0;
  // On failure code keeps its 0, which is how a line that is no number comes to end the open item.
  bool numberCode = ReadableCode(r.CodeLine, code);
  // For the lines "second row", "8", "WALLS" this hands on code 0 with "second row" and then code
  // 8 with "WALLS". Without the shift, "8" would be taken as a value and the pairs after it would
  // be read one line off. A line with a NUL byte is left to the unreadable count instead.
  if (!numberCode && r.CodeLine.find('\0') == std::string::npos && ReadableCode(r.ValueLine, next)) {
    // A line that is no code before one that is (a text's second line, a
    // note a writer left): it counts as code 0, named by itself, and ends
    // the open item; the number after it is the code of the next pair, so
    // that the pairs that follow are read as they were written.
    HandPairOn(r, src, false, true, 0, r.CodeLine);
    // Must follow HandPairOn, which still views the stray line in CodeLine. The number moves to
    // CodeLine, where the NUL test expects it, and ValueLine is free for the next read.
    r.CodeLine.swap(r.ValueLine);
    if (!src.ReadTextLine(r.ValueLine)) {
      if (src.ReadError() != 0) ++errors;
      return false;
    }
    code = next;
    numberCode = true;
  }
  const bool readable =
      r.CodeLine.find('\0') == std::string::npos && r.ValueLine.find('\0') == std::string::npos;
  const std::string_view value = r.ValueLine;
  HandPairOn(r, src, numberCode, readable, code, value);
  // Runs after the pair was handed on, because ENDSEC itself ends the last header variable and its
  // handler has to finish before the limits are looked at. Limits that are missing, or no more
  // than 0.1 apart in either direction, get no marks.
  if (code == 0 && !r.FirstEndSecDone && value == "ENDSEC") {
    r.FirstEndSecDone = true;
    if (r.settings.DrawSizeMode == 1 && r.LimMinSet && r.LimMaxSet &&
        std::fabs(r.LimMax.x - r.LimMin.x) > 0.1 && std::fabs(r.LimMax.y - r.LimMin.y) > 0.1)
      WriteLimitMarks(r);
  }
  return true;
}

// Resets the parsing state and the damage counts but not the other results in the reader, such as
// NotDrawn or the blocks, so each read needs a fresh TDxfReader.
int32_t RunDxfParser(TDxfLineSource& src, TDxfReader& r, std::string& info) {
  r.FirstEndSecDone = false;
  r.ClearOnFirstPair = true;
  r.DxfState = dsNone;
  r.Damage = {};
  info.clear();
  int32_t errors = 0;
  while (ReadDxfPair(src, r, errors)) {
  }
  // Built after the loop, when the scale and the limits have their final values.
  info = DxfInformationText(r);
  // Code lines that are no numbers are read as code 0 and named; only a
  // file of which they are the most, or that has no section, is no DXF
  // file and counts them as errors.
  const TDxfReader::TDamage& d = r.Damage;
  // Summed in 64 bits and then clamped, so that a huge count cannot turn negative. Two unreadable
  // pairs in a file cut short give 3. In a file with sections and 100 pairs, 3 stray lines add
  // nothing, but 50 reach half of the pairs and add 50.
  int64_t count = int64_t(errors) + d.unreadablePairs + (d.openSection != 0 ? 1 : 0) +
                  (d.loneLastLine != 0 ? 1 : 0) + (DxfStrayLinesRefuse(d) ? d.strayCodeLines : 0);
  return int32_t(std::clamp<int64_t>(count, 0, int64_t(INT32_MAX)));
}

// ---- the information text ------------------------------------------------------------------

namespace {

// The numbers are Windows character set identifiers; one without a case here is named ANSI.
const char* CharsetName(uint8_t charset) {
  switch (charset) {
    case 128: return "SHIFTJIS_CHARSET";
    case 129: return "HANGEUL_CHARSET";
    case 134: return "GB2312_CHARSET";
    case 136: return "CHINESEBIG5_CHARSET";
    default: return "ANSI_CHARSET";
  }
}

}  // namespace

// Lengths are shown as they come out on paper: with a scale of 0.5 a width of 210 mm is formatted
// from 105. The version line is fixed text and is not taken from the file.
std::string DxfInformationText(const TDxfReader& r) {
  const double scale = r.out.OutputScale();
  // An index outside the unit table falls back to the first unit, which keeps the lookup below in
  // bounds.
  const uint8_t unit = r.settings.LengthUnitIndex < kLengthUnitCount ? r.settings.LengthUnitIndex : 0;
  const std::string unitName = LengthUnits[unit].name;
  auto length = [&](double mm) { return FormatLength(unit, 2, scale * mm) + unitName; };
  auto pair = [&](double x, double y) { return length(x) + "," + length(y); };

  std::string t;
  t += "<<DXF,DWG information>>\r\n";
  t += "  Version = AC1015:2000,2002\r\n";
  t += "  HEADER $DIMSCALE = " + FloatToHpglStr(4, 2, r.out.DimScale) + "\r\n";
  t += "  Scale = " + FloatToHpglStr(4, 2, scale) + "\r\n";
  if (r.LimMinSet && r.LimMaxSet) {
    t += "  Drawing lower left coordinates = " + pair(r.LimMin.x, r.LimMin.y) + "\r\n";
    t += "  Drawing upper right coordinates = " + pair(r.LimMax.x, r.LimMax.y) + "\r\n";
    // Absolute differences give a positive size even when the file names the corners in reverse.
    t += "  Paper size(width, height) = " +
         pair(std::fabs(r.LimMin.x - r.LimMax.x), std::fabs(r.LimMin.y - r.LimMax.y)) + "\r\n";
  }
  t += "  CharSet = " + std::string(CharsetName(r.DxfTextCharset)) + "\r\n";
  if (r.Blocks.depthCut)
    t += "  Blocks nested deeper than " + std::to_string(kMaxInsertDepth) + " levels were not drawn\r\n";
  if (r.Blocks.copiesCut)
    t += "  Inserts were drawn up to " + std::to_string(kMaxInsertCopies) + " copies each\r\n";
  return t;
}

namespace {

// Uses the singular for exactly 1; 0 takes the plural.
std::string Counted(int64_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

}  // namespace

// Each finding becomes one line, in a fixed order with the damage first; a read without findings
// gives an empty text.
std::string DxfReadNote(const TDxfReader& r) {
  std::vector<std::string> lines;
  const TDxfReader::TDamage& d = r.Damage;
  if (d.unreadablePairs > 0)
    lines.push_back(Counted(d.unreadablePairs, "group pair", "group pairs") +
                    " could not be read (a NUL byte); the first at line " +
                    std::to_string(d.firstUnreadableLine) + ".");
  if (DxfStrayLinesRefuse(d))
    lines.push_back(Counted(d.strayCodeLines, "group code line is", "group code lines are") +
                    " not a whole number, the first at line " + std::to_string(d.firstStrayCodeLine) + ": " +
                    (d.sections == 0 ? "the file has no section" : "they are most of the file") +
                    ", it is no DXF file.");
  else if (d.strayCodeLines > 0)
    lines.push_back(Counted(d.strayCodeLines, "line", "lines") + " where a group code belongs " +
                    (d.strayCodeLines == 1 ? "is" : "are") + " not a whole number (the first at line " +
                    std::to_string(d.firstStrayCodeLine) +
                    "); each was read as code 0, which ends the entity it stands in.");
  if (d.loneLastLine != 0)
    lines.push_back("The file ends with line " + std::to_string(d.loneLastLine) +
                    " without a value line: no group pair could be read, it is no DXF file.");
  if (d.openSection != 0)
    lines.push_back("The file ends inside the section begun at line " + std::to_string(d.openSection) +
                    ", without ENDSEC and EOF: it is cut short.");
  // Pairs after the last EOF make one more document, even without an EOF of their own: two EOFs
  // and further pairs give 3. Blank lines after an EOF are no pairs and add none, and a file
  // without any EOF gives 0.
  const int64_t documents = d.endOfFiles + (d.pairs > 0 && !d.afterEndOfFile && d.endOfFiles > 0 ? 1 : 0);
  if (documents > 1)
    lines.push_back("The file holds " + std::to_string(documents) +
                    " DXF documents (each ended by EOF); all of them are drawn on one page.");
  const TDxfReader::TNotDrawn& n = r.NotDrawn;
  std::vector<std::string> items;
  if (n.hatchFitSplines > 0)
    items.push_back(Counted(n.hatchFitSplines, "hatch spline edge", "hatch spline edges") +
                    " given by fit points only");
  if (n.fitSplines > 0)
    items.push_back(Counted(n.fitSplines, "spline", "splines") + " given by fit points only");
  if (n.polyfaceMeshes > 0) items.push_back(Counted(n.polyfaceMeshes, "polyface mesh", "polyface meshes"));
  if (n.highDegreeSplines > 0)
    items.push_back(Counted(n.highDegreeSplines, "spline", "splines") + " of a degree above " +
                    std::to_string(kMaxSplineDegree));
  // The kinds found are gathered first, so that they share one sentence and a read without them
  // gets none.
  if (!items.empty()) {
    std::string t = "Not drawn: ";
    for (std::size_t i = 0; i < items.size(); ++i) t += (i > 0 ? ", " : "") + items[i];
    lines.push_back(t + ": drawing them is not available in this build.");
  }
  if (r.SolidDenseHatches > 0)
    lines.push_back(Counted(r.SolidDenseHatches, "pattern hatch", "pattern hatches") +
                    " whose lines lie closer than a plotter unit (0.025 mm) " +
                    (r.SolidDenseHatches == 1 ? "is" : "are") + " filled solid.");
  // The separator goes between lines only, so the note does not end with a line break.
  std::string note;
  for (const std::string& l : lines) note += (note.empty() ? "" : "\r\n") + l;
  return note;
}

}  // namespace kv
