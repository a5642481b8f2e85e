// Helpers of the widget tests: one application object for the test
// program (offscreen platform), a temporary home with its own runtime
// folder, and a main window started as the program starts it.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QMouseEvent>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../test_support.h"
#include "program/program_context.h"
#include "program/start_up.h"
#include "ui/windows/drawing_widget.h"
#include "ui/windows/main_window.h"

namespace kvtest {

inline QApplication& App() {
  static int argc = 1;
  static char name[] = "ui_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

// Processes events until done() holds or the bound passes (a bound keeps
// a broken start from hanging the test run; it is not a speed check).
template <class F>
bool WaitFor(F done, int boundMs = 20000) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > boundMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

// An environment variable set for the test and restored afterwards.
class TEnvVar {
 public:
  TEnvVar(const char* name, const std::string& value) : name_(name) {
    const char* v = std::getenv(name);
    had_ = v != nullptr;
    if (v) saved_ = v;
    ::setenv(name, value.c_str(), 1);
  }
  ~TEnvVar() {
    if (had_)
      ::setenv(name_, saved_.c_str(), 1);
    else
      ::unsetenv(name_);
  }
  TEnvVar(const TEnvVar&) = delete;
  TEnvVar& operator=(const TEnvVar&) = delete;

 private:
  const char* name_;
  bool had_ = false;
  std::string saved_;
};

// Starts a program (args[0] its path) with exactly the environment given,
// standard input from /dev/null and, when asked, standard output and error
// to /dev/null; its process id, -1 when it could not start.
inline pid_t SpawnProgram(std::vector<std::string> args, std::vector<std::string> env,
                          bool quietOutput = false, bool quietErrors = false) {
  std::vector<char*> argv, envp;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  if (quietOutput) posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  if (quietErrors) posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

// The exit status of a started program; -1 when it did not exit by itself.
inline int WaitForExit(pid_t pid) {
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

#ifdef KORVANE_TRACEMILL
// PATH with the built converter program first, as an installed program
// finds it beside itself.
inline std::string PathWithTracemill() {
  const char* path = std::getenv("PATH");
  return std::filesystem::path(KORVANE_TRACEMILL).parent_path().string() + ":" +
         (path ? path : "/usr/bin:/bin");
}
#endif

// A temporary home whose runtime folder is private as well. The main
// window makes the work folder the current folder; the current folder is
// restored afterwards.
class TUiHome : public TTempHome {
 public:
  TUiHome() : cwd_(std::filesystem::current_path()) {
    const char* v = std::getenv("XDG_RUNTIME_DIR");
    hadRuntime_ = v != nullptr;
    if (v) savedRuntime_ = v;
    std::filesystem::create_directories(root() + "/run");
    std::filesystem::permissions(root() + "/run", std::filesystem::perms::owner_all);
    ::setenv("XDG_RUNTIME_DIR", (root() + "/run").c_str(), 1);
  }
  ~TUiHome() {
    std::filesystem::current_path(cwd_);
    if (hadRuntime_)
      ::setenv("XDG_RUNTIME_DIR", savedRuntime_.c_str(), 1);
    else
      ::unsetenv("XDG_RUNTIME_DIR");
  }
  std::string work() const { return data() + "/Tamberlyn/Korvane"; }

 private:
  std::filesystem::path cwd_;
  bool hadRuntime_ = false;
  std::string savedRuntime_;
};

// A started main window over its own program state: the command line
// parsed, the window created and shown, its first paint done.
struct TStartedWindow {
  std::unique_ptr<kv::TProgramState> program = std::make_unique<kv::TProgramState>();
  std::unique_ptr<kv::TKorvaneMForm> window;

  explicit TStartedWindow(const std::vector<std::string>& params = {}) {
    App();
    program->commandLine =
        kv::ParseCommandLine(params, std::filesystem::current_path().string(),
                             [](const std::string& p) { return std::filesystem::exists(p); });
    program->work.InitFolder = KORVANE_BINARY_DIR "/ui/Init";
    // Changed comments are never asked about (a message box would wait).
    program->CommentQuestions.NoOkCancel = [](QWidget*, const QString&) { return kv::TSaveAnswer::No; };
    window = std::make_unique<kv::TKorvaneMForm>(*program);
    window->resize(800, 600);
    window->FormShow();
    WaitFor([this] { return !program->FirstPaintPending; });
  }
};

// The pixels of a picture that are not white.
inline int InkPixels(const QImage& img) {
  int n = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) n += (img.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF ? 1 : 0;
  return n;
}

inline std::string Fixture(const std::string& name) { return std::string(KORVANE_SOURCE_DIR) + "/" + name; }

// Makes the work folder of the current home (seeded from the build's Init
// folder) and stores its settings with `change` made; returns the folder.
inline std::string ConfigureWorkFolder(const std::function<void(kv::TSettings&)>& change) {
  kv::TProgramContext program;
  kv::TWindowPlacement window;
  program.work.InitFolder = std::string(KORVANE_BINARY_DIR) + "/ui/Init";
  EXPECT_EQ(kv::StartWorkFolderAndSettings(program, window), 0);
  change(program.settings);
  EXPECT_EQ(kv::SaveSettings(program.run, program.settings, kv::SettingsPath(program.work), window), 0);
  return program.work.Folder;
}

// The client pixel of a drawing window at a point in comment units
// (micrometres).
inline QPoint ClientPointOfComment(const kv::TKorvane2Widget* d, double x, double y) {
  int32_t X = 0, Y = 0;
  d->form().Context().WorldToDevice(x / 25, y / 25, X, Y);
  return {X, Y};
}

// A mouse move with the given buttons held (QTest sends moves only with
// what it pressed; a move without buttons is sent by hand).
inline void SendMouseMove(QWidget* w, QPoint p, Qt::MouseButtons held = Qt::NoButton) {
  QMouseEvent e(QEvent::MouseMove, QPointF(p), w->mapToGlobal(QPointF(p)), Qt::NoButton, held,
                Qt::NoModifier);
  QCoreApplication::sendEvent(w, &e);
}

// A move to the point, then a left click there.
inline void MoveAndClick(QWidget* w, QPoint p) {
  SendMouseMove(w, p);
  QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, p);
  QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, p);
}

}  // namespace kvtest
