// Helpers of the output commands and the user interface: the paper size and
// scale of an export, the page range of an output, the message pumps that
// keep the windows alive during long work, the platform version code and
// the message asking for administrator rights.
#pragma once

#include <cstdint>
#include <string>

#include "model/geometry.h"

namespace kv {

// What ComputeExportScale reads and writes of the output settings.
struct TExportPaperState {
  int32_t PlotSizeX = 0, PlotSizeY = 0;               // paper, 0.1 mm
  int32_t PaperMarginLeft = 0, PaperMarginRight = 0;  // whole millimetres
  int32_t PaperMarginTop = 0, PaperMarginBottom = 0;
  double PlotScale = 1;      // drawing mm to paper mm
  bool FitToPaper = false;   // the export dialog's choice
  int32_t PaperChoice = 0;   // 13 drawing area + margins, 14 automatic, else a fixed paper
  uint8_t PaperSeries = 0;   // series searched by the automatic choice
  uint8_t PlotAreaMode = 0;  // 0 page extents, 1 zoom area
  bool PlotTooWide = false, PlotTooTall = false;
};

// The export's scale (fit to paper) or its paper size (choices 13 and 14)
// and the too-wide and too-tall flags. pageExtents are the page's extents
// (widened by 20 units on each side), zoomArea the active window's zoom
// rectangle (plotter units).
void ComputeExportScale(TExportPaperState& s, const TIntRect& pageExtents, const TIntRect& zoomArea);

struct TPageRange {
  uint8_t PageRangeMode = 0;  // 0 all pages, 1 the present page, 2 assigned pages
  int32_t FromPage = 1, ToPage = 1;
};
void ResolvePageRange(TPageRange& r, int32_t pageCount, int32_t currentPage);

// The message pumps call into the event loop through the hooks of the
// program context, which the GUI fills; without them they do nothing. The
// hooks' contract: processAll dispatches every pending event; exceptMouse
// dispatches every pending event but discards (never defers) mouse button,
// move and wheel events; paintOnly dispatches pending paint events only.
//
// The event loop is never entered from inside a paint or a resize: a nested
// paint would draw on the backing store the outer one holds. Handlers that
// must not pump raise `heldDepth` while they run, and `held` tells whether
// some widget is painting; the pumps then return without dispatching.
struct TMessagePumpHooks {
  void (*processAll)() = nullptr;
  void (*exceptMouse)() = nullptr;
  void (*paintOnly)() = nullptr;
  bool (*held)() = nullptr;
  int heldDepth = 0;

  bool Held() const { return heldDepth > 0 || (held && held()); }
};
// Holds the pumps while a paint or resize handler runs.
class TPumpHold {
 public:
  explicit TPumpHold(TMessagePumpHooks& hooks) : hooks_(hooks) { ++hooks_.heldDepth; }
  ~TPumpHold() { --hooks_.heldDepth; }
  TPumpHold(const TPumpHold&) = delete;
  TPumpHold& operator=(const TPumpHold&) = delete;

 private:
  TMessagePumpHooks& hooks_;
};
void ProcessPendingMessages(const TMessagePumpHooks& hooks);
void ProcessMessagesExceptMouse(const TMessagePumpHooks& hooks);
void ProcessPaintMessages(const TMessagePumpHooks& hooks);

// The platform version code the program compares against: one fixed value
// program-wide, that of a current platform.
constexpr uint8_t kWindowsVersionCode = 10;
constexpr uint8_t GetWindowsVersionCode() { return kWindowsVersionCode; }

// The text that tells the user a command needs administrator rights, for
// the given version code (below 9 the older log-on advice).
std::string AdministratorRequiredMessage(uint8_t versionCode = GetWindowsVersionCode());
// Reports AdministratorRequiredMessage() through the error report sink.
void ShowAdministratorRequired(void (*reportError)(const std::string& text));

}  // namespace kv
