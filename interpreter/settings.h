// Program-wide settings that the interpreter reads. The settings file reader
// and writer fill this record; every field has its default here.
#pragma once

#include <cstdint>

namespace kv {

struct TSettings {
  // Default plotting area in plotter units (width, height).
  int32_t DefaultPlotAreaWidth = 15120;
  int32_t DefaultPlotAreaHeight = 10760;
  // 1: a PS size given by the plot replaces the page extents' maxima.
  uint8_t DrawSizeMode = 0;
  // "Shape of line end and joint": 0 obeys LA, 1 draws round ends and joins.
  uint8_t LineEndShape = 0;
  // Each PG starts a new page in the display list.
  bool MultiPageMode = false;
};

}  // namespace kv
