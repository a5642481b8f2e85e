#include "comments/comment_property_values.h"

#include <algorithm>
#include <cmath>

namespace kv {

uint8_t ClampPercent(double percent) {
  if (!std::isfinite(percent)) return 1;
  return uint8_t(std::clamp(std::nearbyint(percent), 1.0, 100.0));
}

TDashPercents DashPresetPercents(int entry, double gap, double dash, double shortDash) {
  TDashPercents p;
  auto share = [](double part, double period) { return period > 0 ? part * 100 / period : 0.0; };
  switch (entry) {
    case 6:  // dotted: a dot is the short dash
      p.gap = ClampPercent(share(gap, gap + dash));
      p.shortDash = ClampPercent(100 - p.gap);
      break;
    case 7:
    case 8:
      p.gap = ClampPercent(share(gap, gap + dash));
      p.longDash = ClampPercent(100 - p.gap);
      break;
    case 9:
    case 10:
    case 11:
    case 12:
    case 13: {
      const int shorts = entry <= 10 ? 1 : entry <= 12 ? 2 : 3;
      const double period = (shorts + 1) * gap + dash + shorts * shortDash;
      p.gap = ClampPercent(share(gap, period));
      p.shortDash = ClampPercent(share(shortDash, period));
      p.longDash = ClampPercent(100.0 - (shorts + 1) * p.gap - shorts * p.shortDash);
      break;
    }
    default: break;
  }
  return p;
}

int DashTableRow(int entry) { return std::clamp(entry - 6, 0, 5); }

uint8_t ControlPointOfEntry(int entry) {
  entry = std::clamp(entry, 0, 17);
  return uint8_t(entry < 9 ? entry + 1 : entry + 2);
}

int EntryOfControlPoint(uint8_t cp) {
  if (cp >= 1 && cp <= 9) return cp - 1;
  if (cp >= 11 && cp <= 19) return cp - 2;
  return 0;
}

double TextSizeStep(double value, double remembered) {
  if (value != 0) return value;
  return remembered >= 0 ? -0.1 : 0.1;
}

}  // namespace kv
