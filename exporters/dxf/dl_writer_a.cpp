/*
 * Builds group-code lines in one string buffer and moves them to a replacing file in large pieces.
 * The value writers put their group code through Code, which also empties a full buffer and drops
 * the call once the writer is closed; the section, table, block and entity records are made of
 * these writers. Create comes first for a file and Close last. The first write error is
 * remembered, later data is discarded, and Close then removes the file instead of renaming it.
 * Without Create the text stays in the buffer.
 */
#include "exporters/dxf/dl_writer_a.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>

#include "platform/file_util.h"

namespace kv {

namespace {

// Written out in pieces of about this size.
constexpr std::size_t kFlushSize = 64 * 1024;

// CR LF is spelled out, so the lines end alike on every platform.
constexpr std::string_view kEol = "\r\n";

// Exact doubles: 10^1 .. 10^16.
constexpr double kPowersOfTen[] = {1e0, 1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7, 1e8,
                                   1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16};

// The number form of WriteReal into `out` (64 bytes); returns the length.
std::size_t FormatReal(double value, char* out) {
  char* const end = out + 64;
  // NaN and the infinities would come out as words that are no DXF number, so they become zero.
  if (!std::isfinite(value)) {
    std::memcpy(out, "0.0", 3);
    return 3;
  }
  const double magnitude = std::fabs(value);
  // From 1e17 on the integer part alone has more than the 17 digits kept, so fixed notation would
  // print digits beyond the precision.
  if (magnitude >= 1e17) {
    // "-1.2345000000000000e+20" -> "-1.2345E20"
    char sci[64];
    const auto r = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific, 16);
    const std::string_view s(sci, std::size_t(r.ptr - sci));
    const std::size_t e = s.find('e');
    std::string_view mantissa = s.substr(0, e);
    while (mantissa.back() == '0') mantissa.remove_suffix(1);
    // The zero trimming stops at the point: "1.0000000000000000" becomes "1." and here "1".
    if (mantissa.back() == '.') mantissa.remove_suffix(1);
    // The exponent is at least 17: no sign.
    std::string_view exponent = s.substr(e + 1);
    if (exponent.front() == '+') exponent.remove_prefix(1);
    while (exponent.size() > 1 && exponent.front() == '0') exponent.remove_prefix(1);
    char* p = std::copy(mantissa.begin(), mantissa.end(), out);
    *p++ = 'E';
    p = std::copy(exponent.begin(), exponent.end(), p);
    return std::size_t(p - out);
  }
  // Digits of the integer part, then as many decimals as 17 significant
  // digits leave, at most 16.
  int digits = 1;
  while (digits < 17 && magnitude >= kPowersOfTen[digits]) ++digits;
  // 123.5 has three integer digits and gets 14 decimals; 0.5 counts as one digit and gets 16; from
  // 1e16 on none are left.
  const int decimals = std::min(16, 17 - digits);
  const auto r = std::to_chars(out, end, value, std::chars_format::fixed, decimals);
  char* p = r.ptr;
  // With no decimals to_chars writes no point. Without the added ".0" the loop below would strip
  // zeros of the integer part.
  if (decimals == 0) {
    *p++ = '.';
    *p++ = '0';
  }
  while (p[-1] == '0' && p[-2] != '.') --p;
  // A value that rounds to zero is written without a sign.
  if (out[0] == '-' && std::all_of(out + 1, p, [](char c) { return c == '0' || c == '.'; })) {
    // -1e-20 is "-0.0" after trimming and leaves as "0.0".
    std::memmove(out, out + 1, std::size_t(p - out - 1));
    --p;
  }
  return std::size_t(p - out);
}

}  // namespace

DL_WriterA::DL_WriterA() = default;

DL_WriterA::~DL_WriterA() = default;  // TReplacingFile removes an uncommitted file

int DL_WriterA::Create(const std::string& path, uint8_t version) {
  version_ = version;
  handle_ = kFirstHandle;
  buf_.clear();
  // The size is checked between groups, so the buffer may pass kFlushSize by the last value; the
  // extra room usually avoids a reallocation.
  buf_.reserve(kFlushSize + 4096);
  writeError_ = 0;
  closed_ = false;
  file_ = std::make_unique<TReplacingFile>(path);
  openError_ = file_->Open();
  if (openError_) {
    // Nothing more is kept; Close reports the failure again.
    file_.reset();
    closed_ = true;
    writeError_ = openError_;
  }
  return openError_;
}

// A memory writer returns at once and keeps its text. After a failed write the buffer is still
// emptied, so a long export does not pile up in memory.
void DL_WriterA::Flush() {
  if (!file_ || buf_.empty()) return;
  if (!writeError_) writeError_ = WriteAll(file_->fd(), buf_.data(), buf_.size());
  buf_.clear();
}

// Calling it again returns the first result. Setting closed_ before Flush does no harm, as Flush
// does not look at it. A failing Commit is reported like a failed write.
int DL_WriterA::Close() {
  if (closed_) return writeError_;
  closed_ = true;
  if (!file_) return writeError_;
  Flush();
  if (writeError_) {
    file_->Abort();
  } else {
    writeError_ = file_->Commit();
  }
  file_.reset();
  return writeError_;
}

void DL_WriterA::Code(int code) {
  if (closed_) return;
  if (file_ && buf_.size() >= kFlushSize) Flush();
  char text[16];
  char* p = text;
  if (code >= 0 && code < 10) {
    *p++ = ' ';
    *p++ = ' ';
  } else if (code >= 0 && code < 100) {
    *p++ = ' ';
  }
  p = std::to_chars(p, text + sizeof text, code).ptr;
  buf_.append(text, p);
  buf_ += kEol;
}

void DL_WriterA::WriteInt(int code, int32_t value) {
  Code(code);
  // Code has left out its line for a closed writer; without this second test a value would stand
  // in the buffer without its code.
  if (closed_) return;
  char text[16];
  buf_.append(text, std::to_chars(text, text + sizeof text, value).ptr);
  buf_ += kEol;
}

void DL_WriterA::WriteString(int code, std::string_view value) {
  Code(code);
  if (closed_) return;
  buf_ += value;
  buf_ += kEol;
}

void DL_WriterA::WriteHex(int code, uint32_t value) {
  Code(code);
  if (closed_) return;
  char text[16];
  char* p = std::to_chars(text, text + sizeof text, value, 16).ptr;
  // 5 is written as "05", 0x1C as "1C".
  if (p - text < 2) buf_ += '0';
  std::transform(text, p, text, [](char c) { return c >= 'a' && c <= 'f' ? char(c - 'a' + 'A') : c; });
  buf_.append(text, p);
  buf_ += kEol;
}

void DL_WriterA::WriteReal(int code, double value) {
  Code(code);
  if (closed_) return;
  char text[64];
  buf_.append(text, FormatReal(value, text));
  buf_ += kEol;
}

void DL_WriterA::WriteCoord(int code, double x, double y, double z) {
  WriteReal(code, x);
  WriteReal(code + 10, y);
  WriteReal(code + 20, z);
}

void DL_WriterA::ReplaceChar(std::string& text, char from, char to) {
  std::replace(text.begin(), text.end(), from, to);
}

void DL_WriterA::WriteComment(std::string_view text) { WriteString(999, text); }

void DL_WriterA::WriteSection(std::string_view name) {
  WriteString(0, "SECTION");
  WriteString(2, name);
}

void DL_WriterA::WriteSectionEnd() { WriteString(0, "ENDSEC"); }

void DL_WriterA::WriteEof() { WriteString(0, "EOF"); }

// The handle goes straight to WriteHex, so 0 is written as "00" here and does not take the next
// handle.
void DL_WriterA::WriteTable(std::string_view name, int32_t count, int32_t handle) {
  WriteString(0, "TABLE");
  WriteString(2, name);
  WriteHex(5, uint32_t(handle));
  WriteString(100, "AcDbSymbolTable");
  WriteInt(70, count);
}

void DL_WriterA::WriteTableEnd() { WriteString(0, "ENDTAB"); }

void DL_WriterA::WriteTableRecord(TDxfTableRecordKind kind, int32_t handle) {
  // Both arrays are indexed by the kind and must keep the order of TDxfTableRecordKind.
  static constexpr std::string_view kNames[] = {"LAYER", "LTYPE", "APPID"};
  static constexpr std::string_view kMarkers[] = {"AcDbLayerTableRecord", "AcDbLinetypeTableRecord",
                                                  "AcDbRegAppTableRecord"};
  WriteString(0, kNames[kind]);
  WriteFixedHandle(5, handle);
  WriteString(100, "AcDbSymbolTableRecord");
  WriteString(100, kMarkers[kind]);
}

void DL_WriterA::WriteBlockStart(int32_t handle) { BlockBoundary("BLOCK", handle, 0x1C, "AcDbBlockBegin"); }

void DL_WriterA::WriteBlockEnd(int32_t handle) { BlockBoundary("ENDBLK", handle, 0x1D, "AcDbBlockEnd"); }

void DL_WriterA::BlockBoundary(std::string_view name, int32_t handle, int32_t paperSpace,
                               std::string_view marker) {
  WriteString(0, name);
  WriteFixedHandle(5, handle);
  WriteString(100, "AcDbEntity");
  // The test uses the handle passed in, not the one written, so a block that takes the next handle
  // (0) is not marked as paper space.
  if (handle == paperSpace) WriteInt(67, 1);
  WriteString(8, "0");
  WriteString(100, marker);
}

void DL_WriterA::WriteEntity(std::string_view name) {
  WriteString(0, name);
  WriteHandle(5);
}

// A value equal to its default is left out, and a reader then assumes that default, such as the
// layer's colour when group 62 is absent.
void DL_WriterA::WriteEntityAttributes(const DL_Attributes& a) {
  if (!a.Layer().empty()) WriteString(8, a.Layer());
  if (a.Colour() != DL_Attributes::kByLayerColour) WriteInt(62, a.Colour());
  if (a.TrueColour() != DL_Attributes::kNoTrueColour) WriteInt(420, a.TrueColour());
  if (a.LineWeight() != DL_Attributes::kNoLineWeight) WriteInt(370, a.LineWeight());
  if (!a.LineTypeName().empty()) WriteString(6, a.LineTypeName());
  if (a.LineTypeScale() != 1.0) WriteReal(48, a.LineTypeScale());
}

// The value written is the one GetNextHandle returned just before the call.
void DL_WriterA::WriteHandle(int code) { WriteHex(code, uint32_t(handle_++)); }

void DL_WriterA::WriteFixedHandle(int code, int32_t handle) {
  if (handle != 0)
    WriteHex(code, uint32_t(handle));
  else
    WriteHandle(code);
}

}  // namespace kv
