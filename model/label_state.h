// The label (text) state of the interpreter.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace kv {

// The label state record handed from the interpreter to the renderer and to
// the DXF, IGES and SXF writers.
struct txtdatatyp {
  double x = 0, y = 0;
  double direction = 0;  // degrees
  int32_t height = 150;  // plotter units
  int32_t width = 114;
  double extraSpace = 0;    // in character widths
  double extraLines = 0;    // in lines
  std::string text;         // bytes as stored, in the drawing's character set
  double slant = 0;         // degrees
  double rotation = 0;      // 0, 90, 180 or -90
  uint8_t labelOrigin = 1;  // 1..9, 11..19
  uint8_t textPath = 0;     // 0..3
  int32_t charsPerLine = 0;
  int32_t lineFeeds = 0;
  int32_t carriageReturns = 0;
  uint8_t charSet = 48;
  uint8_t strokeWeight = 0;
  uint8_t fontNameIndex = 0;
  uint8_t fontNumber = 0;
};

struct TFontDefinition {
  int32_t height = 150;
  int32_t width = 114;
  double slant = 0;
  uint8_t charSet = 48;
  uint8_t strokeWeight = 0;
  uint8_t fontNumber = 0;
};

struct TLabelState {
  txtdatatyp cur;
  std::array<TFontDefinition, 2> fonts;  // 0 standard, 1 alternate
  uint8_t selectedFont = 0;
  uint8_t fontFlag = 0;                   // stroke weight of the selected font (cur.strokeWeight)
  uint8_t terminator = 3;                 // ETX
  uint8_t terminatorMode = 1;             // 1: not printed
  int16_t csRaw = 0;                      // last CS/CA value
  uint8_t sizeKind = 1;                   // 1 SI, 2 SR, 3 SU
  double srWidth = 0.75, srHeight = 1.5;  // SR percentages
  uint8_t directionKind = 1;              // 1 DI, 2 DR, 3 DU
  double drRun = 1, drRise = 0;
  uint8_t textPath = 0;
  uint8_t effectiveOrigin = 1;
  uint8_t originGiven = 1;
  uint8_t symbolChar = 0;  // SM, 0 off
  uint8_t labelMode = 0, labelModeRow = 0;
  std::string printBuffer;  // BL, at most 150 bytes
  double crX = 0, crY = 0;  // carriage-return point
  int32_t crAlong = 0, crAcross = 0;
  std::array<std::string, 64> FontNameTable;
  bool singleByteSeen = false, doubleByteSeen = false;
  uint8_t lastPlotFontNameIndex = 0;
  std::array<double, 3> textAdjust{1.0, 1.0, 1.0};
  int32_t extraAdvance = 0;  // extra advance per character
  uint8_t coFontNumber = 0;  // font number of the last CO font extension
  // Double-byte character set (128, 129, 134, 136; 1 none) of the font chosen
  // for single-byte text of the standard and the alternate font, looked up
  // once at the start of every interpretation.
  std::array<uint8_t, 2> singleByteFontCharset{1, 1};
  // Scratch buffers reused from label to label.
  txtdatatyp work;
  std::string symbolText;
  std::string downloadText;
};

}  // namespace kv
