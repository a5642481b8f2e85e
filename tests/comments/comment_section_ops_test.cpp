// Control-point edits: whole deletions, cut runs with the window rule and
// the section-start carry, the point-code normalisation, and the Edit line
// section tool's delete, divide and move, each undone and redone exactly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "comments/comment_selection_ops.h"
#include "selection_fixture.h"
#include "tests/comments/live_entities.h"

namespace {

using namespace kv;
using namespace kv::test;

std::vector<TPt> Pts(std::initializer_list<int32_t> codes) {
  std::vector<TPt> out;
  int32_t i = 0;
  for (int32_t c : codes) {
    out.push_back({i * 1000, (i % 2) * 1000, c});
    ++i;
  }
  return out;
}

std::vector<int32_t> CodesOf(const TComEntityHeader* e) {
  std::vector<int32_t> out;
  for (const TPt& p : PointsOf(e)) out.push_back(p.code);
  return out;
}

std::vector<int32_t> XsOf(const TComEntityHeader* e) {
  std::vector<int32_t> out;
  for (const TPt& p : PointsOf(e)) out.push_back(p.x / 1000 + 1);  // the old point numbers
  return out;
}

// Applies the operation, checks one Undo and one Redo against the files.
template <class F>
void ExpectExactUndo(TCommentStore& s, F op) {
  const auto before = FileOf(s);
  op();
  const auto after = FileOf(s);
  s.UndoGroup();
  EXPECT_EQ(FileOf(s), before) << "Undo";
  s.RedoGroup();
  EXPECT_EQ(FileOf(s), after) << "Redo";
}

TEST(CommentSectionOps, NormalizePointCodes) {
  struct Case {
    std::vector<int32_t> in, out;
  } cases[] = {
      {{-2, 0, 0}, {0, 0, 0}},
      {{500, 0, 0}, {0, 0, 0}},
      {{-1, 0, 0}, {0, 0, 0}},           // a first arc start without through-point
      {{-11, -2, 0}, {-11, -2, 0}},      // kept
      {{-10, 0, 0}, {-10, 0, 0}},        // other first codes stay
      {{0, -1, 0, 0}, {0, 0, 0, 0}},     // an inner arc start without through-point
      {{0, -1, -2, 0}, {0, -1, -2, 0}},  // a sound arc
      {{0, 0, -2, 0}, {0, 0, 0, 0}},     // a through-point without arc start
      {{0, -1, -2, 300, 0},
       {0, -1, 0, 300,
        0}},  // judged in order: the start saw its through-point  // through-point before a rounded vertex
      {{0, -1, -2, -2, 0}, {0, -1, 0, 0, 0}},
      {{0, 0, -1}, {0, 0, 0}},  // the last point
      {{-1}, {0}},
  };
  for (const Case& c : cases) {
    TCommentStore s;
    std::vector<TPt> pts;
    for (std::size_t i = 0; i < c.in.size(); ++i) pts.push_back({int32_t(i) * 100, 0, c.in[i]});
    ComFLinDataTyp* p = Polyline(s, pts);
    NormalizePointCodes(*p);
    EXPECT_EQ(CodesOf(p), c.out) << ::testing::PrintToString(c.in);
  }
}

TEST(CommentSectionOps, WholeDeletions) {
  struct Case {
    int32_t first, last;
  } cases[] = {{2, 5}, {1, 5}, {1, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first * 10 + c.last);
    TCommentStore s;
    ComFLinDataTyp* p = Polyline(s, Pts({0, 0, 0, 0, 0}));
    TComEntityHeader* e = p;
    ComFLinDataTyp* made = p;
    ExpectExactUndo(s, [&] { DeletePolylineSections(s, ckPolyline, e, made, {{{}, {}, c.first, c.last}}); });
    EXPECT_EQ(made, nullptr);
    EXPECT_TRUE(p->deleted);
    EXPECT_EQ(s.UndoEntry(s.UndoRingCount()).oldEntity, p);
    EXPECT_EQ(s.UndoEntry(s.UndoRingCount()).newEntity, nullptr) << "a delete entry";
  }
  TCommentStore s;
  ComLinDataTyp* l = Line(s, 0, 0, 10, 10);
  TComEntityHeader* e = l;
  ComFLinDataTyp* made = nullptr;
  DeletePolylineSections(s, ckLine, e, made, {{{}, {}, 2, 2}});
  EXPECT_TRUE(l->deleted) << "a line with a selected end goes whole";
}

TEST(CommentSectionOps, CutRuns) {
  const int32_t S = kSectionStartCode;
  struct Case {
    const char* what;
    uint8_t surface;
    std::vector<int32_t> codes;
    std::vector<std::pair<int32_t, int32_t>> sections;
    std::vector<int32_t> kept;  // old point numbers
    std::vector<int32_t> codesAfter;
  } cases[] = {
      {"middle run", 0, {0, 0, 0, 0, 0}, {{2, 3}}, {1, 4, 5}, {0, 0, 0}},
      {"two runs, the second shifted",
       0,
       {0, 0, 0, 0, 0, 0, 0},
       {{2, 2}, {4, 5}},
       {1, 3, 6, 7},
       {0, 0, 0, 0}},
      {"a window's start carried",
       1,
       {0, 0, 0, 0, S, 0, 0, 0},
       {{5, 5}},
       {1, 2, 3, 4, 6, 7, 8},
       {0, 0, 0, 0, S, 0, 0}},
      {"a window left short goes whole", 1, {0, 0, 0, 0, S, 0, 0}, {{5, 6}}, {1, 2, 3, 4}, {0, 0, 0, 0}},
      {"between two section starts the run grows back",
       1,
       {0, 0, 0, 0, S, 0, S, 0, 0},
       {{6, 6}},
       {1, 2, 3, 4, 7, 8, 9},
       {0, 0, 0, 0, S, 0, 0}},
      {"a run across sections is passed over", 1, {0, 0, 0, 0, S, 0, 0}, {{3, 6}}, {}, {}},
      {"the first point loses its arc-section start",
       0,
       {0, 0, -1, -2, 0, 0},
       {{1, 2}},
       {3, 4, 5, 6},
       {-1, -2, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TCommentStore s;
    ComFLinDataTyp t;
    t.surface = c.surface;
    std::vector<TPt> pts;
    for (std::size_t i = 0; i < c.codes.size(); ++i)
      pts.push_back({int32_t(i) * 1000, int32_t(i % 3) * 700, c.codes[i]});
    ComFLinDataTyp* p = Polyline(s, pts, nullptr, t);
    TComEntityHeader* e = p;
    ComFLinDataTyp* made = nullptr;
    std::vector<TComSelSection> sections;
    for (auto [a, b] : c.sections) sections.push_back({{}, {}, a, b});
    if (c.kept.empty()) {
      const auto before = FileOf(s);
      const int32_t ring = s.UndoRingCount();
      DeletePolylineSections(s, ckPolyline, e, made, sections);
      EXPECT_EQ(made, nullptr);
      EXPECT_FALSE(p->deleted);
      EXPECT_EQ(s.UndoRingCount(), ring);
      EXPECT_EQ(FileOf(s), before);
      continue;
    }
    ExpectExactUndo(s, [&] { DeletePolylineSections(s, ckPolyline, e, made, sections); });
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(p->deleted);
    EXPECT_EQ(XsOf(made), c.kept);
    EXPECT_EQ(CodesOf(made), c.codesAfter);
    EXPECT_EQ(s.UndoEntry(s.UndoRingCount()).oldEntity, p) << "the new entry holds the old polyline";
  }
}

TEST(CommentSectionOps, EditLineSectionDeleteAndMove) {
  {
    TCommentStore s;
    ComFLinDataTyp* p = Polyline(s, Pts({0, 0, 0, 0, 0}));
    ComFLinDataTyp* made = nullptr;
    ExpectExactUndo(s, [&] { DeletePolylineVertices(s, {p, 14, 12}, made); });
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(XsOf(made), (std::vector<int32_t>{1, 5}));
  }
  for (auto [f, l] : {std::pair{11, 15}, {12, 15}, {11, 14}, {15, 12}}) {
    TCommentStore s;
    ComFLinDataTyp* p = Polyline(s, Pts({0, 0, 0, 0, 0}));
    ComFLinDataTyp* made = p;
    DeletePolylineVertices(s, {p, f, l}, made);
    EXPECT_EQ(made, nullptr);
    EXPECT_TRUE(p->deleted) << f << " " << l;
  }
  TCommentStore s;
  ComFLinDataTyp* p = Polyline(s, Pts({0, 0, 0, 0}));
  ComFLinDataTyp* made = nullptr;
  ExpectExactUndo(s, [&] { ASSERT_TRUE(MovePolylineVertices(s, {p, 13, 12}, 0, 5000, made)); });
  EXPECT_EQ(PointsOf(made), (std::vector<TPt>{{0, 0, 0}, {1000, 6000, 0}, {2000, 5000, 0}, {3000, 1000, 0}}));
  EXPECT_EQ(made->ymax, 6000);
  EXPECT_FALSE(MovePolylineVertices(s, {made, 12, 12}, 0, 2147483647, made));
}

TEST(CommentSectionOps, DivideLine) {
  struct Case {
    int32_t f, s;
    std::vector<int32_t> first, second;
  } cases[] = {
      {13, 13, {1, 2, 3}, {3, 4, 5}},
      {12, 14, {1, 2}, {4, 5}},
      {11, 13, {}, {3, 4, 5}},
      {14, 12, {1, 2}, {4, 5}},
      {12, 15, {1, 2}, {}},  // a second pick on the last point: no second part
      {11, 15, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.f * 100 + c.s);
    TCommentStore s;
    ComFLinDataTyp* p = Polyline(s, Pts({0, -1, -2, 0, 0}));
    ComFLinDataTyp *a = nullptr, *b = nullptr;
    ExpectExactUndo(s, [&] { DividePolyline(s, {p, c.f, c.s}, a, b); });
    EXPECT_TRUE(p->deleted);
    EXPECT_EQ(a ? XsOf(a) : std::vector<int32_t>{}, c.first);
    EXPECT_EQ(b ? XsOf(b) : std::vector<int32_t>{}, c.second);
    if (a) {
      EXPECT_EQ(CodesOf(a).back(), 0);
    }
    if (!a && !b) {
      EXPECT_EQ(s.UndoEntry(s.UndoRingCount()).oldEntity, p) << "a delete entry";
    }
  }
  TCommentStore s;
  ComFLinDataTyp* p = Polyline(s, Pts({0, -1, -2, 0, 0}));
  ComFLinDataTyp *a = nullptr, *b = nullptr;
  DividePolyline(s, {p, 12, 13}, a, b);
  EXPECT_EQ(CodesOf(a), (std::vector<int32_t>{0, 0})) << "an arc cut at its through-point is a segment";
  EXPECT_EQ(CodesOf(b), (std::vector<int32_t>{0, 0, 0}));
}

}  // namespace
