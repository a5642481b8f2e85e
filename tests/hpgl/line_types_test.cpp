// Line types, pen colours and the remaining commands: the records each
// writes, read back through TDisplayListReader; and real plot files.
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <string>

#include "hpgl/commands.h"
#include "record_list.h"

namespace kv {
namespace {

using test::Ops;
using test::TRecord;
using test::TRun;

// One program text and the records it must leave. The list of ops is compared whole, so an extra
// or missing record fails the case, while operands are matched by position and may stop short of
// the last record.
struct TCase {
  std::string text;
  std::vector<uint8_t> ops;
  std::vector<std::vector<double>> operands;  // per record; empty = not checked
  // Commands refused in silence keep the 0: LT99 with nothing to restore writes no record and
  // counts no error either.
  int errors = 0;
};

// Runs each text in a TRun of its own, so a line type, rotation or colour range set by one case
// can't leak into the next.
void CheckCases(const std::vector<TCase>& cases) {
  for (const TCase& c : cases) {
    TRun run;
    test::Run(run, c.text);
    EXPECT_EQ(Ops(run.recs), c.ops) << c.text;
    // Both bounds are needed: a mismatch in the ops above does not stop the test, so there may be
    // fewer records than expected operands.
    for (std::size_t i = 0; i < c.operands.size() && i < run.recs.size(); ++i) {
      if (!c.operands[i].empty()) {
        EXPECT_EQ(run.recs[i].v, c.operands[i]) << c.text << " record " << i;
      }
    }
    EXPECT_EQ(run.d.HpglErrorCount, c.errors) << c.text;
    EXPECT_FALSE(run.damaged) << c.text;
  }
}

// The default pattern length is 4 % of the P1-P2 diagonal (18558).
constexpr double kLen = 742;

// A bare LT writes type 255 and LT99 brings the earlier type back, but not once a PA has come
// between them. A third parameter of 1 gives the length in millimetres at 40 units each, so 10
// becomes 400; otherwise it is a percentage, and 2 % of 18558 is 371. The length outlives both LT
// and LT99, as the 80 in the last case shows.
TEST(LineTypes, LT) {
  CheckCases({
      {"LT2;LT;LT99;", {opLineType, opLineType, opLineType}, {{2, kLen}, {255, kLen}, {2, kLen}}},
      {"LT2;LT;PA10,10;LT99;", {opLineType, opLineType, opPoint}, {{2, kLen}, {255, kLen}}},
      {"LT99;", {}, {}},
      {"LT2,0.05,1;", {opLineType}, {{2, 4}}},  // 2 plotter units, raised to 4
      {"LT2,2;", {opLineType}, {{2, 371}}},     // 2 % of the diagonal
      {"LT-3,10,1;", {opLineType}, {{-3, 400}}},
      {"LT2,2,2;", {}, {}},
      {"LT2,0;", {}, {}},
      {"LT9;", {}, {}},
      {"LT2,2,1;LT;LT99;", {opLineType, opLineType, opLineType}, {{2, 80}, {255, 80}, {2, 80}}},
  });
}

TEST(LineTypes, ULAndLA) {
  // The record has a fixed 22 operands, the unused ones zero. After the index and the total of 100
  // come the shares in percent: UL2,1,2 splits a sum of 3 into 33 and 67, and two zero gaps count
  // as equal halves.
  std::vector<double> half = {1, 100, 50, 50};
  half.resize(22, 0);
  std::vector<double> thirds = {2, 100, 33, 67};
  thirds.resize(22, 0);
  // LA packs its state into one number: the miter limit times 10000, plus the line end times 10,
  // plus the join. End 2, join 3 and limit 10 give 100023. A limit of 0.5 is raised to 1.1 (11000
  // + 11) and 99999 is cut to 32767.99.
  CheckCases({
      {"UL;", {opUserLineType}, {{0}}},
      {"UL1;", {opUserLineType}, {{1, 0}}},
      {"UL1,0,0;", {opUserLineType}, {half}},
      {"UL2,1,2;", {opUserLineType}, {thirds}},
      {"UL1,40000;", {}, {}},
      {"UL9,1;", {}, {}},
      {"LA;", {opLineAttributes}, {{50011}}},
      {"LA1,2,2,3,3,10;", {opLineAttributes}, {{100023}}},
      {"LA1,9,2,0;", {opLineAttributes}, {{50044}}},
      {"LA3,0.5;", {opLineAttributes}, {{11011}}},
      {"LA3,99999;", {opLineAttributes}, {{327679911}}},
  });
}

TEST(LineTypes, PenColours) {
  // The record keeps the components as they were given, 50,100,200 even under a CR of 0 to 100;
  // scaling shows up in the pen table, checked further down. Incomplete or out-of-range commands
  // leave no record.
  CheckCases({
      {"PC;", {opPenColor}, {{1000}}},
      {"PC3;", {opPenColor}, {{3, 0, 255, 0}}},
      {"PC12;", {opPenColor}, {{12, 255, 255, 0}}},
      {"PC256,1,1,1;", {}, {}},
      {"PC1,2;", {}, {}},
      {"CR;", {opColorRange}, {{0, 255, 0, 255, 0, 255}}},
      {"CR10,5,0,255,0,255;", {}, {}},
      {"CR0,100,0,100;", {}, {}},
      {"CR0,100,0,100,0,100;PC1,50,100,200;", {opColorRange, opPenColor}, {{}, {1, 50, 100, 200}}},
  });
  struct Case {
    const char* text;
    int pen;
    uint32_t rgb;
  };
  // Each component is mapped from its black and white references to 0..255, rounded and clamped.
  // With 0 to 100, 50 gives 127.5 and so 128, and 200 ends at 255; with -100 to 100, a 0 lies
  // halfway and also gives 128.
  const Case colours[] = {
      {"PC3;", 3, PackRgb(0, 255, 0)},
      {"CR0,100,0,100,0,100;PC1,50,100,200;", 1, PackRgb(128, 255, 255)},
      // Black and white references equal: the values as given, clamped.
      {"CR0,0,0,0,0,0;PC2,300,-5,7;", 2, PackRgb(255, 0, 7)},
      {"CR-100,100,0,255,0,255;PC4,0,0,0;", 4, PackRgb(128, 0, 0)},
  };
  for (const Case& c : colours) {
    TRun run;
    test::Run(run, c.text);
    EXPECT_EQ(run.d.pens().PenColors[c.pen], c.rgb) << c.text;
    EXPECT_EQ(run.d.gfx.penColorSet[c.pen], 1) << c.text;
  }
  // A bare PC undoes the earlier PC3: the pen's flag is cleared and its colour comes from
  // PenTableColors again.
  TRun reset;
  test::Run(reset, "PC3;PC;");
  EXPECT_EQ(reset.d.gfx.penColorSet[3], 0);
  EXPECT_EQ(reset.d.pens().PenColors[3], reset.d.pens().PenTableColors[3]);
}

// The second MC parameter counts only when the first is 1; the other forms give 252. Label
// directions are in thousandths of a degree and add the rotation: 45 + 180 = 225 is written as
// -135000. RO90 also turns the input window, (x, y) becoming (-y, x), so 0,0,100,200 turns into
// -200,0,0,100.
TEST(LineTypes, MergeTransparencyRotation) {
  CheckCases({
      {"MC;", {opMergeControl}, {{252}}},
      {"MC1;", {opMergeControl}, {{168}}},
      {"MC1,100;", {opMergeControl}, {{100}}},
      {"MC0,100;", {opMergeControl}, {{252}}},
      {"MC5;", {opMergeControl}, {{252}}},
      {"TR0;", {opTransparency}, {{0}}},
      {"TR;", {opTransparency}, {{1}}},
      {"TR2;", {}, {}},
      {"RO45;", {}, {}},
      {"RO90;", {opLabelDirection}, {{90000}}},
      {"RO90;RO;", {opLabelDirection}, {{90000}}},
      {"DI1,1;RO180;", {opLabelDirection, opLabelDirection}, {{45000}, {-135000}}},
      {"IW0,0,100,200;RO90;",
       {opInputWindow, opLabelDirection, opInputWindow},
       {{0, 0, 100, 200}, {90000}, {-200, 0, 0, 100}}},
  });
  // The same PA100,0 lands on (0, 100) under RO90 and on (100, 0) after RO. Record 0 is the label
  // direction, so the points are records 1 and 2.
  TRun run;
  test::Run(run, "RO90;PA100,0;RO;PA100,0;");
  EXPECT_EQ(run.d.coord.RO, 0);
  EXPECT_EQ(run.recs[1].v, (std::vector<double>{0, 100}));
  EXPECT_EQ(run.recs[2].v, (std::vector<double>{100, 0}));
}

// A tick is reached with the pen up, drawn from its negative end to its positive one, and left
// with the pen up back to the start point. Each half defaults to 0.5 % of the P1-P2 side it runs
// along: 0.5 % of the width of 15120 is 75.6, hence 76. TL1,2 makes the positive part 1 % (108)
// and the negative part 2 % (215).
TEST(LineTypes, Ticks) {
  CheckCases({
      {"PA1000,1000;XT;",
       {opPoint, opPenUp, opPoint, opPenDown, opPoint, opPenUp, opPoint, opPenDown},
       {{}, {}, {1000, 946}, {}, {1000, 1054}, {}, {1000, 1000}}},
      {"PA1000,1000;YT;",
       {opPoint, opPenUp, opPoint, opPenDown, opPoint, opPenUp, opPoint, opPenDown},
       {{}, {}, {924, 1000}, {}, {1076, 1000}, {}, {1000, 1000}}},
      {"TL1,2;PA1000,1000;XT;",
       {opPoint, opPenUp, opPoint, opPenDown, opPoint, opPenUp, opPoint, opPenDown},
       {{}, {}, {1000, 785}, {}, {1000, 1108}}},
  });
}

TEST(LineTypes, Axes) {
  // The start lies above the end: the ticks run down from 200 to 50, with
  // either sign of the step.
  for (const char* text : {"XA100,-50,200,50;", "XA100,50,200,50;"}) {
    TRun run;
    test::Run(run, text);
    // Four ticks of four records each, at 200, 150, 100 and 50, and five more for the axis line.
    // The size is asserted because fixed positions are read below.
    ASSERT_EQ(run.recs.size(), 21u) << text;
    for (int k = 0; k < 4; ++k) {
      const double x = 200 - 50 * k;
      EXPECT_EQ(run.recs[4 * k].op, opPenUp);
      EXPECT_EQ(run.recs[4 * k + 1].v, (std::vector<double>{x, 46})) << text << k;
      EXPECT_EQ(run.recs[4 * k + 3].v, (std::vector<double>{x, 154})) << text << k;
    }
    // The axis line comes after its ticks, so the pen has to travel back to the start at 200
    // before it draws to 50.
    EXPECT_EQ(Ops({run.recs.begin() + 16, run.recs.end()}),
              (std::vector<uint8_t>{opPenUp, opPoint, opPenDown, opPoint, opPenUp}));
    EXPECT_EQ(run.recs[17].v, (std::vector<double>{200, 100}));
    EXPECT_EQ(run.recs[19].v, (std::vector<double>{50, 100}));
    EXPECT_DOUBLE_EQ(run.d.coord.penX, 50);
  }
  {
    TRun run;  // every second tick is a major one, twice as long
    test::Run(run, "YA0,50,0,100,2;");
    // Ticks at 0, 50 and 100 make 3 x 4 records, plus five for the line. The first tick counts as
    // a major one, so the short one (76 instead of 152) is in the middle.
    ASSERT_EQ(run.recs.size(), 17u);
    EXPECT_EQ(run.recs[1].v, (std::vector<double>{-152, 0}));
    EXPECT_EQ(run.recs[5].v, (std::vector<double>{-76, 50}));
    EXPECT_EQ(run.recs[9].v, (std::vector<double>{-152, 100}));
  }
  CheckCases({
      {"XA;", {}, {}},
      {"XA0,0;", {}, {}},
      // A step so small that the axis would need a billion ticks.
      {"XA0,0.0001,0,100000;", {}, {}, 1},
  });
}

// The first value is plotted at the pen's own x, and each later one a step further: 100, 110, 120.
// PU and PD may stand between values without ending the list. For MG, a semicolon inside the
// quotes does not end the command.
TEST(LineTypes, Graph) {
  CheckCases({
      {"PA100,0;GR0;", {opPoint, opPenDown}, {}},
      {"PA100,0;GR10,1,2,3;",
       {opPoint, opPenDown, opPoint, opPoint, opPoint, opPenUp},
       {{}, {}, {100, 1}, {110, 2}, {120, 3}}},
      {"PA100,0;GR10,1PU2PD3;",
       {opPoint, opPenDown, opPoint, opPenUp, opPoint, opPenDown, opPoint, opPenUp},
       {{}, {}, {100, 1}, {}, {110, 2}, {}, {120, 3}}},
      // A "P" that starts another command ends GR at once.
      {"PA100,0;GR10,1PA5,5;", {opPoint, opPenDown, opPoint, opPoint}, {{}, {}, {100, 1}, {5, 5}}},
      {"MG\"hello;PA\";PA5,5;", {opPoint}, {{5, 5}}},
      {"MG;PA5,5;", {opPoint}, {{5, 5}}},
  });
}

// ---- real plot files ---------------------------------------------------------

const char* const kHpTests = "/usr/share/doc/hp2xx/hp-tests";

// gzopen also reads files that are not compressed, so .hp and .hp.gz names take the same path. A
// file that can't be opened gives an empty string, which the caller has to check.
std::string ReadPlot(const std::string& name) {
  const std::string path = std::string(kHpTests) + "/" + name;
  gzFile f = gzopen(path.c_str(), "rb");
  if (!f) return {};
  std::string data;
  char buf[65536];
  // gzread returns 0 at the end and -1 on an error; both end the loop, and what was read so far is
  // kept.
  for (int n; (n = gzread(f, buf, sizeof buf)) > 0;) data.append(buf, std::size_t(n));
  gzclose(f);
  return data;
}

TEST(RealPlots, LabelLineTypeAndColourPlotsReadWithoutErrors) {
  if (!std::filesystem::exists(kHpTests)) GTEST_SKIP() << "hp2xx test plots not installed";
  struct Case {
    const char* name;
    bool checkExtents;
    TExtents extents;
  };
  // Expected extents include a margin of 20 units on each side: the frame from 0 to 1000 gives -20
  // to 1020, and the labels of di.hp reach 3000 - 1499 - 20 = 1481.
  const Case cases[] = {
      {"ascii.hp", false, {}},
      {"char7.hp", false, {}},
      {"charsets.hp", false, {}},
      // A 1000 by 1000 frame around the labels.
      {"charsize.hp", true, {-20, -20, 1020, 1020}},
      // Nested squares up to +-700.
      {"colors.hp", true, {-720, -720, 720, 720}},
      {"mycolors.hp", true, {-720, -720, 720, 720}},
      {"cp.hp", false, {}},
      // Four labels of 11 characters (120 wide, 200 high) from (3000, 3000)
      // at 45, -45, -135 and 135 degrees: the box reaches 1499 out.
      {"di.hp", true, {1481, 1481, 4519, 4519}},
      {"dt.plt", false, {}},
      {"dv.hpg", false, {}},
      // Lines inside the 4000 by 2000 plot size.
      {"la.hp", true, {-20, -20, 4020, 2020}},
      {"lo.hp", false, {}},
      {"lt.hp", false, {}},
      {"miter.hp", false, {}},
      {"symbols.hp", false, {}},
      {"ul.hp", false, {}},
      {"pw.hpg", false, {}},
      {"pages.hp", false, {}},
      {"acad.hp.gz", false, {}},
      {"win_1.hp.gz", false, {}},
  };
  for (const Case& c : cases) {
    const std::string data = ReadPlot(c.name);
    // Without this check a missing plot would be read as an empty text instead of failing here
    // under its name.
    ASSERT_FALSE(data.empty()) << c.name;
    TDrawing d;
    // The braces matter: with parentheses the line would declare a function taking a parameter
    // called data.
    TMemorySource src{std::string_view(data)};
    ASSERT_EQ(InterpretDrawing(d, src), irOk) << c.name;
    EXPECT_EQ(d.HpglErrorCount, 0) << c.name;
    bool damaged = false;
    test::ReadRecords(d.dl, &damaged);
    EXPECT_FALSE(damaged) << c.name;
    if (c.checkExtents) {
      EXPECT_EQ(d.dl.PageExtents(1), c.extents) << c.name;
    }
  }
}

TEST(RealPlots, GnuplotOutput) {
  for (const char* name : {"sine_hpgl.plt", "sine_pcl5.pcl"}) {
    TDrawing d;
    ASSERT_EQ(InterpretFile(d, std::string(KORVANE_FIXTURES) + "/gnuplot/" + name), irOk) << name;
    EXPECT_EQ(d.HpglErrorCount, 0) << name;
    bool damaged = false;
    int labels = 0;
    for (const TRecord& r : test::ReadRecords(d.dl, &damaged)) labels += r.op == opLabel;
    EXPECT_FALSE(damaged) << name;
    EXPECT_GE(labels, 20) << name;  // tick numbers, axis names, title, key
  }
  // SC0,10000,0,7500 on the default 15120-unit width: the rightmost user x,
  // 9962, lies at 15063.
  TDrawing d;
  ASSERT_EQ(InterpretFile(d, std::string(KORVANE_FIXTURES) + "/gnuplot/sine_hpgl.plt"), irOk);
  // One user unit is 15120 / 10000 = 1.512 plotter units, so 9962 becomes 15062.5, rounded to
  // 15063; the 20 is the extents' margin.
  EXPECT_EQ(d.dl.PageExtents(1).xmax, 15063 + 20);
}

TEST(RealPlots, TerminatorPlotKeepsItsTexts) {
  if (!std::filesystem::exists(kHpTests)) GTEST_SKIP() << "hp2xx test plots not installed";
  const std::string data = ReadPlot("dt.plt");
  TDrawing d;
  TMemorySource src{std::string_view(data)};
  InterpretDrawing(d, src);
  std::vector<std::string> texts;
  for (const TRecord& r : test::ReadRecords(d.dl)) {
    if (r.op == opLabel) texts.push_back(r.text);
  }
  // Asserted, since the lines below index the list. The third text keeps its '#', the terminator
  // being printed there as part of the label.
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_EQ(texts[1], "Term WILL NOT print.");
  EXPECT_EQ(texts[2], "Term WILL print.#");
  EXPECT_EQ(texts[3], "This label is terminated by 0x03 here:");
}

}  // namespace
}  // namespace kv
