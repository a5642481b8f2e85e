// Line types and attributes (LT, UL, LA), pen colours (PC, CR), merge
// control and transparency (MC, TR), the plot rotation (RO), ticks and axes
// (TL, XT, YT, XA, YA), the graph command GR and the ignored message MG.
#include <algorithm>
#include <cmath>

#include "hpgl/arcs.h"
#include "hpgl/commands.h"
#include "hpgl/labels.h"
#include "model/numeric.h"
#include "model/plotter_units.h"

namespace kv {

namespace {

// An axis may not draw more ticks than this; a larger count is an error of
// the command rather than an endless stream of records.
constexpr int64_t kMaxAxisTicks = 100000;

// The range is symmetric and leaves out -2147483648, so a clamped value can be negated without
// overflow.
int32_t Clamp32(double v) { return RoundClamp(v, -2147483647, 2147483647); }

// The record is the opcode and two 32-bit integers in this order. LT without parameters passes 255
// as the type to switch patterns off.
void EmitLineType(TDrawing& d, int32_t type, int32_t length) {
  d.dl.EmitOpcode(opLineType);
  d.dl.EmitInt32(type);
  d.dl.EmitInt32(length);
}

}  // namespace

// ---- LT -------------------------------------------------------------------

void CmdLT(TDrawing& d) {
  TGraphicsState& g = d.gfx;
  const TCoordinateState& c = d.coord;
  double type;
  const TParam p = ReadReal(d, type);
  if (p == TParam::Bad) return;
  // LT alone goes back to type 255 but leaves previousLineType and savedPatternLength as they
  // were. Together with the pen position stored here, they are what a later LT99 needs to bring
  // the old type back.
  if (p == TParam::Empty) {
    g.lineTypeNumber = 0;
    g.lineType = 255;
    EmitLineType(d, 255, g.linePatternLength);
    g.ltPenX = c.penX;
    g.ltPenY = c.penY;
    return;
  }
  // LT99 restores the saved type only while type 255 is active, an earlier type exists and the pen
  // stands exactly where the plain LT left it. If one of these fails, nothing changes and no
  // record is written.
  if (type == 99) {
    if (g.lineType == 255 && g.previousLineType != 255 && c.penX == g.ltPenX && c.penY == g.ltPenY) {
      g.lineType = g.previousLineType;
      g.lineTypeNumber = g.previousLineType;
      g.linePatternLength = g.savedPatternLength;
      EmitLineType(d, g.lineType, g.savedPatternLength);
    }
    return;
  }
  // The range test is written in the negative so that a NaN is refused too. A fraction such as 2.5
  // is also refused instead of being rounded to a neighbouring type.
  if (!(type >= -8 && type <= 8) || type != std::trunc(type)) return;
  const int32_t t = int32_t(type);
  g.lineTypeNumber = t;
  double length;
  const TParam q = ReadReal(d, length);
  if (q == TParam::Bad) return;
  // Without a length the pattern length already in force is used again, and it is saved with the
  // type for LT99.
  if (q == TParam::Empty) {
    g.lineType = t;
    EmitLineType(d, t, g.linePatternLength);
    g.previousLineType = t;
    g.savedPatternLength = g.linePatternLength;
    return;
  }
  // Zero and negative lengths end the command before lineType, the pattern length or the display
  // list is touched.
  if (!(length > 0)) return;
  int32_t mode = 0;
  if (ReadRoundedInt(d, mode) == TParam::Bad) return;
  double units;
  if (mode == 0)
    units = length * IntDistance(c.P1x, c.P1y, c.P2x, c.P2y) * 0.01;
  else if (mode == 1)
    units = length * kPlotterUnitsPerMm;
  else
    return;
  // Mode 0 takes the length as a percentage of the distance P1 to P2: 4 with a distance of 10000
  // gives 400 units. Very short patterns are raised to 4 units, so 0.01 percent of the same
  // distance gives 4 and not 1.
  const int32_t len = std::max(Clamp32(units), 4);
  g.lineType = t;
  g.linePatternLength = len;
  EmitLineType(d, t, len);
  g.previousLineType = t;
  g.savedPatternLength = len;
}

// ---- UL -------------------------------------------------------------------

void CmdUL(TDrawing& d) {
  int32_t index;
  const TParam p = ReadRoundedInt(d, index);
  if (p == TParam::Bad) return;
  TDisplayList& dl = d.dl;
  // UL alone writes index 0 and stops there, without a count byte or values. A reader of the
  // display list has to treat index 0 as a shorter record.
  if (p == TParam::Empty) {
    dl.EmitOpcode(opUserLineType);
    dl.EmitByte(0);
    return;
  }
  if (index < 1 || index > 8) return;
  double gaps[20];
  int n = 0;
  double sum = 0;
  while (n < 20 && !ParamsEnded(d)) {
    double v;
    const TParam q = ReadReal(d, v);
    if (q == TParam::Bad) return;
    if (q == TParam::Empty) break;
    // An unusable gap ends the command here, while the display list is still untouched. The opcode
    // is written only after the whole list has been read, so no half record can arise.
    if (!(v >= 0 && v <= 32767)) return;
    // A zero gap counts as 1. This keeps sum above zero whenever n is above zero, which the
    // division below relies on.
    if (v == 0) v = 1;
    gaps[n++] = v;
    sum += v;
  }
  dl.EmitOpcode(opUserLineType);
  dl.EmitByte(uint8_t(index));
  // An index without gaps writes a zero in place of the total and no values, another short form of
  // the record.
  if (n == 0) {
    dl.EmitByte(0);
    return;
  }
  uint8_t values[20] = {};
  int total = 0;
  for (int i = 0; i < n; ++i) {
    // Gaps become percentages of their sum: 10, 10, 10 give 33 each and a total of 99. Shares that
    // round to zero are raised to 1, so the total can also pass 100: nineteen gaps of 1 and one of
    // 32767 give 19 + 100 = 119. The real total is therefore stored in front of the values.
    int32_t v = RoundClamp(gaps[i] * 100 / sum, 0, 100);
    if (v == 0) v = 1;
    values[i] = uint8_t(v);
    total += v;
  }
  dl.EmitByte(uint8_t(std::min(total, 255)));
  // All 20 bytes are written whatever n is; the unused ones are zero, which a used gap can't be.
  for (uint8_t v : values) dl.EmitByte(v);
}

// ---- LA -------------------------------------------------------------------

void CmdLA(TDrawing& d) {
  TGraphicsState& g = d.gfx;
  // Parameters come as pairs of kind and value: 1 for line ends, 2 for joins, 3 for the miter
  // limit. An attribute that isn't named keeps its current value.
  for (int i = 0; i < 3 && !ParamsEnded(d); ++i) {
    int32_t kind;
    const TParam pk = ReadRoundedInt(d, kind);
    if (pk == TParam::Bad) return;
    if (pk == TParam::Empty) {
      // Defaults are restored only when the very first kind is missing. A list that ends after a
      // complete pair keeps what it has set.
      if (i == 0) {
        g.lineEnds = g.lineJoins = 1;
        g.miterLimit = 5;
      }
      break;
    }
    if (kind < 1 || kind > 3) continue;
    double v;
    const TParam pv = ReadReal(d, v);
    if (pv == TParam::Bad) return;
    if (pv == TParam::Empty) break;
    if (kind == 3) {
      g.miterLimit = std::clamp(v, 1.1, 32767.99);
      continue;
    }
    const double r = RoundEven(v);
    if (kind == 1)
      g.lineEnds = (r >= 1 && r <= 4) ? int32_t(r) : 4;
    else
      g.lineJoins = (r >= 1 && r <= 6) ? int32_t(r) : 4;
  }
  d.dl.EmitOpcode(opLineAttributes);
  // The three attributes share one integer: miter limit in hundredths times 100, then the ends
  // digit, then the joins digit. Limit 5, ends 1 and joins 1 give 50011. Ends and joins must stay
  // single digits for this to be taken apart again, and the clamp on the limit keeps the result
  // within 32 bits.
  d.dl.EmitInt32(RoundClamp(g.miterLimit * 100, 0, 3276799) * 100 + g.lineEnds * 10 + g.lineJoins);
}

// ---- CR and PC ----------------------------------------------------------------

void CmdCR(TDrawing& d) {
  TGraphicsState& g = d.gfx;
  // The values are pairs of black and white reference for red, green and blue. They start as the
  // defaults 0 and 255, so CR without parameters resets the range.
  std::array<int16_t, 6> v = {0, 255, 0, 255, 0, 255};
  int n = 0;
  while (n < 6) {
    double r;
    const TParam p = ReadReal(d, r);
    if (p == TParam::Bad) return;
    if (p == TParam::Empty) break;
    const double x = RoundEven(r);
    if (!(x >= -32767 && x <= 32767)) return;
    v[n++] = int16_t(x);
  }
  // The list must be empty or complete. The new range is collected in a local array, so a refused
  // command leaves the old one in force.
  if (n != 0 && n != 6) return;
  for (int i = 0; i < 6; i += 2) {
    // A black reference above its white one is refused. Equal references pass, and CmdPC handles
    // that case separately to avoid dividing by zero.
    if (v[i] > v[i + 1]) return;
  }
  g.colorRange = v;
  d.dl.EmitOpcode(opColorRange);
  for (int16_t x : v) d.dl.EmitInt16(x);
}

void CmdPC(TDrawing& d) {
  TGraphicsState& g = d.gfx;
  TPenTables& pens = d.pens();
  TDisplayList& dl = d.dl;
  int32_t pen;
  const TParam p = ReadRoundedInt(d, pen);
  if (p == TParam::Bad) return;
  // PC alone resets the palette: the colours come back from PenTableColors and the marks for
  // individually set pens are cleared. The record carries 1000, which lies outside the valid pens
  // 0 to 255 and so can't be mistaken for one.
  if (p == TParam::Empty) {
    dl.EmitOpcode(opPenColor);
    dl.EmitInt16(1000);
    pens.PenColors = pens.PenTableColors;
    g.penColorSet.fill(0);
    return;
  }
  if (pen < 0 || pen > 255) return;
  // These colours hold red in the low byte, as the unpacking below shows: entry 2, 0x0000FF, is
  // full red. Pens above 7 repeat the table, so pen 10 also takes entry 2.
  static constexpr uint32_t kDefault[8] = {0xFFFFFF, 0x000000, 0x0000FF, 0x00FF00,
                                           0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00};
  double rgb[3];
  int n = 0;
  while (n < 3) {
    const TParam q = ReadReal(d, rgb[n]);
    if (q == TParam::Bad) return;
    if (q == TParam::Empty) break;
    rgb[n] = RoundEven(rgb[n]);
    ++n;
  }
  if (n == 0) {
    const uint32_t c = kDefault[pen % 8];
    rgb[0] = c & 0xFF;
    rgb[1] = (c >> 8) & 0xFF;
    rgb[2] = (c >> 16) & 0xFF;
  } else if (n != 3) {
    return;
  }
  // The record keeps the components as given, rounded but not yet scaled by the colour range. Only
  // the entry in PenColors below is scaled.
  dl.EmitOpcode(opPenColor);
  dl.EmitInt16(int16_t(pen));
  for (double v : rgb) dl.EmitInt16(int16_t(RoundClamp(v, -32768, 32767)));
  uint8_t out[3];
  for (int i = 0; i < 3; ++i) {
    const double black = g.colorRange[2 * i], white = g.colorRange[2 * i + 1];
    double v;
    if (white == black) {
      v = rgb[i];  // no range to scale over: the value as given
    } else {
      // The component is limited to the range and stretched to 0..255. With references 0 and 100,
      // a value of 20 becomes 20 / 100 * 255 = 51.
      v = (std::clamp(rgb[i], black, white) - black) / (white - black) * 255;
    }
    out[i] = uint8_t(RoundClamp(v, 0, 255));
  }
  pens.PenColors[pen] = PackRgb(out[0], out[1], out[2]);
  g.penColorSet[pen] = 1;
}

// ---- MC and TR ------------------------------------------------------------------

void CmdMC(TDrawing& d) {
  TGraphicsState& g = d.gfx;
  double mode;
  const TParam p = ReadReal(d, mode);
  if (p == TParam::Bad) return;
  uint8_t code = 252;
  if (p == TParam::Ok) {
    // A mode that rounds to neither 0 nor 1 is treated as 0 and still writes a record with 252.
    // TR, by contrast, ignores such a mode.
    const int m = (mode > -0.5 && mode < 1.5) ? int(RoundEven(mode)) : 0;
    if (m == 1) {
      code = 168;
      double op;
      const TParam q = ReadReal(d, op);
      if (q == TParam::Bad) return;
      // An operation code outside 0..255 is dropped and 168 stays in force.
      if (q == TParam::Ok && op > -0.5 && op < 255.5) code = uint8_t(RoundEven(op));
    }
  }
  g.mergeCode = code;
  d.dl.EmitOpcode(opMergeControl);
  d.dl.EmitByte(code);
}

void CmdTR(TDrawing& d) {
  TGraphicsState& g = d.gfx;
  double mode;
  const TParam p = ReadReal(d, mode);
  if (p == TParam::Bad) return;
  uint8_t v = 1;
  if (p == TParam::Ok) {
    // The bounds admit just the values that round to 0 or 1, so the cast below can't receive
    // anything else.
    if (!(mode > -0.5 && mode < 1.5)) return;
    v = uint8_t(RoundEven(mode));
  }
  g.transparency = v;
  d.dl.EmitOpcode(opTransparency);
  d.dl.EmitByte(v);
}

// ---- RO ---------------------------------------------------------------------------

void CmdRO(TDrawing& d) {
  TCoordinateState& c = d.coord;
  TLabelState& L = d.label;
  double angle = 0;
  const TParam p = ReadReal(d, angle);
  if (p == TParam::Bad) return;
  const int32_t oldRO = c.RO;
  // The label direction includes the plot rotation. The old rotation is taken out first and the
  // new one added below: direction 120 under rotation 90 becomes 30, and with a new rotation of
  // 180 it ends as 210, normalised to -150.
  L.cur.direction = NormalizeDirection(L.cur.direction - oldRO);
  int32_t ro = oldRO;
  if (p == TParam::Empty) {
    ro = 0;
  } else {
    const double r = RoundEven(angle);
    // An angle other than a quarter turn keeps the old rotation. The label direction then gets
    // back the amount just removed and ends where it was.
    if (r == 0 || r == 90 || r == 180 || r == 270) ro = int32_t(r);
  }
  c.RO = ro;
  if (ro != 0) {
    L.cur.direction = NormalizeDirection(L.cur.direction + ro);
    d.dl.EmitOpcode(opLabelDirection);
    d.dl.EmitInt32(RoundClamp(L.cur.direction * 1000, -2147483647, 2147483647));
  }
  // The window is worked out again from the corners as they were given, not from c.iw, which
  // already holds a rotated result. c.RO has to be stored before this, because the rotation
  // helpers receive only the drawing and the point.
  if (c.iwSet) {
    int32_t w[4];
    if (UserToPlotterInt(d, c.iwGiven[0], c.iwGiven[1], w[0], w[1]) &&
        UserToPlotterInt(d, c.iwGiven[2], c.iwGiven[3], w[2], w[3])) {
      RotateByPlotRotationInt(d, w[0], w[1]);
      RotateByPlotRotationInt(d, w[2], w[3]);
      // A turn can exchange the lower and upper corners, so they are sorted again. Corners (0,0)
      // and (100,50) turned by 90 give (0,0) and (-50,100), stored as -50, 0, 0, 100.
      c.iw = {std::min(w[0], w[2]), std::min(w[1], w[3]), std::max(w[0], w[2]), std::max(w[1], w[3])};
      d.dl.EmitOpcode(opInputWindow);
      for (int32_t v : c.iw) d.dl.EmitInt32(v);
    }
  }
  ResetCarriageReturn(d);
  if (c.scaling) {
    // A quarter turn exchanges the two factors. The old exchange is undone before the new one is
    // made, so going from 90 to 270 swaps twice and changes nothing.
    if (oldRO == 90 || oldRO == 270) std::swap(c.fx, c.fy);
    if (ro == 90 || ro == 270) std::swap(c.fx, c.fy);
  }
}

// ---- TL, XT, YT -------------------------------------------------------------------

void CmdTL(TDrawing& d) {
  TGraphicsState& g = d.gfx;
  double tp, tn = 0;
  const TParam p = ReadReal(d, tp);
  if (p == TParam::Bad) return;
  if (p == TParam::Empty) {
    // Tick lengths are kept as fractions of the P1 to P2 span, so TL alone means 0.5 percent on
    // both sides. The values given below are percentages, hence the factor 0.01.
    g.tickPositive = g.tickNegative = 0.005;
    return;
  }
  if (ReadReal(d, tn) == TParam::Bad) return;
  g.tickPositive = std::max(tp, 0.0) * 0.01;
  g.tickNegative = std::max(tn, 0.0) * 0.01;
}

namespace {

// The two parts of a tick at the pen position: along y for X ticks, along x
// for Y ticks, rotated with the plot; doubled for major ticks.
void DrawTick(TDrawing& d, bool yTick, bool major, bool returnToPen) {
  const TCoordinateState& c = d.coord;
  const TGraphicsState& g = d.gfx;
  // The length is measured against the span in the tick's own direction: a span of 10000 with
  // 0.005 gives 50 units to each side, or 100 for a major tick. P2 may lie below P1, so the
  // absolute values keep the negative part on the negative side.
  const double span = yTick ? double(c.P2x) - c.P1x : double(c.P2y) - c.P1y;
  double neg = -std::fabs(RoundEven(span * g.tickNegative));
  double pos = std::fabs(RoundEven(span * g.tickPositive));
  if (major) {
    neg *= 2;
    pos *= 2;
  }
  double nx = yTick ? neg : 0, ny = yTick ? 0 : neg;
  double px = yTick ? pos : 0, py = yTick ? 0 : pos;
  RotateByPlotRotation(d, nx, ny);
  RotateByPlotRotation(d, px, py);
  EmitPenUp(d);
  EmitPoint(d, opPoint, c.penX + nx, c.penY + ny);
  EmitPenDown(d);
  EmitPoint(d, opPoint, c.penX + px, c.penY + py);
  // Without this return the drawn pen stays at the tick's positive end. DrawAxis can accept that,
  // since what it draws next begins with a pen-up move.
  if (returnToPen) {
    EmitPenUp(d);
    EmitPoint(d, opPoint, c.penX, c.penY);
    EmitPenDown(d);
  }
}

// XA (yAxis false) and YA: an axis with ticks, in unrotated plotter units.
void DrawAxis(TDrawing& d, bool yAxis) {
  TCoordinateState& c = d.coord;
  double v[5];
  int n = 0;
  while (n < 5) {
    const TParam p = ReadReal(d, v[n]);
    if (p == TParam::Bad) return;
    if (p == TParam::Empty) break;
    ++n;
  }
  // Position and tick distance are required. The start, the end and the major interval are
  // optional; without them the axis runs from P1 to P2 and has no major ticks.
  if (n < 2) return;
  // The tick distance is a length, so it is scaled without the origin offset. The positions below
  // also subtract the origin.
  const double scaleAlong = c.scaling ? (yAxis ? c.sy : c.sx) : 1;
  // Position across the axis and the start and end along it.
  auto across = [&](double u) { return c.scaling ? (yAxis ? (u - c.ox) * c.sx : (u - c.oy) * c.sy) : u; };
  auto along = [&](double u) { return c.scaling ? (yAxis ? (u - c.oy) * c.sy : (u - c.ox) * c.sx) : u; };
  const double pos = across(v[0]);
  double step = v[1] * scaleAlong;
  const double start = n >= 3 ? along(v[2]) : (yAxis ? c.P1y : c.P1x);
  const double end = n >= 4 ? along(v[3]) : (yAxis ? c.P2y : c.P2x);
  const double majorValue = n >= 5 ? std::fabs(RoundEven(v[4])) : 0;
  if (step == 0) return;
  if (!(std::isfinite(step) && std::isfinite(start) && std::isfinite(end) && std::isfinite(pos))) {
    d.CommandError = 1;
    return;
  }
  // The sign of the tick distance doesn't matter: it is turned to lead from start to end, so -250
  // from 0 to 1000 is used as 250.
  if ((end - start) * step < 0) step = -step;
  // From 0 to 1000 in steps of 250 this gives 4 + 1 = 5 ticks, both ends included. The small
  // addition equals a thousandth of a plotter unit and saves the last tick when the quotient falls
  // just short of a whole number.
  const double count = std::floor((end - start) / step + 0.001 / std::fabs(step)) + 1;
  // Both limits are tested on the doubles, before the casts below, because converting an
  // out-of-range double to an integer is undefined. The negated form also catches NaN.
  if (!(count <= double(kMaxAxisTicks)) || !(majorValue <= 2147483647)) {
    d.CommandError = 1;
    return;
  }
  const int64_t ticks = std::max<int64_t>(int64_t(count), 0);
  const int64_t major = int64_t(majorValue);
  for (int64_t k = 0; k < ticks; ++k) {
    // Each position is computed from k instead of adding up steps, so rounding errors don't build
    // up along the axis.
    double x = start + double(k) * step, y = pos;
    if (yAxis) std::swap(x, y);
    RotateByPlotRotation(d, x, y);
    // DrawTick draws around the stored pen position, so that has to be moved to the tick first.
    c.penX = x;
    c.penY = y;
    DrawTick(d, yAxis, major != 0 && k % major == 0, false);
  }
  double sx = start, sy = pos, ex = end, ey = pos;
  if (yAxis) {
    std::swap(sx, sy);
    std::swap(ex, ey);
  }
  RotateByPlotRotation(d, sx, sy);
  RotateByPlotRotation(d, ex, ey);
  EmitPenUp(d);
  EmitPoint(d, opPoint, sx, sy);
  // The pen ends, raised, at the far end of the axis; the exact and the working position are set
  // together so that later relative moves start from the same point.
  c.exactX = ex;
  c.exactY = ey;
  c.penX = ex;
  c.penY = ey;
  EmitPenDown(d);
  EmitPoint(d, opPoint, ex, ey);
  EmitPenUp(d);
  ResetCarriageReturn(d);
}

}  // namespace

void CmdXT(TDrawing& d) { DrawTick(d, false, false, true); }
void CmdYT(TDrawing& d) { DrawTick(d, true, false, true); }
void CmdXA(TDrawing& d) { DrawAxis(d, false); }
void CmdYA(TDrawing& d) { DrawAxis(d, true); }

// ---- GR -----------------------------------------------------------------------------

namespace {

// GR reads its values itself to know where the list ended: at a letter an
// embedded PU or PD may follow.
struct TGraphValues {
  TDrawing& d;
  uint8_t last = 0;  // the byte that ended the last parameter read

  // Empty has two meanings here: the list has ended, or a value was left out between separators.
  // Callers tell them apart with ParamsEnded.
  TParam Next(double& v) {
    if (ParamsEnded(d)) return TParam::Empty;
    last = d.reader->ReadHpglParameter();
    const std::string_view s = d.reader->Parameter();
    if (s.empty()) return TParam::Empty;
    if (!ParseHpglReal(s, v)) {
      d.CommandError = 1;
      return TParam::Bad;
    }
    return TParam::Ok;
  }
  bool EndedAtLetter() const { return ParamsEnded(d) && last >= 'A'; }

  // 1 when an embedded PU or PD was handled (values go on), 0 when none
  // follows (the list ends), -1 when a "P" is followed by another letter
  // (the command ends at once).
  int EmbeddedPen() {
    THpglReader& r = *d.reader;
    const uint8_t a = r.ReadHpglChar(false);
    if (a != 'P') {
      if (a != 0) r.PutBack();
      return 0;
    }
    const uint8_t b = r.ReadHpglChar(false);
    if (b != 'U' && b != 'D') {
      // The bytes go back in reverse order, the second letter before the P, so that the next
      // command is read whole. The reader must be able to step back two bytes.
      if (b != 0) r.PutBack();
      r.PutBack();
      return -1;
    }
    if (b == 'U')
      EmitPenUp(d);
    else
      EmitPenDown(d);
    r.EndOfParameters = 0;
    last = 0;
    // The byte after the pen command decides how the list goes on. A terminator or the end of
    // input closes it, one separator is swallowed, and anything else is put back as the start of
    // the next value.
    const uint8_t t = r.ReadHpglChar(false);
    if (t == 0 || t == r.terminator) {
      r.EndOfParameters = 1;
      last = t;
    } else if (t != r.separator) {
      r.PutBack();
    }
    return 1;
  }
};

}  // namespace

void CmdGR(TDrawing& d) {
  TCoordinateState& c = d.coord;
  EmitPenDown(d);
  double x0 = c.scaling ? c.exactX : c.penX, y0 = c.scaling ? c.exactY : c.penY;
  // Back to the unrotated frame.
  switch (c.RO) {
    // This undoes the plot rotation, since the points below are built unrotated and then turned.
    // Under rotation 90 a pen at (-50,100) becomes (100,50).
    case 90:
      std::swap(x0, y0);
      y0 = -y0;
      break;
    case 180:
      x0 = -x0;
      y0 = -y0;
      break;
    case 270:
      std::swap(x0, y0);
      x0 = -x0;
      break;
    default: break;
  }
  TGraphValues in{d};
  double step;
  // The first real value is the x step. Empty values are passed over, and an embedded PU or PD may
  // come before it.
  for (;;) {
    const TParam p = in.Next(step);
    if (p == TParam::Bad) return;
    if (p == TParam::Ok) break;
    if (!ParamsEnded(d)) continue;
    const int e = in.EndedAtLetter() ? in.EmbeddedPen() : 0;
    if (e < 0) return;
    if (e == 0) {
      ResetCarriageReturn(d);
      EmitPenUp(d);
      return;
    }
  }
  if (c.scaling) step *= c.sx;
  if (step == 0 || !std::isfinite(step)) return;
  int64_t k = 0;
  for (;;) {
    double y;
    const TParam p = in.Next(y);
    if (p == TParam::Bad) return;
    if (p == TParam::Ok) {
      // The first y is plotted at the starting x itself and later ones a step further each: from
      // 100 with step 50 they fall at 100, 150 and 200. Empty values and embedded pen commands
      // don't advance k.
      double px = x0 + double(k) * step;
      double py = c.scaling ? (y - c.oy) * c.sy : y;
      ++k;
      RotateByPlotRotation(d, px, py);
      c.exactX = c.penX = px;
      c.exactY = c.penY = py;
      EmitPoint(d, opPoint, px, py);
      continue;
    }
    if (!ParamsEnded(d)) continue;  // an empty value between separators
    const int e = in.EndedAtLetter() ? in.EmbeddedPen() : 0;
    if (e < 0) return;
    if (e == 0) break;
  }
  ResetCarriageReturn(d);
  EmitPenUp(d);
}

// ---- MG -----------------------------------------------------------------------------

void CmdMG(TDrawing& d) {
  THpglReader& r = *d.reader;
  bool end;
  // The message is read as raw bytes, so letters and semicolons inside the quotes aren't taken for
  // commands.
  uint8_t ch = r.ReadRawByte(&end);
  while (!end && (ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n')) ch = r.ReadRawByte(&end);
  if (end) return;
  if (ch != '"' && ch != '\'') {
    r.PutBack();
    return;
  }
  // Either kind of quote closes the message, whichever one opened it.
  do ch = r.ReadRawByte(&end);
  while (!end && ch != '"' && ch != '\'');
}

}  // namespace kv
