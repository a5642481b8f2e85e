// Interpreting one HPGL/2 input into a drawing: the reset before, the
// interpreter run, and the page bookkeeping after it (last page's extents,
// page 1 selected). The open dispatcher calls this after its importer ran.
#pragma once

#include <new>
#include <string>

#include "hpgl/hpgl_source.h"
#include "model/drawing.h"

namespace kv {

enum TInterpretResult : int {
  irOk = 0,
  irCannotOpen = 1,   // the input file could not be opened
  irOutOfMemory = 2,  // memory ran out while interpreting
};

// Empties the drawing and interprets src into it. The drawing's multi-page
// mode is taken from the settings.
int InterpretDrawing(TDrawing& d, THpglSource& src);

// The part of an open between the importer and the comment file: clears the
// used pens and the extents, resets the display list, runs `fill` (the
// interpreter, or an image loader) and stores the last page's extents (an
// empty last page is not counted; a drawing without extents keeps one page).
// Memory running out leaves a consistent empty drawing and gives
// irOutOfMemory. Page 1 is not selected here.
template <class Fill>
int FillDrawing(TDrawing& d, bool freeComments, Fill&& fill);
int FillDrawingFromSource(TDrawing& d, bool freeComments, THpglSource& src);
void StoreLastPage(TDrawing& d);
void EmptyDrawingAfterFailure(TDrawing& d);
int InterpretFile(TDrawing& d, const std::string& path);

template <class Fill>
int FillDrawing(TDrawing& d, bool freeComments, Fill&& fill) {
  d.dl.UsedPens.fill(0);
  d.dl.DrawingExtents = TExtents::Empty();
  ResetDisplayList(d, freeComments);
  try {
    fill();
    StoreLastPage(d);
  } catch (const std::bad_alloc&) {
    EmptyDrawingAfterFailure(d);
    return irOutOfMemory;
  }
  return irOk;
}

}  // namespace kv
