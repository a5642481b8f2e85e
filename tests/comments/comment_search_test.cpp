// Finding comments: the pick codes and their order, resuming under one
// point, intersections, macros with and without descent (and a cycle of
// sub-files), the layer and kind filters, and area selection by its modes.
#include "comments/comment_search.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "comments/comment_file.h"
#include "comments/comment_objects.h"
#include "tests/comments/area_fixture.h"

namespace {

using namespace kv;
using kv::test::PolygonArea;
using kv::test::ReadArea;
using kv::test::RectArea;

constexpr int32_t kTol = 4;  // plotter units: e = 100 micrometres

// A store the tests fill through the store's own creation calls.
struct TFixture {
  TCommentStore store;
  TFixture() { store.InitCommentStore(); }

  ComLinDataTyp* Line(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint8_t layer = 1,
                      ComFileDataTyp* file = nullptr) {
    ComLinDataTyp t;
    t.layer = layer;
    t.x1 = x1, t.y1 = y1, t.x2 = x2, t.y2 = y2;
    ComLinDataTyp* l;
    store.AddLineComment(file, false, l, t);
    return l;
  }
  // Points as (x, y, code) triples.
  ComFLinDataTyp* Polyline(std::vector<std::array<int32_t, 3>> points, uint8_t surface = 0,
                           ComFileDataTyp* file = nullptr) {
    ComFLinDataTyp t;
    t.surface = surface;
    ComFLinDataTyp* p = nullptr;
    ComPntDataTyp* q = nullptr;
    for (const auto& v : points) {
      ComPntDataTyp pt;
      pt.x = v[0], pt.y = v[1], pt.code = v[2];
      store.AddPolylinePoint(file, false, q, t, p, pt);
    }
    return p;
  }
  ComRecDataTyp* Box(uint8_t kind, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                     ComFileDataTyp* file = nullptr) {
    ComRecDataTyp t;
    t.xmin = x0, t.ymin = y0, t.xmax = x1, t.ymax = y1;
    ComRecDataTyp* r;
    if (kind == ckRectangle)
      store.AddRectangleComment(file, false, r, t);
    else
      store.AddEllipseComment(file, false, r, t);
    return r;
  }
  ComTxtDatatyp* Text(int32_t x, int32_t y, int32_t w, int32_t h, uint8_t layer = 1) {
    ComTxtDatatyp t;
    t.layer = layer;
    t.refX = x, t.refY = y;
    t.xmin = x, t.ymin = y, t.xmax = x + w, t.ymax = y + h;
    t.text = std::make_shared<const std::string>("A");
    ComTxtDatatyp* e;
    store.AppendTextRecord(nullptr, false, e, t);
    return e;
  }
  ComBmpDatatyp* Bitmap(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    ComBmpDatatyp b;
    b.xmin = x0, b.ymin = y0, b.xmax = x1, b.ymax = y1;
    ComBmpDatatyp* e;
    store.AppendBitmapRecord(nullptr, false, e, b);
    return e;
  }
  ComMacDatatyp* Macro(ComFileDataTyp* sub, int32_t x, int32_t y, float angle, float scale,
                       ComFileDataTyp* file = nullptr) {
    ComMacDatatyp m;
    m.subFile = sub;
    m.insertX = x, m.insertY = y, m.angle = angle, m.scale = scale;
    ComputeMacroBox(m);
    ComMacDatatyp* e;
    store.AppendMacroRecord(file, false, e, m);
    return e;
  }
  ComFileDataTyp* SubFile(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    ComFileDataTyp* f = store.NewCommentFileRecord();
    f->xmin = x0, f->ymin = y0, f->xmax = x1, f->ymax = y1;
    return f;
  }

  TComPickRequest Pick(double x, double y, bool descent = false) const {
    TComPickRequest q;
    q.pickX = x, q.pickY = y;
    q.pickTolerance = kTol;
    if (descent) q.placement.file = store.CommentRoot();
    return q;
  }
  // Every hit under the point, resuming until nothing is left.
  std::vector<std::pair<uint8_t, int32_t>> All(TComPickRequest q, TComSearchState& st) const {
    std::vector<std::pair<uint8_t, int32_t>> hits;
    q.resume = false;
    while (FindCommentPoint(store, q, st) != 0 && hits.size() < 100) {
      hits.emplace_back(st.kind, st.code);
      q.resume = true;
    }
    return hits;
  }
};

using Hits = std::vector<std::pair<uint8_t, int32_t>>;

TEST(FindCommentPoint, LineAndPolylineCrossing) {
  TFixture f;
  f.Line(-50000, 0, 50000, 0);
  f.Polyline({{{0, -50000, 0}}, {{0, 50000, 0}}});
  TComSearchState st;
  TComPickRequest q = f.Pick(30, 40);
  // Lines come first: the line's segment, its end at (50000, 0) nearer.
  ASSERT_EQ(FindCommentPoint(f.store, q, st), 3);
  EXPECT_EQ(st.kind, ckLine);
  EXPECT_EQ(st.x, 30);
  EXPECT_EQ(st.y, 40);
  EXPECT_EQ(st.cursor.index, 2);
  q.intersection = true;
  ASSERT_EQ(FindCommentPoint(f.store, q, st), 10);
  EXPECT_EQ(st.kind, ckLine);
  EXPECT_EQ(st.x, 0);
  EXPECT_EQ(st.y, 0);
  // Resuming after the intersection goes on after the line.
  q.resume = true;
  q.intersection = false;
  ASSERT_EQ(FindCommentPoint(f.store, q, st), 3);
  EXPECT_EQ(st.kind, ckPolyline);
  EXPECT_EQ(st.cursor.index, 2);
  EXPECT_EQ(FindCommentPoint(f.store, q, st), 0);
  EXPECT_EQ(st.entity, nullptr);
}

TEST(FindCommentPoint, TouchingArcsMeetAtTheTouchingPoint) {
  TFixture f;
  // Circles of radius 10000 about (-10000, 0) and (10000, 0), drawn as arcs
  // through the origin's side.
  f.Polyline({{{-10000, -10000, -1}}, {{-4000, -8000, -2}}, {{-10000, 10000, 0}}});
  f.Polyline({{{10000, 10000, -1}}, {{4000, -8000, -2}}, {{10000, -10000, 0}}});
  TComSearchState st;
  TComPickRequest q = f.Pick(3, 60);
  ASSERT_EQ(FindCommentPoint(f.store, q, st), 3);
  EXPECT_TRUE(st.element.arc);
  EXPECT_EQ(st.cursor.index, 2);  // the arc's through-point
  q.intersection = true;
  ASSERT_EQ(FindCommentPoint(f.store, q, st), 10);
  EXPECT_EQ(st.x, 0);
  EXPECT_EQ(st.y, 0);
}

TEST(FindCommentPoint, ResumingVisitsEveryElementUnderThePointOnceInOrder) {
  TFixture f;
  ComFileDataTyp* sub = f.SubFile(0, 0, 100, 100);
  // Made in an order other than the search order.
  f.Macro(sub, -5000, -5000, 0, 1);
  f.Bitmap(-1000, -1000, 1000, 1000);
  f.Box(ckEllipse, -2000, -2000, 2000, 2000);
  f.Box(ckRectangle, -3000, -3000, 3000, 3000);
  f.Text(-4000, -4000, 8000, 8000);
  f.Polyline({{{-9000, 20, 0}}, {{9000, 20, 0}}, {{9000, 9000, 0}}});
  f.Line(-7000, 0, 7000, 0);
  f.Line(0, -7000, 0, 7000);
  f.Line(40000, 40000, 50000, 50000);  // elsewhere
  // The macro's box is its placed extent; widen it over the point.
  static_cast<ComMacDatatyp*>(f.store.CommentRoot()->List(ckMacro).head)->xmax = 1000;
  static_cast<ComMacDatatyp*>(f.store.CommentRoot()->List(ckMacro).head)->ymax = 1000;
  TComSearchState st;
  const Hits want = {{ckLine, 3},      {ckLine, 3},    {ckPolyline, 3}, {ckText, 1},
                     {ckRectangle, 9}, {ckEllipse, 9}, {ckBitmap, 9},   {ckMacro, 1}};
  EXPECT_EQ(f.All(f.Pick(10, 10), st), want);
  // Without entities under it, the point gives nothing.
  EXPECT_TRUE(f.All(f.Pick(-20000, 30000), st).empty());
}

TEST(FindCommentPoint, PolylineVertexOnALineEndGivesTheLineEnd) {
  TFixture f;
  f.Polyline({{{5000, 5000, 0}}, {{0, 0, 0}}, {{0, 10000, 0}}});
  f.Line(0, 0, 10000, 0);
  f.Line(-10000, 0, 0, 0);
  TComSearchState st;
  // Then the polyline's vertex, and its next segment, which passes within
  // the tolerance too.
  const Hits want = {{ckLine, 1}, {ckLine, 2}, {ckPolyline, 12}, {ckPolyline, 3}};
  EXPECT_EQ(f.All(f.Pick(40, -60), st), want);
}

TEST(FindCommentPoint, PolylinePointsArcsAndChords) {
  TFixture f;
  // An arc from (-10000, 0) through (0, 10000) to (10000, 0), centre the
  // origin, then a straight segment; a window starts at the last point.
  f.Polyline(
      {{{-10000, 0, -1}}, {{0, 10000, -2}}, {{10000, 0, 0}}, {{10000, -10000, 0}}, {{20000, -10000, -10}}});
  struct Case {
    const char* what;
    int32_t x, y;
    int32_t code, hx, hy, index;
  } cases[] = {
      {"a vertex", 10030, -9950, 14, 10000, -10000, 4},
      {"the arc's centre", 50, -50, 12, 0, 0, 2},
      {"on the arc", 7071, 7071, 3, 7071, 7071, 2},
      {"on the chord after the through-point, off the arc", 5000, 5000, 3, 5000, 5000, 3},
      {"a straight segment", 10050, -5000, 3, 10050, -5000, 4},
      {"the jump to a window start is not drawn", 15000, -10000, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    TComSearchState st;
    EXPECT_EQ(FindCommentPoint(f.store, f.Pick(c.x, c.y), st), c.code) << c.what;
    if (c.code == 0) continue;
    EXPECT_EQ(st.x, c.hx) << c.what;
    EXPECT_EQ(st.y, c.hy) << c.what;
    EXPECT_EQ(st.cursor.index, c.index) << c.what;
  }
}

TEST(FindCommentPoint, BoxHandles) {
  TFixture f;
  f.Box(ckRectangle, 0, 0, 10000, 5000);
  struct Case {
    int32_t x, y, code, hx, hy;
  } cases[] = {
      {-90, 80, 1, 0, 0},          {10050, -100, 2, 10000, 0}, {9950, 5020, 3, 10000, 5000},
      {30, 4900, 4, 0, 5000},      {4000, 60, 5, 4000, 0},     {10100, 2500, 6, 10000, 2500},
      {6000, 5100, 7, 6000, 5000}, {-20, 1000, 8, 0, 1000},    {5000, 2500, 9, 5000, 2500},
      {-101, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    TComSearchState st;
    EXPECT_EQ(FindCommentPoint(f.store, f.Pick(c.x, c.y), st), c.code) << c.x << "," << c.y;
    if (c.code == 0) continue;
    EXPECT_EQ(st.x, c.hx) << c.x << "," << c.y;
    EXPECT_EQ(st.y, c.hy) << c.x << "," << c.y;
  }
}

TEST(FindCommentPoint, NarrowBoxesGiveLeftAndBottomHandles) {
  TFixture f;
  f.Box(ckRectangle, 0, 0, 150, 20000);          // narrower than 2e
  f.Box(ckEllipse, 50000, 0, 80000, 120);        // lower than 2e
  f.Box(ckRectangle, -1000, -1000, -950, -960);  // small both ways
  // Picks near both long sides of a box.
  for (int32_t y = -100; y <= 20100; y += 700)
    for (int32_t x = 50; x <= 100; x += 25) {
      TComSearchState st;
      const int32_t code = FindCommentPoint(f.store, f.Pick(x, y), st);
      if (code) {
        EXPECT_TRUE(code == 1 || code == 4 || code == 5 || code == 8) << x << "," << y << ": " << code;
      }
    }
  for (int32_t x = 49900; x <= 80100; x += 900)
    for (int32_t y = 20; y <= 100; y += 20) {
      TComSearchState st;
      const int32_t code = FindCommentPoint(f.store, f.Pick(x, y), st);
      if (code) {
        EXPECT_TRUE(code == 1 || code == 4 || code == 5 || code == 8) << x << "," << y << ": " << code;
      }
    }
  TComSearchState st;
  EXPECT_EQ(FindCommentPoint(f.store, f.Pick(-975, -980), st), 1);
  EXPECT_EQ(FindCommentPoint(f.store, f.Pick(75, 10000), st), 8);
  EXPECT_EQ(FindCommentPoint(f.store, f.Pick(65000, 60), st), 5);
}

TEST(FindCommentPoint, MacroWithAndWithoutDescent) {
  TFixture f;
  ComFileDataTyp* sub = f.SubFile(0, -100, 10000, 4000);
  f.Line(0, 0, 10000, 0, 1, sub);
  f.Box(ckRectangle, 6000, 2000, 10000, 4000, sub);
  // Turned by 90 degrees and doubled: the line runs from (100000, 100000)
  // to (100000, 120000).
  f.Macro(sub, 100000, 100000, 90, 2);
  TComSearchState st;
  ASSERT_EQ(FindCommentPoint(f.store, f.Pick(100040, 110000, true), st), 3);
  EXPECT_EQ(st.kind, ckLine);
  EXPECT_EQ(st.placement.file, sub);
  EXPECT_EQ(st.placement.offsetX, 100000);
  EXPECT_EQ(st.placement.offsetY, 100000);
  EXPECT_FLOAT_EQ(st.placement.angle, 90);
  EXPECT_FLOAT_EQ(st.placement.scale, 2);
  // The rectangle rebuilt about its placed centre (94000, 116000) with its
  // doubled half sizes exchanged: (92000, 112000) to (96000, 120000).
  ASSERT_EQ(FindCommentPoint(f.store, f.Pick(92050, 112020, true), st), 1);
  EXPECT_EQ(st.kind, ckRectangle);
  EXPECT_EQ(st.x, 92000);
  EXPECT_EQ(st.y, 112000);
  // Resuming after a sub-file's last hit returns the macro itself, then
  // nothing; a resume with the sub-file's placement gives nothing.
  TComPickRequest q = f.Pick(100040, 110000, true);
  const Hits want = {{ckLine, 3}, {ckMacro, 1}};
  EXPECT_EQ(f.All(q, st), want);
  // Without descent (the mouse handlers), and at the reference point, the
  // macro itself.
  ASSERT_EQ(FindCommentPoint(f.store, f.Pick(100040, 110000), st), 1);
  EXPECT_EQ(st.kind, ckMacro);
  EXPECT_EQ(st.x, 100000);
  EXPECT_EQ(st.y, 100000);
  ASSERT_EQ(FindCommentPoint(f.store, f.Pick(100020, 100030, true), st), 1);
  EXPECT_EQ(st.kind, ckMacro);
}

TEST(FindCommentPoint, MacroFilesNamingEachOtherEnd) {
  TFixture f;
  ComFileDataTyp* a = f.SubFile(-1000, -1000, 1000, 1000);
  ComFileDataTyp* b = f.SubFile(-1000, -1000, 1000, 1000);
  f.Macro(b, 10, 0, 0, 1, a);
  f.Macro(a, 10, 0, 0, 1, b);
  f.Line(-500, 300, 500, 300, 1, b);
  f.Macro(a, 0, 0, 0, 1);
  TComSearchState st;
  // The line of b, then b's macro (a is on the path), a's macro, the root's.
  const Hits want = {{ckLine, 3}, {ckMacro, 1}, {ckMacro, 1}, {ckMacro, 1}};
  EXPECT_EQ(f.All(f.Pick(0, 300, true), st), want);
}

// The same with comment files on disk that name each other.
TEST(FindCommentPoint, CommentFilesNamingEachOtherEnd) {
  const std::string dir = testing::TempDir() + "kv_search_cycle_" + std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  const std::string a = dir + "/a.cmt", b = dir + "/b.cmt", plan = dir + "/plan.cmt";
  auto write = [](const std::string& path, const std::string& names) {
    TFixture f;
    f.Line(-500, 300, 500, 300);
    ComMacDatatyp m;
    m.fileName = names;
    m.xmin = m.ymin = -1000;
    m.xmax = m.ymax = 1000;
    ComMacDatatyp* e;
    f.store.AppendMacroRecord(nullptr, false, e, m);
    return WriteCommentFile(f.store, path);
  };
  ASSERT_EQ(write(a, b), 0);
  ASSERT_EQ(write(b, a), 0);
  ASSERT_EQ(write(plan, a), 0);
  TFixture f;
  ASSERT_EQ(ReadCommentFile(f.store, nullptr, plan), 0);
  TComSearchState st;
  // The lines of plan, a and b; b's macro is not entered (a is on the
  // path), then the macros themselves, innermost first.
  const Hits want = {{ckLine, 3}, {ckLine, 3}, {ckLine, 3}, {ckMacro, 1}, {ckMacro, 1}, {ckMacro, 1}};
  EXPECT_EQ(f.All(f.Pick(0, 300, true), st), want);
  std::filesystem::remove_all(dir);
}

TEST(FindCommentPoint, HiddenLayersFiltersAndLimits) {
  TFixture f;
  f.Text(0, 0, 1000, 1000, 3);
  f.Line(0, 500, 1000, 500, 2);
  TComSearchState st;
  TComPickRequest q = f.Pick(500, 500);
  EXPECT_EQ(f.All(q, st), (Hits{{ckLine, 3}, {ckText, 1}}));
  f.store.CommentLayerShown() &= ~(1 << 2);  // layer 3
  EXPECT_EQ(f.All(q, st), (Hits{{ckLine, 3}}));
  f.store.CommentLayerShown() |= 1 << 2;
  q.filter.kinds[3] = 0;
  EXPECT_EQ(f.All(q, st), (Hits{{ckLine, 3}}));
  q.filter.kinds[0] = 0;
  EXPECT_TRUE(f.All(q, st).empty());
  // Coordinates beyond the int32 range, and a resume asked for in a
  // sub-file, give nothing before anything is rounded.
  for (double v : {2147483648.0, -2147483648.5, 1e300}) {
    TComPickRequest far = f.Pick(v, 500);
    EXPECT_EQ(FindCommentPoint(f.store, far, st), 0);
    EXPECT_EQ(st.entity, nullptr);
  }
  ComFileDataTyp* sub = f.SubFile(0, 0, 1, 1);
  TComPickRequest r = f.Pick(500, 500);
  ASSERT_NE(FindCommentPoint(f.store, r, st), 0);
  r.resume = true;
  r.placement.file = sub;
  EXPECT_EQ(FindCommentPoint(f.store, r, st), 0);
}

// ---- area selection ------------------------------------------------------------

std::vector<const TComEntityHeader*> Selected(const TCommentStore& s, const TComArea& a,
                                              const TSelectionFilter& f,
                                              std::vector<std::vector<TComSelSection>>* sections = nullptr) {
  std::vector<const TComEntityHeader*> out;
  uint8_t kind = 0;
  TComEntityHeader* e = nullptr;
  std::vector<TComSelSection> secs;
  while (NextCommentInArea(s, a, f, kind, e, secs)) {
    out.push_back(e);
    if (sections) sections->push_back(secs);
  }
  EXPECT_EQ(kind, 0);
  return out;
}

TEST(NextCommentInArea, ModesAndOrder) {
  TFixture f;
  auto* inside = f.Box(ckRectangle, 1000, 1000, 2000, 2000);
  auto* straddling = f.Box(ckRectangle, 5000, 5000, 20000, 20000);
  auto* across = f.Box(ckEllipse, -5000, 2000, 20000, 3000);
  auto* away = f.Box(ckRectangle, 20000, 20000, 30000, 30000);
  auto* line = f.Line(3000, 3000, 4000, 9000);
  auto* cutLine = f.Line(3000, 3000, 40000, 9000);
  auto* text = f.Text(6000, 6000, 1000, 500, 3);
  const TComArea area = RectArea(0, 0, 10000, 10000);
  TSelectionFilter filter;
  // Kinds 6 down to 0, list order within a kind.
  EXPECT_EQ(Selected(f.store, area, filter), (std::vector<const TComEntityHeader*>{text, line, inside}));
  filter.outsideOfArea = 1;
  EXPECT_EQ(Selected(f.store, area, filter), (std::vector<const TComEntityHeader*>{across, away}));
  filter.outsideOfArea = 0;
  filter.deleteInAreaBoundary = 1;
  EXPECT_EQ(Selected(f.store, area, filter), (std::vector<const TComEntityHeader*>{line, cutLine}));
  filter.deleteInAreaBoundary = 0;
  filter.kinds[3] = 0;
  EXPECT_EQ(Selected(f.store, area, filter), (std::vector<const TComEntityHeader*>{line, inside}));
  filter.kinds[3] = 1;
  f.store.CommentLayerShown() &= ~(1 << 2);
  EXPECT_EQ(Selected(f.store, area, filter), (std::vector<const TComEntityHeader*>{line, inside}));
  f.store.DeleteLineComment(line);
  EXPECT_EQ(Selected(f.store, area, filter), (std::vector<const TComEntityHeader*>{inside}));
  (void)straddling;
}

TEST(NextCommentInArea, ControlPointsGiveOneSectionPerRunInside) {
  TFixture f;
  auto* p = f.Polyline({{{1000, 1000, 0}}, {{2000, 2000, 0}}, {{50000, 50000, 0}}, {{3000, 3000, 0}}});
  f.Polyline({{{50000, 1000, 0}}, {{60000, 2000, 0}}});
  auto* l = f.Line(20000, 500, 500, 500);
  TSelectionFilter filter;
  filter.controlPoints = 1;
  std::vector<std::vector<TComSelSection>> sections;
  const auto got =
      Selected(f.store, PolygonArea({{0, 0}, {10000, 0}, {10000, 10000}, {0, 10000}}), filter, &sections);
  ASSERT_EQ(got, (std::vector<const TComEntityHeader*>{l, p}));
  ASSERT_EQ(sections[0].size(), 1u);
  EXPECT_EQ(sections[0][0].firstIndex, 2);
  EXPECT_EQ(sections[0][0].lastIndex, 2);
  ASSERT_EQ(sections[1].size(), 2u);
  EXPECT_EQ(sections[1][0].firstIndex, 1);
  EXPECT_EQ(sections[1][0].lastIndex, 2);
  EXPECT_EQ(sections[1][0].last.point->x, 2000);
  EXPECT_EQ(sections[1][1].firstIndex, 4);
  EXPECT_EQ(sections[1][1].lastIndex, 4);
}

TEST(NextCommentInArea, PolygonAreaRules) {
  TFixture f;
  // A U: the notch between the arms is outside.
  const TComArea u = PolygonArea({{0, 0},
                                  {20000, 0},
                                  {20000, 20000},
                                  {15000, 20000},
                                  {15000, 5000},
                                  {5000, 5000},
                                  {5000, 20000},
                                  {0, 20000}});
  auto* polyIn = f.Polyline({{{1000, 1000, 0}}, {{19000, 1000, 0}}, {{19000, 19000, 0}}});
  // Box corners inside, a point in the notch.
  f.Polyline({{{1000, 1000, 0}}, {{10000, 15000, 0}}, {{19000, 19000, 0}}});
  auto* lineIn = f.Line(1000, 19000, 2000, 3000);
  f.Line(1000, 19000, 10000, 6000);
  TSelectionFilter filter;
  EXPECT_EQ(Selected(f.store, u, filter), (std::vector<const TComEntityHeader*>{lineIn, polyIn}));

  // A text turned by 45 degrees: both box corners lie in a triangle over
  // the box's diagonal, its upper corner does not.
  TFixture g;
  ComTxtDatatyp t;
  t.refX = 1000, t.refY = 1000, t.angle = 45, t.height = 1000, t.width = 1000, t.spacing = 200;
  t.text = std::make_shared<const std::string>("ABCDEFGHIJ");
  ComputeTextBox(t);
  ComTxtDatatyp* text;
  g.store.AddTextComment(nullptr, false, text, t);
  const TComArea tri =
      PolygonArea({{t.xmin - 1, t.ymin - 1}, {t.xmax + 1, t.ymin - 1}, {t.xmax + 1, t.ymax + 1}});
  ASSERT_TRUE(IsPointInArea(tri, t.xmin, t.ymin));
  ASSERT_TRUE(IsPointInArea(tri, t.xmax, t.ymax));
  EXPECT_TRUE(Selected(g.store, tri, filter).empty());
  EXPECT_EQ(Selected(g.store, RectArea(t.xmin, t.ymin, t.xmax, t.ymax), filter),
            (std::vector<const TComEntityHeader*>{text}));
  // At 90 degrees the box corners decide.
  text->angle = 90;
  EXPECT_EQ(Selected(g.store, tri, filter), (std::vector<const TComEntityHeader*>{text}));
}

// Lines and polylines against cases decided by GEOS
// (tests/fixtures/comments/make_area_selection_cases.py).
TEST(NextCommentInArea, AgreesWithGeos) {
  std::ifstream in(KORVANE_FIXTURES "/comments/area_selection_cases.txt");
  ASSERT_TRUE(in) << "fixture missing";
  std::string line;
  int areas = 0, checked = 0;
  std::unique_ptr<TFixture> f;
  TComArea area;
  std::vector<std::pair<const TComEntityHeader*, int>> expected;
  auto check = [&] {
    if (!f) return;
    std::vector<const TComEntityHeader*> want;
    for (auto& [e, inside] : expected)
      if (inside) want.push_back(e);
    // Lines (kind 3) come before polylines (kind 2), each in list order.
    std::stable_sort(want.begin(), want.end(), [&](const TComEntityHeader* a, const TComEntityHeader* b) {
      auto isLine = [&](const TComEntityHeader* e) {
        for (const TComEntityHeader* l = f->store.CommentRoot()->List(ckLine).head; l; l = l->next)
          if (l == e) return true;
        return false;
      };
      return isLine(a) && !isLine(b);
    });
    EXPECT_EQ(Selected(f->store, area, TSelectionFilter{}), want) << "area " << areas;
    checked += int(expected.size());
  };
  while (std::getline(in, line)) {
    std::istringstream s(line);
    std::string tag;
    s >> tag;
    if (tag == "area") {
      check();
      f = std::make_unique<TFixture>();
      expected.clear();
      ++areas;
      area = ReadArea(s);
    } else if (tag == "line") {
      int32_t x1, y1, x2, y2;
      int inside;
      s >> x1 >> y1 >> x2 >> y2 >> inside;
      expected.emplace_back(f->Line(x1, y1, x2, y2), inside);
    } else if (tag == "poly") {
      int m, inside;
      s >> m;
      std::vector<std::array<int32_t, 3>> pts(static_cast<std::size_t>(m));
      for (auto& p : pts) s >> p[0] >> p[1], p[2] = 0;
      s >> inside;
      expected.emplace_back(f->Polyline(pts), inside);
    }
  }
  check();
  EXPECT_GT(areas, 20);
  EXPECT_GT(checked, 200);
}

}  // namespace
