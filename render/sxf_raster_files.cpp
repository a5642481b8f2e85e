#include "render/sxf_output.h"

namespace kv {

std::string SaveSxfRasterImage(TKorvane2Form&, const TRasterImage&, int32_t, int32_t, bool, bool,
                               const std::string&) {
  return "SXF raster files are not available in this build.";
}

}  // namespace kv
