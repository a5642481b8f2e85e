// A store of records addressed by 32-bit handles. Display-list records keep
// 32-bit operands where the original layout held heap addresses; those
// operands are handles into the store that owns the record. Handle 0 is
// "none"; handle h addresses slot h - 1.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>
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
      Slot(h - 1) = std::move(value);
      live_[h - 1] = 1;
      ++count_;
      return h;
    }
    if (size_ == chunks_.size() * kChunk) chunks_.push_back(std::make_unique<T[]>(kChunk));
    Slot(size_) = std::move(value);
    live_.push_back(1);
    ++count_;
    return ++size_;
  }

  bool Valid(uint32_t h) const { return h != 0 && h <= size_ && live_[h - 1]; }

  T& operator[](uint32_t h) {
    assert(Valid(h));
    return Slot(h - 1);
  }
  const T& operator[](uint32_t h) const {
    assert(Valid(h));
    return Slot(h - 1);
  }
  // Checked access for handles read from outside input: nullptr when the
  // handle does not name a live record.
  T* Find(uint32_t h) { return Valid(h) ? &Slot(h - 1) : nullptr; }
  const T* Find(uint32_t h) const { return Valid(h) ? &Slot(h - 1) : nullptr; }

  void Free(uint32_t h) {
    if (!Valid(h)) return;
    Slot(h - 1) = T{};
    live_[h - 1] = 0;
    free_.push_back(h);
    --count_;
  }

  void FreeAll() {
    chunks_.clear();
    size_ = 0;
    live_.clear();
    free_.clear();
    count_ = 0;
  }

  // A mark is the current end of the store; CutBack frees every record added
  // in a slot past it.
  uint32_t Mark() const { return size_; }
  void CutBack(uint32_t mark) {
    if (mark >= size_) return;
    for (uint32_t i = mark; i < size_; ++i) {
      count_ -= live_[i];
      Slot(i) = T{};
    }
    size_ = mark;
    chunks_.resize((size_t(mark) + kChunk - 1) / kChunk);
    live_.resize(mark);
    std::erase_if(free_, [mark](uint32_t h) { return h > mark; });
  }

  std::size_t Count() const { return count_; }
  void Reserve(std::size_t n) {
    chunks_.reserve((n + kChunk - 1) / kChunk);
    live_.reserve(n);
  }

 private:
  // Records live in chunks of about 64 KiB that never move: a growing store
  // copies nothing and never holds two copies of its records.
  static constexpr uint32_t ChunkBits() {
    uint32_t b = 0;
    while (b < 16 && (sizeof(T) << (b + 1)) <= 65536) ++b;
    return b;
  }
  static constexpr uint32_t kChunkBits = ChunkBits();
  static constexpr uint32_t kChunk = 1u << kChunkBits;
  T& Slot(uint32_t i) { return chunks_[i >> kChunkBits][i & (kChunk - 1)]; }
  const T& Slot(uint32_t i) const { return chunks_[i >> kChunkBits][i & (kChunk - 1)]; }

  std::vector<std::unique_ptr<T[]>> chunks_;
  uint32_t size_ = 0;
  std::vector<uint8_t> live_;
  std::vector<uint32_t> free_;
  std::size_t count_ = 0;
};

}  // namespace kv
