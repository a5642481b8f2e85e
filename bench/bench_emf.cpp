// Metafile reader benchmark: our EMF export of the benchmark's generated
// plot (fills, hatches, wedges and wide lines, grown to about 6 MB) is read
// and played record by record and converted to HPGL/2 in memory, beside
// emf2svg-conv converting the same file in the same run. Then a metafile of
// text records only (labels in Latin and Japanese faces, about 6 MB) is
// converted with the installed faces. Last a metafile of
// one 24-bit picture of 3000 x 2000 pixels (18 MB) on a portrait and on a
// landscape page, converted to HP RTL in memory beside emf2svg-conv. Prints
// MB/s of each; it never asserts.
//
//   bench_emf
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/emf_plot.h"
#include "importers/emf/emf_import.h"
#include "platform/emf/emf_playback.h"
#include "platform/emf/emf_writer.h"
#include "platform/file_util.h"

using namespace kvbench;

namespace {

// Reads and plays every record; the records read.
uint32_t ReadAndPlay(const std::vector<uint8_t>& file) {
  kv::TEmfReader reader(file);
  kv::TEmfPlayback playback(reader);
  kv::TEmfRecordView r;
  uint32_t n = 0;
  while (reader.Next(r)) {
    playback.Play(r);
    ++n;
  }
  return n;
}

// A metafile of about the given size of text records: lines of words in
// two faces, as a PDF page set in pieces would give them.
std::vector<uint8_t> TextMetafile(std::size_t bytes) {
  kv::TEmfWriter emf(21000, 29700);
  kv::TEmfFont latin, japanese;
  latin.height = japanese.height = -40;
  latin.face = u"Times New Roman";
  japanese.face = u"ＭＳ ゴシック";
  japanese.charset = 128;
  const std::u16string words[] = {u"Korvane", u"converts", u"metafile", u"text", u"日本語の", u"ラベル"};
  int32_t dx[16];
  for (int32_t& d : dx) d = 22;
  std::size_t written = 0;  // the records' sizes
  for (int line = 0; written < bytes; ++line) {
    int32_t x = 100;
    for (int w = 0; w < 12; ++w) {
      const std::u16string& word = words[std::size_t(line + w) % std::size(words)];
      emf.SelectFont(word[0] < 0x80 ? latin : japanese);
      emf.ExtTextOutW(x, 100 + 50 * (line % 500), word, dx);
      x += 22 * int32_t(word.size()) + 20;
      written += 128 + 76 + (2 * word.size() + 3) / 4 * 4 + 4 * word.size();
    }
  }
  return emf.Finish();
}

// A metafile of one 24-bit picture stretched over most of an A4 page.
std::vector<uint8_t> PicturePage(bool portrait, int w, int h) {
  kv::TEmfWriter emf(portrait ? 21000 : 29700, portrait ? 29700 : 21000);
  std::vector<uint8_t> rgb(std::size_t(w) * std::size_t(h) * 3);
  for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(i * 7 / 3);
  emf.StretchDiBits(100, 100, portrait ? 7000 : 10000, portrait ? 10000 : 7000, rgb.data(), w, h);
  return emf.Finish();
}

// Seconds of one conversion of the metafile to HPGL/2 in memory (the best
// of three), and the bytes written.
double ConvertSeconds(const std::vector<uint8_t>& emf, std::size_t& written) {
  double best = 1e30;
  for (int i = 0; i < 3; ++i) {
    std::string hpgl;
    kv::TEmfConvertOptions options;
    const auto t = std::chrono::steady_clock::now();
    kv::ConvertEmfPageToHpgl(std::span<const uint8_t>(emf), hpgl, options);
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count());
    written = hpgl.size();
  }
  return best;
}

void BenchPictures() {
  char dir[] = "/tmp/kv-bench-emf-XXXXXX";
  if (!mkdtemp(dir)) return;
  for (bool portrait : {true, false}) {
    const std::vector<uint8_t> emf = PicturePage(portrait, 3000, 2000);
    const double mb = double(emf.size()) / 1e6;
    std::size_t written = 0;
    const double ours = ConvertSeconds(emf, written);
    const std::string path = std::string(dir) + "/picture.emf", svg = std::string(dir) + "/picture.svg";
    kv::WriteFileAtomic(path, emf.data(), emf.size());
    const double peer = RunChild({"emf2svg-conv", "-i", path, "-o", svg});
    std::printf(
        "picture on a %s page: %.2f MB; korvane convert to HPGL/2 with HP RTL: %.4f s, %.1f MB/s, "
        "%.2f MB written",
        portrait ? "portrait" : "landscape", mb, ours, mb / ours, double(written) / 1e6);
    if (peer >= 0)
      std::printf("; emf2svg-conv: %.4f s, %.1f MB/s\n", peer, mb / peer);
    else
      std::printf("; emf2svg-conv: failed\n");
    PrintRatio(std::string("picture on a ") + (portrait ? "portrait" : "landscape") + " page to HPGL/2",
               "emf2svg-conv", ours, peer);
    std::remove(path.c_str());
    std::remove(svg.c_str());
  }
  rmdir(dir);
}

}  // namespace

int main() {
  int rows = 0;
  const std::vector<uint8_t> emf = ExportedPlotOf6Mb(rows);
  if (emf.empty()) {
    std::fprintf(stderr, "bench_emf: the export wrote nothing\n");
    return 1;
  }
  const double mb = double(emf.size()) / 1e6;

  const int runs = 5;
  uint32_t records = 0;
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < runs; ++i) records = ReadAndPlay(emf);
  const double ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / runs;
  // The whole conversion to HPGL/2 in memory.
  std::string hpgl;
  const auto t1 = std::chrono::steady_clock::now();
  for (int i = 0; i < runs; ++i) {
    kv::TEmfConvertOptions options;
    kv::ConvertEmfPageToHpgl(std::span<const uint8_t>(emf), hpgl, options);
  }
  const double converted =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count() / runs;

  char dir[] = "/tmp/kv-bench-emf-XXXXXX";
  if (!mkdtemp(dir)) return 1;
  const std::string path = std::string(dir) + "/plot.emf", svg = std::string(dir) + "/plot.svg";
  kv::WriteFileAtomic(path, emf.data(), emf.size());
  const double peer = RunChild({"emf2svg-conv", "-i", path, "-o", svg});

  std::printf("metafile: our export of the generated plot (%d rows), %.2f MB, %u records\n", rows, mb,
              records);
  std::printf("korvane read and play: %.4f s, %.1f MB/s\n", ours, mb / ours);
  std::printf("korvane convert to HPGL/2: %.4f s, %.1f MB/s, %.2f MB written\n", converted, mb / converted,
              double(hpgl.size()) / 1e6);
  if (peer >= 0)
    std::printf("emf2svg-conv: %.4f s, %.1f MB/s\n", peer, mb / peer);
  else
    std::printf("emf2svg-conv: failed (is emf2svg installed?)\n");
  PrintRatio("our EMF export read and played", "emf2svg-conv", ours, peer);
  std::remove(path.c_str());
  std::remove(svg.c_str());
  rmdir(dir);

  const std::vector<uint8_t> text = TextMetafile(6000000);
  const double textMb = double(text.size()) / 1e6;
  const auto t2 = std::chrono::steady_clock::now();
  for (int i = 0; i < runs; ++i) {
    kv::TEmfConvertOptions options;
    kv::ConvertEmfPageToHpgl(std::span<const uint8_t>(text), hpgl, options);
  }
  const double textTime = std::chrono::duration<double>(std::chrono::steady_clock::now() - t2).count() / runs;
  std::printf("text metafile: %.2f MB of text records\n", textMb);
  std::printf("korvane convert to HPGL/2: %.4f s, %.1f MB/s, %.2f MB written\n", textTime, textMb / textTime,
              double(hpgl.size()) / 1e6);
  BenchPictures();
  return 0;
}
