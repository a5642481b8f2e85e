/*
 * Connects the program's comment conversion hooks to the main window, and saves the settings when
 * the bound converter calls back.
 */
#include "ui/drawing_conversion.h"

#include <QRect>

#include "comments/comment_store.h"
#include "program/settings.h"
#include "program/start_up.h"
#include "render/comment_view_conversion.h"
#include "ui/windows/drawing_widget.h"
#include "ui/windows/main_window.h"

namespace kv {

// Does nothing without an active drawing or a comment store. A nonzero result sets
// conversionFailed_, which is not cleared here.
void TKorvaneMForm::ConvertViewToComments(int layer) {
  TProgramState& p = program_;
  TKorvane2Widget* w = ActiveDrawing();
  TCommentStore* store = p.comments.Store.get();
  if (!w || !store) return;
  if (ComViewDToComDOpen(w->form(), *store, p.settings, p.run, layer) != 0) conversionFailed_ = true;
}

// The stored callbacks keep pointers to the window and its state, so both must outlive them.
void BindDrawingConversion(TKorvaneMForm& window) {
  TProgramState& p = window.program();
  TKorvaneMForm* w = &window;
  p.comments.HasDrawingWindow = [w] { return w->ActiveDrawing() != nullptr; };
  p.comments.ConvertViewToComments = [w](TDrawing&, int layer) { w->ConvertViewToComments(layer); };

  TProgramState* state = &p;
  BindDrawingConverter(p, [state, w] {
    if (state->commandLine.RunMode == ' ') {
      // A minimized or maximized window saves its normal geometry instead.
      const QRect g = (w->isMinimized() || w->isMaximized()) ? w->normalGeometry() : w->geometry();
      if (g.isValid()) state->window = {g.width(), g.height(), g.top(), g.left()};
    }
    SaveSettings(state->run, state->settings, SettingsPath(state->work), state->window);
  });
}

}  // namespace kv
