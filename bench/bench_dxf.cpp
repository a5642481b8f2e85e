// DXF import benchmark: a 3 MB drawing of lines, polylines, arcs, texts,
// MTEXT, inserts with arrays and hatches, written by the committed ezdxf
// script bench/make_bench_dxf.py from a fixed seed, read by
//   - ReadDxfFile alone (the HPGL/2 text), in this process;
//   - OpenDrawingFile (reading, interpreting, the comment file), in this
//     process;
//   - `korvane /m` to PNG, as a child;
// and, in the same run, by LibreCAD (`librecad dxf2pdf`) and ezdxf (load
// and audit; `ezdxf draw` to PNG). Prints the best wall time of three runs
// and the peak memory of each; it never asserts. A peer that is missing or
// fails prints "failed".
//
//   bench_dxf KORVANE
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/open_drawing.h"
#include "bench/bench_support.h"
#include "importers/dxf/dxf_import.h"
#include "importers/importers.h"
#include "model/drawing.h"
#include "program/error_report.h"
#include "program/open_dispatcher.h"
#include "program/program_context.h"
#include "program/settings.h"
#include "program/start_up.h"

namespace {

struct TTiming {
  double seconds = -1;  // best of the runs; -1 when a run failed
  double peakMb = 0;
};

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double SelfPeakMb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss / 1024.0;
}

// One run of a child (argument vector, no shell, its output dropped): wall
// time, and its own peak memory from wait4.
TTiming RunOnce(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const double t0 = Now();
  const pid_t pid = fork();
  if (pid < 0) return {};
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
      dup2(null, 1);
      dup2(null, 2);
    }
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage u{};
  if (wait4(pid, &status, 0, &u) != pid) return {};
  TTiming t;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) t.seconds = Now() - t0;
  t.peakMb = u.ru_maxrss / 1024.0;
  return t;
}

// Three runs; made must hold after each (the output was written).
template <class Made>
TTiming Best(const std::vector<std::string>& args, Made made) {
  TTiming best;
  for (int i = 0; i < 3; ++i) {
    const TTiming t = RunOnce(args);
    if (t.seconds < 0 || !made()) return {};
    if (best.seconds < 0 || t.seconds < best.seconds) best.seconds = t.seconds;
    best.peakMb = std::max(best.peakMb, t.peakMb);
  }
  return best;
}

void Print(const char* what, const TTiming& t) {
  if (t.seconds < 0)
    std::printf("  %-40s failed\n", what);
  else
    std::printf("  %-40s %8.3f s  %8.1f MB peak\n", what, t.seconds, t.peakMb);
}

bool NonEmpty(const std::string& path) {
  std::error_code ec;
  return std::filesystem::file_size(path, ec) > 0 && !ec;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_dxf KORVANE\n");
    return 2;
  }
  const std::string program = std::filesystem::absolute(argv[1]).string();
  char dir[] = "/tmp/kv-bench-dxf-XXXXXX";
  if (!mkdtemp(dir)) return 1;
  const std::string root = dir;
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", root.c_str(), 1);
  setenv("HOME", root.c_str(), 1);
  setenv("MPLBACKEND", "Agg", 1);

  const std::string dxf = root + "/bench.dxf";
  if (RunOnce({"/usr/bin/python3", KORVANE_BENCH_DXF_SCRIPT, dxf}).seconds < 0) {
    std::fprintf(stderr, "bench_dxf: the generator failed (python3-ezdxf)\n");
    return 1;
  }
  std::error_code ec;
  std::printf("generated drawing, %ju bytes\n", uintmax_t(std::filesystem::file_size(dxf, ec)));

  kv::TProgramContext context;
  context.work.InitFolder = std::filesystem::path(program).parent_path().string() + "/Init";
  kv::TWindowPlacement window;
  if (kv::StartWorkFolderAndSettings(context, window) != 0) return 1;
  kv::RegisterImporters(context.importers);
  struct TQuiet : kv::TMessageSink {
    void ShowWarning(std::string_view) override {}
  } quiet;
  context.run.MessageSink = &quiet;
  context.run.RunMode = ' ';

  // In this process: the reader alone, then the whole open.
  TTiming read;
  for (int i = 0; i < 3; ++i) {
    kv::TImportResult r;
    const double t0 = Now();
    const int code = kv::ReadDxfFile({dxf, context.settings, context.work.Folder}, r);
    const double s = Now() - t0;
    std::filesystem::remove(r.hpglPath, ec);
    if (code != 0) {
      read.seconds = -1;
      break;
    }
    if (read.seconds < 0 || s < read.seconds) read.seconds = s;
  }
  read.peakMb = SelfPeakMb();
  TTiming open;
  for (int i = 0; i < 3; ++i) {
    kv::TDrawing d(kv::InterpretOptionsOf(context.settings));
    const double t0 = Now();
    const int status = kv::OpenDrawingFile(context, d, dxf).status;
    const double s = Now() - t0;
    if (status != 0) {
      open.seconds = -1;
      break;
    }
    if (open.seconds < 0 || s < open.seconds) open.seconds = s;
  }
  open.peakMb = SelfPeakMb();

  const std::string png = root + "/korvane.png", lcDir = root + "/lc", lcDxf = lcDir + "/bench.dxf",
                    lcPdf = lcDir + "/bench.pdf", ezPng = root + "/ezdxf.png";
  std::filesystem::create_directories(lcDir, ec);
  std::filesystem::copy_file(dxf, lcDxf, ec);
  std::printf("(in-process peaks include the runs above them)\n");
  Print("ReadDxfFile", read);
  Print("OpenDrawingFile", open);
  const TTiming ours = Best({program, "/m", dxf, png}, [&] { return NonEmpty(png); });
  Print("korvane /m to PNG", ours);
  // At 1:10, centred. (LibreCAD 2.2.0 ends with a segmentation fault after
  // "QBuffer::writeData: Memory allocation error" on this drawing, fitted
  // to the page or at a fixed scale alike; the line then says "failed".)
  const TTiming librecad =
      Best({"librecad", "dxf2pdf", "-s", "0.1", "-c", "-t", lcDir, lcDxf}, [&] { return NonEmpty(lcPdf); });
  Print("librecad dxf2pdf -s 0.1 -c", librecad);
  kvbench::PrintRatio("generated DXF to PNG", "librecad dxf2pdf", ours.seconds, librecad.seconds);
  Print("ezdxf load + audit",
        Best({"/usr/bin/python3", "-c", "import sys, ezdxf; ezdxf.readfile(sys.argv[1]).audit()", dxf},
             [] { return true; }));
  Print("ezdxf draw to PNG",
        Best({"/usr/bin/python3", "-m", "ezdxf", "draw", "-o", ezPng, dxf}, [&] { return NonEmpty(ezPng); }));
  std::filesystem::remove_all(root, ec);
  return 0;
}
