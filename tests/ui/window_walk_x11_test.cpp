// The window under a real window manager, driven by X events: a seeded
// random walk of window commands and states (the main window resized,
// moved, maximised; Cascade, Tile, ArrangeIcon, CreateNewWindow and the
// Window list by their keys; drawing windows maximised by a double click
// on their title bars, minimised, restored and closed; settings dialogs
// opened from the menus), with the crash sequences of the past first.
// After every step the process lives, Qt printed no painter warning, the
// main window's title bar lies on the screen, every drawing window's title
// bar can be reached (in view, or the area scrolls to it), no two title
// bars lie on each other nor two icons, and an open dialog's OK and Cancel
// lie on the screen. scripts/under-window-manager runs it (a CTest entry for each
// window manager and screen size); elsewhere it skips.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QScreen>
#include <QScrollBar>
#include <QStandardPaths>
#include <QStyle>
#include <QTimer>
#include <cstdlib>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../test_support.h"
#include "app/command_line.h"
#include "program/error_report.h"
#include "program/settings.h"
#include "ui/windows/drawing_widget.h"
#include "ui/windows/event_pumps.h"
#include "ui/windows/main_window.h"
#include "ui/windows/screen_fit.h"
#include "ui_support.h"

namespace {

using kvtest::TStartedWindow;
using kvtest::TUiHome;

// Qt's warnings of a paint gone wrong, as the crash printed them first.
std::vector<std::string>* painterWarnings = nullptr;
QtMessageHandler previousHandler = nullptr;

void CatchPainterWarnings(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  static const char* const kSigns[] = {"QPainter", "Recursive repaint", "endPaint", "QBackingStore",
                                       "paint device"};
  if (painterWarnings)
    for (const char* sign : kSigns)
      if (text.contains(QLatin1String(sign))) painterWarnings->push_back(text.toStdString());
  if (previousHandler) previousHandler(type, context, text);
}

class TWalk {
 public:
  TWalk(TStartedWindow& w, unsigned seed) : w_(w), random_(seed) {
    area_ = w.window->findChild<QMdiArea*>();
    screen_ = QGuiApplication::primaryScreen()->availableGeometry();
  }

  // Runs xdotool while this process serves its windows.
  void Xdo(const QStringList& args) {
    QProcess x;
    x.start("xdotool", args);
    kvtest::WaitFor([&] { return x.state() == QProcess::NotRunning; }, 10000);
    Settle(60);
  }
  void Settle(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  QString MainId() const { return QString::number(w_.window->winId()); }
  void Keys(const QStringList& keys) {
    Xdo({"windowactivate", "--sync", MainId()});
    for (const QString& k : keys) Xdo({"key", "--clearmodifiers", k});
  }
  int Pick(int n) { return int(random_() % unsigned(std::max(n, 1))); }

  QList<QMdiSubWindow*> Windows() const { return area_->subWindowList(QMdiArea::CreationOrder); }

  // One step of the walk, named in `done`.
  void Step(std::string& done) {
    const QList<QMdiSubWindow*> windows = Windows();
    switch (Pick(12)) {
      case 0: {
        const int width = 300 + Pick(screen_.width() - 300), height = 250 + Pick(screen_.height() - 250);
        done = "main window sized " + std::to_string(width) + " x " + std::to_string(height);
        if (w_.window->isMaximized()) w_.window->showNormal();
        Xdo({"windowsize", MainId(), QString::number(width), QString::number(height)});
        break;
      }
      case 1: {
        const int x = Pick(screen_.width() / 3), y = Pick(screen_.height() / 3);
        done = "main window moved to " + std::to_string(x) + "," + std::to_string(y);
        Xdo({"windowmove", MainId(), QString::number(x), QString::number(y)});
        break;
      }
      case 2:
        done = w_.window->isMaximized() ? "main window restored" : "main window maximised";
        if (w_.window->isMaximized())
          w_.window->showNormal();
        else
          w_.window->showMaximized();
        Settle(150);
        break;
      case 3: done = "Window -> CascadeWindow", Keys({"alt+w", "c"}); break;
      case 4: done = "Window -> TiledWindow", Keys({"alt+w", "t"}); break;
      case 5: done = "Window -> ArrangeIcon", Keys({"alt+w", "a"}); break;
      case 6:
        if (windows.size() >= kv::kMaxDrawingWindows) return Step(done);
        done = "Window -> CreateNewWindow", Keys({"alt+w", "n"});
        break;
      case 7: {
        const int n = 1 + Pick(int(windows.size()));
        done = "Window list pick " + std::to_string(n);
        Keys({"alt+w", QString::number(n)});
        break;
      }
      case 8: {
        // A double click on a title bar maximises the window, or restores
        // a minimised one.
        QMdiSubWindow* sub = windows.value(Pick(int(windows.size())));
        if (!sub || sub->isMaximized() || !sub->isVisible()) return Step(done);
        const QPoint at = sub->mapToGlobal(QPoint(std::min(sub->width() / 3, 60), TitleHeight(sub) / 2));
        if (!screen_.contains(at)) return Step(done);
        done = "double click on the title bar of" + sub->windowTitle().toStdString();
        Xdo({"mousemove", "--sync", QString::number(at.x()), QString::number(at.y())});
        Xdo({"click", "--repeat", "2", "--delay", "80", "1"});
        Settle(100);
        break;
      }
      case 9: {
        QMdiSubWindow* sub = windows.value(Pick(int(windows.size())));
        if (!sub) return Step(done);
        const int how = Pick(3);
        done = std::string(how == 0   ? "minimised"
                           : how == 1 ? "maximised"
                                      : "restored") +
               sub->windowTitle().toStdString();
        if (how == 0) sub->showMinimized();
        if (how == 1) sub->showMaximized();
        if (how == 2) sub->showNormal();
        Settle(100);
        break;
      }
      case 10: {
        if (windows.size() <= 1) return Step(done);
        QMdiSubWindow* sub = windows.value(Pick(int(windows.size())));
        done = "closed" + sub->windowTitle().toStdString();
        sub->close();
        Settle(100);
        break;
      }
      default: {
        // A dialog from the menus by its keys (the Set menu's, the plot
        // dialog, Convert from PDF), checked while it is open (its own event
        // loop runs the checks) and closed, with any dialog it leads to.
        static const char* const kItems[][2] = {{"alt+s", "g"}, {"alt+s", "n"}, {"alt+s", "l"},
                                                {"alt+s", "t"}, {"alt+s", "m"}, {"alt+s", "h"},
                                                {"alt+s", "f"}, {"alt+o", "p"}, {"alt+f", "p"}};
        const auto& item = kItems[Pick(9)];
        done = std::string("menu keys ") + item[0] + " " + item[1];
        dialogFault_.clear();
        dialogChecks_ = 0;
        QTimer::singleShot(700, [this] { CheckOpenDialog(); });
        Keys({item[0], item[1]});
        kvtest::WaitFor([this] { return dialogChecks_ >= 3; }, 8000);
        Settle(100);
        break;
      }
    }
    Settle(120);
  }

  static int TitleHeight(const QMdiSubWindow* sub) {
    return sub->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, sub);
  }

  // What is wrong after a step: empty when all is well.
  std::string Fault() {
    std::ostringstream out;
    if (!dialogFault_.empty()) out << dialogFault_ << "; ";
    const QRect frame = w_.window->frameGeometry();
    // A maximised window's borders lie past the screen's edges.
    if (!w_.window->isMaximized() &&
        (!screen_.contains(QPoint(frame.left() + 8, frame.top() + 2)) ||
         !screen_.contains(QPoint(std::min(frame.right(), screen_.right()) - 8, frame.top() + 2))))
      out << "the main window's title bar is off the screen (frame " << frame.x() << "," << frame.y() << " "
          << frame.width() << " x " << frame.height() << "); ";
    const QRect view = area_->viewport()->rect();
    const bool scrolls = area_->horizontalScrollBar()->isVisible() || area_->verticalScrollBar()->isVisible();
    const QList<QMdiSubWindow*> stack = area_->subWindowList(QMdiArea::StackingOrder);
    // A maximised window fills the area over the others (the Window list
    // reaches them).
    for (QMdiSubWindow* sub : stack)
      if (sub->isVisible() && sub->isMaximized()) return out.str();
    for (int i = 0; i < stack.size(); ++i) {
      QMdiSubWindow* sub = stack[i];
      if (!sub->isVisible()) continue;
      const QRect g = sub->geometry();
      const QRect title(g.left(), g.top(), g.width(), std::min(g.height(), TitleHeight(sub)));
      if (!view.intersects(title) && !scrolls)
        out << sub->windowTitle().toStdString() << "'s title bar is out of reach; ";
      // No two title bars on each other (an activated window may cover
      // another's, as on any desktop; a pile of them at one place hides
      // all but one); icons side by side.
      for (int k = i + 1; k < stack.size(); ++k) {
        QMdiSubWindow* other = stack[k];
        if (!other->isVisible()) continue;
        const QRect o = other->geometry();
        const bool icons = sub->isMinimized() && other->isMinimized();
        const bool piled = icons ? g.intersects(o)
                                 : !sub->isMinimized() && !other->isMinimized() &&
                                       std::abs(g.left() - o.left()) < 16 && std::abs(g.top() - o.top()) < 12;
        if (piled)
          out << sub->windowTitle().toStdString() << " and" << other->windowTitle().toStdString()
              << " lie on each other; ";
      }
    }
    if (!out.str().empty()) {
      out << "windows from the back:";
      for (QMdiSubWindow* sub : stack)
        out << sub->windowTitle().toStdString() << " " << sub->geometry().x() << "," << sub->geometry().y()
            << " " << sub->width() << " x " << sub->height()
            << (sub->isMinimized()   ? " minimised"
                : sub->isMaximized() ? " maximised"
                : sub->isVisible()   ? ""
                                     : " hidden")
            << ";";
      out << " area " << view.width() << " x " << view.height();
    }
    return out.str();
  }

 private:
  // Checks the open dialog's OK and Cancel and closes it; three rounds,
  // for a dialog that opens another (a message box before the dialog).
  void CheckOpenDialog() {
    ++dialogChecks_;
    if (dialogChecks_ < 3) QTimer::singleShot(500, [this] { CheckOpenDialog(); });
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    for (const QString& fault : kv::AnswerButtonsOutOfReach(*dialog, screen_))
      dialogFault_ += dialog->windowTitle().toStdString() + ": " + fault.toStdString() + "; ";
    dialog->reject();
  }

  TStartedWindow& w_;
  std::mt19937 random_;
  QMdiArea* area_ = nullptr;
  QRect screen_;
  std::string dialogFault_;
  int dialogChecks_ = 0;
};

TEST(WindowWalkX11, SeededStepsUnderAWindowManager) {
  kvtest::App();
  if (QGuiApplication::platformName() != "xcb" || !std::getenv("KORVANE_WINDOW_MANAGER"))
    GTEST_SKIP() << "not on an X server with a window manager (scripts/under-window-manager)";
  if (QStandardPaths::findExecutable("xdotool").isEmpty()) GTEST_SKIP() << "xdotool is not installed";
  std::vector<std::string> warnings;
  painterWarnings = &warnings;
  previousHandler = qInstallMessageHandler(CatchPainterWarnings);
  struct TRestore {
    ~TRestore() {
      qInstallMessageHandler(previousHandler);
      painterWarnings = nullptr;
    }
  } restore;

  TUiHome home;
  const std::string plan = home.root() + "/plan.hgl";
  kvtest::WriteText(plan, "IN;SP1;PU0,0;PD8000,0,8000,6000,0,6000,0,0;PU1000,1000;PD7000,5000;");
  TStartedWindow w({plan});
  // The program's own pumps, as the window's main installs them: the busy
  // screen of a redraw dispatches events.
  w.program->pumps = kv::DesktopMessagePumps();
  w.window->show();
  const char* steps = std::getenv("KORVANE_WALK_STEPS");
  const int count = steps ? std::atoi(steps) : 300;
  TWalk walk(w, 173);
  walk.Settle(300);

  // The sequences that crashed: the main window narrowed once; two windows
  // through Cascade, minimise, maximise and a list pick, then a new window
  // and Cascade.
  std::vector<std::string> done;
  auto check = [&](const std::string& step) {
    done.push_back(step);
    // The window manager and the posted layouts settle first: on a loaded
    // machine a frame is put back on the screen some rounds later. A fault
    // that stays for two seconds is one.
    std::string fault = walk.Fault();
    for (int i = 0; i < 20 && !fault.empty(); ++i) {
      walk.Settle(100);
      fault = walk.Fault();
    }
    EXPECT_TRUE(warnings.empty()) << "after " << step << ": " << warnings.front();
    EXPECT_EQ(fault, "") << "after step " << done.size() << ", " << step;
    warnings.clear();
    return fault.empty();
  };
  walk.Xdo({"windowsize", walk.MainId(), "310", "530"});
  check("main window narrowed to 310 x 530");
  walk.Xdo({"windowsize", walk.MainId(), "780", "560"});
  walk.Keys({"alt+w", "n"});
  check("a second window");
  walk.Keys({"alt+w", "c"});
  walk.Windows().front()->showMinimized();
  walk.Settle(100);
  walk.Windows().back()->showMaximized();
  walk.Settle(100);
  walk.Keys({"alt+w", "1"});
  check("Cascade, minimise, maximise, list pick");
  walk.Keys({"alt+w", "n"});
  walk.Keys({"alt+w", "c"});
  check("CreateNewWindow and Cascade");

  int faults = 0;
  for (int i = 0; i < count && faults < 5; ++i) {
    std::string step;
    walk.Step(step);
    if (!check(step)) ++faults;
  }
}

}  // namespace

namespace {

// "Start New Korvane and Open" keeps the window's place for the new
// instance: the frame's, so that the new window's frame stands where this
// one's stands (not one title bar lower), at its size, and a stored size
// larger than the screen opens within it.
TEST(WindowWalkX11, ANewInstanceOpensAtTheFramesPlaceWithinTheScreen) {
  kvtest::App();
  if (QGuiApplication::platformName() != "xcb" || !std::getenv("KORVANE_WINDOW_MANAGER"))
    GTEST_SKIP() << "not on an X server with a window manager (scripts/under-window-manager)";
  if (QStandardPaths::findExecutable("xdotool").isEmpty()) GTEST_SKIP() << "xdotool is not installed";
  TUiHome home;
  const std::string plan = home.root() + "/plan.hgl";
  kvtest::WriteText(plan, "IN;SP1;PU0,0;PD8000,0,8000,6000,0,6000,0,0;");
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  QRect before;
  kv::TWindowPlacement stored;
  {
    TStartedWindow w({plan});
    w.window->show();
    TWalk walk(w, 1);
    walk.Settle(300);
    walk.Xdo({"windowsize", walk.MainId(), QString::number(screen.width() * 3 / 4),
              QString::number(screen.height() * 3 / 4)});
    walk.Xdo({"windowmove", walk.MainId(), "37", "41"});
    walk.Settle(300);
    before = w.window->frameGeometry();
    w.window->StoreWindowPlacement();
    stored = w.program->window;
  }
  EXPECT_EQ(QPoint(stored.Left, stored.Top), before.topLeft());
  for (const bool oversized : {false, true}) {
    SCOPED_TRACE(oversized ? "a stored size larger than the screen" : "the stored size");
    kv::TWindowPlacement placement = stored;
    if (oversized) placement = {screen.width() + 400, screen.height() + 300, 0, 0};
    kv::TSettings s;
    kv::TWindowPlacement ignored;
    ASSERT_EQ(kv::LoadSettings(s, home.work() + "/Korvane.PAR", ignored), 0);
    kv::TRunState run;
    ASSERT_EQ(kv::SaveSettings(run, s, home.work() + "/Korvane.PAR", placement), 0);
    // Started as the program starts, at the stored size and place.
    auto program = std::make_unique<kv::TProgramState>();
    program->commandLine = kv::ParseCommandLine({plan}, home.root(), [](const std::string&) { return true; });
    program->work.InitFolder = KORVANE_BINARY_DIR "/ui/Init";
    program->CommentQuestions.NoOkCancel = [](QWidget*, const QString&) { return kv::TSaveAnswer::No; };
    auto window = std::make_unique<kv::TKorvaneMForm>(*program);
    window->FormShow();
    kvtest::WaitFor([&] { return !program->FirstPaintPending; });
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 600) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    const QRect frame = window->frameGeometry();
    if (!oversized) {
      EXPECT_LE((frame.topLeft() - before.topLeft()).manhattanLength(), 2)
          << frame.x() << "," << frame.y() << " for " << before.x() << "," << before.y();
      // Within a few pixels: a toolbar row may wrap otherwise at the start.
      EXPECT_LE(std::abs(frame.width() - before.width()) + std::abs(frame.height() - before.height()), 4)
          << frame.width() << " x " << frame.height() << " for " << before.width() << " x "
          << before.height();
    }
    EXPECT_TRUE(screen.contains(frame))
        << frame.x() << "," << frame.y() << " " << frame.width() << " x " << frame.height();
  }
}

}  // namespace
