// The player's state of one page: what the records have set so far (the
// pen position, the scale, the label, the fill, line and raster attributes).
#pragma once

#include <array>
#include <cstdint>

#include "model/display_list.h"
#include "model/label_state.h"

namespace kv {

// Player state that the records change, kept for one page.
struct TPlayerState {
  double curX = 0, curY = 0, prevX = 0, prevY = 0;
  bool penDown = false;
  bool previousSegmentDrawn = false;
  uint8_t lastFontSetWritten = 255;
  bool plotSizeWritten = false, plotScalingWritten = false;
  std::array<float, 256> penWidthGiven{};
  bool penWidthGivenFlag = false;
  bool penVisible = true;
  double xFactor = 1, yFactor = 1;
  bool scaled = false;
  txtdatatyp label;
  uint8_t labelOriginGiven = 1;
  uint8_t fillType = 1;
  int32_t hatchSpacing = 12;
  double hatchAngle = 0;
  int32_t patternIndex = 0, patternColorFlag = 0, pclPattern = 0;
  bool shading = false;
  int32_t shadeLevel = 100, shadeStep = 16;
  std::array<std::array<uint8_t, 16>, 9> rfPatterns{};  // 1..8
  std::array<bool, 9> rfDefault{};
  std::array<std::array<uint8_t, 16>, 9> rtlPatterns{};
  int32_t rtlPatternColor = 0;
  std::array<int32_t, 6> colorRange{0, 255, 0, 255, 0, 255};
  uint8_t transparency = 1;
  uint8_t mergeCode = 252;
  uint8_t fontSet = 0;
  uint8_t strokeWeight = 0;
  double anchorX = 0, anchorY = 0;
  uint8_t lineEnds = 4, lineJoins = 4;
  double miterLimit = 5.0;
};

// Whether the fill is a hatch (fill type 3 or 4) whose anchor corner (AC)
// lies more than one plotter unit from its default, 20 units inside the
// drawing's lower left corner. Writers whose hatch entities have no anchor
// draw such a hatch as lines.
bool HatchAnchorMoved(const TPlayerState& p, const TExtents& drawing);

// Direction of a vector in degrees, -180..180 (as AngleOfVector).
double ArcTan2Deg(double dy, double dx);

}  // namespace kv
