// A fill of a million points: the korvane program's batch export of one
// polygon (a disc of 1,000,000 vertices) filled solid, outlined and hatched
// twice, beside hp2xx on the same file in the same run. Prints the wall
// time and peak memory of each and their ratio; it never asserts.
//
//   bench_big_fill KORVANE [VERTICES]
//
// Cases: "/m" to PNG and "/p" to PDF on A4 at 300 dpi, fitted; hp2xx -m png
// at 300 dpi on the same paper. hp2xx ends with a signal on a polygon of
// 100,000 vertices, so the same disc of 10,000 vertices is timed as well.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/work_folder.h"

using namespace kvbench;

namespace {

std::string DiscPlot(int n) {
  std::string t = "IN;SP1;PU90000,50000;PM0;PD";
  t.reserve(std::size_t(n) * 13 + 64);
  for (int i = 1; i < n; ++i) {
    const double a = i * 2 * M_PI / n, r = 40000 + (i % 2) * 3;
    t += std::to_string(std::lround(50000 + r * std::cos(a))) + "," +
         std::to_string(std::lround(50000 + r * std::sin(a)));
    t += i + 1 < n ? ',' : ';';
  }
  return t + "PM2;FT1;FP;EP;SP2;FT3,400,45;FP;FT4,600,30;FP;";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_big_fill KORVANE [VERTICES]\n");
    return 2;
  }
  const std::string program = std::filesystem::absolute(argv[1]).string();
  const int n = argc > 2 ? std::atoi(argv[2]) : 1000000;
  char dir[] = "/tmp/kv-bench-fill-XXXXXX";
  if (!mkdtemp(dir)) return 1;
  const std::string root = dir;
  if (!kvbench::MakeWorkFolder(root, program, [](kv::TSettings& s) {
        s.SurfaceResolution = 300;
        s.ExportPaperStandard = 0;
        s.ExportPaperSizeIndex = 4;  // A4 landscape
        s.ExportAutoScales = {true, true, true, true, true};
        s.RasterColorMode = 6;
      }))
    return 1;

  // The full disc, and one of 10,000 vertices on which hp2xx still runs.
  for (const int vertices : {n, 10000}) {
    const std::string in = root + "/disc" + std::to_string(vertices) + ".hgl";
    const std::string text = DiscPlot(vertices);
    std::ofstream(in, std::ios::binary) << text;
    std::printf("a disc of %d vertices (%zu bytes), filled, outlined and hatched twice; A4 at 300 dpi\n",
                vertices, text.size());
    const TRun png = RunMeasured({program, "/m", in, root + "/disc.png"});
    const TRun pdf = RunMeasured({program, "/p", in, root + "/disc.pdf"});
    const TRun peer = RunMeasured(
        {"hp2xx", "-q", "-m", "png", "-d", "300", "-w", "297", "-h", "210", "-f", root + "/peer.png", in});
    PrintRun("korvane /m (PNG)", png);
    PrintRun("korvane /p (PDF)", pdf);
    PrintRun("hp2xx -m png (fails past its polygon buffer)", peer);
    if (png.seconds > 0 && peer.seconds > 0)
      std::printf("  %-40s %8.2fx hp2xx's time\n", "korvane /m", png.seconds / peer.seconds);
    PrintRatio("million-vertex disc to PNG", "hp2xx -m png", png.seconds, peer.seconds);
  }
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  return 0;
}
