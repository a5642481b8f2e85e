/*
 * Performs no conversion: it reports the request's letter as unavailable and returns 1.
 */
#include "ui/batch_conversion.h"

#include "interpreter/error_report.h"

namespace kv {

int RunBatchConversion(const TBatchRequest& request) {
  ReportError(std::string("Batch conversion /") + request.letter + " is not available in this build.");
  return 1;
}

}  // namespace kv
