/*
 * Carries a plot command from its settings to finished outputs. ApplyStoredPlotSettings builds the
 * request and also brings PlotScale and AutoScaleInUse in the shared settings up to date; PlotOut
 * reads both the request and those settings, so they must be current before it starts. PlotOut
 * nests copies, pages and pieces: PlotPieces cuts the page's area, PlotPieceFileName numbers the
 * file, and a piece is fitted, opened, drawn and closed before the next one begins. A piece that
 * fails is left out of the returned count and the rest go on.
 */
#include "render/plot_command.h"

#include <algorithm>
#include <cstring>

#include "comments/comment_layer.h"
#include "comments/comment_store.h"
#include "model/plotter_units.h"
#include "platform/file_util.h"
#include "platform/scope_exit.h"
#include "program/file_names.h"
#include "program/open_dispatcher.h"
#include "program/system_helpers.h"
#include "render/devices.h"
#include "render/export_scope.h"
#include "render/output_sequence.h"
#include "render/plot_settings.h"

namespace kv {

// A dot counts as the start of an extension if it lies after the last slash and has at most nine
// characters behind it; otherwise the number goes at the end. With n = 3, "/out.d/plot" becomes
// "/out.d/plot3", because its last dot belongs to the folder.
std::string PlotPieceFileName(const std::string& name, int n) {
  if (n <= 1) return name;
  const size_t slash = name.find_last_of('/');
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  size_t dot = name.find_last_of('.');
  if (dot == std::string::npos || dot < nameStart || name.size() - dot > 10) dot = name.size();
  return name.substr(0, dot) + std::to_string(n) + name.substr(dot);
}

// The differences are taken in 64 bits, since two int32 corners can lie further apart than an
// int32 holds. An index outside 1..4 returns the whole area as one piece. For index 3 an area of
// 0..400 by 0..200 gives pieces of 100 by 100; the seventh, row 1 and column 2, spans 200..300 by
// 100..200.
std::vector<TIntRect> PlotPieces(const TIntRect& a, int divideIndex) {
  const int64_t w = int64_t(a.x2) - a.x1, h = int64_t(a.y2) - a.y1;
  int rows = 1, cols = 1;
  int64_t pw = w, ph = h;
  switch (divideIndex) {
    case 1: cols = 2, pw = w / 2; break;
    case 2: rows = cols = 2, pw = w / 2, ph = h / 2; break;
    case 3: rows = 2, cols = 4, pw = (w / 2) / 2, ph = h / 2; break;
    case 4: rows = cols = 4, pw = (w / 2) / 2, ph = (h / 2) / 2; break;
    default: break;
  }
  std::vector<TIntRect> pieces;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      TIntRect p;
      p.x1 = int32_t(a.x1 + c * pw);
      p.y1 = int32_t(a.y1 + r * ph);
      p.x2 = int32_t(p.x1 + pw);
      p.y2 = int32_t(p.y1 + ph);
      pieces.push_back(p);
    }
  return pieces;
}

TPlotRequest ApplyStoredPlotSettings(TProgramContext& program, const TDrawing& drawing,
                                     const std::string& currentFileName) {
  TSettings& s = program.settings;
  TPlotRequest r;
  const uint8_t saved = s.SavedPlotDevice >= odPrinterFine && s.SavedPlotDevice <= odPlotter2
                            ? s.SavedPlotDevice
                            : uint8_t(odPrinterFine);
  r.Device = TOutputDevice(saved);
  const std::string& work = program.work.Folder;
  const std::string& init = program.work.InitFolder;
  // These reads fill the same r.Params, so their order matters: the chosen plotter's file must
  // come last, even when it was read before. For a printer, plotter 1's file is the last.
  ReadPlotterParameterFile(program.run, work, init, 2, r.Params);
  ReadPlotterParameterFile(program.run, work, init, 1, r.Params);
  if (r.Device == odPlotter1 || r.Device == odPlotter2)
    ReadPlotterParameterFile(program.run, work, init, r.Device == odPlotter1 ? 1 : 2, r.Params);
  if (r.Device == odPlotter1 || r.Device == odPlotter2) {
    s.AutoScaleSetting = false;
    s.PlotPositionX = 0;
    s.PlotPositionY = 2;
  }
  // The drawing's name without its extension, "HpglOut" without a drawing.
  const size_t slash = currentFileName.find_last_of('/');
  std::string base = slash == std::string::npos ? currentFileName : currentFileName.substr(slash + 1);
  // Cuts the last extension alone: "/d/plan.v2.dat" leaves "plan.v2". A name such as ".dat" leaves
  // nothing and takes the fallback as well.
  if (const size_t dot = base.find_last_of('.'); dot != std::string::npos) base.resize(dot);
  if (base.empty()) base = "HpglOut";
  const std::string folder = r.Params.OutputFolder.empty() ? work : r.Params.OutputFolder;
  r.PlotFileName = FileInFolder(folder, base + ".hgl");
  TPageRange range;
  range.PageRangeMode = s.PageRangeMode;
  ResolvePageRange(range, std::max(drawing.dl.PageCount, 1), std::max(drawing.dl.CurrentPage, 1));
  r.FromPage = range.FromPage;
  r.ToPage = range.ToPage;
  // PlotOut starts from PlotScale, not from PlotScaleSetting. AutoScaleInUse has to be copied
  // after the plotter branch above has cleared AutoScaleSetting.
  s.PlotScale = s.PlotScaleSetting;
  s.AutoScaleInUse = s.AutoScaleSetting;
  r.Copies = 1;
  return r;
}

int PlotOut(TRenderView& source, TProgramContext& program, const TPlotRequest& r) {
  TExportView form(source);
  TSettings& s = program.settings;
  const TRunState& run = program.run;
  const bool plotter = r.Device == odPlotter1 || r.Device == odPlotter2;
  if (!plotter && !r.Printer) {
    ReportError(run, "Printing is not available in this build.");
    return 0;
  }
  TOutputJob job(r.Device);
  // Copies the TOutputParams part of the form's job. The assignments below must follow it, or the
  // copy would overwrite them.
  static_cast<TOutputParams&>(job) = form.job();
  job.Surface = nullptr;
  job.PreviewMode = false;
  job.DeviceOffsetX = job.DeviceOffsetY = 0;
  job.DeviceUnitsPerMm = plotter                     ? r.Params.DeviceUnitsPerMm
                         : r.Device == odPrinterFine ? 39.37007874016
                                                     : 10.0;
  job.HpglLevel = r.Params.HpglLevel;
  job.LabelsByProgram = r.Params.LabelsByProgram;
  job.PlotChordAngle = r.Params.ChordAngle;
  job.PlotArcsAsChords = r.Params.ArcsAsChords;
  job.PlotNoPolygonMode = r.Params.NoPolygonMode;
  const double savedScale = s.PlotScale;
  TRenderView::TUseJob use(form, job);

  TPlotTarget target;
  target.PlotInterface = s.PlotInterface;
  target.StartString = r.Params.StartString;
  target.EndString = r.Params.EndString;
  target.Printer = r.Printer;
  target.PrintFile = r.PrintFile;
  const std::string& current = run.CurrentFileName;
  target.Title =
      current.substr(current.find_last_of('/') == std::string::npos ? 0 : current.find_last_of('/') + 1);
  std::unique_ptr<TSetPlotLogic> paper;
  if (!plotter) {
    paper = std::make_unique<TSetPlotLogic>(s, *r.Printer, run);
    paper->Device = r.Device;
    paper->ZoomArea = r.ZoomArea;
    paper->UpdateDeviceControls();
  }
  // The plot scale and the paper the pages fitted are put back however the
  // output ends.
  const TScopeExit restore([&] {
    // restore is declared after form, job, use and paper, so it runs while they still exist. The
    // saved scale goes in first because ComputePlotSize reads PlotScaleSetting; with
    // AutoScaleSetting on, ComputeAutoScale then replaces it with a newly fitted one.
    s.PlotScale = s.PlotScaleSetting = savedScale;
    if (paper) {
      paper->ComputeAutoScale(false);
      paper->ComputePlotSize(false);
    }
  });
  const TDisplayList& dl = form.drawing().dl;
  const TPageLoop pages(form.drawing(), r.FromPage, r.ToPage);
  // A comment file opened page by page shows layer n as page n: the pages
  // of layers without comments are not output.
  const TCommentStore* comments = CommentStoreOf(program);
  const bool commentPages =
      comments && dl.MultiPageMode && FileTypeOfExtension(s, run.CurrentFileName) == ftCommentFile;
  const auto emptyCommentPage = [&](int32_t page) {
    return commentPages && (page > kCommentLayers || !comments->CommentLayerUsed[size_t(page - 1)]);
  };
  int written = 0;
  for (int copy = 0; copy < std::max(r.Copies, 1); ++copy) {
    // The number runs on over pages and pieces but restarts with each copy, so a second copy uses
    // the same file names.
    int n = 0;
    for (const int32_t page : pages) {
      if (emptyCommentPage(page)) continue;
      ++n;
      // An earlier page may have changed the scale to fit its paper; this page starts again from
      // the scale at entry.
      s.PlotScale = savedScale;
      const TExtents& e = dl.DrawingExtents;
      const TIntRect area = s.PlotAreaMode == 1 ? r.ZoomArea : TIntRect{e.xmin, e.ymin, e.xmax, e.ymax};
      TPaperCrop crop;
      if (paper) {
        paper->PageExtents = TIntRect{e.xmin, e.ymin, e.xmax, e.ymax};
        if (s.AutoScaleInUse) {
          paper->ComputeAutoScale(false);
        } else if (paper->AutoSelectPaperInUse) {
          int32_t w, h;
          paper->AutoSelectPaper(s.PlotScale, w, h);
          // ComputePlotSize works from PlotScaleSetting, so it must follow the scale
          // AutoSelectPaper settled on. If page 1 was reduced from 1 to 0.8 and page 2 fits at 1,
          // the setting would otherwise still say 0.8.
          s.PlotScaleSetting = s.PlotScale;
        } else {
          paper->DisPaperASize();
        }
        paper->ComputePlotSize(false);
        // The sizes are in tenths of a millimetre, so this adds 1 mm.
        target.PlotSizeX = paper->PlotSizeX + 10;
        target.PlotSizeY = paper->PlotSizeY + 10;
        target.PlotTooWide = paper->PlotTooWide;
        target.PlotTooTall = paper->PlotTooTall;
        crop.crop = !s.AutoScaleInUse;
        paper->GetPrinterSize(crop.widthMm, crop.heightMm);
      }
      job.PlotScale = s.PlotScale;
      const int divide = std::clamp<int>(s.PlotDivideIndex, 0, 4);
      // 2 and 8 pieces are output turned.
      job.PlotAngle = s.PlotAngle == 2 ? 2 : 1;
      // Flips the stored angle instead of forcing it: a plot set to angle 2 goes out at 1.
      // ComputePlotSize swaps its sides for the same two cases.
      if (divide == 1 || divide == 3) job.PlotAngle = job.PlotAngle == 1 ? 2 : 1;
      const std::vector<TIntRect> pieces = PlotPieces(area, divide);
      for (size_t i = 0; i < pieces.size(); ++i) {
        // The page has already counted its first piece. Two pages of four pieces get the numbers
        // 1..4 and 5..8.
        if (i > 0) ++n;
        target.PlotFileName = PlotPieceFileName(r.PlotFileName, n);
        if (!r.PrintFile.empty()) target.PrintFile = PlotPieceFileName(r.PrintFile, n);
        const TIntRect& p = pieces[i];
        FitViewToPaper(form, s, crop, p.x1, p.y1, p.x2, p.y2);
        const int error = BeginOutput(form, run, target);
        SetOutputScale(form, s.PlotScale);
        const TViewTransform& v = form.view;
        // The view is read after FitViewToPaper has set it. With X0d 100 and X1d 500 the first
        // form passes the middle, 300 units, and the second half the width, 200 units, both
        // converted to millimetres.
        if (plotter && r.Params.KeepDrawingOrigin)
          PlotPoint(form, -3, (v.X0d + v.X1d) * kMmPerPlotterUnit / 2,
                    (v.Y0d + v.Y1d) * kMmPerPlotterUnit / 2);
        else
          PlotPoint(form, -3, (v.X1d - v.X0d) * kMmPerPlotterUnit / 2,
                    (v.Y1d - v.Y0d) * kMmPerPlotterUnit / 2);
        if (error != 0) continue;
        form.RenderPage();
        DrawQueryOverlay(form);
        PlotPoint(form, 999);
        if (plotter) {
          // FinishError is asked after the 999 call, so that errors from ending the output are
          // caught too.
          auto& device = static_cast<TPlotterDevice&>(job.device());
          if (const int err = device.FinishError()) {
            ReportError(run, "Output file " + PlotOutputName(target) + " write error ! (" +
                                 std::string(ErrorText(err).c_str()) + ")");
            continue;
          }
        } else if (job.device().PrintDocumentFailed()) {
          const std::string why = job.device().PrintDocumentFailure();
          ReportError(run, "Printer " + r.Printer->PrinterName() + " output error !" +
                               (why.empty() ? std::string() : " (" + why + ")"));
          continue;
        }
        ++written;
      }
    }
  }
  return written;
}

}  // namespace kv
