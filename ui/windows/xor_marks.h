// The temporary images of a drawing window: rubber bands, point marks and
// the items a search found are drawn on the window's backing image with a
// self-inverting pen (XOR in the mark colour; NOT for found items), so that
// drawing an image a second time removes it. Also the two geometric helpers
// of the tools: the slanted construction line and the rounding of point
// pairs.
#pragma once

#include <array>
#include <cstdint>

#include "platform/device_context.h"
#include "render/display_list_search.h"
#include "ui/windows/mouse_view.h"

namespace kv {

class TKorvane2Form;

// The window's mirrored X bounds for the life of the scope (every drawing on
// a drawing window runs between them), the plain ones afterwards.
class TMirrorScope {
 public:
  explicit TMirrorScope(TKorvane2Form& f);
  ~TMirrorScope();
  TMirrorScope(const TMirrorScope&) = delete;
  TMirrorScope& operator=(const TMirrorScope&) = delete;

 private:
  TKorvane2Form& f_;
};

// Canvas pen: the mark colour (the pen table colour of the mark pen), width
// 0, XOR; the line type off.
void SetPltMarkPen(TKorvane2Form& f);
// The closed rectangle with these opposite corners (world units), through
// the view transform and its mirror.
void DrawWorldRect(TKorvane2Form& f, double x0, double y0, double x1, double y1);
// The same in comment units (1/25 plotter unit).
void DrawCommentRect(TKorvane2Form& f, double x0, double y0, double x1, double y1);

// The area being entered: kind 0 polygon, 1 rectangle; count points
// including the rubber-band point (comment units).
struct TAreaInput {
  uint8_t kind = 0;
  int count = 0;
  std::array<int32_t, 21> x{}, y{};
};
void DrawInputPoints(TKorvane2Form& f, const TAreaInput& a);

struct TClientPoint {
  int32_t x = 0, y = 0;
};
// Shape 1: a line in the mark colour; shape 0: the closed rectangle of the
// two corners; other shapes draw nothing. Client pixels, the pen mode given.
void DrawClientMark(TKorvane2Form& f, int shape, TClientPoint p1, TRop2 mode, TClientPoint p2);
// A square (half size 4 pixels) or a diagonal cross (6 pixels) about a point
// in comment units.
void DrawPointMark(TKorvane2Form& f, bool square, double x, double y);
// A diagonal cross of 6 pixels about a world point.
void DrawCrossMark(TKorvane2Form& f, double x, double y);

// Marks the item a search found (NOT pen): a line with crosses at both
// ends, or an arc with crosses at its centre, start and end.
void DrawFoundItemMark(TKorvane2Form& f, const TFoundItem& item);
// With search: the item nearest to (x, y) in the drawing (comments when
// asked for and shown: they have none yet), (x, y) becoming the found
// point; then the found item is marked. inputPointOnly ("Input point" of
// the points measurement) switches it all off.
void ShowSnapItem(TKorvane2Form& f, TDisplayListSearch& s, bool withComments, bool search, double& x,
                  double& y, bool inputPointOnly = false);
// The arc or circle under (x, y): (x, y) and the tangent reference point
// become the found point; a found arc is marked.
void ShowSnapLine(TKorvane2Form& f, TDisplayListSearch& s, bool search, double& x, double& y,
                  TInputPoint& tangentPoint);
// The item of the last search with the current pen: its line, or its arc;
// no crosses.
void ComPltSearchedLin(TKorvane2Form& f, const TFoundItem& item);

// A polyline point (comment units) with its point code.
struct TCodedPoint {
  int32_t x = 0, y = 0;
  int8_t code = 0;
};
// Crosses at the interior points whose own code is 0 or above, whose
// previous point's code is 0 or above or -10 and whose next point's code
// is -9 or above.
void ComPPltMarkFlinOreten(TKorvane2Form& f, const TCodedPoint* points, int count);

// Rounds the two points to integer points.
void Point_diConv(const TInputPoint& p1, const TInputPoint& p2, TClientPoint& q1, TClientPoint& q2);

// The line of the long-line tool at an angle (degrees) through (px, py)
// across the box shrunk by 500 (comment units). Returns the status: 0 the
// line misses the box (draw nothing), else the ends are set.
int AnyAngLine(int32_t xmin, int32_t ymin, int32_t xmax, int32_t ymax, int32_t px, int32_t py, double angle,
               int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2);

}  // namespace kv
