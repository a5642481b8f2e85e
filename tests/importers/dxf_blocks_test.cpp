// Tables, attributes, line types, blocks and inserts of the DXF reader. The
// drawing of blocks is seen through test drawers for LINE and CIRCLE that
// record every point as the entity drawers place it (transformed, array
// offset added) with the pen in force.
#include "importers/dxf/dxf_blocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "importers/dxf/dxf_handlers.h"
#include "importers/dxf/dxf_import.h"
#include "importers/dxf/dxf_reader.h"
#include "importers/dxf/dxf_tables.h"
#include "program/settings.h"
#include "tests/importers/dxf_pairs.h"
#include "tests/test_support.h"

namespace {

// A point after transformation and array offset, with the pen current when it was placed. Since
// the pen is taken per point, tests can see which attributes were in force.
struct TPlaced {
  double x, y, z;
  int32_t pen;
};

// The handlers are free functions that receive just the reader and the entity, so the record lives
// outside them. It is shared by every read in this program, so Read has to clear it first and two
// reads must not overlap.
std::vector<TPlaced>& Placed() {
  static std::vector<TPlaced> placed;
  return placed;
}

// TransformPoint changes x, y and z in place once; the offsets of the array copies are added
// afterwards. Columns therefore run along the drawing's x axis even when the insert is turned: at
// 90 degrees with spacing 50 the origin lands on (0,0), (50,0) and (100,0).
void Place(kv::TDxfReader& r, double x, double y, double z) {
  kv::TransformPoint(r, x, y, z);
  kv::ForEachInsertCopy(r.Blocks, [&](double dx, double dy) {
    Placed().push_back({x + dx, y + dy, z, r.out.CurrentPen});
  });
}

void DrawLine(kv::TDxfReader& r, const kv::DL_LineData& d) {
  // A line carries no extrusion here, so the matrix is reset; otherwise the one left by an earlier
  // circle would stay set.
  r.EntityOcs = kv::TDxfOcs();
  // Has to run before the points are placed, because it selects the pen that Place records. False
  // means the entity is not drawn, and then no point is added.
  if (!kv::ApplyAttributes(r, d.attributes)) return;
  // The first end is placed for its array copies before the second end is. The expected lists
  // below depend on that order: starts first, then ends.
  Place(r, d.x1, d.y1, d.z1);
  Place(r, d.x2, d.y2, d.z2);
}

// Records the centre alone, so a circle adds one point per copy where a line adds two.
void DrawCircle(kv::TDxfReader& r, const kv::DL_CircleData& d) {
  r.EntityOcs = d.ocs;
  if (!kv::ApplyAttributes(r, d.attributes)) return;
  Place(r, d.cx, d.cy, d.cz);
}

// A missing code reads as 0, so an entity written as just "0 LINE" and a layer is a line from the
// origin to the origin. Inside a block definition the line is stored and drawn later by
// DrawStored, when an insert calls for it.
void CollectLine(kv::TDxfReader& r) {
  kv::DL_LineData d;
  d.x1 = r.Float(10, 0);
  d.y1 = r.Float(20, 0);
  d.z1 = r.Float(30, 0);
  d.x2 = r.Float(11, 0);
  d.y2 = r.Float(21, 0);
  d.z2 = r.Float(31, 0);
  d.attributes = kv::CollectAttributes(r);
  if (r.Blocks.inBlockDefinition)
    kv::StoreBlockEntity(r, kv::dsLine, d);
  else
    DrawLine(r, d);
}

void CollectCircle(kv::TDxfReader& r) {
  kv::DL_CircleData d;
  d.cx = r.Float(10, 0);
  d.cy = r.Float(20, 0);
  d.cz = r.Float(30, 0);
  d.attributes = kv::CollectAttributes(r);
  // The matrix is kept with the circle's data, since a stored circle is drawn after the reader has
  // moved on to other entities and their codes.
  d.ocs = kv::ExtrusionMatrix(r);
  if (r.Blocks.inBlockDefinition)
    kv::StoreBlockEntity(r, kv::dsCircle, d);
  else
    DrawCircle(r, d);
}

// The way back for entities kept by StoreBlockEntity. It ends in the same drawers as entities
// outside blocks, so both paths record points alike. A stored kind other than these two records
// nothing here.
void DrawStored(kv::TDxfReader& r, const kv::TEntityType& e) {
  if (const auto* line = std::get_if<kv::DL_LineData>(&e.data))
    DrawLine(r, *line);
  else if (const auto* circle = std::get_if<kv::DL_CircleData>(&e.data))
    DrawCircle(r, *circle);
}

// Starts from the real handlers, so sections, tables, blocks and inserts run the code under test,
// and replaces just the drawing of lines and circles. The table is built once and stays alive for
// the whole program.
const kv::TDxfHooks& TestHooks() {
  static const kv::TDxfHooks hooks = [] {
    kv::TDxfHooks h = kv::DxfHandlers();
    // The entity table is indexed by the code's distance from dsPoint, so dsPoint itself has slot
    // 0.
    h.entities[kv::dsLine - kv::dsPoint] = &CollectLine;
    h.entities[kv::dsCircle - kv::dsPoint] = &CollectCircle;
    h.storedEntity = &DrawStored;
    return h;
  }();
  return hooks;
}

struct TRun {
  std::vector<TPlaced> placed;
  std::string info, hpgl;
};

// Reads the text with the test drawers; f may look at the reader at the end.
template <class F>
TRun Read(const std::string& text, const kv::TSettings& s, F&& f) {
  // Drops the points of the previous read, which would otherwise be counted in this one.
  Placed().clear();
  // The settings, the output and the reader are tied together in this order and live on this stack
  // frame. Nothing of the reader can be used after Read returns.
  kv::TDxfOutput out(s, -1);
  kv::TDxfReader r(s, out, TestHooks());
  kv::TDxfLineSource src(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  TRun run;
  kv::RunDxfParser(src, r, run.info);
  // Called after parsing while the reader still exists. A test that needs a reader value later has
  // to copy it out here.
  f(r);
  // A copy, so that the next read's clearing leaves the points of this result untouched.
  run.placed = Placed();
  run.hpgl = out.Text();
  return run;
}

TRun Read(const std::string& text) {
  return Read(text, kv::TSettings(), [](const kv::TDxfReader&) {});
}

using kvtest::Pairs;

// Writes code and value on one line; Pairs turns such text into what the reader takes. The line is
// on layer 0 with no z codes, and more is put at its end to add codes such as "62 1".
std::string Line(double x1, double y1, double x2, double y2, std::string_view more = "") {
  std::ostringstream s;
  s << "0 LINE\n8 0\n10 " << x1 << "\n20 " << y1 << "\n11 " << x2 << "\n21 " << y2 << "\n" << more;
  return s.str();
}

// The body must be complete entities with their own line ends, as it goes in unchanged between the
// block's head and ENDBLK. bx and by are the base point.
std::string Block(std::string_view name, double bx, double by, const std::string& body) {
  std::ostringstream s;
  s << "0 BLOCK\n2 " << name << "\n70 0\n10 " << bx << "\n20 " << by << "\n30 0\n" << body << "0 ENDBLK\n";
  return s.str();
}

std::string Blocks(const std::string& blocks) { return "0 SECTION\n2 BLOCKS\n" + blocks + "0 ENDSEC\n"; }
// Ends the file with EOF, so this section has to be the last part of a text; Blocks and the tables
// go in front.
std::string Entities(const std::string& e) { return "0 SECTION\n2 ENTITIES\n" + e + "0 ENDSEC\n0 EOF\n"; }

// Drops z and the pen and keeps the order of placing, which the comparisons check along with the
// values.
std::vector<std::pair<double, double>> XY(const TRun& run) {
  std::vector<std::pair<double, double>> v;
  for (const TPlaced& p : run.placed) v.emplace_back(p.x, p.y);
  return v;
}

using XYs = std::vector<std::pair<double, double>>;

// ---- HEADER and tables -------------------------------------------------------------------

TEST(DxfHeader, VariablesTakeEffect) {
  struct Case {
    std::string header;
    double dimScale;
    uint8_t charset;  // from 136 at the start
  };
  // A $DIMSCALE of 0 leaves the scale at 1. ANSI_1251 is not among the known code pages, so the
  // charset keeps the value it had before the read.
  const Case cases[] = {
      {"9 $DIMSCALE\n40 0\n", 1, 136},          {"9 $DIMSCALE\n40 4\n", 4, 136},
      {"9 $DWGCODEPAGE\n3 ANSI_1252\n", 1, 0},  {"9 $DWGCODEPAGE\n3 ANSI_949\n", 1, 129},
      {"9 $DWGCODEPAGE\n3 ANSI_936\n", 1, 134}, {"9 $DWGCODEPAGE\n3 ANSI_932\n", 1, 128},
      {"9 $DWGCODEPAGE\n3 dos932\n", 1, 128},   {"9 $DWGCODEPAGE\n3 ANSI_1251\n", 1, 136},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(kvtest::CaseName(i, cases[i].header));
    kv::TSettings s;
    kv::TDxfOutput out(s, -1);
    kv::TDxfReader r(s, out, TestHooks());
    // Set to a value that none of the known code pages in the table yields, so an unchanged
    // charset can be told from one that was set.
    r.DxfTextCharset = 136;
    const std::string text = Pairs("0 SECTION\n2 HEADER\n" + cases[i].header + "0 ENDSEC\n0 EOF\n");
    kv::TDxfLineSource src(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    std::string info;
    kv::RunDxfParser(src, r, info);
    EXPECT_EQ(out.DimScale, cases[i].dimScale);
    EXPECT_EQ(r.DxfTextCharset, cases[i].charset);
  }

  // The first code holding a value picks the kind.
  const std::string text = Pairs(
      "0 SECTION\n2 HEADER\n9 $LTSCALE\n40 2.5\n9 $PDMODE\n70 35\n9 $PDSIZE\n40 -3\n9 $DIMASZ\n40 0.18\n"
      "9 $LIMMIN\n10 -5\n20 7\n9 $LIMMAX\n10 100\n20 50\n9 $INSBASE\n10 9\n20 9\n0 ENDSEC\n0 EOF\n");
  // The $INSBASE that follows carries codes 10 and 20 too; LimMax.x still being 100 shows that
  // they do not run into the limits. The negative point size keeps its sign.
  Read(text, kv::TSettings(), [](const kv::TDxfReader& r) {
    EXPECT_EQ(r.LtScale, 2.5);
    EXPECT_EQ(r.PointMode, 35);
    EXPECT_EQ(r.PointSize, -3);
    EXPECT_EQ(r.DimArrowSize, 0.18);
    EXPECT_TRUE(r.LimMinSet && r.LimMaxSet);
    EXPECT_EQ(r.LimMin.x, -5);
    EXPECT_EQ(r.LimMin.y, 7);
    EXPECT_EQ(r.LimMax.x, 100);
  });
}

TEST(DxfTables, EntriesAreReadPairByPair) {
  // The header stands first because the dimension styles copy its $DIMSCALE and $DIMASZ as their
  // starting values.
  const std::string text = Pairs(R"(0 SECTION
2 HEADER
9 $DIMSCALE
40 20
9 $DIMASZ
40 3.5
0 ENDSEC
0 SECTION
2 TABLES
0 TABLE
2 LTYPE
0 LTYPE
2  dashed
73 2
40 15
49 10
49 -5
0 LTYPE
2 LONG
73 40
)" + [] {
    std::string many;
    // Element i holds the value i + 1, so a kept element tells its own position. With 35 given and
    // 30 kept, the last one must be 30.
    for (int i = 0; i < 35; ++i) many += "49 " + std::to_string(i + 1) + "\n";
    return many;
  }() + R"(0 ENDTAB
0 TABLE
2 STYLE
0 STYLE
2 Mincho
3 font.shx
40 x
41 0
50 15
70 4
0 STYLE
2 PLAIN
50 -999.9
0 ENDTAB
0 TABLE
2 DIMSTYLE
0 DIMSTYLE
2 ISO
41 oops
0 DIMSTYLE
2 BIG
40 oops
0 ENDTAB
0 ENDSEC
0 EOF
)");
  Read(text, kv::TSettings(), [](const kv::TDxfReader& r) {
    // The file has the name in lower case, and it is found in upper case.
    const kv::TLineType* dashed = kv::FindLineType(r, "DASHED");
    ASSERT_NE(dashed, nullptr);
    EXPECT_EQ(dashed->count, 2);
    EXPECT_EQ(dashed->totalLength, 15);
    EXPECT_EQ(dashed->elements[0], 10);
    EXPECT_EQ(dashed->elements[1], -5);
    const kv::TLineType* longer = kv::FindLineType(r, "LONG");
    ASSERT_NE(longer, nullptr);
    EXPECT_EQ(longer->count, 30);
    EXPECT_EQ(longer->elements[29], 30);

    const kv::TStyleType* mincho = kv::FindStyle(r, "MINCHO");
    ASSERT_NE(mincho, nullptr);
    EXPECT_EQ(mincho->fontFile, "font.shx");
    // The height was "x", which is no number, and the width factor was 0; both end up as not given
    // instead of as zero.
    EXPECT_EQ(mincho->height, kv::kDxfUnset);
    EXPECT_EQ(mincho->widthFactor, kv::kDxfUnset);
    // The file gives degrees, the style holds radians. The -999.9 of the PLAIN style counts as no
    // angle and is not converted.
    EXPECT_NEAR(mincho->obliqueAngle, 15 * M_PI / 180, 1e-12);
    EXPECT_EQ(mincho->flags, 4);
    EXPECT_EQ(kv::FindStyle(r, "PLAIN")->obliqueAngle, kv::kDxfUnset);

    // Dimension styles start from the header's values.
    const kv::TDimType* iso = kv::FindDimStyle(r, "ISO");
    ASSERT_NE(iso, nullptr);
    // ISO has no code 40 and keeps the header's 20, but its unreadable code 41 gives the fixed
    // 2.5, not the header's 3.5. BIG shows the reverse: an unreadable scale becomes 1 while the
    // absent arrow size stays 3.5.
    EXPECT_EQ(iso->dimScale, 20);
    EXPECT_EQ(iso->arrowSize, 2.5);
    EXPECT_EQ(kv::FindDimStyle(r, "BIG")->dimScale, 1);
    EXPECT_EQ(kv::FindDimStyle(r, "BIG")->arrowSize, 3.5);
    EXPECT_EQ(kv::FindDimStyle(r, "NONE"), nullptr);
  });
}

TEST(DxfTables, LayersAtTheirEnd) {
  const std::string text = Pairs(R"(0 SECTION
2 TABLES
0 TABLE
2 LAYER
0 LAYER
2 walls
62 256
6 BYBLOCK
0 LAYER
2 OFF
62 -5
370 25
6 DASHED
0 LAYER
2 FROZEN
62 3
70 1
0 LAYER
2 SPARE
62 4
70 2
0 LAYER
2 WALLS
62 1
0 ENDTAB
0 ENDSEC
0 EOF
)");
  Read(text, kv::TSettings(), [](const kv::TDxfReader& r) {
    const kv::TLayers* walls = kv::FindLayer(r, "WALLS");
    ASSERT_NE(walls, nullptr);
    EXPECT_EQ(walls->colour, 7);  // the first of the name
    EXPECT_EQ(walls->lineType, "CONTINUOUS");
    EXPECT_EQ(walls->lineWeight, 1);  // none given
    const kv::TLayers* off = kv::FindLayer(r, "OFF");
    // The colour keeps its minus sign, which marks the layer as off. ApplyAttributes can still
    // take pen 5 from it for an anonymous block.
    EXPECT_EQ(off->colour, -5);
    EXPECT_EQ(off->lineWeight, 25);
    EXPECT_EQ(off->lineType, "DASHED");
    // 2 is a layer that is drawn, 0 one that is defined but not drawn, and 1 a name that is not in
    // the table. A negative colour, flag 1 and flag 2 all lead to 0.
    EXPECT_EQ(kv::LayerState(r, "WALLS"), 2);
    EXPECT_EQ(kv::LayerState(r, "OFF"), 0);
    EXPECT_EQ(kv::LayerState(r, "FROZEN"), 0);
    EXPECT_EQ(kv::LayerState(r, "SPARE"), 0);
    EXPECT_EQ(kv::LayerState(r, "walls"), 1);  // names compare exactly
    // The last-found layer answers again, and a miss forgets it.
    EXPECT_EQ(kv::FindLayer(r, "WALLS"), walls);
    EXPECT_EQ(kv::FindLayer(r, "NONE"), nullptr);
    EXPECT_EQ(kv::FindLayer(r, "OFF"), off);
  });
}

// ---- attributes -------------------------------------------------------------------------------

struct TAttributeRig {
  // Members are built in the order they are declared. out takes s and r takes both, so this order
  // has to stay.
  kv::TSettings s;
  kv::TDxfOutput out{s, -1};
  kv::TDxfReader r{s, out, TestHooks()};

  TAttributeRig() {
    // Puts layers straight into the table without parsing, so names, colours and weights are
    // stored exactly as given here.
    auto layer = [&](const char* name, int32_t colour, const char* type = "CONTINUOUS", int32_t weight = 0) {
      kv::TLayers& l = r.Tables.layers.Append();
      l.name = name;
      l.colour = colour;
      l.lineType = type;
      l.lineWeight = weight;
    };
    layer("0", 7);
    layer("PLAIN", 4, "DASHED", 50);
    layer("OFF", -5);
    layer("WALLS", 3);
    layer("DOOR", 5);
  }
};

TEST(DxfAttributes, ColourLineTypeAndWeightByTheThreeCases) {
  // Outside blocks the entity's own layer decides. In an anonymous block the insert's layer does.
  // In a named block it depends on the entity's layer and colour.
  enum Where { kOutside, kAnonymous, kNamed };
  struct Case {
    const char* what;
    Where where;
    const char* insertLayer;
    const char* layer;
    int32_t colour;
    int32_t pen;  // -1: not drawn
    const char* written;
  };
  // The weight is in hundredths of a millimetre, so PLAIN's 50 is written as PW0.5, and a weight
  // of 0 as PW0. PLAIN asks for DASHED, but this rig defines no such line type, so plain LT; is
  // written. The layer that is off still gives pen 5 to an anonymous block, whereas as insert
  // layer of a named block it stops the drawing.
  const Case cases[] = {
      {"outside: 256 takes the layer", kOutside, "", "PLAIN", 256, 4, "SP4;PW0.5,4;LT;"},
      {"outside: 0 is 7", kOutside, "", "PLAIN", 0, 7, "SP7;PW0.5,7;LT;"},
      {"outside: a negative colour stays", kOutside, "", "PLAIN", -3, 3, "SP3;PW0.5,3;LT;"},
      {"outside: absent on a missing layer", kOutside, "", "NONE", -999, 7, "SP7;PW0,7;LT;"},
      {"outside: a layer that is off", kOutside, "", "OFF", -999, -1, ""},
      {"outside: own colour on a layer that is off", kOutside, "", "OFF", 2, -1, ""},
      {"anonymous block: all from the insert layer", kAnonymous, "OFF", "OFF", -999, 5, "SP5;PW0,5;LT;"},
      {"anonymous block: own colour ignored", kAnonymous, "WALLS", "PLAIN", 1, 3, "SP3;PW0,3;LT;"},
      {"anonymous block: a missing insert layer", kAnonymous, "NONE", "PLAIN", 1, 7, "SP7;PW0,7;LT;"},
      {"named block: layer 0 takes the insert's", kNamed, "WALLS", "0", 1, 3, "SP3;PW0,3;LT;"},
      {"named block: own colour on its own layer", kNamed, "WALLS", "DOOR", 1, 1, "SP1;PW0,1;LT;"},
      {"named block: 256 takes its own layer", kNamed, "WALLS", "DOOR", 256, 5, "SP5;PW0,5;LT;"},
      {"named block: BYBLOCK takes the insert's", kNamed, "WALLS", "DOOR", 0, 3, "SP3;PW0,3;LT;"},
      {"named block: insert layer off", kNamed, "OFF", "0", 1, -1, ""},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(kvtest::CaseName(i, c.what));
    // A new rig per case, because the output remembers the pen and line type and leaves out what
    // has not changed.
    TAttributeRig rig;
    rig.r.Blocks.anonymousBlock = c.where == kAnonymous;
    kv::LClrTypWdtType a;
    a.layer = c.layer;
    a.colour = c.colour;
    // This overload gets the block state and the insert layer as arguments, so no insert has to be
    // on the stack.
    const bool drawn = kv::ApplyAttributes(rig.r, c.where != kOutside, c.insertLayer, a);
    EXPECT_EQ(drawn, c.pen >= 0);
    if (drawn) {
      EXPECT_EQ(rig.out.CurrentPen, c.pen);
    }
    // Compared for undrawn cases too: a refused entity must not have written a pen or width on the
    // way.
    EXPECT_EQ(rig.out.Text(), c.written);
  }
}

TEST(DxfAttributes, LineTypeAndWeightOfTheirOwn) {
  TAttributeRig rig;
  kv::TLineType& t = rig.r.Tables.lineTypes.Append();
  t.name = "DASHED";
  t.count = 2;
  t.elements[0] = 10;
  t.elements[1] = -5;
  kv::LClrTypWdtType a;
  a.layer = "PLAIN";  // colour 4, DASHED, 0.50
  ASSERT_TRUE(kv::ApplyAttributes(rig.r, false, "", a));
  // The pattern is 15 long: 10 / 15 is 67 percent and 5 / 15 is 33 percent.
  EXPECT_EQ(rig.out.Text(), "SP4;PW0.5,4;UL1,67,33LT1,15,1;");
  // Own values; -998 leaves the width alone; BYBLOCK outside a block is solid.
  a.colour = 4;
  a.lineWeight = -998;
  a.lineType = "BYBLOCK";
  // The output keeps growing, so this marks where the text of the next calls begins.
  const std::size_t before = rig.out.Text().size();
  ASSERT_TRUE(kv::ApplyAttributes(rig.r, false, "", a));
  // Colour 4 is the current pen already, so no SP is repeated and the line type is the sole
  // change.
  EXPECT_EQ(rig.out.Text().substr(before), "LT;");
  // Outside a block, -2 gives width 0 and not the 0.5 of the layer. The dashed pattern is written
  // again because LT; came in between.
  a.lineWeight = -2;
  a.lineType = "DASHED";
  ASSERT_TRUE(kv::ApplyAttributes(rig.r, false, "", a));
  EXPECT_EQ(rig.out.Text().substr(before), "LT;PW0,4;UL1,67,33LT1,15,1;");

  // In a named block BYLAYER, written out or not, is the entity's layer's.
  for (const char* type : {"BYLAYER", ""}) {
    TAttributeRig named;
    named.r.Tables.lineTypes.Append() = t;
    kv::LClrTypWdtType b;
    b.layer = "PLAIN";
    b.colour = 1;
    b.lineType = type;
    ASSERT_TRUE(kv::ApplyAttributes(named.r, true, "WALLS", b));
    // The width 0.5 and the dashes come from PLAIN, the entity's layer. WALLS, the insert's layer,
    // has weight 0 and a continuous line.
    EXPECT_EQ(named.out.Text(), "SP1;PW0.5,1;UL1,67,33LT1,15,1;") << type;
  }
}

TEST(DxfLineType, PatternsAsUserLineTypes) {
  struct Case {
    const char* what;
    std::vector<double> elements;
    double total;
    double scale;
    const char* written;
  };
  // UL lists dashes and gaps in turn as percentages, so two gaps in a row need a dash of 0 between
  // them: 10, 5 and 5 of 20 become 50, 25, 0, 25. A dot takes a length too: the mean of 15 over 3
  // elements is 5, a tenth is 0.5, and the total grows to 15.5. The shares are then 10 / 15.5 =
  // 65, 0.5 / 15.5 = 3 and 5 / 15.5 = 32 percent.
  const Case cases[] = {
      {"dash and gap", {10, -5}, 15, 1, "UL1,67,33LT1,15,1;"},
      {"a leading gap goes to the end", {-5, 10}, 15, 1, "UL1,67,33LT1,15,1;"},
      {"two gaps in a row", {10, -5, -5}, 20, 1, "UL1,50,25,0,25LT1,20,1;"},
      {"two dashes in a row", {5, 5, -10}, 20, 1, "UL1,25,0,25,50LT1,20,1;"},
      {"a dot is a tenth of the mean element", {10, 0, -5}, 15, 1, "UL1,65,0,3,32LT1,15.5,1;"},
      {"the scale", {10, -5}, 15, 0.5, "UL1,67,33LT1,7.5,1;"},
      {"a length of 0.05 mm is held at 0.1", {0.03, -0.02}, 0.05, 1, "UL1,60,40LT1,0.1,1;"},
      {"no length at all is solid", {0, 0}, 0, 1, "LT;"},
      {"no elements is solid", {}, 1, 1, "LT;"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(kvtest::CaseName(i, c.what));
    TAttributeRig rig;
    kv::TLineType& t = rig.r.Tables.lineTypes.Append();
    t.name = "T";
    // The element array has a fixed size, and count says how much of it is in use. The case with
    // count 0 and total 1 shows that a count of zero is enough for a solid line.
    t.count = uint8_t(c.elements.size());
    t.totalLength = c.total;
    std::copy(c.elements.begin(), c.elements.end(), t.elements.begin());
    kv::SetLineType(rig.r, "T", c.scale);
    EXPECT_EQ(rig.out.Text(), c.written);
  }

  // The same name again writes nothing, even with another scale; $LTSCALE
  // and the output scale count; an undefined type is solid.
  TAttributeRig rig;
  kv::TLineType& t = rig.r.Tables.lineTypes.Append();
  t.name = "T";
  t.count = 2;
  t.elements[0] = 10;
  t.elements[1] = -5;
  rig.r.LtScale = 2;
  rig.out.DimScale = 4;
  // The length is 15 times $LTSCALE 2 times the entity's 1, divided by the output scale 4, which
  // is 7.5. The percentages do not depend on the scale.
  kv::SetLineType(rig.r, "T", 1);
  kv::SetLineType(rig.r, "T", 3);
  EXPECT_EQ(rig.out.Text(), "UL1,67,33LT1,7.5,1;");
  kv::SetLineType(rig.r, "UNDEFINED", 1);
  EXPECT_EQ(rig.out.Text(), "UL1,67,33LT1,7.5,1;LT;");
}

// ---- OCS, blocks and inserts ------------------------------------------------------------------

TEST(DxfOcs, ArbitraryAxisRule) {
  struct Case {
    std::array<double, 3> n, p, expected;
    bool inUse;
  };
  // Makes (0, s, s) a unit vector halfway between y and z.
  const double s = std::sqrt(0.5);
  // n is the extrusion, p a point in the entity's own system and expected the same point in the
  // drawing. For (0, 0, -1) the x axis becomes Wy x N = (-1, 0, 0), so x changes sign while y
  // stays. For (0, s, s) the normal is far enough from z that Wz x N is used, which again points
  // along -x.
  const Case cases[] = {
      {{0, 0, 1}, {10, 5, 0}, {10, 5, 0}, false},
      {{0, 0, -1}, {10, 5, 0}, {-10, 5, 0}, true},
      {{0, 0, -3}, {10, 5, 2}, {-10, 5, -2}, true},  // the direction is made unit length
      {{1, 0, 0}, {1, 2, 3}, {3, 1, 2}, true},       // Ax = (0, 1, 0), Ay = (0, 0, 1)
      {{0, s, s}, {1, 0, 0}, {-1, 0, 0}, true},
      {{0, 0, 0}, {10, 5, 0}, {10, 5, 0}, false},  // no direction: none taken
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    const Case& c = cases[i];
    const kv::TDxfOcs ocs = kv::ExtrusionMatrix(c.n[0], c.n[1], c.n[2]);
    EXPECT_EQ(ocs.inUse, c.inUse);
    // Also applied where inUse is false: the matrix must then leave the point as it is.
    const kv::TPoint3 p = kv::Apply(ocs.m, {c.p[0], c.p[1], c.p[2]});
    EXPECT_NEAR(p.x, c.expected[0], 1e-12);
    EXPECT_NEAR(p.y, c.expected[1], 1e-12);
    EXPECT_NEAR(p.z, c.expected[2], 1e-12);
  }
}

TEST(DxfInsert, PlacesTheBlock) {
  struct Case {
    const char* what;
    double bx, by;
    std::string block;  // body of block B
    std::string insert;
    XYs placed;
  };
  // The order is scale, turn, then shift: (1, 0) becomes (2, 0), then (0, 2), then (100, 2). The
  // base point is taken off first, so (11, 10) less (10, 10) lands on (1, 0). In an array the
  // columns run faster than the rows, and the list is gone through for one line end before the
  // other.
  const Case cases[] = {
      {"scale (2, 1, 1), 90 degrees, at (100, 0)",
       0,
       0,
       Line(0, 0, 1, 0),
       "0 INSERT\n2 b\n10 100\n20 0\n41 2\n50 90\n",
       {{100, 0}, {100, 2}}},
      {"base point (10, 10) inserted at the origin",
       10,
       10,
       Line(10, 10, 11, 10),
       "0 INSERT\n2 B\n10 0\n20 0\n",
       {{0, 0}, {1, 0}}},
      {"three columns 50 apart along x although turned",
       0,
       0,
       Line(0, 0, 1, 0),
       "0 INSERT\n2 B\n10 0\n20 0\n50 90\n70 3\n44 50\n",
       {{0, 0}, {50, 0}, {100, 0}, {0, 1}, {50, 1}, {100, 1}}},
      {"rows and columns",
       0,
       0,
       Line(0, 0, 0, 0),
       "0 INSERT\n2 B\n70 2\n71 2\n44 10\n45 -20\n",
       {{0, 0}, {10, 0}, {0, -20}, {10, -20}, {0, 0}, {10, 0}, {0, -20}, {10, -20}}},
      {"extrusion (0, 0, -1) mirrors x",
       0,
       0,
       Line(10, 5, 0, 0),
       "0 INSERT\n2 B\n230 -1\n",
       {{-10, 5}, {0, 0}}},
      {"no columns count as one", 0, 0, Line(1, 1, 1, 1), "0 INSERT\n2 B\n70 0\n71 -4\n", {{1, 1}, {1, 1}}},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(kvtest::CaseName(i, c.what));
    const TRun run = Read(Pairs(Blocks(Block("B", c.bx, c.by, c.block)) + Entities(c.insert)));
    const XYs got = XY(run);
    // Stops on a wrong count, which points to missing or extra copies rather than to a wrong
    // position.
    ASSERT_EQ(got.size(), c.placed.size());
    // Quarter turns are exact: no rounding dust of their sine and cosine.
    EXPECT_EQ(got, c.placed);
  }
}

TEST(DxfInsert, BlocksAreFoundByTheirFirstDefinitionBeforeTheInsert) {
  // An INSERT before its BLOCK draws nothing; a second block of the same
  // name does not replace the first; an insert inside a block definition
  // is stored, not drawn.
  const std::string text =
      Pairs(Entities("0 INSERT\n2 LATE\n" + Block("LATE", 0, 0, Line(0, 0, 1, 1)) +
                     Block("B", 0, 0, Line(7, 7, 7, 7)) + Block("B", 0, 0, Line(9, 9, 9, 9)) +
                     Block("OUTER", 0, 0, "0 INSERT\n2 B\n") + "0 INSERT\n2 OUTER\n10 1\n"));
  // OUTER is inserted at x 1 and holds B, whose first definition has its line at (7, 7), giving
  // (8, 7) for both ends. The 9 of the second B and the line of LATE must not show.
  EXPECT_EQ(XY(Read(text)), (XYs{{8, 7}, {8, 7}}));
}

TEST(DxfInsert, NestedArraysRepeatEverythingBeneath) {
  // Each of the outer insert's two copies holds the inner block's three.
  const std::string text =
      Pairs(Blocks(Block("IN", 0, 0, Line(0, 0, 0, 0)) + Block("OUT", 0, 0, "0 INSERT\n2 IN\n70 3\n44 1\n")) +
            Entities("0 INSERT\n2 OUT\n71 2\n45 100\n"));
  const XYs got = XY(Read(text));
  // The copies of the innermost array are added point by point, so both line ends run through 0,
  // 1, 2. The outer array repeats the whole content instead, which is why y 100 begins after both
  // ends are done.
  EXPECT_EQ(got, (XYs{{0, 0},
                      {1, 0},
                      {2, 0},
                      {0, 0},
                      {1, 0},
                      {2, 0},
                      {0, 100},
                      {1, 100},
                      {2, 100},
                      {0, 100},
                      {1, 100},
                      {2, 100}}));
}

TEST(DxfInsert, AttributesInsideBlocksFollowTheInsertLayer) {
  const std::string tables = Pairs(
      "0 SECTION\n2 TABLES\n0 TABLE\n2 LAYER\n0 LAYER\n2 WALLS\n62 3\n0 LAYER\n2 DOOR\n62 5\n"
      "0 LAYER\n2 OFF\n62 -5\n0 ENDTAB\n0 ENDSEC\n");
  // The first line lies on layer 0 and so takes the insert's pen 3 in spite of its colour 1. The
  // other two are on DOOR, one with its own colour 1 and one with 256, the layer's 5.
  const std::string blocks =
      Pairs(Blocks(Block("NAMED", 0, 0,
                         Line(0, 0, 0, 0, "62 1\n") + "0 LINE\n8 DOOR\n62 1\n" + "0 LINE\n8 DOOR\n62 256\n") +
                   Block("*U1", 0, 0, "0 LINE\n8 DOOR\n")));
  const std::string entities =
      Pairs(Entities("0 INSERT\n2 NAMED\n8 WALLS\n0 INSERT\n2 *U1\n8 OFF\n0 LINE\n8 OFF\n"));
  // The tables come first so that the layers are known when the entities are drawn. The parts went
  // through Pairs one by one and can simply be joined.
  const TRun run = Read(tables + blocks + entities);
  std::vector<int32_t> pens;
  for (const TPlaced& p : run.placed) pens.push_back(p.pen);
  // Pairs of line ends: named block 3, 1, 5; anonymous block 5; the line
  // outside on the layer that is off is not drawn.
  EXPECT_EQ(pens, (std::vector<int32_t>{3, 3, 1, 1, 5, 5, 5, 5}));
}

TEST(DxfInsert, SelfInsertionAndHugeArraysEnd) {
  struct Case {
    const char* what;
    std::string text;
    std::size_t placed;
    std::pair<double, double> last;  // the last point placed
    const char* infoLine;
    uint64_t capped;  // block copies the open message counts as not drawn
  };
  // A line adds two points, hence the factor 2. The self-inserting block moves by 1 per level, so
  // level 32 draws from 31 to 32. With two inserts per level there would be 2^32 - 1 copies, and
  // those past 100000 are counted. In the array, 100000 copies fill 100 rows of 1,000, so the last
  // is column 999 of row 99 and 900000 remain.
  const Case cases[] = {
      {"a block that inserts itself",
       Blocks(Block("SELF", 0, 0, Line(0, 0, 1, 0) + "0 INSERT\n2 SELF\n10 1\n")) +
           Entities("0 INSERT\n2 SELF\n"),
       2 * std::size_t(kv::kMaxInsertDepth),
       {32, 0},
       "  Blocks nested deeper than 32 levels were not drawn\r\n",
       0},
      {"a block that inserts itself twice",
       Blocks(Block("TWO", 0, 0, Line(0, 0, 0, 0) + "0 INSERT\n2 TWO\n0 INSERT\n2 TWO\n")) +
           Entities("0 INSERT\n2 TWO\n"),
       2 * std::size_t(kv::kMaxInsertCopies),
       {0, 0},
       "  Inserts were drawn up to 100000 copies each\r\n",
       (uint64_t(1) << 32) - 1 - 100000},  // a tree 32 levels deep, less the copies drawn
      {"1,000 x 1,000 copies: the first 100 rows",
       Blocks(Block("DOT", 0, 0, Line(0, 0, 0, 0))) +
           Entities("0 INSERT\n2 DOT\n70 1000\n71 1000\n44 1\n45 1\n"),
       2 * std::size_t(kv::kMaxInsertCopies),
       {999, 99},
       "  Inserts were drawn up to 100000 copies each\r\n",
       900000},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(kvtest::CaseName(i, c.what));
    uint64_t capped = 0;
    // The count belongs to the reader, which is gone when Read returns, so the lambda copies it
    // out.
    const TRun run = Read(Pairs(c.text), kv::TSettings(),
                          [&](const kv::TDxfReader& r) { capped = r.Blocks.cappedCopies; });
    // Has to stop on a mismatch, since back() below must not be called on an empty list.
    ASSERT_EQ(run.placed.size(), c.placed);
    EXPECT_EQ(XY(run).back(), c.last);
    // The message is the last line of the information text, so comparing the end also shows that
    // nothing follows it.
    EXPECT_TRUE(run.info.ends_with(c.infoLine)) << run.info;
    EXPECT_EQ(capped, c.capped);
  }
}

TEST(DxfInsert, TextAnglesAndSizesFollowTheInsert) {
  kv::TSettings s;
  kv::TDxfOutput out(s, -1);
  kv::TDxfReader r(s, out, TestHooks());
  double angle = 10, w = 2, h = 3;
  // With no insert open the three calls must leave the values alone.
  kv::AddInsertAngle(r, angle);
  kv::ScaleInsertX(r, w);
  kv::ScaleInsertY(r, h);
  EXPECT_EQ(angle, 10);
  EXPECT_EQ(w, 2);
  kv::TInsertType level;
  level.rotation = 30;
  level.xScale = 2;
  level.yScale = -1;
  // Stands in for an open insert without parsing a block.
  r.Blocks.levels.push_back(level);
  kv::AddInsertAngle(r, angle);
  kv::ScaleInsertX(r, w);
  kv::ScaleInsertY(r, h);
  // The level adds its rotation, 10 + 30, and multiplies the sizes, 2 * 2 and 3 * -1. The height
  // keeps the minus sign of a mirrored insert.
  EXPECT_EQ(angle, 40);
  EXPECT_EQ(w, 4);
  EXPECT_EQ(h, -3);
}

// Nested inserts beside ezdxf's explosion of the same file
// (fixtures/dxf/make_nested_inserts.py writes both).
TEST(DxfInsert, NestedInsertsMatchTheReferenceExplosion) {
  const std::string dir = std::string(KORVANE_FIXTURES) + "/dxf/";
  // Binary mode hands the reader the line ends just as the file has them.
  std::ifstream dxf(dir + "nested-inserts.dxf", std::ios::binary);
  ASSERT_TRUE(dxf.good());
  const std::string text((std::istreambuf_iterator<char>(dxf)), std::istreambuf_iterator<char>());
  std::vector<std::array<double, 3>> expected;
  std::ifstream points(dir + "nested-inserts.points");
  // Three numbers make one point; the loop ends at the first that cannot be read.
  for (double x, y, z; points >> x >> y >> z;) expected.push_back({x, y, z});
  // A missing or shortened points file would give few or no points and so little to compare. The
  // fixed count catches that.
  ASSERT_EQ(expected.size(), 142u);

  const TRun run = Read(text);
  // With equal counts and one placed point used up per expected one, no placed point can be left
  // over.
  ASSERT_EQ(run.placed.size(), expected.size());
  // The explosion orders array copies differently: every expected point
  // is matched by one placed point.
  std::vector<bool> used(run.placed.size());
  for (const auto& e : expected) {
    bool found = false;
    for (std::size_t k = 0; k < run.placed.size() && !found; ++k) {
      const TPlaced& p = run.placed[k];
      // A point already matched is passed over, so copies lying on the same spot need as many
      // placed points as are expected.
      if (!used[k] && std::fabs(p.x - e[0]) < 1e-6 && std::fabs(p.y - e[1]) < 1e-6 &&
          std::fabs(p.z - e[2]) < 1e-6)
        used[k] = found = true;
    }
    // Does not stop the test, so one run lists every point that has no match.
    EXPECT_TRUE(found) << e[0] << " " << e[1] << " " << e[2];
  }
}

// ---- a whole file ------------------------------------------------------------------------------

TEST(DxfTables, AFileWithLayersLineTypesAndLimits) {
  const std::string dir = std::string(KORVANE_FIXTURES) + "/dxf/";
  std::ifstream dxf(dir + "layers-linetypes-limits.dxf", std::ios::binary);
  ASSERT_TRUE(dxf.good());
  const std::string text((std::istreambuf_iterator<char>(dxf)), std::istreambuf_iterator<char>());
  kv::TSettings s;
  s.DrawSizeMode = 1;
  std::string hpgl, info;
  ASSERT_EQ(
      kv::ReadDxfMemory(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
                        s, false, 128, hpgl, info),
      0);
  // The scale is 1 divided by the $DIMSCALE of 2. The plotter unit is 1/40 mm, so the upper right
  // corner of 210 by 148.5 mm is 8400,5940 in the HPGL checked below. The text is compared whole,
  // line ends included.
  EXPECT_EQ(info,
            "<<DXF,DWG information>>\r\n"
            "  Version = AC1015:2000,2002\r\n"
            "  HEADER $DIMSCALE = 2\r\n"
            "  Scale = 0.5\r\n"
            "  Drawing lower left coordinates = 0.00mm,0.00mm\r\n"
            "  Drawing upper right coordinates = 210.00mm,148.50mm\r\n"
            "  Paper size(width, height) = 210.00mm,148.50mm\r\n"
            "  CharSet = ANSI_CHARSET\r\n");
  // The limit marks at half scale (one plotter unit long, so rounded away).
  EXPECT_NE(hpgl.find("SP0;PW0,0;PA0,0PD;PA0,0PU;PA8400,5940PD;PA8400,5940"), std::string::npos);
}

}  // namespace
