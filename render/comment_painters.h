// The comment painters: every comment entity drawn on the drawing window's
// current output device through its device layer (pens, lines, arcs,
// fills, texts, raster blocks), so that a comment looks the same on the
// screen and in every print, plot and export. The page renderer draws the
// layers below and above the drawing and the grips of the selection; the
// comment commands erase, redraw and show feedback through the
// TCommentPainter side.
//
// Units: comment coordinates are micrometres, world coordinates plotter
// units (v x 0.04); widths hundredths of a millimetre.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "comments/comment_painter.h"
#include "comments/comment_records.h"
#include "model/geometry.h"

namespace kv {

class TCommentStore;
class TRenderView;
struct TRasterImage;

// The layer selectors of DrawCommentLayers.
inline constexpr int kUpperCommentLayers = 0;  // 1..10, over the drawing
inline constexpr int kLowerCommentLayers = 1;  // 11..20, under the drawing
inline constexpr int kAllCommentLayers = 2;    // 10 + n: layer n alone

class TCommentPainters final : public TCommentPainter {
 public:
  TCommentPainters(TRenderView& form, TCommentStore& store);

  TCommentStore& store() { return store_; }
  // Whether the root holds any entity (deleted ones too); a page without
  // comments is played as before them, byte for byte on every device.
  bool HasComments() const;

  // ---- TCommentPainter ---------------------------------------------------------
  void DrawComment(uint8_t penMode, uint8_t kind, const TComEntityHeader* entity) override;
  void DrawRectangleAndOverlaps(uint8_t penMode, bool ellipse, const ComRecDataTyp& rect) override;
  void DrawSelection(uint8_t penMode, bool boxMode) override;
  void DrawGrips(uint8_t markStyle, uint8_t kind, const std::vector<TComSelSection>* sections,
                 int32_t pickCode, const ComPntDataTyp& picked, const TComEntityHeader* entity) override;

  // ---- the page renderer's entries -------------------------------------------------
  // Every comment of the layer range whose box meets the view (bitmaps,
  // then rectangles, long circles, polylines, lines, texts, macros), when
  // comments are shown and a layer of the range is.
  void DrawCommentLayers(int selector);
  // The grips of every selected entity (XOR: a second call removes them).
  void DrawSelectionGrips();

  // ---- the painters ----------------------------------------------------------------------
  // Makes pen slot `color` the current pen with the comment's colour, width
  // and line kind; marks the slot in CommentPenUsed.
  void SetCommentPen(uint8_t color, int32_t width, uint8_t penMode, const std::array<uint8_t, 4>& gaps,
                     int32_t pitch, uint8_t lineKind);
  void DrawLineComment(const ComLinDataTyp& line, uint8_t penMode);
  void DrawPolylineComment(const ComFLinDataTyp& polyline, uint8_t penMode);
  void FillSurfaceComment(const ComFLinDataTyp& polyline, uint8_t penMode);
  void DrawRectangleComment(const ComRecDataTyp& rect, uint8_t penMode);
  void DrawEllipseComment(const ComRecDataTyp& rect, uint8_t penMode);
  void DrawTextComment(const ComTxtDatatyp& text, uint8_t penMode);
  void DrawBitmapComment(const ComBmpDatatyp& bitmap, uint8_t penMode);
  void DrawMacroComment(const ComMacDatatyp& macro, uint8_t penMode, int selector);
  // The rubber band of the regular polygon tool (micrometres, degrees).
  void DrawRegularPolygon(const ComFLinDataTyp& tmpl, int32_t sides, uint8_t penMode, double startAngle,
                          double rx, double ry, double cx, double cy);

  // ---- helpers (micrometres) -------------------------------------------------------
  void DrawArrowLine(bool startArrow, bool endArrow, double sx, double sy, double ex, double ey,
                     double length);
  void DrawSegmentArrows(bool first, bool second, double x1, double y1, double x2, double y2, double length);
  void DrawArcArrows(bool startArrow, bool endArrow, double sx, double sy, double tx, double ty, double ex,
                     double ey, double length);
  void DrawCloudLine(double pitch, double sx, double sy, double ex, double ey);
  // A copy of the image turned by the rotation code (2: a quarter turn
  // counter-clockwise, 3: a half turn, 4: a quarter turn clockwise); false
  // when it cannot be made.
  static bool RotateCommentImage(uint8_t rotation, const TRasterImage& image, TRasterImage& turned);

  // The placement of the macro being drawn (active only while one draws).
  TPlacementTransform MacroPlacement;

 private:
  struct TPoint {
    double x, y;
    int32_t code;
  };
  void MoveTo(double x, double y);
  void LineTo(double x, double y);
  void Arc(bool ccw, double cx, double cy, double r, double a0, double a1, int32_t chords);
  void DrawOne(uint8_t penMode, uint8_t kind, const TComEntityHeader* entity, int selector);
  void DrawFile(const ComFileDataTyp& file, uint8_t penMode, int selector, bool underPlacement);
  void CollectPoints(const ComFLinDataTyp& polyline);
  void WalkPoints(const ComFLinDataTyp& polyline);
  void DrawBoxOutline(const TComEntityHeader& e, bool counterClockwise);
  template <class Build>
  void PaintBox(const ComRecDataTyp& r, uint8_t penMode, Build build);
  void MarkPen();
  void Mark(bool square, double x, double y);

  // The shown, live entities of the root by grid cell, built for one
  // DrawSelection of many entities: each painted rectangle's overlap query
  // then visits its cells only, and yields what NextCommentOverlapping
  // yields, in its order (kinds 6 down to 0, each list from its head).
  struct TOverlapIndex {
    struct TItem {
      uint64_t order;
      const TComEntityHeader* e;
      uint8_t kind;
    };
    std::vector<TItem> items;
    std::vector<std::vector<uint32_t>> cells;
    std::vector<uint32_t> big;  // items over many cells
    std::vector<uint32_t> found;
    int64_t x0 = 0, y0 = 0, cellW = 1, cellH = 1;
    int g = 0;
    bool active = false;
    void Build(const TCommentStore& store);
    // The items overlapping the box, in the iterator's order.
    const std::vector<uint32_t>& Query(int32_t xmin, int32_t ymin, int32_t xmax, int32_t ymax);
  };
  TOverlapIndex overlaps_;

  TRenderView& form_;
  TCommentStore& store_;
  std::vector<TPoint> points_;                    // the polyline being drawn, placed
  std::vector<const ComFileDataTyp*> macroPath_;  // sub-files being drawn
};

// The pen mode of the comment layers from the pen merge setting: 1 merge,
// 2 XOR, anything else copy.
uint8_t CommentLayerPenMode(uint8_t penMergeSetting);

}  // namespace kv
