#include "ui/drawing_conversion.h"

#include <unistd.h>

#include <QRect>

#include "comments/comment_store.h"
#include "platform/process.h"
#include "program/drawing_converter.h"
#include "program/settings.h"
#include "program/start_up.h"
#include "render/comment_view_conversion.h"
#include "ui/drawing_widget.h"
#include "ui/main_window.h"

namespace kv {

void TKorvaneMForm::ConvertViewToComments(int layer) {
  TProgramState& p = program_;
  TKorvane2Widget* w = ActiveDrawing();
  TCommentStore* store = p.comments.Store.get();
  if (!w || !store) return;
  if (ComViewDToComDOpen(w->form(), *store, p.settings, p.run, layer) != 0) conversionFailed_ = true;
}

void BindDrawingConversion(TKorvaneMForm& window) {
  TProgramState& p = window.program();
  TKorvaneMForm* w = &window;
  p.comments.HasDrawingWindow = [w] { return w->ActiveDrawing() != nullptr; };
  p.comments.ConvertViewToComments = [w](TDrawing&, int layer) { w->ConvertViewToComments(layer); };

  TCommentStore* store = p.comments.Store.get();
  // The converter is this program; a host without it beside itself (a
  // test program) converts no drawings.
  const std::string program = ProgramFolder() + "/korvane";
  if (!store || ::access(program.c_str(), X_OK) != 0) return;
  TDrawingConverter c;
  c.Program = program;
  c.TempFolder = p.work.Folder + "/Temp";
  TProgramState* state = &p;
  c.SaveSettings = [state, w] {
    if (state->commandLine.RunMode == ' ') {
      const QRect g = (w->isMinimized() || w->isMaximized()) ? w->normalGeometry() : w->geometry();
      if (g.isValid()) state->window = {g.width(), g.height(), g.top(), g.left()};
    }
    SaveSettings(state->run, state->settings, SettingsPath(state->work), state->window);
  };
  SetDrawingConverter(*store, std::move(c));
}

void SetDrawingConverter(TCommentStore& store, TDrawingConverter converter) {
  store.Services.ConvertDrawing = [c = std::move(converter)](
                                      const std::string& drawing,
                                      const std::function<void(const std::string&)>& read) {
    return ConvertDrawingToComments(c, drawing, read);
  };
}

}  // namespace kv
