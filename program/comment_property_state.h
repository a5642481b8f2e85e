// The program-wide values of the comment property dialog, without Qt: the
// selection switches, the properties the dialog edits for the selected
// comments and the flags of those it changed, the dialog's current use, and
// what the colour and thumbnail pickers hand back. They last for the run;
// the properties of new comments are settings (TSettings).
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace kv {

// The nine selection switches that every comment search honours.
struct TSelectionFilter {
  // 0 lines (and polylines without surface), 1 surfaces, 2 rectangles and
  // long circles, 3 texts, 4 bitmaps, 5 macros.
  std::array<uint8_t, 6> kinds{1, 1, 1, 1, 1, 1};
  uint8_t deleteInAreaBoundary = 0;
  uint8_t outsideOfArea = 0;  // 0 "Inside of Area", 1 "Outside of Area"
  uint8_t controlPoints = 0;  // 0 "Start to End Point", 1 "ControlPoint"
};

// The flags of a line shape entry 0..13 ("Line(Solid)", the arrows, "Cloud
// Mark", "B-Spline", then the dotted and dashed kinds 6..13), and the entry
// they read back as.
struct TLineShapeFlags {
  uint8_t startArrow = 0, endArrow = 0, cloud = 0, bspline = 0, lineKind = 0;
};
TLineShapeFlags LineShapeFlagsOf(int entry);
int LineShapeEntryOf(const TLineShapeFlags& f);

// One set of the dialog's properties. Lengths in millimetres, pitches in
// micrometres, angles in degrees.
struct TComPropertyValues {
  // Lines, polylines and surfaces.
  uint8_t lineLayer = 1;
  double lineWidth = 0.3;
  uint8_t lineColor = 15;
  TLineShapeFlags lineShape;
  int32_t pitch = 4000;
  std::array<uint8_t, 4> gaps{};  // bytes 1..3: long dash, short dash, gap (percent)
  uint8_t surface = 0;            // 0..7
  uint8_t surfaceColor = 1;
  int32_t hatchPitch = 1000;
  // Rectangles and long circles.
  uint8_t rectLayer = 1;
  double rectWidth = 0.3;
  uint8_t rectColor = 15;
  uint8_t paintOn = 1;
  uint8_t paintColor = 14;
  uint8_t convertToLine = 0;
  uint8_t clickInputMode = 0;
  // Texts.
  uint8_t textLayer = 1;
  double textWidth = 1.0, textHeight = 1.5, textSpace = 0.2;
  uint8_t textColor = 13;
  double textAngle = 0;
  double textLineWidth = 0;
  double lineSpacingRate = 0;  // percent x 0.01
  uint8_t direction = 0;       // 0..3
  double slant = 0;
  uint8_t controlPoint = 1;  // 1..9, 11..19
  uint8_t charset = 0;
  std::string fontName;
  // Bitmaps.
  uint8_t bitmapLayer = 1;
  uint8_t bitmapRotation = 1;  // 1..4
  std::string bitmapFileName;
  // Macros.
  double macroAngle = 0;
  double macroScale = 1;
  std::string macroFileName;
};

// The changed flags, in their order; flag 27 is not used.
enum TComChangedFlag : uint8_t {
  cfLineLayer = 0,
  cfLineWidth = 1,
  cfLineColor = 2,
  cfLineShape = 3,
  cfPitch = 4,
  cfRectLayer = 5,
  cfRectWidth = 6,
  cfRectColor = 7,
  cfPaintOn = 8,
  cfPaintColor = 9,
  cfTextLayer = 10,
  cfTextWidth = 11,
  cfTextHeight = 12,
  cfTextSpace = 13,
  cfTextColor = 14,
  cfTextAngle = 15,
  cfTextLineWidth = 16,
  cfFontChosen = 17,
  cfFontEdited = 18,
  cfSurfaceColor = 19,
  cfSurface = 20,
  cfBitmapLayer = 21,
  cfBitmapRotation = 22,
  cfBitmapFileName = 23,
  cfMacroAngle = 24,
  cfMacroScale = 25,
  cfMacroFileName = 26,
  cfUnused27 = 27,
  cfLineSpacingRate = 28,
  cfDirection = 29,
  cfSlant = 30,
  cfControlPoint = 31,
  cfGapTable = 32,
  cfHatchPitch = 33,
};
inline constexpr int kComChangedFlagCount = 34;

// The kinds of the dialog's current use: 0 the properties of new comments,
// otherwise the kinds of the selected comments.
enum TComPropertyKind : uint8_t {
  cpmLines = 1,
  cpmPolylines = 2,  // polylines and surfaces
  cpmRectangles = 4,
  cpmLongCircles = 8,
  cpmTexts = 16,
  cpmBitmaps = 32,
  cpmMacros = 64,
};
inline constexpr uint8_t kComPropertyDefaults = 0;

// What ThumbPickKind says the thumbnail picker chooses.
enum TThumbPickKind : uint8_t { tpkBitmap = 0, tpkMacro = 1 };

struct TCommentPropertyState {
  // Every kind on, "Inside of Area", "Start to End Point".
  TSelectionFilter SelectionFilter;
  TComPropertyValues ComChangeValues;
  std::array<uint8_t, kComChangedFlagCount> ComChangedFlags{};
  uint8_t ComPropertyMode = kComPropertyDefaults;
  uint8_t PickedColorIndex = 0;
  std::string PickedFileName;
  uint8_t ThumbPickKind = tpkBitmap;
};

}  // namespace kv

namespace kv {

struct TSettings;

// The properties of new comments as the dialog shows them: the layers in
// force, the line shape flags of the kept shape entry.
TComPropertyValues ComInputDefaultsOf(const TSettings& s);
// Stores the properties of new comments: each layer both in force and
// kept, the pitch also remembered for the line shape (for the three arrow
// shapes in all three entries).
void StoreComInputDefaults(const TComPropertyValues& v, TSettings& s);

}  // namespace kv
