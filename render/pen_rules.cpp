/*
 * Turns settings and record values into what an output device takes: raster operations for pens
 * and fills, scaled colour components and HPGL command text. A pen goes through two steps,
 * MergePenMode choosing the mode and PenModeRop2 mapping it to the device operation, while FillRop
 * gives a fill its operation directly. Nothing here keeps state between calls, so the functions
 * may be called in any order.
 */
#include "render/pen_rules.h"

#include <algorithm>
#include <cmath>

#include "model/plotter_units.h"
#include "program/number_text.h"

namespace kv {

// Draw modes 0 to 2 are settled without the merge code; mode 3 alone goes on to the second switch.
// A code without a case there, such as 252 that the player sets at page start, gives plain copy.
TPenMode MergePenMode(uint8_t lineDrawMode, uint32_t paperColor, uint8_t mergeCode) {
  const bool whitePaper = paperColor == kWhite;
  switch (lineDrawMode) {
    case 0: return pmCopy;
    case 1: return whitePaper ? pmMask : pmMerge;
    // XOR against white would show the inverted pen: 0x0000FF gives 0xFFFF00. The negated form
    // keeps the pen colour on white paper.
    case 2: return whitePaper ? pmNotXor : pmXor;
    case 3: break;
    default: return pmCopy;
  }
  switch (mergeCode) {
    case 0: return pmBlack;
    case 5: return pmNotMerge;
    case 10:
    case 34: return pmMaskNotPen;
    case 15: return pmNotCopy;
    case 80: return pmMaskPenNot;
    case 85: return pmNot;
    case 86:
    case 90:
    case 102: return whitePaper ? pmNotXor : pmXor;
    case 95: return pmNotMask;
    case 160: return pmMask;
    case 165: return pmNotXor;
    case 170: return pmNop;
    case 175: return pmMergeNotPen;
    case 245: return pmMergePenNot;
    case 250: return pmMerge;
    case 255: return pmWhite;
    default: return pmCopy;
  }
}

TRop2 PenModeRop2(TPenMode mode) {
  switch (mode) {
    case pmBlack: return TRop2::Black;
    case pmWhite: return TRop2::White;
    case pmNop: return TRop2::Nop;
    case pmNot: return TRop2::Not;
    case pmCopy: return TRop2::CopyPen;
    case pmNotCopy: return TRop2::NotCopyPen;
    case pmMergePenNot: return TRop2::MergePenNot;
    case pmMaskPenNot: return TRop2::MaskPenNot;
    case pmMergeNotPen: return TRop2::MergeNotPen;
    case pmMaskNotPen: return TRop2::MaskNotPen;
    case pmMerge: return TRop2::MergePen;
    case pmNotMerge: return TRop2::NotMergePen;
    case pmMask: return TRop2::MaskPen;
    case pmNotMask: return TRop2::NotMaskPen;
    case pmXor: return TRop2::XorPen;
    case pmNotXor: return TRop2::NotXorPen;
  }
  return TRop2::CopyPen;
}

TRop2 FillRop(uint8_t fillDrawMode, uint32_t paperColor, uint8_t mergeCode) {
  switch (fillDrawMode) {
    case 0: return TRop2::CopyPen;
    // White paper AND the fill colour leaves the fill colour, and black paper OR the fill colour
    // does the same, so a first fill shows in its own colour on either.
    case 1: return paperColor != kBlack ? TRop2::MaskPen : TRop2::MergePen;
    case 2: return TRop2::XorPen;
    case 3: break;
    default: return TRop2::CopyPen;
  }
  switch (mergeCode) {
    case 0: return TRop2::Black;
    case 5: return TRop2::NotMergePen;
    case 10:
    case 34: return TRop2::MaskNotPen;
    case 15: return TRop2::NotCopyPen;
    case 80: return TRop2::MaskPenNot;
    case 85: return TRop2::Not;
    case 86:
    case 90:
    case 102: return TRop2::XorPen;
    case 95: return TRop2::NotMaskPen;
    case 160: return TRop2::MaskPen;
    case 165: return TRop2::NotXorPen;
    case 170: return TRop2::Nop;
    case 175: return TRop2::MergeNotPen;
    case 245: return TRop2::MergePenNot;
    case 250: return TRop2::MergePen;
    case 255: return TRop2::White;
    default: return TRop2::CopyPen;
  }
}

int ApplyColorRange(int v, int black, int white) {
  // Equal references would make the scaling below divide by zero.
  if (white == black) return std::clamp(v, 0, 255);
  const int lo = std::min(black, white), hi = std::max(black, white);
  v = std::clamp(v, lo, hi);
  // With black 0 and white 100, 50 becomes 127.5 and rounds to 128. References in reverse order
  // invert the component: with black 255 and white 0, 255 gives 0.
  const double r = std::nearbyint(double(v - black) / double(white - black) * 255.0);
  return std::clamp(int(r), 0, 255);
}

std::string UsedPenTableText(const uint8_t* usedPens, const uint32_t* tableColors, const uint16_t* widths) {
  std::string out;
  for (int n = 0; n < 256; ++n) {
    if (!usedPens[n]) continue;
    const uint32_t c = tableColors[n];
    // Red is the lowest byte of the colour, so 0x0000FF is written as 255,0,0.
    out += "PC" + std::to_string(n) + "," + std::to_string(c & 0xFF) + "," + std::to_string((c >> 8) & 0xFF) +
           "," + std::to_string((c >> 16) & 0xFF) + ";";
  }
  for (int n = 0; n < 256; ++n) {
    if (!usedPens[n]) continue;
    // Widths are stored in hundredths: 35 is written as 0.35.
    out += "PW" + FloatToHpglStr(4, 2, widths[n] * 0.01) + "," + std::to_string(n) + ";";
  }
  return out;
}

std::string PlotterLineTypeText(int32_t n, int32_t length, double plotScale) {
  if (n == 255) return "LT;";
  return "LT" + std::to_string(n) + "," + FloatToHpglStr(5, 2, length * kMmPerPlotterUnit * plotScale) +
         ",1;";
}

}  // namespace kv
