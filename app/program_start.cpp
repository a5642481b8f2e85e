/*
 * Brings a run from the command line's options to loaded settings and a comment store that can
 * convert drawings. The plot option goes into the settings before StartProgram reads them; the
 * converter is bound once the work folder is known, because its temporary folder is derived from
 * that.
 */
#include "app/program_start.h"

#include <unistd.h>

#include "comments/comment_store.h"
#include "importers/importers.h"
#include "platform/process.h"
#include "program/start_up.h"
#include "program/work_folder.h"

namespace kv {

void ApplyPlotOption(TSettings& settings, const TPlotOption& option) {
  settings.PenTableNumber = option.PenTableNumber;
  settings.PlotPositionX = option.PlotPositionX;
  settings.PlotPositionY = option.PlotPositionY;
  // 9 stands for a position that was not given; the margins already in the settings then stay as
  // they are.
  if (option.PlotPositionX != 9) {
    settings.PaperMarginTop = option.MarginTop;
    settings.PaperMarginBottom = option.MarginBottom;
    settings.PaperMarginRight = option.MarginRight;
    settings.PaperMarginLeft = option.MarginLeft;
  }
}

int StartProgram(TProgramContext& program, TWindowPlacement& window) {
  if (program.work.InitFolder.empty()) program.work.InitFolder = FindInitFolder();
  RegisterImporters(program.importers);
  // A failure returns before the folder change, so the current folder is still the caller's.
  if (StartWorkFolderAndSettings(program, window) != 0) return 1;
  // Relative names of the settings are taken from the work folder; the
  // command line's names were made absolute before. A folder that cannot
  // be entered leaves the current one.
  [[maybe_unused]] const int entered = chdir(program.work.Folder.c_str());
  return 0;
}

void BindDrawingConverter(TProgramContext& program, std::function<void()> saveSettings) {
  TCommentStore* store = program.comments.Store.get();
  const std::string self = ProgramFolder() + "/korvane";
  // Without a store or an executable program file, the store's conversion service is left as it
  // was.
  if (!store || ::access(self.c_str(), X_OK) != 0) return;
  TDrawingConverter c;
  c.Program = self;
  // The path is copied here; a later change of the work folder does not reach the bound converter.
  c.TempFolder = program.work.Folder + "/Temp";
  c.SaveSettings = std::move(saveSettings);
  SetDrawingConverter(*store, std::move(c));
}

void SetDrawingConverter(TCommentStore& store, TDrawingConverter converter) {
  // The closure owns the converter, so it lasts as long as the store's service does; binding again
  // replaces it.
  store.Services.ConvertDrawing = [c = std::move(converter)](
                                      const std::string& drawing,
                                      const std::function<void(const std::string&)>& read) {
    return ConvertDrawingToComments(c, drawing, read);
  };
}

}  // namespace kv
