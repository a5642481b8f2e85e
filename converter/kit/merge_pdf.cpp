#include "converter/kit/merge_pdf.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "converter/kit/emf_cairo.h"
#include "platform/emf/emf_reader.h"
#include "platform/file_util.h"

namespace kv {

namespace {

constexpr double kPointsPerHundredthMm = 0.028346456692913385;

struct TPdfStream {
  int fd = -1;
  int error = 0;
};

cairo_status_t WriteToStream(void* closure, const unsigned char* data, unsigned int length) {
  auto* s = static_cast<TPdfStream*>(closure);
  if (s->error == 0) s->error = WriteAll(s->fd, data, length);
  return s->error == 0 ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
}

}  // namespace

TPageRect FitRectKeepRatio(int W, int H, int w, int h) {
  TPageRect r{0, 0, W, H};
  if (w <= 0 || h <= 0) return r;
  const long long lhs = (long long)w * H, rhs = (long long)W * h;
  if (lhs > rhs) {  // w / h > W / H: full width
    r.height = int((long long)h * W / w);
    r.top = (H - r.height) / 2;
  } else if (lhs < rhs) {
    r.width = int((long long)w * H / h);
    r.left = (W - r.width) / 2;
  }
  return r;
}

bool LayoutEmfPage(const std::string& emfPath, TPageRect& page, TPageRect& fitted) {
  struct stat st;
  if (stat(emfPath.c_str(), &st) != 0) return false;
  int w = 0, h = 0;
  std::vector<uint8_t> head(kEmfHeaderBaseSize);
  std::FILE* f = std::fopen(emfPath.c_str(), "rb");
  const bool read = f && std::fread(head.data(), 1, head.size(), f) == head.size();
  if (f) std::fclose(f);
  TEmrHeader hd;
  if (read) {
    std::memcpy(&hd, head.data(), sizeof hd);
    if (hd.emr.type == emrHeader && hd.signature == kEmfSignature) {
      w = int((hd.frame.right - hd.frame.left) * kPointsPerHundredthMm + 0.5);
      h = int((hd.frame.bottom - hd.frame.top) * kPointsPerHundredthMm + 0.5);
      if ((w <= 0 || h <= 0) && hd.device.cx > 0 && hd.device.cy > 0) {
        // The bounds through the reference device.
        const double mmX = double(hd.millimeters.cx) / hd.device.cx,
                     mmY = double(hd.millimeters.cy) / hd.device.cy;
        w = int((hd.bounds.right - hd.bounds.left + 1) * mmX * 72 / 25.4 + 0.5);
        h = int((hd.bounds.bottom - hd.bounds.top + 1) * mmY * 72 / 25.4 + 0.5);
      }
    }
  }
  if (w <= 0 || h <= 0) {
    std::printf("Can't open the EMF/WMF file or can't read the paper size from EMF/WMF file properly.\n");
    std::fflush(stdout);
    return false;
  }
  page = h < w ? TPageRect{0, 0, 842, 595} : TPageRect{0, 0, 595, 842};
  fitted = FitRectKeepRatio(page.width, page.height, w, h);
  return true;
}

void MaskPageMargins(cairo_t* cr, const TPageRect& page, const TPageRect& fitted) {
  if (fitted.width < 1 || fitted.height < 1) return;
  cairo_save(cr);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_set_line_width(cr, 1);
  auto band = [&](double x, double y, double w, double h) {
    if (w <= 0 || h <= 0) return;
    cairo_rectangle(cr, x, y, w, h);
    cairo_fill_preserve(cr);
    cairo_stroke(cr);
  };
  const int bottom = fitted.top + fitted.height, right = fitted.left + fitted.width;
  band(0, 0, page.width, fitted.top);
  band(0, 0, fitted.left, page.height);
  band(right, 0, page.width - right, page.height);
  if (page.height - bottom >= 1) band(0, bottom, page.width, page.height - bottom);
  cairo_restore(cr);
}

int MergeEmfToPdf(const std::vector<std::string>& pages, const std::string& pdfPath) {
  if (pages.empty()) return -1;
  // Written under a temporary name: a failed merge leaves no PDF behind.
  TReplacingFile file(pdfPath);
  if (const int error = file.Open(); error != 0) {
    // The output cannot be created (its folder missing or not writable).
    std::fprintf(stderr, "\"%s\" cannot be created: %s\n", pdfPath.c_str(), ErrorText(error).c_str());
    return 1;
  }
  TPdfStream stream{file.fd()};
  cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(WriteToStream, &stream, 595, 842);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return 2;
  }
  cairo_t* cr = cairo_create(surface);
  int merged = 0;
  cairo_status_t status = CAIRO_STATUS_SUCCESS;
  std::vector<uint8_t> emf;
  for (size_t i = 0; i < pages.size() && status == CAIRO_STATUS_SUCCESS; ++i) {
    TPageRect page, fitted;
    if (!LayoutEmfPage(pages[i], page, fitted)) continue;
    std::printf("Merging %d page...\n", int(i + 1));
    std::fflush(stdout);
    cairo_pdf_surface_set_size(surface, page.width, page.height);
    if (fitted.width > 0 && fitted.height > 0 && ReadWholeFile(pages[i], emf)) {
      cairo_save(cr);
      PlayEmfOnCairo(emf, cr, fitted.left, fitted.top, fitted.width, fitted.height);
      cairo_restore(cr);
    }
    MaskPageMargins(cr, page, fitted);
    cairo_show_page(cr);
    ++merged;
    status = cairo_status(cr);
  }
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS || stream.error != 0) {
    std::fprintf(stderr, "The PDF \"%s\" could not be written: %s\n", pdfPath.c_str(),
                 stream.error != 0 ? ErrorText(stream.error).c_str() : cairo_status_to_string(status));
    return 1;
  }
  if (merged == 0) return -1;
  if (const int error = file.Commit()) {
    std::fprintf(stderr, "The PDF \"%s\" could not be written: %s\n", pdfPath.c_str(),
                 ErrorText(error).c_str());
    return 1;
  }
  return 0;
}

}  // namespace kv
