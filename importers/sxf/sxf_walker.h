// The SXF feature walker: draws the features the reader kept in the
// session's assembly lists as HPGL/2 text, one page per displayed layer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "bridge/sxf_records.h"
#include "formats/sxf_binding.h"
#include "model/numeric.h"
#include "platform/work_budget.h"

namespace kv {

// The features a walk may look at, counted again on every displayed layer
// and for every placement of a figure: 256 for every byte of the file, at
// least 2^20, at most 2^30. Figures that place the next twice on every
// level end there (SxfWorkBudget).
inline constexpr uint64_t kSxfWorkPerInputByte = 256;
inline constexpr uint64_t kSxfWorkFloor = uint64_t(1) << 20;
inline constexpr uint64_t kSxfWorkCap = uint64_t(1) << 30;
inline TWorkBudget SxfWorkBudget(uint64_t inputBytes) {
  return TWorkBudget(inputBytes, kSxfWorkPerInputByte, kSxfWorkFloor, kSxfWorkCap);
}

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

  // The folder of the SXF file: raster figures name image files in it.
  std::string InputFolder;
  // The HPGL/2 text written so far.
  std::string Out;
  // Features of kinds this build does not draw.
  int64_t Undrawn = 0;
  // The walk's budget (no end unless the reader sets one); the features
  // left out past it are its Cut().
  TWorkBudget Work;
  // The chords large arcs and ellipses may take beyond their 5 degrees.
  TChordBudget Chords;

  // Pieces, public for the tests.
  void BeginSxfSheetHpgl();
  void WalkSxfFeatures(int kind, const sxf::SfigLocateRecord& placement, int layerOverride);
  void TransformSxfPoint(double& x, double& y) const;
  static void RotateSxfPoint(double& x, double& y, double cx, double cy, double angle);
  void SelectSxfPen(int colour, int width);
  void SelectSxfLineKind(int kind);
  TSxfPlacement Placement;

  // Texts, dimensions, labels and balloons (sxf_walker_text.cpp).
  void DrawSxfText(const sxf::TextRecord& r);
  // A terminator symbol at page point (x, y) aimed along angle (radians).
  void DrawSxfTerminator(int code, double x, double y, double angle, double size);
  void DrawSxfLeader(size_t count, const double* x, const double* y);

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
  void DrawLinearDimension(const sxf::LinearDimensionRecord& r);
  void DrawCurveDimension(const sxf::AngularDimensionRecord& r);
  void DrawRadiusDimension(const sxf::RadiusDimensionRecord& r);
  void DrawDiameterDimension(const sxf::DiameterDimensionRecord& r);
  void DrawLabel(void* record, bool balloon);
  void DrawTextPart(int layer, int colour, const sxf::TextPart& t);
  double DrawDimensionLine(const sxf::FeatureHead& head, double x1, double y1, double x2, double y2);
  void DrawSxfSegment(double x1, double y1, double x2, double y2);
  void DrawAimedTerminator(const sxf::Terminator& t, double angle);
  void ResetSxfTextState();
  void SxfSetDirection(double angle);
  void SxfSetTextDirection(int vertical);
  void SxfSetSlant(double slant);
  void SxfSetCharSize(double w, double h, double s);
  void SxfSetFont(const char* name, char set);
  void SxfWriteLabel(std::string_view text);
  void PlaceFigure(const sxf::SfigLocateRecord& r, const sxf::SfigLocateRecord& parent, int layerOverride);
  void EllipsePoint(double cx, double cy, double rx, double ry, double rotation, double t, bool first);
  // Raster figures (sxf_raster.cpp).
  void DrawSxfRasterFigure(const char* name, void* polyline);
  // Fill areas (sxf_fills.cpp).
  void DrawSxfFillArea(int type, void* record, const sxf::SfigLocateRecord& placement);
  void DrawSxfFillColour(void* record, const sxf::SfigLocateRecord& placement);
  void DrawSxfFillHatching(void* record, const sxf::SfigLocateRecord& placement, const void* extra);
  void DrawSxfExternalHatch(void* record, const sxf::SfigLocateRecord& placement);
  void DrawSxfFillTiles(void* record, const sxf::SfigLocateRecord& placement);
  void AddSxfCurveBoundary(const sxf::SxfAssemblyNode* curve);
  bool CollectSxfBoundary(int outer, void* record, int count, const char* typeName);
  void WriteSxfBoundary(bool colourFill);
  void DrawSxfHatchLines(const sxf::FillAreaStyleHatchingRecord& r, bool penToo);
  void DrawSxfBoundaryEdges();
  const sxf::CompositeCurveRecord* fillOuter_ = nullptr;
  const sxf::CompositeCurveRecord* fillLast_ = nullptr;
  bool fillMixed_ = false;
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
  // The features one placement of a figure would draw, its placements'
  // included (saturating, to the depth limit): what a placement left out
  // past the budget stands for. Counted once per figure.
  uint64_t FeaturesOfFigure(const char* name, int depth);
  std::unordered_map<std::string, uint64_t> featuresOfFigure_;
  // The text state of the page: what was last written.
  double lastDirection_ = 0, lastCellW_ = 0, lastCellH_ = 0, lastSlant_ = 0, lastExtra_ = 1;
  int lastVertical_ = 0;
  char lastSet_ = 0;
  std::string lastFont0_, lastFontP_;
  std::string label_;  // the label text of the text being drawn
};

// The number of chords of an arc of the given sweep (degrees) and radius
// (millimetres as drawn): one per 5 degrees of its size, at least 4, and
// more where that would leave the curve by more than a plotter unit.
int SxfArcChords(double sweep, double radius, TChordBudget& chords);
// The signed sweep from start to end (degrees) in the given direction.
double SxfArcSweep(double start, double end, bool clockwise);
// Whether the placement scales X and Y alike in size (arcs stay arcs).
bool SxfUniformScale(const TSxfPlacement& p);
// The sweep of an ARC under the placement, a mirroring placement turning it.
double SxfPlacedArcSweep(const sxf::ArcRecord& r, const TSxfPlacement& p);

// Splits a Shift-JIS text into runs for HPGL/2 labels: byte 14 opens a run of
// JIS pairs, byte 15 a run of single-byte characters (the markers are never
// written). Control bytes other than CR and LF leave the text. Sets the
// character cell from the box (width, height) and the spacing; an empty
// text gives cells of 1.
void BuildSxfLabelText(int direction, std::string_view text, double& cellWidth, std::string& label,
                       double& spacingOut, double& cellHeight, double spacing, double height, double width);

}  // namespace kv
