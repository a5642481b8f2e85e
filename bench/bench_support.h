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

#include <algorithm>
#include <chrono>
#include <cstdio>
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

// The line of a job timed beside its peer in the same run, which
// scripts/bench gathers into its one table of ratios:
//   @ratio<TAB>job<TAB>peer<TAB>ratio<TAB>goal
// The ratio is our time over the peer's (below 1 is faster than the peer);
// "failed" when either run failed. The goal is the ratio to stay within,
// "<= 1.5" say, or "-" when the job has none.
inline void PrintRatio(const std::string& job, const std::string& peer, double ours, double theirs,
                       const std::string& goal = "-") {
  char ratio[32] = "failed";
  if (ours > 0 && theirs > 0) std::snprintf(ratio, sizeof ratio, "%.3g", ours / theirs);
  std::printf("@ratio\t%s\t%s\t%s\t%s\n", job.c_str(), peer.c_str(), ratio, goal.c_str());
  std::fflush(stdout);
}

// One line of a benchmark's table: the job, its time and peak memory.
inline void PrintRun(const char* what, const TRun& r) {
  if (r.seconds < 0)
    std::printf("  %-40s failed\n", what);
  else
    std::printf("  %-40s %8.3f s  %7.1f MiB\n", what, r.seconds, r.peakMb);
}

// Starts a program from an argument vector with /dev/null as its input and
// output; false when it could not be started.
inline bool SpawnQuiet(const std::vector<std::string>& args, pid_t& pid) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  return rc == 0;
}

// Runs a program from an argument vector with /dev/null as its output and
// waits for it: wall time (when it exits with `expected`) and the child's
// own peak resident memory.
inline TRun RunMeasured(const std::vector<std::string>& args, int expected = 0) {
  TRun r;
  const auto t0 = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (!SpawnQuiet(args, pid)) return r;
  int status = 0;
  rusage u{};
  if (wait4(pid, &status, 0, &u) != pid) return r;
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  r.peakMb = u.ru_maxrss / 1024.0;
  if (WIFEXITED(status) && WEXITSTATUS(status) == expected) r.seconds = s;
  return r;
}

// Starts the programs at once (argument vectors, /dev/null as their output)
// and waits for all of them: wall time until the last ends (when each
// exits with its `expected` status, 0 when not given) and the sum of their
// peaks.
inline TRun RunTogether(const std::vector<std::vector<std::string>>& jobs,
                        const std::vector<int>& expected = {}) {
  TRun r;
  std::vector<pid_t> pids(jobs.size(), 0);
  bool ok = true;
  const auto t0 = std::chrono::steady_clock::now();
  for (std::size_t j = 0; j < jobs.size(); ++j) ok = SpawnQuiet(jobs[j], pids[j]) && ok;
  for (std::size_t j = 0; j < jobs.size(); ++j) {
    if (pids[j] <= 0) continue;
    int status = 0;
    rusage u{};
    const int want = j < expected.size() ? expected[j] : 0;
    if (wait4(pids[j], &status, 0, &u) != pids[j] || !WIFEXITED(status) || WEXITSTATUS(status) != want)
      ok = false;
    r.peakMb += u.ru_maxrss / 1024.0;
  }
  if (ok) r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return r;
}

// Runs the jobs in turn, `rounds` times over (the first, the second, ...,
// the first again), so that a change of the machine's load touches every
// job alike: each job's median wall time and its largest peak; seconds -1
// when one of its runs failed (expected: the exit status per job, 0 when
// not given).
inline std::vector<TRun> RunInterleaved(const std::vector<std::vector<std::string>>& jobs, int rounds,
                                        const std::vector<int>& expected = {}) {
  std::vector<std::vector<double>> times(jobs.size());
  std::vector<TRun> result(jobs.size());
  std::vector<bool> failed(jobs.size(), false);
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t j = 0; j < jobs.size(); ++j) {
      const TRun r = RunMeasured(jobs[j], j < expected.size() ? expected[j] : 0);
      if (r.seconds < 0) failed[j] = true;
      times[j].push_back(r.seconds);
      result[j].peakMb = std::max(result[j].peakMb, r.peakMb);
    }
  }
  for (std::size_t j = 0; j < jobs.size(); ++j) {
    std::sort(times[j].begin(), times[j].end());
    if (!failed[j] && !times[j].empty()) result[j].seconds = times[j][times[j].size() / 2];
  }
  return result;
}

// Runs `first | second` (argument vectors, one pipe, no shell; standard
// error to /dev/null): wall time until both end (when both exit 0) and the
// sum of their peaks.
inline TRun RunPipe(const std::vector<std::string>& first, const std::vector<std::string>& second) {
  int fds[2];
  TRun r;
  if (pipe(fds) != 0) return r;
  auto spawn = [](const std::vector<std::string>& args, int in, int out, int closeFd, pid_t& pid) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (in >= 0)
      posix_spawn_file_actions_adddup2(&fa, in, 0);
    else
      posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    if (out >= 0)
      posix_spawn_file_actions_adddup2(&fa, out, 1);
    else
      posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&fa, closeFd);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    return rc == 0;
  };
  const auto t0 = std::chrono::steady_clock::now();
  pid_t a = 0, b = 0;
  const bool okA = spawn(first, -1, fds[1], fds[0], a);
  const bool okB = spawn(second, fds[0], -1, fds[1], b);
  close(fds[0]);
  close(fds[1]);
  bool ok = okA && okB;
  for (pid_t pid : {a, b}) {
    if (pid <= 0) continue;
    int status = 0;
    rusage u{};
    if (wait4(pid, &status, 0, &u) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) ok = false;
    r.peakMb += u.ru_maxrss / 1024.0;
  }
  if (ok) r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return r;
}

// The first 20 pages of bash(1) set by groff as a PDF, "<dir>/man.pdf";
// empty when groff, ps2pdf or qpdf failed. groff writes to its standard
// output, so the pipeline is a small script file that /bin/sh runs with
// its own argument vector.
inline std::string MakeManualPagePdf(const std::string& dir) {
  const std::string script = dir + "/make.sh";
  FILE* f = std::fopen(script.c_str(), "w");
  if (!f) return {};
  std::fprintf(f,
               "zcat /usr/share/man/man1/bash.1.gz | groff -man -Tps > \"$1/man.ps\" 2>/dev/null &&\n"
               "ps2pdf \"$1/man.ps\" \"$1/all.pdf\" &&\n"
               "qpdf \"$1/all.pdf\" --pages \"$1/all.pdf\" 1-20 -- \"$1/man.pdf\"\n");
  std::fclose(f);
  if (RunChild({"/bin/sh", script, dir}) < 0) return {};
  return dir + "/man.pdf";
}

}  // namespace kvbench
