// The conversion of the drawing into comments. Lines reach the device as
// points of the output sequence and become polylines of the root comment
// file; arcs inside the view stay arcs (start, through-point, end);
// fills, filled rectangles and wide lines become closed polylines with a
// surface; labels become text comments and raster blocks bitmap comments.
#include "render/comment_device.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>

#include "comments/comment_objects.h"
#include "comments/comment_store.h"
#include "model/numeric.h"
#include "model/polygon_store.h"
#include "model/raster_store.h"
#include "program/color_index.h"
#include "program/plane_numbers.h"
#include "program/settings.h"
#include "render/line_types.h"
#include "render/output_sequence.h"
#include "render/raster_blocks.h"
#include "render/render_view.h"
#include "render/text_frame.h"
#include "render/text_renderer.h"

namespace kv {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Plotter units are turned into micrometres by a factor of 25 before they come here, so 1016 units
// give 25400. The clamp at 400,000,000 keeps later sums and differences of two such coordinates
// within 32 bits.
int32_t Micro(double v) { return RoundClamp(RoundEven(v), -400000000, 400000000); }

TDeviceCaps CommentCaps() {
  TDeviceCaps c;
  c.drawsLinePatterns = true;
  c.lineTypesAsAttributes = true;
  c.thinLineTypes = true;
  c.zeroLengthDots = true;
  c.fillsRectangles = true;
  c.fillsPolygons = true;
  c.fineFillArcs = true;
  c.drawsQueryOverlay = false;
  c.keepsLabelSizes = true;
  c.drawsComments = false;
  return c;
}

// Counting ends at stop, so a caller that asks whether a polyline has exactly one point passes 2
// and pays for two steps at most, however long the list is.
int CountPoints(const ComFLinDataTyp& p, int stop) {
  int n = 0;
  for (const ComPntDataTyp* q = p.firstPoint; q && n < stop; q = q->next) ++n;
  return n;
}

// The box of an arc (plotter units) from its ends and the axis extremes
// its sweep crosses.
void ArcBox(double cx, double cy, double rx, double ry, double a0, double a1, bool ccw, double& x0,
            double& y0, double& x1, double& y1) {
  // Turns either sense of sweep into a counter-clockwise one from lo up to hi. A ccw arc from 350
  // to 10 gives lo 350 and hi 10, which the loop raises to 370.
  double lo = ccw ? a0 : a1, hi = ccw ? a1 : a0;
  while (hi < lo) hi += 360;
  if (hi - lo > 360) hi = lo + 360;
  auto at = [&](double a, double& x, double& y) {
    x = cx + rx * std::cos(a * kPi / 180);
    y = cy + ry * std::sin(a * kPi / 180);
  };
  double x, y;
  at(lo, x, y);
  x0 = x1 = x;
  y0 = y1 = y;
  auto grow = [&](double a) {
    at(a, x, y);
    x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
  };
  grow(hi);
  // The box can only reach past the two ends where the sweep crosses a multiple of 90 degrees. For
  // lo 350 and hi 370 the loop starts at 360, adds the rightmost point and stops at 450.
  for (double k = std::ceil(lo / 90) * 90; k < hi; k += 90) grow(k);
}

// The sum of the left and right edges of the mirrored view: x becomes
// this minus x in a mirrored view.
double MirrorAxis(const TRenderContext& rc) { return rc.view.MirrorX0d + rc.view.MirrorX1d; }

}  // namespace

std::unique_ptr<TDevice> MakeCommentDevice() { return std::make_unique<TCommentDevice>(); }

TCommentDevice::TCommentDevice() : TDevice(odComment, CommentCaps()) {}
TCommentDevice::~TCommentDevice() {
  // A conversion that never finished leaves the store no call into the
  // device.
  if (Store) Store->SetConversionPen = nullptr;
}

// Sets up the offsets and clears what an earlier conversion left behind. The view must already be
// fitted to the output, because the offsets are taken from it.
void TCommentDevice::BeginConversion(TRenderContext& rc) {
  const TViewTransform& v = rc.view;
  // Device points about the view centre plus these offsets are the
  // drawing's micrometres, mirrored as (left + right) - x of the mirrored
  // view in a mirrored view.
  double cx, cy;
  // The mirror setting is needed only to find where the reference corner lands, so the whole view
  // is copied first and put back right after.
  const TViewTransform kept = rc.view;
  rc.view.UseMirrorView(rc.ViewMirrored());  // as the page is drawn
  rc.WorldToCentred(v.PlainX0d, v.Y0d, cx, cy);
  rc.view = kept;
  const double k = rc.job().MmPerDeviceUnit * rc.job().DeviceUnitsPerMm;
  const double x = rc.ViewMirrored() ? MirrorAxis(rc) - v.PlainX0d : v.PlainX0d;
  // The corner's position in micrometres, less its scaled position about the centre, is the
  // constant that EmitPoint and CentredToDevice add to a point.
  state.offsetX = x * 25 - cx * k;
  state.offsetY = double(v.Y0d) * 25 - cy * k;
  open_ = nullptr;
  // INT32_MAX stands for no last point yet. EmitCommentPoint tests for it before it starts a
  // stroke from the previous position.
  lastX_ = lastY_ = INT32_MAX;
  lastPolygon_ = 0;
  polygonLines_.clear();
  // Zero means that the bitmap names in the store have not been looked up yet; the first raster
  // block does that.
  nextBitmap_ = 0;
  OutputError = false;
  if (Store) {
    Store->ViewMirrored = rc.ViewMirrored();
    // Lets the store move the remembered pen position. The lambda holds this device's address, so
    // FinishOutput and the destructor clear it before the store could call a device that is gone.
    Store->SetConversionPen = [this](int32_t x, int32_t y) {
      lastX_ = x;
      lastY_ = y;
    };
  }
}

// Takes centred device units, hence both factors. EmitPoint receives millimetres, since MoveTo and
// LineTo have already applied MmPerDeviceUnit, and so multiplies by DeviceUnitsPerMm alone.
void TCommentDevice::CentredToDevice(const TRenderContext& rc, double cx, double cy, double& X,
                                     double& Y) const {
  const TOutputJob& o = rc.job();
  X = cx * o.MmPerDeviceUnit * o.DeviceUnitsPerMm + state.offsetX;
  Y = cy * o.MmPerDeviceUnit * o.DeviceUnitsPerMm + state.offsetY;
}

// ---- pens -----------------------------------------------------------------------

void TCommentDevice::SelectPen(TRenderContext& rc, int n, double w) {
  const TColorRules rules = rc.ColorRules();
  // The mask keeps the table index within 0 to 255, also for a negative pen number.
  const uint32_t c = rc.job().PenColors[std::size_t(n & 255)];
  uint8_t index;
  // The order of the cases matters: black-pen output overrides the rest, then the rule for a pen
  // of the background's colour, and only then do pen 0 and plain black get their fixed indices 0
  // and 8.
  if (rc.settings().BlackPenOutput)
    index = RgbToColorIndex(rules.B(c));
  else if (rules.changeSameAsBack && c == rules.backPenColor)
    index = RgbToColorIndex(rules.S(c));
  else if (n == 0)
    index = 0;
  else if (c == kBlack)
    index = 8;
  else
    index = RgbToColorIndex(c);
  state.lineColor = state.fillColor = index;
  const double hundredths = w * 100;
  // A width of 0.4 is kept as 40 hundredths, which gives a DevicePenWidth of 5 and a PenWidthUnits
  // of 16.
  state.lineWidth = RoundClamp(RoundEven(hundredths), 0, 1000000);
  DevicePenWidth = state.lineWidth / 8;
  PenWidthUnits = hundredths * 0.4;
}

void TCommentDevice::ResetPen(TRenderContext& rc) {
  state.lineColor = RgbToColorIndex(rc.inkColor);
  // The widths in this table are already in hundredths, so unlike in SelectPen there is no factor
  // of 100. The fill colour is left as the last pen set it.
  const int32_t w = rc.pens().PenWidths[16];
  state.lineWidth = w;
  DevicePenWidth = w / 8;
  PenWidthUnits = w * 0.4;
}

void TCommentDevice::LineTypeChanged(TRenderContext& rc, int32_t n, int32_t length) {
  // The magnitude is taken in 64 bits because negating the smallest 32-bit number would overflow.
  const int64_t a = n < 0 ? -int64_t(n) : n;
  state.patternLength = RoundClamp(double(length) * 25, 0, 400000000);
  state.gaps = {};
  // Type 255 and types above 8 are drawn solid: kind 0, with the gaps just cleared. The return
  // also keeps a out of the tables below, which are indexed by it.
  if (n == 255 || a > 8) {
    state.lineKind = 0;
    return;
  }
  // Types 0 and 1 share kind 6; from there on the kind is the type plus 5, so type 2 gives 7 and
  // type 8 gives 13.
  state.lineKind = uint8_t(a <= 1 ? 6 : a + 5);
  uint8_t& lng = state.gaps[1];
  uint8_t& shrt = state.gaps[2];
  uint8_t& gap = state.gaps[3];
  const TSettings& s = rc.settings();
  if (s.UserLineTypes) {
    // The dialog's lengths of the type's row: "Up" gap, "Dwn1" dash and
    // "Dwn2" short dash (rows 4 to 6), in plotter units.
    static constexpr int kRowStart[7] = {0, 0, 2, 4, 6, 9, 12};
    // Types 6 to 8 share the last row. Rows 1 to 3 hold two lengths each and rows 4 to 6 three,
    // which is why kRowStart steps by 2 and then by 3.
    const int row = a <= 1 ? 1 : a <= 5 ? int(a) : 6;
    const auto& L = s.LineKindPatternLengths;
    // A pattern length of zero or less would make the divisions below meaningless, so 1 takes its
    // place.
    const double total = length > 0 ? double(length) : 1;
    auto pct = [&](int32_t v) { return LineTypePercent(v / total); };
    auto atLeast1 = [](int v) { return uint8_t(std::clamp(v, 1, 100)); };
    gap = uint8_t(pct(L[std::size_t(kRowStart[row])]));
    const int shortDash = row >= 4 ? pct(L[std::size_t(kRowStart[row] + 2)]) : 0;
    if (a <= 1) {
      shrt = uint8_t(100 - gap);
    } else if (a <= 3) {
      lng = uint8_t(100 - gap);
    } else {
      shrt = uint8_t(shortDash);
      const int gaps = a <= 5 ? 2 : a <= 7 ? 3 : 4;
      // The long dash gets what the gaps and short dashes leave of 100 percent. Types 4 and 5 have
      // two gaps and one short dash: with a gap of 10 and a short dash of 5 that is 100 - 20 - 5 =
      // 75. Types 6 and 7 have three gaps and two short dashes, giving 60. Lengths that add up to
      // more than the whole end at 1 instead of wrapping in a byte.
      lng = atLeast1(100 - gaps * gap - (gaps - 1) * shortDash);
    }
    return;
  }
  // Bytes 1..20 of the table: dash, gap, dash, ... in percent; 0 ends.
  const TLineTypeEntry& e = rc.LineTypePatterns[std::size_t(a)];
  // Type 0 becomes a dot for each pattern length: 1 percent drawn and 99 percent gap.
  if (a == 0) {
    shrt = 1;
    gap = 99;
  } else if (a == 1) {
    shrt = e[1];
    gap = e[2];
  } else if (a <= 3) {
    lng = e[1];
    gap = e[2];
  } else {
    uint8_t big = 0, small = 0;
    // Steps over the dashes only, at the odd places, and keeps the longest and the shortest.
    // Dashes of 60 and 10 give a long dash of 60 and a short one of 10; the first gap stands for
    // all gaps of the row.
    for (std::size_t i = 1; i <= 20 && e[i] != 0; i += 2) {
      big = std::max(big, e[i]);
      small = small == 0 ? e[i] : std::min(small, e[i]);
    }
    // A row whose first dash is 0 leaves both at zero; they then become 100 and 1.
    lng = big != 0 ? big : 100;
    shrt = small != 0 ? small : 1;
    gap = e[2];
  }
}

// ---- points -------------------------------------------------------------------------

ComFLinDataTyp TCommentDevice::Template() const {
  // Copies the current attributes into a polyline record. It serves both to create polylines and,
  // in EmitCommentPoint, to tell whether the open one still has the current look.
  ComFLinDataTyp t;
  t.layer = state.layer;
  t.lineWidth = state.lineWidth;
  t.lineColor = state.lineColor;
  t.pitch = state.patternLength;
  t.surface = state.fillKind;
  t.surfaceColor = state.fillColor;
  t.lineKind = state.lineKind;
  t.gaps = state.gaps;
  t.hatchPitch = state.hatchSpacing;
  return t;
}

void TCommentDevice::AppendPoint(int32_t x, int32_t y, int32_t code) {
  if (!Store) return;
  ComFLinDataTyp t = Template();
  ComPntDataTyp p;
  p.x = x;
  p.y = y;
  p.code = code;
  ComPntDataTyp* made = nullptr;
  // The store receives open_ itself and can set it: when it was null, the polyline begun for this
  // point is found there afterwards, as ConvertPolygonToComment relies on.
  Store->AddPolylinePoint(nullptr, false, made, t, open_, p);
}

void TCommentDevice::EmitCommentPoint(int code, double x, double y) {
  auto nearest = [](double v) -> int32_t {
    const double r = RoundEven(v);
    // Written as a negated test so that a NaN is caught too; it fails the comparison and ends at
    // 400000000. Converting such a value to int32_t directly would be undefined.
    if (!(std::fabs(r) <= 2147483647.0)) return r < 0 ? -400000000 : 400000000;
    return int32_t(r);
  };
  const int32_t X = nearest(x), Y = nearest(y);
  const ComFLinDataTyp t = Template();
  const bool matches = open_ && SameCommentLook(*open_, t);
  // A point within one micrometre of the last on both axes adds nothing visible and is dropped.
  // The last position is not updated then, so a slow drift still yields a point once it adds up to
  // more than 1. The subtraction is in 64 bits because lastX_ may be INT32_MAX.
  if (matches && std::abs(int64_t(X) - lastX_) <= 1 && std::abs(int64_t(Y) - lastY_) <= 1) return;
  // Kept before the new position overwrites it, since a change of look below has to start its
  // polyline from the old one.
  const int32_t fromX = lastX_, fromY = lastY_;
  lastX_ = X;
  lastY_ = Y;
  // Code 3 is a move with the pen up, as MoveTo sends it; LineTo sends 2.
  if (code == 3) {
    if (open_ && CountPoints(*open_, 2) == 1) {
      // A lone first point moves.
      open_->firstPoint->x = X;
      open_->firstPoint->y = Y;
      // The box of a single point is the point itself, so it has to move along with it.
      open_->xmin = open_->xmax = X;
      open_->ymin = open_->ymax = Y;
      return;
    }
    open_ = nullptr;
  } else if (open_ && !matches) {
    // The look changed within a stroke: a new polyline from the last point.
    open_ = nullptr;
    if (fromX != INT32_MAX) AppendPoint(fromX, fromY, 0);
  }
  AppendPoint(X, Y, 0);
}

void TCommentDevice::EmitPoint(TRenderContext& rc, int code, double x, double y) {
  const double k = rc.job().DeviceUnitsPerMm;
  EmitCommentPoint(code, x * k + state.offsetX, y * k + state.offsetY);
}

void TCommentDevice::MoveTo(TRenderContext& rc, int32_t cx, int32_t cy) {
  const double k = rc.job().MmPerDeviceUnit;
  PlotPoint(rc, 3, cx * k, cy * k);
}

void TCommentDevice::LineTo(TRenderContext& rc, int32_t cx, int32_t cy) {
  const double k = rc.job().MmPerDeviceUnit;
  PlotPoint(rc, 2, cx * k, cy * k);
}

void TCommentDevice::FinishOutput(TRenderContext&) {
  // A polyline left with one point (the last move) draws nothing.
  if (Store && open_ && CountPoints(*open_, 2) == 1) Store->DisposePolyline(nullptr, open_);
  open_ = nullptr;
  if (Store) Store->SetConversionPen = nullptr;
}

// ---- polylines in world units ---------------------------------------------------------

void TCommentDevice::StartCommentPolyline(TRenderContext& rc, double x, double y) {
  open_ = nullptr;
  // Makes sure that the first point cannot be taken for a repeat of the previous polyline's last
  // one.
  worldX_ = worldY_ = INT32_MAX;
  AddCommentPolylinePoint(rc, x, y);
}

void TCommentDevice::AddCommentPolylinePoint(TRenderContext& rc, double x, double y) {
  if (rc.ViewMirrored()) x = MirrorAxis(rc) - x;
  const int32_t X = Micro(x * 25), Y = Micro(y * 25);
  // Only an exact repeat is dropped here, without the tolerance of EmitCommentPoint, and it is
  // measured against the last world point rather than the pen position.
  if (open_ && X == worldX_ && Y == worldY_) return;
  worldX_ = X;
  worldY_ = Y;
  AppendPoint(X, Y, 0);
  // Points that arrive through the output sequence afterwards are compared with this position.
  lastX_ = X;
  lastY_ = Y;
}

// ---- arcs ------------------------------------------------------------------------------

void TCommentDevice::ConvertArc(TRenderContext& rc, bool scaled, double xf, double yf, double cx, double cy,
                                double r, double a0, double a1, uint8_t direction) {
  TCommentArc& arc = Store->CommentArc;
  double sx = scaled ? xf : 1, sy = scaled ? yf : 1;
  // Turning both angles by 180 degrees lets the factors become positive. When just one of them is
  // negative the arc is a mirror image, and the sign is passed on to the store.
  if (sx < 0 && sy < 0) {
    // Both factors negative: a half turn.
    a0 += 180;
    a1 += 180;
    sx = -sx;
    sy = -sy;
  }
  arc.startAngle = float(a0);
  arc.endAngle = float(a1);
  arc.direction = direction;
  // One radius is enough because DrawArc and DrawCircle come here only when both factors have the
  // same size.
  arc.radius = Micro(r * std::fabs(sx) * 25);
  if (rc.ViewMirrored()) {
    int32_t X, Y;
    rc.WorldToDevice(cx, cy, X, Y);
    arc.cx = X;
    arc.cy = Y;
  } else {
    arc.cx = Micro(cx * 25);
    arc.cy = Micro(cy * 25);
  }
  ComFLinDataTyp t = Template();
  Store->AddArcAsPolyline(scaled, t, open_, sx, sy);
}

void TCommentDevice::DrawArc(TRenderContext& rc, bool scaled, bool ccw, double xf, double yf, double cx,
                             double cy, double r, double a0, double a1) {
  // The scale counts as uniform when both factors agree in size to one part in 100,000, whatever
  // their signs; 2 and -2 pass. The test for zero comes first to keep the division valid. An
  // unevenly scaled arc is an ellipse, which start, through-point and end cannot describe.
  const bool uniform = !scaled || (xf != 0 && std::fabs(std::fabs(yf / xf) - 1) < 0.00001);
  const double rx = r * (scaled ? std::fabs(xf) : 1), ry = r * (scaled ? std::fabs(yf) : 1);
  bool inside = false;
  if (Store && uniform && r > 0 && a0 != a1) {
    double bx0, by0, bx1, by1;
    double s0 = a0, s1 = a1;
    if (scaled && (xf < 0) != (yf < 0)) {
      // The box of a mirrored arc: its angles mirrored too.
      auto m = [&](double a) { return xf >= 0 ? -a : 180 - a; };
      s0 = m(a0), s1 = m(a1);
      ArcBox(cx, cy, rx, ry, s0, s1, !ccw, bx0, by0, bx1, by1);
    } else {
      const double turn = scaled && xf < 0 ? 180 : 0;
      ArcBox(cx, cy, rx, ry, a0 + turn, a1 + turn, ccw, bx0, by0, bx1, by1);
    }
    const TViewTransform& v = rc.view;
    // Touching the view's edge still counts as inside. An arc that leaves the view needs clipping,
    // so it goes to the base class to be drawn piecewise.
    inside = bx1 <= v.X1d && bx0 >= v.X0d && by1 <= v.Y1d && by0 >= v.Y0d;
  }
  if (!inside) {
    TDevice::DrawArc(rc, scaled, ccw, xf, yf, cx, cy, r, a0, a1);
    return;
  }
  // Brings the end to the proper side of the start: counter-clockwise from 350 to 10 ends at 370,
  // clockwise from 10 to 350 ends at -10. A sweep of more than one turn is then cut to a full one.
  double end = a1;
  if (ccw)
    while (end <= a0) end += 360;
  else
    while (end >= a0) end -= 360;
  if (std::fabs(end - a0) > 360) end = a0 + (ccw ? 360 : -360);
  ConvertArc(rc, scaled, xf, yf, cx, cy, r, a0, end, ccw ? 1 : 0);
  const double ex = scaled ? xf : 1, ey = scaled ? yf : 1;
  // The arc did not go through the line layer, so the pen is moved to its end for the next stroke
  // to begin there. The signed factors place that end correctly for mirrored and half-turned arcs
  // too.
  rc.lines().MoveToWorld(cx + ex * r * std::cos(end * kPi / 180), cy + ey * r * std::sin(end * kPi / 180));
}

void TCommentDevice::DrawCircle(TRenderContext& rc, bool scaled, double xf, double yf, double cx, double cy,
                                double r) {
  const bool uniform = !scaled || (xf != 0 && std::fabs(std::fabs(yf / xf) - 1) < 0.00001);
  const double rx = r * (scaled ? std::fabs(xf) : 1), ry = r * (scaled ? std::fabs(yf) : 1);
  const TViewTransform& v = rc.view;
  // Stricter than for arcs: a circle that touches the view's edge is left to the base class.
  // Writing the radius test as !(r > 0) also sends a NaN there.
  if (!Store || !uniform || !(r > 0) ||
      !(cx - rx > v.X0d && cx + rx < v.X1d && cy - ry > v.Y0d && cy + ry < v.Y1d)) {
    TDevice::DrawCircle(rc, scaled, xf, yf, cx, cy, r);
    return;
  }
  // A circle is a polyline of its own; the pen stays where it was.
  ComFLinDataTyp* const was = open_;
  const int32_t lx = lastX_, ly = lastY_;
  // With no polyline open the circle cannot be appended to the stroke in progress. That stroke and
  // its pen position are put back afterwards.
  open_ = nullptr;
  ConvertArc(rc, scaled, xf, yf, cx, cy, r, 0, 360, 1);
  open_ = was;
  lastX_ = lx;
  lastY_ = ly;
}

// ---- fills ------------------------------------------------------------------------------

bool TCommentDevice::WriteRectangleFill(TRenderContext& rc, double left, double bottom, double right,
                                        double top) {
  // False means that nothing was taken over and the fill is still to be drawn; the other fill
  // entries answer the same way.
  if (!Store) return false;
  const TPlayerState& p = rc.player;
  const TCommentConversionState saved = state;
  const int rot = rc.settings().RequestedRotation;
  // For parallel hatching the kind follows the requested rotation here, whereas PolygonFillKind
  // takes it from the hatch angle.
  if (p.fillType == 3)
    state.fillKind = (rot == 1 || rot == 3) ? 2 : 3;
  else if (p.fillType == 4)
    state.fillKind = 4;
  else
    state.fillKind = 1;
  state.hatchSpacing = Micro(std::fabs(double(p.hatchSpacing)) * 25);
  // The rectangle's outline gets colour 0 and a solid line; the visible part is its surface.
  state.lineColor = 0;
  state.lineKind = 0;
  StartCommentPolyline(rc, left, bottom);
  AddCommentPolylinePoint(rc, left, top);
  AddCommentPolylinePoint(rc, right, top);
  AddCommentPolylinePoint(rc, right, bottom);
  AddCommentPolylinePoint(rc, left, bottom);
  // Lets the next point begin a polyline of its own instead of extending the closed rectangle.
  open_ = nullptr;
  state = saved;
  return true;
}

void TCommentDevice::PolygonFillKind(TRenderContext& rc, uint8_t& kind, uint8_t& color) const {
  const TPlayerState& p = rc.player;
  color = state.fillColor;
  const uint8_t ft = p.fillType;
  if (ft == 3 || ft == 4) {
    // fmod keeps the sign of its argument, so -90 stays -90 and needs the added turn to become
    // 270.
    double a = std::fmod(p.hatchAngle, 360.0);
    if (a < 0) a += 360;
    // Each direction takes in the angles up to 22.5 degrees to either side. An angle of 100 is 10
    // away from 90 and so falls into class 2, which gives kind 3 for parallel lines.
    auto near = [&](double b) { return std::fabs(a - b) <= 22.5; };
    int cls;
    if (near(0) || near(180) || near(360))
      cls = 0;
    else if (near(90) || near(270))
      cls = 2;
    else if (near(45))
      cls = 1;
    else
      cls = 3;
    if (ft == 3) {
      static constexpr uint8_t kKinds[4] = {2, 5, 3, 6};
      kind = kKinds[cls];
    } else {
      // Crossed lines look the same after a quarter turn, so upright and level share kind 4 and
      // the diagonals share kind 7.
      kind = (cls == 1 || cls == 3) ? 7 : 4;
    }
    return;
  }
  kind = 1;
  // From 90 percent upwards the full colour is used. Below that, levels are squeezed into a range
  // that starts at 25: level 0 gives 25 and level 40 gives 40 / 4 * 3 + 25 = 55. Negative levels
  // count as 0.
  if (ft == 10 && p.shadeLevel < 90) {
    const uint32_t back = rc.pens().PenTableColors[rc.settings().BackgroundColor];
    const double level = std::max(0, p.shadeLevel) / 4.0 * 3 + 25;
    color = RgbToColorIndex(ShadeColor(back == kBlack, ColorIndexToRgb(color), level));
  }
}

void TCommentDevice::ConvertPolygonToComment(TRenderContext& rc, bool fill, uint32_t polygon) {
  if (!Store) return;
  const TPlayerState& p = rc.player;
  uint8_t kind = 0, color = state.fillColor;
  if (fill) PolygonFillKind(rc, kind, color);
  const int32_t spacing = Micro(std::fabs(double(p.hatchSpacing)) * 25);
  // Joins all rings into the first polyline, so that one surface covers them and inner rings can
  // act as holes. The points of each further ring are copied over, then its own polyline is
  // disposed of.
  auto mergeRings = [&] {
    if (polygonLines_.size() < 2) return;
    ComFLinDataTyp* first = polygonLines_[0];
    for (std::size_t i = 1; i < polygonLines_.size(); ++i) {
      ComFLinDataTyp* ring = polygonLines_[i];
      ComFLinDataTyp t = *first;
      ComPntDataTyp* made = nullptr;
      bool head = true;
      for (const ComPntDataTyp* q = ring->firstPoint; q; q = q->next) {
        ComPntDataTyp pt = *q;
        // Only the first point of a ring carries a section code, which separates it from the ring
        // before; an arc start keeps its meaning through a code of its own.
        if (head) pt.code = q->code == kArcStartCode ? kSectionArcStartCode : kSectionStartCode;
        head = false;
        Store->AddPolylinePoint(nullptr, false, made, t, first, pt);
      }
      Store->DisposePolyline(nullptr, ring);
    }
    // The other pointers refer to polylines disposed of above and must not be used again.
    polygonLines_.resize(1);
  };
  if (polygon == lastPolygon_ && !polygonLines_.empty()) {
    // The fill after the edge of the same polygon (or the edge after its
    // fill): the comments made from it take the new attributes.
    for (ComFLinDataTyp* q : polygonLines_) {
      // Each pass changes only what belongs to it: a fill sets the surface and leaves the line
      // width, an edge sets the width and leaves the surface.
      if (fill) {
        q->surfaceColor = color;
        q->surface = kind;
        q->hatchPitch = spacing;
      } else {
        q->lineWidth = state.lineWidth;
      }
    }
    // An edge drawn first left its rings as separate polylines, so a fill that follows has to join
    // them now.
    if (fill) mergeRings();
    return;
  }
  lastPolygon_ = polygon;
  polygonLines_.clear();
  const TPolygonStore& P = rc.drawing().polygons;
  const TCommentConversionState saved = state;
  // A fill on its own gets line width 0, and an edge on its own gets no surface. Whichever of the
  // two comes second for the same polygon fills in the missing half through the branch above.
  if (fill) {
    state.lineWidth = 0;
    state.fillKind = kind;
    state.hatchSpacing = spacing;
    state.fillColor = color;
  } else {
    state.fillKind = 0;
  }
  // Each ring's polyline is remembered as it begins, for the merge and for a later edge or fill of
  // the same polygon.
  auto start = [&](double x, double y) {
    StartCommentPolyline(rc, x, y);
    if (open_) polygonLines_.push_back(open_);
  };
  auto add = [&](double x, double y) {
    if (!open_) {
      start(x, y);
      return;
    }
    AddCommentPolylinePoint(rc, x, y);
  };
  double curX = 0, curY = 0;
  WalkPolygon(
      P, polygon,
      [&](const TPolygonVertex& v) {
        if (v.Phase == 0 || v.PenUp)
          start(v.X, v.Y);
        else
          add(v.X, v.Y);
        curX = v.X, curY = v.Y;
      },
      [&](const TPolygonVertex& s, const TPolygonVertex& c, const TPolygonVertex& e) {
        double sx = s.X, sy = s.Y;
        // The stored start is unscaled, while the chords below are scaled about the centre;
        // without this the start would lie off the arc.
        ScalePointAbout(p.scaled, sx, sy, c.X, c.Y, p.xFactor, p.yFactor);
        if (s.Phase == 0 || s.PenUp)
          start(sx, sy);
        else if (sx != curX || sy != curY)
          add(sx, sy);
        const auto [a0, sweepEnd, ccw] = PolygonArcSweep(s, c, e);
        double a1 = sweepEnd;
        if (ccw)
          while (a1 <= a0) a1 += 360;
        else
          while (a1 >= a0) a1 -= 360;
        // Chords of at most 5 degrees.
        const double r = s.Parameter;
        // A sweep of 90 degrees gives 18 chords, one of 92 gives 19, and a full turn reaches the
        // limit of 72.
        const int n = std::clamp(int(std::ceil(std::fabs(a1 - a0) / 5)), 1, 72);
        const double fx = p.scaled ? p.xFactor : 1, fy = p.scaled ? p.yFactor : 1;
        for (int i = 1; i <= n; ++i) {
          const double a = (a0 + (a1 - a0) * i / n) * kPi / 180;
          add(c.X + fx * r * std::cos(a), c.Y + fy * r * std::sin(a));
        }
        // The arc's end is kept for the comparison at the next arc's start.
        curX = c.X + fx * r * std::cos(a1 * kPi / 180);
        curY = c.Y + fy * r * std::sin(a1 * kPi / 180);
      });
  open_ = nullptr;
  state = saved;
  if (fill) mergeRings();
}

bool TCommentDevice::WriteFill(TRenderContext& rc, uint32_t polygon, uint8_t) {
  if (!Store) return false;
  const TPlayerState& p = rc.player;
  // A hatch whose anchor corner was moved keeps its lines.
  if (HatchAnchorMoved(p, rc.drawing().dl.DrawingExtents)) return false;
  ConvertPolygonToComment(rc, true, polygon);
  return true;
}

// An edge is converted as an outline without surface, or gives its width to the comment already
// made from the fill of this polygon.
bool TCommentDevice::TakeEdge(TRenderContext& rc, uint32_t polygon) {
  if (!Store) return false;
  ConvertPolygonToComment(rc, false, polygon);
  return true;
}

bool TCommentDevice::FillWorldShape(TRenderContext& rc, const int32_t* xy, int n) {
  if (!Store) return false;
  const TCommentConversionState saved = state;
  ComFLinDataTyp* const was = open_;
  // The shape is the body of something drawn with the pen, so its surface takes the line colour
  // while its outline gets colour 0. xy holds n pairs, and at least one must be present.
  state.fillColor = state.lineColor;
  state.lineColor = 0;
  state.fillKind = 1;
  state.lineKind = 0;
  const int32_t lx = lastX_, ly = lastY_;
  StartCommentPolyline(rc, xy[0], xy[1]);
  for (int i = 1; i < n; ++i) AddCommentPolylinePoint(rc, xy[2 * i], xy[2 * i + 1]);
  AddCommentPolylinePoint(rc, xy[0], xy[1]);
  state = saved;
  // The stroke that was open goes on after the shape, from the pen position it had before.
  open_ = was;
  lastX_ = lx;
  lastY_ = ly;
  return true;
}

// ---- labels -------------------------------------------------------------------------------

bool TCommentDevice::WritesLabels(const TRenderContext&) const { return true; }

bool TCommentDevice::ConvertLabel(TTextFrame& t) {
  if (!Store) return false;
  ConvertTextToComment(t);
  return true;
}

void TCommentDevice::ConvertTextToComment(TTextFrame& t) {
  TRenderContext& rc = t.f.Context();
  const txtdatatyp& L = t.rec;
  ComTxtDatatyp c;
  c.layer = state.layer;
  c.color = state.lineColor;
  c.refX = Micro(L.x * 25);
  c.refY = Micro(L.y * 25);
  c.height = Micro(double(L.height) * 25);
  c.width = Micro(double(L.width) * 25);
  const double w = double(L.width) * 25;
  // One character advances by one and a half widths, enlarged by the extra space; spacing is what
  // remains beyond the width. A width of 100 units is 2500 micrometres, so with no extra space
  // 3750 - 2500 = 1250 is stored.
  c.spacing = Micro(RoundEven((L.extraSpace + 1) * w * 1.5) - c.width);
  c.lineSpacing = float(L.extraLines);
  c.slant = float(L.slant);
  const uint8_t q = AngleToQuarterCode(L.rotation);
  c.direction = q;
  // The quarter turn is stored in direction, so the angle is corrected by the matching amount for
  // each quarter code.
  double angle = L.direction;
  if (q == 1) angle += 90;
  if (q == 2) angle -= 180;
  if (q == 3) angle -= 90;
  const uint8_t origin = L.labelOrigin;
  uint8_t control = origin;
  if (q != 0) {
    // Finds the control point that corresponds to the label origin after the quarter turn: the
    // column in which row q holds the origin's last digit. For q 1, origin 1 stands in the third
    // column and gives 3, and origin 11 gives 13. A digit of 0 matches nothing and leaves control
    // point 1.
    static constexpr uint8_t kRows[4][9] = {{1, 2, 3, 4, 5, 6, 7, 8, 9},
                                            {7, 4, 1, 8, 5, 2, 9, 6, 3},
                                            {9, 8, 7, 6, 5, 4, 3, 2, 1},
                                            {3, 6, 9, 2, 5, 8, 1, 4, 7}};
    const uint8_t digit = origin % 10;
    control = 1;
    for (uint8_t i = 0; i < 9; ++i)
      if (kRows[q][i] == digit) control = uint8_t(i + 1 + (origin >= 11 ? 10 : 0));
  }
  c.controlPoint = control;
  if (rc.ViewMirrored()) {
    c.height = -c.height;
    // The angle is brought into 0 to 360 before it is reflected, so that 30 becomes 150 and -30,
    // as 330, becomes -150.
    angle = std::fmod(angle, 360.0);
    if (angle < 0) angle += 360;
    angle = 180 - angle;
    // refX is already in micrometres, so the mirror axis is scaled by 25 before the reflection.
    c.refX = Micro(MirrorAxis(rc) * 25 - c.refX);
    // For a label on its side the reflection runs across the other axis: the height gets its sign
    // back, the width is negated instead, and the angle is shifted to suit.
    if (q == 1 || q == 3) {
      angle += q == 1 ? 90 : -180;
      c.height = -c.height;
      c.width = -c.width;
    }
  }
  c.angle = float(angle);
  double lineWidth = RoundEven(L.strokeWeight * 5.0) + 20;
  if (c.height < 3000) lineWidth = RoundEven(lineWidth * c.height / 3000.0);
  c.textLineWidth = int32_t(lineWidth);
  // The font named by the plot when it takes priority, else the standard
  // font of single-byte or double-byte text.
  const TSettings& s = rc.settings();
  const std::string* face = nullptr;
  // The font index counts from 1. Its range is tested before 1 is subtracted, so 0 never reaches
  // the table.
  if (s.PreferFileFonts && L.fontNameIndex >= 1 && L.fontNameIndex <= 64) {
    const std::string& name = rc.drawing().label.FontNameTable[L.fontNameIndex - 1];
    if (!name.empty()) {
      face = &name;
      c.charset = L.fontNumber;
    }
  }
  if (!face) {
    const TFontChoice& standard =
        s.TextFontNames[IsDoubleByteLabelSet(L.charSet) && !t.singleByteOnly ? 1 : 0];
    face = &standard.Name;
    c.charset = standard.Charset;
  }
  c.fontName = std::make_shared<const std::string>(*face);
  // The comment holds its own copy of the text and does not depend on the label record afterwards.
  c.text = std::make_shared<const std::string>(L.text);
  // Comes after the size, angle, control point and font have been set, since the box is computed
  // from the finished record.
  ComputeTextBox(c);
  ComTxtDatatyp* made = nullptr;
  Store->AddTextComment(nullptr, false, made, c);
}

// ---- raster blocks ---------------------------------------------------------------------------

void TCommentDevice::DrawRasterBlock(TRenderContext& rc, const TRasterImage& node) {
  ConvertRasterToComment(rc, node);
}

// The node's pixels as the comment keeps them: a DIB copy, grey for
// black-and-white output, its columns reversed in a mirrored view. False
// when the copy cannot be made.
bool PrepareDibForComment(const TRenderContext& rc, const TRasterImage& node, bool mirrored,
                          TRasterImage& out) {
  TBitmap b;
  if (!UprightRasterBitmap(node, TBlackPenColours{}, b)) return false;
  if (rc.settings().BlackPenOutput && !GrayImage(b)) return false;
  if (mirrored && !MirrorBitmap(b, true, false)) return false;
  out = TRasterImage{};
  out.rop = node.rop;
  out.rtlRop = node.rtlRop;
  out.colour = node.colour;
  out.foreground = node.foreground;
  if (!BitmapToDib(b, out.header, out.bits)) return false;
  // ConvertRasterToComment derives the natural size from the resolution, so the node's values are
  // carried over to the new header.
  out.header.h.biXPelsPerMeter = node.header.h.biXPelsPerMeter;
  out.header.h.biYPelsPerMeter = node.header.h.biYPelsPerMeter;
  out.bitsPerPixel = int16_t(out.header.h.biBitCount);
  return true;
}

void TCommentDevice::ConvertRasterToComment(TRenderContext& rc, const TRasterImage& node) {
  if (!Store) return;
  double x0 = node.left, x1 = node.right;
  const double y0 = std::min(node.bottom, node.top), y1 = std::max(node.bottom, node.top);
  const bool mirrored = rc.ViewMirrored();
  if (mirrored) {
    x0 = MirrorAxis(rc) - x0;
    x1 = MirrorAxis(rc) - x1;
  }
  // Mirroring swaps left and right, so the order is restored only after it. The pixels are
  // reversed separately in PrepareDibForComment.
  if (x0 > x1) std::swap(x0, x1);
  if (x0 == x1 || y0 == y1) return;
  auto image = std::make_shared<TRasterImage>();
  if (!PrepareDibForComment(rc, node, mirrored, *image)) {
    // The copy cannot be split into header and rows.
    OutputError = true;
    return;
  }
  TRasterImage& m = *image;
  TDibHeader& h = m.header.h;
  // A DIB stored from the top down has a negative height; the row count is its magnitude.
  const int32_t w = h.biWidth, rows = std::abs(h.biHeight);
  if (w <= 0 || rows <= 0) return;
  // 400 dots per inch where the image states none.
  if (h.biXPelsPerMeter <= 0) h.biXPelsPerMeter = 15748;
  if (h.biYPelsPerMeter <= 0) h.biYPelsPerMeter = 15748;
  const double dpiX = h.biXPelsPerMeter * 0.0254, dpiY = h.biYPelsPerMeter * 0.0254;
  // Pixels over dots per inch give inches, at 1016 plotter units each and 25 micrometres per unit.
  // 400 pixels at 400 dots per inch thus come to about 25400. This is the image's natural size;
  // the box it covers in the drawing is set separately in b.
  const int32_t width = Micro(w / dpiX * 1016 * 25), height = Micro(rows / dpiY * 1016 * 25);
  m.left = 0;
  m.top = height;
  m.right = width;
  m.bottom = 0;
  m.xExtent = width;
  m.yExtent = -height;
  m.page = int16_t(rc.drawing().dl.CurrentPage);
  // The name: one above the largest "*n" in use (looked up once a
  // conversion; the bitmaps made since follow it).
  if (nextBitmap_ == 0) {
    uint32_t largest = 0;
    for (TComEntityHeader* e = nullptr; TCommentStore::NextComment(Store->CommentRoot(), ckBitmap, e);) {
      const std::string& name = static_cast<ComBmpDatatyp*>(e)->fileName;
      if (name.size() < 2 || name[0] != '*' || name[1] < '0' || name[1] > '9') continue;
      uint32_t n = 0;
      const char* end = name.data() + name.size();
      const auto r = std::from_chars(name.data() + 1, end, n);
      // The number must run to the end of the name, so "*12" counts and "*12a" does not. One too
      // large for 32 bits is reported as an error and passed over.
      if (r.ec == std::errc() && r.ptr == end) largest = std::max(largest, n);
    }
    // Added in 64 bits, because the largest 32-bit number plus 1 would wrap to 0, the value that
    // asks for a new lookup.
    nextBitmap_ = uint64_t(largest) + 1;
  }
  ComBmpDatatyp b;
  b.layer = state.layer;
  b.rotation = 1;
  b.image = std::move(image);
  b.fileName = '*';
  b.fileName += std::to_string(nextBitmap_++);
  b.xmin = Micro(x0 * 25);
  b.xmax = Micro(x1 * 25);
  b.ymin = Micro(y0 * 25);
  b.ymax = Micro(y1 * 25);
  ComBmpDatatyp* made = nullptr;
  Store->AddBitmapComment(nullptr, false, made, b);
}

// ---- the conversion ----------------------------------------------------------------------------

bool ConvertViewToComments(TRenderView& f, TCommentStore& store, const TSettings& s, int32_t x0, int32_t y0,
                           int32_t x1, int32_t y1, uint8_t layer) {
  TOutputJob output(odComment);
  // The job starts from the view's own parameters; the lines below then override the surface,
  // scale and angle. At 1000 device units per millimetre a device unit is one micrometre.
  static_cast<TOutputParams&>(output) = f.job();
  output.Surface = nullptr;
  output.DeviceUnitsPerMm = 1000;
  output.PlotScale = 1;
  output.PlotAngle = 1;
  // The cast is valid because the job was created for odComment, whose device is a TCommentDevice.
  auto& device = static_cast<TCommentDevice&>(output.device());
  device.Store = &store;
  device.state.layer = layer;
  // Fitting to the paper changes the view, so the caller's view is kept and put back once the
  // conversion is done.
  const TViewTransform view = f.view;
  {
    TRenderView::TUseJob use(f, output);
    FitViewToPaper(f, s, TPaperCrop{}, x0, y0, x1, y1);
    TPlotTarget target;
    BeginOutput(f, TRunState{}, target);
    // Has to follow the fitting, which settles the view the offsets are computed from, and to
    // precede RenderPage, which sends the first points.
    device.BeginConversion(f.Context());
    f.RenderPage();
    PlotPoint(f, 999);
  }
  f.view = view;
  // False reports that a raster copy failed. Comments made before and after that raster stay in
  // the store.
  return !device.OutputError;
}

}  // namespace kv
