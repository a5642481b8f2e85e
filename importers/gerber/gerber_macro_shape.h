// The flash of an aperture macro as polygons: each primitive becomes the
// outline the drawing would fill, dark primitives are united and clear ones
// cut out, so that a clear primitive clears only inside its own macro and
// never what lies under the flash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "importers/gerber/gerber_image.h"

namespace kv {

struct TShapePoint {
  double x, y;
};
// A closed ring: its last point repeats its first.
using TShapeRing = std::vector<TShapePoint>;

// The filled outline of one primitive in the macro's coordinates (inches)
// as fills of rings that do not cross, each drawn with the even-odd rule:
// each ring of a moire is a fill and its cross hair another (they
// overlap, in the same pen); empty when the primitive has no area or
// cannot be made into a sound polygon (a self-crossing outline, a count
// past the limits).
using TShapeFills = std::vector<std::vector<TShapeRing>>;
TShapeFills PrimitiveFills(const TMacroPrimitive& primitive);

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

// The work of joining a macro's primitives: vertices, rings and the steps
// of the sweeps over them, counted as they are handled.
struct TMacroJoinWork {
  // The work to stop before.
  uint64_t limit = UINT64_MAX;
  uint64_t done = 0;
  // The primitives the join took: all of them once it ran.
  std::size_t made = 0;
  // False when the bound stopped the join: the fills then hold the pieces
  // that were made, `whole` lists the dark primitives left uncut (the
  // caller draws each whole, in the dark pen) and the clear primitives that
  // would have cut them clear nothing; `stoppedAt` is the primitive where
  // the join stopped.
  bool exact = true;
  std::size_t stoppedAt = 0;
  std::vector<std::size_t> whole;
};

// The macro's shape: primitives in order, dark[i] telling whether primitive
// i adds (true) or clears (it removes what the primitives before it made,
// and nothing else). Each dark primitive is cut by the clear primitives
// after it whose boxes meet it, or, when they are a crowd (each meets
// many), by the outline of everything after it, made from the last
// primitive back; the pieces are united. The work is about proportional
// to the primitives' vertices and the crossings of their outlines,
// whatever their overlaps and order of exposures. The shape is one fill
// when the pieces could be united within the bound, otherwise a fill for
// each group of them (they overlap, in one pen). False when a primitive
// could not be made into a polygon; the caller then draws the primitives
// one by one.
bool MacroShapeFills(const std::vector<TMacroPrimitive>& primitives, const std::vector<bool>& dark,
                     TShapeFills& fills, TMacroJoinWork& work);

}  // namespace kv
