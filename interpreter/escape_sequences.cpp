// Escape sequences and PJL lines met inside the HPGL/2 stream.
//
// This reader skips each sequence by its PCL syntax, binary payloads
// included, so that raster data is never read as HPGL/2 text:
//   ESC <48..126>                      two-character sequences
//   ESC <33..47> [<96..126>] (value <96..126>)* value <64..94>
//                                     parameterized sequences; a parameter
//                                     whose character is W (any group), V in
//                                     the *b group or X in the &p group is
//                                     followed by value bytes of data
//   ESC . <@ H I M N T> ... :          HP-GL device-control instructions
// PJL lines ("@PJL ...") are skipped to the end of their line.
#include <cstdlib>

#include "interpreter/commands.h"

namespace kv {

namespace {

constexpr int kMaxValueDigits = 32;

bool IsLower(uint8_t c) { return c >= 96 && c <= 126; }
bool IsUpper(uint8_t c) { return c >= 64 && c <= 94; }

// Reads a PCL value field (sign, digits, point, digits); returns the byte
// after it. The integer part is clamped to 0..2^31-1.
uint8_t ReadValue(THpglReader& r, long long& value, bool* end) {
  value = 0;
  bool neg = false;
  int digits = 0;
  bool fraction = false;
  uint8_t c = r.ReadRawByte(end);
  if (*end) return 0;
  if (c == '+' || c == '-') {
    neg = c == '-';
    c = r.ReadRawByte(end);
  }
  while (!*end && ((c >= '0' && c <= '9') || (c == '.' && !fraction))) {
    if (c == '.') {
      fraction = true;
    } else if (!fraction && digits < kMaxValueDigits) {
      value = value * 10 + (c - '0');
      if (value > 0x7FFFFFFF) value = 0x7FFFFFFF;
      ++digits;
    }
    c = r.ReadRawByte(end);
  }
  if (neg) value = -value;
  return c;
}

}  // namespace

void ProcessEscapeSequence(TDrawing& d) {
  THpglReader& r = d.reader;
  bool end = false;
  const uint8_t c = r.ReadRawByte(&end);
  if (end) {
    r.endOfInput = true;
    return;
  }
  if (c == '.') {
    const uint8_t k = r.ReadRawByte(&end);
    if (end) {
      r.endOfInput = true;
      return;
    }
    if (k == '@' || k == 'H' || k == 'I' || k == 'M' || k == 'N' || k == 'T') {
      for (uint8_t b = r.ReadRawByte(&end); !end && b != ':'; b = r.ReadRawByte(&end)) {
        if (b == 27) {
          r.PutBack();
          return;
        }
      }
      if (end) r.endOfInput = true;
    }
    return;
  }
  if (c < 33 || c > 47) return;  // two-character sequence (or stray byte)
  uint8_t group = r.ReadRawByte(&end);
  if (end) {
    r.endOfInput = true;
    return;
  }
  if (!IsLower(group)) {
    r.PutBack();
    group = 0;
  }
  for (;;) {
    long long value = 0;
    const uint8_t p = ReadValue(r, value, &end);
    if (end) {
      r.endOfInput = true;
      return;
    }
    const bool lower = IsLower(p), upper = IsUpper(p);
    if (!lower && !upper) {
      r.PutBack();
      return;
    }
    const uint8_t key = uint8_t(p | 0x20);
    const bool payload = key == 'w' || (c == '*' && group == 'b' && key == 'v') ||
                         (c == '&' && group == 'p' && key == 'x');
    if (payload && value > 0) {
      if (r.SkipRaw(std::size_t(value)) < std::size_t(value)) {
        r.endOfInput = true;
        return;
      }
    }
    if (upper) return;
  }
}

void ProcessPjlLine(TDrawing& d) {
  THpglReader& r = d.reader;
  bool end = false;
  for (uint8_t b = r.ReadRawByte(&end); !end && b != '\n'; b = r.ReadRawByte(&end)) {
    if (b == 27) {
      r.PutBack();
      return;
    }
  }
  if (end) r.endOfInput = true;
}

}  // namespace kv
