// Raster blocks on the devices: a one-bit A0 sheet scanned at 400 dpi
// (HP RTL, unencoded rows) drawn on a full-HD window, where it is reduced
// with grey levels, and on an A0 bitmap at 200 dpi. Prints wall times; it
// never asserts.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "bench/bench_support.h"
#include "hpgl/interpret.h"
#include "render/devices.h"
#include "render/drawing_window.h"

using namespace kvbench;

namespace {

// Rows of a drawing sheet: a border, lines every 200 dots, a diagonal.
std::string SheetPlot(int w, int h) {
  const int n = (w + 7) / 8;
  std::string s =
      "IN;PA0,0;\x1b%1A\x1b*t400R\x1b*r" + std::to_string(w) + "s" + std::to_string(h) + "T\x1b*r1A";
  const std::string head = "\x1b*b" + std::to_string(n) + "W";
  s.reserve(s.size() + std::size_t(h) * (head.size() + n) + 16);
  std::string row(std::size_t(n), '\0');
  for (int y = 0; y < h; ++y) {
    std::fill(row.begin(), row.end(), '\0');
    const bool full = y < 8 || y >= h - 8 || y % 200 < 2;
    for (int x = 0; x < w; ++x)
      if (full || x < 8 || x >= w - 8 || x % 200 < 2 || std::abs(x - y * w / h) < 2)
        row[std::size_t(x / 8)] = char(row[std::size_t(x / 8)] | (0x80 >> (x % 8)));
    s += head;
    s += row;
  }
  return s + "\x1b*rC\x1b%0B";
}

double Seconds(std::chrono::steady_clock::time_point a) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
}

}  // namespace

int main() {
  const int w = int(1189 / 25.4 * 400), h = int(841 / 25.4 * 400);
  const std::string plot = SheetPlot(w, h);
  kv::TSettings settings;
  kv::TPenTables pens;
  kv::TDrawing drawing(kv::InterpretOptionsOf(settings), &pens);
  kv::TMemorySource src(plot);
  auto t = std::chrono::steady_clock::now();
  kv::InterpretDrawing(drawing, src);
  const double interpret = Seconds(t);
  const kv::TExtents e = drawing.dl.DrawingExtents;

  kv::TKorvane2Form window(drawing, settings, pens, 1920, 1080);
  window.ZoomPnt(e.xmin, e.ymin, e.xmax, e.ymax);
  t = std::chrono::steady_clock::now();
  window.Redraw();
  const double whole = Seconds(t);
  window.ZoomPnt(e.xmin, e.ymin, e.xmin + (e.xmax - e.xmin) / 8, e.ymin + (e.ymax - e.ymin) / 8);
  t = std::chrono::steady_clock::now();
  window.Redraw();
  const double zoomed = Seconds(t);

  const int bw = int(1189 / 25.4 * 200), bh = int(841 / 25.4 * 200);
  kv::TKorvane2Form page(drawing, settings, pens, bw, bh);
  page.ZoomPnt(e.xmin, e.ymin, e.xmax, e.ymax);
  auto dc = kv::CreateImageDeviceContext(bw, bh);
  kv::TOutputJob job(kv::odBitmap);
  job.DeviceUnitsPerMm = 2.0 * page.view.HalfWidth / ((double(page.view.X1) - page.view.X0) * 0.025);
  job.Surface = dc.get();
  kv::TKorvane2Form::TUseJob use(page, job);
  t = std::chrono::steady_clock::now();
  page.RenderPage();
  const double bitmap = Seconds(t);

  std::printf("raster: %d x %d dots (%.1f MB of rows), interpreted in %.3f s\n", w, h,
              double(h) * ((w + 7) / 8) / 1048576.0, interpret);
  std::printf("window 1920 x 1080, whole sheet with grey levels: %.3f s\n", whole);
  std::printf("window 1920 x 1080, an eighth of the sheet: %.3f s\n", zoomed);
  std::printf("bitmap %d x %d (200 dpi): %.3f s\n", bw, bh, bitmap);
  std::printf("peak RSS %.1f MB\n", PeakRssMb(RUSAGE_SELF));
  return 0;
}
