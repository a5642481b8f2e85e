// The clipped walk of the metafile converter: one 100,000-unit segment
// walked under a clip region of 10,000 bands, one visibility test per
// unit. Prints the time per sample; it never asserts.
//
//   bench_emf_clip
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "importers/emf/emf_converter.h"
#include "platform/emf/emf_playback.h"

int main() {
  kv::TEmrHeader h;
  h.handles = 1;
  h.device = {6000, 3000};  // 600 dots per inch: logical units are device units
  h.millimeters = {254, 127};
  kv::TEmfPlayback playback(h);

  // Every other row of a 20,000-unit band of rows, the rows of one kind
  // starting further right: 10,000 bands.
  constexpr uint32_t kBands = 10000;
  std::vector<uint32_t> words{
      kv::emrExtSelectClipRgn, 0, 32 + 16 * kBands, kv::kRgnCopy, 32, 1, kBands, 16 * kBands, 0, 0, 0, 0};
  for (uint32_t i = 0; i < kBands; ++i)
    words.insert(words.end(), {i % 2 ? 0u : 50u, 2 * i, 200000u, 2 * i + 1});
  words[1] = uint32_t(words.size() * 4);
  std::vector<uint8_t> bytes(words.size() * 4);
  std::memcpy(bytes.data(), words.data(), bytes.size());
  kv::TEmfRecordView r;
  r.type = kv::emrExtSelectClipRgn;
  r.size = uint32_t(bytes.size());
  r.bytes = bytes;
  playback.Play(r);
  std::printf("clip region: %zu bands, %zu rectangles\n", playback.ClipRegion()->Bands().size(),
              playback.ClipRectCount());

  kv::TEmfHpglSink sink;
  kv::TEmfConvertOptions options;
  kv::TEmfConverter c(sink, options);
  c.SetPlayback(&playback);
  constexpr int kRuns = 10;
  constexpr int32_t kLength = 100000;
  const auto start = std::chrono::steady_clock::now();
  for (int run = 0; run < kRuns; ++run) {
    kv::TEmfPointL last{-1, -1};
    c.ClipWalkSegment(last, {0, 0}, {kLength, 20000});
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double samples = double(kRuns) * (kLength + 2);
  std::printf("walk of %d units, %d runs: %.1f ns per sample, %zu bytes written\n", kLength, kRuns,
              seconds / samples * 1e9, sink.Text().size());
  return 0;
}
