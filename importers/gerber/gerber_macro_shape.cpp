#include "importers/gerber/gerber_macro_shape.h"

#include <algorithm>
#include <boost/geometry.hpp>
#include <boost/geometry/geometries/multi_polygon.hpp>
#include <boost/geometry/geometries/point_xy.hpp>
#include <boost/geometry/geometries/polygon.hpp>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "importers/gerber/gerber_draw.h"
#include "model/plotter_units.h"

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

bool MacroShapeRings(const std::vector<TMacroPrimitive>& primitives, const std::vector<bool>& dark,
                     std::vector<TShapeRing>& rings) {
  rings.clear();
  TMulti shape;
  try {
    for (std::size_t i = 0; i < primitives.size(); ++i) {
      TMulti piece;
      if (!PrimitiveShape(primitives[i], piece)) return false;
      TMulti out;
      if (i < dark.size() && dark[i]) {
        bg::union_(shape, piece, out);
      } else {
        bg::difference(shape, piece, out);
      }
      shape = std::move(out);
    }
  } catch (const std::exception&) {
    return false;
  }
  AppendRings(shape, rings);
  return true;
}

}  // namespace kv
