#include "program/work_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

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

// "Can not copy folder !", the code when there is one, then both folders.
std::string CopyFailure(const TWorkFolder& wf, int code) {
  std::string m = "Can not copy folder !";
  if (code) {
    m += ' ';
    m += std::to_string(code);
  }
  m += "\r\nFrom:";
  m += wf.InitFolder;
  m += "\r\nTo  :";
  m += wf.Folder;
  return m;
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

int SetUpWorkFolder(TWorkFolder& wf, std::string& message) {
  std::string local;
  GetSpecialFolderPath(11, local);
  wf.MakerFolder = local + "/Tamberlyn";
  wf.Folder = wf.MakerFolder + "/Korvane";
  wf.Seeded = false;
  bool seed = false;
  if (IsDir(wf.MakerFolder)) {
    if (!IsDir(wf.Folder)) {
      if (::mkdir(wf.Folder.c_str(), 0755) != 0) {
        message = ": Can not create folder !\r\n" + wf.Folder;
        return 1;
      }
      seed = true;
    }
    if (!IsDir(wf.Folder + "/Temp")) seed = true;
  } else {
    // The local application-data folder itself may be missing on a new
    // account; it is created like the maker folder.
    if (!IsDir(local)) ::mkdir(local.c_str(), 0700);
    if (::mkdir(wf.MakerFolder.c_str(), 0755) != 0) {
      message = ": Can not create folder !\r\n" + wf.MakerFolder;
      return 1;
    }
    if (::mkdir(wf.Folder.c_str(), 0755) != 0) {
      message = ": Can not create folder !\r\n" + wf.Folder;
      return 1;
    }
    seed = true;
  }
  if (!seed) return 0;
  const int rc = wf.InitFolder.empty() ? ENOENT : CopyFolder(wf.InitFolder, wf.Folder);
  if (rc != 0) {
    message = CopyFailure(wf, rc);
    return 1;
  }
  wf.Seeded = true;
  return 0;
}

int ReseedWorkFolder(TWorkFolder& wf, std::string& message) {
  if (wf.InitFolder.empty() || CopyFolder(wf.InitFolder, wf.Folder) != 0) {
    message = CopyFailure(wf, 0);
    return 1;
  }
  wf.Seeded = true;
  return 0;
}

}  // namespace kv
