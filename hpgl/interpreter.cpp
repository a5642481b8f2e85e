// The HPGL/2 main loop, the command dispatch table, the start state of every
// interpretation and the IN and DF commands.
#include <array>
#include <cmath>

#include "hpgl/arcs.h"
#include "hpgl/commands.h"
#include "hpgl/labels.h"
#include "hpgl/polygons.h"
#include "hpgl/rtl/hprtl.h"
#include "model/numeric.h"
#include "text/charset.h"

namespace kv {

// ---- parameter helpers ----------------------------------------------------

namespace {
// The common path of the typed readers. Once the list has ended it reports Empty without touching
// the input, so a handler can keep asking for optional parameters without eating into the next
// command.
template <class Parse>
TParam ReadWith(TDrawing& d, Parse parse) {
  if (ParamsEnded(d)) return TParam::Empty;
  d.reader->ReadHpglParameter();
  const std::string_view p = d.reader->Parameter();
  // An empty text also comes from two separators in a row, so Empty alone does not prove that the
  // list has ended; PlotPoints checks ParamsEnded for that.
  if (p.empty()) return TParam::Empty;
  if (!parse(p)) {
    // The handler only raises the flag; the main loop counts and clears it after the handler
    // returns.
    d.CommandError = 1;
    return TParam::Bad;
  }
  return TParam::Ok;
}
}  // namespace

TParam ReadReal(TDrawing& d, double& v) {
  return ReadWith(d, [&](std::string_view p) { return ParseHpglReal(p, v); });
}

TParam ReadInt(TDrawing& d, int32_t& v) {
  return ReadWith(d, [&](std::string_view p) { return ParseHpglInteger(p, v); });
}

TParam ReadRoundedInt(TDrawing& d, int32_t& v) {
  return ReadWith(d, [&](std::string_view p) {
    double r;
    return ParseHpglReal(p, r) && RoundToInt32(r, v);
  });
}

TParam ReadIntOrRounded(TDrawing& d, int32_t& v) {
  return ReadWith(d, [&](std::string_view p) {
    if (ParseHpglInteger(p, v)) return true;
    double r;
    return ParseHpglReal(p, r) && RoundToInt32(r, v);
  });
}

// ---- dispatch ---------------------------------------------------------------

namespace {

// RtlReset is called separately because ApplyInitialState can return before doing anything.
void CmdIN(TDrawing& d) {
  RtlReset(d);
  ApplyInitialState(d, false);
}
void CmdDF(TDrawing& d) {
  RtlReset(d);
  ApplyInitialState(d, true);
}

// The name has room for two letters and the closing zero of the string literal.
struct TCommandEntry {
  char name[3];
  THpglHandler handler;
};

// Every pair the interpreter knows. A pair that is not listed does nothing.
constexpr TCommandEntry kCommands[] = {
    {"PA", CmdPA}, {"PR", CmdPR},          {"PD", CmdPD}, {"PU", CmdPU},          {"PW", CmdPW},
    {"PS", CmdPS}, {"PB", CmdPB},          {"PT", CmdPT}, {"PM", CmdPM},          {"PC", CmdPC},
    {"PE", CmdPE}, {"PG", CmdPageAdvance}, {"SP", CmdSP}, {"SC", CmdSC},          {"SI", CmdSI},
    {"SR", CmdSR}, {"SU", CmdSU},          {"SL", CmdSL}, {"SS", CmdSS},          {"SA", CmdSA},
    {"SM", CmdSM}, {"SD", CmdSD},          {"AD", CmdAD}, {"AA", CmdAA},          {"AR", CmdAR},
    {"AT", CmdAT}, {"RT", CmdRT},          {"AC", CmdAC}, {"AF", CmdPageAdvance}, {"AH", CmdPageAdvance},
    {"CI", CmdCI}, {"CP", CmdCP},          {"CT", CmdCT}, {"CR", CmdCR},          {"CS", CmdCS},
    {"CA", CmdCA}, {"CO", CmdCO},          {"IP", CmdIP}, {"IR", CmdIR},          {"IN", CmdIN},
    {"DF", CmdDF}, {"IW", CmdIW},          {"LB", CmdLB}, {"LO", CmdLO},          {"LT", CmdLT},
    {"LA", CmdLA}, {"LM", CmdLM},          {"DT", CmdDT}, {"DI", CmdDI},          {"DR", CmdDR},
    {"DU", CmdDU}, {"DV", CmdDV},          {"DL", CmdDL}, {"ES", CmdES},          {"EA", CmdEA},
    {"ER", CmdER}, {"RA", CmdRA},          {"RR", CmdRR}, {"EP", CmdEP},          {"EW", CmdEW},
    {"WG", CmdWG}, {"BL", CmdBL},          {"BP", CmdBP}, {"BZ", CmdBZ},          {"BR", CmdBR},
    {"RO", CmdRO}, {"RF", CmdRF},          {"FT", CmdFT}, {"FP", CmdFP},          {"FR", CmdPageAdvance},
    {"NR", CmdNR}, {"UC", CmdUC},          {"UL", CmdUL}, {"MG", CmdMG},          {"MC", CmdMC},
    {"TR", CmdTR}, {"TL", CmdTL},          {"XT", CmdXT}, {"YT", CmdYT},          {"XA", CmdXA},
    {"YA", CmdYA}, {"GR", CmdGR},
};

using TDispatchTable = std::array<THpglHandler, 26 * 26>;

// The first letter picks a row of 26 and the second the place in it: "PA" goes to 15 * 26 + 0 =
// 390. Places without an entry stay nullptr. Names must be two capitals, and of two equal names
// the later one would win.
constexpr TDispatchTable BuildTable() {
  TDispatchTable t{};
  for (const TCommandEntry& e : kCommands) t[(e.name[0] - 'A') * 26 + (e.name[1] - 'A')] = e.handler;
  return t;
}

constexpr TDispatchTable kDispatch = BuildTable();

}  // namespace

// The range check guards the index, since ReadHpglChar also lets digits, punctuation and small
// letters through.
THpglHandler LookupCommand(uint8_t c1, uint8_t c2) {
  if (c1 < 'A' || c1 > 'Z' || c2 < 'A' || c2 > 'Z') return nullptr;
  return kDispatch[(c1 - 'A') * 26 + (c2 - 'A')];
}

// ---- start state, IN and DF --------------------------------------------------

namespace {
// Four percent of the distance from P1 to P2: (0, 0) to (3000, 4000) is 5000 units and gives 200.
// The clamp keeps far-apart points within int32.
int32_t PatternLength(const TCoordinateState& c) {
  return RoundClamp(0.04 * IntDistance(c.P1x, c.P1y, c.P2x, c.P2y), -2147483647, 2147483647);
}
}  // namespace

// Sets the fields directly and, unlike ApplyInitialState, emits no records of its own. It runs
// before the first byte is read, so nothing from an earlier interpretation carries over into these
// fields.
void SetStartState(TDrawing& d) {
  const TInterpretOptions& s = d.options;
  TCoordinateState& c = d.coord;
  TGraphicsState& g = d.gfx;
  TLabelState& L = d.label;
  TPenTables& pens = d.pens();

  L.csRaw = 0;
  L.textAdjust = {1.0, 1.0, 1.0};
  g.penColorSet.fill(0);
  pens.PenColors = pens.PenTableColors;
  L.labelMode = 0;
  L.labelModeRow = 0;
  g.transparency = 1;
  g.rtlUserPatterns.fill(-1);
  RtlReset(d);
  // The clip size has to be set before P2, which is copied from it further down.
  c.PlotLength = c.hardClipWidth = s.DefaultPlotAreaWidth;
  c.PlotWidth = c.hardClipHeight = s.DefaultPlotAreaHeight;
  c.PlotSizeGiven = 0;
  c.rasterOrientation = 90;
  g.colorRange = {0, 255, 0, 255, 0, 255};
  d.dl.PreviousPenUp = 0;
  L.symbolChar = 0;
  g.lineType = g.previousLineType = 255;
  g.lineTypeNumber = 0;
  g.mergeCode = 252;
  c.iwSet = 0;
  c.iwGiven.fill(2147483647);
  if (s.LineEndShape == 0) {
    g.lineEnds = g.lineJoins = 1;
  } else {
    g.lineEnds = g.lineJoins = 4;
  }
  g.miterLimit = 5.0;
  c.RO = 0;
  g.quarterTurn = 1;
  d.polygons.FreeAllPolygons();
  L.selectedFont = 0;
  L.terminator = 3;
  L.terminatorMode = 1;
  L.sizeKind = 1;
  L.directionKind = 1;
  d.polygons.PolygonModeState = 2;
  g.fillType = 1;
  g.hatchSpacing = 12;
  g.fillAngle = 0;
  g.chordToleranceMode = 0;
  g.chordTolerance = 0;
  g.penThickness = 12;
  for (auto& pattern : g.userPatterns) pattern.fill(0);
  g.patternUndefined.fill(1);
  g.colorPattern = 0;
  d.polygons.PolygonVertexCount = 0;
  d.polygons.CurrentPolygon = 0;
  L.srWidth = 0.75;
  L.srHeight = 1.5;
  L.singleByteFontCharset = {FontDbcsCharset(s.TextFontNames[0]), FontDbcsCharset(s.TextFontNames[2])};
  ResetLabelState(d);
  L.textPath = 0;
  L.printBuffer.clear();
  c.perPenWidths = 0;
  c.scaling = 0;
  c.sx = c.sy = c.L = 1.0;
  c.fx = c.fy = 1.0f;
  c.ox = c.oy = 0;
  d.dl.PenUpFlag = 1;
  c.P1x = c.P1y = 0;
  c.P2x = c.hardClipWidth;
  c.P2y = c.hardClipHeight;
  // Must follow P1 and P2, from which the length is computed.
  g.linePatternLength = g.savedPatternLength = PatternLength(c);
  g.tickPositive = g.tickNegative = 0.005;
  c.signX = c.signY = 1;
  c.absolute = 1;
  c.penX = c.penY = c.exactX = c.exactY = 0;
  L.crX = L.crY = 0;
  L.crAlong = L.crAcross = 0;
}

// Resets what IN and DF have in common, writing records along with many of the fields so that the
// display list follows the state. The part under !isDF belongs to IN alone.
void ApplyInitialState(TDrawing& d, bool isDF) {
  TDisplayList& dl = d.dl;
  // While the display list is still in its first block below offset 5, the command resets nothing
  // here and writes no records.
  if (dl.CurrentBlock == dl.DisplayListHead && dl.BlockOffset < 5) return;
  TCoordinateState& c = d.coord;
  TGraphicsState& g = d.gfx;
  TLabelState& L = d.label;

  g.transparency = 1;
  L.symbolChar = 0;
  g.lineType = g.previousLineType = 255;
  g.lineTypeNumber = 0;
  // Uses the P1 and P2 in force, which DF keeps. IN moves them further down and therefore computes
  // the length a second time.
  g.linePatternLength = PatternLength(c);
  dl.EmitOpcode(opLineType);
  dl.EmitInt32(255);
  dl.EmitInt32(0);
  dl.EmitOpcode(opLabelDirection);
  dl.EmitInt32(0);
  L.cur.charSet = 48;
  L.cur.direction = 0;
  L.cur.slant = 0;
  L.fontFlag = 0;
  L.cur.strokeWeight = 0;
  L.drRun = 1;
  L.drRise = 0;
  L.directionKind = 1;
  L.terminator = 3;
  L.terminatorMode = 1;
  L.textPath = 0;
  L.cur.textPath = 0;
  L.cur.extraSpace = L.cur.extraLines = 0;
  dl.EmitOpcode(opExtraSpace);
  dl.EmitInt32(0);
  dl.EmitInt32(0);
  g.fillType = 1;
  g.hatchSpacing = 12;
  g.fillAngle = 0;
  dl.EmitOpcode(opFillType);
  dl.EmitByte(1);
  dl.EmitInt32(12);
  dl.EmitInt32(0);
  L.cur.labelOrigin = L.effectiveOrigin = L.originGiven = 1;
  EmitOpcodeByte(d, opLabelOrigin, 1);
  c.absolute = 1;
  c.scaling = 0;
  c.sx = c.sy = c.L = 1.0;
  c.fx = c.fy = 1.0f;
  L.cur.width = 114;
  L.cur.height = 150;
  dl.EmitOpcode(opCharSize);
  dl.EmitInt32(114);
  dl.EmitInt32(150);
  dl.EmitOpcode(opCharSlant);
  dl.EmitInt32(0);
  ResetFontTables(d);
  L.selectedFont = 0;
  dl.EmitOpcode(opFontSet);
  dl.EmitByte(0);
  // The record that lifts the window is written only when one is in force.
  if (c.iwSet) {
    c.iwSet = 0;
    c.iwGiven.fill(2147483647);
    dl.EmitOpcode(opInputWindow);
    for (int i = 0; i < 4; ++i) dl.EmitInt32(2147483647);
  }

  // DF skips all of this, so it keeps the pen colours and widths, the page, P1 and P2, the pen
  // position and the rotation.
  if (!isDF) {
    TPenTables& pens = d.pens();
    g.penColorSet.fill(0);
    pens.PenColors = pens.PenTableColors;
    dl.EmitOpcode(opPenColor);
    dl.EmitInt16(1000);
    if (dl.MultiPageMode) StartNewPage(d);
    dl.PenUpFlag = 1;
    dl.EmitOpcode(opPenUp);
    c.P1x = c.P1y = 0;
    c.P2x = d.options.DefaultPlotAreaWidth;
    c.P2y = d.options.DefaultPlotAreaHeight;
    c.signX = c.signY = 1;
    g.linePatternLength = PatternLength(c);
    c.perPenWidths = 0;
    c.penWidths.fill(0.35f);
    dl.EmitOpcode(opPenWidth);
    dl.EmitInt32(-1);
    dl.EmitInt32(-1);
    c.penX = c.penY = c.exactX = c.exactY = 0;
    EmitPoint(d, opPoint, 0, 0);
    c.RO = 0;
    g.chordToleranceMode = 0;
    g.chordTolerance = 0;
  }
  // Comes last so that it copies the final pen position: the origin after IN, the unchanged
  // position after DF.
  ResetCarriageReturn(d);
}

// The label size of 114 by 150 and the character set 48 are also set in ApplyInitialState; a
// change to these defaults belongs in both places.
void ResetLabelState(TDrawing& d) {
  TLabelState& L = d.label;
  txtdatatyp& t = L.cur;
  t.x = t.y = 0;
  t.direction = 0;
  t.height = 150;
  t.width = 114;
  t.extraSpace = t.extraLines = 0;
  t.text.clear();
  t.slant = 0;
  t.rotation = 0;
  t.labelOrigin = 1;
  L.effectiveOrigin = 1;
  t.textPath = 0;
  t.charsPerLine = t.lineFeeds = t.carriageReturns = 0;
  t.charSet = 48;
  L.fontFlag = 0;
  L.cur.strokeWeight = 0;
  t.fontNameIndex = 0;
  t.fontNumber = 0;
  L.lastPlotFontNameIndex = 0;
  L.originGiven = 1;
  ResetFontTables(d);
}

void ResetFontTables(TDrawing& d) {
  for (TFontDefinition& f : d.label.fonts) f = TFontDefinition{};
}

// ---- page commands ---------------------------------------------------------

namespace {
// Does nothing on an empty display list or outside multi-page mode. The page state is emitted
// after the new page has been started.
void PageBreak(TDrawing& d) {
  if (!d.dl.IsEmpty() && d.dl.MultiPageMode) {
    StartNewPage(d);
    EmitPageState(d);
  }
}
}  // namespace

// The pen returns to the origin in absolute mode even when PageBreak started no page.
void CmdPageAdvance(TDrawing& d) {
  PageBreak(d);
  TCoordinateState& c = d.coord;
  c.absolute = 1;
  c.penX = c.penY = c.exactX = c.exactY = 0;
  d.label.crX = d.label.crY = 0;
  d.label.crAlong = d.label.crAcross = 0;
}

// Unlike the page advance commands, this keeps the pen position and the coordinate mode.
void CmdNR(TDrawing& d) { PageBreak(d); }

// ---- the main loop --------------------------------------------------------

THpglReader& HpglReaderOf(TDrawing& d) {
  // One reader serves all runs on the drawing; Start resets its position, flags and separators
  // each time.
  if (!d.reader) d.reader = decltype(d.reader)(new THpglReader(), [](THpglReader* r) { delete r; });
  return *d.reader;
}

// Each round reads two letters, runs the handler, counts its error and then drops the parameters
// it left unread. Handlers therefore need not consume their whole list.
void RunHpglInterpreter(TDrawing& d, THpglSource& src) {
  THpglReader& r = HpglReaderOf(d);
  SetStartState(d);
  r.Start(&src);
  d.HpglErrorCount = 0;
  d.CommandError = 0;
  for (;;) {
    // Handlers test this flag before reading. Left at 1 by the previous command, it would make
    // their parameters look absent.
    r.EndOfParameters = 0;
    uint8_t c1;
    do c1 = r.ReadHpglChar(false);
    while (c1 == ';');
    if (c1 == 0) break;
    if (c1 == 27) {
      ProcessEscapeSequence(d);
      // Marks the list as ended so that the loop below does not swallow the start of the next
      // command.
      r.EndOfParameters = 1;
    } else if (c1 == '@') {
      ProcessPjlLine(d);
      r.EndOfParameters = 1;
    } else {
      const uint8_t c2 = r.ReadHpglChar(false);
      if (c2 == 0) break;
      // An unknown pair has no handler, and its parameters are dropped below.
      if (THpglHandler h = LookupCommand(c1, c2)) h(d);
    }
    const bool header = r.Position() <= 10 && r.ChunkHasPlotterHeader();
    // Counts at most one error for each command, however many parameters it had.
    if (d.CommandError != 0) {
      d.HpglErrorCount += 1;
      d.CommandError = 0;
      // A plotter header in front of the first command is not an error.
      if (d.HpglErrorCount == 1 && header) d.HpglErrorCount = 0;
    }
    if (r.endOfInput) break;
    // The polygons, chains and rasters kept so far passed the drawing's
    // memory: what was drawn stays, the rest of the input is not read.
    if (d.rasters.Budget().Used() > d.rasters.Budget().Limit()) {
      d.StoresOverBudget = true;
      break;
    }
    if (!r.AtEnd()) {
      if (header) {
        // A header contains letters, at which ReadHpglParameter would stop and leave the rest to
        // be run as commands. So everything up to the terminator is dropped.
        for (uint8_t c = r.ReadHpglChar(false); c != 0 && c != r.terminator; c = r.ReadHpglChar(false)) {
        }
      } else {
        while (!r.EndOfParameters) r.ReadHpglParameter();
      }
    }
    if (r.LastReadEmpty()) break;
  }
  // A raster cut short by the end of the input keeps the rows received.
  EndOpenRaster(d);
  // The loop has already cleared the errors of the commands, so this counts one raised while
  // closing the raster.
  if (d.CommandError != 0) {
    d.HpglErrorCount += 1;
    d.CommandError = 0;
  }
  // Written whichever way the loop was left, so the display list has its end mark even when the
  // input was cut short.
  d.dl.EmitOpcode(opEnd);
}

}  // namespace kv
