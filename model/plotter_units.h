// The plotter unit of HPGL/2, the unit of the display list, the drawing's
// extents and the stores.
#pragma once

namespace kv {

// Millimetres per plotter unit (40 units a millimetre).
inline constexpr double kMmPerPlotterUnit = 0.025;

}  // namespace kv
