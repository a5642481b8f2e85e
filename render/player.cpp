// The display-list player: draws the current page on the current device.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <type_traits>

#include "hpgl/labels.h"
#include "model/numeric.h"
#include "program/text_file.h"
#include "render/comment_painters.h"
#include "render/devices.h"
#include "render/render_view.h"
#include "render/text_frame.h"
#include "render/text_renderer.h"

namespace kv {

namespace {

// The bound keeps a huge coordinate or length within int32_t.
int32_t RoundI(double v) { return RoundClamp(v, -400000000, 400000000); }

// Ops 31 and 32 carry the anisotropy factors before their operands; ops 6
// and 7 put them back to 1.
void ReadAnisotropy(TDisplayListReader& r, bool aniso, TPlayerState& p) {
  // Must be called before the record's other operands are read, as the two factors come first. The
  // factors stay in the player state after the record, so a plain circle or arc has to clear what
  // an earlier anisotropic record or a scaled polygon left.
  if (aniso) {
    p.xFactor = r.Single();
    p.yFactor = r.Single();
    p.scaled = true;
  } else if (p.scaled) {
    p.xFactor = p.yFactor = 1;
    p.scaled = false;
  }
}

// The records that draw an element of the page (a point, an arc or
// circle, a fill, a label, an image).
bool DrawsElement(uint8_t op) {
  switch (op) {
    case opPoint:
    case opCircle:
    case opCircleAniso:
    case opArc:
    case opArcAniso:
    case opFilledRect:
    case opEdgedRect:
    case opFilledPolygon:
    case opEdgedPolygon:
    case opLabel:
    case opRasterImage: return true;
    default: return false;
  }
}

// Box of a segment against the view rectangle: 0 outside, 2 inside, 1 across.
int SegmentViewTest(const TViewTransform& v, double x0, double y0, double x1, double y1) {
  const double minx = std::min(x0, x1), maxx = std::max(x0, x1);
  const double miny = std::min(y0, y1), maxy = std::max(y0, y1);
  // Touching an edge does not count as outside. The test looks at the box and not at the line, so
  // 1 only means that the segment cannot be ruled out: in a view of 0..100, a line from (-50,60)
  // to (60,170) gives 1 although it passes the corner.
  if (v.X1 < minx || v.X0 > maxx || v.Y1 < miny || v.Y0 > maxy) return 0;
  if (v.X0 <= minx && maxx <= v.X1 && v.Y0 <= miny && maxy <= v.Y1) return 2;
  return 1;
}

}  // namespace

// Paints the view's area in the device's background colour, or nothing when the device reports no
// colour or there is no canvas. It has to run before the page's elements, because it copies over
// whatever is there.
void TRenderView::FillBackground() {
  uint32_t color;
  if (!Device().BackgroundColor(ctx_, color)) return;
  TDeviceContext* dc = Canvas();
  if (!dc) return;
  UseMirrorView();
  int32_t ax, ay, bx, by;
  ctx_.WorldToDevice(view.X0d, view.Y0d, ax, ay);
  ctx_.WorldToDevice(view.X1d, view.Y1d, bx, by);
  TDcBrush b;
  b.color = color;
  dc->SetBrush(b);
  const TRop2 old = dc->SetRop2(TRop2::CopyPen);
  // Mirroring or a downward device axis can swap the converted corners, so they are sorted first.
  // One is added to reach a pixel beyond the larger corner.
  dc->FillRect(std::min(ax, bx), std::min(ay, by), std::max(ax, bx) + 1, std::max(ay, by) + 1);
  dc->SetRop2(old);
}

// Puts the player, the line types and the pen back to their page-start values, so that a page
// never depends on the one played before it. RenderPage calls it a second time when comment layers
// were drawn under the drawing.
void TRenderView::ResetPageState() {
  TPlayerState& p = player;
  const TExtents& e = drawing_.dl.DrawingExtents;
  const TDeviceCaps& caps = Device().Caps();
  // The extents lie 20 units outside the drawing, so adding 20 puts the anchor on the drawing's
  // own lower left corner.
  p.anchorX = e.xmin + 20.0;
  p.anchorY = e.ymin + 20.0;
  Device().StartPage(ctx_);
  InitLineTypePatterns(ctx_.LineTypePatterns, settings_);
  p.transparency = 1;
  ctx_.PenReselect = true;
  for (int i = 1; i <= 8; ++i) {
    p.rfPatterns[i].fill(255);
    // While a slot is marked default, PlayFillType replaces its pattern by a solid or level fill.
    // Slots run from 1 to 8.
    p.rfDefault[i] = true;
  }
  p.shading = false;
  p.shadeLevel = 100;
  // Shade steps count to 100 on devices that shade by level and to 16 on the others.
  p.shadeStep = caps.shadesByLevel ? 100 : 16;
  // Colour records change the job's copy, not the pen table. Copying the table again drops the
  // colours set by the previous play.
  job_->PenColors = pens_.PenTableColors;
  p.label = txtdatatyp{};
  p.labelOriginGiven = 1;
  p.fontSet = 0;
  // Rotation 1 to 4 gives 0, 90, 180 or 270 degrees.
  p.label.direction = (settings_.RequestedRotation - 1) * 90.0;
  p.fillType = 1;
  // The diagonal of the plot area sets the default sizes: for 3000 by 4000 it is 5000, which gives
  // a pattern length of 200 and a hatch spacing of 50. The spacing is never less than 4.
  const double dist = Distance(0, 0, settings_.DefaultPlotAreaWidth, settings_.DefaultPlotAreaHeight);
  if (!caps.drawsLinePatterns)
    ctx_.lines().SetLineType(1, settings_.UserLineTypes ? 100 : RoundI(dist * 0.04));
  ctx_.lines().SetLineType(255, 0);
  p.hatchSpacing = std::max(RoundI(dist * 0.01), 4);
  p.hatchAngle = (settings_.RequestedRotation - 1) * 90.0;
  p.scaled = false;
  p.xFactor = p.yFactor = 1;
  // 252 stands for no merge command: MergePenMode and FillRop answer it with copy, and
  // PlayMergeControl writes it as a bare MC.
  p.mergeCode = 252;
  ctx_.CurrentPen = 0;
  ctx_.ResetDevicePen();
  ctx_.lines().SetLineType(255, 0);
  p.penVisible = true;
  p.penWidthGiven.fill(0);
  p.penWidthGivenFlag = false;
  p.curX = p.curY = p.prevX = p.prevY = 0;
  p.penDown = false;
  // With black at 0 and white at 255, colour components pass through unchanged until a colour
  // range record comes.
  p.colorRange = {0, 255, 0, 255, 0, 255};
  // The value 4 for both ends and joins lets PlaySegment take the device pen's own round shapes.
  p.lineEnds = p.lineJoins = settings_.LineEndShape == 1 ? 1 : 4;
  p.miterLimit = 5.0;
  // The last arc of the previous play (or of a comment) must not set the
  // chords of what this page draws before its own first arc.
  ctx_.arcResolution = TLineState::kDefaultArcResolution;
  Device().StartPageScaling(ctx_);
}

// Used by the width, colour and merge records, where the pen number stays the same but what the
// pen draws with has changed. The current number is set to 0 and the reselect flag raised before
// the call, and the flag is still raised on return.
void TRenderView::ReselectPen() {
  const uint16_t old = ctx_.CurrentPen;
  ctx_.CurrentPen = 0;
  ctx_.PenReselect = true;
  ctx_.SelectPen(old);
  ctx_.PenReselect = true;
}

// Reads one pen colour record and stores the colour for the job. A pen of 256 or more has no
// components and restores the whole table; other pens are followed by three, which must be read in
// full or the next opcode would be taken from the wrong place.
void TRenderView::ApplyPenColorRecord(TDisplayListReader& r) {
  const int16_t pen = r.Int16();
  if (pen >= 256 || pen < 0) {
    if (pen >= 256) job_->PenColors = pens_.PenTableColors;
    if (pen < 0) {
      // A negative pen carries its components too; they are read and dropped.
      r.Int16(), r.Int16(), r.Int16();
    }
    return;
  }
  const std::array<int32_t, 6>& cr = player.colorRange;
  // One component per statement keeps the reading order fixed; inside a single call C++ would not
  // guarantee the order of the arguments.
  const int red = ApplyColorRange(r.Int16(), cr[0], cr[1]);
  const int green = ApplyColorRange(r.Int16(), cr[2], cr[3]);
  const int blue = ApplyColorRange(r.Int16(), cr[4], cr[5]);
  job_->PenColors[pen] = PackRgb(uint8_t(red), uint8_t(green), uint8_t(blue));
}

// The rectangle spans the current point and the given corner, and the current point does not move.
// An outline is drawn for edged records or ignored fills; otherwise the device may write the fill
// itself, then hatch lines are tried, and last the device's own area fill.
void TRenderView::DrawRectangleRecord(uint8_t op, double x, double y) {
  TPlayerState& p = player;
  const double cx = p.curX, cy = p.curY;
  if (!p.penVisible || SegmentViewTest(view, cx, cy, x, y) == 0) return;
  if (op == opEdgedRect || settings_.IgnoreFills) {
    ctx_.lines().MoveToWorld(cx, cy);
    ctx_.lines().LineToWorld(x, cy);
    ctx_.lines().LineToWorld(x, y);
    ctx_.lines().LineToWorld(cx, y);
    ctx_.lines().LineToWorld(cx, cy);
    return;
  }
  const double left = std::min(cx, x), right = std::max(cx, x);
  const double bottom = std::min(cy, y), top = std::max(cy, y);
  // True means that the device has dealt with the fill, so nothing more may be drawn for it.
  if (Device().WriteRectangleFill(ctx_, left, bottom, right, top)) return;
  const TDeviceBlock block(ctx_, true);
  // Fill types above 2 are hatched on every device that gets here, types 1 and 2 only where the
  // device cannot fill rectangles.
  if (p.fillType > 2 || !Device().Caps().fillsRectangles) {
    // Hatching with lines. A negative spacing is used by its size; a spacing
    // of zero draws no hatch lines.
    const double s = std::fabs(double(p.hatchSpacing));
    if (s <= 0) return;
    const int rot = settings_.RequestedRotation;
    const uint8_t ends = p.lineEnds, joins = p.lineJoins;
    // Hatch lines are drawn with ends and joins of 4, whatever the record's line attributes are;
    // the saved values are put back after the loops.
    p.lineEnds = p.lineJoins = 4;
    // Types 1 and 4 get lines in both directions. The others get one direction, horizontal for
    // rotations 1 and 3 and vertical for 2 and 4, so that it turns with the page.
    if (rot == 1 || rot == 3 || p.fillType == 1 || p.fillType == 4) {
      // Lines start one spacing inside and stop before the far edge: from 0 to 100 with spacing 30
      // they lie at 30, 60 and 90.
      for (double yy = bottom + s; yy < top; yy += s) {
        ctx_.lines().MoveToWorld(left, yy);
        ctx_.lines().LineToWorld(right, yy);
      }
    }
    if (rot == 2 || rot == 4 || p.fillType == 1 || p.fillType == 4) {
      for (double xx = left + s; xx < right; xx += s) {
        ctx_.lines().MoveToWorld(xx, bottom);
        ctx_.lines().LineToWorld(xx, top);
      }
    }
    p.lineEnds = ends;
    p.lineJoins = joins;
    return;
  }
  Device().FillRectangle(ctx_, left, bottom, right, top);
}

// Draws the line from the previous point to the current one. PlayPoint calls it before it updates
// the previous point and the previousSegmentDrawn flag, so both still describe the segment before
// this one.
void TRenderView::PlaySegment(TDisplayListReader& r) {
  TPlayerState& p = player;
  const TDevice& device = Device();
  const TDeviceCaps& caps = device.Caps();
  // Round ends and joins are the device pen's own; thin or patterned lines
  // need no shapes. Everything else is a wide line with its ends and joins.
  const bool roundShapes = (p.lineJoins == 4 || p.lineJoins == 6) && p.lineEnds == 4;
  const bool thin = roundShapes || device.DevicePenWidth <= 3 || device.PenWidthUnits <= 14 ||
                    ctx_.lineTypeKind != 0 || (caps.thinLineTypes && ctx_.currentLineType != 255);
  if (!thin) {
    // A wide line of no length has no direction for its ends. When no further point follows, the
    // end is moved one unit to the right to make a dot, and the dot is left out unless it lies
    // wholly in the view.
    if (p.prevX == p.curX && p.prevY == p.curY && !p.previousSegmentDrawn) {
      // Peeking works on a copy of the reader, so r still stands before the next opcode.
      TDisplayListReader peek = r;
      if (peek.NextOpcode() != opPoint) {
        if (SegmentViewTest(view, p.prevX, p.prevY, p.curX, p.curY) != 2) return;
        p.curX += 1;
      }
    }
    ctx_.lines().DrawThickPolyline(r);
    return;
  }
  const int test = SegmentViewTest(view, p.prevX, p.prevY, p.curX, p.curY);
  if (test == 1) {
    // A segment across the view's edge makes its own move, because the one before it may have been
    // outside and not drawn, which leaves the line position behind.
    ctx_.lines().MoveToWorld(p.prevX, p.prevY);
    if (p.previousSegmentDrawn) ctx_.lines().movePending = false;
    ctx_.lines().LineToWorld(p.curX, p.curY);
  } else if (test == 2) {
    TDisplayListReader peek = r;
    const bool nextIsPoint = peek.NextOpcode() == opPoint;
    if (p.prevX != p.curX || p.prevY != p.curY || !caps.zeroLengthDots || p.previousSegmentDrawn ||
        nextIsPoint) {
      // No move is needed in a running line. This segment starts inside the view, so the one
      // before it ended inside and was drawn up to this point.
      if (!p.previousSegmentDrawn) ctx_.lines().MoveToWorld(p.prevX, p.prevY);
      ctx_.lines().LineToWorld(p.curX, p.curY);
    } else {
      // On devices that need a dot for a line of no length, starting one unit to the right gives
      // it some length to draw.
      if (!p.previousSegmentDrawn) ctx_.lines().MoveToWorld(p.prevX + 1, p.prevY);
      ctx_.lines().LineToWorld(p.curX, p.curY);
    }
  } else if (ctx_.lineTypeKind != 0 && ctx_.currentLineType >= 0) {
    // Nothing is drawn outside the view, but the pattern moves on by the segment's length, so the
    // dashes fall in the right place when the line comes back into view.
    ctx_.lines().patternPhase += Distance(p.prevX, p.prevY, p.curX, p.curY);
  }
}

void TRenderView::DrawTextRecord(const txtdatatyp& label) {
  if (label.text.empty()) return;
  TTextFrame frame(*this, label);
  frame.Run();
}

// ---- records -----------------------------------------------------------------

void TRenderView::PlaySelectPen(TDisplayListReader& r, uint8_t) {
  TPlayerState& p = player;
  const uint8_t n = r.Byte();
  ctx_.SelectPen(n);
  // A hidden pen draws nothing, yet the handlers still read their operands and follow the
  // position, so later records start from the right point.
  p.penVisible = pens_.PenDisplayFlags[n] != 0;
  // When the pen changes in the middle of a line, the new pen goes on from the current point.
  if (p.penDown) ctx_.lines().MoveToWorld(p.curX, p.curY);
}

void TRenderView::PlayPenUp(TDisplayListReader&, uint8_t) {
  TPlayerState& p = player;
  p.penDown = false;
  p.previousSegmentDrawn = false;
  // The next line starts its pattern from the beginning.
  ctx_.lines().patternPhase = 0;
}

void TRenderView::PlayPenDown(TDisplayListReader&, uint8_t) {
  TPlayerState& p = player;
  p.penDown = true;
}

void TRenderView::PlayPoint(TDisplayListReader& r, uint8_t) {
  TPlayerState& p = player;
  const double x = r.Double(), y = r.Double();
  p.curX = x;
  p.curY = y;
  if (p.penVisible && p.penDown) PlaySegment(r);
  // The previous point follows with the pen up as well, so the first segment after pen down starts
  // here. It is copied from curX and not from x, since PlaySegment may have moved the end of a
  // dot.
  p.prevX = p.curX;
  p.prevY = p.curY;
  p.previousSegmentDrawn = p.penDown;
}

void TRenderView::PlayCircle(TDisplayListReader& r, uint8_t op) {
  TPlayerState& p = player;
  ReadAnisotropy(r, op == opCircleAniso, p);
  const double radius = r.Double();
  // The resolution is kept even when the pen is hidden, and stays in force until the next circle
  // or arc or the next page reset.
  ctx_.arcResolution = r.Int32();
  if (p.penVisible) ctx_.DrawCircle(p.scaled, p.xFactor, p.yFactor, p.curX, p.curY, radius);
  ctx_.lines().patternPhase = 0;
}

void TRenderView::PlayArc(TDisplayListReader& r, uint8_t op) {
  TPlayerState& p = player;
  const TDeviceCaps& caps = Device().Caps();
  ReadAnisotropy(r, op == opArcAniso, p);
  const double cx = r.Double(), cy = r.Double();
  double sweep = r.Double();
  ctx_.arcResolution = r.Int32();
  if (!caps.fullTurnArcs) {
    // On these devices an arc with equal start and end cannot stand for a full turn, so it is cut
    // to 359.99 degrees. The end point worked out below stops short by the same amount.
    if (sweep == 360) sweep = 359.99;
    if (sweep == -360) sweep = -359.99;
  }
  double x = p.curX, y = p.curY;
  if (p.scaled && p.xFactor != 0 && p.yFactor != 0) {
    // The current point lies on the stretched curve; dividing by the factors brings it back to the
    // plain circle. With centre 0 and factor 2, x 200 becomes 100, the radius is 100, and after
    // half a turn the end is stretched back to -200. A factor of zero skips the division.
    x = cx + (x - cx) / p.xFactor;
    y = cy + (y - cy) / p.yFactor;
  }
  const double radius = Distance(cx, cy, x, y);
  const double a0 = ArcTan2Deg(y - cy, x - cx), a1 = a0 + sweep;
  if (p.penVisible) ctx_.DrawArc(p.scaled, sweep > 0, p.xFactor, p.yFactor, cx, cy, radius, a0, a1);
  const double xf = p.scaled ? p.xFactor : 1, yf = p.scaled ? p.yFactor : 1;
  // The pen ends on the arc's end point whether or not the arc was drawn, and the next segment
  // continues from there.
  p.curX = cx + CosDeg(a1) * radius * xf;
  p.curY = cy + SinDeg(a1) * radius * yf;
  p.prevX = p.curX;
  p.prevY = p.curY;
}

void TRenderView::PlayPenWidth(TDisplayListReader& r, uint8_t) {
  TPlayerState& p = player;
  const int32_t w = r.Int32(), pen = r.Int32();
  if (settings_.IgnorePenWidth) return;
  // Widths come in thousandths of a millimetre, so 350 is 0.35 mm; a negative width also gives
  // 0.35. A pen number outside 0 to 255 sets the width for all pens.
  const float mm = w < 0 ? 0.35f : float(w / 1000.0);
  if (pen >= 0 && pen < 256)
    p.penWidthGiven[pen] = mm;
  else
    p.penWidthGiven.fill(mm);
  p.penWidthGivenFlag = true;
  ReselectPen();
}

void TRenderView::PlayLabel(TDisplayListReader& r, uint8_t) {
  TPlayerState& p = player;
  txtdatatyp& L = p.label;
  if (!ReadLabelRecord(r, L, p.labelOriginGiven)) return;
  DrawTextRecord(L);
  p.prevX = p.curX;
  p.prevY = p.curY;
  // The strokes of the text may have left the line position anywhere, so it is put on the current
  // point for what follows.
  ctx_.lines().MoveToWorld(p.curX, p.curY);
}

void TRenderView::PlayCharSize(TDisplayListReader& r, uint8_t) {
  TPlayerState& p = player;
  p.label.width = r.Int32();
  p.label.height = r.Int32();
}

void TRenderView::PlayLabelDirection(TDisplayListReader& r, uint8_t) {
  TPlayerState& p = player;
  p.label.x = p.curX;
  p.label.y = p.curY;
  // Angles are stored in thousandths of a degree: 90000 is 90.
  p.label.direction = r.Int32() / 1000.0;
}

void TRenderView::PlayCharSlant(TDisplayListReader& r, uint8_t) {
  TPlayerState& p = player;
  p.label.slant = r.Int32() / 1000.0;
}

void TRenderView::PlayCharRotation(TDisplayListReader& r, uint8_t) {
  TPlayerState& p = player;
  p.label.rotation = r.Int32() / 1000.0;
}

void TRenderView::PlayLabelOrigin(TDisplayListReader& r, uint8_t) {
  TPlayerState& p = player;
  const uint8_t b = r.Byte();
  // One byte holds two values: 45 means text path 2 and label origin 5. The label's starting point
  // moves to the current point only when the path changes.
  const uint8_t path = b / 20;
  if (path != p.label.textPath) {
    p.label.x = p.curX;
    p.label.y = p.curY;
  }
  p.label.labelOrigin = b % 20;
  p.label.textPath = path;
}

void TRenderView::PlayExtraSpace(TDisplayListReader& r, uint8_t) {
  TPlayerState& p = player;
  // Spaces and lines are stored in hundred-thousandths: 50000 is 0.5.
  p.label.extraSpace = r.Int32() * 0.00001;
  p.label.extraLines = r.Int32() * 0.00001;
}

void TRenderView::PlayCharPlot(TDisplayListReader& r, uint8_t) {
  TPlayerState& p = player;
  p.label.x = p.curX;
  p.label.y = p.curY;
  // The record gives spaces before lines, while CharacterPlotMove takes lines first.
  const double spaces = r.Int32() * 0.00001, lines = r.Int32() * 0.00001;
  // The move works on the drawing's label state; the player's label
  // stands in for it and the interpreter's state is left as it was.
  TLabelState& L = drawing_.label;
  txtdatatyp saved = std::move(L.cur);
  const double crX = L.crX, crY = L.crY;
  const int32_t crAlong = L.crAlong, crAcross = L.crAcross;
  L.cur = p.label;
  CharacterPlotMove(drawing_, p.curX, p.curY, lines, spaces);
  // The moved label has to be taken out before the interpreter's own label is put back on the next
  // line.
  p.label = L.cur;
  L.cur = std::move(saved);
  L.crX = crX, L.crY = crY, L.crAlong = crAlong, L.crAcross = crAcross;
}

// Sets the fill state that later rectangles and polygons use. Type 10 is shading by percentage, 11
// a pattern slot and 22 a PCL pattern; for the rest the two operands are hatch spacing and angle.
// With full shading set, types 10, 11 and 22 become solid.
void TRenderView::PlayFillType(TDisplayListReader& r, uint8_t) {
  TPlayerState& p = player;
  const TDeviceCaps& caps = Device().Caps();
  p.hatchSpacing = 12;
  p.hatchAngle = 0;
  p.fillType = r.Byte();
  const int32_t a = r.Int32(), b = r.Int32();
  const bool full = settings_.FullShading != 0;
  if (p.fillType == 10) {
    p.shading = a != 100 && !full;
    if (full || caps.shadesByLevel) {
      p.shadeLevel = caps.shadesByLevel && !full ? a : 100;
      p.shadeStep = caps.shadesByLevel ? p.shadeLevel : 16;
    } else {
      p.shadeLevel = std::clamp(a, 0, 100);
      // Percentages become sixteenths: 30 gives 4.8 and so step 5. One percent would round to 0
      // and is raised to 1.
      p.shadeStep = std::max(1, RoundI(p.shadeLevel / 100.0 * 16));
    }
  } else if (p.fillType == 11) {
    p.patternIndex = a;
    p.patternColorFlag = b;
    // A slot number outside 1 to 8 is treated as a default slot and never indexes the array.
    const bool isDefault = a >= 1 && a <= 8 ? p.rfDefault[a] : true;
    if (caps.shadesByLevel) {
      // Such devices do not get the pattern itself; the fill is turned into type 10 with step 20
      // in its place.
      p.fillType = 10, p.shading = true, p.shadeLevel = 100, p.shadeStep = 20;
    } else if (isDefault || full) {
      p.fillType = 10, p.shading = false, p.shadeLevel = 100, p.shadeStep = 16;
    } else {
      p.shading = true, p.shadeLevel = 50;
    }
  } else if (p.fillType == 22) {
    p.pclPattern = a;
    if (full || caps.shadesByLevel) {
      p.shading = false, p.shadeLevel = 100, p.shadeStep = caps.shadesByLevel ? 100 : 16;
    } else {
      p.shading = true, p.shadeLevel = 50;
    }
  } else {
    p.hatchSpacing = a;
    // The angle is in hundredths of a degree here: 4500 is 45.
    p.hatchAngle = b * 0.01;
    p.shadeLevel = 100;
    p.shadeStep = caps.shadesByLevel ? 100 : 16;
  }
}

void TRenderView::PlayRectangle(TDisplayListReader& r, uint8_t op) {
  const double x = r.Double(), y = r.Double();
  DrawRectangleRecord(op, x, y);
}

void TRenderView::PlayPolygon(TDisplayListReader& r, uint8_t op) {
  TPlayerState& p = player;
  // Only the filled record has the rule byte, and it comes before the polygon number.
  const uint8_t rule = op == opFilledPolygon ? r.Byte() : 0;
  const uint32_t poly = uint32_t(r.Int32());
  p.xFactor = r.Single();
  p.yFactor = r.Single();
  // Factors within 0.001 of 1 count as unscaled. The comparison comes after the operands are read,
  // as does the check below that drops an unknown polygon or a hidden pen.
  p.scaled = std::fabs(p.xFactor - 1) >= 0.001 || std::fabs(p.yFactor - 1) >= 0.001;
  if (!drawing_.polygons.headers.Valid(poly) || !p.penVisible) return;
  if (op == opEdgedPolygon || settings_.IgnoreFills)
    ctx_.fills().EdgePolygon(poly, op == opEdgedPolygon ? 1 : 0, 1);
  else
    ctx_.fills().FillPolygon(poly, rule);
}

void TRenderView::PlayLineType(TDisplayListReader& r, uint8_t) {
  const int32_t n = r.Int32(), len = r.Int32();
  ctx_.lines().SetLineType(n, len);
}

void TRenderView::PlayColorRange(TDisplayListReader& r, uint8_t) {
  TPlayerState& p = player;
  // The order is black and white for red, then green, then blue. It acts on later colour records;
  // colours already stored are not scaled again.
  for (int i = 0; i < 6; ++i) p.colorRange[i] = r.Int16();
}

// HPGL text of plot output: the parts appended one after the other
// (numbers in decimal).
template <class... Parts>
std::string HpglText(const Parts&... parts) {
  std::string t;
  auto add = [&t](const auto& part) {
    // Bytes are arithmetic too and print as numbers: a uint8_t of 65 gives "65" and not "A". For
    // the same reason a separator must be passed as a string and not as a char.
    if constexpr (std::is_arithmetic_v<std::decay_t<decltype(part)>>)
      AppendInt(t, int64_t(part));
    else
      t += part;
  };
  (add(parts), ...);
  return t;
}

// The plot writer of plot output at level 2 or more (nullptr otherwise).
TPlotterDevice* TRenderView::PlotWriter2() const {
  // Callers test the result before writing, so one check covers both the kind of device and the
  // HPGL level.
  TPlotterDevice* w = Device().PlotWriter();
  return w && job_->HpglLevel >= 2 ? w : nullptr;
}

void TRenderView::PlayPenColor(TDisplayListReader& r, uint8_t) {
  TPlayerState& p = player;
  if (settings_.IgnorePenColor) {
    const int16_t pen = r.Int16();
    // Ignored colours are still read, with the same layout as in ApplyPenColorRecord.
    if (pen < 256) r.Int16(), r.Int16(), r.Int16();
  } else if (Device().PlotWriter()) {
    // The plotter gets the record's own values.
    TDisplayListReader raw = r;
    const int16_t pen = raw.Int16();
    std::string t = "PC;";
    if (pen < 256) {
      const int16_t red = raw.Int16(), green = raw.Int16(), blue = raw.Int16();
      t = HpglText("PC", pen, ",", red, ",", green, ",", blue, ";");
    }
    ApplyPenColorRecord(r);
    if (TPlotterDevice* w = PlotWriter2()) w->Write(t);
  } else {
    ApplyPenColorRecord(r);
    const bool flag = p.penWidthGivenFlag;
    // The flag is raised just for the reselect and then restored, so a colour record does not
    // count as a given width.
    p.penWidthGivenFlag = true;
    ReselectPen();
    p.penWidthGivenFlag = flag;
  }
}

void TRenderView::PlayStrokeWeight(TDisplayListReader& r, uint8_t) {
  TPlayerState& p = player;
  p.strokeWeight = r.Byte();
  // The label keeps its own copy, which the text drawing receives with the label.
  p.label.strokeWeight = p.strokeWeight;
}

void TRenderView::PlayInputWindow(TDisplayListReader& r, uint8_t) {
  const int32_t x1 = r.Int32(), y1 = r.Int32(), x2 = r.Int32(), y2 = r.Int32();
  ctx_.lines().SetClipWindow(x1, y1, x2, y2);
}

void TRenderView::PlayFontSet(TDisplayListReader& r, uint8_t) {
  TPlayerState& p = player;
  p.fontSet = r.Byte();
  // The command is written only on a change. PlayDisplayList starts the remembered value at 255,
  // so the first record with set 0 or 1 is written in any case.
  if (TPlotterDevice* w = Device().PlotWriter(); w && p.fontSet != p.lastFontSetWritten) {
    w->Write(p.fontSet == 1 ? "SA" : "SS");
    p.lastFontSetWritten = p.fontSet;
  }
}

void TRenderView::PlayLineAttributes(TDisplayListReader& r, uint8_t) {
  TPlayerState& p = player;
  const int32_t v = r.Int32();
  if (settings_.LineEndShape == 1) {
    // The decimal digits pack three values: 50014 means ends 1, joins 4 and a miter limit of 5.0.
    // The integer division by 100 removes the two shape digits before the limit is scaled.
    p.lineEnds = uint8_t((v / 10) % 10);
    p.lineJoins = uint8_t(v % 10);
    p.miterLimit = (v / 100) / 100.0;
    if (TPlotterDevice* w = PlotWriter2()) {
      std::string t = HpglText("LA1,", p.lineEnds, ",2,", p.lineJoins, ",3,");
      AppendFixed(t, p.miterLimit, 4, 2);
      w->Write(t + ";");
    }
    // The plotter draws the ends and joins itself.
    if (Device().PlotWriter()) p.lineEnds = p.lineJoins = 4;
  }
}

void TRenderView::PlayRasterImage(TDisplayListReader& r, uint8_t) {
  TDevice& device = Device();
  const uint32_t node = uint32_t(r.Int32());
  // With TurnDownImage set, RenderPage has already drawn the raster layer under the list, so
  // drawing the block here would put it on top a second time.
  if (!settings_.TurnDownImage && device.TakesRasterBlocks(ctx_)) ctx_.raster().DrawRasterBlock(node);
}

void TRenderView::PlayFillPattern(TDisplayListReader& r, uint8_t) {
  TPlayerState& p = player;
  uint8_t i = r.Byte();
  bool def = false;
  // 64 added to the slot number marks a default pattern: 65 is slot 1 set back to default. The
  // sixteen bytes follow in either case and are read before the slot is checked.
  if (i >= 64) {
    i = uint8_t(i - 64);
    def = true;
  }
  std::array<uint8_t, 16> bytes;
  for (uint8_t& b : bytes) b = r.Byte();
  if (i >= 1 && i <= 8) {
    p.rfPatterns[i] = bytes;
    p.rfDefault[i] = def;
  }
  if (TPlotterDevice* w = PlotWriter2()) {
    if (def) {
      w->Write("RF;");
      return;
    }
    // The pens that stand for the set and clear bits: the first white pen
    // and the first pen that is not white.
    int white = 0, ink = 1;
    for (int n = 1; n < 256; ++n)
      if ((job_->PenColors[n] & 0xFFFFFF) == 0xFFFFFF) {
        white = n;
        break;
      }
    for (int n = 1; n < 256; ++n)
      if ((job_->PenColors[n] & 0xFFFFFF) != 0xFFFFFF) {
        ink = n;
        break;
      }
    std::string t = HpglText("RF", i, ",8,8");
    for (int row = 0; row < 8; ++row) {
      for (int bit = 7; bit >= 0; --bit) {
        t += ',';
        // Each row has two bytes, and the first gives the eight pixels, highest bit on the left.
        AppendInt(t, (bytes[size_t(2 * row)] >> bit) & 1 ? white : ink);
      }
      // Long text is handed over in pieces cut between rows; the next piece starts with a comma,
      // so the parts join into one command.
      if (t.size() > 100) {
        w->Write(t);
        t.clear();
      }
    }
    w->Write(t + ";");
  }
}

void TRenderView::PlayRtlUserPattern(TDisplayListReader& r, uint8_t) {
  TPlayerState& p = player;
  p.rtlPatternColor = r.Int32();
  const uint8_t slot = r.Byte();
  std::array<uint8_t, 16> bytes;
  for (uint8_t& b : bytes) b = r.Byte();
  // An unknown slot is dropped after its bytes are read, but the pattern colour above is kept.
  if (slot >= 1 && slot <= 8) p.rtlPatterns[slot] = bytes;
}

void TRenderView::PlayTransparency(TDisplayListReader& r, uint8_t) {
  TPlayerState& p = player;
  p.transparency = r.Byte();
  if (TPlotterDevice* w = PlotWriter2()) w->Write(HpglText("TR", p.transparency, ";"));
}

void TRenderView::PlayMergeControl(TDisplayListReader& r, uint8_t) {
  TPlayerState& p = player;
  p.mergeCode = r.Byte();
  // The start value 252 becomes a bare MC; any other code is written with it, so 90 gives
  // "MC1,90;".
  if (TPlotterDevice* w = PlotWriter2(); w && (settings_.PenMergeMode & 3) == 3)
    w->Write(p.mergeCode == 252 ? std::string("MC;") : HpglText("MC1,", p.mergeCode, ";"));
  ReselectPen();
}

// The record's length depends on its content: it ends after a line type of 0, or after a second
// byte of 0, and otherwise has twenty gap bytes. Both the plotter branch and the program's own
// branch must read exactly that much.
void TRenderView::PlayUserLineType(TDisplayListReader& r, uint8_t) {
  if (TPlotterDevice* w = PlotWriter2()) {
    // The plotter keeps the line type; the program's entries stay.
    const uint8_t k = r.Byte();
    if (k == 0) {
      w->Write("UL;");
      return;
    }
    const uint8_t t = r.Byte();
    if (t == 0) {
      w->Write(HpglText("UL", k, ";"));
      return;
    }
    std::string text = HpglText("UL", k);
    bool ended = false;
    for (int i = 0; i < 20; ++i) {
      const uint8_t g = r.Byte();
      // The first zero ends the written list, but the loop reads on to the twentieth byte so that
      // the reader stands at the next opcode.
      if (g == 0) ended = true;
      if (!ended) {
        text += ',';
        AppendInt(text, g);
      }
    }
    if (k <= 8) ctx_.LineTypePatterns[k][0] = t;
    w->Write(text + ";");
    return;
  }
  const uint8_t k = r.Byte();
  if (k == 0) {
    InitLineTypePatterns(ctx_.LineTypePatterns, settings_);
    return;
  }
  const uint8_t t = r.Byte();
  if (t == 0) {
    InitLineTypePattern(ctx_.LineTypePatterns, k, settings_);
    return;
  }
  std::array<uint8_t, 20> gaps;
  for (uint8_t& g : gaps) g = r.Byte();
  if (k <= 8) {
    ctx_.LineTypePatterns[k][0] = t;
    // Entry 0 holds the byte read before the gaps, so the gaps go in from entry 1.
    std::copy(gaps.begin(), gaps.end(), ctx_.LineTypePatterns[k].begin() + 1);
  }
}

void TRenderView::PlayDownloadChar(TDisplayListReader& r, uint8_t) {
  const uint8_t code = r.Byte();
  const int n = r.Int16();
  const uint8_t* text = nullptr;
  // When the text cannot be read, no character is defined.
  if (r.Text(opDownloadChar, n, text))
    DefineDownloadCharacter(textState_.Fonts, code,
                            std::string_view(reinterpret_cast<const char*>(text), std::size_t(n)));
}

void TRenderView::PlayAnchorCorner(TDisplayListReader& r, uint8_t) {
  TPlayerState& p = player;
  const double x = r.Double(), y = r.Double();
  // 1e9 for both coordinates means the default anchor, the same point that ResetPageState sets.
  if (x == 1e9 && y == 1e9) {
    p.anchorX = drawing_.dl.DrawingExtents.xmin + 20.0;
    p.anchorY = drawing_.dl.DrawingExtents.ymin + 20.0;
  } else {
    p.anchorX = x;
    p.anchorY = y;
  }
  if (TPlotterDevice* w = PlotWriter2()) {
    if (x == 1e9 && y == 1e9) {
      w->Write("AC;");
    } else {
      int32_t X, Y;
      // The plotter takes the corner in device coordinates, while the player keeps it in world
      // units.
      ctx_.WorldToDevice(x, y, X, Y);
      w->Write(HpglText("AC", X, ",", Y, ";"));
    }
  }
}

// Every record the player draws or keeps state from, by opcode; a record
// that is not listed is skipped by its length.
TRenderView::TRecordHandler TRenderView::RecordHandler(uint8_t op) {
  struct TEntry {
    uint8_t op;
    TRecordHandler handler;
  };
  static constexpr TEntry kRecords[] = {
      {opSelectPen, &TRenderView::PlaySelectPen},
      {opPenUp, &TRenderView::PlayPenUp},
      {opPenDown, &TRenderView::PlayPenDown},
      {opPoint, &TRenderView::PlayPoint},
      {opCircle, &TRenderView::PlayCircle},
      {opCircleAniso, &TRenderView::PlayCircle},
      {opArc, &TRenderView::PlayArc},
      {opArcAniso, &TRenderView::PlayArc},
      {opPenWidth, &TRenderView::PlayPenWidth},
      {opLabel, &TRenderView::PlayLabel},
      {opCharSize, &TRenderView::PlayCharSize},
      {opLabelDirection, &TRenderView::PlayLabelDirection},
      {opCharSlant, &TRenderView::PlayCharSlant},
      {opCharRotation, &TRenderView::PlayCharRotation},
      {opLabelOrigin, &TRenderView::PlayLabelOrigin},
      {opExtraSpace, &TRenderView::PlayExtraSpace},
      {opCharPlot, &TRenderView::PlayCharPlot},
      {opFillType, &TRenderView::PlayFillType},
      {opFilledRect, &TRenderView::PlayRectangle},
      {opEdgedRect, &TRenderView::PlayRectangle},
      {opFilledPolygon, &TRenderView::PlayPolygon},
      {opEdgedPolygon, &TRenderView::PlayPolygon},
      {opLineType, &TRenderView::PlayLineType},
      {opColorRange, &TRenderView::PlayColorRange},
      {opPenColor, &TRenderView::PlayPenColor},
      {opStrokeWeight, &TRenderView::PlayStrokeWeight},
      {opInputWindow, &TRenderView::PlayInputWindow},
      {opFontSet, &TRenderView::PlayFontSet},
      {opLineAttributes, &TRenderView::PlayLineAttributes},
      {opRasterImage, &TRenderView::PlayRasterImage},
      {opFillPattern, &TRenderView::PlayFillPattern},
      {opRtlUserPattern, &TRenderView::PlayRtlUserPattern},
      {opTransparency, &TRenderView::PlayTransparency},
      {opMergeControl, &TRenderView::PlayMergeControl},
      {opUserLineType, &TRenderView::PlayUserLineType},
      {opDownloadChar, &TRenderView::PlayDownloadChar},
      {opAnchorCorner, &TRenderView::PlayAnchorCorner},
  };
  // The table is built at compile time and has a slot for each value of a byte, so the index
  // cannot run out of range. Opcodes without an entry stay null, which PlayDisplayList takes as a
  // record to skip.
  static constexpr std::array<TRecordHandler, 256> kTable = [] {
    std::array<TRecordHandler, 256> t{};
    for (const TEntry& e : kRecords) t[e.op] = e.handler;
    return t;
  }();
  return kTable[op];
}

// Plays the current page's records one after the other until its end, a read failure or the work
// bound. Each handler must read its own operands completely, since the next opcode is taken from
// wherever the reader then stands.
void TRenderView::PlayDisplayList() {
  TDisplayList& dl = drawing_.dl;
  TPlayerState& p = player;
  Device().StartRecords(ctx_);
  p.lastFontSetWritten = 255;
  p.previousSegmentDrawn = false;
  dl.RewindToCurrentPage();  // the reader starts at that opcode and follows block links
  TDisplayListReader r(dl, dl.CurrentBlock, dl.BlockOffset - 1);
  for (;;) {
    const uint8_t op = r.NextOpcode();
    if (r.Failed() || op == opEnd || op == opEndOfPage) break;
    // A running line survives only opcodes 1 to 4. After any other record the next segment must
    // make its own move, because that record may have drawn something and shifted the line
    // position.
    if (op < 1 || op > 4) p.previousSegmentDrawn = false;
    if (DrawsElement(op)) ++ctx_.meter().ElementsPlayed;
    if (const TRecordHandler h = RecordHandler(op)) {
      (this->*h)(r, op);
    } else if (OperandSize(op) < 0 || !SkipRecord(r, op)) {
      // Not a record of this stream: stop rather than read operands that
      // are not there.
      break;
    }
    if (ctx_.meter().Stopped()) {
      // The page has passed its work bound: the record drawn now and the
      // page's elements after it are left out, and counted.
      uint64_t left = DrawsElement(op) ? 1 : 0;
      for (;;) {
        const uint8_t next = r.NextOpcode();
        if (r.Failed() || next == opEnd || next == opEndOfPage || !SkipRecord(r, next)) break;
        if (DrawsElement(next)) ++left;
      }
      ctx_.meter().NoteCut(dl.CurrentPage, left);
      break;
    }
  }
  // The list's cursor is left where reading stopped, also after a cut or a failure.
  dl.SetCursor(r.Block(), r.Offset());
}

// Draws one page from bottom to top: background, lower comments, raster layer when images are
// turned down, the display list, upper comments and the extent frame. The steps share the player
// state, so it is set again between them.
void TRenderView::RenderPage() {
  TPlayerState& p = player;
  p.plotSizeWritten = p.plotScalingWritten = false;
  UseMirrorView();
  const TDevice& device = Device();
  const uint32_t back = pens_.PenTableColors[settings_.BackgroundColor];
  // Black paper is used only where the back pen really shows, on the device itself or through the
  // background setting. Elsewhere the page is taken as white with black ink.
  if (back == kBlack && (device.Caps().showsBackPen || settings_.BackgroundForOutput)) {
    ctx_.paperColor = kBlack;
    ctx_.inkColor = kWhite;
  } else {
    ctx_.paperColor = kWhite;
    ctx_.inkColor = kBlack;
  }
  ctx_.StartPagePlay();
  if (settings_.BackgroundForOutput) FillBackground();
  ResetPageState();
  // The comment layers under the drawing; the page state is set again after
  // them, since comments change pens, line types and fills.
  TCommentPainters* comments =
      device.Caps().drawsComments && commentPainters_ && commentPainters_->HasComments()
          ? commentPainters_.get()
          : nullptr;
  if (comments) {
    Device().SetDrawingLevel(0);
    comments->DrawCommentLayers(kLowerCommentLayers);
    ResetPageState();
    Device().SetDrawingLevel(1);
  }
  ctx_.ResetDevicePen();
  // Four times INT32_MAX stands for no clip window. It is set again after the play, so that a
  // window from the drawing does not cut the comments.
  ctx_.lines().SetClipWindow(INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX);
  if (settings_.TurnDownImage) ctx_.raster().DrawRasterLayer();
  ctx_.lines().SetLineType(255, 0);
  p.lineEnds = settings_.LineEndShape == 1 ? 1 : 4;
  PlayDisplayList();
  // The drawing's play ends here: the comments over it are the user's own
  // and are drawn whole, as is what is drawn over the page later.
  ctx_.meter().EndPlay();
  // What the last records left in ends, shading and fill type must not change how the upper
  // comments look.
  p.lineEnds = p.lineJoins = 4;
  p.shadeLevel = 100;
  p.shading = false;
  p.fillType = 1;
  ctx_.lines().SetClipWindow(INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX);
  if (comments) {
    // The comment layers over the drawing, then the grips of the selection
    // in the XOR mark pen on the window picture.
    const TExtents& e = drawing_.dl.DrawingExtents;
    // An anchor record in the drawing may have moved the anchor, so the default is put back for
    // the comments.
    p.anchorX = e.xmin + 20.0;
    p.anchorY = e.ymin + 20.0;
    Device().SetDrawingLevel(2);
    comments->DrawCommentLayers(kUpperCommentLayers);
    p.shadeLevel = 100;
    p.shadeStep = 16;
    if (device.DrawsWindowPicture(ctx_)) comments->DrawSelectionGrips();
  }
  UsePlainView();
  if (device.DrawsWindowPicture(ctx_)) DrawExtentFrame();
  // After the page the paper and ink follow the back pen alone, without regard to the device or
  // the background setting.
  if (back != kBlack) {
    ctx_.paperColor = kWhite;
    ctx_.inkColor = kBlack;
  } else {
    ctx_.paperColor = kBlack;
    ctx_.inkColor = kWhite;
  }
}

// The extent frame, in the mark pen's colour, on the window picture; the
// view's mirror is left out for it.
void TRenderView::DrawExtentFrame() {
  TDeviceContext* dc = Canvas();
  if (!dc) return;
  const bool suspended = ctx_.mirrorSuspended;
  // The old value is saved and restored, so a suspension already in force when the frame is drawn
  // stays in force.
  ctx_.mirrorSuspended = true;
  TDcPen pen;
  pen.color = pens_.PenTableColors[settings_.MarkColor];
  pen.width = 1;
  dc->SetPen(pen);
  const TRop2 old = dc->SetRop2(TRop2::CopyPen);
  ctx_.lines().SetLineType(255, 0);
  // The extents lie 20 units outside the drawing; where that is less than
  // a pixel the frame moves out to one pixel beyond the drawing, so that it
  // never paints over the drawing's outermost pixels.
  const TExtents& e = drawing_.dl.DrawingExtents;
  // At a scale of 0.02 a pixel is 50 units, so the margin is 30 and the frame lies 20 + 30 = 50
  // units out. At 0.1 a pixel is 10 units, the difference is negative and no margin is added.
  const double m = std::max(0.0, 1.0 / view.Scale - 20);
  const double x0 = e.xmin - m, y0 = e.ymin - m, x1 = e.xmax + m, y1 = e.ymax + m;
  ctx_.lines().MoveToWorld(x0, y0);
  ctx_.lines().LineToWorld(x0, y1);
  ctx_.lines().LineToWorld(x1, y1);
  ctx_.lines().LineToWorld(x1, y0);
  ctx_.lines().LineToWorld(x0, y0);
  dc->SetRop2(old);
  ctx_.mirrorSuspended = suspended;
}

}  // namespace kv
