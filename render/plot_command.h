// The print and plot command without its dialog: every copy, every page of
// the range and every piece of a divided plot through the output sequence,
// each piece its own plot file, port opening or printer document.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/geometry.h"
#include "program/program_context.h"
#include "render/plotter_params.h"
#include "render/printer_setup.h"
#include "render/render_view.h"

namespace kv {

// What the plot settings give one command.
struct TPlotRequest {
  TOutputDevice Device = odPlotter1;
  std::string PlotFileName;  // plot file of interface 1; pieces and pages are numbered
  int32_t FromPage = 1, ToPage = 1;
  int Copies = 1;
  TPlotterParams Params;  // of the chosen plotter
  TIntRect ZoomArea;      // the upper window's zoom area (PlotAreaMode 1)
  // Printers: the printer setup component, and a PDF file that takes the
  // place of the printer's queue (empty: the queue).
  TplSetPrinter* Printer = nullptr;
  std::string PrintFile;
};

// The file of output n (1-based) of a command: the name itself for n = 1,
// else the number before the extension (a.hgl, a2.hgl, a3.hgl).
std::string PlotPieceFileName(const std::string& name, int n);

// The pieces of an area for PlotDivideIndex 0..4 (1, 2, 4, 8, 16 pieces),
// bottom row first, left to right within a row.
std::vector<TIntRect> PlotPieces(const TIntRect& area, int divideIndex);

// The stored plot settings applied as the plot dialog applies them when it
// is not shown (batch runs): the plotter files are read (plotter 2, plotter
// 1, then the saved device's), the plotters force the left and bottom
// position and a fixed scale, the plot file is the drawing's name with
// ".hgl" in the plotter's folder (the work folder when it names none) and
// the page range is resolved.
TPlotRequest ApplyStoredPlotSettings(TProgramContext& program, const TDrawing& drawing,
                                     const std::string& currentFileName);

// Runs the command on the form's drawing with the program's plot settings
// (PlotScale, PlotAreaMode, PlotAngle, PlotDivideIndex, PlotInterface).
// The view, the current page and the screen job are restored afterwards.
// Returns the number of outputs that were opened and finished without an
// error; failures are reported.
int PlotOut(TRenderView& form, TProgramContext& program, const TPlotRequest& request);

}  // namespace kv
