// The PDF device: the renderer's primitives as operators of the current
// page of the PDF writer. Lines go through the back end EmitPdfPoint (one
// path per run of connected segments); fills, wide-line shapes, rectangles,
// the background and the clip window through the device's canvas, whose
// operations write paths, colours, line widths and the overprint state
// (merge and mask modes) of the page; arcs and circles without a line type
// as Bezier curves; labels as PDF text; raster blocks as image objects.
#include <algorithm>
#include <cmath>

#include "exporters/pdf/pdf_maker.h"
#include "hpgl/labels.h"
#include "hpgl/rtl/raster_images.h"
#include "model/geometry.h"
#include "model/numeric.h"
#include "model/plotter_units.h"
#include "model/raster_store.h"
#include "program/error_report.h"
#include "program/program_context.h"
#include "render/devices.h"
#include "render/pdf_export.h"
#include "render/raster_blocks.h"
#include "render/text_frame.h"
#include "text/font_metrics.h"

namespace kv {

namespace {

// Canvas coordinates are whole thousandths of a PDF page unit, so 370866 stands for 370.866.
// Coordinates and line widths pass through this factor on their way to the page.
constexpr double kThousandth = 0.001;
constexpr uint32_t kRopInvertedSource = 0xE20746;

// The limits lie inside int32_t, so an enormous coordinate ends at two thousand million instead of
// overflowing the conversion.
int32_t RoundI(double v) { return RoundClamp(v, -2000000000, 2000000000); }

double Normalize180(double a) { return NormalizeDirection(a); }

}  // namespace

// The device's canvas: the operations of the renderer's canvas paths as
// operators of the current page. The stroke colour, line width, fill colour
// and overprint state are written when they change; a restored graphics
// state (the end of a clip) forgets what was written.
class TPdfCanvas final : public TDeviceContext {
 public:
  explicit TPdfCanvas(TPdfDevice& device) : device_(device) {}

  // Starting a page also forgets the written state, because a PDF page begins with the default
  // graphics state, whatever the page before had set.
  void SetPageSize(int32_t widthPt, int32_t heightPt) {
    width_ = widthPt * 1000;
    height_ = heightPt * 1000;
    Forget();
  }
  // After Q or a text object: nothing written is known to hold any more.
  void Forget() { strokeKnown_ = widthKnown_ = fillKnown_ = overprintKnown_ = capsKnown_ = false; }
  void ForgetFill() { fillKnown_ = false; }

  int Width() const override { return width_; }
  int Height() const override { return height_; }
  // The pen is written at once; a brush is only kept until a fill needs it, so changing brushes
  // without filling adds nothing to the page.
  void SetPen(const TDcPen& pen) override {
    pen_ = pen;
    ApplyStroke();
  }
  void SetBrush(const TDcBrush& brush) override { brush_ = brush; }
  TDcBrush Brush() const override { return brush_; }
  // Gives back the old mode so that a caller can restore it. Nothing is written here: the next
  // drawing turns the mode into the overprint state.
  TRop2 SetRop2(TRop2 rop) override {
    const TRop2 old = rop_;
    rop_ = rop;
    return old;
  }
  TRop2 Rop2() const override { return rop_; }
  // Text and pictures reach the page through the device's own methods, so the canvas's versions of
  // these operations are empty.
  void SetTextColor(uint32_t) override {}
  void SetBkColor(uint32_t) override {}
  void MoveTo(int32_t x, int32_t y) override { device_.EmitPdfPoint(3, x * kThousandth, y * kThousandth); }
  // State goes out before the segment: PDF allows no colour or width operator inside a path. If
  // one is written here, EmitPdfPoint finds another last operator and opens a new path.
  void LineTo(int32_t x, int32_t y) override {
    if (pen_.null) return;
    ApplyOverprint();
    ApplyStroke();
    device_.EmitPdfPoint(2, x * kThousandth, y * kThousandth);
  }
  void Polyline(const TDcPoint* pts, int n) override {
    if (n < 1) return;
    MoveTo(pts[0].x, pts[0].y);
    for (int i = 1; i < n; ++i) LineTo(pts[i].x, pts[i].y);
  }
  void Polygon(const TDcPoint* pts, int n, TFillRule rule) override { PolyPolygon(pts, &n, 1, rule); }
  // All rings go into one path and are painted together, so that the fill rule can make holes. The
  // stroke state is needed too, because the closing operator also strokes the outline.
  void PolyPolygon(const TDcPoint* pts, const int* counts, int rings, TFillRule rule) override {
    TPDFContents* c = Contents();
    if (!c || brush_.style == TDcBrush::Null) return;
    ApplyOverprint();
    ApplyStroke();
    ApplyFill();
    bool any = false;
    for (int k = 0; k < rings; ++k) {
      const int n = counts[k];
      if (n < 2) {
        // A ring of fewer than two points is left out, yet its points must be stepped over or the
        // next ring would start at the wrong place. A negative count steps over nothing.
        pts += std::max(n, 0);
        continue;
      }
      c->MoveTo(pts[0].x * kThousandth, pts[0].y * kThousandth);
      // Blanking the operator keeps EmitPdfPoint from taking these points for an open run of lines
      // and adding a segment to the polygon's path.
      c->LastOperator = ' ';
      for (int i = 1; i < n; ++i) {
        c->LineTo(pts[i].x * kThousandth, pts[i].y * kThousandth);
        c->LastOperator = ' ';
      }
      c->ClosePath();
      any = true;
      pts += n;
    }
    // With every ring left out there is no path, and a paint operator would have nothing to paint.
    if (!any) return;
    if (rule == TFillRule::Winding)
      c->FillStroke();
    else
      c->EoFillStroke();
  }
  void FillRect(int32_t left, int32_t top, int32_t right, int32_t bottom) override {
    TPDFContents* c = Contents();
    if (!c || brush_.style == TDcBrush::Null) return;
    ApplyOverprint();
    ApplyFill();
    c->FillRect(false, left * kThousandth, top * kThousandth, right * kThousandth, bottom * kThousandth);
  }
  void SetPixel(int32_t, int32_t, uint32_t) override {}
  uint32_t GetPixel(int32_t, int32_t) const override { return 0xFFFFFF; }
  void SetClipRect(int32_t left, int32_t top, int32_t right, int32_t bottom) override {
    TPDFContents* c = Contents();
    if (!c) return;
    // A PDF clip can only shrink the one in force, so the old one is taken off first; otherwise a
    // second window would be cut down to its overlap with the first.
    ResetClip();
    c->ClipRect(true, std::min(left, right) * kThousandth, std::min(top, bottom) * kThousandth,
                std::max(left, right) * kThousandth, std::max(top, bottom) * kThousandth);
  }
  void ResetClip() override {
    TPDFContents* c = Contents();
    // Without an active clip no graphics state is restored, so what is known of the written state
    // still holds and is kept.
    if (!c || !c->ClipActive) return;
    c->ResetClip();
    Forget();
  }
  void SetFont(const TDcFont&) override {}
  void SetTextCharacterExtra(int extra) override { extra_ = extra; }
  int TextCharacterExtra() const override { return extra_; }
  void SetBkOpaque(bool) override {}
  void CharAdvances(std::u32string_view text, int* out) override { std::fill(out, out + text.size(), 0); }
  void TextOut(int32_t, int32_t, std::u32string_view, const int*, bool) override {}
  void StretchBlt(int32_t, int32_t, int32_t, int32_t, const TBlitSource&, uint32_t, TStretchMode) override {}

  // The pen's colour, width and overprint for a stroke of the device's own.
  void PrepareStroke() {
    ApplyOverprint();
    ApplyStroke();
  }
  // Sets the page's overprint now, whatever the next drawing needs.
  void SetOverprint(bool on) {
    TPDFContents* c = Contents();
    if (!c) return;
    // Holds until a drawing operation needs the other state. Set to true while the mode is
    // CopyPen, the next line finds true written but wants false, and switches it off again.
    c->SetOverprint(on);
    overprint_ = on;
    overprintKnown_ = true;
  }
  // Sets the fill colour for the next fill.
  void ApplyFillColor(uint32_t color) {
    // This replaces the canvas's brush, so later fills keep this colour until SetBrush is called.
    brush_.style = TDcBrush::Solid;
    brush_.color = color;
    ApplyFill();
  }

 private:
  // Asked for anew at each use, because the maker exists only between BeginDocument and
  // FinishOutput.
  TPDFContents* Contents() const { return device_.Maker() ? device_.Maker()->GetContents() : nullptr; }
  // Writes just what differs from the last values written. A flag that is not set forces the
  // write, even when the value happens to be equal.
  void ApplyStroke() {
    TPDFContents* c = Contents();
    if (!c) return;
    if (!capsKnown_) {
      // Value 1 is the round cap and the round join in PDF. Round ends also cover the joints
      // between arc pieces, which are stroked as separate paths.
      c->SetLineCap(1);
      c->SetLineJoin(1);
      capsKnown_ = true;
    }
    const uint32_t color = pen_.color & 0xFFFFFF;
    if (!strokeKnown_ || color != stroke_) {
      c->SetStrokeColor(color);
      stroke_ = color;
      strokeKnown_ = true;
    }
    // Widths of one unit and less are the thinnest line.
    const int width = pen_.width <= 1 ? 0 : pen_.width;
    // The comparison uses the width after the thin-line rule, so pens of width 0 and 1 count as
    // the same and cause no second operator.
    if (!widthKnown_ || width != width_Written_) {
      c->SetLineWidth(width * kThousandth);
      width_Written_ = width;
      widthKnown_ = true;
    }
  }
  void ApplyFill() {
    TPDFContents* c = Contents();
    if (!c) return;
    const uint32_t color = brush_.color & 0xFFFFFF;
    if (fillKnown_ && color == fill_) return;
    // Pattern brushes (shading and user patterns) fill with the colour.
    if (brush_.style == TDcBrush::Pattern)
      c->SetPatternFill(100, color);
    else
      c->SetFillColor(color);
    fill_ = color;
    fillKnown_ = true;
  }
  void ApplyOverprint() {
    TPDFContents* c = Contents();
    if (!c) return;
    // These two modes let what lies beneath show through, which the page expresses as overprint;
    // the other modes switch it off.
    const bool on = rop_ == TRop2::MergePen || rop_ == TRop2::MaskPen;
    if (overprintKnown_ && on == overprint_) return;
    c->SetOverprint(on);
    overprint_ = on;
    overprintKnown_ = true;
  }

  TPdfDevice& device_;
  int32_t width_ = 0, height_ = 0;
  TDcPen pen_;
  TDcBrush brush_;
  TRop2 rop_ = TRop2::CopyPen;
  int extra_ = 0;
  // Each flag tells whether the value beside it is what the page holds now. Clearing a flag is
  // enough to have the value written again.
  bool strokeKnown_ = false, widthKnown_ = false, fillKnown_ = false, overprintKnown_ = false,
       capsKnown_ = false;
  uint32_t stroke_ = 0, fill_ = 0;
  // Thousandths of a page unit, with 0 for the thinnest line.
  int width_Written_ = 0;
  bool overprint_ = false;
};

TPdfDevice::TPdfDevice()
    : TDevice(odPdf,
              [] {
                TDeviceCaps c;
                c.hasCanvas = true;
                c.shapesWideLines = true;
                c.fillsRectangles = true;
                c.fillsPolygons = true;
                c.shadesByLevel = true;
                c.clips = true;
                c.yUp = true;
                c.correctsDoubleByteSpacing = true;
                return c;
              }()),
      metrics_(std::make_unique<TSystemFontMetrics>()),
      canvas_(std::make_unique<TPdfCanvas>(*this)) {}

// Defined here because the canvas type is complete only in this source file, and its unique_ptr
// needs the complete type to delete it.
TPdfDevice::~TPdfDevice() = default;

TPDFContents* TPdfDevice::Contents() const { return maker_ ? maker_->GetContents() : nullptr; }

// The first error is kept, since later ones are often its consequences. Drawing may go on after
// it, but FinishOutput then does not complete the document.
void TPdfDevice::Fail(const std::string& error) {
  if (error_.empty()) error_ = error;
}

// ---- transform and pens ----------------------------------------------------------

void TPdfDevice::CentredToDevice(const TRenderContext& rc, double cx, double cy, double& X, double& Y) const {
  // Scales device units to millimetres and on to page units, adds the view's offset, and gives
  // thousandths. With 0.025 mm a unit, scale 1, 72/25.4 page units a millimetre and an offset of
  // 300, cx = 1000 gives 70.866 + 300, so X is about 370866.
  const TOutputJob& o = rc.job();
  const double k = o.MmPerDeviceUnit * o.OutputScale * o.DeviceUnitsPerMm;
  X = (cx * k + o.DeviceOffsetX) * 1000;
  Y = (cy * k + o.DeviceOffsetY) * 1000;
}

uint32_t TPdfDevice::PenColor(const TRenderContext& rc, uint32_t c) const {
  const TColorRules rules = rc.ColorRules();
  return rc.settings().BlackPenOutput ? rules.B(c) : rules.O(c);
}

void TPdfDevice::ApplyPen(TRenderContext& rc) {
  // Without an open page the pen is not passed on, but canvasPen keeps its values for a later
  // call.
  if (Canvas(rc)) canvas_->SetPen(canvasPen);
}

// Sets the colour of pen n and, unless PenWidth16OnOutput is set, its width; with that setting the
// width from ResetPen stays. A width w of 0.5 mm at scales of 1 is 1.417 points: DevicePenWidth
// becomes 14 (tenths) and canvasPen.width 1417 (thousandths).
void TPdfDevice::SelectPen(TRenderContext& rc, int n, double w) {
  const TOutputJob& o = rc.job();
  // The mask keeps the index in 0 to 255, so pen 256 takes the colour of pen 0.
  canvasPen.color = PenColor(rc, o.PenColors[std::size_t(n & 255)]);
  if (!rc.settings().PenWidth16OnOutput) {
    const double pt = o.DeviceUnitsPerMm * o.PlotScale * w * o.PenWidthScale;
    DevicePenWidth = RoundI(pt * 10);
    // The width in plotter units before the plot scale is applied; a scale of zero gives 0 instead
    // of a division by zero.
    PenWidthUnits = o.PlotScale > 0 ? pt * kPlotterUnitsPerMm / o.DeviceUnitsPerMm / o.PlotScale : 0;
    canvasPen.width = RoundI(pt * 1000);
  }
  ApplyPen(rc);
}

// Back to the ink colour and the width of entry 16, stored in hundredths of a millimetre: 35 is
// 0.35 mm, about 0.992 points, so canvasPen.width becomes 992 at scales of 1.
void TPdfDevice::ResetPen(TRenderContext& rc) {
  const TOutputJob& o = rc.job();
  canvasPen.color = rc.inkColor;
  const double pt = rc.pens().PenWidths[16] * 0.01 * o.DeviceUnitsPerMm * o.PlotScale * o.PenWidthScale;
  DevicePenWidth = RoundI(pt * 10);
  PenWidthUnits = o.PlotScale > 0 ? pt * kPlotterUnitsPerMm / o.DeviceUnitsPerMm / o.PlotScale : 0;
  canvasPen.width = RoundI(pt * 1000);
  ApplyPen(rc);
}

// Null while no page is open; the clip and pen methods test this before they draw.
TDeviceContext* TPdfDevice::Canvas(TRenderContext&) const { return Contents() ? canvas_.get() : nullptr; }

void TPdfDevice::SetPageOverprint(bool on) { canvas_->SetOverprint(on); }

// BeginPdfOutput calls back into BeginDocument and then places the view on the new page. A result
// of 0 means success.
int TPdfDevice::BeginOutput(TRenderContext& rc, const TRunState& run, const TPlotTarget& target) {
  return BeginPdfOutput(rc, run, target);
}

bool TPdfDevice::BackgroundColor(const TRenderContext& rc, uint32_t& color) const {
  color =
      rc.settings().BlackPenOutput ? rc.paperColor : rc.pens().PenTableColors[rc.settings().BackgroundColor];
  return true;
}

void TPdfDevice::QueryOverlayPen(const TRenderContext& rc, TDcPen& pen) const {
  // A line of 0.2 mm, 567 thousandths of a point at plot scale 1. The other fields of the pen stay
  // as the caller set them.
  pen.width = RoundI(0.2 * rc.job().DeviceUnitsPerMm * rc.job().PlotScale * 1000);
}

int32_t TPdfDevice::WidenedPenWidth(const TRenderContext&, double factor) const {
  // Starts from at least 1, so a pen of width 0 still grows with the factor.
  return RoundI(std::max(1, canvasPen.width) * factor);
}

// ---- lines ---------------------------------------------------------------------------

void TPdfDevice::EmitPdfPoint(int code, double X, double Y) {
  // Code 3 moves and code 2 draws; any other code just records the point. A move writes nothing
  // until a segment follows it, so moves in a row cost no operators. Move to (10, 10), then lines
  // to (20, 10) and (20, 20), give one MoveTo and two LineTo.
  TPDFContents* c = Contents();
  if (!c) return;
  if (code == 3) {
    PdfSubpathOpen = false;
  } else if (code == 2) {
    // A segment of no length is dropped without ending the run, so the next one still continues
    // the same path.
    if (X == LastPdfPointX && Y == LastPdfPointY) return;
    // Any other operator since the last segment ended the path.
    if (!PdfSubpathOpen || (c->LastOperator != 'l' && c->LastOperator != 'm'))
      c->MoveTo(LastPdfPointX, LastPdfPointY);
    c->LineTo(X, Y);
    PdfSubpathOpen = true;
  }
  LastPdfPointX = X;
  LastPdfPointY = Y;
}

void TPdfDevice::MoveTo(TRenderContext& rc, int32_t cx, int32_t cy) {
  double X, Y;
  CentredToDevice(rc, cx, cy, X, Y);
  canvas_->MoveTo(RoundI(X), RoundI(Y));
}

void TPdfDevice::LineTo(TRenderContext& rc, int32_t cx, int32_t cy) {
  double X, Y;
  CentredToDevice(rc, cx, cy, X, Y);
  canvas_->LineTo(RoundI(X), RoundI(Y));
}

// Takes millimetres, where MoveTo and LineTo take device units, and goes straight to the page
// without the canvas. Points are therefore not rounded to thousandths, and the pen must have been
// applied before.
void TPdfDevice::EmitPoint(TRenderContext& rc, int code, double x, double y) {
  const TOutputJob& o = rc.job();
  const double k = o.OutputScale * o.DeviceUnitsPerMm;
  EmitPdfPoint(code, x * k + o.DeviceOffsetX, y * k + o.DeviceOffsetY);
}

// Called for the first page and for each later one, so that a segment cannot be joined to a run of
// the page before.
void TPdfDevice::StartPage(TRenderContext&) {
  LastPdfPointX = LastPdfPointY = 0;
  PdfSubpathOpen = false;
}

// ---- clip window and fills -------------------------------------------------------------

void TPdfDevice::ResetClipWindow(TRenderContext& rc, const std::array<int32_t, 4>& w) {
  if (!Canvas(rc)) return;
  canvas_->SetClipRect(w[0], w[1], w[2], w[3]);
  // Taking off the old clip forgot the stroke state, so the pen is written again inside the new
  // one.
  ApplyPen(rc);
}

void TPdfDevice::ClipToWindow(TRenderContext& rc, const std::array<int32_t, 4>& w) {
  if (!Canvas(rc)) return;
  const std::array<int32_t, 4>& d = rc.deviceWindow;
  // The overlap of the window and the device window. The far edges are kept at or beyond the near
  // ones: for x from 500 to 700 on a device window of 0 to 400, x1 becomes 500 and the clip is
  // empty. Left at 400, SetClipRect would sort the two and open a strip 100 wide.
  const int32_t x0 = std::max(w[0], d[0]), y0 = std::max(w[1], d[1]);
  const int32_t x1 = std::max(x0, std::min(w[2], d[2])), y1 = std::max(y0, std::min(w[3], d[3]));
  canvas_->SetClipRect(x0, y0, x1, y1);
  ApplyPen(rc);
}

void TPdfDevice::FillPolygon(TRenderContext& rc, uint32_t polygon, bool nonzero) {
  rc.fills().FillPolygonOnDevice(polygon, nonzero);
}

void TPdfDevice::FillRectangle(TRenderContext& rc, double left, double bottom, double right, double top) {
  rc.fills().FillRectangleOnDevice(left, bottom, right, top);
}

// ---- arcs and circles --------------------------------------------------------------------

int TPdfDevice::ArcPieceCount(double a, double b) {
  // The divisor lies just above 120, so a full circle gives 3 pieces (360 / 120.1 truncates to 2,
  // plus 1) and not 4, and 120 degrees stay one piece. A sweep up to 0.01 degrees gives none.
  if (std::fabs(b - a) <= 0.01) return 0;
  return int(std::trunc(std::fabs(b - a) / 120.1)) + 1;
}

// Divides the sweep into equal pieces. The end of one piece and the start of the next come from
// the same expression, so they meet exactly.
void TPdfDevice::PdfArc(TRenderContext& rc, bool scaled, double sx, double sy, double cx, double cy, double r,
                        double a0, double a1) {
  const int n = ArcPieceCount(a0, a1);
  for (int i = 0; i < n; ++i)
    PdfArcPiece(rc, scaled, sx, sy, cx, cy, r, a0 + (a1 - a0) * i / n, a0 + (a1 - a0) * (i + 1) / n);
}

// One cubic curve for a sweep of at most about 120 degrees. Its control points lie on the end
// tangents, at the fraction v of the way to the point T where these meet. For 90 degrees of a unit
// circle from (1, 0), T is (1, 1) and v is about 0.5523.
void TPdfDevice::PdfArcPiece(TRenderContext& rc, bool scaled, double sx, double sy, double cx, double cy,
                             double r, double a, double b) {
  TPDFContents* c = Contents();
  if (!c || std::fabs(b - a) <= 0.01) return;
  const double mid = (a + b) / 2;
  const double Sx = cx + r * CosDeg(a), Sy = cy + r * SinDeg(a);
  const double Ex = cx + r * CosDeg(b), Ey = cy + r * SinDeg(b);
  const double Mx = cx + r * CosDeg(mid), My = cy + r * SinDeg(mid);
  // The distance from the centre to T. It grows without limit as the sweep nears 180 degrees,
  // which is why ArcPieceCount keeps the pieces short.
  const double t = r / CosDeg(std::fabs(b - a) / 2);
  const double Tx = cx + t * CosDeg(mid), Ty = cy + t * SinDeg(mid);
  // The curve passes through the arc's midpoint at its parameter 1/2.
  const double dx = 2 * Tx - Sx - Ex, dy = 2 * Ty - Sy - Ey;
  // Solves the curve's equation at 1/2 for v, along the axis with the larger difference. The other
  // may be zero: an arc from -45 to 45 degrees has dy = 0.
  const double v = std::fabs(dx) > std::fabs(dy) ? ((Mx - 0.125 * (Sx + Ex)) / 0.375 - Sx - Ex) / dx
                                                 : ((My - 0.125 * (Sy + Ey)) / 0.375 - Sy - Ey) / dy;
  const double C1x = Sx + v * (Tx - Sx), C1y = Sy + v * (Ty - Sy);
  const double C2x = Ex + v * (Tx - Ex), C2y = Ey + v * (Ty - Ey);
  // Scaling about the centre comes after the curve is built. Moving the four points of a Bezier
  // curve moves the whole curve alike, so a circle's piece becomes the ellipse's.
  auto point = [&](double x, double y, double& X, double& Y) {
    if (scaled) {
      x = cx + (x - cx) * sx;
      y = cy + (y - cy) * sy;
    }
    rc.WorldToDeviceD(x, y, X, Y);
    X *= kThousandth;
    Y *= kThousandth;
  };
  double p[8];
  point(Sx, Sy, p[0], p[1]);
  point(C1x, C1y, p[2], p[3]);
  point(C2x, C2y, p[4], p[5]);
  point(Ex, Ey, p[6], p[7]);
  // Must come before MoveTo, as state operators may not stand between a path's construction and
  // its stroke.
  canvas_->PrepareStroke();
  c->MoveTo(p[0], p[1]);
  c->CurveTo(p[2], p[3], p[4], p[5], p[6], p[7]);
  c->Stroke();
  // The stroke ended the path, so the next segment has to begin with a MoveTo of its own.
  PdfSubpathOpen = false;
}

namespace {

// The arc or circle box lies in the view.
bool BoxInView(const TRenderContext& rc, double cx, double cy, double ex, double ey) {
  // The half sizes ex and ey must not be negative. A box that reaches even partly outside gives
  // false, and the caller then leaves the shape to the base class.
  const TViewTransform& v = rc.view;
  return cx - ex >= v.X0d && cx + ex <= v.X1d && cy - ey >= v.Y0d && cy + ey <= v.Y1d;
}

}  // namespace

void TPdfDevice::DrawArc(TRenderContext& rc, bool scaled, bool ccw, double xf, double yf, double cx,
                         double cy, double r, double a0, double a1) {
  // The factors xf and yf count only when scaled is set.
  const double sx = scaled ? xf : 1.0, sy = scaled ? yf : 1.0;
  // The base class draws the arcs this path does not take: those with a line type, with equal
  // angles, or not wholly in view.
  if (!Contents() || rc.lineTypeKind != 0 || a0 == a1 ||
      !BoxInView(rc, cx, cy, std::fabs(sx * r), std::fabs(sy * r))) {
    TDevice::DrawArc(rc, scaled, ccw, xf, yf, cx, cy, r, a0, a1);
    return;
  }
  const bool full = std::fabs(std::fabs(a1 - a0) - 360) < 0.05;
  // The normalized end is moved by one turn when it lies on the wrong side of the start.
  // Counterclockwise from 170 to an end normalized to -170, it becomes 190, a sweep of 20 degrees.
  // A full turn from 10 normalizes to 10 at both ends and becomes 10 to 370.
  const double s = Normalize180(a0), e = Normalize180(a1);
  const double end = ccw ? ((!full && s <= e) ? e : e + 360) : ((!full && s >= e) ? e : e - 360);
  // The stroke starts where the pen is.
  rc.lines().MoveToWorld(cx + sx * r * CosDeg(s), cy + sy * r * SinDeg(s));
  PdfArc(rc, scaled, sx, sy, cx, cy, r, s, end);
  // The curve pieces do not touch the recorded pen position, so the pen is moved to the arc's end
  // for what is drawn next.
  rc.lines().MoveToWorld(cx + sx * r * CosDeg(end), cy + sy * r * SinDeg(end));
}

void TPdfDevice::DrawCircle(TRenderContext& rc, bool scaled, double xf, double yf, double cx, double cy,
                            double r) {
  const double sx = scaled ? xf : 1.0, sy = scaled ? yf : 1.0;
  if (!Contents() || rc.lineTypeKind != 0 || !BoxInView(rc, cx, cy, std::fabs(sx * r), std::fabs(sy * r))) {
    TDevice::DrawCircle(rc, scaled, xf, yf, cx, cy, r);
    return;
  }
  // Drawn as three pieces of 120 degrees; unlike DrawArc, this path leaves the pen position as it
  // was.
  PdfArc(rc, scaled, sx, sy, cx, cy, r, 0, 360);
}

// ---- raster blocks ------------------------------------------------------------------------

void TPdfDevice::DrawRasterBlock(TRenderContext& rc, const TRasterImage& node) {
  DrawPdfRasterBlock(rc, node);
}

void TPdfDevice::DrawPdfRasterBlock(TRenderContext& rc, const TRasterImage& node) {
  TPDFContents* c = Contents();
  if (!c) return;
  double x0, y0, x1, y1;
  rc.WorldToDeviceD(node.left, node.bottom, x0, y0);
  rc.WorldToDeviceD(node.right, node.top, x1, y1);
  // The corners are in thousandths, so a picture less than 0.002 units wide or high is dropped.
  // The absolute value lets mirrored pictures, whose size is negative, through.
  if (std::fabs(x1 - x0) < 2 || std::fabs(y1 - y0) < 2) return;
  const bool output = rc.settings().BlackPenOutput;
  TBlackPenColours bp;
  TBitmap b;
  if (!RasterImageToBitmap(node, bp, b)) return;
  // One-bit pictures are not turned to grey; their colour is chosen below.
  if (output && b.bitsPerPixel > 1) GrayImage(b);
  uint32_t rop = node.rop;
  if (rop == kRopInvertedSource) {
    // With 1 or 24 bits the pixel bytes themselves are inverted. At other depths they are indexes
    // into the palette, so the palette is inverted instead: 0x00FF00 becomes 0xFF00FF.
    if (b.bitsPerPixel == 1 || b.bitsPerPixel == 24) {
      for (uint8_t& v : b.pixels) v = uint8_t(~v);
    } else {
      for (uint32_t& p : b.palette) p = ~p & 0xFFFFFF;
    }
  }
  if (b.bitsPerPixel == 24) SwapRedBlue(b);
  if (b.bitsPerPixel == 1 && (rop == kRopSrcAnd || rop == kRopSrcCopy || rop == kRopInvertedSource)) {
    // Changed after the inversion step above, so the pixels stay as they are and just the
    // operation handed to AddImage differs.
    if (output && rop == kRopSrcCopy) rop = kRopInvertedSource;
    canvas_->ApplyFillColor(output ? rc.inkColor : node.colour & 0xFFFFFF);
  }
  // The description points into b's pixels and palette, so b must stay alive and unchanged in size
  // while it is used.
  TPDFBitmap pb;
  pb.width = b.width;
  pb.height = b.height;
  pb.bitsPerPixel = b.bitsPerPixel;
  pb.palette = b.palette.data();
  pb.paletteSize = int32_t(b.palette.size());
  pb.rows = b.pixels.data();
  pb.stride = b.Stride();
  TPdfStatus status;
  const int32_t index = maker_->AddImage(pb, rop, uint8_t(node.rtlRop), &status);
  // A picture that cannot be added is recorded as the document's error, and FinishOutput will then
  // not complete the output.
  if (index < 0) {
    Fail(status.error);
    return;
  }
  // The picture's rectangle: left and bottom corner, then its size (a
  // mirrored view gives a negative width, which mirrors the picture).
  status = c->DrawImage(index, x0 * kThousandth, y0 * kThousandth, (x1 - x0) * kThousandth,
                        (y1 - y0) * kThousandth);
  if (!status.ok()) Fail(status.error);
  // All state is written anew after a picture, the fill colour set above included.
  canvas_->Forget();
}

// ---- text ------------------------------------------------------------------------------------

void TPdfDevice::DrawFontText(TTextFrame& t) { t.DrawPdfText(*this); }

// These setters store values in the page's contents for a later TextOut. The canvas's fill colour
// is separate and stays known until text is written.
void TPdfDevice::SetFillColor(uint32_t color) {
  if (TPDFContents* c = Contents()) c->TextColor = color & 0xFFFFFF;
}
void TPdfDevice::SetFont(std::string_view face, uint8_t charset, double sizePt, bool bold) {
  if (TPDFContents* c = Contents()) {
    c->FontName.assign(face);
    c->FontCharset = charset;
    c->FontSize = float(sizePt);
    c->FontBold = bold ? 1 : 0;
  }
}
void TPdfDevice::SetHorizontalScale(int percent) {
  // Limited to what 16 bits hold: 70000 becomes 65535, where a plain conversion would wrap to
  // 4464.
  if (TPDFContents* c = Contents()) c->HorzScale = uint16_t(std::clamp(percent, 0, 65535));
}
void TPdfDevice::SetCharSpacing(double pt) {
  if (TPDFContents* c = Contents()) c->CharSpacing = float(pt);
}
void TPdfDevice::SetTextAngle(double degrees) {
  if (TPDFContents* c = Contents()) c->SetTextAngle(degrees);
}
void TPdfDevice::SetTextSlant(double degrees) {
  if (TPDFContents* c = Contents()) c->SetTextSlant(degrees);
}
void TPdfDevice::SetTextMirror(bool mirrored) {
  if (TPDFContents* c = Contents()) c->SetTextMirror(mirrored);
}
// Gives 0 without an open page; a failure to measure is recorded like a drawing error.
double TPdfDevice::TextWidth(std::string_view text) {
  TPDFContents* c = Contents();
  if (!c) return 0;
  TPdfStatus status;
  const double w = c->TextWidth(text, &status);
  if (!status.ok()) Fail(status.error);
  return w;
}
void TPdfDevice::TextOut(int32_t x, int32_t y, std::string_view text) {
  TPDFContents* c = Contents();
  if (!c) return;
  const TPdfStatus status = c->TextOut(text, x * kThousandth, y * kThousandth);
  if (!status.ok()) Fail(status.error);
  // The text wrote its own fill colour.
  canvas_->ForgetFill();
}

// ---- the document ----------------------------------------------------------------------------

bool TPdfDevice::BeginDocument(TRenderContext& rc, const TRunState& run, const std::string& output, bool cmyk,
                               const std::string& title) {
  // Kept as a pointer for the report in FinishOutput, so the run state must live until then.
  Run = &run;
  error_.clear();
  written_ = false;
  maker_ = std::make_unique<TPDFMaker>(run.WorkFolder, *metrics_);
  maker_->CMYK = cmyk;
  maker_->Title = title;
  const double k = rc.job().DeviceUnitsPerMm;
  // One more than the whole units, so the page is not smaller than the paper: 210 mm is 595.28
  // points and gives 596.
  const auto w = int32_t(std::trunc(PaperWidthMm * k)) + 1, h = int32_t(std::trunc(PaperHeightMm * k)) + 1;
  maker_->SetPageWidth(w);
  maker_->SetPageHeight(h);
  TPdfStatus status = maker_->BeginDoc(output);
  if (status.ok()) status = maker_->SetLayers("");
  // Reported here at once, because FinishOutput does nothing without a maker. With the maker gone
  // Contents is null, and the drawing methods return without effect.
  if (!status.ok()) {
    ReportError(run, status.error);
    maker_.reset();
    return false;
  }
  canvas_->SetPageSize(w, h);
  StartPage(rc);
  return true;
}

// The caller sets PaperWidthMm and PaperHeightMm first. The maker gets the size before NewPage, so
// that the new page has it.
void TPdfDevice::NextPage(TRenderContext& rc) {
  if (!maker_) return;
  const double k = rc.job().DeviceUnitsPerMm;
  const auto w = int32_t(std::trunc(PaperWidthMm * k)) + 1, h = int32_t(std::trunc(PaperHeightMm * k)) + 1;
  maker_->SetPageWidth(w);
  maker_->SetPageHeight(h);
  const TPdfStatus status = maker_->NewPage();
  if (!status.ok()) Fail(status.error);
  canvas_->SetPageSize(w, h);
  StartPage(rc);
}

// Closes the document when nothing failed, otherwise reports the first error. A second call finds
// no maker and returns, and written_ keeps the result.
void TPdfDevice::FinishOutput(TRenderContext&) {
  if (!maker_) return;
  if (error_.empty()) {
    const TPdfStatus status = maker_->EndDoc();
    if (!status.ok()) Fail(status.error);
  }
  written_ = error_.empty();
  if (!written_ && Run) ReportError(*Run, error_);
  // Freeing the maker removes an unfinished output.
  maker_.reset();
}

}  // namespace kv
