// The work folder "Tamberlyn/Korvane" under the user's local application-data
// folder ($XDG_DATA_HOME), seeded from the Init folder that the program
// installs: on the first start, when its "Temp" folder is missing, and again
// when the settings file belongs to another version or is damaged. Seeding
// copies only the files that are missing, so the user's settings and pen
// tables stay; a settings file that has to give way is kept beside the new
// one as a dated backup.
#pragma once

#include <string>

namespace kv {

// The Init folder: beside the program, then <program>/../share/korvane/Init,
// then under the install prefix. Empty when none exists.
std::string FindInitFolder();

struct TWorkFolder {
  std::string InitFolder;
  std::string MakerFolder;  // $XDG_DATA_HOME/Tamberlyn
  std::string Folder;       // $XDG_DATA_HOME/Tamberlyn/Korvane
  bool Seeded = false;      // files of the Init folder were copied in
};

// Creates the maker and work folders when missing (with every folder on
// the way; the work folder is private to the user, 0700) and seeds the work
// folder from the Init folder when it was created or has no "Temp". Returns
// 0, or 1 with the message of the fatal error.
int SetUpWorkFolder(TWorkFolder& wf, std::string& message);

// Seeds the work folder again and replaces the file `replaced` (a name in
// the work folder, e.g. the settings file) by the Init folder's copy; the
// old file is renamed to "<name>.bak-YYYYMMDD" (a number follows when that
// exists), whose path comes back in `backup` (empty when there was no old
// file). Returns 0, or 1 with the message.
int ReseedWorkFolder(TWorkFolder& wf, const std::string& replaced, std::string& backup, std::string& message);

// The name of a dated backup beside `path` for the local date of unixSeconds:
// "<path>.bak-YYYYMMDD".
std::string DatedBackupName(const std::string& path, long long unixSeconds);

// The folder the runs' folders lie in: the work folder's "Temp" (made when
// missing), else $TMPDIR, else /tmp.
std::string SharedTemporaryFolder(const std::string& workFolder);
// Where the temporary files of this process go (archive members, PDF pages,
// converted drawings, DWG scratch): a private folder
// "<shared>/conv-<pid>-XXXXXX" (mode 0700), made at its first use and locked
// while the process lives, so that two runs at once never meet in it. It
// goes with everything in it when the process ends; one a killed process
// left is removed by the next start (RemoveDeadRunEntries). The shared
// folder itself when the private one cannot be made. Callers make unique
// names in it.
std::string TemporaryFolder(const std::string& workFolder);

}  // namespace kv
