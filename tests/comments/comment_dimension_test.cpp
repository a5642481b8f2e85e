// Dimensions as comments: the value texts, the parts of each kind for
// both standards and arrow positions, the degenerate inputs, one undo
// group, macro-izing, and the rubber band through a recording painter.
// Expected text bytes come from Python's cp932 codec
// (tests/fixtures/comment_dimension/make_dimension_texts.py).
#include "comments/comment_dimension.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "comments/comment_file.h"
#include "comments/comment_store.h"
#include "program/settings.h"
#include "tests/comments/live_entities.h"

namespace {

using namespace kv;

std::string Unhex(const std::string& h) {
  std::string s;
  for (std::size_t i = 0; i + 1 < h.size(); i += 2) s += char(std::stoi(h.substr(i, 2), nullptr, 16));
  return s;
}

const std::map<std::string, std::string>& Expected() {
  static const std::map<std::string, std::string> m = [] {
    std::map<std::string, std::string> r;
    std::ifstream in(KORVANE_FIXTURES "/comment_dimension/dimension_texts.txt");
    std::string name, hex;
    while (in >> name >> hex) r[name] = Unhex(hex);
    return r;
  }();
  return m;
}

std::string Fixture(const std::string& name) {
  const auto it = Expected().find(name);
  EXPECT_NE(it, Expected().end()) << name;
  return it == Expected().end() ? std::string() : it->second;
}

// A template with round looks: arrows 2.5 mm, text 3 mm high, 2 mm wide
// with 0.5 mm spacing, gap 1 mm, every arrow and auxiliary line on,
// single-byte texts, no macro.
ComDimDataTyp Template(uint8_t kind, bool iso, bool outside) {
  ComDimDataTyp d;
  d.kind = kind;
  d.standard = iso ? 1 : 0;
  d.arrowPosition = outside ? 1 : 0;
  d.macroize = 0;
  d.charset = 0;
  d.fontName = "Arial";
  d.decimals = 0;
  d.automatic = 1;
  d.arrowLength = 2500;
  d.gap = 1000;
  d.textHeight = 3000;
  d.textWidth = 2000;
  d.textSpacing = 500;
  d.upperTolerance.clear();
  d.lowerTolerance.clear();
  return d;
}

void Pick(ComDimDataTyp& d, std::initializer_list<std::pair<int32_t, int32_t>> points) {
  std::size_t i = 0;
  for (const auto& [x, y] : points) {
    d.px[i] = x;
    d.py[i] = y;
    ++i;
  }
}

int CountIn(const ComFileDataTyp& file, uint8_t kind) {
  int n = 0;
  TComEntityHeader* e = nullptr;
  while (TCommentStore::NextComment(&file, kind, e)) ++n;
  return n;
}

struct TRecorder final : TDimensionPainter {
  struct TCall {
    char what;
    uint8_t mode;
  };
  std::vector<TCall> calls;
  void DrawDimLine(const ComLinDataTyp&, uint8_t m) override { calls.push_back({'L', m}); }
  void DrawDimArc(const ComFLinDataTyp&, const TDimArcPart&, uint8_t m) override {
    calls.push_back({'A', m});
  }
  void DrawDimText(const ComTxtDatatyp&, uint8_t m) override { calls.push_back({'T', m}); }
};

class DimensionCommit : public ::testing::Test {
 protected:
  void SetUp() override { store_.InitCommentStore(); }
  void TearDown() override { EXPECT_EQ(store_.CheckInvariants(), ""); }
  int Commit(const ComDimDataTyp& d, const TDimMacroMaker& maker = MakeDimensionMacro) {
    return DrawDimension(store_, nullptr, settings_, d, 2, maker);
  }
  std::vector<ComLinDataTyp*> Lines() const { return Live<ComLinDataTyp>(store_, ckLine); }
  std::vector<ComTxtDatatyp*> Texts() const { return Live<ComTxtDatatyp>(store_, ckText); }
  std::vector<ComFLinDataTyp*> Polylines() const { return Live<ComFLinDataTyp>(store_, ckPolyline); }

  TSettings settings_;
  TCommentStore store_;
};

// ---- the value ---------------------------------------------------------------------------

TEST(DimensionValue, FixedNotationCorrectlyRounded) {
  struct TCase {
    double v;
    int decimals;
    const char* text;
  };
  const TCase cases[] = {
      {25.4, 2, "25.40"},       {90, 0, "90"},     {0.125, 2, "0.12"},  // an exact tie goes to even
      {0.375, 2, "0.38"},       {2.5, 0, "2"},     {1.005, 2, "1.00"},  // 1.005 lies below the tie
      {12.3456, 5, "12.34560"}, {7, 9, "7.00000"},                      // at most five decimals
      {1e-9, 3, "0.000"},
  };
  for (const TCase& c : cases) EXPECT_EQ(FormatDimensionValue(c.v, c.decimals), c.text) << c.v;
}

TEST_F(DimensionCommit, AutomaticValueTexts) {
  // 25,400 micrometres with two decimals and scale 1.
  ComDimDataTyp h = Template(dkHorizontal, true, false);
  h.decimals = 2;
  Pick(h, {{0, 0}, {25400, 0}, {10000, 10000}});
  ASSERT_GT(Commit(h), 0);
  ASSERT_EQ(Texts().size(), 1u);
  EXPECT_EQ(*Texts()[0]->text, "25.40");

  // A radius: "R" and the value, full width in charset 128.
  ComDimDataTyp r = Template(dkRadius, true, false);
  r.decimals = 2;
  r.charset = 128;
  Pick(r, {{0, 0}, {25400, 0}, {1000, 1000}});
  ASSERT_GT(Commit(r), 0);
  ASSERT_EQ(Texts().size(), 2u);
  EXPECT_EQ(*Texts()[1]->text, Fixture("radius_25.40"));

  // A diameter: the phi sign and full-width digits in charset 128 and the
  // round gothic face, whatever the dialog chose.
  ComDimDataTyp dm = Template(dkDiameter, true, false);
  dm.decimals = 2;
  Pick(dm, {{-12700, 0}, {12700, 0}, {1000, 1000}});
  ASSERT_GT(Commit(dm), 0);
  ASSERT_EQ(Texts().size(), 3u);
  EXPECT_EQ(*Texts()[2]->text, Fixture("diameter_25.40"));
  EXPECT_EQ(Texts()[2]->charset, 128);
  EXPECT_EQ(*Texts()[2]->fontName, kDimensionFontName);
  EXPECT_EQ(*Texts()[2]->fontName, Fixture("round_gothic_face_utf8"));

  // Legs at 90 and 0 degrees (measured clockwise from the first).
  ComDimDataTyp a = Template(dkAngle, true, false);
  a.valueScale = 2;  // not applied to angles
  Pick(a, {{0, 10000}, {0, 0}, {10000, 0}, {0, 0}, {5000, 5000}});
  ASSERT_GT(Commit(a), 0);
  ASSERT_EQ(Texts().size(), 4u);
  EXPECT_EQ(*Texts()[3]->text, Fixture("angle_90"));
  EXPECT_EQ(Texts()[3]->charset, 128);
}

TEST_F(DimensionCommit, ScaleAndTypedValue) {
  ComDimDataTyp d = Template(dkHorizontal, true, false);
  d.valueScale = 0.5;
  d.decimals = 1;
  Pick(d, {{50000, 0}, {0, 0}, {10000, 10000}});  // P1 right of P2: |measure|
  Commit(d);
  d.automatic = 0;
  d.valueText = "L";
  Commit(d);
  ASSERT_EQ(Texts().size(), 2u);
  EXPECT_EQ(*Texts()[0]->text, "25.0");
  EXPECT_EQ(*Texts()[1]->text, "L");
}

TEST_F(DimensionCommit, Tolerances) {
  ComDimDataTyp d = Template(dkHorizontal, true, false);
  d.upperTolerance = "+0.1";
  d.lowerTolerance = "-0.2";
  Pick(d, {{0, 0}, {50000, 0}, {20000, 20000}});
  Commit(d);
  const auto texts = Texts();
  ASSERT_EQ(texts.size(), 3u);
  // "50": e = 2 x (2000 + 500); 0.7 sizes; (e, 0.6 h) and (e, -0.3 h).
  EXPECT_EQ(texts[1]->refX, texts[0]->refX + 5000);
  EXPECT_EQ(texts[1]->refY, texts[0]->refY + 1800);
  EXPECT_EQ(texts[2]->refY, texts[0]->refY - 900);
  EXPECT_EQ(texts[1]->height, 2100);
  EXPECT_EQ(texts[1]->width, 1400);
  EXPECT_EQ(texts[1]->spacing, 350);
  EXPECT_EQ(*texts[1]->text, "+0.1");
  EXPECT_EQ(*texts[2]->text, "-0.2");

  // Turned with a vertical ISO text (angle 90).
  ComDimDataTyp v = Template(dkVertical, true, false);
  v.upperTolerance = "+1";
  Pick(v, {{0, 0}, {0, 40000}, {-20000, 10000}});
  Commit(v);
  const auto all = Texts();
  ASSERT_EQ(all.size(), 5u);
  EXPECT_FLOAT_EQ(all[3]->angle, 90);
  EXPECT_EQ(all[4]->refX, all[3]->refX - 1800);
  EXPECT_EQ(all[4]->refY, all[3]->refY + 5000);
}

// ---- the parts of the straight kinds ----------------------------------------------------------

struct TLineRow {
  const char* name;
  uint8_t kind;
  bool iso, outside;
  std::vector<std::pair<int32_t, int32_t>> picks;
  // The straight parts: ends and arrows.
  std::vector<std::array<int32_t, 6>> lines;
  std::array<int32_t, 2> text;
  float angle;
};

TEST_F(DimensionCommit, StraightKindsTable) {
  // Horizontal 50 mm (text "50", w = 4500), vertical 40 mm ("40").
  const std::vector<std::pair<int32_t, int32_t>> hor = {{0, 0}, {50000, 0}, {20000, 20000}};
  const std::vector<std::pair<int32_t, int32_t>> ver = {{0, 0}, {0, 40000}, {-20000, 10000}};
  const std::array<int32_t, 6> auxH1{0, 1000, 0, 21250, 0, 0}, auxH2{50000, 1000, 50000, 21250, 0, 0};
  const std::array<int32_t, 6> auxV1{-1000, 0, -21250, 0, 0, 0}, auxV2{-1000, 40000, -21250, 40000, 0, 0};
  const TLineRow rows[] = {
      {"hor ISO inside",
       dkHorizontal,
       true,
       false,
       hor,
       {auxH1, auxH2, {0, 20000, 50000, 20000, 1, 1}},
       {20000, 21250},
       0},
      {"hor ISO outside",
       dkHorizontal,
       true,
       true,
       hor,
       {auxH1,
        auxH2,
        {-6250, 20000, 0, 20000, 0, 1},
        {0, 20000, 50000, 20000, 0, 0},
        {50000, 20000, 56250, 20000, 1, 0}},
       {20000, 21250},
       0},
      // The text beyond the end: t = max(10000, 14500) + A.
      {"hor ISO outside, text right",
       dkHorizontal,
       true,
       true,
       {{0, 0}, {50000, 0}, {60000, 20000}},
       {auxH1,
        auxH2,
        {-6250, 20000, 0, 20000, 0, 1},
        {0, 20000, 50000, 20000, 0, 0},
        {50000, 20000, 67000, 20000, 1, 0}},
       {60000, 21250},
       0},
      // The text before the start: t = -(max(15000, 10500) + A).
      {"hor ISO outside, text left",
       dkHorizontal,
       true,
       true,
       {{0, 0}, {50000, 0}, {-15000, 20000}},
       {auxH1,
        auxH2,
        {-17500, 20000, 0, 20000, 0, 1},
        {0, 20000, 50000, 20000, 0, 0},
        {50000, 20000, 56250, 20000, 1, 0}},
       {-15000, 21250},
       0},
      // Split around t = 2A + w = 9500: half = 20250.
      {"hor ANSI inside",
       dkHorizontal,
       false,
       false,
       hor,
       {auxH1, auxH2, {0, 20000, 20250, 20000, 1, 0}, {29750, 20000, 50000, 20000, 0, 1}},
       {22750, 18500},
       0},
      {"hor ANSI outside",
       dkHorizontal,
       false,
       true,
       hor,
       {auxH1,
        auxH2,
        {-6250, 20000, 0, 20000, 0, 1},
        {0, 20000, 50000, 20000, 0, 0},
        {50000, 20000, 56250, 20000, 1, 0}},
       {20000, 18500},
       0},
      {"ver ISO inside",
       dkVertical,
       true,
       false,
       ver,
       {auxV1, auxV2, {-20000, 0, -20000, 40000, 1, 1}},
       {-21250, 10000},
       90},
      // A vertical line leaves t = 2h = 6000: half = 17000.
      {"ver ANSI inside",
       dkVertical,
       false,
       false,
       ver,
       {auxV1, auxV2, {-20000, 0, -20000, 17000, 1, 0}, {-20000, 23000, -20000, 40000, 0, 1}},
       {-22250, 18500},
       0},
      {"ver ANSI outside",
       dkVertical,
       false,
       true,
       ver,
       {auxV1,
        auxV2,
        {-20000, -6250, -20000, 0, 0, 1},
        {-20000, 0, -20000, 40000, 0, 0},
        {-20000, 40000, -20000, 46250, 1, 0}},
       {-22250, 10000},
       0},
      // Parallel along the x axis moved up to y = 20000.
      {"par ISO inside",
       dkParallel,
       true,
       false,
       hor,
       {{0, 1000, 0, 21250, 0, 0}, {50000, 1000, 50000, 21250, 0, 0}, {0, 20000, 50000, 20000, 1, 1}},
       {20000, 21250},
       0},
  };
  for (const TLineRow& row : rows) {
    SCOPED_TRACE(row.name);
    store_.ClearComments();
    store_.InitCommentStore();
    ComDimDataTyp d = Template(row.kind, row.iso, row.outside);
    std::size_t i = 0;
    for (const auto& [x, y] : row.picks) d.px[i] = x, d.py[i++] = y;
    const int made = Commit(d);
    const auto lines = Lines();
    ASSERT_EQ(lines.size(), row.lines.size());
    EXPECT_EQ(made, int(lines.size()) + 1);
    for (std::size_t k = 0; k < lines.size(); ++k) {
      const auto& e = row.lines[k];
      const ComLinDataTyp& l = *lines[k];
      EXPECT_EQ((std::array<int32_t, 6>{l.x1, l.y1, l.x2, l.y2, l.startArrow, l.endArrow}), e)
          << "line " << k;
      EXPECT_EQ(l.pitch, 2500);
      EXPECT_EQ(l.lineKind, 0);
      EXPECT_EQ(l.cloud, 0);
    }
    ASSERT_EQ(Texts().size(), 1u);
    EXPECT_EQ(Texts()[0]->refX, row.text[0]);
    EXPECT_EQ(Texts()[0]->refY, row.text[1]);
    EXPECT_FLOAT_EQ(Texts()[0]->angle, row.angle);
    EXPECT_TRUE(Polylines().empty());
  }
}

TEST_F(DimensionCommit, AnsiOutsideParallelLeadersAreCollinear) {
  // P1 to P2 at 30 degrees, the dimension line 20 mm across it.
  ComDimDataTyp d = Template(dkParallel, false, true);
  Pick(d, {{0, 0}, {34641, 20000}, {-10000, 17321}});
  Commit(d);
  const auto lines = Lines();
  ASSERT_EQ(lines.size(), 5u);  // two auxiliary lines, leader, line, leader
  const ComLinDataTyp& dim = *lines[3];
  const double dx = dim.x2 - dim.x1, dy = dim.y2 - dim.y1, len = std::hypot(dx, dy);
  EXPECT_NEAR(std::atan2(dy, dx) * 180 / M_PI, 30, 0.01);
  auto across = [&](double x, double y) { return std::fabs((x - dim.x1) * dy - (y - dim.y1) * dx) / len; };
  for (const ComLinDataTyp* l : {lines[2], lines[4]}) {
    EXPECT_NEAR(std::hypot(l->x2 - l->x1, l->y2 - l->y1), 2.5 * 2500, 1.5);
    EXPECT_LT(across(l->x1, l->y1), 1.5);
    EXPECT_LT(across(l->x2, l->y2), 1.5);
  }
  // The arrows sit on the dimension line's ends.
  EXPECT_EQ(lines[2]->endArrow, 1);
  EXPECT_EQ(lines[2]->x2, dim.x1);
  EXPECT_EQ(lines[4]->startArrow, 1);
  EXPECT_EQ(lines[4]->x1, dim.x2);
  // ANSI outside: the text runs along the line.
  ASSERT_EQ(Texts().size(), 1u);
  EXPECT_NEAR(Texts()[0]->angle, 30, 0.01);
}

TEST_F(DimensionCommit, AnsiInsideSlantedLineLeavesRoomForTheTextBox) {
  // Text "40", w = 4500, t = 2A + w = 9500, 2h = 6000: the box's diagonal
  // is at 32.3 degrees; a flatter line needs t / cos f, a steeper 2h / sin f.
  struct TRow {
    double degrees;
    double gap;
  };
  const TRow rows[] = {{30, 9500 / std::cos(M_PI / 6)}, {60, 6000 / std::sin(M_PI / 3)}};
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.degrees);
    store_.ClearComments();
    store_.InitCommentStore();
    ComDimDataTyp d = Template(dkParallel, false, false);
    const double c = std::cos(row.degrees * M_PI / 180), s = std::sin(row.degrees * M_PI / 180);
    Pick(d, {{0, 0}, {int32_t(std::lround(40000 * c)), int32_t(std::lround(40000 * s))}, {0, 0}});
    Commit(d);
    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 2u);  // the feet lie on the line: no auxiliary lines
    EXPECT_NEAR(std::hypot(lines[1]->x1 - lines[0]->x2, lines[1]->y1 - lines[0]->y2), row.gap, 1.5);
    EXPECT_EQ(lines[0]->startArrow, 1);
    EXPECT_EQ(lines[1]->endArrow, 1);
    ASSERT_EQ(Texts().size(), 1u);
    EXPECT_FLOAT_EQ(Texts()[0]->angle, 0);
    EXPECT_EQ(*Texts()[0]->text, "40");
  }
}

TEST_F(DimensionCommit, RadiusArrowsFollowP3) {
  // Inside the circle: one line from the centre with its arrow on the circle.
  ComDimDataTyp d = Template(dkRadius, true, true);  // the template's position is overridden
  Pick(d, {{0, 0}, {10000, 0}, {3000, 4000}});
  Commit(d);
  auto lines = Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ((std::array<int32_t, 6>{lines[0]->x1, lines[0]->y1, lines[0]->x2, lines[0]->y2,
                                    lines[0]->startArrow, lines[0]->endArrow}),
            (std::array<int32_t, 6>{0, 0, 6000, 8000, 0, 1}));

  // P3 moved outside: the line loses its arrow, a leader carries it at the circle.
  store_.ClearComments();
  store_.InitCommentStore();
  d.arrowPosition = 0;
  Pick(d, {{0, 0}, {10000, 0}, {15000, 20000}});
  Commit(d);
  lines = Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]->startArrow + lines[0]->endArrow, 0);
  EXPECT_EQ(lines[0]->x2, 6000);
  EXPECT_EQ(lines[0]->y2, 8000);
  EXPECT_EQ(lines[1]->x1, 6000);
  EXPECT_EQ(lines[1]->y1, 8000);
  EXPECT_EQ(lines[1]->startArrow, 1);

  // Outside to the left (E.x < S.x): the leader is |F E| + A long, the
  // text's far end not counted.
  store_.ClearComments();
  store_.InitCommentStore();
  Pick(d, {{0, 0}, {10000, 0}, {-20000, 0}});
  Commit(d);
  lines = Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(
      (std::array<int32_t, 5>{lines[1]->x1, lines[1]->y1, lines[1]->x2, lines[1]->y2, lines[1]->startArrow}),
      (std::array<int32_t, 5>{-10000, 0, -22500, 0, 1}));
  // To the right the text's far end counts: "R10" is 7000 wide, so the
  // leader runs max(10000, 17000) + A.
  store_.ClearComments();
  store_.InitCommentStore();
  Pick(d, {{0, 0}, {10000, 0}, {20000, 0}});
  Commit(d);
  lines = Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ((std::array<int32_t, 4>{lines[1]->x1, lines[1]->y1, lines[1]->x2, lines[1]->y2}),
            (std::array<int32_t, 4>{10000, 0, 29500, 0}));
  Pick(d, {{0, 0}, {10000, 0}, {15000, 20000}});

  // ANSI outside: a leader to P3's distance, then a 2A shoulder, the text 3A on.
  store_.ClearComments();
  store_.InitCommentStore();
  d.standard = 0;
  Commit(d);
  lines = Lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ((std::array<int32_t, 4>{lines[1]->x1, lines[1]->y1, lines[1]->x2, lines[1]->y2}),
            (std::array<int32_t, 4>{6000, 8000, 15000, 20000}));
  EXPECT_EQ((std::array<int32_t, 4>{lines[2]->x1, lines[2]->y1, lines[2]->x2, lines[2]->y2}),
            (std::array<int32_t, 4>{15000, 20000, 20000, 20000}));
  ASSERT_EQ(Texts().size(), 1u);
  EXPECT_EQ(Texts()[0]->refX, 15000 + 7500);
  EXPECT_EQ(Texts()[0]->refY, 20000 - 1500);
  EXPECT_FLOAT_EQ(Texts()[0]->angle, 0);
}

TEST_F(DimensionCommit, DiameterThroughTheCentre) {
  ComDimDataTyp d = Template(dkDiameter, true, false);
  Pick(d, {{-10000, 0}, {10000, 0}, {0, 5000}});
  Commit(d);
  const auto lines = Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ((std::array<int32_t, 6>{lines[0]->x1, lines[0]->y1, lines[0]->x2, lines[0]->y2,
                                    lines[0]->startArrow, lines[0]->endArrow}),
            (std::array<int32_t, 6>{0, -10000, 0, 10000, 1, 1}));
}

TEST_F(DimensionCommit, AngleArcParts) {
  struct TRow {
    const char* name;
    bool iso, outside;
    int arcs;
    std::vector<std::array<double, 2>> angles;  // start, end of each arc
  };
  const double R = std::hypot(5000.0, 5000.0);
  const double lA = 2.5 * 2500 / R * 180 / M_PI;
  const TRow rows[] = {
      {"ISO inside", true, false, 1, {{90, 0}}},
      {"ANSI outside", false, true, 3, {{90 + lA, 90}, {90, 0}, {0, -lA}}},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.name);
    store_.ClearComments();
    store_.InitCommentStore();
    ComDimDataTyp d = Template(dkAngle, row.iso, row.outside);
    Pick(d, {{0, 10000}, {0, 0}, {10000, 0}, {0, 0}, {5000, 5000}});
    std::vector<TDimPart> parts;
    ComDimDataTyp c;
    ASSERT_TRUE(BuildDimension(d, DimLineLookOf(settings_), parts, c));
    std::vector<TDimArcPart> arcs;
    for (const TDimPart& p : parts)
      if (p.kind == TDimPartKind::Arc) arcs.push_back(p.arc);
    ASSERT_EQ(int(arcs.size()), row.arcs);
    for (std::size_t k = 0; k < arcs.size(); ++k) {
      EXPECT_NEAR(arcs[k].startAngle, row.angles[k][0], 1e-9);
      EXPECT_NEAR(arcs[k].endAngle, row.angles[k][1], 1e-9);
      EXPECT_EQ(arcs[k].cx, 0);
      EXPECT_EQ(arcs[k].radius, 7071);
    }
    Commit(d);
    const auto polys = Polylines();
    ASSERT_EQ(int(polys.size()), row.arcs);
    // The auxiliary lines run from the feet moved by the gap to 1.25 mm past the arc.
    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ((std::array<int32_t, 4>{lines[0]->x1, lines[0]->y1, lines[0]->x2, lines[0]->y2}),
              (std::array<int32_t, 4>{0, 9000, 0, 7071 - 1250}));
  }
  // ISO inside: one arc polyline from 90 to 0 degrees with both arrows.
  store_.ClearComments();
  store_.InitCommentStore();
  ComDimDataTyp d = Template(dkAngle, true, false);
  Pick(d, {{0, 10000}, {0, 0}, {10000, 0}, {0, 0}, {5000, 5000}});
  Commit(d);
  const auto polys = Polylines();
  ASSERT_EQ(polys.size(), 1u);
  const ComFLinDataTyp& arc = *polys[0];
  EXPECT_EQ(arc.startArrow, 1);
  EXPECT_EQ(arc.endArrow, 1);
  EXPECT_EQ(arc.pitch, 2500);
  std::vector<std::array<int32_t, 3>> pts;
  for (const ComPntDataTyp* q = arc.firstPoint; q; q = q->next) pts.push_back({q->x, q->y, q->code});
  EXPECT_EQ(pts, (std::vector<std::array<int32_t, 3>>{{0, 7071, -1}, {5000, 5000, -2}, {7071, 0, 0}}));
}

TEST_F(DimensionCommit, AngleTextShiftSplitsAndLengthensTheArc) {
  auto arcsOf = [&](const ComDimDataTyp& d, ComDimDataTyp& c) {
    std::vector<TDimPart> parts;
    EXPECT_TRUE(BuildDimension(d, DimLineLookOf(settings_), parts, c));
    std::vector<TDimArcPart> arcs;
    for (const TDimPart& p : parts)
      if (p.kind == TDimPartKind::Arc) arcs.push_back(p.arc);
    return arcs;
  };
  // ANSI inside on a radius of 28,284: the chord at -45 degrees needs
  // t = 2h / sin 45 = 8485 for the text "９０" (w = 4500), 17.19 degrees.
  ComDimDataTyp d = Template(dkAngle, false, false);
  Pick(d, {{0, 10000}, {0, 0}, {10000, 0}, {0, 0}, {20000, 20000}});
  ComDimDataTyp c;
  auto arcs = arcsOf(d, c);
  EXPECT_EQ(c.textShift, 8485);
  ASSERT_EQ(arcs.size(), 2u);
  const double gap = 8485 / 28284.27 * 180 / M_PI, each = (90 - gap) / 2;
  EXPECT_NEAR(arcs[0].startAngle, 90, 1e-9);
  EXPECT_NEAR(arcs[0].endAngle, 90 - each, 1e-3);
  EXPECT_TRUE(arcs[0].startArrow);
  EXPECT_FALSE(arcs[0].endArrow);
  EXPECT_NEAR(arcs[1].startAngle, each, 1e-3);
  EXPECT_NEAR(arcs[1].endAngle, 0, 1e-9);
  EXPECT_TRUE(arcs[1].endArrow);
  // On the small radius the gap leaves no room: one arc with both arrows.
  Pick(d, {{0, 10000}, {0, 0}, {10000, 0}, {0, 0}, {5000, 5000}});
  arcs = arcsOf(d, c);
  ASSERT_EQ(arcs.size(), 1u);
  EXPECT_TRUE(arcs[0].startArrow && arcs[0].endArrow);

  // ISO outside with the arc position beyond the start (120 degrees): the
  // text lies outside the sweep, nearer S, so the leader before the start
  // is e + A long and the one after the end 2.5 A.
  d = Template(dkAngle, true, true);
  Pick(d, {{0, 10000}, {0, 0}, {10000, 0}, {0, 0}, {-6000, 10392}});
  arcs = arcsOf(d, c);
  ASSERT_EQ(arcs.size(), 3u);
  EXPECT_LT(c.textShift, -2500);
  const double R = 12000;
  EXPECT_NEAR(arcs[0].startAngle - 90, -c.textShift / R * 180 / M_PI, 0.01);
  EXPECT_NEAR(arcs[2].startAngle - arcs[2].endAngle, 2.5 * 2500 / R * 180 / M_PI, 0.01);
  EXPECT_TRUE(arcs[0].endArrow);
  EXPECT_TRUE(arcs[2].startArrow);
}

TEST_F(DimensionCommit, DegenerateInputsCreateNothing) {
  struct TRow {
    const char* name;
    uint8_t kind;
    std::vector<std::pair<int32_t, int32_t>> picks;
  };
  const TRow rows[] = {
      {"horizontal, same x", dkHorizontal, {{100, 0}, {100, 5000}, {0, 9000}}},
      {"vertical, same y", dkVertical, {{0, 100}, {5000, 100}, {9000, 0}}},
      {"parallel, same point", dkParallel, {{7, 7}, {7, 7}, {0, 9000}}},
      {"radius zero", dkRadius, {{5, 5}, {5, 5}, {100, 100}}},
      {"diameter zero", dkDiameter, {{5, 5}, {5, 5}, {100, 100}}},
      {"angle, parallel legs", dkAngle, {{0, 0}, {10000, 0}, {0, 5000}, {10000, 5000}, {3000, 3000}}},
      {"no such kind", 6, {{0, 0}, {10000, 0}, {0, 5000}, {10000, 6000}, {3000, 3000}}},
  };
  TRecorder rec;
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.name);
    for (bool macro : {false, true}) {
      ComDimDataTyp d = Template(row.kind, true, false);
      d.macroize = macro;
      std::size_t i = 0;
      for (const auto& [x, y] : row.picks) d.px[i] = x, d.py[i++] = y;
      EXPECT_EQ(Commit(d), 0);
      EXPECT_EQ(DrawDimension(store_, &rec, settings_, d, 14), 0);
    }
  }
  EXPECT_TRUE(rec.calls.empty());
  for (uint8_t k = 0; k < kComKindCount; ++k) EXPECT_TRUE(Live(store_, k).empty());
  EXPECT_EQ(store_.UndoRingCount(), 0);
}

// ---- undo and macros ----------------------------------------------------------------------------

class DimensionUndo : public DimensionCommit {
 protected:
  void SetUp() override {
    DimensionCommit::SetUp();
    dir_ = std::filesystem::temp_directory_path() / ("kv_cdim_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    std::filesystem::remove_all(dir_);
    DimensionCommit::TearDown();
  }
  std::string Saved(const std::string& name) {
    const std::string path = (dir_ / name).string();
    EXPECT_EQ(WriteCommentFile(store_, path), 0);
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  std::filesystem::path dir_;
};

TEST_F(DimensionUndo, OneUndoRemovesACommittedDimension) {
  // Something drawn before, so that the group must stop at the dimension.
  ComLinDataTyp before;
  before.x2 = 1000;
  ComLinDataTyp* l = nullptr;
  store_.AddLineComment(nullptr, true, l, before);
  const std::string first = Saved("before.cmt");
  for (uint8_t kind : {dkHorizontal, dkAngle}) {
    ComDimDataTyp d = Template(kind, true, true);
    d.upperTolerance = "+1";
    Pick(d, {{0, 10000}, {0, 0}, {10000, 0}, {0, 0}, {5000, 5000}});
    if (kind == dkHorizontal) Pick(d, {{0, 0}, {50000, 0}, {20000, 20000}});
    const int made = Commit(d);
    EXPECT_GT(made, 3);
    EXPECT_EQ(store_.UndoRingCount(), 1 + made);
    EXPECT_EQ(store_.UndoGroup(), made);
    EXPECT_EQ(Saved("after.cmt"), first) << int(kind);
    ASSERT_EQ(Lines().size(), 1u);
  }
}

TEST_F(DimensionUndo, MacroizingGroupsThePartsAndEmptiesTheRing) {
  ComLinDataTyp* l = nullptr;
  store_.AddLineComment(nullptr, true, l, ComLinDataTyp{});
  store_.AddToSelection(false, ckLine, l);  // cleared before the parts are selected
  ComDimDataTyp d = Template(dkHorizontal, true, false);
  d.macroize = 1;
  Pick(d, {{0, 0}, {50000, 0}, {20000, 20000}});
  std::vector<std::string> reports;
  store_.Services.Report = [&](const std::string& s) { reports.push_back(s); };
  std::size_t selected = 0;
  int32_t bx = 0, by = 0;
  const int made = Commit(d, [&](TCommentStore& s, int32_t x, int32_t y) {
    selected = s.SelectedCount();
    bx = x, by = y;
    return true;
  });
  EXPECT_EQ(made, 4);
  EXPECT_EQ(selected, 4u);  // the parts only
  EXPECT_EQ((std::array<int32_t, 2>{bx, by}), (std::array<int32_t, 2>{20000, 21250}));
  EXPECT_EQ(store_.SelectedCount(), 0u);
  EXPECT_EQ(store_.UndoRingCount(), 0);
  EXPECT_EQ(store_.UndoCursor(), 0);
  EXPECT_EQ(store_.RedoCursor(), 0);
  EXPECT_TRUE(reports.empty());

  // A macro that cannot be made is reported; the parts stay.
  const int again = Commit(d, [](TCommentStore&, int32_t, int32_t) { return false; });
  EXPECT_EQ(again, 4);
  EXPECT_EQ(reports, std::vector<std::string>{"Macro create error !"});
  EXPECT_EQ(Lines().size(), 1u + 3 + 3);
  EXPECT_EQ(store_.UndoRingCount(), 0);
}

TEST_F(DimensionUndo, MacroizedDimensionBecomesOneMacro) {
  ComLinDataTyp* l = nullptr;
  store_.AddLineComment(nullptr, true, l, ComLinDataTyp{});
  const std::string before = Saved("before.cmt");
  ComDimDataTyp d = Template(dkHorizontal, true, false);
  d.macroize = 1;
  d.upperTolerance = "+0.1";
  Pick(d, {{0, 0}, {50000, 0}, {20000, 20000}});
  EXPECT_EQ(Commit(d), 5);
  EXPECT_EQ(Lines().size(), 1u);  // only the line drawn before
  EXPECT_TRUE(Texts().empty());
  const auto macros = Live<ComMacDatatyp>(store_, ckMacro);
  ASSERT_EQ(macros.size(), 1u);
  EXPECT_EQ((std::array<int32_t, 2>{macros[0]->insertX, macros[0]->insertY}),
            (std::array<int32_t, 2>{20000, 21250}));
  const ComFileDataTyp* sub = macros[0]->subFile;
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(CountIn(*sub, ckLine), 3);
  EXPECT_EQ(CountIn(*sub, ckText), 2);
  // Undo is no longer available: the ring is empty and nothing changes.
  EXPECT_EQ(store_.UndoRingCount(), 0);
  EXPECT_EQ(store_.UndoGroup(), 0);
  EXPECT_EQ(store_.SelectedCount(), 0u);
  EXPECT_NE(Saved("after.cmt"), before);
}

// ---- drawing --------------------------------------------------------------------------------------

TEST_F(DimensionCommit, RubberBandDrawsTheSamePartsAndChangesNothing) {
  ComDimDataTyp d = Template(dkAngle, true, true);
  d.lowerTolerance = "-1";
  Pick(d, {{0, 10000}, {0, 0}, {10000, 0}, {0, 0}, {5000, 5000}});
  const ComDimDataTyp before = d;
  TRecorder rec;
  const int drawn = DrawDimension(store_, &rec, settings_, d, 14);
  EXPECT_EQ(d, before);
  std::string kinds;
  for (const auto& c : rec.calls) {
    kinds += c.what;
    EXPECT_EQ(c.mode, 14);
  }
  EXPECT_EQ(kinds, "LLAAATT");
  EXPECT_EQ(drawn, 7);
  EXPECT_EQ(store_.UndoRingCount(), 0);
  for (uint8_t k = 0; k < kComKindCount; ++k) EXPECT_TRUE(Live(store_, k).empty());
  EXPECT_EQ(Commit(d), drawn);
}

// ---- the template and the settings ------------------------------------------------------------------

TEST(DimensionTemplate, SettingsRoundTrip) {
  TSettings s;
  ComDimDataTyp d = DimensionTemplateFromSettings(s);
  EXPECT_EQ(d.charset, 128);
  EXPECT_EQ(d.fontName, kDimensionFontName);
  EXPECT_EQ(d.valueText, "100");
  EXPECT_EQ(d.gap, 1000);
  EXPECT_EQ(d.arrowLength, 2500);
  d.macroize = 0;
  d.standard = 0;
  d.gap = 1500;
  d.auxLine2 = 0;
  d.arrowPosition = 1;
  d.lowerTolerance = "-0.1";
  d.decimals = 3;
  d.kind = dkAngle;  // not kept
  TSettings t;
  t.DimSpareReal = 4.5;
  StoreDimensionSettings(d, t);
  EXPECT_FALSE(t.DimMacroize);
  EXPECT_FALSE(t.DimIsoStandard);
  EXPECT_EQ(t.DimArrowAspect, 1500);
  EXPECT_EQ(t.DimArrows, (std::array<uint8_t, 4>{1, 1, 1, 0}));
  EXPECT_EQ(t.DimArrowsOutside, 1);
  EXPECT_EQ(t.DimTexts[2], "-0.1");
  EXPECT_EQ(t.DimDecimals, 3);
  EXPECT_EQ(t.DimSpareReal, 4.5);  // kept as read
  ComDimDataTyp back = DimensionTemplateFromSettings(t);
  back.kind = dkAngle;
  EXPECT_EQ(back, d);
}

}  // namespace
