// Helpers of the tests that compare a render with hp2xx's render of the
// same plot: PBM reading, decompression, running the peer program and the
// ink coverage of one picture by another.
#pragma once

#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "platform/process.h"

namespace kv::test {

struct TBitImage {
  int w = 0, h = 0;
  std::vector<uint8_t> ink;
  bool at(int x, int y) const { return x >= 0 && y >= 0 && x < w && y < h && ink[y * w + x]; }
};

inline bool ReadPbm(const std::string& path, TBitImage& img) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  in >> magic >> img.w >> img.h;
  in.get();
  if (magic != "P4" || img.w <= 0 || img.h <= 0 || img.w > 20000 || img.h > 20000) return false;
  const int stride = (img.w + 7) / 8;
  std::vector<uint8_t> row(stride);
  img.ink.assign(std::size_t(img.w) * img.h, 0);
  for (int y = 0; y < img.h; ++y) {
    if (!in.read(reinterpret_cast<char*>(row.data()), stride)) return false;
    for (int x = 0; x < img.w; ++x) img.ink[y * img.w + x] = (row[x / 8] >> (7 - x % 8)) & 1;
  }
  return true;
}

inline bool Gunzip(const std::string& from, const std::string& to) {
  gzFile g = gzopen(from.c_str(), "rb");
  if (!g) return false;
  std::ofstream out(to, std::ios::binary);
  char buf[65536];
  int n;
  while ((n = gzread(g, buf, sizeof buf)) > 0) out.write(buf, n);
  gzclose(g);
  return n == 0 && bool(out);
}

// Runs a peer program (argument vector, no shell); its exit status.
inline int RunProgram(const std::vector<std::string>& args) { return RunProgramHiddenAndWait(args); }

// Fraction of ink pixels of a that have ink of b within r pixels.
inline double Covered(const TBitImage& a, const TBitImage& b, int r) {
  int total = 0, hit = 0;
  for (int y = 0; y < a.h; ++y)
    for (int x = 0; x < a.w; ++x) {
      if (!a.at(x, y)) continue;
      ++total;
      bool found = false;
      for (int dy = -r; dy <= r && !found; ++dy)
        for (int dx = -r; dx <= r && !found; ++dx) found = b.at(x + dx, y + dy);
      hit += found;
    }
  return total ? double(hit) / total : 0;
}

}  // namespace kv::test
