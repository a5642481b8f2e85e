// The built program run as a child process inside a temporary home, as a
// batch run from another program would start it.
#pragma once

#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "../test_support.h"

namespace kvtest {

// Runs the program with the given arguments (after its own name) in the
// home's folders; the exit status, or -1 when it could not start or did
// not end normally.
inline int RunProgramInHome(const TTempHome& home, const std::vector<std::string>& params) {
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
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace kvtest
