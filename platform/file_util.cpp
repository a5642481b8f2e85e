#include "platform/file_util.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "platform/byte_reader.h"

namespace kv {

namespace {

constexpr std::string_view kTempMark = ".kvtmp-";
constexpr int kTempRandomChars = 6;
constexpr char kTempAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool IsTempSuffix(std::string_view s) {
  if (s.size() != std::size_t(kTempRandomChars)) return false;
  for (char c : s) {
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

void SyncFolder(const std::string& folder) {
  const int d = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d < 0) return;
  ::fsync(d);
  ::close(d);
}

}  // namespace

uint64_t FileBytesFrom(std::FILE* f, uint64_t offset) {
  struct stat st;
  if (!f || fstat(fileno(f), &st) != 0 || st.st_size < 0) return 0;
  const uint64_t size = uint64_t(st.st_size);
  return offset < size ? size - offset : 0;
}

bool DeclaredFitsInFile(std::FILE* f, uint64_t offset, uint64_t count, uint64_t each) {
  return DeclaredFits(count, each, FileBytesFrom(f, offset));
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  out.clear();
  uint8_t buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  const bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

namespace {

// The digits of a run's process id and "-" at the front of s: the id, or 0
// when s does not begin so; `rest` is what follows the "-".
long RunIdOf(std::string_view s, std::string_view& rest) {
  std::size_t n = 0;
  long pid = 0;
  while (n < s.size() && n < 10 && s[n] >= '0' && s[n] <= '9') pid = pid * 10 + (s[n++] - '0');
  if (n == 0 || n >= s.size() || s[n] != '-' || pid <= 0 || pid > INT32_MAX) return 0;
  rest = s.substr(n + 1);
  return pid;
}

// Calls take(dfd, name) for each entry "<prefix>XXXXXX" of folder that is
// ours (a regular file, or a folder when `folders`) and that no running
// holder keeps locked; the entry stays locked by us during the call, and
// take gets its stat to check that the name still leads to it.
template <typename TTake>
void ForEachStaleEntry(const std::string& folder, const std::string& prefix, bool folders, TTake take) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  const int dfd = ::dirfd(dir);
  while (const dirent* e = ::readdir(dir)) {
    const std::string_view name = e->d_name;
    if (!name.starts_with(prefix)) continue;
    // "<prefix>XXXXXX", or "<prefix><pid>-XXXXXX" for a run's folder.
    std::string_view suffix = name.substr(prefix.size()), afterId;
    if (folders && RunIdOf(suffix, afterId) != 0) suffix = afterId;
    if (!IsTempSuffix(suffix)) continue;
    struct stat st;
    if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !(folders ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode)) || st.st_uid != ::geteuid())
      continue;
    // A holder keeps its temporary file or folder locked while it is at work.
    const int fd = ::openat(dfd, e->d_name,
                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (folders ? O_DIRECTORY : 0));
    if (fd < 0) continue;
    struct stat held;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 && held.st_ino == st.st_ino &&
        held.st_dev == st.st_dev)
      take(dfd, e->d_name);
    ::close(fd);
  }
  ::closedir(dir);
}

}  // namespace

int RemoveStaleTemporaries(const std::string& target) {
  int removed = 0;
  ForEachStaleEntry(FolderOf(target), NameOf(target) + std::string(kTempMark), false,
                    [&](int dfd, const char* name) {
                      if (::unlinkat(dfd, name, 0) == 0) ++removed;
                    });
  return removed;
}

TReplacingFile::TReplacingFile(std::string target, TDurability durability)
    : target_(std::move(target)), durability_(durability) {}

TReplacingFile::~TReplacingFile() { Abort(); }

namespace {

// Locks what fd opened; false (fd closed) when name no longer leads to it:
// a sweep removed it before the lock.
bool LockNamed(int fd, const std::string& name) {
  // A sweep of another run holds the lock while it removes the entry: then
  // the entry is not ours to take.
  struct stat mine, named;
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &mine) == 0 && ::lstat(name.c_str(), &named) == 0 &&
      mine.st_ino == named.st_ino && mine.st_dev == named.st_dev)
    return true;
  ::close(fd);
  return false;
}

// A fresh name "<target>.kvtmp-XXXXXX".
std::string TemporaryName(const std::string& target) {
  unsigned char random[kTempRandomChars];
  if (::getrandom(random, sizeof random, 0) != ssize_t(sizeof random)) {
    for (unsigned char& r : random) r = static_cast<unsigned char>(std::rand());
  }
  std::string name = target + std::string(kTempMark);
  for (unsigned char r : random) name += kTempAlphabet[r % (sizeof kTempAlphabet - 1)];
  return name;
}

}  // namespace

int TReplacingFile::Open() {
  Abort();
  if (TRunFiles* run = TRunFiles::Current(); run && run->Refuse(target_)) return kErrReadByRun;
  const int err = OpenTemporary();
  if (err != 0)
    if (TRunFiles* run = TRunFiles::Current()) run->Failed(target_, err);
  return err;
}

int TReplacingFile::OpenTemporary() {
  // A device or a pipe at the name (/dev/null, a plotter's port) is written
  // into, never replaced by a file.
  struct stat st;
  if (::stat(target_.c_str(), &st) == 0 &&
      (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) || S_ISFIFO(st.st_mode))) {
    const int fd = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return errno ? errno : EIO;
    fd_ = fd;
    direct_ = true;
    temp_ = target_;
    return 0;
  }
  RemoveStaleTemporaries(target_);
  // A file without a name where the file system allows one: a kill before
  // the commit leaves nothing at all. 0666: the user's umask decides, as
  // for any file the user creates.
  if (::access("/proc/self/fd", X_OK) == 0) {
    const int fd = ::open(FolderOf(target_).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::flock(fd, LOCK_EX | LOCK_NB);
      fd_ = fd;
      unnamed_ = true;
      temp_ = "/proc/self/fd/" + std::to_string(fd);
      return 0;
    }
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOSYS)
      return errno ? errno : EIO;
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = TemporaryName(target_);
    const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return errno ? errno : EIO;
    }
    // A stale-file sweep of another writer may have taken the name between
    // the creation and the lock: then start again under a new name.
    if (!LockNamed(fd, name)) continue;
    fd_ = fd;
    temp_ = std::move(name);
    return 0;
  }
  return EEXIST;
}

int TReplacingFile::DuplicateFd() const {
  if (fd_ < 0) {
    errno = EBADF;
    return -1;
  }
  return ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
}

int TReplacingFile::Commit(bool replace) {
  if (fd_ < 0) return EBADF;
  if (direct_) {
    const int err = ::close(fd_) != 0 ? errno : 0;
    fd_ = -1;
    direct_ = false;
    temp_.clear();
    if (TRunFiles* run = TRunFiles::Current()) err ? run->Failed(target_, err) : run->Written(target_);
    return err;
  }
  const bool durable = durability_ == TDurability::Durable;
  int err = 0;
  if (durable && ::fsync(fd_) != 0) err = errno;
  // A replaced file keeps its mode; a new one keeps what the umask gave.
  struct stat st;
  if (!err && ::stat(target_.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
      ::fchmod(fd_, st.st_mode & 07777) != 0)
    err = errno;
  if (!err && unnamed_) {
    // The file gets its name: at once the target's, or a temporary one
    // (locked through our descriptor) that is renamed over the target.
    if (!replace) {
      if (::linkat(AT_FDCWD, temp_.c_str(), AT_FDCWD, target_.c_str(), AT_SYMLINK_FOLLOW) != 0) err = errno;
    } else {
      std::string name;
      for (int attempt = 0; attempt < 100; ++attempt) {
        name = TemporaryName(target_);
        if (::linkat(AT_FDCWD, temp_.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) break;
        name.clear();
        if (errno != EEXIST) break;
      }
      if (name.empty()) {
        err = errno ? errno : EEXIST;
      } else if (std::rename(name.c_str(), target_.c_str()) != 0) {
        err = errno;
        ::unlink(name.c_str());
      }
    }
  }
  if (!err && !unnamed_ && replace && std::rename(temp_.c_str(), target_.c_str()) != 0) err = errno;
  if (!err && !unnamed_ && !replace &&
      ::renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE) != 0) {
    err = errno;
    // File systems without the flag: a hard link never replaces either.
    if ((err == EINVAL || err == ENOSYS) && ::link(temp_.c_str(), target_.c_str()) == 0) {
      err = 0;
      ::unlink(temp_.c_str());
    }
  }
  if (err) {
    if (TRunFiles* run = TRunFiles::Current()) run->Failed(target_, err);
    Abort();
    return err;
  }
  ::close(fd_);
  fd_ = -1;
  temp_.clear();
  if (durable) SyncFolder(FolderOf(target_));
  if (TRunFiles* run = TRunFiles::Current()) run->Written(target_);
  return 0;
}

void TReplacingFile::Abort() {
  // A file begun and given up is one the run did not make whole.
  if (fd_ >= 0)
    if (TRunFiles* run = TRunFiles::Current()) run->Failed(target_, ECANCELED);
  if (!temp_.empty() && !unnamed_ && !direct_) ::unlink(temp_.c_str());
  direct_ = false;
  temp_.clear();
  unnamed_ = false;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

namespace {

// Removes the folders "<prefix>XXXXXX" in parent that are ours and that no
// running holder keeps locked.
void RemoveStaleFolders(const std::string& parent, const std::string& prefix) {
  // Removed while the lock is held: a run that made the folder a moment
  // ago and has not locked it yet finds it gone, or locked, and makes
  // another.
  std::error_code ec;
  ForEachStaleEntry(parent, prefix, true,
                    [&](int, const char* name) { std::filesystem::remove_all(parent + "/" + name, ec); });
}

}  // namespace

std::string SystemTemporaryFolder() {
  const char* dir = std::getenv("TMPDIR");
  return dir && *dir ? dir : "/tmp";
}

std::string RunTemporaryPattern(const std::string& parent, const std::string& prefix) {
  return parent + "/" + prefix + std::to_string(::getpid()) + "-XXXXXX";
}

namespace {

// Whether the process has ended and waits only to be reaped: the state
// after the command's closing bracket in /proc/<pid>/stat is "Z".
bool IsZombie(long pid) {
  char path[48];
  std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
  std::FILE* f = std::fopen(path, "re");
  if (!f) return false;
  char text[512];
  const std::size_t n = std::fread(text, 1, sizeof text - 1, f);
  std::fclose(f);
  text[n] = '\0';
  const char* close = std::strrchr(text, ')');
  return close && close[1] == ' ' && close[2] == 'Z';
}

}  // namespace

int RemoveDeadRunEntries(const std::string& parent, std::span<const std::string_view> prefixes) {
  DIR* dir = ::opendir(parent.c_str());
  if (!dir) return 0;
  const int dfd = ::dirfd(dir);
  std::vector<std::string> dead;
  while (const dirent* e = ::readdir(dir)) {
    const std::string_view name = e->d_name;
    for (std::string_view prefix : prefixes) {
      std::string_view rest;
      if (!name.starts_with(prefix)) continue;
      const long pid = RunIdOf(name.substr(prefix.size()), rest);
      if (pid == 0 || !IsTempSuffix(rest) || pid == long(::getpid())) continue;
      struct stat st;
      if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_uid != ::geteuid() ||
          !(S_ISDIR(st.st_mode) || S_ISREG(st.st_mode)))
        continue;
      // Only a run that is gone: a live one (or one of another user, whose
      // signal is refused) keeps its entry; a killed one its parent has not
      // reaped yet (a zombie) is gone.
      if ((::kill(pid_t(pid), 0) == 0 || errno != ESRCH) && !IsZombie(pid)) continue;
      dead.push_back(parent + "/" + std::string(name));
    }
  }
  ::closedir(dir);
  int removed = 0;
  for (const std::string& path : dead) {
    std::error_code ec;
    if (std::filesystem::remove_all(path, ec) > 0 && !ec) ++removed;
  }
  return removed;
}

int TPrivateFolder::Make(const std::string& parent, const std::string& prefix) {
  Remove();
  RemoveStaleFolders(parent, prefix);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string folder = RunTemporaryPattern(parent, prefix);
    if (!::mkdtemp(folder.data())) return errno ? errno : EIO;
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // Another run's sweep may have taken the folder before the lock.
    if (fd < 0 && errno == ENOENT) continue;
    if (fd < 0) return errno ? errno : EIO;
    if (!LockNamed(fd, folder)) continue;
    fd_ = fd;
    path_ = std::move(folder);
    return 0;
  }
  return EEXIST;
}

void TPrivateFolder::Remove() {
  std::error_code ec;
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  path_.clear();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

int OpenUnnamedFile(const std::string& folder) {
  const std::string where = folder.empty() ? "." : folder;
  int fd = ::open(where.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
  std::string name = where + "/.kvtmp-XXXXXX";
  fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd >= 0) ::unlink(name.c_str());
  return fd;
}

TFileStamp StampOf(const std::string& path) {
  struct stat st;
  TFileStamp stamp;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return stamp;
  stamp.exists = true;
  stamp.device = st.st_dev;
  stamp.inode = st.st_ino;
  stamp.size = uint64_t(st.st_size);
  stamp.seconds = st.st_mtim.tv_sec;
  stamp.nanoseconds = st.st_mtim.tv_nsec;
  return stamp;
}

int WriteAll(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t w = ::write(fd, p, size);
    if (w < 0) {
      if (errno == EINTR) continue;
      return errno ? errno : EIO;
    }
    p += w;
    size -= std::size_t(w);
  }
  return 0;
}

int WriteFileAtomic(const std::string& path, const void* data, std::size_t size, TDurability durability) {
  TReplacingFile file(path, durability);
  int err = file.Open();
  if (!err) err = WriteAll(file.fd(), data, size);
  if (!err) err = file.Commit();
  return err;
}

namespace {

thread_local TRunFiles* currentRun = nullptr;

// The path made absolute and free of "." and ".." (the links of its
// folders kept), for comparing names that do not exist yet.
std::string Absolute(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path p = std::filesystem::absolute(path, ec);
  return ec ? path : p.lexically_normal().string();
}

}  // namespace

TRunFiles::TRunFiles() : outer_(currentRun) { currentRun = this; }
TRunFiles::~TRunFiles() { currentRun = outer_; }
TRunFiles* TRunFiles::Current() { return currentRun; }

void TRunFiles::AddRead(const std::string& path) {
  struct stat st;
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return;
  // A drawing may refer to one image many times.
  for (const TId& id : read_)
    if (id.device == uint64_t(st.st_dev) && id.inode == uint64_t(st.st_ino)) return;
  read_.push_back({uint64_t(st.st_dev), uint64_t(st.st_ino), path});
}

void TRunFiles::NoteRead(const std::string& path) {
  if (TRunFiles* run = Current()) run->AddRead(path);
}

std::vector<std::string> TRunFiles::ReadFiles() const {
  std::vector<std::string> paths;
  for (const TId& id : read_) paths.push_back(id.path);
  return paths;
}

void TRunFiles::SetTyped(const std::string& path) { typed_ = path.empty() ? path : Absolute(path); }

void TRunFiles::SetOutput(const std::string& path) { output_ = path.empty() ? path : Absolute(path); }

bool TRunFiles::SameName(const std::string& a, const std::string& b) { return Absolute(a) == Absolute(b); }

std::vector<std::string> TRunFiles::WrittenBeside() const {
  std::vector<std::string> beside;
  for (const std::string& w : written_) {
    const std::string a = Absolute(w);
    if (a == output_ || a == typed_) continue;
    if (std::find(beside.begin(), beside.end(), w) == beside.end()) beside.push_back(w);
  }
  return beside;
}

void TRunFiles::AddScratchFolder(const std::string& folder) {
  if (!folder.empty()) scratch_.push_back(Absolute(folder) + "/");
}

bool TRunFiles::IsScratch(const std::string& path) const {
  const std::string a = Absolute(path);
  for (const std::string& s : scratch_)
    if (a.compare(0, s.size(), s) == 0) return true;
  return false;
}

std::string TRunFiles::ReadFileAt(const std::string& target) const {
  struct stat st;
  if (target.empty() || ::stat(target.c_str(), &st) != 0) return {};
  if (!typed_.empty() && Absolute(target) == typed_) return {};
  for (const TId& id : read_)
    if (id.device == uint64_t(st.st_dev) && id.inode == uint64_t(st.st_ino)) return id.path;
  return {};
}

bool TRunFiles::Refuse(const std::string& target) {
  if (IsScratch(target)) return false;
  const std::string input = ReadFileAt(target);
  if (input.empty()) return false;
  lastRefused_ = input;
  failures_.push_back({target, kErrReadByRun});
  return true;
}

void TRunFiles::Written(const std::string& target) {
  if (!IsScratch(target)) written_.push_back(target);
}

void TRunFiles::Failed(const std::string& target, int err) {
  // A failed commit gives the file up as well: its first reason stands.
  if (IsScratch(target) || (!failures_.empty() && failures_.back().path == target)) return;
  failures_.push_back({target, err});
}

int CopyFileAtomic(const std::string& from, const std::string& to, bool replace) {
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(from, bytes)) return EIO;
  TReplacingFile file(to);
  int err = file.Open();
  if (!err) err = WriteAll(file.fd(), bytes.data(), bytes.size());
  if (!err) err = file.Commit(replace);
  return err;
}

std::string ErrorText(int err) {
  if (err == kErrReadByRun) {
    const TRunFiles* run = TRunFiles::Current();
    const std::string input = run ? run->lastRefusedInput() : std::string();
    return input.empty() ? std::string("it is a file this run reads; it is not written over")
                         : "it is " + input + ", which this run reads; it is not written over";
  }
  char buf[256];
  // The GNU strerror_r returns the text (possibly not in buf).
  const char* text = strerror_r(err, buf, sizeof buf);
  return text ? std::string(text) : std::to_string(err);
}

}  // namespace kv
