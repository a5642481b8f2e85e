// Arcs, circles, wide lines, fills and hatches on the bitmap device. The
// view (0,0)-(1000,1000) on a 101 x 101 image maps plotter unit x to pixel
// x / 10 and y to 100 - y / 10; pens of 2 mm are 8 pixels wide there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/qt/image_access.h"
#include "recording_dc.h"
#include "render/band_rows.h"
#include "render_support.h"

namespace kv {
namespace {

using test::TDirectDraw;
using test::TRecordedCall;
using test::TRecordingDc;
using test::TRenderFixture;

// Pixel of a world point in the 0..1000 view on 101 pixels.
int Px(double x) { return int(std::lround(x / 10)); }
int Py(double y) { return int(std::lround(100 - y / 10)); }

// Loads hpgl into a fixture whose surface records the primitives.
TRecordingDc* LoadRecorded(TRenderFixture& f, const std::string& hpgl, int size = 101) {
  f.Load(hpgl, size, size, {0, 0, (size - 1) * 10, (size - 1) * 10});
  auto* rec = new TRecordingDc(size, size);
  f.dc.reset(rec);
  return rec;
}

int CountCalls(const TRecordingDc& rec, TRecordedCall::Kind kind) {
  int n = 0;
  for (const TRecordedCall& c : rec.calls) n += c.kind == kind;
  return n;
}

// ---- arcs and circles ------------------------------------------------------------

TEST(Arcs, CircleStartsAtItsTopAndTurnsClockwise) {
  TRenderFixture f;
  TRecordingDc* rec = LoadRecorded(f, "IN;");
  TDirectDraw draw(f);
  f.form->Context().arcResolution = 8;
  f.form->Context().DrawCircle(false, 1, 1, 500, 500, 300);
  ASSERT_GE(rec->calls.size(), 9u);
  const TRecordedCall& first = rec->calls[0];
  EXPECT_EQ(first.kind, TRecordedCall::Move);
  EXPECT_EQ(first.points[0].x, Px(500));
  EXPECT_EQ(first.points[0].y, Py(800));
  // The first chord goes right and down from the top (clockwise).
  const TDcPoint second = rec->calls[1].points[0];
  EXPECT_EQ(second.x, Px(500 + 300 * std::sqrt(0.5)));
  EXPECT_EQ(second.y, Py(500 + 300 * std::sqrt(0.5)));
  EXPECT_EQ(CountCalls(*rec, TRecordedCall::Line), 8);
  EXPECT_EQ(rec->calls.back().points[0].x, first.points[0].x);
  EXPECT_EQ(rec->calls.back().points[0].y, first.points[0].y);
}

TEST(Arcs, DegenerateArcs) {
  struct Case {
    const char* name;
    double r, a0, a1;
    int lines;       // LineTo calls
    int endX, endY;  // last point drawn
  };
  const Case cases[] = {
      // Below a pixel of radius: one dot at the centre.
      {"tiny radius", 6, 0, 90, 1, Px(500) + 1, Py(500)},
      // Start equals end (not a full circle): a line to the start only.
      {"no sweep", 300, 30, 30, 1, Px(500 + 300 * std::cos(30 * M_PI / 180)) + 1,
       Py(500 + 300 * std::sin(30 * M_PI / 180))},
  };
  for (const Case& c : cases) {
    TRenderFixture f;
    TRecordingDc* rec = LoadRecorded(f, "IN;");
    TDirectDraw draw(f);
    f.form->Context().DrawArc(false, true, 1, 1, 500, 500, c.r, c.a0, c.a1);
    EXPECT_EQ(CountCalls(*rec, TRecordedCall::Line), c.lines) << c.name;
    ASSERT_FALSE(rec->calls.empty()) << c.name;
    EXPECT_EQ(rec->calls.back().points[0].x, c.endX) << c.name;
    EXPECT_EQ(rec->calls.back().points[0].y, c.endY) << c.name;
  }
}

TEST(Arcs, ChordCountFollowsTheRecordAndNeverVanishes) {
  // The bitmap device draws the record's chord count (at least 3); the
  // window adapts to the zoom but never goes below one chord.
  struct Case {
    int resolution;
    int lines;
  };
  for (const Case c : {Case{12, 12}, Case{1, 3}, Case{0, 3}}) {
    TRenderFixture f;
    TRecordingDc* rec = LoadRecorded(f, "IN;");
    TDirectDraw draw(f);
    f.form->Context().arcResolution = c.resolution;
    f.form->Context().DrawArc(false, false, 1, 1, 500, 500, 300, 90, 0);
    EXPECT_EQ(CountCalls(*rec, TRecordedCall::Line), c.lines) << c.resolution;
    // Clockwise from the top to the right: the end is at (800, 500).
    EXPECT_EQ(rec->calls.back().points[0].x, Px(800));
    EXPECT_EQ(rec->calls.back().points[0].y, Py(500));
  }
  TRenderFixture f;
  f.Load("IN;", 101, 101, {0, 0, 1000, 1000});
  f.form->Context().arcResolution = 0;
  f.form->Lines().MoveToWorld(0, 0);
  f.form->Context().DrawArc(false, true, 1, 1, 500, 500, 300, 0,
                            90);  // on the window: no hang, reaches the end
  EXPECT_NE(f.form->BackBuffer().GetPixel(Px(500), Py(800)), kWhite);
  EXPECT_DOUBLE_EQ(f.form->Lines().ChordStep(100, 90), 5.0);
}

// A record may ask for any number of chords; the device draws at most
// eight to a pixel of the figure's length (a circle of radius 30 pixels
// here: 2 pi 30 x 8 = 1,508), and the ring lands where the record's would.
TEST(Arcs, NoFigureDrawsMoreChordsThanItsPixelsShow) {
  const struct {
    const char* what;
    bool circle;
    int resolution;
    int most;
  } cases[] = {
      {"a circle of 36,000 chords", true, 36000, 1508},
      {"a quarter arc of 9,000 chords", false, 9000, 377},
      {"a circle of its own few chords", true, 72, 72},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TRenderFixture f;
    TRecordingDc* rec = LoadRecorded(f, "IN;");
    TDirectDraw draw(f);
    f.form->Context().arcResolution = c.resolution;
    if (c.circle)
      f.form->Context().DrawCircle(false, 1, 1, 500, 500, 300);
    else
      f.form->Context().DrawArc(false, false, 1, 1, 500, 500, 300, 90, 0);
    const int lines = CountCalls(*rec, TRecordedCall::Line);
    EXPECT_LE(lines, c.most);
    EXPECT_GE(lines, c.circle ? 72 : 18);
    for (const TRecordedCall& call : rec->calls) {
      const double dx = call.points[0].x - Px(500), dy = call.points[0].y - Py(500);
      EXPECT_NEAR(std::hypot(dx, dy), 30, 2);
    }
  }
}

TEST(Arcs, CircleAndArcRecordsLandOnTheirRing) {
  TRenderFixture f;
  f.Load("IN;SP1;PU500,500;CI300;PU500,500;PD;AA500,500,90;", 101, 101, {0, 0, 1000, 1000});
  f.Render();
  for (int deg = 0; deg < 360; deg += 15) {
    const double a = deg * M_PI / 180;
    const int x = Px(500 + 300 * std::cos(a)), y = Py(500 + 300 * std::sin(a));
    bool near = false;
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) near |= f.Ink(x + dx, y + dy);
    EXPECT_TRUE(near) << deg;
  }
  EXPECT_FALSE(f.Ink(Px(400), Py(600)));
}

// ---- wide lines -----------------------------------------------------------------------

bool InkAt(const char* hpgl, double x, double y) {
  TRenderFixture f;
  f.settings.LineEndShape = 1;  // honour LA
  f.Load(hpgl, 101, 101, {0, 0, 1000, 1000});
  f.Render();
  return f.Ink(Px(x), Py(y));
}

TEST(ThickLines, LineEnds) {
  // A 2 mm line (half width 40 units) from x = 300 to 700 at y = 500.
  struct Case {
    const char* la;
    double x, y;
    bool ink;
  };
  const Case cases[] = {
      {"LA1,1", 310, 500, true}, {"LA1,1", 270, 500, false},  // butt: ends at the point
      {"LA1,2", 270, 530, true}, {"LA1,2", 250, 500, false},  // square: w beyond
      {"LA1,3", 270, 500, true}, {"LA1,3", 270, 530, false},  // triangular: a point at w
      {"LA1,2", 730, 470, true}, {"LA1,1", 730, 500, false},  // the far end alike
  };
  for (const Case& c : cases) {
    const std::string hpgl = std::string("IN;SP1;PW2;") + c.la + ";LA2,5;PU300,500;PD700,500;";
    EXPECT_EQ(InkAt(hpgl.c_str(), c.x, c.y), c.ink) << c.la << " at " << c.x << "," << c.y;
  }
}

TEST(ThickLines, JoinsAtARightAngle) {
  // PW4: half width 80 units. East, then south at (500, 500): the outer
  // corner is at (580, 580).
  struct Case {
    int join;
    double x, y;
    bool ink;
  };
  const Case cases[] = {
      {1, 565, 565, true},                        // mitered: the corner is filled
      {5, 565, 565, false},                       // beveled
      {4, 565, 565, false},                       // round, radius 80
      {4, 540, 540, true},  {3, 540, 540, true},  // triangular: its point lies at 80 along the bisector
      {6, 565, 565, false},                       // none: the first segment's butt end
      {6, 540, 540, false},
  };
  for (const Case& c : cases) {
    const std::string hpgl = "IN;SP1;PW4;LA1,1,2," + std::to_string(c.join) + ";PU200,500;PD500,500,500,200;";
    EXPECT_EQ(InkAt(hpgl.c_str(), c.x, c.y), c.ink) << "join " << c.join << " at " << c.x << "," << c.y;
  }
}

TEST(ThickLines, MiterLimit) {
  // A left turn of 135 degrees at (500, 500): the miter tip points at -22.5
  // degrees, 209 units out; the limit 2 (320 units from the inner corner)
  // cuts it at about 111 units; the bevel lies at about 31 units.
  const double ux = std::cos(-22.5 * M_PI / 180), uy = std::sin(-22.5 * M_PI / 180);
  const double x2 = 500 + 400 * std::cos(135 * M_PI / 180), y2 = 500 + 400 * std::sin(135 * M_PI / 180);
  auto at = [&](const char* la, double d) {
    const std::string hpgl = std::string("IN;SP1;PW4;LA1,1,") + la + ";PU100,500;PD500,500," +
                             std::to_string(int(std::lround(x2))) + "," +
                             std::to_string(int(std::lround(y2))) + ";";
    return InkAt(hpgl.c_str(), 500 + d * ux, 500 + d * uy);
  };
  EXPECT_TRUE(at("2,1,3,5", 150));  // within the limit of 5: the whole miter
  EXPECT_TRUE(at("2,1,3,2", 80));   // join 1 beyond the limit: cut off
  EXPECT_FALSE(at("2,1,3,2", 150));
  EXPECT_FALSE(at("2,2,3,2", 80));  // join 2 beyond the limit: the bevel
  EXPECT_TRUE(at("2,2,3,5", 150));
}

TEST(ThickLines, TurningBackGetsACapAtTheTurn) {
  // East to x = 600, then back west. Join 1: a square cap of 2 w x limit
  // (here 2 x 80 x 1 = 160) beyond the turn; round: radius w; bevel: none.
  struct Case {
    const char* la;
    double x;
    bool ink;
  };
  const Case cases[] = {
      {"2,1,3,1", 740, true}, {"2,1,3,1", 790, false}, {"2,4", 660, true},
      {"2,4", 700, false},    {"2,5", 630, false},
  };
  for (const Case& c : cases) {
    const std::string hpgl = std::string("IN;SP1;PW4;LA1,1,") + c.la + ";PU200,500;PD600,500,300,500;";
    EXPECT_EQ(InkAt(hpgl.c_str(), c.x, 500), c.ink) << c.la << " at " << c.x;
  }
}

TEST(ThickLines, RoundShapesUseTheDevicePen) {
  // Round ends and joins, or LA not honoured: no filled shapes are sent.
  for (const auto& [honour, hpgl] : {std::pair{0, "IN;SP1;PW4;LA1,2,2,1;PU200,500;PD500,500,500,200;"},
                                     std::pair{1, "IN;SP1;PW4;LA1,4,2,4;PU200,500;PD500,500,500,200;"}}) {
    TRenderFixture f;
    f.settings.LineEndShape = uint8_t(honour);
    TRecordingDc* rec = LoadRecorded(f, hpgl);
    f.Render();
    EXPECT_EQ(CountCalls(*rec, TRecordedCall::Polygon), 0) << hpgl;
    EXPECT_GT(CountCalls(*rec, TRecordedCall::Line), 0) << hpgl;
  }
  TRenderFixture f;
  f.settings.LineEndShape = 1;
  TRecordingDc* rec = LoadRecorded(f, "IN;SP1;PW4;LA1,2,2,1;PU200,500;PD500,500,500,200,200,200;");
  f.Render();
  // Start cap, body, join, body, join, body, end cap.
  EXPECT_EQ(CountCalls(*rec, TRecordedCall::Polygon), 7);
}

// A pen far wider than the page: the page shows part of the stroke's outline,
// which must be the part an independent fill of the same outline gives.
// Pixels within two pixels of the outline are not compared: a pen is drawn
// up to a pixel wider than its width, and a filled shape's outline adds one.
struct TSeg {
  double x0, y0, x1, y1;
};

double DistanceToSegment(double px, double py, const TSeg& s) {
  const double dx = s.x1 - s.x0, dy = s.y1 - s.y0, l2 = dx * dx + dy * dy;
  const double t = l2 > 0 ? std::clamp(((px - s.x0) * dx + (py - s.y0) * dy) / l2, 0.0, 1.0) : 0.0;
  return std::hypot(px - (s.x0 + t * dx), py - (s.y0 + t * dy));
}

// Inside the butt-ended body of a segment of half width w.
bool InBody(double px, double py, const TSeg& s, double w) {
  const double dx = s.x1 - s.x0, dy = s.y1 - s.y0, l = std::hypot(dx, dy);
  const double along = ((px - s.x0) * dx + (py - s.y0) * dy) / l;
  const double across = ((px - s.x0) * -dy + (py - s.y0) * dx) / l;
  return along >= 0 && along <= l && std::fabs(across) <= w;
}

// Inside the triangle a, b, c (either turn).
bool InTriangle(double px, double py, double ax, double ay, double bx, double by, double cx, double cy) {
  auto side = [&](double x0, double y0, double x1, double y1) {
    return (x1 - x0) * (py - y0) - (y1 - y0) * (px - x0);
  };
  const double d0 = side(ax, ay, bx, by), d1 = side(bx, by, cx, cy), d2 = side(cx, cy, ax, ay);
  return (d0 >= 0 && d1 >= 0 && d2 >= 0) || (d0 <= 0 && d1 <= 0 && d2 <= 0);
}

int OutlineMismatches(const TRenderFixture& f, const std::function<bool(double, double)>& inside, int& ink) {
  int wrong = 0;
  ink = 0;
  for (int y = 0; y < f.dc->Height(); ++y)
    for (int x = 0; x < f.dc->Width(); ++x) {
      const double wx = x * 10.0, wy = (100 - y) * 10.0;
      const bool in = inside(wx, wy);
      bool sure = true;
      for (int dy = -2; dy <= 2 && sure; ++dy)
        for (int dx = -2; dx <= 2 && sure; ++dx) sure = inside(wx + dx * 10, wy + dy * 10) == in;
      ink += f.Ink(x, y);
      if (sure && f.Ink(x, y) != in) ++wrong;
    }
  return wrong;
}

TEST(ThickLines, APenWiderThanThePageDrawsThePageOfItsOutline) {
  // PW60: 2400 units wide, more than twice the page. Each segment's box
  // meets the page (the visibility test of a segment); the outline's edges,
  // joints and ends cross it.
  const double w = 1200;
  const std::vector<TSeg> straight = {{-3000, -2000, 4000, 100}};
  const std::vector<TSeg> zigzag = {
      {-2500, -1500, 300, 200}, {300, 200, 1800, -2600}, {1800, -2600, 2600, 1500}};
  // Appended piece by piece: g++ 12 warns wrongly (-Wrestrict) on a
  // literal added to a temporary string.
  auto path = [](const std::vector<TSeg>& segs) {
    auto point = [](std::string& t, double x, double y) {
      t += std::to_string(int(x));
      t += ',';
      t += std::to_string(int(y));
    };
    std::string t = "PU";
    point(t, segs[0].x0, segs[0].y0);
    t += ";PD";
    for (std::size_t i = 0; i < segs.size(); ++i) {
      if (i) t += ',';
      point(t, segs[i].x1, segs[i].y1);
    }
    return t + ";";
  };
  // Round ends and joins: every point within w of the line.
  auto round = [w](const std::vector<TSeg>& segs) {
    return [w, segs](double x, double y) {
      for (const TSeg& s : segs)
        if (DistanceToSegment(x, y, s) <= w) return true;
      return false;
    };
  };
  // Butt ends and bevelled joins: the bodies and, at each joint, the
  // triangle of the joint and the two bodies' corners on its outer side.
  auto bevel = [w](const std::vector<TSeg>& segs) {
    return [w, segs](double x, double y) {
      for (const TSeg& s : segs)
        if (InBody(x, y, s, w)) return true;
      for (std::size_t i = 0; i + 1 < segs.size(); ++i) {
        const TSeg &a = segs[i], &b = segs[i + 1];
        const double la = std::hypot(a.x1 - a.x0, a.y1 - a.y0), lb = std::hypot(b.x1 - b.x0, b.y1 - b.y0);
        const double nax = -(a.y1 - a.y0) / la * w, nay = (a.x1 - a.x0) / la * w;
        const double nbx = -(b.y1 - b.y0) / lb * w, nby = (b.x1 - b.x0) / lb * w;
        for (double sgn : {1.0, -1.0})
          if (InTriangle(x, y, a.x1, a.y1, a.x1 + sgn * nax, a.y1 + sgn * nay, a.x1 + sgn * nbx,
                         a.y1 + sgn * nby))
            return true;
      }
      return false;
    };
  };
  const struct {
    const char* name;
    uint8_t honourLa;
    const char* la;
    const std::vector<TSeg>* segs;
    bool rounded;
  } cases[] = {
      {"straight, round", 0, "", &straight, true},
      {"zigzag, round", 0, "", &zigzag, true},
      {"straight, butt", 1, "LA1,1,2,5;", &straight, false},
      {"zigzag, bevel", 1, "LA1,1,2,5;", &zigzag, false},
  };
  for (const auto& c : cases) {
    TRenderFixture f;
    f.settings.LineEndShape = c.honourLa;
    f.Load(std::string("IN;SP1;PW60;") + c.la + path(*c.segs), 101, 101, {0, 0, 1000, 1000});
    f.Render();
    int ink = 0;
    const int wrong =
        c.rounded ? OutlineMismatches(f, round(*c.segs), ink) : OutlineMismatches(f, bevel(*c.segs), ink);
    EXPECT_EQ(wrong, 0) << c.name;
    EXPECT_GT(ink, 500) << c.name;
  }
}

// ---- fills ----------------------------------------------------------------------------

TEST(Fills, ShadingUsesItsPattern) {
  // 30 % gives pattern round(0.3 x 16) = 5; a clear bit is ink.
  TRenderFixture f;
  f.Load("IN;SP1;FT10,30;PU0,0;RA1000,1000;", 101, 101, {0, 0, 1000, 1000});
  f.Render();
  const auto rows = ShadingPattern(5);
  int mismatches = 0;
  for (int y = 8; y < 92; ++y)
    for (int x = 8; x < 92; ++x) mismatches += f.Ink(x, y) != !((rows[y % 8] >> (7 - x % 8)) & 1);
  EXPECT_EQ(mismatches, 0);
  EXPECT_EQ(ShadingPattern(16), (std::array<uint8_t, 8>{}));  // 97..99 %: the darkest, solid
  EXPECT_EQ(ApplyShadeLevel(PackRgb(0, 100, 255), 50), PackRgb(128, 178, 255));
}

TEST(Fills, UserPatternOfRF) {
  // A diagonal of ink on an 8 x 8 tile, drawn in the current pen.
  std::string rf = "RF1,8,8";
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) rf += x == y ? ",1" : ",0";
  TRenderFixture f;
  f.pens.PenTableColors[2] = PackRgb(0, 0, 255);
  f.Load("IN;SP2;" + rf + ";FT11,1,1;PU0,0;RA1000,1000;", 101, 101, {0, 0, 1000, 1000});
  f.Render();
  int mismatches = 0;
  for (int y = 8; y < 92; ++y)
    for (int x = 8; x < 92; ++x) {
      const bool ink = x % 8 == y % 8;
      mismatches += ink != (f.dc->GetPixel(x, y) == PackRgb(0, 0, 255));
    }
  EXPECT_EQ(mismatches, 0);
}

TEST(Fills, FillRules) {
  // Two overlapping squares drawn the same way round in one polygon: the
  // overlap is a hole with even-odd and filled with nonzero winding.
  const std::string shape =
      "IN;SP1;PU100,100;PM0;PD600,100,600,600,100,600,100,100;PM1;PU400,400;PD900,400,900,900,400,900,"
      "400,400;PM2;";
  for (const auto& [fp, overlap] : {std::pair{"FP0;", false}, std::pair{"FP1;", true}}) {
    TRenderFixture f;
    f.Load(shape + fp, 101, 101, {0, 0, 1000, 1000});
    f.Render();
    EXPECT_EQ(f.Ink(Px(500), Py(500)), overlap) << fp;
    EXPECT_TRUE(f.Ink(Px(200), Py(200))) << fp;
    EXPECT_TRUE(f.Ink(Px(800), Py(800))) << fp;
    EXPECT_FALSE(f.Ink(Px(800), Py(200))) << fp;
  }
}

TEST(Fills, PolygonFarBeyondTheDeviceLimitIsClippedAndFilled) {
  // The hypotenuse x + y = 1000 crosses the view; the corners lie some
  // hundred thousand pixels away.
  TRenderFixture f;
  f.Load("IN;SP1;PU-1000000,-1000000;PM0;PD1001000,-1000000,-1000000,1001000;PM2;FP;", 101, 101,
         {0, 0, 1000, 1000});
  f.form->ZoomPnt(0, 0, 1000, 1000);
  f.Render();
  EXPECT_TRUE(f.Ink(Px(200), Py(200)));
  EXPECT_TRUE(f.Ink(Px(450), Py(450)));
  EXPECT_FALSE(f.Ink(Px(550), Py(550)));
  EXPECT_FALSE(f.Ink(Px(800), Py(800)));
}

TEST(Fills, WedgeAndCircleInPolygons) {
  TRenderFixture f;
  f.Load("IN;SP1;PU500,500;WG300,0,90;PU200,200;PM0;CI100;PM2;FP;", 101, 101, {0, 0, 1000, 1000});
  f.Render();
  EXPECT_TRUE(f.Ink(Px(600), Py(600)));   // inside the quarter disc
  EXPECT_FALSE(f.Ink(Px(400), Py(600)));  // outside its sweep
  EXPECT_FALSE(f.Ink(Px(740), Py(740)));  // outside its radius
  EXPECT_TRUE(f.Ink(Px(200), Py(200)));   // the circle
  EXPECT_FALSE(f.Ink(Px(290), Py(290)));
}

// A whole turn in a polygon, from any start and either way, by AA or AR,
// alone or round a smaller one (a ring, filled by the even-odd rule), is
// the whole disc or ring: the polygon keeps an arc as its start, centre and
// end, so its end must be its start exactly, not a rounding away from it.
TEST(Fills, AWholeTurnInAPolygonIsAWholeCircleFromAnyStart) {
  for (int degrees = 0; degrees < 360; degrees += 7) {
    for (const char* sweep : {"360", "-360"}) {
      for (const bool relative : {false, true}) {
        for (const bool ring : {false, true}) {
          SCOPED_TRACE(std::to_string(degrees) + " degrees, sweep " + sweep + (relative ? ", AR" : ", AA") +
                       (ring ? ", ring" : ""));
          const auto start = [&](double r) {
            const double a = degrees * 3.14159265358979323846 / 180;
            return std::to_string(500 + r * std::cos(a)) + "," + std::to_string(500 + r * std::sin(a));
          };
          const auto turn = [&](double r) {
            const double a = degrees * 3.14159265358979323846 / 180;
            return relative ? "AR" + std::to_string(-r * std::cos(a)) + "," +
                                  std::to_string(-r * std::sin(a)) + "," + sweep + ";"
                            : "AA500,500," + std::string(sweep) + ";";
          };
          std::string hpgl = "IN;SP1;PU" + start(300) + ";PM0;PD;" + turn(300);
          if (ring) hpgl += "PU;PM1;PU" + start(150) + ";PD;" + turn(150);
          hpgl += "PU;PM2;FP;";
          TRenderFixture f;
          f.Load(hpgl, 101, 101, {0, 0, 1000, 1000});
          f.Render();
          EXPECT_TRUE(f.Ink(Px(500), Py(730)));  // inside the disc, outside the hole
          EXPECT_TRUE(f.Ink(Px(270), Py(500)));
          EXPECT_EQ(f.Ink(Px(500), Py(500)), !ring);
          EXPECT_FALSE(f.Ink(Px(150), Py(150)));  // outside
        }
      }
    }
  }
}

// A board fills the same few pad shapes over and over, and the player keeps
// the steps of the arcs it flattened last. Ten wedges and discs, pairs of
// which share their step count and differ only in start, sweep, direction
// or radius (more of them than are kept), drawn in one order and then again
// in the other: every ring point lies on its own shape's arc within its
// sweep, and the second round lands on the same device points as the first.
TEST(Fills, RepeatedArcsKeepTheirOwnOutline) {
  const struct {
    int r;
    double from, sweep;
  } shapes[] = {{300, 0, 360},  {350, 0, 360},  {300, 90, 360},  {400, 30, 120}, {400, 300, 100},
                {350, 90, -60}, {300, 10, 200}, {400, 150, 120}, {350, 90, 60},  {400, 30, 121}};
  constexpr int kShapes = 10;
  std::string hpgl = "IN;SP1;PW0;FT1;";
  auto wedge = [&](int i) {
    hpgl += "PU" + std::to_string(500 + 1000 * (i % 5)) + "," + std::to_string(500 + 1000 * (i / 5)) + ";WG" +
            std::to_string(shapes[i].r) + "," + std::to_string(int(shapes[i].from)) + "," +
            std::to_string(int(shapes[i].sweep)) + ";";
  };
  for (int i = 0; i < kShapes; ++i) wedge(i);
  // A line between the rounds: the last shape drawn again at once on the
  // same pixels would be painted once.
  hpgl += "PU0,0;PD10,0;";
  for (int i = kShapes - 1; i >= 0; --i) wedge(i);
  TRenderFixture f;
  // 1 pixel = 10 units over 0..5000 x 0..2000.
  f.Load(hpgl, 501, 201, {0, 0, 5000, 2000});
  auto* rec = new TRecordingDc(501, 201);
  f.dc.reset(rec);
  f.Render();
  std::vector<std::vector<std::pair<int, int>>> rings;
  for (const TRecordedCall& c : rec->calls) {
    if (c.kind != TRecordedCall::Polygon) continue;
    rings.emplace_back();
    for (const TDcPoint& p : c.points) rings.back().emplace_back(p.x, p.y);
  }
  ASSERT_EQ(rings.size(), std::size_t(2 * kShapes));
  for (int i = 0; i < kShapes; ++i) {
    SCOPED_TRACE("shape " + std::to_string(i));
    const auto& s = shapes[i];
    const double cx = 50 + 100 * (i % 5), cy = 200 - (50 + 100 * (i / 5));
    const double from = s.sweep < 0 ? s.from + s.sweep : s.from, sweep = std::fabs(s.sweep);
    int onArc = 0;
    for (const auto& [x, y] : rings[std::size_t(i)]) {
      const double dx = x - cx, dy = cy - y, d = std::hypot(dx, dy);
      if (d < 2) continue;  // a wedge's apex
      EXPECT_LE(d, s.r / 10.0 + 1.5) << x << "," << y;
      if (sweep < 360) {
        const double slack = std::atan2(1.5, d) * 180 / M_PI;
        const double a = std::fmod(std::atan2(dy, dx) * 180 / M_PI - from + 720 + slack, 360);
        EXPECT_LE(a, sweep + 2 * slack) << x << "," << y;
      }
      onArc += std::fabs(d - s.r / 10.0) <= 1.5;
    }
    EXPECT_GT(onArc, 4);
    EXPECT_EQ(rings[std::size_t(i)], rings[std::size_t(2 * kShapes - 1 - i)]);
  }
}

// A banded export plays the page once per band and the fills skip the
// shapes wholly above or below the band: the band's rows come out as in the
// whole picture, on a page of discs, wedges and a polygon (apart from each
// other, some reaching into the band by a pixel), plain and turned, while
// fewer shapes are filled.
TEST(Fills, BandSkipsTheFillsOutsideItsRowsAndKeepsItsOwn) {
  std::string hpgl = "IN;SP1;PW0;FT1;";
  for (int i = 0; i < 100; ++i) {
    // Every tenth of a row a shape: some reach a band edge by a pixel.
    const int x = 50 + (i % 9) * 100, y = 40 + i * 9;
    hpgl += "PU" + std::to_string(x) + "," + std::to_string(y) + (i % 3 ? ";WG37,0,360;" : ";WG45,20,250;");
  }
  hpgl += "PU910,600;PM0;PD990,640,950,720;PM2;FP;";  // across the band's top edge
  for (const int rotation : {0, 90}) {
    SCOPED_TRACE(rotation);
    const std::string page = hpgl + (rotation ? "RO90;" : "");
    TRenderFixture whole;
    whole.Load(page, 101, 101, {0, 0, 1000, 1000});
    whole.Render();
    TRenderFixture band;
    band.Load(page, 101, 101, {0, 0, 1000, 1000});
    auto* rec = new TRecordingDc(101, 101);
    band.dc.reset(rec);
    const int top = 37, end = 61;
    {
      const TActiveBand active(band.form->BandRows(), band.dc.get(), top, end);
      band.Render();
    }
    for (int y = top; y < end; ++y)
      for (int x = 0; x < 101; ++x) ASSERT_EQ(band.Ink(x, y), whole.Ink(x, y)) << x << "," << y;
    const int filled = CountCalls(*rec, TRecordedCall::Polygon);
    EXPECT_GT(filled, 10);
    EXPECT_LT(filled, 60);
  }
}

// A banded export keeps the page's fill rows from band to band: every band
// of pages played with one kept set of rows comes out as the whole picture,
// when the next page holds other shapes under the same handles and when the
// view moves between pages.
TEST(Fills, BandsKeepFillRowsOnlyWhileShapesAndViewStay) {
  auto page = [](int lift) {
    std::string hpgl = "IN;SP1;PW0;FT1;";
    for (int i = 0; i < 60; ++i) {
      const int x = 50 + (i % 9) * 100, y = 40 + i * 15 + lift;
      hpgl += "PU" + std::to_string(x) + "," + std::to_string(y) + (i % 3 ? ";WG37,0,360;" : ";WG45,20,250;");
    }
    return hpgl;
  };
  TFillRowCache kept;
  const struct {
    int lift;
    TExtents view;
  } pages[] = {{0, {0, 0, 1000, 1000}}, {230, {0, 0, 1000, 1000}}, {230, {0, 150, 1000, 1150}}};
  for (const auto& [lift, view] : pages) {
    SCOPED_TRACE(lift);
    SCOPED_TRACE(view.ymin);
    TRenderFixture whole;
    whole.Load(page(lift), 101, 101, view);
    whole.Render();
    TRenderFixture band;
    band.Load(page(lift), 101, 101, view);
    for (int top = 0; top < 101; top += 8) {
      band.dc = CreateImageDeviceContext(101, 101);
      {
        const TActiveBand active(band.form->BandRows(), band.dc.get(), top, top + 8, &kept);
        band.Render();
      }
      for (int y = top; y < std::min(top + 8, 101); ++y)
        for (int x = 0; x < 101; ++x) ASSERT_EQ(band.Ink(x, y), whole.Ink(x, y)) << x << "," << y;
    }
    EXPECT_TRUE(kept.keyed);
    EXPECT_FALSE(kept.rows.empty());
  }
}

// The play that measures a banded export's ink tells each fill by its box:
// the rows and columns it reaches hold every pixel the fill draws, and lie
// only a few pixels beyond them (a shape alone on the page: a disc, a
// wedge, a slanted polygon, one reaching off the page's corner), plain and
// turned.
TEST(Fills, MeasuringPlayReachesEveryPixelOfEachFill) {
  const char* shapes[] = {"PU300,620;WG37,0,360;", "PU700,300;WG45,20,250;",
                          "PU610,600;PM0;PD690,640,650,720;PM2;FP;", "PU960,40;WG90,0,360;"};
  for (const char* shape : shapes) {
    for (const int rotation : {0, 90}) {
      SCOPED_TRACE(std::string(shape) + (rotation ? " turned" : ""));
      const std::string page = std::string("IN;SP1;PW0;FT1;") + shape + (rotation ? "RO90;" : "");
      TRenderFixture whole;
      whole.Load(page, 101, 101, {0, 0, 1000, 1000});
      whole.Render();
      int inkTop = 101, inkEnd = 0, inkLeft = 101, inkRight = 0;
      for (int y = 0; y < 101; ++y)
        for (int x = 0; x < 101; ++x)
          if (whole.Ink(x, y)) {
            inkTop = std::min(inkTop, y);
            inkEnd = std::max(inkEnd, y + 1);
            inkLeft = std::min(inkLeft, x);
            inkRight = std::max(inkRight, x + 1);
          }
      ASSERT_LT(inkTop, inkEnd);
      TRenderFixture measured;
      measured.Load(page, 101, 101, {0, 0, 1000, 1000});
      measured.dc = CreateImageMeasureDeviceContext(101, 101);
      {
        const TActiveBand active(measured.form->BandRows(), measured.dc.get(), 0, 101, nullptr, true);
        measured.Render();
      }
      int top, end, left, right;
      ASSERT_TRUE(ImageBandInkRows(*measured.dc, top, end));
      ASSERT_TRUE(ImageBandInkColumns(*measured.dc, left, right));
      EXPECT_LE(top, inkTop);
      EXPECT_GE(end, inkEnd);
      EXPECT_LE(left, inkLeft);
      EXPECT_GE(right, inkRight);
      // Columns come in whole groups of 8.
      EXPECT_GE(top, inkTop - 12);
      EXPECT_LE(end, inkEnd + 12);
      EXPECT_GE(left, inkLeft - 20);
      EXPECT_LE(right, inkRight + 20);
    }
  }
}

// A disc of n vertices around (500, 500), radius 400, every other vertex
// 3 units out (so no two neighbours collapse into one device point).
std::string DiscPolygon(int n) {
  std::string hpgl = "PU0,0;PM0;PD";
  hpgl.reserve(std::size_t(n) * 9 + 32);
  for (int i = 0; i < n; ++i) {
    const double a = i * 2 * M_PI / n;
    hpgl += std::to_string(int(std::lround(500 + 400 * std::cos(a)))) + "," +
            std::to_string(int(std::lround(500 + 400 * std::sin(a)) + (i % 2) * 3)) + (i + 1 < n ? "," : "");
  }
  return hpgl + ";PM2;";
}

// A polygon of n vertices spread at random over 0..1000 (every edge long,
// so each hatch line crosses a good share of them), or of n triangles
// each a ring of its own.
std::string RandomPolygon(int n) {
  std::string hpgl = "PU500,500;PM0;PD";
  hpgl.reserve(std::size_t(n) * 9 + 32);
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % 1001;
  };
  for (int i = 0; i < n; ++i) {
    hpgl += std::to_string(next());
    hpgl += ',';
    hpgl += std::to_string(next());
    if (i + 1 < n) hpgl += ',';
  }
  return hpgl + ";PM2;";
}
std::string Triangles(int n) {
  std::string hpgl = "PM0;";
  for (int i = 0; i < n; ++i) {
    const int x = (i % 100) * 10, y = (i / 100) * 10;
    hpgl += "PU" + std::to_string(x) + "," + std::to_string(y) + ";PD" + std::to_string(x + 6) + "," +
            std::to_string(y) + "," + std::to_string(x) + "," + std::to_string(y + 6) + ";PM1;";
  }
  return hpgl + "PM2;";
}

// A fill has no limit of points or rings: what bounds one record is its
// work, the crossings of its edges with the rows or hatch lines that span
// them. A smooth outline of a million points is drawn solid and hatched;
// a million edges that each span most of the shape (a scribble) pass the
// bound and are skipped and counted, so their cost stays that of reading.
TEST(Fills, FillsOfAnySizeAreDrawnAndOnlyTheirWorkIsBounded) {
  struct TCase {
    const char* what;
    std::string polygon;
    const char* fills;
    int size;
    int counted;
  };
  const TCase cases[] = {
      {"25,000 vertices, solid", DiscPolygon(25000), "FT1;FP;", 201, 0},
      {"a million vertices, solid and cross-hatched", DiscPolygon(1000000), "FT1;FP;FT4,10,30;FP;", 201, 0},
      {"a million vertices, hatched with the even-odd and the nonzero rule", DiscPolygon(1000000),
       "FT3,5,45;FP;FP1;", 201, 0},
      {"6,000 rings, hatched", Triangles(6000), "FT3,2,0;FP;", 201, 0},
      {"3,000 scribbled vertices, hatched", RandomPolygon(3000), "FT3,20,45;FP;", 201, 0},
      {"a million scribbled vertices, solid", RandomPolygon(1000000), "FT1;FP;", 401, 1},
      {"a million scribbled vertices, hatched densely", RandomPolygon(1000000), "FT3,1,45;FP;", 1001, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TRenderFixture f;
    f.Load("IN;SP1;" + c.polygon + c.fills, c.size, c.size, {0, 0, 1000, 1000});
    f.Render();
    EXPECT_EQ(f.form->Fills().FillOverflowCount, c.counted);
    if (c.counted)
      EXPECT_EQ(f.InkCount(), 0);
    else
      EXPECT_GT(f.InkCount(), 1000);
  }
}

// Segments drawn by Move/Line pairs, as (x0, y0, x1, y1) in pixels.
std::vector<std::array<int, 4>> Strokes(const TRecordingDc& rec) {
  std::vector<std::array<int, 4>> out;
  TDcPoint cur{0, 0};
  for (const TRecordedCall& c : rec.calls) {
    if (c.kind == TRecordedCall::Move) cur = c.points[0];
    if (c.kind == TRecordedCall::Line) {
      out.push_back({cur.x, cur.y, c.points[0].x, c.points[0].y});
      cur = c.points[0];
    }
  }
  return out;
}

TEST(Hatching, CrossHatchDrawsTwoFamiliesAlternatingLineByLine) {
  TRenderFixture f;
  TRecordingDc* rec = LoadRecorded(f, "IN;SP1;FT4,60,30;PU100,100;RA900,900;", 201);
  f.Render();
  const auto strokes = Strokes(*rec);
  // Device y runs down: a world angle a shows as -a.
  std::vector<int> family30, family120;
  for (const auto& s : strokes) {
    const double a = std::atan2(-(s[3] - s[1]), s[2] - s[0]) * 180 / M_PI;
    const double m = std::fmod(a + 360, 180);
    if (std::hypot(s[2] - s[0], s[3] - s[1]) < 10) continue;  // corner pieces: no reliable angle
    if (std::fabs(m - 30) < 3)
      family30.push_back(s[2] > s[0] ? 1 : -1);
    else if (std::fabs(m - 120) < 3)
      family120.push_back(s[3] < s[1] ? 1 : -1);
    else
      ADD_FAILURE() << "stroke at " << a << " degrees";
  }
  EXPECT_GE(family30.size(), 8u);
  EXPECT_GE(family120.size(), 8u);
  for (const auto* fam : {&family30, &family120}) {
    int alternations = 0;
    for (std::size_t i = 1; i < fam->size(); ++i) alternations += (*fam)[i] != (*fam)[i - 1];
    EXPECT_GE(alternations, int(fam->size()) - 3);
  }
}

TEST(Hatching, Spacing) {
  struct Case {
    const char* hpgl;
    int minLines, maxLines;
  };
  const Case cases[] = {
      // 800 units high, 100 apart: about eight lines.
      {"IN;SP1;FT3,100,0;PU100,100;RA900,900;", 7, 9},
      // A zero spacing draws no hatch lines.
      {"IN;SP1;FT3,0,0;PU100,100;RA900,900;", 0, 0},
      // Scaled FT stores a negative spacing: used by its size (10 user
      // units of 10 plotter units each).
      {"IN;SP1;IP0,0,1000,1000;SC0,100,0,100;FT3,10,0;PU10,10;RA90,90;", 7, 9},
  };
  for (const Case& c : cases) {
    TRenderFixture f;
    TRecordingDc* rec = LoadRecorded(f, c.hpgl);
    f.Render();
    const int n = int(Strokes(*rec).size());
    EXPECT_GE(n, c.minLines) << c.hpgl;
    EXPECT_LE(n, c.maxLines) << c.hpgl;
  }
}

// Hatch lines closer than a pixel cover their area: the area is filled
// once, as the eye sees it, and the record is counted once however often
// it is drawn; lines a pixel or more apart stay lines.
TEST(Hatching, LinesCloserThanAPixelAreDrawnAsAFill) {
  const struct {
    const char* what;
    const char* hpgl;
    bool solid;
  } cases[] = {
      // 1000 units on 101 pixels: 5 units are half a pixel.
      {"half a pixel apart", "IN;SP1;FT3,5,45;PU100,100;RA900,900;", true},
      {"crossed, half a pixel apart", "IN;SP1;FT4,5,45;PU100,100;RA900,900;", true},
      {"a pixel and a half apart", "IN;SP1;FT3,15,45;PU100,100;RA900,900;", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TRenderFixture f;
    TRecordingDc* rec = LoadRecorded(f, c.hpgl);
    f.Render();
    f.Render();
    EXPECT_EQ(CountCalls(*rec, TRecordedCall::Polygon) > 0, c.solid);
    EXPECT_EQ(Strokes(*rec).empty(), c.solid);
    EXPECT_EQ(f.form->Fills().HatchSolidPolygons.size(), c.solid ? 1u : 0u);
  }
}

TEST(Hatching, LinesEndOnArcOutlines) {
  // A hatched circle and a hatched wedge: every line ends on the circle of
  // radius 300 (or on the wedge's straight sides, through its centre).
  for (const char* hpgl :
       {"IN;SP1;FT3,50,20;PU500,500;PM0;CI300;PM2;FP;", "IN;SP1;FT3,50,70;PU500,500;WG300,10,200;"}) {
    TRenderFixture f;
    TRecordingDc* rec = LoadRecorded(f, hpgl);
    f.Render();
    const auto strokes = Strokes(*rec);
    EXPECT_GE(strokes.size(), 6u) << hpgl;
    int onArc = 0;
    for (const auto& s : strokes)
      for (int end = 0; end < 2; ++end) {
        const double r = std::hypot(s[2 * end] - 50, s[2 * end + 1] - 50);
        EXPECT_LE(r, 31.5) << hpgl;
        onArc += r >= 28.5;
      }
    EXPECT_GE(onArc, int(strokes.size())) << hpgl;
  }
}

TEST(Hatching, LargeHatchedAreaSeenZoomedIn) {
  // A huge hatched square seen through a small view: the lines at one
  // pixel spacing cross it, and only those are visited.
  TRenderFixture f;
  TRecordingDc* rec = LoadRecorded(f, "IN;SP1;FT3,10,45;PU-100000,-100000;RA100000,100000;");
  f.Render();
  const auto strokes = Strokes(*rec);
  EXPECT_GT(strokes.size(), 10u);
  EXPECT_LT(strokes.size(), 400u);
}

// ---- filled and hatched areas, pixel by pixel ------------------------------------

// An area of the plot as the test sees it: whether a world point lies
// inside, and its distance to the area's edge in plotter units.
struct TArea {
  std::function<bool(double, double)> inside;
  std::function<double(double, double)> edgeDistance;
};

double SegmentDistance(double px, double py, double ax, double ay, double bx, double by) {
  const double dx = bx - ax, dy = by - ay;
  const double t = std::clamp(((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
  return std::hypot(px - ax - t * dx, py - ay - t * dy);
}

// Winding number of a closed polygon around a point.
int Winding(const std::vector<std::array<double, 2>>& poly, double x, double y) {
  int w = 0;
  for (std::size_t i = 0; i < poly.size(); ++i) {
    const auto& a = poly[i];
    const auto& b = poly[(i + 1) % poly.size()];
    const double side = (b[0] - a[0]) * (y - a[1]) - (x - a[0]) * (b[1] - a[1]);
    if (a[1] <= y && b[1] > y && side > 0) ++w;
    if (a[1] > y && b[1] <= y && side < 0) --w;
  }
  return w;
}

// Compares the picture of a 0..1000 view on 101 pixels with an area. A
// solid fill inks every pixel inside; hatching (horizontal or vertical
// lines `spacing` units apart) inks whole rows or columns of the area on
// a grid of that step, from the first line drawn, and nothing between
// them. Pixels within 1.5 pixels of the edge may go either way.
void ExpectArea(const TRenderFixture& f, const TArea& area, int spacing, bool vertical) {
  auto world = [](int px, int py) { return std::array<double, 2>{px * 10.0, (100 - py) * 10.0}; };
  auto clear = [&](int px, int py) {
    const auto w = world(px, py);
    return area.edgeDistance(w[0], w[1]) >= 15;
  };
  auto in = [&](int px, int py) {
    const auto w = world(px, py);
    return area.inside(w[0], w[1]);
  };
  // Line i: row i, or column i for vertical hatching.
  auto at = [&](int i, int j) { return vertical ? std::array<int, 2>{i, j} : std::array<int, 2>{j, i}; };
  int first = -1;
  for (int i = 0; i < 101 && first < 0; ++i)
    for (int j = 0; j < 101; ++j) {
      const auto p = at(i, j);
      if (f.Ink(p[0], p[1]) && clear(p[0], p[1]) && in(p[0], p[1])) first = i;
    }
  ASSERT_GE(first, 0) << "nothing drawn inside the area";
  int wrong = 0, lines = 0;
  for (int i = 0; i < 101; ++i) {
    const bool hatchLine = spacing == 0 || (i >= first && (i - first) % (spacing / 10) == 0);
    lines += hatchLine;
    for (int j = 0; j < 101; ++j) {
      const auto p = at(i, j);
      if (clear(p[0], p[1]) && f.Ink(p[0], p[1]) != (hatchLine && in(p[0], p[1]))) {
        ++wrong;
        if (wrong <= 5)
          ADD_FAILURE() << "pixel " << p[0] << "," << p[1] << (f.Ink(p[0], p[1]) ? " inked" : " clear");
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

TEST(FilledAreas, StarOfTwoTrianglesByEachFillRule) {
  // Two triangles drawn the same way round in one polygon: the hexagon
  // where they overlap is a hole of a solid fill by even-odd (FP0) and
  // filled by nonzero winding (FP1). Hatch lines take a scan line's
  // crossings in pairs, so a hatched hexagon is a hole by either rule.
  const std::vector<std::array<double, 2>> up = {{500, 900}, {154, 300}, {846, 300}},
                                           down = {{500, 100}, {846, 700}, {154, 700}};
  const std::string star =
      "PU500,900;PM0;PD154,300,846,300,500,900;PM1;PU500,100;PD846,700,154,700,500,100;PM2;";
  const struct {
    const char* fill;
    const char* rule;
    int spacing;
    bool vertical;
  } cases[] = {
      {"FT3,50,0;", "FP0;", 50, false}, {"FT3,50,0;", "FP1;", 50, false}, {"FT3,40,90;", "FP0;", 40, true},
      {"FT1;", "FP0;", 0, false},       {"FT1;", "FP1;", 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.fill) + c.rule);
    const bool evenOdd = c.rule[2] == '0' || c.spacing != 0;
    TArea area;
    area.inside = [&](double x, double y) {
      const int w = Winding(up, x, y) + Winding(down, x, y);
      return evenOdd ? (w & 1) != 0 : w != 0;
    };
    area.edgeDistance = [&](double x, double y) {
      double d = 1e9;
      for (const auto* t : {&up, &down})
        for (int i = 0; i < 3; ++i)
          d = std::min(
              d, SegmentDistance(x, y, (*t)[i][0], (*t)[i][1], (*t)[(i + 1) % 3][0], (*t)[(i + 1) % 3][1]));
      return d;
    };
    TRenderFixture f;
    f.Load(std::string("IN;SP1;PW0;") + c.fill + star + c.rule, 101, 101, {0, 0, 1000, 1000});
    f.Render();
    ExpectArea(f, area, c.spacing, c.vertical);
    // The centre of the hexagon tells the rules apart.
    if (c.spacing == 0) {
      EXPECT_EQ(f.Ink(Px(500), Py(500)), !evenOdd);
    }
  }
}

TEST(FilledAreas, WedgesFilledHatchedAndEdged) {
  // Wedges about (500, 500) of radius 400: the start angle and the sweep
  // (either way round) choose the sector.
  const struct {
    const char* hpgl;
    double from, sweep;
    int spacing;  // 0: solid
  } cases[] = {
      {"FT1;WG400,30,120;", 30, 120, 0},
      {"FT1;WG400,90,-60;", 30, 60, 0},
      {"FT1;WG400,300,100;", 300, 100, 0},  // through 0 degrees
      {"FT3,50,0;WG400,200,130;", 200, 130, 50},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hpgl);
    auto inSweep = [&](double x, double y) {
      const double a = std::fmod(std::atan2(y - 500, x - 500) * 180 / M_PI - c.from + 720, 360);
      return a <= c.sweep;
    };
    const double a0 = c.from * M_PI / 180, a1 = (c.from + c.sweep) * M_PI / 180;
    TArea area;
    area.inside = [&](double x, double y) { return std::hypot(x - 500, y - 500) <= 400 && inSweep(x, y); };
    area.edgeDistance = [&](double x, double y) {
      const double r = std::hypot(x - 500, y - 500);
      double d = inSweep(x, y) ? std::fabs(r - 400) : 1e9;
      for (const double a : {a0, a1}) {
        d = std::min(d, SegmentDistance(x, y, 500, 500, 500 + 400 * std::cos(a), 500 + 400 * std::sin(a)));
        d = std::min(d, std::hypot(x - 500 - 400 * std::cos(a), y - 500 - 400 * std::sin(a)));
      }
      return d;
    };
    TRenderFixture f;
    f.Load(std::string("IN;SP1;PW0;PU500,500;") + c.hpgl, 101, 101, {0, 0, 1000, 1000});
    f.Render();
    ExpectArea(f, area, c.spacing, false);

    // EW draws the same wedge's edge only: ink near every point of the
    // outline, none well inside.
    const std::string hpgl = c.hpgl;
    TRenderFixture e;
    e.Load("IN;SP1;PW0;PU500,500;EW" + hpgl.substr(hpgl.find("WG") + 2), 101, 101, {0, 0, 1000, 1000});
    e.Render();
    auto inkNear = [&](double x, double y) {
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
          if (e.Ink(Px(x) + dx, Py(y) + dy)) return true;
      return false;
    };
    int missing = 0, inside = 0;
    for (int i = 0; i <= 40; ++i) {
      const double a = a0 + (a1 - a0) * i / 40;
      missing += !inkNear(500 + 400 * std::cos(a), 500 + 400 * std::sin(a));
      for (const double a2 : {a0, a1})
        missing += !inkNear(500 + 10 * i * std::cos(a2), 500 + 10 * i * std::sin(a2));
    }
    for (int py = 0; py < 101; ++py)
      for (int px = 0; px < 101; ++px) {
        const double x = px * 10.0, y = (100 - py) * 10.0;
        if (area.inside(x, y) && area.edgeDistance(x, y) >= 20) inside += e.Ink(px, py);
      }
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(inside, 0);
  }
}

}  // namespace
}  // namespace kv
