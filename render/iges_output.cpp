#include "render/iges_output.h"

#include <algorithm>

#include "exporters/iges/iges_export.h"
#include "exporters/iges_dialog.h"
#include "program/error_report.h"
#include "render/devices.h"
#include "render/output_sequence.h"

namespace kv {

int ExportIges(TKorvane2Form& form, TExportJob& job) {
  TSettings& s = job.program.settings;
  const TRunState& run = job.program.run;
  TExportSession& session = job.session;
  if (run.RunMode != ' ') {
    const std::string kept = session.OutputFileName;
    TSetIgesForm dialog(s, session);
    dialog.InitSet(job.context);
    dialog.OKExec();
    if (!kept.empty()) session.OutputFileName = kept;
  }
  const std::string base = session.OutputFileName;
  const double scale = s.ExportScales[kScaleIges] > 0 ? s.ExportScales[kScaleIges] : 1.0;
  // The window's view and page come back when the export ends.
  const TViewTransform view = form.view;
  TDrawing& d = form.drawing();
  const int32_t shownPage = d.dl.CurrentPage;
  TOutputJob output(odIges);
  static_cast<TOutputParams&>(output) = form.job();
  output.Surface = nullptr;
  output.DeviceUnitsPerMm = 40;
  output.MmPerDeviceUnit = 0.025;
  output.PlotScale = 1;
  output.PlotAngle = 1;
  auto& device = static_cast<TIgesDevice&>(output.device());
  const std::string& input =
      job.context.OpenedFromArchive ? job.context.ArchiveMemberPath : job.context.CurrentFileName;
  device.Writer().env.DrawingName = input.substr(input.find_last_of('/') + 1);
  int written = 0;
  {
    TKorvane2Form::TUseJob use(form, output);
    const int32_t first = std::max(session.Pages.FromPage, 1);
    const int32_t last = std::min(session.Pages.ToPage, std::max(d.dl.PageCount, 1));
    for (int32_t page = first; page <= last; ++page) {
      SelectPage(d, page);
      const TExtents& e = d.dl.DrawingExtents;
      const TIntRect area =
          s.PlotAreaMode == 1 ? job.context.UpperWindowZoomArea : TIntRect{e.xmin, e.ymin, e.xmax, e.ymax};
      FitViewToPaper(form, s, TPaperCrop{}, area.x1, area.y1, area.x2, area.y2);
      const std::string file = RasterFileName(page, first, base);
      TPlotTarget target;
      if (BeginOutput(form, run, target) != 0) continue;
      if (!device.OpenIges(form, file, [&run](const std::string& m) { ReportError(run, m); })) continue;
      SetOutputScale(form, scale);
      const TViewTransform& v = form.view;
      PlotPoint(form, -3, (v.X1d - v.X0d) * 0.025 / 2, (v.Y1d - v.Y0d) * 0.025 / 2);
      // Level 1 holds the drawing, 2 what is drawn after it.
      device.Writer().SetIgesLevel(1);
      form.RenderPage();
      device.Writer().SetIgesLevel(2);
      form.DrawQueryOverlay();
      PlotPoint(form, 999);
      if (device.FinishError() == 0) ++written;
    }
  }
  form.view = view;
  if (shownPage >= 1) SelectPage(d, shownPage);
  return written;
}

}  // namespace kv
