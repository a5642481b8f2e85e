// The program's batch runs as a user meets them: a run killed at any point
// or stopped by a full disk never costs the old output, the cause of a
// failure reaches standard error, a new account without ~/.local converts,
// and an open that reported an error ends the run with status 1.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/batch_conversion.h"
#include "comments/comment_file.h"
#include "comments/comment_store.h"
#include "platform/process.h"
#include "program/program_context.h"
#include "program/start_up.h"
#include "tests/archive_builders.h"
#include "tests/image_tools.h"
#include "tests/test_support.h"
#include "tests/ui/ui_support.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

constexpr char kPlan[] =
    "IN;SP1;PU0,0;PD8000,0,8000,6000,0,6000,0,0;SP2;PU1000,1000;CI800;SP3;PU4000,3000;CI2500;"
    "SP4;PU0,0;PD8000,6000;PU0,6000;PD8000,0;";

struct TRun {
  int status = -1;  // exit status, or 128 + signal
  std::string err;  // standard error
};

// The program started with an argument vector and an environment of our
// own, optionally with a file size limit (a disk that fills up) or killed
// after a delay.
class TProgram {
 public:
  std::vector<std::string> env;
  uid_t runAs = 0;  // another user for the child (when the test is root); 0: ours

  // With killWhen the program is killed as soon as it holds (polled; at
  // most 60 s).
  TRun Run(const std::vector<std::string>& args, long fileSizeLimit = -1, int killAfterMs = -1,
           const std::function<bool()>& killWhen = {}) {
    const std::string program = KORVANE_PROGRAM;
    std::vector<std::string> argStore = {program};
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv, envp;
    for (std::string& a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStore = env;
    for (std::string& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);
    char errName[] = "/tmp/kvtest-stderr-XXXXXX";
    const int errFd = mkstemp(errName);
    unlink(errName);
    const pid_t pid = fork();
    if (pid == 0) {
      const int in = open("/dev/null", O_RDONLY);
      dup2(in, 0);
      dup2(errFd, 2);
      if (fileSizeLimit >= 0) {
        const rlimit r{rlim_t(fileSizeLimit), rlim_t(fileSizeLimit)};
        setrlimit(RLIMIT_FSIZE, &r);
        signal(SIGXFSZ, SIG_IGN);  // writes past the limit fail with EFBIG
      }
      if (runAs != 0 && (setgid(runAs) != 0 || setuid(runAs) != 0)) _exit(126);
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    TRun r;
    if (killAfterMs >= 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(killAfterMs));
      kill(pid, SIGKILL);
    }
    if (killWhen) {
      // Until the condition holds or the program has ended by itself.
      auto ended = [pid] {
        siginfo_t info{};
        return waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != 0;
      };
      for (int i = 0; i < 6000 && !killWhen() && !ended(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      kill(pid, SIGKILL);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    lseek(errFd, 0, SEEK_SET);
    char buf[4096];
    for (ssize_t n; (n = read(errFd, buf, sizeof buf)) > 0;) r.err.append(buf, size_t(n));
    close(errFd);
    return r;
  }
};

class BatchSafety : public ::testing::Test {
 protected:
  kvtest::TTempHome home;
  TProgram program;
  std::string work, dir;

  void SetUp() override {
    if (!fs::exists(KORVANE_PROGRAM)) GTEST_SKIP() << "the program is not built";
    dir = home.root() + "/drawings";
    fs::create_directories(dir);
    kvtest::WriteText(dir + "/plan.hgl", kPlan);
    program.env = {"HOME=" + home.root() + "/home",
                   "XDG_DATA_HOME=" + home.data(),
                   "XDG_RUNTIME_DIR=" + home.root(),
                   "LC_ALL=C.UTF-8",
                   "TZ=UTC",
                   "ASAN_OPTIONS=detect_leaks=0"};
  }
  // The stored settings as a user left them: A4 landscape, 24-bit colour.
  void Configure(int dpi, const std::function<void(TSettings&)>& more = {}) {
    TProgramContext p;
    p.work.InitFolder = std::string(KORVANE_BINARY_DIR) + "/ui/Init";
    TWindowPlacement window;
    ASSERT_EQ(StartWorkFolderAndSettings(p, window), 0);
    work = p.work.Folder;
    TSettings& s = p.settings;
    s.SurfaceResolution = dpi;
    s.ExportPaperSizeIndex = 4;
    s.ExportPaperStandard = 0;
    s.RasterColorMode = 6;
    s.TiffFileType = 0;  // uncompressed: the file is as large as the page
    s.JpegQuality = 90;
    if (more) more(s);
    ASSERT_EQ(SaveSettings(p.run, s, SettingsPath(p.work), window), 0);
  }

  std::vector<std::string> Temporaries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
      if (e.path().filename().string().find(".kvtmp-") != std::string::npos)
        names.push_back(e.path().filename().string());
    return names;
  }
};

// A file under /proc; empty when its process ended while we looked (a
// read then fails with ESRCH, which a stream would throw).
std::string ReadProcFile(const std::string& path) {
  std::string text;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) text.append(buf, size_t(n));
  close(fd);
  return n < 0 ? std::string() : text;
}

// The processes (zombies aside) whose command line names `text`.
std::vector<pid_t> ProcessesNaming(const std::string& text) {
  std::vector<pid_t> found;
  std::error_code ec;
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos || std::stoi(name) == ::getpid()) continue;
    const std::string stat = ReadProcFile(it->path().string() + "/stat");
    if (stat.empty() || stat.find(") Z ") != std::string::npos) continue;
    std::string cmdline = ReadProcFile(it->path().string() + "/cmdline");
    std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
    if (cmdline.find(text) != std::string::npos) found.push_back(std::stoi(name));
  }
  return found;
}

// A kill at any point of the run leaves either the old output or the
// complete new one, never a missing or half file, and no converter that
// would finish later; what a kill left behind is swept by the next run.
TEST_F(BatchSafety, AKillAtAnyPointNeverLosesTheOldOutput) {
  Configure(100);
  const std::vector<int> quick = {0, 20, 50, 100, 200, 350, 500, 800, 1200};
  // The converter's routes run longer: a PDF first, then the converter.
  const std::vector<int> slow = {0, 100, 350, 800, 1500, 2500, 4000};
  const struct {
    const char* letter;
    const char* ext;
    const char* result;  // the file that shows the output
    const char* needs;   // a program the route runs, or ""
  } kinds[] = {{"/m", "png", "plan.png", ""},
               {"/t", "tif", "plan.tif", ""},
               {"/j", "jpg", "plan.jpg", ""},
               {"/b", "bmp", "plan.bmp", ""},
               {"/e", "emf", "plan.emf", ""},
               {"/d", "dxf", "plan.dxf", ""},
               {"/p", "pdf", "plan.pdf", ""},
               {"/i", "igs", "plan.igs", ""},
               {"/y", "sfc", "plan.sfc", ""},
               {"/v", "svg", "plan001.svg", "tracemill"},
               {"/w", "wmf", "plan001.wmf", "tracemill"},
               {"/s", "ps", "plan.ps", "tracemill"},
               {"/k", "eps", "plan.eps", "tracemill"},
               {"/x", "xps", "plan.xps", "gs"},
               {"/l", "pcl", "plan.pcl", "gs"}};
  const std::string oldContent = "a good old output that must survive\n";
#ifdef KORVANE_TRACEMILL
  // The program finds the converter along PATH, the converter Ghostscript.
  program.env.push_back("PATH=" + fs::path(KORVANE_TRACEMILL).parent_path().string() + ":/usr/bin:/bin");
  const bool haveConverter = true;
#else
  const bool haveConverter = false;
#endif
  for (const auto& k : kinds) {
    const bool converter = *k.needs != 0;
    if (converter && !haveConverter) continue;
    if (std::string(k.needs) == "gs" && !kvtest::ToolExists("gs")) continue;
    const std::string out = dir + "/plan." + k.ext, result = dir + "/" + k.result;
    kvtest::WriteText(result, oldContent);
    std::set<std::string> seen;
    for (int ms : converter ? slow : quick) {
      program.Run({k.letter, dir + "/plan.hgl", out}, -1, ms);
      ASSERT_TRUE(fs::exists(result)) << k.letter << " killed after " << ms << " ms";
      seen.insert(kvtest::ReadText(result));
      // Killed with the program: nothing goes on working on the output.
      std::vector<pid_t> left = ProcessesNaming(dir);
      for (int i = 0; i < 100 && !left.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        left = ProcessesNaming(dir);
      }
      EXPECT_TRUE(left.empty()) << k.letter << " killed after " << ms << " ms left process " << left.front();
      for (pid_t pid : left) kill(pid, SIGKILL);
    }
    const TRun done = program.Run({k.letter, dir + "/plan.hgl", out});
    ASSERT_EQ(done.status, 0) << k.letter << " " << done.err;
    const std::string complete = kvtest::ReadText(result);
    ASSERT_NE(complete, oldContent) << k.letter;
    // A complete output of a killed run may differ from this one in its
    // time stamp, never in its size or its end.
    auto whole = [&](const std::string& s) {
      return s.size() == complete.size() && s.size() >= 32 &&
             s.compare(s.size() - 32, 32, complete, complete.size() - 32, 32) == 0;
    };
    for (const std::string& s : seen)
      EXPECT_TRUE(s == oldContent || whole(s)) << k.letter << ": a half output of " << s.size() << " bytes";
    EXPECT_TRUE(Temporaries().empty()) << k.letter << ": " << Temporaries().front();
    // No page metafile of the converter's beside the output.
    for (const auto& e : fs::directory_iterator(dir)) {
      const std::string name = e.path().filename().string();
      EXPECT_FALSE(name.starts_with("plan0") && name.ends_with(".emf")) << k.letter << ": " << name;
    }
    // The next converter export swept the PDF folders of the killed runs.
    if (converter) {
      std::string left;
      for (const auto& e : fs::directory_iterator(work + "/Temp")) left += " " + e.path().filename().string();
      EXPECT_TRUE(left.empty()) << k.letter << " left in Temp:" << left;
    }
  }
}

// A run killed the moment the converter starts: the old output stays, and
// the converter goes with the program instead of writing its file later.
TEST_F(BatchSafety, AKilledConverterRunLeavesNoConverterBehind) {
#ifndef KORVANE_TRACEMILL
  GTEST_SKIP() << "tracemill is not built";
#endif
  Configure(100);
  const std::string tmp = home.root() + "/tmp";
  fs::create_directories(tmp);
  program.env.push_back("TMPDIR=" + tmp);
  // Many short lines: the converter works long enough to be seen.
  std::string busy = "IN;SP1;";
  for (int i = 0; i < 40000; ++i)
    busy += "PU" + std::to_string(i % 8000) + "," + std::to_string(i % 6000) + ";PD" +
            std::to_string((i * 7) % 8000) + "," + std::to_string((i * 13) % 6000) + ";";
  kvtest::WriteText(dir + "/plan.hgl", busy);
  const std::string result = dir + "/plan001.svg";
  kvtest::WriteText(result, "old");
  auto converters = [&] {
    std::vector<pid_t> found;
    for (pid_t pid : ProcessesNaming(dir))
      if (kvtest::ReadText("/proc/" + std::to_string(pid) + "/cmdline").find("tracemill") !=
          std::string::npos)
        found.push_back(pid);
    return found;
  };
  std::vector<pid_t> started;
  program.Run({"/v", dir + "/plan.hgl", dir + "/plan.svg"}, -1, -1, [&] {
    started = converters();
    return !started.empty();
  });
  ASSERT_FALSE(started.empty()) << "the converter did not start";
  std::vector<pid_t> left = converters();
  for (int i = 0; i < 100 && !left.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    left = converters();
  }
  EXPECT_TRUE(left.empty()) << "the converter outlived the program";
  for (pid_t pid : left) kill(pid, SIGKILL);
  EXPECT_EQ(kvtest::ReadText(result), "old");
  // The killed run's folders (its PDF's in the work folder's Temp, the
  // converter's in TMPDIR) go with the next run, whatever its letter.
  auto ours = [&] {
    std::string names;
    for (const std::string& folder : {work + "/Temp", tmp})
      for (const auto& e : fs::directory_iterator(folder)) names += " " + e.path().filename().string();
    return names;
  };
  const std::string killed = ours();
  ASSERT_EQ(program.Run({"/m", dir + "/plan.hgl", dir + "/plan.png"}).status, 0);
  EXPECT_EQ(ours(), "") << "left by the killed run:" << killed;
}

// A disk that fills up (here a file size limit) keeps the old output, names
// the cause in the log and on standard error, and ends the run with 1.
TEST_F(BatchSafety, AFullDiskKeepsTheOldOutputAndNamesTheCause) {
  Configure(100);  // 1169 x 827 pixels: over 2 MB uncompressed
  const struct {
    const char* letter;
    const char* ext;
    const char* message;
  } kinds[] = {{"/t", "tif", "TIFF File Save Error ! (File too large)"},
               {"/b", "bmp", "plan.bmp: Can not create file ! (File too large)"},
               {"/m", "png", "PNG File Save Error ! (File too large)"},
               {"/j", "jpg", "plan.jpg: Can not create file ! (File too large)"},
               {"/e", "emf", "plan.emf: Can not create file ! (File too large)"},
               {"/d", "dxf", "plan.dxf : Can not create file ! (File too large)"},
               {"/i", "igs", "plan.igs : Can not create file ! (File too large)"}};
  // Many lines in many colours: no output format packs the page small.
  std::string busy = "IN;";
  uint32_t seed = 1;
  auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 8; };
  for (int i = 0; i < 3000; ++i)
    busy += "SP" + std::to_string(1 + next() % 8) + ";PU" + std::to_string(next() % 8000) + "," +
            std::to_string(next() % 6000) + ";PD" + std::to_string(next() % 8000) + "," +
            std::to_string(next() % 6000) + ";";
  kvtest::WriteText(dir + "/plan.hgl", busy);
  for (const auto& k : kinds) {
    const std::string out = dir + "/plan." + k.ext;
    kvtest::WriteText(out, "old");
    fs::remove(work + "/Error.txt");
    // Larger than the settings file and the log, smaller than the output.
    const TRun r = program.Run({k.letter, dir + "/plan.hgl", out}, 20000);
    EXPECT_EQ(r.status, 1) << k.letter;
    EXPECT_TRUE(kvtest::ReadText(out) == "old") << k.letter << ": the old output is gone";
    EXPECT_NE(kvtest::ReadText(work + "/Error.txt").find(k.message), std::string::npos)
        << k.letter << "\n"
        << kvtest::ReadText(work + "/Error.txt");
    EXPECT_NE(r.err.find(k.message), std::string::npos) << k.letter << "\n" << r.err;
    EXPECT_EQ(r.err.find("Out of resources"), std::string::npos) << r.err;
    EXPECT_TRUE(Temporaries().empty()) << k.letter;
  }
  // A letter through the converter: the page's PDF (about 130 KB) is written, the
  // PostScript (about 190 KB) is not, and the converter's last words name why.
  fs::remove(work + "/Error.txt");
  const TRun r = program.Run({"/s", dir + "/plan.hgl", dir + "/plan.ps"}, 160000);
  EXPECT_EQ(r.status, 1);
  const std::string said = "it said: \"" + dir + "/plan.ps\" could not be written: File too large";
  EXPECT_NE(r.err.find(said), std::string::npos) << r.err;
  EXPECT_NE(kvtest::ReadText(work + "/Error.txt").find(said), std::string::npos);
}

// The letters of a file per page (through the converter) on a drawing of
// three pages whose second is too large for the file-size limit: the run
// ends with 1 and names the page, the pages written are this run's, the
// old second page keeps its bytes, and the user's own "plan001.emf" beside
// the output is neither written nor deleted; nothing else is left there.
TEST_F(BatchSafety, APageFileThatCannotBeWrittenFailsTheRunAndTouchesNothingElse) {
  Configure(100, [](TSettings& s) {
    s.MultiPageSetting = true;
    s.MultiPageMode = true;
  });
  std::string plot = "IN;SP1;";
  for (const int lines : {10, 3000, 10}) {
    for (int i = 0; i < lines; ++i)
      plot += "PU" + std::to_string(i * 3) + ",0;PD" + std::to_string(i * 3 + 500) + ",8000;";
    plot += "PG;";
  }
  kvtest::WriteText(dir + "/plan.hgl", plot);
  for (const auto& [letter, ext] : {std::pair{"/w", "wmf"}, std::pair{"/v", "svg"}}) {
    SCOPED_TRACE(letter);
    for (int k = 1; k <= 3; ++k) kvtest::WriteText(dir + "/plan00" + std::to_string(k) + "." + ext, "old");
    kvtest::WriteText(dir + "/plan001.emf", "the user's");
    const std::string out = dir + "/plan." + ext;
    // The second page takes hundreds of kilobytes, the others a few.
    const TRun r = program.Run({letter, dir + "/plan.hgl", out}, 100000);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("plan002." + std::string(ext)), std::string::npos) << r.err;
    EXPECT_NE(kvtest::ReadText(dir + "/plan001." + ext), "old");
    EXPECT_EQ(kvtest::ReadText(dir + "/plan002." + ext), "old");
    EXPECT_NE(kvtest::ReadText(dir + "/plan003." + ext), "old");
    EXPECT_EQ(kvtest::ReadText(dir + "/plan001.emf"), "the user's");
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    const std::set<std::string> expected = {"plan.hgl", "plan001.emf", std::string("plan001.") + ext,
                                            std::string("plan002.") + ext, std::string("plan003.") + ext};
    EXPECT_EQ(names, expected);
    // Without the limit every page is written and the run succeeds.
    const TRun whole = program.Run({letter, dir + "/plan.hgl", out});
    EXPECT_EQ(whole.status, 0) << whole.err;
    EXPECT_NE(kvtest::ReadText(dir + "/plan002." + ext), "old");
    for (int k = 1; k <= 3; ++k) fs::remove(dir + "/plan00" + std::to_string(k) + "." + ext);
  }
}

// Every letter that writes a file, on a plot of three pages, with an old
// file at its output's name and the user's own "plan001.*" files beside
// it, whole and under a file-size limit that the output passes: a run
// that exits 0 wrote its output anew; one that fails keeps the old output,
// says why on standard error and in Error.txt; and no run writes or
// deletes a file it does not own (its output and its page files).
TEST_F(BatchSafety, EveryLetterWritesOnlyItsOwnFilesAndFailsWhole) {
  Configure(100, [](TSettings& s) {
    s.MultiPageSetting = true;
    s.MultiPageMode = true;
  });
  std::string plot = "IN;";
  for (int page = 0; page < 3; ++page) {
    for (int i = 0; i < 300; ++i)
      plot += "SP" + std::to_string(1 + i % 7) + ";PU" + std::to_string(i * 25) + ",0;PD" +
              std::to_string(8000 - i * 20) + ",6000;";
    plot += "PG;";
  }
  kvtest::WriteText(dir + "/plan.hgl", plot);
  const struct {
    const char* letter;
    const char* ext;
  } letters[] = {{"/b", "bmp"}, {"/d", "dxf"}, {"/e", "emf"}, {"/g", "gif"}, {"/i", "igs"}, {"/j", "jpg"},
                 {"/m", "png"}, {"/p", "pdf"}, {"/q", "fpx"}, {"/r", "pcx"}, {"/s", "ps"},  {"/t", "tif"},
                 {"/v", "svg"}, {"/w", "wmf"}, {"/y", "sfc"}, {"/k", "eps"}, {"/x", "xps"}, {"/l", "pcl"}};
  // A TMPDIR of the test's own: nothing of a run may stay there.
  const std::string tmp = home.root() + "/tmpdir";
  fs::create_directories(tmp);
  program.env.push_back("TMPDIR=" + tmp);
  // The user's files beside the output, of every kind a letter writes.
  std::vector<std::string> users;
  for (const auto& l : letters) users.push_back(std::string("plan001.") + l.ext);
  users.push_back("plan001.emf");
  for (const auto& l : letters) {
    for (const long limit : {-1L, 20000L}) {
      SCOPED_TRACE(std::string(l.letter) + (limit < 0 ? "" : ", under a file-size limit"));
      const std::string out = dir + "/out." + l.ext;
      for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename() != "plan.hgl") fs::remove_all(e.path());
      kvtest::WriteText(out, "old");
      for (const std::string& u : users) kvtest::WriteText(dir + "/" + u, "the user's");
      fs::remove(work + "/Error.txt");
      const TRun r = program.Run({l.letter, dir + "/plan.hgl", out}, limit);
      // The output's own names: the output, and its pages "out2.png" or
      // "out002.svg".
      for (const auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name == "plan.hgl" || name.starts_with("out")) continue;
        EXPECT_TRUE(std::find(users.begin(), users.end(), name) != users.end()) << "a file it made: " << name;
        if (std::find(users.begin(), users.end(), name) != users.end()) {
          EXPECT_EQ(kvtest::ReadText(e.path().string()), "the user's") << name;
        }
      }
      for (const std::string& u : users) EXPECT_TRUE(fs::exists(dir + "/" + u)) << u << " deleted";
      // The converter's lock folder stays; no file of a run does.
      for (const auto& e : fs::recursive_directory_iterator(tmp))
        EXPECT_TRUE(e.is_directory() || e.path().filename() == "tracemill.lock") << e.path();
      if (r.status == 0) {
        // Written anew: the output, or its first page's file.
        const std::string first = dir + "/out001." + l.ext;
        const bool paged = fs::exists(first) && std::string(l.ext) != "png";
        EXPECT_NE(kvtest::ReadText(paged ? first : out), "old");
        EXPECT_TRUE(limit < 0 ||
                    kvtest::ReadText(work + "/Error.txt").find("could not") == std::string::npos);
      } else {
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_FALSE(r.err.empty());
        EXPECT_FALSE(kvtest::ReadText(work + "/Error.txt").empty());
      }
      if (limit < 0 && std::string(l.letter) != "/x" && std::string(l.letter) != "/l") {
        EXPECT_EQ(r.status, 0) << r.err;
      }
    }
  }
}

// A new account has no ~/.local: every folder on the way is made, the work
// folder private to the user, and the run writes its output.
TEST_F(BatchSafety, ANewAccountWithoutLocalConverts) {
  const std::string newHome = home.root() + "/fresh";
  fs::create_directories(newHome);
  program.env = {"HOME=" + newHome, "XDG_RUNTIME_DIR=" + home.root(), "LC_ALL=C.UTF-8",
                 "ASAN_OPTIONS=detect_leaks=0"};
  const TRun r = program.Run({"/m", dir + "/plan.hgl", dir + "/fresh.png"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(dir + "/fresh.png"));
  const std::string wf = newHome + "/.local/share/Tamberlyn/Korvane";
  ASSERT_TRUE(fs::is_directory(wf + "/Temp"));
  EXPECT_EQ(fs::status(wf).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_TRUE(fs::exists(wf + "/Korvane.PAR"));
}

// Runs started together on a user's first day all convert: one of them
// seeds the new work folder, and none reads it half seeded.
TEST_F(BatchSafety, RunsStartedTogetherOnANewWorkFolderAllConvert) {
  constexpr int kRuns = 16;
  for (int trial = 0; trial < 3; ++trial) {
    fs::remove_all(home.data());
    std::vector<TRun> results(kRuns);
    std::vector<std::thread> runs;
    for (int i = 0; i < kRuns; ++i)
      runs.emplace_back([&, i] {
        results[std::size_t(i)] =
            program.Run({"/p", dir + "/plan.hgl", dir + "/t" + std::to_string(i) + ".pdf"});
      });
    for (std::thread& t : runs) t.join();
    for (int i = 0; i < kRuns; ++i) {
      EXPECT_EQ(results[std::size_t(i)].status, 0)
          << "trial " << trial << ", run " << i << ": " << results[std::size_t(i)].err;
      EXPECT_TRUE(fs::exists(dir + "/t" + std::to_string(i) + ".pdf"));
    }
    EXPECT_TRUE(fs::exists(home.data() + "/Tamberlyn/Korvane/Korvane.PAR"));
  }
}

// A work folder that cannot be made or used: the reason reaches standard
// error (there is no log to write) and the run ends with 1.
TEST_F(BatchSafety, AnUnusableWorkFolderSaysWhyOnStandardError) {
  fs::create_directories(home.data() + "/Tamberlyn");
  kvtest::WriteText(home.data() + "/Tamberlyn/Korvane", "a file where the work folder belongs");
  const TRun r = program.Run({"/m", dir + "/plan.hgl", dir + "/x.png"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(": Can not create folder !"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Tamberlyn/Korvane (Not a directory)"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir + "/x.png"));
}

// A work folder that the user cannot enter, or cannot write: the run says
// why on standard error; an output that can be written still is. Root
// passes every permission check, so a root test runs the program as nobody.
TEST_F(BatchSafety, AWorkFolderWithoutPermissionsSaysWhy) {
  Configure(20);
  const uid_t nobody = 65534;
  if (::geteuid() == 0) {
    program.runAs = nobody;
    for (const auto& e : fs::recursive_directory_iterator(home.root()))
      ::lchown(e.path().c_str(), nobody, nobody);
    ::chown(home.root().c_str(), nobody, nobody);
  }
  const struct {
    fs::perms mode;
    int status;
    const char* message;
  } cases[] = {
      {fs::perms::none, 1, "Can not copy folder ! 13"},
      {fs::perms::owner_read | fs::perms::owner_exec, 0,
       "Korvane.PAR : Can not write file ! (Permission denied)"},
  };
  for (const auto& c : cases) {
    fs::permissions(work, c.mode);
    fs::remove(dir + "/x.png");
    const TRun r = program.Run({"/m", dir + "/plan.hgl", dir + "/x.png"});
    fs::permissions(work, fs::perms::owner_all);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(fs::exists(dir + "/x.png"), c.status == 0);
  }
}

// Every line of the log of a failed run is on standard error too.
TEST_F(BatchSafety, FailuresAppearOnStandardErrorAsInTheLog) {
  Configure(20);
  kvtest::WriteText(dir + "/odd.xyz", "IN;");
  const TRun r = program.Run({"/m", dir + "/odd.xyz", dir + "/odd.png"});
  EXPECT_EQ(r.status, 1);
  std::string log = kvtest::ReadText(work + "/Error.txt");
  ASSERT_NE(log.find("non-registered file type"), std::string::npos) << log;
  for (std::size_t p; (p = log.find('\r')) != std::string::npos;) log.erase(p, 1);
  EXPECT_NE(r.err.find(log), std::string::npos) << r.err;
}

// Test comment layer: reading the comment file beside a drawing fails.
int FailingCommentRead(const std::string&) { return 5; }

// An error of the open (here a comment file converted itself that cannot
// be read) ends an unattended run with 1 and writes nothing; a warning, or
// a damaged comment file beside a whole drawing, does not.
TEST_F(BatchSafety, AnErrorOfTheOpenIsNoSuccess) {
  Configure(20);
  kvtest::App();
  TProgramContext p;
  p.work.InitFolder = std::string(KORVANE_BINARY_DIR) + "/ui/Init";
  TWindowPlacement window;
  ASSERT_EQ(StartWorkFolderAndSettings(p, window), 0);
  auto run = [&](const std::string& in, const std::string& out) {
    TBatchRequest r;
    r.letter = 'm';
    r.input = in;
    r.output = out;
    return RunBatchConversion(p, r);
  };
  // Warnings only: one command error.
  kvtest::WriteText(dir + "/warn.hgl", std::string(kPlan) + "PA1,zz;");
  EXPECT_EQ(run(dir + "/warn.hgl", dir + "/warn.png"), 0);
  EXPECT_NE(kvtest::ReadText(work + "/Error.txt").find("HPGL Data Error Count="), std::string::npos);
  EXPECT_TRUE(fs::exists(dir + "/warn.png"));

  kvtest::WriteText(dir + "/plan.cmt", "not a comment file");
  p.comments.ReadCommentFile = &FailingCommentRead;
  // A damaged comment file converted itself: nothing is written.
  EXPECT_EQ(run(dir + "/plan.cmt", dir + "/junk.png"), 1);
  EXPECT_NE(kvtest::ReadText(work + "/Error.txt").find("plan.cmt open error !"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir + "/junk.png"));
  // A damaged comment file beside a whole drawing is named, and the
  // drawing written.
  EXPECT_EQ(run(dir + "/plan.hgl", dir + "/commented.png"), 0);
  EXPECT_NE(kvtest::ReadText(work + "/Error.txt").find("plan.cmt open error !"), std::string::npos);
  EXPECT_TRUE(fs::exists(dir + "/commented.png"));
}

// Two DWG runs at once each convert their own page: every run has a DXF
// folder of its own and removes only that one.
TEST_F(BatchSafety, TwoDwgRunsAtOnceKeepToThemselves) {
  const std::string converter = home.root() + "/convert";
  // Slow enough for the runs to overlap; the DWG is a copy of the DXF.
  kvtest::WriteText(converter, "#!/bin/sh\nsleep 1\nname=\"$7\"\ncp \"$1/$name\" \"$2/${name%.*}.dwg\"\n");
  fs::permissions(converter, fs::perms::owner_all);
  Configure(100, [&](TSettings& s) { s.DwgConverterPath = converter; });
  const std::string pens[] = {"7", "9"};
  TRun runs[2];
  std::vector<std::thread> threads;
  for (int i = 0; i < 2; ++i) {
    const std::string folder = dir + "/run" + std::to_string(i);
    fs::create_directories(folder);
    kvtest::WriteText(folder + "/plan.hgl", "IN;SP" + pens[i] + ";PU0,0;PD1000,1000;");
    threads.emplace_back([&, i, folder] {
      runs[i] = program.Run({"/u", folder + "/plan.hgl", folder + "/plan.dwg"});
    });
  }
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(runs[i].status, 0) << runs[i].err;
    const std::string dwg = kvtest::ReadText(dir + "/run" + std::to_string(i) + "/plan.dwg");
    EXPECT_NE(dwg.find("  8\r\n" + pens[i] + "\r\n"), std::string::npos);
    EXPECT_EQ(dwg.find("  8\r\n" + pens[1 - i] + "\r\n"), std::string::npos);
  }
  EXPECT_TRUE(kvtest::ScratchLeft(work + "/Temp").empty());
}

// The PDF printer (no print queue) on a disk that fills up: the run fails
// naming the file, and the old PDF stands whole, with nothing beside it.
TEST_F(BatchSafety, APdfPrinterRunOnAFullDiskKeepsTheOldPdf) {
  Configure(50, [](TSettings& s) {
    s.SavedPlotDevice = 4;
    s.MultiPageSetting = true;
    s.PageRangeMode = 0;
  });
  program.env.push_back("CUPS_SERVER=" + home.root() + "/no-cups-here");
  kvtest::WriteText(dir + "/three.hgl", std::string(kPlan) + "PG;" + kPlan + "PG;" + kPlan);
  const TRun whole = program.Run({"/h", dir + "/three.hgl", dir + "/out.pdf"});
  ASSERT_EQ(whole.status, 0) << whole.err;
  const long size = long(fs::file_size(dir + "/out.pdf"));
  for (const char* name : {"out.pdf", "out2.pdf", "out3.pdf"}) kvtest::WriteText(dir + "/" + name, "old");
  const TRun r = program.Run({"/h", dir + "/three.hgl", dir + "/out.pdf"}, size / 2);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find(dir + "/out.pdf"), std::string::npos) << r.err;
  for (const char* name : {"out.pdf", "out2.pdf", "out3.pdf"}) {
    EXPECT_EQ(kvtest::ReadText(dir + "/" + name), "old") << name;
  }
  EXPECT_TRUE(Temporaries().empty());
}

// Every route of a batch run and every file it makes beside its output
// (pages, plot pieces, DXF images, SXF raster files), with that name taken
// by the input itself, a hard link or a symbolic link to it, or a file of
// the user's; whole and under a file-size limit. A name the run makes that
// is the input fails the run before anything is written, naming both; a
// user's file there is replaced whole and named; a run that cannot write
// every file fails and leaves each old one as it was, nothing beside it.
TEST_F(BatchSafety, NoFileTheRunMakesBesideItsOutputIsOneItReads) {
  Configure(50, [](TSettings& s) {
    s.MultiPageSetting = true;
    s.MultiPageMode = true;
    s.ExtensionLists[1] = "tif;gif;jpg;png";
    s.SavedPlotDevice = 5;  // plotter 1, to a file
    s.PlotInterface = 1;
    s.PlotDivideIndex = 0;
    s.PageRangeMode = 0;
  });
  const std::string twoPages = std::string(kPlan) + "PG;" + kPlan;
  // The images of the routes that take one, made by the program itself.
  const std::string images = home.root() + "/images";
  fs::create_directories(images);
  kvtest::WriteText(images + "/plan.hgl", kPlan);
  ASSERT_EQ(program.Run({"/m", images + "/plan.hgl", images + "/scan.png"}).status, 0);
  ASSERT_EQ(program.Run({"/j", images + "/plan.hgl", images + "/scan.jpg"}).status, 0);
  const std::string png = kvtest::ReadText(images + "/scan.png"),
                    jpg = kvtest::ReadText(images + "/scan.jpg");
  enum TTaken { Itself, HardLink, SymLink, Users };
  struct TRoute {
    const char* letter;
    const char* input;  // its name when another name is taken
    const std::string* bytes;
    const char* output;  // "" when the letter names it
    const char* beside;  // the name made beside the output
    std::vector<TTaken> taken;
  };
  const std::string gif = kvtest::TwoFrameGif();
  const TRoute routes[] = {
      {"/g", "src.gif", &gif, "P.gif", "P2.gif", {Itself, HardLink, SymLink, Users}},
      {"/m", "src.hgl", &twoPages, "P.png", "P2.png", {HardLink, SymLink, Users}},
      {"/e", "src.hgl", &twoPages, "P.emf", "P2.emf", {HardLink, Users}},
      {"/d", "src.png", &png, "P.dxf", "P1.png", {Itself, HardLink, SymLink, Users}},
      {"/d", "scan.png", &png, "", "scan1.png", {Users}},
      {"/y", "src.jpg", &jpg, "P.sfc", "P1.jpg", {Itself, HardLink, Users}},
      {"/h", "src.hgl", &twoPages, "P.hgl", "P2.hgl", {HardLink, SymLink, Users}},
  };
  for (const TRoute& route : routes) {
    long wholeSize = 0;  // of the file beside, when the run is whole
    for (const TTaken taken : route.taken) {
      for (const bool limited : {false, true}) {
        if (limited && taken != Users) continue;
        // A limit that the file beside the output cannot pass.
        const long limit = limited ? wholeSize / 2 : -1;
        SCOPED_TRACE(std::string(route.letter) + " " + route.beside + " taken by " +
                     (taken == Itself     ? "the input"
                      : taken == HardLink ? "a hard link to the input"
                      : taken == SymLink  ? "a symbolic link to the input"
                                          : "the user's file") +
                     (limit >= 0 ? ", under a file-size limit" : ""));
        fs::remove_all(dir);
        fs::create_directories(dir);
        const std::string beside = dir + "/" + route.beside;
        const std::string input = taken == Itself ? beside : dir + "/" + route.input;
        kvtest::WriteText(input, *route.bytes);
        if (taken == HardLink) fs::create_hard_link(input, beside);
        if (taken == SymLink) fs::create_symlink(input, beside);
        if (taken == Users) kvtest::WriteText(beside, "the user's");
        const std::string out = *route.output ? dir + "/" + route.output : "";
        if (!out.empty()) kvtest::WriteText(out, "old");
        std::vector<std::string> args = {route.letter, input};
        if (!out.empty()) args.push_back(out);
        const TRun r = program.Run(args, limit);
        EXPECT_EQ(kvtest::ReadText(input), *route.bytes) << "the input changed";
        for (const auto& e : fs::directory_iterator(dir))
          EXPECT_EQ(e.path().filename().string().find(".kvtmp-"), std::string::npos) << e.path();
        if (taken != Users) {
          EXPECT_EQ(r.status, 1) << r.err;
          EXPECT_NE(r.err.find(beside), std::string::npos) << r.err;
          EXPECT_NE(
              r.err.find(taken == Itself ? std::string("which is the file it reads") : "which is " + input),
              std::string::npos)
              << r.err;
          if (!out.empty()) {
            EXPECT_EQ(kvtest::ReadText(out), "old") << "written although the run failed";
          }
        } else if (limit < 0) {
          EXPECT_EQ(r.status, 0) << r.err;
          EXPECT_NE(kvtest::ReadText(beside), "the user's");
          EXPECT_NE(r.err.find("This run also wrote: "), std::string::npos) << r.err;
          EXPECT_NE(r.err.find(beside), std::string::npos) << r.err;
          wholeSize = long(fs::file_size(beside));
        } else {
          EXPECT_EQ(r.status, 1) << r.err;
          const std::string now = kvtest::ReadText(beside);
          EXPECT_TRUE(now == "the user's" || now.size() > 100) << "a cut file: " << now.size() << " bytes";
          EXPECT_TRUE(r.err.find("not written") != std::string::npos ||
                      r.err.find("write error") != std::string::npos)
              << r.err;
        }
      }
    }
  }
}

// The SXF letter settles the name of the file it writes (".sfc" or ".p21")
// before it checks it: a name typed with another extension never reaches
// the input through the change, the file written is named, and a device is
// written into as it is named.
TEST_F(BatchSafety, TheSxfNameIsSettledBeforeItIsChecked) {
  Configure(50);
  const std::string sfc = dir + "/a.sfc";
  ASSERT_EQ(program.Run({"/y", dir + "/plan.hgl", sfc}).status, 0);
  const std::string bytes = kvtest::ReadText(sfc);
  for (const char* typed : {"a.xyz", "a", "a.txt"}) {
    SCOPED_TRACE(typed);
    const TRun r = program.Run({"/y", sfc, dir + "/" + typed});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(kvtest::ReadText(sfc), bytes);
    EXPECT_NE(r.err.find(sfc + ", which is the file it reads"), std::string::npos) << r.err;
  }
  const TRun r = program.Run({"/y", dir + "/plan.hgl", dir + "/c.xyz"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(fs::exists(dir + "/c.xyz"));
  EXPECT_EQ(kvtest::ReadText(dir + "/c.sfc").substr(0, 13), "ISO-10303-21;");
  EXPECT_NE(r.err.find("it was written as " + dir + "/c.sfc."), std::string::npos) << r.err;
  if (fs::exists("/dev/full")) {
    const TRun full = program.Run({"/y", dir + "/plan.hgl", "/dev/full"});
    EXPECT_EQ(full.status, 1) << full.err;
    EXPECT_FALSE(fs::exists("/dev/full.sfc"));
    EXPECT_NE(full.err.find("No space left on device"), std::string::npos) << full.err;
  }
}

// Two runs at once on archives whose members share a name each convert
// their own member (each run unpacks into a folder of its own); a run
// killed while its member lies unpacked leaves it only in its own folder,
// which the next start removes.
TEST_F(BatchSafety, RunsAtOnceOnSameNamedArchiveMembersKeepToThemselves) {
  Configure(50);
  // Each archive holds a "plan.hgl" of its own.
  auto zip = [this](const std::string& archive, const std::string& text) {
    const std::string member = home.root() + "/member.hgl";
    kvtest::WriteText(member, text);
    return RunProgramHiddenAndWait({"python3", "-c",
                                    "import sys, zipfile\n"
                                    "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                                    "    z.write(sys.argv[2], 'plan.hgl')\n",
                                    archive, member}) == 0;
  };
  const std::string square = "IN;SP1;PU0,0;PD8000,0,8000,6000,0,6000,0,0;";
  // The circle's member is large, so that a run spends time on it.
  const std::string circle = std::string("IN;SP2;PU4000,3000;CI2500;") + std::string(8 << 20, ';');
  ASSERT_TRUE(zip(dir + "/one.zip", square));
  ASSERT_TRUE(zip(dir + "/two.zip", circle));
  ASSERT_EQ(program.Run({"/m", dir + "/one.zip", dir + "/one-alone.png"}).status, 0);
  ASSERT_EQ(program.Run({"/m", dir + "/two.zip", dir + "/two-alone.png"}).status, 0);
  const std::string one = kvtest::ReadText(dir + "/one-alone.png"),
                    two = kvtest::ReadText(dir + "/two-alone.png");
  ASSERT_NE(one, two);
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    TRun a, b;
    std::thread first([&] { a = program.Run({"/m", dir + "/one.zip", dir + "/one.png"}); });
    std::thread second([&] { b = program.Run({"/m", dir + "/two.zip", dir + "/two.png"}); });
    first.join();
    second.join();
    EXPECT_EQ(a.status, 0) << a.err;
    EXPECT_EQ(b.status, 0) << b.err;
    EXPECT_TRUE(kvtest::ReadText(dir + "/one.png") == one) << "the first run drew another member";
    EXPECT_TRUE(kvtest::ReadText(dir + "/two.png") == two) << "the second run drew another member";
  }
  const std::string temp = work + "/Temp";
  auto left = [&temp] {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(temp))
      if (e.is_regular_file()) names.push_back(fs::relative(e.path(), temp).string());
    return names;
  };
  EXPECT_EQ(left(), std::vector<std::string>{});
  // Killed while the member lies unpacked: it is in the run's own folder.
  const TRun killed = program.Run({"/m", dir + "/two.zip", dir + "/killed.png"}, -1, -1, [&] {
    for (const std::string& name : left())
      if (name.ends_with("/plan.hgl")) return true;
    return false;
  });
  ASSERT_EQ(killed.status, 128 + SIGKILL);
  for (const std::string& name : left()) EXPECT_TRUE(name.starts_with("conv-")) << name;
  EXPECT_EQ(program.Run({"/m", dir + "/plan.hgl", dir + "/after.png"}).status, 0);
  EXPECT_EQ(left(), std::vector<std::string>{});
}

// An image a drawing refers to is a file the run reads: an export whose
// own raster file would take its name is refused before anything is
// written, and the image keeps its bytes, however the drawing names it.
TEST_F(BatchSafety, AnImageTheDrawingReadsIsNeverWrittenOver) {
  Configure(50, [](TSettings& s) { s.ExtensionLists[1] = "tif;gif;jpg;png"; });
  ASSERT_EQ(program.Run({"/m", dir + "/plan.hgl", dir + "/out1.png"}).status, 0);
  const std::string png = kvtest::ReadText(dir + "/out1.png");
  for (const char* named : {"out1.png", "C:\\elsewhere\\out1.png"}) {
    SCOPED_TRACE(named);
    const std::string dxf = dir + "/scan.dxf";
    kvtest::WriteText(
        dxf, std::string("0\nSECTION\n2\nENTITIES\n0\nIMAGE\n8\n0\n340\n2F\n10\n10\n20\n20\n11\n0.5\n21\n0\n"
                         "12\n0\n22\n0.5\n13\n160\n23\n113\n0\nENDSEC\n0\nSECTION\n2\nOBJECTS\n"
                         "0\nIMAGEDEF\n5\n2F\n1\n") +
                 named + "\n0\nENDSEC\n0\nEOF\n");
    kvtest::WriteText(dir + "/out.dxf", "old");
    const TRun r = program.Run({"/d", dxf, dir + "/out.dxf"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(kvtest::ReadText(dir + "/out1.png"), png);
    EXPECT_EQ(kvtest::ReadText(dir + "/out.dxf"), "old");
    EXPECT_NE(r.err.find("this run would write " + dir + "/out1.png"), std::string::npos) << r.err;
  }
}

// A comment file beside a whole drawing that is damaged does not cost the
// drawing: the run writes it with the comments before the damage, says
// where the damage lies and how many were kept, and exits 0.
TEST_F(BatchSafety, ADamagedCommentFileBesideTheDrawingIsNamedAndTheDrawingWritten) {
  Configure(50);
  TCommentStore comments;
  for (int i = 0; i < 3; ++i) {
    ComLinDataTyp l;
    l.x1 = 1000 * i, l.y1 = 1000, l.x2 = 1000 * i + 5000, l.y2 = 3000;
    ComLinDataTyp* e = nullptr;
    comments.AddLineComment(nullptr, false, e, l);
  }
  const std::string cmt = dir + "/plan.cmt";
  ASSERT_EQ(WriteCommentFile(comments, cmt), 0);
  std::string bytes = kvtest::ReadText(cmt);
  kvtest::WriteText(cmt, bytes.substr(0, bytes.size() - 10));
  const TRun r = program.Run({"/m", dir + "/plan.hgl", dir + "/out.png"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_GT(fs::file_size(dir + "/out.png"), 100u);
  EXPECT_NE(r.err.find("Comment File=" + cmt + " open error !"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(cmt + " is damaged at byte "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(": the 2 comments before it are kept."), std::string::npos) << r.err;
}

}  // namespace
}  // namespace kv
