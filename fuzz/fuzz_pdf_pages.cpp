// Fuzz target: PDF documents read from memory, every page (at most a few)
// drawn as an enhanced metafile and the metafile read back.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "converter/kit/kit_internal.h"
#include "platform/emf/emf_reader.h"

namespace {

constexpr int kMaxPages = 4;

struct TQuietLimits {
  TQuietLimits() {
    kv::TKitLimits& l = kv::KitLimits();
    l.pageSeconds = 10;
    l.imagePixels = 1 << 20;
    l.imageRefusePixels = 1 << 24;
    l.saveDepth = 1000;
    l.elementFloor = 1 << 12;  // forms drawing forms stop soon
    kv::KitSetDataDir({});
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static TQuietLimits limits;
  kv::TKitDocument* doc = kv::KitOpenMemory(data, size);
  if (!doc) return 0;
  const int pages = kv::KitPageCount(doc);
  for (int page = 1; page <= pages && page <= kMaxPages; ++page) {
    double box[4];
    kv::KitPageBox(doc, page, box);
    kv::TByteBuffer emf;
    if (kv::KitPageToEmfBytes(doc, page, 595, 842, emf) != 0) continue;
    kv::TEmfReader reader{std::span<const uint8_t>(emf.data(), emf.size())};
    kv::TEmfRecordView r;
    while (reader.Next(r)) {
    }
    if (!reader.IsEmf() || reader.Failed() || !reader.SawEof()) __builtin_trap();
  }
  kv::KitCloseDocument(doc);
  return 0;
}
