#include "importers/gerber/gerber_macro_shape.h"

#include <algorithm>
#include <boost/geometry.hpp>
#include <boost/geometry/geometries/box.hpp>
#include <boost/geometry/geometries/multi_polygon.hpp>
#include <boost/geometry/geometries/point_xy.hpp>
#include <boost/geometry/geometries/polygon.hpp>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <unordered_map>
#include <vector>

#include "importers/gerber/gerber_draw.h"
#include "model/plotter_units.h"

// GCC 12 at -O3 takes the boxes and factors the polygon library fills in
// before use for uninitialised ones once two multi-polygons are joined: a
// false warning from inside the library.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace kv {

namespace {

namespace bg = boost::geometry;
using TPt = bg::model::d2::point_xy<double>;
using TPoly = bg::model::polygon<TPt, false>;  // counter-clockwise, closed
using TMulti = bg::model::multi_polygon<TPoly>;

constexpr double kPi = std::numbers::pi;
// The largest distance of a circle's chord from its arc, in inches.
constexpr double kChordError = 0.0001;
// Vertices and rings one primitive may have.
constexpr int64_t kVertexLimit = 10000;
constexpr int64_t kRingLimit = kGerberRingLimit;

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

// A polygon of an outer ring and holes, closed and turned the right way;
// false when it is not sound.
bool MakePolygon(const TRingPoints& outer, const std::vector<TRingPoints>& holes, TPoly& poly) {
  if (outer.size() < 3) return false;
  for (const TPt& p : outer) {
    if (!std::isfinite(p.x()) || !std::isfinite(p.y())) return false;
  }
  poly.outer().assign(outer.begin(), outer.end());
  for (const TRingPoints& h : holes) {
    if (h.size() >= 3) poly.inners().emplace_back(h.begin(), h.end());
  }
  bg::correct(poly);
  return bg::is_valid(poly) && bg::area(poly) > 0;
}

bool AddPolygon(TMulti& shape, const TRingPoints& outer, const std::vector<TRingPoints>& holes = {}) {
  TPoly poly;
  if (!MakePolygon(outer, holes, poly)) return false;
  TMulti out;
  bg::union_(shape, poly, out);
  shape = std::move(out);
  return true;
}

// An annulus, or a disc when the ring is as thick as its radius.
bool AddRing(TMulti& shape, const TPlace& at, double outerR, double innerR) {
  if (innerR <= kChordError) return AddPolygon(shape, CircleRing(at, outerR));
  return AddPolygon(shape, CircleRing(at, outerR), {CircleRing(at, innerR)});
}

// The primitive as a set of polygons in macro coordinates; false when it
// cannot be made.
bool PrimitiveShape(const TMacroPrimitive& pr, TMulti& shape) {
  const auto& p = pr.p;
  // A value beyond the largest plot (in millimetres, the larger unit's
  // bound in inches is larger still) makes no shape that can be drawn, and
  // the polygon arithmetic overflows on coordinates that far apart.
  constexpr double kValueLimit = kGerberPlotLimit / kPlotterUnitsPerMm;
  for (int i = 0; i < kGerberParameterCount; ++i) {
    if (!std::isfinite(p[std::size_t(i)]) || std::fabs(p[std::size_t(i)]) > kValueLimit) return false;
  }
  switch (pr.type) {
    case gatMacroCircle:
      if (p[1] <= 0) return true;
      return AddPolygon(shape, CircleRing(TPlace(0, p[2], p[3]), p[1] / 2));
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
      return AddPolygon(shape, ring);
    }
    case gatMacroPolygon: {
      const double k = std::round(p[1]);
      if (k > double(kVertexLimit)) return false;
      if (k < 3 || p[4] <= 0) return true;  // no area
      const TPlace at(p[5], p[2], p[3]);
      TRingPoints ring;
      for (int i = 0; i < int(k); ++i) {
        const double a = 2 * kPi * i / k;
        ring.push_back(at(p[4] / 2 * std::cos(a), p[4] / 2 * std::sin(a)));
      }
      return AddPolygon(shape, ring);
    }
    case gatMacroMoire: {
      // Rings from the outer diameter inwards, each ring and each gap
      // taking its width from both sides; a cross hair over them.
      const TPlace at(p[8], p[0], p[1]);
      const double rings = std::round(p[5]), t = p[3], gap = p[4];
      if (rings > double(kRingLimit) || t < 0 || gap < 0) return false;
      // The rings lie apart: each is a polygon of its own, and one union
      // joins them to the cross hair.
      TMulti parts;
      for (int k = 0; k < int(rings); ++k) {
        const double outer = p[2] / 2 - k * (t + gap);
        if (outer <= 0 || t <= 0) break;
        TPoly ring;
        std::vector<TRingPoints> holes;
        if (outer - t > kChordError) holes.push_back(CircleRing(at, outer - t));
        if (!MakePolygon(CircleRing(at, outer), holes, ring)) return false;
        parts.push_back(std::move(ring));
      }
      const double h = p[7] / 2, w = p[6] / 2;
      TMulti cross;
      if (h > 0 && w > 0) {
        if (!AddPolygon(cross, RectangleRing(at, -h, -w, h, w))) return false;
        if (!AddPolygon(cross, RectangleRing(at, -w, -h, w, h))) return false;
      }
      TMulti joined;
      bg::union_(parts, cross, joined);
      TMulti out;
      bg::union_(shape, joined, out);
      shape = std::move(out);
      return true;
    }
    case gatMacroThermal: {
      // A ring with a cross of the gap width cut out of it.
      const TPlace at(p[5], p[0], p[1]);
      const double outer = p[2] / 2, inner = std::max(p[3] / 2, 0.0), g = std::max(p[4] / 2, 0.0);
      if (outer <= 0 || inner >= outer) return true;
      TMulti ring;
      if (!AddRing(ring, at, outer, inner)) return false;
      if (g > 0) {
        TMulti cross;
        const double l = outer * 2;
        if (!AddPolygon(cross, RectangleRing(at, -l, -g, l, g)) ||
            !AddPolygon(cross, RectangleRing(at, -g, -l, g, l)))
          return false;
        TMulti cut;
        bg::difference(ring, cross, cut);
        ring = std::move(cut);
      }
      TMulti out;
      bg::union_(shape, ring, out);
      shape = std::move(out);
      return true;
    }
    case gatMacroLine20: {
      // Butt ends: the line's rectangle, rotated about the macro origin.
      const double dx = p[4] - p[2], dy = p[5] - p[3], len = std::hypot(dx, dy), w = p[1] / 2;
      if (w <= 0 || len <= 0) return true;
      const double nx = -dy / len * w, ny = dx / len * w;
      const TPlace at(p[6]);
      return AddPolygon(shape, {at(p[2] + nx, p[3] + ny), at(p[2] - nx, p[3] - ny), at(p[4] - nx, p[5] - ny),
                                at(p[4] + nx, p[5] + ny)});
    }
    case gatMacroLine21:
      if (p[1] <= 0 || p[2] <= 0) return true;
      return AddPolygon(shape,
                        RectangleRing(TPlace(p[5], p[3], p[4]), -p[1] / 2, -p[2] / 2, p[1] / 2, p[2] / 2));
    case gatMacroLine22:
      if (p[1] <= 0 || p[2] <= 0) return true;
      return AddPolygon(shape, RectangleRing(TPlace(p[5], p[3], p[4]), 0, 0, p[1], p[2]));
    default: return true;
  }
}

void AppendRings(const TMulti& shape, std::vector<TShapeRing>& rings) {
  auto add = [&rings](const auto& ring) {
    TShapeRing r;
    r.reserve(ring.size());
    for (const TPt& p : ring) r.push_back({p.x(), p.y()});
    if (r.size() >= 4) rings.push_back(std::move(r));
  };
  for (const TPoly& poly : shape) {
    add(poly.outer());
    for (const auto& inner : poly.inners()) add(inner);
  }
}

}  // namespace

std::vector<TShapeRing> PrimitiveRings(const TMacroPrimitive& primitive) {
  std::vector<TShapeRing> rings;
  TMulti shape;
  try {
    if (PrimitiveShape(primitive, shape)) AppendRings(shape, rings);
  } catch (const std::exception&) {
    rings.clear();
  }
  return rings;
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

using TBox = bg::model::box<TPt>;

// The groups of boxes that overlap, directly or through others, by a grid
// of cells about the size of a typical box: near linear in their number.
// A crowded cell joins all its boxes into one group (joining shapes that
// do not meet is still right, only slower).
std::vector<std::vector<std::size_t>> OverlapGroups(const std::vector<TBox>& boxes) {
  const std::size_t n = boxes.size();
  std::vector<std::size_t> parent(n);
  for (std::size_t i = 0; i < n; ++i) parent[i] = i;
  const auto find = [&parent](std::size_t i) {
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
  };
  const auto join = [&](std::size_t a, std::size_t b) { parent[find(a)] = find(b); };
  const auto meet = [&boxes](std::size_t a, std::size_t b) { return bg::intersects(boxes[a], boxes[b]); };
  if (n > 1) {
    std::vector<double> sizes;
    double x0 = boxes[0].min_corner().x(), y0 = boxes[0].min_corner().y();
    for (const TBox& b : boxes) {
      sizes.push_back(
          std::max(b.max_corner().x() - b.min_corner().x(), b.max_corner().y() - b.min_corner().y()));
      x0 = std::min(x0, b.min_corner().x());
      y0 = std::min(y0, b.min_corner().y());
    }
    std::nth_element(sizes.begin(), sizes.begin() + std::ptrdiff_t(n / 2), sizes.end());
    const double cell = std::max(sizes[n / 2], 1e-9);
    constexpr int64_t kSpan = 16;  // cells a side; a larger box meets every box
    std::unordered_map<uint64_t, std::vector<std::size_t>> grid;
    std::vector<std::size_t> large;
    for (std::size_t i = 0; i < n; ++i) {
      const TBox& b = boxes[i];
      const auto at = [&](double v, double o) { return int64_t(std::floor((v - o) / cell)); };
      const int64_t cx0 = at(b.min_corner().x(), x0), cx1 = at(b.max_corner().x(), x0);
      const int64_t cy0 = at(b.min_corner().y(), y0), cy1 = at(b.max_corner().y(), y0);
      if (cx1 - cx0 >= kSpan || cy1 - cy0 >= kSpan || cx1 - cx0 < 0 || cy1 - cy0 < 0) {
        large.push_back(i);
        continue;
      }
      for (int64_t cx = cx0; cx <= cx1; ++cx)
        for (int64_t cy = cy0; cy <= cy1; ++cy)
          grid[uint64_t(cx) * 0x9E3779B97F4A7C15ull ^ uint64_t(cy)].push_back(i);
    }
    constexpr std::size_t kCrowd = 64;
    for (const auto& [key, in] : grid) {
      if (in.size() > kCrowd) {
        for (std::size_t k = 1; k < in.size(); ++k) join(in[0], in[k]);
        continue;
      }
      for (std::size_t a = 0; a < in.size(); ++a)
        for (std::size_t b = a + 1; b < in.size(); ++b)
          if (meet(in[a], in[b])) join(in[a], in[b]);
    }
    for (std::size_t l : large)
      for (std::size_t i = 0; i < n; ++i)
        if (i != l && meet(l, i)) join(l, i);
  }
  std::vector<std::vector<std::size_t>> groups;
  std::unordered_map<std::size_t, std::size_t> groupOf;
  for (std::size_t i = 0; i < n; ++i) {
    const auto [it, added] = groupOf.try_emplace(find(i), groups.size());
    if (added) groups.emplace_back();
    groups[it->second].push_back(i);
  }
  return groups;
}

// The union of the polygons, pairwise as a balanced tree.
TMulti UnionTree(std::vector<TMulti> parts) {
  for (std::size_t step = 1; step < parts.size(); step *= 2) {
    for (std::size_t k = 0; k + step < parts.size(); k += 2 * step) {
      TMulti joined;
      bg::union_(parts[k], parts[k + step], joined);
      parts[k] = std::move(joined);
      parts[k + step].clear();
    }
  }
  return parts.empty() ? TMulti{} : std::move(parts.front());
}

// The union of the polygons: only those whose boxes meet are joined (the
// polygon arithmetic compares every ring of one side with the other, so
// shapes far apart are kept as they are).
TMulti UnionAll(std::vector<TPoly> polys) {
  std::vector<TBox> boxes;
  for (const TPoly& p : polys) boxes.push_back(bg::return_envelope<TBox>(p));
  TMulti out;
  for (const std::vector<std::size_t>& g : OverlapGroups(boxes)) {
    if (g.size() == 1) {
      out.push_back(std::move(polys[g[0]]));
      continue;
    }
    std::vector<TMulti> parts;
    for (std::size_t i : g) parts.push_back(TMulti{std::move(polys[i])});
    for (TPoly& p : UnionTree(std::move(parts))) out.push_back(std::move(p));
  }
  return out;
}

// The shape with the polygons `cut` taken away, each cut only from the
// polygons its box meets.
TMulti Subtract(TMulti shape, std::vector<TPoly> cut) {
  const TMulti holes = UnionAll(std::move(cut));
  std::vector<TBox> boxes;
  for (const TPoly& p : shape) boxes.push_back(bg::return_envelope<TBox>(p));
  for (const TPoly& p : holes) boxes.push_back(bg::return_envelope<TBox>(p));
  TMulti out;
  for (const std::vector<std::size_t>& g : OverlapGroups(boxes)) {
    TMulti kept, taken;
    for (std::size_t i : g) {
      if (i < shape.size())
        kept.push_back(std::move(shape[i]));
      else
        taken.push_back(holes[i - shape.size()]);
    }
    if (taken.empty()) {
      for (TPoly& p : kept) out.push_back(std::move(p));
    } else if (!kept.empty()) {
      TMulti left;
      bg::difference(kept, taken, left);
      for (TPoly& p : left) out.push_back(std::move(p));
    }
  }
  return out;
}

}  // namespace

bool MacroShapeRings(const std::vector<TMacroPrimitive>& primitives, const std::vector<bool>& dark,
                     std::vector<TShapeRing>& rings) {
  rings.clear();
  TMulti shape;
  try {
    // Each run of primitives of one exposure is added to or cut from what
    // came before at once: the same shape as one primitive after another,
    // with only the pieces that meet joined.
    for (std::size_t i = 0; i < primitives.size();) {
      const bool adds = i < dark.size() && dark[i];
      std::vector<TPoly> run;
      for (; i < primitives.size() && (i < dark.size() && dark[i]) == adds; ++i) {
        TMulti piece;
        if (!PrimitiveShape(primitives[i], piece)) return false;
        for (TPoly& p : piece) run.push_back(std::move(p));
      }
      if (run.empty()) continue;
      if (adds) {
        for (TPoly& p : shape) run.push_back(std::move(p));
        shape = UnionAll(std::move(run));
      } else {
        shape = Subtract(std::move(shape), std::move(run));
      }
    }
  } catch (const std::exception&) {
    return false;
  }
  AppendRings(shape, rings);
  return true;
}

}  // namespace kv
