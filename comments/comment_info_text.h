// The text of the property information window, without Qt: the lengths and
// areas of comment polylines and the block of lines shown for one comment.
// Coordinates are micrometres, areas square micrometres; what is shown is in
// the display length unit (0 mm, 1 cm, 2 m, 3 in, 4 ft, 5 yd).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "comments/comment_records.h"

namespace kv {

// The value in fixed notation with `decimals` decimals ("." always), padded
// on the left with blanks to `width` characters.
std::string PadFixed(int width, int decimals, double value);

// The drawn length of a polyline: its first section is the outer length,
// every further section (a window) adds to the inner length. Arcs and
// rounded corners count along their curves.
void ReqLinLeng(const ComFLinDataTyp& line, double& outer, double& inner);
// The areas of a polyline's closed sections: the first closed section is the
// outer area, the others add to the inner area. Arcs and rounded corners add
// their circular segments. A section that does not come back to its first
// point has no area.
void ReqLinArea(const ComFLinDataTyp& line, double& outer, double& inner);

// The captions the window borrows from the comment property dialog, as it
// shows them now (captions with a bracketed unit are cut before it), and
// which of its optional fields it shows.
struct TComInfoCaptions {
  std::string groupLine = "Line";
  std::string groupText = "Text";
  std::string groupBitmap = "Bitmap";
  std::string groupMacro = "Macro";
  std::string layer = "Layer";
  std::string lineColor = "Line Color";
  std::string lineWidth = "Line Width(mm)";
  std::string pitch = "Arrow length,Dashed/Curve/Cloud line pitch (mm)";
  std::string lineKind = "Line Kind";
  std::string longDash = "Long Down Length(%)";
  std::string gap = "Up Length(%)";
  std::string shortDash = "Short Down Length(%)";
  std::string surface = "Surface";
  std::string surfaceColor = "Surface Color";
  std::string hatchPitch = "Surface Hatching Pitch(mm)";
  std::string paintColor = "Paint Color";
  std::string textColor = "Text Color";
  std::string textLineWidth = "Text Line Width(mm)";
  std::string textAngle = "Text Angle";
  std::string slant = "Text Slant Angle";
  std::string lineSpacing = "Line Spacing Rate(%)";
  std::string direction = "Horizontal or vertical writing";
  std::string controlPoint = "TextControlPoint";
  std::string height = "Hight(mm)";
  std::string width = "Width(mm)";
  std::string space = "Space(mm)";
  std::string angle = "Angle";
  std::string fileName = "File Name";
  std::string scale = "Scale";
  bool showLongDash = false;
  bool showShortDash = false;
  bool showSurface = true;
};

// The item lists of the comment property dialog.
extern const std::array<const char*, 14> kComLineKindItems;
extern const std::array<const char*, 8> kComSurfaceItems;
extern const std::array<const char*, 4> kComDirectionItems;
extern const std::array<const char*, 18> kComControlPointItems;
extern const std::array<const char*, 4> kComRotationItems;

// A caption without its bracketed unit ("Line Width(mm)" gives "Line Width").
std::string CaptionWithoutUnit(const std::string& caption);
// The name of a character set number, empty for unknown numbers.
const char* CharsetName(uint8_t charset);

// The block of one comment (kind 0..6), numbered n, without the empty line
// after it. Texts are decoded from their character set into UTF-8.
std::vector<std::string> ComInfoLines(uint8_t kind, const TComEntityHeader& e, int n,
                                      const TComInfoCaptions& captions, uint8_t unit);

}  // namespace kv
