// The drawing tools: lines, free lines, rectangles and long circles, texts,
// bitmaps, macros and polylines; their rubber bands and what a release
// creates.
#include <QAction>
#include <algorithm>
#include <cstdlib>

#include "comments/comment_geometry.h"
#include "comments/comment_objects.h"
#include "comments/comment_store.h"
#include "model/numeric.h"
#include "render/comment_painters.h"
#include "render/display_list_search.h"
#include "ui/comments/drawing_tools.h"
#include "ui/windows/drawing_widget.h"
#include "ui/windows/main_window.h"

namespace kv {

namespace {

// Turns mouse input into comments by way of templates: a move erases the XOR band, changes the
// template and draws the band again, and a commit adds a comment built from the template to the
// store. An erase has to see the same data as the draw before it, so changes fall between the two
// calls, and bandShown_ and placedShown_ record whether a band is up. Free lines and polylines
// differ in that they grow a real polyline in state.Polyline during input. The comment made last
// is left in LastCreatedComment, with its kind beside it.
int32_t Round(double v) { return RoundSaturate(v); }

ComPntDataTyp PointAt(int32_t x, int32_t y) {
  ComPntDataTyp p;
  p.x = x;
  p.y = y;
  return p;
}

}  // namespace

// ---- press -------------------------------------------------------------------------------------

void TDrawingTools::StartBand() {
  // The template is collapsed onto the anchor, so a release without a move leaves a shape of no
  // size, which CommitLine and CreateRect discard. Rectangles entered by clicks are left out,
  // since CommitRect sets their anchor.
  const TInputState& in = program_.Input;
  const int32_t ax = Round(in.AnchorPoint.x), ay = Round(in.AnchorPoint.y);
  bandShown_ = false;
  if (in.ToolMode == tmLine) {
    ComLinDataTyp& t = state.LineTemplate;
    t.x1 = t.x2 = ax;
    t.y1 = t.y2 = ay;
  } else if ((in.ToolMode == tmRect || in.ToolMode == tmLongCir) && !state.RectClickInput) {
    ComRecDataTyp& t = in.ToolMode == tmRect ? state.RectTemplate : state.LongCircleTemplate;
    t.xmin = t.xmax = ax;
    t.ymin = t.ymax = ay;
  }
}

// ---- lines -------------------------------------------------------------------------------------

void TDrawingTools::DrawLineBand(TKorvane2Widget& w) {
  if (TCommentPainters* p = w.form().CommentPainters()) p->DrawLineComment(state.LineTemplate, cpmXor);
}

void TDrawingTools::MoveLine(TKorvane2Widget& w, int32_t x, int32_t y) {
  TInputState& in = program_.Input;
  ComLinDataTyp& t = state.LineTemplate;
  // The start is rewritten before the old band is erased, so the anchor must not change while a
  // band is shown.
  t.x1 = Round(in.AnchorPoint.x);
  t.y1 = Round(in.AnchorPoint.y);
  // A repeated position is skipped once a band is up; the first move draws even at the press
  // point.
  if (Round(in.CurrentPoint.x) == x && Round(in.CurrentPoint.y) == y && bandShown_) return;
  if (bandShown_) DrawLineBand(w);
  in.CurrentPoint = {double(x), double(y)};
  t.x2 = x;
  t.y2 = y;
  DrawLineBand(w);
  bandShown_ = true;
}

// The release point is not used: the line ends where the last MoveLine put it.
void TDrawingTools::CommitLine(TKorvane2Widget& w, uint8_t, int32_t, int32_t) {
  ComLinDataTyp& t = state.LineTemplate;
  bandShown_ = false;
  TCommentStore* store = Store();
  if (!store || (t.x1 == t.x2 && t.y1 == t.y2)) return;
  ComLinDataTyp* line = nullptr;
  store->AddLineComment(nullptr, true, line, t);
  if (line) {
    if (TCommentPainters* p = w.form().CommentPainters()) p->DrawLineComment(*line, cpmCopy);
  }
  state.LastCreatedComment = line;
  state.LastCreatedKind = ckLine;
  // The start closes up on the end, so a further commit without a move finds no length and adds
  // nothing.
  t.x1 = t.x2;
  t.y1 = t.y2;
}

// ---- free lines ------------------------------------------------------------------------------

void TDrawingTools::DrawPolylineXor(TKorvane2Widget& w) {
  if (!state.Polyline) return;
  if (TCommentPainters* p = w.form().CommentPainters()) p->DrawPolylineComment(*state.Polyline, cpmXor);
}

// Callers check Store() first. The first call makes the polyline from the anchor and then adds the
// new point, so it starts out with two points.
void TDrawingTools::AppendFreePoint(int32_t x, int32_t y) {
  TCommentStore* store = Store();
  const TInputState& in = program_.Input;
  ComPntDataTyp* point = nullptr;
  if (!state.Polyline)
    store->AddPolylinePoint(nullptr, true, point, state.PolylineTemplate, state.Polyline,
                            PointAt(Round(in.AnchorPoint.x), Round(in.AnchorPoint.y)));
  store->AddPolylinePoint(nullptr, false, point, state.PolylineTemplate, state.Polyline, PointAt(x, y));
}

void TDrawingTools::MoveFreeLine(TKorvane2Widget& w, int32_t x, int32_t y) {
  TInputState& in = program_.Input;
  if (!Store()) return;
  const int64_t pitch = state.PolylineTemplate.pitch;
  const int64_t ax = Round(in.AnchorPoint.x), ay = Round(in.AnchorPoint.y);
  // A point is added once the cursor is more than the pitch away in x or in y. With a pitch of 500
  // and the anchor at (1000, 1000), a move to (1500, 1400) is skipped and one to (1501, 1000) is
  // taken. The 64-bit values keep the difference of far-apart coordinates from overflowing.
  if (std::llabs(x - ax) <= pitch && std::llabs(y - ay) <= pitch) return;
  DrawPolylineXor(w);
  AppendFreePoint(x, y);
  in.AnchorPoint = {double(x), double(y)};
  DrawPolylineXor(w);
}

void TDrawingTools::CommitFreeLine(TKorvane2Widget& w, uint8_t, int32_t x, int32_t y) {
  const TInputState& in = program_.Input;
  if (!Store()) return;
  // The release point is added however close it is, unless it is the last point already. A press
  // and release on one spot leaves no polyline, so nothing is created.
  if (x != Round(in.AnchorPoint.x) || y != Round(in.AnchorPoint.y)) {
    DrawPolylineXor(w);
    AppendFreePoint(x, y);
  }
  if (state.Polyline) {
    if (TCommentPainters* p = w.form().CommentPainters()) p->DrawPolylineComment(*state.Polyline, cpmCopy);
    state.LastCreatedComment = state.Polyline;
    state.LastCreatedKind = ckPolyline;
  }
  // Dropping the pointer makes the next AppendFreePoint start a new polyline instead of extending
  // this one.
  state.Polyline = nullptr;
}

// ---- rectangles and long circles -------------------------------------------------------------

ComRecDataTyp& TDrawingTools::RectTemplate() {
  return program_.Input.ToolMode == tmLongCir ? state.LongCircleTemplate : state.RectTemplate;
}

void TDrawingTools::DrawRectBand(TKorvane2Widget& w) {
  TCommentPainters* p = w.form().CommentPainters();
  if (!p) return;
  // The band is the outline alone, as every XOR picture of a comment is:
  // a painted one would not come off again exactly.
  ComRecDataTyp band = RectTemplate();
  // The local copy alone loses its paint; the comment made from the template keeps it.
  band.paintOn = 0;
  if (program_.Input.ToolMode == tmLongCir)
    p->DrawEllipseComment(band, cpmXor);
  else
    p->DrawRectangleComment(band, cpmXor);
}

void TDrawingTools::MoveRect(TKorvane2Widget& w, int32_t x, int32_t y) {
  TInputState& in = program_.Input;
  // With input by clicks the same-point snap is followed before the first corner too, but the band
  // starts at step 2.
  if (state.RectClickInput && in.SamePointSnap != 0) SnapToSamePoint(w, x, y);
  if (state.RectClickInput && in.ToolStep != 2) return;
  if (Round(in.CurrentPoint.x) == x && Round(in.CurrentPoint.y) == y && bandShown_) return;
  if (bandShown_) DrawRectBand(w);
  ComRecDataTyp& t = RectTemplate();
  const int32_t ax = Round(in.AnchorPoint.x), ay = Round(in.AnchorPoint.y);
  in.CurrentPoint = {double(x), double(y)};
  // Sorting the corners allows a drag in either direction: anchor (3000, 1000) and cursor (1000,
  // 2000) give x from 1000 to 3000 and y from 1000 to 2000.
  t.xmin = std::min(ax, x);
  t.xmax = std::max(ax, x);
  t.ymin = std::min(ay, y);
  t.ymax = std::max(ay, y);
  DrawRectBand(w);
  bandShown_ = true;
}

void TDrawingTools::EndRect(TKorvane2Widget& w, uint8_t) {
  TInputState& in = program_.Input;
  if (state.RectClickInput && in.ToolStep == 2 && bandShown_) DrawRectBand(w);
  bandShown_ = false;
  in.ToolStep = 0;
}

void TDrawingTools::CreateRect(TKorvane2Widget& w) {
  // CommitRect has checked the store and the template holds the final corners. If bandShown_ is
  // still set, the template must be unchanged since the band was drawn, because the band is erased
  // from it.
  TCommentStore* store = Store();
  const bool ellipse = program_.Input.ToolMode == tmLongCir;
  ComRecDataTyp& t = RectTemplate();
  if (bandShown_) DrawRectBand(w);
  bandShown_ = false;
  // Both sides must be zero for the shape to be dropped; a rectangle of zero width but some height
  // is still made.
  if (t.xmin == t.xmax && t.ymin == t.ymax) return;
  TCommentPainters* p = w.form().CommentPainters();
  if (state.RectToLines) {
    ComFLinDataTyp* polyline = nullptr;
    store->AddRectangleAsPolyline(nullptr, true, ellipse ? 1 : 0, t, polyline);
    if (polyline && p) p->DrawPolylineComment(*polyline, cpmCopy);
    state.LastCreatedComment = polyline;
    // An ellipse turned into lines is recorded as a polyline, whichever tool drew it.
    state.LastCreatedKind = ckPolyline;
    return;
  }
  ComRecDataTyp* rect = nullptr;
  if (ellipse)
    store->AddEllipseComment(nullptr, true, rect, t);
  else
    store->AddRectangleComment(nullptr, true, rect, t);
  if (rect && p) p->DrawRectangleAndOverlaps(cpmCopy, ellipse, *rect);
  state.LastCreatedComment = rect;
  state.LastCreatedKind = ellipse ? ckEllipse : ckRectangle;
}

void TDrawingTools::CommitRect(TKorvane2Widget& w, uint8_t step, int32_t x, int32_t y) {
  TInputState& in = program_.Input;
  if (!Store()) return;
  if (!state.RectClickInput) {
    // In a drag the last MoveRect has already set the corners, so x and y are not used.
    CreateRect(w);
    return;
  }
  if (!TakePoint(w, step, x, y)) return;
  if (step == 1) {
    in.AnchorPoint = in.CurrentPoint = {double(x), double(y)};
    in.ToolStep = 2;
    bandShown_ = false;
    return;
  }
  if (step != 2) return;
  // The band is erased while the template still has its old corners; clearing bandShown_ then
  // keeps CreateRect from drawing it once more.
  if (bandShown_) DrawRectBand(w);
  bandShown_ = false;
  ComRecDataTyp& t = RectTemplate();
  const int32_t ax = Round(in.AnchorPoint.x), ay = Round(in.AnchorPoint.y);
  t.xmin = std::min(ax, x);
  t.xmax = std::max(ax, x);
  t.ymin = std::min(ay, y);
  t.ymax = std::max(ay, y);
  // Step 1 makes the next click a first corner again, so rectangles can be entered one after
  // another.
  in.ToolStep = 1;
  CreateRect(w);
}

// ---- texts, bitmaps and macros ----------------------------------------------------------------

void TDrawingTools::PlaceTemplate(int32_t x, int32_t y) {
  // Store() is dereferenced without a test, so callers have to make sure there is one.
  TCommentStore& store = *Store();
  switch (program_.Input.ToolMode) {
    case tmText:
      store.TextTemplate.refX = x;
      store.TextTemplate.refY = y;
      break;
    case tmBmp: PlaceBitmapAt(x, y, store.BitmapTemplate); break;
    case tmMac:
      store.MacroTemplate.insertX = x;
      store.MacroTemplate.insertY = y;
      break;
    default: break;
  }
}

void TDrawingTools::DrawPlacedBand(TKorvane2Widget& w) {
  TCommentPainters* p = w.form().CommentPainters();
  TCommentStore* store = Store();
  if (!p || !store) return;
  switch (program_.Input.ToolMode) {
    case tmText: p->DrawTextComment(store->TextTemplate, cpmXor); break;
    case tmBmp:
      SetPltMarkPen(w.form());
      p->DrawBitmapComment(store->BitmapTemplate, cpmXor);
      break;
    case tmMac: p->DrawMacroComment(store->MacroTemplate, cpmXor, kAllCommentLayers); break;
    default: break;
  }
}

void TDrawingTools::MoveText(TKorvane2Widget& w, int32_t x, int32_t y) {
  TInputState& in = program_.Input;
  if (!Store()) return;
  if (in.SamePointSnap != 0) {
    SnapToSamePoint(w, x, y);
    if (in.ToolStep == 0) return;
  }
  // Step 2 follows a placement: what is on the picture is a finished comment, and the text
  // template may already hold the next string. There is no band to erase, so this move just draws
  // one.
  if (in.ToolStep == 2) {
    in.ToolStep = 1;
  } else if (placedShown_) {
    DrawPlacedBand(w);
  }
  PlaceTemplate(x, y);
  DrawPlacedBand(w);
  placedShown_ = true;
  // The anchor keeps the band's position, which CommitText uses to put a bitmap back when a click
  // yields no point.
  in.AnchorPoint = {double(x), double(y)};
}

void TDrawingTools::EndText(TKorvane2Widget& w, uint8_t) {
  TInputState& in = program_.Input;
  if (in.ToolStep == 1 && placedShown_) DrawPlacedBand(w);
  placedShown_ = false;
  in.ToolStep = 0;
}

// Unlike EndText, this keeps the step when the same tool is chosen again.
void TDrawingTools::EndPlaced(TKorvane2Widget& w, uint8_t newMode) {
  TInputState& in = program_.Input;
  if (in.ToolStep == 1 && placedShown_) DrawPlacedBand(w);
  placedShown_ = false;
  if (newMode != in.ToolMode) in.ToolStep = 0;
}

void TDrawingTools::CommitText(TKorvane2Widget& w, uint8_t step, int32_t x, int32_t y) {
  TInputState& in = program_.Input;
  TCommentStore* store = Store();
  if (!store) return;
  const uint8_t mode = in.ToolMode;
  if (!TakePoint(w, step, x, y)) {
    if (mode == tmBmp) PlaceTemplate(Round(in.AnchorPoint.x), Round(in.AnchorPoint.y));
    return;
  }
  // The band is erased at its old place before PlaceTemplate moves the template to the click.
  if (step == 1 && placedShown_) DrawPlacedBand(w);
  placedShown_ = false;
  PlaceTemplate(x, y);
  in.CurrentPoint = {double(x), double(y)};
  TCommentPainters* p = w.form().CommentPainters();
  if (mode == tmBmp) {
    ComBmpDatatyp* bitmap = nullptr;
    if (store->AddBitmapComment(nullptr, true, bitmap, store->BitmapTemplate) != 0 || !bitmap) {
      ReportError(kBitmapLoadError);
      SetTool(tmNone);
      return;
    }
    state.LastCreatedComment = bitmap;
    state.LastCreatedKind = ckBitmap;
    if (p) p->DrawBitmapComment(*bitmap, cpmCopy);
    in.ToolStep = 2;
    return;
  }
  if (mode == tmMac) {
    // Drawn only once made: a macro that cannot be loaded (or names the
    // drawing's own comment file) would otherwise show what the file lacks.
    ComMacDatatyp* macro = nullptr;
    if (store->AddMacroComment(nullptr, true, macro, store->MacroTemplate) != 0 || !macro) {
      ReportError(kMacroLoadError);
      SetTool(tmNone);
      return;
    }
    if (p) p->DrawMacroComment(*macro, cpmCopy, kAllCommentLayers);
    state.LastCreatedComment = macro;
    state.LastCreatedKind = ckMacro;
    in.ToolStep = 2;
    in.SamePointSnap = 0;
    return;
  }
  ComTxtDatatyp& t = store->TextTemplate;
  // The text is drawn and stored before the switch below changes the template's string for the
  // next one.
  if (p) p->DrawTextComment(t, cpmCopy);
  ComTxtDatatyp* text = nullptr;
  store->AddTextComment(nullptr, true, text, t);
  state.LastCreatedComment = text;
  state.LastCreatedKind = ckText;
  in.SamePointSnap = 0;
  switch (state.TextStringMode) {
    // Mode 0 asks for a new string after each text. Result 1 with a string that is not empty goes
    // on; other results end the tool, and so does a missing TextDialog, which counts as 2.
    case 0: {
      t.text = std::make_shared<const std::string>();
      const int result = TextDialog ? TextDialog(t) : 2;
      if (result == 1 && t.text && !t.text->empty()) {
        in.ToolStep = 2;
      } else {
        if (result == 4) ReportError(kMixedByteText);
        SetTool(tmNone);
      }
      break;
    }
    case 2: {
      // A new string object replaces the old one instead of being edited in place, so whatever
      // shares the old pointer keeps its text.
      std::string s = t.text ? *t.text : std::string();
      IncrementTextNumber(t.charset, s);
      t.text = std::make_shared<const std::string>(std::move(s));
      in.ToolStep = 2;
      break;
    }
    default: in.ToolStep = 2; break;
  }
}

// ---- polylines ---------------------------------------------------------------------------------

void TDrawingTools::EraseTangentMark(TKorvane2Widget& w) {
  if (!state.TangentMarked) return;
  TDisplayListSearch& s = w.Search();
  // The remembered item is put back into FoundItem for ShowSnapLine, because later searches may
  // have replaced it there. The search's own current item is lost by this.
  s.FoundItem = state.TangentMark;
  double x = 0, y = 0;
  TInputPoint tangent;
  ShowSnapLine(w.form(), s, false, x, y, tangent);
  w.form().UseMirrorView();
  state.TangentMarked = false;
}

// Moves the start of the polyline, or the anchor while no polyline exists yet. The erased flag is
// shared with MovePolyline so that the XOR picture comes off once per move: a second draw would
// bring it back.
void TDrawingTools::MoveFirstPoint(TKorvane2Widget& w, TComPointF p, bool& erased) {
  TInputState& in = program_.Input;
  if (!state.Polyline) {
    in.AnchorPoint = {p.x, p.y};
    return;
  }
  if (!erased && in.ToolStep > 1) DrawPolylineXor(w);
  erased = true;
  state.Polyline->firstPoint->x = Round(p.x);
  state.Polyline->firstPoint->y = Round(p.y);
  TCommentStore::UpdatePolylineBox(*state.Polyline);
}

// Returns true when MovePolyline may go on to place the last point, and false at step 0, where it
// just remembers the circle under the cursor. TangentBase 4 records that the polyline is to start
// on TangentCircle.
bool TDrawingTools::TangentMove(TKorvane2Widget& w, int32_t x, int32_t y, bool& erased) {
  TInputState& in = program_.Input;
  TDisplayListSearch& s = w.Search();
  EraseTangentMark(w);
  double px = x / 25.0, py = y / 25.0;
  TInputPoint tangent;
  s.FoundItem = {};
  ShowSnapLine(w.form(), s, true, px, py, tangent);
  w.form().UseMirrorView();
  const TFoundItem& it = s.FoundItem;
  const TComPointF cursor{double(x), double(y)};
  // An item of another kind has no circle to touch, so the point is the cursor itself and, at step
  // 0, no base circle is kept.
  if (it.kind != 0) {
    if (in.ToolStep == 0) {
      state.TangentBase = 0;
      return false;
    }
    in.CurrentPoint = {cursor.x, cursor.y};
    return true;
  }
  state.TangentMark = it;
  state.TangentMarked = true;
  // Search units times 25 give comment units: a radius of 40 becomes 1000.
  const TComCircle circle{it.cx * 25, it.cy * 25, it.radius * 25};
  if (in.ToolStep == 0) {
    state.TangentCircle = circle;
    state.TangentHint = cursor;
    state.TangentBase = 4;
    return false;
  }
  if (state.TangentBase == 4) {
    // Both ends slide here: t1 on the base circle becomes the first point and t2 on the circle
    // under the cursor the last. Without a solution the first point stays and the last follows the
    // cursor.
    const TComTangent t = ComputeTangentArc(state.TangentHint, state.TangentCircle, cursor, circle);
    if (t.error == 0) {
      MoveFirstPoint(w, t.t1, erased);
      in.CurrentPoint = {t.t2.x, t.t2.y};
    } else {
      in.CurrentPoint = {cursor.x, cursor.y};
    }
    return true;
  }
  // A tangent from the last vertex to the circle under the cursor.
  const TComTangentPoint t =
      ComputeTangentPoint(cursor, {in.AnchorPoint.x, in.AnchorPoint.y}, circle.cx, circle.cy, circle.r);
  in.CurrentPoint = t.error == 0 ? TInputPoint{t.point.x, t.point.y} : TInputPoint{cursor.x, cursor.y};
  return true;
}

// Finds the new end point by snap, tangent or plain cursor, then erases the polyline, moves its
// last point and draws it again. That last point is a floating one, which follows the cursor until
// a click fixes it.
void TDrawingTools::MovePolyline(TKorvane2Widget& w, int32_t x, int32_t y) {
  TInputState& in = program_.Input;
  TCommentStore* store = Store();
  if (!store) return;
  bool erased = false;
  if (in.SamePointSnap != 0) {
    SnapToSamePoint(w, x, y);
    if (in.ToolStep == 0) return;
  } else if (state.PolylineSubMode == psTangent) {
    if (!TangentMove(w, x, y, erased)) return;
  } else if (state.TangentBase == 4) {
    // The first point slides round the base circle to the tangent from
    // the cursor.
    const TComCircle& c = state.TangentCircle;
    const TComTangentPoint t =
        ComputeTangentPoint(state.TangentHint, {double(x), double(y)}, c.cx, c.cy, c.r);
    if (t.error == 0) MoveFirstPoint(w, t.point, erased);
    in.CurrentPoint = {double(x), double(y)};
  } else {
    in.CurrentPoint = {double(x), double(y)};
  }
  if (in.ToolStep == 0) return;
  if (in.ToolStep > 1 && !erased) DrawPolylineXor(w);
  const int32_t cx = Round(in.CurrentPoint.x), cy = Round(in.CurrentPoint.y);
  if (state.Polyline) {
    ComPntDataTyp* last = state.Polyline->lastPoint;
    last->x = cx;
    last->y = cy;
    TCommentStore::UpdatePolylineBox(*state.Polyline);
  } else {
    // The first move after the first click makes the polyline from that click, held in the anchor,
    // and the floating point.
    ComPntDataTyp* point = nullptr;
    store->AddPolylinePoint(nullptr, true, point, state.PolylineTemplate, state.Polyline,
                            PointAt(Round(in.AnchorPoint.x), Round(in.AnchorPoint.y)));
    store->AddPolylinePoint(nullptr, false, point, state.PolylineTemplate, state.Polyline, PointAt(cx, cy));
  }
  // Until Enter or a closing click the polyline counts as deleted.
  state.Polyline->deleted = 1;
  in.ToolStep = 2;
  DrawPolylineXor(w);
}

// Callers make sure of a polyline and a store. The floating point was not clicked, so it is
// removed; that may leave no polyline at all, which is why the pointer is tested afterwards.
void TDrawingTools::FinishPolylineInput(TKorvane2Widget& w) {
  TCommentStore* store = Store();
  DrawPolylineXor(w);
  store->RemoveLastPolylinePoint(nullptr, state.Polyline);
  if (state.Polyline) {
    state.Polyline->deleted = 0;
    // Backspace copies the polyline's record into the template, deleted mark included, so the mark
    // is cleared here as well.
    state.PolylineTemplate.deleted = 0;
    if (TCommentPainters* p = w.form().CommentPainters()) p->DrawPolylineComment(*state.Polyline, cpmCopy);
    state.LastCreatedComment = state.Polyline;
    state.LastCreatedKind = ckPolyline;
  }
  state.Polyline = nullptr;
}

void TDrawingTools::DisposePolylineInput(TKorvane2Widget& w) {
  TCommentStore* store = Store();
  if (!state.Polyline) return;
  // The picture comes off while the points still exist; after that the undo entry and the polyline
  // itself go.
  DrawPolylineXor(w);
  store->DropLastUndoEntry();
  store->DisposePolyline(nullptr, state.Polyline);
  state.Polyline = nullptr;
}

void TDrawingTools::EndPolyline(TKorvane2Widget& w, uint8_t) {
  TInputState& in = program_.Input;
  EraseTangentMark(w);
  // Leaving the tool keeps the clicked points as Enter does, where Escape discards them.
  if (in.ToolStep != 0 && state.Polyline && Store()) FinishPolylineInput(w);
  state.Polyline = nullptr;
  in.ToolStep = 0;
}

void TDrawingTools::CommitPolyline(TKorvane2Widget& w, uint8_t step, int32_t x, int32_t y) {
  TInputState& in = program_.Input;
  TCommentStore* store = Store();
  if (!store) return;
  if (!TakePoint(w, step, x, y)) return;
  // The tangent sub-mode lasts for one click, and the next segment is straight unless it is chosen
  // again.
  if (state.PolylineSubMode == psTangent) {
    EraseTangentMark(w);
    w.Search().FoundItem = {};
    state.PolylineSubMode = psStraight;
  }
  if (ComFLinDataTyp* pl = state.Polyline) {
    ComPntDataTyp* last = pl->lastPoint;
    ComPntDataTyp* before = last ? last->prev : nullptr;
    // A click on the vertex before would give a segment of no length, so it is refused with a beep
    // and the floating point stays free.
    if (before && before->x == last->x && before->y == last->y) {
      Beep();
      in.ToolStep = step;
      return;
    }
    DrawPolylineXor(w);
    const ComPntDataTyp* first = pl->firstPoint;
    // A pick tolerance of 8 gives 200 comment units, tested in x and y separately. Within it the
    // last point takes the first point's exact coordinates, so the outline closes without a gap.
    const int64_t tol = int64_t(PickTolerance(w)) * 25;
    if (state.PolylineSubMode == psStraight && std::llabs(int64_t(last->x) - first->x) <= tol &&
        std::llabs(int64_t(last->y) - first->y) <= tol) {
      last->x = first->x;
      last->y = first->y;
      TCommentStore::UpdatePolylineBox(*pl);
      // A polyline of its first point alone stays deleted.
      if (first->next != last) {
        pl->deleted = 0;
        state.PolylineTemplate.deleted = 0;
        if (TCommentPainters* p = w.form().CommentPainters()) p->DrawPolylineComment(*pl, cpmCopy);
        state.LastCreatedComment = pl;
        state.LastCreatedKind = ckPolyline;
      }
      state.Polyline = nullptr;
      in.ToolStep = 0;
      ComPLineClick();
      return;
    }
    if (state.PolylineSubMode == psArc && before) {
      // From P1, a click at P2 marks P1 as the arc's start and P2 as its through point, and the
      // next click gives P3. An arc asked for at that next click is put off: P2 is already the
      // through point of the arc from P1 and cannot start another, so the sub-mode stays set for a
      // later click.
      if (before == first || (before->prev && before->prev->code != kArcStartCode)) {
        before->code = kArcStartCode;
        last->code = kArcThroughCode;
        state.PolylineSubMode = psStraight;
      }
    }
    ComPntDataTyp* point = nullptr;
    // The old floating point is now fixed, and a new one is added on the same spot for the next
    // move to carry along.
    store->AddPolylinePoint(nullptr, true, point, state.PolylineTemplate, state.Polyline,
                            PointAt(Round(in.CurrentPoint.x), Round(in.CurrentPoint.y)));
    state.Polyline->deleted = 1;
    TCommentStore::UpdatePolylineBox(*state.Polyline);
    state.LastCreatedComment = state.Polyline;
    state.LastCreatedKind = ckPolyline;
    DrawPolylineXor(w);
  }
  in.AnchorPoint = in.CurrentPoint = {double(x), double(y)};
  // After the first click there is just an anchor, hence step 1. With a polyline its picture is
  // up, and step 2 makes the next move erase it.
  in.ToolStep = state.Polyline ? 2 : 1;
  in.SamePointSnap = 0;
}

// Escape and Backspace are told apart here and other keys are treated as Enter, so the caller has
// to pass on those three alone.
void TDrawingTools::KeyPolyline(TKorvane2Widget& w, int key) {
  TInputState& in = program_.Input;
  TCommentStore* store = Store();
  if (!store) return;
  TMirrorScope mirror(w.form());
  auto restart = [&] {
    in.ToolStep = 0;
    if (state.PolylineFromLineButton)
      SetTool(tmNone);
    else
      ComPLineClick();
  };
  if (key == Qt::Key_Escape) {
    DisposePolylineInput(w);
    restart();
    return;
  }
  if (key == Qt::Key_Backspace) {
    if (!state.Polyline) {
      restart();
      return;
    }
    DrawPolylineXor(w);
    // The floating point goes and the vertex before it floats in its place, which takes back the
    // last segment. When no polyline is left, the input starts over from step 0.
    store->RemoveLastPolylinePoint(nullptr, state.Polyline);
    if (!state.Polyline) {
      in.ToolStep = 0;
      return;
    }
    const ComPntDataTyp* last = state.Polyline->lastPoint;
    in.AnchorPoint = in.CurrentPoint = {double(last->x), double(last->y)};
    state.PolylineTemplate = *state.Polyline;
    DrawPolylineXor(w);
    return;
  }
  // Enter.
  if (!state.Polyline) {
    in.ToolStep = 0;
    ComPLineClick();
    return;
  }
  if (in.ToolStep != 0) {
    FinishPolylineInput(w);
    in.ToolStep = 0;
  }
}

}  // namespace kv
