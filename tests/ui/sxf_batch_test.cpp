// The SXF export end to end through the batch letter "y": hp2xx's test
// plots and a raster plot written through our SXF library and read back
// through the SXF reader, the output's name and kind, and the failures that
// leave no file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/batch_conversion.h"
#include "comments/comment_file.h"
#include "comments/comment_layer.h"
#include "comments/comment_store.h"
#include "exporters/sxf_settings.h"
#include "hpgl/rtl/raster_images.h"
#include "importers/sxf/sxf_reader.h"
#include "model/drawing.h"
#include "platform/image_files.h"
#include "program/settings.h"
#include "program/start_up.h"
#include "tests/comment_fills.h"
#include "tests/image_tools.h"
#include "tests/test_support.h"
#include "tests/ui/ui_support.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

const fs::path kPlots = "/usr/share/doc/hp2xx/hp-tests";
const std::string kLibraries = std::string(KORVANE_BINARY_DIR) + "/ui";

// The feature records of an .sfc file by keyword.
std::map<std::string, int> Records(const std::string& text) {
  std::map<std::string, int> n;
  static const std::regex record(R"(#\d+ = ([A-Z_]+)\()");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), record); it != std::sregex_iterator(); ++it)
    ++n[(*it)[1]];
  return n;
}

int Count(const std::string& hpgl, const std::string& command) {
  int n = 0;
  for (size_t at = hpgl.find(command); at != std::string::npos; at = hpgl.find(command, at + 1)) ++n;
  return n;
}

class SxfBatch : public ::testing::Test {
 protected:
  kvtest::TTempHome home;
  std::string work, dir;

  void SetUp() override {
    kvtest::App();
    SetSxfReaderLibraryFolder(kLibraries);
    dir = home.root() + "/drawings";
    fs::create_directories(dir);
    TProgramContext program;
    TWindowPlacement window;
    program.work.InitFolder = std::string(KORVANE_BINARY_DIR) + "/ui/Init";
    ASSERT_EQ(StartWorkFolderAndSettings(program, window), 0);
    work = program.work.Folder;
    ASSERT_EQ(SaveSettings(program.run, program.settings, SettingsPath(program.work), window), 0);
  }
  void TearDown() override { SetSxfReaderLibraryFolder(""); }
  // "SXF.par" of the work folder with the given changes.
  void Par(const std::function<void(TSxfExportSettings&)>& change) {
    TSxfExportSettings v;
    change(v);
    std::ofstream(work + "/" + kSxfParFileName, std::ios::binary) << SxfParText(v);
  }
  int Run(const std::string& in, const std::string& out = "") {
    TBatchRequest r;
    r.letter = 'y';
    r.input = in;
    r.output = out;
    return RunBatchConversion(r);
  }
  std::string Errors() { return kvtest::ReadText(work + "/Error.txt"); }
  std::string Plot(const char* name) {
    const std::string in = dir + "/" + name + ".hgl";
    fs::copy_file(kPlots / name, in, fs::copy_options::overwrite_existing);
    return in;
  }
  // Reads the file back through the SXF reader: every line, arc, circle and
  // text written is drawn.
  void ReadBack(const std::string& file) {
    TSettings settings;
    TImportRequest request{file, settings, dir};
    TImportResult result;
    ASSERT_EQ(ReadSxfFile(request, result), 0) << result.message;
    const std::string hpgl = kvtest::ReadText(result.hpglPath);
    fs::remove(result.hpglPath);
    const std::map<std::string, int> n = Records(kvtest::ReadText(file));
    const auto of = [&n](const char* k) { return n.count(k) ? n.at(k) : 0; };
    EXPECT_EQ(of("SHEET"), 1);
    EXPECT_GT(of("LINE") + of("POLYLINE") + of("ARC") + of("CIRCLE"), 0);
    EXPECT_EQ(Count(hpgl, "CI"), of("CIRCLE")) << hpgl.substr(0, 400);
    // A pen-down run per line, a polygon per fill boundary; the frame of a
    // raster figure places its image.
    EXPECT_GE(Count(hpgl, "PD") + Count(hpgl, "PM0") + Count(hpgl, "PM1"),
              of("LINE") + of("POLYLINE") - of("COMPOUND_FIGURE"))
        << hpgl.substr(0, 400);
    EXPECT_EQ(Count(hpgl, "LB"), of("TEXT"));
  }
};

TEST_F(SxfBatch, HpTestPlotsReadBackThroughTheReader) {
  if (!fs::exists(kPlots / "arcs.hp")) GTEST_SKIP() << "hp2xx's test plots are not installed";
  const struct {
    const char* plot;
    const char* record;  // one record the plot must give
  } cases[] = {{"arcs.hp", "POLYLINE"},
               {"ci.hp", "CIRCLE"},
               {"lt.hp", "USER_DEFINED_LINE_KIND"},
               {"pw.hpg", "LINE_WIDTH"},
               {"fill.plt", "FILL_AREA_STYLE_HATCHING"},
               {"la.hp", "LINE"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plot);
    const std::string in = Plot(c.plot);
    const std::string out = dir + "/" + c.plot + ".sfc";
    ASSERT_EQ(Run(in, out), 0) << Errors();
    ReadBack(out);
    EXPECT_GT(Records(kvtest::ReadText(out))[c.record], 0);
  }
  // The log names only the pens wider than the widest class (ci.hp and
  // la.hp draw some).
  std::istringstream log(Errors());
  for (std::string line; std::getline(log, line);)
    EXPECT_NE(line.find(" wider than 2 mm written 2 mm wide"), std::string::npos) << line;
}

// The numbers of the first record of a keyword: its arguments as doubles,
// lists flattened.
std::vector<double> Numbers(const std::string& text, const std::string& keyword) {
  const size_t at = text.find("= " + keyword + "(");
  std::vector<double> v;
  if (at == std::string::npos) return v;
  const size_t end = text.find("\nSXF*/", at);
  std::string args = text.substr(at + keyword.size() + 3, end - at - keyword.size() - 3);
  for (char& c : args)
    if (c == '(' || c == ')' || c == ',') c = ' ';
  std::istringstream in(args);
  for (double d; in >> d;) v.push_back(d);
  return v;
}

TEST_F(SxfBatch, ShapesKeepTheirPlacesWithinAPlotterUnit) {
  const std::string in = dir + "/shapes.hgl";
  kvtest::WriteText(in,
                    "IN;SP1;PU1000,1000;PD3000,1000,3000,2000;PU;PA5000,5000;CI500;"
                    "PU;PA6000,1000;AA6000,2000,90;PU7000,7000;PD7400,7000;");
  ASSERT_EQ(Run(in), 0) << Errors();
  const std::string text = kvtest::ReadText(dir + "/shapes.sfc");
  // POLYLINE: layer, colour, kind, width, count 3, x list, y list.
  const std::vector<double> p = Numbers(text, "POLYLINE");
  ASSERT_EQ(p.size(), 11u);
  const double x0 = p[5], y0 = p[8];  // (1000, 1000) in millimetres on the sheet
  const double mm = 0.025, unit = 0.025 + 1e-9;
  EXPECT_NEAR(p[6] - x0, 2000 * mm, unit);
  EXPECT_NEAR(p[7] - x0, 2000 * mm, unit);
  EXPECT_NEAR(p[10] - y0, 1000 * mm, unit);
  const std::vector<double> c = Numbers(text, "CIRCLE");
  ASSERT_EQ(c.size(), 7u);
  EXPECT_NEAR(c[4] - x0, 4000 * mm, unit);
  EXPECT_NEAR(c[5] - y0, 4000 * mm, unit);
  EXPECT_NEAR(c[6], 500 * mm, unit);
  // ARC: centre, radius, counter-clockwise from 270 to 0 degrees.
  const std::vector<double> a = Numbers(text, "ARC");
  ASSERT_EQ(a.size(), 10u);
  EXPECT_NEAR(a[4] - x0, 5000 * mm, unit);
  EXPECT_NEAR(a[5] - y0, 1000 * mm, unit);
  EXPECT_NEAR(a[6], 1000 * mm, unit);
  EXPECT_EQ(a[7], 0);
  EXPECT_NEAR(a[8], 270, 1e-9);
  EXPECT_NEAR(a[9], 0, 1e-9);
  const std::vector<double> l = Numbers(text, "LINE");
  ASSERT_EQ(l.size(), 8u);
  EXPECT_NEAR(l[4] - x0, 6000 * mm, unit);
  EXPECT_NEAR(l[6] - l[4], 400 * mm, unit);
  ReadBack(dir + "/shapes.sfc");
}

TEST_F(SxfBatch, AFillOverTheWindowsCornerKeepsItsCorner) {
  // The input window is the page; the square (2000, 2000)-(6000, 6000)
  // covers its upper right corner, so the fill is the square from the
  // window's centre to that corner, 50 to 100 mm on the sheet.
  const std::string in = dir + "/corner.hgl";
  kvtest::WriteText(in,
                    "IN;IW0,0,4000,4000;SP1;PU0,0;PD4000,0,4000,4000,0,4000,0,0;PU;"
                    "PA2000,2000;PM0;PD6000,2000,6000,6000,2000,6000,2000,2000;PM2;FP;PU;");
  ASSERT_EQ(Run(in), 0) << Errors();
  const std::string text = kvtest::ReadText(dir + "/corner.sfc");
  // The fill's boundary comes first: layer, colour, kind, width, count,
  // x list, y list.
  const std::vector<double> p = Numbers(text, "POLYLINE");
  ASSERT_EQ(p.size(), 15u) << text;
  const double unit = 0.025 + 1e-9;
  std::vector<std::pair<double, double>> corners;
  for (size_t i = 0; i < 4; ++i) corners.emplace_back(p[5 + i], p[10 + i]);
  std::sort(corners.begin(), corners.end());
  const std::pair<double, double> expected[] = {{50, 50}, {50, 100}, {100, 50}, {100, 100}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_NEAR(corners[i].first, expected[i].first, unit) << i;
    EXPECT_NEAR(corners[i].second, expected[i].second, unit) << i;
  }
  ReadBack(dir + "/corner.sfc");
}

// A polygon filled without an outline, all its edges drawn with the pen up
// (as the DXF reader fills a SOLID): the fill area's boundary still holds
// every edge, and the reader fills it again.
TEST_F(SxfBatch, AFillWithoutOutlineKeepsItsBoundary) {
  const std::string in = dir + "/solid.hgl";
  kvtest::WriteText(in, "IN;SP1;FT1;PA2000,2000;PM0;PA6000,2000;PA6000,4000;PA2000,4000;PM2;FP;");
  ASSERT_EQ(Run(in), 0) << Errors();
  const std::string text = kvtest::ReadText(dir + "/solid.sfc");
  const std::map<std::string, int> n = Records(text);
  ASSERT_EQ(n.count("COMPOSITE_CURVE"), 1u) << text;
  ASSERT_EQ(n.count("FILL_AREA_STYLE_COLOUR"), 1u) << text;
  // The boundary: layer, colour, kind, width, count 5, x list, y list.
  const std::vector<double> p = Numbers(text, "POLYLINE");
  ASSERT_EQ(p.size(), 15u) << text;
  EXPECT_EQ(p[4], 5);
  const double unit = 0.025 + 1e-9;
  EXPECT_NEAR(
      *std::max_element(p.begin() + 5, p.begin() + 10) - *std::min_element(p.begin() + 5, p.begin() + 10),
      100, unit);
  EXPECT_NEAR(*std::max_element(p.begin() + 10, p.end()) - *std::min_element(p.begin() + 10, p.end()), 50,
              unit);
  TSettings settings;
  TImportRequest request{dir + "/solid.sfc", settings, dir};
  TImportResult result;
  ASSERT_EQ(ReadSxfFile(request, result), 0) << result.message;
  const std::string hpgl = kvtest::ReadText(result.hpglPath);
  fs::remove(result.hpglPath);
  EXPECT_EQ(Count(hpgl, "FP"), 1) << hpgl;
}

TEST_F(SxfBatch, ARasterPlotGivesItsImageFile) {
  if (!kvtest::ToolExists("gs")) GTEST_SKIP() << "Ghostscript is not installed";
  const std::string ps = dir + "/r.ps", in = dir + "/r.hgl";
  kvtest::WriteText(
      ps,
      "%!PS\n<< /PageSize [144 108] >> setpagedevice\n"
      "0 0 1 setrgbcolor 10 10 60 40 rectfill 1 0 0 setrgbcolor 80 50 40 40 rectfill showpage\n");
  ASSERT_EQ(kvtest::RunTool({"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=dnj650c", "-r50",
                             "-sOutputFile=" + in, ps},
                            "/dev/null"),
            0);
  ASSERT_EQ(Run(in), 0) << Errors();
  const std::string out = dir + "/r.sfc";
  const std::string text = kvtest::ReadText(out);
  EXPECT_NE(text.find("COMPOUND_FIGURE('$$RASTER$$r1.jpg',3)"), std::string::npos);
  EXPECT_NE(text.find("SFIG_LOCATE(1,'$$RASTER$$r1.jpg'"), std::string::npos);
  const std::string jpeg = kvtest::ReadText(dir + "/r1.jpg");
  ASSERT_GT(jpeg.size(), 2u);
  EXPECT_EQ(jpeg.substr(0, 2), "\xFF\xD8");
  ReadBack(out);
}

TEST_F(SxfBatch, TheOutputNameAndItsKind) {
  if (!fs::exists(kPlots / "arcs.hp")) GTEST_SKIP() << "hp2xx's test plots are not installed";
  const std::string in = Plot("arcs.hp");
  const std::string other = home.root() + "/sxf-out";
  fs::create_directories(other);
  // No name: the kind and the last folder of "SXF.par".
  Par([&](TSxfExportSettings& v) { v.LastFolder = other; });
  ASSERT_EQ(Run(in), 0) << Errors();
  EXPECT_TRUE(fs::exists(other + "/arcs.hp.sfc"));
  // The input's folder when chosen; any other extension takes the kind's.
  Par([](TSxfExportSettings& v) { v.OutputFolderChoice = 1; });
  ASSERT_EQ(Run(in), 0) << Errors();
  EXPECT_TRUE(fs::exists(dir + "/arcs.hp.sfc"));
  ASSERT_EQ(Run(in, dir + "/named.out"), 0) << Errors();
  EXPECT_TRUE(fs::exists(dir + "/named.sfc"));
  EXPECT_FALSE(fs::exists(dir + "/named.out"));
  // The file written under another name than the one typed is named.
  EXPECT_NE(
      Errors().find(dir + "/named.out : the file of this kind is named by its extension; it was written as " +
                    dir + "/named.sfc."),
      std::string::npos)
      << Errors();
  fs::remove(work + "/Error.txt");
  ASSERT_EQ(Run(in, dir + "/upper.SFC"), 0) << Errors();
  EXPECT_TRUE(fs::exists(dir + "/upper.SFC"));
  EXPECT_EQ(Errors(), "");
}

TEST_F(SxfBatch, FailuresLeaveNoFile) {
  if (!fs::exists(kPlots / "arcs.hp")) GTEST_SKIP() << "hp2xx's test plots are not installed";
  const std::string in = Plot("arcs.hp");
  // The .p21 form is refused by the library, with its words.
  Par([](TSxfExportSettings& v) {
    v.SxfFileIsSfc = 0;
    v.OutputFolderChoice = 1;
  });
  EXPECT_EQ(Run(in), 1);
  EXPECT_FALSE(fs::exists(dir + "/arcs.hp.p21"));
  // The file that could not be opened is named: the output, not the drawing.
  EXPECT_NE(
      Errors().find("File=" + dir + "/arcs.hp.p21 : Can not open file !\n\rDon't open output file.\n\r"),
      std::string::npos)
      << Errors();
  EXPECT_NE(Errors().find("not supported"), std::string::npos);
  // No library.
  fs::remove(work + "/Error.txt");
  SetSxfReaderLibraryFolder(dir);
  EXPECT_EQ(Run(in, dir + "/x.sfc"), 1);
  EXPECT_FALSE(fs::exists(dir + "/x.sfc"));
  EXPECT_NE(Errors().find("Can not open file !\n\rDLL cannot be loaded."), std::string::npos) << Errors();
}

// One sheet number a page: an SXF file holds 256 pages. A drawing of 258
// pages writes the first 256 and names the two left out.
TEST_F(SxfBatch, PagesPastTheLastSheetAreNamed) {
  {
    TProgramContext program;
    TWindowPlacement window;
    program.work.InitFolder = std::string(KORVANE_BINARY_DIR) + "/ui/Init";
    ASSERT_EQ(StartWorkFolderAndSettings(program, window), 0);
    program.settings.MultiPageSetting = true;
    ASSERT_EQ(SaveSettings(program.run, program.settings, SettingsPath(program.work), window), 0);
  }
  std::string hpgl = "IN;";
  for (int page = 1; page <= 258; ++page)
    hpgl += "SP1;PU0,0;PD" + std::to_string(100 * page) + ",1000;" + (page < 258 ? "PG;" : "");
  const std::string in = dir + "/pages.hgl";
  kvtest::WriteText(in, hpgl);
  EXPECT_EQ(Run(in, dir + "/pages.sfc"), 0) << Errors();
  EXPECT_NE(Errors().find("File=" + in + " : pages 257 to 258 are not written"), std::string::npos)
      << Errors();
  const std::map<std::string, int> n = Records(kvtest::ReadText(dir + "/pages.sfc"));
  EXPECT_EQ(n.count("LINE") ? n.at("LINE") : 0, 256);
}

// A pen wider than the widest width class is written with that class and
// named; the classes up to it say nothing, and a width on a class's bound
// is that class.
TEST_F(SxfBatch, PensWiderThanTheWidestClassAreNamed) {
  const std::string in = dir + "/wide.hgl", out = dir + "/wide.sfc";
  kvtest::WriteText(in, "IN;SP1;PW2;PU0,0;PD4000,0;SP2;PW3;PU0,2000;PD4000,2000;PA4000,3000;");
  ASSERT_EQ(Run(in, out), 0) << Errors();
  EXPECT_NE(
      Errors().find(out + " : 1 feature(s) wider than 2 mm written 2 mm wide: the widest SXF line width."),
      std::string::npos)
      << Errors();
  EXPECT_NE(kvtest::ReadText(out).find("LINE_WIDTH(2.)"), std::string::npos);
  fs::remove(work + "/Error.txt");
  kvtest::WriteText(in, "IN;SP1;PW2;PU0,0;PD4000,0;SP2;PW0.18;PU0,1000;PD4000,1000;");
  ASSERT_EQ(Run(in, out), 0) << Errors();
  EXPECT_EQ(Errors(), "");
  const std::string text = kvtest::ReadText(out);
  EXPECT_NE(text.find("LINE_WIDTH(0.18)"), std::string::npos);
  EXPECT_EQ(text.find("LINE_WIDTH(0.25)"), std::string::npos);
}

// The comments beside a drawing reach the SXF file with their fills and
// images: a painted rectangle becomes a fill area, a bitmap a raster
// figure with its image file.
TEST_F(SxfBatch, CommentFillsAndImagesReachTheFile) {
  kvtest::WriteText(dir + "/plan.hgl", "IN;SP1;PU0,0;PD4000,0,4000,3000,0,3000,0,0;");
  {
    TProgramContext program;
    TWindowPlacement window;
    program.work.InitFolder = std::string(KORVANE_BINARY_DIR) + "/ui/Init";
    ASSERT_EQ(StartWorkFolderAndSettings(program, window), 0);
    program.settings.CommentDisplayOn = 1;
    program.settings.CommentLayerShown = 0;
    TDrawing drawing(InterpretOptionsOf(program.settings), &program.pens);
    TCommentStore& store = InstallCommentLayer(program, drawing);
    kvtest::AddPaintedRectangleAndBitmap(store, 3, {500, 500, 1500, 1200}, {2000, 500, 3000, 1000});
    ASSERT_EQ(WriteCommentFile(store, dir + "/plan.cmt"), 0);
    store.ClearComments();
    store.InitCommentStore();
    // As the program runs it: its comment layer installed.
    TBatchRequest request;
    request.letter = 'y';
    request.input = dir + "/plan.hgl";
    ASSERT_EQ(RunBatchConversion(program, request), 0) << Errors();
  }
  const std::string text = kvtest::ReadText(dir + "/plan.sfc");
  EXPECT_NE(text.find("FILL_AREA_STYLE_COLOUR"), std::string::npos);
  EXPECT_NE(text.find("COMPOUND_FIGURE('$$RASTER$$"), std::string::npos);
  ReadBack(dir + "/plan.sfc");
}

}  // namespace
}  // namespace kv

namespace kv {
namespace {

// The labels of 1 to 20 characters of a plot written with labels as SXF
// TEXT (settings line 244 = 1) and read back: each keeps its direction and
// its character size.
TEST_F(SxfBatch, LabelsOfEveryLengthReadBackAsWritten) {
  {
    TProgramContext program;
    TWindowPlacement window;
    program.work.InitFolder = std::string(KORVANE_BINARY_DIR) + "/ui/Init";
    ASSERT_EQ(StartWorkFolderAndSettings(program, window), 0);
    program.settings.TextFontKind = 1;
    ASSERT_EQ(SaveSettings(program.run, program.settings, SettingsPath(program.work), window), 0);
  }
  std::string plot = "IN;SP1;SI0.3,0.4;";
  const std::string letters = "ABCDEFGHIJKLMNOPQRST";
  for (int n = 1; n <= 20; ++n)
    plot += "PA1000," + std::to_string(1000 + 800 * n) + ";LB" + letters.substr(0, std::size_t(n)) + "\x03";
  const std::string in = dir + "/labels.hgl";
  kvtest::WriteText(in, plot);
  ASSERT_EQ(Run(in), 0) << Errors();
  TSettings settings;
  TImportRequest request{dir + "/labels.sfc", settings, dir};
  TImportResult result;
  ASSERT_EQ(ReadSxfFile(request, result), 0) << result.message;
  const std::string hpgl = kvtest::ReadText(result.hpglPath);
  static const std::regex size(R"(SI(-?[0-9.]+),(-?[0-9.]+);)");
  int sizes = 0;
  for (auto it = std::sregex_iterator(hpgl.begin(), hpgl.end(), size); it != std::sregex_iterator(); ++it) {
    ++sizes;
    EXPECT_NEAR(std::stod((*it)[1]), 0.3, 0.01) << it->str();
    EXPECT_NEAR(std::stod((*it)[2]), 0.4, 0.01) << it->str();
  }
  EXPECT_GE(sizes, 1) << hpgl.substr(0, 600);
  EXPECT_EQ(Count(hpgl, "LB"), 20);
}

// A colour raster figure (the block the reader writes draws with raster
// operation 168) is saved in the colours the window draws it: the red of
// the image stays red.
TEST_F(SxfBatch, AColourRasterFigureIsSavedInItsColours) {
  const std::string src = dir + "/src";
  fs::create_directories(src);
  fs::copy_file(std::string(KORVANE_FIXTURES) + "/sxf/raster_colour.png", src + "/raster_colour.png");
  const std::string name = "$$RASTER$$raster_colour.png";
  kvtest::WriteText(src + "/t.sfc",
                    "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(('SXF feature comment file'),'2;1');\n"
                    "FILE_NAME('t.sfc','2005-03-07T10:00:00',('a'),('b'),'hand$$3.1','by hand','');\n"
                    "FILE_SCHEMA(('ASSOCIATIVE_DRAUGHTING'));\nENDSEC;\nDATA;\n/*SXF\n#1 = LAYER('l',1)\n"
                    "#2 = COMPOUND_FIGURE('" +
                        name +
                        "',3)\n#3 = POLYLINE(1,1,1,1,5,(0.,0.,25.4,25.4,0.),(0.,12.7,12.7,0.,0.))\n"
                        "#4 = SHEET('s',3,1,0,0)\n#5 = SFIG_LOCATE(1,'" +
                        name + "',10.,20.,0.,1.,1.)\nSXF*/\nENDSEC;\nEND-ISO-10303-21;\n");
  ASSERT_EQ(Run(src + "/t.sfc", dir + "/out.sfc"), 0) << Errors();
  std::vector<uint32_t> rgb;
  int32_t width = 0, height = 0;
  LoadImageFilePages(dir + "/out1.jpg", [&](int32_t, TImagePage* p) {
    if (!p || p->bitsPerPixel != 24) return;
    width = p->width;
    height = p->height;
    const uint8_t* row = p->bits.data() + uint64_t((width * 24 + 31) / 32 * 4) * uint64_t(height / 2);
    for (int32_t x = 0; x < width; ++x)
      rgb.push_back(uint32_t(row[3 * x + 2]) << 16 | uint32_t(row[3 * x + 1]) << 8 | row[3 * x]);
  });
  ASSERT_FALSE(rgb.empty()) << "no image beside the output; " << Errors();
  // The left of the picture is red, its right blue.
  const uint32_t left = rgb[std::size_t(width / 10)], right = rgb[std::size_t(width * 9 / 10)];
  EXPECT_GT(left >> 16 & 255, 180u) << std::hex << left;
  EXPECT_LT(left >> 8 & 255, 80u) << std::hex << left;
  EXPECT_GT(right & 255, 180u) << std::hex << right;
  EXPECT_LT(right >> 16 & 255, 80u) << std::hex << right;
}

}  // namespace
}  // namespace kv
