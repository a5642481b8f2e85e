#include "render/raster_export.h"

#include <unistd.h>

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "exporters/raster_writers.h"
#include "hpgl/rtl/raster_images.h"
#include "model/huge_pages.h"
#include "model/numeric.h"
#include "platform/emf/emf_writer.h"
#include "platform/file_util.h"
#include "platform/qt/image_access.h"
#include "platform/scope_exit.h"
#include "program/error_report.h"
#include "render/band_rows.h"
#include "render/export_scope.h"
#include "render/raster_blocks.h"

namespace kv {

namespace {

// The memory of one band of a raster export's 32-bit picture.
constexpr int64_t kBandBytes = 32 << 20;

// The pixels of the surface search's bitmap, which it holds whole (32 bits
// a pixel and a byte of mask).
constexpr int64_t kMaxSearchPixels = 300'000'000;

int BandRows(int width) {
  return int(std::clamp<int64_t>(kBandBytes / (int64_t(width) * 4), 8, kMaxRasterSide));
}

// The time of one play of a drawing's page, in page faults' time (the
// unit of a band's memory): a few for the play itself and about one for
// every block of display list and every 256 polygon vertices.
double PlayFaults(const TDrawing& d) {
  return 2 + 1.2 * (double(d.dl.blocks.Count()) + double(d.polygons.VertexCount()) / 256);
}

int32_t RoundI(double v) { return RoundClamp(v, INT32_MIN, INT32_MAX); }

// The rows of an image device context's 32-bit picture.
bool PixelsOf(const TDeviceContext& dc, TRasterView& view) {
  const QImage* image = DeviceContextImage(dc);
  if (!image || image->isNull()) return false;
  view.bits = image->constBits();
  view.stride = image->bytesPerLine();
  view.width = image->width();
  view.height = image->height();
  return true;
}

// Drawing steps (ImageBandDrawingSteps) a play makes in one page fault's
// time: a chord of a circle costs about 50 ns from the display list to
// the surface, a page fault about 18 us.
constexpr double kStepsPerFault = 256;

// The time of a first touch of a 2 MiB huge page, in page faults' time:
// the kernel clears the whole page in one fault (about 150 us here, where a
// 4 KiB page fault takes about 18 us).
constexpr double kHugePageFaults = 8;
// Plays shorter than this keep bands of small pages: there a larger band
// costs more in memory and cache than the plays it saves (a 71 KB plot on
// A1 at 300 dpi ran 3 % faster in huge-page bands, at twice the peak
// memory), while a large board's page takes one band instead of two.
constexpr double kHugeBandPlayFaults = 256;

struct TBandPlan {
  int rows = 1;
  bool hugePages = false;  // the band's memory is advised for huge pages
};

// Rows per band for a page whose drawing reaches `inkRows` rows, in columns
// [inkLeft, inkRight) of rows `width` pixels wide. Every band plays the whole
// page again, and every page of band memory that drawing reaches costs a
// page fault the first time (the memory is kept from band to band): bands
// of r rows cost about r times the memory pages of one row's ink columns,
// plus inkRows / r plays of `playFaults` page faults' time each. The
// cheapest r lies where the two are equal; it is spread evenly over the
// bands, and bands hold at most kBandBytes. A long play may instead take a
// band of huge pages: there a row costs its whole width, at a fraction of a
// page fault per 4 KiB, and the band holds at least two huge pages' bytes
// so that one whole huge page lies inside it.
TBandPlan BandPlanFor(int width, int inkRows, int inkLeft, int inkRight, double playFaults) {
  const int most = BandRows(width);
  if (inkRows <= 8) return {std::min(std::max(inkRows, 1), most), false};
  const double play = std::max(playFaults, 1.0);
  const auto spread = [&](int rows) {
    const int bands = (inkRows + rows - 1) / rows;
    return std::min((inkRows + bands - 1) / bands, most);
  };
  const double pagesPerRow = (inkRight - inkLeft) * 4.0 / 4096 + 1;
  const double best = std::sqrt(inkRows * play / pagesPerRow);
  const int rows = spread(int(std::clamp<double>(std::ceil(best), 8, most)));
  const int64_t rowBytes = int64_t(width) * 4;
  const int least = int((2 * int64_t(kHugePageBytes) + rowBytes - 1) / rowBytes);
  if (play < kHugeBandPlayFaults || least > std::min(most, inkRows)) return {rows, false};
  const double hugePerRow = double(rowBytes) / double(kHugePageBytes) * kHugePageFaults;
  const int huge =
      spread(int(std::clamp<double>(std::ceil(std::sqrt(inkRows * play / hugePerRow)), least, most)));
  const auto plays = [&](int r) { return double((inkRows + r - 1) / r) * play; };
  const double smallCost = rows * pagesPerRow + plays(rows);
  const double hugeCost =
      std::ceil(double(huge * rowBytes) / double(kHugePageBytes)) * kHugePageFaults + plays(huge);
  if (hugeCost < smallCost) return {huge, true};
  return {rows, false};
}

// Renders the page of an export band by band: the page is played once on a
// surface that only measures where the drawing reaches, then each band of
// those rows holds at most `bandRows` rows of the page's picture and is
// drawn by playing the whole page on a band of the page's surface (same
// view, same coordinates, clipped to the band's rows), so its pixels are
// those of the whole page. Memory is one band, whatever the paper size, and
// only the rectangle of the band that the drawing reaches is ever cleared or
// drawn on: the rows of blank paper are given as one white row marked blank,
// and a row of the drawing as white paper around the drawing's columns,
// which the writers are told.
struct TBandMemory {
  std::unique_ptr<uint32_t[]> pixels;  // not cleared: a band clears its ink rows
  size_t size = 0;
};

class TBandRenderer final : public TRowSource {
 public:
  // `memory` is kept from page to page; it grows to one band of the page.
  // `playFaults` is the time of one play of the page, in page faults.
  TBandRenderer(TRenderView& form, int width, int height, double playFaults, TBandMemory& memory)
      : form_(form), width_(width), height_(height), playFaults_(playFaults), memory_(memory) {}

  const uint32_t* Row(int y) override {
    const uint32_t* row = SpanRow(y);
    if (row == blank_.data() || (inkLeft_ == 0 && inkRight_ == width_)) return row;
    // The drawing's columns on white paper (row_ is white outside them).
    std::copy(row + inkLeft_, row + inkRight_, row_.begin() + inkLeft_);
    return row_.data();
  }
  // The band's memory as it is: only the ink columns (whole groups of 8
  // pixels) are cleared.
  const uint32_t* SpanRow(int y) override {
    if (ok_ && !measured_) Measure();
    if (ok_ && y >= pageInkTop_ && y < pageInkEnd_ && (!band_ || y < top_ || y >= top_ + rows_))
      Render(pageInkTop_ + (y - pageInkTop_) / bandRows_ * bandRows_);
    if (!ok_ || y < inkTop_ || y >= inkEnd_) return blank_.data();
    return reinterpret_cast<const uint32_t*>(view_.bits + view_.stride * y);
  }
  bool ok() const override { return ok_; }
  // The page's drawing reached none of its pixels.
  bool Blank() const { return measured_ && ok_ && pageInkTop_ >= pageInkEnd_; }
  bool Span(int y, int& x0, int& x1) const override {
    if (!ok_) return false;
    const bool ink = y >= inkTop_ && y < inkEnd_;
    x0 = ink ? inkLeft_ : 0;
    x1 = ink ? inkRight_ : 0;
    return !ink || inkLeft_ > 0 || inkRight_ < width_;
  }

 private:
  // Plays the page once to learn the rows and columns its drawing reaches,
  // sizes the bands by them and has their memory ready.
  void Measure() {
    measured_ = true;
    blank_.assign(size_t(width_), 0xFFFFFFFFu);
    const std::unique_ptr<TDeviceContext> measure = CreateImageMeasureDeviceContext(width_, height_);
    if (!measure) {
      ok_ = false;
      return;
    }
    form_.job().Surface = measure.get();
    {
      const TActiveBand active(form_.BandRows(), measure.get(), 0, height_, nullptr, true, &greys_);
      Play();
    }
    form_.job().Surface = nullptr;
    int left = 0, right = width_;
    if (!ImageBandInkRows(*measure, pageInkTop_, pageInkEnd_) ||
        !ImageBandInkColumns(*measure, left, right)) {
      pageInkTop_ = left = 0;
      pageInkEnd_ = height_;
      right = width_;
    }
    // A play costs at least what the measuring play gave its surface: a
    // short display list can still ask for millions of chords.
    const double play = std::max(playFaults_, 2 + double(ImageBandDrawingSteps(*measure)) / kStepsPerFault);
    const TBandPlan plan = BandPlanFor(width_, std::max(pageInkEnd_ - pageInkTop_, 1), left, right, play);
    bandRows_ = plan.rows;
    const size_t size = size_t(width_) * size_t(bandRows_);
    if (memory_.size < size) {
      memory_.pixels.reset();
      // Not value-initialised: pages of rows never drawn on are never
      // touched.
      memory_.pixels.reset(new (std::nothrow) uint32_t[size]);
      memory_.size = memory_.pixels ? size : 0;
    }
    if (!memory_.pixels)
      ok_ = false;
    else if (plan.hugePages)
      AdviseHugePages(memory_.pixels.get(), size * sizeof(uint32_t));
  }
  // Plays the page; a picture the system refused memory for (a copy, a
  // grey picture) was left out of it, and the page is not drawn.
  void Play() {
    const uint64_t failures = RasterAllocationFailures();
    form_.RenderPage();
    if (RasterAllocationFailures() != failures) ok_ = false;
  }
  void Render(int top) {
    band_.reset();
    top_ = top;
    rows_ = std::min(bandRows_, height_ - top);
    band_ = CreateImageBandDeviceContext(width_, height_, top_, rows_, memory_.pixels.get());
    if (!band_ || !PixelsOf(*band_, view_) || view_.width != width_ || view_.height != height_) {
      band_.reset();
      ok_ = false;
      return;
    }
    form_.job().Surface = band_.get();
    {
      // A page of one band keeps no fill rows: no other band needs them.
      // Its grey pictures are those the measuring play made.
      const TActiveBand active(form_.BandRows(), band_.get(), top_, top_ + rows_,
                               rows_ < pageInkEnd_ - pageInkTop_ ? &fillRows_ : nullptr, false, &greys_);
      Play();
    }
    form_.job().Surface = nullptr;
    if (!ImageBandInkRows(*band_, inkTop_, inkEnd_) || !ImageBandInkColumns(*band_, inkLeft_, inkRight_)) {
      inkTop_ = inkLeft_ = 0;
      inkEnd_ = height_;
      inkRight_ = width_;
    }
    row_.assign(size_t(width_), 0xFFFFFFFFu);
  }

  TRenderView& form_;
  const int width_, height_;
  const double playFaults_;
  TBandMemory& memory_;
  int bandRows_ = 1;
  bool measured_ = false;
  int pageInkTop_ = 0, pageInkEnd_ = 0;  // the rows the page's drawing reaches
  std::unique_ptr<TDeviceContext> band_;
  TRasterView view_;
  int top_ = 0, rows_ = 0;
  int inkTop_ = 0, inkEnd_ = 0;     // the rows of the band that hold ink
  int inkLeft_ = 0, inkRight_ = 0;  // and their columns
  bool ok_ = true;
  std::vector<uint32_t> blank_, row_;
  TFillRowCache fillRows_;  // the page's fill rows, from band to band
  TRasterGreyCache greys_;  // and its grey pictures, from the measuring play on
};

// One offset of the drawing on the paper, in pixels (p pixels per mm),
// each term rounded by `round`.
template <class Round>
double Offset(double p, uint8_t position, bool overflow, double paper, double marginLow, double marginHigh,
              double drawn, Round round) {
  double v = round(p * marginLow);
  if (position == 0 || overflow) {
    if (position == 1) v = round((paper - drawn) * 0.5 * p);
    if (position == 2) v = round(p * (paper - marginHigh - drawn));
  } else {
    if (position == 1) v += round(p * (paper - marginLow - marginHigh - drawn) * 0.5);
    if (position == 2) v += round(p * (paper - marginLow - marginHigh - drawn));
  }
  return v;
}

int32_t PlacementOffset(double p, uint8_t position, bool overflow, double paper, double marginLow,
                        double marginHigh, double drawn) {
  return RoundI(Offset(p, position, overflow, paper, marginLow, marginHigh, drawn,
                       [](double v) { return double(RoundI(v)); }));
}

// The same offset unrounded, for a drawing far larger than the page.
double ExactPlacementOffset(double p, uint8_t position, bool overflow, double paper, double marginLow,
                            double marginHigh, double drawn) {
  return Offset(p, position, overflow, paper, marginLow, marginHigh, drawn, [](double v) { return v; });
}

// The drawing's window (plotter units) a page shows, and where its corner
// (left, top) lies on the page (pixels). whole: the drawing's area.
struct TPageWindow {
  double x0 = 0, y0 = 0, x1 = 1, y1 = 1;
  double offsetX = 0, offsetY = 0;
  bool whole = true;
};

// Cuts the area of w to what a page of width x height pixels shows at k
// pixels a plotter unit (the area's left edge at offsetX, its top at
// offsetY), in whole units with one to spare, and moves the offsets to the
// window's corner. False (nothing shown, or the area's shown part still
// beyond device coordinates) when the page shows less than a unit.
bool PageWindowOf(TPageWindow& w, double k, double width, double height) {
  if (!(k > 0) || !std::isfinite(k) || k > 1e9) return false;
  const double x0 = std::max(w.x0, std::floor(w.x0 - w.offsetX / k) - 1);
  const double x1 = std::min(w.x1, std::ceil(w.x0 + (width - w.offsetX) / k) + 1);
  const double y1 = std::min(w.y1, std::ceil(w.y1 + w.offsetY / k) + 1);
  const double y0 = std::max(w.y0, std::floor(w.y1 - (height - w.offsetY) / k) - 1);
  if (!(x0 < x1 && y0 < y1) || (x1 - x0) * k > 4e9 || (y1 - y0) * k > 4e9) return false;
  const double offsetX = w.offsetX + (x0 - w.x0) * k, offsetY = w.offsetY + (w.y1 - y1) * k;
  if (std::fabs(offsetX) > 2e9 || std::fabs(offsetY) > 2e9) return false;
  w = {x0, y0, x1, y1, double(RoundI(offsetX)), double(RoundI(offsetY)), false};
  return true;
}

std::string FormatScale(double scale) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", scale);
  return text;
}

}  // namespace

TIntRect RectOf(const TExtents& e) { return {e.xmin, e.ymin, e.xmax, e.ymax}; }

TExportPaperState SetPageExportScale(TSettings& s, const TIntRect& pageRect, const TIntRect& zoomArea) {
  TExportPaperState paper = PaperStateOf(s);
  ComputeExportScale(paper, pageRect, zoomArea);
  s.PlotScale = paper.PlotScale;
  s.ExportPaperWidth = paper.PlotSizeX;
  s.ExportPaperHeight = paper.PlotSizeY;
  return paper;
}

TExportPaperState PaperStateOf(const TSettings& s) {
  TExportPaperState p;
  p.PlotSizeX = s.ExportPaperWidth;
  p.PlotSizeY = s.ExportPaperHeight;
  p.PaperMarginLeft = s.PaperMarginLeft;
  p.PaperMarginRight = s.PaperMarginRight;
  p.PaperMarginTop = s.PaperMarginTop;
  p.PaperMarginBottom = s.PaperMarginBottom;
  p.PlotScale = s.PlotScale;
  p.FitToPaper = s.AutoScaleInUse;
  p.PaperChoice = s.ExportPaperSizeIndex;
  p.PaperSeries = s.ExportPaperStandard;
  p.PlotAreaMode = s.PlotAreaMode;
  return p;
}

bool SetOffscreenView(TRenderView& form, int32_t n, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  TViewTransform& v = form.view;
  if (x0 > x1) std::swap(x0, x1);
  if (y0 > y1) std::swap(y0, y1);
  if (x0 == x1) x1 = x0 == INT32_MAX ? x1 : x1 + 1;
  if (x0 == x1) --x0;
  if (y0 == y1) y1 = y0 == INT32_MAX ? y1 : y1 + 1;
  if (y0 == y1) --y0;
  const double width = double(x1) - x0, height = double(y1) - y0;
  int32_t W = n, H = n;
  if (height > width) {
    W = RoundI(n * width / height);
  } else {
    H = RoundI(n * height / width);
  }
  W = std::max(W, 1);
  H = std::max(H, 1);
  v.HalfWidth = W;
  v.HalfHeight = H;
  v.VisibleHalfWidth = W + 0.5;
  v.VisibleHalfHeight = H + 0.5;
  v.X0 = v.PlainX0 = x0;
  v.X1 = v.PlainX1 = x1;
  v.Y0 = y0;
  v.Y1 = y1;
  v.X0d = v.PlainX0d = x0;
  v.X1d = v.PlainX1d = x1;
  v.Y0d = y0;
  v.Y1d = y1;
  v.Scale = 2.0 * W / width;
  v.OffsetX = v.PlainOffsetX = (double(x0) + x1) * W / width;
  v.OffsetY = (double(y0) + y1) * W / width;
  v.FivePixelTolerance = 5 / v.Scale;
  const TExtents& e = form.drawing().dl.DrawingExtents;
  const double axis = double(e.xmin) + e.xmax;
  v.MirrorX0d = axis - x1;
  v.MirrorX1d = axis - x0;
  v.MirrorX0 = RoundI(v.MirrorX0d);
  v.MirrorX1 = RoundI(v.MirrorX1d);
  v.MirrorOffsetX = (v.MirrorX0d + v.MirrorX1d) * W / width;
  v.SnapTolerance = (512.0 / 75.0) / v.Scale;
  return x0 <= e.xmin && y0 <= e.ymin && x1 >= e.xmax && y1 >= e.ymax;
}

std::string RasterFileName(int32_t page, int32_t firstPage, const std::string& base) {
  if (page == firstPage) return base;
  const size_t slash = base.find_last_of('/');
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  size_t dot = base.find_last_of('.');
  if (dot == std::string::npos || dot < nameStart || base.size() - dot > 10) dot = base.size();
  return base.substr(0, dot) + std::to_string(page) + base.substr(dot);
}

TExportContext ExportContextOf(TRenderView& form, const std::string& currentFileName) {
  TExportContext c;
  c.CurrentFileName = currentFileName;
  const TDisplayList& dl = form.drawing().dl;
  c.PageCount = std::max(dl.PageCount, 1);
  c.CurrentPage = std::max(dl.CurrentPage, 1);
  c.DrawingExtents = RectOf(dl.DrawingExtents);
  const TViewTransform& v = form.view;
  c.UpperWindowZoomArea = {v.X0, v.Y0, v.X1, v.Y1};
  return c;
}

int ExportRasterImage(TRenderView& source, int kind, TExportJob& job) {
  TExportView form(source);
  const TRasterFormat* format = FindRasterFormat(kind);
  if (!format) format = &kRasterFormats[0];
  TSettings& s = job.program.settings;
  const TRunState& run = job.program.run;
  TExportSession& session = job.session;
  if (!job.unattended && format->dialog == rdTiff && job.settleOutput &&
      !job.settleOutput(session.OutputFileName)) {
    return 0;
  }
  const std::string base = session.OutputFileName;
  // An old output is replaced only by a complete new one (every writer
  // renames its finished file over the old), so no stale file is ever
  // taken for a new one and a failure leaves the old file as it was.

  TRenderScope scope(form, odBitmap);
  TDrawing& d = form.drawing();
  TOutputJob& o = scope.job;
  o.BitmapIsWindowPicture = false;
  o.PlotAngle = 1;
  const int depth = PixelFormatBits(s.RasterColorMode);
  o.BitmapColorDepth = depth == 1 ? 1 : 24;
  const int dpi = std::clamp<int32_t>(s.SurfaceResolution, 1, 100000);
  const double p = dpi / 25.4;

  TBandMemory bandMemory;
  TTiffWriter tiff;
  bool tiffOpen = false;
  int written = 0;
  const TPageLoop pages(d, session.Pages.FromPage, session.Pages.ToPage);
  for (const int32_t page : pages) {
    const TIntRect pageRect = RectOf(d.dl.DrawingExtents);
    TExportPaperState paper = SetPageExportScale(s, pageRect, job.context.UpperWindowZoomArea);
    const TIntRect area = s.PlotAreaMode == 1 ? job.context.UpperWindowZoomArea : pageRect;
    const double areaW = std::max(std::fabs(double(area.x2) - area.x1), 1.0);
    const double areaH = std::max(std::fabs(double(area.y2) - area.y1), 1.0);
    const double paperW = s.ExportPaperWidth / 10.0, paperH = s.ExportPaperHeight / 10.0;
    const double drawnW = areaW * kMmPerPlotterUnit * s.PlotScale,
                 drawnH = areaH * kMmPerPlotterUnit * s.PlotScale;
    const double bw = std::round(paperW * p), bh = std::round(paperH * p);
    const double halfW = p / 2 * drawnW, halfH = p / 2 * drawnH;
    if (!RasterSizeAllowed(int64_t(std::clamp(bw, -1.0, 1e12)), int64_t(std::clamp(bh, -1.0, 1e12)))) {
      ReportError(run, kRasterOutOfResources);
      break;
    }
    const int32_t offsetX = PlacementOffset(p, s.PlotPositionX, paper.PlotTooWide, paperW, s.PaperMarginLeft,
                                            s.PaperMarginRight, drawnW);
    const int32_t offsetY = PlacementOffset(p, s.PlotPositionY, paper.PlotTooTall, paperH, s.PaperMarginTop,
                                            s.PaperMarginBottom, drawnH);
    // The part of the drawing the page shows: the whole area, or at a scale
    // that makes the area larger than device coordinates reach, the
    // window of it that falls on the page (the bitmap's size does not
    // depend on the scale).
    TPageWindow window{double(std::min(area.x1, area.x2)),
                       double(std::min(area.y1, area.y2)),
                       double(std::max(area.x1, area.x2)),
                       double(std::max(area.y1, area.y2)),
                       double(offsetX),
                       double(offsetY)};
    const double scaleK = p * kMmPerPlotterUnit * s.PlotScale;
    bool blank = false;
    const bool beyond = !(std::max(halfW, halfH) < 2e9);
    if (beyond) {
      window.offsetX = ExactPlacementOffset(p, s.PlotPositionX, paper.PlotTooWide, paperW, s.PaperMarginLeft,
                                            s.PaperMarginRight, drawnW);
      window.offsetY = ExactPlacementOffset(p, s.PlotPositionY, paper.PlotTooTall, paperH, s.PaperMarginTop,
                                            s.PaperMarginBottom, drawnH);
    }
    if (beyond && !PageWindowOf(window, scaleK, bw, bh)) {
      blank = true;
      ReportError(run, "Page " + std::to_string(page) + " of " + run.CurrentFileName +
                           " is left blank: at the scale " + FormatScale(s.PlotScale) +
                           " the page shows less than one plotter unit of the drawing.");
      // A unit of the drawing at a pixel a unit, off the page.
      window = {window.x0, window.y0, window.x0 + 1, window.y0 + 1, bw + 16, bh + 16, false};
    }
    const double winW = std::max(window.x1 - window.x0, 1.0), winH = std::max(window.y1 - window.y0, 1.0);
    const double k = window.whole ? 0 : blank ? 1.0 : scaleK;
    const int32_t N = window.whole ? std::max(RoundI(std::max(halfW, halfH)), 1)
                                   : std::max(RoundI(k * std::max(winW, winH) / 2), 1);
    SetOffscreenView(form, N, RoundI(window.x0), RoundI(window.y0), RoundI(window.x1), RoundI(window.y1));
    o.DeviceUnitsPerMm = 2.0 * form.view.HalfWidth / ((window.whole ? areaW : winW) * kMmPerPlotterUnit);
    // Widths on the paper: pixels of the resolution, whatever the scale.
    o.PenWidthScale = d.PenWidthsOnPaper && o.DeviceUnitsPerMm > 0 ? p / o.DeviceUnitsPerMm : 1;
    o.DeviceOffsetX = RoundI(window.offsetX);
    o.DeviceOffsetY = RoundI(window.offsetY);
    TBandRenderer bands(form, int(bw), int(bh), PlayFaults(d), bandMemory);
    TRasterView view;
    view.width = int(bw);
    view.height = int(bh);
    view.source = &bands;
    // The first band is made before any file is opened, so that a page too
    // large for memory writes nothing (BMP rows run bottom up).
    view.Row(format->bottomUp ? view.height - 1 : 0);
    if (!bands.ok()) {
      ReportError(run, kRasterOutOfResources);
      break;
    }
    // A page left white although its drawing has elements says so (they
    // lie off the paper, or are too small to reach a pixel).
    if (bands.Blank() && form.Context().meter().ElementsPlayed > 0 && run.RunMode != ' ' &&
        run.RunMode != '*' && !blank)
      ReportError(run, "Page " + std::to_string(page) + " of " + run.CurrentFileName +
                           " is empty: none of its " +
                           std::to_string(CountForMessage(form.Context().meter().ElementsPlayed)) +
                           " elements reaches the paper.");
    const std::string file = RasterFileName(page, pages.first, base);
    int rc = rwOk;
    if (format->write) {
      rc = format->write({file, view, depth, dpi, s, run});
    } else {
      if (!tiffOpen) {
        rc = tiff.Open(base);
        tiffOpen = rc == rwOk;
      }
      if (rc == rwOk) rc = tiff.AddPage(view, depth, s.TiffFileType, dpi);
      if (rc != rwOk) ReportError(run, WithWriteCause("TIFF File Save Error !", rc));
    }
    if (rc == rwOk) ++written;
  }
  if (tiffOpen) {
    const int rc = tiff.Close();
    if (rc != rwOk) {
      if (written > 0) ReportError(run, WithWriteCause("TIFF File Save Error !", rc));
      written = 0;
    }
  }
  return written;
}

namespace {

// Renders the current view rectangle (already set off-screen) into a
// metafile of the rectangle's physical size.
void RenderMetafile(TRenderView& form, TEmfWriter& emf, double width, double height) {
  // Text advances come from the same fonts as the bitmap's.
  const std::unique_ptr<TDeviceContext> metrics = CreateImageDeviceContext(1, 1);
  emf.SetMetricsSource(metrics.get());
  emf.SetMapMode(kMmIsotropic);
  emf.SetWindowExt(2 * form.view.HalfWidth + 1, 2 * form.view.HalfHeight + 1);
  emf.SetViewportExt(RoundI(width * kMmPerPlotterUnit * kEmfRefPixelsPerMm),
                     RoundI(height * kMmPerPlotterUnit * kEmfRefPixelsPerMm));
  form.job().Surface = &emf;
  form.RenderPage();
  form.job().Surface = nullptr;
  emf.SetMetricsSource(nullptr);
}

}  // namespace

int ExportEmf(TRenderView& source, TExportJob& job) {
  TExportView form(source);
  TSettings& s = job.program.settings;
  const TRunState& run = job.program.run;
  TExportSession& session = job.session;
  const std::string base = session.OutputFileName;
  TRenderScope scope(form, odColorMetafile);
  TDrawing& d = form.drawing();
  scope.job.PlotAngle = 1;
  int written = 0;
  const TPageLoop pages(d, session.Pages.FromPage, session.Pages.ToPage);
  for (const int32_t page : pages) {
    const TIntRect area = s.PlotAreaMode == 1 ? job.context.UpperWindowZoomArea : RectOf(d.dl.DrawingExtents);
    SetOffscreenView(form, 10'000'000, area.x1, area.y1, area.x2, area.y2);
    const double width = std::max(std::fabs(double(area.x2) - area.x1), 1.0);
    const double height = std::max(std::fabs(double(area.y2) - area.y1), 1.0);
    TEmfWriter emf(RoundI(width * 2.5), RoundI(height * 2.5));
    RenderMetafile(form, emf, width, height);
    const std::string file = RasterFileName(page, pages.first, base);
    if (const int err = emf.Save(file); err != 0) {
      ReportError(run, file + ": Can not create file ! (" + ErrorText(err) + ")");
      continue;
    }
    ++written;
  }
  return written;
}

std::vector<uint8_t> CopyViewAsMetafile(TRenderView& form, int32_t halfSize, bool monochrome) {
  const TViewTransform v = form.view;
  TRenderScope scope(form, monochrome ? odMonoMetafile : odColorMetafile);
  const int32_t x0 = v.PlainX0, y0 = v.Y0, x1 = v.PlainX1, y1 = v.Y1;
  SetOffscreenView(form, halfSize, x0, y0, x1, y1);
  const double width = std::max(std::fabs(double(x1) - x0), 1.0);
  const double height = std::max(std::fabs(double(y1) - y0), 1.0);
  TEmfWriter emf(RoundI(width * 2.5), RoundI(height * 2.5));
  RenderMetafile(form, emf, width, height);
  return emf.Finish();
}

QImage CopyViewAsImage(TRenderView& form, bool monochrome, int width, int height) {
  const TViewTransform v = form.view;
  TRenderScope scope(form, monochrome ? odMonoMetafile : odColorMetafile);
  const int32_t x0 = v.PlainX0, y0 = v.Y0, x1 = v.PlainX1, y1 = v.Y1;
  SetOffscreenView(form, std::max((std::max(width, height) - 1) / 2, 1), x0, y0, x1, y1);
  const int w = 2 * form.view.HalfWidth + 1, h = 2 * form.view.HalfHeight + 1;
  const std::unique_ptr<TDeviceContext> bitmap = CreateImageDeviceContext(w, h);
  const QImage* image = bitmap ? DeviceContextImage(*bitmap) : nullptr;
  if (!image || image->width() != w || image->height() != h) return QImage();
  TDcBrush paper;
  paper.color = 0xFFFFFF;
  bitmap->SetBrush(paper);
  bitmap->FillRect(0, 0, w, h);
  TOutputJob& o = scope.job;
  o.DeviceOffsetX = o.DeviceOffsetY = 0;
  o.DeviceUnitsPerMm =
      2.0 * form.view.HalfWidth / (std::max(std::fabs(double(x1) - x0), 1.0) * kMmPerPlotterUnit);
  o.Surface = bitmap.get();
  form.RenderPage();
  o.Surface = nullptr;
  return image->copy();
}

bool CopyViewToClipboard(TRenderView& form, bool monochrome, int32_t halfSize, int pictureWidth,
                         int pictureHeight) {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return false;
  const std::vector<uint8_t> bytes = CopyViewAsMetafile(form, halfSize, monochrome);
  auto* data = new QMimeData;
  data->setData(kMetafileMimeType,
                QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
  // Beside the metafile, the view as a picture of the window's size, for
  // the programs of this desktop that paste pictures.
  const QImage picture = CopyViewAsImage(form, monochrome, pictureWidth, pictureHeight);
  QByteArray png;
  QBuffer buffer(&png);
  if (!picture.isNull() && buffer.open(QIODevice::WriteOnly) && picture.save(&buffer, "PNG"))
    data->setData(kPictureMimeType, png);
  QGuiApplication::clipboard()->setMimeData(data);
  return true;
}

int64_t MeasureSurfaceArea(TRenderView& form, TProgramContext& program, double pickX, double pickY,
                           uint32_t markColor) {
  TSettings& s = program.settings;
  const TRunState& run = program.run;
  const TExtents e = form.drawing().dl.DrawingExtents;
  const double dpi = std::clamp<int32_t>(s.SurfaceResolution, 1, 100000);
  const double width = std::max(double(e.xmax) - e.xmin, 1.0),
               height = std::max(double(e.ymax) - e.ymin, 1.0);
  const double bw = std::round(width * kMmPerPlotterUnit * dpi / 25.4),
               bh = std::round(height * kMmPerPlotterUnit * dpi / 25.4);
  // The search holds its whole bitmap and a mask of it, not bands: it
  // takes at most kMaxSearchPixels.
  if (!RasterSizeAllowed(int64_t(std::min(bw, 1e12)), int64_t(std::min(bh, 1e12))) ||
      bw * bh > double(kMaxSearchPixels)) {
    ReportError(run, kRasterOutOfResources);
    return -1;
  }
  const TViewTransform windowView = form.view;
  const uint8_t backForOutput = s.BackgroundForOutput, ignoreFills = s.IgnoreFills;
  const bool blackPen = s.BlackPenOutput;
  const uint8_t colorMode = s.RasterColorMode;
  // The search draws black lines alone; the user's settings come back
  // however it ends.
  const TScopeExit restore([&] {
    s.BackgroundForOutput = backForOutput;
    s.BlackPenOutput = blackPen;
    s.RasterColorMode = colorMode;
    s.IgnoreFills = ignoreFills;
  });
  s.BackgroundForOutput = 0;
  s.BlackPenOutput = true;
  s.RasterColorMode = 1;
  s.IgnoreFills = 1;
  std::vector<uint8_t> mask;  // 0 free, 1 line (black), 2 reached (red)
  int32_t W = 0, H = 0;
  double scale = 1, offX = 0, offY = 0;
  int32_t minWidth = 0;  // hundredths of a millimetre
  int64_t area = 0;
  {
    TRenderScope scope(form, odBitmap);
    TOutputJob& o = scope.job;
    o.BitmapIsWindowPicture = false;
    o.DeviceOffsetX = o.DeviceOffsetY = 0;
    o.BitmapColorDepth = 1;
    std::unique_ptr<TDeviceContext> bitmap = CreateImageDeviceContext(int(bw), int(bh));
    TRasterView img;
    img.width = int(bw);
    img.height = int(bh);
    if (!bitmap || bitmap->Width() != img.width || !PixelsOf(*bitmap, img)) {
      ReportError(run, kRasterOutOfResources);
      area = -1;
    } else {
      const int32_t n = RoundI(std::max(bw, bh) / 2);
      SetOffscreenView(form, std::max(n, 1), e.xmin, e.ymin, e.xmax, e.ymax);
      o.DeviceUnitsPerMm = 2.0 * form.view.HalfWidth / (width * kMmPerPlotterUnit);
      // Lines at least two pixels wide, so that thin lines keep the surface
      // closed.
      minWidth = std::max(o.MinimumPenWidth, RoundI(200 / o.DeviceUnitsPerMm));
      o.MinimumPenWidth = minWidth;
      o.Surface = bitmap.get();
      form.RenderPage();
      o.Surface = nullptr;
      W = img.width;
      H = img.height;
      scale = form.view.Scale;
      offX = form.view.PlainOffsetX - form.view.HalfWidth;
      offY = form.view.OffsetY + form.view.HalfHeight;
      TColorReducer reducer(4);
      mask.resize(size_t(W) * size_t(H));
      std::vector<uint8_t> idx(static_cast<size_t>(W));
      for (int y = 0; y < H; ++y) {
        reducer.ReduceRow(img.Row(y), W, idx.data());
        for (int x = 0; x < W; ++x) mask[size_t(y) * W + x] = idx[x] == 0 ? 1 : 0;
      }
    }
  }
  if (area >= 0) {
    // The picked point as a bitmap pixel, then an iterative scan-line fill.
    const int32_t px = RoundI(pickX * scale - offX), py = RoundI(offY - pickY * scale);
    std::vector<std::pair<int32_t, int32_t>> stack;
    if (px >= 0 && py >= 0 && px < W && py < H && mask[size_t(py) * W + px] == 0) stack.emplace_back(px, py);
    while (!stack.empty()) {
      auto [x, y] = stack.back();
      stack.pop_back();
      uint8_t* row = &mask[size_t(y) * W];
      if (row[x] != 0) continue;
      int32_t l = x, r = x;
      while (l > 0 && row[l - 1] == 0) --l;
      while (r + 1 < W && row[r + 1] == 0) ++r;
      for (int32_t i = l; i <= r; ++i) row[i] = 2;
      for (int dy = -1; dy <= 1; dy += 2) {
        const int32_t ny = y + dy;
        if (ny < 0 || ny >= H) continue;
        const uint8_t* nrow = &mask[size_t(ny) * W];
        for (int32_t i = l; i <= r; ++i)
          if (nrow[i] == 0 && (i == l || nrow[i - 1] != 0)) stack.emplace_back(i, ny);
      }
    }
    int64_t boundary = 0;
    TDeviceContext& back = form.BackBuffer();
    for (int32_t y = 0; y < H; ++y) {
      const uint8_t* row = &mask[size_t(y) * W];
      for (int32_t x = 0; x < W; ++x) {
        if (row[x] != 2) continue;
        ++area;
        if (s.AroundWidthsZero) {
          if (x > 0 && row[x - 1] == 1) ++boundary;
          if (y > 0 && mask[size_t(y - 1) * W + x] == 1) ++boundary;
        }
        // Bitmap pixel to world point, world point to window pixel.
        const double wx = (x + offX) / scale, wy = (offY - y) / scale;
        double cx = wx * windowView.Scale - windowView.PlainOffsetX;
        if (form.ViewMirrored()) cx = -(wx * windowView.Scale - windowView.MirrorOffsetX);
        const int32_t qx = RoundI(windowView.HalfWidth + cx);
        const int32_t qy = RoundI(windowView.HalfHeight - (wy * windowView.Scale - windowView.OffsetY));
        if (qx >= 0 && qy >= 0 && qx < back.Width() && qy < back.Height()) back.SetPixel(qx, qy, markColor);
      }
    }
    if (s.AroundWidthsZero && boundary > 0) {
      const double unitsPerMm = 2.0 * W / 2.0 / (width * kMmPerPlotterUnit);
      area += boundary * std::max<int32_t>(1, RoundI(minWidth * 0.01 * unitsPerMm));
    }
  }
  return area;
}

}  // namespace kv
