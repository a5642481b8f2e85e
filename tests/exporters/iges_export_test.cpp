// The IGES writer: the number formats, the directory fields of polylines,
// arcs and notes, the column layout of parameter lines, the Global section
// around long names, the Terminate counts and outputs that cannot be made.
#include "exporters/iges/iges_export.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/test_support.h"

namespace kv {
namespace {

struct TEntity {
  std::string d1, d2;               // the two directory lines
  std::vector<std::string> params;  // its parameter lines
  std::string Field(int field) const {
    const std::string& line = field <= 9 ? d1 : d2;
    const int index = field <= 9 ? field - 1 : field - 11;
    std::string f = line.substr(size_t(index) * 8, 8);
    const size_t first = f.find_first_not_of(' ');
    return first == std::string::npos ? "" : f.substr(first);
  }
};

struct TIgesFile {
  std::vector<std::string> lines;
  std::vector<TEntity> entities;
  std::string Section(char letter) const {
    std::string s;
    for (const auto& l : lines)
      if (l[72] == letter) s += l + "\n";
    return s;
  }
};

// Splits the file into lines, checking the 80 columns, CR LF and the
// sequence numbers, and gathers the entities with their parameter lines.
TIgesFile Parse(const std::string& text) {
  TIgesFile f;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find("\r\n", at);
    EXPECT_NE(end, std::string::npos);
    if (end == std::string::npos) break;
    f.lines.push_back(text.substr(at, end - at));
    EXPECT_EQ(f.lines.back().size(), 80u) << f.lines.back();
    at = end + 2;
  }
  std::vector<std::string> d, p;
  for (const auto& l : f.lines) {
    if (l.size() != 80) continue;
    if (l[72] == 'D') d.push_back(l);
    if (l[72] == 'P') p.push_back(l);
  }
  for (size_t i = 0; i + 1 < d.size(); i += 2) {
    TEntity e{d[i], d[i + 1], {}};
    EXPECT_EQ(std::stoi(d[i].substr(73)), int(i + 1));
    const int first = std::stoi(e.Field(2));
    const int count = std::stoi(e.Field(14));
    for (int k = 0; k < count && size_t(first - 1 + k) < p.size(); ++k) {
      const std::string& pl = p[size_t(first - 1 + k)];
      EXPECT_EQ(std::stoi(pl.substr(64, 8)), int(i + 1)) << pl;  // its entity's D number
      EXPECT_EQ(std::stoi(pl.substr(73)), first + k);
      e.params.push_back(pl.substr(0, 64));
    }
    f.entities.push_back(std::move(e));
  }
  return f;
}

std::tm FixedTime() {
  std::tm t{};
  t.tm_year = 126;
  t.tm_mon = 0;
  t.tm_mday = 31;
  t.tm_hour = 9;
  t.tm_min = 30;
  t.tm_sec = 5;
  return t;
}

class IgesExport : public ::testing::Test {
 protected:
  kvtest::TTempHome home;
  TIgesExport x{FixedTime};
  std::vector<std::string> reports;
  std::string path;
  void SetUp() override {
    path = home.root() + "/out.igs";
    x.env.DrawingName = "plot.hp";
    x.Report = [this](const std::string& m) { reports.push_back(m); };
  }
  TIgesFile Finish() {
    EXPECT_EQ(x.EndIgesFile(), 0);
    EXPECT_TRUE(reports.empty());
    return Parse(kvtest::ReadText(path));
  }
};

TEST(IgesFormats, RealsFontsWeightsAndColours) {
  const std::pair<double, const char*> reals[] = {
      {0, " 0.00000000D+0000"},    {1.25, " 1.25000000D+0000"},        {125, " 1.25000000D+0002"},
      {-0.5, "-5.00000000D-0001"}, {123456789.6, " 1.23456790D+0008"}, {1e-12, " 1.00000000D-0012"},
      {-0.0, " 0.00000000D+0000"},
  };
  for (const auto& [v, want] : reals) EXPECT_EQ(IgesReal(v), want) << v;

  const std::pair<int, int> fonts[] = {{255, 1}, {0, 2}, {2, 2}, {-3, 2}, {5, 4},
                                       {-4, 4},  {7, 3}, {8, 3}, {9, 1}};
  for (const auto& [type, font] : fonts) EXPECT_EQ(IgesLineFont(type), font) << type;

  EXPECT_EQ(IgesLineWeight(800, 1), 500);  // 20 mm caps at 500, not 2000
  EXPECT_EQ(IgesLineWeight(14, 1), 35);
  EXPECT_EQ(IgesLineWeight(14, 2), 70);
  EXPECT_EQ(IgesLineWeight(kIgesNoWidth, 1), 0);

  const std::array<uint8_t, 8> colours{1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(IgesPenColor(colours, 9), 1);
  EXPECT_EQ(IgesPenColor(colours, 3), 3);
  EXPECT_EQ(IgesPenColor(colours, 0), 2);
  EXPECT_EQ(IgesPenColor({8, 7, 6, 5, 4, 3, 2, 1}, 1), 8);
}

TEST_F(IgesExport, PolylinesByTheirMovesAndDraws) {
  struct TCase {
    const char* name;
    std::vector<std::array<double, 3>> steps;      // kind, x, y (mm)
    std::vector<std::array<const char*, 3>> want;  // type, parameter lines, form
  };
  const TCase cases[] = {
      {"move and draw", {{3, 0, 0}, {2, 10, 0}}, {{"110", "2", ""}}},
      {"closed run of four", {{3, 0, 0}, {2, 10, 0}, {2, 10, 10}, {2, 0, 0}}, {{"106", "5", "63"}}},
      {"open run", {{3, 0, 0}, {2, 10, 0}, {2, 10, 10}}, {{"106", "4", "11"}}},
      {"a second move drops the first", {{3, 0, 0}, {3, 5, 5}, {2, 6, 6}}, {{"110", "2", ""}}},
      {"a draw to the current point adds none", {{3, 0, 0}, {2, 1, 1}, {2, 1, 1}}, {{"110", "2", ""}}},
      {"a lone point is dropped", {{3, 0, 0}, {2, 0.001, 0}}, {}},
      {"two runs", {{3, 0, 0}, {2, 1, 0}, {3, 2, 2}, {2, 3, 3}}, {{"110", "2", ""}, {"110", "2", ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(x.BeginIgesFile(path, 0, 0, 0, 0), 0);
    for (const auto& s : c.steps) x.PlotIgesPolyline(int(s[0]), s[1], s[2]);
    const TIgesFile f = Finish();
    ASSERT_EQ(f.entities.size(), c.want.size());
    for (size_t i = 0; i < c.want.size(); ++i) {
      EXPECT_EQ(f.entities[i].Field(1), c.want[i][0]);
      EXPECT_EQ(f.entities[i].Field(11), c.want[i][0]);
      EXPECT_EQ(f.entities[i].Field(14), c.want[i][1]);
      EXPECT_EQ(f.entities[i].Field(15), c.want[i][2]);
      EXPECT_EQ(f.entities[i].params.size(), size_t(std::stoi(c.want[i][1])));
    }
  }
}

TEST_F(IgesExport, GoldenLineAndCopiousData) {
  x.env.RenderExportScale = 2;
  x.env.CurrentPen = 9;
  x.env.CurrentLineType = 7;
  x.env.CurrentPenWidth = 800;
  ASSERT_EQ(x.BeginIgesFile(path, 0, 0, 400, 200), 0);  // centre (200, 100)
  x.SetIgesLevel(1);
  x.PlotIgesPolyline(3, 0, 0);
  x.PlotIgesPolyline(2, 10, -2.5);
  x.env.CurrentPen = 3;
  x.env.CurrentLineType = 255;
  x.env.CurrentPenWidth = 14;
  x.PlotIgesPolyline(3, 0, 0);
  x.PlotIgesPolyline(2, 1, 0);
  x.PlotIgesPolyline(2, 1, 1);
  x.PlotIgesPolyline(2, 0, 0);
  const TIgesFile f = Finish();
  ASSERT_EQ(f.entities.size(), 2u);
  EXPECT_EQ(f.entities[0].d1,
            "     110       1       1       3       1                        00000000D0000001");
  EXPECT_EQ(f.entities[0].d2,
            "     110     500       1       2                                        D0000002");
  EXPECT_EQ(f.entities[0].params[0], "110, 1.00000000D+0001, 5.00000000D+0000, 0.00000000D+0000,      ");
  EXPECT_EQ(f.entities[0].params[1], " 3.00000000D+0001, 0.00000000D+0000, 0.00000000D+0000;          ");
  EXPECT_EQ(f.entities[1].d1,
            "     106       3       1       1       1                        00000000D0000003");
  EXPECT_EQ(f.entities[1].d2,
            "     106      70       3       5      63                                D0000004");
  EXPECT_EQ(f.entities[1].params[0], "106,1,    4, 0.00000000D+0000,                                  ");
  EXPECT_EQ(f.entities[1].params[4], " 1.00000000D+0001, 5.00000000D+0000;                            ");
}

// The weight caps at 5 mm; an entity whose pen rounds to more is counted,
// one that rounds to 5 mm is not, and each file counts its own.
TEST_F(IgesExport, EntitiesWiderThanTheLargestWeightAreCounted) {
  const struct {
    double width, scale;
    int capped;
  } cases[] = {{200, 1, 0}, {200.1, 1, 0}, {201, 1, 2}, {120, 2, 2}, {800, 0.25, 0}, {kIgesNoWidth, 1, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width * c.scale);
    ASSERT_EQ(x.BeginIgesFile(path, 0, 0, 0, 0), 0);
    x.env.CurrentPenWidth = c.width;
    x.env.RenderExportScale = c.scale;
    x.PlotIgesPolyline(3, 0, 0);
    x.PlotIgesPolyline(2, 1, 0);
    x.WriteIgesCircle(0, 0, 80, 1, 0, 0);
    EXPECT_EQ(x.WidthsCapped(), c.capped);
    Finish();
  }
}

TEST_F(IgesExport, ArcsAndCircles) {
  ASSERT_EQ(x.BeginIgesFile(path, 0, 0, 0, 0), 0);
  x.PlotIgesPolyline(3, 0, 0);
  x.PlotIgesPolyline(2, 1, 0);
  // 40 units = 1 mm; the view scale 1, no offsets, fit 1/40 mm per unit.
  x.env.OutputFitFactor = 1.0 / 40;
  x.WriteIgesArc(false, 1, 1, 400, 0, 40, 0, 90, 1, 0, 0);  // centre (10, 0), r 1
  x.WriteIgesArc(true, 1, -1, 0, 0, 40, 0, 90, 1, 0, 0);    // mirrored in y: -90..0
  x.WriteIgesCircle(0, 0, 80, 1, 0, 0);
  x.env.ViewMirrored = true;
  x.WriteIgesArc(false, 1, 1, 400, 0, 40, 0, 90, 1, 0, 0);  // 90..180 about (-10, 0)
  const TIgesFile f = Finish();
  ASSERT_EQ(f.entities.size(), 5u);
  EXPECT_EQ(f.entities[0].Field(1), "110");  // the pending line went out first
  const auto& a = f.entities[1];
  EXPECT_EQ(a.Field(1), "100");
  EXPECT_EQ(a.Field(14), "3");
  EXPECT_EQ(a.params[0], "100, 0.00000000D+0000, 1.00000000D+0001, 0.00000000D+0000,      ");
  EXPECT_EQ(a.params[1], " 1.10000000D+0001, 0.00000000D+0000, 1.00000000D+0001,          ");
  EXPECT_EQ(a.params[2], " 1.00000000D+0000;                                              ");
  EXPECT_EQ(f.entities[2].params[1], " 0.00000000D+0000,-1.00000000D+0000, 1.00000000D+0000,          ");
  EXPECT_EQ(f.entities[3].params[1], " 0.00000000D+0000, 2.00000000D+0000, 0.00000000D+0000,          ");
  EXPECT_EQ(f.entities[3].params[2], " 2.00000000D+0000;                                              ");
  EXPECT_EQ(f.entities[4].params[0], "100, 0.00000000D+0000,-1.00000000D+0001, 0.00000000D+0000,      ");
  EXPECT_EQ(f.entities[4].params[1], "-1.00000000D+0001, 1.00000000D+0000,-1.10000000D+0001,          ");
}

TEST_F(IgesExport, NotesAndTheirTextLines) {
  ASSERT_EQ(x.BeginIgesFile(path, 0, 0, 0, 0), 0);
  txtdatatyp label;
  label.text = std::string(70, 'A');
  x.WriteIgesText(4, label, 0, 1, 400, 1, 0, 0);
  label.text = "\x82\xA0";  // "あ" in Shift-JIS
  label.rotation = 90;
  x.WriteIgesText(1, label, 128, 4, 40, 1, 0, 0);
  label.text.clear();
  x.WriteIgesText(1, label, 0, 1, 40, 1, 0, 0);  // nothing
  label.text = std::string(1200, 'B');           // longer than the count field
  label.rotation = 0;
  x.WriteIgesText(1, label, 0, 1, 40, 1, 0, 0);
  const TIgesFile f = Finish();
  ASSERT_EQ(f.entities.size(), 3u);
  const auto& n = f.entities[0];
  EXPECT_EQ(n.Field(1), "212");
  EXPECT_EQ(n.Field(9), "00000100");
  EXPECT_EQ(n.Field(13), "4");
  EXPECT_EQ(n.Field(14), "5");
  ASSERT_EQ(n.params.size(), 5u);
  EXPECT_EQ(n.params[0], "212,1, 70, 1.00000000D+0001, 3.75000000D+0000,   1," + std::string(13, ' '));
  EXPECT_EQ(n.params[1].substr(36, 4), "0,0,");
  EXPECT_EQ(n.params[3], "  70H" + std::string(59, 'A'));
  EXPECT_EQ(n.params[4], std::string(11, 'A') + ";" + std::string(52, ' '));

  const auto& j = f.entities[1];
  EXPECT_EQ(j.Field(14), "4");
  EXPECT_EQ(j.params[0].substr(0, 11), "212,1,  4, ");
  EXPECT_EQ(j.params[0].substr(46, 5), "2001,");
  EXPECT_EQ(j.params[1].substr(36, 4), "0,1,");                 // vertical
  EXPECT_EQ(j.params[1].substr(18, 18), " 1.57079633D+0000,");  // direction 0 + 90
  EXPECT_EQ(j.params[3].substr(0, 10), "   4H2422;");

  // The count and the Hollerith length hold the whole text; the line count
  // follows the pieces written.
  const auto& l = f.entities[2];
  EXPECT_EQ(l.params[0].substr(0, 11), "212,1,1200,");
  EXPECT_EQ(l.Field(14), std::to_string(3 + (1200 + 6 + 63) / 64));
  std::string text;
  for (size_t i = 3; i < l.params.size(); ++i) text += l.params[i];
  EXPECT_EQ(text.substr(0, 6), "1200HB");
  EXPECT_EQ(text.find(';'), 5 + 1200u);
}

TEST_F(IgesExport, GlobalSectionAroundLongNamesAndTheTerminateLine) {
  const std::pair<size_t, int> cases[] = {{68, 7}, {69, 8}, {150, 9}};
  for (const auto& [length, globalLines] : cases) {
    SCOPED_TRACE(length);
    x.env.DrawingName = std::string(length - 4, 'n') + ".plt";
    // The product name appears twice; the output name is short.
    ASSERT_EQ(x.BeginIgesFile(path, 0, 0, 0, 0), 0);
    const TIgesFile f = Finish();
    const int want = globalLines + (globalLines - 7);
    EXPECT_EQ(f.lines[0], "IGES file generated from Korvane." + std::string(39, ' ') + "S0000001");
    EXPECT_EQ(f.lines[1].substr(0, 8), "1H,,1H;,");
    const std::string holl = std::to_string(length) + "H" + x.env.DrawingName + ",";
    EXPECT_EQ(f.lines[2].substr(0, 72),
              holl.substr(0, 72) + std::string(72 - std::min<size_t>(72, holl.size()), ' '));
    EXPECT_EQ(f.lines.back(), "S0000001G" + std::string(7 - std::to_string(want).size(), '0') +
                                  std::to_string(want) + "D0000000P0000000" + std::string(40, ' ') +
                                  "T0000001");
    EXPECT_NE(f.Section('G').find("13H260131.093005,"), std::string::npos);
    EXPECT_NE(f.Section('G').find("7Hout.igs,"), std::string::npos);
  }
}

TEST_F(IgesExport, AnOutputThatCannotBeMadeLeavesNothing) {
  EXPECT_NE(x.BeginIgesFile(home.root() + "/missing/out.igs", 0, 0, 0, 0), 0);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], home.root() + "/missing/out.igs : Can not create file ! (No such file or directory)");
  EXPECT_FALSE(x.IsOpen());
  EXPECT_EQ(x.EndIgesFile(), 0);

  // A file of the user's named like the parameter file is left alone, and
  // the folder keeps no temporary file.
  reports.clear();
  kvtest::WriteText(path + ".$GS", "mine");
  ASSERT_EQ(x.BeginIgesFile(path, 0, 0, 0, 0), 0);
  x.PlotIgesPolyline(3, 0, 0);
  x.PlotIgesPolyline(2, 1, 1);
  EXPECT_FALSE(std::filesystem::exists(path));  // only once complete
  Finish();
  EXPECT_EQ(kvtest::ReadText(path + ".$GS"), "mine");
  for (const auto& e : std::filesystem::directory_iterator(home.root()))
    EXPECT_EQ(e.path().filename().string().find("kvtmp"), std::string::npos) << e.path();

  // While the file is written, the parameter lines have no name in the
  // folder: a run killed then leaves nothing of them behind.
  ASSERT_EQ(x.BeginIgesFile(path, 0, 0, 0, 0), 0);
  x.PlotIgesPolyline(3, 0, 0);
  x.PlotIgesPolyline(2, 1, 1);
  for (const auto& e : std::filesystem::directory_iterator(home.root())) {
    const std::string name = e.path().filename().string();
    EXPECT_TRUE(name.find("$GS") == std::string::npos || name == "out.igs.$GS") << name;
  }
  Finish();
}

}  // namespace
}  // namespace kv
