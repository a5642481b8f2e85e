// The polygon store, the chain store and the handle store under them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "model/chain_store.h"
#include "model/handle_store.h"
#include "model/polygon_store.h"

namespace kv {
namespace {

TEST(HandleStore, FreeReuseAndCutBack) {
  THandleStore<int> s;
  EXPECT_FALSE(s.Valid(0));
  const uint32_t a = s.Add(10), b = s.Add(20), c = s.Add(30);
  EXPECT_EQ((std::vector<uint32_t>{a, b, c}), (std::vector<uint32_t>{1, 2, 3}));
  s.Free(b);
  EXPECT_FALSE(s.Valid(b));
  EXPECT_EQ(s.Find(b), nullptr);
  EXPECT_EQ(s.Count(), 2u);
  s.Free(b);  // a second free changes nothing
  EXPECT_EQ(s.Count(), 2u);
  EXPECT_EQ(s.Add(40), b);  // the freed slot is reused
  EXPECT_EQ(s[b], 40);
  const uint32_t mark = s.Mark();
  const uint32_t d = s.Add(50), e = s.Add(60);
  s.Free(d);
  s.CutBack(mark);
  EXPECT_FALSE(s.Valid(d));
  EXPECT_FALSE(s.Valid(e));
  EXPECT_EQ(s.Count(), 3u);
  // A slot freed beyond the mark is not handed out again.
  EXPECT_EQ(s.Add(70), mark + 1);
  EXPECT_TRUE(s.Valid(a) && s.Valid(b) && s.Valid(c));
  EXPECT_FALSE(s.Valid(1000));
  s.FreeAll();
  EXPECT_EQ(s.Count(), 0u);
  EXPECT_FALSE(s.Valid(a));
}

TEST(HandleStore, RecordsStayInPlaceWhileTheStoreGrowsAndCutsBack) {
  THandleStore<std::string> s;
  const uint32_t first = s.Add("first");
  const std::string* where = &s[first];
  for (int i = 2; i <= 10000; ++i) ASSERT_EQ(s.Add(std::to_string(i)), uint32_t(i));
  EXPECT_EQ(&s[first], where);  // growing moved nothing
  EXPECT_EQ(s[9999], "9999");
  EXPECT_EQ(s.Mark(), 10000u);
  // Back to a mark inside a chunk, then growing again from there.
  s.CutBack(5001);
  EXPECT_EQ(s.Count(), 5001u);
  EXPECT_FALSE(s.Valid(5002));
  for (int i = 5002; i <= 9000; ++i) ASSERT_EQ(s.Add("new"), uint32_t(i));
  EXPECT_EQ(s[9000], "new");
  EXPECT_EQ(s[5001], "5001");
  EXPECT_EQ(*where, "first");
}

// Past its first MiB a store cuts its chunks from shared 2 MiB blocks: the
// records there are made, kept, cut back, moved and destroyed as the first
// ones are (the long strings own heap memory, which the leak check sees).
TEST(HandleStore, LargeStoresKeepTheirRecordsInSharedBlocks) {
  const auto text = [](int i) { return "a record too long to be stored inline " + std::to_string(i); };
  constexpr int kMany = 200000;  // about 6 MiB of strings: beyond the first MiB, across blocks
  THandleStore<std::string> s;
  for (int i = 1; i <= kMany; ++i) ASSERT_EQ(s.Add(text(i)), uint32_t(i));
  const std::string* late = &s[150000];
  for (int i : {1, 32768, 32769, 65536, 65537, 150000, kMany}) EXPECT_EQ(s[uint32_t(i)], text(i)) << i;
  // Back into the chunks allocated one by one, then past the blocks again.
  s.CutBack(1000);
  EXPECT_EQ(s.Count(), 1000u);
  EXPECT_FALSE(s.Valid(1001));
  for (int i = 1001; i <= kMany + 5000; ++i) ASSERT_EQ(s.Add(text(-i)), uint32_t(i));
  EXPECT_EQ(&s[150000], late);  // the kept block chunks are used again
  EXPECT_EQ(s[150000], text(-150000));
  EXPECT_EQ(s[1000], text(1000));
  // Moved onto a store that holds blocks of its own, then emptied and used again.
  THandleStore<std::string> t;
  for (int i = 1; i <= 100000; ++i) t.Add(text(i));
  t = std::move(s);
  EXPECT_EQ(t.Count(), size_t(kMany + 5000));
  EXPECT_EQ(t[kMany + 5000], text(-(kMany + 5000)));
  EXPECT_EQ(s.Count(), 0u);
  EXPECT_EQ(s.Add("again"), 1u);
  t.FreeAll();
  EXPECT_EQ(t.Count(), 0u);
  for (int i = 1; i <= 40000; ++i) ASSERT_EQ(t.Add(text(i)), uint32_t(i));
  EXPECT_EQ(t[40000], text(40000));
}

// A store charged to a budget counts the memory of its chunks and blocks as
// they are made, past the limit too, and gives it back however the records
// go: cut back, moved away, moved onto, emptied.
TEST(HandleStore, ChargesItsMemoryToTheBudgetItIsGiven) {
  TMemoryBudget budget(uint64_t(1) << 20);
  THandleStore<double> s;
  s.Add(1.0);
  s.ChargeTo(&budget);
  EXPECT_EQ(budget.Used(), s.HeldBytes());  // what it held before counts too
  EXPECT_GE(budget.Used(), 65536u);
  for (int i = 0; i < 1000000; ++i) s.Add(i);  // 8 MB of records, past the 1 MiB limit
  EXPECT_EQ(budget.Used(), s.HeldBytes());
  EXPECT_GT(budget.Used(), uint64_t(8000000));
  EXPECT_FALSE(budget.Fits(1));
  // Cut back, the store keeps its blocks for the records added next.
  s.CutBack(10);
  EXPECT_EQ(budget.Used(), s.HeldBytes());

  // Records moved onto the charged store are counted; the store they left
  // holds nothing.
  THandleStore<double> t;
  for (int i = 0; i < 300000; ++i) t.Add(i);
  s = std::move(t);
  EXPECT_EQ(budget.Used(), s.HeldBytes());
  EXPECT_GT(budget.Used(), uint64_t(2400000));
  // Moved away, the records take no budget with them.
  THandleStore<double> u(std::move(s));
  EXPECT_EQ(budget.Used(), 0u);
  EXPECT_EQ(u.Count(), 300000u);
  s.Add(2.0);
  EXPECT_EQ(budget.Used(), s.HeldBytes());
  s.FreeAll();
  EXPECT_EQ(budget.Used(), 0u);
  s.ChargeTo(nullptr);
  s.Add(3.0);
  EXPECT_EQ(budget.Used(), 0u);
}

// Appends a plain vertex through the template as the writers do.
void AddVertex(TPolygonStore& P, double x, double y, uint8_t phase) {
  P.VertexTemplate.X = x;
  P.VertexTemplate.Y = y;
  P.VertexTemplate.Phase = phase;
  P.VertexTemplate.Kind = 2;
  P.AddPolygonVertex();
}

std::vector<TPolygonVertex> Vertices(const TPolygonStore& P, uint32_t polygon) {
  std::vector<TPolygonVertex> out;
  TPolygonVertex v;
  for (uint32_t c = P.NextPolygonVertex(polygon, 0, v); c; c = P.NextPolygonVertex(polygon, c, v))
    out.push_back(v);
  return out;
}

TEST(PolygonStore, FirstPolygonIsHeadAndTail) {
  TPolygonStore P;
  AddVertex(P, 0, 0, 0);
  ASSERT_NE(P.CurrentPolygon, 0u);
  EXPECT_EQ(P.PolygonListHead, P.CurrentPolygon);
  EXPECT_EQ(P.PolygonListTail, P.CurrentPolygon);
  EXPECT_EQ(P.headers[P.CurrentPolygon].Prev, 0u);
  EXPECT_EQ(P.headers[P.CurrentPolygon].FirstVertex, P.CurrentVertex);
  EXPECT_EQ(P.PolygonVertexCount, 1);
  // A second polygon links behind the first.
  const uint32_t first = P.CurrentPolygon;
  P.PolygonVertexCount = 0;
  P.HeaderTemplate = TPolygonHeader{};
  AddVertex(P, 5, 5, 0);
  EXPECT_EQ(P.PolygonListHead, first);
  EXPECT_EQ(P.PolygonListTail, P.CurrentPolygon);
  EXPECT_EQ(P.headers[first].Next, P.CurrentPolygon);
  EXPECT_EQ(P.headers[P.CurrentPolygon].Prev, first);
}

TEST(PolygonStore, ClosePolygonRing) {
  // Last vertex on the first: nothing added, the last one closes.
  TPolygonStore P;
  AddVertex(P, 0, 0, 0);
  AddVertex(P, 10, 0, 1);
  AddVertex(P, 0, 0, 1);
  P.ClosePolygonRing();
  std::vector<TPolygonVertex> v = Vertices(P, P.CurrentPolygon);
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(v[2].Phase, 2);
  // Otherwise a copy of the sub-polygon's first vertex closes it; only the
  // current sub-polygon counts.
  AddVertex(P, 100, 100, 0);
  AddVertex(P, 200, 100, 1);
  AddVertex(P, 200, 200, 1);
  P.ClosePolygonRing();
  v = Vertices(P, P.CurrentPolygon);
  ASSERT_EQ(v.size(), 7u);
  EXPECT_EQ(v[6].X, 100);
  EXPECT_EQ(v[6].Y, 100);
  EXPECT_EQ(v[6].Phase, 2);
  EXPECT_EQ(P.PolygonVertexCount, 7);
  double x, y;
  ASSERT_TRUE(P.GetNextVertexPoint(v[5], x, y));
  EXPECT_EQ(x, 100);
  EXPECT_FALSE(P.GetNextVertexPoint(v[6], x, y));
  // Closing a vertex stores the header template into the polygon.
  P.ExtendPolygonBounds(-7, 9);
  AddVertex(P, 1, 1, 0);
  AddVertex(P, 2, 2, 2);
  EXPECT_EQ(P.headers[P.CurrentPolygon].XMin, -7);
}

// Sub-polygons on the corners of one axis-parallel rectangle are kept small
// once the next one begins; every vertex still reads back as it was added,
// through the cursor, the links both ways and a quarter turn.
TEST(PolygonStore, RectangularRingsReadBackAsAdded) {
  struct TRing {
    std::vector<TPolygonVertex> v;
    bool small;
  };
  const auto plain = [](double x, double y, uint8_t phase, uint8_t penUp, uint8_t sub) {
    TPolygonVertex v;
    v.X = x, v.Y = y, v.Phase = phase, v.PenUp = penUp, v.SubPolygon = sub;
    return v;
  };
  TPolygonVertex arc = plain(5, 5, 1, 0, 6);
  arc.Kind = 1;
  arc.Parameter = 72;
  const TRing rings[] = {
      // A filled rectangle as metafiles give it: a move twice, four corners.
      {{plain(1, 2, 0, 1, 0), plain(1, 2, 1, 1, 0), plain(7.5, 2, 1, 0, 0), plain(7.5, 9, 1, 0, 0),
        plain(1, 9, 1, 0, 0), plain(1, 2, 2, 0, 0)},
       true},
      // Three corners; the other way round.
      {{plain(4, 4, 0, 0, 1), plain(4, -3, 1, 0, 1), plain(-2, -3, 2, 0, 1)}, true},
      // Three x values.
      {{plain(0, 0, 0, 0, 2), plain(1, 0, 1, 0, 2), plain(2, 1, 2, 0, 2)}, false},
      // 0 and -0 are kept apart, so these are three x values too.
      {{plain(0.0, 0, 0, 0, 3), plain(-0.0, 1, 1, 0, 3), plain(5, 1, 2, 0, 3)}, false},
      {{plain(-0.0, 0, 0, 0, 4), plain(5, 0, 1, 0, 4), plain(5, 1, 1, 0, 4), plain(-0.0, 1, 2, 0, 4)}, true},
      // Nine vertices.
      {{plain(0, 0, 0, 0, 5), plain(1, 0, 1, 0, 5), plain(1, 1, 1, 0, 5), plain(0, 1, 1, 0, 5),
        plain(0, 0, 1, 0, 5), plain(1, 0, 1, 0, 5), plain(1, 1, 1, 0, 5), plain(0, 1, 1, 0, 5),
        plain(0, 0, 2, 0, 5)},
       false},
      // An arc's centre; then a sub-polygon that is not closed.
      {{plain(5, 0, 0, 0, 6), arc, plain(5, 0, 2, 0, 6)}, false},
      {{plain(0, 0, 0, 0, 7), plain(3, 0, 1, 0, 7), plain(3, 3, 1, 0, 7)}, false},
      // Kept when the vertex after the loop begins a new one.
      {{plain(0, 0, 0, 0, 8), plain(3, 0, 1, 0, 8), plain(0, 0, 2, 0, 8)}, true},
  };
  TPolygonStore P;
  std::vector<TPolygonVertex> want;
  int small = 0;
  for (const TRing& ring : rings) {
    for (const TPolygonVertex& v : ring.v) {
      P.VertexTemplate = v;
      P.AddPolygonVertex();
      want.push_back(v);
    }
    small += ring.small;
  }
  P.VertexTemplate = plain(0, 0, 0, 0, 9);  // a new ring keeps the last closed one
  const uint32_t polygon = P.CurrentPolygon;
  const auto expectAsAdded = [&](const std::vector<TPolygonVertex>& expected) {
    const auto same = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    const std::vector<TPolygonVertex> got = Vertices(P, polygon);
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_EQ(P.VertexCount(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      const TPolygonVertex &g = got[i], &w = expected[i];
      EXPECT_TRUE(same(g.X, w.X) && same(g.Y, w.Y)) << i << ": " << g.X << "," << g.Y;
      EXPECT_EQ(std::tie(g.Phase, g.PenUp, g.Kind, g.Direction, g.SubPolygon, g.Parameter),
                std::tie(w.Phase, w.PenUp, w.Kind, w.Direction, w.SubPolygon, w.Parameter))
          << i;
      double x = 0, y = 0;
      EXPECT_EQ(P.GetNextVertexPoint(g, x, y), i + 1 < got.size()) << i;
      if (i + 1 < got.size()) {
        EXPECT_TRUE(same(x, got[i + 1].X) && same(y, got[i + 1].Y)) << i;
      }
    }
    // Back from the last vertex through the Prev links.
    TPolygonVertex v;
    std::size_t back = 0;
    for (uint32_t h = P.headers[polygon].LastVertex; h && P.GetVertex(h, v); h = v.Prev) ++back;
    EXPECT_EQ(back, expected.size());
  };
  P.AddPolygonVertex();
  want.push_back(P.VertexTemplate);
  EXPECT_EQ(P.rects.Count(), std::size_t(small));
  expectAsAdded(want);
  // A quarter turn moves each vertex as it moves a point.
  P.TransformVertexPoints([](double& x, double& y) {
    const double ox = x;
    x = -y;
    y = ox;
  });
  for (TPolygonVertex& v : want) {
    const double ox = v.X;
    v.X = -v.Y;
    v.Y = ox;
  }
  expectAsAdded(want);
  uint32_t h = polygon;
  P.FreePolygon(h);
  EXPECT_EQ(P.VertexCount(), 0u);
  EXPECT_EQ(P.rects.Count(), 0u);
}

TEST(PolygonStore, FreePolygon) {
  TPolygonStore P;
  AddVertex(P, 0, 0, 0);
  AddVertex(P, 1, 1, 1);
  uint32_t only = P.CurrentPolygon;
  P.FreePolygon(only);
  EXPECT_EQ(only, 0u);
  EXPECT_EQ(P.PolygonListHead, 0u);
  EXPECT_EQ(P.PolygonListTail, 0u);
  EXPECT_EQ(P.vertices.Count(), 0u);
  EXPECT_EQ(P.headers.Count(), 0u);
  // Three polygons; freeing the middle one links its neighbours and hands
  // back the previous one.
  uint32_t h[3];
  for (int i = 0; i < 3; ++i) {
    P.PolygonVertexCount = 0;
    P.HeaderTemplate = TPolygonHeader{};
    AddVertex(P, i, i, 0);
    h[i] = P.CurrentPolygon;
  }
  uint32_t mid = h[1];
  P.FreePolygon(mid);
  EXPECT_EQ(mid, h[0]);
  EXPECT_EQ(P.headers[h[0]].Next, h[2]);
  EXPECT_EQ(P.headers[h[2]].Prev, h[0]);
  uint32_t last = h[2];
  P.FreePolygon(last);
  EXPECT_EQ(P.PolygonListTail, h[0]);
  uint32_t gone = 12345;
  P.FreePolygon(gone);  // not a polygon: nothing happens
  EXPECT_EQ(gone, 0u);
  P.FreeAllPolygons();
  EXPECT_EQ(P.PolygonListHead, 0u);
  EXPECT_EQ(P.headers.Count(), 0u);
}

TEST(PolygonStore, BoundsAreClampedAndRounded) {
  TPolygonStore P;
  P.HeaderTemplate.XMin = P.HeaderTemplate.YMin = 2147483647;
  P.HeaderTemplate.XMax = P.HeaderTemplate.YMax = -2147483647;
  P.ExtendPolygonBounds(2.5, -3.5);
  P.ExtendPolygonBounds(1e300, -1e300);
  P.ExtendPolygonBounds(std::nan(""), 0);
  EXPECT_EQ(P.HeaderTemplate.XMin, 0);
  EXPECT_EQ(P.HeaderTemplate.YMin, -2147483640);
  EXPECT_EQ(P.HeaderTemplate.XMax, 2147483640);
  EXPECT_EQ(P.HeaderTemplate.YMax, 0);
}

// Chains written as "x1,y1-x2,y2" per segment, arcs marked with a leading
// "a" and their direction after them.
TChainSegment Line(double x1, double y1, double x2, double y2, uint8_t tag = 0) {
  TChainSegment s;
  s.Kind = 2;
  s.X1 = x1, s.Y1 = y1, s.X2 = x2, s.Y2 = y2;
  s.Tag = tag;
  return s;
}

std::string ChainText(const TChainStore& C, int n) {
  std::string out;
  TChainSegment s;
  auto num = [](double v) {
    std::string t = std::to_string(v);
    t.erase(t.find_last_not_of('0') + 1);
    if (t.back() == '.') t.pop_back();
    return t;
  };
  for (uint32_t c = C.NextChainSegment(n, 0, s); c; c = C.NextChainSegment(n, c, s)) {
    if (!out.empty()) out += ' ';
    if (s.Kind == 0) out += "a";
    out += num(s.X1) + "," + num(s.Y1) + "-" + num(s.X2) + "," + num(s.Y2);
    if (s.Kind == 0) out.append(1, 'd').append(std::to_string(s.Direction));
  }
  return out;
}

// The tail pointer stays on the last segment of the chain.
void ExpectTailIsLast(const TChainStore& C, int n) {
  uint32_t last = 0;
  TChainSegment s;
  for (uint32_t c = C.NextChainSegment(n, 0, s); c; c = C.NextChainSegment(n, c, s)) last = c;
  EXPECT_EQ(C.ChainTails[n], last) << n;
}

struct ChainCase {
  std::vector<TChainSegment> segments;
  std::string cleaned;
};

TEST(ChainStore, CleanUpChainsTable) {
  TChainSegment arc = Line(20, 0, 10, 0);
  arc.Kind = 0;
  arc.Direction = 1;
  const ChainCase cases[] = {
      // B is reversed to continue A.
      {{Line(0, 0, 10, 0), Line(20, 0, 10, 0)}, "0,0-10,0 10,0-20,0"},
      // A starts where B starts: A is reversed.
      {{Line(10, 0, 0, 0), Line(10, 0, 10, 10)}, "0,0-10,0 10,0-10,10"},
      // A touching segment further down is brought behind A.
      {{Line(0, 0, 10, 0), Line(50, 50, 60, 60), Line(10, 0.3, 20, 0)}, "0,0-10,0 10,0.3-20,0 50,50-60,60"},
      // Zero-length lines go, also at the head.
      {{Line(5, 5, 5.4, 5.4), Line(0, 0, 10, 0), Line(10, 0, 10.2, 0.1)}, "0,0-10,0"},
      // An arc reversed toggles its direction.
      {{Line(0, 0, 10, 0), arc}, "0,0-10,0 a10,0-20,0d0"},
      // Two runs from (0,0): the second run, backwards, is put in front.
      {{Line(0, 0, 10, 0), Line(10, 0, 20, 0), Line(0, 0, 0, 10), Line(0, 10, 0, 20)},
       "0,20-0,10 0,10-0,0 0,0-10,0 10,0-20,0"},
      // Only zero-length lines: the chain is emptied.
      {{Line(1, 1, 1, 1), Line(2, 2, 2.1, 2)}, ""},
  };
  for (const ChainCase& c : cases) {
    TChainStore C;
    for (const TChainSegment& s : c.segments) C.NewChainSegment(s);
    C.ChainCount = 1;
    C.CleanUpChains();
    EXPECT_EQ(ChainText(C, 1), c.cleaned);
    ExpectTailIsLast(C, 1);
  }
}

TEST(ChainStore, SecondRunHeadTakesTheOldHeadsTag) {
  TChainStore C;
  C.NewChainSegment(Line(0, 0, 10, 0, 7));
  C.NewChainSegment(Line(10, 0, 20, 0, 8));
  C.NewChainSegment(Line(0, 0, 0, 10, 9));
  C.NewChainSegment(Line(0, 10, 0, 20, 5));
  C.NewChainSegment(Line(0, 0, -10, 0, 6));  // R: a third run from (0,0)
  C.ChainCount = 1;
  C.CleanUpChains();
  TChainSegment s;
  C.NextChainSegment(1, 0, s);
  EXPECT_EQ(s.Tag, 7);
  EXPECT_EQ(ChainText(C, 1), "0,20-0,10 0,10-0,0 0,0-10,0 10,0-20,0 0,0--10,0");
  ExpectTailIsLast(C, 1);
}

TEST(ChainStore, ScaledArcsAreComparedAfterScaling) {
  // The arc's stored end (5, 0) lies at (10, 0) once scaled by 2 about (0, 0).
  TChainSegment arc;
  arc.Kind = 0;
  arc.X1 = 0, arc.Y1 = 5, arc.X2 = 5, arc.Y2 = 0;
  arc.Scaled = 1;
  arc.ScaleX = 2;
  arc.ScaleY = 1;
  TChainStore C;
  C.NewChainSegment(arc);
  C.NewChainSegment(Line(100, 100, 200, 100));
  C.NewChainSegment(Line(20, 0, 10, 0));
  C.ChainCount = 1;
  C.CleanUpChains();
  EXPECT_EQ(ChainText(C, 1), "a0,5-5,0d0 10,0-20,0 100,100-200,100");
}

TEST(ChainStore, PushEmptyChainAndFree) {
  // The search counts a new chain, then pushes it in as chain 1.
  TChainStore C;
  for (int k = 1; k <= 3; ++k) {
    C.ChainCount = uint8_t(k);
    C.PushEmptyChain();
    C.NewChainSegment(k == 1 ? Line(0, 0, 1, 0) : Line(k, 0, k + 1, 0));
  }
  EXPECT_EQ(ChainText(C, 1), "3,0-4,0");
  EXPECT_EQ(ChainText(C, 2), "2,0-3,0");
  EXPECT_EQ(ChainText(C, 3), "0,0-1,0");
  // With ChainCount chains in use, the chain at ChainCount is dropped.
  C.PushEmptyChain();
  EXPECT_EQ(ChainText(C, 1), "");
  EXPECT_EQ(ChainText(C, 2), "3,0-4,0");
  EXPECT_EQ(ChainText(C, 3), "2,0-3,0");
  EXPECT_EQ(C.segments.Count(), 2u);
  C.FreeChain(2);
  EXPECT_EQ(ChainText(C, 2), "");
  EXPECT_EQ(C.segments.Count(), 1u);
  C.FreeChain(0);  // outside 1..200: ignored
  C.FreeChain(201);
  TChainSegment s;
  EXPECT_EQ(C.NextChainSegment(0, 0, s), 0u);
  EXPECT_EQ(C.NextChainSegment(201, 0, s), 0u);
  C.FreeAllChains();
  EXPECT_EQ(C.segments.Count(), 0u);
  EXPECT_EQ(ChainText(C, 3), "");
}

}  // namespace
}  // namespace kv
