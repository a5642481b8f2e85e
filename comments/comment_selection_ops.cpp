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

bool OffsetComment(uint8_t, TComEntityHeader*, int32_t, int32_t) { return false; }

bool MoveSelectionInPlace(TCommentStore& store, int32_t, int32_t) {
  NotAvailable(store, "Moving the selection");
  return false;
}

bool CopyOrReplaceComment(TCommentStore& store, int, uint8_t, TComEntityHeader*&, int32_t, int32_t) {
  NotAvailable(store, "Copying comments");
  return false;
}

bool MoveSelectedSections(TCommentStore& store, bool, int, uint8_t, const std::vector<TComSelSection>&,
                          int32_t, int32_t, TComEntityHeader*&, TComEntityHeader*&) {
  NotAvailable(store, "Moving control points");
  return false;
}

bool MoveSelection(TCommentStore& store, int, int32_t, int32_t) {
  NotAvailable(store, "Moving the selection");
  return false;
}

bool MoveCommentGrip(uint8_t, TComEntityHeader*, int32_t, int32_t, int32_t) { return false; }

bool ReplaceAndMoveGrip(TCommentStore& store, uint8_t, TComEntityHeader*&, int32_t, int32_t, int32_t) {
  NotAvailable(store, "Moving grips");
  return false;
}

uint8_t AngleToQuarterTurn(double) { return 0; }

bool RotateScaleComment(TCommentStore& store, bool, int, uint8_t, TComEntityHeader*&, double, double, int32_t,
                        int32_t) {
  NotAvailable(store, "Rotate and scale");
  return false;
}

bool RotateScaleSections(TCommentStore& store, bool, int, uint8_t, const std::vector<TComSelSection>&,
                         TComEntityHeader*&, TComEntityHeader*&, double, double, int32_t, int32_t) {
  NotAvailable(store, "Rotate and scale");
  return false;
}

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

ComMacDatatyp* MakeMacroFromSelection(TCommentStore& store, uint8_t, int32_t, int32_t, int32_t& error,
                                      std::string& name) {
  error = 3;
  name.clear();
  NotAvailable(store, "Making a macro");
  return nullptr;
}

void BreakMacro(TCommentStore& store, int32_t& count) {
  count = 0;
  NotAvailable(store, "Breaking macros");
}

bool BreakOneMacro(TCommentStore& store, const TPlacementTransform&, uint8_t, const TComEntityHeader*) {
  NotAvailable(store, "Breaking macros");
  return false;
}

}  // namespace kv
