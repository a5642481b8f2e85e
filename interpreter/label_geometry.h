// The box a label occupies: its four corners and its bounding rectangle, in
// plotter units, from a label state record and the reference point.
#pragma once

#include <array>
#include <cstdint>

#include "interpreter/label_state.h"

namespace kv {

// Corners (x, y pairs, counter-clockwise from the first) of the label L at
// the reference point (px, py). L.labelOrigin is the effective origin (after
// the text-path remap); extra is the extra advance per character.
void GetLabelCorners(const txtdatatyp& L, int32_t extra, double px, double py,
                     std::array<int32_t, 8>& corners);
// Minimum and maximum of the four corners.
void GetLabelBounds(const txtdatatyp& L, int32_t extra, double px, double py, int32_t& xmin, int32_t& ymin,
                    int32_t& xmax, int32_t& ymax);

}  // namespace kv
