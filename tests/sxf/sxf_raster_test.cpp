// SXF raster placements: image files beside the SXF file placed by raster
// figures, written as RTL blocks and read back through the interpreter.
#include "importers/sxf/sxf_raster.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "importers/sxf/sxf_reader.h"
#include "program/settings.h"
#include "tests/hpgl/rtl_test_util.h"
#include "tests/sxf/sfc_files.h"

namespace {

using namespace kvtest::sfc;

const std::string kImages = std::string(KORVANE_FIXTURES) + "/sxf/";

// The HPGL/2 after the page header of a sheet that places raster figure
// `name` (rectangle from (x, y), width w along angle a, height h) from
// sub/t.sfc in dir; the images given are copied beside it.
std::string Placed(const TempDir& dir, const std::string& name, double x, double y, double w, double h,
                   double a, const std::vector<std::string>& images) {
  fs::create_directories(dir.path + "/sub");
  for (const std::string& image : images) fs::copy_file(kImages + image, dir.path + "/sub/" + image);
  const double c = std::cos(a * M_PI / 180), s = std::sin(a * M_PI / 180);
  const double xs[] = {0, -h * s, w * c - h * s, w * c, 0}, ys[] = {0, h * c, w * s + h * c, w * s, 0};
  std::ostringstream poly;
  poly.precision(17);
  poly << "#3 = POLYLINE(1,1,1,1,5,(";
  for (int i = 0; i < 5; ++i) poly << (i ? "," : "") << std::showpoint << xs[i];
  poly << "),(";
  for (int i = 0; i < 5; ++i) poly << (i ? "," : "") << std::showpoint << ys[i];
  poly << "))\n";
  std::ostringstream locate;
  locate.precision(17);
  locate << std::showpoint << "#5 = SFIG_LOCATE(1,'" << name << "'," << x << "," << y << ",0.,1.,1.)\n";
  const std::string text =
      "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(('SXF feature comment file'),'2;1');\n"
      "FILE_NAME('t.sfc','2005-03-07T10:00:00',('a'),('b'),'hand$$3.1','by hand','');\n"
      "FILE_SCHEMA(('ASSOCIATIVE_DRAUGHTING'));\nENDSEC;\nDATA;\n/*SXF\n#1 = LAYER('l',1)\n"
      "#2 = COMPOUND_FIGURE('" +
      name + "',3)\n" + poly.str() + "#4 = SHEET('s',3,1,0,0)\n" + locate.str() +
      "SXF*/\nENDSEC;\nEND-ISO-10303-21;\n";
  std::ofstream(dir.path + "/sub/t.sfc", std::ios::binary) << text;
  kv::SetSxfReaderLibraryFolder(kLibraries);
  kv::TSettings settings;
  kv::TImportRequest request{dir.path + "/sub/t.sfc", settings, dir.path};
  kv::TImportResult result;
  EXPECT_EQ(kv::ReadSxfFile(request, result), 0) << result.message;
  EXPECT_EQ(result.message, "");
  const std::string hpgl = result.hpglPath.empty() ? "" : Slurp(result.hpglPath);
  const std::string head = "IN;PU;AD1,1611;";
  return hpgl.size() > head.size() ? hpgl.substr(head.size()) : "";
}

TEST(SxfRaster, FiguresWithoutAnImageDrawTheirOutline) {
  const std::string outline =
      "LT;PC1,0,0,0;PW0.13,1;SP1;PA400,400PD;PA400,1000PA1600,1000PA1600,400PA400,400";
  struct Case {
    const char* what;
    std::string name;
    std::vector<std::string> images;
  } cases[] = {
      {"the prefix alone", "$$RASTER$$", {"raster_colour.png"}},
      {"a file that is not there", "$$RASTER$$other.png", {"raster_colour.png"}},
      {"a name leading out of the folder", "$$RASTER$$../raster_colour.png", {}},
      {"a folder", "$$RASTER$$sub", {}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    if (c.images.empty()) fs::copy_file(kImages + "raster_colour.png", dir.path + "/raster_colour.png");
    EXPECT_EQ(Placed(dir, c.name, 10, 10, 30, 15, 0, c.images), outline) << c.what;
  }
}

TEST(SxfRaster, AnImageAtItsOwnSizeIsNotScaled) {
  TempDir dir;
  // 30 x 15 pixels at 300 dpi: 2.54 x 1.27 mm. A folder in the name is dropped.
  const std::string hpgl =
      Placed(dir, "$$RASTER$$x/../raster_colour.png", 10, 20, 2.54, 1.27, 0, {"raster_colour.png"});
  const std::string start = "PU;PA400,800;\x1b%1A\x1b*r15s30T\x1b*l168O\x1b*v6W";
  ASSERT_EQ(hpgl.substr(0, start.size()), start) << hpgl;
  EXPECT_EQ(hpgl.find("\x1b*t"), std::string::npos);
  EXPECT_NE(hpgl.find("\x1b*r1A"), std::string::npos);
  EXPECT_EQ(hpgl.substr(hpgl.size() - 8), "\x1b*rC\x1b%0B");
}

// The image comes back as one node at the place and size computed for it,
// holding the image's pixels.
TEST(SxfRaster, ImagesComeBackThroughTheInterpreter) {
  constexpr uint32_t red = 0x0000ff, blue = 0xff0000, green = 0x00ff00, black = 0, white = 0xffffff;
  struct Probe {
    double x, y;  // fractions of the node's width and height from its top left
    uint32_t colour;
  };
  struct Case {
    const char* image;
    double w, h, angle;
    int32_t left, bottom, right, top;
    Probe probes[3];  // unused ones are left at (0, 0)
  } cases[] = {
      {"raster_colour.png", 2.54, 1.27, 0, 400, 800, 501, 850, {{0.1, 0.5, red}, {0.9, 0.5, blue}}},
      {"raster_mono.tif", 4.064, 2.709, 0, 400, 800, 481, 853, {{0.01, 0.5, black}, {0.06, 0.5, white}}},
      {"raster_photo.jpg", 20, 10, 0, 400, 800, 535, 867, {{0.1, 0.5, green}, {0.9, 0.5, black}}},
      // Other aspects: stretched to the rectangle's (bilinear in colour, nearest in 1 bit).
      {"raster_colour.png", 2.54, 2.54, 0, 400, 800, 501, 901, {{0.1, 0.5, red}, {0.9, 0.5, blue}}},
      {"raster_mono.tif", 4.064, 4.064, 0, 400, 800, 481, 881, {{0.01, 0.9, black}, {0.06, 0.9, white}}},
      {"raster_colour.png", 2.54, 1.27, 90, 349, 800, 399, 901, {{0.5, 0.1, blue}, {0.5, 0.9, red}}},
      {"raster_colour.png",
       2.54,
       1.27,
       30,
       374,
       800,
       485,
       894,
       {{0.02, 0.02, white}, {0.35, 0.6, red}, {0.65, 0.4, blue}}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string hpgl =
        Placed(dir, std::string("$$RASTER$$") + c.image, 10, 20, c.w, c.h, c.angle, {c.image});
    auto d = kv::test::Interpret("IN;" + hpgl);
    const auto nodes = kv::test::Nodes(*d);
    ASSERT_EQ(nodes.size(), 1u) << c.image << " " << c.angle;
    const auto& n = nodes[0];
    EXPECT_NEAR(n.left, c.left, 2) << c.image << " " << c.angle;
    EXPECT_NEAR(n.bottom, c.bottom, 2) << c.image << " " << c.angle;
    EXPECT_NEAR(n.right, c.right, 2) << c.image << " " << c.angle;
    EXPECT_NEAR(n.top, c.top, 2) << c.image << " " << c.angle;
    kv::TBitmap b;
    ASSERT_TRUE(kv::RasterImageToBitmap(n, kv::TBlackPenColours{}, b));
    for (const Probe& p : c.probes) {
      if (p.x == 0 && p.y == 0) continue;
      const uint32_t got = kv::test::BitmapColour(b, int32_t(p.x * b.width), int32_t(p.y * b.height));
      for (int shift = 0; shift <= 16; shift += 8)  // JPEG is near, not exact
        EXPECT_NEAR(int(got >> shift & 0xff), int(p.colour >> shift & 0xff), 8)
            << c.image << " " << c.angle << " at " << p.x << "," << p.y;
    }
  }
}

}  // namespace

namespace {

// Pixels keep their places through the block and the interpreter: top
// left, top right, bottom left and bottom right of four colours.
TEST(SxfRaster, TheBlockKeepsThePicture) {
  kv::TBitmap b;
  ASSERT_TRUE(b.Allocate(2, 2, 24));
  const uint32_t colours[4] = {0x0000ff, 0x00ff00, 0xff0000, 0x00ffff};
  for (int i = 0; i < 4; ++i) {
    uint8_t* p = b.Row(i / 2) + 3 * (i % 2);
    p[0] = uint8_t(colours[i] >> 16), p[1] = uint8_t(colours[i] >> 8), p[2] = uint8_t(colours[i]);
  }
  std::string out;
  kv::WriteSxfRasterRtl(0, 200, 200, b, 0xCC0020, 2, 2, 200, out);
  auto d = kv::test::Interpret("IN;" + out);
  const auto nodes = kv::test::Nodes(*d);
  ASSERT_EQ(nodes.size(), 1u);
  kv::TBitmap back;
  ASSERT_TRUE(kv::RasterImageToBitmap(nodes[0], kv::TBlackPenColours{}, back));
  ASSERT_EQ(back.width, 2);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(kv::test::BitmapColour(back, i % 2, i / 2), colours[i]) << i;
  // A quarter turn to the left: the top right corner comes to the top left.
  kv::TBitmap turned;
  ASSERT_TRUE(kv::TurnSxfBitmap(b, 90, turned));
  const uint32_t left[4] = {colours[1], colours[3], colours[0], colours[2]};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(kv::test::BitmapColour(turned, i % 2, i / 2), left[i]) << i;
}

}  // namespace
