// The drawers of the DXF reader's graphical entities and the geometry they
// share. Each drawer, outside a block definition, decides pen, width and
// line type (ApplyAttributes) and writes its HPGL/2 once per copy of the
// insert array in force; inside a block definition it stores its record
// instead. Points are in drawing units until the drawer multiplies them by
// 40 (plotter units); the output primitives apply the output scale.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "formats/dxf_records.h"

namespace kv {

class TDxfReader;
struct TEntityType;

// An arc of the given centre, radius and angles (degrees), counter-clockwise
// or clockwise, drawn through the point transform plus (dx, dy): one "AA"
// about the transformed centre while the transform keeps circles circular
// (turning the other way where it mirrors), else a chain of 5-degree
// chords (at least 3, more where a chord would leave the curve). An arc of
// less than 0.01 degrees is drawn as its chord. prefix says how the first
// point is reached: "0" or
// "PM0" pen up and move ("PM0" written after the move), another text is
// written before pen up and move, an empty one moves only. The end point
// (transformed, offset, times 40) is returned also when nothing is drawn.
void DrawDxfArcPath(TDxfReader& r, bool ccw, std::string_view prefix, double cx, double cy, double cz,
                    double radius, double start, double end, double dx, double dy, double& endX,
                    double& endY);

// Whether a bulge turns so little (an included angle below 1e-4 radians)
// that its segment is drawn straight, as a bulge of 0.
bool BulgeIsStraight(double bulge);

// The centre of the arc from (x1, y1) to (x2, y2) of the given bulge; the
// start point for a straight bulge or a chord of 0.
void BulgeCentre(double& cx, double& cy, double x1, double y1, double x2, double y2, double bulge);

// Grows a working array to hold index i (counts from the file bound the
// index but allocate nothing).
template <class T>
T& Slot(std::vector<T>& v, int32_t i, const T& fill) {
  if (std::size_t(i) >= v.size()) v.resize(std::size_t(i) + 1, fill);
  return v[std::size_t(i)];
}

// Advances a list index for a new value: while it is below count - 1.
inline bool Advance(int32_t& index, int32_t count) {
  if (index < count - 1) {
    ++index;
    return true;
  }
  return false;
}

// The points of a B-spline of the given degree, knots, control points and
// weights (1 where missing), in its rational form: the knots normalised to
// 0..1, 10 n (knot span, rounded) + 1 parameters 1 / (10 n) apart for n + 1
// control points (the last 0.001 less), a parameter whose weights sum to 0
// left out. None for fewer than 3 control points, a degree outside 1 ..
// kMaxSplineDegree, too few knots or knots of no range.
inline constexpr int64_t kMaxSplineDegree = 25;
void SampleDxfSpline(int64_t degree, std::span<const double> knots,
                     std::span<const std::array<double, 3>> points, std::span<const double> weights,
                     std::vector<std::array<double, 3>>& out);

void DrawDxfPoint(TDxfReader& r, const DL_PointData& d);
void DrawDxfLine(TDxfReader& r, const DL_LineData& d);
void DrawDxfArc(TDxfReader& r, const DL_ArcData& d);
void DrawDxfCircle(TDxfReader& r, const DL_CircleData& d);
void DrawDxfEllipse(TDxfReader& r, const DL_EllipseData& d);
// vertices: the polyline's own (a stored copy's, or the working array).
void DrawDxfPolyline(TDxfReader& r, const DL_PolylineData& d, std::span<const DL_VertexData> vertices);
void DrawDxfSpline(TDxfReader& r, const DL_SplineData& d);
void DrawDxfTrace(TDxfReader& r, const DL_TraceData& d);
void DrawDxfSolid(TDxfReader& r, const DL_TraceData& d);
void DrawDxf3dFace(TDxfReader& r, const DL_TraceData& d);
void DrawDxfImage(TDxfReader& r, const DL_ImageData& d);
void DrawDxfLeader(TDxfReader& r, const DL_LeaderData& d, std::span<const DL_VertexData> vertices);

// Draws a stored record of one of the kinds above; false for other kinds.
bool DrawStoredDxfEntity(TDxfReader& r, const TEntityType& entity);

}  // namespace kv
