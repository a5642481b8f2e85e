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
