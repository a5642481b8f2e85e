// What the parts of the metafile page device share (emf_page_device.cpp
// defines it): the metafile's units, points clamped to its range and the
// colours of the page.
#pragma once

#include <GfxState.h>

#include <cstdint>

namespace kv::emf_page {

// Metafile logical units per PDF point.
constexpr double kUnitsPerPoint = 20;
// An opacity below half a level of 255 shows nothing.
constexpr double kInvisible = 0.5 / 255;
// A device coordinate rounded, within the metafile's 32-bit points (a
// value that is not a number is 0).
int32_t Clamp(double v);
// A page colour as a metafile colour (0x00BBGGRR).
uint32_t ColorRef(const GfxRGB& c);
// A colour painted at an opacity below 1, as it shows on white paper (a
// metafile has no transparency: drawn at full strength a faint shadow or
// highlight would hide what lies below as a solid block).
uint32_t OverWhite(uint32_t color, double opacity);

}  // namespace kv::emf_page
