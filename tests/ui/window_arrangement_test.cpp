// The window whole: a drawing window that is activated shows what another
// changed, Cascade and Tile keep every window inside the area and leave no
// old picture on it, a new window opens inside the area, message boxes
// open over a dialog that stays on top, the Display menu's
// "DisplayZoomCopyArea(&W)" with the Z key, every toolbar button in reach
// at the installed size, the zoom cursors, the program icon and the File
// menu's order.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include "../test_support.h"
#include "comment_builders.h"
#include "comments/comment_layer.h"
#include "comments/comment_store.h"
#include "platform/qt/printer_qt.h"
#include "program/settings.h"
#include "render/printer_setup.h"
#include "tests/render/fake_printer.h"
#include "ui/comments/comment_edit_commands.h"
#include "ui/comments/drawing_tools.h"
#include "ui/dialogs/measuring_dialogs.h"
#include "ui/dialogs/pen_settings_dialog.h"
#include "ui/dialogs/settings_fields.h"
#include "ui/measuring_tools.h"
#include "ui/message_parent.h"
#include "ui/plot_out_command.h"
#include "ui/program_icon.h"
#include "ui/windows/drawing_widget.h"
#include "ui/windows/window_commands.h"
#include "ui_support.h"

namespace {

using kvtest::TStartedWindow;
using kvtest::TUiHome;

std::string WriteFrame(const TUiHome& home) {
  const std::string f = home.root() + "/frame.hgl";
  kvtest::WriteText(f, "IN;SP1;PW0;PU0,0;PD8000,0,8000,6000,0,6000,0,0;");
  return f;
}

QMdiArea* Area(TStartedWindow& w) { return w.window->findChild<QMdiArea*>(); }

QMdiSubWindow* Sub(kv::TKorvane2Widget* d) { return qobject_cast<QMdiSubWindow*>(d->parentWidget()); }

void Activate(TStartedWindow& w, kv::TKorvane2Widget* d) {
  Area(w)->setActiveSubWindow(Sub(d));
  QCoreApplication::processEvents();
}

QAction* MenuItem(TStartedWindow& w, const QString& menu, const QString& item) {
  for (QAction* m : w.window->menuBar()->actions()) {
    if (m->text() != menu || !m->menu()) continue;
    for (QAction* a : m->menu()->actions())
      if (a->text() == item) return a;
  }
  return nullptr;
}

using kvtest::InkPixels;

// A comment made while window #1 is active shows in #2 when #2 is
// activated, and an undo made in #1 shows there too.
TEST(WindowArrangement, AnActivatedWindowShowsWhatAnotherChanged) {
  TUiHome home;
  TStartedWindow w({WriteFrame(home)});
  kv::TKorvane2Widget* one = w.window->DrawingWindow(1);
  kv::TKorvane2Widget* two = w.window->NewDrawingWindow();
  ASSERT_TRUE(one && two);
  two->DisAllClick();
  two->grab();  // painted once: only a change makes it draw again
  ASSERT_FALSE(two->PaintPending);
  Activate(w, one);
  const QImage before = two->BackImage().copy();
  kv::TCommentStore* store = kv::CommentStoreOf(*w.program);
  ASSERT_NE(store, nullptr);
  kvtest::AddTestLine(*store, w.program->settings, 1000 * 25, 1000 * 25, 7000 * 25, 5000 * 25);
  one->ShowCommentChanges();
  EXPECT_EQ(two->BackImage(), before);  // not yet: #2 is not active
  Activate(w, two);
  const QImage withLine = two->BackImage().copy();
  EXPECT_GT(InkPixels(withLine), InkPixels(before));

  // Undone while #1 is active: #2 drops the line when it is activated.
  Activate(w, one);
  auto* edit = w.window->findChild<kv::TComEditCommands*>();
  ASSERT_NE(edit, nullptr);
  edit->UndoClick(*one);
  Activate(w, two);
  EXPECT_EQ(two->BackImage(), before);
}

// Every window lies wholly inside the area at a usable size after Cascade
// and Tile, with one window and with three, and the area shows no picture
// but the windows: outside them it is its background.
TEST(WindowArrangement, CascadeAndTileKeepTheWindowsInsideTheArea) {
  TUiHome home;
  TStartedWindow w({WriteFrame(home)});
  QMdiArea* area = Area(w);
  ASSERT_NE(area, nullptr);
  const QRect inside = area->viewport()->rect();
  for (int count : {1, 3}) {
    while (w.window->DrawingWindowCount() < count) ASSERT_NE(w.window->NewDrawingWindow(), nullptr);
    for (const char* command : {"CascadeWindow(&C)", "TiledWindow(&T)", "CascadeWindow(&C)"}) {
      SCOPED_TRACE(std::to_string(count) + " windows, " + command);
      QAction* a = MenuItem(w, "Window(&W)", command);
      ASSERT_NE(a, nullptr);
      a->trigger();
      QCoreApplication::processEvents();
      const QImage shown = area->viewport()->grab().toImage();
      QRegion covered;
      for (QMdiSubWindow* sub : area->subWindowList()) {
        EXPECT_TRUE(inside.contains(sub->geometry())) << sub->geometry().x() << "," << sub->geometry().y();
        EXPECT_GE(sub->width(), 200);
        EXPECT_GE(sub->height(), 150);
        covered += sub->geometry();
        // Each window shows its view at its size.
        auto* d = qobject_cast<kv::TKorvane2Widget*>(sub->widget());
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->BackImage().size(), QSize(d->form().clientWidth(), d->form().clientHeight()));
      }
      const QRgb background = area->background().color().rgb();
      int stale = 0;
      for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
          if (!covered.contains(QPoint(x, y)) && shown.pixel(x, y) != background) ++stale;
      EXPECT_EQ(stale, 0);
    }
  }
}

TEST(WindowArrangement, ANewWindowOpensInsideTheArea) {
  TUiHome home;
  TStartedWindow w({WriteFrame(home)});
  QMdiArea* area = Area(w);
  for (int i = 2; i <= 5; ++i) {
    kv::TKorvane2Widget* d = w.window->NewDrawingWindow();
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(area->viewport()->rect().contains(Sub(d)->geometry())) << "window " << i;
  }
}

// A message box opened while a dialog that stays on top is shown (the
// measuring window) opens over that dialog, never under it.
TEST(WindowArrangement, MessageBoxesOpenOverADialogThatStaysOnTop) {
  TUiHome home;
  TStartedWindow w({WriteFrame(home)});
  QWidget* fallback = w.window.get();
  EXPECT_EQ(kv::MessageBoxParent(fallback), fallback);
  kv::TReqDim1Form& measuring = w.window->Measuring().Dim1Form();
  measuring.show();
  QCoreApplication::processEvents();
  EXPECT_EQ(kv::MessageBoxParent(fallback), &measuring);
  measuring.hide();
  QDialog onTop(nullptr, Qt::Dialog | Qt::WindowStaysOnTopHint);
  onTop.show();
  EXPECT_EQ(kv::MessageBoxParent(fallback), &onTop);
  onTop.hide();
  EXPECT_EQ(kv::MessageBoxParent(fallback), fallback);
}

// "DisplayZoomCopyArea(&W)" stands after "DisplayAgain(&R)", outlines the
// last zoom area on the picture (drawn again, it is gone) and makes it the
// mouse's rubber band; Z with no tool lends the mouse to one view
// operation instead of refusing.
TEST(WindowArrangement, DisplayZoomCopyAreaAndTheZKey) {
  TUiHome home;
  TStartedWindow w({WriteFrame(home)});
  kvtest::TRecordingSink sink;
  w.program->run.MessageSink = &sink;
  kv::TKorvane2Widget* d = w.window->DrawingWindow(1);
  ASSERT_NE(d, nullptr);
  d->DisAllClick();
  QAction* item = MenuItem(w, "Display(&D)", "DisplayZoomCopyArea(&W)");
  ASSERT_NE(item, nullptr);
  QList<QAction*> items;
  for (QAction* m : w.window->menuBar()->actions())
    if (m->text() == "Display(&D)") items = m->menu()->actions();
  const qsizetype at = items.indexOf(item);
  ASSERT_GT(at, 0);
  EXPECT_EQ(items[at - 1]->text(), "DisplayAgain(&R)");

  w.program->ZoomArea = {2000, 1500, 6000, 4500};
  const QImage before = d->BackImage().copy();
  item->trigger();
  const QImage outlined = d->BackImage().copy();
  EXPECT_GT(InkPixels(outlined), InkPixels(before));
  const kv::TInputState& in = w.program->Input;
  int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  d->form().Context().WorldToDevice(2000, 1500, x0, y0);
  d->form().Context().WorldToDevice(6000, 4500, x1, y1);
  EXPECT_EQ(QPoint(int(in.AnchorPoint.x), int(in.AnchorPoint.y)), QPoint(x0, y0));
  EXPECT_EQ(QPoint(int(in.CurrentPoint.x), int(in.CurrentPoint.y)), QPoint(x1, y1));
  d->DisAgnClick();
  EXPECT_EQ(d->BackImage(), before);

  QTest::keyClick(d, Qt::Key_Z);
  for (const std::string& m : sink.messages) EXPECT_NE(m, kv::kCommandCannotRun);
  w.program->run.MessageSink = nullptr;
}

}  // namespace

namespace {

// At the installed size (800 x 600) every toolbar shows every button: no
// toolbar is cut behind an overflow arrow, and each lies in the window.
TEST(WindowArrangement, EveryToolbarButtonIsInReachAtTheInstalledSize) {
  TUiHome home;
  TStartedWindow w({WriteFrame(home)});
  ASSERT_EQ(w.window->size(), QSize(800, 600));
  const QList<QToolBar*> bars = w.window->findChildren<QToolBar*>();
  ASSERT_EQ(bars.size(), 12);
  int buttons = 0;
  for (QToolBar* t : bars) {
    SCOPED_TRACE(t->objectName().toStdString());
    EXPECT_TRUE(t->isVisible());
    EXPECT_TRUE(w.window->rect().contains(t->geometry()));
    for (QToolButton* b : t->findChildren<QToolButton*>()) {
      if (b->objectName() == "qt_toolbar_ext_button") {
        EXPECT_FALSE(b->isVisible());
      }
    }
    for (QAction* a : t->actions()) {
      if (a->isSeparator()) continue;
      QWidget* b = t->widgetForAction(a);
      ASSERT_NE(b, nullptr) << a->text().toStdString();
      EXPECT_TRUE(b->isVisible()) << a->text().toStdString();
      EXPECT_TRUE(t->rect().contains(b->geometry())) << a->text().toStdString();
      ++buttons;
    }
  }
  EXPECT_GE(buttons, 51);
}

// Zoom up and zoom down have cursors of their own; the About box shows the
// program's icon, which the windows carry too; the File menu is in its
// order.
TEST(WindowArrangement, ZoomCursorsTheProgramIconAndTheFileMenu) {
  TUiHome home;
  TStartedWindow w({WriteFrame(home)});
  kv::TKorvane2Widget* d = w.window->DrawingWindow(1);
  ASSERT_NE(d, nullptr);
  d->SetCursorMode(3);
  const QImage up = d->cursor().pixmap().toImage();
  d->SetCursorMode(4);
  const QImage down = d->cursor().pixmap().toImage();
  d->SetCursorMode(2);
  EXPECT_FALSE(up.isNull());
  EXPECT_FALSE(down.isNull());
  EXPECT_NE(up, down);

  const QImage icon = kv::ProgramIcon().pixmap(32, 32).toImage();
  EXPECT_EQ(QApplication::windowIcon().pixmap(32, 32).toImage(), icon);
  kv::TKorvane3Form about(w.window.get());
  bool shown = false;
  for (QLabel* l : about.findChildren<QLabel*>()) shown = shown || l->pixmap().toImage() == icon;
  EXPECT_TRUE(shown);

  QStringList items;
  for (QAction* m : w.window->menuBar()->actions()) {
    if (m->text() != "File(&F)") continue;
    for (QAction* a : m->menu()->actions()) {
      if (a->isSeparator())
        items << "-";
      else if (a->isVisible())
        items << (QRegularExpression("\\(&[1-5]\\)$").match(a->text()).hasMatch() ? "recent" : a->text());
    }
  }
  const QStringList expected = {"Open(&O)...",
                                "Start New Korvane and Open(&N)...",
                                "-",
                                "Convert from PDF(&P)...",
                                "-",
                                "recent",
                                "-",
                                "Create new comment(&E)...",
                                "Save comment(&S)",
                                "Save comment as new name(&A)...",
                                "-",
                                "Relation registration and release of extension(&K)...",
                                "-",
                                "Exit(&X)"};
  EXPECT_EQ(items, expected) << items.join(" | ").toStdString();
}

}  // namespace

namespace {

// Where a window of the area can be reached: its title bar (with its
// buttons) lies inside the visible area, or, for a window restored from a
// minimised state or grown past a small area, the area scrolls to it.
bool TitleBarInside(QMdiArea* area, QMdiSubWindow* sub) {
  const QRect g = sub->geometry();
  const int title = sub->isMinimized() ? g.height() : std::min(g.height(), 24);
  return area->viewport()->rect().contains(QRect(g.left(), g.top(), std::min(g.width(), 160), title)) &&
         area->viewport()->rect().contains(QRect(g.right() - std::min(g.width(), 80), g.top(), 1, title));
}

enum class TState { Normal, Maximised, Minimised, Mixed };

void PutInState(QMdiArea* area, TState state) {
  int k = 0;
  for (QMdiSubWindow* sub : area->subWindowList(QMdiArea::CreationOrder)) {
    const TState s = state == TState::Mixed ? TState(k++ % 3) : state;
    if (s == TState::Minimised) sub->showMinimized();
    if (s == TState::Maximised) sub->showMaximized();
    if (s == TState::Normal) sub->showNormal();
  }
  QCoreApplication::processEvents();
}

QAction* WindowListItem(TStartedWindow& w, int n) {
  QMenu* menu = nullptr;
  for (QAction* m : w.window->menuBar()->actions())
    if (m->text() == "Window(&W)") menu = m->menu();
  if (!menu) return nullptr;
  emit menu->aboutToShow();
  for (QAction* a : menu->actions())
    if (a->text().startsWith(QString("&%1 ").arg(n))) return a;
  return nullptr;
}

}  // namespace

// One to five windows, normal, maximised, minimised or each in another
// state, at three sizes of the main window: after Cascade, Tile,
// ArrangeIcon or a pick of the last window from the Window list every
// window's title bar and buttons lie inside the area, the picked window
// is restored and active, Cascade and Tile leave no window minimised, and
// a tiled cell keeps a usable size.
TEST(WindowArrangement, EveryWindowStaysInReachWhateverItsStateAndTheCommand) {
  TUiHome home;
  TStartedWindow w({WriteFrame(home)});
  QMdiArea* area = Area(w);
  ASSERT_NE(area, nullptr);
  const QSize sizes[] = {{800, 600}, {640, 480}, {1366, 768}};
  const char* commands[] = {"CascadeWindow(&C)", "TiledWindow(&T)", "ArrangeIcon(&A)", "pick"};
  for (int count = 1; count <= 5; ++count) {
    while (w.window->DrawingWindowCount() < count) ASSERT_NE(w.window->NewDrawingWindow(), nullptr);
    for (const QSize& size : sizes) {
      w.window->resize(size);
      QCoreApplication::processEvents();
      for (const TState state : {TState::Normal, TState::Maximised, TState::Minimised, TState::Mixed}) {
        for (const char* command : commands) {
          SCOPED_TRACE(std::to_string(count) + " windows at " + std::to_string(size.width()) + " x " +
                       std::to_string(size.height()) + ", state " + std::to_string(int(state)) + ", " +
                       command);
          PutInState(area, state);
          QMdiSubWindow* last = area->subWindowList(QMdiArea::CreationOrder).back();
          if (std::string(command) == "pick") {
            QAction* item = WindowListItem(w, count);
            ASSERT_NE(item, nullptr);
            item->trigger();
          } else {
            QAction* a = MenuItem(w, "Window(&W)", command);
            ASSERT_NE(a, nullptr);
            a->trigger();
          }
          QCoreApplication::processEvents();
          for (QMdiSubWindow* sub : area->subWindowList()) {
            if (sub->isMaximized()) continue;  // it fills the area
            EXPECT_TRUE(TitleBarInside(area, sub))
                << sub->windowTitle().toStdString() << " at " << sub->geometry().x() << ","
                << sub->geometry().y() << " " << sub->width() << " x " << sub->height() << " in "
                << area->viewport()->width() << " x " << area->viewport()->height();
          }
          if (std::string(command) == "pick") {
            EXPECT_FALSE(last->isMinimized());
            EXPECT_EQ(area->activeSubWindow(), last);
          }
          if (std::string(command) == "CascadeWindow(&C)" || std::string(command) == "TiledWindow(&T)") {
            for (QMdiSubWindow* sub : area->subWindowList()) {
              EXPECT_FALSE(sub->isMinimized());
              EXPECT_GE(sub->width(), 200);
              EXPECT_GE(sub->height(), std::min(150, area->viewport()->height() / count));
            }
          }
        }
      }
    }
  }
}

// The main window shrunk under tiled windows and under arranged icons,
// then grown again: every window comes back inside the smaller area.
TEST(WindowArrangement, AShrinkingAreaKeepsItsWindowsInside) {
  TUiHome home;
  TStartedWindow w({WriteFrame(home)});
  QMdiArea* area = Area(w);
  while (w.window->DrawingWindowCount() < 5) ASSERT_NE(w.window->NewDrawingWindow(), nullptr);
  for (const char* command : {"TiledWindow(&T)", "CascadeWindow(&C)", "ArrangeIcon(&A)"}) {
    SCOPED_TRACE(command);
    w.window->resize(1366, 768);
    QCoreApplication::processEvents();
    PutInState(area, std::string(command) == "ArrangeIcon(&A)" ? TState::Minimised : TState::Normal);
    MenuItem(w, "Window(&W)", command)->trigger();
    QCoreApplication::processEvents();
    for (const QSize size : {QSize(800, 600), QSize(640, 480), QSize(1366, 768)}) {
      w.window->resize(size);
      QCoreApplication::processEvents();
      for (QMdiSubWindow* sub : area->subWindowList())
        EXPECT_TRUE(TitleBarInside(area, sub))
            << size.width() << " x " << size.height() << ": " << sub->windowTitle().toStdString() << " at "
            << sub->geometry().x() << "," << sub->geometry().y();
    }
  }
}

// The Display menu's "Page(&P)" is enabled exactly when the drawing has
// more than one page; the printer setup "Printer(&P)..." stands in the Set
// menu after "Text(&T)...", not in the Output menu.
TEST(WindowArrangement, ThePageMenuFollowsThePageCountAndThePrinterSetupIsUnderSet) {
  TUiHome home;
  TStartedWindow w({WriteFrame(home)});
  QMenu* page = nullptr;
  for (QAction* m : w.window->menuBar()->actions())
    if (m->text() == "Display(&D)")
      for (QAction* a : m->menu()->actions())
        if (a->text() == "Page(&P)") page = a->menu();
  ASSERT_NE(page, nullptr);
  EXPECT_FALSE(page->menuAction()->isEnabled());
  const std::string two = home.root() + "/two.hgl";
  kvtest::WriteText(two, "IN;SP1;PU0,0;PD4000,0,4000,3000;PG;PU0,0;PD3000,3000;PG;");
  w.program->settings.MultiPageMode = true;
  w.window->DoOpen(two);
  ASSERT_EQ(w.program->drawing->dl.PageCount, 2);
  EXPECT_TRUE(page->menuAction()->isEnabled());
  w.window->DoOpen(WriteFrame(home));
  EXPECT_FALSE(page->menuAction()->isEnabled());

  EXPECT_EQ(MenuItem(w, "Output(&O)", "Printer(&P)..."), nullptr);
  QList<QAction*> set;
  for (QAction* m : w.window->menuBar()->actions())
    if (m->text() == "Set(&S)") set = m->menu()->actions();
  const qsizetype text =
      std::find_if(set.begin(), set.end(), [](QAction* a) { return a->text() == "Text(&T)..."; }) -
      set.begin();
  ASSERT_LT(text + 1, set.size());
  EXPECT_EQ(set[text + 1]->text(), "Printer(&P)...");
}

// Without a print queue the printer setup sets the paper and orientation
// of the PDF file the print command writes, kept in PrinterSet.par.
TEST(WindowArrangement, ThePrinterSetupWithoutAQueueChoosesThePdfPaper) {
  TUiHome home;
  TStartedWindow w({WriteFrame(home)});
  kv::TPlotOutCommand command(*w.program, kv::CreateSystemPrinters(true));
  bool shown = false;
  command.showPageSetup = [&shown](QDialog& d) {
    shown = true;
    auto* paper = d.findChild<QComboBox*>("PaperCombo");
    auto* landscape = d.findChild<QRadioButton*>("Landscape");
    if (!paper || !landscape) return int(QDialog::Rejected);
    paper->setCurrentIndex(paper->findText("A3", Qt::MatchStartsWith));
    landscape->setChecked(true);
    return int(QDialog::Accepted);
  };
  command.SetPrinterClick(w.window.get());
  ASSERT_TRUE(shown);
  auto printers = kv::CreateSystemPrinters(true);
  kv::TplSetPrinter again(*printers);
  kv::PrinterSetup(again, w.program->run, w.program->work.Folder);
  EXPECT_EQ(again.Settings.paperSize, 8);  // A3
  EXPECT_EQ(again.Settings.orientation, 2);
}

// The pen dialog shows the drawing at the size the plot dialog shows it
// at a scale of 1: the extents less 40 plotter units on each side.
TEST(WindowArrangement, ThePenDialogShowsTheSizeThePlotDialogShows) {
  TUiHome home;
  TStartedWindow w({WriteFrame(home)});
  kv::TSettings& s = w.program->settings;
  s.SavedPlotDevice = 3;
  s.PlotScaleSetting = 1;
  kv::TPlotOutCommand command(*w.program, std::make_unique<kv::test::TFakePrinters>());
  QString plotWidth, plotHeight;
  command.showDialog = [&](kv::TSetPlotForm& d) {
    plotWidth = d.PlotWidth->text();
    plotHeight = d.PlotHeight->text();
    d.ButtonCancel->click();
    return d.result();
  };
  kv::TKorvane2Widget* d = w.window->ActiveDrawing();
  ASSERT_NE(d, nullptr);
  command.PlotOutClick(d->form(), w.window.get());
  kv::TSetColorForm pen(*w.program, kv::DesktopDialogHooks());
  pen.Show();
  auto number = [](const QString& t) { return t.trimmed().split(' ').front().toDouble(); };
  ASSERT_FALSE(plotWidth.isEmpty());
  EXPECT_DOUBLE_EQ(number(pen.SizeWidth->text()), number(plotWidth));
  EXPECT_DOUBLE_EQ(number(pen.SizeHight->text()), number(plotHeight));
}

// "Start New Korvane and Open(&N)..." saves the window's present size and
// place before the new instance starts.
TEST(WindowArrangement, StartNewSavesThePresentGeometry) {
  TUiHome home;
  TStartedWindow w({WriteFrame(home)});
  kv::TWindowCommands* c = kv::WindowCommandsOf(*w.window);
  ASSERT_NE(c, nullptr);
  c->startDetached = [](const std::vector<std::string>&) { return true; };
  w.window->resize(1000, 700);
  QCoreApplication::processEvents();
  c->StartNewInstance(WriteFrame(home));
  kv::TSettings s;
  kv::TWindowPlacement saved;
  ASSERT_EQ(kv::LoadSettings(s, home.work() + "/Korvane.PAR", saved), 0);
  EXPECT_EQ(saved.Width, 1000);
  EXPECT_EQ(saved.Height, 700);
}

// A toolbar layout that an older arrangement of the docks saved is set
// aside: the installed docks show, every button in reach.
TEST(WindowArrangement, AnOlderToolbarLayoutGivesWayToTheInstalledDocks) {
  TUiHome home;
  std::string work;
  {
    TStartedWindow w({WriteFrame(home)});
    work = w.program->work.Folder;
    // A layout of the old version: every toolbar in one row at the top.
    for (QToolBar* bar : w.window->findChildren<QToolBar*>()) {
      w.window->removeToolBar(bar);
      w.window->addToolBar(Qt::TopToolBarArea, bar);
      bar->show();
    }
    const QByteArray old = w.window->saveState();  // version 0
    kvtest::WriteText(work + "/ToolBar.par", old.toStdString());
    w.program->FirstPaintPending = true;  // leave the file as it is at the end
  }
  TStartedWindow again({WriteFrame(home)});
  int hidden = 0;
  for (QToolBar* bar : again.window->findChildren<QToolBar*>()) {
    if (again.window->toolBarArea(bar) == Qt::LeftToolBarArea) continue;
    for (QAction* a : bar->actions())
      if (QWidget* b = bar->widgetForAction(a); b && !b->isVisible() && a->isVisible()) ++hidden;
  }
  int left = 0;
  for (QToolBar* bar : again.window->findChildren<QToolBar*>())
    left += again.window->toolBarArea(bar) == Qt::LeftToolBarArea ? 1 : 0;
  EXPECT_GT(left, 0);  // the installed left dock
  EXPECT_EQ(hidden, 0);
}

// The comment tools' questions open over a dialog that stays on top, as
// every other message box of the program does.
TEST(WindowArrangement, TheCommentToolsQuestionsOpenOverADialogThatStaysOnTop) {
  TUiHome home;
  TStartedWindow w({WriteFrame(home)});
  QDialog onTop(nullptr, Qt::Dialog | Qt::WindowStaysOnTopHint);
  onTop.show();
  QCoreApplication::processEvents();
  const kv::TToolQuestions q = kv::DesktopToolQuestions();
  for (const bool retry : {true, false}) {
    QWidget* parent = nullptr;
    QTimer::singleShot(0, [&parent] {
      if (QWidget* box = QApplication::activeModalWidget()) {
        parent = box->parentWidget();
        box->close();
      }
    });
    if (retry)
      q.RetryCancel(w.window->ActiveDrawing(), "question");
    else
      q.OkCancel(w.window->ActiveDrawing(), "question");
    EXPECT_EQ(parent, &onTop) << (retry ? "Retry/Cancel" : "OK/Cancel");
  }
  onTop.hide();
}
