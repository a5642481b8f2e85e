// The SXF writer against a library that records every call with its
// record: the exact call sequences of strokes, tables, sheets, texts, fill
// areas and raster figures, and the end of an export at a refused call.
#include "exporters/sxf/sxf_writer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "model/polygon_store.h"
#include "model/raster_store.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

const std::string kRecorder = std::string(KORVANE_SXF_STUBS) + "/recorder";
const std::string kLibraries = fs::path(KORVANE_QUILLET).parent_path().string();

// The device layer of the tests: world units are plotter units, drawn
// unscaled about the origin.
class TTestHooks : public TSxfDeviceHooks {
 public:
  explicit TTestHooks(TSxfWriter& w) : w_(w) {}
  void MoveToWorld(double x, double y) override { w_.PlotSxfPolyline(3, x * 0.025, y * 0.025); }
  void LineToWorld(double x, double y) override { w_.PlotSxfPolyline(2, x * 0.025, y * 0.025); }
  void SuspendLineType(bool off) override { suspended.push_back(off); }
  bool WindowInWorld(double& x0, double& y0, double& x1, double& y1) const override {
    if (window.empty()) return false;
    x0 = window[0], y0 = window[1], x1 = window[2], y1 = window[3];
    return true;
  }
  std::string SaveRasterImage(const TRasterImage& image, int32_t, int32_t, bool, bool,
                              const std::string& path) override {
    saved.push_back(fs::path(path).filename().string() + " page " + std::to_string(image.page));
    return failSaves ? "Tiff File Save Error !" : "";
  }
  std::vector<bool> suspended;
  std::vector<std::string> saved;
  bool failSaves = false;
  std::vector<double> window;  // x0 y0 x1 y1, plotter units; empty: no clip

 private:
  TSxfWriter& w_;
};

class SxfWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char t[] = "/tmp/kv-sxfw-XXXXXX";
    dir_ = ::mkdtemp(t);
    log_ = dir_ + "/calls.txt";
    ::setenv("KV_SXF_RECORD", log_.c_str(), 1);
    ::unsetenv("KV_SXF_REFUSE");
  }
  void TearDown() override {
    ::unsetenv("KV_SXF_RECORD");
    ::unsetenv("KV_SXF_REFUSE");
    fs::remove_all(dir_);
  }
  // A writer on the recorder, opened for version 3.1 with page 1 as sheet 1.
  std::unique_ptr<TSxfWriter> Open(const std::string& version = "3.1",
                                   const std::string& folder = kRecorder) {
    auto w = std::make_unique<TSxfWriter>(folder, [this](const std::string& m) { reports.push_back(m); });
    hooks = std::make_unique<TTestHooks>(*w);
    w->Hooks = hooks.get();
    w->env.CurrentPenWidth = 14;  // 0.35 mm
    status = w->BeginSxfFile(dir_ + "/out.sfc", version, "me", "us", "Korvane");
    if (status == 0) w->Table().SheetNumbers[0] = 1;
    return w;
  }
  // The recorded calls from the first one starting with `from`.
  std::vector<std::string> Calls(const std::string& from = "") {
    std::ifstream in(log_);
    std::vector<std::string> lines;
    std::string line;
    bool on = from.empty();
    while (std::getline(in, line)) {
      on = on || line.rfind(from, 0) == 0;
      if (on) lines.push_back(line);
    }
    return lines;
  }
  // Ends the collection pass and writes the tables and an A4 sheet.
  static void StartFeatures(TSxfWriter& w) {
    w.SxfPass = 1;
    w.WriteSxfTables(false);
    w.WriteSxfSheet(0, 0, 8400, 11880);
  }
  // Ends the collection pass and writes the tables, the fills' boundary
  // curves, an A4 sheet and the fill styles, in a page's order.
  static void WriteFills(TSxfWriter& w, const TPolygonStore& P) {
    w.SxfPass = 1;
    w.WriteSxfTables(false);
    w.WriteSxfFillAreas(P, 1, 0, 0);
    w.WriteSxfSheet(0, 0, 8400, 11880);
    w.WriteSxfFillStyles();
  }

  std::string dir_, log_;
  std::unique_ptr<TTestHooks> hooks;
  std::vector<std::string> reports;
  int status = -1;
};

TEST_F(SxfWriterTest, StrokesBecomeLinesAndPolylinesAndALoneMoveNothing) {
  auto w = Open();
  ASSERT_EQ(status, 0);
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1) StartFeatures(*w);
    w->PlotSxfPolyline(3, 0, 0);
    w->PlotSxfPolyline(2, 10, 0);
    w->PlotSxfPolyline(3, 0, 5);
    w->PlotSxfPolyline(2, 1, 5);
    w->PlotSxfPolyline(2, 1, 5.0005);  // within 0.001 mm: dropped
    w->PlotSxfPolyline(2, 2, 6);
    w->PlotSxfPolyline(3, 7, 7);  // alone
    w->PlotSxfPolyline(3, 8, 8);
  }
  EXPECT_TRUE(w->EndSxfFile());
  const std::vector<std::string> expected = {
      "assembly 1 sheet 4 0 297 210",
      "LINE 1 1 1 1 0 0 10 0",
      "POLYLINE 1 1 1 1 3 [0 1 2] [5 5 6]",
      "close",
  };
  EXPECT_EQ(Calls("assembly 1"), expected);
  EXPECT_TRUE(reports.empty());
}

TEST_F(SxfWriterTest, TablesInTheirOrderWithCodesFromTheLibrary) {
  auto w = Open();
  ASSERT_EQ(status, 0);
  w->Table().SheetNumbers[2] = 2;  // page 3 is the second sheet
  TSxfWriterEnv& e = w->env;
  auto stroke = [&] {
    w->PlotSxfPolyline(3, 0, 0);
    w->PlotSxfPolyline(2, 1, 0);
  };
  stroke();  // black, 0.35 mm (14 units), solid
  e.OutputColour = 0x804020;
  e.CurrentPenWidth = 60;  // 1.5 mm
  e.LinePattern = {100, 50, 10, 50, 0, 0, 0, 0, 0, 0};
  stroke();
  e.OutputColour = 0x0000FF;  // red
  e.LinePattern = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  stroke();
  txtdatatyp label;
  label.text = "A";
  e.FontName = "Gothic";
  w->WriteSxfText(label, 100, 1, 0, 0);
  w->SxfPass = 1;
  w->WriteSxfTables(true);  // a raster adds blue, width class 1 and solid
  EXPECT_TRUE(w->EndSxfFile());
  const std::vector<std::string> expected = {
      "table 1 layer1 1",
      "table 1 layer3 1",
      "table 2 black",
      "table 2 red",
      "table 2 blue",
      "table 3 32 64 128",
      "table 4 continuous",
      "table 5 $$SXF_dashed2_2 4 2.5 1.25 0.25 1.25",
      // More than eight values keep their first eight.
      "table 5 $$SXF_dashed4_3 8 0.025 0.05 0.075 0.1 0.125 0.15 0.175 0.2",
      "table 6 0.13",
      "table 6 0.35",
      "table 6 2",
      "table 7 Gothic",
      "close",
  };
  EXPECT_EQ(Calls("table"), expected);
}

TEST_F(SxfWriterTest, FullTablesMapFurtherEntriesToEntryOne) {
  auto w = Open();
  ASSERT_EQ(status, 0);
  TSxfWriterEnv& e = w->env;
  txtdatatyp label;
  label.text = "t";
  auto visit = [&] {
    for (int i = 0; i <= 256; ++i) {
      e.OutputColour = 0x010000u * uint32_t(i / 256) + uint32_t(i % 256) + 0x100;  // 257 colours
      e.LinePattern = {};
      if (i > 0 && i <= 16) e.LinePattern[0] = i;    // solid and 16 patterns: 17 in all
      e.FontName = "font" + std::to_string(i % 11);  // 11 fonts
      w->PlotSxfPolyline(3, 0, 0);
      w->PlotSxfPolyline(2, 1, 0);
      if (i <= 10) w->WriteSxfText(label, 10, 1, 0, 0);
    }
  };
  visit();
  EXPECT_EQ(w->Table().ColourCount, 256);
  EXPECT_EQ(w->Table().LineKindCount, 16);
  EXPECT_EQ(w->Table().FontCount, 10);
  StartFeatures(*w);
  // The 257th colour, the 17th pattern and the 11th font.
  e.OutputColour = 0x010100;
  e.LinePattern = {};
  e.LinePattern[0] = 16;
  e.FontName = "font10";
  w->PlotSxfPolyline(3, 0, 0);
  w->PlotSxfPolyline(2, 1, 0);
  w->WriteSxfText(label, 10, 1, 0, 0);
  EXPECT_TRUE(w->EndSxfFile());
  const std::vector<std::string> calls = Calls("LINE");
  ASSERT_EQ(calls.size(), 3u);
  // Colour entry 1 has user colour code 17, line kind entry 1 (solid) code 1,
  // font entry 1 code 1.
  EXPECT_EQ(calls[0], "LINE 1 17 1 1 0 0 1 0");
  EXPECT_EQ(calls[1].substr(0, 17), "TEXT 1 17 font 1 ");
}

TEST_F(SxfWriterTest, SheetsOfTheASeriesAndFreeSizes) {
  struct Case {
    int32_t w, h;
    TSxfSheet sheet;
  } cases[] = {
      {47560, 33640, {0, 1, 1189, 841}},  // A0 landscape
      {33640, 47560, {0, 0, 1189, 841}},  // A0 portrait
      {8400, 11880, {4, 0, 297, 210}},    // A4 portrait
      {12000, 8000, {9, 1, 300, 200}},    // whole millimetres
      {12010, 8010, {9, 1, 301, 201}},    // not whole: rounded up
      {8000, 12000, {9, 0, 200, 300}},    // free size, portrait
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.w);
    const TSxfSheet s = SxfSheetOf(100, 200, 100 + c.w, 200 + c.h);
    EXPECT_EQ(s.paper, c.sheet.paper);
    EXPECT_EQ(s.orientation, c.sheet.orientation);
    EXPECT_EQ(s.x, c.sheet.x);
    EXPECT_EQ(s.y, c.sheet.y);
  }
}

TEST(SxfWriterClasses, WidthClassesAndTheirWidths) {
  const struct {
    double mm;
    int cls;
    double width;
  } cases[] = {{0.13, 1, 0.13},
               {0.131, 2, 0.18},
               {5.2 * 0.025, 1, 0.13},
               {1.4, 8, 1.4},
               {1.5, 9, 2.0},
               {0, 1, 0.13},
               // a PW width as the player keeps it (single precision)
               {double(0.18f), 2, 0.18},
               {double(0.7f), 6, 0.7}};
  for (const auto& c : cases) {
    EXPECT_EQ(SxfWidthClass(c.mm), c.cls) << c.mm;
    EXPECT_DOUBLE_EQ(SxfClassWidth(c.cls), c.width);
  }
}

TEST_F(SxfWriterTest, TextsMixingSingleAndDoubleBytesAreSkipped) {
  auto w = Open();
  ASSERT_EQ(status, 0);
  txtdatatyp ascii, mixed, full, empty;
  ascii.text = "AB";
  mixed.text = "A\x82\xA0";        // "A" and a Shift-JIS kana
  full.text = "\x82\xA0\x82\xA2";  // two full-width kana
  full.x = 400;
  full.y = 800;
  full.height = 200;
  full.direction = -90;
  full.slant = 45;
  full.extraSpace = -5;
  txtdatatyp cut;  // 300 bytes of full-width characters
  for (int i = 0; i < 150; ++i) cut.text += "\x82\xA0";
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1) StartFeatures(*w);
    for (const txtdatatyp* l : {&ascii, &mixed, &full, &empty, &cut}) w->WriteSxfText(*l, 100, 1, 0, 0);
  }
  EXPECT_TRUE(w->EndSxfFile());
  const std::vector<std::string> calls = Calls("TEXT");
  ASSERT_EQ(calls.size(), 4u);  // the mixed and the empty text are not written
  EXPECT_EQ(calls[0], "TEXT 1 1 font 1 'AB' 0 0 h 3.75 w 2.5 sp 0 a 0 sl 0");
  EXPECT_EQ(calls[1], "TEXT 1 1 font 1 '\x82\xA0\x82\xA2' 10 20 h 5 w 2.5 sp 0 a 270 sl 0.785398");
  EXPECT_EQ(calls[2], "TEXT 1 1 font 1 '" + cut.text.substr(0, 256) + "' 0 0 h 3.75 w 2.5 sp 0 a 0 sl 0");
  EXPECT_EQ(calls[3], "close");
}

TEST(SxfWriterTexts, RecordTextsAreCutOnCharacterBoundaries) {
  const std::string pairs = [] {
    std::string t;
    for (int i = 0; i < 150; ++i) t += "\x82\xA0";
    return t;
  }();
  const struct {
    std::string text;
    size_t kept;
  } cases[] = {
      {std::string(300, 'a'), 256},
      {pairs, 256},
      {"x" + pairs, 255},  // 256 would split a pair
      {"short", 5},
      {"\x82", 1},  // a lone lead byte at the end stays
  };
  for (const auto& c : cases) EXPECT_EQ(SxfRecordText(c.text), c.text.substr(0, c.kept)) << c.kept;
}

TEST_F(SxfWriterTest, ArcsAndCirclesWithTheirDirections) {
  auto w = Open();
  ASSERT_EQ(status, 0);
  struct Case {
    bool check;
    float sx, sy;
    double a1, a2;
    bool mirrored;
    const char* arc;
  } cases[] = {
      {false, 1, 1, 10, 100, false, "dir 0 10 100"},  {false, 1, 1, 100, -10, false, "dir 1 100 350"},
      {true, 1, -1, 10, 100, false, "dir 1 350 260"},  // y mirrored by the scale
      {true, -1, 1, 10, 100, false, "dir 1 170 80"},   // x mirrored by the scale
      {false, 1, 1, 10, 100, true, "dir 1 170 80"},    // the view mirrored
  };
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1) StartFeatures(*w);
    for (const Case& c : cases) {
      w->env.ViewMirrored = c.mirrored;
      w->WriteSxfArc(c.check, c.sx, c.sy, 400, 400, 200, c.a1, c.a2, 1, 0, 0);
    }
    w->env.ViewMirrored = false;
    w->WriteSxfCircle(400, 800, 40, 2, 0, 0);
  }
  EXPECT_TRUE(w->EndSxfFile());
  const std::vector<std::string> calls = Calls("ARC");
  ASSERT_EQ(calls.size(), 7u);
  for (size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NE(calls[i].find(cases[i].arc), std::string::npos) << calls[i];
  }
  EXPECT_EQ(calls[5], "CIRCLE 1 1 1 1 20 40 2");
}

// A square with a square hole, as polygon mode builds it.
uint32_t SquareWithHole(TPolygonStore& P) {
  const double rings[2][4][2] = {{{0, 0}, {400, 0}, {400, 400}, {0, 400}},
                                 {{100, 100}, {200, 100}, {200, 200}, {100, 200}}};
  for (int r = 0; r < 2; ++r) {
    for (int i = 0; i <= 4; ++i) {
      TPolygonVertex& v = P.VertexTemplate;
      v.X = rings[r][i % 4][0];
      v.Y = rings[r][i % 4][1];
      v.Kind = 2;
      v.Phase = i == 0 ? 0 : i == 4 ? 2 : 1;
      v.SubPolygon = uint8_t(r);
      P.AddPolygonVertex();
    }
  }
  return P.CurrentPolygon;
}

// A circle of radius 100 about (200, 200): start, centre and end vertices.
uint32_t Circle(TPolygonStore& P) {
  TPolygonVertex& v = P.VertexTemplate;
  v = {};
  v.Kind = 0;
  v.Direction = 1;
  v.Parameter = 100;
  v.X = 300;
  v.Y = 200;
  P.AddPolygonVertex();
  v.Kind = 1;
  v.Phase = 1;
  v.X = 200;
  P.AddPolygonVertex();
  v.Kind = 2;
  v.Phase = 2;
  v.X = 300;
  P.AddPolygonVertex();
  return P.CurrentPolygon;
}

TEST_F(SxfWriterTest, FillAreasBecomeCompositeCurvesWithHolesAndStyles) {
  TPolygonStore P;
  const uint32_t polygon = SquareWithHole(P);
  const TPolygonHeader& h = *P.headers.Find(polygon);
  auto w = Open();
  ASSERT_EQ(status, 0);
  w->env.OutputColour = 0xFF0000;  // blue
  // Cross hatching at 30 degrees, spacing 40 units, anchor (40, 80); then a
  // colour fill of the same polygon.
  w->WriteSxfHatch(polygon, h, P, 1, 1, 4, -40, 300, 40, 80, 1, 0, 0);
  w->WriteSxfHatch(polygon, h, P, 1, 1, 1, 0, 0, 0, 0, 1, 0, 0);
  WriteFills(*w, P);
  EXPECT_TRUE(w->EndSxfFile());
  const std::vector<std::string> expected = {
      "assembly 3 1 1 1 0",
      "POLYLINE 1 1 1 1 5 [0 10 10 0 0] [0 0 10 10 0]",
      "assembly 3 1 1 1 0",
      "POLYLINE 1 1 1 1 5 [2.5 5 5 2.5 2.5] [2.5 2.5 5 5 2.5]",
      "assembly 3 1 1 1 0",
      "POLYLINE 1 1 1 1 5 [0 10 10 0 0] [0 0 10 10 0]",
      "assembly 3 1 1 1 0",
      "POLYLINE 1 1 1 1 5 [2.5 5 5 2.5 2.5] [2.5 2.5 5 5 2.5]",
      "assembly 1 sheet 4 0 297 210",
      "FILL_AREA_STYLE_HATCHING 1 lines 2 (1 1 1 1 2 1 300) (1 1 1 1 2 1 30) outer 1 holes 1 [3]",
      "FILL_AREA_STYLE_COLOUR 1 1 outer 5 holes 1 [7]",
      "close",
  };
  EXPECT_EQ(Calls("assembly"), expected);
  EXPECT_EQ(hooks->suspended, (std::vector<bool>{true, false}));
}

TEST_F(SxfWriterTest, FillsBeyondTheWindowAreCutAlongItsEdges) {
  // The square (0, 0)-(400, 400) with the hole (100, 100)-(200, 200),
  // against windows that cut it; 40 units are 1 mm.
  const struct {
    std::vector<double> window;
    std::vector<std::string> expected;
  } cases[] = {
      // Over the square's corner: the cut outer boundary turns at the
      // window's corner (a straight close would leave a triangle); the hole
      // meets the window in one point only and is left out.
      {{200, 200, 600, 600},
       {"assembly 3 1 1 1 0", "POLYLINE 1 1 1 1 5 [5 10 10 5 5] [5 5 10 10 5]",
        "assembly 1 sheet 4 0 297 210", "FILL_AREA_STYLE_COLOUR 1 1 outer 1 holes 0 []", "close"}},
      // Cutting the outer boundary only: the hole inside is traced as is.
      {{-100, -100, 300, 300},
       {"assembly 3 1 1 1 0", "POLYLINE 1 1 1 1 5 [0 7.5 7.5 0 0] [0 0 7.5 7.5 0]", "assembly 3 1 1 1 0",
        "POLYLINE 1 1 1 1 5 [2.5 5 5 2.5 2.5] [2.5 2.5 5 5 2.5]", "assembly 1 sheet 4 0 297 210",
        "FILL_AREA_STYLE_COLOUR 1 1 outer 1 holes 1 [3]", "close"}},
      // Wholly outside: neither a curve nor a style.
      {{1000, 1000, 2000, 2000}, {"assembly 1 sheet 4 0 297 210", "close"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.window[0]);
    fs::remove(log_);
    TPolygonStore P;
    const uint32_t polygon = SquareWithHole(P);
    auto w = Open();
    ASSERT_EQ(status, 0);
    hooks->window = c.window;
    w->WriteSxfHatch(polygon, *P.headers.Find(polygon), P, 1, 1, 1, 0, 0, 0, 0, 1, 0, 0);
    WriteFills(*w, P);
    EXPECT_TRUE(w->EndSxfFile());
    EXPECT_EQ(Calls("assembly"), c.expected);
  }
}

TEST_F(SxfWriterTest, AnArcBeyondTheWindowIsCutInChords) {
  // The circle of radius 100 about (200, 200) with the window's right edge
  // through its centre: chords of the left half and the edge between them.
  TPolygonStore P;
  const uint32_t polygon = Circle(P);
  auto w = Open();
  ASSERT_EQ(status, 0);
  hooks->window = {0, 0, 200, 400};
  w->WriteSxfHatch(polygon, *P.headers.Find(polygon), P, 1, 1, 1, 0, 0, 0, 0, 1, 0, 0);
  w->SxfPass = 1;
  w->WriteSxfTables(false);
  w->WriteSxfFillAreas(P, 1, 0, 0);
  EXPECT_TRUE(w->EndSxfFile());
  const std::vector<std::string> calls = Calls("POLYLINE");
  ASSERT_FALSE(calls.empty());
  // Every point in the window, x at most 5 mm, the top and bottom of the
  // circle (5, 7.5) and (5, 2.5) on the edge and its leftmost point (2.5, 5)
  // (to the chords' and the writer's 0.001 mm).
  std::istringstream in(calls[0]);
  std::string word;
  for (int i = 0; i < 6; ++i) in >> word;
  const int n = std::stoi(word);
  std::vector<double> xs, ys;
  std::string list;
  std::getline(in, list);
  const size_t mid = list.find("] [");
  ASSERT_NE(mid, std::string::npos);
  auto numbers = [](std::string text) {
    for (char& ch : text)
      if (ch == '[' || ch == ']') ch = ' ';
    std::istringstream s(text);
    std::vector<double> out;
    for (double d; s >> d;) out.push_back(d);
    return out;
  };
  xs = numbers(list.substr(0, mid + 1));
  ys = numbers(list.substr(mid + 1));
  ASSERT_EQ(xs.size(), size_t(n));
  ASSERT_EQ(ys.size(), size_t(n));
  bool top = false, bottom = false, left = false;
  for (int i = 0; i < n; ++i) {
    EXPECT_LE(xs[i], 5 + 1e-9) << i;
    auto near = [&](double x, double y) {
      return std::fabs(xs[i] - x) < 2e-3 && std::fabs(ys[i] - y) < 2e-3;
    };
    top = top || near(5, 7.5);
    bottom = bottom || near(5, 2.5);
    left = left || near(2.5, 5);
  }
  EXPECT_TRUE(top && bottom && left) << calls[0];
  EXPECT_EQ(Calls("ARC").size(), 0u);
}

TEST_F(SxfWriterTest, ArcsOfFillBoundariesNativeOrInChords) {
  TPolygonStore P;
  const uint32_t polygon = Circle(P);
  auto w = Open();
  ASSERT_EQ(status, 0);
  w->WriteSxfHatch(polygon, *P.headers.Find(polygon), P, 1, 1, 1, 0, 0, 0, 0, 1, 0, 0);
  w->WriteSxfHatch(polygon, *P.headers.Find(polygon), P, 2, 1, 1, 0, 0, 0, 0, 1, 0, 0);
  w->SxfPass = 1;
  w->WriteSxfTables(false);
  w->WriteSxfFillAreas(P, 1, 0, 0);
  EXPECT_TRUE(w->EndSxfFile());
  const std::vector<std::string> calls = Calls("assembly");
  ASSERT_GE(calls.size(), 4u);
  // Uniform: one native arc of 359.9 degrees.
  EXPECT_EQ(calls[1], "ARC 1 1 1 1 5 5 2.5 dir 0 0 359.9");
  // Scaled 2 : 1 in x: chords of 5 degrees about the centre.
  EXPECT_EQ(calls[2], "assembly 3 1 1 1 0");
  EXPECT_EQ(calls[3].rfind("POLYLINE 1 1 1 1 73 [10 ", 0), 0u) << calls[3];
}

TEST_F(SxfWriterTest, RasterFiguresOfExportedPagesOnly) {
  std::vector<TRasterImage> nodes(3);
  nodes[0].page = 1;
  nodes[1].page = 3;
  nodes[1].bitsPerPixel = 8;
  nodes[2].page = 3;
  for (TRasterImage& n : nodes) {
    n.left = 400;
    n.bottom = 400;
    n.right = 800;
    n.top = 1200;
  }
  nodes[2].right = 400;  // no width: skipped, its number stays used
  std::vector<const TRasterImage*> images = {&nodes[0], &nodes[1], &nodes[2]};
  for (const char* version : {"3.1", "2.0"}) {
    SCOPED_TRACE(version);
    fs::remove(log_);
    auto w = Open(version);
    ASSERT_EQ(status, 0);
    w->Table().SheetNumbers[0] = 0;  // only page 3 is exported
    w->Table().SheetNumbers[2] = 1;
    hooks->saved.clear();
    w->SxfPass = 1;
    w->WriteSxfTables(true);
    w->SaveSxfRasterFiles(images, 0, 0, 8400, 11880);
    w->WriteSxfSheet(0, 0, 8400, 11880);
    w->WriteSxfAttributes({});
    w->WriteSxfRasterFeatures(images);
    EXPECT_TRUE(w->EndSxfFile());
    if (std::string(version) == "2.0") {
      EXPECT_TRUE(hooks->saved.empty());
      const std::vector<std::string> expected = {"assembly 1 sheet 4 0 297 210", "close"};
      EXPECT_EQ(Calls("assembly"), expected);
      continue;
    }
    EXPECT_EQ(hooks->saved, (std::vector<std::string>{"out1.jpg page 3"}));
    const std::vector<std::string> expected = {
        "assembly 2 $$RASTER$$out1.jpg 3",
        "POLYLINE 1 4 1 1 5 [10 10 20 20 10] [10 30 30 10 10]",
        "assembly 1 sheet 4 0 297 210",
        "ATTRIBUTE |||0|",
        "SFIG_LOCATE 1 $$RASTER$$out1.jpg 0 0 0 1 1",
        "close",
    };
    EXPECT_EQ(Calls("assembly"), expected);
  }
}

TEST_F(SxfWriterTest, AFigureWhoseFileWasNotSavedIsNotPlaced) {
  TRasterImage node;
  node.page = 1;
  node.right = node.top = 400;
  std::vector<const TRasterImage*> images = {&node};
  auto w = Open();
  ASSERT_EQ(status, 0);
  hooks->failSaves = true;
  w->SxfPass = 1;
  w->WriteSxfTables(true);
  w->SaveSxfRasterFiles(images, 0, 0, 8400, 11880);
  w->WriteSxfSheet(0, 0, 8400, 11880);
  w->WriteSxfRasterFeatures(images);
  EXPECT_TRUE(w->EndSxfFile());
  EXPECT_EQ(Calls("assembly"), (std::vector<std::string>{"assembly 1 sheet 4 0 297 210", "close"}));
  EXPECT_EQ(reports, (std::vector<std::string>{"Tiff File Save Error !"}));
}

TEST_F(SxfWriterTest, ARefusedWriteEndsTheExport) {
  ::setenv("KV_SXF_REFUSE", "POLYLINE", 1);
  auto w = Open();
  ASSERT_EQ(status, 0);
  w->PlotSxfPolyline(3, 0, 0);
  w->PlotSxfPolyline(2, 1, 0);
  StartFeatures(*w);
  w->PlotSxfPolyline(3, 0, 0);
  w->PlotSxfPolyline(2, 1, 0);
  w->PlotSxfPolyline(2, 1, 1);
  w->PlotSxfPolyline(3, 5, 5);  // refused here
  w->PlotSxfPolyline(2, 6, 5);
  w->WriteSxfCircle(0, 0, 10, 1, 0, 0);
  w->PlotSxfPolyline(3, 5, 5);
  EXPECT_TRUE(w->Failed());
  EXPECT_FALSE(w->EndSxfFile());
  EXPECT_EQ(Calls("POLYLINE"), (std::vector<std::string>{"POLYLINE 1 1 1 1 3 [0 1 1] [0 0 1]", "close"}));
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], dir_ +
                            "/out.sfc : SXFwrite_next_feature(POLYLINE) : the recorder refused: "
                            "POLYLINE 1 1 1 1 3 [0 1 1] [0 0 1]");
}

TEST_F(SxfWriterTest, OpeningFailuresGiveTheirCodes) {
  // No library in the folder.
  auto w = Open("3.1", dir_);
  EXPECT_EQ(status, 1);
  EXPECT_FALSE(w->IsOpen());
  // A refused version; a refused open with the library's message.
  ::setenv("KV_SXF_REFUSE", "version", 1);
  w = Open();
  EXPECT_EQ(status, 3);
  ::setenv("KV_SXF_REFUSE", "open", 1);
  w = Open();
  EXPECT_EQ(status, 4);
  EXPECT_EQ(w->LibraryMessage(), "the recorder refused: open out.sfc 1 me|us|Korvane");
  // Our AP202 library refuses the .p21 form.
  ::unsetenv("KV_SXF_REFUSE");
  auto p21 = std::make_unique<TSxfWriter>(kLibraries, nullptr);
  p21->SxfFileIsSfc = 0;
  EXPECT_EQ(p21->BeginSxfFile(dir_ + "/out.p21", "3.1", "", "", "Korvane"), 4);
  EXPECT_NE(p21->LibraryMessage().find("not supported"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir_ + "/out.p21"));
}

}  // namespace
}  // namespace kv
