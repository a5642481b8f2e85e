// The DXF export's content: handles and layers by the pens used, the
// polylines and their ends, line types and their scale, the colour rules,
// arcs as bulges, texts, hatches in a mirrored view, images beside the
// output, and an output that cannot be created.
#include "exporters/dxf/dxf_export.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/test_support.h"

namespace kv {
namespace {

using TGroups = std::vector<std::pair<int, std::string>>;

// Splits a DXF into pairs of lines, a group code and its value. Both lines must end in CR LF: an
// unfinished last pair is dropped, and a text with bare LF gives no groups at all. A code that is
// not a number makes stoi throw, which fails the test.
TGroups Parse(const std::string& text) {
  TGroups g;
  size_t at = 0;
  while (at < text.size()) {
    const size_t e1 = text.find("\r\n", at);
    if (e1 == std::string::npos) break;
    const size_t e2 = text.find("\r\n", e1 + 2);
    if (e2 == std::string::npos) break;
    g.emplace_back(std::stoi(text.substr(at, e1 - at)), text.substr(e1 + 2, e2 - e1 - 2));
    at = e2 + 2;
  }
  return g;
}

// The records of the ENTITIES section, each from its group 0.
std::vector<TGroups> Entities(const TGroups& g) {
  // Groups before the section's first group 0 belong to no record and are dropped; ENDSEC ends the
  // scan, so later sections such as OBJECTS do not leak in.
  std::vector<TGroups> out;
  bool in = false;
  for (size_t i = 0; i < g.size(); ++i) {
    if (g[i].first == 2 && g[i].second == "ENTITIES") {
      in = true;
      continue;
    }
    if (!in) continue;
    if (g[i].first == 0 && g[i].second == "ENDSEC") break;
    if (g[i].first == 0) out.emplace_back();
    if (!out.empty()) out.back().push_back(g[i]);
  }
  return out;
}

// The values keep file order, so for a polyline the i-th group 10 and the i-th group 20 are the
// same vertex.
std::vector<std::string> Values(const TGroups& r, int code) {
  std::vector<std::string> v;
  for (const auto& [c, s] : r)
    if (c == code) v.push_back(s);
  return v;
}
// The first value, or "-" for an absent group. The tests compare with "-" to require that a group
// was left out, so that the reader falls back to its default.
std::string Value(const TGroups& r, int code) {
  const auto v = Values(r, code);
  return v.empty() ? std::string("-") : v.front();
}
// With fewer than i + 1 such groups, at() throws and the test fails, rather than reading past the
// end.
double Real(const TGroups& r, int code, size_t i = 0) { return std::stod(Values(r, code).at(i)); }

class DxfExport : public ::testing::Test {
 protected:
  kvtest::TTempHome home;
  // The exporter's env points into these arrays, so a test changes a pen by writing here, without
  // setting env again. They are declared before x and so outlive it.
  std::array<uint32_t, 256> colors{}, table{};
  std::array<uint16_t, 256> widths{};
  std::array<uint8_t, 256> used{};
  TDxfExport x;
  std::vector<std::string> reports;
  std::string path;

  void SetUp() override {
    for (int i = 0; i < 256; ++i) widths[size_t(i)] = 35;
    // Colours hold red in the low byte: 0x0000FF is red and 0xFF0000 blue. Pens 1 and 2 start with
    // their current colour equal to the table's, the state in which a stroke needs no colour of
    // its own.
    table[1] = colors[1] = 0x0000FF;  // red
    table[2] = colors[2] = 0x00FF00;  // green
    x.env.PenColors = colors.data();
    x.env.PenTableColors = table.data();
    x.env.PenWidths = widths.data();
    x.env.PenUsed = used.data();
    // This fixes 40 plotter units to the millimetre, which the lengths in the tests rest on: 400
    // units are 10 mm, 80 are 2 mm, 20 are 0.5 mm.
    x.env.P2x = 25000;  // L0 1000 plotter units, 25 mm
    x.env.Patterns[2] = {100, 50, 50};
    x.env.CurrentPen = 1;
    x.env.CurrentPatternLength = 1000;
    x.env.OutputFitFactor = 0.025;  // one view unit is one plotter unit
    x.Report = [this](const std::string& m) { reports.push_back(m); };
    path = home.root() + "/plan.dxf";
  }
  // A window about the origin: device point (0, 0) is plotter point (0, 0).
  void Begin() { ASSERT_TRUE(x.BeginDxfFile(path, -4000, -4000, 4000, 4000, 0)); }
  // Closes the output before reading it back: a polyline still open is written by EndDxfFile, so
  // the entities are complete only after it.
  TGroups End() {
    EXPECT_EQ(x.EndDxfFile(), 0);
    return Parse(kvtest::ReadText(path));
  }
  // Millimetres about the origin.
  void Move(double mx, double my) { x.PlotDxfPolyline(3, mx, my); }
  // Pen code 2 draws from the current point and 3, in Move, goes there with the pen up. The
  // current point outlives a Draw, so successive Draws chain.
  void Draw(double mx, double my) { x.PlotDxfPolyline(2, mx, my); }
};

// The handle of the record with group 2 `name` after group 0 `kind`.
std::string HandleOf(const TGroups& g, const std::string& kind, const std::string& name) {
  // The handle is remembered on the way to the name, so group 5 must come before group 2 within
  // the record. The inner loop stops at the next group 0 and cannot pick up a neighbour's handle.
  for (size_t i = 0; i < g.size(); ++i) {
    if (g[i].first != 0 || g[i].second != kind) continue;
    std::string handle;
    for (size_t j = i + 1; j < g.size() && g[j].first != 0; ++j) {
      if (g[j].first == 5) handle = g[j].second;
      if (g[j].first == 2 && g[j].second == name) return handle;
    }
  }
  return "none";
}

TEST_F(DxfExport, HandlesFollowTheLayersOfTheUsedPens) {
  // Handles are hexadecimal and move on by one for each used pen. DEFPOINTS stays at 49, while
  // KANJI goes from 4A without pens to 4B with one and 4D with three; HANGEUL lies 4 above it and
  // the first entity one further. The layer count is the pens plus two, for layers 0 and
  // DEFPOINTS.
  struct TCase {
    std::vector<int> pens;
    std::string defpoints, kanji, hangeul, entity;
    std::string count;
  };
  const TCase cases[] = {
      {{}, "49", "4A", "4E", "4F", "2"},
      {{3}, "49", "4B", "4F", "50", "3"},
      {{1, 7, 255}, "49", "4D", "51", "52", "5"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.count);
    // The cases share one exporter and its arrays, so the pens of the case before must be cleared.
    // The fixed handles expected below also show that numbering starts afresh with each file.
    used.fill(0);
    for (int p : c.pens) used[size_t(p)] = 1;
    Begin();
    // Pen 1 draws in all the cases but is marked as used in the last alone: the layers follow
    // PenUsed, not the pens met while drawing.
    x.env.CurrentPen = 1;
    Move(0, 0);
    Draw(1, 0);
    const TGroups g = End();
    EXPECT_EQ(HandleOf(g, "VPORT", "*Active"), "30");
    EXPECT_EQ(HandleOf(g, "LTYPE", "ACAD_ISO02W100"), "31");
    EXPECT_EQ(HandleOf(g, "LTYPE", "DOTX2"), "48");
    EXPECT_EQ(HandleOf(g, "LTYPE", "CONTINUOUS"), "16");
    EXPECT_EQ(HandleOf(g, "LAYER", "0"), "10");
    EXPECT_EQ(HandleOf(g, "LAYER", "DEFPOINTS"), c.defpoints);
    EXPECT_EQ(HandleOf(g, "STYLE", "KANJI"), c.kanji);
    EXPECT_EQ(HandleOf(g, "STYLE", "HANGEUL"), c.hangeul);
    const auto e = Entities(g);
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(Value(e[0], 5), c.entity);
    // The layer table's count, and the layers named by the pens.
    for (size_t i = 1; i + 1 < g.size(); ++i) {
      // The table's own name follows a group 0 TABLE, which tells it from the group 2 of other
      // records. Its count, group 70, is looked for within six groups from there.
      if (g[i].first == 2 && g[i].second == "LAYER" && g[i - 1].second == "TABLE") {
        EXPECT_EQ(Value(TGroups(g.begin() + long(i), g.begin() + long(i) + 6), 70), c.count);
      }
    }
    for (int p : c.pens) EXPECT_NE(HandleOf(g, "LAYER", std::to_string(p)), "none") << p;
  }
}

TEST_F(DxfExport, NoPensGiveLayerZeroBlackAndThinAndDefpointsOff) {
  Begin();
  const TGroups g = End();
  std::vector<std::string> names;
  for (size_t i = 0; i < g.size(); ++i)
    if (g[i].first == 0 && g[i].second == "LAYER") {
      TGroups r(g.begin() + long(i),
                std::find_if(g.begin() + long(i) + 1, g.end(), [](const auto& p) { return p.first == 0; }));
      names.push_back(Value(r, 2) + " " + Value(r, 62) + " " + Value(r, 370) + " " + Value(r, 6));
    }
  // Each string is name, colour, line weight and line type. A negative colour number turns a layer
  // off, so -7 is colour 7 on a hidden layer.
  EXPECT_EQ(names, (std::vector<std::string>{"0 7 0 CONTINUOUS", "DEFPOINTS -7 0 CONTINUOUS"}));
  EXPECT_EQ(Value(g, 1), "AC1015");
}

TEST_F(DxfExport, StrokesBecomeOneLightweightPolylineUntilThePenLifts) {
  Begin();
  Move(0, 0);
  Draw(10, 0);
  Draw(10, 0);  // to the current point: nothing
  Draw(10, 5);
  Move(10, 5);  // a move to the current point still ends it
  Draw(20, 5);
  x.env.CurrentPen = 2;  // a pen change ends the strokes under pen 1
  // No move precedes this, so the new polyline under pen 2 has to start at the last point, (20,
  // 5), to leave no gap in the drawing.
  Draw(20, 10);
  const auto e = Entities(End());
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(Value(e[0], 0), "LWPOLYLINE");
  EXPECT_EQ(Value(e[0], 90), "3");
  // Bit 128 runs the line type on through the vertices; bit 1, which would close the polyline, is
  // clear.
  EXPECT_EQ(Value(e[0], 70), "128");
  EXPECT_EQ(Values(e[0], 10), (std::vector<std::string>{"0.0", "10.0", "10.0"}));
  EXPECT_EQ(Values(e[0], 20), (std::vector<std::string>{"0.0", "0.0", "5.0"}));
  // Group 42 is the bulge of a segment. Straight segments leave it out.
  EXPECT_TRUE(Values(e[0], 42).empty());
  // The pen's width: 14 plotter units.
  EXPECT_DOUBLE_EQ(Real(e[0], 43), 0.35);
  EXPECT_EQ(Value(e[1], 8), "1");
  EXPECT_EQ(Values(e[1], 10), (std::vector<std::string>{"10.0", "20.0"}));
  EXPECT_EQ(Value(e[2], 8), "2");
  EXPECT_EQ(Values(e[2], 10), (std::vector<std::string>{"20.0", "20.0"}));
  EXPECT_EQ(Values(e[2], 20), (std::vector<std::string>{"5.0", "10.0"}));
}

TEST_F(DxfExport, ByLayerWidthMarkerWritesNoWidth) {
  x.env.CurrentPenWidth = kDxfByLayerWidth;
  Begin();
  Move(0, 0);
  Draw(1, 1);
  // A single line is written at once and does not end the open polyline. That one waits for
  // EndDxfFile, so it comes last, as e[2], although it was drawn first.
  x.PlotDxfLine(3, 0, 0);
  x.PlotDxfLine(2, 2, 0);
  x.env.CurrentPenWidth = 20;  // 0.5 mm
  x.PlotDxfLine(2, 2, 2);
  const auto e = Entities(End());
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(Value(e[0], 0), "LINE");
  EXPECT_EQ(Value(e[0], 370), "-");
  // 20 plotter units are 0.5 mm, and group 370 counts hundredths of a millimetre: 50.
  EXPECT_EQ(Value(e[1], 370), "50");
  EXPECT_EQ(Value(e[2], 0), "LWPOLYLINE");
  // The polyline was open when the width changed to 20, yet it has no width: it keeps the one in
  // force when its strokes were drawn.
  EXPECT_EQ(Value(e[2], 43), "-");
}

TEST_F(DxfExport, DashedLinesScaleByTheirPatternLength) {
  Begin();
  x.env.CurrentLineType = 2;
  // The scale is the pattern's length against the 25 mm of the table's row. 1000 units are 25 mm,
  // scale 1, which is not written; 2000 units are 50 mm, scale 2.
  x.env.CurrentPatternLength = 1000;
  Move(0, 0);
  Draw(10, 0);
  Move(0, 1);
  // Set after the move and before the stroke: the move has ended the line before, which keeps
  // scale 1, and the new length counts for the next one.
  x.env.CurrentPatternLength = 2000;
  Draw(10, 1);
  Move(0, 2);
  // Line type 255 leaves the type to the layer, so no scale is written even though the pattern
  // length is still 2000.
  x.env.CurrentLineType = 255;
  Draw(10, 2);
  // A line type without a pattern length keeps the scale 1, never 0.
  Move(0, 3);
  x.env.CurrentLineType = 2;
  x.env.CurrentPatternLength = 0;
  Draw(10, 3);
  const TGroups g = End();
  // The DASHED row: 40 25.0, 12.5 and -12.5.
  for (size_t i = 0; i < g.size(); ++i)
    if (g[i].first == 2 && g[i].second == "DASHED") {
      TGroups r(g.begin() + long(i), g.begin() + long(i) + 14);
      EXPECT_EQ(Value(r, 73), "2");
      EXPECT_EQ(Value(r, 40), "25.0");
      // Positive lengths are dashes and negative ones gaps; together they fill the 25 mm of group
      // 40.
      EXPECT_EQ(Values(r, 49), (std::vector<std::string>{"12.5", "-12.5"}));
    }
  const auto e = Entities(g);
  ASSERT_EQ(e.size(), 4u);
  EXPECT_EQ(Value(e[0], 6), "DASHED");
  EXPECT_EQ(Value(e[0], 48), "-");
  EXPECT_EQ(Value(e[1], 6), "DASHED");
  EXPECT_NEAR(Real(e[1], 48), 2.0, 1e-9);
  EXPECT_EQ(Value(e[2], 6), "BYLAYER");
  EXPECT_EQ(Value(e[2], 48), "-");
  EXPECT_EQ(Value(e[3], 48), "-");
}

TEST_F(DxfExport, ColourRulesByEntityKind) {
  struct TCase {
    const char* what;
    int pen;
    uint32_t current;
    bool black;
    uint32_t background;
    std::string line, text, hatch;
  };
  const TCase cases[] = {
      {"pen colour as in the table", 1, 0x0000FF, false, 0, "-", "1", "-"},
      {"changed colour", 1, 0xFF0000, false, 0, "5", "5", "5"},
      {"pen 0 as in the table", 0, 0, false, 0, "7", "7", "-"},
      {"black pens, black paper", 1, 0x0000FF, true, 0, "7", "7", "7"},
      {"black pens, white paper, pen 0", 0, 0xFFFFFF, true, 0xFFFFFF, "7", "7", "8"},
      {"black pens, white paper", 2, 0, true, 0xFFFFFF, "8", "8", "7"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    table[0] = 0;
    colors[0] = c.pen == 0 ? c.current : 0;
    colors[size_t(c.pen)] = c.current;
    if (c.pen == 0) table[0] = 0;
    // The paper's colour is read through the background pen, so it is set as the table colour of
    // pen 5.
    table[5] = c.background;
    x.env.BackgroundPen = 5;
    x.env.BlackPenOutput = c.black;
    x.env.CurrentPen = c.pen;
    Begin();
    Move(0, 0);
    Draw(1, 0);
    txtdatatyp t;
    t.text = "A";
    x.WriteDxfText(c.pen, t, 0, 1);
    x.BeginDxfHatch(c.pen, 1, 1);
    x.BeginDxfHatchLoop(true, 1);
    x.WriteDxfHatchLineEdge(0, 0, 40, 0, 1, 0, 0);
    x.EndDxfHatchLoop();
    x.EndDxfHatch(0, 1, 0);
    const auto e = Entities(End());
    // The text ends the open polyline, unlike a single line, so the order is polyline, text,
    // hatch.
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(Value(e[0], 62), c.line);
    EXPECT_EQ(Value(e[1], 62), c.text);
    EXPECT_EQ(Value(e[2], 62), c.hatch);
    // Puts the pen back to its table colour; otherwise a changed pen would carry over into the
    // next case.
    colors[size_t(c.pen)] = table[size_t(c.pen)];
  }
}

// The palette has no white: a white pen is the light grey 255 unless the
// output swaps pens of the background's colour to the foreground, which
// readers draw for colour index 7.
TEST_F(DxfExport, WhitePensAreTheForegroundWhereTheOutputSwapsThem) {
  struct TCase {
    const char* what;
    bool swap;
    uint32_t paper, colour;
    std::string layer, line, text, hatch;
  };
  // The match with the paper is exact: 0xFEFEFE on white stays 255 though the swap is on.
  const TCase cases[] = {
      {"swapped on white paper", true, 0xFFFFFF, 0xFFFFFF, "7", "7", "7", "7"},
      {"not swapped", false, 0xFFFFFF, 0xFFFFFF, "255", "255", "255", "255"},
      {"nearly white", true, 0xFFFFFF, 0xFEFEFE, "255", "255", "255", "255"},
      {"black paper: black is the foreground", true, 0, 0, "7", "7", "7", "7"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    used[3] = 1;
    table[3] = c.colour;
    // Pen 1 now differs from its red table entry, which forces a colour number onto the line and
    // the hatch. Pen 3 matches its own and is used, so its layer shows the colour rule for layers.
    colors[3] = colors[1] = c.colour;  // pen 1 changed to it, pen 3 as in its table
    x.env.SwapSameAsBack = c.swap;
    x.env.BackColours = {c.paper, c.paper};
    x.env.CurrentPen = 1;
    Begin();
    Move(0, 0);
    Draw(1, 0);
    txtdatatyp t;
    t.text = "A";
    x.WriteDxfText(3, t, 0, 1);
    x.BeginDxfHatch(1, 1, 1);
    x.BeginDxfHatchLoop(true, 1);
    x.WriteDxfHatchLineEdge(0, 0, 40, 0, 1, 0, 0);
    x.EndDxfHatchLoop();
    x.EndDxfHatch(0, 1, 0);
    const TGroups g = End();
    std::string layer = "none";
    for (size_t i = 0; i + 1 < g.size(); ++i)
      if (g[i].first == 0 && g[i].second == "LAYER")
        for (size_t j = i + 1; j < g.size() && g[j].first != 0; ++j)
          if (g[j].first == 2 && g[j].second == "3")
            for (size_t k = j; k < g.size() && g[k].first != 0; ++k)
              if (g[k].first == 62) layer = g[k].second;
    EXPECT_EQ(layer, c.layer);
    const auto e = Entities(g);
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(Value(e[0], 62), c.line);
    EXPECT_EQ(Value(e[1], 62), c.text);
    EXPECT_EQ(Value(e[2], 62), c.hatch);
  }
}

TEST_F(DxfExport, ArcsBecomeBulges) {
  // Centre at the origin, radius 400 plotter units (10 mm).
  struct TCase {
    const char* what;
    double a1, a2;
    std::vector<double> xs, ys, bulges;
  };
  // A bulge is the tangent of a quarter of the sweep, negative for clockwise. 300 degrees are
  // split into 180, bulge tan 45 = 1, and 120, bulge tan 30; 90 degrees clockwise give -tan 22.5.
  const double t30 = std::tan(M_PI / 6), t225 = std::tan(M_PI / 8);
  const double c300 = 10 * std::cos(300 * M_PI / 180), s300 = 10 * std::sin(300 * M_PI / 180);
  const TCase cases[] = {
      {"300 degrees counter-clockwise", 0, 300, {10, -10, c300}, {0, 0, s300}, {1, t30, 0}},
      {"90 degrees clockwise", 90, 0, {0, 10}, {10, 0}, {-t225, 0}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    Begin();
    // The order of the angles gives the direction: 0 to 300 runs counter-clockwise, 90 to 0
    // clockwise.
    x.WriteDxfArc(false, 1, 1, 0, 0, 400, c.a1, c.a2, 1, 0, 0);
    const auto e = Entities(End());
    ASSERT_EQ(e.size(), 1u);
    ASSERT_EQ(Values(e[0], 10).size(), c.xs.size());
    for (size_t i = 0; i < c.xs.size(); ++i) {
      EXPECT_NEAR(Real(e[0], 10, i), c.xs[i], 1e-9) << i;
      EXPECT_NEAR(Real(e[0], 20, i), c.ys[i], 1e-9) << i;
    }
    std::vector<double> bulges;
    for (const auto& b : Values(e[0], 42)) bulges.push_back(std::stod(b));
    // The 0 of a last vertex stands for no segment after it, and group 42 is absent there, so
    // zeros are taken out before comparing.
    std::vector<double> expected;
    for (double b : c.bulges)
      if (b != 0) expected.push_back(b);
    ASSERT_EQ(bulges.size(), expected.size());
    for (size_t i = 0; i < bulges.size(); ++i) EXPECT_NEAR(bulges[i], expected[i], 1e-12);
  }
}

TEST_F(DxfExport, AnArcAtTheEndOfTheStrokesReplacesTheirLastVertex) {
  Begin();
  Move(0, 10);
  Draw(10, 0);                                               // ends where the arc starts
  x.WriteDxfArc(false, 1, 1, 0, 0, 400, 0, 90, 1, 0, 0);     // to (0, 10)
  x.WriteDxfArc(false, 1, 1, 0, 0, 400, 180, 270, 1, 0, 0);  // elsewhere: a new vertex
  const auto e = Entities(End());
  ASSERT_EQ(e.size(), 1u);
  // Two vertices from the stroke; the first arc takes over (10, 0) and adds (0, 10), making 3; the
  // second adds its start (-10, 0) and its end (0, -10), making 5.
  EXPECT_EQ(Value(e[0], 90), "5");
  const auto xs = Values(e[0], 10);
  ASSERT_EQ(xs.size(), 5u);
  EXPECT_NEAR(Real(e[0], 10, 1), 10, 1e-9);
  // The index counts the bulges written, not the vertices: the straight first segment has none, so
  // bulge 0 belongs to vertex 1.
  EXPECT_NEAR(Real(e[0], 42, 0), std::tan(M_PI / 8), 1e-12);
  EXPECT_NEAR(Real(e[0], 10, 3), -10, 1e-9);
  EXPECT_EQ(Values(e[0], 42).size(), 2u);
}

TEST_F(DxfExport, TextsFitBetweenTheirPoints) {
  struct TCase {
    const char* what;
    std::string text;
    int method;
    int32_t width;
    bool mirrored;
    std::string written;
    double length;  // mm to the alignment point
    std::string flags;
  };
  // Width 40 plotter units (1 mm), spacing 0.
  const TCase cases[] = {
      {"caret", "^", 1, 40, false, "^ ", 2.0, "-"},
      {"single-byte", "ABC", 1, 40, false, "ABC", 3.0, "-"},
      {"double-byte of 6 bytes", "\x93\xfa\x96\x7b\x8c\xea", 4, 40, false, "\x93\xfa\x96\x7b\x8c\xea", 3.0,
       "-"},
      {"right to left", "AB", 1, -40, false, "AB", -2.0, "2"},
      {"mirrored view", "AB", 1, 40, true, "AB", -2.0, "2"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    x.env.ViewMirrored = c.mirrored;
    Begin();
    txtdatatyp t;
    // The position is in millimetres, while width and height are in plotter units: a height of 80
    // is written as 2.0.
    t.x = 5;
    t.y = 6;
    t.width = c.width;
    t.height = 80;
    t.text = c.text;
    x.WriteDxfText(1, t, c.method == 4 ? 128 : 0, c.method);
    const auto e = Entities(End());
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(Value(e[0], 1), c.written);
    // The length is one width per character. The six double-byte bytes are 3 characters, so 3 mm;
    // the caret is written with a space after it and counts as 2. A negative width or a mirrored
    // view puts the end point to the left.
    EXPECT_NEAR(Real(e[0], 11), 5 + c.length, 1e-9);
    EXPECT_EQ(Value(e[0], 21), "6.0");
    EXPECT_EQ(Value(e[0], 40), "2.0");
    // 5 fits the text between its two points, so a wrong end point would stretch or squeeze it.
    EXPECT_EQ(Value(e[0], 72), "5");
    // 2 marks text that runs backwards; plain text leaves the group out.
    EXPECT_EQ(Value(e[0], 71), c.flags);
    EXPECT_EQ(Value(e[0], 7), "KANJI2");
  }
  x.env.ViewMirrored = false;
}

TEST_F(DxfExport, MirroredHatchIsTheMirrorImageOfThePlainOne) {
  // A half disc: an arc edge from 0 to 180 degrees and its diameter.
  const auto write = [&](bool mirrored) {
    x.env.ViewMirrored = mirrored;
    Begin();
    x.BeginDxfHatch(1, 3, 1);
    x.BeginDxfHatchLoop(true, 2);
    // The device turns arc angles and direction in a mirrored view.
    if (mirrored)
      x.WriteDxfHatchArcEdge(false, 400, 0, 400, 180, 0, 1, 0, 0);
    else
      x.WriteDxfHatchArcEdge(true, 400, 0, 400, 0, 180, 1, 0, 0);
    x.WriteDxfHatchLineEdge(0, 0, 800, 0, 1, 0, 0);
    x.EndDxfHatchLoop();
    // A spacing of 40 units is 1 mm, with the lines at 45 degrees.
    x.EndDxfHatch(40, 3, 45);
    const auto e = Entities(End());
    EXPECT_EQ(e.size(), 1u);
    return e.empty() ? TGroups{} : e[0];
  };
  const TGroups plain = write(false), mirrored = write(true);
  EXPECT_EQ(Value(plain, 2), "ANSI31");
  // Arc centre x and line ends mirrored; radius and y kept.
  EXPECT_NEAR(Real(plain, 10, 1), 10, 1e-9);
  // The first group 10 of a hatch is its elevation point, so the arc's centre is at index 1. The
  // caller passes the same centre in both views and the exporter negates x, whereas angles and
  // direction arrive already turned.
  EXPECT_NEAR(Real(mirrored, 10, 1), -10, 1e-9);
  EXPECT_EQ(Value(plain, 40), Value(mirrored, 40));
  // The plain arc sweeps 0 to 180 counter-clockwise: its points lie above y
  // 0; the mirrored one from 180 to 0 clockwise around (-10, 0) too.
  EXPECT_EQ(Values(plain, 50).at(0), "0.0");
  EXPECT_EQ(Values(plain, 51).at(0), "180.0");
  EXPECT_EQ(Value(plain, 73), "1");
  EXPECT_EQ(Values(mirrored, 50).at(0), "180.0");
  EXPECT_EQ(Values(mirrored, 51).at(0), "0.0");
  EXPECT_EQ(Value(mirrored, 73), "0");
  EXPECT_NEAR(Real(plain, 11), 20, 1e-9);
  EXPECT_NEAR(Real(mirrored, 11), -20, 1e-9);
  // The pattern line: 45 degrees, offset a spacing of 1 mm across it.
  EXPECT_EQ(Value(plain, 53), "45.0");
  // The offset is 1 mm at right angles to the 45 degree line: (-sin 45, cos 45), about (-0.707,
  // 0.707).
  EXPECT_NEAR(Real(plain, 45), -std::sqrt(0.5), 1e-12);
  EXPECT_NEAR(Real(plain, 46), std::sqrt(0.5), 1e-12);
  x.env.ViewMirrored = false;
}

TEST_F(DxfExport, ImagesAreNamedByTheOutputStem) {
  // Only the last extension goes, so a.b.dxf keeps its "a.b". A dot in a directory name is no
  // extension, and the number is appended without padding.
  EXPECT_EQ(TDxfExport::ImageFileName("/w/a.b.dxf", 1), "/w/a.b1.png");
  EXPECT_EQ(TDxfExport::ImageFileName("/w.x/plan", 2), "/w.x/plan2.png");
  EXPECT_EQ(TDxfExport::ImageFileName("plan.dxf", 12), "plan12.png");
}

TEST_F(DxfExport, AnImageWritesAPngWithItsResolution) {
  path = home.root() + "/a.b.dxf";
  Begin();
  TDxfBitmap b;
  b.width = 200;
  b.height = 100;
  b.Row = [](int32_t y, uint8_t* rgb) {
    // A row is 200 pixels of three bytes.
    for (int i = 0; i < 600; ++i) rgb[i] = uint8_t(y + i);
    return true;
  };
  // 50.8 mm by 25.4 mm: 100 dpi.
  x.WriteDxfImage(0, 0, 2032, 1016, b);
  const TGroups g = End();
  EXPECT_TRUE(reports.empty());
  const auto e = Entities(g);
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(Value(e[0], 0), "IMAGE");
  EXPECT_EQ(Value(e[0], 8), "0");
  // Group 11 is the width of one pixel, not of the image: 50.8 mm over 200 pixels is 0.254 mm.
  EXPECT_NEAR(Real(e[0], 11), 0.254, 1e-12);
  const std::string def = Value(e[0], 340);
  // The IMAGEDEF with that handle names the PNG beside the output.
  bool found = false;
  // The handle is expected directly after the record's group 0. The name must be without a
  // directory, so that drawing and image can be moved together.
  for (size_t i = 0; i < g.size(); ++i)
    if (g[i].first == 0 && g[i].second == "IMAGEDEF" && g[i + 1].second == def) {
      for (size_t j = i + 1; j < g.size() && g[j].first != 0; ++j)
        if (g[j].first == 1) found = g[j].second == "a.b1.png";
    }
  EXPECT_TRUE(found);
  FILE* f = std::fopen((home.root() + "/a.b1.png").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  png_read_info(png, info);
  png_uint_32 rx = 0, ry = 0;
  int unit = 0;
  // PNG states resolution in pixels per metre: 200 pixels over 0.0508 m are 3937.0, stored as the
  // whole number 3937.
  EXPECT_TRUE(png_get_pHYs(png, info, &rx, &ry, &unit));
  EXPECT_EQ(rx, 3937u);  // 100 dpi
  EXPECT_EQ(ry, 3937u);
  EXPECT_EQ(png_get_image_width(png, info), 200u);
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);
}

TEST_F(DxfExport, AnOutputThatCannotBeCreatedIsReportedAndWritesNothing) {
  path = home.root() + "/missing/plan.dxf";
  EXPECT_FALSE(x.BeginDxfFile(path, 0, 0, 100, 100, 0));
  // Exactly one message, with the path and the system's text for the error; the drawing calls that
  // follow must add nothing to the file system.
  EXPECT_EQ(reports, std::vector<std::string>{path + " : Can not create file ! (No such file or directory)"});
  // After a failed begin the drawing calls and the end must still be harmless, so a caller need
  // not guard them.
  x.PlotDxfPolyline(3, 0, 0);
  x.PlotDxfPolyline(2, 1, 1);
  EXPECT_EQ(x.EndDxfFile(), 0);
  // The missing directory must not be created as a side effect either.
  EXPECT_FALSE(std::filesystem::exists(home.root() + "/missing"));
}

}  // namespace
}  // namespace kv
