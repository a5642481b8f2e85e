// TRenderView: one view of the drawing and the device layer that draws it,
// with no window. It owns the view transform, the screen surface and the
// state of the pen, line and line-type layer, and plays the display list of
// the current page on the current output device. The exports and the batch
// run draw through one; the drawing window (render/drawing_window.h) is a
// view with a client area and its backing image.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <unordered_set>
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
class TViewRenderContext;
class TCommentStore;
struct ComDimDataTyp;
struct ComFLinDataTyp;
class TDevice;
class TPlotterDevice;
struct TRasterStyle;

// The work one fill record may cost: crossings of its edges with the rows
// (a device fill) or the hatch lines (a hatch) that span them. A smooth
// outline of any number of points costs about twice its height; only an
// outline whose every edge spans most of the shape reaches the bound.
constexpr double kFillWorkBound = 64.0 * 1000 * 1000;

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
  bool ViewMirrored() const { return settings_.MirroredView != 0 && !mirrorSuspended_; }
  void UseMirrorView() { view.UseMirrorView(ViewMirrored()); }
  void UsePlainView() { view.UsePlainView(); }

  // The screen surface: what the screen job draws on (a window's backing
  // image, the last complete picture it shows). It is made white, of the
  // surface size, when first asked for: a view that only exports (a batch
  // run) never makes one.
  TDeviceContext& BackBuffer() {
    if (!backBuffer_) backBuffer_ = CreateImageDeviceContext(surfaceWidth_, surfaceHeight_);
    return *backBuffer_;
  }

  // ---- output job -------------------------------------------------------------
  // The output the form draws on: its own screen job unless a render or an
  // export hands it one for a while.
  TOutputJob& job() const { return *job_; }
  TDevice& Device() const;
  // What the devices draw with: this view, its job, the settings, the
  // pens, the drawing and the page's state (render/render_context.h).
  TRenderContext& Context() { return *context_; }
  // Makes a job the form's output for the life of the guard. The pen is
  // selected again on each device when it changes hands.
  class TUseJob {
   public:
    TUseJob(TRenderView& f, TOutputJob& job) : f_(f), old_(f.job_) {
      f.job_ = &job;
      f.PenReselect = true;
    }
    ~TUseJob() {
      f_.job_ = old_;
      f_.PenReselect = true;
    }
    TUseJob(const TUseJob&) = delete;
    TUseJob& operator=(const TUseJob&) = delete;

   private:
    TRenderView& f_;
    TOutputJob* old_;
  };
  // The text renderer's fonts and scratch buffers.
  TTextRenderState& textState() { return textState_; }

  // ---- device layer ---------------------------------------------------------
  // Centred view coordinates of a world point.
  void WorldToCentred(double x, double y, double& cx, double& cy) const;
  void WorldToDeviceD(double x, double y, double& X, double& Y) const;
  void WorldToDevice(double x, double y, int32_t& X, int32_t& Y) const;
  // WorldToDevice over the many points of one shape: the same numbers, the
  // view and the device's map read once (the bitmap device's map inline,
  // any other device's through WorldToDevice).
  class TDevicePoints {
   public:
    explicit TDevicePoints(const TRenderView& form);
    void Map(double x, double y, int32_t& X, int32_t& Y) const {
      if (!shifted_) {
        form_.WorldToDevice(x, y, X, Y);
        return;
      }
      double cx = x * scale_ - offsetX_;
      if (mirrored_) cx = -cx;
      const double cy = y * scale_ - offsetY_;
      X = RoundClamp(cx + shiftX_ + deviceX_, -400000000, 400000000);
      Y = RoundClamp(shiftY_ - cy + deviceY_, -400000000, 400000000);
    }

   private:
    const TRenderView& form_;
    bool shifted_ = false, mirrored_ = false;
    double scale_ = 1, offsetX_ = 0, offsetY_ = 0;
    double shiftX_ = 0, shiftY_ = 0, deviceX_ = 0, deviceY_ = 0;
  };
  void WorldToClient(int32_t& x, int32_t& y) const;
  void SelectPen(int n);
  void ResetDevicePen();
  TPenMode MergePenMode() const;
  TRop2 SelectFillRop(TDeviceContext& dc) const;
  void SelectBrush(int n);
  // Colour of pen n on the current device by its colour rule.
  uint32_t DevicePenColor(int n) const;
  TColorRules ColorRules() const;

  void MoveToWorld(double x, double y);
  void LineToWorld(double x, double y);
  void SetLineType(int32_t n, int32_t length);
  void SetClipWindow(int32_t x1, int32_t y1, int32_t x2, int32_t y2);

  // ---- arcs, circles and thick lines (render/arcs_thick.cpp) ---------------
  // Arc from angle a0 to a1 (degrees; ccw: counter-clockwise) about (cx, cy),
  // with the X and Y factors when scaled; the pen is left at the arc end.
  void DrawArc(bool scaled, bool ccw, double xf, double yf, double cx, double cy, double r, double a0,
               double a1);
  // Circle or axis-parallel ellipse, drawn clockwise from its top.
  void DrawCircle(bool scaled, double xf, double yf, double cx, double cy, double r);
  // The same as chords through the line layer (what the devices do unless
  // they draw arcs themselves).
  void DrawArcChords(bool scaled, bool ccw, double xf, double yf, double cx, double cy, double r, double a0,
                     double a1);
  void DrawCircleChords(bool scaled, double xf, double yf, double cx, double cy, double r);
  // Chord angle (degrees) of the plotters for an arc of radius r and sweep.
  double ChordStep(double r, double sweep) const;
  // One wide segment (plotter units) with its start cap or join, its body
  // and, when endCapPending, its end cap.
  void DrawThickSegment(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
  // The wide polyline that starts with the player's previous and current
  // points; it consumes the point records that follow and leaves the reader
  // on the first record that is not a point, a pen-down or a block link.
  void DrawThickPolyline(TDisplayListReader& r);
  // Half width of the thick-line shapes in plotter units.
  int32_t ThickHalfWidth() const;

  void DrawTextRecord(const txtdatatyp& label);
  // A world length (plotter units) in device units, at most INT32_MAX.
  int32_t WorldLengthToDevice(double length) const;

  // ---- fill and hatch (render/fill_hatch.cpp) ------------------------------
  // Fills a polygon of the store with the current fill type; fillRule 1 is
  // the nonzero winding rule, else even-odd.
  void FillPolygon(uint32_t polygon, uint8_t fillRule);
  // Outline of a polygon; edgeOnly marks an edge drawn without its fill.
  void EdgePolygon(uint32_t polygon, int edgeOnly, int reemit);
  // The polygon's vertices played for plot output's polygon mode, without
  // the view's clip: "PM0;" after the first move, "PM1;" before each
  // further ring, "PM2;" at the end (render/fill_hatch.cpp).
  void EmitPolygonHpgl(uint32_t polygon, const std::function<void(const char*)>& write);
  // Parallel hatch lines across a polygon at the given spacing (plotter
  // units) and direction.
  // False (and counted in FillOverflowCount) when its crossings pass the
  // work bound of one record, or (counted in HatchCutCount) the hatch work
  // the export has left; nothing is drawn then.
  bool HatchPolygon(uint32_t polygon, double spacing, double cosine, double sine);
  // Fills the polygon on a canvas with the fill type's brush.
  void FillPolygonOnDevice(uint32_t polygon, bool nonzero);
  // Fills a rectangle (plotter units) on a canvas with the pen's solid
  // brush under the fill raster operation.
  void FillRectangleOnDevice(double left, double bottom, double right, double top);
  // Selects the fill brush of pen `pen`: style 0 solid, 3 the 8x8 pattern.
  void CreateFillBrush(TDeviceContext& dc, int pen, int style, const uint8_t* pattern);
  // Sets the canvas pen width to 0 before a fill (restore false) and back.
  void SetFillPenWidth(bool restore);

  // ---- raster blocks (render/raster_blocks.cpp) -----------------------------
  // Stretches one raster node into its world rectangle on the current device.
  void DrawRasterBlock(uint32_t image);
  // The same for an image outside the drawing's raster list.
  void DrawRasterBlock(const TRasterImage& node);
  // A raster node on the current device's canvas, in the device's style.
  void DrawRasterOnCanvas(const TRasterImage& node, const TRasterStyle& style);
  // Draws the raster nodes of the current page (before the vectors, when
  // images are turned down).
  void DrawRasterLayer();

  // ---- query overlay (render/rotation.cpp) ---------------------------------
  // Draws the result lists of the searches over the page in their colours.
  void DrawQueryOverlay();
  void DrawQueryItem(bool mirror, const TChainSegment& s);

  // ---- the player -----------------------------------------------------------
  // Draws the current page of the display list on the current device.
  void RenderPage();
  void FillBackground();

  // ---- comments (render/comment_painters.h) ----------------------------------
  // The comment store the pages show; none draws no comments.
  void SetCommentStore(TCommentStore* store);
  TCommentPainters* CommentPainters() { return commentPainters_.get(); }
  // Dimension and arc input (render/dimension_drawing.cpp): the dimension
  // of the template drawn in pen mode 0, 4 or 14, or created in mode 2
  // (comments/comment_dimension.h; the parts made or drawn); the store's
  // current arc, or with fullCircle its whole circle, drawn with the
  // current pen (at most 100 chords); the arc committed and drawn.
  int DrawDimension(const ComDimDataTyp& tmpl, uint8_t mode);
  void DrawArcInput(bool fullCircle);
  ComFLinDataTyp* CommitArcInput();
  // Set by the comment pen while it draws: the pen merge setting in force
  // (-1: the settings'), no swap of a pen colour equal to the background,
  // and the line-type lengths of the settings not used.
  int8_t mergeSettingOverride = -1;
  bool colorSwapOff = false;
  bool userLengthsOff = false;
  // Set by the text painter: font names carried by labels take priority
  // whatever the text setting ("Priority is given") says.
  bool labelFontsFirst = false;
  bool LabelFontsFirst() const { return settings_.PreferFileFonts || labelFontsFirst; }
  // The line and fill draw modes in force.
  uint8_t LineMergeSetting() const;
  uint8_t FillMergeSetting() const;

  // State readable by tests and the other layers.
  uint16_t CurrentPen = 0;
  bool PenReselect = true;
  uint32_t inkColor = kBlack, paperColor = kWhite;
  TPlayerState player;
  TLineTypePatterns LineTypePatterns{};
  uint8_t lineTypeKind = 0;
  int32_t currentLineType = 255;
  int32_t patternLength = 0;
  double patternPhase = 0;
  double adaptiveLength = 0;
  std::array<double, 21> scaledPattern{};
  bool movePending = false;
  bool inputWindowActive = false;
  std::array<int32_t, 4> deviceWindow{};
  // The chord count of arcs and round ends: each arc and circle record
  // sets it, and every page starts from the default.
  static constexpr int32_t kDefaultArcResolution = 72;
  int32_t arcResolution = kDefaultArcResolution;
  // Thick lines: the end cap of the segment being drawn is wanted (the last
  // segment of an outline), and the start of the previous wide segment.
  bool endCapPending = false;
  int32_t prevSegStartX = 0, prevSegStartY = 0;
  // Fill and hatch records not drawn because their work (the crossings of
  // their edges with the rows or hatch lines) passed the bound of one
  // record; the callers name the loss.
  int32_t FillOverflowCount = 0;
  // Hatch work (crossings, as above) the current export may still write
  // (bounded by the drawing-file exports, render/cad_pages.h; unbounded
  // elsewhere), and the hatches left
  // out once it was spent; the callers name the loss.
  double HatchWorkLeft = std::numeric_limits<double>::infinity();
  int32_t HatchCutCount = 0;
  // The polygons of hatch records whose lines lay closer than a device
  // unit and were drawn as a solid fill (each once, however many bands
  // drew it); the batch run names them.
  std::unordered_set<uint32_t> HatchSolidPolygons;

  // The device context of the current canvas device (nullptr for the
  // devices without one).
  TDeviceContext* Canvas();
  // The rows of the band a banded export draws now (render/band_rows.h).
  TBandRows& BandRows() { return bandRows_; }

 protected:
  // A view of the whole drawing on a surface of the given size.
  TRenderView(TDrawing& drawing, const TSettings& settings, TPenTables& pens, int surfaceWidth,
              int surfaceHeight);
  // A new size of the screen surface; the old picture goes.
  void SetSurfaceSize(int width, int height) {
    surfaceWidth_ = width;
    surfaceHeight_ = height;
    backBuffer_.reset();
  }

 private:
  friend class TTextFrame;
  friend class TViewRenderContext;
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
  void ApplyCanvasPen();
  TPlotterDevice* PlotWriter2() const;
  void DrawExtentFrame();
  // Line layer.
  void SolidLineTo(double x, double y, bool patterned);
  void DeviceLineTo(int32_t cx, int32_t cy);
  void DeviceMoveTo(int32_t cx, int32_t cy);
  void PlainDeviceLineTo(int32_t cx, int32_t cy);
  void PlainDeviceMoveTo(int32_t cx, int32_t cy);
  void WalkLinePattern(int32_t cx, int32_t cy);
  bool Inside(double cx, double cy) const;

  // Thick lines.
  struct TThickBrush {
    TRop2 oldRop = TRop2::CopyPen;
    TDeviceContext* dc = nullptr;
  };
  TThickBrush PrepareThickLine();
  void FinishThickLine(const TThickBrush& b);
  void FillThickShape(const TThickBrush& b, const int32_t* xy, int n);
  void ThickCap(const TThickBrush& b, int kind, int32_t a, int32_t px, int32_t py, int32_t qx, int32_t qy,
                int32_t w);
  void ThickJoin(const TThickBrush& b, int32_t w, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2,
                 int32_t y2);
  void ThickBody(const TThickBrush& b, int32_t w, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
  int ArcPolygonPoints(int32_t* xy, int count, bool ccw, double from, double to, double radius, int32_t cx,
                       int32_t cy) const;
  // Fill: builds the device rings of a polygon, any number of points and
  // rings; false (and counted in FillOverflowCount) when the rows its edges
  // span pass the work bound of one record.
  bool BuildFillRings(uint32_t polygon);
  // Hatching: the outline's edges in the hatch frame, built once per pass,
  // then one scan line over the edges that span it.
  struct THatchEdge {
    double lo, hi;             // extent across the hatch direction
    double x1, y1, x2, y2;     // line, or the arc's start and end
    double cx, cy, r, a0, a1;  // arc
    bool arc;
    uint8_t direction;
  };
  void BuildHatchEdges(uint32_t polygon, double cosine, double sine);
  void HatchScanline(double offset, bool forward, double cosine, double sine);
  std::vector<THatchEdge> hatchEdges_;
  std::vector<int32_t> hatchOrder_, hatchActive_;
  // Fills device rings, clipped to the surface when they pass the
  // coordinate limit.
  void FillDeviceRings(TDeviceContext& dc, TFillRule rule);

  // The fills' caches: the band's rows and the steps of recent arcs.
  TBandRows bandRows_;
  TArcSteps arcSteps_;
  std::vector<TDcPoint> fillPoints_;
  std::vector<int> fillCounts_;
  std::vector<TDcPoint> clipPoints_, clipScratch_;
  std::vector<int> clipCounts_;

  TDrawing& drawing_;
  const TSettings& settings_;
  TPenTables& pens_;
  int surfaceWidth_ = kDefaultViewWidth, surfaceHeight_ = kDefaultViewHeight;
  std::unique_ptr<TDeviceContext> backBuffer_;
  TOutputJob screenJob_{odScreen};
  TOutputJob* job_ = &screenJob_;
  TTextRenderState textState_;
  std::unique_ptr<TCommentPainters> commentPainters_;
  bool mirrorSuspended_ = false;
  // Pen position of the line layer.
  double lastWorldX_ = 0, lastWorldY_ = 0, newWorldX_ = 0, newWorldY_ = 0;
  double lastCx_ = 0, lastCy_ = 0;
  int32_t curDevX_ = 0, curDevY_ = 0, prevDevX_ = 0, prevDevY_ = 0;
  // The render context made once for this form (its view, job slot and
  // page state), owned here.
  std::unique_ptr<TViewRenderContext> ownContext_;
  TRenderContext* context_ = nullptr;
};

// Window clipping: the crossings of a segment (centred coordinates) with the
// window edges x = +-hw, y = +-hh. Returns 0, 1 or 2 crossings (at most
// want), ordered along the segment.
int ClipSegmentToWindow(int want, double x1, double y1, double x2, double y2, int32_t hw, int32_t hh,
                        int32_t out[4]);

// The sweep of a polygon's arc vertex: the start's and the end's directions
// about the centre in degrees, a full turn when the two points meet.
struct TPolygonArcSweep {
  double a0, a1;
  bool ccw;
};
TPolygonArcSweep PolygonArcSweep(const TPolygonVertex& start, const TPolygonVertex& centre,
                                 const TPolygonVertex& end);

// The 8x8 shading pattern of an index 1..16 (16: solid ink); a clear bit
// takes the pen colour.
std::array<uint8_t, 8> ShadingPattern(int index);
// A colour lightened towards white for a shading level in percent.
uint32_t ApplyShadeLevel(uint32_t color, double level);

// Turns the loaded drawing by quarter turns from dataRotation to the
// view's requested rotation (1..4 = 0, 90, 180, 270 degrees): the display
// list, the polygons, the raster nodes and the page and drawing extents.
// dataRotation becomes the requested rotation.
void RotateDrawing(TRenderView& form, int32_t& dataRotation);
// The same for a drawing that no window shows, to `requested`.
void RotateDrawing(TDrawing& drawing, int32_t requested, int32_t& dataRotation);

}  // namespace kv
