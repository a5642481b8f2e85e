// The comment painters of the comments placed as a whole: texts, bitmaps
// and macros (a comment file drawn at its placement).
#include <algorithm>
#include <cmath>
#include <string>

#include "comments/comment_objects.h"
#include "comments/comment_store.h"
#include "hpgl/arcs.h"
#include "hpgl/rtl/raster_images.h"
#include "program/color_index.h"
#include "render/comment_paint_support.h"
#include "render/comment_painters.h"
#include "render/devices.h"
#include "render/line_types.h"
#include "render/render_view.h"
#include "render/text_renderer.h"

namespace kv {

using namespace comment_paint;

// ---- texts ------------------------------------------------------------------------------------

void TCommentPainters::DrawTextComment(const ComTxtDatatyp& t, uint8_t penMode) {
  // The comment is turned into a label record and drawn through DrawTextRecord. The font slot and
  // labelFontsFirst are changed only for that call and put back by hand, so a new early return
  // must restore them too.
  TRenderView& f = form_;
  const TShapeState state(f);
  txtdatatyp label;
  CommentTextLayout(t, label);
  SetCommentPen(t.color, t.textLineWidth, penMode, {}, 0, 0);
  // The comment's font name, in the last slot of the drawing's font name
  // table for the time of the label, takes priority.
  std::string& slot = f.drawing().label.FontNameTable.back();
  const bool named = t.fontName && !t.fontName->empty();
  std::string kept;
  if (named) {
    kept.swap(slot);
    slot = *t.fontName;
    // The index counts from 1, so the table's size names its last slot. The name that was there
    // waits in kept and is swapped back after the label.
    label.fontNameIndex = uint8_t(f.drawing().label.FontNameTable.size());
  }
  const bool first = f.Context().labelFontsFirst;
  f.Context().labelFontsFirst = true;
  {
    const TSwapOff swap(f, penMode == cpmErase);
    f.DrawTextRecord(label);
  }
  f.Context().labelFontsFirst = first;
  if (named) slot.swap(kept);
}

// ---- bitmaps ----------------------------------------------------------------------------------

bool TCommentPainters::RotateCommentImage(uint8_t rotation, const TRasterImage& image, TRasterImage& turned) {
  // Maps the rotation code to the kind RotateBitmap takes: 2 gives 2, 3 gives 1, 4 gives 0. The
  // entries for codes 0 and 1 are fillers, since those codes are rejected before the lookup.
  static constexpr int kKind[5] = {0, 0, 2, 1, 0};
  if (rotation < 2 || rotation > 4) return false;
  TBitmap b;
  if (!RasterImageToBitmap(image, TBlackPenColours{}, b)) return false;
  const TBitmap r = RotateBitmap(b, kKind[rotation]);
  if (r.width <= 0) return false;
  // Up to here a failure leaves the caller's image untouched; if BitmapToDib fails after this
  // reset, turned is incomplete and must not be used.
  turned = TRasterImage{};
  if (!BitmapToDib(r, turned.header, turned.bits)) return false;
  turned.rop = image.rop;
  turned.bitsPerPixel = int16_t(turned.header.h.biBitCount);
  turned.page = image.page;
  const bool quarter = rotation != 3;
  // A quarter turn exchanges the extents and negates both, which keeps their sign pattern: 400 and
  // -300 become 300 and -400. A half turn keeps them as they are.
  turned.xExtent = quarter ? -image.yExtent : image.xExtent;
  turned.yExtent = quarter ? -image.xExtent : image.yExtent;
  return true;
}

void TCommentPainters::DrawBitmapComment(const ComBmpDatatyp& b, uint8_t penMode) {
  TRenderView& f = form_;
  if (penMode == cpmErase) {
    TDeviceContext* dc = f.Canvas();
    if (!dc) return;
    // The box is widened by one plotter unit on each side before the conversion to pixels, so that
    // rounding leaves no edge of the image standing.
    int32_t ax = Round32(b.xmin * kWorld) - 1, ay = Round32(b.ymin * kWorld) - 1;
    int32_t bx = Round32(b.xmax * kWorld) + 1, by = Round32(b.ymax * kWorld) + 1;
    f.Context().WorldToClient(ax, ay);
    f.Context().WorldToClient(bx, by);
    TDcBrush brush;
    brush.color = f.pens().PenTableColors[f.settings().BackgroundColor];
    dc->SetBrush(brush);
    const TRop2 old = dc->SetRop2(TRop2::CopyPen);
    // The conversion to client coordinates may reverse an axis, so the corners are sorted again.
    // The added 1 takes in the last pixel column and row.
    dc->FillRect(std::min(ax, bx), std::min(ay, by), std::max(ax, bx) + 1, std::max(ay, by) + 1);
    dc->SetRop2(old);
    return;
  }
  // In XOR mode only the outline of the box is traced, not the image, so drawing it a second time
  // removes it.
  if (penMode == cpmXor) {
    MarkPen();
    MoveTo(b.xmin, b.ymin);
    LineTo(b.xmax, b.ymin);
    LineTo(b.xmax, b.ymax);
    LineTo(b.xmin, b.ymax);
    LineTo(b.xmin, b.ymin);
    return;
  }
  // Of the remaining modes only copy paints an image; in merge mode a bitmap draws nothing.
  if (penMode != cpmCopy || !b.image) return;
  TDevice& device = f.Device();
  // A collecting writer makes raster features from the drawing's raster
  // list: its collection pass adds the image there, its writing pass
  // nothing.
  const TCommentFills use = device.CommentFills();
  if (use == TCommentFills::Skip) return;
  const bool plot = device.PlotWriter() != nullptr;
  if (plot && f.job().HpglLevel < 3) return;
  TRasterImage turned;
  const TRasterImage* image = b.image.get();
  if (b.rotation >= 2 && b.rotation <= 4) {
    if (!RotateCommentImage(b.rotation, *b.image, turned)) return;
    image = &turned;
  } else {
    // A copy is needed even without a turn, because the rectangle, and in the collecting case the
    // page, are written into the node below while the image may be shared with other entities.
    turned = *b.image;  // the rectangle is the box's; the shared image stays
    image = &turned;
  }
  TRasterImage& node = turned;
  (void)image;
  // Micrometres become plotter units, and top takes the larger y: a ymax of 10000 gives a top of
  // 400.
  node.left = Round32(b.xmin * kWorld);
  node.top = Round32(b.ymax * kWorld);
  node.right = Round32(b.xmax * kWorld);
  node.bottom = Round32(b.ymin * kWorld);
  // For a plot writer the block is moved by its own size: down by its height at requested rotation
  // 1 or 3, otherwise right by its width. With left 100 and right 300, the latter gives 300 and
  // 500.
  if (plot) {
    const int32_t w = node.right - node.left, h = node.top - node.bottom;
    const int32_t rot = f.settings().RequestedRotation;
    if (rot == 1 || rot == 3) {
      node.top -= h;
      node.bottom -= h;
    } else {
      node.left += w;
      node.right += w;
    }
  }
  // The collected node carries the current page and is moved into the drawing's raster list, so it
  // must not be used after Add.
  if (use == TCommentFills::Keep) {
    node.page = int16_t(f.drawing().dl.CurrentPage);
    f.drawing().rasters.Add(std::move(node));
    return;
  }
  f.Context().raster().DrawRasterBlock(node);
}

// ---- macros -------------------------------------------------------------------------------------

void TCommentPainters::DrawMacroComment(const ComMacDatatyp& m, uint8_t penMode, int selector) {
  const ComFileDataTyp* sub = m.subFile;
  if (!sub) return;
  // A sub-file already being drawn would draw itself without end.
  if (std::find(macroPath_.begin(), macroPath_.end(), sub) != macroPath_.end()) return;
  macroPath_.push_back(sub);
  // Macros nest, so the outer placement is saved here and restored after the sub-file. DrawFile
  // reads the placement on entry, which is why it must be set before that call.
  const TPlacementTransform saved = MacroPlacement;
  MacroPlacement.active = true;
  MacroPlacement.offsetX = m.insertX;
  MacroPlacement.offsetY = m.insertY;
  MacroPlacement.angle = m.angle;
  MacroPlacement.scale = m.scale;
  DrawFile(*sub, penMode, selector, true);
  MacroPlacement = saved;
  macroPath_.pop_back();
}

// The entities of one file in drawing order: bitmaps, then kinds 0, 1, 2,
// 3, 4 and 6; under a placement each from a placed copy.
void TCommentPainters::DrawFile(const ComFileDataTyp& file, uint8_t penMode, int selector, bool placed) {
  TRenderView& f = form_;
  int lo, hi;
  LayerRange(selector, lo, hi);
  const TViewTransform& v = f.view;
  // The view is in plotter units and the entity boxes in micrometres, hence the factor 25, the
  // inverse of 0.04. The x edges are sorted, while Y0 is taken as the lower edge.
  const double vx0 = std::min(v.X0, v.X1) * 25.0, vx1 = std::max(v.X0, v.X1) * 25.0;
  const double vy0 = v.Y0 * 25.0, vy1 = v.Y1 * 25.0;
  const TPlacementTransform pl = MacroPlacement;
  const double s = pl.scale;
  float a = pl.angle;
  NormalizeAngle(a);
  static constexpr uint8_t kOrder[7] = {ckBitmap, ckRectangle, ckEllipse, ckPolyline,
                                        ckLine,   ckText,      ckMacro};
  for (uint8_t kind : kOrder) {
    for (const TComEntityHeader* e = file.List(kind).head; e; e = e->next) {
      if (e->deleted) continue;
      // A macro has no layer test of its own; the selector is passed down and its entities are
      // tested one by one.
      if (kind != ckMacro) {
        const uint8_t layer = LayerOf(kind, e);
        // The layer is marked as used before the range and visibility tests, so hidden layers
        // holding live entities are recorded too.
        if (layer >= 1 && layer <= kCommentLayers) store_.CommentLayerUsed[layer - 1] = 1;
        if (layer < lo || layer > hi || !store_.IsLayerShown(layer)) continue;
      }
      TIntRect box{e->xmin, e->ymin, e->xmax, e->ymax};
      if (placed) TransformRect(pl.offsetX, pl.offsetY, box, s, pl.angle);
      // Only boxes wholly outside the view are skipped; one that just touches its edge is still
      // drawn.
      if (box.x2 < vx0 || box.y2 < vy0 || vx1 < box.x1 || vy1 < box.y1) continue;
      f.player.penVisible = true;
      if (!placed) {
        DrawOne(penMode, kind, e, selector);
        continue;
      }
      // Centre and half sizes of a placed box (swapped when turned by
      // about a quarter).
      const bool swap = std::fabs(a) > 45 && std::fabs(a) < 135;
      // Boxes stay upright: the centre is transformed and the half sizes are scaled, then
      // exchanged for a turn near a quarter. A box of 1000 by 400 at scale 2 and 90 degrees
      // becomes 800 wide and 2000 high.
      auto placeBox = [&](TComEntityHeader& c) {
        int32_t cx = Round32((double(e->xmin) + e->xmax) / 2), cy = Round32((double(e->ymin) + e->ymax) / 2);
        TransformPointByPlacement(pl, cx, cy);
        int32_t hw = Round32((double(e->xmax) - e->xmin) * s * 0.5);
        int32_t hh = Round32((double(e->ymax) - e->ymin) * s * 0.5);
        if (swap) std::swap(hw, hh);
        c.xmin = cx - hw, c.xmax = cx + hw, c.ymin = cy - hh, c.ymax = cy + hh;
      };
      switch (kind) {
        case ckPolyline: {
          ComFLinDataTyp c = *static_cast<const ComFLinDataTyp*>(e);
          // XOR feedback drops the fill. The copy's points are not transformed here, unlike those
          // of a line; the painter works with placed points in points_.
          if (penMode == cpmXor) c.surface = 0;
          DrawPolylineComment(c, penMode);
          break;
        }
        case ckLine: {
          ComLinDataTyp c = *static_cast<const ComLinDataTyp*>(e);
          TransformPointByPlacement(pl, c.x1, c.y1);
          TransformPointByPlacement(pl, c.x2, c.y2);
          c.lineWidth = Round32(c.lineWidth * s);
          DrawLineComment(c, penMode);
          break;
        }
        case ckText: {
          ComTxtDatatyp c = *static_cast<const ComTxtDatatyp*>(e);
          TransformPointByPlacement(pl, c.refX, c.refY);
          c.angle = PlacedAngle(c.angle, pl.angle);
          c.textLineWidth = Round32(c.textLineWidth * s);
          c.height = Round32(c.height * s);
          c.width = Round32(c.width * s);
          c.spacing = Round32(c.spacing * s);
          DrawTextComment(c, penMode);
          break;
        }
        case ckBitmap: {
          ComBmpDatatyp c = *static_cast<const ComBmpDatatyp*>(e);
          // The angle snaps to a rotation code, with the same limits as swap, so codes 2 and 4
          // come exactly when the box sides are exchanged.
          const int q = std::fabs(a) <= 45 ? 1 : std::fabs(a) >= 135 ? 3 : a > 0 ? 2 : 4;
          // Adds two codes that count from 1, wrapping after 4: a quarter turn (2) on a quarter
          // turn (2) gives a half turn (3), and 4 with 2 gives 1.
          c.rotation = uint8_t((c.rotation + q - 2 + 4) % 4 + 1);
          placeBox(c);
          DrawBitmapComment(c, penMode);
          break;
        }
        case ckRectangle:
        case ckEllipse: {
          ComRecDataTyp c = *static_cast<const ComRecDataTyp*>(e);
          if (penMode == cpmXor) c.paintOn = 0;
          placeBox(c);
          c.lineWidth = Round32(c.lineWidth * s);
          if (kind == ckRectangle)
            DrawRectangleComment(c, penMode);
          else
            DrawEllipseComment(c, penMode);
          break;
        }
        case ckMacro: {
          ComMacDatatyp c = *static_cast<const ComMacDatatyp*>(e);
          // The inner macro's placement is combined with the outer one here, so DrawMacroComment
          // can replace MacroPlacement instead of stacking it: scale 0.5 inside scale 2 draws at
          // 1.
          TransformPointByPlacement(pl, c.insertX, c.insertY);
          c.angle = PlacedAngle(c.angle, pl.angle);
          c.scale = float(c.scale * s);
          DrawMacroComment(c, penMode, selector);
          break;
        }
        default: break;
      }
    }
  }
}

// Draws an entity as stored, without a placed copy. The casts rely on kind being that of the list
// the entity came from, and rectangles and ellipses share one record type.
void TCommentPainters::DrawOne(uint8_t penMode, uint8_t kind, const TComEntityHeader* e, int selector) {
  switch (kind) {
    case ckRectangle: DrawRectangleComment(*static_cast<const ComRecDataTyp*>(e), penMode); break;
    case ckEllipse: DrawEllipseComment(*static_cast<const ComRecDataTyp*>(e), penMode); break;
    case ckPolyline: DrawPolylineComment(*static_cast<const ComFLinDataTyp*>(e), penMode); break;
    case ckLine: DrawLineComment(*static_cast<const ComLinDataTyp*>(e), penMode); break;
    case ckText: DrawTextComment(*static_cast<const ComTxtDatatyp*>(e), penMode); break;
    case ckBitmap: DrawBitmapComment(*static_cast<const ComBmpDatatyp*>(e), penMode); break;
    case ckMacro: DrawMacroComment(*static_cast<const ComMacDatatyp*>(e), penMode, selector); break;
    default: break;
  }
}

}  // namespace kv
