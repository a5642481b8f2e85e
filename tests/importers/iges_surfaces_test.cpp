// IGES surfaces as wireframes: small hand-written surfaces whose lines are
// worked out here from the IGES definitions (rulings, meridians and
// parallels, generatrix lines, iso-parameter grids), trimmed surfaces, and
// counts in the file that the parameters do not hold.
#include "importers/iges/iges_surfaces.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

#include "tests/importers/iges_test_file.h"

namespace {

using kvtest::E;
using kvtest::TIgesFile;

constexpr const char* kDependent = "00010000";  // visible, physically dependent
constexpr double kPi = std::numbers::pi;

struct TXY {
  double x, y;
};
using TStroke = std::vector<TXY>;

kvtest::TIgesOut Read(const TIgesFile& f) { return kvtest::ReadIges(f, true); }

// The pen-down polylines of the output, in millimetres: each starts at the
// point the pen went down on and holds every point drawn after it.
std::vector<TStroke> Strokes(const std::string& s) {
  std::vector<TStroke> out;
  TXY pen{0, 0};
  bool down = false;
  std::size_t i = 0;
  while (i + 1 < s.size()) {
    if (!std::isupper((unsigned char)s[i]) || !std::isupper((unsigned char)s[i + 1])) {
      ++i;
      continue;
    }
    const std::string cmd = s.substr(i, 2);
    i += 2;
    std::vector<double> v;
    while (i < s.size() && (std::isdigit((unsigned char)s[i]) || s[i] == '-' || s[i] == '.' || s[i] == ',')) {
      if (s[i] == ',') {
        ++i;
        continue;
      }
      char* end;
      v.push_back(std::strtod(s.c_str() + i, &end));
      i = std::size_t(end - s.c_str());
    }
    if (cmd == "PU") {
      down = false;
    } else if (cmd == "PD") {
      if (!down) out.push_back({pen});
      down = true;
    } else if (cmd == "PA") {
      for (std::size_t k = 0; k + 1 < v.size(); k += 2) {
        pen = {v[k] / 40, v[k + 1] / 40};
        if (down) out.back().push_back(pen);
      }
    }
  }
  return out;
}

// Within the two decimals of the output (in plotter units).
void ExpectStroke(const TStroke& got, const TStroke& want, const std::string& what, double mm = 0.0003) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_NEAR(got[i].x, want[i].x, mm) << what << " point " << i;
    EXPECT_NEAR(got[i].y, want[i].y, mm) << what << " point " << i;
  }
}

std::string Num(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  std::string s = buf;
  if (s.find_first_of(".e") == std::string::npos) s += '.';
  return s;
}

}  // namespace

// A ruled surface between two lines: both lines, then 31 straight
// rulings at equal arc lengths of each; DIRFLG 1 runs the second curve
// backwards, joining the start of the first with the end of the second.
TEST(IgesSurfaces, RuledSurfaceBetweenTwoLines) {
  for (const int dirflg : {0, 1}) {
    TIgesFile f;
    f.Add(E(110, "110,0.,0.,0.,30.,0.,0.;", kDependent));    // 1
    f.Add(E(110, "110,0.,10.,0.,60.,10.,0.;", kDependent));  // 3
    kvtest::TIgesEntity ruled = E(118, "118,1,3," + std::to_string(dirflg) + ",0;");
    ruled.colour = 3;
    f.Add(ruled);
    const kvtest::TIgesOut o = Read(f);
    ASSERT_EQ(o.code, 0) << o.message;
    const std::string what = "DIRFLG " + std::to_string(dirflg);
    const std::vector<TStroke> s = Strokes(o.body);
    ASSERT_EQ(s.size(), 2u + 31u) << what << "\n" << o.body;
    ExpectStroke(s[0], {{0, 0}, {30, 0}}, what);
    ExpectStroke(s[1], {{0, 10}, {60, 10}}, what);
    // The rulings are drawn with the surface's own pen, after its curves.
    const std::size_t pen = o.body.find("SP3;");
    ASSERT_NE(pen, std::string::npos) << o.body;
    EXPECT_GT(pen, o.body.find("PA2400,400"));
    for (int k = 0; k <= 30; ++k) {
      const double x2 = dirflg == 0 ? 2.0 * k : 60.0 - 2.0 * k;
      ExpectStroke(s[std::size_t(2 + k)], {{double(k), 0}, {x2, 10}}, what + " ruling " + std::to_string(k));
    }
  }
}

// Meridians are the generatrix turned counter-clockwise about the axis
// directed from its first point to its second; parallels join the 31
// turned copies of each of its 31 points. A full turn closes them.
TEST(IgesSurfaces, SurfaceOfRevolutionMeridiansAndParallels) {
  struct TCase {
    const char* what;
    const char* axis;
    double sa, ta;
    double sense;  // +1 counter-clockwise seen from above
  };
  const TCase kCases[] = {
      {"full turn", "110,5.,5.,0.,5.,5.,1.;", 0, 2 * kPi, 1},
      {"quarter turn", "110,5.,5.,0.,5.,5.,1.;", 0, kPi / 2, 1},
      {"axis pointing down", "110,5.,5.,1.,5.,5.,0.;", kPi / 4, kPi, -1},
  };
  for (const TCase& c : kCases) {
    TIgesFile f;
    f.Add(E(110, c.axis, kDependent));                       // 1: the axis
    f.Add(E(110, "110,15.,5.,0.,25.,5.,10.;", kDependent));  // 3: the generatrix
    f.Add(E(120, "120,1,3," + Num(c.sa) + "," + Num(c.ta) + ";"));
    const kvtest::TIgesOut o = Read(f);
    ASSERT_EQ(o.code, 0) << o.message;
    const std::vector<TStroke> s = Strokes(o.body);
    // 31 meridians and 31 parallels; the generatrix is not drawn by itself
    // (the first meridian is the generatrix turned by SA).
    ASSERT_EQ(s.size(), 31u + 31u) << c.what;
    // Point i of the generatrix at 1/30 of its length steps: 10 + i/3 from
    // the axis.
    auto at = [&](int k, int i) {
      const double a = c.sense * (c.sa + k * (c.ta - c.sa) / 30);
      const double r = 10 + i / 3.0;
      return TXY{5 + r * std::cos(a), 5 + r * std::sin(a)};
    };
    for (int k = 0; k <= 30; ++k) {
      TStroke want;
      for (int i = 0; i <= 30; ++i) want.push_back(at(k, i));
      ExpectStroke(s[std::size_t(k)], want, std::string(c.what) + " meridian " + std::to_string(k));
    }
    for (int i = 0; i <= 30; ++i) {
      TStroke want;
      for (int k = 0; k <= 30; ++k) want.push_back(at(k, i));
      ExpectStroke(s[std::size_t(31 + i)], want, std::string(c.what) + " parallel " + std::to_string(i));
    }
    if (c.ta == 2 * kPi) {
      for (int i = 0; i <= 30; ++i) {
        EXPECT_EQ(s[std::size_t(31 + i)].front().x, s[std::size_t(31 + i)].back().x) << i;
        EXPECT_EQ(s[std::size_t(31 + i)].front().y, s[std::size_t(31 + i)].back().y) << i;
      }
    }
  }
}

TEST(IgesSurfaces, SurfaceOfRevolutionAboutAnythingButALineDrawsNothing) {
  TIgesFile f;
  f.Add(E(100, "100,0.,0.,0.,1.,0.,1.,0.;", kDependent));  // 1: an arc as axis
  f.Add(E(110, "110,15.,5.,0.,25.,5.,10.;", kDependent));  // 3
  f.Add(E(120, "120,1,3,0.,6.2831853;"));
  const kvtest::TIgesOut o = Read(f);
  ASSERT_EQ(o.code, 0) << o.message;
  EXPECT_EQ(o.body, "");
}

// 31 generatrix lines from the directrix's points at equal arc lengths to
// those points moved by (LX, LY) minus its start; then the directrix moved,
// then in place, as 31-point polylines.
TEST(IgesSurfaces, TabulatedCylinder) {
  TIgesFile f;
  f.Add(E(110, "110,2.,1.,0.,32.,1.,0.;", kDependent));  // 1: the directrix
  f.Add(E(122, "122,1,7.,21.,0.;"));
  const kvtest::TIgesOut o = Read(f);
  ASSERT_EQ(o.code, 0) << o.message;
  const std::vector<TStroke> s = Strokes(o.body);
  ASSERT_EQ(s.size(), 1u + 31u + 2u);
  ExpectStroke(s[0], {{2, 1}, {32, 1}}, "directrix");
  TStroke moved, inPlace;
  for (int k = 0; k <= 30; ++k) {
    ExpectStroke(s[std::size_t(1 + k)], {{2.0 + k, 1}, {7.0 + k, 21}}, "generatrix " + std::to_string(k));
    moved.push_back({7.0 + k, 21});
    inPlace.push_back({2.0 + k, 1});
  }
  ExpectStroke(s[32], moved, "moved directrix");
  ExpectStroke(s[33], inPlace, "directrix in place");
}

// A quarter of an annulus as a rational B-spline surface (degree 2 in s
// with the weights of a circle, degree 1 in t): a 20 x 20 grid, 20 lines
// along t, then 20 along s; the s lines are arcs.
TEST(IgesSurfaces, RationalBSplineSurfaceGrid) {
  const double w = std::sqrt(0.5);
  const std::string params = "128,2,1,2,1,0,0,1,0,0,0.,0.,0.,1.,1.,1.,0.,0.,1.,1.,1.," + Num(w) + ",1.,1.," +
                             Num(w) +
                             ",1.,"
                             "10.,0.,0.,10.,10.,0.,0.,10.,0.,20.,0.,0.,20.,20.,0.,0.,20.,0.,0.,1.,0.,1.;";
  TIgesFile f;
  f.Add(E(128, params));
  const kvtest::TIgesOut o = Read(f);
  ASSERT_EQ(o.code, 0) << o.message;
  const std::vector<TStroke> s = Strokes(o.body);
  ASSERT_EQ(s.size(), 40u);
  for (int i = 0; i < 20; ++i) {
    // Line i along t: radius 10 to 20 at the angle of sample i.
    ASSERT_EQ(s[std::size_t(i)].size(), 20u);
    const TXY a = s[std::size_t(i)].front(), b = s[std::size_t(i)].back();
    EXPECT_NEAR(std::hypot(a.x, a.y), 10, 0.0003) << i;
    EXPECT_NEAR(std::hypot(b.x, b.y), 20, 0.0003) << i;
    EXPECT_NEAR(std::atan2(a.y, a.x), std::atan2(b.y, b.x), 1e-4) << i;
    // Line i along s: an arc of radius 10 + 10 i / 19 from the x axis to
    // the y axis.
    const TStroke& arc = s[std::size_t(20 + i)];
    ASSERT_EQ(arc.size(), 20u);
    for (const TXY& p : arc) EXPECT_NEAR(std::hypot(p.x, p.y), 10 + 10.0 * i / 19, 0.0004) << i;
    EXPECT_NEAR(arc.front().y, 0, 0.0003);
    EXPECT_NEAR(arc.back().x, 0, 0.0003);
  }
}

// Two bicubic patches along u (the second runs over a u interval of 2),
// one along v: 11 lines in u a patch with 11 points, 11 lines in v over
// both patches, their shared points written twice. The third set of each
// u patch is not a patch.
TEST(IgesSurfaces, ParametricSplineSurfaceGrid) {
  auto patch = [](double ax, double bx, double ey) {
    std::string s;
    for (int k = 0; k < 48; ++k) {
      const double v = k == 0 ? ax : k == 1 ? bx : k == 16 + 4 ? ey : 0;
      s += Num(v) + ",";
    }
    return s;
  };
  std::string junk;
  for (int k = 0; k < 48; ++k) junk += "999.,";
  std::string params = "114,3,1,2,1,0.,1.,3.,0.,2.," + patch(0, 10, 5) + junk + patch(10, 5, 5) + junk;
  params.back() = ';';
  TIgesFile f;
  f.Add(E(114, params));
  const kvtest::TIgesOut o = Read(f);
  ASSERT_EQ(o.code, 0) << o.message;
  const std::vector<TStroke> s = Strokes(o.body);
  ASSERT_EQ(s.size(), 22u + 11u);
  auto x = [](int i, int j) { return i == 0 ? j : 10 + 5 * (2.0 * j / 10); };
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j <= 10; ++j) {
      TStroke want;
      for (int l = 0; l <= 10; ++l) want.push_back({x(i, j), 5 * (2.0 * l / 10)});
      ExpectStroke(s[std::size_t(i * 11 + j)], want, "u line " + std::to_string(i * 11 + j));
    }
  }
  for (int l = 0; l <= 10; ++l) {
    TStroke want;
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j <= 10; ++j) want.push_back({x(i, j), 5 * (2.0 * l / 10)});
    ExpectStroke(s[std::size_t(22 + l)], want, "v line " + std::to_string(l));
  }
}

// The base surface and the outer boundary (a curve on the surface whose
// model-space curve is a composite of lines); the inner boundary, far
// away, is not drawn.
TEST(IgesSurfaces, TrimmedSurfaceDrawsItsBaseAndOuterBoundaryOnly) {
  TIgesFile f;
  f.Add(E(128,
          "128,1,1,1,1,0,0,1,0,0,0.,0.,1.,1.,0.,0.,1.,1.,1.,1.,1.,1.,0.,0.,0.,10.,0.,0.,0.,10.,0.,10.,10.,0.,"
          "0.,1.,0.,1.;",
          kDependent));                                         // 1
  f.Add(E(110, "110,0.,0.,0.,10.,0.,0.;", kDependent));         // 3
  f.Add(E(110, "110,10.,0.,0.,10.,10.,0.;", kDependent));       // 5
  f.Add(E(102, "102,2,3,5;", kDependent));                      // 7
  f.Add(E(142, "142,1,1,0,7,1;", kDependent));                  // 9: outer
  f.Add(E(110, "110,100.,100.,0.,110.,100.,0.;", kDependent));  // 11
  f.Add(E(142, "142,1,1,0,11,1;", kDependent));                 // 13: inner
  f.Add(E(144, "144,1,1,1,9,13;"));
  const kvtest::TIgesOut o = Read(f);
  ASSERT_EQ(o.code, 0) << o.message;
  const std::vector<TStroke> s = Strokes(o.body);
  ASSERT_EQ(s.size(), 40u + 2u) << o.body;
  for (std::size_t i = 0; i < 40; ++i)
    for (const TXY& p : s[i]) EXPECT_TRUE(p.x >= 0 && p.x <= 10 && p.y >= 0 && p.y <= 10);
  ExpectStroke(s[40], {{0, 0}, {10, 0}}, "outer boundary");
  ExpectStroke(s[41], {{10, 0}, {10, 10}}, "outer boundary");
}

// A surface under a turning placement is the unturned one turned: a drawing
// view, or the surface's own matrix (which its curves and axis follow).
TEST(IgesSurfaces, SurfacesTurnWholeWithTheirPlacement) {
  const double a = kPi / 6;
  char matrix[200];
  std::snprintf(matrix, sizeof matrix, "124,%.17g,%.17g,0.,3.,%.17g,%.17g,0.,4.,0.,0.,1.,0.;", std::cos(a),
                -std::sin(a), std::sin(a), std::cos(a));
  struct TSurface {
    const char* what;
    std::vector<kvtest::TIgesEntity> entities;  // the surface last
  };
  const TSurface kSurfaces[] = {
      {"revolution",
       {E(110, "110,5.,5.,0.,5.,5.,1.;", kDependent), E(110, "110,15.,5.,0.,25.,5.,10.;", kDependent),
        E(120, "120,1,3,0.,1.5;")}},
      {"ruled",
       {E(110, "110,0.,0.,0.,30.,0.,0.;", kDependent), E(100, "100,0.,0.,10.,5.,10.,-5.,10.;", kDependent),
        E(118, "118,1,3,1,0;")}},
      {"tabulated", {E(100, "100,0.,0.,0.,5.,0.,0.,5.;", kDependent), E(122, "122,1,7.,21.,3.;")}},
  };
  for (const TSurface& c : kSurfaces) {
    TIgesFile plain;
    for (const kvtest::TIgesEntity& e : c.entities) plain.Add(e);
    TIgesFile viewed = plain;
    viewed.Add(E(404, "404,1,0,3.,4.," + Num(a) + ";", "00000100", 1));
    TIgesFile own = plain;
    const int m = own.Add(E(124, matrix, kDependent));
    own.entities[own.entities.size() - 2].matrix = m;
    const std::vector<TStroke> want0 = Strokes(Read(plain).body);
    ASSERT_GT(want0.size(), 31u) << c.what;
    for (const TIgesFile* f : {&viewed, &own}) {
      const kvtest::TIgesOut o = Read(*f);
      ASSERT_EQ(o.code, 0) << o.message;
      const std::vector<TStroke> got = Strokes(o.body);
      ASSERT_EQ(got.size(), want0.size()) << c.what;
      for (std::size_t k = 0; k < got.size(); ++k) {
        TStroke want;
        for (const TXY& p : want0[k])
          want.push_back(
              {std::cos(a) * p.x - std::sin(a) * p.y + 3, std::sin(a) * p.x + std::cos(a) * p.y + 4});
        ExpectStroke(got[k], want, std::string(c.what) + " stroke " + std::to_string(k), 0.0006);
      }
    }
  }
}

// Counts read from the file that its parameters do not hold draw nothing
// and size nothing; curves of zero length give rulings of zero step.
TEST(IgesSurfaces, CountsBeyondTheParametersAndDegenerateCurves) {
  struct TCase {
    const char* what;
    std::vector<kvtest::TIgesEntity> entities;
    std::size_t strokes;
  };
  const TCase kCases[] = {
      {"114 with 2^31 - 1 patches", {E(114, "114,3,1,2147483647,2147483647,0.,1.,2.;")}, 0},
      {"114 with a patch cut short", {E(114, "114,3,1,1,1,0.,1.,0.,1.,1.,2.,3.;")}, 0},
      {"128 with 2^31 - 1 control points", {E(128, "128,2147483647,2147483647,1,1,0,0,1,0,0,0.,0.,1.;")}, 0},
      {"128 with knots that go back",
       {E(128,
          "128,1,1,1,1,0,0,1,0,0,1.,1.,0.,0.,0.,0.,1.,1.,1.,1.,1.,1.,0.,0.,0.,1.,0.,0.,0.,1.,0.,1.,1.,0.;")},
       0},
      {"128 whose weights are all 0",
       {E(128,
          "128,1,1,1,1,0,0,1,0,0,0.,0.,1.,1.,0.,0.,1.,1.,0.,0.,0.,0.,0.,0.,0.,1.,0.,0.,0.,1.,0.,1.,1.,0.;")},
       0},
      {"128 of degree beyond the limit", {E(128, "128,1,1,1000,1,0,0,1,0,0;")}, 0},
      {"118 between a point and a line of zero length",
       {E(110, "110,1.,1.,0.,1.,1.,0.;", kDependent), E(110, "110,5.,5.,0.,5.,5.,0.;", kDependent),
        E(118, "118,1,3,0,0;")},
       2 + 31},
      {"118 whose curves are not curves",
       {E(118, "118,1,1,0,0;")},  // itself
       0},
      {"120 whose generatrix has zero length",
       {E(110, "110,0.,0.,0.,0.,0.,1.;", kDependent), E(110, "110,5.,5.,0.,5.,5.,0.;", kDependent),
        E(120, "120,1,3,0.,6.3;")},
       31 + 31},
  };
  for (const TCase& c : kCases) {
    TIgesFile f;
    for (const kvtest::TIgesEntity& e : c.entities) f.Add(e);
    const kvtest::TIgesOut o = Read(f);
    EXPECT_EQ(o.code, 0) << c.what << ": " << o.message;
    const std::vector<TStroke> s = Strokes(o.body);
    EXPECT_EQ(s.size(), c.strokes) << c.what << "\n" << o.body;
    for (const TStroke& st : s)
      for (const TXY& p : st) EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y)) << c.what;
    EXPECT_EQ(o.body.find("nan"), std::string::npos) << c.what;
  }
}

// The arc-length walk interpolates inside segments, steps over segments of
// zero length and stops at the last point.
TEST(IgesSurfaces, ArcLengthWalk) {
  const std::vector<kv::TPoint3> poly = {{0, 0, 0}, {3, 0, 0}, {3, 0, 0}, {3, 4, 0}};
  EXPECT_DOUBLE_EQ(kv::IgesPolylineLength(poly), 7);
  kv::TIgesArcWalk w(poly);
  const double steps[] = {0, 1.5, 1.5, 2, 1, 10};
  const kv::TPoint3 want[] = {{0, 0, 0}, {1.5, 0, 0}, {3, 0, 0}, {3, 2, 0}, {3, 3, 0}, {3, 4, 0}};
  for (int i = 0; i < 6; ++i) {
    const kv::TPoint3 p = w.Advance(steps[i]);
    EXPECT_DOUBLE_EQ(p.x, want[i].x) << i;
    EXPECT_DOUBLE_EQ(p.y, want[i].y) << i;
  }
}
