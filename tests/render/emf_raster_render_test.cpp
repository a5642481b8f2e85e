// Metafile pictures and pattern fills through the whole import (converter,
// interpreter) and the bitmap device that "/m" draws with, against
// emf2svg-conv's picture of the same metafiles rasterised by rsvg-convert:
// the libUEMF fixtures of an L-shaped picture at 1, 4, 8 and 24 bits on a
// portrait and a landscape page, Inkscape's export of an embedded PNG, and
// a page of pattern blits (read by the interpreter); and a Ghostscript
// raster plot exported as a metafile and imported again.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QByteArray>
#include <QImage>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "hpgl/rtl/raster_images.h"
#include "importers/emf/emf_import.h"
#include "platform/file_util.h"
#include "platform/process.h"
#include "render/raster_export.h"
#include "tests/hpgl/ghostscript_pages.h"
#include "tests/render/render_support.h"
#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;

const fs::path kEmf = fs::path(KORVANE_FIXTURES) / "emf";
constexpr const char* kEmf2Svg = "/usr/bin/emf2svg-conv";
constexpr const char* kRsvg = "/usr/bin/rsvg-convert";

// The fixtures' reference device has 600 pixels an inch; both pictures are
// made at a quarter of that.
constexpr double kZoom = 0.25;
constexpr double kPixelsPerPlu = 600.0 / 1016.0 * kZoom;

// A picture as colour classes: 0 paper, 1 red, 2 blue, 3 dark, 4 other ink.
struct TClasses {
  int w = 0, h = 0;
  std::vector<uint8_t> c;
  int x0 = 0, y0 = 0, x1 = -1, y1 = -1;  // the box of the ink
  uint8_t At(int x, int y) const { return c[std::size_t(y) * std::size_t(w) + std::size_t(x)]; }
  void Box() {
    x0 = w, y0 = h, x1 = y1 = -1;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (At(x, y)) x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
  }
};

uint8_t ClassOf(int r, int g, int b) {
  if (r > 200 && g > 200 && b > 200) return 0;
  if (r > 160 && g < 100 && b < 100) return 1;
  if (b > 160 && r < 100 && g < 100) return 2;
  if (r < 90 && g < 90 && b < 90) return 3;
  return 4;
}

// The page as HPGL/2, without the frame marks unless asked (the picture
// alone).
std::string ConvertedPage(const fs::path& emf, bool frameMarks = false) {
  const std::string bytes = kvtest::ReadText(emf.string());
  kv::TEmfConvertOptions o;
  o.NoFrameMarks = !frameMarks;
  std::string hpgl;
  const int code = kv::ConvertEmfPageToHpgl(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), hpgl, o);
  EXPECT_EQ(code, 0) << emf;
  return hpgl;
}

// Our picture of the page: the drawing's extents at `scale` times
// kPixelsPerPlu.
TClasses Ours(const std::string& hpgl, kv::test::TRenderFixture& f, double scale = 1.0) {
  f.pens.PenTableColors[0] = 0xFFFFFF;
  f.settings.ChangePenLikeBackground = 0;
  f.Load(hpgl, 1, 1, kv::TExtents{0, 0, 1, 1});
  kv::TExtents view = f.drawing->dl.DrawingExtents;
  const int32_t margin = 40;
  view = {view.xmin - margin, view.ymin - margin, view.xmax + margin, view.ymax + margin};
  TClasses m;
  m.w = int(std::lround((view.xmax - view.xmin) * kPixelsPerPlu * scale));
  m.h = int(std::lround((view.ymax - view.ymin) * kPixelsPerPlu * scale));
  f.Load(hpgl, m.w, m.h, view);
  f.Render();
  const kv::TDeviceContext* dc = f.dc.get();
  m.c.resize(std::size_t(m.w) * std::size_t(m.h));
  for (int y = 0; y < m.h; ++y) {
    for (int x = 0; x < m.w; ++x) {
      const uint32_t p = dc->GetPixel(x, y);  // red in the low byte
      m.c[std::size_t(y) * std::size_t(m.w) + std::size_t(x)] = ClassOf(p & 255, p >> 8 & 255, p >> 16 & 255);
    }
  }
  m.Box();
  return m;
}

// emf2svg-conv's picture of the page, rasterised at kZoom.
TClasses Theirs(const fs::path& emf, const fs::path& folder, std::string* svgText = nullptr) {
  TClasses m;
  const fs::path svg = folder / (emf.stem().string() + ".svg"), png = folder / (emf.stem().string() + ".png");
  if (kv::RunProgramHiddenAndWait({kEmf2Svg, "-i", emf.string(), "-o", svg.string()}) != 0) return m;
  if (svgText) *svgText = kvtest::ReadText(svg.string());
  if (kv::RunProgramHiddenAndWait({kRsvg, "-z", std::to_string(kZoom), "-o", png.string(), svg.string()}) !=
      0)
    return m;
  QImage image(QString::fromStdString(png.string()));
  if (image.isNull()) return m;
  image = image.convertToFormat(QImage::Format_ARGB32);
  m.w = image.width(), m.h = image.height();
  m.c.resize(std::size_t(m.w) * std::size_t(m.h));
  for (int y = 0; y < m.h; ++y) {
    for (int x = 0; x < m.w; ++x) {
      const QRgb p = image.pixel(x, y);
      m.c[std::size_t(y) * std::size_t(m.w) + std::size_t(x)] =
          qAlpha(p) < 128 ? 0 : ClassOf(qRed(p), qGreen(p), qBlue(p));
    }
  }
  m.Box();
  return m;
}

// The share of the ink of either picture whose class the other picture has
// within `r` pixels, their ink boxes laid on each other at the top left
// corners (optionally the second one mirrored top to bottom).
double Agreement(const TClasses& a, const TClasses& b, int r, bool flipB = false) {
  const int w = std::max(a.x1 - a.x0, b.x1 - b.x0) + 1, h = std::max(a.y1 - a.y0, b.y1 - b.y0) + 1;
  auto cls = [](const TClasses& m, int x, int y, bool flip) -> int {
    if (flip) y = (m.y1 - m.y0) - y;
    x += m.x0, y += m.y0;
    if (x < m.x0 || y < m.y0 || x > m.x1 || y > m.y1) return 0;
    return m.At(x, y);
  };
  auto near = [&](const TClasses& m, int x, int y, int want, bool flip) {
    for (int dy = -r; dy <= r; ++dy)
      for (int dx = -r; dx <= r; ++dx)
        if (cls(m, x + dx, y + dy, flip) == want) return true;
    return false;
  };
  long ink = 0, matched = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (const int p = cls(a, x, y, false)) ++ink, matched += near(b, x, y, p, flipB);
      if (const int q = cls(b, x, y, flipB)) ++ink, matched += near(a, x, y, q, false);
    }
  }
  return ink ? double(matched) / double(ink) : 0.0;
}

// The classes as colours, for a look by eye (KV_EMF_RENDER_DUMP=folder).
void Dump(const TClasses& m, const std::string& name) {
  const char* folder = std::getenv("KV_EMF_RENDER_DUMP");
  if (!folder || m.w == 0) return;
  const QRgb colours[5] = {qRgb(255, 255, 255), qRgb(255, 0, 0), qRgb(0, 0, 255), qRgb(0, 0, 0),
                           qRgb(0, 160, 0)};
  QImage image(m.w, m.h, QImage::Format_RGB32);
  for (int y = 0; y < m.h; ++y)
    for (int x = 0; x < m.w; ++x) image.setPixel(x, y, colours[m.At(x, y)]);
  image.save(QString::fromStdString((fs::path(folder) / name).string()));
}

class EmfRasterRender : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(kEmf2Svg, X_OK) != 0 || access(kRsvg, X_OK) != 0)
      GTEST_SKIP() << "emf2svg-conv or rsvg-convert is not installed (scripts/install-deps)";
    char folder[] = "/tmp/kv-emf-raster-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    folder_ = folder;
  }
  void TearDown() override {
    if (!folder_.empty()) fs::remove_all(folder_);
  }
  fs::path folder_;
};

TEST_F(EmfRasterRender, LShapedPicturesLieAsEmf2SvgDrawsThem) {
  for (const char* name : {"uemf-raster-portrait.emf", "uemf-raster-landscape.emf"}) {
    SCOPED_TRACE(name);
    const std::string hpgl = ConvertedPage(kEmf / name);
    const TClasses theirs = Theirs(kEmf / name, folder_);
    // A logical unit of the text map mode is one plotter unit in the
    // drawing, one device pixel in emf2svg-conv's picture: ours is drawn
    // again at the scale that gives both ink boxes one width.
    kv::test::TRenderFixture first;
    const TClasses sized = Ours(hpgl, first);
    ASSERT_GT(sized.x1, sized.x0);
    kv::test::TRenderFixture f;
    const TClasses ours = Ours(hpgl, f, double(theirs.x1 - theirs.x0 + 1) / double(sized.x1 - sized.x0 + 1));
    Dump(ours, std::string("ours-") + name + ".png");
    Dump(theirs, std::string("theirs-") + name + ".png");
    ASSERT_GT(ours.x1, ours.x0);
    ASSERT_GT(theirs.x1, theirs.x0);
    // Sizes: the ink boxes' heights within two pixels of 245 or so.
    EXPECT_NEAR(ours.x1 - ours.x0, theirs.x1 - theirs.x0, 2);
    EXPECT_NEAR(ours.y1 - ours.y0, theirs.y1 - theirs.y0, 2);
    // Place and orientation: every picture's red, blue and black where
    // emf2svg-conv has them; the comparison fails pictures upside down.
    const double agree = Agreement(ours, theirs, 1);
    std::printf("%s: agreement %.3f, upside down %.3f\n", name, agree, Agreement(ours, theirs, 1, true));
    // (rsvg-convert smooths the pictures' edges, which costs about 0.1.)
    EXPECT_GE(agree, 0.85);
    EXPECT_LT(Agreement(ours, theirs, 1, true), 0.5);
  }
}

TEST_F(EmfRasterRender, InkscapesEmbeddedPngReadsBackAsItsPixelsInItsPlace) {
  // Inkscape writes the PNG as a 32-bit STRETCHDIBITS; emf2svg-conv writes
  // it back as a PNG inside its SVG. The picture read back from our block
  // is that PNG, pixel for pixel, upright.
  std::string svg;
  const TClasses theirs = Theirs(kEmf / "inkscape-data_uri.emf", folder_, &svg);
  ASSERT_FALSE(theirs.c.empty());
  const std::string tag = "data:image/png;base64,";
  const std::size_t at = svg.find(tag);
  ASSERT_NE(at, std::string::npos);
  const std::size_t end = svg.find('"', at);
  const QByteArray base64 = QByteArray::fromStdString(svg.substr(at + tag.size(), end - at - tag.size()));
  QImage png = QImage::fromData(QByteArray::fromBase64(base64), "PNG").convertToFormat(QImage::Format_RGB32);
  ASSERT_FALSE(png.isNull());

  // emf2svg-conv places it at the record's logical rectangle (under
  // identity transforms): x, y, width and height of its <image>.
  double box[4] = {0, 0, 0, 0};
  const std::size_t image = svg.find("<image ");
  ASSERT_NE(image, std::string::npos);
  for (int i = 0; i < 4; ++i) {
    const char* names[4] = {" x=\"", " y=\"", " width=\"", " height=\""};
    const std::size_t a = svg.find(names[i], image);
    ASSERT_NE(a, std::string::npos);
    box[i] = std::atof(svg.c_str() + a + std::strlen(names[i]));
  }

  const std::string hpgl = ConvertedPage(kEmf / "inkscape-data_uri.emf");
  kv::test::TRenderFixture f;
  f.Load(hpgl, 1, 1, kv::TExtents{0, 0, 1, 1});
  uint32_t cursor = 0;
  kv::TRasterImage node;
  ASSERT_TRUE(kv::NextRasterImage(*f.drawing, cursor, node));
  kv::TBitmap back;
  ASSERT_TRUE(kv::RasterImageToBitmap(node, kv::TBlackPenColours{}, back));
  ASSERT_EQ(back.width, png.width());
  ASSERT_EQ(back.height, png.height());
  long differ = 0;
  for (int y = 0; y < back.height; ++y) {
    const uint8_t* row = back.Row(y);
    for (int x = 0; x < back.width; ++x) {
      const QRgb p = png.pixel(x, y);
      differ += std::abs(row[3 * x + 2] - qRed(p)) + std::abs(row[3 * x + 1] - qGreen(p)) +
                    std::abs(row[3 * x] - qBlue(p)) >
                24;
    }
  }
  EXPECT_LT(differ, long(back.width) * back.height / 100);
  // Our node lies where the scaling in force maps emf2svg-conv's box.
  const std::size_t block = hpgl.find("\x1b%1A");
  ASSERT_NE(block, std::string::npos);
  const std::size_t ip = hpgl.rfind("IP", block), sc = hpgl.rfind("SC", block);
  ASSERT_TRUE(ip != std::string::npos && sc != std::string::npos);
  double p[4], w[4];
  ASSERT_EQ(std::sscanf(hpgl.c_str() + ip, "IP%lf,%lf,%lf,%lf;", &p[0], &p[1], &p[2], &p[3]), 4);
  ASSERT_EQ(std::sscanf(hpgl.c_str() + sc, "SC%lf,%lf,%lf,%lf;", &w[0], &w[1], &w[2], &w[3]), 4);
  auto px = [&](double x) { return p[0] + (x - w[0]) * (p[2] - p[0]) / (w[1] - w[0]); };
  auto py = [&](double y) { return p[1] + (y - w[2]) * (p[3] - p[1]) / (w[3] - w[2]); };
  const double x0 = px(box[0]), x1 = px(box[0] + box[2]), y0 = py(box[1]), y1 = py(box[1] + box[3]);
  EXPECT_NEAR(node.left, std::min(x0, x1), 2);
  EXPECT_NEAR(node.right, std::max(x0, x1), 2);
  EXPECT_NEAR(node.bottom, std::min(y0, y1), 2);
  EXPECT_NEAR(node.top, std::max(y0, y1), 2);
}

TEST_F(EmfRasterRender, PatternBlitsKeepTheirPatternsWhole) {
  // The monochrome brush's clear bits (an anti-diagonal) and the DIB
  // brush's checkerboard of 2 x 2 cells reach the interpreter's patterns
  // as they are, and each blit fills with its own.
  const std::string hpgl = ConvertedPage(kEmf / "uemf-patterns.emf");
  EXPECT_NE(hpgl.find("FT11,1,1;MC1,240;PUPA2000,600RA2600,1000;"), std::string::npos) << hpgl;
  EXPECT_NE(hpgl.find("FT11,2,1;MC1,240;PUPA2000,1200RA2600,1600;"), std::string::npos) << hpgl;
  kv::test::TRenderFixture f;
  f.Load(hpgl, 1, 1, kv::TExtents{0, 0, 1, 1});
  const auto& patterns = f.drawing->gfx.userPatterns;
  for (int y = 0; y < 8; ++y) {
    SCOPED_TRACE(y);
    // A drawn cell is a cleared bit, rows in the even bytes.
    EXPECT_EQ(patterns[0][std::size_t(2 * y)], uint8_t(~(1u << y)));
    EXPECT_EQ(patterns[1][std::size_t(2 * y)], ((7 - y) / 2) % 2 ? 0x33 : 0xCC);  // bottom-up rows
  }
}

// The picture of the largest raster image of a drawing, as colours.
kv::test::TGrid LargestPicture(const kv::TDrawing& d) {
  kv::test::TGrid best;
  for (const kv::TRasterImage& n : kv::test::Nodes(d)) {
    kv::TBitmap b;
    if (!kv::RasterImageToBitmap(n, kv::TBlackPenColours{}, b)) continue;
    if (int64_t(b.width) * b.height > int64_t(best.width) * best.height) best = kv::test::BitmapGrid(b);
  }
  return best;
}

TEST(EmfRasterRoundTrip, GhostscriptRasterPlotThroughTheEmfExport) {
  if (access(kv::test::kGs, X_OK) != 0) GTEST_SKIP() << "Ghostscript is not installed (scripts/install-deps)";
  kv::test::TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  std::string plot;
  ASSERT_TRUE(
      kv::test::GsRender(dir.path(), kv::test::kColourPage, 144, "dnj650c", {"-dBitsPerPixel=3"}, plot));

  // The plot exported as a metafile, as "/e" writes it.
  kvtest::TTempHome home;
  kv::test::TRenderFixture f;
  f.program.run.RunMode = '*';
  f.Load(plot, 1, 1, kv::TExtents{0, 0, 1, 1});
  const kv::TExtents extents = f.drawing->dl.DrawingExtents;
  f.Load(plot, 100, 100, extents);
  const kv::test::TGrid before = LargestPicture(*f.drawing);
  ASSERT_GT(before.width, 0);
  kv::TExportSession session;
  session.OutputFileName = home.root() + "/plot.emf";
  session.Pages = {0, 1, 1};
  kv::TExportJob job{f.program, session, kv::ExportContextOf(*f.form, home.root() + "/plot.hgl")};
  ASSERT_EQ(kv::ExportEmf(*f.form, job), 1);

  // Opened again: the same picture, up to a row or column the stretches
  // may drop or repeat.
  std::vector<uint8_t> emf;
  ASSERT_TRUE(kv::ReadWholeFile(session.OutputFileName, emf));
  kv::TEmfConvertOptions o;
  std::string hpgl;
  ASSERT_EQ(kv::ConvertEmfPageToHpgl(std::span<const uint8_t>(emf), hpgl, o), 0);
  const auto again = kv::test::Interpret(hpgl);
  const kv::test::TGrid after = LargestPicture(*again);
  ASSERT_NEAR(after.width, before.width, 2);
  ASSERT_NEAR(after.height, before.height, 2);
  long differ = 0;
  for (int y = 0; y < std::min(after.height, before.height); ++y)
    for (int x = 0; x < std::min(after.width, before.width); ++x) differ += after.At(x, y) != before.At(x, y);
  EXPECT_LT(differ * 50, long(before.width) * before.height) << differ << " pixels differ";
}

}  // namespace
