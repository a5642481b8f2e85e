// "Com:Insert Coordinates at Key(&X)": a point typed in the coordinate
// dialog given to the running comment tool as a click would give it.
#include "ui/drawing_tools.h"

namespace kv {

void TDrawingTools::XYKeyInClick(TKorvane2Widget&) {
  ReportError("Com:Insert Coordinates at Key is not available in this build.");
}

}  // namespace kv
