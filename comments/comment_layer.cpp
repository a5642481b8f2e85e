/*
 * Creates the program's comment store and binds the calls through which the program and a drawing
 * reach it. InstallCommentLayer puts the store into program.comments, fills in closures that reset
 * it, read comment files into it and report errors, and ends with BindCommentHooks, which copies
 * the finished reset call onto the drawing and adds the page and turn calls. The closures hold raw
 * pointers to the store and to members of the context, so the context must stay in place while
 * they are in use, and after another install a drawing bound earlier has to be bound again.
 */
#include "comments/comment_layer.h"

#include <algorithm>
#include <memory>

#include "comments/comment_dimension.h"
#include "comments/comment_file.h"
#include "comments/comment_store.h"
#include "model/drawing.h"
#include "program/color_index.h"
#include "program/error_report.h"
#include "program/program_context.h"

namespace kv {

TCommentStore& InstallCommentLayer(TProgramContext& program, TDrawing& drawing) {
  TCommentLayerCalls& cl = program.comments;
  if (cl.DrawingExtent.width == 0 && cl.DrawingExtent.height == 0) cl.DrawingExtent = {210000, 297000, 0, 0};
  cl.Store = std::make_shared<TCommentStore>(&program.settings, &cl.DrawingExtent);
  TCommentStore* store = cl.Store.get();
  store->DimensionTemplate = DimensionTemplateFromSettings(program.settings);
  cl.ResetCommentStore = [store] {
    // Drawings whose conversion failed are tried again after an open.
    store->Services.FailedConversions.clear();
    store->ClearComments();
    store->InitCommentStore();
    store->UpdateUndoRedoButtons();
  };
  TSettings* settings = &program.settings;
  const TPenTables* pens = &program.pens;
  auto options = [settings, pens] {
    // Old files hold pen numbers and no gap table.
    TComReadOptions o;
    o.PenToColorIndex = [pens](uint8_t pen) { return RgbToColorIndex(pens->PenColors[pen]); };
    // Unpacks four gap bytes from one integer, lowest byte first: 0x04030201 gives the gaps 1, 2,
    // 3, 4.
    for (std::size_t k = 0; k < 4; ++k) o.Gaps[k] = uint8_t(uint32_t(settings->LineCommentGaps) >> (8 * k));
    return o;
  };
  cl.ReadCommentFile = [store, options](const std::string& path) {
    // Built anew for each read, so that pens and gaps changed since the install take effect.
    store->Services.ReadOptions = options();
    return ReadCommentFile(*store, nullptr, path, store->Services.ReadOptions);
  };
  cl.CommentReadNote = [store] { return store->LastReadNote; };
  TComLayerServices& sv = store->Services;
  sv.ReadOptions = options();
  sv.FileTypeOf = [settings](const std::string& path) {
    return uint8_t(FileTypeOfExtension(*settings, path));
  };
  const TRunState* run = &program.run;
  sv.Report = [run](const std::string& text) { ReportError(*run, text); };
  const TOpenState* open = &program.open;
  sv.OwnCommentFile = [open] { return open->CommentFileName; };
  BindCommentHooks(program, drawing);
  return *store;
}

void BindCommentHooks(TProgramContext& program, TDrawing& drawing) {
  TSettings* settings = &program.settings;
  TCommentStore* store = program.comments.Store.get();
  if (!store) return;
  drawing.commentHooks.Reset = program.comments.ResetCommentStore;
  drawing.commentHooks.PageSelected = [settings](int32_t page, bool multiPage) {
    ShowCommentLayersOfPage(*settings, page, multiPage);
  };
  drawing.commentHooks.Rotated = [store](uint8_t code) { store->RotateComments(code); };
}

TCommentStore* CommentStoreOf(TProgramContext& program) { return program.comments.Store.get(); }

void ShowCommentLayersOfPage(TSettings& s, int32_t page, bool multiPage) {
  const int32_t layer = std::clamp(page, 1, kCommentLayers);
  // One bit per layer, layer 1 in bit 0: page 3 in multi-page mode gives 4, while single-page mode
  // sets the lowest kCommentLayers bits.
  s.CommentLayerShown = multiPage ? int32_t(1) << (layer - 1) : (int32_t(1) << kCommentLayers) - 1;
  s.LineCommentLayerInForce = uint8_t(layer);
  s.RectCommentLayerInForce = uint8_t(layer);
  s.TextCommentLayerInForce = uint8_t(layer);
  s.BitmapCommentLayerInForce = uint8_t(layer);
}

}  // namespace kv
