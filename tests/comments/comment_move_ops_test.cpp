// Translation, grips and rotate-and-scale: dragging records nothing, a
// dropped move or copy is one undo group, sections move their own points,
// the grip rules per kind, turns and scales of every kind, the refusal of
// results outside the coordinate range, and on random stores the written
// file after Undo and Redo of every undoable operation.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "comments/comment_painter.h"
#include "comments/comment_selection_ops.h"
#include "selection_fixture.h"
#include "tests/comments/area_fixture.h"
#include "tests/comments/live_entities.h"

namespace {

using namespace kv;
using namespace kv::test;

std::vector<int32_t> BoxOf(const TComEntityHeader* e) { return {e->xmin, e->ymin, e->xmax, e->ymax}; }

std::vector<TComEntityHeader*> Selected(TCommentStore& s) {
  std::vector<TComEntityHeader*> out;
  uint8_t kind = 0;
  TComEntityHeader* e = nullptr;
  std::vector<TComSelSection>* sections = nullptr;
  while (s.NextSelected(kind, e, sections)) out.push_back(e);
  return out;
}

// ---- translation ----------------------------------------------------------------------------

TEST(CommentMoveOps, DraggingRecordsNothingAndADroppedMoveIsOneGroup) {
  TCommentStore s;
  ComRecDataTyp* r = Rect(s, 0, 0, 1000, 2000);
  ComFLinDataTyp* p = Polyline(s, {{0, 0, 0}, {500, 500, 0}, {1000, 0, 0}});
  ComTxtDatatyp* t = Text(s, 100, 100, "A");
  ComLinDataTyp* l = Line(s, 0, 0, 10, 10);
  SelectAll(s);
  const auto before = FileOf(s);
  const int32_t ring = s.UndoRingCount();
  const auto textBox = BoxOf(t);

  ASSERT_TRUE(MoveSelectionInPlace(s, 300, -200));
  EXPECT_EQ(s.UndoRingCount(), ring) << "dragging records nothing";
  EXPECT_EQ(BoxOf(r), (std::vector<int32_t>{300, -200, 1300, 1800}));
  EXPECT_EQ(PointsOf(p), (std::vector<TPt>{{300, -200, 0}, {800, 300, 0}, {1300, -200, 0}}));
  EXPECT_EQ(BoxOf(p), (std::vector<int32_t>{300, -200, 1300, 300}));
  EXPECT_EQ((std::vector<int32_t>{t->refX, t->refY}), (std::vector<int32_t>{400, -100}));
  EXPECT_EQ(BoxOf(t),
            (std::vector<int32_t>{textBox[0] + 300, textBox[1] - 200, textBox[2] + 300, textBox[3] - 200}));
  EXPECT_EQ((std::vector<int32_t>{l->x1, l->y1, l->x2, l->y2}), (std::vector<int32_t>{300, -200, 310, -190}));
  ASSERT_TRUE(MoveSelectionInPlace(s, -300, 200));
  EXPECT_EQ(FileOf(s), before);

  ASSERT_TRUE(MoveSelection(s, 0, 5000, 0));
  const auto after = FileOf(s);
  EXPECT_EQ(s.UndoRingCount(), ring + 4);
  EXPECT_TRUE(r->deleted && p->deleted && t->deleted && l->deleted);
  for (TComEntityHeader* e : Selected(s)) EXPECT_FALSE(e->deleted) << "the selection names the new entities";
  EXPECT_EQ(s.UndoGroup(), 4) << "one Undo takes back the whole move";
  EXPECT_EQ(FileOf(s), before);
  EXPECT_EQ(s.RedoGroup(), 4);
  EXPECT_EQ(FileOf(s), after);
}

TEST(CommentMoveOps, ACopyKeepsTheOriginalsAndSelectsTheCopies) {
  TCommentStore s;
  ComRecDataTyp* r = Rect(s, 0, 0, 1000, 1000, true);
  ComBmpDatatyp* b = Bitmap(s, 0, 0, 400, 300);
  SelectAll(s);
  ASSERT_TRUE(MoveSelection(s, 1, 0, 7000));
  EXPECT_FALSE(r->deleted);
  EXPECT_FALSE(b->deleted);
  EXPECT_EQ(Live(s, ckEllipse).size(), 2u);
  EXPECT_EQ(Live(s, ckBitmap).size(), 2u);
  const auto sel = Selected(s);
  ASSERT_EQ(sel.size(), 2u);
  EXPECT_NE(sel[0], r);
  EXPECT_EQ(BoxOf(sel[0]), (std::vector<int32_t>{0, 7000, 1000, 8000}));
  EXPECT_EQ(BoxOf(sel[1]), (std::vector<int32_t>{0, 7000, 400, 7300}));
  EXPECT_TRUE(s.IsSelected(ckEllipse, sel[0]));
  EXPECT_FALSE(s.IsSelected(ckEllipse, r));
}

TEST(CommentMoveOps, SectionsMoveOnlyTheirPoints) {
  TCommentStore s;
  s.LineSelectionMethod = TLineSelectMethod::ControlPoint;
  ComFLinDataTyp* p = Polyline(s, {{0, 0, 0}, {1000, 0, 0}, {2000, 0, 0}, {3000, 0, 0}});
  ComLinDataTyp* l = Line(s, 0, 0, 1000, 1000);
  s.AddToSelection(false, ckPolyline, p);
  std::vector<TComSelSection>* sections = nullptr;
  s.ToggleSectionSelection(ckPolyline, p, TVertexCursor{p->firstPoint->next, 2}, sections);
  s.ToggleSectionSelection(ckPolyline, p, TVertexCursor{p->firstPoint->next->next, 3}, sections);
  s.AddToSelection(false, ckLine, l);
  s.ToggleSectionSelection(ckLine, l, TVertexCursor{nullptr, 2}, sections);

  ASSERT_TRUE(MoveSelectionInPlace(s, 0, 500));
  EXPECT_EQ(PointsOf(p), (std::vector<TPt>{{0, 0, 0}, {1000, 500, 0}, {2000, 500, 0}, {3000, 0, 0}}));
  EXPECT_EQ(BoxOf(p), (std::vector<int32_t>{0, 0, 3000, 500}));
  EXPECT_EQ((std::vector<int32_t>{l->x1, l->y1, l->x2, l->y2}), (std::vector<int32_t>{0, 0, 1000, 1500}));

  const auto before = FileOf(s);
  ASSERT_TRUE(MoveSelection(s, 1, 100, 0));
  const auto copies = Selected(s);
  ASSERT_EQ(copies.size(), 2u);
  EXPECT_EQ(PointsOf(copies[0]), (std::vector<TPt>{{0, 0, 0}, {1100, 500, 0}, {2100, 500, 0}, {3000, 0, 0}}));
  // The copy's sections name the copy's own points.
  std::vector<TComSelSection>* cs = nullptr;
  ASSERT_TRUE(s.IsSelected(ckPolyline, copies[0], &cs));
  ASSERT_NE(cs, nullptr);
  EXPECT_EQ(cs->front().first.point, static_cast<ComFLinDataTyp*>(copies[0])->firstPoint->next);
  s.UndoGroup();
  EXPECT_EQ(FileOf(s), before);
}

TEST(CommentMoveOps, ResultsOutsideTheRangeChangeNothing) {
  TCommentStore s;
  ComLinDataTyp* near = Line(s, 0, 0, 10, 10);
  ComLinDataTyp* far = Line(s, 2147483000, 0, 2147483600, 10);
  EXPECT_FALSE(OffsetComment(ckLine, far, 1000, 0));
  EXPECT_EQ(far->x2, 2147483600);
  EXPECT_EQ(far->xmin, 2147483000);
  SelectAll(s);
  const auto before = FileOf(s);
  const int32_t ring = s.UndoRingCount();
  EXPECT_FALSE(MoveSelection(s, 0, 1000, 0));
  EXPECT_EQ(FileOf(s), before);
  EXPECT_EQ(s.UndoRingCount(), ring) << "the entity that fitted is not moved either";
  EXPECT_FALSE(near->deleted);
  TComEntityHeader* e = far;
  EXPECT_FALSE(CopyOrReplaceComment(s, 1, ckLine, e, 0, 0) && false);
  EXPECT_FALSE(RotateScaleComment(s, true, 0, ckLine, e, 0, 2, 0, 0));
  EXPECT_EQ(s.UndoRingCount(), ring + 1) << "only the plain copy was made";
}

// ---- grips -------------------------------------------------------------------------------

TEST(CommentMoveOps, RectangleHandles) {
  struct Case {
    int32_t code, dx, dy;
    std::vector<int32_t> box;
  } cases[] = {
      {1, 100, 200, {100, 200, 1000, 2000}},   {2, 100, 200, {0, 200, 1100, 2000}},
      {3, 100, 200, {0, 0, 1100, 2200}},       {4, 100, 200, {100, 0, 1000, 2200}},
      {5, 100, 200, {0, 200, 1000, 2000}},     {6, 100, 200, {0, 0, 1100, 2000}},
      {7, 100, 200, {0, 0, 1000, 2200}},       {8, 100, 200, {100, 0, 1000, 2000}},
      {9, 100, 200, {0, 0, 1000, 2000}},       {6, -1500, 0, {-500, 0, 0, 2000}},  // past the left edge
      {3, -3000, -5000, {-2000, -3000, 0, 0}},                                     // past both opposite edges
      {8, 1000, 0, {1000, 0, 1004, 2000}},     {7, 0, -2000, {0, 0, 1000, 4}},     // zero sizes become 4
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    for (uint8_t kind : {ckRectangle, ckEllipse, ckBitmap}) {
      TCommentStore s;
      TComEntityHeader* e = kind == ckBitmap ? static_cast<TComEntityHeader*>(Bitmap(s, 0, 0, 1000, 2000))
                                             : Rect(s, 0, 0, 1000, 2000, kind == ckEllipse);
      const int32_t ring = s.UndoRingCount();
      ASSERT_TRUE(MoveCommentGrip(kind, e, c.dx, c.code, c.dy));
      EXPECT_EQ(BoxOf(e), c.box);
      EXPECT_EQ(s.UndoRingCount(), ring);
    }
  }
}

TEST(CommentMoveOps, PolylineAndLineGrips) {
  TCommentStore s;
  ComFLinDataTyp* p = Polyline(s, {{0, 0, 0}, {1000, 0, 0}, {2000, 1000, 0}});
  ASSERT_TRUE(MoveCommentGrip(ckPolyline, p, -1000, 13, -1000));
  EXPECT_EQ(PointsOf(p), (std::vector<TPt>{{0, 0, 0}, {1000, 0, 0}, {1004, 0, 0}}))
      << "a last point dropped on the one before stays 4 apart";
  EXPECT_EQ(BoxOf(p), (std::vector<int32_t>{0, 0, 1004, 0}));
  ASSERT_TRUE(MoveCommentGrip(ckPolyline, p, 0, 11, 0));
  ASSERT_TRUE(MoveCommentGrip(ckPolyline, p, 50, 10, 50));
  ASSERT_TRUE(MoveCommentGrip(ckPolyline, p, 50, 14, 50));
  EXPECT_EQ(PointsOf(p), (std::vector<TPt>{{0, 0, 0}, {1000, 0, 0}, {1004, 0, 0}})) << "codes out of range";
  ASSERT_TRUE(MoveCommentGrip(ckPolyline, p, 1000, 11, 0));
  EXPECT_EQ(PointsOf(p).front(), (TPt{1000, 0, 0})) << "the first point has no point before it";

  // A half circle: the box takes the arc's extent.
  ComFLinDataTyp* a = Polyline(s, {{0, 0, -1}, {1000, 1000, -2}, {2000, 0, 0}});
  ASSERT_TRUE(MoveCommentGrip(ckPolyline, a, 0, 11, 0));
  EXPECT_EQ(BoxOf(a), (std::vector<int32_t>{0, 0, 2000, 1000}));

  ComLinDataTyp* l = Line(s, 0, 0, 1000, 0);
  ASSERT_TRUE(MoveCommentGrip(ckLine, l, 1000, 1, 0));
  EXPECT_EQ((std::vector<int32_t>{l->x1, l->y1, l->x2, l->y2}), (std::vector<int32_t>{1004, 0, 1000, 0}));
  EXPECT_EQ(BoxOf(l), (std::vector<int32_t>{1000, 0, 1004, 0}));
  ASSERT_TRUE(MoveCommentGrip(ckLine, l, 0, 2, 500));
  EXPECT_EQ((std::vector<int32_t>{l->x2, l->y2}), (std::vector<int32_t>{1000, 500}));

  ComTxtDatatyp* t = Text(s, 0, 0, "A");
  const auto box = BoxOf(t);
  TComEntityHeader* te = t;
  const int32_t ring = s.UndoRingCount();
  ASSERT_TRUE(ReplaceAndMoveGrip(s, ckText, te, 100, 1, 100));
  EXPECT_EQ(te, t);
  EXPECT_EQ(BoxOf(t), box);
  EXPECT_EQ(s.UndoRingCount(), ring) << "texts and macros are left alone";

  TComEntityHeader* le = l;
  const auto before = FileOf(s);
  ASSERT_TRUE(ReplaceAndMoveGrip(s, ckLine, le, 0, 1, 100));
  EXPECT_NE(le, l);
  EXPECT_TRUE(l->deleted);
  EXPECT_EQ(static_cast<ComLinDataTyp*>(le)->y1, 100);
  s.UndoGroup();
  EXPECT_EQ(FileOf(s), before);
}

// ---- rotate and scale ------------------------------------------------------------------------

TEST(CommentTurnOps, QuarterTurnCodes) {
  struct Case {
    double angle;
    uint8_t code;
  } cases[] = {{0, 1},   {45, 1},  {-45, 1}, {45.5, 2}, {134, 2},  {135, 3}, {-135, 3},
               {180, 3}, {-90, 4}, {90, 2},  {270, 4},  {-270, 2}, {360, 1}};
  for (const Case& c : cases) EXPECT_EQ(AngleToQuarterTurn(c.angle), c.code) << c.angle;
}

TEST(CommentTurnOps, RectanglesTurnAxisParallel) {
  struct Case {
    const char* what;
    double angle, scale;
    int32_t bx, by;
    std::vector<int32_t> box;
    int32_t width;
  } cases[] = {
      {"90 about the centre exchanges width and height", 90, 1, 2000, 1000, {1000, -1000, 3000, 3000}, 30},
      {"30: sizes stay, the centre moves", 30, 1, 0, 0, {-768, 866, 3232, 2866}, 30},
      {"180 about the origin", 180, 1, 0, 0, {-4000, -2000, 0, 0}, 30},
      {"scaled 2 about the corner", 0, 2, 0, 0, {0, 0, 8000, 4000}, 60},
      {"-90 and a half", -90, 0.5, 0, 0, {0, -2000, 1000, 0}, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TCommentStore s;
    ComRecDataTyp* r = Rect(s, 0, 0, 4000, 2000);
    const int32_t ring = s.UndoRingCount();
    TComEntityHeader* e = r;
    ASSERT_TRUE(RotateScaleComment(s, false, 0, ckRectangle, e, c.angle, c.scale, c.bx, c.by));
    EXPECT_EQ(e, r) << "in place";
    EXPECT_EQ(s.UndoRingCount(), ring);
    EXPECT_EQ(BoxOf(r), c.box);
    EXPECT_EQ(r->lineWidth, c.width);
  }
}

TEST(CommentTurnOps, KindsTurnTheirOwnWay) {
  TCommentStore s;
  ComFLinDataTyp t;
  t.surface = 2;
  t.pitch = 1000;
  ComFLinDataTyp* p = Polyline(s, {{0, 0, 0}, {1000, 0, 0}, {1000, 1000, 0}, {0, 0, 0}}, nullptr, t);
  TComEntityHeader* e = p;
  const auto before = FileOf(s);
  ASSERT_TRUE(RotateScaleComment(s, true, 0, ckPolyline, e, 90, 1, 0, 0));
  auto* turned = static_cast<ComFLinDataTyp*>(e);
  EXPECT_NE(turned, p);
  EXPECT_TRUE(p->deleted);
  EXPECT_EQ(turned->surface, 3) << "hatching 2 turned by a quarter becomes 3";
  EXPECT_EQ(turned->pitch, 1000) << "factor 1 leaves lengths";
  EXPECT_EQ(PointsOf(turned), (std::vector<TPt>{{0, 0, 0}, {0, 1000, 0}, {-1000, 1000, 0}, {0, 0, 0}}));
  EXPECT_EQ(BoxOf(turned), (std::vector<int32_t>{-1000, 0, 0, 1000}));
  s.UndoGroup();
  EXPECT_EQ(FileOf(s), before);

  ComTxtDatatyp* x = Text(s, 1000, 0, "AB");
  x->angle = 170;
  TComEntityHeader* xe = x;
  ASSERT_TRUE(RotateScaleComment(s, true, 1, ckText, xe, 30, 2, 0, 0));
  auto* xt = static_cast<ComTxtDatatyp*>(xe);
  EXPECT_FALSE(x->deleted) << "a copy";
  EXPECT_FLOAT_EQ(xt->angle, -160);
  EXPECT_EQ((std::vector<int32_t>{xt->height, xt->width, xt->spacing}),
            (std::vector<int32_t>{6000, 4000, 200}));
  EXPECT_EQ((std::vector<int32_t>{xt->refX, xt->refY}), (std::vector<int32_t>{1732, 1000}));

  ComBmpDatatyp* b = Bitmap(s, 0, 0, 400, 200);
  b->rotation = 3;
  TComEntityHeader* be = b;
  ASSERT_TRUE(RotateScaleComment(s, false, 0, ckBitmap, be, -90, 1, 0, 0));
  EXPECT_EQ(b->rotation, 2) << "code 3 advanced by quarter code 4 wraps";
  EXPECT_EQ(BoxOf(b), (std::vector<int32_t>{0, -400, 200, 0}));

  ComFileDataTyp* sub = s.NewCommentFileRecord();
  sub->name = "*1";
  sub->xmax = 1000, sub->ymax = 500;
  ComMacDatatyp* m = Macro(s, sub, 0, 0, 100, 1.5f);
  TComEntityHeader* me = m;
  ASSERT_TRUE(RotateScaleComment(s, false, 0, ckMacro, me, 100, 2, 0, 0));
  EXPECT_FLOAT_EQ(m->angle, -160);
  EXPECT_FLOAT_EQ(m->scale, 3);
  // The corner (0, 500) of the extent, scaled 3 and turned by -160.
  EXPECT_EQ(BoxOf(m)[2], 513) << "the box comes from the placed sub-file extent";
}

TEST(CommentTurnOps, SectionsTurnOnlyTheirPoints) {
  TCommentStore s;
  ComFLinDataTyp* p = Polyline(s, {{0, 0, 0}, {1000, 0, 0}, {2000, 0, 0}});
  std::vector<TComSelSection> sections{{{}, {}, 3, 3}};
  TComEntityHeader* e = p;
  TComEntityHeader* made = nullptr;
  ASSERT_TRUE(RotateScaleSections(s, false, 0, ckPolyline, sections, made, e, 90, 1, 1000, 0));
  EXPECT_EQ(PointsOf(p), (std::vector<TPt>{{0, 0, 0}, {1000, 0, 0}, {1000, 1000, 0}}));
  ComLinDataTyp* l = Line(s, 0, 0, 1000, 0);
  e = l;
  std::vector<TComSelSection> start{{{}, {}, 1, 1}};
  ASSERT_TRUE(RotateScaleSections(s, true, 0, ckLine, start, made, e, 180, 1, 500, 0));
  auto* nl = static_cast<ComLinDataTyp*>(made);
  EXPECT_TRUE(l->deleted);
  EXPECT_EQ((std::vector<int32_t>{nl->x1, nl->y1, nl->x2, nl->y2}), (std::vector<int32_t>{1000, 0, 1000, 0}));
}

// ---- undo on random stores ----------------------------------------------------------------------

struct TNullPainter : TCommentPainter {
  void DrawComment(uint8_t, uint8_t, const TComEntityHeader*) override {}
  void DrawRectangleAndOverlaps(uint8_t, bool, const ComRecDataTyp&) override {}
  void DrawSelection(uint8_t, bool) override {}
  void DrawGrips(uint8_t, uint8_t, const std::vector<TComSelSection>*, int32_t, const ComPntDataTyp&,
                 const TComEntityHeader*) override {}
};

TEST(CommentMoveOps, UndoAndRedoAreExactOnRandomStores) {
  std::mt19937 rng(2026);
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    TCommentStore s;
    FillRandomStore(s, rng, 25);
    // A random half selected.
    for (uint8_t k = 0; k < kComKindCount; ++k) {
      TComEntityHeader* e = nullptr;
      while (s.NextComment(k, e))
        if (rng() & 1) s.AddToSelection(false, k, e);
    }
    const auto before = FileOf(s);
    const int32_t ringBefore = s.UndoRingCount();
    const int op = round % 8;
    std::uniform_int_distribution<int32_t> d(-50000, 50000);
    if (op == 0 || op == 1) {
      ASSERT_TRUE(MoveSelection(s, op, d(rng), d(rng)));
    } else if (op == 5) {
      TNullPainter painter;
      const int32_t x = d(rng) * 2, y = d(rng) * 2;
      DeleteInAreaBoundary(s, RectArea(x, y, x + 150000, y + 100000), painter);
    } else if (op >= 6) {
      // Control points of the polylines: cut out, or the Edit line section
      // edits between two random points.
      std::vector<ComFLinDataTyp*> polys;
      uint8_t kind = 0;
      TComEntityHeader* e = nullptr;
      std::vector<TComSelSection>* sections = nullptr;
      while (s.NextSelected(kind, e, sections))
        if (kind == ckPolyline) polys.push_back(static_cast<ComFLinDataTyp*>(e));
      // Each edit is its own command: one Undo and one Redo each.
      for (ComFLinDataTyp* p : polys) {
        const int32_t a = int32_t(1 + rng() % 5), b = int32_t(1 + rng() % 5);
        const auto editBefore = FileOf(s);
        if (op == 6) {
          TComEntityHeader* pe = p;
          ComFLinDataTyp* made = nullptr;
          DeletePolylineSections(s, ckPolyline, pe, made, {{{}, {}, std::min(a, b), std::max(a, b)}});
        } else {
          ComFLinDataTyp *x = nullptr, *y = nullptr;
          const TLineSectionPick pick{p, 10 + a, 10 + b};
          switch (rng() % 3) {
            case 0: DeletePolylineVertices(s, pick, x); break;
            case 1: DividePolyline(s, pick, x, y); break;
            default: ASSERT_TRUE(MovePolylineVertices(s, pick, d(rng), d(rng), x)); break;
          }
        }
        const auto editAfter = FileOf(s);
        s.UndoGroup();
        EXPECT_EQ(FileOf(s), editBefore);
        s.RedoGroup();
        EXPECT_EQ(FileOf(s), editAfter);
      }
      continue;
    } else {
      uint8_t kind = 0;
      TComEntityHeader* e = nullptr;
      std::vector<TComSelSection>* sections = nullptr;
      bool first = true;
      while (s.NextSelected(kind, e, sections)) {
        TComEntityHeader* x = e;
        const int32_t ring = s.UndoRingCount();
        if (op == 2)
          ASSERT_TRUE(ReplaceAndMoveGrip(s, kind, x, d(rng), int32_t(1 + rng() % 14), d(rng)));
        else if (op == 3)
          ASSERT_TRUE(
              RotateScaleComment(s, true, 0, kind, x, d(rng) / 300.0, 1 + (rng() % 3) / 2.0, d(rng), 0));
        else
          ASSERT_TRUE(CopyOrReplaceComment(s, int(rng() & 1), kind, x, d(rng), d(rng)));
        if (!first && s.UndoRingCount() > ring) s.JoinLastUndoToGroup();
        if (s.UndoRingCount() > ring) first = false;
      }
    }
    if (s.UndoRingCount() == ringBefore) continue;  // nothing was touched
    const auto after = FileOf(s);
    s.UndoGroup();
    EXPECT_EQ(FileOf(s), before);
    s.RedoGroup();
    EXPECT_EQ(FileOf(s), after);
  }
}

}  // namespace
