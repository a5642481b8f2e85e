// Unattended batch conversion: one input converted into one output chosen
// by the batch letter of the command line, without any window shown or
// question asked.
#pragma once

#include <string>

namespace kv {

struct TBatchRequest {
  char letter = 0;     // the batch letter after "/" on the command line
  std::string input;   // absolute path of the input file
  std::string output;  // absolute path of the output file, or empty for the default name
};

// Runs the conversion; returns the process exit status: 0 when the output
// was written, 1 when it was not.
int RunBatchConversion(const TBatchRequest& request);

}  // namespace kv
