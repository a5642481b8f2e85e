// The DXF export: one AC1015 file per page of the range, written on the DXF
// device through the output sequence.
#pragma once

#include "render/raster_export.h"

namespace kv {

// Renders the page range into DXF files named by RasterFileName (plan.dxf,
// plan2.dxf, ...) with the settings in force (an unattended run applies the
// DXF dialog first: app/export_formats.h). Returns the number
// of files written; failures go to ReportError, and a file that could not
// be written completely is not left under its name.
int ExportDxf(TRenderView& form, TExportJob& job);

}  // namespace kv
