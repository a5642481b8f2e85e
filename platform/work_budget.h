// The work budget of one open: how much an input may make a reader do.
//
// A reader counts the work that can grow far beyond its input (elements
// drawn, figures placed, bytes of HPGL/2 written, flattening steps) against
// a budget in proportion to the input's size, with a floor so that a tiny
// file may still draw a fair amount, and an absolute cap. Real drawings,
// arrays and nested blocks included, stay well within it; a small file that
// asks for minutes of work (a block that places itself, figures placing
// figures twice on every level) ends at the budget. What is left out is
// counted (Cut()) so that the reader can name it in its open message.
#pragma once

#include <cstdint>

namespace kv {

// Counts of work that saturate at the largest value instead of wrapping.
inline uint64_t SaturatedSum(uint64_t a, uint64_t b) {
  uint64_t s = 0;
  return __builtin_add_overflow(a, b, &s) ? UINT64_MAX : s;
}
inline uint64_t SaturatedProduct(uint64_t a, uint64_t b) {
  uint64_t p = 0;
  return __builtin_mul_overflow(a, b, &p) ? UINT64_MAX : p;
}

// A count as a message names it: a count that saturated (or came near)
// is shown as 10^18, which a message's "at least" keeps true.
inline uint64_t CountForMessage(uint64_t n) {
  constexpr uint64_t kShown = 1000000000000000000ull;
  return n < kShown ? n : kShown;
}

class TWorkBudget {
 public:
  // perByte units of work for every input byte, at least floor, at most cap.
  TWorkBudget(uint64_t inputBytes, uint64_t perByte, uint64_t floor, uint64_t cap)
      : limit_(LimitFor(inputBytes, perByte, floor, cap)) {}
  // A budget that never ends (readers called without an input size).
  TWorkBudget() : limit_(UINT64_MAX) {}

  static uint64_t LimitFor(uint64_t inputBytes, uint64_t perByte, uint64_t floor, uint64_t cap) {
    const uint64_t scaled = SaturatedProduct(inputBytes, perByte);
    const uint64_t l = scaled > floor ? scaled : floor;
    return l < cap ? l : cap;
  }

  uint64_t Limit() const { return limit_; }
  uint64_t Used() const { return used_; }
  uint64_t Left() const { return limit_ - used_; }
  bool Exhausted() const { return used_ >= limit_; }

  // Takes n units; false (nothing taken, n counted as cut) when they do not
  // fit.
  bool Take(uint64_t n = 1) {
    if (n > limit_ - used_) {
      cut_ += n;
      return false;
    }
    used_ += n;
    return true;
  }
  // Uses n units of work done on the way (a search), up to the limit; what
  // is left out is counted by the next Take that does not fit.
  void Spend(uint64_t n) { used_ += n < limit_ - used_ ? n : limit_ - used_; }
  // Counts n items left out for want of budget, without taking anything.
  void CountCut(uint64_t n = 1) { cut_ = SaturatedSum(cut_, n); }
  uint64_t Cut() const { return cut_; }

 private:
  uint64_t limit_;
  uint64_t used_ = 0;
  uint64_t cut_ = 0;
};

}  // namespace kv
