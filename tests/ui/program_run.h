// The built program run as a child process inside a temporary home, as a
// batch run from another program would start it, and any program run with
// its output kept.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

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

// A program run to its end: the exit status and what it wrote.
struct TRun {
  int status = -1;
  std::string out, err;
};

// Reads what a descriptor's file holds from the start.
inline std::string Drain(int fd) {
  std::string text;
  lseek(fd, 0, SEEK_SET);
  char buf[4096];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) text.append(buf, std::size_t(n));
  close(fd);
  return text;
}

// Runs a program with the given arguments (after its own name) and exactly
// the environment given, standard input from /dev/null; its standard output
// and error are kept.
inline TRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                       const std::vector<std::string>& env) {
  std::vector<std::string> argStore = {program};
  argStore.insert(argStore.end(), args.begin(), args.end());
  std::vector<std::string> envStore = env;
  std::vector<char*> argv, envp;
  for (std::string& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);
  char outName[] = "/tmp/kvtest-stdout-XXXXXX", errName[] = "/tmp/kvtest-stderr-XXXXXX";
  const int outFd = mkstemp(outName), errFd = mkstemp(errName);
  unlink(outName);
  unlink(errName);
  const pid_t pid = fork();
  if (pid == 0) {
    const int in = open("/dev/null", O_RDONLY);
    dup2(in, 0);
    dup2(outFd, 1);
    dup2(errFd, 2);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  TRun r;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = Drain(outFd);
  r.err = Drain(errFd);
  return r;
}

}  // namespace kvtest
