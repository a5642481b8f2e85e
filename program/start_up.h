// The start-up steps that prepare the work folder and the settings: the work
// folder is created and seeded, the settings file is read, and a settings
// file of another version makes the Init folder be copied in again.
#pragma once

#include <string>

#include "program/pen_tables.h"
#include "program/settings.h"
#include "program/work_folder.h"

namespace kv {

// Fills wf (InitFolder must be set; FindInitFolder gives the installed one),
// sets RunState().WorkFolder and reads the settings into s and pens. A fatal
// error is reported through ReportError and gives 1; else 0.
int StartWorkFolderAndSettings(TWorkFolder& wf, TSettings& s, TPenTables& pens, TWindowPlacement& window);

inline std::string SettingsPath(const TWorkFolder& wf) { return wf.Folder + "/" + kSettingsFileName; }

}  // namespace kv
