#include "importers/gerber/gerber_macro_shape.h"

#include <algorithm>
#include <boost/geometry.hpp>
#include <boost/geometry/geometries/point_xy.hpp>
#include <boost/geometry/geometries/polygon.hpp>
#include <clipper.hpp>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <unordered_map>
#include <vector>

#include "importers/gerber/gerber_draw.h"
#include "model/plotter_units.h"

// GCC 12 at -O3 takes the boxes and factors the polygon library fills in
// before use for uninitialised ones: a false warning from inside the
// library.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace kv {

namespace {

namespace bg = boost::geometry;
namespace cl = ClipperLib;
using TPt = bg::model::d2::point_xy<double>;
using TPoly = bg::model::polygon<TPt, false>;  // counter-clockwise, closed

constexpr double kPi = std::numbers::pi;
// The largest distance of a circle's chord from its arc, in inches.
constexpr double kChordError = 0.0001;
// Vertices and rings one primitive may have.
constexpr int64_t kVertexLimit = 10000;
constexpr int64_t kRingLimit = kGerberRingLimit;
// The polygons are joined on a grid of 1e-7 inch: far finer than any plot
// (the plot's finest step is about 1e-5 inch), and the largest value a
// primitive may hold stays well inside the clipper's coordinate range.
constexpr double kUnitsPerInch = 1e7;

double Radians(double degrees) { return degrees * (kPi / 180.0); }

// Rotation by `degrees` about the origin, then a shift.
struct TPlace {
  double c = 1, s = 0, dx = 0, dy = 0;
  TPlace(double degrees = 0, double x = 0, double y = 0)
      : c(std::cos(Radians(degrees))), s(std::sin(Radians(degrees))), dx(x), dy(y) {}
  TPt operator()(double x, double y) const { return {c * x - s * y + dx, s * x + c * y + dy}; }
};

// The vertices of a circle of radius r: enough that no chord leaves the arc
// by more than kChordError.
int CircleVertices(double r) {
  if (r <= kChordError) return 8;
  const double step = std::acos(1 - kChordError / r);
  return int(std::clamp(std::ceil(kPi / step), 12.0, 720.0));
}

using TRingPoints = std::vector<TPt>;

TRingPoints CircleRing(const TPlace& at, double r) {
  TRingPoints ring;
  const int n = CircleVertices(r);
  for (int i = 0; i < n; ++i) {
    const double a = 2 * kPi * i / n;
    ring.push_back(at(r * std::cos(a), r * std::sin(a)));
  }
  return ring;
}

TRingPoints RectangleRing(const TPlace& at, double x0, double y0, double x1, double y1) {
  return {at(x0, y0), at(x1, y0), at(x1, y1), at(x0, y1)};
}

// A shape is a set of integer rings whose winding number is positive
// inside it and zero outside: outer rings counter-clockwise, holes
// clockwise. Rings of one shape may overlap (the winding then counts more
// than once), so that shapes are joined by putting their rings together,
// and the clipper makes them into rings that do not cross.
constexpr cl::PolyFillType kFill = cl::pftPositive;

// Appends the ring, turned counter-clockwise (a hole: clockwise); a ring
// without area adds nothing.
void AddRing(cl::Paths& shape, const TRingPoints& ring, bool hole = false) {
  cl::Path path;
  path.reserve(ring.size());
  for (const TPt& p : ring) {
    const cl::IntPoint q(cl::cInt(std::llround(p.x() * kUnitsPerInch)),
                         cl::cInt(std::llround(p.y() * kUnitsPerInch)));
    if (path.empty() || !(q == path.back())) path.push_back(q);
  }
  while (path.size() > 1 && path.back() == path.front()) path.pop_back();
  if (path.size() < 3) return;
  const double area = cl::Area(path);
  if (area == 0) return;
  if ((area > 0) == hole) std::reverse(path.begin(), path.end());
  shape.push_back(std::move(path));
}

// An annulus, or a disc when the ring is as thick as its radius.
void AddAnnulus(cl::Paths& shape, const TPlace& at, double outerR, double innerR) {
  AddRing(shape, CircleRing(at, outerR));
  if (innerR > kChordError) AddRing(shape, CircleRing(at, innerR), true);
}

// True when the outline is a sound polygon: closed, not crossing itself.
bool SoundOutline(const TRingPoints& ring) {
  TPoly poly;
  poly.outer().assign(ring.begin(), ring.end());
  bg::correct(poly);
  return bg::is_valid(poly) && bg::area(poly) > 0;
}

// The primitive's shape in macro coordinates, appended to `shape`; false
// when it cannot be made.
bool PrimitiveShape(const TMacroPrimitive& pr, cl::Paths& shape) {
  const auto& p = pr.p;
  // A value beyond the largest plot (in millimetres, the larger unit's
  // bound in inches is larger still) makes no shape that can be drawn.
  constexpr double kValueLimit = kGerberPlotLimit / kPlotterUnitsPerMm;
  for (int i = 0; i < kGerberParameterCount; ++i) {
    if (!std::isfinite(p[std::size_t(i)]) || std::fabs(p[std::size_t(i)]) > kValueLimit) return false;
  }
  switch (pr.type) {
    case gatMacroCircle:
      if (p[1] > 0) AddRing(shape, CircleRing(TPlace(0, p[2], p[3]), p[1] / 2));
      return true;
    case gatMacroOutline: {
      const double n = std::round(p[1]);
      if (n < 1 || 2 * n + 4 >= kGerberParameterCount) return false;
      const TPlace at(p[std::size_t(2 * n + 4)]);
      TRingPoints ring;
      for (int k = 0; k <= int(n); ++k)
        ring.push_back(at(p[std::size_t(2 + 2 * k)], p[std::size_t(3 + 2 * k)]));
      TPoly flat;
      flat.outer().assign(ring.begin(), ring.end());
      if (bg::area(flat) == 0) return true;  // a line or a point: no area
      if (!SoundOutline(ring)) return false;
      AddRing(shape, ring);
      return true;
    }
    case gatMacroPolygon: {
      const double k = std::round(p[1]);
      if (k > double(kVertexLimit)) return false;
      if (k < 3 || p[4] <= 0) return true;  // no area
      const TPrimitivePlace q = PrimitivePlace(pr);
      const TPlace at(q.degrees, q.x, q.y);
      TRingPoints ring;
      for (int i = 0; i < int(k); ++i) {
        const double a = 2 * kPi * i / k;
        ring.push_back(at(p[4] / 2 * std::cos(a), p[4] / 2 * std::sin(a)));
      }
      AddRing(shape, ring);
      return true;
    }
    case gatMacroMoire: {
      // Rings from the outer diameter inwards, each ring and each gap
      // taking its width from both sides; a cross hair over them.
      const TPrimitivePlace q = PrimitivePlace(pr);
      const TPlace at(q.degrees, q.x, q.y);
      const double rings = std::round(p[5]), t = p[3], gap = p[4];
      if (rings > double(kRingLimit) || t < 0 || gap < 0) return false;
      for (int k = 0; k < int(rings); ++k) {
        const double outer = p[2] / 2 - k * (t + gap);
        if (outer <= 0 || t <= 0) break;
        AddAnnulus(shape, at, outer, outer - t);
      }
      const double h = p[7] / 2, w = p[6] / 2;
      if (h > 0 && w > 0) {
        AddRing(shape, RectangleRing(at, -h, -w, h, w));
        AddRing(shape, RectangleRing(at, -w, -h, w, h));
      }
      return true;
    }
    case gatMacroThermal: {
      // A ring with a cross of the gap width cut out of it.
      const TPrimitivePlace q = PrimitivePlace(pr);
      const TPlace at(q.degrees, q.x, q.y);
      const double outer = p[2] / 2, inner = std::max(p[3] / 2, 0.0), g = std::max(p[4] / 2, 0.0);
      if (outer <= 0 || inner >= outer) return true;
      cl::Paths ring, cross;
      AddAnnulus(ring, at, outer, inner);
      if (g <= 0) {
        shape.insert(shape.end(), ring.begin(), ring.end());
        return true;
      }
      const double l = outer * 2;
      AddRing(cross, RectangleRing(at, -l, -g, l, g));
      AddRing(cross, RectangleRing(at, -g, -l, g, l));
      cl::Clipper clipper;
      clipper.AddPaths(ring, cl::ptSubject, true);
      clipper.AddPaths(cross, cl::ptClip, true);
      cl::Paths cut;
      if (!clipper.Execute(cl::ctDifference, cut, kFill, kFill)) return false;
      shape.insert(shape.end(), cut.begin(), cut.end());
      return true;
    }
    case gatMacroLine20: {
      // Butt ends: the line's rectangle, rotated about the macro origin.
      const double dx = p[4] - p[2], dy = p[5] - p[3], len = std::hypot(dx, dy), w = p[1] / 2;
      if (w <= 0 || len <= 0) return true;
      const double nx = -dy / len * w, ny = dx / len * w;
      const TPlace at(p[6]);
      AddRing(shape, {at(p[2] + nx, p[3] + ny), at(p[2] - nx, p[3] - ny), at(p[4] - nx, p[5] - ny),
                      at(p[4] + nx, p[5] + ny)});
      return true;
    }
    case gatMacroLine21:
    case gatMacroLine22: {
      // About its centre (21) or from its lower left corner (22), that
      // point turned about the macro's origin.
      const TPrimitivePlace q = PrimitivePlace(pr);
      const bool centred = pr.type == gatMacroLine21;
      const double x0 = centred ? -p[1] / 2 : 0, y0 = centred ? -p[2] / 2 : 0;
      if (p[1] > 0 && p[2] > 0)
        AddRing(shape, RectangleRing(TPlace(q.degrees, q.x, q.y), x0, y0, x0 + p[1], y0 + p[2]));
      return true;
    }
    default: return true;
  }
}

uint64_t Vertices(const cl::Paths& shape) {
  uint64_t n = 0;
  for (const cl::Path& path : shape) n += path.size();
  return n;
}

// The rings of a shape as closed rings in inches.
void AppendRings(const cl::Paths& shape, std::vector<TShapeRing>& rings) {
  for (const cl::Path& path : shape) {
    if (path.size() < 3) continue;
    TShapeRing r;
    r.reserve(path.size() + 1);
    for (const cl::IntPoint& q : path)
      r.push_back({double(q.X) / kUnitsPerInch, double(q.Y) / kUnitsPerInch});
    r.push_back(r.front());
    rings.push_back(std::move(r));
  }
}

// One clipper operation on two shapes (the clipper's own exceptions, for a
// coordinate past its range, are passed on).
cl::Paths Clip(cl::ClipType type, const cl::Paths& subject, const cl::Paths& clip) {
  cl::Clipper clipper;
  clipper.AddPaths(subject, cl::ptSubject, true);
  clipper.AddPaths(clip, cl::ptClip, true);
  cl::Paths out;
  if (!clipper.Execute(type, out, kFill, kFill)) throw std::runtime_error("clipper");
  return out;
}

}  // namespace

TShapeFills PrimitiveFills(const TMacroPrimitive& primitive) {
  TShapeFills fills;
  try {
    cl::Paths shape;
    if (!PrimitiveShape(primitive, shape)) return {};
    std::vector<TShapeRing> rings;
    if (primitive.type == gatMacroMoire) {
      // Concentric circles do not cross; the hair is the union of its two
      // bars about the same centre.
      // Each ring is a fill of its own (a fill of a thousand rings costs a
      // window's rasteriser far more than a thousand fills).
      cl::Paths hair;
      for (cl::Path& path : shape) {
        if (path.size() == 4) {
          hair.push_back(std::move(path));
          continue;
        }
        if (cl::Area(path) > 0 && !rings.empty()) fills.push_back(std::move(rings));
        if (cl::Area(path) > 0) rings.clear();
        AppendRings({path}, rings);
      }
      if (!rings.empty()) fills.push_back(std::move(rings));
      rings.clear();
      if (!hair.empty()) AppendRings(Clip(cl::ctUnion, hair, {}), rings);
    } else {
      AppendRings(Clip(cl::ctUnion, shape, {}), rings);
    }
    if (!rings.empty()) fills.push_back(std::move(rings));
  } catch (const std::exception&) {
    fills.clear();
  }
  return fills;
}

bool RoundedOutlineOf(const std::vector<TMacroPrimitive>& primitives, TRoundedOutline& shape) {
  shape = TRoundedOutline{};
  const TMacroPrimitive* outline = nullptr;
  std::vector<const TMacroPrimitive*> circles, lines;
  for (const TMacroPrimitive& pr : primitives) {
    for (int i = 0; i < kGerberParameterCount; ++i) {
      if (!std::isfinite(pr.p[std::size_t(i)])) return false;
    }
    switch (pr.type) {
      case gatMacroOutline:
        if (outline) return false;
        outline = &pr;
        break;
      case gatMacroCircle: circles.push_back(&pr); break;
      case gatMacroLine20: lines.push_back(&pr); break;
      default: return false;
    }
  }
  if (!outline) return false;
  const auto& p = outline->p;
  const double count = std::round(p[1]);
  if (count < 3 || 2 * count + 4 >= kGerberParameterCount) return false;
  const std::size_t n = std::size_t(count);
  if (circles.size() != n || lines.size() != n) return false;

  // The corners as the outline places them (turned by its rotation).
  const TPlace at(p[2 * n + 4]);
  std::vector<TPt> v;
  double size = 0;
  for (std::size_t k = 0; k <= n; ++k) {
    v.push_back(at(p[2 + 2 * k], p[3 + 2 * k]));
    size = std::max({size, std::fabs(v.back().x()), std::fabs(v.back().y())});
  }
  const double diameter = circles.front()->p[1];
  if (!(diameter > 0)) return false;
  const double tol = 1e-9 * (size + diameter);
  auto same = [tol](const TPt& a, const TPt& b) {
    return std::fabs(a.x() - b.x()) <= tol && std::fabs(a.y() - b.y()) <= tol;
  };
  if (!same(v[n], v[0])) return false;
  v.pop_back();

  // Convex, turning the same way at every corner, no edge of no length.
  double area = 0;
  for (std::size_t k = 0; k < n; ++k) {
    const TPt& a = v[k];
    const TPt& b = v[(k + 1) % n];
    area += a.x() * b.y() - b.x() * a.y();
    if (std::hypot(b.x() - a.x(), b.y() - a.y()) <= 1000 * tol) return false;
  }
  if (std::fabs(area) <= tol * size) return false;
  if (area < 0) std::reverse(v.begin(), v.end());
  for (std::size_t k = 0; k < n; ++k) {
    const TPt& a = v[k];
    const TPt& b = v[(k + 1) % n];
    const TPt& c = v[(k + 2) % n];
    const double turn = (b.x() - a.x()) * (c.y() - b.y()) - (b.y() - a.y()) * (c.x() - b.x());
    if (!(turn > tol * size)) return false;
  }

  // One circle of the same diameter on each corner (circles are not turned).
  std::vector<bool> used(n, false);
  for (const TMacroPrimitive* c : circles) {
    if (std::fabs(c->p[1] - diameter) > tol) return false;
    const TPt centre(c->p[2], c->p[3]);
    std::size_t k = 0;
    while (k < n && (used[k] || !same(v[k], centre))) ++k;
    if (k == n) return false;
    used[k] = true;
  }
  // One line of that width along each edge, either way round.
  std::fill(used.begin(), used.end(), false);
  for (const TMacroPrimitive* l : lines) {
    if (std::fabs(l->p[1] - diameter) > tol) return false;
    const TPlace turn(l->p[6]);
    const TPt s = turn(l->p[2], l->p[3]), e = turn(l->p[4], l->p[5]);
    std::size_t k = 0;
    for (; k < n; ++k) {
      const TPt& a = v[k];
      const TPt& b = v[(k + 1) % n];
      if (!used[k] && ((same(a, s) && same(b, e)) || (same(a, e) && same(b, s)))) break;
    }
    if (k == n) return false;
    used[k] = true;
  }
  for (const TPt& c : v) shape.corners.push_back({c.x(), c.y()});
  // The outward normal of edge k, from corner k to the next.
  auto normal = [&v, n](std::size_t k) {
    const TPt& a = v[k];
    const TPt& b = v[(k + 1) % n];
    return std::atan2(a.x() - b.x(), b.y() - a.y());
  };
  for (std::size_t k = 0; k < n; ++k) {
    const double a1 = normal((k + n - 1) % n);
    double sweep = normal(k) - a1;
    if (sweep <= 0) sweep += 2 * kPi;
    shape.start.push_back(a1);
    shape.sweep.push_back(sweep);
  }
  shape.radius = diameter / 2;
  return true;
}

namespace {

struct TBoxI {
  cl::cInt x0, y0, x1, y1;
};

TBoxI BoxOf(const cl::Path& path) {
  TBoxI b{path[0].X, path[0].Y, path[0].X, path[0].Y};
  for (const cl::IntPoint& q : path) {
    b.x0 = std::min(b.x0, q.X);
    b.x1 = std::max(b.x1, q.X);
    b.y0 = std::min(b.y0, q.Y);
    b.y1 = std::max(b.y1, q.Y);
  }
  return b;
}

// Marks the rings of each shape whose boxes meet a ring of the other (a
// ring inside another, or crossing it, meets it); returns the steps of the
// sweep, which stops past `cap`.
uint64_t MarkMeeting(const cl::Paths& a, const cl::Paths& b, std::vector<char>& meetA,
                     std::vector<char>& meetB, uint64_t cap) {
  meetA.assign(a.size(), 0);
  meetB.assign(b.size(), 0);
  uint64_t steps = a.size() + b.size();
  if (a.empty() || b.empty()) return steps;
  struct TEntry {
    TBoxI box;
    std::size_t index;
    int side;
  };
  std::vector<TEntry> entries;
  entries.reserve(a.size() + b.size());
  for (std::size_t i = 0; i < a.size(); ++i) entries.push_back({BoxOf(a[i]), i, 0});
  for (std::size_t i = 0; i < b.size(); ++i) entries.push_back({BoxOf(b[i]), i, 1});
  std::sort(entries.begin(), entries.end(),
            [](const TEntry& l, const TEntry& r) { return l.box.x0 < r.box.x0; });
  std::vector<char>* meet[2] = {&meetA, &meetB};
  std::vector<const TEntry*> active[2];
  for (const TEntry& e : entries) {
    std::vector<const TEntry*>& other = active[1 - e.side];
    std::size_t kept = 0;
    for (const TEntry* o : other) {
      ++steps;
      if (o->box.x1 < e.box.x0) continue;  // passed: dropped
      other[kept++] = o;
      if (o->box.y0 <= e.box.y1 && e.box.y0 <= o->box.y1) {
        (*meet[o->side])[o->index] = 1;
        (*meet[e.side])[e.index] = 1;
      }
    }
    other.resize(kept);
    if (steps > cap) return steps;
    active[e.side].push_back(&e);
  }
  return steps;
}

// What the clipper's sweep costs on these rings: for each edge, the
// scanbeams (distinct heights of vertices) it spans, as the sweep steps
// over every active edge in each scanbeam; and the vertices.
uint64_t SweepCost(const cl::Paths& a, const cl::Paths& b) {
  std::vector<cl::cInt> heights;
  for (const cl::Paths* shape : {&a, &b})
    for (const cl::Path& path : *shape)
      for (const cl::IntPoint& q : path) heights.push_back(q.Y);
  std::sort(heights.begin(), heights.end());
  heights.erase(std::unique(heights.begin(), heights.end()), heights.end());
  const auto rank = [&heights](cl::cInt y) {
    return uint64_t(std::lower_bound(heights.begin(), heights.end(), y) - heights.begin());
  };
  uint64_t cost = 0;
  for (const cl::Paths* shape : {&a, &b}) {
    for (const cl::Path& path : *shape) {
      for (std::size_t i = 0; i < path.size(); ++i) {
        const cl::cInt y0 = path[i].Y, y1 = path[(i + 1) % path.size()].Y;
        const uint64_t r0 = rank(y0), r1 = rank(y1);
        cost += 1 + (r0 > r1 ? r0 - r1 : r1 - r0);
      }
    }
  }
  return cost;
}

// Boxes by a grid of cells about the size of a typical box: the boxes a
// box meets, near linear in their number. A box wider than kSpan cells is
// looked at by every query.
class TBoxIndex {
 public:
  explicit TBoxIndex(const std::vector<TBoxI>& boxes) : boxes_(boxes) {
    if (boxes.empty()) return;
    std::vector<double> sizes;
    x0_ = boxes[0].x0;
    y0_ = boxes[0].y0;
    for (const TBoxI& b : boxes) {
      sizes.push_back(double(std::max(b.x1 - b.x0, b.y1 - b.y0)));
      x0_ = std::min(x0_, b.x0);
      y0_ = std::min(y0_, b.y0);
    }
    std::nth_element(sizes.begin(), sizes.begin() + std::ptrdiff_t(sizes.size() / 2), sizes.end());
    cell_ = std::max(sizes[sizes.size() / 2], 1.0);
    for (std::size_t i = 0; i < boxes.size(); ++i) {
      const TBoxI& b = boxes[i];
      int64_t cx0, cy0, cx1, cy1;
      if (!Cells(b, cx0, cy0, cx1, cy1)) {
        large_.push_back(i);
        continue;
      }
      for (int64_t cx = cx0; cx <= cx1; ++cx)
        for (int64_t cy = cy0; cy <= cy1; ++cy) grid_[Key(cx, cy)].push_back(i);
    }
  }

  // Calls f(i) for each box that may meet `box` (some more than once);
  // returns the boxes looked at.
  template <class F>
  uint64_t ForEachNear(const TBoxI& box, F&& f) const {
    uint64_t steps = large_.size();
    for (std::size_t i : large_) f(i);
    int64_t cx0, cy0, cx1, cy1;
    if (!Cells(box, cx0, cy0, cx1, cy1)) {
      // A large box looks at every box.
      for (std::size_t i = 0; i < boxes_.size(); ++i) f(i);
      return steps + boxes_.size();
    }
    for (int64_t cx = cx0; cx <= cx1; ++cx) {
      for (int64_t cy = cy0; cy <= cy1; ++cy) {
        const auto it = grid_.find(Key(cx, cy));
        ++steps;
        if (it == grid_.end()) continue;
        for (std::size_t i : it->second) f(i);
        steps += it->second.size();
      }
    }
    return steps;
  }

 private:
  static constexpr int64_t kSpan = 16;
  bool Cells(const TBoxI& b, int64_t& cx0, int64_t& cy0, int64_t& cx1, int64_t& cy1) const {
    const auto at = [this](cl::cInt v, cl::cInt o) { return int64_t(std::floor(double(v - o) / cell_)); };
    cx0 = at(b.x0, x0_);
    cx1 = at(b.x1, x0_);
    cy0 = at(b.y0, y0_);
    cy1 = at(b.y1, y0_);
    return cx1 - cx0 >= 0 && cy1 - cy0 >= 0 && cx1 - cx0 < kSpan && cy1 - cy0 < kSpan;
  }
  static uint64_t Key(int64_t cx, int64_t cy) { return uint64_t(cx) * 0x9E3779B97F4A7C15ull ^ uint64_t(cy); }

  const std::vector<TBoxI>& boxes_;
  cl::cInt x0_ = 0, y0_ = 0;
  double cell_ = 1;
  std::unordered_map<uint64_t, std::vector<std::size_t>> grid_;
  std::vector<std::size_t> large_;
};

// A circle primitive's polygon in grid units: its centre, the circle it
// holds (r, its inscribed circle, a unit less) and the circle that holds
// it (outer, a unit more); r < 0 for other primitives.
struct TDisc {
  double x = 0, y = 0, r = -1, outer = 0;
};

TDisc DiscOf(const TMacroPrimitive& pr) {
  if (pr.type != gatMacroCircle || !(pr.p[1] > 0)) return {};
  const double r = pr.p[1] / 2;
  return {pr.p[2] * kUnitsPerInch, pr.p[3] * kUnitsPerInch,
          r * std::cos(kPi / CircleVertices(r)) * kUnitsPerInch - 2, r * kUnitsPerInch + 2};
}

// Whether primitive j (its box, or its circle) lies inside disc d.
bool Inside(const TBoxI& b, const TDisc& j, const TDisc& d) {
  if (d.r <= 0) return false;
  if (j.r > 0) return std::hypot(j.x - d.x, j.y - d.y) + j.outer <= d.r;
  const double dx = std::max(std::fabs(double(b.x0) - d.x), std::fabs(double(b.x1) - d.x));
  const double dy = std::max(std::fabs(double(b.y0) - d.y), std::fabs(double(b.y1) - d.y));
  return dx * dx + dy * dy <= d.r * d.r;
}

// Leaves out of a dark primitive's cuts those that lie inside a clear
// circle among them (they take nothing more away): the largest circles
// are looked at first, so that discs inside discs, as a target drawn with
// circles gives them, come to one cut each.
void DropCutsInsideDiscs(std::vector<std::size_t>& cuts, const std::vector<TDisc>& discs,
                         const std::vector<TBoxI>& boxes) {
  if (cuts.size() < 2) return;
  std::sort(cuts.begin(), cuts.end(), [&discs](std::size_t a, std::size_t b) {
    return discs[a].r != discs[b].r ? discs[a].r > discs[b].r : a < b;
  });
  constexpr std::size_t kLooked = 8;
  std::vector<std::size_t> kept, largest;
  for (std::size_t j : cuts) {
    const bool inside = std::any_of(largest.begin(), largest.end(),
                                    [&](std::size_t k) { return Inside(boxes[j], discs[j], discs[k]); });
    if (inside) continue;
    kept.push_back(j);
    if (discs[j].r > 0 && largest.size() < kLooked) largest.push_back(j);
  }
  cuts = std::move(kept);
}

uint64_t HashOf(const cl::Paths& shape) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (const cl::Path& path : shape) {
    for (const cl::IntPoint& q : path) {
      h = (h ^ uint64_t(q.X)) * 0x100000001b3ull;
      h = (h ^ uint64_t(q.Y)) * 0x100000001b3ull;
    }
    h = (h ^ path.size()) * 0x100000001b3ull;
  }
  return h;
}

bool Meet(const TBoxI& a, const TBoxI& b) {
  return a.x0 <= b.x1 && b.x0 <= a.x1 && a.y0 <= b.y1 && b.y0 <= a.y1;
}

TBoxI BoxOf(const cl::Paths& shape) {
  TBoxI b = BoxOf(shape.front());
  for (const cl::Path& path : shape) {
    const TBoxI p = BoxOf(path);
    b = {std::min(b.x0, p.x0), std::min(b.y0, p.y0), std::max(b.x1, p.x1), std::max(b.y1, p.y1)};
  }
  return b;
}

// The work that uniting the pieces of a macro may take: for each vertex of
// the pieces, and at least (a tenth of a second or so).
constexpr uint64_t kUniteWorkPerVertex = 6;
constexpr uint64_t kUniteWorkFloor = uint64_t(1) << 22;

// The primitives are a crowd when their dark ones meet more clear ones
// after them than this, on average, and some (in a grid of pads each meets
// at most the nine holes round it).
constexpr uint64_t kCrowdCutsPerDark = 16;
constexpr uint64_t kCrowdCutsFloor = 256;
// The boxes a unit of work looks at (a unit is a vertex or a sweep step;
// a box is four comparisons).
constexpr uint64_t kBoxesPerUnit = 16;
// The steps of the clipper's placing of the rings it gives out that a unit
// of work covers (a step is a pointer followed).
constexpr uint64_t kOutputStepsPerUnit = 16;

// The work charged against the bound.
class TCharge {
 public:
  explicit TCharge(TMacroJoinWork& work) : work_(work) {}
  bool operator()(uint64_t n) {
    if (n > Left()) return false;
    work_.done += n;
    return true;
  }
  uint64_t Left() const { return work_.limit - std::min(work_.done, work_.limit); }
  void Add(uint64_t n) { work_.done = n > UINT64_MAX - work_.done ? UINT64_MAX : work_.done + n; }

 private:
  TMacroJoinWork& work_;
};

// The union of two shapes whose rings do not cross, into rings that do
// not cross; false, with nothing changed, when its work would pass the
// bound. Only the rings whose boxes meet a ring of the other shape are
// clipped (a ring inside another, or crossing it, meets it); the others
// are kept as they are.
bool Unite(const cl::Paths& a, const cl::Paths& b, cl::Paths& out, TCharge& charge) {
  std::vector<char> meetA, meetB;
  if (!charge(MarkMeeting(a, b, meetA, meetB, charge.Left()))) return false;
  cl::Paths inA, inB;
  std::vector<const cl::Path*> keep;
  const auto split = [&keep](const cl::Paths& shape, const std::vector<char>& meet, cl::Paths& in) {
    for (std::size_t i = 0; i < shape.size(); ++i) {
      if (meet[i])
        in.push_back(shape[i]);
      else
        keep.push_back(&shape[i]);
    }
  };
  split(a, meetA, inA);
  split(b, meetB, inB);
  out.clear();
  if (!inA.empty() || !inB.empty()) {
    if (!charge(SweepCost(inA, inB))) return false;
    out = Clip(cl::ctUnion, inA, inB);
    charge.Add(Vertices(out));
  }
  for (const cl::Path* path : keep) out.push_back(*path);
  return true;
}

// The pieces united by a balanced tree, in their order, while the bound
// allows: each piece a fill of its own as it comes, fills of the same
// number of pieces united. What the bound leaves stays in fills of their
// own: dark fills that overlap in one pen draw the same picture.
TShapeFills UnitePieces(std::vector<cl::Paths>& pieces, TCharge& charge) {
  struct TFill {
    cl::Paths rings;
    std::size_t pieces;
  };
  std::vector<TFill> stack;
  bool stopped = false;
  for (cl::Paths& piece : pieces) {
    if (piece.empty()) continue;
    stack.push_back({std::move(piece), 1});
    while (!stopped && stack.size() >= 2 && stack[stack.size() - 2].pieces == stack.back().pieces) {
      cl::Paths joined;
      if (!Unite(stack[stack.size() - 2].rings, stack.back().rings, joined, charge)) {
        stopped = true;
        break;
      }
      const std::size_t n = stack.back().pieces * 2;
      stack.pop_back();
      stack.back() = {std::move(joined), n};
    }
  }
  while (!stopped && stack.size() >= 2) {
    cl::Paths joined;
    if (!Unite(stack[stack.size() - 2].rings, stack.back().rings, joined, charge)) break;
    const std::size_t n = stack[stack.size() - 2].pieces + stack.back().pieces;
    stack.pop_back();
    stack.back() = {std::move(joined), n};
  }
  TShapeFills fills;
  for (TFill& f : stack) {
    std::vector<TShapeRing> rings;
    AppendRings(f.rings, rings);
    if (!rings.empty()) fills.push_back(std::move(rings));
  }
  return fills;
}

// The pieces of a crowd, from the last primitive to the first: `cover`
// holds what the primitives after the current one cover, where their
// colour decides; a dark primitive's piece is what of it the cover leaves,
// and every primitive then joins the cover. Only the cover's rings whose
// boxes meet the primitive's box are clipped (a hole's box lies inside its
// outer ring's, so a hole is never taken without its ring). However the
// primitives overlap, each step clips one primitive against the outline of
// what lies over it, not against every primitive over it. Returns the
// primitive below which no piece was made: 0 when the bound allowed all.
std::size_t FoldPieces(const std::vector<TMacroPrimitive>& primitives, const std::vector<cl::Paths>& shapes,
                       const std::vector<TBoxI>& boxes, const std::vector<char>& dark,
                       std::vector<cl::Paths>& pieces, TCharge& charge) {
  // The cover's rings stay where they are; a ring taken into a clip is
  // marked gone (its box emptied) and the rings made are added at the end,
  // so that a step touches only the boxes and the rings it clips. The
  // array is closed up when the gone outnumber the rest.
  cl::Paths cover, near;
  std::vector<TBoxI> coverBoxes;
  std::vector<std::size_t> taken;
  std::size_t gone = 0;
  constexpr TBoxI kGone{0, 0, -1, -1};
  for (std::size_t i = shapes.size(); i-- > 0;) {
    if (shapes[i].empty()) continue;
    if (!charge(coverBoxes.size() / kBoxesPerUnit + 1)) return i + 1;
    near.clear();
    taken.clear();
    for (std::size_t k = 0; k < coverBoxes.size(); ++k) {
      if (Meet(coverBoxes[k], boxes[i])) taken.push_back(k);
    }
    for (std::size_t k : taken) near.push_back(cover[k]);
    const bool selfClip = primitives[i].type == gatMacroMoire;
    const uint64_t sweep = near.empty() && !selfClip ? 0 : SweepCost(shapes[i], near);
    if (!charge((dark[i] ? 2 : 1) * sweep)) return i + 1;
    // The clipper places each ring it gives out by walking the edges active
    // beside it: the rings made times the edges clipped, far more than the
    // sweep where a clip cuts a mesh into many cells. Charged once made, so
    // that the steps after a costly one stop.
    const uint64_t edges = Vertices(near) + Vertices(shapes[i]);
    const auto placing = [edges](const cl::Paths& made) { return made.size() * edges / kOutputStepsPerUnit; };
    if (dark[i]) {
      // A moire's rings and hair overlap: it is clipped on its own too.
      pieces[i] = sweep == 0 ? shapes[i] : Clip(cl::ctDifference, shapes[i], near);
      charge.Add(Vertices(pieces[i]) + (sweep == 0 ? 0 : placing(pieces[i])));
    }
    cl::Paths joined = sweep == 0 ? shapes[i] : Clip(cl::ctUnion, near, shapes[i]);
    charge.Add(Vertices(joined) + (sweep == 0 ? 0 : placing(joined)));
    for (std::size_t k : taken) {
      cl::Path().swap(cover[k]);
      coverBoxes[k] = kGone;
    }
    gone += taken.size();
    for (cl::Path& path : joined) {
      if (path.size() < 3) continue;
      coverBoxes.push_back(BoxOf(path));
      cover.push_back(std::move(path));
    }
    if (gone > coverBoxes.size() / 2) {
      std::size_t kept = 0;
      for (std::size_t k = 0; k < cover.size(); ++k) {
        if (coverBoxes[k].x1 < coverBoxes[k].x0) continue;
        cover[kept] = std::move(cover[k]);
        coverBoxes[kept++] = coverBoxes[k];
      }
      cover.resize(kept);
      coverBoxes.resize(kept);
      gone = 0;
    }
  }
  return 0;
}

}  // namespace

bool MacroShapeFills(const std::vector<TMacroPrimitive>& primitives, const std::vector<bool>& dark,
                     TShapeFills& fills, TMacroJoinWork& work) {
  fills.clear();
  work.made = 0;
  work.exact = true;
  work.stoppedAt = 0;
  work.whole.clear();
  TCharge charge(work);
  try {
    // The primitives' shapes, up to the first the bound does not allow.
    const std::size_t n = primitives.size();
    std::vector<cl::Paths> shapes;
    std::vector<TBoxI> boxes;
    std::size_t made = 0;
    for (; made < n; ++made) {
      cl::Paths shape;
      if (!PrimitiveShape(primitives[made], shape)) return false;
      if (!charge(Vertices(shape))) break;
      boxes.push_back(shape.empty() ? TBoxI{0, 0, -1, -1} : BoxOf(shape));
      shapes.push_back(std::move(shape));
    }
    std::vector<char> isDark(made);
    std::size_t darkCount = 0;
    for (std::size_t i = 0; i < made; ++i) {
      isDark[i] = i < dark.size() && dark[i];
      darkCount += isDark[i] ? 1 : 0;
    }
    std::vector<cl::Paths> pieces(made);
    // The dark primitives whose pieces were made: [exactFrom, exactTo).
    std::size_t exactFrom = 0, exactTo = made;

    // A point is dark when the last primitive over it is: each dark
    // primitive loses what the clear primitives after it cover, and only
    // those whose boxes meet its box are looked at. When the primitives
    // are a crowd (a dark primitive meets many clear ones after it), the
    // cuts of each would be clipped again for every primitive under them:
    // the pieces are then made from the last primitive back (FoldPieces).
    std::vector<TBoxI> clearBoxes;
    std::vector<std::size_t> clearIndex;
    for (std::size_t i = 0; i < made; ++i) {
      if (!isDark[i] && !shapes[i].empty()) {
        clearBoxes.push_back(boxes[i]);
        clearIndex.push_back(i);
      }
    }
    const TBoxIndex index(clearBoxes);
    std::vector<TDisc> discs;
    for (std::size_t i = 0; i < made; ++i) discs.push_back(DiscOf(primitives[i]));
    // A clear primitive repeated in the same place is taken once: edges
    // that lie on each other cost the clipper far more than others.
    std::vector<uint64_t> clearHash;
    for (std::size_t j : clearIndex) clearHash.push_back(HashOf(shapes[j]));
    std::vector<std::vector<std::size_t>> cuts(made);
    std::vector<std::size_t> seen(clearBoxes.size(), SIZE_MAX);
    std::unordered_map<uint64_t, std::size_t> taken;
    const uint64_t crowd = kCrowdCutsPerDark * darkCount + kCrowdCutsFloor;
    uint64_t cutCount = 0;
    bool fold = false;
    for (std::size_t i = 0; i < made && !fold; ++i) {
      if (!isDark[i] || shapes[i].empty()) continue;
      uint64_t cost = 0;
      taken.clear();
      const uint64_t steps = index.ForEachNear(boxes[i], [&](std::size_t k) {
        const std::size_t j = clearIndex[k];
        if (j <= i || seen[k] == i || !Meet(boxes[i], clearBoxes[k])) return;
        seen[k] = i;
        const auto [at, added] = taken.try_emplace(clearHash[k], j);
        if (!added && shapes[at->second] == shapes[j]) return;
        cuts[i].push_back(j);
        ++cost;
      });
      cost += steps;
      DropCutsInsideDiscs(cuts[i], discs, boxes);
      cutCount += cuts[i].size();
      fold = cutCount > crowd;
      for (std::size_t j : cuts[i]) cost += Vertices(shapes[j]);
      if (!cuts[i].empty()) cost += Vertices(shapes[i]);
      if (!charge(cost)) {
        exactTo = i;
        break;
      }
    }

    if (fold) {
      cuts.clear();
      exactTo = made;
      exactFrom = FoldPieces(primitives, shapes, boxes, isDark, pieces, charge);
    } else {
      // The pieces: each dark primitive with its cuts taken away.
      for (std::size_t i = 0; i < exactTo; ++i) {
        if (!isDark[i] || shapes[i].empty()) continue;
        cl::Paths holes;
        for (std::size_t j : cuts[i]) holes.insert(holes.end(), shapes[j].begin(), shapes[j].end());
        // A moire's rings and hair overlap: it is clipped on its own too.
        if (holes.empty() && primitives[i].type != gatMacroMoire) {
          pieces[i] = std::move(shapes[i]);
          continue;
        }
        if (!charge(SweepCost(shapes[i], holes))) {
          exactTo = i;
          break;
        }
        pieces[i] = Clip(cl::ctDifference, shapes[i], holes);
        charge.Add(Vertices(pieces[i]));
      }
    }

    // What the bound left: the dark primitives without pieces are drawn
    // whole by the caller, the clear ones not at all, so that a clear
    // primitive never clears what lies under the flash.
    work.made = n;
    if (made < n || exactFrom > 0 || exactTo < made) {
      work.exact = false;
      work.stoppedAt = made < n ? made : exactFrom > 0 ? exactFrom - 1 : exactTo;
      for (std::size_t i = 0; i < n; ++i) {
        const bool isDarkHere = i < dark.size() && dark[i];
        const bool cut = i < made && i >= exactFrom && i < exactTo;
        if (isDarkHere && !cut) work.whole.push_back(i);
      }
    }

    // Uniting the pieces only makes the flash one fill (the picture is the
    // same without it): it takes at most a few times what the pieces hold.
    uint64_t pieceVertices = 0;
    for (const cl::Paths& piece : pieces) pieceVertices += Vertices(piece);
    TMacroJoinWork uniting;
    uniting.limit = std::min(charge.Left(), std::max(kUniteWorkFloor, kUniteWorkPerVertex * pieceVertices));
    TCharge uniteCharge(uniting);
    fills = UnitePieces(pieces, uniteCharge);
    charge.Add(uniting.done);
  } catch (const std::exception&) {
    fills.clear();
    return false;
  }
  return true;
}

}  // namespace kv
