// Opening a file as the program's drawing. The input type comes from the
// file's extension (the extension lists of the settings); its row of the
// input types says how the file becomes HPGL/2 text: read as it is, read as
// a raster image (one page per image page), or translated into a temporary
// HPGL/2 file by its importer. Only when that succeeded and the HPGL/2 input
// opens is the drawing replaced: interpretation, removal of the temporary
// file, the comment file beside the drawing, the error count, the page
// extents and page 1. A failed import, or an input that cannot be opened, is
// reported and leaves the previous drawing in place.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "program/importer_interface.h"

namespace kv {

class TDrawing;
struct TProgramContext;

struct TOpenResult {
  // 0 when a drawing was read (warnings may have been reported), 1 when the
  // previous drawing stayed (the failure was reported), 2 when the drawing
  // was replaced but an error was reported on the way (memory ran out, the
  // image could not be read): an unattended run must
  // not take it as a success.
  int status = 1;
  // After an open as comments: the name under which the comments are saved
  // ("a.hgl" gives "a_hgl.cmt"); empty otherwise.
  std::string CommentSaveName;
};

// Loads `path` as the drawing with the context's settings, importers and
// comment layer; it becomes the run's CurrentFileName. d.CommandError is 0
// afterwards, except 1 for an unregistered type and the system's error
// number when the HPGL/2 input cannot be opened.
TOpenResult OpenDrawingFile(TProgramContext& program, TDrawing& d, const std::string& path,
                            bool freeComments = true);

// How a file of an input type becomes HPGL/2 text before the drawing is
// read.
enum class TImportRoute : uint8_t {
  None,          // read as it is (HPGL/2), or not read as plot data (comment files, unregistered)
  Image,         // a raster image file
  Importer,      // the importer of the row's type writes temporary HPGL/2
  Pdf,           // the PDF importer, through the "ConvHPGL" cache when the settings keep one
  DwgConverter,  // the outside DWG converter writes DXF, which the DXF importer reads
};

// The words after "File=<path> : Can not open file !" of an import that
// failed with `code` and the importer's message.
using TImportFailureWords = std::string (*)(int code, const std::string& message);

// One input type's rules of the open.
struct TInputTypeRow {
  TInputFileType type;
  TImportRoute route;
  // The warning of an import that succeeded (records not drawn) is reported.
  bool reportsWarning;
  // The drawing came from a PDF or a metafile (how its texts and widths are
  // drawn).
  bool pdfOrEmf;
  // Pen widths are lengths on paper (IGES line weights).
  bool penWidthsOnPaper;
  TImportFailureWords failureWords;
};

// Every input type's row, in the order of TInputFileType.
std::span<const TInputTypeRow> InputTypeRows();

}  // namespace kv
