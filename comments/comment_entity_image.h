// A detached copy of one comment entity that the selection operations
// change before anything in the store is touched: the record of its kind
// and, for a polyline, its points in a vector (linked among themselves, so
// the store's polyline helpers work on it). An operation changes the image,
// and only when every value fitted is the image written back in place or
// made the replacement of the entity. No Qt.
#pragma once

#include <cstdint>
#include <vector>

#include "comments/comment_records.h"

namespace kv {

class TCommentStore;

struct TEntityImage {
  uint8_t kind = 0;
  ComRecDataTyp rect;  // rectangles and long circles
  ComFLinDataTyp poly;
  std::vector<ComPntDataTyp> points;
  ComLinDataTyp line;
  ComTxtDatatyp text;
  ComBmpDatatyp bitmap;
  ComMacDatatyp macro;

  // The header of the kind's record.
  TComEntityHeader& Header();
  // Links the points of the vector and makes them the polyline's.
  void LinkPoints();
};

// The image of an entity of the kind.
void CaptureEntity(uint8_t kind, const TComEntityHeader* e, TEntityImage& image);
// Writes the image over the entity: every field but the links and the
// deleted byte; a polyline's points by position (the counts must agree).
void CommitInPlace(const TEntityImage& image, TComEntityHeader* e);
// The image as the replacement of the entity (mode 1 copy, else move), with
// its undo entry; returns the new entity (nil when the store made none).
TComEntityHeader* CommitReplacement(TCommentStore& store, int mode, const TEntityImage& image,
                                    TComEntityHeader* e);
// The image as a new entity of the file without undo.
TComEntityHeader* CommitNew(TCommentStore& store, ComFileDataTyp* file, const TEntityImage& image);

// The image moved by (dx, dy): box, points, line ends, a text's reference
// point, a macro's insertion point. False when a value would leave the
// int32 range (drop the image then).
bool OffsetImage(TEntityImage& image, int64_t dx, int64_t dy);

// One flag per polyline point, or start and end of a line, for the points
// the sections name (numbered from 1; a line's 1 is its start, 2 its end).
std::vector<uint8_t> SectionPointFlags(const TEntityImage& image,
                                       const std::vector<TComSelSection>& sections);

// v + d, false when it leaves the int32 range.
bool AddChecked(int32_t& v, int64_t d);
// v x factor rounded (ties to even), false when it leaves the int32 range.
bool ScaleChecked(int32_t& v, double factor);
// ScaleRotatePointAboutInt, false (nothing written) when a value would leave
// the int32 range.
bool ScaleRotateAboutChecked(int32_t cx, int32_t cy, int32_t& x, int32_t& y, double factor, double angle);
// The placement's transform: scaled and turned about the origin, then moved
// by (ox, oy); false (nothing written) when a value would leave the range.
bool PlacePointChecked(int32_t ox, int32_t oy, int32_t& x, int32_t& y, double factor, double angle);

}  // namespace kv

namespace kv {

// The turn and scale of rotate-and-scale (about a base point) and of
// breaking macros (about the origin, then moved by the placement's offset).
struct TTurnScale {
  double angle = 0;
  double scale = 1;
  int32_t x = 0, y = 0;    // the base point, or the placement's offset
  bool placement = false;  // about the origin, then moved by (x, y)
  bool Point(int32_t& px, int32_t& py) const;
};

// Turns and scales the image: its points (all, or those whose flag is set:
// one per polyline point, or start and end of a line), boxes, angles,
// lengths, hatch codes and bitmap rotation; texts and macros recompute their
// boxes, polylines theirs from the points. False when a value would leave
// the int32 range (the image is then partly changed: drop it).
bool TurnScaleImage(TEntityImage& image, const TTurnScale& t, const std::vector<uint8_t>* selected);

}  // namespace kv
