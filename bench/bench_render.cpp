// Render benchmark: the largest real plot of hp2xx's test files, a
// generated plot of fills, hatches and wide lines and a raster plot made by
// Ghostscript's plotter driver, each rendered on an A1 page (841 x 594 mm)
// at 300 dpi, beside hp2xx -m png on the same file and page size in the
// same run. Prints wall time and peak memory; it never
// asserts.
//
//   bench_render [PLOT]
#include <dirent.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "hpgl/interpret.h"
#include "render/devices.h"
#include "render/drawing_window.h"
#include "render/text_renderer.h"

using namespace kvbench;

namespace {

// An A1 raster plot written by Ghostscript's plotter driver (HP-GL/2 with
// HP RTL, 300 dpi, one bit a colour): circles and bars in colour. Empty
// when Ghostscript is not there.
std::string RasterPlot() {
  char dir[] = "/tmp/kv-bench-raster-XXXXXX";
  if (!mkdtemp(dir)) return {};
  const std::string ps = std::string(dir) + "/page.ps", plot = std::string(dir) + "/plot.rtl";
  {
    std::ofstream out(ps);
    out << "%!PS\n<< /PageSize [2384 1684] >> setpagedevice\n";
    for (int i = 0; i < 60; ++i)
      out << (i % 3 == 0   ? "1 0 0"
              : i % 3 == 1 ? "0 0.6 0"
                           : "0 0 1")
          << " setrgbcolor " << 100 + i * 36 << " 300 30 " << 200 + i * 17 << " rectfill " << 200 + i * 33
          << " " << 1000 + (i % 7) * 60 << " " << 40 + i % 9 * 10 << " 0 360 arc fill\n";
    out << "showpage\n";
  }
  RunChild({"gs", "-q", "-dSAFER", "-dNOPAUSE", "-dBATCH", "-r300", "-sDEVICE=dnj650c", "-dBitsPerPixel=3",
            "-sOutputFile=" + plot, ps});
  std::string text = ReadPlot(plot);
  std::remove(ps.c_str());
  std::remove(plot.c_str());
  rmdir(dir);
  return text;
}

// Interprets, renders and writes one plot on an A1 page at 300 dpi, then
// runs hp2xx on the same file and page.
void RunOne(const std::string& label, const std::string& text, bool lineAttributes) {
  char dir[] = "/tmp/kv-bench-render-XXXXXX";
  if (!mkdtemp(dir)) return;
  const std::string plain = std::string(dir) + "/plot.hp";
  std::ofstream(plain, std::ios::binary) << text;

  const double dpi = 300, wmm = 841, hmm = 594;
  const int w = int(wmm / 25.4 * dpi), h = int(hmm / 25.4 * dpi);
  kv::TSettings settings;
  settings.LineEndShape = lineAttributes ? 1 : 0;
  kv::TPenTables pens;
  kv::TDrawing drawing(kv::InterpretOptionsOf(settings), &pens);
  // Timed like hp2xx's run: read, interpret, render and write the PNG.
  const auto t0 = std::chrono::steady_clock::now();
  kv::InterpretFile(drawing, plain);
  kv::TKorvane2Form form(drawing, settings, pens, w, h);
  if (kv::StrokeFontFolder().empty()) form.textState().Fonts.Folder = KORVANE_FONT_BUILD_DIR;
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
  const double peer =
      RunChild({"hp2xx", "-q", "-m", "png", "-d", "300", "-w", "841", "-h", "594", "-f", peerPng, plain});

  std::printf("plot: %s (%zu bytes)\n", label.c_str(), text.size());
  std::printf("page: A1 at %.0f dpi, %d x %d pixels\n", dpi, w, h);
  std::printf("korvane: %.3f s (interpret and render %.3f s), peak RSS %.1f MB\n", ours, render,
              PeakRssMb(RUSAGE_SELF));
  if (peer >= 0)
    std::printf("hp2xx -m png: %.3f s, peak RSS %.1f MB\n", peer, PeakRssMb(RUSAGE_CHILDREN));
  else
    std::printf("hp2xx -m png: failed\n");
  PrintRatio("in-process render of " + label + " (A1, 300 dpi)", "hp2xx -m png", ours, peer);
  std::remove(png.c_str());
  std::remove(peerPng.c_str());
  std::remove(plain.c_str());
  rmdir(dir);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string plot = argc > 1 ? argv[1] : LargestPlot();
  const std::string text = ReadPlot(plot);
  if (text.empty()) {
    std::fprintf(stderr, "bench_render: no plot (install hp2xx)\n");
    return 1;
  }
  RunOne(plot, text, false);
  if (argc <= 1) {
    std::printf("\n");
    RunOne("generated fills, hatches, shading, wedges and wide lines", FillPlot(16), true);
    const std::string raster = RasterPlot();
    if (!raster.empty()) {
      std::printf("\n");
      RunOne("A1 raster plot of Ghostscript's dnj650c driver (hp2xx draws no raster)", raster, false);
    }
  }
  return 0;
}
