// Plot output to a file or to a serial or parallel port. The ports keep
// their Windows names in the interface: "COM1:".."COM4:" are /dev/ttyS0-3
// and "LPT1:".."LPT3:" are /dev/lp0-2 (case-insensitive, the colon may be
// left out); the environment variable KORVANE_PORT_<NAME> ("KORVANE_PORT_COM1")
// maps a port to another device (a USB adapter, a pseudo-terminal). A
// terminal is set raw when opened, so that the plot arrives unchanged. A
// port is only opened, never created; a plot file is written
// through a TReplacingFile (platform/file_util.h): a temporary sibling
// renamed over the target on Commit.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace kv {

class TReplacingFile;

// The device path of a port name, or an empty string when the name is not
// one of the ports.
std::string PortDevicePath(std::string_view name);

class TPlotOutput {
 public:
  TPlotOutput();
  TPlotOutput(const TPlotOutput&) = delete;
  TPlotOutput& operator=(const TPlotOutput&) = delete;
  ~TPlotOutput();  // an uncommitted file is removed

  // Opens a port when `target` is a port name, else a plot file. Returns 0
  // or an errno value (ENOENT and the like when a port is missing).
  int Open(const std::string& target);
  bool IsOpen() const { return fd_ >= 0; }
  bool IsPort() const { return port_; }

  // Writes count bytes; 0 or an errno value. After a failure every further
  // write and the commit fail with the first error.
  int WritePlotBuffer(const char* data, std::size_t count);

  // Finishes the output: a file is flushed and renamed over its target, a
  // port is closed. Returns 0 or the first error.
  int Commit();
  // Closes without keeping anything (a plot file's temporary is removed).
  void Abort();

 private:
  int fd_ = -1;
  bool port_ = false;
  int error_ = 0;
  std::string target_;
  std::unique_ptr<TReplacingFile> file_;
};

// Sends text to the plot output (a file or a port) in pieces of at most 132
// bytes. Returns 0 or the errno value of the failed write.
int WritePlotText(TPlotOutput& out, std::string_view text);

}  // namespace kv
