// Render benchmark: the largest real plot of hp2xx's test files, rendered on
// an A1 page (841 x 594 mm) at 300 dpi, beside hp2xx -m png on the same file
// and page size in the same run. Prints wall time and peak memory; it never
// asserts.
//
//   bench_render [PLOT]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "interpreter/interpret.h"
#include "render/devices.h"
#include "render/drawing_window.h"
#include "render/text_renderer.h"

using namespace kvbench;

int main(int argc, char** argv) {
  const std::string plot = argc > 1 ? argv[1] : LargestPlot();
  const std::string text = ReadPlot(plot);
  if (text.empty()) {
    std::fprintf(stderr, "bench_render: no plot (install hp2xx)\n");
    return 1;
  }
  char dir[] = "/tmp/kv-bench-render-XXXXXX";
  if (!mkdtemp(dir)) return 1;
  const std::string plain = std::string(dir) + "/plot.hp";
  std::ofstream(plain, std::ios::binary) << text;

  const double dpi = 300, wmm = 841, hmm = 594;
  const int w = int(wmm / 25.4 * dpi), h = int(hmm / 25.4 * dpi);
  if (kv::StrokeFontFolder().empty()) kv::TextRenderState().Fonts.Folder = KORVANE_FONT_BUILD_DIR;
  kv::TSettings settings;
  kv::TPenTables pens;
  kv::TDrawing drawing(&settings, &pens);
  // Timed like hp2xx's run: read, interpret, render and write the PNG.
  const auto t0 = std::chrono::steady_clock::now();
  kv::InterpretFile(drawing, plain);
  kv::TKorvane2Form form(drawing, settings, pens, w, h);
  const kv::TExtents e = drawing.dl.DrawingExtents;
  form.ZoomPnt(e.xmin, e.ymin, e.xmax, e.ymax);
  form.Redraw();
  const auto t1 = std::chrono::steady_clock::now();
  const std::string png = std::string(dir) + "/ours.png";
  kv::SaveImageDeviceContext(form.BackBuffer(), png);
  const auto t2 = std::chrono::steady_clock::now();
  const double render = std::chrono::duration<double>(t1 - t0).count();
  const double ours = std::chrono::duration<double>(t2 - t0).count();

  const std::string peerPng = std::string(dir) + "/hp2xx.png";
  const double peer = RunChild({"hp2xx", "-q", "-m", "png", "-d", "300", "-w", "841", "-h", "594", "-f", peerPng, plain});

  std::printf("plot: %s (%zu bytes)\n", plot.c_str(), text.size());
  std::printf("page: A1 at %.0f dpi, %d x %d pixels\n", dpi, w, h);
  std::printf("korvane: %.3f s (interpret and render %.3f s), peak RSS %.1f MB\n", ours, render,
              PeakRssMb(RUSAGE_SELF));
  if (peer >= 0)
    std::printf("hp2xx -m png: %.3f s, peak RSS %.1f MB\n", peer, PeakRssMb(RUSAGE_CHILDREN));
  else
    std::printf("hp2xx -m png: failed\n");
  std::remove(png.c_str());
  std::remove(peerPng.c_str());
  std::remove(plain.c_str());
  rmdir(dir);
  return 0;
}
