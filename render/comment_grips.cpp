// The comment painters' grips: the marks at a selected comment's points
// and outline, and the rubber band of the regular polygon input.
#include <algorithm>
#include <cmath>

#include "comments/comment_objects.h"
#include "comments/comment_store.h"
#include "hpgl/arcs.h"
#include "program/color_index.h"
#include "render/comment_paint_support.h"
#include "render/comment_painters.h"
#include "render/devices.h"
#include "render/render_view.h"

namespace kv {

using namespace comment_paint;

// ---- grips ------------------------------------------------------------------------------------------

void TCommentPainters::MarkPen() {
  TRenderView& f = form_;
  TDeviceContext* dc = f.Canvas();
  // The line type is reset even when there is no canvas; only the pen selection below needs a
  // device context.
  f.Lines().SetLineType(255, 0);
  if (!dc) return;
  TDcPen pen;
  pen.color = f.pens().PenTableColors[f.settings().MarkColor];
  pen.width = 0;
  dc->SetPen(pen);
}

void TCommentPainters::Mark(bool square, double x, double y) {
  // Dividing by the view scale and then by kWorld turns device units into comment micrometres, so
  // marks keep their size on screen at any zoom. At a scale of 0.5 a square gets d = 4 / 0.5 /
  // 0.04 = 200 micrometres to each side of its point, and a cross gets 300.
  const double d = (square ? 4 : 6) / form_.view.Scale / kWorld;
  if (square) {
    MoveTo(x - d, y - d);
    LineTo(x + d, y - d);
    LineTo(x + d, y + d);
    LineTo(x - d, y + d);
    LineTo(x - d, y - d);
    return;
  }
  MoveTo(x - d, y - d);
  LineTo(x + d, y + d);
  MoveTo(x - d, y + d);
  LineTo(x + d, y - d);
}

// Both directions start and end at (xmin, ymin), so the outline is closed either way; the flag
// only chooses which neighbouring corner comes first.
void TCommentPainters::DrawBoxOutline(const TComEntityHeader& e, bool counterClockwise) {
  MoveTo(e.xmin, e.ymin);
  if (counterClockwise) {
    LineTo(e.xmax, e.ymin);
    LineTo(e.xmax, e.ymax);
    LineTo(e.xmin, e.ymax);
  } else {
    LineTo(e.xmin, e.ymax);
    LineTo(e.xmax, e.ymax);
    LineTo(e.xmax, e.ymin);
  }
  LineTo(e.xmin, e.ymin);
}

// A nonzero markStyle marks the points of a selected comment and ignores pickCode and picked; zero
// draws the feedback for one picked grip instead. The kind must match the real type behind e,
// because the casts below rely on it unchecked.
void TCommentPainters::DrawGrips(uint8_t markStyle, uint8_t kind, const std::vector<TComSelSection>* sections,
                                 int32_t pickCode, const ComPntDataTyp& picked, const TComEntityHeader* e) {
  if (!e) return;
  kind = ComKindOf(kind);
  const bool controlPoints = store_.LineSelectionMethod == TLineSelectMethod::ControlPoint;
  // Sections restrict the marks only with the ControlPoint method; with another method, or with a
  // null or empty list, every point is marked.
  const bool withSections = controlPoints && sections && !sections->empty();
  if (markStyle != 0) {
    switch (kind) {
      case ckPolyline: {
        const auto& pl = *static_cast<const ComFLinDataTyp*>(e);
        if (withSections) {
          for (const TComSelSection& s : *sections) {
            // Section indices count points from 1 and include both ends, so a section 2..3 marks
            // the second and third points.
            int32_t i = 1;
            for (const ComPntDataTyp* q = pl.firstPoint; q; q = q->next, ++i)
              if (i >= s.firstIndex && i <= s.lastIndex) Mark(true, q->x, q->y);
          }
        } else {
          for (const ComPntDataTyp* q = pl.firstPoint; q; q = q->next) Mark(true, q->x, q->y);
        }
        break;
      }
      case ckLine: {
        const auto& l = *static_cast<const ComLinDataTyp*>(e);
        bool first = true, second = true;
        if (withSections) {
          first = second = false;
          for (const TComSelSection& s : *sections) {
            // The ends of a line count as points 1 and 2: a section 1..1 marks the first end, 2..2
            // the second and 1..2 both.
            first = first || s.firstIndex <= 1;
            second = second || s.lastIndex >= 2;
          }
        }
        if (first) Mark(true, l.x1, l.y1);
        if (second) Mark(true, l.x2, l.y2);
        break;
      }
      case ckText: {
        const auto& t = *static_cast<const ComTxtDatatyp*>(e);
        Mark(true, t.refX, t.refY);
        break;
      }
      case ckMacro: {
        const auto& m = *static_cast<const ComMacDatatyp*>(e);
        Mark(true, e->xmin, e->ymin);
        Mark(true, e->xmax, e->ymin);
        Mark(true, e->xmax, e->ymax);
        Mark(true, e->xmin, e->ymax);
        Mark(true, m.insertX, m.insertY);
        break;
      }
      default:
        DrawBoxOutline(*e, true);
        Mark(true, e->xmin, e->ymin);
        Mark(true, e->xmax, e->ymin);
        Mark(true, e->xmax, e->ymax);
        Mark(true, e->xmin, e->ymax);
        break;
    }
    return;
  }
  // Feedback of the picked grip.
  switch (kind) {
    case ckRectangle:
    case ckEllipse:
    case ckBitmap:
      // Codes 1 to 4 are the corners, starting at (xmin, ymin) and going by way of (xmin, ymax).
      // Codes 5 to 8 are the edges leaving those corners in the same order, and 9 is the whole
      // box.
      switch (pickCode) {
        case 1: Mark(false, e->xmin, e->ymin); break;
        case 2: Mark(false, e->xmin, e->ymax); break;
        case 3: Mark(false, e->xmax, e->ymax); break;
        case 4: Mark(false, e->xmax, e->ymin); break;
        case 5:
          MoveTo(e->xmin, e->ymin);
          LineTo(e->xmin, e->ymax);
          break;
        case 6:
          MoveTo(e->xmin, e->ymax);
          LineTo(e->xmax, e->ymax);
          break;
        case 7:
          MoveTo(e->xmax, e->ymax);
          LineTo(e->xmax, e->ymin);
          break;
        case 8:
          MoveTo(e->xmax, e->ymin);
          LineTo(e->xmin, e->ymin);
          break;
        case 9: {
          // The margin is rounded to whole plotter units before it becomes micrometres: a scale of
          // 0.5 gives 4 units, or 100 micrometres.
          const double d = std::nearbyint(2 / form_.view.Scale) / kWorld;
          // The box is widened in a copy, so the stored comment keeps its bounds.
          TComEntityHeader w = *e;
          w.xmin = Round32(w.xmin - d), w.ymin = Round32(w.ymin - d);
          w.xmax = Round32(w.xmax + d), w.ymax = Round32(w.ymax + d);
          DrawBoxOutline(w, true);
          break;
        }
        default: break;
      }
      break;
    case ckLine: {
      const auto& l = *static_cast<const ComLinDataTyp*>(e);
      if (pickCode == 1) Mark(false, l.x1, l.y1);
      if (pickCode == 2) Mark(false, l.x2, l.y2);
      if (pickCode == 3) {
        MoveTo(l.x1, l.y1);
        LineTo(l.x2, l.y2);
      }
      break;
    }
    case ckText: DrawBoxOutline(*e, true); break;
    case ckMacro: {
      const auto& m = *static_cast<const ComMacDatatyp*>(e);
      DrawBoxOutline(*e, true);
      Mark(false, m.insertX, m.insertY);
      break;
    }
    case ckPolyline: {
      if (pickCode != 3) {
        Mark(false, picked.x, picked.y);
        break;
      }
      const auto& pl = *static_cast<const ComFLinDataTyp*>(e);
      // With the "ControlPoint" method only the step that ends at the
      // picked point: its segment, or its whole arc.
      auto wanted = [&](const ComPntDataTyp* p) {
        return !controlPoints || (p->x == picked.x && p->y == picked.y);
      };
      const ComPntDataTyp* prev = nullptr;
      for (const ComPntDataTyp* q = pl.firstPoint; q; prev = q, q = q->next) {
        const int32_t code = IsSectionStart(q->code) ? q->code + 10 : q->code;
        // The first point and each section start only move the pen, so separate sections are not
        // joined by a line.
        if (!prev || IsSectionStart(q->code)) {
          MoveTo(q->x, q->y);
          continue;
        }
        // An arc takes two points, the through point q and the end point n. Both are consumed
        // here, and the loop step then makes n the start of the next segment.
        if (code == kArcThroughCode && q->next) {
          const ComPntDataTyp* n = q->next;
          if (!wanted(q) && !wanted(n)) {
            // A skipped arc still moves the pen to its end, where the next step begins.
            MoveTo(n->x, n->y);
            prev = q;
            q = n;
            continue;
          }
          Mark(false, q->x, q->y);
          // Three points cannot define a circle when the end falls back on the start, so this case
          // is recognised by tolerance and the through point is taken as diametrically opposite.
          // Start (0, 0), through (1000, 0) and end (5, 0) give centre (500, 0) and radius 500.
          const bool full = std::abs(n->x - prev->x) <= 9 && std::abs(n->y - prev->y) <= 9 &&
                            (std::abs(q->x - prev->x) > 100 || std::abs(q->y - prev->y) > 100);
          if (full) {
            const double cx = (double(prev->x) + q->x) / 2, cy = (double(prev->y) + q->y) / 2;
            Mark(false, prev->x, prev->y);
            Mark(false, cx, cy);
            const double r = Distance(cx, cy, prev->x, prev->y);
            const double a0 = ArcTan2Deg(prev->y - cy, prev->x - cx);
            MoveTo(prev->x, prev->y);
            Arc(true, cx, cy, r, a0, a0 + 360, 18);
          } else {
            const TArcFromPoints a = ArcFromThreePoints(prev->x, prev->y, q->x, q->y, n->x, n->y);
            if (a.kind == akArc) {
              Mark(false, a.cx, a.cy);
              MoveTo(prev->x, prev->y);
              // One chord per 10 degrees, but at least 3: a sweep of 90 degrees gets 9 chords, and
              // one of 20 degrees gets 3.
              Arc(a.sweep > 0, a.cx, a.cy, Distance(a.cx, a.cy, prev->x, prev->y), a.startAngle, a.endAngle,
                  SweepChords(a.sweep, 10));
            }
          }
          MoveTo(n->x, n->y);
          prev = q;
          q = n;
          continue;
        }
        // An unwanted point still moves the pen, so that a wanted segment starts at its true
        // predecessor.
        if (wanted(q))
          LineTo(q->x, q->y);
        else
          MoveTo(q->x, q->y);
      }
      break;
    }
    default: break;
  }
}

void TCommentPainters::DrawSelectionGrips() {
  if (store_.SelectedCount() == 0) return;
  TRenderView& f = form_;
  MarkPen();
  // With an XOR pen, drawing the same grips a second time removes them from the screen.
  if (TDeviceContext* dc = f.Canvas()) dc->SetRop2(TRop2::XorPen);
  uint8_t kind = 0;
  TComEntityHeader* e = nullptr;
  std::vector<TComSelSection>* sections = nullptr;
  // DrawGrips does not read the picked point when markStyle is nonzero, so a default one is
  // enough.
  const ComPntDataTyp none;
  while (store_.NextSelected(kind, e, sections)) DrawGrips(1, kind, sections, 0, none, e);
}

// ---- regular polygon rubber band ----------------------------------------------------------------

void TCommentPainters::DrawRegularPolygon(const ComFLinDataTyp& t, int32_t n, uint8_t penMode, double start,
                                          double rx, double ry, double cx, double cy) {
  // This also protects the division by n below.
  if (n <= 0) return;
  // Holds the changed player state until return; it must exist before anything is drawn.
  const TShapeState state(form_);
  SetCommentPen(t.lineColor, t.lineWidth, penMode, t.gaps, t.pitch, t.lineKind);
  const double step = 360.0 / n;
  // The loop runs to n inclusive, so the last point falls on the first and closes the outline: n =
  // 6 gives steps of 60 degrees and 7 points.
  for (int32_t i = 0; i <= n; ++i) {
    double x, y;
    // With equal radii the turn can simply be added to the angle. With unequal radii that would
    // only slide the points along an unturned ellipse, so they are computed on the axes first and
    // then rotated about the centre.
    if (rx == ry) {
      const double phi = start - i * step;
      x = cx + rx * CosDeg(phi);
      y = cy + rx * SinDeg(phi);
    } else {
      const double phi = -i * step;
      x = cx + rx * CosDeg(phi);
      y = cy + ry * SinDeg(phi);
      RotatePoint(x, y, cx, cy, start);
    }
    if (i == 0)
      MoveTo(x, y);
    else
      LineTo(x, y);
  }
}

}  // namespace kv
