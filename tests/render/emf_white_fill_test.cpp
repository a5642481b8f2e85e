// White in an imported metafile: a white-filled square over a black one
// keeps a pen of its own, shows white with the pen-like-background change
// off, black with it on (the rule for plots on white paper), and goes with
// "Delete painting out of white".
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "importers/emf/emf_import.h"
#include "platform/emf/emf_writer.h"
#include "tests/emf_pages.h"
#include "tests/render/render_support.h"
#include "tests/test_support.h"

namespace {

constexpr uint32_t kWhite = 0xFFFFFF, kBlack = 0x000000;

// A page of 100 x 100 device pixels at one pixel per millimetre: a black
// square over the whole page and a white one over its middle (25 to 75),
// both as filled paths without an edge.
std::vector<uint8_t> WhiteOverBlack() {
  kv::TEmfWriter emf(10000, 10000);
  kv::TDcPen none;
  none.null = true;
  emf.SetPen(none);
  auto square = [&](int32_t lo, int32_t hi, uint32_t color) {
    kv::TDcBrush brush;
    brush.color = color;
    emf.SetBrush(brush);
    emf.BeginPath();
    emf.MoveTo(lo, lo);
    const kv::TDcPoint corners[] = {{hi, lo}, {hi, hi}, {lo, hi}};
    emf.PolylineTo(corners, 3);
    emf.CloseFigure();
    emf.EndPath();
    emf.FillPath();
  };
  square(0, 100, kBlack);
  square(25, 75, kWhite);
  return kvtest::AtOnePixelPerMm(emf.Finish(), {0, 0, 100, 100});
}

TEST(EmfWhiteFill, WhiteKeepsItsPenAndShowsAsTheSettingsSay) {
  struct TCase {
    const char* name;
    bool changeLikeBackground, dropWhite;
    uint32_t middle;
  } const cases[] = {
      {"authors' colours: change off", false, false, kWhite},
      {"as installed: white pens drawn black", true, false, kBlack},
      {"white fills deleted", false, true, kBlack},
  };
  const std::vector<uint8_t> emf = WhiteOverBlack();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    kv::TEmfConvertOptions o;
    o.NoFrameMarks = true;
    o.DropWhiteFills = c.dropWhite;
    std::string hpgl;
    ASSERT_EQ(kv::ConvertEmfPageToHpgl(std::span<const uint8_t>(emf), hpgl, o), 0);
    // White is a pen of its own (1 to 255), never the clear pen 0.
    EXPECT_EQ(hpgl.find("SP0;"), std::string::npos) << hpgl;
    const std::size_t white = hpgl.find(",255,255,255;", hpgl.find("PC1,0,0,0;"));
    ASSERT_NE(white, std::string::npos) << hpgl;
    EXPECT_GT(std::atoi(hpgl.c_str() + hpgl.rfind("PC", white) + 2), 1) << hpgl;

    // The page (100 mm, plotter y downwards from 0) on 100 x 100 pixels.
    kv::test::TRenderFixture f;
    f.pens.PenTableColors[0] = kWhite;
    f.settings.ChangePenLikeBackground = c.changeLikeBackground ? 1 : 0;
    f.Load(hpgl, 100, 100, kv::TExtents{0, -4000, 4000, 0});
    f.Render();
    EXPECT_EQ(f.dc->GetPixel(50, 50), c.middle);
    EXPECT_EQ(f.dc->GetPixel(10, 10), kBlack);
    EXPECT_EQ(f.dc->GetPixel(90, 50), kBlack);
  }
}

}  // namespace
