// Delete in the area boundary: the kept parts against GEOS's difference of
// the line with the area (tests/fixtures/comments/make_area_cut_cases.py),
// arcs against densified arcs, the touching-vertex error, what is drawn and
// erased, and the one undo group of the command.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "comments/comment_painter.h"
#include "comments/comment_selection_ops.h"
#include "hpgl/arcs.h"
#include "selection_fixture.h"
#include "tests/comments/area_fixture.h"
#include "tests/comments/live_entities.h"

namespace {

using namespace kv;
using namespace kv::test;

struct TRecordingPainter : TCommentPainter {
  struct TCall {
    uint8_t mode, kind;
    const TComEntityHeader* entity;
  };
  std::vector<TCall> calls;
  void DrawComment(uint8_t penMode, uint8_t kind, const TComEntityHeader* entity) override {
    calls.push_back({penMode, kind, entity});
  }
  void DrawRectangleAndOverlaps(uint8_t, bool, const ComRecDataTyp&) override {}
  void DrawSelection(uint8_t, bool) override {}
  void DrawGrips(uint8_t, uint8_t, const std::vector<TComSelSection>*, int32_t, const ComPntDataTyp&,
                 const TComEntityHeader*) override {}
};

// The polylines made by the command, in the order it made them.
std::vector<ComFLinDataTyp*> Pieces(const TCommentStore& s, const std::vector<ComFLinDataTyp*>& before) {
  std::vector<ComFLinDataTyp*> out;
  for (ComFLinDataTyp* p : Live<ComFLinDataTyp>(s, ckPolyline))
    if (std::find(before.begin(), before.end(), p) == before.end()) out.push_back(p);
  return out;
}

double PieceLength(const ComFLinDataTyp* p) {
  double length = 0;
  for (const ComPntDataTyp* q = p->firstPoint; q && q->next; q = q->next) {
    const ComPntDataTyp* n = q->next;
    if (n->code == kArcThroughCode && n->next) {
      const ComPntDataTyp* e = n->next;
      const TArcFromPoints a = ArcFromThreePoints(q->x, q->y, n->x, n->y, e->x, e->y);
      if (a.kind == akArc)
        length += std::fabs(a.sweep) * M_PI / 180 * std::hypot(q->x - a.cx, q->y - a.cy);
      else
        length += std::hypot(e->x - q->x, e->y - q->y);
      q = n;
    } else {
      length += std::hypot(n->x - q->x, n->y - q->y);
    }
  }
  return length;
}

TEST(DeleteInAreaBoundary, AgreesWithGeos) {
  std::ifstream in(KORVANE_FIXTURES "/comments/area_cut_cases.txt");
  ASSERT_TRUE(in) << "fixture missing";
  std::vector<std::string> lines;
  for (std::string text; std::getline(in, text);) lines.push_back(text);
  TComArea area;
  int cases = 0, arcCases = 0, pieces = 0;
  for (std::size_t i = 0; i < lines.size();) {
    std::istringstream s(lines[i++]);
    std::string tag;
    s >> tag;
    if (tag == "area") {
      area = ReadArea(s);
      continue;
    }
    SCOPED_TRACE(lines[i - 1]);
    TCommentStore st;
    TComEntityHeader* e;
    uint8_t kind;
    bool arcs = false;
    if (tag == "line") {
      int32_t x1, y1, x2, y2;
      s >> x1 >> y1 >> x2 >> y2;
      e = Line(st, x1, y1, x2, y2);
      kind = ckLine;
    } else {
      int m;
      s >> m;
      std::vector<TPt> pts(static_cast<std::size_t>(m));
      for (TPt& p : pts) {
        s >> p.x >> p.y >> p.code;
        arcs = arcs || p.code != 0;
      }
      e = Polyline(st, pts);
      kind = ckPolyline;
    }
    st.AddToSelection(false, kind, e);
    const auto before = Live<ComFLinDataTyp>(st, ckPolyline);
    TRecordingPainter painter;
    std::vector<std::string> reports;
    st.Services.Report = [&](const std::string& m) { reports.push_back(m); };
    DeleteInAreaBoundary(st, area, painter);
    EXPECT_TRUE(reports.empty());
    // An entity that never meets the area is kept as it is.
    std::vector<std::vector<TPt>> kept;
    if (!e->deleted)
      kept.push_back(
          kind == ckLine
              ? std::vector<TPt>{{static_cast<ComLinDataTyp*>(e)->x1, static_cast<ComLinDataTyp*>(e)->y1, 0},
                                 {static_cast<ComLinDataTyp*>(e)->x2, static_cast<ComLinDataTyp*>(e)->y2, 0}}
              : PointsOf(e));
    const auto made = Pieces(st, before);
    EXPECT_TRUE(e->deleted || made.empty());
    for (const ComFLinDataTyp* m : made) kept.push_back(PointsOf(m));
    std::istringstream ps(lines[i++]);
    std::size_t k = 0;
    ps >> tag >> k;
    EXPECT_EQ(kept.size(), k);
    for (std::size_t j = 0; j < k; ++j) {
      std::istringstream p(lines[i++]);
      p >> tag;
      if (j >= kept.size()) continue;
      const std::vector<TPt>& got = kept[j];
      if (tag == "arcpiece") {
        double x1, y1, x2, y2, length;
        p >> x1 >> y1 >> x2 >> y2 >> length;
        EXPECT_NEAR(got.front().x, x1, 2);
        EXPECT_NEAR(got.front().y, y1, 2);
        EXPECT_NEAR(got.back().x, x2, 2);
        EXPECT_NEAR(got.back().y, y2, 2);
        if (e->deleted) {
          EXPECT_NEAR(PieceLength(made[j]), length, 4 + length * 1e-4);
        }
      } else {
        std::size_t m = 0;
        p >> m;
        EXPECT_EQ(got.size(), m) << "piece " << j;
        for (std::size_t q = 0; q < m && q < got.size(); ++q) {
          double x, y;
          p >> x >> y;
          EXPECT_NEAR(got[q].x, x, 1);
          EXPECT_NEAR(got[q].y, y, 1);
          if (e->deleted) {
            EXPECT_EQ(got[q].code, 0);
          }
        }
      }
      ++pieces;
    }
    ++cases;
    arcCases += arcs;
  }
  EXPECT_GT(cases, 250);
  EXPECT_GT(arcCases, 20);
  EXPECT_GT(pieces, 200);
}

TEST(DeleteInAreaBoundary, OneGroupDrawnAndErased) {
  TCommentStore s;
  ComLinDataTyp* through = Line(s, -1000, 500, 3000, 500);               // cut in the middle
  ComFLinDataTyp* inside = Polyline(s, {{200, 200, 0}, {800, 800, 0}});  // gone whole
  ComFLinDataTyp* away = Polyline(s, {{5000, 5000, 0}, {6000, 6000, 0}});
  ComFLinDataTyp t;
  t.surface = 1;
  ComFLinDataTyp* surface = Polyline(s, {{-500, -500, 0}, {1500, -500, 0}, {1500, 1500, 0}}, nullptr, t);
  SelectAll(s);
  const auto before = FileOf(s);
  const auto polys = Live<ComFLinDataTyp>(s, ckPolyline);
  TRecordingPainter painter;
  DeleteInAreaBoundary(s, RectArea(0, 0, 1000, 1000), painter);
  const auto after = FileOf(s);
  EXPECT_EQ(s.SelectedCount(), 0u) << "the selection is cleared";
  EXPECT_TRUE(through->deleted);
  EXPECT_TRUE(inside->deleted);
  EXPECT_FALSE(away->deleted) << "an entity that never meets the area stays";
  EXPECT_FALSE(surface->deleted) << "surfaces are not cut";
  const auto made = Pieces(s, polys);
  ASSERT_EQ(made.size(), 2u);
  EXPECT_EQ(PointsOf(made[0]), (std::vector<TPt>{{-1000, 500, 0}, {0, 500, 0}}));
  EXPECT_EQ(PointsOf(made[1]), (std::vector<TPt>{{1000, 500, 0}, {3000, 500, 0}}));
  // The line is erased before its pieces are drawn.
  const auto erased = std::find_if(painter.calls.begin(), painter.calls.end(),
                                   [&](const auto& c) { return c.entity == through; });
  ASSERT_TRUE(erased != painter.calls.end() && erased + 2 < painter.calls.end());
  EXPECT_EQ(erased->mode, cpmErase);
  EXPECT_EQ(erased[1].mode, cpmCopy);
  EXPECT_EQ(erased[1].entity, made[0]);
  EXPECT_EQ(erased[2].entity, made[1]);

  s.UndoGroup();
  EXPECT_EQ(FileOf(s), before) << "one Undo takes back the whole command";
  s.RedoGroup();
  EXPECT_EQ(FileOf(s), after);
}

TEST(DeleteInAreaBoundary, ArcsKeepTheirOutsideParts) {
  TCommentStore s;
  // A half circle of radius 1000 about the origin, from (1000, 0) over the
  // top to (-1000, 0), cut by a rectangle over its top.
  ComFLinDataTyp* p = Polyline(s, {{1000, 0, -1}, {0, 1000, -2}, {-1000, 0, 0}});
  s.AddToSelection(false, ckPolyline, p);
  const auto polys = Live<ComFLinDataTyp>(s, ckPolyline);
  TRecordingPainter painter;
  DeleteInAreaBoundary(s, RectArea(-500, 500, 500, 2000), painter);
  const auto made = Pieces(s, polys);
  ASSERT_EQ(made.size(), 2u);
  // The crossings lie at 60 and 120 degrees; each part an arc of 60 degrees.
  const std::vector<TPt> first = PointsOf(made[0]);
  ASSERT_EQ(first.size(), 3u);
  EXPECT_EQ(first[0], (TPt{1000, 0, -1}));
  EXPECT_EQ(first[1].code, -2);
  EXPECT_NEAR(first[1].x, 866, 1);
  EXPECT_NEAR(first[1].y, 500, 1);
  EXPECT_EQ(first[2], (TPt{500, 866, 0}));
  const std::vector<TPt> second = PointsOf(made[1]);
  ASSERT_EQ(second.size(), 3u);
  EXPECT_EQ(second[0], (TPt{-500, 866, -1}));
  EXPECT_EQ(second[2], (TPt{-1000, 0, 0}));
}

TEST(DeleteInAreaBoundary, ALineThroughAnAreaVertexIsReportedAndKept) {
  TCommentStore s;
  // The diagonal enters the triangle through its vertex (0, 0).
  ComLinDataTyp* l = Line(s, -1000, -1000, 3000, 3000);
  s.AddToSelection(false, ckLine, l);
  std::vector<std::string> reports;
  s.Services.Report = [&](const std::string& m) { reports.push_back(m); };
  TRecordingPainter painter;
  DeleteInAreaBoundary(s, PolygonArea({{0, 0}, {2000, 0}, {0, 2000}}), painter);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], "Area boundary error! : Please detach the area vertex from line.");
  EXPECT_FALSE(l->deleted);
  ASSERT_FALSE(painter.calls.empty());
  EXPECT_EQ(painter.calls.back().mode, cpmCopy);
  EXPECT_EQ(painter.calls.back().entity, l) << "drawn again";
  EXPECT_EQ(s.SelectedCount(), 0u);
}

}  // namespace
