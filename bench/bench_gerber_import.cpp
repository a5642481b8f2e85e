// Gerber to PNG beside gerbv, as whole processes in the same run: a
// generated copper layer of about 1.7 MB with a KiCad plot's mix
// (bench/gerber_generator.h), a small layer of about 7 KB of the same mix,
// a board of a million round flashes, and aperture macros whose primitives
// are joined into one shape (crossing lines, pads with holes, thermals,
// moires, a stepped panel). `korvane /m` runs with the
// settings a user picks for boards (pen 0 white, background rule off,
// A4 fitted, 200 dpi), gerbv's PNG export at 200 dpi. Prints the median
// wall time of the runs of each, korvane's peak memory and the ratio
// against the goal; it never asserts.
//
//   bench_gerber_import KORVANE [RUNS]
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_support.h"
#include "bench/gerber_generator.h"
#include "program/settings.h"
#include "program/start_up.h"

namespace {

struct TMedian {
  double seconds = -1;
  double peakMb = 0;
};

TMedian Median(const std::vector<std::string>& args, int runs) {
  std::vector<double> times;
  TMedian m;
  for (int i = 0; i < runs; ++i) {
    const kvbench::TRun r = kvbench::RunMeasured(args);
    if (r.seconds < 0) return {};
    times.push_back(r.seconds);
    m.peakMb = std::max(m.peakMb, r.peakMb);
  }
  std::sort(times.begin(), times.end());
  m.seconds = times[times.size() / 2];
  return m;
}

// Line n (from 1) of a CR LF text file, and the same line replaced.
std::vector<std::string> Lines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    lines.push_back(l);
  }
  return lines;
}

std::string Line(const std::string& path, int n) {
  const std::vector<std::string> lines = Lines(path);
  return n >= 1 && std::size_t(n) <= lines.size() ? lines[std::size_t(n - 1)] : std::string();
}

void SetLine(const std::string& path, int n, const std::string& value) {
  std::vector<std::string> lines = Lines(path);
  if (n < 1 || std::size_t(n) > lines.size()) return;
  lines[std::size_t(n - 1)] = value;
  std::ofstream out(path, std::ios::binary);
  for (const std::string& l : lines) out << l << "\r\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_gerber_import KORVANE [RUNS]\n");
    return 2;
  }
  const std::string program = std::filesystem::absolute(argv[1]).string();
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  char dir[] = "/tmp/kv-bench-gerber-XXXXXX";
  if (!mkdtemp(dir)) return 1;
  const std::string root = dir;
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
  setenv("HOME", root.c_str(), 1);

  // The work folder with the settings a user picks for boards (the lines
  // scripts/compare-peers sets).
  kv::TProgramContext context;
  context.work.InitFolder = std::filesystem::path(program).parent_path().string() + "/Init";
  kv::TWindowPlacement window;
  if (kv::StartWorkFolderAndSettings(context, window) != 0) return 1;
  kv::SaveSettings(context.run, context.settings, kv::SettingsPath(context.work), window);
  const std::string settings = kv::SettingsPath(context.work);
  const int table = std::max(1, std::atoi(Line(settings, 157).c_str()));
  const std::pair<int, std::string> lines[] = {
      {7, std::to_string(std::atoi(Line(settings, 7).c_str()) % 10)},  // exports: ISO A
      {162, "4"},
      {87, "6"},
      {93, "1"},
      {174, "200"},
      {218, "1"},
      {219, "1"},
      {220, "1"},
      {221, "1"},
      {222, "1"},
      {90, "0"},
      {157, std::to_string(table)},
      {64, "gbr"}};
  for (const auto& [n, value] : lines) SetLine(settings, n, value);
  SetLine(
      std::filesystem::path(settings).parent_path().string() + "/PenTable" + std::to_string(table) + ".par",
      1, "16777215");

  struct TJob {
    const char* name;
    std::string text;
    double goal;
  };
  const std::vector<TJob> jobs = {
      {"copper layer, 1.7 MB", kvbench::GenerateGerberLayer(1700 * 1024), 1.0},
      {"small layer, 7 KB", kvbench::GenerateGerberLayer(7 * 1024), 2.0},
      {"a million flashes", kvbench::GenerateFlashBoard(1000000), 1.0},
      // Aperture macros whose primitives are joined into one shape (no
      // goal against gerbv, which paints them one by one: the figures keep
      // the join near linear in view).
      {"macro, 200 x 200 lines", kvbench::GenerateMacroFlash("mesh", 200, false), 0},
      {"macro, 1k pads + holes", kvbench::GenerateMacroFlash("circle", 1000, true), 0},
      {"macro, 20k pads + holes", kvbench::GenerateMacroFlash("circle", 20000, true), 0},
      {"macro, 20k outlines+holes", kvbench::GenerateMacroFlash("outline", 20000, true), 0},
      {"macro, 20k thermals+holes", kvbench::GenerateMacroFlash("thermal", 20000, true), 0},
      {"macro, 20k moires+holes", kvbench::GenerateMacroFlash("moire", 20000, true), 0},
      {"macro, 20k moires", kvbench::GenerateMacroFlash("moire", 20000, false), 0},
      {"macro panel 50 x 50", kvbench::GenerateMacroPanel(50), 0},
      // Crowds: each clear primitive over many dark ones before it.
      {"macro, 1k crowd in turn", kvbench::GenerateMacroFlash("crowd", 1000, false), 0},
      {"macro, 1.5k+1.5k mesh in turn", kvbench::GenerateMacroFlash("mesh in turn", 1500, false), 0},
  };
  std::printf("Gerber to PNG at 200 dpi, median of %d runs (korvane: pen 0 white, line 90 off, A4 fitted)\n",
              runs);
  std::printf("  %-24s %9s %9s %9s %7s %6s\n", "job", "korvane", "MiB", "gerbv", "ratio", "goal");
  for (const TJob& job : jobs) {
    const std::string layer = root + "/layer.gbr";
    std::ofstream(layer, std::ios::binary) << job.text;
    const TMedian k = Median({program, "/m", layer, root + "/korvane.png"}, runs);
    const TMedian g =
        Median({"gerbv", "--export=png", "--dpi=200", "--output=" + root + "/gerbv.png", layer}, runs);
    if (k.seconds < 0 || g.seconds < 0) {
      std::printf("  %-24s %s\n", job.name, k.seconds < 0 ? "korvane failed" : "gerbv failed");
      continue;
    }
    std::printf("  %-24s %8.3fs %9.1f %8.3fs %6.2fx %5.1fx\n", job.name, k.seconds, k.peakMb, g.seconds,
                k.seconds / g.seconds, job.goal);
    char goal[16] = "-";
    if (job.goal > 0) std::snprintf(goal, sizeof goal, "<= %.0f", job.goal);
    kvbench::PrintRatio(std::string(job.name) + " to PNG (200 dpi)", "gerbv --export=png", k.seconds,
                        g.seconds, goal);
  }
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  return 0;
}
