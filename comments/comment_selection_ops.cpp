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

void DeletePolylineSections(TCommentStore& store, uint8_t, TComEntityHeader*&, ComFLinDataTyp*& newEntity,
                            const std::vector<TComSelSection>&) {
  newEntity = nullptr;
  NotAvailable(store, "Deleting control points");
}

void NormalizePointCodes(ComFLinDataTyp&) {}

void DeletePolylineVertices(TCommentStore& store, const TLineSectionPick&, ComFLinDataTyp*& newPolyline) {
  newPolyline = nullptr;
  NotAvailable(store, "Delete control points");
}

void DividePolyline(TCommentStore& store, const TLineSectionPick&, ComFLinDataTyp*& firstPart,
                    ComFLinDataTyp*& secondPart) {
  firstPart = secondPart = nullptr;
  NotAvailable(store, "Divide line");
}

bool MovePolylineVertices(TCommentStore& store, const TLineSectionPick&, int32_t, int32_t,
                          ComFLinDataTyp*& newPolyline) {
  newPolyline = nullptr;
  NotAvailable(store, "Move control points");
  return false;
}

void DeleteInAreaBoundary(TCommentStore& store, const TComArea&, TCommentPainter&) {
  NotAvailable(store, "Deleting in the area boundary");
}

}  // namespace kv
