// DXF export benchmark: `korvane /d` on hp2xx's inter.hp (and every PLOT
// given) beside `hp2xx -m eps` piped into `pstoedit -f dxf`, in the same
// run. Prints the wall time and peak memory of each side (for the pipe: the
// sum of its two programs' peaks) and the output sizes; it never asserts.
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
    PrintRatio(std::filesystem::path(plot).filename().string() + " to DXF", "hp2xx -m eps | pstoedit",
               k.seconds, h.seconds);
  }
  std::filesystem::remove_all(root);
  return 0;
}
