// The page kit of a build without the PDF library: nothing can be opened.
#include <cstdio>

#include "converter/kit/kit_internal.h"

namespace kv {

struct TKitDocument {};

TKitLimits& KitLimits() {
  static TKitLimits limits;
  return limits;
}
void KitSetDataDir(const std::string&) {}
TKitDocument* KitOpenDocument(const std::string&) {
  std::fputs("PDF pages are not available in this build.\n", stderr);
  return nullptr;
}
TKitDocument* KitOpenMemory(const uint8_t*, size_t) { return nullptr; }
void KitCloseDocument(TKitDocument*) {}
int KitPageCount(TKitDocument*) { return 0; }
bool KitPageBox(TKitDocument*, int, double*) { return false; }
int KitPageToEmf(TKitDocument*, const std::string&, int, int, int, TDurability) { return 1; }
int KitPageToEmfBytes(TKitDocument*, int, int, int, TByteBuffer&) { return 1; }
int KitWritePostScript(TKitDocument*, const std::string&, int) { return 1; }
int KitWritePdf(TKitDocument*, const std::string&, int, int) { return 1; }
bool KitStrokeStyles(TKitDocument*, std::vector<std::optional<std::vector<TKitStrokeStyle>>>&) {
  return false;
}
const std::string& KitDocumentPath(TKitDocument*) {
  static const std::string none;
  return none;
}

}  // namespace kv
