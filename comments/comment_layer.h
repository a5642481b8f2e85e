// The comment layer in the running program: the store that the program
// context holds and the calls it binds there and on the drawing (the reset
// before an open, the layers shown per page, the turn with the drawing).
#pragma once

#include <cstdint>

namespace kv {

class TCommentStore;
class TDrawing;
struct TProgramContext;
struct TSettings;

// Makes the program's comment store (empty root, extent 210 x 297 mm),
// keeps it in the context and binds the context's and the drawing's calls
// to it. Installing again replaces the store.
TCommentStore& InstallCommentLayer(TProgramContext& program, TDrawing& drawing);

// Binds the drawing's page and turn calls to the installed store (a drawing
// of its own, as a batch run makes, shows and turns the comments too).
void BindCommentHooks(TProgramContext& program, TDrawing& drawing);

// The store of the program; nil before InstallCommentLayer.
TCommentStore* CommentStoreOf(TProgramContext& program);

// The comment layers of a selected page: in multi-page mode only layer n
// is shown (layer 20 for later pages), otherwise all 20; the layers of new
// line, rectangle, text and bitmap comments become min(n, 20) in both.
void ShowCommentLayersOfPage(TSettings& settings, int32_t page, bool multiPage);

}  // namespace kv
