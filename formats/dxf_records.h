// The records of one DXF entity or table entry. The DXF reader fills them
// from an item's group values (the group of each field is named beside
// it) and draws or stores them; the DXF writer fills the same records and
// writes them as groups. Distances are drawing units (taken as
// millimetres), angles are degrees unless a field says otherwise.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/affine.h"

namespace kv {

// "Unset" of a real field: a value whose truncation toward zero is -999
// (-1000 < v <= -999; a value out of any integer's range, or not a number,
// is a set value).
inline constexpr double kDxfUnset = -999.9;
inline bool IsDxfUnset(double v) { return v > -1000.0 && v <= -999.0; }

// The object coordinate system of an entity: the transform of its points
// into the drawing's coordinates and whether it differs from the identity.
struct TDxfOcs {
  TAffine3 m;
  bool inUse = false;
};

// The attribute part of every entity record.
struct LClrTypWdtType {
  std::string layer;           // group 8, upper-cased, leading blanks removed
  int32_t colour = -999;       // group 62; -999 when absent
  int32_t lineWeight = -999;   // group 370; -999 when absent, -998 leaves the pen width alone
  std::string lineType;        // group 6, upper-cased; empty when absent
  double lineTypeScale = 1.0;  // group 48
};

// ---- table entries and blocks ------------------------------------------------------

struct DL_LayerData {
  std::string name;   // group 2
  int32_t flags = 0;  // group 70
};

struct DL_LineTypeData {
  std::string name;   // group 2
  int32_t flags = 0;  // group 70
};

struct DL_BlockData {
  std::string name;               // group 2, upper-cased, leading blanks removed
  int32_t flags = 0;              // group 70
  double bx = 0, by = 0, bz = 0;  // base point, groups 10, 20, 30
};

struct DL_InsertData {
  std::string name;                  // group 2
  std::string layer;                 // group 8
  double ipx = 0, ipy = 0, ipz = 0;  // groups 10, 20, 30
  double sx = 1, sy = 1, sz = 1;     // groups 41, 42, 43
  double angle = 0;                  // group 50
  int32_t cols = 1, rows = 1;        // groups 70, 71
  double colSp = 0, rowSp = 0;       // groups 44, 45
  TDxfOcs ocs;
};

// ---- entities ------------------------------------------------------------------------

struct DL_PointData {
  double x = 0, y = 0, z = 0;
  LClrTypWdtType attributes;
  TDxfOcs ocs;
};

struct DL_LineData {
  double x1 = 0, y1 = 0, z1 = 0;
  double x2 = 0, y2 = 0, z2 = 0;
  LClrTypWdtType attributes;
  TDxfOcs ocs;
};

struct DL_ArcData {
  double cx = 0, cy = 0, cz = 0;
  double radius = 0;
  double angle1 = 0, angle2 = 0;
  LClrTypWdtType attributes;
  TDxfOcs ocs;
};

struct DL_CircleData {
  double cx = 0, cy = 0, cz = 0;
  double radius = 0;
  LClrTypWdtType attributes;
  TDxfOcs ocs;
};

struct DL_EllipseData {
  double cx = 0, cy = 0, cz = 0;
  double mx = 0, my = 0, mz = 0;  // end of the major axis, relative to the centre
  double ratio = 0;               // minor to major axis
  double angle1 = 0, angle2 = 0;  // start and end parameter, radians
  LClrTypWdtType attributes;
  TDxfOcs ocs;
};

struct DL_VertexData {
  double x = 0, y = 0, z = 0;
  double bulge = 0;
  // The start width of the segment from this vertex (VERTEX or LWPOLYLINE
  // group 40), when the vertex gives one.
  double startWidth = 0;
  bool hasStartWidth = false;
};

struct DL_PolylineData {
  bool lightweight = false;
  int32_t number = 0;                   // vertex count
  int32_t m = 0, n = 0;                 // groups 71, 72
  int32_t mDensity = 0, nDensity = 0;   // groups 73, 74
  int32_t flags = 0;                    // group 70
  int32_t curveType = 0;                // group 75
  double width = 0;                     // group 40 when present, else 43
  double elevation = 0;                 // group 38
  std::vector<DL_VertexData> vertices;  // stored copies only
  LClrTypWdtType attributes;
  TDxfOcs ocs;
};

struct DL_SplineData {
  int32_t degree = 3;  // group 71
  int32_t nKnots = 0;
  int32_t nControl = 0;
  int32_t flags = 4;                                 // group 70
  std::vector<std::array<double, 3>> controlPoints;  // stored copies only
  std::vector<double> knots;                         // stored copies only
  std::vector<double> weights;                       // group 41, stored copies only
  LClrTypWdtType attributes;
};

// TRACE, SOLID and 3DFACE.
struct DL_TraceData {
  std::array<double, 4> x{}, y{}, z{};
  int32_t edgeFlags = 0;  // 3DFACE group 70
  LClrTypWdtType attributes;
  TDxfOcs ocs;
};

struct DL_LeaderData {
  std::string dimStyle;               // group 3
  int32_t arrowHeadFlag = 1;          // group 71
  int32_t leaderPathType = 0;         // group 72
  int32_t leaderCreationFlag = 3;     // group 73
  int32_t hooklineDirectionFlag = 1;  // group 74
  int32_t hooklineFlag = 0;           // group 75
  double textAnnotationHeight = 1;    // group 40
  double textAnnotationWidth = 1;     // group 41
  int32_t number = 0;                 // vertex count
  // DSTYLE overrides of the extended data (kDxfUnset when none).
  double dimScale = kDxfUnset, arrowSize = kDxfUnset;
  std::vector<DL_VertexData> vertices;  // stored copies only
  LClrTypWdtType attributes;
};

struct DL_ImageData {
  std::string ref;                                   // the IMAGEDEF handle, group 340
  std::string file;                                  // the image file (the writer's)
  double ipx = 0, ipy = 0, ipz = 0;                  // groups 10, 20, 30
  double ux = 1, uy = 0, uz = 0;                     // groups 11, 21, 31
  double vx = 0, vy = 1, vz = 0;                     // groups 12, 22, 32
  int32_t width = 1, height = 1;                     // pixels, groups 13, 23
  int32_t brightness = 50, contrast = 50, fade = 0;  // groups 281, 282, 283
  int32_t defHandle = 0;                             // the writer's IMAGEDEF handle
  DL_ImageData* next = nullptr;                      // the writer's image list
  LClrTypWdtType attributes;
};

struct DL_HatchData {
  int32_t pathType = 0;     // group 92
  int32_t numLoops = 1;     // group 91
  bool solid = false;       // group 70 not 0
  double scale = 1;         // group 41, or the length of (45, 46)
  double angle = 0;         // group 52, or 53
  std::string pattern;      // group 2
  bool doubleFlag = false;  // cross-hatched
  double lineAngle = 0;
  double baseX = 0, baseY = 0;
  double offsetX = 0, offsetY = 0;
  LClrTypWdtType attributes;
  TDxfOcs ocs;
};

// One edge of a hatch boundary loop as the DXF writer writes it.
struct DL_HatchEdgeData {
  int32_t type = 1;                       // group 72: 1 line, 2 circular arc
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // a line's ends, groups 10, 20, 11, 21
  double cx = 0, cy = 0, radius = 0;      // an arc's centre and radius, groups 10, 20, 40
  double angle1 = 0, angle2 = 0;          // an arc's start and end angle in degrees, groups 50, 51
  bool ccw = true;                        // group 73
};

// TEXT and ATTRIB. Angles in radians as the reader stores them; the DXF
// writer is handed them in degrees, the unit of groups 50 and 51.
struct DL_TextData {
  double ipx = 0, ipy = 0, ipz = 0;  // groups 10, 20, 30
  double apx = 0, apy = 0, apz = 0;  // groups 11, 21, 31
  double height = kDxfUnset;         // group 40
  double xScaleFactor = kDxfUnset;   // group 41
  int32_t textGenerationFlags = 0;   // group 71
  int32_t hJustification = 0;        // group 72
  int32_t vJustification = 0;        // group 73
  std::string text;                  // group 1
  std::string style = "STANDARD";    // group 7
  double angle = 0;                  // group 50
  double obliqueAngle = 0;           // group 51
  std::string layer;
  int32_t colour = -999;
  int32_t lineWeight = -999;
  std::string lineType;
  double lineTypeScale = 1;
  TDxfOcs ocs;
};

// MTEXT. Angles in radians.
struct DL_MTextData {
  double ipx = 0, ipy = 0, ipz = 0;  // groups 10, 20, 30
  double height = kDxfUnset;         // group 40
  double width = 100;                // group 41
  // Without group 41 the text has no wrapping width: it is as wide as its
  // longest line, and placed from its insertion point by that width.
  bool widthGiven = true;
  int32_t attachmentPoint = 1;     // group 71
  int32_t drawingDirection = 0;    // group 72
  int32_t lineSpacingStyle = 1;    // group 73
  double lineSpacingFactor = 1;    // group 44
  std::string text;                // groups 3 in order, then 1
  std::string style = "STANDARD";  // group 7
  double angle = kDxfUnset;
  std::string layer;
  int32_t colour = -999;
  int32_t lineWeight = -999;
  std::string lineType;
  double lineTypeScale = 1;
  TDxfOcs ocs;
};

}  // namespace kv
