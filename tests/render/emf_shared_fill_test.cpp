// Rectangle fills in a row share one metafile path (FillRectangle): the
// imported page shows the same pixels as when each is a path of its own,
// overlaps, shared edges and either turn included, in a fraction of the
// bytes; any other figure is left to a path of its own.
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
  // Overlapping rectangles, turned both ways, one within another, and one
  // with repeated corners.
  f.push_back({box(100, 200, 400, 500), kBlack});
  f.push_back({{{250, 350}, {250, 650}, {550, 650}, {550, 350}}, kBlack});
  f.push_back({box(150, 250, 200, 300), kBlack});
  f.push_back({{{700, 100}, {800, 100}, {800, 100}, {800, 300}, {700, 300}, {700, 100}}, kBlack});
  // Another brush ends the shared fill; the next fills share a new one.
  f.push_back({box(100, 750, 300, 950), kRed});
  f.push_back({box(250, 800, 500, 900), kRed});
  // Not rectangles: a triangle, an L and a five-pointed star, each a path
  // of its own.
  f.push_back({{{600, 400}, {900, 450}, {700, 650}}, kBlack});
  f.push_back({{{600, 750}, {900, 750}, {900, 800}, {650, 800}, {650, 950}, {600, 950}}, kBlack});
  f.push_back({{{750, 400}, {850, 700}, {600, 500}, {900, 500}, {650, 700}}, kRed});
  return f;
}

// The figures as one metafile: shared (FillRectangle) or one path each.
// `taken` counts the figures FillRectangle took.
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
    if (shared && emf.FillRectangle(f.points.data(), int(f.points.size()))) {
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
  EXPECT_EQ(taken, int(figures.size()) - 3) << "the triangle, the L and the star are no rectangles";

  // Two shared paths (black, then red) of every rectangle, each one a
  // line of 16-bit points; the other figures fill paths of their own.
  kv::TEmfReader reader{std::span<const uint8_t>(shared)};
  kv::TEmfRecordView r;
  int fills = 0, figuresDrawn = 0;
  while (reader.Next(r)) {
    figuresDrawn += r.type == kv::emrPolylineTo16;
    fills += r.type == kv::emrFillPath;
  }
  EXPECT_EQ(figuresDrawn, taken);
  EXPECT_EQ(fills, 5);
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

TEST(EmfSharedFill, OnlyRectanglesAlongTheAxesAreTaken) {
  struct TCase {
    const char* name;
    std::vector<kv::TDcPoint> points;
    bool taken;
  } const cases[] = {
      {"square, clockwise, closed", {{0, 0}, {0, 10}, {10, 10}, {10, 0}, {0, 0}}, true},
      {"rectangle, counter-clockwise, open", {{0, 0}, {20, 0}, {20, 10}, {0, 10}}, true},
      {"triangle", {{0, 0}, {10, 0}, {0, 10}}, false},
      {"slanted square", {{5, 0}, {10, 5}, {5, 10}, {0, 5}}, false},
      {"a line there and back", {{0, 0}, {10, 0}, {10, 0}, {0, 0}}, false},
      {"flat rectangle", {{0, 0}, {10, 0}, {10, 0}, {0, 0}, {0, 0}}, false},
      {"bow tie along the axes", {{0, 0}, {10, 0}, {10, 10}, {10, 0}}, false},
      {"a square wound twice",
       {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}, {10, 0}, {10, 10}, {0, 10}},
       false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    kv::TEmfWriter emf(1000, 1000);
    EXPECT_EQ(emf.FillRectangle(c.points.data(), int(c.points.size())), c.taken);
  }
}

}  // namespace
