#include "comments/comment_drawing_search.h"

#include <cmath>
#include <cstdlib>

#include "comments/comment_store.h"
#include "hpgl/arcs.h"
#include "model/numeric.h"

namespace kv {

namespace {

struct TPt {
  double x = 0, y = 0;
};

TPt Mapped(const TComSearchState& st, const ComFileDataTyp* root, int32_t x, int32_t y) {
  TCommentStore::MacroPointToRoot(st.placement, x, y, root);
  return {double(x), double(y)};
}

// The comment's line width (scaled with its macro) and colour index.
void TakeProperties(const TComSearchState& st, TComSnap& r) {
  int32_t width = 0;
  uint8_t color = 0;
  switch (st.kind) {
    case ckRectangle:
    case ckEllipse: {
      const auto* e = static_cast<const ComRecDataTyp*>(st.entity);
      width = e->lineWidth, color = e->lineColor;
      break;
    }
    case ckPolyline: {
      const auto* e = static_cast<const ComFLinDataTyp*>(st.entity);
      width = e->lineWidth, color = e->lineColor;
      break;
    }
    case ckLine: {
      const auto* e = static_cast<const ComLinDataTyp*>(st.entity);
      width = e->lineWidth, color = e->lineColor;
      break;
    }
    default: break;
  }
  r.lineWidth = RoundSaturate(width * double(st.placement.scale));
  r.colorIndex = color;
}

// The section's ends as the first and second result, nearer the pick first.
void OrderEnds(TComSnap& r, TPt start, TPt end, double px, double py) {
  r.sx = start.x, r.sy = start.y, r.ex = end.x, r.ey = end.y;
  if (Distance(end.x, end.y, px, py) < Distance(start.x, start.y, px, py)) {
    r.x1 = end.x, r.y1 = end.y, r.x2 = start.x, r.y2 = start.y;
    r.found = 2;
  } else {
    r.x1 = start.x, r.y1 = start.y, r.x2 = end.x, r.y2 = end.y;
    r.found = 1;
  }
}

void SetSegment(TComSnap& r, TPt a, TPt b, double px, double py) {
  r.item = 2;
  OrderEnds(r, a, b, px, py);
}

// The arc from a through b to c; false when the three points make none.
bool SetArc(TComSnap& r, TPt a, TPt b, TPt c, double px, double py) {
  const TArcFromPoints arc = ArcFromThreePoints(a.x, a.y, b.x, b.y, c.x, c.y);
  if (arc.kind != akArc && arc.kind != akCircle) return false;
  r.item = 0;
  r.cx = arc.cx, r.cy = arc.cy;
  r.radius = Distance(arc.cx, arc.cy, a.x, a.y);
  r.startAngle = AngleOfVector(a.y - arc.cy, a.x - arc.cx);
  r.endAngle = AngleOfVector(c.y - arc.cy, c.x - arc.cx);
  r.direction = arc.sweep > 0 ? 1 : 0;
  OrderEnds(r, a, c, px, py);
  return true;
}

// The polyline section of a hit: from the segment's start to the point of
// a code 3 hit, from the vertex to the next point of a vertex hit; a
// through-point in the middle (or hit itself) makes it the arc's three
// points. False when the hit has no such section, or when it is the chord
// from a through-point to its arc's end, which is not drawn.
bool PolylineSection(const TComSearchState& st, std::array<const ComPntDataTyp*, 3>& pts, int& n) {
  const ComPntDataTyp* q = st.cursor.point;
  if (!q) return false;
  n = 0;
  if (st.code == kPickOnSegment && st.element.arc) {
    if (!q->prev || !q->next) return false;
    pts = {q->prev, q, q->next};
    n = 3;
    return true;
  }
  const ComPntDataTyp* a = q;
  if (st.code == kPickOnSegment) {
    a = q->prev;
    if (!a || a->code == kArcThroughCode) return false;
  } else if (q->code == kArcThroughCode && q->prev && q->next) {
    pts = {q->prev, q, q->next};
    n = 3;
    return true;
  }
  const ComPntDataTyp* b = a->next;
  if (!b || IsSectionStart(b->code)) return false;
  if (b->code == kArcThroughCode && b->next) {
    pts = {a, b, b->next};
    n = 3;
  } else {
    pts = {a, b, nullptr};
    n = 2;
  }
  return true;
}

bool PolylineSectionElement(const TComSearchState& st, const ComFileDataTyp* root, TComSnap& r, double px,
                            double py, bool arcOnly) {
  std::array<const ComPntDataTyp*, 3> pts{};
  int n = 0;
  if (!PolylineSection(st, pts, n)) return false;
  TPt p[3];
  for (int i = 0; i < n; ++i) p[i] = Mapped(st, root, pts[std::size_t(i)]->x, pts[std::size_t(i)]->y);
  if (n == 3 && SetArc(r, p[0], p[1], p[2], px, py)) return true;
  if (arcOnly) return false;
  SetSegment(r, p[0], p[n - 1], px, py);
  return true;
}

// The rounded corner at vertex v: the arc of the corner radius tangent to
// both sections at v.
bool SetRoundedCorner(const TComSearchState& st, const ComFileDataTyp* root, const ComPntDataTyp* v,
                      TComSnap& r) {
  if (!v->prev || !v->next || v->code <= 0) return false;
  const TPt p = Mapped(st, root, v->prev->x, v->prev->y), c = Mapped(st, root, v->x, v->y),
            n = Mapped(st, root, v->next->x, v->next->y);
  const double lu = Distance(c.x, c.y, p.x, p.y), lw = Distance(c.x, c.y, n.x, n.y);
  if (lu < 1 || lw < 1) return false;
  const double ux = (p.x - c.x) / lu, uy = (p.y - c.y) / lu, wx = (n.x - c.x) / lw, wy = (n.y - c.y) / lw;
  const double cosPhi = std::clamp(ux * wx + uy * wy, -1.0, 1.0);
  const double half = std::acos(cosPhi) / 2;
  if (std::sin(half) < 0.00001 || std::cos(half) < 0.00001) return false;  // no corner
  const double radius = v->code * double(st.placement.scale);
  const double bx = ux + wx, by = uy + wy, bl = std::hypot(bx, by);
  const double d = radius / std::sin(half), t = radius / std::tan(half);
  r.item = 0;
  r.cx = c.x + bx / bl * d, r.cy = c.y + by / bl * d;
  r.radius = radius;
  const double t1x = c.x + ux * t, t1y = c.y + uy * t, t2x = c.x + wx * t, t2y = c.y + wy * t;
  r.startAngle = AngleOfVector(t1y - r.cy, t1x - r.cx);
  r.endAngle = AngleOfVector(t2y - r.cy, t2x - r.cx);
  // A left turn from the incoming to the outgoing section runs
  // counter-clockwise.
  r.direction = (c.x - p.x) * (n.y - c.y) - (c.y - p.y) * (n.x - c.x) > 0 ? 1 : 0;
  return true;
}

// The arc search: a polyline arc, else a rounded corner at an end of the
// picked section (the one nearer the pick when both are rounded).
bool TakeArc(const TComSearchState& st, const ComFileDataTyp* root, TComSnap& r, double px, double py) {
  if (st.kind != ckPolyline) return false;
  if ((st.code == kPickOnSegment || st.code > 10) && PolylineSectionElement(st, root, r, px, py, true))
    return true;
  std::array<const ComPntDataTyp*, 3> pts{};
  int n = 0;
  if (!PolylineSection(st, pts, n)) return false;
  const ComPntDataTyp* a = pts[0];
  const ComPntDataTyp* b = pts[std::size_t(n - 1)];
  const TPt pa = Mapped(st, root, a->x, a->y), pb = Mapped(st, root, b->x, b->y);
  const ComPntDataTyp* first = a;
  const ComPntDataTyp* second = b;
  if (Distance(pb.x, pb.y, px, py) < Distance(pa.x, pa.y, px, py)) std::swap(first, second);
  if (!SetRoundedCorner(st, root, first, r) && !SetRoundedCorner(st, root, second, r)) return false;
  const TComSnap arc = r;
  OrderEnds(r, pa, pb, px, py);
  r.item = arc.item;
  return true;
}

bool TakeLine(const TComSearchState& st, const ComFileDataTyp* root, TComSnap& r, double px, double py) {
  switch (st.kind) {
    case ckPolyline:
      if (st.code != kPickOnSegment && st.code <= 10) return false;
      return PolylineSectionElement(st, root, r, px, py, false);
    case ckLine: {
      if (st.code > 3) return false;
      const auto* l = static_cast<const ComLinDataTyp*>(st.entity);
      SetSegment(r, Mapped(st, root, l->x1, l->y1), Mapped(st, root, l->x2, l->y2), px, py);
      return true;
    }
    case ckRectangle:
    case ckEllipse:
    case ckBitmap: {
      if (st.code < 1 || st.code > 8) return false;
      const TComBox b = BoxInRoot(*st.entity, st.placement, root);
      const TPt p00{double(b.x0), double(b.y0)}, p10{double(b.x1), double(b.y0)};
      const TPt p11{double(b.x1), double(b.y1)}, p01{double(b.x0), double(b.y1)};
      // Corners give the side that starts there, in order; edges the
      // side with its nearer end first.
      const TPt sides[4][2] = {{p00, p10}, {p10, p11}, {p11, p01}, {p01, p00}};
      r.item = 2;
      if (st.code <= 4) {
        const TPt* s = sides[st.code - 1];
        r.sx = s[0].x, r.sy = s[0].y, r.ex = s[1].x, r.ey = s[1].y;
        r.x1 = s[0].x, r.y1 = s[0].y, r.x2 = s[1].x, r.y2 = s[1].y;
        r.found = 1;
      } else {
        const TPt a = st.code == 5 ? p00 : st.code == 6 ? p10 : st.code == 7 ? p01 : p00;
        const TPt c = st.code == 5 ? p10 : st.code == 6 ? p11 : st.code == 7 ? p11 : p01;
        OrderEnds(r, a, c, px, py);
      }
      return true;
    }
    default: return false;
  }
}

bool TakePoint(const TComSearchState& st, TComSnap& r, double px, double py, int64_t e) {
  bool take = false;
  switch (st.kind) {
    case ckLine: take = st.code == 1 || st.code == 2 || st.code == kPickIntersection; break;
    case ckPolyline: take = st.code > 9; break;
    case ckRectangle:
    case ckEllipse:
    case ckBitmap: take = st.code < 5; break;
    default: take = std::fabs(st.x - px) <= double(e) && std::fabs(st.y - py) <= double(e); break;
  }
  if (!take) return false;
  r.found = 1;
  r.item = 1;
  r.x1 = st.x, r.y1 = st.y;
  return true;
}

}  // namespace

bool TComDrawingSearch::Next(const TCommentStore& store, const TComSnapQuery& q, TComSnap& r) {
  const ComFileDataTyp* root = store.CommentRoot();
  TComPickRequest pick;
  pick.placement.file = root;
  pick.resume = q.resume;
  pick.pickX = q.pickX, pick.pickY = q.pickY;
  pick.pickTolerance = q.pickTolerance;
  const int64_t e = int64_t(q.pickTolerance) * 25;
  const double px = RoundSaturate(q.pickX), py = RoundSaturate(q.pickY);
  while (root && FindCommentPoint(store, pick, State) != 0) {
    pick.resume = true;
    r = TComSnap{};
    bool taken;
    if (q.arcOnly)
      taken = TakeArc(State, root, r, px, py);
    else if (q.mode == 1)
      taken = TakePoint(State, r, px, py, e);
    else
      taken = TakeLine(State, root, r, px, py);
    if (taken) {
      TakeProperties(State, r);
      if (State.kind == ckBitmap) r.lineWidth = 0;
      if (State.placement.file == root) {
        r.entity = State.entity;
        r.kind = State.kind;
      }
      return true;
    }
    if (State.placement.file != root) break;
  }
  r = TComSnap{};
  return false;
}

}  // namespace kv
