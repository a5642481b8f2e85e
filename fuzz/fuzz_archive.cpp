// libFuzzer target for archives (ZIP and LZH) in memory: every member is
// listed and read up to a bound of 1 MiB; a member the bound stops must come
// back empty. A broken invariant aborts, so that the fuzzer keeps the input.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "platform/archive_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::span<const uint8_t> archive(data, size);
  std::vector<kv::TArchiveMember> members;
  if (kv::ListArchiveMemory(archive, "*", members) != kv::arOk) return 0;
  for (const kv::TArchiveMember& m : members) {
    if (m.baseName.empty() || m.baseName.find_first_of("/\\") != std::string::npos) {
      std::fputs("fuzz_archive: a member listed without a usable bare name\n", stderr);
      std::abort();
    }
    std::string bytes;
    const int r = kv::ReadArchiveMemberMemory(archive, m, uint64_t(1) << 20, bytes);
    if (r == kv::arTooLarge && !bytes.empty()) {
      std::fputs("fuzz_archive: a member past the bound kept its bytes\n", stderr);
      std::abort();
    }
  }
  return 0;
}
