// Interpreter throughput on one core: writes a large generated plot file
// (pen moves and lines with PA/PD/PU, labels and arcs) into $TMPDIR,
// interprets it with InterpretFile and prints the speed, the record count,
// the display list's size and the process's peak resident memory.
//
//   bench_interpret [--mb N] [--runs N] [--multipage] [--keep] [--open]
//                   [--file PLOT [--hp2xx]]
//
// --mb sets the file size in MB (default 128), --runs the number of timed
// interpretations (default 3; the best is reported), --keep leaves the file.
// --open also times OpenDrawingFile on the same file (the whole open of an
// HPGL/2 file: type, interpretation, comment file look-up, page 1), runs
// alternating with the plain interpretations, and prints its cost beside
// the interpretation alone. --file interprets PLOT instead of a generated
// file (scripts/bench makes a polygon-heavy one with plotutils) and --hp2xx
// also times `hp2xx -m hpgl` reading the same file.
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "app/open_drawing.h"
#include "bench/bench_support.h"
#include "bench/plot_generator.h"
#include "hpgl/interpret.h"
#include "model/record_dump.h"
#include "program/open_dispatcher.h"
#include "program/program_context.h"

namespace {

// Processor time of this process (user and system), so that a busy machine
// shows less in the figures than it does in the wall-clock time.
double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

long PeakRssKb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t mb = 128;
  int runs = 3;
  bool keep = false;
  bool open = false;
  bool peer = false;
  std::string given;
  kv::TProgramContext program;
  kv::TSettings& settings = program.settings;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--mb") == 0 && i + 1 < argc) {
      mb = std::strtoull(argv[++i], nullptr, 10);
    } else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
      runs = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--multipage") == 0) {
      settings.MultiPageMode = true;
    } else if (std::strcmp(argv[i], "--keep") == 0) {
      keep = true;
    } else if (std::strcmp(argv[i], "--open") == 0) {
      open = true;
    } else if (std::strcmp(argv[i], "--file") == 0 && i + 1 < argc) {
      given = argv[++i];
    } else if (std::strcmp(argv[i], "--hp2xx") == 0) {
      peer = true;
    } else {
      std::fprintf(stderr,
                   "usage: bench_interpret [--mb N] [--runs N] [--multipage] [--keep] [--open] "
                   "[--file PLOT [--hp2xx]]\n");
      return 2;
    }
  }
  if (mb == 0 || runs < 1) {
    std::fprintf(stderr, "bench_interpret: --mb and --runs must be at least 1\n");
    return 2;
  }

  const char* tmp = std::getenv("TMPDIR");
  std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/korvane-bench-XXXXXX.hgl";
  if (!given.empty()) {
    path = given;
    keep = true;
  } else {
    const int fd = mkstemps(path.data(), 4);
    if (fd < 0) {
      std::perror("bench_interpret: mkstemp");
      return 1;
    }
    close(fd);
    if (!kvbench::WritePlot(path, mb * 1000 * 1000)) {
      std::fprintf(stderr, "bench_interpret: cannot write %s\n", path.c_str());
      std::remove(path.c_str());
      return 1;
    }
  }
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    std::fprintf(stderr, "bench_interpret: cannot read %s\n", path.c_str());
    return 1;
  }
  std::fseek(f, 0, SEEK_END);
  const double fileBytes = double(std::ftell(f));
  std::fclose(f);
  const long rssBefore = PeakRssKb();

  kv::TDrawing drawing(kv::InterpretOptionsOf(settings));
  double best = 1e300, bestCpu = 1e300, bestOpen = 1e300;
  // Interactive reports go nowhere: the open's messages are not timed.
  struct TQuiet : kv::TMessageSink {
    void ShowWarning(std::string_view) override {}
  } quiet;
  program.run.MessageSink = &quiet;
  program.run.RunMode = ' ';
  for (int run = 0; run < runs; ++run) {
    if (open) {
      const auto t0 = std::chrono::steady_clock::now();
      const int rc = kv::OpenDrawingFile(program, drawing, path).status;
      const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      if (rc != 0) {
        std::fprintf(stderr, "bench_interpret: open failed\n");
        std::remove(path.c_str());
        return 1;
      }
      std::printf("open %d: %.3f s, %.1f MB/s\n", run + 1, s, fileBytes / 1e6 / s);
      if (s < bestOpen) bestOpen = s;
    }
    const double c0 = CpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    const int rc = kv::InterpretFile(drawing, path);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double cpu = CpuSeconds() - c0;
    if (rc != kv::irOk) {
      std::fprintf(stderr, "bench_interpret: interpretation failed (%d)\n", rc);
      std::remove(path.c_str());
      return 1;
    }
    std::printf("run %d: %.3f s, %.1f MB/s (processor time %.3f s, %.1f MB/s)\n", run + 1, s,
                fileBytes / 1e6 / s, cpu, fileBytes / 1e6 / cpu);
    if (s < best) best = s;
    if (cpu < bestCpu) bestCpu = cpu;
  }
  const kv::TRecordStats st = kv::CountRecords(drawing.dl);
  const double dlBytes = double(drawing.dl.MemoryBytes());
  const long rssPeak = PeakRssKb();

  std::printf("file: %s, %.1f MB\n", path.c_str(), fileBytes / 1e6);
  std::printf("best: %.3f s, %.1f MB/s (processor time %.3f s, %.1f MB/s)\n", best, fileBytes / 1e6 / best,
              bestCpu, fileBytes / 1e6 / bestCpu);
  if (open)
    std::printf("best open: %.3f s, %.1f MB/s: %+.2f %% against the interpretation alone\n", bestOpen,
                fileBytes / 1e6 / bestOpen, (bestOpen / best - 1) * 100);
  std::printf("records: %llu%s, pages: %d, HPGL errors: %d\n", (unsigned long long)st.records,
              st.damaged ? " (damaged stream)" : "", drawing.dl.PageCount, drawing.HpglErrorCount);
  std::printf("display list: %.1f MB\n", dlBytes / 1e6);
  const kv::TPolygonStore& ps = drawing.polygons;
  std::printf(
      "polygon store: %zu polygons, %zu vertices (%zu in %zu rectangles), %.1f MB (%zu + %zu + %zu bytes "
      "each)\n",
      ps.headers.Count(), ps.VertexCount(), ps.VertexCount() - ps.vertices.Count(), ps.rects.Count(),
      double(ps.headers.Count() * sizeof(kv::TPolygonHeader) +
             ps.vertices.Count() * sizeof(kv::TPolygonVertex) + ps.rects.Count() * sizeof(kv::TPolygonRect)) /
          1e6,
      sizeof(kv::TPolygonHeader), sizeof(kv::TPolygonVertex), sizeof(kv::TPolygonRect));
  std::printf("peak RSS: %.1f MB (before interpreting: %.1f MB; growth %.1f MB)\n", rssPeak * 1024 / 1e6,
              rssBefore * 1024 / 1e6, (rssPeak - rssBefore) * 1024 / 1e6);
  std::printf("peak RSS per input byte: %.2f\n", rssPeak * 1024 / fileBytes);
  if (peer) {
    const std::string out = path + ".hp2xx.hgl";
    const double s = kvbench::RunChild({"hp2xx", "-q", "-m", "hpgl", "-f", out, path});
    std::remove(out.c_str());
    if (s < 0)
      std::printf("hp2xx -m hpgl: failed\n");
    else
      std::printf("hp2xx -m hpgl: %.3f s, %.1f MB/s; korvane's interpretation is %.1fx as fast\n", s,
                  fileBytes / 1e6 / s, s / best);
    // Five times as fast as hp2xx's parse and conversion is a ratio of 0.2.
    kvbench::PrintRatio("interpreting " + std::filesystem::path(path).filename().string(), "hp2xx -m hpgl",
                        best, s, "<= 0.2");
  }
  if (!keep) std::remove(path.c_str());
  return 0;
}
