// The output devices' selector and the output job: one render or export,
// with the device object it draws on and the values the output sequence
// sets for it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "model/plotter_units.h"

namespace kv {

class TDevice;
class TDeviceContext;

// The selector of an output device: which device object a job makes.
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
  odCount,  // the number of selectors: a new device goes before it
};

// The values of one output that the output sequence sets: device units and
// scale, offsets, the preview flag, the options of the output's settings
// that the settings file does not keep, and the surface of the devices that
// draw on one. Plain values: a job made for a part of another output (the
// window picture of a redraw) starts from a copy.
struct TOutputParams {
  double DeviceUnitsPerMm = kPlotterUnitsPerMm;
  double MmPerDeviceUnit = kMmPerPlotterUnit;
  double OutputScale = 1;
  double PlotScale = 1;
  double PlotOriginX = 0, PlotOriginY = 0;
  // The last point given to PlotPoint (millimetres about the view centre).
  double LastPlotX = 0, LastPlotY = 0;
  int32_t DeviceOffsetX = 0, DeviceOffsetY = 0;
  uint8_t PlotAngle = 1;  // 1 = 0 degree, 2 = 90 degree
  bool PreviewMode = false;
  // The output device the preview stands for.
  TOutputDevice PreviewDevice = odPrinterFine;
  // The bitmap device draws the window's own picture (double-buffered
  // painting): screen pen rules apply.
  bool BitmapIsWindowPicture = false;
  uint8_t HpglLevel = 2;          // plotter file key #10: 1, 2 or 3
  uint8_t BitmapColorDepth = 24;  // 1 = monochrome bitmap device
  // Plotter file key #5: the program draws the labels of plot output.
  bool LabelsByProgram = false;
  // Plotter file key #7: the chord angle of arcs drawn as line segments
  // (degrees; 0: the record's chord count).
  double PlotChordAngle = 0;
  // Plotter file key #6: arcs and circles go out as line segments, not as
  // AR and CI.
  bool PlotArcsAsChords = false;
  // Plotter file key #8: no polygon mode; fills are hatched by the program.
  bool PlotNoPolygonMode = false;
  // The narrowest pen the canvas devices draw, in hundredths of a
  // millimetre (0: none). The surface search raises it to two pixels so
  // that thin lines stay closed.
  int32_t MinimumPenWidth = 0;
  // The factor of pen widths on the bitmap and PDF devices: 1, or what
  // undoes the export's scale for a drawing whose widths are on the paper
  // (TDrawing::PenWidthsOnPaper).
  double PenWidthScale = 1;
  // The surface of the bitmap device (the window's backing image when
  // none) and of the metafile devices (none: they draw nothing).
  TDeviceContext* Surface = nullptr;
};

// One render or export: the device object and the output values, and the
// page's current pen colours (the pen table's colours at every page start,
// changed by the page's PC records). Made per render or export and handed
// to the drawing window (its TUseJob guard); the window has a screen
// job of its own for everything else.
class TOutputJob : public TOutputParams {
 public:
  // A job on the registered device of a selector value.
  explicit TOutputJob(TOutputDevice device = odScreen);
  // A job on a device object of the caller's (tests, the writers).
  explicit TOutputJob(std::unique_ptr<TDevice> device);
  ~TOutputJob();
  TOutputJob(const TOutputJob&) = delete;
  TOutputJob& operator=(const TOutputJob&) = delete;

  TDevice& device() const { return *device_; }
  // The selector value of the job's device.
  TOutputDevice Device() const;

  std::array<uint32_t, 256> PenColors{};

 private:
  std::unique_ptr<TDevice> device_;
};

}  // namespace kv
