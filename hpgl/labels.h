// Label commands and the label routines shared with the coordinate commands,
// the polygon commands and the renderer.
#pragma once

#include <cstdint>
#include <string_view>

#include "model/drawing.h"

namespace kv {

// A label direction in degrees brought into (-180, 180].
double NormalizeDirection(double a);
// Next raw input byte for label text; at the end of the input writes the
// end-of-stream record and returns 0; a NUL byte is returned as 1.
uint8_t ReadLabelChar(TDrawing& d);
// Writes op 14 with the origin remapped for the text path; stores both.
void SetLabelOrigin(TDrawing& d, uint8_t path, uint8_t origin);
// SS (0) and SA (1): makes the font's size, slant, set and weight current.
void SelectFont(TDrawing& d, uint8_t n);
// Extra advance per character (plotter units) for a character width.
int32_t ExtraAdvance(const TDrawing& d, int32_t width, double extraSpace);
// Op 10 with its text; widens the drawing extents by the label's box. A text
// too long to store sets CommandError and leaves no record.
bool EmitLabelRecord(TDrawing& d, txtdatatyp& L, uint8_t effectiveOrigin, int32_t extra);
// Moves (x, y) by character cells (CP); both zero is a carriage return and
// line feed after the last label.
void CharacterPlotMove(TDrawing& d, double& x, double& y, double lines, double spaces);
// The pen position after a label t whose last line holds n characters.
void GetLabelOriginOffset(TDrawing& d, const txtdatatyp& t, int32_t extra, int32_t n, double& x, double& y);
// 1..64 for a font name (added when new), 0 when the table is full.
uint8_t FontNameIndex(TDrawing& d, std::string_view name);

void CmdLB(TDrawing& d);
void CmdPB(TDrawing& d);
void CmdBL(TDrawing& d);
void CmdDT(TDrawing& d);
void CmdSI(TDrawing& d);
void CmdSR(TDrawing& d);
void CmdSU(TDrawing& d);
void CmdDI(TDrawing& d);
void CmdDR(TDrawing& d);
void CmdDU(TDrawing& d);
void CmdDV(TDrawing& d);
void CmdSL(TDrawing& d);
void CmdSS(TDrawing& d);
void CmdSA(TDrawing& d);
void CmdSD(TDrawing& d);
void CmdAD(TDrawing& d);
void CmdCS(TDrawing& d);
void CmdCA(TDrawing& d);
void CmdCP(TDrawing& d);
void CmdCO(TDrawing& d);
void CmdDL(TDrawing& d);
void CmdLO(TDrawing& d);
void CmdES(TDrawing& d);
void CmdLM(TDrawing& d);
void CmdSM(TDrawing& d);

// Line types, pen colours and the remaining commands.
void CmdLT(TDrawing& d);
void CmdUL(TDrawing& d);
void CmdLA(TDrawing& d);
void CmdCR(TDrawing& d);
void CmdPC(TDrawing& d);
void CmdMC(TDrawing& d);
void CmdTR(TDrawing& d);
void CmdRO(TDrawing& d);
void CmdTL(TDrawing& d);
void CmdXT(TDrawing& d);
void CmdYT(TDrawing& d);
void CmdXA(TDrawing& d);
void CmdYA(TDrawing& d);
void CmdGR(TDrawing& d);
void CmdMG(TDrawing& d);

}  // namespace kv
