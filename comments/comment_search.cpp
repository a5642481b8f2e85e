#include "comments/comment_search.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "comments/comment_objects.h"
#include "hpgl/arcs.h"
#include "model/geometry.h"
#include "model/numeric.h"

namespace kv {

bool FilterAllows(const TSelectionFilter& f, uint8_t kind, const TComEntityHeader* e) {
  switch (ComKindOf(kind)) {
    case ckLine: return f.kinds[0] != 0;
    case ckPolyline: return f.kinds[static_cast<const ComFLinDataTyp*>(e)->surface != 0 ? 1 : 0] != 0;
    case ckRectangle:
    case ckEllipse: return f.kinds[2] != 0;
    case ckText: return f.kinds[3] != 0;
    case ckBitmap: return f.kinds[4] != 0;
    case ckMacro: return f.kinds[5] != 0;
    default: return false;
  }
}

TComBox BoxInRoot(const TComEntityHeader& e, const TComPlacement& pl, const ComFileDataTyp* root) {
  if (pl.file == root) return {e.xmin, e.ymin, e.xmax, e.ymax};
  int32_t cx = int32_t((int64_t(e.xmin) + e.xmax) / 2), cy = int32_t((int64_t(e.ymin) + e.ymax) / 2);
  TCommentStore::MacroPointToRoot(pl, cx, cy, root);
  int64_t hw = std::llround((double(e.xmax) - e.xmin) / 2 * pl.scale);
  int64_t hh = std::llround((double(e.ymax) - e.ymin) / 2 * pl.scale);
  float a = pl.angle;
  NormalizeAngle(a);
  if (std::fabs(a) > 45 && std::fabs(a) < 135) std::swap(hw, hh);
  return {cx - hw, cy - hh, cx + hw, cy + hh};
}

namespace {

// The order in which the kinds are searched.
constexpr std::array<uint8_t, kComKindCount> kSearchOrder{ckLine,    ckPolyline, ckText, ckRectangle,
                                                          ckEllipse, ckBitmap,   ckMacro};

int OrderIndex(uint8_t kind) {
  for (int i = 0; i < kComKindCount; ++i)
    if (kSearchOrder[std::size_t(i)] == kind) return i;
  return 0;  // any other kind starts with lines
}

class TPointSearch {
 public:
  TPointSearch(const TCommentStore& store, const TComPickRequest& q, TComSearchState& st, int32_t px,
               int32_t py, bool descent)
      : store_(store),
        q_(q),
        st_(st),
        root_(store.CommentRoot()),
        px_(px),
        py_(py),
        e_(int64_t(q.pickTolerance) * 25),
        descent_(descent) {}

  // Walks the file of the level from its position; deeper levels below it.
  int32_t Run(std::size_t level) {
    int k = OrderIndex(st_.path[level].kind);
    TComEntityHeader* e = st_.path[level].entity;
    if (e) {
      // Resuming: finish the entity the level stands at, then go on after it.
      if (int32_t code = Resume(level)) return code;
      e = e->next;
    } else {
      e = File(level)->List(kSearchOrder[std::size_t(k)]).head;
    }
    for (;;) {
      const uint8_t kind = kSearchOrder[std::size_t(k)];
      for (; e; e = e->next) {
        if (!Eligible(kind, e)) continue;
        if (int32_t code = TestEntity(level, kind, e)) return code;
      }
      if (++k >= kComKindCount) return 0;
      e = File(level)->List(kSearchOrder[std::size_t(k)]).head;
    }
  }

 private:
  const ComFileDataTyp* File(std::size_t level) const { return st_.path[level].file; }
  const TComPlacement& Placement(std::size_t level) const { return st_.path[level].placement; }

  void ToRoot(std::size_t level, int32_t& x, int32_t& y) const {
    TCommentStore::MacroPointToRoot(Placement(level), x, y, root_);
  }
  bool Near(int64_t a, int64_t b) const { return std::llabs(a - b) <= e_; }
  bool NearPick(int32_t x, int32_t y) const { return Near(x, px_) && Near(y, py_); }

  bool Eligible(uint8_t kind, const TComEntityHeader* e) const {
    if (e->deleted) return false;
    if (!FilterAllows(q_.filter, kind, e)) return false;
    return kind == ckMacro || store_.IsLayerShown(LayerOf(kind, e));
  }

  // The box pre-test: the entity's box in root coordinates widened by e.
  bool BoxHolds(std::size_t level, const TComEntityHeader* e) const {
    TIntRect r{e->xmin, e->ymin, e->xmax, e->ymax};
    const TComPlacement& pl = Placement(level);
    if (pl.file != root_) TransformRect(pl.offsetX, pl.offsetY, r, pl.scale, pl.angle);
    return int64_t(r.x1) - e_ <= px_ && px_ <= int64_t(r.x2) + e_ && int64_t(r.y1) - e_ <= py_ &&
           py_ <= int64_t(r.y2) + e_;
  }

  int32_t Hit(std::size_t level, int32_t code, uint8_t kind, TComEntityHeader* e, int32_t x, int32_t y,
              TVertexCursor cursor = {}) {
    st_.code = code;
    st_.kind = kind;
    st_.entity = e;
    st_.x = x;
    st_.y = y;
    st_.cursor = cursor;
    st_.placement = Placement(level);
    return code;
  }

  int32_t TestEntity(std::size_t level, uint8_t kind, TComEntityHeader* e) {
    TComSearchLevel& L = st_.path[level];
    L.kind = kind;
    L.entity = e;
    L.point = nullptr;
    L.vertexCount = 0;
    L.descended = false;
    if (!BoxHolds(level, e)) return 0;
    switch (kind) {
      case ckLine: return TestLine(level, static_cast<ComLinDataTyp*>(e));
      case ckPolyline: return WalkPolyline(level, static_cast<ComFLinDataTyp*>(e), false);
      case ckText: {
        const auto* t = static_cast<const ComTxtDatatyp*>(e);
        int32_t x = t->refX, y = t->refY;
        ToRoot(level, x, y);
        return Hit(level, 1, kind, e, x, y);
      }
      case ckRectangle:
      case ckEllipse:
      case ckBitmap: return TestBox(level, kind, e);
      case ckMacro: return TestMacro(level, static_cast<ComMacDatatyp*>(e));
      default: return 0;
    }
  }

  int32_t Resume(std::size_t level) {
    TComSearchLevel& L = st_.path[level];
    if (L.kind == ckPolyline && L.point)
      return WalkPolyline(level, static_cast<ComFLinDataTyp*>(L.entity), true);
    if (L.kind == ckMacro && L.descended && level + 1 < st_.path.size()) {
      if (int32_t code = Run(level + 1)) return code;
      st_.path.resize(level + 1);
      st_.path[level].descended = false;
      return MacroItself(level, static_cast<ComMacDatatyp*>(st_.path[level].entity));
    }
    return 0;
  }

  int32_t TestLine(std::size_t level, ComLinDataTyp* l) {
    int32_t x1 = l->x1, y1 = l->y1, x2 = l->x2, y2 = l->y2;
    ToRoot(level, x1, y1);
    ToRoot(level, x2, y2);
    if (NearPick(x1, y1)) return Hit(level, 1, ckLine, l, x1, y1, {nullptr, 1});
    if (NearPick(x2, y2)) return Hit(level, 2, ckLine, l, x2, y2, {nullptr, 2});
    if (!IsPointOnSegment(double(e_), x1, y1, x2, y2, px_, py_)) return 0;
    const int32_t slot = IntDistance(x2, y2, px_, py_) < IntDistance(x1, y1, px_, py_) ? 2 : 1;
    st_.element = TComHitElement{false, double(x1), double(y1), double(x2), double(y2)};
    return Hit(level, kPickOnSegment, ckLine, l, px_, py_, {nullptr, slot});
  }

  // The points of the polyline from the first, or after the level's point
  // keeping its count and previous point.
  int32_t WalkPolyline(std::size_t level, ComFLinDataTyp* p, bool resume) {
    TComSearchLevel& L = st_.path[level];
    const ComPntDataTyp* q = resume ? L.point->next : p->firstPoint;
    int32_t n = resume ? L.vertexCount : 0;
    int32_t prevX = resume ? L.prevX : 0, prevY = resume ? L.prevY : 0;
    bool hasPrev = resume;
    for (; q; q = q->next) {
      ++n;
      int32_t x = q->x, y = q->y;
      ToRoot(level, x, y);
      int32_t code = 0, hx = px_, hy = py_;
      if (NearPick(x, y)) {
        code = 10 + n;
        hx = x, hy = y;
      } else {
        bool validArc = false;
        if (q->code == kArcThroughCode && hasPrev && q->next) {
          int32_t nx = q->next->x, ny = q->next->y;
          ToRoot(level, nx, ny);
          const TArcFromPoints a = ArcFromThreePoints(prevX, prevY, x, y, nx, ny);
          if (a.kind == akArc || a.kind == akCircle) {
            validArc = true;
            const uint8_t dir = a.sweep > 0 ? 1 : 0;
            if (std::fabs(a.cx - px_) <= double(e_) && std::fabs(a.cy - py_) <= double(e_)) {
              code = 10 + n;
              hx = RoundSaturate(a.cx), hy = RoundSaturate(a.cy);
            } else if (IsPointOnArc(double(e_), dir, prevX, prevY, a.cx, a.cy, nx, ny, px_, py_)) {
              code = kPickOnSegment;
              st_.element = TComHitElement{true,      double(prevX), double(prevY), double(nx), double(ny),
                                           double(x), double(y),     a.cx,          a.cy,       dir};
            }
          }
        }
        // A segment to a section start is not drawn (a surface's window
        // begins there), so it cannot be hit.
        if (code == 0 && !validArc && hasPrev && !IsSectionStart(q->code) &&
            IsPointOnSegment(double(e_), prevX, prevY, x, y, px_, py_)) {
          code = kPickOnSegment;
          st_.element = TComHitElement{false, double(prevX), double(prevY), double(x), double(y)};
        }
      }
      TComSearchLevel& M = st_.path[level];
      M.point = q;
      M.vertexCount = n;
      M.prevX = x, M.prevY = y;
      if (code) return Hit(level, code, ckPolyline, p, hx, hy, {q, n});
      prevX = x, prevY = y;
      hasPrev = true;
    }
    st_.path[level].point = nullptr;
    return 0;
  }

  int32_t TestBox(std::size_t level, uint8_t kind, TComEntityHeader* e) {
    const TComBox b = BoxInRoot(*e, Placement(level), root_);
    const int64_t x0 = b.x0, y0 = b.y0, x1 = b.x1, y1 = b.y1;
    const int nx = Near(px_, x0) ? 0 : Near(px_, x1) ? 1 : -1;
    const int ny = Near(py_, y0) ? 0 : Near(py_, y1) ? 1 : -1;
    auto clamp = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    const int32_t X0 = clamp(x0), X1 = clamp(x1), Y0 = clamp(y0), Y1 = clamp(y1);
    if (nx == 0 && ny == 0) return Hit(level, 1, kind, e, X0, Y0);
    if (nx == 1 && ny == 0) return Hit(level, 2, kind, e, X1, Y0);
    if (nx == 1 && ny == 1) return Hit(level, 3, kind, e, X1, Y1);
    if (nx == 0 && ny == 1) return Hit(level, 4, kind, e, X0, Y1);
    if (ny == 0) return Hit(level, 5, kind, e, px_, Y0);
    if (nx == 1) return Hit(level, 6, kind, e, X1, py_);
    if (ny == 1) return Hit(level, 7, kind, e, px_, Y1);
    if (nx == 0) return Hit(level, 8, kind, e, X0, py_);
    if (x0 <= px_ && px_ <= x1 && y0 <= py_ && py_ <= y1) return Hit(level, kPickInside, kind, e, px_, py_);
    return 0;
  }

  int32_t TestMacro(std::size_t level, ComMacDatatyp* m) {
    int32_t ax = m->xmin, ay = m->ymin, bx = m->xmax, by = m->ymax;
    ToRoot(level, ax, ay);
    ToRoot(level, bx, by);
    if (int64_t(std::min(ax, bx)) - e_ > px_ || px_ > int64_t(std::max(ax, bx)) + e_ ||
        int64_t(std::min(ay, by)) - e_ > py_ || py_ > int64_t(std::max(ay, by)) + e_)
      return 0;
    int32_t rx = m->insertX, ry = m->insertY;
    ToRoot(level, rx, ry);
    if (descent_ && !NearPick(rx, ry) && CanEnter(level, m->subFile)) {
      const TComPlacement& pl = Placement(level);
      TComSearchLevel sub;
      sub.file = m->subFile;
      sub.placement.file = m->subFile;
      sub.placement.offsetX = rx;
      sub.placement.offsetY = ry;
      float angle = m->angle + pl.angle;
      NormalizeAngle(angle);
      sub.placement.angle = angle;
      sub.placement.scale = m->scale * pl.scale;
      st_.path.resize(level + 1);
      st_.path.push_back(sub);
      st_.path[level].descended = true;
      if (int32_t code = Run(level + 1)) return code;
      st_.path.resize(level + 1);
      st_.path[level].descended = false;
    }
    return MacroItself(level, m);
  }

  int32_t MacroItself(std::size_t level, ComMacDatatyp* m) {
    int32_t rx = m->insertX, ry = m->insertY;
    ToRoot(level, rx, ry);
    return Hit(level, 1, ckMacro, m, rx, ry);
  }

  // A sub-file is entered only once on a path and not beyond the depth
  // limit.
  bool CanEnter(std::size_t level, const ComFileDataTyp* sub) const {
    if (!sub || level + 1 >= std::size_t(kMaxMacroDepth)) return false;
    for (std::size_t i = 0; i <= level; ++i)
      if (st_.path[i].file == sub) return false;
    return true;
  }

  const TCommentStore& store_;
  const TComPickRequest& q_;
  TComSearchState& st_;
  const ComFileDataTyp* root_;
  int32_t px_, py_;
  int64_t e_;
  bool descent_;
};

// The points where the two hit elements meet (lines as infinite lines,
// arcs as full circles).
TComIntCrossings Meet(const TComHitElement& a, const TComHitElement& b) {
  TComIntCrossings r;
  if (!a.arc && !b.arc) {
    const TLineIntersection p = IntersectLines(a.x1, a.y1, a.x2, a.y2, b.x1, b.y1, b.x2, b.y2);
    if (p.found) {
      r.count = 1;
      r.x[0] = p.x, r.y[0] = p.y;
    }
    return r;
  }
  if (a.arc && b.arc) return IntersectCirclesThroughPoints(a.cx, a.cy, a.x1, a.y1, b.cx, b.cy, b.x1, b.y1);
  const TComHitElement& s = a.arc ? b : a;
  const TComHitElement& c = a.arc ? a : b;
  return IntersectLineCircle(s.x1, s.y1, s.x2, s.y2, c.x1, c.y1, c.cx, c.cy);
}

}  // namespace

int32_t FindCommentPoint(const TCommentStore& store, const TComPickRequest& q, TComSearchState& st) {
  const ComFileDataTyp* root = store.CommentRoot();
  TComPlacement placement = q.placement;
  const bool descent = placement.file != nullptr;
  if (!placement.file) placement = TComPlacement{root};
  auto nothing = [&] {
    st.code = 0;
    st.entity = nullptr;
    return 0;
  };
  st.placement = placement;
  if ((q.resume && placement.file != root) || !(std::fabs(q.pickX) <= 2147483647.0) ||
      !(std::fabs(q.pickY) <= 2147483647.0) || !root)
    return nothing();
  const int32_t px = RoundSaturate(q.pickX), py = RoundSaturate(q.pickY);
  if (!q.resume || st.path.empty() || st.path[0].file != placement.file) {
    st.path.clear();
    TComSearchLevel top;
    top.file = placement.file;
    top.placement = placement;
    st.path.push_back(top);
  }
  TPointSearch search(store, q, st, px, py, descent);
  const int32_t code = search.Run(0);
  if (code == 0) {
    st.path.clear();
    return nothing();
  }
  if (q.intersection && code == kPickOnSegment && (st.kind == ckLine || st.kind == ckPolyline)) {
    // The next segment or arc under the point, from a copy of the position.
    TComSearchState other = st;
    TComPickRequest next = q;
    next.intersection = false;
    next.resume = true;
    next.placement.file = q.placement.file ? root : nullptr;
    next.placement.offsetX = next.placement.offsetY = 0;
    next.placement.angle = 0;
    next.placement.scale = 1;
    while (FindCommentPoint(store, next, other) != 0) {
      if (other.code != kPickOnSegment || (other.kind != ckLine && other.kind != ckPolyline)) continue;
      const TComIntCrossings m = Meet(st.element, other.element);
      if (m.count == 0) break;
      std::size_t pick = 0;
      if (m.count == 2 && IntDistance(m.x[1], m.y[1], px, py) <= IntDistance(m.x[0], m.y[0], px, py))
        pick = 1;
      st.code = kPickIntersection;
      st.x = m.x[pick];
      st.y = m.y[pick];
      break;
    }
  }
  return st.code;
}

// ---- area selection ------------------------------------------------------------

namespace {

class TAreaTest {
 public:
  explicit TAreaTest(const TComArea& a) : area_(a) {
    const int32_t n = a.rectangle ? 4 : a.n;
    if (n < 1 || n > TComArea::kSlots - 1) return;
    x0_ = x1_ = a.x[0], y0_ = y1_ = a.y[0];
    for (int32_t i = 1; i < n; ++i) {
      x0_ = std::min(x0_, a.x[std::size_t(i)]), x1_ = std::max(x1_, a.x[std::size_t(i)]);
      y0_ = std::min(y0_, a.y[std::size_t(i)]), y1_ = std::max(y1_, a.y[std::size_t(i)]);
    }
  }
  // IsPointInArea, with the area's box tested first (a point outside it
  // is outside the area).
  bool Holds(int32_t x, int32_t y) const {
    if (x < x0_ || x > x1_ || y < y0_ || y > y1_) return false;
    return IsPointInArea(area_, x, y);
  }

 private:
  const TComArea& area_;
  int32_t x0_ = 1, x1_ = 0, y0_ = 1, y1_ = 0;
};

bool SelectedByArea(const TCommentStore& store, const TComArea& area, const TAreaTest& in,
                    const TSelectionFilter& f, uint8_t kind, const TComEntityHeader* e,
                    std::vector<TComSelSection>& sections) {
  if (e->deleted || !FilterAllows(f, kind, e)) return false;
  if (kind != ckMacro && !store.IsLayerShown(LayerOf(kind, e))) return false;
  const bool lineLike =
      kind == ckLine || (kind == ckPolyline && static_cast<const ComFLinDataTyp*>(e)->surface == 0);
  if (f.deleteInAreaBoundary) return lineLike && IsCommentInArea(area, kind, e);
  if (f.outsideOfArea) return !in.Holds(e->xmin, e->ymin) && !in.Holds(e->xmax, e->ymax);
  if (f.controlPoints && (kind == ckLine || kind == ckPolyline)) {
    TVertexCursor c, first, last;
    ComPntDataTyp p;
    bool inRun = false;
    while (TCommentStore::NextVertex(kind, e, c, p)) {
      if (in.Holds(p.x, p.y)) {
        if (!inRun) first = c;
        last = c;
        inRun = true;
      } else if (inRun) {
        TCommentStore::AppendSection(sections, first.index, last.index, first, last);
        inRun = false;
      }
    }
    if (inRun) TCommentStore::AppendSection(sections, first.index, last.index, first, last);
    return !sections.empty();
  }
  auto corners = [&] { return in.Holds(e->xmin, e->ymin) && in.Holds(e->xmax, e->ymax); };
  if (area.rectangle) return corners();
  auto all = [&](const std::array<int32_t, 8>& c) {
    for (std::size_t i = 0; i < 8; i += 2)
      if (!in.Holds(c[i], c[i + 1])) return false;
    return true;
  };
  switch (kind) {
    case ckPolyline:
    case ckLine: {
      TVertexCursor c;
      ComPntDataTyp p;
      bool any = false;
      while (TCommentStore::NextVertex(kind, e, c, p)) {
        if (!in.Holds(p.x, p.y)) return false;
        any = true;
      }
      return any;
    }
    case ckText: {
      const auto* t = static_cast<const ComTxtDatatyp*>(e);
      const double a = RoundEven(t->angle);
      if (std::fmod(a, 90.0) != 0) return all(ComputeTextCorners(*t));
      return corners();
    }
    case ckMacro: return all(MacroCorners(*static_cast<const ComMacDatatyp*>(e)));
    default: return corners();
  }
}

}  // namespace

TComEntityHeader* NextCommentInArea(const TCommentStore& store, const TComArea& area,
                                    const TSelectionFilter& filter, uint8_t& kind, TComEntityHeader*& entity,
                                    std::vector<TComSelSection>& sections) {
  const ComFileDataTyp* root = store.CommentRoot();
  sections.clear();
  if (!entity) kind = ckMacro;
  if (!root) {
    entity = nullptr;
    kind = 0;
    return nullptr;
  }
  const TAreaTest in(area);
  for (;;) {
    TCommentStore::NextComment(root, kind, entity);
    for (; entity; TCommentStore::NextComment(root, kind, entity)) {
      if (SelectedByArea(store, area, in, filter, kind, entity, sections)) return entity;
      sections.clear();
    }
    if (kind == 0) return nullptr;
    --kind;
  }
}

}  // namespace kv
