// Ghostscript's XPS writer leaves the caps and joins of strokes out, so
// every stroke of its pages has XPS's defaults (flat caps, mitred joins):
// round ends come out square-cut and a sharp corner grows a spike. The
// route gives them back from the strokes of the PDF it printed.
#pragma once

#include <string>
#include <vector>

#include "converter/kit/kit.h"

namespace kv {

// The FixedPage markup with the caps and joins of the PDF page's strokes
// on its stroked Path elements: one by one when the page has a stroked
// path for each stroke, else all alike when every stroke of the PDF page
// has the same style; otherwise (and on paths that carry a cap or join of
// their own) unchanged.
std::string XpsPageWithStrokeStyles(const std::string& page, const std::vector<TKitStrokeStyle>& strokes);

// The page number of a FixedPage member of the writer's archive
// ("Documents/1/Pages/3.fpage" is page 3); 0 for any other member.
int XpsPageNumber(const std::string& member);

}  // namespace kv
