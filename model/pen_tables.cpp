/*
 * Supplies default pen colours and maps requested pen numbers to table indexes.
 */
#include "model/pen_tables.h"

namespace kv {

namespace {
constexpr uint32_t kDefaultColors[16] = {0x000000, 0x00007F, 0x007F00, 0x007F7F, 0x7F0000, 0x7F007F,
                                         0x7F7F00, 0x7F7F7F, 0x3F3F3F, 0x0000FF, 0x00FF00, 0x00FFFF,
                                         0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF};
}  // namespace

uint32_t DefaultPenColor(int pen) { return kDefaultColors[unsigned(pen) % 16]; }

int SelectPenNumber(int32_t n, const TPenTables& pens) {
  if (n < 0) n = 1;
  // Must precede the remap, whose table has 256 entries: 256 becomes 1, 510 becomes 255. Pen 0
  // passes unchanged.
  if (n > 255) n = (n - 1) % 255 + 1;
  if (pens.PenRemapOn) n = pens.PenRemap[n];
  return n;
}

}  // namespace kv
