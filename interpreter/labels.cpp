// Label state rules shared with the coordinate commands: relative character
// size and direction follow P1 and P2.
#include <cmath>

#include "interpreter/commands.h"
#include "interpreter/numeric.h"

namespace kv {

void UpdateRelativeSize(TDrawing& d) {
  TLabelState& L = d.label;
  if (L.sizeKind != 2) return;
  const TCoordinateState& c = d.coord;
  int32_t w, h;
  if (!RoundToInt32(L.srWidth * (double(c.P2x) - c.P1x) * 0.01, w) ||
      !RoundToInt32(L.srHeight * (double(c.P2y) - c.P1y) * 0.01, h)) {
    d.CommandError = 1;
    return;
  }
  for (TFontDefinition& f : L.fonts) {
    f.width = w;
    f.height = h;
  }
  L.cur.width = w;
  L.cur.height = h;
  d.dl.EmitOpcode(opCharSize);
  d.dl.EmitInt32(w);
  d.dl.EmitInt32(h);
}

void UpdateRelativeDirection(TDrawing& d) {
  TLabelState& L = d.label;
  if (L.directionKind != 2) return;
  const TCoordinateState& c = d.coord;
  double a = std::atan2(L.drRise * (double(c.P2y) - c.P1y), L.drRun * (double(c.P2x) - c.P1x)) *
             57.2957795130823;
  RotateAngleByPlotRotation(d, a);
  if (a <= -180) a += 360;
  L.cur.direction = a;
  d.dl.EmitOpcode(opLabelDirection);
  d.dl.EmitInt32(RoundClamp(a * 1000, -2147483647, 2147483647));
}

void PlotSymbolAtPoint(TDrawing& d) {
  if (d.label.symbolChar == 0) return;
  // Symbol mode draws with the label machinery, which is not part of this
  // build yet; SM is skipped by the dispatch table until then.
}

}  // namespace kv
