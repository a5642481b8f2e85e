// The printer-driver routes of a build without the print engine.
#include <cstdio>

#include "converter/driver_routes.h"

namespace kv {

namespace {

int NotAvailable(const char* what) {
  std::printf("%s is not available in this build.\n", what);
  std::fflush(stdout);
  return -1;
}

}  // namespace

int ConvertToXps(const TConverterOptions&) { return NotAvailable("XPS output"); }
int ConvertToPcl(const TConverterOptions&) { return NotAvailable("PCL output"); }
int ConvertToHpgl(const TConverterOptions&) { return NotAvailable("HP-GL output"); }
int ConvertToPsViaDriver(const TConverterOptions&) {
  return NotAvailable("PostScript through the printer driver");
}

}  // namespace kv
