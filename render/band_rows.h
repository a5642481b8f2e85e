// The caches of a render view's fills: the rows of the page that a banded
// raster export draws at the moment, and the steps of the arcs flattened
// last.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kv {

class TDeviceContext;
struct TRasterGreyCache;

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
// Unset outside a banded export (each render view has its own).
struct TBandRows {
  const TDeviceContext* surface = nullptr;  // the band's surface
  int32_t top = 0, end = 0;                 // its device rows [top, end)
  TFillRowCache* fillRows = nullptr;        // the page's, when it keeps them
  TRasterGreyCache* greys = nullptr;        // the page's grey pictures, likewise
  // The surface only measures where drawing reaches (nothing is drawn): a
  // fill there may stand for its box.
  bool measures = false;
};
// Sets a render view's band rows (TRenderView::BandRows) for the life of
// the object.
class TActiveBand {
 public:
  TActiveBand(TBandRows& rows, const TDeviceContext* surface, int32_t top, int32_t end,
              TFillRowCache* fillRows = nullptr, bool measures = false, TRasterGreyCache* greys = nullptr)
      : rows_(rows) {
    rows_ = {surface, top, end, fillRows, greys, measures};
  }
  ~TActiveBand() { rows_ = {}; }
  TActiveBand(const TActiveBand&) = delete;
  TActiveBand& operator=(const TActiveBand&) = delete;

 private:
  TBandRows& rows_;
};

// The cosines and sines of an arc's inner steps (a0 + delta * i for i in
// 1..n-1), kept for the arcs flattened last: a board flashes one pad or hole
// thousands of times, and every flash walks the same angles about its own
// centre. The values are those the walk would compute itself, so a cached
// arc lands on the same pixels. A few arcs are kept per render view (a fill
// of round pads and oval ends alternates between two or three).
class TArcSteps {
 public:
  const double* Get(double a0, double delta, int32_t n) {
    for (TEntry& e : entries_)
      if (e.n == n && e.a0 == a0 && e.delta == delta) return e.cosSin.data();
    TEntry& e = entries_[next_];
    next_ = (next_ + 1) % entries_.size();
    e.a0 = a0;
    e.delta = delta;
    e.n = n;
    e.cosSin.resize(2 * std::size_t(n));
    for (int32_t i = 1; i < n; ++i) {
      const double a = a0 * (3.14159265358979323846 / 180.0) + delta * i;
      e.cosSin[2 * i] = std::cos(a);
      e.cosSin[2 * i + 1] = std::sin(a);
    }
    return e.cosSin.data();
  }

 private:
  struct TEntry {
    double a0 = 0, delta = 0;
    int32_t n = 0;               // 0: empty
    std::vector<double> cosSin;  // cos, sin of step i at 2i, 2i + 1
  };
  std::array<TEntry, 4> entries_;
  std::size_t next_ = 0;
};

}  // namespace kv
