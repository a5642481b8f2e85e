#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <thread>

extern char** environ;

namespace kv {

std::string ProgramFolder() {
  char buf[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  std::string path(buf, std::size_t(n));
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string FileArgument(const std::string& path) {
  if (!path.empty() && path[0] == '-') return "./" + path;
  return path;
}

namespace {

bool IsExecutableFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// Waits for the child until `deadline`; false when it is still running.
bool WaitUntil(pid_t pid, int& status, std::chrono::steady_clock::time_point deadline) {
  auto pause = std::chrono::milliseconds(2);
  for (;;) {
    const pid_t w = waitpid(pid, &status, WNOHANG);
    if (w == pid) return true;
    if (w < 0 && errno != EINTR) {
      status = -1;
      return true;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
}

// timeLimitMs below 0: no limit. A limited child leads a process group of
// its own, so that ending it ends what it started as well.
// What becomes of a child's standard output and error.
enum class TOutput { Kept, ErrorOnly, Hidden };

int Run(const std::vector<std::string>& argv, const std::string& workingFolder, TOutput quiet,
        int64_t timeLimitMs = -1) {
  if (argv.empty() || argv[0].empty()) return -1;
  std::string program = argv[0];
  bool searchPath = false;
  if (program.find('/') == std::string::npos) {
    const std::string beside = ProgramFolder() + "/" + program;
    if (IsExecutableFile(beside))
      program = beside;
    else
      searchPath = true;
  }

  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return -1;
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // The child inherits no other descriptor of ours (lock files, sockets).
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  if (quiet != TOutput::Kept) posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  if (quiet == TOutput::Hidden) posix_spawn_file_actions_adddup2(&actions, 1, 2);
  if (!workingFolder.empty()) posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  if (timeLimitMs >= 0) {
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
  }
  pid_t pid = 0;
  const int rc = searchPath ? posix_spawnp(&pid, program.c_str(), &actions, &attributes, args.data(), environ)
                            : posix_spawn(&pid, program.c_str(), &actions, &attributes, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (rc != 0) return -1;
  int status = 0;
  if (timeLimitMs >= 0) {
    using std::chrono::steady_clock;
    if (!WaitUntil(pid, status, steady_clock::now() + std::chrono::milliseconds(timeLimitMs))) {
      kill(-pid, SIGTERM);
      if (!WaitUntil(pid, status, steady_clock::now() + std::chrono::seconds(2))) {
        kill(-pid, SIGKILL);
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
      }
      // Whatever the group left running goes too.
      kill(-pid, SIGKILL);
      return kProcessTimedOut;
    }
    return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int RunProgramAndWait(const std::vector<std::string>& argv, const std::string& workingFolder) {
  return Run(argv, workingFolder, TOutput::Kept);
}

int RunProgramAndWaitLimited(const std::vector<std::string>& argv, int64_t timeLimitMs,
                             const std::string& workingFolder) {
  return Run(argv, workingFolder, TOutput::Kept, std::max<int64_t>(timeLimitMs, 0));
}

int RunProcessCaptured(const std::vector<std::string>& argv, std::string& output) {
  if (argv.empty() || argv[0].empty()) return 0;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return 0;
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) {
    close(fds[0]);
    close(fds[1]);
    return 0;
  }
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return 0;
  }
  // Read until every writer has closed the pipe. A grandchild that keeps
  // the pipe open must not hold us once the child itself has ended: then
  // only what is already waiting is taken.
  char buf[8192];
  bool childEnded = false, statusLost = false;
  int status = 0;
  for (;;) {
    pollfd p{fds[0], POLLIN, 0};
    const int ready = poll(&p, 1, 100);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (ready == 0) {
      if (childEnded) break;
      const pid_t w = waitpid(pid, &status, WNOHANG);
      if (w == pid) childEnded = true;
      if (w < 0 && errno != EINTR) statusLost = childEnded = true;
      continue;
    }
    const ssize_t n = read(fds[0], buf, sizeof buf - 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    output.append(buf, strnlen(buf, std::size_t(n)));
  }
  close(fds[0]);
  if (!childEnded) {
    while (waitpid(pid, &status, 0) < 0) {
      if (errno != EINTR) return -1;
    }
  }
  return !statusLost && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int RunProgramHiddenAndWait(const std::vector<std::string>& argv, const std::string& workingFolder) {
  return Run(argv, workingFolder, TOutput::Hidden);
}

int RunProgramQuietAndWait(const std::vector<std::string>& argv, const std::string& workingFolder) {
  return Run(argv, workingFolder, TOutput::ErrorOnly);
}

std::string ChildOutputFailureReason(const std::string& program, int status, const std::string& output) {
  if (status < 0 && program.find('/') == std::string::npos)
    return program + " could not be started: it was looked for in " + ProgramFolder() + " and along PATH.";
  if (status < 0) return program + " could not be started.";
  const std::size_t slash = output.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : output.substr(0, slash);
  struct stat st;
  if (::stat(folder.c_str(), &st) != 0) return folder + ": " + std::strerror(errno);
  if (!S_ISDIR(st.st_mode)) return folder + ": " + std::strerror(ENOTDIR);
  if (::access(folder.c_str(), W_OK | X_OK) != 0) return folder + ": " + std::strerror(errno);
  return program + " ended with status " + std::to_string(status) + " and wrote no " + output + ".";
}

}  // namespace kv
