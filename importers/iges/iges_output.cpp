// The HPGL/2 output primitives of the IGES handlers, the entity prologue
// and the placement of points.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>
#include <string>

#include "importers/iges/iges_annotations.h"
#include "importers/iges/iges_draw.h"
#include "importers/iges/iges_surfaces.h"
#include "model/numeric.h"
#include "model/plotter_units.h"
#include "program/number_text.h"

namespace kv {

namespace {

// Halves round to even in the default rounding mode, so 2.5 becomes 2; NaN and infinity become 0.
// The clamp has to come before the conversion to int64_t, which is undefined for values out of
// range.
void AppendInteger(std::string& out, double v) {
  // Beyond the reach of the interpreter's coordinates a value is held at
  // its edge.
  const double r = std::isfinite(v) ? std::clamp(std::nearbyint(v), -2147483647.0, 2147483647.0) : 0.0;
  char buf[24];
  const auto end = std::to_chars(buf, buf + sizeof buf, int64_t(r)).ptr;
  out.append(buf, std::size_t(end - buf));
}

void AppendNumber(const TIgesReader& r, std::string& out, double v) {
  if (r.IgesDecimalOutput)
    AppendHpglNumber(out, 15, 2, v);
  else
    AppendInteger(out, v);
}

constexpr int kLineFontLengths = 20;  // lengths of a line font pattern that are used

}  // namespace

// IgesPenIsUp mirrors the plotter's pen and suppresses repeated commands. A PU or PD written
// without this pair would leave the flag wrong, and the next change of the pen could be left out.
void IgesPenUp(TIgesReader& r) {
  if (!r.IgesPenIsUp) r.Write("PU;");
  r.IgesPenIsUp = true;
}

void IgesPenDown(TIgesReader& r) {
  if (r.IgesPenIsUp) r.Write("PD;");
  r.IgesPenIsUp = false;
}

// Numbers go straight into the output buffer; the empty Write then
// flushes it when it has grown.
void IgesNumberText(TIgesReader& r, double v) {
  AppendNumber(r, r.Out, v);
  r.Write({});
}

void IgesPointText(TIgesReader& r, double x, double y) {
  AppendNumber(r, r.Out, x);
  r.Out += ',';
  AppendNumber(r, r.Out, y);
  r.Write({});
}

// The command is left without a terminator, so a caller can add further points after a comma.
void IgesMoveAbsolute(TIgesReader& r, double x, double y) {
  r.Write("PA");
  IgesPointText(r, x, y);
}

double IgesSweep(double ax, double ay, double bx, double by) {
  // From 350 to 10 degrees atan2 gives -10 and 10, a sweep of 20; from 10 to 350 it is -20 + 360 =
  // 340. Equal directions give 0, not a full circle.
  double s = (std::atan2(by, bx) - std::atan2(ay, ax)) * (180.0 / std::numbers::pi);
  if (s < 0) s += 360.0;
  return s;
}

void WriteIgesArcOrChord(TIgesReader& r, const TPoint3& centre, const TPoint3& start, const TPoint3& end,
                         double sweep) {
  // AA starts at the current pen position, so the caller must have moved to start and lowered the
  // pen. A sweep below the limit becomes a straight line to the end, or nothing when both ends
  // coincide.
  if (std::fabs(sweep) >= kLeastArcSweep) {
    r.Write("AA");
    IgesPointText(r, centre.x, centre.y);
    std::string text = ",";
    text += FloatToHpglStr(15, kSweepDecimals, sweep);
    text += ';';
    r.Write(text);
    return;
  }
  if (start.x == end.x && start.y == end.y) return;
  IgesMoveAbsolute(r, end.x, end.y);
  r.Write(";");
}

void IgesSelectPen(TIgesReader& r, int32_t colour) {
  if (colour == r.IgesCurrentPen) return;
  IgesPenUp(r);
  // Colour 0 draws with pen 1 but is remembered as 0, so a later colour 1 writes its own SP.
  const int32_t pen = colour >= 1 && colour <= 8 ? colour : 1;
  r.Write("SP" + std::to_string(pen) + ";");
  r.IgesCurrentPen = colour >= 0 && colour <= 8 ? colour : 0;
}

void IgesSelectPenWidth(TIgesReader& r, double width) {
  // Colour 0 draws with pen 1 ("SP1"): the width is that pen's, or it
  // would never reach the lines.
  const std::size_t pen = r.IgesCurrentPen >= 1 && r.IgesCurrentPen <= 8 ? std::size_t(r.IgesCurrentPen) : 1;
  // The width belongs to the pen IgesSelectPen recorded, so the pen has to be selected first. The
  // last width of each pen is kept, and returning to a pen needs no new PW.
  if (r.IgesPenWidths[pen] == width) return;
  r.Write("PW" + FloatToHpglStr(4, 2, width) + "," + std::to_string(pen) + ";");
  r.IgesPenWidths[pen] = width;
}

void IgesSelectLineType(TIgesReader& r, int32_t font) {
  if (font == r.IgesCurrentLineType) return;
  if (font >= 0) {
    // A negative current type means that a pattern of the file is in use; UL without parameters
    // restores the standard ones.
    if (r.IgesCurrentLineType < 0) r.Write("UL;");
    if (font == 255)
      r.Write("LT;");
    else
      r.Write("LT" + std::to_string(font) + "," + (font == 1 || font == 2 ? "2" : "10") + ",1;");
    r.IgesCurrentLineType = font;
    return;
  }
  // A line font definition: only a pattern (304 form 2) is used.
  const int32_t before = r.IgesStatus;
  // A negative font is a negated directory pointer. INT32_MIN is kept out because its negation
  // does not fit int32_t. A definition that cannot be used leaves the current line type in force.
  const TIgesDirectoryRecord* d = font == INT32_MIN ? nullptr : r.ReadIgesDirectoryEntry(-font);
  r.IgesStatus = before;
  if (d == nullptr || d->entityType != 304 || d->form != 2) return;
  TIgesParameterCursor c;
  c.Start(d->parameterIndex);
  r.NextIgesParameter(c);  // the type number
  const int32_t m = IgesIntOr(r, c, 0);
  r.IgesStatus = before;
  if (m <= 0) return;
  std::string text = "UL8";
  double sum = 0;
  // LT8 gets the sum of the lengths that are written, so the pattern repeats at its own size.
  // Lengths 5 and 2 in a millimetre file at scale 1 give "UL8,5,2;LT8,7,1;" in whole-number
  // output.
  for (int32_t i = 0; i < m && i < kLineFontLengths; ++i) {
    const double mm = IgesRealOr(r, c, 0) * r.IgesUnitScale * kMmPerPlotterUnit;
    sum += mm;
    text += ',';
    AppendNumber(r, text, mm);
  }
  r.IgesStatus = before;
  text += ";LT8,";
  AppendNumber(r, text, sum);
  text += ",1;";
  r.Write(text);
  r.IgesCurrentLineType = font;
}

void RecordIgesPoint(TIgesReader& r, const TPoint3& p) {
  if (r.IgesPointRecorder != nullptr) r.IgesPointRecorder->push_back(p);
}

// ---- entities --------------------------------------------------------------------------------

TPoint3 TIgesEntityFrame::Place(TPoint3 p) const {
  // The order matters: with an own shift of 5, a scale of 2 and a placement shift of 100, x = 10
  // becomes 15, then 30, then 130. The placement's shift is not scaled.
  if (own) p = Apply(ownMatrix, p);
  const double s = placement->scale;
  if (s != 1.0) p = {p.x * s, p.y * s, p.z * s};
  if (placement->applied) p = Apply(placement->transform, p);
  return p;
}

// On success the cursor stands behind the type number, ready for the first parameter. A status
// already set on entry gives false as well. The frame keeps a pointer to placement, which must
// outlive it.
bool BeginIgesEntity(TIgesReader& r, int32_t dePointer, const TIgesPlacement& placement, TIgesEntityFrame& f,
                     bool solidLine, bool selectPen) {
  f.placement = &placement;
  f.d = r.ReadIgesDirectoryEntry(dePointer);
  if (f.d == nullptr) return false;
  if (selectPen) {
    IgesSelectPen(r, f.d->colour);
    IgesSelectLineType(r, solidLine ? 255 : f.d->lineFont);
    IgesSelectPenWidth(r, f.d->lineWidth);
  }
  r.ReadIgesTransform(f.d->matrix, f.own, f.ownMatrix, f.ownAngle);
  f.c.Start(f.d->parameterIndex);
  r.NextIgesParameter(f.c);  // the type number
  return r.IgesStatus == 0;
}

// The cursor moves on even when the value is blank or unreadable, so the parameters behind it keep
// their places.
double IgesRealOr(TIgesReader& r, TIgesParameterCursor& c, double fallback) {
  const int32_t before = r.IgesStatus;
  double v;
  if (r.ReadIgesReal(c, v)) return v;
  r.IgesStatus = before;
  return fallback;
}

int32_t IgesIntOr(TIgesReader& r, TIgesParameterCursor& c, int32_t fallback) {
  const int32_t before = r.IgesStatus;
  int32_t v;
  if (r.ReadIgesInt(c, v)) return v;
  r.IgesStatus = before;
  return fallback;
}

bool ReadIgesValues(TIgesReader& r, TIgesParameterCursor& c, int64_t count, std::vector<double>& out,
                    double scale) {
  for (int64_t i = 0; i < count; ++i) {
    // "1,2;" read for four values appends 1 and 2 and returns false; an unreadable value before
    // the end is appended as 0.
    if (c.ended) {
      // Counted once for the entity, however often views and copies draw
      // it.
      r.ShortEntities.insert(c.record);
      return false;
    }
    out.push_back(IgesRealOr(r, c, 0) * scale);
  }
  return true;
}

// The type number at the head of the parameters has to match the directory entry, which catches a
// parameter pointer that leads to another entity's lines.
bool CheckIgesMember(TIgesReader& r, int32_t dePointer, const TIgesDirectoryRecord*& d) {
  d = r.ReadIgesDirectoryEntry(dePointer);
  if (d == nullptr) return false;
  TIgesParameterCursor c;
  c.Start(d->parameterIndex);
  r.NextIgesParameter(c);
  if (r.IgesStatus != 0) return false;
  int32_t type;
  if (ParseIgesInteger(c.token, type) != 0 || type != d->entityType) {
    r.IgesMessage = kIgesGroupTypeMismatch;
    r.IgesStatus = -1;
    r.NoteFailedEntity(dePointer, "a group member whose parameters begin with \"" + c.token + "\"");
    return false;
  }
  return true;
}

// Set refuses a type that is not in kDrawnTypes, and its result is not looked at here, so a new
// type has to be listed there too.
void AddIgesDrawHandlers(TIgesHooks& hooks) {
  hooks.Set(100, &DrawIgesCircularArc);
  hooks.Set(102, &DrawIgesCompositeCurve);
  hooks.Set(104, &DrawIgesConicArc);
  hooks.Set(106, &DrawIgesCopiousData);
  hooks.Set(110, &DrawIgesLine);
  hooks.Set(112, &DrawIgesParametricSpline);
  hooks.Set(116, &DrawIgesPoint);
  hooks.Set(126, &DrawIgesBSplineCurve);
  hooks.Set(142, &DrawIgesCurveOnSurface);
  hooks.Set(230, &DrawIgesSectionedArea);
  hooks.Set(402, &DrawIgesAssociativity);
  hooks.Set(408, &DrawIgesSubfigureInstance);
  AddIgesAnnotationHandlers(hooks);
  AddIgesSurfaceHandlers(hooks);
}

}  // namespace kv
