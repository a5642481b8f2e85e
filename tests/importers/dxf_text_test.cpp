// TEXT, ATTRIB and MTEXT as HPGL/2 labels: exact output of small files,
// and the MTEXT codes, wrapping and character sets on their own.
#include "importers/dxf/dxf_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "importers/dxf/dxf_import.h"
#include "importers/dxf/dxf_output.h"
#include "program/settings.h"
#include "tests/image_tools.h"
#include "tests/importers/dxf_pairs.h"
#include "tests/test_support.h"
#include "text/charset.h"
#include "text/text_fonts.h"

namespace {

using kvtest::Pairs;

// A STANDARD style on the stroke font.
constexpr std::string_view kStandard =
    "0 TABLE\n2 STYLE\n0 STYLE\n2 STANDARD\n70 0\n40 0\n41 1\n50 0\n71 0\n3 txt\n4 \n0 ENDTAB\n";

// The HPGL/2 text after the header that a DXF file gives.
std::string Body(const std::string& dxf, uint8_t charset) {
  kv::TSettings s;
  std::string hpgl, info;
  kv::ReadDxfMemory(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(dxf.data()), dxf.size()), s,
                    false, charset, hpgl, info);
  kv::TDxfOutput o(s, -1);
  o.WriteDxfHpglHeader();
  EXPECT_TRUE(hpgl.starts_with(o.Text()));
  return hpgl.substr(std::min(hpgl.size(), o.Text().size()));
}

// The same for a file of these ENTITIES, HEADER variables and TABLES.
std::string Draw(std::string_view entities, uint8_t charset = 128, std::string_view header = "",
                 std::string_view tables = kStandard) {
  std::string text;
  if (!header.empty()) text += Pairs("0 SECTION\n2 HEADER\n") + Pairs(header) + Pairs("0 ENDSEC\n");
  if (!tables.empty()) text += Pairs("0 SECTION\n2 TABLES\n") + Pairs(tables) + Pairs("0 ENDSEC\n");
  text += Pairs("0 SECTION\n2 ENTITIES\n") + Pairs(entities) + Pairs("0 ENDSEC\n0 EOF\n");
  return Body(text, charset);
}

// "ＭＳ ゴシック" in code page 932.
const std::string kGothic = "\x82\x6C\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4E";

std::string Style(std::string_view name, int flags, std::string_view font, std::string_view bigFont = "") {
  return "0 STYLE\n2 " + std::string(name) + "\n70 " + std::to_string(flags) +
         "\n40 0\n41 1\n50 0\n71 0\n3 " + std::string(font) + "\n4 " + std::string(bigFont) + "\n";
}
std::string Styles(std::string_view entries) {
  return "0 TABLE\n2 STYLE\n" + std::string(entries) + "0 ENDTAB\n";
}

struct TLabelCase {
  TLabelCase(const char* w, std::string e, std::string h, uint8_t c = 128, std::string hv = "",
             std::string t = std::string(kStandard))
      : what(w),
        entities(std::move(e)),
        hpgl(std::move(h)),
        charset(c),
        header(std::move(hv)),
        tables(std::move(t)) {}
  const char* what;
  std::string entities;
  std::string hpgl;  // the whole output after the header
  uint8_t charset;
  std::string header;  // HEADER variables
  std::string tables;
};

TEST(DxfText, LabelsAreWrittenExactly) {
  const std::string attrs = "SP7;PW0,7;LT;";
  const TLabelCase cases[] = {
      {"an MTEXT font code names Arial; the label holds the text after it",
       "0 MTEXT\n8 0\n10 0\n20 0\n1 \\fArial|b0|i0|c0|p34;Hello\n",
       "ES-0.259,-0.167;CO\"FntNam=1,Arial\";SD1,48;" + attrs + "SI0.1867,0.25;PA0,-100LBHello\x03"},
      {"style fonts: romans.shx and other .shx files are the stroke font, Arial.ttf is Arial",
       "0 MTEXT\n8 0\n7 A\n10 0\n20 0\n1 x\n0 MTEXT\n8 0\n7 R\n10 0\n20 0\n1 y\n"
       "0 MTEXT\n8 0\n7 S\n10 0\n20 0\n1 z\n0 MTEXT\n8 0\n7 A\n10 0\n20 0\n1 w\n",
       "ES-0.259,-0.167;CO\"FntNam=1,Arial\";SD1,48;" + attrs + "SI0.1867,0.25;PA0,-100LBx\x03" +
           "CO\"FntNam=0\";SD1,48;PA0,-100LBy\x03PA0,-100LBz\x03"
           "CO\"FntNam=1,Arial\";SD1,48;PA0,-100LBw\x03",
       128, "",
       Styles(Style("A", 0, "Arial.ttf") + Style("R", 0, "romans.shx") + Style("S", 0, "MyFont.SHX"))},
      {"a Japanese TEXT without a big font: MS Gothic, the alternate font, JIS pairs",
       "0 TEXT\n8 0\n10 0\n20 0\n40 2.5\n1 \x93\xFA\x96\x7B\n",
       "ES0,0;CO\"FntNam=128," + kGothic + "\";AD1,1643,7,80;SA;SI0.225,0.25;" + attrs + "PA0,0LBF|K\\\x03;"},
      {"a Hangeul MTEXT of ANSI_949: Gulim and typeface 156",
       "0 MTEXT\n8 0\n10 0\n20 0\n1 \xC7\xD1\xB1\xB9\n",
       "ES-0.259,-0.167;CO\"FntNam=129,Gulim\";AD1,1643,7,156;SA;" + attrs +
           "SI0.2475,0.25;PA0,-100LB\xC7\xD1\xB1\xB9\x03",
       128, "9 $DWGCODEPAGE\n3 ANSI_949\n"},
      {"two equal texts write the state once",
       "0 TEXT\n8 0\n10 0\n20 0\n40 2.5\n50 90\n1 A\n0 TEXT\n8 0\n10 10\n20 0\n40 2.5\n50 90\n1 B\n",
       "ES0,0;DI0,1;SI0.1575,0.25;" + attrs + "PA0,0LBA\x03PA400,0LBB\x03"},
      {"%%123, %%% and %%d in a single-byte TEXT", "0 TEXT\n8 0\n10 0\n20 0\n40 2.5\n1 A%%dB%%123%%%\n",
       "ES0,0;SI0.1575,0.25;" + attrs + "PA0,0LBA\x03" + "CO\"FntNam=128," + kGothic +
           "\";AD1,1643,7,80;SA;LB!k\x03"
           "CO\"FntNam=0\";SS;LBB{%\x03"},
      {"stacked text at the end is a label of its own", "0 MTEXT\n8 0\n10 0\n20 0\n1 1\\S1^ 2;\n",
       "ES-0.259,-0.167;" + attrs +
           "SI0.1867,0.25;PA0,-100LB1\x03"
           "CP0,1.0;LB1\r\n2\x03;"},
      {"stacked text in the middle stands beside the main text", "0 MTEXT\n8 0\n10 0\n20 0\n1 1\\S1^ 2;xy\n",
       "ES-0.259,-0.167;" + attrs + "SI0.1867,0.25;PA0,-100LB112xy\x03"},
      {"reference width 0 never wraps", "0 MTEXT\n8 0\n10 0\n20 0\n41 0\n1 ab cd ef\n",
       "ES-0.259,-0.167;" + attrs + "SI0.1867,0.25;PA0,-100LBab cd ef\x03"},
      {"reference width 10 breaks at the last space that fits",
       "0 MTEXT\n8 0\n10 0\n20 0\n40 2.5\n41 10\n1 ab cd ef\n",
       "ES-0.259,-0.167;" + attrs + "SI0.1867,0.25;PA0,-100LBab\r\ncd\r\nef\x03"},
      {"justification 2: the width fills the distance of the alignment points",
       "0 TEXT\n8 0\n10 0\n20 0\n11 20\n21 0\n72 2\n40 2.5\n1 ABCDEFGHIJ\n",
       "ES0,0;SI0.1809,0.25;" + attrs + "PA0,0LBABCDEFGHIJ\x03"},
      {"a vertical style: full width, the @ family, a quarter turn less",
       "0 TEXT\n8 0\n7 V\n10 0\n20 0\n40 2.5\n1 AB\n",
       "ES0,0;DI0,-1;CO\"FntNam=128,@" + kGothic + "\";AD1,1643,7,80;SA;SI0.225,0.25;" + attrs +
           "PA-35,0LB#A#B\x03;",
       128, "", Styles(Style("V", 4, "romans.shx"))},
      {"a Big5 character whose trail byte is a backslash still breaks at \\P",
       "0 MTEXT\n8 0\n10 0\n20 0\n41 0\n1 \xA5\x5C\\P\xA5\x5C\n",
       "ES-0.259,-0.167;CO\"FntNam=136,MingLiU\";AD1,1643,7,155;SA;" + attrs +
           "SI0.2475,0.25;PA0,-100LB\xA5\x5C\r\n\xA5\x5C\x03",
       136},
      {"direction (0, -1) turns an MTEXT to 3/2 pi", "0 MTEXT\n8 0\n10 0\n20 0\n11 0\n21 -1\n1 a\n",
       "ES-0.259,-0.167;DI0,-1;" + attrs + "SI0.1867,0.25;PA-100,0LBa\x03"},
      {"direction (-1, 0) turns it half round", "0 MTEXT\n8 0\n10 0\n20 0\n11 -1\n21 0\n1 a\n",
       "ES-0.259,-0.167;DI-1,0;" + attrs + "SI0.1867,0.25;PA0,100LBa\x03"},
  };
  for (const TLabelCase& c : cases)
    EXPECT_EQ(Draw(c.entities, c.charset, c.header, c.tables), c.hpgl) << c.what;
}

// Justifications 1, 2 and 4 with both alignment points at the anchor (as
// many writers put them): there is no span to fill, so the label keeps the
// size of a left-aligned one (0.7 of the height a character) and is placed
// by its length and height at the anchor. Four characters of 1.75 are 7
// long, 2.5 high.
TEST(DxfText, AlignedTextsAtOnePointArePlacedByTheirLength) {
  const struct {
    int horizontal, vertical;
    double angle;
    const char* start;  // where the label starts, plotter units
  } cases[] = {
      {0, 0, 0, "PA4000,2000LB"},   // left: at the anchor (100, 50)
      {1, 0, 0, "PA3860,2000LB"},   // centre: 3.5 to the left
      {2, 0, 0, "PA3720,2000LB"},   // right: 7 to the left
      {4, 0, 0, "PA3860,1950LB"},   // middle: and half the height down
      {2, 0, 90, "PA4000,1720LB"},  // right, turned: 7 below
      {4, 0, 90, "PA4050,1860LB"},  // middle, turned: half the height to the right
      {0, 3, 0, "PA4000,1900LB"},   // top: the height down
      {1, 2, 0, "PA3860,1950LB"},   // middle centre
      {2, 1, 0, "PA3720,2025LB"},   // bottom right: the base line over the descenders
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.horizontal) + "/" + std::to_string(c.vertical));
    const std::string body =
        Draw("0 TEXT\n8 0\n10 100\n20 50\n11 100\n21 50\n40 2.5\n50 " + std::to_string(c.angle) + "\n72 " +
             std::to_string(c.horizontal) + "\n73 " + std::to_string(c.vertical) + "\n1 ABCD\n");
    EXPECT_NE(body.find("SI0.1575,0.25;"), std::string::npos) << body;
    EXPECT_NE(body.find(c.start), std::string::npos) << body;
  }
  // Points apart: the label starts at the first and fills the span, as
  // before (right-aligned over 20: a pitch of 20.1 / 4, 0.09 of it the SI width).
  const std::string spread = Draw("0 TEXT\n8 0\n10 0\n20 0\n11 20\n21 0\n72 2\n40 2.5\n1 ABCD\n");
  EXPECT_NE(spread.find("SI0.4522,0.25;"), std::string::npos) << spread;
  EXPECT_NE(spread.find("PA0,0LB"), std::string::npos) << spread;
}

// The mends: texts that the character-set rules would lose or garble, and
// bytes that would end a label or a quoted font name early.
TEST(DxfText, TextsKeepTheirCharactersAndCannotEndTheLabel) {
  const std::string attrs = "SP7;PW0,7;LT;";
  const std::string ansi = "9 $DWGCODEPAGE\n3 ANSI_1252\n";
  const TLabelCase cases[] = {
      {"an MTEXT \\U+041b in Shift-JIS is the JIS pair of the Cyrillic letter",
       "0 MTEXT\n8 0\n10 0\n20 0\n1 \\U+041b\\U+0438\n",
       "ES-0.259,-0.167;CO\"FntNam=128," + kGothic + "\";AD1,1643,7,80;SA;" + attrs +
           "SI0.1867,0.25;PA0,-100LB'-'Z\x03"},
      {"ANSI_1252 Strasse stays single-byte, its sharp s as ss (the font has kana there)",
       "0 TEXT\n8 0\n10 0\n20 0\n40 2.5\n1 Stra\xDF"
       "e\n",
       "ES0,0;SI0.1575,0.25;" + attrs + "PA0,0LBStrasse\x03", 128, ansi},
      {"a UTF-8 text of AC1021 becomes code page 1252",
       "0 TEXT\n8 0\n10 0\n20 0\n40 2.5\n1 Gr\xC3\xB6\xC3\x9F"
       "e\n",
       "ES0,0;SI0.1575,0.25;" + attrs +
           "PA0,0LBGr\xF6"
           "sse\x03",
       128, "9 $ACADVER\n1 AC1021\n" + ansi},
      {"a UTF-8 character code page 1252 lacks becomes ?, and so do broken bytes",
       "0 TEXT\n8 0\n10 0\n20 0\n40 2.5\n1 \xD0\x9B!\xC3(\n",
       "ES0,0;SI0.1575,0.25;" + attrs + "PA0,0LB?!?(\x03", 128, "9 $ACADVER\n1 AC1024\n" + ansi},
      // The single-byte stroke font holds half-width katakana at code page
      // 1252's degree sign: the sign comes from the JIS font.
      {"%%d of code page 1252 is the JIS degree sign", "0 TEXT\n8 0\n10 0\n20 0\n40 2.5\n1 20%%dC\n",
       "ES0,0;SI0.1575,0.25;" + attrs +
           "PA0,0LB20\x03"
           "CO\"FntNam=0," +
           kGothic +
           "\";AD1,1643,7,80;SA;LB!k\x03"
           "CO\"FntNam=0\";SS;LBC\x03",
       128, ansi},
      {"byte 3 and control bytes leave the text, '\"' the font name",
       "0 TEXT\n8 0\n7 Q\n10 0\n20 0\n40 2.5\n1 ab\x03SP5;\x01"
       "cd\n",
       "ES0,0;CO\"FntNam=1,Arial\";SD1,48;SI0.1575,0.25;" + attrs + "PA0,0LBabSP5;cd\x03", 128, "",
       Styles(Style("Q", 0,
                    "Ar\"i\x02"
                    "al.ttf"))},
      {"a font code's '\"' is dropped", "0 MTEXT\n8 0\n10 0\n20 0\n1 \\fAr\"ial;x\n",
       "ES-0.259,-0.167;CO\"FntNam=1,Arial\";SD1,48;" + attrs + "SI0.1867,0.25;PA0,-100LBx\x03"},
      {"only \\f and \\F name fonts; \\p skips its argument, other codes two bytes",
       "0 MTEXT\n8 0\n10 0\n20 0\n1 a\\pxi-3,l5;b\\Xc\\Nd\n",
       "ES-0.259,-0.167;" + attrs + "SI0.1867,0.25;PA0,-100LBabcd\x03"},
  };
  for (const TLabelCase& c : cases)
    EXPECT_EQ(Draw(c.entities, c.charset, c.header, c.tables), c.hpgl) << c.what;
}

// Code page 1252 characters at the codes where the single-byte stroke font
// holds half-width katakana (A1..DF) or nothing: a TEXT draws as the text
// written with their stand-ins would, its degree, plus-minus and diameter
// signs as their "%%" codes, its accented capitals as the base letter with
// an ASCII mark over it (under it for the cedilla), placed by the base
// letters; the small accented letters stay.
TEST(DxfText, Ansi1252CharactersWithoutGlyphsDrawAsTheirStandIns) {
  const std::string ansi = "9 $DWGCODEPAGE\n3 ANSI_1252\n";
  auto text = [&](std::string_view t) {
    return Draw("0 TEXT\n8 0\n10 0\n20 0\n40 2.5\n72 1\n11 5\n21 0\n1 " + std::string(t) + "\n", 128, ansi);
  };
  const struct {
    const char* raw;
    const char* same;
  } texts[] = {
      {"Stra\xDF"
       "e \xC6\x8C\xDE\xC5",
       "Strasse AEOETHA"},
      {"45\xB0 \xD8"
       "12 \xB1"
       "0.1",
       "45%%d %%c12 %%p0.1"},
      {"\\U+00B0 \xA9\xBD\xB2 \xFC", "%%d (C)1/22 \xFC"},
      {"5%\xB0 %\xB1", "5%%%%%d %%%%%p"},  // a "%" before a sign stays a "%"
  };
  for (const auto& c : texts) EXPECT_EQ(text(c.raw), text(c.same)) << c.same;
  // A vertical style draws full-width letters: no marks, the signs from
  // the full-width codes.
  auto vertical = [&](std::string_view t) {
    return Draw("0 TEXT\n8 0\n7 V\n10 0\n20 0\n40 2.5\n1 " + std::string(t) + "\n", 128, ansi,
                Styles(Style("V", 4, "txt")));
  };
  EXPECT_EQ(vertical("\xC4 45\xB0"), vertical("A 45%%d"));

  const struct {
    const char* raw;
    const char* plain;   // the same letters without their accents
    const char* labels;  // from the first label on
  } accented[] = {
      {"\xC4rger \xD6l", "Arger Ol",
       "LBA\x03"
       "CP-1,0.25;LB\"\x03"
       "CP0,-0.25;LBrger \x03LBO\x03"
       "CP-1,0.25;LB\"\x03"
       "CP0,-0.25;LBl\x03"},
      {"\\U+00C9t\xE9", "Et\xE9",
       "LBE\x03"
       "CP-1,0.25;LB'\x03"
       "CP0,-0.25;LBt\xE9\x03"},
      {"\xD1o \xC7"
       "a",
       "No Ca",
       "LBN\x03"
       "CP-1,0.4;LB~\x03"
       "CP0,-0.4;LBo \x03LBC\x03"
       "CP-1,0;LB,\x03LBa\x03"},
  };
  for (const auto& c : accented) {
    const std::string body = text(c.raw), plain = text(c.plain);
    const std::size_t at = body.find("LB");
    ASSERT_NE(at, std::string::npos) << body;
    EXPECT_EQ(body.substr(0, at), plain.substr(0, plain.find("LB"))) << c.plain;
    EXPECT_EQ(body.substr(at), c.labels) << c.plain;
  }

  // An MTEXT is one label: the signs come from the single-byte font, the
  // capitals lose their accents.
  const struct {
    const char* raw;
    const char* label;
  } mtexts[] = {
      {"45%%d \\U+00B0", "LB45\xDF \xDF\x03"},
      {"%%c12 %%p0.1 \xB1",
       "LB\xF8"
       "12 +-0.1 +-\x03"},
      {"\\U+00DC\xDF \xE9\xC4",
       "LBUss \xE9"
       "A\x03"},
  };
  for (const auto& c : mtexts) {
    const std::string body = Draw("0 MTEXT\n8 0\n10 0\n20 0\n1 " + std::string(c.raw) + "\n", 128, ansi);
    EXPECT_NE(body.find(c.label), std::string::npos) << c.raw << "\n" << body;
  }
}

// Texts of a block are stored and written for each copy of an insert, turned
// and scaled with it; the MTEXT after the TEXT has the same spacing and
// direction, so only its size is written.
TEST(DxfText, BlockTextsFollowTheInsert) {
  const std::string blocks =
      "0 SECTION\n2 BLOCKS\n0 BLOCK\n8 0\n2 B\n70 0\n10 0\n20 0\n"
      "0 TEXT\n8 0\n10 1\n20 0\n40 2.5\n1 A\n0 MTEXT\n8 0\n10 0\n20 0\n1 M\n0 ENDBLK\n8 0\n0 ENDSEC\n";
  std::string text = Pairs("0 SECTION\n2 TABLES\n") + Pairs(kStandard) + Pairs("0 ENDSEC\n") + Pairs(blocks) +
                     Pairs(
                         "0 SECTION\n2 ENTITIES\n0 INSERT\n8 0\n2 B\n10 10\n20 0\n41 2\n42 2\n50 90\n70 2\n"
                         "44 5\n0 ENDSEC\n0 EOF\n");
  EXPECT_EQ(Body(text, 128),
            "ES0,-1;DI0,1;SI0.315,0.5;SP7;PW0,7;LT;PA400,80LBA\x03PA600,80LBA\x03"
            "SI0.3735,0.5;PA600,0LBM\x03PA800,0LBM\x03");
}

// The inline codes: what each leaves of the text and what it sets.
std::string Describe(const kv::MTextFormatting& f) {
  std::string d;
  auto real = [&](const char* name, double v) {
    if (!kv::IsDxfUnset(v)) d += std::string(" ") + name + "=" + std::to_string(v);
  };
  if (!f.font.empty()) d += " font=" + f.font;
  if (f.colour >= 0) d += " C=" + std::to_string(f.colour);
  real("H", f.mainHeight);
  real("h", f.stackedHeight);
  real("Hx", f.mainFactor);
  real("hx", f.stackedFactor);
  real("W", f.widthFactor);
  real("T", f.tracking);
  real("Q", f.oblique);
  if (f.alignment >= 0) d += " A=" + std::to_string(f.alignment);
  if (f.hasStacked) d += " stacked=" + f.stacked;
  return d;
}

TEST(DxfText, MTextCodesAreRead) {
  const struct {
    const char* text;
    const char* main;
    const char* set;
  } cases[] = {
      {"{\\Oab\\o}\\L{c}\\l", "abc", ""},
      {"a\\~b\\\\c\\{d\\}",
       "a\x01"
       "b\\c{d}",
       ""},
      {"\\C3;x\\C5;y", "xy", " C=3"},
      {"\\C300;x\\c5;y", "xy", " C=5"},
      {"\\H2.5x;\\H3;\\H4;\\H0.5x;\\H9;a", "a", " H=3.000000 h=4.000000 Hx=2.500000 hx=0.500000"},
      {"\\H200x;\\H2x;a", "a", " Hx=2.000000"},
      {"\\W0.01;\\W0.8;\\W2;a", "a", " W=0.800000"},
      {"\\T5;\\T2;\\T3;a", "a", " T=2.000000"},
      {"\\Q300;\\Q10;a", "a", " Q=-1.047198"},
      {"\\Q86;a", "a", ""},
      {"\\A3;\\A1;\\A2;a", "a", " A=1"},
      {"a\\Pb\\P", "a\r\nb\r\n", ""},
      {"\\fArial|b0|i1;\\fTimes;\\Fromans.shx;x", "x", " font=Arial"},
      {"\\Fromans.shx;x", "x", " font=romans.shx"},
      {"%%c%%D%%p%%o%%U%%%%%065%x", "\x83\xB3\x81\x8B\x81\x7D%A%x", ""},
      {"\\U+00B0\\U+2205\\U+00B1\\U+00b", "\x81\x8B\x83\xB3\x81\x7D+00b", ""},
      {"\\S1^ 2;\\S3^ 4;x y", "1234x y", ""},
      {"x\\S1^ 2;", "x", " stacked=1\r\n2"},
      {"x\\S1/2", "x", " stacked=1/2"},
      {"\x83\\\\P", "\x83\\\r\n", ""},
  };
  for (const auto& c : cases) {
    kv::TDxfTextConverter conv;
    kv::MTextFormatting f;
    EXPECT_EQ(kv::ParseMTextFormatting(c.text, 128, conv, f), c.main) << c.text;
    EXPECT_EQ(Describe(f), c.set) << c.text;
  }
}

// Attachment points 1..9: left, centre and right columns, top, middle and
// bottom rows (reference width 10, first line 4 wide, block 6 high, height 2).
TEST(DxfText, AttachmentPointsMoveTheStart) {
  const struct {
    int32_t attachment;
    double dx, dy;
  } cases[] = {{1, 0, -2}, {2, -2, -2}, {3, -10, -2}, {5, -2, 1}, {7, 0, 4}, {9, -10, 4}, {0, 0, -2}};
  for (const auto& c : cases) {
    double dx = 0, dy = 0;
    kv::OffsetForAttachment(c.attachment, 10, 4, 6, 2, dx, dy);
    EXPECT_EQ(dx, c.dx) << c.attachment;
    EXPECT_EQ(dy, c.dy) << c.attachment;
  }
}

TEST(DxfText, WrappingCountsCharactersOfTheKind) {
  const struct {
    const char* what;
    std::string text;
    int32_t kind;
    uint8_t charset;
    double width;
    const char* wrapped;
    int32_t lines, first;
  } cases[] = {
      {"no width: markers become spaces",
       "a\x01"
       "b c",
       48, 128, 0, "a b c", 1, 5},
      {"a marker does not break",
       "ab\x01"
       "cd ef",
       48, 128, 4, "ab cd\r\nef", 2, 5},
      {"a word longer than the width stays whole", "abcdefgh ij", 48, 128, 3, "abcdefgh\r\nij", 2, 8},
      {"paragraphs end lines", "ab\r\ncd", 48, 128, 100, "ab\r\ncd", 2, 2},
      {"JIS pairs break at the full-width space", "#A#B!!#C#D", 80, 128, 2.5, "#A#B\r\n#C#D", 2, 2},
      {"Big5 breaks at A1 40", "\xA4\x40\xA4\x40\xA1\x40\xA4\x40", 255, 136, 2.5,
       "\xA4\x40\xA4\x40\r\n\xA4\x40", 2, 2},
  };
  for (const auto& c : cases) {
    const kv::TWrappedText w = kv::WrapMTextLines(c.text, c.kind, c.charset, c.width, 1.0);
    EXPECT_EQ(w.text, c.wrapped) << c.what;
    EXPECT_EQ(w.lines, c.lines) << c.what;
    EXPECT_EQ(w.firstLength, c.first) << c.what;
  }
}

// ---- MTEXT placement against ezdxf ---------------------------------------------------------

// One label the reader wrote: where it starts (millimetres) and its text.
struct TPlacedLabel {
  double x, y;
  std::string text;
};

std::vector<TPlacedLabel> PlacedLabels(const std::string& body) {
  std::vector<TPlacedLabel> out;
  std::size_t at = 0;
  while ((at = body.find("PA", at)) != std::string::npos) {
    const std::size_t lb = body.find("LB", at);
    const std::size_t end = lb == std::string::npos ? lb : body.find('\x03', lb);
    if (end == std::string::npos) break;
    const std::string pair = body.substr(at + 2, lb - at - 2);
    const std::size_t comma = pair.find(',');
    if (comma != std::string::npos && pair.find_first_not_of("-0123456789.,") == std::string::npos)
      out.push_back({std::stod(pair.substr(0, comma)) / 40, std::stod(pair.substr(comma + 1)) / 40,
                     body.substr(lb + 2, end - lb - 2)});
    at = end;
  }
  return out;
}

// Every attachment point, with and without a reference width (one wider
// and one narrower than the text, which then wraps), one line and three,
// turned by group 50 and by the direction of groups 11 and 21: each line
// holds the point its attachment column gives (start, middle or end)
// where ezdxf lays it out, within a character height. A right attachment
// ends every line at the insertion point, a centred one centres each.
TEST(DxfTextOracle, MTextLinesStandWhereEzdxfPutsThem) {
  const std::string python = "/usr/bin/python3";
  if (kvtest::RunTool({python, "-c", "import ezdxf"}, "/dev/null") != 0)
    GTEST_SKIP() << "python3-ezdxf is not installed (scripts/install-deps)";
  struct TCase {
    std::string what, entity;
  };
  std::vector<TCase> cases;
  const char* const widths[] = {"", "41 200\n", "41 30\n"};
  // One word, two words (that wrap in the narrow box) and three lines.
  const char* const texts[] = {"ABCDEFGH", "ABCD EFGH", "ABCD\\PEFGHIJ\\PKL"};
  const char* const turns[] = {"50 30\n", "11 0.8660254\n21 0.5\n"};
  for (int a = 1; a <= 9; ++a)
    for (const char* width : widths)
      for (const char* text : texts)
        for (const char* turn : turns) {
          // ezdxf's layout wraps a centred or right-attached text of several
          // words that has no reference width (DXF draws it unwrapped).
          if (*width == 0 && a % 3 != 1 && std::string_view(text) == "ABCD EFGH") continue;
          cases.push_back({"attachment " + std::to_string(a) + " width '" + width + "' text '" + text +
                               "' turn '" + turn + "'",
                           std::string("0 MTEXT\n100 AcDbEntity\n8 0\n100 AcDbMText\n10 100\n20 50\n40 5\n") +
                               width + "71 " + std::to_string(a) + "\n" + turn + "1 " + text + "\n"});
        }
  std::string entities;
  for (const TCase& c : cases) entities += c.entity;
  kvtest::TTempHome home;
  const std::string file = home.root() + "/mtext.dxf", lines = home.root() + "/lines.txt",
                    report = home.root() + "/report.txt";
  {
    std::ofstream out(file, std::ios::binary);
    out << Pairs("0 SECTION\n2 HEADER\n9 $ACADVER\n1 AC1015\n0 ENDSEC\n") << Pairs("0 SECTION\n2 TABLES\n")
        << Pairs(kStandard) << Pairs("0 ENDSEC\n") << Pairs("0 SECTION\n2 ENTITIES\n") << Pairs(entities)
        << Pairs("0 ENDSEC\n0 EOF\n");
  }
  const std::string script = std::string(KORVANE_SOURCE_DIR) + "/tests/importers/dxf_mtext_oracle.py";
  ASSERT_EQ(kvtest::RunTool({python, script, file}, lines, report), 0) << kvtest::ReadText(report);
  // ezdxf's lines of each entity, in order.
  std::vector<std::vector<std::pair<double, double>>> theirs(cases.size());
  {
    std::ifstream in(lines);
    std::string line;
    while (std::getline(in, line)) {
      std::vector<std::string> f;
      std::istringstream fields(line);
      for (std::string part; std::getline(fields, part, '\t');) f.push_back(part);
      ASSERT_EQ(f.size(), 5u) << line;
      const std::size_t index = std::stoul(f[0]);
      ASSERT_LT(index, cases.size());
      theirs[index].emplace_back(std::stod(f[3]), std::stod(f[4]));
    }
  }
  const double height = 5, pitch = 0.83 * height;  // the stroke font's pitch of a single-byte MTEXT
  const double c30 = std::cos(std::numbers::pi / 6), s30 = std::sin(std::numbers::pi / 6);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    const std::string body = Draw(cases[i].entity);
    const int column = (cases[i].entity[cases[i].entity.find("\n71 ") + 4] - '1') % 3;
    std::vector<std::pair<double, double>> ours;
    for (const TPlacedLabel& l : PlacedLabels(body)) {
      // Each label line by line, as the interpreter breaks it.
      std::size_t start = 0, k = 0;
      while (start <= l.text.size()) {
        const std::size_t end = std::min(l.text.find("\r\n", start), l.text.size());
        const double length = double(end - start) * pitch;
        const double along = column * 0.5 * length, across = -double(k) * 5.0 / 3.0 * height;
        ours.emplace_back(l.x + along * c30 - across * s30, l.y + along * s30 + across * c30);
        start = end + 2;
        ++k;
      }
    }
    ASSERT_EQ(ours.size(), theirs[i].size()) << body;
    for (std::size_t k = 0; k < ours.size(); ++k)
      EXPECT_LT(std::hypot(ours[k].first - theirs[i][k].first, ours[k].second - theirs[i][k].second), height)
          << "line " << k << ": ours (" << ours[k].first << ", " << ours[k].second << "), ezdxf's ("
          << theirs[i][k].first << ", " << theirs[i][k].second << ")\n"
          << body;
  }
}

// ---- the ezdxf oracle ---------------------------------------------------------------------

std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    out += kDigits[uint8_t(c) >> 4];
    out += kDigits[uint8_t(c) & 15];
  }
  return out;
}

std::string Unhex(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out += char(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  return out;
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | c >> 6);
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | c >> 12);
    out += char(0x80 | (c >> 6 & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | c >> 18);
    out += char(0x80 | (c >> 12 & 0x3F));
    out += char(0x80 | (c >> 6 & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

// The labels of one text decoded as the plot draws them: JIS pairs (kind
// 80, and the double-byte labels of the sets whose alternate font is the
// JIS one) through Shift-JIS, other full-width pairs and single bytes by
// the set's code page. The pieces of a TEXT follow each other; an MTEXT's
// stacked label, its lines and non-breaking markers are blanks.
std::string DecodedLabels(const std::vector<kv::TDxfLabelText>& labels, uint8_t charset, bool mtext) {
  std::string out;
  std::u32string chars;
  const bool jisFont =
      charset != kv::kCharsetHangeul && charset != kv::kCharsetGb2312 && charset != kv::kCharsetBig5;
  for (const kv::TDxfLabelText& l : labels) {
    std::string bytes = l.text;
    const bool jis = l.kind == kv::kTextKindJis || (l.kind == kv::kTextKindWide && jisFont);
    if (jis) kv::JisTextToSjis(bytes);
    kv::DecodeLabelText(bytes, jis ? kv::kCharsetShiftJis : charset, l.kind != kv::kTextKindSingle, chars);
    // The stroke font's raised small circle (its semi-voiced mark) is the
    // degree sign of a code page 1252 MTEXT.
    if (charset == 0 && l.kind == kv::kTextKindSingle)
      std::replace(chars.begin(), chars.end(), U'\u00DF', U'\u00B0');
    if (mtext && !out.empty()) out += ' ';
    for (const char32_t c : chars) AppendUtf8(out, c < 32 ? U' ' : c);
  }
  return out;
}

// Every TEXT and MTEXT of librecad-data and of the ezdxf fixtures has the
// words of ezdxf's plain text (the rules where the two read codes apart
// are listed in dxf_text_oracle.py).
TEST(DxfTextOracle, LabelsHaveTheWordsOfEzdxf) {
  const std::string python = "/usr/bin/python3";
  if (kvtest::RunTool({python, "-c", "import ezdxf"}, "/dev/null") != 0)
    GTEST_SKIP() << "python3-ezdxf is not installed (scripts/install-deps)";
  namespace fs = std::filesystem;
  std::vector<std::string> files;
  for (const fs::path& root : {fs::path(KORVANE_FIXTURES) / "dxf", fs::path("/usr/share/librecad")}) {
    if (!fs::is_directory(root)) continue;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
      const std::string ext = e.path().extension();
      if (ext == ".dxf" || ext == ".DXF") files.push_back(e.path());
    }
  }
  std::sort(files.begin(), files.end());
  kvtest::TTempHome home;
  const std::string script = std::string(KORVANE_SOURCE_DIR) + "/tests/importers/dxf_text_oracle.py";
  const std::string extract = home.root() + "/extract.txt", ours = home.root() + "/ours.txt",
                    report = home.root() + "/report.txt";
  std::vector<std::string> argv = {python, script, "extract", extract};
  argv.insert(argv.end(), files.begin(), files.end());
  ASSERT_EQ(kvtest::RunTool(argv, "/dev/null", report), 0) << kvtest::ReadText(report);

  std::ifstream in(extract);
  std::ofstream mine(ours);
  std::string line;
  int texts = 0;
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::istringstream fields(line);
    for (std::string part; std::getline(fields, part, '\t');) f.push_back(part);
    ASSERT_EQ(f.size(), 6u) << line;
    const auto charset = uint8_t(std::stoi(f[2]));
    kv::TDxfTextContext context;
    context.utf8Texts = f[3] == "1";
    const auto labels = kv::DxfLabelTexts(context, Unhex(f[4]), f[1] == "MTEXT", charset);
    mine << Hex(DecodedLabels(labels, charset, f[1] == "MTEXT")) << "\n";
    ++texts;
  }
  mine.close();
  EXPECT_GT(texts, 500);
  EXPECT_EQ(kvtest::RunTool({python, script, "compare", extract, ours}, report), 0)
      << kvtest::ReadText(report);
}

}  // namespace
