// One running instance per user. The running instance holds an exclusive
// flock on a lock file and listens on a local socket, both in the user's
// runtime folder ($XDG_RUNTIME_DIR, else a folder of the user's own under
// the temporary folder), reachable by that user only. A later start finds
// the lock held, connects to the socket, hands over its file name and waits
// until the running instance has handled it. The kernel drops the lock of
// a killed instance, so a stale lock never blocks a start; its left-over
// socket file is removed by the next instance that takes the lock.
//
// Nothing is handed to another user: the folder must be a real folder
// (not a link) owned by this user with no access for others, and both
// ends of a connection check the other's user id (SO_PEERCRED). A folder
// that fails the check means running alone, without hand-over. A start
// that gets no answer within a few seconds runs on its own as well.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

#include "app/runtime_folder.h"

class QLocalServer;
class QLocalSocket;

namespace kv {

// What Acquire found.
enum class TInstanceRole {
  Primary,  // this process holds the lock and listens for hand-overs
  Held,     // another instance of this user holds the lock
  Alone,    // the folder is not private to this user or unusable: no
            // hand-over either way
};

class TSingleInstance : public QObject {
  Q_OBJECT
 public:
  explicit TSingleInstance(const QString& folder = InstanceRuntimeFolder(), QObject* parent = nullptr);
  ~TSingleInstance() override;

  // Takes the lock and starts listening.
  TInstanceRole Acquire();
  bool IsPrimary() const { return lockFd_ >= 0; }

  // The handler of a hand-over: called with the file (empty: only bring the
  // window forward) and a completion to call once the request was handled;
  // the sender waits for it.
  using THandler = std::function<void(const QString& file, std::function<void()> done)>;
  void SetHandler(THandler handler) { handler_ = std::move(handler); }

  QString LockPath() const;
  QString SocketPath() const;

  // Bounds of the server: connections open at one time (more are closed at
  // once), the bytes of one request, and how long a connection may stay
  // without a complete request.
  static constexpr int kMaxConnections = 8;
  static constexpr quint32 kMaxRequestBytes = 64 * 1024;
  static constexpr int kIdleMs = 10000;

 private:
  void OnNewConnection();
  QString folder_;
  int lockFd_ = -1;
  int connections_ = 0;
  QLocalServer* server_ = nullptr;
  THandler handler_;
};

// How long a start waits for the running instance to take its request.
constexpr int kHandOverAnswerMs = 3000;

// Hands a file (empty: none) to the running instance of the folder and
// waits until it was handled. False when no instance of this user took the
// request within kHandOverAnswerMs, or the connection ended before the
// request was handled: the caller then runs on its own.
bool SendOpenRequest(const QString& file, const QString& folder = InstanceRuntimeFolder());

}  // namespace kv
