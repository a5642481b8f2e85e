// The DXF group-code writer group by group: the number form of reals under
// either decimal separator, hexadecimal values, code widths, attributes,
// handles of table records and blocks, and the conditional groups of the
// entity records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "exporters/dxf/dl_dxf.h"
#include "exporters/dxf/dl_writer_a.h"
#include "tests/locale_helper.h"

namespace kv {
namespace {

using TGroups = std::vector<std::pair<std::string, std::string>>;

// The groups of a text: codes without their padding, values as written.
TGroups GroupsOf(const std::string& text) {
  // Parsing starts at the beginning and takes two lines for each group. A code without a value
  // line gets an empty value, because reading at the end of the text yields an empty string.
  TGroups groups;
  std::size_t at = 0;
  // Returns the text up to the next CR LF and moves past it. A last line without a terminator is
  // returned whole, and setting the position to the size ends the loop.
  const auto line = [&] {
    const std::size_t end = text.find("\r\n", at);
    std::string s = text.substr(at, end - at);
    at = end == std::string::npos ? text.size() : end + 2;
    return s;
  };
  while (at < text.size()) {
    // The code must be read in a statement of its own: both reads move the same position, and the
    // code comes first in the text.
    std::string code = line();
    // Just the code is trimmed. Padding in a value stays visible to the tests, which compare
    // values as written.
    code.erase(0, code.find_first_not_of(' '));
    groups.emplace_back(code, line());
  }
  return groups;
}

TEST(DxfGroups, RealsAreWrittenRoundedAndWithAPointUnderEitherLocale) {
  // The expected texts follow one pattern: up to seventeen significant digits and at most sixteen
  // decimals, then trailing zeros cut down to one decimal. So 0.1 stays short, while 3.175 shows
  // the nearest double as 3.1749999999999998. NaN is written as zero.
  const std::pair<double, const char*> cases[] = {
      {0.0, "0.0"},
      {1.0, "1.0"},
      {-0.5, "-0.5"},
      {2.5, "2.5"},
      {3.75, "3.75"},
      {12.5, "12.5"},
      {-3.0, "-3.0"},
      {0.1, "0.1"},
      {0.03937007874016, "0.03937007874016"},
      {286.3055555555555, "286.30555555555549"},
      {3.175, "3.1749999999999998"},
      {44.45, "44.450000000000003"},
      // The zero in the sixteenth decimal is cut as well.
      {0.123456789012345, "0.123456789012345"},
      {1e20, "1E20"},
      {-1e20, "-1E20"},
      // Seventeen integer digits still fixed, eighteen in exponent form.
      {12345678901234568.0, "12345678901234568.0"},
      {1e17, "1E17"},
      {-1.5e17, "-1.5E17"},
      {123456789012345678.0, "1.2345678901234568E17"},
      // Below the last decimal: zero, without a sign.
      {1e-20, "0.0"},
      {-1e-20, "0.0"},
      {-0.0, "0.0"},
      {1.6e-16, "0.0000000000000002"},
      {std::numeric_limits<double>::quiet_NaN(), "0.0"},
  };
  kv::test::UnderEachLocale([&] {
    // A new writer for each locale keeps the passes independent, so every pass must produce the
    // same text with a point, also where the locale's separator is a comma.
    DL_WriterA w;
    for (const auto& [value, text] : cases) w.WriteReal(40, value);
    std::string expected;
    // Code 40 is padded to three places, hence the leading blank.
    for (const auto& [value, text] : cases) expected += std::string(" 40\r\n") + text + "\r\n";
    EXPECT_EQ(w.Text(), expected);
  });
}

TEST(DxfGroups, CodesAreRightAlignedInThreeAndValuesPlain) {
  DL_WriterA w;
  w.WriteInt(5, -7);
  // An empty value still takes its line. Without it the reader would take the next code for the
  // value and every later pair would be shifted.
  w.WriteString(10, "");
  w.WriteInt(100, 2147483647);
  // A code of four digits goes beyond the three places and is written whole.
  w.WriteString(1071, "x y");
  // Hexadecimal values have at least two digits: 0 becomes 00 and 10 becomes 0A, while 4095 stays
  // FFF with no further padding.
  for (uint32_t v : {0u, 10u, 48u, 255u, 4095u, 0xFFFFFFu}) w.WriteHex(5, v);
  EXPECT_EQ(w.Text(),
            "  5\r\n-7\r\n"
            " 10\r\n\r\n"
            "100\r\n2147483647\r\n"
            "1071\r\nx y\r\n"
            "  5\r\n00\r\n  5\r\n0A\r\n  5\r\n30\r\n  5\r\nFF\r\n  5\r\nFFF\r\n  5\r\nFFFFFF\r\n");
}

TEST(DxfGroups, AttributesWriteOnlyWhatIsSet) {
  DL_WriterA w;
  // -999 and empty strings spell out the unset state, and the default constructor on the next line
  // must give the same result: no groups at all.
  w.WriteEntityAttributes(DL_Attributes("", -999, -999, ""));
  w.WriteEntityAttributes(DL_Attributes());
  EXPECT_EQ(w.Text(), "");

  DL_Attributes a("7", 3, 25, "DASHED");
  // The true colour is written as a decimal number: 0x00FF80 is 255 * 256 + 128 = 65408. It comes
  // in addition to the indexed colour in group 62, not in place of it.
  a.SetTrueColour(0x00FF80);
  a.SetLineTypeScale(0.5);
  w.WriteEntityAttributes(a);
  EXPECT_EQ(
      GroupsOf(w.Text()),
      (TGroups{{"8", "7"}, {"62", "3"}, {"420", "65408"}, {"370", "25"}, {"6", "DASHED"}, {"48", "0.5"}}));
  // The getter answers "bylayer" for an unset line type, although the entity groups above leave
  // the type out.
  EXPECT_EQ(DL_Attributes().LineType(), "bylayer");
}

TEST(DxfGroups, HandlesCountFromThirtyAndFixedOnesLeaveTheCounter) {
  // The counter goes 30, 31, 32, 33, 34: WriteHandle uses 30, IncHandle skips 31, the entity takes
  // 32, and the line-type record takes 33.
  DL_WriterA w;
  EXPECT_EQ(w.GetNextHandle(), 0x30);
  w.WriteHandle(5);
  w.IncHandle();
  w.WriteEntity("LINE");
  // The fixed handle 12 is written without moving the counter; a handle of 0 in the next call asks
  // for the next free one instead.
  w.WriteTableRecord(dxfAppIdRecord, 0x12);
  w.WriteTableRecord(dxfLineTypeRecord, 0);
  EXPECT_EQ(w.GetNextHandle(), 0x34);
  EXPECT_EQ(GroupsOf(w.Text()), (TGroups{{"5", "30"},
                                         {"0", "LINE"},
                                         {"5", "32"},
                                         {"0", "APPID"},
                                         {"5", "12"},
                                         {"100", "AcDbSymbolTableRecord"},
                                         {"100", "AcDbRegAppTableRecord"},
                                         {"0", "LTYPE"},
                                         {"5", "33"},
                                         {"100", "AcDbSymbolTableRecord"},
                                         {"100", "AcDbLinetypeTableRecord"}}));
}

TEST(DxfGroups, LayerRecords) {
  const DL_Dxf dxf;
  // One layer to write, with the complete record that it must add to the text.
  struct TCase {
    const char* name;
    int32_t colour, lineWeight;
    const char* lineType;
    TGroups expected;
  };
  const TCase cases[] = {
      // "0" keeps handle 10 wherever it stands.
      {"0",
       7,
       0,
       "CONTINUOUS",
       {{"0", "LAYER"},
        {"5", "10"},
        {"100", "AcDbSymbolTableRecord"},
        {"100", "AcDbLayerTableRecord"},
        {"2", "0"},
        {"70", "0"},
        {"62", "7"},
        {"6", "CONTINUOUS"},
        {"370", "0"},
        {"390", "0F"}}},
      // Off (a negative colour stays), not plotted whatever the case.
      {"DefPoints",
       -7,
       0,
       "CONTINUOUS",
       {{"0", "LAYER"},
        {"5", "31"},
        {"100", "AcDbSymbolTableRecord"},
        {"100", "AcDbLayerTableRecord"},
        {"2", "DefPoints"},
        {"70", "0"},
        {"62", "-7"},
        {"6", "CONTINUOUS"},
        {"290", "0"},
        {"370", "0"},
        {"390", "0F"}}},
      // Colour 256 and more: 7; no line type: "bylayer"; lineweight -1: none.
      {"12",
       256,
       -1,
       "",
       {{"0", "LAYER"},
        {"5", "32"},
        {"100", "AcDbSymbolTableRecord"},
        {"100", "AcDbLayerTableRecord"},
        {"2", "12"},
        {"70", "0"},
        {"62", "7"},
        {"6", "bylayer"},
        {"390", "0F"}}},
  };
  // All cases share one writer, so the handles depend on their order: "0" takes none from the
  // counter, "DefPoints" gets 31 and "12" gets 32.
  DL_WriterA w;
  w.WriteHandle(5);  // the counter is at 31 when the layers start
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The number of groups written so far marks where the new record starts, so each case compares
    // just its own groups.
    const std::size_t before = GroupsOf(w.Text()).size();
    // The layer's name comes from DL_LayerData. The layer inside the attributes must not show up,
    // which the name "ignored" would reveal.
    dxf.EmitLayer(w, DL_LayerData{c.name, 0}, DL_Attributes("ignored", c.colour, c.lineWeight, c.lineType));
    const TGroups all = GroupsOf(w.Text());
    EXPECT_EQ(TGroups(all.begin() + std::ptrdiff_t(before), all.end()), c.expected);
  }
  const std::string text = w.Text();
  // A layer without a name writes nothing and takes no handle, so the counter still stands at 33
  // after 30, 31 and 32 were used.
  dxf.EmitLayer(w, DL_LayerData{"", 0}, DL_Attributes());
  EXPECT_EQ(w.Text(), text);
  EXPECT_EQ(w.GetNextHandle(), 0x33);
}

TEST(DxfGroups, LineTypeRecordsTakeTheirRowsFromTheCallersTable) {
  // The rows are found without regard to case, but the record keeps the caller's spelling:
  // "dashdot2" finds DASHDOT2 and is written in small letters.
  const std::vector<DL_LineTypeRow> table = {
      {"CONTINUOUS", "Solid line", 0.0, {}},
      {"DASHDOT2", "Dash dot (.5x) _._._._._._._._._._._._._._._.", 12.7, {6.35, -3.175, 0, -3.175}},
  };
  const DL_Dxf dxf;
  const TGroups head = {{"100", "AcDbSymbolTableRecord"}, {"100", "AcDbLinetypeTableRecord"}};
  // The record's start is left out here because it varies only in the handle, which the loop adds.
  struct TCase {
    const char* name;
    TGroups expected;  // after the record's start
  };
  // Group 73 counts the dashes and 40 gives the pattern length. Each dash then has a 49 with its
  // length, negative for a gap and 0 for a dot, followed by a 74.
  const TCase cases[] = {
      {"Continuous",
       {{"2", "Continuous"}, {"70", "0"}, {"3", "Solid line"}, {"72", "65"}, {"73", "0"}, {"40", "0.0"}}},
      {"dashdot2",
       {{"2", "dashdot2"},
        {"70", "0"},
        {"3", "Dash dot (.5x) _._._._._._._._._._._._._._._."},
        {"72", "65"},
        {"73", "4"},
        {"40", "12.699999999999999"},
        {"49", "6.3499999999999996"},
        {"74", "0"},
        {"49", "-3.1749999999999998"},
        {"74", "0"},
        {"49", "0.0"},
        {"74", "0"},
        {"49", "-3.1749999999999998"},
        {"74", "0"}}},
      // Not in the table: the record ends after its flags.
      {"BYLAYER", {{"2", "BYLAYER"}, {"70", "0"}}},
      {"HIDDEN", {{"2", "HIDDEN"}, {"70", "0"}}},
  };
  // CONTINUOUS and BYLAYER have the fixed handles 16 and 15, in any case; the other two names take
  // theirs from the counter.
  const char* handles[] = {"16", "30", "15", "31"};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    DL_WriterA w;
    // Moving the counter on for the last case shows that its handle is really drawn from it: 31
    // instead of 30.
    if (i == 3) w.IncHandle();
    dxf.EmitLineType(w, DL_LineTypeData{cases[i].name, 0}, table);
    TGroups expected = {{"0", "LTYPE"}, {"5", handles[i]}};
    expected.insert(expected.end(), head.begin(), head.end());
    expected.insert(expected.end(), cases[i].expected.begin(), cases[i].expected.end());
    EXPECT_EQ(GroupsOf(w.Text()), expected);
  }
}

TEST(DxfGroups, LayoutBlocksHaveFixedHandlesInAnyCase) {
  const DL_Dxf dxf;
  // The handles are those of the BLOCK and of its ENDBLK record; a block with an ordinary name
  // takes two from the counter.
  struct TCase {
    const char* name;
    const char* begin;
    const char* end;
    bool paper;  // 67 1
  };
  // The paper-space mark belongs to "*Paper_Space" alone. "*paper_space0" has fixed handles too,
  // but no group 67.
  const TCase cases[] = {
      {"*MODEL_SPACE", "20", "21", false},
      {"*Paper_Space", "1C", "1D", true},
      {"*paper_space0", "24", "25", false},
      {"FRAME", "30", "31", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // With a fresh writer for each case, "FRAME" starts at 30 whatever stands before it in the
    // list.
    DL_WriterA w;
    dxf.EmitBlock(w, DL_BlockData{c.name, 0, 1.5, 2, 0});
    dxf.EmitBlockEnd(w, c.name);
    TGroups expected = {{"0", "BLOCK"}, {"5", c.begin}, {"100", "AcDbEntity"}};
    // The mark sits between the entity class and the layer, so it is inserted here and again for
    // ENDBLK, not appended at the end.
    if (c.paper) expected.push_back({"67", "1"});
    expected.insert(expected.end(), {{"8", "0"},
                                     {"100", "AcDbBlockBegin"},
                                     {"2", c.name},
                                     {"70", "0"},
                                     {"10", "1.5"},
                                     {"20", "2.0"},
                                     {"30", "0.0"},
                                     {"3", c.name},
                                     {"1", ""},
                                     {"0", "ENDBLK"},
                                     {"5", c.end},
                                     {"100", "AcDbEntity"}});
    if (c.paper) expected.push_back({"67", "1"});
    expected.insert(expected.end(), {{"8", "0"}, {"100", "AcDbBlockEnd"}});
    EXPECT_EQ(GroupsOf(w.Text()), expected);
  }
  DL_WriterA w;
  // A block without a name writes nothing at all.
  dxf.EmitBlock(w, DL_BlockData{});
  EXPECT_EQ(w.Text(), "");
}

TEST(DxfGroups, VerticesWriteABulgeOnlyAboveTheTolerance) {
  const DL_Dxf dxf;
  DL_WriterA w;
  // The tolerance applies to the magnitude: 1e-11 is dropped, while -2e-10 is kept with its sign.
  // Small values stay in fixed form, without an exponent.
  dxf.EmitVertex(w, 1, 2, 0, 1e-11);
  dxf.EmitVertex(w, 3, 4, 0, -0.5);
  dxf.EmitVertex(w, 5, 6, 0, -2e-10);
  EXPECT_EQ(GroupsOf(w.Text()), (TGroups{{"10", "1.0"},
                                         {"20", "2.0"},
                                         {"30", "0.0"},
                                         {"10", "3.0"},
                                         {"20", "4.0"},
                                         {"30", "0.0"},
                                         {"42", "-0.5"},
                                         {"10", "5.0"},
                                         {"20", "6.0"},
                                         {"30", "0.0"},
                                         {"42", "-0.0000000002"}}));
}

TEST(DxfGroups, TextWritesItsOptionalGroupsOnlyWhenTheyDiffer) {
  const DL_Dxf dxf;
  // The oblique angle, the flags and the justifications keep their defaults for the first check,
  // so none of their groups may appear there.
  DL_TextData t;
  t.ipx = 10;
  t.ipy = 20;
  t.ipz = 5;  // not written: the insertion point lies in the plane
  t.apx = 30;
  t.apy = 40;
  t.height = 2.5;
  t.xScaleFactor = 1;
  t.text = "A";
  t.style = "KANJI2";
  t.angle = 90;
  // The groups up to the text itself are the same in all the checks that follow. Handle 30 recurs
  // because each check uses a new writer.
  const TGroups head = {{"0", "TEXT"}, {"5", "30"},    {"100", "AcDbEntity"}, {"100", "AcDbText"},
                        {"8", "3"},    {"10", "10.0"}, {"20", "20.0"},        {"30", "0.0"},
                        {"40", "2.5"}, {"1", "A"}};
  // A width factor of 1, or one left unset, writes no group 41.
  for (double widthFactor : {1.0, kDxfUnset}) {
    t.xScaleFactor = widthFactor;
    DL_WriterA w;
    dxf.EmitText(w, t, DL_Attributes("3", -999, -999, ""));
    TGroups expected = head;
    // With nothing but the rotation set, the style follows it directly, and no alignment point is
    // written although apx and apy have values.
    expected.insert(expected.end(), {{"50", "90.0"}, {"7", "KANJI2"}, {"100", "AcDbText"}});
    EXPECT_EQ(GroupsOf(w.Text()), expected) << widthFactor;
  }
  // Now each optional value differs from its default, which fixes the full order of the groups: 51
  // before 50, 41 before the style, and the alignment point between 72 and 73.
  t.obliqueAngle = 15;
  t.xScaleFactor = 0.75;
  t.textGenerationFlags = 2;
  t.hJustification = 5;
  t.vJustification = 1;
  DL_WriterA w;
  dxf.EmitText(w, t, DL_Attributes("3", -999, -999, ""));
  TGroups expected = head;
  expected.insert(expected.end(), {{"51", "15.0"},
                                   {"50", "90.0"},
                                   {"41", "0.75"},
                                   {"7", "KANJI2"},
                                   {"71", "2"},
                                   {"72", "5"},
                                   {"11", "30.0"},
                                   {"21", "40.0"},
                                   {"31", "0.0"},
                                   {"73", "1"},
                                   {"100", "AcDbText"}});
  EXPECT_EQ(GroupsOf(w.Text()), expected);
  // A vertical alignment alone brings the alignment point too.
  t.hJustification = 0;
  DL_WriterA v;
  dxf.EmitText(v, t, DL_Attributes());
  const std::string s = v.Text();
  EXPECT_NE(s.find(" 11\r\n30.0\r\n 21\r\n40.0\r\n 31\r\n0.0\r\n 73\r\n1\r\n"), std::string::npos) << s;
  // A horizontal justification of 0 writes no group of its own, even when the vertical one brings
  // the point.
  EXPECT_EQ(s.find(" 72\r\n"), std::string::npos);
}

TEST(DxfGroups, CrossHatchingAddsTheLineTurnedByAQuarter) {
  const DL_Dxf dxf;
  // The base and offset are written as given: the scale of 2 does not multiply them, and the hatch
  // angle is not added to the line angle.
  DL_HatchData h;
  h.pattern = "ANSI31";
  h.angle = 45;
  h.scale = 2;
  h.lineAngle = 45;
  h.baseX = 1;
  h.baseY = 2;
  h.offsetX = -3;
  h.offsetY = 4;
  // The flag adds a second line at 45 + 90 = 135 degrees through the same base. Its offset is
  // turned as well, (x, y) to (-y, x), so (-3, 4) becomes (-4, -3). Group 78 then counts two
  // lines.
  h.doubleFlag = true;
  DL_WriterA w;
  dxf.EmitHatchPattern(w, h);
  EXPECT_EQ(GroupsOf(w.Text()), (TGroups{{"75", "0"},
                                         {"76", "1"},
                                         {"52", "45.0"},
                                         {"41", "2.0"},
                                         {"77", "1"},
                                         {"78", "2"},
                                         {"53", "45.0"},
                                         {"43", "1.0"},
                                         {"44", "2.0"},
                                         {"45", "-3.0"},
                                         {"46", "4.0"},
                                         {"79", "0"},
                                         {"53", "135.0"},
                                         {"43", "1.0"},
                                         {"44", "2.0"},
                                         {"45", "-4.0"},
                                         {"46", "-3.0"},
                                         {"79", "0"},
                                         {"98", "0"}}));
  // The pattern values are still set, but a solid fill ignores them and writes just the three
  // closing groups.
  h.solid = true;
  DL_WriterA s;
  dxf.EmitHatchPattern(s, h);
  EXPECT_EQ(GroupsOf(s.Text()), (TGroups{{"75", "0"}, {"76", "1"}, {"98", "0"}}));
}

TEST(DxfGroups, AnImageReservesTheHandleOfItsDefinition) {
  const DL_Dxf dxf;
  DL_WriterA w;
  DL_ImageData image;
  image.width = 640;
  image.height = 480;
  // Each image uses two handles, its own and the one kept for its definition, which is returned:
  // 30 and 31, then 32 and 33. That leaves 34 as the next.
  EXPECT_EQ(dxf.EmitImage(w, image, DL_Attributes()), 0x31);
  EXPECT_EQ(dxf.EmitImage(w, image, DL_Attributes()), 0x33);
  EXPECT_EQ(w.GetNextHandle(), 0x34);
  const TGroups g = GroupsOf(w.Text());
  // Group 340 is the link from the image to its definition, so each returned handle must occur
  // there exactly once.
  EXPECT_EQ(std::count(g.begin(), g.end(), std::pair<std::string, std::string>("340", "31")), 1);
  EXPECT_EQ(std::count(g.begin(), g.end(), std::pair<std::string, std::string>("340", "33")), 1);
  // The clip boundary: one pixel around the picture.
  const std::string text = w.Text();
  // The corners are (-1, -1) and (width + 1, height + 1), here (641, 481).
  EXPECT_NE(text.find(" 14\r\n-1.0\r\n 24\r\n-1.0\r\n 14\r\n641.0\r\n 24\r\n481.0\r\n"), std::string::npos);
}

}  // namespace
}  // namespace kv
