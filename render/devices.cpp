#include "render/devices.h"

#include <algorithm>
#include <cmath>

#include "model/numeric.h"
#include "render/drawing_window.h"

namespace kv {

namespace {

int32_t RoundI(double v) { return RoundClamp(v, -400000000, 400000000); }

}  // namespace

// The devices that draw on a device context: the window, the metafiles and
// the bitmap (printers join them with the output sequence).
class TCanvasDevice : public TDevice {
 public:
  explicit TCanvasDevice(TOutputDevice kind) : kind_(kind) {}
  TOutputDevice Kind() const override { return kind_; }

  void CentredToDevice(const TKorvane2Form& f, double cx, double cy, double& X, double& Y) const override {
    X = cx + f.view.HalfWidth;
    Y = f.view.HalfHeight - cy;
    if (kind_ == odBitmap) {
      X += OutputState().DeviceOffsetX;
      Y += OutputState().DeviceOffsetY;
    }
  }

  uint32_t PenColor(const TKorvane2Form& f, uint32_t c) const override {
    const TColorRules rules = f.ColorRules();
    const TSettings& s = f.settings();
    switch (kind_) {
      case odScreen: return s.BlackPenDisplay ? rules.B(c) : rules.S(c);
      case odColorMetafile: return rules.O(c);
      case odMonoMetafile: return rules.B(c);
      case odBitmap: {
        const TOutputState& o = OutputState();
        const bool colour = (o.BitmapIsWindowPicture && !s.BlackPenDisplay) ||
                            (!o.BitmapIsWindowPicture && !s.BlackPenOutput && RenderOptions().BitmapColorDepth != 1);
        return colour ? rules.O(c) : rules.B(c);
      }
      default: return s.BlackPenOutput ? rules.B(c) : rules.O(c);  // printers
    }
  }

  // True when the device's all-pen-16 setting keeps the reset width.
  bool Pen16(const TKorvane2Form& f) const {
    const bool screenGroup = kind_ == odScreen || IsMetafile(kind_) ||
                             (kind_ == odBitmap && OutputState().BitmapIsWindowPicture);
    return screenGroup ? f.settings().PenWidth16OnDisplay : RenderOptions().PenWidth16OnOutput;
  }

  void SelectPen(TKorvane2Form& f, int n, double w) override {
    w = std::max(w, RenderOptions().MinimumPenWidth * 0.01);
    f.canvasPen.color = PenColor(f, f.pens().PenColors[n]);
    if (!Pen16(f)) {
      const TOutputState& o = OutputState();
      double p;
      if (kind_ == odBitmap) {
        p = w * o.DeviceUnitsPerMm;
        f.PenWidthUnits = p / o.DeviceUnitsPerMm * 40;
      } else if (IsPrinter(kind_)) {
        p = w * o.DeviceUnitsPerMm * o.PlotScale;
        f.PenWidthUnits = p * 40 / o.DeviceUnitsPerMm / o.PlotScale;
      } else {
        p = w * 40 * f.view.Scale;
        f.PenWidthUnits = p / f.view.Scale;
      }
      f.DevicePenWidth = RoundI(p);
      f.canvasPen.width = RoundI(p + 0.6);
    }
    f.ApplyCanvasPen();
  }

  void ResetPen(TKorvane2Form& f) override {
    const TOutputState& o = OutputState();
    const double w16 = f.pens().PenWidths[16] * 0.01;
    f.canvasPen.color = f.inkColor;
    int32_t width;
    if (kind_ == odBitmap) {
      width = RoundI(w16 * o.DeviceUnitsPerMm);
      f.PenWidthUnits = width / o.DeviceUnitsPerMm * 40;
    } else if (IsPrinter(kind_)) {
      width = RoundI(w16 * o.DeviceUnitsPerMm * o.PlotScale);
      f.PenWidthUnits = width * 40 / o.DeviceUnitsPerMm / o.PlotScale;
    } else {
      width = RoundI(f.pens().PenWidths[16] * 0.4 * f.view.Scale);
      f.PenWidthUnits = width / f.view.Scale;
    }
    f.DevicePenWidth = width;
    f.canvasPen.width = width;
    f.ApplyCanvasPen();
  }

  void LineTo(TKorvane2Form& f, int32_t cx, int32_t cy) override {
    if (TDeviceContext* dc = Canvas(f)) {
      double X, Y;
      CentredToDevice(f, cx, cy, X, Y);
      dc->LineTo(RoundI(X), RoundI(Y));
    }
  }
  void MoveTo(TKorvane2Form& f, int32_t cx, int32_t cy) override {
    if (TDeviceContext* dc = Canvas(f)) {
      double X, Y;
      CentredToDevice(f, cx, cy, X, Y);
      dc->MoveTo(RoundI(X), RoundI(Y));
    }
  }

  TDeviceContext* Canvas(TKorvane2Form& f) const override {
    switch (kind_) {
      case odScreen: return &f.BackBuffer();
      case odBitmap: return f.renderBitmap ? f.renderBitmap : &f.BackBuffer();
      case odColorMetafile:
      case odMonoMetafile: return f.metafileCanvas;
      default: return nullptr;  // printers come with the output sequence
    }
  }

  bool BackgroundColor(const TKorvane2Form& f, uint32_t& color) const override {
    const uint32_t back = f.pens().PenTableColors[f.settings().BackgroundColor];
    switch (kind_) {
      case odScreen: return false;
      case odColorMetafile: color = back; return true;
      case odMonoMetafile: color = f.paperColor; return true;
      case odBitmap: color = RenderOptions().BitmapColorDepth == 1 ? f.paperColor : back; return true;
      default: color = f.settings().BlackPenOutput ? f.paperColor : back; return true;
    }
  }

 private:
  TOutputDevice kind_;
};

// A device whose writer is not part of this build: it draws nothing.
class TNullDevice final : public TDevice {
 public:
  explicit TNullDevice(TOutputDevice kind) : kind_(kind) {}
  TOutputDevice Kind() const override { return kind_; }
  void CentredToDevice(const TKorvane2Form&, double cx, double cy, double& X, double& Y) const override {
    const TOutputState& o = OutputState();
    X = cx * o.MmPerDeviceUnit * o.DeviceUnitsPerMm + o.DeviceOffsetX;
    Y = cy * o.MmPerDeviceUnit * o.DeviceUnitsPerMm + o.DeviceOffsetY;
  }
  uint32_t PenColor(const TKorvane2Form&, uint32_t c) const override { return c; }
  void SelectPen(TKorvane2Form&, int, double) override {}
  void ResetPen(TKorvane2Form&) override {}
  void LineTo(TKorvane2Form&, int32_t, int32_t) override {}
  void MoveTo(TKorvane2Form&, int32_t, int32_t) override {}

 private:
  TOutputDevice kind_;
};

TDevice& DeviceFor(TOutputDevice d) {
  static TCanvasDevice screen(odScreen), colorMeta(odColorMetafile), monoMeta(odMonoMetafile),
      printerFine(odPrinterFine), printerRough(odPrinterRough), bitmap(odBitmap);
  static TNullDevice plotter1(odPlotter1), plotter2(odPlotter2), pdf(odPdf), dxf(odDxf), iges(odIges),
      comment(odComment), sxf(odSxf);
  switch (d) {
    case odScreen: return screen;
    case odColorMetafile: return colorMeta;
    case odMonoMetafile: return monoMeta;
    case odPrinterFine: return printerFine;
    case odPrinterRough: return printerRough;
    case odPlotter1: return plotter1;
    case odPlotter2: return plotter2;
    case odBitmap: return bitmap;
    case odPdf: return pdf;
    case odDxf: return dxf;
    case odIges: return iges;
    case odComment: return comment;
    case odSxf: return sxf;
  }
  return screen;
}

TRenderOptions& RenderOptions() {
  static TRenderOptions o;
  return o;
}

TOutputState& OutputState() {
  static TOutputState s;
  return s;
}

}  // namespace kv
