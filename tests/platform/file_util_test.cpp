// Replacing a file only when the new one is complete: modes, the sweep of
// what killed runs left, and failures that leave the old file alone.
#include "platform/file_util.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;

mode_t ModeOf(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> n;
  for (const auto& e : fs::directory_iterator(dir)) n.push_back(e.path().filename().string());
  std::sort(n.begin(), n.end());
  return n;
}

class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t m) : old_(::umask(m)) {}
  ~ScopedUmask() { ::umask(old_); }

 private:
  mode_t old_;
};

// A new file follows the umask; a replaced one keeps its own mode.
TEST(ReplacingFile, ModesFollowTheUmaskOrTheReplacedFile) {
  kvtest::TTempHome home;
  const struct {
    const char* what;
    mode_t umask;
    int oldMode;  // -1: no old file
    mode_t expected;
  } cases[] = {
      {"new, umask 022", 022, -1, 0644},           {"new, umask 077", 077, -1, 0600},
      {"new, umask 002", 002, -1, 0664},           {"replaces a private file", 022, 0600, 0600},
      {"replaces an executable", 077, 0755, 0755},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string path = home.root() + "/f" + std::to_string(n++);
    if (c.oldMode >= 0) {
      kvtest::WriteText(path, "old");
      ::chmod(path.c_str(), mode_t(c.oldMode));
    }
    ScopedUmask mask(c.umask);
    ASSERT_EQ(kv::WriteFileAtomic(path, "new", 3), 0) << c.what;
    EXPECT_EQ(kvtest::ReadText(path), "new") << c.what;
    EXPECT_EQ(ModeOf(path), c.expected) << c.what << ": " << std::oct << ModeOf(path);
  }
}

// Until Commit the old file stands as it was, and a file that is dropped
// leaves nothing behind.
TEST(ReplacingFile, TheOldFileStandsUntilTheNewOneIsComplete) {
  kvtest::TTempHome home;
  const std::string path = home.root() + "/out.png";
  kvtest::WriteText(path, "old");
  {
    kv::TReplacingFile f(path);
    ASSERT_EQ(f.Open(), 0);
    ASSERT_EQ(kv::WriteAll(f.fd(), "half", 4), 0);
    EXPECT_EQ(kvtest::ReadText(path), "old");
    // The data have no name in the folder (a kill now leaves nothing), or,
    // where the file system has no unnamed files, a temporary sibling's.
    if (f.temporaryPath().starts_with("/proc/self/fd/")) {
      EXPECT_EQ(Names(home.root()), std::vector<std::string>({"home", "out.png"}));
    } else {
      EXPECT_EQ(f.temporaryPath().rfind(path + ".kvtmp-", 0), 0u);
    }
    EXPECT_EQ(kvtest::ReadText(f.temporaryPath()), "half");
  }  // dropped without Commit
  EXPECT_EQ(kvtest::ReadText(path), "old");
  EXPECT_EQ(Names(home.root()), std::vector<std::string>({"home", "out.png"}));

  // Commit without replacing keeps what is there.
  kv::TReplacingFile keep(path);
  ASSERT_EQ(keep.Open(), 0);
  kv::WriteAll(keep.fd(), "x", 1);
  EXPECT_EQ(keep.Commit(false), EEXIST);
  EXPECT_EQ(kvtest::ReadText(path), "old");
  kv::TReplacingFile fresh(home.root() + "/new.par");
  ASSERT_EQ(fresh.Open(), 0);
  kv::WriteAll(fresh.fd(), "y", 1);
  EXPECT_EQ(fresh.Commit(false), 0);
  EXPECT_EQ(kvtest::ReadText(home.root() + "/new.par"), "y");

  // A target that a rename cannot replace: the cause comes back, the
  // temporary file goes.
  fs::create_directories(home.root() + "/dir.png/inside");
  EXPECT_NE(kv::WriteFileAtomic(home.root() + "/dir.png", "z", 1), 0);
  EXPECT_TRUE(fs::is_directory(home.root() + "/dir.png/inside"));
  EXPECT_EQ(Names(home.root()), std::vector<std::string>({"dir.png", "home", "new.par", "out.png"}));
}

// What a killed run left is removed the next time the same file is
// written; a writer's file in use, other files of the user and links are not.
TEST(ReplacingFile, TheNextWriteSweepsWhatAKilledRunLeft) {
  kvtest::TTempHome home;
  const std::string dir = home.root() + "/out";
  fs::create_directories(dir);
  const std::string path = dir + "/plan.png";
  kvtest::WriteText(dir + "/plan.png.kvtmp-Ab3dE9", "left by a killed run");
  kvtest::WriteText(dir + "/plan.png.kvtmp-zzzzzz", "left too");
  kvtest::WriteText(dir + "/plan.png.backup", "the user's own");
  kvtest::WriteText(dir + "/plan.png.kvtmp-toolong1", "not ours: wrong length");
  kvtest::WriteText(dir + "/other.png.kvtmp-Ab3dE9", "another file's");
  kvtest::WriteText(home.root() + "/precious", "outside");
  fs::create_symlink(home.root() + "/precious", dir + "/plan.png.kvtmp-LINK00");
  kv::TReplacingFile running(path);  // a writer that is still at work
  ASSERT_EQ(running.Open(), 0);
  const bool unnamed = running.temporaryPath().starts_with("/proc/self/fd/");
  const std::string runningName = fs::path(running.temporaryPath()).filename().string();

  ASSERT_EQ(kv::WriteFileAtomic(path, "new", 3), 0);
  std::vector<std::string> expected = {"other.png.kvtmp-Ab3dE9", "plan.png", "plan.png.backup",
                                       "plan.png.kvtmp-LINK00", "plan.png.kvtmp-toolong1"};
  if (!unnamed) expected.push_back(runningName);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Names(dir), expected);
  EXPECT_EQ(kvtest::ReadText(home.root() + "/precious"), "outside");
  EXPECT_EQ(running.Commit(), 0);
  EXPECT_EQ(kvtest::ReadText(path), "");
}

// A write past the file size limit (a full disk) fails with its cause and
// leaves the old file; run in a child so that the limit stays there.
TEST(ReplacingFile, AFullDiskKeepsTheOldFileAndGivesTheCause) {
  kvtest::TTempHome home;
  const std::string path = home.root() + "/big.tif";
  kvtest::WriteText(path, "old");
  const pid_t pid = fork();
  if (pid == 0) {
    const rlimit r{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &r);
    signal(SIGXFSZ, SIG_IGN);
    std::vector<char> data(100000, 'x');
    _exit(kv::WriteFileAtomic(path, data.data(), data.size()) == EFBIG ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(kvtest::ReadText(path), "old");
  EXPECT_EQ(Names(home.root()), std::vector<std::string>({"big.tif", "home"}));
  EXPECT_EQ(kv::ErrorText(ENOSPC), "No space left on device");
}

}  // namespace

// A run's private folder goes with the run; one a killed run left goes with
// the next run's, while a folder still in use, another prefix's and a
// file of that name stay.
// While a run's files are in force, no spelling of a file it reads is
// replaced (its own name, "..", a hard link, a symbolic link), except the
// output name the user typed; the refusal names the file read, and every
// file written, refused or given up is recorded (scratch folders aside).
TEST(RunFiles, NoSpellingOfAFileTheRunReadsIsReplaced) {
  kvtest::TTempHome home;
  const std::string dir = home.root() + "/d", scratch = home.root() + "/scratch";
  fs::create_directories(dir + "/sub");
  fs::create_directories(scratch);
  const std::string input = dir + "/plan.gif";
  kvtest::WriteText(input, "input");
  fs::create_hard_link(input, dir + "/hard.gif");
  fs::create_symlink(input, dir + "/soft.gif");
  kvtest::WriteText(dir + "/user.gif", "user");
  kvtest::WriteText(dir + "/typed.gif", "typed");
  fs::create_hard_link(input, scratch + "/copy.gif");
  const struct {
    std::string name;
    bool refused;
  } cases[] = {
      {input, true},
      {dir + "/sub/../plan.gif", true},
      {dir + "/hard.gif", true},
      {dir + "/soft.gif", true},
      {dir + "/user.gif", false},
      {dir + "/new.gif", false},
      {scratch + "/copy.gif", false},
  };
  {
    kv::TRunFiles run;
    run.AddRead(input);
    run.AddScratchFolder(scratch);
    run.SetTyped(dir + "/sub/../typed.gif");
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(kv::WriteFileAtomic(c.name, "new", 3), c.refused ? kv::kErrReadByRun : 0);
      if (c.refused) {
        EXPECT_EQ(kv::ErrorText(kv::kErrReadByRun),
                  "it is " + input + ", which this run reads; it is not written over");
      }
    }
    EXPECT_EQ(kvtest::ReadText(input), "input");
    // The input typed as the output is written as typed.
    run.SetTyped(input);
    EXPECT_EQ(kv::WriteFileAtomic(input, "own", 3), 0);
    EXPECT_EQ(kvtest::ReadText(input), "own");
    {
      kv::TReplacingFile given(dir + "/given.gif");
      ASSERT_EQ(given.Open(), 0);
    }
    run.SetOutput(dir + "/user.gif");
    std::vector<std::string> failed;
    for (const auto& f : run.failures()) failed.push_back(f.path);
    EXPECT_EQ(failed, (std::vector<std::string>{input, dir + "/sub/../plan.gif", dir + "/hard.gif",
                                                dir + "/soft.gif", dir + "/given.gif"}));
    // The output and the typed name are not "beside".
    EXPECT_EQ(run.WrittenBeside(), std::vector<std::string>{dir + "/new.gif"});
  }
  // With no run in force nothing is refused.
  EXPECT_EQ(kv::WriteFileAtomic(dir + "/hard.gif", "new", 3), 0);
}

// A device at the name is written into, never replaced by a file: a
// writer given /dev/null leaves the device as it is.
TEST(ReplacingFile, ADeviceAtTheNameIsWrittenIntoNotReplaced) {
  ASSERT_EQ(kv::WriteFileAtomic("/dev/null", "data", 4), 0);
  struct stat st;
  ASSERT_EQ(::stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  kv::TReplacingFile dropped("/dev/null");
  ASSERT_EQ(dropped.Open(), 0);
  dropped.Abort();
  ASSERT_EQ(::stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST(PrivateFolder, TheNextRunSweepsWhatAKilledRunLeft) {
  kvtest::TTempHome home;
  const std::string temp = home.root() + "/Temp";
  fs::create_directories(temp + "/conv-Ab3dE9/inside");
  kvtest::WriteText(temp + "/conv-Ab3dE9/inside/plan.pdf", "left by a killed run");
  fs::create_directories(temp + "/dwg-Ab3dE9");
  kvtest::WriteText(temp + "/conv-fileXY", "not a folder");
  kv::TPrivateFolder running;
  ASSERT_EQ(running.Make(temp, "conv-"), 0);
  {
    kv::TPrivateFolder next;
    ASSERT_EQ(next.Make(temp, "conv-"), 0);
    EXPECT_EQ(fs::status(next.path()).permissions() & fs::perms::all, fs::perms::owner_all);
    const std::string runningName = fs::path(running.path()).filename().string();
    std::vector<std::string> expected = {"conv-fileXY", "dwg-Ab3dE9", runningName,
                                         fs::path(next.path()).filename().string()};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Names(temp), expected);
    kvtest::WriteText(next.path() + "/page.emf", "x");
  }
  std::vector<std::string> left = {"conv-fileXY", "dwg-Ab3dE9", fs::path(running.path()).filename().string()};
  std::sort(left.begin(), left.end());
  EXPECT_EQ(Names(temp), left);
}

// Runs making their folders in one parent at once never take each other's:
// a sweep removes a folder only while it holds its lock, and a folder made
// a moment ago that a sweep holds or took is given up for another.
TEST(PrivateFolder, RunsMakingFoldersAtOnceKeepTheirOwn) {
  kvtest::TTempHome home;
  const std::string temp = home.root() + "/Temp";
  fs::create_directories(temp);
  std::atomic<int> lost{0}, failed{0};
  std::vector<std::thread> runs;
  for (int t = 0; t < 12; ++t)
    runs.emplace_back([&] {
      for (int i = 0; i < 40; ++i) {
        kv::TPrivateFolder mine;
        if (mine.Make(temp, "conv-") != 0) {
          ++failed;
          continue;
        }
        const std::string file = mine.path() + "/member.hgl";
        if (kv::WriteFileAtomic(file, "IN;", 3) != 0 || !fs::exists(file)) ++lost;
        std::this_thread::yield();
        if (!fs::exists(file)) ++lost;
      }
    });
  for (std::thread& r : runs) r.join();
  EXPECT_EQ(failed.load(), 0);
  EXPECT_EQ(lost.load(), 0);
  EXPECT_TRUE(fs::is_empty(temp));
}

// The temporary files and folders of a run carry its process id; any run
// removes those of the named prefixes whose run is gone, files and folders
// alike, and leaves those of a live run, of other prefixes and of other
// name shapes.
TEST(PrivateFolder, EntriesOfDeadRunsAreRemovedByAnyRun) {
  kvtest::TTempHome home;
  const std::string temp = home.root() + "/Temp";
  fs::create_directories(temp);
  const pid_t child = fork();
  if (child == 0) _exit(0);
  ASSERT_GT(child, 0);
  ASSERT_EQ(waitpid(child, nullptr, 0), child);  // a process id no run holds now
  const std::string dead = std::to_string(child), live = std::to_string(getppid());
  fs::create_directories(temp + "/conv-" + dead + "-Ab3dE9/inside");
  kvtest::WriteText(temp + "/conv-" + dead + "-Ab3dE9/inside/plan.pdf", "left by a killed run");
  kvtest::WriteText(temp + "/tracemill-job-" + dead + "-Qw12er", "a print job's file");
  fs::create_directories(temp + "/conv-" + live + "-Ab3dE9");
  fs::create_directories(temp + "/dwg-" + dead + "-Ab3dE9");
  fs::create_directories(temp + "/conv-" + dead + "-toolong7");
  fs::create_directories(temp + "/conv-Ab3dE9");
  // A run that has ended but is not reaped yet (a killed converter whose
  // parent went with it) is gone too.
  const pid_t zombie = fork();
  if (zombie == 0) _exit(0);
  ASSERT_GT(zombie, 0);
  for (int i = 0; i < 200 && kvtest::ReadText("/proc/" + std::to_string(zombie) + "/stat").find(") Z ") ==
                                 std::string::npos;
       ++i)
    usleep(5000);
  fs::create_directories(temp + "/conv-" + std::to_string(zombie) + "-Zo9bie");
  const std::string_view prefixes[] = {"conv-", "tracemill-job-"};
  EXPECT_EQ(kv::RemoveDeadRunEntries(temp, prefixes), 3);
  ASSERT_EQ(waitpid(zombie, nullptr, 0), zombie);
  std::vector<std::string> left = {"conv-" + live + "-Ab3dE9", "dwg-" + dead + "-Ab3dE9",
                                   "conv-" + dead + "-toolong7", "conv-Ab3dE9"};
  std::sort(left.begin(), left.end());
  EXPECT_EQ(Names(temp), left);
  // A run's own folder carries its id.
  kv::TPrivateFolder mine;
  ASSERT_EQ(mine.Make(home.root(), "conv-"), 0);
  const std::string mineName = fs::path(mine.path()).filename().string();
  EXPECT_EQ(mineName.rfind("conv-" + std::to_string(getpid()) + "-", 0), 0u) << mineName;
  EXPECT_EQ(kv::RunTemporaryPattern("/t", "x-"), "/t/x-" + std::to_string(getpid()) + "-XXXXXX");
}

// A file's stamp changes when it is written anew or renamed over, and only
// then.
TEST(FileStamp, TellsANewFileFromTheOldOne) {
  kvtest::TTempHome home;
  const std::string path = home.root() + "/out.svg";
  EXPECT_FALSE(kv::StampOf(path).exists);
  kvtest::WriteText(path, "old");
  const kv::TFileStamp old = kv::StampOf(path);
  EXPECT_TRUE(old.exists);
  EXPECT_EQ(kv::StampOf(path), old);
  ASSERT_EQ(kv::WriteFileAtomic(path, "old", 3), 0);  // the same bytes, a new file
  EXPECT_NE(kv::StampOf(path), old);
  EXPECT_FALSE(kv::StampOf(home.root()).exists);  // a folder has no stamp
}
