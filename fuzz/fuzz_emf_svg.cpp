// Fuzz target: the SVG writer of tracemill on enhanced metafiles, written
// to /dev/null.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "converter/svg/emf_svg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static const int sink = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  kv::WriteSvgFromEmfBytes(std::span<const uint8_t>(data, size), sink, nullptr);
  return 0;
}
