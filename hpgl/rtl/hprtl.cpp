// Escape sequences and PJL lines inside the HPGL/2 stream.
//
// After ESC the escape text is read up to its first upper-case letter; the
// first character picks the family ('%', '&', '*', 'E', others), the rest
// is a run of parameters, each a signed decimal value and a letter (lower
// case: another parameter follows). Data blocks announced by a parameter
// follow the text in the input.
#include "hpgl/rtl/hprtl.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string_view>

#include "hpgl/commands.h"
#include "hpgl/rtl/raster_rows.h"
#include "model/numeric.h"

namespace kv {

namespace {

constexpr std::size_t kMaxEscapeText = 256;
constexpr std::size_t kMaxParameterChars = 20;
constexpr std::size_t kMaxPjlLine = 512;

constexpr uint32_t kWhite = 0xFFFFFF, kBlack = 0, kRed = 0x0000FF, kGreen = 0x00FF00, kBlue = 0xFF0000,
                   kCyan = 0xFFFF00, kMagenta = 0xFF00FF, kYellow = 0x00FFFF;

int32_t Round32(double v) { return RoundClamp(v, -2147483647, 2147483647); }
int32_t Clamp32(int64_t v) { return int32_t(std::clamp<int64_t>(v, -2147483647, 2147483647)); }

bool IsValueChar(uint8_t c) { return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'; }

// A value run as a decimal integer: optional sign, digits. An empty run is
// 0; anything else (a lone sign, a point, too large) is not a number.
bool ParseRun(std::string_view s, int32_t& v) {
  v = 0;
  if (s.empty()) return true;
  std::size_t i = 0;
  bool neg = false;
  if (s[0] == '+' || s[0] == '-') {
    neg = s[0] == '-';
    i = 1;
  }
  if (i == s.size()) return false;
  int64_t n = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    n = n * 10 + (s[i] - '0');
    if (n > 2147483647) return false;
  }
  v = int32_t(neg ? -n : n);
  return true;
}

// Walks the parameters of an escape text from a position.
struct TParamWalker {
  const std::vector<uint8_t>& t;
  std::size_t i;
  // Next parameter: false at the end of the text or on a bad value (which
  // ends the sequence).
  bool Next(int32_t& value, uint8_t& letter, bool& upper, char& sign) {
    if (i >= t.size()) return false;
    char run[kMaxParameterChars];
    std::size_t n = 0;
    while (i < t.size() && IsValueChar(t[i])) {
      if (n < kMaxParameterChars) run[n++] = char(t[i]);
      ++i;
    }
    if (i >= t.size()) return false;
    letter = t[i++];
    sign = n > 0 && (run[0] == '+' || run[0] == '-') ? run[0] : 0;
    if (!ParseRun(std::string_view(run, n), value)) return false;
    upper = letter >= 'A' && letter <= 'Z';
    if (letter >= 'a' && letter <= 'z') letter = uint8_t(letter - 32);
    return true;
  }
};

bool AtEnd(const TDrawing& d) { return d.reader->endOfInput; }

// Skips n data bytes; stops at the end of the input.
void SkipData(TDrawing& d, int64_t n) {
  if (n <= 0) return;
  if (int64_t(d.reader->SkipRaw(std::size_t(n))) < n) d.reader->endOfInput = true;
}

// Cursor movement of a value in dots at the current resolution.
int32_t DotsToDecipoints(const TRtlState& s, int32_t n) { return Round32(double(n) / s.resolution * 720.0); }

void UpdateRasterOrientation(TDrawing& d) {
  d.coord.rasterOrientation = d.coord.PlotWidth > d.coord.PlotLength ? 180 : 90;
}

uint8_t ClampComponent(double v) { return uint8_t(std::clamp(std::nearbyint(v), 0.0, 255.0)); }

// The colour of the pending components.
uint32_t PendingColour(const TRtlState& s) {
  uint8_t out[3];
  for (int i = 0; i < 3; ++i) {
    const int32_t c = s.components[i];
    if (s.config[0] == 6) {
      const int b = s.config[3 + i];
      if (b == 0 || b > 30) {
        out[i] = ClampComponent(c);
      } else {
        const double m = double((int64_t(1) << b) - 1);
        out[i] = c / m > 1 ? ClampComponent(c) : ClampComponent(c / m * 255.0);
      }
    } else {
      const int32_t w = s.config[6 + 2 * i] << 8 | s.config[7 + 2 * i];
      const int32_t k = s.config[12 + 2 * i] << 8 | s.config[13 + 2 * i];
      out[i] = k < w ? ClampComponent(double(c - k) / double(w - k) * 255.0) : ClampComponent(c);
    }
  }
  return PackRgb(out[0], out[1], out[2]);
}

void AbandonRaster(TRtlState& s) {
  if (!s.active) return;
  if (s.pieceStart > 0) s.srcHeight += s.pieceStart;
  s.pieceStart = 0;
  FreeRasterBuffers(s);
  s.active = false;
  s.row = 0;
  s.stride = 0;
}

// ---- user patterns ----------------------------------------------------------

void DownloadUserPattern(TDrawing& d, int32_t n) {
  TRtlState& s = d.rtl;
  auto& ids = d.gfx.rtlUserPatterns;
  int slot = -1;
  for (int i = 0; i < 8 && slot < 0; ++i)
    if (ids[i] == s.patternId) slot = i;
  for (int i = 0; i < 8 && slot < 0; ++i)
    if (ids[i] == -1) slot = i;
  if (slot < 0) slot = 7;
  ids[slot] = s.patternId;

  int64_t left = n;
  auto next = [&]() -> int {
    if (left <= 0) return -1;
    --left;
    const uint8_t b = ReadRtlByte(d);
    return AtEnd(d) ? -1 : b;
  };
  uint8_t head[12] = {};
  for (int i = 0; i < 8; ++i) {
    const int b = next();
    if (b < 0) return;
    head[i] = uint8_t(b);
  }
  if (head[0] >= 20) {
    for (int i = 8; i < 12; ++i) {
      const int b = next();
      if (b < 0) return;
      head[i] = uint8_t(b);
    }
  }
  const int bpp = head[2];
  const int width = head[6] << 8 | head[7];
  auto& brush = s.patternBrushes[slot];
  brush.fill(255);
  uint32_t colour = 0xFFFFFFFF;
  if (bpp == 1 || bpp == 8 || bpp == 24) {
    const int64_t rowBytes = (int64_t(width) * bpp + 7) / 8;
    const int64_t padded = rowBytes + (rowBytes & 1);
    for (int y = 0; y < 16 && left > 0; ++y) {
      for (int64_t i = 0; i < padded; ++i) {
        int b0 = next();
        if (b0 < 0) break;
        if (i >= rowBytes) continue;
        // Pixels covered by this byte (or pixel) that lie in the top-left
        // 16 x 16 corner clear their brush bit when set.
        auto mark = [&](int64_t x) {
          if (x < 16) brush[(y / 2) * 2] &= uint8_t(~(0x80 >> (x / 2)));
        };
        if (bpp == 1) {
          for (int k = 0; k < 8; ++k)
            if (!(b0 & (0x80 >> k))) mark(i * 8 + k);
        } else if (bpp == 8) {
          if (b0 == 0) mark(i);
        } else if (i % 3 == 0) {
          const int g = next(), b = next();
          if (g < 0 || b < 0) break;
          i += 2;
          const uint32_t c = PackRgb(uint8_t(b0), uint8_t(g), uint8_t(b));
          if (c != kWhite) {
            mark(i / 3);
            colour = c;
          }
        }
      }
    }
  }
  SkipData(d, left);
  d.dl.EmitOpcode(opRtlUserPattern);
  d.dl.EmitInt32(int32_t(colour));
  d.dl.EmitByte(uint8_t(slot + 1));
  for (uint8_t b : brush) d.dl.EmitByte(b);
}

// ESC*g#W configures the raster data of the rows that follow. The form read
// is one component of RGB pixels: byte 0 format 6, bytes 2-3 the number
// of components (1), then for the component its horizontal and vertical
// resolution (16 bits each), compression method 10, orientation, bits per
// pixel (24 or 32) and planes (1). Any other configuration is counted and
// the rasters that follow are skipped until the data is configured again.
void ConfigureRasterData(TDrawing& d, int32_t n) {
  TRtlState& s = d.rtl;
  if (s.active) return SkipData(d, n);
  std::array<uint8_t, 12> c{};
  for (int32_t i = 0; i < n; ++i) {
    const uint8_t b = ReadRtlByte(d);
    if (AtEnd(d)) return;
    if (std::size_t(i) < c.size()) c[std::size_t(i)] = b;
  }
  const int32_t hres = c[4] << 8 | c[5], vres = c[6] << 8 | c[7];
  if (n == 12 && c[0] == 6 && c[2] == 0 && c[3] == 1 && hres > 0 && hres == vres && c[8] == 10 &&
      (c[10] == 24 || c[10] == 32) && c[11] == 1) {
    s.resolution = hres;
    s.compression = 10;
    s.config[0] = 0;
    s.config[1] = 3;
    s.config[2] = 24;
    s.simpleColor = false;
    s.foreignFormat = false;
    return;
  }
  d.CommandError = 1;
  s.foreignFormat = true;
}

// ---- families -----------------------------------------------------------------

void FamilyPercent(TDrawing& d, const std::vector<uint8_t>& t) {
  if (t.size() < 3) return;
  int32_t n;
  if (!ParseRun(std::string_view(reinterpret_cast<const char*>(t.data()) + 1, t.size() - 2), n)) return;
  TRtlState& s = d.rtl;
  TCoordinateState& c = d.coord;
  switch (t.back()) {
    case 'A':
      s.pclMode = true;
      UpdateRasterOrientation(d);
      if (n == 1 || n == 3) PenToCap(d, c.penX, c.penY, s.cursorX, s.cursorY);
      if (n == 2 || n == 3) s.palette = d.pens().PenColors;
      break;
    case 'B':
      s.pclMode = false;
      if (n == 1 || n == 3) {
        int32_t px, py;
        CapToPen(d, s.cursorX, s.cursorY, px, py);
        c.penX = px;
        c.penY = py;
        if (c.scaling) {
          c.exactX = px;
          c.exactY = py;
        }
      }
      if (n == 2 || n == 3) d.pens().PenColors = s.palette;
      break;
    case 'X':
      if (n != -12345) ResetRtlPalette(d);
      break;
    default: break;
  }
}

void FamilyAmpersand(TDrawing& d, const std::vector<uint8_t>& t) {
  if (t.size() < 3) return;
  if (t[1] == 'b') {
    const auto w = std::find(t.begin() + 2, t.end(), uint8_t('W'));
    if (w == t.end()) return;
    int32_t n;
    if (!ParseRun(std::string_view(reinterpret_cast<const char*>(&*(t.begin() + 2)),
                                   std::size_t(w - t.begin() - 2)),
                  n))
      return;
    SkipData(d, n);
    return;
  }
  TParamWalker p{t, 2};
  int32_t v;
  uint8_t letter;
  bool upper;
  char sign;
  TRtlState& s = d.rtl;
  while (p.Next(v, letter, upper, sign)) {
    if (upper && ((t[1] == 'p' && letter == 'X') || (t[1] == 'n' && letter == 'W'))) {
      // Transparent print data and alphanumeric IDs: data this reader does
      // not use, skipped exactly and counted.
      SkipData(d, v);
      d.CommandError = 1;
      return;
    }
    if (letter == 'H') s.cursorX = sign ? Clamp32(int64_t(s.cursorX) + v) : v;
    if (upper && (letter == 'H' || letter == 'N')) return;
  }
}

// A font or character download (ESC(s#W, ESC)s#W): its data bytes are
// skipped exactly and counted; true when the text was one.
bool SkipFontData(TDrawing& d, const std::vector<uint8_t>& t) {
  if (t.size() < 3 || t.back() != 'W' || t[1] != 's') return false;
  int32_t n;
  if (!ParseRun(std::string_view(reinterpret_cast<const char*>(t.data()) + 2, t.size() - 3), n)) return false;
  SkipData(d, n);
  d.CommandError = 1;
  return true;
}

void FamilyStar(TDrawing& d, const std::vector<uint8_t>& t) {
  if (t.size() < 2) return;
  TRtlState& s = d.rtl;
  TCoordinateState& c = d.coord;
  const uint8_t group = t[1];
  TParamWalker p{t, 2};
  int32_t n;
  uint8_t L;
  bool upper;
  char sign;
  while (p.Next(n, L, upper, sign)) {
    switch (group) {
      case 'b':
        if (L == 'M') {
          s.compression = n;
        } else if (L == 'V' || L == 'W') {
          TransferRasterRow(d, n, L == 'V');
        } else if (L == 'Y') {
          if (s.active) {
            std::fill(s.seed.begin(), s.seed.end(), 0);
            if (n > 0 && SplitAtSkip(d, n)) {
              // The rows skipped are kept as a blank stretch between parts.
            } else if (n > 0) {
              s.row = int32_t(std::min<int64_t>(int64_t(s.row) + n, std::max(s.row, s.srcHeight)));
              s.rowsSeen = std::max(s.rowsSeen, s.row);
            } else {
              s.row = std::max(0, s.row + n);
            }
          } else {
            s.cursorY = Clamp32(int64_t(s.cursorY) + DotsToDecipoints(s, n));
          }
        }
        break;
      case 'c':
        if (L == 'G') {
          s.patternId = int16_t(n);
        } else if (L == 'W') {
          DownloadUserPattern(d, n);
        } else if (L == 'X' || L == 'Y') {
          const int32_t v = Round32(n * 1.41111);
          if (L == 'X')
            c.PlotWidth = v;
          else
            c.PlotLength = v;
          UpdateRasterOrientation(d);
          c.PlotSizeGiven = 1;
        }
        break;
      case 'l':
        if (L == 'O' && n >= 0 && n <= 255) {
          s.logicalOp = n;
          EmitOpcodeByte(d, opMergeControl, uint8_t(n));
        } else if (L == 'W') {
          // A colour lookup table: not read; skipped exactly and counted.
          SkipData(d, n);
          d.CommandError = 1;
        }
        break;
      case 'g':
        if (L == 'W') ConfigureRasterData(d, n);
        break;
      case 'o':
        if (L == 'W') SkipData(d, n);
        break;
      case 'p':
        if (L == 'P') {
          if (n == 0)
            PushRtlPalette(d);
          else if (n == 1)
            PopRtlPalette(d);
        } else if (L == 'X' || L == 'Y') {
          AbandonRaster(s);
          int32_t& v = L == 'X' ? s.cursorX : s.cursorY;
          const int32_t m = DotsToDecipoints(s, n);
          v = sign ? Clamp32(int64_t(v) + m) : m;
        }
        break;
      case 'r':
        if (L == 'A') {
          if (!s.active) {
            if (n == 0 || n == 2) s.cursorX = 0;
            if (n == 2 || n == 3) {
              if (s.srcWidth == 0) s.srcWidth = s.lastSrcWidth;
              if (s.srcHeight == 0) s.srcHeight = s.lastSrcHeight;
              if (s.dstWidth == 0) s.dstWidth = s.lastDstWidth;
              if (s.dstHeight == 0) s.dstHeight = s.lastDstHeight;
            }
            s.deltaColumn = 0;
            s.row = 0;
            s.plane = 1;
          }
        } else if (L == 'C' || L == 'B') {
          // ESC*rB is PCL's end of raster graphics: printer drivers end
          // every band with it.
          EndOpenRaster(d);
        } else if (L == 'S') {
          if (!s.active) {
            s.srcWidth = std::max(0, n);
            s.widthUnknown = s.srcWidth == 0;
          }
        } else if (L == 'T') {
          if (!s.active) {
            s.srcHeight = std::max(0, n);
            s.heightUnknown = s.srcHeight == 0;
          }
        } else if (L == 'U') {
          s.config[0] = 6;
          s.config[1] = 0;
          s.config[2] = uint8_t(std::min(255, std::abs(std::max(n, -255))));
          s.config[3] = s.config[4] = s.config[5] = 8;
          SetRtlPalette(d, n);
          s.simpleColor = true;
          s.foreignFormat = false;
        }
        break;
      case 't':
        if (!s.active) {
          if (L == 'H')
            s.dstWidth = std::max(0, n);
          else if (L == 'V')
            s.dstHeight = std::max(0, n);
          else if (L == 'R' && n > 0)
            s.resolution = n;
        }
        break;
      case 'v':
        if (L == 'A' || L == 'B' || L == 'C') {
          if (!s.simpleColor) s.components[L - 'A'] = n;
        } else if (L == 'I') {
          if (!s.active && !s.simpleColor) {
            if (n >= 0 && n <= 255) s.palette[n] = PendingColour(s);
            s.components = {0, 0, 0};
          }
        } else if (L == 'N') {
          if (n == 0)
            s.sourceTransparent = true;
          else if (n == 1)
            s.sourceTransparent = false;
        } else if (L == 'S') {
          if (!s.active && n >= 0 && n <= 255) s.foreground = int32_t(s.palette[n]);
        } else if (L == 'W') {
          if (s.active) {
            SkipData(d, n);
          } else {
            for (int32_t i = 0; i < n; ++i) {
              const uint8_t b = ReadRtlByte(d);
              if (AtEnd(d)) return;
              if (i < 18) s.config[i] = b;
            }
            if (s.config[2] == 0) s.config[2] = 1;
            if (s.config[1] == 3) s.config[2] = 24;
            s.simpleColor = false;
            s.foreignFormat = false;
            SetRtlPalette(d, s.config[2]);
          }
        }
        break;
      default:
        if (L == 'W') {
          // A data block of a sequence this reader does not know: skipped
          // exactly and counted.
          SkipData(d, n);
          d.CommandError = 1;
        }
        break;
    }
    if (upper || AtEnd(d)) break;
  }
  if (group == 'o') {
    // A run of NUL bytes after a print-mode sequence is padding.
    for (;;) {
      bool end;
      const uint8_t b = d.reader->ReadRawByte(&end);
      if (end) break;
      if (b != 0) {
        d.reader->PutBack();
        break;
      }
    }
  }
}

// True when a lower-case parameter letter of a '*' text is followed by data:
// as in PCL, the data comes right after it, so the text stops there.
bool CombinedDataLetter(const std::vector<uint8_t>& t, uint8_t b) {
  if (t.size() < 3 || t[0] != '*') return false;
  return b == 'w' || (b == 'v' && t[1] == 'b');
}

// Reads the escape text (after a continuation, the text goes on from the
// bytes given in t); false when it is empty. An ESC ends a broken sequence
// and is given back: it starts the next one.
bool ReadEscapeText(TDrawing& d, uint8_t first, std::vector<uint8_t>& t) {
  for (uint8_t b = first;;) {
    if (b == 0) break;
    if (b == 27) {
      d.reader->PutBack();
      break;
    }
    if (t.size() < kMaxEscapeText) t.push_back(b);
    if (b >= 'A' && b <= 'Z') break;
    if (CombinedDataLetter(t, b)) break;
    bool end;
    b = d.reader->ReadRawByte(&end);
    if (end) {
      d.reader->endOfInput = true;
      break;
    }
  }
  return !t.empty();
}

}  // namespace

void EndOpenRaster(TDrawing& d) {
  TRtlState& s = d.rtl;
  if (!s.active) return;
  FinishRasterImage(d);
  s.deltaColumn = s.row = s.stride = 0;
  if (s.pieceStart > 0) {
    // A raster split at a long skip: sizes and the cursor are the whole
    // raster's again.
    s.srcHeight += s.pieceStart;
    s.cursorY = s.pieceOriginY;
    s.pieceStart = 0;
  }
  const int32_t dy = s.dstHeight ? s.dstHeight : DotsToDecipoints(s, s.srcHeight);
  s.cursorY = Clamp32(int64_t(s.cursorY) + dy);
  s.lastSrcWidth = s.srcWidth;
  s.lastSrcHeight = s.srcHeight;
  s.lastDstWidth = s.dstWidth;
  s.lastDstHeight = s.dstHeight;
  s.srcHeight = s.dstWidth = s.dstHeight = 0;
  s.active = false;
  s.dropped = false;
}

uint8_t ReadRtlByte(TDrawing& d) {
  bool end;
  const uint8_t b = d.reader->ReadRawByte(&end);
  if (end) {
    d.reader->endOfInput = true;
    return 255;
  }
  return b;
}

void ProcessEscapeSequence(TDrawing& d) {
  THpglReader& r = *d.reader;
  bool end;
  const uint8_t first = r.ReadRawByte(&end);
  if (end) {
    r.endOfInput = true;
    return;
  }
  if (first == '.') {
    for (;;) {
      const uint8_t b = r.ReadRawByte(&end);
      if (end) {
        r.endOfInput = true;
        return;
      }
      if (b == ':' || b == ';') return;
      if (b == 27) {
        r.PutBack();
        return;
      }
    }
  }
  std::vector<uint8_t>& t = d.rtl.text;
  t.clear();
  if (!ReadEscapeText(d, first, t)) return;
  switch (t[0]) {
    case '%': FamilyPercent(d, t); break;
    case '&': FamilyAmpersand(d, t); break;
    case '*':
      // A text cut at a combined data parameter goes on after its data.
      for (;;) {
        FamilyStar(d, t);
        const uint8_t last = t.back();
        if (r.endOfInput || t.size() < 3 || !CombinedDataLetter(t, last)) break;
        const uint8_t group = t[1];
        const uint8_t next = r.ReadRawByte(&end);
        if (end) {
          r.endOfInput = true;
          break;
        }
        t.assign({uint8_t('*'), group});
        ReadEscapeText(d, next, t);
      }
      break;
    case 'E':
      if (t.size() == 1) {
        // A reset ends a raster still open; it keeps the rows received.
        EndOpenRaster(d);
        RtlReset(d);
      }
      break;
    default:
      if (r.endOfInput) return;
      if ((t[0] == '(' || t[0] == ')') && SkipFontData(d, t)) return;
      for (;;) {
        const uint8_t b = r.ReadRawByte(&end);
        if (end) {
          r.endOfInput = true;
          return;
        }
        if (b == ';' || b == 0) return;
        if (b == 27) {
          r.PutBack();
          return;
        }
      }
  }
}

void ProcessPjlLine(TDrawing& d) {
  THpglReader& r = *d.reader;
  bool end = false;
  char head[3];
  for (char& h : head) {
    const uint8_t b = r.ReadRawByte(&end);
    if (end) {
      r.endOfInput = true;
      return;
    }
    h = char(b >= 'a' && b <= 'z' ? b - 32 : b);
    if (b == '\n') break;
  }
  if (std::memcmp(head, "PJL", 3) != 0) {
    if (head[0] == '\n' || head[1] == '\n' || head[2] == '\n') return;
    for (uint8_t b = r.ReadRawByte(&end); !end && b != '\n'; b = r.ReadRawByte(&end)) {
    }
    if (end) r.endOfInput = true;
    return;
  }
  std::string line;
  for (;;) {
    const uint8_t b = r.ReadRawByte(&end);
    if (end) {
      r.endOfInput = true;
      break;
    }
    if (b == '\r' || b == '\n') break;
    if (b >= 13 && line.size() < kMaxPjlLine) line.push_back(char(b));
  }
  static constexpr std::string_view kKeys[] = {"PAPERWIDTH", "PAPERLENGTH", "RESOLUTION", "LANGUAGE", "EOJ"};
  for (std::string_view key : kKeys) {
    if (line.find(key) == std::string::npos) continue;
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) return;
    std::string value;
    for (std::size_t i = eq + 1; i < line.size(); ++i)
      if (IsValueChar(uint8_t(line[i]))) value.push_back(line[i]);
    int32_t n;
    if (value.empty() || !ParseRun(value, n)) return;
    if (key == "RESOLUTION" && n > 0 && !d.rtl.active) d.rtl.resolution = n;
    return;
  }
}

// ---- state and palettes ---------------------------------------------------------

void RtlReset(TDrawing& d) {
  TRtlState& s = d.rtl;
  HpglReaderOf(d).endOfInput = false;
  s.logicalOp = 252;
  s.row = 0;
  s.plane = 1;
  s.stride = 0;
  s.srcWidth = s.srcHeight = s.dstWidth = s.dstHeight = 0;
  s.lastSrcWidth = s.lastSrcHeight = s.lastDstWidth = s.lastDstHeight = 0;
  s.pieceStart = 0;
  s.active = false;
  s.foreignFormat = false;
  s.compression = 0;
  s.pclMode = false;
  s.resolution = 300;
  d.coord.rasterOrientation = 90;
  s.cursorX = s.cursorY = 0;
  ResetRtlPalette(d);
  s.simpleColor = false;
  s.foreground = -1;
  s.config[1] = 0;
  s.config[2] = 1;
}

void SetRtlPalette(TDrawing& d, int32_t n) {
  auto& p = d.rtl.palette;
  switch (n) {
    case 1:
      p[0] = kWhite;
      p[1] = kBlack;
      break;
    case 2:
      p[0] = kBlack;
      p[1] = kRed;
      p[2] = kGreen;
      p[3] = kWhite;
      break;
    case -3: {
      const uint32_t t[8] = {kWhite, kCyan, kMagenta, kBlue, kYellow, kGreen, kRed, kBlack};
      std::copy(t, t + 8, p.begin());
      break;
    }
    case -4: {
      const uint32_t t[16] = {kWhite,  0x0F0F0F, kCyan,  0x0F0F00, kMagenta, 0x0F000F, kBlue,  0x0F0000,
                              kYellow, 0x000F0F, kGreen, 0x000F00, kRed,     0x00000F, kBlack, kBlack};
      std::copy(t, t + 16, p.begin());
      break;
    }
    default: {
      const uint32_t t[8] = {kBlack, kRed, kGreen, kYellow, kBlue, kMagenta, kCyan, kWhite};
      for (int i = 0; i < 256; ++i) p[i] = t[i % 8];
      break;
    }
  }
}

void PushRtlPalette(TDrawing& d) {
  // A file can push without popping; the stack is bounded so that it cannot
  // take the memory.
  constexpr std::size_t kMaxStack = 4096;
  if (d.rtl.stack.size() >= kMaxStack) return;
  d.rtl.stack.push_back({d.rtl.palette, d.rtl.config});
}

void PopRtlPalette(TDrawing& d) {
  TRtlState& s = d.rtl;
  if (s.stack.empty()) return;
  if (!s.simpleColor) {
    s.palette = s.stack.back().palette;
    s.config = s.stack.back().config;
  }
  s.stack.pop_back();
}

void ResetRtlPalette(TDrawing& d) {
  while (!d.rtl.stack.empty()) PopRtlPalette(d);
  SetRtlPalette(d, 1);
}

// ---- cursor and pen ----------------------------------------------------------------

void PenToCap(const TDrawing& d, double px, double py, int32_t& cx, int32_t& cy) {
  const TCoordinateState& c = d.coord;
  constexpr double k = kDecipointsPerPlu;
  const int32_t Lk = Round32(c.PlotLength * k), Wk = Round32(c.PlotWidth * k);
  int64_t x, y;
  if (c.rasterOrientation != 180) {
    x = Round32(py * k);
    y = Round32(px * k);
    if (c.RO == 90)
      y += Lk;
    else if (c.RO == 180)
      y += Lk, x += Wk;
    else if (c.RO == 270)
      x += Wk;
  } else {
    y = Round32(py * k);
    if (c.RO == 0) {
      x = -int64_t(Round32(px * k)) + Wk;
    } else {
      x = -int64_t(Round32(px * k));
      if (c.RO == 180)
        y += Lk;
      else if (c.RO == 270)
        x += Wk, y += Lk;
    }
  }
  cx = Clamp32(x);
  cy = Clamp32(y);
}

void CapToPen(const TDrawing& d, int32_t cx, int32_t cy, int32_t& px, int32_t& py) {
  const TCoordinateState& c = d.coord;
  constexpr double k = 720.0 / 1016.0;
  const int64_t L = c.PlotLength, W = c.PlotWidth;
  int64_t x, y;
  if (c.rasterOrientation != 180) {
    x = Round32(cy / k);
    y = Round32(cx / k);
    if (c.RO == 90)
      x -= L;
    else if (c.RO == 180)
      x -= L, y -= W;
    else if (c.RO == 270)
      y -= W;
  } else {
    y = Round32(cy / k);
    if (c.RO == 0) {
      x = -int64_t(Round32(cx / k)) + W;
    } else {
      x = -int64_t(Round32(cx / k));
      if (c.RO == 180)
        y -= L;
      else if (c.RO == 270)
        x += W, y -= L;
    }
  }
  px = Clamp32(x);
  py = Clamp32(y);
}

}  // namespace kv
