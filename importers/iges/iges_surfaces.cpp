// IGES surfaces as HPGL/2 wireframes (see importers/iges/iges_surfaces.h).
#include "importers/iges/iges_surfaces.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "importers/iges/iges_draw.h"

namespace kv {

namespace {

// A sample of a B-spline surface that no control point reached.
constexpr double kNoSample = -1e300;

// The curves that a ruled surface draws, and those of the generatrix of a
// surface of revolution and the directrix of a tabulated cylinder.
constexpr std::array<int32_t, 8> kRuledCurves = {100, 102, 104, 106, 110, 112, 116, 126};
constexpr std::array<int32_t, 7> kSweptCurves = {100, 102, 104, 106, 110, 112, 126};
// The base surfaces of a trimmed surface, and its boundary curves.
constexpr std::array<int32_t, 6> kBaseSurfaces = {114, 118, 120, 122, 126, 128};
constexpr std::array<int32_t, 9> kBoundaryCurves = {100, 102, 104, 106, 110, 112, 114, 126, 142};

template <std::size_t N>
bool IsOneOf(int32_t type, const std::array<int32_t, N>& types) {
  return std::find(types.begin(), types.end(), type) != types.end();
}

bool Drawable(const TPoint3& p) { return p.x != kNoSample && std::isfinite(p.x) && std::isfinite(p.y); }

double Distance(const TPoint3& a, const TPoint3& b) {
  return std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y) + (b.z - a.z) * (b.z - a.z));
}

TPoint3 Plus(const TPoint3& a, const TPoint3& d) { return {a.x + d.x, a.y + d.y, a.z + d.z}; }

// Pen, line type and width of the surface itself.
void SelectSurfacePen(TIgesReader& r, const TIgesDirectoryRecord& d) {
  IgesSelectPen(r, d.colour);
  IgesSelectLineType(r, d.lineFont);
  IgesSelectPenWidth(r, d.lineWidth);
}

// One stroke from a to b.
void Stroke(TIgesReader& r, const TPoint3& a, const TPoint3& b) {
  if (!Drawable(a) || !Drawable(b)) return;
  IgesPenUp(r);
  IgesMoveAbsolute(r, a.x, a.y);
  IgesPenDown(r);
  IgesMoveAbsolute(r, b.x, b.y);
}

// One polyline: a move to its first point, then "PA" with the others; a
// point without value is left out.
void WritePolyline(TIgesReader& r, const std::vector<TPoint3>& points) {
  std::size_t drawn = 0;
  for (const TPoint3& p : points) {
    if (!Drawable(p)) continue;
    if (drawn == 0) {
      IgesPenUp(r);
      IgesMoveAbsolute(r, p.x, p.y);
      IgesPenDown(r);
    } else {
      r.Write(drawn == 1 ? "PA" : ",");
      IgesPointText(r, p.x, p.y);
    }
    ++drawn;
  }
  if (drawn > 1) r.Write(";");
}

// Where the curves and axis of a surface are drawn: the surface's own
// transform first, then the placement (whose scale still applies to the
// curves' points, before the placement's transform).
TIgesPlacement MemberPlacement(const TIgesEntityFrame& f) {
  const TIgesPlacement& p = *f.placement;
  if (!f.own) return p;
  TIgesPlacement m = p;
  // Scaling a point and then moving it by s·t equals moving it by t and
  // scaling the result.
  TAffine3 own = f.ownMatrix;
  for (double& t : own.t) t *= p.scale;
  m.transform = p.applied ? Compose(p.transform, own) : own;
  m.applied = true;
  m.angle = p.angle + f.ownAngle;
  return m;
}

// While it lives, what the handlers write is kept apart and then dropped,
// and the pen state they leave is put back as it was.
class TUnwrittenOutput {
 public:
  explicit TUnwrittenOutput(TIgesReader& r)
      : r_(r),
        fd_(r.OutFd),
        penUp_(r.IgesPenIsUp),
        pen_(r.IgesCurrentPen),
        line_(r.IgesCurrentLineType),
        widths_(r.IgesPenWidths) {
    out_.swap(r.Out);
    r.OutFd = -1;
  }
  ~TUnwrittenOutput() {
    r_.Out.swap(out_);
    r_.OutFd = fd_;
    r_.IgesPenIsUp = penUp_;
    r_.IgesCurrentPen = pen_;
    r_.IgesCurrentLineType = line_;
    r_.IgesPenWidths = widths_;
  }
  TUnwrittenOutput(const TUnwrittenOutput&) = delete;
  TUnwrittenOutput& operator=(const TUnwrittenOutput&) = delete;

 private:
  TIgesReader& r_;
  std::string out_;
  int fd_;
  bool penUp_;
  int32_t pen_, line_;
  std::array<double, 9> widths_;
};

// Draws the curve at de, when it is one of `types`, with the placement
// while its placed points are recorded into `points` (left empty for
// another type); with `drawn` false only its points are recorded. False
// (status set) when its entry cannot be read or the curve fails.
template <std::size_t N>
bool DrawRecordedCurve(TIgesReader& r, int32_t de, const TIgesPlacement& placement,
                       const std::array<int32_t, N>& types, std::vector<TPoint3>& points, bool drawn = true) {
  points.clear();
  const TIgesDirectoryRecord* d = r.ReadIgesDirectoryEntry(de);
  if (d == nullptr) return false;
  if (!IsOneOf(d->entityType, types)) return true;
  std::vector<TPoint3>* outer = r.IgesPointRecorder;
  r.IgesPointRecorder = &points;
  if (drawn) {
    r.DrawIgesEntity(de, d->entityType, placement);
  } else {
    TUnwrittenOutput unwritten(r);
    r.DrawIgesEntity(de, d->entityType, placement);
  }
  r.IgesPointRecorder = outer;
  return r.IgesStatus == 0;
}

// kIgesSurfaceSteps + 1 points along a recorded curve, equally spaced by
// arc length; the last is its last point.
void SampleByLength(const std::vector<TPoint3>& curve, std::vector<TPoint3>& out) {
  out.clear();
  const double step = IgesPolylineLength(curve) / kIgesSurfaceSteps;
  TIgesArcWalk walk(curve);
  out.push_back(walk.Advance(0));
  for (int k = 1; k < kIgesSurfaceSteps; ++k) out.push_back(walk.Advance(step));
  out.push_back(curve.back());
}

}  // namespace

// ---- arc-length walk ---------------------------------------------------------------------------

TPoint3 TIgesArcWalk::Advance(double distance) {
  if (p_.empty()) return {};
  while (segment_ + 1 < p_.size()) {
    const TPoint3& a = p_[segment_];
    const TPoint3& b = p_[segment_ + 1];
    const double length = Distance(a, b);
    if (along_ + distance <= length) {
      along_ += distance;
      const double f = length > 0 ? along_ / length : 0;
      return {a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f, a.z + (b.z - a.z) * f};
    }
    // Not finite lengths also end here: the walk goes on to the end.
    distance -= length - along_;
    along_ = 0;
    ++segment_;
  }
  return p_.back();
}

double IgesPolylineLength(const std::vector<TPoint3>& points) {
  double sum = 0;
  for (std::size_t i = 1; i < points.size(); ++i) sum += Distance(points[i - 1], points[i]);
  return sum;
}

// ---- 114 parametric spline surface ---------------------------------------------------------------

namespace {

// A point of a bicubic patch: 16 coefficients a coordinate, the one of
// t^a s^b at 4a + b.
TPoint3 PatchPoint(const double* c, double s, double t) {
  double v[3];
  for (int k = 0; k < 3; ++k, c += 16) {
    double sum = 0;
    for (int a = 3; a >= 0; --a) {
      const double* q = c + 4 * a;
      sum = sum * t + (q[0] + s * (q[1] + s * (q[2] + s * q[3])));
    }
    v[k] = sum;
  }
  return {v[0], v[1], v[2]};
}

}  // namespace

void DrawIgesSplineSurface(TIgesReader& r, int32_t de, const TIgesPlacement& placement, bool) {
  TIgesEntityFrame f;
  if (!BeginIgesEntity(r, de, placement, f)) return;
  r.NextIgesParameter(f.c);  // CTYPE
  r.NextIgesParameter(f.c);  // PTYPE
  const int32_t M = IgesIntOr(r, f.c, 0);
  const int32_t N = IgesIntOr(r, f.c, 0);
  r.IgesStatus = 0;
  if (M <= 0 || N <= 0) return;
  std::vector<double> tu, tv, k;
  if (!ReadIgesValues(r, f.c, int64_t(M) + 1, tu, 1.0) || !ReadIgesValues(r, f.c, int64_t(N) + 1, tv, 1.0))
    return;
  // Per u patch, N + 1 sets of 48 coefficients, of which the last is not
  // a patch.
  const double u = r.IgesUnitScale;
  for (int32_t h = 0; h < M; ++h) {
    if (!ReadIgesValues(r, f.c, 48 * int64_t(N), k, u)) return;
    for (int i = 0; i < 48 && !f.c.ended; ++i) r.NextIgesParameter(f.c);
  }
  r.IgesStatus = 0;
  auto point = [&](int32_t i, int32_t j, int32_t pv, int32_t l) {
    const double s = (tu[std::size_t(i) + 1] - tu[std::size_t(i)]) * j / 10;
    const double t = (tv[std::size_t(pv) + 1] - tv[std::size_t(pv)]) * l / 10;
    return f.Place(PatchPoint(&k[48 * (std::size_t(i) * std::size_t(N) + std::size_t(pv))], s, t));
  };
  std::vector<TPoint3> line;
  // Lines in u: each over all v patches, eleven points a patch.
  for (int32_t i = 0; i < M; ++i) {
    for (int j = 0; j <= 10; ++j) {
      line.clear();
      for (int32_t pv = 0; pv < N; ++pv)
        for (int l = 0; l <= 10; ++l) line.push_back(point(i, j, pv, l));
      WritePolyline(r, line);
    }
  }
  // Lines in v, each over all u patches.
  for (int32_t pv = 0; pv < N; ++pv) {
    for (int l = 0; l <= 10; ++l) {
      line.clear();
      for (int32_t i = 0; i < M; ++i)
        for (int j = 0; j <= 10; ++j) line.push_back(point(i, j, pv, l));
      WritePolyline(r, line);
    }
  }
}

// ---- 128 rational B-spline surface -----------------------------------------------------------------

namespace {

// The basis functions of one direction at its kIgesSurfaceGrid samples,
// from the first to the last knot: per sample its span and the degree + 1
// values there. False when the knots go back or span nothing.
struct TSurfaceBasis {
  std::vector<int64_t> span;
  std::vector<double> values;  // (degree + 1) a sample

  bool Make(const std::vector<double>& T, int64_t degree, int64_t last) {
    for (std::size_t j = 1; j < T.size(); ++j)
      if (!(T[j] >= T[j - 1])) return false;
    int64_t lastSpan = -1;
    for (std::size_t j = 0; j + 1 < T.size(); ++j)
      if (T[j + 1] > T[j]) lastSpan = int64_t(j);
    if (lastSpan < 0) return false;
    const double first = T.front(), end = T.back();
    std::vector<double> n, scratch;
    for (int i = 0; i < kIgesSurfaceGrid; ++i) {
      double x = first + (end - first) * i / (kIgesSurfaceGrid - 1);
      if (std::fabs(end - x) < 5e-6) x = end;
      int64_t at = lastSpan;
      if (x < end) at = int64_t(std::upper_bound(T.begin(), T.end(), x) - T.begin()) - 1;
      IgesBSplineBasis(T, at, degree, last, x, n, scratch);
      span.push_back(at);
      values.insert(values.end(), n.begin(), n.begin() + degree + 1);
    }
    return true;
  }
};

}  // namespace

void DrawIgesBSplineSurface(TIgesReader& r, int32_t de, const TIgesPlacement& placement, bool) {
  TIgesEntityFrame f;
  if (!BeginIgesEntity(r, de, placement, f)) return;
  const int32_t K1 = IgesIntOr(r, f.c, 0);
  const int32_t K2 = IgesIntOr(r, f.c, 0);
  const int32_t M1 = IgesIntOr(r, f.c, 0);
  const int32_t M2 = IgesIntOr(r, f.c, 0);
  r.IgesStatus = 0;
  if (K1 <= 0 || K2 <= 0 || M1 < 0 || M2 < 0) return;
  if (M1 > kIgesBSplineDegreeLimit || M2 > kIgesBSplineDegreeLimit) {
    r.HighDegreeSurfaces.insert(f.c.record);
    return;
  }
  for (int i = 0; i < 5; ++i) r.NextIgesParameter(f.c);  // PROP1 to PROP5
  const int64_t count = (int64_t(K1) + 1) * (int64_t(K2) + 1);
  std::vector<double> S, T, W, P;
  const bool complete = ReadIgesValues(r, f.c, int64_t(K1) + M1 + 2, S, 1.0) &&
                        ReadIgesValues(r, f.c, int64_t(K2) + M2 + 2, T, 1.0) &&
                        ReadIgesValues(r, f.c, count, W, 1.0) &&
                        ReadIgesValues(r, f.c, 3 * count, P, r.IgesUnitScale);
  r.IgesStatus = 0;
  if (!complete) return;
  TSurfaceBasis bs, bt;
  if (!bs.Make(S, M1, K1) || !bt.Make(T, M2, K2)) return;
  std::vector<TPoint3> cp(static_cast<std::size_t>(count));
  for (std::size_t j = 0; j < cp.size(); ++j) cp[j] = f.Place({P[3 * j], P[3 * j + 1], P[3 * j + 2]});

  // The grid: sample (i, j) at grid[i * kIgesSurfaceGrid + j], i along s.
  constexpr int G = kIgesSurfaceGrid;
  std::vector<TPoint3> grid(std::size_t(G * G), TPoint3{kNoSample, kNoSample, 0});
  for (int i = 0; i < G; ++i) {
    const double* ns = &bs.values[std::size_t(i) * std::size_t(M1 + 1)];
    const int64_t s0 = bs.span[std::size_t(i)] - M1;
    for (int j = 0; j < G; ++j) {
      const double* nt = &bt.values[std::size_t(j) * std::size_t(M2 + 1)];
      const int64_t t0 = bt.span[std::size_t(j)] - M2;
      double sw = 0, sx = 0, sy = 0, sz = 0;
      for (int64_t b = 0; b <= M2; ++b) {
        const int64_t jt = t0 + b;
        if (jt < 0 || jt > K2 || nt[b] == 0) continue;
        for (int64_t a = 0; a <= M1; ++a) {
          const int64_t js = s0 + a;
          if (js < 0 || js > K1 || ns[a] == 0) continue;
          const std::size_t at = std::size_t(jt * (int64_t(K1) + 1) + js);
          const double w = ns[a] * nt[b] * W[at];
          sw += w, sx += w * cp[at].x, sy += w * cp[at].y, sz += w * cp[at].z;
        }
      }
      // A sample whose weights sum to 0 has no point: it stays out.
      if (sw != 0) grid[std::size_t(i * G + j)] = {sx / sw, sy / sw, sz / sw};
    }
  }
  std::vector<TPoint3> line;
  for (int i = 0; i < G; ++i) {  // along t
    line.assign(grid.begin() + i * G, grid.begin() + (i + 1) * G);
    WritePolyline(r, line);
  }
  for (int j = 0; j < G; ++j) {  // along s
    line.clear();
    for (int i = 0; i < G; ++i) line.push_back(grid[std::size_t(i * G + j)]);
    WritePolyline(r, line);
  }
}

// ---- 118 ruled surface -------------------------------------------------------------------------------

void DrawIgesRuledSurface(TIgesReader& r, int32_t de, const TIgesPlacement& placement, bool) {
  TIgesEntityFrame f;
  if (!BeginIgesEntity(r, de, placement, f, false, false)) return;
  int32_t de1, de2;
  if (!r.ReadIgesInt(f.c, de1) || !r.ReadIgesInt(f.c, de2)) {
    r.IgesStatus = 0;
    return;
  }
  const int32_t dirflg = IgesIntOr(r, f.c, 0);
  const TIgesPlacement members = MemberPlacement(f);
  std::vector<TPoint3> c1, c2;
  if (!DrawRecordedCurve(r, de1, members, kRuledCurves, c1)) return;
  if (!DrawRecordedCurve(r, de2, members, kRuledCurves, c2)) return;
  if (c1.empty() || c2.empty()) return;
  // DIRFLG 1: the first curve's start meets the second curve's end.
  if (dirflg != 0) std::reverse(c2.begin(), c2.end());
  std::vector<TPoint3> a, b;
  SampleByLength(c1, a);
  SampleByLength(c2, b);
  SelectSurfacePen(r, *f.d);
  for (std::size_t k = 0; k < a.size(); ++k) Stroke(r, a[k], b[k]);
}

// ---- 120 surface of revolution -------------------------------------------------------------------------

void DrawIgesRevolutionSurface(TIgesReader& r, int32_t de, const TIgesPlacement& placement, bool) {
  TIgesEntityFrame f;
  if (!BeginIgesEntity(r, de, placement, f, false, false)) return;
  int32_t axis, generatrix;
  if (!r.ReadIgesInt(f.c, axis) || !r.ReadIgesInt(f.c, generatrix)) {
    r.IgesStatus = 0;
    return;
  }
  const double sa = IgesRealOr(r, f.c, 0);
  const double ta = IgesRealOr(r, f.c, 0);
  const TIgesDirectoryRecord* ad = r.ReadIgesDirectoryEntry(axis);
  if (ad == nullptr) return;
  if (ad->entityType != 110) return;  // only a line is an axis
  const TIgesPlacement members = MemberPlacement(f);
  // The axis is placed like the generatrix's points, so that the surface
  // stays whole under turning placements.
  TIgesEntityFrame lf;
  if (!BeginIgesEntity(r, axis, members, lf, false, false)) return;
  double v[6];
  for (double& x : v) x = IgesRealOr(r, lf.c, 0) * r.IgesUnitScale;
  r.IgesStatus = 0;
  const TPoint3 a0 = lf.Place({v[0], v[1], v[2]});
  const TPoint3 a1 = lf.Place({v[3], v[4], v[5]});

  // The generatrix itself is not drawn: where the surface starts at an
  // angle other than 0 it lies outside the surface, and otherwise the
  // first meridian draws it.
  std::vector<TPoint3> g;
  if (!DrawRecordedCurve(r, generatrix, members, kSweptCurves, g, false)) return;
  if (g.size() < 2) return;
  // A placement that mirrors turns the other way round its axis.
  double turn = 1;
  if (members.applied) {
    const auto& m = members.transform.m;
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    if (det < 0) turn = -1;
  }
  std::vector<TPoint3> samples;
  SampleByLength(g, samples);
  SelectSurfacePen(r, *f.d);
  constexpr int n = kIgesSurfaceSteps + 1;
  std::vector<TPoint3> grid(std::size_t(n * n));  // meridian k at k * n
  std::vector<TPoint3> line(static_cast<std::size_t>(n));
  for (int k = 0; k < n; ++k) {
    const TAffine3 turned = RotationAbout(a0, a1, turn * (sa + k * (ta - sa) / kIgesSurfaceSteps));
    for (int i = 0; i < n; ++i)
      line[std::size_t(i)] = grid[std::size_t(k * n + i)] = Apply(turned, samples[std::size_t(i)]);
    WritePolyline(r, line);  // a meridian
  }
  for (int i = 0; i < n; ++i) {
    for (int k = 0; k < n; ++k) line[std::size_t(k)] = grid[std::size_t(k * n + i)];
    WritePolyline(r, line);  // a parallel
  }
}

// ---- 122 tabulated cylinder -----------------------------------------------------------------------------

void DrawIgesTabulatedCylinder(TIgesReader& r, int32_t de, const TIgesPlacement& placement, bool) {
  TIgesEntityFrame f;
  if (!BeginIgesEntity(r, de, placement, f, false, false)) return;
  int32_t directrix;
  if (!r.ReadIgesInt(f.c, directrix)) {
    r.IgesStatus = 0;
    return;
  }
  const double u = r.IgesUnitScale;
  const double lx = IgesRealOr(r, f.c, 0) * u;
  const double ly = IgesRealOr(r, f.c, 0) * u;
  const double lz = IgesRealOr(r, f.c, 0) * u;
  std::vector<TPoint3> g;
  if (!DrawRecordedCurve(r, directrix, MemberPlacement(f), kSweptCurves, g)) return;
  if (g.size() < 2) return;
  // The generatrix runs from the directrix's start to (LX, LY, LZ), which
  // is placed like the directrix's points.
  const TPoint3 end = f.Place({lx, ly, lz});
  const TPoint3 offset{end.x - g.front().x, end.y - g.front().y, end.z - g.front().z};
  std::vector<TPoint3> samples;
  SampleByLength(g, samples);
  SelectSurfacePen(r, *f.d);
  for (const TPoint3& p : samples) Stroke(r, p, Plus(p, offset));
  std::vector<TPoint3> moved;
  for (const TPoint3& p : samples) moved.push_back(Plus(p, offset));
  WritePolyline(r, moved);
  WritePolyline(r, samples);
}

// ---- 144 trimmed surface ---------------------------------------------------------------------------------

void DrawIgesTrimmedSurface(TIgesReader& r, int32_t de, const TIgesPlacement& placement, bool) {
  TIgesEntityFrame f;
  if (!BeginIgesEntity(r, de, placement, f, false, false)) return;
  int32_t surface;
  if (!r.ReadIgesInt(f.c, surface)) {
    r.IgesStatus = 0;
    return;
  }
  r.NextIgesParameter(f.c);  // N1
  r.NextIgesParameter(f.c);  // N2
  const int32_t outer = IgesIntOr(r, f.c, 0);
  r.IgesStatus = 0;
  const TIgesPlacement members = MemberPlacement(f);
  const TIgesDirectoryRecord* d = r.ReadIgesDirectoryEntry(surface);
  if (d == nullptr) return;
  if (IsOneOf(d->entityType, kBaseSurfaces)) {
    r.DrawIgesEntity(surface, d->entityType, members);
    if (r.IgesStatus != 0) return;
  }
  // The outer boundary only: inner boundaries are not drawn.
  if (outer == 0) return;
  d = r.ReadIgesDirectoryEntry(outer);
  if (d == nullptr) return;
  if (IsOneOf(d->entityType, kBoundaryCurves)) r.DrawIgesEntity(outer, d->entityType, members);
}

void AddIgesSurfaceHandlers(TIgesHooks& hooks) {
  hooks.Set(114, &DrawIgesSplineSurface);
  hooks.Set(118, &DrawIgesRuledSurface);
  hooks.Set(120, &DrawIgesRevolutionSurface);
  hooks.Set(122, &DrawIgesTabulatedCylinder);
  hooks.Set(128, &DrawIgesBSplineSurface);
  hooks.Set(144, &DrawIgesTrimmedSurface);
}

}  // namespace kv
