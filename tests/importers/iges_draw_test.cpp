// IGES curves, points and groups as HPGL/2: the pen state, the exact text
// of the edge cases, and small hand-written files under translated and
// rotated placements whose points are worked out here from the IGES
// definitions.
#include "importers/iges/iges_draw.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

#include "importers/iges/iges_import.h"
#include "tests/importers/iges_test_file.h"

namespace {

using kvtest::TIgesEntity;
using kvtest::TIgesFile;

constexpr const char* kDependent = "00010000";  // visible, physically dependent

using TOut = kvtest::TIgesOut;
using kvtest::E;

TOut Read(const TIgesFile& f, bool decimals = true) { return kvtest::ReadIges(f, decimals); }

// A transformation matrix entity: rotation about Z by `deg`, then the
// translation (tx, ty) in millimetres.
TIgesEntity RotationMatrix(double deg, double tx, double ty) {
  const double a = deg * std::numbers::pi / 180;
  char buf[200];
  std::snprintf(buf, sizeof buf, "124,%.17g,%.17g,0.,%.17g,%.17g,%.17g,0.,%.17g,0.,0.,1.,0.;", std::cos(a),
                -std::sin(a), tx, std::sin(a), std::cos(a), ty);
  return E(124, buf, "00010000");
}

struct TXY {
  double x, y;
};

// Every point written after "PA", in order.
std::vector<TXY> PaPoints(const std::string& s) {
  std::vector<TXY> out;
  for (std::size_t i = s.find("PA"); i != std::string::npos; i = s.find("PA", i)) {
    i += 2;
    std::vector<double> v;
    while (i < s.size() && (std::isdigit((unsigned char)s[i]) || s[i] == '-' || s[i] == '.')) {
      char* end;
      v.push_back(std::strtod(s.c_str() + i, &end));
      i = std::size_t(end - s.c_str());
      if (i < s.size() && s[i] == ',') ++i;
    }
    for (std::size_t k = 0; k + 1 < v.size(); k += 2) out.push_back({v[k], v[k + 1]});
  }
  return out;
}

// Plotter units of a model point (millimetres) under a rotation by `deg`
// about the origin followed by the translation (tx, ty).
TXY Turned(double x, double y, double deg, double tx = 0, double ty = 0) {
  const double a = deg * std::numbers::pi / 180;
  return {(std::cos(a) * x - std::sin(a) * y + tx) * 40, (std::sin(a) * x + std::cos(a) * y + ty) * 40};
}

// Within the two decimals of the output, or `tolerance`.
void ExpectNear(const std::vector<TXY>& got, const std::vector<TXY>& want, const char* what,
                double tolerance = 0.006) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_NEAR(got[i].x, want[i].x, tolerance) << what << " point " << i;
    EXPECT_NEAR(got[i].y, want[i].y, tolerance) << what << " point " << i;
  }
}

}  // namespace

// ---- pen state and primitives ----------------------------------------------------------------

TEST(IgesDraw, RepeatedAttributesAreWrittenOnceAndColourZeroDrawsWithPenOne) {
  TIgesFile f;
  TIgesEntity a = E(110, "110,0.,0.,0.,1.,0.,0.;");
  a.colour = 3;
  a.font = 2;
  a.weight = 1;
  f.Add(a);
  f.Add(a);
  TIgesEntity b = a;
  b.colour = 0;
  b.font = 0;
  f.Add(b);
  const TOut o = Read(f, false);
  ASSERT_EQ(o.code, 0) << o.message;
  EXPECT_EQ(o.message, "");
  // Width 1 of 1 gradations of 0.5 mm; colour 0 selects pen 1 but its
  // width goes to pen 0.
  EXPECT_EQ(o.body,
            "SP3;LT2,2,1;PW0.5,3;PA0,0PD;PA40,0PU;PA0,0PD;PA40,0"
            "PU;SP1;LT;PW0.5,1;PA0,0PD;PA40,0");
}

TEST(IgesDraw, LineFontPatternsAndFonts) {
  TIgesFile f;
  const int pattern = f.Add(E(304, "304,3,1.,2.,0.5,1H1;", "00010200", 2));
  const int other = f.Add(E(304, "304,1,1.;", "00010200", 1));
  struct TCase {
    int font;
    const char* text;
  };
  const TCase kCases[] = {
      {-pattern, "UL8,1,2,0.5;LT8,3.5,1;"}, {3, "UL;LT6,10,1;"}, {5, "LT1,2,1;"}, {-other, ""}, {0, "LT;"}};
  for (const TCase& c : kCases) {
    TIgesEntity l = E(110, "110,0.,0.,0.,1.,0.,0.;");
    l.font = c.font;
    f.Add(l);
  }
  const TOut o = Read(f);
  ASSERT_EQ(o.code, 0) << o.message;
  // The line type is selected after the pen and before the width; the pen
  // goes up when the line starts.
  std::string want;
  bool first = true;
  for (const TCase& c : kCases) {
    want += first ? std::string("SP1;") + c.text + "PW0,1;" : std::string(c.text) + "PU;";
    want += "PA0,0PD;PA40,0";
    first = false;
  }
  EXPECT_EQ(o.body, want);
}

TEST(IgesDraw, EachReadStartsWithTheInitialPenState) {
  TIgesFile f;
  TIgesEntity a = E(110, "110,0.,0.,0.,1.,0.,0.;");
  a.colour = 2;
  f.Add(a);
  EXPECT_EQ(Read(f).body, Read(f).body);
  EXPECT_EQ(Read(f).body.rfind("SP2;PW0,2;", 0), 0u);
}

// ---- circular arcs -------------------------------------------------------------------------------

// A part drawn in metres under a millimetre unit is a few plotter units
// wide: both ends of a line keep their decimals, so its outline closes.
TEST(IgesDraw, BothEndsOfALineKeepTheirDecimals) {
  TIgesFile f;
  f.Add(E(110, "110,0.,0.,0.,0.12,0.,0.;"));
  f.Add(E(110, "110,0.12,0.,0.,0.12,0.06,0.;"));
  const TOut o = Read(f);
  ASSERT_EQ(o.code, 0) << o.message;
  ExpectNear(PaPoints(o.body), {{0, 0}, {4.8, 0}, {4.8, 0}, {4.8, 2.4}}, "two lines");
}

TEST(IgesDraw, CircularArcs) {
  struct TCase {
    const char* name;
    std::string params;
    int matrixKind;  // 0 none, 1 mirror in X, 2 tilt about X
    std::string want;
  };
  const TCase kCases[] = {
      {"quarter", "100,0.,0.,0.,1.,0.,0.,1.;", 0, "PA40,0PD;AA0,0,90;"},
      {"coincident ends", "100,0.,1.,1.,2.,1.,2.,1.;", 0, "PA40,40PD;CI40;"},
      {"translated z", "100,5.,0.,0.,0.,1.,1.,0.;", 0, "PA0,40PD;AA0,0,270;"},
      {"mirrored", "100,0.,0.,0.,1.,0.,0.,1.;", 1, "PA-40,0PD;AA0,0,-90;"},
  };
  for (const TCase& c : kCases) {
    TIgesFile f;
    TIgesEntity arc = E(100, c.params);
    if (c.matrixKind == 1) arc.matrix = 3;
    f.Add(arc);
    f.Add(E(124, "124,-1.,0.,0.,0.,0.,1.,0.,0.,0.,0.,1.,0.;", "00010000"));
    const TOut o = Read(f, false);
    ASSERT_EQ(o.code, 0) << c.name << ": " << o.message;
    EXPECT_EQ(o.body, "SP1;PW0,1;" + c.want) << c.name;
  }

  // A matrix that tilts the arc out of the XY plane: straight segments, at
  // least three, every point on the projected (flattened) circle.
  TIgesFile f;
  TIgesEntity arc = E(100, "100,0.,0.,0.,1.,0.,0.,1.;");
  arc.matrix = 3;
  f.Add(arc);
  const double c = std::cos(0.5), s = std::sin(0.5);
  char m[160];
  std::snprintf(m, sizeof m, "124,1.,0.,0.,0.,0.,%.17g,%.17g,0.,0.,%.17g,%.17g,0.;", c, -s, s, c);
  f.Add(E(124, m, "00010000"));
  const TOut o = Read(f);
  ASSERT_EQ(o.code, 0) << o.message;
  EXPECT_EQ(o.body.find("AA"), std::string::npos);
  const std::vector<TXY> pts = PaPoints(o.body);
  ASSERT_GE(pts.size(), 4u);  // the start and at least three segments
  for (const TXY& p : pts) EXPECT_NEAR(p.x * p.x / 1600 + p.y * p.y / (1600 * c * c), 1.0, 1e-3);
  EXPECT_NEAR(pts.back().x, 0, 0.006);
  EXPECT_NEAR(pts.back().y, 40 * c, 0.006);
}

TEST(IgesDraw, AnArcWithAnUnreadableCentreEndsTheWalk) {
  TIgesFile f;
  f.Add(E(100, "100,0.,x,0.,1.,0.,0.,1.;"));
  f.Add(E(110, "110,0.,0.,0.,1.,0.,0.;"));
  const TOut o = Read(f);
  EXPECT_NE(o.code, 0);
  EXPECT_EQ(o.body.find("PA"), std::string::npos);
}

// ---- splines ---------------------------------------------------------------------------------------

TEST(IgesDraw, ParametricSplinesOfOneSegmentDrawNothing) {
  TIgesFile f;
  f.Add(E(112, "112,3,1,2,1,0.,1.,0.,1.,0.,0.,0.,0.,0.,0.,0.,0.,0.,0.;"));
  EXPECT_EQ(Read(f).body, "SP1;PW0,1;");

  // Two segments: x = u on [0, 1], then x = 1 + 2u on [1, 2]; y = 0.
  TIgesFile g;
  g.Add(E(112,
          "112,3,1,2,2,0.,1.,2.,0.,1.,0.,0.,0.,0.,0.,0.,0.,0.,0.,0.,"
          "1.,2.,0.,0.,0.,0.,0.,0.,0.,0.,0.,0.;"));
  const TOut o = Read(g);
  std::vector<TXY> want{{0, 0}};
  for (int j = 1; j <= 10; ++j) want.push_back({40.0 * j / 10, 0});
  for (int j = 1; j <= 10; ++j) want.push_back({40 + 80.0 * j / 10, 0});
  ExpectNear(PaPoints(o.body), want, "two segments");
  EXPECT_EQ(o.body.back(), ';');
}

TEST(IgesDraw, RationalBSplineSamples) {
  // A quarter circle of radius 2 (degree 2, weights 1, cos 45°, 1) under a
  // rotation of 30° and a move by (3, 4): 21 samples on [0, 1], all on the
  // circle about the moved centre, the last at the end.
  const double w = std::sqrt(0.5);
  char p[300];
  std::snprintf(p, sizeof p, "126,2,2,0,0,1,0,0.,0.,0.,1.,1.,1.,1.,%.17g,1.,2.,0.,0.,2.,2.,0.,0.,2.,0.;", w);
  TIgesFile f;
  TIgesEntity curve = E(126, p);
  curve.matrix = 3;
  f.Add(curve);
  f.Add(RotationMatrix(30, 3, 4));
  const TOut o = Read(f);
  ASSERT_EQ(o.code, 0) << o.message;
  const std::vector<TXY> pts = PaPoints(o.body);
  ASSERT_EQ(pts.size(), 21u);
  const TXY centre = Turned(0, 0, 30, 3, 4);
  for (const TXY& q : pts) EXPECT_NEAR(std::hypot(q.x - centre.x, q.y - centre.y), 80, 0.01);
  ExpectNear({pts.front(), pts.back()}, {Turned(2, 0, 30, 3, 4), Turned(0, 2, 30, 3, 4)}, "ends");

  // Knot ranges: one of 0.2 is still drawn (20 samples and its end); two
  // spans give 41 samples; a single control pair is a line.
  struct TCase {
    const char* params;
    std::size_t points;
  };
  const TCase kCases[] = {
      {"126,1,1,0,0,1,0,0.,0.,0.2,0.2,1.,1.,0.,0.,0.,1.,0.,0.;", 2},
      {"126,2,1,0,0,1,0,0.,0.,0.1,0.3,0.3,1.,1.,1.,0.,0.,0.,1.,0.,0.,1.,1.,0.;", 41},
      {"126,2,2,0,0,1,0,0.,0.,0.,0.2,0.2,0.2,1.,1.,1.,0.,0.,0.,1.,0.,0.,1.,1.,0.;", 21},
      {"126,0,1,0,0,1,0,0.,1.,1.,0.,0.,0.;", 0},
      {"126,2,2,0,0,1,0,0.,0.;", 0},  // the parameters end early
  };
  for (const TCase& c : kCases) {
    TIgesFile g;
    g.Add(E(126, c.params));
    const TOut q = Read(g);
    EXPECT_EQ(q.code, 0) << c.params;
    EXPECT_EQ(PaPoints(q.body).size(), c.points) << c.params;
  }
}

// A B-spline of a degree above the reader's limit is left out and named in
// the open's message with its kind, its count and why, each entity once
// however often a view draws it; a curve within the limit beside it draws.
TEST(IgesDraw, BSplinesAboveTheDegreeLimitAreNamed) {
  TIgesFile f;
  f.Add(E(126, "126,1,1,0,0,1,0,0.,0.,1.,1.,1.,1.,0.,0.,0.,1.,0.,0.;"));
  f.Add(E(126, "126,3000,3000,0,0,1,0,0.,0.;"));
  f.Add(E(126, "126,2,101,0,0,1,0,0.,0.;"));
  f.Add(E(128, "128,1,1,1,200,0,0,1,0,0,0.,0.,1.,1.;"));
  const TOut o = Read(f);
  ASSERT_EQ(o.code, 0) << o.message;
  EXPECT_EQ(PaPoints(o.body).size(), 2u);
  EXPECT_EQ(
      o.message,
      "Not drawn: 2 B-spline curves (126), 1 B-spline surface (128) of a degree above 100: drawing them is "
      "not available in this build.");
  EXPECT_EQ(kv::HighDegreeNote(1, 0),
            "Not drawn: 1 B-spline curve (126) of a degree above 100: drawing them is not available in this "
            "build.");
  EXPECT_EQ(kv::HighDegreeNote(0, 0), "");
}

// ---- conics ---------------------------------------------------------------------------------------------

TEST(IgesDraw, ConicArcs) {
  struct TCase {
    const char* name;
    const char* params;
    int form;
    std::size_t points;
    double (*residual)(double x, double y);  // 0 on the curve (millimetres)
  };
  const TCase kCases[] = {
      // x²/4 + y² = 1 from (2, 0) to (-2, 0): 180° in steps of 2°.
      {"half ellipse", "104,0.25,0.,1.,0.,0.,-1.,0.,2.,0.,-2.,0.;", 1, 91,
       [](double x, double y) { return x * x / 4 + y * y - 1; }},
      {"full ellipse by form 0", "104,0.25,0.,1.,0.,0.,-1.,0.,2.,0.,2.,0.;", 0, 181,
       [](double x, double y) { return x * x / 4 + y * y - 1; }},
      // y² - x² = 1 on its lower branch, from x = -1 to x = 1.
      {"hyperbola", "104,1.,0.,-1.,0.,0.,1.,0.,-1.,-1.4142135623731,1.,-1.4142135623731;", 2, 46,
       [](double x, double y) { return y * y - x * x - 1; }},
      // y = x² (A = 1, E = -1) from x = 0 to 2: 50 steps.
      {"parabola", "104,1.,0.,0.,0.,-1.,0.,0.,0.,0.,2.,4.;", 3, 51,
       [](double x, double y) { return y - x * x; }},
      // A = 0 for an ellipse: square roots of infinity, nothing drawn.
      {"degenerate", "104,0.,0.,1.,0.,0.,-1.,0.,2.,0.,-2.,0.;", 1, 0, nullptr},
      // An ellipse of F > 0: square roots of negative ratios, no parameters.
      {"imaginary ellipse", "104,1.,0.,1.,0.,0.,1.,0.,1.,0.,0.,1.;", 1, 0, nullptr},
  };
  for (const TCase& c : kCases) {
    TIgesFile f;
    f.Add(E(104, c.params, "00000000", c.form));
    const TOut o = Read(f);
    ASSERT_EQ(o.code, 0) << c.name << ": " << o.message;
    const std::vector<TXY> pts = PaPoints(o.body);
    EXPECT_EQ(pts.size(), c.points) << c.name;
    if (c.residual == nullptr) {
      EXPECT_TRUE(pts.empty()) << c.name;
      continue;
    }
    for (const TXY& p : pts) EXPECT_NEAR(c.residual(p.x / 40, p.y / 40), 0, 2e-3) << c.name;
  }
}

// ---- copious data
// ------------------------------------------------------------------------------------------

TEST(IgesDraw, CopiousDataForms) {
  struct TCase {
    int form;
    const char* params;
    std::string want;
  };
  const TCase kCases[] = {
      {11, "106,1,3,0.,0.,0.,1.,0.,1.,1.;", "PA0,0PD;PA40,0,40,40"},
      {63, "106,1,3,0.,0.,0.,1.,0.,1.,1.;", "PA0,0PD;PA40,0,40,40,0,0"},
      {63, "106,1,4,0.,0.,0.,1.,0.,1.,1.,0.,0.;", "PA0,0PD;PA40,0,40,40,0,0"},
      {63, "106,1,3,0.,0.,0.,1.,0.,0.,1.;", "PA0,0PD;PA40,0,0,40,0,0"},  // last differs in Y only
      {63, "106,1,3,0.,0.,0.,1.,0.,1.,0.;", "PA0,0PD;PA40,0,40,0,0,0"},  // in X only
      {63, "106,2,2,0.,0.,5.,1.,0.,5.;", "PA0,0PD;PA40,0,0,0"},
      {20, "106,1,4,0.,0.,0.,1.,0.,2.,0.,3.,0.;", "PA0,0PD;PA40,0PU;PA80,0PD;PA120,0"},
      {40, "106,1,4,0.,9.,9.,1.,0.,2.,0.,3.,0.;", "PA40,0PD;PA80,0PU;PA120,0"},
      {1, "106,1,1,0.,1.,1.;", "PA40,30PD;PA40,50PU;PA30,33PD;PA50,47PU;PA30,47PD;PA50,33"},
  };
  for (const TCase& c : kCases) {
    TIgesFile f;
    f.Add(E(106, c.params, "00000000", c.form));
    const TOut o = Read(f, false);
    ASSERT_EQ(o.code, 0) << c.params;
    EXPECT_EQ(o.body, "SP1;PW0,1;" + c.want) << "form " << c.form << ": " << c.params;
  }
}

// ---- groups under placements
// -------------------------------------------------------------------------------

TEST(IgesDraw, SubfigureInstancesTurnTheirOffsets) {
  // 408 at (10, 0), scale 2, with its own rotation of 90° about Z, of a
  // definition that holds a line from (0, 0) to (1, 0) and a point at
  // (0, 1) that carries a further subfigure holding the same line. A
  // definition point is scaled, moved by the instance offset, then turned:
  // the line runs from (10, 0) to (12, 0) before the turn, and the inner
  // line, at the scaled point (0, 2), from (10, 2) to (12, 2).
  TIgesFile f;
  f.Add(E(110, "110,0.,0.,0.,1.,0.,0.;", kDependent));  // 1
  f.Add(E(308, "308,0,4HBOLT,1,1;", kDependent));       // 3
  f.Add(E(116, "116,0.,1.,0.,3;", kDependent));         // 5
  f.Add(E(308, "308,1,3HNUT,2,1,5;", kDependent));      // 7
  TIgesEntity inst = E(408, "408,7,10.,0.,0.,2.;");     // 9
  inst.matrix = 11;
  f.Add(inst);
  f.Add(RotationMatrix(90, 0, 0));  // 11
  const TOut o = Read(f);
  ASSERT_EQ(o.code, 0) << o.message;
  ExpectNear(PaPoints(o.body), {Turned(10, 0, 90), Turned(12, 0, 90), Turned(10, 2, 90), Turned(12, 2, 90)},
             "instance");

  // The same instance inside a second one turned by -90° and moved by
  // (100, 0): the inner instance's offset is turned with it.
  TIgesFile g = f;
  g.entities[4].status = kDependent;
  g.Add(E(308, "308,1,5HOUTER,1,9;", kDependent));    // 13
  TIgesEntity outer = E(408, "408,13,0.,0.,0.,1.;");  // 15
  outer.matrix = 17;
  g.Add(outer);
  g.Add(RotationMatrix(-90, 100, 0));  // 17
  const TOut q = Read(g);
  ASSERT_EQ(q.code, 0) << q.message;
  // A turn by 90° and back by -90°: moved by (100, 0) only.
  ExpectNear(PaPoints(q.body), {{4400, 0}, {4480, 0}, {4400, 80}, {4480, 80}}, "nested");
}

TEST(IgesDraw, GroupsDrawTheirMembersUnderTheEntitysPlacement) {
  // A composite of a line and an arc, an associativity group and a curve on
  // a surface, all seen through a drawing view rotated by 30° and moved.
  TIgesFile f;
  f.Add(E(110, "110,0.,0.,0.,1.,0.,0.;", kDependent));               // 1
  f.Add(E(100, "100,0.,1.,1.,1.,0.,2.,1.;", kDependent));            // 3
  f.Add(E(102, "102,2,1,3;"));                                       // 5
  f.Add(E(110, "110,5.,5.,0.,6.,5.,0.;", kDependent));               // 7
  f.Add(E(402, "402,1,7;", "00000000", 1));                          // 9
  f.Add(E(110, "110,7.,0.,0.,7.,1.,0.;", kDependent));               // 11
  f.Add(E(142, "142,0,0,0,11,1;"));                                  // 13
  f.Add(E(404, "404,1,0,3.,4.,0.785398163397448;", "00000100", 1));  // 15: a 45° view at (3, 4)
  const TOut o = Read(f);
  ASSERT_EQ(o.code, 0) << o.message;
  EXPECT_EQ(o.message, "");
  const double t = 45;
  ExpectNear(PaPoints(o.body),
             {Turned(0, 0, t, 3, 4), Turned(1, 0, t, 3, 4), Turned(1, 0, t, 3, 4), Turned(5, 5, t, 3, 4),
              Turned(6, 5, t, 3, 4), Turned(7, 0, t, 3, 4), Turned(7, 1, t, 3, 4)},
             "groups");
  // The arc about (1, 1) from (1, 0) to (2, 1) keeps its 90° sweep.
  const TXY centre = Turned(1, 1, t, 3, 4);
  const std::size_t aa = o.body.find("AA");
  ASSERT_NE(aa, std::string::npos) << o.body;
  double cx, cy, sweep;
  ASSERT_EQ(std::sscanf(o.body.c_str() + aa, "AA%lf,%lf,%lf;", &cx, &cy, &sweep), 3);
  EXPECT_NEAR(cx, centre.x, 0.006);
  EXPECT_NEAR(cy, centre.y, 0.006);
  EXPECT_NEAR(sweep, 90, 0.01);
}

TEST(IgesDraw, SectionedAreas) {
  // A circle of radius 1 as the exterior, one of 0.25 as the island. The
  // fill type comes first; the boundaries select their own pens.
  struct TCase {
    int form;
    const char* params;
    const char* want;
  };
  const TCase kCases[] = {
      {0, "230,1,1,0.,0.,0.,2.,0.5235987755983,1,3;",
       "FT3,80,30;SP1;PW0,1;PA0,0PD;PM0CI40;PM1PU;PA0,0PD;CI10;PM2FPEP"},
      // Form 1: the exterior outside polygon mode, the island starts it;
      // unreadable distance and angle: 40 plotter units and 90°.
      {1, "230,1,16,0.,0.,0.,x,x,1,3;", "FT4,40,90;SP1;PW0,1;PA0,0PD;CI40;PU;PA0,0PD;PM0CI10;PM2FPEP"},
      {0, "230,1,19,0.,0.,0.,1.,0.,-1,3;", "FT1;PM2SP1;PW0,1;FPEP"},
      {0, "230,1,0,0.,0.,0.,1.,0.,0;", "SP1;PW0,1;PA0,0PD;PM0CI40;PM2EP"},
      {0, "230,1,25,0.,0.,0.,1.,0.,0;", "FT10,30;SP1;PW0,1;PA0,0PD;PM0CI40;PM2FPEP"},
      // A line is not a boundary.
      {0, "230,7,1,0.,0.,0.,1.,0.,0;", "FT3,40,0;PM2SP1;PW0,1;FPEP"},
  };
  for (const TCase& c : kCases) {
    TIgesFile f;
    f.Add(E(100, "100,0.,0.,0.,1.,0.,1.,0.;", kDependent));    // 1
    f.Add(E(100, "100,0.,0.,0.,.25,0.,.25,0.;", kDependent));  // 3
    f.Add(E(230, c.params, "00000000", c.form));               // 5
    f.Add(E(110, "110,0.,0.,0.,1.,0.,0.;", kDependent));       // 7
    const TOut o = Read(f, false);
    ASSERT_EQ(o.code, 0) << c.params << ": " << o.message;
    EXPECT_EQ(o.body, c.want) << c.params;
  }
}

TEST(IgesDraw, CyclesAndSelfReferencesEnd) {
  TIgesFile f;
  f.Add(E(110, "110,0.,0.,0.,1.,0.,0.;", kDependent));  // 1
  f.Add(E(102, "102,2,1,3;", kDependent));              // 3: itself
  f.Add(E(308, "308,0,1HA,2,1,7;", kDependent));        // 5
  f.Add(E(408, "408,5,1.,0.,0.,1.;", kDependent));      // 7: its own definition's member
  f.Add(E(402, "402,2,1,9;", "00000000", 1));           // 9: itself
  f.Add(E(102, "102,1,3;"));                            // 11
  f.Add(E(408, "408,5,0.,0.,0.,1.;"));                  // 13
  f.Add(E(142, "142,0,0,0,15,0;"));                     // 15: itself
  const TOut o = Read(f);
  ASSERT_EQ(o.code, 0) << o.message;
  EXPECT_EQ(o.message, "");
  // The group's line (the group within itself is skipped), the line of the
  // composite that holds the self-referring one, the line of the
  // definition (its instance inside it is skipped); the curve on a surface
  // that names itself draws nothing.
  EXPECT_EQ(PaPoints(o.body).size(), 2u + 2u + 2u) << o.body;
}

TEST(IgesDraw, GroupMembersOfTheWrongTypeEndTheRead) {
  TIgesFile f;
  f.Add(E(110, "100,0.,0.,0.,1.,0.,0.;", kDependent));  // parameters of another type
  f.Add(E(102, "102,1,1;"));
  const TOut o = Read(f);
  EXPECT_EQ(o.code, -1);
  // The message, then the member that failed.
  EXPECT_EQ(o.message,
            std::string(kv::kIgesGroupTypeMismatch) +
                "\r\nDrawing the entities: entity 110 (form 0) of directory entry 1, its parameters "
                "at line 9: a group member whose parameters begin with \"100\".");
}

TEST(IgesDraw, TypesStillWithoutDrawingAreCounted) {
  // A table without two of the surface handlers.
  kv::TIgesHooks hooks;
  kv::AddIgesDrawHandlers(hooks);
  hooks.Set(118, nullptr);
  hooks.Set(114, nullptr);
  TIgesFile f;
  f.Add(E(110, "110,0.,0.,0.,1.,0.,0.;"));
  f.Add(E(118, "118,0;"));
  f.Add(E(114, "114,0;"));
  const std::string text = f.Text();
  kv::TIgesReader r(text, hooks);
  EXPECT_EQ(r.Run(), 0);
  EXPECT_EQ(r.UndrawnEntities, 2);
  EXPECT_EQ(kv::UndrawnNote(2),
            "2 IGES entities are not drawn: drawing IGES entities is not available in this build.");
}

TEST(IgesDraw, ConicsCopiousDataSplinesAndAreasTurnWithTheirView) {
  // Each entity alone, then seen through a drawing view turned by 30° and
  // moved to (3, 4): every point is the unturned one, turned and moved.
  // (The unturned points are checked against the definitions above.)
  struct TCase {
    int type, form;
    const char* params;
  };
  const TCase kCases[] = {
      {104, 1, "104,0.25,0.,1.,0.,0.,-1.,0.,2.,0.,0.,1.;"},
      {106, 12, "106,2,3,0.,0.,1.,1.,0.,1.,2.,1.,1.;"},
      {112, 0,
       "112,3,1,2,2,0.,1.,2.,0.,1.,0.,0.,0.,0.,0.,0.,0.,0.,0.,0.,"
       "1.,0.,0.,0.,0.,1.,0.,1.,0.,0.,0.,0.;"},
      {230, 0, "230,3,1,0.,0.,0.,1.,0.,0;"},
  };
  for (const TCase& c : kCases) {
    TIgesFile plain;
    plain.Add(E(c.type, c.params, "00000000", c.form));                  // 1
    plain.Add(E(106, "106,1,3,0.,1.,1.,2.,1.,1.,2.;", kDependent, 63));  // 3: an area's boundary
    TIgesFile turned = plain;
    turned.Add(E(404, "404,1,0,3.,4.,0.5235987755983;", "00000100", 1));
    const TOut a = Read(plain), b = Read(turned);
    ASSERT_EQ(a.code, 0) << c.params;
    ASSERT_EQ(b.code, 0) << c.params;
    std::vector<TXY> want;
    for (const TXY& p : PaPoints(a.body)) want.push_back(Turned(p.x / 40, p.y / 40, 30, 3, 4));
    ASSERT_GE(want.size(), 2u) << c.params;
    // Both outputs are rounded to two decimals.
    ExpectNear(PaPoints(b.body), want, c.params, 0.015);
  }
}

// Arcs whose ends lie a hair apart, astride an axis, under every planar
// placement: a circular arc (100) turned a quarter or mirrored keeps its
// own sweep, its sense turned by the mirror, and is a whole circle only when
// its record's ends are one point; an ellipse arc (104) of 1 km whose ends
// lie either side of an axis by a sliver is that sliver, never the whole
// ellipse.
TEST(IgesDraw, ArcsWhoseEndsNearlyMeetKeepTheirOwnSweep) {
  struct TPlace {
    const char* name;
    const char* matrix;  // "" for none
    bool mirrors;
  };
  const TPlace places[] = {{"none", "", false},
                           {"quarter turn", "124,0.,-1.,0.,0.,1.,0.,0.,0.,0.,0.,1.,0.;", false},
                           {"mirror in x", "124,-1.,0.,0.,0.,0.,1.,0.,0.,0.,0.,1.,0.;", true},
                           {"mirror in y", "124,1.,0.,0.,0.,0.,-1.,0.,0.,0.,0.,1.,0.;", true}};
  for (const TPlace& p : places) {
    for (const double eps : {3.5e-12, 1e-9, 1e-6}) {
      for (const bool longWay : {false, true}) {
        SCOPED_TRACE(std::string(p.name) + (longWay ? ", the long way" : ", the short way") + ", ends " +
                     std::to_string(eps) + " rad apart");
        // Centre (0, 0), radius 1 mm, from just below the x axis to just above
        // it (or back, the long way round).
        const double y = std::sin(eps / 2), x = std::cos(eps / 2);
        char params[200];
        std::snprintf(params, sizeof params, "100,0.,0.,0.,%.17g,%.17g,%.17g,%.17g;", x, longWay ? y : -y, x,
                      longWay ? -y : y);
        TIgesFile f;
        TIgesEntity arc = E(100, params);
        if (*p.matrix) arc.matrix = 3;
        f.Add(arc);
        if (*p.matrix) f.Add(E(124, p.matrix, "00010000"));
        const TOut o = Read(f);
        ASSERT_EQ(o.code, 0) << o.message;
        EXPECT_EQ(o.body.find("CI"), std::string::npos) << o.body;
        const std::size_t aa = o.body.find("AA");
        if (!longWay) {
          EXPECT_EQ(aa, std::string::npos) << "a chord of a hair, not a circle: " << o.body;
          continue;
        }
        ASSERT_NE(aa, std::string::npos) << o.body;
        const double sweep = std::atof(o.body.c_str() + o.body.find(',', o.body.find(',', aa) + 1) + 1);
        EXPECT_NEAR(sweep, p.mirrors ? -360 : 360, 1e-4) << o.body;
      }
    }
  }
  // 104: x²/a² + y²/b² = 1 with a = 1 km, b = 0.5 km, from below the axis to
  // above it through the major axis's end, a sliver of the ellipse.
  for (const double eps : {2e-9, 1e-6}) {
    for (const double axis : {0.0, 180.0}) {
      SCOPED_TRACE("ellipse ends " + std::to_string(eps) + " degrees apart about " + std::to_string(axis));
      const double a = 1e6, b = 5e5, t1 = (axis - eps / 2) * std::numbers::pi / 180,
                   t2 = (axis + eps / 2) * std::numbers::pi / 180;
      char params[300];
      std::snprintf(params, sizeof params, "104,%.17g,0.,%.17g,0.,0.,-1.,0.,%.17g,%.17g,%.17g,%.17g;",
                    1 / (a * a), 1 / (b * b), a * std::cos(t1), b * std::sin(t1), a * std::cos(t2),
                    b * std::sin(t2));
      TIgesFile f;
      f.Add(E(104, params, "00000000", 1));
      const TOut o = Read(f);
      ASSERT_EQ(o.code, 0) << o.message;
      const std::vector<TXY> pts = PaPoints(o.body);
      ASSERT_FALSE(pts.empty()) << o.body;
      for (const TXY& q : pts) EXPECT_NEAR(std::fabs(q.x), a * 40, 1) << "a point away from the sliver";
    }
  }
}

// An ellipse arc (104) of 1 km is drawn with chords that keep within a
// plotter unit of the curve (2 degrees a chord left it by 152 mm), and a
// small one keeps its 2-degree chords.
TEST(IgesDraw, EllipseChordsFollowTheDrawnSize) {
  for (const double a : {2.0, 1e6}) {
    SCOPED_TRACE(a);
    const double b = a / 2;
    char params[300];
    std::snprintf(params, sizeof params, "104,%.17g,0.,%.17g,0.,0.,-1.,0.,%.17g,0.,%.17g,0.;", 1 / (a * a),
                  1 / (b * b), a, -a);
    TIgesFile f;
    f.Add(E(104, params, "00000000", 1));
    const TOut o = Read(f);
    ASSERT_EQ(o.code, 0) << o.message;
    const std::vector<TXY> pts = PaPoints(o.body);
    ASSERT_GE(pts.size(), 91u);
    if (a < 10) {
      EXPECT_EQ(pts.size(), 91u);
    }
    double worst = 0;
    for (std::size_t k = 1; k < pts.size(); ++k) {
      // The chord's middle against the curve along the ray through it, in mm.
      const double mx = (pts[k - 1].x + pts[k].x) / 80, my = (pts[k - 1].y + pts[k].y) / 80;
      const double onCurve = 1 / std::sqrt(mx * mx / (a * a) + my * my / (b * b));
      worst = std::max(worst, std::hypot(mx, my) * std::fabs(onCurve - 1));
    }
    EXPECT_LT(worst, 0.05) << pts.size() << " points";
  }
}
