#include "platform/shell_folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string_view>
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

bool IsDirNoFollow(const std::string& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}

// Lists the names in a folder other than "." and "..".
bool ListFolder(const std::string& folder, std::vector<std::string>& names) {
  names.clear();
  DIR* d = ::opendir(folder.c_str());
  if (!d) return false;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view n = e->d_name;
    if (n != "." && n != "..") names.emplace_back(n);
  }
  ::closedir(d);
  return true;
}

// Removes a tree without following links: a link is unlinked itself.
int RemoveTree(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? 0 : errno;
  if (!S_ISDIR(st.st_mode)) return ::unlink(path.c_str()) == 0 ? 0 : errno;
  std::vector<std::string> names;
  int err = 0;
  if (ListFolder(path, names))
    for (const std::string& n : names)
      if (int e = RemoveTree(Join(path, n)); e && !err) err = e;
  if (::rmdir(path.c_str()) != 0 && !err) err = errno;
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

// Moves path into trashDir (files/ and info/); infoPath is the Path value.
// Returns 0 on success, else an errno.
int MoveIntoTrash(const std::string& path, const std::string& trashDir, const std::string& infoPath) {
  const std::string files = trashDir + "/files", info = trashDir + "/info";
  if (!MakeFolder(trashDir, 0700) || !MakeFolder(files, 0700) || !MakeFolder(info, 0700)) return errno;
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
    const std::string infoFile = info + "/" + name + ".trashinfo";
    // The info file is made first, with O_EXCL, so two deletions never claim
    // one name.
    const int fd = ::open(infoFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return errno;
    }
    const bool written = ::write(fd, content.data(), content.size()) == ssize_t(content.size());
    ::close(fd);
    const std::string target = files + "/" + name;
    if (written && !Exists(target) && std::rename(path.c_str(), target.c_str()) == 0) return 0;
    const int err = written ? (Exists(target) ? EEXIST : errno) : EIO;
    ::unlink(infoFile.c_str());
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

int CopyFileReplacing(const std::string& src, const std::string& dst) {
  const int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return errno;
  std::string tmpl = dst + ".XXXXXX";
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  const int out = ::mkstemp(name.data());
  if (out < 0) {
    const int e = errno;
    ::close(in);
    return e;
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
  if (!err && ::chmod(name.data(), 0644) != 0) err = errno;
  if (!err && std::rename(name.data(), dst.c_str()) != 0) err = errno;
  if (err) ::unlink(name.data());
  return err;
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
    struct stat ts;
    const bool usable = ::lstat(trash.c_str(), &ts) != 0 || (S_ISDIR(ts.st_mode) && ts.st_uid == ::getuid());
    if (usable && MoveIntoTrash(abs, trash, rel) == 0) return 0;
  }
  return RemoveTree(abs);
}

void DeleteFilesInFolder(const std::string& path) {
  std::vector<std::string> names;
  if (!ListFolder(path, names)) return;
  for (const std::string& n : names) {
    const std::string p = Join(path, n);
    if (!IsDirNoFollow(p)) ::unlink(p.c_str());
  }
}

int CopyFolder(const std::string& source, const std::string& destination) {
  if (!IsDirNoFollow(destination) && ::mkdir(destination.c_str(), 0755) != 0 && errno != EEXIST) return 1;
  std::vector<std::string> names;
  if (!ListFolder(source, names)) return errno == EPERM ? EACCES : (errno ? errno : EIO);
  for (const std::string& n : names) {
    const std::string from = Join(source, n), to = Join(destination, n);
    struct stat st;
    if (::lstat(from.c_str(), &st) != 0) continue;
    int rc = 0;
    if (S_ISDIR(st.st_mode)) {
      rc = CopyFolder(from, to);
    } else if (S_ISREG(st.st_mode) ||
               (S_ISLNK(st.st_mode) && ::stat(from.c_str(), &st) == 0 && S_ISREG(st.st_mode))) {
      rc = CopyFileReplacing(from, to);
      if (rc == EPERM) rc = EACCES;
    }
    if (rc) return rc;
  }
  return 0;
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
