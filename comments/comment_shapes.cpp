// Shapes made as polylines, the turn of the comments with the drawing, and
// the surface windows of the comment store.
#include <cmath>
#include <numbers>

#include "comments/comment_store.h"
#include "model/geometry.h"
#include "model/numeric.h"
#include "program/comment_property_state.h"
#include "program/settings.h"

namespace kv {

namespace {

int32_t RoundMicro(double v) {
  int32_t out = 0;
  if (!RoundToInt32(v, out)) out = v < 0 ? INT32_MIN : INT32_MAX;
  return out;
}

ComPntDataTyp PointOf(int32_t x, int32_t y, int32_t code) {
  ComPntDataTyp p;
  p.x = x;
  p.y = y;
  p.code = code;
  return p;
}

double Into0To360(double a) {
  while (a < 0) a += 360;
  while (a >= 360) a -= 360;
  return a;
}

float TurnAngle(float angle, uint8_t code) {
  float a = angle + float(code - 1) * 90.0f;
  if (a >= 360.0f) a -= 360.0f;
  return a;
}

}  // namespace

// Whether an arc converted from the drawing may continue the polyline:
// the same line colour, width and kind and the same surface; a surface
// drawn without a line compares only its surface colour, a polyline that is
// no surface not its surface colour.
bool SameCommentLook(const ComFLinDataTyp& p, const ComFLinDataTyp& t) {
  if (p.surface != t.surface) return false;
  if (t.surface != 0 && t.lineColor == 0) return p.surfaceColor == t.surfaceColor;
  if (p.lineColor != t.lineColor || p.lineWidth != t.lineWidth || p.lineKind != t.lineKind) return false;
  return t.surface == 0 || p.surfaceColor == t.surfaceColor;
}

void TCommentStore::AddArcPoints(bool undo, ComFLinDataTyp& tmpl, ComFLinDataTyp*& polyline) {
  const TCommentArc& arc = CommentArc;
  const bool full = std::fabs(std::fabs(double(arc.endAngle) - double(arc.startAngle)) - 360.0) < 0.05;
  float start = arc.startAngle, stop = arc.endAngle;
  NormalizeAngle(start);
  NormalizeAngle(stop);
  const double r = arc.radius;
  auto at = [&](double a, int32_t code) {
    return PointOf(arc.cx + RoundMicro(CosDeg(a) * r), arc.cy + RoundMicro(SinDeg(a) * r), code);
  };
  const ComPntDataTyp first = at(start, kArcStartCode);
  ComPntDataTyp* point = nullptr;
  if (!undo && polyline && polyline->lastPoint && SameCommentLook(*polyline, tmpl) &&
      polyline->lastPoint->x == first.x && polyline->lastPoint->y == first.y) {
    polyline->lastPoint->code = kArcStartCode;
  } else {
    if (!undo) polyline = nullptr;  // a new polyline
    AddPolylinePoint(nullptr, undo, point, tmpl, polyline, first);
  }
  double end = stop;
  if (arc.direction == 1) {
    if (full)
      end = double(start) + 360;
    else if (end < start)
      end += 360;
  } else {
    if (full)
      end = double(start) - 360;
    else if (end > start)
      end -= 360;
  }
  AddPolylinePoint(nullptr, undo, point, tmpl, polyline, at((double(start) + end) / 2, kArcThroughCode));
  const ComPntDataTyp last = at(end, 0);
  AddPolylinePoint(nullptr, undo, point, tmpl, polyline, last);
  if (!undo && SetConversionPen) SetConversionPen(last.x, last.y);
}

void TCommentStore::AddArcAsPolyline(bool checkMirror, ComFLinDataTyp& tmpl, ComFLinDataTyp*& polyline,
                                     double sx, double sy) {
  TCommentArc& arc = CommentArc;
  auto flip = [&] { arc.direction = arc.direction == 1 ? 0 : 1; };
  if (checkMirror && ((sx < 0) != (sy < 0))) {
    flip();
    if (sx > 0) {
      arc.startAngle = -arc.startAngle;
      arc.endAngle = -arc.endAngle;
    } else {
      arc.startAngle = float(180 - Into0To360(arc.startAngle));
      arc.endAngle = float(180 - Into0To360(arc.endAngle));
    }
  }
  if (ViewMirrored) {
    arc.startAngle = float(180 - Into0To360(arc.startAngle));
    arc.endAngle = float(180 - Into0To360(arc.endAngle));
    flip();
  }
  AddArcPoints(false, tmpl, polyline);
}

ComFLinDataTyp LineInputTemplateOf(const TSettings& s) {
  ComFLinDataTyp t;
  t.layer = s.LineCommentLayerInForce;
  t.lineWidth = RoundMicro(s.LineCommentWidth * 100);
  t.lineColor = s.LineCommentPen;
  // The setting keeps the line shape entry: arrows, cloud, B-spline or kind.
  const TLineShapeFlags shape = LineShapeFlagsOf(s.LineCommentShape);
  t.startArrow = shape.startArrow;
  t.endArrow = shape.endArrow;
  t.pitch = s.LineCommentArrowLength;
  t.surface = s.HatchLineKind;
  t.surfaceColor = s.SurfaceCommentPen;
  t.lineKind = shape.lineKind;
  for (int k = 0; k < 4; ++k) t.gaps[std::size_t(k)] = uint8_t(uint32_t(s.LineCommentGaps) >> (8 * k));
  t.hatchPitch = s.HatchPitch;
  t.cloud = shape.cloud;
  t.bspline = shape.bspline;
  return t;
}

ComFLinDataTyp TCommentStore::LineInputTemplate() const {
  const TSettings defaults;
  return LineInputTemplateOf(settings_ ? *settings_ : defaults);
}

void TCommentStore::CreateArcFromSettings(ComFLinDataTyp*& polyline) {
  ComFLinDataTyp t = LineInputTemplate();
  polyline = nullptr;
  AddArcPoints(true, t, polyline);
}

void TCommentStore::AddRegularPolygon(ComFLinDataTyp*& polyline, ComFLinDataTyp& tmpl, int32_t sides,
                                      double angle, int32_t ry, int32_t rx, int32_t cx, int32_t cy) {
  if (sides < 1) return;
  polyline = nullptr;
  const double step = 2 * std::numbers::pi / sides;
  ComPntDataTyp* point = nullptr;
  for (int32_t k = 0; k <= sides; ++k) {
    const int32_t j = k % sides;  // the last point lies on the first
    double x, y;
    if (rx == ry) {
      const double a = angle * std::numbers::pi / 180 - j * step;
      x = cx + rx * std::cos(a);
      y = cy + rx * std::sin(a);
    } else {
      const double a = -j * step;
      x = cx + rx * std::cos(a);
      y = cy + ry * std::sin(a);
      RotatePoint(x, y, cx, cy, angle);
    }
    AddPolylinePoint(nullptr, true, point, tmpl, polyline, PointOf(RoundMicro(x), RoundMicro(y), 0));
  }
}

void TCommentStore::AddRectangleAsPolyline(ComFileDataTyp* file, bool undo, uint8_t kind,
                                           const ComRecDataTyp& rect, ComFLinDataTyp*& polyline) {
  const int32_t x0 = std::min(rect.xmin, rect.xmax), x1 = std::max(rect.xmin, rect.xmax);
  const int32_t y0 = std::min(rect.ymin, rect.ymax), y1 = std::max(rect.ymin, rect.ymax);
  const ComFLinDataTyp settings = LineInputTemplate();
  ComFLinDataTyp t;
  t.layer = rect.layer;
  t.lineWidth = rect.lineWidth;
  t.lineColor = rect.lineColor;
  t.surface = rect.paintOn ? 1 : 0;
  t.surfaceColor = rect.paintColor;
  t.pitch = settings.pitch;
  t.gaps = settings.gaps;
  t.hatchPitch = settings.hatchPitch;
  polyline = nullptr;
  ComPntDataTyp* point = nullptr;
  auto add = [&](int32_t x, int32_t y, int32_t code) {
    AddPolylinePoint(file, undo, point, t, polyline, PointOf(x, y, code));
  };
  if (ComKindOf(kind) == ckEllipse) {
    // Round the two short sides: every corner carries half the shorter side.
    const int64_t w = int64_t(x1) - x0, h = int64_t(y1) - y0;
    const int32_t r = int32_t(std::min(w, h) / 2);
    const int32_t my = int32_t((int64_t(y0) + y1) / 2);
    add(x0, my, 0);
    add(x0, y1, r);
    add(x1, y1, r);
    add(x1, y0, r);
    add(x0, y0, r);
    add(x0, my, 0);
  } else {
    add(x0, y0, 0);
    add(x0, y1, 0);
    add(x1, y1, 0);
    add(x1, y0, 0);
    add(x0, y0, 0);
  }
}

// ---- turning with the drawing ----------------------------------------------------------

void TCommentStore::TurnComment(uint8_t code, uint8_t kind, TComEntityHeader* e) {
  RotateRectQuarter(code, e->xmin, e->ymin, e->xmax, e->ymax);
  switch (ComKindOf(kind)) {
    case ckLine: {
      auto* l = static_cast<ComLinDataTyp*>(e);
      RotateQuarterInt(code, l->x1, l->y1);
      RotateQuarterInt(code, l->x2, l->y2);
      break;
    }
    case ckPolyline: {
      auto* p = static_cast<ComFLinDataTyp*>(e);
      if (code != 3) {
        static constexpr uint8_t kSwap[8] = {0, 1, 3, 2, 4, 6, 5, 7};
        if (p->surface < 8) p->surface = kSwap[p->surface];
      }
      break;
    }
    case ckText: {
      auto* t = static_cast<ComTxtDatatyp*>(e);
      RotateQuarterInt(code, t->refX, t->refY);
      t->angle = TurnAngle(t->angle, code);
      break;
    }
    case ckBitmap: {
      auto* b = static_cast<ComBmpDatatyp*>(e);
      int r = code + b->rotation - 1;
      if (r > 4) r -= 4;
      b->rotation = uint8_t(r);
      break;
    }
    case ckMacro: {
      auto* m = static_cast<ComMacDatatyp*>(e);
      RotateQuarterInt(code, m->insertX, m->insertY);
      m->angle = TurnAngle(m->angle, code);
      break;
    }
    default: break;
  }
}

void TCommentStore::RotateComments(uint8_t code) {
  if (code < 2 || code > 4) return;
  if (ComFileDataTyp* f = root_) {
    // Deleted entities turn too: undo brings them back in the new frame.
    for (uint8_t k = 0; k < kComKindCount; ++k)
      for (TComEntityHeader* e = f->List(k).head; e; e = e->next) {
        TurnComment(code, k, e);
        if (k == ckPolyline)
          for (ComPntDataTyp* q = static_cast<ComFLinDataTyp*>(e)->firstPoint; q; q = q->next)
            RotateQuarterInt(code, q->x, q->y);
      }
  }
  TCommentExtent& x = *extent_;
  int32_t x0 = int32_t(-x.originX), y0 = int32_t(-x.originY);
  int32_t x1 = int32_t(x.width - x.originX), y1 = int32_t(x.height - x.originY);
  RotateRectQuarter(code, x0, y0, x1, y1);
  x.width = int64_t(x1) - x0;
  x.height = int64_t(y1) - y0;
  x.originX = -int64_t(x0);
  x.originY = -int64_t(y0);
}

// ---- surface windows ----------------------------------------------------------------------

void TCommentStore::ConnectSurfaceWindows(int32_t& count, ComFLinDataTyp*& surface) {
  count = -1;
  surface = nullptr;
  // Collect first: the replacement and deletions below must not disturb
  // the selection walk.
  std::vector<ComFLinDataTyp*> surfaces;
  uint8_t kind = 0;
  TComEntityHeader* e = nullptr;
  std::vector<TComSelSection>* sections = nullptr;
  while (NextSelected(kind, e, sections))
    if (kind == ckPolyline && static_cast<ComFLinDataTyp*>(e)->surface != 0)
      surfaces.push_back(static_cast<ComFLinDataTyp*>(e));
  if (surfaces.empty()) return;
  count = 0;
  surface = surfaces[0];
  ComFLinDataTyp t;
  ComPntDataTyp* point = nullptr;
  for (std::size_t i = 1; i < surfaces.size(); ++i) {
    ComFLinDataTyp* w = surfaces[i];
    if (w == surface) continue;
    if (count == 0) {
      t = *surface;
      ReplacePolylineComment(0, surface, t);
      t = *surface;
    }
    ++count;
    bool first = true;
    for (const ComPntDataTyp* q = w->firstPoint; q; q = q->next) {
      ComPntDataTyp p = *q;
      if (first)
        p.code = q->code == kArcStartCode || q->code == kSectionArcStartCode ? kSectionArcStartCode
                                                                             : kSectionStartCode;
      first = false;
      AddPolylinePoint(nullptr, false, point, t, surface, p);
    }
    DeletePolylineComment(w);
    JoinLastUndoToGroup();
  }
}

void TCommentStore::SplitSurfaceWindows(ComFLinDataTyp* polyline) {
  if (!polyline) return;
  bool sections = false;
  for (const ComPntDataTyp* q = polyline->firstPoint; q; q = q->next)
    if (q != polyline->firstPoint && IsSectionStart(q->code)) sections = true;
  if (!sections) return;
  DeletePolylineComment(polyline);
  ComFLinDataTyp t = *polyline;
  ComFLinDataTyp* p = nullptr;
  ComPntDataTyp* point = nullptr;
  for (const ComPntDataTyp* q = polyline->firstPoint; q; q = q->next) {
    ComPntDataTyp v = *q;
    if (IsSectionStart(v.code)) {
      v.code += 10;
      p = nullptr;
    }
    const bool fresh = p == nullptr;
    AddPolylinePoint(nullptr, true, point, t, p, v);
    if (fresh) JoinLastUndoToGroup();
  }
}

}  // namespace kv
