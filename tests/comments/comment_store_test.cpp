// The comment store: creation, replacement and deletion of lines,
// polylines, rectangles and long circles, the shapes made as polylines,
// the boxes of arcs, Backspace during input, surface windows, the
// iterators and helpers.
#include "comments/comment_store.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "program/settings.h"
#include "tests/comments/live_entities.h"

namespace {

using namespace kv;

struct TPt {
  int32_t x, y, code;
  bool operator==(const TPt&) const = default;
};

std::vector<TPt> PointsOf(const ComFLinDataTyp* p) {
  std::vector<TPt> out;
  for (const ComPntDataTyp* q = p->firstPoint; q; q = q->next) out.push_back({q->x, q->y, q->code});
  return out;
}

ComPntDataTyp P(int32_t x, int32_t y, int32_t code = 0) {
  ComPntDataTyp p;
  p.x = x, p.y = y, p.code = code;
  return p;
}

ComFLinDataTyp* Polyline(TCommentStore& s, std::initializer_list<ComPntDataTyp> pts, uint8_t surface = 0) {
  ComFLinDataTyp t;
  t.surface = surface;
  ComFLinDataTyp* p = nullptr;
  ComPntDataTyp* point = nullptr;
  for (const ComPntDataTyp& q : pts) s.AddPolylinePoint(nullptr, true, point, t, p, q);
  return p;
}

ComRecDataTyp Rect(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  ComRecDataTyp r;
  r.xmin = x1, r.ymin = y1, r.xmax = x2, r.ymax = y2;
  r.layer = 3;
  r.lineWidth = 30;
  r.lineColor = 7;
  return r;
}

ComLinDataTyp Line(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  ComLinDataTyp l;
  l.x1 = x1, l.y1 = y1, l.x2 = x2, l.y2 = y2;
  return l;
}

TEST(CommentShapes, RegularPolygonsAndRectanglesAsPolylines) {
  TCommentStore s;
  ComFLinDataTyp t;
  ComFLinDataTyp* hex = nullptr;
  s.AddRegularPolygon(hex, t, 6, 90, 1000, 1000, 5000, 5000);
  const std::vector<TPt> h = PointsOf(hex);
  ASSERT_EQ(h.size(), 7u);
  EXPECT_EQ(h.front(), h.back());
  EXPECT_EQ(h[0], (TPt{5000, 6000, 0}));  // start angle 90
  EXPECT_EQ(h[3], (TPt{5000, 4000, 0}));  // half-way round
  EXPECT_EQ(h[1], (TPt{5866, 5500, 0}));
  EXPECT_EQ(s.UndoRingCount(), 1);  // one creation entry for the whole polygon

  ComFLinDataTyp* ell = nullptr;
  s.AddRegularPolygon(ell, t, 4, 90, 1000, 2000, 0, 0);  // radii differ: the ellipse turned by 90
  EXPECT_EQ(PointsOf(ell),
            (std::vector<TPt>{{0, 2000, 0}, {1000, 0, 0}, {0, -2000, 0}, {-1000, 0, 0}, {0, 2000, 0}}));

  ComFLinDataTyp* longCircle = nullptr;
  ComRecDataTyp r = Rect(100000, 40000, 0, 0);  // corners given in reverse
  r.paintOn = 1;
  r.paintColor = 9;
  s.AddRectangleAsPolyline(nullptr, true, ckEllipse, r, longCircle);
  EXPECT_EQ(PointsOf(longCircle), (std::vector<TPt>{{0, 20000, 0},
                                                    {0, 40000, 20000},
                                                    {100000, 40000, 20000},
                                                    {100000, 0, 20000},
                                                    {0, 0, 20000},
                                                    {0, 20000, 0}}));
  EXPECT_EQ(longCircle->surface, 1);
  EXPECT_EQ(longCircle->surfaceColor, 9);
  EXPECT_EQ(longCircle->layer, 3);

  ComFLinDataTyp* box = nullptr;
  s.AddRectangleAsPolyline(nullptr, true, ckRectangle, Rect(10, 20, 30, 40), box);
  EXPECT_EQ(PointsOf(box),
            (std::vector<TPt>{{10, 20, 0}, {10, 40, 0}, {30, 40, 0}, {30, 20, 0}, {10, 20, 0}}));
  EXPECT_EQ(box->surface, 0);
  EXPECT_EQ(s.CheckInvariants(), "");
}

TEST(CommentShapes, ArcBoxesReachBeyondThePoints) {
  struct TCase {
    const char* what;
    std::vector<ComPntDataTyp> pts;
    int32_t xmin, ymin, xmax, ymax;
  };
  const TCase cases[] = {
      // A half circle above the chord from (0,0) to (2000,0) through (1000,1000).
      {"upper half circle", {P(0, 0, -1), P(1000, 1000, -2), P(2000, 0)}, 0, 0, 2000, 1000},
      // A quarter arc whose bulge passes x = 1000 only between its points.
      {"arc over the axis", {P(707, -707, -1), P(1000, 0, -2), P(707, 707)}, 707, -707, 1000, 707},
      // Start and end on one point: the whole circle on the diameter.
      {"full circle", {P(0, 0, -1), P(2000, 0, -2), P(0, 0)}, 0, -1000, 2000, 1000},
      // Straight: no widening.
      {"collinear", {P(0, 0, -1), P(1000, 0, -2), P(2000, 0)}, 0, 0, 2000, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TCommentStore s;
    ComFLinDataTyp t;
    ComFLinDataTyp* p = nullptr;
    ComPntDataTyp* point = nullptr;
    for (const ComPntDataTyp& q : c.pts) s.AddPolylinePoint(nullptr, false, point, t, p, q);
    EXPECT_EQ(p->xmin, c.xmin);
    EXPECT_EQ(p->ymin, c.ymin);
    EXPECT_EQ(p->xmax, c.xmax);
    EXPECT_EQ(p->ymax, c.ymax);
    // The recomputed box is the grown one.
    ComFLinDataTyp copy = *p;
    TCommentStore::UpdatePolylineBox(copy);
    EXPECT_EQ(copy.xmin, p->xmin);
    EXPECT_EQ(copy.ymax, p->ymax);
    EXPECT_EQ(copy.ymin, p->ymin);
    // The template follows the polyline.
    EXPECT_EQ(t.lastPoint, p->lastPoint);
    EXPECT_EQ(t.ymax, p->ymax);
  }
}

TEST(CommentShapes, AddArcPointsJoinsTheOpenPolylineOnlyWhenItLooksTheSame) {
  TCommentStore s;
  std::vector<std::pair<int32_t, int32_t>> pens;
  s.SetConversionPen = [&](int32_t x, int32_t y) { pens.emplace_back(x, y); };
  ComFLinDataTyp t;
  t.lineColor = 5;
  ComFLinDataTyp* p = nullptr;
  ComPntDataTyp* point = nullptr;
  s.AddPolylinePoint(nullptr, false, point, t, p, P(0, 0));
  s.AddPolylinePoint(nullptr, false, point, t, p, P(1000, 0));
  // Counter-clockwise from 180 to 0 degrees about (2000, 0): the end is
  // raised to 360 and the arc passes 270 (below the chord).
  s.CommentArc = {180, 0, 1, 1000, 2000, 0};
  ComFLinDataTyp* joined = p;
  s.AddArcPoints(false, t, joined);
  EXPECT_EQ(joined, p);
  EXPECT_EQ(PointsOf(p), (std::vector<TPt>{{0, 0, 0}, {1000, 0, -1}, {2000, -1000, -2}, {3000, 0, 0}}));
  EXPECT_EQ(p->ymin, -1000);
  EXPECT_EQ(pens, (std::vector<std::pair<int32_t, int32_t>>{{3000, 0}}));

  // Another colour starts a new polyline; a clockwise full circle.
  ComFLinDataTyp other = t;
  other.lineColor = 6;
  other.firstPoint = other.lastPoint = nullptr;
  s.CommentArc = {0, 360, 0, 500, 0, 0};
  ComFLinDataTyp* q = p;
  s.AddArcPoints(false, other, q);
  ASSERT_NE(q, p);
  EXPECT_EQ(PointsOf(q), (std::vector<TPt>{{500, 0, -1}, {-500, 0, -2}, {500, 0, 0}}));
  EXPECT_EQ(q->ymax, 500);
  EXPECT_EQ(s.UndoRingCount(), 0);  // the conversion pushes nothing
  EXPECT_EQ(s.CheckInvariants(), "");
}

TEST(CommentShapes, ConvertedArcsFlipWithMirrorsAndSettingsMakeNewArcs) {
  struct TCase {
    const char* what;
    bool checkMirror, viewMirrored;
    double sx, sy;
    std::vector<TPt> points;
  };
  // The arc from 0 to 90 degrees counter-clockwise, radius 1000 about the origin.
  const TCase cases[] = {
      {"plain", true, false, 1, 1, {{1000, 0, -1}, {707, 707, -2}, {0, 1000, 0}}},
      {"y mirrored", true, false, 1, -1, {{1000, 0, -1}, {707, -707, -2}, {0, -1000, 0}}},
      {"x mirrored", true, false, -1, 1, {{-1000, 0, -1}, {-707, 707, -2}, {0, 1000, 0}}},
      {"mirror not checked", false, false, 1, -1, {{1000, 0, -1}, {707, 707, -2}, {0, 1000, 0}}},
      {"mirrored view", false, true, 1, 1, {{-1000, 0, -1}, {-707, 707, -2}, {0, 1000, 0}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TCommentStore s;
    s.ViewMirrored = c.viewMirrored;
    s.CommentArc = {0, 90, 1, 1000, 0, 0};
    ComFLinDataTyp t;
    ComFLinDataTyp* p = nullptr;
    s.AddArcAsPolyline(c.checkMirror, t, p, c.sx, c.sy);
    EXPECT_EQ(PointsOf(p), c.points);
  }

  TSettings settings;
  settings.LineCommentLayerInForce = 4;
  settings.LineCommentWidth = 0.254;
  settings.LineCommentPen = 11;
  settings.LineCommentGaps = 0x0A141E00;
  TCommentStore s(&settings);
  s.CommentArc = {90, 180, 1, 2000, 0, 0};
  ComFLinDataTyp* arc = nullptr;
  s.CreateArcFromSettings(arc);
  ASSERT_NE(arc, nullptr);
  EXPECT_EQ(PointsOf(arc), (std::vector<TPt>{{0, 2000, -1}, {-1414, 1414, -2}, {-2000, 0, 0}}));
  EXPECT_EQ(arc->layer, 4);
  EXPECT_EQ(arc->lineWidth, 25);
  EXPECT_EQ(arc->lineColor, 11);
  EXPECT_EQ(arc->gaps, (std::array<uint8_t, 4>{0, 0x1E, 0x14, 0x0A}));
  EXPECT_EQ(s.UndoRingCount(), 1);
  // The kept line shape is a list entry: entry 3 puts arrows on both ends,
  // entry 8 is the line kind 8.
  for (const auto& [entry, start, end, kind] :
       {std::tuple{3, 1, 1, 0}, std::tuple{5, 0, 0, 0}, std::tuple{8, 0, 0, 8}}) {
    settings.LineCommentShape = uint8_t(entry);
    ComFLinDataTyp* shaped = nullptr;
    s.CreateArcFromSettings(shaped);
    ASSERT_NE(shaped, nullptr);
    const ComFLinDataTyp& t = *shaped;
    EXPECT_EQ(t.startArrow, start) << entry;
    EXPECT_EQ(t.endArrow, end) << entry;
    EXPECT_EQ(t.lineKind, kind) << entry;
    EXPECT_EQ(t.bspline, entry == 5 ? 1 : 0) << entry;
  }

  // Grid snapping to half the fine pitch (40 plotter units: 500 micrometres).
  int32_t x = 1240, y = -1260;
  s.SnapCommentPoint(x, y);
  EXPECT_EQ(x, 1240);  // the insert grid is off
  settings.InsertGridMode = 1;
  s.SnapCommentPoint(x, y);
  EXPECT_EQ(x, 1000);
  EXPECT_EQ(y, -1500);
}

TEST(CommentShapes, BackspaceOnTwoAndThreePoints) {
  TCommentStore s;
  ComFLinDataTyp* two = Polyline(s, {P(0, 0), P(100, 100)});
  s.RemoveLastPolylinePoint(nullptr, two);
  EXPECT_EQ(two, nullptr);
  EXPECT_TRUE(Live(s, ckPolyline).empty());
  EXPECT_EQ(s.UndoRingCount(), 0);  // the freed polyline's entry went with it

  ComFLinDataTyp* three = Polyline(s, {P(0, 0), P(100, 50), P(900, 700)});
  s.RemoveLastPolylinePoint(nullptr, three);
  ASSERT_NE(three, nullptr);
  EXPECT_EQ(PointsOf(three), (std::vector<TPt>{{0, 0, 0}, {100, 50, 0}}));
  EXPECT_EQ(three->xmax, 100);
  EXPECT_EQ(three->ymax, 50);
  EXPECT_EQ(s.CheckInvariants(), "");

  // A cancelled input: the entry goes, then the polyline.
  ComFLinDataTyp* cancelled = Polyline(s, {P(5, 5), P(6, 6)});
  const int32_t before = s.UndoRingCount();
  s.DropLastUndoEntry();
  s.DisposePolyline(nullptr, cancelled);
  EXPECT_EQ(cancelled, nullptr);
  EXPECT_EQ(s.UndoRingCount(), before - 1);
  EXPECT_EQ(Live(s, ckPolyline).size(), 1u);
  EXPECT_EQ(s.CheckInvariants(), "");
}

TEST(CommentStore, ReplacementCopiesOrReplacesAndPlacesByKind) {
  TCommentStore s;
  ComRecDataTyp *r1, *r2;
  s.AddRectangleComment(nullptr, true, r1, Rect(0, 0, 10, 10));
  s.AddRectangleComment(nullptr, true, r2, Rect(20, 20, 30, 30));
  ComLinDataTyp *l1, *l2;
  s.AddLineComment(nullptr, true, l1, Line(50, 5, 0, 0));
  EXPECT_EQ(l1->xmin, 0);
  EXPECT_EQ(l1->xmax, 50);
  s.AddLineComment(nullptr, true, l2, Line(1, 1, 2, 2));

  // Replace mode: one entry holds old and new; the rectangle keeps its place.
  ComRecDataTyp* r = r1;
  s.ReplaceRectangleComment(0, r, Rect(5, 5, 0, 0));
  EXPECT_NE(r, r1);
  EXPECT_EQ(r1->deleted, 1);
  EXPECT_EQ(r->xmax, 5);
  EXPECT_EQ((Live<ComRecDataTyp>(s, ckRectangle)), (std::vector<ComRecDataTyp*>{r, r2}));
  const TComUndoEntry& u = s.UndoEntry(s.UndoRingCount());
  EXPECT_EQ(u.oldEntity, r1);
  EXPECT_EQ(u.newEntity, r);
  EXPECT_EQ(u.kind, ckRectangle);

  // A replaced line goes to the end of its list.
  ComLinDataTyp* l = l1;
  s.ReplaceLineComment(0, l, Line(7, 7, 8, 8));
  EXPECT_EQ((Live<ComLinDataTyp>(s, ckLine)), (std::vector<ComLinDataTyp*>{l2, l}));

  // Copy mode keeps the old one and pushes a plain creation.
  ComLinDataTyp* c = l2;
  s.ReplaceLineComment(1, c, Line(9, 9, 9, 9));
  EXPECT_EQ(l2->deleted, 0);
  EXPECT_EQ(s.UndoEntry(s.UndoRingCount()).oldEntity, nullptr);

  // Polylines: a surface stays in place, a plain polyline goes to the end.
  ComFLinDataTyp* a = Polyline(s, {P(0, 0), P(10, 0)}, 1);
  ComFLinDataTyp* b = Polyline(s, {P(0, 5), P(10, 5)});
  ComFLinDataTyp ta = *a;
  ComFLinDataTyp* na = a;
  s.ReplacePolylineComment(0, na, ta);
  ComFLinDataTyp tb = *b;
  tb.lineColor = 4;
  ComFLinDataTyp* nb = b;
  s.ReplacePolylineComment(0, nb, tb);
  EXPECT_EQ((Live<ComFLinDataTyp>(s, ckPolyline)), (std::vector<ComFLinDataTyp*>{na, nb}));
  EXPECT_EQ(PointsOf(nb), PointsOf(b));
  EXPECT_EQ(nb->lineColor, 4);
  EXPECT_EQ(s.UndoEntry(s.UndoRingCount()).oldEntity, b);

  // Undo of the last replacement brings the old polyline back.
  s.UndoGroup();
  EXPECT_EQ(b->deleted, 0);
  EXPECT_EQ(nb->deleted, 1);
  EXPECT_EQ(s.CheckInvariants(), "");
}

TEST(CommentStore, IteratorsSkipDeletedEntities) {
  TCommentStore s;
  ComRecDataTyp *a, *b;
  s.AddEllipseComment(nullptr, true, a, Rect(0, 0, 1, 1));
  s.AddEllipseComment(nullptr, true, b, Rect(0, 0, 2, 2));
  s.DeleteEllipseComment(a);
  s.DeleteEllipseComment(b);
  TComEntityHeader* e = nullptr;
  EXPECT_EQ(s.NextComment(ckEllipse, e), nullptr);
  EXPECT_EQ(TCommentStore::PrevComment(s.CommentRoot(), ckEllipse, e), nullptr);
  s.UndoGroup();                                     // b comes back
  EXPECT_EQ(s.NextComment(ckEllipse | 0x80, e), b);  // the high bit is ignored

  // A line walked as its two pseudo-vertices, forwards and backwards.
  ComLinDataTyp* l;
  s.AddLineComment(nullptr, false, l, Line(1, 2, 3, 4));
  std::vector<std::pair<int32_t, int32_t>> fw, bw;
  TVertexCursor c;
  ComPntDataTyp v;
  while (TCommentStore::NextVertex(ckLine, l, c, v)) fw.emplace_back(c.index, v.x);
  c = {};
  while (TCommentStore::PrevVertex(ckLine, l, c, v)) bw.emplace_back(c.index, v.x);
  EXPECT_EQ(fw, (std::vector<std::pair<int32_t, int32_t>>{{1, 1}, {2, 3}}));
  EXPECT_EQ(bw, (std::vector<std::pair<int32_t, int32_t>>{{2, 3}, {1, 1}}));

  // Overlap walk: kinds from macros down to rectangles, shown layers only.
  ComRecDataTyp* hidden;
  ComRecDataTyp r = Rect(0, 0, 5, 5);
  r.layer = 20;
  s.AddRectangleComment(nullptr, false, hidden, r);
  s.CommentLayerShown() = 0xFFFFF & ~(1 << 19);
  std::vector<uint8_t> kinds;
  e = nullptr;
  uint8_t kind = 0;
  while (s.NextCommentOverlapping(0, 0, 2, 3, e, kind)) kinds.push_back(kind);
  EXPECT_EQ(kinds, (std::vector<uint8_t>{ckLine, ckEllipse}));
}

TEST(CommentStore, HelpersAsTables) {
  struct TGrip {
    uint8_t kind;
    int32_t code;
    bool grip;
  };
  for (const TGrip& g : {TGrip{ckPolyline, 10, false}, TGrip{ckPolyline, 11, true}, TGrip{ckText, 1, false},
                         TGrip{ckRectangle, 8, true}, TGrip{ckRectangle, 9, false}, TGrip{ckLine, 2, true},
                         TGrip{ckLine, 3, false}, TGrip{ckBitmap, 0, false}, TGrip{ckMacro, 1, false}})
    EXPECT_EQ(TCommentStore::IsGripCode(g.kind, g.code), g.grip) << int(g.kind) << " " << g.code;

  TCommentStore s;
  ComFileDataTyp* sub = s.NewCommentFileRecord();
  sub->name = "c:\\parts\\bolt.cmt";
  EXPECT_EQ(s.FindCommentFile("C:\\PARTS\\BOLT.CMT"), sub);
  EXPECT_EQ(s.FindCommentFile("C:\\PARTS\\BOLT.CM"), nullptr);
  EXPECT_EQ(s.ChainTail(), sub);

  // Sections of a surface with one window; codes are 11 + point index.
  ComFLinDataTyp* f = Polyline(s, {P(0, 0), P(9, 0), P(9, 9), P(1, 1, -10), P(2, 1), P(2, 2)}, 1);
  EXPECT_TRUE(TCommentStore::HasSurfaceWindows(*f));
  EXPECT_TRUE(TCommentStore::InDifferentSections(*f, 11, 14));
  EXPECT_FALSE(TCommentStore::InDifferentSections(*f, 14, 16));
  EXPECT_FALSE(TCommentStore::InDifferentSections(*f, 11, 99));
  f->surface = 0;
  EXPECT_FALSE(TCommentStore::InDifferentSections(*f, 11, 14));
  EXPECT_FALSE(TCommentStore::HasSurfaceWindows(*f));

  EXPECT_EQ(TCommentStore::CountTextCharacters(128,
                                               "A\x82\xA0"
                                               "B"),
            3);
  EXPECT_EQ(TCommentStore::CountTextCharacters(0,
                                               "A\x82\xA0"
                                               "B"),
            4);
  EXPECT_EQ(TCommentStore::CountTextCharacters(128, "A\x82"), 2);  // a lone lead byte at the end

  TComPlacement pl{sub, 1000, 0, 90, 2};
  int32_t x = 10, y = 0;
  s.MacroPointToRoot(pl, x, y);
  EXPECT_EQ(x, 1000);
  EXPECT_EQ(y, 20);
  pl.file = s.CommentRoot();
  s.MacroPointToRoot(pl, x, y);
  EXPECT_EQ(x, 1000);
}

TEST(CommentStore, SurfaceWindowsConnectAndSplitAsOneUndoStepEach) {
  TCommentStore s;
  ComFLinDataTyp* outer = Polyline(s, {P(0, 0), P(10000, 0), P(10000, 10000), P(0, 0)}, 1);
  ComFLinDataTyp* hole1 = Polyline(s, {P(1000, 1000, -1), P(2000, 1500, -2), P(1000, 2000)}, 2);
  ComFLinDataTyp* hole2 = Polyline(s, {P(50, 50), P(60, 50), P(50, 50)}, 1);
  ComFLinDataTyp* plain = Polyline(s, {P(0, 0), P(1, 1)});
  for (TComEntityHeader* e : {static_cast<TComEntityHeader*>(outer), static_cast<TComEntityHeader*>(plain),
                              static_cast<TComEntityHeader*>(hole1), static_cast<TComEntityHeader*>(hole2)})
    s.AddToSelection(false, ckPolyline, e);
  const int32_t before = s.UndoRingCount();
  int32_t count = 0;
  ComFLinDataTyp* surface = nullptr;
  s.ConnectSurfaceWindows(count, surface);
  EXPECT_EQ(count, 2);
  ASSERT_NE(surface, outer);
  EXPECT_EQ(PointsOf(surface), (std::vector<TPt>{{0, 0, 0},
                                                 {10000, 0, 0},
                                                 {10000, 10000, 0},
                                                 {0, 0, 0},
                                                 {1000, 1000, -11},
                                                 {2000, 1500, -2},
                                                 {1000, 2000, 0},
                                                 {50, 50, -10},
                                                 {60, 50, 0},
                                                 {50, 50, 0}}));
  EXPECT_EQ(outer->deleted + hole1->deleted + hole2->deleted, 3);
  EXPECT_EQ(s.CheckInvariants(), "");

  // One Undo takes the whole command back.
  EXPECT_EQ(s.UndoGroup(), s.UndoRingCount() - before);
  EXPECT_EQ(outer->deleted + hole1->deleted + hole2->deleted, 0);
  EXPECT_EQ(surface->deleted, 1);
  s.RedoGroup();
  EXPECT_EQ(surface->deleted, 0);

  // Split: one polyline per section, codes raised by 10; one Undo.
  const int32_t beforeSplit = s.UndoRingCount();
  s.SplitSurfaceWindows(surface);
  std::vector<ComFLinDataTyp*> parts = Live<ComFLinDataTyp>(s, ckPolyline);
  ASSERT_EQ(parts.size(), 4u);  // the plain one and three sections
  EXPECT_EQ(PointsOf(parts[2]), (std::vector<TPt>{{1000, 1000, -1}, {2000, 1500, -2}, {1000, 2000, 0}}));
  EXPECT_EQ(PointsOf(parts[3]), (std::vector<TPt>{{50, 50, 0}, {60, 50, 0}, {50, 50, 0}}));
  // The arc's bulge: centre (1375, 1500), radius 625, passing 270, 0 and 90.
  EXPECT_EQ(parts[2]->ymin, 875);
  EXPECT_EQ(parts[2]->ymax, 2125);
  EXPECT_EQ(parts[2]->xmax, 2000);
  EXPECT_EQ(s.UndoGroup(), s.UndoRingCount() - beforeSplit);
  EXPECT_EQ(surface->deleted, 0);
  EXPECT_EQ(Live(s, ckPolyline).size(), 2u);
  EXPECT_EQ(s.CheckInvariants(), "");

  // Nothing selected that is a surface: count -1.
  s.ClearSelection();
  s.AddToSelection(false, ckPolyline, plain);
  s.ConnectSurfaceWindows(count, surface);
  EXPECT_EQ(count, -1);
}

TEST(CommentStore, ClearAndInitLeaveAnEmptyRoot) {
  TCommentStore s;
  ComFileDataTyp* sub = s.NewCommentFileRecord();
  ComRecDataTyp* r;
  s.AddRectangleComment(sub, true, r, Rect(0, 0, 1, 1));
  s.SetCommentModified(true);
  s.ClearComments();
  EXPECT_EQ(s.CommentRoot(), nullptr);
  EXPECT_FALSE(s.CommentsModified());
  EXPECT_EQ(s.UndoRingCount(), 0);
  s.InitCommentStore();
  ASSERT_NE(s.CommentRoot(), nullptr);
  EXPECT_EQ(s.CommentRoot(), s.ChainTail());
  EXPECT_TRUE(s.CommentRoot()->name.empty());
  EXPECT_EQ(s.CheckInvariants(), "");
}

}  // namespace
