#include "model/geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "model/drawing.h"
#include "model/label_state.h"
#include "model/polygon_store.h"

namespace kv {
namespace {

TEST(GeometryTransforms, RotatePointQuarterTurnsAreExact) {
  struct Case {
    double angle, x, y;
  } cases[] = {{0, 10, 0}, {90, 0, 10}, {-90, 0, -10}, {180, -10, 0}};
  for (const Case& c : cases) {
    double x = 10, y = 0;
    RotatePoint(x, y, 0, 0, c.angle);
    EXPECT_EQ(x, c.x) << c.angle;
    EXPECT_EQ(y, c.y) << c.angle;
  }
  double x = 15, y = 5;
  RotatePoint(x, y, 5, 5, 30);
  EXPECT_NEAR(x, 5 + 10 * std::cos(M_PI / 6), 1e-12);
  EXPECT_NEAR(y, 5 + 10 * std::sin(M_PI / 6), 1e-12);
}

TEST(GeometryTransforms, IntegerRotationsRoundAndSaturate) {
  int32_t x = 10, y = 0;
  RotatePointInt(0, 0, x, y, 45);
  EXPECT_EQ(x, 7);
  EXPECT_EQ(y, 7);
  x = std::numeric_limits<int32_t>::min();
  y = 0;
  RotatePointInt(0, 0, x, y, 180);
  EXPECT_EQ(x, std::numeric_limits<int32_t>::max());

  x = 10, y = 0;  // scaled about the origin, rotated about the centre
  ScaleRotatePointInt(100, 0, x, y, 2, 90);
  EXPECT_EQ(x, 100);
  EXPECT_EQ(y, -80);
  x = 10, y = 0;  // scaled about the centre
  ScaleRotatePointAboutInt(100, 0, x, y, 2, 0);
  EXPECT_EQ(x, -80);
  EXPECT_EQ(y, 0);

  TIntRect r{0, 0, 10, 20};
  TransformRect(5, 5, r, 1, 90);
  EXPECT_EQ(r.x1, -15);
  EXPECT_EQ(r.y1, 5);
  EXPECT_EQ(r.x2, 5);
  EXPECT_EQ(r.y2, 15);

  TPlacementTransform p;
  x = 10, y = 0;
  TransformPointByPlacement(p, x, y);
  EXPECT_EQ(x, 10);
  p = {true, 100, 200, 90, 2};
  TransformPointByPlacement(p, x, y);
  EXPECT_EQ(x, 100);
  EXPECT_EQ(y, 220);
}

TEST(GeometryTransforms, ScaleAndUnscaleAboutAPointAreInverse) {
  double x = 30, y = 40;
  ScalePointAbout(false, x, y, 10, 10, 2, 3);
  EXPECT_EQ(x, 30);
  ScalePointAbout(true, x, y, 10, 10, 2, 3);
  EXPECT_EQ(x, 50);
  EXPECT_EQ(y, 100);
  UnscalePointAbout(true, x, y, 10, 10, 2, 3);
  EXPECT_EQ(x, 30);
  EXPECT_EQ(y, 40);
}

TEST(GeometryTransforms, NormalizeAngle) {
  struct Case {
    float in, out;
  } cases[] = {{540.0005f, 180}, {-90.0004f, -90}, {-180, 180},   {-180.0005f, 180},
               {359, -1},        {0.0009f, 0},     {-0.0009f, 0}, {90.0009f, 90},
               {180.0009f, 180}, {720, 0},         {45.5f, 45.5f}};
  for (const Case& c : cases) {
    float a = c.in;
    NormalizeAngle(a);
    EXPECT_EQ(a, c.out) << c.in;
  }
  float far = 1e30f;  // must terminate and land in range
  NormalizeAngle(far);
  EXPECT_TRUE(far > -180.001f && far <= 180.001f);
  float inf = std::numeric_limits<float>::infinity();
  NormalizeAngle(inf);
  EXPECT_TRUE(std::isinf(inf));
}

TEST(GeometryComparisons, BetweenTakesBoundsInEitherOrder) {
  EXPECT_TRUE(IsIntBetween(5, 10, 0));
  EXPECT_TRUE(IsIntBetween(10, 10, 0));
  EXPECT_FALSE(IsIntBetween(11, 0, 10));
  EXPECT_TRUE(IsFloatBetween(0.5, 1, 0));
  EXPECT_FALSE(IsFloatBetween(-0.1, 1, 0));
  EXPECT_TRUE(IsBetweenWithTolerance(2, 12, 10, 0));
  EXPECT_TRUE(IsBetweenWithTolerance(2, -2, 10, 0));
  EXPECT_FALSE(IsBetweenWithTolerance(2, 12.5, 10, 0));
  EXPECT_EQ(IntMax(-3, 2), 2);
  EXPECT_EQ(IntMin(-3, 2), -3);
  EXPECT_EQ(FloatMax(-3, 2), 2);
  EXPECT_EQ(FloatMin(-3, 2), -3);
}

TEST(GeometryComparisons, ArcCosDeg) {
  EXPECT_EQ(ArcCosDeg(1), 0);
  EXPECT_EQ(ArcCosDeg(-1), 180);
  EXPECT_EQ(ArcCosDeg(0), 90);
  EXPECT_NEAR(ArcCosDeg(0.5), 60, 1e-9);
  EXPECT_EQ(ArcCosDeg(2), 0);  // clamped
  EXPECT_EQ(ArcCosDeg(-2), 180);
}

TEST(GeometryPicks, PointOnSegment) {
  struct Case {
    double x1, y1, x2, y2, px, py;
    uint8_t result;
  } cases[] = {
      {0, 0, 100, 0, 10, 1, 1},                                  // near end point 1
      {0, 0, 100, 0, 60, 0, 2},                                  // near end point 2
      {0, 0, 100, 0, 50, 0, 2},                                  // the middle counts for end point 2
      {0, 0, 100, 0, 50, 3, 0},                                  // too far from the line
      {0, 0, 100, 0, -1.5, 0, 1},                                // beyond the end, within the tolerance
      {0, 0, 100, 0, 103, 0, 0},                                 // beyond the widened box
      {100, 0, 0, 0, 10, 1, 2},                                  // ends given the other way round
      {0, 0, 0, 100, 1, 80, 2},                                  // the longer axis decides the half
      {0, 100, 0, 0, 1, 80, 1},    {0, 0, 100, 100, 49, 51, 1},  // diagonal, distance 1.41
      {0, 0, 100, 100, 47, 51, 0},                               // diagonal, distance 2.83
      {5, 5, 5, 5, 5, 5, 0},                                     // a segment of one point
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsPointOnSegment(2, c.x1, c.y1, c.x2, c.y2, c.px, c.py), c.result)
        << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2 << " at " << c.px << "," << c.py;
  }
}

TEST(GeometryPicks, PointOnArc) {
  const double s3 = 10 * std::cos(M_PI / 6);  // 8.66
  struct Case {
    uint8_t dir;
    double px, py;
    uint8_t result;
  } cases[] = {
      // counter-clockwise quarter from 0 to 90 degrees
      {1, s3, 5, 1},          // 30 degrees: the first point's half
      {1, 5, s3, 2},          // 60 degrees: the second point's half
      {1, -7.07, 7.07, 0},    // 135 degrees: outside the sweep
      {1, 0, 0.5, 1},         // at the centre
      {1, 12 * 0.866, 6, 0},  // off the radius
      // clockwise from 0 to 90 degrees: the 270-degree arc through 180
      {0, s3, 5, 0},
      {0, -10, 0, 2},  // 180 degrees: nearer the second point
      {0, 0, -10, 1},  // -90 degrees: nearer the first point
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsPointOnArc(1, c.dir, 10, 0, 0, 0, 0, 10, c.px, c.py), c.result)
        << int(c.dir) << " at " << c.px << "," << c.py;
  }
  // A sweep across 180 degrees: counter-clockwise from 135 to -135.
  EXPECT_EQ(IsPointOnArc(1, 1, -7.0710678, 7.0710678, 0, 0, -7.0710678, -7.0710678, -10, 0.1), 1);
  EXPECT_EQ(IsPointOnArc(1, 1, -7.0710678, 7.0710678, 0, 0, -7.0710678, -7.0710678, -10, -0.1), 2);
  EXPECT_EQ(IsPointOnArc(1, 1, -7.0710678, 7.0710678, 0, 0, -7.0710678, -7.0710678, -9, 4), 1);
  EXPECT_EQ(IsPointOnArc(1, 1, -7.0710678, 7.0710678, 0, 0, -7.0710678, -7.0710678, 10, 0), 0);
}

TEST(GeometryPicks, WithinArcSweep) {
  struct Case {
    uint8_t dir;
    double sx, sy, ex, ey, px, py;
    bool in;
  } cases[] = {
      {1, 10, 0, 0, 10, 1, 1, true},                                    // ccw 0..90
      {1, 10, 0, 0, 10, -1, 1, false}, {0, 10, 0, 0, 10, 1, 1, false},  // cw 0..90 is the long way round
      {0, 10, 0, 0, 10, 1, -1, true},  {0, 10, 0, 0, 10, -1, 1, true},
      {1, 0, 10, 10, 0, -1, 1, true},  // ccw 90..0 crosses 180
      {1, 0, 10, 10, 0, 1, -1, true},  {1, 0, 10, 10, 0, 1, 1, false},
      {0, 0, 10, 10, 0, 1, 1, true},                                     // cw 90..0
      {0, 0, 10, 10, 0, -1, 1, false}, {1, 10, 0, 10, 0, -5, -5, true},  // start = end: a full circle
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsWithinArcSweep(c.dir, c.sx, c.sy, 0, 0, c.ex, c.ey, c.px, c.py), c.in)
        << int(c.dir) << " " << c.sx << "," << c.sy << " -> " << c.ex << "," << c.ey << " at " << c.px << ","
        << c.py;
  }
}

TEST(GeometryLines, IntersectLines) {
  TLineIntersection r = IntersectLines(0, 0, 100, 100, 0, 100, 100, 0);
  EXPECT_EQ(r.found, 1);
  EXPECT_EQ(r.x, 50);
  EXPECT_EQ(r.y, 50);
  EXPECT_EQ(IntersectLines(0, 0, 100, 0, 0, 10, 100, 10).found, 0);        // parallel
  EXPECT_EQ(IntersectLines(0, 0, 100, 0, 0, 0, 100, 0.05).found, 0);       // |d| below 10
  EXPECT_EQ(IntersectLines(0, 0, 100, 0, 0, 1e7, 1e9, 0).found, 0);        // at (1e9, 0)
  EXPECT_EQ(IntersectLines(0, 0, 0, 100, 1e9, 0, 1e9 + 1, 1e9).found, 0);  // y far off
  r = IntersectLines(0, 0, 3, 1, 0, 1, 3, 0);                              // (1.5, 0.5): ties go to even
  EXPECT_EQ(r.found, 0);                                                   // |d| = 6 counts as parallel
  r = IntersectLines(0, 0, 30, 10, 0, 10, 30, 0);
  EXPECT_EQ(r.found, 1);
  EXPECT_EQ(r.x, 15);
  EXPECT_EQ(r.y, 5);
}

TEST(GeometryLines, PerpendicularFoot) {
  TPerpendicularFoot f = PerpendicularFoot(0, 0, 10, 0, 3, 4);
  EXPECT_DOUBLE_EQ(f.x, 3);
  EXPECT_DOUBLE_EQ(f.y, 0);
  EXPECT_DOUBLE_EQ(f.distance, 4);
  f = PerpendicularFoot(0, 0, 0.2, 0, 3, 4);  // the points lie 0.2 apart
  EXPECT_DOUBLE_EQ(f.x, 0.1);
  EXPECT_DOUBLE_EQ(f.y, 0);
  EXPECT_DOUBLE_EQ(f.distance, 5);
}

TEST(GeometryLines, OffsetLineThroughPoint) {
  TLineOffset rec;
  InitLineOffset(rec, 0, 0, 100, 0);
  TIntRect r = OffsetLineThroughPoint(rec, 50, 20);
  EXPECT_EQ(r.x1, 0);
  EXPECT_EQ(r.y1, 20);
  EXPECT_EQ(r.x2, 100);
  EXPECT_EQ(r.y2, 20);
  InitLineOffset(rec, 0, 0, 100, 100);
  r = OffsetLineThroughPoint(rec, 0, 100);
  EXPECT_EQ(r.x1, -50);
  EXPECT_EQ(r.y1, 50);
  EXPECT_EQ(r.x2, 50);
  EXPECT_EQ(r.y2, 150);
  InitLineOffset(rec, 0, 0, 1, 1);  // too short to have a direction
  EXPECT_EQ(rec.ux, 1.0);
  EXPECT_EQ(rec.uy, 1.0);
}

TEST(GeometryArcs, ArcChordCount) {
  TDrawing d;
  EXPECT_EQ(ArcChordCount(d, 360, 100), 72);  // default 5 degrees
  EXPECT_EQ(d.gfx.chordTolerance, 5);
  EXPECT_EQ(ArcChordCount(d, 1, 100), 3);
  d.gfx.chordTolerance = 0.0001;
  EXPECT_EQ(ArcChordCount(d, 360, 100), 36000);
  d.gfx.chordToleranceMode = 1;
  d.gfx.chordTolerance = 20;  // a deviation larger than the radius
  EXPECT_EQ(ArcChordCount(d, 360, 10), 4);
  d.gfx.chordTolerance = 10 - 10 * std::cos(M_PI / 36);  // 10-degree chords
  EXPECT_EQ(ArcChordCount(d, 360, 10), 36);
}

TEST(GeometryLabels, BoxByLabelOrigin) {
  txtdatatyp L;  // width 114, height 150
  L.charsPerLine = 4;
  struct Case {
    uint8_t origin;
    int32_t x0, y0;
  } cases[] = {
      {1, 1000, 2000}, {2, 1000, 1925},  {3, 1000, 1850},  {5, 772, 1925},  {7, 544, 2000},
      {9, 544, 1850},  {11, 1028, 2037}, {13, 1028, 1813}, {15, 772, 1925}, {19, 516, 1813},
  };
  for (const Case& c : cases) {
    const TLabelCorners k = LabelCorners(L, c.origin, 0, 1000, 2000);
    EXPECT_EQ(k.x[0], c.x0) << int(c.origin);
    EXPECT_EQ(k.y[0], c.y0) << int(c.origin);
    EXPECT_EQ(k.x[1] - k.x[0], 456) << int(c.origin);
    EXPECT_EQ(k.y[2] - k.y[1], 150) << int(c.origin);
  }
  // Extra advance and line feeds.
  L.lineFeeds = 2;
  TLabelCorners k = LabelCorners(L, 1, 10, 1000, 2000);
  EXPECT_EQ(k.x[1] - k.x[0], 114 + 124 * 3);
  EXPECT_EQ(k.y[0], 2000 - 540);
  EXPECT_EQ(k.y[2], 2150);
  // Direction 90 turns the box about the reference point.
  L.lineFeeds = 0;
  L.direction = 90;
  k = LabelCorners(L, 1, 0, 1000, 2000);
  EXPECT_EQ(k.x[0], 1000);
  EXPECT_EQ(k.y[0], 2000);
  EXPECT_EQ(k.x[1], 1000);
  EXPECT_EQ(k.y[1], 2456);
  EXPECT_EQ(k.x[2], 850);
  EXPECT_EQ(k.y[2], 2456);
  // Character rotation 90 exchanges width and height.
  L.direction = 0;
  L.rotation = 90;
  k = LabelCorners(L, 1, 0, 1000, 2000);
  EXPECT_EQ(k.x[1] - k.x[0], 600);
  EXPECT_EQ(k.y[2] - k.y[1], 114);
}

TEST(GeometryLabels, GetLabelCornersMovesThePen) {
  TDrawing d;
  d.coord.penX = 1000.4;
  d.coord.penY = 1999.6;
  d.label.effectiveOrigin = 5;
  txtdatatyp L;
  L.charsPerLine = 4;
  const TLabelCorners k = GetLabelCorners(d, L, 0);
  EXPECT_EQ(k.x[0], 772);
  EXPECT_EQ(d.coord.penX, 772);
  EXPECT_EQ(d.coord.penY, 1925);

  d.coord.penX = 1000;
  d.coord.penY = 2000;
  d.label.effectiveOrigin = 1;
  L.direction = 90;
  const TIntRect b = GetLabelBounds(d, L, 0);
  EXPECT_EQ(b.x1, 850);
  EXPECT_EQ(b.y1, 2000);
  EXPECT_EQ(b.x2, 1000);
  EXPECT_EQ(b.y2, 2456);
}

TEST(GeometryHatch, SegmentCrossingsCountEachVertexOnce) {
  struct Case {
    double ax, ay, bx, by, cx, cy;  // two segments a-b, b-c meeting at b
    int count;
  } cases[] = {
      {0, 100, 50, 0, 100, 100, 2},    // V: both go up from the vertex
      {0, -100, 50, 0, 100, 100, 1},   // up on one side, down on the other
      {0, -100, 50, 0, 100, -100, 0},  // a peak
  };
  for (const Case& c : cases) {
    TCrossingList list;
    SegmentScanlineCrossing(list, c.ax, c.ay, c.bx, c.by, 0);
    SegmentScanlineCrossing(list, c.bx, c.by, c.cx, c.cy, 0);
    EXPECT_EQ(list.count, c.count);
    for (int i = 0; i < list.count; ++i) EXPECT_EQ(list.x[i], 50);
  }
  TCrossingList list;
  SegmentScanlineCrossing(list, 0, 0, 100, 100, 25);
  SegmentScanlineCrossing(list, 0, 10, 100, 10, 10);   // horizontal: nothing
  SegmentScanlineCrossing(list, 0, 0, 100, 100, 125);  // outside: nothing
  ASSERT_EQ(list.count, 1);
  EXPECT_EQ(list.x[0], 25);
}

TEST(GeometryHatch, ArcCrossings) {
  const double s = std::sqrt(75.0);
  struct Case {
    uint8_t dir;
    double sx, sy, ex, ey, y;
    std::vector<double> xs;
  } cases[] = {
      {1, 10, 0, -10, 0, 5, {-s, s}},                                     // ccw upper half
      {1, 10, 0, -10, 0, -5, {}},       {0, 10, 0, -10, 0, -5, {-s, s}},  // cw: the lower half
      {0, 10, 0, -10, 0, 5, {}},        {1, 10, 0, -10, 0, 20, {}},       // misses the circle
      {1, 10, 0, -10, 0, 0, {-10, 10}},                                   // through both end points
      {1, 10, 0, 10, 0, 0, {-10, 10}},                                    // a full circle through its start
      {1, 0, -10, 0, 10, -10, {0}},                                       // starts at the bottom
      {1, 0, 10, 0, -10, 10, {}},                                         // starts at the top
      {1, 10, 0, 0, 10, 10, {}},                                          // ends at the top
  };
  for (const Case& c : cases) {
    TCrossingList list;
    const double sa = std::atan2(c.sy, c.sx) * 180 / M_PI;
    const double ea = std::atan2(c.ey, c.ex) * 180 / M_PI;
    ArcScanlineCrossings(list, c.dir, c.sx, c.sy, 0, 0, c.ex, c.ey, 10, c.y, sa, ea);
    SortCrossings(list);
    ASSERT_EQ(list.count, int(c.xs.size())) << int(c.dir) << " y=" << c.y << " from " << c.sx << "," << c.sy;
    for (int i = 0; i < list.count; ++i) EXPECT_NEAR(list.x[i], c.xs[i], 1e-9);
  }
}

TEST(GeometryHatch, CrossingListSortsAndStopsAt200) {
  TCrossingList list;
  for (int i = 0; i < 250; ++i) list.Add((i * 37) % 250);
  EXPECT_EQ(list.count, 200);
  SortCrossings(list);
  for (int i = 1; i < list.count; ++i) EXPECT_LE(list.x[i - 1], list.x[i]);
}

TEST(GeometryHatch, PolygonAngleExtentsSnapToTheAnchorGrid) {
  TPolygonStore store;
  const double pts[][2] = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};
  for (const auto& p : pts) {
    store.VertexTemplate.X = p[0];
    store.VertexTemplate.Y = p[1];
    store.VertexTemplate.Kind = 2;
    store.AddPolygonVertex();
  }
  const uint32_t square = store.CurrentPolygon;
  struct Case {
    double ax, ay, sine, cosine;
    int32_t spacing;
    double max, min;
  } cases[] = {
      {10, 10, 0, 1, 30, 100, 10},  // anchor above the minimum
      {0, -50, 0, 1, 30, 100, 10},  // anchor below
      {0, 0, 0, 1, 30, 100, 30},    // anchor on the minimum: the next line up
      {0, 5, 0, 1, 0, 100, 5},      // spacing 0 counts as 10
      {0, 0, 1, 0, 30, 0, -90},     // hatch angle 90: across is -x
  };
  for (const Case& c : cases) {
    const THatchExtents e = PolygonAngleExtents(store, square, c.spacing, c.ax, c.ay, {}, c.sine, c.cosine);
    EXPECT_DOUBLE_EQ(e.maximum, c.max);
    EXPECT_DOUBLE_EQ(e.minimum, c.min);
  }
  THatchExtents e = PolygonAngleExtents(store, square, 10, 0, -1000, {true, 4, 2}, 0, 1);
  EXPECT_DOUBLE_EQ(e.maximum, 50);  // y divided by sy when sx > sy
  e = PolygonAngleExtents(store, square, 10, 0, -1000, {true, 2, 4}, 0, 1);
  EXPECT_DOUBLE_EQ(e.maximum, 100);  // else x by sx

  // A circle contributes its centre plus and minus its radius.
  store.PolygonVertexCount = 0;
  store.HeaderTemplate = {};
  store.VertexTemplate = {};
  store.VertexTemplate.Kind = 0;
  store.VertexTemplate.Parameter = 20;
  store.VertexTemplate.X = 70;
  store.VertexTemplate.Y = 50;
  store.AddPolygonVertex();
  store.VertexTemplate.Kind = 1;
  store.VertexTemplate.X = 50;
  store.AddPolygonVertex();
  e = PolygonAngleExtents(store, store.CurrentPolygon, 10, 0, 0, {}, 0, 1);
  EXPECT_DOUBLE_EQ(e.maximum, 70);
  EXPECT_DOUBLE_EQ(e.minimum, 40);  // 30 lies on the grid, but an anchor below moves past it
}

}  // namespace
}  // namespace kv
