// The routes of tracemill-full alone that are not the print engine's: the
// pages as PostScript through the page kit, and PDF output (a new PDF, or
// the EMF pages merged into one). The lean program links none of this.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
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
  // The EMF pages, in a folder of this run (never beside the output, where
  // the user's own files of those names may lie), merged into the output;
  // the folder goes with the run, and the merge's result is the exit code.
  const TPathParts out = SplitPath(o.OutputPath);
  // An output that cannot be created is said before any page is made.
  const std::string folder = out.folder.empty() ? "." : out.folder;
  if (::access(folder.c_str(), W_OK | X_OK) != 0) {
    std::fprintf(stderr, "\"%s\" cannot be created: %s\n", o.OutputPath.c_str(), ErrorText(errno).c_str());
    return -1;
  }
  TPrivateFolder pageFolder;
  if (!MakePageFolder(pageFolder)) return -1;
  TUnwrittenPages unwritten;
  RenderPdfPages(o.InputPath, pageFolder.path() + "/" + out.name + ".emf", 72, o.FirstPage, o.LastPage, pages,
                 TDurability::Scratch, &unwritten);
  if (!unwritten.pages.empty()) {
    // A page of the range that could not be written leaves the PDF short:
    // nothing is merged, an old output stays.
    std::string list;
    for (int p : unwritten.pages) list += (list.empty() ? "" : ", ") + std::to_string(p);
    std::fprintf(stderr, "The PDF \"%s\" is not written: page%s %s of \"%s\" could not be written: %s\n",
                 o.OutputPath.c_str(), unwritten.pages.size() > 1 ? "s" : "", list.c_str(),
                 o.InputPath.c_str(), unwritten.cause.c_str());
    return 1;
  }
  return MergeEmfToPdf(pages, o.OutputPath);
}

}  // namespace kv
