// Small hostile inputs that ask a reader for work far beyond their size:
// each is generated here, read, and must end with the work bounded and what
// was left out counted in the open message. Also the range checks of input
// values that a conversion to an integer would overflow.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <span>
#include <string>
#include <variant>

#include "formats/dxf_records.h"
#include "importers/dxf/dxf_blocks.h"
#include "importers/dxf/dxf_handlers.h"
#include "importers/dxf/dxf_import.h"
#include "importers/dxf/dxf_output.h"
#include "importers/dxf/dxf_reader.h"
#include "importers/gerber/gerber_draw.h"
#include "importers/gerber_import.h"
#include "importers/iges/iges_import.h"
#include "platform/work_budget.h"
#include "program/settings.h"
#include "tests/importers/dxf_pairs.h"
#include "tests/importers/iges_test_file.h"
#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;
using kvtest::Pairs;

TEST(WorkBudget, LimitInProportionWithFloorAndCap) {
  struct Case {
    uint64_t input, perByte, floor, cap, limit;
  };
  const Case cases[] = {
      {0, 256, 1000, 5000, 1000},                      // nothing to read: the floor
      {3, 256, 1000, 5000, 1000},                      // tiny: the floor
      {10, 256, 1000, 5000, 2560},                     // in proportion
      {100, 256, 1000, 5000, 5000},                    // the cap
      {UINT64_MAX / 2, 4, 1, UINT64_MAX, UINT64_MAX},  // no overflow
  };
  for (const Case& c : cases)
    EXPECT_EQ(kv::TWorkBudget::LimitFor(c.input, c.perByte, c.floor, c.cap), c.limit) << c.input;

  kv::TWorkBudget b(1, 1, 3, 10);
  EXPECT_TRUE(b.Take(2));
  EXPECT_FALSE(b.Take(2));  // 4 > 3: nothing taken, counted as cut
  EXPECT_TRUE(b.Take());
  EXPECT_TRUE(b.Exhausted());
  b.CountCut(5);
  EXPECT_EQ(b.Cut(), 7u);
  EXPECT_EQ(b.Used(), 3u);
}

TEST(DxfValues, UnsetIsAValueNearMinus999AndNothingOutOfRange) {
  const struct {
    double v;
    bool unset;
  } cases[] = {
      {-999.0, true},
      {-999.9, true},
      {-999.5, true},
      {-1000.0, false},
      {-998.9, false},
      {0.0, false},
      {1e300, false},
      {-1e300, false},
      {std::numeric_limits<double>::infinity(), false},
      {-std::numeric_limits<double>::infinity(), false},
      {std::nan(""), false},
  };
  for (const auto& c : cases) EXPECT_EQ(kv::IsDxfUnset(c.v), c.unset) << c.v;
  // A TEXT of height 1e300 reads without an undefined conversion.
  const std::string hpgl = kvtest::DxfHpglAfterHeader(
      Pairs("0 SECTION\n2 ENTITIES\n0 TEXT\n8 0\n10 0\n20 0\n40 1e300\n1 A\n0 ENDSEC\n0 EOF\n"));
  EXPECT_FALSE(hpgl.empty());
}

// ---- DXF ------------------------------------------------------------------------------

// A block of `lines` lines that inserts itself as a 2 x 2 array, and
// `inserts` inserts of it: about a kilobyte that would write hundreds of
// megabytes.
std::string SelfInsertingBlock(int lines, int inserts) {
  std::string t = "0 SECTION\n2 BLOCKS\n0 BLOCK\n8 0\n2 B\n70 0\n10 0\n20 0\n";
  for (int i = 0; i < lines; ++i)
    t += "0 LINE\n8 0\n10 " + std::to_string(i) + "\n20 0\n11 " + std::to_string(i) + "\n21 9\n";
  t += "0 INSERT\n8 0\n2 B\n10 1\n20 1\n41 0.5\n42 0.5\n70 2\n71 2\n44 20\n45 20\n0 ENDBLK\n0 ENDSEC\n";
  t += "0 SECTION\n2 ENTITIES\n";
  for (int i = 0; i < inserts; ++i) t += "0 INSERT\n8 0\n2 B\n10 " + std::to_string(100 * i) + "\n20 0\n";
  t += "0 ENDSEC\n0 EOF\n";
  return Pairs(t);
}

TEST(DxfWork, SelfInsertingBlocksStopAtTheOutputLimitAndCountWhatIsLeftOut) {
  const std::string text = SelfInsertingBlock(10, 20);
  ASSERT_LT(text.size(), 2000u);
  EXPECT_EQ(kv::DxfOutputLimit(text.size()), kv::kDxfOutputFloor);
  EXPECT_EQ(kv::DxfOutputLimit(uint64_t(1) << 20), uint64_t(128) << 20);
  EXPECT_EQ(kv::DxfOutputLimit(uint64_t(1) << 40), kv::kDxfOutputCap);

  // The reader with a small limit: it stops within one entity's copies of it.
  kv::TSettings s;
  kv::TDxfOutput out(s, -1);
  kv::TDxfReader r(s, out, kv::DxfHandlers());
  r.Blocks.output = &out;
  r.Blocks.outputLimit = 200000;
  kv::TDxfLineSource src(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  std::string info;
  kv::RunDxfParser(src, r, info);
  EXPECT_GE(out.Written(), 200000u);
  EXPECT_LT(out.Written(), 300000u);
  // Counted where the walk stops: the entities left of each level, times
  // that level's copies (what deeper levels would have made is not known).
  EXPECT_GT(r.Blocks.cutCopies, 20u);

  // The whole importer: the open message names the cut.
  kvtest::TTempHome home;
  const std::string in = home.root() + "/self.dxf", hgl = home.root() + "/self.hgl";
  kvtest::WriteText(in, text);
  kv::TImportResult result;
  result.hpglPath = hgl;
  ASSERT_EQ(kv::ReadDxfFile({in, s, home.root()}, result), 0);
  // The copies cut by the nesting limit are named as well.
  EXPECT_NE(result.message.find("inserted blocks are not drawn: blocks nested deeper than 32 levels"),
            std::string::npos)
      << result.message;
  EXPECT_NE(result.message.find("At least "), std::string::npos) << result.message;
  EXPECT_NE(result.message.find("copies of inserted block entities are not drawn"), std::string::npos)
      << result.message;
  EXPECT_NE(result.message.find("8 MB"), std::string::npos) << result.message;
  EXPECT_LT(fs::file_size(hgl), kv::kDxfOutputFloor + (uint64_t(4) << 20));
}

TEST(DxfWork, ArraysOfRealDrawingsAreUntouched) {
  // 10 lines in a 100 x 100 array: 100000 copies, well within the limit for
  // a file of a few hundred bytes.
  std::string t = "0 SECTION\n2 BLOCKS\n0 BLOCK\n8 0\n2 A\n70 0\n10 0\n20 0\n";
  for (int i = 0; i < 10; ++i)
    t += "0 LINE\n8 0\n10 0\n20 " + std::to_string(i) + "\n11 5\n21 " + std::to_string(i) + "\n";
  t += "0 ENDBLK\n0 ENDSEC\n0 SECTION\n2 ENTITIES\n0 INSERT\n8 0\n2 A\n10 0\n20 0\n70 100\n71 100\n44 10\n45 "
       "10\n"
       "0 ENDSEC\n0 EOF\n";
  const std::string text = Pairs(t);
  kv::TSettings s;
  kv::TDxfOutput out(s, -1);
  kv::TDxfReader r(s, out, kv::DxfHandlers());
  r.Blocks.output = &out;
  r.Blocks.outputLimit = kv::DxfOutputLimit(text.size());
  kv::TDxfLineSource src(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  std::string info;
  kv::RunDxfParser(src, r, info);
  EXPECT_EQ(r.Blocks.cutCopies, 0u);
  EXPECT_FALSE(r.Blocks.copiesCut);
}

// Reads DXF text through the whole importer; the HPGL/2 it wrote and the
// open message.
struct TDxfImport {
  std::string hpgl, message;
};
TDxfImport ImportDxf(const std::string& text) {
  kvtest::TTempHome home;
  const std::string in = home.root() + "/in.dxf", hgl = home.root() + "/in.hgl";
  kvtest::WriteText(in, text);
  kv::TImportResult result;
  result.hpglPath = hgl;
  EXPECT_EQ(kv::ReadDxfFile({in, kv::TSettings(), home.root()}, result), 0);
  return {kvtest::ReadText(hgl), result.message};
}

// A chain of blocks deeper than the nesting limit draws nothing below it,
// and the open message says so rather than leave a blank page unexplained.
TEST(DxfWork, BlocksNestedBeyondTheLimitAreNamed) {
  std::string t = "0 SECTION\n2 BLOCKS\n";
  for (int i = 0; i < 100; ++i) {
    t += "0 BLOCK\n8 0\n2 B" + std::to_string(i) + "\n70 0\n10 0\n20 0\n";
    t += i < 99 ? "0 INSERT\n8 0\n2 B" + std::to_string(i + 1) + "\n10 1\n20 1\n"
                : std::string("0 LINE\n8 0\n10 0\n20 0\n11 10\n21 10\n");
    t += "0 ENDBLK\n";
  }
  t += "0 ENDSEC\n0 SECTION\n2 ENTITIES\n0 INSERT\n8 0\n2 B0\n10 0\n20 0\n0 ENDSEC\n0 EOF\n";
  const TDxfImport got = ImportDxf(Pairs(t));
  EXPECT_NE(got.message.find(
                "1 inserted block is not drawn: blocks nested deeper than 32 levels are not expanded."),
            std::string::npos)
      << got.message;
}

// An entity whose size or place lies beyond the plotter's coordinates,
// after its transform, is dropped before it reaches the plot (where it would
// set the extents and shrink the rest to a dot) and counted; its neighbours
// are drawn with the pen state they would have had.
TEST(DxfWork, EntitiesBeyondThePlotterRangeAreDroppedAndCounted) {
  const struct {
    const char* name;
    const char* far;  // pairs of the entity beyond the range
    int dropped;
  } cases[] = {
      {"arc of radius 1e12", "0 ARC\n8 0\n62 3\n10 0\n20 0\n40 1e12\n50 0\n51 90\n", 1},
      {"line to 1e9", "0 LINE\n8 0\n62 3\n10 0\n20 0\n11 1e9\n21 0\n", 1},
      {"circle far away", "0 CIRCLE\n8 0\n62 3\n10 -5e8\n20 0\n40 1\n", 1},
      {"insert moving a line far away",
       "0 INSERT\n8 0\n2 L\n10 9e8\n20 0\n0 INSERT\n8 0\n2 L\n10 0\n20 0\n41 1e9\n", 2},
      {"circle of 20 km", "0 CIRCLE\n8 0\n62 3\n10 0\n20 0\n40 2e7\n", 0},
      // A bulge near a full turn: its centre is in range, the far side of
      // its circle is not.
      {"polyline bulge of 1e7", "0 LWPOLYLINE\n8 0\n62 3\n90 2\n70 0\n10 0\n20 0\n42 1e7\n10 10\n20 0\n", 1},
      {"short arc of a circle beyond the range",
       "0 ARC\n8 0\n62 3\n10 0\n20 -2.5e7\n40 2.5e7\n50 89.9\n51 90.1\n", 0},
  };
  for (const auto& c : cases) {
    const std::string t = std::string("0 SECTION\n2 BLOCKS\n0 BLOCK\n8 0\n2 L\n70 0\n10 0\n20 0\n") +
                          "0 LINE\n8 0\n10 0\n20 0\n11 1\n21 1\n0 ENDBLK\n0 ENDSEC\n0 SECTION\n2 ENTITIES\n" +
                          c.far + "0 LINE\n8 0\n62 3\n10 0\n20 0\n11 100\n21 100\n0 ENDSEC\n0 EOF\n";
    const TDxfImport got = ImportDxf(Pairs(t));
    if (c.dropped == 0) {
      EXPECT_EQ(got.message.find("coordinate range"), std::string::npos) << c.name << ": " << got.message;
      continue;
    }
    const std::string counted = std::to_string(c.dropped) +
                                (c.dropped == 1 ? " DXF entity is not drawn" : " DXF entities are not drawn");
    EXPECT_NE(got.message.find(counted), std::string::npos) << c.name << ": " << got.message;
    // Nothing beyond the range reaches the plot, and the line beside it is
    // drawn with its own pen.
    EXPECT_EQ(got.hpgl.find("2147483647"), std::string::npos) << c.name;
    EXPECT_EQ(got.hpgl.find("1073741"), std::string::npos) << c.name;
    const std::size_t line = got.hpgl.find("4000,4000");
    ASSERT_NE(line, std::string::npos) << c.name << ": " << got.hpgl;
    EXPECT_NE(got.hpgl.rfind("SP3;", line), std::string::npos) << c.name << ": " << got.hpgl;
  }
}

// Step and repeat multiplies whatever a net draws: an aperture macro of a
// thousand circles flashed once in a 100 x 100 array would write ten million
// circles. The copies stop at the output's bound for the file's size, and
// the copies left out are counted.
TEST(GerberWork, RepeatedMacroFlashesStopAtTheOutputBound) {
  std::string macro;
  for (int i = 0; i < 1000; ++i)
    macro += "1,1,0.001," + std::to_string(0.002 * (i % 40)) + "," + std::to_string(0.002 * (i / 40)) + "*";
  const std::string text = "%FSLAX26Y26*%\n%MOIN*%\n%AMMANY*" + macro +
                           "%\n%ADD10MANY*%\n%SRX100Y100I0.000001J0.000001*%\nD10*\nX0Y0D03*\n%SR*%\nM02*\n";
  EXPECT_EQ(kv::GerberOutputLimit(text.size()), kv::kGerberOutputFloor);
  std::string hpgl, info, message;
  ASSERT_EQ(kv::ReadGerberMemory(text, "many.gbr", std::string(), {}, hpgl, info, message), 0) << message;
  EXPECT_LE(hpgl.size(), kv::kGerberOutputFloor + 4096);
  // Each copy written took about the same share of the bound, and the next
  // would have passed it.
  const uint64_t perCopy = hpgl.size() / (10000 - std::stoull(message));
  EXPECT_GT(perCopy, 10000u);
  EXPECT_GT(hpgl.size() + 2 * perCopy, kv::kGerberOutputFloor);
  EXPECT_NE(message.find(" elements over the size limits are not drawn."), std::string::npos) << message;
  // A real panel, a few copies of a board, stays whole.
  const std::string panel =
      "%FSLAX26Y26*%\n%MOIN*%\n%ADD10C,0.010*%\n%SRX4Y3I1.0J1.0*%\nD10*\n"
      "X0Y0D02*\nX500000Y0D01*\nX500000Y500000D01*\n%SR*%\nM02*\n";
  ASSERT_EQ(kv::ReadGerberMemory(panel, "panel.gbr", std::string(), {}, hpgl, info, message), 0) << message;
  EXPECT_EQ(message, "");
}

std::string SolidHatch(std::string_view loop) {
  return Pairs("0 SECTION\n2 ENTITIES\n0 HATCH\n8 0\n2 SOLID\n70 1\n91 1\n" + std::string(loop) +
               "75 0\n76 1\n98 0\n0 ENDSEC\n0 EOF\n");
}

TEST(DxfWork, HatchEdgesOfManyTurnsAreDrawnAsTheirLastTurn) {
  // Elliptic and circular arcs whose angles lie a billion degrees apart.
  const std::string edges[] = {
      "92 1\n93 1\n72 3\n10 0\n20 0\n11 10\n21 0\n40 0.5\n50 0\n51 1e9\n73 1\n",
      "92 1\n93 1\n72 3\n10 0\n20 0\n11 10\n21 0\n40 0.5\n50 -1e12\n51 1e12\n73 0\n",
  };
  for (const std::string& e : edges) {
    const std::string hpgl = kvtest::DxfHpglAfterHeader(SolidHatch(e));
    EXPECT_LT(hpgl.size(), 8000u) << e;
    EXPECT_NE(hpgl.find("PM2FP;"), std::string::npos) << e;
  }
  // A full turn and a bit more keeps its old steps (real drawings do not
  // reach past two turns).
  const std::string turn = kvtest::DxfHpglAfterHeader(
      SolidHatch("92 1\n93 1\n72 3\n10 0\n20 0\n11 10\n21 0\n40 0.5\n50 0\n51 400\n73 1\n"));
  EXPECT_GT(turn.size(), 500u);
}

// A pattern hatch whose lines lie closer than a plotter unit (the spacing
// would round to 0, HPGL/2's default, far wider spacing) is filled solid,
// and the open message says so; a spacing of a unit or more keeps its lines.
TEST(DxfWork, PatternHatchesCloserThanAPlotterUnitAreFilledSolid) {
  const struct {
    const char* offset;  // the pattern line's offset (groups 45 and 46)
    const char* fill;
    bool named;
  } cases[] = {{"0.000003175", "FT1;", true}, {"3.175", "FT3,", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offset);
    const std::string text = Pairs(
        "0 SECTION\n2 ENTITIES\n0 HATCH\n8 0\n2 ANSI31\n70 0\n91 1\n92 1\n93 4\n"
        "72 1\n10 0\n20 0\n11 100\n21 0\n72 1\n10 100\n20 0\n11 100\n21 100\n"
        "72 1\n10 100\n20 100\n11 0\n21 100\n72 1\n10 0\n20 100\n11 0\n21 0\n"
        "97 0\n75 0\n76 1\n52 45\n41 0.000001\n78 1\n53 45\n43 0\n44 0\n45 -" +
        std::string(c.offset) + "\n46 " + c.offset + "\n79 0\n98 0\n0 ENDSEC\n0 EOF\n");
    EXPECT_NE(kvtest::DxfHpglAfterHeader(text).find(c.fill), std::string::npos);
    kvtest::TTempHome home;
    const std::string in = home.root() + "/hatch.dxf";
    kvtest::WriteText(in, text);
    kv::TImportResult result;
    result.hpglPath = home.root() + "/hatch.hgl";
    ASSERT_EQ(kv::ReadDxfFile({in, kv::TSettings(), home.root()}, result), 0);
    EXPECT_EQ(result.message.find("1 pattern hatch whose lines lie closer than a plotter unit (0.025 mm) is "
                                  "filled solid.") != std::string::npos,
              c.named)
        << result.message;
  }
}

TEST(DxfWork, UnfinishedHatchEdgesDoNotPileUp) {
  // A loop announcing a billion edges, a hundred thousand "72 1" pairs that
  // begin an edge and give it nothing, then one whole line edge.
  std::string loop = "92 1\n93 1000000000\n";
  for (int i = 0; i < 100000; ++i) loop += "72 1\n";
  loop += "72 1\n10 0\n20 0\n11 10\n21 0\n72 1\n10 10\n20 0\n11 10\n21 10\n";
  const std::string block = Pairs(
      "0 SECTION\n2 BLOCKS\n0 BLOCK\n8 0\n2 H\n70 0\n10 0\n20 0\n0 HATCH\n8 0\n2 SOLID\n"
      "70 1\n91 1\n" +
      loop + "75 0\n76 1\n98 0\n0 ENDBLK\n0 ENDSEC\n0 EOF\n");
  kv::TSettings s;
  kv::TDxfOutput out(s, -1);
  kv::TDxfReader r(s, out, kv::DxfHandlers());
  kv::TDxfLineSource src(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(block.data()), block.size()));
  std::string info;
  kv::RunDxfParser(src, r, info);
  ASSERT_EQ(r.Blocks.blocks.size(), 1u);
  ASSERT_EQ(r.Blocks.blocks[0].entities.size(), 1u);
  const auto* h = std::get_if<kv::THatch>(&r.Blocks.blocks[0].entities[0].data);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->edges.size(), 2u) << "only the edges that were finished are kept";
  ASSERT_EQ(h->loops.size(), 1u);
  EXPECT_EQ(h->loops[0].opened, 100002);
  // Drawn as before: the two lines.
  const std::string drawn = kvtest::DxfHpglAfterHeader(SolidHatch(loop));
  EXPECT_NE(drawn.find("PA0,0PM0PD;PA400,0PA400,400PM2FP;"), std::string::npos) << drawn.substr(0, 200);
}

// ---- IGES -----------------------------------------------------------------------------

TEST(IgesWork, ADrawingOfManyViewsEndsAtTheLimitWithItsMessage) {
  kvtest::TIgesFile f;
  for (int i = 0; i < 200; ++i)
    f.Add({110, "110," + std::to_string(i) + ".,0.,0.," + std::to_string(i) + ".,5.,0.;"});
  // 20000 views without a view entity, each the whole model again: four
  // million lines from a file of 200 KB.
  std::string drawing = "404,20000";
  for (int i = 0; i < 20000; ++i) drawing += ",0,0.,0.";
  drawing += ",0;";
  f.Add({404, drawing});
  const std::string text = f.Text();
  kv::TIgesReader r(text);
  EXPECT_EQ(r.Work.Limit(), std::max<uint64_t>(kv::kIgesWorkFloor, 4 * text.size()));
  // A limit of 100000 entities looked at (the floor's work takes seconds
  // under the test build's sanitizers): 250 views of the 200 lines.
  r.Work = kv::TWorkBudget(0, 0, 100000, 100000);
  r.WriteIgesHpglHeader();
  ASSERT_EQ(r.Run(), 0) << r.IgesMessage;
  EXPECT_EQ(r.Work.Used(), 100000u);
  EXPECT_GT(r.Work.Cut(), 19000u * 200u);
  std::size_t lines = 0;
  for (std::size_t at = r.Out.find("PD"); at != std::string::npos; at = r.Out.find("PD", at + 1)) ++lines;
  EXPECT_LE(lines, 50000u);
  const std::string note = kv::IgesWorkNote(r.Work);
  EXPECT_NE(note.find("IGES entities are not drawn: the drawing would draw more than"), std::string::npos);

  // A few views of the same model are all drawn.
  kvtest::TIgesFile few;
  for (int i = 0; i < 200; ++i)
    few.Add({110, "110," + std::to_string(i) + ".,0.,0.," + std::to_string(i) + ".,5.,0.;"});
  few.Add({404, "404,4,0,0.,0.,0,100.,0.,0,0.,100.,0,100.,100.,0;"});
  const std::string small = few.Text();
  kv::TIgesReader all(small);
  all.WriteIgesHpglHeader();
  ASSERT_EQ(all.Run(), 0);
  EXPECT_EQ(all.Work.Cut(), 0u);
}

// Entities whose parameters end before the values their counts declare (a
// B-spline curve of a hundred million control points given in a line) are
// not drawn, and the open message counts them once each, however many
// views draw them; whole entities beside them are drawn.
TEST(IgesWork, EntitiesShorterThanTheirCountsAreNamed) {
  kvtest::TIgesFile f;
  f.Add({126, "126,100000000,3,0,0,1,0,0.,0.,0.,0.,1.,1.,1.,1.,1.,1.,1.,1.,0.,0.,0.,1.,0.,0.;"});
  f.Add({126, "126,50,2,0,0,1,0,0.,0.,0.,1.;"});
  f.Add({110, "110,0.,0.,0.,10.,10.,0.;"});
  f.Add({404, "404,3,0,0.,0.,0,100.,0.,0,0.,100.,0;"});
  std::string hpgl, info, message;
  ASSERT_EQ(kv::ReadIgesMemory(f.Text(), false, hpgl, info, message), 0) << message;
  EXPECT_NE(
      message.find("2 IGES entities are not drawn: the parameters end before the values the counts declare."),
      std::string::npos)
      << message;
  EXPECT_NE(hpgl.find("PD"), std::string::npos) << "the line is drawn";
  EXPECT_EQ(kv::ShortEntitiesNote(1),
            "1 IGES entity is not drawn: the parameters end before the values the counts "
            "declare.");
}

}  // namespace
