// The IGES importer: an IGES file becomes HPGL/2 text and an information
// text, which the open dispatcher interprets like a plot file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "importers/iges/iges_reader.h"
#include "program/importer_interface.h"

namespace kv {

// The importer of IGES files. result.hpglPath empty: a temporary file in
// the work folder's "Temp" (or $TMPDIR), named after the input with a
// random suffix, numbers with up to two decimals; a path: that file,
// numbers rounded to integers. Returns 0; -1 for a format error
// (result.message says which); the errno of reading the input (nothing is
// written then) or of creating or writing the output; or the position at
// which a number could not be read. The output is left for the caller to
// delete on failure. A read that reached entities whose drawing this build
// lacks succeeds with UndrawnNote in result.message, one that holds
// boundary-representation solids with BRepNote, one that the work budget
// cut with IgesWorkNote (each on a line of its own); a read that failed has
// its message followed by where it stopped (FailureWhere).
int ReadIgesFile(const TImportRequest& request, TImportResult& result);

// "<n> IGES entities are not drawn: ... is not available in this build."
std::string UndrawnNote(int64_t count);
// The boundary-representation entities of a directory (186, 502 to 514),
// counted by kind, as not drawn; empty when it holds none.
std::string BRepNote(const std::vector<TIgesDirectoryRecord>& directory);
// What the read's work budget left out ("<n> IGES entities are not drawn:
// the drawing would draw more than ...").
std::string IgesWorkNote(const TWorkBudget& work);
// The open message's line for `count` entities whose parameters end before
// the values their counts declare.
std::string ShortEntitiesNote(std::size_t count);
// The open message's line for the B-spline curves and surfaces of a degree
// above the reader's limit, which are not drawn; empty when there are none.
std::string HighDegreeNote(std::size_t curves, std::size_t surfaces);

// The same from memory, into memory (tests, fuzzing), through the given
// dispatch table.
int ReadIgesMemory(std::string_view data, bool decimalOutput, std::string& hpgl, std::string& info,
                   std::string& message, const TIgesHooks& hooks = IgesHandlers());

}  // namespace kv
