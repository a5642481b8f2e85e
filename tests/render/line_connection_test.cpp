// The line connection search: the connection rules on hand-made segments,
// then whole searches over small HPGL drawings picked as the drawing window
// picks, with the length and the area of the found line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../test_support.h"
#include "comments/comment_chain_conversion.h"
#include "comments/comment_info_text.h"
#include "comments/comment_store.h"
#include "render/line_connection_search.h"
#include "render_support.h"

namespace {

using kv::TChainSegment;
using kv::TConnectionRules;

TChainSegment Line(double x1, double y1, double x2, double y2, uint8_t pen = 1) {
  TChainSegment s;
  s.Tag = pen;
  s.Kind = 2;
  s.X1 = x1, s.Y1 = y1, s.X2 = x2, s.Y2 = y2;
  return s;
}

TChainSegment Arc(double cx, double cy, double x1, double y1, double x2, double y2, uint8_t direction) {
  TChainSegment s;
  s.Tag = 1;
  s.Kind = 0;
  s.CX = cx, s.CY = cy;
  s.X1 = x1, s.Y1 = y1, s.X2 = x2, s.Y2 = y2;
  s.Direction = direction;
  return s;
}

TEST(LineConnection, RulesOfOneCandidate) {
  const TConnectionRules none{}, onLine{true, false, false}, crossing{false, true, false},
      anyPen{false, false, true};
  const TChainSegment a = Line(0, 0, 1000, 0);
  struct TCase {
    const char* what;
    TChainSegment b;
    TConnectionRules rules;
    bool connects;
  };
  const TCase cases[] = {
      {"ends 0.5 apart", Line(1000.5, 0.5, 1000, 800), none, true},
      {"ends 0.6 apart", Line(1000.6, 0, 1000, 800), none, false},
      {"start on start", Line(0.4, -0.4, -500, 300), none, true},
      {"T-junction without the rule", Line(500, 3, 500, 800), none, false},
      {"T-junction within 4", Line(500, 3, 500, 800), onLine, true},
      {"T-junction 6 away", Line(500, 6, 500, 800), onLine, false},
      {"a's end on b's middle", Line(1000, -500, 1000, 500), onLine, false},
      {"crossing without the rule", Line(500, -500, 500, 500), none, false},
      {"crossing", Line(500, -500, 500, 500), crossing, true},
      {"parallel overlap never crosses", Line(200, 0, 1500, 0), crossing, false},
      {"parallel overlap by end on line", Line(200, 0, 1500, 0), onLine, true},
      {"other pen", Line(1000, 0, 1000, 800, 2), none, false},
      {"other pen allowed", Line(1000, 0, 1000, 800, 2), anyPen, true},
      {"arc through the line", Arc(500, 0, 500, -300, 500, 300, 1), crossing, true},
      {"arc ending on the line end", Arc(1000, 300, 1000, 0, 1300, 300, 1), none, true},
      {"arc above the line", Arc(500, 200, 800, 200, 200, 200, 1), crossing, false},
      {"the same circle's lower arc", Arc(500, 200, 800, 200, 200, 200, 0), crossing, true},
  };
  for (const TCase& c : cases) EXPECT_EQ(kv::SegmentsConnect(a, c.b, c.rules, 4.0), c.connects) << c.what;
  // Two arcs crossing in both sweeps, and apart.
  const TChainSegment r1 = Arc(0, 0, 0, -100, 0, 100, 1);
  EXPECT_TRUE(kv::SegmentsConnect(r1, Arc(100, 0, 100, -100, 100, 100, 0), crossing, 4.0));
  EXPECT_FALSE(kv::SegmentsConnect(r1, Arc(500, 0, 600, 0, 400, 0, 1), crossing, 4.0));
}

TEST(LineConnection, ScaledArcMeetsALineInItsOwnSpace) {
  // The ellipse of radius 100 scaled by 2 in X: its figure starts at
  // (200, 0); a line ending there connects.
  TChainSegment e = Arc(0, 0, 100, 0, 0, 100, 1);
  e.Scaled = 1;
  e.ScaleX = 2;
  EXPECT_TRUE(kv::SegmentsConnect(e, Line(200, 0, 200, -300), {}, 4.0));
  EXPECT_FALSE(kv::SegmentsConnect(e, Line(100, 0, 100, -300), {}, 4.0));
}

// A drawing on a 1000 x 1000 view of 0..10000, the search picking at a
// point as the drawing window does.
struct TConnectFixture : kv::test::TRenderFixture {
  std::unique_ptr<kv::TDisplayListSearch> search;
  kv::TLineConnectionOptions options;
  int drawn = 0;
  void Load(std::string_view hpgl) {
    TRenderFixture::Load(hpgl, 1000, 1000, {0, 0, 10000, 10000});
    search = std::make_unique<kv::TDisplayListSearch>(*form);
  }
  bool Run(double x, double y) {
    kv::TSearchRequest q;
    q.mode = kv::smLine;
    q.lineConnectionPick = true;
    q.pickX = x, q.pickY = y;
    search->SearchDisplayList(q);
    if (q.found == 0) return false;
    kv::TLineConnectionHooks h;
    h.drawItem = [this](const TChainSegment&, bool) { ++drawn; };
    kv::RunLineConnectionSearch(*search, drawing->chains, kv::PickedChainSegment(search->FoundItem), options,
                                h);
    return true;
  }
  int Count(int chain = 1) const {
    int n = 0;
    TChainSegment s;
    for (uint32_t c = drawing->chains.NextChainSegment(chain, 0, s); c;
         c = drawing->chains.NextChainSegment(chain, c, s))
      ++n;
    return n;
  }
};

TEST(LineConnection, SearchesOfSmallDrawings) {
  struct TCase {
    const char* what;
    const char* hpgl;
    TConnectionRules rules;
    int segments;
  };
  const TCase cases[] = {
      {"a polyline", "IN;SP1;PU0,0;PD1000,0,1000,1000,0,1000;", {}, 3},
      {"a T-junction", "IN;SP1;PU0,0;PD2000,0;PU1000,2;PD1000,1000;", {}, 1},
      {"a T-junction with its rule", "IN;SP1;PU0,0;PD2000,0;PU1000,2;PD1000,1000;", {true, false, false}, 2},
      {"a crossing", "IN;SP1;PU0,0;PD2000,0;PU1000,-500;PD1000,500;", {}, 1},
      {"a crossing with its rule", "IN;SP1;PU0,0;PD2000,0;PU1000,-500;PD1000,500;", {false, true, false}, 2},
      {"another pen", "IN;SP1;PU0,0;PD1000,0;SP2;PD1000,1000;", {}, 1},
      {"another pen allowed", "IN;SP1;PU0,0;PD1000,0;SP2;PD1000,1000;", {false, false, true}, 2},
      {"a circle at the end", "IN;SP1;PU0,0;PD1000,0;CI300;", {true, true, true}, 1},
      {"a circle of a polygon, its start on the line's end",
       "IN;SP1;PU0,0;PD1300,0;PU1000,0;PM0;CI300;PM2;EP;",
       {},
       2},
      {"a rectangle's edges", "IN;SP1;PU0,0;EA1000,1000;", {}, 4},
      {"an arc", "IN;SP1;PU0,0;PD1000,0;AA1000,500,180;", {}, 2},
      {"a polygon's edges, the closing one pen up", "IN;SP1;PU0,0;PM0;PD1000,0,1000,1000;PM2;EP;", {}, 3},
      {"twice the same way", "IN;SP1;PU0,0;PD1000,0;PU0,0;PD1000,0;PD1000,1000;", {}, 2},
      {"twice, opposite ways", "IN;SP1;PU0,0;PD1000,0;PU1000,0;PD0,0;", {}, 2},
  };
  for (const TCase& c : cases) {
    TConnectFixture f;
    f.Load(c.hpgl);
    f.options.rules = c.rules;
    ASSERT_TRUE(f.Run(500, 0)) << c.what;
    EXPECT_EQ(f.Count(), c.segments) << c.what;
    EXPECT_EQ(f.drawn, c.segments) << c.what;
  }
}

TEST(LineConnection, HiddenPensAreNeverCandidates) {
  TConnectFixture f;
  f.Load("IN;SP1;PU0,0;PD1000,0;SP2;PD1000,1000;");
  f.options.rules.anyPen = true;
  f.pens.PenDisplayFlags[2] = 0;
  ASSERT_TRUE(f.Run(500, 0));
  EXPECT_EQ(f.Count(), 1);
}

TEST(LineConnection, SegmentLimitAndKeptLines) {
  const char* comb = "IN;SP1;PU0,0;PD1000,0,2000,0,3000,0,4000,0;PU0,5000;PD1000,5000,2000,5000;";
  TConnectFixture f;
  f.Load(comb);
  f.options.maxSegments = 2;
  ASSERT_TRUE(f.Run(500, 0));
  EXPECT_EQ(f.Count(), 2);
  // One line kept: the next search replaces it.
  f.options.maxSegments = 20;
  f.options.chainCount = 1;
  ASSERT_TRUE(f.Run(500, 5000));
  EXPECT_EQ(f.Count(1), 2);
  EXPECT_EQ(f.Count(2), 0);
  // Two kept: the older moves to chain 2.
  f.options.chainCount = 2;
  f.options.color = 5;
  ASSERT_TRUE(f.Run(500, 0));
  EXPECT_EQ(f.Count(1), 4);
  EXPECT_EQ(f.Count(2), 2);
  TChainSegment first;
  ASSERT_NE(f.drawing->chains.NextChainSegment(1, 0, first), 0u);
  EXPECT_EQ(first.Tag, 5);
}

TEST(LineConnection, SuspendStopsAtThePassBoundary) {
  TConnectFixture f;
  f.Load("IN;SP1;PU0,0;PD1000,0,2000,0,3000,0,4000,0,5000,0;");
  kv::TSearchRequest q;
  q.mode = kv::smLine;
  q.lineConnectionPick = true;
  q.pickX = 500;
  f.search->SearchDisplayList(q);
  ASSERT_NE(q.found, 0);
  kv::TLineConnectionHooks h;
  int pumps = 0;
  h.pump = [&](bool& stop) { stop = ++pumps == 2; };
  const int passes = kv::RunLineConnectionSearch(*f.search, f.drawing->chains,
                                                 kv::PickedChainSegment(f.search->FoundItem), f.options, h);
  EXPECT_EQ(passes, 2);
  EXPECT_EQ(f.Count(), 3);  // the pick, its neighbour, the next one
}

TEST(LineConnection, LengthAndAreaOfTheFoundLine) {
  struct TCase {
    const char* what;
    const char* hpgl;
    double scale;
    double lengthMm;
    double areaMm2;  // 0: none shown
  };
  const TCase cases[] = {
      {"a 40-unit square", "IN;SP1;PU0,0;PD40,0,40,40,0,40,0,0;", 1, 4, 1},
      {"the square at scale 2", "IN;SP1;PU0,0;PD40,0,40,40,0,40,0,0;", 2, 8, 4},
      {"the square drawn clockwise", "IN;SP1;PU0,0;PD0,40,40,40,40,0,0,0;", 1, 4, 1},
      {"3 units short of closing", "IN;SP1;PU0,0;PD400,0,400,400,0,400,0,3;", 1, 39.925, 100},
      {"5 units short of closing", "IN;SP1;PU0,0;PD400,0,400,400,0,400,0,5;", 1, 39.875, 0},
      {"an open line", "IN;SP1;PU0,0;PD400,0,400,400;", 1, 20, 0},
  };
  for (const TCase& c : cases) {
    TConnectFixture f;
    f.Load(c.hpgl);
    ASSERT_TRUE(f.Run(20, 0)) << c.what;
    const double s = c.scale;
    EXPECT_NEAR(kv::ChainLength(f.drawing->chains, 1) * 0.025 * s, c.lengthMm, 1e-9) << c.what;
    double area = 0;
    const bool shown = kv::ChainArea(f.drawing->chains, 1, area);
    EXPECT_EQ(shown, c.areaMm2 > 0) << c.what;
    if (shown) {
      EXPECT_NEAR(area * 0.025 * 0.025 * s * s, c.areaMm2, 0.01) << c.what;
    }
  }
}

TEST(LineConnection, ArcsLengthsAndAreas) {
  // A half circle of radius 400 closed by its diameter: pi r^2 / 2.
  TConnectFixture f;
  f.Load("IN;SP1;PU-400,0;PD400,0;AA0,0,180;");
  ASSERT_TRUE(f.Run(0, 0));
  ASSERT_EQ(f.Count(), 2);
  const double pi = 3.14159265358979;
  EXPECT_NEAR(kv::ChainLength(f.drawing->chains, 1), 800 + pi * 400, 0.01);
  double area = 0;
  ASSERT_TRUE(kv::ChainArea(f.drawing->chains, 1, area));
  EXPECT_NEAR(area, pi * 400 * 400 / 2, 1);
  // A full circle of a polygon is one arc whose ends meet: its own area.
  TChainSegment c = Arc(0, 0, 100, 0, 100, 0, 1);
  kv::TChainStore one;
  one.ChainCount = 1;
  one.NewChainSegment(c);
  EXPECT_NEAR(kv::ChainLength(one, 1), 2 * pi * 100, 0.05);
  ASSERT_TRUE(kv::ChainArea(one, 1, area));
  EXPECT_NEAR(area, pi * 100 * 100, 1);
  // An ellipse quarter (factors 2 and 1, radius 100): the numeric length
  // of a quarter of the 200 x 100 ellipse.
  TChainSegment e = Arc(0, 0, 100, 0, 0, 100, 1);
  e.Scaled = 1;
  e.ScaleX = 2;
  EXPECT_NEAR(kv::SegmentLength(e), 242.2112, 0.01);
  // Equal factors take the scaled radius.
  TChainSegment big = Arc(0, 0, 100, 0, 0, 100, 1);
  big.Scaled = 1;
  big.ScaleX = big.ScaleY = 3;
  EXPECT_NEAR(kv::SegmentLength(big), pi * 300 / 2, 0.01);
}

}  // namespace

namespace {

// The chain 1 of a search, every field.
std::vector<TChainSegment> ChainOne(const kv::TChainStore& c) {
  std::vector<TChainSegment> out;
  TChainSegment s;
  for (uint32_t h = c.NextChainSegment(1, 0, s); h; h = c.NextChainSegment(1, h, s)) out.push_back(s);
  return out;
}

bool SameChains(const std::vector<TChainSegment>& a, const std::vector<TChainSegment>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const TChainSegment &p = a[i], &q = b[i];
    if (p.Tag != q.Tag || p.Kind != q.Kind || p.X1 != q.X1 || p.Y1 != q.Y1 || p.X2 != q.X2 || p.Y2 != q.Y2 ||
        p.CX != q.CX || p.CY != q.CY || p.Direction != q.Direction || p.Scaled != q.Scaled ||
        p.ScaleX != q.ScaleX || p.ScaleY != q.ScaleY)
      return false;
  }
  return true;
}

// A page of crossing and touching strokes of three pens, rectangles,
// arcs, circles, a polygon, scaled arcs and labels.
std::string MixedPage() {
  std::string h = "IN;";
  for (int i = 0; i < 30; ++i) {
    const int x = (i * 373) % 9000, y = (i * 611) % 9000;
    h += "SP" + std::to_string(1 + i % 3) + ";PU" + std::to_string(x) + "," + std::to_string(y) + ";PD" +
         std::to_string(x + 800) + "," + std::to_string(y) + "," + std::to_string(x + 800) + "," +
         std::to_string(y + 600) + "," + std::to_string((x + 1500) % 9000) + "," + std::to_string(y + 200) +
         ";";
    if (i % 4 == 0) h += "AA" + std::to_string(x + 400) + "," + std::to_string(y + 300) + ",120;";
    if (i % 5 == 0) h += "CI250;";
    if (i % 6 == 0)
      h += "PU" + std::to_string(x) + "," + std::to_string(y) + ";EA" + std::to_string(x + 700) + "," +
           std::to_string(y + 500) + ";";
    if (i % 7 == 0) h += "LBT" + std::to_string(i) + "\x03;";
  }
  // A T-junction 3 units off the line, beside an edged rectangle.
  h += "SP1;PU500,9500;PD2500,9500;PU1500,9503;PD1500,9900;PU2500,9500;EA3000,9900;";
  h += "SP1;PU2000,2000;PM0;PD3000,2000,3000,3000;AA2500,3000,180;PM2;EP;";
  // An anisotropic scale makes the next arcs scaled.
  h += "SC0,1000,0,500;SP1;PU100,100;PD500,100;AA300,100,-90;PD100,300,100,100;";
  return h;
}

}  // namespace

TEST(LineConnection, IndexGivesThePlainWalksResult) {
  struct TPage {
    const char* what;
    std::string hpgl;
  };
  const TPage pages[] = {{"mixed page", MixedPage()},
                         {"gnuplot plot", kvtest::ReadText(KORVANE_FIXTURES "/gnuplot/sine_hpgl.plt")}};
  const TConnectionRules rules[] = {{}, {true, true, true}, {false, true, false}};
  const int32_t limits[] = {2, 7, 5000};
  int compared = 0, grown = 0;
  for (const TPage& page : pages) {
    ASSERT_FALSE(page.hpgl.empty()) << page.what;
    TConnectFixture f;
    f.Load(page.hpgl);
    // Ten segments of the page and its last twelve picked in turn (ends as
    // the drawing gives them), under each set of rules and limits.
    std::vector<kv::TPageSegment> all;
    f.search->ScanPageSegments([] { return true; }, [&](const kv::TPageSegment& g) { all.push_back(g); });
    ASSERT_GT(all.size(), 20u) << page.what;
    std::vector<size_t> picks;
    for (size_t i = 0; i < all.size(); i += all.size() / 10) picks.push_back(i);
    for (size_t i = all.size() - 12; i < all.size(); ++i) picks.push_back(i);
    for (const size_t i : picks) {
      for (const TConnectionRules& r : rules) {
        for (const int32_t limit : limits) {
          std::vector<TChainSegment> results[2];
          for (int useIndex = 0; useIndex < 2; ++useIndex) {
            kv::TChainStore chains;
            kv::TLineConnectionOptions o;
            o.rules = r;
            o.maxSegments = limit;
            o.useIndex = useIndex == 1;
            kv::RunLineConnectionSearch(*f.search, chains, kv::ChainSegmentOf(all[i]), o, {});
            results[useIndex] = ChainOne(chains);
          }
          ++compared;
          grown += results[0].size() > 1;
          ASSERT_TRUE(SameChains(results[0], results[1]))
              << page.what << " pick " << i << " limit " << limit << ": " << results[0].size() << " and "
              << results[1].size() << " segments";
        }
      }
    }
  }
  // The picks found lines, not only themselves.
  EXPECT_GT(grown, compared / 2);
}

// A closed shape of a committed plotutils plot (a point marker, a full
// circle), found by the search and converted into a polyline comment: the
// property information measures the same length and area as the search
// (comment units are micrometres, 25 to a plotter unit; the converted points
// are whole micrometres, so the radius may differ by half of one).
TEST(LineConnection, ConvertedClosedShapeKeepsLengthAndArea) {
  TConnectFixture f;
  f.Load(kvtest::ReadText(KORVANE_SOURCE_DIR "/tests/fixtures/comment-conversion/graph-points.hpgl"));
  // The marker of the second point, radius 56 user units (IP/SC scale user
  // units by 0.8128); the pick lies on its rim.
  ASSERT_TRUE(f.Run(0.8128 * 2356, 0.8128 * 2150));
  const double chainLength = kv::ChainLength(f.drawing->chains, 1);
  double chainArea = 0;
  ASSERT_TRUE(kv::ChainArea(f.drawing->chains, 1, chainArea));
  ASSERT_GT(chainLength, 0);

  kv::TCommentStore store;
  kv::TChainConversionOptions o;
  ASSERT_EQ(kv::ConvertChainsToComments(store, f.drawing->chains, o), 1);
  kv::TComEntityHeader* e = nullptr;
  ASSERT_TRUE(store.NextComment(kv::ckPolyline, e));
  const auto& line = *static_cast<const kv::ComFLinDataTyp*>(e);
  double outer = 0, inner = 0;
  kv::ReqLinLeng(line, outer, inner);
  const double pi = 3.14159265358979;
  const double radiusUm = chainLength * 25 / (2 * pi);
  EXPECT_NEAR(outer, chainLength * 25, 2 * pi * 0.5);
  EXPECT_EQ(inner, 0);
  kv::ReqLinArea(line, outer, inner);
  EXPECT_NEAR(outer, chainArea * 625, 2 * pi * radiusUm * 0.5);
  EXPECT_EQ(inner, 0);
}
