// The drawing turned into comments in the running program: the open
// dispatcher's calls for an open as comments, and the child run that turns
// a drawing named by a macro into a comment file.
#pragma once

#include "app/program_start.h"

namespace kv {

class TKorvaneMForm;

// Binds the open dispatcher's HasDrawingWindow and ConvertViewToComments
// to the window, and the comment store's drawing conversion to a run of
// this program (the settings written first with the window's geometry).
void BindDrawingConversion(TKorvaneMForm& window);

}  // namespace kv
