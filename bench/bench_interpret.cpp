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
#include <string>

#include "bench/bench_support.h"
#include "hpgl/interpret.h"
#include "model/record_dump.h"
#include "program/open_dispatcher.h"
#include "program/program_context.h"

namespace {

// Appends text and numbers to a buffer that is flushed to a file in 1 MB
// pieces.
class TPlotWriter {
 public:
  explicit TPlotWriter(std::FILE* f) : f_(f) {}
  ~TPlotWriter() { Flush(); }
  void Text(const char* s) {
    const std::size_t n = std::strlen(s);
    Reserve(n);
    std::memcpy(buf_ + len_, s, n);
    len_ += n;
  }
  void Int(long v) {
    Reserve(24);
    len_ = std::size_t(std::to_chars(buf_ + len_, buf_ + sizeof buf_, v).ptr - buf_);
  }
  // A value with two decimals, written as integer part and fraction.
  void Fixed2(long hundredths) {
    if (hundredths < 0) {
      Text("-");
      hundredths = -hundredths;
    }
    Int(hundredths / 100);
    const long f = hundredths % 100;
    char t[4] = {'.', char('0' + f / 10), char('0' + f % 10), 0};
    Text(t);
  }
  // One number of an encoded polyline (PE, 7-bit, base 32): the sign in the
  // lowest bit, low digits first, the last digit from the terminating range.
  void PeNumber(long v) {
    Reserve(16);
    unsigned long u = v < 0 ? (static_cast<unsigned long>(-v) << 1) | 1 : static_cast<unsigned long>(v) << 1;
    while (u >= 32) {
      buf_[len_++] = char(63 + (u & 31));
      u >>= 5;
    }
    buf_[len_++] = char(95 + u);
  }
  uint64_t Written() const { return written_ + len_; }
  bool Flush() {
    const bool ok = std::fwrite(buf_, 1, len_, f_) == len_;
    written_ += len_;
    len_ = 0;
    return ok;
  }

 private:
  void Reserve(std::size_t n) {
    if (len_ + n > sizeof buf_) Flush();
  }
  std::FILE* f_;
  char buf_[1 << 20];
  std::size_t len_ = 0;
  uint64_t written_ = 0;
};

// Deterministic coordinates (a linear congruential generator).
struct TRandom {
  uint64_t s = 0x2545F4914F6CDD1DULL;
  long Next(long range) {
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    return long((s >> 33) % uint64_t(range));
  }
};

// A drawing of many small parts: each part selects a pen, moves, draws a
// polyline of integer points, draws relative steps with decimals, writes a
// label, an arc and an encoded polyline; every fourth part adds a hatched
// polygon and a filled rectangle. Label texts have no upper-case letter pairs, so they
// read as text once labels are drawn and as nothing before that.
bool WritePlot(const std::string& path, uint64_t bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  {
    TPlotWriter w(f);
    TRandom rnd;
    w.Text("IN;SP1;PW0.25;\n");
    uint64_t part = 0;
    while (w.Written() < bytes) {
      ++part;
      const long x = rnd.Next(40000), y = rnd.Next(28000);
      w.Text("SP");
      w.Int(long(part % 8) + 1);
      w.Text(";PU");
      w.Int(x);
      w.Text(",");
      w.Int(y);
      w.Text(";PD");
      for (int i = 0; i < 12; ++i) {
        if (i) w.Text(",");
        w.Int(x + rnd.Next(2000) - 1000);
        w.Text(",");
        w.Int(y + rnd.Next(2000) - 1000);
      }
      w.Text(";PR");
      for (int i = 0; i < 6; ++i) {
        if (i) w.Text(",");
        w.Fixed2(rnd.Next(20000) - 10000);
        w.Text(",");
        w.Fixed2(rnd.Next(20000) - 10000);
      }
      w.Text(";PA");
      w.Int(x);
      w.Text(",");
      w.Int(y);
      w.Text(";LBpart no. ");
      w.Int(long(part));
      w.Text(" rev b\x03");
      w.Text("AA");
      w.Int(x + 500);
      w.Text(",");
      w.Int(y);
      w.Text(",");
      w.Int(rnd.Next(360) - 180);
      w.Text(";PU;");
      // An encoded polyline of relative steps.
      w.Text("PE<");
      w.PeNumber(rnd.Next(2000) - 1000);
      w.PeNumber(rnd.Next(2000) - 1000);
      for (int i = 0; i < 10; ++i) {
        w.PeNumber(rnd.Next(400) - 200);
        w.PeNumber(rnd.Next(400) - 200);
      }
      w.Text(";");
      // Every fourth part a hatched polygon and a filled rectangle.
      if (part % 4 == 0) {
        w.Text("FT3,40,45;PA");
        w.Int(x);
        w.Text(",");
        w.Int(y);
        w.Text(";PM0;PD");
        w.Int(x + 800);
        w.Text(",");
        w.Int(y);
        w.Text(",");
        w.Int(x + 400);
        w.Text(",");
        w.Int(y + 700);
        w.Text(";PM2;FP;EP;PU;FT1;RA");
        w.Int(x + 300);
        w.Text(",");
        w.Int(y + 200);
        w.Text(";");
      }
      w.Text("\n");
    }
    w.Text("PG;\n");
    if (!w.Flush()) {
      std::fclose(f);
      return false;
    }
  }
  // On disk before the timing starts, so that write-back does not run
  // beside the interpreter.
  const bool synced = std::fflush(f) == 0 && fsync(fileno(f)) == 0;
  return std::fclose(f) == 0 && synced;
}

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
    if (!WritePlot(path, mb * 1000 * 1000)) {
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
  std::printf("polygon store: %zu polygons, %zu vertices, %.1f MB (%zu + %zu bytes each)\n",
              ps.headers.Count(), ps.vertices.Count(),
              double(ps.headers.Count() * sizeof(kv::TPolygonHeader) +
                     ps.vertices.Count() * sizeof(kv::TPolygonVertex)) /
                  1e6,
              sizeof(kv::TPolygonHeader), sizeof(kv::TPolygonVertex));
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
  }
  if (!keep) std::remove(path.c_str());
  return 0;
}
