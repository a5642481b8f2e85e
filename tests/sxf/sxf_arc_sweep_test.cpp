// The sweep of an SXF arc as its figure is placed: for every start angle
// (inside and outside 0 to 360), every sweep from a hair to nearly a whole
// turn, both senses, the end written as start plus sweep or brought into
// 0 to 360, and every placement that keeps or flips the axes, the sweep is
// the record's own size, turned the other way exactly when the placement
// mirrors.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "importers/sxf/sxf_walker.h"

namespace kv {
namespace {

TEST(SxfArcSweep, APlacedArcKeepsItsSizeAndTurnsWithTheMirror) {
  for (const double start : {-350.0, -10.0, 0.0, 10.0, 170.0, 350.0, 370.0}) {
    for (const double sweep : {0.01, 20.0, 180.0, 359.99}) {
      for (const bool clockwise : {false, true}) {
        for (const bool reduced : {false, true}) {
          for (const auto& [sx, sy] : {std::pair{1.0, 1.0}, {1.0, -1.0}, {-1.0, 1.0}, {-1.0, -1.0}}) {
            sxf::ArcRecord r{};
            r.radius = 10;
            r.direction = clockwise ? 1 : 0;
            r.startAngle = start;
            double end = clockwise ? start - sweep : start + sweep;
            if (reduced) end = std::fmod(std::fmod(end, 360.0) + 360.0, 360.0);
            r.endAngle = end;
            TSxfPlacement p;
            p.scaleX = sx;
            p.scaleY = sy;
            const bool mirrors = sx * sy < 0;
            const double expected = (clockwise != mirrors) ? -sweep : sweep;
            SCOPED_TRACE("start " + std::to_string(start) + " end " + std::to_string(end) +
                         (clockwise ? " cw" : " ccw") + " placed " + std::to_string(sx) + "," +
                         std::to_string(sy));
            EXPECT_NEAR(SxfPlacedArcSweep(r, p), expected, 1e-9);
            if (sx == 1 && sy == 1) {
              EXPECT_NEAR(SxfArcSweep(start, end, clockwise), clockwise ? -sweep : sweep, 1e-9);
            }
          }
        }
      }
    }
  }
  // A whole turn given as 0 and 360 stays whole, both ways.
  EXPECT_EQ(SxfArcSweep(0, 360, false), 360);
  EXPECT_EQ(SxfArcSweep(360, 0, true), -360);
}

}  // namespace
}  // namespace kv
