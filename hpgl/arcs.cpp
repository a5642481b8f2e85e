// Arcs, circles, wedges and rectangles.
//
// Arcs are recorded by their centre and sweep and start at the current pen
// position. While user scaling is anisotropic the arc is computed in an
// isotropic space about the centre (the larger scale factor L on both axes)
// and the record carries the two anisotropy factors, so that the player
// draws the ellipse that the user's circle became.
#include "hpgl/arcs.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "hpgl/commands.h"
#include "model/geometry.h"
#include "model/numeric.h"

namespace kv {

namespace {

constexpr double kRadToDeg = 57.2957795130823;

// Brings an angle into (-180, 180] so that SinDeg and CosDeg are exact at
// the quarter angles.
double ReduceAngle(double a) {
  if (!std::isfinite(a)) return 0;
  a = std::fmod(a, 360.0);
  if (a > 180) a -= 360;
  if (a <= -180) a += 360;
  return a;
}

bool Finite(double a, double b) { return std::isfinite(a) && std::isfinite(b); }

// Reads a required real that must not end the parameter list.
bool ReadLeading(TDrawing& d, double& v) { return ReadReal(d, v) == TParam::Ok && !ParamsEnded(d); }

// The optional chord tolerance at the end of CI, AA, AR, WG and EW (and of
// AT, RT when present): absent means the default (0). False on a
// conversion error.
bool ReadChordTolerance(TDrawing& d) {
  double t;
  const TParam p = ReadReal(d, t);
  if (p == TParam::Bad) return false;
  d.gfx.chordTolerance = p == TParam::Ok ? t : 0;
  return true;
}

// The per-axis divisors that map plotter offsets about a centre into the
// isotropic space of the arc (sx, sy exchanged while RO is 90 or 270).
void IsotropicDivisors(const TCoordinateState& c, double& kx, double& ky, double& L) {
  if (!c.scaling) {
    kx = ky = L = 1;
    return;
  }
  const bool turned = c.RO == 90 || c.RO == 270;
  kx = turned ? c.sy : c.sx;
  ky = turned ? c.sx : c.sy;
  L = c.L;
}

// Adds the axis extremes of an arc whose sweep runs from a0 to a1 (a0 <= a1
// for a positive sweep) to a box.
void AddArcExtremes(bool positive, double a0, double a1, double r, double cx, double cy, TArcBox& b) {
  const double lo = positive ? a0 : a1, hi = positive ? a1 : a0;
  auto in = [&](double k) { return lo <= k && k <= hi; };
  if (in(180) || in(-180) || in(540) || in(-540)) b.xmin = std::min(b.xmin, cx - r);
  if (in(-90) || in(270) || in(-450)) b.ymin = std::min(b.ymin, cy - r);
  if (in(0) || in(360) || in(-360)) b.xmax = std::max(b.xmax, cx + r);
  if (in(90) || in(-270) || in(450)) b.ymax = std::max(b.ymax, cy + r);
}

TArcBox PointBox(double sx, double sy, double ex, double ey) {
  return {std::min(sx, ex), std::max(sx, ex), std::min(sy, ey), std::max(sy, ey)};
}

// Widens the drawing extents (or, while a polygon is collected, the polygon's
// bounding box) by an arc drawn in isotropic space.
void ExtendExtentsByArc(TDrawing& d, bool inPolygon, double sweep, double a1, double a0, double r, double ex,
                        double ey, double cx, double cy, double sx, double sy) {
  TArcBox b = PointBox(sx, sy, ex, ey);
  AddArcExtremes(sweep > 0, a0, a1, r, cx, cy, b);
  double kx, ky, L;
  IsotropicDivisors(d.coord, kx, ky, L);
  b.xmin = cx + (b.xmin - cx) * kx / L;
  b.xmax = cx + (b.xmax - cx) * kx / L;
  b.ymin = cy + (b.ymin - cy) * ky / L;
  b.ymax = cy + (b.ymax - cy) * ky / L;
  if (b.xmin > b.xmax) std::swap(b.xmin, b.xmax);
  if (b.ymin > b.ymax) std::swap(b.ymin, b.ymax);
  if (inPolygon) {
    d.polygons.ExtendPolygonBounds(b.xmin - 1, b.ymin - 1);
    d.polygons.ExtendPolygonBounds(b.xmax + 1, b.ymax + 1);
  } else {
    ExtendDrawingExtents(d, b.xmin - 1, b.ymin - 1);
    ExtendDrawingExtents(d, b.xmax + 1, b.ymax + 1);
  }
}

// ---- polygons built apart from polygon mode --------------------------------

int32_t RoundCoordinate(double v) { return RoundClamp(ClampCoordinate(v), -2147483640, 2147483640); }

void WidenHeader(TPolygonHeader& h, double x, double y) {
  const int32_t ix = RoundCoordinate(x), iy = RoundCoordinate(y);
  h.XMin = std::min(h.XMin, ix);
  h.YMin = std::min(h.YMin, iy);
  h.XMax = std::max(h.XMax, ix);
  h.YMax = std::max(h.YMax, iy);
}

TPolygonHeader NewAreaHeader(const TDrawing& d) {
  TPolygonHeader h;
  h.XMin = h.YMin = 2147483647;
  h.XMax = h.YMax = -2147483647;
  h.Fillable = 1;
  h.FillFlag = d.gfx.fillType == 4 ? 0 : 1;
  h.HatchAngle = d.gfx.fillAngle;
  return h;
}

// Links a finished polygon at the end of the store. The templates, the
// vertex count and the polygon being collected in polygon mode are left
// alone.
uint32_t AppendPolygon(TPolygonStore& P, const TPolygonHeader& header, const TPolygonVertex* v, int n) {
  const uint32_t h = P.headers.Add(header);
  {
    TPolygonHeader& H = P.headers[h];
    H.Next = 0;
    H.Prev = P.PolygonListTail;
    H.FirstVertex = H.LastVertex = 0;
  }
  if (P.PolygonListTail) {
    P.headers[P.PolygonListTail].Next = h;
  } else {
    P.PolygonListHead = h;
  }
  P.PolygonListTail = h;
  uint32_t prev = 0;
  for (int i = 0; i < n; ++i) {
    const uint32_t vh = P.vertices.Add(v[i]);
    TPolygonVertex& V = P.vertices[vh];
    V.Prev = prev;
    V.Next = 0;
    if (prev) {
      P.vertices[prev].Next = vh;
    } else {
      P.headers[h].FirstVertex = vh;
    }
    prev = vh;
  }
  P.headers[h].LastVertex = prev;
  return h;
}

TPolygonVertex Vertex(double x, double y, uint8_t phase, uint8_t kind, double parameter = 0,
                      uint8_t direction = 0) {
  TPolygonVertex v;
  v.X = x;
  v.Y = y;
  v.Phase = phase;
  v.Kind = kind;
  v.Parameter = parameter;
  v.Direction = direction;
  return v;
}

// Op 21 (filled, fill rule 0) or op 22 (edged) naming a polygon.
void EmitPolygonRecord(TDrawing& d, bool filled, uint32_t polygon) {
  TDisplayList& dl = d.dl;
  dl.EmitOpcode(filled ? opFilledPolygon : opEdgedPolygon);
  if (filled) dl.EmitByte(0);
  dl.EmitInt32(int32_t(polygon));
  dl.EmitSingle(d.coord.fx);
  dl.EmitSingle(d.coord.fy);
}

// The user frame of the current pen position: rotated back by RO and, while
// scaling is on, unscaled.
void PenInUserFrame(const TDrawing& d, double& x, double& y) {
  const TCoordinateState& c = d.coord;
  const double px = c.penX, py = c.penY;
  switch (c.RO) {
    case 90:
      x = py;
      y = -px;
      break;
    case 180:
      x = -px;
      y = -py;
      break;
    case 270:
      x = -py;
      y = px;
      break;
    default:
      x = px;
      y = py;
      break;
  }
  if (c.scaling) {
    x = x / c.sx + c.ox;
    y = y / c.sy + c.oy;
  }
}

// Centre of the circle through three points; false when they are collinear.
bool Circumcentre(double x1, double y1, double x2, double y2, double x3, double y3, double& cx, double& cy) {
  const double ax = x2 - x1, ay = y2 - y1, bx = x3 - x1, by = y3 - y1;
  const double D = 2 * (ax * by - ay * bx);
  if (D == 0) return false;
  const double a2 = ax * ax + ay * ay, b2 = bx * bx + by * by;
  cx = x1 + (by * a2 - ay * b2) / D;
  cy = y1 + (ax * b2 - bx * a2) / D;
  return Finite(cx, cy);
}

// Start and end angle and signed sweep of the arc from P1 through P2 to P3
// about a centre.
void ArcAngles(double x1, double y1, double x2, double y2, double x3, double y3, double cx, double cy,
               double& start, double& end, double& sweep) {
  double a13 = AngleOfVector(y3 - y1, x3 - x1);
  const double a12 = AngleOfVector(y2 - y1, x2 - x1);
  if (a13 - a12 > 180)
    a13 -= 360;
  else if (a12 - a13 > 180)
    a13 += 360;
  const bool ccw = a13 - a12 > 0;
  start = AngleOfVector(y1 - cy, x1 - cx);
  end = AngleOfVector(y3 - cy, x3 - cx);
  if (ccw && end < start) end += 360;
  if (!ccw && end > start) end -= 360;
  sweep = ccw ? std::fabs(end - start) : -std::fabs(end - start);
  // The rounded directions snap a chord within 1e-5 of an axis onto it,
  // which can turn a short arc the wrong way round into a full circle:
  // where they disagree with the exact turn and directions, those hold.
  if (TExactArc exact; ExactArcAbout(cx, cy, x1, y1, x2, y2, x3, y3, exact) && !SweepMatches(sweep, exact)) {
    start = exact.start;
    sweep = exact.sweep;
    end = start + sweep;
  }
}

// Slopes of the perpendicular bisectors of P1P2 and P2P3; a vertical
// difference below minDy is replaced by minDy.
void BisectorSlopes(double x1, double y1, double x2, double y2, double x3, double y3, double minDy,
                    double& m1, double& m2) {
  double dy12 = y2 - y1, dy23 = y3 - y2;
  if (std::fabs(dy12) < minDy) dy12 = minDy;
  if (std::fabs(dy23) < minDy) dy23 = minDy;
  m1 = (x1 - x2) / dy12;
  m2 = (x2 - x3) / dy23;
}

// ---- the area commands ------------------------------------------------------

void Rectangle(TDrawing& d, bool filled, bool relative) {
  TCoordinateState& c = d.coord;
  double x, y;
  if (!ReadLeading(d, x)) return;
  if (ReadReal(d, y) != TParam::Ok) return;
  CommandPointToPlotter(d, relative, x, y);
  if (relative) {
    x += c.penX;
    y += c.penY;
  }
  if (!Finite(x, y)) {
    d.CommandError = 1;
    return;
  }
  const double x1 = ClampCoordinate(c.penX), y1 = ClampCoordinate(c.penY);
  const double x2 = ClampCoordinate(x), y2 = ClampCoordinate(y);
  const uint32_t polygon = BuildRectanglePolygon(d, x1, y1, x2, y2);
  if (filled) {
    EmitPolygonRecord(d, true, polygon);
  } else {
    EmitPenUp(d);
    EmitPoint(d, opPoint, x1, y1);
    EmitPenDown(d);
    EmitPoint(d, opPoint, x2, y1);
    EmitPoint(d, opPoint, x2, y2);
    EmitPoint(d, opPoint, x1, y2);
    EmitPoint(d, opPoint, x1, y1);
  }
  EmitPenUp(d);
  EmitPoint(d, opPoint, c.penX, c.penY);
}

void Wedge(TDrawing& d, bool filled) {
  TCoordinateState& c = d.coord;
  double r, start, sweep;
  if (!ReadLeading(d, r) || !ReadLeading(d, start)) return;
  if (ReadReal(d, sweep) != TParam::Ok) return;
  if (!ReadChordTolerance(d)) return;
  if (c.scaling) r *= std::max(c.sx, c.sy);
  RotateAngleByPlotRotation(d, start);
  if (!std::isfinite(r) || std::fabs(r) > 2147483640.0 || !std::isfinite(start + sweep)) {
    d.CommandError = 1;
    return;
  }
  const double cx = c.penX, cy = c.penY, ar = std::fabs(r);
  const double a0 = ReduceAngle(start), a1 = ReduceAngle(start + sweep);
  TPolygonHeader h = NewAreaHeader(d);
  const double fx = c.fx, fy = c.fy;
  WidenHeader(h, cx - ar * fx, cy - ar * fy);
  WidenHeader(h, cx + ar * fx, cy + ar * fy);
  const TPolygonVertex v[5] = {
      Vertex(cx, cy, 0, 2),
      Vertex(cx + r * CosDeg(a0), cy + r * SinDeg(a0), 1, 0, ar, sweep > 0 ? 1 : 0),
      Vertex(cx, cy, 1, 1, ArcChordCount(d, sweep, ar)),
      Vertex(cx + r * CosDeg(a1), cy + r * SinDeg(a1), 1, 2),
      Vertex(cx, cy, 2, 2),
  };
  const uint32_t polygon = AppendPolygon(d.polygons, h, v, 5);
  ExtendDrawingExtents(d, cx - ar * fx, cy - ar * fy);
  ExtendDrawingExtents(d, cx + ar * fx, cy + ar * fy);
  EmitPolygonRecord(d, filled, polygon);
  const uint8_t wasUp = d.dl.PenUpFlag;
  EmitPenUp(d);
  EmitPoint(d, opPoint, cx, cy);
  if (!wasUp) EmitPenDown(d);
}

void ThreePointArc(TDrawing& d, bool relative) {
  TCoordinateState& c = d.coord;
  double xi, yi, xe, ye;
  if (!ReadLeading(d, xi) || !ReadLeading(d, yi) || !ReadLeading(d, xe)) return;
  if (ReadReal(d, ye) != TParam::Ok) return;
  if (!ParamsEnded(d) && !ReadChordTolerance(d)) return;
  double X1, Y1;
  PenInUserFrame(d, X1, Y1);
  if (relative) {
    xi += X1;
    yi += Y1;
    xe += X1;
    ye += Y1;
  }
  const double X2 = xi, Y2 = yi, X3 = xe, Y3 = ye;
  const double kx = c.scaling ? std::fabs(c.sx) : 1, ky = c.scaling ? std::fabs(c.sy) : 1;
  const bool flat12 = ky * std::fabs(Y2 - Y1) < 0.1, flat23 = ky * std::fabs(Y3 - Y2) < 0.1;
  if (flat12 && flat23 && kx * std::fabs(X2 - X1) < 0.1 && kx * std::fabs(X3 - X2) < 0.1) {
    // All three points coincide: a dot.
    if (d.dl.PenUpFlag) EmitPenDown(d);
    EmitPoint(d, opPoint, c.penX - 1, c.penY);
    EmitPoint(d, opPoint, c.penX, c.penY);
    ResetCarriageReturn(d);
    return;
  }
  double m1, m2;
  BisectorSlopes(X1, Y1, X2, Y2, X3, Y3, 0.1 / ky, m1, m2);
  bool straight = (flat12 && flat23 && kx * std::fabs(X3 - X1) > 10) ||
                  (std::fabs(m1 - m2) < 0.001 && (std::fabs(X3 - X1) > 0.1 || std::fabs(Y3 - Y1) > 0.1));
  double cx = 0, cy = 0, sweep = 360;
  if (!straight) {
    if (ky * std::fabs(Y3 - Y1) < 0.1 && kx * std::fabs(X3 - X1) < 0.1) {
      cx = (X1 + X2) / 2;
      cy = (Y1 + Y2) / 2;
    } else if (Circumcentre(X1, Y1, X2, Y2, X3, Y3, cx, cy)) {
      double start, end;
      ArcAngles(X1, Y1, X2, Y2, X3, Y3, cx, cy, start, end, sweep);
    } else {
      straight = true;  // collinear within rounding
    }
  }
  if (straight) {
    const bool between =
        (std::min(X1, X3) < X2 && X2 < std::max(X1, X3)) || (std::min(Y1, Y3) < Y2 && Y2 < std::max(Y1, Y3));
    double px, py;
    UserPointToPlotter(d, between ? X3 : X2, between ? Y3 : Y2, px, py);
    if (!Finite(px, py)) {
      d.CommandError = 1;
      return;
    }
    if (d.dl.PenUpFlag) EmitPenDown(d);
    SetPenPosition(d, px, py);
    EmitPoint(d, opPoint, px, py);
    ResetCarriageReturn(d);
    return;
  }
  double pcx, pcy;
  UserPointToPlotter(d, cx, cy, pcx, pcy);
  if (!Finite(pcx, pcy)) {
    d.CommandError = 1;
    return;
  }
  EmitArc(d, pcx, pcy, sweep);
  ResetCarriageReturn(d);
}

void CentredArc(TDrawing& d, bool relative) {
  TCoordinateState& c = d.coord;
  double x, y, sweep;
  if (!ReadLeading(d, x) || !ReadLeading(d, y)) return;
  if (ReadReal(d, sweep) != TParam::Ok) return;
  if (!ReadChordTolerance(d)) return;
  CommandPointToPlotter(d, relative, x, y);
  if (relative) {
    x += c.penX;
    y += c.penY;
    if (!c.scaling) {
      x = RoundTo01(x * 100) / 100;
      y = RoundTo01(y * 100) / 100;
    }
  }
  if (!Finite(x, y)) {
    d.CommandError = 1;
    return;
  }
  if (sweep != 0) EmitArc(d, x, y, sweep);
  ResetCarriageReturn(d);
}

}  // namespace

// ---- shared operations ------------------------------------------------------

void EmitPenUp(TDrawing& d) {
  d.dl.PenUpFlag = 1;
  d.dl.EmitOpcode(opPenUp);
}

void EmitPenDown(TDrawing& d) {
  d.dl.PenUpFlag = 0;
  d.dl.EmitOpcode(opPenDown);
}

void SetPenPosition(TDrawing& d, double x, double y) {
  TCoordinateState& c = d.coord;
  c.penX = x;
  c.penY = y;
  if (c.scaling) {
    c.exactX = x;
    c.exactY = y;
  }
}

void CommandPointToPlotter(const TDrawing& d, bool relative, double& x, double& y) {
  const TCoordinateState& c = d.coord;
  if (c.scaling) {
    x = relative ? x * c.sx : (x - c.ox) * c.sx;
    y = relative ? y * c.sy : (y - c.oy) * c.sy;
  }
  RotateByPlotRotation(d, x, y);
}

void EmitArc(TDrawing& d, double cx, double cy, double sweep) {
  TDisplayList& dl = d.dl;
  TPolygonStore& P = d.polygons;
  TCoordinateState& c = d.coord;
  double kx, ky, L;
  IsotropicDivisors(c, kx, ky, L);
  dl.EmitOpcode(c.scaling ? opArcAniso : opArc);
  const double sx = cx + L * (c.penX - cx) / kx, sy = cy + L * (c.penY - cy) / ky;
  const double r = Distance(cx, cy, sx, sy);
  const double a0 = std::atan2(sy - cy, sx - cx) * kRadToDeg;
  const double a1 = a0 + sweep;
  const double ae = ReduceAngle(a1);
  // A whole turn ends exactly where it starts: a polygon keeps an arc as
  // its start, centre and end, and only ends that are one point make a
  // whole circle of it (an end rounded past the start made a dot of it).
  const bool whole = std::fabs(sweep) >= 360;
  const double ex = whole ? sx : cx + r * CosDeg(ae), ey = whole ? sy : cy + r * SinDeg(ae);
  const int32_t chords = ArcChordCount(d, sweep, r);
  const bool inPolygon = P.PolygonModeState != 2;
  if (!inPolygon) {
    if (c.scaling) {
      dl.EmitSingle(c.fx);
      dl.EmitSingle(c.fy);
    }
    dl.EmitDouble(cx);
    dl.EmitDouble(cy);
    dl.EmitDouble(sweep);
    dl.EmitInt32(chords);
  } else {
    dl.BlockOffset -= 1;
    TPolygonVertex& t = P.VertexTemplate;
    t.X = sx;
    t.Y = sy;
    t.Kind = 0;
    t.Direction = sweep > 0 ? 1 : 0;
    t.Parameter = r;
    t.PenUp = dl.PenUpFlag;
    P.AddPolygonVertex();
    t.Phase = 1;
    t.X = cx;
    t.Y = cy;
    t.Kind = 1;
    t.Parameter = chords;
    t.PenUp = 0;
    P.AddPolygonVertex();
    t.X = ex;
    t.Y = ey;
    t.Kind = 2;
    t.Parameter = 0;
    P.AddPolygonVertex();
  }
  SetPenPosition(d, cx + (ex - cx) * kx / L, cy + (ey - cy) * ky / L);
  ExtendExtentsByArc(d, inPolygon, sweep, a1, a0, r, ex, ey, cx, cy, sx, sy);
}

uint32_t BuildRectanglePolygon(TDrawing& d, double x1, double y1, double x2, double y2) {
  x1 = ClampCoordinate(x1);
  y1 = ClampCoordinate(y1);
  x2 = ClampCoordinate(x2);
  y2 = ClampCoordinate(y2);
  TPolygonHeader h = NewAreaHeader(d);
  WidenHeader(h, x1, y1);
  WidenHeader(h, x2, y2);
  const TPolygonVertex v[5] = {
      Vertex(x1, y1, 0, 2), Vertex(x1, y2, 1, 2), Vertex(x2, y2, 1, 2),
      Vertex(x2, y1, 1, 2), Vertex(x1, y1, 2, 2),
  };
  const uint32_t polygon = AppendPolygon(d.polygons, h, v, 5);
  ExtendDrawingExtents(d, x1, y1);
  ExtendDrawingExtents(d, x2, y2);
  return polygon;
}

// ---- command handlers -------------------------------------------------------

void CmdCT(TDrawing& d) {
  int32_t mode;
  const TParam p = ReadRoundedInt(d, mode);
  if (p == TParam::Empty)
    d.gfx.chordToleranceMode = 0;
  else if (p == TParam::Ok && (mode == 0 || mode == 1))
    d.gfx.chordToleranceMode = mode;
}

void CmdCI(TDrawing& d) {
  double r;
  if (ReadReal(d, r) != TParam::Ok || !(r > 0)) return;
  if (!ReadChordTolerance(d)) return;
  const TCoordinateState& c = d.coord;
  if (c.scaling) r *= std::max(c.sx, c.sy);
  if (!std::isfinite(r) || r > 2147483640.0) {
    d.CommandError = 1;
    return;
  }
  EmitCircle(d, r);
}

void CmdAA(TDrawing& d) { CentredArc(d, false); }
void CmdAR(TDrawing& d) { CentredArc(d, true); }
void CmdAT(TDrawing& d) { ThreePointArc(d, false); }
void CmdRT(TDrawing& d) { ThreePointArc(d, true); }
void CmdRA(TDrawing& d) { Rectangle(d, true, false); }
void CmdRR(TDrawing& d) { Rectangle(d, true, true); }
void CmdEA(TDrawing& d) { Rectangle(d, false, false); }
void CmdER(TDrawing& d) { Rectangle(d, false, true); }
void CmdWG(TDrawing& d) { Wedge(d, true); }
void CmdEW(TDrawing& d) { Wedge(d, false); }

// ---- arc helpers for every subsystem ----------------------------------------

TArcBox ArcExtents(uint8_t direction, double endAngle, double startAngle, double radius, double cx, double cy,
                   double sx, double sy, double ex, double ey) {
  TArcBox b = PointBox(sx, sy, ex, ey);
  double a0 = startAngle, a1 = endAngle;
  const bool positive = direction == 1;
  if (positive) {
    if (a0 < -180 || a1 < -180)
      a0 += 360, a1 += 360;
    else if (a0 > 540 || a1 > 540)
      a0 -= 360, a1 -= 360;
  } else {
    if (a0 < -540 || a1 < -540)
      a0 += 360, a1 += 360;
    else if (a0 > 180 || a1 > 180)
      a0 -= 360, a1 -= 360;
  }
  AddArcExtremes(positive, a0, a1, radius, cx, cy, b);
  return b;
}

TArcFromPoints ArcFromThreePoints(double x1, double y1, double x2, double y2, double x3, double y3) {
  TArcFromPoints a;
  if (std::fabs(y2 - y1) < 0.1 && std::fabs(y3 - y2) < 0.1 && std::fabs(x2 - x1) < 0.1 &&
      std::fabs(x3 - x2) < 0.1) {
    a.kind = akPoint;
    a.cx = x1;
    a.cy = y1;
    return a;
  }
  double m1, m2;
  BisectorSlopes(x1, y1, x2, y2, x3, y3, 0.1, m1, m2);
  if (m1 == m2) m1 += 0.00001;
  const bool farEnds = std::fabs(x3 - x1) > 10.1 || std::fabs(y3 - y1) > 10.1;
  const bool flat = std::fabs(y2 - y1) < 0.1 && std::fabs(y3 - y2) < 0.1;
  double cx, cy;
  if (((flat || std::fabs(m1 - m2) < 0.001) && farEnds) ||
      (farEnds && !Circumcentre(x1, y1, x2, y2, x3, y3, cx, cy))) {
    a.kind = akStraight;
    a.cx = x2;
    a.cy = y2;
    return a;
  }
  if (!farEnds) {
    // P3 returns to P1: the full circle on the diameter P1-P2.
    a.kind = akCircle;
    a.cx = (x1 + x2) / 2;
    a.cy = (y1 + y2) / 2;
    double s = AngleOfVector(y1 - a.cy, x1 - a.cx), e = AngleOfVector(y3 - a.cy, x3 - a.cx);
    if (e - s > 90)
      e -= 360;
    else if (s - e > 90)
      e += 360;
    a.sweep = 360 - std::fabs(e - s);
    if (e > s) {
      a.sweep = -a.sweep;
      e -= 360;
    } else {
      e += 360;
    }
    a.startAngle = s;
    a.endAngle = e;
    return a;
  }
  a.kind = akArc;
  a.cx = cx;
  a.cy = cy;
  ArcAngles(x1, y1, x2, y2, x3, y3, cx, cy, a.startAngle, a.endAngle, a.sweep);
  if (a.startAngle > 180 || a.endAngle > 180) {
    a.startAngle -= 360;
    a.endAngle -= 360;
  } else if (a.startAngle < -180 || a.endAngle < -180) {
    a.startAngle += 360;
    a.endAngle += 360;
  }
  return a;
}

void ArcMidPoint(uint8_t direction, double startAngle, double endAngle, double radius, double cx, double cy,
                 int32_t& mx, int32_t& my) {
  double e = endAngle;
  if (!std::isfinite(startAngle) || !std::isfinite(e)) {
    mx = RoundSaturate(cx);
    my = RoundSaturate(cy);
    return;
  }
  // The end is moved by whole turns past the start (computed, not looped, so
  // that far-out angles cannot stall).
  if (direction == 1) {
    if (e <= startAngle) e += 360 * (std::floor((startAngle - e) / 360) + 1);
  } else {
    if (e >= startAngle) e -= 360 * (std::floor((e - startAngle) / 360) + 1);
  }
  const double m = ReduceAngle((startAngle + e) / 2);
  mx = RoundSaturate(cx + radius * CosDeg(m));
  my = RoundSaturate(cy + radius * SinDeg(m));
}

void ArcMidPointInt(int32_t sx, int32_t sy, int32_t cx, int32_t cy, int32_t ex, int32_t ey, uint8_t direction,
                    int32_t& mx, int32_t& my) {
  const double r = RoundEven(Distance(cx, cy, sx, sy));
  double a0 = AngleOfVector(double(sy) - cy, double(sx) - cx);
  double a1 = AngleOfVector(double(ey) - cy, double(ex) - cx);
  if (direction == 1) {
    if (a0 > a1) a1 += 360;
  } else if (a0 < a1) {
    a0 += 360;
  }
  const double m = ReduceAngle((a0 + a1) / 2);
  mx = RoundSaturate(cx + RoundEven(r * CosDeg(m)));
  my = RoundSaturate(cy + RoundEven(r * SinDeg(m)));
}

}  // namespace kv
