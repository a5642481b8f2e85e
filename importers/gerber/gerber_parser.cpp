#include "importers/gerber/gerber_parser.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "model/huge_pages.h"
#include "model/numeric.h"

namespace kv {

namespace {

int64_t SaturateToInt64(double v) {
  constexpr double kLimit = 9.2e18;
  if (v >= kLimit) return std::numeric_limits<int64_t>::max();
  if (v <= -kLimit) return std::numeric_limits<int64_t>::min();
  return int64_t(v);
}

int64_t SaturatingAdd(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_add_overflow(a, b, &r))
    return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  return r;
}

constexpr double kPow10[] = {1, 10, 100, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12};

// A coordinate with the trailing zeros that the format leaves out put back.
int64_t PadTrailingZeros(const TGerberImage& image, int64_t v, int digits, bool yAxis) {
  if (!image.format || image.format->zeroOmission != 1) return v;
  const TGerberFormat& f = *image.format;
  const int expected = yAxis ? f.yInteger + f.yDecimal : f.xInteger + f.xDecimal;
  const int shortBy = expected - digits;
  if (shortBy <= 0) return v;
  return SaturateToInt64(double(v) * kPow10[std::min(shortBy, 12)]);
}

void ResetBounds(TGerberParseState& s) {
  s.boundsMinX = s.boundsMinY = kGerberBoundsStart;
  s.boundsMaxX = s.boundsMaxY = -kGerberBoundsStart;
}

void StoreBounds(TGerberNet& net, const TGerberParseState& s) {
  net.left = s.boundsMinX;
  net.right = s.boundsMaxX;
  net.bottom = s.boundsMinY;
  net.top = s.boundsMaxY;
}

namespace {

// The direction of (dx, dy) in degrees, exact: two ends a hair apart keep
// their two directions.
double Direction(double dy, double dx) { return std::atan2(dy, dx) * 180 / std::numbers::pi; }

// The sweep in degrees from direction a1 to a2 turning the commanded way,
// in [0, 360).
double SweepTo(double a1, double a2, bool clockwise) {
  double sweep = std::fmod(clockwise ? a1 - a2 : a2 - a1, 360.0);
  if (sweep < 0) sweep += 360;
  return sweep >= 360 ? 0 : sweep;
}

}  // namespace

// The start angle is the start's direction from the centre; the end angle
// is the start angle plus the sweep (minus, clockwise), so that the sign of
// end - start is the sense and its size the sweep. Ends that are one point
// are the full circle; ends apart are never one, however close.
TCircleSegment CalcArcMultiQuadrant(double sx, double sy, double ex, double ey, bool clockwise, double i,
                                    double j) {
  TCircleSegment cs;
  cs.cx = sx + i;
  cs.cy = sy + j;
  cs.width = cs.height = 2 * std::sqrt(i * i + j * j);
  double a1 = Direction(sy - cs.cy, sx - cs.cx);
  if (a1 < 0) a1 += 360;
  const double sweep =
      sx == ex && sy == ey ? 360.0 : SweepTo(a1, Direction(ey - cs.cy, ex - cs.cx), clockwise);
  cs.startAngle = a1;
  cs.endAngle = clockwise ? a1 - sweep : a1 + sweep;
  return cs;
}

// Single-quadrant mode gives the offsets without their signs: the centre is
// the one of the four candidates that lies as far from both ends and makes
// a sweep of at most 90 degrees the commanded way (of those, the one whose
// two radii differ least). The arc keeps the start's radius.
TCircleSegment CalcArcSingleQuadrant(double sx, double sy, double ex, double ey, bool clockwise, double i,
                                     double j) {
  TCircleSegment cs;
  if (sx == ex && sy == ey) {
    cs.cx = sx;
    cs.cy = sy;
    return cs;
  }
  i = std::fabs(i);
  j = std::fabs(j);
  double best = INFINITY;
  for (const double di : {-i, i})
    for (const double dj : {-j, j}) {
      const double cx = sx + di, cy = sy + dj;
      const double r1 = std::hypot(sx - cx, sy - cy), r2 = std::hypot(ex - cx, ey - cy);
      const double a1 = Direction(sy - cy, sx - cx), a2 = Direction(ey - cy, ex - cx);
      const double sweep = SweepTo(a1, a2, clockwise);
      // Past a quarter turn the candidate is taken only when no other is
      // within one. Rounded ends move a quarter turn's sweep by their
      // rounding over the radius: a degree is far beyond that and far
      // below the 270 degrees of the wrong candidate equally far from both.
      const double score = std::fabs(r1 - r2) + (sweep > 91 ? 1e300 : 0);
      if (score >= best) continue;
      best = score;
      cs.cx = cx;
      cs.cy = cy;
      cs.width = cs.height = 2 * r1;
      cs.startAngle = a1 < 0 ? a1 + 360 : a1;
      cs.endAngle = clockwise ? cs.startAngle - sweep : cs.startAngle + sweep;
    }
  return cs;
}

// The transform the bounds are measured through.
TGerberTransform BoundsTransform(const TGerberImage& image, int32_t layer, int32_t netState) {
  const TGerberImageInfo& in = image.info;
  const TGerberNetState& ns = image.netStates[netState];
  TGerberTransform t;
  t.Translate(in.offsetA, in.offsetB);
  // Every net asks for this transform; a turn by zero leaves it as it is
  // and costs a sine and a cosine.
  if (in.rotation != 0) t.Rotate(in.rotation);
  if (image.layers[layer].rotation != 0) t.Rotate(image.layers[layer].rotation);
  ApplyNetStateTransform(t, ns);
  return t;
}

// Huge sizes, scale factors or repeats keep the bounds finite: a point
// that maps to no number is left out, the others are clamped.
double ClampBound(double v) { return std::clamp(v, -kGerberBoundsStart, kGerberBoundsStart); }

struct TExtent {
  const TGerberTransform& t;
  TGerberParseState& s;
  // The box (x - a, y - b) to (x + a, y + b): two opposite corners, and,
  // turned by an angle that is no quarter turn, the other two.
  void Add(double x, double y, double a, double b) {
    Corners(x - a, y - b, x + a, y + b);
    if (!t.AxisAligned()) Corners(x - a, y + b, x + a, y - b);
  }
  // A disc of radius r at (x, y): the extents of the ellipse the transform
  // makes of it (a turned disc reaches no farther than its radius).
  void AddDisc(double x, double y, double r) {
    double cx, cy, ux, uy, vx, vy;
    t.Map(x, y, cx, cy);
    t.Map(x + 1, y, ux, uy);
    t.Map(x, y + 1, vx, vy);
    const double hx = r * std::hypot(ux - cx, vx - cx), hy = r * std::hypot(uy - cy, vy - cy);
    if (std::isnan(cx) || std::isnan(cy) || std::isnan(hx) || std::isnan(hy)) return;
    s.boundsMinX = std::min(s.boundsMinX, ClampBound(cx - hx));
    s.boundsMaxX = std::max(s.boundsMaxX, ClampBound(cx + hx));
    s.boundsMinY = std::min(s.boundsMinY, ClampBound(cy - hy));
    s.boundsMaxY = std::max(s.boundsMaxY, ClampBound(cy + hy));
  }
  // A shape of this aperture at (x, y): a circle as a disc, an obround as
  // the discs of its two ends, the others by their box.
  void AddAperture(const TGerberAperture* ap, double x, double y) {
    if (!ap) {
      Add(x, y, 0, 0);
      return;
    }
    const double w = ap->p[0], h = ap->p[1];
    switch (ap->type) {
      case gatCircle: AddDisc(x, y, w / 2); return;
      case gatOval: {
        const double r = std::min(w, h) / 2, along = std::fabs(w - h) / 2;
        AddDisc(x - (w > h ? along : 0), y - (w > h ? 0 : along), r);
        AddDisc(x + (w > h ? along : 0), y + (w > h ? 0 : along), r);
        return;
      }
      case gatRectangle: Add(x, y, w / 2, h / 2); return;
      default: Add(x, y, w / 2, w / 2); return;
    }
  }
  void Corners(double px, double py, double qx, double qy) {
    double x1, y1, x2, y2;
    t.Map(px, py, x1, y1);
    t.Map(qx, qy, x2, y2);
    if (std::isnan(x1) || std::isnan(y1) || std::isnan(x2) || std::isnan(y2)) return;
    s.boundsMinX = std::min({s.boundsMinX, ClampBound(x1), ClampBound(x2)});
    s.boundsMaxX = std::max({s.boundsMaxX, ClampBound(x1), ClampBound(x2)});
    s.boundsMinY = std::min({s.boundsMinY, ClampBound(y1), ClampBound(y2)});
    s.boundsMaxY = std::max({s.boundsMaxY, ClampBound(y1), ClampBound(y2)});
  }
};

// How far the copies of a step and repeat block reach from the first: its
// last column and row are added to a net's coordinates before the image
// and layer transforms, so the offsets turn, mirror and scale with it.
struct TRepeatSpan {
  double minX = 0, minY = 0, maxX = 0, maxY = 0;
};

TRepeatSpan RepeatSpan(const TGerberTransform& t, double repeatX, double repeatY) {
  TRepeatSpan span;
  if (repeatX == 0 && repeatY == 0) return span;
  double ox, oy;
  t.Map(0, 0, ox, oy);
  const double corners[3][2] = {{repeatX, 0}, {0, repeatY}, {repeatX, repeatY}};
  for (const auto& c : corners) {
    double x, y;
    t.Map(c[0], c[1], x, y);
    const double dx = ClampBound(x - ox), dy = ClampBound(y - oy);
    if (std::isnan(dx) || std::isnan(dy)) continue;
    span.minX = std::min(span.minX, dx);
    span.maxX = std::max(span.maxX, dx);
    span.minY = std::min(span.minY, dy);
    span.maxY = std::max(span.maxY, dy);
  }
  return span;
}

struct TMacroPoint {
  double x, y;
};

// (px, py) turned by `degrees` and moved to (dx, dy), as the macro shapes
// place their points.
TMacroPoint MacroPlace(double degrees, double dx, double dy, double px, double py) {
  const double r = degrees * std::numbers::pi / 180, c = std::cos(r), s = std::sin(r);
  return {c * px - s * py + dx, s * px + c * py + dy};
}

void AddMacroExtent(TExtent& e, const TGerberAperture& ap, double x, double y) {
  for (const TMacroPrimitive& m : ap.primitives) {
    const auto& p = m.p;
    switch (m.type) {
      case gatMacroCircle: e.AddDisc(x + p[2], y + p[3], p[1] / 2); break;
      case gatMacroPolygon: {
        const TPrimitivePlace q = PrimitivePlace(m);
        e.Add(x + q.x, y + q.y, p[4] / 2, p[4] / 2);
        break;
      }
      case gatMacroMoire:
      case gatMacroThermal: {
        const TPrimitivePlace q = PrimitivePlace(m);
        e.AddDisc(x + q.x, y + q.y, p[2] / 2);
        // A moire's cross hair may reach past its rings: its two bars.
        if (m.type == gatMacroMoire && p[7] > p[2]) {
          const double hx = p[7] / 2, hy = p[6] / 2;
          for (const double turn : {0.0, 90.0})
            for (const TMacroPoint& c :
                 {TMacroPoint{-hx, -hy}, TMacroPoint{hx, -hy}, TMacroPoint{hx, hy}, TMacroPoint{-hx, hy}}) {
              const TMacroPoint r = MacroPlace(q.degrees + turn, q.x, q.y, c.x, c.y);
              e.Add(x + r.x, y + r.y, 0, 0);
            }
        }
        break;
      }
      case gatMacroOutline: {
        const double n = RoundEven(p[1]);
        // Its points turned about the macro origin, as the outline is drawn.
        const double turn = 2 * n + 4 < kGerberParameterCount && n >= 0 ? p[std::size_t(2 * n + 4)] : 0;
        for (int k = 0; k <= n && 3 + 2 * k < kGerberParameterCount; ++k) {
          if (turn == 0) {
            e.Add(x + p[2 + 2 * k], y + p[3 + 2 * k], 0, 0);
          } else {
            const TMacroPoint q = MacroPlace(turn, 0, 0, p[2 + 2 * k], p[3 + 2 * k]);
            e.Add(x + q.x, y + q.y, 0, 0);
          }
        }
        break;
      }
      case gatMacroLine20:
        if (p[6] == 0) {
          e.Add(x + p[2], y + p[3], p[1] / 2, p[1] / 2);
          e.Add(x + p[4], y + p[5], p[1] / 2, p[1] / 2);
        } else {
          // The line's rectangle turned about the macro origin.
          const double dx = p[4] - p[2], dy = p[5] - p[3], len = std::hypot(dx, dy);
          const double nx = len > 0 ? -dy / len * p[1] / 2 : 0, ny = len > 0 ? dx / len * p[1] / 2 : 0;
          for (const TMacroPoint& c :
               {TMacroPoint{p[2] + nx, p[3] + ny}, TMacroPoint{p[2] - nx, p[3] - ny},
                TMacroPoint{p[4] - nx, p[5] - ny}, TMacroPoint{p[4] + nx, p[5] + ny}}) {
            const TMacroPoint q = MacroPlace(p[6], 0, 0, c.x, c.y);
            e.Add(x + q.x, y + q.y, 0, 0);
          }
        }
        break;
      case gatMacroLine21:
      case gatMacroLine22: {
        // The whole rectangle: about its centre (21) or from its lower left
        // corner (22), that point turned about the macro's origin.
        const TPrimitivePlace q = PrimitivePlace(m);
        const bool centred = m.type == gatMacroLine21;
        const double x0 = centred ? -p[1] / 2 : 0, y0 = centred ? -p[2] / 2 : 0;
        for (const TMacroPoint& c : {TMacroPoint{x0, y0}, TMacroPoint{x0 + p[1], y0},
                                     TMacroPoint{x0 + p[1], y0 + p[2]}, TMacroPoint{x0, y0 + p[2]}}) {
          const TMacroPoint r = MacroPlace(q.degrees, q.x, q.y, c.x, c.y);
          e.Add(x + r.x, y + r.y, 0, 0);
        }
        break;
      }
      default: break;
    }
  }
}

int32_t AddNet(TGerberImage& image, int32_t layer, int32_t netState) {
  TGerberNet net;
  net.layer = layer;
  net.netState = netState;
  image.nets.push_back(net);
  return int32_t(image.nets.size() - 1);
}

void BlockEnd(TGerberImage& image, TGerberParseState& s, TGerberReadContext& ctx, double unitFactor) {
  if (!s.changed) return;
  s.changed = false;
  if (s.apertureState == gasOff && !s.inRegion && s.interpolation != giRegionStart) {
    s.prevX = s.curX;
    s.prevY = s.curY;
    return;
  }
  int32_t index = AddNet(image, s.layer, s.netState);
  double dx = 1, dy = 1;
  if (image.format) {
    dx = kPow10[image.format->xDecimal];
    dy = kPow10[image.format->yDecimal];
  }
  dx *= unitFactor;
  dy *= unitFactor;
  const double sx = double(s.prevX) / dx, sy = double(s.prevY) / dy;
  const double ex = double(s.curX) / dx, ey = double(s.curY) / dy;
  const double ci = double(s.centreI) / dx, cj = double(s.centreJ) / dy;
  auto place = [&](TGerberNet& n) {
    n.startX = sx;
    n.startY = sy;
    n.stopX = ex;
    n.stopY = ey;
  };
  place(image.nets[index]);

  std::optional<TCircleSegment> arc;
  switch (s.interpolation) {
    case giClockwiseArc:
    case giCounterClockwiseArc: {
      const bool cw = s.interpolation == giClockwiseArc;
      arc = s.multiQuadrant ? CalcArcMultiQuadrant(sx, sy, ex, ey, cw, ci, cj)
                            : CalcArcSingleQuadrant(sx, sy, ex, ey, cw, ci, cj);
      break;
    }
    case giRegionStart:
      s.regionStartNet = index;
      s.inRegion = true;
      s.regionEdges = 0;
      ResetBounds(s);
      break;
    case giRegionEnd:
      if (s.regionStartNet >= 0) StoreBounds(image.nets[s.regionStartNet], s);
      s.regionStartNet = -1;
      s.inRegion = false;
      s.regionEdges = 0;
      break;
    default: break;
  }

  if (s.inRegion && s.regionStartNet >= 0) {
    if (s.apertureState == gasOff && s.interpolation != giRegionStart && s.regionEdges > 0) {
      // A move inside a region closes it and opens the next one there.
      image.nets[index].interpolation = giRegionEnd;
      const int32_t start = AddNet(image, s.layer, s.netState);
      image.nets[start].interpolation = giRegionStart;
      StoreBounds(image.nets[s.regionStartNet], s);
      s.regionStartNet = start;
      s.regionEdges = 0;
      index = AddNet(image, s.layer, s.netState);
      place(image.nets[index]);
      ResetBounds(s);
    } else if (s.interpolation != giRegionStart) {
      ++s.regionEdges;
    }
  }

  TGerberNet& net = image.nets[index];
  net.interpolation = s.interpolation;
  net.arc = -1;
  if ((s.interpolation == giClockwiseArc || s.interpolation == giCounterClockwiseArc) && s.centreI == 0 &&
      s.centreJ == 0) {
    net.interpolation = giLinear;
  } else if (arc) {
    net.arc = int32_t(image.arcs.size());
    image.arcs.push_back(*arc);
  }
  if (s.interpolation == giRegionStart || s.interpolation == giRegionEnd)
    s.interpolation = s.previousInterpolation;
  net.layer = s.layer;
  s.centreI = s.centreJ = 0;
  net.aperture = s.aperture;
  net.state = s.apertureState;
  s.prevX = s.curX;
  s.prevY = s.curY;

  if (!((net.aperture != 0 || s.inRegion) && net.state != gasOff && net.interpolation != giRegionStart))
    return;
  TGerberStats& st = image.stats;
  if (!s.inRegion) {
    const int32_t at = st.dCodeIndex[net.aperture];
    if (at >= 0) {
      ++st.dCodeList[at].count;
    } else {
      ctx.undefinedCodeBits.set(std::size_t(net.aperture));
      ++st.undefinedD;
    }
  }
  const TGerberLayer& layer = image.layers[s.layer];
  const double repeatX = ClampBound((double(layer.repeatX) - 1) * layer.stepX);
  const double repeatY = ClampBound((double(layer.repeatY) - 1) * layer.stepY);
  const TGerberTransform t = BoundsTransform(image, s.layer, net.netState);
  TExtent e{t, s};
  const TGerberAperture* ap = image.apertures[net.aperture].get();
  if (ap && ap->type == gatMacro) {
    AddMacroExtent(e, *ap, net.stopX, net.stopY);
  } else {
    const TCircleSegment* arc = image.ArcOf(net);
    if (arc && (net.interpolation == giClockwiseArc || net.interpolation == giCounterClockwiseArc)) {
      const TCircleSegment& c = *arc;
      const double sweep = c.endAngle - c.startAngle;
      const double n = RoundEven(std::fabs(sweep));
      const int steps = n > 720 ? 720 : int(n);  // sweeps stay within two turns
      for (int k = 0; k <= steps; ++k) {
        const double angle = (c.startAngle + k * sweep / std::max(steps, 1)) * std::numbers::pi / 180;
        e.AddAperture(ap, c.cx + c.width / 2 * std::cos(angle), c.cy + c.width / 2 * std::sin(angle));
      }
    } else {
      if (net.state != gasFlash) e.AddAperture(ap, net.startX, net.startY);
      e.AddAperture(ap, net.stopX, net.stopY);
    }
  }
  // Every copy of the block, where the image and layer transforms put it.
  const TRepeatSpan span = RepeatSpan(t, repeatX, repeatY);
  const double minX = ClampBound(s.boundsMinX + span.minX), minY = ClampBound(s.boundsMinY + span.minY);
  const double maxX = ClampBound(s.boundsMaxX + span.maxX), maxY = ClampBound(s.boundsMaxY + span.maxY);
  TGerberImageInfo& in = image.info;
  in.minX = std::min(in.minX, minX);
  in.minY = std::min(in.minY, minY);
  in.maxX = std::max(in.maxX, maxX);
  in.maxY = std::max(in.maxY, maxY);
  // The same by net state: the image justification moves each state's
  // nets by its own scale and mirror.
  if (net.netState >= 0) {
    if (image.netStateBounds.size() <= std::size_t(net.netState))
      image.netStateBounds.resize(std::size_t(net.netState) + 1);
    TGerberBounds& nb = image.netStateBounds[std::size_t(net.netState)];
    nb.minX = std::min(nb.minX, minX);
    nb.minY = std::min(nb.minY, minY);
    nb.maxX = std::max(nb.maxX, maxX);
    nb.maxY = std::max(nb.maxY, maxY);
  }
  if (ctx.measuring) {
    ctx.measureMinX = std::min(ctx.measureMinX, minX);
    ctx.measureMinY = std::min(ctx.measureMinY, minY);
    ctx.measureMaxX = std::max(ctx.measureMaxX, maxX);
    ctx.measureMaxY = std::max(ctx.measureMaxY, maxY);
  }
  if (!s.inRegion) {
    StoreBounds(net, s);
    ResetBounds(s);
  }
  if (net.state == gasFlash) s.apertureState = gasOff;
}

void NewNetStateWithUnit(TGerberImage& image, TGerberParseState& s, int32_t unit) {
  NewGerberNetState(image, s);
  image.netStates[s.netState].unit = unit;
}

void ParseGCode(TGerberBuffer& buffer, TGerberImage& image, TGerberParseState& s) {
  TGerberStats& st = image.stats;
  switch (buffer.ReadInteger()) {
    case 0: ++st.g00; break;
    case 1:
      s.interpolation = giLinear;
      ++st.g01;
      break;
    case 2:
      s.interpolation = giClockwiseArc;
      ++st.g02;
      break;
    case 3:
      s.interpolation = giCounterClockwiseArc;
      ++st.g03;
      break;
    case 4:
      buffer.SkipPast('*');
      ++st.g04;
      break;
    case 10:
      s.interpolation = giLinearX10;
      ++st.g10;
      break;
    case 11:
      s.interpolation = giLinearX01;
      ++st.g11;
      break;
    case 12:
      s.interpolation = giLinearX001;
      ++st.g12;
      break;
    case 36:
      s.previousInterpolation = s.interpolation;
      s.interpolation = giRegionStart;
      s.changed = true;
      ++st.g36;
      break;
    case 37:
      s.interpolation = giRegionEnd;
      s.changed = true;
      ++st.g37;
      break;
    case 54:
      if (buffer.Peek() == 'D') {
        buffer.Read();
        const int64_t d = buffer.ReadInteger();
        if (d >= 0 && d < kGerberApertureCount) s.aperture = int32_t(d);
      }
      ++st.g54;
      break;
    case 55: ++st.g55; break;
    case 70:
      NewNetStateWithUnit(image, s, guInch);
      ++st.g70;
      break;
    case 71:
      NewNetStateWithUnit(image, s, guMm);
      ++st.g71;
      break;
    case 74:
      s.multiQuadrant = false;
      ++st.g74;
      break;
    case 75:
      s.multiQuadrant = true;
      ++st.g75;
      break;
    case 90:
      if (image.format) image.format->coordinateMode = 0;
      ++st.g90;
      break;
    case 91:
      if (image.format) image.format->coordinateMode = 1;
      ++st.g91;
      break;
    default: ++st.unknownG; break;
  }
}

void ParseDCode(TGerberBuffer& buffer, TGerberImage& image, TGerberParseState& s) {
  TGerberStats& st = image.stats;
  const int64_t d = buffer.ReadInteger();
  switch (d) {
    case 0: ++st.dErrors; break;
    case 1:
      s.apertureState = gasOn;
      s.changed = true;
      ++st.d01;
      break;
    case 2:
      s.apertureState = gasOff;
      s.changed = true;
      ++st.d02;
      break;
    case 3:
      s.apertureState = gasFlash;
      s.changed = true;
      ++st.d03;
      break;
    default:
      if (d >= 0 && d < kGerberApertureCount) {
        s.aperture = int32_t(d);
      } else {
        ++st.dErrors;
      }
      s.changed = false;
      break;
  }
}

// X, Y, I or J: a coordinate or a centre offset in file units.
void ParseCoordinate(int c, TGerberBuffer& buffer, TGerberImage& image, TGerberParseState& s) {
  TGerberStats& st = image.stats;
  const bool yAxis = c == 'Y' || c == 'J';
  ++(c == 'X' ? st.x : c == 'Y' ? st.y : c == 'I' ? st.i : st.j);
  int digits = 0;
  const int64_t read = buffer.ReadInteger(&digits);
  const int64_t v = PadTrailingZeros(image, read, digits, yAxis);
  if (c == 'I' || c == 'J') {
    (yAxis ? s.centreJ : s.centreI) = v;
  } else {
    int64_t& cur = yAxis ? s.curY : s.curX;
    cur = image.format && image.format->coordinateMode == 1 ? SaturatingAdd(cur, v) : v;
  }
  s.changed = true;
}

bool IsSpace(int c) { return c == 0 || c == '\t' || c == '\n' || c == '\r' || c == ' '; }

}  // namespace

bool ParseGerber(int level, TGerberImage& image, TGerberParseState& state, TGerberReadContext& ctx,
                 std::string& message, const std::string& folder, TGerberBuffer& buffer) {
  TGerberStats& st = image.stats;
  bool stopSeen = false;
  for (;;) {
    const double unitFactor = GerberUnitFactor(image.netStates[state.netState]);
    const int c = buffer.Read();
    if (c == kGerberEnd) break;
    switch (c) {
      case 0:
      case '\t':
      case '\n':
      case '\r':
      case ' ': break;
      case 'G': ParseGCode(buffer, image, state); break;
      case 'D': ParseDCode(buffer, image, state); break;
      case 'M': {
        const int64_t m = buffer.ReadInteger();
        if (m == 0) ++st.m00;
        if (m == 1) ++st.m01;
        if (m == 2) ++st.m02;
        if (m >= 0 && m <= 2) {
          stopSeen = true;
        } else {
          ++st.unknownM;
        }
        break;
      }
      case 'X':
      case 'Y':
      case 'I':
      case 'J': ParseCoordinate(c, buffer, image, state); break;
      case ';': buffer.SkipLine(); break;
      case '%':
        for (;;) {
          ParseGerberParameter(level, buffer, image, message, folder, state, ctx);
          if (!message.empty()) return stopSeen;
          int n = buffer.Read();
          while (IsSpace(n)) n = buffer.Read();
          if (n == '%' || n == kGerberEnd) break;
          buffer.Unread();
        }
        break;
      case '*':
        ++st.star;
        BlockEnd(image, state, ctx, unitFactor);
        break;
      default: ++st.unknownChars; break;
    }
  }
  return stopSeen;
}

// The most nets reserved before a file is parsed.
constexpr std::ptrdiff_t kNetReserveBound = 1 << 20;

std::unique_ptr<TGerberImage> ParseGerberImage(TGerberBuffer& buffer, const std::string& folder,
                                               TGerberReadContext& ctx, std::string& message) {
  auto image = NewGerberImage("RS274-X (Gerber) File");
  image->kind = 0;
  ctx.measuring = false;
  ctx.tokenText.clear();
  ctx.tokenPos = 0;
  ctx.includeLoads = 0;
  TGerberParseState state;
  state.layer = 0;
  state.netState = 0;
  state.multiQuadrant = ctx.quadrantOption == 0;
  // About one net a block: room for them at once rather than copies of a
  // growing list (bounded, so that a file of stars reserves no more than a
  // board of a million nets).
  const std::span<const uint8_t> bytes = buffer.bytes();
  const auto blocks =
      std::count(bytes.begin() + std::ptrdiff_t(buffer.position()), bytes.end(), uint8_t('*'));
  image->nets.reserve(image->nets.size() + std::size_t(std::min<std::ptrdiff_t>(blocks, kNetReserveBound)));
  AdviseHugePages(image->nets.data(), image->nets.capacity() * sizeof(TGerberNet));
  ParseGerber(1, *image, state, ctx, message, folder, buffer);
  FinishKnockoutMeasure(*image, ctx);
  ApplyImageJustification(*image);
  if (!message.empty()) return nullptr;
  return image;
}

}  // namespace kv
