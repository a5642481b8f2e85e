// The SXF writer's fill areas: every filled polygon of the collection pass
// becomes a composite-curve assembly per sub-polygon (its boundary traced
// through the device layer) and a fill-style feature of the sheet.
#include <algorithm>
#include <cmath>

#include "exporters/sxf/sxf_writer_parts.h"
#include "model/geometry.h"
#include "model/numeric.h"
#include "model/polygon_store.h"

namespace kv {

using namespace sxf;

namespace {

constexpr double kPi = 3.14159265358979323846;

// An angle brought into (-180, 180].
double Half180(double a) {
  while (a <= -180) a += 360;
  while (a > 180) a -= 360;
  return a;
}

}  // namespace

// Queues one fill in the collection pass, SxfPass 0; in a later pass the call does nothing. The
// records hold one-based table indices instead of library codes, because the codes exist only
// after WriteSxfTables. WriteSxfFillAreas later swaps them and traces the boundary from the
// polygon number kept in the queue entry.
void TSxfWriter::WriteSxfHatch(uint32_t polygon, const TPolygonHeader& header, const TPolygonStore& polygons,
                               double xScale, double yScale, int fillType, double hatchSpacing,
                               double hatchAngle, double anchorX, double anchorY, double viewScale,
                               double offsetX, double offsetY) {
  if (!table_ || Failed() || SxfPass != 0) return;
  RegisterSxfStyle(false);
  int colour = 0, width = 0, lineKind = 0;
  LookupSxfStyle(false, colour, width, lineKind);
  // The outer boundary is sub-polygon 0, so the number on the last vertex is the count of holes:
  // an outline with two holes ends on 2. The value is provisional, since holes outside the window
  // are dropped when the fill is traced.
  int holes = 0;
  if (TPolygonVertex last; header.LastVertex && polygons.GetVertex(header.LastVertex, last))
    holes = last.SubPolygon;
  SxfSession& s = *session_;
  auto* curve = new CompositeCurveRecord{colour, lineKind, width, 0};
  SxfAssemblyNode* tail = fills_.empty() ? nullptr : fills_.back().node;
  // tail goes in as the last queued fill's node, null for the first one, and comes back as the
  // node holding curve. area.node must therefore be read after this call.
  s.AddSxfAssembly(tail, 3, int32_t(fills_.size() + 1), curve);
  TFillArea area;
  area.node = tail;
  area.polygon = polygon;
  area.xScale = xScale;
  area.yScale = yScale;
  const int layer = CurrentLayer();
  // Types 3 and 4 become line hatches, with one line set or two crossed ones. The other types are
  // written as a plain colour fill.
  if (fillType == 3 || fillType == 4) {
    area.styleType = 18;
    s.FeaturNew(area.style, "FILL_AREA_STYLE_HATCHING");
    if (auto* h = static_cast<FillAreaStyleHatchingRecord*>(area.style)) {
      h->layer = layer;
      h->lineCount = fillType == 3 ? 1 : 2;
      double x = anchorX, y = anchorY;
      SxfDevicePointToMm(x, y, viewScale, offsetX, offsetY);
      double angle = hatchAngle;
      while (angle < 0) angle += 360;
      while (angle >= 360) angle -= 360;
      // A mirrored view turns the lines about the vertical: 45 becomes 135, and 200 becomes -20,
      // which is lifted to 340.
      if (env.ViewMirrored) {
        angle = 180 - angle;
        if (angle < 0) angle += 360;
      }
      for (int i = 0; i < h->lineCount; ++i) {
        h->colour[i] = colour;
        h->lineKind[i] = lineKind;
        h->lineWidth[i] = width;
        h->anchorX[i] = x;
        h->anchorY[i] = y;
        h->spacing[i] = std::fabs(hatchSpacing) * kMmPerPlotterUnit * env.RenderExportScale;
        // The second set stands at right angles to the first and is kept below 360: 300 gives 390,
        // hence 30.
        h->angle[i] = i == 0 ? angle : std::fmod(angle + 90, 360);
      }
      h->innerCount = holes;
    }
  } else {
    area.styleType = 20;
    s.FeaturNew(area.style, "FILL_AREA_STYLE_COLOUR");
    if (auto* c = static_cast<FillAreaStyleColourRecord*>(area.style)) {
      c->layer = layer;
      c->colour = colour;
      c->innerCount = holes;
    }
  }
  SxfFeatureNode* featureTail = nullptr;
  s.AddSxfFeature(tail, featureTail, 3, area.styleType, area.style);
  fills_.push_back(area);
}

// Traces the queued fills once WriteSxfTables has supplied the codes. The indices in the records
// are replaced by codes in place, so a second run over the same queue would map codes as if they
// were indices.
void TSxfWriter::WriteSxfFillAreas(const TPolygonStore& polygons, double viewScale, double offsetX,
                                   double offsetY) {
  if (!table_ || Failed()) return;
  FlushPendingSxfPolyline();
  if (fills_.empty()) return;
  const SXFDefTableTyp& t = *table_;
  auto colourCode = [&](int i) { return int(t.ColourCodes[size_t(std::clamp(i, 1, 256) - 1)]); };
  auto kindCode = [&](int i) { return int(t.LineKindCodes[size_t(std::clamp(i, 1, 16) - 1)]); };
  auto widthCode = [&](int i) { return int(t.WidthCodes[size_t(std::clamp(i, 1, 9) - 1)]); };
  // The line type stays suspended while boundaries are traced. A failure leaves the loop with
  // break, not return, so that the matching call at the end still restores it.
  if (Hooks) Hooks->SuspendLineType(true);
  // One boundary ring and its cut points, reused from fill to fill.
  std::vector<TBoundaryPiece> ring;
  std::vector<TFloatPoint> points, scratch;
  for (TFillArea& area : fills_) {
    if (Failed()) break;
    auto* curve = static_cast<CompositeCurveRecord*>(area.node->record);
    curve->colour = colourCode(curve->colour);
    curve->lineKind = kindCode(curve->lineKind);
    curve->lineWidth = widthCode(curve->lineWidth);
    int32_t* outer = nullptr;
    if (area.styleType == 18) {
      if (auto* h = static_cast<FillAreaStyleHatchingRecord*>(area.style)) {
        for (int i = 0; i < h->lineCount; ++i) {
          h->colour[i] = colourCode(h->colour[i]);
          h->lineKind[i] = kindCode(h->lineKind[i]);
          h->lineWidth[i] = widthCode(h->lineWidth[i]);
        }
        outer = &h->outerBoundary;
      }
    } else if (auto* c = static_cast<FillAreaStyleColourRecord*>(area.style)) {
      c->colour = colourCode(c->colour);
      outer = &c->outerBoundary;
    }
    if (!area.style) continue;
    // Factors within 0.001 of 1 count as no scaling, and fx and fy are then exactly 1.
    const bool scaled = !(std::fabs(area.xScale - 1) <= 0.001 && std::fabs(area.yScale - 1) <= 0.001);
    const double fx = scaled ? area.xScale : 1, fy = scaled ? area.yScale : 1;
    // An arc can stay an arc only when both factors agree, because otherwise it becomes part of an
    // ellipse. Factors 2 and 2 differ by 0 and pass; 2 and 3 give a ratio of 1.5 and are drawn as
    // chords.
    const bool arcsNative = !scaled || (area.xScale != 0 && std::fabs(area.yScale / area.xScale - 1) <= 1e-5);
    const char* styleName = area.styleType == 18 ? "FILL_AREA_STYLE_HATCHING" : "FILL_AREA_STYLE_COLOUR";
    int holes = 0;
    int sub = -1;
    // Closes the previous ring and opens a curve for sub-polygon number. The waiting points go out
    // first, or they would be written after the new curve's name. The negated count makes
    // FlushSxfPolyline write a POLYLINE even for two points.
    auto openCurve = [&](int number) {
      pending_ = -pending_;
      FlushSxfPolyline();
      const int code =
          Check(session_->SxfWriteAssemblyName(3, curve), "SXFwrite_assembly_name", "composite curve");
      // The code returned for ring 0 is the style's outer boundary; the code of a later ring is
      // appended to the style's list of inner ones and counted as a hole.
      if (number == 0) {
        if (outer) *outer = code;
      } else {
        session_->IArrayAdd(area.style, code, styleName);
        ++holes;
      }
      sub = number;
    };
    // One sub-polygon at a time: traced as it is when it lies in the
    // window; else flattened and cut to the window, so that the part
    // outside runs along the window's edge (the device layer would drop it
    // and leave the reader to close the curve straight across).
    ring.clear();
    bool outerGone = false;
    auto traceRing = [&] {
      if (ring.empty() || Failed() || !Hooks) return;
      const int number = ring.front().start.SubPolygon;
      double wx0 = 0, wy0 = 0, wx1 = 0, wy1 = 0;
      const bool clipped = Hooks->WindowInWorld(wx0, wy0, wx1, wy1);
      auto in = [&](double x, double y) { return x >= wx0 && x <= wx1 && y >= wy0 && y <= wy1; };
      // A straight vertex is tested itself, an arc by the box around its whole scaled circle. This
      // is cautious: with centre 10, radius 5 and a window starting at 8, the box begins at 5, so
      // the ring is clipped even if the arc only runs from 10 to 15.
      const bool inside = !clipped || std::all_of(ring.begin(), ring.end(), [&](const TBoundaryPiece& p) {
        if (!p.arc) return in(p.start.X, p.start.Y);
        const double rx = p.start.Parameter * std::fabs(fx), ry = p.start.Parameter * std::fabs(fy);
        return in(p.centre.X - rx, p.centre.Y - ry) && in(p.centre.X + rx, p.centre.Y + ry);
      });
      if (inside) {
        openCurve(number);
        // The pen's position after the last edge, kept so that an arc starting exactly there gets
        // no zero-length line before it.
        double curX = 0, curY = 0;
        // The boundary is every edge the fill takes, those drawn with the
        // pen up included (a solid is usually filled without an outline):
        // only the ring's first point is a move.
        for (const TBoundaryPiece& p : ring) {
          const TPolygonVertex& v = p.start;
          const bool first = &p == &ring.front();
          if (!p.arc) {
            if (first)
              Hooks->MoveToWorld(v.X, v.Y);
            else
              Hooks->LineToWorld(v.X, v.Y);
            curX = v.X, curY = v.Y;
            continue;
          }
          const TPolygonVertex &c = p.centre, &e = p.end;
          // The start scaled about the centre, as the fill is drawn.
          const double sx = c.X + (v.X - c.X) * fx, sy = c.Y + (v.Y - c.Y) * fy;
          if (first)
            Hooks->MoveToWorld(sx, sy);
          else if (sx != curX || sy != curY)
            Hooks->LineToWorld(sx, sy);
          // Native arcs go out as ARC features between the polylines of the curve, while chords
          // simply extend the polyline being gathered.
          const bool ccw = v.Direction == 1;
          if (arcsNative)
            TraceSxfBoundaryArc(area, c.X, c.Y, v.Parameter, v.X, v.Y, e.X, e.Y, ccw, viewScale, offsetX,
                                offsetY);
          else
            TraceSxfBoundaryArcChords(c.X, c.Y, v.Parameter, v.X, v.Y, e.X, e.Y, ccw, fx, fy, nullptr);
          curX = c.X + (e.X - c.X) * fx;
          curY = c.Y + (e.Y - c.Y) * fy;
        }
        ring.clear();
        return;
      }
      // The ring is flattened here, arcs included, because the clipping works on plain points. An
      // arc adds its scaled start first, as the chord routine supplies only the points after it.
      points.clear();
      for (const TBoundaryPiece& p : ring) {
        const TPolygonVertex& v = p.start;
        if (!p.arc) {
          points.push_back({v.X, v.Y});
          continue;
        }
        const TPolygonVertex &c = p.centre, &e = p.end;
        points.push_back({c.X + (v.X - c.X) * fx, c.Y + (v.Y - c.Y) * fy});
        TraceSxfBoundaryArcChords(c.X, c.Y, v.Parameter, v.X, v.Y, e.X, e.Y, v.Direction == 1, fx, fy,
                                  &points);
      }
      ring.clear();
      ClipRingToRect(points, scratch, wx0, wy0, wx1, wy1, [](double x, double y) {
        return TFloatPoint{x, y};
      });
      // Repeated points (a closing vertex, a corner met twice) go.
      scratch.clear();
      for (const TFloatPoint& p : points)
        if (scratch.empty() || p.x != scratch.back().x || p.y != scratch.back().y) scratch.push_back(p);
      // A ring given as A, B, C, A is reduced to A, B, C, so the size test below counts real
      // corners. The closing line is drawn explicitly at the end.
      while (scratch.size() > 1 && scratch.front().x == scratch.back().x &&
             scratch.front().y == scratch.back().y)
        scratch.pop_back();
      points.swap(scratch);
      if (points.size() < 3) {
        // Nothing of it is in the window: a hole is left out, and with its
        // outer boundary the whole fill.
        outerGone = outerGone || number == 0;
        return;
      }
      openCurve(number);
      Hooks->MoveToWorld(points.front().x, points.front().y);
      for (size_t i = 1; i < points.size(); ++i) Hooks->LineToWorld(points[i].x, points[i].y);
      Hooks->LineToWorld(points.front().x, points.front().y);
    };
    WalkPolygon(
        polygons, area.polygon,
        [&](const TPolygonVertex& v) {
          // A new sub-polygon number is the sign that the gathered ring is complete, so it is
          // traced before the vertex is stored. The arc callback does the same.
          if (!ring.empty() && v.SubPolygon != ring.front().start.SubPolygon) traceRing();
          ring.push_back({false, v, {}, {}});
        },
        [&](const TPolygonVertex& s, const TPolygonVertex& c, const TPolygonVertex& e) {
          if (!ring.empty() && s.SubPolygon != ring.front().start.SubPolygon) traceRing();
          ring.push_back({true, s, c, e});
        });
    // No further vertex follows the last ring to trigger its tracing, so it is done here.
    traceRing();
    // Marks the fill for WriteSxfFillStyles, which then writes no style for it.
    area.outside = outerGone;
    pending_ = -pending_;
    FlushSxfPolyline();
    // The count from collection is replaced by the holes really written: three holes with one
    // outside the window leave 2.
    if (area.styleType == 18) {
      if (auto* h = static_cast<FillAreaStyleHatchingRecord*>(area.style)) h->innerCount = holes;
    } else if (auto* c = static_cast<FillAreaStyleColourRecord*>(area.style)) {
      c->innerCount = holes;
    }
  }
  if (Hooks) Hooks->SuspendLineType(false);
}

// Writes a boundary arc as an ARC feature, with angles in degrees taken from the start and end
// points. The waiting edges are written before it and the pen is left at its end, so the curve's
// edges keep their order.
void TSxfWriter::TraceSxfBoundaryArc(const TFillArea& area, double cx, double cy, double r, double sx,
                                     double sy, double ex, double ey, bool ccw, double viewScale,
                                     double offsetX, double offsetY) {
  double a0 = AngleOfVector(sy - cy, sx - cx);
  double a1 = AngleOfVector(ey - cy, ex - cx);
  // Equal start and end mean a full circle, which would otherwise have no sweep. The end is moved
  // 0.1 degree against the direction: counter-clockwise from 90 it becomes 89.9, then 449.9 below,
  // a sweep of 359.9.
  if (std::fabs(a1 - a0) < std::max(env.MinimumArcAngle, 1e-9)) a1 = ccw ? a0 - 0.1 : a0 + 0.1;
  const bool scaled = !(std::fabs(area.xScale - 1) <= 0.001 && std::fabs(area.yScale - 1) <= 0.001);
  if (scaled && area.xScale != 0 && area.yScale / area.xScale < 0) {
    if (env.QuarterTurnMode == 2 || env.QuarterTurnMode == 4) {
      a0 += 180;
      a1 += 180;
    }
    a0 = -a0;
    a1 = -a1;
    ccw = !ccw;
  }
  a0 = Half180(a0);
  a1 = Half180(a1);
  // WriteSxfArc reads the direction from the order of the angles, so the end must lie above the
  // start for counter-clockwise and below it for clockwise. From 170 to -170 counter-clockwise,
  // the end becomes 190.
  if (ccw)
    while (a1 <= a0) a1 += 360;
  else
    while (a1 >= a0) a1 -= 360;
  const double radius = scaled ? r * std::fabs(area.xScale) : r;
  // WriteSxfArc flushes as well, but would turn two waiting points into a LINE. Flushing here with
  // a negated count keeps them a POLYLINE.
  pending_ = -pending_;
  FlushSxfPolyline();
  // The mirrored view is WriteSxfArc's to apply.
  WriteSxfArc(false, float(area.xScale), float(area.yScale), cx, cy, radius, a0, a1, viewScale, offsetX,
              offsetY);
  // The boundary goes on from the arc's end.
  if (Hooks) {
    const double fx = scaled ? area.xScale : 1, fy = scaled ? area.yScale : 1;
    Hooks->MoveToWorld(cx + (ex - cx) * fx, cy + (ey - cy) * fy);
  }
}

// Replaces an arc by chords, appended to points or, when that is null, drawn through Hooks, which
// must then be set. The start point is left to the caller.
void TSxfWriter::TraceSxfBoundaryArcChords(double cx, double cy, double r, double sx, double sy, double ex,
                                           double ey, bool ccw, double fx, double fy,
                                           std::vector<TFloatPoint>* points) {
  const double a0 = AngleOfVector(sy - cy, sx - cx);
  double a1 = AngleOfVector(ey - cy, ex - cx);
  if (a1 == a0) a1 += ccw ? -0.02 : 0.02;
  if (ccw)
    while (a1 <= a0) a1 += 360;
  else
    while (a1 >= a0) a1 -= 360;
  // About one chord for 5 degrees and at least three: a sweep of 90 gives 18, a sweep of 10 gives
  // 3.
  const int n = std::max(3, int(std::lround(std::fabs(a1 - a0) / 5)));
  for (int i = 1; i <= n; ++i) {
    const double a = (a0 + (a1 - a0) * i / n) * kPi / 180;
    const double x = cx + fx * r * std::cos(a), y = cy + fy * r * std::sin(a);
    if (points)
      points->push_back({x, y});
    else
      Hooks->LineToWorld(x, y);
  }
}

// Must follow WriteSxfFillAreas, which puts the codes, the boundary curves and the hole count into
// the style records. Fills whose outer boundary lay outside the window are passed over.
void TSxfWriter::WriteSxfFillStyles() {
  if (!table_ || Failed()) return;
  for (TFillArea& area : fills_) {
    if (Failed()) break;
    if (!area.style || area.outside) continue;
    const char* name = area.styleType == 18 ? "FILL_AREA_STYLE_HATCHING" : "FILL_AREA_STYLE_COLOUR";
    Check(session_->SxfWriteNextFeature(name, area.style), "SXFwrite_next_feature", name);
  }
}

}  // namespace kv
