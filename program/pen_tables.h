// Pens: colours and widths of the current pen table, the pen remap table,
// their files in the work folder and the pen number rule.
//
// PenTable<n>.par: lines 1-256 the colours of pens 0-255 (decimal 0x00BBGGRR),
// lines 257-512 their widths in hundredths of a millimetre, line 513 the
// table name (may be missing). PenPenTable<n>.par: lines 1-256 the pen that
// pens 0-255 become, line 257 the name. One decimal number per line, CR LF.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace kv {

struct TRunState;

// Colours are packed as 0x00BBGGRR.
constexpr uint32_t PackRgb(uint8_t r, uint8_t g, uint8_t b) {
  return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16;
}

// The default colour of a pen: sixteen colours repeated.
uint32_t DefaultPenColor(int pen);

struct TPenTables {
  std::array<uint32_t, 256> PenTableColors{};  // colours of the chosen table
  std::array<uint32_t, 256> PenColors{};       // current colours (PC changes them)
  std::array<uint16_t, 256> PenWidths{};       // hundredths of a millimetre
  std::string PenTableName;
  bool PenRemapOn = false;  // the remap table number is not 0
  std::array<uint8_t, 256> PenRemap{};
  std::string PenRemapName;
  // Per-pen display flags (not stored; every run starts with all shown).
  std::array<uint8_t, 256> PenDisplayFlags{};

  TPenTables() {
    for (int i = 0; i < 256; ++i) {
      PenRemap[i] = uint8_t(i);
      PenWidths[i] = 35;
      PenTableColors[i] = DefaultPenColor(i);
    }
    PenColors = PenTableColors;
    PenDisplayFlags.fill(1);
  }
};

// Paths in the work folder; table numbers are written in decimal.
std::string PenTablePath(const std::string& workFolder, int n);
std::string PenRemapTablePath(const std::string& workFolder, int n);

// Reads a pen table: colours into PenColors and PenTableColors, then widths
// and the name (empty when the file ends first). A file that cannot be opened
// changes nothing (returns false); a line that cannot be read keeps its value.
bool LoadPenTable(TPenTables& pens, const std::string& path);
// Reads a remap table; a missing file gives the identity table (the name is
// kept). Entries are kept modulo 256; a line that cannot be read keeps its
// entry.
void LoadPenRemapTable(TPenTables& pens, const std::string& path);

// Write (create or replace) the two files. A failure is reported through
// ReportError; returns 0 or the errno of the failure.
int WritePenTable(const TRunState& run, const std::string& path, const std::array<uint32_t, 256>& colors,
                  const std::array<uint16_t, 256>& widths, const std::string& name);
int WritePenRemapTable(const TRunState& run, const std::string& path, const std::array<uint8_t, 256>& remap,
                       const std::string& name);

// The pen number rule of SP and the encoded polylines: below 0 becomes 1,
// above 255 wraps to (n - 1) mod 255 + 1 (never 0), then the remap table
// applies when it is on.
int SelectPenNumber(int32_t n, const TPenTables& pens);

}  // namespace kv
