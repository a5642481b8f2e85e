// Whole AC1015 files of the DXF group-code writer: a skeleton (header, the
// fixed tables, blocks, OBJECTS with two image definitions) and a file with
// one entity of each kind, each byte for byte against a committed file and
// read back by ezdxf, whose audit must find nothing to fix (every object
// names its owner); texts in a code page; and writes that fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "exporters/dxf/dl_dxf.h"
#include "exporters/dxf/dl_writer_a.h"
#include "tests/file_size_limit.h"
#include "tests/image_tools.h"
#include "tests/test_support.h"

namespace kv {
namespace {

// KORVANE_FIXTURES has to expand to something std::string can be built from. The trailing slash
// lets ExpectGolden append a bare file name.
const std::string kGoldenFolder = std::string(KORVANE_FIXTURES) + "/dxf-export/";

// A few rows of the export's line-type table.
const std::vector<DL_LineTypeRow> kLineTypes = {
    {"BYBLOCK", "", 0.0, {}},
    {"BYLAYER", "", 0.0, {}},
    {"CONTINUOUS", "Solid line", 0.0, {}},
    {"BORDER", "Border __ __ . __ __ . __ __ . __ __ . __ __ .", 44.45, {12.7, -6.35, 12.7, -6.35, 0, -6.35}},
};

// The tests fill this by position, as in TDrawing{0, true}, so the order of the members matters.
struct TDrawing {
  int language = 0;
  // False leaves the ENTITIES section empty; the two image definitions in OBJECTS are written
  // either way.
  bool entities = false;
  std::string text = "Korvane";  // of the TEXT entity
};

// Everything but the entities, in the order of the export.
void WriteDrawing(const DL_Dxf& dxf, DL_WriterA& w, const TDrawing& d) {
  // EmitHeader leaves its section open, so the section end must follow it here.
  dxf.EmitHeader(w, d.language);
  w.WriteSectionEnd();

  w.WriteSectionTables();
  dxf.EmitViewportTable(w);
  // The table announces its record count, here 4, and the loop writes one record per row; the two
  // must agree.
  w.WriteTableLineType(int32_t(kLineTypes.size()));
  for (const DL_LineTypeRow& row : kLineTypes) dxf.EmitLineType(w, DL_LineTypeData{row.name, 0}, kLineTypes);
  w.WriteTableEnd();
  // The 3 must match the layer records that follow. Layer "0" has the fixed handle 10, so just the
  // other two take handles from the counter.
  w.WriteTableLayer(3);
  dxf.EmitLayer(w, DL_LayerData{"0", 0}, DL_Attributes("", 7, 0, "CONTINUOUS"));
  dxf.EmitLayer(w, DL_LayerData{"DEFPOINTS", 0}, DL_Attributes("", -7, 0, "CONTINUOUS"));
  dxf.EmitLayer(w, DL_LayerData{"1", 0}, DL_Attributes("", 1, 35, "CONTINUOUS"));
  w.WriteTableEnd();
  dxf.EmitStyleTable(w);
  dxf.EmitViewTable(w);
  dxf.EmitUcsTable(w);
  w.WriteTableAppId(1);
  // A handle other than 0 is written as given and does not advance the counter.
  w.WriteTableRecord(dxfAppIdRecord, 0x12);
  w.WriteString(2, "ACAD");
  w.WriteInt(70, 0);
  w.WriteTableEnd();
  dxf.EmitDimStyleTable(w, 1.0, 1.0, 1.0, 1.0, 1.0);
  // This call leaves its table open, hence the table end after it, which the style, view and UCS
  // calls above do without.
  dxf.EmitBlockRecords(w);
  w.WriteTableEnd();
  w.WriteSectionEnd();

  w.WriteSectionBlocks();
  // These three names have fixed handles for BLOCK and ENDBLK, so they do not shift the handles of
  // the entities that follow.
  for (const char* name : {"*Model_Space", "*Paper_Space", "*Paper_Space0"}) {
    dxf.EmitBlock(w, DL_BlockData{name, 0, 0, 0, 0});
    dxf.EmitBlockEnd(w, name);
  }
  w.WriteSectionEnd();

  w.WriteSectionEntities();
  // Both images live until the end of the function because EmitObjects reads them after the
  // entities section is closed.
  DL_ImageData first, second;
  first.file = "plan-1.png";
  first.width = 400;
  first.height = 300;
  first.ux = first.vy = 0.25;
  second.file = "plan-2.png";
  second.width = 64;
  second.height = 32;
  second.ux = second.vy = 0.5;
  // EmitObjects is handed just the first image and reaches the second through this link.
  first.next = &second;
  if (!d.entities) {
    // Definitions without images: handles of their own.
    first.defHandle = w.GetNextHandle();
    // GetNextHandle only looks at the counter. Without this step both definitions would carry the
    // same handle.
    w.IncHandle();
    second.defHandle = w.GetNextHandle();
    w.IncHandle();
  } else {
    // Colour 256 is BYLAYER; -999 and the empty line type mean unset, so no group is written for
    // them.
    const DL_Attributes pen1("1", 256, -999, "");
    dxf.EmitLine(w, 0, 0, 0, 100, 50.5, 0, pen1);
    // The 3 is the vertex count written in the entity's head, so exactly three EmitVertex calls
    // must follow before EmitPolylineEnd.
    dxf.EmitPolyline(w, 3, 0.35, 128, DL_Attributes("1", 3, 50, "BORDER"));
    dxf.EmitVertex(w, 0, 0, 0, 0);
    // A bulge is the tangent of a quarter of the arc's angle: tan(22.5 degrees) = 0.41421356...,
    // so the segment from (10, 0) to (10, 10) is a quarter circle.
    dxf.EmitVertex(w, 10, 0, 0, 0.41421356237309503);
    dxf.EmitVertex(w, 10, 10, 0, 0);
    dxf.EmitPolylineEnd(w);
    dxf.EmitCircle(w, 50, 50, 0, 12.5, pen1);

    DL_TextData t;
    t.ipx = 20;
    t.ipy = 30;
    // The alignment point is written because the justification below is not 0. Value 5 fits the
    // text between the insertion point and this one.
    t.apx = 44.45;
    t.apy = 30;
    t.height = 3.175;
    t.xScaleFactor = 1;
    t.text = d.text;
    // The name must be one that EmitStyleTable defines; the read-back lists KANJI2 among the
    // styles.
    t.style = "KANJI2";
    t.angle = 0;
    t.obliqueAngle = 15;
    t.hJustification = 5;
    dxf.EmitText(w, t, pen1);

    DL_HatchData solid;
    solid.solid = true;
    solid.numLoops = 1;
    dxf.EmitHatch(w, solid, pen1);
    // The 3 announces the edges of this loop, and numLoops above announces the loops. The three
    // lines run (0, 0), (10, 0), (10, 10) and back, so the boundary is closed.
    dxf.EmitHatchLoop(w, 1, 3);
    dxf.EmitHatchEdge(w, DL_HatchEdgeData{1, 0, 0, 10, 0});
    dxf.EmitHatchEdge(w, DL_HatchEdgeData{1, 10, 0, 10, 10});
    dxf.EmitHatchEdge(w, DL_HatchEdgeData{1, 10, 10, 0, 0});
    dxf.EmitHatchLoopEnd(w);
    // The pattern groups end the hatch record, so they come after its last loop.
    dxf.EmitHatchPattern(w, solid);

    DL_HatchData lines;
    lines.pattern = "ANSI31";
    lines.numLoops = 1;
    lines.angle = 0;
    lines.scale = 1;
    lines.lineAngle = 45;
    // The offset is perpendicular to the 45 degree lines and about 3.175 long, since 2.24506 times
    // the square root of 2 is 3.175.
    lines.offsetX = -2.2450640303996;
    lines.offsetY = 2.2450640303996;
    lines.doubleFlag = true;
    dxf.EmitHatch(w, lines, DL_Attributes("1", -999, -999, ""));
    dxf.EmitHatchLoop(w, 1, 2);
    // An arc edge is filled by member name because the positional form used for lines covers the
    // type and the two end points. This one runs from (75, 20) over the top to (65, 20), and the
    // line after it closes the half disc.
    DL_HatchEdgeData arc;
    arc.type = 2;
    arc.cx = 70;
    arc.cy = 20;
    arc.radius = 5;
    arc.angle1 = 0;
    arc.angle2 = 180;
    dxf.EmitHatchEdge(w, arc);
    dxf.EmitHatchEdge(w, DL_HatchEdgeData{1, 65, 20, 75, 20});
    dxf.EmitHatchLoopEnd(w);
    dxf.EmitHatchPattern(w, lines);

    first.ipx = 100;
    first.ipy = 10;
    // EmitImage writes a reference to a definition that does not exist yet and returns the handle
    // reserved for it. Storing it lets EmitObjects give the definition that same handle; otherwise
    // the image would point to nothing.
    first.defHandle = dxf.EmitImage(w, first, DL_Attributes("1", -999, -999, ""));
    second.ipx = 200;
    second.ipy = 10;
    second.defHandle = dxf.EmitImage(w, second, DL_Attributes("1", -999, -999, ""));
  }
  w.WriteSectionEnd();

  dxf.EmitObjects(w, &first);
  dxf.EmitObjectsEnd(w);
  w.WriteEof();
}

// Every test gets a fixture and a home folder of its own, which is why Names can be compared with
// an exact list.
class DxfFiles : public ::testing::Test {
 protected:
  kvtest::TTempHome home;
  std::string Path(const std::string& name) const { return home.root() + "/" + name; }

  // Writes the drawing to `name` through a file writer; the Close result.
  int Write(const std::string& name, const TDrawing& d) {
    DL_Dxf dxf;
    // Starting at -1 keeps a missing writer from looking like success when no error code was set.
    int error = -1;
    std::unique_ptr<DL_WriterA> w = dxf.OpenWriter(Path(name), 3, &error);
    EXPECT_TRUE(w) << error;
    if (!w) return error;
    WriteDrawing(dxf, *w, d);
    // Write errors surface here: the emit calls return nothing to check, so a full disk shows up
    // as the result of Close.
    return w->Close();
  }

  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(home.root()))
      if (e.is_regular_file()) names.push_back(e.path().filename());
    // Directory iteration has no defined order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    return names;
  }

  // ezdxf reads the file; prints its audit and what the checks need.
  std::string ReadBack(const std::string& file) {
    // Fixes are printed as lines of their own, so a file that ezdxf had to repair differs from the
    // expected text even when it counts 0 errors.
    const std::string script =
        "import sys, ezdxf\n"
        "doc = ezdxf.readfile(sys.argv[1])\n"
        "auditor = doc.audit()\n"
        "print('errors', len(auditor.errors))\n"
        "for e in auditor.errors: print(' error', e.code, e.message)\n"
        "for e in auditor.fixes: print(' fix', e.code, e.message)\n"
        "print('encoding', doc.encoding)\n"
        "root = doc.rootdict\n"
        "var = root['AcDbVariableDictionary']\n"
        "print('variables', var.dxftype(), var.dxf.handle,\n"
        "      *(n + '=' + var[n].value for n in ('DIMASSOC', 'HIDETEXT')))\n"
        "print('layouts', *sorted(doc.layouts.names()))\n"
        "print('layers', *(l.dxf.name for l in doc.layers))\n"
        "print('styles', *(s.dxf.name for s in doc.styles))\n"
        "print('imagedefs', *(d.dxf.filename for d in doc.objects.query('IMAGEDEF')))\n"
        "for e in doc.modelspace():\n"
        "    line = [e.dxftype(), e.dxf.layer]\n"
        "    if e.dxftype() == 'TEXT': line.append(ascii(e.dxf.text))\n"
        "    if e.dxftype() == 'IMAGE': line.append(e.image_def.dxf.filename)\n"
        "    if e.dxftype() == 'LWPOLYLINE': line.append(str(list(e.get_points('xyb'))))\n"
        "    print(*line)\n";
    // Both outputs land in the test's home folder, so Names would list them after a call of
    // ReadBack.
    const std::string out = Path("ezdxf.txt"), err = Path("ezdxf.err");
    const int rc = kvtest::RunTool({"/usr/bin/python3", "-c", script, file}, out, err);
    EXPECT_EQ(rc, 0) << kvtest::ReadText(err);
    return kvtest::ReadText(out);
  }

  // The committed file, or, with KORVANE_UPDATE_GOLDEN set, the file written
  // now in its place.
  void ExpectGolden(const std::string& written, const std::string& golden) {
    const std::string path = kGoldenFolder + golden;
    // It is enough that the variable exists, even if empty. The comparison below then reads back
    // what was just written, so it says nothing about the writer in that run.
    if (std::getenv("KORVANE_UPDATE_GOLDEN")) kvtest::WriteText(path, kvtest::ReadText(written));
    const std::string expected = kvtest::ReadText(path);
    ASSERT_FALSE(expected.empty()) << path;
    // Comparing inside EXPECT_TRUE makes a failure print the two paths rather than two whole
    // files.
    EXPECT_TRUE(kvtest::ReadText(written) == expected) << written << " differs from " << path;
  }

  static bool HaveEzdxf() {
    return kvtest::RunTool({"/usr/bin/python3", "-c", "import ezdxf"}, "/dev/null") == 0;
  }
};

TEST_F(DxfFiles, TheSkeletonEqualsTheCommittedFile) {
  ASSERT_EQ(Write("skeleton.dxf", TDrawing{}), 0);
  ExpectGolden(Path("skeleton.dxf"), "skeleton.dxf");
  // The folder holds the output alone, so no temporary file outlives a successful Close.
  EXPECT_EQ(Names(), std::vector<std::string>{"skeleton.dxf"});
}

TEST_F(DxfFiles, OneEntityOfEachKindEqualsTheCommittedFile) {
  ASSERT_EQ(Write("entities.dxf", TDrawing{0, true}), 0);
  ExpectGolden(Path("entities.dxf"), "entities.dxf");
}

TEST_F(DxfFiles, EzdxfReadsBothWithoutAuditErrors) {
  if (!HaveEzdxf()) GTEST_SKIP() << "python3-ezdxf is not installed";
  ASSERT_EQ(Write("skeleton.dxf", TDrawing{}), 0);
  const std::string common =
      "errors 0\n"
      "encoding cp932\n"
      "variables DICTIONARY 3C DIMASSOC=2 HIDETEXT=1\n"
      "layouts Layout1 Layout2 Model\n"
      "layers 0 DEFPOINTS 1\n"
      "styles Standard KANJI KANJI2 ChineseBig5 ChineseGB2312 HANGEUL\n"
      "imagedefs plan-1.png plan-2.png\n";
  EXPECT_EQ(ReadBack(Path("skeleton.dxf")), common);
  ASSERT_EQ(Write("entities.dxf", TDrawing{0, true}), 0);
  std::string entities = common;
  // The skeleton reserves two handles by hand. The entities take ten: one each for the line,
  // polyline, circle, text and two hatches, and two for each image. Eight more than the skeleton
  // moves the dictionary from 3C to 44.
  entities.replace(entities.find("DICTIONARY 3C"), 13, "DICTIONARY 44");
  EXPECT_EQ(ReadBack(Path("entities.dxf")),
            entities +
                "LINE 1\n"
                "LWPOLYLINE 1 [(0.0, 0.0, 0.0), (10.0, 0.0, 0.414213562373095), (10.0, 10.0, 0.0)]\n"
                "CIRCLE 1\n"
                "TEXT 1 'Korvane'\n"
                "HATCH 1\n"
                "HATCH 1\n"
                "IMAGE 1 plan-1.png\n"
                "IMAGE 1 plan-2.png\n");
}

TEST_F(DxfFiles, ATextInShiftJisReadsBackInJapanese) {
  if (!HaveEzdxf()) GTEST_SKIP() << "python3-ezdxf is not installed";
  // "日本語の図面" in code page 932.
  TDrawing d{0, true, "\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x90\x7d\x96\xca"};
  // Two of the characters have 7B and 7D as second bytes, the codes of the braces in ASCII, so the
  // writer must pass the bytes through unchanged.
  ASSERT_EQ(Write("sjis.dxf", d), 0);
  const std::string out = ReadBack(Path("sjis.dxf"));
  EXPECT_NE(out.find("encoding cp932\n"), std::string::npos) << out;
  // The script prints the text through ascii(), so the check does not depend on the encoding of
  // Python's output.
  EXPECT_NE(out.find("TEXT 1 '\\u65e5\\u672c\\u8a9e\\u306e\\u56f3\\u9762'\n"), std::string::npos) << out;
}

TEST_F(DxfFiles, TheLanguageChoosesTheCodePage) {
  // The index is the language number; 0 and 5 both give ANSI_932.
  const char* pages[] = {"ANSI_932", "ANSI_1252", "ANSI_949", "ANSI_936", "ANSI_950", "ANSI_932"};
  for (int language = 0; language <= 5; ++language) {
    SCOPED_TRACE(language);
    // A writer on which Create was not called collects its output in memory, where Text returns
    // it.
    DL_WriterA w;
    DL_Dxf().EmitHeader(w, language);
    EXPECT_EQ(w.Text(), std::string("999\r\nTamberlyn corporation\r\n  0\r\nSECTION\r\n  2\r\nHEADER\r\n"
                                    "  9\r\n$ACADVER\r\n  1\r\nAC1015\r\n  9\r\n$DWGCODEPAGE\r\n  3\r\n") +
                            pages[language] + "\r\n  9\r\n$HANDSEED\r\n  5\r\nFFFFFF\r\n");
  }
}

TEST_F(DxfFiles, AFailedWriteLeavesNoFileAndKeepsAnOldOne) {
  // No folder: the file cannot be created.
  DL_Dxf dxf;
  // Starting at 0 proves that OpenWriter itself stored the error.
  int error = 0;
  EXPECT_EQ(dxf.OpenWriter(Path("no/such/folder/x.dxf"), 3, &error), nullptr);
  EXPECT_EQ(error, ENOENT);
  DL_WriterA direct;
  EXPECT_EQ(direct.Create(Path("no/such/folder/x.dxf"), 3), ENOENT);
  EXPECT_TRUE(direct.OpenFailed());
  // After a failed Create the groups are dropped, and Close returns the creation error once more.
  direct.WriteEof();
  EXPECT_EQ(direct.Text(), "");
  EXPECT_EQ(direct.Close(), ENOENT);

  // A full disk: the file grows past the limit.
  int rc = 0;
  {
    // The limit holds just for this block, so the files written later in the test are not affected
    // by it.
    kvtest::TFileSizeLimit limit(4096);
    rc = Write("full.dxf", TDrawing{0, true});
  }
  EXPECT_EQ(rc, EFBIG);
  kvtest::WriteText(Path("old.dxf"), "old");
  {
    kvtest::TFileSizeLimit limit(4096);
    rc = Write("old.dxf", TDrawing{0, true});
  }
  EXPECT_EQ(rc, EFBIG);
  // The old contents survive, so the target must not be truncated before the new file is complete.
  EXPECT_EQ(kvtest::ReadText(Path("old.dxf")), "old");
  // Neither the output nor a temporary file is left.
  EXPECT_EQ(Names(), std::vector<std::string>{"old.dxf"});

  // A writer given up before Close leaves nothing either.
  {
    // The writer is destroyed at the end of the block without a Close, and its partial output must
    // go with it.
    std::unique_ptr<DL_WriterA> w = dxf.OpenWriter(Path("dropped.dxf"), 3);
    ASSERT_TRUE(w);
    dxf.EmitHeader(*w, 0);
  }
  EXPECT_EQ(Names(), std::vector<std::string>{"old.dxf"});
}

TEST_F(DxfFiles, ALargeFileIsWrittenWhole) {
  // Many times the writer's buffer: every group arrives, in order.
  DL_Dxf dxf;
  std::unique_ptr<DL_WriterA> w = dxf.OpenWriter(Path("big.dxf"), 3);
  ASSERT_TRUE(w);
  // The same calls go to a writer in memory, so a difference points at the file output and not at
  // the formatting.
  DL_WriterA memory;
  const DL_Attributes a("1", 256, -999, "");
  for (int i = 0; i < 20000; ++i) {
    dxf.EmitLine(*w, i, i * 0.5, 0, i + 1, i * 0.25, 0, a);
    dxf.EmitLine(memory, i, i * 0.5, 0, i + 1, i * 0.25, 0, a);
  }
  ASSERT_EQ(w->Close(), 0);
  // 2 << 20 is 2097152 bytes, about 105 for each of the 20000 lines, which makes sure that the
  // test really is large.
  EXPECT_GT(memory.Text().size(), std::size_t(2) << 20);
  EXPECT_TRUE(kvtest::ReadText(Path("big.dxf")) == memory.Text());
}

}  // namespace
}  // namespace kv
