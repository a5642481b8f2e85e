/*
 * Works out export scale, paper size and page ranges, and wraps message-pump callbacks and the
 * administrator notice. The functions keep no state of their own: results go into the structure
 * passed in, and callers supply the callbacks. Lengths mix units here, with paper sizes in tenths
 * of a millimetre, margins in whole millimetres and areas in plotter units.
 */
#include "program/system_helpers.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "model/numeric.h"
#include "program/paper_sizes.h"

namespace kv {

namespace {

int32_t ClampToInt32(int64_t v) {
  return int32_t(
      std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

int32_t TimesTen(int64_t mm) { return ClampToInt32(mm * 10); }

}  // namespace

void ComputeExportScale(TExportPaperState& s, const TIntRect& pageExtents, const TIntRect& zoomArea) {
  s.PlotTooWide = s.PlotTooTall = false;
  const TIntRect& area = s.PlotAreaMode == 1 ? zoomArea : pageExtents;
  double w = std::fabs(double(area.x2) - area.x1);
  double h = std::fabs(double(area.y2) - area.y1);
  // Fitting changes only the scale, never the paper. A 2970 wide sheet with 10 mm margins leaves
  // 277 mm; the tighter direction wins.
  if (s.FitToPaper) {
    const double width = s.PlotSizeX / 10.0 - s.PaperMarginLeft - s.PaperMarginRight;
    const double height = s.PlotSizeY / 10.0 - s.PaperMarginTop - s.PaperMarginBottom;
    // An empty area would otherwise divide by zero below.
    w = std::max(w, 1.0);
    h = std::max(h, 1.0);
    const double scale = std::min(width / (w * kMmPerPlotterUnit), height / (h * kMmPerPlotterUnit));
    s.PlotScale = std::clamp(scale, 0.00001, 10000.0);
    return;
  }
  if (s.PlotAreaMode != 1) {
    w -= 40;
    h -= 40;
  }
  // Needed paper in whole millimetres, held in 64 bits so that adding margins and multiplying by
  // ten cannot wrap.
  const int64_t W = int64_t(RoundSaturate(w * s.PlotScale * kMmPerPlotterUnit + 0.5)) + s.PaperMarginLeft +
                    s.PaperMarginRight;
  const int64_t H = int64_t(RoundSaturate(h * s.PlotScale * kMmPerPlotterUnit + 0.5)) + s.PaperMarginTop +
                    s.PaperMarginBottom;
  // 13 makes the paper match the drawing and 14 picks a sheet from the series; any other choice
  // keeps the paper and only sets the flags. Needing 300 mm on 2970 gives 2970 < 3000, so
  // PlotTooWide is set.
  if (s.PaperChoice == 13) {
    s.PlotSizeX = TimesTen(W);
    s.PlotSizeY = TimesTen(H);
  } else if (s.PaperChoice == 14) {
    const TPaperChoice p = SelectPaperForSize(s.PaperSeries, ClampToInt32(W), ClampToInt32(H));
    s.PlotSizeX = TimesTen(p.width);
    s.PlotSizeY = TimesTen(p.height);
  } else {
    s.PlotTooWide = s.PlotSizeX < W * 10;
    s.PlotTooTall = s.PlotSizeY < H * 10;
  }
}

void ResolvePageRange(TPageRange& r, int32_t pageCount, int32_t currentPage) {
  switch (r.PageRangeMode) {
    case 0:
      r.FromPage = 1;
      r.ToPage = pageCount;
      break;
    case 1: r.FromPage = r.ToPage = currentPage; break;
    case 2:
      // A reversed range such as 7 to 3 becomes 3 to 7.
      if (r.ToPage < r.FromPage) std::swap(r.FromPage, r.ToPage);
      break;
    default: break;
  }
}

void ProcessPendingMessages(const TMessagePumpHooks& hooks) {
  // An unset callback is skipped, and Held() is asked again on each call.
  if (hooks.processAll && !hooks.Held()) hooks.processAll();
}

void ProcessMessagesExceptMouse(const TMessagePumpHooks& hooks) {
  if (hooks.exceptMouse && !hooks.Held()) hooks.exceptMouse();
}

void ProcessPaintMessages(const TMessagePumpHooks& hooks) {
  if (hooks.paintOnly && !hooks.Held()) hooks.paintOnly();
}

std::string AdministratorRequiredMessage(uint8_t versionCode) {
  std::string text =
      "This command is not received unless administrator authority!\r\nPlease exit Korvane.\r\n";
  if (versionCode < 9) {
    text +=
        "Please log on to Windows by administrator authority.\r\n"
        "And start Korvane again and perform this command.";
  } else {
    text +=
        "Korvane is clicked with right button,\r\n"
        "and click \"Run as Adminstrator\".\r\n"
        "Starts Korvane again and perform this command.";
  }
  return text;
}

void ShowAdministratorRequired(void (*reportError)(const std::string& text)) {
  if (reportError) reportError(AdministratorRequiredMessage());
}

}  // namespace kv
