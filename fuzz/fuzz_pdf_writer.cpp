// Fuzz target: the PDF writer on drawings built from the input (see
// writer_input.h), written into a scratch folder.
#include <cstddef>
#include <cstdint>

#include "fuzz/writer_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  kv::fuzz::RunWriter(kv::fuzz::TWriterKind::Pdf, std::span<const uint8_t>(data, size));
  return 0;
}
