// The IGES importer on the importer contract: its files, its codes, the
// open dispatcher's report, and real files written by another system.
#include "importers/iges/iges_import.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "app/open_drawing.h"
#include "hpgl/interpret.h"
#include "importers/importers.h"
#include "program/open_dispatcher.h"
#include "program/program_context.h"
#include "program/settings.h"
#include "program/work_folder.h"
#include "tests/importers/iges_test_file.h"
#include "tests/test_support.h"

namespace fs = std::filesystem;

namespace {

kvtest::TIgesFile OneLine() {
  kvtest::TIgesFile f;
  kvtest::TIgesEntity e;
  e.params = "110,0.,0.,0.,10.,0.,0.;";
  f.Add(e);
  return f;
}

}  // namespace

TEST(IgesImport, FilesAndCodes) {
  kvtest::TTempHome home;
  const std::string work = home.root() + "/work";
  const std::string input = home.root() + "/part.igs";
  kvtest::WriteText(input, OneLine().Text());
  kv::TSettings s;

  // An empty output path: a new file in the work folder's Temp each time.
  kv::TImportResult a, b;
  ASSERT_EQ(kv::ReadIgesFile({input, s, work}, a), 0) << a.message;
  ASSERT_EQ(kv::ReadIgesFile({input, s, work}, b), 0);
  EXPECT_EQ(a.message, "");
  EXPECT_NE(a.hpglPath, b.hpglPath);
  EXPECT_EQ(fs::path(a.hpglPath).parent_path(), fs::path(kv::TemporaryFolder(work)));
  EXPECT_EQ(fs::path(a.hpglPath).filename().string().rfind("part-", 0), 0u) << a.hpglPath;
  EXPECT_EQ(kvtest::ReadText(a.hpglPath),
            std::string(kv::TIgesReader::kHeader) + "SP1;PW0,1;PA0,0PD;PA400,0");
  EXPECT_EQ(a.info.rfind("<<IGES information>>\r\n  Start Section information = \r\n   a test file\r\n", 0),
            0u);
  fs::remove(a.hpglPath);
  fs::remove(b.hpglPath);

  // A named output is written there.
  kv::TImportResult named;
  named.hpglPath = home.root() + "/named.hgl";
  ASSERT_EQ(kv::ReadIgesFile({input, s, work}, named), 0);
  EXPECT_EQ(named.hpglPath, home.root() + "/named.hgl");
  EXPECT_TRUE(fs::exists(named.hpglPath));

  // Inputs that cannot be read: their errno, nothing written.
  struct TCase {
    std::string path;
    int code;
  };
  const TCase kCases[] = {{home.root() + "/missing.igs", ENOENT}, {home.root(), EISDIR}};
  for (const TCase& c : kCases) {
    kv::TImportResult r;
    EXPECT_EQ(kv::ReadIgesFile({c.path, s, work}, r), c.code) << c.path;
    EXPECT_TRUE(r.hpglPath.empty());
    EXPECT_EQ(r.info, "<<IGES information>>\r\n");
  }
  const std::string fifo = home.root() + "/fifo.igs";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  kv::TImportResult r;
  EXPECT_EQ(kv::ReadIgesFile({fifo, s, work}, r), ENXIO);

  // A format error: -1 with its message; the output stays for the caller.
  const std::string bad = home.root() + "/bad.igs";
  kvtest::WriteText(bad, "not an IGES file\n");
  kv::TImportResult f;
  EXPECT_EQ(kv::ReadIgesFile({bad, s, work}, f), -1);
  EXPECT_EQ(f.message, "GLOVAL section length <>80\r\nGlobal section, line 1.");
  EXPECT_TRUE(fs::exists(f.hpglPath));
  fs::remove(f.hpglPath);

  // An output folder that cannot be written: its errno.
  if (::geteuid() != 0) {
    const std::string temp = kv::TemporaryFolder(work);
    fs::permissions(temp, fs::perms::owner_read | fs::perms::owner_exec);
    kv::TImportResult ro;
    EXPECT_EQ(kv::ReadIgesFile({input, s, work}, ro), EACCES);
    fs::permissions(temp, fs::perms::owner_all);
  }
}

TEST(IgesImport, RegisteredImporterOpensAndReports) {
  kvtest::TTempHome home;
  kvtest::TRecordingSink sink;
  kv::TProgramContext program;
  program.run.MessageSink = &sink;
  program.run.RunMode = ' ';
  program.run.WorkFolder = home.root() + "/work";
  kv::RegisterImporters(program.importers);
  ASSERT_NE(program.importers[kv::ftIges], nullptr);
  program.settings.ExtensionLists[6] = "igs;iges";

  // Every entity type of the dispatch is drawn: no message. (A ruled
  // surface without its second curve draws nothing.)
  const std::string good = home.root() + "/good.iges";
  kvtest::TIgesFile withNote = OneLine();
  kvtest::TIgesEntity note;
  note.type = 118;
  note.params = "118,0;";
  withNote.Add(note);
  kvtest::WriteText(good, withNote.Text());
  kv::TDrawing d;
  EXPECT_EQ(kv::OpenDrawingFile(program, d, good).status, 0);
  EXPECT_EQ(sink.messages, std::vector<std::string>{});
  EXPECT_EQ(program.open.FileInformationText.rfind("<<IGES information>>\r\n", 0), 0u);
  EXPECT_TRUE(kvtest::ScratchLeft(program.run.WorkFolder + "/Temp").empty());

  const std::string bad = home.root() + "/bad.igs";
  kvtest::TIgesFile f = OneLine();
  f.entities[0].params = "116,0.,0.,0.;";
  kvtest::WriteText(bad, f.Text());
  EXPECT_EQ(kv::OpenDrawingFile(program, d, bad).status, 1);
  ASSERT_EQ(sink.messages.size(), 1u);
  EXPECT_EQ(sink.messages[0], "File=" + bad +
                                  " : Can not open file ! code=-1\n\r"
                                  "directory <-> parameter entity type unmatch Error !\r\n"
                                  "Drawing the entities: entity 110 (form 0) of directory entry 1, its "
                                  "parameters at line 7: its parameters begin with \"116\".");
  EXPECT_TRUE(kvtest::ScratchLeft(program.run.WorkFolder + "/Temp").empty());
}

// A file cut short fails as the sections say, and the message names the
// entity whose parameters are gone and the missing Terminate section.
TEST(IgesImport, ACutFileSaysWhereItEnds) {
  kvtest::TIgesFile f = OneLine();
  kvtest::TIgesEntity circle;
  circle.type = 100;
  circle.params = "100,0.,0.,0.,10.,0.,10.,0.,0.,0.,0.,0.,0.,0.,0.,0.,0.,0.,0.,0.,0.,0.,0.,0.,0.,0.,0.,0.;";
  f.Add(circle);
  const std::string whole = f.Text();
  // Cut before the circle's parameters.
  const std::string cut = whole.substr(0, whole.rfind('\n', whole.find("P      2")) + 1);
  std::string hpgl, info, message;
  EXPECT_EQ(kv::ReadIgesMemory(cut, true, hpgl, info, message), kv::kIgesRecordMissing);
  EXPECT_EQ(
      message,
      "Drawing the entities: entity 100 (form 0) of directory entry 3, whose parameter line 2 is not in "
      "the file. The file ends at line 9 without its Terminate section: it is cut short.");
}

// Solids given by their boundaries are not drawn by the walk (their
// entities are subordinate): the message counts them by kind.
TEST(IgesImport, BoundaryRepresentationsAreNamed) {
  kvtest::TIgesFile f = OneLine();
  const std::pair<int, int> kinds[] = {{186, 1}, {514, 1}, {510, 2}, {508, 2}, {504, 1}, {502, 1}};
  for (const auto& [type, count] : kinds) {
    for (int i = 0; i < count; ++i) {
      kvtest::TIgesEntity e;
      e.type = type;
      e.params = std::to_string(type) + ",0;";
      e.status = type == 186 ? "00000000" : "00010000";
      f.Add(e);
    }
  }
  std::string hpgl, info, message;
  ASSERT_EQ(kv::ReadIgesMemory(f.Text(), true, hpgl, info, message), 0) << message;
  EXPECT_EQ(
      message,
      "Boundary-representation entities are not drawn: 1 solid (186), 1 shell (514), 2 faces (510), 2 "
      "loops (508), 1 edge list (504), 1 vertex list (502): drawing IGES solids is not available in this "
      "build.");
  // The line is drawn all the same.
  EXPECT_NE(hpgl.find("PA400,0"), std::string::npos) << hpgl;
}

// Sample files of another CAD system, taken out of occt-misc by
// scripts/install-deps.
TEST(IgesImport, SampleFilesReadToTheEnd) {
  const fs::path root = "/usr/local/share/korvane-test-data/occt-misc/usr/share/opencascade/data/iges";
  if (!fs::is_directory(root))
    GTEST_SKIP() << "the occt-misc samples are not extracted (scripts/install-deps)";
  kvtest::TTempHome home;
  kv::TSettings s;
  for (const char* name : {"bearing.iges", "hammer.iges"}) {
    kv::TImportResult r;
    const int code = kv::ReadIgesFile({(root / name).string(), s, home.root()}, r);
    EXPECT_EQ(code, 0) << name << ": " << r.message;
    EXPECT_TRUE(r.message.empty() || r.message.ends_with("is not available in this build.")) << r.message;
    EXPECT_NE(r.info.find("  Start Section information = \r\n   "), std::string::npos) << name;
    EXPECT_NE(r.info.find("  Creation date of model = "), std::string::npos) << r.info;
    EXPECT_NE(r.info.find("  Version of IGES specification = "), std::string::npos) << r.info;
    kv::TDrawing d{kv::TInterpretOptions{}};
    EXPECT_EQ(kv::InterpretFile(d, r.hpglPath), kv::irOk) << name;
    EXPECT_EQ(d.HpglErrorCount, 0) << name;
    fs::remove(r.hpglPath);
  }
}
