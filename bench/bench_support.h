// Helpers of the whole-run benchmarks: hp2xx's test plots (read through
// zlib, gzipped or not), the largest of them, peak memory, and a timed run
// of a peer program from an argument vector.
#pragma once

#include <dirent.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/process.h"

namespace kvbench {

inline const char* kTestPlots = "/usr/share/doc/hp2xx/hp-tests";

inline std::string ReadPlot(const std::string& path) {
  std::string out;
  gzFile g = gzopen(path.c_str(), "rb");  // reads plain files as they are
  if (!g) return out;
  char buf[65536];
  int n;
  while ((n = gzread(g, buf, sizeof buf)) > 0) out.append(buf, std::size_t(n));
  gzclose(g);
  return out;
}

inline std::string LargestPlot() {
  std::string best;
  std::size_t bestSize = 0;
  DIR* d = opendir(kTestPlots);
  if (!d) return best;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name[0] == '.' || name.find(".eps") != std::string::npos) continue;
    const std::string path = std::string(kTestPlots) + "/" + name;
    const std::size_t size = ReadPlot(path).size();
    if (size > bestSize) {
      bestSize = size;
      best = path;
    }
  }
  closedir(d);
  return best;
}

inline double PeakRssMb(int who) {
  rusage u{};
  getrusage(who, &u);
  return u.ru_maxrss / 1024.0;
}

// Runs a peer program (argument vector, no shell); its wall time in
// seconds, or -1 when it failed.
inline double RunChild(const std::vector<std::string>& args) {
  const auto t0 = std::chrono::steady_clock::now();
  const int status = kv::RunProgramHiddenAndWait(args);
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return status == 0 ? s : -1;
}

}  // namespace kvbench
