#include "platform/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> Lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// A script that writes its arguments one per line into `out`.
std::string ArgumentWriter(const std::string& folder, const std::string& out) {
  const std::string p = folder + "/write args";
  kvtest::WriteText(p, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + out + "'\necho chatter\n");
  fs::permissions(p, fs::perms::owner_all);
  return p;
}

TEST(Process, ArgumentsReachTheChildUnaltered) {
  kvtest::TTempHome home;
  const std::string out = home.root() + "/args.txt";
  const std::string prog = ArgumentWriter(home.root(), out);
  const std::vector<std::string> args = {
      "plain", "with blank", "\"quoted\"", "it's", "$HOME", "a;b|c&d", "*", "`x`", "back\\slash", "",
  };
  for (auto run : {kv::RunProgramAndWait, kv::RunProgramHiddenAndWait}) {
    fs::remove(out);
    std::vector<std::string> argv = {prog};
    argv.insert(argv.end(), args.begin(), args.end());
    EXPECT_EQ(run(argv, {}), 0);
    // The call returned after the child ended: its file is complete.
    EXPECT_EQ(Lines(out), args);
  }
}

TEST(Process, FileArgumentsNeverLookLikeOptions) {
  const std::pair<const char*, const char*> cases[] = {
      {"-rf", "./-rf"},         {"--", "./--"},   {"-", "./-"},
      {"plan.hgl", "plan.hgl"}, {"a/-b", "a/-b"}, {"/abs/-x.dwg", "/abs/-x.dwg"},
      {"./-x", "./-x"},         {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(kv::FileArgument(in), out) << in;
}

TEST(Process, ProgramsThatCannotStartReturnAtOnce) {
  kvtest::TTempHome home;
  const std::string notExecutable = home.root() + "/plain.txt";
  kvtest::WriteText(notExecutable, "text");
  EXPECT_EQ(kv::RunProgramAndWait({}), -1);
  EXPECT_EQ(kv::RunProgramAndWait({""}), -1);
  EXPECT_EQ(kv::RunProgramAndWait({home.root() + "/missing"}), -1);
  EXPECT_EQ(kv::RunProgramHiddenAndWait({notExecutable}), -1);
  EXPECT_EQ(kv::RunProgramAndWait({"korvane-no-such-program-anywhere"}), -1);
}

TEST(Process, TheChildGetsNoOtherDescriptors) {
  kvtest::TTempHome home;
  const std::string held = home.root() + "/held";
  // An inheritable descriptor above those the child opens itself.
  const int raw = ::open(held.c_str(), O_CREAT | O_WRONLY, 0600);
  const int fd = ::fcntl(raw, F_DUPFD, 50);
  ::close(raw);
  ASSERT_GE(fd, 50);
  const std::string out = home.root() + "/fds";
  kv::RunProgramAndWait({"/bin/sh", "-c", "ls /proc/self/fd > \"$0\"", out});
  ::close(fd);
  const std::vector<std::string> fds = Lines(out);
  EXPECT_FALSE(fds.empty());
  EXPECT_EQ(std::find(fds.begin(), fds.end(), std::to_string(fd)), fds.end())
      << "descriptor " << fd << " was inherited";
}

TEST(Process, WorkingFolderAndExitStatus) {
  kvtest::TTempHome home;
  const std::string out = home.root() + "/pwd";
  const std::string before = fs::current_path();
  EXPECT_EQ(kv::RunProgramAndWait({"/bin/sh", "-c", "pwd > \"$0\"; exit 7", out}, home.root()), 7);
  EXPECT_EQ(Lines(out), std::vector<std::string>{fs::canonical(home.root()).string()});
  EXPECT_EQ(fs::current_path(), before);
}

TEST(Process, BareNamesAreFoundAlongThePath) {
  kvtest::TTempHome home;
  const std::string out = home.root() + "/made";
  kv::RunProgramHiddenAndWait({"touch", out});
  EXPECT_TRUE(fs::exists(out));
  EXPECT_FALSE(kv::ProgramFolder().empty());
}

}  // namespace
