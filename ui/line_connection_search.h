// The line connection search: from a picked line or arc, every segment of
// the current page that connects to it, then everything connecting to
// those, breadth first, into chain 1 of the chain store. Each segment found
// is drawn at once; between two page passes the caller's pump runs (it may
// ask the search to stop).
#pragma once

#include <cstdint>
#include <functional>

#include "model/chain_store.h"
#include "render/display_list_search.h"
#include "ui/measure_math.h"

namespace kv {

struct TLineConnectionOptions {
  TConnectionRules rules;
  int32_t maxSegments = 20;  // the picked segment included
  uint8_t chainCount = 2;    // found lines kept
  uint8_t color = 0;         // pen number of the result's colour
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
