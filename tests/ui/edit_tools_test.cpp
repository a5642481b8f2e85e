// The edit tools on a started main window, driven by real mouse and key
// events: Edit line section, the vertex shape, offsets, long lines, trim,
// connect and regular polygons; the store after each gesture, Undo back to
// the file as it was, and the picture after a tool ends before its commit.
#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QRadioButton>
#include <QTest>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "../test_support.h"
#include "comment_builders.h"
#include "comments/comment_file.h"
#include "comments/comment_layer.h"
#include "comments/comment_store.h"
#include "ui/comments/comment_input_dialogs.h"
#include "ui/comments/drawing_tools.h"
#include "ui/windows/drawing_widget.h"
#include "ui_support.h"

namespace {

using kvtest::TStartedWindow;
using kvtest::TUiHome;

// Two lines of an L in plotter units: (0, 0)-(4000, 0)-(4000, 3000); in
// comment units the drawing spans 100000 x 75000.
constexpr char kDrawing[] = "IN;SP1;PU0,0;PD4000,0,4000,3000;";

// The path is the window's start argument, so the file has to be written before TStartedWindow is
// built. The name is fixed, and the home keeps the fixtures apart.
std::string WriteDrawing(const TUiHome& home, const char* text) {
  const std::string path = home.root() + "/edit.hgl";
  kvtest::WriteText(path, text);
  return path;
}

// A started window with one drawing, its comment store and stubbed questions. Members are built in
// the order declared: w's initialiser reads drawing and home, and the references after it bind
// into w, so moving a member above what it reads would use an object that does not exist yet.
struct TEditFixture {
  const char* drawing;
  TUiHome home;
  TStartedWindow w{{WriteDrawing(home, drawing)}};
  kvtest::TRecordingSink sink;
  // Set in the constructor's body, because the drawing window can be asked for only once w is
  // built.
  kv::TKorvane2Widget* d = nullptr;
  kv::TDrawingTools& tools = w.window->Tools();
  kv::TInputState& in = w.program->Input;
  kv::TToolState& st = w.program->Tool;
  kv::TCommentDialogParams& params = w.program->commentDialogs;
  kv::TCommentStore& store = *kv::CommentStoreOf(*w.program);
  // Counts the Retry/Cancel questions, which are answered with Cancel.
  int questions = 0;
  // Counts the not-found messages of both edit hooks, unless a test puts its own handler in one of
  // them.
  int notFound = 0;

  // Brings the view to a known size and replaces the modal questions, which would otherwise wait
  // for a user, with counters.
  explicit TEditFixture(const char* text = kDrawing) : drawing(text) {
    w.program->run.MessageSink = &sink;
    d = w.window->DrawingWindow(1);
    // Resizing the parent by the difference keeps whatever surrounds the drawing: a parent 20
    // pixels wider than d becomes 621 wide and d gets 601.
    d->parentWidget()->resize(d->parentWidget()->size() - d->size() + QSize(601, 401));
    // The layout passes the new size on through the event loop, so the test waits until d has it
    // before the view is set up.
    kvtest::WaitFor([this] { return d->width() == 601 && d->height() == 401; });
    d->DisAllClick();
    // Returning false answers Cancel. The text is checked here, so a question with any other
    // wording fails the test that raised it.
    tools.Questions.RetryCancel = [this](QWidget*, const QString& text) {
      EXPECT_EQ(text.toStdString(), "Data is not found !");
      ++questions;
      return false;
    };
    tools.edit.NotFoundOk = [this](QWidget*, const QString&) { ++notFound; };
    // A copy of the handler: a test that replaces NotFoundRetry leaves NotFoundOk counting.
    tools.edit.NotFoundRetry = tools.edit.NotFoundOk;
    st.LineTemplate = kv::LineTemplateOf(w.program->settings);
    st.PolylineTemplate = kv::PolylineTemplateOf(w.program->settings);
  }
  // The sink is declared after w and so is destroyed before it. Clearing the pointer here, ahead
  // of both, keeps the closing window from reporting to a dead sink.
  ~TEditFixture() { w.program->run.MessageSink = nullptr; }

  // Comment units to whole pixels. With the full drawing in view a pixel is about 75000 / 401 =
  // 187 units, so a click lands near the given point, not on it. Tests either allow for that or
  // read back the point the tool took.
  QPoint At(double x, double y) const { return kvtest::ClientPointOfComment(d, x, y); }
  // No button is held, so this is the hover that lets a tool find an item or draw its rubber band.
  void Move(QPoint p) { kvtest::SendMouseMove(d, p, Qt::NoButton); }
  // A move there, then a click.
  void ClickAt(double x, double y) { kvtest::MoveAndClick(d, At(x, y)); }
  void Key(int key) { QTest::keyClick(d, Qt::Key(key)); }
  // A deep copy: later painting into the back image must not alter a picture kept for comparison.
  QImage Image() const { return d->BackImage().copy(); }
  // The store as the bytes of a comment file. Comparing two of these shows that an Undo, or a
  // cancelled tool, left no difference that a saved file would show.
  std::vector<uint8_t> File() const { return kv::EncodeCommentFile(store); }
  std::vector<kv::TComEntityHeader*> Live(uint8_t kind) const { return kvtest::LiveComments(store, kind); }
  // Ends in comment units. The redraw puts the line into the back image, so a picture taken next
  // already holds it. Tests call File() after this, so one UndoGroup has to stop at the state with
  // the line in place.
  kv::ComLinDataTyp* AddLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    kv::ComLinDataTyp* line = kvtest::AddTestLine(store, w.program->settings, x1, y1, x2, y2);
    d->DisAgnClick();
    return line;
  }
  // As AddLine, for an open polyline through the given vertices in order.
  kv::ComFLinDataTyp* AddPolyline(const std::vector<std::pair<int32_t, int32_t>>& pts) {
    kv::ComFLinDataTyp* pl = kvtest::AddTestPolyline(store, w.program->settings, pts);
    d->DisAgnClick();
    return pl;
  }
  // Every Undo group of the store taken back.
  void UndoAll(int groups) {
    for (int i = 0; i < groups; ++i) store.UndoGroup();
  }
};

// A vertex with its code: 0 for a plain corner, the radius for a rounded one.
struct TPoint3 {
  int32_t x, y, code;
  // Compares the code too, so a corner at the right place with the wrong radius is unequal.
  bool operator==(const TPoint3&) const = default;
};

// Follows the linked vertices from firstPoint. The cast is unchecked: the entity must be a
// polyline, as those from Live(ckPolyline) are. A polyline without vertices gives an empty vector.
std::vector<TPoint3> PointsOf(const kv::TComEntityHeader* e) {
  std::vector<TPoint3> v;
  for (const kv::ComPntDataTyp* q = static_cast<const kv::ComFLinDataTyp*>(e)->firstPoint; q; q = q->next)
    v.push_back({q->x, q->y, q->code});
  return v;
}

// The codes alone, for tests where the shape of the corners matters more than their places.
std::vector<int32_t> CodesOf(const kv::TComEntityHeader* e) {
  std::vector<int32_t> v;
  for (const TPoint3& p : PointsOf(e)) v.push_back(p.code);
  return v;
}

// ---- the table ---------------------------------------------------------------------------------------

TEST(EditTools, EveryEditToolHasItsOperation) {
  // Each of these modes needs a move and a commit handler and no notBuilt entry. A tool added to
  // the list without its table row filled in fails here before any gesture is tried.
  for (uint8_t m : {kv::tmEditFLin2, kv::tmRotScl, kv::tmChgLinR, kv::tmArc, kv::tmDim, kv::tmLongLine,
                    kv::tmTrim, kv::tmConnect, kv::tmRPolygon, kv::tmOffsetLine, kv::tmMove}) {
    const kv::TToolRow& r = kv::ToolRow(m);
    // The mode is a uint8_t, which a stream would print as a character, hence the int.
    EXPECT_NE(r.move, nullptr) << int(m);
    EXPECT_NE(r.commit, nullptr) << int(m);
    EXPECT_EQ(r.notBuilt, nullptr) << int(m);
  }
}

// ---- Edit line section -----------------------------------------------------------------------------

// A polyline of five vertices; the picks are vertices 2 and 4.
const std::vector<std::pair<int32_t, int32_t>> kFive = {
    {20000, 20000}, {40000, 20000}, {60000, 20000}, {80000, 20000}, {80000, 50000}};

TEST(EditTools, LineSectionDividesDeletesAndMoves) {
  struct TCase {
    const char* name;
    // Also the index into the dialog's radio buttons below. The fourth choice, the route, needs
    // more clicks and has its own test.
    int function;  // 0 divide, 1 delete, 2 move
    // The polylines expected afterwards, in store order, each as its vertices.
    std::vector<std::vector<std::pair<int32_t, int32_t>>> result;
  };
  // With vertices 2 and 4 picked, divide drops the section between them and leaves two polylines,
  // delete drops vertices 2 to 4 and joins 1 to 5, and move adds 5000 to the y of vertices 2 to 4.
  const std::vector<TCase> cases = {
      {"divide", 0, {{{20000, 20000}, {40000, 20000}}, {{80000, 20000}, {80000, 50000}}}},
      {"delete", 1, {{{20000, 20000}, {80000, 50000}}}},
      {"move", 2, {{{20000, 20000}, {40000, 25000}, {60000, 25000}, {80000, 25000}, {80000, 50000}}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new window for each case, so no tool state or Undo group carries over.
    TEditFixture f;
    f.AddPolyline(kFive);
    const std::vector<uint8_t> before = f.File();
    int asked = 0;
    // Stands in for the modal dialog: it fills in the real form, presses its OK and returns 1 as
    // an accepted dialog.
    f.tools.edit.SectionDialog = [&](kv::TComMovLinPntForm& form) {
      ++asked;
      // Two different vertices of a plain polyline: every choice is open.
      EXPECT_TRUE(form.Function0->isEnabled());
      EXPECT_TRUE(form.Function3->isEnabled());
      QRadioButton* choice[3] = {form.Function0, form.Function1, form.Function2};
      choice[c.function]->setChecked(true);
      form.SpinFloatEditX->SetMicrometres(0);
      // Set in every case, though only move may use it: the results expected of divide and delete
      // are unshifted.
      form.SpinFloatEditY->SetMicrometres(5000);
      form.ButtonOKClick();
      return 1;
    };
    f.tools.StartTool(kv::tmEditFLin2);
    f.ClickAt(40000, 20000);
    // The first pick is only counted. The dialog comes with the second, which is why asked is
    // checked after that click.
    EXPECT_EQ(f.tools.edit.SectionPicks, 1);
    f.ClickAt(80000, 20000);
    EXPECT_EQ(asked, 1);
    // Divide, delete and move finish the tool at OK, unlike the route, which goes on taking
    // points.
    EXPECT_EQ(f.in.ToolMode, kv::tmNone);
    const auto live = f.Live(kv::ckPolyline);
    ASSERT_EQ(live.size(), c.result.size());
    for (std::size_t i = 0; i < live.size(); ++i) {
      std::vector<std::pair<int32_t, int32_t>> xy;
      for (const TPoint3& p : PointsOf(live[i])) xy.push_back({p.x, p.y});
      EXPECT_EQ(xy, c.result[i]) << i;
    }
    // One group takes back the whole edit, even for divide, which turned one polyline into two.
    f.store.UndoGroup();
    EXPECT_EQ(f.File(), before);
  }
}

TEST(EditTools, RouteChangeInEitherPickOrder) {
  // The picks in order and reversed give the same polyline: vertex 3 goes,
  // the route's point (60000, 40000) takes its place.
  const std::vector<std::pair<int32_t, int32_t>> expected = {
      {20000, 20000}, {40000, 20000}, {60000, 40000}, {80000, 20000}, {80000, 50000}};
  for (const bool reversed : {false, true}) {
    SCOPED_TRACE(reversed);
    TEditFixture f;
    f.AddPolyline(kFive);
    const std::vector<uint8_t> before = f.File();
    // Taken before the tool starts, to be compared once the edit is undone and the tool is gone.
    const QImage picture = f.Image();
    f.tools.edit.SectionDialog = [&](kv::TComMovLinPntForm& form) {
      form.Function3->setChecked(true);
      form.ButtonOKClick();
      return 1;
    };
    f.tools.StartTool(kv::tmEditFLin2);
    // Vertices 2 and 4, in either order. The route always runs from a, the first pick, to b, the
    // second.
    const std::pair<int32_t, int32_t> a = reversed ? kFive[3] : kFive[1], b = reversed ? kFive[1] : kFive[3];
    f.ClickAt(a.first, a.second);
    f.ClickAt(b.first, b.second);
    EXPECT_EQ(f.in.ToolMode, kv::tmEditFLin2);
    // Step 2 waits for the route's first point, and step 3 has at least one and takes more.
    EXPECT_EQ(f.in.ToolStep, 2);
    f.ClickAt(60000, 40000);
    EXPECT_EQ(f.in.ToolStep, 3);
    // A click on the second pick closes the route and commits it. The tool then stays on at step
    // 0, ready for another section, and holds no route.
    f.ClickAt(b.first, b.second);
    EXPECT_EQ(f.in.ToolStep, 0);
    EXPECT_EQ(f.tools.edit.Route, nullptr);
    const auto live = f.Live(kv::ckPolyline);
    ASSERT_EQ(live.size(), 1u);
    std::vector<std::pair<int32_t, int32_t>> xy;
    for (const TPoint3& p : PointsOf(live[0])) xy.push_back({p.x, p.y});
    ASSERT_EQ(xy.size(), expected.size());
    // Index 2 is the clicked route point and may be off by a pixel. The other four are original
    // vertices and must match exactly.
    for (std::size_t i = 0; i < xy.size(); ++i) {
      // The route's own point is where the click fell (a pixel is about 190).
      const int32_t slack = i == 2 ? 200 : 0;
      EXPECT_NEAR(xy[i].first, expected[i].first, slack) << i;
      EXPECT_NEAR(xy[i].second, expected[i].second, slack) << i;
    }
    f.store.UndoGroup();
    EXPECT_EQ(f.File(), before);
    // The Undo went straight to the store, so the tool is ended and the view redrawn before the
    // pictures are compared.
    f.tools.SetTool(kv::tmNone);
    f.d->DisAgnClick();
    EXPECT_EQ(f.Image(), picture);
  }
}

// Esc comes with one route point set and the band drawn to the cursor. Nothing was committed, so
// the file must match without any Undo.
TEST(EditTools, EscDuringARouteLeavesPolylineAndPictureAsTheyWere) {
  TEditFixture f;
  f.AddPolyline(kFive);
  const std::vector<uint8_t> before = f.File();
  f.tools.edit.SectionDialog = [&](kv::TComMovLinPntForm& form) {
    form.Function3->setChecked(true);
    form.ButtonOKClick();
    return 1;
  };
  const QImage picture = f.Image();
  f.tools.StartTool(kv::tmEditFLin2);
  f.ClickAt(40000, 20000);
  f.ClickAt(80000, 20000);
  f.ClickAt(60000, 40000);
  f.Move(f.At(65000, 45000));
  // Makes sure a band was on the screen; without it the comparison after Esc would prove nothing.
  EXPECT_NE(f.Image(), picture);
  f.Key(Qt::Key_Escape);
  EXPECT_EQ(f.in.ToolMode, kv::tmNone);
  EXPECT_EQ(f.Image(), picture);
  EXPECT_EQ(f.File(), before);
}

// ---- vertex shape ------------------------------------------------------------------------------------

TEST(EditTools, ACornerIsRoundedAndChamfered) {
  struct TCase {
    const char* name;
    // 0 rounds the picked vertex, 1 rounds all of them, 2 chamfers.
    uint8_t shape;
    // The picks differ on purpose: on the corner itself, halfway along the second side, and on the
    // first side 5000 short of the corner.
    double x, y;  // where the cursor picks
    // One code for each vertex expected. The chamfer puts two plain vertices in place of one, so
    // three become four.
    std::vector<int32_t> codes;
  };
  const std::vector<TCase> cases = {
      // A rounded corner keeps its vertex, the radius as its code.
      {"round one vertex", 0, 60000, 20000, {0, 5000, 0}},
      {"round all vertices", 1, 60000, 35000, {0, 5000, 0}},
      {"chamfer", 2, 55000, 20000, {0, 0, 0, 0}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TEditFixture f;
    f.AddPolyline({{20000, 20000}, {60000, 20000}, {60000, 50000}});
    const std::vector<uint8_t> before = f.File();
    f.params.VertexShapeSettings.Shape = c.shape;
    f.params.VertexShapeSettings.R = 5000;
    f.params.VertexShapeSettings.Chamfer1 = f.params.VertexShapeSettings.Chamfer2 = 4000;
    f.tools.StartTool(kv::tmChgLinR);
    f.Move(f.At(c.x, c.y));
    // Step 1 means the hover has found a corner to work on. The click then commits that one.
    EXPECT_EQ(f.in.ToolStep, 1);
    f.ClickAt(c.x, c.y);
    const auto live = f.Live(kv::ckPolyline);
    ASSERT_EQ(live.size(), 1u);
    EXPECT_EQ(CodesOf(live[0]), c.codes);
    if (c.shape == 2) {
      const std::vector<TPoint3> p = PointsOf(live[0]);
      // The corner (60000, 20000) cut back by 4000 on both sides: 60000 - 4000 = 56000 along the
      // first side and 20000 + 4000 = 24000 up the second.
      EXPECT_EQ(p[1], (TPoint3{56000, 20000, 0}));
      EXPECT_EQ(p[2], (TPoint3{60000, 24000, 0}));
    }
    // The tool stays on after a commit, so several corners can be shaped in a row.
    EXPECT_EQ(f.in.ToolMode, kv::tmChgLinR);
    f.store.UndoGroup();
    EXPECT_EQ(f.File(), before);
  }
}

// ---- offsets -----------------------------------------------------------------------------------------

TEST(EditTools, OffsetsOfALineAreOneUndo) {
  TEditFixture f;
  f.AddLine(20000, 40000, 80000, 40000);
  const std::vector<uint8_t> before = f.File();
  // Steps of 3000 from y = 40000 give 37000 and 34000 below the line, 43000 and 46000 above it.
  f.params.OffsetLineParams = {2, 3000, 2, 0};  // two each side
  f.tools.StartTool(kv::tmOffsetLine);
  f.Move(f.At(50000, 40000));
  EXPECT_EQ(f.in.ToolStep, 1);
  f.ClickAt(50000, 40000);
  EXPECT_EQ(f.in.ToolStep, 0);
  const auto live = f.Live(kv::ckPolyline);
  // The offsets of a line come as polylines of two points, so they can be counted apart from the
  // line itself.
  ASSERT_EQ(live.size(), 4u);
  std::vector<int32_t> ys;
  for (kv::TComEntityHeader* e : live) {
    const std::vector<TPoint3> p = PointsOf(e);
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0].y, p[1].y);
    ys.push_back(p[0].y);
  }
  // Sorted because the order in which the offsets are stored is not what is tested.
  std::sort(ys.begin(), ys.end());
  EXPECT_EQ(ys, (std::vector<int32_t>{34000, 37000, 43000, 46000}));
  // The source line stays, and it is still a line.
  EXPECT_EQ(f.Live(kv::ckLine).size(), 1u);
  f.store.UndoGroup();
  EXPECT_EQ(f.File(), before);
}

// ---- long lines --------------------------------------------------------------------------------------

TEST(EditTools, QTurnsTheLongLineAndAClickAddsItAcrossTheDrawing) {
  TEditFixture f;
  f.tools.StartTool(kv::tmLongLine);
  // Set after StartTool, so that the value the keys work on is the test's own.
  f.tools.edit.LongLineAngle = 45;
  f.Key(Qt::Key_Q);
  // Q changes the sign of the angle, so pressing it twice gives the first angle back.
  EXPECT_EQ(f.tools.edit.LongLineAngle, -45);
  f.Key(Qt::Key_Q);
  EXPECT_EQ(f.tools.edit.LongLineAngle, 45);
  // At 0 degrees the result is horizontal, and both ends follow from the extents alone.
  f.tools.edit.LongLineAngle = 0;
  const std::vector<uint8_t> before = f.File();
  f.ClickAt(40000, 30000);
  const auto live = f.Live(kv::ckLine);
  ASSERT_EQ(live.size(), 1u);
  const auto* l = static_cast<const kv::ComLinDataTyp*>(live[0]);
  // Horizontal through the click, across the extents shrunk by 500.
  const kv::TExtents& ext = f.w.program->drawing->dl.DrawingExtents;
  EXPECT_EQ(l->y1, l->y2);
  // Only y comes from the mouse, so only y needs slack. 300 is more than one pixel's 190 or so.
  EXPECT_NEAR(l->y1, 30000, 300);
  // Extents are in plotter units, 25 comment units each: from 0 to 4000 the line runs from 500 to
  // 100000 - 500 = 99500.
  EXPECT_EQ(l->x1, ext.xmin * 25 + 500);
  EXPECT_EQ(l->x2, ext.xmax * 25 - 500);
  EXPECT_EQ(f.in.ToolStep, 1);
  f.store.UndoGroup();
  EXPECT_EQ(f.File(), before);
}

// ---- trim and connect --------------------------------------------------------------------------------

TEST(EditTools, TrimCutsTheLineBackToTheCrossing) {
  // The lines cross at (50000, 40000). The cursor is on the right-hand part of the horizontal one,
  // at x = 70000, so that part goes and the line ends at x = 50000; the vertical one is unchanged.
  TEditFixture f;
  f.AddLine(20000, 40000, 80000, 40000);
  f.AddLine(50000, 20000, 50000, 60000);
  const std::vector<uint8_t> before = f.File();
  f.tools.StartTool(kv::tmTrim);
  f.Move(f.At(70000, 40000));
  // Step 2 means a part to cut was found under the cursor. After the click the tool is back at
  // step 1 for the next cut.
  EXPECT_EQ(f.in.ToolStep, 2);
  f.ClickAt(70000, 40000);
  EXPECT_EQ(f.in.ToolStep, 1);
  std::vector<std::vector<int32_t>> lines;
  for (kv::TComEntityHeader* e : f.Live(kv::ckLine)) {
    const auto* l = static_cast<const kv::ComLinDataTyp*>(e);
    lines.push_back({l->x1, l->y1, l->x2, l->y2});
  }
  // Sorted by coordinates, so the test holds whichever line the store lists first.
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines,
            (std::vector<std::vector<int32_t>>{{20000, 40000, 50000, 40000}, {50000, 20000, 50000, 60000}}));
  f.store.UndoGroup();
  EXPECT_EQ(f.File(), before);
}

// The lines do not touch: one ends at (40000, 20000), the other starts at (60000, 30000). Both are
// lengthened to their crossing at (60000, 20000).
TEST(EditTools, ConnectWithAndWithoutRadius) {
  for (const int32_t radius : {0, 5000}) {
    SCOPED_TRACE(radius);
    TEditFixture f;
    f.AddLine(20000, 20000, 40000, 20000);
    f.AddLine(60000, 30000, 60000, 60000);
    const std::vector<uint8_t> before = f.File();
    f.tools.edit.ConnectRadius = radius;
    f.tools.StartTool(kv::tmConnect);
    f.Move(f.At(36000, 20000));
    // The steps run 2 for a first line under the cursor, 3 once it is picked, 4 for a second under
    // the cursor, and back to 1 after the commit.
    EXPECT_EQ(f.in.ToolStep, 2);
    f.ClickAt(36000, 20000);
    EXPECT_EQ(f.in.ToolStep, 3);
    f.Move(f.At(60000, 34000));
    EXPECT_EQ(f.in.ToolStep, 4);
    f.ClickAt(60000, 34000);
    EXPECT_EQ(f.in.ToolStep, 1);
    EXPECT_EQ(f.notFound, 0);
    // Both lines are replaced by one polyline of three points. A line left behind would be drawn
    // twice.
    EXPECT_TRUE(f.Live(kv::ckLine).empty());
    const auto live = f.Live(kv::ckPolyline);
    ASSERT_EQ(live.size(), 1u);
    // Two straight lines meet at their crossing, the radius as its code.
    const std::vector<TPoint3> p = PointsOf(live[0]);
    ASSERT_EQ(p.size(), 3u);
    // The corner is the middle point whichever end the polyline starts from. With radius 0 it is a
    // plain vertex.
    EXPECT_EQ(p[1], (TPoint3{60000, 20000, radius}));
    f.store.UndoGroup();
    EXPECT_EQ(f.File(), before);
  }
}

// ---- regular polygons --------------------------------------------------------------------------------

TEST(EditTools, APolygonLiesWhereItsRubberBandWasNotAtTheRelease) {
  TEditFixture f;
  f.tools.edit.PolygonSides = 4;
  f.tools.edit.PolygonAngle = 0;
  f.params.RegularPolygonRadii = {10000, 10000};
  const std::vector<uint8_t> before = f.File();
  f.tools.StartTool(kv::tmRPolygon);
  f.Move(f.At(30000, 30000));
  const QPoint band = f.At(50000, 40000);
  f.Move(band);
  // The centre is read from the tool after the last move and before the press, since that is the
  // point the band was drawn at.
  const int32_t cx = int32_t(std::lround(f.in.AnchorPoint.x)), cy = int32_t(std::lround(f.in.AnchorPoint.y));
  // Pressed 30 by 20 pixels away with no move between, some 5600 by 3700 units. A polygon centred
  // on the release point would miss the checks below by far.
  QTest::mousePress(f.d, Qt::LeftButton, Qt::NoModifier, band + QPoint(30, 20));
  QTest::mouseRelease(f.d, Qt::LeftButton, Qt::NoModifier, band + QPoint(30, 20));
  const auto live = f.Live(kv::ckPolyline);
  ASSERT_EQ(live.size(), 1u);
  // The middle of the bounding box is the centre for four sides, which lie evenly about it. The
  // box is 2 * 10000 wide.
  EXPECT_EQ((live[0]->xmin + live[0]->xmax) / 2, cx);
  EXPECT_EQ((live[0]->ymin + live[0]->ymax) / 2, cy);
  EXPECT_EQ(live[0]->xmax - live[0]->xmin, 20000);
  EXPECT_EQ(f.in.ToolStep, 1);
  f.store.UndoGroup();
  EXPECT_EQ(f.File(), before);
}

TEST(EditTools, SamePointNotFoundAsksRetryOrCancel) {
  TEditFixture f;
  f.params.RegularPolygonRadii = {10000, 10000};
  f.tools.StartTool(kv::tmRPolygon);
  f.Key(Qt::Key_S);
  // The S key switches on snapping to points already drawn.
  EXPECT_EQ(f.in.SamePointSnap, 1);
  // The drawing's own points are (0, 0), (100000, 0) and (100000, 75000), all far from this click.
  // The search fails and the question is asked, to which the fixture answers Cancel.
  f.ClickAt(30000, 50000);  // nothing drawn near it
  EXPECT_EQ(f.questions, 1);
  EXPECT_EQ(f.in.SamePointSnap, 0);  // Cancel switched it off
  EXPECT_TRUE(f.Live(kv::ckPolyline).empty());
  // Cancel ends the snapping only. The tool goes on and no polygon is added.
  EXPECT_EQ(f.in.ToolMode, kv::tmRPolygon);
}

// ---- circles and arcs -------------------------------------------------------------------------------

TEST(EditTools, CirclesAndArcsForEveryMixOfMouseAndNumericValues) {
  // Centre (50000, 40000); radius 10000; from 0 to 90 degrees
  // counter-clockwise. What the mouse gives is clicked at those values.
  struct TCase {
    // For kind, 0 is a circle and 1 an arc. The other three say where each value comes from.
    uint8_t kind, radius, start, end;  // 0 mouse, 1 numeric
  };
  // A circle uses neither the start nor the end angle, so only its radius varies.
  std::vector<TCase> cases = {{0, 1, 1, 1}, {0, 0, 1, 1}};
  // All 2 * 2 * 2 = 8 mixes for an arc, which makes ten cases with the two circles.
  for (uint8_t r = 0; r < 2; ++r)
    for (uint8_t s = 0; s < 2; ++s)
      for (uint8_t e = 0; e < 2; ++e) cases.push_back({1, r, s, e});
  for (const TCase c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.kind) << int(c.radius) << int(c.start) << int(c.end));
    TEditFixture f;
    kv::TArcInputParams& p = f.params.ArcInputParams;
    p.Kind = c.kind;
    p.RadiusMethod = c.radius;
    p.StartMethod = c.start;
    p.EndMethod = c.end;
    p.Radius = 10000;
    p.StartAngle = 0;
    p.EndAngle = 90;
    p.Direction = 1;
    const std::vector<uint8_t> before = f.File();
    const QImage picture = f.Image();
    f.tools.StartTool(kv::tmArc);
    f.ClickAt(50000, 40000);
    const bool arc = c.kind == 1;
    // 10000 to the right of the centre, which is 0 degrees at the wanted radius. The end click
    // below lies 10000 above it, at 90 degrees.
    if (arc && c.start == 0) f.ClickAt(60000, 40000);
    if (arc && c.end == 0) f.ClickAt(50000, 50000);
    // A radius wanted from the mouse needs its own click only when no start or end click was made,
    // because such a click gives the distance as well. With only the start by mouse, for example,
    // that one click sets both start and radius.
    if (c.radius == 0 && (!arc || (c.start == 1 && c.end == 1))) f.ClickAt(60000, 40000);
    EXPECT_EQ(f.in.ToolStep, 1);
    const auto live = f.Live(kv::ckPolyline);
    ASSERT_EQ(live.size(), 1u);
    // The store keeps the last arc worked out, so it can be checked by value and not through the
    // polyline's vertices.
    const kv::TCommentArc& a = f.store.CommentArc;
    EXPECT_NEAR(a.cx, 50000, 300);
    EXPECT_NEAR(a.cy, 40000, 300);
    // Wider than for the centre: the radius is the distance of two clicks, each off by up to a
    // pixel.
    EXPECT_NEAR(a.radius, 10000, 400);
    if (arc) {
      // One pixel of about 190 units at radius 10000 turns the angle by about 1.1 degrees, so 2 is
      // enough.
      EXPECT_NEAR(a.startAngle, 0, 2);
      EXPECT_NEAR(a.endAngle, 90, 2);
    }
    f.store.UndoGroup();
    EXPECT_EQ(f.File(), before);
    f.tools.SetTool(kv::tmNone);
    f.d->DisAgnClick();
    EXPECT_EQ(f.Image(), picture);
  }
}

TEST(EditTools, WithEverythingNumericTheArcFollowsTheCursorBeforeTheCentre) {
  TEditFixture f;
  kv::TArcInputParams& p = f.params.ArcInputParams;
  // Resets the whole structure first, so the values depend on its defaults and not on what the
  // program started with.
  p = {};
  p.RadiusMethod = p.StartMethod = p.EndMethod = 1;
  const QImage before = f.Image();
  f.tools.StartTool(kv::tmArc);
  f.Move(f.At(40000, 40000));
  // With no value left for the mouse, a plain move already shows the arc about the cursor, and the
  // store's CommentArc has its centre there although nothing was clicked.
  EXPECT_EQ(f.in.ToolStep, 2);
  EXPECT_NE(f.Image(), before);
  EXPECT_NEAR(f.store.CommentArc.cx, 40000, 300);
  f.Key(Qt::Key_Escape);
  EXPECT_EQ(f.Image(), before);
}

// ---- dimensions ----------------------------------------------------------------------------------------

TEST(EditTools, DimensionsByPointsAndByLines) {
  struct TCase {
    const char* name;
    // designation 1 picks points, 2 picks lines already drawn.
    uint8_t kind, designation;
    std::vector<std::pair<int32_t, int32_t>> clicks;  // the last places the dimension line
  };
  // The angle by points takes two pairs, here both from (30000, 30000), at 0 and 45 degrees. The
  // picks by a line are 200 units off the edges y = 0 and x = 100000, about one pixel, so the tool
  // has to find the line near the cursor.
  const std::vector<TCase> cases = {
      {"horizontal by points", kv::dkHorizontal, 1, {{20000, 20000}, {60000, 30000}, {40000, 45000}}},
      {"vertical by points", kv::dkVertical, 1, {{20000, 20000}, {30000, 50000}, {50000, 35000}}},
      {"parallel by points", kv::dkParallel, 1, {{20000, 20000}, {50000, 40000}, {30000, 45000}}},
      {"radius by points", kv::dkRadius, 1, {{40000, 40000}, {50000, 40000}, {60000, 45000}}},
      {"diameter by points", kv::dkDiameter, 1, {{30000, 40000}, {50000, 40000}, {60000, 45000}}},
      {"angle by points",
       kv::dkAngle,
       1,
       {{30000, 30000}, {50000, 30000}, {30000, 30000}, {45000, 45000}, {50000, 38000}}},
      // The drawing's lines: the bottom edge, then the right one.
      {"horizontal by a line", kv::dkHorizontal, 2, {{50000, 200}, {50000, 20000}}},
      {"vertical by a line", kv::dkVertical, 2, {{99800, 40000}, {90000, 40000}}},
      {"parallel by a line", kv::dkParallel, 2, {{30000, 200}, {30000, 10000}}},
      {"angle by lines", kv::dkAngle, 2, {{50000, 200}, {99800, 40000}, {80000, 20000}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TEditFixture f;
    // The tool works on this template itself: it reads kind and designation from it and writes the
    // definition points back, which are checked below.
    kv::ComDimDataTyp& d = f.store.DimensionTemplate;
    d.kind = c.kind;
    d.designation = c.designation;
    // With this at 0 the parts are looked for as separate line, polyline and text comments.
    d.macroize = 0;
    const std::vector<uint8_t> before = f.File();
    f.tools.StartTool(kv::tmDim);
    for (std::size_t i = 0; i < c.clicks.size(); ++i) {
      f.ClickAt(c.clicks[i].first, c.clicks[i].second);
      // After the last click the tool is back at step 1, and after the one before it at step 9,
      // waiting for the place of the dimension line. Earlier clicks compare the step with itself,
      // so they are not checked: with three clicks, the first is open, the second gives 9 and the
      // third 1.
      EXPECT_EQ(f.in.ToolStep, i + 1 == c.clicks.size() ? 1 : (i + 2 == c.clicks.size() ? 9 : f.in.ToolStep));
    }
    EXPECT_EQ(f.notFound, 0);
    // Lines or polylines will do, since the kinds of dimension are drawn differently. Only the
    // single text is required of all of them.
    EXPECT_FALSE(f.Live(kv::ckLine).empty() && f.Live(kv::ckPolyline).empty());
    EXPECT_EQ(f.Live(kv::ckText).size(), 1u);
    if (c.designation == 2 && c.kind == kv::dkHorizontal) {
      // The definition points are the ends of the picked line.
      EXPECT_EQ(d.px[0], 0);
      // The bottom edge runs from 0 to 4000 plotter units, and 4000 * 25 = 100000. The pick at
      // 50000 plays no part.
      EXPECT_EQ(d.px[1], 100000);
    }
    f.store.UndoGroup();
    EXPECT_EQ(f.File(), before);
  }
}

// The L with a circle about (50000, 37500) of radius 20000 and an arc of
// the same radius about (50000, 12500) from 0 to 90 degrees.
constexpr char kCircleDrawing[] =
    "IN;SP1;PU0,0;PD4000,0,4000,3000;PU2000,1500;CI800;PU2800,500;AA2000,500,90;";

TEST(EditTools, RadiusAndDiameterByADrawnCircleOrArc) {
  struct TCase {
    const char* name;
    uint8_t kind;
    std::pair<int32_t, int32_t> pick;
    std::vector<int32_t> points;  // definition points 1 and 2, x then y
  };
  // A radius runs from the centre to the picked place, a diameter across the whole circle: 37500 -
  // 20000 = 17500 to 37500 + 20000 = 57500. The arc is picked at 45 degrees: 20000 * 0.7071 =
  // 14142, added to 50000 and 12500.
  const std::vector<TCase> cases = {
      {"radius of a circle", kv::dkRadius, {70000, 37500}, {50000, 37500, 70000, 37500}},
      {"diameter of a circle", kv::dkDiameter, {50000, 57500}, {50000, 17500, 50000, 57500}},
      {"radius of an arc", kv::dkRadius, {64142, 26642}, {50000, 12500, 64142, 26642}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TEditFixture f(kCircleDrawing);
    kv::ComDimDataTyp& d = f.store.DimensionTemplate;
    d.kind = c.kind;
    d.designation = 2;
    d.macroize = 0;
    const std::vector<uint8_t> before = f.File();
    f.tools.StartTool(kv::tmDim);
    // The hover alone finds the circle and fills in the definition points, so they are checked
    // before any click.
    f.Move(f.At(c.pick.first, c.pick.second));
    EXPECT_EQ(f.in.ToolStep, 2);
    EXPECT_TRUE(f.tools.edit.DimFound);
    // Even i reads px and odd i reads py of point i / 2, in the order of the case's list.
    for (int i = 0; i < 4; ++i)
      EXPECT_NEAR(i % 2 == 0 ? d.px[i / 2] : d.py[i / 2], c.points[std::size_t(i)], 300) << i;
    f.ClickAt(c.pick.first, c.pick.second);
    // One pick gives both definition points, so the next step is already the place of the
    // dimension line.
    EXPECT_EQ(f.in.ToolStep, 9);
    f.ClickAt(80000, 60000);
    EXPECT_EQ(f.in.ToolStep, 1);
    EXPECT_EQ(f.notFound, 0);
    EXPECT_EQ(f.Live(kv::ckText).size(), 1u);
    f.store.UndoGroup();
    EXPECT_EQ(f.File(), before);
  }
}

TEST(EditTools, ADimensionLineNotFoundOffersRetryOnly) {
  TEditFixture f;
  int retries = 0;
  // Replaces the fixture's counter, so this test can check the text and count this hook alone.
  f.tools.edit.NotFoundRetry = [&](QWidget*, const QString& text) {
    EXPECT_EQ(text.toStdString(), "Data is not found !");
    ++retries;
  };
  f.store.DimensionTemplate.designation = 2;
  f.tools.StartTool(kv::tmDim);
  f.ClickAt(30000, 50000);  // nothing drawn there
  EXPECT_EQ(retries, 1);
  // The tool still waits for its first pick, and the Retry/Cancel question was not used.
  EXPECT_EQ(f.in.ToolStep, 1);
  EXPECT_EQ(f.questions, 0);
}

// ---- move by mouse -------------------------------------------------------------------------------------

TEST(EditTools, MoveByBaseAndDestinationUsesTheLastRubberBandPoint) {
  TEditFixture f;
  kv::ComLinDataTyp* line = f.AddLine(20000, 20000, 40000, 20000);
  const std::vector<uint8_t> before = f.File();
  f.store.AddToSelection(false, kv::ckLine, line);
  // No copies: the selected line itself is moved, so one line is left.
  f.params.MoveCopyParams.CopyCount = 0;
  const QImage picture = f.Image();
  f.tools.StartMoveByMouse();
  EXPECT_EQ(f.in.ToolMode, kv::tmMove);
  f.ClickAt(20000, 20000);
  EXPECT_EQ(f.in.ToolStep, 2);
  // The base the tool really took, which is a pixel's place and not exactly (20000, 20000). The
  // expected result is reckoned from it, so it needs no slack.
  const int32_t bx = f.tools.edit.BaseX, by = f.tools.edit.BaseY;
  // Near the base nothing is shown: a quarter of the view's diagonal is
  // about 1250 plotter units, compared with comment units as they are.
  f.Move(f.At(20000 + 800, 20000));
  EXPECT_EQ(f.in.ToolStep, 2);
  EXPECT_EQ(f.Image(), picture);
  const QPoint dest = f.At(50000, 45000);
  f.Move(dest);
  EXPECT_EQ(f.in.ToolStep, 3);
  // Read before the button goes down, because this is the destination that must count.
  const int32_t ax = int32_t(std::lround(f.in.AnchorPoint.x)), ay = int32_t(std::lround(f.in.AnchorPoint.y));
  // Released a little beside the last rubber-band point.
  QTest::mousePress(f.d, Qt::LeftButton, Qt::NoModifier, dest + QPoint(4, 3));
  // 4 by 3 pixels is some 750 by 560 units, which would show in the exact comparison if the
  // release point were used.
  QTest::mouseRelease(f.d, Qt::LeftButton, Qt::NoModifier, dest + QPoint(4, 3));
  EXPECT_EQ(f.in.ToolMode, kv::tmNone);
  const auto live = f.Live(kv::ckLine);
  ASSERT_EQ(live.size(), 1u);
  const auto* moved = static_cast<const kv::ComLinDataTyp*>(live[0]);
  // The line shifts by anchor minus base. Both are whole units, so the match is exact.
  EXPECT_EQ(moved->x1, 20000 + ax - bx);
  EXPECT_EQ(moved->y1, 20000 + ay - by);
  f.store.UndoGroup();
  EXPECT_EQ(f.File(), before);
}

// ---- rotate and scale by mouse ------------------------------------------------------------------------

// The point (x, y) turned by `angle` degrees about the base and scaled.
std::pair<double, double> Turned(double x, double y, int32_t bx, int32_t by, double angle, double scale) {
  // Counter-clockwise for positive angles. For example (40000, 20000) about (30000, 20000) by 90
  // degrees at scale 1 has dx = 10000 and dy = 0, and gives (30000, 30000).
  const double r = angle * M_PI / 180, dx = x - bx, dy = y - by;
  return {bx + scale * (dx * std::cos(r) - dy * std::sin(r)),
          by + scale * (dx * std::sin(r) + dy * std::cos(r))};
}

// One unit of slack covers the rounding to whole coordinates. The ends are compared in order, so a
// line with its ends swapped fails.
void ExpectLine(const kv::ComLinDataTyp* l, std::pair<double, double> a, std::pair<double, double> b) {
  EXPECT_NEAR(l->x1, a.first, 1);
  EXPECT_NEAR(l->y1, a.second, 1);
  EXPECT_NEAR(l->x2, b.first, 1);
  EXPECT_NEAR(l->y2, b.second, 1);
}

TEST(EditTools, RotateByADragTurnsTheSelectionByTheRubberBandsAngle) {
  TEditFixture f;
  kv::ComLinDataTyp* line = f.AddLine(20000, 20000, 40000, 20000);
  const std::vector<uint8_t> before = f.File();
  f.store.AddToSelection(false, kv::ckLine, line);
  kv::TMoveCopyParams& m = f.params.MoveCopyParams;
  m.CopyCount = 0;
  m.Scale = 1;
  // 0 takes the angle from the mouse, 1 from the typed RotAngle.
  m.AngleMethod = 0;
  const QImage picture = f.Image();
  // The argument says whether the base point was typed in. Here it is not, so the first click sets
  // it.
  f.tools.StartRotateByMouse(false);
  EXPECT_EQ(f.in.ToolMode, kv::tmRotScl);
  f.ClickAt(30000, 20000);
  EXPECT_EQ(f.in.ToolStep, 2);
  const int32_t bx = f.tools.edit.BaseX, by = f.tools.edit.BaseY;
  // Within a quarter of the view's diagonal (about 1250 comment units
  // here) no preview is drawn.
  f.Move(f.At(30000, 20000 + 1000));
  EXPECT_EQ(f.in.ToolStep, 2);
  EXPECT_EQ(f.Image(), picture);
  const QPoint band = f.At(30000, 45000);
  f.Move(band);
  EXPECT_EQ(f.in.ToolStep, 3);
  EXPECT_NE(f.Image(), picture);
  // Read while the band is shown. The cursor is 25000 straight above the base, so it is near 90
  // degrees, and the exact value is used for the expected line.
  const double angle = f.tools.edit.RotAngle;
  EXPECT_NEAR(angle, 90, 1);
  // A release at the base point does nothing.
  const QPoint base = f.At(30000, 20000);
  // At the base itself there is no direction to turn by, so the tool must stay at step 3 and keep
  // the band's angle for the next release.
  QTest::mousePress(f.d, Qt::LeftButton, Qt::NoModifier, base);
  QTest::mouseRelease(f.d, Qt::LeftButton, Qt::NoModifier, base);
  EXPECT_EQ(f.in.ToolMode, kv::tmRotScl);
  EXPECT_EQ(f.in.ToolStep, 3);
  EXPECT_EQ(f.File(), before);
  // Released beside the rubber band: the band's angle applies.
  QTest::mousePress(f.d, Qt::LeftButton, Qt::NoModifier, band + QPoint(30, 0));
  // 30 pixels to the right would give a clearly smaller angle than 90, so using the release point
  // would fail the check of the line.
  QTest::mouseRelease(f.d, Qt::LeftButton, Qt::NoModifier, band + QPoint(30, 0));
  EXPECT_EQ(f.in.ToolMode, kv::tmNone);
  const auto live = f.Live(kv::ckLine);
  ASSERT_EQ(live.size(), 1u);
  ExpectLine(static_cast<const kv::ComLinDataTyp*>(live[0]), Turned(20000, 20000, bx, by, angle, 1),
             Turned(40000, 20000, bx, by, angle, 1));
  f.store.UndoGroup();
  EXPECT_EQ(f.File(), before);
}

// A mirrored view turns by the cursor's angle plus 180 degrees, the
// preview and the result alike.
TEST(EditTools, RotateInAMirroredViewAddsHalfATurn) {
  for (const bool mirrored : {false, true}) {
    SCOPED_TRACE(mirrored ? "mirrored" : "plain");
    TEditFixture f;
    kv::ComLinDataTyp* line = f.AddLine(20000, 20000, 40000, 20000);
    if (mirrored) f.d->DisMirrClick();
    ASSERT_EQ(f.d->form().ViewMirrored(), mirrored);
    f.store.AddToSelection(false, kv::ckLine, line);
    kv::TMoveCopyParams& m = f.params.MoveCopyParams;
    m = {};
    m.AngleMethod = 0;
    f.tools.StartRotateByMouse(false);
    // Given in pixels, not through At(), so that both views get the same gesture on the screen.
    const QPoint base(300, 200);
    f.Move(base);
    QTest::mousePress(f.d, Qt::LeftButton, Qt::NoModifier, base);
    QTest::mouseRelease(f.d, Qt::LeftButton, Qt::NoModifier, base);
    ASSERT_EQ(f.in.ToolStep, 2);
    const int32_t bx = f.tools.edit.BaseX, by = f.tools.edit.BaseY;
    // 120 to the right and 90 up is 150 pixels from the base, enough for the band to appear.
    const QPoint band = base + QPoint(120, -90);
    f.Move(band);
    ASSERT_EQ(f.in.ToolStep, 3);
    // The cursor's direction from the base in drawing coordinates, where the mirroring is already
    // accounted for by AnchorPoint.
    const double cursor = kv::ArcTan2Deg(f.in.AnchorPoint.y - by, f.in.AnchorPoint.x - bx);
    const double angle = f.tools.edit.RotAngle;
    // Compared without wrapping at 360 degrees: RotAngle has to be the plain sum.
    EXPECT_NEAR(angle, cursor + (mirrored ? 180 : 0), 1e-9);
    QTest::mousePress(f.d, Qt::LeftButton, Qt::NoModifier, band);
    QTest::mouseRelease(f.d, Qt::LeftButton, Qt::NoModifier, band);
    ASSERT_EQ(f.in.ToolMode, kv::tmNone);
    const auto live = f.Live(kv::ckLine);
    ASSERT_EQ(live.size(), 1u);
    ExpectLine(static_cast<const kv::ComLinDataTyp*>(live[0]), Turned(20000, 20000, bx, by, angle, 1),
               Turned(40000, 20000, bx, by, angle, 1));
  }
}

// With the angle typed there is nothing to drag, so the click that sets the base also commits and
// ends the tool.
TEST(EditTools, RotateWithTypedValuesAppliesAtTheFirstClick) {
  struct TCase {
    const char* name;
    double angle, scale;
    int32_t copies;
  };
  for (const TCase c : {TCase{"turned", 90, 1, 0}, TCase{"scaled", 0, 2, 0}, TCase{"two copies", 45, 1, 2}}) {
    SCOPED_TRACE(c.name);
    TEditFixture f;
    kv::ComLinDataTyp* line = f.AddLine(20000, 20000, 40000, 20000);
    const std::vector<uint8_t> before = f.File();
    f.store.AddToSelection(false, kv::ckLine, line);
    kv::TMoveCopyParams& m = f.params.MoveCopyParams;
    m = {};
    m.CopyCount = c.copies;
    m.RotAngle = c.angle;
    m.Scale = c.scale;
    m.AngleMethod = 1;
    f.tools.StartRotateByMouse(false);
    f.ClickAt(30000, 30000);
    EXPECT_EQ(f.in.ToolMode, kv::tmNone);
    const int32_t bx = f.tools.edit.BaseX, by = f.tools.edit.BaseY;
    const auto live = f.Live(kv::ckLine);
    // Copies are added to the original: none leaves one line, two leave three.
    ASSERT_EQ(live.size(), size_t(c.copies == 0 ? 1 : c.copies + 1));
    const auto* last = static_cast<const kv::ComLinDataTyp*>(live.back());
    // The last copy has been turned once for each copy: two copies at 45 degrees put it at 90. The
    // scale grows the same way, as a power.
    const int turns = c.copies == 0 ? 1 : c.copies;
    ExpectLine(last, Turned(20000, 20000, bx, by, c.angle * turns, std::pow(c.scale, turns)),
               Turned(40000, 20000, bx, by, c.angle * turns, std::pow(c.scale, turns)));
    f.store.UndoGroup();
    EXPECT_EQ(f.File(), before);
  }
}

TEST(EditTools, EscAtEachRotateStepLeavesPictureAndCommentsAsTheyWere) {
  struct TCase {
    const char* name;
    bool baseEntered;
    std::function<void(TEditFixture&)> run;
    // The step the tool should have reached when Esc is pressed.
    uint8_t step;
  };
  const std::vector<TCase> cases = {
      {"base wanted", false, [](TEditFixture& f) { f.Move(f.At(30000, 30000)); }, 1},
      {"base set", false,
       [](TEditFixture& f) {
         // 500 each way is about 707 from the base, short of the distance at which the preview
         // starts.
         f.ClickAt(30000, 30000);
         f.Move(f.At(30500, 30500));
       },
       2},
      {"base typed", true, [](TEditFixture& f) { f.Move(f.At(30500, 30000)); }, 2},
      {"band shown", false,
       [](TEditFixture& f) {
         // Two moves with the band shown, so the first preview has been replaced by a second when
         // Esc comes.
         f.ClickAt(30000, 30000);
         f.Move(f.At(50000, 50000));
         f.Move(f.At(20000, 55000));
       },
       3},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TEditFixture f;
    kv::ComLinDataTyp* line = f.AddLine(20000, 20000, 40000, 20000);
    f.AddPolyline({{20000, 40000}, {40000, 40000}, {40000, 60000}});
    kv::TMoveCopyParams& m = f.params.MoveCopyParams;
    m = {};
    m.AngleMethod = 0;
    m.Scale = 1.5;
    // The base point for the case that starts with it typed in; the other cases click theirs.
    m.X = 30000;
    m.Y = 30000;
    const std::vector<uint8_t> file = f.File();
    // Taken before anything is selected, so the grips have to be gone as well at the end.
    const QImage before = f.Image();
    // Selected the way a user does, its grips shown; the tool's end takes
    // them away with the selection.
    f.tools.StartTool(kv::tmSelect);
    f.ClickAt(30000, 20000);
    // The cursor leaves the line, so that only the selection itself marks it.
    f.Move(f.At(80000, 70000));
    ASSERT_TRUE(f.store.IsSelected(kv::ckLine, line));
    f.tools.StartRotateByMouse(c.baseEntered);
    c.run(f);
    EXPECT_EQ(f.in.ToolMode, kv::tmRotScl);
    EXPECT_EQ(f.in.ToolStep, c.step);
    // The steps before the band draw no preview, so only step 3 must differ from the clean
    // picture.
    if (c.step == 3) {
      EXPECT_NE(f.Image(), before);
    }
    f.Key(Qt::Key_Escape);
    EXPECT_EQ(f.in.ToolMode, kv::tmNone);
    EXPECT_EQ(f.Image(), before);
    EXPECT_EQ(f.File(), file);
    EXPECT_TRUE(f.sink.messages.empty());
  }
}

// ---- exact erasing -----------------------------------------------------------------------------------

TEST(EditTools, EndingAToolBeforeItsCommitLeavesThePictureAsItWas) {
  // Each case leaves a tool with something on the screen and no commit. What it drew has to be
  // erased to the last pixel, whether by Esc or by the change to another tool.
  struct TCase {
    const char* name;
    std::function<void(TEditFixture&)> run;
    bool escape;                                   // Esc, else another tool
    // Extra lines for the tools that need a second item, such as a line to trim at or to connect
    // to.
    std::vector<std::vector<int32_t>> lines = {};  // drawn before the picture is taken
  };
  const std::vector<TCase> cases = {
      {"section hover",
       [](TEditFixture& f) {
         f.tools.StartTool(kv::tmEditFLin2);
         f.Move(f.At(40000, 20000));
       },
       true},
      {"section one pick",
       [](TEditFixture& f) {
         f.tools.StartTool(kv::tmEditFLin2);
         f.ClickAt(40000, 20000);
         f.Move(f.At(60000, 20000));
       },
       false},
      {"vertex shape",
       [](TEditFixture& f) {
         f.params.VertexShapeSettings.Shape = 1;
         f.tools.StartTool(kv::tmChgLinR);
         f.Move(f.At(60000, 20000));
       },
       true},
      {"offset",
       [](TEditFixture& f) {
         f.tools.StartTool(kv::tmOffsetLine);
         f.Move(f.At(30000, 20000));
       },
       false},
      {"long line",
       [](TEditFixture& f) {
         f.tools.edit.LongLineAngle = 30;
         f.tools.StartTool(kv::tmLongLine);
         f.Move(f.At(30000, 50000));
       },
       true},
      {"long line by a drawn item",
       [](TEditFixture& f) {
         // This form of the tool takes its direction from an item under the cursor, here the
         // drawing's bottom edge, 500 units below.
         f.tools.edit.LongLineKind = 3;
         f.tools.edit.Angle2 = 90;
         f.tools.StartTool(kv::tmLongLine);
         f.Move(f.At(50000, 500));
       },
       false},
      {"trim",
       [](TEditFixture& f) {
         f.tools.StartTool(kv::tmTrim);
         // On the polyline's first straight run, to the right of the added line at x = 50000 that
         // crosses it.
         f.Move(f.At(55000, 20000));
         EXPECT_EQ(f.in.ToolStep, 2);
       },
       true,
       {{50000, 10000, 50000, 40000}}},
      {"connect preview",
       [](TEditFixture& f) {
         f.tools.StartTool(kv::tmConnect);
         f.ClickAt(25000, 20000);
         f.Move(f.At(90000, 40000));
         EXPECT_EQ(f.in.ToolStep, 4);
       },
       false,
       {{90000, 30000, 90000, 60000}}},
      {"dimension by points at its line",
       [](TEditFixture& f) {
         f.tools.StartTool(kv::tmDim);
         f.ClickAt(25000, 50000);
         f.ClickAt(45000, 55000);
         f.Move(f.At(35000, 65000));
         // Step 10 means the dimension line is being shown at the cursor, one past the 9 that
         // waits for it.
         EXPECT_EQ(f.in.ToolStep, 10);
       },
       true},
      {"dimension by a line",
       [](TEditFixture& f) {
         f.store.DimensionTemplate.designation = 2;
         f.tools.StartTool(kv::tmDim);
         f.Move(f.At(50000, 200));
         EXPECT_EQ(f.in.ToolStep, 2);
       },
       false},
      {"arc",
       [](TEditFixture& f) {
         f.params.ArcInputParams.RadiusMethod = 1;
         f.params.ArcInputParams.StartMethod = 0;
         f.params.ArcInputParams.EndMethod = 1;
         f.tools.StartTool(kv::tmArc);
         f.ClickAt(40000, 50000);
         f.Move(f.At(50000, 55000));
         EXPECT_EQ(f.in.ToolStep, 4);
       },
       true},
      {"polygon",
       [](TEditFixture& f) {
         f.params.RegularPolygonRadii = {8000, 6000};
         f.tools.edit.PolygonSides = 5;
         f.tools.StartTool(kv::tmRPolygon);
         f.Move(f.At(30000, 50000));
         f.Move(f.At(40000, 55000));
       },
       true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TEditFixture f;
    f.AddPolyline({{20000, 20000}, {40000, 20000}, {60000, 20000}, {60000, 40000}});
    for (const std::vector<int32_t>& l : c.lines) f.AddLine(l[0], l[1], l[2], l[3]);
    const QImage before = f.Image();
    c.run(f);
    // Kept before the tool ends. If it equalled the first picture, the case would have drawn
    // nothing and the erasing would not be tested.
    const QImage shown = f.Image();
    if (c.escape)
      f.Key(Qt::Key_Escape);
    else
      f.tools.SetTool(kv::tmSelect);
    // After Esc this changes nothing. After the switch it also ends the select tool, so both ways
    // are compared with no tool active.
    f.tools.SetTool(kv::tmNone);
    EXPECT_NE(shown, before);
    EXPECT_EQ(f.Image(), before);
    EXPECT_TRUE(f.sink.messages.empty());
  }
}

// The band is erased by what was drawn before, and a zoom in between redraws everything at another
// scale. A band remembered from the old view would leave marks.
TEST(EditTools, PageUpMidInputLeavesNoStrayBand) {
  // After the zoom the next moves draw the band once: ending the tool then
  // leaves the picture a fresh redraw gives.
  struct TCase {
    const char* name;
    std::function<void(TEditFixture&)> start;
  };
  const std::vector<TCase> cases = {
      {"polygon",
       [](TEditFixture& f) {
         f.params.RegularPolygonRadii = {8000, 8000};
         f.tools.StartTool(kv::tmRPolygon);
         f.Move(f.At(40000, 40000));
       }},
      {"long line",
       [](TEditFixture& f) {
         f.tools.edit.LongLineAngle = 20;
         f.tools.StartTool(kv::tmLongLine);
         f.Move(f.At(40000, 40000));
       }},
      {"arc at its start point",
       [](TEditFixture& f) {
         f.params.ArcInputParams.RadiusMethod = 1;
         f.params.ArcInputParams.StartMethod = 0;
         f.params.ArcInputParams.EndMethod = 1;
         f.tools.StartTool(kv::tmArc);
         f.ClickAt(45000, 40000);
         f.Move(f.At(50000, 45000));
       }},
      {"dimension at its line",
       [](TEditFixture& f) {
         f.tools.StartTool(kv::tmDim);
         f.ClickAt(40000, 35000);
         f.ClickAt(50000, 38000);
         f.Move(f.At(45000, 45000));
       }},
      {"route",
       [](TEditFixture& f) {
         f.AddPolyline(kFive);
         f.tools.edit.SectionDialog = [](kv::TComMovLinPntForm& form) {
           form.Function3->setChecked(true);
           form.ButtonOKClick();
           return 1;
         };
         f.tools.StartTool(kv::tmEditFLin2);
         f.ClickAt(40000, 20000);
         f.ClickAt(80000, 20000);
         f.ClickAt(55000, 40000);
         f.Move(f.At(60000, 42000));
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TEditFixture f;
    c.start(f);
    // Zooms while the tool is in the middle of its input, with its band on the screen.
    f.Key(Qt::Key_PageUp);
    const QImage zoomed = f.Image();
    // The first move draws the band in the new view and the second has to replace it. Pixels are
    // used because a point of the old view may lie outside the zoomed one.
    f.Move(QPoint(300, 200));
    f.Move(QPoint(320, 180));
    EXPECT_NE(f.Image(), zoomed);
    f.Key(Qt::Key_Escape);
    EXPECT_EQ(f.in.ToolMode, kv::tmNone);
    // Kept before the redraw, which would wipe out any marks left behind. The two pictures must be
    // the same.
    const QImage ended = f.Image();
    // A fresh picture of the zoomed view without the tool.
    f.d->DisAgnClick();
    EXPECT_EQ(ended, f.Image());
  }
}

}  // namespace
