#include "hpgl/hpgl_reader.h"

#include <algorithm>
#include <cstring>

namespace kv {

bool THpglReader::Refill() {
  if (!src_) {
    lastRead_ = 0;
    return false;
  }
  lastRead_ = src_->Read(chunk_, kChunkSize);
  count_ = int(lastRead_);
  pos_ = 0;
  return lastRead_ != 0;
}

std::size_t THpglReader::SkipRaw(std::size_t n) {
  const std::size_t inChunk = std::min<std::size_t>(n, std::size_t(count_ - pos_));
  pos_ += int(inChunk);
  std::size_t done = inChunk;
  if (done < n && src_) {
    done += src_->Skip(n - done);
    // Continue with a fresh chunk after the skipped bytes.
    pos_ = count_ = 0;
  }
  return done;
}

bool THpglReader::ChunkHasPlotterHeader() const {
  return count_ >= 5 && std::memcmp(chunk_ + 1, "Muto", 4) == 0;
}

uint8_t THpglReader::ReadHpglParameter() {
  paramLen_ = 0;
  EndOfParameters = 0;
  for (;;) {
    // Digits, signs, points and the other bytes 33..64 that are neither
    // separator nor terminator go straight into the buffer while the chunk
    // holds them; every other byte takes the general path below.
    {
      // Locals: stores into param_ could otherwise alias every member.
      int pos = pos_, len = paramLen_;
      const int count = count_;
      const uint8_t sep = separator, term = terminator;
      while (pos < count) {
        const uint8_t b = chunk_[pos];
        if (b <= 32 || b >= 'A' || b == sep || b == term) break;
        ++pos;
        if (len < kMaxParameter) param_[len++] = char(b);
      }
      pos_ = pos;
      paramLen_ = len;
    }
    const uint8_t c = ReadHpglChar(paramLen_ > 0);
    if (c == separator) return c;
    if (c == ' ') {
      const uint8_t n = ReadHpglChar(false);
      if (n == 0 || n == terminator) {
        EndOfParameters = 1;
      } else if (n != separator) {
        PutBack();
      }
      return c;
    }
    if (c == 0 || c == terminator || c == 27 || c >= 'A') {
      EndOfParameters = 1;
      if (c == 27 || c >= 'A') PutBack();
      return c;
    }
    if (paramLen_ < kMaxParameter) param_[paramLen_++] = char(c);
  }
}

}  // namespace kv
