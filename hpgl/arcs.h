// Arcs, circles, wedges and rectangles: the HPGL/2 commands CT, CI, AA, AR,
// AT, RT, RA, RR, EA, ER, WG and EW, and the arc helpers that the renderer,
// the measuring tools and the comment layer share.
//
// Units: plotter units (0.025 mm) for points, degrees for angles; a positive
// sweep runs counter-clockwise.
#pragma once

#include <cstdint>

namespace kv {

class TDrawing;

// ---- command handlers -------------------------------------------------------
void CmdCT(TDrawing& d);
void CmdCI(TDrawing& d);
void CmdAA(TDrawing& d);
void CmdAR(TDrawing& d);
void CmdAT(TDrawing& d);
void CmdRT(TDrawing& d);
void CmdRA(TDrawing& d);
void CmdRR(TDrawing& d);
void CmdEA(TDrawing& d);
void CmdER(TDrawing& d);
void CmdWG(TDrawing& d);
void CmdEW(TDrawing& d);

// ---- helpers of the interpreter ---------------------------------------------

// Pen up (op 2) and pen down (op 3), keeping the pen flag in step.
void EmitPenUp(TDrawing& d);
void EmitPenDown(TDrawing& d);
// Moves the pen position (and the exact pen position while scaling is on)
// without writing a record.
void SetPenPosition(TDrawing& d, double x, double y);
// A command's point (absolute) or offset (relative) in plotter units: scaled
// while scaling is on, then rotated by RO. An offset is not yet added to
// any position.
void CommandPointToPlotter(const TDrawing& d, bool relative, double& x, double& y);

// Draws the arc about (cx, cy) with the given sweep from the current pen
// position: an op-7 record (op 32 while scaling is on), or three vertices
// while a polygon is collected. Moves the pen to the arc's end.
void EmitArc(TDrawing& d, double cx, double cy, double sweep);

// Builds the closed rectangle polygon of RA, RR, EA and ER and returns its
// header handle. The polygon being collected in polygon mode is not
// disturbed. Widens the drawing extents by both corners.
uint32_t BuildRectanglePolygon(TDrawing& d, double x1, double y1, double x2, double y2);

// ---- arc helpers for every subsystem ----------------------------------------

struct TArcBox {
  double xmin, xmax, ymin, ymax;
};

// Bounding box of an arc (no margin, no anisotropic stretch). direction 1 is
// counter-clockwise.
TArcBox ArcExtents(uint8_t direction, double endAngle, double startAngle, double radius, double cx, double cy,
                   double sx, double sy, double ex, double ey);

// Result kinds of ArcFromThreePoints.
enum TArcKind : uint8_t {
  akPoint = 0,     // all three points coincide; the centre is P1
  akArc = 1,       // a true arc
  akCircle = 2,    // P3 returns to P1: full circle on the diameter P1-P2
  akStraight = 3,  // the points are collinear; the centre is P2
};

struct TArcFromPoints {
  double cx = 0, cy = 0;
  uint8_t kind = akPoint;
  double startAngle = 0, endAngle = 0, sweep = 0;
};

// The arc from P1 through P2 to P3 (one unit system).
TArcFromPoints ArcFromThreePoints(double x1, double y1, double x2, double y2, double x3, double y3);

// The integer point at the middle of the sweep of an arc given by angles.
void ArcMidPoint(uint8_t direction, double startAngle, double endAngle, double radius, double cx, double cy,
                 int32_t& mx, int32_t& my);
// The integer point at the middle of an arc given by its end points.
void ArcMidPointInt(int32_t sx, int32_t sy, int32_t cx, int32_t cy, int32_t ex, int32_t ey, uint8_t direction,
                    int32_t& mx, int32_t& my);

}  // namespace kv
