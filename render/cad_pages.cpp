/*
 * Plays the session's page range through one CAD device and counts the files that finish without
 * error. The device is prepared once; each page is then fitted to the paper, opened as its own
 * file, scaled and drawn, in that order. A page that fails to begin or open is skipped and the
 * loop goes on.
 */
#include "render/cad_pages.h"

#include <algorithm>

#include "model/plotter_units.h"
#include "program/error_report.h"
#include "render/devices.h"
#include "render/export_scope.h"
#include "render/output_sequence.h"

namespace kv {

int ExportCadPages(TRenderView& source, TExportJob& job, TOutputDevice kind, double scale,
                   const std::function<void(TCadDevice&)>& prepare,
                   const std::function<void(TCadDevice&, int)>& level) {
  TExportView form(source);
  const TSettings& s = job.program.settings;
  const TRunState& run = job.program.run;
  const TExportSession& session = job.session;
  const std::string base = session.OutputFileName;
  TDrawing& d = form.drawing();
  TOutputJob output(kind);
  // This copy replaces the output parameters as a whole, so the surface, units, scale and angle
  // below must be set after it.
  static_cast<TOutputParams&>(output) = form.job();
  output.Surface = nullptr;
  output.DeviceUnitsPerMm = kPlotterUnitsPerMm;
  output.MmPerDeviceUnit = kMmPerPlotterUnit;
  output.PlotScale = 1;
  output.PlotAngle = 1;
  // The cast is unchecked: `kind` must name a device derived from TCadDevice.
  auto& device = static_cast<TCadDevice&>(output.device());
  prepare(device);
  int written = 0;
  // Each hatch line is an entity of the file: the export's hatches share
  // one bound of work.
  form.Fills().HatchWorkLeft = kCadHatchWorkBound;
  form.Fills().HatchCutCount = 0;
  {
    TRenderView::TUseJob use(form, output);
    const TPageLoop pages(d, session.Pages.FromPage, session.Pages.ToPage);
    for (const int32_t page : pages) {
      const TExtents& e = d.dl.DrawingExtents;
      const TIntRect area =
          s.PlotAreaMode == 1 ? job.context.UpperWindowZoomArea : TIntRect{e.xmin, e.ymin, e.xmax, e.ymax};
      FitViewToPaper(form, s, TPaperCrop{}, area.x1, area.y1, area.x2, area.y2);
      const std::string file = RasterFileName(page, pages.first, base);
      TPlotTarget target;
      if (BeginOutput(form, run, target) != 0) continue;
      if (!device.OpenPage(form.Context(), file, [&run](const std::string& m) { ReportError(run, m); }))
        continue;
      SetOutputScale(form, scale);
      const TViewTransform& v = form.view;
      // Half the view's size in millimetres: at 40 units per millimetre, 8400 units across give
      // 8400 / 40 / 2 = 105.
      PlotPoint(form, -3, (v.X1d - v.X0d) * kMmPerPlotterUnit / 2, (v.Y1d - v.Y0d) * kMmPerPlotterUnit / 2);
      if (level) level(device, 1);
      form.RenderPage();
      if (level) level(device, 2);
      DrawQueryOverlay(form);
      PlotPoint(form, 999);
      if (device.FinishError() == 0) ++written;
    }
  }
  return written;
}

}  // namespace kv
