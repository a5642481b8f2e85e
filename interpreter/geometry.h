// Geometry helpers of the interpreter, the renderer and the tools.
#pragma once

#include <cstdint>

namespace kv {

class TDrawing;

// Arc cosine in degrees; the argument is clamped to [-1, 1].
double ArcCosDeg(double v);

// Number of chords for an arc of the given sweep (degrees) and radius, from
// the drawing's chord tolerance and its mode (CT). Stores the angle used
// back into the tolerance. At least 3 and at most 36,000.
int32_t ArcChordCount(TDrawing& d, double sweep, double radius);

}  // namespace kv
