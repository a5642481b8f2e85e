// Byte sources for the interpreter: a file, or memory (tests, fuzzing and
// the importers' in-memory output).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

namespace kv {

class THpglSource {
 public:
  virtual ~THpglSource() = default;
  // Reads up to n bytes; returns 0 at the end of the input (or on error).
  virtual std::size_t Read(uint8_t* buf, std::size_t n) = 0;
  // Skips up to n bytes; returns how many were skipped.
  virtual std::size_t Skip(std::size_t n);
};

class TMemorySource final : public THpglSource {
 public:
  explicit TMemorySource(std::span<const uint8_t> data) : data_(data) {}
  explicit TMemorySource(std::string_view text)
      : data_(reinterpret_cast<const uint8_t*>(text.data()), text.size()) {}
  std::size_t Read(uint8_t* buf, std::size_t n) override;
  std::size_t Skip(std::size_t n) override;

 private:
  std::span<const uint8_t> data_;
  std::size_t pos_ = 0;
};

class TFileSource final : public THpglSource {
 public:
  TFileSource() = default;
  ~TFileSource() override;
  TFileSource(const TFileSource&) = delete;
  TFileSource& operator=(const TFileSource&) = delete;
  bool Open(const std::string& path);
  bool IsOpen() const { return f_ != nullptr; }
  std::size_t Read(uint8_t* buf, std::size_t n) override;
  std::size_t Skip(std::size_t n) override;

 private:
  std::FILE* f_ = nullptr;
};

}  // namespace kv
