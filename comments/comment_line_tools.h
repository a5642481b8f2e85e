// The line tools of the comment layer: Trim cuts a picked line, polyline
// segment or arc back to its nearest crossings with other comment lines;
// Connect joins the ends of two picked lines at their crossing or with a
// fillet; the vertex shape operations give a polyline vertex a corner
// radius, an explicit fillet arc or a chamfer; Offset makes parallel copies;
// Route change replaces a run of vertices by a drawn route. Previews touch
// neither the store's entities nor its undo ring; every commit marks the old
// entity deleted and records it with the new one, so one Undo restores it.
// Coordinates are micrometres; every double becomes an integer through the
// checked rounding, and a construction without a finite point does nothing.
// No Qt.
#pragma once

#include <cstdint>
#include <vector>

#include "comments/comment_geometry.h"
#include "comments/comment_records.h"

namespace kv {

class TCommentStore;

// A line or polyline segment under the pick: for a polyline the end point
// of the hit segment (an arc is hit at its through-point), for a line nil.
struct TLineHit {
  uint8_t kind = 0;
  TComEntityHeader* entity = nullptr;
  ComPntDataTyp* point = nullptr;
};

// The lines and polyline segments of the root under the pick (the code 3
// hits of the resumed hit search), in the order the tools try them;
// tolerance in micrometres.
std::vector<TLineHit> CollectLineHits(const TCommentStore& store, double x, double y, double tolerance);

// The rubber band the drawing window shows: kind 2 a straight line from
// (x1, y1) to (x2, y2), kind 0 an arc about (cx, cy); plotter units.
struct TComMarkRecord {
  uint8_t kind = 2;
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  double cx = 0, cy = 0, radius = 0, startAngle = 0, endAngle = 0;
  uint8_t direction = 1;  // 1 counter-clockwise
};

struct TFilletResult {
  int32_t count = 0;
  uint8_t direction = 1;
  int32_t cx = 0, cy = 0;
  int32_t t1x = 0, t1y = 0, t2x = 0, t2y = 0;
};
// The fillet of radius |R| touching the line through A and B and the circle
// about C of radius r; t1 on the line, t2 on the circle.
TFilletResult FilletCentreLineCircle(uint8_t side, int32_t R, double ax, double ay, double bx, double by,
                                     double cx, double cy, double r);
// The fillet touching two circles; of two centres the one on the pick's
// side of the centre line.
TFilletResult FilletCentreTwoCircles(double pickX, double pickY, uint8_t side1, uint8_t side2, int32_t R,
                                     const TComCircle& c1, const TComCircle& c2);

class TCommentLineTools {
 public:
  explicit TCommentLineTools(TCommentStore& store) : store_(store) {}
  ~TCommentLineTools();
  TCommentLineTools(const TCommentLineTools&) = delete;
  TCommentLineTools& operator=(const TCommentLineTools&) = delete;

  // Pick tolerance of the searches, micrometres.
  double PickTolerance = 250;
  // The colour index of the window's mark colour (Connect previews).
  uint8_t MarkColor = 0;
  // Connect's fillet radius; 0 meets the lines at their crossing.
  int32_t ConnectRadius = 0;

  // ---- Trim ---------------------------------------------------------------------
  // mode 0 previews (Mark), 1 commits. count: sides cut (0, 1 or 2).
  void TrimCommentLine(int mode, int32_t& count, double x, double y);
  const TComMarkRecord& Mark() const { return mark_; }
  uint8_t TrimmedKind() const { return trimKind_; }
  TComEntityHeader* TrimmedOld() const { return trimOld_; }
  TComEntityHeader* TrimmedNew(int i) const { return trimNew_[i]; }

  // ---- Connect ------------------------------------------------------------------
  // code 0 when nothing eligible lies under the point.
  void FindConnectLineEnd(int pick, int32_t& code, double x, double y);
  // mode 0 previews (PreviewPolyline), 1 commits; the new polyline or nil.
  ComFLinDataTyp* ConnectCommentLines(int mode);
  ComFLinDataTyp* PreviewPolyline() const { return preview_; }
  // Frees the preview polyline.
  void DisposePreview();

  // ---- vertex shape ---------------------------------------------------------------
  // mode 0 the given vertex, 1 every inner vertex. The polyline becomes the
  // replacement.
  void RoundPolylineVertices(int mode, int32_t radius, ComFLinDataTyp*& polyline,
                             const ComPntDataTyp* vertex);
  void ChangeFilletRadius(int32_t pickX, int32_t pickY, ComFLinDataTyp* polyline,
                          ComFLinDataTyp*& newPolyline, int32_t radius, const ComPntDataTyp* vertex);
  void ChamferPolylineVertex(int32_t pickX, int32_t pickY, int32_t length1, const ComPntDataTyp* vertex,
                             ComFLinDataTyp*& polyline, int32_t length2);

  // ---- offset and route change ----------------------------------------------------
  // side: 0 left, 1 right, 2 both, 3 both as one closed outline with
  // semicircles; rOfVertex 1 gives outer mitre corners the code D.
  // pickedIndex: the number (from 1) of the picked vertex; a line has 1
  // and 2.
  void AddOffsetLine(uint8_t kind, TComEntityHeader*& entity, int32_t pickedIndex, ComFLinDataTyp*& firstNew,
                     uint8_t rOfVertex, uint8_t side, int32_t pitch, uint8_t number);
  // The Edit line section tool's target and pick codes (10 + point number).
  ComFLinDataTyp* RouteTarget = nullptr;
  int32_t RoutePick1 = 0, RoutePick2 = 0;
  // route nil straightens; the route (reversed into a new polyline when
  // the picks came in reverse order) is handed back for disposal.
  void ChangePolylineRoute(ComFLinDataTyp*& route, ComFLinDataTyp*& newPolyline);

  struct TConnectPick {
    double x = 0, y = 0;
    uint8_t kind = 0;
    TComEntityHeader* entity = nullptr;
    uint8_t lineEnd = 0;                 // 1 start, 2 end (lines)
    const ComPntDataTyp* end = nullptr;  // the picked end point (polylines)
    const ComPntDataTyp* segment = nullptr;
  };
  const TConnectPick& Pick(int i) const { return picks_[i]; }

 private:
  TCommentStore& store_;
  TComMarkRecord mark_;
  uint8_t trimKind_ = 0;
  TComEntityHeader* trimOld_ = nullptr;
  TComEntityHeader* trimNew_[2] = {nullptr, nullptr};
  TConnectPick picks_[2];
  ComFLinDataTyp* preview_ = nullptr;
};

inline ComPntDataTyp MakeComPoint(int32_t x, int32_t y, int32_t code) {
  ComPntDataTyp p;
  p.x = x, p.y = y, p.code = code;
  return p;
}

// Builds a polyline from points (undo "new" at its first point when undo is
// set) with the header of the template; nil for an empty list.
ComFLinDataTyp* BuildPolyline(TCommentStore& store, bool undo, const ComFLinDataTyp& tmpl,
                              const std::vector<ComPntDataTyp>& points);

}  // namespace kv
