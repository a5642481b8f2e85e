// The DXF export end to end through the batch letter "d": hp2xx's test
// plots and a raster plot read by ezdxf with a clean audit, one file per
// page in multi-page mode, a Japanese text written byte for byte, and an
// output that cannot be created.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>

#include "app/batch_conversion.h"
#include "program/settings.h"
#include "program/start_up.h"
#include "tests/image_tools.h"
#include "tests/test_support.h"
#include "tests/ui/ui_support.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

const fs::path kPlots = "/usr/share/doc/hp2xx/hp-tests";

// ezdxf's view of a file: the audit's errors, the layers, the entities by
// kind, the bulges of the polylines, the line types used, the texts and the
// images with their definitions and the PNG's resolution in pixels a metre.
constexpr char kReadBack[] = R"(
import sys, collections, struct, os, ezdxf
doc = ezdxf.readfile(sys.argv[1])
auditor = doc.audit()
print('errors', len(auditor.errors))
for e in auditor.errors: print(' error', e.code, e.message)
print('layers', *(l.dxf.name for l in doc.layers))
msp = doc.modelspace()
kinds = collections.Counter(e.dxftype() for e in msp)
print('entities', *sorted(k + '=' + str(n) for k, n in kinds.items()))
print('bulges', sum(1 for e in msp.query('LWPOLYLINE') for p in e.get_points('xyb') if abs(p[2]) > 1e-9))
print('linetypes', *sorted(set(e.dxf.linetype for e in msp if e.dxf.hasattr('linetype'))))
for e in msp.query('TEXT'): print('text', ascii(e.dxf.text), e.dxf.layer)
for e in msp.query('IMAGE'):
    d = e.image_def
    png = os.path.join(os.path.dirname(sys.argv[1]), d.dxf.filename)
    data = open(png, 'rb').read()
    at = data.find(b'pHYs')
    x, y, unit = struct.unpack('>IIB', data[at + 4:at + 13])
    print('image', d.dxf.filename, int(e.dxf.image_size[0]), int(e.dxf.image_size[1]), x, y, unit)
)";

class DxfBatch : public ::testing::Test {
 protected:
  kvtest::TTempHome home;
  std::string work, dir;

  void SetUp() override {
    kvtest::App();
    dir = home.root() + "/drawings";
    fs::create_directories(dir);
    Configure([](TSettings&) {});
  }
  void Configure(const std::function<void(TSettings&)>& change) {
    TProgramContext program;
    TWindowPlacement window;
    program.work.InitFolder = std::string(KORVANE_BINARY_DIR) + "/ui/Init";
    ASSERT_EQ(StartWorkFolderAndSettings(program, window), 0);
    work = program.work.Folder;
    change(program.settings);
    ASSERT_EQ(SaveSettings(program.run, program.settings, SettingsPath(program.work), window), 0);
  }
  int Run(const std::string& in, const std::string& out = "", char letter = 'd') {
    TBatchRequest r;
    r.letter = letter;
    r.input = in;
    r.output = out;
    return RunBatchConversion(r);
  }
  std::string Errors() { return kvtest::ReadText(work + "/Error.txt"); }
  std::string ReadBack(const std::string& file) {
    const std::string out = home.root() + "/ezdxf.txt", err = home.root() + "/ezdxf.err";
    EXPECT_EQ(kvtest::RunTool({"/usr/bin/python3", "-c", kReadBack, file}, out, err), 0)
        << kvtest::ReadText(err);
    return kvtest::ReadText(out);
  }
  static bool HaveEzdxf() {
    return kvtest::RunTool({"/usr/bin/python3", "-c", "import ezdxf"}, "/dev/null") == 0;
  }
  // The line of ReadBack's output that starts with `key`.
  static std::string Line(const std::string& text, const std::string& key) {
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
      if (line.rfind(key + " ", 0) == 0 || line == key) return line;
    return "";
  }
};

TEST_F(DxfBatch, HpTestPlotsReadBackWithoutAuditErrors) {
  if (!HaveEzdxf()) GTEST_SKIP() << "python3-ezdxf is not installed";
  if (!fs::exists(kPlots / "arcs.hp")) GTEST_SKIP() << "hp2xx's test plots are not installed";
  const struct {
    const char* plot;
    const char* layers;
    const char* entities;  // a part of the entities line
    bool bulges;
    const char* linetypes;
  } cases[] = {
      {"lt.hp", "layers 0 DEFPOINTS 1", "LWPOLYLINE=4", false, "linetypes PHANTOM2"},
      // Arcs under anisotropic scaling are ellipses: chords.
      {"arcs.hp", "layers 0 DEFPOINTS", "LWPOLYLINE=9", false, "linetypes BYLAYER"},
      {"ci.hp", "layers 0 DEFPOINTS", "CIRCLE=4", false, "linetypes BYLAYER"},
      // Fills are hatches of the polygons' rings.
      {"fill.plt", "layers 0 DEFPOINTS 1", "HATCH=16 ", false, "linetypes BYLAYER"},
      {"fwedges.plt", "layers 0 DEFPOINTS 1", "HATCH=3 ", true, "linetypes BYLAYER"},
      {"la.hp", "layers 0 DEFPOINTS 1", "LWPOLYLINE=", false, "linetypes BYLAYER"},
      {"thick.hp", "layers 0 DEFPOINTS 1", "LWPOLYLINE=", false, "linetypes DASHDOT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plot);
    const std::string in = dir + "/" + c.plot + ".hgl";
    fs::copy_file(kPlots / c.plot, in, fs::copy_options::overwrite_existing);
    const std::string out = dir + "/" + c.plot + ".dxf";
    ASSERT_EQ(Run(in, out), 0) << Errors();
    const std::string r = ReadBack(out);
    EXPECT_EQ(Line(r, "errors"), "errors 0") << r;
    EXPECT_EQ(Line(r, "layers"), c.layers) << r;
    EXPECT_NE(Line(r, "entities").find(c.entities), std::string::npos) << r;
    EXPECT_EQ(Line(r, "bulges") != "bulges 0", c.bulges) << r;
    EXPECT_EQ(Line(r, "linetypes"), c.linetypes) << r;
  }
  EXPECT_EQ(Errors(), "");
}

TEST_F(DxfBatch, MultiPageModeWritesAFilePerPage) {
  if (!HaveEzdxf()) GTEST_SKIP() << "python3-ezdxf is not installed";
  Configure([](TSettings& s) { s.MultiPageSetting = true; });
  kvtest::WriteText(dir + "/plan.hgl",
                    "IN;SP1;PU0,0;PD1000,0,1000,1000;PG;SP2;PU0,0;PD2000,500;PG;SP3;PU400,400;CI300;");
  ASSERT_EQ(Run(dir + "/plan.hgl"), 0) << Errors();
  // Every page has the layers of the drawing's pens.
  const struct {
    const char* file;
    const char* layers;
    const char* entities;
  } pages[] = {{"plan.dxf", "layers 0 DEFPOINTS 1 2 3", "entities LWPOLYLINE=1"},
               {"plan2.dxf", "layers 0 DEFPOINTS 1 2 3", "entities LWPOLYLINE=1"},
               {"plan3.dxf", "layers 0 DEFPOINTS 1 2 3", "entities CIRCLE=1"}};
  for (const auto& p : pages) {
    SCOPED_TRACE(p.file);
    const std::string r = ReadBack(dir + "/" + p.file);
    EXPECT_EQ(Line(r, "errors"), "errors 0") << r;
    EXPECT_EQ(Line(r, "layers"), p.layers) << r;
    EXPECT_EQ(Line(r, "entities"), p.entities) << r;
  }
  EXPECT_FALSE(fs::exists(dir + "/plan4.dxf"));
}

// A HATCH has no anchor corner: a hatch whose corner was moved (AC) comes
// as its lines, LINE entities, and the polygon's outline; with the corner
// left alone it is a HATCH.
TEST_F(DxfBatch, AHatchWithAMovedAnchorCornerIsWrittenAsLines) {
  if (!HaveEzdxf()) GTEST_SKIP() << "python3-ezdxf is not installed";
  const char* fill = "FT3,100,45;PU0,0;PM0;PD2000,0,2000,2000,0,2000;PM2;FP;EP;";
  for (const bool anchored : {false, true}) {
    SCOPED_TRACE(anchored);
    kvtest::WriteText(dir + "/hatch.hgl", std::string("IN;SP1;") + (anchored ? "AC537,211;" : "") + fill);
    ASSERT_EQ(Run(dir + "/hatch.hgl"), 0) << Errors();
    const std::string r = ReadBack(dir + "/hatch.dxf");
    EXPECT_EQ(Line(r, "errors"), "errors 0") << r;
    const std::string entities = Line(r, "entities");
    EXPECT_EQ(entities.find("HATCH=1") != std::string::npos, !anchored) << r;
    EXPECT_EQ(entities.find(" LINE=") != std::string::npos, anchored) << r;
  }
}

// Each hatch line is a LINE entity: a hatch a hundred million units wide
// would be millions of them. Past the export's bound of hatch work a hatch
// is left out and named (a warning: the run succeeds); the hatches before
// it stay.
TEST_F(DxfBatch, HatchesPastTheExportsBoundAreLeftOutAndNamed) {
  const std::string small = "FT3,100,45;PU0,0;PM0;PD2000,0,2000,2000,0,2000;PM2;FP;";
  const std::string wide = "FT3,21,45;PU0,0;PM0;PD100000000,0,100000000,100000000,0,100000000;PM2;FP;";
  kvtest::WriteText(dir + "/wide.hgl", "IN;SP1;AC537,211;" + small + wide);
  EXPECT_EQ(Run(dir + "/wide.hgl"), 0);
  EXPECT_NE(Errors().find("Can not paint at many data !"), std::string::npos) << Errors();
  EXPECT_NE(
      Errors().find("1 hatch(es) past the 500000 hatch line crossings a drawing file takes are not drawn."),
      std::string::npos)
      << Errors();
  ASSERT_TRUE(fs::exists(dir + "/wide.dxf"));
  EXPECT_LT(fs::file_size(dir + "/wide.dxf"), 1u << 20);
  if (!HaveEzdxf()) return;
  const std::string r = ReadBack(dir + "/wide.dxf");
  EXPECT_EQ(Line(r, "errors"), "errors 0") << r;
  EXPECT_NE(Line(r, "entities").find(" LINE="), std::string::npos) << r;
}

TEST_F(DxfBatch, ARasterPlotBecomesAnImageBesideTheFile) {
  if (!HaveEzdxf()) GTEST_SKIP() << "python3-ezdxf is not installed";
  if (!kvtest::ToolExists("gs")) GTEST_SKIP() << "Ghostscript is not installed";
  // Two inches by one and a half at 50 dpi.
  kvtest::WriteText(home.root() + "/page.ps",
                    "%!PS\n<< /PageSize [144 108] >> setpagedevice\n"
                    "1 0 0 setrgbcolor 10 10 60 40 rectfill 0 setgray 80 50 40 40 rectfill showpage\n");
  ASSERT_EQ(kvtest::RunTool({"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=dnj650c", "-r50",
                             "-sOutputFile=" + dir + "/raster.hgl", home.root() + "/page.ps"},
                            "/dev/null"),
            0);
  ASSERT_EQ(Run(dir + "/raster.hgl", dir + "/raster.dxf"), 0) << Errors();
  const std::string r = ReadBack(dir + "/raster.dxf");
  EXPECT_EQ(Line(r, "errors"), "errors 0") << r;
  EXPECT_NE(Line(r, "entities").find("IMAGE=1"), std::string::npos) << r;
  // The image's resolution: its pixels over the placed size, 50 dpi.
  const std::string image = Line(r, "image");
  ASSERT_EQ(image.rfind("image raster1.png ", 0), 0u) << r;
  std::istringstream in(image.substr(18));
  int w = 0, h = 0, ppmX = 0, ppmY = 0, unit = 0;
  in >> w >> h >> ppmX >> ppmY >> unit;
  EXPECT_GT(w, 10);
  EXPECT_GT(h, 10);
  EXPECT_EQ(unit, 1);
  EXPECT_EQ(ppmX, 1969);  // 50 dpi
  EXPECT_EQ(ppmY, 1969);
  EXPECT_TRUE(fs::exists(dir + "/raster1.png"));
}

TEST_F(DxfBatch, AJapaneseLabelIsWrittenByteForByte) {
  if (!HaveEzdxf()) GTEST_SKIP() << "python3-ezdxf is not installed";
  // System-font labels are written as texts.
  Configure([](TSettings& s) { s.TextFontKind = 1; });
  // "日本語" in Shift-JIS, in the Japanese character set.
  kvtest::WriteText(dir + "/jp.hgl",
                    "IN;SP1;PU0,0;PD1000,0;CA152;SS;PU100,100;LB\x93\xfa\x96\x7b\x8c\xea\x03;");
  ASSERT_EQ(Run(dir + "/jp.hgl", dir + "/jp.dxf"), 0) << Errors();
  const std::string bytes = kvtest::ReadText(dir + "/jp.dxf");
  EXPECT_NE(bytes.find("\r\n  1\r\n\x93\xfa\x96\x7b\x8c\xea\r\n"), std::string::npos);
  const std::string r = ReadBack(dir + "/jp.dxf");
  EXPECT_EQ(Line(r, "errors"), "errors 0") << r;
  EXPECT_EQ(Line(r, "text"), "text '\\u65e5\\u672c\\u8a9e' 1") << r;
}

TEST_F(DxfBatch, AnOutputThatCannotBeCreatedIsReportedWithExitOne) {
  kvtest::WriteText(dir + "/plan.hgl", "IN;SP1;PU0,0;PD1000,1000;");
  const std::string out = dir + "/missing/plan.dxf";
  EXPECT_EQ(Run(dir + "/plan.hgl", out), 1);
  EXPECT_NE(Errors().find(out + " : Can not create file !"), std::string::npos) << Errors();
  EXPECT_FALSE(fs::exists(dir + "/missing"));
}

// The R12 writer: ezdxf reads each plot as AC1009 with a clean audit; the
// inserts name blocks that hold line work, circles and arcs are bulges.
TEST_F(DxfBatch, TheR12WriterWritesFilesEzdxfReads) {
  if (!HaveEzdxf()) GTEST_SKIP() << "python3-ezdxf is not installed";
  if (!fs::exists(kPlots / "arcs.hp")) GTEST_SKIP() << "hp2xx's test plots are not installed";
  Configure([](TSettings& s) { s.DxfExportVersion = 0; });
  const std::string script =
      "import sys, collections, ezdxf\n"
      "doc = ezdxf.readfile(sys.argv[1])\n"
      "print('version', doc.dxfversion, 'errors', len(doc.audit().errors))\n"
      "msp = doc.modelspace()\n"
      "kinds = collections.Counter(e.dxftype() for e in msp)\n"
      "print('entities', *sorted(k + '=' + str(n) for k, n in kinds.items()))\n"
      "print('bulges', sum(1 for e in msp.query('POLYLINE') for v in e.vertices if abs(v.dxf.bulge) > "
      "1e-9))\n"
      "print('inserts', *sorted(set(e.dxf.name[:2] + str(len(doc.blocks.get(e.dxf.name)) > 0)"
      " for e in msp.query('INSERT'))))\n";
  const struct {
    const char* plot;
    const char* entities;  // a part of the entities line
    bool bulges;
    const char* inserts;
  } cases[] = {
      {"lt.hp", "POLYLINE=", false, "inserts"},
      {"ci.hp", "POLYLINE=4", true, "inserts"},
      {"fill.plt", "INSERT=", false, "inserts *XTrue LITrue"},
      {"fwedges.plt", "INSERT=", false, "inserts *XFalse *XTrue LITrue"},
      {"la.hp", "POLYLINE=", false, "inserts"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plot);
    const std::string in = dir + "/" + c.plot + ".hgl";
    fs::copy_file(kPlots / c.plot, in, fs::copy_options::overwrite_existing);
    const std::string out = dir + "/" + c.plot + ".dxf";
    ASSERT_EQ(Run(in, out), 0) << Errors();
    const std::string o = home.root() + "/ezdxf.txt", err = home.root() + "/ezdxf.err";
    ASSERT_EQ(kvtest::RunTool({"/usr/bin/python3", "-c", script, out}, o, err), 0) << kvtest::ReadText(err);
    const std::string r = kvtest::ReadText(o);
    EXPECT_EQ(Line(r, "version"), "version AC1009 errors 0") << r;
    EXPECT_NE(Line(r, "entities").find(c.entities), std::string::npos) << r;
    EXPECT_EQ(Line(r, "bulges") != "bulges 0", c.bulges) << r;
    EXPECT_EQ(Line(r, "inserts"), c.inserts) << r;
  }
  EXPECT_EQ(Errors(), "");
  // The entities files are gone.
  for (const auto& e : fs::directory_iterator(work))
    EXPECT_NE(e.path().filename().string().rfind("TEMP", 0), 0u) << e.path();
}

// The R12 file has no image entity: the page keeps its lines, no picture
// is written beside it, and the log names what was left out (the 2002
// version writes it).
TEST_F(DxfBatch, TheR12WriterNamesTheRasterImagesItLeavesOut) {
  Configure([](TSettings& s) { s.DxfExportVersion = 0; });
  const std::string raster =
      "\x1b%1A\x1b*t300R\x1b*r8S\x1b*r2T\x1b*r1A\x1b*b1W\xff\x1b*b1W\x81\x1b*rC\x1b%1B";
  kvtest::WriteText(dir + "/raster.hgl", "IN;SP1;PU0,0;PD1000,1000;" + raster + "PU;");
  const std::string out = dir + "/raster.dxf";
  ASSERT_EQ(Run(dir + "/raster.hgl", out), 0) << Errors();
  EXPECT_NE(
      Errors().find(out + " : 1 raster image(s) left out: the R12 DXF file holds no raster images (the DXF "
                          "export's \"2002\" setting writes DXF AC1015, the AutoCAD 2000 format, with the "
                          "images beside it)."),
      std::string::npos)
      << Errors();
  EXPECT_NE(kvtest::ReadText(out).find("POLYLINE"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir + "/raster1.png"));
  // A page without raster images says nothing.
  fs::remove(work + "/Error.txt");
  kvtest::WriteText(dir + "/plain.hgl", "IN;SP1;PU0,0;PD1000,1000;");
  ASSERT_EQ(Run(dir + "/plain.hgl", dir + "/plain.dxf"), 0);
  EXPECT_EQ(Errors(), "");
}

// The player reaches an arc's start with its pen up: each arc that does
// not go on from the strokes before it starts a polyline of its own, in
// both writers (the arcs were joined to the polyline before them by a
// straight segment no plot draws).
TEST_F(DxfBatch, ArcsAfterPenUpMovesStartTheirOwnPolylines) {
  if (!HaveEzdxf()) GTEST_SKIP() << "python3-ezdxf is not installed";
  // Two circles, each reached with the pen up, and a line an arc goes on
  // from; each is 20 mm across.
  kvtest::WriteText(
      dir + "/arcs.hgl",
      "IN;SP1;PU0,0;PD;AA0,400,360;PU4000,0;PD;AA4000,400,360;PU8000,0;PD8400,0;AA8400,400,90;");
  const std::string script =
      "import sys, ezdxf\n"
      "doc = ezdxf.readfile(sys.argv[1])\n"
      "msp = doc.modelspace()\n"
      "lines = [list(e.get_points('xy')) for e in msp.query('LWPOLYLINE')]\n"
      "lines += [[tuple(v.dxf.location)[:2] for v in e.vertices] for e in msp.query('POLYLINE')]\n"
      "widest = max(max(x for x, y in p) - min(x for x, y in p) for p in lines)\n"
      "print('polylines', len(lines), 'wider than 21 mm', widest > 21)\n";
  for (const int version : {0, 1}) {
    SCOPED_TRACE(version ? "AC1015" : "R12");
    Configure([&](TSettings& s) { s.DxfExportVersion = version; });
    const std::string out = dir + "/arcs" + std::to_string(version) + ".dxf";
    ASSERT_EQ(Run(dir + "/arcs.hgl", out), 0) << Errors();
    const std::string o = home.root() + "/ezdxf.txt", err = home.root() + "/ezdxf.err";
    ASSERT_EQ(kvtest::RunTool({"/usr/bin/python3", "-c", script, out}, o, err), 0) << kvtest::ReadText(err);
    EXPECT_EQ(Line(kvtest::ReadText(o), "polylines"), "polylines 3 wider than 21 mm False")
        << kvtest::ReadText(o);
  }
}

// The letter "u" through a stand-in converter that records its arguments
// and writes "<name>.dwg" into its third argument's folder (or nothing).
TEST_F(DxfBatch, DwgThroughTheOutsideConverter) {
  const std::string tools = home.root() + "/tools";
  fs::create_directories(tools);
  const std::string log = tools + "/args.log";
  kvtest::WriteText(tools + "/convert", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" +
                                            log + "\"\nname=\"$7\"\nprintf DWG > \"$2/${name%.*}.dwg\"\n");
  kvtest::WriteText(tools + "/silent", "#!/bin/sh\nexit 0\n");
  // Converters that write a DWG and then fail, or are killed.
  kvtest::WriteText(tools + "/fails",
                    "#!/bin/sh\nname=\"$7\"\nhead -c 1000 /dev/zero > \"$2/${name%.*}.dwg\"\nexit 1\n");
  kvtest::WriteText(tools + "/killed",
                    "#!/bin/sh\nname=\"$7\"\nhead -c 1000 /dev/zero > \"$2/${name%.*}.dwg\"\nkill -9 $$\n");
  for (const char* t : {"convert", "silent", "fails", "killed"})
    fs::permissions(tools + "/" + t, fs::perms::owner_all);
  const std::string odd = dir + "/it's a \"plan\" $HOME";
  fs::create_directories(odd);
  kvtest::WriteText(odd + "/plan.hgl", "IN;SP1;PU0,0;PD1000,1000;");
  const auto lines = [&] {
    std::vector<std::string> v;
    std::istringstream in(kvtest::ReadText(log));
    for (std::string l; std::getline(in, l);) v.push_back(l);
    return v;
  };
  struct TCase {
    const char* converter;
    int version;
    const char* output;  // in `odd`
    int status;
    const char* writer;
  };
  const TCase cases[] = {
      {"convert", 1, "plan.dxf", 0, "ACAD2000"}, {"convert", 0, "plan.dwg", 0, "ACAD12"},
      {"silent", 1, "plan.dwg", 1, nullptr},     {"fails", 1, "plan.dwg", 1, nullptr},
      {"killed", 1, "plan.dwg", 1, nullptr},     {"missing", 1, "plan.dwg", 1, nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.converter) + " " + c.output);
    const std::string converter = tools + "/" + c.converter;
    Configure([&](TSettings& s) {
      s.DwgConverterPath = converter;
      s.DxfExportVersion = uint8_t(c.version);
    });
    fs::remove(work + "/Error.txt");
    fs::remove(log);
    // A stale DWG is never taken for the converter's result.
    kvtest::WriteText(odd + "/plan.dwg", "old");
    const std::string out = odd + "/" + c.output;
    EXPECT_EQ(Run(odd + "/plan.hgl", out, 'u'), c.status) << Errors();
    if (c.status == 0) {
      EXPECT_EQ(kvtest::ReadText(out), "DWG");
      const std::vector<std::string> a = lines();
      ASSERT_EQ(a.size(), 7u);
      // The converter writes into the run's own folder: its DWG is copied
      // over the chosen name only when it is made.
      EXPECT_EQ(a[0].rfind(work + "/Temp/conv-", 0), 0u) << a[0];
      EXPECT_EQ(fs::path(a[0]).filename().string().rfind("dwg-", 0), 0u) << a[0];
      EXPECT_EQ(a[1], a[0] + "/dwg");
      EXPECT_EQ(std::vector<std::string>(a.begin() + 2, a.end()),
                (std::vector<std::string>{c.writer, "DWG", "0", "1", "plan.dxf"}));
      EXPECT_EQ(Errors(), "");
    } else if (std::string(c.converter) == "missing") {
      EXPECT_NE(Errors().find("DWG-DXF converter exe file not found !\r\n" + converter), std::string::npos)
          << Errors();
    } else {
      EXPECT_NE(Errors().find("DWG-DXF converter error !\r\n" + out + " ("), std::string::npos) << Errors();
      if (std::string(c.converter) == "fails") {
        EXPECT_NE(Errors().find("ended with status 1"), std::string::npos) << Errors();
      }
      if (std::string(c.converter) == "killed") {
        EXPECT_NE(Errors().find("ended by signal 9"), std::string::npos) << Errors();
      }
      EXPECT_EQ(kvtest::ReadText(odd + "/plan.dwg"), "old");  // a failed converter keeps the old DWG
    }
    EXPECT_TRUE(kvtest::ScratchLeft(work + "/Temp").empty());
  }
}

}  // namespace
}  // namespace kv
