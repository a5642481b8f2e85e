/*
 * Carries one output from view to device through the values in the shared TOutputJob.
 * FitViewToPaper shrinks the rectangle to the usable paper and records the millimetres per virtual
 * device unit. BeginOutput then clears scale, origin and last point before it opens the device, so
 * a scale or origin set earlier is lost. PlotPoint forwards moves and draws to the device and
 * remembers the last one, while BeginPrinterDocument works out the offsets that place a plot on
 * the sheet and hands the opened document to the device.
 */
#include "render/output_sequence.h"

#include <algorithm>
#include <cmath>

#include "model/numeric.h"
#include "model/plotter_units.h"
#include "platform/printer.h"
#include "render/devices.h"
#include "render/pdf_export.h"
#include "render/printer_setup.h"
#include "render/raster_export.h"
#include "render/render_view.h"

namespace kv {

void PlotPoint(TRenderContext& rc, int code, double x, double y) {
  TOutputJob& o = rc.job();
  // One coordinate at the limit is enough to replace both with the last point.
  if (x >= kLastPlotPoint || y >= kLastPlotPoint) {
    x = o.LastPlotX;
    y = o.LastPlotY;
  }
  if (code == 999) {
    rc.Device().FinishOutput(rc);
    return;
  }
  // The origin is stored already scaled, so SetOutputScale has to come first; a later scale change
  // does not adjust it.
  if (code < 0) {
    o.PlotOriginX = x * o.OutputScale;
    o.PlotOriginY = y * o.OutputScale;
    o.LastPlotX = o.LastPlotY = 0;
    return;
  }
  // Other codes are dropped without touching the last point.
  if (code != 2 && code != 3) return;
  rc.Device().EmitPoint(rc, code, x, y);
  o.LastPlotX = x;
  o.LastPlotY = y;
}

void PlotPoint(TRenderView& f, int code, double x, double y) { PlotPoint(f.Context(), code, x, y); }

void SetOutputScale(TRenderView& f, double scale) { f.job().OutputScale = scale; }

bool FitViewToPaper(TRenderView& f, const TSettings& s, const TPaperCrop& paper, int32_t x0, int32_t y0,
                    int32_t x1, int32_t y1) {
  // An empty side grows by one unit, except at INT32_MAX, where the addition would overflow.
  if (x0 == x1) x1 = x1 == INT32_MAX ? x1 : x1 + 1;
  if (y0 == y1) y1 = y1 == INT32_MAX ? y1 : y1 + 1;
  if (x0 > x1) std::swap(x0, x1);
  if (y0 > y1) std::swap(y0, y1);
  if (paper.crop) {
    // With 210 mm paper, margins of 10 mm each and a scale of 2, aw is 190 / 2 * 40 = 3800 plotter
    // units.
    const double scale = f.job().PlotScale > 0 ? f.job().PlotScale : 1;
    const int64_t aw = RoundClamp(
        RoundEven((paper.widthMm - s.PaperMarginRight - s.PaperMarginLeft) / scale * kPlotterUnitsPerMm), 0,
        INT32_MAX);
    const int64_t ah = RoundClamp(
        RoundEven((paper.heightMm - s.PaperMarginTop - s.PaperMarginBottom) / scale * kPlotterUnitsPerMm), 0,
        INT32_MAX);
    // 64 bits, because the difference of two int32_t coordinates can exceed 32 bits.
    int64_t X0 = x0, Y0 = y0, X1 = x1, Y1 = y1;
    if (f.job().PlotAngle != 2) {
      // Only a side longer than the paper is cut. For X 0..10000 and aw 3800, position 0 keeps
      // 0..3800, 1 keeps 3100..6900 and 2 keeps 6200..10000.
      if (aw < X1 - X0) {
        if (s.PlotPositionX == 1) X0 += ((X1 - X0) - aw) / 2;
        if (s.PlotPositionX == 2) X0 = X1 - aw;
        X1 = X0 + aw;
      }
      if (ah < Y1 - Y0) {
        if (s.PlotPositionY == 0) Y0 = Y1 - ah;
        if (s.PlotPositionY == 1) Y0 += ((Y1 - Y0) - ah) / 2;
        Y1 = Y0 + ah;
      }
    } else {
      // The paper's width runs along y.
      if (aw < Y1 - Y0) {
        // Position 0 keeps the high end of y here and 2 the low end, the reverse of x in the
        // unrotated case.
        if (s.PlotPositionX == 1) Y1 -= ((Y1 - Y0) - aw) / 2;
        if (s.PlotPositionX == 2) Y1 = Y0 + aw;
        Y0 = Y1 - aw;
      }
      if (ah < X1 - X0) {
        if (s.PlotPositionY == 0) X0 = X1 - ah;
        if (s.PlotPositionY == 1) X0 += ((X1 - X0) - ah) / 2;
        X1 = X0 + ah;
      }
    }
    if (X1 < X0) X1 = X0 + 1;
    if (Y1 < Y0) Y1 = Y0 + 1;
    x0 = int32_t(X0), y0 = int32_t(Y0), x1 = int32_t(std::min<int64_t>(X1, INT32_MAX)),
    y1 = int32_t(std::min<int64_t>(Y1, INT32_MAX));
  }
  const bool whole = SetOffscreenView(f, kOutputHalfSize, x0, y0, x1, y1);
  const double longer = std::max(double(x1) - x0, double(y1) - y0);
  // Uses the cropped rectangle: a longer side of 8000 units is 200 mm over 20000000 device units,
  // or 0.00001 mm each.
  f.job().MmPerDeviceUnit = longer * kMmPerPlotterUnit / (2.0 * kOutputHalfSize);
  f.view.FivePixelTolerance = 8.0;
  return whole;
}

std::string PlotOutputName(const TPlotTarget& t) {
  static const char* const kPorts[] = {"COM1:", "COM2:", "COM3:", "COM4:", "LPT1:", "LPT2:", "LPT3:"};
  if (t.PlotInterface >= 2 && t.PlotInterface <= 8) return kPorts[t.PlotInterface - 2];
  return t.PlotFileName;
}

namespace {

int32_t Nearest(double v) { return RoundClamp(RoundEven(v), INT32_MIN, INT32_MAX); }

}  // namespace

int BeginPrinterDocument(TRenderContext& rc, const TRunState& run, const TPlotTarget& t) {
  TOutputJob& o = rc.job();
  if (!t.Printer) {
    ReportError(run, "Printing is not available in this build.");
    return 1;
  }
  TplSetPrinter& p = *t.Printer;
  std::unique_ptr<TPrintDocument> doc =
      p.Printers().BeginDocument(p.EffectiveIndex(), p.Settings, t.Title, t.PrintFile);
  if (!doc) {
    const std::string why = p.Printers().LastError();
    ReportError(run, "Printer " + p.PrinterName() + " open error !" + (why.empty() ? "" : " (" + why + ")"));
    return 1;
  }
  const TPrinterGeometry& g = p.Page;
  const double k = o.DeviceUnitsPerMm;
  const int32_t hw = g.HorzRes / 2, hh = g.VertRes / 2;
  // The negative y factor turns the printer's downward rows into y upwards.
  doc->SetMapping(hw + 1, hh - 1, g.LogPixelsX / (25.4 * k), -g.LogPixelsY / (25.4 * k));
  const TSettings& s = rc.settings();
  // Half the printable area in logical units: 2400 pixels at 600 dpi with k = 10 give 1016.
  const int32_t ox = Nearest(hw * 25.4 / g.LogPixelsX * k), oy = Nearest(hh * 25.4 / g.LogPixelsY * k);
  o.DeviceOffsetX = ox - Nearest(s.PaperMarginLeft * k);
  o.DeviceOffsetY = oy - Nearest(s.PaperMarginBottom * k);
  if (s.PlotPositionX != 0 && !t.PlotTooWide) {
    // Subtracting ox leaves only the margin term. With margins 5 and 15 mm, a 100 mm plot and k =
    // 10, the offset is -50 + 600 = 550.
    if (s.PlotPositionX == 1)
      o.DeviceOffsetX = o.DeviceOffsetX - ox +
                        Nearest((s.PaperMarginLeft + s.PaperMarginRight + t.PlotSizeX * 0.1) * 0.5 * k);
    else if (s.PlotPositionX == 2)
      o.DeviceOffsetX = Nearest((s.PaperMarginRight + t.PlotSizeX * 0.1) * k) - ox;
  }
  // Position 2 keeps the bottom margin's offset, as does a plot that is too tall.
  if (s.PlotPositionY != 2 && !t.PlotTooTall) {
    if (s.PlotPositionY == 1)
      o.DeviceOffsetY = o.DeviceOffsetY - oy +
                        Nearest((s.PaperMarginTop + s.PaperMarginBottom + t.PlotSizeY * 0.1) * 0.5 * k);
    else if (s.PlotPositionY == 0)
      o.DeviceOffsetY = Nearest((s.PaperMarginTop + t.PlotSizeY * 0.1) * k) - oy;
  }
  // The device takes ownership only after the offsets are set.
  rc.Device().AttachPrintDocument(std::move(doc));
  return 0;
}

int BeginOutput(TRenderView& f, const TRunState& run, const TPlotTarget& target) {
  TOutputJob& o = f.job();
  o.OutputScale = 1;
  o.LastPlotX = o.LastPlotY = 0;
  o.PlotOriginX = o.PlotOriginY = 0;
  InitLineTypePatterns(f.Context().LineTypePatterns, f.settings());
  return f.Device().BeginOutput(f.Context(), run, target);
}

}  // namespace kv
