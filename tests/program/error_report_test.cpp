#include "program/error_report.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <regex>

#include "tests/test_support.h"

namespace {

using RecordingSink = kvtest::TRecordingSink;

// A run state of the test's own that reports into a recording sink.
class ErrorReport : public ::testing::Test {
 protected:
  void SetUp() override {
    run_.MessageSink = &sink_;
    run_.WorkFolder = home_.root();
    run_.CurrentFileName = "/d/plan one.hgl";
  }
  std::string Log() const { return kvtest::ReadText(home_.root() + "/Error.txt"); }
  bool LogExists() const { return std::filesystem::exists(home_.root() + "/Error.txt"); }

  kvtest::TTempHome home_;
  RecordingSink sink_;
  kv::TRunState run_;
};

TEST_F(ErrorReport, InteractiveRunsShowTheMessage) {
  run_.RunMode = ' ';
  kv::ReportError(run_, "Can not open file !");
  ASSERT_EQ(sink_.messages.size(), 1u);
  EXPECT_EQ(sink_.messages[0], "Can not open file !");
  EXPECT_FALSE(LogExists());
}

TEST_F(ErrorReport, SilentRunsDropIt) {
  run_.RunMode = '*';
  kv::ReportError(run_, "x");
  EXPECT_TRUE(sink_.messages.empty());
  EXPECT_FALSE(LogExists());
}

TEST_F(ErrorReport, UnattendedRunsAppendDatedLines) {
  for (char mode : {'d', '!', '#'}) {
    std::filesystem::remove(home_.root() + "/Error.txt");
    run_.RunMode = mode;
    kv::ReportError(run_, "first");
    kv::ReportError(run_, "");
    kv::ReportError(run_, "two\r\nlines");
    EXPECT_TRUE(sink_.messages.empty());
    const std::regex line(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d /d/plan one\.hgl )");
    const std::string log = Log();
    ASSERT_TRUE(std::regex_search(log, line));
    // Three reports in the order of the calls, each one date-stamped line.
    const std::regex all(
        R"(^\S+ \S+ /d/plan one\.hgl first\r\n\S+ \S+ /d/plan one\.hgl \r\n\S+ \S+ /d/plan one\.hgl two\r\nlines\r\n$)");
    EXPECT_TRUE(std::regex_match(log, all)) << log;
  }
}

TEST_F(ErrorReport, ALogThatCannotBeWrittenLosesTheLine) {
  run_.RunMode = 'd';
  run_.WorkFolder = home_.root() + "/missing";
  kv::ReportError(run_, "lost");  // no crash, nothing shown
  EXPECT_TRUE(sink_.messages.empty());
}

// An unattended run writes every line of the log to standard error too
// (without the CR of the file's line ends), also when the log cannot be
// written or there is no work folder yet; interactive and silent runs do not.
TEST_F(ErrorReport, UnattendedLinesAlsoGoToStandardError) {
  const struct {
    char mode;
    std::string folder;
    bool onStderr, inLog;
  } cases[] = {
      {'m', home_.root(), true, true},
      {'m', home_.root() + "/missing", true, false},
      {'t', "", true, false},
      {' ', home_.root(), false, false},
      {'*', home_.root(), false, false},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(home_.root() + "/Error.txt");
    run_.RunMode = c.mode;
    run_.WorkFolder = c.folder;
    testing::internal::CaptureStderr();
    kv::ReportError(run_, "PNG File Save Error ! (No space left on device)");
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string line = "/d/plan one.hgl PNG File Save Error ! (No space left on device)";
    EXPECT_EQ(err.find(line + "\n") != std::string::npos, c.onStderr) << c.mode << " " << c.folder << err;
    EXPECT_EQ(err.find('\r'), std::string::npos);
    EXPECT_EQ(Log().find(line + "\r\n") != std::string::npos, c.inLog) << c.mode << " " << c.folder;
  }
  // Without a work folder nothing is written anywhere else (no "/Error.txt").
  EXPECT_FALSE(std::filesystem::exists(home_.root() + "/missing"));
}

// A note for the log reaches "Error.txt" in interactive runs as well,
// without being shown.
TEST_F(ErrorReport, NotesGoToTheLogWithoutShowing) {
  run_.RunMode = ' ';
  kv::AppendErrorLog(run_, "kept as x.bak-20261212");
  EXPECT_TRUE(sink_.messages.empty());
  EXPECT_NE(Log().find("/d/plan one.hgl kept as x.bak-20261212\r\n"), std::string::npos);
  std::filesystem::remove(home_.root() + "/Error.txt");
  run_.RunMode = '*';
  kv::AppendErrorLog(run_, "dropped");
  EXPECT_FALSE(LogExists());
}

TEST(ErrorReportTime, FixedFormat) {
  const char* tz = std::getenv("TZ");
  const std::string saved = tz ? tz : "";
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  EXPECT_EQ(kv::FormatLogTime(0), "1970-01-01 00:00:00");
  EXPECT_EQ(kv::FormatLogTime(1797096066), "2026-12-12 17:21:06");
  if (tz)
    ::setenv("TZ", saved.c_str(), 1);
  else
    ::unsetenv("TZ");
  ::tzset();
}

}  // namespace
