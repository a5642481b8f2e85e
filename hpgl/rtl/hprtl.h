// HP RTL, PCL and PJL inside the HPGL/2 stream: the escape-sequence and PJL
// readers, the palette and its stack, and the conversions between the PCL
// cursor and the HPGL/2 pen position. ProcessEscapeSequence and
// ProcessPjlLine are declared in commands.h.
#pragma once

#include <cstdint>

#include "model/drawing.h"

namespace kv {

// Decipoints per plotter unit and plotter units per decipoint.
constexpr double kDecipointsPerPlu = 0.70866141732283465;
constexpr double kPlusPerDecipoint = 1.4111111111111111;

void RtlReset(TDrawing& d);
// Ends the raster being received (ESC*rC), if any: its image keeps the rows
// received so far. Also called when the input ends inside a raster.
void EndOpenRaster(TDrawing& d);
// Empties the palette stack (restoring as it pops) and sets palette 1.
void ResetRtlPalette(TDrawing& d);
void SetRtlPalette(TDrawing& d, int32_t n);
void PushRtlPalette(TDrawing& d);
void PopRtlPalette(TDrawing& d);

// Pen position (plotter units) to the PCL cursor (decipoints) and back.
void PenToCap(const TDrawing& d, double px, double py, int32_t& cx, int32_t& cy);
void CapToPen(const TDrawing& d, int32_t cx, int32_t cy, int32_t& px, int32_t& py);

// The next raw byte of the input; at the end sets the end-of-input flag and
// returns 255.
uint8_t ReadRtlByte(TDrawing& d);

}  // namespace kv
