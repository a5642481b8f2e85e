// Convex fills in a row share one metafile path (FillConvexFigure): the
// imported page shows the same pixels as when each figure is a path of its
// own, overlaps, shared edges and either turn included, in a fraction of
// the records; a figure that is not convex is left to its own path.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "importers/emf/emf_import.h"
#include "platform/emf/emf_reader.h"
#include "platform/emf/emf_writer.h"
#include "tests/emf_pages.h"
#include "tests/render/render_support.h"

namespace {

struct TFigure {
  std::vector<kv::TDcPoint> points;
  uint32_t color;
};

// Figures on a page of 1000 x 1000 logical units (millimetres).
std::vector<TFigure> Figures() {
  const uint32_t kBlack = 0x000000, kRed = 0x0000FF;
  auto box = [](int x0, int y0, int x1, int y1) {
    return std::vector<kv::TDcPoint>{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
  };
  std::vector<TFigure> f;
  // A row of cells, some sharing an edge, one turned the other way.
  for (int i = 0; i < 8; ++i) f.push_back({box(50 + i * 60, 50, 100 + i * 60 + (i % 2) * 10, 120), kBlack});
  f.push_back({{{600, 50}, {600, 120}, {650, 120}, {650, 50}}, kBlack});
  // Overlapping squares, turned both ways, and a triangle across them.
  f.push_back({box(100, 200, 400, 500), kBlack});
  f.push_back({{{250, 350}, {250, 650}, {550, 650}, {550, 350}}, kBlack});
  f.push_back({{{150, 600}, {450, 250}, {700, 700}}, kBlack});
  // Collinear and repeated points.
  f.push_back({{{700, 100}, {750, 100}, {800, 100}, {800, 100}, {800, 300}, {700, 300}}, kBlack});
  // Another brush ends the shared path; the next fills share a new one.
  f.push_back({box(100, 750, 300, 950), kRed});
  f.push_back({box(250, 800, 500, 900), kRed});
  // Not convex: an L and a five-pointed star, each a path of its own.
  f.push_back({{{600, 750}, {900, 750}, {900, 800}, {650, 800}, {650, 950}, {600, 950}}, kBlack});
  f.push_back({{{750, 400}, {850, 700}, {600, 500}, {900, 500}, {650, 700}}, kRed});
  return f;
}

// The figures as one metafile: shared (FillConvexFigure) or one path each.
// `taken` counts the figures FillConvexFigure took.
std::vector<uint8_t> Page(const std::vector<TFigure>& figures, bool shared, int& taken) {
  kv::TEmfWriter emf(100000, 100000);
  kv::TDcPen none;
  none.null = true;
  emf.SetPen(none);
  taken = 0;
  for (const TFigure& f : figures) {
    kv::TDcBrush brush;
    brush.color = f.color;
    emf.SetBrush(brush);
    emf.SetPathFillRule(kv::TFillRule::Alternate);
    if (shared && emf.FillConvexFigure(f.points.data(), int(f.points.size()))) {
      ++taken;
      continue;
    }
    emf.BeginPath();
    emf.MoveTo(f.points[0].x, f.points[0].y);
    emf.PolylineTo(f.points.data() + 1, int(f.points.size()) - 1);
    emf.CloseFigure();
    emf.EndPath();
    emf.FillPath();
  }
  return kvtest::AtOnePixelPerMm(emf.Finish(), {0, 0, 1000, 1000});
}

std::vector<uint32_t> Pixels(const std::vector<uint8_t>& emf) {
  kv::TEmfConvertOptions o;
  o.NoFrameMarks = true;
  std::string hpgl;
  EXPECT_EQ(kv::ConvertEmfPageToHpgl(std::span<const uint8_t>(emf), hpgl, o), 0);
  kv::test::TRenderFixture f;
  f.Load(hpgl, 200, 200, kv::TExtents{0, -40000, 40000, 0});
  f.Render();
  std::vector<uint32_t> px;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 200; ++x) px.push_back(f.dc->GetPixel(x, y));
  return px;
}

TEST(EmfSharedFill, SharedPathsPaintWhatSeparateFillsPaint) {
  const std::vector<TFigure> figures = Figures();
  int takenApart = 0, taken = 0;
  const std::vector<uint8_t> apart = Page(figures, false, takenApart);
  const std::vector<uint8_t> shared = Page(figures, true, taken);
  EXPECT_EQ(taken, int(figures.size()) - 2) << "the L and the star are not convex";

  // Two shared paths (black, then red) of every convex figure; the L and
  // the star fill paths of their own.
  kv::TEmfReader reader{std::span<const uint8_t>(shared)};
  kv::TEmfRecordView r;
  int polyDraws = 0, fills = 0, figuresDrawn = 0;
  while (reader.Next(r)) {
    if (r.type == kv::emrPolyDraw16) {
      ++polyDraws;
      kv::TEmfPolyDrawView v;
      ASSERT_TRUE(kv::TEmfReader::PolyDraw(r, v));
      for (uint32_t i = 0; i < v.points.count; ++i) figuresDrawn += v.types[i] == kv::kPtMoveTo;
    }
    fills += r.type == kv::emrFillPath;
  }
  EXPECT_EQ(polyDraws, 2);
  EXPECT_EQ(figuresDrawn, taken);
  EXPECT_EQ(fills, 4);
  EXPECT_LT(shared.size(), apart.size());

  const std::vector<uint32_t> want = Pixels(apart), got = Pixels(shared);
  ASSERT_EQ(got.size(), want.size());
  int differ = 0, ink = 0;
  for (std::size_t i = 0; i < want.size(); ++i) {
    differ += got[i] != want[i];
    ink += want[i] != 0xFFFFFF;
  }
  EXPECT_EQ(differ, 0);
  EXPECT_GT(ink, 4000);
}

TEST(EmfSharedFill, FiguresThatAreNotConvexOrEncloseNothingAreRefused) {
  struct TCase {
    const char* name;
    std::vector<kv::TDcPoint> points;
    bool taken;
  } const cases[] = {
      {"triangle", {{0, 0}, {10, 0}, {0, 10}}, true},
      {"square, clockwise, closed", {{0, 0}, {0, 10}, {10, 10}, {10, 0}, {0, 0}}, true},
      {"two points", {{0, 0}, {10, 0}, {10, 0}}, false},
      {"a line there and back", {{0, 0}, {10, 0}, {20, 0}, {5, 0}}, false},
      {"dent", {{0, 0}, {10, 0}, {5, 3}, {10, 10}, {0, 10}}, false},
      {"a square wound twice",
       {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}, {10, 0}, {10, 10}, {0, 10}},
       false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    kv::TEmfWriter emf(1000, 1000);
    EXPECT_EQ(emf.FillConvexFigure(c.points.data(), int(c.points.size())), c.taken);
  }
}

}  // namespace
