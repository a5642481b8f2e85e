/*
 * Chooses the per-user runtime folder and makes it the session's when none is set, but only after
 * its owner and mode were checked.
 */
#include "app/runtime_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <cerrno>

namespace kv {

int OpenPrivateFolder(const QString& folder) {
  const QByteArray f = QFile::encodeName(folder);
  if (::mkdir(f.constData(), 0700) != 0 && errno != EEXIST) return -1;
  const int fd = ::open(f.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  // The checks look at the opened descriptor, not the path, so they hold for the very folder
  // returned. Mode 0755 leaves 055 under the mask and is refused. On success the caller must close
  // the descriptor.
  if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

QString InstanceRuntimeFolder() {
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty()) return QFile::decodeName(runtime) + "/korvane";
  const QByteArray tmp = qgetenv("TMPDIR");
  const QString base = tmp.isEmpty() ? QStringLiteral("/tmp") : QFile::decodeName(tmp);
  return base + "/korvane-" + QString::number(::getuid());
}

void ProvideRuntimeFolder() {
  if (!qgetenv("XDG_RUNTIME_DIR").isEmpty()) return;
  const QString folder = InstanceRuntimeFolder();
  const int fd = OpenPrivateFolder(folder);
  if (fd < 0) return;
  ::close(fd);
  // From here on InstanceRuntimeFolder takes its first branch and returns "korvane" inside this
  // folder.
  qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder));
}

}  // namespace kv
