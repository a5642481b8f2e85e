// PostScript and PDF output of the page kit: the pages drawn by the PDF
// library's cairo renderer onto cairo's PostScript and PDF surfaces.
#include <cairo-pdf.h>
#include <cairo-ps.h>
#include <cairo.h>
#include <poppler.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "converter/kit/cairo_file_sink.h"
#include "converter/kit/kit_internal.h"
#include "platform/file_util.h"

namespace kv {

namespace {

struct TGlibDoc {
  PopplerDocument* doc = nullptr;
  ~TGlibDoc() {
    if (doc) g_object_unref(doc);
  }
};

bool OpenGlib(TKitDocument* kd, TGlibDoc& out) {
  const std::string& path = KitDocumentPath(kd);
  if (path.empty()) return false;
  GError* err = nullptr;
  std::error_code ec;
  const std::string absolute = std::filesystem::absolute(path, ec).string();
  gchar* uri = g_filename_to_uri(absolute.c_str(), nullptr, &err);
  if (!uri) {
    if (err) g_error_free(err);
    return false;
  }
  out.doc = poppler_document_new_from_file(uri, nullptr, &err);
  g_free(uri);
  if (!out.doc) {
    if (err) {
      std::fprintf(stderr, "tracemill: %s\n", err->message);
      g_error_free(err);
    }
    return false;
  }
  return true;
}

enum class TSurfaceKind { Ps, Pdf };

// Draws pages first..last onto one surface written under a temporary name,
// renamed over file when every page was drawn.
int WritePages(TKitDocument* kd, const std::string& file, int first, int last, TSurfaceKind kind) {
  TGlibDoc g;
  if (!OpenGlib(kd, g)) return 1;
  const int count = poppler_document_get_n_pages(g.doc);
  if (count <= 0) return 1;
  first = std::max(first, 1);
  last = std::min(last, count);
  if (first > last) return 1;
  // The pages go to a file without a name beside the output (or a
  // temporary sibling the next run to this name removes), renamed over the
  // output only when every page was drawn: a killed run leaves nothing.
  TReplacingFile out(file);
  if (const int e = out.Open(); e != 0) {
    std::fprintf(stderr, "\"%s\" cannot be created: %s\n", file.c_str(), ErrorText(e).c_str());
    return 2;
  }
  TCairoFileSink sink;
  sink.fd = out.fd();
  double w = 595, h = 842;
  {
    PopplerPage* p = poppler_document_get_page(g.doc, first - 1);
    if (p) {
      poppler_page_get_size(p, &w, &h);
      g_object_unref(p);
    }
  }
  errno = 0;
  cairo_surface_t* surface = kind == TSurfaceKind::Ps
                                 ? cairo_ps_surface_create_for_stream(TCairoFileSink::Write, &sink, w, h)
                                 : cairo_pdf_surface_create_for_stream(TCairoFileSink::Write, &sink, w, h);
  const int createError = errno;
  // A one-page file named ".eps" is written as Encapsulated PostScript.
  const bool eps = file.size() > 4 && strcasecmp(file.c_str() + file.size() - 4, ".eps") == 0;
  if (kind == TSurfaceKind::Ps && eps && first == last) cairo_ps_surface_set_eps(surface, 1);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    // The output is named with the system's reason: a folder that is
    // missing or not writable.
    std::fprintf(stderr, "\"%s\" cannot be created: %s\n", file.c_str(),
                 createError != 0 ? ErrorText(createError).c_str()
                                  : cairo_status_to_string(cairo_surface_status(surface)));
    cairo_surface_destroy(surface);
    return 2;
  }
  for (int i = first; i <= last; ++i) {
    PopplerPage* p = poppler_document_get_page(g.doc, i - 1);
    if (!p) continue;
    poppler_page_get_size(p, &w, &h);
    if (kind == TSurfaceKind::Ps)
      cairo_ps_surface_set_size(surface, w, h);
    else
      cairo_pdf_surface_set_size(surface, w, h);
    cairo_t* cr = cairo_create(surface);
    poppler_page_render_for_printing(p, cr);
    cairo_destroy(cr);
    cairo_surface_show_page(surface);
    g_object_unref(p);
  }
  cairo_surface_finish(surface);
  const cairo_status_t status = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  const int committed = status == CAIRO_STATUS_SUCCESS && sink.error == 0 ? out.Commit() : 0;
  if (status != CAIRO_STATUS_SUCCESS || sink.error != 0 || committed != 0) {
    const int e = sink.error != 0 ? sink.error : committed;
    std::fprintf(stderr, "\"%s\" could not be written: %s\n", file.c_str(),
                 e != 0 ? ErrorText(e).c_str() : cairo_status_to_string(status));
    out.Abort();
    return 3;
  }
  return 0;
}

}  // namespace

int KitWritePostScript(TKitDocument* doc, const std::string& file, int page) {
  if (page == 0) return WritePages(doc, file, 1, 1 << 30, TSurfaceKind::Ps);
  return WritePages(doc, file, page, page, TSurfaceKind::Ps);
}

int KitWritePdf(TKitDocument* doc, const std::string& file, int first, int last) {
  return WritePages(doc, file, first, last, TSurfaceKind::Pdf);
}

}  // namespace kv
