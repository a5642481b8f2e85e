// The fills of a render context: polygons of the polygon store filled on a
// device's canvas (solid, the shading patterns, the RF and PCL patterns as
// 8x8 pattern brushes, both fill rules), or hatched as parallel lines by a
// scan-line pass over the outline through the line layer; outlines (EP, EA,
// ER, EW); rectangles; and the polygon's vertices for plot output's polygon
// mode. The rings, the clip buffers, the hatch edges and the caches of the
// band and of the arcs are kept here from one fill to the next.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <unordered_set>
#include <vector>

#include "platform/device_context.h"
#include "render/band_rows.h"

namespace kv {

class TDevice;
class TDrawing;
class TRenderContext;
struct TPlayerState;
struct TPolygonVertex;
struct TViewTransform;

// The work one fill record may cost: crossings of its edges with the rows
// (a device fill) or the hatch lines (a hatch) that span them. A smooth
// outline of any number of points costs about twice its height; only an
// outline whose every edge spans most of the shape reaches the bound.
constexpr double kFillWorkBound = 64.0 * 1000 * 1000;

class TCanvasFill {
 public:
  explicit TCanvasFill(TRenderContext& ctx);
  TCanvasFill(const TCanvasFill&) = delete;
  TCanvasFill& operator=(const TCanvasFill&) = delete;

  // Fills a polygon of the store with the current fill type on the
  // current device; fillRule 1 is the nonzero winding rule, else even-odd.
  void FillPolygon(uint32_t polygon, uint8_t fillRule);
  // Outline of a polygon; edgeOnly marks an edge drawn without its fill.
  void EdgePolygon(uint32_t polygon, int edgeOnly, int reemit);
  // The polygon's vertices played for plot output's polygon mode, without
  // the view's clip: "PM0;" after the first move, "PM1;" before each
  // further ring, "PM2;" at the end.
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
  // A closed shape of n world points (plotter units) filled even-odd on dc
  // with the brush selected there.
  void FillWorldShape(TDeviceContext& dc, const int32_t* xy, int n);
  // Selects the fill brush of pen `pen`: style 0 solid, 3 the 8x8 pattern.
  void CreateFillBrush(TDeviceContext& dc, int pen, int style, const uint8_t* pattern);

  // The rows of the band a banded export draws now (render/band_rows.h).
  TBandRows& BandRows() { return bandRows_; }

  // Fill and hatch records not drawn because their work (the crossings of
  // their edges with the rows or hatch lines) passed the bound of one
  // record; the callers name the loss.
  int32_t FillOverflowCount = 0;
  // Hatch work (crossings, as above) the current export may still write
  // (bounded by the drawing-file exports, render/cad_pages.h; unbounded
  // elsewhere), and the hatches left out once it was spent; the callers
  // name the loss.
  double HatchWorkLeft = std::numeric_limits<double>::infinity();
  int32_t HatchCutCount = 0;
  // The polygons of hatch records whose lines lay closer than a device
  // unit and were drawn as a solid fill (each once, however many bands
  // drew it); the batch run names them.
  std::unordered_set<uint32_t> HatchSolidPolygons;
  // Adds the losses another surface counted (an export's, to the view it
  // was made from).
  void AddLossesOf(const TCanvasFill& other) {
    FillOverflowCount += other.FillOverflowCount;
    HatchCutCount += other.HatchCutCount;
    HatchSolidPolygons.insert(other.HatchSolidPolygons.begin(), other.HatchSolidPolygons.end());
  }

 private:
  TDevice& Device() const;
  // Sets the canvas pen width to 0 before a fill (restore false) and back.
  void SetFillPenWidth(bool restore);
  // Builds the device rings of a polygon, any number of points and rings;
  // false (and counted in FillOverflowCount) when the rows its edges span
  // pass the work bound of one record.
  bool BuildFillRings(uint32_t polygon);
  // Fills the device rings, clipped to the surface when they pass the
  // coordinate limit.
  void FillDeviceRings(TDeviceContext& dc, TFillRule rule);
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

  TRenderContext& ctx_;
  TViewTransform& view;
  TPlayerState& player;
  TDrawing& drawing_;
  std::vector<THatchEdge> hatchEdges_;
  std::vector<int32_t> hatchOrder_, hatchActive_;
  // The band's rows and the steps of recent arcs.
  TBandRows bandRows_;
  TArcSteps arcSteps_;
  std::vector<TDcPoint> fillPoints_;
  std::vector<int> fillCounts_;
  std::vector<TDcPoint> clipPoints_, clipScratch_;
  std::vector<int> clipCounts_;
  // The last fill painted: the play and the meter's painted count after
  // it, its shape's key, its colour and raster operation.
  struct TLastFill {
    uint64_t play = 0, painted = 0, shape = 0;
    uint32_t color = 0;
    TRop2 rop = TRop2::CopyPen;
  };
  TLastFill lastFill_;
};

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

}  // namespace kv
