// EMF import benchmark: a 6 MB metafile opened through the open dispatcher
// (OpenDrawingFile: the EMF import to HPGL/2, then its interpretation),
// beside emf2svg-conv converting the same file in the same run. The
// metafiles: our export of the generated plot, and, where Inkscape is
// installed, Inkscape's export of a generated SVG of filled and stroked
// paths. Prints MB/s of each; it never asserts.
//
//   bench_emf_import
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/open_drawing.h"
#include "bench/bench_support.h"
#include "bench/emf_plot.h"
#include "importers/importers.h"
#include "platform/file_util.h"
#include "program/open_dispatcher.h"
#include "program/program_context.h"

using namespace kvbench;

namespace {

// An SVG of n rows of 40 cells: a filled rounded rectangle, a stroked
// Bezier and a circle each.
std::string GeneratedSvg(int rows) {
  std::string s = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"2000\" height=\"" +
                  std::to_string(rows * 50) + "\">\n";
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < 40; ++c) {
      const int x = c * 50, y = r * 50;
      const std::string fill = "#" + std::to_string(100000 + (r * 40 + c) * 7919 % 800000);
      s += "<rect x=\"" + std::to_string(x + 2) + "\" y=\"" + std::to_string(y + 2) +
           "\" width=\"30\" height=\"20\" rx=\"4\" fill=\"" + fill + "\" stroke=\"black\"/>";
      s += "<path d=\"M" + std::to_string(x) + "," + std::to_string(y + 40) + " C" + std::to_string(x + 10) +
           "," + std::to_string(y + 25) + " " + std::to_string(x + 30) + "," + std::to_string(y + 50) + " " +
           std::to_string(x + 45) + "," + std::to_string(y + 30) + "\" fill=\"none\" stroke=\"blue\"/>";
      s += "<circle cx=\"" + std::to_string(x + 40) + "\" cy=\"" + std::to_string(y + 12) +
           "\" r=\"6\" fill=\"red\"/>\n";
    }
  }
  return s + "</svg>\n";
}

// Inkscape's metafile of the generated SVG grown to about 6 MB; empty
// without Inkscape.
std::vector<uint8_t> InkscapeMetafile(const std::string& dir) {
  const std::string svg = dir + "/generated.svg", emf = dir + "/generated.emf";
  std::vector<uint8_t> bytes;
  int rows = 20;
  for (int tries = 0; tries < 3; ++tries) {
    std::ofstream(svg, std::ios::binary) << GeneratedSvg(rows);
    if (kv::RunProgramHiddenAndWait({"inkscape", svg, "--export-type=emf", "--export-filename=" + emf}) != 0)
      return {};
    const std::string text = ReadPlot(emf);
    bytes.assign(text.begin(), text.end());
    if (bytes.empty() || bytes.size() >= 6000000) break;
    rows = int(rows * 6.1e6 / double(bytes.size())) + 1;
  }
  std::remove(svg.c_str());
  std::remove(emf.c_str());
  return bytes;
}

void Measure(std::string_view what, const std::vector<uint8_t>& emf, const std::string& dir) {
  const std::string path = dir + "/bench.emf", svg = dir + "/bench.svg";
  kv::WriteFileAtomic(path, emf.data(), emf.size());
  const double mb = double(emf.size()) / 1e6;
  kv::TProgramContext program;
  kv::RegisterImporters(program.importers);
  struct TQuiet : kv::TMessageSink {
    void ShowWarning(std::string_view) override {}
  } quiet;
  program.run.MessageSink = &quiet;
  program.run.RunMode = ' ';
  kv::TDrawing drawing(kv::InterpretOptionsOf(program.settings), &program.pens);
  const int runs = 3;
  double best = 1e300;
  int status = 0;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    status = kv::OpenDrawingFile(program, drawing, path).status;
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (s < best) best = s;
  }
  const double peer = RunChild({"emf2svg-conv", "-i", path, "-o", svg});
  std::printf("%.*s: %.2f MB\n", int(what.size()), what.data(), mb);
  if (status != 0)
    std::printf("  korvane open: failed (status %d)\n", status);
  else
    std::printf("  korvane open (import and interpretation): %.4f s, %.1f MB/s\n", best, mb / best);
  if (peer >= 0)
    std::printf("  emf2svg-conv: %.4f s, %.1f MB/s\n", peer, mb / peer);
  else
    std::printf("  emf2svg-conv: failed (is emf2svg installed?)\n");
  PrintRatio("opening " + std::string(what), "emf2svg-conv", status == 0 ? best : -1, peer);
  std::remove(path.c_str());
  std::remove(svg.c_str());
}

}  // namespace

int main() {
  char dir[] = "/tmp/kv-bench-emf-import-XXXXXX";
  if (!mkdtemp(dir)) return 1;
  int rows = 0;
  const std::vector<uint8_t> plot = ExportedPlotOf6Mb(rows);
  if (plot.empty()) {
    std::fprintf(stderr, "bench_emf_import: the export wrote nothing\n");
    rmdir(dir);
    return 1;
  }
  Measure("our export of the generated plot (" + std::to_string(rows) + " rows)", plot, dir);
  const std::vector<uint8_t> inkscape = InkscapeMetafile(dir);
  if (inkscape.empty())
    std::printf("Inkscape's export of a generated SVG: skipped (inkscape is not installed)\n");
  else
    Measure("Inkscape's export of a generated SVG", inkscape, dir);
  rmdir(dir);
  return 0;
}
