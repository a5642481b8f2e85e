// HATCH of the DXF reader: the boundary loops are read pair by pair while
// the item is open (ReadHatchPair); at its end the fill type is written and
// the loops are traced edge by edge as one HPGL/2 polygon, which is then
// filled ("FT...;", "PM0" ... "PM1" ... "PM2FP;"). Inside a block definition
// the hatch is stored with its loops and drawn for every copy of each
// insert of the block.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "formats/dxf_records.h"

namespace kv {

class TDxfReader;

enum THatchEdgeType : int32_t {
  heLine = 1,
  heArc = 2,
  heEllipse = 3,
  heSpline = 4,
  hePolylineVertex = 10,
};

// The tables of one spline edge, in drawing units. The counts of groups 95
// and 96 bound the arrays, which grow as values arrive.
struct THatchSpline {
  bool made = false;   // the first table value arrived
  int32_t degree = 0;  // group 94
  int32_t knotCount = 0, controlCount = 0;
  int32_t knotIndex = -1, controlIndex = -1, weightIndex = -1;
  std::vector<double> knots;                         // groups 40
  std::vector<std::array<double, 3>> controlPoints;  // groups 10, 20 (z 0)
  std::vector<double> weights;                       // groups 42
};

// One boundary edge. v by type:
//   line: start x, start y, end x, end y;
//   circular arc: centre x, centre y, radius, start angle, end angle (degrees);
//   elliptic arc: major-axis end x, y (relative), centre x, centre y, ratio,
//     start angle, end angle (degrees);
//   polyline vertex: x, y, bulge;
//   spline: its tables are splines[spline] of the hatch.
struct THatchEdge {
  int32_t type = 0;
  bool complete = false;
  std::array<double, 9> v{};
  bool ccw = false;  // group 73
  int32_t spline = -1;
};

// One loop: its edges are edges[first .. first + count) of the hatch.
struct THatchLoop {
  int32_t announced = 0;  // group 93: the edges it may hold
  int32_t first = 0, count = 0;
  // The edges begun (group 72), those given up unfinished included: an
  // edge that is begun before the last one was finished takes its place,
  // since an unfinished edge is not drawn.
  int32_t opened = 0;
};

// A hatch with its loops (the working arrays while a HATCH is read, and a
// hatch stored in a block).
struct THatch {
  DL_HatchData data;
  std::vector<THatchLoop> loops;
  std::vector<THatchEdge> edges;
  std::vector<THatchSpline> splines;
};

// The working state of the HATCH being read.
struct THatchWork {
  THatch hatch;
  int32_t loopCount = 0;  // group 91
  int32_t loopIndex = -1;
  bool skipping = false;  // past the announced loops
  // Empties the arrays (keeping their memory).
  void Reset();
};

// The position of an edge in its loop.
enum THatchEdgePosition { hpFirst, hpMiddle, hpLast };

// Writes the fill type: "FT1;" for a solid hatch, else "FT" (3, or 4 when
// cross-hatched) "," spacing in plotter units at the output scale ","
// angle ";". Inside an insert the hatch's OCS becomes current.
void StartDxfHatchFill(TDxfReader& r, const THatch& h);

// One boundary edge at (dx, dy) (drawing units: the insert array copy's
// offset). loop counts the loops of the polygon drawn before this one: the
// first edge of loop 0 starts the polygon ("PM0"), that of a later loop a
// sub-polygon ("PM1"). Only complete edges are drawn.
void DrawDxfHatchEdge(TDxfReader& r, const THatch& h, int32_t loop, THatchEdgePosition position, double dx,
                      double dy, const THatchEdge& edge);

// Draws a hatch (its own or a stored one): the fill type, then, when its
// attributes let it be drawn, for each copy of the insert array every loop
// and "PM2FP;".
void DrawDxfHatch(TDxfReader& r, const THatch& h);

}  // namespace kv
