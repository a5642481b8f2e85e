// The flash of an aperture macro as polygons: each primitive becomes the
// outline the drawing would fill, dark primitives are united and clear ones
// cut out, so that a clear primitive clears only inside its own macro and
// never what lies under the flash.
#pragma once

#include <vector>

#include "importers/gerber/gerber_image.h"

namespace kv {

struct TShapePoint {
  double x, y;
};
// A closed ring: its last point repeats its first.
using TShapeRing = std::vector<TShapePoint>;

// The rings of one primitive in the macro's coordinates (inches), as one
// polygon with its holes; empty when the primitive has no area or cannot be
// made into a sound polygon (a self-crossing outline, a count past the
// limits).
std::vector<TShapeRing> PrimitiveRings(const TMacroPrimitive& primitive);

// A convex outline with every corner rounded off by the same radius: the
// shape of a macro made of one outline, a circle of diameter 2 x radius on
// each of its corners and a code-20 line of that width along each of its
// edges (a rounded-rectangle pad), which is the outline grown by the radius.
// `corners` counter-clockwise, in the macro's coordinates; the arc round
// corner k starts at angle start[k] (radians, the outward normal of the
// edge that ends there) and turns counter-clockwise by sweep[k] to the
// normal of the edge that starts there.
struct TRoundedOutline {
  std::vector<TShapePoint> corners;
  std::vector<double> start, sweep;
  double radius = 0;
};

// True when the primitives, taken as all dark, are exactly such a shape (in
// any order); the corners and edges must match to a tiny tolerance.
bool RoundedOutlineOf(const std::vector<TMacroPrimitive>& primitives, TRoundedOutline& shape);

// The macro's shape: primitives in order, dark[i] telling whether primitive
// i adds (true) or clears. The rings do not cross each other, so that the
// even-odd fill of all of them together is the shape. False when a
// primitive could not be made into a polygon; the caller then draws the
// primitives one by one.
bool MacroShapeRings(const std::vector<TMacroPrimitive>& primitives, const std::vector<bool>& dark,
                     std::vector<TShapeRing>& rings);

}  // namespace kv
