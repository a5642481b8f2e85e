// The memory budget of one drawing.
//
// Every raster of a drawing (HP RTL rasters, pages of image files) and the
// scratch memory used while making one (decoders' own arrays, RGBA
// conversions, row buffers) is taken from one budget of
// kDrawingRasterBudget bytes. Memory is taken before it is allocated; what
// does not fit is not made, and the caller counts the dropped raster as a
// command error. The raster image list holds the budget of its drawing and
// charges each node it keeps; resetting the list returns the nodes' bytes.
// The drawing's polygon and chain stores charge their memory to the same
// budget as they grow; the interpreter stops once they pass it.
#pragma once

#include <cstdint>

namespace kv {

// 4 GiB of rasters and scratch memory per drawing. Not a setting: it keeps
// a small hostile file from taking the machine's memory.
constexpr uint64_t kDrawingRasterBudget = uint64_t(4) << 30;
// A batch run's drawing, whose page is known before it is read, holds
// rasters of kPageRasterFloor and kPageRasterPerPageByte bytes for every
// byte of the page's picture, at most kDrawingRasterBudget: what grows
// beyond the page's size does not get the memory a larger page would.
constexpr uint64_t kPageRasterFloor = uint64_t(256) << 20;
constexpr uint64_t kPageRasterPerPageByte = 4;

class TMemoryBudget {
 public:
  explicit TMemoryBudget(uint64_t limit = kDrawingRasterBudget) : limit_(limit) {}

  uint64_t Limit() const { return limit_; }
  // A run that knows its page sets the limit before anything is taken.
  void SetLimit(uint64_t limit) { limit_ = limit; }
  uint64_t Used() const { return used_; }
  uint64_t Left() const { return used_ < limit_ ? limit_ - used_ : 0; }
  bool Fits(uint64_t n) const { return n <= Left(); }

  // Takes n bytes; false (nothing taken) when they do not fit.
  bool Take(uint64_t n) {
    if (!Fits(n)) return false;
    used_ += n;
    return true;
  }
  // Counts n bytes that already exist (a node made from memory taken
  // earlier), even past the limit.
  void Charge(uint64_t n) { used_ += n; }
  void Give(uint64_t n) { used_ -= n < used_ ? n : used_; }

 private:
  uint64_t limit_;
  uint64_t used_ = 0;
};

// Scratch memory held for one scope: given back when the hold ends.
class TBudgetHold {
 public:
  explicit TBudgetHold(TMemoryBudget& budget) : budget_(budget) {}
  TBudgetHold(const TBudgetHold&) = delete;
  TBudgetHold& operator=(const TBudgetHold&) = delete;
  ~TBudgetHold() { budget_.Give(held_); }

  // Takes n more bytes; false (nothing taken) when they do not fit.
  bool Take(uint64_t n) {
    if (!budget_.Take(n)) return false;
    held_ += n;
    return true;
  }
  uint64_t Held() const { return held_; }

 private:
  TMemoryBudget& budget_;
  uint64_t held_ = 0;
};

}  // namespace kv
