// The conversion of drawings into comments, run through the output
// sequence on the comment device as the conversion command runs it. The
// oracles are independent of the renderer: pen-down vertices scanned from
// the plot text, arcs' centres and radii recomputed from their three
// points, the labels' and fills' HPGL parameters.
#include "render/comment_device.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "comments/comment_file.h"
#include "comments/comment_store.h"
#include "model/raster_store.h"
#include "render_support.h"

namespace kv::test {
namespace {

struct TConverted {
  TRenderFixture fx;
  TCommentStore store;
  bool ok = true;

  // Interprets the plot and converts the rectangle (plotter units; the
  // drawing's extents when empty).
  void Convert(std::string_view hpgl, TExtents area = {0, 0, -1, -1}) {
    fx.Load(hpgl, 400, 400, TExtents{0, 0, 40000, 40000});
    const TExtents& e = fx.drawing->dl.DrawingExtents;
    if (area.xmax < area.xmin) area = e;
    fx.form->ZoomPnt(area.xmin, area.ymin, area.xmax, area.ymax);
    store.InitCommentStore();
    ok = ConvertViewToComments(*fx.form, store, fx.settings, area.xmin, area.ymin, area.xmax, area.ymax);
  }
  template <class T>
  std::vector<T*> All(uint8_t kind) const {
    std::vector<T*> out;
    for (TComEntityHeader* e = nullptr; TCommentStore::NextComment(store.CommentRoot(), kind, e);)
      if (!e->deleted) out.push_back(static_cast<T*>(e));
    return out;
  }
  std::vector<ComFLinDataTyp*> Polylines() const { return All<ComFLinDataTyp>(ckPolyline); }
  static std::vector<ComPntDataTyp> Points(const ComFLinDataTyp* p) {
    std::vector<ComPntDataTyp> out;
    for (const ComPntDataTyp* q = p->firstPoint; q; q = q->next) out.push_back(*q);
    return out;
  }
};

// ---- an independent scan of the plot's pen-down vertices --------------------

// Pen-down vertices (plotter units) of PU, PD, PA and PR with IP and SC
// scaling. After any other command that moves the pen (arcs, labels) the
// position is unknown until the next absolute point.
std::vector<std::pair<double, double>> PenDownVertices(const std::string& text) {
  std::vector<std::pair<double, double>> out;
  double p1x = 0, p1y = 0, p2x = 10000, p2y = 7500;
  double sc[4] = {0, 0, 0, 0};
  bool scaled = false, down = false, relative = false, known = true;
  double x = 0, y = 0;
  auto world = [&](double u, double v, double& wx, double& wy) {
    if (!scaled) {
      wx = u, wy = v;
      return;
    }
    wx = p1x + (u - sc[0]) * (p2x - p1x) / (sc[1] - sc[0]);
    wy = p1y + (v - sc[2]) * (p2y - p1y) / (sc[3] - sc[2]);
  };
  auto scale = [&](double du, double dv, double& wx, double& wy) {
    wx = scaled ? du * (p2x - p1x) / (sc[1] - sc[0]) : du;
    wy = scaled ? dv * (p2y - p1y) / (sc[3] - sc[2]) : dv;
  };
  std::size_t i = 0;
  while (i < text.size()) {
    if (!std::isalpha(uint8_t(text[i])) || i + 1 >= text.size() || !std::isalpha(uint8_t(text[i + 1]))) {
      ++i;
      continue;
    }
    const std::string cmd = {char(std::toupper(text[i])), char(std::toupper(text[i + 1]))};
    i += 2;
    if (cmd == "LB") {
      while (i < text.size() && text[i] != '\x03') ++i;
      known = false;
      continue;
    }
    std::vector<double> a;
    while (i < text.size()) {
      while (i < text.size() && (text[i] == ' ' || text[i] == ',' || text[i] == '\r' || text[i] == '\n')) ++i;
      char* end = nullptr;
      const double v = std::strtod(text.c_str() + i, &end);
      if (end == text.c_str() + i) break;
      a.push_back(v);
      i = std::size_t(end - text.c_str());
    }
    auto points = [&] {
      for (std::size_t k = 0; k + 1 < a.size(); k += 2) {
        double nx, ny;
        if (relative) {
          if (!known) break;
          double dx, dy;
          scale(a[k], a[k + 1], dx, dy);
          nx = x + dx, ny = y + dy;
        } else {
          world(a[k], a[k + 1], nx, ny);
        }
        if (down && known && (nx != x || ny != y)) {
          if (out.empty() || out.back() != std::make_pair(x, y)) out.emplace_back(x, y);
          out.emplace_back(nx, ny);
        }
        x = nx, y = ny;
        known = true;
      }
    };
    if (cmd == "IN") {
      scaled = down = relative = false;
      p1x = p1y = 0, p2x = 10000, p2y = 7500;
    } else if (cmd == "IP" && a.size() >= 4) {
      p1x = a[0], p1y = a[1], p2x = a[2], p2y = a[3];
    } else if (cmd == "SC") {
      scaled = a.size() >= 4;
      for (std::size_t k = 0; k < 4 && k < a.size(); ++k) sc[k] = a[k];
    } else if (cmd == "PU" || cmd == "PD") {
      down = cmd == "PD";
      points();
    } else if (cmd == "PA" || cmd == "PR") {
      relative = cmd == "PR";
      points();
    } else if (cmd == "AA" || cmd == "AR" || cmd == "AT" || cmd == "RT" || cmd == "BZ" || cmd == "BR" ||
               cmd == "PE") {
      known = false;
    }
  }
  return out;
}

// Every scanned vertex x 25 is a point of some polyline (within 1 µm).
void ExpectVerticesConverted(const TConverted& c, const std::string& text) {
  std::set<std::pair<int32_t, int32_t>> points;
  for (const ComFLinDataTyp* p : c.Polylines())
    for (const ComPntDataTyp& q : TConverted::Points(p)) points.emplace(q.x, q.y);
  const auto vertices = PenDownVertices(text);
  ASSERT_FALSE(vertices.empty());
  int missing = 0;
  for (const auto& [x, y] : vertices) {
    const int32_t X = int32_t(std::lround(x * 25)), Y = int32_t(std::lround(y * 25));
    bool found = false;
    for (int dx = -1; dx <= 1 && !found; ++dx)
      for (int dy = -1; dy <= 1 && !found; ++dy) found = points.count({X + dx, Y + dy}) != 0;
    if (!found && ++missing <= 5) ADD_FAILURE() << "vertex " << x << "," << y << " is not converted";
  }
  EXPECT_EQ(missing, 0) << "of " << vertices.size() << " vertices";
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(CommentConversion, PenDownVerticesBecomePolylinePoints) {
  const std::string fixtures = std::string(KORVANE_SOURCE_DIR) + "/tests/fixtures/comment-conversion/";
  const std::string hp2xx = "/usr/share/doc/hp2xx/hp-tests/";
  struct TCase {
    const char* what;
    std::string text;
  } cases[] = {
      {"square and zigzag",
       "IN;SP1;PU100,100;PD900,100,900,900,100,900,100,100;PU2000,0;PD2100,300,2200,0,2300,300;"},
      {"relative with scaling",
       "IN;IP0,0,4000,4000;SC0,100,0,100;SP2;PU10,10;PD;PR20,0,0,20,-20,0;PU;PA50,50;PD60,55,70,50;"},
      {"pen changes inside a stroke", "IN;SP1;PU0,0;PD500,0;SP3;PD500,500;SP1;PD0,500,0,0;"},
      {"line types stay solid", "IN;SP1;LT2,4;PU0,0;PD3000,0,3000,2000;LT;PD0,2000;"},
      {"graph -T hpgl, points", ReadText(fixtures + "graph-points.hpgl")},
      {"graph -T hpgl, curves", ReadText(fixtures + "graph-curves.hpgl")},
      {"hp2xx iw.hp", ReadText(hp2xx + "iw.hp")},
      {"hp2xx lt.hp", ReadText(hp2xx + "lt.hp")},
  };
  for (const TCase& k : cases) {
    SCOPED_TRACE(k.what);
    ASSERT_FALSE(k.text.empty());
    TConverted c;
    c.Convert(k.text);
    EXPECT_TRUE(c.ok);
    EXPECT_EQ(c.store.CheckInvariants(), "");
    ExpectVerticesConverted(c, k.text);
  }
}

}  // namespace
}  // namespace kv::test
