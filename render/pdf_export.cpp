/*
 * Exports a drawing's pages as one PDF document. For each page of the range ExportPdf works out
 * the scale and paper, fits the view to it, and renders through the PDF device; the first page
 * opens the document and later ones add a page to it. PlacePdfView then sets the offsets that the
 * device adds to each point, so it has to run after the page exists and before anything is drawn.
 * An error held by the device ends the loop, and the export counts its pages only if the document
 * was written.
 */
#include "render/pdf_export.h"

#include <algorithm>
#include <cmath>

#include "exporters/pdf/pdf_maker.h"
#include "hpgl/rtl/raster_images.h"
#include "model/numeric.h"
#include "platform/scope_exit.h"
#include "program/error_report.h"
#include "render/devices.h"
#include "render/export_scope.h"

namespace kv {

namespace {

// PDF units are points, 72 to the inch of 25.4 mm, so a millimetre is about 2.8346 of them.
constexpr double kPointsPerMm = 72 / 25.4;

int32_t Nearest(double v) { return RoundClamp(RoundEven(v), -2000000000, 2000000000); }

// The device offset (PDF units) that puts the view's centre where the plot
// position and the margins want it on a page of the target's plot size.
void PlacePdfView(TRenderContext& rc, const TPlotTarget& t, int32_t W, int32_t H) {
  const TSettings& s = rc.settings();
  TOutputJob& o = rc.job();
  const double k = o.DeviceUnitsPerMm, scale = o.PlotScale;
  // The size of the view on paper in millimetres; the plot sizes of the target are in tenths of a
  // millimetre.
  const double vw = (rc.view.X1d - rc.view.X0d) * kMmPerPlotterUnit * scale,
               vh = (rc.view.Y1d - rc.view.Y0d) * kMmPerPlotterUnit * scale;
  // First the shift from the page's centre, to which half the page is added below. For paper 210
  // mm wide, a view of 100 and a left margin of 10, h is -128; on a page of 596 the offset is 170,
  // which puts the view's left edge about 10 mm from the paper's.
  int32_t h;
  if (s.PlotPositionX == 0 || t.PlotTooWide)
    h = Nearest(k * (s.PaperMarginLeft - (t.PlotSizeX * 0.1 - vw) * 0.5));
  else if (s.PlotPositionX == 1)
    h = Nearest((s.PaperMarginLeft - s.PaperMarginRight) * 0.5 * k);
  else
    h = W / 2 - Nearest((vw * 0.5 + s.PaperMarginRight) * k);
  o.DeviceOffsetX = h + W / 2;
  // PDF's y grows upward, so the top margin is taken from the upper half of the page and the
  // bottom margin is added from below.
  int32_t v;
  // "Top" keeps the view's top edge on the top margin even when the plot is
  // taller than the page.
  if (s.PlotPositionY == 0)
    v = H / 2 - Nearest((vh * 0.5 + s.PaperMarginTop) * k);
  else if (s.PlotPositionY == 1 && !t.PlotTooTall)
    v = Nearest((s.PaperMarginBottom - s.PaperMarginTop) * 0.5 * k);
  else
    v = Nearest(k * (s.PaperMarginBottom - (t.PlotSizeY * 0.1 - vh) * 0.5));
  o.DeviceOffsetY = v + H / 2;
}

std::string FileNameOnly(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int BeginPdfOutput(TRenderContext& rc, const TRunState& run, const TPlotTarget& t) {
  // The cast holds only while the context's device is the PDF device, as it is inside ExportPdf's
  // scope.
  auto& device = static_cast<TPdfDevice&>(rc.Device());
  device.PaperWidthMm = t.PlotSizeX * 0.1;
  device.PaperHeightMm = t.PlotSizeY * 0.1;
  if (!device.BeginDocument(rc, run, t.PlotFileName, rc.settings().ExportColorOperator == 1, t.Title))
    return 1;
  // Needs the page size in whole units, which BeginDocument has just set in the maker.
  PlacePdfView(rc, t, device.Maker()->PageWidth(), device.Maker()->PageHeight());
  return 0;
}

int ExportPdf(TRenderView& source, TExportJob& job) {
  TExportView form(source);
  TSettings& s = job.program.settings;
  const TRunState& run = job.program.run;
  TExportSession& session = job.session;
  TRenderScope scope(form, odPdf);
  TDrawing& d = form.drawing();
  TOutputJob& o = scope.job;
  auto& device = static_cast<TPdfDevice&>(o.device());
  o.PlotAngle = 1;
  o.PreviewMode = false;
  o.DeviceUnitsPerMm = kPointsPerMm;
  // The plot scale each page fits is the export's own: it is put back
  // however the export ends.
  const double savedScale = s.PlotScale;
  const TScopeExit restoreScale([&s, savedScale] { s.PlotScale = savedScale; });
  int rendered = 0;
  for ([[maybe_unused]] const int32_t page : TPageLoop(d, session.Pages.FromPage, session.Pages.ToPage)) {
    const TIntRect pageRect = RectOf(d.dl.DrawingExtents);
    TExportPaperState paper = SetPageExportScale(s, pageRect, job.context.UpperWindowZoomArea);
    o.PlotScale = s.PlotScale > 0 ? s.PlotScale : 1;
    // The device multiplies pen widths by the plot scale; for widths meant on paper this factor
    // cancels it. At scale 0.5 it is 2, and a pen of 0.35 mm stays 0.35 mm.
    o.PenWidthScale = d.PenWidthsOnPaper ? 1 / o.PlotScale : 1;
    TIntRect area = job.context.UpperWindowZoomArea;
    if (s.PlotAreaMode != 1) {
      area = pageRect;
      // Takes 12 units off each side only where some size is left: 30 becomes 6, while 24 stays 24
      // and does not shrink to nothing.
      if (area.x2 - area.x1 > 24) area.x1 += 12, area.x2 -= 12;
      if (area.y2 - area.y1 > 24) area.y1 += 12, area.y2 -= 12;
    }
    TPaperCrop crop;
    crop.crop = !s.AutoScaleInUse;
    crop.widthMm = paper.PlotSizeX * 0.1;
    crop.heightMm = paper.PlotSizeY * 0.1;
    FitViewToPaper(form, s, crop, area.x1, area.y1, area.x2, area.y2);
    TPlotTarget target;
    target.PlotFileName = session.OutputFileName;
    target.Title = FileNameOnly(job.context.CurrentFileName);
    target.PlotSizeX = paper.PlotSizeX;
    target.PlotSizeY = paper.PlotSizeY;
    target.PlotTooWide = paper.PlotTooWide;
    target.PlotTooTall = paper.PlotTooTall;
    if (rendered == 0) {
      // A failed start leaves rendered at 0, so the closing call below is skipped and the export
      // returns 0.
      if (BeginOutput(form, run, target) != 0) break;
    } else {
      device.PaperWidthMm = target.PlotSizeX * 0.1;
      device.PaperHeightMm = target.PlotSizeY * 0.1;
      device.NextPage(form.Context());
      PlacePdfView(form.Context(), target, device.Maker()->PageWidth(), device.Maker()->PageHeight());
    }
    SetOutputScale(form, o.PlotScale);
    // A picture the system refused memory for was left out of the play:
    // the document is not written as if the page were whole.
    const uint64_t failures = RasterAllocationFailures();
    form.RenderPage();
    if (RasterAllocationFailures() != failures)
      device.Fail(
          "Page " + std::to_string(rendered + 1) + " of " + job.context.CurrentFileName +
          " cannot be drawn: an image of it needs more memory than the system gives (out of memory).");
    DrawQueryOverlay(form);
    ++rendered;
    // Checked after each page, so an error stops the pages that would follow.
    if (device.Failed()) break;
  }
  if (rendered > 0) PlotPoint(form, 999);
  // An error on any page makes the whole result 0, even if earlier pages were rendered.
  return device.Written() ? rendered : 0;
}

}  // namespace kv
