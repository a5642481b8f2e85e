#include "render/devices.h"

#include <algorithm>
#include <cmath>

#include "exporters/iges/iges_export.h"
#include "model/numeric.h"
#include "model/plotter_units.h"
#include "platform/printer.h"
#include "render/output_sequence.h"
#include "render/text_frame.h"

namespace kv {

namespace {

int32_t RoundI(double v) { return RoundClamp(v, -400000000, 400000000); }
int32_t RoundEvenI(double v) { return RoundClamp(RoundEven(v), -2000000000, 2000000000); }
// Widths of the search results' pen.
int32_t OverlayWidth(double v) { return RoundClamp(v, 0, 100000); }

}  // namespace

// ---- the base: a device that draws nothing ------------------------------------

// The transform of the DXF, IGES and SXF writers, and the placeholder one
// of the other writers' devices until they land.
void TDevice::CentredToDevice(const TRenderContext& rc, double cx, double cy, double& X, double& Y) const {
  const TOutputJob& o = rc.job();
  X = cx * o.MmPerDeviceUnit * o.DeviceUnitsPerMm + o.DeviceOffsetX;
  Y = cy * o.MmPerDeviceUnit * o.DeviceUnitsPerMm + o.DeviceOffsetY;
}
bool TDevice::CentredShift(const TRenderContext&, TCentredShift&) const { return false; }
uint32_t TDevice::PenColor(const TRenderContext&, uint32_t c) const { return c; }
void TDevice::SelectPen(TRenderContext&, int, double) {}
void TDevice::ResetPen(TRenderContext&) {}
TDeviceContext* TDevice::Canvas(TRenderContext&) const { return nullptr; }
bool TDevice::BackgroundColor(const TRenderContext&, uint32_t&) const { return false; }
bool TDevice::DrawsWindowPicture(const TRenderContext&) const { return false; }
void TDevice::QueryOverlayPen(const TRenderContext&, TDcPen&) const {}
int32_t TDevice::WidenedPenWidth(const TRenderContext&, double) const { return canvasPen.width; }
void TDevice::MoveTo(TRenderContext&, int32_t, int32_t) {}
void TDevice::LineTo(TRenderContext&, int32_t, int32_t) {}
void TDevice::ResetClipWindow(TRenderContext&, const std::array<int32_t, 4>&) {}
void TDevice::ClipToWindow(TRenderContext&, const std::array<int32_t, 4>&) {}
void TDevice::FillPolygon(TRenderContext&, uint32_t, bool) {}
void TDevice::FillRectangle(TRenderContext&, double, double, double, double) {}
bool TDevice::WriteRectangleFill(TRenderContext&, double, double, double, double) { return false; }
void TDevice::BeginBlock(TRenderContext&, bool) {}
void TDevice::EndBlock(TRenderContext&, bool) {}
TDeviceBlock::TDeviceBlock(TRenderContext& rc, bool fill) : rc_(rc), fill_(fill) {
  rc.Device().BeginBlock(rc, fill);
}
TDeviceBlock::~TDeviceBlock() { rc_.Device().EndBlock(rc_, fill_); }
void TDevice::DrawArc(TRenderContext& rc, bool scaled, bool ccw, double xf, double yf, double cx, double cy,
                      double r, double a0, double a1) {
  rc.lines().DrawArcChords(scaled, ccw, xf, yf, cx, cy, r, a0, a1);
}
void TDevice::DrawCircle(TRenderContext& rc, bool scaled, double xf, double yf, double cx, double cy,
                         double r) {
  rc.lines().DrawCircleChords(scaled, xf, yf, cx, cy, r);
}
bool TDevice::TakesRasterBlocks(const TRenderContext&) const { return true; }
void TDevice::StartRasterLayer(TRenderContext&) {}
void TDevice::DrawRasterBlock(TRenderContext&, const TRasterImage&) {}
// The preview of plot output whose labels the program draws shows stroke
// text, whatever the device.
bool TDevice::StrokeTextOnly(const TRenderContext& rc, const txtdatatyp&) const {
  const TOutputJob& o = rc.job();
  return o.LabelsByProgram && o.PreviewMode &&
         (o.PreviewDevice == odPlotter1 || o.PreviewDevice == odPlotter2);
}
bool TDevice::WritesLabels(const TRenderContext&) const { return false; }
void TDevice::DrawFontText(TTextFrame& t) { t.DrawCanvasFontText(); }
void TDevice::WriteLabelLine(TTextFrame& t) { t.SkipLine(); }
void TDevice::StartPage(TRenderContext&) {}
void TDevice::StartPageScaling(TRenderContext&) {}
void TDevice::StartRecords(TRenderContext&) {}
void TDevice::LineTypeChanged(TRenderContext&, int32_t, int32_t) {}
void TDevice::EmitPoint(TRenderContext&, int, double, double) {}
void TDevice::FinishOutput(TRenderContext&) {}
bool TDevice::AttachPrintDocument(std::unique_ptr<TPrintDocument>) { return false; }
bool TDevice::WriteFill(TRenderContext&, uint32_t, uint8_t) { return false; }
bool TDevice::WriteEdge(TRenderContext&, uint32_t, bool) { return false; }
bool TDevice::TakeEdge(TRenderContext&, uint32_t) { return false; }
bool TDevice::FillWorldShape(TRenderContext&, const int32_t*, int) { return false; }
bool TDevice::ConvertLabel(TTextFrame&) { return false; }
TPlotterDevice* TDevice::PlotWriter() { return nullptr; }
int TDevice::BeginOutput(TRenderContext&, const TRunState&, const TPlotTarget&) { return 0; }
TCommentFills TDevice::CommentFills() const { return TCommentFills::Draw; }
void TDevice::SetPageOverprint(bool) {}
bool TDevice::PrintDocumentFailed() const { return false; }
void TDevice::SetDrawingLevel(uint8_t) {}

// ---- the canvas devices ----------------------------------------------------------

namespace {

// The devices that draw on a device context: the window, the metafiles, the
// printers and the bitmap. They share the client transform, the canvas pen
// and the lines; each says how wide a pen is, which colour rule it takes
// and which surface it draws on.
class TCanvasDevice : public TDevice {
 public:
  using TDevice::TDevice;

  void CentredToDevice(const TRenderContext& rc, double cx, double cy, double& X, double& Y) const override {
    X = cx + rc.view.HalfWidth;
    Y = rc.view.HalfHeight - cy;
  }

  void SelectPen(TRenderContext& rc, int n, double w) override {
    w = std::max(w, rc.job().MinimumPenWidth * 0.01);
    canvasPen.color = PenColor(rc, rc.job().PenColors[n]);
    if (!Pen16(rc)) {
      double p, units;
      PenWidthOf(rc, w, p, units);
      PenWidthUnits = units;
      DevicePenWidth = RoundI(p);
      canvasPen.width = RoundI(p + 0.6);
    }
    ApplyPen(rc);
  }

  void ResetPen(TRenderContext& rc) override {
    canvasPen.color = rc.inkColor;
    double units;
    const int32_t width = ResetPenWidth(rc, units);
    PenWidthUnits = units;
    DevicePenWidth = width;
    canvasPen.width = width;
    ApplyPen(rc);
  }

  void LineTo(TRenderContext& rc, int32_t cx, int32_t cy) override {
    if (TDeviceContext* dc = Canvas(rc)) {
      double X, Y;
      CentredToDevice(rc, cx, cy, X, Y);
      dc->LineTo(RoundI(X), RoundI(Y));
    }
  }
  void MoveTo(TRenderContext& rc, int32_t cx, int32_t cy) override {
    if (TDeviceContext* dc = Canvas(rc)) {
      double X, Y;
      CentredToDevice(rc, cx, cy, X, Y);
      dc->MoveTo(RoundI(X), RoundI(Y));
    }
  }

  int32_t WidenedPenWidth(const TRenderContext&, double factor) const override {
    return std::max(1, RoundEvenI(std::max(1, canvasPen.width) * factor));
  }

  void DrawRasterBlock(TRenderContext& rc, const TRasterImage& node) override {
    rc.raster().DrawRasterOnCanvas(node, RasterStyle(rc));
  }
  void ResetClipWindow(TRenderContext& rc, const std::array<int32_t, 4>& w) override {
    TDeviceContext* dc = Canvas(rc);
    if (!dc) return;
    if (Caps().clipsToClient)
      dc->ResetClip();
    else
      dc->SetClipRect(w[0], w[1], w[2] + 1, w[3] + 1);
  }
  void ClipToWindow(TRenderContext& rc, const std::array<int32_t, 4>& w) override {
    TDeviceContext* dc = Canvas(rc);
    if (!dc) return;
    // Within the surface.
    const int32_t x0 = std::max(w[0], 0), y0 = std::max(w[1], 0);
    const int32_t x1 = std::min(w[2], dc->Width()), y1 = std::min(w[3], dc->Height());
    dc->ResetClip();
    dc->SetClipRect(x0, y0, std::max(x0, x1), std::max(y0, y1));
  }
  void FillPolygon(TRenderContext& rc, uint32_t polygon, bool nonzero) override {
    rc.fills().FillPolygonOnDevice(polygon, nonzero);
  }
  void FillRectangle(TRenderContext& rc, double left, double bottom, double right, double top) override {
    rc.fills().FillRectangleOnDevice(left, bottom, right, top);
  }

 protected:
  void ApplyPen(TRenderContext& rc) {
    if (TDeviceContext* dc = Canvas(rc)) dc->SetPen(canvasPen);
  }
  // The device width p of a pen w mm wide and that width in plotter units.
  virtual void PenWidthOf(const TRenderContext& rc, double w, double& p, double& units) const = 0;
  // The reset pen's device width and its width in plotter units.
  virtual int32_t ResetPenWidth(const TRenderContext& rc, double& units) const = 0;
  // The all-pen-16 setting of the device's group keeps the reset width.
  virtual bool Pen16(const TRenderContext& rc) const = 0;
  virtual TRasterStyle RasterStyle(const TRenderContext& rc) const = 0;
};

TDeviceCaps CanvasCaps() {
  TDeviceCaps c;
  c.hasCanvas = true;
  c.shapesWideLines = true;
  c.fillsRectangles = true;
  c.fillsPolygons = true;
  c.clips = true;
  return c;
}

// The window and the metafiles: pens sized by the zoom.
class TViewDevice : public TCanvasDevice {
 public:
  using TCanvasDevice::TCanvasDevice;

 protected:
  void PenWidthOf(const TRenderContext& rc, double w, double& p, double& units) const override {
    p = w * kPlotterUnitsPerMm * rc.view.Scale;
    units = p / rc.view.Scale;
  }
  int32_t ResetPenWidth(const TRenderContext& rc, double& units) const override {
    const int32_t width = RoundI(rc.pens().PenWidths[16] * 0.4 * rc.view.Scale);
    units = width / rc.view.Scale;
    return width;
  }
  bool Pen16(const TRenderContext& rc) const override { return rc.settings().PenWidth16OnDisplay; }

  static TDeviceCaps ViewCaps() {
    TDeviceCaps c = CanvasCaps();
    c.chords = TChordRule::ByZoom;
    c.displayMinDot = true;
    c.fineFillArcs = true;
    return c;
  }
};

class TScreenDevice final : public TViewDevice {
 public:
  TScreenDevice() : TViewDevice(odScreen, ScreenCaps()) {}
  uint32_t PenColor(const TRenderContext& rc, uint32_t c) const override {
    const TColorRules rules = rc.ColorRules();
    return rc.settings().BlackPenDisplay ? rules.B(c) : rules.S(c);
  }
  TDeviceContext* Canvas(TRenderContext& rc) const override { return &rc.BackBuffer(); }
  bool DrawsWindowPicture(const TRenderContext&) const override { return true; }

 protected:
  TRasterStyle RasterStyle(const TRenderContext& rc) const override {
    TRasterStyle s;
    s.blackWhite = rc.settings().BlackPenDisplay;
    s.windowPicture = s.crop = s.fromDib = s.clientCorners = true;
    return s;
  }

 private:
  static TDeviceCaps ScreenCaps() {
    TDeviceCaps c = ViewCaps();
    c.clipsToClient = true;
    c.showsBackPen = true;
    c.keepsToSurface = true;
    return c;
  }
};

class TMetafileDevice final : public TViewDevice {
 public:
  explicit TMetafileDevice(bool monochrome)
      : TViewDevice(monochrome ? odMonoMetafile : odColorMetafile, MetafileCaps()), mono_(monochrome) {}
  uint32_t PenColor(const TRenderContext& rc, uint32_t c) const override {
    const TColorRules rules = rc.ColorRules();
    return mono_ ? rules.B(c) : rules.O(c);
  }
  TDeviceContext* Canvas(TRenderContext& rc) const override { return rc.job().Surface; }
  bool BackgroundColor(const TRenderContext& rc, uint32_t& color) const override {
    color = mono_ ? rc.paperColor : rc.pens().PenTableColors[rc.settings().BackgroundColor];
    return true;
  }
  void QueryOverlayPen(const TRenderContext& rc, TDcPen& pen) const override {
    if (mono_) pen.color = rc.inkColor;
  }

 protected:
  TRasterStyle RasterStyle(const TRenderContext& rc) const override {
    TRasterStyle s;
    s.blackWhite = mono_ || rc.settings().BlackPenDisplay;
    s.crop = s.clientCorners = true;
    return s;
  }

 private:
  static TDeviceCaps MetafileCaps() {
    TDeviceCaps c = ViewCaps();
    c.noCharacterExtra = true;
    return c;
  }
  bool mono_;
};

// Printers and the print preview: pens in printer units at the plot scale.
// They draw on the printer document of the output sequence, or on the
// preview page (the job's surface). Their logical units are the printer's
// (0.001 inch or 0.1 mm, y upwards) less the device offset.
class TPrinterDevice final : public TCanvasDevice {
 public:
  explicit TPrinterDevice(TOutputDevice kind) : TCanvasDevice(kind, PrinterCaps()) {}
  TDeviceContext* Canvas(TRenderContext& rc) const override {
    return document_ ? &document_->Canvas() : rc.job().Surface;
  }
  void CentredToDevice(const TRenderContext& rc, double cx, double cy, double& X, double& Y) const override {
    const TOutputJob& o = rc.job();
    double x = cx * o.MmPerDeviceUnit, y = cy * o.MmPerDeviceUnit;
    // The preview page's y axis runs downward.
    if (o.PreviewMode) (o.PlotAngle == 2 ? x : y) = -(o.PlotAngle == 2 ? x : y);
    const double px = x * o.OutputScale + o.PlotOriginX, py = y * o.OutputScale + o.PlotOriginY;
    if (o.PlotAngle == 2) {
      X = (2 * o.PlotOriginY - py) * o.DeviceUnitsPerMm - o.DeviceOffsetX;
      Y = px * o.DeviceUnitsPerMm - o.DeviceOffsetY;
    } else {
      X = px * o.DeviceUnitsPerMm - o.DeviceOffsetX;
      Y = py * o.DeviceUnitsPerMm - o.DeviceOffsetY;
    }
  }
  // The preview draws on the job's surface.
  int BeginOutput(TRenderContext& rc, const TRunState& run, const TPlotTarget& target) override {
    return rc.job().PreviewMode ? 0 : BeginPrinterDocument(rc, run, target);
  }
  bool AttachPrintDocument(std::unique_ptr<TPrintDocument> document) override {
    document_ = std::move(document);
    failed_ = false;
    return true;
  }
  void FinishOutput(TRenderContext&) override {
    if (!document_) return;
    failed_ = !document_->End();
    failure_ = failed_ ? document_->FailureReason() : std::string();
    document_.reset();
  }
  bool PrintDocumentFailed() const override { return failed_; }
  std::string PrintDocumentFailure() const override { return failure_; }
  uint32_t PenColor(const TRenderContext& rc, uint32_t c) const override {
    const TColorRules rules = rc.ColorRules();
    return rc.settings().BlackPenOutput ? rules.B(c) : rules.O(c);
  }
  bool BackgroundColor(const TRenderContext& rc, uint32_t& color) const override {
    color = rc.settings().BlackPenOutput ? rc.paperColor
                                         : rc.pens().PenTableColors[rc.settings().BackgroundColor];
    return true;
  }
  void QueryOverlayPen(const TRenderContext& rc, TDcPen& pen) const override {
    pen.width = OverlayWidth(rc.job().DeviceUnitsPerMm * 0.2 * rc.job().PlotScale);
  }
  int32_t WidenedPenWidth(const TRenderContext& rc, double factor) const override {
    return RoundEvenI(rc.job().DeviceUnitsPerMm * 0.3 * rc.job().PlotScale * factor);
  }

 protected:
  void PenWidthOf(const TRenderContext& rc, double w, double& p, double& units) const override {
    const TOutputJob& o = rc.job();
    p = w * o.DeviceUnitsPerMm * o.PlotScale;
    units = p * kPlotterUnitsPerMm / o.DeviceUnitsPerMm / o.PlotScale;
  }
  int32_t ResetPenWidth(const TRenderContext& rc, double& units) const override {
    const TOutputJob& o = rc.job();
    const double w16 = rc.pens().PenWidths[16] * 0.01;
    const int32_t width = RoundI(w16 * o.DeviceUnitsPerMm * o.PlotScale);
    units = width * kPlotterUnitsPerMm / o.DeviceUnitsPerMm / o.PlotScale;
    return width;
  }
  bool Pen16(const TRenderContext& rc) const override { return rc.settings().PenWidth16OnOutput; }
  TRasterStyle RasterStyle(const TRenderContext& rc) const override {
    TRasterStyle s;
    s.blackWhite = rc.settings().BlackPenOutput;
    s.turnWithPage = rc.job().PlotAngle == 2;
    return s;
  }

 private:
  static TDeviceCaps PrinterCaps() {
    TDeviceCaps c = CanvasCaps();
    c.zeroLengthDots = true;
    c.pageText = true;
    c.noCharacterExtra = true;
    return c;
  }
  std::unique_ptr<TPrintDocument> document_;
  bool failed_ = false;
  std::string failure_;
};

// The bitmap: the window's backing image while the window is painted
// double-buffered (screen pen rules), else the picture of a raster export
// or a search.
class TBitmapDevice final : public TCanvasDevice {
 public:
  TBitmapDevice() : TCanvasDevice(odBitmap, BitmapCaps()) {}
  void CentredToDevice(const TRenderContext& rc, double cx, double cy, double& X, double& Y) const override {
    X = cx + rc.view.HalfWidth + rc.job().DeviceOffsetX;
    Y = rc.view.HalfHeight - cy + rc.job().DeviceOffsetY;
  }
  bool CentredShift(const TRenderContext& rc, TCentredShift& shift) const override {
    shift = {double(rc.view.HalfWidth), double(rc.view.HalfHeight), double(rc.job().DeviceOffsetX),
             double(rc.job().DeviceOffsetY)};
    return true;
  }
  uint32_t PenColor(const TRenderContext& rc, uint32_t c) const override {
    const TColorRules rules = rc.ColorRules();
    const TSettings& s = rc.settings();
    const TOutputJob& o = rc.job();
    const bool colour = (o.BitmapIsWindowPicture && !s.BlackPenDisplay) ||
                        (!o.BitmapIsWindowPicture && !s.BlackPenOutput && o.BitmapColorDepth != 1);
    return colour ? rules.O(c) : rules.B(c);
  }
  TDeviceContext* Canvas(TRenderContext& rc) const override {
    return rc.job().Surface ? rc.job().Surface : &rc.BackBuffer();
  }
  bool BackgroundColor(const TRenderContext& rc, uint32_t& color) const override {
    color = rc.job().BitmapColorDepth == 1 ? rc.paperColor
                                           : rc.pens().PenTableColors[rc.settings().BackgroundColor];
    return true;
  }
  bool DrawsWindowPicture(const TRenderContext& rc) const override { return rc.job().BitmapIsWindowPicture; }
  void QueryOverlayPen(const TRenderContext& rc, TDcPen& pen) const override {
    if (rc.job().BitmapColorDepth == 1) pen.color = rc.inkColor;
    if (!rc.job().BitmapIsWindowPicture) pen.width = OverlayWidth(rc.job().DeviceUnitsPerMm * 0.2);
  }

 protected:
  void PenWidthOf(const TRenderContext& rc, double w, double& p, double& units) const override {
    const double k = rc.job().DeviceUnitsPerMm;
    p = w * k * rc.job().PenWidthScale;
    units = p / k * kPlotterUnitsPerMm;
  }
  int32_t ResetPenWidth(const TRenderContext& rc, double& units) const override {
    const double k = rc.job().DeviceUnitsPerMm;
    const int32_t width = RoundI(rc.pens().PenWidths[16] * 0.01 * k * rc.job().PenWidthScale);
    units = width / k * kPlotterUnitsPerMm;
    return width;
  }
  bool Pen16(const TRenderContext& rc) const override {
    return rc.job().BitmapIsWindowPicture ? rc.settings().PenWidth16OnDisplay
                                          : rc.settings().PenWidth16OnOutput;
  }
  TRasterStyle RasterStyle(const TRenderContext& rc) const override {
    TRasterStyle s;
    s.windowPicture = s.crop = rc.job().BitmapIsWindowPicture;
    // Black-and-white: "Display" on the window picture, "Output" on an
    // exported bitmap; a 1-bit bitmap always.
    s.blackWhite = s.windowPicture ? rc.settings().BlackPenDisplay
                                   : rc.job().BitmapColorDepth == 1 || rc.settings().BlackPenOutput;
    s.fromDib = true;
    return s;
  }

 private:
  static TDeviceCaps BitmapCaps() {
    TDeviceCaps c = CanvasCaps();
    c.displayMinDot = true;
    c.fineFillArcs = true;
    c.rowsFromWorldY = true;
    c.keepsToSurface = true;
    return c;
  }
};

// Devices that write no geometry of their own: plotters, DXF, IGES and SXF
// hatch their fills with lines and keep labels in solid lines.
TDeviceCaps WriterCaps() {
  TDeviceCaps c;
  c.solidLabels = true;
  return c;
}

}  // namespace

// ---- plotters ----------------------------------------------------------------------

// The constructor and the writer are in render/plotter_device.cpp.
// HP RTL goes out with HP-GL/2 level 3 only.
bool TPlotterDevice::TakesRasterBlocks(const TRenderContext& rc) const { return rc.job().HpglLevel > 2; }
// The plot writer sends "TR0;" with the first image.
void TPlotterDevice::StartRasterLayer(TRenderContext& rc) {
  Write("TR0;");
  rc.player.transparency = 0;
}
void TPlotterDevice::DrawRasterBlock(TRenderContext& rc, const TRasterImage& node) {
  PlotRasterBlock(rc, node);
}

// ---- PDF -----------------------------------------------------------------------------

// The device is in render/pdf_device.cpp.

// ---- DXF, IGES, SXF --------------------------------------------------------------------

void TCadDevice::DrawFontText(TTextFrame& t) { t.DrawCadText(*this); }

bool TCadDevice::OpenPage(TRenderContext&, const std::string&,
                          std::function<void(const std::string&)> report) {
  if (report) report("Output on this device is not available in this build.");
  return false;
}

bool TCadDevice::UniformScale(bool scaled, double xf, double yf) {
  return !scaled || (xf != 0 && std::fabs(std::fabs(yf / xf) - 1) < 0.00001);
}

double TCadDevice::DirectedArcEnd(bool ccw, double a0, double a1) {
  // Angles many turns apart are brought within a turn first, so the steps
  // below are a few; where a turn is lost in the angle's precision (or an
  // angle is not finite) no step could move it: the arc is a full turn.
  if (!std::isfinite(a0) || !std::isfinite(a1) || std::fabs(a0) > 1e15) return ccw ? a0 + 360 : a0 - 360;
  double end = a1;
  if (std::fabs(end - a0) > 720) end = a0 + std::fmod(end - a0, 360.0);
  if (ccw) {
    while (end <= a0) end += 360;
    while (end - a0 > 360) end -= 360;
  } else {
    while (end >= a0) end -= 360;
    while (a0 - end > 360) end += 360;
  }
  return end;
}

// The DXF device is in render/dxf_device.cpp.

namespace {
// IGES and SXF keep lines' types as attributes, and write mirrored or
// negatively sized labels in strokes.
TDeviceCaps AttributeCaps(bool fullTurnArcs, bool fillsPolygons) {
  TDeviceCaps c = WriterCaps();
  c.lineTypesAsAttributes = true;
  c.fullTurnArcs = fullTurnArcs;
  c.fillsPolygons = fillsPolygons;
  return c;
}
bool MirroredOrNegative(const TRenderContext& rc, const txtdatatyp& L) {
  return rc.ViewMirrored() || L.height < 0 || L.width < 0;
}
}  // namespace

TIgesDevice::TIgesDevice()
    : TCadDevice(odIges, AttributeCaps(true, false)), iges_(std::make_unique<TIgesExport>()) {}
bool TIgesDevice::StrokeTextOnly(const TRenderContext& rc, const txtdatatyp& L) const {
  return MirroredOrNegative(rc, L) || TDevice::StrokeTextOnly(rc, L);
}
// The rest of the IGES device is in render/iges_device.cpp.

TSxfDevice::TSxfDevice() : TCadDevice(odSxf, AttributeCaps(false, true)) {}
bool TSxfDevice::StrokeTextOnly(const TRenderContext& rc, const txtdatatyp& L) const {
  return MirroredOrNegative(rc, L) || TDevice::StrokeTextOnly(rc, L);
}
// The rest of the SXF device is in render/sxf_device.cpp.

// ---- comments ----------------------------------------------------------------------------

// The device is in render/comment_device.cpp.

// ---- registration --------------------------------------------------------------------------

namespace {

template <class T>
std::unique_ptr<TDevice> Make(TOutputDevice) {
  return std::make_unique<T>();
}
template <class T>
std::unique_ptr<TDevice> MakeOfKind(TOutputDevice kind) {
  return std::make_unique<T>(kind);
}
std::unique_ptr<TDevice> MakeColorMetafile(TOutputDevice) { return std::make_unique<TMetafileDevice>(false); }
std::unique_ptr<TDevice> MakeMonoMetafile(TOutputDevice) { return std::make_unique<TMetafileDevice>(true); }
std::unique_ptr<TDevice> MakeComment(TOutputDevice) { return MakeCommentDevice(); }

using TDeviceFactory = std::unique_ptr<TDevice> (*)(TOutputDevice);

// One line per device, in the order of the selector values.
constexpr TDeviceFactory kDevices[] = {
    Make<TScreenDevice>,         // odScreen
    MakeColorMetafile,           // odColorMetafile
    MakeMonoMetafile,            // odMonoMetafile
    MakeOfKind<TPrinterDevice>,  // odPrinterFine
    MakeOfKind<TPrinterDevice>,  // odPrinterRough
    MakeOfKind<TPlotterDevice>,  // odPlotter1
    MakeOfKind<TPlotterDevice>,  // odPlotter2
    Make<TBitmapDevice>,         // odBitmap
    Make<TPdfDevice>,            // odPdf
    Make<TDxfDevice>,            // odDxf
    Make<TIgesDevice>,           // odIges
    MakeComment,                 // odComment
    Make<TSxfDevice>,            // odSxf
};
static_assert(std::size(kDevices) == odCount);

}  // namespace

std::unique_ptr<TDevice> MakeDevice(TOutputDevice kind) {
  return kDevices[kind < odCount ? kind : odScreen](kind < odCount ? kind : odScreen);
}

// ---- the output job ------------------------------------------------------------------------

TOutputJob::TOutputJob(TOutputDevice device) : TOutputJob(MakeDevice(device)) {}
TOutputJob::TOutputJob(std::unique_ptr<TDevice> device) : device_(std::move(device)) {}
TOutputJob::~TOutputJob() = default;
TOutputDevice TOutputJob::Device() const { return device_->Kind(); }

}  // namespace kv
