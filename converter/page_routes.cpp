#include "converter/page_routes.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "converter/kit/emf_wmf.h"
#include "converter/render_pages.h"
#include "platform/file_util.h"

namespace kv {

bool WmfPageFromEmf(const std::string& emf, const std::string& ext, const std::string& targetFolder) {
  const TPathParts p = SplitPath(emf);
  const std::string wmf = (targetFolder.empty() ? p.folder : targetFolder) + p.name + ext;
  // A page counts only when this run wrote it: a file of an earlier run at
  // its name is no page of this one.
  const TFileStamp before = StampOf(wmf);
  errno = 0;
  if (ConvertEmfToWmf(emf, wmf) == 0) ConvertEmfToWmfFallback(emf, wmf);
  const int err = errno;
  const TFileStamp after = StampOf(wmf);
  if (!after.exists || after == before) {
    // Its metafile stays in the run's private folder, which goes with it:
    // nothing is written beside the output under a name the user may hold.
    NamePageNotWritten(wmf, err);
    return false;
  }
  std::remove(emf.c_str());
  return true;
}

int RunWmfRoute(const TConverterOptions& o) {
  std::vector<std::string> pages;
  // The page metafiles go to a folder of this run, which goes with it.
  TPrivateFolder pageFolder;
  if (!MakePageFolder(pageFolder)) return -2;
  const TPathParts out = SplitPath(o.OutputPath);
  const int result = RenderPdfPages(o.InputPath, pageFolder.path() + "/" + out.name + ".emf", 72, o.FirstPage,
                                    o.LastPage, pages, TDurability::Scratch);
  // The pages keep the output's spelling of the extension ("out.WMF" gives
  // out001.WMF), which is the name the caller looks for.
  int written = 0;
  for (const std::string& emf : pages)
    written += WmfPageFromEmf(emf, out.ext, out.folder.empty() ? "./" : out.folder) ? 1 : 0;
  return PageFilesWritten(o.InputPath, o.OutputPath, result, written);
}

}  // namespace kv
