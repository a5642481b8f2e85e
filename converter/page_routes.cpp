#include "converter/page_routes.h"

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "converter/kit/emf_wmf.h"
#include "converter/kit/merge_pdf.h"
#include "converter/render_pages.h"

namespace kv {

namespace {

std::string WithExt(const std::string& path, const char* ext) {
  const TPathParts p = SplitPath(path);
  return p.folder + p.name + ext;
}

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

}  // namespace

bool WmfPageFromEmf(const std::string& emf, const std::string& ext) {
  const std::string wmf = WithExt(emf, ext.c_str());
  if (ConvertEmfToWmf(emf, wmf) == 0) ConvertEmfToWmfFallback(emf, wmf);
  if (!Exists(wmf)) return false;
  std::remove(emf.c_str());
  return true;
}

int RunWmfRoute(const TConverterOptions& o) {
  std::vector<std::string> pages;
  const int result =
      RenderPdfPages(o.InputPath, WithExt(o.OutputPath, ".emf"), 72, o.FirstPage, o.LastPage, pages);
  // The pages keep the output's spelling of the extension ("out.WMF" gives
  // out001.WMF), which is the name the caller looks for.
  for (const std::string& emf : pages) WmfPageFromEmf(emf, SplitPath(o.OutputPath).ext);
  return result;
}

int RunMergedPdfRoute(const TConverterOptions& o) {
  std::vector<std::string> pages;
  RenderPdfPages(o.InputPath, WithExt(o.OutputPath, ".emf"), 72, o.FirstPage, o.LastPage, pages);
  const int result = MergeEmfToPdf(pages, o.OutputPath);
  for (const std::string& emf : pages) std::remove(emf.c_str());
  return result;
}

}  // namespace kv
