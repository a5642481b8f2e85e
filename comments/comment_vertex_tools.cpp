// The vertex shape tool (corner radius codes, re-fitted arcs, explicit
// fillets next to arcs, chamfers) and the route change of the Edit line
// section tool. Each builds a replacement polyline; the old one is marked
// deleted and kept in the undo ring with it.
#include <cmath>

#include "comments/comment_line_tools.h"
#include "comments/comment_store.h"
#include "hpgl/arcs.h"
#include "model/geometry.h"
#include "model/numeric.h"

namespace kv {

namespace {

bool IsArcStartCode(int32_t code) { return code == kArcStartCode || code == kSectionArcStartCode; }

std::vector<ComPntDataTyp> PointsOf(const ComFLinDataTyp& p) {
  std::vector<ComPntDataTyp> v;
  for (const ComPntDataTyp* q = p.firstPoint; q; q = q->next) v.push_back(MakeComPoint(q->x, q->y, q->code));
  return v;
}

int IndexOf(const ComFLinDataTyp& p, const ComPntDataTyp* point) {
  int i = 0;
  for (const ComPntDataTyp* q = p.firstPoint; q; q = q->next, ++i)
    if (q == point) return i;
  return -1;
}

// The replacement: a new polyline (undo "new") that holds the old one,
// marked deleted, as its old entity.
ComFLinDataTyp* Replace(TCommentStore& store, ComFLinDataTyp* old, const std::vector<ComPntDataTyp>& pts) {
  ComFLinDataTyp* made = BuildPolyline(store, true, *old, pts);
  if (!made) return nullptr;
  old->deleted = 1;
  store.SetNewestUndoOld(old);
  return made;
}

TComIntPoint IP(const ComPntDataTyp& p) { return {p.x, p.y}; }

}  // namespace

// ---- corner radius and re-fitted arcs ---------------------------------------------------

void TCommentLineTools::RoundPolylineVertices(int mode, int32_t radius, ComFLinDataTyp*& polyline,
                                              const ComPntDataTyp* vertex) {
  if (!polyline || !polyline->firstPoint) return;
  std::vector<ComPntDataTyp> pts = PointsOf(*polyline);
  const int n = int(pts.size());
  const int target = mode == 0 ? IndexOf(*polyline, vertex) : -1;
  if (mode == 0 && target < 0) return;
  std::vector<bool> refitted(std::size_t(n), false);
  auto refit = [&](int s) {
    // s: the arc's start; s + 1 its through-point, s + 2 its end.
    if (s < 0 || s + 2 >= n || refitted[std::size_t(s)]) return true;
    if ((s > 0 && pts[std::size_t(s - 1)].code < 0) || pts[std::size_t(s + 2)].code < 0) return false;
    const ComPntDataTyp &a = pts[std::size_t(s)], &t = pts[std::size_t(s + 1)], &e = pts[std::size_t(s + 2)];
    const TArcFromPoints arc = ArcFromThreePoints(a.x, a.y, t.x, t.y, e.x, e.y);
    if (arc.kind != akArc && arc.kind != akCircle) return false;
    const double old = Distance(arc.cx, arc.cy, a.x, a.y);
    if (old <= 0) return false;
    const double k = double(radius) / old;
    ComPntDataTyp moved[3];
    for (int i = 0; i < 3; ++i) {
      const ComPntDataTyp& p = pts[std::size_t(s + i)];
      moved[i] = p;
      if (!RoundToInt32(arc.cx + (p.x - arc.cx) * k, moved[i].x) ||
          !RoundToInt32(arc.cy + (p.y - arc.cy) * k, moved[i].y))
        return false;
    }
    for (int i = 0; i < 3; ++i) pts[std::size_t(s + i)] = moved[i];
    refitted[std::size_t(s)] = true;
    return true;
  };
  if (radius > 0) {
    for (int i = 1; i + 1 < n; ++i) {
      if (mode == 0 && i != target) continue;
      const int32_t code = pts[std::size_t(i)].code;
      int arcStart = -1;
      if (IsArcStartCode(code) && pts[std::size_t(i + 1)].code == kArcThroughCode)
        arcStart = i;
      else if (code == kArcThroughCode && i == 1 && IsArcStartCode(pts[0].code))
        arcStart = 0;
      else if (code == 0 && pts[std::size_t(i - 1)].code == kArcThroughCode && i >= 2)
        arcStart = i - 2;
      if (arcStart >= 0 && (refitted[std::size_t(arcStart)] || refit(arcStart))) continue;
      if (code >= 0 && pts[std::size_t(i - 1)].code != kSectionArcStartCode)
        pts[std::size_t(i)].code = radius;
    }
  }
  if (ComFLinDataTyp* made = Replace(store_, polyline, pts)) polyline = made;
}

// ---- chamfer -----------------------------------------------------------------------------------

void TCommentLineTools::ChamferPolylineVertex(int32_t pickX, int32_t pickY, int32_t length1,
                                              const ComPntDataTyp* vertex, ComFLinDataTyp*& polyline,
                                              int32_t length2) {
  if (!polyline || !vertex || !vertex->prev || !vertex->next) return;
  if (vertex->code == kArcStartCode || vertex->code == kArcThroughCode ||
      vertex->code == kSectionArcStartCode)
    return;
  if (vertex->prev->code == kArcThroughCode) return;
  const ComPntDataTyp &a = *vertex->prev, &v = *vertex, &b = *vertex->next;
  const double d1 = PerpendicularFoot(a.x, a.y, v.x, v.y, pickX, pickY).distance;
  const double d2 = PerpendicularFoot(v.x, v.y, b.x, b.y, pickX, pickY).distance;
  if (d2 < d1) std::swap(length1, length2);
  const int32_t seg1 = IntDistance(a.x, a.y, v.x, v.y), seg2 = IntDistance(v.x, v.y, b.x, b.y);
  if (length1 > seg1 - 10 || length2 > seg2 - 10 || length1 < 0 || length2 < 0) return;
  const double s1 = Distance(a.x, a.y, v.x, v.y), s2 = Distance(v.x, v.y, b.x, b.y);
  ComPntDataTyp c1 = MakeComPoint(0, 0, 0), c2 = MakeComPoint(0, 0, 0);
  c1.x = v.x - RoundSaturate(length1 / s1 * (v.x - a.x));
  c1.y = v.y - RoundSaturate(length1 / s1 * (v.y - a.y));
  c2.x = v.x - RoundSaturate(length2 / s2 * (v.x - b.x));
  c2.y = v.y - RoundSaturate(length2 / s2 * (v.y - b.y));
  std::vector<ComPntDataTyp> pts;
  for (const ComPntDataTyp* q = polyline->firstPoint; q; q = q->next) {
    if (q == vertex) {
      pts.push_back(c1);
      pts.push_back(c2);
    } else {
      pts.push_back(MakeComPoint(q->x, q->y, q->code));
    }
  }
  if (ComFLinDataTyp* made = Replace(store_, polyline, pts)) polyline = made;
}

// ---- explicit fillets next to arcs ---------------------------------------------------------------

namespace {

struct TVertexElement {
  bool arc = false;
  const ComPntDataTyp *s = nullptr, *t = nullptr, *e = nullptr;  // straight: s, e
  double cx = 0, cy = 0, r = 0;
  uint8_t direction = 1;
  double startAngle = 0, sweep = 0;
};

bool MakeElement(const ComPntDataTyp* s, const ComPntDataTyp* t, const ComPntDataTyp* e, TVertexElement& el) {
  el.s = s, el.t = t, el.e = e;
  if (!t) return true;
  const TArcFromPoints a = ArcFromThreePoints(s->x, s->y, t->x, t->y, e->x, e->y);
  if (a.kind == akPoint) return false;
  if (a.kind == akStraight) {
    el.t = nullptr;
    return true;
  }
  el.arc = true;
  el.cx = a.cx, el.cy = a.cy, el.r = Distance(a.cx, a.cy, s->x, s->y);
  el.direction = (a.kind == akCircle || a.sweep > 0) ? 1 : 0;
  el.startAngle = a.startAngle, el.sweep = a.sweep;
  return true;
}

}  // namespace

void TCommentLineTools::ChangeFilletRadius(int32_t pickX, int32_t pickY, ComFLinDataTyp* polyline,
                                           ComFLinDataTyp*& newPolyline, int32_t radius,
                                           const ComPntDataTyp* vertex) {
  newPolyline = nullptr;
  if (!polyline || !vertex || !vertex->prev || !vertex->next || radius <= 0) return;
  TVertexElement before, after;
  const ComPntDataTyp* p = vertex->prev;
  bool ok = p->code == kArcThroughCode && p->prev ? MakeElement(p->prev, p, vertex, before)
                                                  : MakeElement(p, nullptr, vertex, before);
  const ComPntDataTyp* n = vertex->next;
  ok = ok && (IsArcStartCode(vertex->code) && n->code == kArcThroughCode && n->next
                  ? MakeElement(vertex, n, n->next, after)
                  : MakeElement(vertex, nullptr, n, after));
  if (!ok || (!before.arc && !after.arc)) return;

  double px = pickX, py = pickY;
  TFilletResult f;
  bool swapped = false;
  if (before.arc != after.arc) {
    const TVertexElement& L = before.arc ? after : before;
    const TVertexElement& C = before.arc ? before : after;
    const ComPntDataTyp* far = before.arc ? L.e : L.s;
    const ComPntDataTyp* near = before.arc ? L.s : L.e;
    const TComIntCrossings c =
        IntersectLineCircle(far->x, far->y, near->x, near->y, C.s->x, C.s->y, C.cx, C.cy);
    if (c.count == 0) return;
    const bool first =
        c.count == 1 || IntDistance(c.x[0], c.y[0], pickX, pickY) < IntDistance(c.x[1], c.y[1], pickX, pickY);
    f = first ? FilletCentreLineCircle(C.direction, radius, far->x, far->y, near->x, near->y, C.cx, C.cy, C.r)
              : FilletCentreLineCircle(uint8_t(1 - C.direction), -radius, far->x, far->y, near->x, near->y,
                                       C.cx, C.cy, C.r);
    swapped = before.arc;
  } else {
    const TComIntCrossings c = IntersectCirclesThroughPoints(before.cx, before.cy, before.s->x, before.s->y,
                                                             after.cx, after.cy, after.e->x, after.e->y);
    if (c.count == 0) return;
    if (c.count == 1 && before.direction != after.direction) return;
    const TPerpendicularFoot near = PerpendicularFoot(before.cx, before.cy, after.cx, after.cy, px, py);
    if (near.distance < 10 && InRangeWithMargin(before.cx, after.cx, px) &&
        InRangeWithMargin(before.cy, after.cy, py)) {
      const double a = after.startAngle + after.sweep * 0.01;
      px = RoundEven(after.cx + after.r * CosDeg(a));
      py = RoundEven(after.cy + after.r * SinDeg(a));
    }
    const bool useR = (c.count == 1 && before.direction == 0 && after.direction == 0) ||
                      (c.count == 2 && Distance(c.x[0], c.y[0], px, py) < Distance(c.x[1], c.y[1], px, py));
    f = FilletCentreTwoCircles(px, py, before.direction, after.direction, useR ? radius : -radius,
                               {before.cx, before.cy, before.r}, {after.cx, after.cy, after.r});
  }
  if (f.count == 0) return;
  TComIntPoint t1{f.t1x, f.t1y}, t2{f.t2x, f.t2y};
  if (swapped) std::swap(t1, t2);
  // The fillet runs the short way from t1 to t2.
  const double a1 = AngleOfVector(t1.y - f.cy, t1.x - f.cx);
  double sw = AngleOfVector(t2.y - f.cy, t2.x - f.cx) - a1;
  while (sw > 180) sw -= 360;
  while (sw <= -180) sw += 360;
  int32_t mx = 0, my = 0;
  ArcMidPointInt(t1.x, t1.y, f.cx, f.cy, t2.x, t2.y, sw > 0 ? 1 : 0, mx, my);

  std::vector<ComPntDataTyp> pts;
  for (const ComPntDataTyp* q = polyline->firstPoint; q != vertex; q = q->next)
    pts.push_back(MakeComPoint(q->x, q->y, q->code));
  if (before.arc && pts.size() >= 2) {
    const TComIntPoint t = RecomputeArcThroughPoint(aeEnd, IP(*before.s), IP(*before.t), IP(*vertex), t1);
    pts.back().x = t.x, pts.back().y = t.y;
  }
  pts.push_back(MakeComPoint(t1.x, t1.y, kArcStartCode));
  pts.push_back(MakeComPoint(mx, my, kArcThroughCode));
  pts.push_back(MakeComPoint(t2.x, t2.y, vertex->code));
  for (const ComPntDataTyp* q = vertex->next; q; q = q->next)
    pts.push_back(MakeComPoint(q->x, q->y, q->code));
  if (after.arc) {
    // The arc's through-point follows the fillet and its second tangent point.
    ComPntDataTyp& th = pts[std::size_t(IndexOf(*polyline, vertex) + 3)];
    const TComIntPoint t = RecomputeArcThroughPoint(aeStart, IP(*vertex), IP(*after.t), IP(*after.e), t2);
    th.x = t.x, th.y = t.y;
  }
  polyline->deleted = 1;
  store_.PushUndoDelete(ckPolyline, polyline);
  newPolyline = BuildPolyline(store_, true, *polyline, pts);
  store_.JoinLastUndoToGroup();
}

// ---- route change -----------------------------------------------------------------------------

void TCommentLineTools::ChangePolylineRoute(ComFLinDataTyp*& route, ComFLinDataTyp*& newPolyline) {
  newPolyline = nullptr;
  ComFLinDataTyp* target = RouteTarget;
  if (!target || !target->firstPoint) return;
  int i1 = RoutePick1 - 10, i2 = RoutePick2 - 10;
  std::vector<ComPntDataTyp> old = PointsOf(*target);
  const int n = int(old.size());
  if (!route) {
    if (i2 < i1) std::swap(i1, i2);
    if (i2 - i1 < 2 || i1 < 1 || i2 > n) return;
    std::vector<ComPntDataTyp> pts;
    for (int i = 1; i <= n; ++i)
      if (i <= i1 || i >= i2) pts.push_back(old[std::size_t(i - 1)]);
    // The kept vertices meet with a straight segment.
    ComPntDataTyp& a = pts[std::size_t(i1 - 1)];
    if (IsArcStartCode(a.code)) a.code = a.code == kSectionArcStartCode ? kSectionStartCode : 0;
    ComPntDataTyp& b = pts[std::size_t(i1)];
    if (b.code == kArcThroughCode) b.code = 0;
    pts.front().code = pts.front().code == kSectionStartCode ? 0 : pts.front().code;
    pts.back().code = 0;
    newPolyline = Replace(store_, target, pts);
    return;
  }
  if (i1 < 1 || i2 < 1 || i1 > n || i2 > n || i1 == i2) return;
  std::vector<ComPntDataTyp> r = PointsOf(*route);
  if (i2 < i1) {
    std::swap(i1, i2);
    std::vector<ComPntDataTyp> rev;
    for (int i = int(r.size()) - 1; i >= 0; --i) {
      ComPntDataTyp q = r[std::size_t(i)];
      if (q.code != kArcThroughCode)
        q.code = (i >= 1 && r[std::size_t(i - 1)].code == kArcThroughCode) ? kArcStartCode : 0;
      rev.push_back(q);
    }
    ComFLinDataTyp* reversed = BuildPolyline(store_, false, *route, rev);
    store_.DisposePolyline(nullptr, route);
    route = reversed;
    r = rev;
  }
  std::vector<ComPntDataTyp> pts;
  for (int i = 1; i <= i1; ++i) pts.push_back(old[std::size_t(i - 1)]);
  ComPntDataTyp& v1 = pts.back();
  const bool section = IsSectionStart(v1.code);
  v1.code = section ? kSectionStartCode : 0;
  if (!r.empty() && IsArcStartCode(r.front().code)) v1.code = section ? kSectionArcStartCode : kArcStartCode;
  for (std::size_t i = 1; i + 1 < r.size(); ++i) pts.push_back(r[i]);
  for (int i = i2; i <= n; ++i) {
    ComPntDataTyp q = old[std::size_t(i - 1)];
    if (i == i2 && q.code == kArcThroughCode) q.code = 0;
    pts.push_back(q);
  }
  newPolyline = Replace(store_, target, pts);
}

}  // namespace kv
