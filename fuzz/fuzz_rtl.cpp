// Fuzz target: plot data with HP RTL raster, PCL and PJL inside HPGL/2.
// The input is interpreted as a whole plot file into a fresh drawing.
#include <cstddef>
#include <cstdint>
#include <span>

#include "hpgl/interpret.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kv::TDrawing d;
  kv::TMemorySource src(std::span<const uint8_t>(data, size));
  kv::InterpretDrawing(d, src);
  return 0;
}
