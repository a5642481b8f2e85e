// "Com:Insert Coordinates at Key(&X)": a point typed in the coordinate
// dialog given to the running comment tool as a click would give it. The
// tool's own rubber band follows the keyed point (its move handler), then
// its own commit takes the point (a left-button release there); bitmaps and
// macros report their load failures with their own texts, and a polyline
// closed by keying its first point again ends the polyline tool.
#include <QAction>

#include "comments/comment_objects.h"
#include "comments/comment_store.h"
#include "model/numeric.h"
#include "render/comment_painters.h"
#include "ui/comments/comment_input_dialogs.h"
#include "ui/comments/drawing_tools.h"
#include "ui/windows/drawing_widget.h"
#include "ui/windows/main_window.h"

namespace kv {

// The dialog, prefilled with the previous point; false when it was not
// left with OK (the input state is then as it was).
bool TDrawingTools::AskKeyedPoint() {
  TInputState& in = program_.Input;
  const TInputPoint kept = in.CurrentPoint;
  switch (in.ToolMode) {
    case tmRect:
    case tmLongCir:
    case tmPLine:
    case tmDim:
    case tmLongLine: in.CurrentPoint = in.AnchorPoint; break;
    case tmEditFLin2:
      // The route's point that follows the cursor.
      if (edit.Route && edit.Route->lastPoint && edit.Route->lastPoint->prev) {
        const ComPntDataTyp* band = edit.Route->lastPoint->prev;
        in.CurrentPoint = {double(band->x), double(band->y)};
      }
      break;
    default: break;  // the arc input's and the others' current point
  }
  if (!keyInForm_) keyInForm_ = new TXYKeyInForm(program_, &main_);
  TXYKeyInForm& form = *keyInForm_;
  int result = 2;
  if (KeyInDialog) {
    form.FormShow();
    result = KeyInDialog(form);
  } else if (!Unattended()) {
    result = form.Execute();
  }
  if (result == 1) return true;
  in.CurrentPoint = kept;
  return false;
}

void TDrawingTools::XYKeyInClick(TKorvane2Widget& w) {
  TInputState& in = program_.Input;
  if (!AskKeyedPoint()) return;
  const uint8_t mode = in.ToolMode;
  const TInputPoint keyed = in.CurrentPoint;
  const int32_t x = RoundSaturate(keyed.x), y = RoundSaturate(keyed.y);
  const TToolRow& row = ToolRow(mode);
  const bool sectionRoute = mode == tmEditFLin2 && in.ToolStep >= 2 && edit.Route;
  const bool acts = mode == tmRect || mode == tmLongCir || mode == tmText || mode == tmPLine ||
                    mode == tmBmp || mode == tmMac || mode == tmArc || mode == tmDim || mode == tmLongLine ||
                    mode == tmRPolygon || sectionRoute;
  // Outside a tool that takes points only the current point changed.
  if (!acts || !Store()) return;
  if ((mode == tmRect || mode == tmLongCir) && !state.RectClickInput) return;
  // A keyed point is exact: a pending same-point request does not move it.
  if (in.SamePointSnap != 0) {
    TMirrorScope mirror(w.form());
    if (in.SamePointSnap == 2) EraseSameCross(w);
    in.SamePointSnap = 0;
  }
  pressShift_ = 0;
  releaseX_ = x;
  releaseY_ = y;
  if (mode == tmBmp || mode == tmMac) {
    KeyInPlaced(w, x, y);
  } else if (mode == tmPLine) {
    KeyInPolyline(w, x, y);
  } else {
    // The band at the keyed point (the dimension's mark or preview, the
    // long line, the polygon, the arc, the route), then the release there.
    if (row.move) {
      TMirrorScope mirror(w.form());
      w.form().Lines().SetLineType(255, 0);
      (this->*row.move)(w, x, y);
    }
    in.CurrentPoint = keyed;
    if (in.ToolStep != 0) CommitAt(w, x, y);
  }
  if (in.ToolMode == mode &&
      (mode == tmRect || mode == tmLongCir || mode == tmPLine || mode == tmDim || mode == tmLongLine))
    in.AnchorPoint = keyed;
  w.update();
}

// Bitmaps and macros: the preview goes, the template is put at the point
// and the comment is made; a file that cannot be loaded ends the tool.
void TDrawingTools::KeyInPlaced(TKorvane2Widget& w, int32_t x, int32_t y) {
  TInputState& in = program_.Input;
  TCommentStore& store = *Store();
  const bool bitmap = in.ToolMode == tmBmp;
  TComEntityHeader* made = nullptr;
  int failed = 0;
  {
    TMirrorScope mirror(w.form());
    if (in.ToolStep == 1 && placedShown_) DrawPlacedBand(w);
    placedShown_ = false;
    PlaceTemplate(x, y);
    in.ToolStep = 0;
    state.SamePoint = {};
    EnableNextSamePoint(false);
    TCommentPainters* p = w.form().CommentPainters();
    if (bitmap) {
      ComBmpDatatyp* b = nullptr;
      failed = store.AddBitmapComment(nullptr, true, b, store.BitmapTemplate) != 0 || !b;
      if (b && p && !failed) p->DrawBitmapComment(*b, cpmCopy);
      made = b;
    } else {
      ComMacDatatyp* m = nullptr;
      failed = store.AddMacroComment(nullptr, true, m, store.MacroTemplate);
      if (m && p && !failed) p->DrawMacroComment(*m, cpmCopy, kAllCommentLayers);
      made = m;
    }
  }
  if (failed) {
    ReportError(bitmap ? kBimapLoadError : kMacroLoadError);
    SetTool(tmNone);
    in.ToolStep = 0;
    return;
  }
  if (made) {
    state.LastCreatedComment = made;
    state.LastCreatedKind = bitmap ? ckBitmap : ckMacro;
  }
  in.ToolStep = 2;
}

// The polyline: the keyed point becomes its vertex as a click there would
// make it; keyed onto the first vertex it closes the polyline and the tool
// ends.
void TDrawingTools::KeyInPolyline(TKorvane2Widget& w, int32_t x, int32_t y) {
  TInputState& in = program_.Input;
  bool dropped = false;
  {
    TMirrorScope mirror(w.form());
    // A keyed vertex is a plain one: the tangent input is left.
    if (state.PolylineSubMode == psTangent) {
      EraseTangentMark(w);
      w.Search().FoundItem = {};
      state.PolylineSubMode = psStraight;
    }
    state.TangentBase = 0;
    w.form().Lines().SetLineType(255, 0);
    const bool started = state.Polyline != nullptr;
    MovePolyline(w, x, y);
    // The first vertex keyed again right after it: the polyline of that
    // point alone is dropped (a click would only beep) and the tool ends.
    const ComFLinDataTyp* pl = state.Polyline;
    if (started && pl && pl->firstPoint && pl->firstPoint->next == pl->lastPoint && pl->firstPoint->x == x &&
        pl->firstPoint->y == y) {
      DisposePolylineInput(w);
      in.ToolStep = 0;
      dropped = true;
    }
  }
  if (dropped) {
    EndPolylineByButton();
    return;
  }
  const bool inProgress = state.Polyline != nullptr;
  CommitAt(w, x, y);
  if (inProgress && !state.Polyline && in.ToolMode == tmPLine) EndPolylineByButton();
}

// "Insert Polyline(&N)": the main window's polyline button toggled up ends
// the tool; without that button down (the tool started otherwise) the tool
// ends here.
void TDrawingTools::EndPolylineByButton() {
  QAction* button = main_.findChild<QAction*>(QStringLiteral("ButtonPLine97"));
  if (button && button->isCheckable() && button->isChecked())
    button->trigger();
  else
    SetTool(tmNone);
}

}  // namespace kv
