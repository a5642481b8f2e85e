// The device context: what the renderer uses of a drawing surface. Pens with
// binary raster operations, solid and 8x8 pattern brushes, pixels, lines,
// polylines, polygons with both fill rules, rectangle clipping and text.
// Back ends: a QPainter surface on a 32-bit image (window, off-screen
// bitmap, printer) and a metafile writer.
//
// Coordinates are device units (pixels for the image back end), x to the
// right and y down. Colours are packed 0x00BBGGRR.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rop3.h"

namespace kv {

// Binary raster operations, numbered as the classic R2_ codes (1..16).
enum class TRop2 : uint8_t {
  Black = 1,         // 0
  NotMergePen = 2,   // ~(P | D)
  MaskNotPen = 3,    // ~P & D
  NotCopyPen = 4,    // ~P
  MaskPenNot = 5,    // P & ~D
  Not = 6,           // ~D
  XorPen = 7,        // P ^ D
  NotMaskPen = 8,    // ~(P & D)
  MaskPen = 9,       // P & D
  NotXorPen = 10,    // ~(P ^ D)
  Nop = 11,          // D
  MergeNotPen = 12,  // ~P | D
  CopyPen = 13,      // P
  MergePenNot = 14,  // P | ~D
  MergePen = 15,     // P | D
  White = 16,        // 1
};

// Applies a binary raster operation to one 24-bit pixel value.
uint32_t ApplyRop2(TRop2 rop, uint32_t pen, uint32_t dst);

struct TDcPen {
  uint32_t color = 0;
  int width = 1;      // device units; 0 and 1 draw one-pixel lines
  bool null = false;  // draws nothing
};

struct TDcBrush {
  enum Style : uint8_t { Solid, Null, Pattern };
  Style style = Solid;
  uint32_t color = 0;
  // 8 rows, the leftmost pixel in the most significant bit. As with a
  // monochrome pattern brush, a clear bit takes the text colour and a set
  // bit the background colour of the device context.
  std::array<uint8_t, 8> pattern{};
};

enum class TFillRule : uint8_t { Alternate, Winding };

struct TDcPoint {
  int32_t x, y;
};

// A font for text output. The face is a family name of the system (UTF-8,
// already substituted); sizes are device units.
struct TDcFont {
  std::string face;
  int height = 0;    // em height; 0 draws nothing
  int width = 0;     // average character width; 0 keeps the face's own
  int weight = 400;  // 100..900
  bool italic = false;
  double angle = 0;  // base line direction, degrees counter-clockwise
};

// Outline of one glyph in font units (y up, origin on the base line at the
// left of the cell). Elements: a move starts a contour, a line adds one
// point, a curve adds three (two control points and the end point, a cubic
// Bezier segment; quadratic outlines arrive as their exact cubic form).
struct TGlyphOutline {
  enum Kind : uint8_t { Move, Line, Curve };
  struct Element {
    Kind kind;
    double x[3], y[3];
  };
  std::vector<Element> elements;
  double advance = 0;  // cell advance
  double ascent = 0, descent = 0, emSize = 0;
};

class TDeviceContext {
 public:
  virtual ~TDeviceContext() = default;

  virtual int Width() const = 0;
  virtual int Height() const = 0;

  virtual void SetPen(const TDcPen& pen) = 0;
  virtual void SetBrush(const TDcBrush& brush) = 0;
  virtual TDcBrush Brush() const = 0;
  // Sets the raster operation of lines and fills; returns the previous one.
  virtual TRop2 SetRop2(TRop2 rop) = 0;
  virtual TRop2 Rop2() const = 0;
  // Colours of a monochrome pattern brush's clear and set bits.
  virtual void SetTextColor(uint32_t color) = 0;
  virtual void SetBkColor(uint32_t color) = 0;

  virtual void MoveTo(int32_t x, int32_t y) = 0;
  // Draws from the current position to (x, y) with the pen; the end point
  // becomes the current position.
  virtual void LineTo(int32_t x, int32_t y) = 0;
  virtual void Polyline(const TDcPoint* pts, int n) = 0;
  // Fills with the brush and outlines with the pen.
  virtual void Polygon(const TDcPoint* pts, int n, TFillRule rule) = 0;
  // Several rings filled as one shape.
  virtual void PolyPolygon(const TDcPoint* pts, const int* counts, int rings, TFillRule rule) = 0;
  // Fills [left, right) x [top, bottom) with the brush, no outline.
  virtual void FillRect(int32_t left, int32_t top, int32_t right, int32_t bottom) = 0;
  virtual void SetPixel(int32_t x, int32_t y, uint32_t color) = 0;
  virtual uint32_t GetPixel(int32_t x, int32_t y) const = 0;

  // Clipping to one rectangle; ResetClip removes it.
  virtual void SetClipRect(int32_t left, int32_t top, int32_t right, int32_t bottom) = 0;
  virtual void ResetClip() = 0;

  // ---- text -----------------------------------------------------------------
  // The text colour is SetTextColor's, the opaque background SetBkColor's.
  virtual void SetFont(const TDcFont& font) = 0;
  // Extra space added after every character by TextOut without advances.
  virtual void SetTextCharacterExtra(int extra) = 0;
  virtual int TextCharacterExtra() const = 0;
  // Opaque: the cells are filled with the background colour first.
  virtual void SetBkOpaque(bool opaque) = 0;
  // Natural advance of each character of the current font (unrotated,
  // device units) into out[0..text.size()).
  virtual void CharAdvances(std::u32string_view text, int* out) = 0;
  // Draws text whose first cell has its top-left corner at (x, y); the
  // characters run along the font's angle. advances (nullable) give each
  // character's step, else the natural advance plus the character extra.
  // mirrored: the text is mirrored about the line through (x, y) across the
  // base line. The glyph areas are filled with the text colour under the
  // current raster operation, so XOR and merge modes apply to them.
  virtual void TextOut(int32_t x, int32_t y, std::u32string_view text, const int* advances,
                       bool mirrored) = 0;

  // ---- raster blocks ----------------------------------------------------------
  // Stretches the whole source onto the rectangle at (x, y) of cx x cy under
  // a ternary raster operation (rop3.h) with this context's brush, text and
  // background colours and clip; negative extents mirror the picture.
  virtual void StretchBlt(int32_t x, int32_t y, int32_t cx, int32_t cy, const TBlitSource& src, uint32_t rop,
                          TStretchMode mode) = 0;
};

// The outline of character ch in the font's face at em size font.height
// (font.width, angle and italic are ignored). False when the face has no
// glyph for ch or the glyph has no outline (a space).
bool GetGlyphOutline(const TDcFont& font, char32_t ch, TGlyphOutline& out);

// An off-screen 32-bit image surface (QPainter raster engine, no
// antialiasing, so every raster operation is exact).
std::unique_ptr<TDeviceContext> CreateImageDeviceContext(int width, int height);
// The rows [top, top + rows) of a width x height image surface: drawn with
// the whole surface's coordinates and clipped to the band, so that a band
// holds exactly the pixels of those rows of the whole surface. The band's
// pixels (width x rows) live in `memory` when given (the caller keeps it
// for the context's life), else in memory of its own; nullptr when that
// cannot be had. Only the rows that drawing reaches (ImageBandInkRows),
// and in them only the columns it reaches, are cleared to white and drawn
// on; the other pixels keep what the memory held and stand for white
// paper.
std::unique_ptr<TDeviceContext> CreateImageBandDeviceContext(int width, int height, int top, int rows,
                                                             uint32_t* memory = nullptr);
// The rows [top, end) of an image context's surface that hold its picture:
// a band's ink rows (empty, top == end, when nothing reached the band), or
// every row of a whole surface. False for any other kind of context.
bool ImageBandInkRows(const TDeviceContext& dc, int& top, int& end);
// Writes the surface of an image device context as PNG; false on failure.
bool SaveImageDeviceContext(const TDeviceContext& dc, const std::string& path);

}  // namespace kv
