/*
 * Turns a chord tolerance, held either as an angle or as a distance from the arc, into a number of
 * straight pieces.
 */
#include "interpreter/geometry.h"

#include <algorithm>
#include <cmath>

#include "interpreter/drawing.h"
#include "interpreter/numeric.h"

namespace kv {

double ArcCosDeg(double v) { return std::acos(std::clamp(v, -1.0, 1.0)) * 57.2957795130823; }

int32_t ArcChordCount(TDrawing& d, double sweep, double radius) {
  TGraphicsState& g = d.gfx;
  double t = g.chordTolerance;
  if (!(t > 0)) {
    t = 5;
  } else if (g.chordToleranceMode == 1) {
    if (d.coord.scaling) t *= std::max(d.coord.sx, d.coord.sy);
    if (t > radius) {
      t = 90;
    } else {
      // A chord that strays t from radius r spans 2 * acos((r - t) / r): r 100 and t 1 give about
      // 16.2 degrees, so 22 chords for a full circle.
      t = std::max(2 * ArcCosDeg((radius - t) / radius), 0.001);
    }
  } else {
    t = std::clamp(t, 0.001, 180.0);
  }
  g.chordTolerance = t;
  const double n = std::fabs(sweep) / t;
  if (!(n < 36000)) return 36000;  // also catches NaN
  return std::clamp<int32_t>(int32_t(RoundEven(n)), 3, 36000);
}

}  // namespace kv
