// The comment stage of the drawing searches: which comment hits the point,
// line and arc searches take, the sides of boxes, arcs and rounded corners,
// the end of the stage at a refused hit inside a macro, and the combined
// search stepping from the drawing into the comments.
#include "comments/comment_drawing_search.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../render/render_support.h"
#include "comments/comment_objects.h"
#include "comments/comment_store.h"
#include "render/display_list_search.h"

namespace {

using namespace kv;

constexpr int32_t kTol = 4;  // e = 100 micrometres

struct TStore {
  TCommentStore store;
  TStore() { store.InitCommentStore(); }
  ComLinDataTyp* Line(int32_t x1, int32_t y1, int32_t x2, int32_t y2, ComFileDataTyp* file = nullptr) {
    ComLinDataTyp t;
    t.x1 = x1, t.y1 = y1, t.x2 = x2, t.y2 = y2;
    t.lineWidth = 35, t.lineColor = 5;
    ComLinDataTyp* l;
    store.AddLineComment(file, false, l, t);
    return l;
  }
  ComFLinDataTyp* Polyline(std::vector<std::array<int32_t, 3>> points) {
    ComFLinDataTyp t;
    t.lineWidth = 50, t.lineColor = 7;
    ComFLinDataTyp* p = nullptr;
    ComPntDataTyp* q = nullptr;
    for (const auto& v : points) {
      ComPntDataTyp pt;
      pt.x = v[0], pt.y = v[1], pt.code = v[2];
      store.AddPolylinePoint(nullptr, false, q, t, p, pt);
    }
    return p;
  }
  void Rectangle(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    ComRecDataTyp t;
    t.xmin = x0, t.ymin = y0, t.xmax = x1, t.ymax = y1;
    t.lineWidth = 20, t.lineColor = 9;
    ComRecDataTyp* r;
    store.AddRectangleComment(nullptr, false, r, t);
  }
  void Text(int32_t x, int32_t y, int32_t w, int32_t h) {
    ComTxtDatatyp t;
    t.refX = x, t.refY = y;
    t.xmin = x, t.ymin = y, t.xmax = x + w, t.ymax = y + h;
    t.text = std::make_shared<const std::string>("A");
    ComTxtDatatyp* e;
    store.AppendTextRecord(nullptr, false, e, t);
  }
  // Every element the search takes under the point.
  std::vector<TComSnap> All(uint8_t mode, double x, double y, bool arcOnly = false) {
    TComDrawingSearch s;
    TComSnapQuery q;
    q.mode = mode;
    q.arcOnly = arcOnly;
    q.pickX = x, q.pickY = y;
    q.pickTolerance = kTol;
    std::vector<TComSnap> out;
    TComSnap r;
    while (out.size() < 20 && s.Next(store, q, r)) {
      out.push_back(r);
      q.resume = true;
    }
    return out;
  }
};

TEST(CommentDrawingSearch, PointSearchTakesVerticesCornersAndReferencePoints) {
  TStore s;
  s.Line(-5000, 0, 5000, 0);  // its segment passes under (0, 40): passed over
  s.Line(0, 0, 0, 8000);      // its start is there
  s.Polyline({{{3000, 3000, 0}}, {{20, 60, 0}}, {{-3000, 3000, 0}}});
  s.Rectangle(-30, -50, 4000, 4000);  // corner 1 near; inside for the rest
  s.Text(-60, -20, 3000, 3000);       // reference point within e
  s.Text(-3000, -3000, 6000, 6000);   // reference point far away
  const std::vector<TComSnap> got = s.All(1, 0, 40);
  ASSERT_EQ(got.size(), 4u);
  // Texts come before rectangles.
  const double want[4][2] = {{0, 0}, {20, 60}, {-60, -20}, {-30, -50}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(got[i].found, 1) << i;
    EXPECT_EQ(got[i].item, 1) << i;
    EXPECT_EQ(got[i].x1, want[i][0]) << i;
    EXPECT_EQ(got[i].y1, want[i][1]) << i;
  }
}

TEST(CommentDrawingSearch, LineSearchTakesSegmentsArcsAndBoxSides) {
  struct Case {
    const char* what;
    double x, y;
    uint8_t found, item;
    double x1, y1, x2, y2;
  } cases[] = {
      {"a line, end nearer first", 4000, 30, 2, 2, 5000, 0, -5000, 0},
      {"a box corner gives the side starting there", 20000, 10030, 1, 2, 20000, 10000, 30000, 10000},
      {"the right edge, the nearer end first", 30050, 18000, 2, 2, 30000, 20000, 30000, 10000},
      {"the bottom edge, the nearer end first", 22000, 9950, 1, 2, 20000, 10000, 30000, 10000},
      {"a polyline arc", 40000 + 7071, 7071, 2, 0, 50000, 0, 30000, 0},
      {"a polyline segment after the arc", 50030, -5000, 1, 2, 50000, 0, 50000, -10000},
  };
  TStore s;
  s.Line(-5000, 0, 5000, 0);
  s.Rectangle(20000, 10000, 30000, 20000);
  s.Polyline({{{30000, 0, -1}}, {{40000, 10000, -2}}, {{50000, 0, 0}}, {{50000, -10000, 0}}});
  for (const Case& c : cases) {
    const std::vector<TComSnap> got = s.All(2, c.x, c.y);
    ASSERT_FALSE(got.empty()) << c.what;
    const TComSnap& r = got[0];
    EXPECT_EQ(r.found, c.found) << c.what;
    EXPECT_EQ(r.item, c.item) << c.what;
    EXPECT_EQ(r.x1, c.x1) << c.what;
    EXPECT_EQ(r.y1, c.y1) << c.what;
    EXPECT_EQ(r.x2, c.x2) << c.what;
    EXPECT_EQ(r.y2, c.y2) << c.what;
    if (r.item == 0) {
      EXPECT_DOUBLE_EQ(r.cx, 40000) << c.what;
      EXPECT_DOUBLE_EQ(r.cy, 0) << c.what;
      EXPECT_DOUBLE_EQ(r.radius, 10000) << c.what;
      EXPECT_EQ(r.direction, 0) << c.what;  // from (30000, 0) over the top: clockwise
    }
  }
  // Widths and colours come from the comment.
  const std::vector<TComSnap> line = s.All(2, 0, 30);
  ASSERT_EQ(line.size(), 1u);
  EXPECT_EQ(line[0].lineWidth, 35);
  EXPECT_EQ(line[0].colorIndex, 5);
}

TEST(CommentDrawingSearch, ArcSearchTakesArcsAndRoundedCorners) {
  TStore s;
  // A corner of radius 2000 at (10000, 0): the fillet about (8000, 2000)
  // from (8000, 0) to (10000, 2000), counter-clockwise.
  s.Polyline({{{0, 0, 0}}, {{10000, 0, 2000}}, {{10000, 10000, 0}}});
  std::vector<TComSnap> got = s.All(2, 9000, 20, true);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].item, 0);
  EXPECT_NEAR(got[0].cx, 8000, 1e-6);
  EXPECT_NEAR(got[0].cy, 2000, 1e-6);
  EXPECT_DOUBLE_EQ(got[0].radius, 2000);
  EXPECT_NEAR(got[0].startAngle, -90, 1e-9);
  EXPECT_NEAR(got[0].endAngle, 0, 1e-9);
  EXPECT_EQ(got[0].direction, 1);
  EXPECT_EQ(got[0].found, 2);  // (10000, 0) is the nearer end
  // A straight polyline without rounded corners gives no arc.
  TStore plain;
  plain.Polyline({{{0, 0, 0}}, {{10000, 0, 0}}, {{10000, 10000, 0}}});
  EXPECT_TRUE(plain.All(2, 9000, 20, true).empty());
}

TEST(CommentDrawingSearch, ARefusedHitInsideAMacroEndsTheStage) {
  TStore s;
  ComFileDataTyp* sub = s.store.NewCommentFileRecord();
  sub->xmin = -10000, sub->ymin = -10000, sub->xmax = 10000, sub->ymax = 10000;
  s.Line(-5000, 1000, 5000, 1000, sub);  // a segment: refused by the point search
  s.Line(0, 1000, 0, 5000, sub);         // an end: would be taken
  ComMacDatatyp m;
  m.subFile = sub;
  m.insertX = 100000, m.insertY = 100000;
  ComputeMacroBox(m);
  ComMacDatatyp* e;
  s.store.AppendMacroRecord(nullptr, false, e, m);
  EXPECT_TRUE(s.All(1, 100000, 101000 + 0.4).empty());
  // The line search takes the first one, in root coordinates.
  const std::vector<TComSnap> got = s.All(2, 102000, 101030);
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got[0].x1, 105000);
  EXPECT_EQ(got[0].y1, 101000);
}

// The combined search steps from the drawing into the comments, and the
// found item takes the comment's width and colour in world units.
TEST(CommentDrawingSearch, CombinedSearchGoesOnInTheComments) {
  test::TRenderFixture f;
  f.Load("IN;SP1;PU0,0;PD1000,0;", 1000, 1000, {0, 0, 10000, 10000});
  TStore s;
  s.Line(0, 250, 25000, 250);  // (0, 10) to (1000, 10) in plotter units
  TDisplayListSearch search(*f.form);
  TComDrawingSearch comments;
  search.CommentStage = [&](const TComSnapQuery& q, TComSnap& r) { return comments.Next(s.store, q, r); };
  uint8_t stage = 0;
  std::vector<uint8_t> stages;
  TSearchRequest q;
  for (int i = 0; i < 4; ++i) {
    q = TSearchRequest{};
    q.mode = smLine;
    q.pickX = 300, q.pickY = 5;
    search.SearchDrawingAndComments(q, stage);
    stages.push_back(stage);
    if (q.found == 0) break;
    if (stage == 2) {
      EXPECT_EQ(search.FoundItem.kind, 2);
      EXPECT_DOUBLE_EQ(search.FoundItem.y1, 10);
      EXPECT_DOUBLE_EQ(search.FoundItem.x2, 1000);
      EXPECT_EQ(search.FoundItem.pen, 5);
      EXPECT_DOUBLE_EQ(search.FoundItem.widthMm, 0.35);
      EXPECT_DOUBLE_EQ(q.x1, 0);
      EXPECT_DOUBLE_EQ(q.y1, 10);
    }
  }
  EXPECT_EQ(stages, (std::vector<uint8_t>{1, 2, 0}));
  // The arc search goes to the comments when the drawing has no arc.
  s.Polyline({{{0, 50000, -1}}, {{25000, 75000, -2}}, {{50000, 50000, 0}}});
  q = TSearchRequest{};
  q.pickX = 1000, q.pickY = 3000;  // on the arc about (1000, 2000)
  ASSERT_TRUE(search.SearchArc(q, false));
  EXPECT_EQ(search.FoundItem.kind, 0);
  EXPECT_DOUBLE_EQ(search.FoundItem.cx, 1000);
  EXPECT_DOUBLE_EQ(search.FoundItem.cy, 2000);
  EXPECT_DOUBLE_EQ(search.FoundItem.radius, 1000);
}

}  // namespace
