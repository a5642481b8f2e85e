// The Select tool's drags: one comment or one of its grips, or the whole
// selection, previewed in place (without undo) and committed as one
// undoable move, or a copy with Ctrl held.
#include "comments/comment_selection_ops.h"
#include "comments/comment_store.h"
#include "model/numeric.h"
#include "render/comment_painters.h"
#include "ui/comments/drawing_tools.h"
#include "ui/windows/drawing_widget.h"

namespace kv {

namespace {

// Carries out a drag by changing the real comments while the mouse moves, then putting them back
// before the lasting edit. MoveDragPreview shifts by the distance from CurrentPoint but does not
// update that point, so its caller has to advance it after a true return, or the same distance is
// added twice. CommitDrag takes the whole offset from AnchorPoint to CurrentPoint, reverses the
// preview with it and makes the move or copy from the original state.
int32_t Round(double v) { return RoundSaturate(v); }

// The drag's offset from a to b, rounded.
void Offset(const TInputPoint& a, const TInputPoint& b, int32_t& dx, int32_t& dy) {
  dx = Round(b.x) - Round(a.x);
  dy = Round(b.y) - Round(a.y);
}

void DrawNew(TCommentPainters& p, uint8_t kind, const TComEntityHeader* e) {
  kind = ComKindOf(kind);
  if (kind == ckRectangle || kind == ckEllipse)
    p.DrawRectangleAndOverlaps(cpmCopy, kind == ckEllipse, *static_cast<const ComRecDataTyp*>(e));
  else
    p.DrawComment(cpmCopy, kind, e);
}

}  // namespace

bool TDrawingTools::MoveDragPreview(TKorvane2Widget& w, int32_t x, int32_t y) {
  TInputState& in = program_.Input;
  TCommentStore* store = Store();
  TCommentPainters* p = w.form().CommentPainters();
  if (!store || !p) return false;
  const int32_t dx = x - Round(in.CurrentPoint.x), dy = y - Round(in.CurrentPoint.y);
  if (in.ToolStep == 3 || in.ToolStep == 4) {
    TToolPick& pick = state.Press;
    if (!pick.entity) return false;
    if (store->SelectedCount() != 0) {
      // The grips are drawn from the selection, so they are toggled off before it is cleared.
      DrawSelectionGrips(w);
      store->ClearSelection();
    }
    const uint8_t kind = ComKindOf(pick.kind);
    // At step 4 the last move's XOR picture is up and has to come off before the comment changes.
    if (in.ToolStep == 4 || kind == ckPolyline) p->DrawComment(cpmXor, kind, pick.entity);
    if (TCommentStore::IsGripCode(kind, pick.code))
      MoveCommentGrip(kind, pick.entity, dx, pick.code, dy);
    else
      OffsetComment(kind, pick.entity, dx, dy);
    p->DrawComment(cpmXor, kind, pick.entity);
    return true;
  }
  if (in.ToolStep == 6) p->DrawSelection(cpmXor, false);
  MoveSelectionInPlace(*store, dx, dy);
  p->DrawSelection(cpmXor, false);
  return true;
}

void TDrawingTools::CommitDrag(TKorvane2Widget& w, uint8_t step, uint8_t shift) {
  const TInputState& in = program_.Input;
  TCommentStore* store = Store();
  TCommentPainters* p = w.form().CommentPainters();
  if (!store || !p) return;
  const bool copy = (shift & ssCtrl) != 0;
  int32_t dx, dy;
  Offset(in.AnchorPoint, in.CurrentPoint, dx, dy);
  if (step == 4) {
    TToolPick& pick = state.Press;
    if (!pick.entity) return;
    const uint8_t kind = ComKindOf(pick.kind);
    TComEntityHeader* e = pick.entity;
    p->DrawComment(cpmXor, kind, e);
    // A drag from (1000, 500) to (1600, 400) has shifted the comment by 600 and -100, so it first
    // goes back by -600 and 100. Erasing and the store's edit then start from the original. Ctrl
    // has no effect on a grip.
    if (TCommentStore::IsGripCode(kind, pick.code)) {
      MoveCommentGrip(kind, e, -dx, pick.code, -dy);
      p->DrawComment(cpmErase, kind, e);
      ReplaceAndMoveGrip(*store, kind, e, dx, pick.code, dy);
    } else {
      OffsetComment(kind, e, -dx, -dy);
      if (!copy) p->DrawComment(cpmErase, kind, e);
      CopyOrReplaceComment(*store, copy ? 1 : 0, kind, e, dx, dy);
    }
    DrawNew(*p, kind, e);
    state.Press = {};
    return;
  }
  p->DrawSelection(cpmXor, false);
  // The preview left the grips at the original place, so the selection returns there before they
  // are toggled off.
  MoveSelectionInPlace(*store, -dx, -dy);
  DrawSelectionGrips(w);
  if (!copy) p->DrawSelection(cpmErase, false);
  MoveSelection(*store, copy ? 1 : 0, dx, dy);
  p->DrawSelection(cpmCopy, false);
  if (store->LineSelectionMethod == TLineSelectMethod::ControlPoint)
    store->ClearSelection();
  else
    DrawSelectionGrips(w);
}

}  // namespace kv
