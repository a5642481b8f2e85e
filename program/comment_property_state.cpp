#include "program/comment_property_state.h"

namespace kv {

TLineShapeFlags LineShapeFlagsOf(int entry) {
  TLineShapeFlags f;
  switch (entry) {
    case 1: f.startArrow = 1; break;
    case 2: f.endArrow = 1; break;
    case 3: f.startArrow = f.endArrow = 1; break;
    case 4: f.cloud = 1; break;
    case 5: f.bspline = 1; break;
    default:
      if (entry >= 6 && entry <= 13) f.lineKind = uint8_t(entry);
      break;
  }
  return f;
}

int LineShapeEntryOf(const TLineShapeFlags& f) {
  if (f.bspline) return 5;
  if (f.cloud) return 4;
  if (f.startArrow && f.endArrow) return 3;
  if (f.endArrow) return 2;
  if (f.startArrow) return 1;
  return f.lineKind <= 13 ? f.lineKind : 0;
}

}  // namespace kv
