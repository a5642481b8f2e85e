// TDrawing: the state of one drawing as the interpreter builds it. The
// program holds one; tests and tools make their own. Grouped by the part of
// the interpreter that owns each value.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "model/chain_store.h"
#include "model/display_list.h"
#include "model/interpret_options.h"
#include "model/label_state.h"
#include "model/pen_tables.h"
#include "model/polygon_store.h"
#include "model/raster_store.h"
#include "model/rtl_state.h"

namespace kv {

class THpglReader;

// Coordinate model: pen position, P1/P2, scaling, plot size, input window.
struct TCoordinateState {
  double penX = 0, penY = 0;      // plotter units after scaling and rotation
  double exactX = 0, exactY = 0;  // exact pen position while scaling is on
  uint8_t absolute = 1;           // 1 PA, 0 PR
  int16_t currentPen = 0;
  std::array<float, 256> penWidths;  // millimetres
  uint8_t perPenWidths = 0;
  int32_t P1x = 0, P1y = 0, P2x = 0, P2y = 0;
  int32_t signX = 1, signY = 1;
  int32_t hardClipWidth = 0, hardClipHeight = 0;
  int32_t PlotLength = 0, PlotWidth = 0;
  uint8_t PlotSizeGiven = 0;
  uint8_t scaling = 0;
  double sx = 1, sy = 1, ox = 0, oy = 0;
  double scXmin = 0, scYmin = 0, scXmax = 0, scYmax = 0;  // SC user window
  double L = 1;
  float fx = 1, fy = 1;
  int32_t RO = 0;
  uint8_t iwSet = 0;
  std::array<int32_t, 4> iwGiven{2147483647, 2147483647, 2147483647, 2147483647};
  std::array<int32_t, 4> iw{};  // sorted xmin, ymin, xmax, ymax
  int32_t rasterOrientation = 90;

  TCoordinateState() { penWidths.fill(0.35f); }
};

// Line, fill and colour state of the command Parts.
struct TGraphicsState {
  uint8_t transparency = 1;
  int32_t lineType = 255, previousLineType = 255;  // as recorded (255 solid)
  int32_t lineTypeNumber = 0;                      // LT type, 0 solid
  int32_t linePatternLength = 0, savedPatternLength = 0;
  double ltPenX = 0, ltPenY = 0;  // pen at the last LT without parameters
  uint8_t mergeCode = 252;
  uint8_t fillType = 1;
  int32_t hatchSpacing = 12;
  double fillAngle = 0;
  int32_t lineEnds = 1, lineJoins = 1;
  double miterLimit = 5.0;
  int32_t chordToleranceMode = 0;
  double chordTolerance = 0;
  std::array<uint8_t, 256> penColorSet{};
  std::array<int16_t, 6> colorRange{0, 255, 0, 255, 0, 255};
  uint8_t quarterTurn = 1;
  double tickPositive = 0.005, tickNegative = 0.005;
  std::array<int32_t, 8> rtlUserPatterns{-1, -1, -1, -1, -1, -1, -1, -1};
  int32_t penThickness = 12;  // PT, plotter units
  // RF user patterns 1..8: 8 x 8 bitmaps, two bytes per row (the second
  // all ones); a cleared bit is drawn.
  std::array<std::array<uint8_t, 16>, 8> userPatterns{};
  std::array<uint8_t, 8> patternUndefined{1, 1, 1, 1, 1, 1, 1, 1};
  uint8_t colorPattern = 0;                     // the last RF used values above 1
  uint8_t polygonPenUp = 1;                     // PenUpFlag saved at PM0
  double polygonStartX = 0, polygonStartY = 0;  // pen position at PM0
};

// Calls that the comment layer installs: the reset of the display list
// that frees the comments, every page selection (which
// shows that page's comment layers) and every quarter turn of the data
// (which turns the comments with it; code as RotateQuarterInt's).
struct TDrawingCommentHooks {
  std::function<void(int32_t page, bool multiPage)> PageSelected;
  // ResetDisplayList asked to free the comments: the store is emptied.
  std::function<void()> Reset;
  std::function<void(uint8_t code)> Rotated;
};

class TDrawing {
 public:
  // The pen tables are the program's; a drawing made without them uses
  // tables of its own.
  explicit TDrawing(const TInterpretOptions& options = {}, TPenTables* pens = nullptr);
  TDrawing(const TDrawing&) = delete;
  TDrawing& operator=(const TDrawing&) = delete;

  TPenTables& pens() { return *pens_; }

  TInterpretOptions options;  // what the interpreter reads of the settings

  TDisplayList dl;
  TPolygonStore polygons;
  TChainStore chains;
  TRasterStore rasters;
  TRtlState rtl;
  TCoordinateState coord;
  TGraphicsState gfx;
  TLabelState label;
  // The HPGL/2 reader of the input being interpreted. The interpreter
  // (hpgl/) makes it on its first run and hands the deleter with it; the
  // drawing only keeps it.
  std::unique_ptr<THpglReader, void (*)(THpglReader*)> reader{nullptr, nullptr};
  TDrawingCommentHooks commentHooks;

  int32_t CommandError = 0;    // set by a handler when its command failed
  int32_t HpglErrorCount = 0;  // commands with an error in this run
  bool OutOfMemory = false;    // an allocation failed while interpreting
  // HP RTL rasters not drawn, or drawn only in part, because they did not
  // fit the drawing's memory budget (each is also a command error).
  int32_t RastersOverBudget = 0;
  // The polygons, chains and rasters passed the drawing's memory budget:
  // the interpreter stopped there, and what came before is kept.
  bool StoresOverBudget = false;
  // Points that lay beyond the plotter's coordinate range (a scaling that
  // maps a nanometre to the page): the drawing's extents stop at the range
  // and the points are drawn there.
  uint64_t PointsOutOfRange = 0;
  bool ConvertedFromPdfOrEmf = false;
  // The pen widths are widths on the paper, kept whatever the export's
  // scale (an IGES file's line weights): bitmap and PDF exports do not
  // scale them with the drawing.
  bool PenWidthsOnPaper = false;
  // Every file the drawing was read from: its input, the archive it came
  // in, its comment file, the images it refers to. No save or export
  // writes over one of them unasked.
  std::vector<std::string> SourceFiles;

 private:
  TPenTables ownPens_;
  TPenTables* pens_;
};

// ---- writers of records (display list) -----------------------------------
void EmitOpcodeByte(TDrawing& d, uint8_t op, uint8_t b);
void EmitPoint(TDrawing& d, uint8_t op, double x, double y);
void EmitCircle(TDrawing& d, double r);
// Appends the text part of an op-10 record right after its fixed part.
// When the text cannot be stored (longer than 8,186 bytes) it returns false,
// sets CommandError and takes the fixed part back out of the stream, so the
// caller writes nothing more for this label.
bool EmitLabelText(TDrawing& d, const uint8_t* text, int n);
// The range of the drawing's extents (plotter units from the origin,
// about 5.4 km): a point beyond it is counted in PointsOutOfRange.
constexpr double kExtentsRange = 214748364;
// Widens DrawingExtents by a point (rounded, clamped, clamped into IW).
void ExtendDrawingExtents(TDrawing& d, double x, double y);

// ---- pages ----------------------------------------------------------------
void StartNewPage(TDrawing& d);
void EmitPageState(TDrawing& d);
bool StorePageExtents(TDrawing& d);
void SelectPage(TDrawing& d, int32_t n);
void ResetDisplayList(TDrawing& d, bool freeComments);

}  // namespace kv
