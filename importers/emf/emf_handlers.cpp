// The record handler table and the mapping handlers. Each area of records
// (drawing, paths and clipping, text, raster) enters its handlers in
// MakeTable; a type without a handler is played only.
#include <cmath>
#include <utility>

#include "importers/emf/emf_converter.h"
#include "importers/emf/emf_drawing.h"
#include "importers/emf/emf_raster.h"
#include "model/plotter_units.h"

namespace kv {

namespace {

constexpr std::array<TEmfHandler, kEmfHandlerSlots> MakeTable() {
  std::array<TEmfHandler, kEmfHandlerSlots> t{};
  // mapping
  t[emrSetWindowExtEx] = &HandleSetWindowExt;
  t[emrSetWindowOrgEx] = &HandleSetWindowOrg;
  t[emrSetViewportExtEx] = &HandleSetViewportExt;
  t[emrSetViewportOrgEx] = &HandleSetViewportOrg;
  t[emrSetMapMode] = &HandleSetMapMode;
  t[emrScaleViewportExtEx] = &HandleScaleViewportExt;
  t[emrScaleWindowExtEx] = &HandleScaleWindowExt;
  // paths and clipping
  t[emrBeginPath] = &HandleBeginPath;
  t[emrEndPath] = &HandleEndPath;
  t[emrAbortPath] = &HandleAbortPath;
  t[emrCloseFigure] = &HandleCloseFigure;
  t[emrStrokePath] = &HandleStrokePath;
  t[emrFillPath] = &HandleFillPath;
  t[emrStrokeAndFillPath] = &HandleFillPath;
  t[emrWidenPath] = &HandleWidenPath;
  t[emrIntersectClipRect] = &HandleIntersectClipRect;
  t[emrSelectClipPath] = &HandleSelectClip;
  t[emrExtSelectClipRgn] = &HandleSelectClip;
  t[emrRestoreDc] = &HandleRestoreDc;
  // drawing records, pens, brushes and attributes (emf_drawing.cpp)
  EnterDrawingHandlers(t);
  // text
  t[emrExtCreateFontIndirectW] = &HandleExtCreateFontIndirectW;
  t[emrSetTextColor] = &HandleSetTextColor;
  t[emrExtTextOutA] = &HandleExtTextOut;
  t[emrExtTextOutW] = &HandleExtTextOut;
  t[emrPolyTextOutA] = &HandlePolyTextOut;
  t[emrPolyTextOutW] = &HandlePolyTextOut;
  // raster images and pattern brushes (emf_raster.cpp)
  t[emrBitBlt] = &HandleBitBlt;
  t[emrStretchBlt] = &HandleBitBlt;
  t[emrStretchDiBits] = &HandleStretchDiBits;
  t[emrCreateMonoBrush] = &HandleCreatePatternBrush;
  t[emrCreateDibPatternBrushPt] = &HandleCreatePatternBrush;
  return t;
}

constexpr std::array<TEmfHandler, kEmfHandlerSlots> kHandlers = MakeTable();

bool ExtentMode(const TEmfConverter& c) { return c.MapMode == kMmIsotropic || c.MapMode == kMmAnisotropic; }

// Millimetres per logical unit of the metric and English map modes.
double UnitOfMapMode(int32_t mode) {
  switch (mode) {
    case kMmLoMetric: return 0.1;
    case kMmHiMetric: return 0.01;
    case kMmLoEnglish: return 0.254;
    case kMmHiEnglish: return 0.0254;
    case kMmTwips: return 25.4 / 1440.0;
    default: return 0.0;
  }
}

// The window from its origin and extent.
void WindowFromExtent(TEmfConverter& c) {
  c.x1 = double(c.windowOrgX);
  c.x2 = double(c.windowOrgX + c.windowExtX);
  c.y1 = double(c.windowOrgY);
  c.y2 = double(c.windowOrgY + c.windowExtY);
}

// (extent - origin) / denominator x numerator + origin, rounded.
int64_t ScaledExtent(int64_t extent, int64_t origin, int32_t num, int32_t denom) {
  return RndInt(double(extent - origin) / double(denom) * double(num)) + origin;
}

}  // namespace

const std::array<TEmfHandler, kEmfHandlerSlots>& EmfHandlerTable() { return kHandlers; }

void HandleSetMapMode(TEmfConverter& c, const TEmfRecordView& r) {
  TEmr1 rec;
  if (!r.Fixed(rec)) return;
  const auto mode = int32_t(rec.value);
  if (mode == kMmText) {
    c.MapDevicePixels();
  } else if (mode >= kMmLoMetric && mode <= kMmTwips) {
    c.OrientScaling(1, 1);
    // The window's origin at the viewport origin, also after a mapping
    // that ran y the other way.
    c.P1x = c.viewportOrgX;
    c.P1y = c.viewportOrgY;
    c.SetMappingUnit(UnitOfMapMode(mode));
  } else if (mode == kMmIsotropic || mode == kMmAnisotropic) {
    c.PlaceP2FromExtents();
    if (c.x1 > c.x2) std::swap(c.x1, c.x2);
    if (c.y1 > c.y2) std::swap(c.y1, c.y2);
    c.EmitScaling();
  } else {
    c.MapMode = mode;
    return;
  }
  c.MapMode = mode;
  c.MapModeSet = true;
}

void HandleSetWindowExt(TEmfConverter& c, const TEmfRecordView& r) {
  TEmr2 rec;
  if (!ExtentMode(c) || !r.Fixed(rec)) return;
  c.windowExtX = rec.x;
  c.windowExtY = rec.y;
  WindowFromExtent(c);
}

void HandleScaleWindowExt(TEmfConverter& c, const TEmfRecordView& r) {
  TEmrScaleExt rec;
  if (!ExtentMode(c) || !r.Fixed(rec) || rec.xDenom == 0 || rec.yDenom == 0) return;
  c.windowExtX = ScaledExtent(c.windowExtX, c.windowOrgX, rec.xNum, rec.xDenom);
  c.windowExtY = ScaledExtent(c.windowExtY, c.windowOrgY, rec.yNum, rec.yDenom);
  WindowFromExtent(c);
}

void HandleSetWindowOrg(TEmfConverter& c, const TEmfRecordView& r) {
  TEmr2 rec;
  if (!r.Fixed(rec)) return;
  // The record sets the origin: the window moves by the difference.
  const int64_t dx = int64_t(rec.x) - c.windowOrgX, dy = int64_t(rec.y) - c.windowOrgY;
  c.windowOrgX = rec.x;
  c.windowOrgY = rec.y;
  c.x1 += double(dx);
  c.x2 += double(dx);
  c.y1 += double(dy);
  c.y2 += double(dy);
  c.EmitScaling();
}

void HandleSetViewportExt(TEmfConverter& c, const TEmfRecordView& r) {
  TEmr2 rec;
  if (!ExtentMode(c) || !r.Fixed(rec)) return;
  const TEmfConvertOptions& o = c.Options();
  c.viewportExtX = RndInt(double(rec.x) * kPlotterUnitsPerMm / c.px * o.scaleX);
  c.viewportExtY = RndInt(double(rec.y) * kPlotterUnitsPerMm / c.py * o.scaleY);
  c.PlaceP2FromExtents();
  c.EmitScaling();
}

void HandleSetViewportOrg(TEmfConverter& c, const TEmfRecordView& r) {
  TEmr2 rec;
  if (!r.Fixed(rec)) return;
  const TEmfConvertOptions& o = c.Options();
  // The record sets the origin (device pixels, y downwards; plotter y runs
  // upwards): the mapping moves by the difference and is written at once,
  // since no later record need write it.
  const int64_t ox = RndInt(double(rec.x) * kPlotterUnitsPerMm / c.px * o.scaleX);
  const int64_t oy = -RndInt(double(rec.y) * kPlotterUnitsPerMm / c.py * o.scaleY);
  const int64_t dx = ox - c.viewportOrgX, dy = oy - c.viewportOrgY;
  c.viewportOrgX = ox;
  c.viewportOrgY = oy;
  c.P1x += dx;
  c.P2x += dx;
  c.P1y += dy;
  c.P2y += dy;
  if (dx != 0 || dy != 0) c.EmitScaling();
}

void HandleScaleViewportExt(TEmfConverter& c, const TEmfRecordView& r) {
  TEmrScaleExt rec;
  if (!ExtentMode(c) || !r.Fixed(rec) || rec.xDenom == 0 || rec.yDenom == 0) return;
  if (c.MapMode == kMmIsotropic && (rec.xNum != rec.yNum || rec.xDenom != rec.yDenom)) return;
  c.viewportExtX = ScaledExtent(c.viewportExtX, c.viewportOrgX, rec.xNum, rec.xDenom);
  // (the origin in device terms, y downwards)
  c.viewportExtY = ScaledExtent(c.viewportExtY, -c.viewportOrgY, rec.yNum, rec.yDenom);
  c.PlaceP2FromExtents();
  c.EmitScaling();
}

}  // namespace kv
