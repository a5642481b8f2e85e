// The DWG export: each page written as DXF into a folder of its own and
// turned into DWG by the outside converter named in the settings.
#pragma once

#include "render/raster_export.h"

namespace kv {

// Renders the page range as ExportDxf does and converts each page's file
// with the converter (`DwgConverterPath`); the DWG takes the page's output
// name. Returns the number of files written; a missing converter or one
// that leaves no DWG is reported and counts no file.
int ExportDwg(TRenderView& form, TExportJob& job);

}  // namespace kv
