// The main window on the offscreen platform: start-up and shut-down with a
// new work folder, the five drawing-window slots, the recent-file list,
// opening a drawing and the view commands of its window, pages.
#include <gtest/gtest.h>

#include <QImage>
#include <QMdiSubWindow>
#include <algorithm>
#include <functional>
#include <sstream>

#include "comments/comment_layer.h"
#include "comments/comment_store.h"
#include "model/record_dump.h"
#include "program/open_dispatcher.h"
#include "render/output_device.h"
#include "ui/windows/drawing_widget.h"
#include "ui_support.h"

namespace {

using kvtest::TStartedWindow;
using kvtest::TUiHome;

const std::string kPlan = kvtest::Fixture("data/samples/plan.hgl");

// Interactive reports of a started window go into a recording sink.
struct TSinkGuard {
  kvtest::TRecordingSink sink;
  explicit TSinkGuard(kv::TProgramContext& program) { program.run.MessageSink = &sink; }
};

void CloseDrawingWindow(kv::TKorvane2Widget* w) {
  auto* sub = qobject_cast<QMdiSubWindow*>(w->parentWidget());
  ASSERT_NE(sub, nullptr);
  sub->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

using kvtest::InkPixels;

TEST(MainWindow, NewWorkFolderIsSeededAndClosingWritesTheSettings) {
  TUiHome home;
  TStartedWindow w;
  ASSERT_FALSE(w.program->StartFailed);
  EXPECT_TRUE(std::filesystem::exists(home.work() + "/Korvane.PAR"));
  EXPECT_TRUE(std::filesystem::is_directory(home.work() + "/Temp"));
  EXPECT_TRUE(std::filesystem::exists(home.work() + "/PenTable1.par"));
  // An empty start has one empty drawing window.
  EXPECT_EQ(w.window->DrawingWindowCount(), 1);

  std::filesystem::remove(home.work() + "/Korvane.PAR");
  w.window->DoOpen(kPlan);
  w.window->showMaximized();
  w.window->close();
  const std::string text = kvtest::ReadText(home.work() + "/Korvane.PAR");
  EXPECT_EQ(text.rfind("Version 10.06", 0), 0u);
  EXPECT_NE(text.find(kPlan), std::string::npos);  // the recent list
  EXPECT_TRUE(std::filesystem::exists(home.work() + "/ToolBar.par"));
}

TEST(MainWindow, FiveDrawingWindowsAndSlotReuse) {
  TUiHome home;
  TStartedWindow w;
  TSinkGuard guard(*w.program);
  kv::TKorvaneMForm& m = *w.window;
  ASSERT_EQ(m.DrawingWindowCount(), 1);
  for (int i = 2; i <= 5; ++i) {
    kv::TKorvane2Widget* d = m.NewDrawingWindow();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->WindowNumber(), i);
    EXPECT_EQ(w.program->CurrentWindow, i);
  }
  EXPECT_EQ(m.NewDrawingWindow(), nullptr);
  ASSERT_EQ(guard.sink.messages.size(), 1u);
  EXPECT_EQ(guard.sink.messages[0], "No More Open");
  EXPECT_EQ(m.DrawingWindowCount(), 5);

  CloseDrawingWindow(m.DrawingWindow(3));
  EXPECT_EQ(m.DrawingWindowCount(), 4);
  EXPECT_EQ(m.DrawingWindow(3), nullptr);
  kv::TKorvane2Widget* again = m.NewDrawingWindow();
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->WindowNumber(), 3);
  EXPECT_EQ(again->parentWidget()->windowTitle(), " #3");
}

TEST(MainWindow, RecentList) {
  TUiHome home;
  const std::string a = home.root() + "/a.hgl", b = home.root() + "/b.hgl";
  kvtest::WriteText(a, "IN;SP1;PA0,0;PD100,100;");
  kvtest::WriteText(b, "IN;SP1;PA0,0;PD100,0;");
  TStartedWindow w;
  auto& recent = w.program->settings.RecentFiles;
  w.window->DoOpen(a);
  w.window->DoOpen(a);  // the same file again: unchanged
  EXPECT_EQ(recent[0], a);
  EXPECT_NE(recent[1], a);
  w.window->DoOpen(b);
  w.window->DoOpen(a);
  EXPECT_EQ(recent[0], a);
  EXPECT_EQ(recent[1], b);
  EXPECT_EQ(recent[2], a);
  EXPECT_TRUE(w.window->RecentAction(1)->text().startsWith(QString::fromStdString(a)));
  EXPECT_TRUE(w.window->RecentAction(2)->text().endsWith("(&2)"));
}

// An open the lists refuse leaves the drawing shown, and the title and the
// file name go back to it; the refusal is said, and the recent list keeps
// the name as every open does.
TEST(MainWindow, ARefusedOpenLeavesTheTitleOnTheDrawingShown) {
  TUiHome home;
  const std::string a = home.root() + "/a.hgl", refused = home.root() + "/b.plt";
  kvtest::WriteText(a, "IN;SP1;PA0,0;PD100,100;");
  kvtest::WriteText(refused, "IN;SP1;PA0,0;PD100,0;");
  TStartedWindow w;
  kvtest::TRecordingSink sink;
  w.program->run.MessageSink = &sink;
  w.window->DoOpen(a);
  const QString title = w.window->windowTitle();
  EXPECT_EQ(title, QString::fromStdString("Korvane - [" + a + "]"));
  const auto dump = [&w] {
    std::ostringstream out;
    kv::DumpRecords(*w.program->drawing, out);
    return out.str();
  };
  const std::string records = dump();
  w.window->DoOpen(refused);
  ASSERT_EQ(sink.messages.size(), 1u);
  EXPECT_NE(sink.messages[0].find("non-registered file type"), std::string::npos) << sink.messages[0];
  EXPECT_EQ(w.window->windowTitle(), title);
  EXPECT_EQ(w.program->CurrentFileName, a);
  EXPECT_EQ(dump(), records);
  EXPECT_EQ(w.program->settings.RecentFiles[0], refused);
}

// A file name with a line break is opened but not kept in the recent list,
// whose entries are lines of the settings file.
TEST(MainWindow, ANameWithALineBreakIsNotKeptInTheRecentList) {
  TUiHome home;
  const std::string a = home.root() + "/a.hgl", odd = home.root() + "/two\nlines.hgl";
  kvtest::WriteText(a, "IN;SP1;PA0,0;PD100,100;");
  kvtest::WriteText(odd, "IN;SP1;PA0,0;PD100,0;");
  TStartedWindow w;
  auto& recent = w.program->settings.RecentFiles;
  w.window->DoOpen(a);
  w.window->DoOpen(odd);
  EXPECT_EQ(w.program->CurrentFileName, odd);
  EXPECT_EQ(recent[0], a);
  for (const std::string& r : recent) EXPECT_TRUE(kv::IsSettingsText(r)) << r;
}

// The open dialog offers exactly the patterns of the extension lists, so
// that every file it offers is taken by the open dispatcher.
TEST(MainWindow, TheOpenDialogOffersWhatOpens) {
  kv::TSettings s;
  s.ExtensionLists[0] = "hgl;plt";
  s.ExtensionLists[1] = "tif;png";
  kv::BuildOpenDialogFilters(s);
  const std::string filters = kv::OpenDialogNameFilters(s.OpenFilterStar);
  EXPECT_EQ(filters.substr(0, filters.find(";;")), "HPGL(*.hgl *.plt)");
  EXPECT_NE(filters.find(";;Image(*.tif *.png);;"), std::string::npos) << filters;
  EXPECT_NE(filters.find(";;COMMENT(*.cmt);;All Files(*)"), std::string::npos) << filters;
  EXPECT_EQ(filters.find("DWG("), std::string::npos) << "an empty DWG list is not offered";
  // Every pattern of every kind but "All Files" names a registered type.
  std::size_t pos = 0;
  int patterns = 0;
  while ((pos = filters.find("*.", pos)) != std::string::npos) {
    const std::size_t end = filters.find_first_of(" )", pos);
    const std::string ext = filters.substr(pos + 2, end - pos - 2);
    EXPECT_NE(kv::FileTypeOfExtension(s, "/d/x." + ext), kv::ftNotRegistered) << ext;
    ++patterns;
    pos = end;
  }
  EXPECT_GE(patterns, 10);
  // The default lists offer no "*.plt", which would be refused as
  // "non-registered".
  kv::TSettings d;
  kv::BuildOpenDialogFilters(d);
  EXPECT_EQ(kv::OpenDialogNameFilters(d.OpenFilterStar).find("*.plt"), std::string::npos);
}

TEST(MainWindow, CommandLineFileIsOpenedAndFitted) {
  TUiHome home;
  TStartedWindow w({kPlan});
  kv::TKorvane2Widget* d = w.window->DrawingWindow(1);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(w.program->CurrentFileName, kPlan);
  EXPECT_EQ(w.program->settings.RecentFiles[0], kPlan);
  const kv::TExtents& e = w.program->drawing->dl.DrawingExtents;
  const kv::TViewRect v = d->CurrentView();
  // Display all keeps the lower-left corner and grows to the window.
  EXPECT_EQ(v.x0, e.xmin);
  EXPECT_EQ(v.y0, e.ymin);
  EXPECT_GE(v.x1, e.xmax);
  EXPECT_GE(v.y1, e.ymax);
  EXPECT_GT(InkPixels(d->BackImage()), 500);
  EXPECT_TRUE(w.window->windowTitle().contains("plan.hgl"));
}

TEST(DrawingWindow, ViewCommandsHistoryWheelAndMirror) {
  TUiHome home;
  TStartedWindow w({kPlan});
  TSinkGuard guard(*w.program);
  kv::TKorvane2Widget* d = w.window->DrawingWindow(1);
  ASSERT_NE(d, nullptr);
  d->DisAllClick();
  const kv::TViewRect all = d->CurrentView();

  d->ZomUpClick();
  const kv::TViewRect up = d->CurrentView();
  EXPECT_NEAR(double(up.x1) - up.x0, (double(all.x1) - all.x0) / 2, 2);
  EXPECT_TRUE(d->history.CanUndo());
  d->DisplayUndoClick();
  // The entry is fitted again: the fit keeps the lower-left corner, and its
  // rounding may widen the upper-right one by a unit.
  const kv::TViewRect back = d->CurrentView();
  EXPECT_EQ(back.x0, all.x0);
  EXPECT_EQ(back.y0, all.y0);
  EXPECT_NEAR(back.x1, all.x1, 1);
  EXPECT_NEAR(back.y1, all.y1, 1);
  EXPECT_TRUE(d->history.CanRedo());
  d->DisplayRedoClick();
  EXPECT_EQ(d->CurrentView(), up);
  d->DisplayRedoClick();  // at the end
  ASSERT_EQ(guard.sink.messages.size(), 1u);
  EXPECT_EQ(guard.sink.messages[0], "Can not execute Display Undo/Redo !");

  d->SftRgtClick();
  EXPECT_NEAR(d->CurrentView().x0, up.x0 + (up.x1 - up.x0) / 2.0, 1);

  // One wheel notch towards the screen at the window's centre zooms in
  // about it; the view is a quarter smaller on each side.
  d->DisAllClick();
  const kv::TViewRect before = d->CurrentView();
  const QPoint centre(d->form().clientWidth() / 2, d->form().clientHeight() / 2);
  d->WheelNotch(+1, centre);
  const kv::TViewRect in = d->CurrentView();
  EXPECT_NEAR(double(in.x1) - in.x0, (double(before.x1) - before.x0) * 0.75, 3);
  EXPECT_EQ(w.program->ZoomArea, in);
  d->WheelNotch(-1, centre);
  EXPECT_GT(double(d->CurrentView().x1) - d->CurrentView().x0, double(in.x1) - in.x0);

  // Mirror: the flag flips, the histories are emptied before display all
  // (the same view as the plain one shown by display all).
  d->DisAllClick();
  const int inkPlain = InkPixels(d->BackImage());
  d->DisMirrClick();
  EXPECT_TRUE(d->form().ViewMirrored());
  EXPECT_EQ(d->history.count, 1);
  EXPECT_NEAR(InkPixels(d->BackImage()), inkPlain, inkPlain / 5);
  d->DisMirrClick();
  EXPECT_FALSE(d->form().ViewMirrored());

  // The middle-button double click shows everything.
  d->ZomUpClick();
  d->MiddleDoubleClick();
  EXPECT_EQ(d->CurrentView(), all);
}

TEST(MainWindow, ZoomButtonsStayPressedForAClickZoom) {
  TUiHome home;
  TStartedWindow w({kPlan});
  kv::TKorvaneMForm& m = *w.window;
  kv::TKorvane2Widget* d = m.DrawingWindow(1);
  ASSERT_NE(d, nullptr);
  const kv::TViewRect all = d->CurrentView();
  const double width = double(all.x1) - all.x0;

  // "Zoom at the click point": the first press only changes the cursor.
  w.program->settings.ZoomIconMode = 1;
  m.ZoomButtonClick(3);
  EXPECT_EQ(w.program->CursorMode, 3);
  EXPECT_TRUE(m.ZoomUpButton()->isChecked());
  EXPECT_EQ(d->CurrentView(), all);
  // A click zooms to half the view about the point; the mode stays.
  const QPoint centre(d->form().view.HalfWidth, d->form().view.HalfHeight);
  d->ZoomAtClick(centre);
  EXPECT_NEAR(double(d->CurrentView().x1) - d->CurrentView().x0, width / 2, 2);
  EXPECT_EQ(w.program->CursorMode, 3);
  // The second press returns to the arrow.
  m.ZoomButtonClick(3);
  EXPECT_EQ(w.program->CursorMode, 2);
  EXPECT_FALSE(m.ZoomUpButton()->isChecked());

  // "Zoom at the window centre": the press zooms at once.
  w.program->settings.ZoomIconMode = 0;
  d->DisAllClick();
  m.ZoomButtonClick(3);
  EXPECT_EQ(w.program->CursorMode, 2);
  EXPECT_FALSE(m.ZoomUpButton()->isChecked());
  EXPECT_NEAR(double(d->CurrentView().x1) - d->CurrentView().x0, width / 2, 2);
}

TEST(DrawingWindow, GridDotsAndOriginCross) {
  TUiHome home;
  TStartedWindow w({kPlan});
  kv::TKorvane2Widget* d = w.window->DrawingWindow(1);
  ASSERT_NE(d, nullptr);
  kv::TSettings& s = w.program->settings;
  const kv::TViewRect v = d->CurrentView();
  // About 20 x 15 fine dots, no rough pass, a blue origin cross.
  s.GridPitchX = s.GridPitchY = (double(v.x1) - v.x0) / 20;
  s.GridOriginX = (double(v.x0) + v.x1) / 2;
  s.GridOriginY = (double(v.y0) + v.y1) / 2;
  s.RoughGridMultiple = 1;
  s.FineGridColor = 0x00FF00;   // green
  s.RoughGridColor = 0xFF0000;  // blue
  d->DisAllClick();
  d->DisGrdClick();
  const QImage& img = d->BackImage();
  int green = 0, blue = 0;
  for (int y = 0; y < img.height(); ++y) {
    for (int x = 0; x < img.width(); ++x) {
      const QRgb p = img.pixel(x, y) & 0xFFFFFF;
      green += p == 0x00FF00 ? 1 : 0;
      blue += p == 0x0000FF ? 1 : 0;
    }
  }
  EXPECT_GE(green, 15 * 12);
  EXPECT_LE(green, 22 * 17);
  EXPECT_GE(blue, 15);  // two strokes of about 11 pixels
  // The cross sits at the window's centre.
  const QPoint c(d->form().view.HalfWidth, d->form().view.HalfHeight);
  EXPECT_EQ(img.pixel(c) & 0xFFFFFF, 0x0000FFu);
}

TEST(DrawingWindow, PagesOfAMultiPagePlot) {
  TUiHome home;
  const std::string f = home.root() + "/pages.hgl";
  kvtest::WriteText(f, "IN;SP1;PA0,0;PD1000,1000;PU;PG;PA0,0;PD4000,500;PU;PG;PA0,0;PD100,3000;PU;PG;");
  TStartedWindow w;
  w.program->settings.MultiPageMode = true;
  w.program->settings.MultiPageSetting = true;
  w.window->DoOpen(f);
  kv::TDisplayList& dl = w.program->drawing->dl;
  ASSERT_GE(dl.PageCount, 3);
  EXPECT_EQ(dl.CurrentPage, 1);
  const kv::TExtents first = dl.DrawingExtents;
  w.window->SelectPageOf(2);
  EXPECT_EQ(dl.CurrentPage, 2);
  EXPECT_NE(dl.DrawingExtents.xmax, first.xmax);
  // Multi-page mode shows the page's comment layer only; new comments go there.
  EXPECT_EQ(w.program->settings.CommentLayerShown, 1 << 1);
  EXPECT_EQ(w.program->settings.LineCommentLayerInForce, 2);
  kv::TKorvane2Widget* d = w.window->ActiveDrawing();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->CurrentView().x0, dl.DrawingExtents.xmin);
  w.window->SelectPageOf(99);  // no such page: nothing changes
  EXPECT_EQ(dl.CurrentPage, 2);
}

TEST(DrawingWindow, RotationTurnsTheDataAndTheWindowShowsIt) {
  TUiHome home;
  const std::string f = home.root() + "/turn.hgl";
  kvtest::WriteText(f, "IN;SP1;PA0,0;PD4000,0,4000,1000;PU;PG;PA-200,100;PD300,2500;PU;PG;");
  TStartedWindow w;
  w.program->settings.MultiPageMode = true;
  w.program->settings.MultiPageSetting = true;
  w.window->DoOpen(f);
  kv::TKorvane2Widget* d = w.window->ActiveDrawing();
  ASSERT_NE(d, nullptr);
  kv::TDisplayList& dl = w.program->drawing->dl;
  ASSERT_GE(dl.PageCount, 2);
  const kv::TExtents pages[2] = {dl.PageExtents(1), dl.PageExtents(2)};
  const kv::TExtents all = dl.DrawingExtents;
  // A box turned by whole quarters counter-clockwise: (x, y) -> (-y, x).
  auto turned = [](kv::TExtents e, int quarters) {
    for (int q = 0; q < quarters; ++q) e = {-e.ymax, e.xmin, -e.ymin, e.xmax};
    return e;
  };
  // A comment line turns with the drawing.
  kv::TCommentStore* store = kv::CommentStoreOf(*w.program);
  ASSERT_NE(store, nullptr);
  kv::ComLinDataTyp lt;
  lt.x1 = 1000, lt.y1 = 2000, lt.x2 = 5000, lt.y2 = 2500;
  kv::ComLinDataTyp* line = nullptr;
  store->AddLineComment(nullptr, true, line, lt);
  // 90, 270 (a half turn back), 180, 0 degrees.
  for (int rotation : {2, 4, 3, 1}) {
    SCOPED_TRACE(rotation);
    d->DisRotClick(rotation);
    EXPECT_EQ(w.program->AppliedRotation, rotation);
    const kv::TExtents ends = turned({lt.x1, lt.y1, lt.x1, lt.y1}, rotation - 1);
    EXPECT_EQ(line->x1, ends.xmin);
    EXPECT_EQ(line->y1, ends.ymin);
    EXPECT_EQ(dl.PageExtents(1), turned(pages[0], rotation - 1));
    EXPECT_EQ(dl.PageExtents(2), turned(pages[1], rotation - 1));
    const kv::TExtents e = dl.DrawingExtents;
    EXPECT_EQ(e, turned(all, rotation - 1));
    // Display all shows the turned drawing.
    EXPECT_EQ(d->CurrentView().x0, e.xmin);
    EXPECT_EQ(d->CurrentView().y0, e.ymin);
    EXPECT_GE(d->CurrentView().x1, e.xmax);
    EXPECT_GE(d->CurrentView().y1, e.ymax);
  }
}

TEST(MainWindow, CalibrationRunWithoutTheTestDrawingIsSilentAndKeepsTheFactors) {
  TUiHome home;
  TStartedWindow w({"/#"});
  EXPECT_EQ(w.window->ExitCode(), 1);
  EXPECT_EQ(w.program->settings.PdfScaleX, 1.0);
  EXPECT_EQ(w.program->settings.PdfScaleY, 1.0);
  EXPECT_FALSE(std::filesystem::exists(home.work() + "/Error.txt"));
}

TEST(DrawingWindow, DisplayAllShowsAllFourEdgesOfAFrame) {
  TUiHome home;
  TStartedWindow w;
  // Frames far larger than the window, so that the 20 units between the
  // drawing and its extents are less than a pixel: the frame's edges lie
  // on the client's outermost rows or columns.
  const struct {
    const char* name;
    const char* hpgl;
  } cases[] = {
      {"tall", "IN;SP1;PW0;PU0,0;PD7000,0,7000,30000,0,30000,0,0;"},
      {"wide", "IN;SP1;PW0;PU0,0;PD30000,0,30000,7000,0,7000,0,0;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string f = home.root() + "/" + c.name + ".hgl";
    kvtest::WriteText(f, c.hpgl);
    w.window->DoOpen(f);
    kv::TKorvane2Widget* d = w.window->ActiveDrawing();
    ASSERT_NE(d, nullptr);
    d->DisAllClick();
    const QImage img = d->BackImage();
    auto ink = [&](int x, int y) { return (img.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF; };
    int x0 = img.width(), y0 = img.height(), x1 = -1, y1 = -1;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x)
        if (ink(x, y)) x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    ASSERT_GT(x1, x0 + 10);
    ASSERT_GT(y1, y0 + 10);
    // The fit puts the long side on the client's first and last pixels.
    if (c.name[0] == 't') {
      EXPECT_EQ(y0, 0);
      EXPECT_GE(y1, img.height() - 2);
    } else {
      EXPECT_EQ(x0, 0);
      EXPECT_GE(x1, img.width() - 2);
    }
    // Each edge of the ink box is a drawn edge of the frame, not only the
    // ends of the two edges that meet it.
    int top = 0, bottom = 0, left = 0, right = 0;
    for (int x = x0; x <= x1; ++x) top += ink(x, y0), bottom += ink(x, y1);
    for (int y = y0; y <= y1; ++y) left += ink(x0, y), right += ink(x1, y);
    EXPECT_GT(top, (x1 - x0) * 9 / 10);
    EXPECT_GT(bottom, (x1 - x0) * 9 / 10);
    EXPECT_GT(left, (y1 - y0) * 9 / 10);
    EXPECT_GT(right, (y1 - y0) * 9 / 10);
  }
}

}  // namespace

namespace {

// The ink's bounding box of a picture; empty when nothing is drawn.
QRect InkBox(const QImage& img) {
  int x0 = img.width(), y0 = img.height(), x1 = -1, y1 = -1;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if ((img.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF)
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
  return x1 < 0 ? QRect() : QRect(QPoint(x0, y0), QPoint(x1, y1));
}

// Maximizing and restoring a drawing window resizes it while the child
// window is hidden: what shows afterwards is the current view refitted to
// the new size, never a blank area.
TEST(DrawingWindow, MaximizeAndRestoreDrawTheViewAtTheNewSize) {
  TUiHome home;
  const std::string f = home.root() + "/frame.hgl";
  kvtest::WriteText(f, "IN;SP1;PW0;PU0,0;PD8000,0,8000,6000,0,6000,0,0;");
  TStartedWindow w({f});
  kv::TKorvane2Widget* d = w.window->DrawingWindow(1);
  ASSERT_NE(d, nullptr);
  auto* sub = qobject_cast<QMdiSubWindow*>(d->parentWidget());
  ASSERT_NE(sub, nullptr);
  const QSize before = d->size();
  const struct {
    const char* what;
    std::function<void()> act;
  } steps[] = {
      {"maximized", [sub] { sub->showMaximized(); }},
      {"restored", [sub] { sub->showNormal(); }},
      {"maximized again", [sub] { sub->showMaximized(); }},
  };
  QSize last = before;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    step.act();
    kvtest::WaitFor([&] { return d->size() != last; });
    // The picture is drawn again after the resize, not inside it.
    QTest::qWait(50);
    ASSERT_NE(d->size(), last);
    last = d->size();
    const QImage shown = d->grab().toImage();
    const QRect ink = InkBox(shown);
    ASSERT_FALSE(ink.isEmpty());
    // The same view drawn again at this size gives the same picture.
    d->DisAgnClick();
    EXPECT_EQ(shown, d->grab().toImage());
    EXPECT_EQ(d->BackImage().size(), QSize(d->form().clientWidth(), d->form().clientHeight()));
  }
}

}  // namespace

namespace {

// Display all shows everything drawn: labels that run past their points at
// the right and the top of a plot included. Drawn zoomed out, every ink
// pixel lies inside the view that Display all chose.
TEST(DrawingWindow, DisplayAllHoldsEveryDrawnPixelLabelsIncluded) {
  TUiHome home;
  const std::string f = home.root() + "/labels.hgl";
  kvtest::WriteText(f,
                    "IN;SP1;PW0;PU0,0;PD4000,0,4000,3000,0,3000,0,0;PU4000,1500;SI1,1.5;"
                    "LBRIGHT EDGE LABEL\x03;PA4000,3000;DI0,1;LBUP\x03;");
  TStartedWindow w({f});
  kv::TKorvane2Widget* d = w.window->DrawingWindow(1);
  ASSERT_NE(d, nullptr);
  d->DisAllClick();
  const kv::TViewRect all = d->CurrentView();
  // The same drawing at a quarter of the scale, the view centred alike.
  d->ZomDwnClick();
  d->ZomDwnClick();
  const QRect ink = InkBox(d->BackImage());
  ASSERT_FALSE(ink.isEmpty());
  double x0 = ink.left(), y0 = ink.bottom() + 1, x1 = ink.right() + 1, y1 = ink.top();
  d->form().ClientToWorld(x0, y0);
  d->form().ClientToWorld(x1, y1);
  // Two pixels of the zoomed-out view in world units: the ink box's edges
  // are those of whole pixels, and a line is rounded to them.
  const double pixel = 2 / d->form().view.Scale;
  EXPECT_GE(x0, all.x0 - pixel);
  EXPECT_GE(y0, all.y0 - pixel);
  EXPECT_LE(x1, all.x1 + pixel) << "the label at the right edge";
  EXPECT_LE(y1, all.y1 + pixel) << "the label running up";
  // The labels reach past the frame: the view is wider and taller than it.
  EXPECT_GT(all.x1, 4000 + 1000);
  EXPECT_GT(all.y1, 3000 + 300);

  // A plot's input window (IW) cuts what lies outside it, as a plotter
  // does, and the extents stop at its edge: Display all shows the window's
  // part, the same as the paper gets (fig2dev writes the sheet as IW).
  const std::string cut = home.root() + "/cut.hgl";
  kvtest::WriteText(cut, "IN;SP1;PW0;IW0,0,2000,2000;PU0,0;PD4000,0,4000,3000,0,3000,0,0;");
  w.window->DoOpen(cut);
  const kv::TExtents& e = w.program->drawing->dl.DrawingExtents;
  EXPECT_LE(e.xmax, 2000 + 20);
  EXPECT_LE(e.ymax, 2000 + 20);
}

}  // namespace
