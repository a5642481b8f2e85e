// The work folder "Tamberlyn/Korvane" under the user's local application-data
// folder ($XDG_DATA_HOME), seeded from the Init folder that the program
// installs: on the first start, when its "Temp" folder is missing, and again
// when the settings file belongs to another version.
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
  bool Seeded = false;      // the Init folder was copied in
};

// Creates the maker and work folders when missing and seeds the work folder
// from the Init folder when it was created or has no "Temp". Returns 0, or
// 1 with the message of the fatal error.
int SetUpWorkFolder(TWorkFolder& wf, std::string& message);

// Copies the Init folder into the work folder again (for a settings file of
// another version). Returns 0, or 1 with the message.
int ReseedWorkFolder(TWorkFolder& wf, std::string& message);

}  // namespace kv
