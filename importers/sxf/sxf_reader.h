// The SXF importer: an SXF file (.sfc through our SXF library; .p21 through
// the AP202 library) becomes HPGL/2 text, one page per displayed layer, and
// an information text, which the open dispatcher interprets like a plot
// file.
#pragma once

#include <string>

#include "program/importer_interface.h"

namespace kv {

// The importer of SXF files: 0, or 1 (a library cannot be loaded), 2 (a
// library function is missing), 3 (the input does not exist), 4 (the
// library cannot open the file or give its version; result.message holds
// the library's message), 5 (the HPGL/2 output cannot be written). With
// result.hpglPath empty the output is a new file in the work folder's
// "Temp" and coordinates have up to two decimals; else that file, with
// integer coordinates. A read whose features include kinds this build does
// not draw succeeds with a note in result.message.
int ReadSxfFile(const TImportRequest& request, TImportResult& result);

// The folder the SXF libraries are loaded from: the program's (see
// sxf::SxfLibraryFolder), unless a test set another one.
std::string SxfReaderLibraryFolder();
void SetSxfReaderLibraryFolder(std::string folder);

}  // namespace kv
