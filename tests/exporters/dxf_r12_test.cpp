// The R12 DXF writer: its fixed line formats, the tables, polylines with
// circles and arcs as bulges, texts, the colour rules, fill and edge blocks
// with their inserts, a failing write, and ezdxf reading a file back.
#include "exporters/dxf/dxf_r12.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "exporters/dxf/dxf_dispatch.h"
#include "tests/file_size_limit.h"
#include "tests/image_tools.h"
#include "tests/test_support.h"

namespace kv {
namespace {

// Counts occurrences by searching again one character after each hit, so overlapping matches would
// count too.
size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Each test starts with a new exporter and new tables. The helpers work in millimetres, whereas
// the arc and circle calls take plotter units.
class DxfR12 : public ::testing::Test {
 protected:
  kvtest::TTempHome home;
  // The environment holds just pointers to these arrays, so they must live as long as the
  // exporter. A test may change an entry between two files.
  std::array<uint32_t, 256> colors{}, table{};
  std::array<uint16_t, 256> widths{};
  std::array<uint8_t, 256> used{};
  // Must be declared before x, which is constructed from it. Changes made to shared.env between
  // files take effect in what x writes next.
  TDxfExport shared;
  TDxfR12Export x{shared};
  std::vector<std::string> reports;
  std::string path, temp;

  void SetUp() override {
    // The pen's colour and its table entry are equal, so polylines of these pens write no colour
    // group unless a test changes one of them.
    table[1] = colors[1] = 0x0000FF;
    table[2] = colors[2] = 0x00FF00;
    TDxfEnv& e = shared.env;
    e.PenColors = colors.data();
    e.PenTableColors = table.data();
    e.PenWidths = widths.data();
    e.PenUsed = used.data();
    e.P2x = 25000;
    // These are percentages of the pattern length: of 25 mm, half is the dash and half the gap.
    e.Patterns[2] = {100, 50, 50};
    e.CurrentPen = 1;
    // One plotter unit is 0.025 mm, so 400 units are 10 mm and the page from -4000 to 4000 runs
    // from -100 to 100 mm.
    e.OutputFitFactor = 0.025;
    // Messages are collected instead of shown, so that the failure tests can count and compare
    // them.
    x.Report = [this](const std::string& m) { reports.push_back(m); };
    path = home.root() + "/plan.dxf";
    temp = home.root() + "/Temp";
    // The folder must exist before a file is begun; End checks that nothing is left in it.
    std::filesystem::create_directories(temp);
    x.TempFolder = temp;
  }
  // A failed assertion here leaves just this helper, not the test that called it.
  void Begin() { ASSERT_TRUE(x.BeginDxfFile(path, -4000, -4000, 4000, 4000, 1)); }
  // Closes the file, checks that the temporary folder is empty again and returns the finished
  // text.
  std::string End() {
    EXPECT_EQ(x.EndDxfFile(), 0);
    EXPECT_TRUE(std::filesystem::is_empty(temp));
    return kvtest::ReadText(path);
  }
  // Pen code 3 moves with the pen up and 2 draws, as in Draw below and in the PlotDxfLine calls.
  void Move(double mx, double my) { x.PlotDxfPolyline(3, mx, my); }
  void Draw(double mx, double my) { x.PlotDxfPolyline(2, mx, my); }
  // The layer is fixed at 1, so this matches vertices drawn with pen 1. Coordinates are passed as
  // text to pin down their number of decimals.
  static std::string Vertex(const std::string& xs, const std::string& ys) {
    return "  0\r\nVERTEX\r\n  8\r\n1\r\n 10\r\n" + xs + "\r\n 20\r\n" + ys + "\r\n";
  }
};

TEST_F(DxfR12, APageWithoutBlocksGoesFromTablesToEntities) {
  // Marks pens 1 to 255 as used. The layer table must then announce 257 layers, two more than the
  // marked pens.
  for (int p = 1; p <= 255; ++p) used[size_t(p)] = 1;
  Begin();
  Move(0, 0);
  Draw(10, 0);
  const std::string t = End();
  // Searching backwards from position 0 can match only at the start, so this tests how the file
  // begins.
  EXPECT_EQ(t.rfind("  0\r\nSECTION\r\n  2\r\nHEADER\r\n  9\r\n$DWGCODEPAGE\r\n  3\r\nANSI_1252\r\n", 0), 0u);
  EXPECT_NE(t.find("  9\r\n$LIMMIN\r\n 10\r\n-100.0000\r\n 20\r\n-100.0000\r\n"), std::string::npos);
  EXPECT_NE(t.find("  2\r\nLAYER\r\n 70\r\n   257\r\n"), std::string::npos);
  EXPECT_NE(t.find("  2\r\n255\r\n 70\r\n    64\r\n"), std::string::npos);
  EXPECT_NE(t.find("  0\r\nENDTAB\r\n  0\r\nENDSEC\r\n  0\r\nSECTION\r\n  2\r\nENTITIES\r\n"),
            std::string::npos);
  // With no block drawn the whole BLOCKS section is left out, and ENTITIES follows the tables
  // directly.
  EXPECT_EQ(t.find("BLOCKS"), std::string::npos);
  EXPECT_EQ(t.find("AC10"), std::string::npos);
  EXPECT_EQ(Count(t, "  0\r\nLTYPE\r\n"), 9u);
  EXPECT_EQ(t.find(" 74\r\n"), std::string::npos);
  // The dashed type: L0 25 mm split in halves, the gap negative.
  EXPECT_NE(t.find("DASHED\r\n 70\r\n    64\r\n  3\r\nDashed line\r\n 72\r\n    65\r\n 73\r\n     2\r\n"
                   " 40\r\n25.0000\r\n 49\r\n12.5000\r\n 49\r\n-12.5000\r\n"),
            std::string::npos);
  EXPECT_NE(
      t.find("  0\r\nPOLYLINE\r\n  8\r\n1\r\n 66\r\n     1\r\n 10\r\n0.0\r\n 20\r\n0.0\r\n 40\r\n  0.35\r\n"),
      std::string::npos)
      << "width " << shared.env.CurrentPenWidth;
  EXPECT_TRUE(t.ends_with(Vertex("10.0000", "0.0000") + "  0\r\nSEQEND\r\n  0\r\nENDSEC\r\n  0\r\nEOF\r\n"));
}

TEST_F(DxfR12, ACircleIsAPolylineOfTwoHalves) {
  Begin();
  Move(0, 0);
  Draw(5, 0);
  // The radius of 400 units is 10 mm. Each half has the bulge tan(180 / 4) = tan(45 degrees) = 1,
  // and the third vertex returns to the first.
  x.WriteDxfCircle(0, 0, 400, 1, 0, 0);
  const std::string t = End();
  // The open polyline ends first; the circle has its own SEQEND.
  const std::string bulge = " 42\r\n   1.0000000000000\r\n";
  EXPECT_NE(t.find(Vertex("5.0000", "0.0000") + "  0\r\nSEQEND\r\n  0\r\nPOLYLINE\r\n"), std::string::npos);
  EXPECT_NE(t.find(Vertex("10.0000", "0.0000") + bulge + Vertex("-10.0000", "0.0000") + bulge +
                   Vertex("10.0000", "0.0000") + "  0\r\nSEQEND\r\n  0\r\nENDSEC\r\n"),
            std::string::npos);
}

TEST_F(DxfR12, AnArcContinuingThePolylineAddsNoStartVertex) {
  // Gives the end of the open polyline and the number of vertices expected once the arc has been
  // added.
  struct TCase {
    double fromX;  // the open polyline's end, millimetres
    size_t vertices;
  };
  // The arc starts at (10, 0). A polyline ending there needs only the arc's end, giving 3
  // vertices. One ending 0.05 mm away gets the start as a vertex too, giving 4, but still in the
  // same polyline.
  for (const TCase c : {TCase{10, 3}, TCase{10.05, 4}}) {
    SCOPED_TRACE(c.fromX);
    Begin();
    Move(0, 0);
    Draw(c.fromX, 0);
    // A quarter from (10, 0) to (20, 10) about (10, 10).
    x.WriteDxfArc(false, 1, 1, 400, 400, 400, -90, 0, 1, 0, 0);
    const std::string t = End();
    EXPECT_EQ(Count(t, "VERTEX"), c.vertices);
    // The quarter circle has the bulge tan(22.5 degrees), written on the vertex where the arc
    // starts.
    EXPECT_NE(t.find(Vertex("10.0000", "0.0000") + " 42\r\n0.41421356237309"), std::string::npos);
    EXPECT_NE(t.find(Vertex("20.0000", "10.0000") + "  0\r\nSEQEND\r\n"), std::string::npos);
    EXPECT_EQ(Count(t, "POLYLINE"), 1u);
  }
}

TEST_F(DxfR12, AnArcOfMoreThanThreeQuartersGoesInTwoParts) {
  Begin();
  Move(0, 0);
  // The sweep is 300 degrees, beyond the 270 a single part may have. After the half circle, 120
  // degrees remain with the bulge tan(30 degrees) = 0.57735.
  x.WriteDxfArc(false, 1, 1, 0, 0, 400, 0, 300, 1, 0, 0);
  const std::string t = End();
  // The first part is a half circle to the middle point (tan 45 degrees,
  // just below 1 in doubles: sixteen decimals), the rest 120 degrees.
  EXPECT_NE(t.find(Vertex("10.0000", "0.0000") + " 42\r\n0.9999999999999999\r\n" +
                   Vertex("-10.0000", "0.0000") + " 42\r\n0.57735026918962"),
            std::string::npos)
      << t.substr(t.find("POLYLINE"));
  // The end lies at 300 degrees on a radius of 10 mm: 10 * cos = 5 and 10 * sin = -8.6603.
  EXPECT_NE(t.find(Vertex("5.0000", "-8.6603") + "  0\r\nSEQEND"), std::string::npos);
}

TEST_F(DxfR12, PolylineHeadersByLineType) {
  // One line type setting with the groups it must put into the head of the polyline.
  struct TCase {
    int type;
    int32_t patternLength;
    bool userLengths;
    std::string groups;  // between group 8 and group 66
  };
  // Group 48 is the pattern length divided by 1000. A length of 1000 gives 1 and is left out, 500
  // gives 0.5, and user-defined lengths suppress the group altogether.
  const TCase cases[] = {
      {255, 500, false, ""},
      {2, 1000, false, "  6\r\nDASHED\r\n"},
      {2, 500, false, "  6\r\nDASHED\r\n 48\r\n0.5000\r\n"},
      {2, 500, true, "  6\r\nDASHED\r\n"},
      {-1, 500, false, "  6\r\nDOT\r\n 48\r\n0.5000\r\n"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.type * 10 + c.userLengths);
    TDxfEnv& e = shared.env;
    e.CurrentLineType = c.type;
    e.CurrentPatternLength = c.patternLength;
    e.UseUserLineTypeLengths = c.userLengths;
    // Types from -8 to 8 count as active, so 255 stands for a plain line without a type name.
    e.LineTypeActive = std::abs(c.type) <= 8;
    Begin();
    Move(0, 0);
    Draw(5, 0);
    const std::string t = End();
    // Only positive types carry this flag; the negative one writes its name and scale but no group
    // 70.
    const std::string flags = c.type > 0 && c.type <= 8 ? " 70\r\n   128\r\n" : "";
    EXPECT_NE(t.find("  0\r\nPOLYLINE\r\n  8\r\n1\r\n" + c.groups +
                     " 66\r\n     1\r\n 10\r\n0.0\r\n 20\r\n0.0\r\n" + " 40\r\n  0.35\r\n 41\r\n  0.35\r\n" +
                     flags + "  0\r\nVERTEX"),
              std::string::npos);
  }
}

TEST_F(DxfR12, TextGroups) {
  // Text settings, with groups that the record must contain and others that it must not.
  struct TCase {
    double direction;
    bool mirrored;
    int method;
    std::vector<std::string> present, absent;
  };
  // The angle is brought into the range from 0: -30 becomes 330. A mirrored view turns it to 30
  // and adds generation flag 2, and an angle of 0 writes no group. Method 4 names the KANJI style,
  // method 1 none.
  const TCase cases[] = {
      {-30, false, 4, {" 50\r\n330.0000\r\n", " 41\r\n0.6232\r\n", "  7\r\nKANJI\r\n"}, {"  71\r\n"}},
      {-30, true, 4, {" 50\r\n30.0000\r\n", "  71\r\n     2\r\n"}, {}},
      {0, false, 1, {" 41\r\n0.7600\r\n"}, {" 50\r\n", "  7\r\n"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.direction + c.mirrored * 1000 + c.method * 10000);
    shared.env.ViewMirrored = c.mirrored;
    Begin();
    txtdatatyp label;
    label.text = "A";
    label.x = 1, label.y = 2;
    label.direction = c.direction;
    x.WriteDxfText(2, label, 0, c.method);
    const std::string t = End();
    // Unlike a polyline, the text writes its colour even though pen 2 has its table colour.
    const size_t at = t.find(
        "  0\r\nTEXT\r\n  8\r\n2\r\n 62\r\n     3\r\n 10\r\n1.0000\r\n 20\r\n2.0000\r\n"
        " 40\r\n3.7500\r\n  1\r\nA\r\n");
    ASSERT_NE(at, std::string::npos) << t.substr(t.find("TEXT"));
    // The search is limited to this record, because the absent codes may well occur elsewhere in
    // the file, for instance in the tables.
    const std::string record = t.substr(at, t.find("ENDSEC", at) - at);
    for (const std::string& s : c.present) EXPECT_NE(record.find(s), std::string::npos) << s;
    for (const std::string& s : c.absent) EXPECT_EQ(record.find(s), std::string::npos) << s;
  }
}

TEST_F(DxfR12, MonochromeColoursSwapWithTheBackground) {
  // The background colour with the values of group 62 expected for pens 0 and 1.
  struct TCase {
    uint32_t background;
    const char *pen0, *pen1;
  };
  for (const TCase c : {TCase{0, "8", "7"}, TCase{0xFFFFFF, "7", "8"}}) {
    SCOPED_TRACE(c.background);
    shared.env.BlackPenOutput = true;
    shared.env.BackgroundPen = 5;
    // The background is read from the table entry of BackgroundPen, so changing the entry swaps
    // the colours: on black pen 1 gets 7 and pen 0 gets 8, on white the reverse.
    table[5] = c.background;
    Begin();
    for (int pen : {0, 1}) {
      shared.env.CurrentPen = pen;
      Move(0, pen);
      Draw(5, pen);
    }
    const std::string t = End();
    // In monochrome the colour number stands without padding, whereas the colour check below
    // expects it right-aligned.
    EXPECT_NE(t.find("POLYLINE\r\n  8\r\n0\r\n 62\r\n" + std::string(c.pen0) + "\r\n 66"), std::string::npos);
    EXPECT_NE(t.find("POLYLINE\r\n  8\r\n1\r\n 62\r\n" + std::string(c.pen1) + "\r\n 66"), std::string::npos);
  }
  // In colour a pen of its table colour writes no 62; a changed one does.
  shared.env.BlackPenOutput = false;
  // The colour no longer equals table[2], so pen 2 must name it: 0xFF0000 has its blue in the high
  // byte and becomes colour index 5.
  colors[2] = 0xFF0000;
  Begin();
  for (int pen : {1, 2}) {
    shared.env.CurrentPen = pen;
    Move(0, pen);
    Draw(5, pen);
  }
  const std::string t = End();
  EXPECT_NE(t.find("POLYLINE\r\n  8\r\n1\r\n 66"), std::string::npos);
  EXPECT_NE(t.find("POLYLINE\r\n  8\r\n2\r\n 62\r\n     5\r\n 66"), std::string::npos);
}

TEST_F(DxfR12, FillsAndEdgesBecomeBlocksWithInserts) {
  Begin();
  // Fills and edges are numbered separately: the two fills become *X1 and *X2, and the edge block
  // after them is LINE1, not LINE3.
  for (bool fill : {true, true, false}) {
    x.BeginDxfR12Block(1, fill);
    x.PlotDxfLine(3, 0, 0);
    x.PlotDxfLine(2, 5, 0);
    x.EndDxfR12Block();
    // The insert follows the end of the block, since it belongs to the entities and not to the
    // block's contents.
    x.WriteDxfR12BlockInsert(1, fill);
  }
  const std::string t = End();
  const size_t blocks = t.find("  0\r\nSECTION\r\n  2\r\nBLOCKS\r\n");
  const size_t entities = t.find("  2\r\nENTITIES\r\n");
  ASSERT_NE(blocks, std::string::npos);
  // Blocks and inserts were called in turn, yet the file holds all blocks in one section ahead of
  // the entities.
  EXPECT_LT(blocks, entities);
  EXPECT_EQ(Count(t, "BLOCKS"), 1u);
  const std::string line =
      "  0\r\nLINE\r\n  8\r\n1\r\n 10\r\n0.0000\r\n 20\r\n0.0000\r\n 11\r\n5.0000\r\n 21\r\n0.0000\r\n";
  for (const std::string name : {"*X1", "*X2", "LINE1"}) {
    SCOPED_TRACE(name);
    // Names starting with an asterisk are anonymous blocks, which adds 1 to the flag 64.
    const std::string flags = name[0] == '*' ? "    65" : "    64";
    const size_t block = t.find("  0\r\nBLOCK\r\n  8\r\n1\r\n  2\r\n" + name + "\r\n 70\r\n" + flags +
                                "\r\n 10\r\n0.0\r\n 20\r\n0.0\r\n" + line + "  0\r\nENDBLK\r\n  8\r\n0\r\n");
    // A block that is not found gives npos, the largest value, so this check fails then too. The
    // insert below needs its own test for npos, because npos would pass as greater.
    EXPECT_LT(block, entities);
    const size_t insert =
        t.find("  0\r\nINSERT\r\n  8\r\n1\r\n  2\r\n" + name + "\r\n 10\r\n0\r\n 20\r\n0\r\n");
    EXPECT_GT(insert, entities);
    EXPECT_NE(insert, std::string::npos);
  }
  EXPECT_NE(t.find("ENDBLK\r\n  8\r\n0\r\n  0\r\nENDSEC\r\n  0\r\nSECTION\r\n  2\r\nENTITIES"),
            std::string::npos);
}

TEST_F(DxfR12, AFailedWriteIsReportedAndKeepsTheOldFile) {
  kvtest::WriteText(path, "old");
  {
    // The 400 polylines need far more than 6000 bytes, so the limit is hit while the file is being
    // written or closed.
    const kvtest::TFileSizeLimit limit(6000);
    Begin();
    for (int i = 0; i < 400; ++i) {
      Move(0, i);
      Draw(5, i);
    }
    EXPECT_NE(x.EndDxfFile(), 0);
  }
  // The old file is intact, and neither the temporary folder nor the output's folder keeps a
  // partial file.
  EXPECT_EQ(kvtest::ReadText(path), "old");
  EXPECT_TRUE(std::filesystem::is_empty(temp));
  for (const auto& e : std::filesystem::directory_iterator(home.root()))
    EXPECT_EQ(e.path().filename().string().find(".kvtmp-"), std::string::npos) << e.path();
  // However many writes fail, the user gets a single message.
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find(path + " : Can not create file ! ("), std::string::npos) << reports[0];
}

TEST_F(DxfR12, AnOutputThatCannotBeCreatedIsReported) {
  path = home.root() + "/missing/plan.dxf";
  EXPECT_FALSE(x.BeginDxfFile(path, 0, 0, 100, 100, 0));
  EXPECT_EQ(reports, std::vector<std::string>{path + " : Can not create file ! (No such file or directory)"});
  // Ending without an open file is harmless and returns 0, so a caller need not remember that the
  // start failed.
  EXPECT_EQ(x.EndDxfFile(), 0);
}

TEST_F(DxfR12, TheDispatcherReadsTheVersionAtEveryCall) {
  uint8_t version = 0;
  TDxfDispatch d;
  // The dispatcher keeps a pointer to the version, so changing the variable between two files is
  // enough to switch the writer: 0 selects R12 and 1 the current format.
  d.AcadVersion = &version;
  d.current.env = shared.env;
  d.r12.TempFolder = temp;
  ASSERT_TRUE(d.BeginDxfFile(path, -4000, -4000, 4000, 4000, 0));
  EXPECT_TRUE(d.r12.IsOpen());
  EXPECT_FALSE(d.current.IsOpen());
  EXPECT_EQ(d.EndDxfFile(), 0);
  EXPECT_EQ(kvtest::ReadText(path).find("AC1015"), std::string::npos);
  version = 1;
  // The second file goes to the same path and replaces the first one, which is why AC1015 can be
  // found there afterwards.
  ASSERT_TRUE(d.BeginDxfFile(path, -4000, -4000, 4000, 4000, 0));
  EXPECT_TRUE(d.current.IsOpen());
  EXPECT_EQ(d.EndDxfFile(), 0);
  EXPECT_NE(kvtest::ReadText(path).find("AC1015"), std::string::npos);
}

TEST_F(DxfR12, EzdxfReadsTheFileAsR12) {
  if (kvtest::RunTool({"/usr/bin/python3", "-c", "import ezdxf"}, "/dev/null") != 0)
    GTEST_SKIP() << "python3-ezdxf is not installed";
  // Marks the two pens whose layers the entities below use.
  used[1] = used[2] = 1;
  Begin();
  Move(0, 0);
  Draw(10, 0);
  // Starts where the line ended, so ezdxf must see one polyline with the bulges 0, 0.4142 and 0;
  // the circle after it is a second one with 1, 1 and 0.
  x.WriteDxfArc(false, 1, 1, 400, 400, 400, -90, 0, 1, 0, 0);
  x.WriteDxfCircle(0, 0, 400, 1, 0, 0);
  x.BeginDxfR12Block(2, true);
  x.PlotDxfLine(3, 0, 0);
  x.PlotDxfLine(2, 5, 5);
  x.EndDxfR12Block();
  x.WriteDxfR12BlockInsert(2, true);
  txtdatatyp label;
  label.text = "back";
  // A negative width writes the text backwards, which ezdxf reports as generation flag 2.
  label.width = -114;
  x.WriteDxfText(1, label, 0, 4);
  End();
  // Bulges are rounded to four places so that the comparison does not hang on the last digits. For
  // an insert the script prints the number of entities in its block, here the single line.
  const std::string script =
      "import sys, ezdxf\n"
      "doc = ezdxf.readfile(sys.argv[1])\n"
      "print(doc.dxfversion, 'errors', len(doc.audit().errors))\n"
      "for e in doc.modelspace():\n"
      "    if e.dxftype() == 'POLYLINE': print('POLYLINE', [float(round(v.dxf.bulge, 4)) for v in "
      "e.vertices])\n"
      "    if e.dxftype() == 'INSERT': print('INSERT', e.dxf.name, len(doc.blocks.get(e.dxf.name)))\n"
      "    if e.dxftype() == 'TEXT': print('TEXT', e.dxf.text, e.dxf.text_generation_flag, e.dxf.style)\n";
  const std::string out = home.root() + "/ezdxf.txt", err = home.root() + "/ezdxf.err";
  ASSERT_EQ(kvtest::RunTool({"/usr/bin/python3", "-c", script, path}, out, err), 0) << kvtest::ReadText(err);
  EXPECT_EQ(kvtest::ReadText(out),
            "AC1009 errors 0\n"
            "POLYLINE [0.0, 0.4142, 0.0]\n"
            "POLYLINE [1.0, 1.0, 0.0]\n"
            "INSERT *X1 1\n"
            "TEXT back 2 KANJI\n");
}

}  // namespace
}  // namespace kv
