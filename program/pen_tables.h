// The files of the pen tables in the work folder (the tables themselves:
// model/pen_tables.h).
//
// PenTable<n>.par: lines 1-256 the colours of pens 0-255 (decimal 0x00BBGGRR),
// lines 257-512 their widths in hundredths of a millimetre, line 513 the
// table name (may be missing). PenPenTable<n>.par: lines 1-256 the pen that
// pens 0-255 become, line 257 the name. One decimal number per line, CR LF.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "model/pen_tables.h"

namespace kv {

struct TRunState;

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

}  // namespace kv
