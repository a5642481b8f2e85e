// The page merge of a build without cairo.
#include <cstdio>

#include "converter/kit/merge_pdf.h"

namespace kv {

int MergeEmfToPdf(const std::vector<std::string>&, const std::string&) {
  std::printf("PDF output through EMF pages is not available in this build.\n");
  std::fflush(stdout);
  return -1;
}

}  // namespace kv
