// HATCH as HPGL/2: the exact text of small hatches, and hatches written by
// ezdxf read back through the interpreter and compared loop by loop with
// ezdxf's own flattening of their boundaries.
#include "importers/dxf/dxf_hatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hpgl/interpret.h"
#include "importers/dxf/dxf_import.h"
#include "importers/dxf/dxf_output.h"
#include "importers/importers.h"
#include "model/numeric.h"
#include "program/settings.h"
#include "tests/importers/dxf_pairs.h"
#include "tests/test_support.h"

namespace {

using kvtest::Pairs;

// The HPGL/2 text after the header of a file of these pairs (sections
// included).
std::string Read(std::string_view sections) {
  return kvtest::DxfHpglAfterHeader(Pairs(sections) + Pairs("0 EOF\n"));
}

std::string Entities(std::string_view entities) {
  return Read("0 SECTION\n2 ENTITIES\n" + std::string(entities) + "0 ENDSEC\n");
}

std::size_t Count(std::string_view text, std::string_view what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A solid hatch of these loops (91 given).
std::string Solid(int loops, std::string_view paths) {
  return "0 HATCH\n8 0\n2 SOLID\n70 1\n91 " + std::to_string(loops) + "\n" + std::string(paths) +
         "75 0\n76 1\n98 0\n";
}

const char* const kSquare = "92 2\n72 0\n73 1\n93 4\n10 0\n20 0\n10 10\n20 0\n10 10\n20 10\n10 0\n20 10\n";
const char* const kTriangleEdges =
    "92 1\n93 3\n72 1\n10 0\n20 0\n11 10\n21 0\n72 1\n10 10\n20 0\n11 10\n21 10\n72 1\n10 10\n20 10\n11 "
    "0\n21 0\n";

struct TCase {
  const char* what;
  std::string entities;
  std::string hpgl;
};

TEST(DxfHatch, WritesItsPolygon) {
  const TCase cases[] = {
      {"two loops: a square and a circle of two bulges",
       Solid(2, std::string(kSquare) + "92 2\n72 1\n73 1\n93 2\n10 2\n20 2\n42 1\n10 8\n20 2\n42 1\n"),
       "FT1;SP7;LT;PW0,7;PA0,0PM0PD;PA400,0PA400,400PA0,400PA0,0PM1PU;PA80,80PD;AA200,80,180;AA200,80,180;"
       "PM2FP;"},
      {"edges: the next line from where the last ended", Solid(1, kTriangleEdges),
       "FT1;SP7;LT;PW0,7;PA0,0PM0PD;PA400,0PA400,400PA0,0PM2FP;"},
      {"four edges announced, three complete",
       Solid(1,
             "92 1\n93 4\n72 1\n10 0\n20 0\n11 10\n21 0\n72 1\n10 10\n20 0\n11 10\n21 10\n72 1\n10 10\n20 "
             "10\n11 "
             "0\n21 0\n72 1\n10 0\n20 0\n11 5\n"),
       "FT1;SP7;LT;PW0,7;PA0,0PM0PD;PA400,0PA400,400PA0,0PM2FP;"},
      {"a clockwise arc: both angles negated",
       Solid(1, "92 1\n93 2\n72 1\n10 10\n20 0\n11 0\n21 0\n72 2\n10 5\n20 0\n40 5\n50 180\n51 360\n73 0\n"),
       "FT1;SP7;LT;PW0,7;PA400,0PM0PD;PA0,0PA0,0AA200,0,-180;PM2FP;"},
      {"a loop beyond the announced count is skipped",
       Solid(1, std::string(kSquare) + "92 2\n72 0\n73 1\n93 3\n10 2\n20 2\n10 8\n20 2\n10 5\n20 8\n"),
       "FT1;SP7;LT;PW0,7;PA0,0PM0PD;PA400,0PA400,400PA0,400PA0,0PM2FP;"},
      {"a lineweight of its own", "0 HATCH\n8 0\n370 50\n2 SOLID\n70 1\n91 1\n" + std::string(kTriangleEdges),
       "FT1;SP7;PW0.5,7;LT;PA0,0PM0PD;PA400,0PA400,400PA0,0PM2FP;"},
      {"lines in any order and direction are chained",
       Solid(
           1,
           "92 1\n93 3\n72 1\n10 5\n20 0\n11 0\n21 10\n72 1\n10 5\n20 0\n11 10\n21 10\n72 1\n10 0\n20 10\n11 "
           "10\n21 10\n"),
       "FT1;SP7;LT;PW0,7;PA200,0PM0PD;PA0,400PA400,400PA200,0PM2FP;"},
      {"no edge drawn: no polygon and nothing filled", Solid(1, "92 1\n93 1\n72 1\n10 0\n20 0\n11 5\n"),
       "FT1;SP7;LT;PW0,7;"},
  };
  for (const TCase& c : cases) EXPECT_EQ(Entities(c.entities), c.hpgl) << c.what;
}

// A bulge that turns less than 1e-4 radians (the float noise writers
// leave on straight segments) goes straight to its vertex, as a bulge of 0
// does, in the middle of the boundary and on its closing segment.
TEST(DxfHatch, ATinyBulgeIsAStraightEdge) {
  auto square = [](const char* bulge) {
    return Entities(Solid(1, std::string("92 2\n72 1\n73 1\n93 4\n10 0\n20 0\n42 ") + bulge +
                                 "\n10 10\n20 0\n42 0\n10 10\n20 10\n42 0\n10 0\n20 10\n42 " + bulge + "\n"));
  };
  const std::string straight = square("0");
  ASSERT_NE(straight.find("PA400,0"), std::string::npos) << straight;
  for (const char* b : {"1e-12", "-1e-12", "1e-5"}) EXPECT_EQ(square(b), straight) << b;
  // A bulge that turns is still an arc.
  EXPECT_NE(square("0.5").find("AA"), std::string::npos);
}

TEST(DxfHatch, FillTypeFromThePattern) {
  auto fill = [](std::string_view groups) {
    const std::string hpgl =
        Entities("0 HATCH\n8 0\n2 U\n70 0\n91 1\n" + std::string(kTriangleEdges) + std::string(groups));
    return hpgl.substr(0, hpgl.find(';') + 1);
  };
  const struct {
    const char* groups;
    const char* ft;
  } cases[] = {
      {"75 0\n76 0\n52 45\n41 2.5\n77 0\n78 1\n", "FT3,100,45;"},
      {"75 0\n76 0\n52 45\n41 2.5\n77 1\n78 1\n", "FT4,100,45;"},
      // Predefined: the last pattern line's angle and offset length; cross
      // when it has more than one line.
      {"75 0\n76 1\n52 0\n41 2.5\n77 0\n78 2\n53 45\n43 0\n44 0\n45 -3\n46 4\n79 0\n53 135\n43 0\n44 0\n45 "
       "0.3\n46 "
       "0.4\n79 0\n",
       "FT4,20,135;"},
      {"75 0\n76 1\n52 0\n41 1\n77 0\n78 1\n53 30\n45 0\n46 0.3175\n", "FT3,13,30;"},
      {"75 0\n76 0\n52 -22.5\n41 1e30\n", "FT3,2147483647,-22;"},
  };
  for (const auto& c : cases) EXPECT_EQ(fill(c.groups), c.ft) << c.groups;
}

TEST(DxfHatch, OnAHiddenLayerWritesItsFillTypeOnly) {
  const std::string layer =
      "0 SECTION\n2 TABLES\n0 TABLE\n2 LAYER\n0 LAYER\n2 OFF\n70 0\n62 -1\n6 CONTINUOUS\n0 "
      "ENDTAB\n0 ENDSEC\n";
  EXPECT_EQ(Read(layer + "0 SECTION\n2 ENTITIES\n0 HATCH\n8 OFF\n2 SOLID\n70 1\n91 1\n" + kTriangleEdges +
                 "0 ENDSEC\n"),
            "FT1;");
}

// Curved edges: an elliptic arc in 5-degree steps of its parameter, its
// ends at the angles of groups 50 and 51 (and across 0 degrees the short
// way round); a spline edge in the points a SPLINE entity of the same
// tables gives.
TEST(DxfHatch, CurvedEdges) {
  const std::string half = Entities(
      Solid(1,
            "92 1\n93 2\n72 3\n10 0\n20 0\n11 10\n21 0\n40 0.5\n50 0\n51 180\n73 1\n72 1\n10 -10\n20 0\n11 "
            "10\n21 0\n"));
  // 37 points, then the line: a move to its start and its end.
  EXPECT_EQ(Count(half, "PA"), 37u + 2u);
  EXPECT_TRUE(half.starts_with("FT1;SP7;LT;PW0,7;PA400,0PM0PD;PA398,17")) << half;
  EXPECT_NE(half.find("PA0,200"), std::string::npos) << half;
  EXPECT_EQ(half.find("PA0,-"), std::string::npos) << half;
  // Clockwise, stored as 300 to 60: from the point at 60 degrees (parameter
  // 73.9) down through 0 to the point at -60, in 30 steps.
  const std::string right =
      Entities(Solid(1, "92 1\n93 1\n72 3\n10 0\n20 0\n11 10\n21 0\n40 0.5\n50 300\n51 60\n73 0\n"));
  EXPECT_EQ(Count(right, "PA"), 31u);
  EXPECT_TRUE(right.starts_with("FT1;SP7;LT;PW0,7;PA111,192PM0PD;")) << right;
  EXPECT_NE(right.find("PA400,0"), std::string::npos) << right;
  EXPECT_TRUE(right.ends_with("PA111,-192PM2FP;")) << right;

  const char* const tables =
      "94 2\n73 0\n74 0\n95 6\n96 3\n40 0\n40 0\n40 0\n40 1\n40 1\n40 1\n10 0\n20 0\n10 5\n20 "
      "10\n10 10\n20 0\n";
  const std::string spline = Entities(
      "0 SPLINE\n8 0\n71 2\n72 6\n73 3\n40 0\n40 0\n40 0\n40 1\n40 1\n40 1\n10 0\n20 0\n10 5\n20 10\n10 "
      "10\n20 0\n");
  const std::string edge = Entities(Solid(1, std::string("92 1\n93 1\n72 4\n") + tables));
  const std::string points = spline.substr(spline.find("PA0,0PD;") + 8);
  EXPECT_EQ(edge, "FT1;SP7;LT;PW0,7;PA0,0PM0PD;" + points + "PM2FP;");
  // Weights of 1 change nothing; a heavier middle point pulls the edge to it.
  EXPECT_EQ(Entities(Solid(1, std::string("92 1\n93 1\n72 4\n") + tables + "42 1\n42 1\n42 1\n")), edge);
  EXPECT_NE(
      Entities(Solid(1, std::string("92 1\n93 1\n72 4\n") + tables + "42 1\n42 3\n42 1\n")).find("PA200,300"),
      std::string::npos);
  // A spline that starts its loop, then a line back: both drawn.
  const std::string both =
      Entities(Solid(1, std::string("92 1\n93 2\n72 4\n") + tables + "72 1\n10 10\n20 0\n11 0\n21 0\n"));
  EXPECT_EQ(both, "FT1;SP7;LT;PW0,7;PA0,0PM0PD;" + points + "PA400,0PA0,0PM2FP;");
}

// A stored hatch is drawn for every copy of the insert array, each copy one
// polygon with all its loops.
TEST(DxfHatch, InBlocksEveryCopyIsOnePolygon) {
  const std::string blocks = "0 SECTION\n2 BLOCKS\n0 BLOCK\n2 H\n70 0\n10 0\n20 0\n" +
                             Solid(2, std::string(kSquare) +
                                          "92 2\n72 0\n73 1\n93 3\n10 2\n20 2\n10 8\n20 2\n10 5\n20 "
                                          "8\n") +
                             "0 ENDBLK\n0 ENDSEC\n";
  const std::string hpgl = Read(blocks +
                                "0 SECTION\n2 ENTITIES\n0 INSERT\n8 0\n2 H\n10 100\n20 0\n70 2\n44 20\n0 "
                                "ENDSEC\n");
  EXPECT_EQ(
      hpgl,
      "FT1;SP7;LT;PW0,7;PA4000,0PM0PD;PA4400,0PA4400,400PA4000,400PA4000,0PM1PU;PA4080,80PD;PA4320,80PA4200,"
      "320PA4080,80PM2FP;PU;PA4800,0PM0PD;PA5200,0PA5200,400PA4800,400PA4800,0PM1PU;PA4880,80PD;PA5120,"
      "80PA5000,320PA4880,80PM2FP;");
}

// A hatch is drawn: it is no longer reported as not drawn.
TEST(DxfHatch, IsNotCountedAsUndrawn) {
  kvtest::TTempHome home;
  const std::string dxf = home.root() + "/hatch.dxf";
  kvtest::WriteText(dxf, Pairs("0 SECTION\n2 ENTITIES\n" + Solid(1, kTriangleEdges) + "0 ENDSEC\n0 EOF\n"));
  kv::TSettings s;
  kv::TImportResult r;
  ASSERT_EQ(kv::ReadDxfFile({dxf, s, home.root()}, r), 0);
  EXPECT_EQ(r.message, "");
}

// ---- ezdxf's hatches read back ---------------------------------------------------------

const std::string kFixtures = std::string(KORVANE_FIXTURES) + "/dxf/";

struct TLoop {
  double area = 0;
  double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
};
using TPolygon = std::vector<TLoop>;

// The loops (sub-polygons) of every polygon of the drawing, in drawing
// units (plotter units / 40), arcs flattened in steps of a degree.
std::vector<TPolygon> PolygonsOf(const kv::TDrawing& d) {
  std::vector<TPolygon> out;
  const kv::TPolygonStore& P = d.polygons;
  for (uint32_t h = P.PolygonListHead; h; h = P.headers[h].Next) {
    std::vector<std::vector<std::array<double, 2>>> rings;
    kv::TPolygonVertex v, centre, end;
    int sub = -1;
    auto add = [&](double x, double y) { rings.back().push_back({x / 40, y / 40}); };
    for (uint32_t c = P.NextPolygonVertex(h, 0, v); c; c = P.NextPolygonVertex(h, c, v)) {
      if (int(v.SubPolygon) != sub || rings.empty()) {
        sub = v.SubPolygon;
        rings.emplace_back();
      }
      if (v.Kind == 0) {
        const uint32_t c1 = P.NextPolygonVertex(h, c, centre);
        const uint32_t c2 = c1 ? P.NextPolygonVertex(h, c1, end) : 0;
        if (!c2) break;
        c = c2;
        const double a0 = std::atan2(v.Y - centre.Y, v.X - centre.X),
                     a1 = std::atan2(end.Y - centre.Y, end.X - centre.X);
        double sweep = a1 - a0;
        if (v.Direction) {
          if (sweep <= 1e-12) sweep += 2 * M_PI;
        } else if (sweep >= -1e-12) {
          sweep -= 2 * M_PI;
        }
        const double r = std::hypot(v.X - centre.X, v.Y - centre.Y);
        const int n = std::max(2, int(std::fabs(sweep) * 180 / M_PI));
        for (int i = 0; i <= n; ++i)
          add(centre.X + r * std::cos(a0 + sweep * i / n), centre.Y + r * std::sin(a0 + sweep * i / n));
        continue;
      }
      add(v.X, v.Y);
    }
    TPolygon polygon;
    for (const auto& ring : rings) {
      if (ring.size() < 3) continue;
      TLoop l{0, 1e300, 1e300, -1e300, -1e300};
      for (std::size_t i = 0; i < ring.size(); ++i) {
        const auto& a = ring[i];
        const auto& b = ring[(i + 1) % ring.size()];
        l.area += a[0] * b[1] - b[0] * a[1];
        l.xmin = std::min(l.xmin, a[0]);
        l.ymin = std::min(l.ymin, a[1]);
        l.xmax = std::max(l.xmax, a[0]);
        l.ymax = std::max(l.ymax, a[1]);
      }
      l.area = std::fabs(l.area) / 2;
      polygon.push_back(l);
    }
    out.push_back(polygon);
  }
  return out;
}

std::vector<TPolygon> EzdxfPolygons(const std::string& path) {
  std::vector<TPolygon> out;
  std::ifstream in(path);
  std::string word;
  int n = 0;
  while (in >> word >> n) {
    TPolygon p(std::size_t(std::max(n, 0)));
    for (TLoop& l : p) in >> l.area >> l.xmin >> l.ymin >> l.xmax >> l.ymax;
    out.push_back(p);
  }
  return out;
}

// Each hatch of hatches.dxf is one filled polygon whose loops have ezdxf's
// areas within 0.5 % and 0.05 square units, and its extents within 0.05
// units (0.05 mm: the last spline parameter 0.999, 5-degree ellipse chords
// and whole plotter units).
TEST(DxfHatch, EzdxfHatchesReadBackWithTheirLoops) {
  kvtest::TTempHome home;
  kv::TSettings s;
  kv::TImportResult r;
  ASSERT_EQ(kv::ReadDxfFile({kFixtures + "hatches.dxf", s, home.root()}, r), 0);
  EXPECT_EQ(r.message, "");
  kv::TDrawing d{kv::TInterpretOptions{}};
  ASSERT_EQ(kv::InterpretFile(d, r.hpglPath), kv::irOk);
  EXPECT_EQ(d.HpglErrorCount, 0);
  const std::vector<TPolygon> got = PolygonsOf(d), want = EzdxfPolygons(kFixtures + "hatches.loops");
  ASSERT_EQ(got.size(), want.size());
  // Hatches and insert copies in the order they are drawn; the loops of
  // one polygon are matched by their boxes.
  for (std::size_t i = 0; i < want.size(); ++i) {
    ASSERT_EQ(got[i].size(), want[i].size()) << "polygon " << i;
    for (const TLoop& w : want[i]) {
      const auto near = std::min_element(got[i].begin(), got[i].end(), [&](const TLoop& a, const TLoop& b) {
        return std::hypot(a.xmin - w.xmin, a.ymin - w.ymin) < std::hypot(b.xmin - w.xmin, b.ymin - w.ymin);
      });
      const std::string where = "polygon " + std::to_string(i) + " loop at " + std::to_string(w.xmin) + "," +
                                std::to_string(w.ymin);
      EXPECT_NEAR(near->area, w.area, 0.005 * w.area + 0.05) << where;
      EXPECT_NEAR(near->xmin, w.xmin, 0.05) << where;
      EXPECT_NEAR(near->ymin, w.ymin, 0.05) << where;
      EXPECT_NEAR(near->xmax, w.xmax, 0.05) << where;
      EXPECT_NEAR(near->ymax, w.ymax, 0.05) << where;
    }
  }
}

// ezdxf's hatch of two spline edges and a line: all three are drawn.
TEST(DxfHatch, TwoSplinesAndALineFromEzdxf) {
  kvtest::TTempHome home;
  kv::TSettings s;
  kv::TImportResult r;
  ASSERT_EQ(kv::ReadDxfFile({kFixtures + "hatch-two-splines.dxf", s, home.root()}, r), 0);
  std::ifstream in(r.hpglPath);
  const std::string hpgl{std::istreambuf_iterator<char>(in), {}};
  const std::string body = hpgl.substr(hpgl.find("FT1;"));
  // Two splines of 3 x 10 + 1 points, then the line from (10, 20) to (0, 0).
  EXPECT_EQ(Count(body, "PA"), 31u + 31u + 2u) << body;
  EXPECT_NE(body.find("PA400,800PA0,0PM2FP;"), std::string::npos) << body;
  EXPECT_NE(body.find("PA0,0PM0PD;"), std::string::npos) << body;
  EXPECT_TRUE(body.ends_with("PA0,0PM2FP;")) << body;
}

}  // namespace

namespace {

// The whole DXF reader over every drawing of librecad-data (library and
// patterns): each reads with code 0 and interprets without a failed
// command.
TEST(DxfImporter, EveryLibrecadDrawingInterpretsCleanly) {
  const std::filesystem::path root = "/usr/share/librecad";
  if (!std::filesystem::is_directory(root))
    GTEST_SKIP() << "librecad-data is not installed (scripts/install-deps)";
  kvtest::TTempHome home;
  kv::TSettings s;
  int files = 0;
  for (const char* folder : {"library", "patterns"}) {
    for (const auto& e : std::filesystem::recursive_directory_iterator(root / folder)) {
      const std::string ext = e.path().extension();
      if (ext != ".dxf" && ext != ".DXF") continue;
      kv::TImportResult r;
      ASSERT_EQ(kv::ReadDxfFile({e.path().string(), s, home.root()}, r), 0) << e.path();
      kv::TDrawing d{kv::TInterpretOptions{}};
      EXPECT_EQ(kv::InterpretFile(d, r.hpglPath), kv::irOk) << e.path();
      EXPECT_EQ(d.HpglErrorCount, 0) << e.path();
      std::filesystem::remove(r.hpglPath);
      ++files;
    }
  }
  EXPECT_GT(files, 1000);
}

}  // namespace
