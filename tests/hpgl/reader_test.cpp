// The HPGL/2 reader and command dispatch: tokenizing, separators, the end of
// parameter lists, unknown and lower-case commands, error counting, the
// plotter header, escape sequences and PJL lines inside the stream, IN and
// page commands.
#include <gtest/gtest.h>

#include <string>

#include "record_text.h"
#include "tests/test_support.h"

namespace kv {
namespace {

using kvtest::Interpret;
using kvtest::TRun;

struct ReaderCase {
  std::string hpgl;
  std::string records;  // then " E<n>" when errors were counted
};

// Failure messages and test lists show the case's HPGL text.
void PrintTo(const ReaderCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.hpgl); }

// Test names from the case's number and text.
std::string NameOf(const ::testing::TestParamInfo<ReaderCase>& info) {
  return kvtest::CaseName(info.index, info.param.hpgl);
}

class ReaderTable : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(ReaderTable, Records) { EXPECT_EQ(Interpret(GetParam().hpgl), GetParam().records) << GetParam().hpgl; }

const std::string k300Digits = "1" + std::string(299, '0');

INSTANTIATE_TEST_SUITE_P(
    Reader, ReaderTable,
    ::testing::Values(
        ReaderCase{"PA10,20;PD30,40;", "4(10,20) 3 4(30,40)"},
        // Spaces as separators, and a space before the separator.
        ReaderCase{"PA 10 20;", "4(10,20)"}, ReaderCase{"PA10 ,20;", "4(10,20)"},
        ReaderCase{"PA10 20 ;", "4(10,20)"}, ReaderCase{"PA 10 , 20 , 30 , 40 ;", "4(10,20) 4(30,40)"},
        // A letter ends the parameter list without a terminator.
        ReaderCase{"PA10,20PD;", "4(10,20) 3"}, ReaderCase{"PA10,20PD30,40", "4(10,20) 3 4(30,40)"},
        // Line breaks and other control bytes are dropped.
        ReaderCase{"PA10,\r\n20;\r\nPD\t30,40;", "4(10,20) 3 4(30,40)"},
        ReaderCase{"P\x80\xff"
                   "A1,2;",
                   "4(1,2)"},
        // Lower case is never a command, and is no error.
        ReaderCase{"pa10,20;", ""}, ReaderCase{"Pa10,20;", ""},
        // Unknown commands are skipped with their parameters.
        ReaderCase{"ZZ1,2,3;PA1,1;", "4(1,1)"},
        // Leading terminators; IN as the first command writes nothing.
        ReaderCase{";;;IN;PA1,1;", "4(1,1)"},
        // A 300-digit parameter keeps its first 255 characters.
        ReaderCase{"PA" + k300Digits + ",5;", "4(1e+254,5)"},
        // Exponent notation is not read: the e ends PA after a lone x, and
        // e3 is an unknown command.
        ReaderCase{"PA1e3,5;", ""}, ReaderCase{"PA1E3,5;", ""},
        // A lone x is ignored; so is a trailing one.
        ReaderCase{"PA10;", ""}, ReaderCase{"PA10,20,30;", "4(10,20)"},
        // An empty first parameter is read past once.
        ReaderCase{"PA,10,20;", "4(10,20)"},
        // An escape sequence right after a parameter ends the list.
        ReaderCase{"PA10,20\x1b"
                   "EPA30,40;",
                   "4(10,20) 4(30,40)"},
        ReaderCase{"PA10,20\x1b%-12345XPA30,40;", "4(10,20) 4(30,40)"},
        // binary payload skipped (its raster, left open, keeps its row)
        ReaderCase{"PA1,1;\x1b*b3W\x01PA;PA2,2;", "4(1,1) 4(2,2) 33(1)"},
        ReaderCase{"PA1,1;\x1b*v2S\x1b*r1A\x1b*rCPA2,2;", "4(1,1) 4(2,2)"},
        ReaderCase{"PA1,1;\x1b.I81;;17:PA2,2;", "4(1,1) 4(2,2)"},
        // PJL lines are skipped to their end.
        ReaderCase{"@PJL ENTER LANGUAGE = HPGL2\r\nPA1,1;", "4(1,1)"},
        // Pen commands without points.
        ReaderCase{"PU;PD;", "2 3"}, ReaderCase{"PD", "3"}, ReaderCase{"PU1,2,3,4;", "2 4(1,2) 4(3,4)"},
        // Conversion errors are counted once per command.
        ReaderCase{"SP2.5;", "1(1) E1"}, ReaderCase{"SP2.5;SP-;SP3;", "1(1) 1(1) 1(3) E2"},
        ReaderCase{"PA10,1.2.3;PA5,5;", "4(5,5) E1"}, ReaderCase{"PA+,5;", " E1"},
        // PG in single-page mode only resets the pen position and selects
        // absolute plotting.
        ReaderCase{"PR5,5;PD1,1;PG;PD1,1;", "4(5,5) 3 4(6,6) 3 4(1,1)"},
        ReaderCase{"PA5,5;NR;PR1,1;", "4(5,5) 4(6,6)"},
        // The empty file.
        ReaderCase{"", ""}),
    NameOf);

TEST(Reader, EveryStreamEndsWithRecordZero) {
  for (const char* hpgl : {"", ";", "PA", "PA1,1;", "\x1b", "@", "IN;PG;"}) {
    TRun run(hpgl);
    TDisplayListReader r(run->dl, 0, 4);
    int records = 0;
    for (uint8_t op; (op = r.NextOpcode()) != opEnd; ++records) ASSERT_TRUE(SkipRecord(r, op));
    EXPECT_FALSE(r.Failed()) << hpgl;
    EXPECT_EQ(run->dl.PageCount, 1);
  }
  TRun empty("");
  EXPECT_EQ(empty->dl.BlockData(empty->dl.DisplayListHead)[4], opEnd);
}

TEST(Reader, InitializeWritesTheDefaultState) {
  EXPECT_EQ(Interpret("PA1,2;IN;"),
            "4(1,2) 23(255,0) 12(0) 15(0,0) 18(1,12,0) 14(1) 11(114,150) 13(0) 29(0) 26(1000) 2 "
            "9(-1,-1) 4(0,0)");
  // DF keeps the pen, P1 and P2 and writes no pen records.
  EXPECT_EQ(Interpret("PA1,2;DF;"),
            "4(1,2) 23(255,0) 12(0) 15(0,0) 18(1,12,0) 14(1) 11(114,150) 13(0) 29(0)");
  // IN turns scaling off and restores P1 and P2.
  TRun run("IP0,0,100,100;SC0,10,0,10;PA1,1;IN;PA1,1;");
  EXPECT_EQ(run.Records().substr(0, 9), "4(10,10) ");
  EXPECT_EQ(run.Records().substr(run.Records().size() - 6), "4(1,1)");
  EXPECT_EQ(run->coord.P2x, 15120);
  EXPECT_EQ(run->coord.scaling, 0);
  // IN clears an input window with record 28.
  EXPECT_EQ(Interpret("PA1,1;IW0,0,5,5;DF;").find("28(2147483647,2147483647,2147483647,2147483647)") !=
                std::string::npos,
            true);
}

TEST(Reader, PageCommandsInMultiPageMode) {
  // IN starts a new page without the page-start state.
  TRun in("PD;PA5,5;IN;PD;PA7,7;", true);
  ASSERT_EQ(in->dl.PageCount, 2);
  EXPECT_EQ(kvtest::PageRecords(in->dl, 2), "2 9(-1,-1) 4(0,0) 3 4(7,7)");
  EXPECT_EQ(in->dl.PageExtents(2), (TExtents{-20, -20, 27, 27}));
  // (The page-start state lifts the pen.) NR breaks the page but keeps the pen position and plotting mode.
  TRun nr("PR5,5;PD;PR1,1;NR;PD;PR1,1;", true);
  ASSERT_EQ(nr->dl.PageCount, 2);
  const std::string page2 = kvtest::PageRecords(nr->dl, 2);
  EXPECT_EQ(page2.substr(page2.size() - 6), "4(7,7)");
  // PG, AF, AH and FR break the page and go back to (0, 0) absolute.
  for (const char* cmd : {"PG", "AF", "AH", "FR"}) {
    TRun pg(std::string("PR5,5;PD;PR1,1;") + cmd + ";PD;PR1,1;", true);
    EXPECT_EQ(pg->dl.PageCount, 2) << cmd;
    const std::string p2 = kvtest::PageRecords(pg->dl, 2);
    EXPECT_EQ(p2.substr(p2.size() - 6), "4(1,1)") << cmd;
  }
}

TEST(Reader, PlotterHeaderForgivesTheFirstError) {
  // The header's rest is skipped up to the terminator; the first failure
  // within the first ten bytes is not counted.
  // While the read position is within those ten bytes, the rest of each
  // command up to the next ";" is skipped (here the second ";").
  // (The header's first byte is no ESC here: an ESC would start an escape
  // sequence, and "ESC M" runs to the next ";".)
  EXPECT_EQ(Interpret("#Muto;SP-;;PA1,1;"), "1(1) 4(1,1)");
  EXPECT_EQ(Interpret("#Xuto;SP-;;PA1,1;"), "1(1) 4(1,1) E1");
  // Only the first error is forgiven.
  EXPECT_EQ(Interpret("#Muto;SP-;;SP-;"), "1(1) 1(1) E1");
  // Inside the header's first ten bytes parameters are skipped up to ";".
  EXPECT_EQ(Interpret("#Muto,PA1,1;PA2,2;"), "4(2,2)");
  // After "ESC M" the sequence runs to its ";", and the header rule skips
  // the command after it.
  EXPECT_EQ(Interpret("\x1bMuto;SP-;;PA1,1;"), "4(1,1)");
}

TEST(Reader, ParameterReadingAcrossChunks) {
  // Numbers and the space rule keep working where an 8,192-byte chunk
  // ends.
  for (int pad = 8170; pad < 8192; ++pad) {
    const std::string hpgl = std::string(std::size_t(pad), ';') + "PA12345 ,67890;PD1,2;";
    EXPECT_EQ(Interpret(hpgl), "4(12345,67890) 3 4(1,2)") << pad;
  }
}

}  // namespace
}  // namespace kv
