// The start-up steps of every run, with or without a window: the plot
// option of the command line laid over the settings, the work folder seeded
// and the settings read (a settings file of another version brings the Init
// folder in again), and the comment store's drawing conversion bound to a
// run of this program.
#pragma once

#include <cstdint>
#include <functional>

#include "program/drawing_converter.h"
#include "program/program_context.h"

namespace kv {

class TCommentStore;

// The plot option "/a<p>[<x><y><tttt><bbbb><rrrr><llll>]"; the defaults
// mean "not given" and leave the stored settings in force.
struct TPlotOption {
  uint8_t PenTableNumber = 0;
  uint8_t PlotPositionX = 9;
  uint8_t PlotPositionY = 2;
  int32_t MarginTop = 0, MarginBottom = 0, MarginRight = 0, MarginLeft = 0;
};

// Lays the option over the settings before they are read: the settings
// reader keeps a given pen table and plot position, and the margins count
// only with a position.
void ApplyPlotOption(TSettings& settings, const TPlotOption& option);

// Registers the importers, finds the Init folder when none is set, starts
// the work folder and reads the settings and pen tables; the work folder
// becomes the current folder. 0 on success; 1 after a reported fatal error.
int StartProgram(TProgramContext& program, TWindowPlacement& window);

// Binds the store's conversion of the drawings its macros name to a run of
// this program (the korvane beside the running one); `saveSettings` writes
// the settings file first, so that the child reads what this run holds. A
// host without the program beside it (a test program) converts no
// drawings.
void BindDrawingConverter(TProgramContext& program, std::function<void()> saveSettings);

// Drawings named by the store's macros are converted by `converter`.
void SetDrawingConverter(TCommentStore& store, TDrawingConverter converter);

}  // namespace kv
