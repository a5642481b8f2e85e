// Line connection search benchmark: on hp2xx's spectrum plot, whose
// traces make lines of more than 5,000 segments (or the plot given), with
// every connection rule on and the
// limit of 5,000 segments, the pick whose line grows longest is searched
// once by walking the page for each segment and once through the page
// index. Prints both times and the segments found (the two must agree);
// it never asserts.
//
//   bench_line_connection [PLOT]
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "hpgl/hpgl_source.h"
#include "hpgl/interpret.h"
#include "render/display_list_search.h"
#include "render/drawing_window.h"
#include "render/line_connection_search.h"
#include "render/text_renderer.h"

using namespace kvbench;

namespace {

struct TConnectRun {
  size_t segments = 0;
  int passes = 0;
  double seconds = 0;
};

TConnectRun Search(kv::TDisplayListSearch& search, const kv::TChainSegment& pick, bool useIndex) {
  kv::TChainStore chains;
  kv::TLineConnectionOptions o;
  o.rules = {true, true, true};
  o.maxSegments = 5000;
  o.useIndex = useIndex;
  TConnectRun run;
  const auto t0 = std::chrono::steady_clock::now();
  run.passes = kv::RunLineConnectionSearch(search, chains, pick, o, {});
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  kv::TChainSegment s;
  for (uint32_t h = chains.NextChainSegment(1, 0, s); h; h = chains.NextChainSegment(1, h, s)) ++run.segments;
  return run;
}

void Report(const char* what, const TConnectRun& r) {
  std::printf("%-22s %6zu segments  %6d passes  %10.3f ms\n", what, r.segments, r.passes, r.seconds * 1000);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string plot = argc > 1 ? argv[1] : std::string(kTestPlots) + "/spectrum.plt.gz";
  const std::string text = ReadPlot(plot);
  if (text.empty()) {
    std::fprintf(stderr, "bench_line_connection: no plot (install hp2xx)\n");
    return 1;
  }
  kv::TSettings settings;
  kv::TPenTables pens;
  kv::TDrawing drawing(kv::InterpretOptionsOf(settings), &pens);
  kv::TMemorySource source(text);
  kv::InterpretDrawing(drawing, source);
  const kv::TExtents e = drawing.dl.DrawingExtents;
  kv::TKorvane2Form form(drawing, settings, pens, 1000, 700);
  if (kv::StrokeFontFolder().empty()) form.textState().Fonts.Folder = KORVANE_FONT_BUILD_DIR;
  form.ZoomPnt(e.xmin, e.ymin, e.xmax, e.ymax);
  kv::TDisplayListSearch search(form);
  std::vector<kv::TPageSegment> page;
  search.ScanPageSegments([] { return true; }, [&](const kv::TPageSegment& g) { page.push_back(g); });
  std::printf("plot: %s (%zu bytes, %zu segments and arcs on page 1)\n", plot.c_str(), text.size(),
              page.size());
  if (page.empty()) return 1;
  // The pick whose line grows longest, among a hundred spread over the page.
  kv::TChainSegment best = kv::ChainSegmentOf(page[0]);
  size_t bestSize = 0;
  for (size_t i = 0; i < page.size(); i += std::max<size_t>(1, page.size() / 100)) {
    const kv::TChainSegment pick = kv::ChainSegmentOf(page[i]);
    const TConnectRun r = Search(search, pick, true);
    if (r.segments > bestSize) bestSize = r.segments, best = pick;
  }
  Report("page walk per segment", Search(search, best, false));
  Report("page index", Search(search, best, true));
  std::printf("peak RSS %.1f MB\n", PeakRssMb(RUSAGE_SELF));
  return 0;
}
