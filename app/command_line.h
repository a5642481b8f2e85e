// The program's command line: the plot option, the batch letters, "/n",
// the comment conversion ("/!" or "/c") and the input and output names
// (the plot option is the base).
// Relative names are made absolute against the current folder when they are
// parsed, before anything changes the current folder.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/program_start.h"

namespace kv {

struct TCommandLine : TPlotOption {
  // ' ' interactive, '!' comment conversion, '#' calibration, else the
  // batch letter.
  char RunMode = ' ';
  std::string CurrentFileName;  // the input (absolute), or empty
  std::string OutputFileName;   // the output or comment file (absolute), or empty
  // The first parameter is exactly "/n": no single-instance check.
  bool NoInstanceCheck = false;
  // Number of parameters given (the hand-over passes a file only when
  // there is exactly one).
  int ParameterCount = 0;

  // A batch letter: the run converts without a window.
  bool IsBatchRun() const { return RunMode != ' ' && RunMode != '!' && RunMode != '#'; }
  // Unattended runs never hand over to a running instance.
  bool ChecksInstance() const { return !NoInstanceCheck && RunMode == ' '; }
};

using TFileExists = std::function<bool(const std::string& absolutePath)>;

// Parses the parameters (without the program name). cwd is the folder that
// relative names are taken from; exists tells whether a name is an existing
// file (the parser re-joins names that the shell split at blanks).
TCommandLine ParseCommandLine(const std::vector<std::string>& params, const std::string& cwd,
                              const TFileExists& exists);

// name made absolute against cwd (empty stays empty).
std::string AbsolutePath(const std::string& name, const std::string& cwd);

}  // namespace kv
