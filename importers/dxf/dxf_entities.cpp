// The graphical entities of the DXF reader: their collectors (run when the
// item ends), pair readers and drawers.
#include "importers/dxf/dxf_entities.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "hpgl/rtl/rtl_writer.h"
#include "importers/dxf/dxf_blocks.h"
#include "importers/dxf/dxf_handlers.h"
#include "importers/dxf/dxf_reader.h"
#include "importers/dxf/dxf_tables.h"
#include "model/numeric.h"
#include "model/plotter_units.h"
#include "platform/image_files.h"
#include "program/number_text.h"
#include "program/settings.h"

namespace kv {

namespace {

constexpr double kPi = std::numbers::pi;

// Direction of a vector in degrees, 0..360.
double Direction(double dx, double dy) {
  // Atan2 order, y first. Negative angles are lifted by one turn, so a vector pointing straight
  // down, -90, comes out as 270.
  const double a = AngleOfVector(dy, dx);
  return a < 0 ? a + 360.0 : a;
}

// The transformed point plus the copy's offset, in plotter units.
struct TPlotPoint {
  // Holds x and y only: the z of a placed point is dropped once the transform has used it.
  double x = 0, y = 0;
};

// The coordinates come in by value because TransformPoint changes them in place, so the caller's
// record stays as it was for the next copy. The offset of the copy is added after the transform
// and before the scaling, which means dx and dy are in millimetres of the finished drawing, not in
// the entity's own axes.
TPlotPoint Place(const TDxfReader& r, double x, double y, double z, double dx, double dy) {
  TransformPoint(r, x, y, z);
  return {(x + dx) * kPlotterUnitsPerMm, (y + dy) * kPlotterUnitsPerMm};
}

void Move(TDxfReader& r, const TPlotPoint& p) { r.out.MoveAbs(p.x, p.y); }

// Whether the entity is stored in the open block definition instead.
template <class T>
bool StoredInBlock(TDxfReader& r, int32_t kind, T&& record) {
  // True tells the drawer to return at once. The drawers ask this before they touch the pen, the
  // attributes or EntityOcs, so an entity inside a block definition writes nothing until the block
  // is replayed through DrawStoredDxfEntity.
  if (!r.Blocks.inBlockDefinition) return false;
  StoreBlockEntity(r, kind, std::forward<T>(record));
  return true;
}

}  // namespace

// ---- shared geometry -----------------------------------------------------------------------

bool BulgeIsStraight(double bulge) { return !(std::fabs(4 * std::atan(bulge)) >= 1e-4); }

// Finds the centre of the arc from point 1 to point 2. A bulge is the tangent of a quarter of the
// included angle, positive for counter-clockwise. From (0,0) to (2,0) with bulge 0.4142 the angle
// is 90 degrees, g is 45, the radius 1 / sin 45 = 1.414, and the centre lies that far from point 1
// at 45 degrees: (1,1).
void BulgeCentre(double& cx, double& cy, double x1, double y1, double x2, double y2, double bulge) {
  const double included = std::fabs(4 * std::atan(bulge));
  const double chord = std::hypot(x2 - x1, y2 - y1);
  // The start point is the answer when there is no arc to find: a straight bulge, which includes
  // NaN because of the negated test, or two equal points. A radius measured from this centre to
  // the start is then 0.
  cx = x1;
  cy = y1;
  if (BulgeIsStraight(bulge) || chord == 0) return;
  double g = included / 2;
  // More than half a turn puts the centre on the other side of the chord. The supplement of the
  // half angle gives the same radius, and the flipped sign picks that side: for (0,0) to (2,0)
  // with bulge 2.4142, g goes from 135 to 45 degrees and the centre is (1,-1).
  if (g > kPi / 2) {
    g = kPi - g;
    bulge = -bulge;
  }
  // A half circle has its centre in the middle of the chord; here turn would be about 0.
  if (std::fabs(g - kPi / 2) < 1e-4) {
    cx = (x1 + x2) / 2;
    cy = (y1 + y2) / 2;
    return;
  }
  const double radius = (chord / 2) / std::sin(g);
  const double turn = kPi / 2 - g;
  const double a = std::atan2(y2 - y1, x2 - x1) + (bulge < 0 ? -turn : turn);
  cx = x1 + radius * std::cos(a);
  cy = y1 + radius * std::sin(a);
}

// Draws an arc given in degrees in the entity's own coordinates. The angles are first turned into
// a signed sweep, then the transform is tested on the circle's bounding square: if the square
// stays a square, one native arc is written, otherwise a chain of chords. endX and endY receive
// the placed end in plotter units before the first return, so they are set even when nothing is
// drawn.
void DrawDxfArcPath(TDxfReader& r, bool ccw, std::string_view prefix, double cx, double cy, double cz,
                    double radius, double start, double end, double dx, double dy, double& endX,
                    double& endY) {
  // Equal angles mean a whole turn, not an empty arc, in the direction asked for.
  if (start == end) {
    if (ccw)
      end += 360;
    else
      start += 360;
  }
  // Brings the end past the start in the drawing direction. Counter-clockwise from 350 to 10 makes
  // the end 370 and the sweep 20; clockwise from 10 to 350 makes the start 370 and the sweep -20.
  if (ccw) {
    if (end < start) end += 360;
  } else if (end > start) {
    start += 360;
  }
  double sweep = end - start;
  // Angles many turns apart draw no more than one turn and the rest of the
  // last: the chords below are counted on that, not on every degree.
  if (std::fabs(sweep) > 720) sweep = std::copysign(360.0 + std::fmod(std::fabs(sweep), 360.0), sweep);
  auto on = [&](double angle) {
    double x = cx + radius * CosDeg(angle), y = cy + radius * SinDeg(angle), z = cz;
    TransformPoint(r, x, y, z);
    return TPoint3{x, y, z};
  };
  auto corner = [&](double x, double y) {
    double z = cz;
    TransformPoint(r, x, y, z);
    return TPoint3{x, y, z};
  };
  const TPoint3 ps = on(start), pm = on(start + sweep / 2), pe = on(end);
  const TPoint3 c0 = corner(cx - radius, cy - radius), c1 = corner(cx + radius, cy - radius),
                c3 = corner(cx - radius, cy + radius);
  endX = (pe.x + dx) * kPlotterUnitsPerMm;
  endY = (pe.y + dy) * kPlotterUnitsPerMm;
  // Brings the pen to the first point. "0" just lifts the pen and moves, and is not itself
  // written; "PM0" is written after the move, so that the polygon starts at that point; other text
  // is written before the move. An empty prefix moves with the pen as it is, so a lowered pen
  // draws on from where it stood.
  auto reach = [&](const TPlotPoint& p) {
    if (prefix == "PM0" || prefix == "0") {
      r.out.PenUp();
      Move(r, p);
      if (prefix == "PM0") r.out.Write("PM0");
    } else if (!prefix.empty()) {
      r.out.Write(prefix);
      r.out.PenUp();
      Move(r, p);
    } else {
      Move(r, p);
    }
  };
  // The two sides of the placed square and their dot product. Equal lengths and a dot product near
  // 0 mean that a circle is still a circle; unequal scales or a shear fail one of the tests. The
  // skew limit is relative to the side lengths, so it works alike for small and large arcs.
  const double bottom = std::hypot(c1.x - c0.x, c1.y - c0.y), left = std::hypot(c3.x - c0.x, c3.y - c0.y);
  const double skew = (c1.x - c0.x) * (c3.x - c0.x) + (c1.y - c0.y) * (c3.y - c0.y);
  if (std::fabs(bottom - left) >= 1e-6 || std::fabs(skew) > 1e-6 * bottom * left) {
    // Not circular any more: chords of 5 degrees of the arc's own angle,
    // and more where a chord would leave the drawn ellipse by more than a
    // plotter unit (its semi-axes are at most half the placed square's
    // diagonal), each point put through the transform, so that the chain
    // starts and ends at the arc's transformed ends whatever the transform.
    if (!std::isfinite(sweep)) return;
    // Asks for at least one chord per 5 degrees and never fewer than 3: a sweep of 90 gives a
    // minimum of 18.
    const double n = r.Chords.Chords(std::hypot(bottom, left) / 2, sweep * kPi / 180.0, kChordToleranceMm,
                                     int(std::max(3.0, std::round(std::fabs(sweep) / 5.0))));
    for (double i = 0; i <= n; ++i) {
      // The last point is taken from pe instead of being computed again, so rounding in the
      // division cannot move it off the arc's end.
      const TPoint3 p = i == n ? pe : on(start + sweep * i / n);
      const TPlotPoint q{(p.x + dx) * kPlotterUnitsPerMm, (p.y + dy) * kPlotterUnitsPerMm};
      if (i == 0) {
        reach(q);
        r.out.PenDown();
      } else {
        Move(r, q);
      }
    }
    return;
  }
  // Too little of a turn to draw as an arc: its chord, which is what the
  // arc looks like at any scale the drawing is seen at.
  const auto chord = [&] {
    const TPlotPoint a{(ps.x + dx) * kPlotterUnitsPerMm, (ps.y + dy) * kPlotterUnitsPerMm};
    const TPlotPoint b{(pe.x + dx) * kPlotterUnitsPerMm, (pe.y + dy) * kPlotterUnitsPerMm};
    // Ends that fall on one point leave no mark, and the pen is not moved at all.
    if (a.x == b.x && a.y == b.y) return;
    reach(a);
    r.out.PenDown();
    Move(r, b);
  };
  if (!std::isfinite(sweep)) return;
  if (std::fabs(sweep) < kLeastArcSweep) {
    chord();
    return;
  }
  // A native arc writes its start and centre only: the points it reaches
  // are checked against the plotter's range as written points are, so that
  // an arc of a huge radius (a bulge near a full turn) is dropped with its
  // entity instead of setting the drawing's extents.
  const auto beyond = [&](const TPoint3& p) {
    return r.out.Beyond((p.x + dx) * kPlotterUnitsPerMm, (p.y + dy) * kPlotterUnitsPerMm);
  };
  // The fourth corner follows from the other three, because the transform keeps parallel sides
  // parallel.
  const TPoint3 c2{c1.x + c3.x - c0.x, c1.y + c3.y - c0.y, cz};
  if (beyond(c0) || beyond(c1) || beyond(c2) || beyond(c3)) {
    // The circle passes the range; the arc may not: its points every 5
    // degrees and its end.
    const double n = std::ceil(std::fabs(sweep) / 5.0);
    for (double i = 0; i <= n; ++i)
      if (beyond(i == n ? pe : on(start + sweep * i / n))) r.out.MarkBeyond();
  }
  // The transform keeps circles circles: the arc turns about its own
  // centre, transformed, by its own sweep, the other way where the
  // transform mirrors the plane (its square's corners run clockwise).
  // Nothing is found again from the ends: those of a nearly whole turn are
  // nearly one point, and three points that close say nothing of the
  // circle through them.
  if (ps.x == pm.x && ps.y == pm.y && pm.x == pe.x && pm.y == pe.y) return;
  double z = cz, acx = cx, acy = cy;
  TransformPoint(r, acx, acy, z);
  // The cross product of the square's bottom and left sides. Unmirrored they are (w,0) and (0,h)
  // and give w * h; with x mirrored the bottom becomes (-w,0) and the result is negative.
  const bool mirrored = (c1.x - c0.x) * (c3.y - c0.y) - (c1.y - c0.y) * (c3.x - c0.x) < 0;
  const double arcSweep = mirrored ? -sweep : sweep;
  // The order matters: the arc instruction starts from the current pen position, so the pen has to
  // stand at the transformed start and be down before ArcAbs is called.
  reach({(ps.x + dx) * kPlotterUnitsPerMm, (ps.y + dy) * kPlotterUnitsPerMm});
  r.out.PenDown();
  r.out.ArcAbs((acx + dx) * kPlotterUnitsPerMm, (acy + dy) * kPlotterUnitsPerMm, arcSweep);
}

// ---- POINT -------------------------------------------------------------------------------------

void DrawDxfPoint(TDxfReader& r, const DL_PointData& d) {
  if (StoredInBlock(r, dsPoint, d)) return;
  // Points are given in world coordinates, so a coordinate system left in the reader by the entity
  // before must be cleared before TransformPoint is called.
  r.EntityOcs = TDxfOcs();
  if (r.PointMode == 1) return;
  const bool anonymous = InInsert(r) && r.Blocks.anonymousBlock;
  if (anonymous) {
    // The definition points of dimensions show on DEFPOINTS only.
    if (LayerState(r, "DEFPOINTS") != 2) return;
    const TLayers* l = FindLayer(r, "DEFPOINTS");
    if (!l) return;
    // Pen, width and line type come from the DEFPOINTS layer here; ApplyAttributes is not called
    // on this path, so the point's own layer and colour play no part.
    r.out.SelectPen(l->colour);
    r.out.SetPenWidth(l->lineWeight);
    SetLineType(r, l->lineType, d.attributes.lineTypeScale);
  } else if (!ApplyAttributes(r, d.attributes)) {
    return;
  }
  // The low part of the mode selects the figure and the bits 32 and 64 add a circle and a box
  // around it. Mode 98 is 2 + 32 + 64: 98 % 16 = 2 draws the plus, and both bits are set.
  // Definition points are drawn as a dot, though the two bits still apply to them.
  const int32_t figure = anonymous ? 0 : r.PointMode % 16;
  double x = d.x, y = d.y, z = d.z;
  TransformPoint(r, x, y, z);
  TDxfOutput& o = r.out;
  ForEachInsertCopy(r.Blocks, [&](double dx, double dy) {
    const double px = x + dx, py = y + dy;
    double s = r.PointSize != 0 ? r.PointSize / 2 : d.attributes.lineTypeScale;
    // Leaves the pen down at the second point, which the box below relies on to continue from its
    // first edge.
    auto stroke = [&](double x1, double y1, double x2, double y2) {
      o.PenUp();
      o.MoveAbs(x1 * kPlotterUnitsPerMm, y1 * kPlotterUnitsPerMm);
      o.PenDown();
      o.MoveAbs(x2 * kPlotterUnitsPerMm, y2 * kPlotterUnitsPerMm);
    };
    o.PenUp();
    switch (figure) {
      case 0:
        o.MoveAbs(px * kPlotterUnitsPerMm - 0.1, py * kPlotterUnitsPerMm);
        o.PenDown();
        o.MoveAbs(px * kPlotterUnitsPerMm + 0.1, py * kPlotterUnitsPerMm);
        break;
      case 2:
        stroke(px - s, py, px + s, py);
        stroke(px, py - s, px, py + s);
        break;
      case 3:
        stroke(px - s, py - s, px + s, py + s);
        stroke(px + s, py - s, px - s, py + s);
        break;
      case 4: stroke(px, py, px, py + s); break;
      default: break;
    }
    o.PenUp();
    // Circle and box are smaller than the strokes of the figure, which stick out of them: with a
    // point size of 4 the strokes reach 2 from the centre and the circle has radius 1.5.
    s *= 0.75;
    if (r.PointMode & 32) {
      o.MoveAbs(px * kPlotterUnitsPerMm, py * kPlotterUnitsPerMm);
      // The instruction is put together as text, so the output scale is applied to the radius here
      // by hand. A radius that is not finite is written as 0 to keep the instruction readable for
      // the plotter.
      const double radius = std::round(o.OutputScale() * s * kPlotterUnitsPerMm);
      o.Write("CI" + o.FormatCoord(std::isfinite(radius) ? radius : 0) + ",30;");
    }
    if (r.PointMode & 64) {
      // The stroke draws the bottom edge and stops at the lower right corner with the pen down;
      // the three moves then draw the right, top and left edges.
      stroke(px - s, py - s, px + s, py - s);
      o.MoveAbs((px + s) * kPlotterUnitsPerMm, (py + s) * kPlotterUnitsPerMm);
      o.MoveAbs((px - s) * kPlotterUnitsPerMm, (py + s) * kPlotterUnitsPerMm);
      o.MoveAbs((px - s) * kPlotterUnitsPerMm, (py - s) * kPlotterUnitsPerMm);
      o.PenUp();
    }
  });
}

void CollectDxfPoint(TDxfReader& r) {
  DL_PointData d;
  d.x = r.Float(10, 0);
  d.y = r.Float(20, 0);
  d.z = r.Float(30, 0);
  d.attributes = CollectAttributes(r);
  DrawDxfPoint(r, d);
}

// ---- LINE --------------------------------------------------------------------------------------

void DrawDxfLine(TDxfReader& r, const DL_LineData& d) {
  if (StoredInBlock(r, dsLine, d)) return;
  // As with points, both ends are world coordinates; the reader's entity system is cleared before
  // they are placed.
  r.EntityOcs = TDxfOcs();
  if (!ApplyAttributes(r, d.attributes)) return;
  ForEachInsertCopy(r.Blocks, [&](double dx, double dy) {
    r.out.PenUp();
    Move(r, Place(r, d.x1, d.y1, d.z1, dx, dy));
    r.out.PenDown();
    Move(r, Place(r, d.x2, d.y2, d.z2, dx, dy));
  });
}

void CollectDxfLine(TDxfReader& r) {
  DL_LineData d;
  d.x1 = r.Float(10, 0);
  d.y1 = r.Float(20, 0);
  d.z1 = r.Float(30, 0);
  d.x2 = r.Float(11, 0);
  d.y2 = r.Float(21, 0);
  d.z2 = r.Float(31, 0);
  d.attributes = CollectAttributes(r);
  DrawDxfLine(r, d);
}

// ---- ARC and CIRCLE ------------------------------------------------------------------------

void DrawDxfArc(TDxfReader& r, const DL_ArcData& d) {
  if (StoredInBlock(r, dsArc, d)) return;
  r.EntityOcs = d.ocs;
  if (!ApplyAttributes(r, d.attributes)) return;
  ForEachInsertCopy(r.Blocks, [&](double dx, double dy) {
    double ex = 0, ey = 0;
    // The angles are degrees and run counter-clockwise in the entity's own plane; a mirroring
    // transform is dealt with inside DrawDxfArcPath. The returned end point is not needed.
    DrawDxfArcPath(r, true, "0", d.cx, d.cy, d.cz, d.radius, d.angle1, d.angle2, dx, dy, ex, ey);
  });
}

void DrawDxfCircle(TDxfReader& r, const DL_CircleData& d) {
  if (StoredInBlock(r, dsCircle, d)) return;
  r.EntityOcs = d.ocs;
  if (!ApplyAttributes(r, d.attributes)) return;
  ForEachInsertCopy(r.Blocks, [&](double dx, double dy) {
    double ex = 0, ey = 0;
    // A whole turn of the same arc path, so circles under an uneven scale also come out as
    // ellipses made of chords.
    DrawDxfArcPath(r, true, "0", d.cx, d.cy, d.cz, d.radius, 0, 360, dx, dy, ex, ey);
  });
}

void CollectDxfArc(TDxfReader& r) {
  DL_ArcData d;
  d.cx = r.Float(10, 0);
  d.cy = r.Float(20, 0);
  d.cz = r.Float(30, 0);
  d.radius = r.Float(40, 0);
  d.angle1 = r.Float(50, 0);
  d.angle2 = r.Float(51, 0);
  d.attributes = CollectAttributes(r);
  // The matrix is kept in the record as well as in the reader: an arc stored in a block is drawn
  // later, when the reader's value belongs to some other entity, and the drawer then sets it again
  // from the record.
  d.ocs = ExtrusionMatrix(r);
  r.EntityOcs = d.ocs;
  DrawDxfArc(r, d);
}

void CollectDxfCircle(TDxfReader& r) {
  DL_CircleData d;
  d.cx = r.Float(10, 0);
  d.cy = r.Float(20, 0);
  d.cz = r.Float(30, 0);
  d.radius = r.Float(40, 0);
  d.attributes = CollectAttributes(r);
  d.ocs = ExtrusionMatrix(r);
  r.EntityOcs = d.ocs;
  DrawDxfCircle(r, d);
}

// ---- ELLIPSE -----------------------------------------------------------------------------------

void DrawDxfEllipse(TDxfReader& r, const DL_EllipseData& d) {
  if (StoredInBlock(r, dsEllipse, d)) return;
  r.EntityOcs = d.ocs;
  if (!ApplyAttributes(r, d.attributes)) return;
  // The major axis is a vector from the centre: its length is the long semi-axis, the ratio gives
  // the short one, and its direction in the plane turns the ellipse. An axis of (3,4,0) with ratio
  // 0.5 gives a = 5 and b = 2.5.
  const double a = std::hypot(d.mx, d.my, d.mz), b = a * d.ratio, theta = std::atan2(d.my, d.mx);
  const double start = d.angle1;
  double sweep = d.angle2 - d.angle1;
  if (!std::isfinite(sweep)) return;
  // The parameter runs counter-clockwise from start to end; beyond a full
  // turn the picture is the same.
  if (sweep < 0) sweep += 2 * kPi;
  sweep = std::min(sweep, 2 * kPi);
  const double ct = std::cos(theta), st = std::sin(theta);
  const bool inInsert = InInsert(r);
  // The point of the ellipse's own plane (u along its major axis, v along
  // its minor), placed.
  auto placed = [&](double u, double v) {
    double x = u * ct - v * st, y = u * st + v * ct, z = d.cz;
    if (inInsert) {
      x += d.cx;
      y += d.cy;
      TransformPoint(r, x, y, z);
    } else {
      z = 0;
      TransformPoint(r, x, y, z);
      x += d.cx;
      y += d.cy;
    }
    return TPlotPoint{x, y};
  };
  // One chord per 5 degrees of the parameter, and more where a chord would
  // leave the drawn ellipse by more than a plotter unit (its semi-axes are
  // at most the diagonal of its placed axes).
  const TPlotPoint o = placed(0, 0), pa = placed(a, 0), pb = placed(0, b);
  const double drawn = std::hypot(pa.x - o.x, pa.y - o.y, std::hypot(pb.x - o.x, pb.y - o.y));
  // A full turn asks for at least 72 chords and a quarter for 18. The minimum of 1 covers a sweep
  // of 0, for which the rounding would give none and leave a division by zero below.
  const double n = r.Chords.Chords(drawn, sweep, kChordToleranceMm,
                                   std::max(1, int(std::round(sweep * 180.0 / kPi / 5.0))));
  const double step = sweep / n;
  ForEachInsertCopy(r.Blocks, [&](double dx, double dy) {
    r.out.PenUp();
    for (double i = 0; i <= n; ++i) {
      const double t = start + step * i;
      const TPlotPoint p = placed(a * std::cos(t), b * std::sin(t));
      // The first move is made with the pen up; PenDown after it makes the later moves draw.
      r.out.MoveAbs((p.x + dx) * kPlotterUnitsPerMm, (p.y + dy) * kPlotterUnitsPerMm);
      r.out.PenDown();
    }
  });
}

void CollectDxfEllipse(TDxfReader& r) {
  DL_EllipseData d;
  d.cx = r.Float(10, 0);
  d.cy = r.Float(20, 0);
  d.cz = r.Float(30, 0);
  d.mx = r.Float(11, 0);
  d.my = r.Float(21, 0);
  d.mz = r.Float(31, 0);
  // Without a ratio and parameters the result is a full circle whose radius is the length of the
  // major axis.
  d.ratio = r.Float(40, 1);
  d.angle1 = r.Float(41, 0);
  d.angle2 = r.Float(42, 2 * kPi);
  d.attributes = CollectAttributes(r);
  d.ocs = ExtrusionMatrix(r);
  r.EntityOcs = d.ocs;
  DrawDxfEllipse(r, d);
}

// ---- POLYLINE, LWPOLYLINE, VERTEX, SEQEND ----------------------------------------------------

namespace {

// The polyline width as "PW", when the pen's width differs.
void SetPolylineWidth(TDxfReader& r, double width) {
  TDxfOutput& o = r.out;
  const double rounded = std::round(width * 100.0);
  // The limits keep the conversion to an integer defined for absurd widths; NaN and infinity count
  // as 0.
  const int32_t w = std::isfinite(rounded) ? int32_t(std::clamp(rounded, -1e6, 1e6)) : 0;
  // Without a selected pen there is no table entry to compare with, so this test has to come
  // before the index is used.
  if (o.CurrentPen < 0 || o.PenWidthTable[std::size_t(o.CurrentPen)] == w) return;
  double mm = w < 0 ? 0.0 : w * 0.01;
  const double s = o.OutputScale();
  if (s != 1) mm *= s;
  o.Write("PW" + FloatToHpglStr(4, 2, mm) + "," + std::to_string(o.CurrentPen) + ";");
  // The table keeps the unscaled value, the same one the comparison above uses. Storing the scaled
  // width would make equal widths look different.
  o.PenWidthTable[std::size_t(o.CurrentPen)] = w;
}

void DrawMesh(TDxfReader& r, const DL_PolylineData& d, std::span<const DL_VertexData> v) {
  // Flag 2 or 8 means the vertices form the smoothed grid, whose size is given by the densities
  // instead of m and n.
  const bool densities = (d.flags & 2) || (d.flags & 8);
  const int64_t rows = densities ? d.mDensity : d.m, columns = densities ? d.nDensity : d.n;
  // The vertex count must match the grid exactly, or nothing is drawn; this is what keeps the
  // index in at() inside the list. The product is taken in 64 bits, where two 32-bit counts cannot
  // overflow.
  if (rows <= 0 || columns <= 0 || rows * columns != int64_t(v.size())) return;
  ForEachInsertCopy(r.Blocks, [&](double dx, double dy) {
    auto at = [&](int64_t i, int64_t j) {
      // Vertices are stored row by row: in a grid of 3 rows and 4 columns, (2,1) is vertex 9.
      const DL_VertexData& p = v[std::size_t(i * columns + j)];
      return Place(r, p.x, p.y, p.z, dx, dy);
    };
    for (int64_t i = 0; i < rows; ++i) {
      r.out.PenUp();
      for (int64_t j = 0; j < columns; ++j) {
        Move(r, at(i, j));
        r.out.PenDown();
      }
      // Flag 32 joins the end of a row to its start; flag 1 does the same for the columns below.
      if (d.flags & 32) Move(r, at(i, 0));
    }
    for (int64_t j = 0; j < columns; ++j) {
      r.out.PenUp();
      for (int64_t i = 0; i < rows; ++i) {
        Move(r, at(i, j));
        r.out.PenDown();
      }
      if (d.flags & 1) Move(r, at(0, j));
    }
  });
}

// A quadratic curve with the first three vertices as control points.
void DrawQuadraticFit(TDxfReader& r, std::span<const DL_VertexData> v) {
  if (v.size() < 3) return;
  ForEachInsertCopy(r.Blocks, [&](double dx, double dy) {
    r.out.PenUp();
    Move(r, Place(r, v[0].x, v[0].y, v[0].z, dx, dy));
    r.out.PenDown();
    for (int k = 1; k <= 20; ++k) {
      // The three weights add up to 1. Halfway, at t = 0.5, they are 0.25, 0.5 and 0.25, so the
      // curve starts at the first vertex, ends at the third and is pulled towards the second
      // without touching it.
      const double t = k * 0.05, a = (1 - t) * (1 - t), b = 2 * t * (1 - t), c = t * t;
      Move(r, Place(r, a * v[0].x + b * v[1].x + c * v[2].x, a * v[0].y + b * v[1].y + c * v[2].y,
                    a * v[0].z + b * v[1].z + c * v[2].z, dx, dy));
    }
  });
}

// The weight of a vertex at distance u along the curve: 2/3 at 0, 1/6 at 1 and 0 from 2 on. The
// weights around any position add up to 1 (on a vertex 1/6 + 2/3 + 1/6), which is why the sums in
// DrawCubicFit need no division.
double CubicKernel(double u) {
  u = std::fabs(u);
  if (u < 1) return (3 * u * u * u - 6 * u * u + 4) / 6;
  if (u < 2) return (2 - u) * (2 - u) * (2 - u) / 6;
  return 0;
}

// A uniform cubic B-spline over all vertices (closed: wrapped around).
void DrawCubicFit(TDxfReader& r, std::span<const DL_VertexData> v, bool closed) {
  // Two vertices at least make n 1 or more, and the step below divides by n.
  if (v.size() < 2) return;
  const int64_t n = int64_t(v.size()) - 1;
  // (n + 1) / (5 n^2) makes about 5 n^2 points: past 200 vertices the
  // step stays at 0.001 (1000 points per vertex), so that the points grow
  // with the vertices and not with their square.
  const double step = std::max(double(n + 1) / (5.0 * double(n) * double(n)), 0.001);
  // The parameter runs from -1 to n + 1, a length of n + 2. Four vertices give n = 3, a step of 4
  // / 45 = 0.0889 and 56 steps. The small addend keeps a quotient that should be whole from being
  // rounded down to one less.
  const int64_t steps = int64_t(std::floor(double(n + 2) / step + 1e-9));
  auto vertex = [&](int64_t i) -> const DL_VertexData& {
    if (closed) {
      if (i > n) i -= n + 1;
      if (i < 0) i += n + 1;
    }
    // On an open curve, indices outside the list repeat the end vertex. At parameter -1 the terms
    // -2, -1 and 0 all read vertex 0, so the curve starts exactly on it. A closed curve has
    // wrapped the index already.
    return v[std::size_t(std::clamp<int64_t>(i, 0, n))];
  };
  ForEachInsertCopy(r.Blocks, [&](double dx, double dy) {
    for (int64_t k = 0; k <= steps; ++k) {
      const double d = -1.0 + double(k) * step;
      double x = 0, y = 0, z = 0;
      // Only four terms of the kernel are not 0.
      const int64_t first = int64_t(std::floor(d)) - 1;
      for (int64_t i = std::max<int64_t>(first, -2); i <= std::min(first + 3, n + 2); ++i) {
        const double w = CubicKernel(d - double(i));
        if (w == 0) continue;
        const DL_VertexData& p = vertex(i);
        x += w * p.x;
        y += w * p.y;
        z += w * p.z;
      }
      const TPlotPoint q = Place(r, x, y, z, dx, dy);
      if (k == 0) {
        r.out.PenUp();
        Move(r, q);
        r.out.PenDown();
      } else {
        Move(r, q);
      }
    }
  });
}

// The vertices as a polyline; each segment is drawn with the start width
// of the vertex it leaves when that vertex gives one, else with the
// polyline's own width.
void DrawVertexPolyline(TDxfReader& r, const DL_PolylineData& d, std::span<const DL_VertexData> v) {
  const bool closed = d.flags & 1;
  // A closed polyline needs a second vertex: the closing line uses FirstVertex, which is set only
  // when another vertex follows. A single open vertex leaves a dot.
  if (v.empty() || (closed && v.size() == 1)) return;
  auto widthFrom = [&](const DL_VertexData& p) {
    SetPolylineWidth(r, p.hasStartWidth ? p.startWidth : d.width);
  };
  ForEachInsertCopy(r.Blocks, [&](double dx, double dy) {
    r.out.PenUp();
    DL_VertexData previous;
    // Lives in the reader and would otherwise carry the last bulge of the previous copy or
    // polyline over to this one.
    r.PrevBulge = 0;
    auto arc = [&](const DL_VertexData& from, double fromZ, const DL_VertexData& to, double bulge) {
      double cx = 0, cy = 0, ex = 0, ey = 0;
      // Centre, angles and radius are worked out in the polyline's own coordinates, and
      // DrawDxfArcPath transforms the result. From (0,0) to (2,0) with bulge 1 the centre is
      // (1,0), the angles are 180 and 0, and the counter-clockwise sweep becomes 180.
      BulgeCentre(cx, cy, from.x, from.y, to.x, to.y, bulge);
      const double a0 = Direction(from.x - cx, from.y - cy), a1 = Direction(to.x - cx, to.y - cy);
      const double radius = std::hypot(from.x - cx, from.y - cy);
      DrawDxfArcPath(r, bulge > 0, "0", cx, cy, fromZ, radius, a0, a1, dx, dy, ex, ey);
    };
    // A lightweight polyline has one elevation for the whole outline in place of a z per vertex.
    auto zOf = [&](const DL_VertexData& p) { return d.lightweight ? d.elevation : p.z; };
    for (std::size_t i = 0; i < v.size(); ++i) {
      const DL_VertexData& p = v[i];
      const TPlotPoint q = Place(r, p.x, p.y, zOf(p), dx, dy);
      // Has to come before the segment is drawn. Vertex i ends the segment that vertex i - 1
      // began, so the width, like the bulge below, is taken from the earlier vertex; the first
      // vertex uses its own.
      widthFrom(v[i > 0 ? i - 1 : 0]);
      if (i > 0 && !BulgeIsStraight(r.PrevBulge)) {
        arc(previous, zOf(previous), p, r.PrevBulge);
      } else {
        Move(r, q);
        r.out.PenDown();
      }
      if (i + 1 < v.size()) {
        if (i == 0) r.FirstVertex = {q.x, q.y};
        previous = p;
        r.PreviousVertex = {q.x, q.y};
        r.PrevBulge = p.bulge;
      } else if (closed) {
        // The closing segment leaves the last vertex, so that vertex gives both its width and its
        // bulge.
        widthFrom(p);
        if (!BulgeIsStraight(p.bulge))
          arc(p, zOf(p), v[0], p.bulge);
        else
          r.out.MoveAbs(r.FirstVertex.x, r.FirstVertex.y);
      }
    }
  });
}

}  // namespace

void DrawDxfPolyline(TDxfReader& r, const DL_PolylineData& d, std::span<const DL_VertexData> vertices) {
  // The vertices arrive apart from the record, and the reader's list is cleared after the call.
  // They are therefore copied into the stored record, from where DrawStoredDxfEntity passes them
  // back in.
  if (r.Blocks.inBlockDefinition) {
    DL_PolylineData stored = d;
    stored.vertices.assign(vertices.begin(), vertices.end());
    StoreBlockEntity(r, d.lightweight ? dsLwPolyline : dsPolyline, std::move(stored));
    return;
  }
  r.EntityOcs = d.ocs;
  LClrTypWdtType a = d.attributes;
  a.lineWeight = -998;
  if (!ApplyAttributes(r, a)) return;
  // A polyface mesh is named in the open message, not drawn.
  if (d.flags & 64) return;
  // Plain polylines and those with flag 4, whose fitted points are in the file, are drawn by
  // joining the vertices. Without the flag the vertices of a curve type are control points and the
  // curve is computed here; types other than 5, 6 and 8 draw nothing.
  const bool vertexPolyline = !(d.flags & 16) && (d.curveType == 0 || (d.flags & 4));
  // Left out when the first vertex brings its own width, since DrawVertexPolyline selects that one
  // before its first move.
  if (!vertexPolyline || vertices.empty() || !vertices.front().hasStartWidth) SetPolylineWidth(r, d.width);
  if (d.flags & 16) {
    DrawMesh(r, d, vertices);
  } else if (vertexPolyline) {
    DrawVertexPolyline(r, d, vertices);
  } else if (d.curveType == 5) {
    DrawQuadraticFit(r, vertices);
  } else if (d.curveType == 6 || d.curveType == 8) {
    DrawCubicFit(r, vertices, d.flags & 1);
  }
}

// Takes the repeated pairs as they are read, because a table with one value per code would keep
// just one vertex. True means the pair is used up, false that it goes on to the ordinary table.
bool ReadLwPolylinePair(TDxfReader& r, int32_t code, std::string_view value) {
  switch (code) {
    case 90:
      // A negative count becomes 0. Index -1 means that no vertex has begun yet.
      r.VertexCount = std::max(ParseIntValue(value, 0), 0);
      r.Vertices.clear();
      r.VertexIndex = -1;
      return true;
    case 10:
      // Code 10 begins a vertex, so the pairs for y, z, bulge and width that follow belong to it
      // until the next 10. A pair arriving before the first vertex finds the index at -1 and is
      // not stored.
      Advance(r.VertexIndex, r.VertexCount);
      if (r.VertexIndex >= 0) Slot(r.Vertices, r.VertexIndex, DL_VertexData{}).x = ParseFloatValue(value, 0);
      return true;
    case 20:
    case 30:
    case 42:
      if (r.VertexIndex >= 0) {
        DL_VertexData& v = Slot(r.Vertices, r.VertexIndex, DL_VertexData{});
        (code == 20 ? v.y : code == 30 ? v.z : v.bulge) = ParseFloatValue(value, 0);
      }
      return true;
    case 40:
    case 41:
      // The start and end widths of the vertex (the end width is not
      // used); before the first vertex the value stays in the table.
      if (r.VertexIndex < 0) return false;
      if (code == 40) {
        DL_VertexData& v = Slot(r.Vertices, r.VertexIndex, DL_VertexData{});
        v.startWidth = ParseFloatValue(value, 0);
        v.hasStartWidth = true;
      }
      return true;
    default: return false;
  }
}

void CollectDxfPolyline(TDxfReader& r) {
  DL_PolylineData d;
  d.lightweight = r.DxfState == dsLwPolyline;
  d.number = d.lightweight ? int32_t(r.Vertices.size()) : 0;
  // For a lightweight polyline, a 40 inside the vertex list was taken by ReadLwPolylinePair, so
  // one found here stood before the first vertex. It is preferred to the constant width in 43.
  d.width = r.Has(40) ? r.Float(40, 0) : r.Float(43, 0);
  d.elevation = r.Float(38, 0);
  d.flags = r.Int(70, 0);
  d.m = r.Int(71, 0);
  d.n = r.Int(72, 0);
  d.mDensity = r.Int(73, 0);
  d.nDensity = r.Int(74, 0);
  d.curveType = r.Int(75, 0);
  d.attributes = CollectAttributes(r);
  d.ocs = ExtrusionMatrix(r);
  r.EntityOcs = d.ocs;
  if (!d.lightweight) {
    if (d.flags & 64) ++r.NotDrawn.polyfaceMeshes;
    // The vertices of this form follow as items of their own. The header waits in the reader while
    // CollectDxfVertex fills the list, and EndDxfPolylineVertices draws it.
    r.PendingPolyline = std::move(d);
    r.VertexListOpen = true;
    r.Vertices.clear();
    return;
  }
  DrawDxfPolyline(r, d, r.Vertices);
  r.Vertices.clear();
  // Back to the state before a vertex list, so that stray pairs of a later entity cannot land in
  // an old vertex.
  r.VertexIndex = -1;
  r.VertexCount = 0;
}

void CollectDxfVertex(TDxfReader& r) {
  // A vertex outside an open polyline belongs to nothing and is ignored.
  if (!r.VertexListOpen) return;
  const int32_t flags = r.Int(70, 0);
  const DL_PolylineData& p = r.PendingPolyline;
  if (p.curveType != 0) {
    // Flag 16 marks control points. If the header says fitted points are present, the control
    // points are dropped, otherwise they are the ones kept. This has to agree with the choice
    // between joining and computing in DrawDxfPolyline.
    if ((p.flags & 4) ? (flags & 16) != 0 : (flags & 16) == 0) return;
  }
  // The face records of a polyface mesh are no vertices.
  if ((flags & 128) && !(flags & 64)) return;
  DL_VertexData v{r.Float(10, 0), r.Float(20, 0), r.Float(30, 0), r.Float(42, 0)};
  if (r.Has(40)) {
    v.startWidth = r.Float(40, 0);
    v.hasStartWidth = true;
  }
  r.Vertices.push_back(v);
}

void EndDxfPolylineVertices(TDxfReader& r) {
  // May be called when no polyline is open and then does nothing; the flag is lowered before
  // drawing, so a second call cannot draw the same vertices twice.
  if (!r.VertexListOpen) return;
  r.VertexListOpen = false;
  DL_PolylineData d = std::move(r.PendingPolyline);
  r.PendingPolyline = DL_PolylineData();
  d.number = int32_t(std::min<std::size_t>(r.Vertices.size(), INT32_MAX));
  r.EntityOcs = d.ocs;
  DrawDxfPolyline(r, d, r.Vertices);
  r.Vertices.clear();
}

// ---- SPLINE ------------------------------------------------------------------------------------

bool ReadSplinePair(TDxfReader& r, int32_t code, std::string_view value) {
  switch (code) {
    case 72:
      r.KnotCount = std::max(ParseIntValue(value, 0), 0);
      r.Knots.clear();
      r.KnotIndex = -1;
      return true;
    case 73:
      // Weights are counted by the control points, one for each, so this code resets both lists.
      r.ControlCount = std::max(ParseIntValue(value, 0), 0);
      r.ControlPoints.clear();
      r.Weights.clear();
      r.ControlIndex = -1;
      r.WeightIndex = -1;
      return true;
    case 40:
      // Knots are taken as long as Advance accepts them; a value it refuses is used up but not
      // stored.
      if (Advance(r.KnotIndex, r.KnotCount)) Slot(r.Knots, r.KnotIndex, 0.0) = ParseFloatValue(value, 0);
      return true;
    case 41:
      if (Advance(r.WeightIndex, r.ControlCount))
        Slot(r.Weights, r.WeightIndex, 1.0) = ParseFloatValue(value, 1);
      return true;
    case 10:
      Advance(r.ControlIndex, r.ControlCount);
      if (r.ControlIndex >= 0) Slot(r.ControlPoints, r.ControlIndex, {})[0] = ParseFloatValue(value, 0);
      return true;
    case 20:
    case 30:
      if (r.ControlIndex >= 0)
        Slot(r.ControlPoints, r.ControlIndex, {})[code == 20 ? 1 : 2] = ParseFloatValue(value, 0);
      return true;
    default: return false;
  }
}

// Samples the curve with the Cox-de Boor recursion: knots are scaled to 0..1, the basis functions
// at each parameter are built up degree by degree, and the weighted control points are summed.
// With unusable input the result is empty.
void SampleDxfSpline(int64_t degree, std::span<const double> knots, std::span<const std::array<double, 3>> p,
                     std::span<const double> weights, std::vector<std::array<double, 3>>& out) {
  out.clear();
  // The evaluation takes degree^2 steps a point: degrees beyond any CAD
  // system's (11 at most in practice) are not drawn.
  if (p.size() <= 2 || degree < 1 || degree > kMaxSplineDegree) return;
  const int64_t n = int64_t(p.size()) - 1, order = degree + 1;
  // A spline needs as many knots as control points plus degree plus one: 4 points of degree 3 need
  // 8. The recursion and the span below index up to that knot.
  if (int64_t(knots.size()) < n + order + 1) return;
  std::vector<double> knot(knots.begin(), knots.end());
  const auto [lo, hi] = std::minmax_element(knot.begin(), knot.end());
  const double k0 = *lo, range = *hi - *lo;
  // Written so that a NaN range fails as well; equal knots would divide by zero in the scaling.
  if (!(range > 0) || !std::isfinite(range)) return;
  for (double& k : knot) k = (k - k0) / range;
  const double span = std::round(knot[std::size_t(n + degree + 1)] - knot[0]);
  // Ten samples per control polygon side. With 4 points n is 3, so count is 30 and t goes up in
  // steps of 1/30.
  const int64_t count = 10 * n * int64_t(span);
  const int64_t last = int64_t(knot.size()) - 1;
  std::vector<double> basis(knot.size() + 1, 0.0);
  auto weight = [&](int64_t j) { return std::size_t(j) < weights.size() ? weights[std::size_t(j)] : 1.0; };
  auto diff = [&](int64_t a, int64_t b) {
    return (a > last || b > last) ? 0.0 : knot[std::size_t(a)] - knot[std::size_t(b)];
  };
  out.reserve(std::size_t(std::max<int64_t>(count, 0)) + 1);
  for (int64_t i = 0; i <= count; ++i) {
    double t = knot[0] + double(i) / (10.0 * double(n));
    // A knot span includes its start but not its end. At t = 1 the search would find no span and
    // the last sample would be lost, so it is moved just inside.
    if (i == count) t -= 0.001;
    // The knot span holding t: N(s, 1) is 1, every other N(j, 1) 0.
    const auto it = std::upper_bound(knot.begin(), knot.end(), t);
    const int64_t s = int64_t(it - knot.begin()) - 1;
    if (s < 0 || s >= last) continue;
    const int64_t low = std::max<int64_t>(0, s - degree);
    // Just the entries this sample reads are cleared. The one after s is included because the
    // recursion looks at j + 1; the extra element in the vector makes room for it.
    std::fill(basis.begin() + low, basis.begin() + s + 2, 0.0);
    basis[std::size_t(s)] = 1;
    for (int64_t o = 2; o <= order; ++o) {
      // j must go upwards: the new value of j needs the old values of j and j + 1, and the row is
      // overwritten in place.
      for (int64_t j = std::max<int64_t>(0, s - o + 1); j <= s; ++j) {
        const double d1 = diff(j + o - 1, j), d2 = diff(j + o, j + 1);
        // Repeated knots give a distance of 0, and their term counts as 0 by the usual convention.
        // With knots 0,0,0,0,1,1,1,1 and t = 0.5, s is 3 and the cubic ends with 1/8, 3/8, 3/8,
        // 1/8.
        const double left = d1 == 0 ? 0 : (t - knot[std::size_t(j)]) / d1 * basis[std::size_t(j)];
        const double right =
            d2 == 0 || j + o > last ? 0 : (knot[std::size_t(j + o)] - t) / d2 * basis[std::size_t(j + 1)];
        basis[std::size_t(j)] = left + right;
      }
    }
    double x = 0, y = 0, z = 0, sum = 0;
    for (int64_t j = low; j <= std::min(s, n); ++j) {
      const double w = basis[std::size_t(j)] * weight(j);
      x += w * p[std::size_t(j)][0];
      y += w * p[std::size_t(j)][1];
      z += w * p[std::size_t(j)][2];
      sum += w;
    }
    // The division below makes the curve rational; a sample whose weights cancel out has no
    // position and is left out.
    if (sum == 0) continue;
    out.push_back({x / sum, y / sum, z / sum});
  }
}

void DrawDxfSpline(TDxfReader& r, const DL_SplineData& d) {
  if (r.Blocks.inBlockDefinition) {
    StoreBlockEntity(r, dsSpline, d);
    return;
  }
  r.EntityOcs = TDxfOcs();
  const std::vector<std::array<double, 3>>& p = d.controlPoints;
  // The same limits as in SampleDxfSpline, tested before ApplyAttributes so that a spline that is
  // not drawn does not change the pen.
  if (p.size() <= 2 || d.degree < 1 || d.degree > kMaxSplineDegree) return;
  if (int64_t(d.knots.size()) < int64_t(p.size()) + d.degree + 1) return;
  if (!ApplyAttributes(r, d.attributes)) return;
  std::vector<std::array<double, 3>> points;
  SampleDxfSpline(d.degree, d.knots, p, d.weights, points);
  ForEachInsertCopy(r.Blocks, [&](double dx, double dy) {
    for (std::size_t i = 0; i < points.size(); ++i) {
      const TPlotPoint q = Place(r, points[i][0], points[i][1], points[i][2], dx, dy);
      if (i == 0) {
        r.out.PenUp();
        Move(r, q);
        r.out.PenDown();
      } else {
        Move(r, q);
      }
    }
  });
}

void CollectDxfSpline(TDxfReader& r) {
  DL_SplineData d;
  d.degree = r.Int(71, 3);
  d.flags = r.Int(70, 4);
  d.attributes = CollectAttributes(r);
  d.knots = std::move(r.Knots);
  d.controlPoints = std::move(r.ControlPoints);
  d.weights = std::move(r.Weights);
  d.nKnots = int32_t(d.knots.size());
  d.nControl = int32_t(d.controlPoints.size());
  // Counted while collecting, not while drawing, so a spline in a block counts once however often
  // the block is inserted.
  if (d.degree > kMaxSplineDegree && d.controlPoints.size() > 2) ++r.NotDrawn.highDegreeSplines;
  // The curve is drawn from its control points: fit points alone (74, 11)
  // give nothing to draw.
  if (d.controlPoints.empty() && (r.Int(74, 0) > 0 || r.Has(11))) ++r.NotDrawn.fitSplines;
  // The lists were moved from, which leaves their contents unspecified, so they are emptied
  // explicitly before the next spline.
  r.Knots.clear();
  r.ControlPoints.clear();
  r.Weights.clear();
  r.KnotCount = r.ControlCount = 0;
  r.KnotIndex = r.ControlIndex = r.WeightIndex = -1;
  DrawDxfSpline(r, d);
}

// ---- TRACE, SOLID, 3DFACE -----------------------------------------------------------------

namespace {

DL_TraceData CollectCorners(TDxfReader& r) {
  DL_TraceData d;
  for (std::size_t i = 0; i < 4; ++i) {
    // Corner i uses the codes 10 + i, 20 + i and 30 + i; coordinates that are absent become 0.
    d.x[i] = r.Float(10 + int32_t(i), 0);
    d.y[i] = r.Float(20 + int32_t(i), 0);
    d.z[i] = r.Float(30 + int32_t(i), 0);
  }
  d.attributes = CollectAttributes(r);
  return d;
}

bool SameCorner(const DL_TraceData& d, std::size_t a, std::size_t b) {
  return d.x[a] == d.x[b] && d.y[a] == d.y[b] && d.z[a] == d.z[b];
}

// A filled polygon of corners 0, 1, 3 and 2 (2 left out when it equals 3
// and dropEqual is set), no edge drawn.
void DrawFilledCorners(TDxfReader& r, int32_t kind, const DL_TraceData& d, bool dropEqual) {
  if (StoredInBlock(r, kind, d)) return;
  r.EntityOcs = d.ocs;
  if (!ApplyAttributes(r, d.attributes)) return;
  r.out.Write("FT1;");
  const bool three = dropEqual && SameCorner(d, 2, 3);
  ForEachInsertCopy(r.Blocks, [&](double dx, double dy) {
    r.out.PenUp();
    // Corners are stored in a zigzag, so the last two change places to go round the outline. A
    // unit square stored as (0,0), (1,0), (0,1), (1,1) is drawn as (0,0), (1,0), (1,1), (0,1); in
    // stored order the outline would cross itself.
    static constexpr std::array<std::size_t, 4> kOrder = {0, 1, 3, 2};
    for (std::size_t k = 0; k < (three ? 3u : 4u); ++k) {
      const std::size_t c = kOrder[k];
      Move(r, Place(r, d.x[c], d.y[c], d.z[c], dx, dy));
      // The polygon is opened once the pen stands on the first corner, and the moves after it are
      // recorded as its outline until PM2 closes it and FP fills it.
      if (k == 0) r.out.Write("PM0");
    }
    r.out.Write("PM2;FP;");
  });
}

}  // namespace

void DrawDxfTrace(TDxfReader& r, const DL_TraceData& d) { DrawFilledCorners(r, dsTrace, d, false); }
void DrawDxfSolid(TDxfReader& r, const DL_TraceData& d) { DrawFilledCorners(r, dsSolid, d, true); }

void DrawDxf3dFace(TDxfReader& r, const DL_TraceData& d) {
  if (StoredInBlock(r, ds3dFace, d)) return;
  r.EntityOcs = TDxfOcs();
  if (!ApplyAttributes(r, d.attributes)) return;
  ForEachInsertCopy(r.Blocks, [&](double dx, double dy) {
    r.out.PenUp();
    int written = 0;
    for (std::size_t c = 0; c < 4; ++c) {
      if (d.edgeFlags & (1 << c)) continue;
      // A triangle is stored with its third corner repeated as the fourth.
      if (c == 3 && SameCorner(d, 2, 3)) continue;
      Move(r, Place(r, d.x[c], d.y[c], d.z[c], dx, dy));
      r.out.PenDown();
      ++written;
    }
    // Closes the outline. With two corners the single line is complete, and going back would draw
    // it twice.
    if (written > 2) Move(r, Place(r, d.x[0], d.y[0], d.z[0], dx, dy));
  });
}

void CollectDxfTrace(TDxfReader& r) {
  DL_TraceData d = CollectCorners(r);
  d.ocs = ExtrusionMatrix(r);
  r.EntityOcs = d.ocs;
  DrawDxfTrace(r, d);
}

void CollectDxfSolid(TDxfReader& r) {
  DL_TraceData d = CollectCorners(r);
  d.ocs = ExtrusionMatrix(r);
  r.EntityOcs = d.ocs;
  DrawDxfSolid(r, d);
}

void CollectDxf3dFace(TDxfReader& r) {
  DL_TraceData d = CollectCorners(r);
  d.edgeFlags = r.Int(70, 0);
  r.EntityOcs = TDxfOcs();
  DrawDxf3dFace(r, d);
}

// ---- stored entities ---------------------------------------------------------------------------

bool DrawStoredDxfEntity(TDxfReader& r, const TEntityType& e) {
  const TDxfEntityRecord& v = e.data;
  if (const auto* p = std::get_if<DL_PointData>(&v)) {
    DrawDxfPoint(r, *p);
  } else if (const auto* l = std::get_if<DL_LineData>(&v)) {
    DrawDxfLine(r, *l);
  } else if (const auto* a = std::get_if<DL_ArcData>(&v)) {
    DrawDxfArc(r, *a);
  } else if (const auto* c = std::get_if<DL_CircleData>(&v)) {
    DrawDxfCircle(r, *c);
  } else if (const auto* el = std::get_if<DL_EllipseData>(&v)) {
    DrawDxfEllipse(r, *el);
  } else if (const auto* pl = std::get_if<DL_PolylineData>(&v)) {
    DrawDxfPolyline(r, *pl, pl->vertices);
  } else if (const auto* s = std::get_if<DL_SplineData>(&v)) {
    DrawDxfSpline(r, *s);
  } else if (const auto* im = std::get_if<DL_ImageData>(&v)) {
    DrawDxfImage(r, *im);
  } else if (const auto* ld = std::get_if<DL_LeaderData>(&v)) {
    DrawDxfLeader(r, *ld, ld->vertices);
  } else if (const auto* t = std::get_if<DL_TraceData>(&v)) {
    // Three entities share this record type, so the stored kind decides between them.
    if (e.kind == dsTrace)
      DrawDxfTrace(r, *t);
    else if (e.kind == dsSolid)
      DrawDxfSolid(r, *t);
    else
      DrawDxf3dFace(r, *t);
  } else {
    return false;
  }
  return true;
}

}  // namespace kv
