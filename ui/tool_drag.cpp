// The Select tool's drags: one comment or one of its grips, or the whole
// selection, previewed in place and committed as one undoable change.
#include "ui/drawing_tools.h"
#include "ui/drawing_widget.h"

namespace kv {

bool TDrawingTools::MoveDragPreview(TKorvane2Widget&, int32_t, int32_t) { return true; }

void TDrawingTools::CommitDrag(TKorvane2Widget&, uint8_t, uint8_t) { ReportError(kMoveNotBuilt); }

}  // namespace kv
