// Polygon mode, fills and encoded polylines: the HPGL/2 commands PM, FP, EP,
// FT, PT, AC, RF, PE, BZ, BR, UC and BP.
#pragma once

#include <cstdint>

namespace kv {

class TDrawing;

void CmdPM(TDrawing& d);
void CmdFP(TDrawing& d);
void CmdEP(TDrawing& d);
void CmdFT(TDrawing& d);
void CmdPT(TDrawing& d);
void CmdAC(TDrawing& d);
void CmdRF(TDrawing& d);
void CmdPE(TDrawing& d);
void CmdBZ(TDrawing& d);
void CmdBR(TDrawing& d);
void CmdUC(TDrawing& d);
void CmdBP(TDrawing& d);

// The byte reader of encoded polylines: the next input byte above 32
// (control bytes and spaces are skipped; bytes 128..255 are kept). At the end
// of the input it writes the end-of-stream record, marks the input ended and
// returns 0.
uint8_t ReadEncodedChar(TDrawing& d);

// Whether every sub-polygon of a polygon has at least three vertices (a
// first vertex, a following one and one more).
bool CheckSubPolygons(const TDrawing& d, uint32_t polygon);

// Bounds of a PE fraction-bit count; a count outside is a command error.
constexpr int kMaxFractionBits = 30;
// Values of a decoded PE number are clamped to this range.
constexpr double kEncodedMax = 214700000.0;
constexpr double kEncodedMin = -214748360.0;

}  // namespace kv
