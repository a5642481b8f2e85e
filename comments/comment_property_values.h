// Value rules of the comment property dialog, without Qt: the line shape
// entry and its flags, the control point entries, dash presets as shares of
// one pattern period, and the text size step over 0.
#pragma once

#include <array>
#include <cstdint>

#include "program/comment_property_state.h"

namespace kv {

// A percentage rounded and kept within 1..100.
uint8_t ClampPercent(double percent);

// The dash lengths of a dashed line shape as percentages of one period.
struct TDashPercents {
  uint8_t longDash = 0, gap = 0, shortDash = 0;
};
// Line shape entries 6..13 (dotted, dashed 1 and 2, 1-point dashed 1 and 2,
// 2-point dashed 1 and 2, 3-point dashed) from a gap, a (long) dash and a
// short dash length of the dashed-line table.
TDashPercents DashPresetPercents(int entry, double gap, double dash, double shortDash);
// The dashed-line table row (0..5) that gives an entry's lengths.
int DashTableRow(int entry);

// The line shape entries and their flags: program/comment_property_state.h.

// Control point list entries 0..17 are the control points 1..9 and 11..19.
uint8_t ControlPointOfEntry(int entry);
int EntryOfControlPoint(uint8_t controlPoint);

// A text width or height edited to exactly 0 becomes -0.1 when the value
// shown before was 0 or above, else 0.1; other values stay.
double TextSizeStep(double value, double remembered);

}  // namespace kv
