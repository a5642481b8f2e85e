// The output sequence shared by printing, plotting and the preview: the
// view of the output fitted to the paper (FitViewToPaper), the opening of
// the device (BeginOutput), the output scale and the device back end that
// takes the points of the device layer (PlotPoint).
//
// For one output: FitViewToPaper(piece), BeginOutput, SetOutputScale(scale),
// PlotPoint(-3, origin); when the device opened: RenderPage,
// DrawQueryOverlay, PlotPoint(999).
#pragma once

#include <cstdint>
#include <string>

#include "model/geometry.h"
#include "program/error_report.h"
#include "render/render_context.h"

namespace kv {

class TRenderView;
struct TSettings;

// A coordinate of PlotPoint this large stands for the last point.
constexpr double kLastPlotPoint = 9999999999.0;
// Half size of the virtual device of an output view.
constexpr int32_t kOutputHalfSize = 10000000;

// The device back end: code 2 draws to (x, y), 3 moves there (millimetres
// about the view centre, y upwards), a code below 0 sets the plot origin
// (x, y times the output scale) and 999 finishes the device.
void PlotPoint(TRenderContext& rc, int code, double x = 0, double y = 0);
void PlotPoint(TRenderView& f, int code, double x = 0, double y = 0);

// The paper that an output's view is cropped to: printers and PDF, unless
// the scale is automatic. Sizes in millimetres.
struct TPaperCrop {
  bool crop = false;
  double widthMm = 0, heightMm = 0;
};

// Makes the rectangle (plotter units; cropped to the paper when asked) the
// view of the output: a virtual device whose longer side has the half size
// kOutputHalfSize. Sets the job's MmPerDeviceUnit. Returns true when the
// view holds the whole drawing.
bool FitViewToPaper(TRenderView& f, const TSettings& s, const TPaperCrop& paper, int32_t x0, int32_t y0,
                    int32_t x1, int32_t y1);

class TplSetPrinter;

// Where an output goes: a plot output and its frame, or a printer document
// and the plotted size that places the plot on the sheet.
struct TPlotTarget {
  uint8_t PlotInterface = 1;  // 1 file, 2-5 "COM1:"-"COM4:", 6-8 "LPT1:"-"LPT3:"
  std::string PlotFileName;
  std::string StartString, EndString;  // each line ended by CR
  // Printers.
  TplSetPrinter* Printer = nullptr;
  std::string Title;                     // the document's title: the drawing's file name
  std::string PrintFile;                 // a PDF file in place of the printer's queue
  int32_t PlotSizeX = 0, PlotSizeY = 0;  // 0.1 mm
  bool PlotTooWide = false, PlotTooTall = false;
};

// The port or file name of a plot interface.
std::string PlotOutputName(const TPlotTarget& t);

// Resets the output state and opens the device of the form's job: a plot
// output is opened and its start string written (a failure to open is
// reported). Returns 0 when the device is open, else the error (an errno
// value for plot output).
int BeginOutput(TRenderView& f, const TRunState& run, const TPlotTarget& target);

// The printer document of a page or piece: its logical units are 0.001
// inch (fine) or 0.1 mm (rough), y upwards from the centre of the
// printable area, and the device offset puts the plot where the margins
// and the plot position want it. Returns 0, or 1 when it could not be
// begun (reported).
int BeginPrinterDocument(TRenderContext& rc, const TRunState& run, const TPlotTarget& target);

void SetOutputScale(TRenderView& f, double scale);

}  // namespace kv
