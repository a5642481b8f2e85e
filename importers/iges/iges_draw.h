// Drawing IGES entities as HPGL/2: the output primitives with their
// remembered pen state (held by the reader, so each read starts afresh),
// the placement arithmetic, and the handlers of curves, points, groups,
// subfigures and sectioned areas.
//
// Coordinates are written in plotter units (0.025 mm): model lengths are
// multiplied by IgesUnitScale as they are read. An entity point goes
// through the entity's own transform, then through the placement's scale
// and transform; then it is written and recorded.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "importers/iges/iges_reader.h"

namespace kv {

// ---- output primitives -----------------------------------------------------------------

void IgesPenUp(TIgesReader& r);    // "PU;" unless the pen is up
void IgesPenDown(TIgesReader& r);  // "PD;" when the pen is up
// A number: two decimals at most with decimal output, else the nearest
// integer.
void IgesNumberText(TIgesReader& r, double v);
void IgesPointText(TIgesReader& r, double x, double y);     // "x,y"
void IgesMoveAbsolute(TIgesReader& r, double x, double y);  // "PAx,y" without terminator
// Counter-clockwise sweep in degrees from the direction of a to that of b
// (both relative to the centre), 0 to 360, from the exact directions: the
// rounded ones snap a vector near an axis onto it, so that the ends of a
// short arc of a large radius, either side of an axis, would meet.
double IgesSweep(double ax, double ay, double bx, double by);
// With the pen down at the arc's start: "AA" about the centre with the
// counter-clockwise sweep in degrees, or, for a sweep too small to turn,
// the chord to the end (nothing when the ends meet).
void WriteIgesArcOrChord(TIgesReader& r, const TPoint3& centre, const TPoint3& start, const TPoint3& end,
                         double sweep);
// "SP<colour>;" (pen 1 for colour 0) when the colour changes; the pen goes
// up first.
void IgesSelectPen(TIgesReader& r, int32_t colour);
// "PW<width>,<current colour>;" when the current colour's width changes.
void IgesSelectPenWidth(TIgesReader& r, double width);
// "LT" for a directory line font (255 solid), or the "UL8"/"LT8" pattern of
// a line font definition (304 form 2) for a negative font.
void IgesSelectLineType(TIgesReader& r, int32_t font);
void RecordIgesPoint(TIgesReader& r, const TPoint3& p);

// ---- entities ------------------------------------------------------------------------------

// What every drawing handler starts with: the directory record, the pen,
// line type and width selected, the entity's own transform, and the
// parameter cursor after the type number.
struct TIgesEntityFrame {
  const TIgesDirectoryRecord* d = nullptr;
  TIgesParameterCursor c;
  bool own = false;
  TAffine3 ownMatrix;
  double ownAngle = 0;
  const TIgesPlacement* placement = nullptr;

  // The entity's own transform, then the placement's scale and transform.
  TPoint3 Place(TPoint3 p) const;
};

// The entity prologue; false (IgesStatus set) when the directory record
// cannot be read. `solidLine` selects the solid line type in place of the
// directory's font; `selectPen` false leaves pen, line and width alone.
bool BeginIgesEntity(TIgesReader& r, int32_t dePointer, const TIgesPlacement& placement, TIgesEntityFrame& f,
                     bool solidLine = false, bool selectPen = true);

// The next parameter as a number; a value that cannot be read gives the
// fallback and leaves IgesStatus as it was.
double IgesRealOr(TIgesReader& r, TIgesParameterCursor& c, double fallback);
int32_t IgesIntOr(TIgesReader& r, TIgesParameterCursor& c, int32_t fallback);
// Appends `count` numbers (times scale; unreadable: 0) to out; false when
// the entity's parameters end first, so that a count read from the file
// never sizes more than the file holds.
bool ReadIgesValues(TIgesReader& r, TIgesParameterCursor& c, int64_t count, std::vector<double>& out,
                    double scale);

// True when the parameters after the type number of the entity at
// dePointer name the directory's type; otherwise the group message with
// status -1 (or the read's status).
bool CheckIgesMember(TIgesReader& r, int32_t dePointer, const TIgesDirectoryRecord*& d);

// The order-(degree + 1) B-spline basis functions that are not zero on
// knot span i (T[i] <= t < T[i+1]): n[j - (i - degree)] = N(j, degree + 1,
// t) for j from i - degree to i, by the Cox-de Boor recursion; a term with
// a zero denominator counts 0, and so does a function outside 0..last.
// `next` is scratch space.
void IgesBSplineBasis(const std::vector<double>& T, int64_t i, int64_t degree, int64_t last, double t,
                      std::vector<double>& n, std::vector<double>& next);

// Most samples of one rational B-spline curve, whatever its knots.
constexpr int kIgesBSplineSampleCap = 20000;
// Most steps of the basis recursion for the samples of one curve.
constexpr int64_t kIgesBSplineWorkCap = 4000000;
// Rational B-splines of a higher degree are not drawn.
constexpr int kIgesBSplineDegreeLimit = 100;
// Nesting of groups and subfigures beyond which a member is not drawn.
constexpr int kIgesGroupDepthLimit = 64;

// Marks a group entity as being drawn for the life of the guard.
class TIgesGroupGuard {
 public:
  TIgesGroupGuard(TIgesReader& r, int32_t de) : r_(r) {
    const int64_t index = (int64_t(de) + 1) / 2 - 1;
    if (index < 0 || index >= int64_t(r.Directory.size()) || r.IgesGroupDepth >= kIgesGroupDepthLimit) return;
    if (r.IgesGroupBusy.size() != r.Directory.size()) r.IgesGroupBusy.assign(r.Directory.size(), 0);
    if (r.IgesGroupBusy[std::size_t(index)] != 0) return;
    r.IgesGroupBusy[std::size_t(index)] = 1;
    ++r.IgesGroupDepth;
    index_ = index;
  }
  ~TIgesGroupGuard() {
    if (index_ < 0) return;
    r_.IgesGroupBusy[std::size_t(index_)] = 0;
    --r_.IgesGroupDepth;
  }
  TIgesGroupGuard(const TIgesGroupGuard&) = delete;
  TIgesGroupGuard& operator=(const TIgesGroupGuard&) = delete;
  bool Entered() const { return index_ >= 0; }

 private:
  TIgesReader& r_;
  int64_t index_ = -1;
};

// Handlers (TIgesEntityHandler).
void DrawIgesCircularArc(TIgesReader& r, int32_t de, const TIgesPlacement& p, bool polygon);        // 100
void DrawIgesCompositeCurve(TIgesReader& r, int32_t de, const TIgesPlacement& p, bool polygon);     // 102
void DrawIgesConicArc(TIgesReader& r, int32_t de, const TIgesPlacement& p, bool polygon);           // 104
void DrawIgesCopiousData(TIgesReader& r, int32_t de, const TIgesPlacement& p, bool polygon);        // 106
void DrawIgesLine(TIgesReader& r, int32_t de, const TIgesPlacement& p, bool polygon);               // 110
void DrawIgesParametricSpline(TIgesReader& r, int32_t de, const TIgesPlacement& p, bool polygon);   // 112
void DrawIgesPoint(TIgesReader& r, int32_t de, const TIgesPlacement& p, bool polygon);              // 116
void DrawIgesBSplineCurve(TIgesReader& r, int32_t de, const TIgesPlacement& p, bool polygon);       // 126
void DrawIgesCurveOnSurface(TIgesReader& r, int32_t de, const TIgesPlacement& p, bool polygon);     // 142
void DrawIgesSectionedArea(TIgesReader& r, int32_t de, const TIgesPlacement& p, bool polygon);      // 230
void DrawIgesSubfigure(TIgesReader& r, int32_t de, const TIgesPlacement& p, bool polygon);          // 308
void DrawIgesAssociativity(TIgesReader& r, int32_t de, const TIgesPlacement& p, bool polygon);      // 402
void DrawIgesSubfigureInstance(TIgesReader& r, int32_t de, const TIgesPlacement& p, bool polygon);  // 408

// Fills the entries of the handlers above.
void AddIgesDrawHandlers(TIgesHooks& hooks);

}  // namespace kv
