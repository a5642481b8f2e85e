#include "program/error_report.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/file_util.h"
#include "program/text_file.h"

namespace kv {

namespace {

void Append2(std::string& out, int v) {
  out += char('0' + v / 10 % 10);
  out += char('0' + v % 10);
}
}  // namespace

std::string FormatLogTime(long long unixSeconds) {
  const std::time_t t = std::time_t(unixSeconds);
  std::tm tm{};
  localtime_r(&t, &tm);
  std::string s;
  AppendInt(s, tm.tm_year + 1900);
  s += '-';
  Append2(s, tm.tm_mon + 1);
  s += '-';
  Append2(s, tm.tm_mday);
  s += ' ';
  Append2(s, tm.tm_hour);
  s += ':';
  Append2(s, tm.tm_min);
  s += ':';
  Append2(s, tm.tm_sec);
  return s;
}

namespace {

// The text with the run's shown path given its shown name.
std::string Shown(const TRunState& rs, std::string_view text) {
  std::string shown(text);
  if (rs.ShownPath.empty()) return shown;
  for (size_t at = shown.find(rs.ShownPath); at != std::string::npos;
       at = shown.find(rs.ShownPath, at + rs.ShownAs.size()))
    shown.replace(at, rs.ShownPath.size(), rs.ShownAs);
  return shown;
}

}  // namespace

void AppendErrorLog(const TRunState& rs, std::string_view message) {
  if (rs.RunMode == '*') return;
  std::string line = FormatLogTime(std::time(nullptr));
  line += ' ';
  line += Shown(rs, rs.CurrentFileName);
  line += ' ';
  line += Shown(rs, message);
  line += "\r\n";
  if (rs.RunMode != ' ') {
    // The same line on standard error, so that whoever started the run
    // sees why it failed, also when the log cannot be written.
    std::string shown;
    shown.reserve(line.size());
    for (char c : line)
      if (c != '\r') shown += c;
    std::fwrite(shown.data(), 1, shown.size(), stderr);
    std::fflush(stderr);
  }
  if (rs.WorkFolder.empty()) return;
  const std::string path = rs.WorkFolder + "/Error.txt";
  // Without blocking: a FIFO in the log's place must not stop the run.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) return;
  WriteAll(fd, line.data(), line.size());
  ::close(fd);
}

int WriteFileReported(const TRunState& rs, const std::string& path, std::string_view text) {
  const int err = WriteFileAtomic(path, text.data(), text.size());
  if (err) ReportError(rs, path + " : Can not write file ! (" + ErrorText(err) + ")");
  return err;
}

void ReportError(const TRunState& rs, std::string_view said) {
  if (rs.RunMode == '*') return;
  const std::string shown = Shown(rs, said);
  const std::string_view message = shown;
  if (rs.RunMode == ' ') {
    if (rs.MessageSink) {
      rs.MessageSink->ShowWarning(message);
    } else {
      std::fwrite(message.data(), 1, message.size(), stderr);
      std::fputc('\n', stderr);
    }
    return;
  }
  AppendErrorLog(rs, message);
}

}  // namespace kv
