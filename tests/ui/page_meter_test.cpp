// The work of a page is bounded where it is done: a small file that asks
// a page for more pixels and elements than its bound is cut there and
// named, the output written; real drawings, a fill covering the page, the
// same fill repeated and a scale far beyond the page never reach it; and
// what an input could not give (points beyond the coordinate range, a page
// left white) is named.
#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <string>

#include "app/batch_conversion.h"
#include "program/settings.h"
#include "tests/test_support.h"
#include "tests/ui/batch_support.h"
#include "tests/ui/ui_support.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

constexpr char kCut[] = "is drawn only in part";

class PageMeter : public kvtest::TBatchFixture {
 protected:
  void SetUp() override {
    TBatchFixture::SetUp();
    // A4 landscape at 50 dpi, in black and white, the drawing at its own
    // size and centred: 585 x 413 pixels.
    Configure([](TSettings& s) {
      s.SurfaceResolution = 50;
      s.ExportPaperSizeIndex = 4;
      s.ExportPaperStandard = 0;
      s.RasterColorMode = 1;
      s.PlotPositionX = s.PlotPositionY = 1;
    });
  }
  // The PNG of a plot, and the share of its pixels that are dark.
  double Dark(const std::string& plot, const std::string& name, QImage* picture = nullptr) {
    kvtest::WriteText(dir + "/" + name + ".hgl", plot);
    const std::string out = dir + "/" + name + ".png";
    EXPECT_EQ(Run('m', dir + "/" + name + ".hgl", out), 0) << Errors();
    QImage im(QString::fromStdString(out));
    if (im.isNull()) return -1;
    im = im.convertToFormat(QImage::Format_Grayscale8);
    if (picture) *picture = im;
    int64_t dark = 0;
    for (int y = 0; y < im.height(); ++y)
      for (int x = 0; x < im.width(); ++x) dark += qGray(im.pixel(x, y)) < 128;
    return double(dark) / (double(im.width()) * im.height());
  }
};

// A square a metre wide about the origin, filled: it covers the page.
std::string Square(int half) {
  const std::string h = std::to_string(half), m = std::to_string(-half);
  return "PU;PA" + m + "," + m + ";PM0;PD" + h + "," + m + "," + h + "," + h + "," + m + "," + h + "," + m +
         "," + m + ";PM2;FP;";
}

TEST_F(PageMeter, APageAskingForMoreThanItsBoundIsCutNamedAndWritten) {
  // 20,000 rectangles over the whole page, of two sizes by turns (so
  // that none repeats the one before): some five billion pixels from
  // 500 KB.
  std::string plot = "IN;SP1;";
  for (int i = 0; i < 20000; ++i)
    plot += i % 2 ? "PA-20000,-20000;RA20000,20000;" : "PA-21000,-21000;RA21000,21000;";
  kvtest::WriteText(dir + "/many.hgl", plot);
  EXPECT_EQ(Run('m', dir + "/many.hgl", dir + "/many.png"), 0) << Errors();
  EXPECT_TRUE(fs::exists(dir + "/many.png"));
  const std::string said = Errors();
  EXPECT_NE(said.find("Page 1 of " + dir + "/many.hgl " + kCut), std::string::npos) << said;
  EXPECT_NE(said.find(" of its elements (lines, arcs, fills, labels, images) from there on are not drawn."),
            std::string::npos)
      << said;
}

TEST_F(PageMeter, RealDrawingsAndCheapFormsNeverReachTheBound) {
  // The sample drawing, as a raster and as PDF.
  const std::string sample = kvtest::Fixture("data/samples/plan.hgl");
  EXPECT_EQ(Run('m', sample, dir + "/sample.png"), 0) << Errors();
  EXPECT_EQ(Run('p', sample, dir + "/sample.pdf"), 0) << Errors();
  EXPECT_EQ(Errors().find(kCut), std::string::npos) << Errors();

  // A fill that covers the page is the whole page; one with a hole where
  // the page's middle lies is not (the hole stays white).
  EXPECT_DOUBLE_EQ(Dark("IN;SP1;" + Square(20000), "cover"), 1.0);
  QImage holed;
  const double withHole = Dark(
      "IN;SP1;PU;PA-20000,-20000;PM0;PD20000,-20000,20000,20000,-20000,20000,-20000,-20000;PM1;"
      "PU-2000,-2000;PD2000,-2000,2000,2000,-2000,2000,-2000,-2000;PM2;FT1;FP;",
      "hole", &holed);
  ASSERT_FALSE(holed.isNull());
  EXPECT_GT(withHole, 0.5);
  EXPECT_LT(withHole, 1.0);
  EXPECT_GE(qGray(holed.pixel(holed.width() / 2, holed.height() / 2)), 128) << "the hole";
  EXPECT_LT(qGray(holed.pixel(2, 2)), 128) << "the corner";

  // The same fill 10,000 times with nothing between (a flash repeated on
  // one place) is painted once: without that it would pass the bound.
  std::string same = "IN;SP1;";
  for (int i = 0; i < 10000; ++i) same += Square(20000);
  EXPECT_DOUBLE_EQ(Dark(same, "same"), 1.0);
  EXPECT_EQ(Errors().find(kCut), std::string::npos) << Errors();
}

TEST_F(PageMeter, AScaleFarBeyondThePageShowsItsWindowOfTheDrawing) {
  const auto scale = [&](double factor) {
    Configure([factor](TSettings& s) {
      s.ExportAutoScales[3] = 0;  // PNG at a scale of its own
      s.ExportScales[3] = factor;
    });
  };
  // At 1e8 the drawing is 5,000 km wide, beyond device coordinates: the
  // page shows the middle of the square, all ink.
  scale(1e8);
  EXPECT_DOUBLE_EQ(Dark("IN;SP1;" + Square(1000), "beyond"), 1.0);
  EXPECT_EQ(Errors(), "");
  // A diagonal through the middle, with the page's window of it drawn at
  // a scale beyond device coordinates: it runs from the page's lower left
  // to its upper right through the middle, as the whole area drawn at a
  // smaller scale shows it.
  for (const double factor : {1e4, 1e8}) {
    SCOPED_TRACE(factor);
    scale(factor);
    QImage diagonal;
    Dark("IN;SP1;PW0;PU-1000,-1000;PD1000,1000;", factor > 1e5 ? "window" : "whole", &diagonal);
    ASSERT_FALSE(diagonal.isNull());
    // Ink within two pixels of a point.
    const auto inkNear = [&diagonal](int x, int y) {
      for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx)
          if (qGray(diagonal.pixel(x + dx, y + dy)) < 128) return true;
      return false;
    };
    const int cx = diagonal.width() / 2, cy = diagonal.height() / 2;
    EXPECT_TRUE(inkNear(cx, cy)) << "the middle";
    EXPECT_TRUE(inkNear(cx + 100, cy - 100)) << "up and right";
    EXPECT_TRUE(inkNear(cx - 100, cy + 100)) << "down and left";
    EXPECT_FALSE(inkNear(cx + 100, cy + 100)) << "down and right";
    EXPECT_FALSE(inkNear(cx - 100, cy - 100)) << "up and left";
  }
  EXPECT_EQ(Errors(), "");
  // At 1e300 the page shows less than a plotter unit: a white page, named.
  scale(1e300);
  EXPECT_DOUBLE_EQ(Dark("IN;SP1;" + Square(1000), "huge"), 0.0);
  EXPECT_NE(
      Errors().find(" is left blank: at the scale 1e+300 the page shows less than one plotter unit of the "
                    "drawing."),
      std::string::npos)
      << Errors();
  EXPECT_EQ(Errors().find("Out of resources"), std::string::npos) << Errors();
}

TEST_F(PageMeter, PointsBeyondTheRangeAndAWhitePageAreNamed) {
  kvtest::WriteText(dir + "/scaled.hgl",
                    "IN;SP1;IP0,0,10000,10000;SC0,0.000000001,0,0.000000001;PU0,0;PD1,1;PU0,0;PD0.5,0;");
  EXPECT_EQ(Run('m', dir + "/scaled.hgl", dir + "/scaled.png"), 0) << Errors();
  EXPECT_NE(Errors().find(" points lie beyond the plotter's coordinate range"), std::string::npos)
      << Errors();

  kvtest::WriteText(dir + "/far.hgl", "IN;SP1;PU0,0;PD100,0;PU100000000,100000000;PD100000100,100000000;");
  EXPECT_EQ(Run('m', dir + "/far.hgl", dir + "/far.png"), 0) << Errors();
  EXPECT_NE(
      Errors().find("Page 1 of " + dir + "/far.hgl is empty: none of its 4 elements reaches the paper."),
      std::string::npos)
      << Errors();
}

}  // namespace
}  // namespace kv
