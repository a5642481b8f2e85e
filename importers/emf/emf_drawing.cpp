// Drawing records, pens, brushes and attributes of the EMF to HPGL/2
// converter. Points go through the converter's one point mapping
// (FormatHpglPoint and its decimal form), so a world transform moves them
// all; forms whose HPGL/2 geometry cannot follow a transform (a circle's
// radius, an arc's sweep, an axis-parallel rectangle) are written from
// mapped points instead while the transform is not the identity.
#include "importers/emf/emf_drawing.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <utility>
#include <vector>

#include "model/numeric.h"
#include "program/text_file.h"

namespace kv {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kStepMm = 0.2;  // one curve segment per 0.2 mm
constexpr int kMaxArcChords = 100000;
constexpr int32_t kNoPoint = std::numeric_limits<int32_t>::min();

struct TPointD {
  double x = 0, y = 0;
};

// v + d within the 32-bit range.
int32_t Moved(int32_t v, int64_t d) {
  return int32_t(std::clamp<int64_t>(int64_t(v) + d, INT32_MIN, INT32_MAX));
}

TEmfRectL Normal(const TEmfRectL& r) {
  return {std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
          std::max(r.top, r.bottom)};
}

TEmfRectL Widened(const TEmfRectL& r, int32_t d) {
  return {Moved(r.left, -d), Moved(r.top, -d), Moved(r.right, d), Moved(r.bottom, d)};
}

template <class Points>
TEmfRectL BoxOf(const Points& p, uint32_t from, uint32_t count) {
  TEmfRectL box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  for (uint32_t i = from; i < from + count; ++i) {
    const TEmfPointL q = p[i];
    box = {std::min(box.left, q.x), std::min(box.top, q.y), std::max(box.right, q.x),
           std::max(box.bottom, q.y)};
  }
  return box;
}

// The box grown to hold q as well: a record drawn from the current point
// draws its first line from there, so its box holds that point (a line
// crossing a clip region between two points outside it is not dropped).
TEmfRectL WithPoint(const TEmfRectL& box, TEmfPointL q) {
  return {std::min(box.left, q.x), std::min(box.top, q.y), std::max(box.right, q.x),
          std::max(box.bottom, q.y)};
}

bool Same(TEmfPointL a, TEmfPointL b) { return a.x == b.x && a.y == b.y; }

bool IsTo(uint32_t type) {
  return type == emrPolyBezierTo || type == emrPolylineTo || type == emrPolyBezierTo16 ||
         type == emrPolylineTo16;
}
bool IsBezier(uint32_t type) {
  return type == emrPolyBezier || type == emrPolyBezierTo || type == emrPolyBezier16 ||
         type == emrPolyBezierTo16;
}

// The world transform's linear part is the identity: radii, sweeps and
// axis-parallel boxes keep their meaning once the points are mapped.
bool LinearIdentity(const TEmfConverter& c) {
  if (!c.PlaybackPtr()) return true;
  const TEmfMatrix& m = c.Playback().WorldTransform();
  return m.m11 == 1 && m.m12 == 0 && m.m21 == 0 && m.m22 == 1;
}
// Axis-parallel boxes stay axis-parallel (scales and mirrors).
bool AxisParallel(const TEmfConverter& c) {
  if (!c.PlaybackPtr()) return true;
  const TEmfMatrix& m = c.Playback().WorldTransform();
  return m.m12 == 0 && m.m21 == 0;
}

// Segments of an arc of `radius` logical units over `sweep` radians (of an
// ellipse whose larger semi-axis is `largest`): one per 0.2 mm of radius
// times sweep, 3 to 100, and more where a chord would leave the curve by
// more than a plotter unit at the drawn size (a large arc), as far as the
// metafile's budget of such chords goes.
int Segments(TEmfConverter& c, double radius, double sweep, double largest = 0) {
  const double scale = c.MeanScale() * c.UnitMm;
  const double mm = std::max(std::fabs(radius), largest) * c.LargestScale() * c.UnitMm;
  const double length = std::fabs(radius) * scale * std::fabs(sweep) / kStepMm;
  const int base =
      !std::isfinite(length) ? (length > 0 ? 100 : 3) : int(std::clamp<int64_t>(RndInt(length), 3, 100));
  return c.Chords.Chords(mm, sweep, kChordToleranceMm, base, kMaxArcChords);
}

void Point(TEmfConverter& c, std::string& out, TEmfPointL p) { c.AppendHpglPoint(out, p.x, p.y); }
void Decimal(TEmfConverter& c, std::string& out, TPointD p) { c.AppendHpglDecimalPoint(out, p.x, p.y); }

// A sweep in degrees with five decimals, its trailing zeros left out down
// to `least` decimals: an arc of a large radius ends where its record
// ends, and a sweep the shorter form gave exactly is written as before.
void AppendSweep(std::string& out, double sweep, int least) {
  std::string t;
  AppendFixed(t, sweep, 0, kSweepDecimals);
  std::size_t keep = t.size();
  for (int d = kSweepDecimals; d > least && t[keep - 1] == '0'; --d) --keep;
  out.append(t, 0, keep);
}

// "PUPA<saved>;": the plotter back at the metafile's current position.
void Restore(TEmfConverter& c, TEmfPointL saved) {
  c.Line = "PUPA";
  Point(c, c.Line, saved);
  c.Line += ';';
  c.EmitHpgl(c.Line);
}

// A line as a piece of its own.
void Emit(TEmfConverter& c, std::string& line) { c.EmitHpgl(line); }

// The fill (none under the hollow brush), then the edge.
void FillThenEdge(TEmfConverter& c, const char* fill, const char* edge) {
  if (!c.BrushHollow) {
    c.SelectHpglPen(c.FillPen);
    c.EmitHpgl(fill);
  }
  c.SelectHpglPen(c.StrokePen);
  c.EmitHpgl(edge);
}

// A closed polygon of mapped points: "PUPA<p0>PM0;PD<p1>,...,<p0>PM2;".
void ClosedPolygon(TEmfConverter& c, const TPointD* p, std::size_t n) {
  std::string& s = c.Line;
  s = "PUPA";
  Decimal(c, s, p[0]);
  s += "PM0;PD";
  for (std::size_t i = 1; i < n; ++i) {
    Decimal(c, s, p[i]);
    s += ',';
  }
  Decimal(c, s, p[0]);
  s += "PM2;";
  c.EmitHpgl(s);
}

// A rectangle under a world transform that turns it: its mapped corners
// as a polygon, filled and (unless the pen is the null pen) edged.
void RectanglePolygon(TEmfConverter& c, const TEmfRectL& r, bool fill, bool edge) {
  const TPointD q[4] = {{double(r.left), double(r.bottom)},
                        {double(r.right), double(r.bottom)},
                        {double(r.right), double(r.top)},
                        {double(r.left), double(r.top)}};
  ClosedPolygon(c, q, 4);
  if (fill && !c.BrushHollow) {
    c.SelectHpglPen(c.FillPen);
    c.EmitHpgl("FP;");
  }
  if (edge) {
    c.SelectHpglPen(c.StrokePen);
    c.EmitHpgl("EP;");
  }
}

// "PUPA<l,b>RA<r,t>;" (or "EA" without the ";").
void BoxCommand(TEmfConverter& c, const TEmfRectL& r, const char* command, bool end) {
  std::string& s = c.Line;
  s = "PUPA";
  Point(c, s, {r.left, r.bottom});
  s += command;
  Point(c, s, {r.right, r.top});
  if (end) s += ';';
  c.EmitHpgl(s);
}

// A box filled and, when edge, edged: "RA" and "EA" (ended by ";" when
// endEdge), or the polygon of its mapped corners under a turning world
// transform.
void FilledBox(TEmfConverter& c, const TEmfRectL& b, bool edge, bool endEdge) {
  if (!AxisParallel(c)) {
    RectanglePolygon(c, b, true, edge);
    return;
  }
  if (!c.BrushHollow) {
    c.SelectHpglPen(c.FillPen);
    BoxCommand(c, b, "RA", true);
  }
  if (edge) {
    c.SelectHpglPen(c.StrokePen);
    BoxCommand(c, b, "EA", endEdge);
  }
}

// Points of a 16-bit record as 32-bit ones, in a buffer kept between
// records.
std::span<const TEmfPointL> Widen(const TEmfPoints& p) {
  thread_local std::vector<TEmfPointL> buffer;
  buffer.resize(p.count);
  for (uint32_t i = 0; i < p.count; ++i) buffer[i] = p[i];
  return buffer;
}

}  // namespace

// ---- lines and poly-lines ------------------------------------------------------------

void HandleMoveTo(TEmfConverter& c, const TEmfRecordView& r) {
  TEmr2 rec;
  if (!r.Fixed(rec)) return;
  const TEmfPointL p{rec.x, rec.y};
  const TEmfPointL from = c.CurrentPoint;
  if (c.IsRectVisible(Normal({from.x, from.y, p.x, p.y}))) {
    c.Line = "PUPA";
    Point(c, c.Line, p);
    c.EmitHpgl(c.Line);
    c.PlotterAway = false;
  } else {
    c.CurrentPoint = p;
    c.PlotterAway = true;
  }
  c.FigureStart = p;
}

// "PDPA", after a move to the position when the plotter's pen is not there.
void StartLine(TEmfConverter& c, std::string& s, TEmfPointL from) {
  s.clear();
  if (c.PlotterAway) {
    s += "PUPA";
    Point(c, s, from);
  }
  s += "PDPA";
  c.PlotterAway = false;
}

void HandleLineTo(TEmfConverter& c, const TEmfRecordView& r) {
  TEmr2 rec;
  if (!r.Fixed(rec)) return;
  const TEmfPointL p{rec.x, rec.y};
  const TEmfPointL from = c.CurrentPoint;
  if (Same(p, from)) return;
  if (!c.IsRectVisible(Normal({from.x, from.y, p.x, p.y}))) {
    c.CurrentPoint = p;
    c.PlotterAway = true;
    return;
  }
  c.SelectHpglPen(c.StrokePen);
  StartLine(c, c.Line, from);
  Point(c, c.Line, p);
  c.Line += ';';
  c.EmitHpgl(c.Line);
}

void HandlePoly(TEmfConverter& c, const TEmfRecordView& r) {
  TEmfPolyView v;
  if (!TEmfReader::Poly(r, v) || v.points.count == 0) return;
  const TEmfPoints& p = v.points;
  const uint32_t n = p.count;
  const bool to = IsTo(r.type), bezier = IsBezier(r.type);
  const TEmfPointL saved = c.CurrentPoint;
  const TEmfRectL box = to ? WithPoint(BoxOf(p, 0, n), saved) : BoxOf(p, 0, n);
  if (!c.IsRectVisible(Widened(box, 7))) {
    if (to) {
      c.CurrentPoint = p[n - 1];
      c.PlotterAway = true;
      c.EmitHpgl("PU;");
    }
    return;
  }
  c.SelectHpglPen(c.StrokePen);
  const bool clipped = c.ComplexClip && !bezier;
  if (!clipped || c.Measuring) {
    if (clipped) {
      c.HasClippedParts = true;
      c.EmitHpgl("<");
    }
    // The whole form, every point a piece of its own.
    std::string& s = c.Line;
    s = "PUPA";
    if (to) {
      Point(c, s, saved);
      s += "PDPA";
    } else {
      Point(c, s, p[0]);
      s += "PD";
    }
    if (bezier) s += "BZ";
    Emit(c, s);
    for (uint32_t i = to ? 0 : 1; i < n; ++i) {
      s.clear();
      Point(c, s, p[i]);
      s += i + 1 < n ? ',' : ';';
      Emit(c, s);
    }
    if (clipped) c.EmitHpgl("|");
  }
  if (clipped) {
    TEmfPointL left{kNoPoint, kNoPoint};
    TEmfPointL from = to ? saved : p[0];
    for (uint32_t i = to ? 0 : 1; i < n; ++i) {
      const TEmfPointL q = p[i];
      c.ClipWalkSegment(left, from, q);
      from = q;
    }
    if (c.Measuring) c.EmitHpgl(">");
  }
  if (to) {
    c.CurrentPoint = p[n - 1];
    c.EmitHpgl("PU;");
  } else {
    Restore(c, saved);
  }
}

void HandlePolyDraw(TEmfConverter& c, const TEmfRecordView& r) {
  TEmfPolyDrawView v;
  if (!TEmfReader::PolyDraw(r, v) || v.points.count == 0) return;
  const uint32_t n = v.points.count;
  TEmfRectL box = BoxOf(v.points, 0, n);
  if ((v.types[0] & 6) != 6) box = WithPoint(box, c.CurrentPoint);
  if (!c.IsRectVisible(Widened(box, 7))) {
    c.CurrentPoint = v.points[n - 1];
    c.PlotterAway = true;
    return;
  }
  c.SelectHpglPen(c.StrokePen);
  if ((v.types[0] & 6) != 6 && c.PlotterAway) {
    // The first line starts at the position, which a hidden move or line
    // did not bring the plotter's pen to.
    c.Line = "PUPA";
    Point(c, c.Line, c.CurrentPoint);
    c.Line += ';';
    c.EmitHpgl(c.Line);
  }
  c.PlotterAway = false;
  c.WritePointTypeWalk(Widen(v.points), std::span<const uint8_t>(v.types, n));
}

// ---- polygons ------------------------------------------------------------------------

void HandlePolygon(TEmfConverter& c, const TEmfRecordView& r) {
  TEmfPolyView v;
  if (!TEmfReader::Poly(r, v) || v.points.count == 0) return;
  const TEmfPoints& p = v.points;
  const uint32_t n = p.count;
  if (!c.IsRectVisible(BoxOf(p, 0, n))) return;
  const TEmfPointL saved = c.CurrentPoint;
  std::string& s = c.Line;
  s = "PUPA";
  Point(c, s, p[0]);
  s += "PM0;PD";
  Emit(c, s);
  for (uint32_t i = 1; i + 1 < n; ++i) {
    s.clear();
    Point(c, s, p[i]);
    s += ',';
    Emit(c, s);
  }
  s.clear();
  Point(c, s, p[n - 1]);
  s += ',';
  Point(c, s, p[0]);
  s += "PM2;";
  Emit(c, s);
  FillThenEdge(c, c.PolyFillMode == 1 ? "FP;" : "FP1;", "EP;");
  Restore(c, saved);
}

void HandlePolyPoly(TEmfConverter& c, const TEmfRecordView& r) {
  TEmfPolyPolyView v;
  if (!TEmfReader::PolyPoly(r, v) || v.points.count == 0) return;
  const TEmfPoints& p = v.points;
  if (!c.IsRectVisible(BoxOf(p, 0, p.count))) return;
  const bool fill = r.type == emrPolyPolygon || r.type == emrPolyPolygon16;
  const TEmfPointL saved = c.CurrentPoint;
  std::string& s = c.Line;
  bool first = true;
  uint32_t at = 0;
  for (uint32_t k = 0; k < v.counts.size() && at < p.count; ++k) {
    const uint32_t count = std::min(v.counts[k], p.count - at);
    if (count == 0) continue;
    const TEmfPointL p0 = p[at];
    // The first outline written opens polygon mode, whatever the list's
    // first count says.
    s = first ? "PUPA" : "PM1;PUPA";
    Point(c, s, p0);
    s += first ? "PM0;PD" : "PD";
    Emit(c, s);
    first = false;
    for (uint32_t i = 1; i < count; ++i) {
      s.clear();
      Point(c, s, p[at + i]);
      if (i + 1 < count) s += ',';
      Emit(c, s);
    }
    if (count > 1 && !Same(p[at + count - 1], p0)) {
      s.clear();
      s += ',';
      Point(c, s, p0);
      Emit(c, s);
    }
    at += count;
  }
  if (first) return;  // every count was 0
  c.EmitHpgl("PM2;");
  if (fill && !c.BrushHollow) {
    c.SelectHpglPen(c.FillPen);
    c.EmitHpgl(c.PolyFillMode == 1 ? "FP;" : "FP1;");
  }
  c.SelectHpglPen(c.StrokePen);
  c.EmitHpgl("EP;");
  Restore(c, saved);
}

// ---- rectangles, ellipses and arcs -----------------------------------------------------

void HandleRectangle(TEmfConverter& c, const TEmfRecordView& r) {
  TEmrRect rec;
  if (!r.Fixed(rec)) return;
  const TEmfRectL& b = rec.box;
  if (!c.IsRectVisible(Normal(b))) return;
  // The page's background, painted before the metafile set a mapping.
  const double dw = std::fabs(c.x2 - c.x1) - std::fabs(double(b.right) - double(b.left));
  const double dh = std::fabs(c.y2 - c.y1) - std::fabs(double(b.bottom) - double(b.top));
  if (!c.MapModeSet && dw <= 1.5 && dh <= 1.5) return;
  const TEmfPointL saved = c.CurrentPoint;
  FilledBox(c, b, c.LineType != 5, false);
  // The rectangle leaves the current position where it was.
  Restore(c, saved);
}

void HandleRoundRect(TEmfConverter& c, const TEmfRecordView& r) {
  TEmrRoundRect rec;
  if (!r.Fixed(rec)) return;
  const TEmfRectL& b = rec.box;
  if (!c.IsRectVisible(Normal(b))) return;
  const TEmfPointL saved = c.CurrentPoint;
  const int64_t k = rec.corner.cx / 2;
  const int64_t l = b.left, t = b.top, rr = b.right, bt = b.bottom;
  if (k <= 0) {
    FilledBox(c, b, true, true);
    Restore(c, saved);
    return;
  }
  // The corners' centres lie inside the box whichever way its edges run.
  const int64_t sx = rr >= l ? 1 : -1, sy = t >= bt ? 1 : -1;
  const int64_t cx = sx * k, cy = sy * k;
  if (LinearIdentity(c)) {
    const int64_t sweep = -90 * sx * sy;
    std::string& s = c.Line;
    auto pair = [&](int64_t x, int64_t y) { Point(c, s, {int32_t(x), int32_t(y)}); };
    auto corner = [&](int64_t x, int64_t y, int64_t ox, int64_t oy) {
      s += "PA";
      pair(x, y);
      s += "AA";
      pair(ox, oy);
      s += ',';
      AppendInt(s, sweep);
      s += ';';
    };
    s = "PUPA";
    pair(l, bt + cy);
    s += "PDPM0;";
    corner(l, t - cy, l + cx, t - cy);
    corner(rr - cx, t, rr - cx, t - cy);
    corner(rr, bt + cy, rr - cx, bt + cy);
    corner(l + cx, bt, l + cx, bt + cy);
    s += "PM2;";
    Emit(c, s);
  } else {
    // The corners as quarter arcs of mapped points.
    const double L = double(l), T = double(t), R = double(rr), B = double(bt), X = double(cx), Y = double(cy);
    const int n = Segments(c, double(k), kPi / 2);
    thread_local std::vector<TPointD> pts;
    pts.clear();
    const TPointD corners[4][3] = {{{L + X, T - Y}, {L, T - Y}, {L + X, T}},
                                   {{R - X, T - Y}, {R - X, T}, {R, T - Y}},
                                   {{R - X, B + Y}, {R, B + Y}, {R - X, B}},
                                   {{L + X, B + Y}, {L + X, B}, {L, B + Y}}};
    for (const auto& [m, a, e] : corners) {
      const TPointD u{a.x - m.x, a.y - m.y}, w{e.x - m.x, e.y - m.y};
      for (int i = 0; i <= n; ++i) {
        const double phi = kPi / 2 * i / n;
        pts.push_back({m.x + u.x * std::cos(phi) + w.x * std::sin(phi),
                       m.y + u.y * std::cos(phi) + w.y * std::sin(phi)});
      }
    }
    ClosedPolygon(c, pts.data(), pts.size());
  }
  FillThenEdge(c, "FP;", "EP;");
  Restore(c, saved);
}

void HandleEllipse(TEmfConverter& c, const TEmfRecordView& r) {
  TEmrRect rec;
  if (!r.Fixed(rec)) return;
  const TEmfRectL& b = rec.box;
  if (!c.IsRectVisible(Normal(b))) return;
  const double w = std::fabs(double(b.right) - double(b.left)),
               h = std::fabs(double(b.bottom) - double(b.top));
  if (w == 0 || h == 0) return;  // no shape to draw
  const TEmfPointL saved = c.CurrentPoint;
  const double cx = (double(b.left) + double(b.right)) / 2, cy = (double(b.top) + double(b.bottom)) / 2;
  const double radius = w / 2;
  std::string& s = c.Line;
  s = "PUPA";
  if (w == h && LinearIdentity(c)) {
    Decimal(c, s, {cx, cy});
    s += "PM0CI";
    AppendFixed(s, radius, 4, 2);
    s += ";PM2;";
  } else {
    const int n = Segments(c, radius, 2 * kPi, std::max(w, h) / 2);
    const double m = h / w;
    const double step = 2 * kPi / n, cs = std::cos(step), sn = std::sin(step);
    Decimal(c, s, {cx + radius, cy});
    s += "PDPM0;PA";
    // The start vector turned step by step.
    double x = radius, y = 0;
    for (int k = 1; k <= n; ++k) {
      const double nx = x * cs - y * sn;
      y = x * sn + y * cs;
      x = nx;
      Decimal(c, s, {cx + x, cy + m * y});
      s += k < n ? "," : ";PM2;";
    }
  }
  Emit(c, s);
  FillThenEdge(c, "FP;", "EP;PU;");
  s = "PA";
  Point(c, s, saved);
  s += ';';
  Emit(c, s);
}

void HandleArc(TEmfConverter& c, const TEmfRecordView& r) {
  TEmrArc rec;
  if (!r.Fixed(rec)) return;
  const TEmfRectL& b = rec.box;
  const bool arcTo = r.type == emrArcTo;
  const bool closed = r.type == emrChord || r.type == emrPie;
  const double w = std::fabs(double(b.right) - double(b.left)),
               h = std::fabs(double(b.bottom) - double(b.top));
  if (w == 0 || h == 0) return;  // no shape to draw
  const double radius = w / 2, v = h / w;
  const double cx = (double(b.left) + double(b.right)) / 2, cy = (double(b.top) + double(b.bottom)) / 2;
  const double sx = c.XSameDirection ? 1 : -1, sy = c.YSameDirection ? 1 : -1;
  const bool circular = h == w && LinearIdentity(c);
  const double ratio = circular ? 1.0 : v;
  auto angleOf = [&](TEmfPointL q) {
    return std::atan2(sy * ((double(q.y) - cy) / ratio), sx * (double(q.x) - cx));
  };
  auto pointAt = [&](double a) {
    return TPointD{cx + sx * radius * std::cos(a), cy + sy * ratio * radius * std::sin(a)};
  };
  // ARCTO: the line from the current position to the arc, and the
  // current position at its end, as the platform draws them.
  const TPointD arcStart = pointAt(angleOf(rec.start)), arcEnd = pointAt(angleOf(rec.end));
  const TEmfPointL end{int32_t(RndInt(arcEnd.x)), int32_t(RndInt(arcEnd.y))};
  if (!c.IsRectVisible(Normal(b))) {
    if (arcTo) {
      c.CurrentPoint = end;
      c.PlotterAway = true;
    }
    return;
  }
  const TEmfPointL saved = c.CurrentPoint;
  if (!closed) c.SelectHpglPen(c.StrokePen);
  std::string& s = c.Line;
  if (arcTo) {
    s = "PUPA";
    Point(c, s, saved);
    s += "PDPA";
    Decimal(c, s, arcStart);
    s += ';';
    Emit(c, s);
  }
  // From the start radial to the end radial the arc direction's way, as
  // the platform draws it (a clockwise arc was drawn from its end: its line
  // type's pattern began there and an ARCTO left a gap from its line).
  // Radials that coincide give the whole ellipse.
  const double a = angleOf(rec.start);
  double e = angleOf(rec.end);
  if (c.ArcCounterClockwise && e <= a) e += 2 * kPi;
  if (!c.ArcCounterClockwise && e >= a) e -= 2 * kPi;
  const TPointD A = pointAt(a);
  s = "PUPA";
  Decimal(c, s, A);
  if (circular) {
    double sweep = (e - a) * 180 / kPi;
    if (c.XSameDirection != c.YSameDirection) sweep = -sweep;
    s += closed ? "PM0PD" : "PD";
    if (sweep == 0 || std::fabs(sweep) >= kLeastArcSweep) {
      s += "AA";
      Decimal(c, s, {cx, cy});
      s += ',';
      AppendSweep(s, sweep, 1);
    } else {
      // Too little of a turn to draw as an arc: its chord.
      s += "PA";
      Decimal(c, s, pointAt(e));
    }
    s += ";";
    if (closed) {
      s += "PA";
      if (r.type == emrPie) {
        Decimal(c, s, {cx, cy});
        s += ',';
      }
      Decimal(c, s, A);
      s += ";PM2;";
    }
  } else {
    const double span = e - a;
    const int n = Segments(c, radius, span, radius * v);
    s += closed ? "PDPM0;PA" : "PD";
    for (int k = 1; k <= n; ++k) {
      Decimal(c, s, pointAt(a + span * k / n));
      s += k < n ? ',' : ';';
    }
    if (closed) {
      s += "PA";
      if (r.type == emrPie) {
        Decimal(c, s, {cx, cy});
        s += ',';
      }
      Decimal(c, s, A);
      s += ";PM2;";
    }
  }
  Emit(c, s);
  if (closed) FillThenEdge(c, "FP;", "EP;");
  c.EmitHpgl("PU");
  Restore(c, arcTo ? end : saved);
}

void HandleAngleArc(TEmfConverter& c, const TEmfRecordView& r) {
  TEmrAngleArc rec;
  if (!r.Fixed(rec)) return;
  if (!std::isfinite(rec.startAngle) || !std::isfinite(rec.sweepAngle)) return;
  const bool xs = c.XSameDirection, ys = c.YSameDirection;
  const bool one = xs != ys;
  const double radius = std::min<double>(rec.radius, 1 << 30);
  const double cx = rec.center.x, cy = rec.center.y;
  const double a0 = double(rec.startAngle) * kPi / 180;
  const double a = xs && !ys ? a0 : xs && ys ? -a0 : !xs && !ys ? kPi - a0 : kPi + a0;
  const double s = one ? double(rec.sweepAngle) * kPi / 180 : -double(rec.sweepAngle) * kPi / 180;
  // The written sweep turns from P to the end point in logical units: the
  // angle of the point at a + t turns by the product of the two directions'
  // signs as t grows, and s carries the product's sign, so it is always
  // the record's sweep negated (a y-up mapping drew the arc the other way
  // round from its own end point and from its points under a transform).
  const double written = -double(rec.sweepAngle);
  auto exact = [&](double angle) {
    return TPointD{cx + (xs ? 1 : -1) * radius * std::cos(angle),
                   cy + (ys ? 1 : -1) * radius * std::sin(angle)};
  };
  auto rounded = [&](double angle) {
    const double px = double(RndInt(radius * std::cos(angle))), py = double(RndInt(radius * std::sin(angle)));
    return TEmfPointL{int32_t(RndInt(cx + (xs ? px : -px))), int32_t(RndInt(cy + (ys ? py : -py)))};
  };
  const TEmfPointL P = rounded(a), end = rounded(a + s);
  const TEmfPointL from = c.CurrentPoint;
  const bool lineVisible = c.IsRectVisible(Normal({from.x, from.y, P.x, P.y}));
  const TEmfRectL circle{int32_t(RndInt(cx - radius)), int32_t(RndInt(cy - radius)),
                         int32_t(RndInt(cx + radius)), int32_t(RndInt(cy + radius))};
  const bool arcVisible = c.IsRectVisible(circle);
  if (lineVisible || arcVisible) {
    c.SelectHpglPen(c.StrokePen);
    std::string& t = c.Line;
    StartLine(c, t, from);
    Point(c, t, P);
    t += ';';
    c.EmitHpgl(t);
  }
  if (arcVisible) {
    std::string& t = c.Line;
    if (LinearIdentity(c)) {
      if (written == 0 || std::fabs(written) >= kLeastArcSweep) {
        t = "AA";
        Point(c, t, rec.center);
        t += ',';
        AppendSweep(t, written, 2);
      } else {
        // Too little of a turn to draw as an arc: its chord.
        t = "PA";
        Decimal(c, t, exact(a + s));
      }
      t += ';';
    } else {
      // The arc's points, mapped.
      const int n = Segments(c, radius, s);
      t = "PA";
      for (int k = 1; k <= n; ++k) {
        Decimal(c, t, exact(a + s * k / n));
        t += k < n ? ',' : ';';
      }
    }
    c.EmitHpgl(t);
  }
  // The pen ends at the arc's end, at the start point, or where it was.
  if (!arcVisible && lineVisible)
    c.PlotterAway = !Same(end, P);
  else if (!arcVisible)
    c.PlotterAway = c.PlotterAway || !Same(end, from);
  c.CurrentPoint = end;
}

// ---- pixels and regions --------------------------------------------------------------

void HandleSetPixel(TEmfConverter& c, const TEmfRecordView& r) {
  TEmrSetPixelV rec;
  if (!r.Fixed(rec)) return;
  const TEmfPointL p = rec.pixel;
  if (!c.IsRectVisible({p.x, p.y, Moved(p.x, 1), Moved(p.y, 1)})) return;
  const TEmfPointL saved = c.CurrentPoint;
  // The pixel's own pen; lines keep the selected one.
  c.AllocatePen(ResolveColor(c, rec.color), 0);
  std::string& s = c.Line;
  s = "PUPA";
  Point(c, s, p);
  s += "PD";
  Point(c, s, {Moved(p.x, 1), p.y});
  s += ';';
  Emit(c, s);
  Restore(c, saved);
}

void HandleRegionFill(TEmfConverter& c, const TEmfRecordView& r) {
  TEmfRegionView rgn;
  if (!TEmfReader::Region(r, rgn) || !rgn.valid || rgn.rects.size() == 0) return;
  if (!c.IsRectVisible(Normal(rgn.header.bounds))) return;
  const TEmfPointL saved = c.CurrentPoint;
  const bool own = r.type == emrFillRgn;
  if (own) {
    TEmrFillRgn rec;
    r.Fixed(rec);
    const uint32_t handles = c.PlaybackPtr() ? c.Playback().HandleCount() : 0;
    TEmfObject stock;
    const TEmfObject* o = nullptr;
    if (rec.brush < 1 || rec.brush >= handles) {
      stock = TEmfPlayback::StockObject(rec.brush | kStockObject);
      o = &stock;
    } else {
      o = c.Playback().Object(rec.brush);
    }
    if (o && o->kind == TEmfObjectKind::Brush) ApplyBrush(c, *o);
  }
  if (c.BrushHollow) {
    // Filled with the hollow brush: nothing to see.
    if (own && c.PlaybackPtr()) ApplyBrush(c, c.Playback().State().brush);
    return;
  }
  c.SelectHpglPen(c.FillPen);
  const bool parallel = AxisParallel(c);
  for (uint32_t i = 0; i < rgn.rects.size(); ++i) {
    const TEmfRectL box = Normal(rgn.rects[i]);
    if (parallel)
      BoxCommand(c, box, "RA", true);
    else
      RectanglePolygon(c, box, true, false);
  }
  Restore(c, saved);
  // The region's brush fills the region alone: the selected brush fills
  // what follows.
  if (own && c.PlaybackPtr()) {
    const TEmfObject& selected = c.Playback().State().brush;
    if (selected.kind == TEmfObjectKind::Brush) ApplyBrush(c, selected);
  }
}

}  // namespace kv
