// The single instance: the lock and the socket in a private runtime folder,
// a stale lock, and the hand-over between two real korvane processes.
#include "ui/single_instance.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <QFile>
#include <atomic>
#include <fstream>
#include <thread>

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
    ASSERT_TRUE(first.Acquire());
    struct stat st {};
    ASSERT_EQ(::stat(folder.toLocal8Bit().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    kv::TSingleInstance second(folder);
    EXPECT_FALSE(second.Acquire());
    EXPECT_FALSE(second.IsPrimary());
  }
  // Released with its holder.
  kv::TSingleInstance third(folder);
  EXPECT_TRUE(third.Acquire());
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
  ASSERT_TRUE(i.Acquire());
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
  EXPECT_TRUE(next.Acquire());
}

}  // namespace
