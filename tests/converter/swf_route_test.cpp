// The ".swf" route with a stand-in tool that records every run's
// arguments: ranges, bursts, option words and the missing-file answers.
#include "converter/swf_route.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/converter/converter_support.h"

namespace {

namespace fs = std::filesystem;
using Words = std::vector<std::string>;

class SwfRoute : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("swf-route-" + std::to_string(::getpid()) + "-" +
                                        testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    tool_ = Path("flarnet.dll");
    // One line per argument, a line "--" after each run; it chatters on
    // both streams and writes its output.
    kvtest::WriteBytes(tool_,
                       "#!/bin/sh\n"
                       "printf '%s\\n' \"$@\" -- >> '" +
                           Path("runs.txt") +
                           "'\n"
                           "echo tool chatter; echo tool complaint >&2\n"
                           "while [ $# -gt 1 ]; do [ \"$1\" = -o ] && echo swf > \"$2\"; shift; done\n"
                           "exit 0\n");
    fs::permissions(tool_, fs::perms::owner_all);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  std::string Pdf(const std::string& name, int pages) {
    kvtest::WriteBytes(Path(name), kvtest::MakePdf(kvtest::Pages(pages)));
    return Path(name);
  }
  // The argument words of each run, the tool's path left out.
  std::vector<Words> Runs() const {
    std::vector<Words> runs(1);
    const std::string text = kvtest::ReadBytes(Path("runs.txt"));
    std::size_t at = 0;
    for (std::size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
      const std::string line = text.substr(at, end - at);
      if (line == "--")
        runs.emplace_back();
      else
        runs.back().push_back(line);
    }
    runs.pop_back();
    return runs;
  }

  fs::path dir_;
  std::string tool_;
};

TEST(SwfOptions, QuoteRulesMakeTheWords) {
  const std::pair<const char*, Words> cases[] = {
      {"", {}},
      {"  -z  ", {"-z"}},
      {"-j 75 \"a b\" $HOME;x", {"-j", "75", "a b", "$HOME;x"}},
      {"-p 2,4,6-8 -z\t-i", {"-p", "2,4,6-8", "-z", "-i"}},
      {"a\"b c\"d", {"ab cd"}},
      {"\"\" x", {"", "x"}},
      {"say \\\"hi\\\" C:\\dir\\", {"say", "\"hi\"", "C:\\dir\\"}},
      {"`rm -rf ~` | *", {"`rm", "-rf", "~`", "|", "*"}},
      {"\"open", {"open"}},
  };
  for (const auto& [text, words] : cases) EXPECT_EQ(kv::SplitOptionText(text), words) << text;
}

TEST_F(SwfRoute, OneRunWithTheRangeWhenOneIsGiven) {
  const std::string in = Pdf("in.pdf", 3), out = Path("out.swf");
  struct TCase {
    int first, last;
    const char* options;
    Words words;
  };
  const TCase cases[] = {
      {0, 0, "", {in, "-o", out}},
      {3, 0, "", {"-p", "3-0", in, "-o", out}},
      {0, 2, "-z", {"-z", "-p", "0-2", in, "-o", out}},
      // The option text arrives as words, nothing in it interpreted.
      {2, 3, "-j 75 \"a b\" $HOME;x", {"-j", "75", "a b", "$HOME;x", "-p", "2-3", in, "-o", out}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.options);
    fs::remove(Path("runs.txt"));
    testing::internal::CaptureStdout();
    EXPECT_EQ(kv::ConvertToSwf(in, out, c.first, c.last, c.options, false, tool_), 0);
    // The tool's own output is captured and dropped.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(Runs(), std::vector<Words>{c.words});
  }
  EXPECT_EQ(kvtest::ReadBytes(out), "swf\n");
}

TEST_F(SwfRoute, BurstRunsTheToolOncePerPage) {
  const std::string in = Pdf("in.pdf", 3);
  testing::internal::CaptureStdout();
  // The range is not used in burst mode.
  EXPECT_EQ(kv::ConvertToSwf(in, Path("out.swf"), 2, 2, "-j 50", true, tool_), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Converting page 1 of 3...\nConverting page 2 of 3...\nConverting page 3 of 3...\n");
  const std::vector<Words> runs = {
      {"-j", "50", "-p", "1", in, "-o", Path("out0001.swf")},
      {"-j", "50", "-p", "2", in, "-o", Path("out0002.swf")},
      {"-j", "50", "-p", "3", in, "-o", Path("out0003.swf")},
  };
  EXPECT_EQ(Runs(), runs);
  for (const char* page : {"out0001.swf", "out0002.swf", "out0003.swf"})
    EXPECT_TRUE(kvtest::Exists(Path(page)));

  // A file without pages runs nothing and writes nothing, so it fails as
  // one that is no PDF does, as an input that cannot be opened.
  fs::remove(Path("runs.txt"));
  kvtest::WriteBytes(Path("none.pdf"), kvtest::MakePdf({}));
  kvtest::WriteBytes(Path("text.pdf"), "not a PDF at all");
  for (const char* name : {"none.pdf", "text.pdf"}) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(kv::ConvertToSwf(Path(name), Path("out.swf"), 0, 0, "", true, tool_), kv::kSwfInputMissing)
        << name;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << name;
    EXPECT_FALSE(kvtest::Exists(Path("runs.txt"))) << name;
  }
}

// In burst mode a failed page does not stop the others; the last run's
// exit code is the result.
TEST_F(SwfRoute, ExitCodesOfTheRuns) {
  const std::string in = Pdf("in.pdf", 2);
  kvtest::WriteBytes(
      tool_, "#!/bin/sh\ncase \" $* \" in *\" -p 1 \"*) exit 7;; *\" -p 2 \"*) exit 3;; esac\nexit 9\n");
  // A burst fails with the status of its first failing page, and names the
  // pages that failed.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(kv::ConvertToSwf(in, Path("o.swf"), 0, 0, "", true, tool_), 7);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Pages 1, 2 of \"" + in + "\" could not be written (status 7).\n");
  EXPECT_EQ(kv::ConvertToSwf(in, Path("o.swf"), 1, 1, "", false, tool_), 9);
  testing::internal::GetCapturedStdout();

  // A tool ended by a signal: named by it, with the status a shell gives.
  kvtest::WriteBytes(tool_, "#!/bin/sh\nkill -9 $$\n");
  testing::internal::CaptureStderr();
  EXPECT_EQ(kv::ConvertToSwf(in, Path("o.swf"), 0, 0, "", false, tool_), 128 + 9);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("was ended by signal 9"), std::string::npos);

  // No tool, a tool that cannot be run, no input.
  const std::string plain = Path("plain.dll");
  kvtest::WriteBytes(plain, "#!/bin/sh\nexit 0\n");
  EXPECT_EQ(kv::ConvertToSwf(in, Path("o.swf"), 0, 0, "", false, Path("missing.dll")), kv::kSwfToolMissing);
  EXPECT_EQ(kv::ConvertToSwf(in, Path("o.swf"), 0, 0, "", false, plain), kv::kSwfToolMissing);
  EXPECT_EQ(kv::ConvertToSwf(Path("missing.pdf"), Path("o.swf"), 0, 0, "", false, tool_),
            kv::kSwfInputMissing);
}

// tracemill itself: the tool is the file beside the program.
TEST_F(SwfRoute, TracemillRunsTheToolBesideIt) {
  const std::string program = Path("tracemill");
  std::error_code ec;
  fs::create_hard_link(KORVANE_TRACEMILL, program, ec);
  if (ec) fs::copy_file(KORVANE_TRACEMILL, program);
  const std::string in = Pdf("in.pdf", 2), out = Path("out.swf");
  kvtest::TChild c = kvtest::Start({program, "-firstpage", "3", "-swfopt", "-j 75 \"a b\" $HOME;x", in, out},
                                   Path("capture"), {"XDG_RUNTIME_DIR=" + dir_.string()});
  EXPECT_EQ(c.Wait(), 0);
  EXPECT_EQ(c.Stdout(), "");
  EXPECT_EQ(Runs(), (std::vector<Words>{{"-j", "75", "a b", "$HOME;x", "-p", "3-0", in, "-o", out}}));
  EXPECT_EQ(kvtest::ReadBytes(out), "swf\n");

  // Without the tool the route says so and fails.
  fs::remove(tool_);
  c = kvtest::Start({program, in, out}, Path("capture"), {"XDG_RUNTIME_DIR=" + dir_.string()});
  EXPECT_EQ(c.Wait(), 255);
  EXPECT_EQ(c.Stdout(), "SWF output is not available in this build.\n");
}

TEST(SwfPages, PageCountsOfPdfAndPostScript) {
  const fs::path dir = fs::temp_directory_path() / ("swf-pages-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::pair<std::string, std::string> files[] = {
      {"five.pdf", kvtest::MakePdf(kvtest::Pages(5))},
      {"four.ps", "%!PS-Adobe-3.0\n%%Creator: test\n%%Pages: 4\n%%EndComments\nshowpage\n"},
      {"atend.ps", "%!PS-Adobe-3.0\n%%Pages: (atend)\n%%EndComments\n%%Trailer\n"},
      {"notps.txt", "%%Pages: 4\n"},
  };
  const int counts[] = {5, 4, 0, 0};
  for (std::size_t i = 0; i < std::size(files); ++i) {
    const std::string path = (dir / files[i].first).string();
    kvtest::WriteBytes(path, files[i].second);
    EXPECT_EQ(kv::GetFilePageCount(path), counts[i]) << files[i].first;
  }
  EXPECT_EQ(kv::GetFilePageCount((dir / "missing.pdf").string()), 0);
  fs::remove_all(dir);
}

}  // namespace
