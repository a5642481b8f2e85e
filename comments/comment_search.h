// Finding comments: the hit search under a point (FindCommentPoint) and the
// iterator of area selection (NextCommentInArea). Both read the store only.
// A resumed hit search is valid while the store is unchanged. No Qt.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "comments/comment_geometry.h"
#include "comments/comment_records.h"
#include "comments/comment_store.h"
#include "program/comment_property_state.h"

namespace kv {

// Whether the filter lets an entity of this kind through (a polyline by
// its surface).
bool FilterAllows(const TSelectionFilter& f, uint8_t kind, const TComEntityHeader* e);

// The box of a rectangle, long circle or bitmap in root coordinates; in a
// sub-file it is rebuilt about its mapped centre from its scaled half
// sizes, exchanged when the placement's angle lies strictly between 45 and
// 135 degrees in magnitude.
struct TComBox {
  int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
TComBox BoxInRoot(const TComEntityHeader& e, const TComPlacement& placement, const ComFileDataTyp* root);

// Pick codes of FindCommentPoint.
inline constexpr int32_t kPickNothing = 0;
inline constexpr int32_t kPickOnSegment = 3;
inline constexpr int32_t kPickIntersection = 10;
inline constexpr int32_t kPickInside = 9;

// Macros nest at most this deep in a search; deeper sub-files are not
// entered (files read from disk may name each other in a cycle).
inline constexpr int kMaxMacroDepth = 16;

// The geometric element under a code 3 hit, in root coordinates: a
// segment (x1, y1)-(x2, y2), or an arc about (cx, cy) from (x1, y1)
// through (tx, ty) to (x2, y2).
struct TComHitElement {
  bool arc = false;
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  double tx = 0, ty = 0, cx = 0, cy = 0;
  uint8_t direction = 1;  // arcs: 1 counter-clockwise
};

// One level of the search's position: where the walk of a file stands.
struct TComSearchLevel {
  const ComFileDataTyp* file = nullptr;
  TComPlacement placement;
  uint8_t kind = ckLine;
  TComEntityHeader* entity = nullptr;
  // The polyline walk: the point reached, its number and the previous
  // point (root coordinates).
  const ComPntDataTyp* point = nullptr;
  int32_t vertexCount = 0;
  int32_t prevX = 0, prevY = 0;
  bool descended = false;  // entity is a macro whose sub-file is searched below
};

// The caller's search state: the result of the last call and the position
// from which a resumed search goes on.
struct TComSearchState {
  // ---- results ----
  int32_t code = 0;
  uint8_t kind = 0;
  TComEntityHeader* entity = nullptr;
  int32_t x = 0, y = 0;
  // Polylines: the vertex hit, the end point of the segment hit or the
  // through-point of the arc hit (index its number from 1). Lines with code
  // 3: index 1 when the start is the nearer end, 2 when the end is.
  TVertexCursor cursor;
  // The file where the hit lies and its placement into root coordinates.
  TComPlacement placement;
  // The element of a code 3 (or 10) hit.
  TComHitElement element;

  // ---- position (one level per macro entered) ----
  std::vector<TComSearchLevel> path;
};

struct TComPickRequest {
  bool intersection = false;
  // The file to search and its placement; a nil file is the root and also
  // switches the descent into macros off (the mouse handlers pass nil, the
  // drawing searches pass the root).
  TComPlacement placement;
  bool resume = false;          // go on after the previous hit of the state
  double pickX = 0, pickY = 0;  // micrometres
  int32_t pickTolerance = 0;    // plotter units; the search uses x 25
  TSelectionFilter filter;
};

// The comment element under the pick point: kinds in the order lines,
// polylines, texts, rectangles, long circles, bitmaps, macros, each in list
// order. Returns the pick code (0 nothing, entity nil).
int32_t FindCommentPoint(const TCommentStore& store, const TComPickRequest& request, TComSearchState& state);

// Area selection: the next entity of the root from kind 6 down to 0 that
// the area selects under the filter. A nil entity starts a pass; nil at the
// end (kind 0). sections holds the selected runs of vertices in the
// control-point method and is emptied otherwise.
TComEntityHeader* NextCommentInArea(const TCommentStore& store, const TComArea& area,
                                    const TSelectionFilter& filter, uint8_t& kind, TComEntityHeader*& entity,
                                    std::vector<TComSelSection>& sections);

}  // namespace kv
