// PDF to PNG: `korvane /m` on a 20-page manual page (groff, ps2pdf, cut
// by qpdf) with multi-page mode on, every page sized from its drawing at
// 150 dpi in 24-bit colour, beside pdftoppm -r 150 -png on the same file
// in the same run; then the stages of the route alone: tracemill's EMF
// pages and the conversion to HPGL/2 (`korvane /f ... .hgl`). Prints wall
// time, the child's peak resident memory and the ratio; it never asserts.
//
//   bench_pdf_import KORVANE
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

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_pdf_import KORVANE\n");
    return 2;
  }
  const std::string program = std::filesystem::absolute(argv[1]).string();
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

  std::printf("20-page manual page, %ld bytes, %d dpi\n", long(std::filesystem::file_size(pdf)), kDpi);
  const TRun ours = BestOfThree({program, "/m", pdf, d + "/ours.png"});
  const TRun peer = BestOfThree({"pdftoppm", "-r", std::to_string(kDpi), "-png", pdf, d + "/peer"});
  PrintRun("korvane /m (PDF to PNG pages)", ours);
  PrintRun("pdftoppm -png", peer);
  if (ours.seconds > 0 && peer.seconds > 0)
    std::printf("  %-40s %8.2fx pdftoppm's time\n", "korvane /m", ours.seconds / peer.seconds);
  PrintRatio("20-page PDF to PNG pages", "pdftoppm -png", ours.seconds, peer.seconds, "<= 1.5");
  // The route's stages: the page metafiles, and metafiles to HPGL/2.
  PrintRun("  tracemill to EMF pages", BestOfThree({tracemill, pdf, d + "/page.emf"}, 20));
  PrintRun("  korvane /f to HPGL/2 (EMF pages included)", BestOfThree({program, "/f", pdf, d + "/man.hgl"}));
  std::error_code ec;
  std::filesystem::remove_all(d, ec);
  return 0;
}
