// The routes that tracemill hands to tracemill-full before it converts
// (IsCoreRoute): this program holds none of them, nor their libraries.
#include <cstdio>

#include "converter/driver_routes.h"
#include "converter/kit/kit.h"
#include "converter/kit/merge_pdf.h"

namespace kv {

namespace {

int HeldByTheFullConverter(const char* what) {
  std::fprintf(stderr, "%s is done by %s only.\n", what, kFullConverterName);
  return -1;
}

}  // namespace

int KitWritePostScript(TKitDocument*, const std::string&, int) {
  return HeldByTheFullConverter("PostScript");
}
int KitWritePdf(TKitDocument*, const std::string&, int, int) { return HeldByTheFullConverter("PDF output"); }
int MergeEmfToPdf(const std::vector<std::string>&, const std::string&) {
  return HeldByTheFullConverter("PDF output through EMF pages");
}
int ConvertToXps(const TConverterOptions&) { return HeldByTheFullConverter("XPS output"); }
int ConvertToPcl(const TConverterOptions&) { return HeldByTheFullConverter("PCL output"); }
int ConvertToHpgl(const TConverterOptions&) { return HeldByTheFullConverter("HP-GL output"); }
int ConvertToPsViaDriver(const TConverterOptions&) { return HeldByTheFullConverter("PostScript"); }

}  // namespace kv
