// IGES curves and points as HPGL/2: lines, circular and conic arcs, copious
// data, parametric splines, rational B-splines and points.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "importers/iges/iges_draw.h"
#include "model/numeric.h"
#include "program/number_text.h"

namespace kv {

namespace {

constexpr double kDeg = std::numbers::pi / 180.0;

// The start of a curve: pen up, a move to the first point, pen down,
// "PM0" for a polygon piece, then "PA" for the points that follow.
void StartCurve(TIgesReader& r, const TPoint3& p, bool polygon) {
  IgesPenUp(r);
  IgesMoveAbsolute(r, p.x, p.y);
  RecordIgesPoint(r, p);
  IgesPenDown(r);
  if (polygon) r.Write("PM0");
  r.Write("PA");
}

// One stroke from a to b.
void Stroke(TIgesReader& r, double ax, double ay, double bx, double by) {
  IgesPenUp(r);
  IgesMoveAbsolute(r, ax, ay);
  IgesPenDown(r);
  IgesMoveAbsolute(r, bx, by);
}

// The mark of a data point: three strokes, s the placement scale.
void PointMark(TIgesReader& r, const TPoint3& p, double s) {
  Stroke(r, p.x, p.y - 10 * s, p.x, p.y + 10 * s);
  Stroke(r, p.x - 10 * s, p.y - 7 * s, p.x + 10 * s, p.y + 7 * s);
  Stroke(r, p.x - 10 * s, p.y + 7 * s, p.x + 10 * s, p.y - 7 * s);
}

bool HasZTerms(const TAffine3& m) {
  return m.m[0][2] != 0 || m.m[1][2] != 0 || m.m[2][0] != 0 || m.m[2][1] != 0;
}

bool Finite(const TPoint3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

}  // namespace

// ---- 110 line -------------------------------------------------------------------------------

void DrawIgesLine(TIgesReader& r, int32_t de, const TIgesPlacement& placement, bool polygon) {
  TIgesEntityFrame f;
  if (!BeginIgesEntity(r, de, placement, f)) return;
  const double u = r.IgesUnitScale;
  double v[6];
  // Both ends keep the output's decimals: an end snapped to whole plotter
  // units while the start is not would leave a part drawn small (in metres
  // under a millimetre unit) skewed once it is scaled up.
  for (double& x : v) x = IgesRealOr(r, f.c, 0) * u;
  const TPoint3 a = f.Place({v[0], v[1], v[2]});
  const TPoint3 b = f.Place({v[3], v[4], v[5]});
  IgesPenUp(r);
  IgesMoveAbsolute(r, a.x, a.y);
  IgesPenDown(r);
  if (polygon) r.Write("PM0");
  IgesMoveAbsolute(r, b.x, b.y);
  RecordIgesPoint(r, a);
  RecordIgesPoint(r, b);
  r.IgesStatus = 0;
}

// ---- 100 circular arc -----------------------------------------------------------------------

namespace {

// How an entity's placement maps its plane at height zt: the larger of its
// two scales (plotter units per unit), whether it mirrors, and how far it
// stretches the plane (plotter units per unit: a circle of radius r leaves
// its circle by about r times this).
struct TPlacedPlane {
  double scale;
  bool mirrors;
  double stretch;
};
TPlacedPlane PlacedPlane(const TIgesEntityFrame& f, double zt) {
  const TPoint3 o = f.Place({0, 0, zt}), ux = f.Place({1, 0, zt}), uy = f.Place({0, 1, zt});
  const double lx = std::hypot(ux.x - o.x, ux.y - o.y), ly = std::hypot(uy.x - o.x, uy.y - o.y);
  const double skew = (ux.x - o.x) * (uy.x - o.x) + (ux.y - o.y) * (uy.y - o.y);
  return {std::max(lx, ly), (ux.x - o.x) * (uy.y - o.y) - (ux.y - o.y) * (uy.x - o.x) < 0,
          std::max(std::fabs(lx - ly), std::fabs(skew) / std::max(lx, ly))};
}

// The arc as straight segments, worked out on the untransformed points.
void DrawIgesArcPolyline(TIgesReader& r, const TIgesEntityFrame& f, double zt, double cx, double cy,
                         double sx, double sy, double ex, double ey, bool polygon) {
  const double radius = std::hypot(sx - cx, sy - cy);
  const double a0 = std::atan2(sy - cy, sx - cx) * (180.0 / std::numbers::pi);
  // Ends that coincide are the full circle; ends that differ, however
  // little, are their own arc.
  const double sweep = sx == ex && sy == ey ? 360.0 : IgesSweep(sx - cx, sy - cy, ex - cx, ey - cy);
  // One chord per 5 degrees, and more where that would leave the curve by
  // more than a plotter unit at the placed size.
  const double scale = PlacedPlane(f, zt).scale;
  // The radius is in plotter units (the unit scale applied), placed at `scale`.
  const int n = r.Chords.Chords(radius * scale, sweep * kDeg, kChordToleranceMm / kMmPerPlotterUnit,
                                std::max(3, int(std::lround(sweep / 5.0))));
  const TPoint3 start = f.Place({sx, sy, zt});
  r.Write("PA");
  IgesPointText(r, start.x, start.y);
  if (polygon) r.Write("PM0");
  RecordIgesPoint(r, start);
  IgesPenDown(r);
  for (int k = 1; k <= n; ++k) {
    const double a = (a0 + sweep * k / n) * kDeg;
    const TPoint3 p = f.Place({cx + radius * std::cos(a), cy + radius * std::sin(a), zt});
    r.Write(k == 1 ? "PA" : ",");
    IgesPointText(r, p.x, p.y);
    RecordIgesPoint(r, p);
  }
}

}  // namespace

void DrawIgesCircularArc(TIgesReader& r, int32_t de, const TIgesPlacement& placement, bool polygon) {
  TIgesEntityFrame f;
  if (!BeginIgesEntity(r, de, placement, f)) return;
  const double u = r.IgesUnitScale;
  const double zt = IgesRealOr(r, f.c, 0) * u;
  double v[6];
  for (double& x : v) {
    if (!r.ReadIgesReal(f.c, x)) return;
    x *= u;
  }
  const TPoint3 c = f.Place({v[0], v[1], zt});
  const TPoint3 s = f.Place({v[2], v[3], zt});
  const TPoint3 e = f.Place({v[4], v[5], zt});
  const double radius = std::hypot(s.x - c.x, s.y - c.y);
  if (radius == 0 || !std::isfinite(radius) || !Finite(c) || !Finite(e)) return;
  IgesPenUp(r);
  const TPlacedPlane plane = PlacedPlane(f, zt);
  // A placement that stretches the plane makes the circle an ellipse: past
  // a plotter unit, its points, each placed.
  if ((f.own && HasZTerms(f.ownMatrix)) || (placement.applied && HasZTerms(placement.transform)) ||
      r.IgesPointRecorder != nullptr || std::hypot(v[2] - v[0], v[3] - v[1]) * plane.stretch > 1) {
    DrawIgesArcPolyline(r, f, zt, v[0], v[1], v[2], v[3], v[4], v[5], polygon);
    return;
  }
  // The whole circle is the record's: its own two ends are one point. Ends
  // that the placement brings within a hair of each other stay an arc (or
  // its chord), turned the other way when the placement mirrors.
  if (v[2] != v[4] || v[3] != v[5]) {
    const double own = IgesSweep(v[2] - v[0], v[3] - v[1], v[4] - v[0], v[5] - v[1]);
    const double sweep = plane.mirrors ? -own : own;
    r.Write("PA");
    IgesPointText(r, s.x, s.y);
    if (polygon) r.Write("PM0");
    IgesPenDown(r);
    WriteIgesArcOrChord(r, c, s, e, sweep);
    return;
  }
  IgesMoveAbsolute(r, c.x, c.y);
  IgesPenDown(r);
  if (polygon) r.Write("PM0");
  r.Write("CI");
  IgesNumberText(r, radius);
  r.Write(";");
}

// ---- 104 conic arc ------------------------------------------------------------------------------

namespace {

enum class TConic { kNone, kEllipse, kHyperbola, kParabola };

TConic ClassifyConic(int32_t form, double A, double B, double C, double D, double E, double F) {
  switch (form) {
    case 1: return TConic::kEllipse;
    case 2: return TConic::kHyperbola;
    case 3: return TConic::kParabola;
    case 0: break;
    default: return TConic::kNone;
  }
  const double q1 =
      A * (C * F - E * E / 4) - B / 2 * (B / 2 * F - E / 2 * D / 2) + D / 2 * (B / 2 * E / 2 - C * D / 2);
  const double q2 = A * C - B * B / 4;
  const double q3 = A + C;
  if (q2 > 0 && q1 * q3 < 0) return TConic::kEllipse;
  if (q2 < 0 && q1 != 0) return TConic::kHyperbola;
  if (q2 == 0 && q1 != 0) return TConic::kParabola;
  return TConic::kNone;
}

// The parameter of an ellipse point, 0 to 2 pi.
double EllipseParameter(double x, double y, double a, double b) {
  // Both coordinates at once: a point a hair off the major axis keeps its
  // side (acos of a ratio that rounds to 1 loses it).
  double t = std::atan2(y / b, x / a);
  if (t < 0) t += 2 * std::numbers::pi;
  return t;
}

// The points between start and end, in the conic's own coordinates (model
// units), an ellipse's within `tolerance` of it (model units) as far as
// `budget` goes; false when the conic cannot be drawn.
bool ConicPoints(TConic kind, double A, double C, double D, double E, double F, double x1, double y1,
                 double x2, double y2, std::vector<TPoint3>& pts, double tolerance, TChordBudget& budget) {
  const double step = 2 * kDeg;
  switch (kind) {
    case TConic::kEllipse: {
      const double a = std::sqrt(-F / A), b = std::sqrt(-F / C);
      double s = EllipseParameter(x1, y1, a, b), e = EllipseParameter(x2, y2, a, b);
      // Square roots of negative ratios: no parameters, and no count of
      // points to take from them.
      if (!std::isfinite(s) || !std::isfinite(e)) return false;
      if (e - s < 0) e += 2 * std::numbers::pi;
      if (e - s > 2 * std::numbers::pi) e -= 2 * std::numbers::pi;
      // The whole ellipse only when the record's ends are one point.
      if (x1 == x2 && y1 == y2) e = s + 2 * std::numbers::pi;
      // Every 2 degrees of the parameter, and finer where that would leave
      // the curve by more than a plotter unit (the larger semi-axis).
      const int chords = budget.Chords(std::max(a, b), e - s, tolerance,
                                       int(std::max(1L, std::lround(std::fabs(e - s) / step))));
      const double stepBy = (e - s) / chords;
      for (int k = 1; k < chords; ++k)
        pts.push_back({a * std::cos(s + k * stepBy), b * std::sin(s + k * stepBy), 0});
      break;
    }
    case TConic::kHyperbola: {
      bool alongY;
      double a, b, s, e;
      if (F * A > 0 && F * C < 0) {
        alongY = true;
        a = std::sqrt(F / A), b = std::sqrt(-F / C);
        s = std::atan2(x1, a), e = std::atan2(x2, a);
      } else if (F * A < 0 && F * C > 0) {
        alongY = false;
        a = std::sqrt(-F / A), b = std::sqrt(F / C);
        s = std::atan2(y1, b), e = std::atan2(y2, b);
      } else {
        return false;
      }
      if (!std::isfinite(s) || !std::isfinite(e)) return false;
      // The branch of the start point.
      const double branch = (alongY ? y1 : x1) < 0 ? -1.0 : 1.0;
      const double dir = e < s ? -step : step;
      const long n = std::lround(std::fabs(e - s) / step) - 1;
      for (long k = 1; k <= n; ++k) {
        const double t = s + k * dir;
        if (alongY)
          pts.push_back({a * std::tan(t), branch * b / std::cos(t), 0});
        else
          pts.push_back({branch * a / std::cos(t), b * std::tan(t), 0});
      }
      break;
    }
    case TConic::kParabola:
      for (int k = 1; k < 50; ++k) {
        if (A != 0 && E != 0) {
          const double x = x1 + (x2 - x1) * k / 50;
          pts.push_back({x, -A * x * x / E, 0});
        } else {
          const double y = y1 + (y2 - y1) * k / 50;
          pts.push_back({-C * y * y / D, y, 0});
        }
      }
      break;
    case TConic::kNone: return false;
  }
  return true;
}

}  // namespace

void DrawIgesConicArc(TIgesReader& r, int32_t de, const TIgesPlacement& placement, bool polygon) {
  TIgesEntityFrame f;
  if (!BeginIgesEntity(r, de, placement, f)) return;
  double k[6];
  for (double& x : k) x = IgesRealOr(r, f.c, 0);
  const double zt = IgesRealOr(r, f.c, 0) * r.IgesUnitScale;
  double v[4];
  for (double& x : v)
    if (!r.ReadIgesReal(f.c, x)) return;
  const TConic kind = ClassifyConic(f.d->form, k[0], k[1], k[2], k[3], k[4], k[5]);
  std::vector<TPoint3> pts;
  pts.push_back({v[0], v[1], 0});
  const double u = r.IgesUnitScale;
  // A plotter unit at the placed size, in the conic's own units (Place
  // gives plotter units).
  const double scale = PlacedPlane(f, zt).scale * u;
  const double unit = kChordToleranceMm / kMmPerPlotterUnit;
  const double tolerance = scale > 0 && std::isfinite(scale) ? unit / scale : unit;
  if (!ConicPoints(kind, k[0], k[2], k[3], k[4], k[5], v[0], v[1], v[2], v[3], pts, tolerance, r.Chords))
    return;
  pts.push_back({v[2], v[3], 0});
  for (TPoint3& p : pts) {
    p = f.Place({p.x * u, p.y * u, zt});
    // Square roots of negative ratios and divisions by zero: nothing is drawn.
    if (!Finite(p)) return;
  }
  IgesPenUp(r);
  r.Write("PA");
  IgesPointText(r, pts[0].x, pts[0].y);
  RecordIgesPoint(r, pts[0]);
  IgesPenDown(r);
  if (kind == TConic::kEllipse && polygon) r.Write("PM0");
  for (std::size_t i = 1; i < pts.size(); ++i) {
    IgesMoveAbsolute(r, pts[i].x, pts[i].y);
    RecordIgesPoint(r, pts[i]);
  }
}

// ---- 106 copious data -----------------------------------------------------------------------------

void DrawIgesCopiousData(TIgesReader& r, int32_t de, const TIgesPlacement& placement, bool polygon) {
  TIgesEntityFrame f;
  if (!BeginIgesEntity(r, de, placement, f)) return;
  const int32_t ip = IgesIntOr(r, f.c, 1);
  const int32_t n = IgesIntOr(r, f.c, 0);
  const double u = r.IgesUnitScale;
  double commonZ = 0;
  if (ip == 1) commonZ = IgesRealOr(r, f.c, 0) * u;
  const int32_t form = f.d->form;
  const bool marks = form >= 1 && form <= 3;
  const bool pairs = form == 20 || form == 21 || (form >= 31 && form <= 38);
  const bool witness = form == 40;
  const bool closing = form == 63;
  TPoint3 first;
  TPoint3 last;
  for (int32_t i = 1; i <= n && !f.c.ended; ++i) {
    TPoint3 p;
    p.x = IgesRealOr(r, f.c, 0) * u;
    p.y = IgesRealOr(r, f.c, 0) * u;
    p.z = ip >= 2 ? IgesRealOr(r, f.c, 0) * u : commonZ;
    if (ip == 3)
      for (int j = 0; j < 3; ++j) IgesRealOr(r, f.c, 0);
    p = f.Place(p);
    if (marks) {
      PointMark(r, p, placement.scale);
    } else if (pairs) {
      if (i % 2 == 1)
        IgesPenUp(r);
      else
        IgesPenDown(r);
      IgesMoveAbsolute(r, p.x, p.y);
    } else if (witness) {
      if (i == 1) continue;
      if (i % 2 == 0)
        IgesPenUp(r);
      else
        IgesPenDown(r);
      IgesMoveAbsolute(r, p.x, p.y);
    } else if (i == 1) {
      first = p;
      StartCurve(r, p, polygon && closing);
    } else {
      if (i > 2) r.Write(",");
      IgesPointText(r, p.x, p.y);
      RecordIgesPoint(r, p);
    }
    last = p;
  }
  if (closing && n > 1 && (last.x != first.x || last.y != first.y)) {
    r.Write(",");
    IgesPointText(r, first.x, first.y);
  }
  r.IgesStatus = 0;
}

// ---- 112 parametric spline -------------------------------------------------------------------------

void DrawIgesParametricSpline(TIgesReader& r, int32_t de, const TIgesPlacement& placement, bool polygon) {
  TIgesEntityFrame f;
  if (!BeginIgesEntity(r, de, placement, f)) return;
  for (int i = 0; i < 3; ++i) r.NextIgesParameter(f.c);  // CTYPE, H, NDIM
  const double segments = IgesRealOr(r, f.c, 0);
  r.IgesStatus = 0;
  if (!(segments >= 1.5)) return;  // fewer than two segments (or not a number)
  const double u = r.IgesUnitScale;
  const double count = std::nearbyint(segments);
  std::vector<double> t;
  for (double i = 0; i <= count && !f.c.ended; ++i) t.push_back(IgesRealOr(r, f.c, 0));
  if (t.size() < 2) return;
  const std::size_t n = t.size() - 1;
  bool started = false;
  for (std::size_t i = 0; i < n && !f.c.ended; ++i) {
    double k[12];
    for (double& x : k) x = IgesRealOr(r, f.c, 0) * u;
    const double span = t[i + 1] - t[i];
    if (!started) {
      StartCurve(r, f.Place({k[0], k[4], k[8]}), polygon);
      started = true;
    }
    for (int j = 1; j <= 10; ++j) {
      const double s = j * span / 10;
      const TPoint3 p =
          f.Place({k[0] + s * (k[1] + s * (k[2] + s * k[3])), k[4] + s * (k[5] + s * (k[6] + s * k[7])),
                   k[8] + s * (k[9] + s * (k[10] + s * k[11]))});
      if (i > 0 || j > 1) r.Write(",");
      IgesPointText(r, p.x, p.y);
      RecordIgesPoint(r, p);
    }
  }
  if (started) r.Write(";");
  r.IgesStatus = 0;
}

// ---- 126 rational B-spline curve --------------------------------------------------------------------

void IgesBSplineBasis(const std::vector<double>& T, int64_t i, int64_t degree, int64_t last, double t,
                      std::vector<double>& n, std::vector<double>& next) {
  n.assign(std::size_t(degree + 2), 0.0);
  n[std::size_t(degree)] = 1.0;  // N(i, 1)
  const int64_t knots = int64_t(T.size());
  for (int64_t k = 2; k <= degree + 1; ++k) {
    next.assign(n.size(), 0.0);
    for (int64_t j = i - degree; j <= i; ++j) {
      if (j < 0 || j + k >= knots) continue;
      const std::size_t at = std::size_t(j - (i - degree));
      double v = 0;
      const double d1 = T[std::size_t(j + k - 1)] - T[std::size_t(j)];
      if (d1 != 0) v += (t - T[std::size_t(j)]) / d1 * n[at];
      const double d2 = T[std::size_t(j + k)] - T[std::size_t(j + 1)];
      if (d2 != 0) v += (T[std::size_t(j + k)] - t) / d2 * n[at + 1];
      next[at] = v;
    }
    n.swap(next);
  }
  for (int64_t j = i - degree; j <= i; ++j)
    if (j < 0 || j > last) n[std::size_t(j - (i - degree))] = 0;
}

void DrawIgesBSplineCurve(TIgesReader& r, int32_t de, const TIgesPlacement& placement, bool polygon) {
  TIgesEntityFrame f;
  if (!BeginIgesEntity(r, de, placement, f)) return;
  const int32_t K = IgesIntOr(r, f.c, 0);
  const int32_t M = IgesIntOr(r, f.c, 0);
  r.IgesStatus = 0;
  if (K <= 0 || M <= 0) return;
  if (M > kIgesBSplineDegreeLimit) {
    r.HighDegreeCurves.insert(f.c.record);
    return;
  }
  for (int i = 0; i < 4; ++i) r.NextIgesParameter(f.c);  // PROP1 to PROP4
  // The parameters that a curve of these counts holds; a list that ends
  // early draws nothing.
  std::vector<double> T, W, P;
  const double u = r.IgesUnitScale;
  const bool complete = ReadIgesValues(r, f.c, int64_t(K) + M + 2, T, 1.0) &&
                        ReadIgesValues(r, f.c, int64_t(K) + 1, W, 1.0) &&
                        ReadIgesValues(r, f.c, 3 * (int64_t(K) + 1), P, u);
  r.IgesStatus = 0;
  if (!complete) return;
  std::vector<TPoint3> cp(std::size_t(K) + 1);
  for (std::size_t j = 0; j < cp.size(); ++j) cp[j] = f.Place({P[3 * j], P[3 * j + 1], P[3 * j + 2]});
  if (K == 1) {
    Stroke(r, cp[0].x, cp[0].y, cp[1].x, cp[1].y);
    RecordIgesPoint(r, cp[0]);
    RecordIgesPoint(r, cp[1]);
    return;
  }
  for (std::size_t j = 1; j < T.size(); ++j)
    if (!(T[j] >= T[j - 1])) return;  // knots that go back (or are not numbers) define no curve
  int64_t spans = 0, lastSpan = -1;
  for (std::size_t j = 0; j + 1 < T.size(); ++j)
    if (T[j + 1] > T[j]) ++spans, lastSpan = int64_t(j);
  if (spans == 0) return;
  // 20 samples a span (more where the curve is large, below); with more
  // spans than the cap allows, fewer, and beyond that only every
  // stride-th span is sampled.
  // A sample costs (degree + 1)² steps: high degrees get fewer samples.
  const int64_t cap = std::clamp<int64_t>(kIgesBSplineWorkCap / ((int64_t(M) + 1) * (int64_t(M) + 1)), 64,
                                          kIgesBSplineSampleCap);
  const int64_t perSpan = std::clamp<int64_t>(cap / spans, 1, 20);
  const int64_t stride = (spans + cap - 1) / cap;
  std::vector<double> n, scratch;
  bool started = false;
  // The curve's point at t of a span (placed): false where it has none.
  auto evaluate = [&](int64_t span, double t, TPoint3& p) {
    IgesBSplineBasis(T, span, M, K, t, n, scratch);
    double sw = 0, sx = 0, sy = 0, sz = 0;
    for (int64_t j = span - M; j <= span; ++j) {
      if (j < 0 || j > K) continue;
      const double b = n[std::size_t(j - (span - M))] * W[std::size_t(j)];
      const TPoint3& q = cp[std::size_t(j)];
      sw += b, sx += b * q.x, sy += b * q.y, sz += b * q.z;
    }
    if (sw == 0) return false;
    p = {sx / sw, sy / sw, sz / sw};
    return Finite(p);
  };
  auto emit = [&](const TPoint3& p) {
    if (!started) {
      IgesPenUp(r);
      IgesMoveAbsolute(r, p.x, p.y);
      RecordIgesPoint(r, p);
      IgesPenDown(r);
      if (polygon) r.Write("PM0");
      started = true;
    } else {
      IgesMoveAbsolute(r, p.x, p.y);
      RecordIgesPoint(r, p);
    }
  };
  // Between two samples, more where the chord would leave the curve at its
  // middle by more than a plotter unit at the drawn size (a large curve),
  // as far as the work bound of a curve and the import's chord budget go
  // (a whole circle of a kilometre takes some 20,000 chords: the sample
  // cap stopped its last quarter at 4-degree chords, 0.6 m off).
  int64_t extra = std::max<int64_t>(
      0, kIgesBSplineWorkCap / ((int64_t(M) + 1) * (int64_t(M) + 1)) - spans * perSpan / stride);
  auto refine = [&](auto& self, int64_t span, double t0, const TPoint3& p0, double t1, const TPoint3& p1,
                    int depth) -> void {
    if (depth == 0 || extra <= 0) return;
    const double tm = (t0 + t1) / 2;
    TPoint3 pm;
    if (!evaluate(span, tm, pm)) return;
    const double sag = std::hypot(pm.x - (p0.x + p1.x) / 2, pm.y - (p0.y + p1.y) / 2);
    if (!(sag > kChordToleranceMm / kMmPerPlotterUnit) || !r.Chords.Take(1)) return;
    --extra;
    self(self, span, t0, p0, tm, pm, depth - 1);
    emit(pm);
    self(self, span, tm, pm, t1, p1, depth - 1);
  };
  bool held = false;
  int64_t heldSpan = 0;
  double heldT = 0;
  TPoint3 heldP;
  auto sample = [&](int64_t span, double t) {
    TPoint3 p;
    if (!evaluate(span, t, p)) return;
    if (held)
      refine(refine, heldSpan, heldT, heldP, heldSpan == span ? t : T[std::size_t(heldSpan + 1)], p, 16);
    emit(p);
    held = true, heldSpan = span, heldT = t, heldP = p;
  };
  int64_t seen = 0;
  for (int64_t j = 0; j + 1 < int64_t(T.size()); ++j) {
    const double a = T[std::size_t(j)], b = T[std::size_t(j + 1)];
    if (!(b > a) || seen++ % stride != 0) continue;
    for (int64_t k = 0; k < perSpan; ++k) sample(j, a + (b - a) * double(k) / double(perSpan));
  }
  // The end of the curve, on its last span.
  sample(lastSpan, T.back());
}

// ---- 116 point --------------------------------------------------------------------------------------

void DrawIgesPoint(TIgesReader& r, int32_t de, const TIgesPlacement& placement, bool) {
  TIgesEntityFrame f;
  if (!BeginIgesEntity(r, de, placement, f, true)) return;
  const double u = r.IgesUnitScale;
  double v[3];
  for (double& x : v) x = RoundEven(IgesRealOr(r, f.c, 0) * u);
  const int32_t ptr = IgesIntOr(r, f.c, 0);
  r.IgesStatus = 0;
  if (ptr != 0) {
    const TIgesDirectoryRecord* s = r.ReadIgesDirectoryEntry(ptr);
    r.IgesStatus = 0;
    if (s == nullptr || s->entityType != 308) return;
    // The definition moved to the point (scaled like the points around
    // it), then the point's own transform, then the placement.
    TIgesPlacement sub;
    const double ps = placement.scale;
    TAffine3 m = TAffine3::Translation(v[0] * ps, v[1] * ps, v[2] * ps);
    if (f.own) m = Compose(f.ownMatrix, m);
    sub.transform = placement.applied ? Compose(placement.transform, m) : m;
    sub.applied = true;
    sub.angle = placement.angle + f.ownAngle;
    sub.scale = placement.scale;
    DrawIgesSubfigure(r, ptr, sub, false);
    return;
  }
  const TPoint3 p = f.Place({v[0], v[1], v[2]});
  PointMark(r, p, placement.scale);
  RecordIgesPoint(r, p);
}

}  // namespace kv
