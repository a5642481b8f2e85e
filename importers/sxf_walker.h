// The SXF feature walker: draws the features the reader kept in the
// session's assembly lists as HPGL/2 text, one page per displayed layer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bridge/sxf_records.h"
#include "importers/sxf_binding.h"

namespace kv {

// The placement of feature coordinates on the page.
struct TSxfPlacement {
  double offsetX = 0, offsetY = 0, scaleX = 1, scaleY = 1, rotation = 0;
  bool swap = false;
};

class TSxfWalker {
 public:
  // decimal: coordinates with up to two decimals, else rounded to integers.
  TSxfWalker(sxf::SxfSession& session, bool decimal) : s_(session), decimal_(decimal) {}

  // Every displayed layer as a page, "PG;" between them.
  void WriteSxfDrawing();

  // The HPGL/2 text written so far.
  std::string Out;
  // Features of kinds this build does not draw yet (texts, dimensions,
  // labels, balloons, fill areas, raster figures).
  int64_t Undrawn = 0;

  // Pieces, public for the tests.
  void BeginSxfSheetHpgl();
  void WalkSxfFeatures(int kind, const sxf::SfigLocateRecord& placement, int layerOverride);
  void TransformSxfPoint(double& x, double& y) const;
  static void RotateSxfPoint(double& x, double& y, double cx, double cy, double angle);
  void SelectSxfPen(int colour, int width);
  void SelectSxfLineKind(int kind);
  TSxfPlacement Placement;

 private:
  void SxfPenUp();
  void SxfPenDown();
  void SxfPlotAbsolute(double x, double y);
  void SxfPlotAbsolutePoint(double x, double y);
  void SxfArcAbsolute(double cx, double cy, double sweep);
  void DrawSxfCircle(double radius, double x, double y);
  void FormatSxfXY(double x, double y);
  void DefineSxfPen(int pen, int colour, int width);
  void DefineSxfLineKindSlot(int slot, int kind);
  void SelectSlot(int slot, const sxf::SxfLineKind* kind);

  void DrawLine(const sxf::LineRecord& r);
  void DrawCircle(const sxf::CircleRecord& r);
  void DrawSxfArcFeature(const sxf::ArcRecord& r);
  void DrawEllipse(const sxf::EllipseRecord& r);
  void DrawEllipseArc(const sxf::EllipseArcRecord& r);
  void DrawPolyline(void* record);
  void DrawPointMarker(const sxf::PointMarkerRecord& r);
  void DrawSpline(void* record);
  void DrawClothoid(const sxf::ClothoidRecord& r);
  void PlaceFigure(const sxf::SfigLocateRecord& r, const sxf::SfigLocateRecord& parent, int layerOverride);
  void EllipsePoint(double cx, double cy, double rx, double ry, double rotation, double t, bool first);
  // Fetches count points of an array record into points_.
  void FetchPoints(void* record, int count, const char* typeName);

  sxf::SxfSession& s_;
  bool decimal_;
  bool penUp_ = true;
  int currentPen_ = 999;
  uint16_t penColour_[256] = {};
  uint8_t penWidth_[256] = {};
  int currentSlot_ = 0;
  int slots_[9] = {};
  std::vector<double> px_, py_;
  std::vector<const sxf::SxfAssemblyNode*> placing_;  // figures being placed, outermost first
};

// The number of chords of an arc of the given sweep (degrees): one per 5
// degrees of its size, at least 4.
int SxfArcChords(double sweep);

}  // namespace kv
