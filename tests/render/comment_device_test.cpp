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
#include "program/color_index.h"
#include "render_support.h"
#include "tests/hpgl/ghostscript_pages.h"

namespace kv::test {
namespace {

// Settings and pens in fx have to be changed before Convert, because the plot is loaded and
// converted in that one call. The entities that the accessors return belong to store, so they can
// be used only while the TConverted lives.
struct TConverted {
  TRenderFixture fx;
  TCommentStore store;
  bool ok = true;

  // Interprets the plot and converts the rectangle (plotter units; the
  // drawing's extents when empty).
  void Convert(std::string_view hpgl, TExtents area = {0, 0, -1, -1}) {
    fx.Load(hpgl, 400, 400, TExtents{0, 0, 40000, 40000});
    const TExtents& e = fx.drawing->dl.DrawingExtents;
    // The default rectangle has xmax -1 below xmin 0, and that is what marks it as empty. Just the
    // x range is tested, so a caller's rectangle must have xmax at or above xmin to be used as
    // given.
    if (area.xmax < area.xmin) area = e;
    // The view is set to the same rectangle that is converted. Tests that drive a device by hand
    // afterwards draw through this form again and so depend on the view left here.
    fx.form->ZoomPnt(area.xmin, area.ymin, area.xmax, area.ymax);
    store.InitCommentStore();
    ok = ConvertViewToComments(*fx.form, store, fx.settings, area.xmin, area.ymin, area.xmax, area.ymax);
  }
  // The cursor e starts null to ask for the first entity and is advanced by NextComment until that
  // returns false. Deleted entities can still turn up in the walk and are left out. The cast is
  // unchecked, so T must be the struct that belongs to the given kind.
  template <class T>
  std::vector<T*> All(uint8_t kind) const {
    std::vector<T*> out;
    for (TComEntityHeader* e = nullptr; TCommentStore::NextComment(store.CommentRoot(), kind, e);)
      if (!e->deleted) out.push_back(static_cast<T*>(e));
    return out;
  }
  std::vector<ComFLinDataTyp*> Polylines() const { return All<ComFLinDataTyp>(ckPolyline); }
  // Returns copies for easy indexing and comparison. The next pointers in the copies still lead
  // into the store's own chain.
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
  // These corner points matter only once SC has switched scaling on without a preceding IP. The
  // pen starts at a known 0,0, so a plot may draw from there without a first move.
  double p1x = 0, p1y = 0, p2x = 10000, p2y = 7500;
  double sc[4] = {0, 0, 0, 0};
  bool scaled = false, down = false, relative = false, known = true;
  double x = 0, y = 0;
  // Maps an absolute point linearly from the SC ranges onto the IP rectangle. With IP0,0,4000,4000
  // and SC0,100,0,100, u = 10 gives 0 + 10 * 4000 / 100 = 400. The two limits of an SC range must
  // differ, since their difference is the divisor.
  auto world = [&](double u, double v, double& wx, double& wy) {
    if (!scaled) {
      wx = u, wy = v;
      return;
    }
    wx = p1x + (u - sc[0]) * (p2x - p1x) / (sc[1] - sc[0]);
    wy = p1y + (v - sc[2]) * (p2y - p1y) / (sc[3] - sc[2]);
  };
  // The same factors as in world but without the offsets, because PR gives distances and not
  // positions. Under the scaling of 40 units per step, PR20,0 moves the pen by 800 units in x.
  auto scale = [&](double du, double dv, double& wx, double& wy) {
    wx = scaled ? du * (p2x - p1x) / (sc[1] - sc[0]) : du;
    wy = scaled ? dv * (p2y - p1y) / (sc[3] - sc[2]) : dv;
  };
  std::size_t i = 0;
  while (i < text.size()) {
    // A command is taken to be two letters in a row. Anything else, such as a semicolon or a
    // label's end character, is stepped over one byte at a time.
    if (!std::isalpha(uint8_t(text[i])) || i + 1 >= text.size() || !std::isalpha(uint8_t(text[i + 1]))) {
      ++i;
      continue;
    }
    const std::string cmd = {char(std::toupper(text[i])), char(std::toupper(text[i + 1]))};
    i += 2;
    // Label text has to be skipped whole, or letters in it would be read as commands. The loop
    // stops on the end character itself, which the next pass steps over as a non-letter. How far
    // the label moves the pen is not worked out here, so the position becomes unknown.
    if (cmd == "LB") {
      while (i < text.size() && text[i] != '\x03') ++i;
      known = false;
      continue;
    }
    std::vector<double> a;
    // Collects numbers until strtod consumes nothing, which happens at a semicolon, at the next
    // command's letters or at the end of the text. Separators are skipped first because strtod
    // would stop at a comma.
    while (i < text.size()) {
      while (i < text.size() && (text[i] == ' ' || text[i] == ',' || text[i] == '\r' || text[i] == '\n')) ++i;
      char* end = nullptr;
      const double v = std::strtod(text.c_str() + i, &end);
      if (end == text.c_str() + i) break;
      a.push_back(v);
      i = std::size_t(end - text.c_str());
    }
    // Runs the collected numbers as coordinate pairs under the current pen and mode; an odd last
    // number is left out. A relative move from an unknown position has no base, so the remaining
    // pairs are dropped until an absolute point comes.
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
        // A segment counts only if the pen is down, its start is known and it has a length. So the
        // first absolute point after an arc or label records nothing but makes the position known
        // again for the next one.
        if (down && known && (nx != x || ny != y)) {
          // The start is added only when it isn't already the last vertex, so a connected stroke
          // lists each joint once: PU0,0;PD5,0,5,5 gives three vertices, not four.
          if (out.empty() || out.back() != std::make_pair(x, y)) out.emplace_back(x, y);
          out.emplace_back(nx, ny);
        }
        x = nx, y = ny;
        known = true;
      }
    };
    // IN resets the scaling, the pen and the mode, but the current position and whether it is
    // known are carried over.
    if (cmd == "IN") {
      scaled = down = relative = false;
      p1x = p1y = 0, p2x = 10000, p2y = 7500;
    } else if (cmd == "IP" && a.size() >= 4) {
      p1x = a[0], p1y = a[1], p2x = a[2], p2y = a[3];
    } else if (cmd == "SC") {
      // SC without its four limits switches back to plotter units. The limits are then copied as
      // far as they are given, which has no effect while scaling is off.
      scaled = a.size() >= 4;
      for (std::size_t k = 0; k < 4 && k < a.size(); ++k) sc[k] = a[k];
    } else if (cmd == "PU" || cmd == "PD") {
      // The pen state changes before the coordinates are run, because they belong to the new
      // state: PD900,100 draws to that point. Whether they are absolute or relative still follows
      // the last PA or PR.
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
  // The points of all polylines go into one set, so a vertex may be found in whichever polyline
  // holds it. Neither the order of the points nor extra points are judged here.
  std::set<std::pair<int32_t, int32_t>> points;
  for (const ComFLinDataTyp* p : c.Polylines())
    for (const ComPntDataTyp& q : TConverted::Points(p)) points.emplace(q.x, q.y);
  const auto vertices = PenDownVertices(text);
  // Without this check a plot in which the scanner finds no vertices would pass with nothing
  // compared.
  ASSERT_FALSE(vertices.empty());
  int missing = 0;
  for (const auto& [x, y] : vertices) {
    // A plotter unit is 25 micrometres, the unit of the comment points: vertex 900,100 must turn
    // up as 22500,2500.
    const int32_t X = int32_t(std::lround(x * 25)), Y = int32_t(std::lround(y * 25));
    bool found = false;
    // Looks at the nine integer points around the expected one, which allows a difference of one
    // micrometre in each axis for rounding on the way through the renderer.
    for (int dx = -1; dx <= 1 && !found; ++dx)
      for (int dy = -1; dy <= 1 && !found; ++dy) found = points.count({X + dx, Y + dy}) != 0;
    // Counts each missing vertex but reports the first five only, so that a badly broken
    // conversion doesn't flood the log. The total is given by the check after the loop.
    if (!found && ++missing <= 5) ADD_FAILURE() << "vertex " << x << "," << y << " is not converted";
  }
  EXPECT_EQ(missing, 0) << "of " << vertices.size() << " vertices";
}

// Reads in binary so that control characters and raster bytes arrive unchanged. A file that can't
// be opened gives an empty string, not an error, so callers that need the content must check for
// that.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The conversion uses the drawing's own extents as its rectangle, so no vertex is cut off at a
// view edge and each one can be asked for. Pen changes and line types in the plots must not cost a
// vertex either.
TEST(CommentConversion, PenDownVerticesBecomePolylinePoints) {
  const std::string fixtures = std::string(KORVANE_SOURCE_DIR) + "/tests/fixtures/comment-conversion/";
  // hp2xx's test plots that draw with PA, PD and PR (the others draw
  // with arcs, labels and other commands only).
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
      {"hp2xx cp.hp", ReadText(hp2xx + "cp.hp")},
      {"hp2xx la.hp", ReadText(hp2xx + "la.hp")},
      {"hp2xx lo.hp", ReadText(hp2xx + "lo.hp")},
      {"hp2xx miter.hp", ReadText(hp2xx + "miter.hp")},
      {"hp2xx ul.hp", ReadText(hp2xx + "ul.hp")},
      {"hp2xx thick.hp", ReadText(hp2xx + "thick.hp")},
      {"hp2xx symbols.hp", ReadText(hp2xx + "symbols.hp")},
      {"hp2xx colors.hp", ReadText(hp2xx + "colors.hp")},
      {"hp2xx pw.hpg", ReadText(hp2xx + "pw.hpg")},
      {"hp2xx fill.plt", ReadText(hp2xx + "fill.plt")},
  };
  for (const TCase& k : cases) {
    SCOPED_TRACE(k.what);
    // An unreadable plot file arrives here as empty text. The test stops at that point instead of
    // converting nothing.
    ASSERT_FALSE(k.text.empty());
    TConverted c;
    c.Convert(k.text);
    EXPECT_TRUE(c.ok);
    EXPECT_EQ(c.store.CheckInvariants(), "");
    ExpectVerticesConverted(c, k.text);
  }
}

// ---- arcs -------------------------------------------------------------------

struct TArc {
  ComPntDataTyp start, through, end;
};

// Finds arcs as runs of three points: a start code, a through code and whatever point follows as
// the end. The window moves on by one point, not three, because the end of one arc can be the
// start of the next.
std::vector<TArc> Arcs(const TConverted& c) {
  std::vector<TArc> out;
  for (const ComFLinDataTyp* p : c.Polylines()) {
    const auto pts = TConverted::Points(p);
    for (std::size_t i = 0; i + 2 < pts.size(); ++i)
      if ((pts[i].code == kArcStartCode || pts[i].code == kSectionArcStartCode) &&
          pts[i + 1].code == kArcThroughCode)
        out.push_back({pts[i], pts[i + 1], pts[i + 2]});
  }
  return out;
}

// The centre and radius through the three points (a full circle: the
// start and its opposite point).
void CircleOf(const TArc& a, double& cx, double& cy, double& r) {
  // For a full circle start and end coincide and the divisor d below would be zero, so the centre
  // is taken as the middle between the start and the opposite point. CI300 at 2000,2000 has 2300
  // and 1700 as its ends in x, giving 2000.
  const double ax = a.start.x, ay = a.start.y, bx = a.through.x, by = a.through.y, ex = a.end.x, ey = a.end.y;
  if (ax == ex && ay == ey) {
    cx = (ax + bx) / 2, cy = (ay + by) / 2;
  } else {
    // The centre of the circle through three points, from their coordinates alone. d is zero when
    // the three lie on one line, so an arc must have a real bend. A quarter turn through 25000,0
    // and 0,25000 with its middle at 17678,17678 gives a centre near 0,0 and a radius near 25000.
    const double d = 2 * (ax * (by - ey) + bx * (ey - ay) + ex * (ay - by));
    cx = ((ax * ax + ay * ay) * (by - ey) + (bx * bx + by * by) * (ey - ay) +
          (ex * ex + ey * ey) * (ay - by)) /
         d;
    cy = ((ax * ax + ay * ay) * (ex - bx) + (bx * bx + by * by) * (ax - ex) +
          (ex * ex + ey * ey) * (bx - ax)) /
         d;
  }
  r = std::hypot(ax - cx, ay - cy);
}

// The through-point is the middle of the sweep, so it also proves the direction: AR500,0,180 from
// 0,0 turns counter-clockwise about 500,0 and passes 500,-500, not 500,500. With x turned by
// IP4000,0,0,4000 the arc runs between x = 2000 and 4000. Its full circle would reach 6000, past
// the view at 5000, and it is still expected as an arc.
TEST(CommentConversion, ArcsInsideTheViewStayArcs) {
  struct TCase {
    const char* what;
    const char* hpgl;
    double cx, cy, r;   // plotter units
    double midX, midY;  // the through-point
  } cases[] = {
      {"counter-clockwise AA", "IN;SP1;PU1000,0;PD;AA0,0,90;", 0, 0, 1000, 707.1068, 707.1068},
      {"clockwise AA", "IN;SP1;PU1000,0;PD;AA0,0,-90;", 0, 0, 1000, 707.1068, -707.1068},
      {"relative AR", "IN;SP1;PU0,0;PD;AR500,0,180;", 500, 0, 500, 500, -500},
      {"half turn from the left", "IN;SP1;PU-800,300;PD;AA0,300,-180;", 0, 300, 800, 0, 1100},
      {"circle", "IN;SP1;PA2000,2000;CI300;", 2000, 2000, 300, 1700, 2000},
      {"user units", "IN;IP0,0,4000,4000;SC0,100,0,100;SP1;PU50,0;PD;AA0,0,90;", 0, 0, 2000, 1414.2136,
       1414.2136},
      {"user units with x turned", "IN;IP4000,0,0,4000;SC0,100,0,100;SP1;PU50,0;PD;AA0,0,90;", 4000, 0, 2000,
       4000 - 1414.2136, 1414.2136},
      {"circle in user units", "IN;IP0,0,4000,4000;SC0,100,0,100;SP1;PA50,50;CI10;", 2000, 2000, 400, 1600,
       2000},
  };
  for (const TCase& k : cases) {
    SCOPED_TRACE(k.what);
    TConverted c;
    c.Convert(k.hpgl, TExtents{-5000, -5000, 5000, 5000});
    const auto arcs = Arcs(c);
    ASSERT_EQ(arcs.size(), 1u);
    double cx, cy, r;
    CircleOf(arcs[0], cx, cy, r);
    // The stored points are whole micrometres, so the centre and radius recomputed from them are
    // allowed to be off by two.
    EXPECT_NEAR(cx, k.cx * 25, 2);
    EXPECT_NEAR(cy, k.cy * 25, 2);
    EXPECT_NEAR(r, k.r * 25, 2);
    EXPECT_NEAR(arcs[0].through.x, k.midX * 25, 2);
    EXPECT_NEAR(arcs[0].through.y, k.midY * 25, 2);
    EXPECT_EQ(c.store.CheckInvariants(), "");
  }
}

// The half circle runs from x = 1000 to x = -1000, but the view ends at x = -500, so the arc would
// be cut. Chords and their clipped ends lie on or inside the circle, hence the upper bound on the
// distance from the centre.
TEST(CommentConversion, AnArcThatLeavesTheViewGoesAsChords) {
  TConverted c;
  c.Convert("IN;SP1;PU1000,0;PD;AA0,0,180;", TExtents{-500, -100, 1200, 1200});
  EXPECT_TRUE(Arcs(c).empty());
  ASSERT_FALSE(c.Polylines().empty());
  // The chords keep to the circle where they are inside the view.
  for (const ComFLinDataTyp* p : c.Polylines())
    for (const ComPntDataTyp& q : TConverted::Points(p)) EXPECT_LE(std::hypot(q.x, q.y), 1000 * 25 + 2);
}

// The IP and SC values give 40 plotter units per step in x but 20 in y, which turns both the arc
// and the circle into ellipses. Three points on a circle can't describe these.
TEST(CommentConversion, ArcsOfUnequalScalesGoAsChords) {
  TConverted c;
  c.Convert("IN;IP0,0,4000,2000;SC0,100,0,100;SP1;PU50,0;PD;AA0,0,90;PA50,50;CI10;",
            TExtents{-5000, -5000, 5000, 5000});
  EXPECT_TRUE(Arcs(c).empty());
  EXPECT_FALSE(c.Polylines().empty());
}

TEST(CommentConversion, ALineRunsOnIntoTheArcThatStartsAtItsEnd) {
  TConverted c;
  c.Convert("IN;SP1;PU0,0;PD1000,0;AA1000,500,180;PD0,1000;", TExtents{-5000, -5000, 5000, 5000});
  ASSERT_EQ(c.Polylines().size(), 1u);
  std::vector<int32_t> codes;
  for (const ComPntDataTyp& q : TConverted::Points(c.Polylines()[0])) codes.push_back(q.code);
  // One code per point: the line's start, its end with -1 because an arc starts there, the middle
  // of the arc with -2, the arc's end, and the end of the last line. The joint at 1000,0 appears
  // once, as both line end and arc start.
  EXPECT_EQ(codes, (std::vector<int32_t>{0, -1, -2, 0, 0}));
}

// Mirroring about a vertical axis leaves x + x' the same for each pair of points, whatever the
// position of the axis. The test therefore needs no knowledge of where the renderer puts it. It
// also pins down that the order of points, their y and their codes don't change.
TEST(CommentConversion, AMirroredViewMirrorsEveryPointAboutOneAxis) {
  const char* plot = "IN;SP1;PU1000,0;PD;AA0,0,90;PU3000,200;PD3500,900;";
  TConverted plain, mirrored;
  plain.Convert(plot, TExtents{-5000, -5000, 5000, 5000});
  mirrored.fx.settings.MirroredView = 1;
  mirrored.Convert(plot, TExtents{-5000, -5000, 5000, 5000});
  const auto a = plain.Polylines(), b = mirrored.Polylines();
  ASSERT_EQ(a.size(), b.size());
  ASSERT_EQ(a.size(), 2u);
  // Holds the sum of a point's x and its mirrored x, which is twice the axis position. NaN means
  // not yet known; the first pair of points sets it and the others are measured against it.
  double axis = std::nan("");
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto pa = TConverted::Points(a[i]), pb = TConverted::Points(b[i]);
    ASSERT_EQ(pa.size(), pb.size());
    for (std::size_t k = 0; k < pa.size(); ++k) {
      if (std::isnan(axis)) axis = double(pa[k].x) + pb[k].x;
      EXPECT_NEAR(double(pa[k].x) + pb[k].x, axis, 2) << i << "," << k;
      EXPECT_NEAR(pa[k].y, pb[k].y, 2);
      EXPECT_EQ(pa[k].code, pb[k].code);
    }
  }
}

// ---- labels -------------------------------------------------------------------

TEST(CommentConversion, LabelsBecomeTextsAtTheirPointWithTheirSizeAngleAndOrigin) {
  struct TDirection {
    const char* di;
    double angle;
  } directions[] = {{"DI1,0;", 0}, {"DI0,1;", 90}, {"DI-1,0;", 180}, {"DI0,-1;", 270}};
  // There is no label origin 10: the standard origins are 1 to 9, and 11 to 19 are the same places
  // with an offset from the point.
  const int origins[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16, 17, 18, 19};
  for (const TDirection& d : directions) {
    for (const int lo : origins) {
      SCOPED_TRACE(std::string(d.di) + " LO" + std::to_string(lo));
      TConverted c;
      const std::string plot = std::string("IN;SP1;SI0.3,0.4;") + d.di + "LO" + std::to_string(lo) +
                               ";PA2000,3000;LBAbc\x03PA0,0;PD100,0;";
      c.Convert(plot, TExtents{-2000, -2000, 8000, 8000});
      const auto texts = c.All<ComTxtDatatyp>(ckText);
      ASSERT_EQ(texts.size(), 1u);
      const ComTxtDatatyp& t = *texts[0];
      EXPECT_EQ(*t.text, "Abc");
      EXPECT_EQ(t.refX, 2000 * 25);
      EXPECT_EQ(t.refY, 3000 * 25);
      // SI gives centimetres: 0.3 cm is 3 mm, or 120 plotter units at 40 per millimetre, and each
      // unit is 25 micrometres.
      EXPECT_EQ(t.width, 120 * 25);
      EXPECT_EQ(t.height, 160 * 25);
      // Adding two full turns before the remainder makes negative angles comparable: -90 becomes
      // 630 and then 270.
      EXPECT_NEAR(std::fmod(double(t.angle) + 720, 360), d.angle, 0.01);
      EXPECT_EQ(t.controlPoint, lo);
      EXPECT_EQ(t.direction, 0);
      // The label itself is not drawn: the only polyline is the line after it.
      EXPECT_EQ(c.Polylines().size(), 1u);
    }
  }
}

TEST(CommentConversion, TextPathsTurnTheControlPointByTheirQuarter) {
  // A label whose characters are turned a quarter (a vertical font) keeps
  // its writing direction as the text's and its origin moved by the table.
  struct TCase {
    // The origins form a grid of three by three, counted upwards and then to the right. A quarter
    // turn takes 1 to 3 and 3 to 9, the opposite quarter takes 1 to 7 and 9 to 3, and a half turn
    // takes n to 10 - n. Origins 11 to 19 turn the same way within their own ten, so 12 goes to
    // 18, and the centre 15 stays.
    double rotation;
    uint8_t direction;
    int lo, control;
    double angle;
  } cases[] = {{90, 1, 1, 3, 90},   {90, 1, 3, 9, 90},    {90, 1, 15, 15, 90},   {-90, 3, 1, 7, -90},
               {-90, 3, 9, 3, -90}, {180, 2, 1, 9, -180}, {180, 2, 12, 18, -180}};
  for (const TCase& k : cases) {
    SCOPED_TRACE(std::to_string(k.rotation) + " LO" + std::to_string(k.lo));
    TConverted c;
    // A first conversion gives the form a drawing and a view. The label is then handed straight to
    // the form, since its rotation is set in the record and not by a plot command.
    c.Convert("IN;SP1;PA0,0;PD100,0;", TExtents{-2000, -2000, 8000, 8000});
    txtdatatyp label;
    label.x = 1000, label.y = 500;
    label.text = "Ab";
    label.labelOrigin = uint8_t(k.lo);
    label.rotation = k.rotation;
    TOutputJob job(odComment);
    // The cast relies on odComment making the job's device a TCommentDevice. Store has to be set
    // before BeginConversion, which installs a callback in it. As use is declared after job, it is
    // destroyed first and never outlives the job it refers to.
    auto& device = static_cast<TCommentDevice&>(job.device());
    device.Store = &c.store;
    TKorvane2Form::TUseJob use(*c.fx.form, job);
    device.BeginConversion(c.fx.form->Context());
    c.fx.form->DrawTextRecord(label);
    const auto texts = c.All<ComTxtDatatyp>(ckText);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0]->direction, k.direction);
    EXPECT_EQ(texts[0]->controlPoint, k.control);
    EXPECT_NEAR(texts[0]->angle, k.angle, 0.01);
  }
}

// The label stands at 20000,20000 while the view ends at 8000. The short line near the origin
// remains inside the view.
TEST(CommentConversion, LabelsOutsideTheViewMakeNoText) {
  TConverted c;
  c.Convert("IN;SP1;SI0.3,0.4;PA20000,20000;LBFar\x03PA0,0;PD100,0;", TExtents{-2000, -2000, 8000, 8000});
  EXPECT_TRUE(c.All<ComTxtDatatyp>(ckText).empty());
}

// ---- fills ----------------------------------------------------------------------

std::string Square(const char* ft, const char* after = "FP;") {
  return std::string("IN;SP1;") + ft + "PA0,0;PM0;PD1000,0,1000,1000,0,1000,0,0;PM2;" + after;
}

// Hatch angles go to the nearest of four directions: 170 counts as 0 and 120 as 135. A cross hatch
// repeats after 90 degrees, so 300 is the same as 30 and lies nearer to 45 than to 0. The pitch is
// the spacing times 25, so 60 units give 1500. RA and a filled polygon must give the same kind of
// record.
TEST(CommentConversion, FillsBecomeSurfacesOfTheirKindAndSpacing) {
  struct TCase {
    std::string plot;
    uint8_t surface;
    int32_t pitch;  // micrometres, or -1 to leave alone
  } cases[] = {
      {"IN;SP1;FT1;PA0,0;RA1000,1000;", 1, -1},
      {"IN;SP1;FT3,100,0;PA0,0;RA1000,1000;", 2, 2500},
      {"IN;SP1;FT3,100,90;PA0,0;RA1000,1000;", 3, 2500},
      {"IN;SP1;FT4,40;PA0,0;RA1000,1000;", 4, 1000},
      {Square("FT1;"), 1, -1},
      {Square("FT3,100,0;"), 2, 2500},
      {Square("FT3,100,170;"), 2, 2500},
      {Square("FT3,100,45;"), 5, 2500},
      {Square("FT3,100,90;"), 3, 2500},
      {Square("FT3,100,120;"), 6, 2500},
      {Square("FT4,60,0;"), 4, 1500},
      {Square("FT4,60,45;"), 7, 1500},
      {Square("FT4,60,300;"), 7, 1500},
      {Square("FT10,50;"), 1, -1},
  };
  for (const TCase& k : cases) {
    SCOPED_TRACE(k.plot);
    TConverted c;
    c.Convert(k.plot, TExtents{-2000, -2000, 3000, 3000});
    const auto lines = c.Polylines();
    ASSERT_EQ(lines.size(), 1u);
    const ComFLinDataTyp& p = *lines[0];
    EXPECT_EQ(p.surface, k.surface);
    if (k.pitch >= 0) {
      EXPECT_EQ(p.hatchPitch, k.pitch);
    }
    const auto pts = TConverted::Points(&p);
    // Four corners and the first one again: the surface is closed by repeating the point, not by a
    // flag.
    ASSERT_EQ(pts.size(), 5u);
    EXPECT_EQ(pts.front().x, pts.back().x);
    EXPECT_EQ(pts.front().y, pts.back().y);
    for (const ComPntDataTyp& q : pts) {
      EXPECT_TRUE(q.x == 0 || q.x == 25000) << q.x;
      EXPECT_TRUE(q.y == 0 || q.y == 25000) << q.y;
    }
  }
}

// With a line type a wide line stays an open polyline that carries its width and kind, while a
// solid wide line becomes an outline with a surface. PW2 is 2 mm, stored as 200 hundredths, and
// LT-4 gives kind 9 with its sign dropped.
TEST(CommentConversion, WideLinesWithALineTypeStayLinesOfTheirKind) {
  TConverted c;
  c.fx.settings.LineEndShape = 1;
  c.Convert("IN;SP1;PW2;LA1,2,2,2;LT-4,50,1;PU0,0;PD2000,0,2000,1500;", TExtents{-2000, -2000, 3000, 3000});
  const auto lines = c.Polylines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]->lineKind, 9);
  EXPECT_EQ(lines[0]->lineWidth, 200);
  EXPECT_EQ(lines[0]->surface, 0);
  EXPECT_EQ(TConverted::Points(lines[0]).size(), 3u);
}

// Solid types 1 and 2 and the cross hatch don't depend on the rotation. A single hatch changes
// between surface 2 and 3 with each quarter turn, so rotations 1 and 3 agree, and so do 2 and 4.
TEST(CommentConversion, FilledRectangleRecordsAreSurfacesByTheDrawingsRotation) {
  struct TCase {
    uint8_t fillType;
    int rotation;
    uint8_t surface;
  } cases[] = {{1, 1, 1}, {2, 2, 1}, {3, 1, 2}, {3, 3, 2}, {3, 2, 3}, {3, 4, 3}, {4, 1, 4}, {4, 2, 4}};
  for (const TCase& k : cases) {
    SCOPED_TRACE(std::to_string(k.fillType) + " at rotation " + std::to_string(k.rotation));
    TConverted c;
    c.fx.settings.RequestedRotation = uint8_t(k.rotation);
    c.Convert("IN;SP1;PA0,0;PD10,0;", TExtents{-2000, -2000, 3000, 3000});
    TOutputJob job(odComment);
    auto& device = static_cast<TCommentDevice&>(job.device());
    device.Store = &c.store;
    TKorvane2Form::TUseJob use(*c.fx.form, job);
    device.BeginConversion(c.fx.form->Context());
    c.fx.form->player.fillType = k.fillType;
    c.fx.form->player.hatchSpacing = 30;
    // A colour unlike the 0 expected in the record, so that the check after the call can tell
    // whether the state was put back.
    device.state.lineColor = 5;
    ASSERT_TRUE(device.WriteRectangleFill(c.fx.form->Context(), 100, 200, 300, 400));
    EXPECT_EQ(device.state.lineColor, 5);  // restored
    const auto lines = c.Polylines();
    // The first polyline comes from the line that Convert drew, so the rectangle is the second
    // one.
    ASSERT_EQ(lines.size(), 2u);
    const ComFLinDataTyp& p = *lines[1];
    EXPECT_EQ(p.surface, k.surface);
    EXPECT_EQ(p.lineColor, 0);
    EXPECT_EQ(p.hatchPitch, 750);
    std::vector<std::pair<int32_t, int32_t>> pts;
    for (const ComPntDataTyp& q : TConverted::Points(&p)) pts.emplace_back(q.x, q.y);
    EXPECT_EQ(pts, (std::vector<std::pair<int32_t, int32_t>>{
                       {2500, 5000}, {2500, 10000}, {7500, 10000}, {7500, 5000}, {2500, 5000}}));
  }
}

// The two plots differ only in FT1 against FT10,30, so a difference in the surface colour must
// come from the 30 percent shading.
TEST(CommentConversion, AShadedFillIsLighterThanASolidOne) {
  TConverted solid, shaded;
  solid.Convert(Square("FT1;"), TExtents{-2000, -2000, 3000, 3000});
  shaded.Convert(Square("FT10,30;"), TExtents{-2000, -2000, 3000, 3000});
  ASSERT_EQ(solid.Polylines().size(), 1u);
  ASSERT_EQ(shaded.Polylines().size(), 1u);
  EXPECT_NE(solid.Polylines()[0]->surfaceColor, shaded.Polylines()[0]->surfaceColor);
}

// FP has already made the surface when EP draws the outline along the same points. The edge must
// give its width to that record and not add a second polyline on top of it.
TEST(CommentConversion, TheEdgeOfAFilledPolygonUpdatesItsSurface) {
  TConverted c;
  c.Convert(Square("FT1;", "FP;EP;"), TExtents{-2000, -2000, 3000, 3000});
  const auto lines = c.Polylines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]->surface, 1);
  EXPECT_GT(lines[0]->lineWidth, 0);
}

// Both rings go into one chain of 5 + 5 points, each ring closed by its first point. A single
// section code marks where the inner ring begins, and the hole is then reported as a window of the
// surface.
TEST(CommentConversion, ATwoRingPolygonIsOneSurfaceWithASection) {
  TConverted c;
  c.Convert(
      "IN;SP1;FT1;PA0,0;PM0;PD3000,0,3000,3000,0,3000,0,0;PM1;PU1000,1000;PD2000,1000,2000,2000,"
      "1000,2000,1000,1000;PM2;FP;",
      TExtents{-2000, -2000, 5000, 5000});
  const auto lines = c.Polylines();
  ASSERT_EQ(lines.size(), 1u);
  const auto pts = TConverted::Points(lines[0]);
  int sections = 0;
  for (const ComPntDataTyp& q : pts) sections += q.code == kSectionStartCode;
  EXPECT_EQ(sections, 1);
  EXPECT_EQ(pts.size(), 10u);
  EXPECT_TRUE(TCommentStore::HasSurfaceWindows(*lines[0]));
  EXPECT_EQ(c.store.CheckInvariants(), "");
}

// AC shifts the hatch pattern off its usual origin. At a spacing of 100 a square of 1000 units
// takes about ten hatch lines, so more than five plain polylines show that the pattern was drawn
// line by line.
TEST(CommentConversion, AHatchWithAMovedAnchorIsDrawnInLines) {
  TConverted c;
  c.Convert(Square("AC333,333;FT3,100,0;"), TExtents{-2000, -2000, 3000, 3000});
  const auto lines = c.Polylines();
  EXPECT_GT(lines.size(), 5u);
  for (const ComFLinDataTyp* p : lines) EXPECT_EQ(p->surface, 0);
}

// The colour of the pen moves to the surface here and the outline itself keeps colour 0. The bound
// on y is half the width of 2 mm, 40 units, with one unit to spare.
TEST(CommentConversion, WideLinesBecomeClosedSurfacesOfTheirColour) {
  TConverted c;
  c.fx.settings.LineEndShape = 1;
  c.Convert("IN;SP1;PW2;LA1,2,2,2;PU0,0;PD2000,0;", TExtents{-2000, -2000, 3000, 3000});
  const auto lines = c.Polylines();
  ASSERT_FALSE(lines.empty());
  for (const ComFLinDataTyp* p : lines) {
    EXPECT_EQ(p->surface, 1);
    EXPECT_EQ(p->lineColor, 0);
    EXPECT_NE(p->surfaceColor, 0);
    EXPECT_EQ(p->firstPoint->x, p->lastPoint->x);
    EXPECT_EQ(p->firstPoint->y, p->lastPoint->y);
    // Within half the width (1 mm = 40 units) of the line.
    for (const ComPntDataTyp& q : TConverted::Points(p)) EXPECT_LE(std::abs(q.y), 41 * 25);
  }
}

// ---- raster blocks ------------------------------------------------------------

std::string Esc(std::string_view s) { return "\x1b" + std::string(s); }

// An HP RTL raster of w x h dots at 300 dpi (dot(x, y) true is ink).
template <class Dot>
std::string Raster(int w, int h, Dot dot) {
  // The sequences enter RTL mode, set the resolution and the size in dots, and start the raster at
  // the current pen position. The rows follow, and the end sequences return to HPGL so that plot
  // commands can come after the block.
  std::string s = Esc("%1A") + Esc("*t300R") + Esc("*r" + std::to_string(w) + "s" + std::to_string(h) + "T") +
                  Esc("*r1A");
  // Rows are padded to whole bytes: 17 dots take 24 / 8 = 3 bytes. The same n goes into the row
  // command, so the announced and the sent lengths agree even when the row contains zero bytes.
  const int n = (w + 7) / 8;
  for (int y = 0; y < h; ++y) {
    std::string row(std::size_t(n), '\0');
    for (int x = 0; x < w; ++x)
      if (dot(x, y)) row[std::size_t(x / 8)] = char(row[std::size_t(x / 8)] | (0x80 >> (x % 8)));
    s += Esc("*b" + std::to_string(n) + "W") + row;
  }
  return s + Esc("*rC") + Esc("%0B");
}

std::vector<const TRasterImage*> Nodes(const TConverted& c) {
  std::vector<const TRasterImage*> out;
  // Handles count from 1 up to and including the mark. A handle without an image gives null and is
  // passed over.
  for (uint32_t h = 1; h <= c.fx.drawing->rasters.Mark(); ++h)
    if (const TRasterImage* n = c.fx.drawing->rasters.Find(h)) out.push_back(n);
  return out;
}

// Every bitmap comment is named "*1", "*2", ... in order, holds a copy of
// one node's pixels and lies on that node's rectangle.
void ExpectBitmapsAreTheNodes(const TConverted& c) {
  const auto bitmaps = c.All<ComBmpDatatyp>(ckBitmap);
  const auto nodes = Nodes(c);
  ASSERT_FALSE(nodes.empty());
  ASSERT_EQ(bitmaps.size(), nodes.size());
  for (std::size_t i = 0; i < bitmaps.size(); ++i) {
    SCOPED_TRACE(i);
    const ComBmpDatatyp& b = *bitmaps[i];
    EXPECT_EQ(b.fileName, "*" + std::to_string(i + 1));
    ASSERT_TRUE(b.image);
    // The comment must own its own image. If it shared the drawing's node, the comment would
    // depend on a drawing that can be replaced by the next plot.
    EXPECT_NE(b.image.get(), nodes[i]);
    // The node is looked up by its pixels, size and palette, because the order of the comments
    // need not be the order of the handles. The rasters in a test must therefore differ in content
    // for their rectangles to be told apart.
    const TRasterImage* same = nullptr;
    for (const TRasterImage* n : nodes)
      if (n->bits == b.image->bits && n->header.h.biWidth == b.image->header.h.biWidth &&
          n->header.h.biHeight == b.image->header.h.biHeight && n->header.colors == b.image->header.colors)
        same = n;
    ASSERT_NE(same, nullptr);
    // A node may have its edges in either order, while the comment's box has its minimum first, so
    // the smaller edge is picked before scaling to micrometres.
    EXPECT_EQ(b.xmin, std::min(same->left, same->right) * 25);
    EXPECT_EQ(b.xmax, std::max(same->left, same->right) * 25);
    EXPECT_EQ(b.ymin, std::min(same->bottom, same->top) * 25);
    EXPECT_EQ(b.ymax, std::max(same->bottom, same->top) * 25);
  }
}

TEST(CommentConversion, RasterBlocksBecomeNumberedBitmapsOfTheirPixels) {
  TConverted c;
  // The two patterns and sizes are different so that each bitmap matches one node. The second
  // image is 17 dots wide, which leaves unused bits at the end of its rows.
  const auto stripes = [](int x, int y) { return (x / 3 + y) % 4 == 0; };
  const auto corner = [](int x, int y) { return x < 5 && y < 9; };
  c.Convert("IN;PA1000,1000;" + Raster(40, 24, stripes) + "PA3000,1200;" + Raster(17, 30, corner) +
            "PA0,0;PD100,0;");
  EXPECT_TRUE(c.ok);
  ExpectBitmapsAreTheNodes(c);
  // The size from the pixels and the resolution (400 dpi where the image
  // states none): pixels / dpi inches of 1016 units of 25 micrometres.
  for (const ComBmpDatatyp* b : c.All<ComBmpDatatyp>(ckBitmap)) {
    const TDibHeader& h = b->image->header.h;
    // The header states pixels per metre, so 0.0254 turns them into dots per inch. At 300 dpi a
    // width of 40 dots is 40 / 300 * 1016 * 25, about 3387 micrometres. The height is taken as an
    // absolute value because a negative one marks a bitmap stored from the top down.
    const double dx = h.biXPelsPerMeter > 0 ? h.biXPelsPerMeter * 0.0254 : 400;
    const double dy = h.biYPelsPerMeter > 0 ? h.biYPelsPerMeter * 0.0254 : 400;
    EXPECT_NEAR(b->image->right, h.biWidth / dx * 1016 * 25, 0.5);
    EXPECT_NEAR(b->image->top, std::abs(h.biHeight) / dy * 1016 * 25, 0.5);
    EXPECT_EQ(b->image->left, 0);
    EXPECT_EQ(b->image->bottom, 0);
  }
}

// The next name is the largest valid number plus one, not the first gap and not the last name's
// number. Names with other characters after the star don't count. The last case shows that
// 4294967295 is still accepted and that adding one must not wrap to zero.
TEST(CommentConversion, BitmapNamesFollowTheLargestNumberInUse) {
  struct TCase {
    std::vector<std::string> names;
    const char* next;
  } cases[] = {
      {{}, "*1"},
      {{"*1", "*5", "*3"}, "*6"},
      {{"*x", "*12a", "plan.bmp", "*", "*-4"}, "*1"},
      {{"*99999999999", "*7"}, "*8"},  // beyond 32 bits: not a number
      {{"*4294967295"}, "*4294967296"},
  };
  for (const TCase& k : cases) {
    TConverted c;
    c.store.InitCommentStore();
    c.Convert("IN;PA1000,1000;" + Raster(16, 8, [](int x, int) { return x % 2 == 0; }));
    // The names given before a second conversion into the same store.
    for (ComBmpDatatyp* b : c.All<ComBmpDatatyp>(ckBitmap)) c.store.DeleteBitmapComment(b);
    for (const std::string& n : k.names) {
      ComBmpDatatyp t;
      t.fileName = n;
      ComBmpDatatyp* made = nullptr;
      c.store.AppendBitmapRecord(nullptr, false, made, t);
    }
    TOutputJob job(odComment);
    auto& device = static_cast<TCommentDevice&>(job.device());
    device.Store = &c.store;
    TKorvane2Form::TUseJob use(*c.fx.form, job);
    device.BeginConversion(c.fx.form->Context());
    device.ConvertRasterToComment(c.fx.form->Context(), *Nodes(c)[0]);
    const auto bitmaps = c.All<ComBmpDatatyp>(ckBitmap);
    ASSERT_FALSE(bitmaps.empty());
    // The new record is appended behind the named ones, so it is the last in the walk.
    EXPECT_EQ(bitmaps.back()->fileName, k.next);
  }
}

TEST(CommentConversion, AMirroredViewMirrorsTheBitmapsColumns) {
  TConverted c;
  c.fx.settings.MirroredView = 1;
  c.Convert("IN;PA1000,1000;" + Raster(13, 3, [](int x, int y) { return x == y; }) + "PU0,0;PD100,0;");
  const auto bitmaps = c.All<ComBmpDatatyp>(ckBitmap);
  ASSERT_EQ(bitmaps.size(), 1u);
  const TRasterImage& m = *bitmaps[0]->image;
  const TRasterImage& n = *Nodes(c)[0];
  // The box is mirrored about the same axis as the line from x = 0.
  ASSERT_EQ(c.Polylines().size(), 1u);
  // The line starts at x = 0, so its mirrored x is itself the constant sum of x and x'. An edge at
  // position p must therefore land at axis - p, which swaps the left and right edges of the box.
  const int32_t axis = c.Polylines()[0]->firstPoint->x;
  EXPECT_NEAR(bitmaps[0]->xmin, axis - std::max(n.left, n.right) * 25, 2);
  EXPECT_NEAR(bitmaps[0]->xmax, axis - std::min(n.left, n.right) * 25, 2);
  ASSERT_EQ(n.header.h.biBitCount, 1);
  const int w = n.header.h.biWidth, rows = std::abs(n.header.h.biHeight);
  // Bitmap rows are padded to four bytes: 13 dots take (13 + 31) / 32 * 4 = 4. The helper below
  // reads single bits and so needs the bit depth of 1 asserted before it.
  const int stride = (w + 31) / 32 * 4;
  auto bit = [&](const TRasterImage& r, int x, int row) {
    return (r.bits[std::size_t(row * stride + x / 8)] >> (7 - x % 8)) & 1;
  };
  // Two blank images would match at each dot, so the test also counts ink. A width of 13 matters
  // as well: reversing whole bytes would leave the columns shifted by the three padding bits.
  int ink = 0;
  for (int row = 0; row < rows; ++row)
    for (int x = 0; x < w; ++x) {
      EXPECT_EQ(bit(m, x, row), bit(n, w - 1 - x, row)) << x << "," << row;
      ink += bit(n, x, row);
    }
  EXPECT_GT(ink, 0);
}

TEST(CommentConversion, AnImageThatCannotBeCopiedSetsTheOutputError) {
  TConverted c;
  c.Convert("IN;PA1000,1000;" + Raster(16, 8, [](int x, int) { return x % 2 == 0; }));
  TRasterImage broken = *Nodes(c)[0];
  // The header still claims 16 by 8 dots, which need 32 bytes even at one bit per dot, while three
  // are left. The copy has to notice this from the sizes, set the error and add no record.
  broken.bits.resize(3);
  TOutputJob job(odComment);
  auto& device = static_cast<TCommentDevice&>(job.device());
  device.Store = &c.store;
  TKorvane2Form::TUseJob use(*c.fx.form, job);
  device.BeginConversion(c.fx.form->Context());
  const std::size_t before = c.All<ComBmpDatatyp>(ckBitmap).size();
  device.ConvertRasterToComment(c.fx.form->Context(), broken);
  EXPECT_TRUE(device.OutputError);
  EXPECT_EQ(c.All<ComBmpDatatyp>(ckBitmap).size(), before);
}

TEST(CommentConversion, AGhostscriptRasterPlotGivesBitmapsOfItsNodes) {
  if (access(kGs, X_OK) != 0) GTEST_SKIP() << "Ghostscript is not installed (scripts/install-deps)";
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  std::string plot;
  ASSERT_TRUE(GsRender(dir.path(), kColourPage, 72, "dnj650c", {"-dBitsPerPixel=3"}, plot));
  TConverted c;
  c.Convert(plot);
  EXPECT_TRUE(c.ok);
  ExpectBitmapsAreTheNodes(c);
  // Black-and-white output keeps grey pictures.
  TConverted grey;
  grey.fx.settings.BlackPenOutput = true;
  grey.Convert(plot);
  const auto bitmaps = grey.All<ComBmpDatatyp>(ckBitmap);
  ASSERT_EQ(bitmaps.size(), Nodes(grey).size());
  // Shows that the drawing's own nodes still hold colours. Otherwise the grey palettes checked
  // below would prove nothing, since they could come from a plot without colour.
  bool colourInNodes = false;
  for (const TRasterImage* n : Nodes(grey))
    for (const uint32_t q : n->header.colors)
      colourInNodes |= (q & 0xFF) != (q >> 8 & 0xFF) || (q & 0xFF) != (q >> 16 & 0xFF);
  EXPECT_TRUE(colourInNodes);
  for (const ComBmpDatatyp* b : bitmaps) {
    // Up to 8 bits a pixel is an index into the palette, so equal red, green and blue bytes in the
    // palette make the whole picture grey.
    ASSERT_LE(b->image->header.h.biBitCount, 8);
    for (const uint32_t q : b->image->header.colors) {
      EXPECT_EQ(q & 0xFF, q >> 8 & 0xFF);
      EXPECT_EQ(q & 0xFF, q >> 16 & 0xFF);
    }
  }
}

// ---- the comments written and read back ----------------------------------------

TEST(CommentConversion, ConvertedCommentsReadBackAsTheSameEntities) {
  // The plot brings together a line that runs into an arc, a line type, a hatched polygon with its
  // edge, a vertical label and a raster block, so one round trip through the file format covers
  // the three kinds that conversion produces.
  TConverted c;
  c.Convert(
      "IN;SP1;PU0,0;PD1000,0;AA1000,500,180;PD0,1000;SP2;LT3;PU2000,0;PD2500,500;LT;"
      "FT3,50,45;PA3000,0;PM0;PD4000,0,4000,1000,3000,0;PM2;FP;EP;SI0.2,0.3;DI0,1;LO5;PA500,3000;"
      "LBText\x03" +
          Raster(24, 10, [](int x, int y) { return (x + y) % 3 == 0; }),
      TExtents{-2000, -2000, 6000, 6000});
  // The images are packed in the store before it is encoded. The pixels are still compared at the
  // end, so reading back must give the same bits as the store holds.
  PackBitmapImages(c.store);
  const std::vector<uint8_t> bytes = EncodeCommentFile(c.store);
  TCommentStore back;
  back.InitCommentStore();
  ASSERT_EQ(ReadCommentMemory(back, nullptr, bytes, "converted.cmt"), 0);
  auto kinds = [](const TCommentStore& s, uint8_t kind) {
    int n = 0;
    for (TComEntityHeader* e = nullptr; TCommentStore::NextComment(s.CommentRoot(), kind, e);)
      n += !e->deleted;
    return n;
  };
  // Goes through each kind, not just the three expected, so an entity that comes back as something
  // else shows up in two counts.
  for (uint8_t kind = 0; kind < kComKindCount; ++kind)
    EXPECT_EQ(kinds(back, kind), kinds(c.store, kind)) << int(kind);
  EXPECT_GE(kinds(c.store, ckPolyline), 3);
  EXPECT_EQ(kinds(c.store, ckText), 1);
  EXPECT_EQ(kinds(c.store, ckBitmap), 1);
  // Polylines point by point with their look.
  std::vector<ComFLinDataTyp*> a = c.Polylines(), b;
  for (TComEntityHeader* e = nullptr; TCommentStore::NextComment(back.CommentRoot(), ckPolyline, e);)
    b.push_back(static_cast<ComFLinDataTyp*>(e));
  ASSERT_EQ(a.size(), b.size());
  // Compared by index, so the file must also keep the order of the polylines and not only their
  // content.
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i]->lineColor, b[i]->lineColor);
    EXPECT_EQ(a[i]->lineWidth, b[i]->lineWidth);
    EXPECT_EQ(a[i]->lineKind, b[i]->lineKind);
    EXPECT_EQ(a[i]->surface, b[i]->surface);
    EXPECT_EQ(a[i]->hatchPitch, b[i]->hatchPitch);
    const auto pa = TConverted::Points(a[i]), pb = TConverted::Points(b[i]);
    ASSERT_EQ(pa.size(), pb.size());
    for (std::size_t k = 0; k < pa.size(); ++k) {
      EXPECT_EQ(pa[k].x, pb[k].x);
      EXPECT_EQ(pa[k].y, pb[k].y);
      EXPECT_EQ(pa[k].code, pb[k].code);
    }
  }
  TComEntityHeader* ta = nullptr;
  TComEntityHeader* tb = nullptr;
  TCommentStore::NextComment(c.store.CommentRoot(), ckText, ta);
  TCommentStore::NextComment(back.CommentRoot(), ckText, tb);
  ASSERT_TRUE(ta && tb);
  const auto& x = *static_cast<ComTxtDatatyp*>(ta);
  const auto& y = *static_cast<ComTxtDatatyp*>(tb);
  EXPECT_EQ(*x.text, *y.text);
  EXPECT_EQ(x.refX, y.refX);
  EXPECT_EQ(x.refY, y.refY);
  EXPECT_EQ(x.height, y.height);
  EXPECT_EQ(x.width, y.width);
  EXPECT_EQ(x.angle, y.angle);
  EXPECT_EQ(x.controlPoint, y.controlPoint);
  TComEntityHeader* ba = nullptr;
  TComEntityHeader* bb = nullptr;
  TCommentStore::NextComment(c.store.CommentRoot(), ckBitmap, ba);
  TCommentStore::NextComment(back.CommentRoot(), ckBitmap, bb);
  ASSERT_TRUE(ba && bb);
  const auto& ia = *static_cast<ComBmpDatatyp*>(ba);
  const auto& ib = *static_cast<ComBmpDatatyp*>(bb);
  EXPECT_EQ(ia.fileName, ib.fileName);
  ASSERT_TRUE(ib.image);
  EXPECT_EQ(ia.image->header.h.biWidth, ib.image->header.h.biWidth);
  EXPECT_EQ(ia.image->bits, ib.image->bits);
}

// ---- damaged plots ----------------------------------------------------------------

TEST(CommentConversion, GarbageAndTruncatedPlotsConvertCleanly) {
  std::vector<std::string> plots;
  for (const char* folder : {"/fuzz/corpus/hpgl", "/fuzz/corpus/rtl"})
    for (const auto& e : std::filesystem::directory_iterator(std::string(KORVANE_SOURCE_DIR) + folder))
      plots.push_back(ReadText(e.path().string()));
  const std::string fixtures = std::string(KORVANE_SOURCE_DIR) + "/tests/fixtures/comment-conversion/";
  const std::string whole =
      ReadText(fixtures + "graph-curves.hpgl") +
      Raster(24, 10, [](int x, int y) { return (x + y) % 3 == 0; }) +
      "FT3,50,45;PA3000,0;PM0;PD4000,0,4000,1000,3000,0;PM1;PU3200,100;PD3300,100,3300,200;"
      "PM2;FP;EP;SI0.2,0.3;DI0,1;LO5;PA500,3000;LBText\x03PW3;LA1,2,2,3;PD9000,9000;";
  // The step gives at most 23 cuts, spread over the whole text: for 2300 bytes it is 101, with
  // cuts at 1, 102 and so on up to 2223. Starting at 1 avoids an empty plot.
  for (std::size_t cut = 1; cut < whole.size(); cut += whole.size() / 23 + 1)
    plots.push_back(whole.substr(0, cut));
  ASSERT_GT(plots.size(), 20u);
  for (std::size_t i = 0; i < plots.size(); ++i) {
    SCOPED_TRACE(i);
    TConverted c;
    c.fx.settings.LineEndShape = 1;
    c.Convert(plots[i]);
    EXPECT_EQ(c.store.CheckInvariants(), "");
    for (const ComFLinDataTyp* p : c.Polylines()) EXPECT_NE(p->firstPoint, nullptr);
  }
}

// ---- the back end and the pens -------------------------------------------------

TEST(CommentConversion, TheBackEndJoinsDropsAndClampsPoints) {
  // Code 3 moves to the point and code 2 draws to it. Coordinates are passed in comment units, so
  // no factor of 25 appears in the expected points.
  struct TStep {
    int code;
    double x, y;
    uint8_t color = 1;
  };
  // In the rounding case the halves 10.5 and -2.5 go to 10 and -2, where std::lround would give 11
  // and -3. A point is dropped when both its rounded coordinates are within one of the last kept
  // point, so 50.6,-0.6 becomes 51,-1 and vanishes after 50,0. A change of colour repeats the last
  // point, so that the two polylines meet.
  struct TCase {
    const char* what;
    std::vector<TStep> steps;
    std::vector<std::vector<std::array<int32_t, 2>>> polylines;
  } cases[] = {
      {"a stroke", {{3, 0, 0}, {2, 100, 0}, {2, 100, 100}}, {{{0, 0}, {100, 0}, {100, 100}}}},
      {"rounding to the nearest", {{3, 0.4, 0.6}, {2, 10.5, -2.5}}, {{{0, 1}, {10, -2}}}},
      {"points within a unit are dropped",
       {{3, 0, 0}, {2, 1, 1}, {2, 50, 0}, {2, 50.6, -0.6}},
       {{{0, 0}, {50, 0}}}},
      {"a move onto the last point keeps the polyline",
       {{3, 0, 0}, {2, 50, 0}, {3, 50, 0}, {2, 50, 50}},
       {{{0, 0}, {50, 0}, {50, 50}}}},
      {"moves replace a lone first point",
       {{3, 0, 0}, {3, 10, 10}, {3, 20, 20}, {2, 30, 20}},
       {{{20, 20}, {30, 20}}}},
      {"a move ends the polyline",
       {{3, 0, 0}, {2, 10, 0}, {3, 20, 0}, {2, 30, 0}},
       {{{0, 0}, {10, 0}}, {{20, 0}, {30, 0}}}},
      {"a colour change starts a polyline at the last point",
       {{3, 0, 0}, {2, 10, 0}, {2, 20, 0, 2}, {2, 30, 0, 2}},
       {{{0, 0}, {10, 0}}, {{10, 0}, {20, 0}, {30, 0}}}},
      {"beyond 32 bits clamps to 400,000,000",
       {{3, 0, 0}, {2, 3e9, -3e9}},
       {{{0, 0}, {400000000, -400000000}}}},
      {"a last lone move is no polyline", {{3, 0, 0}, {2, 10, 0}, {3, 99, 99}}, {{{0, 0}, {10, 0}}}},
  };
  for (const TCase& k : cases) {
    SCOPED_TRACE(k.what);
    TConverted c;
    c.Convert("IN;");
    TOutputJob job(odComment);
    auto& device = static_cast<TCommentDevice&>(job.device());
    device.Store = &c.store;
    TKorvane2Form::TUseJob use(*c.fx.form, job);
    device.BeginConversion(c.fx.form->Context());
    for (const TStep& s : k.steps) {
      // The colour is set before each point, as a pen change in a plot would do it, so the back
      // end must notice the difference when the point arrives.
      device.state.lineColor = s.color;
      device.EmitCommentPoint(s.code, s.x, s.y);
    }
    // Ends the sequence as a real conversion does, so that the last polyline is complete and a
    // lone move left at the end is gone before the store is read.
    device.FinishOutput(c.fx.form->Context());
    std::vector<std::vector<std::array<int32_t, 2>>> got;
    for (const ComFLinDataTyp* p : c.Polylines()) {
      got.emplace_back();
      for (const ComPntDataTyp& q : TConverted::Points(p)) got.back().push_back({q.x, q.y});
    }
    EXPECT_EQ(got, k.polylines);
    EXPECT_EQ(c.store.CheckInvariants(), "");
  }
}

TEST(CommentConversion, TheStoreKeepsNoCallIntoAFinishedDevice) {
  TConverted c;
  c.Convert("IN;SP1;PU0,0;PD100,0;");
  EXPECT_FALSE(c.store.SetConversionPen);  // finished by the output sequence
  {
    // The inner block ends the job, and with it the device, while the store lives on and
    // FinishOutput was not called. A callback left in the store would then lead into a destroyed
    // device, so the device has to clear it on this path too.
    TOutputJob job(odComment);
    auto& device = static_cast<TCommentDevice&>(job.device());
    device.Store = &c.store;
    TKorvane2Form::TUseJob use(*c.fx.form, job);
    device.BeginConversion(c.fx.form->Context());
    EXPECT_TRUE(c.store.SetConversionPen);
  }
  EXPECT_FALSE(c.store.SetConversionPen);  // never finished
}

TEST(CommentConversion, PensGiveColourIndexesAndWidths) {
  struct TCase {
    const char* what;
    int pen;
    uint32_t colour;
    double widthMm;
    bool blackWhite = false;
    uint8_t index;     // 255: RgbToColorIndex of the colour
    uint8_t swap = 0;  // "Color is changed when pen color is same color as background"
  } cases[] = {
      {"pen 0", 0, 0xFFFFFF, 0.35, false, 0},
      {"a black pen", 3, 0x000000, 0.5, false, 8},
      {"a coloured pen", 2, 0x0000FF, 0.25, false, 255},
      {"black and white output", 2, 0x0000FF, 0.25, true, 0},
      {"a pen of the back pen's colour swaps", 3, 0x000000, 0.5, false, 7, 1},
  };
  for (const TCase& k : cases) {
    SCOPED_TRACE(k.what);
    TConverted c;
    c.fx.settings.BlackPenOutput = k.blackWhite;
    c.fx.settings.ChangePenLikeBackground = k.swap;
    // Makes the back pen black, so that the black pen in the last case has the same colour as the
    // background. With the swap setting on it must get index 7, while the earlier black pen
    // without the setting keeps 8.
    c.fx.pens.PenTableColors[0] = 0x000000;
    c.Convert("IN;");
    TOutputJob job(odComment);
    auto& device = static_cast<TCommentDevice&>(job.device());
    job.PenColors[std::size_t(k.pen)] = k.colour;
    TKorvane2Form::TUseJob use(*c.fx.form, job);
    device.SelectPen(c.fx.form->Context(), k.pen, k.widthMm);
    const uint8_t expected = k.index == 255 ? RgbToColorIndex(k.colour) : k.index;
    // Under black-and-white output the line colour isn't compared with the table; the fill colour
    // must still follow it.
    if (!k.blackWhite) {
      EXPECT_EQ(device.state.lineColor, expected);
    }
    EXPECT_EQ(device.state.fillColor, device.state.lineColor);
    // Widths are kept in hundredths of a millimetre, and the device's own width is that number
    // divided by 8 in whole numbers: 0.35 mm gives 35 and then 4. In plotter units it is 0.35 * 40
    // = 14.
    EXPECT_EQ(device.state.lineWidth, std::lround(k.widthMm * 100));
    EXPECT_EQ(device.DevicePenWidth, std::lround(k.widthMm * 100) / 8);
    EXPECT_NEAR(device.PenWidthUnits, k.widthMm * 100 * 0.4, 1e-9);
  }
}

// The kind is the line type's number plus 5, so LT2 gives 7 and LT8 gives 13. The sign is ignored,
// LT0 shares kind 6 with LT1, and a bare LT goes back to kind 0.
TEST(CommentConversion, LineTypesBecomeLineKindsWithTheirPattern) {
  struct TCase {
    const char* plot;
    uint8_t kind;
    int32_t pitch;  // micrometres
  } cases[] = {
      {"IN;SP1;LT0,4;PU0,0;PD1000,0;", 6, 0},     {"IN;SP1;LT1,4;PU0,0;PD1000,0;", 6, 0},
      {"IN;SP1;LT2,4;PU0,0;PD1000,0;", 7, 0},     {"IN;SP1;LT-3,4;PU0,0;PD1000,0;", 8, 0},
      {"IN;SP1;LT6,4;PU0,0;PD1000,0;", 11, 0},    {"IN;SP1;LT8,4;PU0,0;PD1000,0;", 13, 0},
      {"IN;SP1;LT2,4;LT;PU0,0;PD1000,0;", 0, -1},
  };
  for (const TCase& k : cases) {
    SCOPED_TRACE(k.plot);
    TConverted c;
    c.Convert(k.plot, TExtents{-1000, -1000, 2000, 2000});
    const auto lines = c.Polylines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]->lineKind, k.kind);
    if (k.kind != 0) {
      EXPECT_GT(lines[0]->pitch, 0);
      const auto& g = lines[0]->gaps;
      // The pattern must have at least one kind of dash, long or short, and a gap that is a
      // sensible percentage of the pitch.
      EXPECT_GT(g[1] + g[2], 0);
      EXPECT_GT(g[3], 0);
      EXPECT_LE(g[3], 100);
    }
    // Always drawn solid: one segment.
    EXPECT_EQ(TConverted::Points(lines[0]).size(), 2u);
  }
}

// The pitch is the sum of a whole pattern. LT4 has one long dash, one short and two gaps: 60 + 20
// + 2 * 10 = 100 units, or 2500 micrometres. LT6 has two short dashes and three gaps: 50 + 20 + 15
// = 85 units, or 2125. Its long dash is 58.8 percent but 58 is expected, so that 58 + 2 * 12 + 3 *
// 6 makes exactly 100.
TEST(CommentConversion, UserLineTypesGiveTheirDashesAndGapsInPercent) {
  struct TCase {
    const char* lt;
    uint8_t kind;
    std::array<uint8_t, 4> gaps;  // [1] long, [2] short, [3] gap
    int32_t pitch;                // micrometres
  } cases[] = {
      {"LT1;", 6, {0, 0, 80, 20}, 2500},  {"LT0;", 6, {0, 0, 80, 20}, 2500},
      {"LT2;", 7, {0, 70, 0, 30}, 2500},  {"LT4;", 9, {0, 60, 20, 10}, 2500},
      {"LT6;", 11, {0, 58, 12, 6}, 2125}, {"LT-8;", 13, {0, 50, 10, 5}, 2500},
  };
  for (const TCase& k : cases) {
    SCOPED_TRACE(k.lt);
    TConverted c;
    c.fx.settings.UserLineTypes = true;
    // Up, Dwn1 of LT1..LT3; Up, Dwn1, Dwn2 of LT4..LT6 (plotter units).
    c.fx.settings.LineKindPatternLengths = {20, 80, 30, 70, 40, 60, 10, 60, 20, 10, 60, 20, 5, 50, 10};
    c.Convert(std::string("IN;SP1;") + k.lt + "PU0,0;PD1000,0;", TExtents{-1000, -1000, 2000, 2000});
    const auto lines = c.Polylines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]->lineKind, k.kind);
    EXPECT_EQ(lines[0]->gaps[1], k.gaps[1]);
    EXPECT_EQ(lines[0]->gaps[2], k.gaps[2]);
    EXPECT_EQ(lines[0]->gaps[3], k.gaps[3]);
    EXPECT_EQ(lines[0]->pitch, k.pitch);
  }
}

TEST(CommentConversion, TextsTakeThePlotsFontWhenItHasPriority) {
  for (const bool priority : {false, true}) {
    SCOPED_TRACE(priority);
    TConverted c;
    c.fx.settings.PreferFileFonts = priority;
    c.fx.settings.TextFontNames[0] = {"Standard Face", 0};
    c.fx.settings.TextFontNames[1] = {"Double Face", 128};
    // The plot names its font in a CO comment ahead of the label. The same plot is run with both
    // settings, so the difference in the font name can only come from the priority.
    c.Convert("IN;SP1;CO\"FntNam=0,Plotted Face\";SI0.3,0.4;PA2000,3000;LBAbc\x03PA0,0;PD100,0;",
              TExtents{-2000, -2000, 8000, 8000});
    const auto texts = c.All<ComTxtDatatyp>(ckText);
    ASSERT_EQ(texts.size(), 1u);
    ASSERT_TRUE(texts[0]->fontName);
    EXPECT_EQ(*texts[0]->fontName, priority ? "Plotted Face" : "Standard Face");
  }
}

TEST(CommentConversion, TextSizeCorrectionLeavesConvertedLabelsAlone) {
  TConverted c;
  // With rates set for all six entries, any correction that reached the label would change its
  // size; the expected size is still the one that SI asks for.
  c.fx.settings.TextCorrectionRates = {150, 150, 150, 150, 150, 150};
  c.Convert("IN;SP1;SI0.3,0.4;PA2000,3000;LBAbc\x03PA0,0;PD100,0;", TExtents{-2000, -2000, 8000, 8000});
  const auto texts = c.All<ComTxtDatatyp>(ckText);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0]->width, 120 * 25);
  EXPECT_EQ(texts[0]->height, 160 * 25);
  // Extra space 0: half a width between characters.
  EXPECT_EQ(texts[0]->spacing, 60 * 25);
}

TEST(CommentConversion, DownloadedCharactersAreNoText) {
  TConverted c;
  c.Convert("IN;SP1;PA0,0;PD100,0;", TExtents{-2000, -2000, 8000, 8000});
  txtdatatyp label;
  label.x = 1000, label.y = 500;
  label.text = "AB";
  // The character set is what must keep this record from becoming a text. It lies at 1000,500,
  // well inside the view, so it can't be missing because of clipping.
  label.charSet = 231;
  TOutputJob job(odComment);
  auto& device = static_cast<TCommentDevice&>(job.device());
  device.Store = &c.store;
  TKorvane2Form::TUseJob use(*c.fx.form, job);
  device.BeginConversion(c.fx.form->Context());
  c.fx.form->DrawTextRecord(label);
  EXPECT_TRUE(c.All<ComTxtDatatyp>(ckText).empty());
}

TEST(CommentConversion, AMirroredLabelIsMirroredWithTheView) {
  const char* plot = "IN;SP1;SI0.3,0.4;PA2000,3000;LBAbc\x03PA0,0;PD100,0;";
  TConverted plain, mirrored;
  plain.Convert(plot, TExtents{-2000, -2000, 8000, 8000});
  mirrored.fx.settings.MirroredView = 1;
  mirrored.Convert(plot, TExtents{-2000, -2000, 8000, 8000});
  const auto a = plain.All<ComTxtDatatyp>(ckText), b = mirrored.All<ComTxtDatatyp>(ckText);
  ASSERT_EQ(a.size(), 1u);
  ASSERT_EQ(b.size(), 1u);
  // The same axis as the line's points.
  const double axis = double(plain.Polylines()[0]->firstPoint->x) + mirrored.Polylines()[0]->firstPoint->x;
  EXPECT_NEAR(double(a[0]->refX) + b[0]->refX, axis, 2);
  EXPECT_EQ(a[0]->refY, b[0]->refY);
  // A mirrored text is stored as a half turn with a negative height. The half turn reverses both
  // directions and the negative height turns the vertical one back, which leaves just the
  // horizontal reversed. So the angle is 180 for a label that was at 0, and the width stays
  // positive.
  EXPECT_EQ(b[0]->height, -a[0]->height);
  EXPECT_EQ(b[0]->width, a[0]->width);
  EXPECT_NEAR(b[0]->angle, 180, 0.01);
}

}  // namespace
}  // namespace kv::test
