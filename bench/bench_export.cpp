// Batch export benchmark: the korvane program's raster exports beside
// hp2xx on the same files in the same run. Each case prints the wall time
// and peak memory of each program (one child at a time) and their ratio; it
// never asserts.
//
//   bench_export KORVANE [PLOT...]
//
// Cases:
//   small     a 714-byte plot (the bundled sample) to PNG with the default
//             export settings (A0 at 200 dpi, black and white), in turn
//             with hp2xx -m png -d 200 (medians of 21 rounds); hp2xx with
//             its own defaults and on the same paper and resolution; then
//             an empty plot ("IN;"), start-up alone, in turn with hp2xx
//             -m png -d 200 (medians of 21 rounds)
//   pages     a 40-page plot (the sample 40 times) to 40 PNGs in
//             one run; hp2xx -m png once per page (-P n:n), and once on
//             the whole file, as its users run it (the ratio's peer)
//   large     the largest of hp2xx's test plots and every PLOT given (say
//             a polygon-heavy plotutils plot from scripts/bench) on an A1
//             page at 300 dpi fitted to the paper: "/m" to PNG in 24-bit
//             colour and "/t" to TIFF in black and white with Group 4;
//             hp2xx -m png and -m tiff at 300 dpi on the same paper
//   pdf       inter.hp on an A1 page fitted to the paper: "/p" to PDF,
//             beside hp2xx -m eps piped into ps2pdf (both children at
//             once; the sum of their peaks); then "/p" on generated plots
//             of 100,000 and a million segments, whose peaks should match
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/work_folder.h"

using namespace kvbench;

namespace {

// The best of three runs (time), with the largest peak.
TRun Best(const std::vector<std::string>& args, int runs = 3) {
  TRun best;
  for (int i = 0; i < runs; ++i) {
    const TRun r = RunMeasured(args);
    if (r.seconds < 0) return r;
    if (best.seconds < 0 || r.seconds < best.seconds) best.seconds = r.seconds;
    best.peakMb = std::max(best.peakMb, r.peakMb);
  }
  return best;
}

void Print(const char* what, const TRun& r) {
  if (r.seconds < 0)
    std::printf("  %-44s failed\n", what);
  else
    std::printf("  %-44s %8.3f s  %7.1f MiB\n", what, r.seconds, r.peakMb);
}

void Ratio(const char* what, const TRun& ours, const TRun& peer) {
  if (ours.seconds > 0 && peer.seconds > 0)
    std::printf("  %-44s %8.2fx hp2xx's time\n", what, ours.seconds / peer.seconds);
}

// A plot of n segments in one pen-down run, zigzagging over an A1 sheet.
std::string SegmentPlot(int n) {
  std::string t = "IN;SP1;PU0,0;PD";
  t.reserve(std::size_t(n) * 12 + 32);
  for (int i = 1; i <= n; ++i) {
    t += std::to_string((i * 37) % 33000);
    t += ',';
    t += std::to_string((i * 53) % 23000);
    t += i < n ? ',' : ';';
  }
  return t;
}

// A work folder of our own with the export settings of a case.
bool Settings(const std::string& program, const std::string& root, bool large, bool multiPage,
              bool a1Fitted = false) {
  std::error_code ec;
  std::filesystem::remove_all(root + "/data", ec);
  return kvbench::MakeWorkFolder(root, program, [&](kv::TSettings& s) {
    if (large) {
      s.SurfaceResolution = 300;
      s.ExportPaperStandard = 0;
      s.ExportPaperSizeIndex = 1;
      s.ExportAutoScales = {true, true, true, true, true};
      s.RasterColorMode = 6;
      s.TiffFileType = 4;
    }
    if (a1Fitted) {
      s.ExportPaperStandard = 0;
      s.ExportPaperSizeIndex = 1;
      s.ExportAutoScales = {true, true, true, true, true};
    }
    s.MultiPageSetting = multiPage;
  });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_export KORVANE [PLOT...]\n");
    return 2;
  }
  const std::string program = std::filesystem::absolute(argv[1]).string();
  const std::string sample = KORVANE_SAMPLE_PLOT;
  char dir[] = "/tmp/kv-bench-export-XXXXXX";
  if (!mkdtemp(dir)) return 1;
  const std::string root = dir;
  setenv("QT_QPA_PLATFORM", "offscreen", 1);

  // small
  const std::string small = ReadPlot(sample);
  if (!small.empty() && Settings(program, root, false, false)) {
    const std::string in = root + "/small.hgl";
    std::ofstream(in, std::ios::binary) << small;
    std::printf("small: %s (%zu bytes) to PNG, A0 at 200 dpi, black and white\n", sample.c_str(),
                small.size());
    // A run of tens of milliseconds on a shared machine: the medians of
    // many rounds, each program in turn.
    const std::vector<TRun> pair =
        RunInterleaved({{program, "/m", in, root + "/small.png"},
                        {"hp2xx", "-q", "-m", "png", "-d", "200", "-f", root + "/small-200.png", in}},
                       21);
    const TRun& ours = pair[0];
    const TRun& peer200 = pair[1];
    const TRun peer = Best({"hp2xx", "-q", "-m", "png", "-f", root + "/small-hp2xx.png", in});
    const TRun peerA0 = Best({"hp2xx", "-q", "-m", "png", "-d", "200", "-w", "1189", "-h", "841", "-f",
                              root + "/small-a0.png", in},
                             1);
    Print("korvane /m (median of 21)", ours);
    Print("hp2xx -m png (its defaults: 200 mm at 75 dpi)", peer);
    Print("hp2xx -m png -d 200 (median of 21)", peer200);
    Print("hp2xx -m png -d 200 -w 1189 -h 841", peerA0);
    Ratio("korvane against hp2xx's defaults", ours, peer);
    Ratio("korvane against hp2xx at 200 dpi", ours, peer200);
    Ratio("korvane against hp2xx on A0 at 200 dpi", ours, peerA0);
    PrintRatio("small plot to PNG (settings as installed)", "hp2xx -m png -d 200", ours.seconds,
               peer200.seconds, "<= 1.5");
    PrintRatio("small plot to PNG (A0, 200 dpi)", "hp2xx -m png -d 200 on A0", ours.seconds, peerA0.seconds);

    // An empty plot: start-up and the blank page alone, in turn with hp2xx
    // (a run of a few milliseconds: the median of many rounds).
    const std::string empty = root + "/empty.hgl";
    std::ofstream(empty, std::ios::binary) << "IN;";
    const std::vector<TRun> start =
        RunInterleaved({{program, "/m", empty, root + "/empty.png"},
                        {"hp2xx", "-q", "-m", "png", "-d", "200", "-f", root + "/empty-hp2xx.png", empty}},
                       21);
    std::printf("empty plot (IN;) to PNG, medians of 21 rounds in turn\n");
    Print("korvane /m", start[0]);
    Print("hp2xx -m png -d 200", start[1]);
    PrintRatio("empty plot to PNG (start-up)", "hp2xx -m png -d 200", start[0].seconds, start[1].seconds,
               "<= 2");

    // pages
    // The sample ends its page with PG; otherwise one is put between.
    const bool ownPg = small.find("PG", small.find_last_not_of(" ;\r\n") - 1) != std::string::npos;
    std::string pages;
    for (int i = 0; i < 40; ++i) pages += small + (ownPg || i == 39 ? "" : "PG;");
    const std::string multi = root + "/pages.hgl";
    std::ofstream(multi, std::ios::binary) << pages;
    if (Settings(program, root, false, true)) {
      std::printf("pages: 40 pages (%zu bytes) to 40 PNGs, A0 at 200 dpi\n", pages.size());
      const TRun ours40 = Best({program, "/m", multi, root + "/pages.png"}, 1);
      TRun peer40;
      peer40.seconds = 0;
      for (int p = 1; p <= 40 && peer40.seconds >= 0; ++p) {
        const std::string range = std::to_string(p) + ":" + std::to_string(p);
        const TRun r = RunMeasured({"hp2xx", "-q", "-m", "png", "-P", range, "-f",
                                    root + "/hp2xx-page" + std::to_string(p) + ".png", multi});
        peer40.seconds = r.seconds < 0 ? -1 : peer40.seconds + r.seconds;
        peer40.peakMb = std::max(peer40.peakMb, r.peakMb);
      }
      const TRun peerAll = Best({"hp2xx", "-q", "-m", "png", "-f", root + "/hp2xx-pages.png", multi}, 1);
      Print("korvane /m (one run)", ours40);
      Print("hp2xx -m png -P n:n (40 runs, its defaults)", peer40);
      Print("hp2xx -m png on the whole file (one run)", peerAll);
      Ratio("korvane against the 40 runs", ours40, peer40);
      Ratio("korvane against the one run", ours40, peerAll);
      // The ratio is against hp2xx as its users run it on a file of many
      // pages: one run, which writes a picture per page.
      PrintRatio("40 pages to 40 PNGs", "hp2xx -m png, one run", ours40.seconds, peerAll.seconds, "<= 1.5");
    }
  }

  // large
  std::vector<std::string> plots;
  if (const std::string largest = LargestPlot(); !largest.empty()) plots.push_back(largest);
  for (int i = 2; i < argc; ++i) plots.push_back(argv[i]);
  for (const std::string& plot : plots) {
    const std::string text = ReadPlot(plot);
    if (text.empty() || !Settings(program, root, true, false)) continue;
    const std::string in = root + "/large.hgl";
    std::ofstream(in, std::ios::binary) << text;
    std::printf("large: %s (%zu bytes), A1 landscape at 300 dpi, fitted\n", plot.c_str(), text.size());
    const TRun png = Best({program, "/m", in, root + "/large.png"});
    const TRun tif = Best({program, "/t", in, root + "/large.tif"});
    const std::vector<std::string> paper = {"-d", "300", "-w", "841", "-h", "594"};
    std::vector<std::string> peerPng = {"hp2xx", "-q", "-m", "png"}, peerTif = {"hp2xx", "-q", "-m", "tiff"};
    peerPng.insert(peerPng.end(), paper.begin(), paper.end());
    peerTif.insert(peerTif.end(), paper.begin(), paper.end());
    for (auto* v : {&peerPng, &peerTif}) v->insert(v->end(), {"-f", root + "/peer.out", in});
    const TRun hpPng = Best(peerPng), hpTif = Best(peerTif);
    Print("korvane /m (PNG, 24 bits)", png);
    Print("korvane /t (TIFF, Group 4)", tif);
    Print("hp2xx -m png", hpPng);
    Print("hp2xx -m tiff", hpTif);
    Ratio("korvane /m (against hp2xx -m png)", png, hpPng);
    Ratio("korvane /t (against hp2xx -m tiff)", tif, hpTif);
    const std::string name = std::filesystem::path(plot).filename().string();
    PrintRatio(name + " to PNG (A1, 300 dpi)", "hp2xx -m png", png.seconds, hpPng.seconds, "<= 1");
    PrintRatio(name + " to TIFF G4 (A1, 300 dpi)", "hp2xx -m tiff", tif.seconds, hpTif.seconds, "<= 1");
  }
  // pdf
  const std::string inter = ReadPlot(std::string(kTestPlots) + "/inter.hp.gz");
  if (!inter.empty() && Settings(program, root, false, false, true)) {
    const std::string in = root + "/inter.hgl";
    std::ofstream(in, std::ios::binary) << inter;
    std::printf("pdf: inter.hp (%zu bytes), A1 landscape, fitted\n", inter.size());
    const TRun ours = Best({program, "/p", in, root + "/inter.pdf"});
    const TRun peer = RunPipe({"hp2xx", "-q", "-m", "eps", "-w", "841", "-h", "594", "-f", "-", in},
                              {"ps2pdf", "-", root + "/peer.pdf"});
    Print("korvane /p", ours);
    Print("hp2xx -m eps | ps2pdf (both children)", peer);
    Ratio("korvane /p (against hp2xx | ps2pdf)", ours, peer);
    PrintRatio("inter.hp to PDF (A1)", "hp2xx -m eps | ps2pdf", ours.seconds, peer.seconds);
    for (const int n : {100000, 1000000}) {
      const std::string plot = root + "/segments.hgl";
      std::ofstream(plot, std::ios::binary) << SegmentPlot(n);
      const TRun r = Best({program, "/p", plot, root + "/segments.pdf"}, 1);
      const std::string what = "korvane /p, " + std::to_string(n) + " segments";
      Print(what.c_str(), r);
    }
  }
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  return 0;
}
