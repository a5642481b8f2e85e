// The comment tools on a started main window, driven by real mouse and key
// events on a drawing window: the tool table, the Select tool's picks and
// areas, the drawing tools' rubber bands and commits, the keys, the exact
// erasing of every temporary image and the undo of every commit.
#include "ui/comments/drawing_tools.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "../test_support.h"
#include "comment_builders.h"
#include "comments/comment_file.h"
#include "comments/comment_layer.h"
#include "comments/comment_store.h"
#include "render/comment_painters.h"
#include "ui/comments/comment_questions.h"
#include "ui/dialogs/plot_dialog.h"
#include "ui/export_commands.h"
#include "ui/plot_out_command.h"
#include "ui/windows/drawing_widget.h"
#include "ui/windows/main_window.h"
#include "ui/windows/window_commands.h"
#include "ui_support.h"

namespace {

using kv::TToolSnap;
using kv::TToolSuspend;
using kv::TToolUpOnly;
using kvtest::TStartedWindow;
using kvtest::TUiHome;

// Two lines of an L in plotter units: (0, 0)-(4000, 0)-(4000, 3000).
constexpr char kDrawing[] = "IN;SP1;PU0,0;PD4000,0,4000,3000;";

// Runs inside the initialiser of the fixture's window, so the file exists when the program starts
// with it. Comments saved for this drawing go to tools.cmt in the same folder.
std::string WriteDrawing(const TUiHome& home, const std::string& text) {
  const std::string path = home.root() + "/tools.hgl";
  kvtest::WriteText(path, text);
  return path;
}

// Starts the program on a drawing written for the test and gives short names to its parts. The
// order of members matters: drawing and home come before w, whose initialiser uses both, and the
// references after w point into the running program.
struct TToolFixture {
  std::string drawing;
  TUiHome home;
  TStartedWindow w{{WriteDrawing(home, drawing)}};
  kvtest::TRecordingSink sink;
  kv::TKorvane2Widget* d = nullptr;
  kv::TDrawingTools& tools = w.window->Tools();
  kv::TInputState& in = w.program->Input;
  kv::TToolState& st = w.program->Tool;
  kv::TCommentStore& store = *kv::CommentStoreOf(*w.program);
  int questions = 0;

  explicit TToolFixture(std::string drawingText = kDrawing) : drawing(std::move(drawingText)) {
    w.program->run.MessageSink = &sink;
    d = w.window->DrawingWindow(1);
    // Grows the surrounding window by what the drawing area lacks. With a frame of 640 x 480
    // around an area of 620 x 440 the new frame is 621 x 441, and the area comes out at 601 x 401.
    d->parentWidget()->resize(d->parentWidget()->size() - d->size() + QSize(601, 401));
    // The new size reaches the drawing area through events, so the test waits until both sides are
    // right.
    kvtest::WaitFor([this] { return d->width() == 601 && d->height() == 401; });
    // Called once the size is final, because At maps points through the view in force.
    d->DisAllClick();
    // Answers every question with Cancel and counts it, so that no modal box stops the test. The
    // hook keeps a pointer to this fixture, which therefore has to stay where it was built.
    tools.Questions.RetryCancel = [this](QWidget*, const QString&) {
      ++questions;
      return false;
    };
    tools.Questions.OkCancel = tools.Questions.RetryCancel;
  }
  // Members die in reverse order, so sink goes before w. Taking it out here keeps the closing
  // window from reporting into a dead object.
  ~TToolFixture() { w.program->run.MessageSink = nullptr; }

  // The client pixel of a point in comment units.
  QPoint At(double x, double y) const { return kvtest::ClientPointOfComment(d, x, y); }
  void Press(QPoint p, Qt::KeyboardModifiers m = Qt::NoModifier) {
    QTest::mousePress(d, Qt::LeftButton, m, p);
  }
  void Release(QPoint p, Qt::KeyboardModifiers m = Qt::NoModifier) {
    QTest::mouseRelease(d, Qt::LeftButton, m, p);
  }
  // The held buttons are passed by hand, because a drag is recognised by them and a plain move has
  // none.
  void Move(QPoint p, Qt::MouseButtons held = Qt::NoButton) { kvtest::SendMouseMove(d, p, held); }
  void Click(QPoint p, Qt::KeyboardModifiers m = Qt::NoModifier) {
    Press(p, m);
    Release(p, m);
  }
  // Makes a single move straight to the end point. Tests that look at the steps in between call
  // Press, Move and Release themselves.
  void Drag(QPoint a, QPoint b) {
    Press(a);
    Move(b, Qt::LeftButton);
    Release(b);
  }
  void Key(int key, Qt::KeyboardModifiers m = Qt::NoModifier) { QTest::keyClick(d, Qt::Key(key), m); }
  // A deep copy, so later painting on the back image cannot change a picture kept for comparison.
  QImage Image() const { return d->BackImage().copy(); }
  // The whole store as file bytes. Two equal results mean that an undo brought back everything
  // that would be saved, not just the number of comments.
  std::vector<uint8_t> File() const { return kv::EncodeCommentFile(store); }
  // NextComment walks on from e, starting at null, and also returns records marked as deleted, so
  // these are left out here.
  int Live(uint8_t kind) const {
    int n = 0;
    kv::TComEntityHeader* e = nullptr;
    while (store.NextComment(kind, e))
      if (!e->deleted) ++n;
    return n;
  }
  // A line comment drawn on the picture (comment units).
  kv::ComLinDataTyp* AddLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    // The line goes straight into the store, without a tool. The redraw puts it into the picture,
    // so images taken afterwards already contain it.
    kv::ComLinDataTyp* line = kvtest::AddTestLine(store, w.program->settings, x1, y1, x2, y2);
    d->DisAgnClick();
    return line;
  }
};

// ---- the table ---------------------------------------------------------------------------------

TEST(DrawingTools, TheTableHoldsEveryToolsRules) {
  struct TExpected {
    uint8_t start;
    TToolSnap snap;
    TToolUpOnly upOnly;
    const char* check;
    TToolSuspend suspend;
  };
  using S = TToolSnap;
  using U = TToolUpOnly;
  using P = TToolSuspend;
  // The position in this list is the mode number, so a row put in the middle would shift all rows
  // after it.
  const TExpected expected[22] = {
      {0, S::Never, U::Never, nullptr, P::Nothing},                  // 0
      {0, S::Select, U::SelectRight, "ComSelect", P::Nothing},       // 1
      {0, S::Always, U::Never, "ComLine", P::Nothing},               // 2
      {0, S::Always, U::Never, "ComFreeLine", P::Nothing},           // 3
      {0, S::Always, U::ClickInput, "ComRect", P::CurrentToAnchor},  // 4
      {0, S::Always, U::ClickInput, "ComLongCir", P::CurrentToAnchor},
      {2, S::Always, U::Never, "ComText", P::StepTwo},  // 6
      {0, S::Polyline, U::Always, "ComPLine", P::StepOne},
      {2, S::Always, U::Always, "ComBmp", P::StepTwo},
      {2, S::Always, U::Always, "ComMac", P::StepTwo},
      {0, S::Never, U::Never, nullptr, P::Finish},  // 10
      {0, S::Never, U::Always, "ComEditFLin2", P::Nothing},
      {1, S::Always, U::Always, nullptr, P::Finish},
      {0, S::Never, U::Always, "ComChgLinR", P::Nothing},
      {1, S::Always, U::Always, "ComArc", P::Arc},
      {1, S::Dimension, U::Always, "ComDim", P::EvenDown},
      {1, S::Always, U::Always, "ComLongLine", P::StepOne},
      {1, S::Never, U::Always, "ComTrim", P::Nothing},
      {1, S::Never, U::Always, "ComConnect", P::Nothing},
      {1, S::Always, U::Always, "ComRPolygon", P::StepOne},
      {0, S::Never, U::Always, "ComOffsetLine", P::Nothing},
      {1, S::Always, U::Always, nullptr, P::Finish},
  };
  for (int m = 0; m < 22; ++m) {
    SCOPED_TRACE(m);
    const kv::TToolRow& r = kv::ToolRow(uint8_t(m));
    // Shows that each row sits at its own mode number, which the lookup by number relies on.
    EXPECT_EQ(r.mode, m);
    EXPECT_EQ(r.startStep, expected[m].start);
    EXPECT_EQ(r.snap, expected[m].snap);
    EXPECT_EQ(r.upOnly, expected[m].upOnly);
    EXPECT_EQ(r.suspend, expected[m].suspend);
    // Modes 0, 10, 12 and 21 have no menu item to check.
    if (expected[m].check)
      EXPECT_STREQ(r.menuCheck, expected[m].check);
    else
      EXPECT_EQ(r.menuCheck, nullptr);
    // The press point snaps for modes 2 to 10; the tools of this table
    // have their handlers.
    EXPECT_EQ(r.pressSnap, m >= 2 && m <= 10);
    if (m >= 1 && m <= 9) {
      EXPECT_NE(r.move, nullptr);
      EXPECT_NE(r.commit, nullptr);
    }
  }
  // With click input on, the rectangle tools start at step 1 instead of the 0 in their rows. The
  // click input tests below see this step right after StartTool.
  EXPECT_EQ(kv::ToolRow(4).clickInputStartStep, 1);
  EXPECT_EQ(kv::ToolRow(5).clickInputStartStep, 1);
  EXPECT_TRUE(kv::ToolRow(7).insertArcItems);
}

TEST(DrawingTools, NoValidDrawingKeepsModeZeroAndKeyInFollowsTheTool) {
  TToolFixture f;
  f.tools.SetTool(kv::tmPLine);
  EXPECT_TRUE(f.tools.KeyInEnabled());
  EXPECT_TRUE(f.tools.InsertArcEnabled());
  EXPECT_EQ(f.w.program->CursorMode, 1);
  f.tools.SetTool(kv::tmRect);
  EXPECT_FALSE(f.tools.KeyInEnabled());
  // The tool is set a second time after the flag changes, and only then is key input expected to
  // be available for rectangles.
  f.st.RectClickInput = true;
  f.tools.SetTool(kv::tmRect);
  EXPECT_TRUE(f.tools.KeyInEnabled());
  f.tools.SetTool(kv::tmNone);
  EXPECT_EQ(f.w.program->CursorMode, 2);
  // A comment unit is a 25th of a plotter unit, so 300000000 would become 7500000000, far beyond a
  // 32-bit coordinate. SetTool then leaves the mode at none.
  f.w.program->drawing->dl.DrawingExtents.xmax = 300000000;
  f.tools.SetTool(kv::tmLine);
  EXPECT_EQ(f.in.ToolMode, kv::tmNone);
}

// ---- lines and polylines ------------------------------------------------------------------------

TEST(DrawingTools, ALineDragCreatesOneLineAndAClickSwitchesToPolylineInput) {
  TToolFixture f;
  f.tools.StartTool(kv::tmLine);
  // Taken after the tool has started, so the comparison after the undo covers the drag alone.
  const std::vector<uint8_t> empty = f.File();
  const QPoint a = f.At(20000, 20000), b = f.At(60000, 40000);
  f.Drag(a, b);
  ASSERT_EQ(f.Live(kv::ckLine), 1);
  // After a commit the tool stays ready at step 0 for the next line.
  EXPECT_EQ(f.in.ToolMode, kv::tmLine);
  EXPECT_EQ(f.in.ToolStep, 0);
  f.store.UndoGroup();
  EXPECT_EQ(f.File(), empty);
  // Press and release at one point: polyline input, the point its first vertex.
  const QPoint c = f.At(80000, 20000);
  f.Click(c);
  EXPECT_EQ(f.in.ToolMode, kv::tmPLine);
  EXPECT_EQ(f.in.ToolStep, 1);
  // The click only records the point. The polyline object is created by a later move, so until
  // then there is nothing to take back or erase.
  EXPECT_EQ(f.st.Polyline, nullptr);
  EXPECT_EQ(f.Live(kv::ckLine), 0);
  EXPECT_EQ(f.Live(kv::ckPolyline), 0);
  EXPECT_TRUE(f.st.PolylineFromLineButton);
  // Backspace without a polyline leaves the tool the line button started.
  f.Key(Qt::Key_Backspace);
  // Without the flag checked above the tool would be an ordinary polyline tool; here Backspace has
  // no vertex to remove and ends the input altogether.
  EXPECT_EQ(f.in.ToolMode, kv::tmNone);
}

TEST(DrawingTools, PolylineClosesOnItsFirstPointAndASinglePointIsDiscarded) {
  TToolFixture f;
  f.tools.ComPLineClick();
  const QImage before = f.Image();
  const std::vector<uint8_t> empty = f.File();
  const QPoint p1 = f.At(20000, 20000), p2 = f.At(60000, 20000), p3 = f.At(60000, 60000);
  f.Click(p1);
  f.Move(p2);
  f.Click(p2);
  // A second click without moving beeps and adds nothing.
  const int beeps = f.tools.BeepCount;
  f.Click(p2);
  EXPECT_EQ(f.tools.BeepCount, beeps + 1);
  f.Move(p3);
  f.Click(p3);
  // Two pixels right and one down from the first point is near enough to close the polyline. The
  // checks below show that the closing vertex takes the exact coordinates of the first, not those
  // of the cursor.
  f.Move(p1 + QPoint(2, 1));
  f.Click(p1 + QPoint(2, 1));
  ASSERT_EQ(f.Live(kv::ckPolyline), 1);
  kv::TComEntityHeader* e = nullptr;
  f.store.NextComment(kv::ckPolyline, e);
  const auto* pl = static_cast<kv::ComFLinDataTyp*>(e);
  int n = 0;
  for (const kv::ComPntDataTyp* q = pl->firstPoint; q; q = q->next) ++n;
  // The corners p1, p2 and p3 plus the closing copy of p1. A fifth point would mean that the
  // repeated click on p2 had been stored.
  EXPECT_EQ(n, 4);
  EXPECT_EQ(pl->lastPoint->x, pl->firstPoint->x);
  EXPECT_EQ(pl->lastPoint->y, pl->firstPoint->y);
  EXPECT_EQ(f.in.ToolMode, kv::tmPLine);
  EXPECT_EQ(f.in.ToolStep, 0);
  EXPECT_EQ(f.st.Polyline, nullptr);
  f.store.UndoGroup();
  EXPECT_EQ(f.File(), empty);
  // The undo changes the store only, so the picture has to be drawn again before it is compared.
  f.d->DisAgnClick();
  // Fatal, because the second half of the test compares with the same picture.
  ASSERT_EQ(f.Image(), before);
  // Out and back onto the first point: one point, discarded, nothing left.
  f.Click(p1);
  f.Move(p3);
  f.Move(p1 + QPoint(1, 0));
  f.Click(p1 + QPoint(1, 0));
  EXPECT_EQ(f.Live(kv::ckPolyline), 0);
  EXPECT_EQ(f.Image(), before);
  EXPECT_EQ(f.File(), empty);
}

TEST(DrawingTools, EnterFinishesAPolylineWithArcCodesAndUndoTakesItBack) {
  TToolFixture f;
  f.tools.ComPLineClick();
  const std::vector<uint8_t> empty = f.File();
  // In comment units, where one plotter unit is 25. All four lie apart, so no click counts as a
  // repeat.
  const QPoint p[4] = {f.At(20000, 20000), f.At(60000, 20000), f.At(80000, 40000), f.At(60000, 60000)};
  f.Click(p[0]);
  f.Key(Qt::Key_A);  // the next vertex starts an arc through points
  for (int i = 1; i < 4; ++i) {
    f.Move(p[i]);
    f.Click(p[i]);
  }
  // Leaves a rubber segment from the last vertex to the cursor. Enter has to drop it, as the four
  // codes below show: one for each click and none for this position.
  f.Move(f.At(30000, 60000));
  f.Key(Qt::Key_Return);
  ASSERT_EQ(f.Live(kv::ckPolyline), 1);
  kv::TComEntityHeader* e = nullptr;
  f.store.NextComment(kv::ckPolyline, e);
  std::vector<int32_t> codes;
  for (const kv::ComPntDataTyp* q = static_cast<kv::ComFLinDataTyp*>(e)->firstPoint; q; q = q->next)
    codes.push_back(q->code);
  // The first vertex carries -1 and the second, placed after the A key, -2. The later two keep 0.
  EXPECT_EQ(codes, (std::vector<int32_t>{-1, -2, 0, 0}));
  EXPECT_EQ(f.in.ToolStep, 0);
  f.store.UndoGroup();
  EXPECT_EQ(f.File(), empty);
}

TEST(DrawingTools, TangentInputStartsOnTheCircleItPicked) {
  // A circle of radius 500 about (2000, 1500) plotter units: in comment
  // units radius 12500 about (50000, 37500).
  TToolFixture f("IN;SP1;PU0,0;PD4000,0,4000,3000;PU2000,1500;CI500;");
  f.tools.ComPLineClick();
  const QImage before = f.Image();
  f.Key(Qt::Key_J);
  EXPECT_EQ(f.st.PolylineSubMode, kv::psTangent);
  // Inside the rim: the search takes picks within the circle's square.
  const QPoint onCircle = f.At(50000, 37500 + 12000);
  f.Move(onCircle);
  EXPECT_EQ(f.st.TangentBase, 4);
  EXPECT_TRUE(f.st.TangentMarked);
  EXPECT_NE(f.Image(), before);
  f.Click(onCircle);
  // The pick is done: the mark is gone and input is straight again. At step 1 the tool waits for
  // the other end, which decides where the line touches.
  EXPECT_EQ(f.st.PolylineSubMode, kv::psStraight);
  EXPECT_FALSE(f.st.TangentMarked);
  EXPECT_EQ(f.in.ToolStep, 1);
  // Moving away: the polyline starts where the line to the cursor touches
  // the circle.
  const QPoint away = f.At(90000, 60000);
  f.Move(away);
  ASSERT_NE(f.st.Polyline, nullptr);
  const kv::ComPntDataTyp* p0 = f.st.Polyline->firstPoint;
  const kv::ComPntDataTyp* p1 = f.st.Polyline->lastPoint;
  // The vector from the centre of the circle to the start of the polyline, that is, the radius at
  // the touching point.
  const double rx = p0->x - 50000.0, ry = p0->y - 37500.0;
  // Coordinates are whole numbers, so the distance can miss 12500 by a little.
  EXPECT_NEAR(std::hypot(rx, ry), 12500, 3);
  const double tx = p1->x - p0->x, ty = p1->y - p0->y;
  // The scalar product divided by both lengths is the cosine of the angle between radius and line.
  // It is 0 at a right angle, which is what makes the line a tangent.
  EXPECT_NEAR((rx * tx + ry * ty) / (std::hypot(rx, ry) * std::hypot(tx, ty)), 0, 1e-3);
  // Esc drops the started polyline, and the picture is as it was before the tangent mark was first
  // drawn.
  f.Key(Qt::Key_Escape);
  EXPECT_EQ(f.Image(), before);
  EXPECT_EQ(f.Live(kv::ckPolyline), 0);
}

TEST(DrawingTools, OpeningADrawingEndsTheToolBeforeItsCommentsGo) {
  TToolFixture f;
  f.tools.ComPLineClick();
  f.Click(f.At(20000, 20000));
  // The move creates the polyline, so the tool now holds a pointer that must not outlive the
  // comments DoOpen replaces.
  f.Move(f.At(50000, 20000));
  ASSERT_NE(f.st.Polyline, nullptr);
  f.w.window->DoOpen(f.home.root() + "/tools.hgl");
  EXPECT_EQ(f.in.ToolMode, kv::tmNone);
  EXPECT_EQ(f.st.Polyline, nullptr);
  // This pointer refers to a comment too and would dangle after the store is refilled.
  EXPECT_EQ(f.st.LastCreatedComment, nullptr);
  f.Move(f.At(60000, 30000));
  // Events after the opening find no tool, so they cannot reach the polyline that was dropped.
  f.Click(f.At(60000, 30000));
  EXPECT_EQ(f.in.ToolMode, kv::tmNone);
}

TEST(DrawingTools, PageUpMidPolylineLeavesNoStraySegment) {
  TToolFixture f;
  f.tools.ComPLineClick();
  const QPoint p1 = f.At(20000, 20000), p2 = f.At(60000, 30000);
  f.Click(p1);
  f.Move(p2);
  f.Click(p2);
  f.Move(f.At(70000, 50000));
  // Zooms while the polyline is on the screen, so its rubber image belongs to a view that no
  // longer exists.
  f.Key(Qt::Key_PageUp);
  EXPECT_EQ(f.in.ToolStep, 1);
  // Taken before the next move. Since it equals the picture after Esc, nothing of the polyline is
  // left in it.
  const QImage zoomed = f.Image();
  // Plain pixels are enough here, as only some cursor movement in the new view is needed.
  f.Move(QPoint(300, 200));
  EXPECT_NE(f.Image(), zoomed);
  f.Move(QPoint(310, 150));
  f.Key(Qt::Key_Escape);
  EXPECT_EQ(f.Image(), zoomed);
  EXPECT_EQ(f.Live(kv::ckPolyline), 0);
  // Esc gives up the polyline but not the tool, which waits for a new first point.
  EXPECT_EQ(f.in.ToolMode, kv::tmPLine);
}

TEST(DrawingTools, FreeLineTakesPointsBeyondItsPitchOnly) {
  TToolFixture f;
  f.tools.StartTool(kv::tmFreeLine);
  f.st.PolylineTemplate = kv::PolylineTemplateOf(f.w.program->settings);
  // Changed after the template is filled from the settings, which would otherwise overwrite it.
  f.st.PolylineTemplate.pitch = 1000;  // 1 mm
  const std::vector<uint8_t> empty = f.File();
  const QPoint p0 = f.At(20000, 20000);
  // One pixel is about 190 micrometres here.
  f.Press(p0);
  // Three pixels each way are about 4.2 pixels, or some 800 units. That is below the pitch of
  // 1000, so no point is taken and no polyline begins.
  f.Move(p0 + QPoint(3, 3), Qt::LeftButton);
  EXPECT_EQ(f.st.Polyline, nullptr);
  // Ten pixels are about 1900 units, beyond the pitch, so the polyline begins with the pressed
  // point and this one.
  f.Move(p0 + QPoint(10, 0), Qt::LeftButton);
  ASSERT_NE(f.st.Polyline, nullptr);
  // The second point being the last means that there are exactly two.
  EXPECT_EQ(f.st.Polyline->firstPoint->next, f.st.Polyline->lastPoint);
  // The distance counts from the last point taken, not from the start: from (10, 0) to (13, 3) it
  // is again about 800 units, although the start is some 2500 away.
  f.Move(p0 + QPoint(13, 3), Qt::LeftButton);
  EXPECT_EQ(f.st.Polyline->firstPoint->next, f.st.Polyline->lastPoint);
  // The release commits the stroke and clears the tool's pointer, even though it comes within the
  // pitch of the last point.
  f.Release(p0 + QPoint(13, 3));
  EXPECT_EQ(f.st.Polyline, nullptr);
  ASSERT_EQ(f.Live(kv::ckPolyline), 1);
  f.store.UndoGroup();
  EXPECT_EQ(f.File(), empty);
}

// ---- rectangles, texts, bitmaps -----------------------------------------------------------------

TEST(DrawingTools, ClickInputRectangleOfTwoEqualClicksCreatesNothing) {
  TToolFixture f;
  // Set before StartTool, which chooses the first step by it: 1 for click input, 0 for dragging.
  f.st.RectClickInput = true;
  f.st.RectTemplate = kv::RectTemplateOf(f.w.program->settings);
  f.tools.StartTool(kv::tmRect);
  EXPECT_EQ(f.in.ToolStep, 1);
  const std::vector<uint8_t> empty = f.File();
  const QImage before = f.Image();
  const QPoint a = f.At(20000, 20000), b = f.At(60000, 50000);
  f.Click(a);
  EXPECT_EQ(f.in.ToolStep, 2);
  // Both corners are the same, so the rectangle has no size. It is dropped and the tool goes back
  // to waiting for a first corner.
  f.Click(a);
  EXPECT_EQ(f.Live(kv::ckRectangle), 0);
  EXPECT_EQ(f.in.ToolStep, 1);
  // The rubber image of the dropped rectangle must be gone as well.
  EXPECT_EQ(f.Image(), before);
  f.Click(a);
  f.Move(b);
  f.Click(b);
  EXPECT_EQ(f.Live(kv::ckRectangle), 1);
  EXPECT_EQ(f.in.ToolStep, 1);
  // One undo is enough for the rectangle made by two clicks.
  f.store.UndoGroup();
  EXPECT_EQ(f.File(), empty);
}

TEST(DrawingTools, SamePointInputTakesTheFoundPointOrAsks) {
  TToolFixture f;
  f.st.RectClickInput = true;
  f.tools.StartTool(kv::tmRect);
  // Nothing near the cursor: the release asks, Cancel switches it off and
  // the tool keeps its step.
  f.Key(Qt::Key_S);
  // The drawing is an L along y = 0 and x = 100000, so this point has nothing close to it.
  const QPoint empty = f.At(60000, 40000);
  f.Move(empty);
  // The value 1 means that the input is armed but has no point yet; 2, seen below, means that a
  // point was found under the cursor.
  EXPECT_EQ(f.in.SamePointSnap, 1);
  f.Click(empty);
  EXPECT_EQ(f.questions, 1);
  EXPECT_EQ(f.in.SamePointSnap, 0);
  EXPECT_EQ(f.in.ToolStep, 1);
  // By the drawing's corner (4000, 0): the corner itself is taken.
  f.Key(Qt::Key_S);
  // The corner is (100000, 0) in comment units. The cursor is 300 and 200 units off it, up to two
  // pixels, which is near enough to be found.
  const QPoint corner = f.At(100000 - 300, 200);
  f.Move(corner);
  EXPECT_EQ(f.in.SamePointSnap, 2);
  f.Click(corner);
  EXPECT_EQ(f.in.ToolStep, 2);
  // The found point serves one click only; the next one needs the S key again.
  EXPECT_EQ(f.in.SamePointSnap, 0);
  // The anchor holds the exact corner and not the clicked position, which was 300 units away.
  EXPECT_EQ(f.in.AnchorPoint.x, 100000);
  EXPECT_EQ(f.in.AnchorPoint.y, 0);
  EXPECT_TRUE(f.st.SamePoint.set);
  // Still the one question from the first part: a click with a found point does not ask.
  EXPECT_EQ(f.questions, 1);
}

TEST(DrawingTools, DraggedShapesAreOneUndoEach) {
  struct TCase {
    uint8_t mode;
    bool toLines;
    uint8_t kind;
  };
  for (const TCase c :
       {TCase{kv::tmRect, false, kv::ckRectangle}, TCase{kv::tmLongCir, false, kv::ckEllipse},
        TCase{kv::tmRect, true, kv::ckPolyline}, TCase{kv::tmLongCir, true, kv::ckPolyline}}) {
    // Gives each case one number in the trace: mode 4 broken into lines shows as 41.
    SCOPED_TRACE(int(c.mode) * 10 + c.toLines);
    TToolFixture f;
    f.st.RectToLines = c.toLines;
    // Both templates are filled because the cases share this code, though each tool draws only one
    // of the two shapes.
    f.st.RectTemplate = f.st.LongCircleTemplate = kv::RectTemplateOf(f.w.program->settings);
    f.tools.StartTool(c.mode);
    const std::vector<uint8_t> empty = f.File();
    f.Drag(f.At(20000, 20000), f.At(70000, 40000));
    EXPECT_EQ(f.Live(c.kind), 1);
    EXPECT_EQ(f.st.LastCreatedKind, c.kind);
    // Holds for the shapes broken into lines too: they arrive as one polyline, and one undo
    // removes it.
    f.store.UndoGroup();
    EXPECT_EQ(f.File(), empty);
  }
}

TEST(DrawingTools, TextWithAutomaticCarryUp) {
  TToolFixture f;
  // The text is shared and constant, so counting up has to put a new string into the template.
  // Texts already placed keep theirs, which is why "A1" survives.
  f.store.TextTemplate.text = std::make_shared<const std::string>("A1");
  f.store.TextTemplate.color = 1;
  f.w.program->settings.TextFontKind = 1;  // the system font
  f.store.TextTemplate.height = 3000;
  f.store.TextTemplate.width = 2000;
  // Mode 2 counts the text up after each placement. Mode 0, in the next test, asks for it instead.
  f.st.TextStringMode = 2;
  f.tools.StartTool(kv::tmText);
  EXPECT_EQ(f.in.ToolStep, 2);
  const std::vector<uint8_t> empty = f.File();
  // Each round goes from step 2, nothing shown, to step 1 by the move that shows the text, and
  // back to step 2 by the click that places it.
  for (int i = 0; i < 2; ++i) {
    const QPoint p = f.At(20000 + 30000 * i, 20000);
    f.Move(p);
    EXPECT_EQ(f.in.ToolStep, 1);
    f.Click(p);
    EXPECT_EQ(f.in.ToolStep, 2);
  }
  std::vector<std::string> texts;
  kv::TComEntityHeader* e = nullptr;
  while (f.store.NextComment(kv::ckText, e)) texts.push_back(*static_cast<kv::ComTxtDatatyp*>(e)->text);
  EXPECT_EQ(texts, (std::vector<std::string>{"A1", "A2"}));
  // The template is already one ahead: it holds the text that the next click would place.
  EXPECT_EQ(*f.store.TextTemplate.text, "A3");
  // Each click is an undo group of its own, so two texts take two undos.
  f.store.UndoGroup();
  f.store.UndoGroup();
  EXPECT_EQ(f.File(), empty);
}

TEST(DrawingTools, TextAskedEachTimeEndsWhenItsDialogIsCancelled) {
  TToolFixture f;
  f.store.TextTemplate.text = std::make_shared<const std::string>("A");
  f.st.TextStringMode = 0;
  // The answers are used up in order, and the list holds just two. A test with more dialogs needs
  // more entries, since the hook takes the front without looking whether there is one.
  std::vector<int> results = {1, 4};
  f.tools.TextDialog = [&](kv::ComTxtDatatyp& t) {
    // Replaces the shared string in the record it is given, as a user typing a new text would.
    t.text = std::make_shared<const std::string>("B");
    const int r = results.front();
    results.erase(results.begin());
    return r;
  };
  f.tools.StartTool(kv::tmText);
  f.Move(f.At(20000, 20000));
  f.Click(f.At(20000, 20000));
  EXPECT_EQ(f.in.ToolMode, kv::tmText);
  f.Move(f.At(50000, 20000));
  f.Click(f.At(50000, 20000));
  // The tool ran on after the first click and has ended after the second, yet the count below
  // shows that both texts were placed.
  EXPECT_EQ(f.in.ToolMode, kv::tmNone);
  EXPECT_EQ(f.sink.messages, std::vector<std::string>{kv::kMixedByteText});
  EXPECT_EQ(f.Live(kv::ckText), 2);
}

TEST(DrawingTools, BitmapsArePlacedAtEachClickWithOneUndoEach) {
  TToolFixture f;
  // Fatal on failure, because without a loadable image the tool would report an error and end, and
  // the checks below would say nothing about placing.
  ASSERT_TRUE(kvtest::UseTinyBitmap(f.store, f.home.root()));
  f.tools.StartTool(kv::tmBmp);
  const std::vector<uint8_t> empty = f.File();
  f.Move(f.At(20000, 20000));
  f.Click(f.At(20000, 20000));
  EXPECT_EQ(f.Live(kv::ckBitmap), 1);
  // After placing, the tool is back at the step it starts with, ready for the same bitmap at
  // another place.
  EXPECT_EQ(f.in.ToolStep, 2);
  EXPECT_EQ(f.in.ToolMode, kv::tmBmp);
  EXPECT_TRUE(f.sink.messages.empty());
  f.store.UndoGroup();
  EXPECT_EQ(f.File(), empty);
}

TEST(DrawingTools, CtrlASelectsEveryShownCommentAndStartsTheSelectTool) {
  TToolFixture f;
  f.AddLine(20000, 40000, 60000, 40000);
  f.AddLine(20000, 60000, 60000, 60000);
  // Taken after both lines are drawn, so only the marks of the selection can make the later
  // picture differ.
  const QImage before = f.Image();
  f.Key(Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(f.in.ToolMode, kv::tmSelect);
  EXPECT_EQ(f.store.SelectedCount(), 2u);
  EXPECT_NE(f.Image(), before);
  // Esc must clear the selection and take its marks out of the picture to the last pixel.
  f.Key(Qt::Key_Escape);
  EXPECT_EQ(f.store.SelectedCount(), 0u);
  EXPECT_EQ(f.Image(), before);
}

TEST(DrawingTools, ABitmapOrMacroThatCannotLoadEndsTheToolAndDrawsNothing) {
  for (const uint8_t mode : {kv::tmBmp, kv::tmMac}) {
    SCOPED_TRACE(int(mode));
    TToolFixture f;
    kv::ComBmpDatatyp& b = f.store.BitmapTemplate;
    b.fileName = f.home.root() + "/missing.bmp";
    b.xmin = b.ymin = 0;
    // The box has a size, so there would be something to show. The missing file is then the only
    // reason why nothing is drawn.
    b.xmax = b.ymax = 20000;
    f.store.MacroTemplate.fileName = f.home.root() + "/missing.cmt";
    f.tools.StartTool(mode);
    const QImage before = f.Image();
    f.Move(f.At(20000, 20000));
    f.Click(f.At(20000, 20000));
    // Exactly one message although the cursor both moves and clicks: the failure ends the tool,
    // and what follows stays silent.
    EXPECT_EQ(f.sink.messages,
              std::vector<std::string>{mode == kv::tmBmp ? kv::kBitmapLoadError : kv::kMacroLoadError});
    EXPECT_EQ(f.in.ToolMode, kv::tmNone);
    EXPECT_EQ(f.Live(kv::ckBitmap) + f.Live(kv::ckMacro), 0);
    EXPECT_EQ(f.Image(), before);
  }
}

// ---- the Select tool ----------------------------------------------------------------------------

TEST(DrawingTools, ShiftTogglesTheSelection) {
  TToolFixture f;
  kv::ComLinDataTyp* a = f.AddLine(20000, 40000, 60000, 40000);
  kv::ComLinDataTyp* b = f.AddLine(20000, 60000, 60000, 60000);
  const QImage before = f.Image();
  f.tools.StartTool(kv::tmSelect);
  // Points in the middle of the lines, away from the ends, where a press would take hold of a grip
  // instead.
  const QPoint onA = f.At(40000, 40000), onB = f.At(40000, 60000);
  f.Move(onA);
  EXPECT_TRUE(f.st.HoverShown);
  EXPECT_NE(f.Image(), before);
  f.Click(onA);
  EXPECT_EQ(f.store.SelectedCount(), 1u);
  EXPECT_TRUE(f.store.IsSelected(kv::ckLine, a));
  // Without Shift a click replaces the selection, so only b is left.
  f.Click(onB);
  EXPECT_EQ(f.store.SelectedCount(), 1u);
  EXPECT_TRUE(f.store.IsSelected(kv::ckLine, b));
  // With Shift the clicked line is added, or taken out if it was already selected, as the second
  // of these two clicks shows.
  f.Click(onA, Qt::ShiftModifier);
  EXPECT_EQ(f.store.SelectedCount(), 2u);
  f.Click(onA, Qt::ShiftModifier);
  EXPECT_EQ(f.store.SelectedCount(), 1u);
  EXPECT_TRUE(f.store.IsSelected(kv::ckLine, b));
  // Ending the tool takes the grips and the hover marks away.
  f.Move(onA);
  f.Key(Qt::Key_Escape);
  EXPECT_EQ(f.in.ToolMode, kv::tmNone);
  EXPECT_EQ(f.store.SelectedCount(), 0u);
  EXPECT_EQ(f.Image(), before);
}

TEST(DrawingTools, ADoubleClickRunsItsHookFirstAndTheClickItConsumesDoesNothing) {
  TToolFixture f;
  kv::ComLinDataTyp* a = f.AddLine(20000, 40000, 60000, 40000);
  f.tools.StartTool(kv::tmSelect);
  int calls = 0;
  f.tools.DoubleClick = [&](kv::TKorvane2Widget&, QPoint) {
    ++calls;
    // The hook runs before the tool handles the press, so the tool is still at its idle step.
    EXPECT_EQ(f.in.ToolStep, 0);
    // Tells the tool to ignore this press and the release that belongs to it. The flag is cleared
    // again by the time of the last check, so a later click works normally.
    f.in.ClickConsumed = true;
  };
  // The first click selects; the second (a double-click event in place of
  // its press), taken by the hook, does not toggle the selection off.
  const QPoint p = f.At(40000, 40000);
  f.Click(p);
  // Built by hand because it stands in the place of the second press: the sequence is press,
  // release, double click, release.
  QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(p), f.d->mapToGlobal(QPointF(p)), Qt::LeftButton,
                  Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(f.d, &dbl);
  f.Release(p);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(f.store.IsSelected(kv::ckLine, a));
  EXPECT_EQ(f.in.ToolStep, 0);
  EXPECT_FALSE(f.in.ClickConsumed);
}

TEST(DrawingTools, TheAreaRectangleAppearsOnlyAfterTheFirstMove) {
  TToolFixture f;
  // Lies within the area dragged below, from (20000, 20000) to (50000, 45000). The second line
  // starts at x = 90000, well outside.
  kv::ComLinDataTyp* inside = f.AddLine(30000, 30000, 40000, 30000);
  f.AddLine(90000, 30000, 95000, 30000);
  f.tools.StartTool(kv::tmSelect);
  const QImage before = f.Image();
  const QPoint a = f.At(20000, 20000), b = f.At(50000, 45000);
  f.Press(a);
  // The press on an empty place is only noted. It may still turn out to be a click, which starts a
  // polygon instead, so nothing is drawn yet.
  EXPECT_EQ(f.in.ToolStep, 1);
  EXPECT_EQ(f.Image(), before);
  f.Move(b, Qt::LeftButton);
  EXPECT_EQ(f.in.ToolStep, 2);
  EXPECT_NE(f.Image(), before);
  f.Release(b);
  EXPECT_EQ(f.store.SelectedCount(), 1u);
  EXPECT_TRUE(f.store.IsSelected(kv::ckLine, inside));
  f.Key(Qt::Key_Escape);
  EXPECT_EQ(f.Image(), before);
}

TEST(DrawingTools, APolygonClosedByEnterSelectsWhatLiesInsideOrCrossesIt) {
  // What lies inside is selected; lines crossing the outline too when the
  // selection deletes on the area boundary, which then asks before it
  // deletes (Cancel here: everything shown goes again).
  for (const bool boundary : {false, true}) {
    SCOPED_TRACE(boundary);
    TToolFixture f;
    // At y = 30000 the triangle used below reaches from x = 26667 to 53333, so this line is
    // inside. At y = 25000 its right edge is at x = 56667, between the ends of the crossing line
    // at 50000 and 70000.
    kv::ComLinDataTyp* inside = f.AddLine(30000, 30000, 35000, 32000);
    kv::ComLinDataTyp* crossing = f.AddLine(50000, 25000, 70000, 25000);
    kv::ComLinDataTyp* outside = f.AddLine(90000, 60000, 95000, 60000);
    f.tools.StartTool(kv::tmSelect);
    f.st.DeleteInArea = boundary;
    const QImage before = f.Image();
    // Stays empty if the question never comes. The states are recorded inside the hook because
    // Cancel clears the selection before the test could look.
    std::vector<bool> asked;
    f.tools.Questions.OkCancel = [&](QWidget*, const QString& text) {
      EXPECT_EQ(text.toStdString(), kv::kDeleteOnBoundary);
      asked = {f.store.IsSelected(kv::ckLine, inside), f.store.IsSelected(kv::ckLine, crossing),
               f.store.IsSelected(kv::ckLine, outside)};
      return false;
    };
    const QPoint p[3] = {f.At(20000, 20000), f.At(60000, 20000), f.At(40000, 50000)};
    f.Click(p[0]);
    // A click on an empty place starts a polygon at step 7. From the second corner on the step is
    // 8.
    EXPECT_EQ(f.in.ToolStep, 7);
    for (int i = 1; i < 3; ++i) {
      f.Move(p[i]);
      f.Click(p[i]);
      EXPECT_EQ(f.in.ToolStep, 8);
    }
    // Moves off the last corner, so that a rubber segment is showing when Enter closes the
    // polygon.
    f.Move(f.At(30000, 60000));
    f.Key(Qt::Key_Return);
    EXPECT_EQ(f.in.ToolStep, 0);
    if (boundary) {
      EXPECT_EQ(asked, (std::vector<bool>{true, true, false}));
      EXPECT_EQ(f.store.SelectedCount(), 0u);
      // Refusing the deletion also removes the marks, before the tool itself ends.
      EXPECT_EQ(f.Image(), before);
    } else {
      EXPECT_TRUE(asked.empty());
      EXPECT_TRUE(f.store.IsSelected(kv::ckLine, inside));
      EXPECT_FALSE(f.store.IsSelected(kv::ckLine, crossing));
      EXPECT_FALSE(f.store.IsSelected(kv::ckLine, outside));
    }
    f.Key(Qt::Key_Escape);
    EXPECT_EQ(f.Image(), before);
  }
}

TEST(DrawingTools, ATwentyFirstPolygonPointIsRefused) {
  TToolFixture f;
  f.tools.StartTool(kv::tmSelect);
  // Pixel positions are used directly, as only the number of corners matters here and not what
  // they enclose.
  const QPoint start(40, 300);
  f.Click(start);
  for (int i = 1; i <= 19; ++i) {
    // A zigzag between y = 200 and y = 300 in steps of 25 pixels. It ends at x = 515, inside the
    // area 601 wide, and no corner repeats the one before it.
    const QPoint p(40 + 25 * i, i % 2 ? 200 : 300);
    f.Move(p);
    f.Click(p);
  }
  // The start and nineteen more clicks are twenty corners, and the count is one higher than that.
  // The refused click below brings it down to 20.
  EXPECT_EQ(f.st.Area.count, 21);
  EXPECT_TRUE(f.sink.messages.empty());
  f.Move(QPoint(560, 100));
  f.Click(QPoint(560, 100));
  EXPECT_EQ(f.sink.messages, std::vector<std::string>{kv::kCannotInputMore});
  EXPECT_EQ(f.st.Area.count, 20);
  // The refusal does not end the input: the polygon stays at step 8 and can still be closed.
  EXPECT_EQ(f.in.ToolStep, 8);
}

// ---- drags -----------------------------------------------------------------------------------------

// The lines of an encoded comment file, read back.
std::vector<kv::ComLinDataTyp> LinesOf(const std::vector<uint8_t>& file) {
  // Reads the bytes into a store of its own and copies the live lines out, because that store is
  // gone when the function returns. It thus checks what would be saved and not the records in
  // memory.
  kv::TCommentStore s;
  s.InitCommentStore();
  EXPECT_EQ(kv::ReadCommentMemory(s, nullptr, file, "x.cmt"), 0);
  std::vector<kv::ComLinDataTyp> out;
  kv::TComEntityHeader* e = nullptr;
  while (s.NextComment(kv::ckLine, e))
    if (!e->deleted) out.push_back(*static_cast<kv::ComLinDataTyp*>(e));
  return out;
}

TEST(DrawingTools, DragsMoveCopyAndReshapeWithOneUndoEach) {
  struct TCase {
    const char* name;
    // The press point decides what is dragged: 40000 is the middle of the line and moves it, 60000
    // is its end and reshapes it.
    double pressX;  // on the line from (20000, 40000) to (60000, 40000)
    Qt::KeyboardModifiers mods;
    int lines;  // live lines afterwards
    bool grip;  // the end is dragged and lands on the cursor; the start stays
  };
  const TCase cases[] = {
      {"move", 40000, Qt::NoModifier, 1, false},
      {"copy", 40000, Qt::ControlModifier, 2, false},
      {"end grip", 60000, Qt::NoModifier, 1, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TToolFixture f;
    f.AddLine(20000, 40000, 60000, 40000);
    // Forgets how the line itself was added, so the single undo below can only take back the drag.
    f.store.EmptyUndoRing();
    f.tools.StartTool(kv::tmSelect);
    const std::vector<uint8_t> before = f.File();
    const QPoint a = f.At(c.pressX, 40000), b = a + QPoint(30, -20);
    // A pixel covers many comment units, so the expected position is not a round number. It is
    // computed with the form's own conversion from the same two pixels.
    int32_t ax = a.x(), ay = a.y(), bx = b.x(), by = b.y();
    f.d->form().ClientToCommentInt(ax, ay);
    f.d->form().ClientToCommentInt(bx, by);
    f.Press(a);
    // Pressing on a line gives step 3, and the first move turns it into a drag at step 4.
    EXPECT_EQ(f.in.ToolStep, 3);
    f.Move(a + QPoint(10, -5), Qt::LeftButton);
    EXPECT_EQ(f.in.ToolStep, 4);
    f.Move(b, Qt::LeftButton);
    // Ctrl is passed with the release only, so whether the drag copies or moves is decided when
    // the button goes up.
    f.Release(b, c.mods);
    EXPECT_EQ(f.Live(kv::ckLine), c.lines);
    const std::vector<kv::ComLinDataTyp> lines = LinesOf(f.File());
    ASSERT_EQ(int(lines.size()), c.lines);
    // The copy comes after its original, so the last line is the copied one. In the other two
    // cases there is only one line.
    const kv::ComLinDataTyp& moved = lines.back();
    const int32_t dx = bx - ax, dy = by - ay;
    // A grip drag leaves the start where it is and puts the end exactly at the cursor. A move adds
    // the same difference to both ends, which keeps the length.
    EXPECT_EQ(moved.x1, 20000 + (c.grip ? 0 : dx));
    EXPECT_EQ(moved.y1, 40000 + (c.grip ? 0 : dy));
    EXPECT_EQ(moved.x2, c.grip ? bx : 60000 + dx);
    EXPECT_EQ(moved.y2, c.grip ? by : 40000 + dy);
    f.store.UndoGroup();
    EXPECT_EQ(f.File(), before);
  }
}

TEST(DrawingTools, DraggingTheSelectionMovesItAllAsOneUndo) {
  TToolFixture f;
  f.AddLine(20000, 40000, 60000, 40000);
  f.AddLine(20000, 60000, 60000, 60000);
  f.tools.StartTool(kv::tmSelect);
  f.Click(f.At(40000, 40000));
  f.Click(f.At(40000, 60000), Qt::ShiftModifier);
  ASSERT_EQ(f.store.SelectedCount(), 2u);
  const std::vector<uint8_t> before = f.File();
  const QPoint a = f.At(40000, 60000), b = a + QPoint(-40, 25);
  f.Press(a);
  // A press on a line of this selection gives step 5 and then 6 when moved, in place of 3 and 4
  // for the single line in the test before.
  EXPECT_EQ(f.in.ToolStep, 5);
  f.Move(a + QPoint(-5, 5), Qt::LeftButton);
  EXPECT_EQ(f.in.ToolStep, 6);
  f.Move(b, Qt::LeftButton);
  f.Release(b);
  EXPECT_EQ(f.Live(kv::ckLine), 2);
  // The moved lines stay selected, so they can be dragged again.
  EXPECT_EQ(f.store.SelectedCount(), 2u);
  // Forty pixels to the left are more than 7000 units, so both starts go from 20000 to well below
  // it. One line left behind would fail.
  for (const kv::ComLinDataTyp& l : LinesOf(f.File())) EXPECT_LT(l.x1, 20000);
  f.store.UndoGroup();
  EXPECT_EQ(f.File(), before);
  // The picture of the moved selection goes with the tool.
  f.Key(Qt::Key_Escape);
  EXPECT_EQ(f.store.SelectedCount(), 0u);
}

// ---- keys -----------------------------------------------------------------------------------------

TEST(DrawingTools, CtrlSwapsTheZoomCursors) {
  TToolFixture f;
  f.w.window->SetChildCursorMode(3);
  // A key click is a press and a release, and the pair swaps the cursors once: from 3 to 4 here,
  // and back to 3 with the next.
  f.Key(Qt::Key_Control, Qt::ControlModifier);
  EXPECT_EQ(f.w.program->CursorMode, 4);
  f.Key(Qt::Key_Control, Qt::ControlModifier);
  EXPECT_EQ(f.w.program->CursorMode, 3);
  // With another cursor Ctrl switches drag mode off, Shift on.
  f.w.window->SetChildCursorMode(2);
  f.Key(Qt::Key_Shift, Qt::ShiftModifier);
  EXPECT_TRUE(f.w.program->DragModeOn);
  f.Key(Qt::Key_Control, Qt::ControlModifier);
  EXPECT_FALSE(f.w.program->DragModeOn);
}

TEST(DrawingTools, KeypadDigitsAndFunctionKeysGiveNoLetterCommand) {
  TToolFixture f;
  struct TCase {
    int key;
    Qt::KeyboardModifiers mods;
  };
  // No tool is running, so these keys have nothing to act on and must not report an unavailable
  // command.
  for (const TCase c : {TCase{Qt::Key_1, Qt::KeypadModifier}, TCase{Qt::Key_5, Qt::KeypadModifier},
                        TCase{Qt::Key_F1, Qt::NoModifier}, TCase{Qt::Key_F12, Qt::NoModifier},
                        TCase{Qt::Key_O, Qt::NoModifier}, TCase{Qt::Key_Y, Qt::NoModifier},
                        TCase{Qt::Key_A, Qt::NoModifier}}) {
    f.Key(c.key, c.mods);
    EXPECT_TRUE(f.sink.messages.empty()) << c.key;
  }
  // A letter whose command is not available says so.
  f.Key(Qt::Key_B);
  EXPECT_EQ(f.sink.messages, std::vector<std::string>{kv::kCommandCannotRun});
  f.sink.messages.clear();
  // The S key arms the same-point input while a tool waits for a point. Without a tool it is
  // refused like any other unavailable command.
  f.Key(Qt::Key_S);
  EXPECT_EQ(f.sink.messages, std::vector<std::string>{kv::kCommandCannotRun});
  // Keypad Enter still ends a tool.
  f.tools.StartTool(kv::tmLine);
  f.Key(Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_EQ(f.in.ToolMode, kv::tmNone);
}

// ---- exact erasing --------------------------------------------------------------------------------

TEST(DrawingTools, EndingAToolLeavesThePictureAsItWas) {
  struct TCase {
    const char* name;
    std::function<void(TToolFixture&)> run;
  };
  // Every entry stops in the middle of an input with something temporary on the screen. The shared
  // loop below then ends the tool and compares the pictures, so a new tool needs only an entry
  // here.
  const std::vector<TCase> cases = {
      {"select hover",
       [](TToolFixture& f) {
         f.tools.StartTool(kv::tmSelect);
         f.Move(f.At(40000, 40000));
       }},
      {"select hover across a redraw",
       [](TToolFixture& f) {
         f.tools.StartTool(kv::tmSelect);
         f.Move(f.At(40000, 40000));
         // The redraw comes between two moves, so the hover mark has to be kept in step with the
         // new picture. Remains of the old mark would fail the final comparison.
         f.d->DisAgnClick();
         f.Move(f.At(35000, 40000));
       }},
      {"polyline across a redraw",
       [](TToolFixture& f) {
         f.tools.ComPLineClick();
         f.Click(f.At(20000, 20000));
         f.Move(f.At(50000, 20000));
         // The same check for a rubber segment: it is shown before the redraw and moved after it.
         f.d->DisAgnClick();
         f.Move(f.At(50000, 50000));
       }},
      {"select grips",
       [](TToolFixture& f) {
         f.tools.StartTool(kv::tmSelect);
         f.Click(f.At(40000, 40000));
       }},
      {"select polygon",
       [](TToolFixture& f) {
         f.tools.StartTool(kv::tmSelect);
         f.Click(f.At(70000, 70000));
         f.Move(f.At(90000, 70000));
         f.Click(f.At(90000, 70000));
         // Leaves a fixed edge and a rubber edge on the screen, both of which have to be erased.
         f.Move(f.At(90000, 90000));
       }},
      {"rectangle clicks",
       [](TToolFixture& f) {
         f.st.RectClickInput = true;
         f.tools.StartTool(kv::tmRect);
         f.Click(f.At(20000, 20000));
         f.Move(f.At(50000, 50000));
       }},
      {"long circle clicks",
       [](TToolFixture& f) {
         f.st.RectClickInput = true;
         f.tools.StartTool(kv::tmLongCir);
         f.Click(f.At(20000, 20000));
         f.Move(f.At(50000, 30000));
       }},
      {"text",
       [](TToolFixture& f) {
         f.store.TextTemplate.text = std::make_shared<const std::string>("Tx");
         f.store.TextTemplate.color = 1;
         f.w.program->settings.TextFontKind = 1;  // the system font
         f.store.TextTemplate.height = 3000;
         f.store.TextTemplate.width = 2000;
         f.tools.StartTool(kv::tmText);
         f.Move(f.At(20000, 20000));
         // The second move has to erase the text at the first place before showing it at the next.
         f.Move(f.At(30000, 25000));
       }},
      {"bitmap",
       [](TToolFixture& f) {
         kv::ComBmpDatatyp& t = f.store.BitmapTemplate;
         t.xmin = t.ymin = 0;
         t.xmax = t.ymax = 20000;
         f.tools.StartTool(kv::tmBmp);
         f.Move(f.At(20000, 20000));
         f.Move(f.At(30000, 25000));
       }},
      {"polyline",
       [](TToolFixture& f) {
         f.tools.ComPLineClick();
         f.Click(f.At(20000, 20000));
         f.Move(f.At(50000, 20000));
         f.Click(f.At(50000, 20000));
         f.Move(f.At(50000, 50000));
       }},
      {"same-point cross",
       [](TToolFixture& f) {
         f.st.RectClickInput = true;
         f.tools.StartTool(kv::tmRect);
         f.Key(Qt::Key_S);
         EXPECT_EQ(f.in.SamePointSnap, 1);
         f.Move(f.At(100000 - 200, 300));  // by the drawing's corner (4000, 0)
         EXPECT_EQ(f.in.SamePointSnap, 2);
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TToolFixture f;
    // Gives the select entries a line to find: it runs through (40000, 40000), where they hover
    // and click.
    f.AddLine(30000, 40000, 50000, 40000);
    const QImage before = f.Image();
    c.run(f);
    // Proves that the entry drew something. Without it the comparison at the end could pass for a
    // tool that shows nothing.
    EXPECT_NE(f.Image(), before);
    f.Key(Qt::Key_Escape);
    // Esc may only drop the current input and leave the tool running, as with polylines, so the
    // tool is then switched off explicitly.
    if (f.in.ToolMode != kv::tmNone) f.tools.SetTool(kv::tmNone);
    EXPECT_EQ(f.Image(), before);
    EXPECT_TRUE(f.sink.messages.empty());
  }
}

// ---- commands that end the tool ---------------------------------------------------------------

// The polylines of the store and their vertex counts.
std::vector<int> LivePolylines(kv::TCommentStore& store) {
  // Lists the vertex count of each polyline not marked as deleted, so {3} says both that there is
  // one polyline and that it has three vertices.
  std::vector<int> live;
  kv::TComEntityHeader* e = nullptr;
  while (store.NextComment(kv::ckPolyline, e)) {
    if (e->deleted) continue;
    int n = 0;
    for (const kv::ComPntDataTyp* q = static_cast<kv::ComFLinDataTyp*>(e)->firstPoint; q; q = q->next) ++n;
    live.push_back(n);
  }
  return live;
}

// The polylines of a comment file and their vertex counts.
std::vector<int> PolylinesOfFile(const std::string& path) {
  kv::TCommentStore read;
  read.InitCommentStore();
  // A file that cannot be read gives {-1}, which no polyline can have, so it is told apart from a
  // file without polylines.
  if (kv::ReadCommentFile(read, nullptr, path) != 0) return {-1};
  return LivePolylines(read);
}

// Every command that ends or interrupts the tool keeps a polyline being
// entered by the tool's own rule (three clicks: three vertices), and no
// tool runs afterwards; the saving commands write it. A menu counts when it
// opens. Questions about the changed comments are answered as the row says.
TEST(DrawingTools, CommandsThatEndTheToolKeepThePolylineBeingEntered) {
  using kv::TSaveAnswer;
  struct TCase {
    std::string what;
    TSaveAnswer answer;
    std::function<void(TToolFixture&)> run;
    std::string saved;  // the comment file written ("" none; "tools.cmt" beside the drawing)
  };
  // Finds a menu by its title and sends the signal of its opening. The menu is not popped up, so
  // nothing waits for the user.
  auto menu = [](const char* title) {
    return [title](TToolFixture& f) {
      QMenu* found = nullptr;
      for (QMenu* m : f.w.window->findChildren<QMenu*>())
        if (m->title() == QLatin1String(title)) found = m;
      // Leaves only this lambda when it fails. The checks after the call still run for the row.
      ASSERT_NE(found, nullptr) << title;
      emit found->aboutToShow();
    };
  };
  // Triggers the action with this exact text, ampersand and dots included, as a click on the menu
  // item would.
  auto action = [](const char* text) {
    return [text](TToolFixture& f) {
      QAction* found = nullptr;
      for (QAction* a : f.w.window->findChildren<QAction*>())
        if (a->text() == QLatin1String(text)) found = a;
      ASSERT_NE(found, nullptr) << text;
      found->trigger();
    };
  };
  std::vector<TCase> cases;
  for (const char* title : {"File(&F)", "Edit(&E)", "Request(&R)", "Output(&O)", "ZoomWindow1..5(&N)",
                            "DisplayRotateAngle(&K)...", "Page(&P)", "Toolbar(&T)", "Set(&S)", "Comment(&C)"})
    cases.push_back({std::string("opening ") + title, TSaveAnswer::Cancel, menu(title), ""});
  cases.push_back({"Save comment", TSaveAnswer::Cancel, action("Save comment(&S)"), "tools.cmt"});
  cases.push_back(
      {"Save comment as new name", TSaveAnswer::Cancel, action("Save comment as new name(&A)..."), "as.cmt"});
  cases.push_back({"Create new comment", TSaveAnswer::Cancel, action("Create new comment(&E)..."), ""});
  cases.push_back({"Open", TSaveAnswer::Cancel, action("Open(&O)..."), ""});
  // The only row answered with Yes: the comments are saved beside the drawing before the recent
  // file opens.
  cases.push_back({"a recent file, saved", TSaveAnswer::Yes,
                   [](TToolFixture& f) { f.w.window->FileOpenNItemClick(1); }, "tools.cmt"});
  cases.push_back({"thumbnails", TSaveAnswer::Cancel,
                   [](TToolFixture& f) { kv::WindowCommandsOf(*f.w.window)->ThumbnailON1Click(); }, ""});
  cases.push_back(
      {"a thumbnail chosen", TSaveAnswer::Cancel,
       [](TToolFixture& f) {
         kv::WindowCommandsOf(*f.w.window)->Ik5Thumb1SelectFile(f.home.root() + "/KorvaneThumb/x.hgl");
       },
       ""});
  cases.push_back(
      {"closing the window", TSaveAnswer::Cancel, [](TToolFixture& f) { f.w.window->close(); }, ""});
  cases.push_back(
      {"a dropped file", TSaveAnswer::Cancel,
       [](TToolFixture& f) { kv::WindowCommandsOf(*f.w.window)->DropFiles({f.home.root() + "/tools.hgl"}); },
       ""});
  cases.push_back({"the hand-over of a second start", TSaveAnswer::Cancel,
                   [](TToolFixture& f) {
                     bool done = false;
                     // The hand-over reports its end through a callback, so the row waits up to
                     // five seconds before the checks look at the store.
                     f.w.window->HandOver(QString::fromStdString(f.home.root() + "/tools.hgl"),
                                          [&done] { done = true; });
                     kvtest::WaitFor([&done] { return done; }, 5000);
                   },
                   ""});
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TToolFixture f;
    int asked = 0;
    // With Cancel the command is called off after the tool has ended. The comments are then not
    // replaced, and the polyline can still be found in the store.
    f.w.program->CommentQuestions.NoOkCancel = [&](QWidget*, const QString&) {
      ++asked;
      return c.answer;
    };
    f.w.program->CommentQuestions.SaveFileName = [&f](QWidget*, const kv::TSaveDialogRequest&) {
      return QString::fromStdString(f.home.root() + "/as.cmt");
    };
    f.tools.ComPLineClick();
    for (const QPoint p : {f.At(20000, 20000), f.At(60000, 20000), f.At(60000, 50000)}) {
      f.Move(p);
      f.Click(p);
    }
    // A polyline under input does not count as a comment of the store yet, so the polyline found
    // later must come from the command that ended the tool.
    ASSERT_EQ(f.Live(kv::ckPolyline), 0) << "being entered";
    c.run(f);
    EXPECT_EQ(f.in.ToolMode, kv::tmNone);
    std::vector<int> live;
    kv::TComEntityHeader* e = nullptr;
    while (f.store.NextComment(kv::ckPolyline, e)) {
      if (e->deleted) continue;
      int n = 0;
      for (const kv::ComPntDataTyp* q = static_cast<kv::ComFLinDataTyp*>(e)->firstPoint; q; q = q->next) ++n;
      live.push_back(n);
    }
    // One polyline with the three clicked vertices: the segment to the cursor is not kept, and the
    // input is not committed twice.
    EXPECT_EQ(live, std::vector<int>{3});
    if (!c.saved.empty()) {
      EXPECT_EQ(PolylinesOfFile(f.home.root() + "/" + c.saved), std::vector<int>{3});
    }
  }
}

// Opening a menu leaves the Select tool and its selection, which the
// menu's comment commands act on.
TEST(DrawingTools, OpeningAMenuKeepsTheSelection) {
  TToolFixture f;
  f.AddLine(20000, 20000, 60000, 20000);
  f.tools.StartTool(kv::tmSelect);
  // Starts on an empty place and encloses the line at y = 20000, so it selects by area and does
  // not move anything.
  f.Drag(f.At(10000, 10000), f.At(70000, 30000));
  ASSERT_EQ(f.store.SelectedCount(), 1u);
  // Searched by title among all menus of the window; the signal alone stands for the opening.
  for (QMenu* m : f.w.window->findChildren<QMenu*>())
    if (m->title() == QLatin1String("Edit(&E)")) emit m->aboutToShow();
  EXPECT_EQ(f.in.ToolMode, kv::tmSelect);
  EXPECT_EQ(f.store.SelectedCount(), 1u);
}

// Esc still disposes of the polyline being entered.
TEST(DrawingTools, EscDisposesOfThePolylineBeingEntered) {
  TToolFixture f;
  f.tools.ComPLineClick();
  for (const QPoint p : {f.At(20000, 20000), f.At(60000, 20000), f.At(60000, 50000)}) {
    f.Move(p);
    f.Click(p);
  }
  f.Key(Qt::Key_Escape);
  EXPECT_EQ(f.Live(kv::ckPolyline), 0);
  // Opening a menu finishes the running tool and would keep a polyline being entered. The one
  // given up by Esc must not come back this way.
  emit f.w.window->menuBar()->findChildren<QMenu*>().front()->aboutToShow();
  EXPECT_EQ(f.Live(kv::ckPolyline), 0);
}

// The press a double click consumed is the Select tool's only: after a
// double-click edit whose dialog took the release, the next tool's first
// stroke is drawn.
TEST(DrawingTools, TheFirstStrokeAfterADoubleClickEditIsDrawn) {
  TToolFixture f;
  f.tools.StartTool(kv::tmSelect);
  f.in.ClickConsumed = true;  // as the double click leaves it
  // Starting another tool has to drop the flag. If it stayed set, the press of the drag below
  // would be swallowed and no line drawn.
  f.tools.StartTool(kv::tmLine);
  f.Move(f.At(20000, 20000));
  f.Drag(f.At(20000, 20000), f.At(60000, 40000));
  EXPECT_EQ(f.Live(kv::ckLine), 1);
}

}  // namespace

// ---- the command routing ---------------------------------------------------------------------

namespace {

// Closes the modal dialog a command opens, once it is shown.
void CloseModalWhenShown() {
  // Must be called before the command is triggered, because the trigger returns only after the
  // dialog closes. The timer fires inside the dialog's own event loop, looks every 20 ms, and
  // deletes itself once it has closed a dialog.
  auto* timer = new QTimer(&kvtest::App());
  QObject::connect(timer, &QTimer::timeout, timer, [timer] {
    if (QWidget* m = QApplication::activeModalWidget()) {
      m->close();
      timer->deleteLater();
    }
  });
  timer->start(20);
}

// Returns the first action whose object name or text matches exactly, so a leading blank as in "
// 90 degree(&1)" counts. Without a match it returns null, which callers check before use.
QAction* ActionNamed(kv::TKorvaneMForm& window, const QString& nameOrText) {
  for (QAction* a : window.findChildren<QAction*>())
    if (a->objectName() == nameOrText || a->text() == nameOrText) return a;
  return nullptr;
}

}  // namespace

// Every command of the routing table runs its preparation from wherever it
// starts: a toolbar button, a menu item or its key all trigger the one
// action. Finishing commands keep a polyline being entered (three clicks,
// three vertices) and drop a rectangle of one placed corner; the commands
// that change the view keep the tool's input, so that the next click
// completes the rectangle from the corner the user clicked.
TEST(DrawingTools, EveryRoutedCommandPreparesTheToolAsItsRowSays) {
  // With kFinish the tool ends before the command runs; with kSuspend it goes on afterwards with
  // the input made so far.
  enum TPrep { kFinish, kSuspend };
  struct TRow {
    std::string command;  // the action's object name or text
    TPrep prep;
  };
  // Toolbar buttons are given by object name and menu items by text. The name matters for the
  // outputs too: the loop expects a row with "Out" in its name, and PlotBtn97, to open a dialog
  // that records what it sees.
  const std::vector<TRow> rows = {
      // Output toolbar and its menu.
      {"PlotBtn97", kFinish},         {"PDFOutBtn97", kFinish},
      {"TIFOutBtn97", kFinish},       {"DXFOutBtn97", kFinish},
      {"JPGOutBtn97", kFinish},       {"BMPOutBtn97", kFinish},
      {"IGESOutBtn97", kFinish},      {"EMFOutBtn97", kFinish},
      {"PS_OutBtn97", kFinish},       {"SetPenBtn97", kFinish},
      {"CopyClrBtn97", kFinish},      {"ZoomWindow1(&1)", kFinish},
      {" 90 degree(&1)", kFinish},    {"180 degree(&2)", kFinish},
      {"270 degree(&3)", kFinish},    {"DisplayMirror(&M)", kFinish},
      {"DisplayGrid(&G)", kFinish},   {"ReqDimPntBtn", kFinish},
      {"PageDisplayBtn", kFinish},    {"ThumbnailDisplayBtn", kFinish},
      {"DragMode(&C)", kFinish},      {"DisplayAll(&A)", kSuspend},
      {"ZoomWindow(&Z)", kSuspend},   {"ZoomUp(&U)", kSuspend},
      {"ZoomDown(&D)", kSuspend},     {"ZoomUp", kSuspend},
      {"DisplayAgain(&R)", kSuspend}, {"Undo display(&B)", kSuspend},
      {"Redo display(&F)", kSuspend}, {"ShiftRight(&R)", kSuspend},
      {"ShiftUpper(&P)", kSuspend},
  };
  for (const TRow& row : rows) {
    for (bool rectangle : {false, true}) {
      SCOPED_TRACE(row.command +
                   (rectangle ? ": a rectangle's first corner" : ": a polyline of three clicks"));
      TToolFixture f;
      f.w.program->CommentQuestions.NoOkCancel = [](QWidget*, const QString&) {
        return kv::TSaveAnswer::Cancel;
      };
      // What an export or the plot dialog sees when it opens.
      std::vector<int> seenByOutput = {-1};
      auto seen = [&f, &seenByOutput] { seenByOutput = LivePolylines(f.store); };
      // Stands in for the export dialogs. It records the store at the moment of opening, which
      // shows that the tool was finished before the output and not after it, and its 0 then ends
      // the command.
      kv::ExportCommandsOf(*f.w.window)->showDialog = [&seen](QDialog&) {
        seen();
        return 0;
      };
      f.w.window->PlotOutCommand().showDialog = [&seen](kv::TSetPlotForm&) {
        seen();
        return 0;
      };
      const QPoint a = f.At(20000, 20000), b = f.At(60000, 50000);
      kv::TInputPoint anchor{};
      if (rectangle) {
        // Click input with a single corner placed: step 2 waits for the opposite one, so the
        // rectangle is incomplete when the command comes.
        f.st.RectClickInput = true;
        f.tools.StartTool(kv::tmRect);
        f.Move(a);
        f.Click(a);
        ASSERT_EQ(f.in.ToolStep, 2);
        // Kept as a copy in comment units, which stay valid when the view changes; the pixel of
        // the corner does not.
        anchor = f.in.AnchorPoint;
      } else {
        f.tools.ComPLineClick();
        for (const QPoint p : {a, f.At(60000, 20000), b}) {
          f.Move(p);
          f.Click(p);
        }
      }
      QAction* command = ActionNamed(*f.w.window, QString::fromStdString(row.command));
      ASSERT_NE(command, nullptr);
      // This command opens a modal dialog that has no hook here, so the closer has to be waiting
      // before the trigger.
      if (row.command == "SetPenBtn97") CloseModalWhenShown();
      command->trigger();
      if (row.prep == kFinish) {
        EXPECT_EQ(f.in.ToolMode, kv::tmNone);
        // The rectangle with one corner is dropped and not completed with the cursor position.
        EXPECT_EQ(f.Live(kv::ckRectangle), 0);
        const bool output = row.command.find("Out") != std::string::npos || row.command == "PlotBtn97";
        if (!rectangle) {
          EXPECT_EQ(LivePolylines(f.store), std::vector<int>{3});
          if (output) {
            EXPECT_EQ(seenByOutput, std::vector<int>{3});
          }
        }
        continue;
      }
      // The view changed; the tool runs on.
      ASSERT_EQ(f.in.ToolMode, rectangle ? kv::tmRect : kv::tmPLine);
      if (rectangle) {
        // Mapped again on purpose: after a zoom or shift the same comment point lies at another
        // pixel than b, which was computed before the command.
        const QPoint c = f.At(60000, 50000);
        f.Move(c);
        f.Click(c);
        ASSERT_EQ(f.Live(kv::ckRectangle), 1);
        kv::TComEntityHeader* e = nullptr;
        ASSERT_TRUE(f.store.NextComment(kv::ckRectangle, e));
        // One corner is the point clicked before the view changed.
        const auto near = [](int32_t v, double w) { return std::fabs(v - w) <= 1; };
        // Whether the corner ends up as minimum or maximum depends on where the second click lies,
        // so either may match. One unit is allowed for rounding.
        EXPECT_TRUE(near(e->xmin, anchor.x) || near(e->xmax, anchor.x))
            << e->xmin << ".." << e->xmax << " " << anchor.x;
        EXPECT_TRUE(near(e->ymin, anchor.y) || near(e->ymax, anchor.y))
            << e->ymin << ".." << e->ymax << " " << anchor.y;
      } else {
        // Ends the input as a finishing command would. Three vertices show that the change of view
        // neither added nor lost one.
        f.tools.FinishTool();
        EXPECT_EQ(LivePolylines(f.store), std::vector<int>{3});
      }
    }
  }
}

// The page spin box, the pen-table button and a drawing window's own close
// button finish the tool first: the polyline is kept with its three
// vertices, on the page it was drawn on, and is saved.
TEST(DrawingTools, PageBoxPenTableAndWindowCloseFinishTheTool) {
  // Three pages parted by PG. The first is the usual L, so the clicks fall where they do in the
  // other tests.
  const std::string threePages = "IN;SP1;PU0,0;PD4000,0,4000,3000;PG;PU0,0;PD2000,2000;PG;PU0,0;PD1000,3000;";
  for (const char* what : {"page box", "pen table", "close"}) {
    SCOPED_TRACE(what);
    TToolFixture f(threePages);
    // The fixture has already opened the file under the setting of its start, so the file is
    // opened again for the page mode to count.
    f.w.program->settings.MultiPageMode = true;
    f.w.window->DoOpen(f.home.root() + "/tools.hgl");
    f.d->DisAllClick();
    f.tools.ComPLineClick();
    for (const QPoint p : {f.At(20000, 20000), f.At(60000, 20000), f.At(60000, 50000)}) {
      f.Move(p);
      f.Click(p);
    }
    const std::string what_ = what;
    if (what_ == "page box") {
      // Without a second page the spin box could not change to 2, and the tool would not be
      // disturbed at all.
      ASSERT_GE(f.w.program->drawing->dl.PageCount, 2);
      auto* spin = f.w.window->findChild<QSpinBox*>("UpDownPage97");
      ASSERT_NE(spin, nullptr);
      spin->setValue(2);
    } else if (what_ == "pen table") {
      QAction* pens = ActionNamed(*f.w.window, "SpeedButtonPenTable97");
      ASSERT_NE(pens, nullptr);
      ASSERT_NE(pens->menu(), nullptr);
      // The pen table is a menu on the button, so its opening signal is what ends the tool.
      emit pens->menu()->aboutToShow();
    } else {
      f.d->parentWidget()->close();
      // A closed window may only be marked for later deletion, which normally happens in the event
      // loop. Sending these events now lets the count reach 0. After this the test looks only at
      // the store and the tool, not at f.d.
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      EXPECT_EQ(f.w.window->DrawingWindowCount(), 0);
    }
    EXPECT_EQ(f.in.ToolMode, kv::tmNone);
    EXPECT_EQ(LivePolylines(f.store), std::vector<int>{3});
    // Writes the store and reads the file back, so the polyline is shown to be savable after its
    // window or page has gone.
    ASSERT_EQ(kv::WriteCommentFile(f.store, f.home.root() + "/kept.cmt"), 0);
    EXPECT_EQ(PolylinesOfFile(f.home.root() + "/kept.cmt"), std::vector<int>{3});
  }
}

// The toolbars hold the buttons of their lists, by their hints.
TEST(DrawingTools, ToolbarsHoldTheirButtons) {
  TToolFixture f;
  // The hints are compared in order with separators left out, so a button moved, added or renamed
  // in a bar fails here.
  const std::vector<std::pair<const char*, std::vector<const char*>>> bars = {
      {"ToolbarThumbnail", {"Display page", "Display thumbnail", "DisplayThumbnail+Page"}},
      {"ToolbarSetPen", {"Set pen of color,line width and on/off of use", "Select Pen Table"}},
      {"ToolbarDisp1",
       {"Undo display", "Redo display", "Display all", "Zoom display", "Zoom up", "Zoom down",
        "Display again"}},
      {"ToolbarDispShift",
       {"Display shift right", "Display shift left", "Display shift upper", "Display shift down"}},
      {"ToolbarDisRot", {"0", "90", "180", "270", "Mirror display", "Grid display"}},
      {"ToolbarReq",
       {"Dimension measurement between points", "Dimension measurement between lines",
        "Line connection search"}},
      {"ToolbarCopy",
       {"Copy to clipboard at minimum line & color pen",
        "Copy to clipboard at different line width & black pen"}},
  };
  for (const auto& [name, hints] : bars) {
    SCOPED_TRACE(name);
    auto* bar = f.w.window->findChild<QToolBar*>(name);
    ASSERT_NE(bar, nullptr);
    std::vector<std::string> got;
    for (QAction* a : bar->actions())
      if (!a->isSeparator()) got.push_back(a->toolTip().toStdString());
    EXPECT_EQ(got, std::vector<std::string>(hints.begin(), hints.end()));
  }
  // The thumbnail buttons are one group with the mode's button down, and
  // each switches the mode as the Display menu does.
  auto* page = ActionNamed(*f.w.window, "PageDisplayBtn");
  ASSERT_NE(page, nullptr);
  // Compares the button with the setting instead of expecting a fixed state, so it holds for
  // whichever mode the program starts in.
  EXPECT_TRUE(page->isChecked() == (f.w.program->settings.ThumbnailMode == 0));
  ActionNamed(*f.w.window, "ThumbnailPageDisplayBtn")->trigger();
  EXPECT_EQ(f.w.program->settings.ThumbnailMode, 2);
  // The toolbar button also moves the check mark of the matching menu item, as both stand for the
  // same setting.
  EXPECT_TRUE(ActionNamed(*f.w.window, "DisplayThumbnail+Page(&2)")->isChecked());
  page->trigger();
  EXPECT_EQ(f.w.program->settings.ThumbnailMode, 0);
  EXPECT_TRUE(page->isChecked());
  // The Window menu lists the open drawing windows; choosing one activates
  // it.
  f.w.window->NewDrawingWindow();
  QMenu* win = nullptr;
  for (QMenu* m : f.w.window->findChildren<QMenu*>())
    if (m->title() == "Window(&W)") win = m;
  ASSERT_NE(win, nullptr);
  // Sent before the actions are read, so that the list of windows is the one a user would see on
  // opening the menu.
  emit win->aboutToShow();
  std::vector<std::string> commands;
  for (QAction* a : win->actions())
    if (!a->isSeparator() && !a->text().contains(" #")) commands.push_back(a->text().toStdString());
  EXPECT_EQ(commands, (std::vector<std::string>{"CreateNewWindow(&N)", "CascadeWindow(&C)", "TiledWindow(&T)",
                                                "ArrangeIcon(&A)", "MinimizeWindow(&M)"}));
  std::vector<QAction*> listed;
  // Entries with " #" in their text are the windows; the rest were compared as commands above.
  for (QAction* a : win->actions())
    if (a->text().contains(" #")) listed.push_back(a);
  ASSERT_EQ(listed.size(), 2u);
  // The first entry belongs to the window opened first, although the new one was created last.
  listed[0]->trigger();
  EXPECT_EQ(f.w.window->ActiveDrawing(), f.w.window->DrawingWindow(1));
  // Minimised, then arranged: side by side along the bottom.
  ActionNamed(*f.w.window, "MinimizeWindow(&M)")->trigger();
  ActionNamed(*f.w.window, "ArrangeIcon(&A)")->trigger();
  // The frames around the drawing areas are what gets arranged, and their geometry is relative to
  // the area that holds them.
  auto* first = f.w.window->DrawingWindow(1)->parentWidget();
  auto* second = f.w.window->DrawingWindow(2)->parentWidget();
  auto* area = first->parentWidget();
  // QRect::bottom() is the last row inside the rectangle, so a frame flush with the lower edge of
  // an area 400 high has 399.
  EXPECT_EQ(first->geometry().bottom(), area->height() - 1);
  EXPECT_EQ(second->geometry().bottom(), area->height() - 1);
  EXPECT_FALSE(first->geometry().intersects(second->geometry()));
}
