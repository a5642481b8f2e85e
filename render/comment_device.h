// The conversion of the drawing into comments: a device whose lines,
// arcs, fills, labels and raster blocks become comment entities of the
// root comment file. Device units are micrometres (1000 a millimetre);
// a plotter unit is 25 of them.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "comments/comment_records.h"
#include "model/geometry.h"
#include "render/devices.h"

namespace kv {

class TCommentStore;
class TRenderView;
struct TSettings;
class TTextFrame;

// The values the device writes for the comments it makes: the current
// pen's line attributes, the fill of polylines, the arc and the offsets
// that bring device points to the drawing's micrometres. One per device,
// alive for one conversion.
struct TCommentConversionState {
  uint8_t lineColor = 8;  // palette index
  uint8_t fillColor = 8;
  int32_t lineWidth = 0;          // 0.01 mm
  uint8_t lineKind = 0;           // 0 solid, 6..13 the dashed kinds
  std::array<uint8_t, 4> gaps{};  // [1] long dash, [2] short dash, [3] gap, % of the pattern
  int32_t patternLength = 0;      // micrometres
  uint8_t fillKind = 0;           // 0 none, 1 solid, 2..7 hatchings
  int32_t hatchSpacing = 0;       // micrometres
  uint8_t layer = 1;              // the layer of the comments made
  double offsetX = 0, offsetY = 0;
};

class TCommentDevice : public TDevice {
 public:
  TCommentDevice();
  ~TCommentDevice() override;

  // The store the comments go to (it outlives the device); the
  // conversion runs only with one.
  TCommentStore* Store = nullptr;
  TCommentConversionState state;
  // Set when an image could not be copied into a bitmap comment.
  bool OutputError = false;

  // Prepares a conversion of the form's current view: the offsets that
  // make device points the drawing's micrometres, the store's mirror flag
  // and the conversion pen. Call after FitViewToPaper and BeginOutput.
  void BeginConversion(TRenderContext& rc);

  void CentredToDevice(const TRenderContext& rc, double cx, double cy, double& X, double& Y) const override;
  void SelectPen(TRenderContext& rc, int n, double w) override;
  void ResetPen(TRenderContext& rc) override;
  void MoveTo(TRenderContext& rc, int32_t cx, int32_t cy) override;
  void LineTo(TRenderContext& rc, int32_t cx, int32_t cy) override;
  void LineTypeChanged(TRenderContext& rc, int32_t n, int32_t length) override;
  void EmitPoint(TRenderContext& rc, int code, double x, double y) override;
  void FinishOutput(TRenderContext& rc) override;
  void DrawArc(TRenderContext& rc, bool scaled, bool ccw, double xf, double yf, double cx, double cy,
               double r, double a0, double a1) override;
  void DrawCircle(TRenderContext& rc, bool scaled, double xf, double yf, double cx, double cy,
                  double r) override;
  bool WriteRectangleFill(TRenderContext& rc, double left, double bottom, double right, double top) override;
  bool WriteFill(TRenderContext& rc, uint32_t polygon, uint8_t fillRule) override;
  bool TakeEdge(TRenderContext& rc, uint32_t polygon) override;
  bool FillWorldShape(TRenderContext& rc, const int32_t* xy, int n) override;
  void DrawRasterBlock(TRenderContext& rc, const TRasterImage& node) override;
  bool WritesLabels(const TRenderContext& rc) const override;
  bool ConvertLabel(TTextFrame& t) override;

  // The back end of the lines: a point in device units about the view
  // centre (code 2 draws, 3 moves).
  void EmitCommentPoint(int code, double X, double Y);
  // Polylines in world units (x 25, mirrored with the view): a new one at
  // a point, and a point appended unless it equals the last one.
  void StartCommentPolyline(TRenderContext& rc, double x, double y);
  void AddCommentPolylinePoint(TRenderContext& rc, double x, double y);
  void ConvertPolygonToComment(TRenderContext& rc, bool fill, uint32_t polygon);
  void ConvertTextToComment(TTextFrame& t);
  void ConvertRasterToComment(TRenderContext& rc, const TRasterImage& node);

  // The polyline points are added to (nil: the next point starts one).
  ComFLinDataTyp* OpenPolyline() const { return open_; }

 private:
  ComFLinDataTyp Template() const;
  void AppendPoint(int32_t x, int32_t y, int32_t code);
  // The arc (degrees, direction 1 counter-clockwise) as comment points.
  void ConvertArc(TRenderContext& rc, bool scaled, double xf, double yf, double cx, double cy, double r,
                  double a0, double a1, uint8_t direction);
  void PolygonFillKind(TRenderContext& rc, uint8_t& kind, uint8_t& color) const;

  ComFLinDataTyp* open_ = nullptr;
  int32_t lastX_ = INT32_MAX, lastY_ = INT32_MAX;
  // The polygon converted last and the polylines made from it.
  uint32_t lastPolygon_ = 0;
  std::vector<ComFLinDataTyp*> polygonLines_;
  // The number of the next bitmap's name (0: not looked up yet).
  uint64_t nextBitmap_ = 0;
  // The last point of a polyline made in world units.
  int32_t worldX_ = INT32_MAX, worldY_ = INT32_MAX;
};

// The node's pixels as a bitmap comment keeps them (a DIB copy, grey for
// black-and-white output, mirrored with the view); false when the copy
// cannot be made.
bool PrepareDibForComment(const TRenderContext& rc, const TRasterImage& node, bool mirrored,
                          TRasterImage& out);

// Converts the form's current view (rectangle in plotter units) into
// comments of the store, running the output sequence on the comment
// device. Returns false (with the output error) when an image could not
// be copied.
bool ConvertViewToComments(TRenderView& f, TCommentStore& store, const TSettings& s, int32_t x0, int32_t y0,
                           int32_t x1, int32_t y1, uint8_t layer = 1);

}  // namespace kv
