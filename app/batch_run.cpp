#include "app/batch_run.h"

#include "comments/comment_layer.h"
#include "model/drawing.h"
#include "program/settings.h"
#include "program/start_up.h"

namespace kv {

TBatchRunResult RunBatch(const TBatchRunRequest& request) {
  TBatchRunResult result;
  TProgramContext program;
  TWindowPlacement window;
  program.work.InitFolder = request.initFolder;
  program.run.RunMode = request.conversion.letter;
  ApplyPlotOption(program.settings, request.plot);
  // A start that failed has reported why and writes no settings.
  if (StartProgram(program, window) != 0) return result;
  result.started = true;

  // The program's drawing and comment store, as every run has them; there
  // is no drawing window to convert a view into comments.
  TDrawing drawing(InterpretOptionsOf(program.settings), &program.pens);
  InstallCommentLayer(program, drawing);
  program.comments.HasDrawingWindow = [] { return false; };
  const std::string settingsPath = SettingsPath(program.work);
  BindDrawingConverter(program, [&program, &window, &settingsPath] {
    SaveSettings(program.run, program.settings, settingsPath, window);
  });

  result.exitStatus = ConvertWithoutThumbnails(program, request.conversion);

  result.settingsWritten = SaveSettings(program.run, program.settings, settingsPath, window) == 0;
  return result;
}

int ConvertWithoutThumbnails(TProgramContext& program, const TBatchRequest& request) {
  const uint8_t thumbnailMode = program.settings.ThumbnailMode;
  program.settings.ThumbnailMode = 0;
  const int status = RunBatchConversion(program, request);
  program.settings.ThumbnailMode = thumbnailMode;
  return status;
}

}  // namespace kv
