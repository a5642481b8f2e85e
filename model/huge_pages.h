// Large blocks that the kernel may back with huge pages. Memory touched for
// the first time costs a page fault per 4 KiB page; a block advised for huge
// pages takes one per 2 MiB, which on a large board or plot is a good part
// of the run's time. The advice changes no content: where huge pages are off
// or none is free, the block behaves as any other.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace kv {

constexpr std::size_t kHugePageBytes = std::size_t(2) << 20;

// Advises the whole 2 MiB pages inside [p, p + bytes) for huge pages.
inline void AdviseHugePages(void* p, std::size_t bytes) {
  const auto begin = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t first = (begin + kHugePageBytes - 1) & ~std::uintptr_t(kHugePageBytes - 1);
  const std::uintptr_t last = (begin + bytes) & ~std::uintptr_t(kHugePageBytes - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

// A block of kHugePageBytes on a huge-page boundary, advised; free with
// std::free. Null when out of memory.
inline void* AllocateHugePageBlock() {
  void* p = std::aligned_alloc(kHugePageBytes, kHugePageBytes);
  if (p) AdviseHugePages(p, kHugePageBytes);
  return p;
}

}  // namespace kv
