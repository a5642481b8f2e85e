// The rows of the page that a banded raster export draws at the moment.
#pragma once

#include <cstdint>

namespace kv {

class TDeviceContext;

// A banded export plays the whole page once for every band; the fills use
// the band's rows to skip the shapes that lie wholly above or below them.
// Unset outside a banded export (each thread has its own).
struct TBandRows {
  const TDeviceContext* surface = nullptr;  // the band's surface
  int32_t top = 0, end = 0;                 // its device rows [top, end)
};
TBandRows& ActiveBandRows();

// Sets the band's rows for the life of the object.
class TActiveBand {
 public:
  TActiveBand(const TDeviceContext* surface, int32_t top, int32_t end) {
    ActiveBandRows() = {surface, top, end};
  }
  ~TActiveBand() { ActiveBandRows() = {}; }
  TActiveBand(const TActiveBand&) = delete;
  TActiveBand& operator=(const TActiveBand&) = delete;
};

}  // namespace kv
