// Decodes a one-bit A0 page at 600 dpi sent as HP RTL (PackBits rows) and
// reports the time taken and the memory the decoding added at its peak.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "hpgl/interpret.h"
#include "hpgl/rtl/raster_rows.h"

namespace {

// A field of /proc/self/status in kB.
long StatusKb(const char* key) {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::strlen(key)));
  return -1;
}

// Drawing-like rows: a frame, a grid every 300 pixels, and hatched blocks.
std::string BuildPlot(int width, int height) {
  std::string s = "IN;PS47520,33600;PA0,0;\x1b%1A\x1b*t600R\x1b*r" + std::to_string(width) + "s" +
                  std::to_string(height) + "T\x1b*b2M\x1b*r1A";
  const int n = (width + 7) / 8;
  std::vector<uint8_t> row(static_cast<std::size_t>(n)), enc;
  for (int y = 0; y < height; ++y) {
    std::fill(row.begin(), row.end(), 0);
    if (y < 8 || y >= height - 8 || y % 300 == 0) {
      std::fill(row.begin(), row.end(), 0xFF);
    } else {
      for (int x = 0; x < n; x += 38) row[std::size_t(x)] = 0x80;
      if ((y / 600) % 3 == 1)
        for (int x = (y % 16) / 8; x < n / 2; x += 2) row[std::size_t(x)] = uint8_t(0x11 << (y % 4));
      row[0] |= 0xFF;
      row[std::size_t(n - 1)] |= 0xFF;
    }
    enc.clear();
    kv::PackBitsEncodeRow(row.data(), row.size(), enc);
    s += "\x1b*b" + std::to_string(enc.size()) + "W";
    s.append(reinterpret_cast<const char*>(enc.data()), enc.size());
  }
  return s + "\x1b*rC\x1b%0BPG;";
}

}  // namespace

int main() {
  // A0 is 841 x 1189 mm: 19866 x 28087 dots at 600 dpi.
  const int width = 19866, height = 28087;
  const std::string plot = BuildPlot(width, height);
  const long before = StatusKb("VmRSS:");
  const auto t0 = std::chrono::steady_clock::now();
  kv::TDrawing d;
  kv::TMemorySource src(std::string_view{plot});
  kv::InterpretDrawing(d, src);
  const auto t1 = std::chrono::steady_clock::now();
  const long peak = StatusKb("VmHWM:");
  const double ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
  const double imageMb = double((width + 31) / 32 * 4) * height / 1048576.0;
  std::printf("bench_rtl: A0 at 600 dpi, 1 bit, %d x %d dots, %zu bytes of plot data\n", width, height,
              plot.size());
  std::printf("  rasters %zu, decode %.0f ms\n", d.rasters.Count(), ms);
  std::printf("  image %.1f MB, peak memory added %.1f MB\n", imageMb, (peak - before) / 1024.0);
  return d.rasters.Count() == 1 ? 0 : 1;
}
