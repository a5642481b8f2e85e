// The render context: what a device draws with. The view that the output
// draws (its transform and mirror), the output job, the settings, the pen
// tables, the drawing and the page's state as the player has set it (the
// record state, the selected pen, ink and paper, the line type and the
// input window). The drawing window fills it once and hands it to every
// device call; a device reads all it needs from it and never reaches the
// window.
//
// The device's part of the drawing that the renderer keeps (the line layer
// with its clipper and dash walker, the chords of arcs, the canvas fills,
// the raster blit) is asked through the context's virtual methods.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "render/line_types.h"
#include "render/output_device.h"
#include "render/pen_rules.h"
#include "render/player_state.h"
#include "render/view_transform.h"

namespace kv {

class TCommentPainters;
class TDevice;
class TDeviceContext;
class TDrawing;
struct TPenTables;
struct TRasterImage;
struct TRasterStyle;
struct TSettings;

// The page's line state the player keeps while it plays.
struct TLineState {
  const uint16_t& CurrentPen;
  const uint32_t& inkColor;
  const uint32_t& paperColor;
  const int32_t& currentLineType;
  const int32_t& patternLength;
  const uint8_t& lineTypeKind;
  const TLineTypePatterns& LineTypePatterns;
  // The input window in device coordinates (left, top, right, bottom).
  const std::array<int32_t, 4>& deviceWindow;
  // The chord count of the arc being drawn (the arc record's).
  const int32_t& arcResolution;
};

class TRenderContext : public TLineState {
 public:
  TRenderContext(const TLineState& line, TViewTransform& view, TOutputJob* const& job,
                 const TSettings& settings, TPenTables& pens, TDrawing& drawing, TPlayerState& player)
      : TLineState(line),
        view(view),
        player(player),
        job_(job),
        settings_(settings),
        pens_(pens),
        drawing_(drawing) {}
  TRenderContext(const TRenderContext&) = delete;
  TRenderContext& operator=(const TRenderContext&) = delete;

  // ---- values ---------------------------------------------------------------------
  // The view of the output (the comment conversion sets its own for a
  // while).
  TViewTransform& view;
  // The record state of the page (a plot writer notes what it wrote).
  TPlayerState& player;
  // The job the window draws on now (its own, or the render's or export's).
  TOutputJob& job() const { return *job_; }
  const TSettings& settings() const { return settings_; }
  TPenTables& pens() { return pens_; }
  const TPenTables& pens() const { return pens_; }
  TDrawing& drawing() { return drawing_; }
  const TDrawing& drawing() const { return drawing_; }

  // The device of the job.
  virtual TDevice& Device() const = 0;
  // The view is mirrored now.
  virtual bool ViewMirrored() const = 0;
  // Font names carried by labels take priority.
  virtual bool LabelFontsFirst() const = 0;
  // The colour rules of the device and the page, and pen n's colour by
  // them.
  virtual TColorRules ColorRules() const = 0;
  virtual uint32_t DevicePenColor(int n) const = 0;

  // ---- coordinates ------------------------------------------------------------------
  virtual void WorldToCentred(double x, double y, double& cx, double& cy) const = 0;
  virtual void WorldToDeviceD(double x, double y, double& X, double& Y) const = 0;
  virtual void WorldToDevice(double x, double y, int32_t& X, int32_t& Y) const = 0;
  virtual void WorldToClient(int32_t& x, int32_t& y) const = 0;
  // A world length (plotter units) in device units, at most INT32_MAX.
  virtual int32_t WorldLengthToDevice(double length) const = 0;
  // Chord angle (degrees) of the plotters for an arc of radius r and sweep.
  virtual double ChordStep(double r, double sweep) const = 0;

  // ---- the renderer's drawing ---------------------------------------------------------
  // The pen to a world point through the line layer (clipper, line types).
  virtual void MoveToWorld(double x, double y) = 0;
  // The page's initial pen on the device.
  virtual void ResetDevicePen() = 0;
  // Arcs and circles as chords through the line layer.
  virtual void DrawArcChords(bool scaled, bool ccw, double xf, double yf, double cx, double cy, double r,
                             double a0, double a1) = 0;
  virtual void DrawCircleChords(bool scaled, double xf, double yf, double cx, double cy, double r) = 0;
  // The polygon's vertices for plot output's polygon mode.
  virtual void EmitPolygonHpgl(uint32_t polygon, const std::function<void(const char*)>& write) = 0;
  // Fills on the device's canvas with the fill type's brush.
  virtual void FillPolygonOnDevice(uint32_t polygon, bool nonzero) = 0;
  virtual void FillRectangleOnDevice(double left, double bottom, double right, double top) = 0;
  // A raster node on the device's canvas, in the device's style.
  virtual void DrawRasterOnCanvas(const TRasterImage& node, const TRasterStyle& style) = 0;
  // The window's backing image and the device's canvas (nullptr: none).
  virtual TDeviceContext& BackBuffer() = 0;
  virtual TDeviceContext* Canvas() = 0;
  // The painters of the comment layers.
  virtual TCommentPainters* CommentPainters() = 0;

 protected:
  ~TRenderContext() = default;

 private:
  TOutputJob* const& job_;
  const TSettings& settings_;
  TPenTables& pens_;
  TDrawing& drawing_;
};

}  // namespace kv
