// A converter on a playback context of a 600 dpi reference device, so that
// logical units are device units: records are played and converted one by
// one, as the driver does, without a whole metafile.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "importers/emf/emf_converter.h"
#include "platform/emf/emf_playback.h"

namespace kvtest {

template <class Self>
struct TEmfSession {
  kv::TEmfHpglSink sink;
  kv::TEmfConvertOptions options;
  kv::TEmfConverter c{sink, options};
  kv::TEmfPlayback playback{Header()};
  std::vector<std::vector<uint8_t>> records;

  // Pen 2 strokes and pen 3 fills; pen 2 is the one in use.
  TEmfSession() {
    c.SetPlayback(&playback);
    c.EmfCurrentPen = 2;
    c.StrokePen = 2;
    c.FillPen = 3;
  }
  static kv::TEmrHeader Header() {
    kv::TEmrHeader h;
    h.handles = 8;
    h.device = {6000, 3000};
    h.millimeters = {254, 127};
    return h;
  }
  Self& Rec(uint32_t type, std::vector<uint32_t> words = {}) {
    std::vector<uint32_t> all{type, uint32_t(8 + 4 * words.size())};
    all.insert(all.end(), words.begin(), words.end());
    // Kept for the session: objects made by a record (a pen's dashes) point
    // into it, as into a loaded metafile.
    std::vector<uint8_t>& bytes = records.emplace_back(all.size() * 4);
    std::memcpy(bytes.data(), all.data(), bytes.size());
    kv::TEmfRecordView r;
    r.type = type;
    r.size = uint32_t(bytes.size());
    r.bytes = bytes;
    c.RecordProc(r);
    return static_cast<Self&>(*this);
  }
  // Region data of the rectangles (reference pixels), COPY.
  Self& ClipRegion(std::vector<kv::TEmfRectL> rects) {
    std::vector<uint32_t> w;
    if (rects.empty()) {
      w = {0, kv::kRgnCopy};
    } else {
      const uint32_t n = uint32_t(rects.size());
      w = {32 + 16 * n, kv::kRgnCopy, 32, 1, n, 16 * n, 0, 0, 0, 0};
      for (const kv::TEmfRectL& q : rects)
        w.insert(w.end(), {uint32_t(q.left), uint32_t(q.top), uint32_t(q.right), uint32_t(q.bottom)});
    }
    return Rec(kv::emrExtSelectClipRgn, w);
  }
  const std::string& text() const { return sink.Text(); }
};

}  // namespace kvtest
