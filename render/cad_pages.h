// The page loop the CAD exports (DXF, IGES) share: one file per page of the
// range, written on the export's device through the output sequence.
#pragma once

#include <functional>

#include "render/raster_export.h"

namespace kv {

class TCadDevice;

// The hatch work one drawing-file export (DXF, IGES, SXF) may write over
// all its pages, in crossings of hatch lines with the outlines (two a
// line): each hatch line is an entity of the file, and a hatch of a
// polygon a billion units wide would be tens of millions of them. An A0
// sheet hatched whole at 0.5 mm is about 5,000 crossings.
constexpr double kCadHatchWorkBound = 500.0 * 1000;

// Renders the export session's page range on a job of the device `kind`
// into files named by RasterFileName from the session's output name, at
// device units of 40 per millimetre and the export scale `scale`.
// `prepare` sets up the device before the first page; `level` (may be
// empty) is called with 1 before the drawing is rendered and with 2 before
// what is drawn after it. The window's view and page are put back. Returns
// the number of files written; failures go to ReportError. The export's
// hatches share kCadHatchWorkBound (TRenderView::HatchCutCount counts
// those left out).
int ExportCadPages(TRenderView& form, TExportJob& job, TOutputDevice kind, double scale,
                   const std::function<void(TCadDevice&)>& prepare,
                   const std::function<void(TCadDevice&, int)>& level = {});

}  // namespace kv
