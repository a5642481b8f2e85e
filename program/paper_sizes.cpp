#include "program/paper_sizes.h"

#include <algorithm>
#include <limits>

#include "model/numeric.h"
#include "program/display_units.h"

namespace kv {

const TPaperSizeTable PaperSizeTable = {{
    {{{8410, 11890, "A0"},
      {5940, 8410, "A1"},
      {4200, 5940, "A2"},
      {2970, 4200, "A3"},
      {2100, 2970, "A4"},
      {2100, 2970, "A4"}}},
    {{{10000, 14140, "ISO B0"},
      {7070, 10000, "ISO B1"},
      {5000, 7070, "ISO B2"},
      {3530, 5000, "ISO B3"},
      {2500, 3530, "ISO B4"},
      {1760, 2500, "ISO B5"}}},
    {{{10300, 14560, "JIS B0"},
      {7280, 10300, "JIS B1"},
      {5150, 7280, "JIS B2"},
      {3640, 5150, "JIS B3"},
      {2570, 3640, "JIS B4"},
      {1820, 2570, "JIS B5"}}},
    {{{8640, 11180, "ANSI E"},
      {5590, 8640, "ANSI D"},
      {4320, 5590, "ANSI C"},
      {2790, 4320, "ANSI B"},
      {2160, 2790, "ANSI A"},
      {2160, 2790, "ANSI A"}}},
    {{{9140, 12190, "ARCH E"},
      {7620, 10670, "ARCH E1"},
      {6100, 9140, "ARCH D"},
      {4570, 6100, "ARCH C"},
      {3050, 4570, "ARCH B"},
      {2290, 3050, "ARCH A"}}},
}};

TPaperSizeResult GetPaperSize(uint8_t series, uint8_t index, const TPrinterPage* printer) {
  TPaperSizeResult r;
  if (series < kPaperSeriesCount && index < 6) {
    const TPaperSize& p = PaperSizeTable[series][index];
    r.name = p.name;
    r.longSide = p.longSide;
    r.shortSide = p.shortSide;
    return r;
  }
  r.name = "?????";
  if (series < kPaperSeriesCount && printer && printer->dpiX > 0 && printer->dpiY > 0) {
    const int32_t a = RoundSaturate((printer->pixelsX - 1) * 25.4 / printer->dpiX * 10);
    const int32_t b = RoundSaturate((printer->pixelsY - 1) * 25.4 / printer->dpiY * 10);
    r.longSide = std::max(a, b);
    r.shortSide = std::min(a, b);
  }
  return r;
}

std::string BuildPaperSizeList(uint8_t series, uint8_t unit) {
  std::string text;
  if (series >= kPaperSeriesCount) series = 0;
  for (int orientation = 0; orientation < 2; ++orientation) {
    for (const TPaperSize& p : PaperSizeTable[series]) {
      const std::string l = FormatFixed(unit, 0, RoundEven(p.longSide * 0.1));
      const std::string s = FormatFixed(unit, 0, RoundEven(p.shortSide * 0.1));
      text += p.name;
      if (orientation == 0) {
        text += "_Landscape_" + l + "*" + s + ",";
      } else {
        text += "_Portrait_" + s + "*" + l + ",";
      }
    }
  }
  text += "Atypical,Drawing_area+Margin,AutoPaperSelect";
  std::replace(text.begin(), text.end(), ' ', '_');
  return text;
}

TPaperChoice SelectPaperForSize(uint8_t series, int32_t width, int32_t height) {
  const int64_t a = int64_t(width) - 1, b = int64_t(height) - 1;
  TPaperChoice r;
  r.width = int32_t(std::max<int64_t>(a, std::numeric_limits<int32_t>::min()));
  r.height = int32_t(std::max<int64_t>(b, std::numeric_limits<int32_t>::min()));
  if (series >= kPaperSeriesCount) return r;
  for (int n = 5; n >= 0; --n) {
    const TPaperSize& p = PaperSizeTable[series][n];
    const int32_t s = int32_t(RoundEven(p.shortSide * 0.1));
    const int32_t l = int32_t(RoundEven(p.longSide * 0.1));
    const bool portrait = s >= a && l >= b;
    const bool landscape = l >= a && s >= b;
    const bool portraitFirst = n == 5 || (n == 4 && s < 230);
    if (portraitFirst ? portrait : !landscape && portrait) {
      return {n, s, l};
    }
    if (landscape) return {n, l, s};
  }
  return r;
}

}  // namespace kv
