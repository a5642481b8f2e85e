// The colour, pen-mode and fill raster-operation rules of the output
// devices, as pure functions.
#pragma once

#include <cstdint>
#include <string>

#include "platform/device_context.h"

namespace kv {

// Pen modes of the canvas pens.
enum TPenMode : uint8_t {
  pmBlack,
  pmWhite,
  pmNop,
  pmNot,
  pmCopy,
  pmNotCopy,
  pmMergePenNot,
  pmMaskPenNot,
  pmMergeNotPen,
  pmMaskNotPen,
  pmMerge,
  pmNotMerge,
  pmMask,
  pmNotMask,
  pmXor,
  pmNotXor,
};

constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kBlack = 0;

// "Line DrawMode:" 0 Copy, 1 Merge, 2 Xor, 3 Command in data (the MC code).
TPenMode MergePenMode(uint8_t lineDrawMode, uint32_t paperColor, uint8_t mergeCode);
TRop2 PenModeRop2(TPenMode mode);
// "Fill DrawMode:" with the same four values.
TRop2 FillRop(uint8_t fillDrawMode, uint32_t paperColor, uint8_t mergeCode);

// The three colour rules of a pen colour c.
struct TColorRules {
  uint32_t backPenColor;  // pen table colour of the back pen (t)
  uint32_t outputBack;    // bg: t when the background colour is used with output, else white
  uint32_t ink, paper;
  bool changeSameAsBack;  // "Color is changed when pen color is same color as background"
  // Rule B: black and white.
  uint32_t B(uint32_t c) const { return (changeSameAsBack || c != backPenColor) ? ink : paper; }
  // Rule S: swap on the window.
  uint32_t S(uint32_t c) const {
    if (changeSameAsBack && c == backPenColor) return backPenColor != kBlack ? kBlack : kWhite;
    return c;
  }
  // Rule O: swap on output.
  uint32_t O(uint32_t c) const {
    if (changeSameAsBack && c == outputBack) return outputBack != kBlack ? kBlack : kWhite;
    return c;
  }
};

// Applies the colour range of a CR record to one colour component given by
// a PC record: clamped to [black, white] and scaled to 0..255. Equal
// references take the component as given, clamped to 0..255.
int ApplyColorRange(int v, int black, int white);

// The text of the used pens' colours and widths that starts every page of
// plot output ("PC" and "PW" commands).
std::string UsedPenTableText(const uint8_t* usedPens, const uint32_t* tableColors, const uint16_t* widths);

// The LT command a plotter gets for a line type: the pattern length in
// millimetres, absolute mode; "LT;" for the solid line (255).
std::string PlotterLineTypeText(int32_t n, int32_t length, double plotScale);

}  // namespace kv
