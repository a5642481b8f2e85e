// Program-wide reference tables and the small helpers built on them: paper
// sizes, display units for lengths and areas with their number formatting,
// the CAD colour index palette, HPGL number text, grid snapping and file
// name helpers. Every number is formatted with "." for decimals and "," for
// grouping whatever the process locale.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kv {

class TPlotOutput;

// ---- paper sizes --------------------------------------------------------------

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

// ---- display units --------------------------------------------------------------

struct LengUnitType {
  double factor;  // mm (or mm2) per unit
  uint8_t decimals;
  const char* name;  // two characters for lengths, three for areas
};
constexpr int kLengthUnitCount = 6;
extern const std::array<LengUnitType, kLengthUnitCount> LengthUnits;  // mm cm m in ft yd
extern const std::array<LengUnitType, kLengthUnitCount> AreaUnits;

// unit is the display unit index 0..5 (other values count as 0). The
// precision is the unit's decimals plus extraDigits; the text is padded on
// the left to precision + 2 characters.
std::string FormatFixed(uint8_t unit, int extraDigits, double mm);
// As FormatFixed with thousands grouped by ",".
std::string FormatLength(uint8_t unit, int extraDigits, double mm);
std::string FormatArea(uint8_t unit, int extraDigits, double mm2);
// round(value x length factor x 100), saturating.
int32_t UnitToHundredthMm(uint8_t unit, double value);
// Replaces the last three characters of a caption written for "mm" ("mm)")
// by the unit's name and ")".
std::string SetCaptionUnit(std::string_view caption, uint8_t unit);

// ---- colour index palette ---------------------------------------------------------

// Colours are red + green x 256 + blue x 65536. Entry 0 is unused (black).
using TColorIndexPalette = std::array<uint32_t, 256>;
extern const TColorIndexPalette ColorIndexPalette;

// The index 1..255 of the nearest palette colour (least sum of squared
// differences; the lowest index on ties, so an exact match wins).
uint8_t NearestColorIndex(uint32_t colour);
uint32_t ColorIndexToRgb(uint8_t index);
// 0 for black, else NearestColorIndex.
uint8_t RgbToColorIndex(uint32_t colour);
// Moves a colour towards black (or white) by percent 0..100.
uint32_t ShadeColor(bool towardsBlack, uint32_t colour, double percent);

// ---- plot text output ---------------------------------------------------------------

// Sends text to the plot output (a file or a port) in pieces of at most 132
// bytes. Returns 0 or the errno value of the failed write.
int WritePlotText(TPlotOutput& out, std::string_view text);

// ---- HPGL numbers -------------------------------------------------------------------

// Fixed-point text of a value rounded to `precision` significant digits and
// `digits` decimals, "." as the decimal point, without trailing zeros (and
// without the point when nothing follows it). Never uses an exponent.
std::string FloatToHpglStr(int precision, int digits, double value);
// The same text appended to `out`.
void AppendHpglNumber(std::string& out, int precision, int digits, double value);

// ---- other helpers ---------------------------------------------------------------------

// Replaces the extension of the file name (the part of the last path
// component from its last "."; a dot in a folder name does not count) by
// `extension`, which carries its own ".".
std::string ReplaceFileExtension(std::string_view name, std::string_view extension);
// The folder part of a path without a trailing "/" ("/" for the root, empty
// for a bare file name).
std::string FolderOfPath(std::string_view path);
// origin + step x k with k the number of steps to the nearest grid point, a
// tie going towards the origin. A step of 0 leaves the value.
double SnapToGrid(double origin, double step, double value);
// Absolute value; INT32_MIN saturates to INT32_MAX.
int32_t IntAbs(int32_t v);
// 0 for 0, 1 for 90, 3 for -90 (within 0.01), else 2; and back.
uint8_t AngleToQuarterCode(double angle);
double QuarterCodeToAngle(uint8_t code);

}  // namespace kv
