#include "program/error_report.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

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

void ReportError(const TRunState& rs, std::string_view message) {
  if (rs.RunMode == '*') return;
  if (rs.RunMode == ' ') {
    if (rs.MessageSink) {
      rs.MessageSink->ShowWarning(message);
    } else {
      std::fwrite(message.data(), 1, message.size(), stderr);
      std::fputc('\n', stderr);
    }
    return;
  }
  std::string line = FormatLogTime(std::time(nullptr));
  line += ' ';
  line += rs.CurrentFileName;
  line += ' ';
  line += message;
  line += "\r\n";
  const std::string path = rs.WorkFolder + "/Error.txt";
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  std::size_t done = 0;
  while (done < line.size()) {
    const ssize_t w = ::write(fd, line.data() + done, line.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) break;
    done += std::size_t(w);
  }
  ::close(fd);
}

}  // namespace kv
