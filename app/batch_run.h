// A batch run from its command line to its written file, without a window:
// the start-up steps (plot option, work folder and settings), the comment
// store as the program installs it, the conversion of the letter without
// thumbnails, and the settings file written at the end with the stored
// window geometry as it was read.
#pragma once

#include <string>

#include "app/batch_conversion.h"
#include "app/program_start.h"

namespace kv {

struct TBatchRunRequest {
  TBatchRequest conversion;  // the letter, the input and the output
  TPlotOption plot;          // the command line's plot option
  std::string initFolder;    // empty: the installed Init folder
};

struct TBatchRunResult {
  int exitStatus = 1;            // 0 when the output was written
  bool started = false;          // the work folder and settings started
  bool settingsWritten = false;  // the settings file was written at the end
};

TBatchRunResult RunBatch(const TBatchRunRequest& request);

// The conversion step of a started program: without thumbnails for the
// run, the user's thumbnail choice kept for the settings file. The exit
// status.
int ConvertWithoutThumbnails(TProgramContext& program, const TBatchRequest& request);

}  // namespace kv
