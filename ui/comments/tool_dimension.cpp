// The dimension tool: its definition points picked one by one or taken
// from picked lines, circles and arcs, the dimension following the cursor
// to the position of its line, and the dimension made as comments.
#include <QMessageBox>
#include <cmath>

#include "comments/comment_dimension.h"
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

// Runs a click-by-click sequence on ToolStep that fills DimensionTemplate and shows its progress.
// Odd steps wait for the cursor and even steps have something on the picture that follows it, so a
// move turns 1 into 2 and a click turns 2 into 3. Steps up to 8 gather definition points, while 9
// and 10 place the dimension line. Moves write points straight into the template, and a click
// fixes what the last move left there. Marks are drawn in XOR, so drawing one again from unchanged
// data erases it.
int32_t Round(double v) { return RoundSaturate(v); }

}  // namespace

// The crosses of the definition points fixed so far: by points one a
// step pair, by lines two a line; from step 9 every point but the line's
// position.
int TDrawingTools::FixedDimensionPoints(uint8_t step) const {
  const ComDimDataTyp& d = Store()->DimensionTemplate;
  const bool angle = d.kind == dkAngle;
  if (step >= 9) return angle ? 4 : 2;
  if (d.designation == 2) return step >= 3 ? 2 : 0;
  return step >= 3 ? (step - 1) / 2 : 0;
}

// Toggles the tool's picture for a step: one call shows it, and a second with the same template
// and step takes it off. An odd step has the fixed crosses alone.
void TDrawingTools::DrawDimensionMarks(TKorvane2Widget& w, uint8_t step) {
  TKorvane2Form& f = w.form();
  const ComDimDataTyp& d = Store()->DimensionTemplate;
  SetPltMarkPen(f);
  const int fixed = FixedDimensionPoints(step);
  for (int i = 0; i < fixed; ++i) DrawPointMark(f, false, d.px[std::size_t(i)], d.py[std::size_t(i)]);
  if (step % 2 != 0) return;
  if (step == 10) {
    DrawDimension(f, d, cpmXor);
  } else if (d.designation == 2) {
    if (edit.DimItemShown) DrawFoundItemMark(f, edit.DimItem);
  } else {
    // Steps 2, 4, 6 and 8 follow points 0, 1, 2 and 3; step 6 gives 6 / 2 - 1 = 2.
    const std::size_t i = std::size_t(step / 2 - 1);
    DrawPointMark(f, false, d.px[i], d.py[i]);
  }
}

void TDrawingTools::EndDimension(TKorvane2Widget& w, uint8_t) {
  TInputState& in = program_.Input;
  // The marks come off while ToolStep and DimItemShown still tell which ones are on the picture,
  // so both are reset afterwards.
  if (Store() && in.ToolStep != 0) DrawDimensionMarks(w, in.ToolStep);
  edit.DimItemShown = false;
  in.ToolStep = 0;
}

void TDrawingTools::RedrawDimensionMarks(TKorvane2Widget& w) {
  TInputState& in = program_.Input;
  if (!Store() || in.ToolStep == 0) return;
  // Suspended at an odd step: the fixed points only.
  SetPltMarkPen(w.form());
  const ComDimDataTyp& d = Store()->DimensionTemplate;
  for (int i = 0; i < FixedDimensionPoints(in.ToolStep); ++i)
    DrawPointMark(w.form(), false, d.px[std::size_t(i)], d.py[std::size_t(i)]);
  edit.DimItemShown = false;
}

// The item under the cursor by the dimension's kind; its definition
// points. False when nothing usable lies there.
bool TDrawingTools::SearchDimensionItem(TKorvane2Widget& w, bool second) {
  TKorvane2Form& f = w.form();
  ComDimDataTyp& d = Store()->DimensionTemplate;
  const TInputState& in = program_.Input;
  // The search works in units of 25 comment units: a cursor at 2500 is looked up at 100, and the
  // points found are multiplied by 25 again.
  double x = in.CurrentPoint.x / 25, y = in.CurrentPoint.y / 25;
  const bool circles = (d.kind == dkRadius || d.kind == dkDiameter) && !second;
  TFoundItem it;
  if (circles) {
    TInputPoint tangent;
    w.Search().FoundItem = TFoundItem{};
    TSearchRequest q;
    q.pickX = x;
    q.pickY = y;
    if (w.Search().SearchArc(q, false)) it = w.Search().FoundItem;
    (void)tangent;
  } else {
    TSearchRequest q;
    q.mode = smLine;
    q.pickX = x;
    q.pickY = y;
    uint8_t stage = 0;
    w.Search().SearchDrawingAndComments(q, stage);
    if (q.found != 0) it = w.Search().FoundItem;
  }
  // Kind 1 counts as nothing found. The template's points then keep their former values, and
  // CommitDimension reads DimFound to refuse the click.
  edit.DimFound = it.kind != 1;
  if (!edit.DimFound) return false;
  edit.DimItem = it;
  edit.DimItemShown = true;
  DrawFoundItemMark(f, it);
  const std::size_t a = second ? 2 : 0, b = second ? 3 : 1;
  auto onCircle = [&](double angle, double& px, double& py) {
    px = (it.cx + it.radius * CosDeg(angle) * it.xFactor) * 25;
    py = (it.cy + it.radius * SinDeg(angle) * it.yFactor) * 25;
  };
  double x1, y1, x2, y2;
  if (it.kind == 2) {
    x1 = it.x1 * 25, y1 = it.y1 * 25, x2 = it.x2 * 25, y2 = it.y2 * 25;
  } else if (circles) {
    // The circle point lies in the cursor's direction. With centre (100, 100), radius 50, both
    // factors 1 and the cursor at (160, 100), the angle is 0 and the point is (3750, 2500). A
    // radius then starts at the centre, (2500, 2500), and a diameter at the opposite point, (1250,
    // 2500).
    const double angle = ArcTan2Deg(y - it.cy, x - it.cx);
    onCircle(angle, x2, y2);
    if (d.kind == dkRadius) {
      x1 = it.cx * 25, y1 = it.cy * 25;
    } else {
      onCircle(angle + 180, x1, y1);
    }
  } else {
    onCircle(it.startAngle, x1, y1);
    onCircle(it.endAngle, x2, y2);
  }
  d.px[a] = Round(x1), d.py[a] = Round(y1);
  d.px[b] = Round(x2), d.py[b] = Round(y2);
  return true;
}

void TDrawingTools::MoveDimension(TKorvane2Widget& w, int32_t x, int32_t y) {
  TInputState& in = program_.Input;
  TCommentStore* store = Store();
  if (!store) return;
  TKorvane2Form& f = w.form();
  ComDimDataTyp& d = store->DimensionTemplate;
  if (in.SamePointSnap != 0)
    SnapToSamePoint(w, x, y, false);
  else
    in.CurrentPoint = {double(x), double(y)};
  const int32_t cx = Round(in.CurrentPoint.x), cy = Round(in.CurrentPoint.y);
  const uint8_t step = in.ToolStep;
  SetPltMarkPen(f);
  const bool byLines = d.designation == 2;
  if (step <= 4 && byLines && (step <= 2 || d.kind == dkAngle)) {
    // The old mark must come off before the search, which replaces DimItem. When nothing is found
    // the step stays as it is and no mark is shown.
    if (edit.DimItemShown) DrawFoundItemMark(f, edit.DimItem);
    edit.DimItemShown = false;
    if (SearchDimensionItem(w, step >= 3)) in.ToolStep = step <= 2 ? 2 : 4;
    return;
  }
  if (step <= 8) {
    // Steps 1 and 2 share point 0, 3 and 4 share point 1, and so on up to point 3; the step
    // becomes the even one of its pair.
    const std::size_t i = std::size_t((step - 1) / 2);
    if (step % 2 == 0) DrawPointMark(f, false, d.px[i], d.py[i]);
    d.px[i] = cx;
    d.py[i] = cy;
    DrawPointMark(f, false, cx, cy);
    in.ToolStep = uint8_t(2 * i + 2);
    return;
  }
  // The old picture is erased from the old position, so this has to come before px and py change.
  if (step == 10) DrawDimension(f, d, cpmXor);
  const std::size_t i = d.kind == dkAngle ? 4 : 2;
  d.px[i] = cx;
  d.py[i] = cy;
  DrawDimension(f, d, cpmXor);
  in.ToolStep = 10;
}

void TDrawingTools::CommitDimension(TKorvane2Widget& w, uint8_t step, int32_t x, int32_t y) {
  TInputState& in = program_.Input;
  TCommentStore* store = Store();
  if (!store) return;
  TKorvane2Form& f = w.form();
  ComDimDataTyp& d = store->DimensionTemplate;
  const bool byLines = d.designation == 2;
  const bool lineStep = byLines && step <= (d.kind == dkAngle ? 4 : 2);
  if (in.SamePointSnap == 1) {
    TakePoint(w, step, x, y);
    return;
  }
  // A click with no item under it keeps the step, so the pick can be repeated. NotFoundRetry
  // stands in for the message box when it is set, and an unattended run shows nothing.
  if (lineStep && !edit.DimFound) {
    in.ToolStep = step;
    if (edit.NotFoundRetry)
      edit.NotFoundRetry(&w, QString::fromUtf8(kDataNotFound));
    else if (!Unattended())
      ShowMessageBox(&w, QMessageBox::Warning, QString::fromUtf8(kDataNotFound), QMessageBox::Retry);
    return;
  }
  if (in.SamePointSnap == 2) EraseSameCross(w);
  in.SamePointSnap = 0;
  SetPltMarkPen(f);
  auto crossesAt = [&](std::size_t a, std::size_t b) {
    DrawPointMark(f, false, d.px[a], d.py[a]);
    DrawPointMark(f, false, d.px[b], d.py[b]);
  };
  switch (step) {
    case 2:
      // By lines, the item's mark is exchanged for crosses on its two points. By points, the cross
      // that MoveDimension drew stays on as a fixed one.
      if (byLines) {
        if (edit.DimItemShown) DrawFoundItemMark(f, edit.DimItem);
        edit.DimItemShown = false;
        crossesAt(0, 1);
        in.ToolStep = d.kind == dkAngle ? 3 : 9;
      } else {
        in.ToolStep = 3;
      }
      break;
    case 4:
      if (byLines) {
        if (edit.DimItemShown) DrawFoundItemMark(f, edit.DimItem);
        edit.DimItemShown = false;
        crossesAt(2, 3);
        in.ToolStep = 9;
      } else {
        // An angle by points needs four points and goes on through steps 5 to 8; the other kinds
        // already have their two.
        in.ToolStep = d.kind == dkAngle ? 5 : 9;
      }
      break;
    case 6: in.ToolStep = 7; break;
    case 8: in.ToolStep = 9; break;
    case 10: {
      DrawDimensionMarks(w, 10);
      DrawDimension(f, d, 2);
      // The parts made are drawn as they now are: comments.
      DrawDimension(f, d, cpmCopy);
      in.ToolStep = 1;
      break;
    }
    default: in.ToolStep = step; break;
  }
  in.AnchorPoint = in.CurrentPoint;
}

}  // namespace kv
