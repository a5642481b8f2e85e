#include "ui/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>
#include <cerrno>

namespace kv {

namespace {

constexpr char kLockName[] = "korvane.lock";
constexpr char kSocketName[] = "korvane.socket";
// The running instance answers twice: at once when the request has arrived,
// and again when it has been handled.
constexpr char kTakenReply = 'R';
constexpr char kDoneReply = 'D';

// True when the process at the other end of a connected local socket runs
// as this user.
bool PeerIsThisUser(qintptr descriptor) {
  if (descriptor < 0) return false;
  struct ucred cred {};
  socklen_t len = sizeof cred;
  if (::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred)
    return false;
  return cred.uid == ::geteuid();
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

TSingleInstance::TSingleInstance(const QString& folder, QObject* parent) : QObject(parent), folder_(folder) {}

TSingleInstance::~TSingleInstance() {
  if (server_) server_->close();
  if (lockFd_ >= 0) ::close(lockFd_);  // releases the flock
}

QString TSingleInstance::LockPath() const { return folder_ + "/" + kLockName; }
QString TSingleInstance::SocketPath() const { return folder_ + "/" + kSocketName; }

TInstanceRole TSingleInstance::Acquire() {
  if (lockFd_ >= 0) return TInstanceRole::Primary;
  const int dir = OpenPrivateFolder(folder_);
  if (dir < 0) return TInstanceRole::Alone;
  const int fd = ::openat(dir, kLockName, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  ::close(dir);
  if (fd < 0) return TInstanceRole::Alone;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
    ::close(fd);
    return TInstanceRole::Alone;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    ::close(fd);
    return err == EWOULDBLOCK ? TInstanceRole::Held : TInstanceRole::Alone;
  }
  lockFd_ = fd;
  // A socket file left by a killed instance is removed before listening.
  QLocalServer::removeServer(SocketPath());
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  server_->setMaxPendingConnections(kMaxConnections);
  server_->listen(SocketPath());
  connect(server_, &QLocalServer::newConnection, this, &TSingleInstance::OnNewConnection);
  return TInstanceRole::Primary;
}

void TSingleInstance::OnNewConnection() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    if (connections_ >= kMaxConnections || !PeerIsThisUser(socket->socketDescriptor())) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
    ++connections_;
    // The connection ends once, whichever side ends it.
    auto ended = std::make_shared<bool>(false);
    auto end = [this, socket, ended] {
      if (*ended) return;
      *ended = true;
      --connections_;
      socket->deleteLater();
    };
    auto drop = [socket, end] {
      socket->abort();
      end();
    };
    connect(socket, &QLocalSocket::disconnected, this, end);
    // Qt reads no further ahead than one request.
    socket->setReadBufferSize(4 + kMaxRequestBytes);
    auto buffer = std::make_shared<QByteArray>();
    auto taken = std::make_shared<bool>(false);
    // A connection that has not sent its whole request in time is dropped.
    QTimer::singleShot(kIdleMs, socket, [taken, drop] {
      if (!*taken) drop();
    });
    connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer, taken, drop] {
      if (*taken) {
        socket->skip(socket->bytesAvailable());
        return;
      }
      if (buffer->size() < 4) {
        buffer->append(socket->read(4 - buffer->size()));
        if (buffer->size() < 4) return;
      }
      quint32 size = 0;
      QDataStream(*buffer) >> size;
      if (size > kMaxRequestBytes) {
        *taken = true;
        drop();
        return;
      }
      const qint64 missing = qint64(4 + size) - buffer->size();
      if (missing > 0) buffer->append(socket->read(missing));
      if (quint32(buffer->size()) < 4 + size) return;
      *taken = true;
      // The sender may have given up waiting already: then it runs on its
      // own and the request is not handled here as well.
      socket->write(&kTakenReply, 1);
      socket->flush();
      if (socket->state() != QLocalSocket::ConnectedState) return;
      const QString file = QString::fromUtf8(buffer->constData() + 4, int(size));
      buffer->clear();
      QPointer<QLocalSocket> guard(socket);
      auto done = [guard] {
        // A sender killed meanwhile took its connection with it.
        if (!guard || guard->state() != QLocalSocket::ConnectedState) return;
        guard->write(&kDoneReply, 1);
        guard->flush();
        guard->disconnectFromServer();
      };
      // Handled from the event loop, not inside this slot: the handler may
      // ask a question (a loop of its own) during which senders are killed
      // and their connections deleted, and a socket must not be deleted
      // while its own signal is still being sent. A request that arrives
      // during a question is still handled inside it.
      QTimer::singleShot(0, this, [this, file, done] {
        if (handler_)
          handler_(file, done);
        else
          done();
      });
    });
  }
}

bool SendOpenRequest(const QString& file, const QString& folder) {
  QLocalSocket socket;
  QDeadlineTimer answer(kHandOverAnswerMs);
  socket.connectToServer(folder + "/" + kSocketName);
  if (!socket.waitForConnected(int(answer.remainingTime()))) return false;
  if (!PeerIsThisUser(socket.socketDescriptor())) return false;
  socket.write(EncodeRequest(file));
  while (socket.bytesToWrite() > 0) {
    if (answer.hasExpired() || !socket.waitForBytesWritten(int(answer.remainingTime()))) return false;
  }
  // The running instance takes the request at once ...
  while (socket.bytesAvailable() < 1) {
    if (answer.hasExpired() || socket.state() != QLocalSocket::ConnectedState) return false;
    socket.waitForReadyRead(int(std::min<qint64>(answer.remainingTime(), 200)));
  }
  char reply = 0;
  if (!socket.getChar(&reply) || reply != kTakenReply) return false;
  // ... and answers once it has handled it, which may include its own
  // questions to the user: wait without a time limit while the connection
  // stays open.
  while (socket.bytesAvailable() < 1) {
    if (socket.state() != QLocalSocket::ConnectedState) return false;
    socket.waitForReadyRead(1000);
  }
  return socket.getChar(&reply) && reply == kDoneReply;
}

}  // namespace kv
