// Areas of area selection for the tests: a rectangle by its corners and a
// polygon by its vertices (the closing copy of vertex 0 added), and the
// area of a case file's "area" line.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <utility>
#include <vector>

#include "comments/comment_geometry.h"

namespace kv::test {

inline TComArea RectArea(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  TComArea a;
  a.rectangle = 1;
  a.n = 4;
  a.x = {x0, x1, x1, x0, x0};
  a.y = {y0, y0, y1, y1, y0};
  return a;
}

inline TComArea PolygonArea(const std::vector<std::pair<int32_t, int32_t>>& pts) {
  TComArea a;
  a.n = uint8_t(pts.size());
  for (std::size_t i = 0; i <= pts.size(); ++i) {
    a.x[i] = pts[i % pts.size()].first;
    a.y[i] = pts[i % pts.size()].second;
  }
  return a;
}

// The rest of an "area" line of the area-cut case files: "R x0 y0 x1 y1"
// or "P n x1 y1 ... xn yn".
inline TComArea ReadArea(std::istream& s) {
  std::string shape;
  s >> shape;
  if (shape == "R") {
    int32_t x0, y0, x1, y1;
    s >> x0 >> y0 >> x1 >> y1;
    return RectArea(x0, y0, x1, y1);
  }
  int n;
  s >> n;
  std::vector<std::pair<int32_t, int32_t>> pts(std::size_t(n), {0, 0});
  for (auto& p : pts) s >> p.first >> p.second;
  return PolygonArea(pts);
}

}  // namespace kv::test
