#include "render/sxf_output.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <vector>

#include "exporters/sxf/sxf_writer.h"
#include "exporters/sxf_dialog.h"
#include "importers/sxf/sxf_reader.h"
#include "model/plotter_units.h"
#include "platform/scope_exit.h"
#include "program/error_report.h"
#include "program/file_names.h"
#include "render/cad_pages.h"
#include "render/devices.h"
#include "render/export_scope.h"
#include "render/output_sequence.h"

namespace kv {

namespace {

// The device layer's side of the writer: fill boundaries are traced and
// raster images drawn through the form.
class TSxfFormHooks final : public TSxfDeviceHooks {
 public:
  explicit TSxfFormHooks(TRenderView& f) : f_(f) {}
  void MoveToWorld(double x, double y) override { f_.Lines().MoveToWorld(x, y); }
  void LineToWorld(double x, double y) override { f_.Lines().LineToWorld(x, y); }
  // The clipper's edges (x = -hw, hw; y = -hh, hh) taken back to plotter
  // units; a mirrored view mirrors about the same centre.
  bool WindowInWorld(double& x0, double& y0, double& x1, double& y1) const override {
    const TViewTransform& v = f_.view;
    if (!(v.Scale > 0) || v.VisibleHalfWidth > v.HalfWidth + 1 || v.VisibleHalfHeight > v.HalfHeight + 1)
      return false;  // not clipped
    x0 = (v.OffsetX - v.HalfWidth) / v.Scale;
    x1 = (v.OffsetX + v.HalfWidth) / v.Scale;
    y0 = (v.OffsetY - v.HalfHeight) / v.Scale;
    y1 = (v.OffsetY + v.HalfHeight) / v.Scale;
    return true;
  }
  void SuspendLineType(bool off) override {
    if (off) {
      savedLineType_ = f_.Context().currentLineType;
      f_.Context().currentLineType = 255;
    } else {
      f_.Context().currentLineType = savedLineType_;
    }
  }
  std::string SaveRasterImage(const TRasterImage& image, int32_t width, int32_t height, bool mirrorX,
                              bool mirrorY, const std::string& path) override {
    return SaveSxfRasterImage(f_, image, width, height, mirrorX, mirrorY, path);
  }

 private:
  TRenderView& f_;
  int32_t savedLineType_ = 255;
};

std::string LowerExtension(const std::string& path) {
  const size_t slash = path.find_last_of('/'), dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string ext = path.substr(dot);
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

}  // namespace

int SxfBatchFileKind(std::string& output, int sfc) {
  const std::string ext = LowerExtension(output);
  if (ext == ".sfc") return 1;
  if (ext == ".p21") return 0;
  struct stat st {};
  if (::stat(output.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return sfc ? 1 : 0;
  output = ReplaceFileExtension(output, sfc ? ".sfc" : ".p21");
  return sfc ? 1 : 0;
}

namespace {

// Which slots of a store hold a record now (slot h - 1 for handle h).
template <class TStore>
std::vector<bool> HeldSlots(const TStore& store) {
  std::vector<bool> held(store.Mark());
  for (uint32_t h = 1; h <= store.Mark(); ++h) held[h - 1] = store.Valid(h);
  return held;
}

// Frees, last first, every record of the store in a slot that `held` does
// not name.
template <class TStore, class TFree>
void FreeAddedSlots(const TStore& store, const std::vector<bool>& held, TFree free) {
  for (uint32_t h = store.Mark(); h > 0; --h)
    if (store.Valid(h) && !(h <= held.size() && held[h - 1])) free(h);
}

}  // namespace

int ExportSxf(TRenderView& source, TExportJob& job) {
  TExportView form(source);
  TSettings& s = job.program.settings;
  const TRunState& run = job.program.run;
  TExportSession& session = job.session;
  const TSxfExportSettings& v = session.Sxf;
  std::string output = session.OutputFileName;
  int sfc = std::clamp(v.SxfFileIsSfc, 0, 1);
  if (job.unattended) {
    sfc = SxfBatchFileKind(output, sfc);
    session.OutputFileName = output;
  }
  auto report = [&run](const std::string& m) { ReportError(run, m); };
  TSxfWriter writer(SxfReaderLibraryFolder(), report);
  writer.SxfFileIsSfc = sfc;
  const int status = writer.BeginSxfFile(output, v.Version, SxfWriterText(v.FileCreator),
                                         SxfWriterText(v.CreatorAffiliation), "Korvane");
  if (status != 0) {
    static const char* const kReasons[] = {"DLL cannot be loaded.",
                                           "Address of SXF function is unacquirable.",
                                           "Version does not match.", "Don't open output file."};
    // The output that could not be opened is named, not the drawing.
    std::string text = "File=" + (status == 4 ? output : run.CurrentFileName) + " : Can not open file !\n\r" +
                       (status >= 1 && status <= 4 ? kReasons[status - 1] : "");
    if (status == 4 && !writer.LibraryMessage().empty()) text += "\n\r" + writer.LibraryMessage();
    ReportError(run, text);
    return 0;
  }

  TDrawing& d = form.drawing();
  // What the export adds to the stores (the comment layers' fills and
  // images) goes again however it ends: the window's drawing is as it was.
  // A record added may take a slot freed earlier as well as one past the
  // store's end, so the slots held before are noted one by one.
  const std::vector<bool> polygonsHeld = HeldSlots(d.polygons.headers);
  const std::vector<bool> rastersHeld = HeldSlots(d.rasters);
  const TScopeExit cutBack([&d, &polygonsHeld, &rastersHeld] {
    FreeAddedSlots(d.polygons.headers, polygonsHeld, [&d](uint32_t h) { d.polygons.FreePolygon(h); });
    FreeAddedSlots(d.rasters, rastersHeld, [&d](uint32_t h) { d.rasters.Free(h); });
  });
  // One sheet number a page: an SXF file holds 256 pages.
  const TPageLoop pages(d, session.Pages.FromPage, std::min(session.Pages.ToPage, int32_t(256)));
  const int32_t wanted = std::min(session.Pages.ToPage, std::max(d.dl.PageCount, 1));
  if (wanted > 256)
    ReportError(run, "File=" + run.CurrentFileName + " : pages " +
                         std::to_string(std::max(pages.first, 257)) + " to " + std::to_string(wanted) +
                         " are not written (an SXF file holds at most 256 pages).");
  // The box: the union of the pages' extents, 20 units inside.
  TIntRect box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  SXFDefTableTyp& table = writer.Table();
  int16_t sheet = 0;
  for (const int32_t page : pages) {
    const TExtents& e = d.dl.DrawingExtents;
    box = {std::min(box.x1, e.xmin), std::min(box.y1, e.ymin), std::max(box.x2, e.xmax),
           std::max(box.y2, e.ymax)};
    table.SheetNumbers[size_t(page - 1)] = ++sheet;
  }
  if (box.x1 > box.x2) box = {0, 0, 1, 1};
  box = {box.x1 + 20, box.y1 + 20, box.x2 - 20, box.y2 - 20};
  if (box.x2 <= box.x1) box.x2 = box.x1 + 1;
  if (box.y2 <= box.y1) box.y2 = box.y1 + 1;

  TOutputJob outputJob(odSxf);
  static_cast<TOutputParams&>(outputJob) = form.job();
  outputJob.Surface = nullptr;
  outputJob.DeviceUnitsPerMm = kPlotterUnitsPerMm;
  outputJob.MmPerDeviceUnit = kMmPerPlotterUnit;
  outputJob.PlotScale = 1;
  outputJob.PlotAngle = 1;
  auto& device = static_cast<TSxfDevice&>(outputJob.device());
  device.Writer = &writer;
  TSxfFormHooks hooks(form);
  writer.Hooks = &hooks;
  const double scale = v.SxfScale > 0 ? v.SxfScale : 1.0;
  {
    TRenderView::TUseJob use(form, outputJob);
    // Both passes see the same hatches: each starts with the whole bound.
    auto renderPages = [&] {
      form.Fills().HatchWorkLeft = kCadHatchWorkBound;
      form.Fills().HatchCutCount = 0;
      for ([[maybe_unused]] const int32_t page : pages) {
        if (writer.Failed()) break;
        FitViewToPaper(form, s, TPaperCrop{}, box.x1, box.y1, box.x2, box.y2);
        TPlotTarget target;
        if (BeginOutput(form, run, target) != 0) continue;
        const TViewTransform& w = form.view;
        device.OriginX = double((int64_t(w.PlainX0) + w.PlainX1) / 2 - w.PlainX0);
        device.OriginY = double((int64_t(w.Y0) + w.Y1) / 2 - w.Y0);
        SetOutputScale(form, scale);
        PlotPoint(form, -3, (w.X1d - w.X0d) * kMmPerPlotterUnit / 2, (w.Y1d - w.Y0d) * kMmPerPlotterUnit / 2);
        form.RenderPage();
        DrawQueryOverlay(form);
      }
    };
    writer.SxfPass = 0;
    renderPages();
    // The raster images, with those the comment layers added in the
    // collection pass.
    std::vector<const TRasterImage*> images;
    bool rastersExported = false;
    for (uint32_t h = 1; h <= d.rasters.Mark(); ++h)
      if (const TRasterImage* n = d.rasters.Find(h)) {
        images.push_back(n);
        rastersExported |= n->page >= pages.first && n->page <= pages.last;
      }
    writer.SxfPass = 1;
    device.Sync(form.Context());
    writer.WriteSxfTables(rastersExported);
    const TViewTransform& w = form.view;
    writer.WriteSxfFillAreas(d.polygons, w.Scale, w.OffsetX, w.OffsetY);
    writer.SaveSxfRasterFiles(images, box.x1, box.y1, box.x2, box.y2);
    writer.WriteSxfSheet(box.x1, box.y1, box.x2, box.y2);
    TSxfTitleBlock title;
    for (int i = 0; i < 7; ++i) title.texts[size_t(i)] = SxfWriterText(v.TitleBlock[size_t(i)]);
    title.year = std::atoi(v.TitleBlock[7].c_str());
    title.month = std::atoi(v.TitleBlock[8].c_str());
    title.day = std::atoi(v.TitleBlock[9].c_str());
    title.company = SxfWriterText(v.TitleBlock[10]);
    title.entrepreneur = SxfWriterText(v.TitleBlock[11]);
    writer.WriteSxfAttributes(title);
    writer.WriteSxfFillStyles();
    writer.WriteSxfRasterFeatures(images);
    renderPages();
  }
  const bool written = writer.EndSxfFile();
  // A pen wider than the widest class is drawn thinner by every reader of
  // the file: said, as what is left out is.
  if (written && writer.WidthsCapped() > 0)
    ReportError(run, output + " : " + std::to_string(writer.WidthsCapped()) +
                         " feature(s) wider than 2 mm written 2 mm wide: the widest SXF line width.");
  device.Writer = nullptr;
  return written ? 1 : 0;
}

}  // namespace kv
