// The PDF export: the page range of the drawing rendered on the PDF device
// into one document, a page per drawing page.
#pragma once

#include "render/output_sequence.h"
#include "render/raster_export.h"

namespace kv {

// Opens the PDF document of an output (BeginOutput on the PDF device): the
// document on target.PlotFileName with target.Title, pages of the target's
// plot size, colours by the export's colour operator, and the view placed
// on the page. Returns 0, or 1 when the document could not be begun
// (reported).
int BeginPdfOutput(TRenderContext& rc, const TRunState& run, const TPlotTarget& target);

// Renders the page range into the PDF file of the session's output name
// with the settings in force (an unattended run applies the PDF dialog
// first: app/export_formats.h). Returns the number of pages written (0
// when the document failed; failures go to ReportError). The converter
// export writes its temporary PDF through it.
int ExportPdf(TRenderView& form, TExportJob& job);

}  // namespace kv
