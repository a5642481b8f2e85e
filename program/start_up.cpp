#include "program/start_up.h"

namespace kv {

int StartWorkFolderAndSettings(TProgramContext& program, TWindowPlacement& window) {
  TWorkFolder& wf = program.work;
  std::string message;
  if (SetUpWorkFolder(wf, message) != 0) {
    ReportError(program.run, message);
    return 1;
  }
  program.run.WorkFolder = wf.Folder;
  const std::string path = SettingsPath(wf);
  int rc = InitSettings(program.settings, program.pens, path, wf.Folder, window);
  if (rc == stVersionMismatch) {
    if (ReseedWorkFolder(wf, message) != 0) {
      ReportError(program.run, message);
      return 1;
    }
    rc = InitSettings(program.settings, program.pens, path, wf.Folder, window);
  }
  if (rc != stOk) {
    ReportError(program.run, path + " : Can not open file !");
    return 1;
  }
  return 0;
}

}  // namespace kv
