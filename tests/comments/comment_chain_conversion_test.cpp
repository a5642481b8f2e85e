// The chains of the line connection search as polyline comments: points in
// micrometres, a new polyline at a gap over 4 micrometres, circular arcs as
// start (-1), middle (-2) and end, mirrored arcs turned round, elliptic
// arcs as 5-degree chords, a tiny arc kept tiny, the chain's colour, the
// layer of the page and one undo step per polyline.
#include "comments/comment_chain_conversion.h"

#include <gtest/gtest.h>

#include <vector>

#include "comments/comment_store.h"
#include "model/chain_store.h"

namespace {

using namespace kv;

struct TPt {
  int32_t x, y, code;
  bool operator==(const TPt&) const = default;
};

std::ostream& operator<<(std::ostream& o, const TPt& p) {
  return o << "(" << p.x << "," << p.y << "," << p.code << ")";
}

TChainSegment Line(double x1, double y1, double x2, double y2) {
  TChainSegment s;
  s.Kind = 2;
  s.X1 = x1, s.Y1 = y1, s.X2 = x2, s.Y2 = y2;
  return s;
}

TChainSegment Arc(double cx, double cy, double x1, double y1, double x2, double y2, bool ccw) {
  TChainSegment s;
  s.Kind = 0;
  s.CX = cx, s.CY = cy;
  s.X1 = x1, s.Y1 = y1, s.X2 = x2, s.Y2 = y2;
  s.Direction = ccw ? 1 : 0;
  return s;
}

// Chains in order (chain 1 first), each a list of segments; the first
// segment's tag is the chain's pen.
TChainStore Chains(const std::vector<std::vector<TChainSegment>>& chains) {
  TChainStore c;
  c.ChainCount = uint8_t(chains.size());
  for (auto it = chains.rbegin(); it != chains.rend(); ++it) {
    c.PushEmptyChain();
    for (const TChainSegment& s : *it) c.NewChainSegment(s);
  }
  return c;
}

std::vector<std::vector<TPt>> Polylines(const TCommentStore& s) {
  std::vector<std::vector<TPt>> out;
  TComEntityHeader* e = nullptr;
  while (s.NextComment(ckPolyline, e)) {
    out.emplace_back();
    const auto* p = static_cast<const ComFLinDataTyp*>(e);
    for (const ComPntDataTyp* q = p->firstPoint; q; q = q->next) out.back().push_back({q->x, q->y, q->code});
  }
  return out;
}

TEST(ChainConversion, PointsGapsAndArcs) {
  const struct {
    const char* what;
    std::vector<TChainSegment> chain;
    std::vector<std::vector<TPt>> expected;
  } kCases[] = {
      {"two lines, one polyline, the joint once",
       {Line(0, 0, 400, 0), Line(400, 0, 400, 400)},
       {{{0, 0, 0}, {10000, 0, 0}, {10000, 10000, 0}}}},
      {"a gap of 0.16 units (4 micrometres) is no gap",
       {Line(0, 0, 400, 0), Line(400.16, 0, 800, 0)},
       {{{0, 0, 0}, {10000, 0, 0}, {20000, 0, 0}}}},
      {"a gap of 0.2 units (5 micrometres) starts a new polyline",
       {Line(0, 0, 400, 0), Line(400.2, 0, 800, 0)},
       {{{0, 0, 0}, {10000, 0, 0}}, {{10005, 0, 0}, {20000, 0, 0}}}},
      {"an arc after a line marks the joint as its start",
       {Line(0, -400, 400, 0), Arc(0, 0, 400, 0, 0, 400, true)},
       {{{0, -10000, 0}, {10000, 0, -1}, {7071, 7071, -2}, {0, 10000, 0}}}},
      {"a clockwise arc",
       {Arc(0, 0, 0, 400, 400, 0, false)},
       {{{0, 10000, -1}, {7071, 7071, -2}, {10000, 0, 0}}}},
  };
  for (std::size_t i = 0; i < std::size(kCases); ++i) {
    const auto& c = kCases[i];
    TCommentStore s;
    const TChainStore chains = Chains({c.chain});
    TChainConversionOptions o;
    ConvertChainsToComments(s, chains, o);
    EXPECT_EQ(Polylines(s), c.expected) << c.what;
    EXPECT_EQ(s.CheckInvariants(), "") << c.what;
  }
}

TEST(ChainConversion, ScaledArcs) {
  TCommentStore s;
  // Mirrored in x: the quarter from 0 to 90 degrees becomes the clockwise
  // quarter from 180 to 90 degrees.
  TChainSegment mirrored = Arc(0, 0, 400, 0, 0, 400, true);
  mirrored.Scaled = 1, mirrored.ScaleX = -1, mirrored.ScaleY = 1;
  // Twice as wide as high: chords every 5 degrees (18 of them).
  TChainSegment elliptic = Arc(0, 0, 400, 0, 0, 400, true);
  elliptic.Scaled = 1, elliptic.ScaleX = 2, elliptic.ScaleY = 1;
  // Start and end in one direction: a tiny arc, not a whole circle.
  TChainSegment tiny = Arc(0, 0, 400, 0, 400, 0, true);
  TChainConversionOptions o;
  ConvertChainsToComments(s, Chains({{mirrored}, {elliptic}, {tiny}}), o);
  const auto p = Polylines(s);
  ASSERT_EQ(p.size(), 3u);
  EXPECT_EQ(p[0], (std::vector<TPt>{{-10000, 0, -1}, {-7071, 7071, -2}, {0, 10000, 0}}));
  ASSERT_EQ(p[1].size(), 19u);
  EXPECT_EQ(p[1].front(), (TPt{20000, 0, 0}));
  EXPECT_EQ(p[1][9], (TPt{14142, 7071, 0}));  // 45 degrees
  EXPECT_EQ(p[1].back(), (TPt{0, 10000, 0}));
  ASSERT_EQ(p[2].size(), 3u);
  EXPECT_EQ(p[2][0].code, -1);
  EXPECT_LE(std::abs(p[2][1].y), 2);
}

TEST(ChainConversion, ColourLayerAndOneUndoStepPerPolyline) {
  for (const auto& [page, layer] : {std::pair{3, 3}, std::pair{20, 20}, std::pair{25, 20}}) {
    TCommentStore s;
    TChainSegment a = Line(0, 0, 400, 0), b = Line(0, 100, 400, 100);
    a.Tag = 5, b.Tag = 7;
    TChainConversionOptions o;
    o.page = page;
    o.pitch = 2500;
    o.hatchPitch = 1200;
    o.colorOfPen = [](uint8_t pen) { return uint8_t(pen * 10); };
    int drawn = 0;
    o.finished = [&](const ComFLinDataTyp&) { ++drawn; };
    EXPECT_EQ(ConvertChainsToComments(s, Chains({{a}, {b}}), o), 2);
    EXPECT_EQ(drawn, 2);
    std::vector<uint8_t> colours;
    TComEntityHeader* e = nullptr;
    while (s.NextComment(ckPolyline, e)) {
      const auto* p = static_cast<const ComFLinDataTyp*>(e);
      colours.push_back(p->lineColor);
      EXPECT_EQ(p->layer, layer) << page;
      EXPECT_EQ(p->pitch, 2500);
      EXPECT_EQ(p->hatchPitch, 1200);
      EXPECT_EQ(p->surface, 0);
      EXPECT_EQ(p->surfaceColor, 1);
    }
    EXPECT_EQ(colours, (std::vector<uint8_t>{50, 70}));
    ASSERT_EQ(s.UndoRingCount(), 2);
    EXPECT_NE(s.UndoEntry(1).toggle, s.UndoEntry(2).toggle);
    s.UndoGroup();
    EXPECT_EQ(Polylines(s).size(), 1u);
  }
}

}  // namespace
