// The one way failures reach the user. How a report travels depends only on
// the run mode: interactive runs show a warning through the message sink,
// silent runs drop it, unattended conversions append a dated line to
// "Error.txt" in the work folder and write the same line to standard error
// (the only place it reaches when the work folder is unusable). Nothing
// modal ever appears unless the run mode is blank.
#pragma once

#include <string>
#include <string_view>

namespace kv {

// Where interactive reports go. The window installs a message-box sink;
// without one the message is written to stderr.
class TMessageSink {
 public:
  virtual ~TMessageSink() = default;
  virtual void ShowWarning(std::string_view message) = 0;
};

// The run state that reports read (a member of the program context).
struct TRunState {
  // ' ' interactive, '*' silent, any other letter an unattended conversion.
  char RunMode = ' ';
  std::string CurrentFileName;          // the file being opened or converted
  std::string WorkFolder;               // where "Error.txt" is kept
  TMessageSink* MessageSink = nullptr;  // interactive reports; nullptr: stderr
  // A file shown under another name in every report: an archive member's
  // copy in the work folder as "archive.zip:member" (empty: none).
  std::string ShownPath, ShownAs;
};

// Never fails towards its caller: a log that cannot be written loses the line.
void ReportError(const TRunState& run, std::string_view message);

// Appends the dated line of a report to "Error.txt" whatever the run mode
// (except silent runs), without showing anything; unattended runs also
// write it to standard error. For notes that the user should find later,
// such as the backup of a replaced settings file.
void AppendErrorLog(const TRunState& run, std::string_view message);

// Writes `text` to `path` in one atomic step; a failure is reported as
// "<path> : Can not write file ! (<reason>)". Returns 0 or the errno.
int WriteFileReported(const TRunState& run, const std::string& path, std::string_view text);

// The date and time of a log line, in one fixed format: "2026-12-12 18:21:06".
std::string FormatLogTime(long long unixSeconds);

}  // namespace kv
