// A store of records addressed by 32-bit handles. Display-list records keep
// 32-bit operands where the original layout held heap addresses; those
// operands are handles into the store that owns the record. Handle 0 is
// "none"; handle h addresses slot h - 1.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "model/huge_pages.h"
#include "platform/memory_budget.h"

namespace kv {

template <class T>
class THandleStore {
 public:
  THandleStore() = default;
  // The records move; a budget stays with its store, which counts what it
  // holds afterwards.
  THandleStore(THandleStore&& o) noexcept
      : blocks_(std::move(o.blocks_)),
        blockChunks_(o.blockChunks_),
        chunks_(std::move(o.chunks_)),
        size_(o.size_),
        live_(std::move(o.live_)),
        free_(std::move(o.free_)),
        count_(o.count_) {
    o.FreeAll();
  }
  // The records go before the blocks that may hold them.
  THandleStore& operator=(THandleStore&& o) noexcept {
    if (this == &o) return *this;
    chunks_.clear();
    blocks_ = std::move(o.blocks_);
    blockChunks_ = o.blockChunks_;
    chunks_ = std::move(o.chunks_);
    size_ = o.size_;
    live_ = std::move(o.live_);
    free_ = std::move(o.free_);
    count_ = o.count_;
    o.FreeAll();
    Recharge();
    return *this;
  }

  // The budget whose memory the store holds (none by default): the bytes of
  // its chunks are charged as they are made, even past the limit, and given
  // back as they are freed. The budget must outlive the store's records.
  void ChargeTo(TMemoryBudget* budget) {
    if (budget_) budget_->Give(charged_);
    charged_ = 0;
    budget_ = budget;
    Recharge();
  }
  // The bytes the store holds: its chunks and a live mark for each of
  // their slots.
  uint64_t HeldBytes() const {
    // The first kOwnChunks chunks are allocated one by one, the rest cut
    // from blocks.
    const std::size_t own = kChunksPerBlock == 0 ? chunks_.size() : std::min(chunks_.size(), kOwnChunks);
    return uint64_t(own) * kChunkBytes + uint64_t(blocks_.size()) * kHugePageBytes +
           uint64_t(chunks_.size()) * kChunk;
  }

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
    if (size_ == chunks_.size() * kChunk) AddChunk();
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
    blocks_.clear();
    blockChunks_ = 0;
    size_ = 0;
    live_.clear();
    free_.clear();
    count_ = 0;
    Recharge();
  }

  // A mark is the current end of the store; CutBack frees every record added
  // in a slot past it. With keepChunks the chunks stay for the records added
  // next (a store cut back and refilled by a few records at a time).
  uint32_t Mark() const { return size_; }
  void CutBack(uint32_t mark, bool keepChunks = false) {
    if (mark >= size_) return;
    for (uint32_t i = mark; i < size_; ++i) {
      count_ -= live_[i];
      Slot(i) = T{};
    }
    size_ = mark;
    live_.resize(mark);
    std::erase_if(free_, [mark](uint32_t h) { return h > mark; });
    if (keepChunks) return;
    // Chunks cut from a huge-page block stay, empty, for the records added
    // next; the block is given back by FreeAll.
    const std::size_t keep = (size_t(mark) + kChunk - 1) / kChunk;
    while (chunks_.size() > keep && !chunks_.back().get_deleter().inBlock) chunks_.pop_back();
    Recharge();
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

  // The first chunks are allocated one by one, so that a small drawing
  // stays small; past kOwnChunks the chunks are cut from 2 MiB blocks
  // advised for huge pages.
  static constexpr std::size_t kChunkBytes = sizeof(T) * kChunk;
  static constexpr std::size_t kOwnChunks = ((std::size_t(1) << 20) + kChunkBytes - 1) / kChunkBytes;
  static constexpr std::size_t kChunksPerBlock = kHugePageBytes / kChunkBytes;
  struct TChunkDelete {
    bool inBlock = false;
    void operator()(T* p) const {
      if (inBlock)
        std::destroy_n(p, kChunk);
      else
        delete[] p;
    }
  };
  struct TBlockFree {
    void operator()(void* p) const { std::free(p); }
  };

  void Recharge() {
    if (!budget_) return;
    const uint64_t now = HeldBytes();
    if (now > charged_)
      budget_->Charge(now - charged_);
    else
      budget_->Give(charged_ - now);
    charged_ = now;
  }

  void AddChunk() {
    if (chunks_.size() < kOwnChunks || kChunksPerBlock == 0) {
      chunks_.emplace_back(new T[kChunk](), TChunkDelete{});
      return Recharge();
    }
    if (blocks_.empty() || blockChunks_ == kChunksPerBlock) {
      void* b = AllocateHugePageBlock();
      if (!b) throw std::bad_alloc();
      blocks_.emplace_back(b);
      blockChunks_ = 0;
    }
    T* p = reinterpret_cast<T*>(static_cast<char*>(blocks_.back().get()) + blockChunks_ * kChunkBytes);
    std::uninitialized_value_construct_n(p, kChunk);
    ++blockChunks_;
    chunks_.emplace_back(p, TChunkDelete{true});
    Recharge();
  }

  // Declared before chunks_, so that the chunks' records are destroyed
  // before their blocks are freed.
  std::vector<std::unique_ptr<void, TBlockFree>> blocks_;
  std::size_t blockChunks_ = 0;  // chunks cut from the last block
  std::vector<std::unique_ptr<T[], TChunkDelete>> chunks_;
  uint32_t size_ = 0;
  std::vector<uint8_t> live_;
  std::vector<uint32_t> free_;
  std::size_t count_ = 0;
  TMemoryBudget* budget_ = nullptr;
  uint64_t charged_ = 0;
};

}  // namespace kv
