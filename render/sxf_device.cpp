// The SXF export's device: the renderer's strokes, arcs, circles, labels
// and fills handed to the SXF writer (exporters/sxf/sxf_writer).
#include <cmath>

#include "exporters/sxf/sxf_writer.h"
#include "exporters/sxf_settings.h"
#include "model/drawing.h"
#include "model/plotter_units.h"
#include "render/devices.h"
#include "render/output_sequence.h"
#include "render/text_renderer.h"
#include "text/charset.h"
#include "text/text_fonts.h"

namespace kv {

namespace {

constexpr double kPi = 3.14159265358979323846;

// The dash and gap lengths (plotter units) of the line type in force; all
// zero when solid.
std::array<int32_t, 10> CurrentPattern(const TRenderContext& rc) {
  std::array<int32_t, 10> p{};
  const int n = std::abs(rc.currentLineType);
  if (rc.currentLineType == 255 || n > 8) return p;
  const TLineTypeEntry& e = rc.LineTypePatterns[size_t(n)];
  if (e[0] == 0) return p;
  for (int k = 1; k <= 10 && e[size_t(k)] != 0; ++k)
    p[size_t(k - 1)] = int32_t(std::nearbyint(double(e[size_t(k)]) / e[0] * rc.patternLength));
  return p;
}

}  // namespace

TCommentFills TSxfDevice::CommentFills() const {
  return Writer && Writer->SxfPass == 0 ? TCommentFills::Keep : TCommentFills::Skip;
}

uint32_t TSxfDevice::PenColor(const TRenderContext& rc, uint32_t c) const {
  const TColorRules rules = rc.ColorRules();
  if (!rc.settings().BlackPenOutput) {
    // Only the default colour of the background pen is swapped.
    if (rules.changeSameAsBack && c == rules.backPenColor)
      return rules.backPenColor == kBlack ? kWhite : kBlack;
    return c;
  }
  return rules.B(c);
}

void TSxfDevice::Sync(TRenderContext& rc) {
  if (!Writer) return;
  TSxfWriterEnv& e = Writer->env;
  const TOutputJob& o = rc.job();
  e.OutputFitFactor = o.MmPerDeviceUnit;
  e.DeviceUnitsPerMm = o.DeviceUnitsPerMm;
  e.RenderExportScale = o.OutputScale;
  e.ViewMirrored = rc.ViewMirrored();
  e.DeviceOriginX = OriginX;
  e.DeviceOriginY = OriginY;
  e.QuarterTurnMode = rc.drawing().gfx.quarterTurn;
  e.CurrentPenWidth = PenWidthUnits;
  e.OutputColour = rc.DevicePenColor(rc.CurrentPen);
  e.LinePattern = CurrentPattern(rc);
  e.Page = rc.drawing().dl.CurrentPage;
}

void TSxfDevice::SelectPen(TRenderContext&, int, double w) { PenWidthUnits = w * kPlotterUnitsPerMm; }

void TSxfDevice::MoveTo(TRenderContext& rc, int32_t cx, int32_t cy) {
  const double k = rc.job().MmPerDeviceUnit;
  PlotPoint(rc, 3, cx * k, cy * k);
}

void TSxfDevice::LineTo(TRenderContext& rc, int32_t cx, int32_t cy) {
  const double k = rc.job().MmPerDeviceUnit;
  PlotPoint(rc, 2, cx * k, cy * k);
}

void TSxfDevice::EmitPoint(TRenderContext& rc, int code, double x, double y) {
  if (!Writer) return;
  Sync(rc);
  Writer->PlotSxfPolyline(code, x, y);
}

void TSxfDevice::DrawArc(TRenderContext& rc, bool scaled, bool ccw, double xf, double yf, double cx,
                         double cy, double r, double a0, double a1) {
  if (!Writer || !UniformScale(scaled, xf, yf) || a0 == a1 || !(r > 0)) {
    TDevice::DrawArc(rc, scaled, ccw, xf, yf, cx, cy, r, a0, a1);
    return;
  }
  const double end = DirectedArcEnd(ccw, a0, a1);
  Sync(rc);
  const TViewTransform& v = rc.view;
  const double radius = scaled ? r * std::fabs(xf) : r;
  if (std::fabs(end - a0) >= 360)
    Writer->WriteSxfCircle(cx, cy, radius, v.Scale, v.OffsetX, v.OffsetY);
  else
    Writer->WriteSxfArc(scaled, float(xf), float(yf), cx, cy, radius, a0, end, v.Scale, v.OffsetX, v.OffsetY);
  // The renderer's pen goes to the arc's end.
  const double sx = scaled ? xf : 1.0, sy = scaled ? yf : 1.0;
  const double rad = end * kPi / 180;
  rc.lines().MoveToWorld(cx + sx * r * std::cos(rad), cy + sy * r * std::sin(rad));
}

void TSxfDevice::DrawCircle(TRenderContext& rc, bool scaled, double xf, double yf, double cx, double cy,
                            double r) {
  if (!Writer || !UniformScale(scaled, xf, yf) || !(r > 0)) {
    TDevice::DrawCircle(rc, scaled, xf, yf, cx, cy, r);
    return;
  }
  Sync(rc);
  const TViewTransform& v = rc.view;
  Writer->WriteSxfCircle(cx, cy, scaled ? r * std::fabs(xf) : r, v.Scale, v.OffsetX, v.OffsetY);
}

bool TSxfDevice::WriteFill(TRenderContext& rc, uint32_t polygon, uint8_t) {
  const TPlayerState& p = rc.player;
  if (!Writer || p.shadeLevel == 0 || Writer->SxfPass != 0) return false;
  const TPolygonStore& store = rc.drawing().polygons;
  const TPolygonHeader* h = store.headers.Find(polygon);
  if (!h) return false;
  Sync(rc);
  const TViewTransform& v = rc.view;
  Writer->WriteSxfHatch(polygon, *h, store, p.scaled ? p.xFactor : 1, p.scaled ? p.yFactor : 1, p.fillType,
                        p.hatchSpacing, p.hatchAngle, p.anchorX, p.anchorY, v.Scale, v.OffsetX, v.OffsetY);
  return false;
}

void TSxfDevice::WriteLabelLine(TRenderContext& rc, txtdatatyp& line, int32_t wx, int32_t wy, uint8_t,
                                double lineLength) {
  Sync(rc);
  line.x = wx;
  line.y = wy;
  // The label's font: its own name when the drawing's names come first,
  // else the text settings' font for its kind of characters.
  std::string font;
  if (rc.LabelFontsFirst() && line.fontNameIndex >= 1 && line.fontNameIndex <= 64)
    font = rc.drawing().label.FontNameTable[line.fontNameIndex - 1];
  if (!font.empty()) {
    if ((font == "Adobe Fangsong Std R" && line.fontNumber == 128) || font == "メイリオ")
      font = "ＭＳ ゴシック";
  } else {
    const TSettings& s = rc.settings();
    const bool doubleByte = IsDoubleByteLabelSet(line.charSet);
    font = s.TextFontNames[size_t((rc.drawing().label.selectedFont & 1) * 2 + (doubleByte ? 1 : 0))].Name;
  }
  labelFont_ = IsUtf8Text(font) ? SxfWriterText(font) : font;
  const TViewTransform& v = rc.view;
  WriteSxfText(line, v.Scale, v.OffsetX, v.OffsetY, lineLength);
}

void TSxfDevice::WriteSxfText(const txtdatatyp& rec, double scale, double offsetX, double offsetY,
                              double lineLength) {
  if (!Writer) return;
  Writer->env.FontName = labelFont_;
  // The TEXT feature's width is the whole text's, as readers take it back.
  Writer->WriteSxfText(rec, lineLength, scale, offsetX, offsetY);
}

}  // namespace kv
