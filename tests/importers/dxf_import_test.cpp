// The DXF importer's contract: codes, the output file and its name, the
// information text, the limit marks, and real files.
#include "importers/dxf/dxf_import.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "app/open_drawing.h"
#include "importers/dxf/dxf_handlers.h"
#include "importers/dxf/dxf_reader.h"
#include "importers/importers.h"
#include "program/open_dispatcher.h"
#include "program/program_context.h"
#include "program/settings.h"
#include "program/work_folder.h"
#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;

std::string Header() {
  kv::TSettings s;
  kv::TDxfOutput o(s, -1);
  o.WriteDxfHpglHeader();
  return o.Text();
}

const std::string kEmptyInfo =
    "<<DXF,DWG information>>\r\n"
    "  Version = AC1015:2000,2002\r\n"
    "  HEADER $DIMSCALE = 1\r\n"
    "  Scale = 1\r\n"
    "  CharSet = SHIFTJIS_CHARSET\r\n";

class DxfImport : public ::testing::Test {
 protected:
  kvtest::TTempHome home_;
  kv::TSettings settings_;
  std::string work_ = home_.root() + "/work";

  void SetUp() override { fs::create_directories(work_); }

  int Import(const std::string& input, kv::TImportResult& r) {
    kv::TImporterTable table{};
    kv::RegisterImporters(table);
    return table[kv::ftDxf]({input, settings_, work_}, r);
  }
  std::string File(const std::string& name, const std::string& text) {
    const std::string p = home_.root() + "/" + name;
    kvtest::WriteText(p, text);
    return p;
  }
  std::vector<std::string> TempFiles() const {
    std::vector<std::string> names;
    std::error_code ec;
    // The run's own folder in Temp holds them.
    for (const auto& e : fs::directory_iterator(kv::TemporaryFolder(work_), ec))
      names.push_back(e.path().filename());
    return names;
  }
};

TEST_F(DxfImport, ADrawingOfNothingGivesTheHeaderAndTheInformationText) {
  kv::TImportResult r;
  ASSERT_EQ(Import(File("nothing.dxf", "0\nEOF\n"), r), 0);
  EXPECT_EQ(kvtest::ReadText(r.hpglPath), Header());
  EXPECT_EQ(r.info, kEmptyInfo);
}

// Entities without a drawer in this build would be counted and named, so
// that an open never passes a partial drawing off as the whole; every kind
// has its drawer now, and tables alone say nothing either.
TEST_F(DxfImport, DrawnTextsAndHatchesAreNotReported) {
  kv::TImportResult r;
  ASSERT_EQ(Import(File("line.dxf",
                        "0\nSECTION\n2\nENTITIES\n0\nLINE\n8\n0\n10\n0\n20\n0\n11\n1\n21\n1\n"
                        "0\nTEXT\n8\n0\n10\n0\n20\n0\n40\n1\n1\nA\n0\nHATCH\n8\n0\n0\nENDSEC\n0\nEOF\n"),
                   r),
            0);
  // The TEXT and the HATCH are drawn: nothing is reported.
  EXPECT_EQ(r.message, "");
  kv::TImportResult empty;
  ASSERT_EQ(Import(File("tables.dxf", "0\nSECTION\n2\nENTITIES\n0\nENDSEC\n0\nEOF\n"), empty), 0);
  EXPECT_EQ(empty.message, "");
}

TEST_F(DxfImport, TemporaryOutputIsNamedAfterTheInputAndUnique) {
  const std::string in = File("plan.v2.dxf", "0\nEOF\n");
  kv::TImportResult a, b;
  ASSERT_EQ(Import(in, a), 0);
  ASSERT_EQ(Import(in, b), 0);
  EXPECT_NE(a.hpglPath, b.hpglPath);
  for (const std::string& p : {a.hpglPath, b.hpglPath}) {
    EXPECT_TRUE(p.starts_with(kv::TemporaryFolder(work_) + "/plan.v2-")) << p;
    EXPECT_TRUE(p.ends_with(".hgl")) << p;
  }
  EXPECT_EQ(TempFiles().size(), 2u);

  // Without a work folder: $TMPDIR.
  const std::string tmp = home_.root() + "/tmp";
  fs::create_directories(tmp);
  const char* saved = std::getenv("TMPDIR");
  const std::string savedValue = saved ? saved : "";
  ::setenv("TMPDIR", tmp.c_str(), 1);
  kv::TImportResult c;
  EXPECT_EQ(kv::ReadDxfFile({in, settings_}, c), 0);
  saved ? ::setenv("TMPDIR", savedValue.c_str(), 1) : ::unsetenv("TMPDIR");
  // Its own folder there.
  EXPECT_TRUE(c.hpglPath.starts_with(tmp + "/conv-" + std::to_string(::getpid()) + "-")) << c.hpglPath;
  EXPECT_EQ(fs::path(c.hpglPath).filename().string().substr(0, 8), "plan.v2-") << c.hpglPath;
}

TEST_F(DxfImport, FailuresGiveTheirCodes) {
  const std::string folder = home_.root() + "/a folder.dxf";
  fs::create_directories(folder);
  const std::string fifo = home_.root() + "/pipe.dxf";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The 22-byte sentinel of a binary DXF.
  const std::string binary = File(
      "binary.dxf", std::string("AutoCAD Binary DXF\r\n\x1a", 21) + std::string(1, '\0') + "\x00\x00rest");

  struct Case {
    const char* what;
    std::string input;
    int code;
    bool headerOnly;  // else nothing is written
  };
  const Case cases[] = {
      {"missing", home_.root() + "/none.dxf", 1, false},
      {"a folder", folder, 1, false},
      {"a FIFO", fifo, 1, false},
      {"a binary DXF", binary, -1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kv::TImportResult r;
    EXPECT_EQ(Import(c.input, r), c.code);
    if (c.headerOnly) {
      EXPECT_EQ(kvtest::ReadText(r.hpglPath), Header());
      EXPECT_EQ(r.info, "");
      ::unlink(r.hpglPath.c_str());
    } else {
      EXPECT_EQ(r.hpglPath, "");
    }
    EXPECT_TRUE(TempFiles().empty());
  }

  // An output that cannot be created: its errno.
  kv::TImportResult named;
  named.hpglPath = home_.root() + "/no such folder/out.hgl";
  EXPECT_EQ(Import(File("ok.dxf", "0\nEOF\n"), named), ENOENT);
}

TEST_F(DxfImport, UnreadableInputLeavesTheHeaderOnly) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  const std::string in = File("locked.dxf", "0\nSECTION\n");
  ASSERT_EQ(::chmod(in.c_str(), 0), 0);
  kv::TImportResult r;
  EXPECT_EQ(Import(in, r), -1);
  EXPECT_EQ(kvtest::ReadText(r.hpglPath), Header());
  EXPECT_EQ(r.info, "");

  // An output folder without write permission.
  const std::string ro = home_.root() + "/read-only";
  fs::create_directories(ro);
  ASSERT_EQ(::chmod(ro.c_str(), 0500), 0);
  kv::TImportResult named;
  named.hpglPath = ro + "/out.hgl";
  EXPECT_EQ(Import(File("ok.dxf", "0\nEOF\n"), named), EACCES);
}

// An empty file is no drawing: the open fails with the reason (a file of
// no entities is an empty drawing, above).
TEST_F(DxfImport, AnEmptyFileIsRefusedWithItsReason) {
  kv::TImportResult empty;
  EXPECT_EQ(Import(File("empty.dxf", ""), empty), -1);
  EXPECT_EQ(empty.message, "the file is empty: it holds no DXF group code and value");
  EXPECT_FALSE(fs::exists(empty.hpglPath) && !empty.hpglPath.empty());
}

TEST_F(DxfImport, LineEndsDoNotChangeTheOutput) {
  const std::vector<std::string> lines = {
      "999", "dxflib 2.0.4.8", "0", "SECTION", "2", "HEADER", "9", "$DIMSCALE", "40", "2.0",
      "0",   "ENDSEC",         "0", "EOF"};
  std::string out[3], info[3];
  const char* ends[] = {"\n", "\r", "\r\n"};
  for (int i = 0; i < 3; ++i) {
    std::string text;
    for (const std::string& l : lines) text += l + ends[i];
    kv::TImportResult r;
    r.hpglPath = home_.root() + "/out" + std::to_string(i) + ".hgl";
    ASSERT_EQ(Import(File("in" + std::to_string(i) + ".dxf", text), r), 0);
    out[i] = kvtest::ReadText(r.hpglPath);
    info[i] = r.info;
  }
  EXPECT_EQ(out[1], out[0]);
  EXPECT_EQ(out[2], out[0]);
  EXPECT_EQ(info[1], info[0]);
  EXPECT_EQ(info[2], info[0]);
}

// ---- damage, documents and what is not drawn -------------------------------------------

const std::string kLine = "0\nLINE\n8\n0\n10\n0\n20\n0\n11\n10\n21\n5\n";
const std::string kEntities = "0\nSECTION\n2\nENTITIES\n" + kLine + "0\nENDSEC\n0\nEOF\n";

// A damaged file is never read as a good one: its pairs that cannot be
// read and an end inside a section are counted in the error code, and the
// message says where.
TEST_F(DxfImport, DamageIsCountedAndNamed) {
  std::string garbled = kEntities;
  garbled.replace(garbled.find("10\n0\n20"), 2, "1O");  // letter O for a zero
  garbled.replace(garbled.find("21\n5"), 2, "2l");
  std::string nuls = "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nLAYER\n0\nLAYER\n2\nL" + std::string(3, '\0') +
                     "\n70\n0\n0\nENDTAB\n0\nENDSEC\n" + kEntities;
  std::string random = "0\nSECTION\n2\nENTITIES\n";
  uint32_t x = 12345;
  for (int i = 0; i < 400; ++i) {
    x = x * 1103515245u + 12345u;
    random += char(x >> 24);
  }
  const std::string cut = kEntities.substr(0, kEntities.find("11\n10"));
  struct Case {
    const char* what;
    std::string text;
    int minimum, maximum;  // the read error count
    std::vector<std::string> said;
  };
  const Case cases[] = {
      {"NUL bytes in a table",
       nuls,
       1,
       1,
       {"1 group pair could not be read (a NUL byte)", "the first at line 11."}},
      {"random bytes after a SECTION", random, 1, 400, {"The file ends inside the section begun at line 1"}},
      {"mostly lines that are not codes",
       "0\nSECTION\n2\nENTITIES\nx\ny\nz\nw\nv\nu\n",
       3,
       4,
       {"3 group code lines are not a whole number, the first at line 5: they are most of the file, it is no "
        "DXF "
        "file."}},
      {"no section, lines that are not codes",
       "0\nLINE\nnot a code\n10\n",
       1,
       1,
       {"1 group code line is not a whole number, the first at line 3: the file has no section, it is no DXF "
        "file."}},
      {"cut short in an entity",
       cut,
       1,
       1,
       {"The file ends inside the section begun at line 1, without ENDSEC and EOF: it is cut short."}},
      {"no pair at all",
       std::string("garbage\0\x01", 9),
       1,
       1,
       {"The file ends with line 1 without a value line: no group pair could be read, it is no DXF file."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kv::TImportResult r;
    const int code = Import(File("damaged.dxf", c.text), r);
    EXPECT_GE(code, c.minimum);
    EXPECT_LE(code, c.maximum);
    for (const std::string& s : c.said) EXPECT_NE(r.message.find(s), std::string::npos) << r.message;
    ::unlink(r.hpglPath.c_str());
  }

  // A few code lines that are not numbers are read as code 0, as the
  // format's readers do, and named; the file is drawn.
  {
    kv::TImportResult r;
    EXPECT_EQ(Import(File("garbled.dxf", garbled), r), 0);
    EXPECT_NE(
        r.message.find("2 lines where a group code belongs are not a whole number (the first at line 9); "
                       "each was read as code 0"),
        std::string::npos)
        << r.message;
    ::unlink(r.hpglPath.c_str());
  }

  // What the reader takes as it stands: blanks around a code, blank lines
  // and an end-of-file mark after EOF, a file of no section at all.
  const std::string fine[] = {
      "  0 \nSECTION\n2\nENTITIES\n" + kLine + "0\nENDSEC\n0\nEOF\n\n\n\x1a",
      "0\nSECTION\n2\nENTITIES\n" + kLine + "0\nENDSEC\n",
      "0\nEOF\n",
  };
  for (const std::string& text : fine) {
    kv::TImportResult r;
    EXPECT_EQ(Import(File("fine.dxf", text), r), 0) << text;
    EXPECT_EQ(r.message, "");
    ::unlink(r.hpglPath.c_str());
  }
}

// The open reports the importer's code with the reason after it, and the
// drawing is not replaced.
TEST_F(DxfImport, TheOpenNamesTheDamage) {
  kvtest::TRecordingSink sink;
  kv::TProgramContext program;
  program.run.MessageSink = &sink;
  program.run.RunMode = ' ';
  program.run.WorkFolder = work_;
  kv::RegisterImporters(program.importers);
  const std::string bad = File("cut.dxf", kEntities.substr(0, kEntities.find("11\n10")));
  kv::TDrawing d;
  EXPECT_EQ(kv::OpenDrawingFile(program, d, bad).status, 1);
  ASSERT_EQ(sink.messages.size(), 1u);
  EXPECT_EQ(sink.messages[0],
            "File=" + bad +
                " : Can not open file ! code=1\r\n"
                "The file ends inside the section begun at line 1, without ENDSEC and EOF: it "
                "is cut short.");
  EXPECT_TRUE(TempFiles().empty());
}

// A text whose second line stands where the next code belongs, as some
// writers put a text of two lines: the file is read as if the line were
// not there, and the open names it.
TEST_F(DxfImport, ATextsSecondLineIsNamedAndWhatFollowsIsRead) {
  const std::string head = "0\nSECTION\n2\nENTITIES\n0\nTEXT\n8\n0\n10\n0\n20\n0\n40\n2\n1\nLine one\n";
  const std::string tail = "0\nLINE\n8\n0\n10\n0\n20\n0\n11\n500\n21\n300\n0\nENDSEC\n0\nEOF\n";
  kv::TImportResult plain, stray;
  ASSERT_EQ(Import(File("plain.dxf", head + tail), plain), 0);
  ASSERT_EQ(Import(File("stray.dxf", head + "Line two\n" + tail), stray), 0);
  EXPECT_EQ(kvtest::ReadText(stray.hpglPath), kvtest::ReadText(plain.hpglPath));
  EXPECT_EQ(
      stray.message,
      "1 line where a group code belongs is not a whole number (the first at line 17); each was read as "
      "code 0, which ends the entity it stands in.");
  ::unlink(plain.hpglPath.c_str());
  ::unlink(stray.hpglPath.c_str());
}

// A file of several documents (one per plot) is read through every EOF
// onto one page, and the open message says so.
TEST_F(DxfImport, SeveralDocumentsAreNamed) {
  std::string second = kEntities;
  second.replace(second.find("11\n10"), 5, "11\n20");
  kv::TImportResult r;
  r.hpglPath = home_.root() + "/two.hgl";
  ASSERT_EQ(Import(File("two.dxf", kEntities + second), r), 0);
  EXPECT_EQ(r.message,
            "The file holds 2 DXF documents (each ended by EOF); all of them are drawn on one page.");
  const std::string hpgl = kvtest::ReadText(r.hpglPath);
  EXPECT_NE(hpgl.find("PA400,200"), std::string::npos);
  EXPECT_NE(hpgl.find("PA800,200"), std::string::npos);
  // One document, or one with content after its EOF.
  kv::TImportResult one, after;
  ASSERT_EQ(Import(File("one.dxf", kEntities), one), 0);
  EXPECT_EQ(one.message, "");
  ASSERT_EQ(Import(File("after.dxf", kEntities + "0\nSECTION\n2\nENTITIES\n0\nENDSEC\n"), after), 0);
  EXPECT_EQ(after.message, r.message);
}

// Entities whose drawing is beyond this reader are counted by kind.
TEST_F(DxfImport, WhatIsNotDrawnIsCounted) {
  std::string splineKnots, splinePoints;
  for (int i = 0; i < 54; ++i) splineKnots += "40\n" + std::to_string(i < 27 ? 0 : 1) + "\n";
  for (int i = 0; i < 27; ++i) splinePoints += "10\n" + std::to_string(i) + "\n20\n0\n30\n0\n";
  const std::string text =
      "0\nSECTION\n2\nENTITIES\n"
      // A hatch whose one loop is a spline given by fit points only.
      "0\nHATCH\n8\n0\n70\n1\n91\n1\n92\n1\n93\n1\n72\n4\n94\n3\n95\n0\n96\n0\n97\n3\n"
      "11\n0\n21\n0\n11\n5\n21\n5\n11\n10\n21\n0\n97\n0\n75\n0\n76\n1\n98\n0\n"
      // A polyface mesh of three vertices and one face.
      "0\nPOLYLINE\n8\n0\n66\n1\n70\n64\n71\n3\n72\n1\n"
      "0\nVERTEX\n8\n0\n70\n192\n10\n0\n20\n0\n0\nVERTEX\n8\n0\n70\n192\n10\n10\n20\n0\n"
      "0\nVERTEX\n8\n0\n70\n192\n10\n0\n20\n10\n0\nVERTEX\n8\n0\n70\n128\n71\n1\n72\n2\n73\n3\n"
      "0\nSEQEND\n"
      // A spline given by fit points only, as some writers keep a curve.
      "0\nSPLINE\n8\n0\n70\n8\n71\n3\n72\n0\n73\n0\n74\n3\n11\n0\n21\n0\n31\n0\n11\n5\n21\n5\n31\n0\n"
      "11\n10\n21\n0\n31\n0\n"
      // A spline of degree 26.
      "0\nSPLINE\n8\n0\n71\n26\n72\n54\n73\n27\n" +
      splineKnots + splinePoints + "0\nENDSEC\n0\nEOF\n";
  kv::TImportResult r;
  r.hpglPath = home_.root() + "/kinds.hgl";
  ASSERT_EQ(Import(File("kinds.dxf", text), r), 0);
  EXPECT_EQ(r.message,
            "Not drawn: 1 hatch spline edge given by fit points only, 1 spline given by fit points only, "
            "1 polyface mesh, 1 spline of a degree "
            "above 25: drawing them is not available in this build.");
  // The polyface mesh's vertices are not drawn as a line either.
  EXPECT_EQ(kvtest::ReadText(r.hpglPath).find("PA400,0"), std::string::npos);
}

TEST(DxfCharset, ByTheLocalesLanguage) {
  struct Case {
    const char* locale;
    uint8_t charset;
  };
  for (const Case c : {Case{"ja_JP.UTF-8", 128}, Case{"ko_KR.UTF-8", 129}, Case{"zh_CN.UTF-8", 134},
                       Case{"zh_SG", 134}, Case{"zh_TW.Big5", 136}, Case{"zh_HK.UTF-8@stroke", 136},
                       Case{"zh", 128}, Case{"de_DE.UTF-8", 128}, Case{"C", 128}, Case{"", 128}})
    EXPECT_EQ(kv::DxfCharsetOfLocale(c.locale), c.charset) << c.locale;
}

// ---- limit marks and the information text ------------------------------------------

struct LimitRun {
  std::string written, info;
};

LimitRun ReadWithLimits(kv::TSettings s, double x0, double y0, double x1, double y1,
                        const std::string& text) {
  kv::TDxfOutput out(s, -1);
  kv::TDxfReader r(s, out, kv::DxfHandlers());
  r.LimMinSet = r.LimMaxSet = true;
  r.LimMin = {x0, y0};
  r.LimMax = {x1, y1};
  kv::TDxfLineSource src(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  LimitRun run;
  kv::RunDxfParser(src, r, run.info);
  run.written = out.Text();
  return run;
}

TEST(DxfLimits, MarksAtTheFirstEndOfSectionOnly) {
  kv::TSettings s;
  s.DrawSizeMode = 1;
  const std::string twoSections = "0\nSECTION\n0\nENDSEC\n0\nSECTION\n0\nENDSEC\n0\nEOF\n";
  EXPECT_EQ(ReadWithLimits(s, 0, 0, 420, 297, twoSections).written,
            "SP0;PW0,0;PA0,0PD;PA1,0PU;PA16800,11880PD;PA16799,11880");
  // Limits not more than 0.1 apart in both directions, or another DrawSize: nothing.
  EXPECT_EQ(ReadWithLimits(s, 0, 0, 0.05, 297, twoSections).written, "");
  EXPECT_EQ(ReadWithLimits(s, 0, 0, 420, 0.1, twoSections).written, "");
  // The first ENDSEC passed without limits set: never again.
  EXPECT_EQ(ReadWithLimits(s, 0, 0, 420, 297, "0\nENDSEC\n0\nEOF\n").written.size(), 55u);
  s.DrawSizeMode = 0;
  EXPECT_EQ(ReadWithLimits(s, 0, 0, 420, 297, twoSections).written, "");
  // The reading scale applies.
  s.DrawSizeMode = 1;
  s.DxfUseDimScale = false;
  s.DxfScale = 2;
  EXPECT_EQ(ReadWithLimits(s, 0, 0, 420, 297, twoSections).written,
            "SP0;PW0,0;PA0,0PD;PA2,0PU;PA33600,23760PD;PA33598,23760");
}

TEST(DxfLimits, InformationTextNamesTheLimitsInTheDisplayUnit) {
  kv::TSettings s;
  s.DxfUseDimScale = false;
  s.DxfScale = 0.5;
  s.LengthUnitIndex = 1;  // cm
  const LimitRun run = ReadWithLimits(s, -10, 5, 410, 302, "");
  EXPECT_EQ(run.info,
            "<<DXF,DWG information>>\r\n"
            "  Version = AC1015:2000,2002\r\n"
            "  HEADER $DIMSCALE = 1\r\n"
            "  Scale = 0.5\r\n"
            "  Drawing lower left coordinates = -0.500cm,0.250cm\r\n"
            "  Drawing upper right coordinates = 20.500cm,15.100cm\r\n"
            "  Paper size(width, height) = 21.000cm,14.850cm\r\n"
            "  CharSet = SHIFTJIS_CHARSET\r\n");
}

// ---- real files ------------------------------------------------------------------------

TEST_F(DxfImport, EveryLibrecadSampleReads) {
  const fs::path root = "/usr/share/librecad";
  if (!fs::is_directory(root)) GTEST_SKIP() << "librecad-data is not installed (scripts/install-deps)";
  int files = 0;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string ext = e.path().extension();
    if (ext != ".dxf" && ext != ".DXF") continue;
    kv::TImportResult r;
    const int code = Import(e.path(), r);
    EXPECT_EQ(code, 0) << e.path();
    EXPECT_TRUE(r.info.starts_with("<<DXF,DWG information>>")) << e.path();
    ::unlink(r.hpglPath.c_str());
    ++files;
  }
  EXPECT_GT(files, 1000);
  EXPECT_TRUE(TempFiles().empty());
}

}  // namespace
