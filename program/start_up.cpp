#include "program/start_up.h"

#include <cstdio>

#include "platform/file_util.h"
#include "program/work_folder.h"

namespace kv {

int StartWorkFolderAndSettings(TProgramContext& program, TWindowPlacement& window) {
  TWorkFolder& wf = program.work;
  std::string message;
  if (SetUpWorkFolder(wf, message) != 0) {
    // Without a work folder there is no log: the reason also goes to
    // standard error when a window shows it.
    if (program.run.RunMode == ' ') std::fprintf(stderr, "%s\n", message.c_str());
    ReportError(program.run, message);
    return 1;
  }
  program.run.WorkFolder = wf.Folder;
  // What killed runs of the program and of the converter left behind.
  RemoveDeadRunEntries(SharedTemporaryFolder(wf.Folder), kProgramRunPrefixes);
  RemoveDeadRunEntries(SystemTemporaryFolder(), kConverterRunPrefixes);
  const std::string path = SettingsPath(wf);
  int rc = InitSettings(program.settings, program.pens, path, wf.Folder, window);
  if (rc == stVersionMismatch || rc == stDamaged) {
    // The Init folder's settings file takes the place of this one, which is
    // kept as a dated backup; every other file of the user stays.
    std::string backup;
    if (ReseedWorkFolder(wf, kSettingsFileName, backup, message) != 0) {
      ReportError(program.run, message);
      return 1;
    }
    if (!backup.empty())
      AppendErrorLog(program.run, path + (rc == stDamaged ? " : damaged" : " : another version") +
                                      "; the Init folder's copy is used and the old file is kept as " +
                                      backup);
    rc = InitSettings(program.settings, program.pens, path, wf.Folder, window);
  }
  if (rc != stOk) {
    ReportError(program.run, path + " : Can not open file !");
    return 1;
  }
  return 0;
}

}  // namespace kv
