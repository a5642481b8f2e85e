// PDF to PNG: `korvane /m` on ordinary PDFs made at run time, a 20-page
// manual page (groff, ps2pdf, cut by qpdf), when gnuplot is installed two
// gnuplot plots (pdfcairo: a surface of lines; curves and a transparent
// filled area) and, when Inkscape or rsvg-convert is, a tiny icon PDF (a
// few shapes of an SVG: start-up is all of its time), with multi-page mode
// on, every page sized from
// its drawing at 150 dpi in 24-bit colour, beside pdftoppm -r 150 -png on
// the same file, in turn ROUNDS times (3 when not given; medians); then the
// start-up floor of the icon (tracemill's and Qt Gui's starts beside
// pdftoppm) and the stages of the route alone on the manual page:
// tracemill's EMF pages and the conversion to HPGL/2 (`korvane /f ...
// .hgl`). Prints wall time, the child's peak resident memory and the
// ratio; it never asserts.
//
//   bench_pdf_import KORVANE [ROUNDS]
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/work_folder.h"

using namespace kvbench;

namespace {

constexpr int kDpi = 150;

TRun BestOfThree(const std::vector<std::string>& args, int expected = 0) {
  TRun best;
  for (int i = 0; i < 3; ++i) {
    const TRun r = RunMeasured(args, expected);
    if (r.seconds < 0) return r;
    if (best.seconds < 0 || r.seconds < best.seconds) best.seconds = r.seconds;
    best.peakMb = std::max(best.peakMb, r.peakMb);
  }
  return best;
}

// Two gnuplot plots as PDF pages (the cairo terminal): "surface.pdf" and
// "curves.pdf" in dir; the folder, or empty when gnuplot failed.
std::string MakeGnuplotPdfs(const std::string& dir) {
  const std::string script = "set term pdfcairo size 8,6; set output '" + dir +
                             "/surface.pdf'; set isosamples 60; splot sin(x)*cos(y) with lines; "
                             "set output '" +
                             dir +
                             "/curves.pdf'; plot for [i=1:20] sin(x*i/5)+i with lines, "
                             "x**2 with filledcurves y1=0 fs transparent solid 0.3; set output";
  if (RunChild({"gnuplot", "-e", script}) < 0) return {};
  std::error_code ec;
  if (!std::filesystem::is_regular_file(dir + "/surface.pdf", ec) ||
      !std::filesystem::is_regular_file(dir + "/curves.pdf", ec))
    return {};
  return dir;
}

// An icon of a few shapes as a one-page PDF through Inkscape, else
// rsvg-convert: "icon.pdf" in dir, or empty when neither could make it.
std::string MakeIconPdf(const std::string& dir) {
  const std::string svg = dir + "/icon.svg", pdf = dir + "/icon.pdf";
  if (FILE* f = std::fopen(svg.c_str(), "w")) {
    std::fputs(
        "<svg xmlns='http://www.w3.org/2000/svg' width='48' height='48' viewBox='0 0 48 48'>"
        "<rect x='2' y='2' width='44' height='44' rx='6' fill='#2a6ebb' stroke='#123' stroke-width='2'/>"
        "<circle cx='24' cy='24' r='12' fill='#fff'/>"
        "<path d='M14 34 L24 12 L34 34 Z' fill='#e8a33d' stroke='#000' stroke-width='1.5'/>"
        "<polyline points='6,40 16,30 26,38 42,20' fill='none' stroke='#c22' stroke-width='3'/></svg>\n",
        f);
    std::fclose(f);
  }
  std::error_code ec;
  if (RunChild({"inkscape", svg, "-o", pdf}) >= 0 && std::filesystem::is_regular_file(pdf, ec)) return pdf;
  if (RunChild({"rsvg-convert", "-f", "pdf", "-o", pdf, svg}) >= 0 &&
      std::filesystem::is_regular_file(pdf, ec))
    return pdf;
  return {};
}

// What a PDF route of two programs costs before either draws anything, on
// the icon (whose whole time is start-up), in turn with pdftoppm: tracemill
// alone (it ends with the number of pages it wrote), a program that only
// loads Qt Gui's libraries (under every korvane run), both one after the
// other and both at once (the best any overlap of the two starts could
// give on this machine).
void PrintStartFloor(const std::string& program, const std::string& tracemill, const std::string& icon,
                     const std::string& d, int rounds) {
  const std::string qtStart =
      (std::filesystem::path(program).parent_path().parent_path() / "bench/bench_qt_gui_start").string();
  std::error_code ec;
  if (!std::filesystem::is_regular_file(qtStart, ec)) {
    std::printf("(no %s: start-up floor not measured)\n", qtStart.c_str());
    return;
  }
  const std::vector<std::string> converter = {tracemill, icon, d + "/floor.emf"};
  const std::vector<std::string> qt = {qtStart};
  const std::vector<std::string> peer = {"pdftoppm", "-r", std::to_string(kDpi), "-png", icon, d + "/peer"};
  std::vector<double> t[4];
  for (int round = 0; round < rounds; ++round) {
    t[0].push_back(RunMeasured(converter, 1).seconds);
    t[1].push_back(RunMeasured(qt).seconds);
    t[2].push_back(RunTogether({converter, qt}, {1, 0}).seconds);
    t[3].push_back(RunMeasured(peer).seconds);
  }
  double median[4];
  for (int j = 0; j < 4; ++j) {
    std::sort(t[j].begin(), t[j].end());
    median[j] = t[j].front() < 0 ? -1 : t[j][t[j].size() / 2];
  }
  if (median[0] < 0 || median[1] < 0 || median[2] < 0 || median[3] < 0) {
    std::printf("start-up floor of the icon: a run failed\n");
    return;
  }
  std::printf("start-up floor of the icon, medians of %d rounds in turn (ms):\n", rounds);
  std::printf(
      "  tracemill alone %.1f, Qt Gui's libraries alone %.1f, one after the other %.1f (%.2fx pdftoppm),\n",
      median[0] * 1e3, median[1] * 1e3, (median[0] + median[1]) * 1e3, (median[0] + median[1]) / median[3]);
  std::printf("  both at once %.1f (%.2fx pdftoppm), pdftoppm %.1f\n", median[2] * 1e3, median[2] / median[3],
              median[3] * 1e3);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_pdf_import KORVANE [ROUNDS]\n");
    return 2;
  }
  const std::string program = std::filesystem::absolute(argv[1]).string();
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  const std::string tracemill =
      std::filesystem::path(program).parent_path().parent_path() / "converter/tracemill";
  char dir[] = "/tmp/kv-bench-pdf-import-XXXXXX";
  if (!mkdtemp(dir)) return 1;
  const std::string d = dir;
  const std::string pdf = MakeManualPagePdf(d);
  if (pdf.empty()) {
    std::printf("bench_pdf_import: groff, ps2pdf or qpdf failed\n");
    return 1;
  }

  // A work folder of our own: multi-page mode, pages sized from the
  // drawing, 150 dpi, 16 million colours.
  if (!kvbench::MakeWorkFolder(d, program, [](kv::TSettings& s) {
        s.MultiPageSetting = true;
        s.ExportPaperSizeIndex = 13;
        s.SurfaceResolution = kDpi;
        s.RasterColorMode = 6;
      }))
    return 1;

  struct TInput {
    std::string job, path;
    int leastRounds = 1;  // a run of a few milliseconds needs more for a steady median
  };
  std::vector<TInput> inputs = {{"20-page PDF to PNG pages", pdf}};
  const std::string gnuplot = MakeGnuplotPdfs(d);
  if (!gnuplot.empty()) {
    inputs.push_back({"gnuplot surface PDF to PNG", d + "/surface.pdf"});
    inputs.push_back({"gnuplot filled curves PDF to PNG", d + "/curves.pdf"});
  } else {
    std::printf("(gnuplot is not installed or failed: no gnuplot PDF)\n");
  }
  const std::string icon = MakeIconPdf(d);
  if (!icon.empty())
    inputs.push_back({"tiny icon PDF to PNG", icon, 11});
  else
    std::printf("(neither inkscape nor rsvg-convert made the icon PDF)\n");
  std::printf("%d dpi, medians of %d rounds in turn\n", kDpi, rounds);
  for (const TInput& in : inputs) {
    const std::vector<TRun> runs =
        RunInterleaved({{program, "/m", in.path, d + "/ours.png"},
                        {"pdftoppm", "-r", std::to_string(kDpi), "-png", in.path, d + "/peer"}},
                       std::max(rounds, in.leastRounds));
    std::printf("%s, %ld bytes\n", in.job.c_str(), long(std::filesystem::file_size(in.path)));
    PrintRun("korvane /m (PDF to PNG pages)", runs[0]);
    PrintRun("pdftoppm -png", runs[1]);
    PrintRatio(in.job, "pdftoppm -png", runs[0].seconds, runs[1].seconds, "<= 1.5");
  }
  if (!icon.empty()) PrintStartFloor(program, tracemill, icon, d, std::max(rounds, 11));
  // The route's stages: the page metafiles, and metafiles to HPGL/2.
  PrintRun("  tracemill to EMF pages", BestOfThree({tracemill, pdf, d + "/page.emf"}, 20));
  PrintRun("  korvane /f to HPGL/2 (EMF pages included)", BestOfThree({program, "/f", pdf, d + "/man.hgl"}));
  std::error_code ec;
  std::filesystem::remove_all(d, ec);
  return 0;
}
