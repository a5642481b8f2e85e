/*
 * Draws temporary marks over a drawing: rectangles, crosses, input outlines and the outline of the
 * last found item. A pen setter picks the colour and the raster mode, then the shape helpers send
 * world coordinates through Lines(), or client pixels straight to the device context. Most shape
 * helpers draw with whatever pen is in force, so the pen must be set first. In the NOT and XOR
 * modes, drawing the same mark a second time takes it off again. The last functions convert points
 * and cut an angled line to a window.
 */
#include "ui/windows/xor_marks.h"

#include <algorithm>
#include <cmath>

#include "model/geometry.h"
#include "model/numeric.h"
#include "program/pen_tables.h"
#include "program/settings.h"
#include "render/drawing_window.h"

namespace kv {

namespace {

uint32_t MarkColour(TKorvane2Form& f) { return f.pens().PenTableColors[f.settings().MarkColor]; }

// A mark pen in the mark colour with the line type off.
void SetMarkPen(TKorvane2Form& f, int width, TRop2 mode) {
  TDeviceContext* dc = f.Canvas();
  // Without a canvas the pen, mode and line type all stay as they were.
  if (!dc) return;
  TDcPen pen;
  pen.color = MarkColour(f);
  pen.width = width;
  dc->SetPen(pen);
  dc->SetRop2(mode);
  f.Lines().SetLineType(255, 0);
}

// The NOT pen of found items.
void SetFoundPen(TKorvane2Form& f) { SetMarkPen(f, 1, TRop2::Not); }

void ArcWithCrosses(TKorvane2Form& f, const TFoundItem& it, bool crosses) {
  // The resolution is not put back afterwards.
  f.Context().arcResolution = 100;
  const bool ccw = it.direction == 1;
  f.Context().DrawArc(it.scaled, ccw, it.xFactor, it.yFactor, it.cx, it.cy, it.radius, it.startAngle,
                      it.endAngle);
  if (!crosses) return;
  // The factors count only for a scaled item; otherwise the end crosses would miss the arc as
  // drawn.
  const double xf = it.scaled ? it.xFactor : 1, yf = it.scaled ? it.yFactor : 1;
  DrawCrossMark(f, it.cx, it.cy);
  for (double a : {it.startAngle, it.endAngle})
    DrawCrossMark(f, it.cx + it.radius * CosDeg(a) * xf, it.cy + it.radius * SinDeg(a) * yf);
}

int32_t Round32(double v) { return RoundClamp(v, INT32_MIN, INT32_MAX); }
// Callers add in 64 bits first, so a sum beyond the 32-bit range sticks at the limit instead of
// wrapping.
int32_t Clamp32(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

}  // namespace

// The destructor sets the plain view rather than the previous one, so an inner scope would end the
// mirror view of an outer one.
TMirrorScope::TMirrorScope(TKorvane2Form& f) : f_(f) { f_.UseMirrorView(); }
TMirrorScope::~TMirrorScope() { f_.UsePlainView(); }

void SetPltMarkPen(TKorvane2Form& f) { SetMarkPen(f, 0, TRop2::XorPen); }

void DrawWorldRect(TKorvane2Form& f, double x0, double y0, double x1, double y1) {
  f.Lines().MoveToWorld(x0, y0);
  f.Lines().LineToWorld(x1, y0);
  f.Lines().LineToWorld(x1, y1);
  f.Lines().LineToWorld(x0, y1);
  f.Lines().LineToWorld(x0, y0);
}

// Takes units of 0.04 world units: 100 becomes 4.
void DrawCommentRect(TKorvane2Form& f, double x0, double y0, double x1, double y1) {
  DrawWorldRect(f, x0 * 0.04, y0 * 0.04, x1 * 0.04, y1 * 0.04);
}

void DrawInputPoints(TKorvane2Form& f, const TAreaInput& a) {
  // Points 0 and 2 are opposite corners; the count is not consulted.
  if (a.kind == 1) {
    DrawCommentRect(f, a.x[0], a.y[0], a.x[2], a.y[2]);
    return;
  }
  if (a.count < 2) return;
  const int n = std::min(a.count, int(a.x.size()));
  f.Lines().MoveToWorld(a.x[0] * 0.04, a.y[0] * 0.04);
  // The outline stays open: no line leads from the last point to the first.
  for (int i = 1; i < n; ++i) f.Lines().LineToWorld(a.x[i] * 0.04, a.y[i] * 0.04);
}

void DrawClientMark(TKorvane2Form& f, int shape, TClientPoint p1, TRop2 mode, TClientPoint p2) {
  TDeviceContext* dc = f.Canvas();
  if (!dc) return;
  dc->SetRop2(mode);
  // Shape 1 sets its own pen, while shape 0 uses the one already selected. Other shapes change
  // only the mode.
  if (shape == 1) {
    TDcPen pen;
    pen.color = MarkColour(f);
    pen.width = 0;
    dc->SetPen(pen);
    dc->MoveTo(p1.x, p1.y);
    dc->LineTo(p2.x, p2.y);
  } else if (shape == 0) {
    dc->MoveTo(p1.x, p1.y);
    dc->LineTo(p2.x, p1.y);
    dc->LineTo(p2.x, p2.y);
    dc->LineTo(p1.x, p2.y);
    dc->LineTo(p1.x, p1.y);
  }
}

void DrawPointMark(TKorvane2Form& f, bool square, double x, double y) {
  // Dividing by the scale keeps the mark's size steady under zoom: at scale 2 a cross reaches 3
  // world units each way.
  const double d = (square ? 4 : 6) / f.view.Scale;
  const double wx = x * 0.04, wy = y * 0.04;
  if (square) {
    DrawWorldRect(f, wx - d, wy - d, wx + d, wy + d);
    return;
  }
  f.Lines().MoveToWorld(wx - d, wy - d);
  f.Lines().LineToWorld(wx + d, wy + d);
  f.Lines().MoveToWorld(wx - d, wy + d);
  f.Lines().LineToWorld(wx + d, wy - d);
}

// Takes world coordinates; the factor 25 cancels the 0.04 in DrawPointMark.
void DrawCrossMark(TKorvane2Form& f, double x, double y) { DrawPointMark(f, false, x * 25, y * 25); }

void DrawFoundItemMark(TKorvane2Form& f, const TFoundItem& it) {
  if (it.kind == 1) return;
  SetFoundPen(f);
  if (it.kind == 2) {
    f.Lines().MoveToWorld(it.x1, it.y1);
    f.Lines().LineToWorld(it.x2, it.y2);
    DrawCrossMark(f, it.x1, it.y1);
    DrawCrossMark(f, it.x2, it.y2);
    return;
  }
  ArcWithCrosses(f, it, true);
}

// With `search` false the item found earlier is drawn again, which removes its mark. x and y move
// only when a search finds something.
void ShowSnapItem(TKorvane2Form& f, TDisplayListSearch& s, bool withComments, bool search, double& x,
                  double& y, bool inputPointOnly) {
  if (inputPointOnly) return;
  if (search) {
    // The comments are searched after the drawing when asked for.
    TSearchRequest q;
    q.mode = smLine;
    q.pickX = x;
    q.pickY = y;
    uint8_t stage = 0;
    if (withComments)
      s.SearchDrawingAndComments(q, stage);
    else
      s.SearchDisplayList(q);
    if (q.found != 0) x = q.x1, y = q.y1;
  }
  TMirrorScope mirror(f);
  DrawFoundItemMark(f, s.FoundItem);
}

void ShowSnapLine(TKorvane2Form& f, TDisplayListSearch& s, bool search, double& x, double& y,
                  TInputPoint& tangentPoint) {
  if (search) {
    TSearchRequest q;
    q.pickX = x;
    q.pickY = y;
    if (s.SearchArc(q, false)) {
      x = q.x1, y = q.y1;
      tangentPoint = {x, y};
    }
  }
  // Only kind 0, an arc, is marked here.
  if (s.FoundItem.kind != 0) return;
  TMirrorScope mirror(f);
  SetFoundPen(f);
  ArcWithCrosses(f, s.FoundItem, true);
}

// Sets no pen and adds no crosses.
void ComPltSearchedLin(TKorvane2Form& f, const TFoundItem& it) {
  if (it.kind == 2) {
    f.Lines().MoveToWorld(it.x1, it.y1);
    f.Lines().LineToWorld(it.x2, it.y2);
  } else if (it.kind == 0) {
    ArcWithCrosses(f, it, false);
  }
}

void ComPPltMarkFlinOreten(TKorvane2Form& f, const TCodedPoint* p, int n) {
  for (int i = 1; i + 1 < n; ++i) {
    // Marks inner points only, never the first or last. Codes -10, 0, 0, -10, 0 mark just index 1,
    // because index 2 is followed by -10.
    if (p[i].code >= 0 && (p[i - 1].code >= 0 || p[i - 1].code == -10) && p[i + 1].code >= -9)
      DrawPointMark(f, false, p[i].x, p[i].y);
  }
}

void Point_diConv(const TInputPoint& p1, const TInputPoint& p2, TClientPoint& q1, TClientPoint& q2) {
  q1 = {Round32(p1.x), Round32(p1.y)};
  q2 = {Round32(p2.x), Round32(p2.y)};
}

// Puts a line at `angle` through (px, py) and cuts it to the window less 500 on each side.
int AnyAngLine(int32_t xmin, int32_t ymin, int32_t xmax, int32_t ymax, int32_t px, int32_t py, double angle,
               int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2) {
  xmin = Clamp32(int64_t(xmin) + 500);
  ymin = Clamp32(int64_t(ymin) + 500);
  xmax = Clamp32(int64_t(xmax) - 500);
  ymax = Clamp32(int64_t(ymax) - 500);
  while (angle > 90) angle -= 180;
  while (angle < -90) angle += 180;
  const double s = SinDeg(angle), c = CosDeg(angle);
  // Stepping along the longer axis keeps the divisor, c or s, at about 0.7 or more.
  if (std::fabs(angle) <= 45) {
    // The ends start one window width outside: 500 to 9500 gives -8500 and 18500.
    x1 = IntMax(Clamp32(2 * int64_t(xmin) - xmax), INT32_MIN);
    x2 = IntMin(Clamp32(2 * int64_t(xmax) - xmin), INT32_MAX);
    y1 = Clamp32(int64_t(py) + Round32((double(x1) - px) * s / c));
    y2 = Clamp32(int64_t(py) + Round32((double(x2) - px) * s / c));
  } else {
    y1 = IntMax(Clamp32(2 * int64_t(ymin) - ymax), INT32_MIN);
    y2 = IntMin(Clamp32(2 * int64_t(ymax) - ymin), INT32_MAX);
    x1 = Clamp32(int64_t(px) + Round32((double(y1) - py) * c / s));
    x2 = Clamp32(int64_t(px) + Round32((double(y2) - py) * c / s));
  }
  if (y1 == y2) {
    x1 = std::clamp(x1, xmin, xmax);
    x2 = std::clamp(x2, xmin, xmax);
    return 2;
  }
  if (x1 == x2) {
    y1 = std::clamp(y1, ymin, ymax);
    y2 = std::clamp(y2, ymin, ymax);
    return 2;
  }
  // The clip works relative to the window's centre with half sizes, so the centre is taken off
  // here and added back below.
  const int32_t cx = int32_t((int64_t(xmin) + xmax) / 2), cy = int32_t((int64_t(ymin) + ymax) / 2);
  const int32_t hw = int32_t((int64_t(xmax) - xmin) / 2), hh = int32_t((int64_t(ymax) - ymin) / 2);
  int32_t out[4] = {0, 0, 0, 0};
  const int n =
      ClipSegmentToWindow(2, double(x1) - cx, double(y1) - cy, double(x2) - cx, double(y2) - cy, hw, hh, out);
  x1 = Clamp32(int64_t(out[0]) + cx);
  y1 = Clamp32(int64_t(out[1]) + cy);
  x2 = Clamp32(int64_t(out[2]) + cx);
  y2 = Clamp32(int64_t(out[3]) + cy);
  return n;
}

}  // namespace kv
