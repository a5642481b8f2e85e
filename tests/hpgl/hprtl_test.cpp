// Escape sequences, PJL lines, the palette and the cursor conversions.
#include <gtest/gtest.h>

#include "tests/hpgl/rtl_test_util.h"

namespace kv::test {
namespace {

// Each row puts its bytes between IN; and PA0,0; and checks one field of the final raster state.
// Cursor positions are in 1/720 inch: 150 dots at 150 dpi make 720. An unsigned dot move is
// absolute and a signed one relative, so 10 then -4 dots at 300 dpi leave 6 dots, 14.4 units, kept
// as 14.
TEST(Hprtl, SequencesSetTheRasterState) {
  struct Case {
    const char* name;
    std::string in;
    // A pointer to member, so one table can check different fields; it only fits fields of type
    // int32_t.
    int32_t TRtlState::*field;
    int32_t want;
  } cases[] = {
      {"two parameters in one sequence", Esc("*r1s300T"), &TRtlState::srcHeight, 300},
      {"lower case continues", Esc("*r1s300T"), &TRtlState::srcWidth, 1},
      {"a lone sign ends the sequence", Esc("*r-s7T"), &TRtlState::srcHeight, 0},
      {"resolution", Esc("*t600R"), &TRtlState::resolution, 600},
      {"resolution 0 is ignored", Esc("*t0R"), &TRtlState::resolution, 300},
      {"PJL resolution", "@PJL SET RESOLUTION = 600\r\n", &TRtlState::resolution, 600},
      {"PJL paper width changes nothing", "@PJL SET PAPERWIDTH=5000\r\n", &TRtlState::resolution, 300},
      {"not PJL", "@XYZ RESOLUTION=600\n", &TRtlState::resolution, 300},
      {"logical operation", Esc("*l136O"), &TRtlState::logicalOp, 136},
      {"logical operation out of range", Esc("*l256O"), &TRtlState::logicalOp, 252},
      {"horizontal move, relative", Esc("&a100h+20H"), &TRtlState::cursorX, 120},
      {"dots at the resolution", Esc("*t150R") + Esc("*p150X"), &TRtlState::cursorX, 720},
      {"relative vertical dots", Esc("*p10Y") + Esc("*p-4Y"), &TRtlState::cursorY, 14},
      {"ESC E resets", Esc("*t600R") + Esc("E"), &TRtlState::resolution, 300},
      {"configuration of 3 bits", Esc("*v6W") + std::string("\0\0\3\10\10\10", 6), &TRtlState::foreground,
       -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto d = Interpret("IN;" + c.in + "PA0,0;");
    EXPECT_EQ(d->rtl.*c.field, c.want);
  }
}

// Palette entries hold red in the low byte, so red is 0x0000FF and cyan, entry 1 of the CMY
// palette, is 0xFFFF00. In the last row the white references are 100 (octal 144), so components
// 50, 100 and 0 scale to 128, 255 and 0.
TEST(Hprtl, PaletteCommands) {
  const std::string red = Esc("*v255a0b0c1I");
  struct Case {
    const char* name;
    std::string in;
    uint32_t entry1;
  } cases[] = {
      {"entry set", red, 0x0000FF},
      {"universal exit keeps the palette", red + Esc("%-12345X"), 0x0000FF},
      {"ESC%0X resets it", red + Esc("%0X"), 0x000000},
      {"index 256 changes nothing", Esc("*v255a0b0c256I"), 0x000000},
      {"push, change, pop", Esc("*p0P") + red + Esc("*p1P"), 0x000000},
      {"simple colour ignores components", Esc("*r3U") + red, 0x0000FF},  // palette 3: 1 is red anyway
      {"CMY simple colour", Esc("*r-3U"), 0xFFFF00},
      {"white references",
       Esc("*v18W") + std::string("\0\0\1\10\10\10\0\144\0\144\0\144\0\0\0\0\0\0", 18) + Esc("*v50a100b0c1I"),
       PackRgb(128, 255, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto d = Interpret("IN;" + c.in + "PA0,0;");
    EXPECT_EQ(d->rtl.palette[1], c.entry1);
  }
}

TEST(Hprtl, HpglGoesOnAfterSequencesAndData) {
  // Data blocks hold bytes that look like commands and escapes; device
  // control sequences and font selections are passed over.
  std::string s = "IN;";
  // The final pen position is the proof for all the blocks below: if one were skipped by the wrong
  // length, PA100,200 would not be read whole.
  s += Esc(".(;") + Esc(".I81;;17:");
  // The count covers only the three bytes ESC P D; the four NULs come after the block and must be
  // passed over too.
  s += Esc("*o3W") + std::string("\x1bPD", 3) + std::string(4, '\0');
  s += Esc("&b5W") + "PD;PD";
  s += Esc("*v3W") + std::string("\x1b*r", 3);
  s += Esc("(s0p10h12v0s0b3T;");
  s += "PA100,200;";
  auto d = Interpret(s);
  EXPECT_EQ(d->coord.penX, 100);
  EXPECT_EQ(d->coord.penY, 200);
}

TEST(Hprtl, CombinedParametersTakeTheirDataInPlace) {
  // ESC*b0m1w<1 byte>1W<1 byte>: two rows in one sequence; an ESC inside a
  // broken sequence starts the next one.
  std::string s = "IN;" + Esc("%1A") + Esc("*r8s2T") + Esc("*r1A");
  // A lower-case w takes its data byte at once and the sequence then goes on with 1W. 0xF0 makes
  // the left four pixels of row 0 black, and 0x0F the right four of row 1.
  s += Esc("*b0m1w") + "\xF0" + "1W" + "\x0F" + Esc("*b") + Esc("*rC") + "PA7,7;";
  auto d = Interpret(s);
  const auto nodes = Nodes(*d);
  ASSERT_EQ(nodes.size(), 1u);
  const TGrid g = RasterGrid(nodes[0], 90);
  ASSERT_EQ(g.height, 2);
  EXPECT_EQ(g.At(0, 0), 0u);
  EXPECT_EQ(g.At(7, 0), 0xFFFFFFu);
  EXPECT_EQ(g.At(0, 1), 0xFFFFFFu);
  EXPECT_EQ(g.At(7, 1), 0u);
  EXPECT_EQ(d->coord.penX, 7);
}

TEST(Hprtl, LogicalOperationAndPatternRecords) {
  // A pattern 16 x 16 at one bit a pixel: the top-left pixel set, the rest
  // white.
  std::string pattern("\0\0\1\0\0\20\0\20", 8);
  // Sixteen rows of 2 bytes after the 8-byte header make the 40 bytes that ESC*c40W announces.
  for (int y = 0; y < 16; ++y) pattern += y == 0 ? std::string("\x7f\xff", 2) : std::string("\xff\xff", 2);
  auto d = Interpret("IN;" + Esc("*l102O") + Esc("*c7G") + Esc("*c40W") + pattern + "PA0,0;");
  EXPECT_EQ(CountRecords(*d, opMergeControl), 1);
  EXPECT_EQ(CountRecords(*d, opRtlUserPattern), 1);
  EXPECT_EQ(d->gfx.rtlUserPatterns[0], 7);
  EXPECT_EQ(d->rtl.patternBrushes[0][0], 0x7F);
  EXPECT_EQ(d->rtl.patternBrushes[0][1], 0xFF);
  EXPECT_EQ(d->rtl.patternBrushes[0][2], 0xFF);
}

TEST(Hprtl, CursorAndPenConvertBothWays) {
  for (int orientation : {90, 180}) {
    for (int ro : {0, 90, 180, 270}) {
      TDrawing d;
      d.coord.PlotLength = 15120;
      d.coord.PlotWidth = 10760;
      d.coord.rasterOrientation = orientation;
      d.coord.RO = ro;
      for (double px : {0.0, 1234.0, -5000.0})
        for (double py : {0.0, 777.0, 9000.0}) {
          int32_t cx, cy, bx, by;
          PenToCap(d, px, py, cx, cy);
          CapToPen(d, cx, cy, bx, by);
          EXPECT_NEAR(bx, px, 2) << orientation << " " << ro;
          EXPECT_NEAR(by, py, 2) << orientation << " " << ro;
        }
    }
  }
}

// ESC%1A starts the cursor at the pen and ESC%1B puts the pen at the cursor. 300 dots at 300 dpi
// are one inch, 1016 plotter units, so y goes from 2000 to 3016 while x stays.
TEST(Hprtl, LeavingPclMovesThePen) {
  // Orientation 90: the cursor's x runs along the plot's y.
  auto d = Interpret("IN;PA1000,2000;" + Esc("%1A") + Esc("*p+300X") + Esc("%1B") + ";");
  EXPECT_NEAR(d->coord.penX, 1000, 1);
  EXPECT_NEAR(d->coord.penY, 3016, 1);
}

TEST(Hprtl, RastersFollowTheCursorDown) {
  // Two rasters one after the other: the second starts where the first
  // ended, 2 rows of 300 dpi further along the plot's x.
  const std::string raster =
      Esc("*r8s2T") + Esc("*r1A") + Esc("*b1W") + "\xff" + Esc("*b1W") + "\xff" + Esc("*rC");
  auto d = Interpret("IN;PA0,0;" + Esc("%1A") + raster + raster + Esc("%0B"));
  const auto nodes = Nodes(*d);
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_EQ(nodes[0].left, 0);
  EXPECT_EQ(nodes[1].left, nodes[0].right);
  // 2 * 1016 / 300 is 6.8, rounded to 7; the 8 dots across give 27.1, rounded to 27.
  EXPECT_EQ(nodes[0].xExtent, 7);   // 2 rows at 300 dpi
  EXPECT_EQ(nodes[0].yExtent, 27);  // 8 dots at 300 dpi
}

}  // namespace
}  // namespace kv::test
