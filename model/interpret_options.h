// The few settings the interpreter reads. The program copies them from its
// settings before each interpretation (InterpretOptionsOf in settings.h);
// tests and tools set them directly.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace kv {

struct TInterpretOptions {
  // The plot area of a drawing without PS, plotter units.
  int32_t DefaultPlotAreaWidth = 15120;
  int32_t DefaultPlotAreaHeight = 10760;
  uint8_t DrawSizeMode = 0;    // 1: the drawing's PS gives the page size
  bool MultiPageMode = false;  // pages are kept apart
  uint8_t LineEndShape = 0;    // 0: round ends and joins whatever LA says
  // Label size corrections in percent: three of the standard fonts, three
  // of the alternate ones.
  std::array<int32_t, 6> TextCorrectionRates = {100, 100, 100, 100, 100, 100};
  uint8_t TextFontKind = 0;  // 0 standard, else alternate
  // Face names: standard single-byte, standard double-byte, alternate
  // single-byte, alternate double-byte.
  std::array<std::string, 4> TextFontNames;
};

}  // namespace kv
