// Off-screen renders: page file names, the off-screen view, the raster
// export's pages and paper placement, the EMF export and the metafile copy,
// and the surface measurement's flood fill.
#include "render/raster_export.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "comments/comment_layer.h"
#include "comments/comment_store.h"
#include "exporters/raster_writers.h"
#include "importers/sxf/sxf_reader.h"
#include "platform/emf/emf_writer.h"
#include "platform/file_util.h"
#include "platform/scope_exit.h"
#include "program/error_report.h"
#include "program/settings.h"
#include "render/dxf_output.h"
#include "render/pdf_export.h"
#include "render/sxf_output.h"
#include "tests/comment_fills.h"
#include "tests/image_tools.h"
#include "tests/render/render_support.h"
#include "tests/test_support.h"

namespace kv {
namespace {

constexpr int kTiff = RasterKindOf('t'), kBmp = RasterKindOf('b'), kPng = RasterKindOf('m');

TEST(RasterFileName, PagesAfterTheFirstGetTheirNumberBeforeTheExtension) {
  struct Case {
    int page, first;
    const char* base;
    const char* expected;
  } cases[] = {
      {1, 1, "/o/plan.png", "/o/plan.png"},
      {2, 1, "/o/plan.png", "/o/plan2.png"},
      {3, 1, "/o/plan.png", "/o/plan3.png"},
      {2, 2, "/o/plan.png", "/o/plan.png"},  // a range from page 2
      {3, 2, "/o/plan.png", "/o/plan3.png"},
      {2, 1, "/o.d/plan", "/o.d/plan2"},  // a dot in a folder is no extension
      {2, 1, "plan.tar.png", "plan.tar2.png"},
      {2, 1, "/o/plan.verylongext", "/o/plan.verylongext2"},  // more than 10 characters
      {12, 1, "p.dxf", "p12.dxf"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(RasterFileName(c.page, c.first, c.base), c.expected) << c.base << c.page;
}

TEST(OffscreenView, ShorterSideShrinksInProportionAndEmptySidesWiden) {
  test::TRenderFixture f;
  f.Load("IN;SP1;PU0,0;PD4000,0,4000,2000;", 100, 100, {0, 0, 4000, 2000});
  TKorvane2Form& form = *f.form;
  SetOffscreenView(form, 15000, 0, 0, 6000, 6000);
  EXPECT_EQ(2 * form.view.HalfWidth + 1, 30001);
  EXPECT_EQ(2 * form.view.HalfHeight + 1, 30001);
  EXPECT_DOUBLE_EQ(form.view.Scale, 5.0);
  EXPECT_TRUE(SetOffscreenView(form, 600, -100, -100, 5000, 3000)) << "holds the whole drawing";
  SetOffscreenView(form, 600, 0, 0, 4000, 2000);
  EXPECT_EQ(form.view.HalfWidth, 600);
  EXPECT_EQ(form.view.HalfHeight, 300);
  EXPECT_DOUBLE_EQ(form.view.OffsetX, 600);
  EXPECT_DOUBLE_EQ(form.view.OffsetY, 300);
  EXPECT_FALSE(SetOffscreenView(form, 600, 0, 0, 1000, 500));
  SetOffscreenView(form, 600, 10, 10, 10, 2010);  // empty width
  EXPECT_GE(form.view.HalfWidth, 1);
  EXPECT_EQ(form.view.HalfHeight, 600);
  EXPECT_TRUE(std::isfinite(form.view.Scale));
}

class RasterExport : public ::testing::Test {
 protected:
  kvtest::TTempHome home;
  test::TRenderFixture f;
  TExportSession session;
  void SetUp() override {
    f.program.run.RunMode = '*';
    f.settings.MultiPageMode = true;
    f.settings.SurfaceResolution = 25;  // 1 pixel per mm
    f.settings.ExportPaperSizeIndex = 12;
    f.settings.ExportPaperWidth = 1000;  // 100 x 50 mm
    f.settings.ExportPaperHeight = 500;
    f.settings.RasterColorMode = 6;
  }
  std::string Out(const std::string& name) const { return home.root() + "/" + name; }
  TExportJob Job() { return TExportJob{f.program, session, ExportContextOf(*f.form, Out("plan.hgl"))}; }
  // Exports a 40 mm horizontal line 5 mm up and a 20 mm vertical one 10 mm
  // from the left (both inside the drawing: its edges clip the strokes),
  // centred on the paper, and counts the ink of the picture's middle column
  // (across the horizontal line) and middle row (across the vertical one).
  // Returns false when the picture could not be made or read.
  bool StrokeInk(const std::string& penSetup, int& across, int& along, bool widthsOnPaper = false) {
    f.Load("IN;SP1;LA1,4,2,4;" + penSetup + "PU0,200;PD1600,200;PU400,0;PD400,800;", 100, 100,
           {0, 0, 1600, 800});
    f.drawing->PenWidthsOnPaper = widthsOnPaper;
    f.settings.PlotPositionX = 1;
    f.settings.PlotPositionY = 1;
    f.settings.PaperMarginLeft = f.settings.PaperMarginRight = 5;
    f.settings.PaperMarginTop = f.settings.PaperMarginBottom = 5;
    session.Pages = {0, 1, 1};
    f.program.run.RunMode = ' ';
    session.OutputFileName = Out("widths.png");
    TExportJob job = Job();
    kvtest::TPnm img;
    if (ExportRasterImage(*f.form, kPng, job) != 1 ||
        !kvtest::ReadImageWithNetpbm(Out("widths.png"), Out("widths.pnm"), img))
      return false;
    across = along = 0;
    for (int y = 0; y < img.height; ++y) across += img.At(img.width / 2, y) != 0xFFFFFF;
    for (int x = 0; x < img.width; ++x) along += img.At(x, img.height / 2) != 0xFFFFFF;
    return true;
  }
};

constexpr char kThreePages[] =
    "IN;SP1;PU0,0;PD1000,0,1000,1000,0,1000,0,0;PG;"
    "SP2;PU0,0;PD2000,0,2000,1000,0,1000,0,0;PG;"
    "SP3;PU0,0;PD1000,0,1000,1000;";

TEST_F(RasterExport, ThreePagesGiveThreeFilesOrOneTiff) {
  f.Load(kThreePages, 100, 100, {0, 0, 2000, 1000});
  ASSERT_EQ(f.drawing->dl.PageCount, 3);
  session.OutputFileName = Out("name.png");
  session.Pages = {0, 1, 3};
  TExportJob job = Job();
  EXPECT_EQ(ExportRasterImage(*f.form, kPng, job), 3);
  for (const char* n : {"name.png", "name2.png", "name3.png"})
    EXPECT_TRUE(std::filesystem::exists(Out(n))) << n;
  session.OutputFileName = Out("name.tif");
  f.settings.TiffFileType = tcLzw;
  EXPECT_EQ(ExportRasterImage(*f.form, kTiff, job), 3);
  EXPECT_FALSE(std::filesystem::exists(Out("name2.tif")));
  TIFF* t = TIFFOpen(Out("name.tif").c_str(), "r");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(TIFFNumberOfDirectories(t), 3);
  TIFFClose(t);
  // A range from page 2 (chosen in a dialog shown before): the second page
  // takes the bare name.
  f.program.run.RunMode = ' ';
  session.OutputFileName = Out("part.bmp");
  session.Pages = {2, 2, 3};
  EXPECT_EQ(ExportRasterImage(*f.form, kBmp, job), 2);
  EXPECT_TRUE(std::filesystem::exists(Out("part.bmp")));
  EXPECT_TRUE(std::filesystem::exists(Out("part3.bmp")));
  EXPECT_FALSE(std::filesystem::exists(Out("part2.bmp")));
  EXPECT_EQ(f.drawing->dl.CurrentPage, 1) << "the current page is restored";
  EXPECT_EQ(f.form->job().Device(), odScreen) << "the window's own output is back";
}

// An export that fails at its second page (the page's selection throws)
// leaves the window as it was: its view, its current page, its own output
// and the drawing's stores (the comments' fills and images an export adds
// go again). The settings hold what the first page's export stored in them,
// as after an export of that page alone. Each format runs on a window of
// its own, in every order, so that no export's leftovers hide another's.
TEST_F(RasterExport, AnExportFailingAtAPageLeavesTheWindowAsItWas) {
  struct TCase {
    const char* what;
    const char* name;
    int (*run)(TRenderView&, TExportJob&);
    int failingSelection;  // which selection of page 2 fails
  } cases[] = {
      {"PNG", "fail.png", [](TRenderView& v, TExportJob& j) { return ExportRasterImage(v, kPng, j); }, 1},
      {"PDF", "fail.pdf", [](TRenderView& v, TExportJob& j) { return ExportPdf(v, j); }, 1},
      {"DXF", "fail.dxf", [](TRenderView& v, TExportJob& j) { return ExportDxf(v, j); }, 1},
      // The SXF export measures the pages first; the failure comes with
      // the drawing of page 2, after page 1 added its comments' fill and
      // image to the stores.
      {"SXF", "fail.sfc", [](TRenderView& v, TExportJob& j) { return ExportSxf(v, j); }, 2},
  };
  // The SXF writer's libraries lie beside the program.
  SetSxfReaderLibraryFolder(std::string(KORVANE_BINARY_DIR) + "/ui");
  const TScopeExit libraries([] { SetSxfReaderLibraryFolder(""); });
  const TWindowPlacement place{};
  int order[] = {0, 1, 2, 3};
  do {
    for (const int i : order) {
      const TCase& c = cases[i];
      SCOPED_TRACE(c.what);
      test::TRenderFixture g;
      g.program.run.RunMode = f.program.run.RunMode;
      g.settings = f.settings;
      g.Load(kThreePages, 100, 100, {0, 0, 2000, 1000});
      ASSERT_EQ(g.drawing->dl.PageCount, 3);
      // Comments with a fill and an image, which the SXF export adds to the
      // drawing's stores while it runs.
      g.settings.CommentDisplayOn = 1;
      g.settings.CommentLayerShown = 0xFFFFF;
      TCommentStore& store = InstallCommentLayer(g.program, *g.drawing);
      kvtest::AddPaintedRectangleAndBitmap(store, 1, {100, 100, 600, 500}, {700, 100, 900, 300});
      g.form->SetCommentStore(&store);
      g.settings.AutoScaleInUse = true;
      const TSettings before = g.settings;
      auto job = [&] { return TExportJob{g.program, session, ExportContextOf(*g.form, Out("plan.hgl"))}; };
      session.OutputFileName = Out(c.name);
      // The first page alone.
      session.Pages = {0, 1, 1};
      TExportJob one = job();
      c.run(*g.form, one);
      const std::string afterOne = SettingsText(g.settings, place);
      // All three, failing at the second.
      g.settings = before;
      g.form->ZoomPnt(500, 200, 900, 600);
      const TViewTransform shown = g.form->view;
      bool failed = false;
      int selections = 0;
      const auto selected = g.drawing->commentHooks.PageSelected;
      g.drawing->commentHooks.PageSelected = [&, selected](int32_t page, bool multiPage) {
        if (selected) selected(page, multiPage);
        if (page == 2 && !failed && ++selections == c.failingSelection) {
          failed = true;
          throw std::runtime_error("page 2");
        }
      };
      const std::size_t polygons = g.drawing->polygons.headers.Count(), rasters = g.drawing->rasters.Count();
      session.Pages = {0, 1, 3};
      TExportJob all = job();
      EXPECT_THROW(c.run(*g.form, all), std::runtime_error);
      g.drawing->commentHooks.PageSelected = selected;
      EXPECT_TRUE(failed);
      // The stores hold what they held before.
      EXPECT_EQ(g.drawing->polygons.headers.Count(), polygons);
      EXPECT_EQ(g.drawing->rasters.Count(), rasters);
      EXPECT_EQ(g.drawing->dl.CurrentPage, 1);
      EXPECT_EQ(g.form->job().Device(), odScreen);
      const TViewTransform& v = g.form->view;
      EXPECT_EQ(v.X0, shown.X0);
      EXPECT_EQ(v.Y0, shown.Y0);
      EXPECT_EQ(v.X1, shown.X1);
      EXPECT_EQ(v.Y1, shown.Y1);
      EXPECT_DOUBLE_EQ(v.Scale, shown.Scale);
      EXPECT_DOUBLE_EQ(v.OffsetX, shown.OffsetX);
      EXPECT_DOUBLE_EQ(v.OffsetY, shown.OffsetY);
      EXPECT_EQ(v.HalfWidth, shown.HalfWidth);
      EXPECT_EQ(v.HalfHeight, shown.HalfHeight);
      EXPECT_EQ(SettingsText(g.settings, place), afterOne);
    }
  } while (std::next_permutation(std::begin(order), std::end(order)));
}

TEST_F(RasterExport, PaperSizeResolutionAndPlacement) {
  if (!kvtest::ToolExists("pngtopnm")) GTEST_SKIP();
  // 40 x 20 mm drawn at scale 1 on 100 x 50 mm paper at 1 pixel per mm
  // (25.4 dpi), centred both ways with 5 mm margins.
  f.Load("IN;SP1;PU0,0;PD1600,0,1600,800,0,800,0,0;", 100, 100, {0, 0, 1600, 800});
  f.settings.SurfaceResolution = 254;  // 10 pixels per mm
  f.settings.PlotPositionX = 1;
  f.settings.PlotPositionY = 1;
  f.settings.PaperMarginLeft = f.settings.PaperMarginRight = 5;
  f.settings.PaperMarginTop = f.settings.PaperMarginBottom = 5;
  session.OutputFileName = Out("placed.png");
  session.Pages = {0, 1, 1};
  TExportJob job = Job();
  f.program.run.RunMode = ' ';  // the stored settings as they are, no dialog
  ASSERT_EQ(ExportRasterImage(*f.form, kPng, job), 1);
  kvtest::TPnm img;
  ASSERT_TRUE(kvtest::ReadImageWithNetpbm(Out("placed.png"), Out("x.pnm"), img));
  EXPECT_EQ(img.width, 1000);
  EXPECT_EQ(img.height, 500);
  // The drawing's extents are 41 x 21 mm (20 units widened on each side):
  // 410 x 210 pixels centred on the paper.
  int minX = img.width, maxX = -1, minY = img.height, maxY = -1;
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x)
      if (img.At(x, y) != 0xFFFFFF) {
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
      }
  EXPECT_NEAR((minX + maxX) / 2.0, 500, 3);
  EXPECT_NEAR((minY + maxY) / 2.0, 250, 3);
  EXPECT_NEAR(maxX - minX, 400, 4);
  EXPECT_NEAR(maxY - minY, 200, 4);
}

TEST_F(RasterExport, StrokeWidthsFollowPenWidthResolutionAndScale) {
  if (!kvtest::ToolExists("pngtopnm")) GTEST_SKIP();
  // A stroke of w mm is w * dpi / 25.4 pixels times the plot scale, drawn
  // with the canvas pen, whose width is that rounded after adding 0.6 (so a
  // pen of width 0 still draws). Widths on paper (IGES) ignore the scale.
  // Round ends and joins: the pen draws every width, also the wide ones.
  // The cases keep clear of half pixels: the page's view is a whole number
  // of pixels wide, which moves the scale a little.
  struct Case {
    double mm;
    int dpi;
    double scale;
    bool onPaper;
  } cases[] = {
      {0.0, 100, 1, false},  {0.1, 100, 1, false},  {0.26, 100, 1, false}, {0.52, 100, 1, false},
      {0.52, 300, 1, false}, {0.35, 600, 1, false}, {1.0, 100, 1, false},  {2.0, 90, 1, false},
      {0.26, 100, 2, false}, {0.52, 150, 2, false}, {0.52, 150, 2, true},
  };
  for (const Case& c : cases) {
    const std::string where = std::to_string(c.mm) + " mm, " + std::to_string(c.dpi) + " dpi, scale " +
                              std::to_string(c.scale) + (c.onPaper ? ", on paper" : "");
    f.settings.SurfaceResolution = c.dpi;
    f.settings.PlotScale = c.scale;
    int across = 0, along = 0;
    ASSERT_TRUE(StrokeInk("PW" + std::to_string(c.mm) + ";", across, along, c.onPaper)) << where;
    const double perMm = c.dpi / 25.4 * (c.onPaper ? 1 : c.scale);
    const int expected = int(std::lround(c.mm * perMm + 0.6));
    EXPECT_EQ(across, expected) << where;
    EXPECT_EQ(along, expected) << where;
  }
}

TEST_F(RasterExport, OutputSwitchGivesEveryPenTheWidthOfPen16) {
  if (!kvtest::ToolExists("pngtopnm")) GTEST_SKIP();
  // 10 pixels per mm (the page's view is a whole 410 pixels: no drift);
  // pen 16 is 1 mm wide, the file asks for 0.26 mm.
  f.settings.SurfaceResolution = 254;
  f.pens.PenWidths[16] = 100;
  struct Case {
    bool output, display;
    int pixels;
  } cases[] = {
      {false, false, 3},  // 2.6 pixels with the canvas pen's 0.6
      {true, false, 10},  // pen 16's width, whole pixels
      {false, true, 3},   // the window's switch leaves exports alone
  };
  for (const Case& c : cases) {
    f.settings.PenWidth16OnOutput = c.output;
    f.settings.PenWidth16OnDisplay = c.display;
    int across = 0, along = 0;
    ASSERT_TRUE(StrokeInk("PW0.26;", across, along)) << c.output << c.display;
    EXPECT_EQ(across, c.pixels) << c.output << c.display;
    EXPECT_EQ(along, c.pixels) << c.output << c.display;
  }
}

TEST_F(RasterExport, OversizedBitmapIsRefusedBeforeAllocating) {
  f.Load("IN;SP1;PU0,0;PD1000,1000;", 100, 100, {0, 0, 1000, 1000});
  f.settings.SurfaceResolution = 2000;
  session.PaperWidthMm = 1189;  // A0 at 2000 dpi: 93,622 pixels wide
  session.PaperHeightMm = 841;
  session.OutputFileName = Out("huge.png");
  session.Pages = {0, 1, 1};
  TExportJob job = Job();
  f.program.run.RunMode = 'm';
  f.program.run.WorkFolder = home.root();
  // The settings a batch "/m" takes: the PNG dialog applied unshown.
  TRasterExportForm dialog(rdBitmap, f.program, session);
  ApplyUnshown(dialog, session, job.context);
  EXPECT_EQ(ExportRasterImage(*f.form, kPng, job), 0);
  EXPECT_FALSE(std::filesystem::exists(Out("huge.png")));
  EXPECT_NE(kvtest::ReadText(home.root() + "/Error.txt").find("Out of resources. Get down Resolution !"),
            std::string::npos);
}

TEST_F(RasterExport, EmfExportAndMetafileCopy) {
  f.Load(kThreePages, 100, 100, {0, 0, 2000, 1000});
  session.OutputFileName = Out("plan.emf");
  session.Pages = {0, 1, 3};
  TExportJob job = Job();
  f.program.run.RunMode = ' ';
  EXPECT_EQ(ExportEmf(*f.form, job), 3);
  for (const char* n : {"plan.emf", "plan2.emf", "plan3.emf"})
    EXPECT_TRUE(std::filesystem::exists(Out(n))) << n;
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(ReadWholeFile(Out("plan2.emf"), bytes));
  uint32_t frameRight;
  std::memcpy(&frameRight, bytes.data() + 32, 4);
  EXPECT_EQ(frameRight, 2040u * 25 / 10 - 1) << "physical size: 2.5 hundredths of a mm per plotter unit";

  // The 30,000-pixel copy of a square view: window extent 30,001 x 30,001.
  f.form->ZoomPnt(0, 0, 1000, 1000);
  const std::vector<uint8_t> copy = CopyViewAsMetafile(*f.form, 15000, true);
  EXPECT_EQ(f.form->job().Device(), odScreen);
  bool found = false;
  for (size_t at = 0; at + 16 <= copy.size();) {
    uint32_t type, size;
    std::memcpy(&type, copy.data() + at, 4);
    std::memcpy(&size, copy.data() + at + 4, 4);
    if (type == emrSetWindowExtEx) {
      int32_t cx, cy;
      std::memcpy(&cx, copy.data() + at + 8, 4);
      std::memcpy(&cy, copy.data() + at + 12, 4);
      EXPECT_EQ(cx, 30001);
      EXPECT_EQ(cy, 30001);
      found = true;
    }
    if (size < 8) break;
    at += size;
  }
  EXPECT_TRUE(found);

  // The copy commands put the same metafile on the clipboard.
  static int argc = 1;
  static char name[] = "render_tests";
  static char* argv[] = {name, nullptr};
  static QGuiApplication* app = QCoreApplication::instance() ? nullptr : new QGuiApplication(argc, argv);
  (void)app;
  ASSERT_TRUE(CopyViewToClipboard(*f.form, true, 15000, f.form->clientWidth(), f.form->clientHeight()));
  const QByteArray clip = QGuiApplication::clipboard()->mimeData()->data(kMetafileMimeType);
  EXPECT_EQ(std::vector<uint8_t>(clip.begin(), clip.end()), copy);
  EXPECT_EQ(f.form->job().Device(), odScreen);
  ASSERT_TRUE(CopyViewToClipboard(*f.form, false, 600, f.form->clientWidth(), f.form->clientHeight()));
  EXPECT_NE(QGuiApplication::clipboard()->mimeData()->data(kMetafileMimeType), clip)
      << "the 1,200-pixel copy";
}

TEST_F(RasterExport, SurfaceMeasurementFillsTheClosedRegion) {
  // A 40 x 40 mm closed square; 25.4 dpi gives one pixel per mm.
  f.Load("IN;SP1;PU0,0;PD1600,0,1600,1600,0,1600,0,0;", 200, 200, {0, 0, 1600, 1600});
  f.settings.SurfaceResolution = 254;  // 10 pixels per mm
  const int64_t inside = MeasureSurfaceArea(*f.form, f.program, 800, 800, 0x0000FF);
  EXPECT_GT(inside, 390 * 390);
  EXPECT_LT(inside, 401 * 401);
  EXPECT_EQ(MeasureSurfaceArea(*f.form, f.program, 0, 800, 0x0000FF), 0)
      << "a pick on the line fills nothing";
  const int64_t outside = MeasureSurfaceArea(*f.form, f.program, -10, -10, 0x0000FF);
  EXPECT_GT(outside, 0);
  EXPECT_LT(outside, 420 * 420 - 390 * 390);
  f.settings.AroundWidthsZero = true;
  EXPECT_GT(MeasureSurfaceArea(*f.form, f.program, 800, 800, 0x0000FF), inside)
      << "lines count as zero width";
  EXPECT_EQ(f.settings.RasterColorMode, 6) << "settings are restored";
}

TEST_F(RasterExport, SurfaceMeasurementDrawsLinesTwoPixelsWide) {
  // Pens of width 0 still close the surface with two-pixel lines: the inside
  // of a 400-pixel square loses at least one more pixel on each side.
  f.pens.PenWidths.fill(0);
  f.Load("IN;SP1;PU0,0;PD1600,0,1600,1600,0,1600,0,0;", 200, 200, {0, 0, 1600, 1600});
  f.settings.SurfaceResolution = 254;  // 10 pixels per mm
  const int64_t inside = MeasureSurfaceArea(*f.form, f.program, 800, 800, 0x0000FF);
  EXPECT_LE(inside, 398 * 398);
  EXPECT_GT(inside, 394 * 394);
  EXPECT_EQ(f.form->job().MinimumPenWidth, 0) << "the window's minimum width is left alone";
}

}  // namespace
}  // namespace kv
