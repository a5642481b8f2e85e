// The start-up steps that prepare the work folder and the settings: the work
// folder is created and seeded, the settings file is read, and a settings
// file of another version makes the Init folder be copied in again.
#pragma once

#include <string>

#include "program/program_context.h"

namespace kv {

// Fills program.work (its InitFolder must be set; FindInitFolder gives the
// installed one), sets program.run.WorkFolder and reads the settings into
// program.settings and program.pens. A fatal error is reported through
// ReportError and gives 1; else 0.
int StartWorkFolderAndSettings(TProgramContext& program, TWindowPlacement& window);

inline std::string SettingsPath(const TWorkFolder& wf) { return wf.Folder + "/" + kSettingsFileName; }

}  // namespace kv
