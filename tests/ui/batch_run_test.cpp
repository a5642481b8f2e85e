// The batch run as the program starts it: no letter makes a widget (a probe
// sees every widget that receives an event, and it does see a main
// window's), the settings file keeps the stored window geometry and the
// user's thumbnail choice, and the real program ends on its own for every
// letter without a display (a modal box would wait forever), loads none of
// the window's libraries and hands every other start to the window program.
#include "app/batch_run.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QToolBar>
#include <filesystem>
#include <set>
#include <string>

#include "program/settings.h"
#include "program/start_up.h"
#include "tests/test_support.h"
#include "tests/ui/program_run.h"
#include "tests/ui/ui_support.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

constexpr char kPlan[] = "IN;SP1;PU0,0;PD4000,0,4000,3000,0,3000,0,0;SP2;PU500,500;CI400;";
const std::string kInit = KORVANE_BINARY_DIR "/ui/Init";

// Every widget made after the probe that receives an event while it is
// installed, by the widget classes the window is made of.
class TWidgetProbe : public QObject {
 public:
  TWidgetProbe() {
    for (QWidget* w : QApplication::allWidgets()) before_.insert(w);
    kvtest::App().installEventFilter(this);
  }
  ~TWidgetProbe() override { kvtest::App().removeEventFilter(this); }
  bool eventFilter(QObject* o, QEvent*) override {
    if (o->isWidgetType() && !before_.count(o)) {
      for (const char* c : {"QMainWindow", "QMenu", "QMenuBar", "QToolBar"})
        if (o->inherits(c)) seen.insert(c);
      seen.insert("QWidget");
    }
    return false;
  }
  std::set<std::string> seen;

 private:
  std::set<const QObject*> before_;
};

TEST(BatchRunWidgets, TheProbeSeesTheWidgetsOfAMainWindow) {
  kvtest::App();
  TWidgetProbe probe;
  {
    QMainWindow w;
    w.addToolBar("tools")->addAction("a");
    w.menuBar()->addMenu("File")->addAction("b");
  }
  EXPECT_EQ(probe.seen, (std::set<std::string>{"QMainWindow", "QMenu", "QMenuBar", "QToolBar", "QWidget"}));
}

TEST(BatchRunWidgets, NoLetterMakesAWidget) {
  kvtest::App();
  kvtest::TUiHome home;
  const std::string dir = home.root() + "/drawings";
  fs::create_directories(dir);
  kvtest::WriteText(dir + "/plan.hgl", kPlan);
  for (const TBatchLetterRow& row : BatchLetterRows()) {
    SCOPED_TRACE(std::string("/") + row.letter);
    TBatchRunRequest r;
    r.conversion = {row.letter, dir + "/plan.hgl", dir + "/out" + std::string(1, row.letter) + row.extension};
    r.initFolder = kInit;
    TWidgetProbe probe;
    const TBatchRunResult result = RunBatch(r);
    EXPECT_TRUE(probe.seen.empty()) << *probe.seen.begin();
    EXPECT_TRUE(result.started);
    EXPECT_TRUE(result.settingsWritten);
    if (row.letter == 'm') {
      EXPECT_EQ(result.exitStatus, 0);
      EXPECT_TRUE(fs::exists(dir + "/outm.png"));
    }
  }
  EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty());
}

TEST(BatchRun, TheSettingsKeepTheStoredGeometryTheUsersChoicesAndThePlotOption) {
  kvtest::App();
  kvtest::TUiHome home;
  const std::string dir = home.root() + "/drawings";
  fs::create_directories(dir);
  kvtest::WriteText(dir + "/plan.hgl", kPlan);
  TProgramContext program;
  TWindowPlacement window;
  program.work.InitFolder = kInit;
  ASSERT_EQ(StartWorkFolderAndSettings(program, window), 0);
  program.settings.ThumbnailMode = 2;
  const TWindowPlacement stored{1111, 777, 33, 44};
  ASSERT_EQ(SaveSettings(program.run, program.settings, SettingsPath(program.work), stored), 0);

  TBatchRunRequest r;
  r.conversion = {'m', dir + "/plan.hgl", dir + "/plan.png"};
  r.initFolder = kInit;
  r.plot.PenTableNumber = 3;
  EXPECT_EQ(RunBatch(r).exitStatus, 0);
  EXPECT_TRUE(fs::exists(dir + "/plan.png"));

  TProgramContext after;
  TWindowPlacement placed;
  after.work.InitFolder = kInit;
  ASSERT_EQ(StartWorkFolderAndSettings(after, placed), 0);
  EXPECT_EQ(after.settings.ThumbnailMode, 2);
  EXPECT_EQ(after.settings.PenTableNumber, 3) << "the command line's pen table is stored";
  EXPECT_EQ(placed.Width, stored.Width);
  EXPECT_EQ(placed.Height, stored.Height);
  EXPECT_EQ(placed.Top, stored.Top);
  EXPECT_EQ(placed.Left, stored.Left);
}

TEST(BatchRun, AWindowStartedWithALetterConvertsAsTheProgramDoes) {
  kvtest::TUiHome home;
  const std::string dir = home.root() + "/drawings";
  fs::create_directories(dir);
  kvtest::WriteText(dir + "/plan.hgl", kPlan);
  kvtest::TStartedWindow w({"/m", dir + "/plan.hgl", dir + "/window.png"});
  EXPECT_EQ(w.window->ExitCode(), 0);
  EXPECT_TRUE(fs::exists(dir + "/window.png"));
}

TEST(BatchRunProgram, EveryLetterEndsOnItsOwnWithoutAWindow) {
  kvtest::TTempHome home;
  const std::string dir = home.root() + "/drawings";
  fs::create_directories(dir);
  kvtest::WriteText(dir + "/plan.hgl", kPlan);
  for (const TBatchLetterRow& row : BatchLetterRows()) {
    SCOPED_TRACE(std::string("/") + row.letter);
    const std::string out = dir + "/out" + std::string(1, row.letter) + row.extension;
    // The bound only catches a run that waits for an answer.
    const int status = kvtest::RunProgramInHome(home, {std::string("/") + row.letter, dir + "/plan.hgl", out},
                                                std::chrono::seconds(120));
    EXPECT_TRUE(status == 0 || status == 1) << "status " << status << " (-1: ended by the watchdog)";
    if (row.letter == 'm') {
      EXPECT_EQ(status, 0);
    }
  }
}

TEST(BatchRunProgram, LoadsNoWindowLibraryAndHandsOtherStartsToTheWindowProgram) {
  kvtest::TTempHome home;
  // What the dynamic loader maps for the program, without running it.
  const kvtest::TRun traced = kvtest::RunProgram(KORVANE_PROGRAM, {}, {"LD_TRACE_LOADED_OBJECTS=1"});
  ASSERT_EQ(traced.status, 0);
  EXPECT_NE(traced.out.find("libQt6Gui"), std::string::npos) << traced.out;
  for (const char* lib : {"libQt6Widgets", "libQt6Network", "libQt6PrintSupport"})
    EXPECT_EQ(traced.out.find(lib), std::string::npos) << lib;
  EXPECT_TRUE(fs::exists(fs::path(KORVANE_PROGRAM).parent_path() / "korvane-window"));

  // Alone in a folder, the program still converts; a start for the window
  // says what it misses and fails.
  const std::string bare = home.root() + "/bare";
  fs::create_directories(bare);
  ASSERT_EQ(link(KORVANE_PROGRAM, (bare + "/korvane").c_str()), 0);
  for (const char* data : {"Init", "fonts"})
    fs::create_directory_symlink(fs::path(KORVANE_PROGRAM).parent_path() / data, fs::path(bare) / data);
  const std::string plan = home.root() + "/plan.hgl";
  kvtest::WriteText(plan, kPlan);
  const std::vector<std::string> env = {"HOME=" + home.root() + "/home", "XDG_DATA_HOME=" + home.data(),
                                        "XDG_RUNTIME_DIR=" + home.root() + "/run", "LC_ALL=C.UTF-8",
                                        "ASAN_OPTIONS=detect_leaks=0"};
  const kvtest::TRun converted = kvtest::RunProgram(bare + "/korvane", {"/m", plan, plan + ".png"}, env);
  EXPECT_EQ(converted.status, 0) << converted.err;
  EXPECT_TRUE(fs::exists(plan + ".png"));
  for (const char* start : {"/n", "/h"}) {
    const kvtest::TRun r = kvtest::RunProgram(bare + "/korvane", {start, plan}, env);
    EXPECT_EQ(r.status, 1) << start;
    EXPECT_NE(r.err.find("korvane-window could not be started: it was looked for in " + bare),
              std::string::npos)
        << r.err;
  }
}

}  // namespace
}  // namespace kv
