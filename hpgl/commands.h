// The HPGL/2 command handlers and the helpers they share. Handlers take no
// arguments but the drawing: they pull their parameters one by one, stop at
// the first missing required parameter or conversion error, and write
// display-list records.
#pragma once

#include <cstdint>

#include "hpgl/hpgl_reader.h"
#include "model/drawing.h"

namespace kv {

using THpglHandler = void (*)(TDrawing&);

// Result of reading one parameter.
enum class TParam { Ok, Empty, Bad };

// Reads the next parameter when the list has not ended. Empty when there is
// none; Bad (CommandError set) when it is not a number of the kind asked.
TParam ReadReal(TDrawing& d, double& v);
TParam ReadInt(TDrawing& d, int32_t& v);
// A real rounded to an integer through the checked rounding helper.
TParam ReadRoundedInt(TDrawing& d, int32_t& v);
// An integer, or else a real rounded (PS).
TParam ReadIntOrRounded(TDrawing& d, int32_t& v);
inline bool ParamsEnded(const TDrawing& d) { return d.reader->EndOfParameters != 0; }

// The interpreter.
void RunHpglInterpreter(TDrawing& d, THpglSource& src);
// The drawing's reader, made on its first use. The handlers run inside
// RunHpglInterpreter, which has made it.
THpglReader& HpglReaderOf(TDrawing& d);
void SetStartState(TDrawing& d);
void ApplyInitialState(TDrawing& d, bool isDF);
void ResetLabelState(TDrawing& d);
// The dispatch table: handler of a two-letter pair, or nullptr.
THpglHandler LookupCommand(uint8_t c1, uint8_t c2);

// Escape sequences and PJL lines inside the HPGL/2 stream.
void ProcessEscapeSequence(TDrawing& d);
void ProcessPjlLine(TDrawing& d);

// Coordinates, scaling and pens.
void CmdSP(TDrawing& d);
void CmdPA(TDrawing& d);
void CmdPR(TDrawing& d);
void CmdPU(TDrawing& d);
void CmdPD(TDrawing& d);
void CmdPW(TDrawing& d);
void CmdIP(TDrawing& d);
void CmdIR(TDrawing& d);
void CmdIW(TDrawing& d);
void CmdPS(TDrawing& d);
void CmdSC(TDrawing& d);
void CmdPageAdvance(TDrawing& d);  // PG, AF, AH, FR
void CmdNR(TDrawing& d);

void RotateByPlotRotation(const TDrawing& d, double& x, double& y);
void RotateByPlotRotationInt(const TDrawing& d, int32_t& x, int32_t& y);
void RotateAngleByPlotRotation(const TDrawing& d, double& angle);
// User point to plotter units (scaled when scaling is on, then rotated).
void UserPointToPlotter(const TDrawing& d, double x, double y, double& px, double& py);
// Rounded, unrotated; false when a value leaves the int32 range.
bool UserToPlotterInt(const TDrawing& d, double x, double y, int32_t& px, int32_t& py);
void SetPlotSize(TDrawing& d, int32_t length, int32_t width);
// Recomputes sx, sy, L, fx, fy, ox, oy from the SC window after P1 or P2
// changed (only while scaling is on).
void UpdateScaleFactors(TDrawing& d);
// Sets the carriage-return point to the pen position and clears its
// counters.
void ResetCarriageReturn(TDrawing& d);

// Label state rules that coordinate commands call.
void ResetFontTables(TDrawing& d);
void UpdateRelativeSize(TDrawing& d);
void UpdateRelativeDirection(TDrawing& d);
// Draws the symbol-mode character at the pen position, if one is set.
void PlotSymbolAtPoint(TDrawing& d);

}  // namespace kv
