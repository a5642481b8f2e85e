// The SXF importer and feature walker, reading .sfc files through our SXF
// library: the information text, pages per layer and the HPGL/2 of each
// drawn feature kind.
#include "importers/sxf/sxf_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "program/settings.h"
#include "tests/sxf/sfc_files.h"

namespace {

using namespace kvtest::sfc;

const std::string kLayers = "#1 = LAYER('one',1)\n#2 = LAYER('two',0)\n#3 = LAYER('three',1)\n";

TEST(SxfReader, TheFirstLineOfAPage) {
  const Read r =
      ReadSfc(Sfc("#1 = LAYER('l',1)\n#2 = SHEET('s',3,1,0,0)\n#3 = LINE(1,1,1,1,0.,0.,10.,5.)\n"));
  ASSERT_EQ(r.code, 0) << r.message;
  EXPECT_EQ(r.hpgl, "IN;PU;AD1,1611;LT;PC1,0,0,0;PW0.13,1;SP1;PA0,0PD;PA400,200");
}

TEST(SxfReader, LineKindsTakeSlotsAndPatterns) {
  // A user-defined kind is defined into the next free slot; going back to a
  // kind already in a slot only selects it.
  const Read r =
      ReadSfc(Sfc("#1 = LAYER('l',1)\n#2 = USER_DEFINED_LINE_KIND('d',2,(3.,1.5,0.,0.,0.,0.,0.,0.))\n"
                  "#3 = SHEET('s',3,1,0,0)\n#4 = LINE(1,1,16,1,0.,0.,1.,0.)\n"
                  "#5 = LINE(1,1,1,1,0.,0.,1.,0.)\n#6 = LINE(1,1,16,1,0.,0.,1.,0.)\n"));
  ASSERT_EQ(r.code, 0) << r.message;
  EXPECT_EQ(r.hpgl,
            "IN;PU;AD1,1611;UL1,3,1.5;LT1,4.5,1;PC1,0,0,0;PW0.13,1;SP1;PA0,0PD;PA40,0"
            "LT;PU;PA0,0PD;PA40,0LT1,4.5,1;PU;PA0,0PD;PA40,0");
}

TEST(SxfReader, PagesFollowTheDisplayedLayers) {
  struct Case {
    const char* what;
    std::string layers;
    int pages;
  } cases[] = {
      {"all layers off", "#1 = LAYER('a',0)\n#2 = LAYER('b',0)\n", 0},
      {"on, off, on", kLayers, 2},
  };
  for (const Case& c : cases) {
    const Read r = ReadSfc(Sfc(c.layers + "#9 = SHEET('s',3,1,0,0)\n#10 = LINE(1,1,1,1,0.,0.,1.,1.)\n"
                                          "#11 = LINE(3,1,1,1,0.,0.,2.,2.)\n#12 = SHEET('second',3,1,0,0)\n"
                                          "#13 = LINE(1,1,1,1,5.,5.,9.,9.)\n"));
    ASSERT_EQ(r.code, 0) << c.what;
    if (c.pages == 0) {
      EXPECT_EQ(r.hpgl, "") << c.what;
      continue;
    }
    // Layer 1's line, "PG;", layer 3's line; the second sheet is not drawn.
    EXPECT_EQ(r.hpgl,
              "IN;PU;AD1,1611;LT;PC1,0,0,0;PW0.13,1;SP1;PA0,0PD;PA40,40PG;"
              "IN;PU;AD1,1611;LT;PC1,0,0,0;PW0.13,1;SP1;PA0,0PD;PA80,80")
        << c.what;
    EXPECT_NE(r.info.find("<<Layer Information>>\r\n  Page-No. Layer-code Display Layer-name\r\n"
                          "        1           1     ON  one\r\n"
                          "        2           2     OFF two\r\n"
                          "        3           3     ON  three\r\n"),
              std::string::npos)
        << r.info;
  }
}

TEST(SxfReader, TheWholeInformationTextOfTheFixture) {
  const Read r = ReadSfc(Slurp(std::string(KORVANE_FIXTURES) + "/sxf/all_features.sfc"));
  ASSERT_EQ(r.code, 0) << r.message;
  const std::string expected =
      "<<Information on SXF file>>\r\n"
      "  File creator          : Taro's office\r\n"
      "  Creator's affiliation: Survey \x91\xaa\x97\xca\r\n"
      "  Translator name       : by hand\r\n"
      "  Common library version: hand\r\n"
      "  File version          : 3.1\r\n"
      "<<Layer Information>>\r\n"
      "  Page-No. Layer-code Display Layer-name\r\n"
      "        1           1     ON  base\r\n"
      "        2           2     OFF hidden\r\n"
      "<<Predefined color Information>>\r\n"
      "  Color-code Color-name\r\n"
      "           2 red\r\n"
      "          16 darkgray\r\n"
      "<<User defined color Information>>\r\n"
      "  Color-code   Red Green  Blue\r\n"
      "          17    10    20    30\r\n"
      "<<Predefined line kind Information>>\r\n"
      "  Code Name\r\n"
      "     2 dashed\r\n"
      "<<User defined line kind Information>>\r\n"
      "  code name DownUpNo Pitch\r\n"
      "    16 $$SXF_dashed1_1  2 3.0 1.5\r\n"
      "<<Line width Information>>\r\n"
      "  Code Width\r\n"
      "     4 0.35\r\n"
      "    10 0.30\r\n"
      "<<Font Information>>\r\n"
      "  Code Name\r\n"
      "     1 \x82\x6c\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4e\r\n"
      "<<Compound figure Information>>\r\n"
      "  Kind                                    Name\r\n"
      "  Figure of part(mathematics coordinate)  part\r\n"
      "  Figure of part(geodetic coordinate)     geo\r\n"
      "  Drawing group                           group\r\n"
      "  Drawing part                            piece\r\n"
      "<<Paper information>>\r\n"
      "  Paper name      : sheet A3\r\n"
      "  Paper type      : A3(420 X 297)\r\n"
      "  Page orientation: Landscape\r\n"
      "<<Compound figure placement Information>>\r\n"
      "    Layer   X-coord    Y-coord  Angle X-scale Y-scale name\r\n"
      "      2    100.000     50.000  90.00    2.00    1.00 part\r\n"
      "<<Drawing title block>>\r\n"
      "  project name               : project\r\n"
      "  Construction name          : construction\r\n"
      "  Contract classification    : contract\r\n"
      "  Drawing name               : drawing\r\n"
      "  Drawing number             : D-1\r\n"
      "  Drawing type               : plan\r\n"
      "  Scale                      : 1:100\r\n"
      "  Drawing preparation date   : 3/7/2005/\r\n"
      "  Order received company name: company\r\n"
      "  Order entrepreneur name    : \x8e\x7b\x8d\x48\x8e\xd2\r\n";
  EXPECT_EQ(r.info, expected);
  // Every feature of the fixture is drawn.
  EXPECT_EQ(r.message, "");
}

TEST(SxfReader, PensAreSelectedOnceAndPen255IsRedefined) {
  std::string lines = "#1 = LAYER('l',1)\n#2 = SHEET('s',3,1,0,0)\n";
  // 256 pairs of colour and width, the first pair again at the end.
  for (int i = 0; i < 256; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "#%d = LINE(1,%d,1,%d,0.,0.,1.,1.)\n", 10 + i, i % 128 + 1, i / 128 + 1);
    lines += line;
  }
  lines += "#300 = LINE(1,1,1,1,0.,0.,1.,1.)\n#301 = LINE(1,1,1,1,0.,0.,1.,1.)\n";
  const Read r = ReadSfc(Sfc(lines));
  ASSERT_EQ(r.code, 0);
  EXPECT_NE(r.hpgl.find("PC254,"), std::string::npos);
  // The 255th and 256th pairs both land on pen 255, defined anew each time.
  size_t defs = 0;
  for (size_t at = r.hpgl.find("PC255,"); at != std::string::npos; at = r.hpgl.find("PC255,", at + 1)) ++defs;
  EXPECT_EQ(defs, 2u);
  // The first pair again selects pen 1 once, then nothing.
  EXPECT_NE(r.hpgl.find("SP255;PU;PA0,0PD;PA40,40SP1;PU;PA0,0PD;PA40,40PU;PA0,0PD;PA40,40"),
            std::string::npos)
      << r.hpgl.substr(r.hpgl.size() - 200);
}

// The HPGL/2 of a page holding a compound figure placed by the given
// SFIG_LOCATE, after the page header and the first pen.
std::string Placed(const std::string& figure, const std::string& locate) {
  const Read r = ReadSfc(Sfc("#1 = LAYER('l',1)\n#2 = COMPOUND_FIGURE('f'," + figure +
                             "\n#4 = SHEET('s',3,1,0,0)\n" + locate + "\n"));
  EXPECT_EQ(r.code, 0) << r.message;
  const std::string head = "IN;PU;AD1,1611;LT;PC1,0,0,0;PW0.13,1;SP1;";
  EXPECT_EQ(r.hpgl.substr(0, head.size()), head);
  return r.hpgl.size() > head.size() ? r.hpgl.substr(head.size()) : "";
}

TEST(SxfReader, FeaturesAsExactText) {
  struct Case {
    const char* what;
    std::string figure, locate, hpgl;
  } cases[] = {
      {"a circle under a uniform mirrored placement: CI with 2r", "1)\n#3 = CIRCLE(1,1,1,1,0.,0.,5.)",
       "#5 = SFIG_LOCATE(1,'f',10.,10.,0.,2.,-2.)", "PA400,400CI400;"},
      {"a clockwise arc from 90 to 0", "1)\n#3 = ARC(1,1,1,1,0.,0.,10.,1,90.,0.)",
       "#5 = SFIG_LOCATE(1,'f',0.,0.,0.,1.,1.)", "PA0,400PD;AA0,0,-90;"},
      {"a geodetic figure exchanges X and Y", "2)\n#3 = LINE(1,1,1,1,1.,2.,3.,4.)",
       "#5 = SFIG_LOCATE(1,'f',0.,0.,0.,1.,1.)", "PA80,40PD;PA160,120"},
      {"a figure that places itself is drawn once",
       "1)\n#3 = LINE(1,1,1,1,0.,0.,1.,0.)\n#31 = SFIG_LOCATE(1,'f',5.,0.,0.,1.,1.)",
       "#5 = SFIG_LOCATE(1,'f',0.,0.,0.,1.,1.)", "PA0,0PD;PA40,0"},
      {"a clothoid without a parameter draws nothing", "1)\n#3 = CLOTHOID(1,1,1,1,0.,0.,0.,0,0.,0.,10.)",
       "#5 = SFIG_LOCATE(1,'f',0.,0.,0.,1.,1.)", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Placed(c.figure, c.locate), c.hpgl) << c.what;
}

TEST(SxfReader, FiguresPlacingTheNextTwiceEndAtTheWorkLimit) {
  // 22 figures, each placing the next twice: four million placements from
  // a file of two kilobytes. The leaf's line lies on another layer, so the
  // walk itself is the work.
  std::string data = "#1 = LAYER('a',1)\n#2 = LAYER('b',0)\n";
  int n = 10;
  auto add = [&](const std::string& feature) { data += "#" + std::to_string(n++) + " = " + feature + "\n"; };
  for (int level = 0; level < 22; ++level) {
    add("COMPOUND_FIGURE('f" + std::to_string(level) + "',1)");
    for (int k = 0; k < 2; ++k) add("SFIG_LOCATE(0,'f" + std::to_string(level + 1) + "',1.,1.,0.,1.,1.)");
  }
  add("COMPOUND_FIGURE('f22',1)");
  add("LINE(2,1,1,1,0.,0.,1.,0.)");
  add("SHEET('s',3,1,0,0)");
  add("SFIG_LOCATE(0,'f0',0.,0.,0.,1.,1.)");
  const std::string text = Sfc(data);
  ASSERT_LT(text.size(), 4096u);
  const Read r = ReadSfc(text);
  ASSERT_EQ(r.code, 0) << r.message;
  EXPECT_NE(r.message.find("SXF features are not drawn: the figures would place more than 1048576 features"),
            std::string::npos)
      << r.message;
  EXPECT_LT(r.hpgl.size(), 1000u);
  // The count is of the fan's size: 2^23 - 2 placements and 2^22 lines, less
  // the million looked at (each placement left out counts what it holds).
  const std::size_t at = r.message.find("At least ");
  ASSERT_NE(at, std::string::npos) << r.message;
  const uint64_t cut = std::stoull(r.message.substr(at + 9));
  EXPECT_GT(cut, (uint64_t(3) << 22) - (uint64_t(1) << 21)) << r.message;
  EXPECT_LT(cut, uint64_t(3) << 22) << r.message;
}

// Counts the "PA" commands of a page's features.
size_t Plots(const std::string& hpgl) {
  size_t n = 0;
  for (size_t at = hpgl.find("PA"); at != std::string::npos; at = hpgl.find("PA", at + 1)) ++n;
  return n;
}

TEST(SxfReader, ChordCounts) {
  struct Case {
    const char* what;
    std::string figure, locate;
    size_t plots;
  } cases[] = {
      // A move to the top and 36 chords.
      {"a circle under scales 2 and 1", "1)\n#3 = CIRCLE(1,1,1,1,0.,0.,5.)",
       "#5 = SFIG_LOCATE(1,'f',0.,0.,0.,2.,1.)", 37},
      // A move and 4 segments.
      {"an ellipse arc of 3 degrees", "1)\n#3 = ELLIPSE_ARC(1,1,1,1,0.,0.,8.,4.,0,0.,0.,3.)",
       "#5 = SFIG_LOCATE(1,'f',0.,0.,0.,1.,1.)", 5},
      // A clockwise arc of 350 degrees under unequal scales: 70 chords, not 4.
      {"a clockwise arc of 350 degrees as chords", "1)\n#3 = ARC(1,1,1,1,0.,0.,10.,1,355.,5.)",
       "#5 = SFIG_LOCATE(1,'f',0.,0.,0.,2.,1.)", 71},
      // One piece of 10 steps, each written as two points; point 4 is not drawn.
      {"a spline of 5 points", "1)\n#3 = SPLINE(1,1,1,1,0,5,(0.,1.,2.,3.,4.),(0.,1.,0.,1.,0.))",
       "#5 = SFIG_LOCATE(1,'f',0.,0.,0.,1.,1.)", 20},
  };
  for (const Case& c : cases) EXPECT_EQ(Plots(Placed(c.figure, c.locate)), c.plots) << c.what;
}

TEST(SxfReader, TableCodesOutsideTheirRanges) {
  // A user colour 300 is neither stored nor listed; a user line kind 3
  // replaces the predefined pattern; one of 33 is ignored.
  kv::SetSxfReaderLibraryFolder(std::string(KORVANE_SXF_STUBS) + "/codes");
  TempDir dir;
  std::ofstream(dir.path + "/x.sfc") << "x";
  kv::TSettings settings;
  kv::TImportResult result;
  ASSERT_EQ(kv::ReadSxfFile({dir.path + "/x.sfc", settings, dir.path}, result), 0);
  const std::string hpgl = Slurp(result.hpglPath);
  kv::SetSxfReaderLibraryFolder(kLibraries);
  EXPECT_EQ(hpgl, "IN;PU;AD1,1611;UL1,1,2;LT1,3,1;PC1,10,20,30;PW0.13,1;SP1;PA0,0PD;PA400,0");
  EXPECT_NE(result.info.find("<<User defined color Information>>\r\n  Color-code   Red Green  Blue\r\n"
                             "           5    10    20    30\r\n<<User defined line kind Information>>\r\n"
                             "  code name DownUpNo Pitch\r\n     3 k0  2 1.0 2.0\r\n<<"),
            std::string::npos)
      << result.info;
}

TEST(SxfReader, FileKindsAndFailures) {
  // Capitals still bind the .sfc library.
  Read r = ReadSfc(Sfc("#1 = LAYER('l',1)\n#2 = SHEET('s',3,1,0,0)\n"), "PLAN.SFC");
  EXPECT_EQ(r.code, 0) << r.message;
  // A .p21 file reaches the AP202 library, which refuses its form.
  r = ReadSfc(Sfc(""), "plan.p21");
  EXPECT_EQ(r.code, 4);
  EXPECT_EQ(r.message, "SXF files in the AP202 instance form (.p21) are not supported by this build.");
  // A malformed file names its line.
  r = ReadSfc("ISO-10303-21;\nHEADER;\n");
  EXPECT_EQ(r.code, 4);
  EXPECT_EQ(r.message, "t.sfc: line 3: the file ends where a keyword belongs");
  // A missing input.
  kv::TSettings settings;
  kv::TImportResult result;
  EXPECT_EQ(kv::ReadSxfFile({"/no/such/file.sfc", settings, ""}, result), 3);
  // Libraries that are not there.
  kv::SetSxfReaderLibraryFolder("/no/such/folder");
  TempDir dir;
  std::ofstream(dir.path + "/x.sfc") << "x";
  EXPECT_EQ(kv::ReadSxfFile({dir.path + "/x.sfc", settings, dir.path}, result), 1);
  kv::SetSxfReaderLibraryFolder(kLibraries);
}

}  // namespace

// The features of one sheet with font table "Gothic", after the page header.
std::string Annotated(const std::string& features, const std::string& font = "Gothic") {
  const Read r = ReadSfc(
      Sfc("#1 = LAYER('l',1)\n#2 = TEXT_FONT('" + font + "')\n#3 = SHEET('s',3,1,0,0)\n" + features + "\n"));
  EXPECT_EQ(r.code, 0) << r.message;
  EXPECT_EQ(r.message, "");
  const std::string head = "IN;PU;AD1,1611;";
  EXPECT_EQ(r.hpgl.substr(0, head.size()), head);
  return r.hpgl.size() > head.size() ? r.hpgl.substr(head.size()) : "";
}

// A TEXT record at (10, 20) with the given text, height 5 and width.
std::string Text(const std::string& text, const char* width = "10.", const char* tail = "1,1") {
  return std::string("#4 = TEXT(1,1,1,'") + text + "',10.,20.,5.," + width + ",0.,0.,0.," + tail + ")";
}

TEST(SxfReader, TextsAsExactText) {
  const std::string pen = "PC1,0,0,0;PW0.18,1;SP1;";
  struct Case {
    const char* what;
    std::string features, font, hpgl;
  } cases[] = {
      {"two single-byte characters", Text("ab"), "Gothic",
       "PA400,800" + pen + "SI0.5,0.5;ES-0.333;CO\"FntNam=1,Gothic\";SD1,48;SS;LBab\x03"},
      {"Japanese between Latin characters: a run each",
       Text("A\x93\xfa"
            "B",
            "12."),
       "Gothic",
       "PA400,800" + pen +
           "SI0.3,0.5;ES-0.333;CO\"FntNam=1,Gothic\";SD1,48;SS;LBA\x03"
           "SI0.6,0.5;CO\"FntNam=128,Gothic\";AD1,1643,7,80;SA;LBF|\x03"
           "SI0.3,0.5;SS;LBB\x03"},
      {"an empty text: only the move to its corner", Text(""), "Gothic", "PA400,800"},
      {"base point 9 moves the corner by width and height", Text("", "10.", "9,1"), "Gothic", "PA0,600"},
      {"byte 3 leaves the text and '\"' the font name",
       Text("a\x03"
            "b\x01"),
       "Go\"thic", "PA400,800" + pen + "SI0.5,0.5;ES-0.333;CO\"FntNam=1,Gothic\";SD1,48;SS;LBab\x03"},
  };
  for (const Case& c : cases) EXPECT_EQ(Annotated(c.features, c.font), c.hpgl) << c.what;
}

TEST(SxfReader, LabelsAndTerminators) {
  const std::string pen = "LT;PC1,0,0,0;PW0.13,1;SP1;";
  auto label = [](int code) {
    return "#4 = LABEL(1,1,1,1,3,(0.,10.,20.),(0.,10.,10.)," + std::to_string(code) +
           ",2.,0,1,'',0.,0.,0.,0.,0.,0.,0.,1,1)";
  };
  // The leader continues one PA list; code 0 draws nothing after it.
  EXPECT_EQ(Annotated(label(0)), pen + "PA0,0PD;PA400,400,800,400");
  // Code 4 is code 3's circle.
  EXPECT_EQ(Annotated(label(4)), Annotated(label(3)));
  EXPECT_EQ(Annotated(label(3)), pen + "PA0,0PD;PA400,400,800,400PU;PA0,0CI100;");
  // Filled symbols end their polygon and fill it.
  EXPECT_EQ(Annotated(label(7)), pen + "PA0,0PD;PA400,400,800,400PU;PA0,0PM0PD;CI100;PM2FTFP;");
  // A balloon draws its circle first.
  EXPECT_EQ(
      Annotated("#4 = BALLOON(1,1,1,1,2,(0.,10.),(0.,0.),15.,0.,5.,0,2.,0,1,'',0.,0.,0.,0.,0.,0.,0.,1,1)"),
      pen + "PA600,0CI200;PA0,0PD;PA400,0");
}

TEST(SxfReader, AngularAndCurveDimensionsDrawAlike) {
  const std::string values =
      "(1,1,1,1,0.,0.,10.,0.,90.,1,(0.,0.),0.,0.,10.,0.,0,(0.,0.),0.,0.,0.,0.,1,1,10.,0.,2.,9,2,0.,10.,2.,1,"
      "1,"
      "'90',7.,7.,2.,4.,0.,45.,0.,5,1)";
  const std::string curve = Annotated("#4 = CURVE_DIMENSION" + values);
  EXPECT_EQ(Annotated("#4 = ANGULAR_DIMENSION" + values), curve);
  EXPECT_NE(curve.find("AA0,0,90;PU;PA0,0PD;PA400,0"), std::string::npos) << curve;
  EXPECT_NE(curve.find("LB90\x03"), std::string::npos) << curve;
}

TEST(SxfReader, TextPlacementSlantAndColumns) {
  const std::string pen = "PC1,0,0,0;PW0.18,1;SP1;";
  // A text in a figure without fonts, placed by the given scales.
  auto placed = [](const char* scales) {
    const Read r =
        ReadSfc(Sfc(std::string("#1 = LAYER('l',1)\n#2 = COMPOUND_FIGURE('f',1)\n") +
                    "#3 = TEXT(1,1,0,'ab',10.,20.,5.,10.,0.,0.,0.,1,1)\n#4 = SHEET('s',3,1,0,0)\n" +
                    "#5 = SFIG_LOCATE(1,'f',0.,0.,0.," + scales + ")\n"));
    return r.hpgl;
  };
  struct Case {
    const char* what;
    std::string hpgl, expected;
  } cases[] = {
      // The file holds degrees and the record radians: "SL" writes tan 15 degrees.
      {"a 15 degree slant", Annotated("#4 = TEXT(1,1,1,'ab',10.,20.,5.,10.,0.,0.,15.,1,1)"),
       "PA400,800" + pen + "SI0.5,0.5;ES-0.333;CO\"FntNam=1,Gothic\";SD1,48;SS;SL0.27;LBab\x03"},
      {"a turned text sets its direction", Annotated("#4 = TEXT(1,1,1,'ab',0.,0.,5.,10.,0.,90.,0.,1,1)"),
       "PA0,0" + pen + "DI0,1;SI0.5,0.5;ES-0.333;CO\"FntNam=1,Gothic\";SD1,48;SS;LBab\x03"},
      // Vertical: each run is placed in the column, from the top down.
      {"a vertical text of two characters in a column of 10",
       Annotated("#4 = TEXT(1,1,1,'ab',0.,0.,10.,4.,0.,0.,0.,1,2)"),
       "PA0,0" + pen + "DV1;PA0,0SI0.2,0.5;ES-0.333;CO\"FntNam=1,Gothic\";SD1,48;SS;LBab\x03"},
      // A placement scaling X and Y unevenly measures the box again: 20 by 5 on the page.
      {"an uneven placement", placed("2.,1."),
       "IN;PU;AD1,1611;PA800,800" + pen + "SI1,0.5;ES-0.333;SS;LBab\x03"},
      {"X scale 0 leaves only the move to the corner", placed("0.,1."), "IN;PU;AD1,1611;PA0,800"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.hpgl, c.expected) << c.what;
}
