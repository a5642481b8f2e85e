// SXF fill areas read through our SXF library: colour fills, hatching, the
// named hatch styles and tiles, as exact HPGL/2 text and as a golden sheet.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "importers/sxf/sxf_reader.h"
#include "program/settings.h"

namespace {

namespace fs = std::filesystem;

// Feeds short pieces of SXF feature lines to the importer and compares the HPGL/2 it draws with
// exact text, then does the same for a whole fixture sheet against a kept file. Hpgl wraps the
// lines in a complete file, reads it in a temporary folder and returns what follows the page
// header. The constants and Hole supply the matching input and output: fills name the rectangle as
// curve 2 and the hole as curve 4.
const std::string kLibraries = fs::path(KORVANE_QUILLET).parent_path().string();

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The HPGL/2 of an .sfc file of the given feature lines after its page
// header; decimal coordinates.
std::string Hpgl(const std::string& data) {
  const std::string text =
      "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(('SXF feature comment file'),'2;1');\n"
      "FILE_NAME('t.sfc','2005-03-07T10:00:00',('a'),('b'),'hand$$3.1','by hand','');\n"
      "FILE_SCHEMA(('ASSOCIATIVE_DRAUGHTING'));\nENDSEC;\nDATA;\n/*SXF\n#1 = LAYER('l',1)\n" +
      data + "SXF*/\nENDSEC;\nEND-ISO-10303-21;\n";
  kv::SetSxfReaderLibraryFolder(kLibraries);
  char t[] = "/tmp/kv-sxff-XXXXXX";
  const std::string dir = ::mkdtemp(t);
  std::ofstream(dir + "/t.sfc", std::ios::binary) << text;
  kv::TSettings settings;
  kv::TImportRequest request{dir + "/t.sfc", settings, dir};
  kv::TImportResult result;
  const int code = kv::ReadSxfFile(request, result);
  // An EXPECT, because ASSERT can only be used in functions that return void; after a failed read
  // the code below still has to cope with an empty path.
  EXPECT_EQ(code, 0) << result.message;
  std::string hpgl = result.hpglPath.empty() ? "" : Slurp(result.hpglPath);
  fs::remove_all(dir);
  const std::string head = "IN;PU;AD1,1611;";
  EXPECT_EQ(hpgl.substr(0, head.size()), head);
  // A page with nothing after its header gives an empty string, which is what the cases that draw
  // nothing expect.
  return hpgl.size() > head.size() ? hpgl.substr(head.size()) : "";
}

// A 10 x 5 rectangle as composite curve #2 (red, visible unless said).
const std::string kRectangle =
    "#2 = COMPOSITE_CURVE(2,1,1,1)\n#3 = POLYLINE(1,2,1,1,5,(0.,10.,10.,0.,0.),(0.,0.,5.,5.,0.))\n";
// A 2 x 1 hole as #4 in the given attributes.
std::string Hole(const std::string& attributes) {
  return "#4 = COMPOSITE_CURVE(" + attributes +
         ")\n#5 = POLYLINE(1,2,1,1,5,(2.,4.,4.,2.,2.),(2.,2.,3.,3.,2.))\n";
}
const std::string kSheet = "#9 = SHEET('s',3,1,0,0)\n";
// At 40 plotter units to the millimetre, 10 by 5 becomes 400 by 200. PM0 opens the polygon and is
// not closed here, since PM1 and a hole may follow before PM2.
const std::string kOuter = "PA0,0PD;PM0PA400,0PA400,200PA0,200PA0,0";
const std::string kInner = "PA80,80PA160,80PA160,120PA80,120PA80,80";

// The fill comes first and the edges after it. Boundaries with equal attributes share one EP,
// while different ones are drawn again one by one. In the data, substr(30) cuts the first line off
// kRectangle, exactly 30 characters with its line break, so that an invisible curve 2 can take its
// place.
TEST(SxfFills, ColourFillsAsExactText) {
  struct Case {
    const char* what;
    std::string data, hpgl;
  } cases[] = {
      {"one outer rectangle, then the edges in the curve's pen",
       kRectangle + kSheet + "#10 = FILL_AREA_STYLE_COLOUR(1,4,2,0,())\n",
       "LT;PC1,0,0,255;PW0.13,1;SP1;" + kOuter + "PM2FTFPPC2,255,0,0;PW0.13,2;SP2;EP;"},
      {"an invisible curve gives no edges",
       "#2 = COMPOSITE_CURVE(2,1,1,0)\n" + kRectangle.substr(30) + kSheet +
           "#10 = FILL_AREA_STYLE_COLOUR(1,4,2,0,())\n",
       "LT;PC1,0,0,255;PW0.13,1;SP1;" + kOuter + "PM2FTFP"},
      {"a hole of the same attributes: PM1 between the boundaries, one EP",
       kRectangle + Hole("2,1,1,1") + kSheet + "#10 = FILL_AREA_STYLE_COLOUR(1,4,2,1,(4))\n",
       "LT;PC1,0,0,255;PW0.13,1;SP1;" + kOuter + "PM1" + kInner + "PM2FTFPPC2,255,0,0;PW0.13,2;SP2;EP;"},
      {"a hole of another colour and kind: each curve drawn again in its own pen and kind",
       kRectangle + Hole("3,2,1,1") + kSheet + "#10 = FILL_AREA_STYLE_COLOUR(1,4,2,1,(4))\n",
       "LT;PC1,0,0,255;PW0.13,1;SP1;" + kOuter + "PM1" + kInner +
           "PM2FTFPPC2,255,0,0;PW0.13,2;SP2;PU;PA0,0PD;PA400,0PA400,200PA0,200PA0,0UL2,6,1.5;LT2,7.5,1;"
           "PC3,0,255,0;PW0.13,3;SP3;PU;PA80,80PD;PA160,80PA160,120PA80,120PA80,80"},
      {"a last hole naming no curve: the outer curve's visibility decides",
       "#2 = COMPOSITE_CURVE(2,1,1,0)\n" + kRectangle.substr(30) + Hole("2,1,1,1") + kSheet +
           "#10 = FILL_AREA_STYLE_COLOUR(1,4,2,2,(4,77))\n",
       "LT;PC1,0,0,255;PW0.13,1;SP1;" + kOuter + "PM1" + kInner + "PM2FTFP"},
      {"an outer number naming no curve and no holes draws nothing",
       kRectangle + kSheet + "#10 = FILL_AREA_STYLE_COLOUR(1,4,77,0,())\n", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Hpgl(c.data), c.hpgl) << c.what;
}

// In the first case the spacing of 2 becomes FT3,80 and the spacing of 0 becomes FT3,40, while the
// second line's start (1, 2) becomes AC40,80. In the second the figure's scale of 4 stretches the
// rectangle, 5 + 4 x 10 = 45 giving 1800, but the hatch spacing stays at 80.
TEST(SxfFills, HatchingAsExactText) {
  struct Case {
    const char* what;
    std::string data, hpgl;
  } cases[] = {
      {"two hatch lines, a spacing of 0 counting as 1",
       kRectangle + kSheet +
           "#10 = FILL_AREA_STYLE_HATCHING(1,2,(1,4,0,0),(1,1,0,0),(1,2,0,0),(0.,1.,0.,0.),(0.,2.,0.,0.),"
           "(2.,0.,0.,0.),(45.,135.,0.,0.),2,0,())\n",
       "PA0,0PD;PM0PA400,0PA400,200PA0,200PA0,0PM2LT;PC1,0,0,0;PW0.13,1;SP1;AC0,0;FT3,80,45;FP"
       "PC2,0,0,255;PW0.18,2;SP2;AC40,80;FT3,40,135;FPPC3,255,0,0;PW0.13,3;SP3;EP;"},
      {"SXF_HATCH_STYLE_3 in capitals under a figure scaled by 4: lines 2 mm apart",
       kRectangle +
           "#6 = COMPOUND_FIGURE('f',1)\n#7 = EXTERNALLY_DEFINED_HATCH(1,'SXF_HATCH_STYLE_3',2,0,())\n" +
           kSheet + "#10 = SFIG_LOCATE(1,'f',5.,5.,0.,4.,4.)\n",
       "PA200,200PD;PM0PA1800,200PA1800,1000PA200,1000PA200,200PM2LT;PC1,255,255,255;PW0.13,1;SP1;"
       "AC200,200;FT3,80,0;FPPC2,255,0,0;PW0.13,2;SP2;EP;"},
      {"Area_control: the boundary only",
       kRectangle + kSheet + "#10 = EXTERNALLY_DEFINED_HATCH(1,'area_CONTROL',2,0,())\n",
       kOuter + "PM2LT;PC1,255,0,0;PW0.13,1;SP1;EP;"},
      {"unknown hatch and tile names draw nothing, not even the boundary",
       kRectangle + kSheet + "#10 = EXTERNALLY_DEFINED_HATCH(1,'sxf_hatch_style_9',2,0,())\n" +
           "#11 = FILL_AREA_STYLE_TILES(1,'sxf_hatch_style_7',4,1.,2.,(10.,0.),(20.,0.,0.,0.),30.,2,0,())\n",
       ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Hpgl(c.data), c.hpgl) << c.what;
}

// Hatch styles 1 to 8, both tiles and mixed edges on one sheet, against
// the kept HPGL/2.
TEST(SxfFills, TheFixtureSheet) {
  const std::string fixture = std::string(KORVANE_FIXTURES) + "/sxf/fills";
  const std::string sfc = Slurp(fixture + ".sfc");
  // Slurp returns an empty string for a file it cannot open, so a missing fixture stops the test
  // here.
  ASSERT_FALSE(sfc.empty());
  kv::SetSxfReaderLibraryFolder(kLibraries);
  char t[] = "/tmp/kv-sxff-XXXXXX";
  const std::string dir = ::mkdtemp(t);
  // The sheet is read from a copy in the temporary folder, which is also the folder handed to the
  // importer.
  fs::copy_file(fixture + ".sfc", dir + "/fills.sfc");
  kv::TSettings settings;
  kv::TImportRequest request{dir + "/fills.sfc", settings, dir};
  kv::TImportResult result;
  ASSERT_EQ(kv::ReadSxfFile(request, result), 0) << result.message;
  const std::string hpgl = Slurp(result.hpglPath);
  fs::remove_all(dir);
  // Any value of the variable rewrites the kept file, and the comparison below then passes. The
  // ASSERT above stops a failed read from getting this far.
  if (std::getenv("KORVANE_UPDATE_GOLDEN")) std::ofstream(fixture + ".hpgl") << hpgl;
  EXPECT_EQ(hpgl, Slurp(fixture + ".hpgl"));
  EXPECT_EQ(result.message, "");
}

}  // namespace
