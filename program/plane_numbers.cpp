#include "program/plane_numbers.h"

#include <cmath>
#include <limits>

namespace kv {

double SnapToGrid(double origin, double step, double value) {
  if (step == 0) return value;
  const double q = (value - origin) / step;
  double k = std::trunc(q);
  if (std::fabs(q - k) > 0.5) k += q > 0 ? 1 : -1;
  return origin + step * k;
}

int32_t IntAbs(int32_t v) {
  if (v == std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::max();
  return v < 0 ? -v : v;
}

uint8_t AngleToQuarterCode(double angle) {
  if (std::fabs(angle) < 0.01) return 0;
  if (std::fabs(angle - 90) < 0.01) return 1;
  if (std::fabs(angle + 90) < 0.01) return 3;
  return 2;
}

double QuarterCodeToAngle(uint8_t code) {
  switch (code) {
    case 1: return 90;
    case 2: return 180;
    case 3: return -90;
    default: return 0;
  }
}

}  // namespace kv
