// Metafile pages for the tests: a written page given a reference device of
// one pixel a millimetre, so that logical units are millimetres.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/emf/emf_records.h"

namespace kvtest {

// Rewrites the header of a finished metafile: a reference device of 1000 x
// 1000 pixels over 1000 x 1000 mm and the given bounds (pixels).
inline std::vector<uint8_t> AtOnePixelPerMm(std::vector<uint8_t> bytes, kv::TEmfRectL bounds) {
  kv::TEmrHeader h;
  if (bytes.size() < sizeof h) return bytes;
  std::memcpy(&h, bytes.data(), sizeof h);
  h.device = {1000, 1000};
  h.millimeters = {1000, 1000};
  h.bounds = bounds;
  std::memcpy(bytes.data(), &h, sizeof h);
  return bytes;
}

}  // namespace kvtest
