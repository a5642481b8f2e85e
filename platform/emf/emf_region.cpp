#include "platform/emf/emf_region.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace kv {

namespace {

// Polygon rows beyond this are dropped: far outside any device page, and a
// bound on the work a damaged path can cause.
constexpr int32_t kRowLimit = 1 << 22;
// The rows a polygon is scanned at, at most: a polygon taller than this in
// device units (a damaged or hostile clip path) is scanned every so many
// rows, each band standing for the rows up to the next, so that one clip
// record cannot take millions of rows.
constexpr int32_t kMaxScannedRows = 1 << 16;

bool Keep(bool a, bool b, uint32_t mode) {
  switch (mode) {
    case kRgnAnd: return a && b;
    case kRgnOr: return a || b;
    case kRgnXor: return a != b;
    case kRgnDiff: return a && !b;
    default: return b;  // copy
  }
}

// The spans of a and b (sorted left, right pairs) combined by mode.
void CombineSpans(const int32_t* a, std::size_t na, const int32_t* b, std::size_t nb, uint32_t mode,
                  std::vector<int32_t>& out) {
  out.clear();
  std::size_t i = 0, j = 0;
  bool inA = false, inB = false, in = false;
  while (i < na || j < nb) {
    const int32_t x = std::min(i < na ? a[i] : INT32_MAX, j < nb ? b[j] : INT32_MAX);
    if (i < na && a[i] == x) {
      inA = !inA;
      ++i;
    }
    if (j < nb && b[j] == x) {
      inB = !inB;
      ++j;
    }
    const bool now = Keep(inA, inB, mode);
    if (now != in) {
      out.push_back(x);
      in = now;
    }
  }
}

struct TEdge {
  double x0, y0, x1, y1;  // y0 < y1
  int dir;
  int32_t firstRow, endRow;  // rows whose centre lies in [y0, y1)
};

}  // namespace

void TEmfRegion::AddBand(int32_t top, int32_t bottom, const int32_t* xs, std::size_t n) {
  if (n == 0 || top >= bottom) return;
  if (!bands_.empty()) {
    TEmfRegionBand& last = bands_.back();
    if (last.bottom == top && std::size_t(last.count) * 2 == n &&
        std::equal(xs, xs + n, xs_.begin() + std::ptrdiff_t(last.first) * 2)) {
      last.bottom = bottom;
      return;
    }
  }
  bands_.push_back({top, bottom, uint32_t(xs_.size() / 2), uint32_t(n / 2)});
  xs_.insert(xs_.end(), xs, xs + n);
}

TEmfRegion TEmfRegion::FromRect(const TEmfRectL& r) {
  TEmfRegion g;
  const int32_t xs[2] = {r.left, r.right};
  if (r.left < r.right) g.AddBand(r.top, r.bottom, xs, 2);
  return g;
}

TEmfRegion TEmfRegion::FromRects(std::span<const TEmfRectL> rects) {
  if (rects.empty()) return {};
  if (rects.size() == 1) return FromRect(rects[0]);
  const std::size_t half = rects.size() / 2;
  return Combine(FromRects(rects.first(half)), FromRects(rects.subspan(half)), kRgnOr);
}

TEmfRegion TEmfRegion::Combine(const TEmfRegion& a, const TEmfRegion& b, uint32_t mode) {
  if (mode == kRgnCopy) return b;
  TEmfRegion g;
  std::vector<int32_t> spans;
  const auto& A = a.bands_;
  const auto& B = b.bands_;
  std::size_t ia = 0, ib = 0;
  int32_t y = INT32_MIN;
  if (!A.empty()) y = A[0].top;
  if (!B.empty()) y = A.empty() ? B[0].top : std::min(y, B[0].top);
  for (;;) {
    while (ia < A.size() && A[ia].bottom <= y) ++ia;
    while (ib < B.size() && B[ib].bottom <= y) ++ib;
    if (ia == A.size() && ib == B.size()) break;
    const bool aOn = ia < A.size() && A[ia].top <= y;
    const bool bOn = ib < B.size() && B[ib].top <= y;
    int32_t next = INT32_MAX;
    if (ia < A.size()) next = std::min(next, aOn ? A[ia].bottom : A[ia].top);
    if (ib < B.size()) next = std::min(next, bOn ? B[ib].bottom : B[ib].top);
    if (aOn || bOn) {
      const int32_t* xa = aOn ? a.xs_.data() + std::size_t(A[ia].first) * 2 : nullptr;
      const int32_t* xb = bOn ? b.xs_.data() + std::size_t(B[ib].first) * 2 : nullptr;
      CombineSpans(xa, aOn ? std::size_t(A[ia].count) * 2 : 0, xb, bOn ? std::size_t(B[ib].count) * 2 : 0,
                   mode, spans);
      g.AddBand(y, next, spans.data(), spans.size());
    }
    y = next;
  }
  return g;
}

TEmfRegion TEmfRegion::FromPolygons(std::span<const TEmfPointD> points, std::span<const uint32_t> figures,
                                    bool alternate) {
  std::vector<TEdge> edges;
  std::size_t at = 0;
  for (uint32_t n : figures) {
    if (n > points.size() - at) n = uint32_t(points.size() - at);
    for (uint32_t i = 0; i < n; ++i) {
      TEmfPointD p = points[at + i], q = points[at + (i + 1) % n];
      if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(q.x) || !std::isfinite(q.y)) continue;
      if (p.y == q.y) continue;
      int dir = 1;
      if (p.y > q.y) {
        std::swap(p, q);
        dir = -1;
      }
      // rows y with p.y <= y + 0.5 < q.y
      const double first = std::ceil(p.y - 0.5), end = std::ceil(q.y - 0.5);
      const auto row = [](double v) { return int32_t(std::clamp(v, double(-kRowLimit), double(kRowLimit))); };
      TEdge e{p.x, p.y, q.x, q.y, dir, row(first), row(end)};
      if (e.firstRow < e.endRow) edges.push_back(e);
    }
    at += n;
  }
  TEmfRegion g;
  if (edges.empty()) return g;
  std::sort(edges.begin(), edges.end(),
            [](const TEdge& l, const TEdge& r) { return l.firstRow < r.firstRow; });
  std::vector<std::size_t> active;
  std::vector<std::pair<double, int>> cross;
  std::vector<int32_t> spans;
  std::size_t nextEdge = 0;
  int32_t y = edges[0].firstRow;
  int32_t lastRow = y;
  for (const TEdge& e : edges) lastRow = std::max(lastRow, e.endRow);
  const int32_t stride = std::max<int32_t>(1, (lastRow - y + kMaxScannedRows - 1) / kMaxScannedRows);
  while (nextEdge < edges.size() || !active.empty()) {
    if (active.empty()) y = std::max(y, edges[nextEdge].firstRow);
    while (nextEdge < edges.size() && edges[nextEdge].firstRow <= y) active.push_back(nextEdge++);
    std::erase_if(active, [&](std::size_t k) { return edges[k].endRow <= y; });
    if (active.empty()) continue;
    const double yc = y + 0.5;
    cross.clear();
    bool vertical = true;
    for (std::size_t k : active) {
      const TEdge& e = edges[k];
      vertical = vertical && e.x0 == e.x1;
      cross.emplace_back(e.x0 + (e.x1 - e.x0) * (yc - e.y0) / (e.y1 - e.y0), e.dir);
    }
    std::sort(cross.begin(), cross.end());
    spans.clear();
    int wind = 0;
    for (std::size_t k = 0; k + 1 < cross.size(); ++k) {
      wind += alternate ? 1 : cross[k].second;
      const bool inside = alternate ? (wind & 1) != 0 : wind != 0;
      if (!inside) continue;
      const double l = std::ceil(cross[k].first - 0.5), r = std::ceil(cross[k + 1].first - 0.5);
      if (!(l < r)) continue;
      const auto px = [](double v) {
        return int32_t(std::clamp(v, double(-kEmfDeviceLimit), double(kEmfDeviceLimit)));
      };
      const int32_t pl = px(l), pr = px(r);
      if (!spans.empty() && spans.back() >= pl)
        spans.back() = std::max(spans.back(), pr);
      else
        spans.insert(spans.end(), {pl, pr});
    }
    // Rows with only vertical edges repeat until an edge starts or ends.
    int32_t next = y + stride;
    if (vertical) {
      next = INT32_MAX;
      for (std::size_t k : active) next = std::min(next, edges[k].endRow);
      if (nextEdge < edges.size()) next = std::min(next, edges[nextEdge].firstRow);
    }
    g.AddBand(y, next, spans.data(), spans.size());
    y = next;
  }
  return g;
}

std::size_t TEmfRegion::BandAt(int32_t y) const {
  return std::size_t(std::upper_bound(bands_.begin(), bands_.end(), y,
                                      [](int32_t v, const TEmfRegionBand& b) { return v < b.bottom; }) -
                     bands_.begin());
}

const int32_t* TEmfRegion::SpanAfter(const TEmfRegionBand& b, int32_t x) const {
  const int32_t* s = xs_.data() + std::size_t(b.first) * 2;
  std::size_t lo = 0, hi = b.count;
  while (lo < hi) {
    const std::size_t mid = (lo + hi) / 2;
    if (s[mid * 2 + 1] <= x)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo < b.count ? s + lo * 2 : nullptr;
}

bool TEmfRegion::Contains(int32_t x, int32_t y) const {
  const std::size_t k = BandAt(y);
  if (k == bands_.size() || bands_[k].top > y) return false;
  const int32_t* span = SpanAfter(bands_[k], x);
  return span && span[0] <= x;
}

bool TEmfRegion::IntersectsRect(const TEmfRectL& r) const {
  const int32_t l = std::min(r.left, r.right), rr = std::max(r.left, r.right);
  const int32_t t = std::min(r.top, r.bottom), bt = std::max(r.top, r.bottom);
  if (l >= rr || t >= bt) return false;
  for (std::size_t k = BandAt(t); k < bands_.size() && bands_[k].top < bt; ++k) {
    const int32_t* span = SpanAfter(bands_[k], l);
    if (span && span[0] < rr) return true;
  }
  return false;
}

TEmfRectL TEmfRegion::Box() const {
  if (bands_.empty()) return {};
  TEmfRectL box{INT32_MAX, bands_.front().top, INT32_MIN, bands_.back().bottom};
  for (const TEmfRegionBand& b : bands_) {
    box.left = std::min(box.left, xs_[std::size_t(b.first) * 2]);
    box.right = std::max(box.right, xs_[std::size_t(b.first + b.count) * 2 - 1]);
  }
  return box;
}

void TEmfRegion::Rects(std::vector<TEmfRectL>& out) const {
  out.clear();
  for (const TEmfRegionBand& b : bands_)
    for (uint32_t i = 0; i < b.count; ++i)
      out.push_back(
          {xs_[std::size_t(b.first + i) * 2], b.top, xs_[std::size_t(b.first + i) * 2 + 1], b.bottom});
}

void TEmfRegion::Offset(int32_t dx, int32_t dy) {
  const auto add = [](int32_t v, int32_t d) {
    return int32_t(std::clamp(int64_t(v) + d, int64_t(-kEmfDeviceLimit), int64_t(kEmfDeviceLimit)));
  };
  for (TEmfRegionBand& b : bands_) {
    b.top = add(b.top, dy);
    b.bottom = add(b.bottom, dy);
  }
  for (int32_t& x : xs_) x = add(x, dx);
  // Clamping can squeeze bands or spans to nothing: rebuild without them.
  TEmfRegion g;
  for (const TEmfRegionBand& b : bands_) {
    std::vector<int32_t> s;
    for (uint32_t i = 0; i < b.count; ++i) {
      const int32_t l = xs_[std::size_t(b.first + i) * 2], r = xs_[std::size_t(b.first + i) * 2 + 1];
      if (l < r) s.insert(s.end(), {l, r});
    }
    if (!s.empty() && b.top < b.bottom && (g.bands_.empty() || g.bands_.back().bottom <= b.top))
      g.AddBand(b.top, b.bottom, s.data(), s.size());
  }
  *this = std::move(g);
}

bool TEmfRegion::operator==(const TEmfRegion& o) const {
  if (bands_.size() != o.bands_.size() || xs_ != o.xs_) return false;
  for (std::size_t k = 0; k < bands_.size(); ++k)
    if (bands_[k].top != o.bands_[k].top || bands_[k].bottom != o.bands_[k].bottom ||
        bands_[k].count != o.bands_[k].count)
      return false;
  return true;
}

}  // namespace kv
