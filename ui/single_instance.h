// One running instance per user. The running instance holds an exclusive
// flock on a lock file and listens on a local socket, both in the user's
// runtime folder ($XDG_RUNTIME_DIR, else a folder of the user's own under
// the temporary folder), reachable by that user only. A later start finds
// the lock held, connects to the socket, hands over its file name and waits
// until the running instance has handled it. The kernel drops the lock of
// a killed instance, so a stale lock never blocks a start; its left-over
// socket file is removed by the next instance that takes the lock.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QLocalServer;
class QLocalSocket;

namespace kv {

// The folder of the lock and the socket (created with mode 0700).
QString InstanceRuntimeFolder();

class TSingleInstance : public QObject {
  Q_OBJECT
 public:
  explicit TSingleInstance(const QString& folder = InstanceRuntimeFolder(), QObject* parent = nullptr);
  ~TSingleInstance() override;

  // Takes the lock and starts listening; false when another instance holds
  // the lock (or the folder is unusable, which is reported as held).
  bool Acquire();
  bool IsPrimary() const { return lockFd_ >= 0; }

  // The handler of a hand-over: called with the file (empty: only bring the
  // window forward) and a completion to call once the request was handled;
  // the sender waits for it.
  using THandler = std::function<void(const QString& file, std::function<void()> done)>;
  void SetHandler(THandler handler) { handler_ = std::move(handler); }

  QString LockPath() const;
  QString SocketPath() const;

 private:
  void OnNewConnection();
  QString folder_;
  int lockFd_ = -1;
  QLocalServer* server_ = nullptr;
  THandler handler_;
};

// Hands a file (empty: none) to the running instance of the folder and
// waits until it was handled. False when no instance answered.
bool SendOpenRequest(const QString& file, const QString& folder = InstanceRuntimeFolder());

}  // namespace kv
