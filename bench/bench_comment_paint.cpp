// Painting the comment store: the 100,000 comments of the comment
// benchmarks on a 1920 x 1080 window, whole and zoomed to a hundredth of
// the sheet's area, beside the same shapes written as HPGL/2 and played by
// the display-list player, and hp2xx -m png on that file. Then the redraw
// of 1,000 and 10,000 selected painted rectangles (each redraws what lies
// on it), whose ratio shows whether it grows linearly (about 10). It times;
// it never asserts.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/comment_generator.h"
#include "hpgl/interpret.h"
#include "render/comment_painters.h"
#include "render/drawing_window.h"

namespace {

double Seconds(const std::function<void()>& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double Best(int runs, const std::function<void()>& f) {
  double best = 1e9;
  for (int i = 0; i < runs; ++i) best = std::min(best, Seconds(f));
  return best;
}

std::string P(int32_t um) { return std::to_string(um / 25); }

// The store's lines, polylines (arcs through their three points, rounded
// corners as plain corners) and rectangles (long circles as their boxes)
// as HPGL/2.
std::string AsHpgl(const kv::TCommentStore& store) {
  std::string out = "IN;SP1;PU0,0;PD0,0;PU47560,33640;PD47560,33640;";
  out.reserve(16 << 20);
  kv::TComEntityHeader* e = nullptr;
  while (store.NextComment(kv::ckLine, e)) {
    const auto* l = static_cast<const kv::ComLinDataTyp*>(e);
    out += "PU" + P(l->x1) + "," + P(l->y1) + ";PD" + P(l->x2) + "," + P(l->y2) + ";";
  }
  e = nullptr;
  while (store.NextComment(kv::ckPolyline, e)) {
    const auto* p = static_cast<const kv::ComFLinDataTyp*>(e);
    bool first = true;
    for (const kv::ComPntDataTyp* q = p->firstPoint; q; q = q->next) {
      if (q->code == kv::kArcThroughCode && q->next) {
        out += "AT" + P(q->x) + "," + P(q->y) + "," + P(q->next->x) + "," + P(q->next->y) + ";";
        q = q->next;
        continue;
      }
      out += (first ? "PU" : "PD") + P(q->x) + "," + P(q->y) + ";";
      first = false;
    }
  }
  for (uint8_t kind : {kv::ckRectangle, kv::ckEllipse}) {
    e = nullptr;
    while (store.NextComment(kind, e))
      out += "PU" + P(e->xmin) + "," + P(e->ymin) + ";EA" + P(e->xmax) + "," + P(e->ymax) + ";";
  }
  return out + "PU;";
}

// Paints every rectangle of a store of n painted rectangles, spread over
// an area that grows with n (so that each lies on about as many others),
// through the selection (each redraws what lies on it, looked up in an
// index) or one at a time through DrawRectangleAndOverlaps (each looks at
// the whole store).
double SelectionRedraw(int n, bool selection) {
  kv::TSettings settings;
  kv::TPenTables pens;
  kv::TDrawing drawing(kv::InterpretOptionsOf(settings), &pens);
  kv::TMemorySource src("IN;PU0,0;PD0,0;PU47560,33640;PD47560,33640;");
  kv::InterpretDrawing(drawing, src);
  kv::TKorvane2Form form(drawing, settings, pens, 1920, 1080);
  const int32_t side = int32_t(std::sqrt(double(n)) * 15000);
  form.ZoomPnt(0, 0, side / 25, side / 25);
  kv::TCommentStore store;
  store.InitCommentStore();
  std::mt19937 rng(7);
  std::vector<kv::ComRecDataTyp*> rects;
  for (int i = 0; i < n; ++i) {
    kv::ComRecDataTyp t;
    t.xmin = int32_t(rng() % uint32_t(side)), t.ymin = int32_t(rng() % uint32_t(side));
    t.xmax = t.xmin + 20000, t.ymax = t.ymin + 20000;
    t.paintOn = 1, t.paintColor = uint8_t(1 + i % 200), t.lineColor = 1;
    kv::ComRecDataTyp* r;
    store.AddRectangleComment(nullptr, false, r, t);
    store.AddToSelection(false, kv::ckRectangle, r);
    rects.push_back(r);
  }
  form.SetCommentStore(&store);
  form.Redraw();
  kv::TCommentPainters& p = *form.CommentPainters();
  return Best(3, [&] {
    if (selection) {
      p.DrawSelection(kv::cpmCopy, false);
    } else {
      for (kv::ComRecDataTyp* r : rects) p.DrawRectangleAndOverlaps(kv::cpmCopy, false, *r);
    }
  });
}

}  // namespace

int main() {
  kv::TSettings settings;
  kv::TPenTables pens;
  kv::TCommentStore store;
  store.InitCommentStore();
  kvbench::GenerateComments(store, 100000);
  // A drawing of two dots at the corners of the A0 sheet.
  kv::TDrawing drawing(kv::InterpretOptionsOf(settings), &pens);
  kv::TMemorySource corners("IN;PU0,0;PD0,0;PU47560,33640;PD47560,33640;");
  kv::InterpretDrawing(drawing, corners);
  kv::TKorvane2Form form(drawing, settings, pens, 1920, 1080);
  form.SetCommentStore(&store);
  form.ZoomPnt(0, 0, 47560, 33640);
  const double whole = Best(3, [&] { form.Redraw(); });
  form.ZoomPnt(20000, 15000, 24756, 18364);
  const double zoomed = Best(3, [&] { form.Redraw(); });

  // The same shapes through the player.
  const std::string text = AsHpgl(store);
  kv::TDrawing played(kv::InterpretOptionsOf(settings), &pens);
  kv::TMemorySource src(text);
  kv::InterpretDrawing(played, src);
  kv::TKorvane2Form player(played, settings, pens, 1920, 1080);
  player.ZoomPnt(0, 0, 47560, 33640);
  const double playerWhole = Best(3, [&] { player.Redraw(); });
  player.ZoomPnt(20000, 15000, 24756, 18364);
  const double playerZoomed = Best(3, [&] { player.Redraw(); });

  char dir[] = "/tmp/kv-bench-comment-paint-XXXXXX";
  double peer = -1;
  if (mkdtemp(dir)) {
    const std::string plot = std::string(dir) + "/shapes.hgl", png = std::string(dir) + "/shapes.png";
    std::ofstream(plot, std::ios::binary) << text;
    peer = kvbench::RunChild({"hp2xx", "-q", "-m", "png", "-d", "45", "-f", png, plot});
    std::remove(plot.c_str());
    std::remove(png.c_str());
    rmdir(dir);
  }
  std::printf("100,000 comments on a 1920 x 1080 window (HPGL/2 of the same shapes: %.1f MB)\n",
              double(text.size()) / 1e6);
  std::printf("%-34s %10s %10s\n", "", "whole", "zoomed");
  std::printf("%-34s %9.3f s %9.3f s\n", "comment painters", whole, zoomed);
  std::printf("%-34s %9.3f s %9.3f s\n", "display-list player", playerWhole, playerZoomed);
  std::printf("%-34s %9.2f   %9.2f\n", "painters / player", whole / playerWhole, zoomed / playerZoomed);
  if (peer >= 0)
    std::printf("hp2xx -m png (read, draw, write) %9.3f s\n", peer);
  else
    std::printf("hp2xx -m png: not run\n");
  std::printf("painted rectangles redrawn       1,000     10,000   ratio\n");
  for (bool selection : {true, false}) {
    const double a = SelectionRedraw(1000, selection), b = SelectionRedraw(10000, selection);
    std::printf("%-28s %7.4f s %8.4f s %6.1f\n",
                selection ? "as the selection (indexed)" : "one at a time (no index)", a, b,
                a > 0 ? b / a : 0);
  }
  return 0;
}
