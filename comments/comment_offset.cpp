// Offset lines: parallel copies of a comment line or polyline at multiples
// of a pitch, to the left, the right, both, or as one closed outline with
// semicircles about the ends. Straight segments shift along their normal;
// arcs become concentric arcs; joints are shifted vertices, mitres (with the
// corner code D on the outer side when asked), semicircles on reversals,
// intersections of the offset elements or round joints.
#include <cmath>
#include <cstdint>
#include <vector>

#include "comments/comment_line_tools.h"
#include "comments/comment_store.h"
#include "hpgl/arcs.h"
#include "model/geometry.h"
#include "model/numeric.h"

namespace kv {

namespace {

// An element of the walked line: a segment from a to b, or an arc about c.
struct TWalkElement {
  bool arc = false;
  double ax = 0, ay = 0, bx = 0, by = 0;
  double cx = 0, cy = 0, r = 0;
  uint8_t direction = 1;  // of the walk
};

// The same element shifted by D to the left of the walk.
struct TOffsetElement {
  TWalkElement w;
  double sx = 0, sy = 0, ex = 0, ey = 0;  // shifted ends
  double r = 0;                           // signed offset radius
};

double NormalizeTurn(double t) {
  while (t > 180) t -= 360;
  while (t <= -180) t += 360;
  return t;
}

// The walk direction at the element's start or end.
double DirectionAt(const TWalkElement& e, bool atEnd) {
  if (!e.arc) return AngleOfVector(e.by - e.ay, e.bx - e.ax);
  const double px = atEnd ? e.bx : e.ax, py = atEnd ? e.by : e.ay;
  const double radial = AngleOfVector(py - e.cy, px - e.cx);
  return radial + (e.direction ? 90.0 : -90.0);
}

TOffsetElement OffsetElement(const TWalkElement& e, double D) {
  TOffsetElement o;
  o.w = e;
  if (!e.arc) {
    const double n = AngleOfVector(e.by - e.ay, e.bx - e.ax) + 90;
    const double dx = D * CosDeg(n), dy = D * SinDeg(n);
    o.sx = e.ax + dx, o.sy = e.ay + dy, o.ex = e.bx + dx, o.ey = e.by + dy;
    return o;
  }
  // Left of a counter-clockwise walk is the centre's side.
  o.r = e.direction ? e.r - D : e.r + D;
  const double k = e.r > 0 ? o.r / e.r : 0;
  o.sx = e.cx + (e.ax - e.cx) * k, o.sy = e.cy + (e.ay - e.cy) * k;
  o.ex = e.cx + (e.bx - e.cx) * k, o.ey = e.cy + (e.by - e.cy) * k;
  return o;
}

// Within 10 units of the other offset element: inside its ranges widened
// by 10 and nearer than 10 to its line (or circle).
bool IsNearSegment(const TOffsetElement& o, double x, double y) {
  if (o.w.arc) return std::fabs(Distance(o.w.cx, o.w.cy, x, y) - std::fabs(o.r)) < 10;
  if (x < std::min(o.sx, o.ex) - 10 || x > std::max(o.sx, o.ex) + 10) return false;
  if (y < std::min(o.sy, o.ey) - 10 || y > std::max(o.sy, o.ey) + 10) return false;
  return PerpendicularFoot(o.sx, o.sy, o.ex, o.ey, x, y).distance < 10;
}

// A polyline being made: the point rules of offsets.
class TOffsetPolyline {
 public:
  std::vector<ComPntDataTyp> pts;
  bool failed = false;

  bool Round(double v, int32_t& out) {
    if (!RoundToInt32(v, out)) failed = true;
    return !failed;
  }
  void AddOffsetPoint(double x, double y, int32_t code) {
    int32_t ix, iy;
    if (!Round(x, ix) || !Round(y, iy)) return;
    if (!pts.empty() && std::abs(int64_t(pts.back().x) - ix) <= 5 &&
        std::abs(int64_t(pts.back().y) - iy) <= 5)
      return;
    pts.push_back(MakeComPoint(ix, iy, code));
  }
  // An arc about (cx, cy) from (sx, sy) to (ex, ey).
  void AddOffsetArc(double cx, double cy, double radius, uint8_t direction, double sx, double sy, double ex,
                    double ey) {
    const double a0 = AngleOfVector(sy - cy, sx - cx);
    double a1 = AngleOfVector(ey - cy, ex - cx);
    double sweep = direction ? a1 - a0 : a0 - a1;
    while (sweep < 0) sweep += 360;
    while (sweep >= 360) sweep -= 360;
    if (std::fabs(radius) < 5 || sweep < 0.0001) {
      AddOffsetPoint(ex, ey, 0);
      return;
    }
    a1 = direction ? a0 + sweep : a0 - sweep;
    int32_t ix, iy;
    if (!Round(sx, ix) || !Round(sy, iy)) return;
    if (!pts.empty() && std::abs(int64_t(pts.back().x) - ix) <= 4 &&
        std::abs(int64_t(pts.back().y) - iy) <= 4)
      pts.back().code = kArcStartCode;
    else
      pts.push_back(MakeComPoint(ix, iy, kArcStartCode));
    int32_t mx = 0, my = 0;
    ArcMidPoint(direction, a0, a1, std::fabs(radius), cx, cy, mx, my);
    pts.push_back(MakeComPoint(mx, my, kArcThroughCode));
    if (!Round(ex, ix) || !Round(ey, iy)) return;
    pts.push_back(MakeComPoint(ix, iy, 0));
  }
};

// Drops repeated points and arc starts that collapsed; one point gets a
// second 100 units to the right.
void CleanUpOffsetPolyline(std::vector<ComPntDataTyp>& pts) {
  std::vector<ComPntDataTyp> out;
  for (std::size_t i = 0; i < pts.size(); ++i) {
    const ComPntDataTyp& q = pts[i];
    if (!out.empty() && out.back().x == q.x && out.back().y == q.y) {
      // The previous point takes over an arc start or a section start.
      if (q.code == kArcStartCode || q.code < -9) out.back().code = q.code;
      continue;
    }
    if (q.code == kArcStartCode && i + 1 < pts.size() && std::abs(int64_t(pts[i + 1].x) - q.x) <= 10 &&
        pts[i + 1].y == q.y) {
      ++i;  // the start and its through-point
      continue;
    }
    out.push_back(q);
  }
  if (out.size() == 1) out.push_back(MakeComPoint(out[0].x + 100, out[0].y, 0));
  if (!out.empty()) out.back().code = 0;
  pts.swap(out);
}

// One pass: the walked elements shifted by D into the polyline.
void OffsetPass(TOffsetPolyline& pl, const std::vector<TWalkElement>& walk, double D, bool rApplied,
                bool startSemicircle) {
  std::vector<TOffsetElement> off;
  off.reserve(walk.size());
  for (const TWalkElement& e : walk) off.push_back(OffsetElement(e, D));
  if (off.empty()) return;
  if (startSemicircle) {
    // About the starting end, from the right side round to the left side.
    const TWalkElement& e = walk.front();
    const double rx = e.ax + (e.ax - off.front().sx), ry = e.ay + (e.ay - off.front().sy);
    pl.AddOffsetPoint(rx, ry, 0);
    pl.AddOffsetArc(e.ax, e.ay, D, 0, rx, ry, off.front().sx, off.front().sy);
  } else {
    pl.AddOffsetPoint(off.front().sx, off.front().sy, 0);
  }
  double startX = off.front().sx, startY = off.front().sy;
  for (std::size_t i = 0; i < off.size(); ++i) {
    TOffsetElement& o = off[i];
    double endX = o.ex, endY = o.ey;
    int32_t endCode = 0;
    // The joint with the next element.
    bool roundJoint = false, semicircle = false;
    double nextX = 0, nextY = 0;
    if (i + 1 < off.size()) {
      TOffsetElement& n = off[i + 1];
      const TWalkElement& w = walk[i];
      const double vx = w.bx, vy = w.by;
      const double turn = NormalizeTurn(DirectionAt(walk[i + 1], false) - DirectionAt(w, true));
      const bool outer = turn < 0;  // a right turn puts the left offset outside
      nextX = n.sx, nextY = n.sy;
      if (!o.w.arc && !n.w.arc) {
        if (std::fabs(turn) < 0.0001 || std::fabs(turn) > 359.9999) {
          // The shifted vertex.
        } else if (std::fabs(std::fabs(turn) - 180) <= 0.0001) {
          semicircle = true;
        } else {
          const double n1 = DirectionAt(w, true) + 90;
          const double bis = n1 + turn / 2;
          const double len = D / std::max(CosDeg(turn / 2), 0.00001);
          endX = vx + len * CosDeg(bis), endY = vy + len * SinDeg(bis);
          nextX = endX, nextY = endY;
          if (outer && rApplied) {
            int32_t d;
            if (RoundToInt32(D, d)) endCode = d;
          }
        }
      } else if (IsNearSegment(n, o.ex, o.ey)) {
        nextX = endX, nextY = endY;
      } else if (outer) {
        roundJoint = true;
      } else {
        TComIntCrossings c;
        if (!o.w.arc)
          c = IntersectLineCircle(o.sx, o.sy, o.ex, o.ey, n.sx, n.sy, n.w.cx, n.w.cy);
        else if (!n.w.arc)
          c = IntersectLineCircle(n.sx, n.sy, n.ex, n.ey, o.ex, o.ey, o.w.cx, o.w.cy);
        else
          c = IntersectCirclesThroughPoints(o.w.cx, o.w.cy, o.ex, o.ey, n.w.cx, n.w.cy, n.sx, n.sy);
        if (c.count == 0) {
          roundJoint = true;
        } else {
          int32_t k = 0;
          if (c.count == 2 && Distance(c.x[1], c.y[1], vx, vy) < Distance(c.x[0], c.y[0], vx, vy)) k = 1;
          endX = c.x[k], endY = c.y[k];
          nextX = endX, nextY = endY;
        }
      }
    }
    if (o.w.arc)
      pl.AddOffsetArc(o.w.cx, o.w.cy, o.r, o.w.direction, startX, startY, endX, endY);
    else
      pl.AddOffsetPoint(endX, endY, endCode);
    if (semicircle) {
      pl.AddOffsetArc(walk[i].bx, walk[i].by, D, 0, endX, endY, nextX, nextY);
    } else if (roundJoint) {
      const double turn = NormalizeTurn(DirectionAt(walk[i + 1], false) - DirectionAt(walk[i], true));
      pl.AddOffsetArc(walk[i].bx, walk[i].by, D, turn > 0 ? 1 : 0, endX, endY, nextX, nextY);
    }
    startX = nextX, startY = nextY;
  }
}

// The elements of the entity walked forward or backward.
std::vector<TWalkElement> WalkOf(uint8_t kind, const TComEntityHeader* e, bool backward) {
  std::vector<TWalkElement> walk;
  if (kind == ckLine) {
    const auto& l = static_cast<const ComLinDataTyp&>(*e);
    TWalkElement w;
    w.ax = l.x1, w.ay = l.y1, w.bx = l.x2, w.by = l.y2;
    if (backward) std::swap(w.ax, w.bx), std::swap(w.ay, w.by);
    walk.push_back(w);
    return walk;
  }
  const auto& p = static_cast<const ComFLinDataTyp&>(*e);
  for (const ComPntDataTyp* q = p.firstPoint; q && q->next; q = q->next) {
    TWalkElement w;
    w.ax = q->x, w.ay = q->y;
    const ComPntDataTyp* n = q->next;
    if (n->code == kArcThroughCode && n->next) {
      const TArcFromPoints a = ArcFromThreePoints(q->x, q->y, n->x, n->y, n->next->x, n->next->y);
      w.bx = n->next->x, w.by = n->next->y;
      if (a.kind == akArc || a.kind == akCircle) {
        w.arc = true;
        w.cx = a.cx, w.cy = a.cy, w.r = Distance(a.cx, a.cy, q->x, q->y);
        w.direction = (a.kind == akCircle || a.sweep > 0) ? 1 : 0;
      }
      q = n;
    } else {
      w.bx = n->x, w.by = n->y;
    }
    if (w.ax == w.bx && w.ay == w.by && !w.arc) continue;
    walk.push_back(w);
  }
  if (backward) {
    std::vector<TWalkElement> rev(walk.rbegin(), walk.rend());
    for (TWalkElement& w : rev) {
      std::swap(w.ax, w.bx), std::swap(w.ay, w.by);
      w.direction = uint8_t(1 - w.direction);
    }
    walk.swap(rev);
  }
  return walk;
}

int32_t PointCount(uint8_t kind, const TComEntityHeader* e) {
  if (kind == ckLine) return 2;
  int32_t n = 0;
  for (const ComPntDataTyp* q = static_cast<const ComFLinDataTyp*>(e)->firstPoint; q; q = q->next) ++n;
  return n;
}

}  // namespace

void TCommentLineTools::AddOffsetLine(uint8_t kind, TComEntityHeader*& entity, int32_t pickedIndex,
                                      ComFLinDataTyp*& firstNew, uint8_t rOfVertex, uint8_t side,
                                      int32_t pitch, uint8_t number) {
  firstNew = nullptr;
  kind = ComKindOf(kind);
  if (!entity || (kind != ckLine && kind != ckPolyline) || pitch <= 0 || number == 0 || side > 3) return;
  ComFLinDataTyp header;
  if (kind == ckPolyline) {
    header = *static_cast<const ComFLinDataTyp*>(entity);
    header.surface = 0;
  } else {
    const auto& l = static_cast<const ComLinDataTyp&>(*entity);
    header.layer = l.layer, header.lineWidth = l.lineWidth, header.lineColor = l.lineColor;
    header.startArrow = l.startArrow, header.endArrow = l.endArrow, header.cloud = l.cloud;
    header.pitch = l.pitch, header.lineKind = l.lineKind, header.gaps = l.gaps;
  }
  // Left and Right as seen from the end nearer the pick.
  if (side <= 1 && pickedIndex > (PointCount(kind, entity) + 1) / 2) side = uint8_t(1 - side);
  const std::vector<TWalkElement> forward = WalkOf(kind, entity, false);
  const std::vector<TWalkElement> backward = WalkOf(kind, entity, true);
  if (forward.empty()) return;

  std::vector<std::vector<ComPntDataTyp>> made;
  for (int32_t n = 1; n <= number; ++n) {
    const int64_t d = int64_t(pitch) * n;
    if (d > INT32_MAX) break;
    const double D = double(d);
    bool failed = false;
    auto finish = [&](TOffsetPolyline& pl) {
      failed = failed || pl.failed;
      if (pl.failed || pl.pts.size() < 2) return;
      pl.pts.back().code = 0;
      made.push_back(pl.pts);
    };
    if (side == 3) {
      TOffsetPolyline pl;
      OffsetPass(pl, forward, D, rOfVertex == 1, true);
      OffsetPass(pl, backward, D, rOfVertex == 1, true);
      finish(pl);
    } else {
      if (side == 0 || side == 2) {
        TOffsetPolyline pl;
        OffsetPass(pl, forward, D, rOfVertex == 1, false);
        finish(pl);
      }
      if (side == 1 || side == 2) {
        TOffsetPolyline pl;
        OffsetPass(pl, backward, D, rOfVertex == 1, false);
        finish(pl);
      }
    }
    if (failed) break;
  }
  bool first = true;
  for (std::vector<ComPntDataTyp>& pts : made) {
    CleanUpOffsetPolyline(pts);
    ComFLinDataTyp* p = BuildPolyline(store_, true, header, pts);
    if (!p) continue;
    if (!first) store_.JoinLastUndoToGroup();
    if (first) firstNew = p;
    first = false;
  }
}

}  // namespace kv
