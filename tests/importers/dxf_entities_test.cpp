// The DXF entities as HPGL/2 text: each entity kind on its own in a file,
// read at scale 1 with integer coordinates, compared byte for byte after
// the header; and the shared arc geometry.
#include "importers/dxf/dxf_entities.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <span>
#include <sstream>
#include <string>
#include <string_view>

#include "hpgl/interpret.h"
#include "importers/dxf/dxf_import.h"
#include "importers/dxf/dxf_output.h"
#include "importers/importers.h"
#include "program/settings.h"
#include "tests/hpgl/rtl_test_util.h"
#include "tests/importers/dxf_pairs.h"
#include "tests/test_support.h"

namespace {

using kvtest::Pairs;

// The HPGL/2 text after the header of a file of these ENTITIES (and, when
// given, HEADER variables and TABLES).
std::string Draw(std::string_view entities, std::string_view header = "", std::string_view tables = "") {
  std::string text;
  if (!header.empty()) text += Pairs("0 SECTION\n2 HEADER\n") + Pairs(header) + Pairs("0 ENDSEC\n");
  if (!tables.empty()) text += Pairs("0 SECTION\n2 TABLES\n") + Pairs(tables) + Pairs("0 ENDSEC\n");
  text += Pairs("0 SECTION\n2 ENTITIES\n") + Pairs(entities) + Pairs("0 ENDSEC\n0 EOF\n");
  return kvtest::DxfHpglAfterHeader(text);
}

std::size_t Count(std::string_view text, std::string_view what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The blocks section of these BLOCK ... ENDBLK pairs.
std::string Blocks(std::string_view blocks) {
  return std::string("0 SECTION\n2 BLOCKS\n") + std::string(blocks) + "0 ENDSEC\n";
}

const std::string kLayerL = "0 TABLE\n2 LAYER\n0 LAYER\n2 L\n70 0\n62 1\n6 CONTINUOUS\n0 ENDTAB\n";

struct TCase {
  const char* what;
  const char* entities;
  const char* hpgl;
};

TEST(DxfEntities, EachKindWritesItsHpgl) {
  const TCase cases[] = {
      {"line", "0 LINE\n8 0\n10 0\n20 0\n11 10\n21 5\n", "SP7;PW0,7;LT;PA0,0PD;PA400,200"},
      {"arc", "0 ARC\n8 0\n10 0\n20 0\n40 10\n50 0\n51 90\n", "SP7;PW0,7;LT;PA400,0PD;AA0,0,90;"},
      {"circle", "0 CIRCLE\n8 0\n10 0\n20 0\n40 10\n", "SP7;PW0,7;LT;PA400,0PD;AA0,0,360;"},
      {"arc of equal angles", "0 ARC\n8 0\n10 0\n20 0\n40 10\n50 30\n51 30\n",
       "SP7;PW0,7;LT;PA346,200PD;AA0,0,360;"},
      {"arc across 0", "0 ARC\n8 0\n10 0\n20 0\n40 10\n50 270\n51 90\n",
       "SP7;PW0,7;LT;PA0,-400PD;AA0,0,180;"},
      {"bulge 1: below the chord", "0 LWPOLYLINE\n8 0\n90 2\n10 0\n20 0\n42 1\n10 10\n20 0\n",
       "SP7;LT;PW0,7;PA0,0PD;PU;PA0,0PD;AA200,0,180;"},
      {"bulge -1: above", "0 LWPOLYLINE\n8 0\n90 2\n10 0\n20 0\n42 -1\n10 10\n20 0\n",
       "SP7;LT;PW0,7;PA0,0PD;PU;PA0,0PD;AA200,0,-180;"},
      {"closed", "0 LWPOLYLINE\n8 0\n90 3\n70 1\n10 0\n20 0\n10 10\n20 0\n10 10\n20 10\n",
       "SP7;LT;PW0,7;PA0,0PD;PA400,0PA400,400PA0,0"},
      {"closed by an arc", "0 LWPOLYLINE\n8 0\n90 3\n70 1\n10 0\n20 0\n10 10\n20 0\n10 10\n20 10\n42 1\n",
       "SP7;LT;PW0,7;PA0,0PD;PA400,0PA400,400PU;PA400,400PD;AA200,200,180;"},
      {"width", "0 LWPOLYLINE\n8 0\n43 0.5\n90 2\n10 0\n20 0\n10 10\n20 0\n",
       "SP7;LT;PW0.5,7;PA0,0PD;PA400,0"},
      {"count above the vertices sent", "0 LWPOLYLINE\n8 0\n90 1000000000\n10 0\n20 0\n10 10\n20 0\n",
       "SP7;LT;PW0,7;PA0,0PD;PA400,0"},
      {"vertices beyond the count", "0 LWPOLYLINE\n8 0\n90 2\n10 0\n20 0\n10 10\n20 0\n10 20\n20 20\n",
       "SP7;LT;PW0,7;PA0,0PD;PA800,800"},
      {"solid square", "0 SOLID\n8 0\n10 0\n20 0\n11 10\n21 0\n12 0\n22 10\n13 10\n23 10\n",
       "SP7;PW0,7;LT;FT1;PA0,0PM0PA400,0PA400,400PA0,400PM2;FP;"},
      {"solid triangle", "0 SOLID\n8 0\n10 0\n20 0\n11 10\n21 0\n12 0\n22 10\n13 0\n23 10\n",
       "SP7;PW0,7;LT;FT1;PA0,0PM0PA400,0PA0,400PM2;FP;"},
      {"trace", "0 TRACE\n8 0\n10 0\n20 0\n11 10\n21 0\n12 0\n22 10\n13 0\n23 10\n",
       "SP7;PW0,7;LT;FT1;PA0,0PM0PA400,0PA0,400PA0,400PM2;FP;"},
      {"3dface", "0 3DFACE\n8 0\n10 0\n20 0\n11 10\n21 0\n12 10\n22 10\n13 0\n23 10\n",
       "SP7;PW0,7;LT;PA0,0PD;PA400,0PA400,400PA0,400PA0,0"},
      {"3dface triangle", "0 3DFACE\n8 0\n10 0\n20 0\n11 10\n21 0\n12 10\n22 10\n13 10\n23 10\n",
       "SP7;PW0,7;LT;PA0,0PD;PA400,0PA400,400PA0,0"},
      {"3dface hidden corner", "0 3DFACE\n8 0\n70 2\n10 0\n20 0\n11 10\n21 0\n12 10\n22 10\n13 0\n23 10\n",
       "SP7;PW0,7;LT;PA0,0PD;PA400,400PA0,400PA0,0"},
      {"point of $PDMODE 1", "0 POINT\n8 0\n10 1\n20 2\n", ""},
      {"spline of 2 control points",
       "0 SPLINE\n8 0\n71 1\n72 4\n73 2\n40 0\n40 0\n40 1\n40 1\n10 0\n20 0\n10 5\n20 5\n", ""},
  };
  for (const TCase& c : cases) EXPECT_EQ(Draw(c.entities), c.hpgl) << c.what;
}

// ---- arcs that turn little ---------------------------------------------------------------

// The extents of a file of these entities as the interpreter draws it.
kv::TExtents ExtentsOf(const std::string& entities) {
  kvtest::TTempHome home;
  const std::string path = home.root() + "/arcs.dxf";
  kvtest::WriteText(path, Pairs("0 SECTION\n2 ENTITIES\n" + entities + "0 ENDSEC\n0 EOF\n"));
  kv::TSettings s;
  kv::TImportResult r;
  EXPECT_EQ(kv::ReadDxfFile({path, s, home.root()}, r), 0);
  kv::TDrawing d{kv::TInterpretOptions{}};
  EXPECT_EQ(kv::InterpretFile(d, r.hpglPath), kv::irOk);
  return d.dl.DrawingExtents;
}

std::string Arc(double cx, double cy, double radius, double a0, double a1) {
  char b[200];
  std::snprintf(b, sizeof b, "0 ARC\n8 0\n10 %.17g\n20 %.17g\n40 %.17g\n50 %.17g\n51 %.17g\n", cx, cy, radius,
                a0, a1);
  return b;
}

std::string Line(double x1, double y1, double x2, double y2) {
  char b[200];
  std::snprintf(b, sizeof b, "0 LINE\n8 0\n10 %.17g\n20 %.17g\n11 %.17g\n21 %.17g\n", x1, y1, x2, y2);
  return b;
}

// An arc of its ends: its chord, a LINE between the points it starts and
// ends at.
std::string ChordOf(double cx, double cy, double radius, double a0, double a1) {
  const double k = std::numbers::pi / 180;
  return Line(cx + radius * std::cos(a0 * k), cy + radius * std::sin(a0 * k), cx + radius * std::cos(a1 * k),
              cy + radius * std::sin(a1 * k));
}

// Short arcs at the top and bottom of their circles (where two of the three
// points the arc is drawn through lie at nearly one height) and arcs of too
// small a turn draw what their chord twin draws, never a circle of another
// size or nothing.
struct TShortArc {
  const char* what;
  double cx, cy, radius, a0, a1;
};
const TShortArc kShortArcs[] = {
    {"0.1 degree at the top of a small circle", 248.555, 366.827, 5.534, 90.7, 90.8},
    {"0.1 degree just past the top", 248.555, 366.827, 5.534, 89.95, 90.05},
    {"0.05 degree at the bottom", 120.25, 80.5, 3.25, 269.97, 270.02},
    {"0.005 degree of a 400 m road curve", 100, -399900, 400000, 89.9975, 90.0025},
    {"0.001 degree of a 10 mm circle", 50, 50, 10, 10, 10.001},
};

TEST(DxfEntities, ArcsThatTurnLittleDrawAsTheirChord) {
  for (const TShortArc& a : kShortArcs) {
    const kv::TExtents arc = ExtentsOf(Arc(a.cx, a.cy, a.radius, a.a0, a.a1));
    const kv::TExtents chord = ExtentsOf(ChordOf(a.cx, a.cy, a.radius, a.a0, a.a1));
    EXPECT_NEAR(arc.xmin, chord.xmin, 1) << a.what;
    EXPECT_NEAR(arc.ymin, chord.ymin, 1) << a.what;
    EXPECT_NEAR(arc.xmax, chord.xmax, 1) << a.what;
    EXPECT_NEAR(arc.ymax, chord.ymax, 1) << a.what;
  }
  // Three points on a line are drawn as the line they make; three equal
  // points draw nothing.
  EXPECT_EQ(Draw(Arc(0, 0, 10, 10, 10.001)), "SP7;PW0,7;LT;PA394,69PD;PA394,69");
  EXPECT_EQ(Draw(Arc(0, 0, 0, 10, 20)), "SP7;PW0,7;LT;");
}

// ---- every quarter turn --------------------------------------------------------------------

struct TPointXY {
  double x, y;
};

// A point turned by q quarter turns counter-clockwise about (fx, fy), exactly.
TPointXY Turned(int q, double x, double y, double fx, double fy) {
  const double dx = x - fx, dy = y - fy;
  switch (q & 3) {
    case 1: return {fx - dy, fy + dx};
    case 2: return {fx - dx, fy - dy};
    case 3: return {fx + dy, fy - dx};
    default: return {x, y};
  }
}

std::string Num(double v) {
  char b[40];
  std::snprintf(b, sizeof b, "%.17g", v);
  return b;
}

// One polyline segment from A to B of this bulge.
std::string BulgeSegment(TPointXY a, TPointXY b, double bulge) {
  return "0 LWPOLYLINE\n8 0\n90 2\n70 0\n10 " + Num(a.x) + "\n20 " + Num(a.y) + "\n42 " + Num(bulge) +
         "\n10 " + Num(b.x) + "\n20 " + Num(b.y) + "\n";
}

// A solid hatch of the triangle A, B, C, whose edge A-B has this bulge.
std::string BulgeHatch(TPointXY a, TPointXY b, TPointXY c, double bulge) {
  auto vertex = [](TPointXY p, double g) {
    return "10 " + Num(p.x) + "\n20 " + Num(p.y) + "\n42 " + Num(g) + "\n";
  };
  return "0 HATCH\n8 0\n2 SOLID\n70 1\n91 1\n92 2\n72 1\n73 1\n93 3\n" + vertex(a, bulge) + vertex(b, 0) +
         vertex(c, 0) + "75 0\n76 1\n98 0\n";
}

// A solid hatch of the triangle A, B, C whose edge A-B is the arc about
// `centre` from angle a0 to a1 (counter-clockwise from A to B; clockwise,
// from a1 back to a0, when not ccw), or the straight edge A-B.
std::string ArcEdgeHatch(TPointXY a, TPointXY b, TPointXY c, const TPointXY* centre, double radius, double a0,
                         double a1, bool ccw) {
  auto line = [](TPointXY p, TPointXY q) {
    return "72 1\n10 " + Num(p.x) + "\n20 " + Num(p.y) + "\n11 " + Num(q.x) + "\n21 " + Num(q.y) + "\n";
  };
  std::string first = line(a, b);
  if (centre) {
    first = "72 2\n10 " + Num(centre->x) + "\n20 " + Num(centre->y) + "\n40 " + Num(radius) + "\n50 " +
            Num(ccw ? a0 : 360 - a1) + "\n51 " + Num(ccw ? a1 : 360 - a0) + "\n73 " + (ccw ? "1" : "0") +
            "\n";
  }
  return "0 HATCH\n8 0\n2 SOLID\n70 1\n91 1\n92 1\n93 3\n" + first + line(b, c) + line(c, a) +
         "75 0\n76 1\n98 0\n";
}

// Every short arc, bulge and hatch edge, turned by each quarter turn about
// the middle of its 20 mm frame, draws what its chord twin draws: never a
// circle, whichever way its chords point.
TEST(DxfEntities, ShortArcsDrawAsTheirChordAtEveryQuarterTurn) {
  constexpr double k = std::numbers::pi / 180;
  // The arcs above, and short arcs about 0 and 180 degrees, whose chords
  // stand nearly upright.
  std::vector<TShortArc> arcs(std::begin(kShortArcs), std::end(kShortArcs));
  arcs.insert(arcs.end(), {
                              {"0.077 degree about 180 of radius 16.11", 26.11, 10, 16.11, 179.932, 180.009},
                              {"0.03 degree about 0 of radius 50", -40, 10, 50, 359.985, 0.015},
                              {"0.02 degree about 180 of radius 200", 210, 10, 200, 179.99, 180.01},
                              {"0.012 degree about 0 of radius 1000", -990, 10, 1000, 359.994, 0.006},
                          });
  for (const TShortArc& a : arcs) {
    // The frame's middle: the arc's middle point.
    const double mid = (a.a0 + a.a1 + (a.a1 < a.a0 ? 360 : 0)) / 2;
    const double fx = a.cx + a.radius * std::cos(mid * k), fy = a.cy + a.radius * std::sin(mid * k);
    for (int q = 0; q < 4; ++q) {
      const TPointXY c = Turned(q, a.cx, a.cy, fx, fy);
      const double b0 = a.a0 + 90 * q, b1 = a.a1 + 90 * q;
      const kv::TExtents arc = ExtentsOf(Arc(c.x, c.y, a.radius, b0, b1));
      const kv::TExtents chord = ExtentsOf(ChordOf(c.x, c.y, a.radius, b0, b1));
      const std::string what = std::string(a.what) + ", turned " + std::to_string(90 * q);
      EXPECT_NEAR(arc.xmin, chord.xmin, 2) << what;
      EXPECT_NEAR(arc.ymin, chord.ymin, 2) << what;
      EXPECT_NEAR(arc.xmax, chord.xmax, 2) << what;
      EXPECT_NEAR(arc.ymax, chord.ymax, 2) << what;
    }
  }

  // A 0.2 mm segment of bulge 1e-4 (a radius of 1 m) on its own and as an
  // edge of a solid hatch; the hatch's arc edge of the same kind.
  struct TBulge {
    const char* what;
    TPointXY a, b;
    double bulge;
  };
  const TBulge bulges[] = {
      {"upright 0.2 mm of bulge 1e-4", {10, 9.9}, {10, 10.1}, 1e-4},
      {"upright 0.2 mm of bulge -1e-4", {10, 9.9}, {10, 10.1}, -1e-4},
      {"0.2 mm of bulge 1e-4 a little off upright", {10, 9.9}, {10.000002, 10.1}, 1e-4},
      {"level 0.2 mm of bulge 3e-4", {9.9, 10}, {10.1, 10}, 3e-4},
  };
  for (const TBulge& g : bulges) {
    for (int q = 0; q < 4; ++q) {
      const TPointXY a = Turned(q, g.a.x, g.a.y, 10, 10), b = Turned(q, g.b.x, g.b.y, 10, 10);
      const TPointXY c = Turned(q, 5, 10, 10, 10);
      const std::string what = std::string(g.what) + ", turned " + std::to_string(90 * q);
      for (bool hatch : {false, true}) {
        const kv::TExtents bent =
            ExtentsOf(hatch ? BulgeHatch(a, b, c, g.bulge) : BulgeSegment(a, b, g.bulge));
        const kv::TExtents flat = ExtentsOf(hatch ? BulgeHatch(a, b, c, 0) : BulgeSegment(a, b, 0));
        EXPECT_NEAR(bent.xmin, flat.xmin, 2) << what << (hatch ? " in a hatch" : "");
        EXPECT_NEAR(bent.ymin, flat.ymin, 2) << what << (hatch ? " in a hatch" : "");
        EXPECT_NEAR(bent.xmax, flat.xmax, 2) << what << (hatch ? " in a hatch" : "");
        EXPECT_NEAR(bent.ymax, flat.ymax, 2) << what << (hatch ? " in a hatch" : "");
      }
    }
  }
  for (const TShortArc& a : arcs) {
    const double mid = (a.a0 + a.a1 + (a.a1 < a.a0 ? 360 : 0)) / 2;
    const double fx = a.cx + a.radius * std::cos(mid * k), fy = a.cy + a.radius * std::sin(mid * k);
    for (int q = 0; q < 4; ++q) {
      for (bool ccw : {true, false}) {
        const TPointXY centre = Turned(q, a.cx, a.cy, fx, fy);
        const double b0 = a.a0 + 90 * q, b1 = a.a1 + 90 * q;
        const TPointXY s{centre.x + a.radius * std::cos(b0 * k), centre.y + a.radius * std::sin(b0 * k)};
        const TPointXY e{centre.x + a.radius * std::cos(b1 * k), centre.y + a.radius * std::sin(b1 * k)};
        // The third corner 5 mm off the chord, on the side away from the
        // centre.
        const double nx = std::cos(mid * k + q * 90 * k), ny = std::sin(mid * k + q * 90 * k);
        const TPointXY c{(s.x + e.x) / 2 + 5 * nx, (s.y + e.y) / 2 + 5 * ny};
        // A clockwise edge runs from the end to the start.
        const TPointXY from = ccw ? s : e, to = ccw ? e : s;
        const kv::TExtents bent = ExtentsOf(ArcEdgeHatch(from, to, c, &centre, a.radius, b0, b1, ccw));
        const kv::TExtents flat = ExtentsOf(ArcEdgeHatch(from, to, c, nullptr, 0, 0, 0, ccw));
        const std::string what = std::string(a.what) + " as a hatch edge" + (ccw ? "" : " clockwise") +
                                 ", turned " + std::to_string(90 * q);
        EXPECT_NEAR(bent.xmin, flat.xmin, 2) << what;
        EXPECT_NEAR(bent.ymin, flat.ymin, 2) << what;
        EXPECT_NEAR(bent.xmax, flat.xmax, 2) << what;
        EXPECT_NEAR(bent.ymax, flat.ymax, 2) << what;
      }
    }
  }
}

// Random short arcs of any orientation, radius and sweep each keep the box
// of their own ink: the box of their ends and of the axis points they pass,
// never that of a circle.
TEST(DxfEntities, RandomShortArcsOfAnyOrientationKeepTheirBox) {
  constexpr double k = std::numbers::pi / 180;
  uint64_t state = 0x2545F4914F6CDD1Dull;
  auto next = [&] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return double(state >> 11) / double(uint64_t(1) << 53);
  };
  int wrong = 0;
  std::string first;
  for (int i = 0; i < 600; ++i) {
    const double radius = 0.01 * std::pow(10.0, next() * 8);               // 0.01 mm to 1 km
    const double sweep = 1e-4 * std::pow(10.0, next() * std::log10(2e4));  // 1e-4 to 2 degrees
    // Half of them about an axis, where the chords lie nearly along it.
    const double base = i % 2 == 0 ? 90.0 * (i / 2 % 4) + (next() - 0.5) * 2 * sweep : next() * 360;
    const double a0 = base - sweep / 2, a1 = base + sweep / 2;
    const double cx = 10 - radius * std::cos(base * k), cy = 10 - radius * std::sin(base * k);
    // A short line beside the arc keeps the page from being empty when the
    // arc is too small to draw at all.
    const kv::TExtents e = ExtentsOf(Arc(cx, cy, radius, a0, a1) + Line(10, 10, 10.5, 10));
    double x0 = std::min({cx + radius * std::cos(a0 * k), cx + radius * std::cos(a1 * k), 10.0});
    double x1 = std::max({cx + radius * std::cos(a0 * k), cx + radius * std::cos(a1 * k), 10.5});
    double y0 = std::min({cy + radius * std::sin(a0 * k), cy + radius * std::sin(a1 * k), 10.0});
    double y1 = std::max({cy + radius * std::sin(a0 * k), cy + radius * std::sin(a1 * k), 10.0});
    for (int q = -4; q <= 8; ++q) {
      const double axis = 90.0 * q;
      if (axis > a0 && axis < a1) {
        x0 = std::min(x0, cx + radius * std::cos(axis * k));
        x1 = std::max(x1, cx + radius * std::cos(axis * k));
        y0 = std::min(y0, cy + radius * std::sin(axis * k));
        y1 = std::max(y1, cy + radius * std::sin(axis * k));
      }
    }
    const double margin = 60;  // plotter units: the interpreter's margin, the pen, rounding
    const bool inside = e.xmin >= x0 * 40 - margin && e.xmax <= x1 * 40 + margin &&
                        e.ymin >= y0 * 40 - margin && e.ymax <= y1 * 40 + margin;
    if (!inside) {
      ++wrong;
      if (first.empty())
        first = "radius " + Num(radius) + " from " + Num(a0) + " to " + Num(a1) + ": x " +
                std::to_string(e.xmin) + ".." + std::to_string(e.xmax) + " y " + std::to_string(e.ymin) +
                ".." + std::to_string(e.ymax);
    }
  }
  EXPECT_EQ(wrong, 0) << first;
}

// Where the three points' bisectors cannot be trusted, the arc is written
// about its own centre; an arc they resolve keeps its text.
TEST(DxfEntities, AnArcIsWrittenAboutItsOwnCentre) {
  // Start and middle at one height.
  EXPECT_EQ(Draw(Arc(10, 20, 5, 30, 270)), "SP7;PW0,7;LT;PA573,900PD;AA400,800,240;");
  EXPECT_EQ(Draw(Arc(10, 20, 5, 150, 30)), "SP7;PW0,7;LT;PA227,900PD;AA400,800,240;");
  // The short arc at the top of its circle: its own centre, its own sweep.
  const std::string top = Draw(Arc(248.555, 366.827, 5.534, 90.7, 90.8));
  EXPECT_NE(top.find("AA9942,14673,0.1;"), std::string::npos) << top;
  EXPECT_EQ(Draw(Arc(0, 0, 10, 20, 100)), "SP7;PW0,7;LT;PA376,137PD;AA0,0,80;");
}

// A polyline segment whose bulge turns less than 1e-4 radians is drawn as a
// bulge of 0: straight to its vertex.
TEST(DxfEntities, ATinyBulgeIsAStraightSegment) {
  auto polyline = [](const char* bulge, bool closed) {
    return Draw(std::string("0 LWPOLYLINE\n8 0\n90 3\n70 ") + (closed ? "1" : "0") + "\n10 0\n20 0\n42 " +
                bulge + "\n10 10\n20 0\n10 10\n20 10\n42 " + bulge + "\n");
  };
  for (bool closed : {false, true}) {
    const std::string straight = polyline("0", closed);
    for (const char* b : {"1e-12", "-1e-12", "1e-5", "-2.4e-5"})
      EXPECT_EQ(polyline(b, closed), straight) << b;
    EXPECT_NE(polyline("0.01", closed).find("AA"), std::string::npos);
  }
}

// Random short arcs over a drawing: the page holds their extents, not those
// of a circle some of them were mistaken for.
TEST(DxfEntities, RandomShortArcsKeepTheirExtents) {
  uint64_t state = 0x9E3779B97F4A7C15ull;
  auto next = [&] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return double(state >> 11) / double(uint64_t(1) << 53);
  };
  std::string entities;
  double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
  for (int i = 0; i < 3000; ++i) {
    const double cx = 20 + next() * 960, cy = 20 + next() * 660, radius = 0.5 + next() * 15;
    // Near the top or bottom of the circle, or anywhere.
    const double base = i % 3 == 0 ? 90 : i % 3 == 1 ? 270 : next() * 360;
    const double a0 = base + (next() - 0.5) * 4, a1 = a0 + (0.001 + next() * 0.5) * (next() < 0.5 ? 1 : -1);
    entities += Arc(cx, cy, radius, std::min(a0, a1), std::max(a0, a1));
    x0 = std::min(x0, cx - radius);
    y0 = std::min(y0, cy - radius);
    x1 = std::max(x1, cx + radius);
    y1 = std::max(y1, cy + radius);
  }
  const kv::TExtents e = ExtentsOf(entities);
  const int32_t margin = 100;  // the interpreter's margin and the pen
  EXPECT_GE(e.xmin, x0 * 40 - margin);
  EXPECT_GE(e.ymin, y0 * 40 - margin);
  EXPECT_LE(e.xmax, x1 * 40 + margin);
  EXPECT_LE(e.ymax, y1 * 40 + margin);
}

TEST(DxfEntities, PointModes) {
  const std::string point = "0 POINT\n8 0\n10 1\n20 2\n";
  EXPECT_EQ(Draw(point, "9 $PDMODE\n70 0\n"), "SP7;PW0,7;LT;PA40,80PD;PA40,80PU;");
  EXPECT_EQ(Draw(point, "9 $PDMODE\n70 35\n9 $PDSIZE\n40 4\n"),
            "SP7;PW0,7;LT;PA-40,0PD;PA120,160PU;PA120,0PD;PA-40,160PU;PA40,80CI60,30;");
  EXPECT_EQ(Draw(point, "9 $PDMODE\n70 66\n9 $PDSIZE\n40 4\n"),
            "SP7;PW0,7;LT;PA-40,80PD;PA120,80PU;PA40,0PD;PA40,160PU;PA-20,20PD;PA100,20PA100,140PA-20,140PA-"
            "20,20PU;");
}

// The definition points of a dimension show as dots on a visible DEFPOINTS
// layer only, whatever $PDMODE's figure.
TEST(DxfEntities, DimensionPointsFollowDefpoints) {
  auto draw = [](const std::string& layers) {
    const std::string text =
        Pairs("0 SECTION\n2 HEADER\n9 $PDMODE\n70 3\n0 ENDSEC\n0 SECTION\n2 TABLES\n0 TABLE\n2 LAYER\n" +
              layers + "0 ENDTAB\n0 ENDSEC\n") +
        Pairs(Blocks("0 BLOCK\n2 *D1\n70 1\n10 0\n20 0\n0 POINT\n8 DEFPOINTS\n10 1\n20 2\n0 ENDBLK\n")) +
        Pairs("0 SECTION\n2 ENTITIES\n0 DIMENSION\n8 0\n2 *D1\n0 ENDSEC\n0 EOF\n");
    kv::TSettings s;
    std::string hpgl, info;
    kv::ReadDxfMemory(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()), s,
                      false, 128, hpgl, info);
    return hpgl;
  };
  const std::string shown = draw("0 LAYER\n2 DEFPOINTS\n70 0\n62 3\n6 CONTINUOUS\n");
  EXPECT_TRUE(shown.ends_with("SP3;PW0,3;LT;PA40,80PD;PA40,80PU;")) << shown;
  EXPECT_EQ(draw("0 LAYER\n2 DEFPOINTS\n70 0\n62 -3\n6 CONTINUOUS\n").find("PA40,80"), std::string::npos);
  EXPECT_EQ(draw("0 LAYER\n2 OTHER\n70 0\n62 3\n6 CONTINUOUS\n").find("PA40,80"), std::string::npos);
}

TEST(DxfEntities, CurvesBecomeChainsOfPoints) {
  // Degree 2 over knots 0 0 0 1 1 1: 21 points, the last at 0.999.
  const std::string spline = Draw(
      "0 SPLINE\n8 0\n71 2\n72 6\n73 3\n40 0\n40 0\n40 0\n40 1\n40 1\n40 1\n10 0\n20 0\n10 5\n20 10\n10 "
      "10\n20 0\n");
  EXPECT_EQ(Count(spline, "PA"), 21u);
  EXPECT_TRUE(spline.starts_with("SP7;PW0,7;LT;PA0,0PD;PA20,38PA40,72")) << spline;
  EXPECT_TRUE(spline.ends_with("PA380,38PA400,1")) << spline;
  // Weights of 1 are the plain form; a heavier middle point pulls the
  // curve to it.
  EXPECT_EQ(
      Draw("0 SPLINE\n8 0\n71 2\n72 6\n73 3\n40 0\n40 0\n40 0\n40 1\n40 1\n40 1\n10 0\n20 0\n41 1\n10 5\n20 "
           "10\n41 1\n10 10\n20 0\n41 1\n"),
      spline);
  const std::string heavy = Draw(
      "0 SPLINE\n8 0\n71 2\n72 6\n73 3\n40 0\n40 0\n40 0\n40 1\n40 1\n40 1\n10 0\n20 0\n41 1\n10 5\n20 "
      "10\n41 "
      "3\n10 10\n20 0\n41 1\n");
  EXPECT_NE(heavy.find("PA200,300"), std::string::npos) << heavy;

  const std::string ellipse =
      Draw("0 ELLIPSE\n8 0\n10 0\n20 0\n11 10\n21 0\n40 0.5\n41 0\n42 6.283185307179586\n");
  EXPECT_EQ(Count(ellipse, "PA"), 73u);
  EXPECT_TRUE(ellipse.starts_with("SP7;PW0,7;LT;PA400,0PD;PA398,17")) << ellipse;
  EXPECT_TRUE(ellipse.ends_with("PA400,0")) << ellipse;
  // From 3/2 pi to 1/2 pi the parameter runs through 0: the right half.
  const std::string right =
      Draw("0 ELLIPSE\n8 0\n10 0\n20 0\n11 10\n21 0\n40 0.5\n41 4.71238898\n42 1.57079633\n");
  EXPECT_EQ(Count(right, "PA"), 37u);
  EXPECT_TRUE(right.starts_with("SP7;PW0,7;LT;PA0,-200PD;")) << right;
  EXPECT_NE(right.find("PA400,0"), std::string::npos) << right;
  EXPECT_EQ(right.find("PA-"), std::string::npos) << right;
}

TEST(DxfEntities, PolylineFitsFollowTheirVertexFlags) {
  // Frame points (flag 16) and fit points (flag 8) of one POLYLINE.
  auto polyline = [](int flags) {
    return "0 POLYLINE\n8 0\n66 1\n70 " + std::to_string(flags) +
           "\n75 6\n0 VERTEX\n8 0\n70 16\n10 0\n20 0\n0 VERTEX\n8 0\n70 8\n10 1\n20 1\n0 VERTEX\n8 0\n70 "
           "16\n10 "
           "10\n20 10\n0 VERTEX\n8 0\n70 16\n10 20\n20 0\n0 SEQEND\n8 0\n";
  };
  EXPECT_EQ(Draw(polyline(4)), "SP7;LT;PW0,7;PA40,40PD;");
  const std::string cubic = Draw(polyline(0));
  EXPECT_TRUE(cubic.starts_with("SP7;LT;PW0,7;PA0,0PD;")) << cubic;
  EXPECT_EQ(cubic.find("PA40,40"), std::string::npos) << cubic;
  // d from -1 to n + 1 in steps of (n + 1) / (5 n^2): 26 steps of 0.15 for n = 2.
  EXPECT_EQ(Count(cubic, "PA"), 27u);
  EXPECT_TRUE(cubic.ends_with("PA800,0")) << cubic;
  // Quadratic: 21 points through the first three frame points.
  const std::string quadratic = Draw(
      "0 POLYLINE\n8 0\n66 1\n75 5\n0 VERTEX\n8 0\n70 16\n10 0\n20 0\n0 VERTEX\n8 0\n70 16\n10 5\n20 10\n0 "
      "VERTEX\n8 0\n70 16\n10 10\n20 0\n0 SEQEND\n8 0\n");
  EXPECT_EQ(Count(quadratic, "PA"), 21u);
  EXPECT_TRUE(quadratic.ends_with("PA400,0")) << quadratic;
  // A 2 x 2 mesh: rows, then columns.
  EXPECT_EQ(
      Draw("0 POLYLINE\n8 0\n66 1\n70 16\n71 2\n72 2\n0 VERTEX\n8 0\n70 64\n10 0\n20 0\n0 VERTEX\n8 0\n70 "
           "64\n10 10\n20 0\n0 VERTEX\n8 0\n70 64\n10 0\n20 10\n0 VERTEX\n8 0\n70 64\n10 10\n20 10\n0 "
           "SEQEND\n"),
      "SP7;LT;PW0,7;PA0,0PD;PA400,0PU;PA0,400PD;PA400,400PU;PA0,0PD;PA0,400PU;PA400,0PD;PA400,400");
  // Many vertices: 1000 points per vertex at most, not 5 n^2.
  std::string many = "0 POLYLINE\n8 0\n66 1\n75 6\n";
  for (int i = 0; i < 400; ++i)
    many += "0 VERTEX\n8 0\n70 16\n10 " + std::to_string(i) + "\n20 " + std::to_string(i % 2) + "\n";
  EXPECT_EQ(Count(Draw(many + "0 SEQEND\n"), "PA"), 401001u);
  // A closed POLYLINE of one vertex draws nothing; nor does a fit of one.
  EXPECT_EQ(Draw("0 POLYLINE\n8 0\n66 1\n70 1\n0 VERTEX\n8 0\n10 5\n20 5\n0 SEQEND\n"), "SP7;LT;PW0,7;");
  EXPECT_EQ(Draw("0 POLYLINE\n8 0\n66 1\n75 6\n0 VERTEX\n8 0\n70 16\n10 5\n20 5\n0 SEQEND\n"),
            "SP7;LT;PW0,7;");
}

// A segment takes the start width of the vertex it leaves (group 40 of a
// VERTEX or of an LWPOLYLINE vertex) and the polyline's own width where the
// vertex gives none: a header width of 0.975 must not bury vertices of
// 0.5 and 0.25.
TEST(DxfEntities, VertexWidthsWidenTheirSegments) {
  EXPECT_EQ(Draw("0 POLYLINE\n8 0\n66 1\n70 1\n40 0.975\n41 0.975\n"
                 "0 VERTEX\n8 0\n10 0\n20 0\n40 0.5\n41 0.5\n0 VERTEX\n8 0\n10 10\n20 0\n"
                 "0 VERTEX\n8 0\n10 10\n20 10\n40 0.25\n41 0.25\n0 VERTEX\n8 0\n10 0\n20 10\n0 SEQEND\n"),
            "SP7;LT;PW0.5,7;PA0,0PD;PA400,0PW0.98,7;PA400,400PW0.25,7;PA0,400PW0.98,7;PA0,0");
  EXPECT_EQ(Draw("0 LWPOLYLINE\n8 0\n90 3\n10 0\n20 0\n40 0.5\n41 0.5\n10 10\n20 0\n10 10\n20 10\n"),
            "SP7;LT;PW0.5,7;PA0,0PD;PA400,0PW0,7;PA400,400");
  // Without vertex widths the polyline's own width holds throughout.
  EXPECT_EQ(Draw("0 POLYLINE\n8 0\n66 1\n40 0.5\n0 VERTEX\n8 0\n10 0\n20 0\n0 VERTEX\n8 0\n10 10\n20 "
                 "0\n0 SEQEND\n"),
            "SP7;LT;PW0.5,7;PA0,0PD;PA400,0");
}

TEST(DxfEntities, BlocksDrawTheirStoredEntities) {
  // A non-uniform insert turns the arc into 5-degree chords from (20, 0)
  // to (0, 10); the stored LWPOLYLINE and SPLINE keep their arrays.
  const std::string blocks = Blocks(
      "0 BLOCK\n2 B\n70 0\n10 0\n20 0\n0 ARC\n8 0\n10 0\n20 0\n40 10\n50 0\n51 90\n0 ENDBLK\n"
      "0 BLOCK\n2 P\n70 0\n10 0\n20 0\n0 LWPOLYLINE\n8 0\n90 2\n10 0\n20 0\n10 10\n20 0\n"
      "0 SPLINE\n8 0\n71 2\n72 6\n73 3\n40 0\n40 0\n40 0\n40 1\n40 1\n40 1\n10 0\n20 0\n10 5\n20 10\n10 "
      "10\n20 0\n"
      "0 ENDBLK\n");
  auto draw = [&](const std::string& entities) {
    std::string text =
        Pairs(blocks) + Pairs("0 SECTION\n2 ENTITIES\n") + Pairs(entities) + Pairs("0 ENDSEC\n0 EOF\n");
    kv::TSettings s;
    std::string hpgl, info;
    kv::ReadDxfMemory(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()), s,
                      false, 128, hpgl, info);
    return hpgl;
  };
  const std::string arc = draw("0 INSERT\n8 0\n2 B\n10 0\n20 0\n41 2\n42 1\n");
  EXPECT_EQ(arc.find("AA"), std::string::npos);
  EXPECT_EQ(Count(arc, "PA"), 19u);
  EXPECT_NE(arc.find("PA800,0PD;"), std::string::npos) << arc;
  EXPECT_TRUE(arc.ends_with("PA0,400")) << arc;
  EXPECT_NE(draw("0 INSERT\n8 0\n2 B\n41 2\n42 2\n").find("PA800,0PD;AA0,0,90;"), std::string::npos);

  const std::string once = draw("0 INSERT\n8 0\n2 P\n");
  const std::string twice = draw("0 INSERT\n8 0\n2 P\n0 INSERT\n8 0\n2 P\n10 100\n");
  EXPECT_EQ(Count(once, "PA"), 2u + 21u);
  EXPECT_EQ(Count(twice, "PA"), 2u * (2u + 21u));
  EXPECT_NE(twice.find("PA4000,0PD;PA4400,0"), std::string::npos) << twice;
}

TEST(DxfEntities, DimensionsDrawTheirBlock) {
  // The name in the DIMENSION is lower case; the block is found all the same.
  const std::string text =
      Pairs(Blocks("0 BLOCK\n2 *D1\n70 1\n10 0\n20 0\n0 LINE\n8 0\n10 0\n20 0\n11 10\n21 0\n0 ENDBLK\n")) +
      Pairs("0 SECTION\n2 ENTITIES\n0 DIMENSION\n8 0\n2 *d1\n70 0\n0 ENDSEC\n0 EOF\n");
  kv::TSettings s;
  std::string hpgl, info;
  kv::ReadDxfMemory(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()), s,
                    false, 128, hpgl, info);
  EXPECT_TRUE(hpgl.ends_with("PA0,0PD;PA400,0")) << hpgl;
}

TEST(DxfEntities, LeadersDrawTheirArrowOnTabledLayersOnly) {
  const std::string header = "9 $DIMASZ\n40 2.5\n9 $DIMSCALE\n40 1\n";
  // A triangle 2.5 long and 0.82 wide at the first vertex.
  EXPECT_EQ(Draw("0 LEADER\n8 L\n3 NONE\n71 1\n73 3\n76 2\n10 0\n20 0\n10 10\n20 0\n", header, kLayerL),
            "SP1;LT;PW0.01,1;PA0,0PD;PA400,0PW0,1;FT1;PU;PA0,0PM0PA100,16PA100,-16PM2;FP;");
  // DSTYLE overrides: DIMASZ 5 makes it twice as long and wide.
  EXPECT_NE(
      Draw("0 LEADER\n8 L\n3 NONE\n71 1\n73 3\n76 2\n10 0\n20 0\n10 10\n20 0\n1001 ACAD\n1000 DSTYLE\n1002 "
           "{\n1070 41\n1040 5\n1002 }\n",
           header, kLayerL)
          .find("PA0,0PM0PA200,33PA200,-33PM2;FP;"),
      std::string::npos);
  // On a layer not in the table: the hook line alone (to the left).
  EXPECT_EQ(Draw("0 LEADER\n8 X\n73 0\n41 3\n76 2\n10 0\n20 0\n10 10\n20 0\n", header, kLayerL),
            "SP7;PW0,7;LT;PA400,0PD;PA280,0");
  // One vertex draws nothing.
  EXPECT_EQ(Draw("0 LEADER\n8 L\n73 0\n76 1\n10 0\n20 0\n", header, kLayerL), "");
}

}  // namespace

namespace {

// Fixtures of the committed ezdxf script (tests/fixtures/dxf/make_entities.py)
// read by the interpreter.
const std::string kFixtures = std::string(KORVANE_FIXTURES) + "/dxf/";

struct TRead {
  int code = 0;
  std::string message;
  kv::TExtents extents{};
  int32_t errors = 0;
  double scale = 1;  // the output scale the information text names
};

TRead ReadAndInterpret(const std::string& path) {
  kvtest::TTempHome home;
  kv::TSettings s;
  kv::TImportResult r;
  TRead out;
  out.code = kv::ReadDxfFile({path, s, home.root()}, r);
  out.message = r.message;
  const std::size_t at = r.info.find("  Scale = ");
  if (at != std::string::npos) out.scale = std::stod(r.info.substr(at + 10));
  kv::TDrawing d{kv::TInterpretOptions{}};
  EXPECT_EQ(kv::InterpretFile(d, r.hpglPath), kv::irOk) << path;
  out.extents = d.dl.DrawingExtents;
  out.errors = d.HpglErrorCount;
  return out;
}

// What the interpreter adds around a drawing's extents (measured on a LINE
// from the origin).
int32_t InterpreterMargin() {
  static const int32_t margin = [] {
    kvtest::TTempHome home;
    const std::string line = home.root() + "/line.dxf";
    kvtest::WriteText(line, Pairs("0 SECTION\n2 ENTITIES\n0 LINE\n8 0\n11 10\n21 5\n0 ENDSEC\n0 EOF\n"));
    return -ReadAndInterpret(line).extents.xmin;
  }();
  return margin;
}

// The interpreter's extents of ezdxf's drawing: its bounding box times 40,
// within 4 plotter units (0.1 mm: the 5-degree chords of ellipses and the
// spline's last parameter 0.999 stay within it), once the interpreter's
// own margin (measured on a LINE) is taken off.
void ExpectEzdxfExtents(const std::string& dxf, const std::string& extentsFile) {
  const int32_t margin = InterpreterMargin();
  std::ifstream in(extentsFile);
  double x0, y0, x1, y1;
  ASSERT_TRUE(in >> x0 >> y0 >> x1 >> y1) << extentsFile;
  const TRead r = ReadAndInterpret(dxf);
  EXPECT_EQ(r.code, 0) << dxf;
  EXPECT_EQ(r.errors, 0) << dxf;
  EXPECT_EQ(r.message, "") << dxf;
  const kv::TExtents& e = r.extents;
  EXPECT_NEAR(e.xmin + margin, x0 * 40, 4) << dxf;
  EXPECT_NEAR(e.ymin + margin, y0 * 40, 4) << dxf;
  EXPECT_NEAR(e.xmax - margin, x1 * 40, 4) << dxf;
  EXPECT_NEAR(e.ymax - margin, y1 * 40, 4) << dxf;
}

TEST(DxfEntities, EzdxfFixturesHaveEzdxfsExtents) {
  for (const char* name : {"entities-r12", "entities-r2000"})
    ExpectEzdxfExtents(kFixtures + name + ".dxf", kFixtures + name + ".extents");
  // Dimensions and leaders as ezdxf renders them: their texts are not
  // drawn yet, so only the reading is checked.
  const TRead dims = ReadAndInterpret(kFixtures + "dimensions-r2000.dxf");
  EXPECT_EQ(dims.code, 0);
  EXPECT_EQ(dims.errors, 0);
  EXPECT_GT(dims.extents.xmax, 6000);
}

// An image 4 x 3 pixels, red at the top-left corner and blue at the
// bottom-right, the rest white.
void WriteCornerPng(const std::string& path) {
  uint8_t rgb[3 * 4 * 3];
  std::memset(rgb, 255, sizeof rgb);
  rgb[1] = rgb[2] = 0;
  uint8_t* last = rgb + (2 * 4 + 3) * 3;
  last[0] = last[1] = 0;
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  img.width = 4;
  img.height = 3;
  img.format = PNG_FORMAT_RGB;
  ASSERT_NE(png_image_write_to_file(&img, path.c_str(), 0, rgb, 0, nullptr), 0);
}

// The IMAGEDEF names a folder that does not exist: the image beside the
// drawing is drawn, 0.5 mm a pixel, its lower-left corner at (10, 20).
TEST(DxfEntities, ImageBesideTheDrawingReadsBackInPlace) {
  kvtest::TTempHome home;
  WriteCornerPng(home.root() + "/pic.png");
  const std::string dxf = home.root() + "/drawing.dxf";
  const std::string image =
      "0 SECTION\n2 ENTITIES\n0 IMAGE\n8 0\n340 2F\n10 10\n20 20\n11 0.5\n21 0\n12 0\n22 0.5\n13 4\n23 3\n"
      "0 ENDSEC\n0 SECTION\n2 OBJECTS\n0 IMAGEDEF\n5 2F\n1 C:\\nowhere\\pic.png\n0 ENDSEC\n0 EOF\n";
  kvtest::WriteText(dxf, Pairs(image));
  kv::TSettings s;
  kv::TImportResult r;
  ASSERT_EQ(kv::ReadDxfFile({dxf, s, home.root()}, r), 0);
  EXPECT_EQ(r.message, "");
  kv::TDrawing d{kv::TInterpretOptions{}};
  ASSERT_EQ(kv::InterpretFile(d, r.hpglPath), kv::irOk);
  EXPECT_EQ(d.HpglErrorCount, 0);
  const auto nodes = kv::test::Nodes(d);
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_NEAR(nodes[0].left, 400, 1);
  EXPECT_NEAR(nodes[0].right, 480, 1);
  EXPECT_NEAR(nodes[0].top, 860, 1);
  EXPECT_NEAR(nodes[0].bottom, 800, 1);
  kv::TBitmap back;
  ASSERT_TRUE(kv::RasterImageToBitmap(nodes[0], kv::TBlackPenColours{}, back));
  const kv::test::TGrid g = kv::test::BitmapGrid(back);
  ASSERT_EQ(g.width, 4);
  ASSERT_EQ(g.height, 3);
  EXPECT_EQ(g.At(0, 0), kv::PackRgb(255, 0, 0));
  EXPECT_EQ(g.At(3, 2), kv::PackRgb(0, 0, 255));
  EXPECT_EQ(g.At(1, 1), kv::PackRgb(255, 255, 255));

  // Without the file nothing is drawn, and nothing fails.
  std::filesystem::remove(home.root() + "/pic.png");
  kv::TImportResult none;
  ASSERT_EQ(kv::ReadDxfFile({dxf, s, home.root()}, none), 0);
  kv::TDrawing empty{kv::TInterpretOptions{}};
  ASSERT_EQ(kv::InterpretFile(empty, none.hpglPath), kv::irOk);
  EXPECT_TRUE(kv::test::Nodes(empty).empty());
}

// The text-free drawings of librecad-data that ezdxf reads
// (fixtures/dxf/make_librecad_extents.py lists them with ezdxf's extents).
TEST(DxfEntities, LibrecadDrawingsHaveEzdxfsExtents) {
  const std::string root = "/usr/share/librecad/";
  if (!std::filesystem::is_directory(root))
    GTEST_SKIP() << "librecad-data is not installed (scripts/install-deps)";
  std::ifstream list(kFixtures + "librecad-extents.txt");
  int files = 0;
  for (std::string line; std::getline(list, line);) {
    // "path xmin ymin xmax ymax"; the path may hold blanks.
    std::size_t cut = line.size();
    for (int k = 0; k < 4; ++k) cut = line.rfind(' ', cut - 1);
    const std::string path = root + line.substr(0, cut);
    std::istringstream numbers(line.substr(cut));
    double x0, y0, x1, y1;
    ASSERT_TRUE(numbers >> x0 >> y0 >> x1 >> y1) << line;
    if (!std::filesystem::exists(path)) continue;
    const TRead r = ReadAndInterpret(path);
    ++files;
    EXPECT_EQ(r.code, 0) << path;
    EXPECT_EQ(r.errors, 0) << path;
    // ezdxf's box in plotter units at the output scale ($DIMSCALE), within
    // 4 plotter units and 0.2 % of the drawing's size.
    const double k = 40 * r.scale, tol = 4 + 0.002 * k * std::max(x1 - x0, y1 - y0);
    const kv::TExtents& e = r.extents;
    const int32_t margin = InterpreterMargin();
    EXPECT_NEAR(e.xmin + margin, x0 * k, tol) << path;
    EXPECT_NEAR(e.ymin + margin, y0 * k, tol) << path;
    EXPECT_NEAR(e.xmax - margin, x1 * k, tol) << path;
    EXPECT_NEAR(e.ymax - margin, y1 * k, tol) << path;
  }
  EXPECT_GT(files, 900);
}

}  // namespace

namespace {

// An MTEXT at (50, 50) mm, 2.5 mm high, of this attachment, with or
// without a reference width (group 41).
std::string MText(int attachment, const std::string& text, const std::string& width) {
  return "0 MTEXT\n8 0\n10 50\n20 50\n40 2.5\n" + (width.empty() ? std::string() : "41 " + width + "\n") +
         "71 " + std::to_string(attachment) + "\n1 " + text + "\n";
}

}  // namespace

// Without group 41 (as ezdxf and others write an MTEXT without a wrapping
// width), every attachment puts the text's box where the insertion point
// says: its left, middle or right and its top, middle or bottom, within
// half a millimetre; each of several lines is aligned on its own.
TEST(DxfEntities, MTextsWithoutAWidthStandAtTheirInsertionPoint) {
  const int32_t margin = InterpreterMargin();
  for (const std::string text : {"AB", "ABCD", "ABCDEFGHIJKL", "AB\\PABCDEF", "ABCDEF\\PAB\\PABC"}) {
    const bool lines = text.find("\\P") != std::string::npos;
    for (int a = 1; a <= 9; ++a) {
      const kv::TExtents e = ExtentsOf(MText(a, text, ""));
      const double x0 = (e.xmin + margin) / 40.0, x1 = (e.xmax - margin) / 40.0;
      const double y0 = (e.ymin + margin) / 40.0, y1 = (e.ymax - margin) / 40.0;
      const std::string what = text + ", attachment " + std::to_string(a);
      switch ((a - 1) % 3) {
        case 0: EXPECT_NEAR(x0, 50, 0.5) << what; break;
        // Every line is centred on the insertion point, so all of them
        // are.
        case 1: EXPECT_NEAR((x0 + x1) / 2, 50, 0.5) << what; break;
        case 2: EXPECT_NEAR(x1, 50, 0.5) << what; break;
      }
      // The height of several lines is the reader's own block height, a
      // little more than the lines drawn; the top of the first line stands.
      switch ((a - 1) / 3) {
        case 0: EXPECT_NEAR(y1, 50, 0.5) << what; break;
        case 1:
          if (!lines) {
            EXPECT_NEAR((y0 + y1) / 2, 50, 0.5) << what;
          }
          break;
        case 2:
          if (!lines) {
            EXPECT_NEAR(y0, 50, 0.5) << what;
          }
          break;
      }
    }
  }
  // With group 41 the reference width only breaks the lines: a right
  // attachment still ends the text at the insertion point (the box's right
  // edge), a centred one centres it there, however wide the box.
  for (const char* width : {"100", "20"}) {
    const kv::TExtents right = ExtentsOf(MText(3, "AB", width));
    EXPECT_NEAR((right.xmax - margin) / 40.0, 50, 0.5) << width;
    const kv::TExtents centred = ExtentsOf(MText(2, "ABCD", width));
    EXPECT_NEAR((centred.xmin + centred.xmax) / 80.0, 50, 0.5) << width;
  }
}
