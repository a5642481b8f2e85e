#include <gtest/gtest.h>

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "platform/plot_output.h"
#include "program/color_index.h"
#include "program/display_units.h"
#include "program/file_names.h"
#include "program/number_text.h"
#include "program/paper_sizes.h"
#include "program/plane_numbers.h"
#include "tests/locale_helper.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

TEST(PaperSizes, TableLookups) {
  TPaperSizeResult p = GetPaperSize(0, 5);
  EXPECT_EQ(p.name, "A4");
  EXPECT_EQ(p.longSide, 2970);
  EXPECT_EQ(p.shortSide, 2100);
  p = GetPaperSize(2, 0);
  EXPECT_EQ(p.name, "JIS B0");
  EXPECT_EQ(p.longSide, 14560);
  EXPECT_EQ(p.shortSide, 10300);
  p = GetPaperSize(4, 1);
  EXPECT_EQ(p.name, "ARCH E1");

  // From slot 6 on: the printer's printable area, shorter side first.
  p = GetPaperSize(0, 6);
  EXPECT_EQ(p.name, "?????");
  EXPECT_EQ(p.longSide, 0);
  const TPrinterPage printer{7016, 4961, 600, 600};
  p = GetPaperSize(0, 6, &printer);
  EXPECT_EQ(p.name, "?????");
  EXPECT_EQ(p.longSide, 2970);
  EXPECT_EQ(p.shortSide, 2100);
  p = GetPaperSize(9, 0);  // no such series
  EXPECT_EQ(p.name, "?????");
  EXPECT_EQ(p.longSide, 0);
}

TEST(PaperSizes, BuildPaperSizeList) {
  test::UnderEachLocale([] {
    EXPECT_EQ(BuildPaperSizeList(0, 0),
              "A0_Landscape_1189*841,A1_Landscape_841*594,A2_Landscape_594*420,"
              "A3_Landscape_420*297,A4_Landscape_297*210,A4_Landscape_297*210,"
              "A0_Portrait_841*1189,A1_Portrait_594*841,A2_Portrait_420*594,"
              "A3_Portrait_297*420,A4_Portrait_210*297,A4_Portrait_210*297,"
              "Atypical,Drawing_area+Margin,AutoPaperSelect");
    const std::string cm = BuildPaperSizeList(1, 1);
    EXPECT_EQ(cm.substr(0, cm.find(',')), "ISO_B0_Landscape_141.4*100.0");
    const std::string in = BuildPaperSizeList(3, 3);
    EXPECT_EQ(in.substr(0, in.find(',')), "ANSI_E_Landscape_44.02*34.02");
  });
}

TEST(PaperSizes, SelectPaperForSize) {
  struct Case {
    uint8_t series;
    int32_t w, h;
    int32_t index, pw, ph;
  } cases[] = {
      {0, 300, 200, 3, 420, 297},                                   // skips both A4 slots, A3 landscape
      {0, 200, 290, 5, 210, 297},                                   // slot 5 tries portrait first
      {0, 290, 200, 5, 297, 210},      {0, 298, 211, 5, 297, 210},  // each side may be 1 mm larger
      {0, 299, 211, 3, 420, 297},      {2, 300, 200, 4, 364, 257},  // JIS B4 (257 mm) tries landscape first
      {3, 200, 250, 5, 216, 279},      {3, 250, 200, 5, 279, 216},
      {0, 2000, 2000, -1, 1999, 1999},  // nothing fits
      {7, 100, 100, -1, 99, 99},        // no such series
  };
  for (const Case& c : cases) {
    const TPaperChoice r = SelectPaperForSize(c.series, c.w, c.h);
    EXPECT_EQ(r.index, c.index) << int(c.series) << " " << c.w << "x" << c.h;
    EXPECT_EQ(r.width, c.pw) << int(c.series) << " " << c.w << "x" << c.h;
    EXPECT_EQ(r.height, c.ph) << int(c.series) << " " << c.w << "x" << c.h;
  }
}

TEST(Units, FormattingIgnoresTheLocale) {
  struct Case {
    uint8_t unit;
    int extra;
    double value;
    const char* fixed;
    const char* length;
  } cases[] = {
      {0, 0, 1234567.4, "1234567", "1,234,567"},
      {0, 0, -1234567, "-1234567", "-1,234,567"},
      {0, 0, 999, "999", "999"},
      {0, 0, 1000, "1000", "1,000"},
      {0, 0, 5, " 5", " 5"},  // padded to precision + 2
      {0, 2, 0, "0.00", "0.00"},
      {1, 0, 1234, "123.4", "123.4"},
      {2, 0, 1234567, "1234.567", "1,234.567"},
      {3, 2, 1000, "39.3701", "39.3701"},
      {4, 0, 304.8, "1.000", "1.000"},
      {5, 1, 914400000, "1000000.0000", "1,000,000.0000"},
      {9, 0, 12, "12", "12"},  // an unknown unit counts as mm
  };
  test::UnderEachLocale([&] {
    for (const Case& c : cases) {
      EXPECT_EQ(FormatFixed(c.unit, c.extra, c.value), c.fixed) << c.value;
      EXPECT_EQ(FormatLength(c.unit, c.extra, c.value), c.length) << c.value;
    }
    EXPECT_EQ(FormatArea(1, 0, 12345), "123.45");
    EXPECT_EQ(FormatArea(2, 0, 1e6), "1.000000");
    EXPECT_EQ(FormatArea(5, 0, 836127.36 * 1234), "1,234.000000");
    EXPECT_EQ(FormatArea(0, 0, 1234567), "1,234,567");
  });
}

TEST(Units, HundredthsAndCaptions) {
  EXPECT_EQ(UnitToHundredthMm(3, 1), 2540);
  EXPECT_EQ(UnitToHundredthMm(0, 1.004), 100);
  EXPECT_EQ(UnitToHundredthMm(5, 1e12), INT32_MAX);
  EXPECT_EQ(SetCaptionUnit("Length(mm)", 3), "Length(in)");
  EXPECT_EQ(SetCaptionUnit("Length(mm)", 2), "Length(m )");
  EXPECT_EQ(SetCaptionUnit("mm", 1), "cm)");
}

TEST(Colours, Palette) {
  EXPECT_EQ(ColorIndexToRgb(0), 0u);
  EXPECT_EQ(ColorIndexToRgb(1), 0x0000FFu);  // FF0000 as red + green * 256 + blue * 65536
  EXPECT_EQ(ColorIndexToRgb(11), 0xAAAAFFu);
  EXPECT_EQ(ColorIndexToRgb(130), 0xFFFF00u);  // 00FFFF
  EXPECT_EQ(ColorIndexToRgb(147), 0x685F45u);  // 455F68
  EXPECT_EQ(ColorIndexToRgb(249), 0x3B354Fu);  // 4F353B
  EXPECT_EQ(ColorIndexToRgb(255), 0xF0F0F0u);
  // Every hue group: the even entries darken, each odd entry is paler than
  // the entry before it.
  for (int i = 10; i < 250; i += 2) {
    const uint32_t full = ColorIndexToRgb(uint8_t(i)), pale = ColorIndexToRgb(uint8_t(i + 1));
    for (int shift = 0; shift < 24; shift += 8) EXPECT_GE(pale >> shift & 0xFF, full >> shift & 0xFF) << i;
  }
}

TEST(Colours, NearestIndexAndShades) {
  struct Case {
    uint32_t colour;
    uint8_t index;
  } cases[] = {
      {0x0000FF, 1},                  // pure red is 1, not 10
      {0x0000FE, 1},  {0xFF0000, 5},  // pure blue: 5 before 170
      {0x808080, 9},  {0xFFFFFF, 7},
      {0xAAAAFF, 11}, {0x010101, 18},  // 4F0000 is nearer to black than the grey 414141
  };
  for (const Case& c : cases) EXPECT_EQ(NearestColorIndex(c.colour), c.index) << std::hex << c.colour;
  EXPECT_EQ(RgbToColorIndex(0), 0);
  EXPECT_EQ(RgbToColorIndex(0x0000FF), 1);

  EXPECT_EQ(ShadeColor(true, 0x0080FF, 50), 0x004080u);
  EXPECT_EQ(ShadeColor(false, 0x0080FF, 50), 0x80C0FFu);
  EXPECT_EQ(ShadeColor(true, 0x0080FF, 150), 0x0080FFu);
  EXPECT_EQ(ShadeColor(false, 0x0080FF, 100), 0x0080FFu);
  EXPECT_EQ(ShadeColor(true, 0x0080FF, 0), 0u);
  EXPECT_EQ(ShadeColor(false, 0x0080FF, 0), 0xFFFFFFu);
  EXPECT_EQ(ShadeColor(true, 0x0080FF, -20), 0u);  // below 0 counts as 0
}

TEST(HpglNumbers, FloatToHpglStr) {
  struct Case {
    int precision, digits;
    double value;
    const char* text;
  } cases[] = {
      {15, 3, 12.5, "12.5"},
      {15, 3, 3.0, "3"},
      {4, 2, 0.35, "0.35"},
      {4, 2, 12.3456, "12.35"},
      {4, 2, 123.456, "123.5"},
      {4, 2, 12345.6, "12350"},
      {15, 4, -0.00001, "0"},
      {15, 5, -0.5, "-0.5"},
      {15, 0, 2.0, "2"},
      {15, 2, 1e20, "100000000000000000000"},
      {15, 4, 0.70710678, "0.7071"},
      // Half a last decimal: the value as the double holds it decides, and
      // an exact half goes to the even digit.
      {15, 2, 0.125, "0.12"},
      {15, 2, 0.375, "0.38"},
      {15, 2, -2.675, "-2.67"},
      {15, 2, 1234567.005, "1234567"},
      // Rounding to the significant digits first can reach a half: it
      // decides, though the value itself lies above it.
      {15, 2, 0.12500000000000003, "0.12"},
      {15, 2, -0.12500000000000003, "-0.12"},
      // Beyond the significant digits' reach the decimals are zeros.
      {15, 2, 123456789012345.678, "123456789012346"},
      {15, 2, -0.004, "0"},
      {15, 2, 99.995, "100"},
      // Two decimals: both, one after a trailing zero, none; and wholes
      // past 32 bits of hundredths.
      {15, 2, 1016.25, "1016.25"},
      {15, 2, -1016.5, "-1016.5"},
      {15, 2, 1016.0, "1016"},
      {15, 2, -0.07, "-0.07"},
      {15, 2, 50000000.25, "50000000.25"},
      {15, 2, -98765432109.1, "-98765432109.1"},
  };
  test::UnderEachLocale([&] {
    for (const Case& c : cases) EXPECT_EQ(FloatToHpglStr(c.precision, c.digits, c.value), c.text) << c.value;
  });
}

// The text is what rounding to the significant digits through decimal text
// and then to the decimals gives, also for values a hair from a half unit,
// where one rounding of the scaled value would go the other way.
TEST(HpglNumbers, FloatToHpglStrRoundsAsTheDecimalTextDoes) {
  auto twice = [](int precision, int digits, double value) {
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, precision - 1);
    double rounded = value;
    std::from_chars(buf, r.ptr, rounded);
    r = std::to_chars(buf, buf + sizeof buf, rounded, std::chars_format::fixed, digits);
    std::string s(buf, r.ptr);
    if (s.find('.') != std::string::npos) {
      while (s.back() == '0') s.pop_back();
      if (s.back() == '.') s.pop_back();
    }
    return s == "-0" ? std::string("0") : s;
  };
  std::mt19937_64 random(7);
  for (const auto& [precision, digits] :
       {std::pair{15, 2}, {15, 4}, {4, 2}, {10, 5}, {15, 0}, {6, 1}, {15, 9}}) {
    const double unit = std::pow(10.0, -digits);
    for (int i = 0; i < 20000; ++i) {
      const double whole = double(int64_t(random() % 2000000001) - 1000000000) / double(1 + random() % 1000);
      double v = (std::floor(whole) + 0.5) * unit;  // near a half unit
      for (int step = int(random() % 5); step > 0; --step)
        v = std::nextafter(v, (random() & 1) ? 1e300 : -1e300);
      if (i % 4 == 3) v = whole * unit;  // anywhere
      ASSERT_EQ(FloatToHpglStr(precision, digits, v), twice(precision, digits, v))
          << precision << " " << digits << " " << v;
    }
  }
}

TEST(Helpers, ReplaceFileExtensionAndFolder) {
  struct Case {
    const char* name;
    const char* ext;
    const char* result;
  } cases[] = {
      {"/a/b/file.plt", ".cmt", "/a/b/file.cmt"},
      {"/a/b.c/file", ".cmt", "/a/b.c/file.cmt"},  // a dot in a folder name is no extension
      {"file.tar.gz", ".x", "file.tar.x"},
      {"file", ".cmt", "file.cmt"},
      {"/a/b.c/", ".x", "/a/b.c/.x"},
  };
  for (const Case& c : cases) EXPECT_EQ(ReplaceFileExtension(c.name, c.ext), c.result) << c.name;
  EXPECT_EQ(FolderOfPath("/a/b/c.plt"), "/a/b");
  EXPECT_EQ(FolderOfPath("/a//c.plt"), "/a");
  EXPECT_EQ(FolderOfPath("c.plt"), "");
  EXPECT_EQ(FolderOfPath("/c.plt"), "/");
}

TEST(Helpers, SnapToGridAndSmallOnes) {
  struct Case {
    double origin, step, value, result;
  } cases[] = {
      {0, 10, 15, 10}, {0, 10, -15, -10}, {0, 10, 16, 20}, {0, 10, -16, -20},
      {5, 10, 20, 15}, {5, 10, 21, 25},   {0, 0, 7, 7},    {0, 10, 4.9, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SnapToGrid(c.origin, c.step, c.value), c.result) << c.origin << " " << c.step << " " << c.value;
  EXPECT_EQ(IntAbs(-5), 5);
  EXPECT_EQ(IntAbs(INT32_MIN), INT32_MAX);
  EXPECT_EQ(AngleToQuarterCode(0.005), 0);
  EXPECT_EQ(AngleToQuarterCode(90.009), 1);
  EXPECT_EQ(AngleToQuarterCode(-89.995), 3);
  EXPECT_EQ(AngleToQuarterCode(180), 2);
  EXPECT_EQ(AngleToQuarterCode(45), 2);
  EXPECT_EQ(QuarterCodeToAngle(1), 90);
  EXPECT_EQ(QuarterCodeToAngle(2), 180);
  EXPECT_EQ(QuarterCodeToAngle(3), -90);
  EXPECT_EQ(QuarterCodeToAngle(7), 0);
}

class PlotTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "kv-plot-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }
  static std::string Read(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  fs::path dir_;
};

TEST_F(PlotTextTest, WritesAFileOnlyWhenCommitted) {
  const fs::path target = dir_ / "out.plt";
  std::string text;
  for (int i = 0; i < 300; ++i) text += char('A' + i % 26);
  {
    TPlotOutput out;
    ASSERT_EQ(out.Open(target.string()), 0);
    EXPECT_FALSE(out.IsPort());
    EXPECT_EQ(WritePlotText(out, "IN;"), 0);
    EXPECT_EQ(WritePlotText(out, text), 0);
    EXPECT_FALSE(fs::exists(target));
    EXPECT_EQ(out.Commit(), 0);
  }
  EXPECT_EQ(Read(target), "IN;" + text);
  {
    TPlotOutput out;  // dropped without a commit: the old file stays
    ASSERT_EQ(out.Open(target.string()), 0);
    EXPECT_EQ(WritePlotText(out, "PG;"), 0);
  }
  EXPECT_EQ(Read(target), "IN;" + text);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace kv
