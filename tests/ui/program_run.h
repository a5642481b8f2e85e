// The built program run as a child process inside a temporary home, as a
// batch run from another program would start it.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "../test_support.h"

namespace kvtest {

// Runs the program with the given arguments (after its own name) in the
// home's folders; the exit status, or -1 when it could not start or did
// not end normally. A watchdog bound (0: none) ends a run that waits
// longer, which gives -1 as well.
inline int RunProgramInHome(const TTempHome& home, const std::vector<std::string>& params,
                            std::chrono::seconds watchdog = std::chrono::seconds(0)) {
  const std::string program = KORVANE_PROGRAM;
  std::vector<std::string> env = {"HOME=" + home.root() + "/home", "XDG_DATA_HOME=" + home.data(),
                                  "XDG_RUNTIME_DIR=" + home.root() + "/run", "LC_ALL=C.UTF-8",
                                  "ASAN_OPTIONS=detect_leaks=0"};
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = {program};
  args.insert(args.end(), params.begin(), params.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
  int status = 0;
  const auto end = std::chrono::steady_clock::now() + watchdog;
  pid_t done = 0;
  while (watchdog.count() > 0 && (done = waitpid(pid, &status, WNOHANG)) == 0) {
    if (std::chrono::steady_clock::now() > end) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (done == 0) done = waitpid(pid, &status, 0);
  if (done != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace kvtest
