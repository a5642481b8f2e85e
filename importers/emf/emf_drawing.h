// The drawing and attribute handlers of the EMF to HPGL/2 converter:
// lines, poly-lines, polygons, shapes, arcs, region fills, pens, brushes
// and the attributes they read (emf_drawing.cpp).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "importers/emf/emf_converter.h"

namespace kv {

void HandlePoly(TEmfConverter& c,
                const TEmfRecordView& r);  // POLYLINE, POLYBEZIER, their "to" and 16-bit forms
void HandlePolyDraw(TEmfConverter& c, const TEmfRecordView& r);  // POLYDRAW, POLYDRAW16
void HandlePolygon(TEmfConverter& c, const TEmfRecordView& r);   // POLYGON, POLYGON16
void HandlePolyPoly(TEmfConverter& c, const TEmfRecordView& r);  // POLYPOLYGON, POLYPOLYLINE and 16-bit forms
void HandleRectangle(TEmfConverter& c, const TEmfRecordView& r);
void HandleRoundRect(TEmfConverter& c, const TEmfRecordView& r);
void HandleEllipse(TEmfConverter& c, const TEmfRecordView& r);
void HandleArc(TEmfConverter& c, const TEmfRecordView& r);  // ARC, ARCTO, CHORD, PIE
void HandleAngleArc(TEmfConverter& c, const TEmfRecordView& r);
void HandleSetPixel(TEmfConverter& c, const TEmfRecordView& r);
void HandleMoveTo(TEmfConverter& c, const TEmfRecordView& r);
void HandleLineTo(TEmfConverter& c, const TEmfRecordView& r);
void HandleRegionFill(TEmfConverter& c, const TEmfRecordView& r);  // FILLRGN, PAINTRGN, FRAMERGN, INVERTRGN
void HandleSelectObject(TEmfConverter& c, const TEmfRecordView& r);
void HandleCreateBrush(TEmfConverter& c, const TEmfRecordView& r);
void HandleSetMiterLimit(TEmfConverter& c, const TEmfRecordView& r);
void HandleSetBkMode(TEmfConverter& c, const TEmfRecordView& r);
void HandleSetPolyFillMode(TEmfConverter& c, const TEmfRecordView& r);
void HandleSetArcDirection(TEmfConverter& c, const TEmfRecordView& r);
void HandleSetRop2(TEmfConverter& c, const TEmfRecordView& r);
void HandleSetWorldTransform(TEmfConverter& c, const TEmfRecordView& r);

// The merge-control value of a binary or ternary raster operation (168
// for one not in the table).
int MergeControlOf(uint32_t rop);
// "MC1,<v>;" when the operation differs from the last one written.
void WriteMergeControl(TEmfConverter& c, uint32_t rop);
// A COLORREF with a palette index (top byte bit 0) looked up in the
// 256 entries of the system colours and the metafile's own palette.
uint32_t ResolveColor(TEmfConverter& c, uint32_t color);
// The line type command of a pen style (its low byte): "LT;" for solid,
// inside-frame and the styles without a line type of their own.
const char* LineTypeCommand(int style);
// The line type command in force: the user line type of a dashed pen, or
// that of the current style.
std::string_view CurrentLineTypeCommand(const TEmfConverter& c);
// A user-style extended pen's dashes as a user line type: "UL" with the
// dashes and gaps in percent of the pattern (pattern) and the "LT" that
// draws it with the pattern's length in millimetres (type). Both are empty
// for a pen without dashes, which draws solid.
constexpr int kUserLineTypeIndex = 8;
constexpr size_t kUserLineTypeValues = 20;
void UserLineType(const TEmfConverter& c, const TEmfObject& pen, std::string& pattern, std::string& type);
// What selecting a pen (or extended pen) and a brush writes and sets.
void ApplyPen(TEmfConverter& c, const TEmfObject& pen);
void ApplyBrush(TEmfConverter& c, const TEmfObject& brush);

// What the text records read of the world transform: a pure horizontal
// mirror, the page-space angle of the x axis and the skew of the axes.
struct TTransformSummary {
  bool active = false;
  double scale = 1.0;
  int32_t angle = 0;  // tenths of a degree
  int32_t skew = 0;   // tenths of a degree, 0 within 5 degrees of a right angle
};
// The summary of the playback's current world transform (inactive with
// scale 1 for the identity, scale -1 for the pure horizontal mirror; the
// angle turned over when the mapping mirrors one axis).
TTransformSummary WorldTransformSummary(const TEmfConverter& c);

// Enters the handlers above in the dispatch table.
constexpr void EnterDrawingHandlers(std::array<TEmfHandler, kEmfHandlerSlots>& t) {
  for (uint32_t type : {emrPolyBezier, emrPolyline, emrPolyBezierTo, emrPolylineTo, emrPolyBezier16,
                        emrPolyline16, emrPolyBezierTo16, emrPolylineTo16})
    t[type] = &HandlePoly;
  t[emrPolyDraw] = t[emrPolyDraw16] = &HandlePolyDraw;
  t[emrPolygon] = t[emrPolygon16] = &HandlePolygon;
  for (uint32_t type : {emrPolyPolyline, emrPolyPolygon, emrPolyPolyline16, emrPolyPolygon16})
    t[type] = &HandlePolyPoly;
  t[emrRectangle] = &HandleRectangle;
  t[emrRoundRect] = &HandleRoundRect;
  t[emrEllipse] = &HandleEllipse;
  for (uint32_t type : {emrArc, emrArcTo, emrChord, emrPie}) t[type] = &HandleArc;
  t[emrAngleArc] = &HandleAngleArc;
  t[emrSetPixelV] = &HandleSetPixel;
  t[emrMoveToEx] = &HandleMoveTo;
  t[emrLineTo] = &HandleLineTo;
  t[emrFillRgn] = t[emrPaintRgn] = &HandleRegionFill;
  t[emrSelectObject] = &HandleSelectObject;
  t[emrCreateBrushIndirect] = &HandleCreateBrush;
  t[emrSetMiterLimit] = &HandleSetMiterLimit;
  t[emrSetBkMode] = &HandleSetBkMode;
  t[emrSetPolyFillMode] = &HandleSetPolyFillMode;
  t[emrSetArcDirection] = &HandleSetArcDirection;
  t[emrSetRop2] = &HandleSetRop2;
  t[emrSetWorldTransform] = &HandleSetWorldTransform;
}

}  // namespace kv
