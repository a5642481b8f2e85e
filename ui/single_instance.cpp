#include "ui/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QDataStream>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>

namespace kv {

namespace {

constexpr char kLockName[] = "korvane.lock";
constexpr char kSocketName[] = "korvane.socket";
// Longest file name accepted over the socket (a path of the platform is
// far shorter; the bound only keeps a stray client from growing a buffer).
constexpr quint32 kMaxRequestBytes = 1u << 20;
constexpr char kDoneReply = 'D';

bool MakePrivateFolder(const QString& folder) {
  const QByteArray f = QFile::encodeName(folder);
  if (::mkdir(f.constData(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  if (::lstat(f.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return false;
  if ((st.st_mode & 077) != 0 && ::chmod(f.constData(), 0700) != 0) return false;
  return true;
}

// One request: a 32-bit length and the UTF-8 file name.
QByteArray EncodeRequest(const QString& file) {
  const QByteArray utf8 = file.toUtf8();
  QByteArray out;
  QDataStream s(&out, QIODevice::WriteOnly);
  s << quint32(utf8.size());
  out.append(utf8);
  return out;
}

}  // namespace

QString InstanceRuntimeFolder() {
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty()) return QFile::decodeName(runtime) + "/korvane";
  const QByteArray tmp = qgetenv("TMPDIR");
  const QString base = tmp.isEmpty() ? QStringLiteral("/tmp") : QFile::decodeName(tmp);
  return base + "/korvane-" + QString::number(::getuid());
}

TSingleInstance::TSingleInstance(const QString& folder, QObject* parent) : QObject(parent), folder_(folder) {}

TSingleInstance::~TSingleInstance() {
  if (server_) server_->close();
  if (lockFd_ >= 0) ::close(lockFd_);  // releases the flock
}

QString TSingleInstance::LockPath() const { return folder_ + "/" + kLockName; }
QString TSingleInstance::SocketPath() const { return folder_ + "/" + kSocketName; }

bool TSingleInstance::Acquire() {
  if (lockFd_ >= 0) return true;
  if (!MakePrivateFolder(folder_)) return false;
  const QByteArray lock = QFile::encodeName(LockPath());
  const int fd = ::open(lock.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  lockFd_ = fd;
  // A socket file left by a killed instance is removed before listening.
  QLocalServer::removeServer(SocketPath());
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  server_->listen(SocketPath());
  connect(server_, &QLocalServer::newConnection, this, &TSingleInstance::OnNewConnection);
  return true;
}

void TSingleInstance::OnNewConnection() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    auto buffer = std::make_shared<QByteArray>();
    auto handled = std::make_shared<bool>(false);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer, handled] {
      if (*handled) return;
      buffer->append(socket->readAll());
      if (buffer->size() < 4) return;
      QDataStream s(*buffer);
      quint32 size = 0;
      s >> size;
      if (size > kMaxRequestBytes) {
        *handled = true;
        socket->disconnectFromServer();
        return;
      }
      if (quint32(buffer->size()) < 4 + size) return;
      *handled = true;
      const QString file = QString::fromUtf8(buffer->constData() + 4, int(size));
      QPointer<QLocalSocket> guard(socket);
      auto done = [guard] {
        if (!guard) return;
        guard->write(&kDoneReply, 1);
        guard->flush();
        guard->disconnectFromServer();
      };
      if (handler_) {
        handler_(file, done);
      } else {
        done();
      }
    });
  }
}

bool SendOpenRequest(const QString& file, const QString& folder) {
  QLocalSocket socket;
  socket.connectToServer(folder + "/" + kSocketName);
  if (!socket.waitForConnected(5000)) return false;
  socket.write(EncodeRequest(file));
  if (!socket.waitForBytesWritten(5000)) return false;
  // The running instance answers once it has handled the request, which
  // may include its own questions to the user: wait without a time limit
  // while the connection stays open.
  while (socket.bytesAvailable() < 1) {
    if (socket.state() != QLocalSocket::ConnectedState) return false;
    socket.waitForReadyRead(1000);
  }
  char reply = 0;
  socket.read(&reply, 1);
  return reply == kDoneReply;
}

}  // namespace kv
