/*
 * Works out the figures for measuring on a drawing: whether two segments connect, the length and
 * enclosed area of a chain, the closest points between two lines or arcs, and the lengths and
 * angles that follow from them. Kind 2 is a straight line and other kinds are treated as arcs. An
 * arc is held as points on an unscaled circle plus X and Y factors about its centre, so much of
 * the code moves between that circle and the drawn figure. Distances stay in plotter units until
 * PairFigures and PointFigures turn them into scaled millimetres.
 */
#include "render/measure_math.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>

#include "comments/comment_geometry.h"
#include "model/geometry.h"
#include "model/numeric.h"

namespace kv {

namespace {

constexpr double kPi = std::numbers::pi;

// Compares per axis, not by distance: with d = 0.5 an offset of (0.5, 0.5) still matches.
bool Near(double ax, double ay, double bx, double by, double d) {
  return std::fabs(ax - bx) <= d && std::fabs(ay - by) <= d;
}

// Factors as equal when their ratio is within 0.001 of 1.
bool EqualFactors(const TChainSegment& s) {
  // Signs are ignored, so a mirrored pair such as 1 and -1 counts as equal and the figure is still
  // a circle.
  return s.ScaleX != 0 && std::fabs(std::fabs(double(s.ScaleY) / s.ScaleX) - 1) < 0.001;
}

// The radius a circular arc's length and area take: the scaled radius when
// both factors are equal but not 1.
double CircularRadius(const TChainSegment& s) {
  const double r = Distance(s.CX, s.CY, s.X1, s.Y1);
  return s.Scaled ? r * std::fabs(double(s.ScaleX)) : r;
}

double Into180(double a) {
  while (a > 180) a -= 360;
  while (a < -180) a += 360;
  return a;
}

// Start and end angles of an arc's stored ends, a tiny arc kept from
// becoming nothing.
void ArcAngles(const TChainSegment& s, double& a0, double& a1) {
  // These are angles on the unscaled circle; the factors are left to the callers.
  a0 = AngleOfVector(s.Y1 - s.CY, s.X1 - s.CX);
  a1 = AngleOfVector(s.Y2 - s.CY, s.X2 - s.CX);
  // Coinciding ends come out as nearly a full turn. With Direction 1 and both ends at 90, a1
  // becomes 89.99, falls below a0, and the caller adds 360 for a sweep of 359.99.
  if (std::fabs(a0 - a1) < 0.01) {
    if (s.Direction == 1)
      a1 -= 0.01;
    else
      a0 -= 0.01;
  }
  a0 = Into180(a0);
  a1 = Into180(a1);
}

// The element of an ellipse's arc length per radian of the circle angle t.
double EllipseElement(double t, double sx, double sy) {
  // The speed of the point (sx cos t, sy sin t) on a unit circle; the caller multiplies by the
  // radius.
  return std::sqrt(std::pow(sx * std::sin(t), 2) + std::pow(sy * std::cos(t), 2));
}

}  // namespace

// ---- the drawing scale --------------------------------------------------------------

bool ParseMeasureScale(const std::string& text, double& scale) {
  const char* s = text.c_str();
  while (*s == ' ') ++s;
  // Blank text has to stop here, because strtod would report 0 with the whole text consumed.
  if (*s == 0) return false;
  char* end = nullptr;
  const double v = std::strtod(s, &end);
  while (end && *end == ' ') ++end;
  // Only blanks may follow the number. strtod also accepts words such as "inf" and "nan", hence
  // the finite test. On every failure the caller's scale is left as it was.
  if (!end || *end != 0 || !std::isfinite(v)) return false;
  if (v < kMinMeasureScale || v > kMaxMeasureScale) return false;
  scale = v;
  return true;
}

std::string FormatMeasureScale(double scale) {
  char b[64];
  // Padded on the left to five places, so 2.5 becomes "  2.5"; ParseMeasureScale skips those
  // blanks when reading it back.
  std::snprintf(b, sizeof b, "%5.1f", scale);
  return b;
}

// Positions count tenths: a scale of 2.5 is position 25.
int MeasureScalePosition(double scale) { return int(std::nearbyint(scale * 10)); }

std::string FormatAngle(double degrees) {
  char b[64];
  std::snprintf(b, sizeof b, "%7.2f", degrees);
  return b;
}

// ---- line connection ----------------------------------------------------------------

TChainSegment ChainSegmentOf(const TPageSegment& g) {
  TChainSegment s;
  s.Tag = g.pen;
  s.Kind = g.kind;
  s.X1 = g.x1, s.Y1 = g.y1, s.X2 = g.x2, s.Y2 = g.y2;
  s.CX = g.cx, s.CY = g.cy;
  s.Direction = g.direction;
  s.Scaled = g.scaled ? 1 : 0;
  s.ScaleX = g.xFactor, s.ScaleY = g.yFactor;
  return s;
}

// Pens are compared first, then ends on ends, then, where the rules allow, ends on the line and
// crossings. The tolerance serves only the end-on-line test; ends on ends use a fixed 0.5.
bool SegmentsConnect(const TChainSegment& a0, const TChainSegment& b0, const TConnectionRules& rules,
                     double tolerance) {
  if (!rules.anyPen && a0.Tag != b0.Tag) return false;
  TChainSegment a = a0, b = b0;
  const bool aArc = a.Kind != 2, bArc = b.Kind != 2;
  // A line meets a scaled arc in the arc's unscaled space.
  if (aArc != bArc) {
    // Only the line is moved. It stays straight under the factors while the ellipse turns into a
    // circle, so the circle routines below can be used.
    const TChainSegment& arc = aArc ? a0 : b0;
    TChainSegment& line = aArc ? b : a;
    if (arc.Scaled) {
      UnscalePointAbout(true, line.X1, line.Y1, arc.CX, arc.CY, arc.ScaleX, arc.ScaleY);
      UnscalePointAbout(true, line.X2, line.Y2, arc.CX, arc.CY, arc.ScaleX, arc.ScaleY);
    }
  }
  // Ends on ends: two arcs compare their figures' ends.
  {
    // Works on copies, since the later tests still need the arcs' unscaled points.
    TChainSegment p = a, q = b;
    if (aArc && bArc) {
      ScalePointAbout(p.Scaled, p.X1, p.Y1, p.CX, p.CY, p.ScaleX, p.ScaleY);
      ScalePointAbout(p.Scaled, p.X2, p.Y2, p.CX, p.CY, p.ScaleX, p.ScaleY);
      ScalePointAbout(q.Scaled, q.X1, q.Y1, q.CX, q.CY, q.ScaleX, q.ScaleY);
      ScalePointAbout(q.Scaled, q.X2, q.Y2, q.CX, q.CY, q.ScaleX, q.ScaleY);
    }
    // All four pairings are tried because either segment may run in either direction.
    if (Near(p.X1, p.Y1, q.X1, q.Y1, 0.5) || Near(p.X2, p.Y2, q.X2, q.Y2, 0.5) ||
        Near(p.X1, p.Y1, q.X2, q.Y2, 0.5) || Near(p.X2, p.Y2, q.X1, q.Y1, 0.5))
      return true;
  }
  if (rules.endOnLine) {
    // Only the ends of b are tried against a, so the order of the arguments matters.
    auto onA = [&](double px, double py) {
      if (!aArc) return IsPointOnSegment(tolerance, a.X1, a.Y1, a.X2, a.Y2, px, py) != 0;
      return IsPointOnArc(tolerance, a.Direction, a.X1, a.Y1, a.CX, a.CY, a.X2, a.Y2, px, py) != 0;
    };
    if (onA(b.X1, b.Y1) || onA(b.X2, b.Y2)) return true;
  }
  if (!rules.crossing) return false;
  if (!aArc && !bArc) return IntersectSegments(a.X1, a.Y1, a.X2, a.Y2, b.X1, b.Y1, b.X2, b.Y2).found == 1;
  if (aArc != bArc) {
    const TChainSegment& arc = aArc ? a : b;
    const TChainSegment& line = aArc ? b : a;
    const TComCrossings c =
        IntersectLineCircleRounded(line.X1, line.Y1, line.X2, line.Y2, arc.X1, arc.Y1, arc.CX, arc.CY);
    for (int i = c.count - 1; i >= 0; --i) {
      const double x = c.x[size_t(i)], y = c.y[size_t(i)];
      // A crossing must lie within the line's extent on both axes and inside the arc's sweep; one
      // such point is enough.
      if (InRangeWithMargin(line.X1, line.X2, x) && InRangeWithMargin(line.Y1, line.Y2, y) &&
          IsWithinArcSweep(arc.Direction, arc.X1, arc.Y1, arc.CX, arc.CY, arc.X2, arc.Y2, x, y))
        return true;
    }
    return false;
  }
  const double ra = Distance(a.CX, a.CY, a.X1, a.Y1), rb = Distance(b.CX, b.CY, b.X1, b.Y1);
  // Circles whose bounding boxes are apart cannot meet, which saves the intersection.
  if (!RangesOverlap(a.CX - ra, a.CX + ra, b.CX - rb, b.CX + rb) ||
      !RangesOverlap(a.CY - ra, a.CY + ra, b.CY - rb, b.CY + rb))
    return false;
  const TComCrossings c = IntersectCircles(a.CX, a.CY, ra, b.CX, b.CY, rb);
  if (c.count == 0) return false;
  const size_t i = c.count == 2 ? 1 : 0;
  return IsWithinArcSweep(a.Direction, a.X1, a.Y1, a.CX, a.CY, a.X2, a.Y2, c.x[i], c.y[i]) &&
         IsWithinArcSweep(b.Direction, b.X1, b.Y1, b.CX, b.CY, b.X2, b.Y2, c.x[i], c.y[i]);
}

// Ends are compared in their stored order, so a reversed line is not the same segment. Pen and
// factors are not compared.
bool SameSegment(const TChainSegment& a, const TChainSegment& b) {
  auto close = [](double p, double q) { return std::fabs(p - q) < 0.5; };
  if ((a.Kind == 2) != (b.Kind == 2)) return false;
  if (!close(a.X1, b.X1) || !close(a.Y1, b.Y1) || !close(a.X2, b.X2) || !close(a.Y2, b.Y2)) return false;
  if (a.Kind == 2) return true;
  return close(a.CX, b.CX) && close(a.CY, b.CY) && a.Direction == b.Direction;
}

double SegmentLength(const TChainSegment& s) {
  if (s.Kind == 2) return Distance(s.X1, s.Y1, s.X2, s.Y2);
  double a0, a1;
  ArcAngles(s, a0, a1);
  // Direction 1 runs towards growing angles. From 170 to -170 it raises a1 to 190, a sweep of 20;
  // the other direction keeps -170 and sweeps 340.
  if (s.Direction == 1) {
    if (a1 < a0) a1 += 360;
  } else if (!(a1 <= a0)) {
    a1 -= 360;
  }
  if (!s.Scaled || EqualFactors(s)) return std::fabs(a1 - a0) * 2 * kPi * CircularRadius(s) / 360;
  // An ellipse: summed over the circle angle in steps of 0.1 degree.
  const double r = Distance(s.CX, s.CY, s.X1, s.Y1);
  const double from = std::min(a0, a1), to = std::max(a0, a1);
  double sum = 0;
  for (double t = from; t < to; t += 0.1) {
    // The last step is cut short so that the steps add up to exactly the sweep; each is evaluated
    // at its middle.
    const double step = std::min(0.1, to - t);
    sum += r * (step * kPi / 180) * EllipseElement((t + step / 2) * kPi / 180, s.ScaleX, s.ScaleY);
  }
  return sum;
}

// The cursor starts at 0 and a returned 0 ends the walk, so a chain without segments has length 0.
double ChainLength(const TChainStore& chains, int n) {
  double sum = 0;
  TChainSegment s;
  for (uint32_t c = chains.NextChainSegment(n, 0, s); c; c = chains.NextChainSegment(n, c, s))
    sum += SegmentLength(s);
  return sum;
}

namespace {

// The area between an arc and its chord, signed by the arc's sweep.
double ArcSegmentArea(const TChainSegment& s) {
  if (!s.Scaled || EqualFactors(s)) {
    const double R = CircularRadius(s);
    double a0, a1;
    ArcAngles(s, a0, a1);
    if (s.Direction == 1) {
      if (a1 <= a0) a1 += 360;
    } else if (a1 >= a0) {
      a1 -= 360;
    }
    // The signed sweep gives the area its sign: a quarter turn of radius 10 yields (1.5708 - 1) *
    // 50 = 28.54, and -28.54 the other way round.
    double t = (a1 - a0) * kPi / 180;
    // Mirroring one axis reverses the sense of turning; mirroring both is a half turn and leaves
    // it alone.
    if ((s.ScaleX > 0 && s.ScaleY < 0) || (s.ScaleX <= 0 && s.ScaleY > 0)) t = -t;
    return (t - std::sin(t)) * R * R / 2;
  }
  const double R = Distance(s.CX, s.CY, s.X1, s.Y1);
  const double a = R * s.ScaleX, b = R * s.ScaleY;
  double sx = s.X1, sy = s.Y1, ex = s.X2, ey = s.Y2;
  ScalePointAbout(true, sx, sy, s.CX, s.CY, s.ScaleX, s.ScaleY);
  ScalePointAbout(true, ex, ey, s.CX, s.CY, s.ScaleX, s.ScaleY);
  const double ts = std::atan2(sy - s.CY, sx - s.CX);
  double te = std::atan2(ey - s.CY, ex - s.CX);
  if (std::fabs(te - ts) < 0.01) te += 2 * kPi;
  // Area swept from the centre up to polar angle t. For equal positive a and b the atan2 term
  // vanishes, leaving the circle's a * a * t / 2.
  auto S = [&](double t) {
    return a * b / 2 * (t - std::atan2((b - a) * std::sin(2 * t), (a + b) + (b - a) * std::cos(2 * t)));
  };
  // Distance from the centre to the ellipse at polar angle t.
  auto r = [&](double t) {
    return a * b / std::sqrt(std::pow(b * std::cos(t), 2) + std::pow(a * std::sin(t), 2));
  };
  // The sector between both ends less the triangle they form with the centre.
  return S(te) - S(ts) - std::sin(te - ts) * r(ts) * r(te) / 2;
}

}  // namespace

// Sums the polygon of the chords and the areas between arcs and chords. An open chain returns
// false and leaves area untouched.
bool ChainArea(const TChainStore& chains, int n, double& area) {
  double chord = 0, arcs = 0;
  double fx = 0, fy = 0, lx = 0, ly = 0;
  int taken = 0;
  bool closed = false;
  TChainSegment s;
  for (uint32_t c = chains.NextChainSegment(n, 0, s); c; c = chains.NextChainSegment(n, c, s)) {
    double xs = s.X1, ys = s.Y1, xe = s.X2, ye = s.Y2;
    if (s.Kind != 2) {
      // Neighbouring segments join at their drawn ends, so arcs must be scaled before their ends
      // are used.
      ScalePointAbout(s.Scaled, xs, ys, s.CX, s.CY, s.ScaleX, s.ScaleY);
      ScalePointAbout(s.Scaled, xe, ye, s.CX, s.CY, s.ScaleX, s.ScaleY);
    }
    if (taken == 0) fx = xs, fy = ys;
    // Shoelace term: a 10 by 10 square run counter-clockwise from the origin adds 0, 50, 50 and 0.
    // Clockwise the sum is negative.
    chord += (xs * ye - xe * ys) / 2;
    if (s.Kind != 2) arcs += ArcSegmentArea(s);
    ++taken;
    lx = xe, ly = ye;
    // The walk ends at the first return to the start; segments after it do not count.
    if (Near(xe, ye, fx, fy, 0.5)) {
      closed = true;
      break;
    }
  }
  // A chain that never came back within 0.5 still counts as closed if its last end is less than
  // 4.5 from the start on each axis.
  if (!closed) closed = taken > 0 && std::fabs(lx - fx) < 4.5 && std::fabs(ly - fy) < 4.5;
  if (!closed) return false;
  // One or two chords enclose nothing, so only the arcs count, whatever their direction.
  if (taken < 3) {
    chord = 0;
    arcs = std::fabs(arcs);
  }
  // A clockwise chain has both sums negated, so outward bulges still add and dents subtract: chord
  // -100 with arcs -28.54 gives 128.54.
  area = chord >= 0 ? chord + arcs : -chord - arcs;
  return area > 0;
}

// ---- lengths between lines --------------------------------------------------------------

namespace {

constexpr double kNone = 9999999999.0;

// The crossing of two segments for the line measurement.
bool CrossingOfSegments(const TFoundItem& p, const TFoundItem& q, double& x, double& y) {
  if (!RangesOverlap(p.x1, p.x2, q.x1, q.x2) || !RangesOverlap(p.y1, p.y2, q.y1, q.y2)) return false;
  const double dx1 = p.x2 - p.x1, dy1 = p.y2 - p.y1, dx2 = q.x2 - q.x1, dy2 = q.y2 - q.y1;
  const double det = dx1 * dy2 - dy1 * dx2;
  // The determinant is the product of both lengths and the sine of the angle between them. Two
  // lines of length 100 therefore count as parallel below a sine of 0.0001.
  if (std::fabs(det) < 1) return false;
  // t is the position along p, 0 at its first end and 1 at its second.
  const double t = ((q.x1 - p.x1) * dy2 - (q.y1 - p.y1) * dx2) / det;
  x = p.x1 + t * dx1;
  y = p.y1 + t * dy1;
  if (std::fabs(x) > 1e6 || std::fabs(y) > 1e6) return false;
  auto within = [](double v, double a, double b) {
    return IsFloatBetween(v, std::min(a, b) - 0.5, std::max(a, b) + 0.5);
  };
  return within(x, p.x1, p.x2) && within(y, p.y1, p.y2) && within(x, q.x1, q.x2) && within(y, q.y1, q.y2);
}

struct TCandidatePair {
  double d = kNone;
  TLinePair pair;
  void Offer(double distance, double ax, double ay, double bx, double by) {
    // Strictly nearer only, so among equal distances the pair offered first stays.
    if (distance < d) {
      d = distance;
      pair = {true, ax, ay, bx, by};
    }
  }
};

// Fills existence with the closest pair on the segments themselves and extension with the closest
// one found when they may be prolonged. A crossing gives both the same point twice, hence distance
// 0.
TLineMeasurement BetweenSegments(const TFoundItem& l1, const TFoundItem& l2) {
  TLineMeasurement m;
  double x, y;
  if (CrossingOfSegments(l1, l2, x, y)) {
    m.existence = m.extension = {true, x, y, x, y};
    return m;
  }
  TCandidatePair existence, extension;
  auto inRange = [](const TFoundItem& s, double fx, double fy) {
    return IsFloatBetween(fx, s.x1, s.x2) && IsFloatBetween(fy, s.y1, s.y2);
  };
  // Ends of line 2 on line 1 (A the foot), then ends of line 1 on line 2
  // (B the foot).
  const double ends2[2][2] = {{l2.x1, l2.y1}, {l2.x2, l2.y2}}, ends1[2][2] = {{l1.x1, l1.y1}, {l1.x2, l1.y2}};
  for (const auto& e : ends2) {
    const TPerpendicularFoot f = PerpendicularFoot(l1.x1, l1.y1, l1.x2, l1.y2, e[0], e[1]);
    // A foot beyond the segment's ends lies only on its prolongation, so it counts for extension
    // alone.
    if (inRange(l1, f.x, f.y)) existence.Offer(f.distance, f.x, f.y, e[0], e[1]);
    extension.Offer(f.distance, f.x, f.y, e[0], e[1]);
  }
  for (const auto& e : ends1) {
    const TPerpendicularFoot f = PerpendicularFoot(l2.x1, l2.y1, l2.x2, l2.y2, e[0], e[1]);
    if (inRange(l2, f.x, f.y)) existence.Offer(f.distance, e[0], e[1], f.x, f.y);
    extension.Offer(f.distance, e[0], e[1], f.x, f.y);
  }
  // Ends against ends give existence a pair even if no foot falls on a segment: (0,0)-(10,0) and
  // (20,0)-(30,0) get the gap of 10, while extension finds 0.
  for (const auto& p : ends1)
    for (const auto& q : ends2) existence.Offer(Distance(p[0], p[1], q[0], q[1]), p[0], p[1], q[0], q[1]);
  m.existence = existence.pair;
  m.extension = extension.pair;
  return m;
}

}  // namespace

// Two straight lines get both results; as soon as an arc takes part, only extension is filled.
TLineMeasurement MeasureBetweenLines(const TFoundItem& first, const TFoundItem& second) {
  if (first.kind == 2 && second.kind == 2) return BetweenSegments(first, second);
  TLineMeasurement m;
  const bool scaled = first.scaled;
  const double fx = first.xFactor, fy = first.yFactor;
  if (first.kind == 2 || second.kind == 2) {
    const TFoundItem& line = first.kind == 2 ? first : second;
    const TFoundItem& arc = first.kind == 2 ? second : first;
    double x1 = line.x1, y1 = line.y1, x2 = line.x2, y2 = line.y2;
    UnscalePointAbout(scaled, x1, y1, arc.cx, arc.cy, float(fx), float(fy));
    UnscalePointAbout(scaled, x2, y2, arc.cx, arc.cy, float(fx), float(fy));
    const TPerpendicularFoot f = PerpendicularFoot(x1, y1, x2, y2, arc.cx, arc.cy);
    const double c = f.distance;
    double ux, uy;
    // With the centre practically on the line there is no direction from foot to centre, so the
    // line's normal is used. The lower bound on len prevents division by zero.
    if (c <= 0.1) {
      const double len = std::max(Distance(x1, y1, x2, y2), 1e-12);
      ux = -(y2 - y1) / len, uy = (x2 - x1) / len;
    } else {
      ux = (arc.cx - f.x) / c, uy = (arc.cy - f.y) / c;
    }
    // P is the circle's point nearest the line, c - radius from the foot towards the centre: 20
    // for c = 30 and radius 10. If the line cuts the circle the step is negative and P lies on its
    // far side.
    double Fx = f.x, Fy = f.y, Px = f.x + (c - arc.radius) * ux, Py = f.y + (c - arc.radius) * uy;
    ScalePointAbout(scaled, Fx, Fy, arc.cx, arc.cy, float(fx), float(fy));
    ScalePointAbout(scaled, Px, Py, arc.cx, arc.cy, float(fx), float(fy));
    m.extension = {true, Fx, Fy, Px, Py};
    return m;
  }
  const double d = Distance(first.cx, first.cy, second.cx, second.cy);
  // Concentric arcs have no direction between centres; the centre serves as both points, giving
  // length 0.
  if (d < 0.1) {
    m.extension = {true, first.cx, first.cy, first.cx, first.cy};
    return m;
  }
  const double ux = (second.cx - first.cx) / d, uy = (second.cy - first.cy) / d;
  // The points face each other on the line of centres: 100 apart with radii 30 and 20 leaves a gap
  // of 50.
  double ax = first.cx + first.radius * ux, ay = first.cy + first.radius * uy;
  double bx = second.cx - second.radius * ux, by = second.cy - second.radius * uy;
  // Negative factors would throw the points to the opposite side of their centres, so only their
  // size is used.
  const float afx = float(std::fabs(fx)), afy = float(std::fabs(fy));
  ScalePointAbout(scaled, ax, ay, first.cx, first.cy, afx, afy);
  ScalePointAbout(scaled, bx, by, second.cx, second.cy, afx, afy);
  m.extension = {true, ax, ay, bx, by};
  return m;
}

double MeasuredWidth(const TFoundItem& first, const TFoundItem& second, uint8_t lengthMode) {
  return (first.widthMm + second.widthMm) * lengthMode / 2;
}

// The width w, in millimetres, is split along the pair's angle and taken off before scaling, so
// the three figures stay consistent. At scale 1, a pair 30 by 40 mm with w = 5 gives 27, 36 and
// 45.
TPairFigures PairFigures(const TLinePair& p, double w, double scale) {
  TPairFigures f;
  f.angle = AngleOfVector(p.by - p.ay, p.bx - p.ax);
  f.xLength = (std::fabs(p.bx - p.ax) * kMmPerPlotterUnit - std::fabs(CosDeg(f.angle) * w)) * scale;
  f.yLength = (std::fabs(p.by - p.ay) * kMmPerPlotterUnit - std::fabs(SinDeg(f.angle) * w)) * scale;
  f.length = (Distance(p.ax, p.ay, p.bx, p.by) * kMmPerPlotterUnit - w) * scale;
  return f;
}

// ---- lengths between points -------------------------------------------------------------

TPointFigures PointFigures(double wx1, double wy1, double wx2, double wy2, double scale) {
  TPointFigures f;
  // Converting the coordinates first means that dx, dy and length need no further scaling.
  const double k = kMmPerPlotterUnit * scale;
  f.x1 = wx1 * k, f.y1 = wy1 * k, f.x2 = wx2 * k, f.y2 = wy2 * k;
  f.dx = f.x2 - f.x1;
  f.dy = f.y2 - f.y1;
  f.length = std::sqrt(f.dx * f.dx + f.dy * f.dy);
  f.angle = AngleOfVector(f.dy, f.dx);
  return f;
}

double SurfaceAreaMm2(int64_t pixels, int32_t dpi, double scale) {
  // Side of one pixel in scaled millimetres; dpi must not be 0. The scale enters squared: 100
  // pixels at 254 dpi and scale 2 have sides of 0.2 and cover 4 square millimetres.
  const double side = 25.4 / dpi * scale;
  return side * side * double(pixels);
}

}  // namespace kv
