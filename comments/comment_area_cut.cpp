// Delete in the area boundary: the selected lines and polylines without
// surface fill lose what lies inside the current area. Each element of an
// entity (segment, arc, or a straight arc as its chord) is cut at its
// crossings with the area's edges; the parts outside become new polylines
// with the entity's properties, the entity itself is deleted, and the whole
// command is one undo group.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "comments/comment_geometry.h"
#include "comments/comment_painter.h"
#include "comments/comment_selection_ops.h"
#include "comments/comment_store.h"
#include "hpgl/arcs.h"
#include "model/numeric.h"

namespace kv {

namespace {

constexpr int32_t kMaxCrossings = 64;
constexpr int32_t kFullTurn = 36000000;  // 360 degrees in units of 0.00001 degree
constexpr char kAreaBoundaryError[] = "Area boundary error! : Please detach the area vertex from line.";

using TPoints = std::vector<ComPntDataTyp>;

ComPntDataTyp Pt(int32_t x, int32_t y, int32_t code = 0) {
  ComPntDataTyp p;
  p.x = x, p.y = y, p.code = code;
  return p;
}

bool SamePlace(const ComPntDataTyp& a, const ComPntDataTyp& b) { return a.x == b.x && a.y == b.y; }

// A point copied into a piece: arc and section codes that no longer hold
// are dropped by the normalisation when the piece is made.
void AddPiecePoint(TPoints& piece, const ComPntDataTyp& p) {
  if (!piece.empty() && SamePlace(piece.back(), p)) return;  // no repeated points
  piece.push_back(Pt(p.x, p.y, p.code));
}

// One element of the walk: a segment from a to b, or an arc from a through
// t to b.
struct TAreaElement {
  ComPntDataTyp a, t, b;
  bool arc = false;
  TComArc circle;
};

struct TCrossing {
  int32_t x = 0, y = 0;
  int64_t key = 0;
};

int64_t AngleKey(const TComArc& c, int32_t x, int32_t y) {
  return std::llround(AngleOfVector(y - c.cy, x - c.cx) * 100000.0);
}

// The crossings of the element with the area's edges, sorted along it.
std::vector<TCrossing> ElementCrossings(const TComArea& area, const TAreaElement& el) {
  std::vector<TCrossing> out;
  for (int32_t i = 0; i < area.n && int32_t(out.size()) < kMaxCrossings; ++i) {
    const std::size_t k = std::size_t(i), l = std::size_t((i + 1) % area.n);
    if (el.arc) {
      const TComIntCrossings c = IntersectSegmentArc(area.x[k], area.y[k], area.x[l], area.y[l], el.circle);
      for (int32_t j = 0; j < c.count && int32_t(out.size()) < kMaxCrossings; ++j)
        out.push_back({c.x[std::size_t(j)], c.y[std::size_t(j)], 0});
    } else {
      const TComSegmentCrossing c =
          IntersectSegments(el.a.x, el.a.y, el.b.x, el.b.y, area.x[k], area.y[k], area.x[l], area.y[l]);
      int32_t x, y;
      if (c.found && RoundToInt32(c.x, x) && RoundToInt32(c.y, y)) out.push_back({x, y, 0});
    }
  }
  if (el.arc) {
    const int64_t start = AngleKey(el.circle, el.a.x, el.a.y);
    for (TCrossing& c : out) {
      int64_t k = el.circle.direction == 1 ? AngleKey(el.circle, c.x, c.y) - start
                                           : start - AngleKey(el.circle, c.x, c.y);
      if (k < 0) k += kFullTurn;
      c.key = k;
    }
  } else {
    const bool alongX = std::llabs(int64_t(el.b.x) - el.a.x) >= std::llabs(int64_t(el.b.y) - el.a.y);
    for (TCrossing& c : out)
      c.key = alongX ? std::llabs(int64_t(c.x) - el.a.x) : std::llabs(int64_t(c.y) - el.a.y);
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const TCrossing& p, const TCrossing& q) { return p.key < q.key; });
  return out;
}

// The elements of a line or polyline; an arc whose points lie on a line is
// its chord.
std::vector<TAreaElement> ElementsOf(uint8_t kind, const TComEntityHeader* e, TPoints& points) {
  points.clear();
  if (kind == ckLine) {
    const auto* l = static_cast<const ComLinDataTyp*>(e);
    points = {Pt(l->x1, l->y1), Pt(l->x2, l->y2)};
  } else {
    for (const ComPntDataTyp* q = static_cast<const ComFLinDataTyp*>(e)->firstPoint; q; q = q->next)
      points.push_back(Pt(q->x, q->y, q->code));
  }
  std::vector<TAreaElement> out;
  for (std::size_t i = 0; i + 1 < points.size();) {
    TAreaElement el;
    el.a = points[i];
    if (points[i + 1].code == kArcThroughCode && i + 2 < points.size()) {
      el.t = points[i + 1];
      el.b = points[i + 2];
      const TArcFromPoints arc = ArcFromThreePoints(el.a.x, el.a.y, el.t.x, el.t.y, el.b.x, el.b.y);
      if (arc.kind == akArc || arc.kind == akCircle) {
        el.arc = true;
        el.circle = TComArc{double(el.a.x),
                            double(el.a.y),
                            arc.cx,
                            arc.cy,
                            double(el.b.x),
                            double(el.b.y),
                            uint8_t(arc.sweep > 0 ? 1 : 0)};
      }
      i += 2;
    } else {
      el.b = points[i + 1];
      i += 1;
    }
    if (!el.arc)
      el.a.code = el.a.code == kSectionArcStartCode ? kSectionStartCode
                  : el.a.code == kArcStartCode      ? 0
                                                    : el.a.code;
    out.push_back(el);
  }
  return out;
}

ComPntDataTyp SubArcPoint(const TAreaElement& el, const ComPntDataTyp& p, const ComPntDataTyp& q) {
  const TComIntPoint t =
      SubArcThroughPoint({el.a.x, el.a.y}, {el.t.x, el.t.y}, {el.b.x, el.b.y}, {p.x, p.y}, {q.x, q.y});
  return Pt(t.x, t.y, kArcThroughCode);
}

// The point between the element's start and q: on the arc, or the chord's
// middle.
ComPntDataTyp MidPoint(const TAreaElement& el, const ComPntDataTyp& q) {
  if (el.arc) return SubArcPoint(el, el.a, q);
  return Pt(int32_t((int64_t(el.a.x) + q.x) / 2), int32_t((int64_t(el.a.y) + q.y) / 2));
}

// The walk over one entity and the pieces it makes.
class TAreaCut {
 public:
  TAreaCut(TCommentStore& store, const TComArea& area, TCommentPainter& painter, bool& firstEntry)
      : store_(store), area_(area), painter_(painter), firstEntry_(firstEntry) {}

  void Cut(uint8_t kind, TComEntityHeader* e) {
    if (kind == ckLine) {
      const auto* l = static_cast<const ComLinDataTyp*>(e);
      tmpl_.layer = l->layer;
      tmpl_.lineWidth = l->lineWidth;
      tmpl_.lineColor = l->lineColor;
      tmpl_.startArrow = l->startArrow, tmpl_.endArrow = l->endArrow, tmpl_.cloud = l->cloud;
      tmpl_.pitch = l->pitch;
      tmpl_.lineKind = l->lineKind;
      tmpl_.gaps = l->gaps;
    } else {
      tmpl_ = *static_cast<const ComFLinDataTyp*>(e);
    }
    tmpl_.next = tmpl_.prev = nullptr;
    tmpl_.firstPoint = tmpl_.lastPoint = nullptr;
    tmpl_.deleted = 0;

    TPoints points;
    const std::vector<TAreaElement> elements = ElementsOf(kind, e, points);
    if (elements.empty()) return;
    bool involved = false;
    std::size_t startIndex = 0;  // the index of the element's start in points
    for (const TAreaElement& el : elements) {
      const std::size_t step = el.arc || el.t.code == kArcThroughCode ? 2 : 1;
      if (!el.arc && IsSectionStart(el.b.code)) {
        // The gap before the next run of the polyline is no line.
        if (!piece_.empty()) AddPiecePoint(piece_, el.a);
        startIndex += step;
        continue;
      }
      const bool runStart = IsSectionStart(el.a.code) && startIndex > 0;
      bool out = !IsPointInArea(area_, el.a.x, el.a.y);
      std::vector<TCrossing> xs = ElementCrossings(area_, el);
      if (!xs.empty() && xs[0].x == el.a.x && xs[0].y == el.a.y) {
        // A first crossing on the start leads into the state of what follows.
        const ComPntDataTyp next = xs.size() > 1 ? Pt(xs[1].x, xs[1].y) : el.b;
        const ComPntDataTyp mid = MidPoint(el, next);
        out = IsPointInArea(area_, mid.x, mid.y);
      }
      bool addStart = !piece_.empty();
      if (!involved) {
        if (out && xs.empty()) {
          startIndex += step;
          continue;
        }
        involved = true;
        painter_.DrawComment(cpmErase, kind, e);
        if (out) {
          for (std::size_t i = 0; i < startIndex; ++i) AddPiecePoint(piece_, points[i]);
          addStart = true;
        }
      } else if (runStart) {
        // A piece that reached the end of the last run goes on with this
        // one when it starts outside; a run starting outside starts one.
        if (!out && !piece_.empty()) Finish();
        addStart = out;
      }
      ComPntDataTyp start = el.a;
      if (el.arc)
        start.code =
            start.code == kSectionArcStartCode && !piece_.empty() ? kSectionArcStartCode : kArcStartCode;
      if (addStart) AddPiecePoint(piece_, start);
      ComPntDataTyp from = start;  // where the element's current part began
      for (std::size_t i = 0; i < xs.size(); ++i) {
        const ComPntDataTyp x = Pt(xs[i].x, xs[i].y);
        if (el.arc && i + 1 < xs.size() && xs[i + 1].x == x.x && xs[i + 1].y == x.y) {
          ++i;  // a touching point
          continue;
        }
        if (out) {
          if (el.arc && !piece_.empty()) {
            piece_.back().code = kArcStartCode;
            AddPiecePoint(piece_, SubArcPoint(el, from, x));
          }
          AddPiecePoint(piece_, x);
          Finish();
        } else {
          piece_.clear();
          piece_.push_back(Pt(x.x, x.y, el.arc ? kArcStartCode : 0));
        }
        out = !out;
        from = x;
      }
      if (el.arc && out && !piece_.empty()) {
        piece_.back().code = kArcStartCode;
        AddPiecePoint(piece_, SubArcPoint(el, from, el.b));
      }
      startIndex += step;
    }
    if (!involved) return;
    const ComPntDataTyp& last = points.back();
    if (!IsPointInArea(area_, last.x, last.y)) {
      if (piece_.empty()) {
        if (store_.Services.Report) store_.Services.Report(kAreaBoundaryError);
        painter_.DrawComment(cpmCopy, kind, e);
        return;
      }
      AddPiecePoint(piece_, Pt(last.x, last.y));
      Finish();
    } else if (!piece_.empty()) {
      Finish();
    }
    store_.MarkCommentDeleted(kind, e);
    Joined();
  }

 private:
  // Every entry after the command's first joins its group.
  void Joined() {
    if (firstEntry_)
      firstEntry_ = false;
    else
      store_.JoinLastUndoToGroup();
  }

  void Finish() {
    TPoints piece;
    piece.swap(piece_);
    if (piece.size() < 2) return;
    // The first point starts no section; arc codes that lost their arc go.
    if (piece.front().code == kSectionStartCode) piece.front().code = 0;
    if (piece.front().code == kSectionArcStartCode) piece.front().code = kArcStartCode;
    ComFLinDataTyp* p = nullptr;
    ComPntDataTyp* point = nullptr;
    ComFLinDataTyp t = tmpl_;
    for (const ComPntDataTyp& q : piece) store_.AddPolylinePoint(nullptr, true, point, t, p, q);
    NormalizePointCodes(*p);
    TCommentStore::UpdatePolylineBox(*p);
    Joined();
    painter_.DrawComment(cpmCopy, ckPolyline, p);
  }

  TCommentStore& store_;
  const TComArea& area_;
  TCommentPainter& painter_;
  bool& firstEntry_;
  ComFLinDataTyp tmpl_;
  TPoints piece_;
};

}  // namespace

void DeleteInAreaBoundary(TCommentStore& store, const TComArea& area, TCommentPainter& painter) {
  struct TItem {
    uint8_t kind;
    TComEntityHeader* entity;
  };
  std::vector<TItem> items;
  uint8_t kind = 0;
  TComEntityHeader* e = nullptr;
  std::vector<TComSelSection>* sections = nullptr;
  while (store.NextSelected(kind, e, sections)) {
    kind = ComKindOf(kind);
    if (e->deleted || (kind != ckLine && kind != ckPolyline)) continue;
    if (kind == ckPolyline && static_cast<const ComFLinDataTyp*>(e)->surface != 0) continue;
    if (std::any_of(items.begin(), items.end(), [&](const TItem& i) { return i.entity == e; })) continue;
    items.push_back({kind, e});
  }
  bool firstEntry = true;
  for (const TItem& i : items) TAreaCut(store, area, painter, firstEntry).Cut(i.kind, i.entity);
  store.ClearSelection();
}

}  // namespace kv
