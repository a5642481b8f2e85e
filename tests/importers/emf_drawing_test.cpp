// The drawing and attribute records of the EMF to HPGL/2 converter: what
// each record writes, the position restore, pens and brushes, the
// attribute tables, and the forms written from mapped points under a
// world transform.
#include "importers/emf/emf_drawing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>
#include <string>
#include <tuple>
#include <vector>

#include "importers/emf/emf_converter.h"
#include "importers/emf/emf_import.h"
#include "tests/importers/emf_session.h"
#include "tests/platform/emf_test_support.h"

namespace {

using kv::TEmfPointL;
using kvtest::FloatWord;
using kvtest::W;

// A session on the initial mapping's directions (x the same, y reversed),
// with a mapping record seen and the metafile's position at (5, 6).
struct Session : kvtest::TEmfSession<Session> {
  Session() {
    c.XSameDirection = true;
    c.YSameDirection = false;
    c.MapModeSet = true;
    c.CurrentPoint = {5, 6};
  }
  // A record of a box, a count and points (32-bit or, small, 16-bit).
  Session& Points(uint32_t type, std::vector<TEmfPointL> p, bool small = false) {
    std::vector<uint32_t> w{0, 0, 0, 0, uint32_t(p.size())};
    Append(w, p, small);
    return Rec(type, w);
  }
  Session& PolyPoly(uint32_t type, std::vector<uint32_t> counts, std::vector<TEmfPointL> p) {
    std::vector<uint32_t> w{0, 0, 0, 0, uint32_t(counts.size()), uint32_t(p.size())};
    w.insert(w.end(), counts.begin(), counts.end());
    Append(w, p, false);
    return Rec(type, w);
  }
  Session& Box(uint32_t type, int32_t l, int32_t t, int32_t r, int32_t b, std::vector<uint32_t> more = {}) {
    std::vector<uint32_t> w{W(l), W(t), W(r), W(b)};
    w.insert(w.end(), more.begin(), more.end());
    return Rec(type, w);
  }
  Session& Pen(uint32_t handle, uint32_t style, int32_t width, uint32_t color) {
    return Rec(kv::emrCreatePen, {handle, style, W(width), 0, color}).Rec(kv::emrSelectObject, {handle});
  }
  Session& Brush(uint32_t handle, uint32_t style, uint32_t color, uint32_t hatch = 0) {
    return Rec(kv::emrCreateBrushIndirect, {handle, style, color, hatch}).Rec(kv::emrSelectObject, {handle});
  }
  Session& Transform(float m11, float m12, float m21, float m22) {
    return Rec(kv::emrSetWorldTransform,
               {FloatWord(m11), FloatWord(m12), FloatWord(m21), FloatWord(m22), FloatWord(0), FloatWord(0)});
  }
  static void Append(std::vector<uint32_t>& w, const std::vector<TEmfPointL>& p, bool small) {
    for (const TEmfPointL& q : p) {
      if (small)
        w.push_back(uint32_t(uint16_t(q.x)) | uint32_t(uint16_t(q.y)) << 16);
      else
        w.insert(w.end(), {W(q.x), W(q.y)});
    }
  }
};

std::size_t Count(const std::string& s, char ch) { return std::size_t(std::count(s.begin(), s.end(), ch)); }

}  // namespace

// ---- poly-lines ---------------------------------------------------------------------

TEST(EmfDrawing, PolylinesAndBeziersOpenOrFromThePosition) {
  struct Case {
    uint32_t type;
    std::vector<TEmfPointL> points;
    bool small;
    const char* written;
    TEmfPointL after;
  } const cases[] = {
      {kv::emrPolyline, {{10, 20}, {30, 40}, {50, 60}}, false, "PUPA10,20PD30,40,50,60;PUPA5,6;", {5, 6}},
      {kv::emrPolyline16, {{10, 20}, {30, 40}, {50, -60}}, true, "PUPA10,20PD30,40,50,-60;PUPA5,6;", {5, 6}},
      {kv::emrPolyBezier,
       {{10, 20}, {30, 40}, {50, 60}, {70, 80}},
       false,
       "PUPA10,20PDBZ30,40,50,60,70,80;PUPA5,6;",
       {5, 6}},
      {kv::emrPolylineTo, {{10, 20}, {30, 40}}, false, "PUPA5,6PDPA10,20,30,40;PU;", {30, 40}},
      {kv::emrPolyBezierTo16, {{1, 2}, {3, 4}, {7, 8}}, true, "PUPA5,6PDPABZ1,2,3,4,7,8;PU;", {7, 8}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.written);
    Session s;
    s.Points(k.type, k.points, k.small);
    EXPECT_EQ(s.text(), k.written);
    EXPECT_EQ(s.c.CurrentPoint.x, k.after.x);
    EXPECT_EQ(s.c.CurrentPoint.y, k.after.y);
  }
}

TEST(EmfDrawing, PolylineInAPathUnderAComplexClipKeepsBothForms) {
  // The points 40 <= x < 60 are hidden.
  Session s;
  s.ClipRegion({{0, 0, 40, 100}, {60, 0, 200, 100}});
  ASSERT_TRUE(s.c.ComplexClip);
  s.c.EmfCurrentPen = 2;
  s.c.CurrentPoint = {7, 7};
  s.Rec(kv::emrBeginPath).Points(kv::emrPolyline, {{0, 10}, {100, 10}}).Rec(kv::emrEndPath);
  EXPECT_EQ(s.c.PathBuffer, "<PUPA0,10PD100,10;|PUPA0,10PD40,10;PUPA60,10PD100,10;>PUPA7,7;");
  EXPECT_TRUE(s.c.HasClippedParts);
  // A stroke takes the clipped form.
  s.Rec(kv::emrStrokePath);
  EXPECT_EQ(s.text(), "PUPA0,10PD40,10;PUPA60,10PD100,10;PUPA7,7;");

  // Outside a path only the clipped walk is written; a "to" form that is
  // hidden whole still moves the position and lifts the pen.
  Session t;
  t.ClipRegion({{0, 0, 40, 100}, {60, 0, 200, 100}});
  t.c.EmfCurrentPen = 2;
  t.Points(kv::emrPolyline, {{0, 10}, {100, 10}});
  EXPECT_EQ(t.text(), "PUPA0,10PD40,10;PUPA60,10PD100,10;PUPA5,6;");
  t.c.CurrentPoint = {1000, 900};
  t.Points(kv::emrPolylineTo, {{1000, 1000}, {1100, 1000}});
  EXPECT_TRUE(t.text().ends_with("PUPA5,6;PU;")) << t.text();
  EXPECT_EQ(t.c.CurrentPoint.x, 1100);
}

TEST(EmfDrawing, LinesFromThePositionAcrossAComplexClipAreKept) {
  // Both ends of the line lie outside a clip of two bands (0 <= x < 40 and
  // 60 <= x < 200, 50 <= y < 100), the line crosses the second: a "to"
  // record draws its visible part (the walk's samples enter at x = 60 and
  // leave at x = 200); a PolyDraw line, which is not walked, is drawn whole
  // from the position with the pen put down.
  struct TCase {
    const char* name;
    uint32_t type;
    std::vector<uint32_t> words;
    const char* written;
  };
  const TCase cases[] = {
      {"POLYLINETO", kv::emrPolylineTo, {0, 0, 0, 0, 1, W(300), 70}, "PUPA60,70PD200,70;PU;"},
      {"POLYLINETO16",
       kv::emrPolylineTo16,
       {0, 0, 0, 0, 1, (W(300) & 0xFFFF) | (70u << 16)},
       "PUPA60,70PD200,70;PU;"},
      {"POLYDRAW", kv::emrPolyDraw, {0, 0, 0, 0, 1, W(300), 70, 2}, "PDPA300,70;    "},
  };
  for (const TCase& k : cases) {
    SCOPED_TRACE(k.name);
    // The move is drawn (its box from the origin reaches the first band)
    // or hidden (from a position below the gap between the bands).
    for (const bool hidden : {false, true}) {
      Session s;
      s.ClipRegion({{0, 50, 40, 100}, {60, 50, 200, 100}});
      s.c.EmfCurrentPen = 2;
      if (hidden) s.c.CurrentPoint = {50, 2000};
      s.Rec(kv::emrMoveToEx, {W(50), 70}).Rec(k.type, k.words);
      std::string written = hidden ? "" : "PUPA50,70";
      if (hidden && k.type == kv::emrPolyDraw) written = "PUPA50,70;";
      EXPECT_EQ(s.text(), written + k.written);
      EXPECT_EQ(s.c.CurrentPoint.x, 300);
    }
  }
}

TEST(EmfDrawing, MoveLineAndPixel) {
  Session s;
  s.Rec(kv::emrMoveToEx, {10, 10}).Rec(kv::emrLineTo, {20, 10}).Rec(kv::emrLineTo, {20, 10});
  EXPECT_EQ(s.text(), "PUPA10,10PDPA20,10;");
  EXPECT_EQ(s.c.FigureStart.x, 10);
  // A pixel has a pen of its own colour and leaves the lines' pen and the
  // position as they were.
  s.Rec(kv::emrSetPixelV, {30, 40, 0x00FF00});
  EXPECT_TRUE(s.text().ends_with("PC1,0,255,0;PW0.00,1;SP1;PUPA30,40PD31,40;PUPA20,10;")) << s.text();
  EXPECT_EQ(s.c.StrokePen, 2);
  s.Rec(kv::emrLineTo, {40, 10});
  EXPECT_TRUE(s.text().ends_with("SP2;PDPA40,10;")) << s.text();
}

TEST(EmfDrawing, ALineAfterAHiddenMoveStartsAtThePosition) {
  // Under a clip of two bands, the move and the first line lie outside:
  // the visible line then starts with a move to the position.
  Session s;
  s.ClipRegion({{0, 0, 100, 100}, {200, 0, 300, 100}});
  s.c.EmfCurrentPen = 2;
  s.c.CurrentPoint = {1000, 1000};
  s.Rec(kv::emrMoveToEx, {500, 500}).Rec(kv::emrLineTo, {600, 500}).Rec(kv::emrLineTo, {50, 50});
  s.Rec(kv::emrLineTo, {60, 60});
  EXPECT_EQ(s.text(), "PUPA600,500PDPA50,50;PDPA60,60;");
}

TEST(EmfDrawing, PolyDrawWalksTheTypedPoints) {
  Session s;
  // move, line, line closing the figure
  s.Rec(kv::emrPolyDraw, {0, 0, 0, 0, 3, 0, 0, 10, 0, 10, 10, 0x00030206u});
  EXPECT_EQ(s.text(), "PUPA0,0;PDPA10,0,10,10,0,0;    ");
}

// ---- polygons and shapes --------------------------------------------------------------

TEST(EmfDrawing, PolygonsFillWithTheFillModeAndEdge) {
  for (const auto& [mode, fill] : {std::pair{1u, "FP;"}, std::pair{2u, "FP1;"}}) {
    Session s;
    s.Rec(kv::emrSetPolyFillMode, {mode});
    s.Points(kv::emrPolygon16, {{0, 0}, {10, 0}, {10, 10}}, true);
    EXPECT_EQ(s.text(), std::string("PUPA0,0PM0;PD10,0,10,10,0,0PM2;SP3;") + fill + "SP2;EP;PUPA5,6;");
  }
}

TEST(EmfDrawing, PolygonSetsAreClosedOutlinesFilledOnlyAsPolyPolygons) {
  // The first count is 0: the first outline written still opens polygon
  // mode.
  const std::vector<TEmfPointL> points{{0, 0}, {10, 0}, {10, 10}, {20, 20}, {30, 20}};
  const std::string outlines = "PUPA0,0PM0;PD10,0,10,10,0,0PM1;PUPA20,20PD30,20,20,20PM2;";
  Session s;
  s.PolyPoly(kv::emrPolyPolygon, {0, 3, 2}, points);
  EXPECT_EQ(s.text(), outlines + "SP3;FP;SP2;EP;PUPA5,6;");
  Session t;
  t.PolyPoly(kv::emrPolyPolyline, {0, 3, 2}, points);
  EXPECT_EQ(t.text(), outlines + "EP;PUPA5,6;");
  // Counts beyond the points present are cut.
  Session u;
  u.PolyPoly(kv::emrPolyPolygon, {2, 1000}, {{0, 0}, {5, 5}, {9, 9}});
  EXPECT_EQ(u.text(), "PUPA0,0PM0;PD5,5,0,0PM1;PUPA9,9PDPM2;SP3;FP;SP2;EP;PUPA5,6;");
}

TEST(EmfDrawing, RectanglesAndRoundedRectangles) {
  Session s;
  s.Box(kv::emrRectangle, 0, 0, 100, 50);
  EXPECT_EQ(s.text(), "SP3;PUPA0,50RA100,0;SP2;PUPA0,50EA100,0PUPA5,6;");
  // The null pen: filled only.
  Session n;
  n.c.LineType = 5;
  n.Box(kv::emrRectangle, 0, 0, 100, 50);
  EXPECT_EQ(n.text(), "SP3;PUPA0,50RA100,0;PUPA5,6;");

  struct Case {
    int32_t l, t, r, b, corner;
    const char* written;
  } const cases[] = {
      // top above bottom in numbers (y upwards): the corners as they stand
      {0, 50, 100, 0, 20,
       "PUPA0,10PDPM0;PA0,40AA10,40,-90;PA90,50AA90,40,-90;PA100,10AA90,10,-90;PA10,0AA10,10,-90;PM2;"
       "SP3;FP;SP2;EP;PUPA5,6;"},
      // y downwards: the corners' centres still inside the box
      {0, 0, 100, 50, 20,
       "PUPA0,40PDPM0;PA0,10AA10,10,90;PA90,0AA90,10,90;PA100,40AA90,40,90;PA10,50AA10,40,90;PM2;"
       "SP3;FP;SP2;EP;PUPA5,6;"},
      {0, 0, 100, 50, 1, "SP3;PUPA0,50RA100,0;SP2;PUPA0,50EA100,0;PUPA5,6;"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.written);
    Session r;
    r.Box(kv::emrRoundRect, k.l, k.t, k.r, k.b, {W(k.corner), W(k.corner)});
    EXPECT_EQ(r.text(), k.written);
  }
}

TEST(EmfDrawing, WindowSizedRectangleIsThePageBeforeAnyMapModeRecord) {
  // Bounds of 600 x 300 pixels: the window.
  auto convert = [](const std::function<void(kvtest::TEmfBuilder&)>& records) {
    kvtest::TEmfBuilder b;
    records(b);
    std::vector<uint8_t> emf = b.Done();
    kv::TEmrHeader h;
    std::memcpy(&h, emf.data(), sizeof h);
    h.bounds = {0, 0, 600, 300};
    std::memcpy(emf.data(), &h, sizeof h);
    kv::TEmfConvertOptions o;
    std::string hpgl;
    EXPECT_EQ(kv::ConvertEmfPageToHpgl(std::span<const uint8_t>(emf), hpgl, o), 0);
    return hpgl;
  };
  for (const auto& [r, b, page] : {std::tuple{600, 300, true}, std::tuple{599, 299, true},
                                   std::tuple{700, 400, true}, std::tuple{598, 298, false}}) {
    SCOPED_TRACE(std::to_string(r) + "," + std::to_string(b));
    const std::string box = "RA" + std::to_string(r) + ",0;";
    const std::string before = convert([&](kvtest::TEmfBuilder& e) {
      e.Rec(kv::emrRectangle, {0, 0, W(r), W(b)});
    });
    EXPECT_EQ(before.find(box) == std::string::npos, page) << before;
    const std::string after = convert([&](kvtest::TEmfBuilder& e) {
      e.Rec(kv::emrSetMapMode, {1}).Rec(kv::emrRectangle, {0, 0, W(r), W(b)});
    });
    EXPECT_NE(after.find(box), std::string::npos) << after;
    EXPECT_NE(after.find("EA" + std::to_string(r) + ",0"), std::string::npos) << after;
  }
}

TEST(EmfDrawing, EllipseIsACircleOrAPolygonOfThreeToAHundredSegments) {
  Session s;
  s.Box(kv::emrEllipse, 0, 0, 100, 100);
  EXPECT_EQ(s.text(), "PUPA50.00,50.00PM0CI50.00;PM2;SP3;FP;SP2;EP;PU;PA5,6;");

  // One segment per 0.2 mm of the circle of radius w / 2 (0.025 mm a unit),
  // 3 to 100, and more where a chord would leave the ellipse by more than a
  // plotter unit: a 2.5 m ellipse takes 497 (100 left it 0.39 mm off).
  struct Case {
    int32_t w, h;
    std::size_t segments;
  } const cases[] = {{200, 100, 79}, {4, 2, 3}, {100000, 50000, 497}, {50000, 100000, 497}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.w);
    Session e;
    e.Box(kv::emrEllipse, 0, 0, k.w, k.h);
    const std::string& t = e.text();
    ASSERT_TRUE(t.starts_with("PUPA")) << t;
    const std::size_t pa = t.find("PDPM0;PA"), end = t.find(";PM2;");
    ASSERT_NE(pa, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    // x and y of each point: two commas a point but for the last one's.
    EXPECT_EQ(Count(t.substr(pa, end - pa), ','), 2 * k.segments - 1);
    EXPECT_TRUE(t.ends_with(";PM2;SP3;FP;SP2;EP;PU;PA5,6;")) << t;
  }
  // The chords beyond the base count come from the metafile's budget:
  // past it a large ellipse keeps the 100.
  Session budget;
  budget.c.Chords = kv::TChordBudget::Of(1000);
  std::vector<std::size_t> drawn;
  for (int i = 0; i < 3; ++i) {
    const std::size_t from = budget.text().size();
    budget.Box(kv::emrEllipse, 0, 0, 100000, 50000);
    const std::string t = budget.text().substr(from);
    const std::size_t pa = t.find("PDPM0;PA"), end = t.find(";PM2;");
    drawn.push_back((Count(t.substr(pa, end - pa), ',') + 1) / 2);
  }
  EXPECT_EQ(drawn, (std::vector<std::size_t>{497, 497, 100}));
  EXPECT_EQ(budget.c.Chords.Left(), 1000u - 2 * 397);

  Session small;
  small.Box(kv::emrEllipse, 0, 0, 4, 2);
  EXPECT_EQ(small.text().substr(0, small.text().find("SP3")),
            "PUPA4.00,1.00PDPM0;PA1.00,1.87,1.00,0.13,4.00,1.00;PM2;");

  // A box of no width or no height draws nothing.
  Session none;
  none.Box(kv::emrEllipse, 10, 0, 10, 50).Box(kv::emrArc, 0, 5, 50, 5, {0, 5, 50, 5});
  EXPECT_EQ(none.text(), "");
}

TEST(EmfDrawing, CircularArcsChordsAndPies) {
  // Box 0,0 100,100; from the right (100,50) to the top (50,0) counter-
  // clockwise as the page shows it: a quarter, -90 in the y-down units.
  const std::vector<uint32_t> arc{0, 0, 100, 100, 100, 50, 50, 0};
  struct Case {
    uint32_t type;
    bool clockwise;
    const char* written;
  } const cases[] = {
      {kv::emrArc, false, "PUPA100.00,50.00PDAA50.00,50.00,-90.0;PUPUPA5,6;"},
      // Clockwise: from the same start the other way round, three quarters.
      {kv::emrArc, true, "PUPA100.00,50.00PDAA50.00,50.00,270.0;PUPUPA5,6;"},
      {kv::emrArcTo, true, "PUPA5,6PDPA100.00,50.00;PUPA100.00,50.00PDAA50.00,50.00,270.0;PUPUPA50,0;"},
      {kv::emrChord, false,
       "PUPA100.00,50.00PM0PDAA50.00,50.00,-90.0;PA100.00,50.00;PM2;SP3;FP;SP2;EP;PUPUPA5,6;"},
      {kv::emrPie, false,
       "PUPA100.00,50.00PM0PDAA50.00,50.00,-90.0;PA50.00,50.00,100.00,50.00;PM2;SP3;FP;SP2;EP;PUPUPA5,6;"},
      // ARCTO: the line from the position to the arc, and the position at
      // the arc's end.
      {kv::emrArcTo, false, "PUPA5,6PDPA100.00,50.00;PUPA100.00,50.00PDAA50.00,50.00,-90.0;PUPUPA50,0;"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.written);
    Session s;
    if (k.clockwise) s.Rec(kv::emrSetArcDirection, {2});
    s.Rec(k.type, arc);
    EXPECT_EQ(s.text(), k.written);
  }
}

// Start and end radials that coincide (the same point, or two points on
// one ray from the centre) give the whole ellipse, as the platform draws
// it, for every arc record, both arc directions, a circle and an ellipse.
TEST(EmfDrawing, CoincidentRadialsDrawTheWholeEllipse) {
  for (const uint32_t type : {kv::emrArc, kv::emrArcTo, kv::emrChord, kv::emrPie}) {
    for (const bool clockwise : {false, true}) {
      for (const bool circle : {true, false}) {
        for (const bool samePoint : {true, false}) {
          SCOPED_TRACE(std::to_string(type) + (clockwise ? " clockwise" : "") +
                       (circle ? " circle" : " ellipse") + (samePoint ? " same point" : " one ray"));
          Session s;
          if (clockwise) s.Rec(kv::emrSetArcDirection, {2});
          const uint32_t right = circle ? 100 : 200;
          const uint32_t cx = right / 2;
          // Both radials straight up from the centre (50 or 100, 50).
          s.Rec(type, {0, 0, right, 100, cx, 0, cx, samePoint ? 0u : 20u});
          const std::string& t = s.text();
          if (circle) {
            EXPECT_TRUE(t.find(",-360.0;") != std::string::npos || t.find(",360.0;") != std::string::npos)
                << t;
          } else {
            // The points reach the box's four sides.
            double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
            const std::size_t from = t.find("PD", t.find("PUPA", type == kv::emrArcTo ? 1 : 0));
            for (std::size_t at = from + 2; at < t.size() && t[at] != ';';) {
              char* end = nullptr;
              const double x = std::strtod(t.c_str() + at, &end);
              if (end == t.c_str() + at) {
                ++at;
                continue;
              }
              const double y = std::strtod(end + 1, &end);
              minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y),
              maxY = std::max(maxY, y);
              at = std::size_t(end - t.c_str()) + 1;
            }
            EXPECT_NEAR(minX, 0, 1) << t;
            EXPECT_NEAR(maxX, 200, 1) << t;
            EXPECT_NEAR(minY, 0, 1) << t;
            EXPECT_NEAR(maxY, 100, 1) << t;
          }
        }
      }
    }
  }
}

TEST(EmfDrawing, EllipticalArcIsAPolygonOfItsPoints) {
  // r = 100, a quarter: rnd(100 x pi/2 x 0.025 / 0.2) = 20 segments.
  Session s;
  s.Box(kv::emrArc, 0, 0, 200, 100, {200, 50, 100, 0});
  const std::string& t = s.text();
  EXPECT_TRUE(t.starts_with("PUPA200.00,50.00PD")) << t;
  EXPECT_TRUE(t.ends_with(",100.00,0.00;PUPUPA5,6;")) << t;
  EXPECT_EQ(Count(t, ','), 1 + (2 * 20 - 1) + 1);  // A, the points, the restore
}

TEST(EmfDrawing, AngleArcInTheFourDirectionCases) {
  // Centre 100,100, radius 50, from 30 degrees through 60: the start point
  // (143,75) and the end point (100,50) are the same in logical units
  // whichever way the mapping runs, so the sweep written, which turns from
  // the one to the other in logical units, is the same too (it turned the
  // other way, to 143,125, where both directions or neither are the same).
  for (const bool xSame : {true, false}) {
    for (const bool ySame : {true, false}) {
      SCOPED_TRACE(std::to_string(xSame) + std::to_string(ySame));
      Session s;
      s.c.XSameDirection = xSame;
      s.c.YSameDirection = ySame;
      s.Rec(kv::emrAngleArc, {100, 100, 50, FloatWord(30), FloatWord(60)});
      EXPECT_EQ(s.text(), "PDPA143,75;AA100,100,-60.00;");
      EXPECT_EQ(s.c.CurrentPoint.x, 100);
      EXPECT_EQ(s.c.CurrentPoint.y, 50);
    }
  }
}

TEST(EmfDrawing, RegionFillsWithTheirBrushOrTheSelectedOne) {
  const std::vector<uint32_t> region{32, 1, 2, 32, 0, 0, 30, 10, 0, 0, 10, 10, 20, 0, 30, 10};
  Session s;
  s.Rec(kv::emrCreateBrushIndirect, {3, 0, 0xFF0000, 0});
  std::vector<uint32_t> fill{0, 0, 30, 10, 64, 3};
  fill.insert(fill.end(), region.begin(), region.end());
  s.Rec(kv::emrFillRgn, fill);
  // The region's brush fills it; afterwards the selected brush (the
  // default white one) fills again.
  EXPECT_EQ(s.text(),
            "PC1,0,0,255;PW0.00,1;SP1;PUPA0,10RA10,0;PUPA20,10RA30,0;PUPA5,6;PC2,255,255,255;PW0.00,2;");
  EXPECT_EQ(s.c.FillPen, 2);

  Session p;
  std::vector<uint32_t> paint{0, 0, 30, 10, 64};
  paint.insert(paint.end(), region.begin(), region.end());
  p.Rec(kv::emrPaintRgn, paint);
  EXPECT_EQ(p.text(), "SP3;PUPA0,10RA10,0;PUPA20,10RA30,0;PUPA5,6;");
}

TEST(EmfDrawing, ExtremeValuesNeverWriteNonFiniteNumbers) {
  Session s;
  s.c.UnitMm = 0;  // no millimetres per unit: segment counts and hatch spacing
  s.Brush(1, kv::kBsHatched, 0, 2);
  s.Box(kv::emrEllipse, INT32_MIN, INT32_MIN, INT32_MAX, 0);
  s.Box(kv::emrPie, INT32_MIN, 0, INT32_MAX, 1, {W(INT32_MAX), 0, W(INT32_MIN), 1});
  s.Box(kv::emrRoundRect, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, {W(INT32_MAX), W(INT32_MAX)});
  s.Rec(kv::emrAngleArc, {0, 0, 0xFFFFFFFFu, FloatWord(std::nanf("")), FloatWord(90)});
  s.Rec(kv::emrAngleArc, {W(INT32_MAX), W(INT32_MIN), 0xFFFFFFFFu, FloatWord(1e30f), FloatWord(-1e30f)});
  s.Transform(1e30f, 0, 0, 1e-30f);
  s.Box(kv::emrEllipse, 0, 0, 100, 50).Box(kv::emrArc, 0, 0, 100, 50, {100, 25, 50, 0});
  const std::string& t = s.text();
  EXPECT_FALSE(t.empty());
  for (const char* bad : {"nan", "inf", "NAN", "INF"}) EXPECT_EQ(t.find(bad), std::string::npos) << bad;
}

// ---- pens, brushes and attributes ------------------------------------------------------

TEST(EmfPensAndBrushes, OneColourTwoWidthsAndABrushThatReusesTheFirst) {
  Session s;
  s.Pen(1, 0, 10, 0x0000FF).Pen(2, 0, 20, 0x0000FF).Pen(4, 0, 10, 0xFF0000);
  s.Brush(3, 0, 0x0000FF);
  EXPECT_EQ(s.text(), "PC1,255,0,0;PW0.25,1;SP1;PC2,255,0,0;PW0.50,2;SP2;PC3,0,0,255;PW0.25,3;");
  EXPECT_EQ(s.c.StrokePen, 3);
  EXPECT_EQ(s.c.FillPen, 1);
  // Made but not selected, a brush does not fill.
  s.Rec(kv::emrCreateBrushIndirect, {5, 0, 0x00FF00, 0});
  EXPECT_EQ(s.c.FillPen, 1);
}

TEST(EmfPensAndBrushes, LineStylesAndExtendedPenEnds) {
  struct Case {
    uint32_t style;
    const char* written;  // before the pen's definition
  } const cases[] = {{0, ""},     {1, "LT3;"}, {2, "LT1;"}, {3, "LT5;"},
                     {4, "LT6;"}, {5, "LT0;"}, {6, "LT;"},  {7, "LT;"}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.style);
    Session s;
    s.Pen(1, k.style, 0, 0);
    EXPECT_EQ(s.text(), std::string(k.written) + "PC1,0,0,0;PW0.00,1;");
    EXPECT_EQ(s.c.LineType, int(k.style));
    s.Pen(2, k.style, 0, 0);  // the same style again: no line type
    EXPECT_EQ(s.text().find("LT", 4), std::string::npos) << s.text();
  }
  // Geometric extended pens: ends and joins, written when they change (the
  // first of a page always: the plotter may start with others).
  struct Ends {
    uint32_t style;
    const char* written;
  } const ends[] = {{kv::kPsEndCapFlat | kv::kPsJoinBevel, "LA1,1,2,5,3,10.00;"},
                    {kv::kPsEndCapSquare | kv::kPsJoinMiter, "LA1,2,2,2,3,10.00;"},
                    {kv::kPsEndCapRound | kv::kPsJoinRound, "LA1,4,2,6,3,10.00;"}};
  for (const Ends& k : ends) {
    SCOPED_TRACE(k.written);
    Session s;
    s.Rec(kv::emrExtCreatePen, {1, 0, 0, 0, 0, kv::kPsGeometric | k.style, 8, 0, 0, 0, 0})
        .Rec(kv::emrSelectObject, {1});
    EXPECT_EQ(s.text(), std::string(k.written) + "PC1,0,0,0;PW0.20,1;");
    // The same ends again write nothing.
    s.Rec(kv::emrExtCreatePen, {2, 0, 0, 0, 0, kv::kPsGeometric | k.style, 8, 0, 0, 0, 0})
        .Rec(kv::emrSelectObject, {2});
    EXPECT_EQ(s.text().find("LA", 4), std::string::npos) << s.text();
  }
  Session m;
  m.Rec(kv::emrSetMiterLimit, {FloatWord(4)}).Rec(kv::emrSetMiterLimit, {FloatWord(4)});
  EXPECT_EQ(m.text(), "LA3,4.00;");
}

TEST(EmfPensAndBrushes, UserStyleDashesBecomeAUserLineTypeOfTheirLength) {
  // One logical unit is 0.025 mm here: 40 units make a 1 mm pattern.
  auto dashed = [](Session& s, uint32_t handle, uint32_t kind, std::vector<uint32_t> dashes) -> Session& {
    std::vector<uint32_t> w{handle, 0, 0, 0, 0, kind | kv::kPsUserStyle, 8, 0, 0, 0, uint32_t(dashes.size())};
    w.insert(w.end(), dashes.begin(), dashes.end());
    return s.Rec(kv::emrExtCreatePen, w).Rec(kv::emrSelectObject, {handle});
  };
  struct Case {
    std::vector<uint32_t> dashes;
    const char* written;  // before the pen's definition
  } const cases[] = {
      {{30, 10}, "UL8,75.00,25.00;LT8,1.000,1;"},
      {{20}, "UL8,50.00,50.00;LT8,1.000,1;"},  // an odd count runs twice
      {{10, 5, 0, 5}, "UL8,50.00,25.00,0.00,25.00;LT8,0.500,1;"},
      {{}, "LT;"},  // no dashes: solid
      {{0, 0}, "LT;"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.written);
    Session s;
    dashed(s, 1, kv::kPsGeometric, k.dashes);
    // (the page's first geometric pen writes its round ends and joins)
    EXPECT_EQ(s.text(), std::string("LA1,4,2,6,3,10.00;") + k.written + "PC1,0,0,0;PW0.20,1;");
  }
  // A cosmetic pen's dashes are pixels of the reference device (here 12
  // a millimetre).
  Session cosmetic;
  cosmetic.c.px = 12;
  dashed(cosmetic, 1, 0, {12, 12});
  EXPECT_TRUE(cosmetic.text().starts_with("UL8,50.00,50.00;LT8,2.000,1;")) << cosmetic.text();

  // The same dashes again write nothing; other dashes write their own; a
  // solid pen and the first dashes again set the line type back without
  // defining the pattern again unless it changed.
  Session s;
  dashed(s, 1, kv::kPsGeometric, {30, 10});
  const std::size_t first = s.text().size();
  dashed(s, 2, kv::kPsGeometric, {30, 10});
  EXPECT_EQ(s.text().find("LT", first), std::string::npos) << s.text();
  dashed(s, 3, kv::kPsGeometric, {10, 30});
  s.Pen(4, 0, 8, 0);
  dashed(s, 5, kv::kPsGeometric, {10, 30});
  // (SP1; is the new pen's selection, written before the next command)
  EXPECT_EQ(s.text().substr(first), "SP1;UL8,25.00,75.00;LT8,1.000,1;LT;LT8,1.000,1;") << s.text();
}

TEST(EmfPensAndBrushes, HatchKindsAndTheSolidFillAfterThem) {
  const char* const kinds[] = {"FT3,40.00,0;",   "FT3,40.00,90;", "FT3,40.00,45;",
                               "FT3,40.00,135;", "FT4,40.00,0;",  "FT4,40.00,45;"};
  for (uint32_t hatch = 0; hatch < 6; ++hatch) {
    SCOPED_TRACE(hatch);
    Session s;
    s.Brush(1, kv::kBsHatched, 0x000000, hatch);
    // 1 mm at 0.025 mm a unit.
    EXPECT_EQ(s.text(), std::string("PC1,0,0,0;PW0.00,1;SP1;") + kinds[hatch]);
    s.Brush(2, kv::kBsSolid, 0x000000).Brush(3, kv::kBsSolid, 0x000000);
    EXPECT_TRUE(s.text().ends_with(std::string(kinds[hatch]) + "FT;")) << s.text();
  }
}

TEST(EmfPensAndBrushes, StockObjectsAndIndexesOutsideTheTable) {
  struct Case {
    uint32_t index;
    bool pen;
    uint32_t color;
  } const cases[] = {
      {0x80000000u | kv::kBlackBrush, false, 0x000000},
      {0x80000000u | kv::kGrayBrush, false, 0x808080},
      {0x80000000u | kv::kWhitePen, true, 0xFFFFFF},
      {0x80000000u | kv::kBlackPen, true, 0x000000},
      {0, false, 0xFFFFFF},  // index 0 is no handle: the white brush
      {8, true, 0x000000},   // the handle count and beyond: the null pen
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.index);
    Session s;
    s.Rec(kv::emrSelectObject, {k.index});
    const int pen = k.pen ? s.c.StrokePen : s.c.FillPen;
    ASSERT_GE(pen, 1);
    EXPECT_EQ(s.c.EmfPenTable[std::size_t(pen)].color, k.color);
  }
  Session n;
  n.Rec(kv::emrSelectObject, {0x80000000u | kv::kNullPen});
  EXPECT_EQ(n.c.LineType, 5);
  EXPECT_TRUE(n.text().starts_with("LT0;")) << n.text();
  Session h;
  h.Rec(kv::emrSelectObject, {0x80000000u | kv::kNullBrush});
  EXPECT_EQ(h.text(), "");
  EXPECT_EQ(h.c.FillPen, 3);
}

TEST(EmfPensAndBrushes, TheHollowBrushFillsNothing) {
  Session s;
  s.Rec(kv::emrSelectObject, {0x80000000u | kv::kNullBrush});
  s.Points(kv::emrPolygon, {{0, 0}, {10, 0}, {10, 10}});
  s.Box(kv::emrRectangle, 0, 0, 100, 50).Box(kv::emrEllipse, 0, 0, 10, 10);
  EXPECT_EQ(s.text(),
            "PUPA0,0PM0;PD10,0,10,10,0,0PM2;EP;PUPA5,6;"
            "PUPA0,50EA100,0PUPA5,6;"
            "PUPA5.00,5.00PM0CI5.00;PM2;EP;PU;PA5,6;");
  // A recorded path is stroked, not filled; a solid brush fills again.
  Session p;
  p.Rec(kv::emrSelectObject, {0x80000000u | kv::kNullBrush});
  p.Rec(kv::emrBeginPath).Points(kv::emrPolyline, {{0, 0}, {10, 0}, {10, 10}}).Rec(kv::emrEndPath);
  p.Rec(kv::emrFillPath).Rec(kv::emrStrokeAndFillPath);
  EXPECT_EQ(p.text(), "PUPA0,0PD10,0,10,10;PUPA5,6;");
  p.Brush(1, kv::kBsSolid, 0x000000).Box(kv::emrRectangle, 0, 0, 100, 50);
  EXPECT_NE(p.text().find("RA100,0;"), std::string::npos) << p.text();
}

TEST(EmfPensAndBrushes, PaletteIndexesTakeTheSystemColoursAndTheMetafilesOwn) {
  Session s;
  s.Pen(1, 0, 0, 0x01000003).Pen(2, 0, 0, 0x010000F9);
  EXPECT_EQ(s.text(), "PC1,128,128,0;PW0.00,1;SP1;PC2,255,0,0;PW0.00,2;");

  // The metafile's own palette (of its EOF record) from entry 10 on.
  kvtest::TEmfBuilder b;
  b.Rec(kv::emrCreatePen, {1, 0, 0, 0, 0x0100000B}).Rec(kv::emrSelectObject, {1});
  std::vector<uint8_t> emf = b.Done();
  emf.resize(emf.size() - 20);  // the EOF without a palette, replaced
  for (uint32_t w : {uint32_t(kv::emrEof), 28u, 2u, 16u, 0x00030201u, 0x00060504u, 28u}) {
    emf.resize(emf.size() + 4);
    std::memcpy(emf.data() + emf.size() - 4, &w, 4);
  }
  kv::TEmrHeader h;
  std::memcpy(&h, emf.data(), sizeof h);
  h.bytes = uint32_t(emf.size());
  h.bounds = {0, 0, 600, 300};
  std::memcpy(emf.data(), &h, sizeof h);
  kv::TEmfConvertOptions o;
  std::string hpgl;
  ASSERT_EQ(kv::ConvertEmfPageToHpgl(std::span<const uint8_t>(emf), hpgl, o), 0);
  // (pens 1 and 2 are the start's black pen and white brush)
  EXPECT_NE(hpgl.find("PC3,4,5,6;"), std::string::npos) << hpgl;
}

TEST(EmfAttributes, MergeControlTable) {
  const std::pair<uint32_t, int> table[] = {
      {1, 0},
      {0x00000042, 0},
      {2, 5},
      {3, 10},
      {4, 15},
      {5, 80},
      {6, 85},
      {0x00550009, 85},
      {7, 90},
      {0x005A0049, 90},
      {8, 95},
      {9, 160},
      {10, 165},
      {11, 170},
      {12, 175},
      {13, 240},
      {0x00F00021, 240},
      {14, 245},
      {15, 250},
      {16, 255},
      {0x00FF0062, 255},
      {0x001100A6, 17},
      {0x00330008, 51},
      {0x00440328, 68},
      {0x00660046, 102},
      {0x008800C6, 136},
      {0x00BB0226, 187},
      {0x00C000CA, 192},
      {0x00CC0020, 204},
      {0x00E20746, 226},
      {0x00EE0086, 238},
      {0x00FB0A09, 251},
      {0x00FC008A, 252},
      {0, 168},
      {17, 168},
      {0x00CC0021, 168},
  };
  for (const auto& [rop, v] : table) EXPECT_EQ(kv::MergeControlOf(rop), v) << std::hex << rop;

  Session s;
  s.Rec(kv::emrSetRop2, {13}).Rec(kv::emrSetRop2, {13});
  EXPECT_EQ(s.text(), "MC1,240;");
  s.Rec(kv::emrSetRop2, {7}).Rec(kv::emrSetRop2, {13});
  EXPECT_EQ(s.text(), "MC1,240;MC1,90;MC1,240;");
}

TEST(EmfAttributes, BackgroundModeArcDirectionAndFillMode) {
  Session s;
  s.Rec(kv::emrSetBkMode, {1})
      .Rec(kv::emrSetBkMode, {1})
      .Rec(kv::emrSetBkMode, {2})
      .Rec(kv::emrSetBkMode, {3});
  EXPECT_EQ(s.text(), "TR1;TR0;TR1;");
  s.Rec(kv::emrSetArcDirection, {2});
  EXPECT_FALSE(s.c.ArcCounterClockwise);
  s.Rec(kv::emrSetArcDirection, {1});
  EXPECT_TRUE(s.c.ArcCounterClockwise);
  s.Rec(kv::emrSetPolyFillMode, {2});
  EXPECT_EQ(s.c.PolyFillMode, 2);
}

// ---- world transforms --------------------------------------------------------------------

TEST(EmfWorldTransform, SummaryOfRotationMirrorAndSkew) {
  const float c30 = float(std::cos(std::numbers::pi / 6)), s30 = 0.5f;
  struct Case {
    float m11, m12, m21, m22;
    bool active;
    double scale;
    int angle, skew;
  } const cases[] = {
      {c30, s30, -s30, c30, true, 1.0, -300, 0},  // 30 degrees
      {1, 0, 0, -1, true, 1.0, 0, 0},             // y-mirror
      {1, 0, 0, 1, false, 1.0, 0, 0},             // identity
      {-1, 0, 0, 1, false, -1.0, 0, 0},           // x-mirror
      {2, 0, 0.5, 1, true, 2.0, 0, 270},          // skewed by 26.6 degrees
      {1, 0, 0.05f, 1, true, 1.0, 0, 0},          // within 5 degrees: no skew
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.m11 + k.m21);
    Session s;
    s.Transform(k.m11, k.m12, k.m21, k.m22);
    EXPECT_EQ(s.c.TransformActive, k.active);
    EXPECT_NEAR(s.c.TransformScale, k.scale, 1e-6);
    EXPECT_EQ(s.c.TransformAngle, k.angle);
    EXPECT_EQ(s.c.TransformSkew, k.skew);
    EXPECT_EQ(s.text(), "");
  }
}

TEST(EmfWorldTransform, ShapesAreWrittenFromMappedPoints) {
  // A quarter turn: (x, y) becomes (-y, x).
  Session s;
  s.Transform(0, 1, -1, 0);
  s.Box(kv::emrRectangle, 0, 0, 10, 20);
  EXPECT_EQ(s.text(),
            "PUPA-20.00,0.00PM0;PD-20.00,10.00,0.00,10.00,0.00,0.00,-20.00,0.00PM2;SP3;FP;SP2;EP;PUPA-6,5;");

  // A circle under a scale of 2 is no "CI" of the unscaled radius; its
  // points lie on the mapped circle.
  Session e;
  e.Transform(2, 0, 0, 2);
  e.Box(kv::emrEllipse, 0, 0, 100, 100);
  const std::string& t = e.text();
  EXPECT_EQ(t.find("CI"), std::string::npos) << t;
  EXPECT_TRUE(t.starts_with("PUPA200.00,100.00PDPM0;PA")) << t;

  // Arcs take their elliptical form, angle arcs their points.
  Session a;
  a.Transform(2, 0, 0, 2);
  a.Box(kv::emrArc, 0, 0, 100, 100, {100, 50, 50, 0});
  EXPECT_EQ(a.text().find("AA"), std::string::npos) << a.text();
  EXPECT_TRUE(a.text().starts_with("PUPA200.00,100.00PD")) << a.text();
  EXPECT_TRUE(a.text().ends_with(",100.00,0.00;PUPUPA10,12;")) << a.text();
  Session g;
  g.Transform(2, 0, 0, 2);
  g.Rec(kv::emrAngleArc, {100, 100, 50, FloatWord(0), FloatWord(90)});
  EXPECT_EQ(g.text().find("AA"), std::string::npos) << g.text();
  EXPECT_TRUE(g.text().starts_with("PDPA300,200;PA")) << g.text();
  EXPECT_TRUE(g.text().ends_with("200.00,100.00;")) << g.text();
}
