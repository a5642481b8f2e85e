// IGES groups as HPGL/2: composite curves, curves on surfaces, sectioned
// areas, subfigure definitions and instances, associativities. Each group
// draws its members through the entity dispatch; a group that is already
// being drawn (a cycle) or nested too deep is skipped.
#include <cmath>
#include <numbers>

#include "importers/iges/iges_draw.h"
#include "model/plotter_units.h"

namespace kv {

namespace {

// Members must be marked as subordinate as well as not blanked. Composite curves, sectioned areas
// and subfigure definitions use this test; associativities check the blank status alone.
bool VisibleDependent(const TIgesDirectoryRecord& d) { return d.blankStatus == 0 && d.subordinate != 0; }

// The next DE pointer of a member list; false (status set) when unreadable.
bool NextPointer(TIgesReader& r, TIgesParameterCursor& c, int32_t& de) { return r.ReadIgesInt(c, de); }

}  // namespace

// ---- 102 composite curve ----------------------------------------------------------------------------

void DrawIgesCompositeCurve(TIgesReader& r, int32_t de, const TIgesPlacement& placement, bool polygon) {
  // The guard marks the directory index of de, (de + 1) / 2 - 1: pointer 5 gives index 2, and
  // pointer 0 gives -1, which is refused. The mark is cleared on every return, so the same curve
  // can be drawn again later.
  TIgesGroupGuard guard(r, de);
  if (!guard.Entered()) return;
  TIgesEntityFrame f;
  if (!BeginIgesEntity(r, de, placement, f)) return;
  int32_t n;
  if (!r.ReadIgesInt(f.c, n)) return;
  // A count larger than the file holds stops at the end of the parameters, and a negative one
  // draws nothing.
  for (int32_t i = 0; i < n && !f.c.ended; ++i) {
    int32_t member;
    if (!NextPointer(r, f.c, member)) return;
    const TIgesDirectoryRecord* d;
    if (!CheckIgesMember(r, member, d)) return;
    if (!VisibleDependent(*d)) continue;
    r.DrawIgesEntity(member, d->entityType, placement, polygon);
    // The first member that is drawn starts the polygon and the later ones continue it. The flag
    // is cleared after the visibility test, so with a blanked first member the second one still
    // gets it.
    polygon = false;
    // A failed member ends the curve and its status goes to the caller.
    if (r.IgesStatus != 0) return;
  }
  r.IgesStatus = 0;
}

// ---- 142 curve on a parametric surface ----------------------------------------------------------------

void DrawIgesCurveOnSurface(TIgesReader& r, int32_t de, const TIgesPlacement& placement, bool polygon) {
  TIgesGroupGuard guard(r, de);
  if (!guard.Entered()) return;
  TIgesEntityFrame f;
  // Pen, line type and width are left alone, as this entity draws nothing itself and hands over to
  // the curve.
  if (!BeginIgesEntity(r, de, placement, f, false, false)) return;
  for (int i = 0; i < 3; ++i) r.NextIgesParameter(f.c);  // CRTN, SPTR, BPTR
  const int32_t curve = IgesIntOr(r, f.c, 0);
  // No curve pointer is not an error: the handler then returns with status 0.
  r.IgesStatus = 0;
  if (curve == 0) return;
  const TIgesDirectoryRecord* d = r.ReadIgesDirectoryEntry(curve);
  if (d == nullptr) return;
  // Only these types are followed. A 142 may name another 142; the guard stops a chain that comes
  // back to itself. The status is not reset afterwards, so the caller sees how the curve ended.
  switch (d->entityType) {
    case 100:
    case 102:
    case 104:
    case 106:
    case 110:
    case 112:
    case 114:
    case 126:
    case 142: r.DrawIgesEntity(curve, d->entityType, placement, polygon); break;
    default: break;
  }
}

// ---- 230 sectioned area -------------------------------------------------------------------------------

void DrawIgesSectionedArea(TIgesReader& r, int32_t de, const TIgesPlacement& placement, bool) {
  TIgesGroupGuard guard(r, de);
  if (!guard.Entered()) return;
  TIgesEntityFrame f;
  if (!BeginIgesEntity(r, de, placement, f, false, false)) return;
  int32_t edge;
  if (!r.ReadIgesInt(f.c, edge)) return;
  const int32_t ptype = IgesIntOr(r, f.c, 0);
  for (int i = 0; i < 3; ++i) r.NextIgesParameter(f.c);  // PX, PY, PZ
  double distance, angle;
  // A spacing that cannot be read becomes 1 mm at the placement's scale, and an unreadable angle
  // 90 degrees. A readable angle is turned from radians into degrees.
  if (r.ReadIgesReal(f.c, distance))
    distance *= r.IgesUnitScale * placement.scale;
  else
    distance = kPlotterUnitsPerMm * placement.scale;
  if (r.ReadIgesReal(f.c, angle))
    angle *= 180.0 / std::numbers::pi;
  else
    angle = 90.0;
  // The fallbacks above have dealt with the failed reads, so their status must not reach the later
  // checks.
  r.IgesStatus = 0;
  const int32_t n = IgesIntOr(r, f.c, 0);
  if (r.IgesStatus != 0) return;

  // HPGL/2 fill types: 3 is parallel lines, 4 cross-hatching, 1 solid and 10 shading, here at 30
  // percent. Pattern 17 with spacing 80 and angle 45 gives "FT4,80,45;". Pattern 0 keeps fill at
  // 0, so the area gets its edge but no fill.
  int fill = 0;
  if (ptype >= 1 && ptype <= 15)
    fill = 3;
  else if (ptype >= 16 && ptype <= 18)
    fill = 4;
  else if (ptype == 19)
    fill = 1;
  else if (ptype != 0)
    fill = 10;
  if (fill != 0) {
    r.Write("FT" + std::to_string(fill));
    if (fill == 3 || fill == 4) {
      r.Write(",");
      IgesNumberText(r, distance);
      r.Write(",");
      IgesNumberText(r, angle);
      r.Write(";");
    } else if (fill == 10) {
      r.Write(",30;");
    } else {
      r.Write(";");
    }
  }

  if (n >= 0) {
    // Form 0: the exterior starts the polygon and every island adds a
    // sub-polygon. Form 1 (or no exterior): the exterior is drawn as a
    // line and the islands make the polygon.
    const bool exteriorInPolygon = f.d->form == 0 && edge != 0;
    // Stays true until a boundary is really drawn into the polygon, so a blanked exterior leaves
    // the start to the first usable island.
    bool first = true;  // the first boundary of the polygon is still to come
    // Index 0 is the exterior, read earlier, and 1 to n are the islands, read as the loop goes.
    for (int32_t i = 0; i <= n; ++i) {
      int32_t b = edge;
      if (i > 0) {
        if (f.c.ended || !NextPointer(r, f.c, b)) break;
      }
      if (b == 0) continue;
      const TIgesDirectoryRecord* d;
      if (!CheckIgesMember(r, b, d)) return;
      if (!VisibleDependent(*d)) continue;
      // Boundaries of other types are passed over before "PM1" is written, so they leave no empty
      // sub-polygon.
      switch (d->entityType) {
        case 100:
        case 102:
        case 104:
        case 106:
        case 112:
        case 126: break;
        default: continue;
      }
      // In form 0 with two islands the exterior gets true, then each island follows a "PM1" with
      // false. In form 1 the exterior gets false, the first island true, and the second follows a
      // "PM1".
      bool flag = false;
      if (i == 0) {
        flag = exteriorInPolygon;
        if (flag) first = false;
      } else if (first) {
        flag = true;
        first = false;
      } else {
        r.Write("PM1");
      }
      r.DrawIgesEntity(b, d->entityType, placement, flag);
      if (r.IgesStatus != 0) return;
    }
    r.IgesStatus = 0;
  }
  // "PM2" closes the polygon buffer, and "FP" and "EP" then fill and edge what it holds. The pen
  // is selected in between, so that both use the area's own attributes and not those of the last
  // boundary.
  r.Write("PM2");
  IgesSelectPen(r, f.d->colour);
  IgesSelectLineType(r, f.d->lineFont);
  IgesSelectPenWidth(r, f.d->lineWidth);
  if (fill != 0) r.Write("FP");
  r.Write("EP");
  r.IgesStatus = 0;
}

// ---- 308 subfigure definition ----------------------------------------------------------------------------

void DrawIgesSubfigure(TIgesReader& r, int32_t de, const TIgesPlacement& placement, bool) {
  TIgesGroupGuard guard(r, de);
  if (!guard.Entered()) return;
  TIgesEntityFrame f;
  if (!BeginIgesEntity(r, de, placement, f, false, false)) return;
  r.NextIgesParameter(f.c);  // DEPTH
  r.NextIgesParameter(f.c);  // NAME
  int32_t n;
  // An unreadable count is taken as an empty subfigure and reported as success.
  if (!r.ReadIgesInt(f.c, n)) {
    r.IgesStatus = 0;
    return;
  }
  for (int32_t i = 0; i < n && !f.c.ended; ++i) {
    int32_t member;
    if (!NextPointer(r, f.c, member)) return;
    const TIgesDirectoryRecord* d;
    if (!CheckIgesMember(r, member, d)) return;
    if (!VisibleDependent(*d)) continue;
    r.DrawIgesEntity(member, d->entityType, placement);
    if (r.IgesStatus != 0) return;
  }
  r.IgesStatus = 0;
}

// ---- 408 singular subfigure instance --------------------------------------------------------------------

void DrawIgesSubfigureInstance(TIgesReader& r, int32_t de, const TIgesPlacement& placement, bool) {
  // This guard marks the instance and DrawIgesSubfigure marks the definition, so each nested
  // instance uses two of the kIgesGroupDepthLimit levels.
  TIgesGroupGuard guard(r, de);
  if (!guard.Entered()) return;
  TIgesEntityFrame f;
  if (!BeginIgesEntity(r, de, placement, f, false, false)) return;
  int32_t definition;
  if (!r.ReadIgesInt(f.c, definition)) return;
  const double ps = placement.scale;
  const double u = r.IgesUnitScale;
  // The offset is applied after the members have been scaled, so it must carry the outer scale
  // itself: 10 mm at 40 units per mm and an outer scale of 2 is 800.
  const double x = IgesRealOr(r, f.c, 0) * u * ps;
  const double y = IgesRealOr(r, f.c, 0) * u * ps;
  const double z = IgesRealOr(r, f.c, 0) * u * ps;
  const double s = IgesRealOr(r, f.c, 1.0);
  // The definition is moved by (x, y, z), then turned by the instance's own
  // transform, then by the placement.
  TIgesPlacement instance;
  TAffine3 m = TAffine3::Translation(x, y, z);
  if (f.own) m = Compose(f.ownMatrix, m);
  instance.transform = placement.applied ? Compose(placement.transform, m) : m;
  instance.applied = true;
  // The angle is kept beside the matrix for handlers that need it as a number, as DrawIgesFlagNote
  // does.
  instance.angle = f.ownAngle + placement.angle;
  // Scales multiply down the nesting: 3 inside 2 draws at 6. If the product overflows, the outer
  // scale is used alone.
  instance.scale = s * ps;
  if (!std::isfinite(instance.scale)) instance.scale = ps;

  // The back pointers: general notes among them are drawn with the instance.
  if (!f.c.ended) {
    int32_t count = IgesIntOr(r, f.c, 0);
    for (int32_t i = 0; i < count && !f.c.ended; ++i) {
      int32_t p;
      if (!NextPointer(r, f.c, p)) return;
      const TIgesDirectoryRecord* d;
      if (!CheckIgesMember(r, p, d)) return;
      if (d->entityType == 212 && d->blankStatus == 0) {
        r.DrawIgesEntity(p, 212, instance);
        if (r.IgesStatus != 0) return;
      }
    }
  }
  r.IgesStatus = 0;
  const TIgesDirectoryRecord* d = r.ReadIgesDirectoryEntry(definition);
  if (d == nullptr) return;
  // A pointer to another type of entity draws nothing. The reset below keeps a failed definition
  // from stopping the group that holds this instance.
  if (d->entityType == 308) DrawIgesSubfigure(r, definition, instance, false);
  r.IgesStatus = 0;
}

// ---- 402 associativity instance ---------------------------------------------------------------------------

void DrawIgesAssociativity(TIgesReader& r, int32_t de, const TIgesPlacement& placement, bool) {
  TIgesGroupGuard guard(r, de);
  if (!guard.Entered()) return;
  TIgesEntityFrame f;
  if (!BeginIgesEntity(r, de, placement, f)) return;
  int64_t count;
  switch (f.d->form) {
    case 1:
    case 7:
    case 14:
    case 15: count = IgesIntOr(r, f.c, 0); break;
    case 9:
      IgesIntOr(r, f.c, 0);  // NP
      // Form 9 lists a parent before its children, hence the extra one: 3 children make 4
      // pointers. The sum is 64-bit so that the largest count does not overflow.
      count = int64_t(IgesIntOr(r, f.c, 0)) + 1;
      break;
    default: return;
  }
  r.IgesStatus = 0;
  for (int64_t i = 0; i < count && !f.c.ended; ++i) {
    const int32_t member = IgesIntOr(r, f.c, 0);
    if (member == 0) continue;
    const TIgesDirectoryRecord* d = r.ReadIgesDirectoryEntry(member);
    if (d == nullptr) return;
    if (d->blankStatus != 0) continue;
    r.DrawIgesEntity(member, d->entityType, placement);
    if (r.IgesStatus != 0) return;
  }
  r.IgesStatus = 0;
}

}  // namespace kv
