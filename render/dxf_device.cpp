// The DXF export's device: the renderer's strokes, arcs, circles, labels
// and raster blocks handed to the AC1015 writer (exporters/dxf/dxf_export).
#include <algorithm>
#include <cmath>

#include "comments/comment_store.h"
#include "exporters/dxf/dxf_dispatch.h"
#include "hpgl/rtl/raster_images.h"
#include "model/geometry.h"
#include "model/numeric.h"
#include "model/plotter_units.h"
#include "model/polygon_store.h"
#include "render/comment_painters.h"
#include "render/devices.h"
#include "render/line_types.h"
#include "render/output_sequence.h"
#include "render/raster_blocks.h"
#include "text/charset.h"

namespace kv {

namespace {

// Line types stay attributes of the lines (LTYPE rows); labels that are not
// written as texts are drawn in solid lines.
TDeviceCaps DxfCaps() {
  TDeviceCaps c;
  c.solidLabels = true;
  c.lineTypesAsAttributes = true;
  c.thinLineTypes = true;
  return c;
}

}  // namespace

TDxfDevice::TDxfDevice() : TCadDevice(odDxf, DxfCaps()), dxf_(std::make_unique<TDxfDispatch>()) {}
TDxfDevice::~TDxfDevice() = default;

bool TDxfDevice::OpenPage(TRenderContext& rc, const std::string& path,
                          std::function<void(const std::string&)> report) {
  TDxfEnv& e = dxf_->current.env;
  const TSettings& s = rc.settings();
  const TPenTables& pens = rc.pens();
  e.PenColors = rc.job().PenColors.data();
  e.PenTableColors = pens.PenTableColors.data();
  e.PenWidths = pens.PenWidths.data();
  e.PenUsed = rc.drawing().dl.UsedPens.data();
  // Pens that shown comments used get layers too. The layer table comes
  // before the entities: the comment layers are walked once with the file
  // still closed (nothing is written), which marks their pens even when no
  // window has drawn them (batch runs).
  TCommentPainters* comments = rc.CommentPainters();
  e.CommentsVisible = comments && s.CommentDisplayOn;
  e.CommentPenUsed = comments ? comments->store().CommentPenUsed.data() : nullptr;
  if (e.CommentsVisible && comments->HasComments() && !dxf_->IsOpen()) {
    comments->DrawCommentLayers(kLowerCommentLayers);
    comments->DrawCommentLayers(kUpperCommentLayers);
    rc.ResetDevicePen();
  }
  e.BlackPenOutput = s.BlackPenOutput;
  e.BackgroundPen = s.BackgroundColor;
  e.UseUserLineTypeLengths = s.UserLineTypes;
  for (int t = 0; t <= 8; ++t) e.UserPatternLengths[size_t(t)] = UserPatternLength(t, s);
  for (size_t t = 0; t < 9; ++t) e.Patterns[t] = rc.LineTypePatterns[t];
  const TCoordinateState& c = rc.drawing().coord;
  e.P1x = c.P1x, e.P1y = c.P1y, e.P2x = c.P2x, e.P2y = c.P2y;
  Sync(rc);
  dxf_->AcadVersion = &s.DxfExportVersion;
  dxf_->r12.TempFolder = R12TempFolder;
  dxf_->r12.Report = report;
  dxf_->current.Report = std::move(report);
  dxf_->current.LastX = dxf_->current.LastY = INT32_MAX;
  penKnown_ = false;
  inBlock_ = false;
  finishError_ = 0;
  const TViewTransform& v = rc.view;
  return dxf_->BeginDxfFile(path, v.PlainX0, v.Y0, v.PlainX1, v.Y1, std::min<int>(s.DxfExportCharset, 4));
}

void TDxfDevice::Sync(TRenderContext& rc) {
  TDxfEnv& e = dxf_->current.env;
  const TOutputJob& o = rc.job();
  e.PenColors = o.PenColors.data();
  e.RenderExportScale = o.OutputScale;
  e.OutputScale = o.OutputScale;
  e.DeviceUnitsPerMm = o.DeviceUnitsPerMm;
  e.OutputFitFactor = o.MmPerDeviceUnit;
  e.ViewMirrored = rc.ViewMirrored();
  e.CurrentPen = rc.CurrentPen;
  e.CurrentLineType = rc.currentLineType;
  e.CurrentPatternLength = rc.patternLength;
  e.LineTypeActive = std::abs(rc.currentLineType) <= 8;
  e.CurrentPenWidth = PenWidthUnits;
  // Comments drawn without the colour swap keep their colours here too.
  const TColorRules rules = rc.ColorRules();
  e.SwapSameAsBack = rules.changeSameAsBack;
  e.BackColours = {rules.backPenColor, rules.outputBack};
}

void TDxfDevice::SelectPen(TRenderContext& rc, int, double w) {
  const TSettings& s = rc.settings();
  // Every pen as wide as pen 16: the page start's width stays.
  if (s.PenWidth16OnOutput) return;
  // An ignored PW at scale 1: the lines take the width of their layer.
  if (s.IgnorePenWidth != 0 && rc.job().PlotScale == 1.0 && s.DxfExportVersion != 0)
    PenWidthUnits = kDxfByLayerWidth;
  else
    // Widths kept as singles (PW, comment widths) come in with binary
    // noise: to the micrometre they are the widths that were given.
    PenWidthUnits = std::round(w * 1e6) / 1e6 * kPlotterUnitsPerMm;
}

void TDxfDevice::MoveTo(TRenderContext& rc, int32_t cx, int32_t cy) {
  penKnown_ = true;
  penX_ = cx;
  penY_ = cy;
  if (keepPolyline_) return;
  const double k = rc.job().MmPerDeviceUnit;
  PlotPoint(rc, 3, cx * k, cy * k);
}

void TDxfDevice::LineTo(TRenderContext& rc, int32_t cx, int32_t cy) {
  penKnown_ = true;
  penX_ = cx;
  penY_ = cy;
  const double k = rc.job().MmPerDeviceUnit;
  PlotPoint(rc, 2, cx * k, cy * k);
}

void TDxfDevice::EmitPoint(TRenderContext& rc, int code, double x, double y) {
  Sync(rc);
  // Line work of a block, and hatch lines without a line type, go out as
  // LINEs.
  if (inBlock_ || (hatchLines_ && !dxf_->current.env.LineTypeActive))
    dxf_->PlotDxfLine(code, x, y);
  else
    dxf_->PlotDxfPolyline(code, x, y);
}

void TDxfDevice::FinishOutput(TRenderContext&) {
  if (dxf_->IsOpen()) finishError_ = dxf_->EndDxfFile();
}

void TDxfDevice::DrawArc(TRenderContext& rc, bool scaled, bool ccw, double xf, double yf, double cx,
                         double cy, double r, double a0, double a1) {
  if (!UniformScale(scaled, xf, yf) || a0 == a1 || !(r > 0)) {
    TDevice::DrawArc(rc, scaled, ccw, xf, yf, cx, cy, r, a0, a1);
    return;
  }
  const double end = DirectedArcEnd(ccw, a0, a1);
  const double sx = scaled ? xf : 1.0, sy = scaled ? yf : 1.0;
  // The player reaches an arc's start with its pen up without a move of
  // the device; the writer would join the arc to the polyline before it.
  // A move there ends that polyline (the writer keeps it open for an arc
  // that starts where it ends, within a thousandth of a millimetre).
  const double start = a0 * 3.14159265358979323846 / 180;
  const double startX = cx + sx * r * std::cos(start), startY = cy + sy * r * std::sin(start);
  double ux = 0, uy = 0;
  rc.WorldToCentred(startX, startY, ux, uy);
  const double mmPerUnit = rc.job().MmPerDeviceUnit;
  const double near = mmPerUnit > 0 ? std::max(1.0, 0.001 / mmPerUnit) : 1.0;
  if (!penKnown_ || std::fabs(ux - penX_) > near || std::fabs(uy - penY_) > near)
    rc.lines().MoveToWorld(startX, startY);
  Sync(rc);
  const TViewTransform& v = rc.view;
  const double radius = scaled ? r * std::fabs(xf) : r;
  dxf_->WriteDxfArc(scaled, xf, yf, cx, cy, radius, a0, end, v.Scale, v.OffsetX, v.OffsetY);
  // The renderer's pen goes to the arc's end without ending the polyline.
  const double rad = end * 3.14159265358979323846 / 180;
  keepPolyline_ = true;
  rc.lines().MoveToWorld(cx + sx * r * std::cos(rad), cy + sy * r * std::sin(rad));
  keepPolyline_ = false;
}

void TDxfDevice::DrawCircle(TRenderContext& rc, bool scaled, double xf, double yf, double cx, double cy,
                            double r) {
  if (!UniformScale(scaled, xf, yf) || !(r > 0)) {
    TDevice::DrawCircle(rc, scaled, xf, yf, cx, cy, r);
    return;
  }
  Sync(rc);
  const TViewTransform& v = rc.view;
  dxf_->WriteDxfCircle(cx, cy, scaled ? r * std::fabs(xf) : r, v.Scale, v.OffsetX, v.OffsetY);
}

TDxfExport& TDxfDevice::Writer() { return dxf_->current; }

void TDxfDevice::DrawRasterBlock(TRenderContext& rc, const TRasterImage& node) {
  if (dxf_->R12())
    dxf_->r12.LeaveOutImage();
  else
    WriteDxfRasterBlock(rc, node);
}

void TDxfDevice::BeginBlock(TRenderContext& rc, bool fill) {
  if (!dxf_->R12()) {
    hatchLines_ = fill;
    return;
  }
  if (!dxf_->r12.IsOpen()) return;
  Sync(rc);
  dxf_->r12.BeginDxfR12Block(rc.CurrentPen, fill);
  inBlock_ = true;
}

void TDxfDevice::EndBlock(TRenderContext& rc, bool fill) {
  hatchLines_ = false;
  if (!inBlock_) return;
  inBlock_ = false;
  Sync(rc);
  dxf_->r12.EndDxfR12Block();
  dxf_->r12.WriteDxfR12BlockInsert(rc.CurrentPen, fill);
}

void TDxfDevice::WriteDxfRasterBlock(TRenderContext& rc, const TRasterImage& node) {
  Sync(rc);
  TBitmap b;
  const bool ok = UprightRasterBitmap(node, TBlackPenColours{}, b);
  // The corners through the view (mirrored with it), at the output scale,
  // the lower one first.
  const TViewTransform& v = rc.view;
  double ax, ay, bx, by;
  dxf_->current.MapToDxfOutput(node.left, node.bottom, v.Scale, v.OffsetX, v.OffsetY, ax, ay);
  dxf_->current.MapToDxfOutput(node.right, node.top, v.Scale, v.OffsetX, v.OffsetY, bx, by);
  const double k = 1 / (kMmPerPlotterUnit * dxf_->current.env.RenderExportScale) * rc.job().OutputScale;
  const int32_t x1 = RoundClamp(std::min(ax, bx) * k, INT32_MIN, INT32_MAX);
  const int32_t x2 = RoundClamp(std::max(ax, bx) * k, INT32_MIN, INT32_MAX);
  const int32_t y1 = RoundClamp(std::min(ay, by) * k, INT32_MIN, INT32_MAX);
  const int32_t y2 = RoundClamp(std::max(ay, by) * k, INT32_MIN, INT32_MAX);
  // The IMAGE stands on its lower-left corner with v up, and its file's
  // first row is its upper one; a mirrored view reverses the columns.
  const bool mirrored = rc.ViewMirrored();
  TDxfBitmap bitmap;
  bitmap.width = ok ? b.width : 0;
  bitmap.height = ok ? b.height : 0;
  bitmap.bitsPerPixel = b.bitsPerPixel;
  bitmap.Row = [&b, mirrored](int32_t y, uint8_t* rgb) {
    const uint8_t* row = b.Row(y);
    for (int32_t x = 0; x < b.width; ++x) {
      uint8_t* p = rgb + 3 * size_t(mirrored ? b.width - 1 - x : x);
      if (b.bitsPerPixel == 24 || b.bitsPerPixel == 32) {
        const uint8_t* q = row + size_t(x) * size_t(b.bitsPerPixel / 8);
        p[0] = q[2], p[1] = q[1], p[2] = q[0];
        continue;
      }
      const uint32_t i = GetPackedPixel(row, x, b.bitsPerPixel);
      const uint32_t c = i < b.palette.size() ? b.palette[i] : (i ? 0xFFFFFFu : 0u);
      p[0] = uint8_t(c), p[1] = uint8_t(c >> 8), p[2] = uint8_t(c >> 16);
    }
    return true;
  };
  dxf_->current.WriteDxfImage(x1, y1, x2, y2, bitmap);
}

bool TDxfDevice::WriteRectangleFill(TRenderContext& rc, double left, double bottom, double right,
                                    double top) {
  if (rc.settings().DxfExportVersion == 0) return false;
  Sync(rc);
  const TPlayerState& p = rc.player;
  const TViewTransform& v = rc.view;
  TDxfExport& x = dxf_->current;
  x.BeginDxfHatch(rc.CurrentPen, p.fillType, 1);
  x.BeginDxfHatchLoop(false, 4);
  x.WriteDxfHatchLineEdge(left, bottom, left, top, v.Scale, v.OffsetX, v.OffsetY);
  x.WriteDxfHatchLineEdge(left, top, right, top, v.Scale, v.OffsetX, v.OffsetY);
  x.WriteDxfHatchLineEdge(right, top, right, bottom, v.Scale, v.OffsetX, v.OffsetY);
  x.WriteDxfHatchLineEdge(right, bottom, left, bottom, v.Scale, v.OffsetX, v.OffsetY);
  x.EndDxfHatchLoop();
  x.EndDxfHatch(p.hatchSpacing, p.fillType, 0);
  return true;
}

bool TDxfDevice::WriteFill(TRenderContext& rc, uint32_t polygon, uint8_t) {
  if (rc.settings().DxfExportVersion == 0) return false;
  Sync(rc);
  const TPlayerState& p = rc.player;
  // A HATCH has no anchor corner: a hatch whose corner was moved (AC) is
  // drawn as lines.
  if (HatchAnchorMoved(p, rc.drawing().dl.DrawingExtents)) return false;
  const bool mirrored = rc.ViewMirrored();
  const bool anisotropic = !UniformScale(p.scaled, p.xFactor, p.yFactor);
  const double tolerance = anisotropic ? 0.01 : 0;
  edges_.clear();
  int ring = -1;
  bool open = false;
  double curX = 0, curY = 0, startX = 0, startY = 0;
  const auto differ = [&](double ax, double ay, double bx, double by) {
    return std::fabs(ax - bx) > tolerance || std::fabs(ay - by) > tolerance;
  };
  const auto line = [&](double x, double y) {
    if (differ(curX, curY, x, y)) edges_.push_back({false, true, curX, curY, x, y, 0, 0, 0, ring});
    curX = x, curY = y;
  };
  const auto close = [&] {
    if (open) line(startX, startY);
    open = false;
  };
  const auto startRing = [&](double x, double y) {
    close();
    ++ring;
    startX = curX = x, startY = curY = y;
    open = true;
  };
  WalkPolygon(
      rc.drawing().polygons, polygon,
      [&](const TPolygonVertex& v) {
        if (v.Phase == 0 || v.PenUp || !open)
          startRing(v.X, v.Y);
        else
          line(v.X, v.Y);
      },
      [&](const TPolygonVertex& start, const TPolygonVertex& centre, const TPolygonVertex& end) {
        double sx = start.X, sy = start.Y;
        ScalePointAbout(p.scaled, sx, sy, centre.X, centre.Y, p.xFactor, p.yFactor);
        if (start.Phase == 0 || start.PenUp || !open)
          startRing(sx, sy);
        else
          line(sx, sy);
        const bool ccw = start.Direction == 1;
        const double a0 = ArcTan2Deg(start.Y - centre.Y, start.X - centre.X);
        double a1 = ArcTan2Deg(end.Y - centre.Y, end.X - centre.X);
        if (start.X == end.X && start.Y == end.Y) a1 = a0 + (ccw ? 360 : -360);
        if (ccw && a1 < a0) a1 += 360;
        if (!ccw && a1 > a0) a1 -= 360;
        const double r = start.Parameter;
        double ex = end.X, ey = end.Y;
        ScalePointAbout(p.scaled, ex, ey, centre.X, centre.Y, p.xFactor, p.yFactor);
        if (anisotropic) {
          // An ellipse arc: line edges of at most 5 degrees, at least 3.
          const int n = std::max(3, int(std::ceil(std::fabs(a1 - a0) / 5)));
          for (int i = 1; i <= n; ++i) {
            const double a = (a0 + (a1 - a0) * i / n) * 3.14159265358979323846 / 180;
            line(centre.X + p.xFactor * r * std::cos(a), centre.Y + p.yFactor * r * std::sin(a));
          }
        } else {
          double b0 = a0, b1 = a1;
          bool dir = ccw;
          if (p.scaled && p.yFactor / p.xFactor < 0) {
            b0 = -b0, b1 = -b1;
            dir = !dir;
          }
          if (mirrored) {
            b0 = 180 - b0, b1 = 180 - b1;
            dir = !dir;
          }
          const double radius = p.scaled ? r * std::fabs(p.xFactor) : r;
          edges_.push_back({true, dir, centre.X, centre.Y, 0, 0, radius, b0, b1, ring});
        }
        curX = ex, curY = ey;
      });
  close();
  if (edges_.empty()) return true;
  // Loops in the order of their rings; rings without edges are left out.
  int loops = 0;
  for (size_t i = 0; i < edges_.size(); ++i) loops += i == 0 || edges_[i].ring != edges_[i - 1].ring;
  double angle = std::fmod(p.hatchAngle, 360.0);
  if (angle < 0) angle += 360;
  if (mirrored) angle = angle > 180 ? 360 - angle + 180 : 180 - angle;
  const TViewTransform& v = rc.view;
  TDxfExport& x = dxf_->current;
  x.BeginDxfHatch(rc.CurrentPen, p.fillType, loops);
  int written = 0;
  for (size_t i = 0; i < edges_.size();) {
    size_t j = i;
    while (j < edges_.size() && edges_[j].ring == edges_[i].ring) ++j;
    x.BeginDxfHatchLoop(written++ > 0, int(j - i));
    for (; i < j; ++i) {
      const THatchEdge& e = edges_[i];
      if (e.arc)
        x.WriteDxfHatchArcEdge(e.ccw, e.x1, e.y1, e.r, e.a1, e.a2, v.Scale, v.OffsetX, v.OffsetY);
      else
        x.WriteDxfHatchLineEdge(e.x1, e.y1, e.x2, e.y2, v.Scale, v.OffsetX, v.OffsetY);
    }
    x.EndDxfHatchLoop();
  }
  x.EndDxfHatch(p.hatchSpacing, p.fillType, angle);
  return true;
}

void TDxfDevice::WriteLabelLine(TRenderContext& rc, txtdatatyp& line, int32_t wx, int32_t wy, uint8_t charset,
                                double) {
  Sync(rc);
  // Millimetres at the output scale; a mirrored view through the view's
  // transform, as the strokes go.
  if (rc.ViewMirrored()) {
    const TViewTransform& v = rc.view;
    dxf_->current.MapToDxfOutput(wx, wy, v.Scale, v.OffsetX, v.OffsetY, line.x, line.y);
  } else {
    const double k = kMmPerPlotterUnit * rc.job().OutputScale;
    line.x = wx * k;
    line.y = wy * k;
  }
  WriteDxfText(rc.CurrentPen, line, charset);
}

void TDxfDevice::WriteDxfText(int pen, const txtdatatyp& rec, uint8_t charset) {
  // Double-byte character sets count two bytes a character.
  const bool doubleByte = IsDoubleByteCharset(charset);
  dxf_->WriteDxfText(pen, rec, charset, doubleByte ? 4 : 1);
}

}  // namespace kv
