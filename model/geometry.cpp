/*
 * Computes points, boxes, angles and crossings in plotter units. The integer transforms all end in
 * RotatePointInt and saturate at the int32 limits instead of wrapping. ArcChordCount,
 * GetLabelCorners and GetLabelBounds read and change the drawing passed to them, while the other
 * functions work only on their arguments. For hatching, PolygonAngleExtents gives the range of
 * scan lines, the two crossing functions append to one list per scan line, and SortCrossings
 * orders that list once every edge has been added.
 */
#include "model/geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "model/drawing.h"
#include "model/numeric.h"

namespace kv {

namespace {

constexpr int32_t kIntLo = std::numeric_limits<int32_t>::min();
constexpr int32_t kIntHi = std::numeric_limits<int32_t>::max();

// The sum is formed in 64 bits, so it cannot wrap before the clamp: 2147483647 + 1 gives
// 2147483647.
int32_t AddSat(int64_t a, int64_t b) { return int32_t(std::clamp<int64_t>(a + b, kIntLo, kIntHi)); }

}  // namespace

// ---- transforms -------------------------------------------------------------

void RotatePoint(double& x, double& y, double cx, double cy, double angle) {
  if (angle == 0) return;
  // Both offsets are taken before x is overwritten, because the new y still needs the old x.
  const double dx = x - cx, dy = y - cy;
  // The angle is compared exactly, and the quarter turns only swap and negate offsets, so no sine
  // error enters: (10, 0) about the origin at 90 becomes (0, 10). Other spellings of a quarter
  // turn, such as 270, take the general branch.
  if (angle == 90) {
    x = cx - dy;
    y = cy + dx;
  } else if (angle == -90) {
    x = cx + dy;
    y = cy - dx;
  } else if (angle == 180) {
    x = cx - dx;
    y = cy - dy;
  } else {
    const double s = SinDeg(angle), c = CosDeg(angle);
    x = cx + (dx * c - dy * s);
    y = cy + (dy * c + dx * s);
  }
}

void RotatePointInt(int32_t cx, int32_t cy, int32_t& x, int32_t& y, double angle) {
  if (angle == 0) return;
  // Two int32 values can lie almost 2^32 apart, so the difference needs 64 bits.
  const int64_t dx = int64_t(x) - cx, dy = int64_t(y) - cy;
  if (angle == 90) {
    x = AddSat(cx, -dy);
    y = AddSat(cy, dx);
  } else if (angle == -90) {
    x = AddSat(cx, dy);
    y = AddSat(cy, -dx);
  } else if (angle == 180) {
    x = AddSat(cx, -dx);
    y = AddSat(cy, -dy);
  } else {
    const double s = SinDeg(angle), c = CosDeg(angle);
    // The offset is rounded before the centre is added, so a shape rotates to the same pixels
    // wherever its centre lies. An offset of 2.5 about 1 gives 1 + 2 = 3, whereas rounding the sum
    // 3.5 to even would give 4.
    x = RoundSaturate(cx + RoundEven(double(dx) * c - double(dy) * s));
    y = RoundSaturate(cy + RoundEven(double(dy) * c + double(dx) * s));
  }
}

void ScaleRotatePointInt(int32_t cx, int32_t cy, int32_t& x, int32_t& y, double factor, double angle) {
  if (factor != 1) {
    // Scaling is about the origin even when the rotation centre is elsewhere. With centre (10, 0),
    // factor 2 and angle 90, the point (10, 0) goes to (20, 0) and then to (10, 10);
    // ScaleRotatePointAboutInt would leave it at (10, 0).
    x = RoundSaturate(x * factor);
    y = RoundSaturate(y * factor);
  }
  RotatePointInt(cx, cy, x, y, angle);
}

void ScaleRotatePointAboutInt(int32_t cx, int32_t cy, int32_t& x, int32_t& y, double factor, double angle) {
  if (factor != 1) {
    x = RoundSaturate(cx + RoundEven(factor * (double(x) - cx)));
    y = RoundSaturate(cy + RoundEven(factor * (double(y) - cy)));
  }
  RotatePointInt(cx, cy, x, y, angle);
}

void TransformPointByPlacement(const TPlacementTransform& p, int32_t& x, int32_t& y) {
  if (!p.active) return;
  ScaleRotatePointInt(0, 0, x, y, p.scale, p.angle);
  // The offset comes last, so it is itself neither scaled nor rotated.
  x = AddSat(x, p.offsetX);
  y = AddSat(y, p.offsetY);
}

void TransformRect(int32_t offsetX, int32_t offsetY, TIntRect& r, double factor, double angle) {
  // All four corners are copied out first, since at an oblique angle any of them can become an
  // extreme. The result is ordered, x1 <= x2 and y1 <= y2, even if the input was not.
  int32_t xs[4] = {r.x1, r.x2, r.x2, r.x1};
  int32_t ys[4] = {r.y1, r.y1, r.y2, r.y2};
  for (int i = 0; i < 4; ++i) {
    ScaleRotatePointInt(0, 0, xs[i], ys[i], factor, angle);
    xs[i] = AddSat(xs[i], offsetX);
    ys[i] = AddSat(ys[i], offsetY);
  }
  r.x1 = *std::min_element(xs, xs + 4);
  r.x2 = *std::max_element(xs, xs + 4);
  r.y1 = *std::min_element(ys, ys + 4);
  r.y2 = *std::max_element(ys, ys + 4);
}

void ScalePointAbout(bool flag, double& x, double& y, double cx, double cy, float fx, float fy) {
  if (!flag) return;
  x = cx + (x - cx) * fx;
  y = cy + (y - cy) * fy;
}

void UnscalePointAbout(bool flag, double& x, double& y, double cx, double cy, float fx, float fy) {
  if (!flag) return;
  x = cx + (x - cx) / fx;
  y = cy + (y - cy) / fy;
}

void RotateVector(double& rx, double& ry, double x, double y, double sine, double cosine) {
  rx = x * cosine - y * sine;
  ry = y * cosine + x * sine;
}

void NormalizeAngle(float& angle) {
  // Infinity minus 360 is still infinity, so the first loop below would never end.
  if (!std::isfinite(angle)) return;  // nothing sensible to bring into range
  // Far-off angles are first reduced in one step; repeated subtraction would
  // stop making progress once 360 is below the float's resolution.
  if (std::fabs(angle) > 100000.0f) angle = std::fmod(angle, 360.0f);
  while (angle > 180.001f) angle -= 360;
  while (angle < -180.001f) angle += 360;
  // The loops stop 0.001 outside the half turn so that values just past it can snap here: 180.0005
  // becomes 180, and 450, reduced to 90, stays 90.
  for (float snap : {0.0f, 90.0f, 180.0f, -90.0f, -180.0f}) {
    if (std::fabs(angle - snap) <= 0.001f) {
      angle = snap == -180.0f ? 180.0f : snap;
      break;
    }
  }
}

// ---- comparisons ------------------------------------------------------------

int32_t IntMax(int32_t a, int32_t b) { return a > b ? a : b; }
int32_t IntMin(int32_t a, int32_t b) { return a < b ? a : b; }
// A comparison with NaN is false, so b is returned if either argument is NaN; FloatMin does the
// same.
double FloatMax(double a, double b) { return a > b ? a : b; }
double FloatMin(double a, double b) { return a < b ? a : b; }

bool IsIntBetween(int32_t v, int32_t a, int32_t b) {
  return a <= b ? (a <= v && v <= b) : (b <= v && v <= a);
}

bool IsFloatBetween(double v, double a, double b) { return a <= b ? (a <= v && v <= b) : (b <= v && v <= a); }

bool IsBetweenWithTolerance(double tolerance, double v, double a, double b) {
  if (a > b) std::swap(a, b);
  return a - tolerance <= v && v <= b + tolerance;
}

double ArcCosDeg(double v) {
  v = std::clamp(v, -1.0, 1.0);
  // The sine is taken as the non-negative root, which keeps the angle in 0..180; the clamp above
  // keeps the root's argument from going negative.
  return AngleOfVector(std::sqrt(1 - v * v), v);
}

// ---- pick tests ---------------------------------------------------------------

uint8_t IsPointOnSegment(double tolerance, double x1, double y1, double x2, double y2, double px, double py) {
  // The distance below is measured to the endless line, so this box test is what confines the hit
  // to the segment's length.
  if (!IsBetweenWithTolerance(tolerance, px, x1, x2) || !IsBetweenWithTolerance(tolerance, py, y1, y2))
    return 0;
  // A segment without length would divide by zero below; it counts as missed.
  if (x1 == x2 && y1 == y2) return 0;
  const double len = std::hypot(x2 - x1, y2 - y1);
  const double dist = std::fabs((y2 - y1) * px - (x2 - x1) * py + x2 * y1 - y2 * x1) / len;
  if (dist > tolerance) return 0;
  double a1 = x1, a2 = x2, p = px;
  // The nearer end is judged along the longer axis, where the ends are furthest apart. For (0,
  // 0)-(10, 100) and py = 60 the middle is 50, so the answer is 2; the exact middle also gives 2.
  if (std::fabs(y2 - y1) > std::fabs(x2 - x1)) {
    a1 = y1;
    a2 = y2;
    p = py;
  }
  const double mid = (a1 + a2) / 2;
  const bool nearEnd2 = a2 >= a1 ? p >= mid : p <= mid;
  return nearEnd2 ? 2 : 1;
}

uint8_t IsPointOnArc(double tolerance, uint8_t direction, double x1, double y1, double cx, double cy,
                     double x2, double y2, double px, double py) {
  const double r1 = Distance(cx, cy, px, py);
  if (r1 <= tolerance) return 1;
  const double r0 = Distance(cx, cy, x1, y1);
  if (std::fabs(r0 - r1) > tolerance) return 0;
  const bool ccw = direction == 1;
  const double a1 = AngleOfVector(y1 - cy, x1 - cx);
  const double a2 = AngleOfVector(y2 - cy, x2 - cx);
  // u to v is the same sweep read counter-clockwise, so a clockwise arc swaps its ends.
  const double u = ccw ? a1 : a2, v = ccw ? a2 : a1;
  double w = AngleOfVector(py - cy, px - cx);
  bool upper;
  if (u < v) {
    if (w < u || w > v) return 0;
    upper = w >= (u + v) / 2;
  } else {
    // Here the sweep crosses the jump from 180 to -180, or the ends coincide and every direction
    // is accepted. With u = 170, v = -170 and w = -175, w becomes 185, which is past the middle,
    // 180.
    if (w > v && w < u) return 0;
    if (w < v) w += 360;
    upper = w >= (u + v + 360) / 2;
  }
  // The upper half lies next to v, which is point 2 of a counter-clockwise arc but point 1 of a
  // clockwise one.
  return (upper == ccw) ? 2 : 1;
}

bool IsWithinArcSweep(uint8_t direction, double sx, double sy, double cx, double cy, double ex, double ey,
                      double px, double py) {
  const double s = AngleOfVector(sy - cy, sx - cx);
  const double e = AngleOfVector(ey - cy, ex - cx);
  const double w = AngleOfVector(py - cy, px - cx);
  // Start and end directions this close are taken as a full circle, not as an empty sweep.
  if (std::fabs(s - e) <= 0.001) return true;
  if (direction == 1) {
    // The sweep runs through 180, so it is tested in two pieces: from 170 to -170 it accepts
    // 170..180 and -180..-170.
    if (s > e) return (w >= s && w <= 180) || (w >= -180 && w <= e);
    return w >= s && w <= e;
  }
  if (s < e) return (w >= -180 && w <= s) || (w >= e && w <= 180);
  return w >= e && w <= s;
}

// ---- lines --------------------------------------------------------------------

TLineIntersection IntersectLines(double x1, double y1, double x2, double y2, double x3, double y3, double x4,
                                 double y4) {
  TLineIntersection r;
  const double d = (y2 - y1) * (x4 - x3) - (y4 - y3) * (x2 - x1);
  // d is the cross product of the two directions, so it grows with both lengths as well as with
  // the angle between them. The negated test also rejects NaN.
  if (!(std::fabs(d) >= 10)) return r;
  const double x = ((x2 - x1) * (x4 * y3 - x3 * y4) - (x4 - x3) * (y1 * x2 - y2 * x1)) / d;
  // The limit fits in int32, which keeps the casts below in range.
  if (!(std::fabs(x) <= 5e8)) return r;
  const double y = ((y4 - y3) * (y2 * x1 - y1 * x2) - (y2 - y1) * (x3 * y4 - x4 * y3)) / d;
  if (!(std::fabs(y) <= 5e8)) return r;
  r.x = int32_t(RoundEven(x));
  r.y = int32_t(RoundEven(y));
  r.found = 1;
  return r;
}

TPerpendicularFoot PerpendicularFoot(double ax, double ay, double bx, double by, double px, double py) {
  TPerpendicularFoot f;
  const double q = (bx - ax) * (bx - ax) + (by - ay) * (by - ay);
  // q is the squared length; the early return avoids dividing by a value near zero.
  if (q < 0.1) {
    f.x = (ax + bx) / 2;
    f.y = (ay + by) / 2;
    f.distance = Distance(px, py, ax, ay);
    return f;
  }
  // h is the signed distance times the length of AB. For A (0, 0), B (10, 0), P (3, 4): h = -40
  // and q = 100, so the distance is 40 / 10 = 4 and the foot is (3, 0).
  const double h = (by - ay) * px + (ax - bx) * py + (ay * bx - by * ax);
  f.distance = std::fabs(h) / std::sqrt(q);
  f.x = px - (h / q) * (by - ay);
  f.y = py - (h / q) * (ax - bx);
  return f;
}

void InitLineOffset(TLineOffset& rec, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  rec.x1 = x1;
  rec.y1 = y1;
  rec.x2 = x2;
  rec.y2 = y2;
  // Converting to double before subtracting avoids int32 overflow for far-apart ends.
  rec.nx = double(y2) - y1;
  rec.ny = double(x1) - x2;
  rec.c = double(x2) * y1 - double(x1) * y2;
  const double n2 = rec.nx * rec.nx + rec.ny * rec.ny;
  if (n2 < 10) {
    rec.ux = rec.uy = 1.0;
  } else {
    rec.ux = rec.nx / n2;
    rec.uy = rec.ny / n2;
  }
}

TIntRect OffsetLineThroughPoint(const TLineOffset& rec, int32_t px, int32_t py) {
  // v is zero when the point is already on the line. For the line (0, 0)-(10, 0) and point (3, 4),
  // v = -40 and uy = -0.1, so both ends move by (0, 4); sharing one shift keeps the direction.
  const double v = rec.nx * px + rec.ny * py + rec.c;
  const int32_t ox = RoundSaturate(v * rec.ux), oy = RoundSaturate(v * rec.uy);
  return {AddSat(rec.x1, ox), AddSat(rec.y1, oy), AddSat(rec.x2, ox), AddSat(rec.y2, oy)};
}

// ---- arcs ---------------------------------------------------------------------

int32_t ArcChordCount(TDrawing& d, double sweep, double radius) {
  TGraphicsState& g = d.gfx;
  double t = g.chordTolerance;
  if (!(t > 0)) {
    t = 5;
  } else if (g.chordToleranceMode == 1) {
    // In mode 1 the tolerance is a distance, so it is scaled before it is compared with the
    // radius.
    if (d.coord.scaling) t *= std::max(d.coord.sx, d.coord.sy);
    if (t > radius) {
      t = 90;
    } else {
      // The angle whose chord strays from the arc by t: radius 100 and t = 1 give about 16.2
      // degrees, hence 22 chords for a full circle.
      t = std::max(2 * ArcCosDeg((radius - t) / radius), 0.001);
    }
  } else {
    t = std::clamp(t, 0.001, 180.0);
  }
  g.chordTolerance = t;
  const double n = std::fabs(sweep) / t;
  // Tested before the cast, as converting a value outside int32 is undefined.
  if (!(n < 36000)) return 36000;  // also catches NaN
  return std::clamp<int32_t>(int32_t(RoundEven(n)), 3, 36000);
}

// ---- labels -------------------------------------------------------------------

TLabelCorners LabelCorners(const txtdatatyp& L, uint8_t origin, int32_t extraAdvance, double refX,
                           double refY) {
  const double px = RoundEven(refX), py = RoundEven(refY);
  const bool quarter = L.rotation == 90 || L.rotation == -90;
  double w = L.width, h = L.height;
  // A quarter turn exchanges the magnitudes of width and height but leaves each sign in place: 80
  // by -120 becomes 120 by -80.
  if (quarter) {
    const double aw = std::fabs(w), ah = std::fabs(h);
    w = std::copysign(ah, w);
    h = std::copysign(aw, h);
  }
  const double g = extraAdvance;
  const double n = std::max<int32_t>(L.charsPerLine, 0);
  // The gap stands between characters only: w = 100, g = 10 and n = 3 give 100 + 110 * 2 = 320. A
  // quarter turn adds one more gap, giving 330.
  double W = w + (w + g) * (n - 1);
  if (quarter) W += g;
  const double V = RoundEven((L.extraLines + 1) * h * 1.8 * L.lineFeeds);
  // Integer division truncating towards zero, as the origin table is built on.
  const double quarterWidth = std::trunc(double(L.width) / 4);
  const double halfW = std::trunc(W / 2), halfH = std::trunc(h / 2), quarterH = std::trunc(h / 4);
  double x0 = px, y0 = py - V - halfH;
  // The origin number is decoded twice, first for the horizontal shift and then for the vertical
  // one. Origin 5 with W = 320 starts 160 left of the reference point; an unlisted number keeps x0
  // at the reference and is centred vertically.
  switch (origin) {
    case 1:
    case 2:
    case 3: x0 = px; break;
    case 4:
    case 5:
    case 6:
    case 14:
    case 15:
    case 16: x0 = px - halfW; break;
    case 7:
    case 8:
    case 9: x0 = px - W; break;
    case 11:
    case 12:
    case 13: x0 = px + quarterWidth; break;
    case 17:
    case 18:
    case 19: x0 = px - W - quarterWidth; break;
    default: break;
  }
  switch (origin) {
    case 1:
    case 4:
    case 7: y0 = py - V; break;
    case 3:
    case 6:
    case 9: y0 = py - V - h; break;
    case 11:
    case 14:
    case 17: y0 = py + quarterH - V; break;
    case 13:
    case 16:
    case 19: y0 = py - V - h - quarterH; break;
    default: y0 = py - V - halfH; break;
  }
  TLabelCorners c;
  const double xs[4] = {x0, x0 + W, x0 + W, x0};
  const double ys[4] = {y0, y0, y0 + V + h, y0 + V + h};
  double a = L.direction;
  if (L.rotation == 90 && L.width < 0) a -= 90;
  if (L.rotation == -90 && L.width < 0) a -= 180;
  const int32_t ipx = RoundSaturate(px), ipy = RoundSaturate(py);
  // Corner 0 must stay the unrotated box's (x0, y0) corner, because GetLabelCorners makes it the
  // new pen position.
  for (int i = 0; i < 4; ++i) {
    c.x[i] = RoundSaturate(xs[i]);
    c.y[i] = RoundSaturate(ys[i]);
    RotatePointInt(ipx, ipy, c.x[i], c.y[i], a);
  }
  return c;
}

TLabelCorners GetLabelCorners(TDrawing& d, const txtdatatyp& L, int32_t extraAdvance) {
  TLabelCorners c = LabelCorners(L, d.label.effectiveOrigin, extraAdvance, d.coord.penX, d.coord.penY);
  // The pen is both input and output, so a second call for the same label starts from the moved
  // pen and gives a different box.
  d.coord.penX = c.x[0];
  d.coord.penY = c.y[0];
  if (d.coord.scaling) {
    d.coord.exactX = c.x[0];
    d.coord.exactY = c.y[0];
  }
  return c;
}

TIntRect GetLabelBounds(TDrawing& d, const txtdatatyp& L, int32_t extraAdvance) {
  const txtdatatyp copy = L;
  const TLabelCorners c = GetLabelCorners(d, copy, extraAdvance);
  TIntRect r;
  r.x1 = *std::min_element(c.x.begin(), c.x.end());
  r.x2 = *std::max_element(c.x.begin(), c.x.end());
  r.y1 = *std::min_element(c.y.begin(), c.y.end());
  r.y2 = *std::max_element(c.y.begin(), c.y.end());
  return r;
}

// ---- hatching -------------------------------------------------------------------

void SegmentScanlineCrossing(TCrossingList& list, double x1, double y1, double x2, double y2, double y) {
  // Leaving out horizontal segments also keeps the division below from having a zero divisor.
  if (y1 == y2 || !IsFloatBetween(y, y1, y2)) return;
  if (y == y1 || y == y2) {
    // Looks one unit up to see whether the segment rises from this end. (0, 0)-(10, 5) adds x = 0
    // at y = 0 and nothing at y = 5.
    if (IsFloatBetween(y + 1, y1, y2)) list.Add(y == y1 ? x1 : x2);
    return;
  }
  list.Add(x1 + (x2 - x1) * (y - y1) / (y2 - y1));
}

void ArcScanlineCrossings(TCrossingList& list, uint8_t direction, double sx, double sy, double cx, double cy,
                          double ex, double ey, double radius, double y, double startAngle, double endAngle) {
  if (!IsFloatBetween(y, cy - radius, cy + radius)) return;
  // Slot 0 is the left crossing and slot 1 the right one. Open means still to be computed from the
  // circle, None means settled as no crossing.
  enum class Slot { Open, None, Value };
  Slot state[2] = {Slot::Open, Slot::Open};
  double value[2] = {0, 0};
  auto set = [&](int i, bool has, double v) {
    state[i] = has ? Slot::Value : Slot::None;
    value[i] = v;
  };
  const bool ccw = direction == 1;
  bool done = false;
  // An arc end on the scan line follows the segments' rule and counts only if the arc rises from
  // it. Counter-clockwise motion rises on the right half and falls on the left, so the start's
  // slot and the flag depend on both side and direction.
  if (y == sy) {
    // The start is the top of the circle, where the scan line only touches.
    if (sx == cx && cy <= sy) return;
    if (sx == cx) {
      set(0, true, cx);
      set(1, ey == sy, cx);
      done = true;
    } else if (sx == ex && sy == ey) {
      const double dx = std::fabs(sx - cx);
      list.Add(cx - dx);
      list.Add(cx + dx);
      return;
    } else if (std::fabs(startAngle) >= 90) {
      set(0, !ccw, sx);
    } else {
      set(1, ccw, sx);
    }
  }
  // At the end point the directions reverse: a counter-clockwise arc reaches a left-hand end from
  // above, so that end counts.
  if (!done && y == ey) {
    if (ex == cx && cy <= ey) return;
    if (ex == cx) {
      set(0, true, cx);
      set(1, false, 0);
      done = true;
    } else if (std::fabs(endAngle) >= 90) {
      set(0, ccw, ex);
    } else {
      set(1, !ccw, ex);
    }
  }
  if (!done && (state[0] == Slot::Open || state[1] == Slot::Open)) {
    double lo, hi;
    if (ccw) {
      lo = startAngle;
      hi = endAngle;
      // Unwraps the sweep so that lo < hi; a sweep from 170 to -170 becomes 170..190, and the
      // candidate angle -175 matches as 185.
      if (hi <= lo) hi += 360;
    } else {
      lo = endAngle;
      hi = startAngle;
      if (hi <= lo) hi += 360;
    }
    const double dy = y - cy;
    const double q = radius * radius - dy * dy;
    // Rounding can make q slightly negative at the top or bottom of the circle.
    const double dx = q > 0 ? std::sqrt(q) : 0;
    for (int i = 0; i < 2; ++i) {
      if (state[i] != Slot::Open) continue;
      const double cand = i == 0 ? cx - dx : cx + dx;
      const double a = AngleOfVector(dy, cand - cx);
      const bool in = (a >= lo && a <= hi) || (a + 360 >= lo && a + 360 <= hi);
      set(i, in, cand);
    }
  }
  for (int i = 0; i < 2; ++i)
    if (state[i] == Slot::Value) list.Add(value[i]);
}

void SortCrossings(TCrossingList& list) {
  const int32_t n = std::clamp<int32_t>(list.count, 0, TCrossingList::kCapacity);
  // Shell sort in place; the last pass has gap 1 and is a plain insertion sort, so the order is
  // complete. Lists of 0 or 1 entries skip the loop.
  for (int32_t gap = n / 2; gap > 0; gap /= 2) {
    for (int32_t i = gap; i < n; ++i) {
      const double v = list.x[i];
      int32_t j = i;
      for (; j >= gap && list.x[j - gap] > v; j -= gap) list.x[j] = list.x[j - gap];
      list.x[j] = v;
    }
  }
}

THatchExtents PolygonAngleExtents(const TPolygonStore& store, uint32_t polygon, int32_t spacing,
                                  double anchorX, double anchorY, const THatchScaling& scaling, double sine,
                                  double cosine) {
  THatchExtents e;
  auto across = [&](double x, double y) {
    if (scaling.on) {
      if (scaling.sx > scaling.sy) {
        y /= scaling.sy;
      } else {
        x /= scaling.sx;
      }
    }
    double rx, ry;
    // The negated sine turns the point by minus the hatch angle, after which hatch lines are
    // horizontal and only ry matters.
    RotateVector(rx, ry, x, y, -sine, cosine);
    return ry;
  };
  auto widen = [&](double v) {
    e.maximum = std::max(e.maximum, v);
    e.minimum = std::min(e.minimum, v);
  };
  TPolygonVertex v;
  // Cursor 0 both starts the walk and, when returned, ends it.
  uint32_t cursor = store.NextPolygonVertex(polygon, 0, v);
  while (cursor != 0) {
    if (v.Kind == 2) {
      widen(across(v.X, v.Y));
      cursor = store.NextPolygonVertex(polygon, cursor, v);
    } else if (v.Kind == 0) {
      // The radius must be saved before the next call overwrites v with the centre. The whole
      // circle is counted even for a partial arc, so the extents may be wider than the outline.
      const double r = v.Parameter;
      cursor = store.NextPolygonVertex(polygon, cursor, v);
      if (cursor == 0) break;
      if (v.Kind == 1) {
        const double c = across(v.X, v.Y);
        widen(c + r);
        widen(c - r);
        cursor = store.NextPolygonVertex(polygon, cursor, v);
      }
    } else {
      cursor = store.NextPolygonVertex(polygon, cursor, v);
    }
  }
  const double a = across(anchorX, anchorY);
  const double s = spacing == 0 ? 10.0 : double(spacing);
  // Moves the minimum up to a grid line: with anchor 100 and spacing 10, 73 becomes 80 and 123
  // becomes 130. An anchor exactly on the minimum takes the second branch and gives 110.
  if (a > e.minimum) {
    e.minimum = a - std::trunc((a - e.minimum) / s) * s;
  } else {
    e.minimum = a + (std::trunc((e.minimum - a) / s) + 1) * s;
  }
  return e;
}

}  // namespace kv
