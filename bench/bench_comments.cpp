// Times the comment store at 10,000 and 100,000 comments: building,
// iterating every comment and point, Select all, and 100 undos and redos.
// The last column is the ratio of the two times; a step that grows
// linearly shows about 10 (more where 100,000 comments no longer fit the
// processor's caches).
//
//   bench_comments [--drawing KORVANE [--mb N]]
//
// --drawing also converts a generated plot of N MB (default 50, the plot
// bench_interpret reads) into comments with `KORVANE /! plot out.cmt`, and
// times beside it `KORVANE /m` (the plot rendered to PNG) and
// `hp2xx -m svg` on the same file: wall time and each child's peak memory.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "bench/bench_support.h"
#include "bench/comment_generator.h"
#include "bench/plot_generator.h"
#include "comments/comment_file.h"
#include "model/raster_store.h"

namespace {

double Seconds(const std::function<void()>& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

struct TFigures {
  double build = 0, iterate = 0, selectAll = 0, undoRedo = 0;
  long visited = 0;
};

TFigures Measure(int n) {
  TFigures f;
  kv::TCommentStore store;
  f.build = Seconds([&] { kvbench::GenerateComments(store, n); });
  f.iterate = Seconds([&] {
    for (uint8_t kind = 0; kind < kv::kComKindCount; ++kind) {
      kv::TComEntityHeader* e = nullptr;
      while (store.NextComment(kind, e)) {
        ++f.visited;
        if (kind != kv::ckPolyline) continue;
        const kv::ComPntDataTyp* q = nullptr;
        kv::ComPntDataTyp copy;
        while (kv::TCommentStore::NextPolylinePoint(static_cast<kv::ComFLinDataTyp*>(e), q, copy))
          ++f.visited;
      }
    }
  });
  f.selectAll = Seconds([&] {
    for (uint8_t kind = 0; kind < kv::kComKindCount; ++kind) {
      kv::TComEntityHeader* e = nullptr;
      while (store.NextComment(kind, e)) store.AddToSelection(true, kind, e);
    }
  });
  f.undoRedo = Seconds([&] {
    for (int i = 0; i < 100; ++i) store.UndoGroup();
    for (int i = 0; i < 100; ++i) store.RedoGroup();
  });
  return f;
}

// The best of five runs, so that one slow run does not decide.
TFigures Best(int n) {
  TFigures best = Measure(n);
  for (int i = 1; i < 5; ++i) {
    const TFigures f = Measure(n);
    best.build = std::min(best.build, f.build);
    best.iterate = std::min(best.iterate, f.iterate);
    best.selectAll = std::min(best.selectAll, f.selectAll);
    best.undoRedo = std::min(best.undoRedo, f.undoRedo);
  }
  return best;
}

// The 100,000-comment store with texts, bitmaps (20 images of 64 x 64
// pixels shared by name) and group macros added: saving, opening and
// copying the file it makes, each the best of five.
void MeasureFile() {
  kv::TCommentStore store;
  kvbench::GenerateComments(store, 100000);
  kv::ComFileDataTyp* group = store.NewCommentFileRecord();
  group->name = "*1";
  kv::ComLinDataTyp line;
  line.x2 = line.y2 = 10000;
  kv::ComLinDataTyp* le;
  store.AddLineComment(group, false, le, line);
  std::vector<std::shared_ptr<kv::TRasterImage>> images;
  for (int i = 0; i < 20; ++i) {
    auto img = std::make_shared<kv::TRasterImage>();
    img->header.h.biWidth = img->header.h.biHeight = 64;
    img->header.h.biBitCount = 24;
    img->bitsPerPixel = 24;
    img->bits.resize(64 * 64 * 3, uint8_t(i * 11));
    images.push_back(img);
  }
  for (int i = 0; i < 2000; ++i) {
    kv::ComTxtDatatyp t;
    t.xmin = i * 100, t.ymin = i * 50, t.xmax = t.xmin + 3000, t.ymax = t.ymin + 500;
    t.text = std::make_shared<const std::string>("Comment " + std::to_string(i));
    t.fontName = std::make_shared<const std::string>("Arial");
    kv::ComTxtDatatyp* e;
    store.AppendTextRecord(nullptr, false, e, t);
    kv::ComBmpDatatyp b;
    b.xmin = i * 100, b.ymin = i * 30, b.xmax = b.xmin + 25400, b.ymax = b.ymin + 25400;
    b.fileName = "image" + std::to_string(i % 20) + ".bmp";
    b.image = images[std::size_t(i % 20)];
    kv::ComBmpDatatyp* be;
    store.AppendBitmapRecord(nullptr, false, be, b);
    kv::ComMacDatatyp m;
    m.fileName = "*1", m.subFile = group, m.insertX = i * 10;
    kv::ComMacDatatyp* me;
    store.AppendMacroRecord(nullptr, false, me, m);
  }
  const std::string dir =
      std::filesystem::temp_directory_path() / ("kv_bench_comments_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = dir + "/plan.cmt", copy = dir + "/copy.cmt";
  const double firstSave = Seconds([&] { kv::WriteCommentFile(store, path); });
  double save = 1e9, open = 1e9, copying = 1e9;
  for (int i = 0; i < 5; ++i) {
    save = std::min(save, Seconds([&] { kv::WriteCommentFile(store, path); }));
    open = std::min(open, Seconds([&] {
                      kv::TCommentStore s;
                      kv::ReadCommentFile(s, nullptr, path);
                    }));
    copying =
        std::min(copying, Seconds([&] {
                   std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing);
                 }));
  }
  std::printf(
      "comment file of %.1f MB: first save (images encoded) %.4f s, save %.4f s, open %.4f s, copy %.4f s\n",
      double(std::filesystem::file_size(path)) / 1e6, firstSave, save, open, copying);
  std::filesystem::remove_all(dir);
}

}  // namespace

// The drawing conversion beside a render of the same plot and hp2xx.
int MeasureDrawing(const std::string& program, uint64_t mb) {
  const std::string dir =
      std::filesystem::temp_directory_path() / ("kv_bench_drawing_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // The run keeps its settings and Temp folder in a home of its own.
  ::setenv("HOME", (dir + "/home").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  const std::string plot = dir + "/plot.hgl";
  if (!kvbench::WritePlot(plot, mb * 1000 * 1000)) {
    std::fprintf(stderr, "bench_comments: cannot write %s\n", plot.c_str());
    return 1;
  }
  const double size = double(std::filesystem::file_size(plot)) / 1e6;
  const std::string cmt = dir + "/plot.cmt", png = dir + "/plot.png", svg = dir + "/plot.svg";
  // A first run seeds the work folder, so that no run below pays for it.
  {
    std::FILE* seed = std::fopen((dir + "/seed.hgl").c_str(), "wb");
    if (seed) std::fputs("IN;PA0,0;PD10,10;", seed), std::fclose(seed);
    kvbench::RunMeasured({program, "/m", dir + "/seed.hgl", dir + "/seed.png"});
  }
  const kvbench::TRun convert = kvbench::RunMeasured({program, "/!", plot, cmt});
  const kvbench::TRun render = kvbench::RunMeasured({program, "/m", plot, png});
  // hp2xx's status is shown whatever it is: it may give up on parts of
  // the plot after drawing the rest.
  const auto t0 = std::chrono::steady_clock::now();
  kvbench::TRun peer = kvbench::RunMeasured({"hp2xx", "-q", "-m", "svg", "-f", svg, plot});
  const double peerSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("plot of %.1f MB\n", size);
  auto row = [](const char* what, const kvbench::TRun& r, const std::string& out) {
    std::error_code ec;
    const auto bytes = std::filesystem::file_size(out, ec);
    if (r.seconds < 0)
      std::printf("%-22s failed\n", what);
    else
      std::printf("%-22s %8.2f s  peak %7.1f MB  output %7.1f MB\n", what, r.seconds, r.peakMb,
                  ec ? 0.0 : double(bytes) / 1e6);
  };
  row("korvane /! (comments)", convert, cmt);
  row("korvane /m (PNG)", render, png);
  if (peer.seconds < 0)
    std::printf("hp2xx -m svg           %8.2f s  (ended with an error status)\n", peerSeconds);
  else
    row("hp2xx -m svg", peer, svg);
  std::filesystem::remove_all(dir);
  return convert.seconds < 0 ? 1 : 0;
}

int main(int argc, char** argv) {
  std::string program;
  uint64_t mb = 50;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--drawing" && i + 1 < argc) {
      program = argv[++i];
    } else if (a == "--mb" && i + 1 < argc) {
      mb = std::max<uint64_t>(1, std::strtoull(argv[++i], nullptr, 10));
    } else {
      std::fprintf(stderr, "usage: bench_comments [--drawing KORVANE [--mb N]]\n");
      return 2;
    }
  }
  if (!program.empty()) return MeasureDrawing(program, mb);
  MeasureFile();
  const TFigures a = Best(10000), b = Best(100000);
  std::printf("comment store      10,000 comments  100,000 comments  ratio\n");
  auto row = [](const char* what, double x, double y) {
    std::printf("%-18s %12.4f s %15.4f s %8.1f\n", what, x, y, x > 0 ? y / x : 0.0);
  };
  row("build", a.build, b.build);
  row("iterate", a.iterate, b.iterate);
  row("select all", a.selectAll, b.selectAll);
  row("100 undo + redo", a.undoRedo, b.undoRedo);
  std::printf("entities and points visited: %ld and %ld\n", a.visited, b.visited);
  return 0;
}
