/*
 * Draws comment records (lines, polylines, filled surfaces, rectangles and long circles) through
 * the view's line, pen and fill objects. Drawing starts at a layer pass, a selection pass or a
 * single record; each painter first sets the pen with SetCommentPen, then strokes the outline or
 * builds a temporary polygon for the fill engine. Record coordinates stay in micrometres until the
 * last step, where kWorld turns them into world units. The point list points_ and the placement
 * MacroPlacement are shared state: CollectPoints must have filled points_ for the current record
 * before WalkPoints reads it. Fills come before outlines, so that the outline lies on top.
 */
#include "render/comment_painters.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "comments/comment_objects.h"
#include "comments/comment_store.h"
#include "hpgl/arcs.h"
#include "hpgl/rtl/raster_images.h"
#include "model/numeric.h"
#include "program/color_index.h"
#include "render/comment_paint_support.h"
#include "render/devices.h"
#include "render/line_types.h"
#include "render/render_view.h"
#include "render/text_renderer.h"

namespace kv {

using namespace comment_paint;

namespace {

// The fill of a surface byte: fill type, hatch angle, polygon fill flag.
struct TSurfaceFill {
  uint8_t fillType;
  // Degrees. FillSurfaceComment adds the placement's angle to it, so the hatch turns with a placed
  // macro.
  double angle;
  uint8_t fillFlag;
};
// Surfaces 2 to 7 are the hatched ones; everything else, 0 and 1 included, falls to the default
// entry. The crossed type 4 needs only 0 and 45 degrees, because a crossing at 90 looks the same
// as one at 0.
TSurfaceFill SurfaceFill(uint8_t surface) {
  switch (surface) {
    case 2: return {3, 0, 1};
    case 3: return {3, 90, 1};
    case 4: return {4, 0, 0};
    case 5: return {3, 45, 1};
    case 6: return {3, -45, 1};
    case 7: return {4, 45, 0};
    default: return {1, 0, 1};
  }
}

// The polygon store's input state, kept around a polygon the painters
// build so that the interpreter's templates are not disturbed.
class TPolygonBuild {
 public:
  explicit TPolygonBuild(TPolygonStore& s)
      : s_(s),
        header_(s.HeaderTemplate),
        vertex_(s.VertexTemplate),
        count_(s.PolygonVertexCount),
        current_(s.CurrentPolygon),
        currentVertex_(s.CurrentVertex) {
    // Count and templates start from nothing, so no field of a polygon the interpreter is in the
    // middle of reaches the one built here. The current indices are only saved; AddPolygonVertex
    // moves them.
    s.PolygonVertexCount = 0;
    s.HeaderTemplate = TPolygonHeader{};
    s.VertexTemplate = TPolygonVertex{};
  }
  // The polygon is owned here unless the caller has set `polygon` to 0 to hand it over. It is
  // freed before the saved values return, so nothing that freeing changes in the store's input
  // state survives.
  ~TPolygonBuild() {
    if (polygon) s_.FreePolygon(polygon);
    s_.HeaderTemplate = header_;
    s_.VertexTemplate = vertex_;
    s_.PolygonVertexCount = count_;
    s_.CurrentPolygon = current_;
    s_.CurrentVertex = currentVertex_;
  }
  // A copy would free the same polygon a second time and restore the store's state twice.
  TPolygonBuild(const TPolygonBuild&) = delete;
  TPolygonBuild& operator=(const TPolygonBuild&) = delete;

  // Adds one vertex (world units).
  void Add(double x, double y, uint8_t phase, uint8_t kind = 2, double parameter = 0, uint8_t direction = 0) {
    // Phase 0 starts a ring with the pen up and 1 continues it. Kind 2 is a plain point or the end
    // of an arc; an arc is three vertices in a row: kind 0 at its start with the radius as
    // parameter and the direction, kind 1 at its centre with the chord limit, kind 2 at its end.
    TPolygonVertex& v = s_.VertexTemplate;
    v.X = x;
    v.Y = y;
    v.Phase = phase;
    v.PenUp = phase == 0;
    v.Kind = kind;
    v.Parameter = parameter;
    v.Direction = direction;
    v.SubPolygon = sub;
    s_.AddPolygonVertex();
    polygon = s_.CurrentPolygon;
    // Kept exactly as passed in, so that callers can test with == whether a ring is already back
    // at its start.
    lastX = x;
    lastY = y;
    ++count;
  }
  // This is the template, not the stored header: what is set here reaches the polygon when Close
  // copies it.
  TPolygonHeader& Header() { return s_.HeaderTemplate; }
  // Marks the last vertex as closing and stores the header.
  void Close() {
    if (!polygon) return;
    // The template is about to overwrite the whole stored header, so the links to neighbouring
    // polygons and to the vertex chain are taken out first and put back afterwards. Losing them
    // would cut the polygon out of the store.
    TPolygonHeader& h = s_.headers[polygon];
    if (TPolygonVertex* v = s_.vertices.Find(h.LastVertex)) v->Phase = 2;
    const uint32_t next = h.Next, prev = h.Prev, first = h.FirstVertex, last = h.LastVertex;
    h = s_.HeaderTemplate;
    h.Next = next;
    h.Prev = prev;
    h.FirstVertex = first;
    h.LastVertex = last;
  }

  // 0 while no vertex has been added, and again after the polygon was handed over.
  uint32_t polygon = 0;
  // Ring number given to each vertex; the surface fill raises it at every new section.
  uint8_t sub = 0;
  int count = 0;
  double lastX = 0, lastY = 0;

 private:
  TPolygonStore& s_;
  const TPolygonHeader header_;
  const TPolygonVertex vertex_;
  const int32_t count_;
  const uint32_t current_, currentVertex_;
};

// The rounded corner at C between B and N: centre, tangent angles and
// direction (micrometres, degrees).
struct TFillet {
  // alpha and beta are the directions from the centre to the points where the arc leaves the side
  // B-C and joins the side C-N.
  double cx, cy, alpha, beta;
  bool ccw;
};
TFillet ComputeFillet(double bx, double by, double cx, double cy, double nx, double ny, double r) {
  // Each side's direction plus 90 gives its normal. Example with B (0,0), C (10,0), N (10,10), r
  // 2: a = 90 and b = 180, a left turn, so both are turned by 180 to 270 and 360. The middle m is
  // 315, h = 2 / cos 45 = 2.83, and the centre comes out at (8,2), with tangent points (8,0) and
  // (10,2).
  double a = ArcTan2Deg(cy - by, cx - bx) + 90;
  double b = ArcTan2Deg(ny - cy, nx - cx) + 90;
  // Takes the short way round across the 180 degree jump: a = 260 and b = -80 become 260 and 280,
  // a turn of 20 instead of 340.
  if (std::fabs(a - b) > 180) b += a > b ? 360 : -360;
  bool ccw = false;
  if (a - b < 0) {
    a += 180;
    b += 180;
    ccw = true;
  }
  const double m = (a + b) / 2;
  // A path that doubles back on itself has a half turn of 90 degrees and a cosine of 0; the lower
  // limit keeps h finite.
  const double h = r / std::max(CosDeg(std::fabs(a - m)), 0.00001);
  return {cx - h * CosDeg(m), cy - h * SinDeg(m), a, b, ccw};
}

}  // namespace

// Every setting other than 1 and 2 copies, so 0 and 3 give the same result.
uint8_t CommentLayerPenMode(uint8_t penMergeSetting) {
  return penMergeSetting == 1 ? cpmMerge : penMergeSetting == 2 ? cpmXor : cpmCopy;
}

TCommentPainters::TCommentPainters(TRenderView& form, TCommentStore& store) : form_(form), store_(store) {}

// Looks at the list heads only: a list whose records are all deleted or on hidden layers still
// counts.
bool TCommentPainters::HasComments() const {
  const ComFileDataTyp* root = store_.CommentRoot();
  if (!root) return false;
  return std::any_of(root->lists.begin(), root->lists.end(),
                     [](const TComList& l) { return l.head != nullptr; });
}

// ---- device helpers -------------------------------------------------------------------

void TCommentPainters::MoveTo(double x, double y) { form_.Lines().MoveToWorld(x * kWorld, y * kWorld); }
void TCommentPainters::LineTo(double x, double y) { form_.Lines().LineToWorld(x * kWorld, y * kWorld); }

// Angles are in degrees. The chord count is left in the context after the call, so each user of
// DrawArc has to set its own.
void TCommentPainters::Arc(bool ccw, double cx, double cy, double r, double a0, double a1, int32_t chords) {
  form_.Context().arcResolution = chords;
  form_.Context().DrawArc(false, ccw, 1, 1, cx * kWorld, cy * kWorld, r * kWorld, a0, a1);
}

// ---- the comment pen --------------------------------------------------------------------

void TCommentPainters::SetCommentPen(uint8_t c, int32_t width, uint8_t penMode,
                                     const std::array<uint8_t, 4>& gaps, int32_t pitch, uint8_t lineKind) {
  TRenderView& f = form_;
  TPlayerState& p = f.player;
  const TSettings& s = f.settings();
  const TPenTables& pens = f.pens();
  TOutputJob& job = f.job();
  // 1. The slot's own width.
  const bool widthFlag = p.penWidthGivenFlag;
  p.penWidthGivenFlag = true;
  p.penWidthGiven[c] = float(width * 0.01);
  // 2. The slot's colour.
  const bool swapOff = f.Context().colorSwapOff;
  uint32_t colour;
  // Erasing draws in the background's colour. The swap flag is put back in step 7, so fills made
  // after this call need their own TSwapOff.
  if (penMode == cpmErase) {
    colour = pens.PenTableColors[s.BackgroundColor];
    f.Context().colorSwapOff = true;
  } else if (s.IgnorePenColor) {
    colour = pens.PenTableColors[c];
  } else {
    colour = ColorIndexToRgb(c);
  }
  job.PenColors[c] = colour;
  // 3. Plot output above level 1 gets the colour.
  TPlotterDevice* plot = f.Device().PlotWriter();
  if (plot && job.HpglLevel < 2) plot = nullptr;
  // Compared before SelectPen, while CurrentPen is still the previous pen. The low byte of the
  // colour goes first: pen 3 with colour 0x0000FF writes "PC3,255,0,0;", the last comma being
  // turned into the semicolon.
  if (plot && f.Context().CurrentPen != c) {
    std::string pc = "PC";
    for (uint32_t v : {uint32_t(c), colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF}) {
      pc += std::to_string(v);
      pc += ',';
    }
    pc.back() = ';';
    plot->Write(pc);
  }
  // 4. The merge setting by MC code.
  const int8_t merge = f.Context().mergeSettingOverride;
  const uint8_t mergeCode = p.mergeCode;
  const bool whitePaper = f.Context().paperColor == kWhite;
  // The override and the merge code are lent to the pen and line type selection only; step 7
  // returns the saved values. The code also depends on the paper, since merge and xor use other
  // codes on white than on a coloured ground.
  f.Context().mergeSettingOverride = 3;
  p.mergeCode = penMode == cpmMerge ? (whitePaper ? 160 : 250)
                : penMode == cpmXor ? (whitePaper ? 165 : 86)
                                    : 204;
  // 5. The pen.
  f.Context().PenReselect = true;
  f.Context().SelectPen(c);
  // 6. The line kind's row of the line-type lengths with the record's gaps.
  int k = 255;
  if (lineKind >= 6 && lineKind <= 13) {
    k = lineKind - 5;
    // A copy, so the record's gaps never reach the settings.
    TLineTypeLengths L = s.LineKindPatternLengths;
    // The rows' first entries: type 1 at 0, 2 at 2, 3 at 4, 4 at 6, 5 at 9, 6 at 12.
    static constexpr int kRow[9] = {0, 0, 2, 4, 6, 9, 12, 12, 12};
    // Line kind 9 gives k = 4 and row 6: gaps[3] goes to L[6], gaps[1] to L[7] and gaps[2] to
    // L[8]. Types 6, 7 and 8 share the row at 12.
    const std::size_t r = std::size_t(kRow[k]);
    L[r] = gaps[3];  // the gap
    if (k == 1) {
      L[r + 1] = gaps[2];  // the dot
    } else {
      L[r + 1] = gaps[1];              // the long dash
      if (k >= 4) L[r + 2] = gaps[2];  // the short dash
    }
    InitLineTypePattern(f.Context().LineTypePatterns, k, true, L);
    if (plot) {
      const TLineTypeEntry& e = f.Context().LineTypePatterns[std::size_t(k)];
      // Types 1 to 3 have 2 entries, 4 and 5 have 4, 6 and 7 have 6, and 8 has 8. Writing starts
      // at entry 1, and the UL goes out before SetLineType so that the plot file defines the
      // pattern before it is used.
      const int entries = k > 7 ? 8 : k > 5 ? 6 : k > 3 ? 4 : 2;
      std::string ul = "UL";
      ul += std::to_string(k);
      for (int i = 1; i <= entries; ++i) {
        ul += ',';
        ul += std::to_string(e[std::size_t(i)]);
      }
      ul += ';';
      plot->Write(ul);
    }
  }
  // 7. The line type without the settings' lengths; the switches back.
  const bool userOff = f.Context().userLengthsOff;
  f.Context().userLengthsOff = true;
  // The pitch comes in micrometres and the length is in units of 25 of them, cut to a whole
  // number: 1016 gives 40, and anything below 25 gives 0.
  f.Lines().SetLineType(k, pitch / 25);
  f.Context().userLengthsOff = userOff;
  // Every newly set pen begins its pattern from the start.
  f.Lines().patternPhase = 0;
  p.penWidthGivenFlag = widthFlag;
  f.Context().colorSwapOff = swapOff;
  f.Context().mergeSettingOverride = merge;
  p.mergeCode = mergeCode;
  store_.CommentPenUsed[c] = 1;
}

// ---- straight lines, arrows and clouds ------------------------------------------------------

void TCommentPainters::DrawLineComment(const ComLinDataTyp& l, uint8_t penMode) {
  const TShapeState state(form_);
  SetCommentPen(l.lineColor, l.lineWidth, penMode, l.gaps, l.pitch, l.lineKind);
  // A cloud takes precedence, so a cloud line shows no arrow heads. The pitch serves as bump
  // width, arrow head length and pattern length alike.
  if (l.cloud)
    DrawCloudLine(l.pitch, l.x1, l.y1, l.x2, l.y2);
  else
    DrawArrowLine(l.startArrow != 0, l.endArrow != 0, l.x1, l.y1, l.x2, l.y2, l.pitch);
}

void TCommentPainters::DrawArrowLine(bool startArrow, bool endArrow, double sx, double sy, double ex,
                                     double ey, double L) {
  // Equal ends give no direction for a head, and nothing is drawn, not even a dot.
  if (sx == ex && sy == ey) return;
  if (!startArrow && !endArrow) {
    MoveTo(sx, sy);
    LineTo(ex, ey);
    return;
  }
  const double a = ArcTan2Deg(ey - sy, ex - sx);
  if (startArrow) {
    // A head is one stroke from barb to tip to barb, each barb L long and 15 degrees off the line.
    // For a line from (0,0) to (100,0) with L = 10 the end barbs lie at x = 90.34 and y = -2.59
    // and 2.59.
    MoveTo(sx + L * CosDeg(a + 15), sy + L * SinDeg(a + 15));
    LineTo(sx, sy);
    LineTo(sx + L * CosDeg(a - 15), sy + L * SinDeg(a - 15));
  }
  // The start head has left the pen at the tip of a barb, so the shaft needs its own move.
  MoveTo(sx, sy);
  LineTo(ex, ey);
  if (endArrow) {
    MoveTo(ex - L * CosDeg(a + 15), ey - L * SinDeg(a + 15));
    LineTo(ex, ey);
    LineTo(ex - L * CosDeg(a - 15), ey - L * SinDeg(a - 15));
  }
}

void TCommentPainters::DrawSegmentArrows(bool first, bool second, double x1, double y1, double x2, double y2,
                                         double L) {
  // Draws heads only: the two points merely give the direction. The pen ends on a barb, and a
  // caller that goes on drawing must move back first.
  if ((x1 == x2 && y1 == y2) || (!first && !second)) return;
  const double a = ArcTan2Deg(y2 - y1, x2 - x1);
  if (first) {
    MoveTo(x1 + L * CosDeg(a + 15), y1 + L * SinDeg(a + 15));
    LineTo(x1, y1);
    LineTo(x1 + L * CosDeg(a - 15), y1 + L * SinDeg(a - 15));
  }
  if (second) {
    MoveTo(x2 - L * CosDeg(a + 15), y2 - L * SinDeg(a + 15));
    LineTo(x2, y2);
    LineTo(x2 - L * CosDeg(a - 15), y2 - L * SinDeg(a - 15));
  }
}

void TCommentPainters::DrawArcArrows(bool startArrow, bool endArrow, double sx, double sy, double tx,
                                     double ty, double ex, double ey, double L) {
  const TArcFromPoints a = ArcFromThreePoints(sx, sy, tx, ty, ex, ey);
  if (a.kind == akArc || a.kind == akCircle) {
    const bool ccw = a.sweep > 0;
    // The tangent is passed on as a segment to a distant point; its length has no effect on the
    // head.
    constexpr double kFar = 100000;
    if (startArrow) {
      const double t = a.startAngle + (ccw ? 90 : -90);
      DrawSegmentArrows(true, false, sx, sy, sx + kFar * CosDeg(t), sy + kFar * SinDeg(t), L);
    }
    if (endArrow) {
      // Points back along the tangent, against the travel. A counterclockwise arc ending at 90
      // degrees arrives heading towards 180, so t is 0 and the helper segment comes in from that
      // side.
      const double t = a.endAngle + (ccw ? -90 : 90);
      DrawSegmentArrows(false, true, ex + kFar * CosDeg(t), ey + kFar * SinDeg(t), ex, ey, L);
    }
  } else if (a.kind == akStraight) {
    DrawSegmentArrows(startArrow, endArrow, sx, sy, ex, ey, L);
  }
}

void TCommentPainters::DrawCloudLine(double p, double sx, double sy, double ex, double ey) {
  form_.Context().arcResolution = 6;
  MoveTo(sx, sy);
  // A pitch of nothing, or bumps smaller than a device unit, draw the
  // straight line (the bumps of a zero pitch would never reach the end).
  if (!(p > 0) || form_.Context().WorldLengthToDevice(p * kWorld) < 1) {
    LineTo(ex, ey);
    return;
  }
  const double a = ArcTan2Deg(ey - sy, ex - sx);
  const double D = Distance(sx, sy, ex, ey);
  const double ux = CosDeg(a), uy = SinDeg(a);
  // Only the bumps near the view are drawn: a long line of small bumps
  // zoomed in would otherwise cost its whole length in bumps.
  const TViewTransform& v = form_.view;
  const double m = p;
  // The view's bounds are brought to micrometres and widened by one pitch. X may run either way,
  // hence min and max; Y is taken as ascending.
  const double bx0 = std::min(v.X0d, v.X1d) * 25 - m, bx1 = std::max(v.X0d, v.X1d) * 25 + m;
  const double by0 = v.Y0d * 25 - m, by1 = v.Y1d * 25 + m;
  double t0 = 0, t1 = D;
  // Each call cuts the range t0..t1 by one side of the view. As (ux, uy) has length 1, t is a
  // distance along the line in micrometres. A line parallel to a side and outside it sets t0
  // beyond D, which leaves the range empty.
  auto clip = [&](double q, double d) {  // keeps q + t d >= 0
    if (d == 0) {
      if (q < 0) t0 = D + 1;
      return;
    }
    const double t = -q / d;
    if (d > 0)
      t0 = std::max(t0, t);
    else
      t1 = std::min(t1, t);
  };
  clip(sx - bx0, ux);
  clip(bx1 - sx, -ux);
  clip(sy - by0, uy);
  clip(by1 - sy, -uy);
  const double bumps = std::floor(D / p);
  // One more bump is kept at either end. With D = 1000, p = 100, t0 = 320 and t1 = 540, first is 2
  // and last is 7, so bumps 2 to 6 are drawn. An empty range sets both to the bump count, which
  // skips them all.
  const double first = t0 <= t1 ? std::max(0.0, std::floor(t0 / p) - 1) : bumps;
  const double last = t0 <= t1 ? std::min(bumps, std::ceil(t1 / p) + 1) : bumps;
  double k = 0, done = 0;
  double x = sx, y = sy;
  bool moved = false;
  while (D - done >= p) {
    if (k >= last) {
      // The rest lies outside the view.
      done = bumps * p;
      x = sx + ux * done;
      y = sy + uy * done;
      moved = true;
      break;
    }
    if (k < first) {
      // Outside the view: the first bump near it starts where these end.
      k = first;
      moved = true;
    } else {
      // Half a circle from the back point clockwise over a - 270 to the front point, so the bumps
      // stand to the left of the travel.
      Arc(false, x + ux * p / 2, y + uy * p / 2, p / 2, a - 180, a - 360, 6);
      k += 1;
      moved = false;
    }
    // Worked out from k each time rather than summed, so rounding errors do not grow along a long
    // line.
    done = k * p;
    x = sx + ux * done;
    y = sy + uy * done;
  }
  // Skipped bumps leave the pen behind; the remainder must start where the last whole bump would
  // have ended.
  if (moved) MoveTo(x, y);
  const double r = D - done;
  // A short remainder becomes a straight piece, a longer one a smaller bump. With a pitch of 100,
  // a rest of 20 is a line and a rest of 60 a half circle of radius 30.
  if (r <= p / 4) {
    LineTo(ex, ey);
  } else {
    Arc(false, (x + ex) / 2, (y + ey) / 2, r / 2, a - 180, a - 360, 6);
  }
}

// ---- polylines and surfaces ---------------------------------------------------------------

void TCommentPainters::CollectPoints(const ComFLinDataTyp& pl) {
  // Overwrites the list of the previous call. The placement is applied to local copies, so the
  // record itself keeps its coordinates.
  points_.clear();
  for (const ComPntDataTyp* q = pl.firstPoint; q; q = q->next) {
    int32_t x = q->x, y = q->y;
    if (MacroPlacement.active) TransformPointByPlacement(MacroPlacement, x, y);
    points_.push_back({double(x), double(y), q->code});
  }
}

void TCommentPainters::DrawPolylineComment(const ComFLinDataTyp& pl, uint8_t penMode) {
  const TSettings& s = form_.settings();
  // 1. The fill first.
  const bool plainSurface = pl.surface != 0 && !pl.cloud && !pl.bspline && !pl.startArrow && !pl.endArrow;
  if (plainSurface && !s.IgnoreFills) FillSurfaceComment(pl, penMode);
  // 2. A surface with line colour 0 has no outline (a hairline when fills
  // are ignored).
  const TShapeState state(form_);
  int32_t width = pl.lineWidth;
  if (pl.lineColor == 0 && pl.surface != 0) {
    if (!s.IgnoreFills) return;
    width = 0;
  }
  // 3. The pattern length.
  double P = pl.pitch / 25.0;
  if (pl.surface >= 2 && pl.surface <= 7 && pl.lineKind >= 5 && pl.lineKind <= 13)
    P = UserPatternLength(pl.lineKind - 5, s);
  // 4. Scaled with the placement.
  double pitch = pl.pitch;
  if (MacroPlacement.active && MacroPlacement.scale != 1) {
    width = Round32(width * double(MacroPlacement.scale));
    pitch *= MacroPlacement.scale;
    P *= MacroPlacement.scale;
  }
  // 5. The pen.
  SetCommentPen(pl.lineColor, width, penMode, pl.gaps, Round32(P * 25), pl.lineKind);
  // 6. The points.
  CollectPoints(pl);
  const std::vector<TPoint>& q = points_;
  const std::size_t n = q.size();
  if (n == 0) return;
  // Splines and clouds ignore the point codes: arcs, corner radii and section starts have no
  // effect, and all points form one path.
  if (pl.bspline) {
    // Quadratic B-spline through the midpoints: nine of the ten points of
    // each piece.
    MoveTo(q[0].x, q[0].y);
    if (n == 1) return;
    // Straight to the first midpoint, then one piece for each inner point with that point as
    // control, then straight to the last point. Two points have no inner point and give a straight
    // line through their midpoint.
    LineTo((q[0].x + q[1].x) / 2, (q[0].y + q[1].y) / 2);
    for (std::size_t i = 1; i + 1 < n; ++i) {
      const TDcPoint p0{Round32((q[i - 1].x + q[i].x) / 2), Round32((q[i - 1].y + q[i].y) / 2)};
      const TDcPoint p1{Round32(q[i].x), Round32(q[i].y)};
      const TDcPoint p2{Round32((q[i].x + q[i + 1].x) / 2), Round32((q[i].y + q[i + 1].y) / 2)};
      const std::array<TDcPoint, 10> c = QuadSplinePoints(p0, p1, p2);
      for (int j = 0; j < 9; ++j) LineTo(c[std::size_t(j)].x, c[std::size_t(j)].y);
    }
    LineTo(q[n - 1].x, q[n - 1].y);
    return;
  }
  if (pl.cloud) {
    for (std::size_t i = 0; i < n; ++i) {
      // The last point is paired with itself, which adds no bump, only a line of no length.
      const TPoint& b = i + 1 < n ? q[i + 1] : q[i];
      DrawCloudLine(pitch, q[i].x, q[i].y, b.x, b.y);
    }
    return;
  }
  WalkPoints(pl);
  // The end arrow after the last point.
  if (pl.endArrow && n >= 2) {
    if (n >= 3 && q[n - 2].code == kArcThroughCode)
      DrawArcArrows(false, true, q[n - 3].x, q[n - 3].y, q[n - 2].x, q[n - 2].y, q[n - 1].x, q[n - 1].y,
                    pitch);
    else
      DrawSegmentArrows(false, true, q[n - 2].x, q[n - 2].y, q[n - 1].x, q[n - 1].y, pitch);
  }
}

// Point by point: runs, arcs through -2 points, rounded corners, start
// arrows at the start of every run.
void TCommentPainters::WalkPoints(const ComFLinDataTyp& pl) {
  const std::vector<TPoint>& q = points_;
  const std::size_t n = q.size();
  // Repeats the caller's scaling, because the record still holds the unscaled pitch.
  const double pitch =
      MacroPlacement.active && MacroPlacement.scale != 1 ? pl.pitch * MacroPlacement.scale : double(pl.pitch);
  for (std::size_t i = 0; i < n; ++i) {
    const TPoint& C = q[i];
    int32_t code = C.code;
    const bool runStart = i == 0 || IsSectionStart(code);
    // A section start carries its ordinary code less 10; adding 10 gives that back for the tests
    // below.
    if (IsSectionStart(code)) code += 10;
    // The next point counts only within the same run, so the last point of a run is never rounded
    // and never taken as an arc's through point.
    const bool hasN = i + 1 < n && !IsSectionStart(q[i + 1].code);
    if (runStart) {
      MoveTo(C.x, C.y);
      if (pl.startArrow) {
        if (code == kArcStartCode && i + 2 < n)
          DrawArcArrows(true, false, C.x, C.y, q[i + 1].x, q[i + 1].y, q[i + 2].x, q[i + 2].y, pitch);
        else if (i + 1 < n)
          DrawSegmentArrows(true, false, C.x, C.y, q[i + 1].x, q[i + 1].y, pitch);
        MoveTo(C.x, C.y);
      }
      continue;
    }
    const TPoint& B = q[i - 1];
    // N is not skipped. The next turn handles it as a point of its own, and a plain line there
    // begins and ends at N.
    if (code == kArcThroughCode && hasN) {
      const TPoint& N = q[i + 1];
      const TArcFromPoints a = ArcFromThreePoints(B.x, B.y, C.x, C.y, N.x, N.y);
      const double r = Distance(a.cx, a.cy, B.x, B.y);
      if (a.kind == akArc)
        Arc(a.sweep > 0, a.cx, a.cy, r, a.startAngle, a.endAngle, SweepChords(a.sweep, 5));
      else if (a.kind == akCircle)
        Arc(a.sweep > 0, a.cx, a.cy, r, a.startAngle, a.startAngle + (a.sweep > 0 ? 360 : -360), 72);
      else if (a.kind == akStraight)
        LineTo(N.x, N.y);
      continue;
    }
    // A positive code is the corner radius in micrometres. The line stops at the first tangent
    // point, and the next segment starts from the arc's end, so C itself is not touched.
    if (code > 0 && hasN) {
      const TPoint& N = q[i + 1];
      const TFillet t = ComputeFillet(B.x, B.y, C.x, C.y, N.x, N.y, code);
      LineTo(t.cx + code * CosDeg(t.alpha), t.cy + code * SinDeg(t.alpha));
      Arc(t.ccw, t.cx, t.cy, code, t.alpha, t.beta, SweepChords(t.alpha - t.beta, 5));
      continue;
    }
    LineTo(C.x, C.y);
  }
}

void TCommentPainters::FillSurfaceComment(const ComFLinDataTyp& pl, uint8_t penMode) {
  TRenderView& f = form_;
  // A writer that collects fills before it writes takes them in its
  // collection pass only.
  const TCommentFills use = f.Device().CommentFills();
  // Leaves before any state is changed or a polygon is built.
  if (use == TCommentFills::Skip) return;
  const TShapeState state(f);
  TPlayerState& p = f.player;
  p.shadeLevel = 100;
  p.shading = false;
  const TSurfaceFill fill = SurfaceFill(pl.surface);
  TPolygonBuild poly(f.drawing().polygons);
  TPolygonHeader& h = poly.Header();
  TIntRect box{pl.xmin, pl.ymin, pl.xmax, pl.ymax};
  double spacing = pl.hatchPitch / 25;
  double pitch = pl.pitch;
  double angle = fill.angle;
  // The bounding box, the hatch spacing, the pattern pitch and the hatch angle all have to follow
  // the placement, as the points do in CollectPoints.
  if (MacroPlacement.active) {
    TransformRect(MacroPlacement.offsetX, MacroPlacement.offsetY, box, MacroPlacement.scale,
                  MacroPlacement.angle);
    spacing *= MacroPlacement.scale;
    pitch *= MacroPlacement.scale;
    angle += MacroPlacement.angle;
  }
  h.XMin = box.x1 / 25;
  h.YMin = box.y1 / 25;
  h.XMax = box.x2 / 25;
  h.YMax = box.y2 / 25;
  h.Fillable = 1;
  h.FillFlag = fill.fillFlag;
  h.HatchAngle = angle;
  // The outline's walk, as vertices.
  CollectPoints(pl);
  const std::vector<TPoint>& q = points_;
  const std::size_t n = q.size();
  double runX = 0, runY = 0;
  // Drops a point equal to the last vertex, so repeated points add no edge of zero length.
  auto plain = [&](double x, double y) {
    const double wx = x * kWorld, wy = y * kWorld;
    if (poly.count > 0 && wx == poly.lastX && wy == poly.lastY) return;
    poly.Add(wx, wy, 1);
  };
  auto arc = [&](double sx, double sy, double cx, double cy, double ex, double ey, double r, bool ccw,
                 int32_t chords, bool penUpStart) {
    poly.Add(sx * kWorld, sy * kWorld, penUpStart ? 0 : 1, 0, r * kWorld, ccw ? 1 : 0);
    poly.Add(cx * kWorld, cy * kWorld, 1, 1, chords);
    poly.Add(ex * kWorld, ey * kWorld, 1, 2);
  };
  // Set when an arc's end vertex already stands for the next point. Unlike in the outline, passing
  // that point again would add to the polygon. A rounded corner does not set it, because its arc
  // ends before N.
  bool afterArc = false;
  for (std::size_t i = 0; i < n; ++i) {
    const TPoint& C = q[i];
    int32_t code = C.code;
    const bool runStart = i == 0 || IsSectionStart(code);
    if (IsSectionStart(code)) code += 10;
    const bool hasN = i + 1 < n && !IsSectionStart(q[i + 1].code);
    if (runStart) {
      if (i > 0) {
        // Close the previous run back to its first point; a new ring.
        if (poly.lastX != runX * kWorld || poly.lastY != runY * kWorld) plain(runX, runY);
        // Each section becomes a ring of its own within the same polygon.
        ++poly.sub;
      }
      // Kept in micrometres and multiplied by kWorld at each comparison, which repeats the sum
      // used when the vertex was added and so makes the exact test hold.
      runX = C.x;
      runY = C.y;
      poly.Add(C.x * kWorld, C.y * kWorld, 0);
      afterArc = false;
      continue;
    }
    if (afterArc) {
      afterArc = false;
      continue;  // the arc ended here
    }
    const TPoint& B = q[i - 1];
    if (code == kArcThroughCode && hasN) {
      const TPoint& N = q[i + 1];
      const TArcFromPoints a = ArcFromThreePoints(B.x, B.y, C.x, C.y, N.x, N.y);
      const double r = Distance(a.cx, a.cy, B.x, B.y);
      if (a.kind == akArc) {
        arc(B.x, B.y, a.cx, a.cy, N.x, N.y, r, a.sweep > 0, SweepChords(a.sweep, 10), false);
        afterArc = true;
      } else if (a.kind == akCircle) {
        // A full circle ends where it began, at B. It has 36 chords here, against 72 in the
        // outline.
        arc(B.x, B.y, a.cx, a.cy, B.x, B.y, r, a.sweep > 0, 36, false);
        afterArc = true;
      } else if (a.kind == akStraight) {
        plain(N.x, N.y);
        afterArc = true;
      }
      continue;
    }
    if (code > 0 && hasN) {
      const TPoint& N = q[i + 1];
      const TFillet t = ComputeFillet(B.x, B.y, C.x, C.y, N.x, N.y, code);
      arc(t.cx + code * CosDeg(t.alpha), t.cy + code * SinDeg(t.alpha), t.cx, t.cy,
          t.cx + code * CosDeg(t.beta), t.cy + code * SinDeg(t.beta), code, t.ccw,
          SweepChords(t.alpha - t.beta, 10), false);
      continue;
    }
    plain(C.x, C.y);
  }
  // The last run has no following section start to close it, so it is closed here.
  if (n > 0 && (poly.lastX != runX * kWorld || poly.lastY != runY * kWorld)) plain(runX, runY);
  poly.Close();
  // A record without points has built nothing to fill.
  if (!poly.polygon) return;
  // Noted before SetCommentPen replaces the line type, and set again once the fill is done.
  const int32_t lineType = f.Context().currentLineType, length = f.Context().patternLength;
  SetCommentPen(pl.surfaceColor, pl.lineWidth, penMode, pl.gaps, Round32(pitch), pl.lineKind);
  p.fillType = fill.fillType;
  p.hatchSpacing = Round32(spacing);
  p.hatchAngle = angle;
  p.penVisible = true;
  // SetCommentPen has already put the swap flag back, so erasing needs it off again while the fill
  // runs.
  const TSwapOff swap(f, penMode == cpmErase);
  f.Fills().FillPolygon(poly.polygon, 0);
  f.Lines().SetLineType(lineType, length);
  // The collecting writer keeps the polygon of the fill area it registered.
  if (use == TCommentFills::Keep) poly.polygon = 0;
}

// ---- rectangles and long circles ------------------------------------------------------------

// The paint (unless the SXF writer's second pass draws) and then always
// the solid outline of a rectangle or long circle whose outline `build`
// adds to the polygon (world units).
template <class Build>
void TCommentPainters::PaintBox(const ComRecDataTyp& r, uint8_t penMode, Build build) {
  TRenderView& f = form_;
  const TShapeState state(f);
  TPolygonBuild poly(f.drawing().polygons);
  TPolygonHeader& h = poly.Header();
  h.XMin = r.xmin / 25;
  h.YMin = r.ymin / 25;
  h.XMax = r.xmax / 25;
  h.YMax = r.ymax / 25;
  h.Fillable = 1;
  // The builder gets its corners as exact world units, separate from the header's bounds.
  build(poly, r.xmin * kWorld, r.ymin * kWorld, r.xmax * kWorld, r.ymax * kWorld);
  poly.Close();
  f.player.fillType = 1;
  f.player.penVisible = true;
  const TCommentFills use = f.Device().CommentFills();
  const bool paint = r.paintOn && use != TCommentFills::Skip;
  if (paint) {
    SetCommentPen(r.paintColor, r.lineWidth, penMode, {}, 0, 0);
    // Lives for the paint only; the outline below is drawn after it has ended.
    const TSwapOff swap(f, penMode == cpmErase);
    f.Fills().FillPolygon(poly.polygon, 0);
  }
  // Set even without paint, and after it, since the outline usually has another colour. No gaps
  // and line kind 0 give the solid line.
  SetCommentPen(r.lineColor, r.lineWidth, penMode, {}, 0, 0);
  f.Fills().EdgePolygon(poly.polygon, 1, 0);
  // The collecting writer keeps the polygon of the paint it registered.
  if (paint && use == TCommentFills::Keep) poly.polygon = 0;
}

void TCommentPainters::DrawRectangleComment(const ComRecDataTyp& r, uint8_t penMode) {
  PaintBox(r, penMode, [](TPolygonBuild& poly, double x0, double y0, double x1, double y1) {
    // Up the left side and round clockwise; the first corner is repeated to close the ring.
    poly.Add(x0, y0, 0);
    poly.Add(x0, y1, 1);
    poly.Add(x1, y1, 1);
    poly.Add(x1, y0, 1);
    poly.Add(x0, y0, 2);
  });
}

void TCommentPainters::DrawEllipseComment(const ComRecDataTyp& r, uint8_t penMode) {
  // Compared as whole micrometres: a box one unit off square is drawn as a long circle with very
  // short straight sides.
  const bool square = r.xmax - r.xmin == r.ymax - r.ymin;
  PaintBox(r, penMode, [square](TPolygonBuild& poly, double x0, double y0, double x1, double y1) {
    const double w = x1 - x0, ht = y1 - y0;
    // Each arc is its start with the radius, its centre with the chord
    // limit and its end; clockwise.
    auto arc = [&](double sx, double sy, double cx, double cy, double ex, double ey, double rad, bool first) {
      poly.Add(sx, sy, first ? 0 : 1, 0, rad, 0);
      poly.Add(cx, cy, 1, 1, 32);
      poly.Add(ex, ey, 1, 2);
    };
    if (square) {
      const double rad = ht / 2;
      // One arc that starts and ends at the bottom centre makes the full circle.
      arc(x0 + rad, y0, x0 + rad, y0 + rad, x0 + rad, y0, rad, true);
    } else if (ht < w) {
      // Lying shape: a box of 400 by 100 gets radius 50, half circles centred 50 in from either
      // end and straight sides of 300. The upper side is the join between the two arcs; the last
      // vertex draws the lower one.
      const double rad = ht / 2;
      arc(x0 + rad, y0, x0 + rad, y0 + rad, x0 + rad, y1, rad, true);
      arc(x1 - rad, y1, x1 - rad, y1 - rad, x1 - rad, y0, rad, false);
      poly.Add(x0 + rad, y0, 1);
    } else {
      // Standing shape: the lower half circle from right to left, up the left side, the upper half
      // circle, then down the right side.
      const double rad = w / 2;
      arc(x1, y0 + rad, x0 + rad, y0 + rad, x0, y0 + rad, rad, true);
      arc(x0, y1 - rad, x0 + rad, y1 - rad, x1, y1 - rad, rad, false);
      poly.Add(x1, y0 + rad, 1);
    }
  });
}

// ---- entries ------------------------------------------------------------------------------------

void TCommentPainters::DrawComment(uint8_t penMode, uint8_t kind, const TComEntityHeader* e) {
  if (!e) return;
  form_.player.penVisible = true;
  // The casts below trust the kind: it must match the record's real type.
  kind = ComKindOf(kind);
  switch (kind) {
    case ckPolyline: {
      form_.Lines().patternPhase = 0;
      if (penMode == cpmXor) {
        // For xor the fill is dropped on a copy, leaving the stored record alone. Clearing the
        // surface also keeps the outline of a surface with line colour 0, which
        // DrawPolylineComment would otherwise skip. The copy shares the record's points.
        ComFLinDataTyp c = *static_cast<const ComFLinDataTyp*>(e);
        c.surface = 0;
        DrawPolylineComment(c, penMode);
        return;
      }
      break;
    }
    case ckLine: form_.Lines().patternPhase = 0; break;
    case ckRectangle:
    case ckEllipse:
      if (penMode == cpmXor) {
        ComRecDataTyp c = *static_cast<const ComRecDataTyp*>(e);
        c.paintOn = 0;
        DrawOne(penMode, kind, &c, kAllCommentLayers);
        return;
      }
      break;
    case ckText:
    case ckBitmap:
    case ckMacro: break;
    default: return;
  }
  DrawOne(penMode, kind, e, kAllCommentLayers);
}

void TCommentPainters::DrawRectangleAndOverlaps(uint8_t penMode, bool ellipse, const ComRecDataTyp& r) {
  ComRecDataTyp c = r;
  if (penMode == cpmXor) c.paintOn = 0;
  form_.player.penVisible = true;
  if (ellipse)
    DrawEllipseComment(c, penMode);
  else
    DrawRectangleComment(c, penMode);
  // Without paint nothing underneath was covered. Xor always ends here, as its paint was switched
  // off above.
  if (!c.paintOn) return;
  auto redraw = [&](uint8_t kind, const TComEntityHeader* e) {
    // `r` must be the stored record and not a copy, because it is recognised by its address;
    // otherwise it would be drawn again over its own result.
    if (kind < ckPolyline || e == &r) return;
    // Macros come back whatever their layer, other records only from the same layer or a higher
    // one.
    if (kind == ckMacro || LayerOf(kind, e) >= c.layer) DrawComment(cpmCopy, kind, e);
  };
  if (overlaps_.active) {
    // The result refers to a buffer inside the index, so nothing called from redraw may run
    // another Query.
    for (uint32_t i : overlaps_.Query(c.xmin, c.ymin, c.xmax, c.ymax))
      redraw(overlaps_.items[i].kind, overlaps_.items[i].e);
    return;
  }
  TComEntityHeader* e = nullptr;
  uint8_t kind = ckMacro;
  while (store_.NextCommentOverlapping(c.xmin, c.ymin, c.xmax, c.ymax, e, kind)) redraw(kind, e);
}

void TCommentPainters::TOverlapIndex::Build(const TCommentStore& store) {
  // Emptied before the root is checked, so without a root a later Query finds nothing instead of
  // old records.
  items.clear();
  big.clear();
  const ComFileDataTyp* root = store.CommentRoot();
  if (!root) return;
  // Starts inside out, so the first record sets all four bounds.
  int64_t bx0 = INT64_MAX, by0 = INT64_MAX, bx1 = INT64_MIN, by1 = INT64_MIN;
  for (int kind = ckMacro; kind >= 0; --kind) {
    uint64_t position = 0;
    // The position also advances over records that are left out, so it stays the place in the
    // list.
    for (const TComEntityHeader* e = root->List(uint8_t(kind)).head; e; e = e->next, ++position) {
      if (e->deleted) continue;
      if (kind != ckMacro && !store.IsLayerShown(LayerOf(uint8_t(kind), e))) continue;
      // The rank of the kind lies above bit 40 and the list position below it: the sixth record
      // two kinds below ckMacro gets (2 << 40) | 5.
      items.push_back({(uint64_t(ckMacro - kind) << 40) | position, e, uint8_t(kind)});
      bx0 = std::min<int64_t>(bx0, e->xmin), by0 = std::min<int64_t>(by0, e->ymin);
      bx1 = std::max<int64_t>(bx1, e->xmax), by1 = std::max<int64_t>(by1, e->ymax);
    }
  }
  // About one cell per record: 10000 records give 100 by 100 cells, and the limit of 512 holds
  // from 262144 records on.
  g = int(std::clamp(std::sqrt(double(items.size())), 1.0, 512.0));
  cells.assign(std::size_t(g) * std::size_t(g), {});
  if (items.empty()) return;
  x0 = bx0, y0 = by0;
  // The added 1 keeps the largest coordinate inside the grid: a span of 1000 with g = 10 gives
  // cells of 101, and 1000 / 101 is 9, the last column. It also rules out a width of 0.
  cellW = std::max<int64_t>(1, (bx1 - bx0) / g + 1);
  cellH = std::max<int64_t>(1, (by1 - by0) / g + 1);
  for (uint32_t i = 0; i < items.size(); ++i) {
    const TComEntityHeader* e = items[i].e;
    const int64_t cx0 = (e->xmin - x0) / cellW, cx1 = (e->xmax - x0) / cellW;
    const int64_t cy0 = (e->ymin - y0) / cellH, cy1 = (e->ymax - y0) / cellH;
    // A record over more than 16 cells goes on a list that every query tests, instead of filling
    // the cells with copies of its number.
    if ((cx1 - cx0 + 1) * (cy1 - cy0 + 1) > 16) {
      big.push_back(i);
      continue;
    }
    for (int64_t y = cy0; y <= cy1; ++y)
      for (int64_t x = cx0; x <= cx1; ++x) cells[std::size_t(y * g + x)].push_back(i);
  }
}

const std::vector<uint32_t>& TCommentPainters::TOverlapIndex::Query(int32_t xmin, int32_t ymin, int32_t xmax,
                                                                    int32_t ymax) {
  found.clear();
  auto take = [&](uint32_t i) {
    const TComEntityHeader* e = items[i].e;
    // Boxes that merely touch count as overlapping.
    if (e->xmin <= xmax && e->ymin <= ymax && e->xmax >= xmin && e->ymax >= ymin) found.push_back(i);
  };
  for (uint32_t i : big) take(i);
  if (g > 0 && !items.empty()) {
    // Coordinates beyond the grid are moved to the border cells; `take` still compares the real
    // boxes, so this finds nothing extra.
    const int64_t cx0 = std::clamp<int64_t>((int64_t(xmin) - x0) / cellW, 0, g - 1);
    const int64_t cx1 = std::clamp<int64_t>((int64_t(xmax) - x0) / cellW, 0, g - 1);
    const int64_t cy0 = std::clamp<int64_t>((int64_t(ymin) - y0) / cellH, 0, g - 1);
    const int64_t cy1 = std::clamp<int64_t>((int64_t(ymax) - y0) / cellH, 0, g - 1);
    if (int64_t(xmax) >= x0 && int64_t(ymax) >= y0)
      for (int64_t y = cy0; y <= cy1; ++y)
        for (int64_t x = cx0; x <= cx1; ++x)
          for (uint32_t i : cells[std::size_t(y * g + x)]) take(i);
  }
  // Items are numbered in the iterator's order; one over several cells
  // is found once.
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  return found;
}

void TCommentPainters::DrawSelection(uint8_t penMode, bool boxMode) {
  uint8_t kind = 0;
  TComEntityHeader* e = nullptr;
  std::vector<TComSelSection>* sections = nullptr;
  if (boxMode) {
    if (TDeviceContext* dc = form_.Canvas()) dc->SetRop2(PenModeRop2(TPenMode(penMode)));
  }
  // Many painted rectangles each look for what lies on them: an index of
  // the store for this call keeps that linear in the store.
  const bool indexed = !boxMode && store_.SelectedCount() > 16;
  // The index holds pointers to the records, so none may be added or removed while it is active.
  if (indexed) {
    overlaps_.Build(store_);
    overlaps_.active = true;
  }
  while (store_.NextSelected(kind, e, sections)) {
    const uint8_t k = ComKindOf(kind);
    if (!boxMode) {
      // Erasing takes the plain path, so what lies on the erased rectangle is not redrawn here.
      if ((k == ckRectangle || k == ckEllipse) && penMode != cpmErase)
        DrawRectangleAndOverlaps(penMode, k == ckEllipse, *static_cast<const ComRecDataTyp*>(e));
      else
        DrawComment(penMode, k, e);
    } else if (k == ckLine) {
      DrawComment(penMode, k, e);
    } else {
      MarkPen();
      // Set again for each box, as a line drawn in between selects its own pen.
      if (TDeviceContext* dc = form_.Canvas()) dc->SetRop2(PenModeRop2(TPenMode(penMode)));
      DrawBoxOutline(*e, false);
    }
  }
  // Later calls search the store again, since the index is not kept up to date after this pass.
  overlaps_.active = false;
}

// ---- layers ---------------------------------------------------------------------------------------

void TCommentPainters::DrawCommentLayers(int selector) {
  TRenderView& f = form_;
  const TSettings& s = f.settings();
  if (!s.CommentDisplayOn || !store_.CommentRoot()) return;
  int lo, hi;
  LayerRange(selector, lo, hi);
  bool anyShown = false;
  // One visible layer in the selector's range is enough; otherwise the pass ends before any device
  // state is touched.
  for (int l = lo; l <= hi; ++l) anyShown = anyShown || store_.IsLayerShown(uint8_t(l));
  if (!anyShown) return;
  store_.CommentLayerUsed.fill(0);
  f.Context().ResetDevicePen();
  // SetCommentPen also writes its gaps into this table, so it has to be loaded again for the
  // drawing after the pass.
  InitLineTypePatterns(f.Context().LineTypePatterns, true, s.LineKindPatternLengths);
  f.player.scaled = false;
  f.Lines().SetLineType(255, 0);
  const uint8_t penMode = CommentLayerPenMode(s.PenMergeMode & 3);
  // The file's own records are drawn unplaced, so a placement left from an earlier macro must not
  // apply.
  MacroPlacement = TPlacementTransform{};
  DrawFile(*store_.CommentRoot(), penMode, selector, false);
  // The drawing's own patterns again for what follows.
  InitLineTypePatterns(f.Context().LineTypePatterns, s);
  // A PDF page's overprint follows the merge mode of what comes next.
  if (f.Canvas()) {
    const TPenMode m = f.Context().MergePenMode();
    f.Device().SetPageOverprint(m == pmMerge || m == pmMask);
  }
}

}  // namespace kv
