// The plotter unit of HPGL/2, the unit of the display list, the drawing's
// extents and the stores.
#pragma once

namespace kv {

// Millimetres per plotter unit, and plotter units per millimetre.
inline constexpr double kMmPerPlotterUnit = 0.025;
inline constexpr double kPlotterUnitsPerMm = 40;

}  // namespace kv
