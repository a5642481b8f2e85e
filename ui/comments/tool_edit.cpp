// The edit tools on polylines: Edit line section (two vertex picks, then
// divide, delete, move or a new route entered with clicks), the vertex
// shape (corner radius, fillet radius, chamfer) and offset lines; their
// marks, and the keys of the line-section tool.
#include <QAction>
#include <QRadioButton>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "comments/comment_line_tools.h"
#include "comments/comment_search.h"
#include "comments/comment_selection_ops.h"
#include "comments/comment_store.h"
#include "model/numeric.h"
#include "render/comment_painters.h"
#include "ui/comments/comment_input_dialogs.h"
#include "ui/comments/drawing_tools.h"
#include "ui/windows/drawing_widget.h"
#include "ui/windows/main_window.h"

namespace kv {

namespace {

int32_t Round(double v) { return RoundSaturate(v); }

// Only position and tolerance are set; the search loops set resume themselves after the first hit,
// so that FindCommentPoint goes on to the next candidate.
TComPickRequest EditPick(double x, double y, int32_t tolerance) {
  TComPickRequest q;
  q.pickX = x;
  q.pickY = y;
  q.pickTolerance = tolerance;
  return q;
}

// The tools call this once to show the grips and again with the same pick to take them off, so a
// pick must not be cleared or changed between the two calls. An empty pick draws nothing.
void DrawPickGrips(TKorvane2Form& f, const TToolPick& pick) {
  if (!pick.entity) return;
  if (TCommentPainters* p = f.CommentPainters()) {
    SetPltMarkPen(f);
    p->DrawGrips(3, pick.kind, nullptr, pick.code, pick.point, pick.entity);
  }
}

// Squared distance, enough for comparing which point is nearer; it is worked out in double, where
// the squares of large coordinate differences do not overflow.
double Distance2(double ax, double ay, double bx, double by) {
  return (ax - bx) * (ax - bx) + (ay - by) * (ay - by);
}

// The end of an arc is recognised by the through point before it, not by a code of its own. Null
// gives false.
bool IsArcPoint(const ComPntDataTyp* v) {
  return v && (v->code == kArcStartCode || v->code == -11 || (v->prev && v->prev->code == kArcThroughCode));
}

}  // namespace

// ---- shared -------------------------------------------------------------------------------------

bool TDrawingTools::KeyEdit(TKorvane2Widget& w, int key) {
  // False leaves the key to the caller. Once the tool is active with a store, each path returns
  // true, even when Backspace finds nothing to undo.
  TInputState& in = program_.Input;
  if (in.ToolMode != tmEditFLin2 || !Store()) return false;
  TMirrorScope mirror(w.form());
  TEditToolState& e = edit;
  auto restart = [&] {
    SetTool(tmEditFLin2);
    in.ToolStep = 0;
  };
  // Escape goes back by how far the input has come: a route is dropped and the tool ends, a single
  // pick is undone with the tool still active, and with no pick the tool restarts. The route must
  // be gone before the tool ends, because EndSection applies one that still exists.
  if (key == Qt::Key_Escape) {
    if (in.ToolStep > 1) {
      DisposeRoute(w);
      SetTool(tmNone);
    } else if (e.SectionPicks == 1) {
      // The pick and whatever the cursor shows go; the tool waits anew.
      if (in.ToolStep == 1) DrawSectionHover(w);
      // Must come before SectionPicks is zeroed, as that count tells DrawSectionSquares how many
      // squares to draw.
      DrawSectionSquares(w);
      e.SectionPicks = 0;
      in.ToolStep = 0;
    } else {
      restart();
    }
    return true;
  }
  if (key == Qt::Key_Backspace) {
    if (in.ToolStep == 2) {
      DisposeRoute(w);
      restart();
    } else if (in.ToolStep == 3 && e.Route) {
      // The last fixed point of the route goes: it becomes the rubber-band
      // point, back at the point before it.
      int n = 0;
      // Start, rubber-band point and end make three points, so with n <= 3 no click has been fixed
      // yet and the whole route goes. One fixed click gives four: start, fixed, band, end.
      for (const ComPntDataTyp* q = e.Route->firstPoint; q; q = q->next) ++n;
      if (n <= 3) {
        DisposeRoute(w);
        restart();
        return true;
      }
      TCommentStore& store = *Store();
      // The route is drawn in XOR mode, so it is drawn once with its old points to vanish and once
      // more after the change to appear.
      DrawRoute(w);
      store.RemoveLastPolylinePoint(nullptr, e.Route);
      store.RemoveLastPolylinePoint(nullptr, e.Route);
      // At least four points were counted and two removed, so both this point and the one before
      // it exist. Of start, fixed, band, end there remain start and fixed; fixed is moved onto
      // start as the new band, and the end is appended again.
      ComPntDataTyp* fixed = e.Route->lastPoint;
      ComPntDataTyp* prev = fixed->prev;
      // If the point taken back was the through point of an arc, its start becomes a plain vertex
      // again; otherwise a start code would stand with no through point after it.
      if (fixed->code == kArcThroughCode && prev->code == kArcStartCode) prev->code = 0;
      fixed->x = prev->x;
      fixed->y = prev->y;
      fixed->code = 0;
      in.AnchorPoint = in.CurrentPoint = {double(prev->x), double(prev->y)};
      ComPntDataTyp* point = nullptr;
      ComFLinDataTyp tmpl = *e.Route;
      ComPntDataTyp end;
      end.x = e.Picks[1].x, end.y = e.Picks[1].y;
      store.AddPolylinePoint(nullptr, false, point, tmpl, e.Route, end);
      e.Route->deleted = 1;
      TCommentStore::UpdatePolylineBox(*e.Route);
      DrawRoute(w);
    }
    return true;
  }
  // Enter ends the tool; a route in input is applied then.
  SetTool(tmNone);
  return true;
}

// ---- Edit line section -----------------------------------------------------------------------------

void TDrawingTools::DrawSectionHover(TKorvane2Widget& w) {
  // Uses AnchorPoint and SectionHover as they stand, so to take the marks off it has to run before
  // either is changed.
  TKorvane2Form& f = w.form();
  SetPltMarkPen(f);
  DrawPointMark(f, false, program_.Input.AnchorPoint.x, program_.Input.AnchorPoint.y);
  DrawPickGrips(f, edit.SectionHover);
}

void TDrawingTools::DrawSectionSquares(TKorvane2Widget& w) {
  TKorvane2Form& f = w.form();
  SetPltMarkPen(f);
  for (int i = 0; i < edit.SectionPicks && i < 2; ++i)
    DrawPointMark(f, true, edit.Picks[i].x, edit.Picks[i].y);
}

// XOR drawing: a second call with unchanged points removes what the first one drew.
void TDrawingTools::DrawRoute(TKorvane2Widget& w) {
  if (!edit.Route) return;
  if (TCommentPainters* p = w.form().CommentPainters()) p->DrawPolylineComment(*edit.Route, cpmXor);
}

// Drops the two picks along with the route but leaves ToolStep alone; the caller sets the step or
// changes the tool afterwards.
void TDrawingTools::DisposeRoute(TKorvane2Widget& w) {
  if (!edit.Route) return;
  DrawRoute(w);
  Store()->DisposePolyline(nullptr, edit.Route);
  edit.Route = nullptr;
  edit.SectionPicks = 0;
}

// The route without its rubber-band point, ending at the second picked
// vertex, replaces the run between the two picks; with nothing left of the
// route (a click on the second vertex right away) the run is straightened
// when straighten is set, else nothing changes.
void TDrawingTools::ApplyRoute(TKorvane2Widget& w, bool straighten) {
  // Both callers run DrawRoute first, since the removals below change the points it would need.
  TCommentStore& store = *Store();
  TEditToolState& e = edit;
  ComFLinDataTyp* target = e.Picks[0].polyline;
  TCommentPainters* p = w.form().CommentPainters();
  // Takes off the end point, then the rubber-band point. Start, F, band, end becomes start, F, and
  // the end is appended again below to give start, F, end. The route can come back null, hence the
  // tests that follow.
  store.RemoveLastPolylinePoint(nullptr, e.Route);
  store.RemoveLastPolylinePoint(nullptr, e.Route);
  ComFLinDataTyp* result = nullptr;
  if (e.Route) {
    ComPntDataTyp* point = nullptr;
    ComFLinDataTyp tmpl = *e.Route;
    ComPntDataTyp end;
    end.x = e.Picks[1].x, end.y = e.Picks[1].y;
    store.AddPolylinePoint(nullptr, false, point, tmpl, e.Route, end);
  }
  if (e.Route || straighten) {
    if (p && target) p->DrawComment(cpmErase, ckPolyline, target);
    TCommentLineTools tools(store);
    tools.RouteTarget = target;
    tools.RoutePick1 = e.Picks[0].code;
    tools.RoutePick2 = e.Picks[1].code;
    // With straighten set, e.Route may be null here, which asks for a straight run between the two
    // picks.
    tools.ChangePolylineRoute(e.Route, result);
  }
  // The route is still the tool's own after the change and is disposed whether or not a result
  // came back.
  if (e.Route) store.DisposePolyline(nullptr, e.Route);
  e.Route = nullptr;
  // If no result came back, the target is drawn again, as it may have been erased above.
  if (p) {
    if (result)
      p->DrawComment(cpmCopy, ckPolyline, result);
    else if (target)
      p->DrawComment(cpmCopy, ckPolyline, target);
  }
  e.SectionPicks = 0;
}

// Ending the tool with a route in input applies it, but without straightening: a route with no
// fixed point leaves the polyline as it was. Otherwise only the marks are taken off, before the
// picks and the hover they are drawn from are cleared.
void TDrawingTools::EndSection(TKorvane2Widget& w, uint8_t) {
  TInputState& in = program_.Input;
  TEditToolState& e = edit;
  if (!Store()) return;
  if (in.ToolStep > 1 && e.Route) {
    DrawRoute(w);
    ApplyRoute(w, false);
  } else {
    if (in.ToolStep == 1) DrawSectionHover(w);
    DrawSectionSquares(w);
  }
  e.SectionPicks = 0;
  e.SectionHover = {};
  in.ToolStep = 0;
}

void TDrawingTools::RedrawSectionMarks(TKorvane2Widget& w) {
  // A route keeps its step across a view change: it is shown again.
  if (program_.Input.ToolStep == 3) DrawRoute(w);
  // From step 2 on the squares are already off the screen, removed by RunSectionDialog, so they
  // must not be drawn again.
  if (program_.Input.ToolStep > 1) return;
  DrawSectionSquares(w);
  if (program_.Input.ToolStep == 1) DrawSectionHover(w);
}

// Steps 2 and 3 drag the rubber-band point of the route; steps 0 and 1 look for a vertex under the
// cursor.
void TDrawingTools::MoveSection(TKorvane2Widget& w, int32_t x, int32_t y) {
  TInputState& in = program_.Input;
  TCommentStore* store = Store();
  if (!store) return;
  TEditToolState& e = edit;
  if (in.ToolStep >= 2) {
    if (in.SamePointSnap != 0) {
      SnapToSamePoint(w, x, y);
      if (in.ToolStep == 2 && in.SamePointSnap != 2) return;
    } else {
      in.CurrentPoint = {double(x), double(y)};
    }
    // A point equal to the anchor would give a segment of no length, so the route stays as it is.
    if (!e.Route || (in.AnchorPoint.x == in.CurrentPoint.x && in.AnchorPoint.y == in.CurrentPoint.y)) return;
    // At step 2 the route has been built but not drawn, so only step 3 has an old shape to take
    // off.
    if (in.ToolStep == 3) DrawRoute(w);
    // The band is the last point but one. The last point stays on the second picked vertex, so the
    // route is shown running on to it.
    ComPntDataTyp* band = e.Route->lastPoint ? e.Route->lastPoint->prev : nullptr;
    if (band) {
      band->x = Round(in.CurrentPoint.x);
      band->y = Round(in.CurrentPoint.y);
      TCommentStore::UpdatePolylineBox(*e.Route);
    }
    in.ToolStep = 3;
    DrawRoute(w);
    return;
  }
  if (in.ToolStep == 1) DrawSectionHover(w);
  in.ToolStep = 0;
  e.SectionHover = {};
  TComSearchState st;
  TComPickRequest q = EditPick(x, y, PickTolerance(w));
  // Each rejected hit continues the search from where st stands, so a suitable vertex lying under
  // an unsuitable entity is still found.
  while (FindCommentPoint(*store, q, st) != kPickNothing && st.entity) {
    q.resume = true;
    if (ComKindOf(st.kind) != ckPolyline || st.code <= 10 || !st.cursor.point) continue;
    auto* pl = static_cast<ComFLinDataTyp*>(st.entity);
    // The second pick has to lie on the same polyline and in the same section as the first.
    if (e.SectionPicks == 1 &&
        (pl != e.Picks[0].polyline || TCommentStore::InDifferentSections(*pl, e.Picks[0].code, st.code)))
      continue;
    e.SectionHover = TToolPick::Of(st);
    in.AnchorPoint = {double(st.cursor.point->x), double(st.cursor.point->y)};
    in.ToolStep = 1;
    DrawSectionHover(w);
    return;
  }
}

// Function0 divides, Function1 deletes, Function3 starts a route, and anything else is the move of
// Function2.
void TDrawingTools::RunSectionDialog(TKorvane2Widget& w) {
  TEditToolState& e = edit;
  TCommentStore& store = *Store();
  ComFLinDataTyp* pl = e.Picks[0].polyline;
  TComMovLinPntForm form(program_, &w);
  form.Function0->setEnabled(!TCommentStore::HasSurfaceWindows(*pl));
  // The same vertex may be picked twice; there is then no run between the picks for a route to
  // replace.
  form.Function3->setEnabled(e.Picks[0].code != e.Picks[1].code);
  // A disabled button can still be checked, so the choice falls back to the move, which is not
  // disabled here.
  for (QRadioButton* b : {form.Function0, form.Function3})
    if (b->isChecked() && !b->isEnabled()) form.Function2->setChecked(true);
  // 2 is not an accepted result, so an unattended run without a SectionDialog hook changes
  // nothing.
  int result = 2;
  if (e.SectionDialog)
    result = e.SectionDialog(form);
  else if (!Unattended())
    result = form.Execute();
  // The choices are read before the buttons are enabled again, because a disabled button does not
  // count as chosen.
  const bool route = form.Function3->isChecked() && form.Function3->isEnabled();
  const bool divide = form.Function0->isChecked() && form.Function0->isEnabled();
  const bool remove = form.Function1->isChecked();
  form.Function0->setEnabled(true);
  form.Function3->setEnabled(true);
  // The marks stay visible while the dialog is open. The grips of the second pick are still drawn
  // too, since CommitSection takes off only those of the first.
  DrawSectionSquares(w);
  DrawPickGrips(w.form(), e.SectionHover);
  e.SectionHover = {};
  TInputState& in = program_.Input;
  if (result != 1 && result != 6) {
    e.SectionPicks = 0;
    SetTool(tmNone);
    return;
  }
  if (route) {
    state.PolylineSubMode = psStraight;
    state.TangentBase = 0;
    // A copy, so that clearing bspline and surface for the route leaves the picked polyline
    // untouched.
    ComFLinDataTyp t = *pl;
    t.bspline = 0;
    t.surface = 0;
    state.PolylineTemplate = t;
    // The band point starts on top of the first pick. Picks at (100,200) and (500,200) give
    // (100,200), (100,200), (500,200), and the middle one then follows the cursor.
    std::vector<ComPntDataTyp> pts(3);
    pts[0].x = pts[1].x = e.Picks[0].x;
    pts[0].y = pts[1].y = e.Picks[0].y;
    pts[2].x = e.Picks[1].x;
    pts[2].y = e.Picks[1].y;
    e.Route = BuildPolyline(store, false, t, pts);
    if (e.Route) e.Route->deleted = 1;
    in.AnchorPoint = in.CurrentPoint = {double(e.Picks[0].x), double(e.Picks[0].y)};
    for (const char* name : {"pComInsLinArc", "pComXYKeyIn", "pComSameXYIn"})
      for (QAction* a : main_.findChildren<QAction*>(QString::fromUtf8(name))) a->setEnabled(true);
    keyInEnabled_ = true;
    // Step 2 means the route exists but is not on the screen; the first real move draws it and
    // sets step 3.
    in.ToolStep = 2;
    return;
  }
  TCommentPainters* p = w.form().CommentPainters();
  // Erased before the edit, while the polyline still has the points it was drawn with.
  if (p) p->DrawComment(cpmErase, ckPolyline, pl);
  TLineSectionPick pick;
  pick.polyline = pl;
  pick.firstCode = e.Picks[0].code;
  pick.secondCode = e.Picks[1].code;
  std::vector<ComFLinDataTyp*> results;
  if (divide) {
    ComFLinDataTyp *a = nullptr, *b = nullptr;
    DividePolyline(store, pick, a, b);
    results = {a, b};
  } else if (remove) {
    ComFLinDataTyp* n = nullptr;
    DeletePolylineVertices(store, pick, n);
    results = {n};
  } else {
    const TMoveCopyParams& m = program_.commentDialogs.MoveCopyParams;
    ComFLinDataTyp* n = nullptr;
    // When the move reports failure, the original takes the place of the result, so that the
    // erased polyline is drawn again.
    if (!MovePolylineVertices(store, pick, m.X, m.Y, n)) n = pl;
    results = {n};
  }
  if (p)
    for (ComFLinDataTyp* r : results)
      if (r && !r->deleted) p->DrawComment(cpmCopy, ckPolyline, r);
  // The squares are already off, so the count goes to zero before the tool ends and they are not
  // drawn a second time.
  e.SectionPicks = 0;
  SetTool(tmNone);
}

// Step 1 takes a vertex pick, steps 2 and 3 a click of the route; other steps are ignored. A pick
// uses AnchorPoint, the vertex found by MoveSection, and not the click position.
void TDrawingTools::CommitSection(TKorvane2Widget& w, uint8_t step, int32_t x, int32_t y) {
  TInputState& in = program_.Input;
  TCommentStore* store = Store();
  if (!store) return;
  TEditToolState& e = edit;
  TKorvane2Form& f = w.form();
  if (step == 1) {
    SetPltMarkPen(f);
    // Drawing the hover mark again removes it, and the square of a fixed pick takes its place.
    DrawPointMark(f, false, in.AnchorPoint.x, in.AnchorPoint.y);
    DrawPointMark(f, true, in.AnchorPoint.x, in.AnchorPoint.y);
    if (e.SectionPicks < 2) {
      TSectionPick& pick = e.Picks[e.SectionPicks++];
      pick.x = Round(in.AnchorPoint.x);
      pick.y = Round(in.AnchorPoint.y);
      pick.kind = e.SectionHover.kind;
      pick.polyline = static_cast<ComFLinDataTyp*>(e.SectionHover.entity);
      pick.code = e.SectionHover.code;
      if (e.SectionPicks < 2) {
        DrawPickGrips(f, e.SectionHover);
        e.SectionHover = {};
      }
    }
    if (e.SectionPicks == 2) RunSectionDialog(w);
    return;
  }
  if (step != 2 && step != 3) return;
  if (!TakePoint(w, step, x, y)) return;
  if (!e.Route) {
    in.AnchorPoint = {double(x), double(y)};
    in.ToolStep = 1;
    return;
  }
  DrawRoute(w);
  ComPntDataTyp* band = e.Route->lastPoint ? e.Route->lastPoint->prev : nullptr;
  // The route ends within a square window of 25 pick tolerances around the second vertex. A
  // tolerance of 4 gives 100, so a click 90 off in x and 5 in y ends it. The sums are in 64 bits
  // because the difference of two 32-bit coordinates can overflow.
  const int64_t tol = int64_t(PickTolerance(w)) * 25;
  if (band && std::llabs(int64_t(band->x) - e.Picks[1].x) <= tol &&
      std::llabs(int64_t(band->y) - e.Picks[1].y) <= tol) {
    // ApplyRoute empties the picks, so with step 0 the tool stays active and waits for a new first
    // vertex.
    ApplyRoute(w, true);
    in.ToolStep = 0;
    return;
  }
  // The rubber-band point becomes a vertex; a new one follows the cursor.
  store->RemoveLastPolylinePoint(nullptr, e.Route);
  ComPntDataTyp* last = e.Route->lastPoint;
  ComPntDataTyp* before = last ? last->prev : nullptr;
  // In arc mode this click is the through point: the point before becomes the arc start, and the
  // next band point will be its end. If the point before is itself the through point of an arc,
  // this click ends that arc, so no codes change and arc mode stays on.
  if (state.PolylineSubMode == psArc && before) {
    if (before == e.Route->firstPoint || (before->prev && before->prev->code != kArcStartCode)) {
      before->code = kArcStartCode;
      last->code = kArcThroughCode;
      state.PolylineSubMode = psStraight;
    }
  }
  ComFLinDataTyp tmpl = *e.Route;
  ComPntDataTyp* point = nullptr;
  ComPntDataTyp q;
  q.x = Round(in.CurrentPoint.x);
  q.y = Round(in.CurrentPoint.y);
  store->AddPolylinePoint(nullptr, false, point, tmpl, e.Route, q);
  q.x = e.Picks[1].x;
  q.y = e.Picks[1].y;
  store->AddPolylinePoint(nullptr, false, point, tmpl, e.Route, q);
  e.Route->deleted = 1;
  TCommentStore::UpdatePolylineBox(*e.Route);
  DrawRoute(w);
  in.AnchorPoint = {double(x), double(y)};
  in.ToolStep = 3;
  in.SamePointSnap = 0;
}

// ---- vertex shape ----------------------------------------------------------------------------------

void TDrawingTools::DrawVertexShapeMarks(TKorvane2Widget& w) {
  TKorvane2Form& f = w.form();
  const TToolPick& pick = edit.ShapePick;
  if (!pick.entity) return;
  SetPltMarkPen(f);
  // ShapeMarkMode is the setting at the time of the pick, so marks are taken off just as they were
  // drawn even if the setting has changed since. Mode 1 marks the whole polyline, the others a
  // single vertex.
  if (edit.ShapeMarkMode == 1) {
    std::vector<TCodedPoint> pts;
    for (const ComPntDataTyp* q = static_cast<const ComFLinDataTyp*>(pick.entity)->firstPoint; q; q = q->next)
      pts.push_back({q->x, q->y, int8_t(q->code)});
    ComPPltMarkFlinOreten(f, pts.data(), int(pts.size()));
  } else {
    DrawPointMark(f, false, program_.Input.AnchorPoint.x, program_.Input.AnchorPoint.y);
  }
  DrawPickGrips(f, pick);
}

void TDrawingTools::EndVertexShape(TKorvane2Widget& w, uint8_t) {
  if (program_.Input.ToolStep == 1) DrawVertexShapeMarks(w);
  edit.ShapePick = {};
  program_.Input.ToolStep = 0;
}

void TDrawingTools::RedrawVertexShapeMarks(TKorvane2Widget& w) {
  if (program_.Input.ToolStep == 1) DrawVertexShapeMarks(w);
}

void TDrawingTools::MoveVertexShape(TKorvane2Widget& w, int32_t x, int32_t y) {
  TInputState& in = program_.Input;
  TCommentStore* store = Store();
  if (!store) return;
  TEditToolState& e = edit;
  // The old marks go first, as they are drawn from the ShapePick and AnchorPoint replaced below.
  if (in.ToolStep != 0) DrawVertexShapeMarks(w);
  in.ToolStep = 0;
  e.ShapePick = {};
  const uint8_t mode = program_.commentDialogs.VertexShapeSettings.Shape;
  TComSearchState st;
  TComPickRequest q = EditPick(x, y, PickTolerance(w));
  while (FindCommentPoint(*store, q, st) != kPickNothing && st.entity) {
    q.resume = true;
    if (ComKindOf(st.kind) != ckPolyline) continue;
    const auto* pl = static_cast<const ComFLinDataTyp*>(st.entity);
    const ComPntDataTyp* p = st.cursor.point;
    if (pl->bspline || !p) continue;
    const ComPntDataTyp* vertex = p;
    // A chamfer needs a hit on a segment, which runs from p->prev to p. The nearer end is the
    // corner: on (0,0) to (100,0) with the cursor at (30,0), 900 < 4900 picks the start, provided
    // a segment leads up to it. On the last segment the start is taken regardless, as the end has
    // no corner.
    if (mode == 2) {
      if (st.code != kPickOnSegment || p->code < 0 || !p->prev) continue;
      const ComPntDataTyp* a = p->prev;
      if (a->code < 0 && a->code != -10) continue;
      if (!p->next)
        vertex = a;
      else if (a->prev && Distance2(a->x, a->y, x, y) < Distance2(p->x, p->y, x, y))
        vertex = a;
      // A polyline of one segment is dropped here, because its start has no point before it.
      if (!vertex->prev || vertex->prev->code < -1) continue;
    } else if (mode == 0) {
      // A corner radius needs a neighbour on both sides, so the two end points are passed over.
      if (st.code <= 10 || !p->prev || !p->next || p->code < -9 || p->next->code < -9) continue;
    }
    e.ShapePick = TToolPick::Of(st);
    e.ShapeVertex = vertex;
    e.ShapeMarkMode = mode;
    in.AnchorPoint = {double(vertex->x), double(vertex->y)};
    // Kept for CommitVertexShape, which ignores the click position and gives this point to the
    // chamfer.
    in.CurrentPoint = {double(x), double(y)};
    in.ToolStep = 1;
    DrawVertexShapeMarks(w);
    return;
  }
}

void TDrawingTools::CommitVertexShape(TKorvane2Widget& w, uint8_t step, int32_t, int32_t) {
  TInputState& in = program_.Input;
  TCommentStore* store = Store();
  TEditToolState& e = edit;
  if (!store || step == 0 || !e.ShapePick.entity) return;
  DrawVertexShapeMarks(w);
  TCommentPainters* p = w.form().CommentPainters();
  auto* pl = static_cast<ComFLinDataTyp*>(e.ShapePick.entity);
  const ComPntDataTyp* vertex = e.ShapeVertex;
  // Entity and vertex are copied out first. ShapeVertex itself is not reset, so it has meaning
  // only while ShapePick holds an entity.
  e.ShapePick = {};
  if (p) p->DrawComment(cpmErase, ckPolyline, pl);
  const TVertexShapeSettings& v = program_.commentDialogs.VertexShapeSettings;
  TCommentLineTools tools(*store);
  // Starts as the picked polyline, so that it is drawn again after the erase if no other result
  // replaces it.
  ComFLinDataTyp* result = pl;
  // Only shape 0 on an arc point changes an existing fillet; each other case builds a chamfer or a
  // rounding at the vertex.
  if (v.Shape != 0 || !IsArcPoint(vertex)) {
    if (v.Shape == 2)
      tools.ChamferPolylineVertex(Round(in.CurrentPoint.x), Round(in.CurrentPoint.y), v.Chamfer1, vertex,
                                  result, v.Chamfer2);
    else
      tools.RoundPolylineVertices(v.Shape, v.R, result, vertex);
  } else {
    ComFLinDataTyp* changed = nullptr;
    tools.ChangeFilletRadius(Round(in.AnchorPoint.x), Round(in.AnchorPoint.y), pl, changed, v.R, vertex);
    if (changed) result = changed;
  }
  if (p && result) p->DrawComment(cpmCopy, ckPolyline, result);
  in.ToolStep = 0;
}

// ---- offset lines ------------------------------------------------------------------------------------

void TDrawingTools::DrawOffsetGrips(TKorvane2Widget& w) { DrawPickGrips(w.form(), edit.OffsetPick); }

void TDrawingTools::EndOffset(TKorvane2Widget& w, uint8_t) {
  if (program_.Input.ToolStep == 1) DrawOffsetGrips(w);
  edit.OffsetPick = {};
  program_.Input.ToolStep = 0;
}

void TDrawingTools::RedrawOffsetMarks(TKorvane2Widget& w) {
  if (program_.Input.ToolStep == 1) DrawOffsetGrips(w);
}

void TDrawingTools::MoveOffset(TKorvane2Widget& w, int32_t x, int32_t y) {
  TInputState& in = program_.Input;
  TCommentStore* store = Store();
  if (!store) return;
  if (in.ToolStep == 1) DrawOffsetGrips(w);
  in.ToolStep = 0;
  edit.OffsetPick = {};
  TComSearchState st;
  TComPickRequest q = EditPick(x, y, PickTolerance(w));
  while (FindCommentPoint(*store, q, st) != kPickNothing && st.entity) {
    q.resume = true;
    const uint8_t kind = ComKindOf(st.kind);
    if (st.code != kPickOnSegment) continue;
    // The cast is reached only for polylines, as the kind test before it short-circuits. Lines are
    // accepted, polylines with surface windows are not.
    if (kind != ckLine &&
        (kind != ckPolyline || TCommentStore::HasSurfaceWindows(*static_cast<ComFLinDataTyp*>(st.entity))))
      continue;
    edit.OffsetPick = TToolPick::Of(st);
    // The hit position, from which CommitOffset finds the nearer end of an arc.
    in.AnchorPoint = {double(st.x), double(st.y)};
    in.ToolStep = 1;
    DrawOffsetGrips(w);
    return;
  }
}

void TDrawingTools::CommitOffset(TKorvane2Widget& w, uint8_t step, int32_t, int32_t) {
  TInputState& in = program_.Input;
  TCommentStore* store = Store();
  // A copy, because OffsetPick is cleared before the offset is made.
  TToolPick pick = edit.OffsetPick;
  if (!store || step == 0 || !pick.entity) return;
  DrawOffsetGrips(w);
  edit.OffsetPick = {};
  const uint8_t kind = ComKindOf(pick.kind);
  int32_t index = pick.vertexIndex;
  if (kind == ckPolyline) {
    // A polyline of one arc offsets from the end nearer the pick.
    const auto* pl = static_cast<const ComFLinDataTyp*>(pick.entity);
    const ComPntDataTyp* a = pl->firstPoint;
    const ComPntDataTyp* t = a ? a->next : nullptr;
    const ComPntDataTyp* b = t ? t->next : nullptr;
    // Exactly three points with the middle one a through point. With ends (0,0) and (100,0) and a
    // pick at (80,40), the squares are 8000 and 2000, so index 3, the far end, is used; a tie
    // gives 1.
    if (b && b == pl->lastPoint && t->code == kArcThroughCode) {
      const double px = in.AnchorPoint.x, py = in.AnchorPoint.y;
      index = Distance2(a->x, a->y, px, py) <= Distance2(b->x, b->y, px, py) ? 1 : 3;
    }
  }
  const TOffsetLineParams& o = program_.commentDialogs.OffsetLineParams;
  TComEntityHeader* entity = pick.entity;
  ComFLinDataTyp* first = nullptr;
  TCommentLineTools tools(*store);
  tools.AddOffsetLine(kind, entity, index, first, o.Rounded, o.Side, o.Pitch, o.Count);
  if (TCommentPainters* p = w.form().CommentPainters()) {
    // Draws first and everything after it in the chain, so it counts on the new lines standing
    // there together. If none was made, first stays null and nothing is drawn.
    for (TComEntityHeader* n = first; n; n = n->next)
      if (!n->deleted) p->DrawComment(cpmCopy, ckPolyline, n);
  }
  in.ToolStep = 0;
}

}  // namespace kv
