#include "ui/open_drawing.h"

#include <cerrno>
#include <cstring>

#include "interpreter/error_report.h"
#include "interpreter/interpret.h"

namespace kv {

int OpenDrawingFile(TDrawing& drawing, const std::string& path) {
  RunState().CurrentFileName = path;
  errno = 0;
  const int rc = InterpretFile(drawing, path);
  if (rc == irCannotOpen) {
    ReportError(path + " open error ! (" + std::strerror(errno) + ")");
    return rc;
  }
  if (rc == irOutOfMemory) {
    ReportError("Out of memory while reading " + path);
    return rc;
  }
  if (drawing.HpglErrorCount > 0) {
    ReportError("HPGL Data Error Count=" + std::to_string(drawing.HpglErrorCount));
  }
  return 0;
}

}  // namespace kv
