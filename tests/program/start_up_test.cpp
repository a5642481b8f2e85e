#include "program/start_up.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>

#include "platform/shell_folders.h"
#include "program/error_report.h"
#include "tests/test_support.h"

namespace fs = std::filesystem;

namespace {

using RecordingSink = kvtest::TRecordingSink;

const std::string kBuildInit = std::string(KORVANE_BINARY_DIR) + "/ui/Init";

class StartUp : public ::testing::Test {
 protected:
  // One start with a fresh program context: returns the result and whether
  // the Init folder was copied.
  int Start(const std::string& init, bool& seeded) {
    program_ = kv::TProgramContext{};
    program_.run.MessageSink = &sink_;
    program_.work.InitFolder = init;
    const int rc = kv::StartWorkFolderAndSettings(program_, window_);
    seeded = program_.work.Seeded;
    work_ = program_.work.Folder;
    return rc;
  }

  kvtest::TTempHome home_;
  RecordingSink sink_;
  kv::TProgramContext program_;
  const kv::TSettings& s_ = program_.settings;
  kv::TWindowPlacement window_;
  std::string work_;
};

TEST_F(StartUp, InitFolderOfTheBuildHoldsWhatAFirstStartNeeds) {
  for (const char* name :
       {"Korvane.PAR", "PenTable1.par", "PenTable20.par", "PenPenTable1.par", "PenPenTable20.par",
        "PLOTTER1.PAR", "PLOTTER2.PAR", "GERBER.par", "DRILL.par", "SXF.par", "Temp", "PltOut"})
    EXPECT_TRUE(fs::exists(kBuildInit + "/" + name)) << name;
  EXPECT_FALSE(fs::exists(kBuildInit + "/PrinterSet.par"));
  // The generated settings file holds the code's defaults, but for the
  // JPEG quality a first start gets.
  kv::TSettings seeded;
  seeded.JpegQuality = 75;
  EXPECT_EQ(kvtest::ReadText(kBuildInit + "/Korvane.PAR"), kv::SettingsText(seeded, kv::TWindowPlacement{}));
}

TEST_F(StartUp, SeedsOnceThenAgainWhenTempIsMissing) {
  bool seeded = false;
  ASSERT_EQ(Start(kBuildInit, seeded), 0);
  EXPECT_TRUE(seeded);
  EXPECT_EQ(work_, home_.data() + "/Tamberlyn/Korvane");
  EXPECT_EQ(program_.run.WorkFolder, work_);
  EXPECT_TRUE(fs::is_directory(work_ + "/Temp"));
  EXPECT_TRUE(fs::is_directory(work_ + "/PltOut"));
  EXPECT_TRUE(fs::exists(work_ + "/PenPenTable20.par"));
  EXPECT_EQ(window_.Width, 800);

  // A second start leaves the folder alone: a removed file stays removed.
  fs::remove(work_ + "/PenTable5.par");
  ASSERT_EQ(Start(kBuildInit, seeded), 0);
  EXPECT_FALSE(seeded);
  EXPECT_FALSE(fs::exists(work_ + "/PenTable5.par"));

  // Without "Temp" the Init folder is copied in again; other files stay.
  fs::remove(work_ + "/Temp");
  kvtest::WriteText(work_ + "/mine.txt", "x");
  ASSERT_EQ(Start(kBuildInit, seeded), 0);
  EXPECT_TRUE(seeded);
  EXPECT_TRUE(fs::exists(work_ + "/PenTable5.par"));
  EXPECT_TRUE(fs::exists(work_ + "/mine.txt"));

  // A work folder missing under an existing maker folder is created and seeded.
  fs::remove_all(work_);
  ASSERT_EQ(Start(kBuildInit, seeded), 0);
  EXPECT_TRUE(seeded);
  EXPECT_TRUE(sink_.messages.empty());
}

TEST_F(StartUp, AnotherVersionSeedsAgainAndReadsTheNewFile) {
  bool seeded = false;
  ASSERT_EQ(Start(kBuildInit, seeded), 0);
  kv::TSettings mine;
  mine.LengthUnitIndex = 3;
  ASSERT_EQ(kv::SaveSettings(program_.run, mine, work_ + "/Korvane.PAR", kv::TWindowPlacement{}), 0);
  ASSERT_EQ(Start(kBuildInit, seeded), 0);
  EXPECT_FALSE(seeded);
  EXPECT_EQ(s_.LengthUnitIndex, 3);  // the user's own file is read

  std::string text = kvtest::ReadText(work_ + "/Korvane.PAR");
  text.replace(0, 13, "Version 10.05");
  kvtest::WriteText(work_ + "/Korvane.PAR", text);
  ASSERT_EQ(Start(kBuildInit, seeded), 0);
  EXPECT_TRUE(seeded);
  EXPECT_EQ(s_.LengthUnitIndex, 0);
  EXPECT_EQ(kvtest::ReadText(work_ + "/Korvane.PAR"), kvtest::ReadText(kBuildInit + "/Korvane.PAR"));
}

// Seeding again copies only what is missing: the user's settings and pen
// tables stay. A settings file that must give way (another version, a
// damaged one) is kept beside the new one as a dated backup that the log
// names.
TEST_F(StartUp, ReseedingKeepsTheUsersFiles) {
  bool seeded = false;
  ASSERT_EQ(Start(kBuildInit, seeded), 0);
  const std::string par = work_ + "/Korvane.PAR";
  kv::TSettings mine;
  mine.LengthUnitIndex = 3;
  ASSERT_EQ(kv::SaveSettings(program_.run, mine, par, kv::TWindowPlacement{}), 0);
  kvtest::WriteText(work_ + "/PenTable2.par", "my own pens");
  const std::string mySettings = kvtest::ReadText(par);

  // No "Temp": seeded again, nothing of the user's replaced.
  fs::remove(work_ + "/Temp");
  fs::remove(work_ + "/PenTable5.par");
  ASSERT_EQ(Start(kBuildInit, seeded), 0);
  EXPECT_TRUE(seeded);
  EXPECT_TRUE(fs::is_directory(work_ + "/Temp"));
  EXPECT_TRUE(fs::exists(work_ + "/PenTable5.par"));
  EXPECT_EQ(kvtest::ReadText(work_ + "/PenTable2.par"), "my own pens");
  EXPECT_EQ(kvtest::ReadText(par), mySettings);
  EXPECT_EQ(s_.LengthUnitIndex, 3);

  const std::string backup = kv::DatedBackupName(par, std::time(nullptr));
  const struct {
    const char* what;
    std::string text;
    const char* note;
    std::string backupName;
  } cases[] = {
      {"another version", "Version 10.05" + mySettings.substr(13), " : another version", backup},
      {"a line too many", mySettings + "one more\r\n", " : damaged", backup + "-2"},
  };
  for (const auto& c : cases) {
    kvtest::WriteText(par, c.text);
    fs::remove(work_ + "/Error.txt");
    ASSERT_EQ(Start(kBuildInit, seeded), 0) << c.what;
    EXPECT_TRUE(seeded);
    EXPECT_EQ(s_.LengthUnitIndex, 0) << c.what;  // the Init folder's file is read
    EXPECT_EQ(kvtest::ReadText(par), kvtest::ReadText(kBuildInit + "/Korvane.PAR"));
    EXPECT_EQ(kvtest::ReadText(c.backupName), c.text) << c.what;
    EXPECT_EQ(kvtest::ReadText(work_ + "/PenTable2.par"), "my own pens");
    const std::string log = kvtest::ReadText(work_ + "/Error.txt");
    EXPECT_NE(log.find(par + c.note), std::string::npos) << log;
    EXPECT_NE(log.find("kept as " + c.backupName + "\r\n"), std::string::npos) << log;
  }
  EXPECT_EQ(backup.substr(par.size(), 5), ".bak-");
  EXPECT_EQ(backup.size(), par.size() + 13);  // ".bak-YYYYMMDD"
}

// A new account has no ~/.local at all: every folder on the way is made,
// and the work folder is private to the user.
TEST_F(StartUp, ANewAccountGetsEveryFolderOnTheWay) {
  ::unsetenv("XDG_DATA_HOME");
  bool seeded = false;
  ASSERT_EQ(Start(kBuildInit, seeded), 0);
  EXPECT_TRUE(seeded);
  EXPECT_EQ(work_, home_.root() + "/home/.local/share/Tamberlyn/Korvane");
  EXPECT_TRUE(fs::exists(work_ + "/Korvane.PAR"));
  EXPECT_EQ(fs::status(work_).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_TRUE(sink_.messages.empty());
}

TEST_F(StartUp, FatalErrorsAreReported) {
  // An Init folder without a settings file: the version mismatch cannot be
  // mended, and the settings file is reported.
  const std::string init = home_.root() + "/Init";
  fs::create_directories(init + "/Temp");
  bool seeded = false;
  ASSERT_EQ(Start(init, seeded), 1);
  ASSERT_EQ(sink_.messages.size(), 1u);
  EXPECT_EQ(sink_.messages[0], home_.data() + "/Tamberlyn/Korvane/Korvane.PAR : Can not open file !");

  kvtest::WriteText(work_ + "/Korvane.PAR", "Version 9\r\n");
  sink_.messages.clear();
  ASSERT_EQ(Start(init, seeded), 1);
  ASSERT_EQ(sink_.messages.size(), 1u);
  EXPECT_NE(sink_.messages[0].find(" : Can not open file !"), std::string::npos);

  // A maker folder that cannot be made.
  fs::remove_all(home_.data());
  kvtest::WriteText(home_.data(), "a file where the data folder should be");
  sink_.messages.clear();
  ASSERT_EQ(Start(kBuildInit, seeded), 1);
  ASSERT_EQ(sink_.messages.size(), 1u);
  EXPECT_EQ(sink_.messages[0],
            ": Can not create folder !\r\n" + home_.data() + "/Tamberlyn (Not a directory)");

  // No Init folder at all.
  fs::remove(home_.data());
  sink_.messages.clear();
  ASSERT_EQ(Start("", seeded), 1);
  ASSERT_EQ(sink_.messages.size(), 1u);
  EXPECT_EQ(sink_.messages[0].rfind("Can not copy folder ! ", 0), 0u);
}

}  // namespace
