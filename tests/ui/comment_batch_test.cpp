// A drawing's comment file in the batch exports: the comments are drawn in
// the raster export of the drawing beside them, and only when comments are
// shown.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "app/batch_conversion.h"
#include "comments/comment_file.h"
#include "comments/comment_layer.h"
#include "comments/comment_store.h"
#include "model/drawing.h"
#include "program/color_index.h"
#include "program/open_dispatcher.h"
#include "program/settings.h"
#include "program/start_up.h"
#include "tests/image_tools.h"
#include "tests/test_support.h"
#include "tests/ui/ui_support.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

// A home with the work folder started and a drawing, plan.hgl, in its
// "drawings" folder.
struct TPlanHome {
  kvtest::TTempHome home;
  std::string dir = home.root() + "/drawings";
  TProgramContext program;
  TWindowPlacement window;
  int started = -1;
  TPlanHome() {
    fs::create_directories(dir);
    kvtest::WriteText(dir + "/plan.hgl", "IN;SP1;PU0,0;PD4000,0,4000,3000,0,3000,0,0;");
    program.work.InitFolder = std::string(KORVANE_BINARY_DIR) + "/ui/Init";
    started = StartWorkFolderAndSettings(program, window);
  }
};

// A comment file holding the one rectangle; the store is left empty.
int WriteRectangleFile(TCommentStore& store, const ComRecDataTyp& r, const std::string& path) {
  ComRecDataTyp* e = nullptr;
  store.AddRectangleComment(nullptr, false, e, r);
  const int code = WriteCommentFile(store, path);
  store.ClearComments();
  store.InitCommentStore();
  return code;
}

int RunBatch(TProgramContext& program, char letter, const std::string& input) {
  TBatchRequest request;
  request.letter = letter;
  request.input = input;
  return RunBatchConversion(program, request);
}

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
    TPlanHome h;
    ASSERT_EQ(h.started, 0);
    const std::string& dir = h.dir;
    TProgramContext& program = h.program;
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
      ASSERT_EQ(WriteRectangleFile(store, r, dir + "/plan.cmt"), 0);
    }
    ASSERT_EQ(RunBatch(program, 'm', dir + "/plan.hgl"), 0);
    kvtest::TPnm img;
    ASSERT_TRUE(kvtest::ReadImageWithNetpbm(dir + "/plan.png", h.home.root() + "/x.pnm", img));
    int red = 0, ink = 0;
    for (uint32_t p : img.rgb) {
      red += (p >> 16 & 255) > 200 && (p >> 8 & 255) < 60 && (p & 255) < 60;
      ink += p != 0xFFFFFF;
    }
    EXPECT_GT(ink, 100) << "the drawing is on the page";
    EXPECT_EQ(red > 100, c.red) << red;
  }
}

// The DXF layer table comes before the entities: in a batch run, where no
// window drew the comments, their pens still get layers, and the comment's
// lines are on its pen's layer. Without shown comments no such layer.
TEST(CommentBatch, DxfLayersOfCommentPensInABatchRun) {
  kvtest::App();
  for (const uint8_t displayOn : {1, 0}) {
    SCOPED_TRACE(int(displayOn));
    TPlanHome h;
    ASSERT_EQ(h.started, 0);
    const std::string& dir = h.dir;
    TProgramContext& program = h.program;
    TSettings& s = program.settings;
    s.CommentDisplayOn = displayOn;
    s.CommentLayerShown = 0;
    TDrawing windowDrawing(InterpretOptionsOf(s), &program.pens);
    TCommentStore& store = InstallCommentLayer(program, windowDrawing);
    // A rectangle in colour index 77 on layer 3.
    ComRecDataTyp r;
    r.xmin = 25 * 1000, r.ymin = 25 * 1000, r.xmax = 25 * 3000, r.ymax = 25 * 2000;
    r.lineColor = 77, r.layer = 3;
    ASSERT_EQ(WriteRectangleFile(store, r, dir + "/plan.cmt"), 0);
    ASSERT_EQ(RunBatch(program, 'd', dir + "/plan.hgl"), 0);
    const std::string dxf = kvtest::ReadText(dir + "/plan.dxf");
    const size_t entities = dxf.find("ENTITIES");
    ASSERT_NE(entities, std::string::npos);
    const std::string layer = "\r\n  0\r\nLAYER\r\n";
    size_t at = dxf.find(layer);
    bool commentLayer = false, drawingLayer = false;
    for (; at != std::string::npos && at < entities; at = dxf.find(layer, at + 1)) {
      const size_t name = dxf.find("\r\n  2\r\n", at) + 7;
      const std::string n = dxf.substr(name, dxf.find("\r\n", name) - name);
      commentLayer |= n == "77";
      drawingLayer |= n == "1";
    }
    EXPECT_TRUE(drawingLayer);
    EXPECT_EQ(commentLayer, displayOn == 1);
    EXPECT_EQ(dxf.find("\r\n  8\r\n77\r\n", entities) != std::string::npos, displayOn == 1);
  }
}

}  // namespace
}  // namespace kv
