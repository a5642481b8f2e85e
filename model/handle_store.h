// A store of records addressed by 32-bit handles. Display-list records keep
// 32-bit operands where the original layout held heap addresses; those
// operands are handles into the store that owns the record. Handle 0 is
// "none"; handle h addresses slot h - 1.
#pragma once

#include <cassert>
#include <cstdint>
#include <vector>

namespace kv {

template <class T>
class THandleStore {
 public:
  // Adds a record and returns its handle. Freed slots are reused.
  uint32_t Add(T value) {
    if (!free_.empty()) {
      const uint32_t h = free_.back();
      free_.pop_back();
      slots_[h - 1] = std::move(value);
      live_[h - 1] = 1;
      ++count_;
      return h;
    }
    slots_.push_back(std::move(value));
    live_.push_back(1);
    ++count_;
    return static_cast<uint32_t>(slots_.size());
  }

  bool Valid(uint32_t h) const { return h != 0 && h <= slots_.size() && live_[h - 1]; }

  T& operator[](uint32_t h) {
    assert(Valid(h));
    return slots_[h - 1];
  }
  const T& operator[](uint32_t h) const {
    assert(Valid(h));
    return slots_[h - 1];
  }
  // Checked access for handles read from outside input: nullptr when the
  // handle does not name a live record.
  T* Find(uint32_t h) { return Valid(h) ? &slots_[h - 1] : nullptr; }
  const T* Find(uint32_t h) const { return Valid(h) ? &slots_[h - 1] : nullptr; }

  void Free(uint32_t h) {
    if (!Valid(h)) return;
    slots_[h - 1] = T{};
    live_[h - 1] = 0;
    free_.push_back(h);
    --count_;
  }

  void FreeAll() {
    slots_.clear();
    live_.clear();
    free_.clear();
    count_ = 0;
  }

  // A mark is the current end of the store; CutBack frees every record added
  // in a slot past it.
  uint32_t Mark() const { return static_cast<uint32_t>(slots_.size()); }
  void CutBack(uint32_t mark) {
    if (mark >= slots_.size()) return;
    for (uint32_t i = mark; i < slots_.size(); ++i) count_ -= live_[i];
    slots_.resize(mark);
    live_.resize(mark);
    std::erase_if(free_, [mark](uint32_t h) { return h > mark; });
  }

  std::size_t Count() const { return count_; }
  void Reserve(std::size_t n) {
    slots_.reserve(n);
    live_.reserve(n);
  }

 private:
  std::vector<T> slots_;
  std::vector<uint8_t> live_;
  std::vector<uint32_t> free_;
  std::size_t count_ = 0;
};

}  // namespace kv
