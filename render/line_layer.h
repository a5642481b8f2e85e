// The line layer of a render context: the pen's position in the world and
// on the device, the clip of each segment against the view window, the walk
// of dash patterns, arcs and circles as chords, and wide lines drawn as
// filled shapes (a body per segment, caps at the ends, joins between). What
// it draws goes to the device of the context's job.
#pragma once

#include <array>
#include <cstdint>

#include "platform/device_context.h"

namespace kv {

class TDevice;
class TDisplayListReader;
class TRenderContext;
struct TPlayerState;
struct TViewTransform;

class TLineLayer {
 public:
  explicit TLineLayer(TRenderContext& ctx);
  TLineLayer(const TLineLayer&) = delete;
  TLineLayer& operator=(const TLineLayer&) = delete;

  // The pen to a world point, and a line from the pen to another, through
  // the clip and the line type in force.
  void MoveToWorld(double x, double y);
  void LineToWorld(double x, double y);
  // Line type n with its pattern length (plotter units); 255 is solid.
  void SetLineType(int32_t n, int32_t length);
  // The input window (plotter units) on a device that clips; all four at
  // INT32_MAX set the view's window again.
  void SetClipWindow(int32_t x1, int32_t y1, int32_t x2, int32_t y2);

  // Arc from angle a0 to a1 (degrees; ccw: counter-clockwise) about
  // (cx, cy), with the X and Y factors when scaled, as chords; the pen is
  // left at the arc end.
  void DrawArcChords(bool scaled, bool ccw, double xf, double yf, double cx, double cy, double r, double a0,
                     double a1);
  // Circle or axis-parallel ellipse as chords, clockwise from its top.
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

  // The distance walked along the current pattern (world units), the
  // length an adaptive pattern is fitted to, and the pattern scaled to
  // device units (element 0 the whole period).
  double patternPhase = 0;
  double adaptiveLength = 0;
  std::array<double, 21> scaledPattern{};
  // The next line starts a new run (a cap, not a join); the segment being
  // drawn is the last of an outline (it gets its end cap).
  bool movePending = false;
  bool endCapPending = false;

 private:
  void SolidLineTo(double x, double y, bool patterned);
  // A line to a device point through the pattern walk or the wide-line
  // shapes; the same straight to the device; a move on the device.
  void DeviceLineTo(int32_t cx, int32_t cy);
  void PlainDeviceLineTo(int32_t cx, int32_t cy);
  void DeviceMoveTo(int32_t cx, int32_t cy);
  void WalkLinePattern(int32_t cx, int32_t cy);
  // The device draws wide lines as filled shapes (ends and joins).
  bool DrawsWideShapes() const;
  // How far beyond the window a line is kept, in device units.
  int32_t PenReach() const;
  bool Inside(double cx, double cy, int32_t reach) const;
  TDevice& Device() const;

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

  TRenderContext& ctx_;
  TViewTransform& view;
  TPlayerState& player;
  // Pen position: in the world, centred on the view and on the device
  // (curDevX_ INT32_MAX: outside the window); the start of the previous
  // wide segment.
  double lastWorldX_ = 0, lastWorldY_ = 0, newWorldX_ = 0, newWorldY_ = 0;
  double lastCx_ = 0, lastCy_ = 0;
  int32_t curDevX_ = 0, curDevY_ = 0, prevDevX_ = 0, prevDevY_ = 0;
  int32_t prevSegStartX_ = 0, prevSegStartY_ = 0;
  // The device point the page meter charged last, and the device's shift
  // from centred coordinates in the play shiftPlay_ (shiftKnown_: the
  // device has one).
  int64_t meterX_ = 0, meterY_ = 0;
  uint64_t shiftPlay_ = 0;
  bool shiftKnown_ = false;
  double shiftX_ = 0, shiftY_ = 0;
};

// Window clipping: the crossings of a segment (centred coordinates) with the
// window edges x = +-hw, y = +-hh. Returns 0, 1 or 2 crossings (at most
// want), ordered along the segment.
int ClipSegmentToWindow(int want, double x1, double y1, double x2, double y2, int32_t hw, int32_t hh,
                        int32_t out[4]);

}  // namespace kv
