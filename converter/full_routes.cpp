// The routes of tracemill-full alone that are not the print engine's: the
// pages as PostScript through the page kit, and PDF output (a new PDF, or
// the EMF pages merged into one). The lean program links none of this.
#include <cstdio>
#include <string>
#include <vector>

#include "converter/kit/merge_pdf.h"
#include "converter/render_pages.h"
#include "converter/routes.h"
#include "platform/file_util.h"

namespace kv {

int RunPsPagesRoute(const TConverterOptions& o) {
  std::vector<std::string> pages;
  return RenderPdfPages(o.InputPath, o.OutputPath, 72, o.FirstPage, o.LastPage, pages);
}

int RunPdfRoute(const TConverterOptions& o) {
  std::vector<std::string> pages;
  if (o.PdfMode != 0) {
    const int r = RenderPdfPages(o.InputPath, o.OutputPath, 72, o.FirstPage, o.LastPage, pages);
    return r < 0 ? r : 0;
  }
  // The EMF pages merged into the output; every page EMF is deleted, and
  // the merge's result is the exit code.
  const TPathParts out = SplitPath(o.OutputPath);
  RenderPdfPages(o.InputPath, out.folder + out.name + ".emf", 72, o.FirstPage, o.LastPage, pages,
                 TDurability::Scratch);
  const int result = MergeEmfToPdf(pages, o.OutputPath);
  for (const std::string& emf : pages) std::remove(emf.c_str());
  return result;
}

}  // namespace kv
