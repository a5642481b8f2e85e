#include "ui/drawing_conversion.h"

#include "comments/comment_store.h"
#include "program/settings.h"
#include "render/comment_view_conversion.h"
#include "ui/drawing_widget.h"
#include "ui/main_window.h"

namespace kv {

void TKorvaneMForm::ConvertViewToComments(int layer) {
  TProgramState& p = program_;
  TKorvane2Widget* w = ActiveDrawing();
  TCommentStore* store = p.comments.Store.get();
  if (!w || !store) return;
  ComViewDToComDOpen(w->form(), *store, p.settings, p.run, layer);
}

void BindDrawingConversion(TKorvaneMForm& window) {
  TProgramState& p = window.program();
  TKorvaneMForm* w = &window;
  p.comments.HasDrawingWindow = [w] { return w->ActiveDrawing() != nullptr; };
  p.comments.ConvertViewToComments = [w](TDrawing&, int layer) { w->ConvertViewToComments(layer); };
}

}  // namespace kv
