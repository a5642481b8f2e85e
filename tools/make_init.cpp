// make_init FOLDER: writes the generated part of the Init folder from the
// program's own defaults: the settings file "Korvane.PAR" and the pen tables
// PenTable1.par .. PenTable20.par with their remap tables
// PenPenTable1.par .. PenPenTable20.par.
#include <cstdio>
#include <string>

#include "program/error_report.h"
#include "program/pen_tables.h"
#include "program/settings.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_init FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  kv::TSettings settings;
  // A first start's JPEG export keeps thin lines; the program's own default
  // (0, which the dialog shows as its lowest quality) stays for settings
  // files that lack the line.
  settings.JpegQuality = 75;
  kv::TWindowPlacement window;
  const kv::TRunState run;  // failures go to stderr
  if (kv::SaveSettings(run, settings, folder + "/" + kv::kSettingsFileName, window) != 0) return 1;
  const kv::TPenTables pens;
  for (int n = 1; n <= 20; ++n) {
    const std::string num = std::to_string(n);
    if (kv::WritePenTable(run, kv::PenTablePath(folder, n), pens.PenTableColors, pens.PenWidths,
                          "Pen table " + num) != 0)
      return 1;
    if (kv::WritePenRemapTable(run, kv::PenRemapTablePath(folder, n), pens.PenRemap,
                               "Pen remap table " + num) != 0)
      return 1;
  }
  return 0;
}
