/*
 * Feeds the interpreter bytes from memory or from a C file, both behind one read-and-skip
 * interface in which a count of 0 means the end. Skipping moves the position where it can and
 * otherwise reads and discards.
 */
#include "hpgl/hpgl_source.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace kv {

std::size_t THpglSource::Skip(std::size_t n) {
  uint8_t buf[8192];
  std::size_t done = 0;
  while (done < n) {
    const std::size_t got = Read(buf, std::min(sizeof buf, n - done));
    if (got == 0) break;
    done += got;
  }
  return done;
}

std::size_t TMemorySource::Read(uint8_t* buf, std::size_t n) {
  const std::size_t k = std::min(n, data_.size() - pos_);
  if (k) std::memcpy(buf, data_.data() + pos_, k);
  pos_ += k;
  return k;
}

std::size_t TMemorySource::Skip(std::size_t n) {
  const std::size_t k = std::min(n, data_.size() - pos_);
  pos_ += k;
  return k;
}

TFileSource::~TFileSource() {
  if (f_) std::fclose(f_);
}

bool TFileSource::Open(const std::string& path) {
  if (f_) std::fclose(f_);
  f_ = std::fopen(path.c_str(), "rb");
  return f_ != nullptr;
}

std::size_t TFileSource::Read(uint8_t* buf, std::size_t n) { return f_ ? std::fread(buf, 1, n, f_) : 0; }

// Measures what is left first, because fseek past the end can succeed and would make the count too
// large. Without a usable position, as on a pipe, the bytes are read away.
std::size_t TFileSource::Skip(std::size_t n) {
  if (!f_) return 0;
  const long here = std::ftell(f_);
  if (here >= 0 && std::fseek(f_, 0, SEEK_END) == 0) {
    const long end = std::ftell(f_);
    const std::size_t left = end > here ? std::size_t(end - here) : 0;
    const std::size_t k = std::min(n, left);
    std::fseek(f_, here + long(k), SEEK_SET);
    return k;
  }
  return THpglSource::Skip(n);
}

}  // namespace kv
