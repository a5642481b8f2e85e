// The mouse on a drawing window (real mouse events on the offscreen
// platform): pan and zoom drags, the zoom and copy area, the zoom-icon
// cursors, the popup menu and the coordinates in the status bar; the XOR
// marks on the backing image; the construction line of the long-line tool.
#include "ui/windows/mouse_view.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QMenu>
#include <QMouseEvent>
#include <QStatusBar>
#include <QTest>
#include <cmath>

#include "../locale_helper.h"
#include "../test_support.h"
#include "ui/windows/drawing_widget.h"
#include "ui/windows/xor_marks.h"
#include "ui_support.h"

namespace {

using kv::TViewRect;
using kvtest::TStartedWindow;
using kvtest::TUiHome;

const std::string kPlan = kvtest::Fixture("data/samples/plan.hgl");

double Width(const TViewRect& v) { return double(v.x1) - v.x0; }
double Height(const TViewRect& v) { return double(v.y1) - v.y0; }

// A started window with the sample plan, its drawing window showing
// everything.
struct TMouseFixture {
  TUiHome home;
  TStartedWindow w{{kPlan}};
  kv::TKorvane2Widget* d = nullptr;
  kv::TSettings& s = w.program->settings;

  TMouseFixture() {
    d = w.window->DrawingWindow(1);
    // A client of 601 x 401 pixels.
    d->parentWidget()->resize(d->parentWidget()->size() - d->size() + QSize(601, 401));
    kvtest::WaitFor([this] { return d->width() == 601 && d->height() == 401; });
    d->DisAllClick();
  }
  // A move with the given buttons held (QTest sends moves with what it
  // pressed; a move without buttons is sent by hand).
  void Move(QPoint p, Qt::MouseButtons held) { kvtest::SendMouseMove(d, p, held); }
  // A drag: press at a, moves through the points, release at the last.
  void Drag(Qt::MouseButton b, QPoint a, std::initializer_list<QPoint> moves) {
    QTest::mousePress(d, b, Qt::NoModifier, a);
    QPoint last = a;
    for (QPoint m : moves) {
      Move(m, b);
      last = m;
    }
    QTest::mouseRelease(d, b, Qt::NoModifier, last);
  }
  // World units per pixel of the view.
  double UnitsPerPixel() const { return 1.0 / d->form().view.Scale; }
};

TEST(MouseView, PanStartsBeyondFivePixels) {
  TMouseFixture f;
  ASSERT_NE(f.d, nullptr);
  f.d->ZomUpClick();
  f.w.program->DragModeOn = true;  // a left drag pans
  const TViewRect before = f.d->CurrentView();
  const QPoint a(200, 200);
  QTest::mousePress(f.d, Qt::LeftButton, Qt::NoModifier, a);
  f.Move(QPoint(205, 195), Qt::LeftButton);
  EXPECT_EQ(f.d->CurrentView(), before);
  EXPECT_EQ(f.w.window->StatusGuide(), "DispShift");
  f.Move(QPoint(206, 200), Qt::LeftButton);
  const TViewRect moved = f.d->CurrentView();
  // Six pixels of the client's width to the right: the view goes left.
  const double expected = 6.0 / f.d->form().clientWidth() * Width(before);
  EXPECT_NEAR(before.x0 - moved.x0, expected, 1.0);
  EXPECT_NEAR(before.x1 - moved.x1, expected, 1.0);
  EXPECT_EQ(moved.y0, before.y0);
  QTest::mouseRelease(f.d, Qt::LeftButton, Qt::NoModifier, QPoint(206, 200));
  EXPECT_FALSE(f.d->MouseDragActive());
  EXPECT_EQ(f.w.program->ZoomArea, moved);
  EXPECT_EQ(f.d->CurrentView(), moved);
}

TEST(MouseView, MiddleButtonPansInEveryDragModeAndTheDrawingFollows) {
  struct TCase {
    bool dragMode;
    uint8_t leftDrag, leftDisplayDrag;
    bool mirrored;
  };
  const TCase cases[] = {
      {false, 0, 0, false}, {false, 1, 0, false}, {true, 0, 1, false},
      {true, 0, 0, false},  {false, 0, 0, true},
  };
  TMouseFixture f;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const TCase& c = cases[i];
    SCOPED_TRACE(kvtest::CaseName(
        i, std::string(c.dragMode ? "drag mode" : "no drag mode") + (c.mirrored ? " mirrored" : "")));
    f.w.program->DragModeOn = c.dragMode;
    f.s.LeftDragAction = f.s.RightDragAction = c.leftDrag;
    f.s.LeftDisplayDragAction = f.s.RightDisplayDragAction = c.leftDisplayDrag;
    if (f.d->form().ViewMirrored() != c.mirrored) f.d->DisMirrClick();
    f.d->DisAllClick();
    const TViewRect before = f.d->CurrentView();
    double wx = 300, wy = 200;
    f.d->form().ClientToWorld(wx, wy);
    f.Drag(Qt::MiddleButton, QPoint(300, 200), {QPoint(320, 220)});
    const TViewRect after = f.d->CurrentView();
    EXPECT_NEAR(after.y0 - before.y0, 20.0 / f.d->form().clientHeight() * Height(before), 1.0);
    // The point under the mouse moved with it.
    double ax = 320, ay = 220;
    f.d->form().ClientToWorld(ax, ay);
    EXPECT_NEAR(ax, wx, f.UnitsPerPixel());
    EXPECT_NEAR(ay, wy, f.UnitsPerPixel());
    EXPECT_EQ(f.d->DragOperation(), c.dragMode ? kv::doPan : kv::doArea);
    EXPECT_EQ(f.w.program->Input.MouseButtonDown, 0);
  }
}

TEST(MouseView, ZoomDragBySixteenths) {
  TMouseFixture f;
  f.w.program->DragModeOn = true;
  f.s.LeftDisplayDragAction = 1;
  const TViewRect before = f.d->CurrentView();
  QTest::mousePress(f.d, Qt::LeftButton, Qt::NoModifier, QPoint(200, 200));
  EXPECT_EQ(f.w.window->StatusGuide(), "DispZoomUp/Down");
  f.Move(QPoint(200, 195), Qt::LeftButton);  // 5 pixels: nothing
  EXPECT_EQ(f.d->CurrentView(), before);
  f.Move(QPoint(200, 194), Qt::LeftButton);  // up: in by a sixteenth
  const TViewRect in = f.d->CurrentView();
  EXPECT_EQ(in.x0, before.x0 + int32_t(Width(before)) / 16);
  EXPECT_EQ(in.y0, before.y0 + int32_t(Height(before)) / 16);
  f.Move(QPoint(200, 206), Qt::LeftButton);  // down: out again
  const TViewRect out = f.d->CurrentView();
  EXPECT_EQ(out.x0, in.x0 - int32_t(Width(in)) / 16);
  QTest::mouseRelease(f.d, Qt::LeftButton, Qt::NoModifier, QPoint(200, 206));
  EXPECT_EQ(f.w.program->ZoomArea, out);
  // A drag that comes back to its start is a click: the view stays.
  f.Drag(Qt::LeftButton, QPoint(200, 200), {QPoint(200, 190), QPoint(200, 202)});
  EXPECT_EQ(f.w.program->ZoomArea, out);
}

TEST(MouseView, ReleaseOutsideTheWindowEndsTheDragAtTheNextMove) {
  TMouseFixture f;
  f.w.program->DragModeOn = true;
  QTest::mousePress(f.d, Qt::LeftButton, Qt::NoModifier, QPoint(200, 200));
  f.Move(QPoint(220, 200), Qt::LeftButton);
  ASSERT_TRUE(f.d->MouseDragActive());
  const TViewRect panned = f.d->CurrentView();
  f.Move(QPoint(260, 200), Qt::NoButton);  // the button went up elsewhere
  EXPECT_FALSE(f.d->MouseDragActive());
  EXPECT_EQ(f.d->CurrentView(), panned);
  EXPECT_EQ(f.w.program->ZoomArea, panned);
}

TEST(MouseView, AreaDragSetsTheZoomAreaAndLeavesItsRectangle) {
  TMouseFixture f;
  const TViewRect before = f.d->CurrentView();
  const QImage picture = f.d->BackImage().copy();
  f.Drag(Qt::LeftButton, QPoint(100, 80), {QPoint(200, 150), QPoint(300, 250)});
  EXPECT_EQ(f.d->CurrentView(), before);
  int32_t x0 = 100, y0 = 250, x1 = 300, y1 = 80;
  f.d->form().ClientToWorldInt(x0, y0);
  f.d->form().ClientToWorldInt(x1, y1);
  EXPECT_EQ(f.w.program->ZoomArea, (TViewRect{x0, y0, x1, y1}));
  // The rectangle stays as the area's mark; the one of the first move is
  // gone.
  const QImage& now = f.d->BackImage();
  EXPECT_NE(now.pixel(300, 160), picture.pixel(300, 160));
  EXPECT_NE(now.pixel(200, 80), picture.pixel(200, 80));
  EXPECT_EQ(now.pixel(200, 115), picture.pixel(200, 115));
  // With "DisZoom" the area becomes the view.
  f.s.LeftDragAction = 1;
  f.Drag(Qt::LeftButton, QPoint(100, 80), {QPoint(300, 250)});
  // (taller than the client's shape: the height is kept, the width grows)
  EXPECT_EQ(f.d->CurrentView().y1 - f.d->CurrentView().y0, y1 - y0);
  EXPECT_EQ(f.d->CurrentView().x0, x0);
}

TEST(MouseView, ZoomIconCursorsKeepTheirModeForClicksAndDrags) {
  TMouseFixture f;
  kv::TKorvaneMForm& m = *f.w.window;
  f.s.ZoomIconMode = 1;
  const TViewRect all = f.d->CurrentView();
  const QPoint centre(f.d->form().view.HalfWidth, f.d->form().view.HalfHeight);

  m.ZoomButtonClick(3);
  QTest::mouseClick(f.d, Qt::LeftButton, Qt::NoModifier, centre);
  EXPECT_NEAR(Width(f.d->CurrentView()), Width(all) / 2, 2);
  EXPECT_EQ(f.w.program->CursorMode, 3);
  EXPECT_TRUE(m.ZoomUpButton()->isChecked());

  f.d->DisAllClick();
  m.ZoomButtonClick(4);
  ASSERT_EQ(f.w.program->CursorMode, 4);
  QTest::mouseClick(f.d, Qt::LeftButton, Qt::NoModifier, centre);
  EXPECT_NEAR(Width(f.d->CurrentView()), Width(all) * 2, 4);
  EXPECT_EQ(f.w.program->CursorMode, 4);

  // A zoom-down drag of no width: the height ratio alone.
  f.d->DisAllClick();
  const TViewRect v = f.d->CurrentView();
  const double areaHeight = 200 * f.UnitsPerPixel();
  f.Drag(Qt::LeftButton, QPoint(200, 100), {QPoint(200, 300)});
  EXPECT_EQ(f.w.program->CursorMode, 4);
  EXPECT_NEAR(Height(f.d->CurrentView()) / Height(v), Height(v) / areaHeight, 0.02 * Height(v) / areaHeight);
}

TEST(MouseView, ZoomDownDragRectFitsTheViewIntoTheArea) {
  const TViewRect v{0, 0, 1000, 500};
  // An area of half the view's size doubles it about the area's centre.
  EXPECT_EQ(kv::ZoomDownDragRect(v, {100, 100, 600, 350}), (TViewRect{-650, -275, 1350, 725}));
  // No width: the height ratio (4); no height: the width ratio (2).
  EXPECT_EQ(kv::ZoomDownDragRect(v, {200, 0, 200, 125}), (TViewRect{-1800, -938, 2200, 1062}));
  EXPECT_EQ(kv::ZoomDownDragRect(v, {0, 100, 500, 100}), (TViewRect{-750, -400, 1250, 600}));
  // Neither: the view limit.
  const TViewRect big = kv::ZoomDownDragRect(v, {5, 5, 5, 5});
  EXPECT_EQ(big.x0, -kv::kViewLimit);
  EXPECT_EQ(big.y1, kv::kViewLimit);
}

TEST(MouseView, ClickActionsAndThePopupMenu) {
  TMouseFixture f;
  const TViewRect all = f.d->CurrentView();
  // "DisShift": the clicked point becomes the centre.
  f.s.LeftClickAction = 2;
  f.d->ZomUpClick();
  const TViewRect up = f.d->CurrentView();
  QTest::mouseClick(f.d, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
  EXPECT_LT(f.d->CurrentView().x0, up.x0);
  EXPECT_GT(f.d->CurrentView().y0, up.y0);
  // "DisAll" with the right button; the middle button follows it too.
  f.s.RightClickAction = 1;
  QTest::mouseClick(f.d, Qt::RightButton, Qt::NoModifier, QPoint(50, 50));
  EXPECT_EQ(f.d->CurrentView(), all);
  // "DisPopupMenu": the Select item, the view items, the comment edit items
  // and the point-input aids.
  f.s.RightClickAction = 0;
  QTest::mouseClick(f.d, Qt::RightButton, Qt::NoModifier, QPoint(50, 50));
  ASSERT_NE(f.d->PopupMenu1(), nullptr);
  QStringList items;
  for (QAction* a : f.d->PopupMenu1()->actions()) items << a->text();
  EXPECT_EQ(items.mid(0, 5), (QStringList{"Select comment(&E)", "", "ZoomWindow etc.(&Z)", "DisplayAgain(&F)",
                                          "DisplayAll(&H)"}));
  EXPECT_EQ(items.mid(items.size() - 6),
            (QStringList{"Com:Insert Arc(&A)", "Com:Insert Arc Tangent(&J)", "Com:Insert-Grid ON(&G)",
                         "Com:Insert Coordinates at Key(&X)", "Com:Insert Same Point(&S)",
                         "Com:Next Same Point(&N)"}));
  EXPECT_TRUE(items.contains("Com:Undo(&U)"));
  f.d->PopupMenu1()->hide();
}

TEST(MouseView, StatusBarCoordinates) {
  struct TCase {
    uint8_t unit;
    double x, y;
    bool plotterUnits;
    const char* text;
  };
  const TCase cases[] = {
      {0, 40000, -1234, false, " X:1,000.000mm, Y:-30.850mm"},
      {1, 40000000, 4, false, " X:100,000.0000cm, Y:0.0100cm"},
      {2, 40, 0, false, " X:0.001000m , Y:0.000000m "},
      {3, 1016, 0, false, " X:1.00000in, Y:0.00000in"},
      {0, 123456, -7, true, " X:3,086.400mm, Y:-0.175mm    X:123,456hgl, Y:-7hgl"},
  };
  kv::test::UnderEachLocale([&] {
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      const TCase& c = cases[i];
      SCOPED_TRACE(kvtest::CaseName(i, c.text));
      EXPECT_EQ(kv::PointerCoordinateText(c.unit, c.x, c.y, c.plotterUnits), c.text);
    }
  });
  // A move writes them; a double click on the status bar adds the plotter
  // units.
  TMouseFixture f;
  f.s.LengthUnitIndex = 1;
  const QPoint p(123, 45);
  f.Move(p, Qt::NoButton);
  double x = p.x(), y = p.y();
  f.d->form().ClientToWorld(x, y);
  EXPECT_EQ(f.w.window->PointerText().toStdString(), kv::PointerCoordinateText(1, x, y, false));
  EXPECT_EQ(f.w.program->PointerWindowIndex, 1);
  QTest::mouseDClick(f.w.window->statusBar(), Qt::LeftButton);
  f.Move(p, Qt::NoButton);
  EXPECT_EQ(f.w.window->PointerText().toStdString(), kv::PointerCoordinateText(1, x, y, true));
}

TEST(XorMarks, DrawnTwiceTheyLeaveThePictureAsItWas) {
  TMouseFixture f;
  kv::TKorvane2Form& form = f.d->form();
  kv::TFoundItem line;
  line.kind = 2;
  line.x1 = 100, line.y1 = 100, line.x2 = 600, line.y2 = 450;
  kv::TFoundItem arc;
  arc.kind = 0;
  arc.cx = 400, arc.cy = 300, arc.radius = 150, arc.startAngle = 10, arc.endAngle = 200, arc.direction = 1;
  const kv::TCodedPoint polyline[] = {{2500, 2500, 0}, {7500, 5000, 0}, {10000, 10000, -2}, {12500, 2500, 0}};
  auto marks = [&] {
    kv::TMirrorScope mirror(form);
    kv::SetPltMarkPen(form);
    kv::DrawWorldRect(form, 50, 60, 700, 500);
    kv::DrawPointMark(form, true, 5000, 5000);
    kv::DrawPointMark(form, false, 7500, 2500);
    kv::DrawCrossMark(form, 300, 300);
    kv::ComPPltMarkFlinOreten(form, polyline, 4);
    kv::DrawClientMark(form, 0, {10, 10}, kv::TRop2::XorPen, {200, 120});
    kv::DrawClientMark(form, 1, {15, 200}, kv::TRop2::XorPen, {180, 30});
    kv::DrawFoundItemMark(form, line);
    kv::DrawFoundItemMark(form, arc);
  };
  for (const bool mirrored : {false, true}) {
    SCOPED_TRACE(mirrored ? "mirrored" : "plain");
    if (form.ViewMirrored() != mirrored) f.d->DisMirrClick();
    ASSERT_EQ(form.ViewMirrored(), mirrored);
    const QImage before = f.d->BackImage().copy();
    marks();
    EXPECT_NE(f.d->BackImage(), before);
    marks();
    EXPECT_EQ(f.d->BackImage(), before);
  }
}

TEST(XorMarks, AnyAngLine) {
  struct TCase {
    double angle;
    int status;
    int32_t x1, y1, x2, y2;
  };
  // Box 0..10000 x 0..6000, shrunk to 500..9500 x 500..5500; through
  // (5000, 3000).
  const TCase cases[] = {
      {0, 2, 500, 3000, 9500, 3000},    // horizontal across the shrunk box
      {180, 2, 500, 3000, 9500, 3000},  // folded onto 0
      {90, 2, 5000, 500, 5000, 5500},   // vertical
      {-45, 2, 2500, 5500, 7500, 500},  // clipped to the box
      {135, 2, 2500, 5500, 7500, 500},  // the same line
      {60, 2, 3557, 500, 6443, 5500},   // from the extended y range, clipped
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const TCase& c = cases[i];
    SCOPED_TRACE(kvtest::CaseName(i, std::to_string(c.angle)));
    int32_t x1, y1, x2, y2;
    EXPECT_EQ(kv::AnyAngLine(0, 0, 10000, 6000, 5000, 3000, c.angle, x1, y1, x2, y2), c.status);
    EXPECT_EQ(x1, c.x1);
    EXPECT_EQ(y1, c.y1);
    EXPECT_EQ(x2, c.x2);
    EXPECT_EQ(y2, c.y2);
  }
  // A line through a point outside the box misses it.
  int32_t x1, y1, x2, y2;
  EXPECT_EQ(kv::AnyAngLine(0, 0, 10000, 6000, 50000, 3000, 30, x1, y1, x2, y2), 0);
}

}  // namespace
