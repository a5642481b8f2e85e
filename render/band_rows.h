// The rows of the page that a banded raster export draws at the moment.
#pragma once

#include <cstdint>
#include <vector>

namespace kv {

class TDeviceContext;

// The device rows of the page's fills on the bitmap device, measured on the
// first band that meets them and kept for the page's other bands. There a
// row depends on the world y, the view's scale and y offset, its half
// height and the job's y offset only; a fill met under another mapping, or
// whose box rows differ from those kept (a handle used again for another
// shape), is measured again.
struct TFillRowCache {
  struct TKey {
    double scale = 0, offsetY = 0;
    int32_t halfHeight = 0, deviceOffsetY = 0;
    bool operator==(const TKey&) const = default;
  };
  struct TRows {
    int32_t yMin = 0, yMax = 0;  // the box's world rows
    int32_t lo = 1, hi = 0;      // its device rows (lo > hi: not measured)
  };
  bool keyed = false;
  TKey key;
  std::vector<TRows> rows;  // by polygon handle
};

// A banded export plays the whole page once for every band; the fills use
// the band's rows to skip the shapes that lie wholly above or below them.
// Unset outside a banded export (each thread has its own).
struct TBandRows {
  const TDeviceContext* surface = nullptr;  // the band's surface
  int32_t top = 0, end = 0;                 // its device rows [top, end)
  TFillRowCache* fillRows = nullptr;        // the page's, when it keeps them
  // The surface only measures where drawing reaches (nothing is drawn): a
  // fill there may stand for its box.
  bool measures = false;
};
TBandRows& ActiveBandRows();

// Sets the band's rows for the life of the object.
class TActiveBand {
 public:
  TActiveBand(const TDeviceContext* surface, int32_t top, int32_t end, TFillRowCache* fillRows = nullptr,
              bool measures = false) {
    ActiveBandRows() = {surface, top, end, fillRows, measures};
  }
  ~TActiveBand() { ActiveBandRows() = {}; }
  TActiveBand(const TActiveBand&) = delete;
  TActiveBand& operator=(const TActiveBand&) = delete;
};

}  // namespace kv
