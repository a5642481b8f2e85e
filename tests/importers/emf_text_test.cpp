// Text records of the EMF converter: font set-up, directions, character
// sets, joining and the written labels. Fonts come from a fixed table, so
// the golden strings do not depend on the installed faces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "importers/emf/emf_converter.h"
#include "importers/emf/emf_import.h"
#include "program/text_file.h"
#include "tests/platform/emf_test_support.h"

namespace {

using kv::TEmfConvertOptions;
using kvtest::W;

// Every face measures alike: a 24-unit cell at any size (ascent 19,
// descent 5, internal leading 4), each single byte 10 units wide, average
// width 10, maximum 20. Double-byte faces are listed with their sets.
class TFixedFonts final : public kv::TFontMetricsProvider {
 public:
  bool Measure(std::string_view, uint8_t, kv::TFontMeasure&) override { return false; }
  bool Realize(const kv::TLogicalFont& f, kv::TRealizedFont& out) override {
    ++realized;
    out = kv::TRealizedFont{};
    out.face = f.face;
    kv::TTextMetrics& m = out.metrics;
    m.height = 24;
    m.ascent = 19;
    m.descent = 5;
    m.internalLeading = 4;
    m.externalLeading = 0;
    m.aveCharWidth = 10;
    m.maxCharWidth = 20;
    m.weight = f.weight != 0 ? f.weight : 400;
    m.italic = f.italic;
    m.pitchAndFamily = variablePitch ? 0x25 : 0x34;
    m.charset = f.charset == 1 ? 0 : f.charset;
    for (int b = 0; b < 256; ++b) {
      if (kv::metafile::IsDbcsLeadByte(m.charset, uint8_t(b))) continue;
      out.abc[std::size_t(b)] = {1, 8, 1};
      out.hasAbc.set(std::size_t(b));
    }
    // A face whose "C" cannot be measured, and whose "A" is wider.
    if (f.face == u"Gaps") {
      out.hasAbc.reset('C');
      out.abc['A'] = {0, 20, 0};
    }
    return true;
  }
  void FaceCharsets(std::u16string_view face, std::vector<uint8_t>& out) override {
    ++listed;
    out.clear();
    if (face.find(u"明朝") != face.npos || face.find(u"ゴシック") != face.npos) out = {0, 128};
    if (face == u"Gulim") out = {0, 129};
    if (face == u"SimSun") out = {0, 134};
    if (face == u"MingLiU") out = {0, 136};
    if (face == u"Everything") out = {129, 136, 134, 128, 0};
    if (face == u"HG丸ｺﾞｼｯｸM-PRO") out = {128};
  }
  bool variablePitch = true;
  int realized = 0, listed = 0;
};

// Records as 32-bit words.
struct TText {
  int32_t x = 0, y = 0;
  bool wide = false;
  std::string bytes;     // A records
  std::u16string chars;  // W records
  std::vector<int32_t> dx;
  uint32_t options = 0;
};

void PutBytes(std::vector<uint32_t>& words, const void* data, std::size_t n) {
  const std::size_t at = words.size();
  words.resize(at + (n + 3) / 4, 0);
  std::memcpy(words.data() + at, data, n);
}

std::vector<uint32_t> FontWords(uint32_t handle, int32_t height, const std::u16string& face, uint8_t charset,
                                int32_t escapement = 0, int32_t width = 0, int32_t weight = 400) {
  kv::TEmfLogFontW f;
  f.height = height;
  f.width = width;
  f.escapement = escapement;
  f.orientation = escapement;
  f.weight = weight;
  f.charSet = charset;
  std::memcpy(f.faceName, face.data(), std::min<std::size_t>(face.size(), 31) * 2);
  std::vector<uint32_t> words{handle};
  PutBytes(words, &f, sizeof f);
  return words;
}

// EXTTEXTOUTA/W: bounds, graphics mode, scales, then one EMRTEXT, the
// string and the spacing array.
std::vector<uint32_t> TextWords(const TText& t) {
  const uint32_t chars = uint32_t(t.wide ? t.chars.size() : t.bytes.size());
  const uint32_t stringBytes = t.wide ? chars * 2 : chars;
  // Without a rectangle (ETO_NO_RECT) the EMRTEXT is 16 bytes shorter.
  const bool noRect = (t.options & kv::kEtoNoRect) != 0;
  const uint32_t offString = noRect ? 60 : 76;
  const uint32_t offDx = t.dx.empty() ? 0 : offString + (stringBytes + 3) / 4 * 4;
  std::vector<uint32_t> words{W(-1), W(-1), W(-1), W(-1), 1, kvtest::FloatWord(1), kvtest::FloatWord(1)};
  for (uint32_t v : {W(t.x), W(t.y), chars, offString, t.options}) words.push_back(v);
  if (!noRect)
    for (uint32_t v : {0u, 0u, W(-1), W(-1)}) words.push_back(v);
  words.push_back(offDx);
  if (t.wide)
    PutBytes(words, t.chars.data(), stringBytes);
  else
    PutBytes(words, t.bytes.data(), stringBytes);
  for (int32_t d : t.dx) words.push_back(W(d));
  return words;
}

class TPage {
 public:
  TPage() {}
  TPage& Font(int32_t height, const std::u16string& face, uint8_t charset, int32_t escapement = 0,
              int32_t width = 0, int32_t weight = 400) {
    ++handle_;
    b_.Rec(kv::emrExtCreateFontIndirectW,
           FontWords(handle_, height, face, charset, escapement, width, weight));
    b_.Rec(kv::emrSelectObject, {handle_});
    return *this;
  }
  TPage& Align(uint32_t align) {
    b_.Rec(kv::emrSetTextAlign, {align});
    return *this;
  }
  TPage& Text(const TText& t) {
    b_.Rec(t.wide ? kv::emrExtTextOutW : kv::emrExtTextOutA, TextWords(t));
    return *this;
  }
  TPage& A(int32_t x, int32_t y, std::string s) { return Text(TText{x, y, false, std::move(s), {}, {}, 0}); }
  TPage& Wd(int32_t x, int32_t y, std::u16string s) {
    return Text(TText{x, y, true, {}, std::move(s), {}, 0});
  }
  TPage& Rec(uint32_t type, std::vector<uint32_t> words) {
    b_.Rec(type, words);
    return *this;
  }
  // The converted page after its set-up (IN, PS, PC1, IP, SC, and the
  // pens of the start's black pen and white brush).
  // unconverted, when given, gets the characters the labels' code page lacks.
  std::string Hpgl(TEmfConvertOptions o = {}, std::size_t* unconverted = nullptr) {
    std::vector<uint8_t> emf = b_.Done();
    kv::TEmrHeader h;
    std::memcpy(&h, emf.data(), sizeof h);
    h.bounds = {0, 0, 5999, 2999};
    std::memcpy(emf.data(), &h, sizeof h);
    o.NoFrameMarks = true;
    o.fontMetrics = &fonts;
    std::string hpgl;
    EXPECT_EQ(kv::ConvertEmfPageToHpgl(std::span<const uint8_t>(emf), hpgl, o), 0);
    if (unconverted) *unconverted = o.unconvertedChars;
    const std::size_t sc = hpgl.find("SC");
    EXPECT_NE(sc, std::string::npos);
    std::string page = hpgl.substr(hpgl.find(';', sc) + 1);
    const std::string pens = "PC1,0,0,0;PW0.00,1;SP1;PC2,255,255,255;PW0.00,2;";
    EXPECT_EQ(page.rfind(pens, 0), 0u) << page;
    page.erase(0, pens.size());
    if (page.starts_with("SP2;")) page.erase(0, 4);
    return page;
  }
  TFixedFonts fonts;

 private:
  // A reference device of 40 pixels a millimetre: a pixel of the text map
  // mode is a plotter unit.
  kvtest::TEmfBuilder b_{{10000, 5000}, {250, 125}};
  uint32_t handle_ = 0;
};

constexpr uint32_t kBaseline = 24;

// The font set-up of the 20-unit Latin face: size, comment, standard font.
const std::string kArial20 = "SI0.025,0.050;CO\"FntNam=0,Arial\";SD1,277,5,0,6,0,7,48;SS;";

TEST(EmfText, AbuttingTextsJoinAndDistantOnesDoNot) {
  {
    TPage p;
    p.Font(-20, u"Arial", 0).Align(kBaseline).A(100, 200, "AB").A(120, 200, "CD");
    EXPECT_EQ(p.Hpgl(), "DI;" + kArial20 + "ES-0.333,-0.275;SP0;PUPA100,200;LBABCD\x03PUPA0,0;");
  }
  {
    TPage p;
    p.Font(-20, u"Arial", 0).Align(kBaseline).A(100, 200, "AB").A(220, 200, "CD");
    EXPECT_EQ(p.Hpgl(), "DI;" + kArial20 +
                            "ES-0.333,-0.275;SP0;PUPA100,200;LBAB\x03PUPA0,0;PUPA220,200;LBCD\x03PUPA0,0;");
  }
}

// "ＭＳ ゴシック" and "ＭＳ 明朝" in code page 932.
const std::string kGothic932 = "\x82\x6C\x82\x72 \x83\x53\x83\x56\x83\x62\x83\x4E";
const std::string kMincho932 = "\x82\x6C\x82\x72 \x96\xBE\x92\xA9";

TEST(EmfText, CharacterSetsChooseFontConversionAndDirection) {
  struct Case {
    const char* name;
    std::function<void(TPage&)> page;
    std::string hpgl;
  };
  const std::vector<Case> cases = {
      {"half-width kana with voiced marks become full-width JIS in the alternate font",
       [](TPage& p) { p.Font(-20, u"ＭＳ ゴシック", 128).Align(kBaseline).A(100, 200, "\xB6\xDE\xB7\xDE"); },
       "DI;SI0.030,0.050;CO\"FntNam=128," + kGothic932 +
           "\";AD1,1643,5,0,6,0,7,153;SA;ES-0.333,-0.275;SP0;PUPA100,200;LB%,%.\x03PUPA0,0;"},
      {"a wide text in a charset-0 font is code page 1252 in the standard font",
       [](TPage& p) { p.Font(-20, u"Arial", 0).Align(kBaseline).Wd(100, 200, u"Àé\u0416"); },
       "DI;" + kArial20 + "ES-0.333,-0.275;SP0;PUPA100,200;LB\xC0\xE9?\x03PUPA0,0;"},
      {"a vertical face turns the direction at creation and takes its typeface without the @",
       [](TPage& p) { p.Font(-20, u"@ＭＳ 明朝", 128).Align(kBaseline).A(100, 200, "\x96\xBE"); },
       "DI0.000,1.000;DV1;SI0.030,0.050;CO\"FntNam=128,@" + kMincho932 +
           "\";AD1,1643,5,0,6,0,7,80;SA;ES-0.333,-0.275;SP0;PUPA124,200;LBL@\x03PUPA0,0;"},
      {"a text without characters writes no label and no spacing",
       [](TPage& p) {
         p.Font(-20, u"Arial", 0).Align(kBaseline).Text(TText{100, 200, true, {}, u"", {}, 2});
       },
       "DI;SI0.000,0.050;CO\"FntNam=0,Arial\";SD1,277,5,0,6,0,7,48;SS;"},
      {"the default charset of our export finds the face's double-byte set",
       [](TPage& p) { p.Font(-20, u"Gulim", 1).Align(kBaseline).Wd(100, 200, u"한"); },
       "DI;SI0.060,0.050;CO\"FntNam=129,Gulim\";AD1,1643,5,0,6,0,7,156;SA;ES-0.333,-0.275;SP0;"
       "PUPA100,200;LB\xC7\xD1\x03PUPA0,0;"},
  };
  for (const Case& c : cases) {
    TPage p;
    c.page(p);
    EXPECT_EQ(p.Hpgl(), c.hpgl) << c.name;
  }
}

TEST(EmfText, CharacterSetHelpersOfTheEdgeCases) {
  using namespace kv::metafile;
  EXPECT_EQ(CharsetToCodePage(77), 0u);
  EXPECT_EQ(CharsetToCodePage(0), 1252u);
  EXPECT_EQ(CharsetToCodePage(136), 950u);
  EXPECT_FALSE(IsDbcsLeadByte(128, 0xA0));
  EXPECT_FALSE(IsDbcsLeadByte(136, 0xC7));
}

TEST(EmfText, AlignmentPlacesTheLabelStart) {
  struct Case {
    uint32_t align;
    int32_t escapement;
    std::string start, after;
  };
  // "AB" at (100,200), 20 units long, a 20-unit font; logical y runs down.
  const Case cases[] = {
      {0, 0, "PUPA100,225;", "PUPA0,0;"},         // top: (leading x 0.35 + height) x 1.2
      {8 | 2, 0, "PUPA80,194;", "PUPA0,0;"},      // bottom right: the descent, the advance
      {24 | 6, 0, "PUPA90,200;", "PUPA0,0;"},     // baseline centre
      {24 | 2, 900, "PUPA100,220;", "PUPA0,0;"},  // turned a quarter, right: below the point
      {24 | 2, 1800, "PUPA120,200;", "PUPA0,0;"},
      {24 | 1, 0, "PUPA100,200;", "PUPA120,200;"},  // updating the current position
  };
  for (const Case& c : cases) {
    TPage p;
    p.Font(-20, u"Arial", 0, c.escapement).Align(c.align).A(100, 200, "AB");
    const std::string hpgl = p.Hpgl();
    EXPECT_NE(hpgl.find(c.start + "LBAB\x03" + c.after), std::string::npos) << c.align << " " << hpgl;
  }
}

TEST(EmfText, ATextWithoutRectangleIsRead) {
  TPage p;
  p.Font(-20, u"Arial", 0).Align(kBaseline).Text(TText{100, 200, false, "AB", {}, {}, kv::kEtoNoRect});
  EXPECT_NE(p.Hpgl().find("PUPA100,200;LBAB\x03"), std::string::npos);
}

TEST(EmfText, LabelBytesThatWouldBreakTheOutputAreDropped) {
  TPage p;
  p.Font(-20, u"Ar\"ial", 0).Align(kBaseline).A(100, 200, "A\x03PD1,1;B");
  const std::string hpgl = p.Hpgl();
  EXPECT_NE(hpgl.find("CO\"FntNam=0,Arial\";"), std::string::npos) << hpgl;
  EXPECT_NE(hpgl.find("LBAPD1,1;B\x03"), std::string::npos) << hpgl;
  EXPECT_EQ(std::count(hpgl.begin(), hpgl.end(), '\x03'), 1);
}

TEST(EmfText, LongJoinedLabelsAreCutBeforeTheInterpreterLimit) {
  TPage p;
  p.Font(-20, u"Arial", 0).Align(kBaseline);
  std::string all;
  for (int i = 0; i < 2000; ++i) {
    std::string piece = std::to_string(1000 + i);
    piece.insert(piece.begin(), 'T');  // 5 characters, 50 units
    p.A(100 + 50 * i, 200, piece);
    all += piece;
  }
  const std::string hpgl = p.Hpgl();
  std::string joined;
  std::size_t labels = 0;
  for (std::size_t at = hpgl.find("LB"); at != std::string::npos; at = hpgl.find("LB", at)) {
    const std::size_t end = hpgl.find('\x03', at);
    ASSERT_NE(end, std::string::npos);
    EXPECT_LE(end - at - 2, 8186u);
    joined += hpgl.substr(at + 2, end - at - 2);
    ++labels;
    at = end;
  }
  EXPECT_EQ(joined, all);
  EXPECT_EQ(labels, 2u);
}

TEST(EmfText, AFailedWidthQueryAveragesTheWidthsRead) {
  // "A" is 20 wide, "B" 10, "C" cannot be measured: the width is 15, not
  // the undivided 30.
  TPage p;
  p.Font(-20, u"Gaps", 0).Align(kBaseline).A(100, 200, "ABCD");
  EXPECT_NE(p.Hpgl().find("SI0.038,0.050;"), std::string::npos);
}

TEST(EmfText, PolyTextJoinsItsStringsAndTheTextColourIsItsPen) {
  TPage p;
  p.Font(-20, u"Arial", 0).Align(kBaseline).Rec(kv::emrSetTextColor, {0x0000FF});
  std::vector<uint32_t> words{W(-1), W(-1), W(-1), W(-1), 1, kvtest::FloatWord(1), kvtest::FloatWord(1), 2};
  for (uint32_t i = 0; i < 2; ++i)
    for (uint32_t v : {W(100 + 20 * int32_t(i)), W(200), 2u, 120 + 2 * i, 0u, 0u, 0u, W(-1), W(-1), 0u})
      words.push_back(v);
  PutBytes(words, "ABCD", 4);
  p.Rec(kv::emrPolyTextOutA, words);
  const std::string hpgl = p.Hpgl();
  // (pens 1 and 2 are the start's black pen and white brush)
  EXPECT_NE(hpgl.find("PC3,255,0,0;"), std::string::npos) << hpgl;
  EXPECT_NE(hpgl.find("SP3;"), std::string::npos) << hpgl;
  EXPECT_NE(hpgl.find("PUPA100,200;LBABCD\x03"), std::string::npos) << hpgl;
}

TEST(EmfText, LabelsAreWrittenSolidWhateverThePenStyle) {
  // A metafile's text does not take its pen's style: a label after the null
  // pen (whose line type draws only the ends of each stroke) or a dashed pen
  // is written under a solid line type, which is set back after it.
  struct TCase {
    uint32_t style;
    const char* lineType;  // of the pen; empty: solid, nothing around the label
  };
  for (const TCase& k : {TCase{5, "LT0;"}, TCase{1, "LT3;"}, TCase{2, "LT1;"}, TCase{0, ""}, TCase{6, ""}}) {
    TPage p;
    p.Font(-20, u"Arial", 0).Align(kBaseline);
    p.Rec(kv::emrCreatePen, {2, k.style, 0, 0, 0}).Rec(kv::emrSelectObject, {2});
    p.A(100, 200, "AB").Rec(kv::emrLineTo, {W(300), W(200)});
    const std::string hpgl = p.Hpgl();
    const std::string pen = k.lineType;
    const std::string label = "PUPA100,200;" + std::string(pen.empty() ? "" : "LT;") + "LBAB\x03" + pen;
    EXPECT_NE(hpgl.find(label + "PUPA0,0;"), std::string::npos) << k.style << ": " << hpgl;
    // The line after the label keeps the pen's line type: none written again.
    EXPECT_EQ(hpgl.find("LT", hpgl.find("LBAB") + 5 + pen.size()), std::string::npos)
        << k.style << ": " << hpgl;
  }
  // A pen with dashes of its own: its user line type is set back, not
  // defined again.
  TPage p;
  p.Font(-20, u"Arial", 0).Align(kBaseline);
  p.Rec(kv::emrExtCreatePen, {2, 0, 0, 0, 0, kv::kPsGeometric | kv::kPsUserStyle, 4, 0, 0, 0, 2, 30, 10})
      .Rec(kv::emrSelectObject, {2});
  p.A(100, 200, "AB");
  const std::string hpgl = p.Hpgl();
  const std::size_t type = hpgl.find("LT8,");
  ASSERT_NE(type, std::string::npos) << hpgl;
  const std::string dashed = hpgl.substr(type, hpgl.find(';', type) + 1 - type);
  EXPECT_NE(hpgl.find("LT;LBAB\x03" + dashed), std::string::npos) << hpgl;
  EXPECT_EQ(hpgl.find("UL8", hpgl.find("LBAB")), std::string::npos) << hpgl;
}

TEST(EmfText, RotatedWorldKeepsTheLabelWhereTheTransformPutsIt) {
  // 30 degrees: the label starts at the mapped reference point less the
  // top-alignment offset turned with the text.
  const float c30 = float(std::cos(std::numbers::pi / 6)), s30 = 0.5f;
  TPage p;
  p.Rec(kv::emrSetWorldTransform, {kvtest::FloatWord(c30), kvtest::FloatWord(s30), kvtest::FloatWord(-s30),
                                   kvtest::FloatWord(c30), 0, 0});
  p.Font(-20, u"Arial", 0).Align(0).A(1000, 1000, "AB");
  const std::string hpgl = p.Hpgl();
  EXPECT_NE(hpgl.find("DI0.866,-0.500;"), std::string::npos) << hpgl;
  EXPECT_NE(hpgl.find("PUPA354,1388;LBAB\x03"), std::string::npos) << hpgl;
}

TEST(EmfText, SizesTypefacesAndWeightsOfTheFontSetUp) {
  // The fixed faces: a 24-unit cell (descent 5, internal leading 4), every
  // byte 10 wide, average width 10, maximum 20.
  struct Case {
    const char* name;
    int32_t height, width, weight;
    std::u16string face;
    uint8_t charset;
    std::string text;
    uint8_t os;
    bool variable;
    int64_t w, h;      // the size written, logical units
    std::string font;  // the font definition written
  };
  const std::string sd = "SD1,277,5,0,6,0,7,", ad = "AD1,1643,5,0,6,0,7,";
  const Case cases[] = {
      {"cell height less descent and leading", 0, 0, 400, u"Arial", 0, "AB", 10, true, 10, 15, sd + "48;"},
      {"a cell height x 0.63", 44, 0, 400, u"Arial", 0, "AB", 10, true, 10, 28, sd + "48;"},
      {"a character height", -40, 0, 400, u"Courier New", 0, "AB", 10, true, 10, 40, sd + "3;"},
      {"a character height x 0.75 before code 9", -40, 0, 400, u"Times New Roman", 0, "AB", 8, true, 10, 30,
       sd + "4;"},
      {"bold", -40, 0, 700, u"Century", 0, "AB", 10, true, 10, 40, "SD1,277,5,0,6,5,7,75;"},
      {"the heaviest", -40, 0, 1000, u"Courier", 0, "AB", 10, true, 10, 40, "SD1,277,5,0,6,7,7,3;"},
      {"single bytes of GB2312 from the width of A", -40, 0, 400, u"SimSun", 0, "AB", 10, true, 6, 40,
       sd + "48;"},
      {"single bytes of GB2312 from the font width", -40, 20, 400, u"SimSun", 0, "AB", 10, true, 13, 40,
       sd + "48;"},
      {"variable pitch from code 9", -24, 0, 400, u"ＭＳ ゴシック", 128, "\x82\xA0", 10, true, 15, 24,
       ad + "153;"},
      {"variable pitch before", -24, 0, 400, u"ＭＳ ゴシック", 128, "\x82\xA0", 8, true, 12, 24, ad + "153;"},
      {"fixed pitch from code 9", -24, 0, 400, u"ＭＳ ゴシック", 128, "\x82\xA0", 10, false, 17, 24,
       ad + "153;"},
      {"fixed pitch before", -24, 0, 400, u"ＭＳ ゴシック", 128, "\x82\xA0", 8, false, 20, 24, ad + "153;"},
      {"narrower faces from code 11", -24, 0, 400, u"ＭＳ ゴシック", 128, "\x82\xA0", 11, true, 9, 24,
       ad + "153;"},
      {"a wider face on every version", -24, 0, 400, u"HG丸ｺﾞｼｯｸM-PRO", 128, "\x82\xA0", 10, true, 18, 24,
       ad + "152;"},
      {"Hangeul twice as wide", -24, 0, 400, u"Gulim", 129, "\xC7\xD1", 10, true, 30, 24, ad + "156;"},
      {"GB2312 1.8 times", -24, 0, 400, u"SimSun", 134, "\xD6\xD0", 10, true, 27, 24, ad + "154;"},
      {"a cell height x 0.79", 40, 0, 400, u"ＭＳ Ｐ明朝", 128, "\x82\xA0", 10, true, 20, 32, ad + "80;"},
      {"the cell height", 0, 0, 400, u"ＭＳ ゴシック", 128, "\x82\xA0", 10, true, 15, 24, ad + "153;"},
  };
  for (const Case& c : cases) {
    TPage p;
    p.fonts.variablePitch = c.variable;
    p.Font(c.height, c.face, c.charset, 0, c.width, c.weight).Align(kBaseline).A(100, 200, c.text);
    TEmfConvertOptions o;
    o.osVersionCode = c.os;
    const std::string hpgl = p.Hpgl(o);
    std::string size = "SI";
    kv::AppendFixed(size, double(c.w) * 0.025 * 0.1, 5, 3);
    size += ',';
    kv::AppendFixed(size, double(c.h) * 0.025 * 0.1, 5, 3);
    size += ';';
    EXPECT_NE(hpgl.find(size), std::string::npos) << c.name << ": " << size << " in " << hpgl;
    EXPECT_NE(hpgl.find(c.font), std::string::npos) << c.name << ": " << hpgl;
  }
}

TEST(EmfText, DirectionsOfFontsMirrorsAndVerticalFaces) {
  TPage p;
  // A turned font, a vertical one, back to horizontal, then a mirrored
  // world: the font's angle is turned over for every text, not every
  // second one.
  p.Font(-20, u"Arial", 0, 450).Align(kBaseline).A(100, 200, "A");
  p.Font(-20, u"@ＭＳ ゴシック", 128, 2700).A(100, 300, "\x82\xA0");
  p.Font(-20, u"Arial", 0, 300).A(100, 400, "B");
  p.Rec(kv::emrSetWorldTransform, {kvtest::FloatWord(-1), 0, 0, kvtest::FloatWord(1), 0, 0});
  p.A(100, 500, "C").A(100, 600, "D");
  const std::string hpgl = p.Hpgl();
  const std::vector<std::string> inOrder = {
      "DI0.707,0.707;",      // 45 degrees (y runs down: not turned over)
      "LBA\x03",             //
      "DI1.000,0.000;DV1;",  // 270 + 90 wraps to 0
      "DI0.866,0.500;",
      "DV;",              // 30 degrees, horizontal again
      "LBB\x03",          //
      "DI0.866,-0.500;",  // mirrored: -30 degrees
      "LBC\x03",
      "LBD\x03",
  };
  std::size_t at = 0;
  for (const std::string& piece : inOrder) {
    const std::size_t found = hpgl.find(piece, at);
    ASSERT_NE(found, std::string::npos) << piece << " after " << at << " in " << hpgl;
    at = found + piece.size();
  }
  EXPECT_EQ(hpgl.find("DI0.866,0.500;", hpgl.find("LBC")), std::string::npos) << "not turned back";
}

TEST(EmfText, PdfLabelsAreSpacedByTheirExtent) {
  // A single character whose spacing leaves no gap: its width is taken
  // from its extent and written again before the label.
  TPage p;
  p.Font(-20, u"Arial", 0).Align(kBaseline).A(100, 200, "A");
  TEmfConvertOptions o;
  o.IsPdfSource = true;
  const std::string hpgl = p.Hpgl(o);
  // No spacing at the text: single-byte text of PDF pages is spaced when
  // its label is written.
  EXPECT_GT(hpgl.find("ES"), hpgl.find("PUPA100,200;")) << hpgl;
  EXPECT_NE(hpgl.find("PUPA100,200;SI0.025,0.050;ES-0.333,-0.275;LBA\x03"), std::string::npos) << hpgl;
}

TEST(EmfText, PdfLabelAfterALoneBlankIsSpacedByItsOwnAdvances) {
  // A blank set on its own before a word starts no label; the word's label
  // is spaced by the word alone: pitch 10 over width 10 is an extra space
  // of 10 / (1.5 x 10) - 1, and the width stays.
  TPage p;
  p.Font(-20, u"Arial", 0).Align(kBaseline);
  p.Text(TText{100, 200, false, " ", {}, {10}, 0});
  p.Text(TText{110, 200, false, "AB", {}, {10, 10}, 0});
  TEmfConvertOptions o;
  o.IsPdfSource = true;
  const std::string hpgl = p.Hpgl(o);
  char es[32];
  std::snprintf(es, sizeof es, "ES%.3f,", 10.0 / (1.5 * 10.0) - 1.0);
  EXPECT_NE(hpgl.find(std::string("PUPA110,200;") + es), std::string::npos) << hpgl;
  EXPECT_EQ(hpgl.find("SI", hpgl.find("PUPA110,200;")), std::string::npos) << hpgl;
}

TEST(EmfText, PdfBlanksWithoutWidthLeaveNoGapInTheWord) {
  // "PA G" then "E" where the page narrowed the blank to pull the G back
  // to the A: one word. A blank of a word gap's width, and any blank of a
  // metafile that is no PDF page, stays. Characters are 10 units wide.
  struct TCase {
    const char* name;
    bool pdf;
    int32_t blank;  // the blank's advance
    const char* label;
  };
  const TCase cases[] = {
      {"narrowed blank on a PDF page", true, 1, "LBPAGE\x03"},
      {"word gap on a PDF page", true, 6, "LBPA GE\x03"},
      {"narrowed blank in a metafile", false, 1, "LBPA GE\x03"},
  };
  for (const TCase& k : cases) {
    TPage p;
    p.Font(-20, u"Arial", 0).Align(kBaseline);
    p.Text(TText{100, 200, false, "PA G", {}, {10, 10, k.blank, 10}, 0});
    p.Text(TText{131 + k.blank, 200, false, "E", {}, {10}, 0});
    TEmfConvertOptions o;
    o.IsPdfSource = k.pdf;
    const std::string hpgl = p.Hpgl(o);
    EXPECT_NE(hpgl.find(k.label), std::string::npos) << k.name << ": " << hpgl;
    EXPECT_EQ(hpgl.find("LB", hpgl.find("LB") + 2), std::string::npos) << k.name << ": one label in " << hpgl;
  }
  // A text of blanks only is left as it is.
  TPage p;
  p.Font(-20, u"Arial", 0)
      .Align(kBaseline)
      .Text(TText{100, 200, false, "  ", {}, {1, 1}, 0})
      .A(102, 200, "X");
  TEmfConvertOptions o;
  o.IsPdfSource = true;
  EXPECT_NE(p.Hpgl(o).find("X\x03"), std::string::npos);
}

TEST(EmfText, LookAlikesReplaceMissingCharactersAndTheRestAreCounted) {
  // In a single-byte font: the minus sign becomes "-", the ligature "fi"
  // its two letters; alpha has no look-alike in code page 1252 and is
  // counted (the open message names it).
  TPage p;
  p.Font(-20, u"Arial", 0).Align(kBaseline).Wd(100, 200, u"a\u2212b \uFB01 \u03B1");
  std::size_t unconverted = 0;
  const std::string hpgl = p.Hpgl({}, &unconverted);
  EXPECT_NE(hpgl.find("LBa-b fi ?\x03"), std::string::npos) << hpgl;
  EXPECT_EQ(unconverted, 1u);
  kv::TEmfConvertOptions o;
  o.unconvertedChars = 1;
  EXPECT_EQ(kv::EmfImportMessage(kv::TEmfUndrawnTally{}, o),
            "1 character of text is not in the character set of its label and shows as \"?\".");
}

TEST(EmfText, APathFlushesThePendingLabelFirst) {
  TPage p;
  p.Font(-20, u"Arial", 0).Align(kBaseline).A(100, 200, "AB").Rec(kv::emrBeginPath, {});
  p.A(120, 200, "CD").Rec(kv::emrEndPath, {});
  const std::string hpgl = p.Hpgl();
  // Two labels: the path came between them; the second is written although
  // a path is being recorded.
  EXPECT_NE(hpgl.find("LBAB\x03"), std::string::npos) << hpgl;
  EXPECT_NE(hpgl.find("LBCD\x03"), std::string::npos) << hpgl;
}

}  // namespace
