// Geometry helpers of the interpreter, the renderer, the hatching, the
// searches and the comment layer: point and rectangle transforms, angle
// normalisation, range and pick tests, line intersections and offsets, the
// chord count of arcs, label boxes, and the scan-line crossings used by
// hatching. Angles are degrees; rounding is to the nearest integer with
// ties to even unless a comment says otherwise.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kv {

class TDrawing;
class TPolygonStore;
struct txtdatatyp;

// ---- transforms -------------------------------------------------------------

// Rotates (x, y) about (cx, cy). 0, 90, -90 and 180 are exact quarter turns.
void RotatePoint(double& x, double& y, double cx, double cy, double angle);
// The same on integers; the general case rounds the rotated offset.
// Results outside the int32 range saturate.
void RotatePointInt(int32_t cx, int32_t cy, int32_t& x, int32_t& y, double angle);
// Scales (x, y) about the origin by factor (when it is not 1), then rotates
// about (cx, cy).
void ScaleRotatePointInt(int32_t cx, int32_t cy, int32_t& x, int32_t& y, double factor, double angle);
// Scales (x, y) about (cx, cy) by factor (when it is not 1), then rotates
// about (cx, cy).
void ScaleRotatePointAboutInt(int32_t cx, int32_t cy, int32_t& x, int32_t& y, double factor, double angle);

// The placement of a referenced drawing inside a macro comment: while
// active, every point is scaled and rotated about the origin and moved by
// the offset.
struct TPlacementTransform {
  bool active = false;
  int32_t offsetX = 0, offsetY = 0;
  float angle = 0;
  float scale = 1;
};
void TransformPointByPlacement(const TPlacementTransform& p, int32_t& x, int32_t& y);

struct TIntRect {
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};
// Scales and rotates the four corners about the origin, adds the offset and
// replaces the rectangle by their bounding box.
void TransformRect(int32_t offsetX, int32_t offsetY, TIntRect& r, double factor, double angle);

// x := cx + (x - cx) * fx, y likewise, when the flag is set; Unscale divides.
void ScalePointAbout(bool flag, double& x, double& y, double cx, double cy, float fx, float fy);
void UnscalePointAbout(bool flag, double& x, double& y, double cx, double cy, float fx, float fy);

// rx := x cos - y sin, ry := y cos + x sin.
void RotateVector(double& rx, double& ry, double x, double y, double sine, double cosine);

// Brings an angle into (-180.001, 180.001], snaps values within 0.001 of 0,
// 90, 180 and -90 onto them and turns -180 into 180.
void NormalizeAngle(float& angle);

// ---- comparisons ------------------------------------------------------------

int32_t IntMax(int32_t a, int32_t b);
int32_t IntMin(int32_t a, int32_t b);
double FloatMax(double a, double b);
double FloatMin(double a, double b);
// Whether v lies between two bounds given in either order, bounds included.
bool IsIntBetween(int32_t v, int32_t a, int32_t b);
bool IsFloatBetween(double v, double a, double b);
// The same with both bounds widened by the pick tolerance.
bool IsBetweenWithTolerance(double tolerance, double v, double a, double b);

// Arc cosine in degrees, 0..180; the argument is clamped to [-1, 1].
double ArcCosDeg(double v);

// ---- pick tests ---------------------------------------------------------------
// The tolerance is the pick tolerance (plotter units) of the calling search.
// Results: 0 missed, 1 near end point 1 (the first point), 2 near end point 2.

uint8_t IsPointOnSegment(double tolerance, double x1, double y1, double x2, double y2, double px, double py);
// direction 1 is counter-clockwise. A point within the tolerance of the
// centre gives 1.
uint8_t IsPointOnArc(double tolerance, uint8_t direction, double x1, double y1, double cx, double cy,
                     double x2, double y2, double px, double py);
// Whether the direction of the point from the centre lies within the sweep.
bool IsWithinArcSweep(uint8_t direction, double sx, double sy, double cx, double cy, double ex, double ey,
                      double px, double py);

// ---- lines --------------------------------------------------------------------

struct TLineIntersection {
  int32_t x = 0, y = 0;
  uint8_t found = 0;
};
// Intersection of the line through points 1 and 2 with the line through
// points 3 and 4. Nearly parallel lines and results beyond +-5e8 give
// found = 0.
TLineIntersection IntersectLines(double x1, double y1, double x2, double y2, double x3, double y3, double x4,
                                 double y4);

struct TPerpendicularFoot {
  double x = 0, y = 0, distance = 0;
};
// Foot of the perpendicular from P onto the line AB and the distance of P
// from the line. A and B closer than about 0.3 give their middle and |PA|.
TPerpendicularFoot PerpendicularFoot(double ax, double ay, double bx, double by, double px, double py);

// A line prepared for parallel moves.
struct TLineOffset {
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  double nx = 0, ny = 0;  // normal (y2 - y1, x1 - x2)
  double c = 0;           // x2 y1 - x1 y2
  double ux = 1, uy = 1;  // n / |n|^2, (1, 1) for very short lines
};
void InitLineOffset(TLineOffset& rec, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// The line moved parallel so that it passes through (px, py).
TIntRect OffsetLineThroughPoint(const TLineOffset& rec, int32_t px, int32_t py);

// ---- arcs, labels -------------------------------------------------------------

// Number of chords for an arc of the given sweep (degrees) and radius, from
// the drawing's chord tolerance and its mode (CT). Stores the angle used
// back into the tolerance. At least 3 and at most 36,000.
int32_t ArcChordCount(TDrawing& d, double sweep, double radius);

// Corners of a label's box: (x0, y0), (x0 + W, y0), (x0 + W, y0 + V + h),
// (x0, y0 + V + h), rotated about the reference point by the label
// direction. origin is the label's effective origin, extraAdvance the extra
// advance per character (plotter units).
struct TLabelCorners {
  std::array<int32_t, 4> x{}, y{};
};
TLabelCorners LabelCorners(const txtdatatyp& L, uint8_t origin, int32_t extraAdvance, double refX,
                           double refY);
// The interpreter's form: the reference point is the pen position (and the
// effective origin the drawing's); afterwards the pen position (and the
// exact pen position while scaling is on) is the first corner.
TLabelCorners GetLabelCorners(TDrawing& d, const txtdatatyp& L, int32_t extraAdvance);
// Bounding box of the corners: x1, y1 minimum, x2, y2 maximum. Moves the
// pen like GetLabelCorners.
TIntRect GetLabelBounds(TDrawing& d, const txtdatatyp& L, int32_t extraAdvance);

// ---- clipping -------------------------------------------------------------------

struct TFloatPoint {
  double x = 0, y = 0;
};

// The part of the segment from (x0, y0) to (x1, y1) inside the rectangle
// [l, r] x [t, b], as the parameters lo..hi along it (Liang-Barsky); false
// when none is.
inline bool ClipSegmentToBox(double x0, double y0, double x1, double y1, double l, double t, double r,
                             double b, double& lo, double& hi) {
  lo = 0;
  hi = 1;
  const double dx = x1 - x0, dy = y1 - y0;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {x0 - l, r - x0, y0 - t, b - y0};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0) {
      if (q[i] < 0) return false;
      continue;
    }
    const double u = q[i] / p[i];
    if (p[i] < 0)
      lo = u > lo ? u : lo;
    else
      hi = u < hi ? u : hi;
    if (lo > hi) return false;
  }
  return true;
}

// Cuts the closed ring to the axis-parallel rectangle (x0, y0)-(x1, y1), one
// edge at a time (Sutherland-Hodgman): where the ring leaves the rectangle
// the cut ring runs along the edge to where it comes back. P has members x
// and y; at(x, y) makes the point where a side meets an edge. The result
// replaces ring; scratch is working space. Clipping every ring of a shape
// against the same rectangle keeps the winding of every point inside it,
// so both fill rules give the same fill.
template <class P, class At>
void ClipRingToRect(std::vector<P>& ring, std::vector<P>& scratch, double x0, double y0, double x1, double y1,
                    At at) {
  for (int edge = 0; edge < 4 && !ring.empty(); ++edge) {
    auto keep = [&](const P& p) {
      switch (edge) {
        case 0: return p.x >= x0;
        case 1: return p.x <= x1;
        case 2: return p.y >= y0;
        default: return p.y <= y1;
      }
    };
    auto cross = [&](const P& a, const P& b) {
      const double ax = a.x, ay = a.y, bx = b.x, by = b.y;
      if (edge < 2) {
        const double x = edge == 0 ? x0 : x1;
        return at(x, ay + (by - ay) * (x - ax) / (bx - ax));
      }
      const double y = edge == 2 ? y0 : y1;
      return at(ax + (bx - ax) * (y - ay) / (by - ay), y);
    };
    scratch.clear();
    const size_t n = ring.size();
    for (size_t i = 0; i < n; ++i) {
      const P& a = ring[(i + n - 1) % n];
      const P& b = ring[i];
      if (keep(b)) {
        if (!keep(a)) scratch.push_back(cross(a, b));
        scratch.push_back(b);
      } else if (keep(a)) {
        scratch.push_back(cross(a, b));
      }
    }
    ring.swap(scratch);
  }
}

// ---- hatching -------------------------------------------------------------------

// Crossings of one hatch line with an outline. Crossings beyond 200 are
// ignored.
struct TCrossingList {
  static constexpr int32_t kCapacity = 200;
  std::array<double, kCapacity> x{};
  int32_t count = 0;
  void Add(double v) {
    if (count < kCapacity) x[count++] = v;
  }
};

// Adds the crossing of the scan line y with a segment. A scan line through
// an end point counts only when the segment continues upwards from there,
// so every vertex of a closed outline is counted once (a V-shaped vertex
// twice, a peak not at all).
void SegmentScanlineCrossing(TCrossingList& list, double x1, double y1, double x2, double y2, double y);
// Adds the crossings of the scan line y with an arc (direction 1
// counter-clockwise) from (sx, sy) to (ex, ey) about (cx, cy), whose start
// and end angles are given.
void ArcScanlineCrossings(TCrossingList& list, uint8_t direction, double sx, double sy, double cx, double cy,
                          double ex, double ey, double radius, double y, double startAngle, double endAngle);
// Sorts the first count crossings ascending.
void SortCrossings(TCrossingList& list);

// Scaling seen by the hatching: while on, coordinates are divided by the
// larger of the two factors' axes before the rotation.
struct THatchScaling {
  bool on = false;
  double sx = 1, sy = 1;
};
struct THatchExtents {
  double maximum = -2147483647.0;
  double minimum = 2147483647.0;
};
// Extents of a polygon across the hatch direction (the polygon rotated by
// minus the hatch angle), the minimum snapped onto the hatch grid through
// the anchor corner. A spacing of 0 counts as 10.
THatchExtents PolygonAngleExtents(const TPolygonStore& store, uint32_t polygon, int32_t spacing,
                                  double anchorX, double anchorY, const THatchScaling& scaling, double sine,
                                  double cosine);

}  // namespace kv
