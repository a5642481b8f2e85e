#include "ui/pending_layers.h"

#include "program/error_report.h"

namespace kv {

TSaveAnswer QuerySaveComment() { return TSaveAnswer::No; }

void InitCommentStore() {}

bool Check_Open_ARC(std::string& path, bool& archive) {
  archive = false;
  return true;
}

void RotateDrawing(TDrawing& drawing, int fromRotation, int toRotation) {}

int WriteCommentFile(TProgramContext& program, const std::string& path) {
  ReportError(program.run,
              "Comment File=" + path + " write error ! (comments are not available in this build)");
  return 1;
}

void CalibrateScaleFromTestPlot(const std::string& pdfPath) {}

}  // namespace kv
