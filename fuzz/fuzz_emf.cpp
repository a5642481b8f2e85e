// Fuzz target: enhanced metafiles. Every record is read through every
// typed view and played into a playback context; the path is asked for
// whenever it could be there. Then the whole metafile is converted to
// HPGL/2 in memory, its text measured by a fixed rule.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/emf_touch.h"
#include "importers/emf/emf_import.h"
#include "platform/emf/emf_playback.h"
#include "text/font_metrics.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  kv::TEmfReader reader(std::span<const uint8_t>(data, size));
  if (!reader.IsEmf()) return 0;
  kv::TEmfPlayback playback(reader);
  std::vector<kv::TEmfPointL> points;
  std::vector<uint8_t> types;
  volatile uint64_t sink = 0;
  kv::TEmfRecordView r;
  while (reader.Next(r)) {
    sink = sink + kv::TouchEmfRecord(r);
    playback.Play(r);
    if (r.type == kv::emrEndPath || r.type == kv::emrFlattenPath || r.type == kv::emrWidenPath) {
      playback.GetPath(points, types);
      for (const kv::TEmfPointL& p : points) sink = sink + uint32_t(playback.LpToDp(p).x);
    }
  }
  // Text is measured by a fixed rule: the installed faces would make runs
  // differ from machine to machine.
  static kv::TUniformFontMetrics fonts;
  kv::TEmfConvertOptions options;
  options.fontMetrics = &fonts;
  std::string hpgl;
  kv::ConvertEmfPageToHpgl(std::span<const uint8_t>(data, size), hpgl, options);
  sink = sink + hpgl.size();
  return 0;
}
