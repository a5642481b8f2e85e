// Gerber import benchmark: a generated copper layer of about 2 MB with a
// KiCad plot's mix (bench/gerber_generator.h) opened and written as a
// 300 dpi PNG by `korvane /m`, beside gerbv's PNG export of the same file at
// 300 dpi in the same run (gerbv for timing only). Prints the best wall
// time of three runs of each; it never asserts.
//
//   bench_gerber_import KORVANE
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/gerber_generator.h"
#include "platform/process.h"
#include "program/settings.h"
#include "program/start_up.h"

namespace {

double Best(const std::vector<std::string>& args) {
  double best = -1;
  for (int i = 0; i < 3; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    const int status = kv::RunProgramHiddenAndWait(args);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (status != 0) return -1;
    if (best < 0 || s < best) best = s;
  }
  return best;
}

void Print(const char* what, double s) {
  if (s < 0)
    std::printf("  %-36s failed\n", what);
  else
    std::printf("  %-36s %8.3f s\n", what, s);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_gerber_import KORVANE\n");
    return 2;
  }
  const std::string program = std::filesystem::absolute(argv[1]).string();
  char dir[] = "/tmp/kv-bench-gerber-XXXXXX";
  if (!mkdtemp(dir)) return 1;
  const std::string root = dir;
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
  setenv("HOME", root.c_str(), 1);

  // The work folder: 300 dpi bitmaps; the background pen keeps its colour.
  kv::TProgramContext context;
  context.work.InitFolder = std::filesystem::path(program).parent_path().string() + "/Init";
  kv::TWindowPlacement window;
  if (kv::StartWorkFolderAndSettings(context, window) != 0) return 1;
  context.settings.SurfaceResolution = 300;
  context.settings.ChangePenLikeBackground = 0;
  kv::SaveSettings(context.run, context.settings, kv::SettingsPath(context.work), window);

  const std::string layer = root + "/copper.gbr";
  const std::string text = kvbench::GenerateGerberLayer(2 * 1024 * 1024);
  std::ofstream(layer, std::ios::binary) << text;
  std::printf("generated copper layer, %zu bytes, to PNG at 300 dpi\n", text.size());
  const double ours = Best({program, "/m", layer, root + "/copper.png"});
  const double peer = Best({"gerbv", "--export=png", "--dpi=300", "--output=" + root + "/gerbv.png", layer});
  Print("korvane /m", ours);
  Print("gerbv --export=png --dpi=300", peer);
  kvbench::PrintRatio("2 MB Gerber layer to PNG (300 dpi)", "gerbv --export=png", ours, peer, "<= 1");
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  return 0;
}
