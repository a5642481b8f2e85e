#include "hpgl/interpret.h"

#include <new>

#include "hpgl/commands.h"

namespace kv {

void StoreLastPage(TDrawing& d) {
  TDisplayList& dl = d.dl;
  if (StorePageExtents(d)) return;
  // An empty last page is not counted; a drawing without any valid extents
  // keeps one page with the fallback extents that StorePageExtents left in
  // DrawingExtents.
  dl.PageCount -= 1;
  if (dl.PageCount <= 0) {
    dl.PageCount = 1;
    TPageTable& t = dl.pageTables[dl.FirstPageTable];
    const TExtents& e = dl.DrawingExtents;
    t[41] = e.xmin - 20;
    t[61] = e.ymin - 20;
    t[81] = e.xmax + 20;
    t[101] = e.ymax + 20;
  }
}

void EmptyDrawingAfterFailure(TDrawing& d) {
  // Keep a consistent, empty drawing rather than a half-built one.
  d.OutOfMemory = true;
  d.polygons.FreeAllPolygons();
  ResetDisplayList(d, true);
  d.dl.EmitOpcode(opEnd);
  d.dl.DrawingExtents = {-20, -20, 1020, 1020};
  SelectPage(d, 1);
}

int FillDrawingFromSource(TDrawing& d, bool freeComments, THpglSource& src) {
  return FillDrawing(d, freeComments, [&] { RunHpglInterpreter(d, src); });
}

int InterpretDrawing(TDrawing& d, THpglSource& src) {
  TDisplayList& dl = d.dl;
  dl.MultiPageMode = d.options.MultiPageMode;
  d.label.FontNameTable.fill(std::string());
  d.CommandError = 0;
  d.HpglErrorCount = 0;
  d.OutOfMemory = false;
  d.RastersOverBudget = 0;
  d.StoresOverBudget = false;
  const int rc = FillDrawingFromSource(d, true, src);
  if (rc != irOk) return rc;
  dl.CurrentPage = 1;
  SelectPage(d, 1);
  return irOk;
}

int InterpretFile(TDrawing& d, const std::string& path) {
  TFileSource src;
  if (!src.Open(path)) return irCannotOpen;
  return InterpretDrawing(d, src);
}

}  // namespace kv
