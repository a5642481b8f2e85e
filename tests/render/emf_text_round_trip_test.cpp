// Labels through our metafile export and back through the metafile import:
// the texts and their places survive, in Latin and the four double-byte
// sets, turned and mirrored.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "importers/emf/emf_import.h"
#include "render/raster_export.h"
#include "tests/importers/hpgl_labels.h"
#include "tests/render/render_support.h"

namespace kv {
namespace {

TEST(EmfTextRoundTrip, LabelsKeepTheirTextsAndPlaces) {
  test::TRenderFixture f;
  f.settings.TextFontKind = 1;  // system fonts: labels become metafile text
  f.settings.PreferFileFonts = true;
  f.settings.TextFontNames[0].Name = "Nimbus Sans";
  f.settings.TextFontNames[1].Name = "IPAGothic";
  // Characters 4 mm high (160 plotter units).
  const std::string plot =
      "IN;SP1;SI0.3,0.4;PA1000,1000;LBLatin\x03"
      "DI0,1;PA3000,1000;LBTurned\x03"
      "DI;SI-0.3,0.4;PA5000,1000;LBMirror\x03"
      "SI0.3,0.4;CO\"FntNam=128,IPAGothic\";AD1,1643,5,0,6,0,7,153;SA;PA1000,3000;LBF|K\\\x03"
      "CO\"FntNam=129,UnDotum\";AD1,1643,5,0,6,0,7,156;SA;PA3000,3000;LB\xC7\xD1\x03"
      "CO\"FntNam=134,AR PL SungtiL GB\";AD1,1643,5,0,6,0,7,154;SA;PA5000,3000;LB\xD6\xD0\xCE\xC4\x03"
      "CO\"FntNam=136,AR PL UMing TW\";AD1,1643,5,0,6,0,7,155;SA;PA7000,3000;LB\xA4\xA4\xA4\xE5\x03";
  f.Load(plot, 400, 400, {0, 0, 8000, 4000});
  const std::vector<uint8_t> emf = CopyViewAsMetafile(*f.form, 4000, false);
  TEmfConvertOptions o;
  std::string hpgl;
  ASSERT_EQ(ConvertEmfPageToHpgl(std::span<const uint8_t>(emf), hpgl, o), 0);
  const std::vector<kvtest::THpglLabel> labels = kvtest::HpglLabels(hpgl);

  struct Want {
    const char* text;
    double x, y;  // plotter units of the plot
    int charset;
  };
  // Every face of the traditional Chinese set also covers the simplified
  // one, which comes first: that label returns in GB2312.
  const Want want[] = {
      {"Latin", 1000, 1000, 0},  {"Turned", 3000, 1000, 0}, {"Mirror", 5000, 1000, 0},
      {"日本", 1000, 3000, 128}, {"한", 3000, 3000, 129},   {"中文", 5000, 3000, 134},
      {"中文", 7000, 3000, 134},
  };
  ASSERT_EQ(labels.size(), std::size(want)) << hpgl;
  // The metafile's page is placed with its own origin: the offset is the
  // mean one. A horizontal single-byte label starts 1.2 character heights
  // below its top, a little lower than the plot's base line; each start
  // lies within 0.4 of a character height of the plot's.
  double dx = 0, dy = 0;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    dx += labels[i].x * 40 - want[i].x;
    dy += labels[i].y * 40 - want[i].y;
  }
  dx /= double(labels.size());
  dy /= double(labels.size());
  for (std::size_t i = 0; i < labels.size(); ++i) {
    EXPECT_EQ(labels[i].text, want[i].text) << i;
    EXPECT_EQ(labels[i].charset, want[i].charset) << i;
    EXPECT_NEAR(labels[i].x * 40 - dx, want[i].x, 64) << want[i].text;
    EXPECT_NEAR(labels[i].y * 40 - dy, want[i].y, 64) << want[i].text;
  }
  // The turned label is written turned.
  EXPECT_NE(hpgl.find("DI0.000,1.000;"), std::string::npos);
}

}  // namespace
}  // namespace kv
