#include "program/work_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

#include "platform/file_util.h"
#include "platform/process.h"
#include "platform/shell_folders.h"

#ifndef KORVANE_INSTALL_DATADIR
#define KORVANE_INSTALL_DATADIR "/usr/local/share"
#endif

namespace kv {

namespace {

bool IsDir(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}

// "Can not copy folder !", the code and its text when there is one, then
// both folders.
std::string CopyFailure(const TWorkFolder& wf, int code) {
  std::string m = "Can not copy folder !";
  if (code) {
    m += ' ';
    m += std::to_string(code);
    m += " (" + ErrorText(code) + ")";
  }
  m += "\r\nFrom:";
  m += wf.InitFolder;
  m += "\r\nTo  :";
  m += wf.Folder;
  return m;
}

// ": Can not create folder !", the folder and the system's reason.
std::string CreateFailure(const std::string& folder, int err) {
  return ": Can not create folder !\r\n" + folder + " (" + ErrorText(err) + ")";
}

// Makes `path` and every missing folder above it; the ones made are private
// to the user. Returns 0 or the errno, with the folder that failed.
int MakeFolders(const std::string& path, std::string& failed) {
  if (IsDir(path)) return 0;
  std::size_t pos = path.find_first_not_of('/');
  while (pos != std::string::npos) {
    const std::size_t slash = path.find('/', pos);
    const std::string part = path.substr(0, slash);
    if (!IsDir(part) && ::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
      failed = part;
      return errno;
    }
    if (!IsDir(part)) {
      failed = part;
      return ENOTDIR;
    }
    pos = slash == std::string::npos ? slash : path.find_first_not_of('/', slash);
  }
  return 0;
}

bool ListNames(const std::string& folder, std::vector<std::string>& names) {
  DIR* d = ::opendir(folder.c_str());
  if (!d) return false;
  while (const dirent* e = ::readdir(d)) {
    const std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  ::closedir(d);
  // "Temp" is what says a work folder is seeded: it comes last, so that a
  // seed cut short is made again by the next start.
  std::stable_partition(names.begin(), names.end(), [](const std::string& n) { return n != "Temp"; });
  return true;
}

// Holds the work folder's lock (flock on the folder itself) for one start's
// look at it and its seeding, so that runs starting together seed it once
// and none reads it half seeded.
class TFolderLock {
 public:
  explicit TFolderLock(const std::string& folder)
      : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd_ >= 0)
      while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
  }
  ~TFolderLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  TFolderLock(const TFolderLock&) = delete;
  TFolderLock& operator=(const TFolderLock&) = delete;

 private:
  int fd_;
};

// Copies the files of the Init tree that the work folder lacks. Nothing that
// exists in the work folder (a file, a folder, a link) is written to or
// entered unless it is a real folder. Returns 0, 1 when a folder cannot be
// made, or the errno of the failing file.
int CopyMissing(const std::string& from, const std::string& to) {
  struct stat dst;
  if (::lstat(to.c_str(), &dst) != 0) {
    if (::mkdir(to.c_str(), 0777) != 0) return 1;
  } else if (!S_ISDIR(dst.st_mode)) {
    return 0;  // something of the user's own stands there: left alone
  }
  std::vector<std::string> names;
  if (!ListNames(from, names)) return errno == EPERM ? EACCES : (errno ? errno : EIO);
  for (const std::string& n : names) {
    const std::string src = from + "/" + n, out = to + "/" + n;
    struct stat st;
    if (::stat(src.c_str(), &st) != 0) continue;
    int rc = 0;
    if (S_ISDIR(st.st_mode)) {
      rc = CopyMissing(src, out);
    } else if (S_ISREG(st.st_mode) && !Exists(out)) {
      std::vector<uint8_t> data;
      if (!ReadWholeFile(src, data)) {
        rc = errno ? errno : EIO;
      } else {
        TReplacingFile file(out);
        rc = file.Open();
        if (!rc) rc = WriteAll(file.fd(), data.data(), data.size());
        if (!rc) rc = file.Commit(false);
        if (rc == EEXIST) rc = 0;  // made meanwhile: it is the user's
      }
    }
    if (rc == EPERM) rc = EACCES;
    if (rc) return rc;
  }
  return 0;
}

int Seed(TWorkFolder& wf) {
  const int rc = wf.InitFolder.empty() ? ENOENT : CopyMissing(wf.InitFolder, wf.Folder);
  if (rc == 0) wf.Seeded = true;
  return rc;
}

}  // namespace

std::string FindInitFolder() {
  const std::string prog = ProgramFolder();
  if (!prog.empty()) {
    if (IsDir(prog + "/Init")) return prog + "/Init";
    if (IsDir(prog + "/../share/korvane/Init")) return prog + "/../share/korvane/Init";
  }
  const std::string installed = std::string(KORVANE_INSTALL_DATADIR) + "/korvane/Init";
  if (IsDir(installed)) return installed;
  return {};
}

std::string DatedBackupName(const std::string& path, long long unixSeconds) {
  const std::time_t t = std::time_t(unixSeconds);
  std::tm tm{};
  localtime_r(&t, &tm);
  char date[16];
  std::snprintf(date, sizeof date, "%04d%02d%02d", (tm.tm_year + 1900) % 10000, (tm.tm_mon + 1) % 100,
                tm.tm_mday % 100);
  return path + ".bak-" + date;
}

int SetUpWorkFolder(TWorkFolder& wf, std::string& message) {
  std::string local;
  GetSpecialFolderPath(11, local);
  wf.MakerFolder = local + "/Tamberlyn";
  wf.Folder = wf.MakerFolder + "/Korvane";
  wf.Seeded = false;
  bool seed = false;
  if (!IsDir(wf.Folder)) {
    // A new account may lack every folder on the way ($HOME/.local too).
    std::string failed;
    const int err = MakeFolders(wf.Folder, failed);
    if (err) {
      // The message names the maker folder for a failure up to it.
      message = CreateFailure(failed.size() <= wf.MakerFolder.size() ? wf.MakerFolder : wf.Folder, err);
      return 1;
    }
    seed = true;
  }
  // Another start may be seeding the folder now: its seed ends before this
  // one looks.
  const TFolderLock lock(wf.Folder);
  if (!IsDir(wf.Folder + "/Temp")) seed = true;
  if (!seed) return 0;
  const int rc = Seed(wf);
  if (rc != 0) {
    message = CopyFailure(wf, rc);
    return 1;
  }
  return 0;
}

int ReseedWorkFolder(TWorkFolder& wf, const std::string& replaced, std::string& backup,
                     std::string& message) {
  backup.clear();
  message.clear();
  const TFolderLock lock(wf.Folder);
  const std::string path = wf.Folder + "/" + replaced;
  // Without a copy in the Init folder the user's file stays where it is
  // (the caller finds it still unusable).
  if (!wf.InitFolder.empty() && Exists(wf.InitFolder + "/" + replaced) && Exists(path)) {
    const std::string dated = DatedBackupName(path, std::time(nullptr));
    std::string name = dated;
    for (int n = 2; Exists(name) && n < 1000; ++n) name = dated + "-" + std::to_string(n);
    if (Exists(name) || std::rename(path.c_str(), name.c_str()) != 0) {
      message = CopyFailure(wf, 0);
      return 1;
    }
    backup = name;
  }
  if (Seed(wf) != 0) {
    message = CopyFailure(wf, 0);
    return 1;
  }
  return 0;
}

std::string SharedTemporaryFolder(const std::string& workFolder) {
  if (!workFolder.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(workFolder + "/Temp", ec);
    if (!ec) return workFolder + "/Temp";
  }
  return SystemTemporaryFolder();
}

std::string TemporaryFolder(const std::string& workFolder) {
  const std::string shared = SharedTemporaryFolder(workFolder);
  // One private folder per shared folder, for the life of the process.
  static std::mutex guard;
  static std::map<std::string, std::unique_ptr<TPrivateFolder>> folders;
  const std::lock_guard<std::mutex> lock(guard);
  std::unique_ptr<TPrivateFolder>& folder = folders[shared];
  if (folder && ::access(folder->path().c_str(), W_OK | X_OK) == 0) return folder->path();
  auto made = std::make_unique<TPrivateFolder>();
  if (made->Make(shared, std::string(kProgramRunPrefixes[0])) != 0) return shared;
  folder = std::move(made);
  return folder->path();
}

}  // namespace kv
