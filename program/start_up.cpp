#include "program/start_up.h"

#include "program/error_report.h"

namespace kv {

int StartWorkFolderAndSettings(TWorkFolder& wf, TSettings& s, TPenTables& pens, TWindowPlacement& window) {
  std::string message;
  if (SetUpWorkFolder(wf, message) != 0) {
    ReportError(message);
    return 1;
  }
  RunState().WorkFolder = wf.Folder;
  const std::string path = SettingsPath(wf);
  int rc = InitSettings(s, pens, path, wf.Folder, window);
  if (rc == stVersionMismatch) {
    if (ReseedWorkFolder(wf, message) != 0) {
      ReportError(message);
      return 1;
    }
    rc = InitSettings(s, pens, path, wf.Folder, window);
  }
  if (rc != stOk) {
    ReportError(path + " : Can not open file !");
    return 1;
  }
  return 0;
}

}  // namespace kv
