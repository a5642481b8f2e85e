// Every importer that writes an arc as HPGL/2 ends it where its entity
// ends: short arcs of large radii, whose sweeps a rounded format loses, and
// ends either side of an axis, whose rounded directions meet. The written
// text is walked here (absolute points, pen state, "AA" and "CI") and the
// stroke's end and length compared with the entity's.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

#include "tests/importers/dxf_pairs.h"
#include "tests/importers/emf_session.h"
#include "tests/importers/hpgl_commands.h"
#include "tests/importers/iges_test_file.h"
#include "tests/platform/emf_test_support.h"

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kRad = kPi / 180;

struct TXY {
  double x = 0, y = 0;
};

// What the pen drew: where its last drawn stroke ended, how long the
// strokes are, and whether a circle was written.
struct TStroke {
  TXY end;
  double length = 0;
  bool drew = false, circle = false;
};

TStroke Walk(const std::string& s) {
  TStroke out;
  TXY pos;
  bool down = false;
  auto moveTo = [&](TXY p) {
    if (down) {
      out.length += std::hypot(p.x - pos.x, p.y - pos.y);
      out.end = p;
      out.drew = true;
    }
    pos = p;
  };
  kvtest::ForEachHpglCommand(s, [&](const std::string& cmd, const std::vector<double>& v) {
    if (cmd == "PU" || cmd == "PD" || cmd == "PA") {
      if (cmd != "PA") down = cmd == "PD";
      for (std::size_t k = 0; k + 1 < v.size(); k += 2) moveTo({v[k], v[k + 1]});
    } else if (cmd == "AA" && v.size() >= 3) {
      const double a = v[2] * kRad, dx = pos.x - v[0], dy = pos.y - v[1];
      const TXY e{v[0] + dx * std::cos(a) - dy * std::sin(a), v[1] + dx * std::sin(a) + dy * std::cos(a)};
      if (down) {
        out.length += std::hypot(dx, dy) * std::fabs(a);
        out.end = e;
        out.drew = true;
      }
      pos = e;
    } else if (cmd == "CI") {
      out.circle = true;
    }
  });
  return out;
}

std::string Num(double v) {
  char b[40];
  std::snprintf(b, sizeof b, "%.17g", v);
  return b;
}

// An arc of `radius` millimetres about the origin, counter-clockwise by
// `sweep` degrees from `start`.
struct TArc {
  double radius, start, sweep;
  TXY At(double deg, double scale) const {
    return {scale * radius * std::cos(deg * kRad), scale * radius * std::sin(deg * kRad)};
  }
};

// Within the drawing's resolution: a tenth of a millimetre at the end, and
// the stroke as long as the arc (its chord, when it turns too little to
// matter).
void ExpectEndsAsItsEntity(const TStroke& got, TXY want, double length, double unitsPerMm,
                           const std::string& what) {
  const double tolerance = 0.1 * unitsPerMm;
  EXPECT_FALSE(got.circle) << what;
  if (!got.drew) {
    // Only an arc far below the resolution may leave nothing.
    EXPECT_LT(length, tolerance) << what << ": nothing drawn";
    return;
  }
  EXPECT_NEAR(got.end.x, want.x, tolerance) << what;
  EXPECT_NEAR(got.end.y, want.y, tolerance) << what;
  EXPECT_NEAR(got.length, length, tolerance + 1e-5 * length) << what;
}

std::vector<TArc> Arcs() {
  std::vector<TArc> arcs;
  for (double radius : {1.0, 100.0, 10000.0, 1e6})
    // 2e-9 degrees at 100 mm: ends 1.7e-9 mm either side of an axis.
    for (double sweep : {2e-9, 0.0005, 0.001, 0.004, 0.012, 0.04, 0.14, 0.5, 2.0})
      for (int q = 0; q < 4; ++q)
        // Astride an axis, and off every axis.
        for (double base : {-sweep / 2, 30.0}) arcs.push_back({radius, base + 90 * q, sweep});
  return arcs;
}

std::string Name(const char* kind, const TArc& a) {
  return std::string(kind) + ": radius " + Num(a.radius) + " mm, " + Num(a.sweep) + " degrees from " +
         Num(a.start);
}

}  // namespace

TEST(ArcEnds, DxfArcsEndWhereTheEntityEnds) {
  for (const TArc& a : Arcs()) {
    const std::string dxf = "0 ARC\n8 0\n10 0\n20 0\n40 " + Num(a.radius) + "\n50 " + Num(a.start) + "\n51 " +
                            Num(a.start + a.sweep) + "\n";
    const std::string text = kvtest::DxfHpglAfterHeader(
        kvtest::Pairs("0 SECTION\n2 ENTITIES\n") + kvtest::Pairs(dxf) + kvtest::Pairs("0 ENDSEC\n0 EOF\n"));
    ExpectEndsAsItsEntity(Walk(text), a.At(a.start + a.sweep, 40), a.radius * a.sweep * kRad * 40, 40,
                          Name("DXF", a));
  }
}

// A file of one circular arc, on its own or under a matrix whose z term
// leaves the plane's points where they are but takes the arc's path
// through its points.
kvtest::TIgesOut ReadIgesArc(const std::string& params, bool matrix) {
  kvtest::TIgesFile f;
  kvtest::TIgesEntity arc = kvtest::E(100, params);
  if (matrix) arc.matrix = 3;
  f.Add(arc);
  if (matrix) f.Add(kvtest::E(124, "124,1.,0.,0.5,0.,0.,1.,0.,0.,0.,0.,1.,0.;", "00010000"));
  return kvtest::ReadIges(f, true);
}

TEST(ArcEnds, IgesArcsEndWhereTheEntityEndsPlanarAndUnderAMatrix) {
  for (const TArc& a : Arcs()) {
    for (bool matrix : {false, true}) {
      const TXY s = a.At(a.start, 1), e = a.At(a.start + a.sweep, 1);
      const kvtest::TIgesOut o = ReadIgesArc(
          "100,0.,0.,0.," + Num(s.x) + "," + Num(s.y) + "," + Num(e.x) + "," + Num(e.y) + ";", matrix);
      ASSERT_EQ(o.code, 0) << o.message;
      ExpectEndsAsItsEntity(Walk(o.body), a.At(a.start + a.sweep, 40), a.radius * a.sweep * kRad * 40, 40,
                            Name(matrix ? "IGES under a matrix" : "IGES", a));
    }
  }
}

TEST(ArcEnds, IgesArcWhoseEndsCoincideIsAFullCircleOnBothPaths) {
  for (bool matrix : {false, true}) {
    const kvtest::TIgesOut o = ReadIgesArc("100,0.,0.,0.,100.,0.,100.,0.;", matrix);
    ASSERT_EQ(o.code, 0) << o.message;
    const TStroke t = Walk(o.body);
    if (matrix) {
      EXPECT_NEAR(t.length, 2 * kPi * 4000, 4000 * 0.01) << o.body;  // its chords
    } else {
      EXPECT_TRUE(t.circle) << o.body;
    }
  }
}

namespace {

// A session on the initial mapping's directions (x the same, y reversed,
// logical units of a 600 dpi device).
struct Session : kvtest::TEmfSession<Session> {
  Session() {
    c.XSameDirection = true;
    c.YSameDirection = false;
    c.MapModeSet = true;
    c.CurrentPoint = {5, 6};
  }
};

constexpr double kEmfUnitsPerMm = 600 / 25.4;

}  // namespace

TEST(ArcEnds, EmfArcsChordsPiesAndAngleArcsEndWhereTheRecordEnds) {
  using kvtest::W;
  for (const TArc& a : Arcs()) {
    // A record's radials are whole logical units: directions this close
    // are one, the record's whole ellipse.
    if (a.sweep < 1e-4) continue;
    const double r = std::round(a.radius * kEmfUnitsPerMm);
    // Logical units run downwards: the page's counter-clockwise is the
    // logical clockwise, from the start's logical angle -start.
    const int32_t ri = int32_t(r);
    const double far = 1e9;  // radials far out, so that their directions are exact
    const TXY rs{std::round(far * std::cos(-a.start * kRad)), std::round(far * std::sin(-a.start * kRad))};
    const TXY re{std::round(far * std::cos(-(a.start + a.sweep) * kRad)),
                 std::round(far * std::sin(-(a.start + a.sweep) * kRad))};
    const double te = std::atan2(re.y, re.x), ts = std::atan2(rs.y, rs.x);
    double turn = ts - te;
    if (turn < 0) turn += 2 * kPi;
    const TXY want{r * std::cos(te), r * std::sin(te)};
    for (uint32_t type : {kv::emrArc, kv::emrArcTo, kv::emrChord, kv::emrPie}) {
      Session s;
      s.Rec(type, {W(-ri), W(-ri), W(ri), W(ri), W(int32_t(rs.x)), W(int32_t(rs.y)), W(int32_t(re.x)),
                   W(int32_t(re.y))});
      std::string text = s.text();
      // The arc alone: from the arc's start on; a chord or pie closes
      // after it.
      const std::size_t at = text.find("PUPA", type == kv::emrArcTo ? 1 : 0);
      ASSERT_NE(at, std::string::npos) << text;
      text = text.substr(at);
      const std::size_t close = text.find(";PA", 4);
      if (type == kv::emrChord || type == kv::emrPie) text = text.substr(0, close + 1);
      ExpectEndsAsItsEntity(Walk(text), want, r * turn, kEmfUnitsPerMm,
                            Name("EMF", a) + ", record " + std::to_string(type) + ": " + text.substr(0, 200));
    }
    // ANGLEARC: centre, radius, start and sweep in degrees, counter-
    // clockwise on the page.
    Session s;
    s.Rec(kv::emrAngleArc,
          {0, 0, uint32_t(ri), kvtest::FloatWord(float(a.start)), kvtest::FloatWord(float(a.sweep))});
    const std::string text = s.text();
    const double e = -(double(float(a.start)) + double(float(a.sweep))) * kRad;
    // The line to the arc's start is left out: the walk starts there.
    const std::size_t arcAt = text.find(';') + 1, startAt = text.rfind("PA", arcAt - 2);
    ASSERT_NE(startAt, std::string::npos) << text;
    ExpectEndsAsItsEntity(Walk("PU" + text.substr(startAt, arcAt - startAt) + "PD" + text.substr(arcAt)),
                          {r * std::cos(e), r * std::sin(e)}, r * double(float(a.sweep)) * kRad,
                          kEmfUnitsPerMm, Name("EMF AngleArc", a) + ": " + text.substr(0, 200));
  }
}

namespace {

// The angle about the origin at which an AngleArc's stroke ends, and its
// length, in logical units (a uniform world scale `scale` taken out), with
// the mapping's directions as given.
struct TAngleArcEnd {
  double angle = 0, length = 0;
  bool drew = false;
};

TAngleArcEnd AngleArcEnd(bool xSame, bool ySame, float scale, float start, float sweep) {
  using kvtest::FloatWord;
  using kvtest::W;
  Session s;
  s.c.XSameDirection = xSame;
  s.c.YSameDirection = ySame;
  if (scale != 1.0f)
    s.Rec(kv::emrSetWorldTransform,
          {FloatWord(scale), FloatWord(0), FloatWord(0), FloatWord(scale), FloatWord(0), FloatWord(0)});
  s.Rec(kv::emrMoveToEx, {W(0), W(0)});
  const std::size_t before = s.text().size();
  s.Rec(kv::emrAngleArc, {0, 0, 1000, FloatWord(start), FloatWord(sweep)});
  const std::string text = s.text().substr(before);
  // The stroke from the arc's start on (the line to it left out).
  const std::size_t arcAt = text.find(';') + 1, startAt = text.rfind("PA", arcAt - 2);
  const TStroke stroke = Walk("PU" + text.substr(startAt, arcAt - startAt) + "PD" + text.substr(arcAt));
  return {std::atan2(stroke.end.y, stroke.end.x), stroke.length / scale, stroke.drew};
}

}  // namespace

// An AngleArc turns the same way on both of its paths, written as an arc
// (no world transform) and as its points (under one), whichever way the
// mapping's axes run (y down, y up, either mirrored), and ends where its
// record ends: at the start's angle plus the sweep, clockwise in logical
// units (counter-clockwise on a page whose y runs down).
TEST(ArcEnds, EmfAngleArcTurnsTheSameWayAsAnArcAndAsPoints) {
  for (const bool xSame : {true, false}) {
    for (const bool ySame : {true, false}) {
      for (const auto& [start, sweep] :
           std::vector<std::pair<float, float>>{{30, 60}, {-20, 250}, {100, -45}}) {
        const std::string what = "x " + std::string(xSame ? "same" : "mirrored") + ", y " +
                                 (ySame ? "same" : "mirrored") + ", from " + Num(start) + " by " + Num(sweep);
        const TAngleArcEnd arc = AngleArcEnd(xSame, ySame, 1.0f, start, sweep);
        const TAngleArcEnd points = AngleArcEnd(xSame, ySame, 2.0f, start, sweep);
        ASSERT_TRUE(arc.drew && points.drew) << what;
        const double want = -double(start + sweep) * kRad;
        EXPECT_NEAR(std::remainder(arc.angle - want, 2 * kPi), 0.0, 1e-3) << what;
        EXPECT_NEAR(std::remainder(points.angle - want, 2 * kPi), 0.0, 1e-3) << what;
        EXPECT_NEAR(arc.length, points.length, 1e-3 * arc.length) << what;
        EXPECT_NEAR(arc.length, 1000 * std::fabs(sweep) * kRad, 1e-3 * arc.length) << what;
      }
    }
  }
}

namespace {

// The points the pen passes through while down, in the order drawn.
std::vector<TXY> DrawnPoints(const std::string& s) {
  std::vector<TXY> points;
  TXY pos;
  bool down = false;
  kvtest::ForEachHpglCommand(s, [&](const std::string& cmd, const std::vector<double>& v) {
    if (cmd != "PU" && cmd != "PD" && cmd != "PA") return;
    if (cmd != "PA") down = cmd == "PD";
    for (std::size_t k = 0; k + 1 < v.size(); k += 2) {
      const TXY q{v[k], v[k + 1]};
      if (down && points.empty()) points.push_back(pos);
      if (down) points.push_back(q);
      pos = q;
    }
  });
  return points;
}

// How far the chords between consecutive points leave the ellipse of
// semi-axes A and B about the origin (its axes along x and y), at their
// middles: the implicit function's value over its gradient.
double FarthestFromEllipse(const std::vector<TXY>& p, double A, double B) {
  double most = 0;
  for (std::size_t k = 0; k + 1 < p.size(); ++k) {
    const TXY m{(p[k].x + p[k + 1].x) / 2, (p[k].y + p[k + 1].y) / 2};
    const double rho = std::hypot(m.x / A, m.y / B);
    const double grad = std::hypot(m.x / (A * A), m.y / (B * B)) / rho;
    most = std::max(most, std::fabs(rho - 1) / grad);
  }
  return most;
}

}  // namespace

// A DXF ellipse, and an arc an insert scales unequally, of 100 m: their
// chords keep within a plotter unit of the drawn curve (5-degree chords
// left it by 85 mm and 89 mm).
TEST(ArcEnds, DxfEllipsesAndArcsMadeEllipticByAnInsertKeepToTheirCurve) {
  const struct {
    const char* name;
    std::string dxf;
  } kCases[] = {
      {"ELLIPSE",
       "0 SECTION\n2 ENTITIES\n0 ELLIPSE\n8 0\n10 0\n20 0\n30 0\n11 100000\n21 0\n31 0\n40 0.5\n"
       "41 0.2\n42 1.4\n0 ENDSEC\n0 EOF\n"},
      {"ARC in an insert scaled 1 x 0.5",
       "0 SECTION\n2 BLOCKS\n0 BLOCK\n8 0\n2 B\n70 0\n10 0\n20 0\n30 0\n3 B\n0 ARC\n8 0\n10 0\n20 0\n30 0\n"
       "40 100000\n50 10\n51 80\n0 ENDBLK\n8 0\n0 ENDSEC\n0 SECTION\n2 ENTITIES\n0 INSERT\n8 0\n2 B\n10 0\n"
       "20 0\n30 0\n41 1\n42 0.5\n0 ENDSEC\n0 EOF\n"},
  };
  for (const auto& c : kCases) {
    const std::string text = kvtest::DxfHpglAfterHeader(kvtest::Pairs(c.dxf));
    const std::vector<TXY> points = DrawnPoints(text);
    ASSERT_GT(points.size(), 3u) << c.name << ": " << text.substr(0, 300);
    // In plotter units (40 a millimetre): within 0.05 mm.
    EXPECT_LT(FarthestFromEllipse(points, 100000 * 40.0, 50000 * 40.0), 2.0) << c.name;
  }
}

// A rational B-spline quarter circle (IGES 126) of 1 mm to 1 km: its
// samples keep within a plotter unit of the circle (20 samples a span left
// a 1 m circle by 0.86 mm, a 1 km one by 857 mm).
TEST(ArcEnds, IgesSplineCirclesKeepToTheirCurveAtEverySize) {
  for (const double radius : {1.0, 1000.0, 1e6}) {
    const std::string R = Num(radius);
    kvtest::TIgesFile f;
    f.Add(kvtest::E(126, "126,2,2,1,0,0,0,0.,0.,0.,1.,1.,1.,1.,0.70710678118654757,1.," + R + ",0.,0.," + R +
                             "," + R + ",0.,0.," + R + ",0.,0.,1.,0.,0.,1.;"));
    const kvtest::TIgesOut o = kvtest::ReadIges(f, true);
    ASSERT_EQ(o.code, 0) << o.message;
    const std::vector<TXY> points = DrawnPoints(o.body);
    ASSERT_GT(points.size(), 3u) << o.body.substr(0, 300);
    double most = 0;
    for (std::size_t k = 0; k + 1 < points.size(); ++k) {
      const TXY m{(points[k].x + points[k + 1].x) / 2, (points[k].y + points[k + 1].y) / 2};
      most = std::max(most, std::fabs(std::hypot(m.x, m.y) - radius * 40));
    }
    // In plotter units (40 a millimetre): within 0.05 mm.
    EXPECT_LT(most, 2.0) << "radius " << R << " mm, " << points.size() << " points";
  }
}

// A file of many huge ellipses asks for more chords than its size allows:
// the first take chords by their size, the rest their 5 degrees, and the
// output stays within what the budget gives (before the budget, each of
// these 300 ellipses of 10 km took 100,000 chords: 300 x 1.5 MB).
TEST(ArcEnds, HugeCurvesOfASmallFileShareOneChordBudget) {
  std::string entities;
  for (int i = 0; i < 300; ++i)
    entities += "0 ELLIPSE\n8 0\n10 " + std::to_string(i) +
                "\n20 0\n30 0\n11 10000000\n21 0\n31 0\n40 0.5\n41 0\n"
                "42 6.283185307179586\n";
  const std::string dxf = kvtest::Pairs("0 SECTION\n2 ENTITIES\n" + entities + "0 ENDSEC\n0 EOF\n");
  const std::string text = kvtest::DxfHpglAfterHeader(dxf);
  const std::vector<TXY> points = DrawnPoints(text);
  EXPECT_GT(points.size(), kv::TChordBudget::kFloor);
  EXPECT_LT(points.size(), kv::TChordBudget::kFloor + 300 * 200);
}
