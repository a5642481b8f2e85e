// "Com:Next Same Point(&N)": the next comment or drawing point that
// coincides with the point input last. With the Select tool the next
// comment under the last pick is selected in place of the one picked; with
// the other tools the next candidate of the point search replaces the point
// last input, and what that input created follows it.
//
// Each step searches again from the remembered point and passes over the
// candidates the walk has already taken: a step may change the store, and a
// resumed search is only valid while the store is unchanged.
#include <algorithm>

#include "comments/comment_objects.h"
#include "comments/comment_search.h"
#include "comments/comment_selection_ops.h"
#include "comments/comment_store.h"
#include "model/numeric.h"
#include "program/settings.h"
#include "render/comment_painters.h"
#include "render/display_list_search.h"
#include "ui/comments/drawing_tools.h"
#include "ui/program_state.h"
#include "ui/windows/drawing_widget.h"
#include "ui/windows/main_window.h"
#include "ui/windows/xor_marks.h"

namespace kv {

namespace {

int32_t Round(double v) { return RoundSaturate(v); }

void DrawCommentCopy(TCommentPainters* p, uint8_t kind, const TComEntityHeader* e) {
  if (!p || !e) return;
  kind = ComKindOf(kind);
  if (kind == ckRectangle || kind == ckEllipse)
    p->DrawRectangleAndOverlaps(cpmCopy, kind == ckEllipse, *static_cast<const ComRecDataTyp*>(e));
  else
    p->DrawComment(cpmCopy, kind, e);
}

}  // namespace

void TDrawingTools::NextSamePointClick(TKorvane2Widget& w) {
  if (!nextSameEnabled_ || !state.SamePoint.set || !Store()) return;
  bool found = false;
  {
    TMirrorScope mirror(w.form());
    if (program_.Input.ToolMode == tmSelect) {
      found = NextSelectHit(w);
    } else {
      int32_t x = 0, y = 0;
      found = NextToolHit(w, x, y);
      if (found) MoveInputToHit(w, x, y);
    }
  }
  w.update();
  if (found) return;
  ShowNotFoundOk(w);
  state.SamePoint = {};
  EnableNextSamePoint(false);
}

// The next comment under the pick point that is not the one found last:
// the selection goes, and the comment (or its picked section) is selected
// with its grips.
bool TDrawingTools::NextSelectHit(TKorvane2Widget& w) {
  TCommentStore& store = *Store();
  TRememberedPoint& r = state.SamePoint;
  const bool sections = store.LineSelectionMethod == TLineSelectMethod::ControlPoint;
  ClearSelectionShown(w);
  TComPickRequest q;
  q.pickX = r.x;
  q.pickY = r.y;
  q.pickTolerance = PickTolerance(w);
  q.filter = state.Filter;
  q.filter.controlPoints = sections ? 1 : 0;
  TComSearchState st;
  int32_t seen = 0;
  int32_t code = kPickNothing;
  while ((code = FindCommentPoint(store, q, st)) != kPickNothing && st.entity) {
    q.resume = true;
    if (seen++ < r.passed) continue;
    const uint8_t kind = ComKindOf(st.kind);
    if (kind == r.kind && st.entity == r.entity) continue;
    const bool lineLike = kind == ckLine || kind == ckPolyline;
    TCommentPainters* p = w.form().CommentPainters();
    const ComPntDataTyp none;
    if (sections && lineLike) {
      TVertexCursor v;
      if (kind == ckLine && code < kPickOnSegment)
        v = {nullptr, code};
      else if (kind == ckPolyline && code > kPickIntersection && st.cursor.point)
        v = st.cursor;
      else
        continue;
      SetPltMarkPen(w.form());
      ToggleSectionPick(w, kind, st.entity, v);
      if (!store.IsSelected(kind, st.entity)) {
        // The section was not taken: the whole comment is.
        store.AddToSelection(true, kind, st.entity);
        SetPltMarkPen(w.form());
        if (p) p->DrawGrips(1, kind, nullptr, 0, none, st.entity);
      }
    } else {
      store.AddToSelection(true, kind, st.entity);
      SetPltMarkPen(w.form());
      if (p) p->DrawGrips(1, kind, nullptr, 0, none, st.entity);
    }
    r.passed = seen;
    r.kind = kind;
    r.entity = st.entity;
    return true;
  }
  r.passed = seen;
  return false;
}

// The next candidate of the point search at the remembered point, the
// comment the running tool has just created passed over. The first
// candidate is the point the snap already took.
bool TDrawingTools::NextToolHit(TKorvane2Widget& w, int32_t& x, int32_t& y) {
  TRememberedPoint& r = state.SamePoint;
  TSearchRequest q;
  q.mode = smPoint;
  q.pickX = r.x * 0.04;
  q.pickY = r.y * 0.04;
  uint8_t stage = 0;
  int32_t index = 0;
  for (;;) {
    w.Search().SearchDrawingAndComments(q, stage);
    if (q.found == 0) return false;
    if (q.commentEntity && q.commentEntity == state.LastCreatedComment) continue;
    if (index++ <= r.passed) continue;
    r.passed = index - 1;
    x = Round(q.x1 * 25);
    y = Round(q.y1 * 25);
    return true;
  }
}

// The hit replaces the point last input of the running tool.
void TDrawingTools::MoveInputToHit(TKorvane2Widget& w, int32_t x, int32_t y) {
  TInputState& in = program_.Input;
  TCommentStore& store = *Store();
  TCommentPainters* p = w.form().CommentPainters();
  // A comment taken back by undo is no longer the tool's to change.
  TComEntityHeader* made = state.LastCreatedComment;
  if (made && made->deleted) made = nullptr;
  const uint8_t madeKind = ComKindOf(state.LastCreatedKind);
  // The comment created last, erased, moved by (dx, dy) as one undo entry
  // and drawn again.
  auto shiftMade = [&](uint8_t kind, int32_t dx, int32_t dy) {
    if (!made || madeKind != kind || (dx == 0 && dy == 0)) return;
    if (p) p->DrawComment(cpmErase, kind, made);
    TComEntityHeader* e = made;
    if (CopyOrReplaceComment(store, 0, kind, e, dx, dy)) state.LastCreatedComment = e;
    DrawCommentCopy(p, kind, state.LastCreatedComment);
  };
  switch (in.ToolMode) {
    case tmRect:
    case tmLongCir: {
      const bool ellipse = in.ToolMode == tmLongCir;
      ComRecDataTyp& t = RectTemplate();
      if (bandShown_) DrawRectBand(w);
      bandShown_ = false;
      const bool firstCorner = in.ToolStep == 2;
      if (firstCorner)
        in.AnchorPoint = {double(x), double(y)};
      else
        in.CurrentPoint = {double(x), double(y)};
      const int32_t ax = Round(in.AnchorPoint.x), ay = Round(in.AnchorPoint.y);
      const int32_t cx = Round(in.CurrentPoint.x), cy = Round(in.CurrentPoint.y);
      t.xmin = std::min(ax, cx);
      t.xmax = std::max(ax, cx);
      t.ymin = std::min(ay, cy);
      t.ymax = std::max(ay, cy);
      if (firstCorner) {
        // The second corner is still to come: the preview follows.
        if (ax != cx || ay != cy) {
          DrawRectBand(w);
          bandShown_ = true;
        }
        return;
      }
      if (!made || (t.xmin == t.xmax && t.ymin == t.ymax)) return;
      if (madeKind == ckPolyline) {
        // "Convert to line": the polyline is made again from the box.
        auto* old = static_cast<ComFLinDataTyp*>(made);
        ComFLinDataTyp* polyline = nullptr;
        if (p) p->DrawComment(cpmErase, ckPolyline, old);
        old->deleted = 1;
        store.AddRectangleAsPolyline(nullptr, true, ellipse ? 1 : 0, t, polyline);
        if (polyline) {
          store.SetNewestUndoOld(old);
          state.LastCreatedComment = polyline;
        } else {
          old->deleted = 0;
        }
        DrawCommentCopy(p, ckPolyline, state.LastCreatedComment);
      } else if (madeKind == (ellipse ? ckEllipse : ckRectangle)) {
        auto* rect = static_cast<ComRecDataTyp*>(made);
        ComRecDataTyp box = *rect;
        box.xmin = t.xmin, box.xmax = t.xmax, box.ymin = t.ymin, box.ymax = t.ymax;
        if (p) p->DrawComment(cpmErase, madeKind, rect);
        if (ellipse)
          store.ReplaceEllipseComment(2, rect, box);
        else
          store.ReplaceRectangleComment(2, rect, box);
        state.LastCreatedComment = rect;
        DrawCommentCopy(p, madeKind, rect);
      }
      return;
    }
    case tmText:
      if (made && madeKind == ckText) {
        const auto* text = static_cast<const ComTxtDatatyp*>(made);
        shiftMade(ckText, x - text->refX, y - text->refY);
      }
      in.CurrentPoint = {double(x), double(y)};
      return;
    case tmPLine: {
      // The vertex fixed last and the point that follows the cursor.
      in.AnchorPoint = in.CurrentPoint = {double(x), double(y)};
      ComFLinDataTyp* pl = state.Polyline;
      if (!pl || !pl->lastPoint) return;
      DrawPolylineXor(w);
      ComPntDataTyp* last = pl->lastPoint;
      if (last->prev) last->prev->x = x, last->prev->y = y;
      last->x = x;
      last->y = y;
      TCommentStore::UpdatePolylineBox(*pl);
      DrawPolylineXor(w);
      return;
    }
    case tmBmp:
      if (made && madeKind == ckBitmap) {
        auto* bitmap = static_cast<ComBmpDatatyp*>(made);
        ComBmpDatatyp t = *bitmap;
        PlaceBitmapAt(x, y, t);
        if (p) p->DrawComment(cpmErase, ckBitmap, bitmap);
        store.ReplaceBitmapComment(2, bitmap, t);
        state.LastCreatedComment = bitmap;
        DrawCommentCopy(p, ckBitmap, bitmap);
      }
      in.CurrentPoint = {double(x), double(y)};
      return;
    case tmMac:
      if (made && madeKind == ckMacro) {
        const auto* macro = static_cast<const ComMacDatatyp*>(made);
        shiftMade(ckMacro, x - macro->insertX, y - macro->insertY);
      }
      in.CurrentPoint = {double(x), double(y)};
      return;
    case tmEditFLin2: {
      if (in.ToolStep < 2) return;
      in.AnchorPoint = {double(x), double(y)};
      ComFLinDataTyp* route = edit.Route;
      ComPntDataTyp* band = route && route->lastPoint ? route->lastPoint->prev : nullptr;
      ComPntDataTyp* fixed = band ? band->prev : nullptr;
      // The route's start is the picked vertex: it stays.
      if (!fixed || fixed == route->firstPoint) return;
      const bool shown = in.ToolStep == 3;
      if (shown) DrawRoute(w);
      fixed->x = x;
      fixed->y = y;
      TCommentStore::UpdatePolylineBox(*route);
      if (shown) DrawRoute(w);
      return;
    }
    case tmLongLine: {
      in.AnchorPoint = in.CurrentPoint = {double(x), double(y)};
      if (!made || madeKind != ckLine) return;
      auto* line = static_cast<ComLinDataTyp*>(made);
      ComLinDataTyp t = *line;
      if (!LongLineThrough(x, y, t)) return;
      if (p) p->DrawComment(cpmErase, ckLine, line);
      store.ReplaceLineComment(2, line, t);
      state.LastCreatedComment = line;
      DrawCommentCopy(p, ckLine, line);
      return;
    }
    case tmRPolygon: {
      const int32_t dx = x - Round(in.AnchorPoint.x), dy = y - Round(in.AnchorPoint.y);
      shiftMade(ckPolyline, dx, dy);
      in.AnchorPoint = in.CurrentPoint = {double(x), double(y)};
      return;
    }
    default: return;
  }
}

}  // namespace kv
