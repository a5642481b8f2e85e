#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sanitizer/asan_interface.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <string_view>
#include <thread>

#include "platform/file_util.h"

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

// How a child is started by Spawn.
struct TSpawn {
  std::string program;  // a path, or a bare name looked for along PATH
  bool searchPath = false;
  int output = -1;            // descriptor for standard output and error; -1: ours
  bool quiet = false;         // standard output and error to /dev/null
  bool errorKept = false;     // with quiet: standard error stays ours
  std::string workingFolder;  // empty: ours
  bool newGroup = false;      // the child leads a process group of its own
  bool bound = true;          // the child is killed when this program ends first
  char* const* environment = environ;
};

// Our environment with the "NAME=value" entries of `added` (which replace
// ours of the same name); the pointers lead into environ and `added`.
std::vector<char*> EnvironmentWith(const std::vector<std::string>& added) {
  std::vector<char*> env;
  for (char* const* e = environ; e && *e; ++e) {
    const std::string_view entry = *e;
    const std::string_view name = entry.substr(0, entry.find('='));
    const bool replaced = std::any_of(added.begin(), added.end(), [&](const std::string& a) {
      return a.size() > name.size() && a.compare(0, name.size(), name) == 0 && a[name.size()] == '=';
    });
    if (!replaced) env.push_back(*e);
  }
  for (const std::string& a : added) env.push_back(const_cast<char*>(a.c_str()));
  env.push_back(nullptr);
  return env;
}

// What a bound child is given; `err` is its report: the errno of what
// failed before or at its exec, 0 when the exec succeeded.
struct TBoundStart {
  const TSpawn* how;
  char* const* args;
  pid_t parent;
  int err;
  sigset_t mask;  // the caller's signal mask, which the program gets
};

// The bound child's side: it runs in the caller's memory, which is
// suspended until the exec, so it makes system calls only and writes
// nothing of the caller's but its report.
int StartBoundChild(void* arg) {
  TBoundStart& start = *static_cast<TBoundStart*>(arg);
  const TSpawn& how = *start.how;
  int err = 0;
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != start.parent) err = ECHILD;
  // The program starts with the default handlers and the caller's mask.
  for (int sig = 1; !err && sig < NSIG; ++sig) {
    struct sigaction sa;
    if (sig == SIGKILL || sig == SIGSTOP || sigaction(sig, nullptr, &sa) != 0) continue;
    if (sa.sa_handler != SIG_IGN && sa.sa_handler != SIG_DFL) {
      sa.sa_handler = SIG_DFL;
      sa.sa_flags = 0;
      sigaction(sig, &sa, nullptr);
    }
  }
  if (!err && how.newGroup) setpgid(0, 0);
  const int in = err ? -1 : open("/dev/null", O_RDONLY);
  if (!err && (in < 0 || dup2(in, 0) < 0)) err = errno;
  int out = how.output;
  if (!err && how.quiet && (out = open("/dev/null", O_WRONLY)) < 0) err = errno;
  const bool toError = !(how.quiet && how.errorKept);
  if (!err && out >= 0 && (dup2(out, 1) < 0 || (toError && dup2(out, 2) < 0))) err = errno;
  if (!err) close_range(3, ~0u, 0);
  if (!err && !how.workingFolder.empty() && chdir(how.workingFolder.c_str()) != 0) err = errno;
  if (!err) {
    sigprocmask(SIG_SETMASK, &start.mask, nullptr);
    if (how.searchPath)
      execvpe(how.program.c_str(), start.args, how.environment);
    else
      execve(how.program.c_str(), start.args, how.environment);
    err = errno;
  }
  start.err = err ? err : ENOEXEC;
  _exit(127);
}

// Starts the child; 0 and its id, or the errno of the failure (a program
// that cannot be executed included: the child reports it before it ends).
// Between its start and its exec the child makes only system calls.
int Spawn(const TSpawn& how, char* const* args, pid_t& pid) {
  if (!how.bound) {
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return EAGAIN;
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (how.output >= 0) {
      posix_spawn_file_actions_adddup2(&actions, how.output, 1);
      posix_spawn_file_actions_adddup2(&actions, how.output, 2);
    }
    // The child inherits no other descriptor of ours (lock files, sockets).
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    if (how.quiet) {
      posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
      if (!how.errorKept) posix_spawn_file_actions_adddup2(&actions, 1, 2);
    }
    if (!how.workingFolder.empty()) posix_spawn_file_actions_addchdir_np(&actions, how.workingFolder.c_str());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (how.newGroup) {
      posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
      posix_spawnattr_setpgroup(&attributes, 0);
    }
    const int rc = how.searchPath
                       ? posix_spawnp(&pid, how.program.c_str(), &actions, &attributes, args, how.environment)
                       : posix_spawn(&pid, how.program.c_str(), &actions, &attributes, args, how.environment);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return rc;
  }
  // A bound child: the kernel kills it when we end, however we end (a
  // killed run leaves no converter behind that would finish its work
  // later). It shares our memory until its exec, as posix_spawn's child
  // does: a fork would copy our page tables and make every page we write
  // afterwards fault once more, which costs a small run more than its
  // child's whole conversion.
  TBoundStart start{&how, args, getpid(), 0, {}};
  const std::size_t stackSize = 256 * 1024;
  void* stack = mmap(nullptr, stackSize, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK | MAP_NORESERVE, -1, 0);
  if (stack == MAP_FAILED) return errno;
  // No handler of ours may run on the child's side before its exec.
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &start.mask);
  pid =
      clone(StartBoundChild, static_cast<char*>(stack) + stackSize, CLONE_VM | CLONE_VFORK | SIGCHLD, &start);
  const int cloneError = pid < 0 ? errno : 0;
  pthread_sigmask(SIG_SETMASK, &start.mask, nullptr);
  // Under the address checker the child's frames marked parts of this
  // stack in the shadow memory we share; the marks would outlive the
  // mapping and flag whatever is mapped there next.
  ASAN_UNPOISON_MEMORY_REGION(stack, stackSize);
  munmap(stack, stackSize);
  if (cloneError) return cloneError;
  if (start.err) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return start.err;
  }
  return 0;
}

std::vector<char*> ArgumentPointers(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  return args;
}

// timeLimitMs below 0: no limit. A limited child leads a process group of
// its own, so that ending it ends what it started as well.
// What becomes of a child's standard output and error.
enum class TOutput { Kept, ErrorOnly, Hidden };

// Reads what a child writes to the pipe until every writer has closed it,
// keeping the last `keep` bytes in `said`. A grandchild that keeps the pipe
// open must not hold us once the child itself has ended: then only what is
// already waiting is taken. Returns the child's wait status, or -1.
int ReadUntilEnded(int fd, pid_t pid, std::string* said, std::size_t keep) {
  char buf[8192];
  bool childEnded = false, statusLost = false;
  int status = 0;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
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
    const ssize_t n = read(fd, buf, sizeof buf - 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (said) {
      said->append(buf, strnlen(buf, std::size_t(n)));
      if (said->size() > keep) said->erase(0, said->size() - keep);
    }
  }
  if (!childEnded) {
    while (waitpid(pid, &status, 0) < 0) {
      if (errno != EINTR) return -1;
    }
  }
  return statusLost ? -1 : status;
}

// A wait status as a result: the exit code, the signal that ended the
// child (kProcessSignalled minus its number), else -1.
int ExitResult(int status) {
  if (status == -1) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return kProcessSignalled - WTERMSIG(status);
  return -1;
}

int Run(const std::vector<std::string>& argv, const std::string& workingFolder, TOutput quiet,
        int64_t timeLimitMs = -1, bool bound = true, const std::vector<std::string>& environment = {},
        std::string* said = nullptr) {
  if (argv.empty() || argv[0].empty()) return -1;
  TSpawn how;
  how.program = argv[0];
  if (how.program.find('/') == std::string::npos) {
    const std::string beside = ProgramFolder() + "/" + how.program;
    if (IsExecutableFile(beside))
      how.program = beside;
    else
      how.searchPath = true;
  }
  how.quiet = quiet != TOutput::Kept;
  how.errorKept = quiet == TOutput::ErrorOnly;
  how.workingFolder = workingFolder;
  how.newGroup = timeLimitMs >= 0;
  how.bound = bound;
  std::vector<char*> env;
  if (!environment.empty()) {
    env = EnvironmentWith(environment);
    how.environment = env.data();
  }
  std::vector<char*> args = ArgumentPointers(argv);
  pid_t pid = 0;
  if (said) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    how.output = fds[1];
    how.quiet = false;
    const int rc = Spawn(how, args.data(), pid);
    close(fds[1]);
    if (rc != 0) {
      close(fds[0]);
      return -1;
    }
    const int status = ReadUntilEnded(fds[0], pid, said, 16384);
    close(fds[0]);
    return ExitResult(status);
  }
  if (Spawn(how, args.data(), pid) != 0) return -1;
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
    return ExitResult(status);
  }
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return ExitResult(status);
}

}  // namespace

int RunProgramAndWait(const std::vector<std::string>& argv, const std::string& workingFolder) {
  return Run(argv, workingFolder, TOutput::Kept);
}

int RunIndependentProgramAndWait(const std::vector<std::string>& argv, const std::string& workingFolder) {
  return Run(argv, workingFolder, TOutput::Kept, -1, false);
}

int RunProgramAndWaitLimited(const std::vector<std::string>& argv, int64_t timeLimitMs,
                             const std::string& workingFolder) {
  return Run(argv, workingFolder, TOutput::Kept, std::max<int64_t>(timeLimitMs, 0));
}

int RunProcessCaptured(const std::vector<std::string>& argv, std::string& output,
                       const std::vector<std::string>& environment) {
  if (argv.empty() || argv[0].empty()) return 0;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return 0;
  std::vector<char*> args = ArgumentPointers(argv);
  std::vector<char*> env = EnvironmentWith(environment);
  TSpawn how;
  how.environment = env.data();
  how.program = argv[0];
  how.searchPath = true;
  how.output = fds[1];
  pid_t pid = 0;
  const int rc = Spawn(how, args.data(), pid);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return 0;
  }
  const int status = ReadUntilEnded(fds[0], pid, &output, std::string::npos);
  close(fds[0]);
  if (status != -1 && WIFSIGNALED(status)) return kProcessSignalled - WTERMSIG(status);
  return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int RunProgramHiddenAndWait(const std::vector<std::string>& argv, const std::string& workingFolder) {
  return Run(argv, workingFolder, TOutput::Hidden);
}

int RunProgramQuietAndWait(const std::vector<std::string>& argv, const std::string& workingFolder,
                           const std::vector<std::string>& environment) {
  return Run(argv, workingFolder, TOutput::ErrorOnly, -1, true, environment);
}

int RunProgramHeardAndWait(const std::vector<std::string>& argv, std::string& said,
                           const std::string& workingFolder, const std::vector<std::string>& environment) {
  return Run(argv, workingFolder, TOutput::Kept, -1, true, environment, &said);
}

std::string ChildMessage(const std::string& said) {
  std::string_view last, text = said;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    const std::size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) continue;
    line = line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
    // Progress lines ("Processing 3 page...", "Time of printing is: ...").
    if (line.ends_with("...") || line.starts_with("Time of printing")) continue;
    last = line;
  }
  return std::string(last);
}

std::string ChildOutputFailureReason(const std::string& program, int status, const std::string& output) {
  if (const int sig = ProcessSignalOf(status))
    return program + " was ended by signal " + std::to_string(sig) + " (" + strsignal(sig) + ")" +
           (sig == SIGXFSZ ? ": a file passed the file-size limit." : ".");
  if (status < 0 && program.find('/') == std::string::npos)
    return program + " could not be started: it was looked for in " + ProgramFolder() + " and along PATH.";
  if (status < 0) return program + " could not be started.";
  const std::size_t slash = output.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : output.substr(0, slash);
  struct stat st;
  if (::stat(folder.c_str(), &st) != 0) return folder + ": " + ErrorText(errno);
  if (!S_ISDIR(st.st_mode)) return folder + ": " + ErrorText(ENOTDIR);
  if (::access(folder.c_str(), W_OK | X_OK) != 0) return folder + ": " + ErrorText(errno);
  // A full disk (the blocks kept for root count for root only).
  struct statvfs fs;
  if (::statvfs(folder.c_str(), &fs) == 0 && (::geteuid() == 0 ? fs.f_bfree : fs.f_bavail) == 0)
    return folder + ": " + ErrorText(ENOSPC);
  return program + " ended with status " + std::to_string(status) + " and wrote no " + output + ".";
}

std::string ChildFailureReason(const std::string& program, int status, const std::string& output,
                               const std::string& said) {
  std::string reason = ChildOutputFailureReason(program, status, output);
  const std::string message = ChildMessage(said);
  if (message.empty()) return reason;
  if (!reason.empty() && reason.back() == '.') reason.pop_back();
  return reason + "; it said: " + message;
}

void IgnoreFileSizeSignal() { ::signal(SIGXFSZ, SIG_IGN); }

}  // namespace kv
