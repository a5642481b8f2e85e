// The arithmetic of the measuring and search windows, without windows: when
// a line of the drawing connects to another (line connection search), the
// length and the enclosed area of a found line, the shortest distances
// between two picked lines, the figures of a points measurement and of a
// surface count, and the drawing scale they all share. World values are
// plotter units (0.025 mm); shown values are millimetres times the scale.
#pragma once

#include <cstdint>
#include <string>

#include "model/chain_store.h"
#include "render/display_list_search.h"

namespace kv {

// ---- the drawing scale --------------------------------------------------------

constexpr double kMinMeasureScale = 0.001, kMaxMeasureScale = 1000;
// A scale typed into a "Scale:" field: a number within 0.001..1000.
bool ParseMeasureScale(const std::string& text, double& scale);
// The scale as the field shows it (width 5, one decimal).
std::string FormatMeasureScale(double scale);
// The up-down position of a scale (tenths, rounded), and back.
int MeasureScalePosition(double scale);

// ---- line connection ------------------------------------------------------------

// The conditions of "Set line connection search" beyond the always-on
// "end point on end point" and "same pen".
struct TConnectionRules {
  bool endOnLine = false;  // "LineB edge point on lineA"
  bool crossing = false;   // "LineA and lineB is crossing"
  bool anyPen = false;     // "LineA and lineB is different pen"
};

// A page segment as a chain segment (line kind 2, arc kind 0).
TChainSegment ChainSegmentOf(const TPageSegment& g);

// Whether candidate b connects to the segment a being expanded: its pen,
// then ends within 0.5 in X and Y, then (by the rules) an end of b on a
// within the tolerance, or a crossing. Not the duplicate test.
bool SegmentsConnect(const TChainSegment& a, const TChainSegment& b, const TConnectionRules& rules,
                     double tolerance);
// Whether two segments are the same: start, end (and an arc's centre) each
// within less than 0.5 in X and Y in stored order, arcs of one direction.
bool SameSegment(const TChainSegment& a, const TChainSegment& b);

// The total length of chain n (plotter units).
double ChainLength(const TChainStore& chains, int n);
// The area enclosed by chain n (square plotter units). False when the line
// does not close (an end more than 0.5 from the first start with the
// segments used up, and the last end 4.5 or more away) or the area is not
// positive.
bool ChainArea(const TChainStore& chains, int n, double& area);
// The length of one segment (plotter units).
double SegmentLength(const TChainSegment& s);

// ---- lengths between lines ----------------------------------------------------------

// One result of the line measurement: the pair of points (A on or toward
// the first line, B on or toward the second) or none.
struct TLinePair {
  bool valid = false;
  double ax = 0, ay = 0, bx = 0, by = 0;
};
struct TLineMeasurement {
  TLinePair existence;  // "Minimum length between existence lines"
  TLinePair extension;  // "Minimum length between extension lines"
};
// The two records are what the drawing window's line search found (kind 2
// line, 0 arc).
TLineMeasurement MeasureBetweenLines(const TFoundItem& first, const TFoundItem& second);

// Shown figures of a pair: X-Leng, Y-Leng, Length (millimetres times the
// scale, less the line widths w) and the angle of A to B (degrees).
struct TPairFigures {
  double xLength = 0, yLength = 0, length = 0, angle = 0;
};
TPairFigures PairFigures(const TLinePair& p, double widthMm, double scale);
// The width taken off: the half widths of both lines in edge mode (1), none
// for centre lines (0).
double MeasuredWidth(const TFoundItem& first, const TFoundItem& second, uint8_t lengthMode);

// ---- lengths between points ---------------------------------------------------------

// The figures of two points (world units): the coordinates in millimetres
// times the scale, the signed differences, the distance and the angle from
// the first to the second (degrees in (-180, 180]).
struct TPointFigures {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0, dx = 0, dy = 0, length = 0, angle = 0;
};
TPointFigures PointFigures(double wx1, double wy1, double wx2, double wy2, double scale);

// ---- surfaces -------------------------------------------------------------------------

// Square millimetres of a pixel count at a resolution (dots per inch).
double SurfaceAreaMm2(int64_t pixels, int32_t dpi, double scale);

// "%7.2f": the angles of the measuring windows.
std::string FormatAngle(double degrees);

}  // namespace kv
