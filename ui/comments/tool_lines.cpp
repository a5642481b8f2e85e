// The edit tools that make lines: long construction lines across the
// drawing, trimming, connecting two lines, and regular polygons; their
// rubber bands, marks and commits.
#include <QMessageBox>
#include <cmath>

#include "comments/comment_line_tools.h"
#include "comments/comment_store.h"
#include "model/numeric.h"
#include "render/comment_painters.h"
#include "ui/comments/drawing_tools.h"
#include "ui/measuring_tools.h"
#include "ui/message_parent.h"
#include "ui/windows/drawing_widget.h"
#include "ui/windows/main_window.h"

namespace kv {

namespace {

int32_t Round(double v) { return RoundSaturate(v); }

// Folds a line tools' mark into the record the mark drawing takes: kind 2 stays 2 and any other
// kind becomes 0, so the result never carries 1, the kind MoveLongLine reads as nothing found.
TFoundItem FoundOf(const TComMarkRecord& m) {
  TFoundItem it;
  it.kind = m.kind == 2 ? 2 : 0;
  it.x1 = m.x1, it.y1 = m.y1, it.x2 = m.x2, it.y2 = m.y2;
  it.cx = m.cx, it.cy = m.cy, it.radius = m.radius;
  it.startAngle = m.startAngle, it.endAngle = m.endAngle;
  it.direction = m.direction;
  return it;
}

}  // namespace

// ---- shared -------------------------------------------------------------------------------------

TCommentLineTools& TDrawingTools::LineTools(TKorvane2Widget& w) {
  // Made on first use and kept until DropLineTools, because a pick made by one call is needed by
  // later ones. Store() is dereferenced unchecked, so callers return early when it is null. The
  // settings below are copied on each call, so a change takes effect with the next mouse move.
  if (!lineTools_) lineTools_ = std::make_unique<TCommentLineTools>(*Store());
  lineTools_->PickTolerance = double(PickTolerance(w)) * 25;
  lineTools_->MarkColor = uint8_t(program_.settings.MarkColor);
  lineTools_->ConnectRadius = edit.ConnectRadius;
  return *lineTools_;
}

// The line tools hold entities of the store: they go with the tool.
void TDrawingTools::DropLineTools() {
  if (lineTools_) lineTools_->DisposePreview();
  lineTools_.reset();
  // PreviewShown points to a polyline got from the line tools, so it must not outlive them:
  // RedrawConnectMarks would draw through it.
  edit.PreviewShown = nullptr;
}

// Drawing the same record a second time takes the mark off again. Callers must therefore draw the
// old mark once more before they overwrite FirstMark or SecondMark, or a stray mark stays on the
// screen.
void TDrawingTools::DrawMark(TKorvane2Widget& w, const TComMarkRecord& m) {
  SetPltMarkPen(w.form());
  ComPltSearchedLin(w.form(), FoundOf(m));
}

// A set NotFoundOk handler takes the place of the message box; without one, an unattended run
// shows nothing.
void TDrawingTools::ShowNotFoundOk(TKorvane2Widget& w) {
  if (edit.NotFoundOk)
    edit.NotFoundOk(&w, QString::fromUtf8(kDataNotFound));
  else if (!Unattended())
    ShowMessageBox(&w, QMessageBox::Warning, QString::fromUtf8(kDataNotFound));
}

// ---- long lines ----------------------------------------------------------------------------------

void TDrawingTools::EndLongLine(TKorvane2Widget& w, uint8_t) {
  // Step 2 means that the band is on the screen, so this second drawing removes it. The step has
  // to be tested before it is reset below.
  if (program_.Input.ToolStep == 2) DrawLineBand(w);
  if (edit.LongLineItemShown) DrawFoundItemMark(w.form(), edit.LongLineItem);
  edit.LongLineItemShown = false;
  program_.Input.ToolStep = 0;
}

void TDrawingTools::MoveLongLine(TKorvane2Widget& w, int32_t x, int32_t y) {
  TInputState& in = program_.Input;
  if (!Store()) return;
  TEditToolState& e = edit;
  if (in.SamePointSnap != 0)
    SnapToSamePoint(w, x, y);
  else
    in.CurrentPoint = {double(x), double(y)};
  // The old band and item mark go first, while LineTemplate and LongLineItem still hold what was
  // drawn; both are overwritten further down.
  if (in.ToolStep == 2) DrawLineBand(w);
  if (e.LongLineItemShown) DrawFoundItemMark(w.form(), e.LongLineItem);
  e.LongLineItemShown = false;
  // Kind 3 takes its direction from the item under the cursor. A line from (0,0) to (10,10) gives
  // 45 plus Angle2. For other items the direction is square to the radius at the middle angle: 0
  // to 90 gives 45 + 90 = 135, plus Angle2. With nothing found, the last angle stays in force.
  if (e.LongLineKind == 3) {
    // The search works in drawing units, which are comment coordinates divided by 25.
    double sx = in.CurrentPoint.x / 25, sy = in.CurrentPoint.y / 25;
    w.Search().FoundItem = TFoundItem{};
    ShowSnapItem(w.form(), w.Search(), true, true, sx, sy);
    const TFoundItem it = w.Search().FoundItem;
    e.LongLineItem = it;
    e.LongLineItemShown = it.kind != 1;
    if (it.kind == 2)
      e.LongLineAngle = ArcTan2Deg(it.y2 - it.y1, it.x2 - it.x1) + e.Angle2;
    else if (it.kind != 1)
      e.LongLineAngle = (it.startAngle + it.endAngle) / 2 + 90 + e.Angle2;
  }
  // The end points are written straight into LineTemplate, which the band shows and CommitLongLine
  // later stores. Step 1 records that no line resulted and no band is shown.
  if (LongLineThrough(Round(in.CurrentPoint.x), Round(in.CurrentPoint.y), state.LineTemplate)) {
    DrawLineBand(w);
    in.ToolStep = 2;
  } else {
    in.ToolStep = 1;
  }
}

// Puts the ends of the line through (x, y) at LongLineAngle into t, using the drawing's extents
// scaled to comment coordinates: an extent of 4 becomes 100. False means there is no such line.
// MoveInputToHit also calls this, on a copy of a line already made.
bool TDrawingTools::LongLineThrough(int32_t x, int32_t y, ComLinDataTyp& t) const {
  const TExtents& ext = program_.drawing->dl.DrawingExtents;
  return AnyAngLine(Round(double(ext.xmin) * 25), Round(double(ext.ymin) * 25), Round(double(ext.xmax) * 25),
                    Round(double(ext.ymax) * 25), x, y, edit.LongLineAngle, t.x1, t.y1, t.x2, t.y2) != 0;
}

void TDrawingTools::CommitLongLine(TKorvane2Widget& w, uint8_t step, int32_t x, int32_t y) {
  TInputState& in = program_.Input;
  TCommentStore* store = Store();
  if (!store) return;
  if (!TakePoint(w, step, x, y)) return;
  in.SamePointSnap = 0;
  if (edit.LongLineItemShown) DrawFoundItemMark(w.form(), edit.LongLineItem);
  edit.LongLineItemShown = false;
  in.AnchorPoint = in.CurrentPoint;
  // With step 1 the next MoveLongLine skips its erasing draw. Left at 2, that draw would wipe the
  // picture of the line just made.
  in.ToolStep = 1;
  // The line as the rubber band showed it; its picture stays that band.
  if (step != 2) return;
  ComLinDataTyp* line = nullptr;
  store->AddLineComment(nullptr, true, line, state.LineTemplate);
  state.LastCreatedComment = line;
  state.LastCreatedKind = ckLine;
}

// ---- trim ---------------------------------------------------------------------------------------------

void TDrawingTools::EndTrim(TKorvane2Widget& w, uint8_t) {
  if (program_.Input.ToolStep == 2) DrawMark(w, edit.FirstMark);
  DropLineTools();
  program_.Input.ToolStep = 0;
}

void TDrawingTools::RedrawTrimMarks(TKorvane2Widget& w) {
  if (program_.Input.ToolStep == 2) DrawMark(w, edit.FirstMark);
}

// Marks what a trim at the cursor would take. The call with 0 only serves the mark here;
// CommitTrim repeats it with 1 and then reads the old and new comments.
void TDrawingTools::MoveTrim(TKorvane2Widget& w, int32_t x, int32_t y) {
  TInputState& in = program_.Input;
  if (!Store()) return;
  if (in.ToolStep == 2) DrawMark(w, edit.FirstMark);
  TCommentLineTools& lt = LineTools(w);
  int32_t count = 0;
  lt.TrimCommentLine(0, count, x, y);
  if (count > 0) {
    edit.FirstMark = lt.Mark();
    DrawMark(w, edit.FirstMark);
    in.ToolStep = 2;
  } else {
    in.ToolStep = 1;
  }
  // CommitTrim ignores the release coordinates and trims at this point, so the trim matches the
  // mark last shown.
  in.CurrentPoint = {double(x), double(y)};
}

void TDrawingTools::CommitTrim(TKorvane2Widget& w, uint8_t step, int32_t, int32_t) {
  TInputState& in = program_.Input;
  TCommentStore* store = Store();
  if (!store) return;
  if (step == 2) DrawMark(w, edit.FirstMark);
  TCommentLineTools& lt = LineTools(w);
  int32_t count = 0;
  lt.TrimCommentLine(1, count, in.CurrentPoint.x, in.CurrentPoint.y);
  if (count > 0 && lt.TrimmedOld()) {
    if (TCommentPainters* p = w.form().CommentPainters()) {
      // The old comment is erased before its remaining pieces, at most two, are drawn; the other
      // way round the erasing would take them off too.
      p->DrawComment(cpmErase, lt.TrimmedKind(), lt.TrimmedOld());
      for (int i = 0; i < 2; ++i)
        if (TComEntityHeader* n = lt.TrimmedNew(i)) p->DrawComment(cpmCopy, lt.TrimmedKind(), n);
    }
  }
  in.ToolStep = 1;
}

// ---- connect -----------------------------------------------------------------------------------------

void TDrawingTools::RedrawConnectMarks(TKorvane2Widget& w) {
  // Step 1 has no marks, steps 2 and 3 show the first line's mark, and step 4 adds the second mark
  // and, if there is one, the preview polyline.
  const uint8_t step = program_.Input.ToolStep;
  if (step >= 2) DrawMark(w, edit.FirstMark);
  if (step == 4) {
    DrawMark(w, edit.SecondMark);
    if (edit.PreviewShown) {
      if (TCommentPainters* p = w.form().CommentPainters())
        p->DrawPolylineComment(*edit.PreviewShown, cpmXor);
    }
  }
}

// The marks go (drawn once more), then the preview polyline is freed.
void TDrawingTools::EndConnect(TKorvane2Widget& w, uint8_t) {
  RedrawConnectMarks(w);
  DropLineTools();
  program_.Input.ToolStep = 0;
}

void TDrawingTools::MoveConnect(TKorvane2Widget& w, int32_t x, int32_t y) {
  TInputState& in = program_.Input;
  if (!Store()) return;
  TCommentLineTools& lt = LineTools(w);
  TCommentPainters* p = w.form().CommentPainters();
  int32_t code = 0;
  // Up to step 2 the first line is sought. From step 3 on it is fixed, its mark stays untouched,
  // and only the second line and the preview follow the cursor.
  if (in.ToolStep <= 2) {
    if (in.ToolStep == 2) DrawMark(w, edit.FirstMark);
    lt.FindConnectLineEnd(1, code, x, y);
    if (code != 0) {
      edit.FirstMark = lt.Mark();
      DrawMark(w, edit.FirstMark);
      in.ToolStep = 2;
    } else {
      in.ToolStep = 1;
    }
  } else {
    if (in.ToolStep == 4) {
      // The preview must be taken off while PreviewShown still points to the polyline that was
      // drawn, before the next search and connection.
      if (edit.PreviewShown && p) p->DrawPolylineComment(*edit.PreviewShown, cpmXor);
      DrawMark(w, edit.SecondMark);
    }
    edit.PreviewShown = nullptr;
    lt.FindConnectLineEnd(2, code, x, y);
    ComFLinDataTyp* preview = code != 0 ? lt.ConnectCommentLines(0) : nullptr;
    if (preview) {
      edit.SecondMark = lt.Mark();
      DrawMark(w, edit.SecondMark);
      if (p) p->DrawPolylineComment(*preview, cpmXor);
      edit.PreviewShown = preview;
      in.ToolStep = 4;
    } else {
      in.ToolStep = 3;
    }
  }
  in.CurrentPoint = {double(x), double(y)};
}

void TDrawingTools::CommitConnect(TKorvane2Widget& w, uint8_t step, int32_t, int32_t) {
  TInputState& in = program_.Input;
  TCommentStore* store = Store();
  if (!store) return;
  // The first click only fixes the marked line: its mark stays drawn and its pick stays in the
  // line tools for the second search.
  if (step == 2) {
    edit.PreviewShown = nullptr;
    in.ToolStep = 3;
    return;
  }
  // A click with no line under the cursor leaves the step as it was, so the search goes on.
  if (step != 4) {
    in.ToolStep = step;
    return;
  }
  TCommentLineTools& lt = LineTools(w);
  TCommentPainters* p = w.form().CommentPainters();
  if (edit.PreviewShown && p) p->DrawPolylineComment(*edit.PreviewShown, cpmXor);
  edit.PreviewShown = nullptr;
  DrawMark(w, edit.SecondMark);
  DrawMark(w, edit.FirstMark);
  int32_t code = 0;
  // Only the second line is searched again, at the last cursor position; the first pick is still
  // the one from MoveConnect. The call with 1 then makes the lasting polyline, where 0 gave the
  // preview.
  lt.FindConnectLineEnd(2, code, in.CurrentPoint.x, in.CurrentPoint.y);
  ComFLinDataTyp* joined = code != 0 ? lt.ConnectCommentLines(1) : nullptr;
  if (joined) {
    if (p) {
      for (int i = 0; i < 2; ++i) {
        const TCommentLineTools::TConnectPick& pick = lt.Pick(i);
        if (pick.entity) p->DrawComment(cpmErase, pick.kind, pick.entity);
      }
      p->DrawComment(cpmCopy, ckPolyline, joined);
    }
  } else {
    w.update();
    ShowNotFoundOk(w);
  }
  // Joined or not, the tool starts over with the search for a first line.
  in.ToolStep = 1;
}

// ---- regular polygons --------------------------------------------------------------------------------

void TDrawingTools::DrawPolygonBand(TKorvane2Widget& w) {
  TCommentPainters* p = w.form().CommentPainters();
  if (!p) return;
  const TRegularPolygonRadii& r = program_.commentDialogs.RegularPolygonRadii;
  const TInputPoint& c = program_.Input.AnchorPoint;
  p->DrawRegularPolygon(state.PolylineTemplate, edit.PolygonSides, cpmXor, edit.PolygonAngle, r.Major,
                        r.Minor, c.x, c.y);
}

void TDrawingTools::EndPolygon(TKorvane2Widget& w, uint8_t) {
  if (program_.Input.ToolStep == 2) DrawPolygonBand(w);
  program_.Input.ToolStep = 0;
}

void TDrawingTools::MovePolygon(TKorvane2Widget& w, int32_t x, int32_t y) {
  TInputState& in = program_.Input;
  if (!Store()) return;
  if (in.SamePointSnap != 0)
    SnapToSamePoint(w, x, y);
  else
    in.CurrentPoint = {double(x), double(y)};
  // The band is centred on AnchorPoint, so the old one has to be removed before AnchorPoint moves
  // to the new position.
  if (in.ToolStep == 2) DrawPolygonBand(w);
  in.AnchorPoint = in.CurrentPoint;
  DrawPolygonBand(w);
  in.ToolStep = 2;
}

void TDrawingTools::CommitPolygon(TKorvane2Widget& w, uint8_t step, int32_t x, int32_t y) {
  TInputState& in = program_.Input;
  TCommentStore* store = Store();
  if (!store) return;
  if (!TakePoint(w, step, x, y)) return;
  in.SamePointSnap = 0;
  in.ToolStep = 1;
  // The polygon lies where the rubber band was last drawn, not at the
  // release point.
  if (step != 2) return;
  // Unlike the long line's band, this one is removed, and the stored polygon is then drawn in its
  // place in copy mode.
  DrawPolygonBand(w);
  const TRegularPolygonRadii& r = program_.commentDialogs.RegularPolygonRadii;
  ComFLinDataTyp* polygon = nullptr;
  store->AddRegularPolygon(polygon, state.PolylineTemplate, edit.PolygonSides, edit.PolygonAngle, r.Minor,
                           r.Major, Round(in.AnchorPoint.x), Round(in.AnchorPoint.y));
  if (polygon) {
    if (TCommentPainters* p = w.form().CommentPainters()) p->DrawPolylineComment(*polygon, cpmCopy);
  }
  // MoveInputToHit shifts this polygon by the distance from AnchorPoint, so the centre must still
  // be there: from (100,200) to a hit at (125,200) it moves by 25 and 0.
  state.LastCreatedComment = polygon;
  state.LastCreatedKind = ckPolyline;
}

}  // namespace kv
