// Interpreting one HPGL/2 input into a drawing: the reset before, the
// interpreter run, and the page bookkeeping after it (last page's extents,
// page 1 selected). The open dispatcher calls this after its importer ran.
#pragma once

#include <string>

#include "interpreter/drawing.h"
#include "interpreter/hpgl_source.h"

namespace kv {

enum TInterpretResult : int {
  irOk = 0,
  irCannotOpen = 1,   // the input file could not be opened
  irOutOfMemory = 2,  // memory ran out while interpreting
};

// Empties the drawing and interprets src into it. The drawing's multi-page
// mode is taken from the settings.
int InterpretDrawing(TDrawing& d, THpglSource& src);
int InterpretFile(TDrawing& d, const std::string& path);

}  // namespace kv
