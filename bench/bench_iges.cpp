// IGES import benchmark: for each file, `ReadIgesFile` alone (IGES to
// HPGL/2 in the work folder) and the whole open through `OpenDrawingFile`
// (import, interpretation, display list), each in a child process of its
// own so that its peak memory is its own; with --occt, Open CASCADE
// Technology's command interpreter reading the same file (`igesread`, timed
// inside the interpreter, and the peak memory of its process) in the same
// run, and the ratio of the open's time to igesread's. Prints the best of
// --runs runs; it never asserts.
//
//   bench_iges [--runs N] [--occt] FILE...
//
// --occt needs occt-draw on the path (scripts/bench installs it and sets
// LD_LIBRARY_PATH for its plug-ins).
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/open_drawing.h"
#include "bench/bench_support.h"
#include "hpgl/interpret.h"
#include "importers/iges/iges_import.h"
#include "importers/importers.h"
#include "program/open_dispatcher.h"
#include "program/program_context.h"
#include "program/settings.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct TRun {
  double seconds = -1;  // -1: failed
  double peakMb = 0;
};

// Runs `work` in a child process: its wall time as the child measures it
// (written through a pipe) and the child's peak resident memory.
TRun InChild(const std::function<bool()>& work) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  const pid_t pid = fork();
  if (pid < 0) return {};
  if (pid == 0) {
    close(fds[0]);
    const auto t0 = std::chrono::steady_clock::now();
    const bool ok = work();
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (write(fds[1], &s, sizeof s) != sizeof s) _exit(3);
    _exit(ok ? 0 : 1);
  }
  close(fds[1]);
  double s = -1;
  const bool got = read(fds[0], &s, sizeof s) == sizeof s;
  close(fds[0]);
  int status = 0;
  rusage u{};
  wait4(pid, &status, 0, &u);
  TRun r;
  r.peakMb = double(u.ru_maxrss) / 1024.0;
  if (got && WIFEXITED(status) && WEXITSTATUS(status) == 0) r.seconds = s;
  return r;
}

// Runs a program from an argument vector; its peak resident memory, or -1
// when it failed.
double RunPeer(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  const int e = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (e != 0) return -1;
  int status = 0;
  rusage u{};
  wait4(pid, &status, 0, &u);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return double(u.ru_maxrss) / 1024.0;
}

// OCCT's reading of one file: igesread timed inside its interpreter.
TRun Occt(const std::string& file, const std::string& scratch) {
  const std::string script = scratch + "/read.tcl", result = scratch + "/occt-time.txt";
  std::ofstream(script) << "pload MODELING DATAEXCHANGE\n"
                           "set t0 [clock microseconds]\n"
                           "igesread {"
                        << file
                        << "} shape *\n"
                           "set t1 [clock microseconds]\n"
                           "set f [open {"
                        << result
                        << "} w]\n"
                           "puts $f [expr {($t1 - $t0) / 1e6}]\n"
                           "close $f\n"
                           "exit\n";
  fs::remove(result);
  TRun r;
  r.peakMb = RunPeer({"occt-draw", "-b", "-f", script});
  std::ifstream in(result);
  if (r.peakMb < 0 || !(in >> r.seconds)) r.seconds = -1;
  return r;
}

TRun Best(int runs, const std::function<TRun()>& once) {
  TRun best;
  for (int i = 0; i < runs; ++i) {
    const TRun r = once();
    if (r.seconds < 0) return r;
    if (best.seconds < 0 || r.seconds < best.seconds) best = r;
  }
  return best;
}

void Print(const char* what, const TRun& r, double mb) {
  if (r.seconds < 0)
    std::printf("  %-34s failed\n", what);
  else
    std::printf("  %-34s %8.3f s %8.1f MB/s   peak %7.1f MB\n", what, r.seconds, mb / r.seconds, r.peakMb);
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 3;
  bool occt = false;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
      runs = std::max(1, std::atoi(argv[++i]));
    else if (std::strcmp(argv[i], "--occt") == 0)
      occt = true;
    else
      files.push_back(fs::absolute(argv[i]).string());
  }
  if (files.empty()) {
    std::fprintf(stderr, "usage: bench_iges [--runs N] [--occt] FILE...\n");
    return 2;
  }
  char dir[] = "/tmp/kv-bench-iges-XXXXXX";
  if (!mkdtemp(dir)) return 1;
  const std::string scratch = dir;

  kv::TProgramContext program;
  kv::RegisterImporters(program.importers);
  program.settings.ExtensionLists[6] = "igs;iges";
  program.run.WorkFolder = scratch + "/work";
  fs::create_directories(program.run.WorkFolder + "/Temp");
  struct TQuiet : kv::TMessageSink {
    void ShowWarning(std::string_view) override {}
  } quiet;
  program.run.MessageSink = &quiet;
  program.run.RunMode = ' ';

  for (const std::string& file : files) {
    std::error_code ec;
    const double mb = double(fs::file_size(file, ec)) / 1e6;
    if (ec) {
      std::printf("%s: cannot be read\n", file.c_str());
      continue;
    }
    std::printf("%s (%.2f MB)\n", fs::path(file).filename().c_str(), mb);
    Print("ReadIgesFile",
          Best(runs,
               [&] {
                 return InChild([&] {
                   kv::TImportResult r;
                   const int code = kv::ReadIgesFile({file, program.settings, program.run.WorkFolder}, r);
                   fs::remove(r.hpglPath);
                   return code == 0;
                 });
               }),
          mb);
    const TRun open = Best(runs, [&] {
      return InChild([&] {
        kv::TDrawing d(kv::InterpretOptionsOf(program.settings));
        return kv::OpenDrawingFile(program, d, file).status == 0;
      });
    });
    Print("OpenDrawingFile", open, mb);
    if (occt) {
      const TRun peer = Best(runs, [&] { return Occt(file, scratch); });
      Print("occt-draw igesread", peer, mb);
      kvbench::PrintRatio("opening " + fs::path(file).filename().string(), "occt-draw igesread", open.seconds,
                          peer.seconds, "<= 1.5");
    }
  }
  fs::remove_all(scratch);
  return 0;
}
