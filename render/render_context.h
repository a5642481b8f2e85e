// The render context: what a device draws with, and the surface it draws
// on. It holds the view that the output draws (its transform and mirror),
// the output job, the settings, the pen tables, the drawing and the page's
// state as the player has set it (the record state, the selected pen, ink
// and paper, the line type and the input window), and it owns the drawing
// surface: the line layer (clip, dash walk, chords, wide lines), the canvas
// fills and hatches, the raster blitter and the screen surface. A render
// view makes one and hands it to every device call; a device reads all it
// needs from it and never reaches the view.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "model/numeric.h"
#include "platform/device_context.h"
#include "render/canvas_fill.h"
#include "render/line_layer.h"
#include "render/line_types.h"
#include "render/output_device.h"
#include "render/page_meter.h"
#include "render/pen_rules.h"
#include "render/player_state.h"
#include "render/raster_blitter.h"
#include "render/view_transform.h"

namespace kv {

class TCommentPainters;
class TDevice;
class TDrawing;
struct TPenTables;
struct TSettings;

// The page's pen and line state: the player sets it from the records, the
// line layer the line type and the clip window, the pen selection the
// current pen; the devices read it.
struct TLineState {
  uint16_t CurrentPen = 0;
  bool PenReselect = true;
  uint32_t inkColor = kBlack, paperColor = kWhite;
  int32_t currentLineType = 255;
  int32_t patternLength = 0;
  uint8_t lineTypeKind = 0;
  TLineTypePatterns LineTypePatterns{};
  // The input window in device coordinates (left, top, right, bottom).
  std::array<int32_t, 4> deviceWindow{};
  // The chord count of arcs and round ends: each arc and circle record
  // sets it, and every page starts from the default.
  static constexpr int32_t kDefaultArcResolution = 72;
  int32_t arcResolution = kDefaultArcResolution;
};

class TRenderContext final : public TLineState {
 public:
  TRenderContext(TViewTransform& view, TOutputJob* const& job, const TSettings& settings, TPenTables& pens,
                 TDrawing& drawing, TPlayerState& player, int surfaceWidth, int surfaceHeight);
  ~TRenderContext();
  TRenderContext(const TRenderContext&) = delete;
  TRenderContext& operator=(const TRenderContext&) = delete;

  // ---- values ---------------------------------------------------------------------
  // The view of the output (the comment conversion sets its own for a
  // while).
  TViewTransform& view;
  // The record state of the page (a plot writer notes what it wrote).
  TPlayerState& player;
  // The job drawn on now (the view's own, or a render's or export's).
  TOutputJob& job() const { return *job_; }
  const TSettings& settings() const { return settings_; }
  TPenTables& pens() { return pens_; }
  const TPenTables& pens() const { return pens_; }
  TDrawing& drawing() { return drawing_; }
  const TDrawing& drawing() const { return drawing_; }
  // The device of the job.
  TDevice& Device() const { return job_->device(); }

  // ---- draw modes ------------------------------------------------------------------
  // Set by the comment pen while it draws: the pen merge setting in force
  // (-1: the settings'), no swap of a pen colour equal to the background,
  // and the line-type lengths of the settings not used.
  int8_t mergeSettingOverride = -1;
  bool colorSwapOff = false;
  bool userLengthsOff = false;
  // Set by the text painter: font names carried by labels take priority
  // whatever the text setting ("Priority is given") says.
  bool labelFontsFirst = false;
  // The view's mirror is left out (the extent frame).
  bool mirrorSuspended = false;
  // The view is mirrored now ("Mirror" of the view menu, kept in the
  // settings).
  bool ViewMirrored() const;
  // Font names carried by labels take priority.
  bool LabelFontsFirst() const;
  // The line and fill draw modes in force.
  uint8_t LineMergeSetting() const;
  uint8_t FillMergeSetting() const;
  TPenMode MergePenMode() const;
  TRop2 SelectFillRop(TDeviceContext& dc) const;
  // The colour rules of the device and the page, and pen n's colour by
  // them.
  TColorRules ColorRules() const;
  uint32_t DevicePenColor(int n) const;

  // ---- coordinates ------------------------------------------------------------------
  // Centred view coordinates of a world point, and the point on the device.
  void WorldToCentred(double x, double y, double& cx, double& cy) const;
  void WorldToDeviceD(double x, double y, double& X, double& Y) const;
  void WorldToDevice(double x, double y, int32_t& X, int32_t& Y) const;
  void WorldToClient(int32_t& x, int32_t& y) const;
  // A world length (plotter units) in device units, at most INT32_MAX.
  int32_t WorldLengthToDevice(double length) const;
  // WorldToDevice over the many points of one shape: the same numbers, the
  // view and the device's map read once (the bitmap device's map inline,
  // any other device's through WorldToDevice).
  class TDevicePoints {
   public:
    explicit TDevicePoints(const TRenderContext& ctx);
    void Map(double x, double y, int32_t& X, int32_t& Y) const {
      if (!shifted_) {
        ctx_.WorldToDevice(x, y, X, Y);
        return;
      }
      double cx = x * scale_ - offsetX_;
      if (mirrored_) cx = -cx;
      const double cy = y * scale_ - offsetY_;
      X = RoundClamp(cx + shiftX_ + deviceX_, -400000000, 400000000);
      Y = RoundClamp(shiftY_ - cy + deviceY_, -400000000, 400000000);
    }

   private:
    const TRenderContext& ctx_;
    bool shifted_ = false, mirrored_ = false;
    double scale_ = 1, offsetX_ = 0, offsetY_ = 0;
    double shiftX_ = 0, shiftY_ = 0, deviceX_ = 0, deviceY_ = 0;
  };

  // ---- pens -------------------------------------------------------------------------
  // Pen n on the device (1..255; with its width by the page's or the pen
  // table's rule).
  void SelectPen(int n);
  // The page's initial pen on the device.
  void ResetDevicePen();
  // A solid brush of pen n's colour on the canvas.
  void SelectBrush(int n);
  // The device's pen on its canvas again.
  void ApplyCanvasPen();

  // ---- arcs and circles -------------------------------------------------------------
  // Arc from angle a0 to a1 (degrees; ccw: counter-clockwise) about (cx, cy),
  // with the X and Y factors when scaled, as the device draws arcs (its own
  // or chords through the line layer); the pen is left at the arc end.
  void DrawArc(bool scaled, bool ccw, double xf, double yf, double cx, double cy, double r, double a0,
               double a1);
  // Circle or axis-parallel ellipse, drawn clockwise from its top.
  void DrawCircle(bool scaled, double xf, double yf, double cx, double cy, double r);

  // ---- the surface ------------------------------------------------------------------
  // The line layer, the fills and the raster blitter.
  TLineLayer& lines() { return lines_; }
  TCanvasFill& fills() { return fills_; }
  TRasterBlitter& raster() { return raster_; }
  // The work of the page drawn now (render/page_meter.h).
  TPageMeter& meter() { return meter_; }
  const TPageMeter& meter() const { return meter_; }
  // Starts the meter for a play of the page on the current device: a
  // device that paints pixels of its own surface (the window, the
  // bitmaps) is charged them and bounded by them, any other by the vector
  // page's bound.
  void StartPagePlay();
  // The screen surface: what the screen job draws on (a window's backing
  // image, the last complete picture it shows). It is made white, of the
  // surface size, when first asked for: a view that only exports (a batch
  // run) never makes one.
  TDeviceContext& BackBuffer() {
    if (!backBuffer_) backBuffer_ = CreateImageDeviceContext(surfaceWidth_, surfaceHeight_);
    return *backBuffer_;
  }
  // A new size of the screen surface; the old picture goes.
  void SetSurfaceSize(int width, int height) {
    surfaceWidth_ = width;
    surfaceHeight_ = height;
    backBuffer_.reset();
  }
  // The device context of the current canvas device (nullptr for the
  // devices without one).
  TDeviceContext* Canvas();
  // The painters of the comment layers (none: no comments drawn).
  TCommentPainters* CommentPainters() const { return commentPainters_; }
  void SetCommentPainters(TCommentPainters* painters) { commentPainters_ = painters; }

 private:
  TOutputJob* const& job_;
  const TSettings& settings_;
  TPenTables& pens_;
  TDrawing& drawing_;
  int surfaceWidth_, surfaceHeight_;
  std::unique_ptr<TDeviceContext> backBuffer_;
  TCommentPainters* commentPainters_ = nullptr;
  TLineLayer lines_;
  TCanvasFill fills_;
  TRasterBlitter raster_;
  TPageMeter meter_;
};

}  // namespace kv
