/*
 * Builds a view on a drawing and ties it to a render context that shares its transform, job
 * pointer and player state. A new view starts zoomed to the drawing extents; TakeViewOf replaces
 * that with another view's transform, output parameters, font settings and comment store.
 */
#include "render/render_view.h"

#include <cmath>

#include "model/numeric.h"
#include "render/comment_painters.h"

namespace kv {

// The unmoved anchor lies 20 units inside the lower left extents corner, with a tolerance of 1:
// for xmin 100, 121 still counts as unmoved, 121.5 as moved.
bool HatchAnchorMoved(const TPlayerState& p, const TExtents& drawing) {
  return (p.fillType == 3 || p.fillType == 4) && (std::fabs(p.anchorX - (drawing.xmin + 20.0)) > 1 ||
                                                  std::fabs(p.anchorY - (drawing.ymin + 20.0)) > 1);
}

double ArcTan2Deg(double dy, double dx) { return AngleOfVector(dy, dx); }

TRenderView::TRenderView(TDrawing& drawing, const TSettings& settings, TPenTables& pens, int surfaceWidth,
                         int surfaceHeight)
    : drawing_(drawing),
      settings_(settings),
      pens_(pens),
      ctx_(view, job_, settings, pens, drawing, player, surfaceWidth, surfaceHeight) {
  screenJob_.PenColors = pens_.PenTableColors;
  InitLineTypePatterns(ctx_.LineTypePatterns, settings_);
  const TExtents& e = drawing.dl.DrawingExtents;
  ZoomView(view, e.xmin, e.ymin, e.xmax, e.ymax, surfaceWidth, surfaceHeight, e);
}

TRenderView::~TRenderView() = default;

void TRenderView::TakeViewOf(const TRenderView& source) {
  view = source.view;
  // Copies only the parameter part of the source's current job; the rest of the screen job stays
  // this view's own.
  static_cast<TOutputParams&>(screenJob_) = source.job();
  screenJob_.Surface = nullptr;
  // The text settings of that view; the fonts are loaded again here.
  textState_.Fonts.Folder = source.textState_.Fonts.Folder;
  textState_.Fonts.KanjiFontLevel = source.textState_.Fonts.KanjiFontLevel;
  textState_.FontPair = source.textState_.FontPair;
  SetCommentStore(source.CommentStore());
}

void TRenderView::SetCommentStore(TCommentStore* store) {
  commentStore_ = store;
  // Detached first, because the next assignment destroys the old painters while the context would
  // still point at them.
  ctx_.SetCommentPainters(nullptr);
  commentPainters_ = store ? std::make_unique<TCommentPainters>(*this, *store) : nullptr;
  ctx_.SetCommentPainters(commentPainters_.get());
}

}  // namespace kv
