// "Com:Next Same Point(&N)": the next comment or drawing point that
// coincides with the point input last.
#include "ui/drawing_tools.h"

namespace kv {

void TDrawingTools::NextSamePointClick(TKorvane2Widget&) {
  ReportError("Com:Next Same Point is not available in this build.");
}

}  // namespace kv
