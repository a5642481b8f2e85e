// The million-rectangle PDF: one A4 page filling 1000 x 1000 small
// rectangles (a flate-compressed content stream, each rectangle its own
// "re f"), opened with `korvane /m` into a PNG at 150 dpi beside
// pdftoppm -r 150 -png on the same file in the same run, ROUNDS times in
// turn (3 when not given; medians), then tracemill's page metafile alone
// (its exit status is the page count). A second program, OLD_KORVANE (an
// earlier build, with its tracemill beside it), runs in the same turns, so
// that before and after are timed under the same load. Prints wall time,
// the child's peak resident memory and the ratio; it never asserts.
//
//   bench_pdf_million KORVANE [ROUNDS [OLD_KORVANE]]
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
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

constexpr int kDpi = 150;
constexpr int kSide = 1000;  // rectangles per row and per column

// Writes the PDF; false when it could not be written.
bool WriteMillionRectanglePdf(const std::string& path) {
  std::string content;
  content.reserve(std::size_t(kSide) * kSide * 24);
  char line[96];
  for (int row = 0; row < kSide; ++row) {
    std::snprintf(line, sizeof line, "%.3f g\n", (row % 10) / 12.0);
    content += line;
    for (int col = 0; col < kSide; ++col) {
      std::snprintf(line, sizeof line, "%.2f %.2f 0.4 0.6 re f\n", 40 + col * 0.515, 80 + row * 0.68);
      content += line;
    }
  }
  uLongf packedSize = compressBound(uLong(content.size()));
  std::vector<Bytef> packed(packedSize);
  if (compress2(packed.data(), &packedSize, reinterpret_cast<const Bytef*>(content.data()),
                uLong(content.size()), 6) != Z_OK)
    return false;

  std::string pdf = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  auto object = [&](const std::string& body) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
  };
  object("<< /Type /Catalog /Pages 2 0 R >>");
  object("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R /Resources << >> >>");
  offsets.push_back(pdf.size());
  pdf += "4 0 obj\n<< /Length " + std::to_string(packedSize) + " /Filter /FlateDecode >>\nstream\n";
  pdf.append(reinterpret_cast<const char*>(packed.data()), packedSize);
  pdf += "\nendstream\nendobj\n";
  const std::size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t o : offsets) {
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  std::ofstream out(path, std::ios::binary);
  out.write(pdf.data(), std::streamsize(pdf.size()));
  return bool(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_pdf_million KORVANE [ROUNDS [OLD_KORVANE]]\n");
    return 2;
  }
  const std::string program = std::filesystem::absolute(argv[1]).string();
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  const std::string old = argc > 3 ? std::filesystem::absolute(argv[3]).string() : std::string();
  const std::string tracemill =
      std::filesystem::path(program).parent_path().parent_path() / "converter/tracemill";
  char dir[] = "/tmp/kv-bench-pdf-million-XXXXXX";
  if (!mkdtemp(dir)) return 1;
  const std::string d = dir;
  const std::string pdf = d + "/million.pdf";
  if (!WriteMillionRectanglePdf(pdf)) {
    std::printf("bench_pdf_million: cannot write %s\n", pdf.c_str());
    return 1;
  }

  // A work folder of our own: pages sized from the drawing, 150 dpi,
  // 16 million colours.
  if (!kvbench::MakeWorkFolder(d, program, [](kv::TSettings& s) {
        s.ExportPaperSizeIndex = 13;
        s.SurfaceResolution = kDpi;
        s.RasterColorMode = 6;
      }))
    return 1;

  std::printf("%d x %d rectangles on one page, %ld bytes, %d dpi\n", kSide, kSide,
              long(std::filesystem::file_size(pdf)), kDpi);
  std::printf("medians of %d rounds in turn\n", rounds);
  std::vector<std::vector<std::string>> jobs = {
      {program, "/m", pdf, d + "/ours.png"},
      {"pdftoppm", "-r", std::to_string(kDpi), "-png", pdf, d + "/peer"}};
  if (!old.empty()) jobs.push_back({old, "/m", pdf, d + "/old.png"});
  const std::vector<TRun> runs = RunInterleaved(jobs, rounds);
  const TRun& ours = runs[0];
  const TRun& peer = runs[1];
  PrintRun("korvane /m (PDF to PNG)", ours);
  PrintRun("pdftoppm -png", peer);
  if (!old.empty()) PrintRun("the old korvane /m", runs[2]);
  kvbench::PrintRatio("a million rectangles, PDF to PNG", "pdftoppm -png", ours.seconds, peer.seconds,
                      "<= 3");
  if (!old.empty())
    kvbench::PrintRatio("a million rectangles, PDF to PNG (old build)", "pdftoppm -png", runs[2].seconds,
                        peer.seconds, "<= 3");
  PrintRun("  tracemill to the page metafile", RunMeasured({tracemill, pdf, d + "/page.emf"}, 1));
  std::error_code ec;
  std::filesystem::remove_all(d, ec);
  return 0;
}
