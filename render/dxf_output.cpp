/*
 * Runs the shared CAD page export on the DXF device, at the DXF export scale or 1.0 when unset,
 * with the run's work folder as R12TempFolder.
 */
#include "render/dxf_output.h"

#include "exporters/dxf/dxf_export.h"
#include "render/cad_pages.h"
#include "render/devices.h"

namespace kv {

int ExportDxf(TRenderView& form, TExportJob& job) {
  TSettings& s = job.program.settings;
  const TRunState& run = job.program.run;
  const double scale = s.ExportScales[kScaleDxf] > 0 ? s.ExportScales[kScaleDxf] : 1.0;
  return ExportCadPages(form, job, odDxf, scale, [&run](TCadDevice& device) {
    static_cast<TDxfDevice&>(device).R12TempFolder = run.WorkFolder;
  });
}

}  // namespace kv
