// The IGES export: one file per page of the range, written on the IGES
// device through the output sequence.
#pragma once

#include "render/raster_export.h"

namespace kv {

// Renders the page range into IGES files named by RasterFileName (plan.igs,
// plan2.igs, ...) with the settings in force (an unattended run applies the
// IGES dialog first: app/export_formats.h). Returns the
// number of files written; failures go to ReportError, and a file that
// could not be written completely is not left under its name.
int ExportIges(TRenderView& form, TExportJob& job);

}  // namespace kv
