// The enhanced-metafile format: record type numbers with their names and
// the field layouts of the records, shared by the writer (TEmfWriter) and
// the reader (TEmfReader). Every record starts with its type and its size in
// bytes; the structs below are the fixed parts of the records, in file
// order, little-endian, each starting with that pair. Variable parts
// (points, counts, strings, bitmaps, region data) follow a fixed part or lie
// at an offset that the fixed part gives, counted from the record's start.
#pragma once

#include <bit>
#include <cstdint>
#include <string_view>

namespace kv {

static_assert(std::endian::native == std::endian::little,
              "the record layouts are read and written as they lie in memory");

// Record types.
enum TEmfRecord : uint32_t {
  emrHeader = 1,
  emrPolyBezier = 2,
  emrPolygon = 3,
  emrPolyline = 4,
  emrPolyBezierTo = 5,
  emrPolylineTo = 6,
  emrPolyPolyline = 7,
  emrPolyPolygon = 8,
  emrSetWindowExtEx = 9,
  emrSetWindowOrgEx = 10,
  emrSetViewportExtEx = 11,
  emrSetViewportOrgEx = 12,
  emrSetBrushOrgEx = 13,
  emrEof = 14,
  emrSetPixelV = 15,
  emrSetMapperFlags = 16,
  emrSetMapMode = 17,
  emrSetBkMode = 18,
  emrSetPolyFillMode = 19,
  emrSetRop2 = 20,
  emrSetStretchBltMode = 21,
  emrSetTextAlign = 22,
  emrSetColorAdjustment = 23,
  emrSetTextColor = 24,
  emrSetBkColor = 25,
  emrOffsetClipRgn = 26,
  emrMoveToEx = 27,
  emrSetMetaRgn = 28,
  emrExcludeClipRect = 29,
  emrIntersectClipRect = 30,
  emrScaleViewportExtEx = 31,
  emrScaleWindowExtEx = 32,
  emrSaveDc = 33,
  emrRestoreDc = 34,
  emrSetWorldTransform = 35,
  emrModifyWorldTransform = 36,
  emrSelectObject = 37,
  emrCreatePen = 38,
  emrCreateBrushIndirect = 39,
  emrDeleteObject = 40,
  emrAngleArc = 41,
  emrEllipse = 42,
  emrRectangle = 43,
  emrRoundRect = 44,
  emrArc = 45,
  emrChord = 46,
  emrPie = 47,
  emrSelectPalette = 48,
  emrCreatePalette = 49,
  emrSetPaletteEntries = 50,
  emrResizePalette = 51,
  emrRealizePalette = 52,
  emrExtFloodFill = 53,
  emrLineTo = 54,
  emrArcTo = 55,
  emrPolyDraw = 56,
  emrSetArcDirection = 57,
  emrSetMiterLimit = 58,
  emrBeginPath = 59,
  emrEndPath = 60,
  emrCloseFigure = 61,
  emrFillPath = 62,
  emrStrokeAndFillPath = 63,
  emrStrokePath = 64,
  emrFlattenPath = 65,
  emrWidenPath = 66,
  emrSelectClipPath = 67,
  emrAbortPath = 68,
  emrGdiComment = 70,
  emrFillRgn = 71,
  emrFrameRgn = 72,
  emrInvertRgn = 73,
  emrPaintRgn = 74,
  emrExtSelectClipRgn = 75,
  emrBitBlt = 76,
  emrStretchBlt = 77,
  emrMaskBlt = 78,
  emrPlgBlt = 79,
  emrSetDiBitsToDevice = 80,
  emrStretchDiBits = 81,
  emrExtCreateFontIndirectW = 82,
  emrExtTextOutA = 83,
  emrExtTextOutW = 84,
  emrPolyBezier16 = 85,
  emrPolygon16 = 86,
  emrPolyline16 = 87,
  emrPolyBezierTo16 = 88,
  emrPolylineTo16 = 89,
  emrPolyPolyline16 = 90,
  emrPolyPolygon16 = 91,
  emrPolyDraw16 = 92,
  emrCreateMonoBrush = 93,
  emrCreateDibPatternBrushPt = 94,
  emrExtCreatePen = 95,
  emrPolyTextOutA = 96,
  emrPolyTextOutW = 97,
  emrSetIcmMode = 98,
  emrCreateColorSpace = 99,
  emrSetColorSpace = 100,
  emrDeleteColorSpace = 101,
  emrGlsRecord = 102,
  emrGlsBoundedRecord = 103,
  emrPixelFormat = 104,
  emrDrawEscape = 105,
  emrExtEscape = 106,
  emrSmallTextOut = 108,
  emrForceUfiMapping = 109,
  emrNamedEscape = 110,
  emrColorCorrectPalette = 111,
  emrSetIcmProfileA = 112,
  emrSetIcmProfileW = 113,
  emrAlphaBlend = 114,
  emrSetLayout = 115,
  emrTransparentBlt = 116,
  emrGradientFill = 118,
  emrSetLinkedUfis = 119,
  emrSetTextJustification = 120,
  emrColorMatchToTargetW = 121,
  emrCreateColorSpaceW = 122,
};

constexpr uint32_t kEmfLastRecordType = 122;

// The record's name without the "EMR_" prefix ("POLYLINE16"), or an empty
// view for a number that is no record type.
std::string_view EmfRecordName(uint32_t type);

// " EMF" at byte 40 of the header.
constexpr uint32_t kEmfSignature = 0x464D4520;

// Map modes, graphics modes, world-transform modes, stock objects.
constexpr int32_t kMmText = 1, kMmLoMetric = 2, kMmHiMetric = 3, kMmLoEnglish = 4, kMmHiEnglish = 5,
                  kMmTwips = 6, kMmIsotropic = 7, kMmAnisotropic = 8;
constexpr uint32_t kGmCompatible = 1, kGmAdvanced = 2;
constexpr uint32_t kMwtIdentity = 1, kMwtLeftMultiply = 2, kMwtRightMultiply = 3, kMwtSet = 4;
constexpr uint32_t kStockObject = 0x80000000;
constexpr uint32_t kWhiteBrush = 0, kLtGrayBrush = 1, kGrayBrush = 2, kDkGrayBrush = 3, kBlackBrush = 4,
                   kNullBrush = 5, kWhitePen = 6, kBlackPen = 7, kNullPen = 8, kOemFixedFont = 10,
                   kAnsiFixedFont = 11, kAnsiVarFont = 12, kSystemFont = 13, kDeviceDefaultFont = 14,
                   kDefaultPalette = 15, kSystemFixedFont = 16, kDefaultGuiFont = 17, kDcBrush = 18,
                   kDcPen = 19;
// Brush styles and the colour usage of bitmaps.
constexpr uint32_t kBsSolid = 0, kBsNull = 1, kBsHatched = 2, kBsPattern = 3, kBsDibPattern = 5,
                   kBsDibPatternPt = 6;
constexpr uint32_t kDibRgbColors = 0, kDibPalColors = 1;
// Point types of POLYDRAW and of a path.
constexpr uint8_t kPtCloseFigure = 1, kPtLineTo = 2, kPtBezierTo = 4, kPtMoveTo = 6;
// RGN_AND ... RGN_COPY
constexpr uint32_t kRgnAnd = 1, kRgnOr = 2, kRgnXor = 3, kRgnDiff = 4, kRgnCopy = 5;
// EXTCREATEPEN styles: line style, end caps, joins and the pen type.
constexpr uint32_t kPsSolid = 0, kPsDash = 1, kPsDot = 2, kPsNull = 5, kPsUserStyle = 7;
constexpr uint32_t kPsEndCapRound = 0x000, kPsEndCapSquare = 0x100, kPsEndCapFlat = 0x200;
constexpr uint32_t kPsJoinRound = 0x0000, kPsJoinBevel = 0x1000, kPsJoinMiter = 0x2000;
constexpr uint32_t kPsCosmetic = 0x00000, kPsGeometric = 0x10000;
// EXTTEXTOUT options: the rectangle field is missing.
constexpr uint32_t kEtoNoRect = 0x100;

struct TEmfRectL {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};
struct TEmfPointL {
  int32_t x = 0, y = 0;
};
struct TEmfPointS {
  int16_t x = 0, y = 0;
};
struct TEmfSizeL {
  int32_t cx = 0, cy = 0;
};
struct TEmfXform {
  float m11 = 1, m12 = 0, m21 = 0, m22 = 1, dx = 0, dy = 0;
};

struct TEmr {
  uint32_t type = 0, size = 0;
};

// The header record: the base layout, then the extensions that later
// versions added (present when the header's size holds them).
struct TEmrHeader {
  TEmr emr;
  TEmfRectL bounds;  // device pixels of the reference device, inclusive
  TEmfRectL frame;   // 0.01 mm, inclusive
  uint32_t signature = kEmfSignature;
  uint32_t version = 0x10000;
  uint32_t bytes = 0;
  uint32_t records = 0;
  uint16_t handles = 0;
  uint16_t reserved = 0;
  uint32_t descriptionChars = 0, offDescription = 0;
  uint32_t palEntries = 0;
  TEmfSizeL device;       // reference device, pixels
  TEmfSizeL millimeters;  // reference device, millimetres
};
struct TEmrHeaderExt1 {
  uint32_t cbPixelFormat = 0, offPixelFormat = 0, openGl = 0;
};
struct TEmrHeaderExt2 {
  TEmfSizeL micrometers;
};
constexpr uint32_t kEmfHeaderBaseSize = sizeof(TEmrHeader);                           // 88
constexpr uint32_t kEmfHeaderExt1Size = kEmfHeaderBaseSize + sizeof(TEmrHeaderExt1);  // 100
constexpr uint32_t kEmfHeaderExt2Size = kEmfHeaderExt1Size + sizeof(TEmrHeaderExt2);  // 108

struct TEmrEof {
  TEmr emr;
  uint32_t palEntries = 0, offPalEntries = 16;
  // the palette entries (4 bytes each), then nSizeLast (uint32, = size)
};

// POLYBEZIER ... POLYLINETO (and their 16-bit forms): count points follow.
struct TEmrPoly {
  TEmr emr;
  TEmfRectL bounds;
  uint32_t count = 0;
};
// POLYPOLYLINE, POLYPOLYGON (and 16-bit forms): polys counts, then the points.
struct TEmrPolyPoly {
  TEmr emr;
  TEmfRectL bounds;
  uint32_t polys = 0, count = 0;
};
// POLYDRAW (and 16-bit): count points, then count type bytes.
using TEmrPolyDraw = TEmrPoly;

// A record of one or two 32-bit values: SETMAPMODE ... SETWINDOWEXTEX,
// MOVETOEX, LINETO, SAVEDC's nothing, SELECTOBJECT, ...
struct TEmr1 {
  TEmr emr;
  uint32_t value = 0;
};
struct TEmr2 {
  TEmr emr;
  int32_t x = 0, y = 0;
};
struct TEmrScaleExt {
  TEmr emr;
  int32_t xNum = 0, xDenom = 0, yNum = 0, yDenom = 0;
};
struct TEmrSetPixelV {
  TEmr emr;
  TEmfPointL pixel;
  uint32_t color = 0;
};
// RECTANGLE, ELLIPSE, INTERSECTCLIPRECT, EXCLUDECLIPRECT; the path-drawing
// records FILLPATH, STROKEPATH, STROKEANDFILLPATH carry bounds the same way.
struct TEmrRect {
  TEmr emr;
  TEmfRectL box;
};
struct TEmrRoundRect {
  TEmr emr;
  TEmfRectL box;
  TEmfSizeL corner;
};
// ARC, ARCTO, CHORD, PIE
struct TEmrArc {
  TEmr emr;
  TEmfRectL box;
  TEmfPointL start, end;
};
struct TEmrAngleArc {
  TEmr emr;
  TEmfPointL center;
  uint32_t radius = 0;
  float startAngle = 0, sweepAngle = 0;
};
struct TEmrSetWorldTransform {
  TEmr emr;
  TEmfXform xform;
};
struct TEmrModifyWorldTransform {
  TEmr emr;
  TEmfXform xform;
  uint32_t mode = 0;
};
struct TEmrSelectClipPath {
  TEmr emr;
  uint32_t mode = 0;
};
struct TEmrSetMiterLimit {
  TEmr emr;
  float limit = 0;  // an integer in files of some writers: read as written
};

// Objects.
struct TEmfLogPen {
  uint32_t style = 0;
  TEmfPointL width;  // x is the width
  uint32_t color = 0;
};
struct TEmrCreatePen {
  TEmr emr;
  uint32_t handle = 0;
  TEmfLogPen pen;
};
struct TEmfLogBrush {
  uint32_t style = 0, color = 0, hatch = 0;
};
struct TEmrCreateBrushIndirect {
  TEmr emr;
  uint32_t handle = 0;
  TEmfLogBrush brush;
};
// EXTCREATEPEN: the pen's style entries follow the fixed part.
struct TEmrExtCreatePen {
  TEmr emr;
  uint32_t handle = 0;
  uint32_t offBmi = 0, cbBmi = 0, offBits = 0, cbBits = 0;
  uint32_t style = 0, width = 0, brushStyle = 0, color = 0, hatch = 0;
  uint32_t numEntries = 0;
};
// CREATEMONOBRUSH, CREATEDIBPATTERNBRUSHPT
struct TEmrCreateDibBrush {
  TEmr emr;
  uint32_t handle = 0;
  uint32_t usage = 0, offBmi = 0, cbBmi = 0, offBits = 0, cbBits = 0;
};
struct TEmfLogFontW {
  int32_t height = 0, width = 0, escapement = 0, orientation = 0, weight = 0;
  uint8_t italic = 0, underline = 0, strikeOut = 0, charSet = 0;
  uint8_t outPrecision = 0, clipPrecision = 0, quality = 0, pitchAndFamily = 0;
  char16_t faceName[32] = {};
};
struct TEmrExtCreateFontIndirectW {
  TEmr emr;
  uint32_t handle = 0;
  TEmfLogFontW font;
};
struct TEmrCreatePalette {
  TEmr emr;
  uint32_t handle = 0;
  uint16_t version = 0x300, numEntries = 0;
  // numEntries entries of (red, green, blue, flags)
};

struct TEmfBitmapInfoHeader {
  uint32_t size = 40;
  int32_t width = 0, height = 0;
  uint16_t planes = 1, bitCount = 0;
  uint32_t compression = 0, sizeImage = 0;
  int32_t xPelsPerMeter = 0, yPelsPerMeter = 0;
  uint32_t clrUsed = 0, clrImportant = 0;
};

// Text.
struct TEmfText {
  TEmfPointL reference;
  uint32_t chars = 0, offString = 0, options = 0;
  TEmfRectL rectangle;  // missing when options hold kEtoNoRect
  uint32_t offDx = 0;
};
struct TEmrExtTextOut {
  TEmr emr;
  TEmfRectL bounds;
  uint32_t graphicsMode = 0;
  float exScale = 0, eyScale = 0;
  TEmfText text;
};
// POLYTEXTOUTA/W: strings EMRTEXT entries follow the fixed part.
struct TEmrPolyTextOut {
  TEmr emr;
  TEmfRectL bounds;
  uint32_t graphicsMode = 0;
  float exScale = 0, eyScale = 0;
  int32_t strings = 0;
};

// Raster.
struct TEmrBitBlt {
  TEmr emr;
  TEmfRectL bounds;
  int32_t xDest = 0, yDest = 0, cxDest = 0, cyDest = 0;
  uint32_t rop = 0;
  int32_t xSrc = 0, ySrc = 0;
  TEmfXform xformSrc;
  uint32_t bkColorSrc = 0, usageSrc = 0;
  uint32_t offBmiSrc = 0, cbBmiSrc = 0, offBitsSrc = 0, cbBitsSrc = 0;
};
struct TEmrStretchBlt {
  TEmrBitBlt blt;
  int32_t cxSrc = 0, cySrc = 0;
};
struct TEmrStretchDiBits {
  TEmr emr;
  TEmfRectL bounds;
  int32_t xDest = 0, yDest = 0, xSrc = 0, ySrc = 0, cxSrc = 0, cySrc = 0;
  uint32_t offBmiSrc = 0, cbBmiSrc = 0, offBitsSrc = 0, cbBitsSrc = 0;
  uint32_t usageSrc = 0, rop = 0;
  int32_t cxDest = 0, cyDest = 0;
};

// Regions: the RGNDATA header, then count rectangles.
struct TEmfRgnDataHeader {
  uint32_t size = 32, type = 1, count = 0, rgnSize = 0;
  TEmfRectL bounds;
};
struct TEmrFillRgn {
  TEmr emr;
  TEmfRectL bounds;
  uint32_t cbRgnData = 0, brush = 0;
};
struct TEmrFrameRgn {
  TEmr emr;
  TEmfRectL bounds;
  uint32_t cbRgnData = 0, brush = 0;
  TEmfSizeL stroke;
};
// PAINTRGN, INVERTRGN
struct TEmrPaintRgn {
  TEmr emr;
  TEmfRectL bounds;
  uint32_t cbRgnData = 0;
};
struct TEmrExtSelectClipRgn {
  TEmr emr;
  uint32_t cbRgnData = 0, mode = 0;
};
struct TEmrGdiComment {
  TEmr emr;
  uint32_t cbData = 0;
};
// The comment a page writer leaves when a work limit stopped the drawing of
// a page: the tag, then how many elements were left out and the limit, both
// little-endian uint64 (at least that many: drawing stopped at the limit).
inline constexpr char kEmfLeftOutTag[16] = "KORVANE-LEFTOUT";
// The same comment when the page's content was cut at an operator limit
// (leftOut 0, limit the operators).
inline constexpr char kEmfContentCutTag[16] = "KORVANE-CUTPAGE";
struct TEmfLeftOutComment {
  char tag[16] = {};
  uint64_t leftOut = 0, limit = 0;
};

static_assert(sizeof(TEmrHeader) == 88 && sizeof(TEmfLogFontW) == 92 && sizeof(TEmfText) == 40);
static_assert(sizeof(TEmrExtTextOut) == 76 && sizeof(TEmrBitBlt) == 100 && sizeof(TEmrStretchDiBits) == 80);
static_assert(sizeof(TEmrExtCreatePen) == 52 && sizeof(TEmrCreateDibBrush) == 32 &&
              sizeof(TEmrExtCreateFontIndirectW) == 104);

}  // namespace kv
