// Unattended batch conversion: one input converted into one output chosen
// by the batch letter of the command line, without any window shown or
// question asked.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/export_formats.h"
#include "program/program_context.h"

namespace kv {

struct TBatchRequest {
  char letter = 0;     // the batch letter after "/" on the command line
  std::string input;   // absolute path of the input file
  std::string output;  // absolute path of the output file, or empty for the default name
};

// The memory a batch run's drawing may hold in rasters: in proportion to
// the page the export settings ask for (the stored export paper, A0 when
// none is stored, at the export resolution and colour depth), with a floor,
// never more than a drawing's own budget; the floor alone for a page larger
// than a raster export makes.
uint64_t PageRasterBudget(const TSettings& s);

// Runs the conversion with the program's settings and pen tables, in the
// run mode of the batch letter; returns the process exit status: 0 when the
// output was written, 1 when it was not. The caller writes the settings
// file afterwards; the thumbnail and open-as-comments choices and the run
// state come back as they were.
int RunBatchConversion(TProgramContext& program, const TBatchRequest& request);
// The same on its own, with a program context of its own: starts the work
// folder and settings, and writes the settings file at the end.
int RunBatchConversion(const TBatchRequest& request);

}  // namespace kv
