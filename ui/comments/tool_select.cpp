// The Select tool: the grips of the comment under the cursor, picks (Shift
// adds, section picks toggle vertices), the area rectangle and polygon and
// the selection in the area, and the drags of one comment, a grip or the
// selection.
#include <QAction>
#include <algorithm>
#include <cmath>

#include "comments/comment_search.h"
#include "comments/comment_store.h"
#include "model/numeric.h"
#include "render/comment_painters.h"
#include "ui/comments/drawing_tools.h"
#include "ui/windows/drawing_widget.h"
#include "ui/windows/main_window.h"

namespace kv {

namespace {

// Runs the Select tool as a state machine over Input.ToolStep: 0 waits and marks the comment under
// the cursor, 1 and 2 span a rectangle, 3 and 4 drag one comment or grip, 5 and 6 drag the
// selection, 7 and 8 enter a polygon. A press on a comment chooses 3 or 5, a move raises the odd
// step to the even one, and CommitSelect picks, drags or selects by the step it is given. Marks
// vanish when drawn a second time, so the old mark must be redrawn before the state behind it
// changes.
bool ControlPoints(const TCommentStore& s) {
  return s.LineSelectionMethod == TLineSelectMethod::ControlPoint;
}

TComPickRequest PickRequest(const TCommentStore& store, const TSelectionFilter& filter, double x, double y,
                            int32_t tolerance) {
  TComPickRequest q;
  q.pickX = x;
  q.pickY = y;
  q.pickTolerance = tolerance;
  q.filter = filter;
  // The store's selection method overrides whatever the caller's filter held, so hover, press and
  // pick search by the same rule.
  q.filter.controlPoints = ControlPoints(store) ? 1 : 0;
  return q;
}

int32_t Round(double v) { return RoundSaturate(v); }

}  // namespace

// Repeats the DrawGrips call of MoveSelect's step 0 with the same kind, code and point, which
// takes the mark off. It must run before Hover is replaced. A second call draws nothing, because
// HoverShown is cleared here.
void TDrawingTools::EraseHover(TKorvane2Widget& w) {
  if (state.HoverShown && state.Hover.entity) {
    if (TCommentPainters* p = w.form().CommentPainters()) {
      SetPltMarkPen(w.form());
      p->DrawGrips(3, state.Hover.kind, nullptr, state.Hover.code, state.Hover.point, state.Hover.entity);
    }
  }
  state.HoverShown = false;
  state.Hover = {};
}

void TDrawingTools::DrawSelectionGrips(TKorvane2Widget& w) {
  if (TCommentPainters* p = w.form().CommentPainters()) p->DrawSelectionGrips();
}

void TDrawingTools::ClearSelectionShown(TKorvane2Widget& w) {
  TCommentStore* store = Store();
  if (!store || store->SelectedCount() == 0) return;
  // The grips are drawn off while the store still holds the selection; after ClearSelection there
  // would be nothing left to draw them from.
  DrawSelectionGrips(w);
  if (state.DeleteInArea && state.Area.count > 0) DrawAreaPolygon(w);
  store->ClearSelection();
}

void TDrawingTools::DrawAreaPolygon(TKorvane2Widget& w) {
  SetPltMarkPen(w.form());
  DrawInputPoints(w.form(), state.Area);
}

void TDrawingTools::RedrawSelectMarks(TKorvane2Widget& w) {
  // Step 7 has no outline on the picture yet, so drawing there would leave a stray mark that the
  // next move does not remove.
  if (program_.Input.ToolStep == 8) DrawAreaPolygon(w);
}

// ---- press ----------------------------------------------------------------------------------

void TDrawingTools::SelectMouseDown(TKorvane2Widget& w, uint8_t shift) {
  TInputState& in = program_.Input;
  EraseHover(w);
  if (in.ClickConsumed) return;
  TCommentStore* store = Store();
  if (!store) return;
  // The former press is forgotten first, so a press on empty ground leaves no entity behind for a
  // later drag.
  state.Press = {};
  // With DeleteInArea set a press never takes hold of a comment; it can only begin or continue an
  // area.
  if (!state.DeleteInArea) {
    TComSearchState st;
    const int32_t code = FindCommentPoint(
        *store, PickRequest(*store, state.Filter, in.AnchorPoint.x, in.AnchorPoint.y, PickTolerance(w)), st);
    if (code != kPickNothing && st.entity) {
      state.Press = TToolPick::Of(st);
      double gx = in.AnchorPoint.x, gy = in.AnchorPoint.y;
      store->SnapCommentPointF(gx, gy);
      const uint8_t kind = ComKindOf(st.kind);
      if (store->SelectedCount() != 0) {
        // A non-empty selection is dragged as a whole, even when the comment pressed on is not
        // part of it.
        in.ToolStep = 5;
        if (kind == ckMacro) {
          const auto* m = static_cast<const ComMacDatatyp*>(st.entity);
          gx = m->insertX, gy = m->insertY;
        }
      } else {
        in.ToolStep = 3;
        // The pick code tells a grip from the body: a line's codes 1 and 2 are its ends, while a
        // polyline's vertices have codes above 9.
        bool grip = false;
        switch (kind) {
          case ckLine: grip = code < 3; break;
          case ckPolyline: grip = code > 9; break;
          case ckRectangle:
          case ckEllipse:
          case ckBitmap: grip = code < 5; break;
          case ckText: {
            const auto* t = static_cast<const ComTxtDatatyp*>(st.entity);
            gx = t->refX, gy = t->refY;
            break;
          }
          case ckMacro: {
            const auto* m = static_cast<const ComMacDatatyp*>(st.entity);
            gx = m->insertX, gy = m->insertY;
            break;
          }
          default: break;
        }
        // A grip drag is measured from the grip itself. A press at (1003, 998) on a grip at (1000,
        // 1000) anchors at (1000, 1000), so the few units of aiming error do not enter the offset.
        if (grip) gx = st.x, gy = st.y;
      }
      // Both points start equal, giving the drag a zero offset. While no preview has been accepted
      // the step stays 3 or 5, and the release counts as a pick.
      in.AnchorPoint = in.CurrentPoint = {gx, gy};
      return;
    }
  }
  // Reached when the press took hold of nothing. Shift keeps the selection so that the coming area
  // or pick adds to it.
  if (store->SelectedCount() != 0 && !(shift & ssShift)) ClearSelectionShown(w);
}

// ---- moves ------------------------------------------------------------------------------------

void TDrawingTools::MoveSelect(TKorvane2Widget& w, int32_t x, int32_t y) {
  TInputState& in = program_.Input;
  if (in.ClickConsumed) {
    // The flag swallows one event and is reset by it, so the following move is handled normally.
    in.ClickConsumed = false;
    return;
  }
  TCommentStore* store = Store();
  if (!store) return;
  TKorvane2Form& f = w.form();
  // CurrentPoint may hold fractions after a snap, so it is rounded before the comparison with the
  // whole-unit cursor.
  const bool moved = Round(in.CurrentPoint.x) != x || Round(in.CurrentPoint.y) != y;
  switch (in.ToolStep) {
    case 0: {
      if (state.DeleteInArea) return;
      // The anchor follows the cursor while waiting; SelectMouseDown searches at this point.
      in.AnchorPoint = {double(x), double(y)};
      EraseHover(w);
      TComSearchState st;
      if (FindCommentPoint(*store, PickRequest(*store, state.Filter, x, y, PickTolerance(w)), st) !=
              kPickNothing &&
          st.entity) {
        state.Hover = TToolPick::Of(st);
        if (TCommentPainters* p = f.CommentPainters()) {
          SetPltMarkPen(f);
          p->DrawGrips(3, st.kind, nullptr, st.code, state.Hover.point, st.entity);
          state.HoverShown = true;
        }
      }
      return;
    }
    case 1:
    case 2: {
      SetPltMarkPen(f);
      const TInputPoint& a = in.AnchorPoint;
      // Until the first motion both corners coincide and no rectangle has been drawn, so there is
      // none to erase.
      if (a.x != in.CurrentPoint.x || a.y != in.CurrentPoint.y)
        DrawCommentRect(f, a.x, a.y, in.CurrentPoint.x, in.CurrentPoint.y);
      in.CurrentPoint = {double(x), double(y)};
      DrawCommentRect(f, a.x, a.y, x, y);
      // Step 2 is kept even if the cursor comes back to the anchor, so that release is still taken
      // as a rectangle and not as a click.
      if (a.x != x || a.y != y) in.ToolStep = 2;
      return;
    }
    case 3:
    case 4:
    case 5:
    case 6: {
      if (!moved || state.DeleteInArea) return;
      // A refused preview leaves CurrentPoint and the step untouched, so the next move is still
      // compared with the last accepted position.
      if (!MoveDragPreview(w, x, y)) return;
      in.CurrentPoint = {double(x), double(y)};
      in.ToolStep = in.ToolStep <= 4 ? 4 : 6;
      return;
    }
    case 7:
    case 8: {
      TAreaInput& a = state.Area;
      if (in.ToolStep == 8) DrawAreaPolygon(w);
      // The last entry floats with the cursor and those before it are fixed. After the first click
      // count is 2: entry 0 is the corner, entry 1 moves.
      const int last = std::clamp(a.count - 1, 0, 20);
      if (a.x[std::size_t(last)] != x || a.y[std::size_t(last)] != y) {
        // The catch range round the first corner is a square reaching 25 pick tolerances each way,
        // so a tolerance of 4 gives 100 units. The differences are taken in 64 bits because two
        // far-apart 32-bit coordinates could overflow.
        const int64_t tol = int64_t(PickTolerance(w)) * 25;
        if (std::llabs(int64_t(x) - a.x[0]) <= tol && std::llabs(int64_t(y) - a.y[0]) <= tol) {
          // The first corner is copied exactly, since AreaPolygonClick recognises the closing
          // click by equality and not by distance.
          a.x[std::size_t(last)] = a.x[0];
          a.y[std::size_t(last)] = a.y[0];
        } else {
          a.x[std::size_t(last)] = x;
          a.y[std::size_t(last)] = y;
        }
      }
      DrawAreaPolygon(w);
      in.ToolStep = 8;
      return;
    }
    default: return;
  }
}

// ---- commit -------------------------------------------------------------------------------------

void TDrawingTools::CommitSelect(TKorvane2Widget& w, uint8_t step, int32_t, int32_t) {
  TInputState& in = program_.Input;
  if (in.ClickConsumed) {
    in.ClickConsumed = false;
    return;
  }
  TCommentStore* store = Store();
  if (!store) return;
  TKorvane2Form& f = w.form();
  SetPltMarkPen(f);
  // Steps 4 and 6 keep the selection because the drag may be acting on it. For the others a
  // release without Shift starts a fresh selection.
  if (step != 4 && step != 6 && !(pressShift_ & ssShift) && store->SelectedCount() != 0)
    ClearSelectionShown(w);
  switch (step) {
    case 1:
      if (Round(in.AnchorPoint.x) == Round(in.CurrentPoint.x) &&
          Round(in.AnchorPoint.y) == Round(in.CurrentPoint.y)) {
        // A click without motion opens a polygon. The point is stored twice: entry 0 stays, entry
        // 1 becomes the floating point that MoveSelect carries along.
        TAreaInput& a = state.Area;
        a = {};
        a.kind = 0;
        a.count = 2;
        a.x[0] = a.x[1] = Round(in.AnchorPoint.x);
        a.y[0] = a.y[1] = Round(in.AnchorPoint.y);
        in.ToolStep = 7;
        return;
      }
      PickAt(w, releaseX_, releaseY_);
      return;
    case 3:
    // From step 5 without Shift the selection was emptied above, so the clicked comment ends up as
    // the sole one selected. With Shift the pick acts on the existing selection.
    case 5: PickAt(w, releaseX_, releaseY_); return;
    case 2: {
      // In delete mode the outline stays visible until the question in SelectCommentsInArea has
      // been answered.
      if (!state.DeleteInArea)
        DrawCommentRect(f, in.AnchorPoint.x, in.AnchorPoint.y, in.CurrentPoint.x, in.CurrentPoint.y);
      const int32_t x0 = Round(std::min(in.AnchorPoint.x, in.CurrentPoint.x));
      const int32_t y0 = Round(std::min(in.AnchorPoint.y, in.CurrentPoint.y));
      const int32_t x1 = Round(std::max(in.AnchorPoint.x, in.CurrentPoint.x));
      const int32_t y1 = Round(std::max(in.AnchorPoint.y, in.CurrentPoint.y));
      TAreaInput& a = state.Area;
      a = {};
      a.kind = 1;
      a.count = 4;
      // The corners run round the rectangle whichever way it was dragged: from (500, 100) to (100,
      // 400) they are (100, 100), (500, 100), (500, 400), (100, 400). The fifth entry repeats the
      // first and is not counted.
      a.x = {x0, x1, x1, x0, x0};
      a.y = {y0, y0, y1, y1, y0};
      SelectCommentsInArea(w);
      return;
    }
    case 4:
    case 6: CommitDrag(w, step, pressShift_); return;
    case 7:
    case 8: AreaPolygonClick(w, step); return;
    default: return;
  }
}

// Returns true when the click closed the polygon and the selection was made, false while input
// goes on. The floating point becomes a fixed corner and a copy of it floats next, so count 2
// turns into 3 with entry 2 equal to entry 1.
bool TDrawingTools::AreaPolygonClick(TKorvane2Widget& w, uint8_t step) {
  TInputState& in = program_.Input;
  TAreaInput& a = state.Area;
  const int n = a.count;
  if (n < 21) {
    const std::size_t last = std::size_t(std::max(n - 1, 0));
    if (n > 1 && a.x[last] == a.x[0] && a.y[last] == a.y[0]) {
      if (!state.DeleteInArea && step == 8) DrawAreaPolygon(w);
      // The floating point that lies on the first corner is dropped: a triangle closes with count
      // 4 and is searched with 3 corners.
      a.count = n - 1;
      SelectCommentsInArea(w);
      return true;
    }
    if (step == 8) DrawAreaPolygon(w);
    a.count = n + 1;
    a.x[last + 1] = a.x[last];
    a.y[last + 1] = a.y[last];
    DrawAreaPolygon(w);
    in.ToolStep = 8;
    return false;
  }
  ReportError(kCannotInputMore);
  DrawAreaPolygon(w);
  // Count falls from 21 to 20, so entry 19 becomes the floating point. The outline is erased with
  // the old count and drawn with the new one.
  a.count = 20;
  DrawAreaPolygon(w);
  in.ToolStep = step;
  return false;
}

// ---- picks --------------------------------------------------------------------------------------

void TDrawingTools::ToggleSectionPick(TKorvane2Widget& w, uint8_t kind, TComEntityHeader* e,
                                      const TVertexCursor& v) {
  // The store must exist; CommitSelect has checked it before a pick gets here.
  TCommentStore& store = *Store();
  TCommentPainters* p = w.form().CommentPainters();
  const ComPntDataTyp none;
  std::vector<TComSelSection>* sections = nullptr;
  if (store.IsSelected(kind, e, &sections)) {
    // The old grips come off before the toggle, while the section list still describes what is on
    // the picture.
    if (p) p->DrawGrips(1, kind, sections, 0, none, e);
  } else {
    store.AddToSelection(true, kind, e);
  }
  store.ToggleSectionSelection(kind, e, v, sections);
  // Membership is asked again, since the toggle may have changed it; grips appear only for a
  // comment that is still selected.
  if (store.IsSelected(kind, e, &sections) && p) {
    SetPltMarkPen(w.form());
    p->DrawGrips(1, kind, sections, 0, none, e);
  }
}

void TDrawingTools::PickAt(TKorvane2Widget& w, int32_t x, int32_t y) {
  TCommentStore& store = *Store();
  TComSearchState st;
  const int32_t code = FindCommentPoint(store, PickRequest(store, state.Filter, x, y, PickTolerance(w)), st);
  if (code == kPickNothing || !st.entity) return;
  const uint8_t kind = ComKindOf(st.kind);
  TCommentPainters* p = w.form().CommentPainters();
  const ComPntDataTyp none;
  SetPltMarkPen(w.form());
  if (ControlPoints(store) && (kind == ckLine || kind == ckPolyline)) {
    if (kind == ckLine) {
      // A hit between the ends toggles both of them, each as a separate section. A line has no
      // vertex records, so the cursor carries the number 1 or 2 and a null point.
      if (code == kPickOnSegment) {
        ToggleSectionPick(w, kind, st.entity, {nullptr, 1});
        ToggleSectionPick(w, kind, st.entity, {nullptr, 2});
      } else if (code == 1 || code == 2) {
        ToggleSectionPick(w, kind, st.entity, {nullptr, code});
      }
    } else if (code == kPickOnSegment && st.cursor.point) {
      // The segment's start and end vertex, arc through-points stepped over.
      const ComPntDataTyp* end = st.cursor.point;
      // The indices move together with the pointers. If the hit names through-point 4 of an arc
      // running over vertices 3, 4 and 5, end moves on to 5, start goes back from 4 to 3, and 3
      // and 5 are toggled.
      int32_t endIndex = st.cursor.index;
      if (end->code == kArcThroughCode && end->next) end = end->next, ++endIndex;
      const ComPntDataTyp* start = end->prev;
      int32_t startIndex = endIndex - 1;
      if (start && start->code == kArcThroughCode && start->prev) start = start->prev, --startIndex;
      if (start) ToggleSectionPick(w, kind, st.entity, {start, startIndex});
      ToggleSectionPick(w, kind, st.entity, {end, endIndex});
      if (end->next && end->next->code == kArcThroughCode)
        ToggleSectionPick(w, kind, st.entity, {end->next, endIndex + 1});
    } else if (code > 10 && st.cursor.point) {
      ToggleSectionPick(w, kind, st.entity, st.cursor);
    }
  } else {
    std::vector<TComSelSection>* sections = nullptr;
    // A comment leaving the selection takes its grips with it.
    if (store.IsSelected(kind, st.entity, &sections) && p)
      p->DrawGrips(1, kind, sections, 0, none, st.entity);
    store.AddToSelection(true, kind, st.entity);
    if (store.IsSelected(kind, st.entity, &sections) && p) {
      SetPltMarkPen(w.form());
      p->DrawGrips(1, kind, sections, 0, none, st.entity);
    }
  }
  if (store.IsSelected(kind, st.entity)) {
    const TInputState& in = program_.Input;
    // Recorded only when the pick left the comment selected. The passed count falls back to 0, so
    // the walk through candidates at this point starts anew.
    state.SamePoint = {true, in.AnchorPoint.x, in.AnchorPoint.y, kind, st.entity};
    EnableNextSamePoint(true);
  }
}

void TDrawingTools::SelectCommentsInArea(TKorvane2Widget& w) {
  TCommentStore& store = *Store();
  TCommentPainters* p = w.form().CommentPainters();
  const TAreaInput& in = state.Area;
  TComArea area;
  area.rectangle = in.kind;
  area.n = uint8_t(std::clamp(in.count, 0, 20));
  for (int i = 0; i < area.n; ++i) {
    area.x[std::size_t(i)] = in.x[std::size_t(i)];
    area.y[std::size_t(i)] = in.y[std::size_t(i)];
  }
  // A copy is changed, so the user's own switches in state.Filter survive the search.
  TSelectionFilter filter = state.Filter;
  filter.controlPoints = ControlPoints(store) ? 1 : 0;
  filter.deleteInAreaBoundary = state.DeleteInArea ? 1 : 0;
  const ComPntDataTyp none;
  // Zero and null start the walk, and the same variables are handed back at each call to continue
  // it. The loop therefore keeps the converted kind in k and leaves these two alone.
  uint8_t kind = 0;
  TComEntityHeader* e = nullptr;
  std::vector<TComSelSection> found;
  SetPltMarkPen(w.form());
  while (NextCommentInArea(store, area, filter, kind, e, found)) {
    std::vector<TComSelSection>* sections = nullptr;
    const uint8_t k = ComKindOf(kind);
    if ((k == ckLine || k == ckPolyline) && ControlPoints(store) && !found.empty()) {
      if (store.IsSelected(k, e, &sections)) {
        if (p) p->DrawGrips(1, k, sections, 0, none, e);
      } else {
        store.AddToSelection(false, k, e);
      }
      store.SetLastSelectionSections(found);
      store.IsSelected(k, e, &sections);
      if (p) p->DrawGrips(1, k, sections, 0, none, e);
    } else if (!store.IsSelected(k, e)) {
      // An area only adds: a comment that is already selected keeps its state and its grips,
      // unlike the toggling of a pick.
      store.AddToSelection(false, k, e);
      if (p) p->DrawGrips(1, k, nullptr, 0, none, e);
    }
  }
  if (!state.DeleteInArea) return;
  // The outline is still on the picture: drawn again with its closing
  // point it goes.
  TAreaInput closed = state.Area;
  // AreaPolygonClick took the closing point off the count; it is put back in a copy, so a triangle
  // goes from 3 to 4 points. The limit keeps the index at 20 or below.
  if (closed.kind == 0 && closed.count < 21) {
    closed.x[std::size_t(closed.count)] = closed.x[0];
    closed.y[std::size_t(closed.count)] = closed.y[0];
    ++closed.count;
  }
  auto eraseOutline = [&] {
    SetPltMarkPen(w.form());
    DrawInputPoints(w.form(), closed);
  };
  if (store.SelectedCount() == 0) {
    eraseOutline();
    return;
  }
  // An unattended run, or one without a question handler, counts as a refusal, so nothing is
  // deleted without an explicit OK.
  const bool ok =
      !Unattended() && Questions.OkCancel && Questions.OkCancel(&w, QString::fromUtf8(kDeleteOnBoundary));
  if (ok) {
    if (DeleteSelected)
      DeleteSelected(w);
    else
      ReportError("Com:Delete is not available in this build.");
    return;
  }
  EraseHover(w);
  DrawSelectionGrips(w);
  eraseOutline();
  store.ClearSelection();
}

// ---- keys -----------------------------------------------------------------------------------------

void TDrawingTools::KeySelect(TKorvane2Widget& w, int key) {
  TInputState& in = program_.Input;
  TAreaInput& a = state.Area;
  TMirrorScope mirror(w.form());
  if (key == Qt::Key_Backspace) {
    if (in.ToolStep == 7) {
      in.ToolStep = 0;
    } else if (in.ToolStep == 8) {
      DrawAreaPolygon(w);
      if (a.count >= 2) {
        // The floating point moves down over the last fixed corner. With corners 0 to 2 and
        // floating entry 3, entry 2 takes the cursor position and count becomes 3. Once a single
        // entry is left, the tool goes back to waiting.
        a.x[std::size_t(a.count - 2)] = a.x[std::size_t(a.count - 1)];
        a.y[std::size_t(a.count - 2)] = a.y[std::size_t(a.count - 1)];
        --a.count;
      }
      if (a.count > 1)
        DrawAreaPolygon(w);
      else
        in.ToolStep = 0;
    }
    return;
  }
  if (key == Qt::Key_Escape) {
    // Escape first abandons a polygon and keeps the tool; outside steps 7 and 8 it ends the tool.
    if (in.ToolStep == 7) {
      in.ToolStep = 0;
    } else if (in.ToolStep == 8) {
      DrawAreaPolygon(w);
      in.ToolStep = 0;
    } else {
      SetTool(tmNone);
    }
    return;
  }
  // Enter.
  if (in.ToolStep != 8) {
    SetTool(tmNone);
    return;
  }
  // The polygon closes on its first point, as a click there would.
  DrawAreaPolygon(w);
  const std::size_t last = std::size_t(std::max(a.count - 1, 0));
  a.x[last] = a.x[0];
  a.y[last] = a.y[0];
  // The closed outline is drawn because the closing branch of AreaPolygonClick expects one on the
  // picture to erase.
  DrawAreaPolygon(w);
  in.ToolStep = 0;
  in.AnchorPoint = in.CurrentPoint = {double(a.x[0]), double(a.y[0])};
  releaseX_ = a.x[0];
  releaseY_ = a.y[0];
  // Without Shift CommitSelect drops the earlier selection, so Enter selects just what the polygon
  // holds.
  pressShift_ = 0;
  state.SamePoint = {};
  EnableNextSamePoint(false);
  CommitSelect(w, 8, a.x[0], a.y[0]);
}

}  // namespace kv
