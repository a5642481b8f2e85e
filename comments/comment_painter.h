// TCommentPainter: how the comment commands draw. Erasing, redrawing and
// rubber bands go through it, so the commands need no window: the drawing
// window implements it with its painters (render/comment_painters.h) and
// tests put a recording painter in its place.
#pragma once

#include <cstdint>
#include <vector>

#include "comments/comment_records.h"

namespace kv {

// Pen modes of the painters (the canvas pen modes they use).
enum TCommentPenMode : uint8_t {
  cpmErase = 0,  // the background colour, never swapped for black or white
  cpmCopy = 4,   // normal drawing
  cpmMerge = 10,
  cpmXor = 14,  // rubber bands and feedback: no paint, no fills, bitmap outlines
};

class TCommentPainter {
 public:
  virtual ~TCommentPainter() = default;
  // One entity of any kind in the pen mode.
  virtual void DrawComment(uint8_t penMode, uint8_t kind, const TComEntityHeader* entity) = 0;
  // A rectangle (ellipse false) or long circle, then, when it is painted,
  // what its paint covered.
  virtual void DrawRectangleAndOverlaps(uint8_t penMode, bool ellipse, const ComRecDataTyp& rect) = 0;
  // Every selected entity, or in box mode the boxes of all but lines.
  virtual void DrawSelection(uint8_t penMode, bool boxMode) = 0;
  // The grip marks of one entity (mark style 0: the feedback of the grip
  // picked with pickCode at the picked point), in the XOR pen.
  virtual void DrawGrips(uint8_t markStyle, uint8_t kind, const std::vector<TComSelSection>* sections,
                         int32_t pickCode, const ComPntDataTyp& picked, const TComEntityHeader* entity) = 0;
};

}  // namespace kv
