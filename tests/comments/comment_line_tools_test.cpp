// The line tools: Trim's cuts on both sides of the pick (lines, polyline
// segments cut by their own polyline, arcs), which lines cut, Connect's
// joints (radius codes, closing a polyline, the quarter rule), the vertex
// shape operations, offsets and route change. Every commit is checked to
// come back exactly with one Undo (the written comment file byte for byte)
// and every preview to leave the store and the undo ring alone.
#include "comments/comment_line_tools.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "comments/comment_file.h"
#include "comments/comment_store.h"
#include "hpgl/arcs.h"
#include "model/geometry.h"
#include "model/numeric.h"

namespace {

using namespace kv;

// A vertex as the tests write and compare it. Code -1 starts an arc, -2 marks its through-point, a
// positive code is the radius of a rounded corner and 0 is a plain vertex. The defaulted
// comparison includes the code, so a right position with a wrong code still fails.
struct TPt {
  int32_t x, y, code;
  bool operator==(const TPt&) const = default;
};

// GoogleTest finds this operator through the type's namespace and prints readable points when a
// comparison fails.
std::ostream& operator<<(std::ostream& o, const TPt& p) {
  return o << "(" << p.x << "," << p.y << "," << p.code << ")";
}

// Follows the next links from the first point and ignores the deleted flag, so it also reads
// previews and replaced polylines.
std::vector<TPt> PointsOf(const ComFLinDataTyp* p) {
  std::vector<TPt> out;
  for (const ComPntDataTyp* q = p->firstPoint; q; q = q->next) out.push_back({q->x, q->y, q->code});
  return out;
}

// The first call gets a null polyline and creates it; p and point are then handed back in, so that
// the following calls append to the same polyline behind the last point.
ComFLinDataTyp* Polyline(TCommentStore& s, std::vector<TPt> pts) {
  ComFLinDataTyp t;
  ComFLinDataTyp* p = nullptr;
  ComPntDataTyp* point = nullptr;
  for (const TPt& q : pts) {
    ComPntDataTyp c;
    c.x = q.x, c.y = q.y, c.code = q.code;
    s.AddPolylinePoint(nullptr, true, point, t, p, c);
  }
  // The box is recomputed once from the finished point list, before a tool gets to see the
  // polyline.
  TCommentStore::UpdatePolylineBox(*p);
  return p;
}

// The defaults give a solid line without an arrow, the sort that cuts other lines in a trim.
ComLinDataTyp* Line(TCommentStore& s, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint8_t lineKind = 0,
                    uint8_t arrow = 0) {
  ComLinDataTyp t;
  t.x1 = x1, t.y1 = y1, t.x2 = x2, t.y2 = y2;
  t.lineKind = lineKind;
  t.endArrow = arrow;
  ComLinDataTyp* l = nullptr;
  s.AddLineComment(nullptr, true, l, t);
  return l;
}

// A directed segment: the same line with its ends exchanged compares unequal, so the tests also
// pin the direction of the pieces.
struct TSeg {
  int32_t x1, y1, x2, y2;
  bool operator==(const TSeg&) const = default;
};
std::ostream& operator<<(std::ostream& o, const TSeg& l) {
  return o << "(" << l.x1 << "," << l.y1 << ")-(" << l.x2 << "," << l.y2 << ")";
}

// The walk starts with a null entity, NextComment moves it on, and null ends the loop. Lines
// replaced by a commit do not turn up, and new pieces come after the lines that were there before,
// an order the tests rely on.
std::vector<TSeg> LiveLines(const TCommentStore& s) {
  std::vector<TSeg> out;
  TComEntityHeader* e = nullptr;
  while (s.NextComment(ckLine, e)) {
    const auto* l = static_cast<const ComLinDataTyp*>(e);
    out.push_back({l->x1, l->y1, l->x2, l->y2});
  }
  return out;
}

std::vector<std::vector<TPt>> LivePolylines(const TCommentStore& s) {
  std::vector<std::vector<TPt>> out;
  TComEntityHeader* e = nullptr;
  while (s.NextComment(ckPolyline, e)) out.push_back(PointsOf(static_cast<const ComFLinDataTyp*>(e)));
  return out;
}

// The state a commit must come back to with one Undo.
struct TSnapshot {
  // The encoded file stands for the content of the store; comparing bytes also catches changes in
  // fields that a test does not look at.
  std::vector<uint8_t> file;
  // The number of undo records, compared after previews and refused operations, which must not add
  // to it.
  int32_t ring = 0;
  static TSnapshot Of(const TCommentStore& s) { return {EncodeCommentFile(s), s.UndoRingCount()}; }
};

// Calls Undo exactly once, so a commit that spread its changes over several undo groups would
// leave a difference in the file. The ring count is not compared here.
void ExpectUndoRestores(TCommentStore& s, const TSnapshot& before) {
  s.UndoGroup();
  EXPECT_EQ(EncodeCommentFile(s), before.file) << "one Undo brings the file back byte for byte";
}

// ---- Trim ------------------------------------------------------------------------------------

TEST(CommentLineTools, TrimLineKeepsThePiecesOutsideTheNearestCrossings) {
  struct Case {
    const char* what;
    double px, py;
    int32_t count;
    std::vector<TSeg> pieces;  // what remains of the trimmed line
    // The mark is in plotter units of 25 micrometres: the cut at 3000 is marked at 120.
    TSeg preview;              // plotter units x 25
  } cases[] = {
      {"two crossings: the middle piece goes",
       5000,
       0,
       2,
       {{0, 0, 3000, 0}, {7000, 0, 10000, 0}},
       {3000, 0, 7000, 0}},
      {"one crossing: from it to the end", 8000, 0, 1, {{0, 0, 7000, 0}}, {7000, 0, 10000, 0}},
      {"one crossing on the start side", 1000, 50, 1, {{3000, 0, 10000, 0}}, {0, 0, 3000, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TCommentStore s;
    // The first line is the one trimmed, and the two short ones cross it at x = 3000 and x = 7000.
    // A pick at 8000 has a crossing on its left alone, so the cut runs from 7000 to the end at
    // 10000.
    Line(s, 0, 0, 10000, 0);
    Line(s, 3000, -1000, 3000, 1000);
    Line(s, 7000, -1000, 7000, 1000);
    TCommentLineTools tools(s);
    const TSnapshot before = TSnapshot::Of(s);
    // Starts at a value no trim returns, so a call that leaves count untouched is noticed.
    int32_t count = -1;
    // The first argument selects the mode: 0 sets count and the mark, 1 also changes the store.
    tools.TrimCommentLine(0, count, c.px, c.py);
    EXPECT_EQ(count, c.count);
    // Kind 2 marks a straight piece; the arc test below gets kind 0 with angles and a radius.
    EXPECT_EQ(tools.Mark().kind, 2);
    // Adding 0.5 before the cast rounds to the nearest unit. That holds because no coordinate in
    // these cases is negative.
    EXPECT_EQ((TSeg{int32_t(tools.Mark().x1 * 25 + 0.5), int32_t(tools.Mark().y1 * 25 + 0.5),
                    int32_t(tools.Mark().x2 * 25 + 0.5), int32_t(tools.Mark().y2 * 25 + 0.5)}),
              c.preview);
    EXPECT_EQ(TSnapshot::Of(s).file, before.file);
    EXPECT_EQ(s.UndoRingCount(), before.ring) << "a preview records nothing";

    tools.TrimCommentLine(1, count, c.px, c.py);
    // The trimmed line itself is gone; its remaining pieces are appended behind the two cutting
    // lines.
    std::vector<TSeg> want = {{3000, -1000, 3000, 1000}, {7000, -1000, 7000, 1000}};
    want.insert(want.end(), c.pieces.begin(), c.pieces.end());
    EXPECT_EQ(LiveLines(s), want);
    EXPECT_EQ(s.CheckInvariants(), "");
    ExpectUndoRestores(s, before);
  }
}

TEST(CommentLineTools, OnlySolidLinesWithoutMarksCut) {
  struct Case {
    const char* what;
    uint8_t lineKind, arrow;
    int32_t count;
  } cases[] = {
      {"solid cuts", 0, 0, 1},
      {"dashed does not cut", 6, 0, 0},
      {"an arrow does not cut", 0, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TCommentStore s;
    Line(s, 0, 0, 10000, 0);
    Line(s, 3000, -1000, 3000, 1000, c.lineKind, c.arrow);
    TCommentLineTools tools(s);
    int32_t count = -1;
    // Commits straight away, so the refused cases also show that a trim without a crossing changes
    // nothing.
    tools.TrimCommentLine(1, count, 6000, 0);
    EXPECT_EQ(count, c.count);
    // Both outcomes leave two lines, the cutter with a shortened line or the cutter with the whole
    // one. It is count that tells them apart.
    EXPECT_EQ(LiveLines(s).size(), 2u) << "one piece when cut, else the line stays whole";
  }
}

TEST(CommentLineTools, TrimsAPolylineSegmentAtItsOwnSegment) {
  TCommentStore s;
  // The last segment runs down x = 5000 and crosses the first one at (5000, 0), so the polyline
  // supplies its own cutter. The pick at x = 8000 has no crossing towards (10000, 0).
  Polyline(s, {{0, 0, 0}, {10000, 0, 0}, {10000, 5000, 0}, {5000, 5000, 0}, {5000, -5000, 0}});
  TCommentLineTools tools(s);
  const TSnapshot before = TSnapshot::Of(s);
  int32_t count = 0;
  tools.TrimCommentLine(1, count, 8000, 0);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(LivePolylines(s), (std::vector<std::vector<TPt>>{{{0, 0, 0}, {5000, 0, 0}}}))
      << "the part from the crossing to the segment's end goes; the rest after it is gone with it";
  ExpectUndoRestores(s, before);
}

TEST(CommentLineTools, TrimsAnArcBetweenTwoCrossings) {
  TCommentStore s;
  // The upper half of a circle of radius 10000 about the origin, drawn counter-clockwise. The
  // lines at x = 6000 and x = -6000 meet it at y = 8000, from the 6-8-10 triangle.
  Polyline(s, {{10000, 0, -1}, {0, 10000, -2}, {-10000, 0, 0}});
  Line(s, 6000, 0, 6000, 20000);
  Line(s, -6000, 0, -6000, 20000);
  TCommentLineTools tools(s);
  const TSnapshot before = TSnapshot::Of(s);
  int32_t count = 0;
  // The pick lies at about 80 degrees on the circle, between the two crossings.
  tools.TrimCommentLine(0, count, 1736, 9848);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(tools.Mark().kind, 0);
  // The angles of (6000, 8000) and (-6000, 8000) in degrees, symmetric about 90.
  EXPECT_NEAR(tools.Mark().startAngle, 53.13, 0.01);
  EXPECT_NEAR(tools.Mark().endAngle, 126.87, 0.01);
  // The radius is in plotter units as well: 10000 / 25.
  EXPECT_DOUBLE_EQ(tools.Mark().radius, 400);
  tools.TrimCommentLine(1, count, 1736, 9848);
  const auto parts = LivePolylines(s);
  // Two parts must exist before their points are indexed below.
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0].front(), (TPt{10000, 0, -1}));
  EXPECT_EQ(parts[0][1].code, -2);
  EXPECT_EQ(parts[0].back(), (TPt{6000, 8000, 0}));
  EXPECT_EQ(parts[1].front(), (TPt{-6000, 8000, -1}));
  EXPECT_EQ(parts[1][1].code, -2);
  EXPECT_EQ(parts[1].back(), (TPt{-10000, 0, 0}));
  // The new through-points lie on the old circle half-way along each part.
  EXPECT_EQ(parts[0][1], (TPt{8944, 4472, -2}));
  EXPECT_EQ(parts[1][1], (TPt{-8944, 4472, -2}));
  ExpectUndoRestores(s, before);
}

// ---- Connect ---------------------------------------------------------------------------------

TEST(CommentLineTools, ConnectingTwoLinesWithARadiusGivesTheRadiusAsCode) {
  TCommentStore s;
  Line(s, 0, 0, 5000, 0);
  // Neither line reaches the other: the first has to grow by 3000 and the second by 1000 to meet
  // at (8000, 0).
  Line(s, 8000, 1000, 8000, 6000);
  TCommentLineTools tools(s);
  tools.ConnectRadius = 300;
  const TSnapshot before = TSnapshot::Of(s);
  int32_t code = 0;
  // The first argument tells which of the two picks this is. Code 3 reports that a line end was
  // taken, and connecting needs both picks done in this order. The end nearer to the pick is the
  // one joined, here (5000, 0).
  tools.FindConnectLineEnd(1, code, 4500, 0);
  ASSERT_EQ(code, 3);
  tools.FindConnectLineEnd(2, code, 8000, 1500);
  ASSERT_EQ(code, 3);
  // Mode 0 returns a preview polyline that is flagged deleted and has no width, which is why
  // neither the file nor the undo ring changes.
  ComFLinDataTyp* preview = tools.ConnectCommentLines(0);
  ASSERT_NE(preview, nullptr);
  EXPECT_TRUE(preview->deleted);
  EXPECT_EQ(preview->lineWidth, 0);
  EXPECT_EQ(TSnapshot::Of(s).file, before.file);
  EXPECT_EQ(s.UndoRingCount(), before.ring);

  ComFLinDataTyp* made = tools.ConnectCommentLines(1);
  ASSERT_NE(made, nullptr);
  // The joint is one vertex that carries the radius as its code, not an arc of three points. The
  // ends away from the picks stay in place.
  EXPECT_EQ(PointsOf(made), (std::vector<TPt>{{0, 0, 0}, {8000, 0, 300}, {8000, 6000, 0}}));
  // The new polyline takes the place of both lines.
  EXPECT_TRUE(LiveLines(s).empty());
  EXPECT_EQ(s.CheckInvariants(), "");
  ExpectUndoRestores(s, before);
}

TEST(CommentLineTools, TheSecondPickSkipsTheFirstLine) {
  TCommentStore s;
  Line(s, 0, 0, 5000, 0);
  TCommentLineTools tools(s);
  int32_t code = 0;
  tools.FindConnectLineEnd(1, code, 4500, 0);
  ASSERT_EQ(code, 3);
  // The second pick is at the same place, and the single line there is already taken by the first,
  // so code 0 reports nothing found.
  tools.FindConnectLineEnd(2, code, 4500, 0);
  EXPECT_EQ(code, 0);
}

TEST(CommentLineTools, ConnectingAPolylineToItselfClosesIt) {
  TCommentStore s;
  // The open ends stop at (500, 0) and (0, 1000). Extended, their segments meet at the origin,
  // which replaces both end points.
  Polyline(s, {{500, 0, 0}, {10000, 0, 0}, {10000, 10000, 0}, {0, 10000, 0}, {0, 1000, 0}});
  TCommentLineTools tools(s);
  const TSnapshot before = TSnapshot::Of(s);
  int32_t code = 0;
  tools.FindConnectLineEnd(1, code, 700, 0);
  ASSERT_EQ(code, 3);
  tools.FindConnectLineEnd(2, code, 0, 1300);
  ASSERT_EQ(code, 3);
  ComFLinDataTyp* made = tools.ConnectCommentLines(1);
  ASSERT_NE(made, nullptr);
  // The origin is both first and last point, which makes the outline closed. The result runs
  // opposite to the source, from the end of the second pick back to the end of the first.
  EXPECT_EQ(PointsOf(made),
            (std::vector<TPt>{{0, 0, 0}, {0, 10000, 0}, {10000, 10000, 0}, {10000, 0, 0}, {0, 0, 0}}));
  ExpectUndoRestores(s, before);
}

TEST(CommentLineTools, ConnectWalksTheSecondPolylineAwayFromItsPickedArcEnd) {
  TCommentStore s;
  Polyline(s, {{0, 3000, 0}, {8000, 3000, 0}});
  // The arc has its centre at (15000, 0) and radius 5000 and passes below it. The second pick lies
  // on the arc nearer to its end (10000, 0) than to its start (20000, 0).
  Polyline(s, {{30000, 0, 0}, {20000, 0, -1}, {15000, -5000, -2}, {10000, 0, 0}});
  TCommentLineTools tools(s);
  const TSnapshot before = TSnapshot::Of(s);
  int32_t code = 0;
  tools.FindConnectLineEnd(1, code, 7000, 3000);
  ASSERT_EQ(code, 3);
  tools.FindConnectLineEnd(2, code, 11464, -3536);
  ASSERT_EQ(code, 3);
  ComFLinDataTyp* made = tools.ConnectCommentLines(1);
  ASSERT_NE(made, nullptr);
  // The expected joint is computed with the same geometry routine. The line y = 3000 meets the
  // circle at x = 15000 - 4000 and 15000 + 4000, since 5000 squared less 3000 squared is 4000
  // squared; the first solution returned is the one wanted.
  const TComIntCrossings c = IntersectLineCircle(8000, 3000, 0, 3000, 10000, 0, 15000, 0);
  ASSERT_EQ(c.count, 2);
  const std::vector<TPt> pts = PointsOf(made);
  ASSERT_EQ(pts.size(), 5u);
  EXPECT_EQ(pts[0], (TPt{0, 3000, 0}));
  // The arc's end was picked: the joint starts the arc walked backwards.
  EXPECT_EQ(pts[1], (TPt{c.x[0], c.y[0], -1}));
  EXPECT_EQ(pts[2].code, -2);
  // The through-point is newly placed for the shortened arc, so what is checked is its distance
  // from the old centre.
  EXPECT_NEAR(Distance(15000, 0, pts[2].x, pts[2].y), 5000, 1);
  EXPECT_EQ(pts[3], (TPt{20000, 0, 0})) << "the old arc start ends the reversed arc";
  EXPECT_EQ(pts[4], (TPt{30000, 0, 0}));
  ExpectUndoRestores(s, before);
  EXPECT_EQ(LivePolylines(s).size(), 2u);
}

TEST(CommentLineTools, QuarterRuleChoosesBetweenTwoCrossings) {
  // An arc first, a line second whose picked end lies 5149 from the first
  // pick: the second crossing only when that is less than a quarter of the
  // line's length.
  struct Case {
    int32_t farX;
    // Index of the wanted solution, 0 or 1, not a coordinate.
    int32_t wantX;
  } cases[] = {
      {20596, 0},  // 5149 = 20596 / 4: the first solution
      {20600, 1},  // 5149 < 5150: the second
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.farX);
    TCommentStore s;
    Polyline(s, {{10000, 0, -1}, {0, 10000, -2}, {-10000, 0, 0}});
    // The line's near end is (0, 5000). From the first pick at (-1736, 9848) it is 1736 across and
    // 4848 down, about 5149.4 in all. A quarter of 20596 does not exceed that, a quarter of 20600
    // does.
    Line(s, 0, 5000, c.farX, 5000);
    TCommentLineTools tools(s);
    int32_t code = 0;
    tools.FindConnectLineEnd(1, code, -1736, 9848);
    ASSERT_EQ(code, 3);
    tools.FindConnectLineEnd(2, code, 1000, 5000);
    ASSERT_EQ(code, 3);
    // The arguments run from the picked end to the far end, then a point on the circle and its
    // centre. Both solutions lie at y = 5000, 8660 to either side of the centre, and their order
    // is taken from the routine.
    const TComIntCrossings both = IntersectLineCircle(0, 5000, c.farX, 5000, -10000, 0, 0, 0);
    ASSERT_EQ(both.count, 2);
    ComFLinDataTyp* made = tools.ConnectCommentLines(1);
    ASSERT_NE(made, nullptr);
    const std::vector<TPt> pts = PointsOf(made);
    ASSERT_EQ(pts.size(), 4u);
    // The points are the arc's start, its through-point, the joint and the line's far end, so
    // index 2 is the chosen crossing.
    EXPECT_EQ(pts[2].x, both.x[std::size_t(c.wantX)]);
    EXPECT_EQ(pts[2].y, both.y[std::size_t(c.wantX)]);
    EXPECT_EQ(pts[3], (TPt{c.farX, 5000, 0}));
  }
}

// The fillet arc (t1, mid, t2) has radius R, touches the line through A
// and B at t1 and the circle about C of radius r at t2 (the other way round
// when the circle comes first).
void ExpectFillet(const TPt& a, const TPt& mid, const TPt& b, double R, double ax, double ay, double bx,
                  double by, double cx, double cy, double r, bool circleFirst = false) {
  EXPECT_EQ(a.code, -1);
  EXPECT_EQ(mid.code, -2);
  // The fillet is stored in walking order. With the circle first its tangent point comes first, so
  // the two ends are exchanged before they are measured.
  const TPt& t1 = circleFirst ? b : a;
  const TPt& t2 = circleFirst ? a : b;
  const TArcFromPoints f = ArcFromThreePoints(t1.x, t1.y, mid.x, mid.y, t2.x, t2.y);
  // A failed ASSERT leaves this helper but not the calling test, which goes on with its remaining
  // checks.
  ASSERT_EQ(f.kind, akArc);
  // The centre fitted through three rounded points of a short arc moves by
  // a few units.
  EXPECT_NEAR(Distance(f.cx, f.cy, t1.x, t1.y), R, 5);
  EXPECT_NEAR(Distance(f.cx, f.cy, t2.x, t2.y), R, 5);
  EXPECT_NEAR(PerpendicularFoot(ax, ay, bx, by, t1.x, t1.y).distance, 0, 1) << "t1 on the line";
  EXPECT_NEAR(PerpendicularFoot(ax, ay, bx, by, f.cx, f.cy).distance, R, 5) << "the fillet touches the line";
  EXPECT_NEAR(Distance(cx, cy, t2.x, t2.y), r, 1) << "t2 on the circle";
  const double d = Distance(cx, cy, f.cx, f.cy);
  // The centres are r + R apart when the circles touch from outside and r - R when the fillet lies
  // inside; either counts as tangent.
  EXPECT_TRUE(std::fabs(d - (r + R)) < 5 || std::fabs(d - (r - R)) < 5) << "the fillet touches the circle";
}

TEST(CommentLineTools, ConnectsALineAndAnArcWithAFillet) {
  TCommentStore s;
  Polyline(s, {{10000, 0, -1}, {0, 10000, -2}, {-10000, 0, 0}});
  // The line lies to the right of the arc at y = 5000 and its near end is (15000, 5000). A gap
  // remains between the two, which the fillet of radius 1000 has to bridge.
  Line(s, 15000, 5000, 30000, 5000);
  TCommentLineTools tools(s);
  tools.ConnectRadius = 1000;
  const TSnapshot before = TSnapshot::Of(s);
  int32_t code = 0;
  // This pick is at 45 degrees on the half circle, nearer to its start (10000, 0) than to its end.
  tools.FindConnectLineEnd(1, code, 7071, 7071);
  ASSERT_EQ(code, 3);
  tools.FindConnectLineEnd(2, code, 16000, 5000);
  ASSERT_EQ(code, 3);
  ComFLinDataTyp* made = tools.ConnectCommentLines(1);
  ASSERT_NE(made, nullptr);
  const std::vector<TPt> pts = PointsOf(made);
  // Six points: the arc's far end and through-point, three for the fillet and the far end of the
  // line. Unlike the joint of two lines, this one is stored as a real arc.
  ASSERT_EQ(pts.size(), 6u);
  // The arc is walked backwards so that its picked end (its start) comes
  // last; the fillet follows, then the line's far end.
  EXPECT_EQ(pts[0], (TPt{-10000, 0, -1}));
  EXPECT_EQ(pts[1].code, -2);
  ExpectFillet(pts[2], pts[3], pts[4], 1000, 15000, 5000, 30000, 5000, 0, 0, 10000, true);
  EXPECT_EQ(pts[5], (TPt{30000, 5000, 0}));
  // The arc's new through-point stays on its circle.
  EXPECT_NEAR(Distance(0, 0, pts[1].x, pts[1].y), 10000, 1);
  ExpectUndoRestores(s, before);
}

TEST(CommentLineTools, FilletOfTwoCirclesTouchesBoth) {
  struct Case {
    const char* what;
    uint8_t side;
    int32_t R;
    double pickY;
    // The fillet's centre lies at the circle radius plus the size of R from both centres: 5000 +
    // 3000 = 8000, and 5000 + 7000 = 12000 where R is given as negative.
    double centreDistance;  // from each circle's centre
  } cases[] = {
      {"outer, upper", 1, 3000, 4000, 8000},
      {"outer, lower", 1, 3000, -4000, 8000},
      {"inner: both circles inside the fillet", 0, -7000, 4000, 12000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both centres are on the x axis, so the possible fillet centres come in pairs mirrored above
    // and below it, and the sign of the pick's y chooses between them.
    const TComCircle c1{0, 0, 5000}, c2{12000, 0, 5000};
    const TFilletResult f = FilletCentreTwoCircles(6000, c.pickY, c.side, c.side, c.R, c1, c2);
    ASSERT_EQ(f.count, 1);
    EXPECT_EQ(f.cy > 0, c.pickY > 0) << "the centre on the pick's side";
    EXPECT_NEAR(Distance(0, 0, f.cx, f.cy), c.centreDistance, 1);
    EXPECT_NEAR(Distance(0, 0, f.t1x, f.t1y), 5000, 1);
    EXPECT_NEAR(Distance(12000, 0, f.t2x, f.t2y), 5000, 1);
    // R may be negative, so the distance to the tangent points is compared with its absolute
    // value.
    EXPECT_NEAR(Distance(f.cx, f.cy, f.t1x, f.t1y), std::abs(c.R), 1);
    EXPECT_NEAR(Distance(f.cx, f.cy, f.t2x, f.t2y), std::abs(c.R), 1);
  }
  // The gap between the circles is 12000 - 2 * 5000 = 2000, so a radius of at least 1000 is needed
  // to touch both; with 500 there is no solution and count is 0.
  const TFilletResult none = FilletCentreTwoCircles(6000, 100, 1, 1, 500, {0, 0, 5000}, {12000, 0, 5000});
  EXPECT_EQ(none.count, 0) << "a radius too small to reach across the gap";
}

TEST(CommentLineTools, ChangeFilletRadiusBetweenASegmentAndAnArc) {
  TCommentStore s;
  // A straight segment meets a clockwise arc of radius 10000 at (0, 10000). That vertex, the
  // second point, is the one given to the tool.
  ComFLinDataTyp* p = Polyline(s, {{-10000, 0, 0}, {0, 10000, -1}, {7071, 7071, -2}, {10000, 0, 0}});
  TCommentLineTools tools(s);
  const TSnapshot before = TSnapshot::Of(s);
  ComFLinDataTyp* made = nullptr;
  tools.ChangeFilletRadius(100, 9800, p, made, 1000, p->firstPoint->next);
  ASSERT_NE(made, nullptr);
  const std::vector<TPt> pts = PointsOf(made);
  // The fillet adds two points: the start, its three points of which the last begins the remaining
  // arc, then that arc's new through-point and its end.
  ASSERT_EQ(pts.size(), 6u);
  EXPECT_EQ(pts[0], (TPt{-10000, 0, 0}));
  ExpectFillet(pts[1], pts[2], pts[3], 1000, -10000, 0, 0, 10000, 0, 0, 10000);
  EXPECT_EQ(pts[3].code, -1) << "the vertex keeps its own code at the second tangent point";
  EXPECT_NEAR(Distance(0, 0, pts[4].x, pts[4].y), 10000, 1);
  EXPECT_EQ(pts[5], (TPt{10000, 0, 0}));
  // The result is a new polyline and the old one is only flagged deleted. The pointer p therefore
  // stays usable, and the undo clears the flag again.
  EXPECT_TRUE(p->deleted);
  ExpectUndoRestores(s, before);
  EXPECT_FALSE(p->deleted);
}

// ---- vertex shape ------------------------------------------------------------------------------

TEST(CommentLineTools, ChamferLengthsMustLeaveTenUnits) {
  struct Case {
    int32_t length1, length2;
    bool made;
    std::vector<TPt> points;
  } cases[] = {
      {9990, 1000, true, {{0, 0, 0}, {10, 0, 0}, {10000, 1000, 0}, {10000, 10000, 0}}},
      {9991, 1000, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length1);
    TCommentStore s;
    ComFLinDataTyp* p = Polyline(s, {{0, 0, 0}, {10000, 0, 0}, {10000, 10000, 0}});
    TCommentLineTools tools(s);
    const TSnapshot before = TSnapshot::Of(s);
    // The polyline pointer goes in and comes out: it names the new polyline after a success and
    // still the old one after a refusal.
    ComFLinDataTyp* q = p;
    tools.ChamferPolylineVertex(5000, 100, c.length1, p->firstPoint->next, q, c.length2);
    if (!c.made) {
      EXPECT_EQ(q, p);
      // A refused chamfer must not leave an undo record behind, or the next Undo would appear to
      // do nothing.
      EXPECT_EQ(s.UndoRingCount(), before.ring);
      continue;
    }
    EXPECT_EQ(PointsOf(q), c.points);
    ExpectUndoRestores(s, before);
  }
}

TEST(CommentLineTools, ChangeRadiusOnAllVerticesRefitsArcs) {
  TCommentStore s;
  // A half circle of radius 5000 about (25000, 0) with straight runs on both sides, followed by a
  // right-angled corner.
  ComFLinDataTyp* p = Polyline(s, {{0, 0, 0},
                                   {10000, 0, 0},
                                   {20000, 0, -1},
                                   {25000, 5000, -2},
                                   {30000, 0, 0},
                                   {40000, 0, 0},
                                   {40000, 10000, 0}});
  TCommentLineTools tools(s);
  const TSnapshot before = TSnapshot::Of(s);
  // Passing null instead of a vertex addresses the whole polyline, which is changed through p
  // itself.
  tools.RoundPolylineVertices(1, 2000, p, nullptr);
  // Plain inner vertices get 2000 as their code, even (10000, 0) where the line runs straight on.
  // The arc is refitted about its centre: its ends move to 25000 - 2000 and 25000 + 2000 and its
  // top to y = 2000. The first and last vertex have no corner to round and keep code 0.
  EXPECT_EQ(PointsOf(p), (std::vector<TPt>{{0, 0, 0},
                                           {10000, 0, 2000},
                                           {23000, 0, -1},
                                           {25000, 2000, -2},
                                           {27000, 0, 0},
                                           {40000, 0, 2000},
                                           {40000, 10000, 0}}));
  ExpectUndoRestores(s, before);
}

// ---- offset ----------------------------------------------------------------------------------------

TEST(CommentLineTools, ZigZagOffsetGetsTheRadiusAtOuterCornersOnly) {
  TCommentStore s;
  TComEntityHeader* p = Polyline(s, {{0, 0, 0}, {10000, 10000, 0}, {20000, 0, 0}, {30000, 10000, 0}});
  TCommentLineTools tools(s);
  const TSnapshot before = TSnapshot::Of(s);
  ComFLinDataTyp* made = nullptr;
  // The arguments after the result are the corner rounding, the side, the pitch and the number of
  // copies.
  tools.AddOffsetLine(ckPolyline, p, 1, made, 1, 0, 1000, 1);
  ASSERT_NE(made, nullptr);
  // At 45 degrees a pitch of 1000 shifts the free ends by 707 in x and y, and a right-angled
  // corner by 1000 times the root of 2, which is 1414. The upper corner is the outer one on the
  // left side and gets the pitch as its radius; the lower one is an inner corner and stays sharp.
  EXPECT_EQ(PointsOf(made),
            (std::vector<TPt>{{-707, 707, 0}, {10000, 11414, 1000}, {20000, 1414, 0}, {29293, 10707, 0}}));
  ExpectUndoRestores(s, before);
}

TEST(CommentLineTools, OffsetSidesAndSpacing) {
  struct Case {
    const char* what;
    // The end from which the source is walked, 1 for its start and 2 for its end. Left and right
    // are taken in that walking direction, so picking the other end swaps the sides and reverses
    // the points.
    int32_t picked;
    // Side 0 is left and 2 is both sides; the copies follow one another at multiples of the pitch.
    uint8_t side, number;
    std::vector<std::vector<TPt>> made;
  } cases[] = {
      {"left from the start", 1, 0, 1, {{{0, 1000, 0}, {10000, 1000, 0}}}},
      {"left picked near the end is the right", 2, 0, 1, {{{10000, -1000, 0}, {0, -1000, 0}}}},
      {"three copies at the pitch",
       1,
       0,
       3,
       {{{0, 1000, 0}, {10000, 1000, 0}},
        {{0, 2000, 0}, {10000, 2000, 0}},
        {{0, 3000, 0}, {10000, 3000, 0}}}},
      {"left and right", 1, 2, 1, {{{0, 1000, 0}, {10000, 1000, 0}}, {{10000, -1000, 0}, {0, -1000, 0}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TCommentStore s;
    TComEntityHeader* l = Line(s, 0, 0, 10000, 0);
    TCommentLineTools tools(s);
    const TSnapshot before = TSnapshot::Of(s);
    ComFLinDataTyp* made = nullptr;
    tools.AddOffsetLine(ckLine, l, c.picked, made, 0, c.side, 1000, c.number);
    // The source is a line and not a polyline, so this list holds nothing but the offsets, in the
    // order they were made.
    EXPECT_EQ(LivePolylines(s), c.made);
    ASSERT_NE(made, nullptr);
    // With several offsets the returned pointer names the first.
    EXPECT_EQ(PointsOf(made), c.made.front());
    ExpectUndoRestores(s, before);
  }
}

TEST(CommentLineTools, SemicirclesAndBothSidesMakeOneClosedOutline) {
  TCommentStore s;
  TComEntityHeader* l = Line(s, 0, 0, 10000, 0);
  TCommentLineTools tools(s);
  ComFLinDataTyp* made = nullptr;
  // Side 3 joins the offsets of both sides by half circles about the line's ends.
  tools.AddOffsetLine(ckLine, l, 1, made, 0, 3, 1000, 1);
  ASSERT_NE(made, nullptr);
  // The caps have the pitch as radius, so they reach 1000 beyond the line, to x = -1000 and x =
  // 11000. The last point repeats the first and closes the outline.
  EXPECT_EQ(PointsOf(made), (std::vector<TPt>{{0, -1000, -1},
                                              {-1000, 0, -2},
                                              {0, 1000, 0},
                                              {10000, 1000, -1},
                                              {11000, 0, -2},
                                              {10000, -1000, 0},
                                              {0, -1000, 0}}));
  EXPECT_EQ(LivePolylines(s).size(), 1u);
}

TEST(CommentLineTools, OffsetOfASegmentFollowedByATangentArc) {
  TCommentStore s;
  // The arc has its centre at (0, 5000) and radius 5000 and continues the segment without a
  // corner, so the offset segment and the offset arc meet in one point on either side.
  TComEntityHeader* p = Polyline(s, {{-10000, 0, 0}, {0, 0, -1}, {5000, 5000, -2}, {0, 10000, 0}});
  TCommentLineTools tools(s);
  ComFLinDataTyp* made = nullptr;
  tools.AddOffsetLine(ckPolyline, p, 1, made, 0, 2, 1000, 1);
  const auto all = LivePolylines(s);
  // The source polyline is still there at index 0, and the two sides follow it.
  ASSERT_EQ(all.size(), 3u);
  // The centre lies to the left, so the left radius is 5000 - 1000 = 4000 and the right one 6000.
  EXPECT_EQ(all[1], (std::vector<TPt>{{-10000, 1000, 0}, {0, 1000, -1}, {4000, 5000, -2}, {0, 9000, 0}}))
      << "left of a counter-clockwise arc: the radius shrinks";
  EXPECT_EQ(all[2], (std::vector<TPt>{{0, 11000, -1}, {6000, 5000, -2}, {0, -1000, 0}, {-10000, -1000, 0}}))
      << "the right side walks back: the radius grows";
}

TEST(CommentLineTools, AnArcOffsetBelowFiveUnitsBecomesItsEndPoint) {
  struct Case {
    int32_t pitch;
    std::vector<TPt> made;
  } cases[] = {
      {997, {{3, 0, 0}, {-3, 0, 0}}},
      {990, {{10, 0, -1}, {0, 10, -2}, {-10, 0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pitch);
    TCommentStore s;
    TComEntityHeader* p = Polyline(s, {{1000, 0, -1}, {0, 1000, -2}, {-1000, 0, 0}});
    TCommentLineTools tools(s);
    ComFLinDataTyp* made = nullptr;
    tools.AddOffsetLine(ckPolyline, p, 1, made, 0, 0, c.pitch, 1);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(PointsOf(made), c.made);
  }
}

TEST(CommentLineTools, OffsetsBeyondTheCoordinateRangeStop) {
  TCommentStore s;
  TComEntityHeader* l = Line(s, 0, 0, 10000, 0);
  TCommentLineTools tools(s);
  ComFLinDataTyp* made = nullptr;
  // 255 is the largest number of copies the arguments here can ask for. A third copy at 2999997000
  // is beyond the 32-bit maximum of 2147483647, so making copies has to end before the coordinate
  // wraps.
  tools.AddOffsetLine(ckLine, l, 1, made, 0, 0, 999999000, 255);
  EXPECT_EQ(LivePolylines(s).size(), 2u) << "copies at 0.999e9 and 1.999e9; the third would overflow";
  EXPECT_EQ(s.CheckInvariants(), "");
}

// ---- against GEOS ---------------------------------------------------------------------------------

// Random straight cases decided by GEOS
// (tests/fixtures/comments/make_line_tool_cases.py): trim cut points,
// the crossing of two connected lines, left mitre offsets.
TEST(CommentLineTools, AgreesWithGeosCases) {
  std::ifstream in(KORVANE_FIXTURES "/comments/line_tool_cases.txt");
  ASSERT_TRUE(in) << "missing fixture";
  std::string text;
  int trims = 0, connects = 0, offsets = 0;
  while (std::getline(in, text)) {
    // Adds the fixture row to the failure messages, which is needed to find the case among the
    // random ones.
    SCOPED_TRACE(text);
    std::istringstream ls(text);
    std::string kind;
    ls >> kind;
    // A fresh store for each row, so that lines of earlier cases neither cut nor get picked.
    TCommentStore s;
    TCommentLineTools tools(s);
    if (kind == "trim") {
      // A trim row holds the line, the pick, the two cutting lines and then the two cut points
      // found by GEOS.
      int32_t p[4], pick[2], c[8];
      double g[4];
      for (int32_t& v : p) ls >> v;
      for (int32_t& v : pick) ls >> v;
      for (int32_t& v : c) ls >> v;
      for (double& v : g) ls >> v;
      Line(s, p[0], p[1], p[2], p[3]);
      Line(s, c[0], c[1], c[2], c[3]);
      Line(s, c[4], c[5], c[6], c[7]);
      int32_t count = 0;
      tools.TrimCommentLine(1, count, pick[0], pick[1]);
      ASSERT_EQ(count, 2);
      const std::vector<TSeg> lines = LiveLines(s);
      ASSERT_EQ(lines.size(), 4u);
      // The cutters keep the first two places, so index 2 is the piece that ends at the first cut
      // and index 3 the piece that starts at the second. One unit of distance allows for rounding
      // to whole coordinates.
      EXPECT_LE(Distance(lines[2].x2, lines[2].y2, g[0], g[1]), 1.0);
      EXPECT_LE(Distance(lines[3].x1, lines[3].y1, g[2], g[3]), 1.0);
      ++trims;
    } else if (kind == "connect") {
      // A connect row holds two lines and a pick for each, followed by their crossing.
      int32_t v[12];
      double g[2];
      for (int32_t& x : v) ls >> x;
      ls >> g[0] >> g[1];
      Line(s, v[0], v[1], v[2], v[3]);
      Line(s, v[4], v[5], v[6], v[7]);
      int32_t code = 0;
      tools.FindConnectLineEnd(1, code, v[8], v[9]);
      ASSERT_EQ(code, 3);
      tools.FindConnectLineEnd(2, code, v[10], v[11]);
      ASSERT_EQ(code, 3);
      ComFLinDataTyp* made = tools.ConnectCommentLines(1);
      ASSERT_NE(made, nullptr);
      const std::vector<TPt> pts = PointsOf(made);
      ASSERT_EQ(pts.size(), 3u);
      EXPECT_LE(Distance(pts[1].x, pts[1].y, g[0], g[1]), 1.0);
      ++connects;
    } else if (kind == "offset") {
      // An offset row holds the pitch, the number of points, the points without codes and then as
      // many expected points.
      int32_t d = 0, n = 0;
      ls >> d >> n;
      std::vector<TPt> pts(std::size_t(n), TPt{0, 0, 0});
      for (TPt& q : pts) ls >> q.x >> q.y;
      TComEntityHeader* p = Polyline(s, pts);
      ComFLinDataTyp* made = nullptr;
      tools.AddOffsetLine(ckPolyline, p, 1, made, 0, 0, d, 1);
      ASSERT_NE(made, nullptr);
      const std::vector<TPt> got = PointsOf(made);
      // Has to hold before the loop, which reads one expected point from the row for each point
      // made.
      ASSERT_EQ(got.size(), std::size_t(n));
      for (const TPt& q : got) {
        double gx = 0, gy = 0;
        ls >> gx >> gy;
        EXPECT_LE(Distance(q.x, q.y, gx, gy), 1.0);
      }
      ++offsets;
    }
  }
  // The totals catch a missing or cut-off fixture, and also a row of an unknown kind, which the
  // branches above pass over without a word.
  EXPECT_EQ(trims, 40);
  EXPECT_EQ(connects, 40);
  EXPECT_EQ(offsets, 40);
}

// ---- route change ---------------------------------------------------------------------------------

TEST(CommentLineTools, ARouteDrawnBackwardsIsReversed) {
  TCommentStore s;
  ComFLinDataTyp* target = Polyline(s, {{0, 0, 0}, {10000, 0, 0}, {20000, 0, 0}, {30000, 0, 0}});
  TCommentLineTools tools(s);
  ComFLinDataTyp* route = nullptr;
  {
    ComFLinDataTyp t;
    ComPntDataTyp* point = nullptr;
    // The route runs from the third vertex of the target back to the first, against the target's
    // own direction.
    for (TPt q : std::vector<TPt>{{20000, 0, 0}, {15000, 5000, 0}, {5000, 5000, 0}, {0, 0, 0}}) {
      ComPntDataTyp c;
      c.x = q.x, c.y = q.y, c.code = q.code;
      s.AddPolylinePoint(nullptr, false, point, t, route, c);
    }
    // Flagged deleted like a preview, so that the route is not among the live polylines when the
    // snapshot is taken.
    route->deleted = 1;
  }
  const TSnapshot before = TSnapshot::Of(s);
  tools.RouteTarget = target;
  // A pick on a vertex is 10 plus the vertex number counted from 1: 13 is (20000, 0) and 11 is (0,
  // 0).
  tools.RoutePick1 = 13;
  tools.RoutePick2 = 11;
  ComFLinDataTyp* made = nullptr;
  tools.ChangePolylineRoute(route, made);
  ASSERT_NE(made, nullptr);
  // The route replaces the stretch between the picked vertices, so (10000, 0) disappears, and the
  // rest of the target follows behind it.
  EXPECT_EQ(PointsOf(made),
            (std::vector<TPt>{{0, 0, 0}, {5000, 5000, 0}, {15000, 5000, 0}, {20000, 0, 0}, {30000, 0, 0}}));
  ASSERT_NE(route, nullptr);
  // The route is turned round in place, so the caller's own polyline now starts at (0, 0).
  EXPECT_EQ(PointsOf(route).front(), (TPt{0, 0, 0}));
  // The route still belongs to the caller after the change and is released here, before the undo
  // is checked.
  s.DisposePolyline(nullptr, route);
  ExpectUndoRestores(s, before);
}

TEST(CommentLineTools, StraighteningWithoutARoute) {
  TCommentStore s;
  ComFLinDataTyp* target = Polyline(s, {{0, 0, 0}, {10000, 5000, 0}, {20000, 0, 0}, {30000, 0, 0}});
  TCommentLineTools tools(s);
  tools.RouteTarget = target;
  tools.RoutePick1 = 11;
  tools.RoutePick2 = 12;
  // A null route asks for a straight connection between the two picked vertices.
  ComFLinDataTyp* route = nullptr;
  ComFLinDataTyp* made = nullptr;
  tools.ChangePolylineRoute(route, made);
  EXPECT_EQ(made, nullptr) << "neighbouring vertices: nothing to straighten";
  tools.RoutePick2 = 13;
  // Vertices 1 and 3 have one vertex between them, (10000, 5000), and dropping it leaves the
  // straight piece.
  tools.ChangePolylineRoute(route, made);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(PointsOf(made), (std::vector<TPt>{{0, 0, 0}, {20000, 0, 0}, {30000, 0, 0}}));
}

}  // namespace
