// The selection operations whose code is still to come: each says so and
// fails, so a caller never takes nothing done for success.
#include "comments/comment_selection_ops.h"

#include <string>

#include "comments/comment_store.h"

namespace kv {

namespace {

void NotAvailable(TCommentStore& store, const char* what) {
  if (store.Services.Report) store.Services.Report(std::string(what) + " is not available in this build.");
}

}  // namespace

void DeleteInAreaBoundary(TCommentStore& store, const TComArea&, TCommentPainter&) {
  NotAvailable(store, "Deleting in the area boundary");
}

}  // namespace kv
