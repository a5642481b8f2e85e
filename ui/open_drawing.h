// Opening a drawing file into the program's drawing. For now every input
// is read as HPGL/2; the dispatcher by file type replaces this function.
#pragma once

#include <string>

#include "interpreter/drawing.h"

namespace kv {

// Interprets the file into the drawing and selects page 1. Failures are
// reported through ReportError; returns 0 or a non-zero error code.
int OpenDrawingFile(TDrawing& drawing, const std::string& path);

}  // namespace kv
