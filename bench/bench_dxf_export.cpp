// DXF export benchmark: `korvane /d` on hp2xx's inter.hp (and every PLOT
// given) beside `hp2xx -m eps` piped into `pstoedit -f dxf`, in the same
// run. Prints the wall time and peak memory of each side (for the pipe: the
// larger peak of its two programs) and the output sizes; it never asserts.
//
//   bench_dxf_export KORVANE [PLOT...]
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"

using namespace kvbench;

namespace {

std::vector<char*> Argv(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// Starts args with stdin and stdout on the given descriptors (-1: /dev/null).
pid_t Spawn(const std::vector<std::string>& args, int in, int out, int closeInChild) {
  std::vector<char*> argv = Argv(args);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (in >= 0)
    posix_spawn_file_actions_adddup2(&fa, in, 0);
  else
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  if (out >= 0)
    posix_spawn_file_actions_adddup2(&fa, out, 1);
  else
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  if (closeInChild >= 0) posix_spawn_file_actions_addclose(&fa, closeInChild);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  return rc == 0 ? pid : -1;
}

bool Wait(pid_t pid, double& peakMb) {
  int status = 0;
  rusage u{};
  if (pid < 0 || wait4(pid, &status, 0, &u) != pid) return false;
  peakMb = std::max(peakMb, u.ru_maxrss / 1024.0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Two programs joined by a pipe (the first's output into the second's
// input): the wall time of both and the larger peak.
TRun RunPipe(const std::vector<std::string>& first, const std::vector<std::string>& second) {
  TRun r;
  const auto t0 = std::chrono::steady_clock::now();
  int p[2];
  if (pipe(p) != 0) return r;
  const pid_t a = Spawn(first, -1, p[1], p[0]);
  const pid_t b = Spawn(second, p[0], -1, p[1]);
  close(p[0]);
  close(p[1]);
  bool ok = Wait(a, r.peakMb);
  ok = Wait(b, r.peakMb) && ok;
  if (ok) r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return r;
}

// The best of three runs (time), with the largest peak.
template <class F>
TRun Best(F run) {
  TRun best;
  for (int i = 0; i < 3; ++i) {
    const TRun r = run();
    if (r.seconds < 0) return r;
    if (best.seconds < 0 || r.seconds < best.seconds) best.seconds = r.seconds;
    best.peakMb = std::max(best.peakMb, r.peakMb);
  }
  return best;
}

void Print(const char* what, const TRun& r, const std::string& output) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(output, ec);
  if (r.seconds < 0)
    std::printf("  %-36s failed\n", what);
  else
    std::printf("  %-36s %8.3f s  %7.1f MiB  %9llu bytes\n", what, r.seconds, r.peakMb,
                ec ? 0ULL : static_cast<unsigned long long>(size));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_dxf_export KORVANE [PLOT...]\n");
    return 2;
  }
  const std::string program = std::filesystem::absolute(argv[1]).string();
  char dir[] = "/tmp/kv-bench-dxf-XXXXXX";
  if (!mkdtemp(dir)) return 1;
  const std::string root = dir;
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
  setenv("HOME", root.c_str(), 1);

  std::vector<std::string> plots = {std::string(kTestPlots) + "/inter.hp.gz"};
  for (int i = 2; i < argc; ++i) plots.emplace_back(argv[i]);
  for (const std::string& plot : plots) {
    const std::string text = ReadPlot(plot);
    if (text.empty()) {
      std::printf("%s: not found\n", plot.c_str());
      continue;
    }
    // The plot under the registered extension, unpacked for hp2xx too.
    const std::string input = root + "/plot.hgl";
    std::ofstream(input, std::ios::binary) << text;
    std::printf("%s (%zu bytes)\n", plot.c_str(), text.size());
    const std::string ours = root + "/ours.dxf", theirs = root + "/theirs.dxf";
    const TRun k = Best([&] { return RunMeasured({program, "/d", input, ours}); });
    Print("korvane /d", k, ours);
    const TRun h = Best([&] {
      return RunPipe({"hp2xx", "-q", "-m", "eps", "-f", "-", input},
                     {"pstoedit", "-q", "-f", "dxf", "-", theirs});
    });
    Print("hp2xx -m eps | pstoedit -f dxf", h, theirs);
    if (k.seconds > 0 && h.seconds > 0)
      std::printf("  %-36s %8.2fx the pipe's time\n", "korvane", k.seconds / h.seconds);
  }
  std::filesystem::remove_all(root);
  return 0;
}
