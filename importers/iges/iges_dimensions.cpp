// IGES dimensions, flag notes, general labels and general symbols as
// HPGL/2. Each draws the note, the leaders and the witness lines it points
// to, in that order; a pointer of 0 is skipped, and each part starts with
// a clear status, so that a broken note does not take its leaders with it.
#include <cmath>
#include <numbers>

#include "importers/iges/iges_annotations.h"
#include "importers/iges/iges_draw.h"

namespace kv {

namespace {

// Multiplying by it turns degrees into radians, dividing by it turns radians into degrees: (pi /
// 2) / kDeg is 90.
constexpr double kDeg = std::numbers::pi / 180.0;

// The type of the entry a pointer names; 0 when there is none (the status
// is kept as it was).
const TIgesDirectoryRecord* Entry(TIgesReader& r, int32_t de) {
  // Zero and negative pointers return before the directory is read. The result may be nullptr, so
  // callers test it before they use the record.
  if (de <= 0) return nullptr;
  // The status is put back after the lookup, so that asking about an unreadable entry does not
  // count as a failure of the dimension itself.
  const int32_t before = r.IgesStatus;
  const TIgesDirectoryRecord* d = r.ReadIgesDirectoryEntry(de);
  r.IgesStatus = before;
  return d;
}

void Note(TIgesReader& r, int32_t de, const TIgesPlacement& placement) {
  if (de == 0) return;
  r.IgesStatus = 0;
  DrawIgesNote(r, de, placement, nullptr, nullptr);
}

// The centre and radius are passed on unchanged, so they must already be placed and in plotter
// units. DrawIgesAngularDimension gives them; the other callers leave them at 0.
void Leader(TIgesReader& r, int32_t de, const TIgesPlacement& placement, double cx = 0, double cy = 0,
            double radius = 0) {
  if (de == 0) return;
  r.IgesStatus = 0;
  DrawIgesLeaderArc(r, de, placement, cx, cy, radius);
}

// A witness line: copious data (106); an entity of another type draws
// nothing.
void Witness(TIgesReader& r, int32_t de, const TIgesPlacement& placement) {
  // The type is checked here because the call below goes straight to the copious data handler and
  // not through the entity dispatch.
  const TIgesDirectoryRecord* d = Entry(r, de);
  if (d == nullptr || d->entityType != 106) return;
  r.IgesStatus = 0;
  DrawIgesCopiousData(r, de, placement, false);
}

// Accepts nullptr, so the result of Entry can be passed as it comes. Callers test this first, and
// the && then keeps them from reading entityType through a null pointer.
bool Visible(const TIgesDirectoryRecord* d) { return d != nullptr && d->blankStatus == 0; }

// An unreadable parameter becomes 0, the same value as "no entity", so Note, Leader and Witness
// skip it.
int32_t Pointer(TIgesReader& r, TIgesParameterCursor& c) { return IgesIntOr(r, c, 0); }

}  // namespace

// ---- 202 angular dimension -------------------------------------------------------------------

void DrawIgesAngularDimension(TIgesReader& r, int32_t de, const TIgesPlacement& placement, bool) {
  TIgesEntityFrame f;
  if (!BeginIgesEntity(r, de, placement, f)) return;
  // One cursor walks the parameters, so the reads must keep the file's order: note, two witness
  // lines, vertex, radius, two leaders. Drawing waits until the last pointer has been read.
  const int32_t note = Pointer(r, f.c);
  const int32_t witness1 = Pointer(r, f.c);
  const int32_t witness2 = Pointer(r, f.c);
  double xt, yt, radius;
  // The leaders need the vertex and the radius; if one of them cannot be read, the handler returns
  // before the note is drawn.
  if (!r.ReadIgesReal(f.c, xt) || !r.ReadIgesReal(f.c, yt) || !r.ReadIgesReal(f.c, radius)) return;
  const double u = r.IgesUnitScale;
  const double s = placement.scale;
  // The radius is a length, so it takes the two scales but not the transform. At 40 plotter units
  // per mm and a placement scale of 2, a radius of 10 mm becomes 10 * 40 * 2 = 800.
  radius *= u * s;
  TPoint3 vertex{xt * u * s, yt * u * s, 0};
  // The transform comes after the scaling, in the order used for entity points.
  if (placement.applied) vertex = Apply(placement.transform, vertex);
  const int32_t leader1 = Pointer(r, f.c);
  const int32_t leader2 = Pointer(r, f.c);
  Note(r, note, placement);
  Leader(r, leader1, placement, vertex.x, vertex.y, radius);
  // Both leaders share the vertex and the size of the radius; the negative sign is what tells the
  // second call from the first.
  Leader(r, leader2, placement, vertex.x, vertex.y, -radius);
  Witness(r, witness1, placement);
  Witness(r, witness2, placement);
  // The handler ends with status 0 whatever a part left behind, because groups such as
  // DrawIgesSubfigure stop at a member that leaves a nonzero status.
  r.IgesStatus = 0;
}

// ---- 206 diameter, 216 linear, 222 radius dimensions ---------------------------------------------

void DrawIgesDiameterDimension(TIgesReader& r, int32_t de, const TIgesPlacement& placement, bool) {
  TIgesEntityFrame f;
  if (!BeginIgesEntity(r, de, placement, f)) return;
  const int32_t note = Pointer(r, f.c);
  const int32_t leader1 = Pointer(r, f.c);
  const int32_t leader2 = Pointer(r, f.c);
  Note(r, note, placement);
  Leader(r, leader1, placement);
  Leader(r, leader2, placement);
  r.IgesStatus = 0;
}

void DrawIgesLinearDimension(TIgesReader& r, int32_t de, const TIgesPlacement& placement, bool) {
  TIgesEntityFrame f;
  if (!BeginIgesEntity(r, de, placement, f)) return;
  const int32_t note = Pointer(r, f.c);
  const int32_t leader1 = Pointer(r, f.c);
  const int32_t leader2 = Pointer(r, f.c);
  // Here the witness lines follow the leaders; in the angular dimension they come before the
  // vertex.
  const int32_t witness1 = Pointer(r, f.c);
  const int32_t witness2 = Pointer(r, f.c);
  Note(r, note, placement);
  Leader(r, leader1, placement);
  Leader(r, leader2, placement);
  Witness(r, witness1, placement);
  Witness(r, witness2, placement);
  r.IgesStatus = 0;
}

void DrawIgesRadiusDimension(TIgesReader& r, int32_t de, const TIgesPlacement& placement, bool) {
  TIgesEntityFrame f;
  if (!BeginIgesEntity(r, de, placement, f)) return;
  const int32_t note = Pointer(r, f.c);
  const int32_t leader = Pointer(r, f.c);
  int32_t leader2 = 0;
  // Form 1 has a second leader behind the two coordinates, which are stepped over just to reach
  // it. In other forms leader2 stays 0 and is skipped.
  if (f.d->form == 1) {
    r.NextIgesParameter(f.c);  // XC
    r.NextIgesParameter(f.c);  // YC
    leader2 = Pointer(r, f.c);
  }
  Note(r, note, placement);
  Leader(r, leader, placement);
  Leader(r, leader2, placement);
  r.IgesStatus = 0;
}

// ---- 208 flag note -------------------------------------------------------------------------------

void DrawIgesFlagNote(TIgesReader& r, int32_t de, const TIgesPlacement& placement, bool) {
  TIgesEntityFrame f;
  if (!BeginIgesEntity(r, de, placement, f)) return;
  const double u = r.IgesUnitScale;
  const double xl = IgesRealOr(r, f.c, 0) * u;
  const double yl = IgesRealOr(r, f.c, 0) * u;
  const double zl = IgesRealOr(r, f.c, 0) * u;
  const TPoint3 at = f.Place({xl, yl, zl});
  // The file's angle is in radians and the placement's in degrees: pi / 6 in a placement turned by
  // 15 gives 30 + 15 = 45.
  const double angle = IgesRealOr(r, f.c, 0) / kDeg + placement.angle;
  const int32_t note = Pointer(r, f.c);
  TIgesNoteBox box;
  if (note != 0) {
    // The note takes its position and angle from the flag. It has to be drawn before the outline,
    // which gets its width and height from box.
    const TIgesFlagPlace flag{at.x, at.y, angle};
    r.IgesStatus = 0;
    DrawIgesNote(r, note, placement, &flag, &box);
  }
  // The flag: the note's box with a point on its right side.
  r.IgesStatus = 0;
  // Selected again after the note, so that the outline has the flag's own colour, font and width
  // whatever the note selected.
  IgesSelectPen(r, f.d->colour);
  IgesSelectLineType(r, f.d->lineFont);
  IgesSelectPenWidth(r, f.d->lineWidth);
  const double w = box.width;
  const double h = box.height;
  // The two slanted edges each make 35 degrees with the flag's axis. For a height of 100 the point
  // reaches 50 / tan(35) = about 71.4 beyond the box.
  const double tip = (h / 2) / std::tan(35 * kDeg);
  const double c = std::cos(angle * kDeg);
  const double s = std::sin(angle * kDeg);
  // Relative to the lower left corner and before rotation. With w = 200 and h = 100 the path runs
  // (200, 0), (271.4, 50), (200, 100), (0, 100) and back to (0, 0).
  const double corners[][2] = {{w, 0}, {w + tip, h / 2}, {w, h}, {0, h}, {0, 0}};
  if (std::isfinite(at.x) && std::isfinite(at.y)) {
    IgesPenUp(r);
    IgesMoveAbsolute(r, at.x, at.y);
    IgesPenDown(r);
    // Each corner is turned by the flag's angle about the start point, then moved there: at 90
    // degrees the corner (200, 0) lands 200 above it.
    for (const auto& p : corners) IgesMoveAbsolute(r, at.x + p[0] * c - p[1] * s, at.y + p[0] * s + p[1] * c);
  }
  const int32_t leaders = IgesIntOr(r, f.c, 0);
  // The count comes from the file, so the end of the parameters also stops the loop; a negative
  // count draws no leader.
  for (int32_t i = 0; i < leaders && !f.c.ended; ++i) Leader(r, Pointer(r, f.c), placement);
  r.IgesStatus = 0;
}

// ---- 210 general label ---------------------------------------------------------------------------

void DrawIgesGeneralLabel(TIgesReader& r, int32_t de, const TIgesPlacement& placement, bool) {
  TIgesEntityFrame f;
  if (!BeginIgesEntity(r, de, placement, f)) return;
  const int32_t note = Pointer(r, f.c);
  Note(r, note, placement);
  const int32_t leaders = IgesIntOr(r, f.c, 0);
  for (int32_t i = 0; i < leaders && !f.c.ended; ++i) Leader(r, Pointer(r, f.c), placement);
  r.IgesStatus = 0;
}

// ---- 218 ordinate dimension ----------------------------------------------------------------------

void DrawIgesOrdinateDimension(TIgesReader& r, int32_t de, const TIgesPlacement& placement, bool) {
  TIgesEntityFrame f;
  if (!BeginIgesEntity(r, de, placement, f)) return;
  const int32_t note = Pointer(r, f.c);
  // Form 0 has a single pointer that may name a leader (214) or a witness line (106), so the
  // entry's type decides. Other forms have a separate pointer for each.
  if (f.d->form == 0) {
    const int32_t line = Pointer(r, f.c);
    Note(r, note, placement);
    const TIgesDirectoryRecord* d = Entry(r, line);
    if (Visible(d) && d->entityType == 214) Leader(r, line, placement);
    if (Visible(d) && d->entityType == 106) Witness(r, line, placement);
  } else {
    const int32_t witness = Pointer(r, f.c);
    const int32_t leader = Pointer(r, f.c);
    Note(r, note, placement);
    Leader(r, leader, placement);
    Witness(r, witness, placement);
  }
  r.IgesStatus = 0;
}

// ---- 220 point dimension -------------------------------------------------------------------------

void DrawIgesPointDimension(TIgesReader& r, int32_t de, const TIgesPlacement& placement, bool) {
  TIgesEntityFrame f;
  if (!BeginIgesEntity(r, de, placement, f)) return;
  const int32_t note = Pointer(r, f.c);
  const int32_t leader = Pointer(r, f.c);
  const int32_t geometry = Pointer(r, f.c);
  Note(r, note, placement);
  Leader(r, leader, placement);
  const TIgesDirectoryRecord* d = Entry(r, geometry);
  // The geometry is drawn for a circular arc (100) or a composite curve (102) that is not blanked;
  // another type is ignored.
  if (Visible(d) && (d->entityType == 100 || d->entityType == 102)) {
    r.IgesStatus = 0;
    r.DrawIgesEntity(geometry, d->entityType, placement);
  }
  r.IgesStatus = 0;
}

// ---- 228 general symbol --------------------------------------------------------------------------

void DrawIgesGeneralSymbol(TIgesReader& r, int32_t de, const TIgesPlacement& placement, bool) {
  // The members go through the dispatch and could lead back to this symbol; the guard refuses the
  // second entry and so ends the recursion.
  TIgesGroupGuard guard(r, de);
  if (!guard.Entered()) return;
  TIgesEntityFrame f;
  if (!BeginIgesEntity(r, de, placement, f)) return;
  const int32_t note = Pointer(r, f.c);
  Note(r, note, placement);
  r.IgesStatus = 0;
  // The geometry, then the leaders, each through the entity dispatch.
  for (int list = 0; list < 2; ++list) {
    const int32_t n = IgesIntOr(r, f.c, 0);
    for (int32_t i = 0; i < n && !f.c.ended; ++i) {
      const int32_t member = Pointer(r, f.c);
      if (member == 0) continue;
      const TIgesDirectoryRecord* d = r.ReadIgesDirectoryEntry(member);
      // An unreadable directory entry ends the symbol with the read's status, whereas a member
      // that fails while being drawn is passed over by the reset below.
      if (d == nullptr) return;
      if (d->blankStatus == 0) r.DrawIgesEntity(member, d->entityType, placement);
      r.IgesStatus = 0;
    }
  }
  r.IgesStatus = 0;
}

void AddIgesAnnotationHandlers(TIgesHooks& hooks) {
  hooks.Set(202, &DrawIgesAngularDimension);
  hooks.Set(206, &DrawIgesDiameterDimension);
  hooks.Set(208, &DrawIgesFlagNote);
  hooks.Set(210, &DrawIgesGeneralLabel);
  // Notes and leaders are registered for entities that arrive through the dispatch; the dimensions
  // above call DrawIgesNote and DrawIgesLeaderArc directly.
  hooks.Set(212, &DrawIgesGeneralNote);
  hooks.Set(214, &DrawIgesLeader);
  hooks.Set(216, &DrawIgesLinearDimension);
  hooks.Set(218, &DrawIgesOrdinateDimension);
  hooks.Set(220, &DrawIgesPointDimension);
  hooks.Set(222, &DrawIgesRadiusDimension);
  hooks.Set(228, &DrawIgesGeneralSymbol);
}

}  // namespace kv
