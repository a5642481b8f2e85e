// Metafile pictures through the batch conversion "/m": the L-shaped
// pictures of the raster fixtures reach the PNG upright, and no record of
// them is reported as not drawn.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/batch_conversion.h"
#include "program/settings.h"
#include "program/start_up.h"
#include "tests/image_tools.h"
#include "tests/test_support.h"
#include "tests/ui/ui_support.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

class EmfRasterBatch : public ::testing::Test {
 protected:
  kvtest::TTempHome home;
  std::string work, dir;
  void SetUp() override {
    kvtest::App();
    dir = home.root() + "/drawings";
    fs::create_directories(dir);
    TProgramContext program;
    TWindowPlacement window;
    program.work.InitFolder = std::string(KORVANE_BINARY_DIR) + "/ui/Init";
    ASSERT_EQ(StartWorkFolderAndSettings(program, window), 0);
    work = program.work.Folder;
    // A4 at 100 dpi, in colour.
    program.settings.SurfaceResolution = 100;
    program.settings.ExportPaperSizeIndex = 4;
    program.settings.ExportPaperStandard = 0;
    program.settings.RasterColorMode = 6;
    ASSERT_EQ(SaveSettings(program.run, program.settings, SettingsPath(program.work), window), 0);
  }
  std::string Errors() { return kvtest::ReadText(work + "/Error.txt"); }
};

TEST_F(EmfRasterBatch, LShapedPicturesReachThePngUpright) {
  if (!kvtest::ToolExists("pngtopnm")) GTEST_SKIP() << "pngtopnm is not installed";
  for (const char* name : {"uemf-raster-portrait", "uemf-raster-landscape"}) {
    SCOPED_TRACE(name);
    const std::string in = dir + "/" + name + ".emf";
    fs::copy_file(std::string(KORVANE_FIXTURES) + "/emf/" + name + ".emf", in,
                  fs::copy_options::overwrite_existing);
    TBatchRequest r;
    r.letter = 'm';
    r.input = in;
    ASSERT_EQ(RunBatchConversion(r), 0) << Errors();
    EXPECT_EQ(Errors(), "");  // no "... EMF records are not drawn"
    kvtest::TPnm img;
    ASSERT_TRUE(kvtest::ReadImageWithNetpbm(dir + "/" + name + ".png", home.root() + "/x.pnm", img));
    // The largest picture (24 bits, lower right of the four) is red with a
    // blue pixel at its upper right: of the red and blue pixels, the blue
    // ones lie to the right of and above the red ones' middle.
    long redX = 0, redY = 0, red = 0, blueX = 0, blueY = 0, blue = 0;
    for (int y = 0; y < img.height; ++y) {
      for (int x = 0; x < img.width; ++x) {
        const uint32_t p = img.At(x, y);
        const int rr = int(p >> 16 & 255), gg = int(p >> 8 & 255), bb = int(p & 255);
        if (rr > 200 && gg < 80 && bb < 80) redX += x, redY += y, ++red;
        if (bb > 200 && rr < 80 && gg < 80) blueX += x, blueY += y, ++blue;
      }
    }
    ASSERT_GT(red, 0);
    ASSERT_GT(blue, 0);
    EXPECT_GT(blueX / blue, redX / red);
    EXPECT_LT(blueY / blue, redY / red);
  }
}

}  // namespace
}  // namespace kv
