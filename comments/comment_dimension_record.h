// ComDimDataTyp: the dimension input record. The store keeps one for the
// run (TCommentStore::DimensionTemplate); the dimension dialog writes its
// settings, the dimension tool its picked points, and DrawDimension works
// on a copy. Lengths and coordinates are micrometres, widths hundredths of
// a millimetre, angles degrees. The four strings are bytes in the record's
// charset; the font name is kept as written (UTF-8).
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace kv {

// The round gothic face of dimension texts, and the face a double-byte
// text typed for a single-byte charset is given.
inline constexpr const char* kDimensionFontName = "HG丸ｺﾞｼｯｸM-PRO";
inline constexpr const char* kDimensionFallbackFont = "ＭＳ ゴシック";

enum TDimKind : uint8_t {
  dkHorizontal = 0,
  dkVertical = 1,
  dkParallel = 2,
  dkRadius = 3,
  dkDiameter = 4,
  dkAngle = 5,
};

struct ComDimDataTyp {
  uint8_t layer = 1;
  uint8_t kind = dkHorizontal;
  uint8_t designation = 1;  // 1 by points, 2 by line
  uint8_t macroize = 1;
  uint8_t standard = 1;  // 1 ISO, 0 ANSI
  uint8_t textColor = 2;
  int32_t textLineWidth = 10;  // 0.01 mm
  double textAngle = 0;        // computed
  int32_t textHeight = 3000;
  int32_t textWidth = 2000;
  int32_t textSpacing = 500;
  double textSlant = 0;
  uint8_t charset = 128;
  std::string fontName = kDimensionFontName;
  uint8_t automatic = 1;
  uint8_t decimals = 0;
  std::string valueText = "100";
  std::string upperTolerance;
  std::string lowerTolerance;
  double valueScale = 1;
  uint8_t lineColor = 2;
  int32_t lineWidth = 10;              // 0.01 mm
  uint8_t arrow1 = 1, arrow2 = 1;      // arrowheads on the P1 and P2 sides
  uint8_t auxLine1 = 1, auxLine2 = 1;  // auxiliary lines on the P1 and P2 sides
  uint8_t arrowPosition = 0;           // 0 inside, 1 outside
  std::array<int32_t, 5> px{}, py{};   // P1 to P5
  int32_t textX = 0, textY = 0;        // computed
  int32_t lineStartX = 0, lineStartY = 0, lineEndX = 0, lineEndY = 0;
  int32_t foot1X = 0, foot1Y = 0, foot2X = 0, foot2Y = 0;
  int32_t arrowLength = 2500;
  int32_t textShift = 0;  // signed, along the dimension line; computed
  int32_t gap = 1000;     // between the figure and the auxiliary lines

  bool operator==(const ComDimDataTyp&) const = default;
};

}  // namespace kv
