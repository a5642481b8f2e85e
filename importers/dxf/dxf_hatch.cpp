// HATCH: the pair reader of its boundary loops, its collector and the
// drawing of its loops as one filled HPGL/2 polygon.
#include "importers/dxf/dxf_hatch.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "importers/dxf/dxf_blocks.h"
#include "importers/dxf/dxf_entities.h"
#include "importers/dxf/dxf_handlers.h"
#include "importers/dxf/dxf_reader.h"
#include "importers/dxf/dxf_tables.h"
#include "model/numeric.h"
#include "model/plotter_units.h"

namespace kv {

void THatchWork::Reset() {
  hatch.loops.clear();
  hatch.edges.clear();
  hatch.splines.clear();
  loopCount = 0;
  loopIndex = -1;
  skipping = false;
}

// ---- reading ---------------------------------------------------------------------------

namespace {

// Whether the loop whose codes arrive now is a polyline path: the value
// table's group 92 (the loop's path type) holds flag 2.
bool PolylinePath(const TDxfReader& r) { return (r.Int(92, 0) & 2) != 0; }

void OpenEdge(THatch& h, int32_t type) {
  THatchEdge e;
  e.type = type;
  if (type == heSpline) {
    e.spline = int32_t(h.splines.size());
    h.splines.emplace_back();
  }
  h.edges.push_back(e);
  ++h.loops.back().count;
  ++h.loops.back().opened;
}

// A group 72 begins an edge: in the place of the last one when that is
// unfinished (it would not be drawn), so that a run of "72" pairs does not
// take memory out of proportion to the file.
void BeginEdge(THatch& h, int32_t type) {
  THatchLoop& loop = h.loops.back();
  if (loop.count == 0 || h.edges.back().complete) return OpenEdge(h, type);
  // The unfinished edge is the last one, and so is its spline table.
  if (h.edges.back().spline >= 0) h.splines.pop_back();
  h.edges.pop_back();
  --loop.count;
  --loop.opened;
  OpenEdge(h, type);
  ++loop.opened;
}

// A vertex is complete: the next one opens while the loop has room.
void CompleteVertex(THatch& h, THatchEdge& e) {
  e.complete = true;
  const THatchLoop& loop = h.loops.back();
  if (loop.count < loop.announced) OpenEdge(h, hePolylineVertex);
}

// A pair of a spline edge. Its tables are made at its first control point,
// knot or weight from the degree (94) and the counts (95, 96) then in the
// value table; its other codes are taken and ignored.
void ReadSplineEdgePair(const TDxfReader& r, THatch& h, THatchEdge& e, int32_t code, std::string_view value) {
  if (code != 10 && code != 20 && code != 40 && code != 42) return;
  THatchSpline& s = h.splines[std::size_t(e.spline)];
  if (!s.made) {
    s.made = true;
    s.degree = r.Int(94, 0);
    s.knotCount = std::max(r.Int(95, 0), 0);
    s.controlCount = std::max(r.Int(96, 0), 0);
  }
  switch (code) {
    case 10:
      if (Advance(s.controlIndex, s.controlCount))
        Slot(s.controlPoints, s.controlIndex, {})[0] = ParseFloatValue(value, 0);
      break;
    case 20:
      if (s.controlIndex >= 0) {
        Slot(s.controlPoints, s.controlIndex, {})[1] = ParseFloatValue(value, 0);
        if (s.controlIndex == s.controlCount - 1) e.complete = true;
      }
      break;
    case 40:
      if (Advance(s.knotIndex, s.knotCount)) Slot(s.knots, s.knotIndex, 0.0) = ParseFloatValue(value, 0);
      break;
    default:
      if (Advance(s.weightIndex, s.controlCount))
        Slot(s.weights, s.weightIndex, 1.0) = ParseFloatValue(value, 1);
      break;
  }
}

void ReadEdgePair(THatchEdge& e, int32_t code, double x) {
  auto set = [&](std::size_t i, bool last = false) {
    e.v[i] = x;
    if (last) e.complete = true;
  };
  switch (e.type) {
    case heLine:
      if (code == 10) set(0);
      if (code == 20) set(1);
      if (code == 11) set(2);
      if (code == 21) set(3, true);
      break;
    case heArc:
      if (code == 10) set(0);
      if (code == 20) set(1);
      if (code == 40) set(2);
      if (code == 50) set(3);
      if (code == 51) set(4);
      break;
    case heEllipse:
      if (code == 11) set(0);
      if (code == 21) set(1);
      if (code == 10) set(2);
      if (code == 20) set(3);
      if (code == 40) set(4);
      if (code == 50) set(5);
      if (code == 51) set(6);
      break;
    default: break;
  }
  if (code == 73 && (e.type == heArc || e.type == heEllipse)) {
    e.ccw = x != 0;
    e.complete = true;
  }
}

bool IsEdgeCode(int32_t code) {
  switch (code) {
    case 10:
    case 11:
    case 20:
    case 21:
    case 40:
    case 50:
    case 51:
    case 73: return true;
    default: return false;
  }
}

}  // namespace

bool ReadHatchPair(TDxfReader& r, int32_t code, std::string_view value) {
  THatchWork& w = r.Hatch;
  THatch& h = w.hatch;
  if (code == 91) {
    w.Reset();
    w.loopCount = std::max(ParseIntValue(value, 0), 0);
    return true;
  }
  if (code == 93) {
    const int32_t n = ParseIntValue(value, 0);
    if (n > 0) {
      if (w.loopIndex >= w.loopCount - 1) {
        w.skipping = true;
      } else {
        ++w.loopIndex;
        h.loops.push_back({n, int32_t(h.edges.size()), 0});
        if (PolylinePath(r)) OpenEdge(h, hePolylineVertex);
      }
    }
    return true;
  }
  if (w.skipping || w.loopIndex < 0) return false;
  const THatchLoop& loop = h.loops.back();
  const bool polyline = PolylinePath(r);
  if (code == 72 && !polyline) {
    if (loop.opened < loop.announced) BeginEdge(h, ParseIntValue(value, 0));
    return true;
  }
  if (loop.count == 0) return false;
  THatchEdge& e = h.edges.back();
  if (polyline) {
    if (e.type != hePolylineVertex || e.complete) return false;
    switch (code) {
      case 10: e.v[0] = ParseFloatValue(value, 0); return true;
      case 20:
        e.v[1] = ParseFloatValue(value, 0);
        if (r.Int(72, 0) == 0) CompleteVertex(h, e);
        return true;
      case 42:
        e.v[2] = ParseFloatValue(value, 0);
        CompleteVertex(h, e);
        return true;
      default: return false;
    }
  }
  if (e.type == hePolylineVertex) return false;
  // The weights of a spline edge follow its last control point.
  if (e.type == heSpline && (code == 42 || (!e.complete && IsEdgeCode(code)))) {
    ReadSplineEdgePair(r, h, e, code, value);
    return true;
  }
  if (e.complete || !IsEdgeCode(code)) return false;
  ReadEdgePair(e, code, ParseFloatValue(value, 0));
  return true;
}

// ---- drawing -----------------------------------------------------------------------------

namespace {

struct TPlotPoint {
  double x = 0, y = 0;
  bool operator==(const TPlotPoint&) const = default;
};

// A boundary point: transformed at z 0, plus the copy's offset, in plotter
// units.
TPlotPoint Place(const TDxfReader& r, double x, double y, double dx, double dy) {
  double z = 0;
  TransformPoint(r, x, y, z);
  return {(x + dx) * kPlotterUnitsPerMm, (y + dy) * kPlotterUnitsPerMm};
}

// How an edge that starts a loop reaches its first point: the first loop
// of the polygon "PM0" after the move, a later loop "PM1" and pen up
// before it; an edge within a loop moves only (unless move is false).
void Reach(TDxfReader& r, std::string_view prefix, const TPlotPoint& p, bool move = true) {
  TDxfOutput& o = r.out;
  if (prefix == "PM0") {
    o.PenUp();
    o.MoveAbs(p.x, p.y);
    o.Write("PM0");
  } else {
    if (!prefix.empty()) {
      o.Write(prefix);
      o.PenUp();
    }
    if (move) o.MoveAbs(p.x, p.y);
  }
  o.PenDown();
}

double Round32(double v) {
  const double x = std::nearbyint(v);
  return std::isfinite(x) ? std::clamp(x, -2147483647.0, 2147483647.0) : 0.0;
}

void DrawLineEdge(TDxfReader& r, std::string_view prefix, const THatchEdge& e, double dx, double dy) {
  const TPlotPoint s = Place(r, e.v[0], e.v[1], dx, dy), end = Place(r, e.v[2], e.v[3], dx, dy);
  const TPlotPoint pen{r.HatchPenPos.x, r.HatchPenPos.y};
  Reach(r, prefix, s, prefix == "PM0" || !(s == pen));
  if (!(end == s)) r.out.MoveAbs(end.x, end.y);
  r.HatchPenPos = {end.x, end.y};
}

void DrawArcEdge(TDxfReader& r, std::string_view prefix, const THatchEdge& e, double dx, double dy) {
  double start = e.v[3], end = e.v[4];
  if (!e.ccw) {
    start = -start;
    end = -end;
  }
  double ex = 0, ey = 0;
  DrawDxfArcPath(r, e.ccw, prefix, e.v[0], e.v[1], 0, e.v[2], start, end, dx, dy, ex, ey);
  r.HatchPenPos = {ex, ey};
}

// The ellipse parameter (degrees) of the point at angle a (degrees) from
// the major axis, in the same turn as a.
double EllipseParameter(double a, double ratio) {
  if (ratio == 1 || !(ratio > 0) || !std::isfinite(a)) return a;
  const double turn = std::floor(a / 360.0) * 360.0, within = a - turn;
  double p = AngleOfVector(SinDeg(within) / ratio, CosDeg(within));
  if (p < 0) p += 360.0;
  return turn + p;
}

void DrawEllipseEdge(TDxfReader& r, std::string_view prefix, const THatchEdge& e, double dx, double dy) {
  double start = e.v[5], end = e.v[6];
  if (!e.ccw) {
    start = -start;
    end = -end;
  }
  // Groups 50 and 51 are the angles of the ends seen from the centre.
  start = EllipseParameter(start, e.v[4]);
  end = EllipseParameter(end, e.v[4]);
  const double a = std::hypot(e.v[0], e.v[1]), b = a * e.v[4], theta = AngleOfVector(e.v[1], e.v[0]);
  // From the start to the end the way the direction gives: an end short of
  // the start crosses 0.
  const double raw = e.ccw ? end - start : start - end;
  double sweep = raw < 0 ? raw + 360.0 : raw;
  if (!std::isfinite(sweep)) return;
  // Angles many turns apart draw the same arc as the last turn: the steps
  // are counted on that turn, not on the whole number of degrees.
  if (sweep > 720) sweep = 360.0 + std::fmod(sweep, 360.0);
  const double n = std::max(3.0, std::round(sweep / 5.0));
  if (sweep > 360) sweep -= 360;
  const double step = (e.ccw ? sweep : -sweep) / n;
  const double ct = CosDeg(theta), st = SinDeg(theta);
  for (double i = 0; i <= n; ++i) {
    const double t = start + step * i, u = a * CosDeg(t), v = b * SinDeg(t);
    const TPlotPoint p = Place(r, e.v[2] + u * ct - v * st, e.v[3] + u * st + v * ct, dx, dy);
    if (i == 0)
      Reach(r, prefix, p);
    else
      r.out.MoveAbs(p.x, p.y);
  }
}

void DrawSplineEdge(TDxfReader& r, std::string_view prefix, const THatch& h, const THatchEdge& e, double dx,
                    double dy, std::vector<std::array<double, 3>>& points) {
  if (e.spline < 0 || std::size_t(e.spline) >= h.splines.size()) return;
  const THatchSpline& s = h.splines[std::size_t(e.spline)];
  SampleDxfSpline(s.degree, s.knots, s.controlPoints, s.weights, points);
  for (std::size_t i = 0; i < points.size(); ++i) {
    const TPlotPoint p = Place(r, points[i][0], points[i][1], dx, dy);
    if (i == 0)
      Reach(r, prefix, p);
    else
      r.out.MoveAbs(p.x, p.y);
  }
}

// Whether the point transform in force turns the drawing over (a mirrored
// OCS or insert), which turns every arc the other way round.
bool Mirrors(const TDxfReader& r) {
  double x0 = 0, y0 = 0, z0 = 0, x1 = 1, y1 = 0, z1 = 0, x2 = 0, y2 = 1, z2 = 0;
  TransformPoint(r, x0, y0, z0);
  TransformPoint(r, x1, y1, z1);
  TransformPoint(r, x2, y2, z2);
  return (x1 - x0) * (y2 - y0) - (y1 - y0) * (x2 - x0) < 0;
}

// The arc of the bulge from one transformed vertex to the next, turned the
// other way when the transform mirrors.
void BulgeArc(TDxfReader& r, const TPlotPoint& from, const TPlotPoint& to, double bulge) {
  if (Mirrors(r)) bulge = -bulge;
  double cx = 0, cy = 0;
  BulgeCentre(cx, cy, from.x, from.y, to.x, to.y, bulge);
  r.out.ArcAbs(cx, cy, 4.0 * std::atan(bulge) * 180.0 / std::numbers::pi);
}

void DrawVertexEdge(TDxfReader& r, std::string_view prefix, THatchEdgePosition position, const THatchEdge& e,
                    double dx, double dy) {
  const TPlotPoint p = Place(r, e.v[0], e.v[1], dx, dy);
  if (position != hpFirst && !BulgeIsStraight(r.PrevBulge))
    BulgeArc(r, {r.PreviousVertex.x, r.PreviousVertex.y}, p, r.PrevBulge);
  else
    Reach(r, prefix, p);
  if (position == hpLast) {
    const TPlotPoint first{r.FirstVertex.x, r.FirstVertex.y};
    if (!BulgeIsStraight(e.v[2]))
      BulgeArc(r, p, first, e.v[2]);
    else
      r.out.MoveAbs(first.x, first.y);
    return;
  }
  if (position == hpFirst) r.FirstVertex = {p.x, p.y};
  r.PreviousVertex = {p.x, p.y};
  r.PrevBulge = e.v[2];
}

}  // namespace

void StartDxfHatchFill(TDxfReader& r, const THatch& h) {
  if (InInsert(r)) r.EntityOcs = h.data.ocs;
  if (h.data.solid) {
    r.out.Write("FT1;");
    return;
  }
  const double exact = r.out.OutputScale() * h.data.scale * kPlotterUnitsPerMm;
  if (exact > 0 && exact < 0.5) {
    // Lines closer than a plotter unit are what a solid fill shows; the
    // spacing 0 they round to would ask for the default, far wider one.
    ++r.SolidDenseHatches;
    r.out.Write("FT1;");
    return;
  }
  const double spacing = Round32(exact);
  const double angle = Round32(h.data.angle);
  r.out.Write("FT" + std::to_string(3 + (h.data.doubleFlag ? 1 : 0)) + "," +
              std::to_string(int64_t(spacing)) + "," + std::to_string(int64_t(angle)) + ";");
}

void DrawDxfHatchEdge(TDxfReader& r, const THatch& h, int32_t loop, THatchEdgePosition position, double dx,
                      double dy, const THatchEdge& edge) {
  if (!edge.complete) return;
  const std::string_view prefix = position != hpFirst ? "" : loop == 0 ? "PM0" : "PM1";
  switch (edge.type) {
    case heLine: DrawLineEdge(r, prefix, edge, dx, dy); break;
    case heArc: DrawArcEdge(r, prefix, edge, dx, dy); break;
    case heEllipse: DrawEllipseEdge(r, prefix, edge, dx, dy); break;
    case heSpline: {
      std::vector<std::array<double, 3>> points;
      DrawSplineEdge(r, prefix, h, edge, dx, dy, points);
      break;
    }
    case hePolylineVertex: DrawVertexEdge(r, prefix, position, edge, dx, dy); break;
    default: break;
  }
}

namespace {

bool SamePoint(double x1, double y1, double x2, double y2) {
  constexpr double kNear = 1e-6;
  return std::fabs(x1 - x2) <= kNear && std::fabs(y1 - y2) <= kNear;
}

// A loop of more lines than this keeps the file order (the chain is
// searched in quadratic time).
constexpr std::size_t kMaxChainedLines = 1000;

// An edge to draw: its index, and whether it is drawn end to start.
struct TEdgeRef {
  int32_t index = 0;
  bool reversed = false;
};

// Appends the complete edges of a loop in the order they are drawn. A loop
// of line edges only that does not join end to start in file order (some
// writers list a boundary's lines in any order and direction) is put into
// a chain: from each end the next line that starts or ends there (turned
// round when it ends there), else the next one in file order. Other loops
// keep the file order.
void AppendLoop(const THatch& h, int32_t first, int32_t end, std::vector<TEdgeRef>& order) {
  const std::size_t base = order.size();
  auto edge = [&](const TEdgeRef& e) -> const THatchEdge& { return h.edges[std::size_t(e.index)]; };
  // The start (end false) or end of a line as drawn.
  auto at = [&](const TEdgeRef& e, bool end, std::size_t k) {
    return edge(e).v[(end != e.reversed ? 2 : 0) + k];
  };
  bool lines = true, chained = true;
  for (int32_t i = first; i < end; ++i) {
    const THatchEdge& e = h.edges[std::size_t(i)];
    if (!e.complete) continue;
    if (e.type != heLine) lines = false;
    if (order.size() > base &&
        !SamePoint(at(order.back(), true, 0), at(order.back(), true, 1), e.v[0], e.v[1]))
      chained = false;
    order.push_back({i, false});
  }
  if (!lines || chained || order.size() - base > kMaxChainedLines) return;
  for (std::size_t k = base + 1; k < order.size(); ++k) {
    const double x = at(order[k - 1], true, 0), y = at(order[k - 1], true, 1);
    for (std::size_t j = k; j < order.size(); ++j) {
      const THatchEdge& e = edge(order[j]);
      const bool forward = SamePoint(e.v[0], e.v[1], x, y);
      if (!forward && !SamePoint(e.v[2], e.v[3], x, y)) continue;
      order[j].reversed = !forward;
      std::swap(order[k], order[j]);
      break;
    }
  }
}

}  // namespace

void DrawDxfHatch(TDxfReader& r, const THatch& h) {
  StartDxfHatchFill(r, h);
  if (!ApplyAttributes(r, h.data.attributes)) return;
  if (h.data.attributes.lineWeight == -998) r.out.SetPenWidth(0);
  // The edges to draw, loop after loop (loop n is order[starts[n] ..
  // starts[n + 1])), once for every insert copy.
  std::vector<TEdgeRef> order;
  std::vector<std::size_t> starts{0};
  for (const THatchLoop& loop : h.loops) {
    const int32_t first = loop.first, end = loop.first + loop.count;
    if (first >= 0 && first <= end && end <= int32_t(h.edges.size())) AppendLoop(h, first, end, order);
    starts.push_back(order.size());
  }
  ForEachInsertCopy(r.Blocks, [&](double dx, double dy) {
    // The polygon starts at the first edge drawn ("PM0"); each later loop
    // at its own first edge drawn ("PM1").
    int32_t drawnLoops = 0;
    for (std::size_t l = 0; l + 1 < starts.size(); ++l) {
      bool drawn = false;
      for (std::size_t i = starts[l]; i < starts[l + 1]; ++i) {
        const THatchEdgePosition position = !drawn ? hpFirst : i + 1 == starts[l + 1] ? hpLast : hpMiddle;
        THatchEdge turned;
        const THatchEdge* e = &h.edges[std::size_t(order[i].index)];
        if (order[i].reversed) {
          turned = *e;
          std::swap(turned.v[0], turned.v[2]);
          std::swap(turned.v[1], turned.v[3]);
          e = &turned;
        }
        const uint64_t before = r.out.Written();
        DrawDxfHatchEdge(r, h, drawnLoops, position, dx, dy, *e);
        drawn = drawn || r.out.Written() != before;
      }
      if (drawn) ++drawnLoops;
    }
    if (drawnLoops > 0) r.out.Write("PM2FP;");
  });
}

namespace {

// Spline edges that cannot be drawn: given by fit points only (no control
// point arrived), or of a degree beyond the evaluation's.
void CountUndrawnSplineEdges(TDxfReader& r, const THatch& h) {
  for (const THatchEdge& e : h.edges) {
    if (e.type != heSpline || e.spline < 0 || std::size_t(e.spline) >= h.splines.size()) continue;
    const THatchSpline& s = h.splines[std::size_t(e.spline)];
    if (s.controlPoints.empty())
      ++r.NotDrawn.hatchFitSplines;
    else if (s.degree > kMaxSplineDegree)
      ++r.NotDrawn.highDegreeSplines;
  }
}

}  // namespace

void CollectDxfHatch(TDxfReader& r) {
  THatchWork& w = r.Hatch;
  THatch& h = w.hatch;
  DL_HatchData& d = h.data;
  d = DL_HatchData();
  d.pathType = r.Int(92, 0);
  d.numLoops = w.loopCount > 0 ? w.loopCount : 1;
  d.solid = r.Int(70, 0) != 0;
  AssignUpperTrimmed(d.pattern, r.Value(2));
  d.scale = r.Has(45) && r.Has(46) ? std::hypot(r.Float(45, 0), r.Float(46, 0)) : r.Float(41, 1);
  d.angle = r.Has(53) ? r.Float(53, 0) : r.Float(52, 0);
  d.doubleFlag = r.Int(76, 0) == 0 ? r.Int(77, 0) != 0 : r.Int(78, 0) > 1;
  d.attributes = CollectAttributes(r);
  if (!r.Has(370)) d.attributes.lineWeight = -998;
  d.ocs = ExtrusionMatrix(r);
  r.EntityOcs = d.ocs;
  CountUndrawnSplineEdges(r, h);
  if (r.Blocks.inBlockDefinition) {
    StoreBlockEntity(r, dsHatch, std::move(h));
  } else {
    DrawDxfHatch(r, h);
  }
  w.Reset();
}

void DrawStoredHatch(TDxfReader& r, const TEntityType& entity) {
  if (const auto* h = std::get_if<THatch>(&entity.data)) DrawDxfHatch(r, *h);
}

}  // namespace kv
