// The window whole: a drawing window that is activated shows what another
// changed, Cascade and Tile keep every window inside the area and leave no
// old picture on it, a new window opens inside the area, message boxes
// open over a dialog that stays on top, the Display menu's
// "DisplayZoomCopyArea(&W)" with the Z key, every toolbar button in reach
// at the installed size, the zoom cursors, the program icon and the File
// menu's order.
#include <gtest/gtest.h>

#include <QAction>
#include <QDialog>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include "../test_support.h"
#include "comment_builders.h"
#include "comments/comment_layer.h"
#include "comments/comment_store.h"
#include "ui/comments/comment_edit_commands.h"
#include "ui/comments/drawing_tools.h"
#include "ui/dialogs/measuring_dialogs.h"
#include "ui/measuring_tools.h"
#include "ui/message_parent.h"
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
