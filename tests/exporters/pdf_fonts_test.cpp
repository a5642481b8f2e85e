// Font definitions of the PDF writer: names, encodings, flags and widths
// by character set, the fixed fallback values byte for byte, the scaling of
// measured advances, and the system faces measured for real.
#include "exporters/pdf/pdf_fonts.h"

#include <gtest/gtest.h>

#include <string>

namespace kv {
namespace {

// Width texts written independently of the writer: each value
// right-aligned in three characters and a blank, CR LF after every 16th.
std::string WidthRun(int count, const std::string& width) {
  std::string s;
  for (int i = 1; i <= count; ++i) {
    s += std::string(width.size() < 3 ? 3 - width.size() : 0, ' ') + width + " ";
    if (i % 16 == 0) s += "\r\n";
  }
  return s;
}

// A face with chosen metrics: every advance the same but code 'W' (87).
class TFakeMetrics final : public TFontMetricsProvider {
 public:
  TFontMeasure m;
  bool Measure(std::string_view, uint8_t, TFontMeasure& out) override {
    out = m;
    return true;
  }
};

TEST(PdfFonts, SimpleFontsByTheFixedFallback) {
  TFallbackFontMetrics fallback;
  const auto def = CreateFontDef(0, "Times New Roman", false, fallback);
  EXPECT_EQ(def->SubtypeName, "TrueType");
  EXPECT_EQ(def->BaseFontName, "TimesNewRoman");
  EXPECT_EQ(def->GetFontDict(),
            "/Subtype /TrueType\r\n/BaseFont /TimesNewRoman\r\n/FirstChar 31\r\n/LastChar 255\r\n"
            "/Widths [ " +
                WidthRun(225, "575") + "]\r\n/Encoding /WinAnsiEncoding\r\n");
  const TPDFFontDescriptorDef& d = *def->DescriptorDef;
  EXPECT_EQ(d.FontName, "TimesNewRoman");
  EXPECT_EQ(d.Flags, 32);
  EXPECT_EQ(d.FontBBox, (std::array<int32_t, 4>{0, -305, 575, 1000}));
  EXPECT_EQ(d.Descent, -305);
  EXPECT_EQ(d.Ascent, 1000);
  EXPECT_EQ(d.CapHeight, 1000);
  EXPECT_EQ(d.StemV, 78);
  EXPECT_EQ(def->CharWidth(31), 575);
  EXPECT_EQ(def->CharWidth(30), 0);

  const auto bold = CreateFontDef(0, "Times New Roman", true, fallback);
  EXPECT_EQ(bold->BaseFontName, "TimesNewRoman,Bold");
  EXPECT_EQ(bold->DescriptorDef->FontName, "TimesNewRoman,Bold");
  EXPECT_EQ(bold->DescriptorDef->Flags, 262176);
}

TEST(PdfFonts, SimpleBaseNamesCannotBreakTheFile) {
  struct TCase {
    const char* face;
    const char* name;
  };
  const TCase cases[] = {
      {"Times New Roman", "TimesNewRoman"}, {"Arial Narrow-Bold,X", "ArialNarrow-Bold,X"},
      {"A (B)/C", "A#28B#29#2FC"},          {"<x>[y]{z}%#", "#3Cx#3E#5By#5D#7Bz#7D#25#23"},
      {"tab\there\x7F", "tab#09here#7F"},   {"ＭＳ 明朝", "ＭＳ明朝"},  // other bytes stand as they are
  };
  TFallbackFontMetrics fallback;
  for (const TCase& c : cases) {
    const auto def = CreateFontDef(0, c.face, false, fallback);
    EXPECT_EQ(def->BaseFontName, c.name) << c.face;
    EXPECT_EQ(def->DescriptorDef->FontName, c.name);
  }
}

TEST(PdfFonts, TheCharacterSetChoosesTheKind) {
  struct TCase {
    uint8_t charset;
    const char* face;
    const char* subtype;
    const char* encoding;  // the CMap of a composite font
    const char* ordering;
  };
  const TCase cases[] = {
      {0, "Arial", "TrueType", "", ""},
      {1, "Arial", "TrueType", "", ""},
      {222, "Tahoma", "TrueType", "", ""},
      {204, "Arial", "TrueType", "", ""},
      {128, "MS", "Type0", "90msp-RKSJ-H", "/Registry(Adobe)\r\n/Ordering(Japan1)\r\n/Supplement 2"},
      {128, "@MS", "Type0", "90msp-RKSJ-V", "/Registry(Adobe)\r\n/Ordering(Japan1)\r\n/Supplement 2"},
      {129, "MS", "Type0", "KSCms-UHC-HW-H", "/Registry(Adobe)\r\n/Ordering(Korea1)\r\n/Supplement 1"},
      {134, "@MS", "Type0", "GBK-EUC-V", "/Registry(Adobe)\r\n/Ordering(GB1)\r\n/Supplement 2"},
      {136, "MS", "Type0", "ETenms-B5-H", "/Registry(Adobe)\r\n/Ordering(CNS1)\r\n/Supplement 0"},
  };
  TFallbackFontMetrics fallback;
  for (const TCase& c : cases) {
    const auto def = CreateFontDef(c.charset, c.face, false, fallback);
    EXPECT_EQ(def->SubtypeName, c.subtype) << int(c.charset);
    if (def->SubtypeName != "Type0") continue;
    EXPECT_EQ(def->DescriptorDef, nullptr);
    EXPECT_EQ(def->BaseFontName, "#4D#53");
    EXPECT_EQ(def->GetFontDict(),
              std::string("/Subtype /Type0\r\n/BaseFont /#4D#53\r\n/Encoding /") + c.encoding + "\r\n");
    const TPDFFontDef& cid = *def->DescendantDef;
    EXPECT_EQ(cid.FaceName, c.face);  // the "@" stays with the descendant
    EXPECT_EQ(cid.BaseFontName, "#4D#53");
    EXPECT_NE(cid.GetFontDict().find("/Subtype /CIDFontType2\r\n/BaseFont /#4D#53\r\n/WinCharSet /" +
                                     std::to_string(c.charset) + "\r\n/CIDSystemInfo <<\r\n" + c.ordering +
                                     "\r\n>>\r\n/DW 1000\r\n/W [\r\n"),
              std::string::npos);
    EXPECT_EQ(cid.DescriptorDef->Flags, 5);
    EXPECT_EQ(cid.DescriptorDef->FontBBox, (std::array<int32_t, 4>{-143, -143, 1015, 872}));
    EXPECT_EQ(def->CharWidth(0), 1000);  // the full-width advance of double-byte characters
    EXPECT_EQ(def->CharWidth('A'), 479);
  }
}

TEST(PdfFonts, CompositeWidthsGoToTheCidsOfTheCharacterSetsCMap) {
  TFallbackFontMetrics fallback;
  struct TCase {
    uint8_t charset;
    std::string widths;
  };
  const TCase cases[] = {
      // Japanese: the runs as they always were, byte for byte.
      {128,
       "[\r\n1 [ " + WidthRun(94, "479") + "]\r\n326 [" + WidthRun(64, "479") + "]\r\n631 631 479\r\n]\r\n"},
      {136, "[\r\n1 [ " + WidthRun(94, "479") + "]\r\n]\r\n"},
      {129, "[\r\n8094 [ " + WidthRun(94, "479") + "]\r\n]\r\n"},
      {134, "[\r\n814 [ " + WidthRun(93, "479") + "]\r\n7716 [ 479 ]\r\n]\r\n"},
  };
  for (const TCase& c : cases) {
    const auto def = CreateFontDef(c.charset, "X", true, fallback);
    const auto& cid = static_cast<const TPDFCID2FontDef&>(*def->DescendantDef);
    EXPECT_EQ(cid.WidthsText, c.widths) << int(c.charset);
    EXPECT_EQ(def->BaseFontName, "#58,Bold");
    EXPECT_EQ(cid.BaseFontName, "#58,Bold");
    EXPECT_EQ(cid.DescriptorDef->FontName, "#58,Bold");
    EXPECT_EQ(cid.DescriptorDef->Flags, 262149);
  }
}

TEST(PdfFonts, CompositeBaseNamesAreTheNamesBytesInTheCodePage) {
  struct TCase {
    const char* face;
    uint8_t charset;
    const char* name;
  };
  const TCase cases[] = {
      {"ＭＳ 明朝", 128, "#82#6C#82#72#20#96#BE#92#A9"},                          // UTF-8, converted
      {"\x82\x6C\x82\x72 \x96\xBE\x92\xA9", 128, "#82#6C#82#72#20#96#BE#92#A9"},  // code page 932, kept
      {"@ＭＳ 明朝", 128, "#82#6C#82#72#20#96#BE#92#A9"},                         // no code for "@"
      {"굴림", 129, "#B1#BC#B8#B2"},
      {"宋体", 134, "#CB#CE#CC#E5"},
      {"細明體", 136, "#B2#D3#A9#FA#C5#E9"},
      // No face chosen (the settings as installed): the character set's
      // standard face, never an empty name.
      {"", 128, "MS-Mincho"},
      {"", 129, "Batang"},
      {"", 134, "SimSun"},
      {"", 136, "MingLiU"},
      {"@", 128, "MS-Mincho"},
  };
  for (const TCase& c : cases) EXPECT_EQ(CompositeBaseFontName(c.face, c.charset), c.name) << c.face;
}

TEST(PdfFonts, AFontWithoutAFaceIsNamedByAStandardFace) {
  TFallbackFontMetrics fallback;
  for (bool bold : {false, true}) {
    const auto simple = CreateFontDef(0, "", bold, fallback);
    const std::string name = bold ? "Arial,Bold" : "Arial";
    EXPECT_EQ(simple->BaseFontName, name);
    EXPECT_EQ(simple->DescriptorDef->FontName, name);
    EXPECT_NE(simple->GetFontDict().find("/BaseFont /" + name + "\r\n"), std::string::npos);
    const auto composite = CreateFontDef(128, "", bold, fallback);
    EXPECT_EQ(composite->BaseFontName, bold ? "MS-Mincho,Bold" : "MS-Mincho");
  }
}

TEST(PdfFonts, MeasuredAdvancesAreScaledAndRoundedHalfToEven) {
  for (const auto& [v, r] : std::vector<std::pair<double, int32_t>>{
           {0.5, 0}, {1.5, 2}, {2.5, 2}, {-0.5, 0}, {-1.5, -2}, {354.5, 354}, {355.5, 356}, {0.49, 0}}) {
    EXPECT_EQ(RoundHalfEven(v), r) << v;
  }
  TFakeMetrics fake;
  fake.m.ascent = 22;
  fake.m.internalLeading = 2;  // em of 20 pixels
  fake.m.descent = 5;
  fake.m.variablePitch = true;
  fake.m.advance.fill(1);
  fake.m.advance['W'] = 19;
  // Simple fonts scale by 710 / 20: 35.5 rounds to 36, 19 x 35.5 = 674.5 to 674.
  const auto simple = CreateFontDef(0, "Face", false, fake);
  EXPECT_EQ(simple->CharWidth('A'), 36);
  EXPECT_EQ(simple->CharWidth('W'), 674);
  EXPECT_EQ(simple->DescriptorDef->Descent, -178);  // 5 x 35.5 = 177.5
  EXPECT_EQ(simple->DescriptorDef->FontBBox, (std::array<int32_t, 4>{0, -178, 674, 1000}));
  EXPECT_EQ(simple->DescriptorDef->Flags, 33);
  // Composite fonts scale by 1000 / 20.
  const auto composite = CreateFontDef(128, "Face", false, fake);
  EXPECT_EQ(composite->CharWidth('A'), 50);
  EXPECT_EQ(composite->CharWidth('W'), 950);
  EXPECT_EQ(composite->CharWidth(0xB1), 50);
  EXPECT_EQ(composite->CharWidth(0x80), 0);  // not measured
  EXPECT_EQ(composite->DescendantDef->DescriptorDef->Flags, 5);
  // An em that is not positive scales by 1000.
  fake.m.internalLeading = 22;
  fake.m.variablePitch = false;
  const auto flat = CreateFontDef(0, "Face", false, fake);
  EXPECT_EQ(flat->CharWidth('A'), 1000);
  EXPECT_EQ(flat->DescriptorDef->Flags, 32);
  EXPECT_EQ(CreateFontDef(136, "Face", false, fake)->DescendantDef->DescriptorDef->Flags, 4);
}

TEST(PdfFonts, InstalledFacesGiveMeasuredWidths) {
  TSystemFontMetrics system;
  // A Latin face of the URW clones: positive widths, wider "W" than "i".
  const auto times = CreateFontDef(0, "Times New Roman", false, system);
  for (int code = 32; code < 127; ++code) EXPECT_GT(times->CharWidth(uint8_t(code)), 0) << code;
  EXPECT_GT(times->CharWidth('W'), times->CharWidth('i'));
  EXPECT_LT(times->DescriptorDef->Descent, 0);
  // The Japanese face: half-width codes about half of the full width 1000
  // (the scale divides by the ascent less the internal leading, a little
  // less than the em, so they come out somewhat wider than 500).
  const auto gothic = CreateFontDef(128, "ＭＳ ゴシック", false, system);
  for (int code : {int('A'), int('i'), int('0'), 0xB1, 0xDF}) {
    EXPECT_NEAR(gothic->CharWidth(uint8_t(code)), 550, 100) << code;
  }
  EXPECT_EQ(gothic->CharWidth(0), 1000);
  // A name the machine does not have is measured with the face fontconfig
  // substitutes.
  EXPECT_GT(CreateFontDef(0, "No Such Face 12345", false, system)->CharWidth('A'), 0);
}

}  // namespace
}  // namespace kv
