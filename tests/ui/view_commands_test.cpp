// The rectangles of the view commands, the wheel, the view history, the
// scroll-bar ranges and the dot grid's density limit.
#include "ui/windows/view_commands.h"

#include <gtest/gtest.h>

namespace {

using kv::TViewRect;

TEST(ViewCommands, ZoomAndShiftRectangles) {
  struct TCase {
    const char* what;
    TViewRect got, want;
  };
  const TCase cases[] = {
      {"zoom up by quarters", kv::ZoomUpRect({0, 0, 1001, 801}), {250, 200, 751, 601}},
      {"zoom down by halves", kv::ZoomDownRect({0, 0, 100, 50}), {-50, -25, 150, 75}},
      {"zoom down stops at the limit",
       kv::ZoomDownRect({-399999000, 0, 399999000, 100}),
       {-400000000, -50, 400000000, 150}},
      {"shift right", kv::ShiftRect({0, 0, 100, 80}, 1, 0), {50, 0, 150, 80}},
      {"shift down", kv::ShiftRect({0, 0, 100, 80}, 0, -1), {0, -40, 100, 40}},
      {"shift up stops at the limit",
       kv::ShiftRect({0, 399999890, 100, 399999990}, 0, 1),
       {0, 399999900, 100, 400000000}},
      {"shift left-up limits the left edge as shift left does",
       kv::ShiftRect({-399999990, 0, -399999890, 100}, -1, 1),
       {-400000000, 50, -399999900, 150}},
      {"half steps round to even", kv::ShiftRect({0, 0, 5, 5}, 1, 0), {2, 0, 8, 5}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.got, c.want);
  }
}

TEST(ViewCommands, WheelDirectionAndZoomAboutPoint) {
  EXPECT_TRUE(kv::WheelZoomsIn(+1, 0));
  EXPECT_FALSE(kv::WheelZoomsIn(-1, 0));
  EXPECT_FALSE(kv::WheelZoomsIn(+1, 1));
  EXPECT_TRUE(kv::WheelZoomsIn(-1, 1));

  // About the point (100, 100) of the view (0, 0, 400, 200).
  EXPECT_EQ(kv::WheelZoomRect({0, 0, 400, 200}, 100, 100, true), (TViewRect{25, 25, 325, 175}));
  EXPECT_EQ(kv::WheelZoomRect({0, 0, 400, 200}, 100, 100, false), (TViewRect{-25, -25, 475, 225}));
  // Zooming out at the limit stays there.
  EXPECT_EQ(kv::WheelZoomRect({-400000000, 0, 0, 400}, 0, 0, false).x0, -400000000);
}

TEST(ViewCommands, WheelNotches) {
  kv::TWheelAccumulator w;
  EXPECT_EQ(w.Add(120), 1);
  EXPECT_EQ(w.Add(-120), -1);
  // Two notches in one event, or a stray large delta, do nothing.
  EXPECT_EQ(w.Add(240), 0);
  // Small deltas of a fine wheel add up to a notch.
  EXPECT_EQ(w.Add(60), 0);
  EXPECT_EQ(w.Add(40), 0);
  EXPECT_EQ(w.Add(20), 1);
  // A turn the other way starts over.
  EXPECT_EQ(w.Add(100), 0);
  EXPECT_EQ(w.Add(-100), 0);
  EXPECT_EQ(w.Add(-20), -1);
}

TEST(ViewHistory, AppendsDropsOldestAndIgnoresRepeats) {
  kv::TViewHistory h;
  for (int i = 0; i < 11; ++i) h.Add({i, 0, i + 10, 10}, false);
  EXPECT_EQ(h.count, 10);
  EXPECT_EQ(h.position, 10);
  EXPECT_EQ(h.entries[0].x0, 1);  // the first view was dropped
  h.Add({10, 0, 20, 10}, false);  // the same view again
  EXPECT_EQ(h.count, 10);
  h.Add({99, 0, 100, 1}, true);  // inside a redraw
  EXPECT_EQ(h.entries[9].x0, 10);
  h.recording = false;
  h.Add({99, 0, 100, 1}, false);
  EXPECT_EQ(h.entries[9].x0, 10);
}

TEST(ViewHistory, UndoRedoAndAppendAfterUndo) {
  kv::TViewHistory h;
  TViewRect v;
  EXPECT_FALSE(h.Undo(v));
  for (int i = 1; i <= 3; ++i) h.Add({i, 0, i + 1, 1}, false);
  EXPECT_TRUE(h.Undo(v));
  EXPECT_TRUE(h.Undo(v));
  EXPECT_EQ(v.x0, 1);
  EXPECT_FALSE(h.CanUndo());
  EXPECT_FALSE(h.Undo(v));
  EXPECT_TRUE(h.CanRedo());
  // A new view goes after the last entry; nothing is cut off.
  h.Add({50, 0, 60, 10}, false);
  EXPECT_EQ(h.count, 4);
  EXPECT_EQ(h.position, 4);
  EXPECT_FALSE(h.CanRedo());
  EXPECT_FALSE(h.Redo(v));
  h.Clear();
  EXPECT_EQ(h.count, 0);
  EXPECT_FALSE(h.CanUndo());
}

TEST(ScrollBars, RangesOfTheView) {
  const kv::TExtents e{0, 0, 1000, 800};
  // Display all: both bars, the range the client size less the other bar.
  kv::TScrollBars s = kv::ComputeScrollBars({0, 0, 1000, 800}, e, 516, 416);
  EXPECT_TRUE(s.hVisible);
  EXPECT_TRUE(s.vVisible);
  EXPECT_EQ(s.hRange, 500);
  EXPECT_EQ(s.vRange, 400);
  EXPECT_EQ(s.hPosition, 0);
  EXPECT_EQ(s.vPosition, 0);
  // The right half of the drawing, top: positions count from the left and top.
  s = kv::ComputeScrollBars({500, 400, 1000, 800}, e, 516, 416);
  EXPECT_EQ(s.hRange, 1000);
  EXPECT_EQ(s.hPosition, 500);
  EXPECT_EQ(s.vPosition, 0);
  const TViewRect back = kv::ViewFromScrollPositions({0, 0, 500, 400}, e, s);
  EXPECT_EQ(back, (TViewRect{500, 400, 1000, 800}));
  // A drawing far wider than the view would need a range above 32,700.
  s = kv::ComputeScrollBars({0, 0, 10, 800}, {0, 0, 100000, 800}, 516, 416);
  EXPECT_FALSE(s.hVisible);
  // A view larger than the drawing needs no bars.
  s = kv::ComputeScrollBars({-100, -100, 2000, 2000}, e, 516, 416);
  EXPECT_FALSE(s.hVisible);
  EXPECT_FALSE(s.vVisible);
}

TEST(Grid, DensityLimitAndEdges) {
  // 10 x 8 dots inside the view, grid points on the edges included.
  kv::TGridPass g = kv::ComputeGridPass({0, 0, 900, 700}, 100, 100, 0, 0);
  EXPECT_EQ(g.columns, 10);
  EXPECT_EQ(g.rows, 8);
  EXPECT_DOUBLE_EQ(g.gx0, 0);
  // An edge between grid points starts at the next point inside.
  g = kv::ComputeGridPass({30, 0, 900, 700}, 100, 100, 0, 0);
  EXPECT_DOUBLE_EQ(g.gx0, 100);
  EXPECT_EQ(g.columns, 9);
  // 100 columns: too dense, nothing drawn.
  g = kv::ComputeGridPass({0, 0, 990, 10}, 10, 10, 0, 0);
  EXPECT_EQ(g.columns, 0);
  g = kv::ComputeGridPass({0, 0, 980, 10}, 10, 10, 0, 0);
  EXPECT_EQ(g.columns, 99);
}

}  // namespace
