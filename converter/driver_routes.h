// The printer-driver routes: ".xps", ".pcl", ".hpgl"/".plt" and ".ps"/".eps"
// with -psmode 0 print the PDF with the print engine on one of the
// converter's route printers, whose back end writes the output file.
#pragma once

#include "converter/tracemill.h"

namespace kv {

// Each returns the print engine's exit code, or -1 (after a message) when
// the route printer's back end cannot run here.
int ConvertToXps(const TConverterOptions& options);
int ConvertToPcl(const TConverterOptions& options);
int ConvertToHpgl(const TConverterOptions& options);
int ConvertToPsViaDriver(const TConverterOptions& options);

}  // namespace kv
