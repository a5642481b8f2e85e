// The conversion of a drawing into comments: the largest real plot of
// hp2xx's test files, a generated plot of fills, hatches and wide lines and
// a generated plot of a million short strokes with arcs and labels,
// each converted whole. Prints the time, the comments made and peak
// memory; it never asserts.
//
//   bench_comment_conversion
#include <dirent.h>
#include <sys/resource.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "bench/bench_support.h"
#include "comments/comment_store.h"
#include "hpgl/interpret.h"
#include "render/comment_device.h"
#include "render/drawing_window.h"
#include "render/text_renderer.h"

using namespace kvbench;

namespace {

// Many short strokes in rows, an arc every tenth stroke and a label every
// hundredth.
std::string StrokePlot(int strokes) {
  std::string s = "IN;SP1;SI0.2,0.3;";
  auto num = [](int v) { return std::to_string(v); };
  for (int i = 0; i < strokes; ++i) {
    const int x = (i % 1000) * 40, y = (i / 1000) * 40;
    s += "PU" + num(x) + "," + num(y) + ";PD" + num(x + 30) + "," + num(y + 10) + "," + num(x + 10) + "," +
         num(y + 30) + ";";
    if (i % 10 == 0) s += "AA" + num(x) + "," + num(y) + ",90;";
    if (i % 100 == 0) s += "PU" + num(x) + "," + num(y + 5) + ";LBA" + num(i) + "\x03";
  }
  return s;
}

void RunOne(const std::string& label, const std::string& text) {
  kv::TSettings settings;
  settings.LineEndShape = 1;
  kv::TPenTables pens;
  kv::TDrawing drawing(kv::InterpretOptionsOf(settings), &pens);
  kv::TMemorySource src(text);
  kv::InterpretDrawing(drawing, src);
  kv::TKorvane2Form form(drawing, settings, pens, 1000, 800);
  if (kv::StrokeFontFolder().empty()) form.textState().Fonts.Folder = KORVANE_FONT_BUILD_DIR;
  const kv::TExtents e = drawing.dl.DrawingExtents;
  form.ZoomPnt(e.xmin, e.ymin, e.xmax, e.ymax);
  kv::TCommentStore store;
  store.InitCommentStore();
  const auto t0 = std::chrono::steady_clock::now();
  kv::ConvertViewToComments(form, store, settings, e.xmin, e.ymin, e.xmax, e.ymax);
  const auto t1 = std::chrono::steady_clock::now();
  std::size_t counts[kv::kComKindCount] = {};
  for (uint8_t kind = 0; kind < kv::kComKindCount; ++kind)
    for (kv::TComEntityHeader* c = nullptr; kv::TCommentStore::NextComment(store.CommentRoot(), kind, c);)
      ++counts[kind];
  std::printf("%-28s %8.1f MB plot  %8.3f s  %8zu polylines %7zu texts %5zu bitmaps  peak %.0f MB\n",
              label.c_str(), text.size() / 1e6, std::chrono::duration<double>(t1 - t0).count(),
              counts[kv::ckPolyline], counts[kv::ckText], counts[kv::ckBitmap], PeakRssMb(RUSAGE_SELF));
}

}  // namespace

int main() {
  const std::string largest = ReadPlot(LargestPlot());
  if (!largest.empty()) RunOne("largest hp2xx test plot", largest);
  RunOne("fills and wide lines", FillPlot(100));
  RunOne("1,000,000 strokes", StrokePlot(1000000));
  return 0;
}
