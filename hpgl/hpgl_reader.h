// The HPGL/2 byte reader and parameter tokenizer. Input is read in
// 8,192-byte chunks; the command reader drops bytes 128..255 and control
// bytes other than ESC, while raw reads (labels, escape sequences, encoded
// polylines) see every byte.
#pragma once

#include <cstdint>
#include <string_view>

#include "hpgl/hpgl_source.h"

namespace kv {

constexpr int kChunkSize = 8192;
constexpr int kMaxParameter = 255;

class THpglReader {
 public:
  void Start(THpglSource* src) {
    src_ = src;
    pos_ = count_ = 0;
    lastRead_ = 1;
    endOfInput = false;
    EndOfParameters = 0;
    separator = ',';
    terminator = ';';
    paramLen_ = 0;
  }

  // Next significant byte, or 0 at the end of the input.
  uint8_t ReadHpglChar(bool allowSpace) {
    for (;;) {
      if (pos_ == count_ && !Refill()) return 0;
      const uint8_t c = chunk_[pos_++];
      if (c >= 33 && c <= 127) return c;
      if (c == 27) return c;
      if (c == 32 && allowSpace) return c;
    }
  }
  // Next raw byte (no filtering); sets *end and returns 0 at the end.
  uint8_t ReadRawByte(bool* end) {
    if (pos_ == count_ && !Refill()) {
      *end = true;
      return 0;
    }
    *end = false;
    return chunk_[pos_++];
  }
  // Puts the byte just read back.
  void PutBack() {
    if (pos_ > 0) --pos_;
  }
  // Skips n raw bytes; returns how many were there.
  std::size_t SkipRaw(std::size_t n);

  // Reads one parameter of the current command into the parameter buffer
  // and returns the last byte read.
  uint8_t ReadHpglParameter();
  std::string_view Parameter() const { return {param_, std::size_t(paramLen_)}; }

  // True when the input is exhausted.
  bool AtEnd() const { return pos_ == count_ && lastRead_ == 0; }
  int Position() const { return pos_; }
  const uint8_t* Chunk() const { return chunk_; }
  // True when the last block read returned 0 bytes.
  bool LastReadEmpty() const { return lastRead_ == 0; }
  // Bytes 1..4 of the current chunk are "Muto" (a plotter header).
  bool ChunkHasPlotterHeader() const;

  uint8_t EndOfParameters = 0;
  bool endOfInput = false;
  uint8_t separator = ',';
  uint8_t terminator = ';';

 private:
  bool Refill();
  THpglSource* src_ = nullptr;
  uint8_t chunk_[kChunkSize];
  int pos_ = 0, count_ = 0;
  std::size_t lastRead_ = 1;
  char param_[kMaxParameter + 1];
  int paramLen_ = 0;
};

}  // namespace kv
