/*
 * Finds the paper, orientation and scale at which a plot fits a printer, and the size the plot
 * then has. NeededSize turns the area, scale and margins into tenths of a millimetre, the paper
 * methods compare papers with that, and when none fits the scale is derived from the printable
 * area instead. Scale and margins live in the shared settings, so a change made here is seen by
 * the caller. UpdateDeviceControls decides whether paper is selected automatically and has to run
 * before the methods that read that choice; ComputePlotSize comes after scale and paper are
 * settled.
 */
#include "render/plot_settings.h"

#include <algorithm>
#include <cmath>

#include "model/numeric.h"
#include "program/display_units.h"
#include "program/paper_sizes.h"

namespace kv {

namespace {
// The clamp keeps a very large size from overflowing the int32 it is stored in.
int32_t Nearest(double v) { return RoundClamp(RoundEven(v), INT32_MIN, INT32_MAX); }
}  // namespace

void TSetPlotLogic::GetPrinterSize(double& width, double& height) const {
  const TPrinterGeometry& g = printer_.Page;
  // One pixel less than the resolution is counted: 601 pixels at 300 per inch give 600 * 25.4 /
  // 300 = 50.8 mm. A resolution of 0 gives size 0 instead of a division by zero.
  width = g.LogPixelsX > 0 ? (g.HorzRes - 1) * 25.4 / g.LogPixelsX : 0;
  height = g.LogPixelsY > 0 ? (g.VertRes - 1) * 25.4 / g.LogPixelsY : 0;
}

// minus40 takes 40 units off each side of the page extents, but leaves a zoom area whole. Extents
// of 1000 by 600 become 920 by 520, and at angle 2 the sides are swapped to 520 by 920.
void TSetPlotLogic::Area(bool minus40, double& aw, double& ah) const {
  const TIntRect r = s_.PlotAreaMode == 1 ? ZoomArea : PageExtents;
  aw = std::fabs(double(r.x2) - r.x1);
  ah = std::fabs(double(r.y2) - r.y1);
  if (minus40 && s_.PlotAreaMode != 1) {
    aw -= 80;
    ah -= 80;
  }
  if (s_.PlotAngle == 2) std::swap(aw, ah);
}

bool TSetPlotLogic::PrintableLandscape() const { return printer_.Page.HorzRes >= printer_.Page.VertRes; }

void TSetPlotLogic::GetPrinterPapers(uint8_t series) {
  const int index = printer_.EffectiveIndex();
  CanRotate = printer_.Printers().CanRotate(index);
  Available.fill(false);
  for (const TPrinterPaper& p : printer_.Printers().Papers(index)) {
    for (int i = 0; i < 6; ++i) {
      const TPaperSizeResult size = GetPaperSize(series, uint8_t(i));
      // Sizes are in tenths of a millimetre, so a paper may differ by up to 1 mm per side: 2095 by
      // 2970 still matches 2100 by 2970. If several papers match one index, the code of the last
      // one is kept.
      if (std::abs(p.width - size.shortSide) <= 10 && std::abs(p.height - size.longSide) <= 10) {
        Available[size_t(i)] = true;
        PaperCodes[size_t(i)] = p.code;
      }
    }
  }
  // Must follow the matching, which would switch these papers on again. A MaxAutoPaper of 2 rules
  // out indexes 0 and 1.
  for (int i = 0; i < std::min<int>(s_.MaxAutoPaper, 6); ++i) Available[size_t(i)] = false;
}

void TSetPlotLogic::NeededSize(double scale, bool preview, int32_t& nw, int32_t& nh) const {
  double aw, ah;
  Area(true, aw, ah);
  if (preview) {
    // Both forms ask for half a millimetre less than the plot and margins take. A total of 210 mm
    // gives 2095, so a paper of 2100 passes even the strict comparison.
    nw = Nearest((aw * scale * kMmPerPlotterUnit + s_.PaperMarginRight + s_.PaperMarginLeft) * 10) - 5;
    nh = Nearest((ah * scale * kMmPerPlotterUnit + s_.PaperMarginTop + s_.PaperMarginBottom) * 10) - 5;
  } else {
    nw = Nearest((s_.PaperMarginRight + aw * scale * kMmPerPlotterUnit + s_.PaperMarginLeft - 0.5) * 10);
    nh = Nearest((s_.PaperMarginTop + ah * scale * kMmPerPlotterUnit + s_.PaperMarginBottom - 0.5) * 10);
  }
}

bool TSetPlotLogic::TryRotating(int i, int32_t s, int32_t l, int32_t nw, int32_t nh, bool strictAll,
                                bool setPrinter, int32_t& w, int32_t& h) {
  // The first orientation that fits wins, so this order decides when both would. Under the strict
  // test a paper exactly as large as needed is refused.
  const bool portraitFirst = i == 5 || (i == 4 && s < 2300);
  const bool strict = strictAll || i <= 3;
  auto fits = [&](int32_t a, int32_t b) { return strict ? a > nw && b > nh : a >= nw && b >= nh; };
  const int16_t code = i < 6 ? PaperCodes[size_t(i)] : 0;
  auto tryOrientation = [&](int16_t o) {
    if (setPrinter) SetPaper(code, o);
    OrientationText = o == 2 ? "Landscape" : "Portrait";
    w = o == 2 ? l : s;
    h = o == 2 ? s : l;
    return fits(w, h);
  };
  if (portraitFirst) return tryOrientation(1) || tryOrientation(2);
  if (tryOrientation(2) || tryOrientation(1)) return true;
  // When neither orientation fits, landscape is applied once more, so w, h, the text and, with
  // setPrinter, the printer end up the same way as after a failed portrait-first try.
  tryOrientation(2);
  return false;
}

// Tries the available papers from index 5 down to 0 and stops at the first that fits, leaving
// scale untouched. If none fits, the printer stays on the last paper tried and FitScaleToPrinter
// replaces scale with one measured on that paper.
void TSetPlotLogic::AutoSelectPaper(double& scale, int32_t& w, int32_t& h) {
  GetPrinterPapers(s_.PaperStandard);
  int32_t nw, nh;
  NeededSize(scale, false, nw, nh);
  bool any = false;
  for (int i = 5; i >= 0; --i) {
    if (!Available[size_t(i)]) continue;
    any = true;
    const TPaperSizeResult size = GetPaperSize(s_.PaperStandard, uint8_t(i));
    if (CanRotate) {
      if (TryRotating(i, size.shortSide, size.longSide, nw, nh, false, true, w, h)) return;
    } else {
      SetPaper(PaperCodes[size_t(i)], 0);
      if (PrintableLandscape()) {
        w = size.longSide, h = size.shortSide;
        if (w > nw && h > nh) return;
      } else {
        w = size.shortSide, h = size.longSide;
        if (w >= nw && h >= nh) return;
      }
    }
  }
  if (!any) {
    // The printable size.
    double pw, ph;
    GetPrinterSize(pw, ph);
    // Sorting the sides makes a the long one whichever way the printer's page is turned at
    // present.
    const int32_t a = Nearest(std::max(pw, ph) * 10), b = Nearest(std::min(pw, ph) * 10);
    if (CanRotate) {
      for (int16_t o : {int16_t(2), int16_t(1)}) {
        SetPaper(0, o);
        OrientationText = o == 2 ? "Landscape" : "Portrait";
        w = o == 2 ? a : b;
        h = o == 2 ? b : a;
        if (w > nw && h > nh) return;
      }
    } else {
      w = Nearest(pw * 10), h = Nearest(ph * 10);
      if (w > nw && h > nh) return;
    }
  }
  FitScaleToPrinter(scale);
}

// Where the printer can rotate, the papers are compared without being set on it, and strictly for
// every index. Otherwise each paper is set first, because its orientation is read from the
// printer's page afterwards.
void TSetPlotLogic::ChoosePreviewPaper(double& scale, int32_t& w, int32_t& h) {
  double pw, ph;
  GetPrinterSize(pw, ph);
  w = Nearest(pw * 10), h = Nearest(ph * 10);
  GetPrinterPapers(s_.PaperStandard);
  int32_t nw, nh;
  NeededSize(scale, true, nw, nh);
  bool any = false;
  if (CanRotate) {
    for (int i = 5; i >= 0; --i) {
      if (!Available[size_t(i)]) continue;
      any = true;
      const TPaperSizeResult size = GetPaperSize(s_.PaperStandard, uint8_t(i));
      if (TryRotating(i, size.shortSide, size.longSide, nw, nh, true, false, w, h)) return;
    }
    if (!any) {
      const int32_t a = Nearest(std::max(pw, ph) * 10), b = Nearest(std::min(pw, ph) * 10);
      for (bool landscape : {true, false}) {
        OrientationText = landscape ? "Landscape" : "Portrait";
        w = landscape ? a : b;
        h = landscape ? b : a;
        if (w > nw && h > nh) return;
      }
    }
  } else {
    for (int i = 5; i >= 0; --i) {
      SetPaper(PaperCodes[size_t(i)], 0);
      const TPaperSizeResult size = GetPaperSize(s_.PaperStandard, uint8_t(i));
      const bool landscape = printer_.Page.HorzRes > printer_.Page.VertRes;
      w = landscape ? size.longSide : size.shortSide;
      h = landscape ? size.shortSide : size.longSide;
      if (w >= nw && h >= nh) return;
    }
    // SetPaper may have changed the page since the size was first read.
    GetPrinterSize(pw, ph);
    w = Nearest(pw * 10), h = Nearest(ph * 10);
  }
  FitScaleToPrinter(scale);
}

void TSetPlotLogic::FitScaleToPrinter(double& scale) {
  double pw, ph;
  GetPrinterSize(pw, ph);
  double uw = pw - s_.PaperMarginLeft - s_.PaperMarginRight;
  double uh = ph - s_.PaperMarginTop - s_.PaperMarginBottom;
  // Margins that leave less than 10 mm either way are all set to 0 in the shared settings, so they
  // stay 0 for later calculations too.
  if (uw < 10 || uh < 10) {
    ReportError(run_, "Plot Width & Height is below 10mm");
    uw = pw, uh = ph;
    s_.PaperMarginLeft = s_.PaperMarginRight = s_.PaperMarginTop = s_.PaperMarginBottom = 0;
  }
  double aw, ah;
  Area(false, aw, ah);
  // Keeps an empty area from causing a division by zero below.
  aw = std::max(aw, 1.0);
  ah = std::max(ah, 1.0);
  // The tighter side decides: an area of 400 by 280 mm at scale 1 on a usable 200 by 280 mm gives
  // min(0.5, 1) = 0.5.
  scale = std::min(uw / (aw * kMmPerPlotterUnit), uh / (ah * kMmPerPlotterUnit));
}

// ShownIndex, the sizes and the name are set whether or not the paper fits, so after a failed
// search they describe the last paper tried. Rotating papers are only compared here; the others
// are set on the printer.
bool TSetPlotLogic::TryPaperSize(int i, int32_t nw, int32_t nh) {
  ShownIndex = i;
  TPrinterPage page;
  page.pixelsX = printer_.Page.HorzRes;
  page.pixelsY = printer_.Page.VertRes;
  page.dpiX = printer_.Page.LogPixelsX;
  page.dpiY = printer_.Page.LogPixelsY;
  const TPaperSizeResult size = GetPaperSize(s_.PaperStandard, uint8_t(i), &page);
  PlotSizeX = size.shortSide;
  PlotSizeY = size.longSide;
  if (!CanRotate || i == 6) {
    if (i < 6) SetPaper(PaperCodes[size_t(i)], 0);
    if (printer_.Page.HorzRes > printer_.Page.VertRes) {
      PaperNameText = size.name + "Landscape";
      std::swap(PlotSizeX, PlotSizeY);
      return nw < PlotSizeX && nh < PlotSizeY;
    }
    PaperNameText = size.name + "Portrait";
    return PlotSizeX >= nw && PlotSizeY >= nh;
  }
  int32_t w, h;
  const bool fit = TryRotating(i, size.shortSide, size.longSide, nw, nh, false, false, w, h);
  PlotSizeX = w;
  PlotSizeY = h;
  PaperNameText = size.name + OrientationText;
  return fit;
}

// Leaves the paper's size in PlotSizeX and PlotSizeY until ComputePlotSize replaces it with the
// size of the plot.
void TSetPlotLogic::DisPaperASize() {
  OrientationText = printer_.Landscape ? "Landscape" : "Portrait";
  if (!AutoSelectPaperInUse) {
    PaperNameText = printer_.PaperName + OrientationText;
    double pw, ph;
    GetPrinterSize(pw, ph);
    PlotSizeX = Nearest(pw * 10);
    PlotSizeY = Nearest(ph * 10);
    return;
  }
  GetPrinterPapers(s_.PaperStandard);
  ShownIndex = 6;
  for (int i = 0; i < 6; ++i)
    if (Available[size_t(i)]) {
      ShownIndex = i;
      break;
    }
  int32_t nw, nh;
  NeededSize(s_.PlotScaleSetting, true, nw, nh);
  if (ShownIndex == 6) {
    TryPaperSize(6, nw, nh);
    return;
  }
  // If no paper fits, the available one with the lowest index stays shown.
  for (int i = 5; i >= 0; --i)
    if (Available[size_t(i)] && TryPaperSize(i, nw, nh)) return;
}

void TSetPlotLogic::ComputePlotSize(bool show) {
  double paperW, paperH;
  const TPrinterGeometry& g = printer_.Page;
  if (AutoSelectPaperInUse && ShownIndex < 6) {
    const TPaperSizeResult size = GetPaperSize(s_.PaperStandard, uint8_t(ShownIndex));
    paperW = size.shortSide * 0.1;
    paperH = size.longSide * 0.1;
    if (OrientationText == "Landscape") std::swap(paperW, paperH);
  } else {
    paperW = g.LogPixelsX > 0 ? g.HorzRes * 25.4 / g.LogPixelsX : 0;
    paperH = g.LogPixelsY > 0 ? g.VertRes * 25.4 / g.LogPixelsY : 0;
  }
  const double pw = paperW - s_.PaperMarginRight - s_.PaperMarginLeft;
  const double ph = paperH - s_.PaperMarginTop - s_.PaperMarginBottom;
  const uint8_t unit = s_.LengthUnitIndex;
  if (show) {
    PaperWidthText = FormatLength(unit, 2, pw) + " " + LengthUnits[unit % kLengthUnitCount].name;
    PaperHeightText = FormatLength(unit, 2, ph) + " " + LengthUnits[unit % kLengthUnitCount].name;
  }
  double aw, ah;
  const uint8_t angle = s_.PlotAngle;
  s_.PlotAngle = 1;  // the pieces first, then the turn
  Area(true, aw, ah);
  s_.PlotAngle = angle;
  const int d = s_.PlotDivideIndex;
  // The tests add up to the divisions of PlotPieces: d = 3 halves the width twice and the height
  // once. An area of 800 by 600 with d = 1 becomes 400 by 600, is turned to 600 by 400, and angle
  // 2 turns it back.
  if (d >= 1) aw /= 2;
  if (d >= 2) ah /= 2;
  if (d >= 3) aw /= 2;
  if (d >= 4) ah /= 2;
  if (d == 1 || d == 3) std::swap(aw, ah);
  if (angle == 2) std::swap(aw, ah);
  const double x = s_.PlotScaleSetting * aw * kMmPerPlotterUnit,
               y = s_.PlotScaleSetting * ah * kMmPerPlotterUnit;
  PlotTooWide = IsPrinter() && x > pw;
  PlotTooTall = IsPrinter() && y > ph;
  if (show) {
    PlotWidthText = FormatLength(unit, 2, x);
    PlotHeightText = FormatLength(unit, 2, y) + (IsPrinter() && (x > pw || y > ph) ? " *Over Size!" : "");
  }
  PlotSizeX = Nearest(x * 10);
  PlotSizeY = Nearest(y * 10);
}

// Changes the scale only while AutoScaleSetting is on. It then writes both PlotScaleSetting and
// PlotScale, so ComputePlotSize and the output work with the same value. With show false a margin
// problem is corrected without a message.
void TSetPlotLogic::ComputeAutoScale(bool show) {
  if (!s_.AutoScaleSetting) {
    if (show) ComputePlotSize(true);
    return;
  }
  double pw, ph;
  GetPrinterSize(pw, ph);
  PlotSizeX = Nearest(pw * 10);
  PlotSizeY = Nearest(ph * 10);
  double uw = pw - s_.PaperMarginLeft - s_.PaperMarginRight;
  double uh = ph - s_.PaperMarginTop - s_.PaperMarginBottom;
  if (uw < 10 || uh < 10) {
    if (show) ReportError(run_, "Plot Width & Height is below 10mm");
    uw = pw, uh = ph;
    s_.PaperMarginLeft = s_.PaperMarginRight = s_.PaperMarginTop = s_.PaperMarginBottom = 0;
  }
  double aw, ah;
  Area(false, aw, ah);
  aw = std::max(aw, 1.0);
  ah = std::max(ah, 1.0);
  s_.PlotScaleSetting = std::min(uw / (aw * kMmPerPlotterUnit), uh / (ah * kMmPerPlotterUnit));
  s_.PlotScale = s_.PlotScaleSetting;
  if (show) ComputePlotSize(true);
}

void TSetPlotLogic::UpdateDeviceControls() {
  if (!IsPrinter()) {
    s_.AutoScaleSetting = false;
    s_.PlotPositionX = 0;
    s_.PlotPositionY = 2;
  }
  // Read after the plotter branch has cleared AutoScaleSetting. Paper is selected only for an
  // undivided plot at a fixed scale, since auto scale fits the plot to the paper instead.
  AutoSelectPaperInUse =
      s_.AutoSelectPaperSetting && IsPrinter() && !s_.AutoScaleSetting && s_.PlotDivideIndex == 0;
}

}  // namespace kv
