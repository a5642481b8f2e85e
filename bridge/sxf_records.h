// SXF feature and table records as the SXF library, the array bridge
// (libquillet.so), the reader and the writer exchange them. One header for
// all of them, so that every side sees the same layout.
//
// Fixed records keep their byte offsets (pinned below). The array records
// keep their field order; their coordinate and integer arrays are vectors,
// allocated and freed by whichever library made the record, so every side
// must be built by one toolchain with one standard-library setting.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sxf {

// Leading fields of every drawing feature.
struct FeatureHead {
  int32_t layer;
  int32_t colour;
  int32_t lineKind;
  int32_t lineWidth;
};

struct LineRecord {
  FeatureHead head;
  double startX, startY, endX, endY;
};
static_assert(offsetof(LineRecord, startX) == 16 && offsetof(LineRecord, endY) == 40 &&
              sizeof(LineRecord) == 48);

struct CircleRecord {
  FeatureHead head;
  double centreX, centreY, radius;
};
static_assert(offsetof(CircleRecord, radius) == 32 && sizeof(CircleRecord) == 40);

struct ArcRecord {
  FeatureHead head;
  double centreX, centreY, radius;
  int32_t direction;  // 0 counter-clockwise, other clockwise
  double startAngle, endAngle;
};
static_assert(offsetof(ArcRecord, direction) == 40 && offsetof(ArcRecord, startAngle) == 48 &&
              offsetof(ArcRecord, endAngle) == 56 && sizeof(ArcRecord) == 64);

struct EllipseRecord {
  FeatureHead head;
  double centreX, centreY, radiusX, radiusY, rotation;
};
static_assert(offsetof(EllipseRecord, rotation) == 48 && sizeof(EllipseRecord) == 56);

struct EllipseArcRecord {
  FeatureHead head;
  double centreX, centreY, radiusX, radiusY;
  int32_t direction;
  double rotation, startAngle, endAngle;
};
static_assert(offsetof(EllipseArcRecord, direction) == 48 && offsetof(EllipseArcRecord, rotation) == 56 &&
              offsetof(EllipseArcRecord, endAngle) == 72 && sizeof(EllipseArcRecord) == 80);

struct ClothoidRecord {
  FeatureHead head;
  double originX, originY, parameter;
  int32_t direction;  // 1 = mirrored
  double angle, startLength, endLength;
};
static_assert(offsetof(ClothoidRecord, direction) == 40 && offsetof(ClothoidRecord, angle) == 48 &&
              offsetof(ClothoidRecord, endLength) == 64);

struct PointMarkerRecord {
  int32_t layer;
  int32_t colour;
  double x, y;
  int32_t marker;  // 1 to 7
  double rotation, scale;
};
static_assert(offsetof(PointMarkerRecord, x) == 8 && offsetof(PointMarkerRecord, marker) == 24 &&
              offsetof(PointMarkerRecord, rotation) == 32 && offsetof(PointMarkerRecord, scale) == 40);

struct SfigLocateRecord {
  int32_t layer;
  char name[260];
  double x, y, angle, scaleX, scaleY;
};
static_assert(offsetof(SfigLocateRecord, name) == 4 && offsetof(SfigLocateRecord, x) == 264 &&
              offsetof(SfigLocateRecord, scaleY) == 296 && sizeof(SfigLocateRecord) == 304);

struct TextRecord {
  int32_t layer;
  int32_t colour;
  int32_t font;    // font code, 1 to 1,024
  char text[260];  // Shift-JIS
  double x, y, height, width, spacing, angle, slant;
  int32_t basePoint;  // 1 to 9
  int32_t direction;  // 1 horizontal, other vertical
};
static_assert(offsetof(TextRecord, text) == 12 && offsetof(TextRecord, x) == 272 &&
              offsetof(TextRecord, slant) == 320 && offsetof(TextRecord, basePoint) == 328 &&
              offsetof(TextRecord, direction) == 332 && sizeof(TextRecord) == 336);

// The text part of dimensions, labels and balloons.
struct TextPart {
  int32_t flag;  // 1 = text present
  int32_t font;
  char text[260];
  double x, y, height, width, spacing, angle, slant;
  int32_t basePoint;
  int32_t direction;
};
static_assert(offsetof(TextPart, x) == 272 && offsetof(TextPart, basePoint) == 328);

struct Terminator {
  int32_t code;
  int32_t flag;  // direction
  double x, y, size;
};
static_assert(sizeof(Terminator) == 32);

struct ExtensionLine {
  int32_t flag;  // 1 = drawn
  double unused[2];
  double x1, y1, x2, y2;
};
static_assert(offsetof(ExtensionLine, x1) == 24 && sizeof(ExtensionLine) == 56);

struct LinearDimensionRecord {
  FeatureHead head;
  double x1, y1, x2, y2;
  ExtensionLine extension1, extension2;
  Terminator terminator1, terminator2;
  TextPart text;
};
static_assert(offsetof(LinearDimensionRecord, extension1) == 48 &&
              offsetof(LinearDimensionRecord, extension2) == 104 &&
              offsetof(LinearDimensionRecord, terminator1) == 160 &&
              offsetof(LinearDimensionRecord, terminator2) == 192 &&
              offsetof(LinearDimensionRecord, text) == 224 &&
              offsetof(LinearDimensionRecord, text.direction) == 556);

// CURVE_DIMENSION and ANGULAR_DIMENSION.
struct AngularDimensionRecord {
  FeatureHead head;
  double centreX, centreY, radius, startAngle, endAngle;
  ExtensionLine extension1, extension2;
  Terminator terminator1, terminator2;
  TextPart text;
};
static_assert(offsetof(AngularDimensionRecord, extension1) == 56 &&
              offsetof(AngularDimensionRecord, terminator1) == 168 &&
              offsetof(AngularDimensionRecord, text) == 232 &&
              offsetof(AngularDimensionRecord, text.direction) == 564);

struct RadiusDimensionRecord {
  FeatureHead head;
  double x1, y1, x2, y2;
  Terminator terminator;
  TextPart text;
};
static_assert(offsetof(RadiusDimensionRecord, terminator) == 48 &&
              offsetof(RadiusDimensionRecord, text) == 80 &&
              offsetof(RadiusDimensionRecord, text.direction) == 412);

struct DiameterDimensionRecord {
  FeatureHead head;
  double x1, y1, x2, y2;
  Terminator terminator1, terminator2;
  TextPart text;
};
static_assert(offsetof(DiameterDimensionRecord, terminator2) == 80 &&
              offsetof(DiameterDimensionRecord, text) == 112 &&
              offsetof(DiameterDimensionRecord, text.direction) == 444);

// EXTERNALLY_DEFINED_SYMBOL: a symbol placed by name. The SXF library
// keeps and returns it; nothing draws it.
struct ExternallyDefinedSymbolRecord {
  int32_t layer;
  int32_t colour;
  char name[260];
  double x, y, angle, scale;
};
static_assert(offsetof(ExternallyDefinedSymbolRecord, x) == 272 &&
              sizeof(ExternallyDefinedSymbolRecord) == 304);

// Table records (the table kind in brackets). A 260-byte text field holds at
// most 256 characters and the terminating zero.

struct LayerRecord {  // 1
  char name[260];
  int32_t visible;  // 0 = not displayed
};
static_assert(offsetof(LayerRecord, visible) == 260 && sizeof(LayerRecord) == 264);

struct PredefinedColourRecord {  // 2
  char name[260];
};

struct UserColourRecord {  // 3
  int32_t red, green, blue;
};
static_assert(offsetof(UserColourRecord, blue) == 8 && sizeof(UserColourRecord) == 12);

struct PredefinedLineKindRecord {  // 4
  char name[260];
};

struct UserLineKindRecord {  // 5
  char name[260];
  int32_t segmentCount;  // at most 8
  double pitch[8];
};
static_assert(offsetof(UserLineKindRecord, segmentCount) == 260 &&
              offsetof(UserLineKindRecord, pitch) == 264 && sizeof(UserLineKindRecord) == 328);

struct LineWidthRecord {  // 6
  double width;
};

struct TextFontRecord {  // 7
  char name[260];
};

// Assembly records (the assembly kind in brackets).

struct SheetRecord {  // 1
  char name[260];
  int32_t paper;          // 0 to 4 = A0 to A4, above 4 = free size
  int32_t orientation;    // 0 portrait, other landscape
  int32_t width, height;  // free size, mm
};
static_assert(offsetof(SheetRecord, paper) == 260 && offsetof(SheetRecord, height) == 272 &&
              sizeof(SheetRecord) == 276);

struct CompoundFigureRecord {  // 2
  char name[260];
  int32_t figureKind;  // 3 = drawing group
};
static_assert(offsetof(CompoundFigureRecord, figureKind) == 260 && sizeof(CompoundFigureRecord) == 264);

struct CompositeCurveRecord {  // 3
  int32_t colour;
  int32_t lineKind;
  int32_t lineWidth;
  int32_t visible;  // 0 = the boundary is not drawn
};
static_assert(offsetof(CompositeCurveRecord, visible) == 12 && sizeof(CompositeCurveRecord) == 16);

struct AttributeRecord {
  char project[257];
  char construction[257];
  char contract[257];
  char drawingName[257];
  char drawingNumber[257];
  char drawingType[257];
  char scale[258];
  int32_t year, month, day;
  char company[257];
  char entrepreneur[259];
};
static_assert(offsetof(AttributeRecord, scale) == 1542 && offsetof(AttributeRecord, year) == 1800 &&
              offsetof(AttributeRecord, company) == 1812 && offsetof(AttributeRecord, entrepreneur) == 2069 &&
              sizeof(AttributeRecord) == 2328);

// The eight array records. Their field order is that of the SXF library's
// records; the offsets differ, since a vector is not a 20-byte array.

struct PolylineRecord {
  FeatureHead head;
  int32_t count;
  std::vector<double> x, y;
};

struct SplineRecord {
  FeatureHead head;
  int32_t openClose;
  int32_t count;
  std::vector<double> x, y;
};

struct LabelRecord {
  FeatureHead head;
  int32_t count;
  std::vector<double> x, y;
  int32_t terminator;
  double terminatorSize;
  TextPart text;
};

struct BalloonRecord {
  FeatureHead head;
  int32_t count;
  std::vector<double> x, y;
  double centreX, centreY, radius;
  int32_t terminator;
  double terminatorSize;
  TextPart text;
};

struct ExternallyDefinedHatchRecord {
  int32_t layer;
  char name[260];
  int32_t outerBoundary;
  int32_t innerCount;
  std::vector<int32_t> inner;
};

struct FillAreaStyleColourRecord {
  int32_t layer;
  int32_t colour;
  int32_t outerBoundary;
  int32_t innerCount;
  std::vector<int32_t> inner;
};

struct FillAreaStyleHatchingRecord {
  int32_t layer;
  int32_t lineCount;  // at most 4
  int32_t colour[4];
  int32_t lineKind[4];
  int32_t lineWidth[4];
  double anchorX[4];
  double anchorY[4];
  double spacing[4];
  double angle[4];
  int32_t outerBoundary;
  int32_t innerCount;
  std::vector<int32_t> inner;
};

struct FillAreaStyleTilesRecord {
  int32_t layer;
  char name[260];
  int32_t colour;
  double x, y;
  double size[2];
  double secondSize[4];
  double angle;
  int32_t outerBoundary;
  int32_t innerCount;
  std::vector<int32_t> inner;
};

}  // namespace sxf
