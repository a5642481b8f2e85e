// Batch export benchmark: the largest real plot of hp2xx's test files
// converted by the korvane program ("/m" to PNG and "/t" to TIFF) on an A1
// page at 300 dpi fitted to the paper, beside hp2xx -m png on the same file
// and page in the same run. Prints wall time, peak memory of the children
// and the output sizes; it never asserts.
//
//   bench_export KORVANE [PLOT]
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/bench_support.h"
#include "program/settings.h"
#include "program/start_up.h"

using namespace kvbench;

namespace {

long long FileSize(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? (long long)st.st_size : -1;
}

// Peak memory of the one child run since the last call (ru_maxrss of the
// children is the largest of any child so far).
double ChildPeak() { return PeakRssMb(RUSAGE_CHILDREN); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_export KORVANE [PLOT]\n");
    return 2;
  }
  const std::string program = std::filesystem::absolute(argv[1]).string();
  const std::string plot = argc > 2 ? argv[2] : LargestPlot();
  const std::string text = ReadPlot(plot);
  if (text.empty()) {
    std::fprintf(stderr, "bench_export: no plot (install hp2xx)\n");
    return 1;
  }
  char dir[] = "/tmp/kv-bench-export-XXXXXX";
  if (!mkdtemp(dir)) return 1;
  const std::string root = dir;
  const std::string plain = root + "/plot.hgl";
  std::ofstream(plain, std::ios::binary) << text;

  // A work folder of our own with the export settings of the run: A1
  // landscape fitted to the paper at 300 dpi; PNG in 24-bit colour, TIFF in
  // black and white with Group 4.
  setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
  setenv("HOME", root.c_str(), 1);
  kv::TProgramContext context;
  context.work.InitFolder = std::filesystem::path(program).parent_path().string() + "/Init";
  kv::TSettings& s = context.settings;
  kv::TWindowPlacement window;
  if (kv::StartWorkFolderAndSettings(context, window) != 0) return 1;
  s.SurfaceResolution = 300;
  s.ExportPaperStandard = 0;
  s.ExportPaperSizeIndex = 1;
  s.ExportAutoScales = {true, true, true, true, true};
  s.RasterColorMode = 6;
  s.TiffFileType = 4;
  kv::SaveSettings(context.run, s, kv::SettingsPath(context.work), window);

  std::printf("plot: %s (%zu bytes)\n", plot.c_str(), text.size());
  std::printf("page: A1 landscape (841 x 594 mm) at 300 dpi, 9933 x 7016 pixels, fitted\n");
  const std::string png = root + "/ours.png", tif = root + "/ours.tif", peerPng = root + "/hp2xx.png";
  const double tPng = RunChild({program, "/m", plain, png});
  const double rssPng = ChildPeak();
  std::printf("korvane /m (PNG, 24 bits): %.3f s, peak RSS %.1f MB, %lld bytes\n", tPng, rssPng,
              FileSize(png));
  const double tTif = RunChild({program, "/t", plain, tif});
  std::printf("korvane /t (TIFF, Group 4): %.3f s, peak RSS <= %.1f MB, %lld bytes\n", tTif, ChildPeak(),
              FileSize(tif));
  const double peer =
      RunChild({"hp2xx", "-q", "-m", "png", "-d", "300", "-w", "841", "-h", "594", "-f", peerPng, plain});
  if (peer >= 0)
    std::printf("hp2xx -m png: %.3f s, %lld bytes\n", peer, FileSize(peerPng));
  else
    std::printf("hp2xx -m png: failed\n");
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  return 0;
}
