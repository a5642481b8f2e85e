// tracemill benchmark: a 20-page manual page (bash(1) set by groff, turned
// into PDF by ps2pdf, cut to 20 pages by qpdf) converted to EMF pages, to
// SVG pages and to PostScript (through the page kit and through the PDF
// library's PostScript device), beside pdftocairo -svg (page by page) and
// -ps and pdftops on the same file in the same run. Prints the wall time and the
// child's peak resident memory of each; it never asserts.
//
//   bench_tracemill
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_support.h"

using namespace kvbench;

namespace {

void Print(const char* what, const TRun& r) {
  std::printf("%-36s %8.3f s %8.1f MB\n", what, r.seconds, r.peakMb);
}

}  // namespace

int main() {
  char dir[] = "/tmp/kv-bench-tracemill-XXXXXX";
  if (!mkdtemp(dir)) return 1;
  const std::string d = dir;
  const std::string pdf = MakeManualPagePdf(d);
  if (pdf.empty()) {
    std::printf("bench_tracemill: groff, ps2pdf or qpdf failed\n");
    return 1;
  }
  const std::string tracemill = KORVANE_TRACEMILL;
  ::setenv("XDG_RUNTIME_DIR", d.c_str(), 1);
  std::printf("20-page manual page, %ld bytes\n", long(std::filesystem::file_size(pdf)));
  std::printf("%-36s %8s   %8s\n", "", "wall", "peak");
  Print("tracemill to EMF pages", RunMeasured({tracemill, pdf, d + "/page.emf"}, 20));
  Print("tracemill to SVG pages", RunMeasured({tracemill, pdf, d + "/page.svg"}, 20));
  // pdftocairo writes one SVG per run: every page, one run each (the time
  // summed, the largest peak).
  TRun svg{0, 0};
  for (int p = 1; p <= 20 && svg.seconds >= 0; ++p) {
    const TRun one = RunMeasured({"pdftocairo", "-svg", "-f", std::to_string(p), "-l", std::to_string(p), pdf,
                                  d + "/cairo" + std::to_string(p) + ".svg"},
                                 0);
    svg.seconds = one.seconds < 0 ? -1 : svg.seconds + one.seconds;
    svg.peakMb = std::max(svg.peakMb, one.peakMb);
  }
  Print("pdftocairo -svg, page by page", svg);
  Print("tracemill -psmode 1 to PostScript", RunMeasured({tracemill, "-psmode", "1", pdf, d + "/out.ps"}, 0));
  Print("pdftocairo -ps", RunMeasured({"pdftocairo", "-ps", pdf, d + "/cairo.ps"}, 0));
  Print("tracemill -psmode 2 to PostScript", RunMeasured({tracemill, "-psmode", "2", pdf, d + "/lib.ps"}, 0));
  Print("pdftops -origpagesizes", RunMeasured({"pdftops", "-origpagesizes", pdf, d + "/pdftops.ps"}, 0));
  auto bytes = [](const std::string& file) {
    std::error_code ec;
    const auto n = std::filesystem::file_size(file, ec);
    return ec ? -1L : long(n);
  };
  std::printf("PostScript bytes: tracemill -psmode 2 %ld, pdftops %ld\n", bytes(d + "/lib.ps"),
              bytes(d + "/pdftops.ps"));
  long svgBytes = 0, cairoBytes = 0;
  for (const auto& e : std::filesystem::directory_iterator(d)) {
    const std::string name = e.path().filename().string();
    if (name.starts_with("page") && e.path().extension() == ".svg") svgBytes += long(e.file_size());
    if (name.starts_with("cairo") && e.path().extension() == ".svg") cairoBytes += long(e.file_size());
  }
  std::printf("SVG bytes: tracemill %ld, pdftocairo %ld\n", svgBytes, cairoBytes);
  std::filesystem::remove_all(d);
  return 0;
}
