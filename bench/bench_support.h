// Helpers of the whole-run benchmarks: hp2xx's test plots (read through
// zlib, gzipped or not), the largest of them, peak memory, and timed runs
// of programs from argument vectors.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/process.h"

extern char** environ;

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

// A generated plot of fills, hatches, shading, wedges and wide lines with
// ends and joins, `rows` x 40 shapes.
inline std::string FillPlot(int rows) {
  std::string s = "IN;SP1;LA1,2,2,1,3,4;";
  auto num = [](int v) { return std::to_string(v); };
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < 40; ++c) {
      const int x = c * 800, y = r * 800;
      switch ((r + c) % 5) {
        case 1: s += "FT3," + num(20 + c % 7 * 10) + "," + num(c * 9 % 180) + ";"; break;
        case 2: s += "FT4," + num(30 + r % 5 * 10) + ",45;"; break;
        case 3: s += "FT10," + num(10 + c * 2 % 90) + ";"; break;
        default: s += "FT1;"; break;
      }
      s += "SP" + num(1 + (r + c) % 8) + ";";
      if ((r + c) % 5 == 4) {
        s += "PU" + num(x + 350) + "," + num(y + 350) + ";WG300," + num(c * 17 % 360) + ",250;";
      } else {
        s += "PU" + num(x + 50) + "," + num(y + 50) + ";PM0;PD" + num(x + 700) + "," + num(y + 80) + "," +
             num(x + 400) + "," + num(y + 700) + "," + num(x + 90) + "," + num(y + 500) +
             ";PM1;CI120;PM2;FP;EP;";
      }
      s += "PW" + num(1 + c % 3) + ";PU" + num(x) + "," + num(y + 760) + ";PD" + num(x + 250) + "," +
           num(y + 790) + "," + num(x + 500) + "," + num(y + 740) + "," + num(x + 760) + "," + num(y + 790) +
           ";PW0.3;PU;";
    }
  }
  return s;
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

struct TRun {
  double seconds = -1;  // -1: failed, or another exit status
  double peakMb = 0;
};

// Runs a program from an argument vector with /dev/null as its output and
// waits for it: wall time (when it exits with `expected`) and the child's
// own peak resident memory.
inline TRun RunMeasured(const std::vector<std::string>& args, int expected = 0) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  TRun r;
  const auto t0 = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return r;
  int status = 0;
  rusage u{};
  if (wait4(pid, &status, 0, &u) != pid) return r;
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  r.peakMb = u.ru_maxrss / 1024.0;
  if (WIFEXITED(status) && WEXITSTATUS(status) == expected) r.seconds = s;
  return r;
}

}  // namespace kvbench
