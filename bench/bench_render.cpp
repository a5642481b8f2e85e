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

#include "interpreter/interpret.h"
#include "render/devices.h"
#include "render/drawing_window.h"
#include "render/text_renderer.h"

namespace {

const char* kTestPlots = "/usr/share/doc/hp2xx/hp-tests";

std::string ReadPlot(const std::string& path) {
  std::string out;
  gzFile g = gzopen(path.c_str(), "rb");  // reads plain files as they are
  if (!g) return out;
  char buf[65536];
  int n;
  while ((n = gzread(g, buf, sizeof buf)) > 0) out.append(buf, std::size_t(n));
  gzclose(g);
  return out;
}

std::string LargestPlot() {
  std::string best;
  std::size_t bestSize = 0;
  DIR* d = opendir(kTestPlots);
  if (!d) return best;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name[0] == '.' || name.find(".eps") != std::string::npos) continue;
    const std::string path = std::string(kTestPlots) + "/" + name;
    const std::size_t size = ReadPlot(path).size();
    if (size > bestSize) {
      bestSize = size;
      best = path;
    }
  }
  closedir(d);
  return best;
}

double PeakRssMb(int who) {
  rusage u{};
  getrusage(who, &u);
  return u.ru_maxrss / 1024.0;
}

double RunChild(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const auto t0 = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? s : -1;
}

}  // namespace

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
