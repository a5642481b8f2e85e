// The IGES export's device: the renderer's strokes, arcs, circles and
// labels handed to the 80-column writer (exporters/iges/iges_export).
#include <cmath>

#include "exporters/iges/iges_export.h"
#include "model/plotter_units.h"
#include "render/devices.h"
#include "render/output_sequence.h"
#include "render/text_renderer.h"
#include "text/charset.h"

namespace kv {

TIgesDevice::~TIgesDevice() = default;

bool TIgesDevice::OpenPage(TRenderContext& rc, const std::string& path,
                           std::function<void(const std::string&)> report) {
  Sync(rc);
  iges_->Report = std::move(report);
  finishError_ = 0;
  path_ = path;
  rastersLeftOut_ = 0;
  const TViewTransform& v = rc.view;
  return iges_->BeginIgesFile(path, v.PlainX0, v.Y0, v.PlainX1, v.Y1) == 0;
}

void TIgesDevice::Sync(TRenderContext& rc) {
  TIgesEnv& e = iges_->env;
  const TOutputJob& o = rc.job();
  e.PenColors = rc.settings().IgesPenColors;
  e.RenderExportScale = o.OutputScale;
  e.DeviceUnitsPerMm = o.DeviceUnitsPerMm;
  e.OutputFitFactor = o.MmPerDeviceUnit;
  e.ViewMirrored = rc.ViewMirrored();
  e.CurrentPen = rc.CurrentPen;
  e.CurrentLineType = rc.currentLineType;
  e.CurrentPenWidth = PenWidthUnits;
}

void TIgesDevice::SelectPen(TRenderContext& rc, int, double w) {
  // Every pen as wide as pen 16: the page start's width stays.
  if (!rc.settings().PenWidth16OnOutput) PenWidthUnits = w * kPlotterUnitsPerMm;
}

void TIgesDevice::SetDrawingLevel(uint8_t level) { iges_->SetIgesLevel(level); }

void TIgesDevice::MoveTo(TRenderContext& rc, int32_t cx, int32_t cy) {
  const double k = rc.job().MmPerDeviceUnit;
  PlotPoint(rc, 3, cx * k, cy * k);
}

void TIgesDevice::LineTo(TRenderContext& rc, int32_t cx, int32_t cy) {
  const double k = rc.job().MmPerDeviceUnit;
  PlotPoint(rc, 2, cx * k, cy * k);
}

void TIgesDevice::EmitPoint(TRenderContext& rc, int code, double x, double y) {
  Sync(rc);
  iges_->PlotIgesPolyline(code, x, y);
}

void TIgesDevice::FinishOutput(TRenderContext&) {
  if (!iges_->IsOpen()) return;
  finishError_ = iges_->EndIgesFile();
  const int capped = iges_->WidthsCapped();
  // A pen wider than the format's largest weight is drawn thinner by every
  // reader of the file: said, as what is left out is.
  if (finishError_ == 0 && capped > 0 && iges_->Report)
    iges_->Report(path_ + " : " + std::to_string(capped) +
                  " line(s) wider than 5 mm written 5 mm wide: the largest IGES line weight.");
  if (rastersLeftOut_ > 0 && iges_->Report)
    iges_->Report(path_ + " : " + std::to_string(rastersLeftOut_) +
                  " raster image(s) left out: raster images in IGES files are not available in this build.");
}

bool TIgesDevice::TakesRasterBlocks(const TRenderContext&) const {
  ++rastersLeftOut_;
  return false;
}

void TIgesDevice::DrawArc(TRenderContext& rc, bool scaled, bool ccw, double xf, double yf, double cx,
                          double cy, double r, double a0, double a1) {
  if (!UniformScale(scaled, xf, yf) || a0 == a1 || !(r > 0)) {
    TDevice::DrawArc(rc, scaled, ccw, xf, yf, cx, cy, r, a0, a1);
    return;
  }
  const double end = DirectedArcEnd(ccw, a0, a1);
  Sync(rc);
  const TViewTransform& v = rc.view;
  const double radius = scaled ? r * std::fabs(xf) : r;
  if (std::fabs(end - a0) >= 360) {
    iges_->WriteIgesCircle(cx, cy, radius, v.Scale, v.OffsetX, v.OffsetY);
  } else {
    // The writer takes the counterclockwise sweep from the smaller angle.
    iges_->WriteIgesArc(scaled, xf, yf, cx, cy, radius, std::min(a0, end), std::max(a0, end), v.Scale,
                        v.OffsetX, v.OffsetY);
  }
  // The renderer's pen goes to the arc's end.
  const double sx = scaled ? xf : 1.0, sy = scaled ? yf : 1.0;
  const double rad = end * 3.14159265358979323846 / 180;
  rc.lines().MoveToWorld(cx + sx * r * std::cos(rad), cy + sy * r * std::sin(rad));
}

void TIgesDevice::DrawCircle(TRenderContext& rc, bool scaled, double xf, double yf, double cx, double cy,
                             double r) {
  if (!UniformScale(scaled, xf, yf) || !(r > 0)) {
    TDevice::DrawCircle(rc, scaled, xf, yf, cx, cy, r);
    return;
  }
  Sync(rc);
  const TViewTransform& v = rc.view;
  iges_->WriteIgesCircle(cx, cy, scaled ? r * std::fabs(xf) : r, v.Scale, v.OffsetX, v.OffsetY);
}

void TIgesDevice::WriteLabelLine(TRenderContext& rc, txtdatatyp& line, int32_t wx, int32_t wy,
                                 uint8_t charset, double lineLength) {
  Sync(rc);
  line.x = wx;
  line.y = wy;
  const TViewTransform& v = rc.view;
  WriteIgesText(rc.CurrentPen, line, charset, v.Scale, v.OffsetX, v.OffsetY, lineLength);
}

void TIgesDevice::WriteIgesText(int pen, const txtdatatyp& rec, uint8_t charset, double scale, double offsetX,
                                double offsetY, double lineLength) {
  // Texts of a double-byte character set (by the font or by the label's
  // set) are written in hexadecimal, Shift-JIS as JIS codes.
  if (IsDoubleByteLabelSet(rec.charSet) && DoubleByteCharsetOfSet(rec.charSet) != 0)
    charset = DoubleByteCharsetOfSet(rec.charSet);
  const bool doubleByte = IsDoubleByteCharset(charset);
  iges_->WriteIgesText(pen, rec, charset, doubleByte ? 4 : 1, lineLength, scale, offsetX, offsetY);
}

}  // namespace kv
