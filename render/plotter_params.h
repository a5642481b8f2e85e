// The plotter parameter files "PLOTTER1.PAR" and "PLOTTER2.PAR" of the work
// folder: numbered key lines ("#1" .. "#11"), each followed by its value.
// Keys 3 and 4 take every line up to the next empty line or key line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "program/error_report.h"

namespace kv {

// The values of a plotter parameter file. A key that a file lacks keeps the
// value of the previous read.
struct TPlotterParams {
  std::string Model[3];                // #1, per plotter (index 1 and 2)
  double DeviceUnitsPerMm = 40;        // #2, 1 to 10000
  std::string StartString, EndString;  // #3, #4: each line followed by CR, at most 1,000 bytes
  bool LabelsByProgram = false;        // #5 "Y"
  bool ArcsAsChords = false;           // #6 "Y"
  double ChordAngle = 0;               // #7 (not a number: 0)
  bool NoPolygonMode = false;          // #8 "Y"
  std::string OutputFolder;            // #9, joined to the base name unchanged
  uint8_t HpglLevel = 1;               // #10: "2", "3", else 1
  bool KeepDrawingOrigin = false;      // #11 "2"
};

constexpr std::size_t kPlotStringLimit = 1000;

// Reads the text of a parameter file into p as plotter `plotter` (1 or 2).
// Returns false on a format error (the values read before it stay); a text
// without any key line #1 to #11 is one as well.
bool ParsePlotterParameters(std::string_view text, int plotter, TPlotterParams& p);

// The file of plotter n (1 or 2) in a folder: "<folder>/PLOTTER<n>.PAR".
std::string PlotterParameterPath(const std::string& folder, int plotter);

// Reads the work folder's file of plotter n. A file that cannot be opened is
// reported and the values stay; a malformed file is reported, replaced by
// the Init folder's copy and read once more (a second format error ends the
// read with the same report). Returns 0 when the file was read whole.
int ReadPlotterParameterFile(const TRunState& run, const std::string& workFolder,
                             const std::string& initFolder, int plotter, TPlotterParams& p);

}  // namespace kv
