// Trim and Connect of comment lines and polylines, the fillet
// constructions they share with the vertex shape tool, and the pick search
// both tools resume.
#include "comments/comment_line_tools.h"

#include <cmath>

#include "comments/comment_search.h"
#include "comments/comment_store.h"
#include "hpgl/arcs.h"
#include "model/geometry.h"
#include "model/numeric.h"

namespace kv {

namespace {

// Marks are drawn in plotter units while comments are held in micrometres: 1000 micrometres give
// 40 units.
constexpr double kPlotterPerMicrometre = 0.04;

bool Round(double v, int32_t& out) { return RoundToInt32(v, out); }

// Both tools and the search for cutting elements share this test, so a line that is hidden,
// deleted, arrowed or cloud-shaped can neither be picked nor cut another one.
bool EligibleLine(const TCommentStore& s, const ComLinDataTyp& l) {
  return !l.deleted && s.IsLayerShown(l.layer) && !l.startArrow && !l.endArrow && !l.cloud;
}
bool EligiblePolyline(const TCommentStore& s, const ComFLinDataTyp& p) {
  return !p.deleted && s.IsLayerShown(p.layer) && !p.startArrow && !p.endArrow && !p.cloud && !p.bspline &&
         !p.surface;
}

// The arc of a polyline's through-point (start, through, end).
struct TPolyArc {
  TArcFromPoints arc;
  uint8_t direction = 1;
};
// Reads both neighbours without a check, so the caller has to test the point with IsArcThrough
// first. Direction 1 stands for a positive sweep, and a full circle gets 1 whatever its sweep.
TPolyArc ArcAt(const ComPntDataTyp& through) {
  TPolyArc r;
  const ComPntDataTyp& s = *through.prev;
  const ComPntDataTyp& e = *through.next;
  r.arc = ArcFromThreePoints(s.x, s.y, through.x, through.y, e.x, e.y);
  r.direction = (r.arc.kind == akCircle || r.arc.sweep > 0) ? 1 : 0;
  return r;
}

// An arc takes three points in a row: its start, this through-point and its end. A through-point
// at either end of the list is not accepted, which is what lets ArcAt use prev and next.
bool IsArcThrough(const ComPntDataTyp* p) { return p && p->code == kArcThroughCode && p->prev && p->next; }
bool IsArcStartCode(int32_t code) { return code == kArcStartCode || code == kSectionArcStartCode; }

TComArc MakeArc(const ComPntDataTyp& s, const TPolyArc& a, const ComPntDataTyp& e) {
  TComArc c;
  c.sx = s.x, c.sy = s.y, c.cx = a.arc.cx, c.cy = a.arc.cy, c.ex = e.x, c.ey = e.y;
  c.direction = a.direction;
  return c;
}

}  // namespace

// ---- pick search -----------------------------------------------------------------

std::vector<TLineHit> CollectLineHits(const TCommentStore& store, double x, double y, double tolerance) {
  // The hits keep the order in which the search yields them. Trim and Connect both take the first
  // one that suits them, so a change of order changes which element is picked.
  std::vector<TLineHit> hits;
  if (!store.CommentRoot()) return hits;
  // The hit search on the root (no descent into macros), resumed after
  // each hit; the tools take its code 3 hits on lines and polylines.
  TComPickRequest request;
  request.pickX = x;
  request.pickY = y;
  // Dividing by 25 is the step from micrometres to plotter units: a tolerance of 1000 becomes 40.
  request.pickTolerance = RoundSaturate(tolerance / 25);
  TComSearchState state;
  for (int32_t code = FindCommentPoint(store, request, state); code != kPickNothing && state.entity;
       code = FindCommentPoint(store, request, state)) {
    // Set after the first hit, so that the next call goes on from `state` and does not find the
    // same hit again.
    request.resume = true;
    if (code != kPickOnSegment) continue;
    // For a polyline the hit carries the point that ends the hit segment, or the through-point of
    // a hit arc. The tools step back to prev for the segment's start, hence a point without a
    // predecessor is left out.
    const uint8_t kind = ComKindOf(state.kind);
    if (kind == ckLine)
      hits.push_back({ckLine, state.entity, nullptr});
    else if (kind == ckPolyline && state.cursor.point && state.cursor.point->prev)
      hits.push_back({ckPolyline, state.entity, const_cast<ComPntDataTyp*>(state.cursor.point)});
  }
  return hits;
}

// ---- polylines from point lists ------------------------------------------------------

ComFLinDataTyp* BuildPolyline(TCommentStore& store, bool undo, const ComFLinDataTyp& tmpl,
                              const std::vector<ComPntDataTyp>& points) {
  // The template gives the properties only. Its links and points are cleared, so the new polyline
  // does not hang on the old one's point list. With no points nothing is added and the result is
  // null.
  ComFLinDataTyp t = tmpl;
  t.next = t.prev = nullptr;
  t.firstPoint = t.lastPoint = nullptr;
  t.deleted = 0;
  ComFLinDataTyp* p = nullptr;
  ComPntDataTyp* point = nullptr;
  for (const ComPntDataTyp& q : points) {
    ComPntDataTyp c;
    // Position and code alone are carried over; links in the source points are ignored, so callers
    // may pass loose points.
    c.x = q.x, c.y = q.y, c.code = q.code;
    store.AddPolylinePoint(nullptr, undo, point, t, p, c);
  }
  // The box has to follow the final points, because Trim rejects cutting polylines by their box
  // before it looks at any segment.
  if (p) TCommentStore::UpdatePolylineBox(*p);
  return p;
}

// ---- Trim -----------------------------------------------------------------------------

namespace {

// The picked element runs from p to q. A polyline arc whose three points lie on a straight line
// has polyArc set but arc clear: it is cut like a segment, yet its through-point must still be
// handled when the pieces are built.
struct TTrimElement {
  bool arc = false;      // trimmed as an arc (a true arc of the polyline)
  bool polyArc = false;  // the polyline's element is an arc (true or straight)
  int32_t px = 0, py = 0, qx = 0, qy = 0;
  const ComPntDataTyp* through = nullptr;
  TComArc geo;
  double radius = 0;
  TArcFromPoints fit;
};

// c1 lies on the side of the element's start and c2 on the side of its end. Both begin at the
// element's ends and move toward the pick, so a cut that has not moved means that nothing crosses
// on that side.
struct TTrimCuts {
  int32_t fx = 0, fy = 0;  // the projected pick
  int32_t c1x = 0, c1y = 0, c2x = 0, c2y = 0;
};

// A crossing replaces a cut if it lies between that cut and the pick, which leaves the nearest
// crossing on each side whatever order they come in. On a segment from 0 to 100 picked at 50,
// crossings at 20, 80 and 40 move c1 to 20 and then 40, and c2 to 80.
void UpdateSegmentTrimCuts(TTrimCuts& c, int32_t x, int32_t y) {
  if (IsIntBetween(x, c.fx, c.c1x) && IsIntBetween(y, c.fy, c.c1y)) {
    c.c1x = x, c.c1y = y;
  } else if (IsIntBetween(x, c.fx, c.c2x) && IsIntBetween(y, c.fy, c.c2y)) {
    c.c2x = x, c.c2y = y;
  }
}

// The same narrowing along the arc: in the arc's own direction the order is c1, pick, c2, so the
// first test covers the stretch before the pick and the second the stretch after it.
void UpdateArcTrimCuts(TTrimCuts& c, const TComArc& a, int32_t x, int32_t y) {
  if (IsWithinArcSweep(a.direction, c.c1x, c.c1y, a.cx, a.cy, c.fx, c.fy, x, y)) {
    c.c1x = x, c.c1y = y;
  } else if (IsWithinArcSweep(a.direction, c.fx, c.fy, a.cx, a.cy, c.c2x, c.c2y, x, y)) {
    c.c2x = x, c.c2y = y;
  }
}

// Boxes that merely touch count as overlapping. A horizontal or vertical line has a box without
// height or width and would otherwise be lost.
bool BoxesOverlap(int32_t ax0, int32_t ay0, int32_t ax1, int32_t ay1, const TComEntityHeader& e) {
  return e.xmax >= ax0 && e.ymax >= ay0 && ax1 >= e.xmin && ay1 >= e.ymin;
}

// Every crossing of the element with the cutting elements of the root.
template <class F>
void ForEachTrimCrossing(const TCommentStore& store, const TTrimElement& el, const TComEntityHeader* self,
                         const ComPntDataTyp* selfPoint, F&& take) {
  int32_t bx0, by0, bx1, by1;
  if (el.arc) {
    const double r = el.radius;
    // An arc is given the box of its whole circle. That may let in elements which miss the arc,
    // but the exact crossing test sorts them out.
    bx0 = RoundSaturate(el.geo.cx - r), by0 = RoundSaturate(el.geo.cy - r);
    bx1 = RoundSaturate(el.geo.cx + r), by1 = RoundSaturate(el.geo.cy + r);
  } else {
    bx0 = std::min(el.px, el.qx), by0 = std::min(el.py, el.qy);
    bx1 = std::max(el.px, el.qx), by1 = std::max(el.py, el.qy);
  }
  auto withSegment = [&](double x1, double y1, double x2, double y2) {
    if (el.arc) {
      const TComIntCrossings c = IntersectSegmentArc(x1, y1, x2, y2, el.geo);
      for (int32_t i = 0; i < c.count; ++i) take(c.x[i], c.y[i]);
    } else {
      const TComSegmentCrossing c = IntersectSegments(el.px, el.py, el.qx, el.qy, x1, y1, x2, y2);
      int32_t x, y;
      // A crossing whose coordinates cannot be rounded to 32 bits is passed over.
      if (c.found && Round(c.x, x) && Round(c.y, y)) take(x, y);
    }
  };
  auto withArc = [&](const TComArc& a) {
    const TComIntCrossings c =
        el.arc ? IntersectArcs(el.geo, a) : IntersectSegmentArc(el.px, el.py, el.qx, el.qy, a);
    for (int32_t i = 0; i < c.count; ++i) take(c.x[i], c.y[i]);
  };
  const ComFileDataTyp* root = store.CommentRoot();
  for (const TComEntityHeader* e = root->List(ckLine).head; e; e = e->next) {
    const auto& l = static_cast<const ComLinDataTyp&>(*e);
    // Cutting lines must have line kind 0; the picked element itself is not held to that.
    if (e == self || !EligibleLine(store, l) || l.lineKind != 0) continue;
    if (!BoxesOverlap(bx0, by0, bx1, by1, *e)) continue;
    withSegment(l.x1, l.y1, l.x2, l.y2);
  }
  for (const TComEntityHeader* e = root->List(ckPolyline).head; e; e = e->next) {
    const auto& p = static_cast<const ComFLinDataTyp&>(*e);
    // The picked polyline is not skipped here, since its other segments may cut the picked one;
    // the picked segment alone is left out further down. A neighbour that meets the element
    // exactly at its end leaves the cut at its starting place, so it does not count as a cut.
    if (!EligiblePolyline(store, p) || p.lineKind != 0) continue;
    if (!BoxesOverlap(bx0, by0, bx1, by1, *e)) continue;
    for (const ComPntDataTyp* q = p.firstPoint ? p.firstPoint->next : nullptr; q; q = q->next) {
      if (IsSectionStart(q->code)) continue;
      const ComPntDataTyp& a = *q->prev;
      if (IsArcThrough(q)) {
        const bool same = e == self && q == selfPoint;
        const TPolyArc arc = ArcAt(*q);
        if (!same) {
          if (arc.arc.kind == akArc || arc.arc.kind == akCircle)
            withArc(MakeArc(a, arc, *q->next));
          else if (arc.arc.kind == akStraight)
            withSegment(a.x, a.y, q->next->x, q->next->y);
        }
        // Steps onto the arc's end, so that the loop goes on with the segment that starts there
        // and does not take through-point to end as a straight segment.
        q = q->next;  // the arc's end is taken
        if (!q) break;
        continue;
      }
      if (e == self && q == selfPoint) continue;
      withSegment(a.x, a.y, q->x, q->y);
    }
  }
}

// The through-point of the part of an arc between two of its points.
ComPntDataTyp SubThrough(const ComPntDataTyp& through, TComIntPoint p, TComIntPoint q) {
  const TComIntPoint t = SubArcThroughPoint({through.prev->x, through.prev->y}, {through.x, through.y},
                                            {through.next->x, through.next->y}, p, q);
  return MakeComPoint(t.x, t.y, kArcThroughCode);
}

}  // namespace

// The store must still exist at this point, because the preview polyline is given back to it.
TCommentLineTools::~TCommentLineTools() { DisposePreview(); }

// Takes the first usable hit, projects the pick onto it and narrows the element to the nearest
// crossing on each side of the pick. The part between the two cuts goes, the parts outside stay.
// `count` is the number of cuts, 0 to 2; with 0 nothing is changed. Mode 0 just fills the mark,
// any other mode replaces the comment by one or two pieces.
void TCommentLineTools::TrimCommentLine(int mode, int32_t& count, double x, double y) {
  count = 0;
  TTrimElement el;
  TLineHit hit;
  bool found = false;
  for (const TLineHit& h : CollectLineHits(store_, x, y, PickTolerance)) {
    el = TTrimElement{};
    if (h.kind == ckLine) {
      const auto& l = static_cast<const ComLinDataTyp&>(*h.entity);
      if (!EligibleLine(store_, l)) continue;
      el.px = l.x1, el.py = l.y1, el.qx = l.x2, el.qy = l.y2;
    } else {
      const auto& p = static_cast<const ComFLinDataTyp&>(*h.entity);
      if (!EligiblePolyline(store_, p)) continue;
      const ComPntDataTyp& a = *h.point->prev;
      // This segment would run from a through-point to the arc's end. An arc is handled through a
      // hit on its through-point, so the next hit is tried.
      if (a.code == kArcThroughCode) continue;
      el = TTrimElement{};
      if (IsArcThrough(h.point)) {
        const TPolyArc arc = ArcAt(*h.point);
        if (arc.arc.kind == akPoint) continue;
        el.polyArc = true;
        el.through = h.point;
        el.fit = arc.arc;
        el.px = a.x, el.py = a.y, el.qx = h.point->next->x, el.qy = h.point->next->y;
        if (arc.arc.kind == akArc || arc.arc.kind == akCircle) {
          el.arc = true;
          el.geo = MakeArc(a, arc, *h.point->next);
          // Measured from the rounded centre to the arc's start. The projected pick, the box and
          // the mark all use this radius.
          el.radius = IntDistance(a.x, a.y, RoundSaturate(arc.arc.cx), RoundSaturate(arc.arc.cy));
        }
      } else {
        el.px = a.x, el.py = a.y, el.qx = h.point->x, el.qy = h.point->y;
      }
    }
    hit = h;
    found = true;
    break;
  }
  if (!found) return;

  TTrimCuts cuts;
  cuts.c1x = el.px, cuts.c1y = el.py, cuts.c2x = el.qx, cuts.c2y = el.qy;
  if (el.arc) {
    // The pick moves along its ray from the centre onto the circle. AngleOfVector takes the y part
    // first.
    const double a = AngleOfVector(y - el.geo.cy, x - el.geo.cx);
    if (!Round(el.geo.cx + el.radius * CosDeg(a), cuts.fx) ||
        !Round(el.geo.cy + el.radius * SinDeg(a), cuts.fy))
      return;
  } else {
    const TPerpendicularFoot f = PerpendicularFoot(el.px, el.py, el.qx, el.qy, x, y);
    if (!Round(f.x, cuts.fx) || !Round(f.y, cuts.fy)) return;
  }
  ForEachTrimCrossing(store_, el, hit.entity, hit.point, [&](int32_t cx, int32_t cy) {
    if (el.arc)
      UpdateArcTrimCuts(cuts, el.geo, cx, cy);
    else
      UpdateSegmentTrimCuts(cuts, cx, cy);
  });
  // Comparing with the element's ends tells whether a cut has moved.
  const bool cut1 = !(cuts.c1x == el.px && cuts.c1y == el.py);
  const bool cut2 = !(cuts.c2x == el.qx && cuts.c2y == el.qy);
  count = int32_t(cut1) + int32_t(cut2);
  if (count == 0) return;

  if (mode == 0) {
    const double k = kPlotterPerMicrometre;
    if (el.arc) {
      mark_ = TComMarkRecord{};
      mark_.kind = 0;
      mark_.cx = el.geo.cx * k, mark_.cy = el.geo.cy * k, mark_.radius = el.radius * k;
      // The mark shows the part that would go, and on a side without a cut it reaches to the
      // element's end. On a line from 0 to 100 with cuts at 40 and 80 it runs from 1.6 to 3.2
      // plotter units.
      mark_.startAngle = cut1 ? AngleOfVector(cuts.c1y - el.geo.cy, cuts.c1x - el.geo.cx) : el.fit.startAngle;
      mark_.endAngle = cut2 ? AngleOfVector(cuts.c2y - el.geo.cy, cuts.c2x - el.geo.cx) : el.fit.endAngle;
      mark_.direction = el.geo.direction;
    } else {
      mark_ = TComMarkRecord{};
      mark_.kind = 2;
      mark_.x1 = (cut1 ? cuts.c1x : el.px) * k, mark_.y1 = (cut1 ? cuts.c1y : el.py) * k;
      mark_.x2 = (cut2 ? cuts.c2x : el.qx) * k, mark_.y2 = (cut2 ? cuts.c2y : el.qy) * k;
    }
    return;
  }

  trimKind_ = hit.kind;
  trimOld_ = hit.entity;
  // Cleared first, so that a trim with one cut leaves the second entry null. A single remaining
  // piece is stored in entry 0, whichever side it comes from.
  trimNew_[0] = trimNew_[1] = nullptr;
  int made = 0;
  if (hit.kind == ckLine) {
    auto* old = static_cast<ComLinDataTyp*>(hit.entity);
    ComLinDataTyp t = *old;
    t.next = t.prev = nullptr;
    t.deleted = 0;
    // The first piece keeps the line's start and ends at c1, the second starts at c2 and keeps the
    // line's end. Without a cut on a side there is no piece there, and the line is shortened from
    // that side.
    if (cut1) {
      ComLinDataTyp a = t;
      a.x2 = cuts.c1x, a.y2 = cuts.c1y;
      ComLinDataTyp* n = nullptr;
      store_.AddLineComment(nullptr, true, n, a);
      trimNew_[made++] = n;
    }
    if (cut2) {
      ComLinDataTyp b = t;
      b.x1 = cuts.c2x, b.y1 = cuts.c2y;
      ComLinDataTyp* n = nullptr;
      store_.AddLineComment(nullptr, true, n, b);
      // Puts the second piece into the undo group of the first, so that one undo takes back the
      // whole trim.
      if (made) store_.JoinLastUndoToGroup();
      trimNew_[made++] = n;
    }
    old->deleted = 1;
    // Has to come after the pieces are added, as it works on the newest undo record.
    store_.SetNewestUndoOld(old);
    return;
  }

  auto* old = static_cast<ComFLinDataTyp*>(hit.entity);
  const ComPntDataTyp* segStart = hit.point->prev;
  if (cut1) {
    std::vector<ComPntDataTyp> part;
    // Copies everything before the hit point, earlier sections included, so the last point copied
    // is the start of the cut segment. The new end at c1 follows with code 0.
    for (const ComPntDataTyp* q = old->firstPoint; q != hit.point; q = q->next)
      part.push_back(MakeComPoint(q->x, q->y, q->code));
    if (el.polyArc) part.push_back(SubThrough(*el.through, {el.px, el.py}, {cuts.c1x, cuts.c1y}));
    part.push_back(MakeComPoint(cuts.c1x, cuts.c1y, 0));
    trimNew_[made++] = BuildPolyline(store_, true, *old, part);
  }
  if (cut2) {
    std::vector<ComPntDataTyp> part;
    // The cut point takes over the code of the segment's start, because an arc must still be
    // announced by its first point. Section codes are reduced to their plain forms, since this
    // point now begins the polyline instead of a further section.
    int32_t code = segStart->code;
    if (code == kSectionArcStartCode) code = kArcStartCode;
    if (code == kSectionStartCode) code = 0;
    part.push_back(MakeComPoint(cuts.c2x, cuts.c2y, code));
    const ComPntDataTyp* rest = hit.point;
    if (el.polyArc) {
      if (code == kArcStartCode)
        part.push_back(SubThrough(*el.through, {cuts.c2x, cuts.c2y}, {el.qx, el.qy}));
      // The old through-point belongs to the whole arc and has been dealt with above, so copying
      // goes on at the arc's end.
      rest = hit.point->next;
    }
    for (const ComPntDataTyp* q = rest; q; q = q->next) part.push_back(MakeComPoint(q->x, q->y, q->code));
    // No segment starts at the last point, so it carries no code.
    part.back().code = 0;
    trimNew_[made] = BuildPolyline(store_, true, *old, part);
    if (made) store_.JoinLastUndoToGroup();
    ++made;
  }
  old->deleted = 1;
  store_.SetNewestUndoOld(old);
}

// ---- fillets ----------------------------------------------------------------------------

TFilletResult FilletCentreLineCircle(uint8_t side, int32_t R, double ax, double ay, double bx, double by,
                                     double cx, double cy, double r) {
  // The fillet's centre lies on the line shifted sideways by R and on the circle widened by R.
  // Line (0,0) to (130,0), side 0, R 10 and a circle of radius 40 about (100,50): the shifted line
  // y = 10 meets radius 50 at x = 70 and 130. The one nearer to a is (70,10), which touches the
  // line at (70,0) and the circle at (76,18). A negative R shifts the other way and shrinks the
  // circle.
  TFilletResult res;
  const double n = AngleOfVector(by - ay, bx - ax) + (side == 0 ? 90.0 : -90.0);
  const double ox = R * CosDeg(n), oy = R * SinDeg(n);
  const double sax = ax + ox, say = ay + oy, sbx = bx + ox, sby = by + oy;
  const double rr = r + R;
  // A point on the widened circle: the centre moved by |r + R| along x.
  const TComIntCrossings ci = IntersectLineCircle(sax, say, sbx, sby, cx + std::fabs(rr), cy, cx, cy);
  if (ci.count == 0) return res;
  int32_t k = 0;
  if (ci.count == 2 && Distance(ax, ay, ci.x[1], ci.y[1]) < Distance(ax, ay, ci.x[0], ci.y[0])) k = 1;
  const double fx = ci.x[k], fy = ci.y[k];
  const TPerpendicularFoot foot = PerpendicularFoot(ax, ay, bx, by, fx, fy);
  if (!Round(foot.x, res.t1x) || !Round(foot.y, res.t1y)) return res;
  // Without this test the next line would divide by zero. The result may already hold t1 here, so
  // callers go by count.
  if (rr == 0) return res;
  if (!Round(fx + R * (cx - fx) / rr, res.t2x) || !Round(fy + R * (cy - fy) / rr, res.t2y)) return res;
  res.cx = ci.x[k], res.cy = ci.y[k];
  // The fillet turns from the line toward the circle.
  const double a1 = AngleOfVector(res.t1y - fy, res.t1x - fx);
  double a2 = AngleOfVector(res.t2y - fy, res.t2x - fx);
  // Brought into the range above -180 up to 180, so that the fillet takes the shorter way round;
  // its sign gives the direction.
  double sweep = a2 - a1;
  while (sweep > 180) sweep -= 360;
  while (sweep <= -180) sweep += 360;
  res.direction = sweep > 0 ? 1 : 0;
  res.count = 1;
  return res;
}

// A side other than 0 widens its circle by R and side 0 shrinks it, and a negative R swaps the
// two. The fillet's centre is where the changed circles meet: with side1 = 1, a radius of 30 and R
// 20 it lies 50 from the first centre.
TFilletResult FilletCentreTwoCircles(double pickX, double pickY, uint8_t side1, uint8_t side2, int32_t R,
                                     const TComCircle& c1, const TComCircle& c2) {
  TFilletResult res;
  const double r1 = side1 ? c1.r + R : c1.r - R;
  const double r2 = side2 ? c2.r + R : c2.r - R;
  const TComIntCrossings ci = IntersectCirclesThroughPoints(c1.cx, c1.cy, c1.cx + std::fabs(r1), c1.cy, c2.cx,
                                                            c2.cy, c2.cx + std::fabs(r2), c2.cy);
  if (ci.count == 0) return res;
  // A single meeting point is refused when the two given radii exceed the distance of the centres
  // by more than 10 micrometres.
  if (ci.count == 1 && c1.r + c2.r - Distance(c1.cx, c1.cy, c2.cx, c2.cy) > 10) return res;
  // Of two centres, the one on the same side as the pick is taken, seen from the line through both
  // circle centres. If the sides do not tell them apart, the first stays.
  int32_t k = 0;
  if (ci.count == 2 &&
      SideOfLine(c1.cx, c1.cy, c2.cx, c2.cy, ci.x[1], ci.y[1]) ==
          SideOfLine(c1.cx, c1.cy, c2.cx, c2.cy, pickX, pickY) &&
      SideOfLine(c1.cx, c1.cy, c2.cx, c2.cy, ci.x[0], ci.y[0]) !=
          SideOfLine(c1.cx, c1.cy, c2.cx, c2.cy, pickX, pickY))
    k = 1;
  const double fx = ci.x[k], fy = ci.y[k];
  const double aR = std::fabs(double(R));
  auto toward = [&](const TComCircle& c, int32_t& tx, int32_t& ty) {
    const double d = Distance(fx, fy, c.cx, c.cy);
    // With both centres in one place there is no direction in which to look for the touching
    // point.
    if (d == 0) return false;
    // Toward the centre for an outer touch, away for an inner one.
    const double s = Distance(fx, fy, c.cx, c.cy) > c.r ? aR / d : -aR / d;
    return Round(fx + s * (c.cx - fx), tx) && Round(fy + s * (c.cy - fy), ty);
  };
  if (!toward(c1, res.t1x, res.t1y) || !toward(c2, res.t2x, res.t2y)) return res;
  res.cx = ci.x[k], res.cy = ci.y[k];
  const double a1 = AngleOfVector(res.t1y - fy, res.t1x - fx);
  double sweep = AngleOfVector(res.t2y - fy, res.t2x - fx) - a1;
  while (sweep > 180) sweep -= 360;
  while (sweep <= -180) sweep += 360;
  res.direction = sweep > 0 ? 1 : 0;
  res.count = 1;
  return res;
}

// ---- Connect --------------------------------------------------------------------------

void TCommentLineTools::DisposePreview() {
  if (preview_) store_.DisposePolyline(nullptr, preview_);
  preview_ = nullptr;
}

// Stores the first suitable hit as pick 1 or 2 together with its free end, and sets `code` to 3.
// Otherwise `code` stays 0 and that pick keeps its earlier value. The mark is filled for pick 1
// alone.
void TCommentLineTools::FindConnectLineEnd(int pick, int32_t& code, double x, double y) {
  code = 0;
  if (pick != 1 && pick != 2) return;
  TConnectPick& p = picks_[pick - 1];
  // A new first pick starts over.
  if (pick == 1) picks_[1] = TConnectPick{};
  for (const TLineHit& h : CollectLineHits(store_, x, y, PickTolerance)) {
    TConnectPick c;
    int32_t px, py;
    if (!Round(x, px) || !Round(y, py)) return;
    c.x = px, c.y = py;
    c.kind = h.kind;
    c.entity = h.entity;
    if (h.kind == ckLine) {
      const auto& l = static_cast<const ComLinDataTyp&>(*h.entity);
      if (!EligibleLine(store_, l)) continue;
      // A line cannot be joined to itself. A polyline can, provided the second pick is its other
      // end, which closes it.
      if (pick == 2 && picks_[0].entity == h.entity) continue;
      // The nearer end counts; at equal distance it is end 2.
      c.lineEnd = Distance(px, py, l.x2, l.y2) > Distance(px, py, l.x1, l.y1) ? 1 : 2;
    } else {
      const auto& pl = static_cast<const ComFLinDataTyp&>(*h.entity);
      if (!EligiblePolyline(store_, pl)) continue;
      const ComPntDataTyp* segEnd = h.point;
      const ComPntDataTyp* segStart = segEnd->prev;
      if (segStart->code == kArcThroughCode) continue;
      const ComPntDataTyp* farEnd = IsArcThrough(segEnd) ? segEnd->next : segEnd;
      const bool first = !segStart->prev, last = !farEnd->next;
      // A segment in the middle of a polyline has no free end to connect.
      if (!first && !last) continue;
      if (first && last) {
        if (IsArcThrough(segEnd)) {
          const TPolyArc a = ArcAt(*segEnd);
          double w = AngleOfVector(py - a.arc.cy, px - a.arc.cx);
          // Brings the pick's angle into the turn that begins at the lower end of the sweep, so
          // that plain differences can be compared. Start 30, sweep -90: lo is -60, a pick at 350
          // becomes -10, which is 40 from the start and 50 from the end, so the start is chosen.
          const double lo = std::min(a.arc.startAngle, a.arc.startAngle + a.arc.sweep);
          while (w < lo) w += 360;
          while (w > lo + 360) w -= 360;
          const double ds = std::fabs(w - a.arc.startAngle),
                       de = std::fabs(w - (a.arc.startAngle + a.arc.sweep));
          c.end = ds < de ? segStart : farEnd;
        } else {
          c.end = Distance(px, py, farEnd->x, farEnd->y) > Distance(px, py, segStart->x, segStart->y)
                      ? segStart
                      : farEnd;
        }
      } else {
        c.end = first ? segStart : farEnd;
      }
      c.segment = segEnd;
      if (pick == 2 && picks_[0].entity == h.entity && picks_[0].end == c.end) continue;
    }
    p = c;
    code = 3;
    if (pick == 1) {
      const double k = kPlotterPerMicrometre;
      mark_ = TComMarkRecord{};
      if (c.kind == ckLine) {
        const auto& l = static_cast<const ComLinDataTyp&>(*h.entity);
        mark_.x1 = l.x1 * k, mark_.y1 = l.y1 * k, mark_.x2 = l.x2 * k, mark_.y2 = l.y2 * k;
      } else if (IsArcThrough(c.segment) && ArcAt(*c.segment).arc.kind != akStraight) {
        const TPolyArc a = ArcAt(*c.segment);
        mark_.kind = 0;
        mark_.cx = a.arc.cx * k, mark_.cy = a.arc.cy * k;
        mark_.radius = Distance(a.arc.cx, a.arc.cy, c.segment->prev->x, c.segment->prev->y) * k;
        mark_.startAngle = a.arc.startAngle, mark_.endAngle = a.arc.endAngle, mark_.direction = a.direction;
      } else {
        const ComPntDataTyp* s = c.segment->prev;
        const ComPntDataTyp* e = IsArcThrough(c.segment) ? c.segment->next : c.segment;
        mark_.x1 = s->x * k, mark_.y1 = s->y * k, mark_.x2 = e->x * k, mark_.y2 = e->y * k;
      }
    }
    return;
  }
}

namespace {

// A pick as a geometric element.
struct TConnectElement {
  bool arc = false;
  int32_t ex = 0, ey = 0;  // the picked end
  int32_t fx = 0, fy = 0;  // the far end (straight)
  double cx = 0, cy = 0, r = 0;
  uint8_t direction = 1;
  double startAngle = 0, sweep = 0;
  double length = 0;
};

// Turns a pick into plain geometry in which e is the picked end and f the far one, whichever way
// the comment was drawn. Arcs whose points lie on a straight line stay segments.
TConnectElement ConnectElementOfPick(const TCommentLineTools::TConnectPick& p) {
  TConnectElement e;
  if (p.kind == ckLine) {
    const auto& l = static_cast<const ComLinDataTyp&>(*p.entity);
    if (p.lineEnd == 1)
      e.ex = l.x1, e.ey = l.y1, e.fx = l.x2, e.fy = l.y2;
    else
      e.ex = l.x2, e.ey = l.y2, e.fx = l.x1, e.fy = l.y1;
  } else {
    const ComPntDataTyp* seg = p.segment;
    const ComPntDataTyp* s = seg->prev;
    const ComPntDataTyp* f = IsArcThrough(seg) ? seg->next : seg;
    const ComPntDataTyp* far = p.end == s ? f : s;
    e.ex = p.end->x, e.ey = p.end->y, e.fx = far->x, e.fy = far->y;
    if (IsArcThrough(seg)) {
      const TPolyArc a = ArcAt(*seg);
      if (a.arc.kind == akArc || a.arc.kind == akCircle) {
        e.arc = true;
        e.cx = a.arc.cx, e.cy = a.arc.cy;
        // Measured to the picked end, the one about to be moved, and rounded to whole micrometres.
        e.r = RoundEven(Distance(a.arc.cx, a.arc.cy, p.end->x, p.end->y));
        e.direction = a.direction;
        e.startAngle = a.arc.startAngle, e.sweep = a.arc.sweep;
      }
    }
  }
  e.length = Distance(e.ex, e.ey, e.fx, e.fy);
  // The arc's length replaces the chord: a sweep of -90 degrees at radius 1000 gives about 1571.
  // The choice between two solutions uses the length of straight elements.
  if (e.arc) e.length = std::fabs(e.sweep) * M_PI / 180 * e.r;
  return e;
}

struct TSolution {
  int32_t x = 0, y = 0;  // the connection point (the first tangent point with a fillet)
  bool fillet = false;
  // The second tangent point and the middle of the fillet arc; they are read only when `fillet` is
  // set.
  int32_t t2x = 0, t2y = 0, mx = 0, my = 0;
};

// The reversed walk's code of a point.
int32_t ReversedCode(const ComPntDataTyp& q) {
  if (q.prev && q.prev->code == kArcThroughCode) return kArcStartCode;
  if (IsArcStartCode(q.code) || IsSectionStart(q.code)) return 0;
  return q.code;
}

// The points of a picked polyline so that the picked end comes last.
std::vector<ComPntDataTyp> PointsEndingAt(const ComFLinDataTyp& p, const ComPntDataTyp* end) {
  std::vector<ComPntDataTyp> v;
  if (end == p.firstPoint && p.firstPoint != p.lastPoint) {
    for (const ComPntDataTyp* q = p.lastPoint; q; q = q->prev)
      v.push_back(MakeComPoint(q->x, q->y, ReversedCode(*q)));
  } else {
    for (const ComPntDataTyp* q = p.firstPoint; q; q = q->next)
      v.push_back(MakeComPoint(q->x, q->y, q->code));
  }
  return v;
}

}  // namespace

// Joins the two picked ends into one new polyline: finds up to two connection points, chooses one,
// and strings together the first element, the joint and the second element. Mode 0 returns a
// preview that the tools keep and dispose of, any other mode replaces the originals. Null means
// that a pick is missing or that the elements have no connection.
ComFLinDataTyp* TCommentLineTools::ConnectCommentLines(int mode) {
  DisposePreview();
  const TConnectPick& p1 = picks_[0];
  const TConnectPick& p2 = picks_[1];
  if (!p1.entity || !p2.entity) return nullptr;
  const TConnectElement e1 = ConnectElementOfPick(p1);
  const TConnectElement e2 = ConnectElementOfPick(p2);
  const int32_t R = ConnectRadius;

  TSolution sol[2];
  int n = 0;
  auto add = [&](const TSolution& s) {
    if (n < 2) sol[n++] = s;
  };
  if (!e1.arc && !e2.arc) {
    // Two straight elements get no fillet arc here. A radius goes into the corner point as its
    // code further down.
    const TLineIntersection c = IntersectLines(e1.ex, e1.ey, e1.fx, e1.fy, e2.ex, e2.ey, e2.fx, e2.fy);
    if (c.found) add({c.x, c.y});
  } else if (e1.arc != e2.arc) {
    const TConnectElement& L = e1.arc ? e2 : e1;
    const TConnectElement& C = e1.arc ? e1 : e2;
    if (R <= 0) {
      const TComIntCrossings c = IntersectLineCircle(L.ex, L.ey, L.fx, L.fy, C.ex, C.ey, C.cx, C.cy);
      for (int32_t i = 0; i < c.count; ++i) add({c.x[i], c.y[i]});
    } else {
      // Side and radius change sign together, so the shifted line stays on the same side for both
      // tries. Only the circle differs, r + R first and then r - R, which gives an outer and an
      // inner touch. If the first try fails, the second is not made.
      uint8_t side = C.direction;
      for (int32_t rr : {R, -R}) {
        const TFilletResult f = FilletCentreLineCircle(side, rr, L.fx, L.fy, L.ex, L.ey, C.cx, C.cy, C.r);
        if (f.count) {
          TSolution s;
          s.fillet = true;
          // The first tangent point belongs to the first element.
          s.x = e1.arc ? f.t2x : f.t1x, s.y = e1.arc ? f.t2y : f.t1y;
          s.t2x = e1.arc ? f.t1x : f.t2x, s.t2y = e1.arc ? f.t1y : f.t2y;
          // The fillet was worked out from line to circle. When the circle is the first element
          // the tangent points trade places, and the direction must turn with them.
          ArcMidPointInt(s.x, s.y, f.cx, f.cy, s.t2x, s.t2y, e1.arc ? uint8_t(1 - f.direction) : f.direction,
                         s.mx, s.my);
          add(s);
        } else if (rr == R) {
          break;
        }
        side = uint8_t(1 - side);
      }
    }
  } else {
    if (R <= 0) {
      const TComIntCrossings c =
          IntersectCirclesThroughPoints(e1.cx, e1.cy, e1.ex, e1.ey, e2.cx, e2.cy, e2.ex, e2.ey);
      for (int32_t i = 0; i < c.count; ++i) add({c.x[i], c.y[i]});
    } else {
      // Unlike the case of line and circle, a failed first radius does not stop the second from
      // being tried.
      for (int32_t rr : {R, -R}) {
        const TFilletResult f = FilletCentreTwoCircles(p1.x, p1.y, e1.direction, e2.direction, rr,
                                                       {e1.cx, e1.cy, e1.r}, {e2.cx, e2.cy, e2.r});
        if (!f.count) continue;
        TSolution s;
        s.fillet = true;
        s.x = f.t1x, s.y = f.t1y, s.t2x = f.t2x, s.t2y = f.t2y;
        ArcMidPointInt(s.x, s.y, f.cx, f.cy, s.t2x, s.t2y, f.direction, s.mx, s.my);
        add(s);
      }
    }
  }
  if (n == 0) return nullptr;
  int k = 0;
  // The second solution is taken if the first pick lies close to the picked end of the second
  // element, nearer than a quarter of its length: below 250 for a length of 1000.
  if (n == 2) {
    if (!e2.arc) {
      const int32_t d = IntDistance(RoundSaturate(p1.x), RoundSaturate(p1.y), e2.ex, e2.ey);
      if (d < int32_t(e2.length) / 4) k = 1;
    } else {
      double w = AngleOfVector(p1.y - e2.cy, p1.x - e2.cx);
      const double lo = std::min(e2.startAngle, e2.startAngle + e2.sweep);
      while (w < lo) w += 360;
      while (w > lo + 360) w -= 360;
      // How far the pick has gone into the sweep from its start, counted positive in either
      // direction. Start 0, sweep -120: a pick at 340 becomes -20, so `into` is 20, less than 30,
      // and the second solution is taken.
      const double into = e2.sweep > 0 ? w - e2.startAngle : e2.startAngle - w;
      if (into > 0 && into < std::fabs(e2.sweep) / 4) k = 1;
    }
  }
  const TSolution& s = sol[k];

  // The new polyline's points.
  ComFLinDataTyp header;
  std::vector<ComPntDataTyp> pts;
  // Both picks on one polyline mean that it is closed, so there is no second list of points to
  // append.
  const bool samePolyline = p1.kind == ckPolyline && p1.entity == p2.entity;
  if (p1.kind == ckLine) {
    const auto& l = static_cast<const ComLinDataTyp&>(*p1.entity);
    header.layer = l.layer, header.lineWidth = l.lineWidth, header.lineColor = l.lineColor;
    header.pitch = l.pitch, header.lineKind = l.lineKind, header.gaps = l.gaps;
    // The far end goes first, because the code below expects the end to be joined at the back of
    // `pts`.
    pts.push_back(MakeComPoint(e1.fx, e1.fy, 0));
    pts.push_back(MakeComPoint(e1.ex, e1.ey, 0));
  } else {
    const auto& pl = static_cast<const ComFLinDataTyp&>(*p1.entity);
    header = pl;
    pts = PointsEndingAt(pl, p1.end);
  }
  // Runs the opposite way to `pts`: the picked end comes first. That entry later gives way to the
  // joint and serves just as the old start of an arc.
  std::vector<ComPntDataTyp> second;
  int32_t secondEndCode = 0;
  if (p2.kind == ckLine) {
    second.push_back(MakeComPoint(e2.ex, e2.ey, 0));
    second.push_back(MakeComPoint(e2.fx, e2.fy, 0));
  } else if (!samePolyline) {
    const auto& pl = static_cast<const ComFLinDataTyp&>(*p2.entity);
    // Walked away from the picked end.
    if (p2.end == pl.firstPoint && pl.firstPoint != pl.lastPoint) {
      for (const ComPntDataTyp* q = pl.firstPoint; q; q = q->next)
        second.push_back(MakeComPoint(q->x, q->y, q->code));
    } else {
      for (const ComPntDataTyp* q = pl.lastPoint; q; q = q->prev)
        second.push_back(MakeComPoint(q->x, q->y, ReversedCode(*q)));
    }
    // The joint becomes the start of the second element's first segment and needs its code. An arc
    // there keeps an arc start code; before a straight segment with code 0 the connect radius is
    // used.
    if (p2.end == pl.firstPoint)
      secondEndCode = p2.end->code == 0 ? R : p2.end->code;
    else if (p2.end->prev && p2.end->prev->code == kArcThroughCode)
      secondEndCode = kArcStartCode;
    else
      secondEndCode = R;
  }
  if (p2.kind == ckLine || samePolyline) secondEndCode = R;
  // A section code at the joint would begin a new section there and break the connection.
  if (secondEndCode == kSectionArcStartCode) secondEndCode = kArcStartCode;
  if (secondEndCode == kSectionStartCode) secondEndCode = 0;

  const std::size_t last = pts.size() - 1;
  const TComIntPoint oldEnd{pts[last].x, pts[last].y};
  // The first element ends in an arc whose end is about to move, so its through-point is computed
  // anew from the old points before they are overwritten.
  if (last >= 2 && pts[last - 1].code == kArcThroughCode) {
    const TComIntPoint t = RecomputeArcThroughPoint(aeEnd, {pts[last - 2].x, pts[last - 2].y},
                                                    {pts[last - 1].x, pts[last - 1].y}, oldEnd, {s.x, s.y});
    pts[last - 1].x = t.x, pts[last - 1].y = t.y;
  }
  pts[last].x = s.x, pts[last].y = s.y;
  TComIntPoint joint{s.x, s.y};
  if (s.fillet) {
    pts[last].code = kArcStartCode;
    pts.push_back(MakeComPoint(s.mx, s.my, kArcThroughCode));
    // A radius is dropped here because the fillet already rounds the joint. A negative code is
    // kept, so that an arc which follows still has its start.
    pts.push_back(MakeComPoint(s.t2x, s.t2y, secondEndCode < 0 ? secondEndCode : 0));
    joint = {s.t2x, s.t2y};
  } else {
    pts[last].code = secondEndCode;
  }
  if (samePolyline) {
    const TComIntPoint oldStart{pts[0].x, pts[0].y};
    // The first point moves onto the joint as well, so that both ends of the closed polyline
    // coincide. An arc at the start then needs a new through-point, for which the old start was
    // saved.
    pts[0].x = joint.x, pts[0].y = joint.y;
    if (pts.size() >= 3 && IsArcStartCode(pts[0].code) && pts[1].code == kArcThroughCode) {
      const TComIntPoint t =
          RecomputeArcThroughPoint(aeStart, oldStart, {pts[1].x, pts[1].y}, {pts[2].x, pts[2].y}, joint);
      pts[1].x = t.x, pts[1].y = t.y;
    }
  } else if (p2.kind == ckLine) {
    pts.push_back(MakeComPoint(e2.fx, e2.fy, 0));
  } else {
    const std::size_t j = pts.size();
    // Starts at 1, since the joint already stands in for the picked end.
    for (std::size_t i = 1; i < second.size(); ++i) pts.push_back(second[i]);
    if (pts.size() >= j + 2 && pts[j].code == kArcThroughCode) {
      const TComIntPoint t = RecomputeArcThroughPoint(
          aeStart, {second[0].x, second[0].y}, {pts[j].x, pts[j].y}, {pts[j + 1].x, pts[j + 1].y}, joint);
      pts[j].x = t.x, pts[j].y = t.y;
    }
  }
  // An open result ends with code 0. A closed one keeps the code given to the joint, such as the
  // connect radius for its closing corner.
  if (!samePolyline || !s.fillet) pts.back().code = samePolyline ? pts.back().code : 0;
  header.startArrow = header.endArrow = header.cloud = 0;
  header.bspline = 0;
  header.surface = 0;

  if (mode == 0) {
    header.lineColor = MarkColor;
    header.lineWidth = 0;
    preview_ = BuildPolyline(store_, false, header, pts);
    // With the deleted flag set, EligiblePolyline refuses the preview, so it can be neither picked
    // nor used for cutting.
    if (preview_) preview_->deleted = 1;
    return preview_;
  }
  // The deletions and the new polyline are joined into one undo group, so that a single undo
  // brings the originals back. A closed polyline has one deletion, two comments have two.
  store_.MarkCommentDeleted(p1.kind, p1.entity);
  if (!samePolyline) {
    store_.MarkCommentDeleted(p2.kind, p2.entity);
    store_.JoinLastUndoToGroup();
  }
  ComFLinDataTyp* made = BuildPolyline(store_, true, header, pts);
  store_.JoinLastUndoToGroup();
  // The picks point to comments that are now deleted, so another connect needs two new ones.
  picks_[0] = picks_[1] = TConnectPick{};
  return made;
}

}  // namespace kv
