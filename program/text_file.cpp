/*
 * Loads a capped byte buffer, cuts text into line views and converts numbers both ways with
 * from_chars and to_chars, so the decimal point does not depend on the locale. The views from
 * TTextLines point into the caller's buffer, which must outlive them. The parsers write their
 * result only on success, so a caller's preset default survives a bad line. The formatters append
 * to the caller's string and write a real that is not finite as 0.
 */
#include "program/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace kv {

bool ReadFileBounded(const std::string& path, std::size_t maxBytes, std::vector<uint8_t>& out) {
  out.clear();
  // Without blocking: a FIFO put in the file's place must not stop the
  // program, and only a regular file is read (a device never ends).
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    // Set after close, which may change errno itself.
    errno = EINVAL;
    return false;
  }
  uint8_t buf[16384];
  bool ok = true;
  // One read may return less than asked for, so it repeats until end of file or the cap; after a
  // read error the bytes already gathered stay in out.
  while (out.size() < maxBytes) {
    const std::size_t want = std::min(sizeof buf, maxBytes - out.size());
    const ssize_t n = ::read(fd, buf, want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0) break;
    out.insert(out.end(), buf, buf + n);
  }
  ::close(fd);
  return ok;
}

// "a\r\nb" gives "a", then "b"; a line end at the very end of the text adds no empty line after
// it.
bool TTextLines::Next(std::string_view& line) {
  if (pos_ >= text_.size()) return false;
  std::size_t end = text_.find('\n', pos_);
  std::size_t next;
  if (end == std::string_view::npos) {
    end = next = text_.size();
  } else {
    next = end + 1;
  }
  std::size_t stop = end;
  if (stop > pos_ && text_[stop - 1] == '\r') --stop;
  line = text_.substr(pos_, stop - pos_);
  pos_ = next;
  return true;
}

namespace {
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}
}  // namespace

bool ParseIntText(std::string_view s, int32_t& out) {
  s = Trim(s);
  // from_chars accepts a minus sign but no plus sign.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return false;
  int32_t v = 0;
  const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return false;
  out = v;
  return true;
}

bool ParseRealText(std::string_view s, double& out) {
  s = Trim(s);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return false;
  // from_chars accepts "inf" and "nan"; only digits, sign, point and
  // exponent are numbers here.
  for (char c : s)
    if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E')) return false;
  double v = 0;
  const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size() || !std::isfinite(v)) return false;
  out = v;
  return true;
}

void AppendInt(std::string& out, int64_t v) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void AppendFixed(std::string& out, double v, int width, int decimals) {
  if (!std::isfinite(v)) v = 0;
  if (v == 0) v = 0;  // no "-0.000"
  // The largest double has 309 digits before the point, which leaves room for a sign, the point
  // and 89 decimals.
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  const std::size_t len = r.ec == std::errc() ? std::size_t(r.ptr - buf) : 0;
  if (int(len) < width) out.append(std::size_t(width) - len, ' ');
  out.append(buf, len);
}

void AppendShortest(std::string& out, double v) {
  if (!std::isfinite(v)) v = 0;
  if (v == 0) v = 0;
  char buf[40];
  // Without a precision to_chars picks the fewest digits that round-trip: 0.5 becomes "5e-01".
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  out.append(buf, r.ptr);
}

}  // namespace kv
