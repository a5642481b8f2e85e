// The single instance: the lock and the socket in a private runtime folder,
// a stale lock, and the hand-over between two real korvane processes.
#include "ui/single_instance.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDataStream>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLocalSocket>
#include <QMessageBox>
#include <QTimer>
#include <atomic>
#include <cstring>
#include <fstream>
#include <thread>

#include "comments/comment_layer.h"
#include "comments/comment_store.h"
#include "ui/comments/comment_commands.h"
#include "ui_support.h"

extern char** environ;

namespace {

using kvtest::TUiHome;

TEST(SingleInstance, OneHolderAtATimeInAPrivateFolder) {
  TUiHome home;
  kvtest::App();
  const QString folder = kv::InstanceRuntimeFolder();
  EXPECT_EQ(folder.toStdString(), home.root() + "/run/korvane");
  {
    kv::TSingleInstance first(folder);
    ASSERT_EQ(first.Acquire(), kv::TInstanceRole::Primary);
    struct stat st {};
    ASSERT_EQ(::stat(folder.toLocal8Bit().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    kv::TSingleInstance second(folder);
    EXPECT_EQ(second.Acquire(), kv::TInstanceRole::Held);
    EXPECT_FALSE(second.IsPrimary());
  }
  // Released with its holder.
  kv::TSingleInstance third(folder);
  EXPECT_EQ(third.Acquire(), kv::TInstanceRole::Primary);
}

TEST(SingleInstance, StaleLockAndSocketFileDoNotBlock) {
  TUiHome home;
  kvtest::App();
  const QString folder = QString::fromStdString(home.root() + "/stale");
  std::filesystem::create_directories(folder.toStdString());
  std::filesystem::permissions(folder.toStdString(), std::filesystem::perms::owner_all);
  // What a killed instance leaves: the lock file and a socket file nobody
  // listens on.
  kvtest::WriteText(folder.toStdString() + "/korvane.lock", "12345\n");
  kvtest::WriteText(folder.toStdString() + "/korvane.socket", "");
  EXPECT_FALSE(kv::SendOpenRequest("/nowhere.hgl", folder));
  kv::TSingleInstance i(folder);
  ASSERT_EQ(i.Acquire(), kv::TInstanceRole::Primary);
  // It listens now: a request reaches the handler and is answered.
  QString got;
  i.SetHandler([&got](const QString& f, std::function<void()> done) {
    got = f;
    done();
  });
  // The whole path travels, however long.
  const QString longName = "/some where/" + QString(300, QChar('n')) + ".hgl";
  std::atomic<bool> answered{false};
  std::thread sender([&] { answered = kv::SendOpenRequest(longName, folder); });
  kvtest::WaitFor([&] { return !got.isEmpty(); });
  kvtest::WaitFor([&] { return answered.load(); }, 2000);
  sender.join();
  EXPECT_EQ(got, longName);
  EXPECT_TRUE(answered.load());
}

// ---- listeners that are not a running instance of ours ----------------------------

constexpr uid_t kOtherUid = 12345;

bool IsRoot() { return ::geteuid() == 0; }

sockaddr_un SocketAddress(const std::string& path) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
  return a;
}

// A process that holds the lock of a folder and listens on its socket like
// a running instance, but never answers: it passes every byte it receives
// to the test through a pipe. With a user id it listens as that user (the
// socket is bound first, so the folder need not be open to that user; the
// peer credentials are those of listen()).
struct TListener {
  pid_t pid = -1;
  int received = -1;

  TListener(const std::string& folder, uid_t uid) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    const std::string lock = folder + "/korvane.lock", path = folder + "/korvane.socket";
    ::unlink(path.c_str());
    pid = ::fork();
    if (pid == 0) {
      ::close(fds[0]);
      const int l = ::open(lock.c_str(), O_RDWR | O_CREAT, 0600);
      if (l < 0 || ::flock(l, LOCK_EX) != 0) ::_exit(2);
      const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un a = SocketAddress(path);
      if (s < 0 || ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) ::_exit(3);
      ::chmod(path.c_str(), 0777);
      if (uid != ::geteuid() && (::setgid(uid) != 0 || ::setuid(uid) != 0)) ::_exit(4);
      if (::listen(s, 16) != 0) ::_exit(5);
      for (;;) {
        const int c = ::accept(s, nullptr, nullptr);
        if (c < 0) continue;
        char buf[4096];
        ssize_t n;
        while ((n = ::read(c, buf, sizeof buf)) > 0)
          if (::write(fds[1], buf, std::size_t(n)) != n) ::_exit(6);
        ::close(c);
      }
    }
    ::close(fds[1]);
    received = fds[0];
    ::fcntl(received, F_SETFL, O_NONBLOCK);
  }
  bool Listening(const std::string& folder) const {
    return kvtest::WaitFor([&] { return std::filesystem::exists(folder + "/korvane.socket"); });
  }
  // Ends the listener; every byte it was sent.
  std::string Received() {
    std::string out;
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      pid = -1;
    }
    char buf[4096];
    ssize_t n;
    while (received >= 0 && (n = ::read(received, buf, sizeof buf)) > 0) out.append(buf, std::size_t(n));
    return out;
  }
  ~TListener() {
    Received();
    if (received >= 0) ::close(received);
  }
};

// A folder that is not private to this user: another user's folder, a link
// to a private folder, a folder of ours open to everybody. Whoever listens
// there never gets a file name: no hand-over is tried.
TEST(SingleInstance, AFolderThatIsNotPrivateIsNeverHandedAnything) {
  if (!IsRoot()) GTEST_SKIP() << "needs root to make a folder of another user";
  TUiHome home;
  kvtest::App();
  namespace fs = std::filesystem;
  struct TCase {
    const char* what;
    void (*make)(const std::string& folder, const std::string& root);
  };
  const TCase cases[] = {
      {"another user's folder",
       [](const std::string& f, const std::string&) {
         fs::create_directory(f);
         fs::permissions(f, fs::perms::owner_all);
         ASSERT_EQ(::chown(f.c_str(), kOtherUid, kOtherUid), 0);
       }},
      {"a link to a private folder",
       [](const std::string& f, const std::string& root) {
         fs::create_directory(root + "/target");
         fs::permissions(root + "/target", fs::perms::owner_all);
         fs::create_directory_symlink(root + "/target", f);
       }},
      {"a folder of ours open to others",
       [](const std::string& f, const std::string&) {
         fs::create_directory(f);
         fs::permissions(f, fs::perms::all | fs::perms::sticky_bit);
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string root = home.root() + "/" + std::to_string(&c - cases);
    fs::create_directory(root);
    const std::string folder = root + "/korvane-0";
    c.make(folder, root);
    TListener listener(folder, kOtherUid);
    ASSERT_TRUE(listener.Listening(folder));
    kv::TSingleInstance i(QString::fromStdString(folder));
    EXPECT_EQ(i.Acquire(), kv::TInstanceRole::Alone);
    EXPECT_FALSE(i.IsPrimary());
    EXPECT_EQ(listener.Received(), "");
  }
}

// In a private folder a listener of another user (one that got its socket
// there some other way) is not talked to: the sender checks the peer.
TEST(SingleInstance, TheSenderChecksTheUserOfTheListener) {
  if (!IsRoot()) GTEST_SKIP() << "needs root to listen as another user";
  TUiHome home;
  kvtest::App();
  const std::string folder = home.root() + "/private";
  std::filesystem::create_directory(folder);
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
  TListener listener(folder, kOtherUid);
  ASSERT_TRUE(listener.Listening(folder));
  EXPECT_EQ(kv::TSingleInstance(QString::fromStdString(folder)).Acquire(), kv::TInstanceRole::Held);
  EXPECT_FALSE(kv::SendOpenRequest("/secret/plan.hgl", QString::fromStdString(folder)));
  EXPECT_EQ(listener.Received(), "");
}

// The running instance drops a client of another user without reading it.
TEST(SingleInstance, TheRunningInstanceChecksTheUserOfTheClient) {
  if (!IsRoot()) GTEST_SKIP() << "needs root to connect as another user";
  TUiHome home;
  kvtest::App();
  const std::string folder = home.root() + "/run/korvane";
  kv::TSingleInstance i(QString::fromStdString(folder));
  ASSERT_EQ(i.Acquire(), kv::TInstanceRole::Primary);
  bool called = false;
  i.SetHandler([&called](const QString&, std::function<void()> done) {
    called = true;
    done();
  });
  // Open the way for the other user after the checks of Acquire.
  for (const std::string& p : {home.root(), home.root() + "/run", folder})
    ASSERT_EQ(::chmod(p.c_str(), 0711), 0);
  ASSERT_EQ(::chmod((folder + "/korvane.socket").c_str(), 0777), 0);
  const QByteArray request = [] {
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    s << quint32(9);
    out.append("/plan.hgl");
    return out;
  }();
  const std::string path = folder + "/korvane.socket";
  const pid_t pid = ::fork();
  if (pid == 0) {
    // 0: refused without an answer; 1: answered; 2..: could not try.
    if (::setgid(kOtherUid) != 0 || ::setuid(kOtherUid) != 0) ::_exit(2);
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a = SocketAddress(path);
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) ::_exit(3);
    if (::send(s, request.constData(), std::size_t(request.size()), MSG_NOSIGNAL) != request.size())
      ::_exit(0);
    char c;
    ::_exit(::read(s, &c, 1) > 0 ? 1 : 0);
  }
  ASSERT_GT(pid, 0);
  int status = -1;
  ASSERT_TRUE(kvtest::WaitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(called);
}

// Raw connections to the running instance from this process.
int ConnectRaw(const std::string& path) {
  const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un a = SocketAddress(path);
  if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(s);
    return -1;
  }
  ::fcntl(s, F_SETFL, O_NONBLOCK);
  return s;
}

// A request sent over a raw connection that stays open, as a start that
// then waits would leave it: the connection, or -1 when it could not be
// sent.
int SendRawRequest(const std::string& path, const std::string& file) {
  const int s = ConnectRaw(path);
  if (s < 0) return -1;
  const uint32_t n = uint32_t(file.size());
  const unsigned char size[4] = {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
  if (::write(s, size, 4) != 4 || ::write(s, file.data(), file.size()) != ssize_t(file.size())) {
    ::close(s);
    return -1;
  }
  return s;
}

// Senders that wait on raw connections of one socket until they are
// killed (their connections closed) together.
struct TRawSenders {
  std::string path;
  std::vector<int> open{};
  void Send(const std::string& file) {
    const int s = SendRawRequest(path, file);
    ASSERT_GE(s, 0);
    open.push_back(s);
  }
  void KillAll() {
    for (int s : open) ::close(s);
    open.clear();
  }
};

// True once the other end has closed the connection.
bool Closed(int s) {
  char c;
  return ::read(s, &c, 1) == 0;
}

// The running instance bounds what a client can hold: connections at one
// time, the size of one request, and the time to send it. A well-behaved
// start is served again once the stray clients are gone.
TEST(SingleInstance, TheRunningInstanceBoundsItsClients) {
  TUiHome home;
  kvtest::App();
  const std::string folder = home.root() + "/run/korvane";
  kv::TSingleInstance i(QString::fromStdString(folder));
  ASSERT_EQ(i.Acquire(), kv::TInstanceRole::Primary);
  int calls = 0;
  QString got;
  i.SetHandler([&](const QString& f, std::function<void()> done) {
    ++calls;
    got = f;
    done();
  });
  const std::string path = folder + "/korvane.socket";

  // A request that declares more than a request may hold is cut off.
  const int big = ConnectRaw(path);
  ASSERT_GE(big, 0);
  const unsigned char header[4] = {0, 2, 0, 1};  // 128 KiB + 1
  ASSERT_EQ(::write(big, header, 4), 4);
  EXPECT_TRUE(kvtest::WaitFor([&] { return Closed(big); }));
  ::close(big);

  // Idle clients up to the bound are kept for now; one more is closed at once.
  std::vector<int> idle;
  for (int k = 0; k < kv::TSingleInstance::kMaxConnections; ++k) {
    idle.push_back(ConnectRaw(path));
    ASSERT_GE(idle.back(), 0);
    ASSERT_EQ(::write(idle.back(), header, 2), 2);  // half a header
  }
  kvtest::WaitFor([] { return false; }, 300);
  const int extra = ConnectRaw(path);
  ASSERT_GE(extra, 0);
  EXPECT_TRUE(kvtest::WaitFor([&] { return Closed(extra); }));
  ::close(extra);
  for (int s : idle) EXPECT_FALSE(Closed(s));
  // Then each is dropped for its silence.
  for (int s : idle) {
    EXPECT_TRUE(kvtest::WaitFor([&] { return Closed(s); }, 3 * kv::TSingleInstance::kIdleMs));
    ::close(s);
  }
  EXPECT_EQ(calls, 0);

  std::atomic<bool> answered{false};
  std::thread sender([&] { answered = kv::SendOpenRequest("/plan.hgl", QString::fromStdString(folder)); });
  kvtest::WaitFor([&] { return answered.load(); });
  sender.join();
  EXPECT_TRUE(answered.load());
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(got, "/plan.hgl");
}

// Senders killed while the running instance asks its question (a loop of
// its own, as a message box runs): their connections end inside that loop,
// and the open that follows the answer pumps the events (as the program's
// long work does); the instance goes on. A request that came during the
// question is handled inside it, in the order the requests came.
TEST(SingleInstance, SendersKilledDuringAQuestionLeaveTheInstanceWhole) {
  TUiHome home;
  kvtest::App();
  const std::string folder = home.root() + "/run/korvane";
  kv::TSingleInstance i(QString::fromStdString(folder));
  ASSERT_EQ(i.Acquire(), kv::TInstanceRole::Primary);
  TRawSenders senders{folder + "/korvane.socket"};
  std::vector<QString> handled;
  int questions = 0;
  i.SetHandler([&](const QString& f, std::function<void()> done) {
    handled.push_back(f);
    if (questions < 2) {
      ++questions;
      QEventLoop question;
      // The second start comes while the first question is open; both
      // senders are killed while the second question is open.
      if (questions == 1) QTimer::singleShot(100, [&] { senders.Send("/b.hgl"); });
      if (questions == 2) QTimer::singleShot(200, [&] { senders.KillAll(); });
      QTimer::singleShot(questions == 1 ? 1500 : 700, &question, &QEventLoop::quit);
      question.exec();
    }
    // The open after the answer keeps the window painted.
    QElapsedTimer open;
    open.start();
    while (open.elapsed() < 200) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    done();
  });
  senders.Send("/a.hgl");
  EXPECT_TRUE(kvtest::WaitFor([&] { return handled.size() >= 2; }, 5000));
  kvtest::WaitFor([] { return false; }, 2500);
  EXPECT_EQ(handled, (std::vector<QString>{"/a.hgl", "/b.hgl"}));
  // And it still takes the next start.
  std::atomic<bool> answered{false};
  std::thread sender([&] { answered = kv::SendOpenRequest("/c.hgl", QString::fromStdString(folder)); });
  kvtest::WaitFor([&] { return answered.load(); });
  sender.join();
  EXPECT_TRUE(answered.load());
  EXPECT_EQ(handled.back(), "/c.hgl");
}

// The window's own hand-over with its save question as a real message box:
// two senders are killed while their questions are open and both are
// answered Cancel; the next, live sender is asked again, answered No, and
// its file opens.
TEST(SingleInstance, AfterCancelToKilledSendersTheNextSenderIsAsked) {
  TUiHome home;
  const std::string folder = home.root() + "/run/korvane";
  const std::string a = home.root() + "/a.hgl", c = home.root() + "/c.hgl";
  kvtest::WriteText(a, "IN;SP1;PA0,0;PD100,100;");
  kvtest::WriteText(c, "IN;SP1;PA0,0;PD300,0;");
  kvtest::TStartedWindow w;
  w.program->CommentQuestions = kv::DesktopCommentQuestions();
  w.window->DoOpen(a);
  kv::TCommentStore* store = kv::CommentStoreOf(*w.program);
  ASSERT_NE(store, nullptr);
  store->SetCommentModified(true);
  kv::TSingleInstance i(QString::fromStdString(folder));
  ASSERT_EQ(i.Acquire(), kv::TInstanceRole::Primary);
  i.SetHandler([&w](const QString& file, std::function<void()> done) { w.window->HandOver(file, done); });
  TRawSenders senders{folder + "/korvane.socket"};
  // The boxes open one inside the other, each in a loop of its own, so
  // every step is taken by a timer from within them.
  std::vector<QMessageBox*> boxes;
  std::atomic<bool> answered{false};
  std::thread live;
  bool asked = false, finished = false;
  int stage = 0;
  QElapsedTimer since;
  const auto top = [] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); };
  QTimer step;
  QObject::connect(&step, &QTimer::timeout, [&] {
    QMessageBox* b = top();
    switch (stage) {
      case 0: senders.Send("/x1.hgl"), stage = 1; break;
      case 1:
        if (b) boxes.push_back(b), senders.Send("/x2.hgl"), stage = 2;
        break;
      case 2:
        if (b && b != boxes.back()) {
          boxes.push_back(b);
          // Both senders are killed while their questions are open.
          senders.KillAll();
          since.start();
          stage = 3;
        }
        break;
      case 3:
        if (since.elapsed() > 300 && b == boxes[1]) b->button(QMessageBox::Cancel)->click(), stage = 4;
        break;
      case 4:
        if (b == boxes[0]) b->button(QMessageBox::Cancel)->click(), stage = 5;
        break;
      case 5:
        if (!b) {
          live = std::thread([&] {
            answered = kv::SendOpenRequest(QString::fromStdString(c), QString::fromStdString(folder));
          });
          stage = 6;
        }
        break;
      case 6:
        if (b) {
          asked = true;
          b->button(QMessageBox::No)->click();
          stage = 7;
        } else if (answered.load()) {
          stage = 7;
        }
        break;
      case 7:
        if (answered.load()) finished = true, stage = 8;
        break;
      default: break;
    }
  });
  step.start(50);
  EXPECT_TRUE(kvtest::WaitFor([&] { return finished; }, 20000)) << "stopped at step " << stage;
  step.stop();
  if (live.joinable()) live.join();
  EXPECT_TRUE(asked) << "the live sender was answered without a question";
  EXPECT_TRUE(answered.load());
  EXPECT_EQ(w.program->CurrentFileName, c);
  store = kv::CommentStoreOf(*w.program);
  if (store) store->SetCommentModified(false);
}

// ---- two real processes -----------------------------------------------------------

struct TProcess {
  pid_t pid = -1;
  int Wait() {
    int status = 0;
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid) {
      pid = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    return -1;
  }
  void Kill(int sig) {
    if (pid > 0) ::kill(pid, sig);
  }
  ~TProcess() {
    if (pid > 0) {
      Kill(SIGKILL);
      Wait();
    }
  }
};

TProcess Start(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  std::string program = KORVANE_PROGRAM;
  argv.push_back(program.data());
  std::vector<std::string> copy = args;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  TProcess p;
  if (::posix_spawn(&p.pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) p.pid = -1;
  return p;
}

std::string Log(const std::string& path) { return kvtest::ReadText(path); }

TEST(SingleInstance, SecondStartHandsItsFileToTheRunningInstance) {
  TUiHome home;
  const std::string log = home.root() + "/opens.log";
  const std::string b = home.root() + "/second file.hgl";
  kvtest::WriteText(b, "IN;SP1;PA0,0;PD500,500;");

  TProcess first = Start({"--test-log=" + log});
  ASSERT_GT(first.pid, 0);
  // Ready once its first paint has logged the empty start.
  ASSERT_TRUE(kvtest::WaitFor([&] { return Log(log).find("open ") != std::string::npos; }));

  TProcess second = Start({b});
  ASSERT_GT(second.pid, 0);
  EXPECT_EQ(second.Wait(), 0);
  // The second process returns only after the first has opened the file.
  EXPECT_NE(Log(log).find("open " + b + " pages=1"), std::string::npos) << Log(log);

  // A start with "/n" runs beside it instead of handing over.
  const std::string log3 = home.root() + "/third.log";
  TProcess third = Start({"/n", b, "--test-log=" + log3});
  ASSERT_TRUE(kvtest::WaitFor([&] { return Log(log3).find("open " + b) != std::string::npos; }));
  third.Kill(SIGTERM);
  third.Wait();

  // A killed instance leaves a stale lock and socket; the next start is
  // the running instance all the same.
  first.Kill(SIGKILL);
  first.Wait();
  kvtest::App();
  kv::TSingleInstance next;
  EXPECT_EQ(next.Acquire(), kv::TInstanceRole::Primary);
}

// Keeps TMPDIR as it was for the tests that follow, whatever happens.
struct TTmpDirKept {
  const char* saved = std::getenv("TMPDIR");
  std::string value = saved ? saved : "";
  void Restore() const {
    if (saved)
      ::setenv("TMPDIR", value.c_str(), 1);
    else
      ::unsetenv("TMPDIR");
  }
  ~TTmpDirKept() { Restore(); }
};

// A start whose instance does not take the request (it hangs, or is not
// ours) runs on its own and opens its file: it is never kept waiting.
TEST(SingleInstance, AStartThatIsNotAnsweredRunsOnItsOwn) {
  TUiHome home;
  const TTmpDirKept tmpdir;
  kvtest::App();
  const bool root = IsRoot();
  struct TCase {
    const char* what;
    bool fallbackOfAnotherUser;  // needs root
  };
  for (const TCase c :
       {TCase{"a running instance that hangs", false}, TCase{"another user's folder", true}}) {
    SCOPED_TRACE(c.what);
    if (c.fallbackOfAnotherUser && !root) continue;
    const std::string base = home.root() + (c.fallbackOfAnotherUser ? "/tmp" : "/hang");
    std::filesystem::create_directories(base);
    std::string folder = home.root() + "/run/korvane";
    if (c.fallbackOfAnotherUser) {
      // No runtime folder: the fallback under TMPDIR, made by the other user.
      ::unsetenv("XDG_RUNTIME_DIR");
      ::setenv("TMPDIR", base.c_str(), 1);
      folder = base + "/korvane-" + std::to_string(::getuid());
      std::filesystem::create_directory(folder);
      std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
      ASSERT_EQ(::chown(folder.c_str(), kOtherUid, kOtherUid), 0);
    } else {
      std::filesystem::create_directories(folder);
      std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    }
    TListener listener(folder, c.fallbackOfAnotherUser ? kOtherUid : ::geteuid());
    ASSERT_TRUE(listener.Listening(folder));

    const std::string log = base + "/opens.log", file = base + "/plan.hgl";
    kvtest::WriteText(file, "IN;SP1;PA0,0;PD500,500;");
    TProcess start = Start({file, "--test-log=" + log});
    ASSERT_GT(start.pid, 0);
    EXPECT_TRUE(kvtest::WaitFor([&] { return Log(log).find("open " + file) != std::string::npos; }, 60000))
        << Log(log);
    start.Kill(SIGTERM);
    start.Wait();
    const std::string received = listener.Received();
    if (c.fallbackOfAnotherUser)
      EXPECT_EQ(received, "");
    else
      EXPECT_NE(received.find("plan.hgl"), std::string::npos);
    tmpdir.Restore();
    ::setenv("XDG_RUNTIME_DIR", (home.root() + "/run").c_str(), 1);
  }
}

}  // namespace
