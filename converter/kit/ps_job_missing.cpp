// The PostScript route of a build without the PDF library.
#include <cstdio>

#include "converter/pdftops.h"

namespace kv {

int KitWritePsJob(const TPsJob&) {
  std::printf("PostScript through the PDF library is not available in this build.\n");
  std::fflush(stdout);
  return -1;
}

}  // namespace kv
