// Page printing: one PDF onto one printer job, the pages scaled to the paper
// and turned when their orientation differs from the paper's, the
// watermark drawn after each page.
#include <cairo.h>
#include <poppler.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "converter/print/print_engine.h"
#include "converter/print/printers.h"
#include "converter/print/watermark.h"

namespace kv {

namespace {

struct TScalePair {
  double x = 1.0, y = 1.0;
};

// The page box in inches as the page shows (its own rotation applied).
bool PageInches(PopplerDocument* doc, int page, double& w, double& h) {
  // A page the document does not hold is not asked for (the library would
  // complain on standard error).
  if (page < 1 || page > poppler_document_get_n_pages(doc)) return false;
  PopplerPage* p = poppler_document_get_page(doc, page - 1);
  if (!p) return false;
  poppler_page_get_size(p, &w, &h);
  g_object_unref(p);
  w /= 72;
  h /= 72;
  return w != 0 && h != 0;
}

// Page points to device pixels: the page turned by rotation (0 upright,
// 1 upside down, 2 left side down, 3 right side down), then scaled.
cairo_matrix_t PageMatrix(double w, double h, int rotation, double kx, double ky) {
  cairo_matrix_t m;
  switch (rotation) {
    case 1: cairo_matrix_init(&m, -kx, 0, 0, -ky, w * kx, h * ky); break;
    case 2: cairo_matrix_init(&m, 0, -ky, kx, 0, 0, w * ky); break;
    case 3: cairo_matrix_init(&m, 0, ky, -kx, 0, h * kx, 0); break;
    default: cairo_matrix_init(&m, kx, 0, 0, ky, 0, 0); break;
  }
  return m;
}

// Draws a page at the scale pair and rotation; false when there is no such page.
bool DrawPage(cairo_t* cr, PopplerDocument* doc, int page, TScalePair scale, int rotation, double dpiX,
              double dpiY) {
  PopplerPage* p = poppler_document_get_page(doc, page - 1);
  if (!p) return false;
  double w = 0, h = 0;
  poppler_page_get_size(p, &w, &h);
  cairo_save(cr);
  const cairo_matrix_t m = PageMatrix(w, h, rotation, scale.x * dpiX / 72, scale.y * dpiY / 72);
  cairo_transform(cr, &m);
  cairo_rectangle(cr, 0, 0, w, h);
  cairo_clip(cr);
  poppler_page_render_for_printing(p, cr);
  cairo_restore(cr);
  g_object_unref(p);
  return cairo_status(cr) == CAIRO_STATUS_SUCCESS;
}

void BeforePage(int page) {
  if (page == 0) return;
  std::printf("Processing %d page...\n", page);
  std::fflush(stdout);
}

void AfterPage(TPrintEngineOptions& o, TPrintJob* job, int page) {
  if (page == 0 || !job->page) return;
  DrawWatermark(job->page, job->pageWidth, job->pageHeight, job->dpiY, o.Watermark);
}

int FitPageToPaper(const TPrintEngineOptions& o, PopplerDocument* doc, const TPrintJob* job, int page,
                   TScalePair& scale, bool keepRatio, bool autoOrient, bool* turned) {
  PrintDebug(o, "Scale PDF page...\n");
  double w = 0, h = 0;
  if (!PageInches(doc, page, w, h)) return 0;
  if (autoOrient) {
    const bool paperLandscape = job->pageHeight < job->pageWidth;
    const bool pageLandscape = w > h;
    *turned = paperLandscape != pageLandscape;
    if (*turned) std::swap(w, h);
  }
  // The fit is to the physical page, so that the job's scale stays an extra
  // factor about the top-left corner (the apparent page is larger by
  // 100 / scale).
  const double physical = job->settings.scale > 0 ? job->settings.scale / 100.0 : 1.0;
  double sx = job->pageWidth * physical / job->dpiX / w;
  double sy = job->pageHeight * physical / job->dpiY / h;
  if (keepRatio) sx = sy = std::min(sx, sy);
  scale = {sx, sy};
  PrintDebug(o, "Width=%f, Height=%f, ScaleX=%f, ScaleY=%f\n", w, h, sx, sy);
  return 1;
}

bool ShouldChangeOrientation(const TPrintEngineOptions& o, PopplerDocument* doc, const TPrintJob* job,
                             int page) {
  PrintDebug(o, "ShouldChangeOrientation...\n");
  double w = 0, h = 0;
  if (!PageInches(doc, page, w, h)) return false;
  return (job->pageHeight < job->pageWidth) != (w > h);
}

// The fit of step 4 for one page; false when the scale pair stays.
void FitForScaleOptions(const TPrintEngineOptions& o, PopplerDocument* doc, const TPrintJob* job, int page,
                        TScalePair& scale) {
  if (o.ScaleX == 0 && o.ScaleY == 0)
    FitPageToPaper(o, doc, job, page, scale, false, false, nullptr);
  else if (o.ScaleX == -1 && o.ScaleY == -1)
    FitPageToPaper(o, doc, job, page, scale, true, false, nullptr);
}

int PageCount(PopplerDocument* doc) { return poppler_document_get_n_pages(doc); }

// The page error, said: a page past the document's end or one that could
// not be drawn.
int PageError(PopplerDocument* doc, int page, const char* what) {
  if (page < 1 || page > PageCount(doc))
    std::fprintf(stderr, "Page %d cannot be printed: the document has %d page%s.\n", page, PageCount(doc),
                 PageCount(doc) == 1 ? "" : "s");
  else
    std::fprintf(stderr, "Page %d cannot be printed: %s.\n", page, what);
  return kPrintPageError;
}

// The pages one by one onto the job, stopping at the first error. With
// automatic orientation a page whose orientation differs from the paper's
// is turned: right side down on landscape paper, left side down on
// portrait paper.
int PrintPages(TPrintEngineOptions& o, PopplerDocument* doc, TPrintJob* job, int first, int last,
               TScalePair scale, int rotation, bool autoOrient) {
  if (last < first) last = first;
  const bool paperLandscape = job->pageWidth > job->pageHeight;
  for (int page = first; page <= last; ++page) {
    if (page < 1 || page > PageCount(doc)) return PageError(doc, page, "");
    int pageRotation = rotation;
    if (autoOrient) {
      bool turned = false;
      if (o.ScaleX == -1 && o.ScaleY == -1)
        FitPageToPaper(o, doc, job, page, scale, true, true, &turned);
      else if (o.ScaleX == 0 && o.ScaleY == 0)
        FitPageToPaper(o, doc, job, page, scale, false, true, &turned);
      else
        turned = ShouldChangeOrientation(o, doc, job, page);
      if (turned) pageRotation = paperLandscape ? 3 : 2;
    }
    BeforePage(page);
    const bool drawn = DrawPage(StartJobPage(job), doc, page, scale, pageRotation, job->dpiX, job->dpiY);
    AfterPage(o, job, page);
    EndJobPage(job);
    // The job's file that cannot be written is no fault of the page.
    if (PrintJobFileFailed(job)) return kPrintNoPrinterPage;
    if (!drawn) return PageError(doc, page, "it could not be drawn");
  }
  return 0;
}

// Each page as a 300-dpi image (8-bit grey with colour mode 1).
int PrintPagesRaster(TPrintEngineOptions& o, PopplerDocument* doc, TPrintJob* job, int first, int last,
                     TScalePair scale, int rotation) {
  PrintDebug(o, "Start raster printing...\n");
  const double m = job->dpiX * 0.0033333333333333335;
  const int bw = static_cast<int>(job->pageWidth / m), bh = static_cast<int>(job->pageHeight / m);
  PrintDebug(o, "XDPI=%d, pgsz.x=%d, pgsz.y=%d\n", job->dpiX, job->pageWidth, job->pageHeight);
  // A page image above 200 M pixels (A0 at 300 dpi is 140 M) fails the page.
  if (bw <= 0 || bh <= 0 || static_cast<long long>(bw) * bh > 200ll * 1000 * 1000)
    return PageError(doc, first, "its picture would pass 200 million pixels");
  for (int page = first; page <= last; ++page) {
    if (page < 1 || page > PageCount(doc)) return PageError(doc, page, "");
    FitForScaleOptions(o, doc, job, page, scale);
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, bw, bh);
    cairo_t* cr = cairo_create(image);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    const bool drawn = DrawPage(cr, doc, page, scale, rotation, job->dpiX / m, job->dpiY / m) &&
                       cairo_surface_status(image) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    if (!drawn) {
      cairo_surface_destroy(image);
      return PageError(doc, page, "it could not be drawn");
    }
    BeforePage(page);
    cairo_t* out = StartJobPage(job);
    cairo_save(out);
    cairo_scale(out, m, m);
    if (o.ColorMode == 1) {
      // Grey: the darkness of each pixel as the coverage of black ink.
      cairo_surface_flush(image);
      cairo_surface_t* grey = cairo_image_surface_create(CAIRO_FORMAT_A8, bw, bh);
      const unsigned char* src = cairo_image_surface_get_data(image);
      unsigned char* dst = cairo_image_surface_get_data(grey);
      const int ss = cairo_image_surface_get_stride(image), ds = cairo_image_surface_get_stride(grey);
      for (int y = 0; y < bh; ++y) {
        const uint32_t* row = reinterpret_cast<const uint32_t*>(src + y * ss);
        for (int x = 0; x < bw; ++x) {
          const uint32_t px = row[x];
          const int luma = (((px >> 16) & 255) * 299 + ((px >> 8) & 255) * 587 + (px & 255) * 114) / 1000;
          dst[y * ds + x] = static_cast<unsigned char>(255 - luma);
        }
      }
      cairo_surface_mark_dirty(grey);
      cairo_set_source_rgb(out, 1, 1, 1);
      cairo_rectangle(out, 0, 0, bw, bh);
      cairo_fill(out);
      cairo_set_source_rgb(out, 0, 0, 0);
      cairo_mask_surface(out, grey, 0, 0);
      cairo_surface_destroy(grey);
    } else {
      cairo_set_source_surface(out, image, 0, 0);
      cairo_paint(out);
    }
    cairo_restore(out);
    cairo_surface_destroy(image);
    AfterPage(o, job, page);
    EndJobPage(job);
    if (PrintJobFileFailed(job)) return kPrintNoPrinterPage;
  }
  return 0;
}

}  // namespace

// Returns 1 when a job was run, 0 when there was no printer page (error
// -1001).
int MyPrint(TPrintEngineOptions& o, PopplerDocument* doc, const std::string& path, int first, int last,
            TScalePair scale, int rotation, int& error) {
  PrintDebug(o, "MyPrint(0x%X,%d,%d,%d,%d)...\n", 0u, o.Prompt, first, last, rotation);
  TPrintJob* job = o.MergeJobs ? o.MergedJob : nullptr;
  if (o.Prompt && !job) {
    // A console program has no print dialog: it acts as cancelled.
    PrintDebug(o, "MyPrint, Popup printer selection dialog.\n");
    std::fprintf(stderr, "No printer was chosen: a console program shows no print dialog.\n");
    error = kPrintNoPrinterPage;
    return 0;
  }
  TPrinterInfo printer;
  if (!job && !FindPrinter(o.PrinterName, printer)) {
    PrintDebug(o, "MyPrint, Error in Create Printer DC.\n");
    std::fprintf(stderr, "The printer \"%s\" cannot be found.\n", o.PrinterName);
    error = kPrintNoPrinterPage;
    return 0;
  }
  if (first <= 0 || last <= 0 || last < first) {
    first = 1;
    last = PageCount(doc);
  }
  PrintDebug(o, "MyPrint, Page Range (%d ==> %d)...\n", first, last);
  const std::string name = std::filesystem::path(path).filename().string();
  if (!job) {
    if (*o.PrintToFile) PrintDebug(o, "Print to \"%s\" file.\n", o.PrintToFile);
    PrintDebug(o, "MyPrint, Prepare to call StartDoc() function...\n");
    job = StartPrintJob(printer, o.PrinterSettings.For(printer.name), o.JobRequest, name, o.PrintToFile);
    if (!job) {
      PrintDebug(o, "MyPrint, Error in Create Printer DC.\n");
      error = kPrintNoPrinterPage;
      return 0;
    }
    if (o.MergeJobs) o.MergedJob = job;
  }
  PrintDebug(o, "MyPrint, Prepare to scale PDF file before printing...\n");
  FitForScaleOptions(o, doc, job, 1, scale);
  PrintDebug(o, "MyPrint, Check printing method...\n");
  if (o.XOffset != 0 || o.YOffset != 0) {
    // The offsets move the first job only.
    job->offsetX = o.XOffset;
    job->offsetY = o.YOffset;
    o.XOffset = o.YOffset = 0;
  }
  PrintDebug(o, "MyPrint, Prepare print this PDF file...\n");
  if (o.Raster)
    error = PrintPagesRaster(o, doc, job, first, last, scale, rotation);
  else
    error = PrintPages(o, doc, job, first, last, scale, rotation, o.PageOrientation == 4);
  PrintDebug(o, "MyPrint, Return Code = %d (Error Code = %d)\n", 1, error);
  if (o.MergeJobs) return 1;
  const int ended = EndPrintJob(job);
  if (error == 0 && ended != 0) error = ended;
  return 1;
}

int PrintPdfFile(TPrintEngineOptions& o, const std::string& path) {
  PrintDebug(o, "Print \"%s\" file.\n", path.c_str());
  const int rotation = o.PageOrientation >= 0 && o.PageOrientation <= 3 ? o.PageOrientation : 0;
  PrintDebug(o, "Try to open '%s' file...\n", path.c_str());
  PopplerDocument* doc = OpenPdfDocument(path);
  if (!doc) {
    std::printf("Open '%s' file error.\n", path.c_str());
    std::fflush(stdout);
    return 0;
  }
  PrintDebug(o, "Open \"%s\" file OK.\n", path.c_str());
  // A document the kit opens but finds no page in (a file cut short) has
  // nothing to print: said, as the status alone does not.
  if (PageCount(doc) <= 0) std::fprintf(stderr, "\"%s\" holds no page that can be printed.\n", path.c_str());
  int error = 0;
  for (int copy = 0; copy < o.Copies; ++copy) {
    TScalePair scale;
    if (o.ScaleX > 0 && o.ScaleY > 0) scale = {o.ScaleX * 0.01, o.ScaleY * 0.01};
    MyPrint(o, doc, path, o.FirstPage, o.LastPage, scale, rotation, error);
  }
  g_object_unref(doc);
  PrintDebug(o, "Close \"%s\" file.\nMyPrint Error Code = %d\n", path.c_str(), error);
  return error;
}

}  // namespace kv
