// IGES surfaces as HPGL/2 wireframes: parametric spline surfaces (114)
// and rational B-spline surfaces (128) as grids of iso-parameter lines,
// ruled surfaces (118) as their two curves and straight rulings, surfaces
// of revolution (120) as meridians and parallels, tabulated cylinders (122)
// as generatrix lines and two copies of the directrix, trimmed surfaces
// (144) as their base surface and outer boundary.
//
// Ruled surfaces and tabulated cylinders draw their curves through the
// entity dispatch while the point recorder collects the placed points
// (a surface of revolution records its generatrix without drawing it),
// then walk the recorded polylines by arc length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "importers/iges/iges_reader.h"

namespace kv {

// Rulings, meridians and parallels of a surface drawn from its curves.
constexpr int kIgesSurfaceSteps = 30;
// Samples of a rational B-spline surface in each direction.
constexpr int kIgesSurfaceGrid = 20;

// A position on a polyline, advanced by arc length: inside a segment the
// point is interpolated; it stops at the last point.
class TIgesArcWalk {
 public:
  explicit TIgesArcWalk(const std::vector<TPoint3>& points) : p_(points) {}
  // The point `distance` further along (0 or more).
  TPoint3 Advance(double distance);

 private:
  const std::vector<TPoint3>& p_;
  std::size_t segment_ = 0;
  double along_ = 0;  // distance from the segment's first point
};

// The length of a polyline.
double IgesPolylineLength(const std::vector<TPoint3>& points);

// Handlers (TIgesEntityHandler).
void DrawIgesSplineSurface(TIgesReader& r, int32_t de, const TIgesPlacement& p, bool polygon);      // 114
void DrawIgesRuledSurface(TIgesReader& r, int32_t de, const TIgesPlacement& p, bool polygon);       // 118
void DrawIgesRevolutionSurface(TIgesReader& r, int32_t de, const TIgesPlacement& p, bool polygon);  // 120
void DrawIgesTabulatedCylinder(TIgesReader& r, int32_t de, const TIgesPlacement& p, bool polygon);  // 122
void DrawIgesBSplineSurface(TIgesReader& r, int32_t de, const TIgesPlacement& p, bool polygon);     // 128
void DrawIgesTrimmedSurface(TIgesReader& r, int32_t de, const TIgesPlacement& p, bool polygon);     // 144

// Fills the entries of the handlers above.
void AddIgesSurfaceHandlers(TIgesHooks& hooks);

}  // namespace kv
