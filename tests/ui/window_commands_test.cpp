// The main window's commands with dialogs and state of their own: the
// thumbnail browser and its modes, dropped files, the new instance, units,
// toolbar switches, the pen-table popup, the progress, association and
// about dialogs.
#include "ui/windows/window_commands.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDockWidget>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QToolBar>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <filesystem>

#include "app/thumbnail_cache.h"
#include "program/pen_tables.h"
#include "ui_support.h"

namespace {

namespace fs = std::filesystem;
using kvtest::TStartedWindow;
using kvtest::TUiHome;

struct TSinkGuard {
  kvtest::TRecordingSink sink;
  explicit TSinkGuard(kv::TProgramContext& program) { program.run.MessageSink = &sink; }
};

// A folder of drawings: a plan, a three-page plot and another plot.
std::string MakePlots(const TUiHome& home) {
  const std::string dir = home.root() + "/plots";
  fs::create_directories(dir);
  fs::copy_file(kvtest::Fixture("data/samples/plan.hgl"), dir + "/plan.hgl");
  kvtest::WriteText(dir + "/pages.hgl", "IN;SP1;PA0,0;PD4000,2000;PG;PA0,0;PD4000,0;PG;PA0,0;PD0,2000;");
  fs::copy_file(kvtest::Fixture("tests/fixtures/gnuplot/sine_hpgl.plt"), dir + "/sine.hgl");
  return dir;
}

TEST(WindowCommands, ThumbnailBrowserShowsEveryPageAndOpensTheChosenOne) {
  TUiHome home;
  TStartedWindow w;
  TSinkGuard guard(*w.program);
  kv::TWindowCommands* c = kv::WindowCommandsOf(*w.window);
  ASSERT_NE(c, nullptr);
  const std::string dir = MakePlots(home);
  w.program->settings.MultiPageSetting = w.program->settings.MultiPageMode = true;
  w.window->DoOpen(dir + "/plan.hgl");
  c->ThumbnailON2Click();
  EXPECT_EQ(w.program->settings.ThumbnailMode, 2);
  EXPECT_FALSE(c->Browser()->isHidden());
  EXPECT_EQ(c->BrowserFolder(), dir + "/KorvaneThumb");
  EXPECT_EQ(c->ThumbnailItems(), (std::vector<std::string>{"pages.hgl", "pages.hgl 1", "pages.hgl 2",
                                                           "plan.hgl", "plan.hgl 1", "sine.hgl"}));

  // "pages.hgl 2" is the third page; in mode 2 the browser stays.
  c->Ik5Thumb1SelectFile(dir + "/KorvaneThumb/pages.hgl 2");
  EXPECT_EQ(w.program->CurrentFileName, dir + "/pages.hgl");
  EXPECT_EQ(w.program->drawing->dl.PageCount, 3);
  EXPECT_EQ(w.program->drawing->dl.CurrentPage, 3);
  EXPECT_FALSE(c->Browser()->isHidden());

  // "RemakeThumbnail" makes the cache anew; a file that is no thumbnail goes.
  kvtest::WriteText(dir + "/KorvaneThumb/stray.hgl", "x");
  c->Thumb_ReCreateClick();
  EXPECT_FALSE(fs::exists(dir + "/KorvaneThumb/stray.hgl"));
  EXPECT_TRUE(fs::exists(dir + "/KorvaneThumb/plan.hgl"));
  EXPECT_EQ(c->ThumbnailItems().size(), 6u);

  // In mode 1 a chosen thumbnail goes back to the page display.
  c->ThumbnailON1Click();
  EXPECT_EQ(w.program->settings.ThumbnailMode, 1);
  c->Ik5Thumb1SelectFile(dir + "/KorvaneThumb/plan.hgl");
  EXPECT_EQ(w.program->settings.ThumbnailMode, 0);
  EXPECT_TRUE(c->Browser()->isHidden());
  EXPECT_EQ(w.program->CurrentFileName, dir + "/plan.hgl");
  EXPECT_TRUE(guard.sink.messages.empty());

  // The cache beside the newest file goes at exit unless it is kept.
  w.program->settings.KeepThumbnailFiles = 0;
  w.window->close();
  EXPECT_FALSE(fs::exists(dir + "/KorvaneThumb"));
}

// How far the toolbars docked at the window's left reach into it (none are
// docked at the right as started).
int LeftToolbarsWidth(QMainWindow& window) {
  int left = 0;
  for (QToolBar* bar : window.findChildren<QToolBar*>())
    if (bar->isVisible() && window.toolBarArea(bar) == Qt::LeftToolBarArea)
      left = std::max(left, bar->geometry().right() + 1);
  return left;
}

// Showing thumbnails never changes the main window: at either size, each
// mode in turn and back leaves its place and size as they were, and the
// browser has the width, columns and rows of that size (the toolbars docked
// at the left taken off).
TEST(WindowCommands, TheThumbnailBrowserFitsTheMainWindow) {
  TUiHome home;
  TStartedWindow w;
  TSinkGuard guard(*w.program);
  kv::TWindowCommands* c = kv::WindowCommandsOf(*w.window);
  const std::string dir = MakePlots(home);
  // Enough thumbnails for a full row at either size.
  for (int i = 1; i <= 10; ++i) fs::copy_file(dir + "/plan.hgl", dir + "/copy" + std::to_string(i) + ".hgl");
  w.window->DoOpen(dir + "/plan.hgl");
  for (const QSize size : {QSize(800, 600), QSize(1366, 740)}) {
    w.window->showNormal();
    w.window->resize(size);
    ASSERT_TRUE(kvtest::WaitFor([&] { return w.window->size() == size; }));
    const QRect before = w.window->geometry();
    for (int mode : {1, 2, 0, 2, 1, 0}) {
      SCOPED_TRACE(std::to_string(size.width()) + " mode " + std::to_string(mode));
      if (mode == 0) c->ThumbnailOFFClick();
      if (mode == 1) c->ThumbnailON1Click();
      if (mode == 2) c->ThumbnailON2Click();
      QTest::qWait(100);
      EXPECT_EQ(w.window->geometry(), before);
      EXPECT_EQ(c->Browser()->isHidden(), mode == 0);
      if (mode == 0) continue;
      const kv::TThumbnailLayout want =
          kv::LayoutThumbnailBrowser(mode, size.width(), size.height(), LeftToolbarsWidth(*w.window), 0);
      const kv::TThumbnailLayout got = c->BrowserLayout();
      EXPECT_EQ(got.width, want.width);
      EXPECT_EQ(c->Browser()->width(), want.width);
      EXPECT_EQ(got.columns, want.columns);
      EXPECT_EQ(got.rows, want.rows);
      // The list shows that many cells across and down.
      const auto* list = c->Browser()->findChild<QListWidget*>();
      ASSERT_NE(list, nullptr);
      EXPECT_EQ(list->gridSize().height(), list->viewport()->height() / want.rows);
      // As many thumbnails in the first row as there are columns.
      int firstRow = 0;
      for (int i = 0; i < list->count(); ++i)
        firstRow += list->visualItemRect(list->item(i)).top() == list->visualItemRect(list->item(0)).top();
      EXPECT_EQ(firstRow, std::min(want.columns, list->count()));
    }
  }
  // A size the user gives lays the browser out again.
  c->ThumbnailON1Click();
  w.window->resize(1000, 700);
  ASSERT_TRUE(kvtest::WaitFor([&] { return w.window->size() == QSize(1000, 700); }));
  QTest::qWait(100);
  EXPECT_EQ(w.window->size(), QSize(1000, 700));
  const int left = LeftToolbarsWidth(*w.window);
  EXPECT_EQ(c->BrowserLayout().width, 1000 - left - 30);
  EXPECT_EQ(c->BrowserLayout().columns, int(std::nearbyint((1000 - left) / 150.0)));
  c->ThumbnailOFFClick();
}

TEST(WindowCommands, DroppedFilesOpenExceptThumbnailsAndArchivesRefuseThumbnails) {
  TUiHome home;
  TStartedWindow w;
  TSinkGuard guard(*w.program);
  kv::TWindowCommands* c = kv::WindowCommandsOf(*w.window);
  const std::string dir = MakePlots(home);
  fs::create_directories(dir + "/KorvaneThumb");
  fs::copy_file(dir + "/plan.hgl", dir + "/KorvaneThumb/plan.hgl");

  c->DropFiles({dir + "/KorvaneThumb/plan.hgl"});
  EXPECT_TRUE(w.program->CurrentFileName.empty());
  c->DropFiles({dir + "/sine.hgl", dir + "/plan.hgl"});
  EXPECT_EQ(w.program->CurrentFileName, dir + "/sine.hgl");
  // A drop event on the window reaches the same command.
  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(dir + "/plan.hgl"))});
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(w.window.get(), &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(w.window.get(), &drop);
  EXPECT_EQ(w.program->CurrentFileName, dir + "/plan.hgl");

  const std::string archive = home.root() + "/one.lzh";
  fs::copy_file(KORVANE_FIXTURES "/archives/one.lzh", archive);
  c->DropFiles({archive});
  EXPECT_EQ(w.program->CurrentFileName, archive);
  EXPECT_TRUE(kvtest::ScratchLeft(home.work() + "/Temp").empty());
  EXPECT_TRUE(guard.sink.messages.empty());

  c->ThumbnailON1Click();
  EXPECT_EQ(guard.sink.messages,
            std::vector<std::string>{"This operation cannot be performed inside of compressed file open"});
  EXPECT_EQ(w.program->settings.ThumbnailMode, 0);
  EXPECT_FALSE(fs::exists(home.root() + "/KorvaneThumb"));
}

TEST(WindowCommands, NewInstanceUnitsToolbarsAndPenTables) {
  TUiHome home;
  TStartedWindow w;
  TSinkGuard guard(*w.program);
  kv::TWindowCommands* c = kv::WindowCommandsOf(*w.window);

  std::vector<std::string> started;
  c->startDetached = [&](const std::vector<std::string>& argv) {
    started = argv;
    return true;
  };
  fs::remove(home.work() + "/Korvane.PAR");
  const std::string file = home.root() + "/with blank/a b.hgl";
  c->StartNewInstance(file);
  ASSERT_EQ(started.size(), 3u);
  EXPECT_EQ(started[1], "/n");
  EXPECT_EQ(started[2], file);
  EXPECT_TRUE(fs::exists(home.work() + "/Korvane.PAR"));  // the settings were written first
  c->startDetached = [](const std::vector<std::string>&) { return false; };
  c->StartNewInstance(file);
  ASSERT_EQ(guard.sink.messages.size(), 1u);
  EXPECT_NE(guard.sink.messages[0].find("Can not start"), std::string::npos);

  c->UnitClick(3);
  EXPECT_EQ(w.program->settings.LengthUnitIndex, 3);
  const QList<QToolBar*> bars = w.window->findChildren<QToolBar*>("ToolbarFile");
  ASSERT_EQ(bars.size(), 1);
  const bool shown = !bars[0]->isHidden();
  c->SetToolBarClick(0);
  EXPECT_EQ(!bars[0]->isHidden(), !shown);
  c->SetToolBarClick(0);
  EXPECT_EQ(!bars[0]->isHidden(), shown);

  // The popup names the tables that exist; choosing one changes the button.
  std::array<uint32_t, 256> colors{};
  std::array<uint16_t, 256> widths{};
  ASSERT_EQ(kv::WritePenTable(w.program->run, kv::PenTablePath(home.work(), 17), colors, widths, "grey"), 0);
  fs::remove(kv::PenTablePath(home.work(), 19));
  c->SpeedButtonPenTableClick();
  const QList<QAction*> items = c->PenTableMenu()->actions();
  ASSERT_EQ(items.size(), 20);
  EXPECT_EQ(items[16]->text(), "PenTable-17 grey");
  EXPECT_TRUE(items[16]->isEnabled());
  EXPECT_FALSE(items[18]->isEnabled());
  c->PenTableChosen(17);
  EXPECT_EQ(w.program->settings.PenTableNumber, 17);
  ASSERT_NE(c->PenTableButton(), nullptr);
  EXPECT_EQ(c->PenTableButton()->text(), "17");
  EXPECT_EQ(c->PenTableButton()->menu(), c->PenTableMenu());
}

TEST(WindowCommands, ProgressAssociationAndAboutDialogs) {
  kvtest::App();
  kv::TThumbnailProgressDlg progress;
  progress.Init(7);
  EXPECT_EQ(progress.Step(), 1);
  for (int i = 1; i <= 7; ++i) progress.ChgProgress(i);
  EXPECT_EQ(progress.Moves(), 7);
  EXPECT_EQ(progress.Position(), 7);
  kv::TThumbnailProgressDlg many;
  many.Init(100);
  for (int i = 1; i <= 100; ++i) many.ChgProgress(i);
  EXPECT_EQ(many.Moves(), 20);

  TUiHome home;
  TStartedWindow w;
  TSinkGuard guard(*w.program);
  kv::TKanrendukeDlg relation(*w.program, home.root() + "/korvane");
  EXPECT_EQ(relation.EditExtension->text(), "hgl");
  relation.EditExtension->setText("plt");
  relation.ButtonTorokuClick();
  relation.ButtonKaijoClick();
  relation.EditExtension->setText("a/b");
  relation.ButtonTorokuClick();
  EXPECT_EQ(guard.sink.messages, (std::vector<std::string>{"Registration was successful",
                                                           "Relation was released", "Registration failed"}));

  kv::TKorvane3Form about;
  EXPECT_EQ(about.LabelVersion->text(), "Version 10.06");
}

}  // namespace

namespace {

TEST(WindowCommands, AChangedTextCorrectionInForceReadsTheDrawingAgain) {
  TUiHome home;
  TStartedWindow w;
  TSinkGuard guard(*w.program);
  kv::TWindowCommands* c = kv::WindowCommandsOf(*w.window);
  const std::string plot = home.root() + "/box.hgl";
  kvtest::WriteText(plot, "IN;SP1;PA0,0;PD1000,0,1000,1000,0,1000,0,0;");
  w.window->DoOpen(plot);
  auto width = [&] { return w.program->drawing->dl.DrawingExtents.xmax; };
  const int32_t before = width();
  // The file changes behind the program's back: only a new reading shows it.
  kvtest::WriteText(plot, "IN;SP1;PA0,0;PD3000,0,3000,1000,0,1000,0,0;");
  kv::TSettings& s = w.program->settings;
  // A rate that is not in force changes nothing.
  s.TextFontKind = 0;
  std::array<int32_t, 3> rates = kv::TextRatesInForce(s);
  s.TextCorrectionRates[3] = 120;  // the system font's width
  c->TextSettingsApplied(rates);
  EXPECT_EQ(width(), before);
  s.TextFontKind = 1;
  rates = kv::TextRatesInForce(s);
  s.TextCorrectionRates[3] = 130;
  c->TextSettingsApplied(rates);
  EXPECT_GT(width(), before);
  EXPECT_TRUE(guard.sink.messages.empty());
}

}  // namespace
