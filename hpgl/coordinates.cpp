// Coordinates, scaling and pens: the pen position, P1 and P2, user scaling,
// plot size, input window and the pen commands.
#include <algorithm>
#include <cmath>
#include <limits>

#include "hpgl/commands.h"
#include "model/numeric.h"

namespace kv {

// Turns the point about the origin by RO degrees with swaps and sign changes, so no rounding
// creeps in. The copies are needed because x is overwritten before y is worked out. With RO 90 the
// point (10, 3) becomes (-3, 10); an RO of 0 leaves it as it is.
void RotateByPlotRotation(const TDrawing& d, double& x, double& y) {
  const double ox = x, oy = y;
  switch (d.coord.RO) {
    case 90:
      x = -oy;
      y = ox;
      break;
    case 180:
      x = -ox;
      y = -oy;
      break;
    case 270:
      x = oy;
      y = -ox;
      break;
    default: break;
  }
}

// Hands RotateQuarterInt a code one higher than the number of quarter turns, so RO 90, 180 and 270
// become 2, 3 and 4.
void RotateByPlotRotationInt(const TDrawing& d, int32_t& x, int32_t& y) {
  switch (d.coord.RO) {
    case 90: RotateQuarterInt(2, x, y); break;
    case 180: RotateQuarterInt(3, x, y); break;
    case 270: RotateQuarterInt(4, x, y); break;
    default: break;
  }
}

// Adds RO and brings the sum back into -180..180: 150 with RO 90 gives 240, which becomes -120.
// With RO 0 the early return leaves the angle unwrapped.
void RotateAngleByPlotRotation(const TDrawing& d, double& angle) {
  if (d.coord.RO == 0) return;
  double a = angle + d.coord.RO;
  a = a - std::trunc(a / 360.0) * 360.0;
  if (a > 180) a -= 360;
  if (a < -180) a += 360;
  angle = a;
}

// The offsets are subtracted before the factor is applied, because ox and oy are kept in user
// units. Rotation comes last, since RO turns plotter units.
void UserPointToPlotter(const TDrawing& d, double x, double y, double& px, double& py) {
  const TCoordinateState& c = d.coord;
  if (c.scaling) {
    px = (x - c.ox) * c.sx;
    py = (y - c.oy) * c.sy;
  } else {
    px = x;
    py = y;
  }
  RotateByPlotRotation(d, px, py);
}

// Applies the same scaling as UserPointToPlotter but leaves rotation to the caller, as CmdIW does
// with the integer version. When x does not fit, py is not written.
bool UserToPlotterInt(const TDrawing& d, double x, double y, int32_t& px, int32_t& py) {
  const TCoordinateState& c = d.coord;
  const double ux = c.scaling ? (x - c.ox) * c.sx : x;
  const double uy = c.scaling ? (y - c.oy) * c.sy : y;
  return RoundToInt32(ux, px) && RoundToInt32(uy, py);
}

// Call this after penX and penY have their new values, since it copies them.
void ResetCarriageReturn(TDrawing& d) {
  d.label.crX = d.coord.penX;
  d.label.crY = d.coord.penY;
  d.label.crAlong = d.label.crAcross = 0;
}

namespace {

// A factor ratio as a single. Factors of opposite or extreme size can give
// ratios beyond the single range; they are held at its largest value.
float RatioToSingle(double r) {
  // The clamp must come before the cast: converting a double outside the float range is undefined.
  constexpr double kMax = std::numeric_limits<float>::max();
  return float(std::clamp(r, -kMax, kMax));
}

// L, fx and fy from sx and sy, then the origin offsets from the SC window.
void DeriveScale(TCoordinateState& c) {
  // The larger factor becomes L and the other axis is held as a ratio to it: sx 4 and sy 2 give L
  // 4, fx 1 and fy 0.5. The comparison is signed, so a negative factor counts as the smaller one.
  if (c.sx > c.sy) {
    c.L = c.sx;
    c.fx = 1;
    c.fy = RatioToSingle(c.sy / c.sx);
  } else {
    c.L = c.sy;
    c.fy = 1;
    c.fx = c.sy != 0 ? RatioToSingle(c.sx / c.sy) : 1.0f;
  }
  if (c.RO == 90 || c.RO == 270) {
    std::swap(c.fx, c.fy);
    c.L = c.sx > c.sy ? c.sy : c.sx;
  }
  // Solves (scXmin - ox) * sx = P1x for ox, so the window's first corner lands on P1. With P1x
  // 1000, sx 10 and scXmin 0, ox is -100 and user 0 maps to (0 + 100) * 10 = 1000. Callers must
  // have ruled out zero factors.
  c.ox = c.scXmin - c.P1x / c.sx;
  c.oy = c.scYmin - c.P1y / c.sy;
}

// After P1 or P2 changed: the scale factors and the relative label rules.
void AfterScalingPointsChanged(TDrawing& d) {
  // Callers store the new P1 and P2 first, because the factors are computed from them here.
  UpdateScaleFactors(d);
  UpdateRelativeSize(d);
  UpdateRelativeDirection(d);
}

// Equal coordinates count as reversed: P2x equal to P1x gives -1.
void SetDirectionSigns(TCoordinateState& c) {
  c.signX = c.P2x > c.P1x ? 1 : -1;
  c.signY = c.P2y > c.P1y ? 1 : -1;
}

}  // namespace

void UpdateScaleFactors(TDrawing& d) {
  TCoordinateState& c = d.coord;
  if (!c.scaling) return;
  // The casts to double keep the difference of two int32 values from overflowing. P1x 0, P2x 10000
  // and a window of 0..100 give sx 100; an empty window gives an infinity or NaN, which the test
  // below turns away.
  const double sx = (double(c.P2x) - c.P1x) / (c.scXmax - c.scXmin);
  const double sy = (double(c.P2y) - c.P1y) / (c.scYmax - c.scYmin);
  // P1 and P2 on one line would make a factor of 0 and infinite offsets:
  // such a change keeps the factors in force.
  if (!(std::isfinite(sx) && std::isfinite(sy)) || sx == 0 || sy == 0) return;
  c.sx = sx;
  c.sy = sy;
  DeriveScale(c);
}

void SetPlotSize(TDrawing& d, int32_t length, int32_t width) {
  TCoordinateState& c = d.coord;
  c.PlotLength = length;
  c.PlotWidth = width;
  // The longer side is laid along x whatever the order given: 8400 by 11880 gives a clip width of
  // 11880 and a height of 8400.
  c.hardClipWidth = std::max(length, width);
  c.hardClipHeight = std::min(length, width);
  c.P1x = c.P1y = 0;
  c.P2x = c.hardClipWidth;
  c.P2y = c.hardClipHeight;
  // P1 and P2 now sit on the corners of the clip area. The signs are read from them, and with
  // scaling on the SC window is stretched over the new area.
  SetDirectionSigns(c);
  AfterScalingPointsChanged(d);
  c.rasterOrientation = length < width ? 180 : 90;
  c.PlotSizeGiven = 1;
}

// ---- SP ---------------------------------------------------------------------

void CmdSP(TDrawing& d) {
  int32_t n = 1;
  // A missing or unreadable number selects pen 1; an unreadable one is still counted as an error
  // through CommandError.
  if (ReadInt(d, n) != TParam::Ok) n = 1;
  n = SelectPenNumber(n, d.pens());
  TDisplayList& dl = d.dl;
  // With the pen down, the change is wrapped in a pen-up, the current point and a pen-down, so
  // drawing resumes from the same position with the new pen. PenUpFlag itself does not change.
  if (dl.PenUpFlag || (dl.PreviousPenUp && n == 0)) {
    EmitOpcodeByte(d, opSelectPen, uint8_t(n));
  } else {
    dl.EmitOpcode(opPenUp);
    EmitPoint(d, opPoint, d.coord.penX, d.coord.penY);
    EmitOpcodeByte(d, opSelectPen, uint8_t(n));
    dl.EmitOpcode(opPenDown);
    ResetCarriageReturn(d);
  }
  d.coord.currentPen = int16_t(n);
}

// ---- PA, PR, PU, PD ---------------------------------------------------------

namespace {

// Shared by PA, PR, PU and PD. Each coordinate pair moves the pen according to c.absolute and
// writes one point record; pairs handled before an error stay in the display list.
void PlotPoints(TDrawing& d) {
  TCoordinateState& c = d.coord;
  while (!ParamsEnded(d)) {
    double x, y;
    TParam p = ReadReal(d, x);
    // One empty parameter in front of x is skipped, so "PA,100,200" still reads 100 and 200. A
    // second one in a row ends the command.
    if (p == TParam::Empty) {
      if (ParamsEnded(d)) return;
      p = ReadReal(d, x);
      if (p == TParam::Empty) return;
    }
    if (p == TParam::Bad || ParamsEnded(d)) return;  // a lone x is ignored
    // y bypasses ReadReal, so an empty y is put to ParseHpglReal instead of being reported as
    // Empty.
    d.reader->ReadHpglParameter();
    if (!ParseHpglReal(d.reader->Parameter(), y)) {
      d.CommandError = 1;
      return;
    }
    if (c.absolute) {
      if (c.scaling) {
        // The scaled position is kept in exactX and exactY, to which later relative moves add;
        // penX and penY are only copied from it.
        c.exactX = (x - c.ox) * c.sx;
        c.exactY = (y - c.oy) * c.sy;
        RotateByPlotRotation(d, c.exactX, c.exactY);
        c.penX = c.exactX;
        c.penY = c.exactY;
      } else {
        c.penX = x;
        c.penY = y;
        RotateByPlotRotation(d, c.penX, c.penY);
      }
    } else {
      // A relative move is a difference of two points, so the offsets ox and oy cancel out and
      // only the factor applies: x 5 with sx 10 moves by 50.
      double dx = c.scaling ? x * c.sx : x;
      double dy = c.scaling ? y * c.sy : y;
      RotateByPlotRotation(d, dx, dy);
      if (c.scaling) {
        c.exactX += dx;
        c.exactY += dy;
        c.penX = c.exactX;
        c.penY = c.exactY;
      } else {
        c.penX = RoundTo01((c.penX + dx) * 100) / 100;
        c.penY = RoundTo01((c.penY + dy) * 100) / 100;
      }
    }
    EmitPoint(d, opPoint, c.penX, c.penY);
    PlotSymbolAtPoint(d);
    ResetCarriageReturn(d);
  }
}

}  // namespace

// The mode outlives the command and also governs the coordinates of later PU and PD. Without
// parameters PA only switches the mode.
void CmdPA(TDrawing& d) {
  d.coord.absolute = 1;
  PlotPoints(d);
}

void CmdPR(TDrawing& d) {
  d.coord.absolute = 0;
  PlotPoints(d);
}

// The pen-up record must precede the points, so that they are recorded as moves with the pen up.
void CmdPU(TDrawing& d) {
  d.dl.PenUpFlag = 1;
  d.dl.EmitOpcode(opPenUp);
  PlotPoints(d);
}

void CmdPD(TDrawing& d) {
  d.dl.PenUpFlag = 0;
  d.dl.EmitOpcode(opPenDown);
  THpglReader& r = *d.reader;
  // Looks one byte ahead to drop a separator right after the letters, so "PD,100,200" equals
  // "PD100,200". Any other byte is put back for PlotPoints.
  const uint8_t c = r.ReadHpglChar(false);
  if (c == 0) {
    // The input has run out, so the main loop must not look for more parameters.
    r.EndOfParameters = 1;
    return;
  }
  if (c != r.separator) r.PutBack();
  PlotPoints(d);
}

// ---- PW -----------------------------------------------------------------------

void CmdPW(TDrawing& d) {
  TCoordinateState& c = d.coord;
  TDisplayList& dl = d.dl;
  c.perPenWidths = 1;
  double width;
  const TParam p = ReadReal(d, width);
  // Without parameters, every pen returns to 0.35, the width that IN sets too. The -1 in the pen
  // field of the record goes with a change to all pens.
  if (p == TParam::Empty) {
    dl.EmitOpcode(opPenWidth);
    dl.EmitInt32(-1);
    dl.EmitInt32(-1);
    c.penWidths.fill(0.35f);
    c.perPenWidths = 0;
    return;
  }
  int32_t w;
  if (p == TParam::Bad || width < 0) return;
  // The record holds the width in thousandths, so 0.35 is stored as 350, while penWidths keeps the
  // value as read.
  if (!RoundToInt32(width * 1000, w)) {
    d.CommandError = 1;
    return;
  }
  int32_t pen;
  const TParam q = ReadInt(d, pen);
  if (q == TParam::Ok) {
    // Keeps the index into penWidths within 0..255; other pens are ignored without counting an
    // error.
    if (pen < 0 || pen > 255) return;
    dl.EmitOpcode(opPenWidth);
    dl.EmitInt32(w);
    dl.EmitInt32(pen);
    c.penWidths[pen] = float(width);
  } else if (q == TParam::Empty) {
    dl.EmitOpcode(opPenWidth);
    dl.EmitInt32(w);
    dl.EmitInt32(-1);
    c.penWidths.fill(float(width));
  }
}

// ---- IP, IR ---------------------------------------------------------------

namespace {

// Reads up to four values of IP or IR; scale turns a read value into plotter
// units (index 0..3: x1, y1, x2, y2). Returns the count read, or -1 on error.
template <class Convert>
int ReadScalingPoints(TDrawing& d, std::array<int32_t, 4>& v, Convert convert) {
  int n = 0;
  while (n < 4 && !ParamsEnded(d)) {
    double r;
    const TParam p = ReadReal(d, r);
    if (p == TParam::Bad) return -1;
    if (p == TParam::Empty) break;
    // A value that does not fit fails the whole command, so ApplyScalingPoints never sees a partly
    // converted set.
    if (!RoundToInt32(convert(n, r), v[n])) {
      d.CommandError = 1;
      return -1;
    }
    ++n;
  }
  return n;
}

// Accepts no values, P1 alone, or both points; one or three values change nothing.
void ApplyScalingPoints(TDrawing& d, int n, const std::array<int32_t, 4>& v) {
  TCoordinateState& c = d.coord;
  if (n == 0) {
    c.P1x = c.P1y = 0;
    c.P2x = d.options.DefaultPlotAreaWidth;
    c.P2y = d.options.DefaultPlotAreaHeight;
    c.signX = c.signY = 1;
  } else if (n == 2) {
    // With P1 alone, P2 moves by the same amount: P1 going from (0, 0) to (100, 200) takes P2 from
    // (1000, 800) to (1100, 1000). It must be computed before P1 is overwritten, and in 64 bits
    // because the sum can leave int32. The direction signs stay valid, as the distance is
    // unchanged.
    const int64_t p2x = int64_t(c.P2x) + v[0] - c.P1x, p2y = int64_t(c.P2y) + v[1] - c.P1y;
    if (p2x < INT32_MIN || p2x > INT32_MAX || p2y < INT32_MIN || p2y > INT32_MAX) {
      d.CommandError = 1;
      return;
    }
    c.P2x = int32_t(p2x);
    c.P2y = int32_t(p2y);
    c.P1x = v[0];
    c.P1y = v[1];
  } else if (n == 4) {
    c.P1x = v[0];
    c.P1y = v[1];
    c.P2x = v[2];
    c.P2y = v[3];
    SetDirectionSigns(c);
  } else {
    return;
  }
  AfterScalingPointsChanged(d);
}

}  // namespace

void CmdIP(TDrawing& d) {
  std::array<int32_t, 4> v{};
  const int n = ReadScalingPoints(d, v, [](int, double r) { return r; });
  if (n >= 0) ApplyScalingPoints(d, n, v);
}

// Values are percentages of the hard clip area, even indexes along x and odd ones along y. Under a
// quarter turn the two sides trade places. Unturned, 50 on a width of 16800 gives 8400.
void CmdIR(TDrawing& d) {
  const TCoordinateState& c = d.coord;
  const bool turned = c.RO == 90 || c.RO == 270;
  const double w = turned ? c.hardClipHeight : c.hardClipWidth;
  const double h = turned ? c.hardClipWidth : c.hardClipHeight;
  std::array<int32_t, 4> v{};
  const int n = ReadScalingPoints(d, v, [&](int i, double r) { return r * 0.01 * (i % 2 == 0 ? w : h); });
  if (n >= 0) ApplyScalingPoints(d, n, v);
}

// ---- IW -------------------------------------------------------------------

namespace {
// Reads up to max reals; returns how many were read, or -1 after a
// conversion error (CommandError set).
int ReadReals(TDrawing& d, double* v, int max) {
  // An empty parameter ends the count even when more follow: "1,,3,4" gives 1.
  int n = 0;
  while (n < max) {
    const TParam p = ReadReal(d, v[n]);
    if (p == TParam::Bad) return -1;
    if (p == TParam::Empty) break;
    ++n;
  }
  return n;
}
}  // namespace

void CmdIW(TDrawing& d) {
  TCoordinateState& c = d.coord;
  TDisplayList& dl = d.dl;
  double v[4];
  const int n = ReadReals(d, v, 4);
  if (n < 0) return;
  if (n == 0) {
    // The value 2147483647 in all four places marks that no window is set.
    c.iwGiven.fill(2147483647);
    c.iwSet = 0;
    dl.EmitOpcode(opInputWindow);
    for (int i = 0; i < 4; ++i) dl.EmitInt32(2147483647);
    return;
  }
  if (n < 4) return;
  std::array<int32_t, 4> given, w;
  // All conversions are checked before any state changes, so a failing IW keeps the window in
  // force.
  for (int i = 0; i < 4; ++i) {
    if (!RoundToInt32(v[i], given[i])) {
      d.CommandError = 1;
      return;
    }
  }
  if (!UserToPlotterInt(d, v[0], v[1], w[0], w[1]) || !UserToPlotterInt(d, v[2], v[3], w[2], w[3])) {
    d.CommandError = 1;
    return;
  }
  RotateByPlotRotationInt(d, w[0], w[1]);
  RotateByPlotRotationInt(d, w[2], w[3]);
  c.iwGiven = given;
  // Corners may come in any order and rotation can swap them, so iw is sorted to lower x, lower y,
  // upper x, upper y. Unscaled and unrotated, (100, 0) and (0, 50) are kept as 0, 0, 100, 50.
  c.iw = {std::min(w[0], w[2]), std::min(w[1], w[3]), std::max(w[0], w[2]), std::max(w[1], w[3])};
  c.iwSet = 1;
  dl.EmitOpcode(opInputWindow);
  for (int32_t x : w) dl.EmitInt32(x);
}

// ---- PS -------------------------------------------------------------------

void CmdPS(TDrawing& d) {
  TCoordinateState& c = d.coord;
  int32_t length;
  const TParam p = ReadIntOrRounded(d, length);
  if (p == TParam::Empty) {
    // The default area is taken as configured, without putting the longer side along x as
    // SetPlotSize does.
    c.PlotLength = c.hardClipWidth = d.options.DefaultPlotAreaWidth;
    c.PlotWidth = c.hardClipHeight = d.options.DefaultPlotAreaHeight;
    c.rasterOrientation = 90;
    c.P1x = c.P1y = 0;
    c.P2x = c.hardClipWidth;
    c.P2y = c.hardClipHeight;
    c.signX = c.signY = 1;
    AfterScalingPointsChanged(d);
    return;
  }
  if (p == TParam::Bad || length < 0) return;
  int32_t width;
  const TParam q = ReadIntOrRounded(d, width);
  if (q == TParam::Bad) return;
  if (q == TParam::Ok) {
    if (width > 0) SetPlotSize(d, length, width);
    return;
  }
  // A lone length up to 3, or from 4 to 127, picks one of two fixed sizes. From 128 on it is a
  // real length with a fixed width: 20000 gives 20000 by 10760.
  if (length <= 3)
    SetPlotSize(d, 16800, 11880);
  else if (length <= 127)
    SetPlotSize(d, 11880, 8400);
  else
    SetPlotSize(d, length, 10760);
}

// ---- SC -------------------------------------------------------------------

void CmdSC(TDrawing& d) {
  TCoordinateState& c = d.coord;
  double v[4];
  const int n = ReadReals(d, v, 4);
  if (n < 0) return;
  if (n == 0) {
    c.scaling = 0;
    c.sx = c.sy = c.L = 1.0;
    c.fx = c.fy = 1.0f;
    return;
  }
  if (n < 4) return;
  // SC groups its values by axis, unlike IP, which takes them point by point.
  const double xmin = v[0], xmax = v[1], ymin = v[2], ymax = v[3];
  int32_t type = 0;
  double left = 50, bottom = 50;
  const TParam pt = ReadInt(d, type);
  if (pt == TParam::Bad) return;
  if (pt == TParam::Ok) {
    if (type < 0 || type > 2) return;
    if (!ParamsEnded(d)) {
      // The left and bottom percentages come as a pair; one alone makes the whole command be
      // ignored.
      if (ReadReal(d, left) != TParam::Ok || ParamsEnded(d)) return;
      if (ReadReal(d, bottom) != TParam::Ok) return;
      if (left < 0 || left > 100 || bottom < 0 || bottom > 100) return;
    }
  }
  const double dpx = double(c.P2x) - c.P1x, dpy = double(c.P2y) - c.P1y;
  double sx, sy, wx0, wy0, wx1, wy1;
  if (type == 0 || type == 1) {
    if (xmax == xmin || ymax == ymin || dpx == 0 || dpy == 0) return;
    sx = dpx / (xmax - xmin);
    sy = dpy / (ymax - ymin);
    wx0 = xmin;
    wy0 = ymin;
    wx1 = xmax;
    wy1 = ymax;
    if (type == 1) {
      if (sx >= sy) {
        if (sx == 0 || sy == 0) return;
        sx = sy;
        // The x factor drops to the y factor, and left percent of the spare room goes before the
        // window. With P1 at 0, an area of 2000 by 1000 and both ranges 0..100, the factor is 10,
        // the spare room 200 - 100 = 100 user units and the offset 50, so user x 0 lands at 500.
        const double off = (std::fabs(dpx) / sy - std::fabs(xmin - xmax)) * left / 100;
        wx0 = xmin - off;
        wx1 = xmax - off;
      } else {
        if (sy == 0 || sx == 0) return;
        sy = sx;
        const double off = (std::fabs(dpy) / sx - std::fabs(ymin - ymax)) * bottom / 100;
        wy0 = ymin - off;
        wy1 = ymax - off;
      }
    }
  } else {
    // Point factor: the second and fourth parameters are the factors.
    if (xmax == 0 || ymax == 0) return;
    sx = xmax;
    sy = ymax;
    wx0 = xmin;
    wy0 = ymin;
    // The far edge is worked back from P2, so that UpdateScaleFactors has a window to use for this
    // type too: 10000 units at factor 40 span 250.
    wx1 = xmin + dpx / sx;
    wy1 = ymin + dpy / sy;
  }
  if (!(std::isfinite(sx) && std::isfinite(sy) && std::isfinite(wx0) && std::isfinite(wy0) &&
        std::isfinite(wx1) && std::isfinite(wy1)))
    return;
  // Nothing is stored before this point, so each early return above leaves the previous scaling in
  // force. DeriveScale reads these fields and must come last.
  c.sx = sx;
  c.sy = sy;
  c.scXmin = wx0;
  c.scYmin = wy0;
  c.scXmax = wx1;
  c.scYmax = wy1;
  c.scaling = 1;
  DeriveScale(c);
}

}  // namespace kv
