// A drawing's comment file in the batch exports: the comments are drawn in
// the raster export of the drawing beside them, and only when comments are
// shown.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "comments/comment_file.h"
#include "comments/comment_layer.h"
#include "comments/comment_store.h"
#include "model/drawing.h"
#include "program/open_dispatcher.h"
#include "program/reference_tables.h"
#include "program/settings.h"
#include "program/start_up.h"
#include "tests/image_tools.h"
#include "tests/test_support.h"
#include "tests/ui/ui_support.h"
#include "ui/batch_conversion.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

TEST(CommentBatch, RasterExportsDrawTheCommentsBesideTheDrawing) {
  if (!kvtest::ToolExists("pngtopnm")) GTEST_SKIP() << "pngtopnm is not installed";
  kvtest::App();
  // comment file beside the drawing, comments shown -> red pixels
  const struct {
    const char* name;
    bool commentFile;
    uint8_t displayOn;
    bool red;
  } cases[] = {
      {"comments drawn", true, 1, true},
      {"comments not shown", true, 0, false},
      {"no comment file", false, 1, false},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(::testing::Message() << "case " << i << ": " << c.name);
    kvtest::TTempHome home;
    const std::string dir = home.root() + "/drawings";
    fs::create_directories(dir);
    kvtest::WriteText(dir + "/plan.hgl", "IN;SP1;PU0,0;PD4000,0,4000,3000,0,3000,0,0;");
    TProgramContext program;
    TWindowPlacement window;
    program.work.InitFolder = std::string(KORVANE_BINARY_DIR) + "/ui/Init";
    ASSERT_EQ(StartWorkFolderAndSettings(program, window), 0);
    TSettings& s = program.settings;
    s.SurfaceResolution = 20;
    s.ExportPaperSizeIndex = 4;
    s.ExportPaperStandard = 0;
    s.RasterColorMode = 6;
    s.CommentDisplayOn = c.displayOn;
    s.CommentLayerShown = 0;  // as a fresh settings file leaves it: the page shows its layers
    TDrawing windowDrawing(InterpretOptionsOf(s), &program.pens);
    TCommentStore& store = InstallCommentLayer(program, windowDrawing);
    if (c.commentFile) {
      // A painted rectangle in the colour index of pure red, on layer 3.
      ComRecDataTyp r;
      r.xmin = 25 * 1000, r.ymin = 25 * 1000, r.xmax = 25 * 3000, r.ymax = 25 * 2000;
      r.paintOn = 1, r.paintColor = RgbToColorIndex(0x0000FF), r.lineColor = r.paintColor, r.layer = 3;
      ComRecDataTyp* e = nullptr;
      store.AddRectangleComment(nullptr, false, e, r);
      ASSERT_EQ(WriteCommentFile(store, dir + "/plan.cmt"), 0);
      store.ClearComments();
      store.InitCommentStore();
    }
    TBatchRequest request;
    request.letter = 'm';
    request.input = dir + "/plan.hgl";
    ASSERT_EQ(RunBatchConversion(program, request), 0);
    kvtest::TPnm img;
    ASSERT_TRUE(kvtest::ReadImageWithNetpbm(dir + "/plan.png", home.root() + "/x.pnm", img));
    int red = 0, ink = 0;
    for (uint32_t p : img.rgb) {
      red += (p >> 16 & 255) > 200 && (p >> 8 & 255) < 60 && (p & 255) < 60;
      ink += p != 0xFFFFFF;
    }
    EXPECT_GT(ink, 100) << "the drawing is on the page";
    EXPECT_EQ(red > 100, c.red) << red;
  }
}

}  // namespace
}  // namespace kv
