// TRenderView: one view of the drawing, with no window. It owns the view
// transform, the page's pen and line state and its render context (the
// drawing surface the devices draw on, render/render_context.h), and plays
// the display list of the current page on the current output device. The
// exports and the batch run draw through one; the drawing window
// (render/drawing_window.h) is a view with a client area and its backing
// image.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/drawing.h"
#include "model/numeric.h"
#include "platform/device_context.h"
#include "render/band_rows.h"
#include "render/line_types.h"
#include "render/output_device.h"
#include "render/pen_rules.h"
#include "render/player_state.h"
#include "render/render_context.h"
#include "render/text_renderer.h"
#include "render/view_transform.h"

namespace kv {

class TCommentPainters;
class TCommentStore;
struct ComDimDataTyp;
struct ComFLinDataTyp;
class TDevice;
class TPlotterDevice;

class TRenderView {
 public:
  // A view of the whole drawing on a view of the default size.
  TRenderView(TDrawing& drawing, const TSettings& settings, TPenTables& pens)
      : TRenderView(drawing, settings, pens, kDefaultViewWidth, kDefaultViewHeight) {}
  ~TRenderView();
  TRenderView(const TRenderView&) = delete;
  TRenderView& operator=(const TRenderView&) = delete;

  TDrawing& drawing() { return drawing_; }
  const TSettings& settings() const { return settings_; }
  TPenTables& pens() { return pens_; }
  const TPenTables& pens() const { return pens_; }

  // ---- view -----------------------------------------------------------------
  TViewTransform view;
  // The size of the view a picture takes when nobody sizes it: the first
  // view of the whole drawing and the screen surface of a view without a
  // window.
  static constexpr int kDefaultViewWidth = 800, kDefaultViewHeight = 600;
  // The view is mirrored ("Mirror" of the view menu, kept in the settings).
  bool ViewMirrored() const { return ctx_.ViewMirrored(); }
  void UseMirrorView() { view.UseMirrorView(ViewMirrored()); }
  void UsePlainView() { view.UsePlainView(); }

  // The screen surface (the render context's).
  TDeviceContext& BackBuffer() { return ctx_.BackBuffer(); }

  // ---- output job -------------------------------------------------------------
  // The output the form draws on: its own screen job unless a render or an
  // export hands it one for a while.
  TOutputJob& job() const { return *job_; }
  TDevice& Device() const { return ctx_.Device(); }
  // What the devices draw with: this view, its job, the settings, the
  // pens, the drawing and the page's state, and the drawing surface
  // (render/render_context.h).
  TRenderContext& Context() { return ctx_; }
  const TRenderContext& Context() const { return ctx_; }
  TLineLayer& Lines() { return ctx_.lines(); }
  TCanvasFill& Fills() { return ctx_.fills(); }
  // Makes a job the form's output for the life of the guard. The pen is
  // selected again on each device when it changes hands.
  class TUseJob {
   public:
    TUseJob(TRenderView& f, TOutputJob& job) : f_(f), old_(f.job_) {
      f.job_ = &job;
      f.Context().PenReselect = true;
    }
    ~TUseJob() {
      f_.job_ = old_;
      f_.Context().PenReselect = true;
    }
    TUseJob(const TUseJob&) = delete;
    TUseJob& operator=(const TUseJob&) = delete;

   private:
    TRenderView& f_;
    TOutputJob* old_;
  };
  // The text renderer's fonts and scratch buffers.
  TTextRenderState& textState() { return textState_; }

  // ---- the player -----------------------------------------------------------
  // Draws the current page of the display list on the current device.
  void RenderPage();
  void FillBackground();
  // One label record, placed and drawn by the text renderer
  // (render/text_frame.h).
  void DrawTextRecord(const txtdatatyp& label);

  // ---- comments (render/comment_painters.h) ----------------------------------
  // The comment store the pages show; none draws no comments.
  void SetCommentStore(TCommentStore* store);
  TCommentStore* CommentStore() const { return commentStore_; }
  TCommentPainters* CommentPainters() { return ctx_.CommentPainters(); }
  // The record state of the page; the pen and line state is the
  // context's (TLineState).
  TPlayerState player;
  // The device context of the current canvas device (nullptr for the
  // devices without one).
  TDeviceContext* Canvas() { return ctx_.Canvas(); }
  // The rows of the band a banded export draws now (render/band_rows.h).
  TBandRows& BandRows() { return ctx_.fills().BandRows(); }

 protected:
  // A view of the whole drawing on a surface of the given size.
  TRenderView(TDrawing& drawing, const TSettings& settings, TPenTables& pens, int surfaceWidth,
              int surfaceHeight);
  // A new size of the screen surface; the old picture goes.
  void SetSurfaceSize(int width, int height) { ctx_.SetSurfaceSize(width, height); }
  // The view transform, the output values, the text settings and the
  // comment store of another view of the same drawing
  // (render/export_scope.h).
  void TakeViewOf(const TRenderView& source);

 private:
  friend class TTextFrame;
  void ResetPageState();
  void PlayDisplayList();
  // The record handlers of the player, one per kind of record
  // (render/player.cpp), found by opcode in a constant table; each reads
  // its operands from r.
  using TRecordHandler = void (TRenderView::*)(TDisplayListReader& r, uint8_t op);
  static TRecordHandler RecordHandler(uint8_t op);
  void PlaySelectPen(TDisplayListReader& r, uint8_t op);
  void PlayPenUp(TDisplayListReader& r, uint8_t op);
  void PlayPenDown(TDisplayListReader& r, uint8_t op);
  void PlayPoint(TDisplayListReader& r, uint8_t op);
  void PlayCircle(TDisplayListReader& r, uint8_t op);
  void PlayArc(TDisplayListReader& r, uint8_t op);
  void PlayPenWidth(TDisplayListReader& r, uint8_t op);
  void PlayLabel(TDisplayListReader& r, uint8_t op);
  void PlayCharSize(TDisplayListReader& r, uint8_t op);
  void PlayLabelDirection(TDisplayListReader& r, uint8_t op);
  void PlayCharSlant(TDisplayListReader& r, uint8_t op);
  void PlayCharRotation(TDisplayListReader& r, uint8_t op);
  void PlayLabelOrigin(TDisplayListReader& r, uint8_t op);
  void PlayExtraSpace(TDisplayListReader& r, uint8_t op);
  void PlayCharPlot(TDisplayListReader& r, uint8_t op);
  void PlayFillType(TDisplayListReader& r, uint8_t op);
  void PlayRectangle(TDisplayListReader& r, uint8_t op);
  void PlayPolygon(TDisplayListReader& r, uint8_t op);
  void PlayLineType(TDisplayListReader& r, uint8_t op);
  void PlayColorRange(TDisplayListReader& r, uint8_t op);
  void PlayPenColor(TDisplayListReader& r, uint8_t op);
  void PlayStrokeWeight(TDisplayListReader& r, uint8_t op);
  void PlayInputWindow(TDisplayListReader& r, uint8_t op);
  void PlayFontSet(TDisplayListReader& r, uint8_t op);
  void PlayLineAttributes(TDisplayListReader& r, uint8_t op);
  void PlayRasterImage(TDisplayListReader& r, uint8_t op);
  void PlayFillPattern(TDisplayListReader& r, uint8_t op);
  void PlayRtlUserPattern(TDisplayListReader& r, uint8_t op);
  void PlayTransparency(TDisplayListReader& r, uint8_t op);
  void PlayMergeControl(TDisplayListReader& r, uint8_t op);
  void PlayUserLineType(TDisplayListReader& r, uint8_t op);
  void PlayDownloadChar(TDisplayListReader& r, uint8_t op);
  void PlayAnchorCorner(TDisplayListReader& r, uint8_t op);
  void PlaySegment(TDisplayListReader& r);
  void DrawRectangleRecord(uint8_t op, double x, double y);
  void ApplyPenColorRecord(TDisplayListReader& r);
  void ReselectPen();
  TPlotterDevice* PlotWriter2() const;
  void DrawExtentFrame();
  TDrawing& drawing_;
  const TSettings& settings_;
  TPenTables& pens_;
  TOutputJob screenJob_{odScreen};
  TOutputJob* job_ = &screenJob_;
  TTextRenderState textState_;
  std::unique_ptr<TCommentPainters> commentPainters_;
  TCommentStore* commentStore_ = nullptr;
  // What the devices draw with, and the surface they draw on.
  TRenderContext ctx_;
};

// Turns the loaded drawing by quarter turns from dataRotation to the
// view's requested rotation (1..4 = 0, 90, 180, 270 degrees): the display
// list, the polygons, the raster nodes and the page and drawing extents.
// dataRotation becomes the requested rotation.
void RotateDrawing(TRenderView& form, int32_t& dataRotation);
// The same for a drawing that no window shows, to `requested`.
void RotateDrawing(TDrawing& drawing, int32_t requested, int32_t& dataRotation);

// Draws the result lists of the searches over the page in their colours
// (render/rotation.cpp), and one segment of a list.
void DrawQueryOverlay(TRenderView& form);
void DrawQueryItem(TRenderView& form, bool mirror, const TChainSegment& s);

// Dimension and arc input (render/dimension_drawing.cpp): the dimension of
// the template drawn in pen mode 0, 4 or 14, or created in mode 2
// (comments/comment_dimension.h; the parts made or drawn); the store's
// current arc, or with fullCircle its whole circle, drawn with the current
// pen (at most 100 chords); the arc committed and drawn. Nothing without
// a comment store.
int DrawDimension(TRenderView& form, const ComDimDataTyp& tmpl, uint8_t mode);
void DrawArcInput(TRenderView& form, bool fullCircle);
ComFLinDataTyp* CommitArcInput(TRenderView& form);

}  // namespace kv
