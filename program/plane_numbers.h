// Numbers of the drawing plane: snapping to a grid, the quarter-turn codes
// of angles and a saturating absolute value.
#pragma once

#include <cstdint>

namespace kv {

// origin + step x k with k the number of steps to the nearest grid point, a
// tie going towards the origin. A step of 0 leaves the value.
double SnapToGrid(double origin, double step, double value);
// Absolute value; INT32_MIN saturates to INT32_MAX.
int32_t IntAbs(int32_t v);
// 0 for 0, 1 for 90, 3 for -90 (within 0.01), else 2; and back.
uint8_t AngleToQuarterCode(double angle);
double QuarterCodeToAngle(uint8_t code);

}  // namespace kv
