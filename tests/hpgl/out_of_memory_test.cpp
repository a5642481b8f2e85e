// A raster whose memory the system refuses is no cut of the budget: the
// interpretation ends as out of memory, so that the open names it and a
// batch run ends with exit 1 and keeps its old output, instead of drawing
// a blank page. The system's refusal is played by this test executable's
// own operator new, which refuses single allocations above a bound while a
// TRefusedAllocations is alive (the sanitizers do not let a child run
// under an address-space limit).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "hpgl/interpret.h"
#include "model/drawing.h"

namespace {

std::atomic<std::size_t> gRefusedAbove{0};

void* Allocate(std::size_t n) {
  const std::size_t bound = gRefusedAbove.load(std::memory_order_relaxed);
  if (bound != 0 && n > bound) throw std::bad_alloc();
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t n) { return Allocate(n); }
void* operator new[](std::size_t n) { return Allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return Allocate(n);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace kv {
namespace {

class TRefusedAllocations {
 public:
  explicit TRefusedAllocations(std::size_t above) { gRefusedAbove = above; }
  ~TRefusedAllocations() { gRefusedAbove = 0; }
};

std::string Esc(const std::string& s) { return "\x1b" + s; }

// A one-bit raster of w x h pixels declared whole, with its first rows.
std::string DeclaredRaster(int w, int h) {
  std::string s = "IN;SP1;PU0,0;PD1000,1000;" + Esc("%1A") + Esc("*r" + std::to_string(w) + "s") +
                  Esc("*r" + std::to_string(h) + "T") + Esc("*r1A");
  const std::string row(std::size_t((w + 7) / 8), '\xAA');
  for (int y = 0; y < 8; ++y) s += Esc("*b" + std::to_string(row.size()) + "W") + row;
  return s + Esc("*rC") + Esc("%0B") + "PU;";
}

TEST(OutOfMemory, ARasterTheSystemRefusesEndsTheInterpretation) {
  // 20000 x 20000 pixels: 50 MB, within the drawing's budget.
  const std::string plot = DeclaredRaster(20000, 20000);
  {
    TDrawing d;
    TMemorySource src(plot);
    EXPECT_EQ(InterpretDrawing(d, src), irOk);  // the memory is there
    EXPECT_FALSE(d.OutOfMemory);
    EXPECT_EQ(d.CommandError, 0);
  }
  for (const std::size_t above : {std::size_t(40) << 20, std::size_t(1) << 20}) {
    SCOPED_TRACE(above);
    TDrawing d;
    TMemorySource src(plot);
    int rc = 0;
    {
      const TRefusedAllocations refused(above);
      rc = InterpretDrawing(d, src);
    }
    EXPECT_EQ(rc, irOutOfMemory);
    EXPECT_TRUE(d.OutOfMemory);
  }
}

}  // namespace
}  // namespace kv
