// Polygon mode, fills and encoded polylines.
//
// Polygon mode (PM0 .. PM2) sends points, arcs and circles to the polygon
// store instead of the display list; FP and EP then fill or edge the most
// recent polygon. PE reads its own byte stream: the encoded-polyline reader
// keeps bytes 128..255, which carry the digits of 8-bit encoded numbers.
#include "hpgl/polygons.h"

#include <algorithm>
#include <cmath>

#include "hpgl/arcs.h"
#include "hpgl/commands.h"
#include "model/numeric.h"

namespace kv {

namespace {

// The layout is the same for every fill type, but the two integers change meaning: spacing and
// angle for types 1 to 4, a percentage for 10, an index and a colour flag for 11, an id for 22.
void EmitFillRecord(TDrawing& d, uint8_t type, int32_t a, int32_t b) {
  d.dl.EmitOpcode(opFillType);
  d.dl.EmitByte(type);
  d.dl.EmitInt32(a);
  d.dl.EmitInt32(b);
}

// Op 18 for fill types 1 to 4 from a spacing and an angle in degrees.
void EmitHatchRecord(TDrawing& d, uint8_t type, int32_t spacing, double angle) {
  // The angle is stored in hundredths of a degree, so 45.5 becomes 4550. A negative spacing is one
  // that FT converted from user units.
  EmitFillRecord(d, type, spacing, RoundSaturate(angle * 100));
}

// The zero angle follows the plot rotation, so fills set without an angle of their own turn with
// the plot.
double RotatedZeroAngle(const TDrawing& d) {
  double a = 0;
  RotateAngleByPlotRotation(d, a);
  return a;
}

// ---- polygon mode -------------------------------------------------------------

void StartPolygon(TDrawing& d) {
  TPolygonStore& P = d.polygons;
  TCoordinateState& c = d.coord;
  TDisplayList& dl = d.dl;
  // The pen is clamped first because the start vertex and the bounding box below are both taken
  // from it.
  c.penX = ClampCoordinate(c.penX);
  c.penY = ClampCoordinate(c.penY);
  TPolygonHeader& h = P.HeaderTemplate;
  h = TPolygonHeader{};
  h.XMin = h.XMax = RoundClamp(c.penX, -2147483640, 2147483640);
  h.YMin = h.YMax = RoundClamp(c.penY, -2147483640, 2147483640);
  h.Fillable = 0;
  // Fill type 4 is the one type that clears this flag.
  h.FillFlag = d.gfx.fillType == 4 ? 0 : 1;
  h.HatchAngle = d.gfx.fillAngle;
  TPolygonVertex& t = P.VertexTemplate;
  t = TPolygonVertex{};
  t.X = c.penX;
  t.Y = c.penY;
  // Phase 0 marks the first vertex of a ring. The template returns to phase 1 once that vertex is
  // stored, so that the following ones continue the ring.
  t.Phase = 0;
  t.Kind = 2;
  t.PenUp = dl.PenUpFlag;
  P.PolygonVertexCount = 0;
  P.AddPolygonVertex();
  // EndPolygon compares these with the later pen position and state to decide what the display
  // list still has to be told.
  d.gfx.polygonPenUp = dl.PenUpFlag;
  d.gfx.polygonStartX = c.penX;
  d.gfx.polygonStartY = c.penY;
  t.Phase = 1;
  dl.CircleInPolygon = 0;
  // State 0 is a polygon just started, 1 follows a PM1, and 2 means that no polygon is being
  // collected.
  P.PolygonModeState = 0;
}

bool PolygonOpen(const TDrawing& d) {
  const TPolygonStore& P = d.polygons;
  // The state alone isn't enough: there must also be a current polygon with a valid header, since
  // EndPolygon indexes the header array with it.
  return P.PolygonModeState != 2 && P.CurrentPolygon != 0 && P.headers.Valid(P.CurrentPolygon);
}

void EndPolygon(TDrawing& d) {
  TPolygonStore& P = d.polygons;
  TDisplayList& dl = d.dl;
  // The last ring has to be closed before the rings are counted and the bounding box is used.
  if (P.PolygonVertexCount > 0) P.ClosePolygonRing();
  TPolygonHeader& ht = P.HeaderTemplate;
  ht.Fillable = CheckSubPolygons(d, P.CurrentPolygon) ? 1 : 0;
  ExtendDrawingExtents(d, ht.XMin, ht.YMin);
  ExtendDrawingExtents(d, ht.XMax, ht.YMax);
  TPolygonHeader& cur = P.headers[P.CurrentPolygon];
  // The template replaces the whole header, but its links to neighbours and vertices don't belong
  // to this polygon. They are saved here and put back after the copy; without that the lists in
  // the store would break.
  const uint32_t next = cur.Next, prev = cur.Prev, first = cur.FirstVertex, last = cur.LastVertex;
  cur = ht;
  cur.Next = next;
  cur.Prev = prev;
  cur.FirstVertex = first;
  cur.LastVertex = last;
  TCoordinateState& c = d.coord;
  // After a circle the pen stays where it is. Otherwise it returns to the polygon's first vertex.
  if (dl.CircleInPolygon) {
    dl.CircleInPolygon = 0;
  } else if (TPolygonVertex v; P.GetVertex(first, v)) {
    SetPenPosition(d, v.X, v.Y);
  }
  // Nothing was drawn while the polygon was collected, so the player's pen
  // still stands where PM0 found it. Bring it to the interpreter's pen
  // position and pen state, so that what follows is drawn from the same
  // point in the same state.
  P.PolygonModeState = 2;
  // The mode state is already 2 at this point. That order matters, because while a polygon is
  // being collected points go to the store and not to the display list.
  const uint8_t penUp = d.gfx.polygonPenUp;
  if (c.penX != d.gfx.polygonStartX || c.penY != d.gfx.polygonStartY) {
    EmitPenUp(d);
    EmitPoint(d, opPoint, c.penX, c.penY);
  }
  // The flag is compared after the move above, which may itself have raised the pen.
  if (dl.PenUpFlag != penUp) {
    if (penUp)
      EmitPenUp(d);
    else
      EmitPenDown(d);
  }
}

// ---- encoded polylines --------------------------------------------------------

enum class TDecode { Ok, Terminator, End, Bad };

// Decodes one number whose first byte has been read. base and threshold
// select 8-bit (64, 191) or 7-bit (32, 95) mode.
TDecode DecodeNumber(TDrawing& d, uint8_t c, int base, int threshold, int fractionBits, double& out) {
  // Digits arrive lowest first. A byte below the threshold carries a digit and promises more; one
  // at or above it carries the last digit. The lowest bit of the sum is the sign. In 8-bit mode
  // bytes 100 and 192 give digits 37 and 1, so 37 + 1 * 64 = 101; halved and rounded down that is
  // 50, and the odd first digit makes it -50.
  double sum = 0, weight = 1;
  bool odd = false;
  for (int k = 0;; ++k) {
    if (c == 0) return TDecode::End;
    if (c == ';') return TDecode::Terminator;
    if (c < 63) return TDecode::Bad;  // a flag byte inside a number
    const int digit = c < threshold ? c - 63 : c - threshold;
    if (k == 0) odd = (digit & 1) != 0;
    // The weight stops growing at this limit, so an endless run of digits can't turn the sum into
    // infinity or NaN.
    if (weight < 1e300) {
      sum += digit * weight;
      weight *= base;
    } else {
      sum = 1e300;  // far beyond the clamp below
    }
    if (c >= threshold) break;
    c = ReadEncodedChar(d);
  }
  double v = std::floor(sum / 2);
  if (odd) v = -v;
  // The fraction bits move the binary point: 50 with 3 bits is 6.25.
  v = std::ldexp(v, -fractionBits);
  out = std::clamp(v, kEncodedMin, kEncodedMax);
  return TDecode::Ok;
}

// Skips to the terminator or the end of the input.
void SkipEncoded(TDrawing& d) {
  for (uint8_t c = ReadEncodedChar(d); c != 0 && c != ';'; c = ReadEncodedChar(d)) {
  }
}

// Places one decoded pair; false when the result is not a finite point.
bool PlaceEncodedPair(TDrawing& d, double x, double y, bool absolute) {
  TCoordinateState& c = d.coord;
  // An absolute pair is a position, so scaling subtracts the user origin. A relative pair further
  // down is a distance and is only multiplied by the scale factors.
  if (absolute) {
    double px = x, py = y;
    if (c.scaling) {
      px = (x - c.ox) * c.sx;
      py = (y - c.oy) * c.sy;
    }
    RotateByPlotRotation(d, px, py);
    if (!std::isfinite(px) || !std::isfinite(py)) return false;
    SetPenPosition(d, px, py);
    return true;
  }
  double dx = c.scaling ? x * c.sx : x, dy = c.scaling ? y * c.sy : y;
  RotateByPlotRotation(d, dx, dy);
  // With scaling, relative moves add up in the exact position and the pen follows it. Without
  // scaling the sum is rounded at each step instead.
  if (c.scaling) {
    const double ex = c.exactX + dx, ey = c.exactY + dy;
    if (!std::isfinite(ex) || !std::isfinite(ey)) return false;
    c.exactX = c.penX = ex;
    c.exactY = c.penY = ey;
  } else {
    c.penX = RoundTo01((c.penX + dx) * 100) / 100;
    c.penY = RoundTo01((c.penY + dy) * 100) / 100;
  }
  return true;
}

// ---- Bezier curves ------------------------------------------------------------

void Bezier(TDrawing& d, bool relative) {
  TCoordinateState& c = d.coord;
  bool any = false;
  while (!ParamsEnded(d)) {
    double v[6];
    int n = 0;
    for (; n < 6; ++n) {
      const TParam p = ReadReal(d, v[n]);
      if (p == TParam::Bad) return;
      if (p == TParam::Empty) break;
    }
    // A list that ends right after a complete group is finished properly. Only a list without a
    // complete first group, or one that stops inside a group, is an error.
    if (n == 0 && any) break;
    if (n < 6) {
      // The group ends before its third point: what was complete stays
      // drawn, the incomplete group is an error.
      d.CommandError = 1;
      return;
    }
    any = true;
    const double x0 = c.penX, y0 = c.penY;
    double px[4] = {x0, 0, 0, 0}, py[4] = {y0, 0, 0, 0};
    for (int i = 1; i <= 3; ++i) {
      double x = v[2 * i - 2], y = v[2 * i - 1];
      CommandPointToPlotter(d, relative, x, y);
      // The three points of a relative group are all offsets from the pen position at its start,
      // not from one another.
      if (relative) {
        x += x0;
        y += y0;
      }
      if (!std::isfinite(x) || !std::isfinite(y)) {
        d.CommandError = 1;
        return;
      }
      px[i] = x;
      py[i] = y;
    }
    double lastX = 0, lastY = 0;
    // The curve becomes ten straight pieces, with points at t = 0, 0.1 up to 1. The four weights
    // add up to 1; at t = 0.5 they are 0.125, 0.375, 0.375 and 0.125.
    for (int i = 0; i <= 10; ++i) {
      const double t = i * 0.1, u = 1 - t;
      const double b0 = u * u * u, b1 = 3 * u * u * t, b2 = 3 * u * t * t, b3 = t * t * t;
      const double x = b0 * px[0] + b1 * px[1] + b2 * px[2] + b3 * px[3];
      const double y = b0 * py[0] + b1 * py[1] + b2 * py[2] + b3 * py[3];
      // Repeated points are left out. The first is written regardless, because lastX and lastY
      // start at zero and would otherwise hide a curve that begins at the origin.
      if (i == 0 || x != lastX || y != lastY) {
        EmitPoint(d, opPoint, x, y);
        lastX = x;
        lastY = y;
      }
    }
    // The pen is set to the given end point, which is also where the next group starts.
    SetPenPosition(d, px[3], py[3]);
  }
  if (!any) d.CommandError = 1;  // no group at all
}

}  // namespace

// ---- shared helpers -----------------------------------------------------------

uint8_t ReadEncodedChar(TDrawing& d) {
  THpglReader& r = *d.reader;
  for (;;) {
    bool end = false;
    const uint8_t c = r.ReadRawByte(&end);
    // The end of the input is recorded at once, with the closing record and the reader's flag.
    // Callers that receive 0 simply return and must not write a second end record.
    if (end) {
      d.dl.EmitOpcode(opEnd);
      r.endOfInput = true;
      return 0;
    }
    // Spaces and control bytes are skipped, NUL included, so a returned 0 can only mean the end of
    // the input.
    if (c > 32) return c;
  }
}

bool CheckSubPolygons(const TDrawing& d, uint32_t polygon) {
  const TPolygonStore& P = d.polygons;
  TPolygonVertex v;
  int count = 0;
  bool any = false;
  for (uint32_t cur = P.NextPolygonVertex(polygon, 0, v); cur != 0;
       cur = P.NextPolygonVertex(polygon, cur, v)) {
    // A new ring closes the count of the one before it, and the last ring is checked after the
    // loop. The any flag keeps the very first vertex from testing an empty ring. Rings of 5 and 2
    // vertices pass here but fail at the end.
    if (v.Phase == 0 && any) {
      if (count < 3) return false;
      count = 0;
    }
    any = true;
    ++count;
  }
  return any && count >= 3;
}

// ---- command handlers ---------------------------------------------------------

void CmdPM(TDrawing& d) {
  int32_t mode = 0;
  const TParam p = ReadRoundedInt(d, mode);
  if (p == TParam::Bad) return;
  if (p == TParam::Empty) mode = 0;
  TPolygonStore& P = d.polygons;
  switch (mode) {
    case 0: StartPolygon(d); break;
    case 1:
      if (!PolygonOpen(d)) {
        P.PolygonModeState = 2;
        break;
      }
      // A ring is closed only if it holds more than its starting vertex. The sub-polygon number
      // goes up with it, so a repeated PM1 adds no empty ring.
      if (P.PolygonVertexCount > 1) {
        P.ClosePolygonRing();
        P.VertexTemplate.SubPolygon = uint8_t(P.VertexTemplate.SubPolygon + 1);
      }
      // The next vertex stored will start a new ring.
      P.VertexTemplate.Phase = 0;
      P.PolygonModeState = 1;
      break;
    case 2:
      if (PolygonOpen(d)) EndPolygon(d);
      break;
    default: break;
  }
}

void CmdFP(TDrawing& d) {
  int32_t method = 0;
  const TParam p = ReadRoundedInt(d, method);
  if (p == TParam::Bad) return;
  if (p == TParam::Empty) method = 0;
  if (method < 0 || method > 2) return;
  // Without any polygon there is nothing to fill; a record naming no
  // polygon is not written.
  const uint32_t polygon = d.polygons.PolygonListTail;
  if (polygon == 0) return;
  TDisplayList& dl = d.dl;
  // The record names the polygon by its index in the store and doesn't copy its vertices. The
  // polygon must therefore stay in the store as long as the display list is in use.
  dl.EmitOpcode(opFilledPolygon);
  dl.EmitByte(uint8_t(method));
  dl.EmitInt32(int32_t(polygon));
  dl.EmitSingle(d.coord.fx);
  dl.EmitSingle(d.coord.fy);
}

void CmdEP(TDrawing& d) {
  const uint32_t polygon = d.polygons.PolygonListTail;
  if (polygon == 0) return;
  TDisplayList& dl = d.dl;
  dl.EmitOpcode(opEdgedPolygon);
  dl.EmitInt32(int32_t(polygon));
  dl.EmitSingle(d.coord.fx);
  dl.EmitSingle(d.coord.fy);
}

void CmdFT(TDrawing& d) {
  TGraphicsState& g = d.gfx;
  const TCoordinateState& c = d.coord;
  int32_t type;
  const TParam p = ReadRoundedInt(d, type);
  if (p == TParam::Bad) return;
  // FT alone selects type 1 but keeps the current spacing, while types 1 and 2 given explicitly
  // take the spacing from the pen thickness.
  if (p == TParam::Empty) {
    g.fillType = 1;
    g.fillAngle = RotatedZeroAngle(d);
    EmitHatchRecord(d, 1, g.hatchSpacing, g.fillAngle);
    return;
  }
  switch (type) {
    case 1:
    case 2:
      g.fillType = uint8_t(type);
      g.hatchSpacing = g.penThickness;
      g.fillAngle = RotatedZeroAngle(d);
      EmitHatchRecord(d, g.fillType, g.hatchSpacing, g.fillAngle);
      return;
    case 3:
    case 4: {
      double given;
      const TParam q = ReadReal(d, given);
      if (q == TParam::Bad) return;
      int32_t spacing;
      if (q == TParam::Ok) {
        // Without scaling the spacing is whole plotter units; with scaling
        // it is in user units and only its plotter-unit size is rounded.
        double value = given;
        if (!c.scaling && !RoundToInt32(given, spacing)) {
          d.CommandError = 1;
          return;
        }
        if (!c.scaling) value = spacing;
        // A spacing of zero or less leaves nothing to hatch with, so type 3 becomes 1 and type 4
        // becomes 2, with spacing 0.
        if (value <= 0) {
          g.fillType = uint8_t(type - 2);
          g.hatchSpacing = 0;
          g.fillAngle = RotatedZeroAngle(d);
          EmitHatchRecord(d, g.fillType, 0, g.fillAngle);
          return;
        }
        if (c.scaling) {
          int32_t scaled;
          if (!RoundToInt32(value * c.L, scaled)) {
            d.CommandError = 1;
            return;
          }
          // The sign marks a spacing that came from user units. A spacing of 2.5 with c.L at 40 is
          // stored as -100, while 100 given in plotter units stays 100.
          spacing = -scaled;
        }
      } else {
        // The default: 1 % of the distance P1-P2, in plotter units.
        spacing = std::max(4, RoundClamp(IntDistance(c.P1x, c.P1y, c.P2x, c.P2y) * 0.01, 0, 2147483647));
      }
      double angle = 0;
      if (ReadReal(d, angle) == TParam::Bad) return;
      RotateAngleByPlotRotation(d, angle);
      // The state changes only after both values have been read, so a bad angle leaves the
      // previous fill in force.
      g.fillType = uint8_t(type);
      g.hatchSpacing = spacing;
      g.fillAngle = angle;
      EmitHatchRecord(d, g.fillType, spacing, angle);
      return;
    }
    case 10: {
      double level;
      const TParam q = ReadReal(d, level);
      if (q == TParam::Bad) return;
      // A level outside 0 to 100 means full shading and isn't moved to the nearer limit: -5 gives
      // 100, not 0.
      const int32_t percent =
          (q == TParam::Empty || level < 0 || level > 100) ? 100 : RoundClamp(level, 0, 100);
      EmitFillRecord(d, 10, percent, 0);
      return;
    }
    case 11: {
      int32_t index;
      const TParam q = ReadRoundedInt(d, index);
      if (q == TParam::Bad) return;
      if (q == TParam::Empty) {
        EmitFillRecord(d, 10, 100, 0);
        return;
      }
      // Indexes wrap around the eight pattern slots: 8 stays 8 and 9 becomes 1. Zero and negative
      // values select slot 1.
      index = index <= 0 ? 1 : (index - 1) % 8 + 1;
      double third = 0;
      const TParam r = ReadReal(d, third);
      if (r == TParam::Bad) return;
      // Colour is used when the latest RF pattern held values above 1, or when a third parameter
      // other than zero asks for it.
      const bool colour = g.colorPattern || (r == TParam::Ok && third != 0);
      EmitFillRecord(d, 11, index, colour ? 1 : 0);
      return;
    }
    case 22: {
      int32_t id;
      if (ReadRoundedInt(d, id) == TParam::Ok) EmitFillRecord(d, 22, id, 0);
      return;
    }
    default: return;
  }
}

void CmdPT(TDrawing& d) {
  TGraphicsState& g = d.gfx;
  double mm;
  const TParam p = ReadReal(d, mm);
  if (p == TParam::Bad) return;
  int32_t thickness = 12;
  if (p == TParam::Ok) {
    // A width outside 0.1 to 5 mm is ignored and the old thickness stays.
    if (mm < 0.1 || mm > 5) return;
    thickness = RoundClamp(mm / kMmPerPlotterUnit, 0, 200);
  }
  g.penThickness = thickness;
  // Setting the thickness also selects fill type 1, with the thickness as its spacing. A hatch
  // chosen earlier by FT is replaced.
  g.fillType = 1;
  g.hatchSpacing = thickness;
  g.fillAngle = RotatedZeroAngle(d);
  EmitHatchRecord(d, 1, thickness, g.fillAngle);
}

void CmdAC(TDrawing& d) {
  double x = 1e9, y = 1e9;
  const TParam p = ReadReal(d, x);
  if (p == TParam::Bad) return;
  if (p == TParam::Ok) {
    // An x without a y ends the command with nothing written. Without parameters the record is
    // written with 1e9 for both coordinates.
    if (ParamsEnded(d) || ReadReal(d, y) != TParam::Ok) return;
  } else {
    x = y = 1e9;
  }
  d.dl.EmitOpcode(opAnchorCorner);
  d.dl.EmitDouble(x);
  d.dl.EmitDouble(y);
}

void CmdRF(TDrawing& d) {
  TGraphicsState& g = d.gfx;
  TDisplayList& dl = d.dl;
  int32_t index;
  const TParam p = ReadRoundedInt(d, index);
  if (p == TParam::Bad) return;
  if (p == TParam::Empty) {
    // RF alone clears the stored patterns and marks them undefined. It changes this state only and
    // writes no record.
    for (auto& pattern : g.userPatterns) pattern.fill(0);
    g.patternUndefined.fill(1);
    return;
  }
  index = index > 0 ? (index - 1) % 8 + 1 : 1;
  std::array<uint8_t, 16>& pattern = g.userPatterns[index - 1];
  // An index without a pattern undefines that one slot. The record is told apart by the index
  // raised by 64, so slot 3 is written as 67, followed by 16 zero bytes.
  if (ParamsEnded(d)) {
    pattern.fill(255);
    g.patternUndefined[index - 1] = 1;
    dl.EmitOpcode(opFillPattern);
    dl.EmitByte(uint8_t(index + 64));
    for (int i = 0; i < 16; ++i) dl.EmitByte(0);
    return;
  }
  int32_t width, height;
  if (ReadRoundedInt(d, width) != TParam::Ok || ReadRoundedInt(d, height) != TParam::Ok) return;
  if (width <= 0 || height <= 0) return;
  // Only the first 64 values of the first 64 rows are kept; the loops end
  // with the parameter list, so huge sizes cannot stall.
  uint8_t values[64];
  int kept = 0;
  int largest = 0;
  for (int64_t row = 0; row < height; ++row) {
    for (int64_t col = 0; col < width; ++col) {
      int32_t v;
      // A list that ends early leaves the stored pattern untouched, because the slot is filled
      // only after these loops.
      if (ReadRoundedInt(d, v) != TParam::Ok) return;
      const uint8_t b = uint8_t(v & 0xFF);
      if (row < 64 && col < 64) {
        largest = std::max<int>(largest, b);
        if (kept < 64) values[kept++] = b;
      }
    }
  }
  // Values of 0 and 1 describe plain dots. Anything larger makes the whole pattern one of pen
  // numbers, which changes how the values are read below and what FT11 writes.
  g.colorPattern = largest > 1 ? 1 : 0;
  pattern.fill(255);
  g.patternUndefined[index - 1] = 0;
  const TPenTables& pens = d.pens();
  for (int k = 0; k < kept; ++k) {
    // In a plain pattern the value 1 is drawn. In a pattern of pen numbers a dot is drawn unless
    // that pen's colour is white.
    const bool drawn = largest <= 1 ? values[k] == 1 : (pens.PenColors[values[k]] & 0xFFFFFF) != 0xFFFFFF;
    // A cleared bit is a drawn dot. The values form rows of eight, leftmost in the highest bit,
    // and each row uses the first of two bytes. Value 10 is row 1, column 2: byte 2, bit 0x20. The
    // second byte of a row stays 255.
    if (drawn) pattern[2 * (k / 8)] &= uint8_t(~(0x80u >> (k % 8)));
  }
  dl.EmitOpcode(opFillPattern);
  dl.EmitByte(uint8_t(index));
  for (uint8_t b : pattern) dl.EmitByte(b);
}

void CmdPE(TDrawing& d) {
  TDisplayList& dl = d.dl;
  TGraphicsState& g = d.gfx;
  TCoordinateState& c = d.coord;
  // PE's bytes are not parameters: the main loop must not read them.
  d.reader->EndOfParameters = 1;
  uint8_t ch = ReadEncodedChar(d);
  if (ch == 0 || ch == ';') return;
  // PE draws from its first pair on, unless it opens with the flag that lifts the pen.
  if (ch != '<' && dl.PenUpFlag) EmitPenDown(d);
  int base = 64, threshold = 191, fractionBits = 0;
  bool absolute = false, rectangle = false, haveCorner = false;
  double cornerX = 0, cornerY = 0, cornerExactX = 0, cornerExactY = 0;
  // This follows the fill type the display list was last given, so that a change made for
  // rectangles can be taken back at the end.
  uint8_t emittedFill = g.fillType;
  // Ends the command after a fault: the rest up to ";" is skipped.
  auto fail = [&](bool terminatorRead) {
    d.CommandError = 1;
    // If the faulty byte was itself the terminator, skipping further would swallow the following
    // command.
    if (!terminatorRead) SkipEncoded(d);
  };
  for (;; ch = ReadEncodedChar(d)) {
    if (ch == 0) return;  // the input ended inside PE
    if (ch == ';') break;
    if (ch == ':') {
      double v;
      const TDecode r = DecodeNumber(d, ReadEncodedChar(d), base, threshold, 0, v);
      if (r == TDecode::End) return;
      if (r == TDecode::Terminator) break;
      if (r == TDecode::Bad) {
        fail(false);
        break;
      }
      // Clamping to -1..256 keeps the conversion in range while out-of-range pens can still be
      // recognised. They select pen 1, and the remap table is applied after that.
      int32_t pen = RoundClamp(v, -1, 256);
      if (pen < 0 || pen > 255) pen = 1;
      if (d.pens().PenRemapOn) pen = d.pens().PenRemap[pen];
      EmitOpcodeByte(d, opSelectPen, uint8_t(pen));
      c.currentPen = int16_t(pen);
    } else if (ch == '<') {
      // The lifted pen holds for one pair: once that pair is placed, the pen is lowered again
      // below.
      EmitPenUp(d);
      rectangle = haveCorner = false;
    } else if (ch == '>') {
      const uint8_t b = ReadEncodedChar(d);
      if (b == 0) return;
      const int v = int(b) - threshold;
      // The count is one closing digit with its sign in the lowest bit, so digit 6 means 3
      // fraction bits. A byte below the threshold or a negative count is an error.
      const int bits = v >= 0 ? (v % 2 ? -(v / 2) : v / 2) : -1;
      if (bits < 0 || bits > kMaxFractionBits) {
        fail(b == ';');
        break;
      }
      fractionBits = bits;
    } else if (ch == '=') {
      // Absolute mode applies to the next pair only and is cleared after it.
      absolute = true;
    } else if (ch == '7') {
      // From here to the end of the command, numbers use 32 values per digit and 95 as the
      // threshold.
      base = 32;
      threshold = 95;
    } else if (ch == '9') {
      rectangle = true;
      haveCorner = false;
      // Rectangles are filled with type 1. Only the display list is told; g.fillType keeps the
      // user's choice for the restore at the end.
      EmitHatchRecord(d, 1, g.hatchSpacing, g.fillAngle);
      emittedFill = 1;
    } else if (ch >= 63) {
      // The flag characters all lie below 63, so any byte from 63 up starts a number. A pair cut
      // off by the terminator after its x is dropped without an error.
      double x, y;
      TDecode r = DecodeNumber(d, ch, base, threshold, fractionBits, x);
      if (r == TDecode::Ok) r = DecodeNumber(d, ReadEncodedChar(d), base, threshold, fractionBits, y);
      if (r == TDecode::End) return;
      if (r == TDecode::Terminator) break;
      if (r == TDecode::Bad) {
        fail(false);
        break;
      }
      if (!PlaceEncodedPair(d, x, y, absolute)) {
        fail(false);
        break;
      }
      if (!rectangle) {
        EmitPoint(d, opPoint, c.penX, c.penY);
        PlotSymbolAtPoint(d);
      } else if (!haveCorner) {
        // The first pair of a rectangle only moves the pen to one corner and remembers it. The
        // second supplies the opposite corner.
        cornerX = c.penX;
        cornerY = c.penY;
        cornerExactX = c.exactX;
        cornerExactY = c.exactY;
        haveCorner = true;
        EmitPenUp(d);
        EmitPoint(d, opPoint, c.penX, c.penY);
      } else {
        EmitPoint(d, opFilledRect, c.penX, c.penY);
        // After the rectangle the pen goes back to the first corner, exact position included, so a
        // following relative pair counts from there.
        c.penX = cornerX;
        c.penY = cornerY;
        c.exactX = cornerExactX;
        c.exactY = cornerExactY;
        haveCorner = false;
      }
      if (dl.PenUpFlag) EmitPenDown(d);
      absolute = false;
    } else {
      SkipEncoded(d);
      break;
    }
  }
  ResetCarriageReturn(d);
  // The user's fill type is written again if rectangles replaced it in the display list. Nothing
  // is needed when that type was 1 already.
  if (emittedFill != g.fillType) EmitHatchRecord(d, g.fillType, g.hatchSpacing, g.fillAngle);
}

void CmdBZ(TDrawing& d) { Bezier(d, false); }
void CmdBR(TDrawing& d) { Bezier(d, true); }

void CmdUC(TDrawing& d) {
  int32_t v;
  TParam p = ReadRoundedInt(d, v);
  if (p != TParam::Ok) return;  // no parameter: nothing happens
  TGraphicsState& g = d.gfx;
  TCoordinateState& c = d.coord;
  TDisplayList& dl = d.dl;
  const txtdatatyp& L = d.label.cur;
  // The character is drawn with line type 255. An active type is switched off here and written
  // again at the end, also after a bad parameter.
  const bool lineTypeActive = g.lineType != 255;
  if (lineTypeActive) {
    dl.EmitOpcode(opLineType);
    dl.EmitInt32(255);
    dl.EmitInt32(0);
  }
  const double startX = c.penX, startY = c.penY;
  // The grid is applied after the turn by the label direction, in page axes:
  // while the plot is turned by a quarter the character's width runs along
  // the page's y axis.
  const bool turned = c.RO == 90 || c.RO == 270;
  double xu = 0, yu = 0;
  auto setGrid = [&](double across, double up) {
    const double w = L.width / across, h = L.height / up;
    xu = turned ? h : w;
    yu = turned ? w : h;
  };
  setGrid(4, 8);
  if (!dl.PenUpFlag) EmitPenUp(d);
  const double cs = CosDeg(L.direction), sn = SinDeg(L.direction);
  bool penControl = true, first = true, failed = false;
  double ax = 0, ay = 0;
  for (;;) {
    // While penControl is set, 99 and -99 are pen commands. The first 9999 or -9999 switches to
    // the 32 by 32 grid and clears it; from then on 99 and -99 are ordinary distances and only the
    // large values move the pen up or down.
    if (v <= -9999) {
      EmitPenUp(d);
      setGrid(32, 32);
      penControl = false;
    } else if (penControl && v <= -99) {
      EmitPenUp(d);
    } else if (v >= 9999 || (penControl && v >= 99)) {
      // If the character begins by lowering the pen, the start point is written first so that the
      // first stroke has a beginning.
      if (first) EmitPoint(d, opPoint, startX, startY);
      EmitPenDown(d);
      if (v >= 9999) {
        setGrid(32, 32);
        penControl = false;
      }
    } else {
      int32_t dy;
      p = ReadRoundedInt(d, dy);
      if (p == TParam::Bad) failed = true;
      if (p != TParam::Ok) break;
      // Each increment is turned by the label direction before it is added. At 90 degrees an
      // increment of (1,0) adds nothing to ax and 1 to ay.
      ax += v * cs - dy * sn;
      ay += dy * cs + v * sn;
      EmitPoint(d, opPoint, startX + xu * ax, startY + yu * ay);
    }
    first = false;
    p = ReadRoundedInt(d, v);
    if (p == TParam::Bad) failed = true;
    if (p != TParam::Ok) break;
  }
  if (!failed) {
    // The advance doesn't depend on the strokes drawn: a width of 100 without extra space moves
    // the pen 150 units from the start along the label direction. After a bad parameter this is
    // skipped and the stored pen position stays at the start.
    const double advance = (L.extraSpace + 1) * L.width * 1.5;
    if (!dl.PenUpFlag) EmitPenUp(d);
    SetPenPosition(d, startX + advance * cs, startY + advance * sn);
    EmitPoint(d, opPoint, c.penX, c.penY);
  }
  if (lineTypeActive) {
    dl.EmitOpcode(opLineType);
    dl.EmitInt32(g.lineType);
    dl.EmitInt32(0);
  }
  if (!failed) ResetCarriageReturn(d);
}

void CmdBP(TDrawing& d) {
  THpglReader& r = *d.reader;
  // Kind and value pairs, all ignored; the picture name (kind 1) is a
  // quoted string that may hold letters, so it is skipped as a whole.
  while (!ParamsEnded(d)) {
    const uint8_t c = r.ReadHpglChar(false);
    if (c == 0) {
      // The flag has to be set here by hand, or the loop would not notice that the input is
      // finished.
      r.EndOfParameters = 1;
      break;
    }
    if (c == '"' || c == '\'') {
      for (;;) {
        bool end = false;
        const uint8_t q = r.ReadRawByte(&end);
        if (end || q == '"' || q == '\'') break;
      }
      continue;
    }
    // The byte was read just to look for a quote. It goes back so that the parameter is read from
    // its first character.
    r.PutBack();
    r.ReadHpglParameter();
  }
}

}  // namespace kv
