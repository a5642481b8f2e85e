// Macro-izing the selection and breaking macros up: the union box and base
// point, the next group name, the copies minus the base, the placement of a
// break-up, the overflow refusal and the emptied undo history.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "comments/comment_selection_ops.h"
#include "selection_fixture.h"
#include "tests/comments/live_entities.h"

namespace {

using namespace kv;
using namespace kv::test;

ComFileDataTyp* Group(TCommentStore& s, const std::string& name) {
  ComFileDataTyp* f = s.NewCommentFileRecord();
  f->name = name;
  return f;
}

TEST(CommentMacroOps, MakeMacroGroupsTheSelectionAtTheMinimumBase) {
  TCommentStore s;
  ComLinDataTyp* l = Line(s, 5000, 9000, 8000, 7000);
  ComRecDataTyp* r = Rect(s, 6000, 3000, 9000, 12000);
  ComFLinDataTyp* p = Polyline(s, {{7000, 4000, 0}, {10000, 4000, 0}});
  Line(s, 0, 0, 100, 100);  // not selected
  s.AddToSelection(false, ckLine, l);
  s.AddToSelection(false, ckRectangle, r);
  s.AddToSelection(false, ckPolyline, p);
  s.SetCommentModified(false);
  ASSERT_GT(s.UndoRingCount(), 0);

  int32_t error = -1;
  std::string name;
  ComMacDatatyp* m = MakeMacroFromSelection(s, 0, 0, 0, error, name);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(name, "*1") << "no group yet";
  // Base: minimum x over line ends, box corner and points (5000), minimum y
  // taken separately (3000, the rectangle's corner).
  EXPECT_EQ(m->insertX, 5000);
  EXPECT_EQ(m->insertY, 3000);
  EXPECT_EQ(m->angle, 0);
  EXPECT_EQ(m->scale, 1);
  EXPECT_EQ(m->fileName, "*1");
  EXPECT_EQ((std::vector<int32_t>{m->xmin, m->ymin, m->xmax, m->ymax}),
            (std::vector<int32_t>{5000, 3000, 10000, 12000}));
  ComFileDataTyp* sub = m->subFile;
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(sub->name, "*1");
  EXPECT_EQ((std::vector<int32_t>{sub->xmin, sub->ymin, sub->xmax, sub->ymax}),
            (std::vector<int32_t>{0, 0, 5000, 9000}));
  EXPECT_TRUE(l->deleted && r->deleted && p->deleted);
  const auto* sl = static_cast<const ComLinDataTyp*>(sub->List(ckLine).head);
  ASSERT_NE(sl, nullptr);
  EXPECT_EQ((std::vector<int32_t>{sl->x1, sl->y1, sl->x2, sl->y2}),
            (std::vector<int32_t>{0, 6000, 3000, 4000}));
  const auto* sr = sub->List(ckRectangle).head;
  EXPECT_EQ((std::vector<int32_t>{sr->xmin, sr->ymin, sr->xmax, sr->ymax}),
            (std::vector<int32_t>{1000, 0, 4000, 9000}));
  EXPECT_EQ(PointsOf(sub->List(ckPolyline).head), (std::vector<TPt>{{2000, 1000, 0}, {5000, 1000, 0}}));
  EXPECT_EQ(Live(s, ckLine).size(), 1u);
  EXPECT_EQ(Live(s, ckMacro).size(), 1u);
  EXPECT_TRUE(s.CommentsModified());
  EXPECT_EQ(s.UndoRingCount(), 0) << "making a macro records nothing and empties the history";
  EXPECT_EQ(s.UndoCursor(), 0);
  EXPECT_EQ(s.RedoCursor(), 0);
}

TEST(CommentMacroOps, GivenBaseAndEmptySelection) {
  TCommentStore s;
  int32_t error = 0;
  std::string name = "x";
  EXPECT_EQ(MakeMacroFromSelection(s, 0, 0, 0, error, name), nullptr);
  EXPECT_EQ(error, 1);
  EXPECT_EQ(s.CommentRoot()->next, nullptr) << "no record made";

  ComTxtDatatyp* t = Text(s, 1000, 2000, "A");
  s.AddToSelection(false, ckText, t);
  ComMacDatatyp* m = MakeMacroFromSelection(s, 1, 500, -500, error, name);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->insertX, 500);
  EXPECT_EQ(m->insertY, -500);
  const auto* st = static_cast<const ComTxtDatatyp*>(m->subFile->List(ckText).head);
  EXPECT_EQ(st->refX, 500);
  EXPECT_EQ(st->refY, 2500);
  EXPECT_EQ(st->xmin, t->xmin - 500) << "the box moves with the text";
}

TEST(CommentMacroOps, NextGroupNumber) {
  struct Case {
    std::vector<std::string> names;
    std::string expected;
  } cases[] = {
      {{"*1", "*7"}, "*8"},
      {{"*7", "*1"}, "*8"},
      {{"plan.cmt", "*"}, "*1"},
      {{"*12a", "*3"}, "*4"},                         // not all digits
      {{"*99999999999", "*5"}, "*6"},                 // beyond 32 bits
      {{"*2147483647"}, "*2147483648"},               // the largest that counts
      {{"*" + std::string(19, '0') + "4xyz"}, "*5"},  // characters 2 to 21 only
      {{"*" + std::string(20, '0') + "9"}, "*1"},     // the 9 lies beyond character 21
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    TCommentStore s;
    for (const std::string& n : c.names) Group(s, n);
    s.AddToSelection(false, ckLine, Line(s, 0, 0, 10, 10));
    int32_t error = 0;
    std::string name;
    ASSERT_NE(MakeMacroFromSelection(s, 0, 0, 0, error, name), nullptr);
    EXPECT_EQ(name, c.expected);
  }
}

TEST(CommentMacroOps, MakeMacroRefusesCopiesOutsideTheRange) {
  TCommentStore s;
  ComLinDataTyp* l = Line(s, 2000000000, 0, 2000000100, 10);
  s.AddToSelection(false, ckLine, l);
  const auto before = FileOf(s);
  const int32_t ring = s.UndoRingCount();
  int32_t error = 0;
  std::string name;
  EXPECT_EQ(MakeMacroFromSelection(s, 1, -2000000000, 0, error, name), nullptr);
  EXPECT_EQ(error, 2);
  EXPECT_EQ(FileOf(s), before);
  EXPECT_EQ(s.UndoRingCount(), ring);
  EXPECT_EQ(s.CommentRoot()->next, nullptr);
}

TEST(CommentMacroOps, BreakMacroPlacesCopiesAndEmptiesTheHistory) {
  TCommentStore s;
  ComFileDataTyp* sub = Group(s, "*1");
  sub->xmin = 0, sub->ymin = 0, sub->xmax = 2000, sub->ymax = 1000;
  Line(s, 0, 0, 2000, 0, sub);
  Rect(s, 0, 0, 2000, 1000, false, sub);
  Polyline(s, {{0, 0, 0}, {1000, 1000, 0}}, sub, [] {
    ComFLinDataTyp t;
    t.surface = 2;
    t.lineWidth = 10;
    return t;
  }());
  Bitmap(s, 0, 0, 2000, 1000, sub)->rotation = 4;
  ComLinDataTyp* gone = Line(s, 5, 5, 6, 6, sub);
  gone->deleted = 1;
  ComMacDatatyp* m = Macro(s, sub, 10000, 20000, 90, 2);
  ComMacDatatyp* other = Macro(s, sub, 0, 0);
  s.AddToSelection(false, ckMacro, m);
  ASSERT_GT(s.UndoRingCount(), 0);

  int32_t count = -1;
  BreakMacro(s, count);
  EXPECT_EQ(count, 1);
  EXPECT_TRUE(m->deleted);
  EXPECT_FALSE(other->deleted);
  EXPECT_EQ(s.UndoRingCount(), 0);
  EXPECT_EQ(s.UndoCursor(), 0);
  EXPECT_EQ(s.RedoCursor(), 0);

  const auto lines = Live<ComLinDataTyp>(s, ckLine);
  ASSERT_EQ(lines.size(), 1u) << "the deleted entity of the sub-file is not copied";
  // Scaled by 2, turned by 90 about the origin, moved by the insertion point.
  EXPECT_EQ((std::vector<int32_t>{lines[0]->x1, lines[0]->y1, lines[0]->x2, lines[0]->y2}),
            (std::vector<int32_t>{10000, 20000, 10000, 24000}));
  const auto rects = Live(s, ckRectangle);
  ASSERT_EQ(rects.size(), 1u);
  // Centre (1000, 500) goes to (10000 - 1000, 20000 + 2000); half sizes 2000
  // and 1000 exchanged.
  EXPECT_EQ((std::vector<int32_t>{rects[0]->xmin, rects[0]->ymin, rects[0]->xmax, rects[0]->ymax}),
            (std::vector<int32_t>{8000, 20000, 10000, 24000}));
  EXPECT_EQ(static_cast<ComRecDataTyp*>(rects[0])->lineWidth, 60);
  const auto polys = Live<ComFLinDataTyp>(s, ckPolyline);
  ASSERT_EQ(polys.size(), 1u);
  EXPECT_EQ(PointsOf(polys[0]), (std::vector<TPt>{{10000, 20000, 0}, {8000, 22000, 0}}));
  EXPECT_EQ(polys[0]->surface, 3) << "hatching turned by a quarter";
  EXPECT_EQ(polys[0]->lineWidth, 20);
  const auto bitmaps = Live<ComBmpDatatyp>(s, ckBitmap);
  ASSERT_EQ(bitmaps.size(), 1u);
  EXPECT_EQ(bitmaps[0]->rotation, 1) << "code 4 advanced by one quarter wraps to 1";
}

TEST(CommentMacroOps, BreakMacroOfNoMacroKeepsTheHistory) {
  TCommentStore s;
  s.AddToSelection(false, ckLine, Line(s, 0, 0, 1, 1));
  const int32_t ring = s.UndoRingCount();
  int32_t count = -1;
  BreakMacro(s, count);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(s.UndoRingCount(), ring);
}

TEST(CommentMacroOps, MakeThenBreakGivesBackTheSameFile) {
  std::mt19937 rng(7);
  TCommentStore s;
  FillRandomStore(s, rng, 40);
  SelectAll(s);
  const auto before = FileOf(s);
  int32_t error = 0;
  std::string name;
  ASSERT_NE(MakeMacroFromSelection(s, 0, 0, 0, error, name), nullptr);
  EXPECT_NE(FileOf(s), before);
  s.ClearSelection();
  SelectAll(s);
  int32_t count = 0;
  BreakMacro(s, count);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(FileOf(s), before) << "every entity back where it was, kind by kind in the same order";
}

}  // namespace
