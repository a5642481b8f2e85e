// Plot output end to end: a drawing through the output sequence into plot
// files (byte-exact golden plots of small fixtures for the HPGL levels, the
// turned plot, the kept drawing origin and divided plots), the file names
// of pieces and pages, a port on a pseudo-terminal and a missing port.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "comments/comment_layer.h"
#include "comments/comment_store.h"
#include "render/output_sequence.h"
#include "render/plot_command.h"
#include "tests/render/render_support.h"
#include "tests/test_support.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

class PlotOutput : public ::testing::Test {
 public:
  kvtest::TTempHome home;
  test::TRenderFixture fx;
  kvtest::TRecordingSink sink;
  TPlotRequest request;
  bool raster = false;  // the fixture ends with a small HP RTL raster
  bool label = false;   // the fixture ends with two labels
  bool arcs = false;    // the fixture ends with a circle and an arc
  bool fills = false;   // the fixture ends with two fills and an edge
  bool states = false;  // the fixture ends with records the plotter keeps

  void SetUp() override {
    fx.program.run.MessageSink = &sink;
    request.Params.StartString = "IN;\r";
    request.Params.EndString = "PU;SP0;\r";
    request.Params.HpglLevel = 1;
    request.PlotFileName = home.root() + "/a.hgl";
    fx.settings.PlotInterface = 1;
    fx.settings.PlotScale = 1;
  }
  // Plots the drawing; returns the number of outputs written.
  int Plot(const std::string& hpgl) {
    fx.Load(hpgl, 200, 200, TExtents{0, 0, 1000, 1000});
    request.ToPage = fx.drawing->dl.PageCount;
    return PlotOut(*fx.form, fx.program, request);
  }
  std::string File(const std::string& name = "a.hgl") { return kvtest::ReadText(home.root() + "/" + name); }
};

constexpr char kSquare[] =
    "IN;SP1;PU0,0;PD400,0,400,400,0,400,0,0;PU400,400;PD400,400;SP2;LT2,4;PU0,0;PD800,600;";

// 16 x 2 pixels at the pen (600,600).
constexpr char kRaster[] =
    "PU600,600;\x1b%1A\x1b*r16S\x1b*r2T\x1b*r1A\x1b*b0M\x1b*b2W\xff\x0f\x1b*b2W\xf0\xff\x1b*rC\x1b%0B";

// A polygon filled twice with the same hatch and edged, then a second one.
constexpr char kFills[] =
    "PU100,100;PM0;PD300,100,300,300,100,300;PM2;FT3,20,45;FP;FP;EP;PU500,100;PM0;PD600,100,600,200;PM2;FP;";

// Pen colour, transparency, user line type, anchor corner, font set.
constexpr char kStates[] = "PC1,255,0,0;TR0;UL1,10,5;AC10,10;SA;SS;SS;";

// A circle and a quarter arc inside the view.
constexpr char kArcs[] = "PU300,300;CI100;PU500,100;PD;AA400,100,90;";

// A label, and a second one that changes only the position and the text.
constexpr char kLabels[] = "SI0.2,0.3;DI0,1;PU100,100;LBAB\x03PU300,100;LBC\x03";

TEST_F(PlotOutput, GoldenPlots) {
  struct Case {
    const char* what;
    std::function<void(PlotOutput&)> set;
    std::string plot;
  } cases[] = {
      {"level 1: pens, line types and points", [](PlotOutput&) {},
       "IN;\r\nLT;IW;SP1;PU;PA20,20;PD;PR400,0;PR0,400;PR-400,0;PR0,-400;PU;PR401,400;PD;PR-1,0;SP2;LT2,18."
       "55,1;PU;PR-400,-400;PD;PR800,600;IW;LT;PU;SP0;\r\n"},
      {"level 2: pen table, widths, merge and line types",
       [](PlotOutput& t) { t.request.Params.HpglLevel = 2; },
       "IN;\r\nLT;PC;PW;MC0;PC;PW;MC0;IW;PC1,127,0,0;PC2,0,127,0;PW0.35,1;PW0.35,2;PW0.35,1;SP1;PU;PA20,20;"
       "PD;PR400,0;PR0,400;PR-400,0;PR0,-400;PU;PR401,400;PD;PR-1,0;PW0.35,2;SP2;LT2,18.55,1;PU;PR-400,-400;"
       "PD;PR800,600;IW;LT;PU;SP0;\r\n"},
      {"turned by 90 degrees", [](PlotOutput& t) { t.fx.settings.PlotAngle = 2; },
       "IN;\r\nLT;IW;SP1;PU;PA620,20;PD;PR0,400;PR-400,0;PR0,-400;PR400,0;PU;PR-400,401;PD;PR0,-1;SP2;LT2,18."
       "55,1;PU;PR400,-400;PD;PR-600,800;IW;LT;PU;SP0;\r\n"},
      {"level 3: a raster block in HP RTL",
       [](PlotOutput& t) {
         t.request.Params.HpglLevel = 3;
         t.raster = true;
       },
       "IN;\r\nLT;PC;PW;MC0;PC;PW;MC0;IW;PC1,127,0,0;PC2,0,127,0;PW0.35,1;PW0.35,2;PW0.35,1;SP1;PU;PA20,20;PD;PR400,0;PR0,400;PR-400,0;PR0,-400;PU;PR401,400;PD;PR-1,0;PW0.35,2;SP2;LT2,18.55,1;PU;PR-400,-400;PD;PR800,600;PU;PR-200,0;\x1B%1A\x1B*r16s2T\x1B*t38h5V\x1B*l252O\x1B*v6W\0\x1\x1\b\b\b\x1B*b2M\x1B*r3A\x1B*v0a0b0c0I\x1B*v255a255b255c1I\x1B*b3W\x1\0\xF0\x1B*b3W\x1\xF\0\x1B*rC\x1B%0BIW;LT;PU;SP0;\r\n"s},
      {"arcs and circles as AR and CI", [](PlotOutput& t) { t.arcs = true; },
       "IN;\r\nLT;IW;SP1;PU;PA20,20;PD;PR400,0;PR0,400;PR-400,0;PR0,-400;PU;PR401,400;PD;PR-1,0;SP2;LT2,18."
       "55,1;PU;PR-400,-400;PD;PR800,600;PU;PR-500,-300;CI100,5.00;PR200,-200;PD;AR-100,0,90.00,5.00;PU;"
       "PA420,220;IW;LT;PU;SP0;\r\n"},
      {"fills in polygon mode, a hatch written once",
       [](PlotOutput& t) {
         t.request.Params.HpglLevel = 2;
         t.fills = true;
       },
       "IN;\r\nLT;PC;PW;MC0;PC;PW;MC0;IW;PC1,127,0,0;PC2,0,127,0;PW0.35,1;PW0.35,2;PW0.35,1;SP1;PU;PA20,20;"
       "PD;PR400,0;PR0,400;PR-400,0;PR0,-400;PU;PR401,400;PD;PR-1,0;PW0.35,2;SP2;LT2,18.55,1;PU;PR-400,-400;"
       "PD;PR800,600;FT3,20,45.00;PU;PR-700,-500;PM0;PD;PR200,0;PR0,200;PR-200,0;PR0,-200;PM2;PU;PA120,120;"
       "FP;FP;EP;PR400,0;PM0;PD;PR100,0;PR0,100;PR-100,-100;PM2;PU;PA520,120;FP;IW;LT;PU;SP0;\r\n"},
      {"records the plotter keeps, level 2",
       [](PlotOutput& t) {
         t.request.Params.HpglLevel = 2;
         t.states = true;
       },
       "IN;\r\nLT;PC;PW;MC0;PC;PW;MC0;IW;PC1,127,0,0;PC2,0,127,0;PW0.35,1;PW0.35,2;PW0.35,1;SP1;PU;PA20,20;"
       "PD;PR400,0;PR0,400;PR-400,0;PR0,-400;PU;PR401,400;PD;PR-1,0;PW0.35,2;SP2;LT2,18.55,1;PU;PR-400,-400;"
       "PD;PR800,600;PC1,255,0,0;TR0;UL1,67,33;AC30,30;SASSIW;LT;PU;SP0;\r\n"},
      {"labels by the plotter",
       [](PlotOutput& t) {
         t.request.Params.HpglLevel = 2;
         t.label = true;
       },
       "IN;\r\nLT;PC;PW;MC0;PC;PW;MC0;IW;PC1,127,0,0;PC2,0,127,0;PW0.35,1;PW0.35,2;PW0.35,1;SP1;PU;PA40,20;"
       "PD;PR400,0;PR0,400;PR-400,0;PR0,-400;PU;PR401,400;PD;PR-1,0;PW0.35,2;SP2;LT2,18.55,1;PU;PR-400,-400;"
       "PD;PR800,600;LT;SI0.2,0.3;DI0.000,1.000;PU;PR-700,-500;LBAB\x3LT2,18.55,1;PA140,360;LT;PR200,-240;"
       "LBC\x3LT2,18.55,1;PA340,240;IW;LT;PU;SP0;\r\n"},
      {"labels by the program",
       [](PlotOutput& t) {
         t.request.Params.LabelsByProgram = true;
         t.label = true;
       },
       "IN;\r\nLT;IW;SP1;PU;PA40,20;PD;PR400,0;PR0,400;PR-400,0;PR0,-400;PU;PR401,400;PD;PR-1,0;SP2;LT2,18.5"
       "5,1;PU;PR-400,-400;PD;PR800,600;LT;PU;PR-808,-463;PD;PR108,-33;PU;PR-108,33;PD;PR108,32;PU;PR-36,-53"
       ";PD;PR0,41;PU;PR-72,72;PD;PR108,0;PU;PR-108,0;PD;PR0,37;PR6,12;PR4,4;PR11,4;PR10,0;PR10,-4;PR5,-4;PR"
       "6,-12;PU;PR0,-37;PD;PR0,37;PR4,12;PR6,4;PR10,4;PR15,0;PR11,-4;PR4,-4;PR6,-12;PR0,-37;LT2,18.55,1;PU;"
       "PR0,111;LT;PR117,-172;PD;PR-10,-4;PR-9,-7;PR-6,-8;PR0,-15;PR6,-7;PR9,-9;PR10,-3;PR16,-4;PR26,0;PR16,"
       "4;PR10,3;PR9,9;PR6,7;PR0,15;PR-6,8;PR-9,7;PR-10,4;LT2,18.55,1;PU;PR25,52;IW;LT;PU;SP0;\r\n"},
      {"the drawing's own origin at 80 units per mm",
       [](PlotOutput& t) {
         t.request.Params.KeepDrawingOrigin = true;
         t.request.Params.DeviceUnitsPerMm = 80;
       },
       "IN;\r\nLT;IP0,0,15120,10760;SC0,30240,0,21520;IW;SP1;PU;PA0,0;PD;PR800,0;PR0,800;PR-800,0;PR0,-800;"
       "PU;PR802,800;PD;PR-2,0;SP2;LT2,18.55,1;PU;PR-800,-800;PD;PR1600,1200;IW;LT;PU;SP0;\r\n"},
      {"scale 0.5", [](PlotOutput& t) { t.fx.settings.PlotScale = 0.5; },
       "IN;\r\nLT;IW;SP1;PU;PA10,10;PD;PR200,0;PR0,200;PR-200,0;PR0,-200;PU;PR201,200;PD;PR-1,0;SP2;LT2,9.28,"
       "1;PU;PR-200,-200;PD;PR400,300;IW;LT;PU;SP0;\r\n"},
      {"level 2, every pen as wide as pen 16",
       [](PlotOutput& t) {
         t.request.Params.HpglLevel = 2;
         t.fx.settings.PenWidth16OnOutput = true;
         t.fx.pens.PenWidths[16] = 50;
       },
       "IN;\r\nLT;PC;PW;MC0;PC;PW;MC0;IW;PC1,127,0,0;PC2,0,127,0;PW0.35,1;PW0.35,2;PW0.50,1;SP1;PU;PA20,20;"
       "PD;PR400,0;PR0,400;PR-400,0;PR0,-400;PU;PR401,400;PD;PR-1,0;PW0.50,2;SP2;LT2,18.55,1;PU;PR-400,-400;"
       "PD;PR800,600;IW;LT;PU;SP0;\r\n"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(kvtest::CaseName(i, cases[i].what));
    request = TPlotRequest{};
    raster = label = arcs = fills = states = false;
    SetUp();
    fx.settings.PlotAngle = 1;
    fx.settings.PenWidth16OnOutput = false;
    cases[i].set(*this);
    ASSERT_EQ(Plot(std::string(kSquare) + (raster ? kRaster : "") + (label ? kLabels : "") +
                   (arcs ? kArcs : "") + (fills ? kFills : "") + (states ? kStates : "")),
              1);
    EXPECT_EQ(File(), cases[i].plot);
    EXPECT_TRUE(sink.messages.empty());
  }
}

TEST_F(PlotOutput, PointsGoAbsoluteFirstThenRelativeWithPenChangesOnly) {
  fx.Load("IN;", 200, 200, TExtents{0, 0, 1000, 1000});
  TOutputJob job(odPlotter1);
  TKorvane2Form::TUseJob use(*fx.form, job);
  TPlotTarget target;
  target.PlotFileName = home.root() + "/p.hgl";
  target.StartString = "IN;\rPA;\r";
  target.EndString = "PG;\r";
  ASSERT_EQ(BeginOutput(*fx.form, fx.program.run, target), 0);
  PlotPoint(*fx.form, -3, 10, 5);             // origin (10, 5) mm
  PlotPoint(*fx.form, 3, 1, 1);               // PU, absolute
  PlotPoint(*fx.form, 2, 2, 1);               // PD, relative
  PlotPoint(*fx.form, 2, 2, 1);               // no move: nothing
  PlotPoint(*fx.form, 2, kLastPlotPoint, 0);  // the last point again: nothing
  PlotPoint(*fx.form, 2, 2.5, 3);             // pen stays down
  PlotPoint(*fx.form, 3, 0, 0);               // PU
  PlotPoint(*fx.form, 999);
  EXPECT_EQ(kvtest::ReadText(target.PlotFileName),
            "IN;\r\nPA;\r\nPU;PA440,240;PD;PR40,0;PR20,80;PU;PR-100,-120;PG;\r\n");
}

TEST_F(PlotOutput, PiecesAndPagesAreFilesOfTheirOwnInOrder) {
  // 4 pieces: a.hgl to a4.hgl, bottom row first, left to right; the
  // drawing's own coordinates are kept.
  fx.settings.PlotDivideIndex = 2;
  request.Params.KeepDrawingOrigin = true;
  ASSERT_EQ(Plot("IN;SP1;PU0,0;PD800,0,800,800,0,800,0,0;"), 4);
  const struct {
    const char* file;
    const char* start;
  } pieces[] = {
      {"a.hgl", "PA0,0;"}, {"a2.hgl", "PA400,0;"}, {"a3.hgl", "PA400,800;"}, {"a4.hgl", "PA800,400;"}};
  for (const auto& p : pieces)
    EXPECT_NE(File(p.file).find(p.start), std::string::npos) << p.file << File(p.file);
  EXPECT_FALSE(fs::exists(home.root() + "/a5.hgl"));

  // 2 pages of 2 pieces, plotted turned: a.hgl, a2.hgl page 1, a3.hgl, a4.hgl page 2.
  for (const auto& p : pieces) fs::remove(home.root() + "/" + p.file);
  fx.settings.PlotDivideIndex = 1;
  fx.settings.MultiPageMode = true;
  ASSERT_EQ(Plot("IN;SP1;PU0,0;PD800,800;PG;SP2;PU0,0;PD800,800;"), 4);
  EXPECT_NE(File("a2.hgl").find("SP1;"), std::string::npos);
  EXPECT_NE(File("a3.hgl").find("SP2;"), std::string::npos);
  EXPECT_NE(File("a4.hgl").find("SP2;"), std::string::npos);
  EXPECT_EQ(File("a.hgl").find("SP2;"), std::string::npos);
  // Two pieces go out turned (the drawing's own coordinates kept): the
  // second piece of page 2 whole.
  EXPECT_EQ(File("a4.hgl"), "IN;\r\nLT;IW;SP1;SSSP2;PU;PA400,400;PD;PR-400,400;IW;PU;SP0;\r\n");
  EXPECT_EQ(PlotPieceFileName("/out/plan.v2.hgl", 3), "/out/plan.v23.hgl");
  EXPECT_EQ(PlotPieceFileName("/out.d/plan", 2), "/out.d/plan2");
}

// A comment file opened page by page shows its layers as pages: layers
// without comments are not plotted, and the files are numbered over the
// pages that are. Any other file plots every page.
TEST_F(PlotOutput, EmptyLayersOfACommentFileAreNotPlotted) {
  fx.settings.MultiPageMode = true;
  fx.Load("IN;SP1;PU0,0;PD800,800;PG;SP2;PU0,0;PD800,800;PG;SP3;PU0,0;PD800,800;", 200, 200,
          TExtents{0, 0, 1000, 1000});
  TCommentStore& store = InstallCommentLayer(fx.program, *fx.drawing);
  store.CommentLayerUsed.fill(0);
  store.CommentLayerUsed[0] = store.CommentLayerUsed[2] = 1;
  request.ToPage = 3;
  fx.program.run.CurrentFileName = home.root() + "/notes.cmt";
  EXPECT_EQ(PlotOut(*fx.form, fx.program, request), 2);
  EXPECT_NE(File("a.hgl").find("SP1;"), std::string::npos);
  EXPECT_NE(File("a2.hgl").find("SP3;"), std::string::npos);
  EXPECT_FALSE(fs::exists(home.root() + "/a3.hgl"));
  fx.program.run.CurrentFileName = home.root() + "/plan.hgl";
  EXPECT_EQ(PlotOut(*fx.form, fx.program, request), 3);
  EXPECT_NE(File("a2.hgl").find("SP2;"), std::string::npos);
  store.ClearComments();
}

TEST_F(PlotOutput, PieceGeometryFollowsTheDivideTable) {
  const TIntRect area{0, 0, 1001, 801};
  const struct {
    int index;
    size_t count;
    TIntRect first, last;
  } cases[] = {
      {0, 1, {0, 0, 1001, 801}, {0, 0, 1001, 801}},     {1, 2, {0, 0, 500, 801}, {500, 0, 1000, 801}},
      {2, 4, {0, 0, 500, 400}, {500, 400, 1000, 800}},  {3, 8, {0, 0, 250, 400}, {750, 400, 1000, 800}},
      {4, 16, {0, 0, 250, 200}, {750, 600, 1000, 800}},
  };
  for (const auto& c : cases) {
    const std::vector<TIntRect> p = PlotPieces(area, c.index);
    ASSERT_EQ(p.size(), c.count) << c.index;
    for (const auto& [got, want] : {std::pair{p.front(), c.first}, std::pair{p.back(), c.last}}) {
      EXPECT_EQ(got.x1, want.x1) << c.index;
      EXPECT_EQ(got.y1, want.y1) << c.index;
      EXPECT_EQ(got.x2, want.x2) << c.index;
      EXPECT_EQ(got.y2, want.y2) << c.index;
    }
  }
}

// A pseudo-terminal standing for "COM1:" through KORVANE_PORT_COM1.
class TPseudoTerminal {
 public:
  TPseudoTerminal() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
    path_ = ::ptsname(master_);
    // Held open here as well, so that nothing written is lost when the
    // plot output closes its side.
    slave_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY);
    ::setenv("KORVANE_PORT_COM1", path_.c_str(), 1);
  }
  ~TPseudoTerminal() {
    ::unsetenv("KORVANE_PORT_COM1");
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
  }
  bool ok() const { return slave_ >= 0; }
  std::string Read() {
    std::string out;
    char buf[4096];
    pollfd p{master_, POLLIN, 0};
    while (::poll(&p, 1, 200) > 0 && (p.revents & POLLIN)) {
      const ssize_t n = ::read(master_, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, size_t(n));
    }
    return out;
  }

 private:
  int master_ = -1, slave_ = -1;
  std::string path_;
};

TEST_F(PlotOutput, APortGetsThePlotUnchangedAndAMissingPortIsReported) {
  TPseudoTerminal pty;
  if (!pty.ok()) GTEST_SKIP() << "no pseudo-terminal";
  fx.settings.PlotInterface = 2;  // COM1:
  request.Params.StartString = "IN;\rPA0,0;\r";
  ASSERT_EQ(Plot("IN;SP1;PU0,0;PD400,0;"), 1);
  const std::string got = pty.Read();
  EXPECT_EQ(got.substr(0, 13), "IN;\r\nPA0,0;\r\n") << got;
  EXPECT_TRUE(got.ends_with("PU;SP0;\r\n")) << got;
  EXPECT_NE(got.find("SP1;PU;PA20,20;PD;PR400,0;"), std::string::npos) << got;
  EXPECT_FALSE(fs::exists(home.root() + "/a.hgl"));

  // A port that is not there: each piece reports it and the next is tried.
  ::setenv("KORVANE_PORT_COM2", (home.root() + "/no-such-port").c_str(), 1);
  fx.settings.PlotInterface = 3;  // COM2:
  fx.settings.PlotDivideIndex = 2;
  sink.messages.clear();
  EXPECT_EQ(Plot("IN;SP1;PU0,0;PD400,0;"), 0);
  ASSERT_EQ(sink.messages.size(), 4u);
  EXPECT_EQ(sink.messages[0], "RS-232C interface COM2: open error ! (No such file or directory)");
  EXPECT_FALSE(fs::exists(home.root() + "/no-such-port"));
  // A port mapped onto a plain file is refused, and the file stays as it was.
  kvtest::WriteText(home.root() + "/plain", "keep");
  ::setenv("KORVANE_PORT_COM2", (home.root() + "/plain").c_str(), 1);
  fx.settings.PlotDivideIndex = 0;
  EXPECT_EQ(Plot("IN;SP1;PU0,0;PD400,0;"), 0);
  EXPECT_EQ(kvtest::ReadText(home.root() + "/plain"), "keep");
  ::unsetenv("KORVANE_PORT_COM2");
}

TEST_F(PlotOutput, AFileThatCannotBeWrittenIsReportedAndCountsAsNotWritten) {
  request.PlotFileName = home.root() + "/missing-folder/a.hgl";
  EXPECT_EQ(Plot(kSquare), 0);
  ASSERT_EQ(sink.messages.size(), 1u);
  EXPECT_EQ(sink.messages[0],
            "Output file " + request.PlotFileName + " open error ! (No such file or directory)");
}

TEST_F(PlotOutput, WithoutPolygonModeTheProgramHatchesTheFill) {
  request.Params.NoPolygonMode = true;
  ASSERT_EQ(Plot(std::string(kSquare) + kFills), 1);
  const std::string plot = File();
  EXPECT_EQ(plot.find("PM0;"), std::string::npos);
  EXPECT_EQ(plot.find("FP"), std::string::npos);
  // Hatch lines at 20 units (0.5 mm) across the 200-unit square: 2 x 14 PD strokes at least.
  size_t strokes = 0;
  for (size_t at = plot.find("PD;"); at != std::string::npos; at = plot.find("PD;", at + 1)) ++strokes;
  EXPECT_GT(strokes, 20u) << plot;
}

}  // namespace
}  // namespace kv
