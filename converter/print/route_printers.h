// The back ends of the converter's four route printers: each turns a
// finished job (its pages as a PDF on the paper) into the output file the
// job prints to. PCL XL, XPS and PostScript come from Ghostscript, found
// along PATH; HP-GL/2 is the job's pages drawn as page metafiles and
// converted by the EMF importer, one page after another.
#pragma once

#include <functional>
#include <string>

#include "converter/print/printers.h"

namespace kv {

// The route printers, by their names.
inline constexpr char kXpsPrinter[] = "Microsoft XPS Document Writer";
inline constexpr char kPclPrinter[] = "Mirtoly PCL Writer";
inline constexpr char kHpglPrinter[] = "Mirtoly HP-GL/2 Writer";
inline constexpr char kPsPrinter[] = "Mirtoly Postscript Writer";

// The full path of a program found in the absolute folders of PATH
// ("/usr/bin:/bin" without one), never beside this program or in the
// working folder; empty when there is none.
std::string FindProgramOnPath(const std::string& name);

// A file name as Ghostscript takes it: absolute, so that no name is a pipe
// ("|...") or an I/O device ("%pipe%..."); for an output every "%" is also
// doubled, so that a name holding "%d" is never a page template. Empty
// when the name cannot be made absolute.
std::string GhostscriptInputName(const std::string& path);
std::string GhostscriptOutputName(const std::string& path);

// True when the back end of the route printer can run here (Ghostscript
// found for PCL, XPS and PostScript; always for HP-GL/2). False for any
// other name.
bool RouteBackEndCanRun(const std::string& printerName);

// The back end of a route printer; an empty function for any other name.
// It returns 0 when the output file was written (under a temporary name
// beside it, renamed when complete), else the child's exit code or -1.
std::function<int(const TJobFile&)> RouteBackEnd(const std::string& printerName);

}  // namespace kv
