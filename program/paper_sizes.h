// The paper sizes of the five paper series, the paper lists of the dialogs
// and the choice of the smallest paper that holds a drawing.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace kv {

// One paper: sides in 0.1 mm.
struct TPaperSize {
  uint16_t shortSide;
  uint16_t longSide;
  const char* name;
};
// 5 series (0 A, 1 ISO B, 2 JIS B, 3 ANSI, 4 ARCH) of 6 sizes, largest
// first. A and ANSI repeat their smallest size in slot 5.
using TPaperSizeTable = std::array<std::array<TPaperSize, 6>, 5>;
extern const TPaperSizeTable PaperSizeTable;
constexpr int kPaperSeriesCount = 5;

// The printable area of the current printer, for the paper slots from 6 on.
struct TPrinterPage {
  int32_t pixelsX = 0, pixelsY = 0;  // printable pixels
  double dpiX = 0, dpiY = 0;         // pixels per inch
};

struct TPaperSizeResult {
  std::string name;
  int32_t longSide = 0;   // 0.1 mm
  int32_t shortSide = 0;  // 0.1 mm
};
// Slots 0..5 come from the table. From slot 6 on the name is "?????" and the
// sides are the printer's printable area (0 without a printer). A series
// outside 0..4 gives the "?????" entry with zero sides.
TPaperSizeResult GetPaperSize(uint8_t series, uint8_t index, const TPrinterPage* printer = nullptr);

// The item texts of the paper selection lists: each size landscape, then
// each size portrait ("A3_Landscape_420*297,"), sides in the display unit,
// then "Atypical,Drawing_area+Margin,AutoPaperSelect"; blanks become "_".
std::string BuildPaperSizeList(uint8_t series, uint8_t unit);

struct TPaperChoice {
  int32_t index = -1;  // -1: nothing fits
  int32_t width = 0;   // mm, in the orientation found
  int32_t height = 0;
};
// The smallest paper of the series that holds a drawing of width x height
// mm (each side tested against the drawing side minus 1 mm). Without a fit
// the index is -1 and the sides are the drawing sides minus 1.
TPaperChoice SelectPaperForSize(uint8_t series, int32_t width, int32_t height);

}  // namespace kv
