#include "platform/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sanitizer/asan_interface.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> Lines(const std::string& path) { return kvtest::ReadLines(path); }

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

// The child starts with the caller's signal mask, whatever the start
// blocks while it runs: a child that blocked the signal a time limit ends
// it with would outlive its limit.
TEST(Process, TheChildStartsWithTheCallersSignalMask) {
  kvtest::TTempHome home;
  const std::string out = home.root() + "/signals";
  sigset_t usr2, saved;
  sigemptyset(&usr2);
  sigaddset(&usr2, SIGUSR2);
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &usr2, &saved), 0);
  for (auto run : {kv::RunProgramAndWait, kv::RunIndependentProgramAndWait}) {
    fs::remove(out);
    EXPECT_EQ(run({"/bin/sh", "-c", "exec grep '^SigBlk' /proc/self/status > \"$0\"", out}, {}), 0);
    const std::vector<std::string> lines = Lines(out);
    ASSERT_EQ(lines.size(), 1u);
    const unsigned long long blocked = std::stoull(lines[0].substr(lines[0].find('\t') + 1), nullptr, 16);
    EXPECT_EQ(blocked, 1ull << (SIGUSR2 - 1)) << lines[0];
  }
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

// A child bound to us runs on a stack of ours until its exec; nothing it
// leaves in the address checker's shadow may flag the memory mapped there
// next (a font cache, a file).
TEST(Process, MemoryMappedAfterABoundChildIsClean) {
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(kv::RunProgramAndWait({"/bin/true"}, {}), 0);
    const std::size_t size = 256 * 1024;
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(p, MAP_FAILED);
#if defined(__SANITIZE_ADDRESS__)
    EXPECT_EQ(__asan_region_is_poisoned(p, size), nullptr);
#endif
    std::memset(p, 1, size);
    munmap(p, size);
  }
}

// Entries given for the child reach it alone: added ones, and ours of the
// same name replaced once (a longer name that begins alike stays ours).
TEST(Process, GivenEnvironmentEntriesReachTheChildAlone) {
  kvtest::TTempHome home;
  const std::string out = home.root() + "/env";
  ::setenv("KV_TEST_KEPT", "ours", 1);
  ::setenv("KV_TEST_SET", "old", 1);
  ::setenv("KV_TEST_SET_LONGER", "ours too", 1);
  // A bare name (looked for along PATH) and a path start the child in two ways.
  for (const char* shell : {"sh", "/bin/sh"}) {
    fs::remove(out);
    EXPECT_EQ(
        kv::RunProgramQuietAndWait(
            {shell, "-c",
             "printf '%s\\n' \"$KV_TEST_KEPT\" \"$KV_TEST_SET\" \"$KV_TEST_SET_LONGER\" \"$KV_TEST_NEW\" "
             "\"$(env | grep -c '^KV_TEST_SET=')\" > \"$0\"",
             out},
            {}, {"KV_TEST_SET=new", "KV_TEST_NEW=a=b"}),
        0)
        << shell;
    EXPECT_EQ(Lines(out), (std::vector<std::string>{"ours", "new", "ours too", "a=b", "1"})) << shell;
  }
  EXPECT_STREQ(std::getenv("KV_TEST_SET"), "old");
  EXPECT_EQ(std::getenv("KV_TEST_NEW"), nullptr);
  for (const char* name : {"KV_TEST_KEPT", "KV_TEST_SET", "KV_TEST_SET_LONGER"}) ::unsetenv(name);
}

TEST(Process, BareNamesAreFoundAlongThePath) {
  kvtest::TTempHome home;
  const std::string out = home.root() + "/made";
  kv::RunProgramHiddenAndWait({"touch", out});
  EXPECT_TRUE(fs::exists(out));
  EXPECT_FALSE(kv::ProgramFolder().empty());
}

// A child's standard output and error arrive whole, in the order written,
// whatever their size; the exit code comes back.
TEST(ProcessCaptured, CollectsEverythingTheChildWrites) {
  // 100 KB: 500 lines of 100 bytes on each stream, alternating, then a
  // block of 20,000 bytes in one write.
  std::string lines;
  for (int i = 0; i < 500; ++i) {
    char line[128];
    std::snprintf(line, sizeof line, "%099d\n", i);
    lines += line;
    lines += line;
  }
  const std::string script =
      "i=0; while [ $i -lt 500 ]; do printf '%099d\\n' $i; printf '%099d\\n' $i >&2; i=$((i+1)); done; "
      "head -c 20000 /dev/zero | tr '\\0' x; exit 3";
  std::string out = "kept:";
  EXPECT_EQ(kv::RunProcessCaptured({"/bin/sh", "-c", script}, out), 3);
  EXPECT_EQ(out, "kept:" + lines + std::string(20000, 'x'));

  struct TCase {
    const char* script;
    const char* output;
    int code;
  };
  const TCase cases[] = {
      {"printf 'ab\\000cd'", "ab", 0},  // a read ends at a NUL byte
      {"echo out; echo err >&2; exit 255", "out\nerr\n", 255},
      {"echo before; kill -9 $$", "before\n", kv::kProcessSignalled - 9},  // ended by its signal
      {"read x; echo \"[$x]\"", "[]\n", 0},                                // standard input is empty
  };
  for (const TCase& c : cases) {
    std::string text;
    EXPECT_EQ(kv::RunProcessCaptured({"/bin/sh", "-c", c.script}, text), c.code) << c.script;
    EXPECT_EQ(text, c.output) << c.script;
  }
}

TEST(ProcessCaptured, ProgramsThatCannotStartGiveZero) {
  kvtest::TTempHome home;
  const std::string notExecutable = home.root() + "/plain.txt";
  kvtest::WriteText(notExecutable, "text");
  for (const std::vector<std::string>& argv : std::vector<std::vector<std::string>>{
           {}, {""}, {home.root() + "/missing"}, {notExecutable}, {"korvane-no-such-program-anywhere"}}) {
    std::string text;
    EXPECT_EQ(kv::RunProcessCaptured(argv, text), 0) << testing::PrintToString(argv);
    EXPECT_EQ(text, "");
  }
  // Arguments reach the child as they are.
  std::string text;
  EXPECT_EQ(kv::RunProcessCaptured({"printf", "%s|", "a b", "$HOME", "x;y"}, text), 0);
  EXPECT_EQ(text, "a b|$HOME|x;y|");
}

}  // namespace

namespace {

// A stand-in that starts a child of its own, notes both process ids, and
// never ends.
std::string NeverEnding(const std::string& folder, const std::string& pids) {
  const std::string p = folder + "/never";
  kvtest::WriteText(p, "#!/bin/sh\nsleep 1000 &\necho $$ $! > '" + pids + "'\nwhile :; do sleep 1; done\n");
  fs::permissions(p, fs::perms::owner_all);
  return p;
}

// Ended: no such process, or one that waits only to be reaped.
bool Gone(pid_t pid) {
  if (kill(pid, 0) != 0) return true;
  const std::vector<std::string> stat = Lines("/proc/" + std::to_string(pid) + "/stat");
  return !stat.empty() && stat[0].find(") Z ") != std::string::npos;
}

}  // namespace

// A child past its limit is ended with what it started; a child within it
// gives its exit status as the unlimited call does.
TEST(ProcessLimited, EndsAChildThatRunsPastItsLimit) {
  kvtest::TTempHome home;
  const std::string pids = home.root() + "/pids";
  EXPECT_EQ(kv::RunProgramAndWaitLimited({NeverEnding(home.root(), pids)}, 300), kv::kProcessTimedOut);
  std::ifstream in(pids);
  pid_t shell = 0, sleeper = 0;
  ASSERT_TRUE(in >> shell >> sleeper);
  EXPECT_TRUE(Gone(shell));
  // The grandchild got its signal; it may take a moment to go.
  for (int i = 0; i < 200 && !Gone(sleeper); ++i) usleep(10000);
  EXPECT_TRUE(Gone(sleeper));

  EXPECT_EQ(kv::RunProgramAndWaitLimited({"/bin/sh", "-c", "exit 7"}, 60000), 7);
  EXPECT_EQ(kv::RunProgramAndWaitLimited({home.root() + "/missing"}, 60000), -1);
}

// A program killed while it waits for its child takes the child with it,
// whichever way the child was started; an editor started independently
// stays.
TEST(Process, AKilledCallerLeavesNoChildBehind) {
  kvtest::TTempHome home;
  using TStart = std::function<void(const std::vector<std::string>&)>;
  const struct {
    const char* what;
    TStart start;
    bool outlives;
  } cases[] = {
      {"plain", [](const auto& argv) { kv::RunProgramAndWait(argv); }, false},
      {"hidden", [](const auto& argv) { kv::RunProgramHiddenAndWait(argv); }, false},
      {"limited", [](const auto& argv) { kv::RunProgramAndWaitLimited(argv, 60000); }, false},
      {"captured",
       [](const auto& argv) {
         std::string text;
         kv::RunProcessCaptured(argv, text);
       },
       false},
      {"independent", [](const auto& argv) { kv::RunIndependentProgramAndWait(argv); }, true},
  };
  for (const auto& c : cases) {
    const std::string pidFile = home.root() + "/" + c.what;
    const pid_t caller = fork();
    if (caller == 0) {
      c.start({"/bin/sh", "-c", "echo $$ > \"$0.tmp\" && mv \"$0.tmp\" \"$0\" && exec sleep 1000", pidFile});
      _exit(0);
    }
    for (int i = 0; i < 500 && !fs::exists(pidFile); ++i) usleep(10000);
    std::ifstream in(pidFile);
    pid_t child = 0;
    ASSERT_TRUE(in >> child) << c.what;
    kill(caller, SIGKILL);
    waitpid(caller, nullptr, 0);
    for (int i = 0; i < 200 && !Gone(child); ++i) usleep(10000);
    EXPECT_EQ(Gone(child), !c.outlives) << c.what;
    kill(child, SIGKILL);
  }
}

namespace {

// What a converter says on its console, as the report takes it: standard
// output and error kept together and out of sight, and the last line that
// is no progress line.
TEST(Process, AChildHeardGivesItsLastMessage) {
  std::string said;
  const int status = kv::RunProgramHeardAndWait(
      {"/bin/sh", "-c", "echo 'Processing 2 page...'; echo \"Can't open \\\"x.pdf\\\" file\" >&2; exit 3"},
      said);
  EXPECT_EQ(status, 3);
  EXPECT_EQ(kv::ChildMessage(said), "Can't open \"x.pdf\" file");
  const struct {
    const char* said;
    const char* message;
  } cases[] = {
      {"", ""},
      {"Processing 1 page...\nTime of printing is: 12ms(0.01s)\n", ""},
      {"first\r\n  second  \r\n\r\nConverting page 1 of 2...\n", "second"},
      {"no line break at the end", "no line break at the end"},
  };
  for (const auto& c : cases) EXPECT_EQ(kv::ChildMessage(c.said), c.message) << c.said;
  EXPECT_EQ(kv::ChildFailureReason("conv", 2, "/nonexistent-folder/out.ps", "Can't open it\n"),
            "/nonexistent-folder: No such file or directory; it said: Can't open it");
}

}  // namespace
