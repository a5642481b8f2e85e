// Control-point edits of lines and polylines: Delete with the "ControlPoint"
// selection method cuts the selected runs out of polylines, and the Edit
// line section tool deletes, divides and moves the run between its two
// picks. Runs are widened so that no window of a surface is left with too
// few points, and the point codes are made consistent afterwards. Every
// result is a new polyline whose undo "new" entry holds the old one.
#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "comments/comment_entity_image.h"
#include "comments/comment_selection_ops.h"
#include "comments/comment_store.h"

namespace kv {

namespace {

using TPoints = std::vector<ComPntDataTyp>;

bool StartsSection(const TPoints& pts, int32_t i) {  // i from 1
  return i >= 1 && i <= int32_t(pts.size()) && IsSectionStart(pts[std::size_t(i - 1)].code);
}

// Widens the run a..b (from 1) by the window rule.
void WidenRun(const TPoints& pts, int32_t& a, int32_t& b) {
  const int32_t n = int32_t(pts.size());
  const bool hasP = a > 1, hasN = b + 1 <= n, hasM = b + 2 <= n;
  const bool aStarts = StartsSection(pts, a);
  const bool mStarts = hasM && StartsSection(pts, b + 2);
  const bool pStarts = hasP && StartsSection(pts, a - 1);
  const bool nStarts = hasN && StartsSection(pts, b + 1);
  if ((!hasP && mStarts) || (aStarts && mStarts) || (aStarts && !hasM)) {
    b = std::min(b + 1, n);
  } else if ((hasP && a - 1 == 1 && nStarts) || (pStarts && nStarts) || (pStarts && !hasN)) {
    a = std::max(a - 1, 1);
  }
}

// Drops points a..b (from 1); when the first dropped point started a
// section, the first point after the run takes the section start.
void DropRun(TPoints& pts, int32_t a, int32_t b) {
  const int32_t n = int32_t(pts.size());
  a = std::max(a, 1);
  b = std::min(b, n);
  if (a > b) return;
  const bool carry = IsSectionStart(pts[std::size_t(a - 1)].code);
  if (carry && b < n) {
    int32_t& code = pts[std::size_t(b)].code;
    code = code == kArcStartCode ? kSectionArcStartCode : kSectionStartCode;
  }
  pts.erase(pts.begin() + (a - 1), pts.begin() + b);
}

// The first point loses a section start.
void FirstPointRule(TPoints& pts) {
  if (pts.empty()) return;
  int32_t& code = pts.front().code;
  if (code == kSectionStartCode) code = 0;
  if (code == kSectionArcStartCode) code = kArcStartCode;
}

void NormalizeCodes(TPoints& pts) {
  const std::size_t n = pts.size();
  auto startsArc = [](int32_t c) { return c == kArcStartCode || c == kSectionArcStartCode; };
  for (std::size_t i = 0; i < n; ++i) {
    int32_t& code = pts[i].code;
    const bool nextThrough = i + 1 < n && pts[i + 1].code == kArcThroughCode;
    if (i + 1 == n) {
      code = 0;
    } else if (i == 0) {
      if (code == kArcThroughCode || code > 0) code = 0;
      if (startsArc(code) && !nextThrough) code = 0;
    } else if (startsArc(code)) {
      if (!nextThrough) code = 0;
    } else if (code == kArcThroughCode) {
      const int32_t next = pts[i + 1].code;
      if (!startsArc(pts[i - 1].code) || next == kArcThroughCode || next > 0) code = 0;
    }
  }
}

TPoints PointsOf(const ComFLinDataTyp& p) {
  TPoints pts;
  for (const ComPntDataTyp* q = p.firstPoint; q; q = q->next) pts.push_back(*q);
  return pts;
}

// Which section of a surface with windows each point lies in (from 1); all
// 1 for other polylines.
int32_t SectionOf(const ComFLinDataTyp& p, const TPoints& pts, int32_t i) {
  if (p.surface == 0) return 1;
  int32_t section = 1;
  for (int32_t k = 2; k <= i && k <= int32_t(pts.size()); ++k)
    if (IsSectionStart(pts[std::size_t(k - 1)].code)) ++section;
  return section;
}

// A new polyline with the old one's properties and the points, where a
// replacement of the old one would go; its undo "new" entry holds the old
// polyline, which is marked deleted, when replaceOld is set.
ComFLinDataTyp* NewPolylineFor(TCommentStore& store, ComFLinDataTyp* old, const TPoints& pts,
                               bool replaceOld) {
  if (pts.empty()) return nullptr;
  ComFLinDataTyp t = *old;
  t.next = t.prev = nullptr;
  t.firstPoint = t.lastPoint = nullptr;
  t.deleted = 0;
  const bool after = t.surface != 0;
  ComFLinDataTyp* p = nullptr;
  ComPntDataTyp* point = nullptr;
  for (std::size_t i = 0; i < pts.size(); ++i) {
    ComPntDataTyp c;
    c.x = pts[i].x, c.y = pts[i].y, c.code = pts[i].code;
    if (i == 0 && after)
      store.InsertPolylineAfter(nullptr, true, point, t, p, c, old);
    else
      store.AddPolylinePoint(nullptr, true, point, t, p, c);
  }
  TCommentStore::UpdatePolylineBox(*p);
  if (replaceOld) {
    old->deleted = 1;
    store.SetNewestUndoOld(old);
  }
  return p;
}

// The two picks as point numbers, the smaller first; false when they do
// not name points of the polyline.
bool PickedRun(const TLineSectionPick& pick, int32_t n, int32_t& f, int32_t& s) {
  f = pick.firstCode - 10, s = pick.secondCode - 10;
  if (f > s) std::swap(f, s);
  return pick.polyline && f >= 1 && s <= n;
}

}  // namespace

void NormalizePointCodes(ComFLinDataTyp& polyline) {
  TPoints pts = PointsOf(polyline);
  NormalizeCodes(pts);
  std::size_t i = 0;
  for (ComPntDataTyp* q = polyline.firstPoint; q; q = q->next) q->code = pts[i++].code;
}

void DeletePolylineSections(TCommentStore& store, uint8_t kind, TComEntityHeader*& entity,
                            ComFLinDataTyp*& newEntity, const std::vector<TComSelSection>& sections) {
  newEntity = nullptr;
  kind = ComKindOf(kind);
  if (!entity || sections.empty()) return;
  if (kind == ckLine) {
    store.MarkCommentDeleted(ckLine, entity);
    return;
  }
  if (kind != ckPolyline) return;
  auto* old = static_cast<ComFLinDataTyp*>(entity);
  TPoints pts = PointsOf(*old);
  const int32_t n = int32_t(pts.size());
  for (const TComSelSection& s : sections) {
    const bool whole = (s.firstIndex <= 1 && s.lastIndex >= n) || (s.firstIndex == 2 && s.lastIndex >= n) ||
                       (s.firstIndex <= 1 && s.lastIndex == n - 1);
    if (whole) {
      store.MarkCommentDeleted(ckPolyline, old);
      return;
    }
  }
  int32_t removed = 0;
  bool applied = false;
  for (const TComSelSection& s : sections) {
    int32_t a = s.firstIndex - removed, b = s.lastIndex - removed;
    if (a < 1 || b < a || b > int32_t(pts.size())) continue;
    if (SectionOf(*old, pts, a) != SectionOf(*old, pts, b)) continue;
    WidenRun(pts, a, b);
    const std::size_t size = pts.size();
    DropRun(pts, a, b);
    removed += int32_t(size - pts.size());
    applied = true;
  }
  if (!applied) return;
  if (pts.size() < 2) {
    // Nothing drawable is left: the polyline goes as a whole.
    store.MarkCommentDeleted(ckPolyline, old);
    return;
  }
  FirstPointRule(pts);
  NormalizeCodes(pts);
  newEntity = NewPolylineFor(store, old, pts, true);
}

void DeletePolylineVertices(TCommentStore& store, const TLineSectionPick& pick,
                            ComFLinDataTyp*& newPolyline) {
  newPolyline = nullptr;
  if (!pick.polyline) return;
  ComFLinDataTyp* old = pick.polyline;
  TPoints pts = PointsOf(*old);
  const int32_t n = int32_t(pts.size());
  int32_t f, s;
  if (!PickedRun(pick, n, f, s)) return;
  if ((f == 1 && s == n) || (f == 2 && s == n) || (f == 1 && s == n - 1)) {
    store.MarkCommentDeleted(ckPolyline, old);
    return;
  }
  WidenRun(pts, f, s);
  DropRun(pts, f, s);
  if (pts.size() < 2) {
    store.MarkCommentDeleted(ckPolyline, old);
    return;
  }
  FirstPointRule(pts);
  NormalizeCodes(pts);
  newPolyline = NewPolylineFor(store, old, pts, true);
}

void DividePolyline(TCommentStore& store, const TLineSectionPick& pick, ComFLinDataTyp*& firstPart,
                    ComFLinDataTyp*& secondPart) {
  firstPart = secondPart = nullptr;
  if (!pick.polyline) return;
  ComFLinDataTyp* old = pick.polyline;
  const TPoints pts = PointsOf(*old);
  const int32_t n = int32_t(pts.size());
  int32_t f, s;
  if (!PickedRun(pick, n, f, s)) return;
  TPoints first, second;
  if (f >= 2) first.assign(pts.begin(), pts.begin() + f);
  if (s < n) second.assign(pts.begin() + (s - 1), pts.end());
  if (first.empty() && second.empty()) {
    store.MarkCommentDeleted(ckPolyline, old);
    return;
  }
  if (!first.empty()) {
    first.back().code = 0;
    NormalizeCodes(first);
    firstPart = NewPolylineFor(store, old, first, true);
  }
  if (!second.empty()) {
    NormalizeCodes(second);
    secondPart = NewPolylineFor(store, old, second, !firstPart);
    if (firstPart) store.JoinLastUndoToGroup();
  }
}

bool MovePolylineVertices(TCommentStore& store, const TLineSectionPick& pick, int32_t dx, int32_t dy,
                          ComFLinDataTyp*& newPolyline) {
  newPolyline = nullptr;
  if (!pick.polyline) return false;
  ComFLinDataTyp* old = pick.polyline;
  TPoints pts = PointsOf(*old);
  int32_t f, s;
  if (!PickedRun(pick, int32_t(pts.size()), f, s)) return false;
  for (int32_t i = f; i <= s; ++i) {
    ComPntDataTyp& q = pts[std::size_t(i - 1)];
    if (!AddChecked(q.x, dx) || !AddChecked(q.y, dy)) return false;
  }
  newPolyline = NewPolylineFor(store, old, pts, true);
  return newPolyline != nullptr;
}

}  // namespace kv
