#include "importers/import_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "program/file_names.h"
#include "program/work_folder.h"

namespace kv {

int ReadWholeFile(const std::string& path, std::string& data) {
  data.clear();
  errno = 0;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return errno ? errno : EIO;
  struct stat st;
  int error = 0;
  if (::fstat(fd, &st) != 0) {
    error = errno ? errno : EIO;
  } else if (!S_ISREG(st.st_mode)) {
    error = S_ISDIR(st.st_mode) ? EISDIR : ENXIO;
  } else {
    data.resize(std::size_t(st.st_size));
    std::size_t done = 0;
    for (;;) {
      if (done == data.size()) data.resize(data.size() + 65536);  // the file grew
      const ssize_t n = ::read(fd, data.data() + done, data.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        error = errno ? errno : EIO;
        break;
      }
      if (n == 0) break;
      done += std::size_t(n);
    }
    data.resize(done);
  }
  ::close(fd);
  if (error != 0) data.clear();
  return error;
}

int CreateImportOutput(std::string& path, std::string_view workFolder, const std::string& input,
                       std::string_view fallback) {
  if (!path.empty()) return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  const std::size_t slash = input.find_last_of('/');
  std::string name = ReplaceFileExtension(slash == std::string::npos ? input : input.substr(slash + 1), "");
  if (name.empty()) name = fallback;
  std::string pattern = TemporaryFolder(std::string(workFolder)) + "/" + name + "-XXXXXX.hgl";
  const int fd = ::mkstemps(pattern.data(), 4);
  if (fd >= 0) path = std::move(pattern);
  return fd;
}

}  // namespace kv
