// IGES curves written by an independent system (tests/fixtures/iges-occt):
// lines, circles, arcs, ellipses and B-splines under rotating transforms,
// with that system's own samples of every curve and its bounding box. The
// curves we draw must lie on its curves and cover the same extents.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "hpgl/interpret.h"
#include "importers/iges/iges_draw.h"
#include "importers/iges/iges_import.h"
#include "importers/iges/iges_surfaces.h"
#include "program/settings.h"
#include "tests/test_support.h"

namespace {

struct TXY {
  double x, y;
};

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The points our HPGL/2 draws, in millimetres: the vertices of "PA" (a
// point moved to with the pen up counts once a line or arc starts there),
// and "AA" and "CI" sampled every half degree. Only the commands that the
// IGES curves write are read.
std::vector<TXY> DrawnPoints(const std::string& hpgl) {
  std::vector<TXY> out;
  TXY pen{0, 0};
  bool down = false, pending = false;
  auto start = [&] {
    if (pending) out.push_back(pen);
    pending = false;
  };
  std::size_t i = 0;
  auto numbers = [&](std::vector<double>& v) {
    v.clear();
    while (i < hpgl.size() && (std::isdigit((unsigned char)hpgl[i]) || hpgl[i] == '-' || hpgl[i] == '.')) {
      char* end;
      v.push_back(std::strtod(hpgl.c_str() + i, &end));
      i = std::size_t(end - hpgl.c_str());
      if (i < hpgl.size() && hpgl[i] == ',') ++i;
    }
  };
  std::vector<double> v;
  while (i + 1 < hpgl.size()) {
    const std::string cmd = hpgl.substr(i, 2);
    if (!std::isupper((unsigned char)hpgl[i]) || !std::isupper((unsigned char)hpgl[i + 1])) {
      ++i;
      continue;
    }
    i += 2;
    numbers(v);
    if (cmd == "PU" || cmd == "PD") {
      down = cmd == "PD";
    } else if (cmd == "PA") {
      for (std::size_t k = 0; k + 1 < v.size(); k += 2) {
        if (down) start();
        pen = {v[k] / 40, v[k + 1] / 40};
        if (down)
          out.push_back(pen);
        else
          pending = true;
      }
    } else if (cmd == "AA" && v.size() >= 3) {
      start();
      const TXY c{v[0] / 40, v[1] / 40};
      const double r = std::hypot(pen.x - c.x, pen.y - c.y);
      const double a0 = std::atan2(pen.y - c.y, pen.x - c.x);
      const int n = std::max(1, int(std::fabs(v[2]) * 2));
      for (int k = 0; k <= n; ++k) {
        const double a = a0 + v[2] * std::numbers::pi / 180 * k / n;
        out.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
      }
      pen = out.back();
    } else if (cmd == "CI" && !v.empty()) {
      pending = false;  // the centre
      for (int k = 0; k < 720; ++k) {
        const double a = std::numbers::pi * k / 360;
        out.push_back({pen.x + v[0] / 40 * std::cos(a), pen.y + v[0] / 40 * std::sin(a)});
      }
    }
  }
  return out;
}

double SegmentDistance(const TXY& p, const TXY& a, const TXY& b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double len2 = dx * dx + dy * dy;
  double t = len2 == 0 ? 0 : ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

}  // namespace

TEST(IgesOcct, CurvesLieOnTheWritersCurvesAndCoverItsBox) {
  const std::string dir = std::string(KORVANE_FIXTURES) + "/iges-occt/";
  std::string hpgl, info, message;
  ASSERT_EQ(kv::ReadIgesMemory(Slurp(dir + "curves.igs"), true, hpgl, info, message), 0) << message;
  EXPECT_EQ(message, "");
  const std::vector<TXY> drawn = DrawnPoints(hpgl.substr(kv::TIgesReader::kHeader.size()));
  ASSERT_GT(drawn.size(), 100u);

  // The writer's samples, 401 a curve, as polylines seen from above.
  std::map<std::string, std::vector<TXY>> curves;
  std::istringstream samples(Slurp(dir + "samples.txt"));
  std::string edge;
  double x, y, z;
  while (samples >> edge >> x >> y >> z) curves[edge].push_back({x, y});
  ASSERT_EQ(curves.size(), 7u);

  // Every drawn point within 0.01 mm of one of the curves, and every curve
  // reached by drawn points.
  std::map<std::string, int> reached;
  for (const TXY& p : drawn) {
    double best = std::numeric_limits<double>::infinity();
    std::string nearest;
    for (const auto& [name, poly] : curves) {
      for (std::size_t k = 0; k + 1 < poly.size(); ++k) {
        const double d = SegmentDistance(p, poly[k], poly[k + 1]);
        if (d < best) best = d, nearest = name;
      }
    }
    EXPECT_LE(best, 0.01) << "drawn point (" << p.x << ", " << p.y << ") near " << nearest;
    ++reached[nearest];
  }
  for (const auto& [name, poly] : curves) EXPECT_GE(reached[name], 2) << name;

  // The extents match the writer's bounding box (its z is not drawn). The
  // straight pieces between our samples, and the line's end rounded to
  // whole plotter units, stay within 0.05 mm.
  std::istringstream box(Slurp(dir + "bounding.txt"));
  double b[6];
  for (double& v : b) ASSERT_TRUE(box >> v);
  double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
  for (const TXY& p : drawn) {
    minX = std::min(minX, p.x), minY = std::min(minY, p.y);
    maxX = std::max(maxX, p.x), maxY = std::max(maxY, p.y);
  }
  constexpr double kExtentTolerance = 0.05;
  EXPECT_NEAR(minX, b[0], kExtentTolerance);
  EXPECT_NEAR(minY, b[1], kExtentTolerance);
  EXPECT_NEAR(maxX, b[3], kExtentTolerance);
  EXPECT_NEAR(maxY, b[4], kExtentTolerance);
}

// The B-spline curves of a sample file of the same writer (taken out of
// occt-misc by scripts/install-deps), each drawn by itself: every one is
// drawn, those whose knots span less than 0.5 included.
TEST(IgesOcct, EveryBSplineCurveOfASampleIsDrawn) {
  const std::string path =
      "/usr/local/share/korvane-test-data/occt-misc/usr/share/opencascade/data/iges/bearing.iges";
  const std::string data = Slurp(path);
  if (data.empty()) GTEST_SKIP() << "the occt-misc samples are not extracted (scripts/install-deps)";
  kv::TIgesReader r(data);
  ASSERT_EQ(r.Run(), 0) << r.IgesMessage;
  int curves = 0, shortRanges = 0;
  std::vector<kv::TPoint3> points;
  r.IgesPointRecorder = &points;
  for (std::size_t k = 0; k < r.Directory.size(); ++k) {
    if (r.Directory[k].entityType != 126) continue;
    ++curves;
    points.clear();
    kv::DrawIgesBSplineCurve(r, int32_t(2 * k + 1), kv::TIgesPlacement{}, false);
    EXPECT_EQ(r.IgesStatus, 0);
    EXPECT_GE(points.size(), 2u) << "entity " << 2 * k + 1;
    // The knot range: the first and last knots, after K, M, four flags.
    kv::TIgesParameterCursor c;
    c.Start(r.Directory[k].parameterIndex);
    int32_t kk, m;
    double v;
    r.NextIgesParameter(c);
    ASSERT_TRUE(r.ReadIgesInt(c, kk) && r.ReadIgesInt(c, m));
    for (int i = 0; i < 4; ++i) r.NextIgesParameter(c);
    double first = 0, last = 0;
    for (int i = 0; i < kk + m + 2; ++i) {
      ASSERT_TRUE(r.ReadIgesReal(c, v));
      (i == 0 ? first : last) = v;
    }
    if (last - first < 0.5) {
      ++shortRanges;
      // A curve of two control points is their line; others are sampled.
      EXPECT_GE(points.size(), kk == 1 ? 2u : 21u) << "entity " << 2 * k + 1;
    }
    for (const kv::TPoint3& p : points) ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
  }
  EXPECT_EQ(curves, 1040);
  EXPECT_EQ(shortRanges, 52);
}

namespace {

struct TBox {
  double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
  void Add(double x, double y) {
    x0 = std::min(x0, x), y0 = std::min(y0, y);
    x1 = std::max(x1, x), y1 = std::max(y1, y);
  }
  void Add(const TBox& b) { Add(b.x0, b.y0), Add(b.x1, b.y1); }
};

// The XY of a "xmin ymin zmin xmax ymax zmax" box.
TBox XYOf(const double (&b)[6]) {
  TBox out;
  out.Add(b[0], b[1]);
  out.Add(b[3], b[4]);
  return out;
}

TBox ExtentsOf(const std::string& hpgl) {
  TBox box;
  for (const TXY& p : DrawnPoints(hpgl.substr(kv::TIgesReader::kHeader.size()))) box.Add(p.x, p.y);
  return box;
}

// Opens the file as the program does (through the registered importer and
// the interpreter): code 0, no message, no HPGL error.
void ExpectOpens(const std::string& path) {
  kvtest::TTempHome home;
  kv::TSettings s;
  kv::TImportResult r;
  const int code = kv::ReadIgesFile({path, s, home.root()}, r);
  EXPECT_EQ(code, 0) << path << ": " << r.message;
  EXPECT_EQ(r.message, "") << path;
  kv::TDrawing d{kv::TInterpretOptions{}};
  EXPECT_EQ(kv::InterpretFile(d, r.hpglPath), kv::irOk) << path;
  EXPECT_EQ(d.HpglErrorCount, 0) << path;
  std::filesystem::remove(r.hpglPath);
}

}  // namespace

// Every file the writer's scripts made opens, and its drawn extents equal
// the writer's bounding box. Surfaces are sampled (meridians, parallels
// and B-spline grids are polylines through points of the surface), but
// each face's own boundary edges, drawn as arcs and dense curves, reach
// the box.
TEST(IgesOcct, FilesOfTheWriterOpenWithItsExtents) {
  const std::string dir = std::string(KORVANE_FIXTURES) + "/iges-occt/";
  struct TCase {
    const char* file;
    const char* box;
    double tolerance;  // mm
  };
  // Measured: within 0.0001 mm for the curves, 0.012 mm for the surfaces
  // (a sphere's and a torus's extremes fall between their parallels).
  const TCase kCases[] = {
      {"curves.igs", "bounding.txt", 0.05},
      {"surfaces.igs", "surfaces-bounding.txt", 0.05},
  };
  for (const TCase& c : kCases) {
    ExpectOpens(dir + c.file);
    std::string hpgl, info, message;
    ASSERT_EQ(kv::ReadIgesMemory(Slurp(dir + c.file), true, hpgl, info, message), 0) << message;
    std::istringstream in(Slurp(dir + c.box));
    double b[6];
    for (double& v : b) ASSERT_TRUE(in >> v) << c.box;
    const TBox want = XYOf(b), got = ExtentsOf(hpgl);
    EXPECT_NEAR(got.x0, want.x0, c.tolerance) << c.file;
    EXPECT_NEAR(got.y0, want.y0, c.tolerance) << c.file;
    EXPECT_NEAR(got.x1, want.x1, c.tolerance) << c.file;
    EXPECT_NEAR(got.y1, want.y1, c.tolerance) << c.file;
  }
}

// occt-misc's samples are trimmed B-spline surfaces (402 -> 144 -> 128,
// bounded by 142 -> 102 -> 126 and 110). A trimmed surface draws its
// whole base surface, so the drawing covers the writer's box of the faces
// and stays within its box of the untrimmed surfaces. The files' boundary
// curves themselves reach up to 0.18 mm beyond their surfaces (the
// writer's box of its edges shows the same), so the outer box is that of
// the surfaces and the edges together.
TEST(IgesOcct, SampleSurfacesCoverTheFacesAndStayWithinTheirBases) {
  const std::string root = "/usr/local/share/korvane-test-data/occt-misc/usr/share/opencascade/data/iges/";
  if (Slurp(root + "bearing.iges").empty())
    GTEST_SKIP() << "the occt-misc samples are not extracted (scripts/install-deps)";
  std::map<std::string, TBox> boxes;
  std::istringstream in(Slurp(std::string(KORVANE_FIXTURES) + "/iges-occt/sample-boxes.txt"));
  std::string name, kind;
  double b[6];
  while (in >> name >> kind >> b[0] >> b[1] >> b[2] >> b[3] >> b[4] >> b[5])
    boxes[name + " " + kind] = XYOf(b);
  ASSERT_EQ(boxes.size(), 6u);
  constexpr double kTolerance = 0.1;  // mm
  for (const char* file : {"bearing", "hammer"}) {
    ExpectOpens(root + file + ".iges");
    std::string hpgl, info, message;
    ASSERT_EQ(kv::ReadIgesMemory(Slurp(root + file + ".iges"), true, hpgl, info, message), 0) << message;
    const TBox got = ExtentsOf(hpgl);
    const TBox& faces = boxes[std::string(file) + " trimmed"];
    TBox outer = boxes[std::string(file) + " bases"];
    outer.Add(boxes[std::string(file) + " edges"]);
    EXPECT_LE(got.x0, faces.x0 + kTolerance) << file;
    EXPECT_LE(got.y0, faces.y0 + kTolerance) << file;
    EXPECT_GE(got.x1, faces.x1 - kTolerance) << file;
    EXPECT_GE(got.y1, faces.y1 - kTolerance) << file;
    EXPECT_GE(got.x0, outer.x0 - kTolerance) << file;
    EXPECT_GE(got.y0, outer.y0 - kTolerance) << file;
    EXPECT_LE(got.x1, outer.x1 + kTolerance) << file;
    EXPECT_LE(got.y1, outer.y1 + kTolerance) << file;
  }
}

// Each of the writer's faces by itself: its trimmed surface (144) draws its
// base surface (120, 122, 128; the plane, 108, has no drawing) under its
// own matrix, and its boundary, over the writer's box of that face. The
// cone's surface of revolution starts at 0.78 rad, so its generatrix lies
// in the gap of the face: drawn, it would reach 0.6 mm beyond the face.
TEST(IgesOcct, EachTrimmedSurfaceCoversItsFace) {
  const std::string dir = std::string(KORVANE_FIXTURES) + "/iges-occt/";
  const std::string data = Slurp(dir + "surfaces.igs");
  kv::TIgesReader r(data);
  r.IgesDecimalOutput = true;
  ASSERT_EQ(r.Run(), 0) << r.IgesMessage;
  std::istringstream in(Slurp(dir + "surfaces-faces.txt"));
  std::vector<TBox> faces;
  double b[6];
  while (in >> b[0] >> b[1] >> b[2] >> b[3] >> b[4] >> b[5]) faces.push_back(XYOf(b));
  ASSERT_EQ(faces.size(), 8u);
  std::size_t face = 0;
  for (std::size_t k = 0; k < r.Directory.size(); ++k) {
    if (r.Directory[k].entityType != 144) continue;
    ASSERT_LT(face, faces.size());
    r.Out.clear();
    kv::DrawIgesTrimmedSurface(r, int32_t(2 * k + 1), kv::TIgesPlacement{}, false);
    EXPECT_EQ(r.IgesStatus, 0);
    TBox got;
    for (const TXY& p : DrawnPoints(r.Out)) got.Add(p.x, p.y);
    const TBox& want = faces[face++];
    // Measured: within 0.034 mm (the 31 parallels of a sphere and a torus
    // are chords, the ends of lines whole plotter units).
    constexpr double kTolerance = 0.05;
    EXPECT_NEAR(got.x0, want.x0, kTolerance) << "face " << face;
    EXPECT_NEAR(got.y0, want.y0, kTolerance) << "face " << face;
    EXPECT_NEAR(got.x1, want.x1, kTolerance) << "face " << face;
    EXPECT_NEAR(got.y1, want.y1, kTolerance) << "face " << face;
  }
  EXPECT_EQ(face, faces.size());
}
