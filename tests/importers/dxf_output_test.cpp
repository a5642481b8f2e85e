// The HPGL/2 primitives of the DXF reader, the header and the colour table.
#include "importers/dxf/dxf_output.h"

#include <gtest/gtest.h>

#include <string>

#include "program/settings.h"
#include "tests/locale_helper.h"

namespace {

// The text the output gained while `body` ran.
template <class F>
std::string Written(kv::TDxfOutput& o, F body) {
  const std::size_t start = o.Text().size();
  body();
  return o.Text().substr(start);
}

TEST(DxfOutput, PenCommandsAreWrittenOnlyOnChange) {
  kv::TSettings s;
  kv::TDxfOutput o(s, -1);
  EXPECT_EQ(Written(o, [&] { o.PenUp(); }), "");  // up at the start
  EXPECT_EQ(Written(o, [&] { o.PenDown(), o.PenDown(); }), "PD;");
  // A new pen lifts the pen first.
  EXPECT_EQ(Written(o, [&] { o.SelectPen(300); }), "PU;SP1;");
  EXPECT_EQ(Written(o, [&] { o.SelectPen(-5); }), "SP5;");
  EXPECT_EQ(Written(o, [&] { o.SelectPen(7), o.SelectPen(7); }), "SP7;");
  EXPECT_EQ(Written(o, [&] { o.SelectPen(256), o.SelectPen(0); }), "SP1;SP0;");
  EXPECT_EQ(Written(o, [&] { o.SelectPen(INT32_MIN); }), "SP1;");
}

TEST(DxfOutput, PenWidthsAreTheDxfLineweights) {
  kv::TSettings s;
  kv::TDxfOutput o(s, -1);
  EXPECT_EQ(Written(o, [&] { o.SetPenWidth(211); }), "");  // no pen selected yet
  o.SelectPen(1);
  EXPECT_EQ(Written(o, [&] { o.SetPenWidth(211), o.SetPenWidth(211); }), "PW2.11,1;");
  // 14 is no lineweight: width 0, and 0 itself is then nothing new.
  EXPECT_EQ(Written(o, [&] { o.SetPenWidth(14), o.SetPenWidth(0), o.SetPenWidth(-3); }), "PW0,1;");
  EXPECT_EQ(Written(o, [&] { o.SetPenWidth(5); }), "PW0.05,1;");
  // Each pen keeps its own last width.
  o.SelectPen(2);
  EXPECT_EQ(Written(o, [&] { o.SetPenWidth(5); }), "PW0.05,2;");
  o.SelectPen(1);
  EXPECT_EQ(Written(o, [&] { o.SetPenWidth(5); }), "");
}

TEST(DxfOutput, CoordinatesAreRoundedHalfToEvenOrKeepTwoDecimals) {
  kv::test::UnderEachLocale([] {
    kv::TSettings s;
    kv::TDxfOutput o(s, -1);
    EXPECT_EQ(Written(o, [&] { o.MoveAbs(1.5, 2.5); }), "PA2,2");
    EXPECT_EQ(Written(o, [&] { o.MoveAbs(-0.5, -1.5); }), "PA0,-2");
    EXPECT_EQ(Written(o, [&] { o.MoveAbs(1e300, -1e300); }), "PA2147483647,-2147483647");
    EXPECT_EQ(Written(o, [&] { o.ArcAbs(10, 20, -45.1234567); }), "AA10,20,-45.12346;");
    o.DecimalCoords = true;
    EXPECT_EQ(Written(o, [&] { o.MoveAbs(1.234, -5.5); }), "PA1.23,-5.5");
    EXPECT_EQ(Written(o, [&] { o.MoveAbs(40, 0.004); }), "PA40,0");
  });
}

TEST(DxfOutput, TheReadingScaleMultipliesPairsAndWidths) {
  kv::TSettings s;
  s.DxfUseDimScale = false;
  s.DxfScale = 2;
  kv::TDxfOutput o(s, -1);
  o.SelectPen(1);
  EXPECT_EQ(Written(o, [&] { o.MoveAbs(10, 20.25), o.SetPenWidth(211); }), "PA20,40PW4.22,1;");
  EXPECT_EQ(Written(o, [&] { o.ArcAbs(1, 2, 90); }), "AA2,4,90;");

  // $DIMSCALE: its inverse; 0 and less count as 1.
  struct Case {
    double setting, scale;
  };
  s.DxfUseDimScale = true;
  for (const Case c : {Case{4, 0.25}, Case{0, 1}, Case{-2, 1}, Case{0.5, 2}}) {
    o.DimScale = c.setting;
    EXPECT_EQ(o.OutputScale(), c.scale) << c.setting;
  }
  s.DxfUseDimScale = false;
  for (const Case c : {Case{0, 1}, Case{-1, 1}, Case{500, 100}, Case{1e-6, 0.001}}) {
    s.DxfScale = c.setting;
    EXPECT_EQ(o.OutputScale(), c.scale) << c.setting;
  }
}

TEST(DxfOutput, HeaderSetsEveryPenColour) {
  kv::TSettings s;
  kv::TDxfOutput o(s, -1);
  o.WriteDxfHpglHeader();
  const std::string& h = o.Text();
  ASSERT_TRUE(h.starts_with("IN;PW;PU;AD1,1611;PC1,255,0,0PC2,255,255,0PC3,0,255,0")) << h.substr(0, 80);
  EXPECT_TRUE(h.ends_with("PC254,221,221,221PC255,255,255,255")) << h.substr(h.size() - 80);
  EXPECT_EQ(h.find("PC256"), std::string::npos);
  EXPECT_EQ(h.find(';', 18), std::string::npos);  // the colours run together
  // Entries worked out by hand: grey 0.5 gives 128 (a tie to even), 0.75
  // gives 191; hue 15 at brightness 0.65, half saturated, is 0.65, 0.40625
  // (kept as 0.4063) and 0.325; hue 0 at 0.3 is 0.3 x 255 = 76.5, a tie.
  for (const char* pc : {"PC8,128,128,128PC9,191,191,191", "PC23,166,104,83", "PC16,76,0,0PC17,76,38,38",
                         "PC250,84,84,84PC251,118,118,118", "PC10,255,0,0PC11,255,128,128"})
    EXPECT_NE(h.find(pc), std::string::npos) << pc;
}

TEST(DxfOutput, ColourTableKeepsFourDecimalsRoundedUp) {
  const auto& t = kv::DxfColorTable();
  // 0.65 x 0.625: 0.40625, stored as 0.4063.
  EXPECT_EQ(t[23][1], 4063);
  // Hue 30 (0.5 green) at brightness 0.15, half saturated: 0.15 x 0.75 = 0.1125.
  EXPECT_EQ(t[39][1], 1125);
  EXPECT_EQ(t[0], (kv::TDxfColor{0, 0, 0}));
  EXPECT_EQ(t[7], (kv::TDxfColor{10000, 10000, 10000}));
  // Hue 345 in the last block of ten.
  EXPECT_EQ(t[240], (kv::TDxfColor{10000, 0, 2500}));
}

}  // namespace
