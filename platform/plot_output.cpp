#include "platform/plot_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/file_util.h"

namespace kv {

std::string PortDevicePath(std::string_view name) {
  if (!name.empty() && name.back() == ':') name.remove_suffix(1);
  if (name.size() != 4) return {};
  auto upper = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; };
  const std::string kind{upper(name[0]), upper(name[1]), upper(name[2])};
  const char digit = name[3];
  if ((kind == "COM" && digit >= '1' && digit <= '4') || (kind == "LPT" && digit >= '1' && digit <= '3')) {
    const std::string variable = "KORVANE_PORT_" + kind + digit;
    if (const char* mapped = std::getenv(variable.c_str()); mapped && *mapped) return mapped;
  }
  if (kind == "COM" && digit >= '1' && digit <= '4') return "/dev/ttyS" + std::string(1, char(digit - 1));
  if (kind == "LPT" && digit >= '1' && digit <= '3') return "/dev/lp" + std::string(1, char(digit - 1));
  return {};
}

TPlotOutput::TPlotOutput() = default;

TPlotOutput::~TPlotOutput() { Abort(); }

int TPlotOutput::Open(const std::string& target) {
  Abort();
  error_ = 0;
  target_ = target;
  const std::string device = PortDevicePath(target);
  if (!device.empty()) {
    // No O_CREAT: a missing device is an error, never a new file.
    // Opened without waiting for a carrier; writes then block as usual.
    fd_ = ::open(device.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0) return errno ? errno : EIO;
    // A port is a device: a mapping onto a plain file would overwrite it.
    struct stat st;
    if (::fstat(fd_, &st) != 0 || !S_ISCHR(st.st_mode)) {
      ::close(fd_);
      fd_ = -1;
      return ENODEV;
    }
    if (const int fl = ::fcntl(fd_, F_GETFL); fl >= 0) ::fcntl(fd_, F_SETFL, fl & ~O_NONBLOCK);
    port_ = true;
    // A serial line passes the plot unchanged: no line-end translation.
    struct termios t;
    if (::isatty(fd_) && ::tcgetattr(fd_, &t) == 0) {
      ::cfmakeraw(&t);
      t.c_cflag |= CLOCAL;
      ::tcsetattr(fd_, TCSANOW, &t);
    }
    return 0;
  }
  file_ = std::make_unique<TReplacingFile>(target);
  if (const int err = file_->Open()) {
    file_.reset();
    return err;
  }
  fd_ = file_->fd();
  port_ = false;
  return 0;
}

int TPlotOutput::WritePlotBuffer(const char* data, std::size_t count) {
  if (error_) return error_;
  if (fd_ < 0) return error_ = EBADF;
  while (count > 0) {
    const ssize_t w = ::write(fd_, data, count);
    if (w < 0) {
      if (errno == EINTR) continue;
      return error_ = errno ? errno : EIO;
    }
    data += w;
    count -= std::size_t(w);
  }
  return 0;
}

int TPlotOutput::Commit() {
  if (fd_ < 0) return error_ ? error_ : EBADF;
  int err = error_;
  if (!port_) {
    fd_ = -1;
    if (!err) err = file_->Commit();
    file_.reset();  // an uncommitted file is removed
  } else {
    if (::close(fd_) != 0 && !err) err = errno;
    fd_ = -1;
  }
  return err;
}

void TPlotOutput::Abort() {
  if (port_ && fd_ >= 0) ::close(fd_);
  fd_ = -1;
  file_.reset();
}

int WritePlotText(TPlotOutput& out, std::string_view text) {
  constexpr size_t kPiece = 132;
  for (size_t i = 0; i < text.size(); i += kPiece) {
    const size_t n = std::min(kPiece, text.size() - i);
    if (int err = out.WritePlotBuffer(text.data() + i, n)) return err;
  }
  return 0;
}

}  // namespace kv
