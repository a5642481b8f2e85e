// TByteReader: bounded reading of binary data held in memory.
//
// Contract:
// - The reader looks at a span of bytes it does not own; the bytes must
//   outlive it.
// - Every read checks the bytes left before it touches them. A read that
//   does not fit returns zero (or an empty span), moves nothing and sets a
//   sticky error: every later read fails as well, so a run of fields can be
//   read one after the other and checked once with Ok().
// - Each method names its byte order (Le16, Be32, ...); single bytes are U8.
// - Offset() is the number of bytes consumed so far, for messages and for
//   the positions of the formats that address data by offset.
// - Sizes that are a count times an element size are multiplied with an
//   overflow check (CheckedSize), so a huge count fails the read instead of
//   wrapping around to a small one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kv {

// a * b, or false when the product does not fit in 64 bits.
inline bool CheckedMultiply(uint64_t a, uint64_t b, uint64_t& product) {
  return !__builtin_mul_overflow(a, b, &product);
}

// ---- declared sizes -----------------------------------------------------------------------
// Every length, count, offset or size a reader takes from a file is checked
// here against the bytes that could hold it (the bytes left in the record,
// the data or the file) before anything is allocated, read or written for
// it; the file's own word is never the measure.

// Whether `count` items of `each` bytes fit in `room` bytes.
inline bool DeclaredFits(uint64_t count, uint64_t each, uint64_t room) {
  uint64_t n = 0;
  return CheckedMultiply(count, each, n) && n <= room;
}
// Whether an item of `size` bytes at `offset` lies inside `total` bytes.
constexpr bool DeclaredSpanFits(uint64_t offset, uint64_t size, uint64_t total) {
  return offset <= total && size <= total - offset;
}
// The declared count cut to the items of `each` bytes that `room` bytes
// hold (a reader that draws what is there, not what was declared).
constexpr uint64_t DeclaredCountIn(uint64_t count, uint64_t each, uint64_t room) {
  const uint64_t held = each ? room / each : 0;
  return count < held ? count : held;
}

class TByteReader {
 public:
  TByteReader() = default;
  explicit TByteReader(std::span<const uint8_t> data) : data_(data) {}
  TByteReader(const uint8_t* data, std::size_t size) : data_(data, data ? size : 0) {}

  bool Ok() const { return ok_; }
  std::size_t Size() const { return data_.size(); }
  std::size_t Offset() const { return pos_; }
  std::size_t Left() const { return ok_ ? data_.size() - pos_ : 0; }
  // Whether n more bytes can be read (no error is set).
  bool Has(std::size_t n) const { return ok_ && n <= data_.size() - pos_; }
  // Whether `count` items of `each` bytes can be read (no error is set).
  bool Holds(uint64_t count, uint64_t each) const { return ok_ && DeclaredFits(count, each, Left()); }

  uint8_t U8() {
    const uint8_t* p = Take(1);
    return p ? p[0] : 0;
  }
  uint16_t Le16() {
    const uint8_t* p = Take(2);
    return p ? uint16_t(p[0] | p[1] << 8) : 0;
  }
  uint16_t Be16() {
    const uint8_t* p = Take(2);
    return p ? uint16_t(p[0] << 8 | p[1]) : 0;
  }
  uint32_t Le32() {
    const uint8_t* p = Take(4);
    return p ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24 : 0;
  }
  uint32_t Be32() {
    const uint8_t* p = Take(4);
    return p ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]) : 0;
  }
  int16_t LeI16() { return int16_t(Le16()); }
  int32_t LeI32() { return int32_t(Le32()); }

  // The next n bytes; empty (with the error set) when fewer are left.
  std::span<const uint8_t> Bytes(std::size_t n) {
    const uint8_t* p = Take(n);
    return p ? std::span<const uint8_t>(p, n) : std::span<const uint8_t>();
  }
  // The next count x size bytes, the product checked.
  std::span<const uint8_t> Bytes(uint64_t count, uint64_t size) {
    if (!DeclaredFits(count, size, Left())) return Fail(), std::span<const uint8_t>();
    return Bytes(std::size_t(count * size));
  }
  bool Skip(std::size_t n) {
    Take(n);
    return ok_;
  }
  // Moves to an absolute offset (the end itself is allowed).
  bool Seek(std::size_t offset) {
    if (!ok_ || offset > data_.size()) return Fail(), false;
    pos_ = offset;
    return true;
  }
  // A reader over `size` bytes at `offset` of the whole span, with its own
  // position and error; a failed reader when they are not all inside.
  TByteReader At(std::size_t offset, std::size_t size) const {
    if (!DeclaredSpanFits(offset, size, data_.size())) return Failed();
    return TByteReader(data_.subspan(offset, size));
  }
  // A reader from `offset` to the end.
  TByteReader At(std::size_t offset) const {
    if (offset > data_.size()) return Failed();
    return TByteReader(data_.subspan(offset));
  }

  // Sets the sticky error (for checks of the values read).
  void Fail() { ok_ = false; }

 private:
  static TByteReader Failed() {
    TByteReader r;
    r.ok_ = false;
    return r;
  }
  const uint8_t* Take(std::size_t n) {
    if (!ok_ || n > data_.size() - pos_) {
      ok_ = false;
      return nullptr;
    }
    const uint8_t* p = data_.data() + pos_;
    pos_ += n;
    return p;
  }

  std::span<const uint8_t> data_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

}  // namespace kv
