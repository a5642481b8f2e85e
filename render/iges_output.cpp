/*
 * Runs the shared CAD page export on the IGES device, with callbacks that set the drawing name and
 * the level in its writer.
 */
#include "render/iges_output.h"

#include "exporters/iges/iges_export.h"
#include "exporters/iges_dialog.h"
#include "render/cad_pages.h"
#include "render/devices.h"

namespace kv {

int ExportIges(TRenderView& form, TExportJob& job) {
  TSettings& s = job.program.settings;
  const double scale = s.ExportScales[kScaleIges] > 0 ? s.ExportScales[kScaleIges] : 1.0;
  const std::string& input =
      job.context.OpenedFromArchive ? job.context.ArchiveMemberPath : job.context.CurrentFileName;
  // Without a '/' find_last_of gives npos, and npos + 1 wraps to 0, so the whole string is the
  // name.
  const std::string name = input.substr(input.find_last_of('/') + 1);
  return ExportCadPages(
      form, job, odIges, scale,
      [&name](TCadDevice& device) { static_cast<TIgesDevice&>(device).Writer().env.DrawingName = name; },
      // Level 1 holds the drawing, 2 what is drawn after it.
      [](TCadDevice& device, int level) { static_cast<TIgesDevice&>(device).Writer().SetIgesLevel(level); });
}

}  // namespace kv
