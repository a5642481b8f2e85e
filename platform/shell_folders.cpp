#include "platform/shell_folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/file_util.h"

namespace kv {

namespace {

std::string Home() {
  const char* h = std::getenv("HOME");
  return h && *h ? h : "/";
}

std::string StripSlash(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

// XDG variables count only when they hold an absolute path.
std::string AbsoluteEnv(const char* name) {
  const char* v = std::getenv(name);
  if (v && v[0] == '/') return StripSlash(v);
  return {};
}

std::string Join(const std::string& folder, std::string_view name) {
  std::string p = folder;
  if (p.empty() || p.back() != '/') p += '/';
  p += name;
  return p;
}

bool Exists(const std::string& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}

// Folders inside a walked tree are opened without following a link, so a
// link put in place of a folder is never entered, not even in a race.
constexpr int kFolderNoFollow = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The names in an open folder other than "." and ".."; the descriptor stays
// open and its own.
bool ListFolderAt(int folder, std::vector<std::string>& names) {
  names.clear();
  const int fd = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return false;
  DIR* d = ::fdopendir(fd);
  if (!d) {
    ::close(fd);
    return false;
  }
  ::rewinddir(d);
  while (const dirent* e = ::readdir(d)) {
    const std::string_view n = e->d_name;
    if (n != "." && n != "..") names.emplace_back(n);
  }
  ::closedir(d);
  return true;
}

// The folder part and the last name of a path ("/" and "" for "/").
std::pair<std::string, std::string> SplitPath(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// Removes the entry name of an open folder with everything in it. Whatever
// is not a folder (a link to one included) is unlinked itself.
int RemoveTreeAt(int parent, const char* name) {
  if (::unlinkat(parent, name, 0) == 0) return 0;
  const int unlinkErr = errno;
  if (unlinkErr == ENOENT) return 0;
  const int fd = ::openat(parent, name, kFolderNoFollow);
  if (fd < 0) return errno == ENOTDIR || errno == ELOOP ? unlinkErr : (errno == ENOENT ? 0 : errno);
  std::vector<std::string> names;
  int err = 0;
  if (ListFolderAt(fd, names)) {
    for (const std::string& n : names)
      if (int e = RemoveTreeAt(fd, n.c_str()); e && !err) err = e;
  } else {
    err = errno;
  }
  ::close(fd);
  if (::unlinkat(parent, name, AT_REMOVEDIR) != 0 && !err) err = errno;
  return err;
}

int RemoveTree(const std::string& path) {
  const auto [folder, name] = SplitPath(path);
  if (name.empty()) return EPERM;
  const int parent = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent < 0) return errno;
  const int err = RemoveTreeAt(parent, name.c_str());
  ::close(parent);
  return err;
}

std::string PercentEncode(std::string_view path) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : path) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '/' || c == '-' || c == '_' || c == '.' || c == '~' || c == '!' || c == '*' ||
                      c == '\'' || c == '(' || c == ')';
    if (keep) {
      out += char(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string TrashDate() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[80];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

std::string AbsolutePath(const std::string& path) {
  if (!path.empty() && path[0] == '/') return StripSlash(path);
  char* cwd = ::getcwd(nullptr, 0);
  std::string p = cwd ? cwd : "/";
  std::free(cwd);
  return StripSlash(Join(p, path));
}

bool MakeFolder(const std::string& p, mode_t mode) {
  return ::mkdir(p.c_str(), mode) == 0 || errno == EEXIST;
}

// An open descriptor, closed with its holder.
struct TFd {
  int fd = -1;
  explicit TFd(int f) : fd(f) {}
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  ~TFd() {
    if (fd >= 0) ::close(fd);
  }
};

// Opens (making it when missing, mode 0700) the folder name of an open
// folder, without following a link; -1 on failure.
int OpenSubFolder(int parent, const char* name) {
  if (::mkdirat(parent, name, 0700) != 0 && errno != EEXIST) return -1;
  return ::openat(parent, name, kFolderNoFollow);
}

// Renames path to the entry name of an open folder without replacing what
// is there; 0 or an errno.
int MoveNoReplace(const std::string& path, int folder, const std::string& name) {
  if (::renameat2(AT_FDCWD, path.c_str(), folder, name.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the flag.
  struct stat st;
  if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
  return ::renameat(AT_FDCWD, path.c_str(), folder, name.c_str()) == 0 ? 0 : errno;
}

// Moves path into trashDir (files/ and info/); infoPath is the Path value.
// The trash must be a folder of this user; it and its two folders are
// opened without following links, so nothing lands outside them.
// Returns 0 on success, else an errno.
int MoveIntoTrash(const std::string& path, const std::string& trashDir, const std::string& infoPath) {
  if (!MakeFolder(trashDir, 0700)) return errno;
  const TFd trash(::open(trashDir.c_str(), kFolderNoFollow));
  if (trash.fd < 0) return errno;
  struct stat ts;
  if (::fstat(trash.fd, &ts) != 0 || ts.st_uid != ::geteuid()) return EPERM;
  const TFd files(OpenSubFolder(trash.fd, "files"));
  if (files.fd < 0) return errno;
  const TFd info(OpenSubFolder(trash.fd, "info"));
  if (info.fd < 0) return errno;
  std::string base = path.substr(path.rfind('/') + 1);
  if (base.empty()) base = "folder";
  const std::string content =
      "[Trash Info]\nPath=" + PercentEncode(infoPath) + "\nDeletionDate=" + TrashDate() + "\n";
  for (int i = 1; i < 10000; ++i) {
    std::string name = base;
    if (i > 1) {
      name += '.';
      name += std::to_string(i);
    }
    const std::string infoFile = name + ".trashinfo";
    // The info file is made first, with O_EXCL, so two deletions never claim
    // one name.
    const int fd =
        ::openat(info.fd, infoFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return errno;
    }
    const bool written = ::write(fd, content.data(), content.size()) == ssize_t(content.size());
    ::close(fd);
    const int err = written ? MoveNoReplace(path, files.fd, name) : EIO;
    if (err == 0) return 0;
    ::unlinkat(info.fd, infoFile.c_str(), 0);
    if (err == EEXIST) continue;
    return err;
  }
  return EEXIST;
}

// The top folder of the mount that holds path: the last ancestor on the same
// device.
std::string MountTop(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return "/";
  std::string top = path;
  while (top != "/") {
    std::size_t slash = top.rfind('/');
    std::string parent = slash == 0 ? "/" : top.substr(0, slash);
    struct stat ps;
    if (::stat(parent.c_str(), &ps) != 0 || ps.st_dev != st.st_dev) break;
    top = parent;
  }
  return top;
}

// The code of a failed copy step: never 0, and EPERM comes back as EACCES
// to stay apart from 1.
int CopyError(int err) {
  if (err == 0) return EIO;
  return err == EPERM ? EACCES : err;
}

// A random suffix for a temporary name.
std::string TemporarySuffix() {
  static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[6] = {};
  if (::getrandom(bytes, sizeof bytes, 0) != ssize_t(sizeof bytes)) {
    const unsigned long v = (unsigned long)(::getpid()) * 2654435761u ^ (unsigned long)(std::time(nullptr));
    for (std::size_t i = 0; i < sizeof bytes; ++i) bytes[i] = (unsigned char)(v >> (i * 5));
  }
  std::string out(sizeof bytes, 'X');
  for (std::size_t i = 0; i < sizeof bytes; ++i) out[i] = kChars[bytes[i] % (sizeof kChars - 1)];
  return out;
}

// Copies the regular file name of the open folder src over the entry of the
// same name in the open folder dst: written to a new temporary name there
// and renamed, so a link at the name is replaced, never written through.
// A link in the source is copied as the file it names; what is not a
// regular file is skipped.
int CopyFileAt(int src, int dst, const std::string& name) {
  const int in = ::openat(src, name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (in < 0) return CopyError(errno);
  struct stat st;
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(in);
    return 0;
  }
  std::string temp;
  int out = -1;
  for (int attempt = 0; attempt < 100 && out < 0; ++attempt) {
    temp = name + "." + TemporarySuffix();
    out = ::openat(dst, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (out < 0 && errno != EEXIST) break;
  }
  if (out < 0) {
    const int e = errno;
    ::close(in);
    return CopyError(e);
  }
  int err = 0;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(in, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    ssize_t done = 0;
    while (done < n) {
      const ssize_t w = ::write(out, buf + done, std::size_t(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        err = errno;
        break;
      }
      done += w;
    }
    if (err) break;
  }
  ::close(in);
  if (::close(out) != 0 && !err) err = errno;
  if (!err && ::renameat(dst, temp.c_str(), dst, name.c_str()) != 0) err = errno;
  if (err) {
    ::unlinkat(dst, temp.c_str(), 0);
    return CopyError(err);
  }
  return 0;
}

// Copies the tree of the open folder src into the open folder dst.
int CopyFolderAt(int src, int dst) {
  std::vector<std::string> names;
  if (!ListFolderAt(src, names)) return CopyError(errno);
  for (const std::string& n : names) {
    struct stat st;
    if (::fstatat(src, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    int rc = 0;
    if (S_ISDIR(st.st_mode)) {
      // The destination folder is made when missing; a link or a file at its
      // name is code 1.
      if (::mkdirat(dst, n.c_str(), 0755) != 0 && errno != EEXIST) return 1;
      const int to = ::openat(dst, n.c_str(), kFolderNoFollow);
      if (to < 0) return 1;
      const int from = ::openat(src, n.c_str(), kFolderNoFollow);
      if (from >= 0) {  // else it became a link meanwhile: not entered
        rc = CopyFolderAt(from, to);
        ::close(from);
      }
      ::close(to);
    } else if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) {
      rc = CopyFileAt(src, dst, n);
    }
    if (rc) return rc;
  }
  return 0;
}

}  // namespace

std::string XdgDataHome() {
  std::string v = AbsoluteEnv("XDG_DATA_HOME");
  return v.empty() ? StripSlash(Join(Home(), ".local/share")) : v;
}

std::string XdgConfigHome() {
  std::string v = AbsoluteEnv("XDG_CONFIG_HOME");
  return v.empty() ? StripSlash(Join(Home(), ".config")) : v;
}

std::string XdgUserDir(const char* key, const char* fallback) {
  // Lines of user-dirs.dirs read: XDG_DESKTOP_DIR="$HOME/Desktop"
  std::vector<uint8_t> data;
  const std::string home = StripSlash(Home());
  if (ReadWholeFile(XdgConfigHome() + "/user-dirs.dirs", data)) {
    const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
    const std::string_view k = key;
    std::size_t pos = 0;
    while (pos < text.size()) {
      std::size_t end = text.find('\n', pos);
      if (end == std::string_view::npos) end = text.size();
      std::string_view line = text.substr(pos, end - pos);
      pos = end + 1;
      if (line.size() < k.size() + 3 || line.substr(0, k.size()) != k || line[k.size()] != '=') continue;
      std::string_view v = line.substr(k.size() + 1);
      if (v.size() < 2 || v.front() != '"' || v.back() != '"') continue;
      v = v.substr(1, v.size() - 2);
      if (v.substr(0, 5) == "$HOME") return StripSlash(home + std::string(v.substr(5)));
      if (!v.empty() && v[0] == '/') return StripSlash(std::string(v));
    }
  }
  return StripSlash(Join(home, fallback));
}

void GetSpecialFolderPath(int index, std::string& path) {
  switch (index) {
    case 0:
    case 1: path = XdgDataHome() + "/applications"; break;
    case 2: path.assign(1, '/'); break;
    case 3:
    case 8: path = XdgUserDir("XDG_DESKTOP_DIR", "Desktop"); break;
    case 4: path = XdgUserDir("XDG_DOCUMENTS_DIR", "Documents"); break;
    case 5: path = XdgConfigHome(); break;
    case 6: path.clear(); break;
    case 7: path = XdgUserDir("XDG_TEMPLATES_DIR", "Templates"); break;
    case 9: path = "/opt"; break;
    case 10: {
      const char* v = std::getenv("XDG_DATA_DIRS");
      std::string first = v ? std::string(v).substr(0, std::string(v).find(':')) : "";
      path = !first.empty() && first[0] == '/' ? StripSlash(first) : "/usr/local/share";
      break;
    }
    case 11: path = XdgDataHome(); break;
    case 12: path = XdgUserDir("XDG_PUBLICSHARE_DIR", "Public"); break;
    default: return;
  }
}

std::string ResolveShortcut(const std::string& path) { return path; }

int DeleteFolder(const std::string& path) {
  if (path.empty() || !Exists(path)) return 0;
  const std::string abs = AbsolutePath(path);
  if (abs == "/") return EPERM;
  // The home trash, when the folder is on its file system.
  const std::string homeTrash = XdgDataHome() + "/Trash";
  MakeFolder(XdgDataHome(), 0700);
  struct stat a, b;
  if (::lstat(abs.c_str(), &a) == 0 && ::stat(XdgDataHome().c_str(), &b) == 0 && a.st_dev == b.st_dev) {
    if (MoveIntoTrash(abs, homeTrash, abs) == 0) return 0;
  } else {
    // Else the trash at the top of the folder's mount: $top/.Trash-$uid,
    // with paths relative to the top.
    const std::string top = MountTop(abs);
    const std::string trash = (top == "/" ? "" : top) + "/.Trash-" + std::to_string(::getuid());
    const std::string rel = top == "/" ? abs.substr(1) : abs.substr(top.size() + 1);
    if (MoveIntoTrash(abs, trash, rel) == 0) return 0;
  }
  return RemoveTree(abs);
}

void DeleteFilesInFolder(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  std::vector<std::string> names;
  // unlinkat without AT_REMOVEDIR removes anything but a folder (a link
  // itself, never its target) and leaves folders alone.
  if (ListFolderAt(fd, names))
    for (const std::string& n : names) ::unlinkat(fd, n.c_str(), 0);
  ::close(fd);
}

int CopyFolder(const std::string& source, const std::string& destination) {
  // The destination is made when missing and never entered through a link.
  if (::mkdir(destination.c_str(), 0755) != 0 && errno != EEXIST) return 1;
  const int dst = ::open(destination.c_str(), kFolderNoFollow);
  if (dst < 0) return 1;
  const int src = ::open(source.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (src < 0) {
    const int e = errno;
    ::close(dst);
    return CopyError(e);
  }
  const int rc = CopyFolderAt(src, dst);
  ::close(src);
  ::close(dst);
  return rc;
}

std::string BrowseForFolder(TBrowseForFolderHook hook, const std::string& title, int rootIndex,
                            const std::string& initialFolder) {
  if (rootIndex < 0 || rootIndex > 10) return {};
  std::string root;
  GetSpecialFolderPath(rootIndex, root);
  if (root.empty() || !hook) return {};
  return hook(title, root, initialFolder);
}

}  // namespace kv
