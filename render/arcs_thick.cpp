// Arcs and circles as chords through the line layer, and wide lines drawn
// as filled shapes: a body per segment, caps at the ends (butt, square,
// triangular, round) and joins between segments (mitered with a miter
// limit, beveled, triangular, round, none). The shapes are built in plotter
// units and filled on the canvas with a solid brush of the pen colour.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "hpgl/labels.h"
#include "model/geometry.h"
#include "model/numeric.h"
#include "render/devices.h"
#include "render/render_view.h"

namespace kv {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegToRad = kPi / 180.0;

// The limits leave headroom in int32: two such coordinates add up to at most 800000000, so the
// sums and differences in the join code cannot overflow.
int32_t RoundI(double v) { return RoundClamp(v, -400000000, 400000000); }

// Brings an angle into (-180, 180].
double Into180(double a) { return NormalizeDirection(a); }

// While alive: round line ends and joins (the device pen draws the chords)
// and the absolute line type number (an adaptive type becomes the fixed one).
class TChordShapes {
 public:
  // Saves the three settings first and then overrides them; the destructor puts them back on each
  // way out of the chord loops. INT32_MIN is left as it is because its absolute value does not fit
  // int32.
  explicit TChordShapes(TRenderView& f)
      : f_(f), ends_(f.player.lineEnds), joins_(f.player.lineJoins), type_(f.currentLineType) {
    f.player.lineEnds = f.player.lineJoins = 4;
    if (type_ != INT32_MIN) f.currentLineType = std::abs(type_);
  }
  ~TChordShapes() {
    f_.player.lineEnds = ends_;
    f_.player.lineJoins = joins_;
    f_.currentLineType = type_;
  }

 private:
  TRenderView& f_;
  uint8_t ends_, joins_;
  int32_t type_;
};

}  // namespace

// ---- arcs and circles ---------------------------------------------------------

double TRenderView::ChordStep(double r, double sweep) const {
  // The plotter parameter file's chord value; none means the step that
  // gives the record's chord count.
  const double c = job_->PlotChordAngle;
  // Sweep and result are in degrees. A positive chord value is a chord length, a negative one is
  // the step angle itself.
  const double s = std::fabs(sweep);
  if (std::fabs(c) < 0.01) {
    const double step = arcResolution != 0 ? std::fabs(sweep / arcResolution) : 0;
    return step == 0 ? 5.0 : step;
  }
  if (c > 0) {
    // Arc length in millimetres over chord length gives the chord count: a 90 degree arc 20 mm
    // long with c = 0.5 takes 40 chords, a step of 2.25 degrees. An arc too short for one chord is
    // cut into four, and the floor of 0.1 degrees bounds the count.
    const double n = std::nearbyint(s * r * 2 * kPi / 360 / job_->DeviceUnitsPerMm / c);
    double step = n == 0 ? s / 4 : s / n;
    return step < 0.1 ? 0.1 : step;
  }
  return std::fabs(c);
}

namespace {

// The most chords an arc of `sweep` radians needs at a radius of
// `deviceRadius` device units: eight to a device unit of its length. A
// chord shorter than an eighth of a unit shows nothing a longer one would
// not, so the pixels of a file's own chords stay as they are, while a
// chord angle of a millionth of a degree no longer asks for millions of
// chords that no output can show.
long ChordCeiling(double deviceRadius, double sweep) {
  // A full circle of radius 10 device units may have ceil(502.65) = 503 chords. The upper bound is
  // tested before the conversion, so a huge product cannot overflow long.
  const double n = std::ceil(8 * std::fabs(sweep) * deviceRadius);
  return n < 3 ? 3 : n > 1e9 ? 1000000000L : long(n);
}

}  // namespace

void TRenderView::DrawArc(bool scaled, bool ccw, double xf, double yf, double cx, double cy, double r,
                          double a0, double a1) {
  Device().DrawArc(*context_, scaled, ccw, xf, yf, cx, cy, r, a0, a1);
}

void TRenderView::DrawCircle(bool scaled, double xf, double yf, double cx, double cy, double r) {
  Device().DrawCircle(*context_, scaled, xf, yf, cx, cy, r);
}

// Angles are in degrees. The unit circle is walked first and the centre, radius and axis factors
// are applied to each point, so unequal xf and yf give an elliptical arc.
void TRenderView::DrawArcChords(bool scaled, bool ccw, double xf, double yf, double cx, double cy, double r,
                                double a0, double a1) {
  const double sx = scaled ? xf : 1.0, sy = scaled ? yf : 1.0;
  auto pointAt = [&](double deg, double& x, double& y) {
    x = cx + sx * r * CosDeg(deg);
    y = cy + sy * r * SinDeg(deg);
  };
  // Under one device unit of radius the arc is reduced to a dot at its centre.
  if (r * view.Scale < 1) {
    MoveToWorld(cx, cy);
    LineToWorld(cx, cy);
    return;
  }
  TChordShapes shapes(*this);
  // Kept before the angles are folded, because folding brings both ends of a full turn to about
  // the same angle and the sweep would be lost.
  const bool full = std::fabs(std::fabs(a1 - a0) - 360) < 0.05;
  double x, y;
  pointAt(a0, x, y);
  MoveToWorld(x, y);
  const double ex = std::fabs(sx * r), ey = std::fabs(sy * r);
  // The box of the whole ellipse lies outside the view. Nothing is drawn, but the pen still moves
  // to the arc's end, so that a following line starts from the right place.
  if (cx + ex <= view.X0d || cx - ex >= view.X1d || cy + ey <= view.Y0d || cy - ey >= view.Y1d) {
    double x1, y1;
    pointAt(a1, x1, y1);
    MoveToWorld(x1, y1);
    return;
  }
  if (a0 == a1) {
    LineToWorld(x, y);
    return;
  }
  const double s = Into180(a0), e = Into180(a1);
  double end;
  // The end angle is unfolded to lie on the turning side of the start. From 170 to -170
  // counterclockwise the end becomes 190, a sweep of 20; clockwise it stays -170, a sweep of 340.
  if (ccw) {
    end = (!full && s <= e) ? e : e + 360;
  } else {
    end = (!full && s >= e) ? e : e - 360;
  }
  const double sweep = full ? 2 * kPi : std::fabs(end - s) * kDegToRad;
  const TChordRule rule = Device().Caps().chords;
  long n;
  if (rule == TChordRule::ByZoom) {
    // Aims at chords of about 5 device units, with the step in radians held between 1.8 and about
    // 90 degrees. At r * Scale = 100 the step is 0.05, so a quarter turn takes 31 chords unless
    // arcResolution is lower.
    const double step = std::clamp(5.0 / view.Scale / r, 0.0314159, 1.57);
    n = std::lround(sweep / step);
    n = std::max<long>(n, scaled ? 3 : 2);
    n = std::min<long>(n, arcResolution);
  } else if (rule == TChordRule::ByPlotterStep) {
    // ChordStep works in degrees, so the sweep is converted back. The floor of half a degree
    // limits a full turn to 720 chords.
    const double k = std::max(ChordStep(r, sweep / kDegToRad), 0.5);
    n = std::lround(sweep / kDegToRad / k);
  } else {
    n = std::max<int32_t>(arcResolution, 3);
  }
  n = std::min(n, ChordCeiling(std::max(ex, ey) * view.Scale, sweep));
  // A record with no chords still reaches its end point.
  if (n < 1) n = 1;
  const double delta = (ccw ? sweep : -sweep) / double(n);
  const double cd = std::cos(delta), sd = std::sin(delta);
  double ux = CosDeg(s), uy = SinDeg(s);
  // Turns the unit vector by delta with the angle-addition formulas, so sine and cosine of the
  // step are computed once and not per chord.
  for (long i = 1; i < n; ++i) {
    const double nx = ux * cd - uy * sd;
    uy = ux * sd + uy * cd;
    ux = nx;
    LineToWorld(cx + sx * r * ux, cy + sy * r * uy);
  }
  // The last point comes straight from the end angle, not from the repeated turning, so
  // accumulated rounding leaves no gap at the arc's end.
  pointAt(full ? (ccw ? s + 360 : s - 360) : end, x, y);
  LineToWorld(x, y);
}

void TRenderView::DrawCircleChords(bool scaled, double xf, double yf, double cx, double cy, double r) {
  const double rx = scaled ? r * xf : r, ry = scaled ? r * yf : r;
  const double ax = std::fabs(rx), ay = std::fabs(ry);
  if (cx + ax < view.X0d || cx - ax > view.X1d || cy + ay < view.Y0d || cy - ay > view.Y1d) return;
  // A circle under two device units of radius becomes a dot, twice the threshold of an arc.
  if (r * view.Scale < 2) {
    MoveToWorld(cx, cy);
    LineToWorld(cx, cy);
    return;
  }
  TChordShapes shapes(*this);
  const TChordRule rule = Device().Caps().chords;
  long n;
  if (rule == TChordRule::ByZoom) {
    // Circumference in device units over chords of 5: at r * Scale = 50 this gives 62.8, so 63
    // chords. The test against 180 comes before the rounding and keeps a huge circle from
    // overflowing it.
    const double v = 2 * kPi * r / (5.0 / view.Scale);
    n = v > 180 ? 180 : std::lround(v);
    n = std::max<long>(n, 3);
    n = std::min<long>(n, arcResolution);
  } else if (rule == TChordRule::ByPlotterStep) {
    const double k = std::max(ChordStep(r, 360), 0.5);
    n = std::lround(360 / k);
  } else {
    n = std::max<int32_t>(arcResolution, 3);
  }
  n = std::min(n, ChordCeiling(std::max(ax, ay) * view.Scale, 2 * kPi));
  if (n < 1) n = 1;
  const double delta = 2 * kPi / double(n);
  const double cd = std::cos(delta), sd = std::sin(delta);
  // (s, c) = (sin, cos) of the angle from the top, turning clockwise.
  double s = 0, c = 1;
  MoveToWorld(cx, cy + ry);
  for (long k = 1; k < n; ++k) {
    const double ns = s * cd + c * sd;
    c = c * cd - s * sd;
    s = ns;
    LineToWorld(cx + rx * s, cy + ry * c);
  }
  // Ends on the same expression as the starting point, so the outline closes exactly.
  LineToWorld(cx, cy + ry);
}

// ---- thick lines --------------------------------------------------------------

int32_t TRenderView::ThickHalfWidth() const { return RoundI(Device().PenWidthUnits / 2 + 0.5); }

// Sets the canvas up for a run of shapes: an outline one unit wide, the brush of the current pen
// and the raster operation for merging. Each call needs a FinishThickLine with the returned value,
// which puts back the raster operation and the device's pen. Without a canvas dc stays null, and
// shapes can still go to the device.
TRenderView::TThickBrush TRenderView::PrepareThickLine() {
  TThickBrush b;
  b.dc = Canvas();
  if (!b.dc) return b;
  TDcPen outline = Device().canvasPen;
  outline.width = 1;
  b.dc->SetPen(outline);
  CreateFillBrush(*b.dc, CurrentPen, 0, nullptr);
  b.oldRop = b.dc->SetRop2(FillRop(LineMergeSetting(), paperColor, player.mergeCode));
  return b;
}

void TRenderView::FinishThickLine(const TThickBrush& b) {
  if (!b.dc) return;
  b.dc->SetRop2(b.oldRop);
  b.dc->SetPen(Device().canvasPen);
}

// The device gets the shape first, in plotter units; only when it declines are the points
// converted and filled on the canvas. Fewer than three points draw nothing.
void TRenderView::FillThickShape(const TThickBrush& b, const int32_t* xy, int n) {
  if (n >= 3 && Device().FillWorldShape(*context_, xy, n)) return;
  if (!b.dc || n < 3) return;
  fillPoints_.clear();
  fillCounts_.clear();
  for (int i = 0; i < n; ++i) {
    int32_t X, Y;
    WorldToDevice(xy[2 * i], xy[2 * i + 1], X, Y);
    fillPoints_.push_back({X, Y});
  }
  fillCounts_.push_back(n);
  FillDeviceRings(*b.dc, TFillRule::Alternate);
}

// Appends points after the first `count` pairs in xy and returns the new count. It adds at most 11
// pairs, which the callers' arrays must have room for; nearly equal angles add none.
int TRenderView::ArcPolygonPoints(int32_t* xy, int count, bool ccw, double from, double to, double radius,
                                  int32_t cx, int32_t cy) const {
  if (std::fabs(to - from) < 0.01) return count;
  const double f = Into180(from);
  double t = Into180(to);
  if (ccw) {
    while (t <= f) t += 360;
  } else {
    while (t >= f) t -= 360;
  }
  const double sweep = std::fabs(t - f) * kDegToRad;
  const double step = radius > 0 ? std::min(5.0 / view.Scale / radius, 1.57) : 1.57;
  // The quotient is capped before the cast to int. A half turn at radius * Scale = 20 has a step
  // of 0.25 and a quotient of 12.6, so it gets 10 pieces.
  double q = step > 0 ? sweep / step : 10;
  int n = q > 10 ? 10 : int(q);
  n = std::clamp(n, 2, 10);
  for (int i = 0; i <= n; ++i) {
    const double a = f + (t - f) * i / n;
    xy[2 * count] = RoundI(cx + radius * CosDeg(a));
    xy[2 * count + 1] = RoundI(cy + radius * SinDeg(a));
    ++count;
  }
  return count;
}

// Lays the rectangle along the x axis from the start point and then rotates it about that point.
// For (0,0) to (0,10) with w = 2 the angle is 90, and the corner (10,-2) lands on (2,10).
void TRenderView::ThickBody(const TThickBrush& b, int32_t w, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  const int32_t L = IntDistance(x0, y0, x1, y1);
  const double g = ArcTan2Deg(double(y1) - y0, double(x1) - x0);
  int32_t xy[8] = {x0, y0 - w, x0 + L, y0 - w, x0 + L, y0 + w, x0, y0 + w};
  for (int i = 0; i < 4; ++i) RotatePointInt(x0, y0, xy[2 * i], xy[2 * i + 1], g);
  FillThickShape(b, xy, 4);
}

// p is the end to be capped and q a point along the line that only gives the direction. The shapes
// are built for q on the positive x side, so they extend away from it, and are then rotated. The
// depth `a` matters to the square cap alone; the turn-back join passes the miter limit there.
void TRenderView::ThickCap(const TThickBrush& b, int kind, int32_t a, int32_t px, int32_t py, int32_t qx,
                           int32_t qy, int32_t w) {
  const double g = ArcTan2Deg(double(qy) - py, double(qx) - px);
  int32_t xy[32];
  int n = 0;
  switch (kind) {
    case 2: {
      const int32_t c[8] = {px, py - w, px, py + w, px - a, py + w, px - a, py - w};
      std::copy(c, c + 8, xy);
      n = 4;
      break;
    }
    case 3: {
      const int32_t c[6] = {px, py - w, px, py + w, px - w, py};
      std::copy(c, c + 6, xy);
      n = 3;
      break;
    }
    case 4:
      // The angles already contain the line's direction, so this case fills at once and skips the
      // rotation below.
      n = ArcPolygonPoints(xy, 0, true, g + 90, g + 270, w, px, py);
      FillThickShape(b, xy, n);
      return;
    default: return;  // butt ends and unknown kinds add nothing
  }
  for (int i = 0; i < n; ++i) RotatePointInt(px, py, xy[2 * i], xy[2 * i + 1], g);
  FillThickShape(b, xy, n);
}

// Fills the wedge that the two bodies leave open on the outer side of the turn at (x1, y1),
// between the segments from point 0 and to point 2.
void TRenderView::ThickJoin(const TThickBrush& b, int32_t w, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                            int32_t x2, int32_t y2) {
  const uint8_t join = player.lineJoins;
  // This join closes the incoming segment with the line-end shape in place of a wedge.
  if (join == 6) {
    ThickCap(b, player.lineEnds, w, x1, y1, x0, y0, w);
    return;
  }
  // h and l are the segments' directions plus 90, the normals on which the bodies' corners lie.
  const double h = ArcTan2Deg(double(y1) - y0, double(x1) - x0) + 90;
  double l = ArcTan2Deg(double(y2) - y1, double(x2) - x1) + 90;
  const double diff = l - h, u = std::fabs(diff);
  // The line goes straight on, so the bodies meet flush and need no wedge.
  if (u < 0.01 || u > 359.99) return;
  const int32_t limit = RoundI(2.0 * w * player.miterLimit);
  if (std::fabs(u - 180) < 0.01) {
    // The line turns back on itself: a cap at the turn.
    if (join == 1)
      ThickCap(b, 2, limit, x1, y1, x2, y2, w);
    else if (join == 3)
      ThickCap(b, 3, w, x1, y1, x2, y2, w);
    else if (join == 4)
      ThickCap(b, 4, w, x1, y1, x2, y2, w);
    return;
  }
  if (u > 180) l = h >= 0 ? l + 360 : l - 360;
  double o;
  int s;
  // On a left turn the gap is on the right, so both normals are flipped. East then north gives h =
  // 90 and l = 180, which become o = 270 and l = 360: the corners below and to the right of the
  // joint.
  if ((diff > 0 && diff < 180) || diff < -180) {
    l += 180;
    o = h + 180;
    s = -1;
  } else {
    o = h;
    s = 1;
  }
  // B bisects the outer normals and D is the distance from the joint to the miter tip. For that
  // corner with w = 10, B is 315, C is 45 and D is 14.1, which puts the tip at (10,-10) from the
  // joint.
  const double B = (o + l) / 2, C = std::fabs(o - B);
  const double D = w / CosDeg(C);
  int32_t xy[40];
  // Outer corner, joint, outer corner: this triangle is the bevel, and it is what remains when no
  // case below adds a point.
  xy[0] = RoundI(x1 + w * CosDeg(o));
  xy[1] = RoundI(y1 + w * SinDeg(o));
  xy[2] = x1;
  xy[3] = y1;
  xy[4] = RoundI(x1 + w * CosDeg(l));
  xy[5] = RoundI(y1 + w * SinDeg(l));
  int n = 3;
  if (join == 1 || join == 2) {
    const int32_t mx = RoundI(x1 + D * CosDeg(B)), my = RoundI(y1 + D * SinDeg(B));
    const int32_t qx = RoundI(x1 - D * CosDeg(B)), qy = RoundI(y1 - D * SinDeg(B));
    const int32_t L = IntDistance(mx, my, qx, qy);
    // L runs from the inner corner to the tip, 28 in the example. With a miter limit of 1.2 the
    // limit is 24, so the full tip is refused; join 2 then stays a bevel, while join 1 may be
    // clipped.
    if (limit >= L) {
      xy[6] = mx;
      xy[7] = my;
      n = 4;
    } else if (join == 1) {
      const int32_t kx = (xy[0] + xy[4]) / 2, ky = (xy[1] + xy[5]) / 2;
      // Clipping makes sense only if the limit reaches past the middle of the bevel edge, 21 from
      // the inner corner in the example. The widening to 64 bits comes before the addition.
      if (int64_t(IntDistance(qx, qy, kx, ky)) + 1 < limit) {
        const double sinC = SinDeg(C);
        // P is how far to go back from the tip along the outer edges so that the cut lies at the
        // limit: (28 - 24) / sin 45 = 5.7, rounded to 6, which gives the points (10,-4) and
        // (4,-10).
        const double P = sinC != 0 ? (L - limit) / sinC : 0;
        xy[6] = mx - s * RoundI(P * CosDeg(l + 90));
        xy[7] = my - s * RoundI(P * SinDeg(l + 90));
        xy[8] = mx - s * RoundI(P * CosDeg(o - 90));
        xy[9] = my - s * RoundI(P * SinDeg(o - 90));
        n = 5;
      }
    }
  } else if (join == 3) {
    // The tip lies on the bisector at the half width from the joint, nearer than the miter tip.
    xy[6] = RoundI(x1 + w * CosDeg(B));
    xy[7] = RoundI(y1 + w * SinDeg(B));
    n = 4;
  } else if (join == 4) {
    // A pie from the joint over the outer side: the round between the two
    // bodies' outer corners.
    xy[0] = x1;
    xy[1] = y1;
    // Appending starts at pair 1, so the joint in pair 0 stays and the bevel's other points are
    // overwritten.
    n = ArcPolygonPoints(xy, 1, l > o, o, l, w, x1, y1);
  }
  FillThickShape(b, xy, n);
}

// Draws one segment per call and remembers its start for the next call's join. A segment of no
// length returns before that memory is changed, so the next join still has a usable direction.
void TRenderView::DrawThickSegment(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  if (x0 == x1 && y0 == y1) return;
  const int32_t px = prevSegStartX, py = prevSegStartY;
  prevSegStartX = x0;
  prevSegStartY = y0;
  const int32_t w = ThickHalfWidth();
  const TThickBrush b = PrepareThickLine();
  // After a move the segment starts a new line and gets a cap; otherwise it is joined to the
  // previous segment, which must have ended at (x0, y0).
  if (movePending)
    ThickCap(b, player.lineEnds, w, x0, y0, x1, y1, w);
  else
    ThickJoin(b, w, px, py, x0, y0, x1, y1);
  ThickBody(b, w, x0, y0, x1, y1);
  if (endCapPending) ThickCap(b, player.lineEnds, w, x1, y1, x0, y0, w);
  FinishThickLine(b);
}

// Draws the player's current segment and then the points that follow in the display list, up to
// the first other opcode. The brush is prepared once for the whole run, and the player's previous
// and current points are kept up to date for the code that goes on after it.
void TRenderView::DrawThickPolyline(TDisplayListReader& r) {
  TPlayerState& p = player;
  const TThickBrush b = PrepareThickLine();
  const int32_t w = ThickHalfWidth();
  auto meets = [&](int32_t ax, int32_t ay, int32_t bx, int32_t by) {
    return !(std::max(ax, bx) < view.X0 || std::min(ax, bx) > view.X1 || std::max(ay, by) < view.Y0 ||
             std::min(ay, by) > view.Y1);
  };
  int32_t px = RoundI(p.prevX), py = RoundI(p.prevY), lx = RoundI(p.curX), ly = RoundI(p.curY);
  bool lastDrawn = false;
  if (meets(px, py, lx, ly)) {
    ThickCap(b, p.lineEnds, w, px, py, lx, ly, w);
    ThickBody(b, w, px, py, lx, ly);
    lastDrawn = true;
  }
  for (;;) {
    const uint32_t block = r.Block();
    const int32_t offset = r.Offset();
    const uint8_t op = r.NextOpcode();
    // A pen-down between points changes nothing here, so the run continues across it.
    if (op == opPenDown && !r.Failed()) continue;
    if (op != opPoint || r.Failed()) {
      // Goes back to before the opcode, so that the reader's next user sees it.
      r.Seek(block, offset);
      break;
    }
    const double x = r.Double(), y = r.Double();
    if (r.Failed()) break;
    p.prevX = p.curX;
    p.prevY = p.curY;
    p.curX = x;
    p.curY = y;
    const int32_t nx = RoundI(x), ny = RoundI(y);
    // The player's position has moved on, but px and py keep the start of the last segment with a
    // length, which gives the next join or the end cap its direction.
    if (nx == lx && ny == ly) continue;
    // A segment outside the view is not filled, yet its points are still shifted below, so a
    // visible one after it is joined at the right angle.
    lastDrawn = meets(lx, ly, nx, ny);
    if (lastDrawn) {
      ThickJoin(b, w, px, py, lx, ly, nx, ny);
      ThickBody(b, w, lx, ly, nx, ny);
    }
    px = lx;
    py = ly;
    lx = nx;
    ly = ny;
  }
  // The end cap belongs to the last segment and is left out when that one was outside the view.
  if (lastDrawn) ThickCap(b, p.lineEnds, w, lx, ly, px, py, w);
  FinishThickLine(b);
}

}  // namespace kv
