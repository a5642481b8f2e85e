// The output devices and the program-wide output state.
#pragma once

#include <array>
#include <cstdint>

namespace kv {

// The one program-wide selector of the current output device.
enum TOutputDevice : uint8_t {
  odScreen = 0,
  odColorMetafile = 1,
  odMonoMetafile = 2,
  odPrinterFine = 3,
  odPrinterRough = 4,
  odPlotter1 = 5,
  odPlotter2 = 6,
  odBitmap = 7,
  odPdf = 8,
  odDxf = 9,
  odIges = 10,
  odComment = 11,
  odSxf = 12,
};

inline bool IsPlotter(TOutputDevice d) { return d == odPlotter1 || d == odPlotter2; }
inline bool IsPrinter(TOutputDevice d) { return d == odPrinterFine || d == odPrinterRough; }
inline bool IsMetafile(TOutputDevice d) { return d == odColorMetafile || d == odMonoMetafile; }
// Devices that draw on a device context (window, metafiles, printers, bitmap).
inline bool IsCanvasDevice(TOutputDevice d) {
  return d == odScreen || IsMetafile(d) || IsPrinter(d) || d == odBitmap;
}

// Renderer options that the settings file does not keep: pen settings of
// the output group, the plotter file's HPGL level, the bitmap device's colour
// depth, the per-pen display flags (all on at every start) and the view
// state shared by every drawing window.
struct TRenderOptions {
  bool PenWidth16OnOutput = false;  // "Printer,PDF,TIFF,JPEG,Bitmap,DXF,IGES"
  uint8_t HpglLevel = 2;            // plotter file key #10: 1, 2 or 3
  uint8_t BitmapColorDepth = 24;    // 1 = monochrome bitmap device
  std::array<uint8_t, 256> PenDisplayFlags;
  bool ViewMirrored = false;
  // Plotter file key #5: the program draws the labels of plot output.
  bool LabelsByProgram = false;
  // Standard (0) or alternate (1) font pair of the text settings.
  uint8_t FontPair = 0;
  // The narrowest pen the canvas devices draw, in hundredths of a
  // millimetre (0: none). The surface search raises it to two pixels so
  // that thin lines stay closed.
  int32_t MinimumPenWidth = 0;
  TRenderOptions() { PenDisplayFlags.fill(1); }
};

// Values the output sequence sets for the devices other than the window.
struct TOutputState {
  TOutputDevice Device = odScreen;
  double DeviceUnitsPerMm = 40;
  double MmPerDeviceUnit = 0.025;
  double OutputScale = 1;
  double PlotScale = 1;
  double PlotOriginX = 0, PlotOriginY = 0;
  int32_t DeviceOffsetX = 0, DeviceOffsetY = 0;
  uint8_t PlotAngle = 1;
  bool PreviewMode = false;
  // The output device the preview stands for.
  TOutputDevice PreviewDevice = odPrinterFine;
  // The bitmap device draws the window's own picture (double-buffered
  // painting): screen pen rules apply.
  bool BitmapIsWindowPicture = false;
};

TRenderOptions& RenderOptions();
TOutputState& OutputState();

}  // namespace kv
