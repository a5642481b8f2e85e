// The line connection search: from a picked line or arc, every segment of
// the current page that connects to it, then everything connecting to
// those, breadth first, into chain 1 of the chain store. Each segment found
// is drawn at once; between two page passes the caller's pump runs (it may
// ask the search to stop).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "model/chain_store.h"
#include "render/display_list_search.h"
#include "render/measure_math.h"

namespace kv {

struct TLineConnectionOptions {
  TConnectionRules rules;
  int32_t maxSegments = 20;  // the picked segment included
  uint8_t chainCount = 2;    // found lines kept
  uint8_t color = 0;         // pen number of the result's colour
  // Each pass tests only the segments whose boxes come near the segment
  // being expanded (the page is walked once); the result and its order are
  // the plain walk's.
  bool useIndex = true;
};

// The segments of a page in page order with a grid over their boxes.
class TPageSegmentIndex {
 public:
  void Build(std::vector<TPageSegment> segments);
  // The segments that may connect to a, in page order: those whose box,
  // widened by a margin beyond every connection tolerance, meets a's;
  // scaled arcs always (their tests run in their unscaled space).
  void Candidates(const TChainSegment& a, std::vector<uint32_t>& out) const;
  const TPageSegment& operator[](uint32_t i) const { return segments_[i]; }
  size_t size() const { return segments_.size(); }

 private:
  struct TBox {
    double x0, y0, x1, y1;
  };
  static bool BoxOf(const TChainSegment& s, TBox& box);
  void CellRange(const TBox& b, int& cx0, int& cy0, int& cx1, int& cy1) const;
  std::vector<TPageSegment> segments_;
  std::vector<uint32_t> everywhere_;
  double gx0_ = 0, gy0_ = 0, cell_ = 1;
  int nx_ = 0, ny_ = 0;
  std::vector<uint32_t> cellStart_, cellItems_;
};

struct TLineConnectionHooks {
  // A segment found (mirror: the item is drawn between the mirror switch).
  std::function<void(const TChainSegment&, bool mirror)> drawItem;
  // After each page pass: pending events run; setting stop ends the search
  // at the next pass boundary.
  std::function<void(bool& stop)> pump;
};

// The picked item (kind 2 line, 0 arc) as the first segment of a line.
TChainSegment PickedChainSegment(const TFoundItem& picked);

// Runs the search; returns the number of page passes. Chain 1 holds the
// found line afterwards, cleaned and joined, its first Tag the colour pen.
int RunLineConnectionSearch(TDisplayListSearch& search, TChainStore& chains, const TChainSegment& picked,
                            const TLineConnectionOptions& options, const TLineConnectionHooks& hooks);

}  // namespace kv
