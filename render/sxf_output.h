// The SXF export: the page range as one SXF file with a layer per page,
// written on the SXF device in two passes through the output sequence.
#pragma once

#include <string>

#include "render/raster_export.h"

namespace kv {

// The SXF file kind of an output name in a batch run: ".sfc" 1, ".p21" 0
// (either case); any other extension is replaced by the kind of the
// settings (sfc: 1 or 0). A name that is a device or pipe (not a folder or a
// regular file) is written into as it stands, of the settings' kind. The
// batch run settles the name before it checks it against the files it reads.
int SxfBatchFileKind(std::string& output, int sfc);

// Writes the session's page range into one SXF file (the session's output
// name) with the settings in force (an unattended run applies the SXF
// dialog first: app/export_formats.h; in a "y" run the output's extension
// decides the file kind). Returns 1 when the file was written, else 0
// (reported); a failed export leaves no file and replaces none.
int ExportSxf(TRenderView& form, TExportJob& job);

// One raster image of the SXF export drawn onto a bitmap of width x height
// pixels filled with the back pen's colour (mirrored as asked) and saved
// as `path`: a 1-bit image as a Group 4 TIFF at the resolution of its
// rectangle, others as JPEG of quality 75. "" when saved, else the report.
std::string SaveSxfRasterImage(TRenderView& form, const TRasterImage& image, int32_t width, int32_t height,
                               bool mirrorX, bool mirrorY, const std::string& path);

}  // namespace kv
