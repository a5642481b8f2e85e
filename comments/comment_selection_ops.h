// The operations the comment commands and the Select and Edit line section
// tools apply to comments: translating one comment or the selection (in
// place while dragging, or as an undoable move or copy), moving a grip,
// rotating and scaling about a base point, deleting selected control points
// of polylines, the Edit line section edits, cutting lines at the area
// boundary, grouping the selection into a macro and breaking macros up.
//
// Replacement follows the store: mode 1 copies (a new entity with an undo
// "new" entry, the old one kept), any other mode moves (the old entity is
// also marked deleted and becomes the old entity of that entry). An
// operation that records several entries joins every entry after its first
// to the group of the first, so one Undo reverts the whole operation.
//
// Coordinates are micrometres. Sums and products are formed in 64 bits or
// doubles; an operation whose result would leave the int32 range changes
// and creates nothing and returns false (or an error code). Argument orders
// follow the commands that call them (note dy before dx in
// MoveSelectedSections and the pick code between dx and dy in the grip
// moves). No Qt.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "comments/comment_geometry.h"
#include "comments/comment_records.h"
#include "model/geometry.h"

namespace kv {

class TCommentStore;
class TCommentPainter;

// ---- translation ---------------------------------------------------------------

// Adds (dx, dy) to the box and to the points of the entity: every point of
// a polyline, both ends of a line, a text's reference point, a macro's
// insertion point (rectangles, long circles and bitmaps have only the box).
// In place, no undo. False, nothing changed, when a coordinate would leave
// the int32 range.
bool OffsetComment(uint8_t kind, TComEntityHeader* entity, int32_t dx, int32_t dy);

// Dragging: every selected entry moved in place without undo; a line or
// polyline with sections only in its selected points. False when some
// entry could not be moved (the others are moved).
bool MoveSelectionInPlace(TCommentStore& store, int32_t dx, int32_t dy);

// Replaces the entity (mode 1 copy, else move) and offsets the new one;
// entity then names the new entity. False, nothing created, on overflow.
bool CopyOrReplaceComment(TCommentStore& store, int mode, uint8_t kind, TComEntityHeader*& entity, int32_t dx,
                          int32_t dy);

// Moves the points of the sections (numbered from 1; a line's 1 is its
// start, 2 its end) and recomputes the box. In place on entity (newEntity
// is then entity itself), else the entity is first replaced (mode 1 copy,
// else move) and newEntity, the replacement, is moved. False, nothing
// created or changed, on overflow.
bool MoveSelectedSections(TCommentStore& store, bool inPlace, int mode, uint8_t kind,
                          const std::vector<TComSelSection>& sections, int32_t dy, int32_t dx,
                          TComEntityHeader*& newEntity, TComEntityHeader*& entity);

// Every selected entry replaced (mode 1 copy, else move) and moved, the
// entry then naming the new entity; one undo group. False when an entry
// would overflow: then nothing is created at all.
bool MoveSelection(TCommentStore& store, int mode, int32_t dx, int32_t dy);

// ---- grips -------------------------------------------------------------------------

// Moves the grip named by the pick code of the hit search, in place, no
// undo: rectangles, long circles and bitmaps by handles 1 to 9, polylines
// by vertex codes 10 + n, lines by 1 (start) and any other code (end).
// Texts and macros have no grips. Degenerate results are pushed 4 units
// apart. False, nothing changed, on overflow.
bool MoveCommentGrip(uint8_t kind, TComEntityHeader* entity, int32_t dx, int32_t pickCode, int32_t dy);

// Replaces (move mode) rectangles, long circles, polylines, lines and
// bitmaps, then MoveCommentGrip on the new entity; texts and macros are
// left alone. False, nothing created, on overflow.
bool ReplaceAndMoveGrip(TCommentStore& store, uint8_t kind, TComEntityHeader*& entity, int32_t dx,
                        int32_t pickCode, int32_t dy);

// ---- rotate and scale ------------------------------------------------------------

// |a| <= 45 gives 1, |a| >= 135 gives 3, else 2 for a positive and 4 for a
// negative angle; the angle is normalised first.
uint8_t AngleToQuarterTurn(double angle);

// Turns the entity by angle degrees and scales it by the factor about the
// base point. With replace set the result is a replacement (mode 1 copy,
// else move) with undo and entity names it; without, the entity changes in
// place (drag preview). False, nothing created or changed, on overflow.
bool RotateScaleComment(TCommentStore& store, bool replace, int mode, uint8_t kind, TComEntityHeader*& entity,
                        double angle, double scale, int32_t baseX, int32_t baseY);

// The same on the selected points of a polyline's sections or the selected
// ends of a line. In place on entity, or (replace) on newEntity, the
// replacement.
bool RotateScaleSections(TCommentStore& store, bool replace, int mode, uint8_t kind,
                         const std::vector<TComSelSection>& sections, TComEntityHeader*& newEntity,
                         TComEntityHeader*& entity, double angle, double scale, int32_t baseX, int32_t baseY);

// ---- control points ----------------------------------------------------------------

// Delete with the "ControlPoint" selection method: a line, or a polyline
// whose section covers 1..n, 2..n or 1..n-1, is deleted whole (undo
// "delete", newEntity nil); otherwise the sections are cut out and
// newEntity is the result, its undo "new" entry holding the old polyline.
// newEntity is nil when nothing was applied.
void DeletePolylineSections(TCommentStore& store, uint8_t kind, TComEntityHeader*& entity,
                            ComFLinDataTyp*& newEntity, const std::vector<TComSelSection>& sections);

// The first and last point, arc and section codes of a polyline made
// consistent after it was cut or rebuilt.
void NormalizePointCodes(ComFLinDataTyp& polyline);

// The Edit line section tool's target and the pick codes (10 + point
// number) of its two picked vertices, in either order.
struct TLineSectionPick {
  ComFLinDataTyp* polyline = nullptr;
  int32_t firstCode = 0, secondCode = 0;
};

// "Delete control points": newPolyline nil when the whole polyline was
// deleted.
void DeletePolylineVertices(TCommentStore& store, const TLineSectionPick& pick, ComFLinDataTyp*& newPolyline);
// "Divide line": either part may be nil.
void DividePolyline(TCommentStore& store, const TLineSectionPick& pick, ComFLinDataTyp*& firstPart,
                    ComFLinDataTyp*& secondPart);
// "Move control points" by (dx, dy) micrometres. False, nothing created,
// on overflow.
bool MovePolylineVertices(TCommentStore& store, const TLineSectionPick& pick, int32_t dx, int32_t dy,
                          ComFLinDataTyp*& newPolyline);

// ---- area cut ------------------------------------------------------------------------

// Delete in the delete-in-area-boundary mode: every selected line and
// polyline without surface fill loses what lies inside the area; the kept
// pieces are new polylines drawn through the painter, the whole command
// one undo group; the selection is cleared. A walk that ends outside with
// no piece in progress reports "Area boundary error! : Please detach the
// area vertex from line." and keeps that entity.
void DeleteInAreaBoundary(TCommentStore& store, const TComArea& area, TCommentPainter& painter);

// ---- macros ------------------------------------------------------------------------

// Groups the selection into a new macro at the base point (useBase 0: the
// separate minima of x and y over the selection's points and box corners).
// error 1: the selection is empty; 2: a coordinate would leave the int32
// range; nothing is changed then. name is the new sub-file's name ("*"
// and the next number). Empties the undo ring (the grouped entities are
// marked deleted without entries). Returns the macro, nil on error.
ComMacDatatyp* MakeMacroFromSelection(TCommentStore& store, uint8_t useBase, int32_t baseX, int32_t baseY,
                                      int32_t& error, std::string& name);

// Breaks every selected macro into copies of its sub-file's entities in the
// root; count is the number of macros broken. Empties the undo ring when
// one was broken.
void BreakMacro(TCommentStore& store, int32_t& count);

// Copies one entity of a macro's sub-file into the root, transformed by the
// placement (scaled and turned about the origin, then moved by the offset),
// without undo. False, nothing created, on overflow.
bool BreakOneMacro(TCommentStore& store, const TPlacementTransform& placement, uint8_t kind,
                   const TComEntityHeader* entity);

}  // namespace kv
