// The route that converts the EMF pages further: each page to a Windows
// metafile.
#pragma once

#include <string>

#include "converter/tracemill.h"

namespace kv {

// ".wmf": the EMF pages, then per page ConvertEmfToWmf, on failure the
// fallback; a page EMF is deleted once its WMF exists. The exit code is
// the page count (as ".emf").
// One page: its WMF, named with ext (the fallback when the converter
// fails); the EMF is deleted when the WMF exists. True when it does.
// With targetFolder (ending in "/") the WMF is written there, and a
// metafile that cannot be converted is copied there to stay.
bool WmfPageFromEmf(const std::string& emfPath, const std::string& ext = ".wmf",
                    const std::string& targetFolder = {});
int RunWmfRoute(const TConverterOptions& options);

}  // namespace kv
