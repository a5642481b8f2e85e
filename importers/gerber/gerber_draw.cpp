#include "importers/gerber/gerber_draw.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>
#include <numbers>

#include "importers/gerber/gerber_macro_shape.h"
#include "model/plotter_units.h"
#include "platform/file_util.h"
#include "platform/work_budget.h"
#include "program/number_text.h"

namespace kv {

namespace {

constexpr double kPi = std::numbers::pi;
// Inches to plotter units of 0.025 mm.
constexpr double kPlotUnits = 1016.0;
constexpr double kDegrees = 57.2957795130823;
// Text goes to the file in pieces of about this size.
constexpr std::size_t kFlushSize = std::size_t(1) << 18;

double Radians(double degrees) { return degrees * (kPi / 180.0); }

// The nearest integer of a count, or -1 when it is not finite.
int64_t RoundCount(double v) {
  if (!(v > -9e15)) return -1;  // no number, or below any count
  if (v > 9e15) return INT64_MAX;
  return std::llround(v);
}

}  // namespace

// ---- the sink ---------------------------------------------------------------------------

TGerberOutput::TGerberOutput(int fd) : fd_(fd) {
  if (fd_ >= 0) buffer_.reserve(kFlushSize + 4096);
}

uint64_t GerberOutputLimit(uint64_t inputBytes) {
  return TWorkBudget::LimitFor(inputBytes, kGerberOutputPerInputByte, kGerberOutputFloor, kGerberOutputCap);
}

uint64_t GerberMacroWorkLimit(uint64_t inputBytes) {
  return GerberOutputLimit(inputBytes) / kGerberOutputPerMacroPrimitive;
}

uint64_t GerberJoinWorkLimit(uint64_t inputBytes) {
  return TWorkBudget::LimitFor(inputBytes, kGerberJoinWorkPerInputByte, kGerberJoinWorkFloor,
                               kGerberJoinWorkCap);
}

void TGerberOutput::Write(std::string_view s) {
  if (refused_) return;
  buffer_ += s;
  Charge();
}

void TGerberOutput::Charge() {
  if (!inElement_ || Written() <= outputLimit) return;
  buffer_.resize(mark_);
  refused_ = bad_ = full_ = true;
}

int TGerberOutput::Flush() {
  if (fd_ < 0) return error_;
  if (error_ == 0) error_ = WriteAll(fd_, buffer_.data(), buffer_.size());
  flushed_ += buffer_.size();
  buffer_.clear();
  return error_;
}

void TGerberOutput::BeginElement() {
  inElement_ = true;
  // Once the output is full every element is dropped.
  bad_ = refused_ = full_;
  mark_ = buffer_.size();
  saved_ = {penUp, pen, lineEnds, widthClear, widthDark};
}

bool TGerberOutput::EndElement() {
  inElement_ = false;
  const bool ok = !bad_;
  if (bad_) {
    buffer_.resize(mark_);
    penUp = saved_.penUp;
    pen = saved_.pen;
    lineEnds = saved_.lineEnds;
    widthClear = saved_.widthClear;
    widthDark = saved_.widthDark;
    ++notDrawn_;
    bad_ = false;
  }
  refused_ = false;
  if (fd_ >= 0 && buffer_.size() >= kFlushSize) Flush();
  return ok;
}

void TGerberOutput::AppendNumber(double v) {
  if (refused_) return;
  if (!std::isfinite(v) || std::fabs(v) > kGerberPlotLimit) {
    bad_ = true;
    v = 0;
  }
  if (decimal) {
    AppendHpglNumber(buffer_, 15, 2, v);
  } else {
    char text[32];
    const auto r = std::to_chars(text, text + sizeof text, static_cast<long long>(std::llround(v)));
    buffer_.append(text, r.ptr);
  }
  Charge();
}

void TGerberOutput::AppendPoint(double x, double y) {
  if (refused_) return;
  double mx, my;
  transform.Map(x, y, mx, my);
  AppendNumber(mx * kPlotUnits);
  buffer_ += ',';
  AppendNumber(my * kPlotUnits);
}

void TGerberOutput::Pop() {
  if (stack_.empty()) return;
  transform = stack_.back();
  stack_.pop_back();
}

// ---- the writer operations --------------------------------------------------------------

void TGerberOutput::PenUp() {
  if (!penUp) Write("PU;");
  penUp = true;
}

void TGerberOutput::PenDown() {
  if (penUp) Write("PD;");
  penUp = false;
}

void TGerberOutput::MoveTo(double x, double y) {
  PenUp();
  Write("PA");
  AppendPoint(x, y);
}

void TGerberOutput::LineTo(double x, double y) {
  PenDown();
  Write("PA");
  AppendPoint(x, y);
}

void TGerberOutput::SelectPen(int32_t n) {
  if (n == pen) return;
  PenUp();
  Write("SP");
  Write(std::to_string(n));
  Write(";");
  pen = n;
}

void TGerberOutput::PenWidth(double w) {
  double& cached = pen == 0 ? widthClear : widthDark;
  if (w == cached) return;
  cached = w;
  double x0, y0, x1, y1;
  transform.Map(0, 0, x0, y0);
  transform.Map(w, 0, x1, y1);
  const double mm = std::hypot(x1 - x0, y1 - y0) * 25.4;
  if (!std::isfinite(mm) || mm * kPlotterUnitsPerMm > kGerberPlotLimit) bad_ = true;
  Write("PW");
  Write(FloatToHpglStr(4, 2, std::isfinite(mm) ? mm : 0));
  Write(",");
  Write(std::to_string(pen));
  Write(";");
}

void TGerberOutput::LineEnds(int32_t k) {
  if (k == lineEnds) return;
  lineEnds = k;
  switch (k) {
    case 0: Write("LA1,4,2,4;"); break;
    case 1: Write("LA1,2,2,4;"); break;
    case 2: Write("LA1,1,2,4;"); break;
    default: Write("LA;"); break;
  }
}

void TGerberOutput::FillRectangleTo(double x, double y) {
  Write("RA");
  AppendPoint(x, y);
}

void TGerberOutput::Arc(double cx, double cy, double r, double a1, double a2, int m) {
  Write("PA");
  AppendPoint(cx + r * std::cos(a1), cy + r * std::sin(a1));
  if (m != 0) Write("PM0;");
  PenDown();
  Write("AA");
  AppendPoint(cx, cy);
  Write(",");
  // A transform that mirrors (one axis) turns the arc the other way round
  // on the page.
  const double s = (a2 - a1) * kDegrees * (transform.Mirrors() ? -1 : 1);
  if (!std::isfinite(s)) bad_ = true;
  if (!refused_) AppendHpglNumber(buffer_, 15, 5, std::isfinite(s) ? s : 0);
  Write(";");
  if (m == 2) Write("PM2FP;");
}

void TGerberOutput::ArcCounterClockwise(double cx, double cy, double r, double a1, double a2, int m) {
  if (a2 == a1 || a2 < a1) a2 += 2 * kPi;
  Arc(cx, cy, r, a1, a2, m);
}

void TGerberOutput::ArcClockwise(double cx, double cy, double r, double a1, double a2, int m) {
  if (a1 == a2 || a2 > a1) a1 += 2 * kPi;
  Arc(cx, cy, r, a1, a2, m);
}

// ---- shapes -------------------------------------------------------------------------------

void TGerberOutput::Circle(double d, int m) {
  PenUp();
  Write("PA");
  AppendPoint(d / 2, 0);
  if (m != 0) Write("PM0;");
  PenDown();
  Write("AA");
  AppendPoint(0, 0);
  Write(",360;");
  if (m == 2) Write("PM2FP;");
  PenUp();
}

void TGerberOutput::Rectangle(double w, double h, int m) {
  if (!transform.AxisAligned()) {
    // Turned by an angle other than a quarter: its four turned corners.
    CornerRectangle(-w / 2, -h / 2, w, h, m);
    return;
  }
  double x1, y1, x2, y2;
  transform.Map(-w / 2, -h / 2, x1, y1);
  transform.Map(w / 2, h / 2, x2, y2);
  // The corners are mixed from the two mapped ones: write them unmapped.
  const TGerberTransform kept = transform;
  transform.Reset();
  PenUp();
  Write("PA");
  AppendPoint(x1, y1);
  if (m != 0) Write("PM0;");
  PenDown();
  Write("PA");
  AppendPoint(x2, y1);
  Write(",");
  AppendPoint(x2, y2);
  Write(",");
  AppendPoint(x1, y2);
  Write(",");
  AppendPoint(x1, y1);
  transform = kept;
  if (m == 2) Write("PM2FP;");
  PenUp();
}

void TGerberOutput::CornerRectangle(double x, double y, double w, double h, int m) {
  PenUp();
  Write("PA");
  AppendPoint(x, y);
  PenDown();
  if (m != 0) Write("PM0;");
  Write("PA");
  AppendPoint(x + w, y);
  Write(",");
  AppendPoint(x + w, y + h);
  Write(",");
  AppendPoint(x, y + h);
  Write(",");
  AppendPoint(x, y);
  if (m == 2) Write("PM2FP;");
  PenUp();
}

void TGerberOutput::Oblong(double w, double h, int m) {
  PenUp();
  const int first = m != 0 ? 1 : 0;
  if (w >= h) {
    ArcCounterClockwise(-(w - h) / 2, 0, h / 2, kPi / 2, -kPi / 2, first);
    ArcCounterClockwise((w - h) / 2, 0, h / 2, -kPi / 2, kPi / 2, 0);
    if (m == 0) LineTo(-(w - h) / 2, h / 2);
  } else {
    ArcCounterClockwise(0, (h - w) / 2, w / 2, 0, -kPi, first);
    ArcCounterClockwise(0, -(h - w) / 2, w / 2, -kPi, 0, 0);
    if (m == 0) LineTo(w / 2, (h - w) / 2);
  }
  if (m == 2) Write("PM2FP;");
  PenUp();
}

void TGerberOutput::Polygon(double d, double n, double degrees, int m) {
  const int64_t k = RoundCount(n);
  if (k < 0 || k > kGerberVertexLimit) {
    bad_ = true;
    return;
  }
  Push();
  transform.RotateLocal(Radians(degrees));
  MoveTo(d / 2, 0);
  if (m != 0) Write("PM0;");
  for (int64_t i = 1; i <= k; ++i) {
    const double a = 2 * kPi * double(i) / double(k);
    LineTo(d / 2 * std::cos(a), d / 2 * std::sin(a));
  }
  if (m == 2) Write("PM2FP;");
  PenUp();
  Pop();
}

void TGerberOutput::Hole(double dx, double dy) {
  if (dx == 0) return;
  if (dy != 0) {
    Rectangle(dx, dy, 0);
  } else {
    Circle(dx, 0);
  }
}

// ---- the image ----------------------------------------------------------------------------

std::size_t NextDrawableNet(const TGerberImage& image, std::size_t net) {
  const std::size_t count = image.nets.size();
  if (net < count && image.nets[net].interpolation == giRegionStart) {
    for (std::size_t k = net + 1; k < count; ++k) {
      if (image.nets[k].interpolation == giRegionEnd) return k + 1;
    }
    return count;
  }
  return net + 1;
}

namespace {

// Whether the path a-b-c turns back on itself along one line (b is the
// tip of an edge of no area).
bool TurnsBack(const TShapePoint& a, const TShapePoint& b, const TShapePoint& c) {
  const double ux = b.x - a.x, uy = b.y - a.y, vx = c.x - b.x, vy = c.y - b.y;
  const double lu = std::hypot(ux, uy), lv = std::hypot(vx, vy);
  if (lu == 0 || lv == 0) return false;
  return std::fabs(ux * vy - uy * vx) <= 1e-9 * lu * lv && ux * vx + uy * vy < 0;
}

// The corners of a region of straight edges only; false when it has an
// arc or no end.
bool StraightRegion(const TGerberImage& image, std::size_t startNet, double rx, double ry,
                    std::vector<TShapePoint>& corners) {
  for (std::size_t k = startNet + 1; k < image.nets.size(); ++k) {
    const TGerberNet& n = image.nets[k];
    if (n.interpolation == giRegionEnd) return !corners.empty();
    if (!corners.empty() && n.interpolation > giLinearX001) return false;
    corners.push_back({n.stopX + rx, n.stopY + ry});
  }
  return false;
}

// Takes out the tips of edges of no area (an edge that goes back over the
// one before it), also across the closing edge: they add no area, but
// the fill would outline them.
void RemoveSpikes(std::vector<TShapePoint>& corners) {
  const bool closed =
      corners.size() > 1 && corners.front().x == corners.back().x && corners.front().y == corners.back().y;
  if (closed) corners.pop_back();
  std::vector<TShapePoint> kept;
  kept.reserve(corners.size());
  for (const TShapePoint& p : corners) {
    while (kept.size() >= 2 && TurnsBack(kept[kept.size() - 2], kept.back(), p)) kept.pop_back();
    kept.push_back(p);
  }
  std::size_t first = 0;
  while (kept.size() - first >= 3) {
    const std::size_t n = kept.size();
    if (TurnsBack(kept[n - 2], kept[n - 1], kept[first])) {
      kept.pop_back();
    } else if (TurnsBack(kept[n - 1], kept[first], kept[first + 1])) {
      ++first;
    } else {
      break;
    }
  }
  corners.assign(kept.begin() + std::ptrdiff_t(first), kept.end());
  if (closed && !corners.empty()) corners.push_back(corners.front());
}

}  // namespace

void DrawRegion(const TGerberImage& image, std::size_t startNet, TGerberOutput& out, double rx, double ry) {
  std::vector<TShapePoint> corners;
  if (StraightRegion(image, startNet, rx, ry, corners)) {
    RemoveSpikes(corners);
    out.MoveTo(corners[0].x, corners[0].y);
    out.Write("PM0");
    for (std::size_t i = 1; i < corners.size(); ++i) out.LineTo(corners[i].x, corners[i].y);
    out.Write("PM2FP;");
    return;
  }
  bool first = true;
  for (std::size_t k = startNet + 1; k < image.nets.size(); ++k) {
    const TGerberNet& n = image.nets[k];
    const double x2 = n.stopX + rx, y2 = n.stopY + ry;
    if (first) {
      out.MoveTo(x2, y2);
      out.Write("PM0");
      first = false;
    } else if (n.interpolation <= giLinearX001) {
      out.LineTo(x2, y2);
    } else if (const TCircleSegment* arc = image.ArcOf(n);
               arc && (n.interpolation == giClockwiseArc || n.interpolation == giCounterClockwiseArc)) {
      const TCircleSegment& s = *arc;
      // The sweep is end - start, its sign the sense (a full turn only
      // where the ends are one point).
      out.Arc(s.cx + rx, s.cy + ry, s.width / 2, Radians(s.startAngle), Radians(s.endAngle), 0);
    }
    if (n.interpolation == giRegionEnd) {
      out.Write("PM2FP;");
      return;
    }
  }
}

namespace {

// Rings filled together by the even-odd rule, in the current pen.
void FillRings(TGerberOutput& out, const std::vector<TShapeRing>& rings) {
  if (rings.empty()) return;
  bool first = true;
  for (const TShapeRing& ring : rings) {
    if (!first) out.Write("PM1;");
    out.MoveTo(ring[0].x, ring[0].y);
    if (first) out.Write("PM0;");
    first = false;
    for (std::size_t i = 1; i < ring.size(); ++i) out.LineTo(ring[i].x, ring[i].y);
  }
  out.Write("PM2FP;");
  out.PenUp();
}

// The pen an exposure asks for, or -1 to leave the pen.
int32_t ExposurePen(double e, int32_t current, int32_t clearPen, int32_t darkPen) {
  if (e == 0) return clearPen;
  if (e == 1) return darkPen;
  if (e == 2) return current == clearPen ? darkPen : clearPen;
  return -1;
}

// `fills`: the primitive's filled outline for the kinds drawn as one (a
// code-20 line with a width), made once per aperture.
void DrawPrimitive(TGerberOutput& out, int32_t clearPen, int32_t darkPen, const TMacroPrimitive& pr,
                   const TShapeFills& fills) {
  const auto& p = pr.p;
  auto expose = [&](double e) {
    const int32_t n = ExposurePen(e, out.pen, clearPen, darkPen);
    if (n >= 0) out.SelectPen(n);
  };
  TGerberTransform& t = out.transform;
  switch (pr.type) {
    case gatMacroCircle:
      expose(p[0]);
      t.TranslateLocal(p[2], p[3]);
      out.Circle(p[1], 2);
      break;
    case gatMacroOutline: {
      const int64_t n = RoundCount(p[1]);
      // The vertices and the rotation after them must lie in the parameters.
      if (n < 0 || 2 * n + 4 >= kGerberParameterCount) {
        out.Reject();
        break;
      }
      expose(p[0]);
      t.RotateLocal(Radians(p[std::size_t(2 * n + 4)]));
      out.MoveTo(p[2], p[3]);
      out.Write("PM0;");
      for (int64_t k = 0; k <= n; ++k) out.LineTo(p[std::size_t(2 + 2 * k)], p[std::size_t(3 + 2 * k)]);
      out.Write("PM2FP;");
      break;
    }
    case gatMacroPolygon: {
      expose(p[0]);
      const TPrimitivePlace q = PrimitivePlace(pr);
      t.TranslateLocal(q.x, q.y);
      out.Polygon(p[4], p[1], q.degrees, 2);
      break;
    }
    case gatMacroMoire: {
      // Filled rings, each a circle round a circle, and the cross hair's
      // two bars: pen-drawn circles would step their rings by half the
      // distance and give the hair round ends. Circles written as arcs stay
      // round and take a few bytes a ring, however large.
      if (RoundCount(p[5]) > kGerberRingLimit) {
        out.Reject();
        break;
      }
      const double thickness = p[3], gap = p[4];
      if (!(thickness >= 0) || !(gap >= 0)) break;
      const TPrimitivePlace q = PrimitivePlace(pr);
      t.TranslateLocal(q.x, q.y);
      t.RotateLocal(Radians(q.degrees));
      const int64_t rings = RoundCount(p[5]);
      for (int64_t k = 0; k < rings; ++k) {
        const double outer = p[2] / 2 - double(k) * (thickness + gap);
        if (!(outer > 0) || !(thickness > 0)) break;
        const double inner = outer - thickness;
        if (inner > 0) {
          out.Circle(2 * outer, 1);
          out.Write("PM1;");
          out.Circle(2 * inner, 0);
          out.Write("PM2FP;");
        } else {
          out.Circle(2 * outer, 2);
        }
      }
      const double h = p[7] / 2, w = p[6] / 2;
      if (h > 0 && w > 0) {
        out.CornerRectangle(-h, -w, 2 * h, 2 * w, 2);
        out.CornerRectangle(-w, -h, 2 * w, 2 * h, 2);
      }
      break;
    }
    case gatMacroThermal: {
      const TPrimitivePlace q = PrimitivePlace(pr);
      t.TranslateLocal(q.x, q.y);
      t.RotateLocal(Radians(q.degrees));
      const double a1 = std::atan(p[4] / p[3]), e1 = kPi / 2 - a1;
      const double e2 = std::atan(p[4] / p[2]), s2 = kPi / 2 - e2;
      for (int k = 0; k < 4; ++k) {
        out.PenUp();
        out.ArcCounterClockwise(0, 0, p[3] / 2, a1, e1, 1);
        out.ArcClockwise(0, 0, p[2] / 2, s2, e2, 0);
        out.Write("PM2FP;");
        t.RotateLocal(kPi / 2);
      }
      break;
    }
    case gatMacroLine20:
      expose(p[0]);
      if (p[1] > 0) {
        // A filled rectangle: butt ends whatever the pen's line ends are.
        for (const std::vector<TShapeRing>& rings : fills) FillRings(out, rings);
        break;
      }
      out.PenWidth(p[1]);
      out.LineEnds(2);
      t.RotateLocal(Radians(p[6]));
      out.MoveTo(p[2], p[3]);
      out.LineTo(p[4], p[5]);
      break;
    case gatMacroLine21:
    case gatMacroLine22: {
      expose(p[0]);
      const TPrimitivePlace q = PrimitivePlace(pr);
      t.TranslateLocal(q.x, q.y);
      t.RotateLocal(Radians(q.degrees));
      if (pr.type == gatMacroLine21)
        out.CornerRectangle(-p[1] / 2, -p[2] / 2, p[1], p[2], 2);
      else
        out.CornerRectangle(0, 0, p[1], p[2], 2);
      break;
    }
    default: break;
  }
}

// What a flash of a macro aperture draws, worked out once for the pens it
// was worked out with: the primitives are evaluated and united only once
// however often the aperture is flashed.
struct TMacroFlashShape {
  bool known = false;
  int32_t pen = 0, clearPen = 0, darkPen = 0;
  // A rounded outline: `outline` is the macro's whole shape.
  bool rounded = false;
  TRoundedOutline outline;
  // `fills` is the macro's whole shape: it has clear primitives, or every
  // primitive is a dark area. Past the join's bound `whole` lists the dark
  // primitives the fills leave out, drawn whole after them.
  bool united = false;
  TShapeFills fills;
  std::vector<std::size_t> whole;
  // A dark circle, alone or with a smaller clear circle on its centre (a
  // donut): drawn as a circle, round at any zoom, like a circle aperture.
  bool circle = false;
};

// Whether a primitive has an exposure (a moire and a thermal have none:
// they draw in the pen of the flash).
bool Exposed(const TMacroPrimitive& pr) {
  return pr.type == gatMacroCircle || pr.type == gatMacroOutline || pr.type == gatMacroPolygon ||
         pr.type == gatMacroLine20 || pr.type == gatMacroLine21 || pr.type == gatMacroLine22;
}

// Whether the macro is one dark circle, alone or with a smaller clear
// circle on its centre. `exposure` gives a primitive's pen, or -1.
template <class Exposure>
bool CircleMacro(const std::vector<TMacroPrimitive>& primitives, int32_t darkPen, int32_t clearPen,
                 int32_t pen, Exposure exposure) {
  if (primitives.empty() || primitives.size() > 2) return false;
  for (const TMacroPrimitive& pr : primitives) {
    if (pr.type != gatMacroCircle || !(pr.p[1] > 0) || !std::isfinite(pr.p[1]) || !std::isfinite(pr.p[2]) ||
        !std::isfinite(pr.p[3]))
      return false;
  }
  const int32_t first = exposure(primitives[0]);
  if (!(first == darkPen || (first < 0 && pen == darkPen))) return false;
  if (primitives.size() == 1) return true;
  const TMacroPrimitive &outer = primitives[0], &inner = primitives[1];
  return exposure(inner) == clearPen && inner.p[2] == outer.p[2] && inner.p[3] == outer.p[3] &&
         inner.p[1] < outer.p[1];
}

// Whether a primitive drawn on its own is a filled outline made for it (a
// code-20 line with a width).
bool DrawnAsFills(const TMacroPrimitive& pr) { return pr.type == gatMacroLine20 && pr.p[1] > 0; }

// `name` names the macro's aperture in what the import says of a cut.
const TMacroFlashShape& MacroFlashShape(TGerberOutput& out, TMacroFlashShape& shape, int32_t clearPen,
                                        int32_t darkPen, const std::vector<TMacroPrimitive>& primitives,
                                        const std::string& name) {
  const int32_t pen = out.pen;
  if (shape.known && shape.pen == pen && shape.clearPen == clearPen && shape.darkPen == darkPen) return shape;
  shape = TMacroFlashShape{};
  shape.known = true;
  shape.pen = pen;
  shape.clearPen = clearPen;
  shape.darkPen = darkPen;
  // With clear primitives the macro is one shape with its cuts as holes, so
  // that they clear nothing outside the macro (a thermal flashed over a pad
  // leaves the pad whole).
  // Without them, a macro whose primitives are all filled areas in the dark
  // pen (a rounded rectangle of an outline, corner circles and edge lines)
  // is filled as one outline: one polygon per flash instead of one per
  // piece, and no seams where the pieces overlap.
  const auto exposureOf = [&](const TMacroPrimitive& pr) {
    return Exposed(pr) ? ExposurePen(pr.p[0], pen, clearPen, darkPen) : -1;
  };
  if (CircleMacro(primitives, darkPen, clearPen, pen, exposureOf)) {
    shape.circle = true;
    return shape;
  }
  std::vector<bool> dark;
  bool anyClear = false, allDarkAreas = true;
  for (const TMacroPrimitive& pr : primitives) {
    const bool exposed = Exposed(pr);
    const int32_t exposure = exposureOf(pr);
    const bool clear = exposed && exposure == clearPen;
    anyClear = anyClear || clear;
    dark.push_back(!clear);
    // A code-20 line of no width is a pen-drawn hairline, not an area.
    const bool area = exposed && !(pr.type == gatMacroLine20 && !(pr.p[1] > 0));
    allDarkAreas = allDarkAreas && area && (exposure == darkPen || (exposure < 0 && pen == darkPen));
  }
  if (!anyClear && allDarkAreas && RoundedOutlineOf(primitives, shape.outline)) {
    shape.rounded = true;
    return shape;
  }
  if (anyClear || (allDarkAreas && !primitives.empty())) {
    TMacroJoinWork work;
    work.limit = out.joinWorkLimit - std::min(out.joinWork, out.joinWorkLimit);
    const bool joined = MacroShapeFills(primitives, dark, shape.fills, work);
    out.joinWork = work.done > UINT64_MAX - out.joinWork ? UINT64_MAX : out.joinWork + work.done;
    if (joined) {
      shape.united = true;
      shape.whole = std::move(work.whole);
      if (!work.exact) {
        out.NoteCut(name + ": joining its " + std::to_string(primitives.size()) +
                    " primitives into one shape stopped at primitive " + std::to_string(work.stoppedAt + 1) +
                    ", at the work bound for a file of this size (" + std::to_string(out.joinWorkLimit) +
                    " vertices and sweep steps): " + std::to_string(shape.whole.size()) +
                    " of its dark primitives are drawn whole, without the clear primitives that would cut "
                    "them (which clear nothing under the flash).");
      }
      return shape;
    }
  }
  shape.fills.clear();
  return shape;
}

// The outline grown by its radius as one filled polygon of an arc round
// each corner and the edges between them, the arcs written as arcs so that
// they stay round at any zoom. The arcs turn the way the corners turn on
// the plot, under a mirroring transform too (the arc writer turns them).
void DrawRoundedOutline(TGerberOutput& out, const TRoundedOutline& shape) {
  const std::vector<TShapePoint>& c = shape.corners;
  out.PenUp();
  for (std::size_t k = 0; k < c.size(); ++k) {
    const double a1 = shape.start[k], sweep = shape.sweep[k];
    out.ArcCounterClockwise(c[k].x, c[k].y, shape.radius, a1, a1 + sweep, k == 0 ? 1 : 0);
  }
  out.Write("PM2FP;");
  out.PenUp();
}

void DrawMacroFlash(TGerberOutput& out, int32_t clearPen, int32_t darkPen,
                    const std::vector<TMacroPrimitive>& primitives, const TMacroFlashShape& shape) {
  if (shape.circle) {
    const auto& p = primitives[0].p;
    const int32_t kept = out.pen;
    out.SelectPen(darkPen);
    out.Push();
    out.transform.TranslateLocal(p[2], p[3]);
    if (primitives.size() == 2) {
      out.Circle(p[1], 1);
      out.Write("PM1;");
      out.Hole(primitives[1].p[1], 0);
      out.Write("PM2FP;");
    } else {
      out.Circle(p[1], 2);
    }
    out.Pop();
    out.SelectPen(kept);
    return;
  }
  if (shape.rounded || shape.united) {
    const int32_t kept = out.pen;
    out.SelectPen(darkPen);
    if (shape.rounded) {
      DrawRoundedOutline(out, shape.outline);
    } else {
      for (const std::vector<TShapeRing>& rings : shape.fills) FillRings(out, rings);
    }
    // Past the join's bound: the dark primitives it left uncut, whole, each
    // as it would be drawn on its own: an exposure from the flash's pen, as
    // the join took it; a moire or thermal, which has none, dark.
    for (std::size_t k = 0; k < shape.whole.size() && !out.Refused(); ++k) {
      const TMacroPrimitive& pr = primitives[shape.whole[k]];
      out.Push();
      out.SelectPen(Exposed(pr) ? shape.pen : darkPen);
      const TShapeFills fills = DrawnAsFills(pr) ? PrimitiveFills(pr) : TShapeFills{};
      DrawPrimitive(out, clearPen, darkPen, pr, fills);
      out.Pop();
    }
    out.SelectPen(kept);
    return;
  }
  // One by one: the filled outline a primitive needs is made for it and
  // not kept, so a macro of many moires holds one at a time; a flash that
  // passes the output's bound is dropped whole, so the rest is not made.
  for (std::size_t i = 0; i < primitives.size() && !out.Refused(); ++i) {
    out.Push();
    const int32_t kept = out.pen;
    const TShapeFills fills = DrawnAsFills(primitives[i]) ? PrimitiveFills(primitives[i]) : TShapeFills{};
    DrawPrimitive(out, clearPen, darkPen, primitives[i], fills);
    out.SelectPen(kept);
    out.Pop();
  }
}

}  // namespace

void DrawApertureMacro(TGerberOutput& out, int32_t clearPen, int32_t darkPen,
                       const std::vector<TMacroPrimitive>& primitives) {
  TMacroFlashShape shape;
  DrawMacroFlash(out, clearPen, darkPen, primitives,
                 MacroFlashShape(out, shape, clearPen, darkPen, primitives, "Aperture macro"));
}

namespace {

// "Aperture macro NAME (D12)".
std::string MacroName(const TGerberAperture& a, int32_t number) {
  std::string text = "Aperture macro ";
  text += a.macro ? a.macro->name : std::string();
  text += " (D";
  text += std::to_string(number);
  text += ")";
  return text;
}

// A flash of aperture `a` at the origin of the transform; false when its
// type cannot be flashed.
bool Flash(TGerberOutput& out, const TGerberAperture& a, int32_t number, int32_t clearPen, int32_t darkPen,
           TMacroFlashShape& macroShape) {
  const auto& p = a.p;
  switch (a.type) {
    case gatCircle:
      if (p[1] != 0) {
        out.Circle(p[0], 1);
        out.Write("PM1;");
        out.Hole(p[1], p[2]);
        out.Write("PM2FP;");
      } else {
        out.Circle(p[0], 2);
      }
      return true;
    case gatRectangle:
    case gatOval: {
      const bool rect = a.type == gatRectangle;
      auto shape = [&](int m) { rect ? out.Rectangle(p[0], p[1], m) : out.Oblong(p[0], p[1], m); };
      if (p[2] != 0) {
        shape(1);
        out.Write("PM1;");
        out.Hole(p[2], p[3]);
        out.Write("PM2FP;");
      } else {
        shape(2);
      }
      return true;
    }
    case gatPolygon:
      if (p[3] != 0) {
        out.Polygon(p[0], p[1], p[2], 1);
        out.Write("PM1;");
        out.Hole(p[3], p[4]);
        out.Write("PM2FP;");
      } else {
        out.Polygon(p[0], p[1], p[2], 2);
      }
      return true;
    case gatMacro:
      DrawMacroFlash(out, clearPen, darkPen, a.primitives,
                     MacroFlashShape(out, macroShape, clearPen, darkPen, a.primitives, MacroName(a, number)));
      return true;
    default: return false;
  }
}

// A draw (aperture state 1) from p1 to p2, or along the arc `arc`.
void Draw(TGerberOutput& out, const TGerberNet& net, const TCircleSegment* arc, const TGerberAperture& a,
          double x1, double y1, double x2, double y2, double cx, double cy) {
  const auto& p = a.p;
  out.PenWidth(p[0]);
  if (net.interpolation <= giLinearX001) {
    out.LineEnds(0);
    if (a.type == gatCircle || a.type == gatOval || a.type == gatPolygon) {
      out.MoveTo(x1, y1);
      out.LineTo(x2, y2);
    } else if (a.type == gatRectangle) {
      double dx = p[0] / 2, dy = p[1] / 2;
      if (x1 > x2) dx = -dx;
      if (y1 > y2) dy = -dy;
      out.MoveTo(x1 - dx, y1 - dy);
      out.Write("PM0");
      out.LineTo(x1 - dx, y1 + dy);
      out.LineTo(x2 - dx, y2 + dy);
      out.LineTo(x2 + dx, y2 + dy);
      out.LineTo(x2 + dx, y2 - dy);
      out.LineTo(x1 + dx, y1 - dy);
      out.Write("PM2FP;");
    }
  } else if (arc && (net.interpolation == giClockwiseArc || net.interpolation == giCounterClockwiseArc)) {
    const TCircleSegment& s = *arc;
    out.LineEnds(a.type == gatRectangle ? 1 : 0);
    if (s.endAngle == s.startAngle) {
      // No turn at all (a single-quadrant arc whose ends are one point):
      // the stroke of its ends, a dot of the aperture.
      out.MoveTo(x1, y1);
      out.LineTo(x2, y2);
      return;
    }
    out.Push();
    out.transform.TranslateLocal(cx, cy);
    out.transform.ScaleLocal(s.width, s.height);
    out.PenUp();
    out.Arc(0, 0, 0.5, Radians(s.startAngle), Radians(s.endAngle), 0);
    out.Pop();
  }
}

}  // namespace

int DrawGerberImage(const TGerberImage& image, int32_t pen, TGerberOutput& out, const TGerberReport& report) {
  const TGerberImageInfo& info = image.info;
  TGerberTransform& t = out.transform;
  t.Reset();
  t.Translate(info.actualJustifyA, info.actualJustifyB);
  t.Translate(info.offsetA, info.offsetB);
  t.Rotate(info.rotation);

  const bool inverted = info.polarity == 1;
  int32_t clearPen = inverted ? pen : 0;
  int32_t darkPen = inverted ? 0 : pen;

  // The background over the image bounds (nothing when nothing was drawn).
  // The bounds were measured where the image is drawn, after its offset,
  // rotations and justification: they are not mapped again.
  if (info.minX <= info.maxX && info.minY <= info.maxY) {
    out.BeginElement();
    out.PenUp();
    out.SelectPen(clearPen);
    out.Push();
    t.Reset();
    out.MoveTo(info.minX, info.maxY);
    out.PenDown();
    out.FillRectangleTo(info.maxX, info.minY);
    out.Pop();
    out.SelectPen(darkPen);
    out.EndElement();
  }
  // (Nothing more when the background was written.)
  out.PenUp();
  out.SelectPen(darkPen);

  out.Push();
  out.Push();
  int32_t layerIndex = 0, netStateIndex = 0;
  int32_t repeatX = 1, repeatY = 1;
  double stepX = 0, stepY = 0;
  double prevX = 0, prevY = 0;

  // Macro shapes by aperture number, made on the aperture's first flash.
  std::vector<TMacroFlashShape> macroShapes(kGerberApertureCount);
  // The step and repeat blocks a bound cut, by layer.
  struct TBlockCut {
    int64_t copies = 0, whole = INT64_MAX;
    bool countLimit = false, outputLimit = false;
  };
  std::map<int32_t, TBlockCut> blockCuts;
  // Whether the element the output's bound dropped was a command's first copy.
  bool refusedFirstCopy = false;

  const std::size_t count = image.nets.size();
  std::size_t stoppedAt = count;
  for (std::size_t k = 1; k < count; k = NextDrawableNet(image, k)) {
    // Every byte the drawing writes counts against the output's bound as
    // it is written (a joined macro is written again at each flash): the
    // element that would pass it is dropped, and the drawing stops there
    // and says so.
    if (out.Full()) {
      stoppedAt = k;
      break;
    }
    const TGerberNet& net = image.nets[k];
    if (net.layer != layerIndex && net.layer >= 0 && std::size_t(net.layer) < image.layers.size()) {
      const TGerberLayer& layer = image.layers[std::size_t(net.layer)];
      out.Pop();
      out.Pop();
      out.Push();
      t.Rotate(layer.rotation);
      if ((layer.polarity == gpClear) == inverted) {
        out.SelectPen(pen);
        clearPen = 0;
        darkPen = pen;
      } else {
        out.SelectPen(0);
        clearPen = pen;
        darkPen = 0;
      }
      repeatX = layer.repeatX;
      repeatY = layer.repeatY;
      stepX = layer.stepX;
      stepY = layer.stepY;
      if (layer.knockout.firstInstance) {
        const TGerberKnockout& ko = layer.knockout;
        out.BeginElement();
        const int32_t kept = out.pen;
        out.SelectPen(ko.polarity == gpClear ? clearPen : darkPen);
        out.PenUp();
        out.MoveTo(ko.lowerLeftX - ko.border, ko.lowerLeftY - ko.border);
        out.PenDown();
        out.FillRectangleTo(ko.lowerLeftX + ko.width + ko.border, ko.lowerLeftY + ko.height + ko.border);
        out.SelectPen(kept);
        out.EndElement();
      }
      out.Push();
      if (net.netState >= 0 && std::size_t(net.netState) < image.netStates.size()) {
        ApplyNetStateTransform(t, image.netStates[std::size_t(net.netState)]);
      }
      layerIndex = net.layer;
      netStateIndex = net.netState;
    }
    if (net.netState != netStateIndex && net.netState >= 0 &&
        std::size_t(net.netState) < image.netStates.size()) {
      out.Pop();
      out.Push();
      ApplyNetStateTransform(t, image.netStates[std::size_t(net.netState)]);
      netStateIndex = net.netState;
    }

    if (net.interpolation == giDeleted) continue;
    const int64_t copies = repeatX > 0 && repeatY > 0 ? int64_t(repeatX) * repeatY : 0;
    const int64_t drawn = std::min(copies, kGerberCopyLimit);
    out.CountNotDrawn(copies - drawn);
    const TCircleSegment* arc = image.ArcOf(net);
    const TGerberAperture* a = net.aperture >= 0 && net.aperture < kGerberApertureCount
                                   ? image.apertures[std::size_t(net.aperture)].get()
                                   : nullptr;
    if (copies > 1) {
      TBlockCut& cut = blockCuts[layerIndex];
      cut.copies = copies;
      if (drawn < copies) cut.countLimit = true;
    }
    for (int64_t c = 0; c < drawn; ++c) {
      const double rx = double(c / repeatY) * stepX, ry = double(c % repeatY) * stepY;
      const double x1 = net.startX + rx, y1 = net.startY + ry;
      const double x2 = net.stopX + rx, y2 = net.stopY + ry;
      const double cx = arc ? arc->cx + rx : 0, cy = arc ? arc->cy + ry : 0;
      out.BeginElement();
      if (net.interpolation == giRegionStart) {
        DrawRegion(image, k, out, rx, ry);
      } else if (!a) {
        // Nothing to draw; a rout move still moves the tool.
        if (net.state == 9) {
          out.MoveTo(x2, y2);
          prevX = x2;
          prevY = y2;
        }
        out.EndElement();
        break;
      } else {
        switch (net.state) {
          case gasOff: out.PenUp(); break;
          case gasOn: Draw(out, net, arc, *a, x1, y1, x2, y2, cx, cy); break;
          case gasFlash: {
            if (a->type == gatMacro && !out.ChargeMacroFlash(a->primitives.size())) {
              // Past the macros' bound: this flash and the copies after it.
              out.NoteCut(MacroName(*a, net.aperture) +
                          ": flashes are not drawn past the bound of the primitives all flashes of "
                          "aperture macros may draw for a file of this size (" +
                          std::to_string(out.macroWorkLimit) + ").");
              out.EndElement();
              out.CountNotDrawn(drawn - c);
              c = drawn;
              continue;
            }
            out.Push();
            t.TranslateLocal(x2, y2);
            if (!Flash(out, *a, net.aperture, clearPen, darkPen, macroShapes[std::size_t(net.aperture)])) {
              out.EndElement();
              return 0;
            }
            out.Pop();
            break;
          }
          case 9:
            out.PenUp();
            out.MoveTo(x2, y2);
            break;
          case 10:
            // A routed slot is as wide as its tool, from the previous point
            // (a hairline would lose the slot).
            out.PenWidth(a->p[0]);
            out.LineEnds(0);
            out.MoveTo(prevX, prevY);
            out.LineTo(x2, y2);
            break;
          case 11:
          case 12: {
            out.PenWidth(a->p[0]);
            out.LineEnds(0);
            out.PenUp();
            const double ccx = prevX + net.startX, ccy = prevY + net.startY;
            const double radius = std::hypot(net.startX, net.startY);
            double a1 = std::atan2(prevY - ccy, prevX - ccx), a2 = std::atan2(y2 - ccy, x2 - ccx);
            if (net.state == 12) {
              if (a1 > a2) a2 += 2 * kPi;
              out.ArcCounterClockwise(ccx, ccy, radius, a1, a2, 0);
            } else {
              if (a1 < a2) a1 += 2 * kPi;
              out.ArcClockwise(ccx, ccy, radius, a1, a2, 0);
            }
            break;
          }
          default: out.EndElement(); return 0;
        }
      }
      out.EndElement();
      if (out.Full()) {
        // This copy passed the output's bound and was dropped; the copies
        // after it are counted, not written.
        refusedFirstCopy = c == 0;
        out.CountNotDrawn(drawn - c - 1);
        if (copies > 1) {
          TBlockCut& cut = blockCuts[layerIndex];
          cut.whole = std::min(cut.whole, c);
          cut.outputLimit = true;
        }
        break;
      }
      prevX = x2;
      prevY = y2;
    }
  }
  if (out.Full()) {
    // The commands from the one whose element was dropped (its copies that
    // were drawn aside: the step and repeat's own line says those).
    int64_t left = 0;
    for (std::size_t j = stoppedAt; j < count; j = NextDrawableNet(image, j)) ++left;
    out.CountNotDrawn(left);
    if (refusedFirstCopy) ++left;
    if (left > 0) {
      out.NoteCut("The plot data stop at " + std::to_string(out.Written() >> 20) +
                  " MB, the bound for a file of " + "this size (" + std::to_string(out.outputLimit >> 20) +
                  " MB): the last " + std::to_string(left) + " of its " + std::to_string(count - 1) +
                  " draw commands are not drawn.");
    }
  }
  while (!out.StackEmpty()) out.Pop();
  for (const auto& [index, cut] : blockCuts) {
    if (!cut.countLimit && !cut.outputLimit) continue;
    const TGerberLayer* layer =
        index >= 0 && std::size_t(index) < image.layers.size() ? &image.layers[std::size_t(index)] : nullptr;
    std::string text = "Step and repeat";
    if (layer) {
      char steps[96];
      std::snprintf(steps, sizeof steps, " X%d Y%d I%g J%g", layer->repeatX, layer->repeatY, layer->stepX,
                    layer->stepY);
      text += steps;
    }
    text += " (layer " + std::to_string(index + 1);
    if (layer && !layer->name.empty()) text += ", " + layer->name;
    text += ")";
    const int64_t whole = std::min({cut.whole, cut.copies, kGerberCopyLimit});
    text +=
        ": " + std::to_string(whole) + " of its " + std::to_string(cut.copies) + " copies are drawn whole; ";
    if (cut.countLimit) {
      text += "a block is copied at most " + std::to_string(kGerberCopyLimit) + " times";
      if (cut.outputLimit) text += ", and ";
    }
    if (cut.outputLimit) {
      text += "the copies would write more than " + std::to_string(out.outputLimit >> 20) +
              " MB of plot data for a file of this size";
    }
    text += ".";
    out.NoteCut(text);
  }
  if (report) report(image, out);
  return 1;
}

}  // namespace kv
