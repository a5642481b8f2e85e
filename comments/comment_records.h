// The records of the comment store: the entity kinds, their records (all
// headed by TComEntityHeader), polyline points and the comment file record
// that holds one list per kind. Coordinates and boxes are micrometres, line
// widths hundredths of a millimetre, colours palette indexes, angles
// degrees counter-clockwise. Files and the clipboard write these records
// field by field, never as they lie in memory.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "comments/comment_pool.h"

namespace kv {

struct TRasterImage;

// The entity kinds; the number indexes the kind lists, the undo ring and the
// selection. Operations that take a kind look only at its low seven bits.
enum TComKind : uint8_t {
  ckRectangle = 0,
  ckEllipse = 1,  // long circle: a rectangle whose two shorter sides are semicircles
  ckPolyline = 2,
  ckLine = 3,
  ckText = 4,
  ckBitmap = 5,
  ckMacro = 6,
};
inline constexpr int kComKindCount = 7;
inline constexpr uint8_t ComKindOf(uint8_t kind) { return kind & 0x7F; }

inline constexpr int kCommentLayers = 20;

struct TComEntityHeader {
  TComEntityHeader* next = nullptr;
  TComEntityHeader* prev = nullptr;
  uint8_t deleted = 0;
  int32_t xmin = 0, ymin = 0, xmax = 0, ymax = 0;  // the box
};

// Rectangles (kind 0) and long circles (kind 1); the box is the shape.
struct ComRecDataTyp : TComEntityHeader {
  uint8_t layer = 1;
  int32_t lineWidth = 0;  // 0.01 mm
  uint8_t lineColor = 0;
  uint8_t paintOn = 0;
  uint8_t paintColor = 0;
};

// Point codes of polylines.
inline constexpr int32_t kArcStartCode = -1;
inline constexpr int32_t kArcThroughCode = -2;
inline constexpr int32_t kSectionStartCode = -10;
inline constexpr int32_t kSectionArcStartCode = -11;
inline constexpr bool IsSectionStart(int32_t code) { return code < -9; }

struct ComPntDataTyp {
  ComPntDataTyp* next = nullptr;
  ComPntDataTyp* prev = nullptr;
  int32_t x = 0, y = 0;
  // 0 a vertex, above 0 a rounded vertex of that radius, -1 an arc start,
  // -2 the arc's through-point, -10 a section start, -11 both.
  int32_t code = 0;
};

// Polylines, closed polylines and surfaces (kind 2); the box holds every
// point and every arc.
struct ComFLinDataTyp : TComEntityHeader {
  uint8_t layer = 1;
  int32_t lineWidth = 0;
  uint8_t lineColor = 0;
  uint8_t startArrow = 0, endArrow = 0, cloud = 0;
  int32_t pitch = 0;  // arrow length, cloud and line pattern pitch
  ComPntDataTyp* firstPoint = nullptr;
  ComPntDataTyp* lastPoint = nullptr;
  uint8_t bspline = 0;
  uint8_t surface = 0;  // 0 none, 1 solid, 2..7 hatchings
  uint8_t surfaceColor = 0;
  uint8_t lineKind = 0;           // 0 solid, 6..13 the dashed kinds
  std::array<uint8_t, 4> gaps{};  // [1] long dash, [2] short dash, [3] gap, % of the pitch
  int32_t hatchPitch = 0;
};

// Straight lines (kind 3); the box is the two ends ordered.
struct ComLinDataTyp : TComEntityHeader {
  uint8_t layer = 1;
  int32_t lineWidth = 0;
  uint8_t lineColor = 0;
  uint8_t startArrow = 0, endArrow = 0, cloud = 0;
  int32_t pitch = 0;
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  uint8_t lineKind = 0;
  std::array<uint8_t, 4> gaps{};
};

// Texts (kind 4). The two strings are shared by reference count.
struct ComTxtDatatyp : TComEntityHeader {
  uint8_t layer = 1;
  int32_t textLineWidth = 0;
  uint8_t color = 0;
  int32_t refX = 0, refY = 0;
  float angle = 0;
  int32_t height = 0, width = 0, spacing = 0;
  uint8_t charset = 0;
  float lineSpacing = 0;  // rate: the dialog's percentage x 0.01
  float slant = 0;
  uint8_t direction = 0;     // 0 right, 1 down, 2 left, 3 up
  uint8_t controlPoint = 1;  // 1..9, 11..19
  std::shared_ptr<const std::string> text;
  std::shared_ptr<const std::string> fontName;
};

// Bitmaps (kind 5). Comments that show the same file share one image.
struct ComBmpDatatyp : TComEntityHeader {
  uint8_t layer = 1;
  uint8_t rotation = 1;  // 1..4: 0, 90, 180, 270 degrees
  std::shared_ptr<TRasterImage> image;
  // The zlib-compressed BMP file of the image as a comment file holds it:
  // kept from the file it was read from (or made once from a loaded
  // image), so that saves write it back without encoding it again.
  std::shared_ptr<const std::vector<uint8_t>> packedImage;
  std::string fileName;
};

struct ComFileDataTyp;

// Macros (kind 6): a placed reference to a sub-file. They have no layer.
struct ComMacDatatyp : TComEntityHeader {
  int32_t insertX = 0, insertY = 0;
  float angle = 0;
  float scale = 1;
  ComFileDataTyp* subFile = nullptr;
  std::string fileName;  // a drawing or comment file path, or "*<n>" for a group
};

struct TComList {
  TComEntityHeader* head = nullptr;
  TComEntityHeader* tail = nullptr;
};

// One comment file record: the root holds the open drawing's comments,
// every further record a macro's sub-file. It owns its entities; they come
// from its pools, so their addresses stay put until the record is freed.
struct ComFileDataTyp {
  ComFileDataTyp() = default;
  ComFileDataTyp(const ComFileDataTyp&) = delete;
  ComFileDataTyp& operator=(const ComFileDataTyp&) = delete;
  ~ComFileDataTyp() { FreeEntities(); }

  ComFileDataTyp* next = nullptr;
  ComFileDataTyp* prev = nullptr;
  // The kind lists, in the order lines, polylines, rectangles, long
  // circles, texts, bitmaps, macros; List() picks one by kind.
  std::array<TComList, kComKindCount> lists{};
  int32_t xmin = 0, ymin = 0, xmax = 0, ymax = 0;  // extent
  std::string name;

  TComList& List(uint8_t kind) { return lists[kListSlot[ComKindOf(kind)]]; }
  const TComList& List(uint8_t kind) const { return lists[kListSlot[ComKindOf(kind)]]; }

  // Frees every entity, each list from its tail backwards, and empties the
  // lists. Bitmaps drop their own references to their images only.
  void FreeEntities();

  TPool<ComRecDataTyp> rects;
  TPool<ComFLinDataTyp> polylines;
  TPool<ComPntDataTyp> points;
  TPool<ComLinDataTyp> lines;
  TPool<ComTxtDatatyp> texts;
  TPool<ComBmpDatatyp> bitmaps;
  TPool<ComMacDatatyp> macros;

  static constexpr std::array<uint8_t, kComKindCount> kListSlot{2, 3, 1, 0, 4, 5, 6};
};

// The layer byte of an entity; macros have none (0).
uint8_t LayerOf(uint8_t kind, const TComEntityHeader* e);

// ---- undo ring and selection records ----------------------------------------

struct TComUndoEntry {
  uint8_t toggle = 0;  // consecutive commands alternate
  uint8_t kind = 0;
  TComEntityHeader* oldEntity = nullptr;  // marked deleted by the command
  TComEntityHeader* newEntity = nullptr;  // created by the command
};

// A vertex of a line or polyline as the vertex iterators yield it: the
// polyline point, or for a line no point and index 1 (start) or 2 (end).
// index counts from 1; 0 is the cursor before the first vertex.
struct TVertexCursor {
  const ComPntDataTyp* point = nullptr;
  int32_t index = 0;
  bool operator==(const TVertexCursor&) const = default;
};

// A selected run of vertices of a line or polyline.
struct TComSelSection {
  TVertexCursor first, last;
  int32_t firstIndex = 0, lastIndex = 0;  // counting from 1
};

}  // namespace kv
