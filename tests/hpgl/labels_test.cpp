// Label commands: the records LB, PB, BL and the label state commands
// write, read back through TDisplayListReader.
#include "hpgl/labels.h"

#include <gtest/gtest.h>

#include <string>

#include "hpgl/commands.h"
#include "record_list.h"

namespace kv {
namespace {

using test::Ops;
using test::TRecord;
using test::TRun;

// Operands of an op-10 record: x, y, origin, length, characters per line,
// line feeds, carriage returns, character set, font name index, font number.
enum { kX, kY, kOrigin, kLen, kCpl, kLf, kCr, kSet, kFontName, kFontNumber };

// The pointers refer to elements of run.all, so the run must outlive the result and its list must
// not change meanwhile.
std::vector<const TRecord*> Labels(const TRun& run) {
  std::vector<const TRecord*> out;
  for (const TRecord& r : run.all) {
    if (r.op == opLabel) out.push_back(&r);
  }
  return out;
}

// With the default size a character cell is 171 units wide and a line feed is 270 units. CR
// returns to x 1000 and LF goes down to 1730, then the C advances the pen to 1171.
TEST(Labels, LabelWithLineBreakWritesOneRecordAndMovesThePen) {
  TRun run;
  test::Run(run, "PA1000,2000;LBAB\r\nC\x03;");
  ASSERT_EQ(Ops(run.recs), (std::vector<uint8_t>{opPoint, opLabelDirection, opCharRotation, opLabel}));
  const TRecord& l = run.recs[3];
  // The length 5 counts the CR and LF bytes, while characters per line is 2, from the longer line
  // AB.
  EXPECT_EQ(l.v, (std::vector<double>{1000, 2000, 1, 5, 2, 1, 1, 48, 0, 0}));
  EXPECT_EQ(l.text, "AB\r\nC");
  // One line below the start, one character cell (1.5 widths) in.
  EXPECT_DOUBLE_EQ(run.d.coord.penX, 1171);
  EXPECT_DOUBLE_EQ(run.d.coord.penY, 1730);
  // The page extents hold the label's box: two cells wide, two lines high.
  EXPECT_EQ(run.d.dl.PageExtents(1), (TExtents{980, 1710, 1305, 2170}));
  EXPECT_EQ(run.d.HpglErrorCount, 0);
}

// The terminator itself ends a label, so the next command can follow it without a semicolon.
TEST(Labels, TerminatorModes) {
  TRun run;
  test::Run(run,
            "DT#,0;LBX#DT;LBY\x03"
            "DT*;LBZ*");
  const auto labels = Labels(run);
  ASSERT_EQ(labels.size(), 3u);
  EXPECT_EQ(labels[0]->text, "X#");  // mode 0 prints the terminator
  EXPECT_EQ(labels[0]->v[kCpl], 2);
  EXPECT_EQ(labels[1]->text, "Y");  // DT; restores ETX, not printed
  EXPECT_EQ(labels[2]->text, "Z");
  EXPECT_EQ(run.d.HpglErrorCount, 0);
}

// Characters per line counts characters, not bytes: four Shift-JIS bytes are 2 characters in set
// 80, but 4 in set 48 when no Shift-JIS font is chosen. For CS8, A is 0x41 and becomes 0xC1. For
// CS101, the pair 0x24 0x22 becomes 0x82 0xA0, and a single space becomes the two-byte space 0x81
// 0x40.
TEST(Labels, CharacterSetsAndTheRawLabelReader) {
  struct Case {
    const char* name;
    std::string text;
    const char* sbcsFont;  // font chosen for single-byte text
    std::string stored;
    double set, cpl;
  };
  const Case cases[] = {
      {"katakana set adds 128", "CS8;LBA\x03", "", "\xC1", 48, 1},
      {"bytes above 127 stay in label text",
       "LB\xB5"
       "A\x03",
       "",
       "\xB5"
       "A",
       48, 2},
      {"NUL and SOH are dropped",
       std::string("LBA\0B\x01"
                   "C\x03",
                   8),
       "", "ABC", 48, 3},
      {"Shift-JIS text with a Shift-JIS font", "LB\x82\xA0\x82\xA2\x03", "IPAGothic", "\x82\xA0\x82\xA2", 80,
       2},
      {"Shift-JIS bytes without such a font", "LB\x82\xA0\x82\xA2\x03", "", "\x82\xA0\x82\xA2", 48, 4},
      {"JIS codes become Shift-JIS", "CS101;LB$\"$$ \x03", "", "\x82\xA0\x82\xA2\x81\x40", 80, 3},
      {"CS 3 replaces the bracket", "CS3;LB[\x03", "", "0", 48, 1},
  };
  for (const Case& c : cases) {
    TRun run;
    // The font has to be set before the run, because the character set is decided while the label
    // is being read.
    run.d.options.TextFontNames[0] = c.sbcsFont;
    test::Run(run, c.text);
    const auto labels = Labels(run);
    ASSERT_EQ(labels.size(), 1u) << c.name;
    EXPECT_EQ(labels[0]->text, c.stored) << c.name;
    EXPECT_EQ(labels[0]->v[kSet], c.set) << c.name;
    EXPECT_EQ(labels[0]->v[kCpl], c.cpl) << c.name;
  }
}

// Outside label text the byte 0xB5 disappears even in the middle of a number, so the operands read
// 10 and 20. The literals are split because a hex escape would otherwise take the following 0 as
// one more digit.
TEST(Labels, CommandReaderDropsHighBytes) {
  TRun run;
  test::Run(run,
            "PA1\xB5"
            "0,2\xB5"
            "0;");
  ASSERT_EQ(run.recs.size(), 1u);
  EXPECT_EQ(run.recs[0].v, (std::vector<double>{10, 20}));
}

// A label that is too long is dropped whole, not cut short. It counts as one error, and the reader
// still finds its terminator, so the PA after it is carried out. 8186 bytes are still stored in
// full.
TEST(Labels, TooLongTextLeavesNoRecord) {
  {
    TRun run;
    test::Run(run, "LB" + std::string(9000, 'x') + "\x03PA5,5;");
    EXPECT_EQ(run.d.HpglErrorCount, 1);
    EXPECT_FALSE(run.damaged);
    EXPECT_TRUE(Labels(run).empty());
    ASSERT_FALSE(run.recs.empty());
    EXPECT_EQ(run.recs.back().op, opPoint);  // the stream goes on after it
  }
  {
    TRun run;
    test::Run(run, "LB" + std::string(8186, 'y') + "\x03PA5,5;");
    EXPECT_EQ(run.d.HpglErrorCount, 0);
    EXPECT_FALSE(run.damaged);
    const auto labels = Labels(run);
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_EQ(labels[0]->text.size(), 8186u);
    EXPECT_EQ(run.recs.back().op, opPoint);
  }
}

// A label without its terminator is discarded silently: no record and no error, and the list is
// still closed with opEnd.
TEST(Labels, EndOfInputInsideALabel) {
  TRun run;
  test::Run(run, "PA5,5;LBABC");
  EXPECT_FALSE(run.damaged);
  EXPECT_TRUE(Labels(run).empty());
  EXPECT_EQ(run.all.back().op, opEnd);
  EXPECT_EQ(run.d.HpglErrorCount, 0);
}

// SI sizes are centimetres at 400 units each, so .3 by .5 gives 120 by 200. SR takes percentages
// of the P1-P2 distances: 1 and 2 percent of 1000 by 2000 give 10 and 40, which is why a new IP
// writes a new size record. Angles are in thousandths of a degree: DR1,1 over that same frame is
// atan(2), 63435. Rows with no operations are commands that change nothing, and they do not count
// as errors.
TEST(Labels, SizeAndDirectionRecords) {
  struct Case {
    const char* text;
    std::vector<uint8_t> ops;
    std::vector<double> last;  // operands of the last record
  };
  const Case cases[] = {
      {"SI.3,.5;", {opCharSize}, {120, 200}},
      {"SI;", {opCharSize}, {114, 150}},
      {"SI0,1;", {}, {}},
      {"SI1;", {}, {}},
      {"SR1,2;", {opCharSize}, {151, 215}},
      // SR follows P1 and P2; SI does not.
      {"SR1,2;IP0,0,1000,2000;", {opCharSize, opCharSize}, {10, 40}},
      {"SI.1,.1;IP0,0,1000,2000;", {opCharSize}, {40, 40}},
      {"SR;", {opCharSize}, {113, 161}},
      {"SR1,2;PS20000,10000;", {opCharSize, opCharSize}, {200, 200}},
      {"DR1,1;IR0,0,50,100;", {opLabelDirection, opLabelDirection}, {54908}},
      {"DI1,1;", {opLabelDirection}, {45000}},
      {"DI;", {opLabelDirection}, {0}},
      {"DI0,1;", {opLabelDirection}, {90000}},
      {"DR1,1;IP0,0,1000,2000;", {opLabelDirection, opLabelDirection}, {63435}},
      {"DU1,1;", {}, {}},  // no scaling: nothing
      {"RO90;DI1,0;", {opLabelDirection, opLabelDirection}, {90000}},
      {"SL1;", {opCharSlant}, {45000}},
      {"ES.5,1;", {opExtraSpace}, {50000, 100000}},
      {"SD4,23;", {opCharSize, opFontSet}, {0}},
      {"SD4,23;SD4,11.5;", {opCharSize, opFontSet, opCharSize, opFontSet}, {0}},
      {"SD3,10,4,23;", {opCharSize, opFontSet}, {0}},
      {"AD4,23;", {}, {}},  // the alternate font is not selected
      {"AD4,23;SA;", {opCharSize, opFontSet}, {1}},
      {"SD6,3;", {opStrokeWeight, opFontSet}, {0}},
      {"LO4;", {opLabelOrigin}, {4}},
      {"DV1;LO4;", {opLabelOrigin, opLabelOrigin}, {28}},
      {"DV1;LO1;", {opLabelOrigin, opLabelOrigin}, {27}},
      {"DV2;LO13;", {opLabelOrigin, opLabelOrigin}, {57}},
      {"DV3;LO5;", {opLabelOrigin, opLabelOrigin}, {65}},
      {"LO10;", {}, {}},
  };
  for (const Case& c : cases) {
    TRun run;
    test::Run(run, c.text);
    EXPECT_EQ(Ops(run.recs), c.ops) << c.text;
    // back() on an empty vector is undefined, and a failed EXPECT above does not stop the loop, so
    // both lists are checked first.
    if (!c.ops.empty() && !run.recs.empty()) {
      EXPECT_EQ(run.recs.back().v, c.last) << c.text;
    }
    EXPECT_EQ(run.d.HpglErrorCount, 0) << c.text;
  }
}

TEST(Labels, FontDefinitionSizes) {
  TRun run;
  test::Run(run, "SD3,10,4,23;");
  ASSERT_GE(run.recs.size(), 1u);
  EXPECT_EQ(run.recs[0].v, (std::vector<double>{102, 300}));  // 1016 / 10 and 23 points
  TRun back;
  test::Run(back, "SD4,23;SD4,11.5;");
  // Record 2 is the size written by the second SD, after the first one's size and font records.
  // Half the point size gives half the height, 150 instead of 300, and the width stays 114.
  EXPECT_EQ(back.recs[2].v, (std::vector<double>{114, 150}));
}

// Shift-out switches to the alternate font and shift-in back to the standard one. A label record
// cannot span the change, so the text is written as three records. With cells of 171 the second
// starts at 1000 + 2 * 171 = 1342 and the third at 1684.
TEST(Labels, ShiftOutAndShiftInSplitTheLabel) {
  TRun run;
  test::Run(run,
            "PA1000,0;AD4,23;LBAB\x0e"
            "CD\x0f"
            "EF\x03");
  const auto labels = Labels(run);
  ASSERT_EQ(labels.size(), 3u);
  EXPECT_EQ(labels[0]->text, "AB");
  EXPECT_EQ(labels[1]->text, "CD");
  EXPECT_EQ(labels[2]->text, "EF");
  // Each piece starts where the one before ended: two cells of 171.
  EXPECT_EQ(labels[1]->v[kX], 1342);
  EXPECT_EQ(labels[2]->v[kX], 1342 + 342);
  // The alternate font's size is written before the second piece.
  bool sizeBeforeSecond = false;
  for (const TRecord& r : run.recs) {
    if (&r == labels[1]) break;
    if (r.op == opCharSize && r.v == std::vector<double>{114, 300}) sizeBeforeSecond = true;
  }
  EXPECT_TRUE(sizeBeforeSecond);
}

// PB wraps its label in two origin records, so a later label still uses the origin the LO command
// chose.
TEST(Labels, BufferedLabels) {
  {
    TRun run;  // PB prints with origin 1 and restores the origin after
    test::Run(run, "LO14;BLAB\x03PB;");
    EXPECT_EQ(Ops(run.recs), (std::vector<uint8_t>{opLabelOrigin, opLabelOrigin, opLabelDirection,
                                                   opCharRotation, opLabel, opLabelOrigin}));
    EXPECT_EQ(run.recs[1].v[0], 1);
    EXPECT_EQ(run.recs[4].text, "AB");
    EXPECT_EQ(run.recs[4].v[kOrigin], 1);
    EXPECT_EQ(run.recs[5].v[0], 14);
  }
  {
    TRun run;  // an empty label clears the buffer
    // LB replaces the text that BL stored, even with nothing, so PB finds no text to print.
    test::Run(run, "BLAB\x03LB\x03PB;");
    EXPECT_TRUE(Labels(run).empty());
  }
  {
    TRun run;  // at most 150 bytes are kept
    test::Run(run, "BL" + std::string(400, 'q') + "\x03PB;");
    const auto labels = Labels(run);
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_EQ(labels[0]->text.size(), 150u);
  }
}

// CP moves in cells and lines: five cells of 171 take x from 1000 to 1855, and .35 of a 270-unit
// line raises y by 94.5. The record holds the same counts times 100000.
TEST(Labels, CharacterPlotAndBackspace) {
  {
    TRun run;
    test::Run(run, "PA1000,2000;CP5,.35;");
    EXPECT_EQ(run.recs[1].op, opCharPlot);
    EXPECT_EQ(run.recs[1].v, (std::vector<double>{500000, 35000}));
    EXPECT_DOUBLE_EQ(run.d.coord.penX, 1855);
    EXPECT_DOUBLE_EQ(run.d.coord.penY, 2094.5);
  }
  {
    TRun run;  // CP alone: back to the start of the label's line, one line down
    test::Run(run,
              "PA1000,2000;LBABC\x03"
              "CP;");
    EXPECT_EQ(run.recs.back().op, opCharPlot);
    EXPECT_DOUBLE_EQ(run.d.coord.penX, 1000);
    EXPECT_DOUBLE_EQ(run.d.coord.penY, 1730);
  }
  {
    TRun run;  // two backspaces move the label two cells back
    test::Run(run,
              "PA1000,2000;LB\x08\x08"
              "AB\x03");
    ASSERT_GE(run.recs.size(), 2u);
    EXPECT_EQ(run.recs[1].op, opCharPlot);
    // Leading backspaces are not stored in the text; they become one move of -2 cells, so the
    // label starts at 1000 - 342 = 658.
    EXPECT_EQ(run.recs[1].v, (std::vector<double>{-200000, 0}));
    const auto labels = Labels(run);
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_EQ(labels[0]->v[kX], 658);
  }
}

// A symbol is drawn at each point reached while SM is on. The pen moves to the label's start,
// writes it and returns to the point; after PD it is lifted first and lowered again afterwards. SM
// without a character ends this, so the last PA adds only its point.
TEST(Labels, SymbolMode) {
  TRun run;
  test::Run(run, "SM*;PA200,1000;PD300,1000;SM;PA400,400;");
  ASSERT_EQ(Ops(run.recs), (std::vector<uint8_t>{opPoint, opPoint, opLabel, opPoint, opPenDown, opPoint,
                                                 opPenUp, opPoint, opLabel, opPoint, opPenDown, opPoint}));
  // The symbol is centred across the point: half of the 114-unit width to the left, 200 - 57.
  EXPECT_DOUBLE_EQ(run.recs[1].v[0], 143);
  EXPECT_NEAR(run.recs[1].v[1], 1000 - 150 * 45.0 / 127, 1e-9);
  EXPECT_EQ(run.recs[2].text, "*");
  EXPECT_EQ(run.recs[2].v[kCpl], 1);
  EXPECT_EQ(run.recs[3].v, (std::vector<double>{200, 1000}));
  EXPECT_EQ(run.recs[9].v, (std::vector<double>{300, 1000}));
  EXPECT_EQ(run.d.dl.PenUpFlag, 0);
}

// The first number in each expected pair is a slot counted from 1, with 0 for no font name. A name
// used before gets its old slot back, so Gothic is 1 both times.
TEST(Labels, FontNameComments) {
  {
    TRun run;
    test::Run(run,
              "CO \"FntNam=128,Gothic\";LBA\x03"
              "CO\"FntNam=134,Song\";LBB\x03"
              "CO\"FntNam=128,Gothic\";LBC\x03"
              "CO\"FntNam=0\";LBD\x03"
              "CO\"other\";LBE\x03");
    const auto labels = Labels(run);
    ASSERT_EQ(labels.size(), 5u);
    const double expect[5][2] = {{1, 128}, {2, 134}, {1, 128}, {0, 0}, {0, 0}};
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(labels[i]->v[kFontName], expect[i][0]) << i;
      EXPECT_EQ(labels[i]->v[kFontNumber], expect[i][1]) << i;
    }
  }
  {
    std::string text;
    // Font0 to Font63 fill all 64 slots, so Font64 is left without one and the label carries name
    // index 0.
    for (int i = 0; i < 65; ++i) text += "CO\"FntNam=1,Font" + std::to_string(i) + "\";";
    text += "LBA\x03";
    TRun run;
    test::Run(run, text);
    const auto labels = Labels(run);
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_EQ(labels[0]->v[kFontName], 0);  // the 65th name finds no slot
    EXPECT_EQ(run.d.label.FontNameTable[63], "Font63");
  }
}

// An unusable character code or coordinate drops the command silently, while a malformed number
// such as 1.5.5 also counts as an error. DL alone still writes a record, with code 0 and no text.
TEST(Labels, DownloadedCharacters) {
  struct Case {
    std::string text;
    bool record;
    double code;
    std::string stored;
    int errors;
  };
  const Case cases[] = {
      {"DL65,1,2,-3;", true, 65, "1,2,-3", 0},
      {"DL;", true, 0, "", 0},
      {"DL31,1;", false, 0, "", 0},
      {"DL65,200;", false, 0, "", 0},
      {"DL65,1,1.5.5;", false, 0, "", 1},
  };
  for (const Case& c : cases) {
    TRun run;
    test::Run(run, c.text);
    ASSERT_EQ(!run.recs.empty(), c.record) << c.text;
    if (c.record) {
      EXPECT_EQ(run.recs[0].op, opDownloadChar);
      EXPECT_EQ(run.recs[0].v[0], c.code);
      EXPECT_EQ(run.recs[0].text, c.stored);
    }
    EXPECT_EQ(run.d.HpglErrorCount, c.errors) << c.text;
  }
  std::string huge = "DL65";
  // These 10000 bytes of coordinates are too much for one record; the command is dropped with one
  // error and the PA after it still runs.
  for (int i = 0; i < 5000; ++i) huge += ",1";
  TRun run;
  test::Run(run, huge + ";PA1,1;");
  EXPECT_EQ(run.d.HpglErrorCount, 1);
  EXPECT_EQ(Ops(run.recs), (std::vector<uint8_t>{opPoint}));
}

}  // namespace
}  // namespace kv
