/*
 * Grows a connected line from one picked segment by using the chain itself as the work queue: each
 * segment found is added to the chain, and a cursor following Next later expands it in turn. With
 * the index on, the page is read once into a grid and each expansion tests only nearby segments;
 * otherwise every expansion walks the page again. The chain lookup keeps a segment from being
 * added twice, which also lets closed outlines come to an end.
 */
#include "render/line_connection_search.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "model/numeric.h"

namespace kv {

namespace {

// Points within this distance of a segment lie on it (0.1 mm).
constexpr double kConnectTolerance = 4.0;

// Beyond every distance the connection tests allow (ends 0.5, points on
// lines 4, crossings 2 outside a range, rounded crossing points).
constexpr double kIndexMargin = 8.0;
// A segment over more cells than this is tested against every pick.
constexpr int kMaxCellsPerItem = 16;

// The segments of the line being grown, found by their start point: a
// segment equal to another starts less than 0.5 away, so in the same unit
// cell or a neighbouring one.
class TChainLookup {
 public:
  void Add(const TChainSegment& s) {
    byStart_.emplace(Key(Cell(s.X1), Cell(s.Y1)), uint32_t(segments_.size()));
    segments_.push_back(s);
  }
  // Looks in the 3 by 3 cells around b's start. Different cells may share a hash key, which costs
  // extra SameSegment tests but gives no false match.
  bool Holds(const TChainSegment& b) const {
    const int64_t cx = Cell(b.X1), cy = Cell(b.Y1);
    for (int64_t dy = -1; dy <= 1; ++dy)
      for (int64_t dx = -1; dx <= 1; ++dx) {
        const auto range = byStart_.equal_range(Key(cx + dx, cy + dy));
        for (auto it = range.first; it != range.second; ++it)
          if (SameSegment(segments_[it->second], b)) return true;
      }
    return false;
  }

 private:
  // The clamp comes before the cast because converting a double outside the int64_t range is
  // undefined; non-finite values share cell 0.
  static int64_t Cell(double v) {
    return std::isfinite(v) ? int64_t(std::floor(std::clamp(v, -4e18, 4e18))) : 0;
  }
  static uint64_t Key(int64_t x, int64_t y) { return uint64_t(x) * 0x9E3779B97F4A7C15ull ^ uint64_t(y); }
  std::vector<TChainSegment> segments_;
  std::unordered_multimap<uint64_t, uint32_t> byStart_;
};

}  // namespace

// ---- the page index ------------------------------------------------------------------

bool TPageSegmentIndex::BoxOf(const TChainSegment& s, TBox& b) {
  if (s.Kind == 2) {
    b = {std::min(s.X1, s.X2), std::min(s.Y1, s.Y2), std::max(s.X1, s.X2), std::max(s.Y1, s.Y2)};
  } else {
    // False means no usable box: Build then puts the segment in everywhere_, and Candidates
    // returns the whole page for such a pick.
    if (s.Scaled) return false;
    // An arc gets the box of its full circle whatever its angles, which may yield extra candidates
    // but misses none.
    const double r = Distance(s.CX, s.CY, s.X1, s.Y1);
    b = {s.CX - r, s.CY - r, s.CX + r, s.CY + r};
  }
  b.x0 -= kIndexMargin, b.y0 -= kIndexMargin, b.x1 += kIndexMargin, b.y1 += kIndexMargin;
  return std::isfinite(b.x0) && std::isfinite(b.y0) && std::isfinite(b.x1) && std::isfinite(b.y1);
}

void TPageSegmentIndex::CellRange(const TBox& b, int& cx0, int& cy0, int& cx1, int& cy1) const {
  // Clamping puts boxes beyond the grid into its border cells, so a pick outside the page's extent
  // still gets a valid range.
  auto cell = [&](double v, double origin, int n) {
    return int(std::clamp(std::floor((v - origin) / cell_), 0.0, double(n - 1)));
  };
  cx0 = cell(b.x0, gx0_, nx_), cx1 = cell(b.x1, gx0_, nx_);
  cy0 = cell(b.y0, gy0_, ny_), cy1 = cell(b.y1, gy0_, ny_);
}

void TPageSegmentIndex::Build(std::vector<TPageSegment> segments) {
  segments_ = std::move(segments);
  everywhere_.clear();
  const size_t n = segments_.size();
  std::vector<TBox> boxes(n);
  std::vector<uint8_t> gridded(n, 0);
  TBox all{1e300, 1e300, -1e300, -1e300};
  for (size_t i = 0; i < n; ++i) {
    if (!BoxOf(ChainSegmentOf(segments_[i]), boxes[i])) continue;
    gridded[i] = 1;
    all = {std::min(all.x0, boxes[i].x0), std::min(all.y0, boxes[i].y0), std::max(all.x1, boxes[i].x1),
           std::max(all.y1, boxes[i].y1)};
  }
  // About one cell per segment, at most 1024 a side.
  const double w = std::max(all.x1 - all.x0, 1.0), h = std::max(all.y1 - all.y0, 1.0);
  // For 100 segments over 1000 x 400 the cell is sqrt(400000 / 100), about 63.2, giving 16 x 7 =
  // 112 cells.
  cell_ = std::max({std::sqrt(w * h / double(std::max<size_t>(n, 1))), w / 1024, h / 1024, 1.0});
  gx0_ = all.x0, gy0_ = all.y0;
  nx_ = int(std::min(1024.0, std::floor(w / cell_) + 1));
  ny_ = int(std::min(1024.0, std::floor(h / cell_) + 1));
  // No segment had a box, so the extents are still inverted; one empty cell keeps the arrays valid
  // while everything sits in everywhere_.
  if (all.x0 > all.x1) nx_ = ny_ = 1;
  // Two passes over the boxes: the counts per cell, then the items.
  cellStart_.assign(size_t(nx_) * size_t(ny_) + 1, 0);
  // Counts go in one slot late, at c + 1, so the running sum turns them into start offsets: counts
  // 2, 0, 3 become 0, 2, 2, 5, and cell c owns the items from cellStart_[c] up to cellStart_[c +
  // 1].
  for (int pass = 0; pass < 2; ++pass) {
    std::vector<uint32_t> fill;
    if (pass == 1) {
      for (size_t c = 1; c < cellStart_.size(); ++c) cellStart_[c] += cellStart_[c - 1];
      cellItems_.assign(cellStart_.back(), 0);
      fill.assign(cellStart_.begin(), cellStart_.end() - 1);
    }
    for (size_t i = 0; i < n; ++i) {
      int cx0, cy0, cx1, cy1;
      if (gridded[i]) CellRange(boxes[i], cx0, cy0, cx1, cy1);
      // The gridded test must come first, since the cell range is left unset for a segment without
      // a box.
      if (!gridded[i] || (cx1 - cx0 + 1) * (cy1 - cy0 + 1) > kMaxCellsPerItem) {
        if (pass == 0) everywhere_.push_back(uint32_t(i));
        continue;
      }
      for (int y = cy0; y <= cy1; ++y)
        for (int x = cx0; x <= cx1; ++x) {
          const size_t c = size_t(y) * size_t(nx_) + size_t(x);
          if (pass == 0)
            ++cellStart_[c + 1];
          else
            cellItems_[fill[c]++] = uint32_t(i);
        }
    }
  }
}

void TPageSegmentIndex::Candidates(const TChainSegment& a, std::vector<uint32_t>& out) const {
  out.clear();
  TBox b;
  int cx0 = 0, cy0 = 0, cx1 = -1, cy1 = -1;
  if (BoxOf(a, b)) CellRange(b, cx0, cy0, cx1, cy1);
  // The initial cx1 of -1 survives when a has no box. That case, and a range over 4096 cells,
  // falls back to the whole page.
  if (cx1 < cx0 || (int64_t(cx1) - cx0 + 1) * (int64_t(cy1) - cy0 + 1) > 4096) {
    out.resize(segments_.size());
    for (size_t i = 0; i < out.size(); ++i) out[i] = uint32_t(i);
    return;
  }
  for (int y = cy0; y <= cy1; ++y)
    for (int x = cx0; x <= cx1; ++x) {
      const size_t c = size_t(y) * size_t(nx_) + size_t(x);
      out.insert(out.end(), cellItems_.begin() + cellStart_[c], cellItems_.begin() + cellStart_[c + 1]);
    }
  out.insert(out.end(), everywhere_.begin(), everywhere_.end());
  // A segment lying in several cells is collected several times. Sorting by index restores page
  // order, which the search needs to see a record's segments together, and puts duplicates side by
  // side for unique.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
}

// ---- the search ----------------------------------------------------------------------------

TChainSegment PickedChainSegment(const TFoundItem& picked) {
  TChainSegment a;
  a.Tag = picked.pen;
  a.Kind = picked.kind == 2 ? 2 : 0;
  if (a.Kind == 2) {
    a.X1 = picked.x1, a.Y1 = picked.y1, a.X2 = picked.x2, a.Y2 = picked.y2;
  } else {
    a.CX = picked.cx, a.CY = picked.cy;
    // End points are taken from the unscaled centre and radius; the scale factors travel
    // separately in ScaleX and ScaleY.
    a.X1 = picked.cx + picked.radius * CosDeg(picked.startAngle);
    a.Y1 = picked.cy + picked.radius * SinDeg(picked.startAngle);
    a.X2 = picked.cx + picked.radius * CosDeg(picked.endAngle);
    a.Y2 = picked.cy + picked.radius * SinDeg(picked.endAngle);
    a.Direction = picked.direction;
  }
  a.Scaled = picked.scaled ? 1 : 0;
  a.ScaleX = picked.xFactor, a.ScaleY = picked.yFactor;
  return a;
}

int RunLineConnectionSearch(TDisplayListSearch& search, TChainStore& chains, const TChainSegment& picked,
                            const TLineConnectionOptions& o, const TLineConnectionHooks& hooks) {
  chains.ChainCount = o.chainCount;
  chains.PushEmptyChain();
  uint32_t cursor = chains.NewChainSegment(picked);
  TChainLookup lookup;
  lookup.Add(picked);
  if (hooks.drawItem) hooks.drawItem(picked, true);
  // The picked segment counts, so a limit of 20 leaves room for 19 more, and a limit of 1 returns
  // without any pass.
  int32_t count = 1;
  int passes = 0;
  bool stop = false;
  TChainSegment a = picked;
  const auto more = [&] { return count < o.maxSegments; };
  // Tests against a by reference, so the same lambda serves every expansion as the loop below
  // moves a along the chain.
  const auto visit = [&](const TPageSegment& g) {
    const TChainSegment b = ChainSegmentOf(g);
    if (!SegmentsConnect(a, b, o.rules, kConnectTolerance) || lookup.Holds(b)) return;
    chains.NewChainSegment(b);
    lookup.Add(b);
    ++count;
    if (hooks.drawItem) hooks.drawItem(b, false);
  };
  TPageSegmentIndex index;
  std::vector<uint32_t> candidates;
  if (o.useIndex) {
    std::vector<TPageSegment> page;
    search.ScanPageSegments([] { return true; }, [&](const TPageSegment& g) { page.push_back(g); });
    index.Build(std::move(page));
  }
  for (;;) {
    if (!stop && count < o.maxSegments) {
      if (o.useIndex) {
        // The limit holds before every record, as the walk tests it.
        index.Candidates(a, candidates);
        // A start value meant to differ from the first record, so the limit is tested there too.
        // Within a record it is not tested, so the count can end above maxSegments.
        uint64_t record = UINT64_MAX;
        for (const uint32_t i : candidates) {
          const TPageSegment& g = index[i];
          if (g.record != record) {
            if (count >= o.maxSegments) break;
            record = g.record;
          }
          visit(g);
        }
      } else {
        search.ScanPageSegments(more, visit);
      }
      ++passes;
      if (hooks.pump) hooks.pump(stop);
    }
    const TChainSegment* cur = chains.segments.Find(cursor);
    // Next is read only after the pass, so segments just appended behind the cursor are still
    // expanded. Once the limit is reached, the cursor runs to the chain's end without further
    // passes.
    if (stop || !cur || cur->Next == 0) break;
    cursor = cur->Next;
    a = chains.segments[cursor];
  }
  // The colour replaces the picked pen in the head's Tag before the clean-up; a head of 0 means
  // chain 1 is empty.
  if (chains.ChainHeads[1]) chains.segments[chains.ChainHeads[1]].Tag = o.color;
  chains.CleanUpChains();
  return passes;
}

}  // namespace kv
