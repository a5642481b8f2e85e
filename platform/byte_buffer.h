// A growing byte buffer on malloc and realloc. A large block grows in place
// or is moved by remapping its pages, so a buffer of tens of megabytes never
// holds its old and its new copy at once, as a std::vector does while it
// copies into a larger block.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace kv {

class TByteBuffer {
 public:
  TByteBuffer() = default;
  TByteBuffer(const TByteBuffer&) = delete;
  TByteBuffer& operator=(const TByteBuffer&) = delete;
  TByteBuffer(TByteBuffer&& o) noexcept { swap(o); }
  TByteBuffer& operator=(TByteBuffer&& o) noexcept {
    TByteBuffer(std::move(o)).swap(*this);
    return *this;
  }
  ~TByteBuffer() { std::free(data_); }

  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  uint8_t* begin() { return data_; }
  uint8_t* end() { return data_ + size_; }
  const uint8_t* begin() const { return data_; }
  const uint8_t* end() const { return data_ + size_; }

  void reserve(std::size_t n) {
    if (n <= capacity_) return;
    void* p = std::realloc(data_, n);
    if (!p) throw std::bad_alloc();
    data_ = static_cast<uint8_t*>(p);
    capacity_ = n;
  }
  // New bytes are set to `value`.
  void resize(std::size_t n, uint8_t value = 0) {
    if (n > size_) {
      Grow(n);
      std::memset(data_ + size_, value, n - size_);
    }
    size_ = n;
  }
  void append(const void* p, std::size_t n) {
    if (n == 0) return;
    Grow(size_ + n);
    std::memcpy(data_ + size_, p, n);
    size_ += n;
  }
  void clear() { size_ = 0; }
  // Gives the memory back.
  void release() {
    std::free(data_);
    data_ = nullptr;
    size_ = capacity_ = 0;
  }
  void swap(TByteBuffer& o) noexcept {
    std::swap(data_, o.data_);
    std::swap(size_, o.size_);
    std::swap(capacity_, o.capacity_);
  }

 private:
  void Grow(std::size_t need) {
    if (need > capacity_) reserve(std::max(need, capacity_ + capacity_ / 2 + 64));
  }

  uint8_t* data_ = nullptr;
  std::size_t size_ = 0, capacity_ = 0;
};

}  // namespace kv
