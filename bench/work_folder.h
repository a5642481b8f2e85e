// A benchmark's own work folder, made as a user's first start makes it.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <string>

#include "program/settings.h"
#include "program/start_up.h"

namespace kvbench {

// Points HOME and the data folders at `root`, starts the work folder of the
// program beside its Init folder and stores the settings as `set` leaves
// them; false when the work folder cannot be made.
inline bool MakeWorkFolder(const std::string& root, const std::string& program,
                           const std::function<void(kv::TSettings&)>& set) {
  setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", root.c_str(), 1);
  setenv("HOME", root.c_str(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  kv::TProgramContext context;
  context.work.InitFolder = std::filesystem::path(program).parent_path().string() + "/Init";
  kv::TWindowPlacement window;
  if (kv::StartWorkFolderAndSettings(context, window) != 0) return false;
  if (set) set(context.settings);
  return kv::SaveSettings(context.run, context.settings, kv::SettingsPath(context.work), window) == 0;
}

}  // namespace kvbench
